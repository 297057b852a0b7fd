// common_dialogs.h — the small windows that serve the whole tool for simple questions: a one-line
// text or number, a pick from a list, options to tick, a multi-line text, a pick from a drop-down
// list. Each has one instance made at start; calls fill it, show it modally and return the modal
// result (IDOK 1, IDCANCEL 2, IDYES 6). Callers translate the texts they pass.
#pragma once
#include <functional>
#include <string>
#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

extern int StringEditOptions;                   // STREDIT_* bits of the current call
extern char StringEditCheckBoxCaption[88];      // set by the caller before a call with STREDIT_CHECKBOX
extern int StringEditCheckBoxState;
extern int MemoEditHelpTopic;

class TStringEditForm : public QDialog {
  Q_OBJECT
public:
  explicit TStringEditForm(QWidget* parent = nullptr);
  void reject() override;   // Esc and the window's close button answer Cancel
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  QLabel* Lab_Refusal;   // why OK did not take the number entered (hidden while there is none)
  int HelpTopic = -1;
  // Set by EditNumberDialog: OK then closes only on a number in NumberLo..NumberHi, kept here.
  bool NumberEntry = false;
  int InitialNumber = 0;
  int EnteredNumber = 0;
  int NumberLo = INT32_MIN, NumberHi = INT32_MAX;
  int TextMaxLength = 0;   // a text entry: the most characters OK takes (0: any)
  // A text entry's own check: why OK does not take the text, "" when it does (none: any text).
  std::function<std::string(const std::string&)> TextCheck;
  void FormActivate();
  void Btn_HelpClick();
  void Btn_OkClick();
  void ShowRefusal(const QString& text);   // empty hides it

protected:
  void showEvent(QShowEvent* e) override;
};
extern TStringEditForm* StringEditForm;

// OK takes only a whole number in lo..hi (see StringEdit_NumberRefusal; the default range is any
// 32-bit number): anything else is refused in the dialog, which stays open naming what it takes,
// until such a number or Cancel. The initial value is returned unless the result is IDOK.
int EditNumberDialog(const char* caption, const char* label1, const char* label2, int initialValue, int options,
                     int* modalResultOut, int helpTopic, int lo = INT32_MIN, int hi = INT32_MAX);
// With `check`, OK takes only a text for which it says nothing; what it says is shown in the dialog,
// which stays open until such a text or Cancel.
int EditStringDialog(const char* caption, const char* label1, const char* label2, const char* initialText, int options,
                     char* resultBuffer, int maxLength, int helpTopic,
                     std::function<std::string(const std::string&)> check = {});

using ListSelectionCallback = int (*)(int index);

class TListBoxF : public QDialog {
  Q_OBJECT
public:
  explicit TListBoxF(QWidget* parent = nullptr);
  void reject() override;   // Esc and the window's close button answer Cancel
  QLabel* Label1;
  QListWidget* ListBox1;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  QTimer* Timer1;
  int HelpTopic = -1;
  ListSelectionCallback SelectionCallback = nullptr;
  QString LastCaption;
  int ShownModally = 0;
  int RefocusTicks = 0;

  int  Execute(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
               ListSelectionCallback callback);
  void ShowNonModal(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
                    ListSelectionCallback callback);
  void Prepare(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
               ListSelectionCallback callback);
  int  SelectedIndex(int def) const;
  QString SelectedText() const;
  void ListBox1Click();
  void Timer1Timer();

private:
  int secondButtonResult = 2;
  void ButtonClick(int result);
};
extern TListBoxF* ListBoxF;

class TCheckListF : public QDialog {
  Q_OBJECT
public:
  explicit TCheckListF(QWidget* parent = nullptr);
  void reject() override;   // Esc and the window's close button answer Cancel
  QLabel* Label1;
  QListWidget* CheckListBox;   // items with check marks
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  int HelpTopic = -1;
  int Execute(const char* caption, const char* label, int helpTopic);
};
extern TCheckListF* CheckListF;

class TMemoEditForm : public QDialog {
  Q_OBJECT
public:
  explicit TMemoEditForm(QWidget* parent = nullptr);
  void reject() override;   // Esc and the window's close button answer Cancel
  QLabel* Label;
  QPlainTextEdit* Editor;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;

protected:
  void showEvent(QShowEvent* e) override;
};
extern TMemoEditForm* MemoEditForm;
int ShowMemoDialog(const char* okCaption, int helpTopic);

class TComboBoxF : public QDialog {
  Q_OBJECT
public:
  explicit TComboBoxF(QWidget* parent = nullptr);
  void reject() override;   // Esc and the window's close button answer Cancel
  QLabel* Label1;
  QComboBox* ComboBox1;
  QLabel* TextBelow;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  int HelpTopic = -1;
  ListSelectionCallback SelectionCallback = nullptr;
  int Execute(const char* caption, const char* label, const char* textBelow, const char* secondButtonCaption,
              int helpTopic, ListSelectionCallback callback);
  QString SelectedText(const QString& def) const;
  bool DropDownWanted() const { return dropDownWanted; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  int secondButtonResult = 2;
  bool dropDownWanted = false;
};
extern TComboBoxF* ComboBoxF;
