// The whole tool offscreen on the demo, edited the way a user edits it: signals of a database
// turned into variables on the CANdb tab, the graphic editor and the emulator's picture while the
// terminal is stopped, loading another application and a file that is none, and a right click on
// the emulator's picture. Mouse and keys go to the real windows and dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "can/can_simulator.h"
#include "candb/candb_signal_table.h"
#include "candb/gui/candb_tab_frame.h"
#include "debug/gui/debugging_windows.h"
#include "debug/edited_object_mark.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/script_ed_frame.h"
#include "debug/script_editor_text.h"
#include "design/pages/display_line_insert.h"
#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/event_grids.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/gui/page_header_panel.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/text_array_grid.h"
#include "design/project/file_menu.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "design/project/var_defs_grid.h"
#include "design/pages/gui/string_grid.h"
#include "button_window_walk.h"
#include "gui_test_support.h"
#include "link/editor_helpers.h"
#include "terminal/core/log_call.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/main_menus.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/variables_tab.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/can/can_frame.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

class MainWindowEditing : public ::testing::Test {
protected:
  std::string folder;
  void SetUp() override {
    folder = UseTemporaryUserFolders("window_editing");
    Plat_UseVirtualClock(true);
    MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    MainForm->Timer1->stop();
    LcdEmuForm->show();   // the emulator converts the display only while it is on the screen
    Ticks(6);
  }
  void TearDown() override {
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
    Plat_UseVirtualClock(false);
    std::filesystem::remove_all(folder);
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
      if (LcdEmuForm) LcdEmuForm->Timer1Timer();
    }
  }
  static TCurrentPageTabs* Pages() { return MainForm->CurrentPageTabs; }
  static TPageEditorFrame* Editor() { return Pages()->TPageEditorFrame1; }
  static void ShowGraphicEditor() {
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
    Pages()->PC_CurrentPage->setCurrentWidget(Pages()->TS_PageEditor);
    QApplication::processEvents();
  }
  // Dark pixels of the emulator's picture inside a rectangle of the display.
  static int DarkPixels(int x1, int y1, int x2, int y2) {
    const QImage& p = LcdEmuForm->Picture();
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (x >= 0 && y >= 0 && x < p.width() && y < p.height() && qGray(p.pixel(x, y)) < 100) ++n;
    return n;
  }
};

// A signal of a database made into a variable on the CANdb tab, the Variables tab's Apply, and the
// running terminal shows the signal's value from the next frame on, without a save and load.
TEST_F(MainWindowEditing, SignalVariableFromTheCandbTabReceivesRightAfterApply) {
  const std::string dbc = folder + "/dist.dbc";
  FILE* f = std::fopen(dbc.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("VERSION \"\"\n\nBU_: ECU\n\nBO_ 769 DIST: 6 ECU\n SG_ LONG_DIST : 8|24@1+ (0.1,0) [0|1000000] \"km\" ECU\n"
             " SG_ SPEED : 32|16@1+ (0.01,0) [0|655] \"km/h\" ECU\n",
             f);
  std::fclose(f);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
  QApplication::processEvents();
  WhenModalShows([&](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(dbc));
    EXPECT_TRUE(ClickButton(w, "Open"));
  });
  QTest::mouseClick(MainForm->CdbTab->Btn_LoadDBC1, Qt::LeftButton);
  ASSERT_GE(CdbSignalTable.RowCount(), 3);
  ASSERT_EQ(CdbSignalTable.Cell(CDB_COL_SIG, 1), "LONG_DIST");
  QTableView* table = MainForm->CdbTab->SG_CdbSignalTable;
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, CDB_COL_SIG)).center());
  ASSERT_EQ(CdbSignalTable.row, 1);
  MainForm->CdbTab->Btn_CANdbMenuClick();
  QAction* connectRx = MainForm->CdbTab->Pop_CANdbSigs->findChild<QAction*>("MI_ConnectOrDisconnectCANdbSigAndRxVar");
  ASSERT_NE(connectRx, nullptr);
  connectRx->trigger();
  MainForm->CdbTab->Pop_CANdbSigs->hide();
  ASSERT_EQ(CdbSignalTable.Cell(CDB_COL_VARNAME, 1), "LONG_DIST");
  QTest::mouseClick(MainForm->CdbTab->Btn_CANdbToVarTable, Qt::LeftButton);
  const int n = VAR_FindByName("LONG_DIST");
  ASSERT_GE(n, 0);
  QTest::mouseClick(MainForm->VariablesTab->Btn_ApplyVars, Qt::LeftButton);

  ToolSettings.ShowVarValuesInDefinitionTable = 1;
  MainForm->RunClick();
  Ticks(4);
  CanFrame frame{};
  frame.id = 0x301;
  frame.length = 6;
  const uint8_t data[6] = {0x00, 0xD1, 0x04, 0x00, 0x00, 0x00};   // LONG_DIST raw 1233: 123.3 km
  std::memcpy(frame.data, data, sizeof data);
  for (int i = 0; i < 10; ++i) {
    InjectCanFrameToTerminal(&frame, 0);
    Ticks(2);
  }
  Ticks(16);
  TStringGrid* g = MainForm->VariablesTab->SG_VarDefs;
  EXPECT_EQ(g->Cell(VG_CURRENT, n + 1), "123.3");
  MainForm->StopClick();
}

// Stopped terminal, graphic editor: a bar inserted with the bar tool, a click and OK in the real bar
// dialog shows on the emulator's picture at once, not only its selection marks.
TEST_F(MainWindowEditing, StoppedEmulatorShowsAnElementInsertedInTheGraphicEditor) {
  MainForm->StopClick();
  ShowGraphicEditor();
  Ticks(4);
  PageEditor& m = Editor()->Model();
  ASSERT_TRUE(m.EditingAllowed());
  const int x = 100, y = 168;
  const int darkBefore = DarkPixels(x + 4, y + 4, x + 100, y + 12);
  QTest::mouseClick(Editor()->Btn_Bargraph, Qt::LeftButton);
  bool shown = false;
  WhenModalShows([&](QWidget* w) {
    shown = true;
    EXPECT_TRUE(ClickButton(w, "OK"));
  });
  QTest::mouseClick(Editor()->Image1, Qt::LeftButton, {}, QPoint(m.LcdToScreenX(x), m.LcdToScreenY(y)));
  ASSERT_TRUE(shown);
  const int line = m.FirstSelected();
  ASSERT_GE(line, 0);
  const EEP_DisplDef& bar = m.EditPage.lines[line].u.displ;
  EXPECT_STREQ(APPL_GetPageLine(0, line)->u.displ.format, bar.format) << "the application has the new line";
  Ticks(4);
  const int darkAfter = DarkPixels(bar.x + 3, bar.y + 3, bar.x + 100, bar.y + bar.height - 3);
  EXPECT_GT(darkAfter, darkBefore + 20) << "the bar is drawn inside its selection marks";
}

// Whatever replaces the application (File > Load, File > New, a program file written to the
// data_flash drive, system.exec, a program received over the command port), no editor keeps
// anything of the old one: the graphic editor holds the new application's page without undo
// steps, the Edit menu has no page step, the Undo of the page header, of the global events and of
// the Variables tab bring nothing back, the script editor stores nothing over the new script, and
// the Text Array tab, shown all the while, lists the new text lines.
TEST_F(MainWindowEditing, EditorsKeepNothingOfAReplacedApplication) {
  MsgBoxWindow_Install();   // the questions come as the tool's message windows
  const std::string diagram = VISTREL_SOURCE_DIR "/examples/diagram_demo.rxb";
  std::string diagramText;
  {
    std::ifstream in(diagram, std::ios::binary);
    diagramText.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(diagramText.empty());
  // The demo whose script, once it runs, puts the diagram demo in its place with system.exec.
  const std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb", caller = folder + "/caller.rxb",
                    called = folder + "/called.rxb";
  {
    std::ifstream in(demo, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    text.erase(text.find("\\___begin_script___"));
    std::ofstream(caller, std::ios::binary) << text << "\\___begin_script___\nsystem.exec(\"called.rxb\");\n\\___end_script___\n";
    std::ofstream(called, std::ios::binary) << diagramText;
  }
  const struct {
    const char* what;
    std::string first;   // the application that is replaced
    std::function<void()> replace;
  } ways[] = {
      {"File > Load", demo,
       [&] {
         WhenModalShows([](QWidget* w) { ClickButton(w, "No"); });   // the demo is not saved
         ASSERT_EQ(LoadProgramFile(diagram, 1), 1);
       }},
      {"File > New", demo,
       [] {
         // No assistant, the demo not saved, the display as it is. The answer waits for one more
         // window after the last: it outlives this command and then answers nothing.
         static bool done;
         static const std::function<void(QWidget*)> answer = [](QWidget* w) {
           if (done) return;
           WhenModalShows(answer);
           if (auto* display = qobject_cast<TLcdSimDialog*>(w)) display->Btn_OkClick();
           else ClickButton(w, "No");
         };
         done = false;
         WhenModalShows(answer);
         MainForm->findChild<QAction*>("New1")->trigger();
         done = true;
         ASSERT_STREQ(APPL_GetPage(0)->header.name, "page0") << "a new application";
       }},
      {"a program file written to the data_flash drive", demo,
       [&] {
         PFS_FileCtrlBlock file{};
         ASSERT_EQ(PFS_Create(&file, "data_flash/diagram.rxb", 0), 0);
         ASSERT_EQ(PFS_Write(&file, diagramText.data(), int(diagramText.size())), int(diagramText.size()));
         PFS_Close(&file);
         Ticks(2);   // the terminal starts the new application with its reset
         ASSERT_STREQ(APPL_GetPage(0)->header.name, "Trend");
       }},
      {"system.exec of the running script", caller,
       [&] {
         APPL_Modified() = 0;   // as after a save: a modified application refuses system.exec
         // The mode panel runs the terminal as it is: the Run command would compile the text
         // typed into the script editor first.
         MainForm->Pnl_ModeClick();
         for (int i = 0; i < 40 && std::strcmp(APPL_GetPage(0)->header.name, "Trend"); ++i) Ticks(1);
         ASSERT_STREQ(APPL_GetPage(0)->header.name, "Trend");
         MainForm->StopClick();
         // The called file is the current program file, in the title too; the next start opens
         // the caller again.
         Ticks(16);
         EXPECT_EQ(ToolSettings.CurrFile, called);
         EXPECT_EQ(ToolSettings.FileBeforeScriptSwitch, caller);
         EXPECT_EQ(MainForm->windowTitle().toStdString(), "CAN Vistrel - " + called);
       }},
      {"a program received over the command port", demo,
       [&] {
         auto port = [](std::string line) {
           HandleCtrlCmd(line.c_str(), int(line.size()), MEDIUM_CAN, 0, nullptr);
         };
         port("!receive_program!");
         Ticks(2);   // the reception starts: the application is cleared, and the tool sees it so
         std::istringstream lines(diagramText);
         for (std::string line; std::getline(lines, line);) {
           if (!line.empty() && line.back() == '\r') line.pop_back();
           port(line);
           if (line.rfind("p0 ", 0) == 0) Ticks(1);   // the tool looks while the lines come in
         }
         port("!finish_transfer!");
         Ticks(2);
         port("!run!");
         Ticks(4);
         ASSERT_STREQ(APPL_GetPage(0)->header.name, "Trend");
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    WhenModalShows([](QWidget* w) { ClickButton(w, "No"); });
    ASSERT_EQ(LoadProgramFile(way.first, 1), 1);
    MainForm->StopClick();
    MainForm->show();   // the editor takes the keys of its window while it is on the screen
    MainForm->activateWindow();
    ShowGraphicEditor();
    Ticks(2);
    PageEditor& m = Editor()->Model();
    QTest::mouseClick(Editor()->Image1, Qt::LeftButton, {}, QPoint(m.LcdToScreenX(10), m.LcdToScreenY(10)));
    ASSERT_GE(m.FirstSelected(), 0);
    ASSERT_TRUE(Editor()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == Editor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);   // a change the editor can undo
    Ticks(2);
    ASSERT_TRUE(Editor()->Btn_Undo->isEnabled());
    // The other editors' copies of the demo: a page step of the Display Lines tab, a deleted
    // global event, the Variables tab's applied definitions, a typed script.
    PageUndo_Push(CurrentPageNr);
    ASSERT_EQ(DeleteGlobalEvent(0), 1);
    QTest::mouseClick(MainForm->VariablesTab->Btn_ApplyVars, Qt::LeftButton);
    ASSERT_TRUE(VariablesUndoEnabled);
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    QTest::keyClicks(MainForm->ScriptEdFrame1->Editor(), "x");
    ASSERT_TRUE(ScriptEditorText.edited);
    auto* textTab = MainForm->PC_Main->findChild<TTextArrayTab*>("TS_TextArray");
    ASSERT_NE(textTab, nullptr);
    MainForm->PC_Main->setCurrentWidget(textTab);
    QApplication::processEvents();

    way.replace();
    Ticks(4);

    EXPECT_EQ(std::memcmp(&m.EditPage, APPL_GetPage(CurrentPageNr), sizeof m.EditPage), 0)
        << "the editor holds page " << m.EditPageNr << " of the new application";
    EXPECT_EQ(m.UndoCount + m.RedoCount, 0);
    EXPECT_FALSE(PageUndo_CanUndo());
    const EEP_PageDef page = *APPL_GetPage(CurrentPageNr);
    Btn_UndoPageHeaderClick();
    EXPECT_EQ(std::memcmp(&page, APPL_GetPage(CurrentPageNr), sizeof page), 0) << "the page header's Undo";
    const EEP_Command event = *APPL_GetGlobalEvent(0);
    UndoGlobalEvents();
    EXPECT_EQ(std::memcmp(&event, APPL_GetGlobalEvent(0), sizeof event), 0) << "the global events' Undo";
    const std::string variable = VAR_GetDef(0)->name;
    EXPECT_FALSE(VariablesUndoEnabled);
    Btn_UndoVarsClick();
    EXPECT_EQ(VAR_GetDef(0)->name, variable) << "the Variables tab's Undo";
    const std::string script(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength()));
    StoreEditedScript();   // as Save does first
    EXPECT_EQ(std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength())), script);
    TextArrayGrid now;
    FillTextArrayGrid(1, now);
    EXPECT_EQ(textTab->SG_TextArray->rowCount(), int(now.rows.size()) - 1);
    for (int r = 1; r < int(now.rows.size()) && r <= textTab->SG_TextArray->rowCount(); ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(textTab->SG_TextArray->item(r - 1, c)->text().toStdString(), now.Cell(c, r)) << "text array row " << r;
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  }
}

// Files that cannot become the application, loaded while the demo runs: plain text, and files
// that look like one but hold icons the terminal cannot take (a header that gives no picture, two
// that do not fit into the icon memory together). Each is refused, the demo runs on, and the
// emulator's picture is the demo's, pixel for pixel (compared while stopped, where nothing moves).
TEST_F(MainWindowEditing, RefusedLoadLeavesTheScreenAsItWas) {
  const struct {
    const char* name;
    const char* text;
  } files[] = {{"text.rxb", "This is a text file.\nIt is no application.\n"},
               {"icon.rxb", "t display_type=16\nt nr_display_pages=4\ni0 na=\"broken\",ty=9,wi=16,he=0\n $FF,FF\n"},
               {"icons.rxb", "t nr_display_pages=4\ni0 na=\"big\",ty=4,wi=300,he=1024\ni1 na=\"bigger\"\n"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder + "/" + file.name;
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(file.text, f);
    std::fclose(f);
    MainForm->RunClick();
    Ticks(10);
    EXPECT_EQ(LoadProgramFile(path, 1), 0);
    EXPECT_EQ(RunMode, 1) << "the demo runs on";
    EXPECT_STREQ(APPL_GetFileName(), VISTREL_SOURCE_DIR "/examples/demo.rxb");
    EXPECT_STREQ(APPL_GetPage(0)->header.name, "Overview") << "the demo stays loaded";
    MainForm->StopClick();
    Ticks(4);
    const QImage before = LcdEmuForm->Picture().copy();
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(LoadProgramFile(path, 1), 0);
    Ticks(4);
    EXPECT_TRUE(LcdEmuForm->Picture() == before);
  }
}

// Every Run acts alike on what the script editor holds: the menu's Run and Reset compile the
// edited text as the Script tab's Run does, and the Script tab's Run starts a stopped terminal.
// Run also lets a CAN simulator that a display breakpoint paused go on.
TEST_F(MainWindowEditing, EveryRunTakesTheScriptEditorsText) {
  TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
  // The demo's script ends with "endwhile": a line goes after it, and is then replaced.
  auto replaceLastLine = [frame](const char* line) {
    QTextCursor c(frame->Editor()->document()->lastBlock());
    if (c.block().text() == "endwhile") c.movePosition(QTextCursor::EndOfBlock);
    else c.select(QTextCursor::BlockUnderCursor);
    c.insertText(QString("\n") + line);
  };
  auto panel = [frame] { return frame->StatusPanel(2)->text().toStdString(); };
  MainForm->StopClick();
  Ticks(2);
  replaceLastLine("passes := nonsense_name;");
  MainForm->RunClick();
  EXPECT_NE(panel().find("undefined variable"), std::string::npos) << panel();
  EXPECT_EQ(ScriptEditorText.edited, 0);
  EXPECT_NE(std::string(STOR_GetScriptSource(nullptr)).find("nonsense_name"), std::string::npos);

  MainForm->StopClick();
  Ticks(2);
  replaceLastLine("passes := 5;");
  auto compiles = [] {
    MainForm->DrainLogRing();
    int n = 0;
    for (const LogViewLine& l : MainForm->LogView.Lines()) n += l.text.find("Compilation ok") != std::string::npos;
    return n;
  };
  const int compiledBefore = compiles();
  frame->Button("Btn_Run")->trigger();
  EXPECT_EQ(compiles(), compiledBefore + 1) << "one compile, one line";
  EXPECT_EQ(RunMode, 1) << "the Script tab's Run runs the terminal";
  EXPECT_TRUE(GetScriptContext()->compiled) << panel();
  Ticks(2);
  EXPECT_STREQ(ScriptRunStateText(), "Running");

  replaceLastLine("passes := 6; // reset");
  MainForm->Menu_ResetApplicationClick();
  EXPECT_NE(std::string(STOR_GetScriptSource(nullptr)).find("// reset"), std::string::npos);
  EXPECT_EQ(ScriptEditorText.edited, 0);
  EXPECT_TRUE(GetScriptContext()->compiled);

  CanSim.options |= CANSIM_OPT_PAUSE_ON_DISPLAY_BP;
  CanSim_OnDisplayBreakpoint("a local event");
  ASSERT_EQ(CanSim.paused, 1);
  MainForm->RunClick();
  EXPECT_EQ(CanSim.paused, 0);
  EXPECT_EQ(CanSim.displayPaused, 0);
  CanSim.options &= ~CANSIM_OPT_PAUSE_ON_DISPLAY_BP;
}

// A breakpoint set in the Script tab's sidebar: where the script stands at it, the mode field and
// the editor's status tell so (not "Running" / "script running."); Run goes on from it, and they
// say so again.
TEST_F(MainWindowEditing, TheModeFieldAndTheEditorStatusTellAScriptStandingAtABreakpoint) {
  TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
  MainForm->resize(1024, 700);
  MainForm->show();   // the sidebar is clicked where the editor lays its lines out
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
  QApplication::processEvents();
  auto panel = [frame] { return frame->StatusPanel(2)->text().toStdString(); };
  auto mode = [] { return MainForm->Pnl_Mode->text().toStdString(); };
  for (const std::string start : {"the Script tab's Run", "Reset and the menu's Run", "Reset and the Script tab's Run"}) {
    SCOPED_TRACE(start);
    MainForm->StopClick();
    Ticks(2);
    ClearScriptBreakpoints();
    const int line = 7;   // "passes := passes + 1;" in the demo's loop
    ASSERT_EQ(frame->Editor()->document()->findBlockByNumber(line).text().trimmed(), "passes := passes + 1;");
    const int top = frame->Editor()->BlockTop(line);
    ASSERT_GE(top, 0);
    QTest::mouseClick(frame->Editor()->Sidebar(), Qt::LeftButton, {}, QPoint(4, top + frame->Editor()->LineHeight() / 2));
    ASSERT_TRUE(ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT);
    if (start.rfind("Reset", 0) == 0) {
      MainForm->Menu_ResetApplicationClick();
      Ticks(2);
    }
    if (start.find("menu") != std::string::npos) MainForm->RunClick();
    else frame->Button("Btn_Run")->trigger();
    for (int i = 0; i < 40 && panel().find("breakpoint") == std::string::npos; ++i) Ticks(1);
    Ticks(10);   // the message stays while the script stands there
    EXPECT_EQ(RunMode, 1) << "the terminal goes on; the script stands";
    EXPECT_EQ(panel(), "Script hit breakpoint in line 7 .");
    EXPECT_EQ(mode(), "S.Stopped");
    EXPECT_EQ(ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT, SLR_BREAKPOINT);

    // Without the mark Run goes on from the breakpoint: both say so again.
    ClearScriptBreakpoints();
    frame->Button("Btn_Run")->trigger();
    Ticks(4);
    EXPECT_EQ(mode(), "Running");
    EXPECT_EQ(panel().rfind("script running", 0), 0u) << panel();
  }
  MainForm->hide();
}

// With the terminal stopped a press on a display line in the emulator's picture selects it, the
// emulator marks it, and a drag moves it in the application.
TEST_F(MainWindowEditing, DragOnTheEmulatorMovesTheLineAndMarksIt) {
  MainForm->StopClick();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  // The graphic editor draws the page too before the drag: the mark is where the emulator drew it.
  Pages()->PC_CurrentPage->setCurrentWidget(Pages()->TS_PageEditor);
  Ticks(4);
  Pages()->PC_CurrentPage->setCurrentWidget(Pages()->TS_DisplayLines);
  Ticks(4);
  ASSERT_EQ(CurrentPageNr, 0);
  // Line 3 of the demo's first page: "Speed: ***.* km/h" at 8,40.
  const EEP_DisplDef& d = APPL_GetPageLine(0, 3)->u.displ;
  ASSERT_EQ(d.x, 8);
  auto at = [](int x, int y) { return QPoint(x * LcdEmuForm->ZoomX() / 16 + 1, y * LcdEmuForm->ZoomY() / 16 + 1); };
  QWidget* image = LcdEmuForm->Image1;
  QTest::mousePress(image, Qt::LeftButton, {}, at(20, 44));
  Ticks(1);
  EXPECT_EQ(CurrentDisplayLine, 3);
  EXPECT_EQ(EditedObjectMark.on, 1) << "the emulator marks the line being edited";
  for (int dx : {4, 12, 24}) {
    QMouseEvent move(QEvent::MouseMove, at(20 + dx, 44), image->mapToGlobal(at(20 + dx, 44)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(image, &move);
    Ticks(1);
  }
  QTest::mouseRelease(image, Qt::LeftButton, {}, at(44, 44));
  Ticks(1);
  EXPECT_EQ(d.x, 32) << "the line moved with the mouse";
  EXPECT_EQ(d.y, 40);
  // The graphic editor, behind its tab, still holds the page as it was before the drag.
  QMetaObject::invokeMethod(Editor()->PageEditTimer, "timeout");
  Ticks(1);
  EXPECT_EQ(EditedObjectMark.x1, 32) << "the mark stayed where the line was";
  const ObjectArea* area = GetObjectArea(FindObjectAreaById(3));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(std::min(area->x1, area->x2), 32) << "a click on the emulator would find the line where it was";
  ToolSettings.MarkEditedLine = 0;
  Ticks(1);
  EXPECT_EQ(EditedObjectMark.on, 0) << "without the setting no mark";
  ToolSettings.MarkEditedLine = 1;
  // Undo of the Display Lines tab brings the dragged line back to where it was, and Redo moves it again.
  auto* undo = Pages()->findChild<QPushButton*>("Btn_UndoPageDisp");
  ASSERT_NE(undo, nullptr);
  undo->click();
  Ticks(1);
  EXPECT_EQ(APPL_GetPageLine(0, 3)->u.displ.x, 8) << "Undo after a drag on the emulator";
  EXPECT_EQ(APPL_GetPageLine(0, 3)->u.displ.y, 40);
}

// A right click on the emulator's picture opens the display-line insert menu, also while the demo
// (a touch terminal) runs, where the right button is no touch; new lines go where the click was.
TEST_F(MainWindowEditing, RightClickOnTheEmulatorOpensTheInsertMenu) {
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    if (running) MainForm->RunClick();
    else MainForm->StopClick();
    Ticks(4);
    const int page = CurrentPageNumber();
    const QPoint at(LcdEmuForm->Image1->width() / 2, LcdEmuForm->Image1->height() * 3 / 4);
    QTest::mousePress(LcdEmuForm->Image1, Qt::RightButton, {}, at);
    QTest::mouseRelease(LcdEmuForm->Image1, Qt::RightButton, {}, at);
    Ticks(1);
    QMenu* menu = Pages()->Pop_InsertDisplayLine;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(InsertMenuSource, INSERT_FROM_EMULATOR);
    EXPECT_EQ(EmulatorRightClickPos.x, LcdEmuForm->Mouse().rightLcdX);
    EXPECT_EQ(EmulatorRightClickPos.y, LcdEmuForm->Mouse().rightLcdY);
    EXPECT_EQ(CurrentPageNumber(), page) << "the right button touched nothing";
    menu->hide();
    Ticks(1);
    EXPECT_FALSE(menu->isVisible()) << "one menu per click";
  }
}

// A window opened from a context menu opens beside the control that was right-clicked, however long
// the user read the menu before choosing its item: the choice is the input that counts, not the
// right click (the tool's clock is moved on 11 s while the menu shows).
TEST_F(MainWindowEditing, AMenuItemChosenLongAfterTheRightClickOpensItsWindowBesideTheControl) {
  MainForm->show();   // windows are placed beside what opened them while the main window shows
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Variables);
  ASSERT_TRUE(WaitForSettledLayout(MainForm));
  TStringGrid* grid = MainForm->VariablesTab->SG_VarDefs;
  QWidget* port = grid->viewport();
  const QRect cell = grid->visualRect(grid->model()->index(1, 1));
  ASSERT_FALSE(cell.isEmpty());
  const QPoint at = cell.center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
  QApplication::sendEvent(port, &rightClick);
  QMenu* menu = MainForm->VariablesTab->Pop_Variables;
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
  Plat_AdvanceVirtualClock(11'000'000'000);
  QAction* item = menu->findChild<QAction*>("Pop_VAR_NewInternalVar");
  ASSERT_NE(item, nullptr);
  bool shown = false;
  QRect placedBeside, frame;
  WhenModalShows([&](QWidget* prompt) {
    shown = true;
    placedBeside = prompt->property("placedBesideControl").toRect();
    frame = prompt->frameGeometry();
    ClickButton(prompt, "Cancel");
  });
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  const QRect control(port->mapToGlobal(cell.topLeft()), cell.size());
  auto text = [](const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString(); };
  EXPECT_TRUE(placedBeside.isValid() && placedBeside.intersects(control))
      << "placed beside " << text(placedBeside) << ", the cell right-clicked at " << text(control);
  EXPECT_LE(GapBetween(frame, placedBeside), 2) << "the prompt at " << text(frame);
}

// The Display Lines tab of a window of the default size, 1,024 x 700, in English, German and
// French: every field of the property panel, on every element tab, is in sight without sideways
// scrolling and shows its whole caption or item.
TEST_F(MainWindowEditing, PropertyPanelFitsTheDefaultWindowInEveryLanguage) {
  MainForm->show();
  MainForm->resize(1024, 700);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  Pages()->PC_CurrentPage->setCurrentWidget(Pages()->TS_DisplayLines);
  QApplication::processEvents();
  TStringGrid* grid = Pages()->SG_DisplayLines;
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 3)).center());
  TDisplayLinePropPanel* panel = Pages()->TC_DisplayLineProp;
  ASSERT_TRUE(panel->isVisible());
  QWidget* view = Pages()->ScrollB_DLprops->viewport();
  InstallHelpStartPages(folder);
  ShowSettingsTab(1);   // the language box lists the installed help languages
  for (int language : {1, 49, 33}) {
    ASSERT_TRUE(ChooseLanguageInBox(language));
    Ticks(2);
    QApplication::processEvents();
    EXPECT_LE(MainForm->minimumSizeHint().width(), 1024) << "language " << language << ": the window cannot be as narrow";
    EXPECT_LE(MainForm->width(), 1024) << "language " << language;
    for (int tab = 0; tab < panel->PC_DispLineProps->count(); ++tab) {
      panel->PC_DispLineProps->setCurrentIndex(tab);
      QApplication::processEvents();
      SCOPED_TRACE("language " + std::to_string(language) + ", tab " + panel->PC_DispLineProps->tabText(tab).toStdString());
      for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (!w->isVisible() || qobject_cast<QAbstractItemView*>(w->parentWidget()) || w->inherits("QScrollBar")) continue;
        const QString what = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
        const int right = w->mapTo(view, QPoint(w->width(), 0)).x();
        EXPECT_LE(right, view->width()) << what.toStdString() << " reaches past the panel";
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
        // Fixed-size step buttons ("+", "-") are drawn for their size.
        if (!text.isEmpty() && w->minimumSize() != w->maximumSize())
          EXPECT_GE(w->width(), w->sizeHint().width()) << what.toStdString() << " cuts \"" << text.toStdString() << "\" (panel "
                                                       << panel->width() << " of " << panel->minimumSizeHint().width() << ", view " << view->width() << ")";
      }
    }
  }
  Pages()->grab().save(QString(VISTREL_BINARY_DIR) + "/display_lines_panel_fr.png");
  MainForm->Combo_Language->setCurrentIndex(0);
  Ticks(2);
}

}  // namespace

namespace {

// Counts the paints of one widget that cover all of it.
class WholePaints : public QObject {
public:
  explicit WholePaints(QWidget* w) : watched(w) { w->installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == watched && e->type() == QEvent::Paint && static_cast<QPaintEvent*>(e)->rect().contains(watched->rect()))
      ++count;
    return false;
  }
  QWidget* watched;
};

// What the tool does again after each edit of a field (the other main tabs brought up to date, the
// skill level's tabs) changes nothing on the screen when nothing changed: the main tab widget is
// not laid out and repainted as a whole, which on the Pages tab made each typed field cost a
// repaint of the whole window.
TEST_F(MainWindowEditing, WhatAnEditDoesAgainRepaintsNoWholeTabWidget) {
  MainForm->show();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  auto showDisplayLines = [] {
    Pages()->PC_CurrentPage->setCurrentWidget(Pages()->TS_DisplayLines);
    Pages()->SG_DisplayLines->SelectCell(1, 1);
    Ticks(2);
  };
  struct Case {
    const char* what;
    std::function<void()> again;
  };
  const Case cases[] = {
      {"the other main tabs", [] { Pages()->RefreshOtherTabs(0x77); }},
      {"the skill level's tabs", [] { MainMenus_ApplySkillLevel(ToolSettings.UserSkills); }},
  };
  // Laid out and painted to the end, layouts asked for while settling included.
  auto settle = [] {
    ASSERT_TRUE(WaitForSettledLayout(MainForm));
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
    }
  };
  for (const Case& c : cases) {
    showDisplayLines();
    // Once to reach what it leaves, then again: that one has nothing to change.
    c.again();
    settle();
    WholePaints main(MainForm->PC_Main);
    c.again();
    settle();
    EXPECT_EQ(main.count, 0) << c.what;
  }
}

// The Display Lines tab of the demo's first page, shown, with the grid's row of a line clicked.
void ShowDisplayLinesTab() {
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  MainForm->CurrentPageTabs->PC_CurrentPage->setCurrentWidget(MainForm->CurrentPageTabs->TS_DisplayLines);
}
void ClickDisplayLineRow(int line) {
  TStringGrid* grid = MainForm->CurrentPageTabs->SG_DisplayLines;
  const int row = FindDisplayLineGridRow(line);
  ASSERT_GE(row, 1) << "line " << line;
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(row - 1, DLC_X)).center());
}

// A colour chosen in the property panel is the line's, and the grid's Color column shows it: typed
// (the edit ends with Tab), stepped with the arrows and picked in the colour picker, with the
// terminal stopped and running; selecting another line and this one again keeps it.
TEST_F(MainWindowEditing, ColoursChosenInThePanelStayWithTheLine) {
  MainForm->show();
  ShowDisplayLinesTab();
  Ticks(4);
  ASSERT_EQ(CurrentPageNr, 0);
  TDisplayLinePropPanel* panel = Pages()->TC_DisplayLineProp;
  auto line = [](int n) -> const EEP_DisplDef& { return APPL_GetPageLine(0, n)->u.displ; };
  struct Way {
    const char* what;
    TColorEdit* edit;
    std::function<void()> choose;
  };
  const Way ways[] = {
      {"typed", panel->Ed_DisplFgColor,
       [panel] {
         MainForm->activateWindow();   // the running terminal's emulator may hold the keyboard
         ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm, kWindowWaitMs));
         panel->Ed_DisplFgColor->setFocus();
         panel->Ed_DisplFgColor->selectAll();
         QTest::keyClicks(panel->Ed_DisplFgColor, "4");
         QTest::keyClick(panel->Ed_DisplFgColor, Qt::Key_Tab);
       }},
      {"arrows", panel->Ed_DisplBgColor,
       [panel] {
         QTest::mouseClick(panel->Ud_DisplBgColor->Up, Qt::LeftButton);
         Ticks(2);
         QTest::mouseClick(panel->Ud_DisplBgColor->Up, Qt::LeftButton);
       }},
      {"picker", panel->Ed_DisplBgColor2,
       [panel] {
         WhenModalShows([](QWidget* w) {
           auto* picker = qobject_cast<TColorPickerF*>(w);
           ASSERT_NE(picker, nullptr);
           picker->SelectedColor8 = 0x1C;
           picker->Btn_OK->click();
         });
         QTest::mouseDClick(panel->Ed_DisplBgColor2, Qt::LeftButton);
       }},
  };
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    if (running) MainForm->RunClick();
    else MainForm->StopClick();
    Ticks(4);
    for (const Way& w : ways) {
      SCOPED_TRACE(w.what);
      for (int n : {3, 4}) {
        EEP_DisplDef& d = APPL_GetPageLine(0, n)->u.displ;
        d.fgColor = d.bgColor = d.bgColor2 = COLOR_DEFAULT;
      }
      Pages()->RefreshDisplayLinesTab(0x05);
      ClickDisplayLineRow(3);
      Ticks(2);
      ASSERT_EQ(panel->LAB_DisplayCmdProperties->text(), "3");
      ASSERT_EQ(w.edit->text(), "-1");
      w.choose();
      // A text typed while the page is being shown again is taken once the main timer has shown it.
      ASSERT_TRUE(WaitUntil([panel] { return !panel->RetryPending(); }, [] { Ticks(1); }));
      Ticks(2);
      const std::string shown = w.edit->text().toStdString();
      EXPECT_NE(shown, "-1") << "the field shows the colour chosen";
      const tColor held[3] = {line(3).fgColor, line(3).bgColor, line(3).bgColor2};
      const tColor chosen = w.edit == panel->Ed_DisplFgColor ? held[0] : w.edit == panel->Ed_DisplBgColor ? held[1] : held[2];
      EXPECT_EQ(DisplayColorToText(chosen), shown) << "the line holds what the field shows";
      const int row = FindDisplayLineGridRow(3);
      EXPECT_EQ(Pages()->SG_DisplayLines->Cell(DLC_COLOR, row).toStdString(),
                DisplayLineRowCells(*APPL_GetPageLine(0, 3), 3)[DLC_COLOR])
          << "the grid's Color column shows what the line holds";
      ClickDisplayLineRow(4);
      Ticks(2);
      ClickDisplayLineRow(3);
      Ticks(2);
      EXPECT_EQ(line(3).fgColor, held[0]) << "kept after another line was selected";
      EXPECT_EQ(line(3).bgColor, held[1]);
      EXPECT_EQ(line(3).bgColor2, held[2]);
      EXPECT_EQ(w.edit->text().toStdString(), shown);
    }
  }
}

// A jump from a message to a display line selects the line in the grid and shows it in the panel:
// what is typed into the panel then goes to that line, not to the one shown before.
TEST_F(MainWindowEditing, JumpFromAMessageShowsTheLineInThePanel) {
  MainForm->show();
  MainForm->StopClick();
  ShowDisplayLinesTab();
  Ticks(4);
  ClickDisplayLineRow(1);
  Ticks(2);
  TDisplayLinePropPanel* panel = Pages()->TC_DisplayLineProp;
  ASSERT_EQ(panel->LAB_DisplayCmdProperties->text(), "1");
  const int16_t x1 = APPL_GetPageLine(0, 1)->u.displ.x;
  LogMessage(63, "INTP: (page 0, line 2) Test: something is wrong here");
  Ticks(2);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
  QApplication::processEvents();
  QTextEdit* list = MainForm->RichEd_ErrorsAndMessages;
  QTextCursor at = list->document()->find("(page 0, line 2) Test");
  ASSERT_FALSE(at.isNull()) << list->toPlainText().toStdString();
  list->ensureCursorVisible();
  list->setTextCursor(at);
  list->ensureCursorVisible();
  const QPoint where = list->cursorRect(at).center();
  QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, where);
  Ticks(2);
  ASSERT_EQ(MainForm->PC_Main->currentWidget(), MainForm->TS_Pages);
  EXPECT_EQ(GetCurrentDisplayLineOfGrid(), 2) << "the grid selects the line of the message";
  EXPECT_EQ(panel->LAB_DisplayCmdProperties->text(), "2") << "and the panel shows it";
  panel->ED_DisplXPos->setFocus();
  panel->ED_DisplXPos->selectAll();
  QTest::keyClicks(panel->ED_DisplXPos, "12");
  QTest::keyClick(panel->ED_DisplXPos, Qt::Key_Return);
  Ticks(2);
  EXPECT_EQ(APPL_GetPageLine(0, 2)->u.displ.x, 12);
  EXPECT_EQ(APPL_GetPageLine(0, 1)->u.displ.x, x1) << "the line shown before the jump keeps its place";
}

// A column that names the line a row stands for ("Nr") takes no typing, on every grid of the page
// tabs and the Global Events tab: a number typed there would write the row over another line.
TEST_F(MainWindowEditing, NoGridTakesATypedLineNumber) {
  ShowDisplayLinesTab();
  Ticks(4);
  int grids = 0;
  QWidget* globalEvents = MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents");
  ASSERT_NE(globalEvents, nullptr);
  QList<TStringGrid*> all = Pages()->findChildren<TStringGrid*>();
  for (TStringGrid* g : globalEvents->findChildren<TStringGrid*>()) all.push_back(g);
  for (TStringGrid* g : all) {
    if (g->ColCount() < 1 || g->Cell(0, 0) != "Nr" || g->RowCount() < 2) continue;
    SCOPED_TRACE(g->objectName().toStdString());
    ++grids;
    const QModelIndex nr = g->model()->index(0, 0);
    EXPECT_FALSE(g->model()->flags(nr) & Qt::ItemIsEditable);
    const EEP_PageDef page = *APPL_GetPage(0);
    const QString before = g->Cell(0, 1);
    EXPECT_FALSE(g->model()->setData(nr, before == "1" ? "3" : "1", Qt::EditRole));
    EXPECT_EQ(g->Cell(0, 1), before);
    EXPECT_EQ(std::memcmp(&page, APPL_GetPage(0), sizeof page), 0);
  }
  EXPECT_GE(grids, 4) << "display lines, event definitions, other commands, global events";
}

// After an edit a sub-tab of the current page takes, its Undo brings back the page as it was before
// and Edit > Redo the page as the edit left it: every grid of the sub-tabs (a cell typed as a user
// types), the page header's name and the property panel's Bargraph tab.
TEST_F(MainWindowEditing, UndoAndRedoFollowEveryAcceptedEditOfThePageTabs) {
  MainForm->show();
  MainForm->StopClick();
  ShowDisplayLinesTab();
  Ticks(4);
  QAction* redo = MainForm->findChild<QAction*>("MI_EditRedo");
  ASSERT_NE(redo, nullptr);
  auto typeInto = [](QLineEdit* e, const char* text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  };
  struct Edit {
    QWidget* tab;
    std::string what;
    std::function<void()> edit;
  };
  std::vector<Edit> edits;
  for (int i = 0; i < Pages()->PC_CurrentPage->count(); ++i) {
    QWidget* tab = Pages()->PC_CurrentPage->widget(i);
    if (tab == Pages()->TS_PageEditor) continue;   // the graphic editor keeps a history of its own
    for (TStringGrid* g : tab->findChildren<TStringGrid*>()) {
      const int col = g->ColCount() - 1;
      edits.push_back({tab, g->objectName().toStdString(), [g, col] { TypeIntoGridCell(g, col, 1, "Level=7"); }});
    }
  }
  ASSERT_GE(edits.size(), 3u) << "display lines, event definitions, other commands";
  edits.push_back({Pages()->TS_PageHeader, "page name", [typeInto] { typeInto(Pages()->PageHeaderPanel->Ed_PageName, "Renamed"); }});
  edits.push_back({Pages()->TS_DisplayLines, "Bargraph tab", [typeInto] {
                     ClickDisplayLineRow(6);
                     Ticks(2);
                     auto* ticks = Pages()->TC_DisplayLineProp->findChild<QLineEdit*>("Ed_BarTickCount");
                     ASSERT_NE(ticks, nullptr);
                     ASSERT_TRUE(ticks->isVisibleTo(Pages()->TC_DisplayLineProp));
                     typeInto(ticks, "7");
                   }});
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    Pages()->PC_CurrentPage->setCurrentWidget(e.tab);
    Ticks(2);
    const EEP_PageDef before = *APPL_GetPage(0);
    e.edit();
    Ticks(2);
    const EEP_PageDef after = *APPL_GetPage(0);
    ASSERT_NE(std::memcmp(&before, &after, sizeof before), 0) << "the edit was taken";
    QPushButton* undo = nullptr;
    for (QPushButton* b : e.tab->findChildren<QPushButton*>())
      if (b->objectName().startsWith("Btn_Undo")) undo = b;
    ASSERT_NE(undo, nullptr);
    undo->click();
    Ticks(2);
    EXPECT_EQ(std::memcmp(&before, APPL_GetPage(0), sizeof before), 0) << "Undo brings back the page as it was";
    redo->trigger();
    Ticks(2);
    EXPECT_EQ(std::memcmp(&after, APPL_GetPage(0), sizeof after), 0) << "Redo brings the edit back";
  }
}

// A text of several lines pasted into any field of the page tabs, the Global Events tab or the Text
// Array tab (every line edit there and the last editable column of every grid) is kept whole in the
// application file or refused with a word: the file's reader would end the field at the break and
// lose the rest. What a field does not write leaves the file as it was.
TEST_F(MainWindowEditing, APastedTextOfSeveralLinesIsKeptWholeOrRefused) {
  MainForm->show();
  MainForm->StopClick();
  ShowDisplayLinesTab();
  Ticks(4);
  const std::string file = folder + "/paste.klv";
  auto saved = [&file] {
    EXPECT_TRUE(SaveProgramFile(file.c_str(), SAVE_ALL_BUT_FONT_DATA));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Every text the window shows that could tell of a refusal.
  auto told = [] {
    std::string all = MainForm->ED_StatusMessage->text().toStdString() + "\n" +
                      MainForm->RichEd_ErrorsAndMessages->toPlainText().toStdString();
    for (QLabel* l : MainForm->findChildren<QLabel*>())
      if (l->isVisible()) all += "\n" + l->text().toStdString();
    return all;
  };
  const QString pasted = "PasteHead\nPasteTail";
  auto paste = [&pasted](QLineEdit* e) {
    QApplication::clipboard()->setText(pasted);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Return);
  };
  struct Tab {
    QWidget* page;      // what becomes current in its tab widget
    QWidget* within;    // where the fields are
  };
  std::vector<Tab> tabs;
  for (int i = 0; i < Pages()->PC_CurrentPage->count(); ++i)
    if (Pages()->PC_CurrentPage->widget(i) != Pages()->TS_PageEditor)
      tabs.push_back({Pages()->PC_CurrentPage->widget(i), Pages()->PC_CurrentPage->widget(i)});
  for (const char* name : {"TS_GlobalEvents", "TS_TextArray"})
    if (QWidget* w = MainForm->PC_Main->findChild<QWidget*>(name)) tabs.push_back({w, w});
  int fields = 0;
  for (const Tab& t : tabs) {
    auto show = [&t] {
      if (auto* pc = qobject_cast<QTabWidget*>(t.page->parentWidget() ? t.page->parentWidget()->parentWidget() : nullptr))
        pc->setCurrentWidget(t.page);
      if (t.page->parentWidget() && t.page->parentWidget()->parentWidget() == Pages()->PC_CurrentPage)
        MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
      Ticks(2);
    };
    show();
    struct Field {
      std::string name;
      std::function<void()> paste;
      std::function<QString()> shown;
    };
    std::vector<Field> places;
    for (QLineEdit* e : t.within->findChildren<QLineEdit*>()) {
      if (!e->isVisible() || !e->isEnabled() || e->isReadOnly() || qobject_cast<QAbstractItemView*>(e->parentWidget()) ||
          (e->parentWidget() && qobject_cast<QAbstractItemView*>(e->parentWidget()->parentWidget())))
        continue;
      places.push_back({e->objectName().toStdString(), [e, paste] { paste(e); }, [e] { return e->text(); }});
    }
    for (QAbstractItemView* v : t.within->findChildren<QAbstractItemView*>()) {
      QAbstractItemModel* m = v->model();
      // The tool names its grids; the unnamed views are the lists of combo boxes.
      if (!m || m->rowCount() < 1 || !v->isVisible() || v->objectName().isEmpty()) continue;
      int col = -1;
      for (int c = 0; c < m->columnCount(); ++c)
        if (m->flags(m->index(0, c)) & Qt::ItemIsEditable) col = c;
      if (col < 0) continue;
      const QModelIndex at = m->index(0, col);
      places.push_back({v->objectName().toStdString() + " column " + std::to_string(col),
                        [v, at, paste] {
                          v->setCurrentIndex(at);
                          v->edit(at);
                          QLineEdit* editor = nullptr;
                          for (QLineEdit* e : v->findChildren<QLineEdit*>())
                            if (e->isVisible()) editor = e;
                          ASSERT_NE(editor, nullptr) << "no cell editor opened in " << v->objectName().toStdString();
                          paste(editor);
                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        },
                        [m, at] { return m->data(at, Qt::DisplayRole).toString(); }});
    }
    for (const Field& f : places) {
      SCOPED_TRACE(f.name);
      show();
      const std::string before = saved();
      const std::string toldBefore = told();
      f.paste();
      Ticks(2);
      // Fields the tab takes with its Apply button are taken so.
      if (saved() == before)
        for (QPushButton* b : t.within->findChildren<QPushButton*>())
          if (b->objectName().startsWith("Btn_Apply") && b->isVisible()) b->click();
      Ticks(2);
      const std::string after = saved();
      ++fields;
      // What the file holds of the pasted text is whole: its first line followed by the second (the
      // break written out in a few characters at most), never the first alone.
      for (size_t at = after.find("PasteHead"); at != std::string::npos; at = after.find("PasteHead", at + 1)) {
        const size_t tail = after.find("PasteTail", at);
        EXPECT_TRUE(tail != std::string::npos && tail <= at + 9 + 4)
            << "the file keeps the first line of the pasted text alone: " << after.substr(at > 40 ? at - 40 : 0, 80);
      }
      if (after == before && f.shown().contains("PasteTail")) {
        const std::string now = told();
        EXPECT_TRUE(now != toldBefore && (now.find("line break") != std::string::npos || now.find("PasteHead") != std::string::npos))
            << "a field that shows the pasted text, which the application does not take, says why";
      }
      // The next field starts from the application as it was.
      ShowDisplayLinesTab();
      Ticks(1);
    }
  }
  EXPECT_GE(fields, 10);
}

}  // namespace
