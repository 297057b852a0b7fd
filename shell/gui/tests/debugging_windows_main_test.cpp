// The debugging windows inside the running tool: a watch added from the Variables tab follows the
// demo application in virtual time; the Errors tab feeds the separate trace window while it exists.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>

#include "debug/gui/debugging_windows.h"
#include "debug/watch_model.h"
#include "design/pages/gui/string_grid.h"
#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/gui/debugging_windows_install.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/variables_tab.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {
// Steps the tool by hand instead of through its event loop: each tick moves the virtual clock and
// then calls the main form's timer handler, so the demo advances by a fixed amount. A watch on
// Speed is created through the Variables tab's own menu action, and its grid text is compared
// across two stretches of ticks after Run. The log view is then used with the trace window open
// and again once it is closed.
TEST(DebuggingWindowsMain, AWatchFromTheVariablesTabFollowsTheRunningDemo) {
  std::string folder = UseTemporaryUserFolders("debug_windows");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  // With the real timer stopped, only the ticks lambda drives the handler, so the tick counts
  // below stay exact.
  MainForm->Timer1->stop();
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
    }
  };
  ticks(8);
  WatchModel_Reset();
  const int n = VAR_FindByName("Speed");
  ASSERT_GE(n, 0);
  // Definition n sits one grid row lower, below the header: index 0 is row 1. The menu action
  // takes the selected row.
  MainForm->VariablesTab->SG_VarDefs->SelectCell(1, n + 1);
  QAction* add = MainForm->VariablesTab->Pop_Variables->findChild<QAction*>("ShowVarAsWatch");
  ASSERT_NE(add, nullptr);
  add->trigger();
  ASSERT_NE(WatchForm, nullptr);
  EXPECT_TRUE(WatchForm->isVisible());
  EXPECT_EQ(Watches.rows[0].expr, "Speed");
  MainForm->RunClick();
  ticks(8);
  QString before = WatchForm->Grid->item(0, 2)->text();
  EXPECT_TRUE(before.endsWith("[UNS32]")) << before.toStdString();
  ticks(24);
  QString after = WatchForm->Grid->item(0, 2)->text();
  EXPECT_NE(after, before);

  // The separate trace window receives the Errors tab's lines while it exists.
  QAction* trace = MainForm->Tools1->findChild<QAction*>("MI_ShowTraceInSeparateWindow");
  ASSERT_NE(trace, nullptr);
  trace->trigger();
  ASSERT_NE(TraceDisplayForm, nullptr);
  MainForm->LogView.ShowLogLine(0, 3, "a red line for both");
  EXPECT_TRUE(TraceDisplayForm->RichEd_ErrorsAndMessages->toPlainText().contains("a red line for both"));
  CloseTraceDisplayWindow();
  EXPECT_EQ(TraceDisplayForm, nullptr);
  // TraceDisplayForm is null by now, so this line must get through without the window.
  MainForm->LogView.ShowLogLine(0, 3, "only in the tab");

  MainForm->StopClick();
  WatchForm->hide();
  // Watches, command line argument and clock mode are global and would carry over into later tests
  // of the same process.
  WatchModel_Reset();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}
}  // namespace
