// sim_host.h — the tool-side host of the simulated terminal: its start and end, the transfer lock
// between the GUI thread and the transfer thread, script control (compile, reset, run, stop, step),
// the script line marks, the event and data breakpoints, the program-modified flag and the
// simulated memory card.
// Rules a caller must know:
// - Everything but TransferLock is for the GUI thread. The main timer holds TransferLock around each
//   pass of the terminal, the transfer thread around each of its steps; nobody holds it while
//   waiting for the user.
// - ScriptControl's flags are tested in a fixed order (compile, reset, run, stop, set PC, step), so
//   one call may combine them; it returns the compile result (0 when nothing was compiled).
// Further down: the file password of program imports, the frame-buffer copies for the emulator, the
// CAN frames the log replay hands over, and the simulated memory card.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "terminal/display/user_fonts.h"
#include "platform/locks.h"

struct ScriptContext;

// What the simulated terminal asks of the tool. The terminal never includes the tool's windows or
// settings; the tool fills this table at start (InstallSimHostServices on the tool side) and a
// headless user may leave entries empty, which gives the default noted at each entry.
struct SimHostServiceTable {
  int (*pumpCanAndTick)() = nullptr;                 // a wait passes time: due 10 ms ticks, CAN poll; null: nothing
  void (*startupText)(const char* text) = nullptr;   // a start-up step's text while please-wait shows
  int (*pleaseWaitShown)() = nullptr;                // null: 0
  int (*pleaseWaitWindowExists)() = nullptr;         // null: 0
  void (*showPleaseWait)(const char* line1, const char* line2) = nullptr;
  void (*hidePleaseWait)() = nullptr;
  const char* (*scriptIncludeFolder)() = nullptr;    // null: none configured
  int32_t (*traceExcludeCanId)(int index) = nullptr; // null: -1 (free)
  int (*enableSpeaker)() = nullptr;                  // 0 off, 1 speaker, 2 MIDI; null: 0
  void (*keyLayoutChanged)(int defaults) = nullptr;  // the PC key map follows the terminal's layout
  int (*languageCode)() = nullptr;                   // the tool's language (1, 49, 33); null: 1
  const char* (*canLoggerFolder)() = nullptr;        // CAN log files and logger.clc; null or "": the memory card's
  const char* (*audioFolder)() = nullptr;            // folder of the application's audio files; null: none
  // Script sockets may bind and listen on every local address (else only on loopback); null: 0.
  int (*inetAllowAllInterfaces)() = nullptr;
  // The colour template of the page harmoniser: page text and background by day and night, button
  // text, background and second background; COLOR_DEFAULT where not set. Null: nothing set.
  const int32_t* (*harmonizedColours)() = nullptr;
  // The please-wait window with its Stop button (a transfer); null: nothing shown.
  void (*showStopWait)(const char* caption, const char* line1, const char* line2) = nullptr;
  void (*pleaseWaitLine1)(const char* text) = nullptr;   // the first line of the shown window
  int (*pleaseWaitStopRequested)() = nullptr;             // its Stop was clicked; null: 0
  const char* (*translate)(const char* text) = nullptr;               // null: the text as it is
  void (*messageBox)(const char* text, const char* caption) = nullptr; // null: nothing shown
  // A Yes/No/Cancel question with the question icon and a help topic; the answer is 6 (Yes), 7 (No)
  // or 2 (Cancel), 0 when no box could show. Null: 0.
  int (*askYesNoCancel)(const char* text, const char* caption, int helpTopic) = nullptr;
  void (*beep)(int kind) = nullptr;   // 0 the default sound, 1 the warning sound; null: silent
  // Shows where a data breakpoint fired: a global event (index 0 or more), else the page's event line.
  void (*showDataBreakpointLocation)(int globalEvent, int page, int line) = nullptr;
  // The PC folder behind font_flash, audio_flash or memory_card (the tool's folder settings); null
  // or "": the one PFS_SetFolder gave (by default under the user's data folder).
  const char* (*driveFolder)(int driveType) = nullptr;
  // The simulated memory card is in (the tool's Options switch); null: as PFS_SetMemoryCardOption set it.
  int (*memoryCardInserted)() = nullptr;
  // A peer pushes its program into the terminal (not one the tool reads): 1 take it, 0 not yet
  // (the tool asks the user about unsaved changes first; the job waits and the peer repeats its
  // command), -1 the user keeps his application. Null: 1.
  int (*programArriving)() = nullptr;
};
extern SimHostServiceTable SimHostService;

extern CriticalSection TransferLock;
extern std::atomic<int> TransferLockCreated;   // read by the transfer thread
void InitSimulatorHost();
void ExitSimulatorHost();
void MarkProgramModified();
extern int ProgramModified;
extern char PendingProgramFile[512];     // program file waiting to be loaded, "" none
extern char FirmwareImageFile[512];      // "*.bi2" until a firmware image was chosen
extern char FatalMessageText[256];
// Two progress texts while an application file loads: on the splash window while it shows (its
// hook returns true then), else on the please-wait window.
using LoadProgressSplashHook = bool (*)(const char* line1, const char* line2);
void SetLoadProgressSplashHook(LoadProgressSplashHook hook);
void ShowLoadProgress(const char* line1, const char* line2);

enum ScriptControlFlags {
  SCRIPT_CTRL_STEP_OVER = 0x01,
  SCRIPT_CTRL_STEP_OUT = 0x02,
  SCRIPT_CTRL_COMPILE = 0x04,
  SCRIPT_CTRL_RUN = 0x08,
  SCRIPT_CTRL_STOP = 0x10,
  SCRIPT_CTRL_STEP = 0x20,
  SCRIPT_CTRL_SET_PC = 0x40,
  SCRIPT_CTRL_RESET = 0x80,
};
// The script editor's state that script control reads. The refreshes it asks for go through the
// editor frame's request flags (terminal/script/script_host.h: Script_RequestViewRefresh,
// InvalidateEditorSidebar, FollowExecPointRequest).
struct ScriptEditorView {
  int disassemblyShown;
  int modePanelRefresh;
  std::string state;        // text for the editor's status bar, taken by its periodic update
  int stateLine = -1;       // the script line that text is about, -1 none
};
extern ScriptEditorView ScriptEditor;

uint32_t GetScriptExecPoint(int* line, int* offset);   // line -1 when unknown
int  ScriptControl(int flags, int sourceLine, int* line = nullptr, char* message = nullptr);
void MarkScriptLine(int line, int statusCode);
void ClearScriptLineCodes();
void ClearScriptLineVisits();
void ClearScriptBreakpoints();
void SetScriptBreakpoint(int line, int on);
void ScriptBreakpointHit(ScriptContext* ctx, int line);
// The script stopped at a runtime error raised in a line: the editor shows the error there.
void ScriptRuntimeErrorHit(ScriptContext* ctx, int code, int line);

// Hands a replayed CAN frame to the terminal's CAN reception, as a received frame would come: counted,
// traced unless message output is paused, then offered to the protocol and, when the protocol does
// not take it, to the CAN-signal FIFO. Always true; dontShow, the replay's display option, changes
// nothing.
struct CanFrame;
bool InjectCanFrameToTerminal(const CanFrame* frame, int dontShow);
const char* ScriptRunStateText();   // "Running", "NoScript", "S.Stopped" or "SglStep"

// One event breakpoint: 0 off, 1 armed, 2 fired, 3 passing the fired event once.
struct EventBreakpointRec {
  int state;
  int page;        // -1 global event table
  int event;       // -1 none
  char reaction[81];
  int singleStep;  // 1: stop at the next event that fires, whichever it is (F11)
};
extern EventBreakpointRec EventBreakpoint;
// Grows whenever the breakpoint marks change (set, cleared, fired); windows compare it with the value
// they last showed.
extern int BreakpointChangeCounter;
int  SetEventBreakpoint(int page, int event);
void ClearEventBreakpoint();
int  CheckEventBreakpoint(int page, int event, const char* reaction);   // 1: do not run the reaction

// One data breakpoint on a display variable: it fires when the value enters minimum..maximum.
// State 0 off, 1 armed (page updates check it), 2 fired (only assignments still report entries).
struct DataBreakpointRec {
  char name[41];             // empty: no breakpoint
  int state;
  double minimum, maximum;
  double previous;           // the value at the last check
};
extern DataBreakpointRec DataBreakpoint;
// The row the main window's grids mark after a breakpoint fired: kind 1 global events, 2 the event
// lines of the current page. Run clears the hit flag.
struct BreakpointHitMarkRec {
  int hit;
  int kind;
  int row;
};
extern BreakpointHitMarkRec BreakpointHitMark;
// Previous value := the named variable's value and state 1; nothing for an unknown name.
void ArmDataBreakpoint();
// Page updates: the current page's interpreter location is set; text names what it was doing.
void CheckDataBreakpoint(const char* text);
// An assignment to variable n (index 0..254) with its new value: reports an entry into the range.
void CheckDataBreakpointAssignment(int n, double value);
// A CAN reception has just given variable n its value: as a page update checks, with the reception
// as the place.
void CheckDataBreakpointReception(int n);
// A fired breakpoint: stops the terminal, logs the warning, tells the main window. text null: an
// assignment ("setting").
void ReportDataBreakpoint(const char* text, int n, double value);
// Who writes display variables at the moment, for the report's place: the interpreter at its place
// (IntpLocation: a display line, a global or local event) unless a scope names another writer. The
// innermost scope counts; detail is the CAN identifier of a reception.
enum DataWriterKind { DATA_WRITER_INTERPRETER = 0, DATA_WRITER_SCRIPT = 1, DATA_WRITER_CAN = 2, DATA_WRITER_WEB = 3 };
struct DataWriterRec {
  int kind;
  uint32_t detail;
};
extern DataWriterRec DataWriter;
struct DataWriterScope {
  explicit DataWriterScope(int kind, uint32_t detail = 0);
  ~DataWriterScope();
  DataWriterScope(const DataWriterScope&) = delete;
  DataWriterScope& operator=(const DataWriterScope&) = delete;
  DataWriterRec saved;
};
// Composes the report for a location (globalEvent >= 0: a global event, else page and line) or, for
// another writer than the interpreter, for that writer (scriptLine: the script's line).
std::string DataBreakpointMessage(const char* text, int globalEvent, int page, int line, const char* name,
                                  double value, double previous,
                                  DataWriterRec writer = DataWriterRec{DATA_WRITER_INTERPRETER, 0}, int scriptLine = -1);
// The main window's part of a report (null while there is none).
using DataBreakpointShowHook = void (*)(const char* message, int var, int globalEvent, int line, int page);
void SetDataBreakpointShowHook(DataBreakpointShowHook hook);

int RunModeNotNormal();
int SimCardInserted();
int SimCardRemoved();
int SimCardOpenFileCount();
extern uint8_t SimCardState;   // 1 present, 4 removed

// The file password remembered for this session, so that files protected by it open without a
// question; never written anywhere. Setting null or "" forgets it.
const char* SIM_RememberedFilePassword();
void SIM_SetRememberedFilePassword(const char* password);
// The password callback of program imports: asks for the password of a protected file unless the
// caller checked it already (import flag bit 0); 2 refuses the file.
struct ProgFileImportInfo;
int  SIM_PasswordCallback(const ProgFileImportInfo* info);
// Whether an application file may be opened: 0 unreadable, 1 no password, 2 known password, 3 typed
// right, -1 cancelled, -2 typed wrong.
int CheckProgramFilePassword(const char* path, const char* knownPassword);
#include <atomic>
#include <cstdint>
// Copies the frame buffer currently shown into the emulator's snapshot at the end of every display
// update; the emulator window converts the snapshot, never the live frame buffer.
void SIM_CopyFrameBuffer();
// The host's copy of the page as the terminal's page update left it (the page editor and the emulator
// read it).
void SnapshotFrameBufferAfterPageUpdate();
const uint8_t* SIM_GetEmulatorFrame();
void Net_Init();
void Net_Poll();
// Reports an interpreter error: "INTP: ", the location of the text being interpreted and the message.
int  INTP_ReportError(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same error of the same display line or event is reported once until the page is drawn in
// full again or the application is reset; this forgets the errors told.
void INTP_ForgetToldErrors();
// The tool's event breakpoint: page (-1 global events) and event index; state 0 off, 1 armed,
// 2 hit, 3 run once, then re-arm. The check reports 1 (hit) when an armed breakpoint matches.
void SetEventBreakpoint(int page, int index, int state);
int  EventBreakpointState();
int  INTP_CheckEventBreakpoint(int page, int index, const char* reaction);
// Applies display_width, display_height and the colour depth of display_type to the simulated LCD.
void UpdateLcdFromTerminalConstants();

