// nr_pag_form.h — the dialog that splits the terminal's memory between display pages, text lines
// and icons. It shows the memory left for icons as the numbers are typed and refuses, on OK, a split
// that leaves less than nothing. The caller reads the two fields after OK (ApplyToSettings).
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TNrPagForm : public QDialog {
  Q_OBJECT
public:
  explicit TNrPagForm(QWidget* parent = nullptr);
  QLineEdit* Ed_NrDisplayPages;
  QSpinBox* Ud_NrDisplayPages;
  QLineEdit* Ed_NrTextLines;
  QSpinBox* Ud_NrTextLines;
  QLineEdit* Ed_IconMemory;
  QPlainTextEdit* Mem_PageNrInfo;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  int32_t Updating = 0;

  void FormShow();
  void Btn_OKClick();
  void Ed_NrDisplayPagesChange();
  void Ed_NrTextLinesChange();
  void Btn_HelpClick();
  int  ComputeFreeMemory();
  void ShowFreeMemory();
  // What a caller does after OK: takes the page count and, with withTextLines, the text lines into
  // the terminal settings; a field that is not a number keeps its setting.
  void ApplyToSettings(bool withTextLines);

protected:
  void showEvent(QShowEvent* e) override;
};
extern TNrPagForm* NrPagForm;
