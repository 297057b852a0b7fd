#include "shell/gui/access_level.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPasswordDigestor>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/gui/common_dialogs.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

int32_t AccessLevel = 0;

namespace {
std::string tablePath;

bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool IsHex(const std::string& s) {
  if (s.empty() || s.size() % 2) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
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
  std::vector<AccessEntry> table;
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line) && static_cast<int>(table.size()) < ACCESS_MAX_ENTRIES) {
    ++number;
    if (line.size() > 1000) line.resize(1000);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string level, iterations, salt, digest, extra;
    if (!(words >> level)) continue;
    words >> iterations >> salt >> digest;
    AccessEntry e;
    char* end = nullptr;
    long lv = std::strtol(level.c_str(), &end, 10);
    bool ok = *end == 0 && lv >= 0 && lv <= 1000;
    long it = std::strtol(iterations.c_str(), &end, 10);
    ok = ok && *end == 0 && it >= ACCESS_MIN_ITERATIONS && it <= 100000000;
    ok = ok && IsHex(salt) && salt.size() >= 16 && IsHex(digest) && digest.size() == 64 && !(words >> extra);
    if (!ok) {
      LogMessage(LOG_WARNING, "%s line %d is no access entry; skipped.", path.c_str(), number);
      continue;
    }
    e.level = static_cast<int>(lv);
    e.iterations = static_cast<int>(it);
    e.salt = QByteArray::fromHex(QByteArray::fromStdString(salt));
    e.hash = QByteArray::fromHex(QByteArray::fromStdString(digest));
    table.push_back(e);
  }
  return table;
}

int AccessLevelOfPassword(const std::vector<AccessEntry>& table, const QString& password) {
  QByteArray typed = password.toUtf8();
  int level = -1;
  // Every entry is checked, so the time does not tell which one matched.
  for (const AccessEntry& e : table) {
    QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, typed, e.salt, e.iterations, 32);
    if (SameBytes(key, e.hash) && level < 0) level = e.level;
  }
  typed.fill('\0');
  return level < 0 ? 0 : level;
}

int CheckAccessPassword(const QString& password) {
  int level = AccessLevelOfPassword(AccessTable_Read(AccessTable_Path()), password);
  AccessLevel = level;
  if (level > 0) {
    char text[160];
    std::snprintf(text, sizeof text, TranslateString("Welcome to Access Authorisation Level %d !"), level);
    return ShowMsgBox(text, TranslateString("Vistrel"), MB_ICONINFORMATION, -1);
  }
  return ShowMsgBox(TranslateString("Wrong password.\r\n You have access authorisation level 0 now."),
                    TranslateString("Vistrel"), MB_ICONQUESTION, -1);
}

int AskForAccessAuthorisation(const char* caption) {
  bool de = LanguageCode == 49;
  char typed[81] = "";
  // The typed password is not shown and does not stay in the dialog.
  if (StringEditForm) StringEditForm->Edit1->setEchoMode(QLineEdit::Password);
  int result = EditStringDialog(caption, de ? "Höhere Berechtigungsstufe erforderlich." : "Higher authorisation level required.",
                                de ? " Bitte geben Sie ein Passwort ein !" : " Please enter a password !", "", 0, typed, 80,
                                1800);
  if (StringEditForm) {
    StringEditForm->Edit1->clear();
    StringEditForm->Edit1->setEchoMode(QLineEdit::Normal);
  }
  if (result != IDOK) return -1;
  QString password = QString::fromUtf8(typed);
  std::memset(typed, 0, sizeof typed);
  CheckAccessPassword(password);
  password.fill(QChar('\0'));
  return AccessLevel;
}
