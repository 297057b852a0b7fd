// The CAN logger's system screen inside the running terminal: its menu tree, the signal and message
// lists, the signal editor, the diagnostics page's keys and the save question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/message_box.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/keyboard.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr int ENTER = 13, F3 = 0x3D, RIGHT = 77, UP = 0x48;

class LoggerMenu : public SystemScreenTest {
 protected:
  LoggerMenu() : SystemScreenTest("logmenu_") {}
  void TearDown() override {
    CanLogMenu_SetPage(0);
    SystemScreenTest::TearDown();
  }
  void Open() {
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
    Choose("CAN logger config");
    ASSERT_EQ(SysMenuState(), 27);
    ASSERT_EQ(Menu_CaptureRow(0).substr(0, 24), "CAN Logger Configuration");
  }
  int FindRow(const std::string& start) {
    for (int r = 0; r < 30; ++r)
      if (Menu_CaptureRow(r).compare(0, start.size(), start) == 0) return r;
    return -1;
  }
};

TEST_F(LoggerMenu, SignalListsLabelUnnamedSignalsAndShowPercentSignsLiterally) {
  CDB_Signal& s7 = CanLogCfg.signals[7];
  s7.messageId = 0x123;
  s7.name[0] = 0;
  std::snprintf(CanLogCfg.signals[0].name, sizeof CanLogCfg.signals[0].name, "%s", "Load%d%s");
  std::snprintf(CanLogCfg.db.messages[0].name, sizeof CanLogCfg.db.messages[0].name, "%s", "Msg%n%%");
  CanLogCfg.db.messages[0].id = 0x321;
  Open();
  Choose("Signals & identifiers");
  EXPECT_EQ(CanLogMenu_ListMarker(), 's');
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 20), "List of CAN signals ");
  EXPECT_GE(FindRow("0xFFFFFFFF \"Load%d%s\""), 0) << Menu_CaptureScreen();
  // The physical view: the name (or "Signal07 ") padded to 14 columns, then the value and unit.
  Choose("Display mode");
  Press(UP);
  Press(ENTER, 3);
  EXPECT_EQ(Menu_CaptureRow(1), "Display mode: Physical values");
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("\nLoad%d%s            0.00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nSignal07            0.00"), std::string::npos) << screen;
  Choose("Back to main menu");
  Choose("Messages & identifiers");
  EXPECT_EQ(CanLogMenu_ListMarker(), 'm');
  EXPECT_GE(FindRow("0x00000321 "), 0);
  EXPECT_NE(Menu_CaptureRow(FindRow("0x00000321 ")).find("Msg%n%%"), std::string::npos) << Menu_CaptureScreen();
}

TEST_F(LoggerMenu, SignalEditorMarksLongIdentifiersExtended) {
  struct Case {
    int32_t id, stored;
  } cases[] = {{0x800, 0x800 | 0x20000000}, {0x7FF, 0x7FF}, {-1, -1}};
  for (const Case& c : cases) {
    CanLogMenu_EditSignal(3);
    CanLogMenu_EditCopyForTest().messageId = c.id;
    CanLogMenu_StoreEditedSignal();
    EXPECT_EQ(CanLogMenu_EditCopyForTest().messageId, c.stored) << c.id;
  }
  CanLogCfg.signals[4].type = 'F';
  CanLogCfg.signals[4].byteOrder = 'i';
  CanLogMenu_EditSignal(5);
  CanLogMenu_StoreEditedSignal();
  EXPECT_EQ(CanLogMenu_EditCopyForTest().type, 'F');
  EXPECT_EQ(CanLogMenu_EditCopyForTest().byteOrder, 'I');
}

TEST_F(LoggerMenu, DiagnosticsF3PausesWhileTriggeredAndOtherwiseStartsTriggered) {
  std::FILE* f = std::fopen((folder + "/logger.clc").c_str(), "wb");
  std::fputs("[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\nInitTrigger=1\r\n", f);
  std::fclose(f);
  CanLogInit();
  ASSERT_TRUE(CanLogConfigLoaded());
  Open();
  Choose("Logger diagnostics");
  EXPECT_EQ(Menu_CaptureRow(0), "CAN Logger diagnostics");
  EXPECT_EQ(Menu_CaptureRow(29), "F1:Run F2:Stop F3:Trigger ENTER:Return");
  ASSERT_NE(CanLogState(), CANLOG_TRIGGERED);
  Press(F3, 3);
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED);
  EXPECT_NE(Menu_CaptureRow(2).find("START=TRUE "), std::string::npos) << Menu_CaptureRow(2);
  Press(F3, 3);
  EXPECT_NE(CanLogState(), CANLOG_TRIGGERED);
  Press(ENTER, 3);
  EXPECT_EQ(SysMenuState(), 27);
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 24), "CAN Logger Configuration");
}

TEST_F(LoggerMenu, SaveAsksForThePowerFlagOnePassAtATime) {
  Open();
  SetPowerGoodFlag(0);
  Choose("File operations");
  Choose("Save as");
  // The question waits one pass at a time: the terminal's time goes on and the box stays.
  int64_t before = Harness_ElapsedMs();
  Harness_Tick(10);
  EXPECT_EQ(Harness_ElapsedMs() - before, 500);
  ASSERT_TRUE(MessageBoxModalActive());
  EXPECT_EQ(SysMenuState(), 27);
  for (int i = 0; i < 3; ++i) Press(RIGHT, 1);   // the third button to the right is NO
  Press(ENTER, 3);
  EXPECT_FALSE(MessageBoxModalActive());
  EXPECT_FALSE(PowerGood);
  EXPECT_NE(SysMenuState(), 27);
  EXPECT_FALSE(std::filesystem::exists(folder + "/logger.clc"));

  // YES sets the flag and saves.
  Open();
  Choose("File operations");
  Choose("Save as");
  ASSERT_TRUE(MessageBoxModalActive());
  for (int i = 0; i < 2; ++i) Press(RIGHT, 1);
  Press(ENTER, 3);
  EXPECT_TRUE(PowerGood);
  EXPECT_NE(SysMenuState(), 27);
  EXPECT_TRUE(std::filesystem::exists(folder + "/logger.clc"));
  std::filesystem::remove(folder + "/logger.clc");

  SetPowerGoodFlag(1);
  Open();
  Choose("File operations");
  Choose("Save as");
  Harness_Tick(3);
  EXPECT_TRUE(std::filesystem::exists(folder + "/logger.clc"));
}

// The system menu's logger entries: 30, 31 and 32 open the screen on the menu, diagnostics and trigger
// page; 39 opens it on the page it was left on.
TEST_F(LoggerMenu, SystemMenuEntriesOpenTheLoggerScreenOnTheirPage) {
  struct Case {
    int entry;
    const char* title;
  } cases[] = {{31, "CAN Logger diagnostics"}, {32, "Current Trigger Conditions"}, {30, "CAN Logger Configuration"}};
  for (const Case& c : cases) {
    MainTask_SetSysMenuRequest(c.entry);
    Harness_Tick(3);
    EXPECT_EQ(SysMenuState(), 27) << c.entry;
    EXPECT_EQ(Menu_CaptureRow(0).substr(0, std::strlen(c.title)), c.title) << c.entry;
    MainTask_SetSysMenuRequest(1);   // over to the main system menu, the logger page kept
    Harness_Tick(3);
    ASSERT_EQ(SysMenuState(), 1);
    MainTask_SetSysMenuRequest(39);
    Harness_Tick(3);
    EXPECT_EQ(SysMenuState(), 27) << c.entry;
    EXPECT_EQ(Menu_CaptureRow(0).substr(0, std::strlen(c.title)), c.title) << "39 after " << c.entry;
  }
}

}  // namespace

namespace {
// Every number item of the logger's menu tree, found in the tree itself (its sub-menus followed):
// stepped from one below the end of its type it reaches the end; stepped past either end it keeps
// its value and the log says so. Bit items and choice lists hold no number of their own.
TEST_F(LoggerMenu, EveryNumberItemKeepsOrTellsAtTheEndsOfItsType) {
  Open();
  std::vector<const Menu_Item*> tables{Menu_GetTable()}, seen;
  int checked = 0;
  while (!tables.empty()) {
    const Menu_Item* table = tables.back();
    tables.pop_back();
    if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
    seen.push_back(table);
    for (int i = 0; table[i].flags; ++i) {
      const Menu_Item& it = table[i];
      if ((it.type & 0x0F) == MT_SUBMENU && it.value) tables.push_back(static_cast<const Menu_Item*>(it.value));
      int64_t lo = 0, hi = 0;
      if ((it.flags & MENU_TITLE) || !it.value || (it.type & MENU_BIT) || !Menu_ValueRange(it.type, &lo, &hi)) continue;
      ++checked;
      int32_t saved = 0;
      const size_t size = (it.type & 0x0F) <= MT_S8 ? 1 : (it.type & 0x0F) <= MT_S16 ? 2 : 4;
      std::memcpy(&saved, it.value, size);
      const struct {
        int64_t start;
        int key;   // right steps +1, left -1 while the item is not edited
        int64_t expected;
        bool told;
      } steps[] = {{hi - 1, RIGHT, hi, false}, {hi, RIGHT, hi, true}, {lo, 0x4B, lo, true}};
      for (const auto& s : steps) {
        SCOPED_TRACE(std::string(it.text) + " from " + std::to_string(s.start));
        ASSERT_TRUE(Menu_WriteValue(it.value, it.type, s.start));
        Menu_SetTable(table);
        Menu_Flags = MS_INIT | MS_SINGLE;
        Menu_Run();
        Menu_Select(i);
        Menu_Run();
        ASSERT_EQ(Menu_CurrentItem(), &it);
        TraceHist_Clear();
        Menu_PushKey(s.key);
        Menu_Run();
        int64_t now = Menu_ReadValue(it.value, it.type);
        if ((it.type & 0x0F) == MT_U32) now = uint32_t(now);
        EXPECT_EQ(now, s.expected);
        std::string log;
        for (const std::string& line : Harness_LogLines()) log += line + "\n";
        EXPECT_EQ(log.find("System menu: ") != std::string::npos, s.told) << log;
        Menu_Close();
        Menu_Flags = 0;
      }
      std::memcpy(it.value, &saved, size);
    }
  }
  EXPECT_GE(checked, 8) << "the logger's number items (trigger times, file size, signal editor ...)";
}
}  // namespace
