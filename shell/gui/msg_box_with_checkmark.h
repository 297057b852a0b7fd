// msg_box_with_checkmark.h — a modal message box that can carry a "don't show this message again"
// check box bound to a setting of the caller, with a Help button.
#pragma once
#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class TMsgBoxWithCheckmark : public QDialog {
  Q_OBJECT
public:
  explicit TMsgBoxWithCheckmark(QWidget* parent = nullptr);
  void reject() override;
  QPlainTextEdit* MessageText;
  QCheckBox* Chk_Remember;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  int HelpTopic = -1;
  void Btn_HelpClick();
};
extern TMsgBoxWithCheckmark* MsgBoxWithCheckmark;

// 1 when OK was pressed, else 0. With a remember flag the check box shows its state and whatever
// closed the box, its state is written back. A null caption shows the translated tool name.
int ShowMsgBoxWithCheckmark(const char* caption, int* rememberFlag, const char* text, int helpTopic);
