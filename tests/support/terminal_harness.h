// terminal_harness.h — runs the simulated terminal with no window, in virtual time.
// Boot makes the calls the tool's start-up makes (device initialisation, main initialisation with
// its application reset, then "Run"); each tick is one 50 ms pass of the main timer: the virtual
// clock moves 50 ms, the tool's tick driver catches up the due 10 ms ticks (PumpCanAndTimerTick)
// and the main timer's normal pass runs once (the main task, or an application reset the terminal
// asked for).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CanFrame;

struct HarnessBootOptions {
  const char* appFile = nullptr;   // application to load, or none
  bool run = true;                 // start the terminal (run mode 1) after the reset
};

int  Harness_Boot(const HarnessBootOptions& options);   // 1 booted
void Harness_Tick(int count = 1);
// The run ends at that tick: while a pass waits inside itself (a screen that waits for a key), the
// keys and touches scheduled for the ticks its wait lets pass are applied, and a wait still going
// 30 s of virtual time after the end is ended there (logged); later ticks do not run.
void Harness_SetRunEnd(int tick);
// Asks the run to end, from a signal handler too: from then on every wait of the terminal, going on or
// to come, ends at once (as while the tool closes), so that the pass under way and the last one end
// within their own work, whatever peer the terminal was waiting for.
void Harness_RequestEnd();
bool Harness_EndRequested();
// From now on the terminal runs on the real clock (a peer in another process waits in real time);
// the tick driver starts again from the real clock's now, whatever the virtual clock had reached.
void Harness_UseRealTime();
int64_t Harness_ElapsedMs();                            // virtual time since boot
int  Harness_TickCount();                               // main-timer ticks since boot
std::vector<std::string> Harness_LogLines();            // trace history as text lines, oldest first

// Input at a given main-timer tick (counted from boot, applied before that tick's pass).
// A key is pressed in the key matrix (or, for a code no matrix position carries, posted as key
// events) and released two ticks later; a touch is a pen down at the tick and a pen up one later.
void Harness_ScheduleKey(int keyCode, int tick);
void Harness_ScheduleTouch(int x, int y, int tick);
// The pointer pressed (or moved while pressed) at a point, or released, at a tick: strokes.
void Harness_SchedulePointer(int pressed, int x, int y, int tick);
// A CAN frame received at a tick: "ID#HEXDATA" (ID in hex, 8 digits = extended; up to 64 data bytes,
// more than 8 make a CAN FD frame).
// false when the text is not such a frame.
bool Harness_ScheduleCanFrame(const char* frame, int tick);
// The same for a frame the text form cannot say (a remote frame, bit-rate switch ...).
void Harness_ScheduleCanFrame(const CanFrame& frame, int tick);

// A test command (as typed into the status line) run at a tick, before that tick's pass.
void Harness_ScheduleCommand(const char* text, int tick);
// Every frame the terminal's protocol hands to its CAN layer, as "TICK ID#HEXDATA" (3 hex digits for
// a standard, 8 for an extended identifier).
void Harness_RecordSentFrames(bool on);
std::vector<std::string> Harness_SentFrames();
// Tool settings of the run from an ini file: [ToolSettings] (command-port identifiers ...),
// [CanInterface] (the CAN adapter) and [TerminalUdp] (the terminal's own CAN-via-UDP endpoint:
// Mode 0 off / 1 client / 2 server, RemoteIp, RemotePort, LocalIp, LocalPort, AllowedPeers).
// Call before Harness_Boot; false when the file cannot be read.
bool Harness_LoadIni(const char* path, std::string* error);

// Loads the CAN simulator's definitions file and runs the simulator as if its window were shown:
// Run now, then one engine tick per update interval of virtual time (options as the file sets them).
// Call after Harness_Boot; false (with the reason) when the file holds no signal.
bool Harness_StartCanSim(const char* path, std::string* error);
// Opens a CAN log (ASC or trace) and plays it from its first frame at the log's pace, loop off: one
// replay tick per 5 ms of virtual time.
bool Harness_StartReplay(const char* path, std::string* error);

// The text screen's rows up to the last one that holds a character, each ended by a line feed.
std::string Harness_TextScreen();

// A display variable's current value as text: the text of a string variable, else the physical
// (scaled) value. false when no variable has that name.
bool Harness_ReadVariable(const char* name, std::string* text);

// Takes every message the terminal's default reader has not read yet from the input ring.
struct InputMessage;
std::vector<InputMessage> Harness_TakeInputMessages();
void Harness_Shutdown();

// The emulator's view of the frame buffer as 24-bit RGB rows.
struct HarnessImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;   // width * height * 3
};
HarnessImage Harness_Screen();
bool Harness_WritePng(const char* path, std::string* error = nullptr);
