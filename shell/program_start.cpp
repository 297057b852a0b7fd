#include "shell/program_start.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <strings.h>
#include <unistd.h>

#include "platform/ini_file.h"
#include "platform/key_store.h"
#include "platform/named_mutex.h"
#include "platform/user_folders.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

DesktopRect DesktopArea = {0, 1023, 0, 767};
int32_t RunningAsAdmin = 0;
int32_t DisclaimerShownThisRun = 0;

void SetDesktopArea(const DesktopRect& desktop, const DesktopRect* monitors, int count) {
  DesktopRect a = desktop;
  for (int i = 0; monitors && i < count; ++i) {
    const DesktopRect& m = monitors[i];
    if (m.left < a.left) a.left = m.left;
    if (m.top < a.top) a.top = m.top;
    if (m.right > a.right) a.right = m.right;
    if (m.bottom > a.bottom) a.bottom = m.bottom;
  }
  a.right -= 1;
  a.bottom -= 1;
  DesktopArea = a;
}

void ClampWindowToDesktop(int& x, int& y) {
  if (x > DesktopArea.right - 24) x = DesktopArea.right - 24;
  if (x < DesktopArea.left) x = DesktopArea.left;
  if (y > DesktopArea.bottom - 12) y = DesktopArea.bottom - 12;
  if (y < DesktopArea.top) y = DesktopArea.top;
}

const char* const VISTREL_BUILD_DATE = __DATE__;

void ReadEarlySettings(const std::string& settingsPath) {
  IniFile ini(settingsPath);
  ToolSettings_ReadEarly(ini);
}

bool DisclaimerMarkerValid() {
  std::string marker;
  if (!Plat_KeyRead(DISCLAIMER_KEY, "", &marker)) return false;
  if (marker.size() > 63) marker.resize(63);
  return marker == VISTREL_BUILD_DATE;
}

bool WriteDisclaimerMarker() { return Plat_KeyWrite(DISCLAIMER_KEY, "", VISTREL_BUILD_DATE); }

bool TakeInstanceMutex(const char* name) {
  // This process keeps each mutex once; asking again (the main window is made anew in tests) is
  // no second copy.
  static std::set<std::string> held;
  std::string key = Plat_UserRuntimeDir() + "/" + name;
  if (held.count(key)) return true;
  int h = Plat_CreateNamedMutex(name);
  if (h == PLAT_MUTEX_EXISTS) return false;
  // A lock file that cannot be made says nothing about another copy; start anyway.
  if (h >= 0) held.insert(key);
  return true;
}

int ParseCommandLineArgument(const char* arg, const std::string& programsFolder, std::string* file) {
  if (!arg || !arg[0]) return CMDLINE_NONE;
  std::string a(arg, strnlen(arg, 510));
  if (a.size() == 9 && (a[0] == '/' || a[0] == '\\') && strcasecmp(a.c_str() + 1, "firstrun") == 0) {
    if (file) *file = std::string(JoinPath(programsFolder.c_str(), "default.rxb", 511));
    return CMDLINE_FIRSTRUN;
  }
  size_t dot = a.find_last_of('.');
  if (dot != std::string::npos) {
    std::string ext = a.substr(dot + 1);
    if (strcasecmp(ext.c_str(), "klv") == 0 || strcasecmp(ext.c_str(), "rxb") == 0) {
      // Kept with its folder: the recent-files list and the next start (from any folder, or from
      // the file manager) must find it again.
      if (file) {
        // A name relative to the folder the tool started in gets that folder; one that has its
        // folder stays as given.
        std::error_code error;
        const std::filesystem::path given(a);
        std::filesystem::path absolute = std::filesystem::absolute(given, error);
        // A name the folder would make longer than a file name can be stays as given: it is
        // still found from the folder the tool started in.
        std::string full = error || given.is_absolute() ? a : absolute.lexically_normal().string();
        *file = full.size() > 510 ? a : full;
      }
      return CMDLINE_FILE;
    }
  }
  return CMDLINE_UNKNOWN;
}

bool IsHelpArgument(const char* arg) {
  return arg && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0);
}

std::string CommandLineUsage() {
  std::string text = TranslateString("Usage: vistrel [FILE.rxb | FILE.klv | /firstrun]");
  for (const char* line : {"Starts the CAN Vistrel tool.",
                           "  FILE.rxb, FILE.klv   opens this terminal application",
                           "  /firstrun            opens default.rxb of the programs folder",
                           "  -h, --help           shows this text and ends"})
    text += std::string("\n") + TranslateString(line);
  return text + "\n";
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "vistrel";
  buf[n] = 0;
  // A program file replaced while the tool runs (an update, a new build) reads back with this mark:
  // the name the settings keep is the file's own.
  std::string path = buf;
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}
