/*
 * Checks the captions and check marks the options menu derives from the settings, and the report
 * the AUTOSAR import test gives for a path. The cases write shared global state directly
 * (ToolSettings, the language, the command port switch), ask for a result and compare it.
 * BuildOptionsCaptions is called again after each change, because a captions record is a snapshot
 * and does not follow later changes. The state outlives a case, so each one leaves language 1,
 * default settings or the port switched on behind it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/options_menu.h"

#include "terminal/protocol/terminal_protocol.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

namespace {
TEST(OptionsMenu, AutosarTestWithoutFilesSaysSo) {
  Log_Open();
  // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/autosar-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string folder = tmpl;
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // import looks. Its extension does not match *.arxml, so the folder counts as holding nothing to
  // load.
  std::ofstream(folder + "/readme.xml") << "<x/>";
  std::string message;
  EXPECT_EQ(AutosarImportTest(folder, &message), 0);
  EXPECT_EQ(message, "No files loaded from path '" + folder + "/*.arxml'.");
  // Cancelled folder choice: the same report with an empty path.
  EXPECT_EQ(AutosarImportTest("", &message), 0);
  EXPECT_EQ(message, "No files loaded from path ''.");
  // A file chosen that holds no AUTOSAR data: named itself.
  EXPECT_EQ(AutosarImportTest(folder + "/readme.xml", &message), 0);
  EXPECT_EQ(message, "No files loaded from path '" + folder + "/readme.xml'.");
  // Language 49 gives the German wording; the path and the pattern are put in unchanged.
  SetLanguage(49);
  AutosarImportTest(folder, &message);
  EXPECT_EQ(message, "Keine Dateien aus '" + folder + "/*.arxml' geladen.");
  SetLanguage(1);
  std::system(("rm -rf " + folder).c_str());
  Log_Close();
}

TEST(OptionsMenu, EditorCaptionsFollowTheSettings) {
  ToolSettings = ToolSettingsRec{};
  OptionsCaptions c = BuildOptionsCaptions(1);
  EXPECT_EQ(c.sourceFont, "Select font for sourcecode : Courier New, 10 pt");
  EXPECT_EQ(c.debuggerFont, "Select font for debugger  : Courier New, 11 pt");
  EXPECT_EQ(c.lineHeight, "Editor line height in pixels (for Linux/WINE) : unknown");
  EXPECT_TRUE(c.tabMovesCursor);
  EXPECT_FALSE(c.tabInsertsSpaces);
  ToolSettings.ScriptEditorLineHeightInPixels = 17;
  ToolSettings.UserSkills = 7;   // any other level counts as novice
  ToolSettings.roziVOZClientOptions = 2;
  c = BuildOptionsCaptions(1);
  // Once a height is set, the unit moves from the label to the value: "in pixels ... : unknown"
  // becomes "... : 17 pixels".
  EXPECT_EQ(c.lineHeight, "Editor line height (for Linux/WINE) : 17 pixels");
  EXPECT_EQ(c.checkedLevel, 0);
  EXPECT_TRUE(c.rvzClient);
  EXPECT_FALSE(c.rvzServer);
  SetLanguage(49);
  c = BuildOptionsCaptions(1);
  // The umlauts are spelled as UTF-8 bytes. Each escape ends by itself here, because the letter
  // after it (h or r) is no hex digit.
  EXPECT_EQ(c.lineHeight, "Editor-Zeilenh\xC3\xB6he (f\xC3\xBCr Linux/WINE) : 17 Pixel");
  SetLanguage(1);
  ToolSettings = ToolSettingsRec{};
}

TEST(OptionsMenu, CommandPortItemShowsWhetherThePortIsServed) {
  KLV_Prot_SetCmdPortOn(1);
  EXPECT_TRUE(BuildOptionsCaptions(1).cmdPortSimulation);
  KLV_Prot_SetCmdPortOn(0);
  EXPECT_FALSE(BuildOptionsCaptions(1).cmdPortSimulation);
  EXPECT_EQ(CmdPortSimulation, 0);
  KLV_Prot_SetCmdPortOn(1);
}
}  // namespace
