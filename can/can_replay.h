// can_replay.h — playing a recorded CAN log (ASC text logs and ';'-commented trace files) into the
// simulated terminal at the pace of its time stamps. The reader, the options and the pacing live here
// without any window; the replay window (tool side) shows them and drives CanReplay_Tick from its
// 5 ms timer. Everything runs on the thread that owns the terminal (the GUI thread in the tool).
#pragma once
#include <cstdint>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/core/buf_file.h"

struct CanReplayOptions {
  int32_t LoopMode = 1;             // at the end of the file start again from the first frame
  int32_t DontShowInTxWindow = 0;   // handed to the injection with every frame
  int32_t ChannelsForBus1[4] = {1, 0, 0, 0};   // log channels played onto bus 1; 0 = unused entry
  int32_t ChannelsForBus2[4] = {2, 0, 0, 0};
  char RejectList[256] = "";
};
extern CanReplayOptions CanReplay_Options;

constexpr int REPLAY_FORMAT_NONE = 0, REPLAY_FORMAT_ASC = 1, REPLAY_FORMAT_TRACE = 2;
constexpr int REPLAY_LINE_MAX = 511;   // longer lines are skipped whole (a CAN FD line of 64 bytes has about 340)

struct CanReplayReader {
  BufFile file;                 // file.path is the open log's name
  uint32_t fileSize;
  int32_t firstFrameOffset;     // -1 while unknown
  int32_t format;               // REPLAY_FORMAT_*
  int32_t numberBase;           // 16 or 10 (ASC "base")
  int32_t relativeTimes;        // ASC "timestamps relative"
  CanFrame frame;               // the replay frame, filled by every frame line
  int32_t sourceChannel;        // the log's channel of the replay frame (1 for trace lines)
  int32_t direction;            // 0 received, 1 transmitted
  int32_t framePending;         // read and not yet handed to the terminal
};
extern CanReplayReader CanReplay_Reader;
extern char CanReplay_FileName[512];   // the player's file name
extern uint32_t CanReplay_PlayedPerChannel[4];

// The player state, shared with the script debugger (a breakpoint pauses a playing replay, Run
// resumes a paused one).
enum ReplayState { REPLAY_STOPPED = 0, REPLAY_PLAYING = 1, REPLAY_PAUSED = 3 };
extern int CanReplay_State;

// Pacing times in seconds; -1000.0 means unset, a value counts as set when greater than that.
constexpr double REPLAY_UNSET = -1000.0;
struct ReplayTimingRec {
  double FileStartTime, FrameTime, LastSentFileTime, PcStartTime, LastSentPcTime, NextDuePcTime, Lag;
};
extern ReplayTimingRec ReplayTiming;
inline bool ReplayTimeSet(double t) { return t > REPLAY_UNSET; }

// The replay window as the reader and the player see it; the tool installs it, the harness leaves
// it empty (a headless replay counts as shown).
struct CanReplayWindowHooks {
  int (*showWindow)() = nullptr;                 // create/show/focus; returns whether it is visible
  void (*showFileName)(const char* name) = nullptr;
  void (*closeWindow)() = nullptr;               // close and destroy the window
};
extern CanReplayWindowHooks CanReplayWindow;

// Text cursor helpers: each takes a cursor into a zero-terminated line and advances it.
char     CanReplay_SkipBlanks(const char*& p);                 // blanks only, not tabs
int      CanReplay_ExpectWord(const char*& p, const char* word);
int      CanReplay_ReadName(const char*& p, char* buffer, int maxLength);
int32_t  CanReplay_ParseInt(const char*& p);
uint32_t CanReplay_ParseHex(const char*& p);
double   CanReplay_ParseDecimal(const char*& p, char separator);

// The reader.
int  CanReplay_OpenFile(const char* name);     // 1: open, format known, at its first frame line
int  CanReplay_ReadNextFrame();                // 1: a frame that passed the reject list; 0: end
void CanReplay_CloseFile();
bool CanReplay_FileOpen();
int32_t CanReplay_ReadPosition();
// The simulator host's side of the replay.
int  ReplayRejectFilter(uint32_t idWord, int direction, const char* rejectList);   // 1 play, 0 drop
int32_t FindCanMessageIdByName(const char* name);                                    // -1: unknown

// A channel field of the options ("3, 4"): four entries; an entry without digits takes the default
// (firstDefault for the first entry, 0 for the others).
void CanReplay_ParseChannelField(const char* text, int32_t list[4], int32_t firstDefault);
// The list as the field shows it: the non-zero entries joined by ',' with no blanks.
void CanReplay_FormatChannelField(const int32_t list[4], char* out, int size);

// The player.
void CanReplay_ResetTiming();
double CanReplay_PcNow();          // seconds of the program's clock
void CanReplay_Tick();             // one replay tick (5 ms): hands over the due frames
void CanReplay_Play();             // state playing; opens the player's file when none is open
void CanReplay_Stop();             // state stopped; a pending frame is dropped
void CanReplay_Rewind();           // back to the first frame; the state is kept
void CanReplay_Close();            // stop, close the window and the file
void CanReplay_OnScriptBreakpoint();   // playing -> paused
void CanReplay_OnScriptRun();          // paused -> playing

// What the window shows.
void CanReplay_TimeText(char* out, int size);    // "12.3 sec" or "4.5 sec TOO LATE"; "" before the first frame
// The frames handed to the terminal since the file was opened, in all and per channel of the log,
// the error frames counted and the frame lines that could not be played.
std::string CanReplay_StatisticsText();
// Why the open file gave no frame in a whole pass ("" while it gave one, or has not been read through);
// the reason is also logged once per file, and the statistics text ends with it.
const char* CanReplay_NoFramesReason();
const char* CanReplay_CaptionFor(int state);     // "Logfile PLAYING" ...
int  CanReplay_TrackPosition(int maximum);       // read position relative to the file size
