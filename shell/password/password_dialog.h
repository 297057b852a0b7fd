// password_dialog.h — the tool's password dialog: one entry (loading a protected file) or two
// entries and a hint (protecting the application). PasswordDialog_Install hands both ways of
// asking to the terminal core (PWD_SetAskFunctions), which itself stays free of Qt.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPasswordDialog(QWidget* parent = nullptr);

  // Both return 1 on OK and copy the entries back; remember and hint may be null.
  int AskNew(const char* caption, int* remember, char* password, char* hint);
  int Ask(const char* caption, int* remember, char* password, char* hint);

  QLabel* Label1;
  QLabel* Lab_Repeat;
  QLabel* Label3;
  QLineEdit* Ed_Pwd;
  QLineEdit* Ed_RepeatPwd;
  QLineEdit* Ed_Hint;
  QCheckBox* Chk_Remember;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;

  static int german;   // the tool's language is German

public slots:
  void Btn_OkClick();

private:
  int Run(const char* caption, bool twoEntries, int* remember, char* password, char* hint);
};

extern TPasswordDialog* PasswordDialog;
void PasswordDialog_Install(QWidget* mainWindow);
