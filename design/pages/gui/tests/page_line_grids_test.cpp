// The event lines and other-commands grids as the user meets them, offscreen, on the demo application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QPushButton>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "design/pages/gui/tests/current_page_tabs_fixture.h"
#include "tests/support/terminal_harness.h"

namespace {

class PageLineGridsWindow : public CurrentPageTabsFixture {
protected:
  void SetUp() override {
    CurrentPageTabsFixture::SetUp();
    // A failed assertion in the base SetUp only returns from that function, so without this check
    // the code below would go on with an application that was not set up.
    if (HasFatalFailure()) return;
    SetCurrentPageNr(0);
    EEP_Command* l = APPL_GetPageLine(0, 140);
    std::memset(l, 0, sizeof *l);
    l->type = LINE_EVENT;
    std::strcpy(l->u.evt.event, "pe");
    std::strcpy(l->u.evt.reaction, "x=1");
    QApplication::processEvents();
  }
};

TEST_F(PageLineGridsWindow, EventCellsShowLongNamesAndStoreCodes) {
  tabs->RefreshLocalEventsTab(0x0F);
  TStringGrid* g = tabs->SG_EventLines;
  int row = -1;
  for (int r = 1; r < g->RowCount(); ++r)
    if (g->Cell(0, r) == "140") row = r;
  ASSERT_GT(row, 0);
  EXPECT_EQ(g->Cell(1, row), "page_enter");
  // What the cell editor does on every keystroke.
  g->SetCell(1, row, "timer2 && (y>1)");
  // The handler is called directly in the next step, so it has to be set. Only the event's name is
  // coded on storing: "timer2 && (y>1)" becomes "t2 && (y>1)", the rest stays as typed.
  ASSERT_TRUE(g->CellEdited);
  g->CellEdited(1, row, "timer2 && (y>1)");
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.event, "t2 && (y>1)");
}

TEST_F(PageLineGridsWindow, ShowAllListsEverySlot) {
  tabs->RefreshCommandsGrid(0x09);
  EXPECT_EQ(tabs->SG_GeneralCommands->ColCount(), 2);
  tabs->Chk_ShowAllTypesOfDisplayCmds->setChecked(true);
  EXPECT_EQ(tabs->SG_GeneralCommands->ColCount(), 3);
  // The grid lists at most 150 slots and has one header row more: a limit of 200 commands gives
  // 151 rows, a limit of 100 gives 101.
  int slotCount = TerminalConstants.max_commands_per_page < 150 ? TerminalConstants.max_commands_per_page : 150;
  EXPECT_EQ(tabs->SG_GeneralCommands->RowCount(), slotCount + 1);
}

}  // namespace

#include <QLabel>
#include <QLineEdit>

#include "design/pages/event_grids.h"
#include "design/pages/gui/global_events_tab.h"
#include "terminal/core/intp_text.h"
#include "terminal/host/sim_host.h"

namespace {

TEST_F(PageLineGridsWindow, GlobalEventsTabDeleteUndoAndCatalog) {
  // Set before the tab is built, which sizes its grid from it: five events and the header make the
  // six rows expected below.
  TerminalConstants.max_global_events = 5;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  TGlobalEventsTab tab(nullptr);
  TStringGrid* g = tab.SG_GlobalEvents;
  EXPECT_EQ(g->RowCount(), 6);
  // Grid row 1 belongs to global event 0, since the header takes row 0; column 1 holds the event
  // and column 2 the reaction.
  g->SetCell(1, 1, "page_enter");
  g->CellEdited(1, 1, "page_enter");
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  tab.RefreshGlobalEventsTab(0x01);
  EXPECT_EQ(g->Cell(1, 1), "page_enter");
  // Delete works on the grid's current line, so a cell of event 0 is selected first.
  g->SelectCell(1, 1);
  tab.Btn_DeleteGlobalEvent->click();
  EXPECT_NE(APPL_GetGlobalEvent(0)->type, LINE_EVENT);
  tab.Btn_UndoGlobalEvent->click();
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  EXPECT_EQ(g->Cell(1, 1), "page_enter");
  // Breakpoint from the check box.
  g->SelectCell(1, 1);
  tab.Chk_BrkOnGlobalEvent->click();
  // The -1 stands where a page number would, since a global event belongs to no page; the 0 is the
  // event's index.
  EXPECT_TRUE(EventBreakpointOn(-1, 0));
  tab.Chk_BrkOnGlobalEvent->click();
  EXPECT_FALSE(EventBreakpointOn(-1, 0));
  ASSERT_EQ(tab.GlobalEventExpert->checks.size(), 5u);
}

// Global Events cells at their limits, typed key by key and ended as the grid ends an edit: what the
// slot holds is taken; one character past refuses the whole text, the slot gets back what it held
// before the typing (never a cut expression), the Errors tab and the grid's label say why. An event
// counts in its coded form, so a long typed name may still fit.
TEST_F(PageLineGridsWindow, GlobalEventCellsKeepOrRefuseAtTheirLimit) {
  TerminalConstants.max_global_events = 5;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  TGlobalEventsTab tab(nullptr);
  TStringGrid* g = tab.SG_GlobalEvents;
  // Gives an expression of exactly n characters, "x=" included, so n must be at least 2: expr(129)
  // is "x=" and 127 ones.
  auto expr = [](size_t n) { return "x=" + std::string(n - 2, '1'); };
  std::string names;   // 13 x "page_enter||" ends in 12 x 4 + 2 = 50 coded characters
  for (int i = 0; i < 13; ++i) names += (i ? "||" : "") + std::string("page_enter");
  // The boundary is tried from both sides in both columns. "kd&&" has 4 characters, so 124 digits
  // fill the 128 exactly and 125 are one too many.
  const struct {
    int col;
    std::string typed;
    bool taken;
  } cases[] = {
      {2, expr(128), true},
      {2, expr(129), false},
      {2, expr(300), false},
      {1, "kd&&" + std::string(124, '1'), true},
      {1, "kd&&" + std::string(125, '1'), false},
      {1, names, true},
  };
  // Makes sure the last case proves something: typed out, names has 13 x 10 + 12 x 2 = 154
  // characters, so it can be taken only because its coded form is counted.
  ASSERT_GT(names.size(), size_t(MAX_EVENT_STRING_LEN));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + " " + std::to_string(c.typed.size()));
    // Each case starts from the same known slot, so that a refusal can be told by "pe" and "a=1"
    // coming back.
    std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command));
    APPL_GetGlobalEvent(0)->type = LINE_EVENT;
    std::strcpy(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
    std::strcpy(APPL_GetGlobalEvent(0)->u.evt.reaction, "a=1");
    tab.RefreshGlobalEventsTab(0x01);
    // Cleared for each case, or the message of an earlier refusal would still be there when an
    // accepted text is checked.
    IntpFirstErrorText[0] = 0;
    // Every prefix is passed on as one keystroke would do it, so an over-long text goes through
    // all the lengths that still fit. The old content must therefore survive edits that were
    // already accepted, not just the last one.
    for (size_t n = 1; n <= c.typed.size(); ++n) {
      g->SetCell(c.col, 1, QString::fromStdString(c.typed.substr(0, n)));
      g->CellEdited(c.col, 1, g->Cell(c.col, 1));
    }
    // Ends the edit; the checks below look at what is kept after this step, not during the typing.
    g->CellCommitted(c.col, 1, g->Cell(c.col, 1));
    const EEP_Command* e = APPL_GetGlobalEvent(0);
    if (c.taken) {
      if (c.col == 2) EXPECT_STREQ(e->u.evt.reaction, c.typed.c_str());
      else {
        char coded[MAX_EVENT_STRING_LEN + 1] = "";
        // The expected code is made with the same function the pages use, so this checks that the
        // grid stored the whole coded text, not the coding itself.
        ASSERT_TRUE(StoreEventText(c.typed, coded));
        EXPECT_STREQ(e->u.evt.event, coded);
      }
      EXPECT_STREQ(IntpFirstErrorText, "");
    } else {
      EXPECT_STREQ(e->u.evt.event, "pe");
      EXPECT_STREQ(e->u.evt.reaction, "a=1");
      EXPECT_EQ(g->Cell(1, 1), "page_enter");
      EXPECT_EQ(g->Cell(2, 1), "a=1");
      const std::string told = tab.Lab_GlobalEventGridPos->text().toStdString();
      // The count in the message is that of the whole typed text, 129 or 300, not of the part that
      // would fit.
      EXPECT_NE(told.find(std::to_string(c.typed.size()) + " characters are more than the 128 it holds"), std::string::npos)
          << told;
      EXPECT_EQ(std::string(IntpFirstErrorText), "INTP: (global event #0) " + told);
    }
  }
  // The same through the grid's own editor: the edited cell shows what the slot kept after Enter.
  tab.show();
  // The model's rows do not count the header, so model row 0, column 2 is the cell that Cell(2, 1)
  // reads. Its slot still holds "a=1", because the last case above changed only the event.
  g->setCurrentIndex(g->Model()->index(0, 2));
  g->edit(g->Model()->index(0, 2));
  auto* editor = g->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The old text is selected so that the first key replaces it and exactly 129 characters are
  // entered.
  editor->selectAll();
  QTest::keyClicks(editor, QString::fromStdString(expr(129)));
  emit g->itemDelegate()->commitData(editor);   // what Enter does
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.reaction, "a=1");
  EXPECT_EQ(g->Cell(2, 1), "a=1");
}

}  // namespace

#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "design/pages/display_lines_grid.h"
#include "shell/gui/new_event_dialog.h"
#include "shell/gui/new_reaction_dlg.h"

namespace {

// Finds the row by the line number in column 0, because the grids list only some of a page's lines
// and a row cannot be computed from the line. Returns -1 if the line is not listed.
int RowOfLine(TStringGrid* g, int line) {
  for (int r = 1; r < g->RowCount(); ++r)
    if (g->Cell(0, r) == QString::number(line)) return r;
  return -1;
}

// "Add event..." on the tab just shown, with no line chosen: the builder opens for the first free
// line, which is selected, and its OK stores the event there (the button did nothing).
TEST_F(PageLineGridsWindow, GlobalAddEventWithNoLineChosenBuildsTheFirstFreeLine) {
  TerminalConstants.max_global_events = 5;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  TGlobalEventsTab tab(nullptr);
  TStringGrid* g = tab.SG_GlobalEvents;
  g->SetCell(1, 1, "page_enter");
  g->CellEdited(1, 1, "page_enter");
  tab.RefreshGlobalEventsTab(0x01);
  // An invalid index clears the grid's current cell, which gives the state of a tab where no line
  // was chosen; the assertion after it confirms that.
  g->setCurrentIndex(QModelIndex());
  ASSERT_LT(GetCurrentGlobalEvent(g->Row()), 0);
  bool opened = false;
  // Registered before the click, because the click does not return until the dialog is closed. The
  // opened flag shows afterwards that the builder really came up.
  WhenModalShows([&](QWidget* w) {
    auto* d = qobject_cast<TNewEventDialog*>(w);
    ASSERT_NE(d, nullptr);
    opened = true;
    d->ED_EventString->setText("timer1");
    d->accept();
  });
  tab.Btn_AddGlobalEvent->click();
  EXPECT_TRUE(opened);
  // Event 0 is in use, so the first free one is event 1, which is shown in row 2.
  EXPECT_EQ(g->Row(), 2);
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  EXPECT_EQ(APPL_GetGlobalEvent(1)->type, LINE_EVENT);
  EXPECT_STREQ(APPL_GetGlobalEvent(1)->u.evt.event, "t1");
}

TEST_F(PageLineGridsWindow, EventPanelShowsTheLineAndTakesTheBuildersText) {
  tabs->RefreshLocalEventsTab(0x0F);
  TStringGrid* g = tabs->SG_EventLines;
  int row = RowOfLine(g, 140);
  ASSERT_GT(row, 0);
  g->SelectCell(2, row);
  EXPECT_FALSE(tabs->TC_EventDef->isHidden());
  EXPECT_EQ(tabs->Lab_EventLineProperties->text(), "140");
  EXPECT_EQ(tabs->ED_EventString->text(), "page_enter");
  EXPECT_EQ(tabs->ED_ReactionString->text(), "x=1");
  EXPECT_EQ(tabs->Lab_EventGridPos->text(), QString("[2, %1]").arg(row));
  // The builder dialog starts with the panel's text; Cancel keeps the line, OK stores the text coded.
  QString offered;
  WhenModalShows([&](QWidget* w) {
    auto* d = qobject_cast<TNewEventDialog*>(w);
    ASSERT_NE(d, nullptr);
    offered = d->ED_EventString->text();
    d->reject();
  });
  tabs->Btn_AddEvent->click();
  EXPECT_EQ(offered, "page_enter");
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.event, "pe");
  // Cleared so that the 1 checked below can come only from the builder's OK.
  ProgramModified = 0;
  WhenModalShows([](QWidget* w) {
    auto* d = qobject_cast<TNewEventDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->ED_EventString->setText("timer1 && (y>2)");
    d->accept();
  });
  tabs->Btn_AddEvent->click();
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.event, "t1 && (y>2)");
  EXPECT_EQ(ProgramModified, 1);
  // The row is looked up anew by line number instead of relying on the one found before the
  // change.
  EXPECT_EQ(g->Cell(1, RowOfLine(g, 140)), "t1 && (y>2)");
  // A built event longer than the line holds is refused with the reason and the builder opens again
  // with the whole text; Cancel then keeps the line's event (never a cut one).
  const QString tooLong = QString("x>1 && ") + QString(293, 'y');
  // tooLong has 7 characters of "x>1 && " and 293 of "y", which makes the 300 that the refusal
  // names.
  QString reoffered;
  WhenModalShows([&](QWidget* w) {
    auto* d = qobject_cast<TNewEventDialog*>(w);
    ASSERT_NE(d, nullptr);
    // QLineEdit cuts a text set beyond its maximum length, so the limit is raised to let all 300
    // characters reach the check behind OK.
    d->ED_EventString->setMaxLength(1000);
    d->ED_EventString->setText(tooLong);
    // The answer for the reopened builder is registered before accept, since that second dialog
    // opens while the click on Btn_AddEvent is still being handled.
    WhenModalShows([&](QWidget* again) {
      auto* d2 = qobject_cast<TNewEventDialog*>(again);
      ASSERT_NE(d2, nullptr);
      reoffered = d2->ED_EventString->text();
      d2->reject();
    });
    d->accept();
  });
  // Remembers how many messages were shown so far, so that only those from this click are
  // searched.
  const size_t asked = dialogs.asked.size();
  tabs->Btn_AddEvent->click();
  EXPECT_EQ(reoffered, tooLong);
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.event, "t1 && (y>2)");
  bool said = false;
  for (size_t i = asked; i < dialogs.asked.size(); ++i)
    said = said || dialogs.asked[i].text.find("300 characters are more than") != std::string::npos;
  EXPECT_TRUE(said);
  WhenModalShows([](QWidget* w) {
    auto* d = qobject_cast<TNewReactionDlg*>(w);
    ASSERT_NE(d, nullptr);
    d->ED_ReactionString->setText("y=5");
    d->accept();
  });
  tabs->Btn_AddReaction->click();
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.reaction, "y=5");
  // Typing into the panel writes through as well.
  tabs->ED_ReactionString->setText("");
  // Real key events are sent, because QLineEdit reports typed text with textEdited and does not do
  // so for setText.
  QTest::keyClicks(tabs->ED_ReactionString, "z=7");
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.reaction, "z=7");
}

TEST_F(PageLineGridsWindow, ApplyAndUndoOfTheEventAndCommandTabs) {
  // Keeps the page with "x=1" as the first undo state. Apply then replaces it with "x=9", so Undo
  // after the change to "x=10" has to give "x=9" and not "x=1".
  KeepUndoCopyOfCurrentPage();
  tabs->RefreshLocalEventsTab(0x0F);
  std::strcpy(APPL_GetPageLine(0, 140)->u.evt.reaction, "x=9");
  ProgramModified = 0;
  tabs->TS_EventDefs->findChild<QPushButton*>("Btn_ApplyEventDef")->click();
  EXPECT_EQ(ProgramModified, 1);
  std::strcpy(APPL_GetPageLine(0, 140)->u.evt.reaction, "x=10");
  tabs->TS_EventDefs->findChild<QPushButton*>("Btn_UndoEventDef")->click();
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.reaction, "x=9") << "back to what Apply confirmed";
  // The other commands' Apply confirms the page as well; its Undo goes back to that.
  EEP_Command* c = APPL_GetPageLine(0, 141);
  std::memset(c, 0, sizeof *c);
  c->type = LINE_COMMAND;
  std::strcpy(c->u.cmd.text, "a=1");
  ProgramModified = 0;
  tabs->TS_DrawCommands->findChild<QPushButton*>("Btn_ApplyCommandDef")->click();
  EXPECT_EQ(ProgramModified, 1);
  std::strcpy(c->u.cmd.text, "a=2");
  tabs->TS_DrawCommands->findChild<QPushButton*>("Btn_UndoCommandDef")->click();
  EXPECT_STREQ(APPL_GetPageLine(0, 141)->u.cmd.text, "a=1");
  tabs->RefreshCommandsGrid(0x09);
  int row = RowOfLine(tabs->SG_GeneralCommands, 141);
  ASSERT_GT(row, 0);
  tabs->SG_GeneralCommands->SelectCell(1, row);
  EXPECT_EQ(tabs->Lab_CmdGridPos->text(), QString("[1, %1]").arg(row));
}

// A text longer than its line, typed into the event and command grids, is told whole: the position
// label (which the window's width may cut) carries it in its tooltip, and the status line says it.
TEST_F(PageLineGridsWindow, EventAndCommandGridsTellARefusalWhole) {
  EEP_Command* c = APPL_GetPageLine(0, 141);
  std::memset(c, 0, sizeof *c);
  c->type = LINE_COMMAND;
  std::strcpy(c->u.cmd.text, "a=1");
  QString status;
  // Catches what the window would show in its status line, so that it can be compared with the
  // label.
  tabs->ShowStatusMessage = [&status](const QString& s) { status = s; };
  tabs->RefreshLocalEventsTab(0x0F);
  tabs->RefreshCommandsGrid(0x09);
  const struct {
    TStringGrid* grid;
    QLabel* label;
    int line;
  } cases[] = {{tabs->SG_EventLines, tabs->Lab_EventGridPos, 140}, {tabs->SG_GeneralCommands, tabs->Lab_CmdGridPos, 141}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label->objectName().toStdString());
    const int row = RowOfLine(k.grid, k.line);
    ASSERT_GT(row, 0);
    // The last column holds the text in both grids: the reaction for events, the command for the
    // other commands.
    const int col = k.grid->ColCount() - 1;
    k.grid->SelectCell(col, row);
    // Emptied for each grid, so that the second cannot pass on the message left by the first.
    status.clear();
    k.grid->SetCell(col, row, QString(300, 'W'));
    k.grid->CellEdited(col, row, k.grid->Cell(col, row));
    k.grid->CellCommitted(col, row, k.grid->Cell(col, row));
    EXPECT_TRUE(k.label->text().contains("300 characters")) << k.label->text().toStdString();
    EXPECT_EQ(k.label->toolTip(), k.label->text());
    EXPECT_EQ(status, k.label->text());
  }
}

TEST_F(PageLineGridsWindow, FindAllOffersTheWordUnderTheRightClick) {
  tabs->RefreshLocalEventsTab(0x0F);
  GridWordUnderPointer[0] = 0;
  // The item's text and state are set as the menu is about to show, so the signal is emitted by
  // hand after each change of the word, without opening the menu.
  emit tabs->PM_LocalEvents->aboutToShow();
  EXPECT_FALSE(tabs->MI_LocalEvents_FindAll->isEnabled());
  std::strcpy(GridWordUnderPointer, "x");
  emit tabs->PM_LocalEvents->aboutToShow();
  EXPECT_TRUE(tabs->MI_LocalEvents_FindAll->isEnabled());
  EXPECT_EQ(tabs->MI_LocalEvents_FindAll->text(), "&Global search for 'x'");
}

TEST_F(PageLineGridsWindow, DisplayLinesPopupNamesItsChecksAndJumps) {
  QMenu* pop = tabs->Pop_DisplayLines;
  // Emitting the signal prepares the menu without showing it, so no popup has to be closed
  // afterwards.
  emit pop->aboutToShow();
  for (const char* name : {"SortbyYPosition1", "PM_InsertDisplayLines", "Pop_DLCheckMenuLinks", "Pop_DLCheckVarRefs",
                           "MI_DispLineFindVarDef", "MI_DispLineFindScriptFunc", "DispLine_FindGlobally",
                           "Pop_DLHelpOnDisplayCommands"})
    EXPECT_NE(pop->findChild<QAction*>(name), nullptr) << name;
  QAction* script = pop->findChild<QAction*>("MI_DispLineFindScriptFunc");
  EXPECT_EQ(script->text(), "Switch to script function");
  EXPECT_FALSE(script->isEnabled());
  // The insert popup: every item named, the diagram item only for terminals that draw diagrams.
  for (const char* name : {"Pop_DL_InsertText", "Pop_DL_InsertNDummyLines", "Pop_DL_InsertMenu", "Pop_DL_InsertButton",
                           "Pop_DL_InsertIcon", "Pop_DL_InsertBargraph", "Pop_DLMarkSelectionInSimulator"})
    EXPECT_NE(tabs->Pop_InsertDisplayLine->findChild<QAction*>(name), nullptr) << name;
}

}  // namespace

namespace {

TEST_F(PageLineGridsWindow, CatalogAddsTheCheckedFunctionsOnOkOnly) {
  TerminalConstants.max_global_events = 6;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  TGlobalEventsTab tab(nullptr);
  // Registers the answer for one run of the catalog: the same box is checked either way, so only
  // OK or Cancel makes the difference. It is called again before every run.
  auto answer = [](bool ok) {
    WhenModalShows([ok](QWidget* w) {
      auto* d = qobject_cast<TGlobalEventExpert*>(w);
      ASSERT_NE(d, nullptr);
      d->findChild<QCheckBox*>("Chk_SelectPageWithF2F3")->setChecked(true);
      if (ok)
        ClickButton(d, "OK");
      else
        d->reject();
    });
  };
  answer(false);
  EXPECT_EQ(ExecuteGlobalEventCatalog(), QDialog::Rejected);
  EXPECT_NE(APPL_GetGlobalEvent(0)->type, LINE_EVENT) << "Cancel adds nothing";
  // The second OK asks for functions that are already there. The two events stay in slots 0 and 1,
  // and slot 2 must still be free, which shows that nothing was added twice.
  for (int i = 0; i < 2; ++i) {
    answer(true);
    EXPECT_EQ(ExecuteGlobalEventCatalog(), QDialog::Accepted);
  }
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "kb1 && (pn>1)");
  EXPECT_STREQ(APPL_GetGlobalEvent(1)->u.evt.event, "kb2 && (pn<(pcnt-1))");
  EXPECT_NE(APPL_GetGlobalEvent(2)->type, LINE_EVENT) << "added once";
  // The catalog was run by the free function and not by a button of the tab, yet the open tab's
  // grid has to follow.
  EXPECT_EQ(tab.SG_GlobalEvents->Cell(1, 1), "kb1 && (pn>1)") << "the tab shows them";
}

}  // namespace
