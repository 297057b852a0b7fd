/*
 * Starts the terminal, resets it and shuts it down. TerminalMain saves the crash record, runs
 * MainInit once and then calls MainTask until TerminalTerminating is set. MainInit ends in
 * APPL_Reset, which loads the pages, clears the variables, compiles the script and, when asked,
 * passes on to ResetComm and InitCanAndProtocols. Later resets are only requested through
 * ResetRequests. RunMode and SysExecPhase are the state shared along this path: the first tells
 * whether the application runs, the second how far a System.exec has come and whether progress
 * texts may appear.
 */
#include "terminal/core/terminal_start.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/can_controller.h"
#include "terminal/can/can_signals.h"
#include "terminal/host/cvudp_link.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/host/pc_serial.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/net/udp_channels.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/net/rozivoz.h"
#include "terminal/net/web_server.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/script_events.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/tone.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/var_update.h"
#include "terminal/display/diagram_daq.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/system/audio.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/device_io.h"
#include "terminal/system/error_history.h"
#include "terminal/system/hardware.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/test_screens.h"
#include "terminal/system/sys_yield.h"

uint8_t RunMode = 0;
ResetRequestSet ResetRequests;
int SysExecPhase = 0;
FaultLocation Fault;
CrashRecord Crash;
char PreCrashInfo[41];
int32_t PreCrashLine;
uint32_t PreCrashIntr;
// In field order: bus 1 at 125 kbit/s with SJW 1, data rate 0, sample point 87, serial 19200,
// start-up information on, blink interval 100 ticks, menu keys 6, no setup flags.
TerminalConfig TermConfig = {125, 1, 0, 87, 19200, 1, 100, 6, 0};
TransferStateRec TransferState = {1, 0, 0, 0};
int PowerGood = 0;
int32_t PowerSupervisionEnable = 1;
int32_t PowerSupervisionStatus = 0;
int TerminalTerminating = 0;
int32_t ExitRequest;
char TerminalTitleText[] = "CAN Vistrel simulated terminal";

namespace {
int64_t sysExecWatch;
int criticalDepth;
int displayOwner = -1;
char pendingErrorText[256];
int cmdProtStats[2];
int xmodemConnRemembered;

// Please-wait lines are written only while that window is shown.
void WaitLine(const char* text) {
  // The host may leave either hook unset, so both are tested before use.
  if (SimHostService.pleaseWaitShown && SimHostService.pleaseWaitShown() && SimHostService.startupText)
    SimHostService.startupText(text);
}

// Records one source line in both places, the BIOS crash locator under the given name and the
// fault location under this module's own tag.
void TracePoint(const char* name, int line) {
  BIOS_SetCrashLocator(name, line);
  SetFaultLocation("KLVM", line);
}
}  // namespace

// The stopwatch restarts even when the phase stays the same, so SysExec_PhaseMs counts from the
// latest call.
void SysExec_SetPhase(int phase) {
  SysExecPhase = phase;
  TIM_StopwatchStart(&sysExecWatch);
}

int SysExec_PhaseMs() { return TIM_StopwatchMs(&sysExecWatch); }

// Copies exactly four bytes whatever the tag's length, so callers must pass at least four
// characters; padding with blanks does.
void SetFaultLocation(const char* tag, int line) {
  std::memcpy(Fault.tag, tag, 4);
  Fault.tag[4] = 0;
  Fault.line = line;
}

// Kept apart from the main location so that the protocol work cannot overwrite the place where the
// main code was.
void SetIntFaultLocation(const char* tag, int line) {
  std::memcpy(Fault.intTag, tag, 4);
  Fault.intTag[4] = 0;
  Fault.intLine = line;
}

// PreCrashLine 0 means "no crash to report": ReportCrashAfterRestart returns at once on it and
// shows nothing.
void CaptureCrashInfo() {
  if (Crash.marker == CRASH_RECORD_VALID) {
    std::memcpy(PreCrashInfo, Crash.name, 40);
    PreCrashInfo[40] = 0;
    PreCrashLine = Crash.line;
    PreCrashIntr = Crash.intr;
  } else {
    PreCrashLine = 0;
  }
}

int InitDevicesFromConfig() {
  // The history is emptied first so that errors found further down, such as a failed EEPROM read,
  // stay in it.
  ErrHist_Clear();
  HW_InitDefaults();
  HW_InitPorts();
  TraceHist_Init();
  for (int i = 0; i < TRACEHIST_EXCLUDED; ++i) {
    // Without a hook, or with -1 from it, the slot is skipped.
    int32_t id = SimHostService.traceExcludeCanId ? SimHostService.traceExcludeCanId(i) : -1;
    if (id == -1) continue;
    uint32_t v = uint32_t(id);
    // The masks leave the low 29 bits. A value above 2047 does not fit an 11-bit identifier, so
    // bit 29 is set to mark it as extended: 0x800 becomes 0x20000800, while 0x7FF stays as it is.
    if ((v & 0x3FFFFFFF & ~0x20000000u) > 2047) v |= 0x20000000;
    TraceHist_SetExcluded(i, v);
  }
  TraceHist_MarkExcludedLoaded();
  DAQ_ResetChannels();
  Beeper_Init();
  // A failed read is only recorded; the initialisation goes on.
  if (BIOS_ReadConfigEeprom() > 0) ErrHist_Add(2, "Error reading config-EEPROM");
  TIM_Init();
  IO_ClearDigitalPorts();
  TONE_Init();
  KBD_Init();
  WaitLine("Init: Calling LCD_Init() ..");
  LCD_Init();
  LCD_SetBlinkInterval(100);
  SysDiag_Reset();
  Audio_Init();
  Audio_SetSampleRate(11025);
  if (!UCAN_IsInitialised()) {
    WaitLine("Init: Calling UCAN_Init() ..");
    UCAN_Init(nullptr);
  }
  CanDrv_InitBus(0, TermConfig.canBaud, TermConfig.canSjw, TermConfig.canDataBaud, TermConfig.canSamplePoint);
  KLV_Prot_RefreshCmdPortSettings();
  WaitLine("Init: CAN_Init() done ..");
  FlushPendingErrorText();
  SER_ClearErrorFlags();
  // A rate outside 1200..115200 is replaced in the configuration itself, so SER_Init and later
  // readers see the same 19200.
  if (TermConfig.serialBaud < 1200 || TermConfig.serialBaud > 115200) TermConfig.serialBaud = 19200;
  SER_Init(1, TermConfig.serialBaud, 0x20);
  SerPort_Init();
  // FlushPendingErrorText keeps a text the history did not accept, so these passes are retries.
  // Once the text is stored, the remaining passes do nothing.
  for (int i = 0; i < 3; ++i) FlushPendingErrorText();
  T3964R_Init(0);
  SerCmd_Init();
  SIM_YieldToHost("init done");
  WaitLine("Init almost done ..");
  return 1;
}

void ReportCrashAfterRestart() {
  if (PreCrashLine <= 0) return;
  LCD_SetFont(Font8x16);
  LCD_SetZoom(1, 2);
  LCD_Printf("Restarted from crash !\r\n");
  LCD_Printf(" PreCrashInfo : %s\r\n", PreCrashInfo);
  LCD_Printf(" PreCrashLine : %d\r\n", int(PreCrashLine));
  LCD_Printf(" PreCrashIntr : %08lX\r\n", (unsigned long)PreCrashIntr);
  LCD_Printf("\r\n <key>");
  // Ends on a key, on termination or after 500 idle passes, so a terminal without an operator
  // still starts.
  for (int i = 0; i < 500 && !TerminalTerminating; ++i) {
    LCD_Update();
    ProcessSystemEvents(1);
    if (KBD_KeyAvailable()) {
      // The key is taken out of the buffer so that it does not reach the application afterwards.
      KBD_GetKey();
      break;
    }
    BIOS_Idle10ms();
  }
}

void MainInit() {
  WaitLine("MainInit: Interrupts off ...");
  WaitLine("MainInit: initializing storage ..");
  ReportCrashAfterRestart();
  for (int i = 0; i < 3; ++i) CheckDataIntegrity(1, __LINE__);
  cmdProtStats[0] = cmdProtStats[1] = 0;
  STOR_Init(1);
  DIA_InstallScriptDaqFeed();
  xmodemConnRemembered = 0;
  MainTask_ForgetLinkStatusShown();
  ResetPageState(1);
  bool picture = LoadBootPicture("bootscrn");
  if (picture) {
    LCD_ClearScreen();
    DrawBootPicture();
  }
  // With start-up information on, the picture is drawn a second time so that it is what remains
  // after the information screen. With neither picture nor information, the screen is just
  // cleared.
  if (TermConfig.showStartupInfo) {
    ShowStartupScreen(7);
    if (picture) DrawBootPicture();
  } else if (!picture) {
    LCD_ClearScreen();
  }
  LCD_Update();
  // The configuration memory's layout is fixed: four blocks at 0, 32, 64 and 96.
  static const int eepromLayout[4] = {0, 32, 64, 96};
  if (eepromLayout[0] != 0 || eepromLayout[1] != 32 || eepromLayout[2] != 64 || eepromLayout[3] != 96) {
    LCD_ClearScreen();
    LCD_Printf("Library Error: wrong EEPROM adr defs");
  }
  Net_Init();
  // 0x300000 is 3 MiB, too much for a usual thread stack, and the pool has to outlive this
  // function; hence static.
  static uint8_t webResponsePool[0x300000];   // the web server's response buffers
  if (HttpServer* web = HttpSrv_ResetServer()) HttpSrv_Init(web, webResponsePool, sizeof webResponsePool);
  RVZ_Init();
  KLV_Prot_SetCmdPortOn(1);
  WaitLine("MainInit: reset application ..");
  CreateMainWindow();
  Help_Init();
  AudioRec_Create(AudioRec_Default(), -1, -1, 0, 0, 0, 0);
  TestScreens_Install();
  // 0x13 sets bits 0, 1 and 4: load the pages, reset the communication, and hand 1 to KLV_Init and
  // ResetPageState.
  APPL_Reset(0x13, 0);
  WaitLine("MainInit ready.");
}

namespace {
// Handed to CompileScript as its progress callback. The leading carriage return lets each report
// overwrite the one before.
void ReportCompileProgress(int pass, int line) {
  if (!ShowProgressTexts()) return;
  LCD_Printf("\rCompiling Script .. pass %d, line %d", pass, line);
  LCD_Update();
}

void ShowCompileError(const char* source, int length) {
  ScriptCompileError err = Script_LastCompileError();
  char text[512];
  LCD_ClearScreen();
  // Lines are numbered from 0 as the script editor's sidebar shows them. The compiler logged the
  // error itself ("Script: ... near line"), so the log gets no second copy of it.
  snprintf(text, sizeof text, "Error #%d in script line %d :\r\n %s", err.code, err.line, INTP_ErrorText(err.code));
  LCD_Printf("%s", text);
  if (err.nearText[0]) LCD_Printf("\r\n near \"%s\"", err.nearText);
  snprintf(text, sizeof text, "Compiler stopped in line %d, pass %d", err.line, err.pass);
  LCD_Printf("\r\n%s", text);
  int first = err.line - 3 < 0 ? 0 : err.line - 3;
  for (int n = first; n < first + 5; ++n) {
    char line[81];
    if (!ScriptGetSourceLine(source, length, n, line, sizeof line)) continue;
    LCD_Printf("\r\n%04d: %s", n, line);
  }
  LCD_Printf("\r\n <press any key to continue>");
  LCD_Update();
  WaitWithLcdUpdate(200);
}
}  // namespace

// Bit 0 of flags reloads the pages, bit 1 resets the communication with bus1Rate, and bit 4 is
// passed on as an argument but counts only together with bit 0. If loading fails, the script is
// not compiled and no page is selected, yet variables, logger and communication are still reset.
void APPL_Reset(uint8_t flags, int bus1Rate) {
  TracePoint("APPL_Reset", __LINE__);
  CheckDataIntegrity(1, __LINE__);
  Script_ForgetToldCompileErrors();   // each reset tells the script's errors once
  INTP_ForgetToldErrors();
  ExprSum_ForgetToldColour();
  MainTask_ResetRunState();
  // Cleared at the start, so a request made while this reset runs stays pending.
  ResetRequests.appReset = 0;
  std::atomic_ref<uint8_t>(RunMode).store(0);   // atomic: any thread may log
  TransferState.medium = 1;
  TransferState.direction = 0;
  if (TransferState.content != 16) TransferState.content = 0;   // a remote-control session survives
  SysMenu_ClearState();
  ProtState.ticksSinceMainTask = 0;
  ProtState.pendingProtTicks = 0;
  INTP_ResetEventState();
  INTP_Init();

  if (flags & 1) {
    WaitLine("APPL_Reset: calling KLV_Init ..");
    KLV_Init((flags >> 4) & 1);
    ResetPageState((flags >> 4) & 1);
  }
  HideDialogButtons();
  STOR_Init(flags & 1);
  MainTask_SetSysMenuRequest(-1);

  // Stays true when no reload is asked for or no file name is set; the script already in storage
  // is then compiled again.
  bool loaded = true;
  if (flags & 1) {
    WaitLine("APPL_Reset: (re)loading pages ..");
    const char* name = APPL_GetFileName();
    if (name && name[0]) {
      FreeAllUserFonts();
      loaded = false;
      // Both results must be above 0, and LoadPages is not tried when the password check fails.
      // The user fonts are already freed by then.
      if (CheckProgramFilePassword(name, APPL_KnownPassword()) > 0) loaded = LoadPages(2, name, nullptr, 1) > 0;
      if (loaded) {
        APPL_SetCurrentFileName(name);
        WaitLine("ResetAppl: loading pages done.");
      } else {
        WaitLine("ResetAppl: loading pages failed.");
      }
    }
  }

  TracePoint("APPL_Reset ClearVar", __LINE__);
  WaitLine("APPL_Reset: clearing variables ..");
  VAR_InitValues();
  VAR_AssignDaqChannels();
  Audio_StopRecording();
  CanLog_RequestConfigReload();
  CanLogInit();
  GPS_Reset();
  if (APPL_BusRunsOverSerial(2) || APPL_BusRunsOverSerial(3)) SER_Init(1, 19200, 0x60);

  KLV_Prot_OpenCvUdp();
  UdpChan_Init();

  Script_CallPendingCompletion();
  // Advances only a System.exec that is under way; a reset in phase 0 leaves the phase at 0.
  if (SysExecPhase == 2) SysExec_SetPhase(3);
  ScriptResetRuntime();

  if (loaded) {
    const char* source = STOR_GetScriptSource(nullptr);
    int length = STOR_GetScriptLength();
    if (source && length > 0) {
      if (ShowProgressTexts()) {
        LCD_Printf("\r\nCompiling Script ..");
        LCD_Update();
      }
      // Files and sockets opened by the previous script must not stay open under the new one.
      CloseAllScriptFiles();
      Inet_CloseAllSockets();
      // At most 262144 characters are compiled; the rest of a longer source is cut off.
      if (length > 0x40000) length = 0x40000;
      if (CompileScript(source, length, ReportCompileProgress, 2) == 0) {
        if (ShowProgressTexts()) {
          LCD_Printf(".. ok.");
          LCD_Update();
        }
        // Compiling does not start the script. SetRunMode(1) raises the start request again.
        Script_ClearStartRequest();
        Script_RequestViewRefresh(4);
        LogMessage(LOG_INFO, "Script successfully compiled in APPL_Reset() .");
      } else {
        // Includes may have grown the text: the lines shown are those the compiler saw.
        int compiledLength = 0;
        const char* compiled = ScriptSourceText(&compiledLength);
        ShowCompileError(compiled, compiledLength);
      }
    } else {
      // The program of the application before must not run on with this one, which has none.
      ScriptContext* ctx = Script_Context();
      if (ctx) ctx->compiled = ctx->running = 0;
      if (ShowProgressTexts()) LCD_Printf("\r\nNo script to compile.");
    }
    // Phase 4 is passed over, and the step is taken whether or not the compilation succeeded.
    if (SysExecPhase == 3) SysExec_SetPhase(5);
  } else {
    Script_ClearStartRequest();
  }

  CheckDataIntegrity(1, __LINE__);
  WaitLine("ResetAppl: calling LCD_Update + Wait");
  LCD_Update();
  wait_1sec();
  VAR_BuildNameIndex();

  if (loaded) {
    CheckDataIntegrity(2, __LINE__);
    DisplayLock(1);
    WaitLine("APPL_Reset: Loading application ok.");
    LCD_SetInverseScreen(0);
    LCD_ClearScreen();
    DrawBootPicture();
    SwitchToPage(1, 0);
    CheckDataIntegrity(1, __LINE__);
    LCD_Update();
    DisplayUnlock(1);
    Plat_SleepMs(200);
  } else {
    // Page number -1 stands for no page, since nothing was loaded.
    SetCurrentPageNumber(-1);
  }
  if (flags & 2) ResetComm(bus1Rate);
  // RunMode was set to 0 above, so this acts only if something called during the reset changed it.
  // Going through SetRunMode also requests the start of the freshly compiled script.
  if (RunMode != 0) SetRunMode(1);
  WaitLine("APPL_Reset finished .");
}

void InitCanAndProtocols(int flags, int bus1Rate) {
  KLV_Prot_InitCanBuses(flags, bus1Rate);
  UCAN_TerminalFrameHook = [](CanFrame* frame) { CanLogReceiveFrame(frame); };
  // A logger that is already running is left alone, so a communication reset does not interrupt
  // it.
  if (!CanLog_IsRunning()) {
    CanLog_RequestConfigReload();
    CanLogInit();
    CanLog_ResetRx();
  }
  KLV_Prot_InstallCanRxHandler();
  KLV_Prot_RefreshCmdPortSettings();
  KLV_Prot_ResetState();
  DAQ_ClearBuffers();
  // Keep this order: the tables are emptied and rebuilt before the identifiers are registered, and
  // the receive lookup is built last.
  CanSig_ResetTables();
  CanSig_BuildTables(1);
  KLV_Prot_RegisterRxIds(1);
  CanSig_RegisterRxIds();
  CanSig_BuildRxIdTable();
  // Either bit of 0x30, or both, gives 1; otherwise 0 is passed, so the call also undoes an
  // earlier attachment.
  for (int bus = 2; bus <= 3; ++bus)
    CanDrv_AttachSerialLink(bus, APPL_BusFlags(bus) & 0x30 ? 1 : 0, SerWin_GetLinNode(1));
  TracePoint("InitCanAndProtocols", __LINE__);
  KLV_Prot_FinishInit();
  CheckDataIntegrity(1, __LINE__);
  CanLogRebuildIdTable();
  RVZ_ClientRestart();
}

void ResetComm(int bus1Rate) {
  TracePoint("ResetCommunication", __LINE__);
  WaitLine("ResetComm: Initializing CAN protocols ..");
  InitCanAndProtocols(ResetRequests.fullProtInit ? 15 : 0, bus1Rate);
  CheckDataIntegrity(1, __LINE__);
  // Cleared last, so the request reads as pending until the whole reset is done.
  ResetRequests.commReset = 0;
}

// Only raises requests and returns; the work is done later. fullProtInit makes the next ResetComm
// pass flags 15 instead of 0.
void RequestFullReset() {
  cmdProtStats[0] = cmdProtStats[1] = 0;
  ResetRequests.appReset = 1;
  ResetRequests.commReset = 1;
  ResetRequests.fullProtInit = 1;
}

uint8_t SetRunMode(uint8_t mode) {
  uint8_t previous = RunMode;
  // True only when mode 3 is entered or left. Changes among 0, 1 and 2, or setting 3 again, leave
  // an open message box alone.
  if (mode != RunMode && (mode == 3 || RunMode == 3)) {
    CloseMessageBox();
    if (mode == 3) Snooper_EndScreenMode();
  }
  // Stored atomically: a thread that logs reads it (LogMessage).
  std::atomic_ref<uint8_t>(RunMode).store(mode, std::memory_order_relaxed);
  // Not tied to a change of mode: setting 1 while already in 1 requests the script's start again.
  // Mode 2 does not.
  if (mode == 1 && Script_IsLoaded()) {
    Script_SetStartRequest();
    Script_ClearSingleStepRequest();
  }
  return previous;
}

// Calls the script's OnSystemShutdown handler with the cause. Returns 0 without calling anything
// if there is no context or no handler taking exactly one integer.
int SystemShutdown(int flags) {
  ScriptContext* ctx = Script_Context();
  if (!ctx) return 0;
  ScriptWakeUp(ctx, "SystemShutdown");
  const ScriptSymbol* handler = FindSymbol(ctx, 0, "OnSystemShutdown");
  if (!Script_IsProcWithOneIntParam(handler)) return 0;
  // The tool's simulated shut-downs pass their cause one half-word up (0x10000 loss of power,
  // 0x20000 turned off by the operator, 0x40000 illegal temperature): the same three causes as
  // bits 0..2, so the handler tells them apart whichever way they came.
  int cause = flags | (flags >> 16);
  // Temperature outranks loss of power, which outranks the operator. For example 0x10000 folds to
  // bit 0 and gives reason 2, 0x40000 folds to bit 2 and gives 3; no known bit gives 0.
  int reason = (cause & 4) ? 3 : (cause & 1) ? 2 : (cause & 2) ? 1 : 0;
  Script_ClearEventState(ctx);
  ScriptStackCell arg = Script_MakeIntCell(reason);
  return HandleEvent(nullptr, handler, &arg, 0, 17, 1);
}

int StopApplication(int flags) {
  int previous = RunMode;
  // The handler runs first, while the script's files and sockets are still open and the run mode
  // is unchanged, so it can still save or send data.
  SystemShutdown(flags);
  CloseAllScriptFiles();
  Inet_CloseAllSockets();
  SetRunMode(0);
  return previous;
}

int RebootRequested;

int SystemReboot() {
  CanLogStop();
  CloseAllScriptFiles();
  // Without a valid marker, CaptureCrashInfo does not take this deliberate restart for a crash.
  Crash.marker = 0;
  // The terminal starts again between two passes of its main loop, as after power-on (MainTask).
  RebootRequested = 1;
  return BIOS_WriteRtcRamMarker(111);
}

// The RTC register is written only when the flag changes; a repeated call returns 1 and merely
// sets the input again. On power loss the logger, script files and CAN-via-UDP link are closed
// before the register is written. Switching on does not reopen them.
int SetPowerGoodFlag(int on) {
  int result = 1;
  if (on) {
    if (!PowerGood) result = BIOS_RtcWriteRegister(18, 101);
    HW_SetPowerGoodInput(1);
    PowerGood = 1;
  } else {
    if (PowerGood) {
      CanLogStop();
      CloseAllScriptFiles();
      CvUDP_Close(KLV_Prot_CvUdpInstance());
      CvUDP_Exit(KLV_Prot_CvUdpInstance());
      result = BIOS_RtcWriteRegister(18, 111);
    }
    HW_SetPowerGoodInput(0);
    PowerGood = 0;
  }
  return result;
}

int IsSystemMenuEnabled() { return APPL_Options1() & 1; }

// Only a nesting counter: nothing is blocked, and each enter needs its leave.
void EnterCriticalRegion(int) { ++criticalDepth; }
void LeaveCriticalRegion(int) { --criticalDepth; }
int CriticalRegionDepth() { return criticalDepth; }
// Records the owner without waiting or nesting: a second lock replaces the first, and one unlock
// clears it whatever owner is passed. -1 means not locked.
void DisplayLock(int owner) { displayOwner = owner; }
void DisplayUnlock(int) { displayOwner = -1; }
int DisplayLockOwner() { return displayOwner; }

// Holds a single text: a new one replaces one not yet flushed, null empties it, and anything past
// 255 characters is cut.
void SetPendingErrorText(const char* text) {
  std::snprintf(pendingErrorText, sizeof pendingErrorText, "%s", text ? text : "");
}

int FlushPendingErrorText() {
  if (!pendingErrorText[0]) return 0;
  LogMessage(LOG_ERROR, "%s", pendingErrorText);
  int r = ErrHist_Add(2, pendingErrorText);
  // Kept when the history returned 0, so a later call tries again; the log then gets the text once
  // more.
  if (r) pendingErrorText[0] = 0;
  return r;
}

// Silent during a System.exec (phase not 0), whatever the setting.
int ShowProgressTexts() { return SysExecPhase != 0 ? 0 : TermConfig.showStartupInfo; }

void TerminalMain() {
  SetFaultLocation("    ", 0);
  SetIntFaultLocation("    ", 0);
  Script_ClearAllContexts();
  SysDiag_InitGuards();
  TerminalTerminating = 0;
  // Has to come before Crash.intr is zeroed, or the crash report would show 0 for it.
  CaptureCrashInfo();
  Crash.intr = 0;
  TracePoint("Init entered", __LINE__);
  MainTask_SetSysMenuRequest(-1);
  MainTask_ResetShownMode();
  pendingErrorText[0] = 0;
  XMODEM_CreateShellSession(16, XModemSendData);
  DeferredEvents_Clear();
  MainInit();
  while (!TerminalTerminating) {
    SIM_YieldToHost("main()");
    // Mode 3 skips the pause so that transfers and remote control are not slowed to one pass per
    // 10 ms.
    if (RunMode != 3) Plat_SleepMs(10);
    MainTask();
  }
}
