// trace_history.h — the 256-entry ring of log lines, CAN frames and datagrams, stamped with the
// firmware clock. Writers on any thread; every slot is taken under the one log lock, which is only
// ever held for one entry. A CAN frame waits a bounded moment for a busy log, and one that still
// finds it busy is staged and goes in before its thread's next frame, so the CAN trace keeps every
// frame in order; only a full staging area drops, and counts (TraceHist_EntriesDropped). A datagram
// or a trace text waits the same moment; one that still finds the log busy is counted there too. A
// log line (AppendLogText) waits longer, as it may be the only word of a failure, and is counted
// when even that was not enough; logging never stalls the terminal beyond that wait.
// Readers keep their own index and go from TraceHist_GetFirstIndex() to TraceHist_GetEndIndex().
#pragma once
#include <cstdint>

struct CanFrame;

// Kinds in bits 0..3 of the type word.
constexpr uint32_t TRACE_KIND_TEXT = 1, TRACE_KIND_ERROR = 2, TRACE_KIND_WARNING = 3,
                   TRACE_KIND_CANFRAME = 4, TRACE_KIND_DATAGRAM = 5;
constexpr uint32_t TRACE_DGRAM_SENT = 0x100, TRACE_DGRAM_CVUDP = 0x200;

// Filter word bits.
constexpr uint32_t TRACE_CAN1_RX = 0x1, TRACE_CAN2_RX = 0x2, TRACE_CAN1_TX = 0x10, TRACE_CAN2_TX = 0x20,
                   TRACE_CVUDP_PROT = 0x100, TRACE_CVUDP_TRAFFIC = 0x200, TRACE_FLEXRAY = 0x800,
                   TRACE_UDP = 0x1000, TRACE_TCP = 0x2000, TRACE_ROZIVOZ = 0x4000;

constexpr int TRACEHIST_SIZE = 256;
constexpr int TRACEHIST_EXCLUDED = 10;

struct TraceHist_Entry {
  uint32_t type;        // kind and datagram flags
  int32_t  sourceId;
  int32_t  msgType;     // LogMsgType
  uint32_t timeStamp;   // low word of the firmware clock, 25 us ticks
  uint8_t  payload[256];
};
static_assert(sizeof(TraceHist_Entry) == 272, "TraceHist_Entry keeps its layout");

void     TraceHist_Init();
void     TraceHist_Clear();
void     TraceHist_AddText(uint32_t kind, const char* text);
void     TraceHist_Printf(uint32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void     TraceHist_AddCanFrame(const CanFrame& frame);
int      TraceHist_AddDatagram(uint32_t flags, const void* data, int length);
void     TraceHist_ExcludeCanId(uint32_t id);
void     TraceHist_IncludeCanId(uint32_t id);
int      TraceHist_GetFirstIndex();
int      TraceHist_GetEndIndex();
// Writes the entry's text line (index -1 header, -2 separator); always terminated.
void     TraceHist_FormatEntry(int index, char* buf, int size, int* msgType = nullptr, int* sourceId = nullptr);
// Copies a whole entry for readers on other threads; 0 when the index holds nothing.
int      TraceHist_ReadEntry(int index, TraceHist_Entry* out);

// The log lock itself, shared by every writer, given back with TraceHist_Unlock. TryLockForText
// takes it only when it is free at once; LockForLine, for a log line (AppendLogText), waits for a
// busy log and counts the line as dropped when the wait ran out. Both give false while the log is
// not open.
bool     TraceHist_TryLockForText();
bool     TraceHist_LockForLine();
void     TraceHist_Unlock();
void     TraceHist_SetOpen(bool open);
bool     TraceHist_IsOpen();

// Ring state readers and the script-visible settings.
int      TraceHist_Count();
// Frames, datagrams and trace texts that could not be stored (a full staging area, a log busy
// beyond the wait).
uint32_t TraceHist_EntriesDropped();
int      TraceHist_WritePos();
uint32_t TraceHist_GetFilter();
void     TraceHist_SetFilter(uint32_t filter);
int      TraceHist_GetStopWhenFull();
void     TraceHist_SetStopWhenFull(int on);
int32_t  TraceHist_GetExcluded(int slot);     // slot 0..9; -1 = free
void     TraceHist_SetExcluded(int slot, uint32_t id);
// Set once the start of the terminal filled the excluded list from the tool settings: from then on
// the list, not the settings' copy, is what the settings save.
void     TraceHist_MarkExcludedLoaded();
int      TraceHist_ExcludedLoaded();

// Used by the log call: takes a slot under the lock the caller already holds.
TraceHist_Entry* TraceHist_NewEntryLocked();
