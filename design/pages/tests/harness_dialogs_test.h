// harness_dialogs_test.h — the base of the design tests: a booted terminal that is not running, and
// dialogs that answer from a script. A fixture that adds its own SetUp calls this one first and
// returns on a fatal failure; its TearDown ends with this one.
#pragma once
#include <gtest/gtest.h>

#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

class HarnessDialogsTest : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;

  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    Dialogs_Install(&dialogs);
  }
  void TearDown() override {
    Dialogs_Install(nullptr);
    Harness_Shutdown();
  }

  // An empty page table of `pages` pages, the page designer reset and the tool started.
  static void StartPageDesign(int pages) {
    APPL_ClearPages();
    APPL_GeneralSettings().nr_display_pages = pages;
    TerminalConstants.max_commands_per_page = 150;
    PageDesign_Reset();
    ChangeSuppressCount = 0;
    ApplicationStartupDone = 1;
  }
};
