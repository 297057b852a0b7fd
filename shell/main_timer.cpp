#include "shell/main_timer.h"

#include "shell/companion_link.h"
#include "shell/sim_inputs.h"
#include "shell/status_services.h"
#include "shell/breakpoint_place.h"
#include "terminal/core/app_file_writer.h"
#include "shell/shutdown.h"
#include "terminal/core/app_file_reader.h"

#include "shell/app_loading.h"
#include "candb/candb_tab_state.h"
#include "candb/candb_commands.h"
#include "candb/cdb_tree.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "can/can_simulator.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "debug/script_editor_text.h"
#include "debug/watch_model.h"
#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/can/pdo_channels.h"
#include "link/remote_link.h"
#include "terminal/host/sim_host.h"
#include "link/transfer_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "shell/remote_terminal.h"
#include "terminal/core/file_password.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "shell/can_trace_line.h"
#include "shell/log_view.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/program_start.h"
#include "shell/serial_port_choice.h"
#include "shell/sim_host_services.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/page_state.h"
#include "terminal/system/audio.h"

CriticalSection CanTickLock;
MainTimerHooks MainTimerHook;
MainTimerState MainTimer;

namespace {
constexpr int64_t k10msNs = 10'000'000;
constexpr int64_t kStallNs = 100'000'000;
constexpr int kMaxCatchUp = 5;

std::atomic<int> driverBusy;
int64_t next10msNs;
bool driverStarted;

struct StatusEntry {
  char text[STATUS_MSG_TEXT];
  int32_t isNew;
};
static_assert(sizeof(StatusEntry) == 264, "a status entry is 264 bytes");
CriticalSection statusLock;
StatusEntry statusList[STATUS_MSG_COUNT];
int statusWrite;

LogViewModel* logView;
int lastSerialRx = -1, lastSerialTx = -1;
int programsReceivedSeen;
int keptApplicationsSeen;   // receptions whose program was not taken
int64_t secondStartNs;

void OnRxFrame(CanFrame*) { ++MainTimer.rxFrames; }
void OnTxFrame(CanFrame*) { ++MainTimer.txFrames; }

// Each start-up text goes to the please-wait window's first line at once.
void StepText(const char* text) {
  PleaseWait_SetLine1("%s", TranslateString(text));
  PleaseWait_Update();
}

void ShowStatus(const char* text) {
  if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(text);
}
}  // namespace

void TickDriver_Restart() {
  CriticalSectionGuard guard(CanTickLock);
  next10msNs = Plat_NowNs();
  driverStarted = true;
}

int PumpCanAndTimerTick() {
  // The ticks and the received frames change the terminal's state: they run under the lock every
  // other user of that state holds (the transfer thread pumps from its own loop too). Taken first,
  // so that a thread waiting for it holds nothing the lock's holder needs for its own waits.
  CriticalSectionGuard terminal(TransferLock);
  if (driverBusy.exchange(1)) return 0;
  int result = 0;
  {
    CriticalSectionGuard guard(CanTickLock);
    int64_t now = Plat_NowNs();
    if (!driverStarted) {
      next10msNs = now;
      driverStarted = true;
    }
    if (UCAN_PollRx(255) && UCAN_RxRingCount() > 0) {
      result = 1;
      if (!MainTimer.transferThreadAlive) MainTimer.canRxCountdown = 10;
      // Received frames are taken at once, as the terminal's receive interrupt takes them, not
      // only with the next 10 ms tick: a peer that waits for each frame's acknowledge would
      // otherwise wait up to a tick per frame.
      CanDrv_ServiceRx();
    }
    // A stall (a blocked window, a long step) is not made up for: the clock starts again from now.
    if (now - next10msNs > kStallNs) next10msNs = now;
    for (int i = 0; i < kMaxCatchUp && next10msNs <= now; ++i) {
      next10msNs += k10msNs;
      CanDrv_ServiceRx();
      TIM_10msTick();
    }
  }
  driverBusy = 0;
  return result;
}

void PostStatusMessage(const char* text) {
  CriticalSectionGuard guard(statusLock);
  StatusEntry& e = statusList[statusWrite];
  std::snprintf(e.text, sizeof e.text, "%s", text ? text : "");
  e.isNew = 1;
  statusWrite = (statusWrite + 1) % STATUS_MSG_COUNT;
}

int TakeStatusMessage(char* text, int size) {
  CriticalSectionGuard guard(statusLock);
  for (StatusEntry& e : statusList) {
    if (!e.isNew) continue;
    e.isNew = 0;
    if (text && size > 0) std::snprintf(text, size_t(size), "%s", e.text);
    return 1;
  }
  return 0;
}

ModePanelView ModePanelFor(int mode, int breakpointState, const char* scriptState) {
  ModePanelView v{"", "", "", 48, 4, 4, 0xFFFFFFFF, false};
  if (mode == 4) mode = 3;
  switch (mode) {
    case 0:
      v.mode = TranslateString("Stopped");
      if (breakpointState == 2) {
        v.progress = TranslateString("Breakpoint Triggered");
        v.progressWidth = 110;
        v.progressColor = 0xBFBFFF;
      }
      break;
    case 1: v.mode = TranslateString(scriptState ? scriptState : "Running"); break;
    case 2: v.mode = TranslateString("Editing"); break;
    case 3:
      v.mode = TranslateString("Transfer");
      v.modeWidth = 72;
      v.progress = "0 %";
      v.progressWidth = 64;
      v.status4Width = 96;
      break;
    case 5:
      v.mode = TranslateString("Erasing");
      v.modeWidth = 72;
      v.progress = "0 sec";
      v.progressWidth = 64;
      v.status4Unchanged = true;
      break;
    default:
      v.mode = std::to_string(mode);
      v.modeWidth = -1;
      break;
  }
  return v;
}

std::string SimulatorCaptionFor(int page, const char* pageName) {
  char text[80];
  if (page < 0 || page > 255) return "Simulator: system menu";
  unsigned char first = pageName ? static_cast<unsigned char>(pageName[0]) : 0;
  if (first > ' ' && first != 255) std::snprintf(text, sizeof text, "Sim: \"%.40s\"", pageName);
  else std::snprintf(text, sizeof text, "Sim: page %d", page);
  return text;
}

std::string FrameRxCounterText(int received, uint32_t lost) {
  char text[48];
  if (lost == 0) std::snprintf(text, sizeof text, "%d", received);
  else std::snprintf(text, sizeof text, "%d (%u lost)", received, unsigned(lost));
  return text;
}

void MainTimer_Init(LogViewModel* view, const char* commandLine) {
  logView = view;
  InstallSimHostServices();
  MainTimer = MainTimerState{};
  MainTimer.pageSwitchRequest = -1;
  MainTimer.lastShownMode = -1;
  MainTimer.lastDayNight = -1;
  MainTimer.lastCaptionPage = -1000;   // no page: the first pass always sets the caption
  MainTimer.commandLine = commandLine ? commandLine : "";
  ExitRequest = 0;
  driverStarted = false;
  lastSerialRx = lastSerialTx = -1;
  programsReceivedSeen = ProgramsReceived.load();
  keptApplicationsSeen = Reception_Refusals();
  MainTimer.lastDataBreakpointState = DataBreakpoint.state;
  SetDataBreakpointShowHook(ShowDataBreakpointInMainWindow);
}

void ShowDataBreakpointInMainWindow(const char* message, int var, int globalEvent, int line, int page) {
  (void)var;
  if (MainTimerHook.showDataBreakpointLocation) MainTimerHook.showDataBreakpointLocation(globalEvent, page, line);
  if (MainTimer.statusMessageKind == 5) return;
  if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(message ? message : "");
  MainTimer.statusMessageKind = 4;
}

namespace {
std::string commandLineFile;   // the application file the command line named, until it is loaded
}

void MainTimer_RunStartupStep(int step) {
  switch (step) {
    case 0: {
      SetRunMode(0);
      if (MainTimerHook.hideSplash) MainTimerHook.hideSplash();
      PleaseWait_Show(0, TranslateString("Starting tool, please wait"), "", "");
      PleaseWait_SetLine2(" Version Info:  V %d.%d.%d-%d", 1, 0, 0, 0);
      PleaseWait_Update();
      if (MainTimerHook.showErrorsTab) MainTimerHook.showErrorsTab();
      if (MainTimerHook.loadMessageGroupBoxes) MainTimerHook.loadMessageGroupBoxes();
      SetupBeeperSimulation(ToolSettings.EnableSpeaker);
      break;
    }
    case 1:
      LogMessage(LOG_WARNING, "This %s was compiled %s .", "BETA VERSION", VISTREL_BUILD_DATE);
      if (!RunningAsAdmin && !ToolSettings.DontCareAboutAdminPrivileges && MainTimerHook.confirmWithoutAdminRights &&
          !MainTimerHook.confirmWithoutAdminRights()) {
        ExitRequest = 1;
        ShutdownNoSave = 1;   // the user refused: the close asks nothing and saves nothing
        if (MainTimerHook.closeMainWindow) MainTimerHook.closeMainWindow();
        break;
      }
      StepText("Initialising serial I/O thread ...");
      // The terminal's start opens the port under this name (step 3).
      SER_SetPortName(ToolSettings.SerialIntfNr > 0 ? ToolSettings.SerialDevice.c_str() : "");
      if (ToolSettings.SerialIntfNr > 0) SerWin_Init();
      break;
    case 2: {
      StepText("Updating CAN settings ...");
      KLV_Tool_UpdateCanSettings();
      if (UCAN_LastError[0]) {
        LogMessage(LOG_INFO, "%s", UCAN_LastError);
        UCAN_LastError[0] = 0;
      }
      UCAN_RxHook = OnRxFrame;
      UCAN_TxHook = OnTxFrame;
      UCAN_MessageHook = UcanReportToLog;
      UCAN_NoticeHook = PostStatusMessage;
      if (MainTimer.commandLine.empty()) break;
      StepText("Parsing command line ...");
      std::string arg = MainTimer.commandLine.substr(0, 510);
      std::string file;
      switch (ParseCommandLineArgument(arg.c_str(), ToolSettings.Programs, &file)) {
        case CMDLINE_FILE:
          commandLineFile = file;
          [[fallthrough]];
        case CMDLINE_FIRSTRUN:
          ToolSettings.CurrFile = file;
          APPL_SetFileName(file.c_str());
          break;
        case CMDLINE_UNKNOWN: {
          char text[700];
          std::snprintf(text, sizeof text, TranslateString("Don't know what to do with the argument\r\n \"%s\"."),
                        arg.c_str());
          ShowMsgBox(text, nullptr, MB_ICONINFORMATION, -1);
          break;
        }
        default: break;
      }
      break;
    }
    case 3:
      StepText("Setting application language ...");
      SetLanguage(LanguageCode);
      PleaseWait_SetLine1(TranslateString("Translating all forms into language #%d ..."), int(LanguageCode));
      PleaseWait_Update();
      if (MainTimerHook.translateAllForms) MainTimerHook.translateAllForms();
      PleaseWait_SetLine1(TranslateString("Configuring UI for operator skill level %d ... "), int(ToolSettings.UserSkills));
      PleaseWait_Update();
      if (MainTimerHook.applySkillLevel) MainTimerHook.applySkillLevel();
      StepText("Initialising firmware simulator ... ");
      // The last session's file, when it still exists; a command-line file was taken at step 2.
      if (APPL_GetFileName()[0] == 0 && Plat_FileExists(ToolSettings.CurrFile.c_str()))
        APPL_SetFileName(ToolSettings.CurrFile.c_str());
      InitDevicesFromConfig();
      StepText("Initialising user application ... ");
      {
        CriticalSectionGuard guard(TransferLock);
        MainInit();
      }
      OfferRecognisedSerialPort(BuildSerialPortList(CurrentSerialPortTexts(), ToolSettings.SerialIntfNr,
                                                    ToolSettings.SerialDevice),
                                [](const char* question) {
                                  return ShowMsgBox(question, "CAN Vistrel", MB_YESNOCANCEL | MB_ICONQUESTION, 1560);
                                });
      StepText("Validating terminal information ...");
      LimitTerminalConstants(1);
      StepText("Updating LCD settings ...");
      UpdateLcdFromTerminalConstants();
      StepText("Updating text in script editor");
      CopyEditorTextFromScriptBuffer(ToolSettings.ScriptEditorSyntaxHighlight);
      StepText("Finished updating script editor");
      StepText("Loading CAN database definitions...");
      CdbTab_ProgramLoaded();   // the signal table came with the application: lists and check follow it
      RebuildCdbTree();
      if (ToolSettings.CANdbGraphPreview && MainTimerHook.showCdbGraphPreview) MainTimerHook.showCdbGraphPreview();
      break;
    case 4:
      SetRunMode(0);
      StepText("Updating display pages...");
      if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(127);
      break;
    case 5: {
      SetRunMode(0);
      StepText("Updating preview image...");
      StepText("Updating preview done.");
      if (MainTimerHook.showCurrentPageTab) MainTimerHook.showCurrentPageTab();
      StepText("Completed main initialization procedure.");
      PleaseWait_Hide();
      PleaseWait_Update();
      int& kind = MainTimer.statusMessageKind;
      bool failed = false;
      std::string text = AppLoad_StartupStatus(APPL_GetFileName(), &failed);
      if (failed) {
        // A file that could not be loaded is told in any case: the user asked for it.
        ShowStatus(text.c_str());
        kind = 5;
      } else if (kind == 0 || kind == 1 || kind == 8) {
        ShowStatus(text.c_str());
        kind = 1;
      }
      // A file opened from the command line (a double click in the file manager) is a recent file too.
      if (!failed && !commandLineFile.empty() && MainTimerHook.addRecentFile)
        MainTimerHook.addRecentFile(commandLineFile.c_str());
      commandLineFile.clear();
      // The CAN simulator window comes back when it was open at the end of the last session.
      if (ToolSettings.CANSimulatorOptions & 4) CanSim_ShowWindow();
      TickDriver_Restart();
      if (APPL_UserFontRefErrors()) WarnMissingUserFonts();
      break;
    }
    default: break;
  }
}

void WarnMissingUserFonts() {
  if (MainTimerHook.showErrorsTab) MainTimerHook.showErrorsTab();
  ShowMsgBox(TranslateString("Some user-defined fonts are missing !\r\nPlease check the error tab."),
             TranslateString("Vistrel : WARNING"), MB_ICONWARNING);
}

void MainTimer_NormalPass() {
  if (MainBusyCount || DisplayBusy) return;
  ++MainBusyCount;
  if (ExitRequest) {
    ExitRequest = 0;
  } else if (TransferLockCreated) {
    CriticalSectionGuard guard(TransferLock);
    if (ResetRequests.appReset && RunMode != 3) {
      bool run = MainTimer.applResetRun || ResetRequests.runAfterReset;
      ResetRequests.runAfterReset = 0;
      APPL_Reset(0, 0);
      SetRunMode(run ? 1 : 0);
      if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(119);
      ResetRequests.appReset = 0;
      MainTimer.applResetRun = 0;
    } else {
      const std::string application = APPL_GetFileName();
      DebugStopwatch_Start(7, "ApplMainTask");
      MainTask();
      DebugStopwatch_Stop(7);
      // The script's system.exec put another program file in the application's place: that file
      // is the current program file now (the title names it, Save writes it), while the next
      // start still opens the file the user had. The terminal's waits let the windows run inside
      // the pass: a file the user loaded or saved meanwhile is the current file already and no
      // switch of the script.
      if (application != APPL_GetFileName() && ToolSettings.CurrFile != APPL_GetFileName()) {
        if (ToolSettings.FileBeforeScriptSwitch.empty()) ToolSettings.FileBeforeScriptSwitch = ToolSettings.CurrFile;
        ToolSettings.CurrFile = APPL_GetFileName();
      }
    }
  }
  --MainBusyCount;
  // The title names the current program file: the one loaded or saved last, "unnamed.rxb" after
  // New or a failed load.
  const std::string& file = ToolSettings.CurrFile;
  if (MainTimer.tickCounter == 1 && !file.empty() && static_cast<unsigned char>(file[0]) > ' ' &&
      MainTimer.fileShown != file) {
    MainTimer.fileShown = file;
    if (MainTimerHook.showFileInCaption) MainTimerHook.showFileInCaption(file.c_str());
  }
  int rx = SerialFramesRx, tx = SerialFramesTx;
  if ((rx != lastSerialRx || tx != lastSerialTx) && MainTimerHook.showSerialCounts) {
    lastSerialRx = rx;
    lastSerialTx = tx;
    char text[64];
    std::snprintf(text, sizeof text, "SER: Rx=%d Tx=%d", rx, tx);
    MainTimerHook.showSerialCounts(text);
  }
}

void MainTimer_ServePageSwitch() {
  if (MainTimer.pageSwitchRequest >= 0 && !MainTimer.transferThreadAlive) {
    SwitchToPage(1, MainTimer.pageSwitchRequest);
    MainTimer.pageSwitchRequest = -1;
  }
}

namespace {
const char* const WrongPasswordTexts[3] = {
    "Please ask the author of the file\r\n  which you were trying to load\r\n  for the password.\r\n\n"
    "If you are NOT authorized to use\r\n  or modify the terminal application :\r\n  DO NOT TRY THIS AGAIN !\r\n\n",
    "Bitte fragen Sie den Autor der Datei\r\n  (die Sie grade laden wollen)\r\n  nach dem Passwort.\r\n\n"
    "Falls Sie NICHT die Berechtigung zum\r\n  Verwenden oder Bearbeiten der Datei\r\n  haben:\r\n"
    "  VERSUCHEN SIE NICHT NOCHMAL,\r\n  DIE DATEI ZU LADEN !\r\n",
    "Please ask the author of the file\r\n  which you were trying to load\r\n  for the password.\r\n\n"
    "If you are NOT authorized to use\r\n  or modify the terminal application :\r\n  DO NOT TRY THIS AGAIN !\r\n\n"};

// A transfer's thread, questions, password and end, as the main timer supervises them.
void SuperviseTransfer() {
  TransferHost_Tick();
  bool transferMode = RunMode >= 3 && RunMode <= 5;
  bool question = TransferHost.questionState != TQ_NONE || TransferHost.passwordState == TP_ASKED;
  if (!transferMode && TransferHost.threadAlive && !question) StopTransfer();
  else if (RunMode == 3 && TransferHost.stopAck) StopTransfer();
  if (PleaseWait_StopRequested && transferMode) {
    // A transfer stopped before its end is incomplete: the log says so (a remote-control session
    // has no end of its own, Stop is how it ends).
    bool unfinished;
    {
      CriticalSectionGuard terminal(TransferLock);   // the transfer thread steps the sequencer
      unfinished = TransferState.content != 16 && TransferSeq.state != SEQ_DONE;
    }
    StopTransfer();
    PleaseWait_StopRequested = 0;
    if (unfinished)
      LogMessage(LOG_WARNING, "%s", TranslateString("The transfer was stopped before its end (Stop pressed): it is incomplete."));
  }
  int q = TransferHost.questionState;
  if (q == TQ_ASKED) {
    if (logView) logView->DrainLogRing();
    if (PleaseWait_Active) {
      PleaseWait_Hide();
      PleaseWait_Update();
    }
    int answer = ShowMsgBox(TransferHost.questionText, TransferHost.questionCaption,
                            MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3);
    TransferHost.questionState = answer == IDYES ? TQ_YES : answer == IDNO ? TQ_NO : TQ_CANCEL;
  } else if (q >= TQ_YES) {
    CriticalSectionGuard guard(TransferLock);
    ServeTransferQuestion();
  }
  if (TransferHost.passwordState == TP_ASKED) {
    char typed[PWD_MAX_LENGTH + 2] = {}, hint[PWD_MAX_LENGTH + 2] = {};
    std::snprintf(hint, sizeof hint, "%s", TransferHost.fileHint);
    int entered = AskPassword(TranslateString("Enter password to load the file"), nullptr, typed, hint);
    if (entered && !TransferPasswordMatches(typed)) {
      ToolBeep(0);
      ToolBeep(1);
      ShowSystemMsgBox(SelectLanguageText(WrongPasswordTexts), TranslateString("WRONG PASSWORD !"), MB_ICONASTERISK);
      TransferHost.passwordState = TP_REFUSED;
    } else {
      TransferHost.passwordState = entered ? TP_CORRECT : TP_REFUSED;
    }
    std::memset(typed, 0, sizeof typed);
  }
  // The transfer thread's state and the terminal it restores: under its lock; the boxes above and
  // below wait for the user without it.
  {
    CriticalSectionGuard terminal(TransferLock);
    if (TransferSeq.restoreRunMode >= 0) RestoreAfterTransfer(TransferSeq.restoreRunMode);
    if (transferMode && TransferState.content != 16 && TransferState.content != 32) {
      int percent = TransferProgressPercent();
      if (percent != MainTimer.lastProgress) {
        MainTimer.lastProgress = percent;
        char text[32];
        std::snprintf(text, sizeof text, "%d %c", percent, RunMode == 3 ? '%' : 's');
        if (MainTimerHook.showProgress) MainTimerHook.showProgress(text);
      }
      // Program and font transfers show where the generator stands.
      static TransferItemShown itemShown;
      std::string item;
      if ((TransferState.content == 1 || TransferState.content == 4) && MainTimerHook.showTransferItem) {
        int section = 0, step = 0, element = 0;
        ProgramExportPosition(&section, &step, &element);
        if (itemShown.Update(section, step, element, item)) MainTimerHook.showTransferItem(item.c_str());
      }
    }
    // The remote-keyboard session is set up: the Errors tab becomes the terminal.
    if (TransferState.content == 16 && RemoteLink.active && TransferSeq.state == 4) {
      if (PleaseWait_Active) {
        PleaseWait_Hide();
        PleaseWait_Update();
      }
      if (MainTimerHook.enterRemoteControl) MainTimerHook.enterRemoteControl();
      TransferSeq.state = 6;
    }
  }
  // A message the transfer left for the user (the terminal's, or why it was given up), once it ended.
  if (!(RunMode >= 3 && RunMode <= 5) && !TransferHost.threadAlive) {
    std::string message;
    bool fromDevice = false;
    if (TransferLockCreated) {
      CriticalSectionGuard guard(TransferLock);
      message = TransferFatalMessage;
      fromDevice = TransferFatalFromDevice != 0;
      TransferFatalMessage[0] = 0;
    }
    if (!message.empty()) {
      if (PleaseWait_Active) {
        PleaseWait_Hide();
        PleaseWait_Update();
      }
      if (MainTimerHook.showErrorsTab) MainTimerHook.showErrorsTab();
      char text[600];
      // The tool's own report of why it gave up is not the device's word.
      if (fromDevice)
        std::snprintf(text, sizeof text, "%s:\r\n\r\n    %s\r\n\r\n%s", TranslateString("Message from remote device"),
                      message.c_str(), TranslateString("Please check the remote device's 'Error History'."));
      else
        std::snprintf(text, sizeof text, "%s", message.c_str());
      ShowMsgBox(text, TranslateString("Error during transfer"), 0, 1577);
    }
  }
}
}  // namespace

namespace {
void TickPass();
}

void MainTimer_Tick() {
  MainTimer_Pass();
  MainTimer_BetweenPasses();
}

void MainTimer_Pass() { TickPass(); }

void MainTimer_BetweenPasses() {
  // A pushed program's question waits for the user outside the pass: while it is on screen the
  // ticks (the terminal's passes, its link) go on; a tick inside the question's own message loop
  // comes here too and is turned away by the question itself.
  if (!MainTimer.busy && MainTimerHook.serveArrivingProgram) MainTimerHook.serveArrivingProgram();
}

namespace {
void TickPass() {
  DebugStopwatch_Stop(8);
  DebugStopwatch_Start(8, "Tim1Intv");
  {
    CriticalSectionGuard terminal(TransferLock);   // the terminal's tick reads the location
    SetFaultLocation("MFRM", __LINE__);
  }
  if (MainTimer.busy) return;
  MainTimer.busy = 1;
  int64_t now = Plat_NowNs();
  if (now - secondStartNs >= 1'000'000'000 || now < secondStartNs) {
    secondStartNs = now;
    MainTimer.messagesLastSecond = WindowMessageCount;
    WindowMessageCount = 0;
  }
  DebugStopwatch_Start(9, "Tim1CpuT");
  if (MainTimer.canRxCountdown > 0) --MainTimer.canRxCountdown;

  MainTimer.tickCounter = (MainTimer.tickCounter + 1) & 15;
  // What the windows show of the terminal is read under the lock that the transfer thread holds
  // while it runs the terminal's ticks and steps (never across a box that waits for the user).
  {
    CriticalSectionGuard terminal(TransferLock);
    // The simulated terminal's NMT state when it changed, its timer (ms) every fourth tick.
    if (NmtState != MainTimer.lastNmtState && MainTimerHook.showNmtState) {
      MainTimer.lastNmtState = NmtState;
      char buf[16];
      MainTimerHook.showNmtState(NmtStateName(NmtState, buf));
    }
    // The simulated display's day/night colours: the window shows the active one when it changed.
    if (DayNightMode() != MainTimer.lastDayNight) {
      MainTimer.lastDayNight = DayNightMode();
      if (MainTimerHook.showDayNight) MainTimerHook.showDayNight(MainTimer.lastDayNight);
    }
    if ((MainTimer.tickCounter & 3) == 0 && MainTimerHook.showNmtTime) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(NmtStateTime) * 10ul);
      MainTimerHook.showNmtTime(buf);
    }
    if (MainTimer.tickCounter == 0) {
      uint32_t filter = TraceHist_GetFilter() & ~0xFFu;
      if (ToolSettings.ShowRxFrames) filter |= 0x0F;
      if (ToolSettings.ShowTxFrames) filter |= 0xF0;
      TraceHist_SetFilter(filter);
      if (MainTimer.startupStep > 20 && MainTimerHook.storeMessageGroupBoxes) MainTimerHook.storeMessageGroupBoxes();
      if (MainTimerHook.variablesTabEvery16Ticks) MainTimerHook.variablesTabEvery16Ticks();
    }
    CanTraceLine.lineWidth = LogLineWidthChars < 80 ? 80 : LogLineWidthChars > 255 ? 255 : LogLineWidthChars;

    if (EventBreakpoint.state == 2 && RunMode == 1) {
      SetRunMode(0);
      if (MainTimerHook.showEventBreakpoint) MainTimerHook.showEventBreakpoint();
    }
    if (DataBreakpoint.state != MainTimer.lastDataBreakpointState) {
      MainTimer.lastDataBreakpointState = DataBreakpoint.state;
      if (MainTimerHook.repaintVariableGrid) MainTimerHook.repaintVariableGrid();
    }

    int mode = RunMode == 4 ? 3 : RunMode;
    // While the terminal runs the field tells the script's state too: a breakpoint, a step or the
    // script's end changes it without a change of the mode.
    const char* scriptState = ScriptRunStateText();
    const bool scriptStateChanged = mode == 1 && std::strcmp(scriptState, MainTimer.lastShownScriptState) != 0;
    if (mode != MainTimer.lastShownMode || MainTimer.modeRefreshRequest || scriptStateChanged) {
      MainTimer.lastShownMode = mode;
      MainTimer.modeRefreshRequest = 0;
      std::snprintf(MainTimer.lastShownScriptState, sizeof MainTimer.lastShownScriptState, "%s", scriptState);
      const ModePanelView view = ModePanelFor(mode, EventBreakpoint.state, scriptState);
      if (MainTimerHook.showModePanel) MainTimerHook.showModePanel(view);
      // The mode panel emptied the field the serial counts share: they are shown again at once,
      // not only when the next byte changes them.
      if (!view.status4Unchanged) lastSerialRx = lastSerialTx = -1;
    }
  }

  if (MainTimer.startupStep > 5 && !MainTimer.transferThreadAlive) PumpCanAndTimerTick();

  {
    CriticalSectionGuard terminal(TransferLock);
    // The All Pages overview takes the requests that waited while another tab was shown.
    if (MainTimerHook.pageOverviewPass && MainTimerHook.allPagesTabShown && MainTimerHook.allPagesTabShown())
      MainTimerHook.pageOverviewPass();

    // The script editor is updated at most every 100 ms while its tab is shown (a clock that went
    // backwards counts as due).
    if (MainTimerHook.scriptEditorUpdate && MainTimerHook.scriptTabShown && MainTimerHook.scriptTabShown()) {
      static int64_t lastScriptUpdateNs;
      const int64_t nowNs = Plat_NowNs();
      if (nowNs >= lastScriptUpdateNs + 100000000 || nowNs < lastScriptUpdateNs) {
        lastScriptUpdateNs = nowNs;
        MainTimerHook.scriptEditorUpdate();
      }
    }

    // The CANdb tab: a changed table is checked once while the tab is shown; a click into the
    // message layout window selects that signal.
    const bool candbShown = MainTimerHook.candbTabShown && MainTimerHook.candbTabShown();
    if (CdbCheckPending && candbShown) {
      CheckCdbSignalTable(CDB_CHECK_DUPES);
      CdbCheckPending = 0;
      CANdbTabRefreshRequest = 1;   // the tab shows the new statistics
    }
    if (CdbLayoutHitPending) {
      std::string status, name;
      CdbTakeLayoutHit(candbShown, &status, &name);
      if (!candbShown && !name.empty() && MainTimerHook.selectVariable) MainTimerHook.selectVariable(name.c_str());
      if (!status.empty() && MainTimerHook.showStatusText) MainTimerHook.showStatusText(status.c_str());
    }
  }

  // Stop in the please-wait window: outside a transfer it stops the terminal (the request stays).
  if (PleaseWait_StopRequested && !(RunMode >= 3 && RunMode <= 5)) {
    if (PleaseWait_Active) {
      PleaseWait_Hide();
      PleaseWait_Update();
    }
    SetRunMode(0);
    AUDIO_W32_StopThreads();
  }

  SuperviseTransfer();
  {
    CriticalSectionGuard terminal(TransferLock);
    // An application received from a terminal brings its own signal table: lists, check and tree follow.
    if (const int received = ProgramsReceived.load(); received != programsReceivedSeen) {
      programsReceivedSeen = received;
      CdbTab_ProgramLoaded();
      RebuildCdbTree();
    }
    // A program that was not read or not taken gave the application before back: its file is the
    // current program file again (a read names "unnamed.rxb" before it starts).
    if (const int kept = Reception_Refusals(); kept != keptApplicationsSeen) {
      keptApplicationsSeen = kept;
      if (const char* file = APPL_GeneralSettings().fileName; file[0]) ToolSettings.CurrFile = file;
    }
  }

  bool transferring = (RunMode == 3 && TransferState.content != 16 && TransferState.content != 32) || RunMode == 4 ||
                      RunMode == 5;
  if (!transferring && !MainTimer.transferThreadAlive && MainTimer.startupStep > 6) CloseTerminalOpenedWait();
  if (transferring) {
    // During a transfer the terminal's own protocol side still needs its passes.
    if (!MainBusyCount && !MainTimer.transferThreadAlive) {
      ++MainBusyCount;
      if (!ExitRequest && TransferLockCreated) {
        CriticalSectionGuard guard(TransferLock);
        DebugStopwatch_Start(7, "ApplMainTask");
        MainTask();
        DebugStopwatch_Stop(7);
      }
      --MainBusyCount;
    }
  } else if (MainTimer.startupStep <= 5) {
    int step = MainTimer.startupStep;
    // The application loads only while the window is idle; the step comes again on the next tick.
    if (step == 3 && MainBusyCount) MainTimer.startupStep = 2;
    else MainTimer_RunStartupStep(step);
  } else {
    // A companion tool's command, one per tick; then the simulated inputs before the main task.
    if (CompanionLink_Poll(&Companion.link)) CompanionLink_HandleCommand(ShowStatus);
    SimulateAnalogInputs();
    if (MainTimerHook.feedTouch) MainTimerHook.feedTouch();
    MainTimer_NormalPass();
  }
  if (MainTimer.startupStep < 1000) ++MainTimer.startupStep;
  {
    CriticalSectionGuard terminal(TransferLock);
    MainTimer_ServePageSwitch();
  }

  if (RemoteControlActive) {
    if (MainTimerHook.processRemoteTerminalInput) MainTimerHook.processRemoteTerminalInput();
  } else if (!TerminalModeFlag) {
    if (logView) logView->DrainLogRing();
    char text[STATUS_MSG_TEXT];
    while (TakeStatusMessage(text, sizeof text)) {
      if (MainTimer.statusMessageKind != 5) {
        ShowStatus(text);
        MainTimer.statusMessageKind = 6;
      }
      if (logView) logView->ShowLogLine(0, 1, text);
    }
  }

  // The watch window follows the terminal: every tick when fast, else every eighth.
  if (MainTimer.startupStep > 6 && TransferLockCreated &&
      WatchModel_RefreshDue(MainTimer.tickCounter, MainTimer.transferThreadAlive || TransferHost.threadAlive)) {
    CriticalSectionGuard guard(TransferLock);
    RefreshWatches(0);
  }

  CriticalSectionGuard terminal(TransferLock);
  int page = MainTimer.startupStep > 6 ? CurrentPageNumber() : -1;
  if (SysMenuState() != 0) page = -2;
  if (MainTimer.startupStep > 6) {
    // The name counts as well as the number: a loaded application may show another page 0.
    char name[MAX_PAGE_NAME_LENGTH + 2] = {};
    if (page >= 0 && page < APPL_GetPageCount())
      if (const EEP_PageDef* def = APPL_GetPage(page))
        std::snprintf(name, sizeof name, "%.*s", MAX_PAGE_NAME_LENGTH, def->header.name);
    std::string caption = SimulatorCaptionFor(page, name);
    if (page != MainTimer.lastCaptionPage || caption != MainTimer.lastCaption) {
      MainTimer.lastCaptionPage = page;
      MainTimer.lastCaption = caption;
      if (MainTimerHook.setSimulatorCaption) MainTimerHook.setSimulatorCaption(caption.c_str());
    }
  }
  if (BreakpointChangeCounter != BreakpointChangesShown) {
    BreakpointChangesShown = BreakpointChangeCounter;
    if (MainTimerHook.repaintEventGrids) MainTimerHook.repaintEventGrids();
  }
  MainTimer.busy = 0;
  DebugStopwatch_Stop(9);
}
}  // namespace
