#include "shell/gui/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <clocale>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/ini_file.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/splash_screen.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"

TMainForm* MainForm;

namespace {
QString commandLineArgument;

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

void MainForm_SetCommandLineArgument(const QString& arg) { commandLineArgument = arg; }

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner) {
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
  BuildForm();
  FormCreate();
}

TMainForm::~TMainForm() {
  Timer1->stop();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildForm() {
  setWindowTitle("CAN Vistrel");
  resize(1024, 700);   // the size of a first start, before the settings file has one
  QMenu* fileMenu = menuBar()->addMenu("&File");
  fileMenu->setObjectName("MI_File");
  QAction* exit = fileMenu->addAction("E&xit");
  exit->setObjectName("MI_Exit");
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("TB_Main");
  Btn_ToSimulator = new QPushButton("Simulator", this);
  Btn_ToSimulator->setObjectName("Btn_ToSimulator");
  bar->addWidget(Btn_ToSimulator);
  connect(Btn_ToSimulator, &QPushButton::clicked, this, &TMainForm::Btn_ToSimulatorClick);

  PC_Main = new QTabWidget(this);
  PC_Main->setObjectName("PC_Main");
  TS_Pages = Page(PC_Main, "TS_Pages", "Display Pages");
  TS_Variables = Page(PC_Main, "TS_Variables", "Variables");
  TS_CANdb = Page(PC_Main, "TS_CANdb", "CANdb");
  TS_Script = Page(PC_Main, "TS_Script", "Script");
  TS_CANopenConfig = Page(PC_Main, "TS_CANopenConfig", "CANopen Configuration");
  TS_CANopenChannels = Page(PC_Main, "TS_CANopenChannels", "CANopen Channels");
  TS_Settings = Page(PC_Main, "TS_Settings", "Settings");
  TS_Errors = Page(PC_Main, "TS_Errors", "Errors && Messages");
  setCentralWidget(PC_Main);

  auto* settings = new QVBoxLayout(TS_Settings);
  auto* row = new QHBoxLayout;
  auto* langLabel = new QLabel("Language", TS_Settings);
  langLabel->setObjectName("Lab_Language");
  row->addWidget(langLabel);
  Combo_Language = new QComboBox(TS_Settings);
  Combo_Language->setObjectName("Combo_Language");
  Combo_Language->addItems({"01 English (US)", "33 Francais", "34 Español", "49 Deutsch"});
  row->addWidget(Combo_Language);
  row->addStretch();
  settings->addLayout(row);
  settings->addStretch();
  connect(Combo_Language, &QComboBox::currentIndexChanged, this, [this] { Combo_LanguageChange(); });

  Pnl_Mode = Panel(this, "Pnl_Mode", 48);
  Pnl_Progress = Panel(this, "Pnl_Progress", 4);
  Pnl_Status4 = Panel(this, "Pnl_Status4", 4);
  statusBar()->addWidget(Pnl_Mode);
  statusBar()->addWidget(Pnl_Progress);
  statusBar()->addWidget(Pnl_Status4, 1);
  Pnl_Mode->setText("Stopped");

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  Timer1->start();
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
  SetLanguage(LanguageCode);
  ToolTitle_Update();
  BuildCaption();
  ChangeSuppress_Enter();
  const char* codes[] = {"01", "33", "34", "49"};
  for (int i = 0; i < 4; ++i)
    if (QString::number(LanguageCode).rightJustified(2, '0') == codes[i]) Combo_Language->setCurrentIndex(i);
  ChangeSuppress_Leave();
}

// The caption is built here from the translated title, so the form walk leaves it alone.
void TMainForm::BuildCaption() {
  CaptionText = QString::fromUtf8(ToolTitle()) + QString::asprintf(" V %d.%d.%d-%d", 1, 0, 0, 0) +
                "  ** beta release **" + "   compiled " + VISTREL_BUILD_DATE;
  setWindowTitle(CaptionText);
}

void TMainForm::LoadToolSettings() {
  ToolSettings.Left = x();
  ToolSettings.Top = y();
  ToolSettings.Width = width();
  ToolSettings.Height = height();
  ToolSettings_ReloadFile();
  const IniFile& ini = ToolSettings_File();
  ToolSettingsLoadContext ctx;
  ctx.executablePath = ExecutablePath();
  ctx.disclaimerShownThisRun = DisclaimerShownThisRun;
  ToolSettings_Load(ini, ctx);
  move(ToolSettings.Left, ToolSettings.Top);
  if (ToolSettings.Width > 100 && ToolSettings.Height > 100) resize(ToolSettings.Width, ToolSettings.Height);
}

int TMainForm::SaveToolSettings() {
  ToolSettings.Left = x();
  ToolSettings.Top = y();
  ToolSettings.Width = width();
  ToolSettings.Height = height();
  // Sub-windows that exist write whether they are showing; others keep the value they had.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "WatchForm") ToolSettings.WatchWindow = w->isVisible();
    if (w->objectName() == "TsCmdForm") ToolSettings.TsCmdWindow = w->isVisible();
    if (w->objectName() == "LcdEmuForm") ToolSettings.LcdEmuWindow = w->isVisible();
  }
  IniFile& ini = ToolSettings_File();
  ToolSettings_Save(ini, ExecutablePath());
  return ini.Save(ToolSettings_Path()) ? 1 : 0;
}

void TMainForm::FormShow() {
  const IniFile& ini = ToolSettings_File();
  ToolSettings.WatchWindow = ini.ReadInteger("OpenSubWindows", "WatchWindow", 0);
  ToolSettings.TsCmdWindow = ini.ReadInteger("OpenSubWindows", "TsCmdWindow", 0);
  ToolSettings.LcdEmuWindow = ini.ReadInteger("OpenSubWindows", "LcdEmuWindow", 1);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "WatchForm" && ToolSettings.WatchWindow) w->show();
    if (w->objectName() == "TsCmdForm" && ToolSettings.TsCmdWindow) w->show();
    if (w->objectName() == "LcdEmuForm" && ToolSettings.LcdEmuWindow) w->show();
  }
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
    w->show();
    w->raise();
  }
}

void TMainForm::Combo_LanguageChange() {
  if (ChangeSuppressCount) return;
  ChangeSuppress_Enter();
  bool ok = false;
  int code = Combo_Language->currentText().left(2).toInt(&ok);
  if (!ok) code = LanguageCode;
  if (code == 33) ShowMsgBox("Je ne parle pas français ...", "Excuses", MB_ICONINFORMATION, -1);
  SetLanguage(code);
  ToolTitle_Update();
  TranslateAllForms();
  BuildCaption();
  ChangeSuppress_Leave();
}

int TMainForm::ApplicationHelp(int command, int data, const char* keyword) {
  switch (command) {
    case 1: return OpenHelpTopic(data);
    case 3: return OpenHelpTopic(1);
    case 0x101: {
      std::string k = std::string(keyword ? keyword : "").substr(0, 79);
      if (OpenHelpByAnchor(k.c_str())) return 1;
      if (OpenHelpByAnchor(("icmd_" + k.substr(0, 70)).c_str())) return 1;
      return OpenHelpByAnchor(("ifunc_" + k).c_str());
    }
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

bool TMainForm::event(QEvent* e) {
  ++WindowMessageCount;
  return QMainWindow::event(e);
}

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shownOnce) {
    shownOnce = true;
    FormShow();
  }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (isVisible()) FormResize();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  Timer1->stop();
  if (!SaveToolSettings()) {
    std::string text = std::string(TranslateString("Cannot write the settings file")) + "\r\n" + ToolSettings_Path();
    if (!RunningAsAdmin) text += std::string("\r\n") + TranslateString("Maybe the folder needs other rights.");
    ShowMsgBox(text.c_str(), nullptr, MB_ICONWARNING, -1);
  }
  // The other windows go with the main window; each writes its own section as it closes.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible()) w->close();
  e->accept();
}

// The main loop in its least form, until the full start-up sequence is built: the first ticks hide
// the splash window, translate the windows, take the command line and start the simulated
// terminal; every later tick catches up the terminal's 10 ms clock and runs one pass of its main task.
void TMainForm::Timer1Timer() {
  if (timerBusy) return;
  timerBusy = true;
  if (CaptionRestoreTicks > 0 && --CaptionRestoreTicks == 0) setWindowTitle(CaptionText);
  switch (StartupStep) {
    case 0:
      SplashScreen_Hide();
      TranslateAllForms();
      ApplyCommandLine();
      break;
    case 1:
      StartTerminal();
      break;
    default:
      if (StartupStep > 5 && MainBusyCount == 0) RunTerminalTick();
      break;
  }
  if (StartupStep < 1000) ++StartupStep;
  timerBusy = false;
}

void TMainForm::ApplyCommandLine() {
  if (commandLineArgument.isEmpty()) return;
  QByteArray arg = commandLineArgument.left(510).toUtf8();
  std::string file;
  switch (ParseCommandLineArgument(arg.constData(), ToolSettings.Programs, &file)) {
    case CMDLINE_FILE:
    case CMDLINE_FIRSTRUN:
      ToolSettings.CurrFile = file;
      break;
    case CMDLINE_UNKNOWN: {
      QString text = QString::asprintf(TranslateString("Don't know what to do with the argument\r\n \"%s\"."),
                                       arg.constData());
      ShowMsgBox(text.toUtf8().constData(), nullptr, MB_ICONINFORMATION, -1);
      break;
    }
    default:
      break;
  }
}

void TMainForm::StartTerminal() {
  std::string file = ToolSettings.CurrFile;
  if (!file.empty() && QFile::exists(QString::fromStdString(file))) APPL_SetFileName(file.c_str());
  InitDevicesFromConfig();
  MainInit();
  SetRunMode(1);
  Pnl_Mode->setText(QString::fromUtf8(TranslateString("Running")));
  next10msNs = Plat_NowNs();
}

void TMainForm::RunTerminalTick() {
  long long now = Plat_NowNs();
  if (now - next10msNs > 1'000'000'000) next10msNs = now;
  for (int i = 0; i < 5 && next10msNs <= now; ++i) {
    TIM_10msTick();
    next10msNs += 10'000'000;
  }
  MainTask();
}
