// program_start.h — what the program entry decides before any window exists: the desktop area
// spanning all monitors, the administrator probe, the three settings read early, the disclaimer
// marker, the single-instance mutexes and the meaning of the command-line argument.
#pragma once
#include <cstdint>
#include <string>

struct DesktopRect {
  int32_t left, right, top, bottom;
};
extern DesktopRect DesktopArea;    // union of the desktop and all monitors, right and bottom inclusive
extern int32_t RunningAsAdmin;
extern int32_t DisclaimerShownThisRun;   // its choice of skill level stands over the settings file

// The date this build was compiled, as "Mmm dd yyyy".
extern const char* const VISTREL_BUILD_DATE;
constexpr const char* VISTREL_KEY = "Software\\ORV Systems\\CANdb Vistrel 1";
constexpr const char* DISCLAIMER_KEY = "Software\\ORV Systems\\CANdb Vistrel 1\\ShowDisclaimer";

// Rectangles as left, top, right (exclusive), bottom (exclusive); the area ends inclusive.
void SetDesktopArea(const DesktopRect& desktop, const DesktopRect* monitors, int count);
void ClampWindowToDesktop(int& x, int& y);

// Reads Language, UserSkills and DontCareAboutAdminPrivileges of [ToolSettings]; a missing file
// or key keeps the current values.
void ReadEarlySettings(const std::string& settingsPath);

// The disclaimer need not be shown when the marker holds this build's date.
bool DisclaimerMarkerValid();
bool WriteDisclaimerMarker();

// The two single-instance mutexes; the handle stays open for the life of the process.
constexpr const char* MUTEX_PROGRAM = "ORVVistrel";
constexpr const char* MUTEX_MAIN_WINDOW = "KlvTool";
bool TakeInstanceMutex(const char* name);   // false: another copy holds it

// The one command-line argument: an application file (".klv", ".rxb"), the first-run switch
// ("/firstrun" or "\firstrun") or something the tool does not know.
enum CommandLineKind { CMDLINE_NONE = 0, CMDLINE_FILE = 1, CMDLINE_FIRSTRUN = 2, CMDLINE_UNKNOWN = -1 };
int ParseCommandLineArgument(const char* arg, const std::string& programsFolder, std::string* file);
// "--help" or "-h": the program prints CommandLineUsage() and ends without opening a window.
bool IsHelpArgument(const char* arg);
// What the command line takes, in the current language (several lines, each ending with '\n').
std::string CommandLineUsage();

std::string ExecutablePath();
