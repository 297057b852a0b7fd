// options_menu.cpp — captions and states of the Options and Tools menus (see options_menu.h).
#include "shell/options_menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "terminal/protocol/terminal_protocol.h"
#include "shell/companion_link.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/text_format.h"
#include "terminal/display/page_state.h"

// BuildOptionsCaptions overwrites this with what KLV_Prot_CmdPortOn reports, so a value set
// elsewhere lasts only until the captions are next built.
int32_t CmdPortSimulation = 1;

namespace {
}  // namespace

OptionsCaptions BuildOptionsCaptions(int accessLevel) {
  const ToolSettingsRec& s = ToolSettings;
  OptionsCaptions c{};
  std::string access = TranslateString("&Access Authorisation (%d)");
  // The number goes in by search and replace, not by a format call, so a translation without %d is
  // shown as it stands. Level 3 gives "(3)".
  size_t at = access.find("%d");
  if (at != std::string::npos) access.replace(at, 2, std::to_string(accessLevel));
  c.accessAuthorisation = access;
  static const char* const names[3] = {"Novice", "Intermediate", "Expert"};
  c.checkedLevel = (s.UserSkills == 1 || s.UserSkills == 2) ? s.UserSkills : 0;
  for (int i = 0; i < 3; ++i) c.levelNames[i] = TranslateString(names[i]);
  // Needs levelNames filled by the loop above and checkedLevel within 0..2, as it indexes that
  // array. A stored level of 7 became 0 and reads Novice.
  c.userProfile = std::string(TranslateString("User profile")) + " : " + c.levelNames[c.checkedLevel];
  // The item shows whether the simulated terminal serves its command port.
  CmdPortSimulation = KLV_Prot_CmdPortOn();
  c.cmdPortSimulation = CmdPortSimulation != 0;
  // The cast through uint32_t keeps -1 at 0xFFFFFFFF where unsigned long has 64 bits. Short ids
  // are padded to four digits: 0x7B reads 0x007B.
  c.cmdPortRx = FormatText<400>(InUiLanguage("CAN-ID RX (command port) = 0x%04lX", "CAN-ID RX (Kommando-Port) = 0x%04lX",
                                             "CAN-ID RX (port de commande) = 0x%04lX"),
                                static_cast<unsigned long>(static_cast<uint32_t>(s.CanCmdPortRxId)));
  c.cmdPortTx = FormatText<400>(InUiLanguage("CAN-ID TX (command port) = 0x%04lX", "CAN-ID TX (Kommando-Port) = 0x%04lX",
                                             "CAN-ID TX (port de commande) = 0x%04lX"),
                                static_cast<unsigned long>(static_cast<uint32_t>(s.CanCmdPortTxId)));
  c.snapToGrid = s.EditorSnapToGrid != 0;
  c.showGrid = s.EditorShowGrid != 0;
  c.alertOnDifferentScreen = s.EditorAlertOnDifferentScreenSize != 0;
  c.tabSize = FormatText<400>("%s : %d", TranslateString("Editor tab size"), s.ScriptEditorTabWidth);
  c.tabMovesCursor = s.ScriptEditorClassicTabKey == 1;
  c.tabInsertsSpaces = s.ScriptEditorClassicTabKey == 0;
  c.dayNight = DayNightMode() == 1
                   ? InUiLanguage("Toggle Night->Day (currently NIGHT)", "Umschaltung Nacht->Tag (z.Z. NACHT)",
                                  "Basculer nuit->jour (actuellement NUIT)")
                   : InUiLanguage("Toggle Day->Night (currently DAY)", "Umschaltung Tag->Nacht (z.Z. TAG)",
                                  "Basculer jour->nuit (actuellement JOUR)");
  c.rvzServer = (s.roziVOZServerOptions & 2) != 0;
  c.rvzClient = (s.roziVOZClientOptions & 2) != 0;
  // The umlauts are UTF-8 bytes in hex escapes. Such an escape swallows all hex digits after it,
  // so text going on with 0-9 or a-f would need a split literal.
  c.sourceFont = FormatText<400>(EnglishOrGerman("Select font for sourcecode : %s, %d pt", "Zeichensatz f\xC3\xBCr Quelltext : %s, %d pt"),
                        s.ScriptEditorFontName.c_str(), s.ScriptEditorFontSize);
  c.debuggerFont = FormatText<400>(EnglishOrGerman("Select font for debugger  : %s, %d pt", "Zeichensatz f\xC3\xBCr Debugger : %s, %d pt"),
                          s.ScriptDebuggerFontName.c_str(), s.ScriptDebuggerFontSize);
  c.lineHeight = s.ScriptEditorLineHeightInPixels > 0
                     ? FormatText<400>(EnglishOrGerman("Editor line height (for Linux/WINE) : %d pixels",
                                              "Editor-Zeilenh\xC3\xB6he (f\xC3\xBCr Linux/WINE) : %d Pixel"),
                              s.ScriptEditorLineHeightInPixels)
                     : std::string(EnglishOrGerman("Editor line height in pixels (for Linux/WINE) : unknown",
                                                   "Editor-Zeilenh\xC3\xB6he in Pixel (f\xC3\xBCr Linux/WINE) : Unbekannt"));
  c.simInputs = BuildSimInputCaptions();
  return c;
}

// Works as a deny list: a null name or one not in expertTabs is shown at every level, so a new tab
// is visible to novices until it is added here.
bool SkillLevelShowsTab(int level, const char* tabName) {
  static const char* const expertTabs[] = {"TS_PageHeader", "TS_EventDefs", "TS_DrawCommands", "TS_CANdb",
                                           "TS_Variables", "TS_GlobalEvents", "TS_Icons", "TS_TextArray",
                                           "TS_Settings", "TS_Script", "TS_Errors"};
  if (level > 0 || !tabName) return true;
  for (const char* name : expertTabs)
    if (std::strcmp(name, tabName) == 0) return false;
  return true;
}

const char* SkillLevelEditorTab(int level) { return level == 2 ? "TS_DisplayLines" : "TS_PageEditor"; }

// Font items need bit 0x100 of graphFuncs and an inactive Companion, the logger utility only the
// latter. The braces follow the field order of ToolsMenuState.
ToolsMenuState ToolsMenuStateFor(int32_t graphFuncs) {
  bool free = !Companion.active();
  return {(graphFuncs & 0x100) != 0 && free, true, free};
}

int AutosarImportTest(const std::string& chosen, std::string* message) {
  std::vector<std::string> files;
  std::string folder = chosen;
  // Zeroed because the failure text below reads st_mode even when stat was not called, as for an
  // empty choice.
  struct stat st {};
  if (!chosen.empty() && stat(chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // One file chosen: that file alone.
    const size_t slash = chosen.find_last_of('/');
    // "/db/a.arxml" splits into "/db" and "a.arxml"; a bare "a.arxml" gets the folder ".", since
    // the import loop joins folder and name with a slash.
    folder = slash == std::string::npos ? "." : chosen.substr(0, slash);
    files.push_back(slash == std::string::npos ? chosen : chosen.substr(slash + 1));
  } else if (!folder.empty()) {
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Demands a name before the ending and keeps size() - 6 from wrapping below zero. A file
        // called just ".arxml" is skipped.
        if (name.size() > 6) {
          std::string ext = name.substr(name.size() - 6);
          // tolower is undefined for most negative values, hence the unsigned char. Only the copy
          // in ext is lowered, so "X.ARXML" matches and is opened under its real name.
          std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
          if (ext == ".arxml") files.push_back(name);
        }
      }
      closedir(d);
    }
  }
  // readdir gives no fixed order; sorting makes the order of imports into the shared
  // CdbSignalTable repeatable.
  std::sort(files.begin(), files.end());
  int parsed = 0;
  if (!files.empty()) {
    LogMessage(LOG_INFO, "Processing AUTOSAR-XML-file(s), please wait...");
    for (const std::string& name : files) {
      std::string path = folder + "/" + name;
      int n = ImportCanDatabase(path.c_str(), &CdbSignalTable, 1, ToolSettings.CANdbImportOptions);
      // A file that yields nothing is just not counted and the loop goes on: with two good files
      // of five the result is 2 and no box text.
      if (n > 0) ++parsed;
    }
  }
  if (parsed > 0) {
    LogMessage(LOG_WARNING, "AUTOSAR-Import-Test: %d file(s) parsed.", parsed);
    if (message) message->clear();
  } else {
    std::string pattern = folder.empty() ? std::string() : S_ISREG(st.st_mode) ? chosen : folder + "/*.arxml";
    std::string text = FormatText<400>(EnglishOrGerman("No files loaded from path '%s'.", "Keine Dateien aus '%s' geladen."),
                              pattern.c_str());
    LogMessage(LOG_WARNING, "AUTOSAR-Import-Test: %s", text.c_str());
    if (message) *message = text;
  }
  return parsed;
}
