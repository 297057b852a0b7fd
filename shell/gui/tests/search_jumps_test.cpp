// The global search's hit list in the main window: a click on an entry shows the tab of the hit and
// makes its cell current (CANdb table, variables, icons, global events, the current page's event
// and display-line grids and the page header).
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "candb/candb_signal_table.h"
#include "candb/gui/candb_tab_frame.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/icon_editor.h"
#include "design/pages/page_design_state.h"
#include "design/project/global_search.h"
#include "design/project/project_services.h"
#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/variables_tab.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

namespace {

void Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

// Clicks the hit list's entry that starts with this location text; false when none does.
bool ClickHit(const char* location) {
  QListWidget* list = ListBoxF->ListBox1;
  for (int i = 0; i < list->count(); ++i) {
    if (!list->item(i)->text().startsWith(QString::fromUtf8(location))) continue;
    list->scrollToItem(list->item(i));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    QApplication::processEvents();
    return true;
  }
  return false;
}

TEST(SearchHitJumps, EveryKindOfHitShowsItsTabAndCell) {
  std::string folder = UseTemporaryUserFolders("search_jumps");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->resize(1300, 800);
  MainForm->show();
  Ticks(6);
  ASSERT_GE(STOR_GetIconCount(), 1);

  // "Zork" in every place the search can jump to.
  CdbSignalTable.SetRowCount(4);
  CdbSignalTable.SetCell(CDB_COL_SIG, 1, "Temp");
  CdbSignalTable.SetCell(CDB_COL_SIG, 2, "Oil");
  CdbSignalTable.SetCell(CDB_COL_MSG, 2, "ZorkStatus");
  CdbSignalTable.SetCell(CDB_COL_SIG, 3, "Fuel");
  MainForm->CdbTab->RefreshAll();
  QApplication::processEvents();   // the table's view takes the new row count
  char iconName[MAX_ICON_NAME_LENGTH + 1] = "";
  std::snprintf(iconName, sizeof iconName, "%.*s", MAX_ICON_NAME_LENGTH, IconByIndex(0)->name);
  EEP_Command* g = APPL_GetGlobalEvent(3);
  g->type = LINE_EVENT;
  std::snprintf(g->u.evt.event, sizeof g->u.evt.event, "kd");
  std::snprintf(g->u.evt.reaction, sizeof g->u.evt.reaction, "zork=1");
  EEP_Command* e = APPL_GetPageLine(1, 148);
  e->type = LINE_EVENT;
  std::snprintf(e->u.evt.event, sizeof e->u.evt.event, "zork");
  std::snprintf(e->u.evt.reaction, sizeof e->u.evt.reaction, "beep");
  EEP_Command* d = APPL_GetPageLine(1, 149);
  d->type = LINE_DISPLAY;
  std::snprintf(d->u.displ.varName, sizeof d->u.displ.varName, "X");
  std::snprintf(d->u.displ.format, sizeof d->u.displ.format, "Zork ###");
  std::snprintf(APPL_GetPage(2)->header.name, sizeof APPL_GetPage(2)->header.name, "ZorkPage");
  RefreshAllTabs(0x77);

  QTabWidget* tabs = MainForm->PC_Main;
  TCurrentPageTabs* page = MainForm->CurrentPageTabs;
  ASSERT_GE(RunGlobalTextSearch("zork", 4), 5);
  ASSERT_TRUE(ListBoxF && ListBoxF->isVisible());

  ASSERT_TRUE(ClickHit("CAN Signal, MsgName, line 1"));
  EXPECT_EQ(tabs->currentWidget(), MainForm->TS_CANdb);
  const QModelIndex cdb = MainForm->CdbTab->SG_CdbSignalTable->currentIndex();
  EXPECT_EQ(cdb.row(), 1);   // table row 2: the view has no title row
  EXPECT_EQ(cdb.column(), CDB_COL_MSG);

  ASSERT_TRUE(ClickHit("Global Event, line 3"));
  TGlobalEventsTab* events = tabs->findChild<TGlobalEventsTab*>();
  ASSERT_NE(events, nullptr);
  EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(events));
  EXPECT_EQ(events->SG_GlobalEvents->Row(), 4);
  EXPECT_EQ(events->SG_GlobalEvents->Col(), 2);   // the reaction matched

  ASSERT_TRUE(ClickHit("Local Event, page 1, line 148"));
  EXPECT_EQ(tabs->currentWidget(), MainForm->TS_Pages);
  EXPECT_EQ(CurrentPageNr, 1);
  EXPECT_EQ(page->PC_CurrentPage->currentWidget(), page->TS_EventDefs);
  ASSERT_GE(page->SG_EventLines->Row(), 1);
  EXPECT_EQ(page->SG_EventLines->Cell(0, page->SG_EventLines->Row()).trimmed(), "148");
  EXPECT_EQ(page->SG_EventLines->Col(), 1);   // the event text matched

  ASSERT_TRUE(ClickHit("Display Element, page 1, line 149"));
  EXPECT_EQ(page->PC_CurrentPage->currentWidget(), page->TS_DisplayLines);
  ASSERT_GE(page->SG_DisplayLines->Row(), 1);
  EXPECT_EQ(page->SG_DisplayLines->Cell(0, page->SG_DisplayLines->Row()).trimmed(), "149");
  EXPECT_EQ(page->SG_DisplayLines->Col(), 6);   // the format text matched

  ASSERT_TRUE(ClickHit("Display Page Header, page 2"));
  EXPECT_EQ(tabs->currentWidget(), MainForm->TS_Pages);
  EXPECT_EQ(CurrentPageNr, 2);
  EXPECT_EQ(page->PC_CurrentPage->currentWidget(), page->TS_PageHeader);

  // An icon is found by its whole name.
  ASSERT_GE(RunGlobalTextSearch(iconName, 4), 1);
  ASSERT_TRUE(ClickHit("Icon name, index 0"));
  QWidget* icons = tabs->findChild<QWidget*>("TS_Icons");
  EXPECT_EQ(tabs->currentWidget(), icons);
  auto* iconList = icons->findChild<QTableWidget*>("SG_IconList");
  EXPECT_EQ(iconList->currentRow(), 0);
  EXPECT_EQ(iconList->currentColumn(), 1);

  // A variable's hit shows the Variables tab even from another tab.
  tabs->setCurrentWidget(MainForm->TS_Settings);
  const char* name = VAR_GetDef(0)->name;
  ASSERT_GE(RunGlobalTextSearch(name, 5), 1);
  ASSERT_TRUE(ClickHit("Display Variable, index 0"));
  EXPECT_EQ(tabs->currentWidget(), MainForm->TS_Variables);
  EXPECT_EQ(MainForm->VariablesTab->SG_VarDefs->Row(), 1);

  ListBoxF->hide();
  ClearCdbSignalTableGrid(&CdbSignalTable);   // the database rows made here are no other test's
  MainForm->hide();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

}  // namespace
