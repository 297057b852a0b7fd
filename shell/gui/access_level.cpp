/*
 * Turns a typed password into the access level that the rest of the program reads from
 * AccessLevel. A request goes from the input dialog to CheckAccessPassword, which reads the table
 * from disk anew, derives a key per entry and stores the level found. Because the table is read at
 * each check, an edited table takes effect without a restart. A cancelled dialog leaves the level
 * alone, while a wrong password sets it to 0.
 */
#include "shell/gui/access_level.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPasswordDigestor>
#include <cstring>

#include "platform/safe_file.h"
#include "shell/gui/common_dialogs.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

int32_t AccessLevel = 0;

namespace {
// Empty means the default place beside the program.
std::string tablePath;

// Differences are collected over the whole length instead of stopping at the first one, so the
// time does not depend on where the bytes differ. Only a differing length ends it early.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

void AccessTable_SetPath(const std::string& path) { tablePath = path; }

std::string AccessTable_Path() {
  if (!tablePath.empty()) return tablePath;
  std::string exe = ExecutablePath();
  size_t slash = exe.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/vistrel_access.conf";
}

std::vector<AccessEntry> AccessTable_Read(const std::string& path) {
  std::string text;
  // A table that cannot be read counts as empty, so each password then gives level 0.
  if (!Plat_ReadRegularFile(path.c_str(), 64 * 1024, &text)) return {};
  int skipped = 0;
  std::vector<AccessEntry> table = AccessTable_Parse(text, &skipped);
  if (skipped) LogMessage(LOG_WARNING, "%s: %d line(s) are no access entry and were skipped.", path.c_str(), skipped);
  return table;
}

int AccessLevelOfPassword(const std::vector<AccessEntry>& table, const QString& password) {
  QByteArray typed = password.toUtf8();
  // -1 stands for no match yet, which keeps it apart from a matching entry whose level is 0.
  int level = -1;
  // Every entry is checked, so the time does not tell which one matched.
  for (const AccessEntry& e : table) {
    QByteArray salt = QByteArray::fromStdString(e.salt), hash = QByteArray::fromStdString(e.hash);
    // The derived key has 32 bytes, so an entry with a hash of another length can never match.
    QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, typed, salt, e.iterations, 32);
    // The test for level < 0 keeps the first match when several entries fit.
    if (SameBytes(key, hash) && level < 0) level = e.level;
  }
  typed.fill('\0');
  return level < 0 ? 0 : level;
}

int CheckAccessPassword(const QString& password) {
  int level = AccessLevelOfPassword(AccessTable_Read(AccessTable_Path()), password);
  // Set before the box opens, so the new level already holds while the message is shown. A wrong
  // password therefore also takes away a level reached earlier.
  AccessLevel = level;
  if (level > 0) {
    char text[160];
    // The translated text is used as the format, so a translation must keep exactly one %d. Longer
    // texts are cut to fit the buffer.
    std::snprintf(text, sizeof text, TranslateString("Welcome to Access Authorisation Level %d !"), level);
    return ShowMsgBox(text, TranslateString("Vistrel"), MB_ICONINFORMATION, -1);
  }
  return ShowMsgBox(TranslateString("Wrong password.\r\n You have access authorisation level 0 now."),
                    TranslateString("Vistrel"), MB_ICONQUESTION, -1);
}

int AskForAccessAuthorisation(const char* caption) {
  bool de = LanguageCode == 49;
  // Room for the 80 characters the dialog is told to accept, plus the terminating zero.
  char typed[81] = "";
  // The typed password is not shown and does not stay in the dialog.
  if (StringEditForm) StringEditForm->Edit1->setEchoMode(QLineEdit::Password);
  int result = EditStringDialog(caption, de ? "Höhere Berechtigungsstufe erforderlich." : "Higher authorisation level required.",
                                de ? " Bitte geben Sie ein Passwort ein !" : " Please enter a password !", "", 0, typed, 80,
                                1800);
  // StringEditForm is shared with other inputs, so the echo mode has to go back to normal or their
  // text would be hidden too.
  if (StringEditForm) {
    StringEditForm->Edit1->clear();
    StringEditForm->Edit1->setEchoMode(QLineEdit::Normal);
  }
  if (result != IDOK) return -1;
  QString password = QString::fromUtf8(typed);
  std::memset(typed, 0, sizeof typed);
  // The box's result is of no use here; the new level is read from AccessLevel below.
  CheckAccessPassword(password);
  password.fill(QChar('\0'));
  return AccessLevel;
}
