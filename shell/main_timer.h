// main_timer.h — the tool's main loop without its window: the six start-up steps, the normal pass
// that runs the simulated terminal's main task, the log drain, the status messages and the tick
// driver that keeps the terminal's 10 ms clock and polls CAN reception.
// The main window's 50 ms timer calls MainTimer_Tick once per tick; tests call it directly in
// virtual time. Window work the steps ask for goes through MainTimerHooks (each may be null).
// Rules a caller must know:
// - PumpCanAndTimerTick may be called from any thread (the main timer, the terminal's waits, the
//   transfer thread); it runs under TransferLock, and a call that finds the driver busy (a tick
//   that waits and pumps again) returns 0.
// - The terminal's clock keeps real time: each call runs the 10 ms ticks that are due, at most five,
//   and after a stall of more than 100 ms starts again from now with a single tick.
#pragma once
#include <cstdint>
#include <string>

#include "platform/locks.h"
#include "terminal/core/terminal_start.h"   // ExitRequest

class LogViewModel;

extern CriticalSection CanTickLock;     // every poll of CAN reception with its 10 ms tick

int  PumpCanAndTimerTick();              // 1 when the receive ring holds a frame after the poll
void TickDriver_Restart();               // the next 10 ms tick is due now (start of a run)

// Any thread may post a status message; the main timer shows each new one once.
constexpr int STATUS_MSG_COUNT = 1024;
constexpr int STATUS_MSG_TEXT = 260;
void PostStatusMessage(const char* text);
int  TakeStatusMessage(char* text, int size);   // 1 when an entry marked new was taken

// Mode panel contents for a run mode (4 shows as 3).
struct ModePanelView {
  std::string mode, progress, status4;
  int modeWidth, progressWidth, status4Width;   // -1: width unchanged
  uint32_t progressColor;                       // 0xRRGGBB, or 0xFFFFFFFF for the button face
  bool status4Unchanged;
};
ModePanelView ModePanelFor(int runMode, int breakpointState, const char* scriptState);

// Caption of the emulator window for the terminal's current page (-2: system menu).
std::string SimulatorCaptionFor(int page, const char* pageName);
// The Errors tab's received-frame counter: the count, and the frames lost on the way in when any were.
std::string FrameRxCounterText(int received, uint32_t lost);

struct MainTimerHooks {
  void (*hideSplash)() = nullptr;
  void (*showErrorsTab)() = nullptr;
  void (*loadMessageGroupBoxes)() = nullptr;   // check boxes from their settings
  void (*storeMessageGroupBoxes)() = nullptr;  // check boxes into the log switches
  int  (*confirmWithoutAdminRights)() = nullptr;   // 1 go on, 0 close the tool
  void (*closeMainWindow)() = nullptr;
  void (*translateAllForms)() = nullptr;
  void (*applySkillLevel)() = nullptr;
  void (*refreshAllTabs)(int parts) = nullptr;
  void (*showCurrentPageTab)() = nullptr;
  void (*showStatusText)(const char* text) = nullptr;
  void (*showModePanel)(const ModePanelView& view) = nullptr;
  void (*setSimulatorCaption)(const char* caption) = nullptr;
  void (*feedTouch)() = nullptr;               // the emulator's mouse state as touch input
  void (*showSerialCounts)(const char* text) = nullptr;
  void (*showFileInCaption)(const char* file) = nullptr;
  void (*showProgress)(const char* text) = nullptr;          // Pnl_Progress during a transfer
  void (*enterRemoteControl)() = nullptr;                    // the Errors tab becomes the terminal
  void (*processRemoteTerminalInput)() = nullptr;            // while it is
  void (*variablesTabEvery16Ticks)() = nullptr;              // flashing buttons, current values in the grid
  int  (*candbTabShown)() = nullptr;                         // 1 while the CANdb tab is the shown tab
  void (*selectVariable)(const char* name) = nullptr;        // a layout click on another tab
  void (*repaintVariableGrid)() = nullptr;                   // the data breakpoint's dot changed
  void (*showNmtState)(const char* text) = nullptr;          // Ed_CurrNMTstate, when the state changed
  void (*showNmtTime)(const char* text) = nullptr;           // Ed_CurrNMTtime, every fourth tick
  int  (*scriptTabShown)() = nullptr;                        // 1 while the Script tab is the shown tab
  void (*scriptEditorUpdate)() = nullptr;                    // the script editor's periodic update
  int  (*allPagesTabShown)() = nullptr;                      // 1 while the All Pages tab is the shown tab
  void (*pageOverviewPass)() = nullptr;                      // hands the page tabs' requests to the overview
  void (*showDayNight)(int night) = nullptr;                 // the display switched day/night colours
  void (*showEventBreakpoint)() = nullptr;                   // where the fired event breakpoint is
  // Where a data breakpoint fired: a global event (index 0 or more), else the page's event line.
  void (*showDataBreakpointLocation)(int globalEvent, int page, int line) = nullptr;
  void (*repaintEventGrids)() = nullptr;                     // the breakpoint marks changed
  void (*showTransferItem)(const char* text) = nullptr;      // Pnl_Status4 during a transfer
  void (*addRecentFile)(const char* file) = nullptr;         // a file the command line named, once loaded
  void (*showCdbGraphPreview)() = nullptr;                   // the message-layout window, as the last run left it
  // A peer pushes its program into the simulated terminal: the terminal's answer (1 take, 0 not yet,
  // -1 keep the application); the question about unsaved changes and the name of a program
  // received, outside the terminal's pass.
  int  (*programArriving)() = nullptr;
  void (*serveArrivingProgram)() = nullptr;
};
extern MainTimerHooks MainTimerHook;

struct MainTimerState {
  int busy;
  int tickCounter;           // 0..15
  int startupStep;           // 0..5 start-up, 6.. normal, stops at 1000
  int canRxCountdown;
  int pageSwitchRequest;     // -1 none
  int transferThreadAlive;
  int applResetRun;          // run after the application reset the terminal asked for
  int modeRefreshRequest;
  int lastShownMode;
  char lastShownScriptState[16];   // the script's state the mode field shows while the terminal runs
  int lastCaptionPage;
  std::string lastCaption;   // the emulator's caption as last set (a load may rename the page)
  int rxFrames, txFrames;
  int lastProgress = -1;
  int lastNmtState = -1;     // the NMT state last shown (-1: none yet)
  int lastDayNight = -1;     // the day/night mode last shown (-1: none yet)
  int statusMessageKind;
  int messagesLastSecond;    // window messages of the last full second
  int lastDataBreakpointState;   // the state the Variables grid's dot shows
  std::string commandLine;   // first argument of the program, empty: none
  std::string fileShown;     // the application file named in the main window's caption
};
extern MainTimerState MainTimer;

// Shows the Errors tab and warns that user fonts the application names are missing.
void WarnMissingUserFonts();

void MainTimer_Init(LogViewModel* logView, const char* commandLine);
// The main window's part of a fired data breakpoint: the place shown, and the message in the status
// line unless an error owns it (owner 5); the line then belongs to the breakpoint (owner 4).
void ShowDataBreakpointInMainWindow(const char* message, int var, int globalEvent, int line, int page);
// One tick: the pass (MainTimer_Pass), then outside it the question about a program a terminal
// pushed (MainTimer_BetweenPasses). The window calls the second from an event of its own, not from
// its timer's handler: while that question is on screen its message loop must run the next ticks
// (the terminal's passes serve the link and tell the pusher to wait), and a timer does not fire
// inside its own handler.
void MainTimer_Tick();
void MainTimer_Pass();
void MainTimer_BetweenPasses();
void MainTimer_RunStartupStep(int step);
void MainTimer_NormalPass();
// Shows the page an editor asked for (pageSwitchRequest) on the simulated display.
void MainTimer_ServePageSwitch();
