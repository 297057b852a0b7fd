// first_run.h — the installation commands' headless side: the first start of a version (the
// compatibility reminder once), the texts of the information boxes and the update-check address.
#pragma once
#include <string>

constexpr int VISTREL_VERSION_NUMBER = 60202;
constexpr const char* EXECUTABLE_KEY = "Software\\ORV Systems\\CANdb Vistrel 1\\Executable";

class IniFile;

// Reads [SetupInfo] FirstRunOfVersion of the settings; true when it is not this version. When
// mayWrite, this version's number goes into the settings and they are written to settingsPath. The
// settings are the tool's one in-memory copy of the file, so a later save of the other sections
// keeps the number. A failed write takes the number back, so the reminder comes again at the next start.
bool FirstRun_Check(IniFile& settings, const std::string& settingsPath, bool mayWrite);
// The settings file's folder can be written: the tool's "administrator rights".
bool FirstRun_SettingsWritable(const std::string& settingsPath);

std::string CompatInfoText(int languageCode, const std::string& webSite);
std::string CompatInfoCaption(const char* toolTitle);   // "%s - Info"

// The update page's address: base, "vistrel1.htm", "?CompDate=" and the build date as yyyy-mm-dd.
// "" when the base is not an https address or the date cannot be read.
std::string UpdateCheckAddress(const std::string& base, const char* buildDate);
