/*
 * Checks that an event breakpoint leads the user to the right event definitions, whether asked for
 * by menu action, by the main timer's hook or by the host service. The fixture builds the real
 * forms on a temporary user folder. The breakpoint and the hooks are global, so TearDown clears
 * the breakpoint before it destroys the forms.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <string>

#include "design/pages/gui/current_page_tabs.h"
#include "gui_test_support.h"
#include "terminal/host/sim_host.h"
#include "shell/breakpoint_place.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"

namespace {

class MainBreakpoints : public ::testing::Test {
protected:
  std::string folder;
  void SetUp() override {
    folder = UseTemporaryUserFolders("main_breakpoints");
    ToolSettings = ToolSettingsRec();
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    // Without ticks, only the test's own calls can change the tab in front.
    MainForm->Timer1->stop();
  }
  void TearDown() override {
    ClearEventBreakpoint();
    DestroyApplicationForms();
    std::filesystem::remove_all(folder);
  }
  QAction* Action(const char* name) { return MainForm->findChild<QAction*>(name); }
  void ShowErrorsTab() { MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors); }
  // Both levels must match: the main tab control and the one nested in the current page.
  bool OnPageEvents() {
    return MainForm->PC_Main->currentWidget() == MainForm->TS_Pages &&
           MainForm->CurrentPageTabs->PC_CurrentPage->currentWidget() == MainForm->CurrentPageTabs->TS_EventDefs;
  }
};

TEST_F(MainBreakpoints, TheEventDefinitionsShowWhereABreakpointFired) {
  // The View menu's item and the main timer's hook go to the current page's event definitions.
  SetEventBreakpoint(0, 3);
  // Leaving the page first makes the check below prove a jump.
  ShowErrorsTab();
  Action("Menu_ShowEventBreakpt")->trigger();
  EXPECT_TRUE(OnPageEvents());
  // Equal counters mean the display has caught up with the last breakpoint change.
  EXPECT_EQ(BreakpointChangesShown, BreakpointChangeCounter);

  ShowErrorsTab();
  ASSERT_NE(MainTimerHook.showEventBreakpoint, nullptr);
  MainTimerHook.showEventBreakpoint();
  EXPECT_TRUE(OnPageEvents());

  // A data breakpoint reaches the window through the host service.
  ShowErrorsTab();
  ASSERT_NE(SimHostService.showDataBreakpointLocation, nullptr);
  SimHostService.showDataBreakpointLocation(-1, -1, 2);
  EXPECT_TRUE(OnPageEvents());
  // A global event: the Global Events tab comes to the front.
  ShowErrorsTab();
  // Only the first argument differs from the call above: -1 led to the current page, 4 leads to
  // the global events.
  SimHostService.showDataBreakpointLocation(4, -1, 2);
  QWidget* globalEvents = MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents");
  ASSERT_NE(globalEvents, nullptr);
  EXPECT_TRUE(MainForm->PC_Main->currentWidget() == globalEvents ||
              globalEvents->isAncestorOf(MainForm->PC_Main->currentWidget()));

  Action("Menu_DeleteBreakpoints")->trigger();
  EXPECT_EQ(EventBreakpoint.state, 0);
  EXPECT_EQ(BreakpointChangesShown, BreakpointChangeCounter);

  ASSERT_NE(MainTimerHook.showTransferItem, nullptr);
  MainTimerHook.showTransferItem("Item 09.02.17");
  EXPECT_EQ(MainForm->Pnl_Status4->text(), "Item 09.02.17");
}

}  // namespace
