#include "shell/gui/main_form.h"

#include "shell/gui/main_breakpoints.h"
#include "shell/gui/main_menus.h"
#include "shell/gui/sim_selection.h"
#include "shell/gui/window_placement.h"
#include "shell/view_menu.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/gui/page_colour_form.h"
#include "design/pages/display_lines_grid.h"
#include "shell/gui/main_errors_tab.h"
#include "shell/gui/main_shutdown.h"
#include "shell/gui/rozivoz_form.h"
#include <QGuiApplication>

#include <QLineEdit>
#include <string>

#include "link/file_transfer_client.h"
#include "terminal/net/web_server.h"
#include "terminal/net/http_login.h"

#include "shell/app_loading.h"
#include "shell/sim_host_services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QStringDecoder>
#include <QWindow>
#include <clocale>
#include <filesystem>
#include <cstdlib>

#include "can/ucan_layer.h"
#include "shell/gui/can_intf_form.h"
#include "shell/gui/desktop_root.h"
#include "candb/candb_tab_state.h"
#include "candb/candb_commands.h"
#include "candb/gui/candb_tab_frame.h"
#include "candb/gui/msg_layout_view.h"
#include <QSplitter>
#include <QGroupBox>
#include <algorithm>
#include <vector>
#include "debug/object_marks.h"
#include "debug/gui/script_ed_frame.h"
#include "debug/script_editor_text.h"
#include "debug/gui/debugging_windows.h"
#include "debug/gui/lcd_emu_form.h"
#include "shell/gui/remote_terminal_view.h"
#include "shell/remote_terminal.h"
#include "debug/lcd_emu_layout.h"
#include "design/pages/gui/all_pages_frame.h"
#include "design/pages/gui/assistant_menu.h"
#include "design/pages/gui/correction_forms.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/page_overview.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/element_prop_lists.h"
#include "design/pages/gui/element_tabs.h"
#include "candb/candb_signal_table.h"
#include "design/project/file_menu.h"
#include "design/project/project_services.h"
#include "design/project/save_portions.h"
#include "platform/clock.h"
#include "platform/host_yield.h"
#include "platform/file_path.h"
#include "platform/user_folders.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/can_trace_line.h"
#include "shell/gui/msg_box_with_checkmark.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/run_commands.h"
#include "platform/ini_file.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/splash_screen.h"
#include "shell/gui/search_hit_jumps.h"
#include "shell/gui/variables_tab.h"
#include "shell/gui/settings_tab_view.h"
#include "design/project/settings_tab.h"
#include "shell/gui/main_utilities_qt.h"
#include "design/project/var_defs_grid.h"
#include "shell/first_run.h"
#include "shell/help_topics.h"
#include "shell/please_wait.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/shutdown.h"
#include <cstdio>
#include <QScrollArea>
#include "can/can_simulator.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/bios.h"

TMainForm* MainForm;

namespace {
std::string commandLineArgument;   // the bytes the system gave: a file name need not be UTF-8

QWidget* Page(QTabWidget* pc, const char* name, const char* caption) {
  auto* page = new QWidget(pc);
  page->setObjectName(name);
  pc->addTab(page, caption);
  return page;
}

QLabel* Panel(QWidget* owner, const char* name, int width) {
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  l->setMinimumWidth(width);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  return l;
}
}  // namespace

void MainForm_SetCommandLineBytes(const char* arg) {
  commandLineArgument = arg ? arg : "";
  MainTimer.commandLine = commandLineArgument;
}

void MainForm_SetCommandLineArgument(const QString& arg) { MainForm_SetCommandLineBytes(arg.toLocal8Bit().constData()); }

TMainForm::TMainForm(QWidget* owner)
    : QMainWindow(owner), StartupStep(MainTimer.startupStep), StatusMessageKind(MainTimer.statusMessageKind) {
  MainForm = this;
  setObjectName("MainForm");
  SetComponentTag(this, TAG_NO_TRANSLATE);
  CaptionRestoreTicks = 0;
  StatusMessageKind = 0;
  StartupFlag = 1;
  TerminalModeFlag = 0;
  SetFaultLocation("MFRM", 0);
  // From here on log lines can be written.
  Log_Open();
  InitSimulatorHost();
  // The terminal's waits keep the windows alive; the timer handlers guard against re-entry.
  Plat_SetYieldHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
  MainTimer_Init(&LogView, commandLineArgument.c_str());
  InstallToolDriveServices();
  LogView.SetReadIndex(TraceHist_GetFirstIndex());
  BuildForm();
  InstallMainTimerHooks();
  FormCreate();
}

TMainForm::~TMainForm() {
  Timer1->stop();
  MainTimerHook = MainTimerHooks{};
  Plat_SetYieldHook(nullptr);
  ExitSimulatorHost();
  UnregisterHelp();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildForm() {
  setWindowTitle("CAN Vistrel");
  resize(1024, 700);   // the size of a first start, before the settings file has one
  BuildFileMenu();
  QAction* run = menuBar()->addAction("&Run");
  run->setObjectName("MI_Run");
  run->setToolTip("Starts the display interpreter");
  connect(run, &QAction::triggered, this, &TMainForm::RunClick);
  QAction* stop = menuBar()->addAction("&Stop");
  stop->setObjectName("MI_Stop");
  stop->setToolTip("Stops the display interpreter");
  connect(stop, &QAction::triggered, this, &TMainForm::StopClick);
  QAction* reset = menuBar()->addAction("Reset");
  reset->setObjectName("Menu_ResetApplication");
  connect(reset, &QAction::triggered, this, &TMainForm::Menu_ResetApplicationClick);

  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("TB_Main");
  Btn_ToSimulator = new QPushButton("Simulator", this);
  Btn_ToSimulator->setObjectName("Btn_ToSimulator");
  bar->addWidget(Btn_ToSimulator);
  connect(Btn_ToSimulator, &QPushButton::clicked, this, &TMainForm::Btn_ToSimulatorClick);

  PC_Main = new QTabWidget(this);
  PC_Main->setObjectName("PC_Main");
  // Every tab stays in sight in a window of the default size, in every language: the tabs take no
  // more room than their captions need, and where that is still too much a caption is shortened at
  // its end rather than a tab scrolled out of sight.
  PC_Main->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 3px; }");
  PC_Main->setElideMode(Qt::ElideRight);
  PC_Main->setUsesScrollButtons(false);
  TS_Pages = Page(PC_Main, "TS_Pages", "Display Pages");
  TS_AllPages = Page(PC_Main, "TS_AllPages", "All Pages");
  TS_Variables = Page(PC_Main, "TS_Variables", "Variables");
  auto* globalEvents = new TGlobalEventsTab(nullptr);
  (new QVBoxLayout(Page(PC_Main, "TS_GlobalEvents", "Global Events")))->addWidget(globalEvents);
  TS_CANdb = Page(PC_Main, "TS_CANdb", "CANdb");
  TS_Script = Page(PC_Main, "TS_Script", "Script");
  TS_CANopenConfig = Page(PC_Main, "TS_CANopenConfig", "CANopen Configuration");
  TS_CANopenChannels = Page(PC_Main, "TS_CANopenChannels", "CANopen Channels");
  TS_Settings = Page(PC_Main, "TS_Settings", "Settings");
  AddIconsAndTextArrayTabs(PC_Main);
  TS_Errors = Page(PC_Main, "TS_Errors", "Errors && Messages");
  setCentralWidget(PC_Main);
  CurrentPageTabs = new TCurrentPageTabs(TS_Pages);
  new TPageEditorHook(this, CurrentPageTabs->TPageEditorFrame1);
  (new QVBoxLayout(TS_Pages))->addWidget(CurrentPageTabs);
  // The CANdb tab asks and translates through the tool's own dialogs and dictionary.
  CdbTab_InstallHooks(
      [](const char* text, const char* caption, int style, int helpTopic) {
        return Dialogs().MessageBox(text, caption, style, helpTopic);
      },
      [](const char* caption, const char* label1, const char* label2, std::string& text, int maxLength) {
        return Dialogs().EditString(caption, label1, label2, text, maxLength);
      },
      [](const char* text) { return TranslateString(text); });
  CdbSetHelpHook([](int topic) { return OpenHelpTopic(topic); });
  CdbSetBusyHook([](const char* line1, const char* line2) {
    if (!line1 && !line2) {
      SplashScreen_Hide();
      return;
    }
    SplashScreen_SetTexts(line1, line2);
    SplashScreen_Show();
  });
  ScriptEdFrame1 = new TScriptEdFrame(TS_Script);
  (new QVBoxLayout(TS_Script))->addWidget(ScriptEdFrame1);
  {
    ScriptEditorSettings& s = ScriptEdFrame1->Settings();
    s.fontName = ToolSettings.ScriptEditorFontName;
    s.fontSize = ToolSettings.ScriptEditorFontSize;
    s.syntaxHighlight = ToolSettings.ScriptEditorSyntaxHighlight;
    s.debuggerWidth = ToolSettings.ScriptEditorDebuggerWidth;
    s.helpBase = ToolSettings.ScriptHelpBase;
    s.language = SimHostService.languageCode ? SimHostService.languageCode() : 1;
    s.debuggerFontName = ToolSettings.ScriptDebuggerFontName;
    s.debuggerFontSize = ToolSettings.ScriptDebuggerFontSize;
    ScriptEdFrame1->ApplySettings();
    s.tabWidth = ToolSettings.ScriptEditorTabWidth;
    s.classicTabKey = ToolSettings.ScriptEditorClassicTabKey;
    ScriptEdFrame1->onDebuggerWidthChanged = [](int width) { ToolSettings.ScriptEditorDebuggerWidth = width; };
    ScriptEdFrame1->onTabWidthChanged = [](int width) { ToolSettings.ScriptEditorTabWidth = width; };
    ScriptEdFrame1->onEditorSettingsChanged = [this] {
      const ScriptEditorSettings& e = ScriptEdFrame1->Settings();
      ToolSettings.ScriptEditorFontName = e.fontName;
      ToolSettings.ScriptEditorFontSize = e.fontSize;
      ToolSettings.ScriptDebuggerFontName = e.debuggerFontName;
      ToolSettings.ScriptDebuggerFontSize = e.debuggerFontSize;
      ToolSettings.ScriptEditorSyntaxHighlight = e.syntaxHighlight;
    };
    ScriptEdFrame1->openHelpTopic = [](int topic) { return OpenHelpTopic(topic); };
    ScriptEdFrame1->globalSearch = [](const std::string& word) { GlobalTextSearch(word.c_str(), SEARCH_PLAIN_NO_CASE); };
    ScriptEdFrame1->Debugger().showPleaseWait = [](const char* caption, const char* line) {
      const std::string title = TranslateString(caption);   // one text at a time: the result may be reused
      PleaseWait_Show(0, title.c_str(), TranslateString(line), "");
      PleaseWait_Update();
    };
    ScriptEdFrame1->Debugger().hidePleaseWait = [] {
      PleaseWait_Hide();
      PleaseWait_Update();
    };
    for (int i = 0; i < SCRIPT_WATCHES && i < TOOL_WATCHES; ++i) {
      std::snprintf(ScriptWatchList[i].expr, sizeof ScriptWatchList[i].expr, "%s", ToolSettings.ScriptWatchExpr[i].c_str());
      ScriptWatchList[i].flags = ToolSettings.ScriptWatchFlags[i];
    }
    // Run on the Script tab runs the terminal too (the frame's own handler runs first).
    connect(ScriptEdFrame1->Button("Btn_Run"), &QAction::triggered, this, &TMainForm::ScriptEdFrame1Btn_RunClick);
    ScriptEdFrame1->onWatchesChanged = [] {
      for (int i = 0; i < SCRIPT_WATCHES && i < TOOL_WATCHES; ++i) {
        ToolSettings.ScriptWatchExpr[i] = ScriptWatchList[i].expr;
        ToolSettings.ScriptWatchFlags[i] = ScriptWatchList[i].flags;
      }
    };
  }
  AllPagesFrame = new TAllPagesFrame(TS_AllPages);
  (new QVBoxLayout(TS_AllPages))->addWidget(AllPagesFrame);
  OverviewWindow.pictureChanged = [] {
    if (MainForm && MainForm->AllPagesFrame) MainForm->AllPagesFrame->ShowPicture();
  };
  CdbTab = new TCdbTabFrame(TS_CANdb);
  (new QVBoxLayout(TS_CANdb))->addWidget(CdbTab);
  VariablesTab = new TVariablesTab(TS_Variables);
  (new QVBoxLayout(TS_Variables))->addWidget(VariablesTab);
  VariablesTab->Attach(PC_Main, TS_Variables, TS_CANdb, CdbTab->Btn_CANdbToVarTable);
  VariablesTab->OpenMessageLayout = [this] {
    CdbLayoutVisible = true;
    CdbTab->GraphMsgView->show();
  };
  VariablesTab->MessageLayoutChanged = [this] {
    if (CdbTab->GraphMsgView->isVisible()) CdbTab->GraphMsgView->ShowSelected();
  };
  CdbTab->ConversionOptionsClick = [] { EditCdbConversionOptions(); };
  CdbTab->EditValueTable = [](const char* signal, char* text, int size) { return EditValueTableDialog(signal, text, size); };
  InstallSearchHitJumps(this);
  CurrentPageTabs->ShowMainPageTab = [this] { PC_Main->setCurrentWidget(TS_Pages); };
  CurrentPageTabs->ShowStatusMessage = [this](const QString& text) { ED_StatusMessage->setText(text); };
  CurrentPageTabs->RefreshOtherMainTabs = [this, globalEvents](int parts) {
    globalEvents->RefreshGlobalEventsTab(parts);
    ShowChannelDefinitions(parts);
    ShowCanOpenConfig(parts);
    UpdateVariableGrid(parts);
    ShowSettingsTab(parts);
    // Only when hidden: the tab widget lays itself out and repaints the whole window at every
    // call, also one that changes nothing, and this runs after each edit.
    if (!PC_Main->isTabVisible(PC_Main->indexOf(TS_Script))) PC_Main->setTabVisible(PC_Main->indexOf(TS_Script), true);
  };

  auto* settings = new QVBoxLayout(TS_Settings);
  auto* row = new QHBoxLayout;
  auto* langLabel = new QLabel("Language", TS_Settings);
  langLabel->setObjectName("Lab_Language");
  row->addWidget(langLabel);
  Combo_Language = new QComboBox(TS_Settings);
  Combo_Language->setObjectName("Combo_Language");
  // Filled with the languages whose help is installed when the Settings tab is shown.
  row->addWidget(Combo_Language);
  row->addStretch();
  Btn_HelpSettings = new QPushButton("&Help", TS_Settings);
  Btn_HelpSettings->setObjectName("Btn_HelpSettings");
  row->addWidget(Btn_HelpSettings);
  connect(Btn_HelpSettings, &QPushButton::clicked, this, [] { OpenHelpTopic(300); });
  settings->addLayout(row);
  BuildWebServerRow(settings);
  auto* scroll = new QScrollArea(TS_Settings);   // the grids keep their size in a small window
  scroll->setObjectName("SB_GenSettings");
  scroll->setWidgetResizable(true);
  SettingsTabView = new TSettingsTab(scroll);
  // Its layout's own minimum holds (the tables' widths); a fixed minimum would let the scroll area
  // squeeze the tables below it.
  scroll->setWidget(SettingsTabView);
  settings->addWidget(scroll, 1);
  SettingsTabView->ShowToFront = [this] { PC_Main->setCurrentWidget(TS_Settings); };
  SettingsTabView->CanInterfaceDialog = [this] {
    TCanIntfForm1 form(&CanIntfSettings, this);
    return form.exec() == QDialog::Accepted ? 1 : 0;
  };
  SettingsTabHook.reregisterHelp = [this] { RegisterHelpSystem(); };
  SettingsTabHook.saveToolSettings = [this] { return SaveToolSettings(); };
  SettingsTabHook.settingsWritable = [] { return FirstRun_SettingsWritable(ToolSettings_Path()) ? 1 : 0; };
  CanopenTabs = new TCanopenTabs(PC_Main, TS_CANopenChannels, TS_CANopenConfig,
                                 [this] { PC_Main->setCurrentWidget(TS_Settings); });
  SettingsTabView->Lab_NodeIdTerm = CanopenTabs->Lab_NodeIdTerm;
  SettingsTabView->Lab_NodeIdSim = CanopenTabs->Lab_NodeIdSim;
  ConnectWebServerRow();
  connect(Combo_Language, &QComboBox::currentIndexChanged, this, [this] { Combo_LanguageChange(); });

  BuildErrorsTab();
  Pnl_Mode = Panel(this, "Pnl_Mode", 48);
  Pnl_Progress = Panel(this, "Pnl_Progress", 4);
  Pnl_Status4 = Panel(this, "Pnl_Status4", 4);
  SetComponentTag(Pnl_Status4, TAG_NO_TRANSLATE);   // serial counters: the program's own reading
  statusBar()->addWidget(Pnl_Mode);
  statusBar()->addWidget(Pnl_Progress);
  statusBar()->addWidget(Pnl_Status4, 1);
  Pnl_Mode->setText("Stopped");
  Pnl_Mode->installEventFilter(this);

  BuildHelpMenus();
  // A help folder typed into the directories table is in force before help opens.
  connect(Info, &QMenu::aboutToShow, this, [this] {
    if (SettingsTab.directoriesEdited && SettingsTabView) SettingsTabView->ApplyDirectoryTable();
  });
  BuildTransferMenu();
  BuildRoziVozMenus(this, Transfer1);
  MainMenus_Build(this);
  AssistantMenu_Build(this);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Timer1->start();
  auto* autoSave = new QTimer(this);
  autoSave->setObjectName("Timer_SaveSettings");
  autoSave->setInterval(2000);
  connect(autoSave, &QTimer::timeout, this, &TMainForm::SaveToolSettingsIfChanged);
  autoSave->start();
}

void TMainForm::FormCreate() {
  // A second copy that slipped past the program entry ends here, silently.
  if (!TakeInstanceMutex(MUTEX_MAIN_WINDOW)) std::_Exit(0);
  // Every number the tool writes or reads uses '.', whatever the desktop's locale says.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  ChangeSuppressCount = 0;
  StartupStep = 0;
  MainBusyCount = 0;
  PC_Main->setTabVisible(PC_Main->indexOf(TS_CANdb), true);
  PC_Main->setTabVisible(PC_Main->indexOf(TS_Script), true);
  PC_Main->setTabVisible(PC_Main->indexOf(TS_CANopenConfig), false);
  PC_Main->setTabVisible(PC_Main->indexOf(TS_CANopenChannels), false);
  LoadToolSettings();
  CdbImportOptions = ToolSettings.CANdbImportOptions;
  UpdateRecentFilesMenu();
  // A language the dictionary has no column for (a code the settings file holds) starts in English.
  if (!SetLanguage(LanguageCode)) SetLanguage(1);
  RegisterHelpSystem();
  ToolTitle_Update();
  BuildCaption();
  ChangeSuppress_Enter();
  FillHelpLanguageCombo(Combo_Language, HelpStartPagePattern().c_str(), LanguageCode);
  ShowLanguageInCombo();
  ShowWebServerSettings();
  ChangeSuppress_Leave();
  // The CAN simulator takes its file, recent files and options from the settings and loads the file.
  std::snprintf(CanSim.path, sizeof CanSim.path, "%s", ToolSettings.CANSimulatorConfig.c_str());
  for (int i = 0; i < 4 && i < TOOL_SIM_RECENT_FILES; ++i)
    std::snprintf(CanSim.recentFiles[i], sizeof CanSim.recentFiles[i], "%s", ToolSettings.CANSimulatorRecentFile[i].c_str());
  CanSim.options = ToolSettings.CANSimulatorOptions;
  CanSim_Init();
}

// A file name as the caption shows it: read as UTF-8, and a name that is no UTF-8 (a Latin-1 name
// made on another system) letter for letter as Latin-1, not with replacement marks.
QString FileNameForCaption(const std::string& name) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(name.data(), qsizetype(name.size())));
  return utf8.hasError() ? QString::fromLatin1(name.data(), qsizetype(name.size())) : text;
}

// The caption is built here from the translated title, so the form walk leaves it alone.
void TMainForm::BuildCaption() {
  // Once a file is shown the caption names it, whatever rebuilds the caption afterwards.
  if (!MainTimer.fileShown.empty())
    CaptionText = QString::fromUtf8(ToolTitle()) + " - " + FileNameForCaption(MainTimer.fileShown);
  else
    CaptionText = QString::fromUtf8(ToolTitle()) + QString::asprintf(" V %d.%d.%d-%d", 1, 0, 0, 0) +
                  "  ** beta release **" + "   compiled " + VISTREL_BUILD_DATE;
  setWindowTitle(CaptionText);
}

namespace {
// A pane narrower than this shows no name of the CANdb tree whole.
constexpr int kCdbPaneNarrowest = 150;

// Notes on a widget that it has been shown (laid out at its real size) at least once.
class ShownOnce : public QObject {
public:
  using QObject::QObject;
  static void Watch(QObject* w) {
    if (w->property(kWatched).toBool()) return;
    w->setProperty(kWatched, true);
    w->installEventFilter(new ShownOnce(w));
  }
  static bool Seen(const QObject* w) { return w->property(kSeen).toBool(); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show) watched->setProperty(kSeen, true);
    return false;
  }

private:
  static constexpr const char* kSeen = "shownToUser";
  static constexpr const char* kWatched = "shownWatched";
};
}  // namespace

void TMainForm::LoadToolSettings() {
  ToolSettings.Left = x();
  ToolSettings.Top = y();
  ToolSettings.Width = width();
  ToolSettings.Height = height();
  ToolSettings_ReloadFile();
  const IniFile& ini = ToolSettings_File();
  ToolSettingsLoadContext ctx;
  ctx.executablePath = ExecutablePath();
  // A portable install (its settings file beside the program) keeps everything beside the program.
  const std::string programFolder = std::filesystem::path(ctx.executablePath).parent_path().string();
  if (std::filesystem::path(ToolSettings_Path()).parent_path().string() != programFolder)
    ctx.dataFolder = Plat_UserDataDir();
  ctx.disclaimerShownThisRun = DisclaimerShownThisRun;
  ToolSettings_Load(ini, ctx);
  ApplySimCommandPortSettings();   // the terminal's command port was set up before the file was read
  LcdEmuMarking.markEditedLine = ToolSettings.MarkEditedLine;
  LcdEmuMarking.markAllAreas = ToolSettings.MarkAllAreas;
  HttpSrv_SetEnabled(ToolSettings.EmulateHttpServer);
  HttpSrv_SetBindAddress(ToolSettings.HttpServerAddress.c_str());
  HttpSrv_SetPort(uint16_t(ToolSettings.HttpServerPort));
  HttpSrv_SetPasswordHash(0, ToolSettings.HttpUserPasswordHash.c_str());
  HttpSrv_SetPasswordHash(1, ToolSettings.HttpServicePasswordHash.c_str());
  move(ToolSettings.Left, ToolSettings.Top);
  if (ToolSettings.Width > 100 && ToolSettings.Height > 100) resize(ToolSettings.Width, ToolSettings.Height);
  // A first start (no position kept yet) opens in the middle of the screen, not in its corner.
  if (!ini.ValueExists("MainWindow", "Left"))
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect area = s->availableGeometry();
      move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
    }
  // The Errors tab's list and frame-line options, and the CANdb tab as the last run left them.
  RichEd_ErrorsAndMessages->setFont(QFont(QString::fromStdString(ToolSettings.MsgListFontName), ToolSettings.MsgListFontSize));
  Chk_DecimalIds->setChecked(ToolSettings.UseDecimalFrameIDs != 0);
  Chk_AddComments->setChecked(ToolSettings.AddCommentsInFrameDisplay != 0);
  CanTraceLine.decimalIds = ToolSettings.UseDecimalFrameIDs != 0;
  CanTraceLine.comments = ToolSettings.AddCommentsInFrameDisplay != 0;
  if (CdbTab) {
    if (auto* split = CdbTab->findChild<QSplitter*>("Split_CdbTab")) {
      // Runs that closed without showing the tab kept the width of a splitter laid out only while
      // hidden (some 50 pixels), which cut every name of the tree: too narrow a pane starts at the
      // usual width again.
      if (ToolSettings.CANdbSplitX < kCdbPaneNarrowest) ToolSettings.CANdbSplitX = ToolSettingsRec().CANdbSplitX;
      split->setSizes({ToolSettings.CANdbSplitX, std::max(1, width() - ToolSettings.CANdbSplitX)});
      ShownOnce::Watch(split);
    }
    CdbTab->PC_CdbLeft->setCurrentWidget(ToolSettings.CANdbUseTreeView ? CdbTab->TS_Cdb_Tree : CdbTab->TS_CdbLists);
    CdbTab->Ed_CANdb_TextToFind->setText(QString::fromStdString(ToolSettings.CANdbSearchString));
  }
}

// What the save takes from the windows rather than from the settings record.
void TMainForm::CollectToolSettings() {
  ToolSettings.Left = x();
  ToolSettings.Top = y();
  ToolSettings.Width = width();
  ToolSettings.Height = height();
  // Sub-windows that exist write whether they are showing; others keep the value they had.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "WatchForm") ToolSettings.WatchWindow = w->isVisible();
    if (w->objectName() == "TsCmdForm") ToolSettings.TsCmdWindow = w->isVisible();
    // Hidden only while a remote connection runs: it comes back afterwards, and so at the next start.
    if (w->objectName() == "LcdEmuForm") ToolSettings.LcdEmuWindow = w->isVisible() || LcdEmuHiddenForRemote;
  }
  ToolSettings.MarkEditedLine = LcdEmuMarking.markEditedLine;   // changed in the emulator's menu
  ToolSettings.MarkAllAreas = LcdEmuMarking.markAllAreas;
  if (CdbTab) {
    // Only a splitter the user has seen has the width of the window: otherwise the setting stays.
    if (auto* split = CdbTab->findChild<QSplitter*>("Split_CdbTab");
        split && ShownOnce::Seen(split) && split->sizes().value(0) > 0)
      ToolSettings.CANdbSplitX = split->sizes().value(0);
    ToolSettings.CANdbUseTreeView = CdbTab->PC_CdbLeft->currentWidget() == CdbTab->TS_Cdb_Tree;
    ToolSettings.CANdbSearchString = CdbTab->Ed_CANdb_TextToFind->text().left(255).toStdString();
    if (CdbTab->GraphMsgView) {
      ToolSettings.CANdbGraphPreview = CdbTab->GraphMsgView->isVisible();
      if (ToolSettings.CANdbGraphPreview) {
        ToolSettings.CANdbGraphPrevX1 = CdbTab->GraphMsgView->x();
        ToolSettings.CANdbGraphPrevY1 = CdbTab->GraphMsgView->y();
      }
    }
  }
}

int TMainForm::SaveToolSettings() {
  CollectToolSettings();
  IniFile& ini = ToolSettings_File();
  ToolSettings_Save(ini, ExecutablePath());
  settingsSaveError.clear();
  if (!ini.Save(ToolSettings_Path(), &settingsSaveError)) return 0;
  lastSavedSettings = ini.ToText();
  return 1;
}

// Settings changed while the tool runs reach the disk within seconds, through the same safe
// replace as the save at the end, so that a crash or a killed session loses nothing the user set.
void TMainForm::SaveToolSettingsIfChanged() {
  if (StartupStep < 6 || ShutdownNoSave || !(RunningAsAdmin || ToolSettings.DontCareAboutAdminPrivileges)) return;
  CollectToolSettings();
  IniFile probe = ToolSettings_File();
  ToolSettings_Save(probe, ExecutablePath());
  if (probe.ToText() == lastSavedSettings) return;
  SaveToolSettings();
}

namespace {
// Shows a window of the main window's once the main window is on the screen: a window manager
// keeps such a window above the main window only when it finds the main window there as it maps it.
// A box that waits for an answer (the first-run reminder) stays in front of it.
class ShowOnFirstExpose : public QObject {
public:
  ShowOnFirstExpose(QWidget* main, QWidget* w) : QObject(main), main_(main), widget(w) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Expose && main_->windowHandle() && main_->windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      if (widget) {
        // The main window, or the box, keeps the focus it has at the start.
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget->show();
        widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (QWidget* box = QApplication::activeModalWidget()) box->raise();
      }
      deleteLater();
    }
    return false;
  }

private:
  QWidget* main_;
  QPointer<QWidget> widget;
};

// At each show the window gets its owner (WM_TRANSIENT_FOR, which Qt sets only for windows that
// have a parent): the window manager keeps it above the main window, which would otherwise cover it
// at each click where the screen has no room for both side by side. On an X11 desktop the owner is
// the desktop's root window, which makes it the whole application's: minimised, it goes alone (owned
// by the main window, it took the main window along and left an empty screen); elsewhere the owner
// is the main window.
class OwnedByMainWindow : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The show event comes before the window is mapped, which is when the owner is written.
    auto* w = static_cast<QWidget*>(watched);
    if (e->type() == QEvent::Show && w->windowHandle() && MainForm && MainForm->windowHandle()) {
      QWindow* root = DesktopRootWindow();
      w->windowHandle()->setTransientParent(root ? root : MainForm->windowHandle());
    }
    return false;
  }
};
}  // namespace

void MainForm_OwnWindow(QWidget* w) {
  w->setWindowFlags(w->windowFlags() | Qt::Tool);   // X11 names the owner of tool windows only
  w->installEventFilter(new OwnedByMainWindow(w));
}

namespace {
// On a first start the emulator takes its final size only once its first picture and its panel's
// texts have come (seconds later on a loaded machine): until then, and while the main window stands
// where it was put, a grown emulator is placed beside it again.
class PlaceAgainWhenGrown : public QObject {
public:
  PlaceAgainWhenGrown(TMainForm* main, QWidget* emulator, QPoint mainAt, bool mainMayMove)
      : QObject(emulator), main_(main), mainAt_(mainAt), mainMayMove_(mainMayMove),
        until_(QDateTime::currentMSecsSinceEpoch() + 60000) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize && QDateTime::currentMSecsSinceEpoch() < until_) {
      auto* w = static_cast<QWidget*>(watched);
      const QSize old = static_cast<QResizeEvent*>(e)->oldSize();
      if (old.isValid() && (w->width() > old.width() || w->height() > old.height()) && main_->pos() == mainAt_) {
        QPointer<PlaceAgainWhenGrown> self(this);
        QTimer::singleShot(0, main_, [self] {
          if (self) self->mainAt_ = self->main_->PlaceEmulatorBesideMainWindow(self->mainMayMove_);
        });
      }
    }
    return false;
  }

private:
  TMainForm* main_;
  QPoint mainAt_;
  bool mainMayMove_;
  qint64 until_;
};

constexpr const char* kEmulatorPlaced = "emulatorPlacedBesideMainWindow";
constexpr const char* kEmulatorWatched = "emulatorPlacedWhenFirstShown";

// An emulator without a place of its own that did not show at the start comes up later (the View
// menu, the Simulator button, Run, a transfer): it is placed beside the main window then, where it
// was made (the screen's corner, over the main window's menus) otherwise.
class PlaceWhenFirstShown : public QObject {
public:
  PlaceWhenFirstShown(TMainForm* main, QWidget* emulator) : QObject(emulator), main_(main) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = static_cast<QWidget*>(watched);
    if (e->type() != QEvent::Show || e->spontaneous() || w->property(kEmulatorPlaced).toBool() ||
        !main_->isVisible() || main_->isMinimized())
      return false;
    const QPoint mainAt = main_->PlaceEmulatorBesideMainWindow(false);
    w->installEventFilter(new PlaceAgainWhenGrown(main_, w, mainAt, false));
    return false;
  }

private:
  TMainForm* main_;
};
}  // namespace

void TMainForm::FormShow() {
  const IniFile& ini = ToolSettings_File();
  ToolSettings_ReadOpenSubWindows(ini);
  if (LcdEmuForm && !LcdEmuForm->HasStoredPosition() && !LcdEmuForm->property(kEmulatorWatched).toBool()) {
    LcdEmuForm->setProperty(kEmulatorWatched, true);
    LcdEmuForm->installEventFilter(new PlaceWhenFirstShown(this, LcdEmuForm));
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "WatchForm" && ToolSettings.WatchWindow) w->show();
    if (w->objectName() == "TsCmdForm" && ToolSettings.TsCmdWindow) w->show();
    if (w->objectName() == "LcdEmuForm" && ToolSettings.LcdEmuWindow) {
      if (LcdEmuForm && w == LcdEmuForm && !LcdEmuForm->HasStoredPosition()) {
        const bool mainMayMove = !ini.ValueExists("MainWindow", "Left");
        const QPoint mainAt = PlaceEmulatorBesideMainWindow(mainMayMove);
        LcdEmuForm->installEventFilter(new PlaceAgainWhenGrown(this, LcdEmuForm, mainAt, mainMayMove));
      }
      // This runs before the main window is on the screen: the emulator follows it there.
      winId();
      if (!windowHandle()->isExposed())
        windowHandle()->installEventFilter(new ShowOnFirstExpose(this, w));
      else
        w->show();
    }
  }
}


// Without a place of its own kept the emulator would open where the main window is and hide behind
// it. A main window without a place of its own kept either (a first start) may move with it.
QPoint TMainForm::PlaceEmulatorBesideMainWindow(bool mainMayMove) {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s || !LcdEmuForm) return pos();
  QRect area = s->availableGeometry(), main = frameGeometry();
  // Before its first show the window may still be smaller than its controls need; it grows to that.
  QSize need = LcdEmuForm->frameGeometry().size().expandedTo(LcdEmuForm->minimumSizeHint());
  // Not framed yet: it gets the frame the main window has.
  if (LcdEmuForm->frameGeometry() == LcdEmuForm->geometry())
    need += main.size() - geometry().size();
  // The tool's other windows on the screen stay free too where there is room for that.
  std::vector<LcdEmuRect> others;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w != LcdEmuForm && IsPlacedWindow(w) && !w->isMinimized()) {
      const QRect f = w->frameGeometry();
      if (f.intersects(area)) others.push_back({f.x(), f.y(), f.width(), f.height()});
    }
  LcdEmuPlacement p = LcdEmu_PlaceBeside({main.x(), main.y(), main.width(), main.height()}, need.width(),
                                         need.height(), {area.x(), area.y(), area.width(), area.height()}, mainMayMove,
                                         others);
  if (p.main.x != main.x() || p.main.y != main.y()) move(p.main.x, p.main.y);
  LcdEmuForm->move(p.x, p.y);
  LcdEmuForm->setProperty(kEmulatorPlaced, true);
  return pos();
}

void TMainForm::FormResize() {
  int fontSize = ToolSettings.MsgListFontSize;
  qreal scale = screen() ? screen()->devicePixelRatio() : 1.0;
  if (scale >= 0.75) fontSize = int(fontSize * scale + 0.5);
  LogLineWidthChars = LogLineWidthFor(TS_Errors->width(), fontSize);
  setWindowTitle(QString::fromUtf8(ToolTitle()) + " : Resizing.. " + QString::number(width()) + " * " +
                 QString::number(height()) + " Pixels");
  CaptionRestoreTicks = 20;
}

void TMainForm::Btn_ToSimulatorClick() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != "LcdEmuForm") continue;
    if (w->property("SuspendedStayOnTop").toBool()) {
      w->setWindowFlag(Qt::WindowStaysOnTopHint, true);   // hides the window; shown again below
      w->setProperty("SuspendedStayOnTop", false);
    }
    int x = w->x(), y = w->y();
    ClampWindowToDesktop(x, y);
    w->move(x, y);
    // It may have been minimised on its own: it comes back.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
  }
}

void TMainForm::ShowLanguageInCombo() {
  const QString code = QString::number(LanguageCode).rightJustified(2, '0');
  ChangeSuppress_Enter();
  for (int i = 0; i < Combo_Language->count(); ++i)
    if (Combo_Language->itemText(i).startsWith(code)) Combo_Language->setCurrentIndex(i);
  ChangeSuppress_Leave();
}

void TMainForm::Combo_LanguageChange() {
  if (ChangeSuppressCount) return;
  ChangeSuppress_Enter();
  bool ok = false;
  int code = Combo_Language->currentText().left(2).toInt(&ok);
  if (!ok) code = LanguageCode;
  if (code == 33) ShowMsgBox("Je ne parle pas français ...", "Excuses", MB_ICONINFORMATION, -1);
  // A language without a dictionary column (Spanish) is refused: the language stays, and so does
  // the box, which shows it again.
  if (!SetLanguage(code)) {
    ShowLanguageInCombo();
    ChangeSuppress_Leave();
    return;
  }
  RegisterHelpSystem();
  ToolTitle_Update();
  TranslateAllForms();
  if (CurrentPageTabs) CurrentPageTabs->TPageEditorFrame1->TranslateToolRow();
  if (ScriptEdFrame1) ScriptEdFrame1->TranslateViewList();
  // The tables and texts the tabs fill from the application follow the new language too, the
  // headings that are set once (the CANdb table's, the element property lists') included.
  RefreshAllTabs(127);
  RefillIconsAndTextArrayTabs(this);   // their headings and the free-memory line are made in the language
  InitCdbSignalTableGrid(&CdbSignalTable);
  if (CdbTab) CdbTab->RefreshAll();
  for (TPropertyListEditor* list : findChildren<TPropertyListEditor*>())
    list->setHorizontalHeaderLabels({PropListTitle(0), PropListTitle(1)});
  BuildCaption();
  ChangeSuppress_Leave();
}

int TMainForm::ApplicationHelp(int command, int data, const char* keyword) {
  switch (command) {
    case 1: return OpenHelpTopic(data);
    case 3: return OpenHelpTopic(1);
    case 0x101: return OpenHelpKeyword(keyword);
    default: return 0;
  }
}

int TMainForm::UpdateMainFormNow() {
  if (!repainting) {
    repainting = true;
    ++MainBusyCount;
    repaint();
    --MainBusyCount;
    repainting = false;
  }
  return TerminalModeFlag;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Pnl_Mode && e->type() == QEvent::MouseButtonRelease) Pnl_ModeClick();
  if (MenuHelpKey(watched, e)) return true;
  // The Errors tab as the remote terminal takes the keys itself, the window's shortcuts included.
  if (watched == RichEd_ErrorsAndMessages && RemoteControlActive) {
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    if (e->type() == QEvent::KeyPress && RemoteView_Key(static_cast<QKeyEvent*>(e))) return true;
  }
  return QMainWindow::eventFilter(watched, e);
}

bool TMainForm::event(QEvent* e) {
  ++WindowMessageCount;
  return QMainWindow::event(e);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shownOnce) {
    shownOnce = true;
    FormShow();
    if (FirstRunCheckOnShow()) QTimer::singleShot(0, this, [this] { FormActivate(); });
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (isVisible()) FormResize();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  // A modified application is offered for saving; a user who backed out keeps the window open.
  if (!MainShutdown_CloseQuery(this)) {
    e->ignore();
    return;
  }
  Timer1->stop();
  // The shutdown saves the settings itself, before it closes the sub-windows; a save on change
  // between its steps would write them down as closed.
  if (auto* autoSave = findChild<QTimer*>("Timer_SaveSettings")) autoSave->stop();
  MainShutdown_Close(this);
  e->accept();
}

void TMainForm::BuildErrorsTab() {
  auto* layout = new QVBoxLayout(TS_Errors);
  auto* head = new QHBoxLayout;
  auto* title = new QLabel("Errors && Messages", TS_Errors);
  title->setObjectName("LAB_ErrorMessages");
  title->setTextFormat(Qt::PlainText);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* usage = new QLabel("Right-click on message to find error-location", TS_Errors);
  usage->setObjectName("Lab_ErrMsgUsage");
  usage->setTextFormat(Qt::PlainText);
  head->addWidget(title);
  head->addSpacing(24);
  head->addWidget(usage);
  head->addStretch(1);
  layout->addLayout(head);
  RichEd_ErrorsAndMessages = new QTextEdit(TS_Errors);
  RichEd_ErrorsAndMessages->setObjectName("RichEd_ErrorsAndMessages");
  RichEd_ErrorsAndMessages->setReadOnly(true);
  // The list is written by the program only: an undo history of its appends and of the lines it
  // lets go would keep every line ever logged (a CAN transfer logs each command-port line).
  RichEd_ErrorsAndMessages->setUndoRedoEnabled(false);
  RichEd_ErrorsAndMessages->setLineWrapMode(QTextEdit::NoWrap);
  RichEd_ErrorsAndMessages->setFont(QFont(QString::fromStdString(ToolSettings.MsgListFontName), ToolSettings.MsgListFontSize));
  layout->addWidget(RichEd_ErrorsAndMessages, 1);
  // The title is a caption with "&&" for its ampersand (so are its translations): a label shows
  // that as one "&" only when it has a buddy.
  title->setBuddy(RichEd_ErrorsAndMessages);
  // The message groups and the frame monitor, each in its box: remote control hides both.
  auto* groups = new QHBoxLayout;
  auto* enable = new QGroupBox("Enable messages from..", TS_Errors);
  enable->setObjectName("Gb_EnableErrors");
  auto* enableGrid = new QGridLayout(enable);
  auto* monitor = new QGroupBox("Frame Monitor", TS_Errors);
  monitor->setObjectName("Grp_FrameMonitor");
  auto* boxes = new QGridLayout(monitor);
  auto box = [&](QCheckBox*& b, QGroupBox* group, QGridLayout* grid, const char* name, const char* text, int row, int col) {
    b = new QCheckBox(text, group);
    b->setObjectName(name);
    grid->addWidget(b, row, col);
  };
  box(Chk_EnableMsg_CLI, enable, enableGrid, "Chk_EnableMsg_CLI", "Interpreter", 0, 0);
  box(Chk_EnableMsg_CAN, enable, enableGrid, "Chk_EnableMsg_CAN", "CAN driver", 1, 0);
  box(Chk_EnableMsg_COP, enable, enableGrid, "Chk_EnableMsg_COP", "higher CAN protocols", 0, 1);
  box(Chk_EnableMsg_OtherProts, enable, enableGrid, "Chk_EnableMsg_OtherProts", "Other protocols", 1, 1);
  Chk_EnableMsg_OtherProts->setToolTip("GPS, HTTP, CAN-via-UDP, roziVOZ, ...");
  box(Chk_PageSwitches, enable, enableGrid, "Chk_PageSwitches", "page-switches", 2, 0);
  box(Chk_ShowRxFrames, monitor, boxes, "Chk_ShowRxFrames", "Show RX frames", 0, 0);
  box(Chk_ShowTxFrames, monitor, boxes, "Chk_ShowTxFrames", "Show TX frames", 1, 0);
  box(Chk_ShowErrorFrames, monitor, boxes, "Chk_ShowErrorFrames", "Show Error frames", 2, 0);
  Chk_ShowErrorFrames->setToolTip("only possible with certain CAN drivers !");
  box(Chk_DecimalIds, monitor, boxes, "Chk_DecimalIds", "decimal IDs", 0, 1);
  box(Chk_AddComments, monitor, boxes, "Chk_AddComments", "Add comments", 1, 1);
  Lab_FrameRxCounter = new QLabel("0", monitor);
  Lab_FrameRxCounter->setObjectName("Lab_FrameRxCounter");
  Lab_FrameTxCounter = new QLabel("0", monitor);
  Lab_FrameTxCounter->setObjectName("Lab_FrameTxCounter");
  boxes->addWidget(Lab_FrameRxCounter, 0, 2);
  boxes->addWidget(Lab_FrameTxCounter, 1, 2);
  groups->addWidget(enable);
  groups->addWidget(monitor, 1);
  layout->addLayout(groups);
  auto* statusRow = new QHBoxLayout;
  ED_StatusMessage = new QLineEdit(TS_Errors);
  ED_StatusMessage->setObjectName("ED_StatusMessage");
  Lab_MsgCursorPos = new QLabel("1:1", TS_Errors);
  Lab_MsgCursorPos->setObjectName("Lab_MsgCursorPos");
  // Texts of these are set by code at each change.
  for (QWidget* l : std::initializer_list<QWidget*>{ED_StatusMessage, Lab_MsgCursorPos, Lab_FrameRxCounter, Lab_FrameTxCounter})
    SetComponentTag(l, TAG_NO_TRANSLATE);
  statusRow->addWidget(ED_StatusMessage, 1);
  statusRow->addWidget(Lab_MsgCursorPos);
  Btn_HelpOnErrors = new QPushButton("&Help", TS_Errors);
  Btn_HelpOnErrors->setObjectName("Btn_HelpOnErrors");
  statusRow->addWidget(Btn_HelpOnErrors);
  connect(Btn_HelpOnErrors, &QPushButton::clicked, this,
          [] { OpenHelpTopic(RemoteControlActive || TerminalModeFlag ? 405 : 400); });
  layout->addLayout(statusRow);
  ErrorsTab_Build(this, boxes, statusRow);
  connect(RichEd_ErrorsAndMessages, &QTextEdit::cursorPositionChanged, this, [this] {
    QTextCursor c = RichEd_ErrorsAndMessages->textCursor();
    Lab_MsgCursorPos->setText(QString("%1:%2").arg(c.positionInBlock() + 1).arg(c.blockNumber() + 1));
  });

  PM_ErrorsAndMessagesPopup = new QMenu(this);
  PM_ErrorsAndMessagesPopup->setObjectName("PM_ErrorsAndMessagesPopup");
  PM_ErrorsAndMessages_SelectFont = PM_ErrorsAndMessagesPopup->addAction(
      "Select Font", this, &TMainForm::PM_ErrorsAndMessages_SelectFontClick);
  PM_ErrorsAndMessages_SelectFont->setObjectName("PM_ErrorsAndMessages_SelectFont");
  QAction* newWindow = PM_ErrorsAndMessagesPopup->addAction("Show messages in a new window", this,
                                                            &TMainForm::PM_ShowMessagesInNewWindowClick);
  newWindow->setObjectName("PM_ShowMessagesInNewWindow");
  QAction* copy = PM_ErrorsAndMessagesPopup->addAction("Copy selected messages to the clipboard", this,
                                                       &TMainForm::MI_CopySelectedMessagesToClipboardClick);
  copy->setObjectName("MI_CopySelectedMessagesToClipboard");
  connect(PM_ErrorsAndMessagesPopup, &QMenu::aboutToShow, this, &TMainForm::PM_ErrorsAndMessagesPopupShow);
  RichEd_ErrorsAndMessages->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEd_ErrorsAndMessages, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) {
            // A right click outside remote control is the message jump of the button release.
            if (!RemoteControlActive && (QGuiApplication::mouseButtons() & Qt::RightButton)) return;
            QMenu* menu = RemoteControlActive ? RemoteView_PopupMenu(this) : PM_ErrorsAndMessagesPopup;
            menu->popup(RichEd_ErrorsAndMessages->mapToGlobal(at));
          });
  RichEd_ErrorsAndMessages->installEventFilter(this);
  // The frame switches and trace-line options follow their boxes at once.
  connect(Chk_ShowRxFrames, &QCheckBox::toggled, this, [](bool on) { ToolSettings.ShowRxFrames = on; });
  connect(Chk_ShowTxFrames, &QCheckBox::toggled, this, [](bool on) { ToolSettings.ShowTxFrames = on; });
  connect(Chk_ShowErrorFrames, &QCheckBox::toggled, this, [](bool on) { ToolSettings.ShowErrorFrames = on; });
  connect(Chk_DecimalIds, &QCheckBox::toggled, this, [](bool on) { ToolSettings.UseDecimalFrameIDs = CanTraceLine.decimalIds = on; });
  connect(Chk_AddComments, &QCheckBox::toggled, this,
          [](bool on) { ToolSettings.AddCommentsInFrameDisplay = CanTraceLine.comments = on; });
}

namespace {
void HookHideSplash() { SplashScreen_Hide(); }
void HookShowErrorsTab() {
  if (MainForm) MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
}
// The end of the start-up: the current page, as the display-lines table for the intermediate
// level and in the graphic editor for the others.
void HookShowCurrentPageTab() {
  if (!MainForm) return;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
  if (TCurrentPageTabs* t = MainForm->CurrentPageTabs)
    t->PC_CurrentPage->setCurrentWidget(ToolSettings.UserSkills == 2 ? t->TS_DisplayLines : t->TS_PageEditor);
}
void HookLoadMessageGroupBoxes() {
  if (!MainForm) return;
  MainForm->Chk_EnableMsg_CLI->setChecked(ToolSettings.ShowIntprMessages);
  MainForm->Chk_EnableMsg_CAN->setChecked(ToolSettings.ShowCanDrMessages);
  MainForm->Chk_EnableMsg_COP->setChecked(ToolSettings.ShowCanPrMessages);
  MainForm->Chk_EnableMsg_OtherProts->setChecked(ToolSettings.ShowTransMessages);
  MainForm->Chk_PageSwitches->setChecked(ToolSettings.ShowPageSwitchTrace);
  MainForm->Chk_ShowRxFrames->setChecked(ToolSettings.ShowRxFrames);
  MainForm->Chk_ShowTxFrames->setChecked(ToolSettings.ShowTxFrames);
  MainForm->Chk_ShowErrorFrames->setChecked(ToolSettings.ShowErrorFrames);
}
void HookStoreMessageGroupBoxes() {
  if (!MainForm) return;
  LogSwitches.interpreter = ToolSettings.ShowIntprMessages = MainForm->Chk_EnableMsg_CLI->isChecked();
  LogSwitches.canDriver = ToolSettings.ShowCanDrMessages = MainForm->Chk_EnableMsg_CAN->isChecked();
  LogSwitches.canProtocols = ToolSettings.ShowCanPrMessages = MainForm->Chk_EnableMsg_COP->isChecked();
  LogSwitches.otherProtocols = ToolSettings.ShowTransMessages = MainForm->Chk_EnableMsg_OtherProts->isChecked();
  LogSwitches.pageSwitches = ToolSettings.ShowPageSwitchTrace = MainForm->Chk_PageSwitches->isChecked();
}
// On this system the warning is about the settings file: it is asked only when its folder cannot
// be written.
int HookConfirmWithoutAdminRights() {
  std::string folder = std::filesystem::path(ToolSettings_Path()).parent_path().string();
  if (Plat_FolderWritable(folder)) return 1;
  std::string text = std::string("Problem: The program is obviously running WITHOUT\r\nadmin privileges. It may not be able "
                                 "to save its own\r\nconfiguration file ( ") + ToolSettings_Path() +
                     " )\r\nin its own folder later, when terminating !\r\n\r\n";
  return ShowMsgBoxWithCheckmark(nullptr, &ToolSettings.DontCareAboutAdminPrivileges, text.c_str(), 17);
}
void HookCloseMainWindow() {
  if (MainForm) QTimer::singleShot(0, MainForm, &QWidget::close);
}
void HookTranslateAllForms() {
  TranslateAllForms();
  if (MainForm && MainForm->CurrentPageTabs) MainForm->CurrentPageTabs->TPageEditorFrame1->TranslateToolRow();
}
void HookShowStatusText(const char* text) {
  ErrorsTab_StatusMessageArrived();
  if (MainForm) MainForm->ED_StatusMessage->setText(QString::fromUtf8(text));
}
void HookShowModePanel(const ModePanelView& v) {
  if (!MainForm) return;
  MainForm->Pnl_Mode->setText(QString::fromStdString(v.mode));
  if (v.modeWidth >= 0) MainForm->Pnl_Mode->setMinimumWidth(v.modeWidth);
  MainForm->Pnl_Progress->setText(QString::fromStdString(v.progress));
  MainForm->Pnl_Progress->setMinimumWidth(v.progressWidth);
  MainForm->Pnl_Progress->setAutoFillBackground(v.progressColor != 0xFFFFFFFF);
  if (v.progressColor != 0xFFFFFFFF)
    MainForm->Pnl_Progress->setStyleSheet(QString("background: #%1;").arg(v.progressColor, 6, 16, QChar('0')));
  else
    MainForm->Pnl_Progress->setStyleSheet(QString());
  if (!v.status4Unchanged) {
    MainForm->Pnl_Status4->setText(QString::fromStdString(v.status4));
    MainForm->Pnl_Status4->setMinimumWidth(v.status4Width);
  }
  // The graphic editor edits only a stopped (or editing) terminal: its tools follow the mode.
  if (MainForm->CurrentPageTabs && MainForm->CurrentPageTabs->TPageEditorFrame1)
    MainForm->CurrentPageTabs->TPageEditorFrame1->Sync();
}
void HookSetSimulatorCaption(const char* caption) {
  if (LcdEmuForm) LcdEmuForm->SetCaptionWithZoom(caption);
}
// The emulator's mouse is the terminal's touch screen while the application runs on a terminal
// that has one.
void HookFeedTouch() {
  // Clicks on the emulated display select, open and move display lines, or are a running touch
  // terminal's touch input; then the mark around the edited line. Outside a transfer (the only time
  // this pass runs) the switch for both follows the setting "MarkEditedLine".
  MarkEditedLineRequest = ToolSettings.MarkEditedLine != 0;
  if (LcdEmuForm) SyncSelectionFromSimulator(&LcdEmuForm->Mouse());
  SimSelection_UpdateMark(MarkEditedLineRequest);
  // Changed event states show in the event-lines grid while it is on the screen.
  if (MainForm && MainForm->CurrentPageTabs && MainForm->CurrentPageTabs->SG_EventLines->isVisible())
    RefreshEventLinesGrid([] { MainForm->CurrentPageTabs->SG_EventLines->viewport()->update(); });
}
}  // namespace

void TMainForm::InstallMainTimerHooks() {
  MainTimerHooks h;
  h.hideSplash = HookHideSplash;
  h.showErrorsTab = HookShowErrorsTab;
  h.showCurrentPageTab = HookShowCurrentPageTab;
  h.loadMessageGroupBoxes = HookLoadMessageGroupBoxes;
  h.storeMessageGroupBoxes = HookStoreMessageGroupBoxes;
  h.confirmWithoutAdminRights = HookConfirmWithoutAdminRights;
  h.closeMainWindow = HookCloseMainWindow;
  h.translateAllForms = HookTranslateAllForms;
  h.showStatusText = HookShowStatusText;
  h.showModePanel = HookShowModePanel;
  h.setSimulatorCaption = HookSetSimulatorCaption;
  h.feedTouch = HookFeedTouch;
  h.showNmtState = [](const char* text) {
    if (MainForm && MainForm->CanopenTabs) MainForm->CanopenTabs->Ed_CurrNMTstate->setText(QString::fromUtf8(text));
  };
  h.showNmtTime = [](const char* text) {
    if (MainForm && MainForm->CanopenTabs) MainForm->CanopenTabs->Ed_CurrNMTtime->setText(QString::fromUtf8(text));
  };
  h.refreshAllTabs = RefreshAllTabs;
  h.addRecentFile = [](const char* file) { AddToRecentFiles(file); };
  // Where the last run left the message-layout window: there when it lies more than 20 pixels
  // inside the desktop, else where the window opens by itself.
  h.showCdbGraphPreview = [] {
    if (!MainForm || !MainForm->CdbTab || !MainForm->CdbTab->GraphMsgView) return;
    const int x = ToolSettings.CANdbGraphPrevX1, y = ToolSettings.CANdbGraphPrevY1;
    if (x >= 0 && y >= 0 && x < DesktopArea.right - DesktopArea.left - 20 && y < DesktopArea.bottom - DesktopArea.top - 20)
      MainForm->CdbTab->GraphMsgView->move(x, y);
    MainForm->CdbTab->ShowMessageLayout();
  };
  h.applySkillLevel = [] { MainMenus_ApplySkillLevel(ToolSettings.UserSkills); };
  h.programArriving = ProgramArrivingFromPeer;
  h.serveArrivingProgram = ServeArrivingProgram;
  h.showFileInCaption = [](const char* file) {
    if (!MainForm) return;
    MainForm->CaptionText = QString::fromUtf8(ToolTitle()) + " - " + FileNameForCaption(file);
    if (MainForm->CaptionRestoreTicks <= 0) MainForm->setWindowTitle(MainForm->CaptionText);
  };
  h.enterRemoteControl = [] { RemoteView_Enter(MainForm); };
  h.variablesTabEvery16Ticks = [] {
    if (MainForm && MainForm->VariablesTab) MainForm->VariablesTab->TimerEvery16Ticks();
  };
  h.processRemoteTerminalInput = [] { RemoteView_ProcessInput(MainForm); };
  h.showProgress = [](const char* text) {
    if (MainForm) MainForm->Pnl_Progress->setText(QString::fromUtf8(text));
  };
  h.scriptTabShown = [] {
    return MainForm && MainForm->PC_Main->currentWidget() == MainForm->TS_Script ? 1 : 0;
  };
  h.scriptEditorUpdate = [] {
    if (MainForm && MainForm->ScriptEdFrame1) MainForm->ScriptEdFrame1->PeriodicUpdate();
  };
  h.allPagesTabShown = [] {
    return MainForm && MainForm->PC_Main->currentWidget() == MainForm->TS_AllPages ? 1 : 0;
  };
  h.pageOverviewPass = PageOverview_TimerPass;
  h.candbTabShown = [] {
    return MainForm && MainForm->PC_Main->currentWidget() == MainForm->TS_CANdb ? 1 : 0;
  };
  h.selectVariable = [](const char* name) {
    if (MainForm && MainForm->VariablesTab) MainForm->VariablesTab->SelectVariableByName(name);
  };
  h.showSerialCounts = [](const char* text) {
    if (MainForm) MainForm->Pnl_Status4->setText(QString::fromUtf8(text));
  };
  MainBreakpoints_AddHooks(h);
  MainTimerHook = h;
  InstallPageColourForm();   // also the day/night labels of the main timer
  InstallCorrectionForms([](const char* text) {
    if (MainForm) MainForm->ED_StatusMessage->setText(QString::fromUtf8(text));
  });
}

// The published timer handler: the main loop runs headless; the window paints what it produced.
void TMainForm::Timer1Timer() {
  if (timerBusy) return;
  timerBusy = true;
  if (CaptionRestoreTicks > 0 && --CaptionRestoreTicks == 0) setWindowTitle(CaptionText);
  MainTimer_Pass();
  // Whatever replaced the application in this tick (a program received or written to the data
  // drive, system.exec, the start-up load): the editors and tabs take the new one.
  FollowReplacedApplication();
  ErrorsTab_Tick(this, Timer1->interval());
  FollowShownPage();
  FollowRemoteSessionEnd();
  ShowLogLines();
  if (CANdbTabRefreshRequest && PC_Main->currentWidget() == TS_CANdb) {
    CANdbTabRefreshRequest = 0;
    CdbTab->RefreshAll();
  }
  if (MainTimer.tickCounter == 0) {
    uint32_t lost = UCAN_RxFramesLost(-1);
    if (MainTimer.rxFrames != lastRxShown || lost != lastLostShown)
      Lab_FrameRxCounter->setText(
          QString::fromStdString(FrameRxCounterText(lastRxShown = MainTimer.rxFrames, lastLostShown = lost)));
    if (MainTimer.txFrames != lastTxShown) Lab_FrameTxCounter->setText(QString::number(lastTxShown = MainTimer.txFrames));
  }
  timerBusy = false;
  // The question about a pushed program is asked outside this handler: Qt fires no timer inside
  // the message loop of its own handler, so a box opened here would stop the ticks (the terminal's
  // passes, the link that pushes) until the user answers. Asked from its own event, it lets them run.
  if (!arrivingPosted) {
    arrivingPosted = true;
    QTimer::singleShot(0, this, [this] {
      arrivingPosted = false;
      MainTimer_BetweenPasses();
    });
  }
}

// A page the simulated terminal switched to becomes the editor's current page, as the display
// interpreter's page switch asks; pages the editor itself requested are already current.
void TMainForm::FollowShownPage() {
  int shown = ShownDisplayPage();
  if (shown == lastPageFollowed) return;
  lastPageFollowed = shown;
  if (shown != CurrentPageNr && PendingDisplayPage < 0 && PageDesign_ValidPage(shown)) SelectCurrentPage(shown, 0);
}

void TMainForm::ShowAllLogLines() {
  RichEd_ErrorsAndMessages->clear();
  const uint64_t total = LogView.TotalAppended(), kept = LogView.Lines().size();
  linesShown = total > kept ? total - kept : 0;
  ShowLogLines();
}

void TMainForm::ShowLogLines() {
  // The remote-control view has the list's place meanwhile: the lines wait in the model and are
  // painted when the view gives the place back.
  if (RemoteControlActive) return;
  uint64_t total = LogView.TotalAppended();
  if (total == linesShown) return;
  size_t fresh = size_t(total - linesShown);
  const auto& lines = LogView.Lines();
  if (fresh > lines.size()) fresh = lines.size();
  linesShown = total;
  // Also after the remote-control view had the list's place (it may have put its own document).
  if (RichEd_ErrorsAndMessages->isUndoRedoEnabled()) RichEd_ErrorsAndMessages->setUndoRedoEnabled(false);
  QTextCursor cursor(RichEd_ErrorsAndMessages->document());
  for (size_t i = lines.size() - fresh; i < lines.size(); ++i) {
    const LogViewLine& l = lines[i];
    // A list of more than 2000 lines loses its first line before the next one is appended.
    QTextDocument* doc = RichEd_ErrorsAndMessages->document();
    if (doc->blockCount() > int(LogViewModel::kMaxLines)) {
      QTextCursor first(doc->firstBlock());
      first.select(QTextCursor::BlockUnderCursor);
      first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      first.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(QColor::fromRgb(LogTypeToColor(l.type)));
    if (!doc->isEmpty()) cursor.insertBlock();
    cursor.insertText(QString::fromUtf8(l.text.c_str()), format);
  }
  if (!RichEd_ErrorsAndMessages->hasFocus())
    RichEd_ErrorsAndMessages->verticalScrollBar()->setValue(RichEd_ErrorsAndMessages->verticalScrollBar()->maximum());
}

void TMainForm::ShowLogLine(int source, int type, const char* text) {
  LogView.ShowLogLine(source, type, text ? text : "");
  ShowLogLines();
}

void TMainForm::DrainLogRing() {
  LogView.DrainLogRing();
  ShowLogLines();
}

void TMainForm::PM_ErrorsAndMessagesPopupShow() {
  const QFont f = RichEd_ErrorsAndMessages->font();
  QString size = QString::number(f.pointSize());
  // The caption carries the font's name, so it is built here in the language of the moment.
  PM_ErrorsAndMessages_SelectFont->setText(
      QString::fromUtf8(EnglishOrGerman("Select Font (%1) and Size (%2)", "Zeichensatz (%1) und Schriftgröße (%2) wählen"))
          .arg(f.family(), size));
}

void TMainForm::PM_ErrorsAndMessages_SelectFontClick() {
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, RichEd_ErrorsAndMessages->font(), this);
  if (!ok) return;
  RichEd_ErrorsAndMessages->setFont(f);
  ToolSettings.MsgListFontName = f.family().toStdString();
  ToolSettings.MsgListFontSize = f.pointSize();
}

void TMainForm::MI_CopySelectedMessagesToClipboardClick() { RichEd_ErrorsAndMessages->copy(); }

// The trace window in the font of the message list.
void TMainForm::PM_ShowMessagesInNewWindowClick() {
  const QFont f = RichEd_ErrorsAndMessages->font();
  ShowTraceDisplayWindow(f.family().toUtf8().constData(), f.pointSize());
}

namespace {
// Run and Reset bring the emulator forward, on top again when a message box had lowered it.
void BringEmulatorForward() {
  if (!LcdEmuForm) return;
  if (LcdEmuForm->property("SuspendedStayOnTop").toBool()) {
    LcdEmuForm->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    LcdEmuForm->setProperty("SuspendedStayOnTop", false);
  }
  LcdEmuForm->show();
  LcdEmuForm->raise();
}

bool ScriptEditorHoldsEdits() { return ScriptEditorText.edited || ScriptEd.EditorTextChanged; }
}  // namespace

// Every Run acts alike: what the editors hold and the user has not applied yet runs too, the
// script editor's text stored and compiled as the Script tab's own Run does it.
void TMainForm::RunClick() {
  ApplyPageEditorChanges(1);
  if (ScriptEdFrame1 && ScriptEditorHoldsEdits()) ScriptEdFrame1->RunScript();
  RunCommand();
  BringEmulatorForward();
}

// The Script tab's Run (and F9): the frame has run the script; a stopped terminal runs with it,
// else the script would wait for a terminal that never passes it.
void TMainForm::ScriptEdFrame1Btn_RunClick() {
  if (RunMode != 0) return;
  RunCommand();
  BringEmulatorForward();
}

void TMainForm::StopClick() { StopCommand(); }

void TMainForm::Menu_ResetApplicationClick() {
  RemoteView_Leave(this);   // a remote-control session ends with the reset
  ApplyPageEditorChanges(0);
  // The reset compiles the script: an edited text is stored first, and the editor shows what
  // was compiled.
  const bool stored = ScriptEditorHoldsEdits() && StoreEditedScript();
  if (stored) ScriptEd.EditorTextChanged = 0;
  ResetCommand();
  if (stored && ScriptEdFrame1) ScriptEdFrame1->CopyEditorTextFromScriptBuffer(ToolSettings.ScriptEditorSyntaxHighlight);
  if (LcdEmuForm) {
    BringEmulatorForward();
    LcdSim.redrawRequest = 1;
    LcdEmuForm->Timer1Timer();
    LcdEmuForm->update();
  }
}

int TMainForm::OpenApplicationFile(const QString& path) {
  std::string error;
  std::string file = path.toStdString();
  bool ok = AppLoad_Open(file, &error);
  if (ok) {
    ToolSettings.CurrFile = file;
    StatusMessageKind = 1;
    ED_StatusMessage->setText(QString::fromStdString(AppLoad_LoadedText(file)));
  } else {
    StatusMessageKind = 5;
    ED_StatusMessage->setText(QString::fromStdString(error));
  }
  MainTimer.modeRefreshRequest = 1;
  if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(127);
  if (LcdEmuForm) LcdSim.redrawRequest = 1;
  DrainLogRing();
  ShowLogLines();
  if (!ok) ShowMsgBox(error.c_str(), nullptr, MB_ICONERROR);
  return ok ? 1 : 0;
}

void TMainForm::Pnl_ModeClick() {
  ModePanelCommand();
  if (RunMode == 1 && LcdEmuForm) LcdEmuForm->show();
}

namespace {
// The window side of the File menu's headless commands.
class MainFormFileMenuView : public FileMenuView {
public:
  void StopSimulation() override {
    if (MainForm) MainForm->StopClick();
    else FileMenuView::StopSimulation();
  }
  void RecentFilesChanged() override {
    if (MainForm) MainForm->UpdateRecentFilesMenu();
  }
  void ShowStatus(const char* text, int kind) override {
    if (!MainForm) return;
    MainForm->StatusMessageKind = kind;
    MainForm->ED_StatusMessage->setText(QString::fromUtf8(text));
  }
  void ShowReplacedApplication() override { RefillIconsAndTextArrayTabs(MainForm); }
};
MainFormFileMenuView fileMenuView;
}  // namespace

void BuildNewProgramMenus(TMainForm* form, QMenu* file, QAction* before);   // main_new_program.cpp
int RunFileTransferUtility(const std::string& localPath, const char* remotePattern, const std::string& fileNames);   // main_transfer.cpp

void TMainForm::BuildFileMenu() {
  FileMenu_SetView(&fileMenuView);
  File1 = menuBar()->addMenu("&File");
  File1->setObjectName("MI_File");
  auto item = [this](QMenu* menu, const char* name, const char* caption, void (TMainForm::*handler)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (handler) connect(a, &QAction::triggered, this, handler);
    return a;
  };
  LoadProgram1 = item(File1, "LoadProgram1", "&Load Program", &TMainForm::LoadProgram1Click);
  MI_RecentFiles = File1->addMenu("&Recent files");
  MI_RecentFiles->setObjectName("MI_RecentFiles");
  void (TMainForm::*recentHandlers[5])() = {&TMainForm::Recent0Click, &TMainForm::Recent1Click,
                                            &TMainForm::Recent2Click, &TMainForm::Recent3Click,
                                            &TMainForm::Recent4Click};
  for (int n = 0; n < 5; ++n) {
    Recent[n] = item(MI_RecentFiles, qPrintable(QString("Recent%1").arg(n)), "", recentHandlers[n]);
    SetComponentTag(Recent[n], TAG_NO_TRANSLATE);   // a path, set by code
  }
  MI_RecentFiles->addSeparator();
  Menu_ClearRecentList = item(MI_RecentFiles, "Menu_ClearRecentList", "&Clear list", &TMainForm::Menu_ClearRecentListClick);
  File1->addSeparator();
  Menu_SaveProgram = item(File1, "Menu_SaveProgram", "&Save Program", &TMainForm::Menu_SaveProgramClick);
  Menu_SaveProgram->setShortcut(QKeySequence::Save);   // Ctrl+S, shown beside the item
  Menu_SaveProgramAs = item(File1, "Menu_SaveProgramAs", "Save Program &As..", &TMainForm::Menu_SaveProgramAsClick);
  Menu_SavePortions = item(File1, "Menu_SavePortions", "Save portions (for debu&gging)", &TMainForm::Menu_SavePortionsClick);
  File1->addSeparator();
  MI_FileDescription = item(File1, "MI_FileDescription", "File &Description : ", nullptr);
  SetComponentTag(MI_FileDescription, TAG_NO_TRANSLATE);   // built when the menu opens
  connect(MI_FileDescription, &QAction::triggered, this, [] { MI_FileDescriptionClick(); });
  MI_ProtectViaPwd = File1->addMenu("Passw&ord protection");
  MI_ProtectViaPwd->setObjectName("MI_ProtectViaPwd");
  MI_ProtectViaPwd->menuAction()->setCheckable(true);
  MI_TogglePwd = item(MI_ProtectViaPwd, "MI_TogglePwd", "Enable password", &TMainForm::MI_TogglePwdClick);
  MI_ForgetMemPwd = item(MI_ProtectViaPwd, "MI_ForgetMemPwd", "Clear saved passwords on this PC",
                         &TMainForm::MI_ForgetMemPwdClick);
  MI_GenerateEdsOrDcf = File1->addMenu("Generate &CANopen EDS or DCF");
  MI_GenerateEdsOrDcf->setObjectName("MI_GenerateEdsOrDcf");
  MI_GenerateEdsOrDcf->menuAction()->setEnabled(false);
  // The tool writes no CANopen device description: both items are there and do nothing.
  item(MI_GenerateEdsOrDcf, "MI_GenerateEDS", "Generate &EDS (without CANopen object values)", nullptr);
  item(MI_GenerateEdsOrDcf, "MI_GenerateDCF", "Generate &DCF (with CANopen object values)", nullptr);
  File1->addSeparator();
  // The file transfer window for the current medium, the audio files' folder on the PC side.
  QAction* fileTransfer = item(File1, "MI_FileTransferUtility", "File &Transfer Utility", nullptr);
  connect(fileTransfer, &QAction::triggered, this, [] { RunFileTransferUtility(ToolSettings.AudioFiles, "*.*", ""); });
  File1->addSeparator();
  Version = item(File1, "Version", "&Version", &TMainForm::VersionClick);
  File1->addSeparator();
  Exit1 = item(File1, "MI_Exit", "E&xit", &TMainForm::Exit1Click);
  connect(File1, &QMenu::aboutToShow, this, &TMainForm::File1Click);
  BuildNewProgramMenus(this, File1, LoadProgram1);
}

void TMainForm::File1Click() {
  FileMenuState s = ::File1Click();
  Menu_SaveProgram->setEnabled(s.saveEnabled);
  Menu_SaveProgramAs->setEnabled(s.saveEnabled);
  MI_FileDescription->setText(QString::fromUtf8(s.descriptionCaption.c_str()));
  MI_ProtectViaPwd->menuAction()->setChecked(s.passwordProtected);
  MI_TogglePwd->setText(QString::fromUtf8(s.togglePasswordCaption.c_str()));
  MI_GenerateEdsOrDcf->menuAction()->setEnabled(s.edsEnabled);
}

// After a load the whole window shows the new application; the emulator redraws it too.
void TMainForm::LoadProgram1Click() {
  ::LoadProgram1Click();
  MainTimer.modeRefreshRequest = 1;
  if (LcdEmuForm) LcdSim.redrawRequest = 1;
}

void TMainForm::RecentClick(int n) {
  ::RecentClick(n);
  MainTimer.modeRefreshRequest = 1;
  if (LcdEmuForm) LcdSim.redrawRequest = 1;
}
void TMainForm::Recent0Click() { RecentClick(0); }
void TMainForm::Recent1Click() { RecentClick(1); }
void TMainForm::Recent2Click() { RecentClick(2); }
void TMainForm::Recent3Click() { RecentClick(3); }
void TMainForm::Recent4Click() { RecentClick(4); }

void TMainForm::Menu_ClearRecentListClick() { ::Menu_ClearRecentListClick(); }

void TMainForm::UpdateRecentFilesMenu() {
  for (int n = 0; n < 5; ++n) {
    std::string caption = RecentFileCaption(n);
    Recent[n]->setText(QString::fromUtf8(caption.c_str()));
    Recent[n]->setVisible(!caption.empty());
  }
}

void TMainForm::Menu_SaveProgramClick() { ::Menu_SaveProgramClick(); }
void TMainForm::Menu_SaveProgramAsClick() { ::Menu_SaveProgramAsClick(); }
void TMainForm::Menu_SavePortionsClick() { ::Menu_SavePortionsClick(); }
void TMainForm::MI_TogglePwdClick() { ::MI_TogglePwdClick(); }
void TMainForm::MI_ForgetMemPwdClick() { ::MI_ForgetMemPwdClick(); }
void TMainForm::VersionClick() { ::VersionClick(ExecutablePath()); }
int TMainForm::AskSaveIfModified() { return ::AskSaveIfModified(); }

void TMainForm::Exit1Click() {
  ExitRequest = 1;   // waits of the simulated terminal and of a transfer end
  close();
}
