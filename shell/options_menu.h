// options_menu.h — the Options and Tools menus without their window: the captions and check marks
// the Options menu shows each time it opens, the operator skill level and which tabs it shows, the
// Tools menu's enabled items, and the AUTOSAR import test.
#pragma once
#include <cstdint>
#include <string>

#include "shell/sim_inputs.h"

// Operator skill level (ToolSettings.UserSkills): 0 novice, 1 intermediate, 2 expert.
struct OptionsCaptions {
  std::string accessAuthorisation;   // "&Access Authorisation (%d)"
  std::string userProfile;           // "User profile : Expert"
  std::string levelNames[3];         // the three level items
  int checkedLevel;                  // 0..2 (any level but 1 and 2 counts as novice)
  bool cmdPortSimulation;
  std::string cmdPortRx, cmdPortTx;
  bool snapToGrid, showGrid, alertOnDifferentScreen;
  std::string tabSize;
  bool tabMovesCursor, tabInsertsSpaces;
  std::string dayNight;
  bool rvzServer, rvzClient;
  std::string sourceFont, debuggerFont, lineHeight;
  SimInputCaptions simInputs;
};
extern int32_t CmdPortSimulation;   // the command-port simulation flag, 1 at start
OptionsCaptions BuildOptionsCaptions(int accessLevel);

// The tabs a skill level shows: false for the tabs (by object name) only levels above 0 see.
bool SkillLevelShowsTab(int level, const char* tabName);
// The current-page editor's sub-tab a level starts with: "TS_DisplayLines" (2) or "TS_PageEditor".
const char* SkillLevelEditorTab(int level);

struct ToolsMenuState {
  bool fontItems;      // replace, edit, remove a user font
  bool playLogfile;
  bool loggerUtility;
};
ToolsMenuState ToolsMenuStateFor(int32_t graphFuncs);

// The AUTOSAR import test over one ".arxml" file, or the ".arxml" files of a folder ("" when the user
// cancelled): logs its steps, imports what it can and returns the number of files parsed; *message
// gets the text of the box to show when none was ("No files loaded from path '%s'.").
int AutosarImportTest(const std::string& fileOrFolder, std::string* message);
