/*
 * Runs the real password dialog without a screen and plays the user from a timer. Each zero-delay
 * timer is queued before the question and fires inside the dialog's own event loop, since asking
 * blocks until the dialog closes. One test uses a local dialog, the other the shared one through
 * the installed functions. The environment keeps one QApplication alive around both.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "shell/password/password_dialog.h"
#include "terminal/core/file_password.h"

namespace {
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // The final 0 keeps a platform already chosen outside. It must come before QApplication, which
    // reads the variable when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "password_dialog_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  void TearDown() override {
    // Widgets must go before the QApplication; deleting a null pointer is harmless if nothing was
    // installed.
    delete PasswordDialog;
    PasswordDialog = nullptr;
    delete app;
  }
  QApplication* app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

TEST(PasswordDialog, TypoKeepsTheDialogOpenWithBothEntriesEmpty) {
  TPasswordDialog dlg;
  bool checked = false;
  QTimer::singleShot(0, [&] {
    dlg.Ed_Pwd->setText("one");
    dlg.Ed_RepeatPwd->setText("two");
    dlg.Btn_OkClick();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Sorry, typo in passwords. Please repeat input !");
    EXPECT_TRUE(dlg.Ed_Pwd->text().isEmpty());
    EXPECT_TRUE(dlg.Ed_RepeatPwd->text().isEmpty());
    dlg.Ed_Pwd->setText("same");
    dlg.Ed_RepeatPwd->setText("same");
    // 8 + 50 = 58 characters, of which 40 are expected back, with the double quotes turned into
    // single ones.
    dlg.Ed_Hint->setText(QString("say \"hi\"") + QString(50, 'x'));
    checked = true;
    dlg.Btn_OkClick();
  });
  char pwd[42] = "", hint[42] = "";
  int remember = 0;
  EXPECT_EQ(dlg.AskNew(nullptr, &remember, pwd, hint), 1);
  EXPECT_TRUE(checked);
  EXPECT_STREQ(pwd, "same");
  EXPECT_EQ(std::strlen(hint), 40u);
  EXPECT_EQ(std::strncmp(hint, "say 'hi'", 8), 0);
}

TEST(PasswordDialog, CancelChangesNothingAndTheInstalledFunctionsAsk) {
  PasswordDialog_Install(nullptr);
  QTimer::singleShot(0, [] { PasswordDialog->Btn_Cancel->click(); });
  char pwd[42] = "keep", hint[42] = "h";
  int remember = 1;
  EXPECT_EQ(AskPassword(nullptr, &remember, pwd, hint), 0);
  EXPECT_STREQ(pwd, "keep");
  EXPECT_EQ(remember, 1);
  QTimer::singleShot(0, [] {
    EXPECT_FALSE(PasswordDialog->Ed_RepeatPwd->isVisibleTo(PasswordDialog));
    EXPECT_TRUE(PasswordDialog->Ed_Hint->isReadOnly());
    PasswordDialog->Ed_Pwd->setText("entered");
    PasswordDialog->Chk_Remember->setChecked(false);
    PasswordDialog->Btn_Ok->click();
  });
  EXPECT_EQ(AskPassword(nullptr, &remember, pwd, hint), 1);
  EXPECT_STREQ(pwd, "entered");
  EXPECT_EQ(remember, 0);
  // Leaves no installed function behind for a later test.
  PWD_SetAskFunctions(nullptr, nullptr);
}
