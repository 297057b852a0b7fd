#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/correction_forms.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/project/file_menu.h"
#include "link/page_helpers.h"
#include "terminal/core/app_data.h"
#include "gui_test_support.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/companion_link.h"
#include "can/can_intf_choice.h"
#include "shell/gui/access_level.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/main_form.h"
#include "shell/gui/main_menus.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/remote_terminal.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/script_ed_frame.h"
#include "shell/msg_box.h"
#include "shell/run_commands.h"
#include "shell/sim_inputs.h"
#include "platform/ini_file.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/terminal_start.h"

namespace {
struct Tool {
  std::string folder;
  explicit Tool(const char* name) {
    folder = UseTemporaryUserFolders(name);
    MsgBoxWindow_Install();
    ToolSettings = ToolSettingsRec();
    LanguageCode = 1;
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    MainForm->Timer1->stop();
  }
  ~Tool() {
    if (MainForm) DestroyApplicationForms();   // the assistant's correction forms go with it
    Companion = CompanionState{};
    ExitRequest = 0;
    AccessLevel = 0;
    SetLanguage(1);
    // What the menus chose (a medium, a port, a level) is no setting of the tests after this one:
    // a tool they start reads its settings file over what is in memory.
    ToolSettings = ToolSettingsRec();
    std::filesystem::remove_all(folder);
  }
};

QMenu* MenuNamed(const char* name) { return MainForm->menuBar()->findChild<QMenu*>(name); }
QAction* ActionNamed(const char* name) { return MainForm->findChild<QAction*>(name); }
void Open(QMenu* menu) { emit menu->aboutToShow(); }

std::vector<QString> Captions(QMenu* menu) {
  std::vector<QString> out;
  for (QAction* a : menu->actions()) {
    out.push_back(a->text());
    if (a->menu()) {
      Open(a->menu());
      for (QAction* b : a->menu()->actions()) out.push_back(b->text());
    }
  }
  return out;
}

std::vector<int> reasons;
int RecordShutdown(int reason) {
  reasons.push_back(reason);
  return 0;
}
}  // namespace

TEST(MainMenus, OptionsCaptionsSkillLevelAndEditorOptions) {
  Tool tool("main_menus_options");
  QMenu* options = MenuNamed("Options1");
  ASSERT_NE(options, nullptr);
  Open(options);
  std::vector<QString> first = Captions(options);
  Open(options);
  EXPECT_EQ(Captions(options), first);
  EXPECT_EQ(options->actions().first()->text(), "&Access Authorisation (0)");
  AccessLevel = 2;
  Open(options);
  EXPECT_EQ(options->actions().first()->text(), "&Access Authorisation (2)");
  EXPECT_EQ(MenuNamed("MI_UserLevel")->title(), "User profile : Expert");
  EXPECT_TRUE(ActionNamed("MI_UserLevel_Expert")->isChecked());
  EXPECT_EQ(ActionNamed("MI_CmdPortRxId")->text(), "CAN-ID RX (command port) = 0x07F1");

  // Novice: only the page tabs stay, and the current page opens in the graphic editor.
  ActionNamed("MI_UserLevel_Novice")->trigger();
  EXPECT_EQ(ToolSettings.UserSkills, 0);
  QTabWidget* pc = MainForm->PC_Main;
  for (int i = 0; i < pc->count(); ++i)
    EXPECT_EQ(pc->isTabVisible(i), pc->widget(i) == MainForm->TS_Pages || pc->widget(i) == MainForm->TS_AllPages ||
                                  pc->widget(i)->objectName().startsWith("TS_CANopen"))
        << pc->widget(i)->objectName().toStdString();
  QTabWidget* sub = MainForm->CurrentPageTabs->PC_CurrentPage;
  EXPECT_EQ(sub->currentWidget(), MainForm->CurrentPageTabs->TS_PageEditor);
  EXPECT_FALSE(sub->isTabVisible(sub->indexOf(MainForm->CurrentPageTabs->TS_EventDefs)));
  Open(options);
  EXPECT_EQ(MenuNamed("MI_UserLevel")->title(), "User profile : Novice");
  ActionNamed("MI_UserLevel_Expert")->trigger();
  EXPECT_TRUE(pc->isTabVisible(pc->indexOf(MainForm->TS_Errors)));
  EXPECT_EQ(sub->currentWidget(), MainForm->CurrentPageTabs->TS_DisplayLines);

  // A tab size of 20 is refused in the open dialog naming 3..8; 5 is taken, by the editor too.
  QString refusal;
  WhenModalShows([&refusal](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>("Edit1");
    edit->setText("20");
    ClickButton(w, "OK");
    refusal = w->isVisible() ? w->findChild<QLabel*>("Lab_Refusal")->text() : "(closed)";
    edit->setText("5");
    ClickButton(w, "OK");
  });
  ActionNamed("MI_ScriptEditor_TabSize")->trigger();
  EXPECT_EQ(refusal, "\"20\" is outside 3..8; enter a whole number in 3..8, or Cancel to keep 3.");
  EXPECT_EQ(ToolSettings.ScriptEditorTabWidth, 5);
  EXPECT_EQ(MainForm->ScriptEdFrame1->Settings().tabWidth, 5);
  Open(options);
  EXPECT_EQ(ActionNamed("MI_ScriptEditor_TabSize")->text(), "Editor tab size : 5");

  // An analog input edited through its item follows the new stimulus at once.
  WhenModalShows([](QWidget* w) {
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
      if (e->isVisible()) e->setText("75");
    ClickButton(w, "OK");
  });
  ActionNamed("MI_SimAnalogInput1")->trigger();
  EXPECT_EQ(ToolSettings.SimAnalogInput[1], "75");
  EXPECT_EQ(SimAnalogInputValue(1), 767);
  Open(options);
  EXPECT_TRUE(ActionNamed("MI_SimAnalogInput1")->text().startsWith("analog_in[1] : 75 %\t Stimulus: 75"));

  // Cancel keeps what the user had, in the analog input and in the DAQ channel source, whatever
  // was typed into the field.
  for (const char* item : {"MI_SimAnalogInput1", "MI_DAQChannel0"}) {
    const std::string sourceBefore = DaqSourceText(DaqChannelSourceCode(0));
    WhenModalShows([](QWidget* w) {
      for (QLineEdit* e : w->findChildren<QLineEdit*>())
        if (e->isVisible()) e->setText("analog_in[1]");
      ClickButton(w, "Cancel");
    });
    ActionNamed(item)->trigger();
    EXPECT_EQ(ToolSettings.SimAnalogInput[1], "75") << item;
    EXPECT_EQ(DaqSourceText(DaqChannelSourceCode(0)), sourceBefore) << item;
  }

  // The memory card toggles its caption.
  ActionNamed("MI_SimMemoryCard")->trigger();
  Open(options);
  EXPECT_EQ(ActionNamed("MI_SimMemoryCard")->text(), "Simulated memory ca&rd: REMOVED");
  ActionNamed("MI_SimMemoryCard")->trigger();
  Open(options);
  EXPECT_EQ(ActionNamed("MI_SimMemoryCard")->text(), "Simulated memory ca&rd: Inserted");
}

TEST(MainMenus, ToolsItemsAndTheirStates) {
  Tool tool("main_menus_tools");
  QMenu* tools = MainForm->Tools1;
  // The items that other parts of the window add stay.
  for (const char* name : {"PlayCANLogfile", "MI_CANSimulator", "MI_ResetCAN",
                           "MI_CallLoggerUtility", "MI_Tools_AUTOSAR_Import"})
    EXPECT_NE(ActionNamed(name), nullptr) << name;

  TerminalConstants.graph_funcs_s |= 0x100;
  Open(tools);
  EXPECT_TRUE(MainForm->Menu_FontEditor->isEnabled());
  EXPECT_TRUE(ActionNamed("MI_CallLoggerUtility")->isEnabled());
  Companion.loggerToolState = 1;   // a companion tool is linked
  Open(tools);
  EXPECT_FALSE(MainForm->Menu_FontEditor->isEnabled());
  EXPECT_FALSE(MainForm->Menu_ImportUserFont->isEnabled());
  EXPECT_FALSE(ActionNamed("MI_CallLoggerUtility")->isEnabled());
  EXPECT_TRUE(ActionNamed("PlayCANLogfile")->isEnabled());
  Companion.loggerToolState = -1;

  reasons.clear();
  MainMenus_ShutdownFn = RecordShutdown;
  for (const char* name : {"MI_ShutdownPowerLoss", "MI_ShutdownOperator", "MI_ShutdownTemperature"})
    ActionNamed(name)->trigger();
  MainMenus_ShutdownFn = SimulateSystemShutdown;
  EXPECT_EQ(reasons, (std::vector<int>{0x10000, 0x20000, 0x40000}));
}

// The items of the File, View, Options, Tools and Icon menus each open their window: a modal
// dialog of the class named (closed again with Cancel), or a tab in front.
TEST(MainMenus, EveryItemOpensItsWindow) {
  Tool tool("main_menus_items");
  static QString shown, title;
  const struct {
    const char* item;
    const char* window;   // class of the modal window; null: a tab in front, named by `tab`
    const char* tab;
  } rows[] = {
      {"GeneralKLVOptions1", "TOpt1Form", nullptr},
      {"MemoryDistribution1", "TNrPagForm", nullptr},
      {"Menu_SupportedGraphicFunctions", "TGraphFuncSupportForm", nullptr},
      {"MI_DisplaySetup", "TDisplaySetupForm", nullptr},
      {"CANsettings1", "TUserCANform", nullptr},
      {"Menu_CANintfSel", "TCanIntfForm1", nullptr},
      {"MI_CheckBuiltInFonts", "TCheckListF", nullptr},
      {"MI_ViewTargetMemoryUsage", "TMemoEditForm", nullptr},
      {"MI_Diagram_Ch3", "TMemoEditForm", nullptr},
      {"MI_ViewGlobalArray", "TMemoEditForm", nullptr},
      {"View1", nullptr, "TS_Icons"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.item);
    QList<QAction*> found = MainForm->findChildren<QAction*>(r.item);
    ASSERT_EQ(found.size(), 1) << "one item of this name";
    shown.clear();
    title.clear();
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
    if (r.window)
      WhenModalShows([](QWidget* w) {
        shown = w->metaObject()->className();
        title = w->windowTitle();
        static_cast<QDialog*>(w)->reject();
      });
    found[0]->trigger();
    if (r.window) EXPECT_EQ(shown, r.window);
    else EXPECT_EQ(MainForm->PC_Main->currentWidget()->objectName(), r.tab);
    if (QString(r.item) == "MI_Diagram_Ch3") EXPECT_TRUE(title.contains("3")) << title.toStdString();
  }
  // The diagram memories' submenu sums them up in its title; the Tools menu has no second copy.
  QMenu* view = MenuNamed("View2");
  Open(view);
  EXPECT_TRUE(MainForm->findChild<QMenu*>("MI_DiagramMemoryStatus")->title().startsWith("Diagram channel memories: "));
  for (QAction* a : MainForm->Tools1->actions())
    EXPECT_FALSE(a->objectName().startsWith("MI_Diagram") || a->objectName() == "MI_ViewGlobalArray") << a->objectName().toStdString();
  // The file transfer utility sits in the File menu.
  EXPECT_TRUE(MenuNamed("MI_File")->actions().contains(ActionNamed("MI_FileTransferUtility")));
}

TEST(MainMenus, ViewListsTheSimulatedDrives) {
  Tool tool("main_menus_view");
  ASSERT_NE(MenuNamed("View2"), nullptr);
  PFS_FormatRamdisk();
  PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  ASSERT_EQ(PFS_Create(&fcb, "ramdisk/a.txt", 0), 0);
  PFS_Write(&fcb, "hello", 5);
  PFS_Close(&fcb);
  QStringList lines;
  QString caption;
  WhenModalShows([&](QWidget* w) {
    caption = w->windowTitle();
    for (int i = 0; i < ListBoxF->ListBox1->count(); ++i) lines << ListBoxF->ListBox1->item(i)->text();
    ClickButton(w, "OK");
  });
  ActionNamed("MI_ViewRAMDISK")->trigger();
  EXPECT_EQ(caption, "Directory of 'ramdisk/*.*'");
  ASSERT_FALSE(lines.isEmpty());
  QString file = lines.filter("a.txt").value(0);
  // Name padded to 13, "YYYY-MM-DD hh:mm:ss  ", then the size.
  EXPECT_TRUE(QRegularExpression("^a\\.txt {8}\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  5 Byte$").match(file).hasMatch())
      << lines.join('|').toStdString();

  // On the memory card (a folder of the PC, long names): names of 12 to 14 characters (the longest
  // a directory entry gives) each stand in their own column, two blanks before the dates, the
  // heading's date column above them, every line shown whole.
  const std::string card = tool.folder + "/card";
  std::filesystem::create_directories(card);
  ToolSettings.SimulatedMC = card;
  for (const char* name : {"twelve_c.txt", "thirteen_.txt", "fourteen_c.txt"})
    std::ofstream(card + "/" + name) << "0123456789";
  lines.clear();
  QString heading;
  int listWidth = 0, widest = 0;
  bool headingInListFont = false;
  WhenModalShows([&](QWidget* w) {
    heading = ListBoxF->Label1->text();
    headingInListFont = ListBoxF->Label1->font() == ListBoxF->ListBox1->font();
    for (int i = 0; i < ListBoxF->ListBox1->count(); ++i) {
      lines << ListBoxF->ListBox1->item(i)->text();
      widest = std::max(widest, ListBoxF->ListBox1->fontMetrics().horizontalAdvance(lines.back()));
    }
    listWidth = ListBoxF->ListBox1->viewport()->width();
    ClickButton(w, "OK");
  });
  ActionNamed("MI_ViewMemoryCard")->trigger();
  const int dateColumn = heading.indexOf("YYYY");
  for (const char* name : {"twelve_c.txt", "thirteen_.txt", "fourteen_c.txt"})
    EXPECT_EQ(lines.filter(QString(name) + " ").size(), 1) << name << ": " << lines.join('|').toStdString();
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = QRegularExpression("^(\\S+) +\\d{4}-").match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_EQ(line.indexOf(QRegularExpression("\\d{4}-")), dateColumn) << line.toStdString() << " | " << heading.toStdString();
    EXPECT_GE(dateColumn - m.capturedLength(1), 2) << line.toStdString();
  }
  EXPECT_GE(listWidth, widest) << "the sizes are cut at the window's edge";
  EXPECT_TRUE(headingInListFont) << "the heading's columns stand above the list's";

  // F3 shows the emulator, not while the Errors tab is the remote-control terminal.
  if (LcdEmuForm) {
    LcdEmuForm->hide();
    RemoteControlActive = 1;
    MainForm->findChild<QShortcut*>("Key_F3")->activated();
    EXPECT_FALSE(LcdEmuForm->isVisible());
    RemoteControlActive = 0;
    MainForm->findChild<QShortcut*>("Key_F3")->activated();
    EXPECT_TRUE(LcdEmuForm->isVisible());
    // An owned tool window, so that the window manager keeps it above the main window: owned by the
    // main window where there is no X11 desktop (as here), by the desktop's root window on one.
    EXPECT_EQ(LcdEmuForm->windowType(), Qt::Tool);
    ASSERT_NE(LcdEmuForm->windowHandle(), nullptr);
    EXPECT_EQ(LcdEmuForm->windowHandle()->transientParent(), MainForm->windowHandle());
  }
  // F11 asks for an event single step; not while the Script tab is shown.
  EventBreakpoint.singleStep = 0;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
  MainForm->findChild<QShortcut*>("Key_F11")->activated();
  EXPECT_EQ(EventBreakpoint.singleStep, 0);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
  MainForm->findChild<QShortcut*>("Key_F11")->activated();
  EXPECT_EQ(EventBreakpoint.singleStep, 1);
  EventBreakpoint.singleStep = 0;
}

// A double click on a bar graph in the emulator's picture opens the bar graph dialog (buttons,
// bar graphs and diagrams each open their own).
TEST(MainMenus, DoubleClickOnABarGraphInTheEmulatorOpensItsDialog) {
  Tool tool("emu_bar_dblclick");
  MainForm_SetCommandLineArgument(QString::fromStdString(VISTREL_SOURCE_DIR "/examples/demo.rxb"));
  MainForm->Timer1->start();
  for (int i = 0; i < 12; ++i) MainForm->Timer1Timer();
  MainForm->Timer1->stop();
  MainForm_SetCommandLineArgument("");
  SetRunMode(0);
  ASSERT_NE(LcdEmuForm, nullptr);
  LcdEmuForm->show();
  QApplication::processEvents();
  // The demo's bar graph of the first page: at (8, 120), 200 x 16 pixels.
  QPoint at(100 * LcdEmuForm->ZoomX() / 16 + 1, 127 * LcdEmuForm->ZoomY() / 16 + 1);
  ASSERT_EQ(LcdEmuForm->ToLcdX(at.x()), 100);
  static QString shown;   // the dialog is answered from the event loop
  shown.clear();
  WhenModalShows([](QWidget* w) {
    shown = w->metaObject()->className();
    static_cast<QDialog*>(w)->reject();
  });
  // The two clicks of a double click: the press of the first, then the double click.
  QTest::mouseClick(LcdEmuForm->Image1, Qt::LeftButton, {}, at);
  QTest::mouseDClick(LcdEmuForm->Image1, Qt::LeftButton, {}, at);
  // The main timer takes the double click at one of its next ticks.
  WaitUntil([&] { return !shown.isEmpty(); }, [] { MainForm->Timer1Timer(); });
  EXPECT_EQ(shown, "TBargraphDlgForm");
}

// An emulator that did not show at the start and has no place of its own comes up beside the main
// window, clear of it and of the tool's other open windows where the screen has room, whichever way
// the user brings it up.
TEST(MainMenus, AnEmulatorBroughtUpLaterStandsClearOfTheMainAndOtherWindows) {
  struct Entry {
    const char* name;
    std::function<void()> open;
  } entries[] = {
      {"View, LCD simulator", [] { ActionNamed("LCDsimulator1")->trigger(); }},
      {"the Simulator button", [] { MainForm->Btn_ToSimulator->click(); }},
      {"F3", [] { MainForm->findChild<QShortcut*>("Key_F3")->activated(); }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    Tool tool("emu_later");
    ToolSettings_File().WriteInteger("OpenSubWindows", "LcdEmuWindow", 0);
    ASSERT_NE(LcdEmuForm, nullptr);
    ASSERT_FALSE(LcdEmuForm->HasStoredPosition());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The main window at the top of the screen at its least size, the emulator small enough to fit
    // below it, and another window of the tool (as the CAN simulator) in the right part of the room
    // below the main window: the emulator fits only left of that window.
    // (The emulator is made larger than its least size, which its first layout may still raise.)
    const QSize main = MainForm->minimumSizeHint();
    LcdEmuForm->resize(LcdEmuForm->minimumSizeHint().expandedTo(QSize(area.width() - 60 - 160, 300)));
    const QSize emulator = LcdEmuForm->size();
    ASSERT_LE(main.height() + 8 + emulator.height(), area.height()) << "no room below the main window on this screen";
    ASSERT_LE(emulator.width() + 60 + 100, area.width()) << "no room for the other window on this screen";
    MainForm->setGeometry(QRect(area.topLeft(), main));
    MainForm->show();
    QWidget other;
    other.setWindowTitle("other");
    other.setGeometry(QRect(QPoint(area.x() + emulator.width() + 60, area.y() + main.height() + 8), area.bottomRight()));
    other.show();
    QApplication::processEvents();
    ASSERT_FALSE(LcdEmuForm->isVisible());
    entry.open();
    ASSERT_TRUE(WaitUntil([] { return LcdEmuForm->isVisible(); }));
    // A window that grows as it lays itself out is placed again for its size.
    ASSERT_TRUE(WaitForSettledLayout(LcdEmuForm));
    const QRect at = LcdEmuForm->frameGeometry();
    ASSERT_LT(at.width(), other.x() - area.x()) << "the emulator grew beyond the free room";
    EXPECT_FALSE(at.intersects(MainForm->frameGeometry())) << "emulator at " << at.x() << "," << at.y();
    EXPECT_FALSE(at.intersects(other.frameGeometry())) << "emulator at " << at.x() << "," << at.y();
    EXPECT_TRUE(area.contains(at)) << "emulator at " << at.x() << "," << at.y();
  }
}

// Edit, Undo and Redo step through the changes of the Display Lines tab.
TEST(MainMenus, EditMenuUndoesAndRedoesPageChangesStepByStep) {
  Tool tool("edit_undo");
  MainForm_SetCommandLineArgument(QString::fromStdString(VISTREL_SOURCE_DIR "/examples/demo.rxb"));
  MainForm->Timer1->start();
  for (int i = 0; i < 12; ++i) MainForm->Timer1Timer();
  MainForm->Timer1->stop();
  MainForm_SetCommandLineArgument("");
  SetCurrentPageNr(0);
  EEP_DisplDef& d = APPL_GetPageLine(0, 0)->u.displ;
  const int x = d.x;
  PageUndo_Push(0);
  d.x = 100;
  PageUndo_Push(0);
  d.x = 200;
  QMenu* edit = MenuNamed("Edit1");
  ASSERT_NE(edit, nullptr);
  Open(edit);
  QAction* undo = ActionNamed("MI_EditUndo");
  QAction* redo = ActionNamed("MI_EditRedo");
  ASSERT_TRUE(undo && redo);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  undo->trigger();
  EXPECT_EQ(d.x, 100);
  undo->trigger();
  EXPECT_EQ(d.x, x);
  Open(edit);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  redo->trigger();
  EXPECT_EQ(d.x, 100);

  // "New Page" heads the menu and makes a page in the first free slot.
  APPL_GeneralSettings().nr_display_pages = 10;
  QAction* newPage = ActionNamed("NewPage1");
  ASSERT_NE(newPage, nullptr);
  EXPECT_EQ(edit->actions().first(), newPage);
  const int free = NextFreePageIndex(0);
  ASSERT_GE(free, 0);
  newPage->trigger();
  EXPECT_TRUE(PageSlotInUse(free));
  EXPECT_EQ(CurrentPageNr, free);
}


// Each number setting of the menus keeps what its prompt allows and refuses the rest in the open
// dialog naming that range; a refused entry leaves the setting as it was.
TEST(MainMenus, NumberSettingsKeptOrRefusedWithTheirRange) {
  ScriptedDialogs dialogs;   // outlives the windows, whose teardown uninstalls it
  Tool tool("main_menus_number_ranges");
  Dialogs_Install(&dialogs);
  int32_t& tab = ToolSettings.ScriptEditorTabWidth;
  int32_t& lineHeight = ToolSettings.ScriptEditorLineHeightInPixels;
  int32_t& rate = APPL_GeneralSettings().DAQ_samples_per_second;
  struct Case {
    const char* item;
    int32_t* setting;
    const char* typed;
    int32_t stored;   // what the setting holds afterwards
    const char* range;   // the range the refusal names; null when the entry is taken
  };
  const Case cases[] = {
      {"MI_ScriptEditor_TabSize", &tab, "3", 3, nullptr},
      {"MI_ScriptEditor_TabSize", &tab, "8", 8, nullptr},
      {"MI_ScriptEditor_TabSize", &tab, "2", 8, "3..8"},
      {"MI_ScriptEditor_TabSize", &tab, "9", 8, "3..8"},
      {"MI_ScriptEditor_TabSize", &tab, "0", 8, "3..8"},
      {"MI_ScriptEditor_TabSize", &tab, "-5", 8, "3..8"},
      {"MI_ScriptEditor_TabSize", &tab, "99999", 8, "3..8"},
      {"MI_ScriptEditor_TabSize", &tab, "2147483647", 8, "3..8"},
      {"MI_DAQSamplesPerSecond", &rate, "0", 0, nullptr},
      {"MI_DAQSamplesPerSecond", &rate, "2000", 2000, nullptr},
      {"MI_DAQSamplesPerSecond", &rate, "1", 1, nullptr},
      {"MI_DAQSamplesPerSecond", &rate, "2001", 1, "0..2000"},
      {"MI_DAQSamplesPerSecond", &rate, "-5", 1, "0..2000"},
      {"MI_DAQSamplesPerSecond", &rate, "99999", 1, "0..2000"},
      {"MI_DAQSamplesPerSecond", &rate, "2147483647", 1, "0..2000"},
      {"MI_DAQSamplesPerSecond", &rate, "$FFFFFFFF", 1, "0..2000"},
      // The line height takes what its settings key keeps to the next start (0..200).
      {"MI_EditorLineHeight_Pixels", &lineHeight, "200", 200, nullptr},
      {"MI_EditorLineHeight_Pixels", &lineHeight, "0", 0, nullptr},
      {"MI_EditorLineHeight_Pixels", &lineHeight, "201", 0, "0..200"},
      {"MI_EditorLineHeight_Pixels", &lineHeight, "-5", 0, "0..200"},
      {"MI_EditorLineHeight_Pixels", &lineHeight, "99999", 0, "0..200"},
      {"MI_EditorLineHeight_Pixels", &lineHeight, "2147483647", 0, "0..200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.typed);
    const int32_t before = *c.setting;
    const int32_t tabBefore = tab, lineHeightBefore = lineHeight, rateBefore = rate;
    dialogs.asked.clear();
    dialogs.numbers.push_back({IDOK, c.typed});   // after a refusal nothing more is queued: Cancel
    ActionNamed(c.item)->trigger();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(*c.setting, c.stored);
    if (c.range) {
      ASSERT_EQ(dialogs.asked[0].refusals.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].refusals[0], "\"" + std::string(c.typed) + "\" is outside " + c.range +
                                                  "; enter a whole number in " + c.range + ", or Cancel to keep " +
                                                  std::to_string(before) + ".");
    } else {
      EXPECT_TRUE(dialogs.asked[0].refusals.empty());
    }
    for (const int32_t* other : {&tab, &lineHeight, &rate})
      if (other != c.setting)
        EXPECT_EQ(*other, other == &tab ? tabBefore : other == &lineHeight ? lineHeightBefore : rateBefore);
  }
  EXPECT_EQ(MainForm->ScriptEdFrame1->Settings().tabWidth, 8);
  Open(MenuNamed("Options1"));
  EXPECT_EQ(ActionNamed("MI_ScriptEditor_TabSize")->text(), "Editor tab size : 8");
  EXPECT_EQ(ActionNamed("MI_DAQSamplesPerSecond")->text(), "Sample rate: 1 Samples/s");
}

namespace {
// The boxes the dialog under test shows (by its caption); the questions its caller asks after
// OK are answered No.
std::vector<std::string> canIntfBoxes;
std::string canIntfCaption;
int CaptureCanIntfBox(const MsgBoxRequest& r) {
  if (r.caption != canIntfCaption) {
    int buttons[3];
    const int n = MsgBox_Buttons(r.style, buttons);
    return std::find(buttons, buttons + n, IDNO) != buttons + n ? IDNO : buttons[0];
  }
  canIntfBoxes.push_back(r.text);
  return IDOK;
}
// OK either closed the dialog with no box shown, or stayed open with the one refusal expected.
void ExpectOkTookOrRefused(bool closedByOk, const char* refusal) {
  if (refusal) {
    EXPECT_FALSE(closedByOk) << "a refused number closes no dialog";
    ASSERT_EQ(canIntfBoxes.size(), 1u);
    EXPECT_EQ(canIntfBoxes[0], refusal);
  } else {
    EXPECT_TRUE(closedByOk);
    EXPECT_TRUE(canIntfBoxes.empty()) << canIntfBoxes[0];
  }
}
}  // namespace

// The CAN interface dialog from its menu item: OK untouched keeps the record (the local address
// 0.0.0.0 that no interface has among them); a number field keeps what was typed in its range, or
// OK refuses it naming the range and the record keeps all it had.
TEST(MainMenus, CanInterfaceDialogKeepsOrRefusesWhatWasTyped) {
  Tool tool("main_menus_can_interface");
  struct Case {
    const char* field;   // null: nothing typed
    const char* typed;
    const char* refusal;   // what the refusal says; null when OK takes it
    std::function<void(CanInterfaceSettings&)> stored;
  };
  const Case cases[] = {
      {nullptr, "", nullptr, [](CanInterfaceSettings&) {}},
      {"Ed_CvUDP_RemoteServerPort", "4000", nullptr, [](CanInterfaceSettings& s) { s.remoteServerPort = 4000; }},
      {"Ed_CvUDP_RemoteServerPort", "65535", nullptr, [](CanInterfaceSettings& s) { s.remoteServerPort = 65535; }},
      {"Ed_CvUDP_RemoteServerPort", "abc", "Remote server port: \"abc\" is no number (a whole number in 0..65535); it stays 55556.", {}},
      {"Ed_CvUDP_RemoteServerPort", "65536", "Remote server port: \"65536\" is outside 0..65535; it stays 55556.", {}},
      {"Ed_CvUDP_LocalServerPort", "-1", "CAN-via-UDP port: \"-1\" is outside 0..65535; it stays 0.", {}},
      {"Ed_CvUDP_LocalServerPort", "", "CAN-via-UDP port: \"\" is no number (a whole number in 0..65535); it stays 0.", {}},
      {"Ed_NTCAN_net_no", " 7 ", nullptr, [](CanInterfaceSettings& s) { s.ntcanNetNumber = 7; }},
      {"Ed_NTCAN_net_no", "256", "Net: \"256\" is outside 0..255; it stays 0.", {}},
      {"Ed_NTCAN_net_no", "1e3", "Net: \"1e3\" is no number (a whole number in 0..255); it stays 0.", {}},
      {"Ed_CanLightIO", "$0FFF", nullptr, [](CanInterfaceSettings& s) { s.pcanIoPort = 4095; }},
      {"Ed_CanLightIO", "0x200", nullptr, [](CanInterfaceSettings& s) { s.pcanIoPort = 512; }},
      {"Ed_CanLightIO", "600", nullptr, [](CanInterfaceSettings& s) { s.pcanIoPort = 600; }},
      {"Ed_CanLightIO", "0x1FF", "CAN-I/O-Address: \"0x1FF\" is outside 512..4095; it stays $0378.", {}},
      {"Ed_CanLightIO", "$12G", "CAN-I/O-Address: \"$12G\" is no number (a whole number in 512..4095); it stays $0378.", {}},
      {"Ed_CanLightIRQ", "15", nullptr, [](CanInterfaceSettings& s) { s.pcanInterrupt = 15; }},
      {"Ed_CanLightIRQ", "2", "IRQ: \"2\" is outside 3..15; it stays 7.", {}},
      {"Ed_CanLightIRQ", "65539", "IRQ: \"65539\" is outside 3..15; it stays 7.", {}},
      {"Ed_VectorAccessMask", "12", nullptr, [](CanInterfaceSettings& s) { s.vectorAccessMask = 12; }},
      {"Ed_VectorAccessMask", "abc", "access Mask: \"abc\" is no number (a whole number in 0..2147483647); it stays 1.", {}},
      {"Ed_VectorAccessMask", "2147483648", "access Mask: \"2147483648\" is outside 0..2147483647; it stays 1.", {}},
  };
  CanInterfaceSettings start;   // the record as a first start has it: local address 0.0.0.0
  MsgBox_SetPresenter(CaptureCanIntfBox);
  canIntfCaption = "CAN Interface Selection";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field ? c.field : "untouched") + " <- \"" + c.typed + "\"");
    CanIntfSettings = start;
    canIntfBoxes.clear();
    bool shown = false, closedByOk = false;
    WhenModalShows([&](QWidget* w) {
      shown = true;
      if (c.field) w->findChild<QLineEdit*>(c.field)->setText(c.typed);
      w->findChild<QPushButton*>("Btn_Ok")->click();
      closedByOk = !w->isVisible();
      if (w->isVisible()) static_cast<QDialog*>(w)->reject();
    });
    ActionNamed("Menu_CANintfSel")->trigger();
    ASSERT_TRUE(shown);
    CanInterfaceSettings expected = start;
    if (c.stored) c.stored(expected);
    const CanIntfFormValues got = CanIntf_ValuesOf(CanIntfSettings), want = CanIntf_ValuesOf(expected);
    EXPECT_EQ(got.remoteServerPort, want.remoteServerPort);
    EXPECT_EQ(got.localServerPort, want.localServerPort);
    EXPECT_EQ(got.ntcanNet, want.ntcanNet);
    EXPECT_EQ(got.ioPort, want.ioPort);
    EXPECT_EQ(got.interrupt, want.interrupt);
    EXPECT_EQ(got.vectorAccessMask, want.vectorAccessMask);
    EXPECT_EQ(got.localIp, want.localIp);
    EXPECT_EQ(got.remoteIp, want.remoteIp);
    EXPECT_EQ(got.item, want.item);
    EXPECT_EQ(CanIntfSettings.cvudpFlags, expected.cvudpFlags);
    ExpectOkTookOrRefused(closedByOk, c.refusal);
  }
  MsgBox_SetPresenter(nullptr);
}

// The CAN bus dialog from its menu item: OK untouched keeps every bus's settings and flags (bits it
// shows no choice for included); a sample point is kept when it is a whole number in 50..90, else
// OK refuses it naming the range and the settings keep all they had.
TEST(MainMenus, CanBusDialogKeepsOrRefusesWhatWasTyped) {
  Tool tool("main_menus_can_bus");
  UserSettingsRec& u = APPL_UserSettings();
  struct Case {
    const char* typed;   // into CAN 2's sample point; null: nothing typed
    const char* refusal;   // null when OK takes it
    int32_t stored;
  };
  const Case cases[] = {
      {nullptr, nullptr, 70},
      {"50", nullptr, 50},
      {" 90 ", nullptr, 90},
      {"abc", "CAN 2 sample point: \"abc\" is no number (a whole number in 50..90); it stays 70.", 70},
      {"", "CAN 2 sample point: \"\" is no number (a whole number in 50..90); it stays 70.", 70},
      {"49", "CAN 2 sample point: \"49\" is outside 50..90; it stays 70.", 70},
      {"91", "CAN 2 sample point: \"91\" is outside 50..90; it stays 70.", 70},
      {"99999999999", "CAN 2 sample point: \"99999999999\" is no number (a whole number in 50..90); it stays 70.", 70},
  };
  MsgBox_SetPresenter(CaptureCanIntfBox);
  canIntfCaption = "CAN Bus Parameters";
  // Shown, the main window has the dialog placed beside it like every other window of its menus.
  MainForm->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "untouched");
    // Flags with bits the dialog has no box for, and buses 3 and 4 as a file may hold them.
    const uint32_t flags[4] = {0x81, 0x106, 0, 0x12};
    for (int b = 0; b < 4; ++b) u.canFlags[b] = flags[b], u.canSam[b] = 70, u.canSjw[b] = 2, u.canBaud[b] = 250, u.canFdRate[b] = 0;
    u.canSam[0] = 60;
    const UserSettingsRec before = u;
    canIntfBoxes.clear();
    bool shown = false, closedByOk = false;
    WhenModalShows([&](QWidget* w) {
      shown = true;
      EXPECT_TRUE(w->property("placedBesideMainWindow").toBool());
      if (c.typed) w->findChild<QComboBox*>("CB_CAN2_SamplePoint")->setEditText(c.typed);
      w->findChild<QPushButton*>("Btn_OK")->click();
      closedByOk = !w->isVisible();
      if (w->isVisible()) static_cast<QDialog*>(w)->reject();
    });
    ActionNamed("CANsettings1")->trigger();
    ASSERT_TRUE(shown);
    for (int b = 0; b < 4; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(u.canFlags[b], before.canFlags[b]);
      EXPECT_EQ(u.canSam[b], b == 1 ? c.stored : before.canSam[b]);
      EXPECT_EQ(u.canSjw[b], before.canSjw[b]);
      EXPECT_EQ(u.canBaud[b], before.canBaud[b]);
      EXPECT_EQ(u.canFdRate[b], before.canFdRate[b]);
    }
    ExpectOkTookOrRefused(closedByOk, c.refusal);
  }
  MsgBox_SetPresenter(nullptr);
}

// A DAQ channel's source from its menu item: a source is kept, a text that names none is refused in
// the open dialog, naming what a source is, and the channel keeps its source.
TEST(MainMenus, DaqChannelSourceKeptOrRefused) {
  Tool tool("main_menus_daq_channel");
  struct Case {
    const char* typed;
    const char* refusal;   // null when OK takes it
    const char* source;    // a channel's source afterwards
  };
  const std::string longText(81, 'a');
  const Case cases[] = {
      {"analog_in[2]", nullptr, "analog_in[2]"},
      {"mic_in", nullptr, "mic_in"},
      {"pulse_counter[3]", nullptr, "pulse_counter[3]"},
      {"abc", "\"abc\" is no source of a channel (the name of a variable, analog_in[0..3], mic_in, digital_in[0..3], "
              "frequency_in[0..3] or pulse_counter[0..3]); the channel stays mic_in.", "mic_in"},
      {"digital_in[4]", "\"digital_in[4]\" is no source of a channel (the name of a variable, analog_in[0..3], mic_in, "
                        "digital_in[0..3], frequency_in[0..3] or pulse_counter[0..3]); the channel stays mic_in.", "mic_in"},
      {"", "\"\" is no source of a channel (the name of a variable, analog_in[0..3], mic_in, digital_in[0..3], "
           "frequency_in[0..3] or pulse_counter[0..3]); the channel stays mic_in.", "mic_in"},
      {longText.c_str(), "81 characters are more than the 80 this field holds (at most 80); Cancel keeps the text as it was.",
       "mic_in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed).substr(0, 40));
    SetDaqChannelSource(1, "mic_in");
    // Inputs take the first free channels in their order: the channels' sources are judged together.
    auto sources = [] {
      std::vector<std::string> out;
      for (int ch = 0; ch < 8; ++ch) out.push_back(DaqSourceText(DaqChannelSourceCode(ch)));
      return out;
    };
    const std::vector<std::string> before = sources();
    bool shown = false, closedByOk = false;
    QString said;
    WhenModalShows([&](QWidget* w) {
      shown = true;
      auto* f = qobject_cast<TStringEditForm*>(w);
      ASSERT_NE(f, nullptr);
      f->Edit1->setText(c.typed);
      f->Btn_Ok->click();
      closedByOk = !w->isVisible();
      said = f->Lab_Refusal->isVisible() ? f->Lab_Refusal->text() : QString();
      if (w->isVisible()) f->reject();
    });
    Open(MenuNamed("Options1"));
    ActionNamed("MI_DAQChannel1")->trigger();
    ASSERT_TRUE(shown);
    const std::vector<std::string> after = sources();
    if (c.refusal) EXPECT_EQ(after, before);
    else EXPECT_NE(std::find(after.begin(), after.end(), c.source), after.end());
    EXPECT_EQ(closedByOk, c.refusal == nullptr);
    EXPECT_EQ(said.toStdString(), c.refusal ? c.refusal : "");
  }
}

// Assistant > Check & modify variables on current page: the rows of its DAQ grid are chosen, never
// typed into (what was typed there would be kept nowhere). No cell of any row opens an editor, each
// keeps what it showed, and a click still connects the page's line to the row's channel.
TEST(MainMenus, VariablesCheckDaqRowsAreChosenNotTypedInto) {
  Tool tool("main_menus_daq_grid");
  APPL_Modified() = 0;   // a flag left by an earlier case would ask to save before the load
  ASSERT_EQ(LoadProgramFile(VISTREL_SOURCE_DIR "/examples/demo.rxb", 1), 1);
  SelectCurrentPage(0, 1);
  bool shown = false;
  WhenModalShows([&](QWidget* w) {
    shown = true;
    auto* form = qobject_cast<TVarReplaceForm*>(w);
    ASSERT_NE(form, nullptr);
    QTableWidget* grid = form->SG_DAQ;
    form->PageControl1->setCurrentWidget(grid);
    QApplication::processEvents();
    ASSERT_EQ(grid->rowCount(), 8);
    for (int row = 0; row < grid->rowCount(); ++row) {
      EXPECT_EQ(grid->model()->index(row, 0).data().toString().toStdString(), "daq[" + std::to_string(row) + "]");
      for (int col = 0; col < grid->columnCount(); ++col) {
        SCOPED_TRACE(QString("row %1, column %2").arg(row).arg(col).toStdString());
        const QModelIndex at = grid->model()->index(row, col);
        const std::string before = at.data().toString().toStdString();
        EXPECT_FALSE(grid->model()->flags(at) & Qt::ItemIsEditable);
        grid->setCurrentIndex(at);
        grid->edit(at);
        QApplication::processEvents();
        for (QLineEdit* editor : grid->viewport()->findChildren<QLineEdit*>()) {
          if (!editor->isVisible()) continue;
          ADD_FAILURE() << "an editor opened";
          editor->setText("abc");
          QTest::keyClick(editor, Qt::Key_Return);
          QApplication::processEvents();
        }
        EXPECT_EQ(grid->model()->index(row, col).data().toString().toStdString(), before);
      }
    }
    ASSERT_GE(form->model.currentRow, 0);
    const int line = form->model.currentRow + 1;   // grid rows follow the title row
    emit grid->cellClicked(3, 0);
    EXPECT_EQ(form->SG_DispLines->Cell(3, line).toStdString(), "daq[3]");
    form->Btn_Cancel->click();
  });
  ActionNamed("Menu_CheckVarRefsOnCurrentPage")->trigger();
  EXPECT_TRUE(shown);
}
