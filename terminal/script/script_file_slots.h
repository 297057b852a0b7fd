// script_file_slots.h — the four file slots of the script's file functions and their read rings,
// shared by the function handlers (script_files.cpp) and the readers (script_file_read.cpp).
#pragma once
#include <cstdint>

#include "terminal/core/drive_files.h"

constexpr int SCRIPT_FILE_SLOTS = 4;
constexpr int SCRIPT_FILE_RING = 2048;

struct ScriptFileSlot {
  char name[80];
  int32_t eof;
  int32_t flags;
  uint8_t ring[SCRIPT_FILE_RING];
  int32_t writeIndex, readIndex;
  int32_t posAfterBuffer;
  int32_t position;
  PFS_FileCtrlBlock fcb;
};

ScriptFileSlot* ScriptFile_Slot(int handle);   // 1..4 when open-able, else null
int ScriptFile_Buffered(const ScriptFileSlot* s);
// One read of the file layer into the ring (more with `untilFull`); the unread byte count.
int ScriptFile_Fill(ScriptFileSlot* s, bool untilFull);
inline uint8_t ScriptFile_At(const ScriptFileSlot* s, int i) { return s->ring[(s->readIndex + i) & (SCRIPT_FILE_RING - 1)]; }
// The string mark of a file's text encoding (0x100000 DOS, 0x200000 ANSI, 0x300000 the Unicode forms).
uint32_t ScriptFile_EncodingMark(int encoding);

struct ScriptContext;
// file.read_line on the slot: the line into `out` (at most 1024 bytes and a zero); its byte length.
int ScriptFile_ReadLine(ScriptFileSlot* s, char* out);
// file.read: the n - 1 items lie on the stack from the top in source order; the bytes consumed or 0.
int ScriptFile_ReadFormatted(ScriptContext* ctx, ScriptFileSlot* s, int items);
