#include "shell/gui/program_entry.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <clocale>
#include <exception>
#include <memory>

#include "debug/gui/lcd_emu_form.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/correction_forms.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/diag_dlg.h"
#include "design/pages/gui/new_icon_dlg.h"
#include "design/pages/icon_editor.h"
#include "design/pages/gui/qt_dialog_service.h"
#include "link/gui/file_transfer_form.h"
#include "terminal/host/sim_host.h"
#include "shell/gui/disclaim_form.h"
#include "shell/gui/terminal_options_forms.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/debugging_windows_install.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/msg_box_with_checkmark.h"
#include "shell/gui/new_event_dialog.h"
#include "shell/gui/new_reaction_dlg.h"
#include "shell/gui/nr_pag_form.h"
#include "shell/gui/target_select_form.h"
#include "shell/gui/user_can_form.h"
#include "shell/gui/please_wait_form.h"
#include "shell/gui/rozivoz_form.h"
#include "shell/gui/splash_screen.h"
#include "shell/gui/web_browser.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/panel_wheel.h"
#include "shell/gui/pasted_text_limit.h"
#include "shell/gui/window_placement.h"
#include "shell/companion_link.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/gui/can_replay_form.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/file_dialog_columns.h"
#include "can/can_simulator.h"
#include "can/can_replay.h"
#include "shell/password/password_dialog.h"
#include "shell/program_start.h"
#include "shell/gui_thread.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

TLcdEmuForm* LcdEmuForm;

void CreateApplicationForms() {
  WindowPlacement_Install();   // every window opens fully on the screen
  FormTranslation_Install();   // in the user's language, also when made after the language was set
  FileDialogColumns_Install();   // and a file dialog with its columns readable
  PastedTextLimit_Install();   // a paste a field cannot hold whole is refused with a word, not cut
  PanelWheel_Install();   // the wheel over a panel scrolls it and leaves its boxes' values alone
  // The main window comes first: its creation runs before any other window exists.
  if (!MainForm) new TMainForm;
  PasswordDialog_Install(MainForm);   // protected application files ask through this dialog
  if (!PleaseWaitF) PleaseWaitF = new TPleaseWaitF;
  if (!LcdEmuForm) {
    LcdEmuForm = new TLcdEmuForm(&ToolSettings_File());
    MainForm_OwnWindow(LcdEmuForm);
    // The emulator's F1 is the simulated terminal's key: its help is an item of its menu.
    if (auto* menu = LcdEmuForm->findChild<QMenu*>("PMenu_LcdSimulatorSettings")) {
      QAction* help = menu->addAction("&Help on the LCD simulator", [] { OpenHelpTopic(600); });
      help->setObjectName("MI_LcdSimulatorHelp");
    }
  }
  SetLoadProgressSplashHook([](const char* line1, const char* line2) {
    // An application received on the transfer thread tells its progress through the please-wait
    // requests, which any thread may set; the splash window is the GUI thread's.
    if (!SplashScreen_IsShown() || !GuiThread_IsCurrent()) return false;
    SplashScreen_SetTexts(line1, line2);
    return true;
  });
  if (!StringEditForm) StringEditForm = new TStringEditForm;
  if (!ListBoxF) ListBoxF = new TListBoxF;
  if (!CheckListF) CheckListF = new TCheckListF;
  if (!MemoEditForm) MemoEditForm = new TMemoEditForm;
  if (!MsgBoxWithCheckmark) MsgBoxWithCheckmark = new TMsgBoxWithCheckmark;
  if (!ComboBoxF) ComboBoxF = new TComboBoxF;
  if (!NewEventDialog) NewEventDialog = new TNewEventDialog;
  if (!NewReactionDlg) NewReactionDlg = new TNewReactionDlg;
  if (!UserCANform) UserCANform = new TUserCANform;
  if (!NrPagForm) NrPagForm = new TNrPagForm;
  // "Icon Memory.." and the page-reduction question of a new icon open the memory distribution dialog.
  IconEditor_SetMemoryDialog([](std::string* pagesText, std::string* textLinesText) {
    if (!NrPagForm || NrPagForm->exec() != QDialog::Accepted) return IDCANCEL;
    *pagesText = NrPagForm->Ed_NrDisplayPages->text().toStdString();
    *textLinesText = NrPagForm->Ed_NrTextLines->text().toStdString();
    return IDOK;
  });
  if (!TargetSelectForm) TargetSelectForm = new TTargetSelectForm;
  static QtDialogService dialogs;
  Dialogs_Install(&dialogs);
  // The CAN log replay: its window comes on demand; the Tools menu opens a log.
  CanReplay_InstallWindow();
  // Both go into the main window's Tools menu.
  QMenu* tools = MainForm->Tools1;
  if (!tools) {
    tools = MainForm->menuBar()->addMenu("Too&ls");
    tools->setObjectName("Tools1");
    MainForm->Tools1 = tools;
  }
  tools->addSeparator();
  QAction* play = tools->addAction("Pla&y CAN logfile (to the simulator)");
  play->setObjectName("PlayCANLogfile");
  QObject::connect(play, &QAction::triggered, MainForm, [] { PlayCanLogfileDialog(MainForm); });
  // The CAN simulator's window, made on first use.
  CanSimulatorForm_Install();
  DebuggingWindows_Install(MainForm);
  // The diagram channel memories and the global array are items of the View menu.
  DiagramWindows_Install(MainForm, nullptr, MainForm->CurrentPageTabs ? MainForm->CurrentPageTabs->Pop_InsertDisplayLine : nullptr);
  QAction* sim = tools->addAction("CAN Message Generator / Bus Simulator");
  sim->setObjectName("MI_CANSimulator");
  QObject::connect(sim, &QAction::triggered, MainForm, [] { CanSim_ShowWindow(); });
}

void DestroyApplicationForms() {
  CompanionLink_Shutdown();   // the link's socket file goes with the tool
  DebuggingWindows_Destroy();
  DiagramWindows_Destroy();
  CanReplay_Close();
  CanReplayWindow = CanReplayWindowHooks{};
  CloseRoziVozForm();   // and a reading from a server that still runs
  CanSimulatorForm_Destroy();
  FileTransfer_Destroy();
  // Windows made on first use without an owner go with the tool too, or the next tool of the same
  // process (a test's) would find them with the texts and language of this one.
  DestroyCorrectionForms();
  DestroyElementDialogs();
  DestroyTerminalOptionsForms();
  Dialogs_Install(nullptr);
  delete TargetSelectForm;
  TargetSelectForm = nullptr;
  IconEditor_SetMemoryDialog(nullptr);
  delete NrPagForm;
  NrPagForm = nullptr;
  delete UserCANform;
  UserCANform = nullptr;
  delete NewReactionDlg;
  NewReactionDlg = nullptr;
  delete NewEventDialog;
  NewEventDialog = nullptr;
  delete NewIconDlg;
  NewIconDlg = nullptr;
  delete ColorPickerF;
  ColorPickerF = nullptr;
  delete ComboBoxF;
  ComboBoxF = nullptr;
  delete MsgBoxWithCheckmark;
  MsgBoxWithCheckmark = nullptr;
  delete MemoEditForm;
  MemoEditForm = nullptr;
  delete CheckListF;
  CheckListF = nullptr;
  delete ListBoxF;
  ListBoxF = nullptr;
  delete StringEditForm;
  StringEditForm = nullptr;
  delete LcdEmuForm;
  LcdEmuForm = nullptr;
  delete PleaseWaitF;
  delete MainForm;
  Log_Close();
}

int ProgramEntry_Main(int argc, char** argv) {
  std::unique_ptr<QApplication> ownApp;
  if (!QApplication::instance()) ownApp = std::make_unique<QApplication>(argc, argv);
  MsgBoxWindow_Install();

  if (!TakeInstanceMutex(MUTEX_PROGRAM)) {
    ShowSystemMsgBox(
        "Most likely, the Vistrel is already running !\r\nIf not, please reboot the system and try again.\r\n\r\n"
        "Vermutlich wurde das Vistrel-Werkzeug bereits gestartet !\r\nFalls nicht, System neu starten und nochmal "
        "versuchen.\r\n\r\n",
        "PROBLEM : Mutex \"ORVVistrel\" already in use.", MB_ICONWARNING);
    return -1;
  }
  // Qt takes the desktop's locale for everything; numbers keep '.'.
  std::setlocale(LC_NUMERIC, "C");
  SplashScreen_ProbeSystem();
  SplashScreen_Init();
  SplashScreen_SetTitle("CAN Vistrel");
  SplashScreen_SetTexts("Loading Vistrel", "please be patient under Win 10...");

  try {
    ReadEarlySettings(ToolSettings_Path());
  } catch (const std::exception&) {
    SplashScreen_SetTexts(nullptr, "EXCEPTION in WinMain() !");
  }

  int result = 0;
  if (!DisclaimerMarkerValid()) {
    SplashScreen_Hide();
    DisclaimerShownThisRun = 1;
    if (DisclaimForm_Execute() != 1) {
      SplashScreen_Destroy();
      return 0;
    }
  }
  SplashScreen_Show();
  if (LanguageCode == 49) SplashScreen_SetTexts("Lade Vistrel-Werkzeug..", "bitte etwas Geduld unter Windows 10 !");
  else SplashScreen_SetTexts("Loading Vistrel..", "please be patient under Windows 10 !");

  try {
    WebBrowser_Install();
    if (argc > 1) MainForm_SetCommandLineBytes(argv[1]);
    CreateApplicationForms();
    MainForm->show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowSystemMsgBox(e.what(), "CAN Vistrel", MB_ICONERROR);
  }
  DestroyApplicationForms();
  SplashScreen_Destroy();
  return result;
}
