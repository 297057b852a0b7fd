// Every editor of the application, as the user works it (offscreen windows on the demo): an edit is
// saved through the File menu and loaded again, and then the field holds what was entered, the
// terminal draws the page as before the save, and a second save writes the same file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/all_pages_frame.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/gui/element_tabs.h"
#include "design/pages/gui/qt_dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/gui/tests/current_page_tabs_fixture.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_overview.h"
#include "design/project/file_menu.h"
#include "link/editor_helpers.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "design/project/var_defs_grid.h"
#include "shell/gui/settings_tab_view.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/gui/var_detail_panel.h"
#include "shell/gui/variables_tab.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/display/page_state.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch application file on top of the tabs of the base fixture, and the
// helpers the two tests share. A test works the widgets, checks the application's own data, and
// hands over to SaveAndReload, which goes through the real menu command and loader. The helpers
// act on one global application, so whatever a case changes is still there for the cases after it.
class EditorRoundTrip : public CurrentPageTabsFixture {
protected:
  // ToolSettings.CurrFile is set to path, so File > Save writes to the same file that
  // SaveAndReload reads back.
  std::string dir, path;

  void SetUp() override {
    CurrentPageTabsFixture::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function. Without this check the
    // lines below would go on to use tabs that may not have been set up.
    if (HasFatalFailure()) return;
    // The process id keeps test programs running side by side out of each other's folder. Tests of
    // one process share the name, so the folder is emptied before it is made.
    dir = fs::temp_directory_path() / ("vistrel_round_trip_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = dir + "/app.rxb";
    ToolSettings.CurrFile = path;
    FileMenu_SetView(nullptr);
    tabs->ShowSubTab(SUBTAB_DISPLAY_LINES, false);
    SetCurrentPageNr(0);
    RefreshAllTabs(0x7F);
    QApplication::processEvents();
  }
  void TearDown() override {
    CurrentPageTabsFixture::TearDown();
    fs::remove_all(dir);
  }

  static std::string Read(const std::string& file) {
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string
    // and no error, so a missing save shows up later as a record that is not found.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The file without its comment lines (they name the time of the save).
  static std::string Records(const std::string& file) {
    // Works line by line: "; saved at noon" is dropped, "xp=20" and empty lines stay. Each kept
    // line ends in a newline even if the last one in the file had none, so the result serves for
    // comparing and searching, not as an exact copy.
    std::istringstream in(Read(file));
    std::string line, out;
    while (std::getline(in, line))
      if (line.empty() || line[0] != ';') out += line + "\n";
    return out;
  }
  // The page as the terminal draws it for the editors.
  static HarnessImage Draw(int page) {
    // The order matters: the page is switched first, the full redraw is requested for it, and one
    // update then paints it before the screen is read. Without the full redraw, parts of an
    // earlier picture could pass for this page.
    SwitchToPage(PAGE_REASON_TOOL, page);
    RequestFullRedraw();
    UpdatePage(PAGE_REASON_TOOL);
    return Harness_Screen();
  }
  // File > Save, then the file loaded as File > Load does; the page drawn before and after, and the
  // file written by a second save, are the same. Returns the saved records.
  std::string SaveAndReload(int page, const char* what) {
    // Taken before the load, which replaces the application the picture is drawn from. The checks
    // in this function are EXPECT because the ASSERT macros of GoogleTest can only be used in
    // functions returning void.
    const HarnessImage before = Draw(page);
    EXPECT_EQ(Menu_SaveProgramClick(), 1) << what;
    // Read now, because the second save writes over the same path.
    const std::string saved = Records(path);
    EXPECT_EQ(LoadProgramFile(path, 1), 1) << what;
    QApplication::processEvents();
    const HarnessImage after = Draw(page);
    EXPECT_EQ(after.width, before.width) << what;
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the whole pixel
    // buffer.
    EXPECT_TRUE(after.rgb == before.rgb) << what << ": the page is drawn otherwise after the reload";
    EXPECT_EQ(Menu_SaveProgramClick(), 1) << what;
    EXPECT_EQ(Records(path), saved) << what << ": the reload lost or changed something";
    // Drawing and loading have moved the terminal and left the editors with old contents. Going
    // back to the page and refilling the tabs lets the next case start from what was loaded.
    SetCurrentPageNr(page);
    RefreshAllTabs(0x7F);
    QApplication::processEvents();
    return saved;
  }

  // Refers to the line inside page 0 itself, so a test can read the result of an edit and also
  // prepare a line through it. The checks call it anew each time and so see the page as it stands
  // after a reload. The line must exist.
  static EEP_DisplDef& Line(int n) { return APPL_GetPageLine(0, n)->u.displ; }
  TStringGrid* Grid() const { return tabs->SG_DisplayLines; }
  TDisplayLinePropPanel* Panel() const { return tabs->TC_DisplayLineProp; }
  // Grid rows count from 1 below the heading, model rows from 0, so grid row 1 is model row 0. The
  // point is in viewport coordinates, which is why the clicks go to the viewport and not to the
  // grid widget.
  QPoint CellCentre(int col, int row) const { return Grid()->visualRect(Grid()->model()->index(row - 1, col)).center(); }
  void SelectLine(int line) {
    // The row is looked up since a line's number need not be its place in the grid. A failed
    // ASSERT here leaves only this helper; the loop over the cases then stops the test through
    // HasFatalFailure.
    const int row = FindDisplayLineGridRow(line);
    ASSERT_GE(row, 1);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_Y, row));
    ASSERT_EQ(GetCurrentDisplayLineOfGrid(), line);
  }
  // Keys into a field one at a time, with the main timer's pass between them as in the tool.
  static void TypeInto(QLineEdit* field, const char* keys) {
    field->setFocus();
    // With everything selected, the first key replaces the old text, so "12" typed over "8" gives
    // "12" and not "812".
    field->selectAll();
    for (const char* k = keys; *k; ++k) {
      // No main timer runs between these keys, so the pending page is set back by hand; otherwise
      // a key would meet the request left by the one before it. Keys are sent byte by byte, so the
      // text has to be plain ASCII.
      PendingDisplayPage = -1;
      QTest::keyClicks(field, QString(QChar(*k)));
    }
    PendingDisplayPage = -1;
    QTest::keyClick(field, Qt::Key_Return);   // fields taken at the end of their edit take it here
    PendingDisplayPage = -1;
  }
  static void SetFormat(int line, const char* format, int width = 0, int height = 0) {
    // Writes straight into the page, past the editors, and cuts a text too long for the field.
    // Width and height are overwritten too, with 0 unless given, so a size found later must come
    // from the edit. The refresh makes the grid and panel show the prepared line.
    std::snprintf(Line(line).format, sizeof Line(line).format, "%s", format);
    Line(line).width = int16_t(width);
    Line(line).height = int16_t(height);
    RefreshAllTabs(0x7F);
    QApplication::processEvents();
  }
};

// The Display Lines tab: the grid, the panel beside it, the element tabs and the text dialog. Each
// row is one edit of a field of the first page of the demo, saved and loaded before the next.
TEST_F(EditorRoundTrip, DisplayLinesGridPanelElementTabsAndTextDialog) {
  // Filled by the colour case's edit and read by its check, both of which capture it by reference,
  // so it has to outlive the table.
  tColor colour = 0;
  // The check runs twice, after the edit and after the reload. Cases run in order on the same
  // application and build on each other: the colour case's record contains the zoom entered by the
  // case before it. Moving or removing a case can therefore break a later one.
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::function<bool()> kept;
    const char* record;   // a part of the page's records in the file
  } cases[] = {
      {"grid cell X",
       [&] {
         const int row = FindDisplayLineGridRow(4);
         QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_X, row));
         QTest::keyClick(Grid(), Qt::Key_F2);
         // F2 opens the cell's editor, which takes the focus; that is how the test gets hold of
         // it. The ASSERT stops the edit if the cell did not open or is edited by another kind of
         // widget.
         auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
         ASSERT_NE(editor, nullptr);
         editor->selectAll();
         QTest::keyClicks(editor, "20");
         QTest::keyClick(editor, Qt::Key_Return);
         QApplication::processEvents();
       },
       [] { return Line(4).x == 20; }, "xp=20,yp=64"},
      {"panel X and Y",
       [&] {
         SelectLine(3);
         TypeInto(Panel()->ED_DisplXPos, "12");
         TypeInto(Panel()->ED_DisplYPos, "50");
       },
       [] { return Line(3).x == 12 && Line(3).y == 50; }, "xp=12,yp=50"},
      {"panel base", [&] { SelectLine(3); TypeInto(Panel()->ED_DisplVarRadix, "16"); },
       [] { return Line(3).base == 16; }, "ba=16"},
      {"panel zoom", [&] { SelectLine(5); TypeInto(Panel()->Ed_DisplXZoom, "2"); },
       [] { return Line(5).zoomX == 32 && Line(5).zoomY == 16; }, "zo=18,vn=\"Temp\""},
      {"panel colour",
       [&] {
         SelectLine(5);
         const tColor before = Line(5).fgColor;
         TypeInto(Panel()->Ed_DisplFgColor, "#FF0000");
         // The stored colour value is remembered instead of being compared with a constant; the
         // file is what must say rgb(255,0,0). Comparing with the earlier value makes sure the
         // typing changed something.
         colour = Line(5).fgColor;
         EXPECT_NE(colour, before);
       },
       [&] { return Line(5).fgColor == colour; }, "fc=rgb(255,0,0),zo=18,vn=\"Temp\""},
      {"panel text",
       [&] {
         SelectLine(1);
         TypeInto(Panel()->ED_DisplFormatString, "F1/F2: flip");
         QTest::keyClick(Panel()->ED_DisplFormatString, Qt::Key_Return);
       },
       [] { return std::strcmp(Line(1).format, "F1/F2: flip") == 0; }, "fs=\"F1/F2: flip\""},
      {"button tab caption",
       [&] {
         // SetFormat leaves width and height at 0 here, so the 80 and 30 checked below can only
         // come from the numbers in the button's text.
         SetFormat(2, "\\btn(80,30,$4,\"OK\",0,,er=8)");
         SelectLine(2);
         // The panel picks its tab by the kind of element in the line, so this has to hold before
         // the caption field is used.
         ASSERT_EQ(Panel()->PC_DispLineProps->currentWidget(), Panel()->Tabs[LPT_BUTTON]);
         QLineEdit* caption = Panel()->Ed_BtnText0;
         caption->setFocus();
         // Puts the cursor behind the text without selecting it, so the key is appended and "OK"
         // becomes "OKK". TypeInto would replace the whole caption.
         caption->end(false);
         PendingDisplayPage = -1;
         QTest::keyClicks(caption, "K");
         QTest::keyClick(caption, Qt::Key_Return);   // taken at the end of the edit
       },
       [] { return std::strstr(Line(2).format, "\"OKK\"") && Line(2).width == 80 && Line(2).height == 30; },
       "wp=80,hp=30"},
      {"icon tab case",
       [&] {
         // Starts from a plain icon. Ticking the first case, choosing its icon and giving it the
         // value 5 must turn the text into \i(5)"diamond":"diamond", with the original icon kept
         // as the last one.
         SetFormat(0, "\\i\"diamond\"");
         SelectLine(0);
         QTest::mouseClick(Panel()->Chk_UseIconCase[0], Qt::LeftButton);
         Panel()->CB_IconName[0]->setCurrentIndex(Panel()->CB_IconName[0]->findText("diamond"));
         TypeInto(Panel()->Ed_IconCaseValue[0], "5");
       },
       [] { return std::strcmp(Line(0).format, "\\i(5)\"diamond\":\"diamond\"") == 0; }, "fs=\"\\i(5)"},
      {"bargraph tab",
       [&] {
         SelectLine(6);
         TypeInto(Panel()->ElementTabs->Ed_BarTickCount, "7");
       },
       [] { return std::strstr(Line(6).format, ",7,$BBEE") != nullptr; }, ",7,$BBEE"},
      {"analog meter tab",
       [&] {
         SetFormat(2, "\\meter(ATyp=thin_line)", 80, 80);
         SelectLine(2);
         TPropertyListEditor* list = Panel()->ElementTabs->AnalogMeterProperties;
         // The property is found by name, so the order of the list does not matter. If no row has
         // that name nothing is set, and the check after the edit fails.
         for (size_t i = 0; i < list->List.rows.size(); ++i)
           if (list->List.rows[i].name == "ArrowType") list->SetValue(int(i), "pointer");
       },
       [] { return std::strstr(Line(2).format, "ATyp=pointer") && Line(2).width == 80; }, "ATyp=pointer"},
      {"text dialog",
       [&] {
         const int row = FindDisplayLineGridRow(5);
         QtDialogService real;   // the dialog itself, not a scripted answer
         Dialogs_Install(&real);
         // Set up before the clicks, because a modal dialog holds up its caller until it is
         // closed; the callback is what fills it in and presses OK. The cast relies on the text
         // dialog being the window that opens.
         WhenModalShows([](QWidget* w) {
           auto* dlg = static_cast<TTextEditDlg*>(w);
           QTest::mouseClick(dlg->ED_DisplXPos, Qt::LeftButton);
           QTest::keyClick(dlg->ED_DisplXPos, Qt::Key_A, Qt::ControlModifier);
           QTest::keyClicks(dlg->ED_DisplXPos, "30");
           QTest::mouseClick(dlg->Btn_Ok, Qt::LeftButton);
         });
         QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
         QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(DLC_TEXT, row));
         Harness_Tick(2);
         // Must come after the ticks, which still run with the real service, and before the lambda
         // ends, since that service is a local object and would leave a dangling pointer
         // installed.
         Dialogs_Install(&dialogs);
       },
       [] { return Line(5).x == 30; }, "xp=30,yp=88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    // A failed ASSERT inside an edit ends only the lambda or helper it stands in, so the test
    // itself has to be stopped here.
    if (HasFatalFailure()) return;
    // Checking before the save tells an edit that never arrived from one lost on the way through
    // the file.
    EXPECT_TRUE(c.kept()) << "the edit did not reach the page";
    const std::string saved = SaveAndReload(0, c.what);
    EXPECT_NE(saved.find(c.record), std::string::npos) << c.record;
    EXPECT_TRUE(c.kept()) << "the edit was lost at save and reload";
  }
}

// The Variables tab (grid and panel), its value-table editor, the Settings grid and the page
// operations of the All Pages tab, each saved without Apply and loaded again.
TEST_F(EditorRoundTrip, VariablesValueTableSettingsAndPageOperations) {
  // Stands in for the main window's tabs. It takes ownership of the pages and, through them, of
  // the widgets placed on them, so nothing is deleted by hand.
  QTabWidget main;
  QWidget* varPage = new QWidget;
  QWidget* cdbPage = new QWidget;
  QWidget* settingsPage = new QWidget;
  main.addTab(new QWidget, "Display Pages");
  main.addTab(varPage, "Variables");
  main.addTab(cdbPage, "CANdb");
  main.addTab(settingsPage, "Settings");
  auto* convert = new QPushButton("Ready, transfer to Variables", cdbPage);
  auto* vars = new TVariablesTab(varPage);
  (new QVBoxLayout(varPage))->addWidget(vars);
  vars->Attach(&main, varPage, cdbPage, convert);
  auto* settings = new TSettingsTab(settingsPage);
  (new QVBoxLayout(settingsPage))->addWidget(settings);
  main.resize(1300, 800);
  main.show();
  main.setCurrentWidget(varPage);
  RefreshVariablesTab();
  QApplication::processEvents();
  TStringGrid* g = vars->SG_VarDefs;
  // The cases count on the demo's variables: grid row 1 is VAR_GetDef(0) and row 2 is
  // VAR_GetDef(1).
  ASSERT_EQ(g->Cell(VG_NAME, 1), "Speed");
  auto type = [g](int col, int row, const char* text) { TypeIntoGridCell(g, col, row, text); };
  TAllPagesFrame overview;
  overview.resize(900, 500);
  auto thumbnail = [&](int page) {
    // The overview is redrawn on each call, because the page operations move pages and the
    // rectangles are only good for the last picture. The result is the middle of the thumbnail:
    // left 10 and right 110 give x = 60.
    overview.show();
    OverviewWindow.options.stretch = true;
    RefreshPageOverview(UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE, OverviewWindow.options, OverviewWindow.picture,
                        OverviewWindow.cursor);
    overview.ShowPicture();
    const OverviewRect& r = OverviewThumbRects[page];
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // A copy by value, taken before any case runs, to compare with the page that is later copied and
  // inserted.
  const EEP_PageDef overviewPage = *APPL_GetPage(0);

  // Counts the pages that exist rather than taking the page count, which can include unused
  // numbers. The new-page case expects two more than at the start: the inserted copy and its own
  // page.
  auto usedPages = [] {
    int n = 0;
    for (int page = 0; page < APPL_GetPageCount(); ++page) n += APPL_PageExists(page) ? 1 : 0;
    return n;
  };
  const int pagesBefore = usedPages();
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::function<bool()> kept;
    const char* record;
    bool pending;   // the grid holds the edit until Apply, or the save, takes it
  } cases[] = {
      {"variables grid cell without Apply", [&] { type(VG_UNIT, 1, "mph"); },
       [] { return std::strcmp(VAR_GetDef(0)->unit, "mph") == 0; }, "un=\"mph\"", true},
      {"variables panel",
       [&] {
         g->SelectCell(VG_NAME, 2);
         QLineEdit* min = vars->VarDetailPanel->ED_DisplValueMin;
         min->setFocus();
         min->selectAll();
         // The field takes an expression: 2*50 must arrive as a minimum of 100.
         QTest::keyClicks(min, "2*50");
         QTest::keyClick(min, Qt::Key_Return);
       },
       [] { return VAR_GetDef(1)->minimum == 100.0f; }, "mi=100", false},
      {"value-table editor without Apply",
       [&] {
         // Replaces the memo dialog with a fixed answer, where 1 means accepted. Only the first
         // blank of a line parts value from text, so "1 On ready" becomes "1=On ready". The hook
         // is cleared afterwards so that it does not answer for later cases.
         ValueTableMemoDialog = [](const char*, const char*, std::vector<std::string>& lines) {
           lines = {"0 Off", "1 On ready"};
           return 1;
         };
         vars->EditValueTableOfRow(1);
         ValueTableMemoDialog = nullptr;
       },
       [] { return std::strcmp(VAR_GetDef(0)->valueTable, "0=Off,1=On ready") == 0; }, "vt=\"0=Off,1=On ready\"",
       true},
      {"settings grid nv",
       [&] {
         main.setCurrentWidget(settingsPage);
         ShowSettingsTab(1);
         // The nv rows follow one another, so two below the first is nv[2]. The value is the
         // largest 32-bit integer, which shows up any detour through a float: that would turn
         // 2147483647 into 2147483648.
         const int row = SettingsTab.genRow[GI_NV0] + 2;
         dialogs.strings.push_back({IDOK, "2147483647"});
         TStringGrid* grid = settings->SG_GeneralSettings;
         // A cell scrolled out of view has its rectangle outside the viewport, and the click would
         // miss it.
         grid->scrollTo(grid->Model()->index(row - 1, 1));
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->Model()->index(row - 1, 1)).center());
       },
       [] { return APPL_UserSettings().nv[2] == INT32_MAX; }, "nv_value2=2147483647", false},
      {"rename page",
       [&] {
         QTest::mouseClick(overview.Img_AllPages, Qt::RightButton, {}, thumbnail(1));
         // The answer is queued before the action is triggered, since the action asks for the name
         // while it runs.
         dialogs.strings.push_back({IDOK, "Gauges"});
         overview.Pop_RenamePage->trigger();
         overview.Popup_AllPages->close();
       },
       [] { return std::strcmp(APPL_GetPage(1)->header.name, "Gauges") == 0; }, "pn=\"Gauges\"", false},
      {"copy a page and insert it at another",
       [&] {
         QTest::mouseClick(overview.Img_AllPages, Qt::RightButton, {}, thumbnail(0));
         overview.Pop_CopyPage->trigger();
         overview.Popup_AllPages->close();
         QTest::mouseClick(overview.Img_AllPages, Qt::RightButton, {}, thumbnail(2));
         overview.Pop_InsertPageFromBuffer->trigger();
         overview.Popup_AllPages->close();
       },
       [&] {
         // Page 0 was inserted at 2, so 2 must match the copy taken at the start byte for byte,
         // and "Texts", which stood there, must have moved up to 3.
         const EEP_PageDef& copy = *APPL_GetPage(2);
         return std::memcmp(copy.lines, overviewPage.lines, sizeof copy.lines) == 0 &&
                std::strcmp(APPL_GetPage(3)->header.name, "Texts") == 0;
       },
       "pn=\"Texts\"", false},
      {"new page", [&] { overview.Btn_NewPage->click(); }, [&] { return usedPages() == pagesBefore + 2; },
       "pn=\"Display\"", false},
      // The application made for the assistant's preselected target, a monochrome display with a
      // firmware of 2008 (entered on the Settings tab): its buttons keep their size.
      {"firmware date of a monochrome target",
       [&] {
         TerminalConstants.display_type = 1;
         UpdateLcdFromTerminalConstants();
         EEP_DisplDef& prev = APPL_GetPageLine(0, 2)->u.displ;
         // The double backslash puts the four characters \x1B into the text, not an escape
         // character. The size is set by hand, since this button text does not begin with a width
         // and height.
         std::strcpy(prev.format, "\\btn($4,\"\\x1B\",0,g(pn-1),er=6)");
         prev.width = 40;
         prev.height = 30;
         main.setCurrentWidget(settingsPage);
         ShowSettingsTab(1);
         dialogs.numbers.push_back({IDOK, "", 20081202});
         const int row = SettingsTab.constRow[CI_FIRMWARE_DATE];
         TStringGrid* grid = settings->Sg_TerminalConstants;
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->Model()->index(row - 1, 1)).center());
         // Checked here because the case's own check looks only at the display type and the
         // button's size.
         EXPECT_EQ(TerminalConstants.firmware_comp_date, 20081202);
       },
       [] {
         const EEP_DisplDef& prev = APPL_GetPageLine(0, 2)->u.displ;
         return TerminalConstants.display_type == 1 && prev.width == 40 && prev.height == 30;
       },
       "wp=40,hp=30", false},
  };
  // Set ahead of the loop, as two of the cases add a page each.
  APPL_GeneralSettings().nr_display_pages = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    if (HasFatalFailure()) return;
    // A pending edit must not have reached the application yet, so the check has to be false here
    // and true after the save, which takes over what the grid still holds. For the other cases it
    // must be true both times.
    EXPECT_EQ(c.kept(), !c.pending) << "the edit did not reach the application, or did before Apply";
    const std::string saved = SaveAndReload(0, c.what);
    EXPECT_NE(saved.find(c.record), std::string::npos) << c.record;
    EXPECT_TRUE(c.kept()) << "the edit was lost at save and reload";
    // The load has replaced the variables, so the grid is filled again, and its page is brought to
    // the front for cases that type into it.
    RefreshVariablesTab();
    main.setCurrentWidget(varPage);
    QApplication::processEvents();
  }
}

}  // namespace
