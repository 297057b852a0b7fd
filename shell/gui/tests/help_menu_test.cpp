#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/gui/variables_tab.h"
#include "design/pages/gui/display_line_panel.h"
#include "shell/remote_terminal.h"
#include <QDialog>
#include <algorithm>
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "gui_test_support.h"
#include "platform/ini_file.h"
#include "platform/key_store.h"
#include "can/can_replay.h"
#include "can/can_simulator.h"
#include "candb/gui/candb_tab_frame.h"
#include "candb/gui/msg_layout_view.h"
#include "design/pages/gui/string_grid.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/debugging_windows.h"
#include "design/pages/gui/current_page_tabs.h"
#include "net/tests/fake_dhcp_layer.h"
#include "shell/gui/access_level.h"
#include "shell/gui/can_replay_form.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/debugging_windows_install.h"
#include "shell/gui/dhcp_server_form.h"
#include "shell/gui/rozivoz_form.h"
#include "shell/gui/settings_tab_view.h"
#include "shell/gui/disclaim_form.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/web_browser.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The tool as the program entry starts it, with the desktop's browser replaced by a recorder.
struct Tool {
  std::string folder;
  std::vector<std::string> opened;
  explicit Tool(const char* name, const char* settings = nullptr) {
    folder = UseTemporaryUserFolders(name);
    if (settings) std::ofstream(ToolSettings_Path()) << settings;
    MsgBoxWindow_Install();
    Help_SetDesktopOpener([this](const std::string& url) { return opened.push_back(url), 1; });
    ToolSettings = ToolSettingsRec();
    LanguageCode = 1;
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    MainForm->Timer1->stop();
    APPL_Modified() = 0;   // an application as just loaded: closing asks for no save
  }
  ~Tool() {
    if (MainForm) DestroyApplicationForms();
    Help_SetDesktopOpener(nullptr);
    ExitRequest = 0;
    AccessLevel = 0;
    DisclaimerShownThisRun = 0;
    AccessTable_SetPath("");
    SetLanguage(1);
    std::filesystem::remove_all(folder);
  }
  std::string Last() const { return opened.empty() ? "" : opened.back(); }
};

// The main window on the screen and active. The emulator appears beside it once it is exposed, and
// the test platform activates every window it shows (a desktop keeps the main window active):
// the main window is activated until it is the active one, however late the emulator came.
void ShowMainWindowActive() {
  MainForm->show();
  EXPECT_TRUE(WaitUntil([] { return MainForm->isActiveWindow(); }, [] { MainForm->activateWindow(); }))
      << "the main window did not become active";
}

std::string DisclaimerMarker() {
  std::string v;
  return Plat_KeyRead(DISCLAIMER_KEY, "", &v) ? v : "<none>";
}

// Answers the next modal box with a button and keeps its text.
void AnswerBox(const QString& button, QString* text = nullptr) {
  WhenModalShows([button, text](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w))
      if (text) *text = box->text();
    ClickButton(w, button);
  });
}

// Types a password into the password dialog (or cancels it) and answers the box that follows.
void AnswerPassword(const QString& password, QString* boxText, bool* hidden = nullptr) {
  WhenModalShows([=](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>("Edit1");
    if (hidden) *hidden = edit && edit->echoMode() == QLineEdit::Password;
    if (password.isNull()) {
      ClickButton(w, "Cancel");
      return;
    }
    edit->setText(password);
    AnswerBox("OK", boxText);
    ClickButton(w, "OK");
  });
}

// An entry of the installation table as written by a tool of its own (the hash made with Python's
// hashlib.pbkdf2_hmac("sha256", password, salt, 100000)): each derivation costs a second or more,
// and the tool's check must agree with the standard one, not only with itself.
std::string AccessLine(int level, const char* saltHex, const char* hashHex) {
  return std::to_string(level) + " 100000 " + saltHex + " " + hashHex + "\n";
}
}  // namespace

TEST(HelpMenu, RegisteredAtCreationAndF1OpensTheTopicOfControlAndMenuItem) {
  Tool tool("help_f1");
  ASSERT_TRUE(HelpRegistered());
  EXPECT_EQ(HelpFolder(), ToolSettings.HelpFile + "/");
  ShowMainWindowActive();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  MainForm->Combo_Language->setFocus();
  QApplication::processEvents();
  QTest::keyClick(MainForm->Combo_Language, Qt::Key_F1);
  EXPECT_NE(tool.Last().find("vistr_01.htm#vistrel_settings"), std::string::npos) << tool.Last();
  EXPECT_EQ(tool.Last().rfind("file://", 0), 0u);

  // F1 on the highlighted item of an open menu opens that item's topic.
  QMenu* help = MainForm->Info;
  help->popup(QPoint(10, 10));
  QAction* faq = MainForm->findChild<QAction*>("MI_Help_FAQ");
  help->setActiveAction(faq);
  QTest::keyClick(help, Qt::Key_F1);
  EXPECT_NE(tool.Last().find("faq_01.htm"), std::string::npos) << tool.Last();
  EXPECT_FALSE(help->isVisible());

  // The menu items open their topics; German pages after a language change.
  InstallHelpStartPages(tool.folder);
  ShowSettingsTab(1);   // the language box lists the installed help languages
  ASSERT_TRUE(ChooseLanguageInBox(49));
  MainForm->findChild<QAction*>("MI_HelpFeatureMatrix")->trigger();
  EXPECT_NE(tool.Last().find("featmatr.htm"), std::string::npos);
  MainForm->findChild<QAction*>("HelpContents1")->trigger();
  EXPECT_NE(tool.Last().find("vistr_49.htm#contents"), std::string::npos) << tool.Last();
  // The tabs' Help buttons; the Errors tab's while it is the remote terminal.
  MainForm->Btn_HelpSettings->click();
  EXPECT_NE(tool.Last().find("vistr_49.htm#general_settings"), std::string::npos) << tool.Last();
  TerminalModeFlag = 1;
  MainForm->Btn_HelpOnErrors->click();
  TerminalModeFlag = 0;
  EXPECT_NE(tool.Last().find("remote_control_49.htm#client"), std::string::npos) << tool.Last();
}

namespace {
// The page a help address names exists among the pages written for the program, with its anchor.
std::string MissingInShippedHelp(const std::string& url) {
  const std::string shipped = std::string(VISTREL_BINARY_DIR) + "/shell/app/help/";
  const size_t slash = url.rfind('/'), hash = url.find('#', slash);
  const std::string file = url.substr(slash + 1, hash == std::string::npos ? std::string::npos : hash - slash - 1);
  const std::string page = ReadFile(shipped + file);
  if (page.empty()) return "no page " + file;
  if (hash != std::string::npos && page.find("id=\"" + url.substr(hash + 1) + "\"") == std::string::npos)
    return "no anchor " + url.substr(hash + 1) + " in " + file;
  return "";
}

// Gives the focus to the first control on a page that takes it, as a click of the user does.
QWidget* FocusInside(QWidget* page) {
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QTabBar*>(w)) {
      w->activateWindow();
      w->setFocus();
      QApplication::processEvents();
      return w;
    }
  page->setFocus();
  return page;
}

QWidget* TopLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) return w;
  return nullptr;
}

void PressF1() {
  QWidget* at = QApplication::focusWidget();
  ASSERT_NE(at, nullptr);
  QTest::keyClick(at, Qt::Key_F1);
  QApplication::processEvents();
}
}  // namespace

// F1 on every tab of the main window and in every tool window opens a page of the shipped help:
// the page of the control, the sub-tab, the tab or the window that has the focus. The LCD emulator
// passes F1 to the simulated terminal; its help is an item of its menu.
TEST(HelpMenu, F1OnEveryTabAndWindowOpensAPageOfTheShippedHelp) {
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  Tool tool("help_f1_everywhere");
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the start-up, the demo loaded
  MainForm_SetCommandLineArgument("");
  ToolSettings.TransferMedium = 7;   // the file transfer window over CAN-via-UDP on this PC
  ToolSettings.LocalIP = "127.0.0.1:0";
  ToolSettings.RemoteIP = "127.0.0.1:55599";
  ShowMainWindowActive();
  TMainForm* m = MainForm;
  TCurrentPageTabs* pages = m->CurrentPageTabs;
  auto tab = [m](QWidget* page) {
    m->PC_Main->setCurrentWidget(page);
    m->activateWindow();
    QApplication::processEvents();
  };
  auto subTab = [m, pages, tab](QWidget* sub) {
    tab(m->TS_Pages);
    pages->PC_CurrentPage->setCurrentWidget(sub);
    FocusInside(sub);
    PressF1();
  };
  auto mainTab = [m, tab](const char* name) {
    for (int i = 0; i < m->PC_Main->count(); ++i)
      if (m->PC_Main->widget(i)->objectName() == name) {
        tab(m->PC_Main->widget(i));
        FocusInside(m->PC_Main->widget(i));
        PressF1();
      }
  };
  auto window = [](QWidget* w, QWidget* focus) {
    ASSERT_NE(w, nullptr);
    w->show();
    w->activateWindow();
    (focus ? focus : w)->setFocus();
    QApplication::processEvents();
    PressF1();
  };
  FakeDhcpLayer net;
  TDHCP_Server discovery(nullptr, &net);
  struct Row {
    const char* opener;   // where F1 is pressed, or what opens the help where F1 is the terminal's
    std::function<void()> open;
    const char* page;     // the end of the address opened
  } rows[] = {
      {"F1 on the tab strip, Display Pages", [&] {
         tab(m->TS_Pages);
         m->PC_Main->tabBar()->setFocus();
         PressF1();
       }, "vistr_01.htm#page_defs"},
      {"F1 in the graphic page editor", [&] { subTab(pages->TS_PageEditor); }, "vistr_01.htm#simple_page_editor"},
      {"F1 in the page header", [&] { subTab(pages->TS_PageHeader); }, "vistr_01.htm#page_def_header"},
      {"F1 in the display lines", [&] { subTab(pages->TS_DisplayLines); }, "vistr_01.htm#page_def_disp_lines"},
      {"F1 in the event definitions", [&] { subTab(pages->TS_EventDefs); }, "vistr_01.htm#event_defs"},
      {"F1 in the other commands", [&] { subTab(pages->TS_DrawCommands); }, "vistr_01.htm#display_commands"},
      {"F1 on the All Pages tab", [&] { mainTab("TS_AllPages"); }, "vistr_01.htm#page_overview"},
      {"F1 on the Variables tab", [&] { mainTab("TS_Variables"); }, "vistr_01.htm#variables"},
      {"F1 on the Global Events tab", [&] { mainTab("TS_GlobalEvents"); }, "vistr_01.htm#global_event_catalog"},
      {"F1 on the CANdb tab", [&] { mainTab("TS_CANdb"); }, "candb_01.htm"},
      {"F1 in the script editor", [&] { mainTab("TS_Script"); }, "scripting_01.htm"},
      {"F1 on the CANopen Configuration tab", [&] { mainTab("TS_CANopenConfig"); }, "vistr_01.htm#canopen_config"},
      {"F1 on the CANopen Channels tab", [&] { mainTab("TS_CANopenChannels"); }, "vistr_01.htm#channels"},
      {"F1 in the Settings tab's tables", [&] {
         tab(m->TS_Settings);
         m->SettingsTabView->SG_GeneralSettings->setFocus();
         PressF1();
       }, "vistr_01.htm#general_settings"},
      {"F1 on the Icons tab", [&] { mainTab("TS_Icons"); }, "vistr_01.htm#icon_screen"},
      {"F1 on the Text Array tab", [&] { mainTab("TS_TextArray"); }, "vistr_01.htm#text_array"},
      {"F1 on the Errors tab", [&] { mainTab("TS_Errors"); }, "vistr_01.htm#error_page"},
      {"F1 in the watch window", [&] {
         ShowWatchWindow();
         window(TopLevel("WatchForm"), nullptr);
       }, "vistr_01.htm#watch_window"},
      {"F1 in the test command window", [&] {
         ShowTestCommandWindow();
         window(TopLevel("TsCmdForm"), nullptr);
       }, "vistr_01.htm#test_cmd_window"},
      {"F1 in the errors and trace window", [&] {
         ShowTraceDisplayWindow("Monospace", 9);
         window(TopLevel("TraceDisplayForm"), nullptr);
       }, "scripting_01.htm#trace_history"},
      {"F1 in the message layout", [&] { window(m->CdbTab->GraphMsgView, nullptr); }, "candb_01.htm"},
      {"F1 in the CAN message generator's signals", [&] {
         CanSim_ShowWindow();
         window(CANSimulatorForm, CANSimulatorForm->SG_SignalTable);
       }, "CANSimulator_01.htm#signal_definition_table"},
      {"F1 on the CAN message generator's Run", [&] { window(CANSimulatorForm, CANSimulatorForm->Btn_Run); },
       "CANSimulator_01.htm"},
      {"F1 in the log replay", [&] {
         const std::string log = tool.folder + "/short.asc";
         std::ofstream(log) << "date x\nbase hex  timestamps absolute\n 0.1 1 123 Rx d 1 01\n";
         ASSERT_EQ(CanReplay_OpenFile(log.c_str()), 1);
         window(CanReplayForm, nullptr);
       }, "vistr_01.htm#logfile_replay_utility"},
      {"F1 on the roziVOZ window's variables", [&] {
         ASSERT_EQ(ShowRoziVozForm(1), 1);
         RoziVozForm()->activateWindow();
         FocusInside(RoziVozForm()->TS_Variables);
         PressF1();
       }, "roziVOZ_01.htm#link_variables"},
      {"F1 in the discovery window", [&] { window(&discovery, nullptr); }, "vistr_01.htm#connect_via_DHCP_server"},
      {"F1 in the file transfer window", [&] {
         WhenModalShows([](QWidget* w) {
           FocusInside(w);
           PressF1();
           w->close();
         });
         m->findChild<QAction*>("MI_FileTransferUtility")->trigger();
       }, "filetransfer_01.htm"},
      {"F1 in the text line dialog", [&] {
         WhenModalShows([](QWidget* w) {
           FocusInside(w);
           PressF1();
           w->close();
         });
         Dialogs().EditElementInDialog("text", CurrentPageNr, 0);
       }, "vistr_01.htm#page_def_line_props"},
      {"the LCD emulator's menu, Help", [&] {
         window(LcdEmuForm, nullptr);   // its F1 is the terminal's key: no page opens
         ASSERT_TRUE(tool.opened.empty()) << tool.Last();
         LcdEmuForm->findChild<QAction*>("MI_LcdSimulatorHelp")->trigger();
       }, "vistr_01.htm#lcd_sim_window"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.opener);
    tool.opened.clear();
    r.open();
    EXPECT_EQ(tool.opened.size(), 1u);
    if (tool.opened.empty()) continue;
    const std::string url = tool.Last();
    EXPECT_TRUE(url.size() >= std::strlen(r.page) && url.compare(url.size() - std::strlen(r.page), std::string::npos, r.page) == 0)
        << url;
    EXPECT_EQ(MissingInShippedHelp(url), "") << url;
  }
  discovery.close();
}

// Every Help button and help item opens the page of its topic: the CANopen channels' SDO and PDO
// buttons, the Text Array tab's, the Display Lines tab's (by the element tab shown) and the
// button properties', the Variables popup's item, the Default Colours and the graphic functions
// dialogs', and the Errors tab's while it is the remote-control terminal.
TEST(HelpMenu, EveryHelpButtonAndItemOpensItsPage) {
  Tool tool("help_buttons");
  TMainForm* m = MainForm;
  auto click = [m](const char* name) {
    auto* b = m->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  };
  auto helpInDialog = [m](const char* item) {
    WhenModalShows([](QWidget* w) {
      ClickButton(w, "Help");
      static_cast<QDialog*>(w)->reject();
    });
    m->findChild<QAction*>(item)->trigger();
  };
  auto propsTab = [m](int tab) {
    m->CurrentPageTabs->TC_DisplayLineProp->PC_DispLineProps->setCurrentIndex(tab);
    m->findChild<QPushButton*>("Btn_HelpDisplayLines")->click();
  };
  const struct {
    const char* opener;
    std::function<void()> open;
    const char* page;
  } rows[] = {
      {"SDO clients", [&] { click("Btn_HelpOnSdoChannel"); }, "vistr_01.htm#sdo_channels"},
      {"SDO servers", [&] { click("Button1"); }, "vistr_01.htm#sdo_channels"},
      {"PDO channels", [&] { click("Btn_HelpOnPDOChannels"); }, "vistr_01.htm#pdo_channels"},
      {"Text Array", [&] { click("Btn_HelpOnTextArray"); }, "vistr_01.htm#text_array"},
      {"button properties", [&] { click("Btn_HelpOnButton"); }, "btns_01.htm"},
      {"Display Lines, Text", [&] { propsTab(0); }, "vistr_01.htm#page_def_disp_lines"},
      {"Display Lines, Button", [&] { propsTab(2); }, "btns_01.htm"},
      {"Display Lines, Bargraph", [&] { propsTab(3); }, "bargr_01.htm"},
      {"Variables popup", [&] { m->VariablesTab->Pop_Variables->findChild<QAction*>("HelponVariables1")->trigger(); },
       "vistr_01.htm#variables"},
      {"Variables tab", [&] { click("Btn_HelpOnVars"); }, "vistr_01.htm#variables"},
      {"Default Colours", [&] { helpInDialog("MI_SelectHarmonizedColours"); }, "colours_01.htm#harmonized_colours"},
      {"Supported graphic functions", [&] { helpInDialog("Menu_SupportedGraphicFunctions"); },
       "vistr_01.htm#supported_graphic_functions"},
      {"Errors tab, remote control", [&] {
         RemoteControlActive = 1;
         m->Btn_HelpOnErrors->click();
         RemoteControlActive = 0;
       }, "remote_control_01.htm#client"},
      {"Errors tab", [&] { m->Btn_HelpOnErrors->click(); }, "vistr_01.htm#error_page"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.opener);
    tool.opened.clear();
    r.open();
    ASSERT_EQ(tool.opened.size(), 1u);
    const std::string url = tool.Last();
    EXPECT_EQ(url.substr(url.size() - std::min(url.size(), std::strlen(r.page))), r.page) << url;
  }
}

TEST(HelpMenu, HelpStartsTheBrowserCommandOrTellsWhyNot) {
  Tool tool("help_browser");
  const std::string out = tool.folder + "/argv.txt";
  ToolSettings.Browser = std::string("\"") + VISTREL_SOURCE_DIR + "/shell/tests/fake_browser.sh\" \"" + out + "\"";
  ShowMainWindowActive();
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* ending;
  } cases[] = {{"F1 on the Errors tab",
                [] {
                  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
                  MainForm->RichEd_ErrorsAndMessages->setFocus();
                  QApplication::processEvents();
                  QTest::keyClick(MainForm->RichEd_ErrorsAndMessages, Qt::Key_F1);
                },
                "/vistr_01.htm#error_page"},
               {"Help > Help Contents", [] { MainForm->findChild<QAction*>("HelpContents1")->trigger(); },
                "/vistr_01.htm#contents"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(out);
    c.act();
    // The browser runs on its own: wait for what it wrote (the bound only guards against a hang).
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); })) << "the browser wrote nothing";
    std::stringstream lines(ReadFile(out));
    std::string first, url;
    std::getline(lines, first);
    std::getline(lines, url);
    EXPECT_EQ(first, out);
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_TRUE(url.size() > std::strlen(c.ending) && url.compare(url.size() - std::strlen(c.ending), std::string::npos, c.ending) == 0)
        << url;
  }
  EXPECT_TRUE(tool.opened.empty());

  // No browser command and no desktop opener: the user is told, with the address.
  ToolSettings.Browser.clear();
  Help_SetDesktopOpener([](const std::string&) { return 0; });
  QString text;
  AnswerBox("OK", &text);
  MainForm->findChild<QAction*>("HelpContents1")->trigger();
  EXPECT_TRUE(text.startsWith("No web browser could be started to show the help page.")) << text.toStdString();
  EXPECT_TRUE(text.contains("file:///") && text.endsWith("/vistr_01.htm#contents")) << text.toStdString();

  // The desktop's opener starts but then fails (a desktop without a browser): the user is told too.
  const std::string bin = tool.folder + "/bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >\"" << out << ".part\"\nmv \"" << out << ".part\" \""
                                   << out << "\"\nexit 4\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  std::filesystem::remove(out);
  WebBrowser_Install();
  text.clear();
  AnswerBox("OK", &text);
  MainForm->findChild<QAction*>("HelpContents1")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return !text.isEmpty(); })) << "no box told of the failed opener";
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(ReadFile(out).rfind("file:///", 0), 0u) << ReadFile(out);
  EXPECT_TRUE(text.startsWith("No web browser could be started to show the help page.")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("/vistr_01.htm#contents")) << text.toStdString();
}

TEST(HelpMenu, F2TakesTheWordAtTheCaret) {
  Tool tool("help_f2");
  ShowMainWindowActive();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  QLineEdit* edit = MainForm->Ed_HttpPort;
  // The port field puts its port back when it loses the focus with a text that is no port: the
  // text goes in once the focus is there, with no event between it and the key.
  ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, [&] {
    MainForm->activateWindow();
    edit->setFocus();
  }));
  edit->setText("\\bar(1,2)");
  edit->setCursorPosition(1);
  MainForm->HelpKey(Qt::Key_F2);
  EXPECT_NE(tool.Last().find("#bslash_bar"), std::string::npos) << tool.Last();
  EXPECT_TRUE(edit->styleSheet().contains("lime"));

  QString text;
  AnswerBox("OK", &text);
  edit->setText("nothing_here");
  edit->setCursorPosition(3);
  MainForm->HelpKey(Qt::Key_F2);
  EXPECT_EQ(text, "No help found on \"nothing_here\" !");
  MainForm->HelpKey(Qt::Key_F1);
  EXPECT_TRUE(edit->styleSheet().isEmpty());

  // Without an edit field or grid in focus F2 tells where to place the cursor.
  MainForm->PC_Main->setFocus();
  AnswerBox("OK", &text);
  MainForm->HelpKey(Qt::Key_F2);
  EXPECT_TRUE(text.startsWith("The command-specific help system (F2-Key) failed."));
  EXPECT_TRUE(text.contains("Place the cursor in an edit field"));
}

TEST(Disclaimer, LanguageFlagsAndTexts) {
  LanguageCode = 33;
  {
    TDisclaimForm form;
    EXPECT_EQ(form.windowTitle(), "Disclaimer  /  Terms of use");
    EXPECT_EQ(form.Btn_Agreed->text(), "Yes, I agree to the condition");
    EXPECT_FALSE(form.Flag_DL->hasScaledContents());
    EXPECT_FALSE(form.Flag_UK->hasScaledContents());
    EXPECT_TRUE(form.Btn_Disagree->isDefault());
    form.show();
    QTest::mouseClick(form.Flag_DL, Qt::LeftButton);
    EXPECT_EQ(LanguageCode, 49);
    EXPECT_TRUE(form.Flag_DL->hasScaledContents());
    EXPECT_EQ(form.windowTitle(), "Haftungsausschluss / Nutzungsbedingungen");
    EXPECT_EQ(form.Lab_Warn1->text(), "Warnung !");
    EXPECT_EQ(form.RB_Intermediate->text(), "fortgeschrittener Anfänger");
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("Diese Software"));
    EXPECT_EQ(form.Memo1->textCursor().selectedText(), "D");
    form.Flag_UKClick();
    EXPECT_EQ(LanguageCode, 1);
    EXPECT_EQ(form.Lab_DoYouAgree->text(), "Do you agree to the above terms and conditions ?");
  }
  SetLanguage(1);
}

TEST(Disclaimer, EnterAtTheStartAnswersNoAndTheProgramEnds) {
  std::string folder = UseTemporaryUserFolders("disclaimer_no");
  QString shown;
  WhenModalShows([&](QWidget* w) {
    shown = w->objectName();
    QTest::keyClick(w, Qt::Key_Return);
  });
  char name[] = "vistrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramEntry_Main(1, argv), 0);
  EXPECT_EQ(shown, "DisclaimForm");
  EXPECT_EQ(MainForm, nullptr);
  DisclaimerShownThisRun = 0;
  Log_Close();
  std::filesystem::remove_all(folder);
}

TEST(Disclaimer, ChosenSkillLevelStandsOverTheSettingsFile) {
  std::string folder = UseTemporaryUserFolders("disclaimer_skill");
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nUserSkills=1\n";
  ReadEarlySettings(ToolSettings_Path());
  ASSERT_EQ(ToolSettings.UserSkills, 1);
  bool intermediate = false;
  WhenModalShows([&](QWidget* w) {
    auto* form = static_cast<TDisclaimForm*>(w);
    intermediate = form->RB_Intermediate->isChecked();
    form->RB_Expert->click();
    form->Btn_Agreed->click();
  });
  EXPECT_EQ(DisclaimForm_Execute(), 1);
  EXPECT_TRUE(intermediate);
  EXPECT_EQ(DisclaimerShownThisRun, 1);
  CreateApplicationForms();
  MainForm->Timer1->stop();
  EXPECT_EQ(ToolSettings.UserSkills, 2);
  DestroyApplicationForms();
  DisclaimerShownThisRun = 0;
  std::filesystem::remove_all(folder);
}

TEST(Disclaimer, HelpMenuDeclineEndsTheProgramAndRemovalNeedsLevelEight) {
  Tool tool("disclaimer_menu");
  MainForm->show();
  WhenModalShows([](QWidget* w) { ClickButton(w, "No, I don't agree or don't understand this"); });
  MainForm->Menu_Help_DisclaimerClick();
  EXPECT_FALSE(MainForm->isVisible());
  EXPECT_EQ(ExitRequest, 1);
  EXPECT_EQ(DisclaimerMarker(), "0");

  // Level 0 and a cancelled password: the disclaimer stays.
  ASSERT_TRUE(WriteDisclaimerMarker());
  AnswerPassword(QString(), nullptr);
  MainForm->RemoveDisclaimerClick();
  EXPECT_EQ(DisclaimerMarker(), "0");
  // Level 9 removes it without asking.
  AccessLevel = 9;
  MainForm->RemoveDisclaimerClick();
  EXPECT_EQ(DisclaimerMarker(), VISTREL_BUILD_DATE);
}

TEST(AccessLevels, PasswordsGiveTheLevelOfTheFirstMatchingEntry) {
  Tool tool("access");
  std::string table = tool.folder + "/vistrel_access.conf";
  std::ofstream(table) << "# installation table\n"
                       // "Service-8", "Factory 9!" and "Service-8" again
                       << AccessLine(8, "30313233343536373839616263646566",
                                     "1f718425c8bbcccc30cd2512875ee065ff066755a9b3893d6134c1c09424c340")
                       << AccessLine(9, "66656463626139383736353433323130",
                                     "e8812f555c315f93401100d0907127cf48df704461065b04dc4c2d422c6c0d19")
                       << AccessLine(3, "30303030303030306666666666666666",
                                     "b3badbb63bc31411d2ade28f66988a0622c4f1efa7b46b2ecbfadc279619485b");
  AccessTable_SetPath(table);
  QString box;
  bool hidden = false;
  AnswerPassword("Service-8", &box, &hidden);
  EXPECT_EQ(AskForAccessAuthorisation("Test"), 8);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(box, "Welcome to Access Authorisation Level 8 !");
  // Cancel keeps the level; a wrong password drops it to 0.
  AnswerPassword(QString(), nullptr);
  EXPECT_EQ(AskForAccessAuthorisation("Test"), -1);
  EXPECT_EQ(AccessLevel, 8);
  // At level 8 the removal (needs 9) asks again; the right answer then gives 9.
  AnswerPassword("Factory 9!", &box);
  MainForm->RemoveDisclaimerClick();
  EXPECT_EQ(AccessLevel, 9);
  EXPECT_EQ(DisclaimerMarker(), VISTREL_BUILD_DATE);
  AnswerPassword("service-8", &box);
  EXPECT_EQ(AskForAccessAuthorisation("Test"), 0);
  EXPECT_EQ(box, "Wrong password.\n You have access authorisation level 0 now.");
  // The level is not kept, nor is any password written anywhere.
  MainForm->close();
  std::string written = ReadFile(ToolSettings_Path()) + ReadFile(Plat_KeyStorePath());
  for (const auto& f : std::filesystem::recursive_directory_iterator(tool.folder))
    if (f.is_regular_file()) written += ReadFile(f.path().string());
  EXPECT_EQ(written.find("Service-8"), std::string::npos);
  EXPECT_EQ(written.find("Factory 9!"), std::string::npos);
  EXPECT_EQ(written.find("AccessLevel"), std::string::npos);
}

TEST(FirstRunReminder, ShownOnceAtTheFirstActivation) {
  Tool tool("first_run", "[SetupInfo]\nFirstRunOfVersion=60105\n");
  MainForm_ResetFirstActivation();
  QString caption, text;
  WhenModalShows([&](QWidget* w) {
    caption = w->windowTitle();
    text = static_cast<QMessageBox*>(w)->text();
    ClickButton(w, "OK");
  });
  MainForm->FormActivate();
  EXPECT_EQ(caption, "CAN Vistrel - Info");
  EXPECT_TRUE(text.startsWith("Please make sure your device uses an up-to-date firmware,"));
  EXPECT_EQ(IniFile(ToolSettings_Path()).ReadInteger("SetupInfo", "FirstRunOfVersion", 0), 60202);
  caption.clear();
  // A box would show (modal) before the activation returns: one that does is answered and told.
  WhenModalShows([&](QWidget* w) {
    caption = w->windowTitle();
    ClickButton(w, "OK");
  });
  MainForm->FormActivate();   // later activations of the run show nothing
  MainForm_ResetFirstActivation();
  MainForm->FormActivate();   // nor does the next start of this version
  EXPECT_TRUE(caption.isEmpty());
}

TEST(HelpMenu, UpdateCheckOpensTheHttpsAddressWithTheBuildDate) {
  Tool tool("update");
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(APPL_ParseDateText(VISTREL_BUILD_DATE, &y, &m, &d));
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
  MainForm->MI_CheckForUpdatesClick();
  EXPECT_EQ(tool.Last(), ToolSettings.UpdateCheckPage + "vistrel1.htm?CompDate=" + date);
  // A plain http address is refused with the box that points to the web site.
  ToolSettings.UpdateCheckPage = "http://www.orv-systems.example/update/";
  QString text;
  AnswerBox("OK", &text);
  size_t before = tool.opened.size();
  MainForm->MI_CheckForUpdatesClick();
  EXPECT_EQ(tool.opened.size(), before);
  EXPECT_TRUE(text.startsWith("The tool could not open the web browser."));
}
