/*
 * Runs the terminal as one cooperative loop: a MainTask() call is a pass that serves
 * communication, the file-transfer shell, the script, the application's variables and events, and
 * last the display. Between the longer steps it calls ProtTask() again, so the lines stay served
 * meanwhile. RunMode steers the pass: 3 is transfer mode and stops script and application work, 1
 * runs them, and 0 lets through little more than single steps and waiting commands. Other code
 * leaves its requests in variables such as WindowManagerRequest or the shell line, which are taken
 * up at a fixed place in the pass.
 */
#include "terminal/core/main_task.h"
#include "terminal/core/drive_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/host/can_simulator_feed.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/can/can_signals.h"
#include "terminal/host/cvudp_link.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/net/udp_channels.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/rozivoz.h"
#include "terminal/net/web_server.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_system_cmds.h"
#include "terminal/script/script_context.h"
#include "terminal/system/sys_windows.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/device_io.h"
#include "terminal/system/error_history.h"
#include "terminal/system/hardware.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/sys_yield.h"

MainTaskStats MainStats;
char IntpCommandLine1[256];
char IntpCommandLine2[256];
// Holds 80 characters and the closing zero. A first character at or below a space counts as empty,
// as for the two command lines above.
char PendingTestReaction[81];
// In tenths of a second, counted down by Duties100ms(): 35 is shown as "3.5 s". Zero means that no
// reboot is pending.
int RebootCountdown;
int WindowManagerRequest;
int StatusCornerEnabled;

namespace {
// Set for the length of a pass. Work inside the pass can yield to the host, and a MainTask() call
// arriving then returns at once, so every way out of the pass must clear it.
int busy;
int64_t statsWatch;
bool statsWatchStarted;
// The run mode the screen was last drawn for. 255 equals no run mode handled here, so the transfer
// screen is drawn afresh on the next pass in mode 3.
uint8_t lastShownMode = 255;
uint16_t idleScrollPos;
uint8_t clockReadCountdown;
int cvudpStateShown = -1, cvudpSubStateShown = -1;
int xmodemConnShown;
int shellActiveShown;
int gpsCounterSeen;
// -1 means no request. Any value from 0 up is handed to EnterSystemMenu() later in the pass and
// then set back to -1.
int sysMenuRequest = -1;
int lastKey;
// Points at the live variable, not at a copy: it is read at each drawing, so the variable must
// outlive its time here.
const void* statusCornerValue;
int statusCornerType;
uint16_t lastTicks16;
bool lastTicks16Valid;

constexpr int kShellRingSize = 2048;
uint8_t shellRing[kShellRingSize];
int shellWrite, shellRead;
char shellLine[256];
int shellLineMedium;
// The protocol serial port 1 ran before the file-transfer shell took it (-1: the shell has not).
int shellPortProtocolBefore = -1;

// The protocol the port runs once the shell leaves it: a port that ran 3964R (the tool's transfers
// talk to it so) runs 3964R again, or the next transfer would find a terminal that never answers;
// any other goes to the protocol the shell leaves it with.
int ProtocolAfterShell(int otherwise) {
  // The saved protocol is used up by the first call. After a port that ran 3, the first call
  // returns 3 and a second one returns just what its caller passes in.
  const int before = shellPortProtocolBefore;
  shellPortProtocolBefore = -1;
  return before == 3 || before == 4 ? before : otherwise;
}

void TracePoint(const char* name, int line) {
  BIOS_SetCrashLocator(name, line);
  SetFaultLocation("KLVM", line);
}

bool DisplayUpdateAllowed() { return !DisplayDeferred() && !Script_DebuggerHoldsDisplay() && !Script_HoldFlag(); }

// Moves a script's change of application along by at most one phase per pass. While the phase is
// not 0, MainTask() holds back system events and application work, so each phase needs a way
// onward even if nobody else advances it; the time limits here provide that.
void SuperviseSysExec() {
  static const char* const timeouts[] = {
      nullptr, "System.exec timed out while 'loading' !", "System.exec timed out while 'initialising' !",
      "System.exec timed out while 'compiling' !", "System.exec timed out after 'compiling' !"};
  int phase = SysExecPhase;
  if (phase >= 1 && phase <= 4) {
    // Phases 1 to 4 have two seconds each. On a timeout the change is not abandoned: phase 2, for
    // example, logs its error and goes on as phase 3.
    if (SysExec_PhaseMs() > 2000) {
      LogMessage(LOG_ERROR, "%s", timeouts[phase]);
      SysExec_SetPhase(phase + 1);
    }
  } else if (phase == 5) {
    // With CardState 1 the reload is requested again on each pass until another part moves the
    // phase on or a second has gone by. In any other card state there is nothing to wait for.
    if (CardState == 1) {
      CanLog_RequestConfigReload();
      if (SysExec_PhaseMs() > 1000) {
        LogMessage(LOG_ERROR, "System.exec timed out in 'load logger cfg' !");
        SysExec_SetPhase(7);
      }
    } else {
      SysExec_SetPhase(7);
    }
  } else if (phase == 6) {
    SysExec_SetPhase(7);
  } else if (phase == 7) {
    // The new application starts running before phase 0 lifts the block on events and application
    // work.
    SetRunMode(1);
    SysExec_SetPhase(0);
  }
}

// Keeps a smoothed interval between passes, in milliseconds from 10 ms ticks. Each pass moves the
// average by a sixteenth of the difference plus 1: from 0, an interval of 40 gives 40 / 16 + 1 =
// 3, then 37 / 16 + 1 = 3 more, so 6. The plus 1 lets it reach the exact value, where the division
// alone would stop up to 15 short.
void UpdateIntervalStats() {
  int ms = ProtState.ticksSinceMainTask * 10;
  ProtState.ticksSinceMainTask = 0;
  int32_t& avg = MainStats.avgIntervalMs;
  if (ms < avg) avg = avg - ((avg - ms) / 16 + 1);
  else if (ms > avg) avg = avg + ((ms - avg) / 16 + 1);
}

void ServeShellInput() {
  XModemSession* session = XMODEM_ShellSession();
  if (shellWrite < 0 || shellWrite >= kShellRingSize) shellWrite = 0;
  if (shellRead < 0 || shellRead >= kShellRingSize) shellRead = 0;
  // Equal indices mean an empty ring. The session is still called, with -1 in place of a byte, so
  // it gets its turn on passes without input.
  if (shellRead == shellWrite) {
    XMODEM_HandleChar(session, -1);
    return;
  }
  while (shellRead != shellWrite) {
    XMODEM_HandleChar(session, shellRing[shellRead]);
    shellRead = (shellRead + 1) % kShellRingSize;
  }
}

// Ends transfer mode in the three ways a shell session can finish: nothing more comes from the
// sender, the session reports its end, or it turns inactive. The order matters, as each step
// changes RunMode or TransferState, which the following ones test.
void SuperviseShellSession() {
  XModemSession* session = XMODEM_ShellSession();
  if (!session) return;
  int kind = TransferState.kind;
  if (XMODEM_IsActive(session) && RunMode == 3 && (kind == 16 || kind == 33 || kind == 34 || kind == 1) &&
      XMODEM_IdleCount(session) > 30) {
    // Read before the session is stopped, because the log line at the end still needs the count
    // that led here.
    const int idle = XMODEM_IdleCount(session);
    APPL_ValidateAndApplySettings();
    // Stopped, not running: the transfer may have been cut short, so the application is started
    // again only through the reset requested next.
    SetRunMode(0);
    ResetRequests.appReset = 1;
    if (kind == 16) XMODEM_StopSession(session);
    SER_SetProtocol(1, ProtocolAfterShell(0));
    const char* text = "\r\nYMODEM session timed out.\r\n";
    SER_SendString(1, text, int(std::strlen(text)));
    LogMessage(LOG_WARNING, "XMODEM: session given up: nothing came from the sender for %d s", idle);
  }
  if (XMODEM_HasEnded(session)) {
    XMODEM_StopSession(session);
    TransferState.content = 0;
    if (kind == 16 && RunMode == 3) SetRunMode(1);
    TransferState.kind = 0;
    XMODEM_ClearEnded(session);
  }
  // The peer left the shell ("quit", also after a file that ended the session's transfer): the
  // transfer mode the shell took for it ends as at the end of a session, and the port runs what it
  // ran before, or the terminal would stay in transfer mode and its 3964R line would answer no tool
  // again. The same for the other lines a shell is given up on above (the CAN command port, a TCP
  // connection): after "quit" the terminal would stay in transfer mode, its application stopped,
  // for as long as it runs.
  const int active = XMODEM_IsActive(session);
  if (active != shellActiveShown) {
    shellActiveShown = active;
    if (!active) {
      // Read again here because the block for an ended session may just have set it to 0; the mode
      // change is then not made a second time.
      const int shellKind = TransferState.kind;
      // Only a port still running the shell's protocol 5 is changed. If an earlier step has
      // already given it back, that choice stands.
      if (SER_GetProtocol(1) == 5) SER_SetProtocol(1, ProtocolAfterShell(5));
      if ((shellKind == 16 || shellKind == 1 || shellKind == 33 || shellKind == 34) && RunMode == 3) {
        if (TransferState.content == 8) TransferState.content = 0;
        SetRunMode(1);
        TransferState.kind = 0;
      }
    }
  }
  int conn = XMODEM_IsConnected(session);
  // Acts on changes only. The remembered state starts as 0, so a terminal that was never connected
  // does not announce a disconnection.
  if (conn != xmodemConnShown) {
    xmodemConnShown = conn;
    ShowTimedMessage(2, 2, "%s", conn ? "XModem CONNECTED" : "XModem disconnected");
    if (KLV_Prot_TakeRemoteControlRequest()) ResetRequests.appReset = 1;
  }
}

// Serves the one waiting shell line. A known command word goes to the XMODEM shell and may start
// transfer mode; "quit" ends the session; a line starting with "!" goes to the control-command
// handler and its answer is sent back. Anything else is dropped.
void ServeShellLine() {
  if (!shellLine[0]) return;
  XModemSession* session = XMODEM_ShellSession();
  const char* p = shellLine;
  // A leading "connect" is skipped only for finding the command word. The shell itself later gets
  // the whole line.
  if (strncasecmp(p, "connect", 7) == 0) {
    p += 7;
    XMODEM_SkipSpaces(&p);
  }
  static const char* const words[] = {"list", "delete", "help", "receive", "send", "xmodem", "ymodem"};
  int command = 0;
  for (int i = 0; i < 7; ++i) {
    size_t n = std::strlen(words[i]);
    // The word must end where the match ends: "send a.txt" matches and gives command 5, "sender"
    // does not. The cast keeps characters above 127 valid for isalnum().
    if (strncasecmp(p, words[i], n) == 0 && !std::isalnum(static_cast<unsigned char>(p[n]))) command = i + 1;
  }
  if (command == 0) {
    if (strncasecmp(p, "quit", 4) == 0) {
      XMODEM_StopSession(session);
      if (TransferState.medium == 3 || TransferState.medium == 4) TransferState.content = 0;
      SER_SetProtocol(1, ProtocolAfterShell((KLV_Prot_SessionFlag() && TransferState.kind == 16) ? 0 : 2));
      XModemSendText(session, "\r\nQuit XMODEM.\r\n");
    } else if (*p == '!') {
      // Static, to keep four kilobytes off the stack. It keeps its old contents between calls, so
      // it is emptied first, or a command without an answer would send the previous one.
      static char answer[4111];
      answer[0] = 0;
      // The command came on the medium of its line, not on the one an earlier transfer used: serial
      // port 1 as the line it is (3964R while the port runs it), the CAN command port, the UDP link.
      const int m = shellLineMedium;
      const int protocol = SER_GetProtocol(1);
      const int medium = m == 16 ? ((protocol == 3 || protocol == 4) ? MEDIUM_3964R : MEDIUM_RS232)
                       : (m >= 1 && m <= 4) ? MEDIUM_CAN
                       : (m == 33 || m == 34) ? MEDIUM_YMODEM_TCP
                       : m == 49 ? MEDIUM_YMODEM
                       : m == 128 ? MEDIUM_UDP
                                  : TransferState.medium;
      HandleCtrlCmd(p, int(std::strlen(p)), medium, int(sizeof answer), answer);
      int n = int(std::strlen(answer));
      if (n > 0) {
        SER_Transmit(1, answer, n);
        SER_Transmit(1, "\r\n", 2);
      }
    }
  } else {
    bool wasConnected = XMODEM_IsConnected(session);
    // The kind is the raw code of the line the command came on; the medium below is derived from
    // it. SuperviseShellSession() later decides by the kind how transfer mode ends.
    TransferState.kind = shellLineMedium;
    int m = shellLineMedium;
    // On serial port 1 (code 16) the command decides: "ymodem" is command 7 and gives medium 4,
    // "send" is command 5 and gives 3. A code not listed leaves the earlier medium in place.
    TransferState.medium = (m == 33 || m == 34) ? 5
                         : (m >= 1 && m <= 4) ? 1
                         : m == 16            ? ((command == 6 || command == 7) ? 4 : 3)
                         : m == 49            ? 4
                                              : TransferState.medium;
    XMODEM_SetShellChannel(session, m);
    XMODEM_ShellCommand(session, shellLine);
    if (XMODEM_IsConnected(session)) {
      if (!wasConnected) ShowTimedMessage(2, 2, "%s", "XModem CONNECTED");
      SetRunMode(3);
      XMODEM_ClearError(session);
      // Saved only while the port does not run 5 yet. A second command in the same session would
      // otherwise store 5 and lose the 3964R that has to come back.
      if (SER_GetProtocol(1) != 5) shellPortProtocolBefore = SER_GetProtocol(1);
      SER_SetProtocol(TransferState.medium, 5);
      // "receive" brings a new application, so the present one is cleared, but only once the
      // session is connected: a command that leads to no connection leaves it loaded.
      if (command == 4) {
        ClearApplication();
        TransferState.content = 1;
      } else {
        // A file transfer, a listing, a deletion or help: the application stays as it is.
        TransferState.content = 8;
      }
      TransferState.direction = 1;
    }
  }
  // Emptied after every line, understood or not, or the same line would be carried out again on
  // the next pass.
  shellLine[0] = 0;
  shellLineMedium = 0;
}

void Duties100ms() {
  // The flag is a single bit, so periods missed during a long pass are not made up for: they count
  // as one, and the reboot countdown then runs slower than real time.
  if (!(ProtState.flags100ms & FLAG100MS_MAINTASK)) return;
  ProtState.flags100ms &= uint8_t(~FLAG100MS_MAINTASK);
  if (RebootCountdown > 0 && --RebootCountdown == 0) SystemReboot();
  APPL_NvSaveTick();
  if (RunMode == 3 || SysMenuState() != 0) return;
  if (clockReadCountdown == 0) {
    // When the clock cannot be read, the next 100 runs only count down, so it is tried again after
    // about ten seconds. The date is read only if the time was.
    if (!BIOS_ReadRtc(1)) {
      RTC_ClearDateTime();
      clockReadCountdown = 100;
    } else {
      BIOS_ReadRtcDate(0);
    }
  } else {
    --clockReadCountdown;
  }
}

// Runs a command line left by other code, then empties it. A line starting with a space or control
// character is neither run nor cleared.
void RunExecCommandLine(char* line, bool asMainTask) {
  if (static_cast<unsigned char>(line[0]) <= ' ') return;
  // The log source is shared by the whole program, so it is changed only while the command runs
  // and then put back; messages of the command itself appear under source 3.
  uint8_t origin = LogSourceId;
  if (asMainTask) LogSourceId = 3;
  INTP_RunCommandText(line, 0);
  if (asMainTask) LogSourceId = origin;
  line[0] = 0;
}

void RunPendingTestReaction() {
  if (static_cast<unsigned char>(PendingTestReaction[0]) <= ' ') {
    PendingTestReaction[0] = 0;
    return;
  }
  char text[sizeof PendingTestReaction];
  std::memcpy(text, PendingTestReaction, sizeof text);
  text[sizeof text - 1] = 0;
  PendingTestReaction[0] = 0;   // emptied first: a reaction that asks for itself again runs once more only
  // Cleared first, so that only drawing done by this reaction marks the screen as changed.
  IntpDrewFlag = 0;
  INTP_RunCommandText(text, 0);
  if (IntpDrewFlag) LCD_MarkChanged();
}

// One round of application work. Variables are brought up to date first, so the PDOs sent next and
// the commands run at the end work with fresh values. During a transfer (state 1) the variables
// are left alone unless the CAN simulator has asked for an update.
void ApplicationWork() {
  ProtTask();
  if (KLV_Prot_TransferState() != 1 || CanSim_UpdateRequested()) {
    UpdVar();
    if (++MainStats.varUpdatePasses < 0) MainStats.varUpdatePasses = 0;
    CheckDataIntegrity(1, __LINE__);
  }
  KLV_Prot_SendDuePdos();
  CheckDataIntegrity(1, __LINE__);
  DebugStopwatch_Start(3, "UdateVars");
  CanSig_ServeRx();
  DebugStopwatch_Stop(3);
  DAQ_CheckTiming();
  RVZ_ServeDaq();
  DIA_SampleChannels();
  RunExecCommandLine(IntpCommandLine1, true);
  RunExecCommandLine(IntpCommandLine2, false);
  RunPendingTestReaction();
}

// Returns true when a page switch happened (no further display update in this pass).
bool EventsAndPageSwitch() {
  ProtTask();
  if (KLV_Prot_TransferState() == 1 || SysMenuState() != 0 || Script_DebuggerHoldsDisplay() || Script_HoldFlag())
    return false;
  bool switched = false;
  DisplayLock(1);
  DebugStopwatch_Start(12, "HandleEvents");
  HandleEvents(1);
  DebugStopwatch_Stop(12);
  CheckDataIntegrity(1, __LINE__);
  int scanInterval = PageScanInterval();
  // A page switch already requested takes precedence over the page scan. The countdown restarts
  // even if no next page is found, so the search is not repeated on every pass.
  if (scanInterval > 0 && PendingPageSwitch() < 0 && ProtState.pageScanCountdown == 0) {
    int next = FindNextScanPage(CurrentPageNumber());
    if (next >= 0) RequestPageSwitch(next, "PageScan-timer");
    ProtState.pageScanCountdown = scanInterval;
  }
  // In other run modes the request stays pending until the application runs again.
  if (PendingPageSwitch() >= 0 && RunMode == 1) {
    // Makes sure that the leaving page's handler is called once per switch, should this code be
    // entered again while the handler or its events are running.
    static bool scanSwitchUnderWay;
    if (!scanSwitchUnderWay) {
      scanSwitchUnderWay = true;
      Page.quitting = 1;   // page jumps asked for while the page is left are refused
      CallPageHandler(15);
      HandleEvents(1);
    }
    // The target is read after the old page's handler and events have run, and the request is
    // cleared before the switch, so the new page starts without the old request.
    int target = PendingPageSwitch();
    ClearPendingPageSwitch();
    SwitchToPage(1, target);
    Page.quitting = 0;   // also when the target did not exist
    scanSwitchUnderWay = false;
    LCD_Update();
    switched = true;
  }
  DisplayUnlock(1);
  return switched;
}

// Opens the system menu by keys, but only where no valid page is shown, so an application's own
// use of these keys is not disturbed. The low byte must be exactly 6, two bits set: a third key
// held down prevents it.
void SystemMenuKeyCombination() {
  int page = CurrentPageNumber();
  if ((page >= 0 && page < APPL_PageCount()) || (ReadKeyMatrix() & 0xFF) != 6 || SysMenuState() != 0) return;
  RememberPageForMenu(page);
  CloseLineWindows();
  // Waits until all keys are up. The host gets its turn in each round, as the release could not
  // arrive otherwise, and ProtTask() keeps communication going. Buffered keys are thrown away so
  // that they do not act on the menu.
  while ((ReadKeyMatrix() & 0xFF) != 0) {
    ShowStartupScreen(7);
    LCD_GotoCell(0, uint8_t(LCD_GetMaxRow() - 1));
    LCD_Printf("Entering Config Menu");
    LCD_Printf("\r\n  release keys !");
    ProtTask();
    LCD_Update();
    SIM_YieldToHost("release");
    while (KBD_KeyAvailable()) KBD_GetKey();
    if (TerminalTerminating) return;
  }
  while (KBD_KeyAvailable()) KBD_GetKey();
  sysMenuRequest = 0;
}

void WindowManagerRequests() {
  if (WindowManagerRequest == 517) {
    if (IsSystemMenuEnabled()) sysMenuRequest = 1;
  } else if (WindowManagerRequest == 518) {
    ShowShutdownWindow();
  }
  // Cleared whether or not it was carried out: a menu request made while the system menu is
  // disabled is lost, not postponed.
  WindowManagerRequest = 0;
  if (sysMenuRequest >= 0) {
    EnterSystemMenu(sysMenuRequest);
    sysMenuRequest = -1;
  }
}

void ShowIdleText() {
  char text[256];
  if (APPL_PageCount() <= 0)
    std::snprintf(text, sizeof text, "         %s ...  no valid display-page loaded  ...    press F2+F3 for Setup/Test   .-.-. ",
                  TerminalTitleText);
  else
    std::snprintf(text, sizeof text,
                  "         %s ...  the current page number is not valid    ...    press F2+F3 for Setup/Test     .-.-.         ",
                  TerminalTitleText);
  int len = int(std::strlen(text));
  if (TimState.idleTextCountdown == 0) {
    TimState.idleTextCountdown = 25;
    // Scrolls one character each time the countdown has run out and starts over when fewer than 20
    // would be left: a text of 100 characters runs from position 0 to 80, then back to 0.
    if (++idleScrollPos > len - 20) idleScrollPos = 0;
  }
  LCD_SetDrawMode(0);
  LCD_SetFont(Font6x8);
  LCD_SetZoom(2, 2);
  int lastCol = LCD_GetMaxColumn();
  LCD_GotoCell(0, LCD_GetMaxRow());
  char shown[256];
  int n = len - idleScrollPos;
  if (n > lastCol + 1) n = lastCol + 1;
  // The position survives from pass to pass while the text can change to a shorter one; a position
  // beyond its end then shows an empty line.
  if (n < 0) n = 0;
  std::memcpy(shown, text + idleScrollPos, size_t(n));
  shown[n] = 0;
  LCD_Printf("%s", shown);
  LCD_ClearToEndOfLine();
  ExpireTimedBoxes();
}

// The status corner: the text in the screen's bottom-right corner, Font8x16, draw mode 6.
void DrawTextBottomRight(const char* text) {
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  // The corner lies outside most drawing areas, so the clip window is lifted; the restore at the
  // end brings back the caller's window, font and position.
  LCD_SetClipWindow(nullptr, 0);
  LCD_SetFont(Font8x16);
  LCD_SetZoom(1, 1);
  LCD_SetDrawMode(6);
  // The cell size is valid only after the font has been set. With cells 8 wide, "007" takes 24
  // pixels and starts at 456 on a screen 480 wide.
  int width = int(std::strlen(text)) * LcdState.font.cellWidth;
  LCD_SetTextPos(LCD_GetWidth() - width, LCD_GetHeight() - LcdState.font.cellHeight);
  LCD_PutString(text);
  LCD_RestoreState(&saved);
}

void DrawStatusCorner() {
  if (!StatusCornerEnabled || !statusCornerValue) return;
  char text[16];
  // The type decides how many bytes are read: one up to type 2, two for 3 and 4, four above that.
  // It must fit the variable, or neighbouring memory is shown.
  if (statusCornerType <= 2) std::snprintf(text, sizeof text, "%03d", *static_cast<const uint8_t*>(statusCornerValue));
  else if (statusCornerType <= 4) std::snprintf(text, sizeof text, "%05d", *static_cast<const uint16_t*>(statusCornerValue));
  else std::snprintf(text, sizeof text, "%08d", int(*static_cast<const int32_t*>(statusCornerValue)));
  DrawTextBottomRight(text);
}

void CvUdpStatus() {
  const CvUDP_Instance* link = KLV_Prot_CvUdpInstance();
  // The link's status is news only where the terminal runs CAN via UDP at all (mode 0 is off,
  // the default); the address shown is the peer the settings name.
  const uint8_t* ip = link->configuredRemoteIp;
  bool peerSet = (ip[0] | ip[1] | ip[2] | ip[3]) != 0;
  bool inUse = (link->mode & (CVUDP_CLIENT | CVUDP_SERVER)) != 0;
  // While a popup is shown nothing is noted as seen, so a change of the link is still announced
  // once the popup has gone.
  if (PopupShown() || !peerSet || !inUse) return;
  int state = link->linkState, sub = link->connectRequest;
  if (state == cvudpStateShown && sub == cvudpSubStateShown) return;
  // Noted before the setting is checked: switching the startup information on later does not
  // announce a state that is already old.
  cvudpStateShown = state;
  cvudpSubStateShown = sub;
  if (!TermConfig.showStartupInfo) return;
  static const char* const names[] = {"not connected", "Connected", "CONNECTING", "disconnecting"};
  const char* name = state >= 0 && state <= 3 ? names[state] : "error";
  uint16_t port = link->configuredRemotePort;
  char text[96];
  std::snprintf(text, sizeof text, "CAN via UDP %s\r\n IP: %d.%d.%d.%d:%04u", name, ip[0], ip[1], ip[2], ip[3], unsigned(port));
  ShowTimedMessage(2, 2, "%s", text);
}

// Takes one key per pass. An open message box gets it first and may keep it; the application then
// never sees the key, though it is still remembered as the last key and the screen is still
// updated.
void HandleKeys(bool& updateDue) {
  ProtTask();
  if (!KBD_KeyAvailable()) return;
  int key = KBD_GetKey();
  lastKey = key;
  updateDue = true;
  if (key >= 59 && key <= 66) SetFunctionKeyPressed(key);
  if (MessageBoxOpen()) {
    if (MessageBoxTakesKey(key)) return;
  }
  SetCurrentKey(key);
  ShowKeyButtonPressed(key);
  INTP_HandleKey(key);
  // A key press postpones the automatic page change, so the page does not move on while someone is
  // using it.
  RestartPageScanTimer();
}

// Draws the page or the transfer screen, then handles one key and sends the result to the screen.
// After a page switch, which has already updated the screen, the second drawing is left out unless
// a key asks for it.
void DisplayWork(bool switchedThisPass) {
  bool updateDue = !switchedThisPass;
  if (RunMode <= 2) {
    lastShownMode = RunMode;
    int page = CurrentPageNumber();
    if (page < 0 || page >= APPL_PageCount()) {
      ShowIdleText();
    } else if (updateDue && !LCD_IsBusy() && DisplayUpdateAllowed()) {
      if (PageShowsPageNumbers() && PendingUserInput() >= 1 && !PageCheckRunning() &&
          (PendingUserInput() > 1 || PageNumberBoxShown())) {
        ShowPageNumberBox();
      } else if (PendingPageSwitch() < 1) {
        DisplayLock(1);
        AdaptShownPageIfDue();
        UpdatePage(1);
        SysDiag_ShowWatchValue();
        LCD_Update();
        DisplayUnlock(1);
        CheckDataIntegrity(1, __LINE__);
        if (++MainStats.pageUpdatePasses < 0) MainStats.pageUpdatePasses = 0;
      }
    }
  } else if (RunMode == 3 && lastShownMode != RunMode) {
    ShowRunModeScreen();
    lastShownMode = RunMode;
    updateDue = true;
  }
  HandleKeys(updateDue);
  FlushPendingErrorText();
  char* pending = INTP_PendingErrorMessage();
  // The text is emptied only when the error history has accepted it; until then it is offered
  // again on each pass.
  if (pending && MemIsSet(pending, int(std::strlen(pending))) && ErrHist_Add(2, pending)) pending[0] = 0;
  CvUdpStatus();
  if (updateDue) DrawStatusCorner();
  SysDiag_ShowWatchValue();
  ProtTask();
  // Asked again because the ProtTask() call just before may have started a transfer, which is not
  // to be held up by screen output.
  if (KLV_Prot_TransferState() == 1) updateDue = false;
  if (updateDue) {
    LCD_Update();
    ProtTask();
  }
  CheckDataIntegrity(1, __LINE__);
}
}  // namespace

void MainTask() {
  TracePoint("MainTask", __LINE__);
  if (busy) return;
  busy = 1;
  if (RebootRequested) {
    // A reboot (system menu, web server, script): the whole terminal starts again and runs its
    // application, as after power-on.
    RebootRequested = 0;
    MainInit();
    SetRunMode(1);
    busy = 0;
    return;
  }
  // 900000 ms are 15 minutes. The flag covers the first pass, when the stopwatch has not been
  // started and has no usable time.
  if (!statsWatchStarted || TIM_StopwatchMs(&statsWatch) > 900000) {
    statsWatchStarted = true;
    TIM_StopwatchStart(&statsWatch);
    MainStats.pageUpdates15min = 0;
  }
  if (PFS_LoadProgramOfScript()) {
    // The program the script wrote to data_flash replaces the application between two passes;
    // the reset that follows starts it.
    busy = 0;
    return;
  }
  if (const char* next = ScriptSysExec_TakePending()) {
    // The script's system.exec: the other application replaces this one between two passes.
    APPL_SetFileName(next);
    APPL_Reset(0x13, 0);
    if (ScriptContext* ctx = Script_Context()) {
      // The new script starts at its beginning, not as the ended one of the old application.
      ctx->call.mainEnded = 0;
      ctx->call.initDone = 0;
    }
    SetRunMode(1);
    busy = 0;
    return;
  }
  SuperviseSysExec();
  UpdateIntervalStats();

  CheckDataIntegrity(1, __LINE__);
  TracePoint("MainTask", __LINE__);
  ProtTask();
  TracePoint("ProtTaskOver", __LINE__);
  CheckDataIntegrity(1, __LINE__);
  TracePoint("MainTask", __LINE__);
  if (!IsSystemRunning()) {
    busy = 0;
    return;
  }

  if (ProtState.keyStateCountdown == 0) UpdateKeyStates();
  ProtTask();
  // ProtTask() serves these lines only when ticks are due. During a transfer they are served on
  // each pass as well, so its speed does not depend on the tick.
  if (RunMode == 3 || KLV_Prot_TransferState() == 1) {
    KLV_Prot_HandleCanRx(200);
    if (KLV_Prot_CmdPortOn() || KLV_Prot_AnswerPending()) KLV_Prot_ServeCmdPort();
  }
  CheckDataIntegrity(1, __LINE__);
  if (!XMODEM_ClientOwnsSerialPort()) KLV_Prot_ServeSerialPort();

  // Bytes first, then the end of a session, then a new command: what an ended session leaves in
  // TransferState is cleared before the next command fills it again.
  ServeShellInput();
  SuperviseShellSession();
  ServeShellLine();

  CanLogHdlr();
  Net_Poll();
  UdpChan_Poll();
  if (RunMode != 3) {
    GPS_Task();
    int counter = GPS_LocationCounter();
    // The counter is noted only when the event can be delivered. A new position during a block is
    // reported afterwards, several of them as one event.
    if (counter != gpsCounterSeen && EventBlockReason() == 0) {
      gpsCounterSeen = counter;
      if (const ScriptSymbol* h = Script_FindParameterlessProc("OnLocationChanged"))
        HandleEvent(nullptr, h, nullptr, 1, 1, 0);
    }
  }

  Duties100ms();

  HW_PollDevices();
  ProtTask();
  MainThread();
  ProtTask();
  if (CanLog_IsRunning()) CanLogHdlr();

  int menu = SysMenuState();
  // The script runs with the system menu closed or in states 50 to 55. In run mode 0 it advances
  // only when the debugger has asked for a single step.
  if (RunMode != 3 && (menu == 0 || (menu >= 50 && menu <= 55)) && (RunMode != 0 || Script_SingleStepRequested())) {
    DebugStopwatch_Start(4, "ScriptMain");
    Script_ClearHoldFlag();
    RunScriptMain(8000);
    DebugStopwatch_Stop(4);
  }

  if (SysExecPhase == 0 && !ResetRequests.appReset) ProcessSystemEvents(1);

  bool switched = false;
  if (SysExecPhase == 0 && !ResetRequests.appReset && RunMode != 3 &&
      (RunMode != 0 || static_cast<unsigned char>(IntpCommandLine1[0]) > ' ' ||
       static_cast<unsigned char>(PendingTestReaction[0]) > ' ')) {
    ApplicationWork();
    switched = EventsAndPageSwitch();
  }

  ProtTask();
  CheckDataIntegrity(1, __LINE__);

  SystemMenuKeyCombination();
  if (TerminalTerminating) {
    busy = 0;
    return;
  }
  WindowManagerRequests();

  // The menu and snooper states are asked for again at each block, because the one before can
  // change them: a menu opened by the requests above is drawn in this same pass instead of the
  // page.
  if (SysMenuState() == 0 && !Snooper_ScreenActive()) {
    DisplayWork(switched);
  }
  if (Snooper_ScreenActive() && SysMenuState() == 0) {
    if (RunMode != 3 && KBD_KeyAvailable()) Snooper_HandleKey(KBD_GetKey());
    Snooper_ScreenStep();
    ExpireTimedBoxes();
    LCD_Update();
    if (!Snooper_ScreenActive()) SysMenu_Close();
  }
  if (SysMenuState() != 0) {
    SysWindows_KeysToHelp();
    SysMenu_Step();
    SysWindows_PaintOverMenu();
  }

  // Outside run mode 1 the request is kept, so communication is reset only once the application is
  // running.
  if (ResetRequests.commReset && RunMode == 1) {
    ResetComm(APPL_Bus1BitRate());
    ResetRequests.commReset = 0;
  }
  busy = 0;
  // Cleared last, since both ProtTask() and the variable update look at it during the pass. A pass
  // that returns early leaves the request standing for the next one.
  CanSim_ClearUpdateRequest();
}

// Serves timers, web server, logger, serial port and CAN. It is called many times per pass and
// from waiting loops, so it does the costly part only when ticks have come in since the last call
// or the CAN simulator wants an update.
void ProtTask(int) {
  if (TimState.housekeepingCountdown == 0 || Script_DebuggerForcesUpdates()) {
    HW_MeasureTempAndVsup();
    CheckDataIntegrity(2, __LINE__);
  }
  uint16_t now = TimState.ticks16;
  if (!lastTicks16Valid) {
    lastTicks16 = now;
    lastTicks16Valid = true;
  }
  // Tests for a difference, not for a larger value, so the step of the 16-bit counter from 65535
  // to 0 counts as progress too.
  if (now != lastTicks16) {
    int elapsed = uint16_t(now - lastTicks16);
    if (elapsed > 100) elapsed = 100;
    lastTicks16 = now;
    TracePoint("MWin_10msHdl", __LINE__);
    (void)elapsed;
    MWin_AdvanceTimers(now);
  }
  HttpSrv_Poll();
  if (CanLog_IsRunning()) CanLogHdlr();
  if (ProtState.pendingProtTicks > 0 || CanSim_UpdateRequested()) {
    TracePoint("ProtTask_SER", __LINE__);
    SER_Service();
    if (!XMODEM_ClientOwnsSerialPort()) KLV_Prot_ServeSerialPort();
    SerPort_TraceSendStep();
    CheckDataIntegrity(2, __LINE__);
    TracePoint("ProtTask_CAN", __LINE__);
    KLV_Prot_HandleCanRx(200);
    CheckDataIntegrity(2, __LINE__);
    if (KLV_Prot_CmdPortOn() || KLV_Prot_AnswerPending()) {
      TracePoint("ProtTask_CMD", __LINE__);
      KLV_Prot_ServeCmdPort();
    }
    TracePoint("100msActions", __LINE__);
    // However many ticks had gathered, they are served by one round and dropped together.
    ProtState.pendingProtTicks = 0;
  }
  TracePoint("ProtTask_FIN", __LINE__);
  CheckDataIntegrity(2, __LINE__);
}

// Brings the drawn page to the screen with everything that lies above it. The order is the
// stacking order: icons, windows, reboot notice, gesture trail and on top a message box or popup.
// The drawing state is put back at the end, so callers can go on writing where they were.
void LCD_Update() {
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  int textX = LcdState.textX, textY = LcdState.textY;
  if (StatusIconsEnabled() && RunMode == 1) DrawStatusIcons();
  SysWindows_Follow();
  if (MWin_PaintAll()) LCD_MarkChanged();
  if (RebootCountdown > 0) {
    LCD_SetZoom(1, 1);
    LCD_SetFont(Font16x32);
    LCD_SetDrawMode(0);
    LCD_SetFgColor(0xFFE0);
    LCD_SetBgColor(0xF800);
    int lastCol = LCD_GetMaxColumn();
    // Puts the notice near the middle: a last column of 39 gives 19 - 8 = 11. On narrow screens
    // the result can be negative and is then raised to 0.
    int col = lastCol / 2 - 8;
    if (lastCol / 2 < 8 && (lastCol & 1)) col += 1;
    LCD_GotoCell(uint8_t(col < 0 ? 0 : col), uint8_t(LCD_GetMaxRow() / 2));
    LCD_Printf(" Reboot in %d.%01d s !", RebootCountdown / 10, RebootCountdown % 10);
  }
  if (GestureTrailVisible()) DrawGestureTrail();
  // An open message box hides the popup even where the box itself is not drawn, as in transfer
  // mode or on the snooper screen.
  if (MessageBoxOpen()) {
    if (RunMode != 3 && SysMenuState() != 27 && !Snooper_ScreenActive()) DrawTimedMessage();
  } else if (PopupShown()) {
    DrawPopup();
  }
  // The copy comes after all overlays, or the host's picture would lack them.
  SIM_CopyFrameBuffer();
  LCD_RestoreState(&saved);
  LCD_SetTextPos(textX, textY);
  LCD_Flush();
}

// Waits while keeping the screen alive. The critical region is left as often as it was entered, so
// other threads are not blocked during the wait, and entered equally often afterwards, also when
// the wait is cut short.
void WaitWithLcdUpdate(int ms) {
  int depth = CriticalRegionDepth();
  for (int i = 0; i < depth; ++i) LeaveCriticalRegion(0);
  int64_t watch;
  TIM_StopwatchStart(&watch);
  // At most one round per 10 ms, so 250 gives up to 25 rounds and less than 10 none. The stopwatch
  // ends it sooner when drawing takes up part of the time.
  for (int round = 0; round < ms / 10 && !TerminalTerminating && !ExitRequest; ++round) {
    LCD_Update();
    BIOS_Idle10ms();
    if (TIM_StopwatchMs(&watch) >= ms) break;
  }
  for (int i = 0; i < depth; ++i) EnterCriticalRegion(0);
}

int IsSystemRunning() { return 1; }
int HW_PollDevices() { return RunMode; }
// The simulated outputs are the interpreter's output word itself, which the emulator shows: no port to drive.
void IO_ApplyOutputs() {}

// Sends shell output on the session's medium. Null data sends nothing and asks for the room left
// instead. Otherwise the length comes back on success, a negative value when sending fails, and 0
// when the medium is unknown or the CAN command port is not ready.
int XModemSendData(XModemSession* session, const void* data, int length) {
  int medium = XMODEM_SessionMedium(session);
  if (medium >= 1 && medium <= 4) {
    if (!data) return 2048;
    if (!KLV_Prot_CmdPortOn() || KLV_Prot_CmdPortTxId() == 0xFFFF) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A CAN frame carries up to 8 bytes, so 20 bytes go out as 8, 8 and 4. If a frame is refused,
    // those before it have already been sent.
    for (int off = 0; off < length; off += 8) {
      CanFrame frame;
      CanDrv_ClearFrame(&frame);
      frame.id = KLV_Prot_CmdPortTxId();
      frame.length = uint8_t(length - off < 8 ? length - off : 8);
      std::memcpy(frame.data, p + off, frame.length);
      if (!KLV_Prot_SendCanFrame(medium - 1, &frame)) return -7;
    }
    return length;
  }
  if (medium == 16) {
    if (!data) return SER_GetTxFree();
    return SER_SendString(1, static_cast<const char*>(data), length) ? length : -1;
  }
  if (medium == 128) {   // the UDP link's peer, whose shell lines came as command-port lines
    if (!data) return 2048;
    return KLV_Prot_SendUdpBytes(static_cast<const uint8_t*>(data), length) ? length : -7;
  }
  return 0;
}

// Sends without the closing zero. A null text turns into the question for free room, not into an
// empty transmission.
int XModemSendText(XModemSession* session, const char* text) {
  return XModemSendData(session, text, text ? int(std::strlen(text)) : 0);
}

void SetStatusCornerValue(const void* value, int type) {
  statusCornerValue = value;
  statusCornerType = type;
}

void ShellInput_Put(uint8_t byte) {
  shellRing[shellWrite] = byte;
  shellWrite = (shellWrite + 1) % kShellRingSize;
}

// Keeps up to 255 characters and cuts off the rest. There is room for one line only: a new one
// replaces a line not yet served, and null leaves nothing to serve.
void ShellInput_SetLine(const char* line, int mediumCode) {
  std::snprintf(shellLine, sizeof shellLine, "%s", line ? line : "");
  shellLineMedium = mediumCode;
}

void MainTask_SetSysMenuRequest(int request) { sysMenuRequest = request; }
int MainTask_GetSysMenuRequest() { return sysMenuRequest; }

void MainTask_ResetRunState() {
  // The pointer is dropped along with the application's state, so the corner no longer reads a
  // variable that may belong to the previous application.
  statusCornerValue = nullptr;
  StatusCornerEnabled = 0;
  idleScrollPos = 0;
  MainStats.avgIntervalMs = 0;
  MainStats.pageUpdatePasses = 0;
  MainStats.varUpdatePasses = 0;
  lastKey = 0;
  clockReadCountdown = 0;
  SetCurrentKey(0);
}

void MainTask_ResetShownMode() { lastShownMode = 255; }
// -1 matches no real state, so the link's present status counts as news again.
void MainTask_ForgetLinkStatusShown() { cvudpStateShown = cvudpSubStateShown = -1; }
int MainTask_LastKey() { return lastKey; }
// Hands the key out once: until another key is pressed, further calls return 0.
int MainTask_TakeLastKey() {
  int key = lastKey;
  lastKey = 0;
  return key;
}
