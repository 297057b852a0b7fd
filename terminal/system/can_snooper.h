// can_snooper.h — the CAN snooper: the simulated terminal's bus monitor screen. One list entry per
// identifier word (with its bus bits) and frame flags byte, the latest data, an information column,
// signal decoders, acoustic actions, a CAN error window and a menu; frames are recorded into ASC text
// or binary log files, text recordings are replayed into the list or onto the bus, and the list is
// dumped into "candmpNN.txt".
// Rules a caller must know:
// - While the snooper runs the logger is off: CanLogReceiveFrame takes every frame and the 10 ms task
//   hands them to SnoopPutFrame instead of the FIFO.
// - Everything runs on the simulated terminal's thread.
#pragma once
#include <cstdint>

#include "terminal/system/can_log_records.h"

constexpr int SNOOP_MAX_ENTRIES = 2048;
constexpr int SNOOP_VALUE_SLOTS = 64;
constexpr int SNOOP_RING_UNITS = 32768;

struct SnoopEntry {
  uint8_t code;      // DLC code in bits 0-3, kind bits 4-5
  uint8_t length;
  uint8_t flags;     // CanFrame flags (bit 0 sent, bit 3 remote, bit 5 FD, bit 6 BRS, bit 7 ESI)
  uint8_t spare0;
  uint32_t time;
  uint32_t id;
  uint32_t spare1;
  uint8_t data[64];
  uint32_t count;
  uint32_t previousTime;
  uint8_t changed;
  uint8_t selection;   // bit 0 marked, bit 1 hidden
  uint8_t action;      // 0 none, 1 click low, 2 click high, 3 beep low, 4 beep high
  uint8_t firstDecoder;   // 255 none
  uint32_t maxPeriod;
};
static_assert(sizeof(SnoopEntry) == 96, "snooper entries are 96 bytes");

struct SnoopValueSlot {
  int64_t raw;          // -999,999,999 none
  double value;
  uint16_t counter;
  uint8_t flags;        // bit 0 updated lately, bit 1 valid
  uint8_t highlight;
  uint8_t decoder;      // 255 free
  uint32_t id;
  uint8_t kind;
};

struct SnoopScreenState {
  int selected, firstShown, linesPerPage, keyMode, hOffset;
  int hideMode;               // 0 normal, 1 marked only, 2 don't hide
  int errorWindow;            // 0 closed, 1 closed by the user, 2 opened itself, 3 opened from the menu
  int errorHold;
  uint32_t errorWord;
  uint32_t rxAtClear, txAtClear, lostAtClear;
  int menuOpen;
  int anyFd;
};
extern SnoopScreenState SnoopScr;

// Mode and list.
int  SnoopActive();
int  SnoopStart();                    // 0 when already on
void SnoopQuit();
void SnoopClearList();
// Enters one frame (the 10 ms task in snooper mode; replays mode 3).
void SnoopPutFrame(uint8_t code, uint8_t flags, uint32_t time, uint32_t id, const uint8_t* data, int length);
int  SnoopFindEntry(uint32_t id, uint8_t flags);   // entry number or -1
int  SnoopEntryCount();
SnoopEntry* SnoopEntryAt(int listPosition);        // in list (sorted) order, null outside
int  SnoopEntryNumberAt(int listPosition);
int  SnoopFormatLine(int entry, char* buffer, int width);   // 1 when data bytes did not fit
const SnoopValueSlot* SnoopValue(int slot);

// Screen, keys and menu.
void SnoopScreen();
void SnoopKey(int key);
void SnoopShowErrors(uint32_t status);
// Pen messages (down 272, up 288, move 304) in pixels; 1 when taken (while the snooper runs).
struct InputMessage;
int  SnoopInput(const InputMessage* msg);
// The same in character cells: a pen-up on the title row acts as a key, on a list row selects that
// entry; a pen-down in the error window and a move of more than one cell drags the window.
void SnoopPenDown(int column, int row);
void SnoopPenMove(int column, int row);
void SnoopPenUp(int column, int row);
int  SnoopErrorWindowCell(int* column, int* row);   // its top left cell; 1 while it is shown
int  SnoopMenuCommand(int code);
// Messages and decoders from the application's CAN database signal table and CAN-signal variables
// ("Copy Defs from Display"; also when the logger is initialised).
void SnoopCopyFromApplication();
uint32_t SnoopLost();

// Recording, replay and dump.
constexpr int SNOOP_NONE = 0, SNOOP_REC_ALL = 1, SNOOP_REC_MARKED = 2, SNOOP_PLAY_INTERNAL = 3, SNOOP_PLAY_BUS = 4;
extern int SnoopRecMode;
int  SnoopFileKind(const char* name);       // 1 text (.asc, .txt), 2 binary (.cld), 0 other
// The recording formats by their file extension (case ignored), in the order SnoopFileKind tries
// them; the row behind the last has no extension.
struct SnoopFileKindRow {
  const char* extension;
  int kind;
};
extern const SnoopFileKindRow SnoopFileKinds[];
int  SnoopStartRecording(int mode);         // 1 when recording runs
int  SnoopStartReplay(int mode);            // 1 when replay runs
void SnoopStopRecordReplay();
void SnoopRecordUnit(const CanLogEntry& unit);   // into the recording ring (lost when full)
void SnoopServeRecording();
void SnoopServeReplay();
int  SnoopReadAscLine(CanLogEntry* unit);   // 0 at the end of the file
// One text line of an ASC recording into a unit (time in bits 8-31 of the first word); 0 when the
// line is no frame line. The 'x' other writers put behind extended identifiers is accepted.
int  SnoopParseAscLine(const char* line, CanLogEntry* unit);
// The same with the whole frame: a "CANFD" line of up to 64 data bytes gives the frame unit (its
// first 8 bytes, DLC code of its length) and all its bytes, with its bit-rate switch and error
// state as CanFrame flags.
struct SnoopAscFrame {
  CanLogEntry unit;
  uint8_t flags;     // CANFRAME_FLAG_FD, _BRS, _ERROR of a CAN FD line
  uint8_t length;    // data bytes
  uint8_t data[64];
};
int  SnoopParseAscFrame(const char* line, SnoopAscFrame* frame);
// A frame into the recording ring: its unit, and behind it what a CAN FD frame has beyond 8 bytes.
void SnoopRecordFrame(uint8_t code, uint8_t flags, uint32_t time, uint32_t id, const uint8_t* data, int length);
int  SnoopDump();                           // 1 when the dump was written
void SnoopNextFileName(char* name);
int  SnoopReplayFromMemory();
int  SnoopReplayLines();
// Menus' file choice: the .asc and .txt files of the logger folder; 0 when there are none.
int  SnoopListReplayFiles(char names[][17], int max);

// The system screens of the snooper (28) and the logger (27): installed into the system menu.
void CanLogScreens_Install();
