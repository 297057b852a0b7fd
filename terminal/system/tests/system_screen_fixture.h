// system_screen_fixture.h — a booted terminal at 320x240 with a private CAN logger folder, driven
// through the system menu: keys through the key FIFO, menu items chosen by their label.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "tests/support/terminal_harness.h"

class SystemScreenTest : public ::testing::Test {
 protected:
  explicit SystemScreenTest(const char* folderPrefix) : prefix(folderPrefix) {}
  static inline std::string folder;

  void SetUp() override {
    folder = (std::filesystem::temp_directory_path() /
              (prefix + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
    SimHostService.canLoggerFolder = [] { return folder.c_str(); };
    width = TerminalConstants.display_width;
    height = TerminalConstants.display_height;
    TerminalConstants.display_width = 320;   // 53 columns, 30 rows
    TerminalConstants.display_height = 240;
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
    SetPowerGoodFlag(1);
  }
  void TearDown() override {
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
    UpdateLcdFromTerminalConstants();
    SetPowerGoodFlag(0);   // off again, as a terminal starts: other tests show the flag
    Harness_Shutdown();
    SimHostService.canLoggerFolder = nullptr;
    std::filesystem::remove_all(folder);
  }
  void Press(int key, int ticks = 2) {
    KBD_PutKey(key);
    Harness_Tick(ticks);
  }
  void Choose(const char* label) {
    const Menu_Item* t = Menu_GetTable();
    ASSERT_NE(t, nullptr);
    int found = -1;
    for (int i = 0; t[i].flags && found < 0; ++i)
      if (t[i].text && std::strncmp(t[i].text, label, std::strlen(label)) == 0) found = i;
    ASSERT_GE(found, 0) << label;
    Menu_Select(found);
    Harness_Tick(1);
    Press(13, 2);   // ENTER
  }
  uint16_t width = 0, height = 0;

 private:
  std::string prefix;
};
