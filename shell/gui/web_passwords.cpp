#include "shell/gui/web_passwords.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/net/http_login.h"

namespace {

constexpr int kMostBytes = 15;   // what the terminal's login form posts

// The prompt for one password: OK with a password the login form cannot take (or that cannot be
// hashed) says why in the prompt and keeps it open with the text typed, so that nothing the user
// typed goes without a word and the stored password stays until a good one is given.
class PasswordPrompt : public QInputDialog {
public:
  PasswordPrompt(QWidget* parent, int which, std::string* stored, const char* label)
      : QInputDialog(parent), which(which), stored(stored), label(TranslateString(label)) {
    setObjectName(which == 0 ? "WebUserPasswordPrompt" : "WebServicePasswordPrompt");
    setWindowTitle(TranslateString("Web server passwords"));
    setLabelText(this->label);
    setTextEchoMode(QLineEdit::Password);
    setOkButtonText(TranslateString("OK"));
    setCancelButtonText(TranslateString("Cancel"));
  }
  void done(int result) override {
    if (result == QDialog::Accepted && !Take()) return;
    setTextValue(QString());
    QInputDialog::done(result);
  }

private:
  const int which;
  std::string* const stored;
  const QString label;
  void Refuse(const QString& why) {
    if (auto* text = findChild<QLabel*>()) {   // the reason in lines of the prompt's width
      text->setMinimumWidth(std::max(text->width(), 420));
      text->setWordWrap(true);
    }
    setLabelText(why + "\n\n" + label);
    if (auto* e = findChild<QLineEdit*>()) {
      e->selectAll();
      e->setFocus();
    }
  }
  bool Take() {
    QByteArray bytes = textValue().toUtf8();
    if (bytes.size() > kMostBytes) {
      char why[200];
      std::snprintf(why, sizeof why,
                    TranslateString("The password is refused: it takes %d bytes, more than the %d the login form takes "
                                    "(characters such as ä, ö, ü take two). The old password stays."),
                    int(bytes.size()), kMostBytes);
      bytes.fill(0);
      Refuse(QString::fromUtf8(why));
      return false;
    }
    if (bytes.isEmpty()) {
      stored->clear();
    } else {
      char hash[101];
      const bool made = HttpSrv_MakePasswordHash(bytes.constData(), hash, int(sizeof hash)) != 0;
      bytes.fill(0);
      if (!made) {
        Refuse(TranslateString("The password could not be stored (no random numbers for its salt). The old password stays."));
        return false;
      }
      *stored = hash;
      std::memset(hash, 0, sizeof hash);
    }
    HttpSrv_SetPasswordHash(which, stored->c_str());
    return true;
  }
};

// Asks for one password; Cancel keeps the stored one, an empty text removes it.
void AskOne(QWidget* parent, int which, const char* label, std::string* stored) {
  PasswordPrompt prompt(parent, which, stored, label);
  prompt.exec();
}

}  // namespace

void SetWebPasswords(QWidget* parent) {
  AskOne(parent, 0, "User password (at most 15 characters; empty: none):", &ToolSettings.HttpUserPasswordHash);
  AskOne(parent, 1, "Service password (at most 15 characters; empty: none):", &ToolSettings.HttpServicePasswordHash);
}
