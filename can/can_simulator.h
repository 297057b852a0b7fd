// can_simulator.h — the CAN simulator engine: it plays the rest of the vehicle for the simulated
// terminal. Up to 256 signals, each driven by a stimulus expression of the display language, are
// grouped into up to 64 messages by identifier and bus, packed (Intel or Motorola, scaling, raw types,
// multiplexing, CAN FD lengths) and injected into the terminal's reception and/or sent on the real bus.
// Every frame the terminal receives or sends is kept in a ring of 4096 for the automation's can_rx.
// Rules a caller must know:
// - Everything runs on the GUI thread (or the harness's thread); the tables have no lock.
// - The window is optional: what it would show (info line, refresh requests) stays in CanSim and is
//   also handed to the hooks in CanSimWindow when the window installed them.
// - The display language reaches the simulator through the hooks CanSim_InstallLanguage installs.
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"
#include "terminal/can/candb_signal_def.h"
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/can_simulator_feed.h"

constexpr int CANSIM_MAX_SIGNALS = 256;
constexpr int CANSIM_MAX_MESSAGES = 64;
constexpr int CANSIM_SEEN_FRAMES = 4096;
constexpr int CANSIM_ACTION_LINES = 200;
constexpr int CANSIM_BUTTONS = 3;
constexpr int CANSIM_VARIABLES = 20;
constexpr int CANSIM_TIMERS = 10;
constexpr int CANSIM_CONSOLE_ROWS = 100;
constexpr int CANSIM_CONSOLE_COLS = 128;
constexpr int CANSIM_STIMULUS_SIZE = 84;   // 79 characters and room
constexpr double CANSIM_NO_VALUE = -3e37;

// CanSim_SignalFlags
constexpr int32_t CANSIM_SIG_MULTIPLEXED = 0x001, CANSIM_SIG_MULTIPLEXER = 0x002,
                  CANSIM_SIG_MUX_NO_MEMBERS = 0x004, CANSIM_SIG_RANGE_EMPTY = 0x008,
                  CANSIM_SIG_FACTOR_ZERO = 0x010, CANSIM_SIG_TX_FLAG = 0x100, CANSIM_SIG_CHANGED = 0x200,
                  CANSIM_SIG_ENABLE_STIMULUS = 0x400;

// CANSimulatorOptions
constexpr int CANSIM_OPT_INJECT = 0x001, CANSIM_OPT_SEND = 0x002, CANSIM_OPT_WINDOW_OPEN = 0x004,
              CANSIM_OPT_RUN_DISPLAY = 0x008, CANSIM_OPT_STOP_DISPLAY = 0x010, CANSIM_OPT_FD_BRS = 0x020,
              CANSIM_OPT_PAUSE_ON_DISPLAY_BP = 0x100;

struct CanSim_SeenFrame {
  CanFrame frame;
  int32_t direction;   // 1 received by the simulated terminal, 2 sent by it
  int32_t bus;
};
static_assert(sizeof(CanSim_SeenFrame) == 84, "CanSim_SeenFrame is 84 bytes");

struct CanSim_ActionLine {
  char ifText[80];
  char thenText[255];
  int32_t result;          // 0x01 held, 0x10 IF error, 0x20 THEN error, 0x40 breakpoint
  char errorText[80];
  uint32_t rxPosition;     // can_rx: running number of the next frame to read
  uint32_t rxMatch;        // running number of the last match
  int32_t rxHasMatch;
};

struct CanSim_Button {
  char caption[255];
  char onClick[255];
  int32_t captionDirty;    // the window evaluates the caption again
};

struct CanSim_Variable {
  char name[40];
  int32_t type;            // ScriptTypeCode: 2 float, 3 string, 10 double, else an integer type
  double value;
  char text[255];
};

struct CanSim_Timer {
  double period, tpulse, start, elapsed;
  int32_t running, expired;
};

struct CanSim_ConsoleCell {
  uint8_t ch;
  uint8_t style;           // 0x1 bold, 0x2 underline, 0x4 italic
  uint8_t reserved[2];
  uint16_t fg, bg;         // RGB565
};

struct CanSim_SelectLevel {
  double value;
  int32_t someCaseMatched;
  int32_t caseActive;
};

// Info-line kinds: what the window's info line holds.
constexpr int CANSIM_INFO_NONE = 0, CANSIM_INFO_MESSAGE = 1, CANSIM_INFO_ERROR = 2, CANSIM_INFO_WATCH = 3;

struct CanSimState {
  // Signals.
  CANdbFileDef signalDefs[CANSIM_MAX_SIGNALS];   // not "signals": a macro of the window toolkit
  int32_t signalCount;
  double value[CANSIM_MAX_SIGNALS], previous[CANSIM_MAX_SIGNALS];
  char stimulus[CANSIM_MAX_SIGNALS][CANSIM_STIMULUS_SIZE];
  int32_t flags[CANSIM_MAX_SIGNALS];
  uint32_t lastSent[CANSIM_MAX_SIGNALS];
  uint8_t stimulusFailed[CANSIM_MAX_SIGNALS];   // told once until the stimulus evaluates again
  // Messages.
  CanFrame messages[CANSIM_MAX_MESSAGES];
  int16_t messageSignal[CANSIM_MAX_MESSAGES];
  // Seen frames.
  CanSim_SeenFrame seen[CANSIM_SEEN_FRAMES];
  uint32_t seenCount;
  // Engine.
  int32_t options = 1;
  int32_t updateIntervalMs = 100;
  int32_t running, paused, initialising, sending, modified;
  double startTime, lastTickTime;
  char path[512] = "CANsimulatorConfig.csv";
  char recentFiles[4][512];
  int32_t injectPending;
  int32_t holdOffSignal = -1;   // the signal the user's slider holds, -1 none
  uint32_t framesPassedOn;
  int32_t windowShown;          // the engine ticks as if its window were visible
  // Refresh requests for the window.
  int32_t refreshSignals, refreshValues, refreshActions, screenChanged;
  // Info line.
  char infoText[256];
  uint32_t infoColour;          // 0xRRGGBB
  int32_t infoKind;
  char watchExpression[256];
  // Automation.
  CanSim_ActionLine actions[CANSIM_ACTION_LINES];
  int32_t stepResult[CANSIM_ACTION_LINES];
  double stepSelect[CANSIM_ACTION_LINES];
  CanSim_SelectLevel select[6];  // levels 1..5
  int32_t selectDepth;
  int32_t currentLine = -1, stepLine = -1, displayPaused;
  int32_t reusingSelects;        // single step re-evaluates the lines above the step line
  int32_t lastErrorCode;
  char lastErrorText[80];
  CanSim_Button buttons[CANSIM_BUTTONS];
  // Language.
  CanSim_Variable variables[CANSIM_VARIABLES];
  CanSim_Timer timers[CANSIM_TIMERS];
  CanSim_ConsoleCell console[CANSIM_CONSOLE_ROWS][CANSIM_CONSOLE_COLS];
  int32_t cursorX, cursorY, style;
  uint16_t fg, bg = 0xFFFF;
};
extern CanSimState CanSim;

// What the simulator window offers the engine; every entry may stay null (no window).
struct CanSimWindowHooks {
  int (*isVisible)() = nullptr;
  int (*show)() = nullptr;                                     // 1 shown
  void (*close)() = nullptr;
  void (*infoLine)(const char* text, uint32_t rgb, int kind) = nullptr;
  void (*goToAction)(int line) = nullptr;                      // Automation tab, focus, line in view
  void (*goToSignal)(int n) = nullptr;
  // The end of an automation pass: a watched expression is evaluated again, and one that no longer
  // evaluates is dropped with "Can't eval " (the window keeps the watch and its state).
  void (*recheckWatch)() = nullptr;
  // Every frame the engine passes on (target bus index 0..3 or 255), for the Errors tab's counters.
  void (*framePassedOn)(int target, const CanFrame* frame) = nullptr;
};
extern CanSimWindowHooks CanSimWindow;

// Life cycle and the tick.
void CanSim_Init();
void CanSim_InstallLanguage();            // the display language's simulator names
void CanSim_Run();
void CanSim_Stop();
void CanSim_Tick();                       // one update interval of the window's timer
int  CanSim_GenerateMessages();
int  CanSim_EvaluateStimuli(int skip);
int  CanSim_SendFrame(int busIndex, CanFrame* frame);
void CanSim_ClearMessageBuffers();
int  CanSim_MessageIndex(int signal);
double CanSim_GetTsim();
void CanSim_SetTsim(double seconds);
void CanSim_GenerateStimulus(int signal);
void CanSim_SetRangeFromType(int signal);
uint32_t CanSim_ParseMessageId(const char* text);
void CanSim_FormatMessageId(uint32_t word, char* out, int size);
int  CanSim_IsWindowVisible();
int  CanSim_ShowWindow();
void CanSim_CloseWindow();
void CanSim_GoToSignal(int n);
void CanSim_GoToAction(int n);
void CanSim_ShowInfo(const char* text, uint32_t rgb, int kind);

uint32_t CanSim_OldestSeenFrame();
const CanSim_SeenFrame* CanSim_SeenFrameAt(uint32_t number);   // null when no longer held

// Automation (can_sim_actions.cpp).
void CanSim_RunActions();
int  CanSim_EvalCondition(int line, int32_t* bits, int* errorCode);   // *errorCode: a select/case value failed
int  CanSim_ExecReaction(int line, int32_t* bits);
int  CanSim_ExecCommands(const char* text);
int  CanSim_EvalAllConditions(int fresh);
void CanSim_SingleStep();
void CanSim_Resume();
void CanSim_PushSelect(int line, double value);
void CanSim_InsertActionLine(int n);
void CanSim_ClearActions();
void CanSim_OnDisplayBreakpoint(const char* place);
void CanSim_OnDisplayResumed();
void CanSim_SetLastError(int code, const char* text);
void CanSim_StopDisplayApplication();   // run mode 0 and the script stopped
void CanSim_ClearLastError();

// Language (can_sim_language.cpp).
int  CanSim_InterpretSim(const char** cursor, int mode, char* textOut, int32_t* typeOut, double* valueOut,
                         int textSize);
int  CanSim_CanTxCommand(const char** cursor);
void CanSim_AdvanceTimers();
void CanSim_ClearVariablesAndTimers();
int  CanSim_FindVariable(const char* name);
int  CanSim_EvalTextList(const char* text, char* buffer, int size);
int  CanSim_Sometimes();

// Console (can_sim_console.cpp).
void CanSim_ConsoleWrite(const char* text, uint16_t fg, uint16_t bg);
void CanSim_ConsolePutChar(int c);
void CanSim_ConsoleClear();
void CanSim_ConsoleClearEol();
void CanSim_ConsoleFill(int x1, int y1, int x2, int y2, int c);
void CanSim_ConsoleScroll();
void CanSim_ConsoleReset();                // colours back to 0 / 0xFFFF and a clear screen
int  CanSim_ConsoleRowText(int row, char* out, int size);   // the row's characters, trailing blanks cut

// Definitions file (can_sim_file.cpp).
int  CanSim_SaveDefinitions(const char* path);
int  CanSim_LoadDefinitions(const char* path);
int  CanSim_LoadDefinitionsText(const char* text, int length);   // the same reader on a text in memory
void CanSim_AddRecentFile(const char* path);
