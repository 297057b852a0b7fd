// What an application reset puts back to its defaults, and what it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/app_data.h"
#include "terminal/core/flash_manager.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "tests/support/terminal_harness.h"

namespace {

// The display array, the setup flags and a ramdisk file are all changed before the reset, so the
// checks afterwards can tell a restored value from one that was never touched. The array goes from
// 3 x 2 x 1 back to 100 x 10 x 4, and the 5.0 in its first element must be gone.
TEST(ApplicationReset, DefaultsComeBackAndRamdiskFilesStay) {
  HarnessBootOptions options;
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  FloatArray_Init(&DisplayArray, 3, 2, 1);
  DisplayArray.elements[0] = 5.0f;
  TermConfig.setupFlags = 0;
  FlashManFile f{};
  ASSERT_TRUE(FlashMan(3, "keep.txt", nullptr, FM_CREATE | FM_WRITE1, &f, 0));
  ASSERT_EQ(FlashMan_WriteBlock(&f, "abc", 3), 3);
  ASSERT_TRUE(FlashMan_Close(&f));

  APPL_Reset(0x13, 0);

  EXPECT_EQ(DisplayArray.dim[0], 100);
  EXPECT_EQ(DisplayArray.dim[1], 10);
  EXPECT_EQ(DisplayArray.dim[2], 4);
  EXPECT_EQ(DisplayArray.elements[0], 0.0f);
  // The flags were set to 0 above, so comparing them with the user settings would also pass if
  // both were 0. The check of bit 0x10 rules that out.
  EXPECT_EQ(TermConfig.setupFlags, APPL_UserSettings().setupFlags);
  EXPECT_TRUE(TermConfig.setupFlags & 0x10);
  EXPECT_NE(FlashMan_FindEntry(3, "keep.txt", nullptr, nullptr), nullptr) << "ramdisk files survive a reset";
  Harness_Shutdown();
}

TEST(ApplicationReset, FreeingUserFontsMakesTheDefaultFontCurrent) {
  LCD_SetFont(Font6x8);
  STOR_FreeUserFonts();
  EXPECT_EQ(LcdState.font.current, Font8x16);
}

// While the main task leaves a page (OnPageQuit and the last events run) page jumps are refused.
TEST(ApplicationReset, PageJumpsAreRefusedWhileAPageIsLeft) {
  HarnessBootOptions options;
  options.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  ASSERT_EQ(Harness_Boot(options), 1);
  Harness_Tick(2);
  ASSERT_GE(APPL_GetPageCount(), 2);
  // The target has to differ from the current page: page 0 if page 1 is shown, otherwise page 1.
  // That is why at least two pages are required above.
  int target = CurrentPageNumber() == 1 ? 0 : 1;
  // The flag is set by hand here. The same request is made twice and only the flag differs, so the
  // -1 in the first round can't come from a bad target.
  Page.quitting = 1;
  APPL_RequestPageSwitch(target, 1, "test");
  EXPECT_EQ(PendingPageSwitch(), -1);
  Page.quitting = 0;
  APPL_RequestPageSwitch(target, 1, "test");
  EXPECT_EQ(PendingPageSwitch(), target);
  Harness_Shutdown();
}

}  // namespace

namespace {
// Filled by the hook in the test below, whose lambda captures nothing and so needs a variable at
// namespace scope.
std::vector<std::string> progress;
}

// The load's progress texts follow the tool's language.
TEST(ApplicationReset, LoadProgressTextsInGerman) {
  HarnessBootOptions options;
  options.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  SetLoadProgressSplashHook([](const char* a, const char* b) {
    progress.push_back(std::string(a) + "|" + b);
    return true;
  });
  for (int language : {49, 1}) {
    // Texts from the previous language must not satisfy the search in this round.
    progress.clear();
    // The two lambdas have different types and meet in the conditional as plain function pointers.
    // This works only without captures, so each returns a fixed number instead of the loop
    // variable.
    SimHostService.languageCode = language == 49 ? [] { return 49; } : [] { return 1; };
    APPL_Reset(0x13, 0);
    const char* wanted = language == 49 ? "Lade Applikation..|re-konfiguriere CAN" : "Loading Application..|reconfiguring CAN";
    EXPECT_NE(std::find(progress.begin(), progress.end(), wanted), progress.end()) << language;
  }
  // The hook would otherwise outlive this test and go on filling the list during later loads.
  SetLoadProgressSplashHook(nullptr);
  Harness_Shutdown();
}

#include "terminal/core/app_file_reader.h"
#include "terminal/core/script_events.h"
#include "terminal/script/script_host.h"

namespace {
// An application without a script, loaded after one with a script, leaves no script behind to run.
TEST(ApplicationReset, AnApplicationWithoutAScriptRunsNoScript) {
  HarnessBootOptions options;
  options.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  ASSERT_EQ(Harness_Boot(options), 1);
  Harness_Tick(4);
  // Proves that the first application did bring a script, without which the 0 expected at the end
  // would mean nothing.
  ASSERT_EQ(Script_IsLoaded(), 1);
  APPL_SetFileName(VISTREL_SOURCE_DIR "/examples/diagram_demo.rxb");
  APPL_Reset(0x13, 0);
  ASSERT_TRUE(APPL_ApplicationLoaded());
  // Run mode and a few ticks give a leftover script the chance to run before the checks.
  SetRunMode(1);
  Harness_Tick(4);
  EXPECT_EQ(Script_IsLoaded(), 0);
  EXPECT_EQ(EventBlockReason(), 5) << "no events for the old application's handlers";
  Harness_Shutdown();
}
}  // namespace
