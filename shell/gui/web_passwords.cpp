#include "shell/gui/web_passwords.h"

#include <QInputDialog>
#include <QLineEdit>

#include "terminal/net/http_login.h"
#include "shell/tool_settings.h"

namespace {

// Asks for one password; Cancel keeps the stored one, an empty text removes it.
void AskOne(QWidget* parent, int which, const char* label, std::string* stored) {
  bool ok = false;
  QString typed = QInputDialog::getText(parent, "Web server passwords", label, QLineEdit::Password, QString(), &ok);
  if (!ok) return;
  QByteArray bytes = typed.toUtf8();
  typed.fill(QChar(0));
  if (bytes.isEmpty()) {
    stored->clear();
  } else {
    char hash[101];
    if (!HttpSrv_MakePasswordHash(bytes.constData(), hash, int(sizeof hash))) return;
    *stored = hash;
  }
  bytes.fill(0);
  HttpSrv_SetPasswordHash(which, stored->c_str());
}

}  // namespace

void SetWebPasswords(QWidget* parent) {
  AskOne(parent, 0, "User password (at most 15 characters; empty: none):", &ToolSettings.HttpUserPasswordHash);
  AskOne(parent, 1, "Service password (at most 15 characters; empty: none):", &ToolSettings.HttpServicePasswordHash);
}
