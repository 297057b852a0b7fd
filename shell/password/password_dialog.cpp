/*
 * Asks for a password in one modal dialog whose widgets are kept and reused from one question to
 * the next. AskNew and Ask both go through Run, which sets up the fields for two entries or one,
 * waits for the user and copies the results back only on OK. With two entries, Btn_OkClick holds
 * the dialog open until they match. PasswordDialog_Install makes the shared dialog and must run
 * before the terminal core can ask through it.
 */
#include "shell/password/password_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "terminal/core/file_password.h"

TPasswordDialog* PasswordDialog = nullptr;
int TPasswordDialog::german = 0;

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("PasswordDialog");
  setWindowTitle("PasswordDialog");
  resize(399, 169);
  Label1 = new QLabel("Enter password", this);
  Lab_Repeat = new QLabel("Repeat password", this);
  Label3 = new QLabel("Hint (optional)", this);
  Ed_Pwd = new QLineEdit(this);
  Ed_RepeatPwd = new QLineEdit(this);
  Ed_Hint = new QLineEdit(this);
  // Run copies entries as Latin-1, one byte per character, so this limit in characters is also the
  // limit in bytes.
  for (QLineEdit* e : {Ed_Pwd, Ed_RepeatPwd, Ed_Hint}) e->setMaxLength(PWD_MAX_LENGTH);
  Ed_Pwd->setEchoMode(QLineEdit::Password);
  Ed_RepeatPwd->setEchoMode(QLineEdit::Password);
  Chk_Remember = new QCheckBox("remember the password on this PC (scrambled)", this);
  Btn_Ok = new QPushButton("OK", this);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Help = new QPushButton("Help", this);
  Btn_Help->setEnabled(false);
  Btn_Ok->setDefault(true);
  Label1->setObjectName("Label1");
  Lab_Repeat->setObjectName("Lab_Repeat");
  Ed_Pwd->setObjectName("Ed_Pwd");
  Ed_RepeatPwd->setObjectName("Ed_RepeatPwd");
  Ed_Hint->setObjectName("Ed_Hint");
  Chk_Remember->setObjectName("Chk_Remember");
  Btn_Ok->setObjectName("Btn_Ok");

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Ed_Pwd, 0, 1);
  grid->addWidget(Lab_Repeat, 1, 0);
  grid->addWidget(Ed_RepeatPwd, 1, 1);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(Ed_Hint, 2, 1);
  grid->addWidget(Chk_Remember, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Btn_Ok);
  buttons->addWidget(Btn_Cancel);
  buttons->addWidget(Btn_Help);
  grid->addLayout(buttons, 4, 0, 1, 2);
  connect(Btn_Ok, &QPushButton::clicked, this, &TPasswordDialog::Btn_OkClick);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPasswordDialog::Btn_OkClick() {
  // isVisibleTo tells whether Run left the repeat field shown, whatever the state of the dialog
  // itself; with a single entry there is nothing to compare.
  if (Ed_RepeatPwd->isVisibleTo(this) &&
      !PWD_EntriesMatch(Ed_Pwd->text().toLatin1().constData(), Ed_RepeatPwd->text().toLatin1().constData())) {
    setWindowTitle(PWD_TypoCaption(german));
    // Neither hidden entry can be read to find the typo, so both are typed again; the hint stays.
    Ed_Pwd->clear();
    Ed_RepeatPwd->clear();
    Ed_Pwd->setFocus();
    return;
  }
  accept();
}

// password and hint are read as the starting texts and written on OK; Cancel leaves them and
// remember untouched. The password buffer needs PWD_MAX_LENGTH + 1 bytes, as the terminator can
// land at index PWD_MAX_LENGTH.
int TPasswordDialog::Run(const char* caption, bool twoEntries, int* remember, char* password, char* hint) {
  setWindowTitle(caption);
  Lab_Repeat->setVisible(twoEntries);
  Ed_RepeatPwd->setVisible(twoEntries);
  Ed_Pwd->setText(QString::fromLatin1(password ? password : ""));
  // Filled with the same text, so that OK on an unchanged password passes the match.
  Ed_RepeatPwd->setText(twoEntries ? Ed_Pwd->text() : QString());
  Ed_Hint->setText(QString::fromLatin1(hint ? hint : ""));
  // With one entry the hint is only there to be read, and it is not copied back below.
  Ed_Hint->setReadOnly(!twoEntries);
  Chk_Remember->setVisible(remember != nullptr);
  Chk_Remember->setChecked(remember && *remember);
  if (exec() != QDialog::Accepted) return 0;
  if (password) {
    QByteArray pwd = Ed_Pwd->text().toLatin1();
    PWD_CopyText(pwd.constData(), password, PWD_MAX_LENGTH);
    password[std::min<int>(int(pwd.size()), PWD_MAX_LENGTH)] = 0;
  }
  if (hint && twoEntries) PWD_CleanHint(Ed_Hint->text().toLatin1().constData(), hint);
  if (remember) *remember = Chk_Remember->isChecked() ? 1 : 0;
  // The dialog is only hidden after OK, so its fields would otherwise keep the password.
  Ed_Pwd->clear();
  Ed_RepeatPwd->clear();
  return 1;
}

int TPasswordDialog::AskNew(const char* caption, int* remember, char* password, char* hint) {
  return Run(caption ? caption : "Enter AND REPEAT password", true, remember, password, hint);
}

int TPasswordDialog::Ask(const char* caption, int* remember, char* password, char* hint) {
  return Run(caption ? caption : "Enter password", false, remember, password, hint);
}

// A second call keeps the first dialog with its parent and only hands over the functions again.
void PasswordDialog_Install(QWidget* mainWindow) {
  if (!PasswordDialog) {
    PasswordDialog = new TPasswordDialog(mainWindow);
    // The dialog goes with its main window: no pointer to it may outlive it.
    QObject::connect(PasswordDialog, &QObject::destroyed, [] { PasswordDialog = nullptr; });
  }
  // Both look up the global at call time, so once the dialog is gone an ask returns 0, the same as
  // Cancel.
  PWD_SetAskFunctions(
      [](const char* c, int* r, char* p, char* h) { return PasswordDialog ? PasswordDialog->AskNew(c, r, p, h) : 0; },
      [](const char* c, int* r, char* p, char* h) { return PasswordDialog ? PasswordDialog->Ask(c, r, p, h) : 0; });
}
