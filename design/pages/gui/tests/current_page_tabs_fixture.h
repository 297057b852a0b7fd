// current_page_tabs_fixture.h — the current page's tabs offscreen on the demo application, stopped,
// with scripted dialogs; tests add what their tab needs to SetUp.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/page_design_state.h"
#include "shell/main_window_state.h"
#include "tests/support/terminal_harness.h"

class CurrentPageTabsFixture : public ::testing::Test {
 protected:
  ScriptedDialogs dialogs;
  TCurrentPageTabs* tabs = nullptr;

  void SetUp() override {
    static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    HarnessBootOptions boot;
    boot.appFile = demo.c_str();
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    PageDesign_Reset();
    ChangeSuppressCount = 0;
    Dialogs_Install(&dialogs);
    tabs = new TCurrentPageTabs(nullptr);
    tabs->resize(1300, 700);
    tabs->show();
  }
  void TearDown() override {
    delete tabs;
    Dialogs_Install(nullptr);
    Harness_Shutdown();
  }
};
