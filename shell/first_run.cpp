/*
 * Decides whether the running version starts for the first time by comparing its number with the
 * one in the settings, and builds the texts and the address that the information boxes and the
 * update check need. Only FirstRun_Check changes anything, namely the settings in memory and,
 * through them, the file. The other functions derive their result from their arguments, one of
 * them also asking whether a folder can be written.
 */
#include "shell/first_run.h"

#include <cstdio>
#include <strings.h>

#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "terminal/core/app_data.h"

bool FirstRun_Check(IniFile& ini, const std::string& settingsPath, bool mayWrite) {
  // An empty path, or one that starts with a blank or a control character, is replaced by a file
  // name relative to the current folder.
  std::string path = settingsPath.empty() || static_cast<unsigned char>(settingsPath[0]) < '!'
                         ? std::string("ORV_CANdbVistrel.ini")
                         : settingsPath;
  // Remembered before the write, because a missing key and a stored 0 both read as 0 and have to
  // be restored differently.
  const bool had = ini.ValueExists("SetupInfo", "FirstRunOfVersion");
  const int stored = ini.ReadInteger("SetupInfo", "FirstRunOfVersion", 0);
  // Any difference counts, so going back from a higher number to this one is a first run as well.
  bool first = stored != VISTREL_VERSION_NUMBER;
  if (mayWrite && first) {
    ini.WriteInteger("SetupInfo", "FirstRunOfVersion", VISTREL_VERSION_NUMBER);
    if (!ini.Save(path)) {
      if (had) ini.WriteInteger("SetupInfo", "FirstRunOfVersion", stored);
      else ini.DeleteKey("SetupInfo", "FirstRunOfVersion");
    }
  }
  // The answer comes from the number found at the start, so it stays true whether the save worked
  // or not. Without mayWrite nothing is recorded and the next call answers true again.
  return first;
}

bool FirstRun_SettingsWritable(const std::string& settingsPath) {
  size_t slash = settingsPath.find_last_of('/');
  // "conf/a.ini" gives "conf" and a bare name gives ".". For "/a.ini" the slash is at 0, and one
  // character is kept so that the root folder does not turn into an empty string.
  std::string folder = slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash ? slash : 1);
  return Plat_FolderWritable(folder);
}

std::string CompatInfoText(int languageCode, const std::string& webSite) {
  if (languageCode == 49)
    return "Stellen Sie bitte sicher, daß Ihr Terminal aktuelle Firmware enthält,\r\n"
           "damit die neuen Funktionen auch auf dem Zielsystem funktionieren.\r\n\r\n"
           "Die Revisions-Historie finden Sie in firmware/README.TXT .\r\n\r\n"
           "Die aktuelle Programmversion finden Sie bei " +
           webSite + " .";
  return "Please make sure your device uses an up-to-date firmware,\r\n"
         "so all new functions are also available on the target system.\r\n\r\n"
         "The revision history can be found in firmware/README.TXT .\r\n\r\n"
         "Get the most recent version from " +
         webSite + " .";
}

// A null title gives just " - Info".
std::string CompatInfoCaption(const char* toolTitle) { return std::string(toolTitle ? toolTitle : "") + " - Info"; }

std::string UpdateCheckAddress(const std::string& base, const char* buildDate) {
  // The scheme may be in upper or lower case, and a base that is nothing but the scheme is
  // refused.
  if (strncasecmp(base.c_str(), "https://", 8) != 0 || base.size() <= 8) return "";
  int year = 0, month = 0, day = 0;
  if (!APPL_ParseDateText(buildDate, &year, &month, &day)) return "";
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
  // No slash is added here, so the base has to bring its own at the end.
  return base + "vistrel1.htm?CompDate=" + date;
}
