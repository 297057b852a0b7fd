// system_screen_fixture.h — a booted terminal at 320x240 with a private CAN logger folder, driven
// through the system menu: keys through the key FIFO, menu items chosen by their label. The
// parameterised form opens the system menu at the colour depth (display type) its parameter names.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "tests/support/terminal_harness.h"

// A key through the key FIFO, then `ticks` passes of the main task.
inline void PressKey(int key, int ticks = 2) {
  KBD_PutKey(key);
  Harness_Tick(ticks);
}

// Selects the row of the current menu table whose label starts with the text and presses ENTER on it
// (unless told not to).
inline void ChooseMenuItem(const char* label, bool enter = true) {
  const Menu_Item* t = Menu_GetTable();
  ASSERT_NE(t, nullptr);
  int found = -1;
  for (int i = 0; t[i].flags && found < 0; ++i)
    if (t[i].text && std::strncmp(t[i].text, label, std::strlen(label)) == 0) found = i;
  ASSERT_GE(found, 0) << label;
  Menu_Select(found);
  Harness_Tick(1);
  if (enter) PressKey(13, 2);   // ENTER
}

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
  void Press(int key, int ticks = 2) { PressKey(key, ticks); }
  void Choose(const char* label) { ChooseMenuItem(label); }
  uint16_t width = 0, height = 0;

 private:
  std::string prefix;
};

// The system menu open on a screen of screenWidth x screenHeight at the display type the test's
// parameter names; the type is given back afterwards.
class SystemMenuAtDepthTest : public SystemScreenTest, public ::testing::WithParamInterface<int> {
 protected:
  explicit SystemMenuAtDepthTest(const char* folderPrefix, uint16_t screenWidth = 320, uint16_t screenHeight = 240)
      : SystemScreenTest(folderPrefix), screenWidth(screenWidth), screenHeight(screenHeight) {}
  void SetUp() override {
    SystemScreenTest::SetUp();
    type = TerminalConstants.display_type;
    TerminalConstants.display_width = screenWidth;
    TerminalConstants.display_height = screenHeight;
    TerminalConstants.display_type = uint16_t(GetParam());
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
    ASSERT_EQ(SysMenuState(), 1);
  }
  void TearDown() override {
    TerminalConstants.display_type = type;
    SystemScreenTest::TearDown();
  }

 private:
  uint16_t screenWidth, screenHeight;
  decltype(TerminalConstants.display_type) type{};
};
