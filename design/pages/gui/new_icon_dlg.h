// new_icon_dlg.h — TNewIconDlg, the modal question for the size and name of a new icon. The Icons
// tab shows it and reads its fields after OK. Width 1..128 and height 2..64 pixels through their
// steppers; the name takes at most 8 characters.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TNewIconDlg : public QDialog {
  Q_OBJECT
public:
  explicit TNewIconDlg(QWidget* parent = nullptr);
  // Each size field is an edit with its up-down in one control: Ed_IconWidth and UpDown1 name the
  // same stepper, as do Ed_IconHeight and UpDown2.
  QSpinBox* Ed_IconWidth;
  QSpinBox* UpDown1;
  QSpinBox* Ed_IconHeight;
  QSpinBox* UpDown2;
  QLineEdit* Ed_IconName;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  QLabel* Lab_Refusal;   // why OK did not take a size
  void Btn_HelpClick();
  void accept() override;
};
extern TNewIconDlg* NewIconDlg;
TNewIconDlg* NewIconDialog();   // NewIconDlg, made on first use
