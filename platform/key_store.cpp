#include "platform/key_store.h"

#include "platform/ini_file.h"
#include "platform/user_folders.h"

namespace {
// The store is an ini file: a key is a section, a value a line. Names or values that would break
// a line or a section header are refused rather than written half.
bool Storable(const std::string& s, bool isKey) {
  for (char c : s)
    if (c == '\n' || c == '\r' || c == 0 || (isKey && (c == ']' || c == '='))) return false;
  return true;
}

std::string LineName(const std::string& valueName) { return valueName.empty() ? "@" : valueName; }
}  // namespace

std::string Plat_KeyStorePath() {
  std::string folder = Plat_UserConfigDir();
  return folder.empty() ? std::string() : folder + "/keystore.ini";
}

bool Plat_KeyRead(const std::string& key, const std::string& valueName, std::string* value) {
  IniFile ini(Plat_KeyStorePath());
  if (!ini.ValueExists(key, LineName(valueName))) return false;
  if (value) *value = ini.ReadString(key, LineName(valueName), "");
  return true;
}

bool Plat_KeyWrite(const std::string& key, const std::string& valueName, const std::string& value) {
  if (key.empty() || !Storable(key, true) || !Storable(valueName, true) || !Storable(value, false)) return false;
  IniFile ini(Plat_KeyStorePath());
  ini.WriteString(key, LineName(valueName), value);
  return ini.Save(Plat_KeyStorePath());
}

bool Plat_KeyDelete(const std::string& key, const std::string& valueName) {
  IniFile ini(Plat_KeyStorePath());
  if (!ini.ValueExists(key, LineName(valueName))) return false;
  ini.DeleteKey(key, LineName(valueName));
  return ini.Save(Plat_KeyStorePath());
}
