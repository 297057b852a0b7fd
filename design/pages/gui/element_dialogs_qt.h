// element_dialogs_qt.h — the button, text and icon element dialogs as Qt dialogs over their
// headless models (design/pages/element_dialogs.h), and the character picker window.
// Every control's change copies the controls into the model and applies it, so the line follows at
// once; the opener (its picture and the checks that come with drawing it) hears of a change when it
// is finished: at once for a click or a choice, when the edit ends for what is typed into a field.
// A number field that holds no number keeps the line's value; the reason shows in Lab_Info, goes
// into the log once per finished edit with the page and line, and OK waits for a number there.
// Cancel puts the line back.
#pragma once
#include <map>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "design/pages/char_picker.h"
#include "design/pages/element_dialogs.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TColorUpDown;

// The controls the three dialogs share, and the OK / Cancel / Help row.
class TElementDialogBase : public QDialog {
  Q_OBJECT
public:
  TElementDialogBase(QWidget* parent, ElementDialogModel& model, const char* name, const char* caption);
  // Prepare, fill the controls and show modally; 1 for OK. The dialog applies every change itself.
  int Execute(EEP_PageDef* page, int line, void* opener, std::function<void(ElementDialogModel&)> changed);

  QLineEdit *ED_DisplXPos, *ED_DisplYPos, *Ed_DisplXZoom, *Ed_DisplYZoom, *Ed_VarExpr;
  QLineEdit *Ed_DisplFgColor, *Ed_DisplBgColor, *Ed_DisplBgColor2;
  QComboBox *CB_DisplDrawMode, *CB_DisplFont;
  QCheckBox *CHK_Displ_AlwaysRedrawLine, *CHK_DisplayLineIsMenuItem;
  QLabel* Lab_Info;
  QPushButton *Btn_Ok, *Btn_Cancel, *Btn_Help;
  // The position steppers; the dialogs that have them place them beside the edits (WithUpDown).
  TColorUpDown *UD_DisplXPos, *UD_DisplYPos;

protected:
  // The edit and its stepper side by side, for one cell of the grid: the stepper follows a number
  // typed into the edit and writes the stepped number into it (which applies it).
  QWidget* WithUpDown(QLineEdit* edit, TColorUpDown* upDown);
  TColorUpDown* UpDown(const char* name, int minimum, int maximum);
  virtual void ShowControls() = 0;   // model fields -> controls
  virtual void ReadControls() = 0;   // controls -> model fields
  void ShowCommon();
  void ReadCommon();
  void ApplyChanges(bool typing = false);
  void Watch(QWidget* w);            // the change signal of an edit, check box or combo box applies
  void NumberField(QLineEdit* e, const char* field);   // Watch, and refusals of `field` belong to e
  void FinishEdit(QLineEdit* e);     // the end of typing into e
  void ShowInfo();
  void OkClicked();
  virtual QWidget* InitialFocus() { return nullptr; }
  void SetTabOrderFromLayout();      // the tab key follows the rows of the grid
  QGridLayout* grid_;
  int row_ = 0;
  bool hasFont_ = true;
  bool applyOnOk_ = false;           // the text dialog applies once more on OK

  void reject() override;
  virtual void EditDoubleClick(QLineEdit*) {}   // double-clicks on edits other than the colours
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void ColourDoubleClick(QLineEdit* edit);
  // Why a field of the dialog holds a text the line cannot keep (a line break), else "".
  std::string LineBreakRefusal() const;
  std::map<const QLineEdit*, std::string> filledTexts_;   // what each field showed when the dialog opened
  ElementDialogModel& model_;
  int filling_ = 0;
  std::vector<std::pair<QLineEdit*, std::string>> numberFields_;
  bool tabOrderSet_ = false;
};

class TButtonEditDlg : public TElementDialogBase {
  Q_OBJECT
public:
  explicit TButtonEditDlg(QWidget* parent);
  ButtonDialogModel Model;
  QLineEdit *Ed_BtnWidth, *Ed_BtnHeight, *Ed_BtnText0, *Ed_BtnText1, *Ed_BtnText2, *Ed_BtnCond1, *Ed_BtnCond2;
  QCheckBox *Chk_BtnAlternative1, *Chk_BtnAlternative2;
  QComboBox* CB_BtnStyle;
  QLabel* Lab_EdgeRadius;
  QLineEdit* Ed_EdgeRadius;
  QCheckBox *Chk_Option_Checkbutton, *Chk_Option_ValDisplay, *Chk_Option_Passive;
  QLineEdit *Ed_BtnHotkey, *Ed_BtnReaction;
  TColorUpDown *UD_EdgeRadius, *Ud_DisplFgColor, *Ud_DisplBgColor, *Ud_DisplBgColor2;

protected:
  void ShowWhatIsKept();
  void ShowControls() override;
  void ReadControls() override;
  void EditDoubleClick(QLineEdit* edit) override;
  QWidget* InitialFocus() override { return Ed_BtnText0; }   // the button's text
};

class TTextEditDlg : public TElementDialogBase {
  Q_OBJECT
public:
  explicit TTextEditDlg(QWidget* parent);
  TextDialogModel Model;
  QLineEdit *ED_DisplFormatString, *ED_DisplVarRadix, *Ed_DisplElemWidth, *Ed_DisplElemHeight, *Ed_DisplMenuHotkey;
  QCheckBox* CHK_Displ_ImmediateUpdateOutput;
  QComboBox* CB_DisplVarAccess;
  QLabel* Lab_DisplVarAccess;
  QPushButton* Btn_FontTable;
  TColorUpDown *UD_DisplVarRadix, *UD_DisplElemWidth, *UD_DisplElemHeight;
  void InsertCharCode(int code);

protected:
  void ShowControls() override;
  void ReadControls() override;
  void EditDoubleClick(QLineEdit* edit) override;
  QWidget* InitialFocus() override { return ED_DisplFormatString; }   // the dialog is the text's
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
};

class TIconSelectDlg : public TElementDialogBase {
  Q_OBJECT
public:
  explicit TIconSelectDlg(QWidget* parent);
  IconDialogModel Model;
  QComboBox* CB_DefaultIconName;
  QCheckBox* Chk_UseIconCase[8];
  QLineEdit* Ed_IconCaseValue[8];
  QComboBox* CB_IconName[8];
  QCheckBox* Chk_InvertIconIf;
  QLineEdit* Ed_InvertIconIf;
  QLabel* Lab_DisplVarName;
  TColorUpDown *UD_DisplXZoom, *UD_DisplYZoom;

protected:
  void ShowControls() override;
  void ReadControls() override;
  QWidget* InitialFocus() override { return CB_DefaultIconName; }   // the icon shown
};

// The character picker window (modeless; one per run, installed into ShowCharacterPicker).
class TSelectCharFromFontF : public QWidget {
  Q_OBJECT
public:
  explicit TSelectCharFromFontF(QWidget* parent);
  ~TSelectCharFromFontF() override;
  CharPickerModel Model;
  QLabel* Lab_Info;
  QPushButton* Btn_DelChar;
  QWidget* Img_FontMatrix;
  void Redraw();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;   // Esc closes it, as it closes the dialogs
};

// The dialogs of one main window, created on first use (the parent of the first call owns them).
TButtonEditDlg* ButtonEditDlg(QWidget* parent);
TTextEditDlg* TextEditDlg(QWidget* parent);
TIconSelectDlg* IconSelectDlg(QWidget* parent);
TSelectCharFromFontF* CharPickerWindow(QWidget* parent);
// Deletes them (and the bar graph dialog) with the tool's other windows: one made while no window
// was active has no owner that would take it along. The next use makes them again.
void DestroyElementDialogs();
// A line of an application page in the text, button or icon dialog (the property panel's "More...");
// the emulator shows the page again after every change. 1 for OK, 0 for Cancel or another kind.
int EditApplicationLineInDialog(const char* kind, int page, int line);
