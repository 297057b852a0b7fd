// page_test_support.h — a booted terminal with a small page table, a window stand-in whose grids
// are plain tables, scripted dialogs and a look into the log.
#pragma once
#include <cstdio>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "link/editor_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

// Takes the window's place behind PageDesignView. A test sets up grids, selection and editor state
// directly, and reads the counters to learn which refreshes the tested code asked for.
class FakePageView : public PageDesignView {
public:
  std::vector<std::vector<std::string>> grid[3];   // rows of cells, row 0 the title row
  // -1 means that no row is selected.
  int selected[3] = {-1, -1, -1};
  int subTab = SUBTAB_DISPLAY_LINES;
  bool editing = false;
  int headerRefreshes = 0, displayRefreshes = 0;
  int editorLoads = 0;
  std::vector<std::string> script;
  // The graphic editor's copy: modified when editorModified is set.
  bool editorModified = false;
  int editorPage = -1;
  // Null until a test allocates a record with new; the fixture's TearDown deletes it. While it is
  // null, loading copies nothing and no modified copy is handed out.
  EEP_PageDef* editorCopy = nullptr;

  int GridRowCount(int g) override { return static_cast<int>(grid[g].size()); }
  std::string GridCell(int g, int col, int row) override {
    if (row < 0 || row >= static_cast<int>(grid[g].size())) return {};
    const auto& r = grid[g][row];
    return col < static_cast<int>(r.size()) ? r[col] : std::string();
  }
  // Writes outside the existing cells are dropped and the grid never grows, so a test has to lay
  // out its rows first.
  void SetGridCell(int g, int col, int row, const std::string& text) override {
    if (row < 0 || row >= static_cast<int>(grid[g].size())) return;
    auto& r = grid[g][row];
    if (col >= 0 && col < static_cast<int>(r.size())) r[col] = text;
  }
  int GridSelectedRow(int g) override { return selected[g]; }
  void SelectGridRow(int g, int row, bool) override { selected[g] = row; }
  bool DisplayGridEditing() override { return editing; }
  int ShownSubTab() override { return subTab; }
  void ShowSubTab(int tab, bool) override { subTab = tab; }
  void ShowPageHeader(int) override { ++headerRefreshes; }
  void RefreshDisplayLinesTab(int) override { ++displayRefreshes; }
  // Page number and load count are recorded even when there is no copy to fill.
  int EditorLoadPage(int page, const EEP_PageDef* record) override {
    ++editorLoads;
    editorPage = page;
    if (editorCopy && record) std::memcpy(editorCopy, record, sizeof *editorCopy);
    return 1;
  }
  // Hands out a modified copy once: the flag is cleared, so a second call returns false and leaves
  // both outputs untouched.
  bool EditorTakeModifiedCopy(int* page, EEP_PageDef* out) override {
    if (!editorModified || !editorCopy) return false;
    *page = editorPage;
    std::memcpy(out, editorCopy, sizeof *out);
    editorModified = false;
    return true;
  }
  int ScriptLineCount() override { return static_cast<int>(script.size()); }
  std::string ScriptLine(int i) override { return script[i]; }

  // A grid whose rows name the given line numbers.
  void SetGridLines(int g, const std::vector<int>& lines) {
    // Lines {3, 7} give three rows: the title row, then one beginning with "3" and one with "7",
    // each 16 cells wide.
    grid[g].assign(1, std::vector<std::string>(16, "title"));
    for (int line : lines) {
      std::vector<std::string> row(16);
      row[0] = std::to_string(line);
      grid[g].push_back(row);
    }
  }
};

class PageTest : public HarnessDialogsTest {
protected:
  FakePageView view;

  void SetUp() override {
    HarnessDialogsTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the setup
    // would go on with a terminal that did not start.
    if (HasFatalFailure()) return;
    // Ten pages: the tests that fill the table or use index 10 as the first illegal one depend on
    // this number.
    StartPageDesign(10);
    std::memset(LineProblemFlags, 0, sizeof LineProblemFlags);
    PageBufferNr = -1;
    PageDesign_SetView(&view);
  }
  void TearDown() override {
    // The view is a member of the fixture, so it is detached before it goes away with the test.
    PageDesign_SetView(nullptr);
    delete view.editorCopy;
    HarnessDialogsTest::TearDown();
  }

  static void NamePage(int page, const char* name) {
    EEP_PageDef* p = APPL_GetPage(page);
    // Clears the header alone; the page's lines keep what they held.
    std::memset(&p->header, 0, sizeof p->header);
    p->header.pageNr = page;
    std::strncpy(p->header.name, name, MAX_PAGE_NAME_LENGTH);
  }
  // Both ends are included: UsePages(0, 4) makes the five pages P0 to P4.
  static void UsePages(int from, int to) {
    for (int page = from; page <= to; ++page) {
      char name[16];
      std::snprintf(name, sizeof name, "P%d", page);
      NamePage(page, name);
    }
  }
  static std::string PageName(int page) { return APPL_GetPage(page)->header.name; }
  // Searches the whole log for a part of a line, so a text that was logged earlier still matches;
  // the check cannot tell a first message from a repeated one.
  static bool Logged(const std::string& text) {
    for (const std::string& line : Harness_LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  static void SetLine(int page, int line, int type, int y = 0) {
    EEP_Command* l = APPL_GetPageLine(page, line);
    std::memset(l, 0, sizeof *l);
    l->type = static_cast<uint8_t>(type);
    if (type == LINE_DISPLAY) {
      l->u.displ.y = static_cast<int16_t>(y);
      snprintf(l->u.displ.format, sizeof l->u.displ.format, "L%d", line);
    }
    if (type == LINE_EVENT) snprintf(l->u.evt.event, sizeof l->u.evt.event, "E%d", line);
    if (type == LINE_COMMAND) snprintf(l->u.cmd.text, sizeof l->u.cmd.text, "C%d", line);
  }
  static std::string LineText(int page, int line) {
    const EEP_Command* l = APPL_GetPageLine(page, line);
    // The type decides which member of the union holds the text. An unused line gives "", as does
    // a line with an empty text, so tests that must tell them apart check the type too.
    switch (l->type) {
      case LINE_DISPLAY: return l->u.displ.format;
      case LINE_EVENT: return l->u.evt.event;
      case LINE_COMMAND: return l->u.cmd.text;
      default: return "";
    }
  }
};
