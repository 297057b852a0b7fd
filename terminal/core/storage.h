// storage.h — the storage directory of the application's items, the icon memory with its icon list,
// line-wise access to the text array with a small cache by user reference, the six user-font slots
// and the script source buffer.
// Every operation reports failure by its result and never writes outside its table: text-line
// numbers, font slots and icon rows are checked before any copy.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

constexpr int STOR_ITEM_TYPES = 25;
constexpr int32_t STOR_SCRIPT_BUFFER_SIZE = 262148;
constexpr int32_t STOR_USER_FONT_MAX = 131072;
constexpr uint8_t STOR_MEDIUM_RAM = 0, STOR_MEDIUM_FLASH = 1, STOR_MEDIUM_NO_FLASH = 2;

struct StorageDirEntry {
  uint32_t ramTable;    // the item type when the item has a table in RAM (STOR_ItemRamAddress), else 0
  uint16_t ramItems;
  uint16_t flashItems;
  uint32_t itemSize;
  uint8_t medium;
  uint8_t reserved[3];
  uint32_t flashOffset;
};

int  STOR_Init(int full);
int  STOR_InitDirectory();
int  STOR_CheckGeneralSettings();
const char* STOR_ItemTypeName(int type);         // "????" for an unknown type
const StorageDirEntry* STOR_GetDirEntry(int type);
void* STOR_ItemRamAddress(int type);             // null for items without a table

// Icons: the list's links and pixel pointers are offsets into the icon memory.
int  STOR_InitIconMemory();
void STOR_RemoveIconMemory();                    // the next STOR_InitIconMemory starts an empty memory
void STOR_ClearIconList();
int  FindIconByIndex(int n);                     // 1: current icon header and node set
int  FindIconByName(const char* name);
int  AllocateIcon(const IconHeader* header);     // 1 added, 0 failed, -1 no header
// The bytes AllocateIcon asks of the icon memory for this header (its rows and the header), or 0
// for a header it refuses (no rows, a width below 1). Tells nothing.
int32_t STOR_IconBlockSize(const IconHeader* header);
int  RemoveIcon(IconHeader* node);
int  STOR_GetIconCount();
IconHeader& STOR_CurrentIconHeader();
IconHeader* STOR_CurrentIconNode();
IconHeader* STOR_IconAt(uint32_t offset);        // null for 0 or an offset outside the icon memory
uint8_t* STOR_IconPixels(const IconHeader* header, int32_t* size);   // pixel rows of an icon in the memory

// Text array through the current-text-line buffer (APPL_CurrentTextLine).
void STOR_ResetTextLineCache();
int  STOR_LoadTextLine(int n);
int  STOR_StoreTextLine(int n);
int  STOR_FindTextLineByRef(int32_t ur);         // line number or -1
int  STOR_CurrentTextLineNumber();

// User fonts, slots 0..5 (font numbers 10..15).
int  STOR_FreeUserFonts();
int32_t STOR_GetFontMemory(int which);
int  STOR_AllocUserFont(int n, int32_t size, const char* name);
int  STOR_WriteUserFont(int n, int32_t offset, int32_t length, const uint8_t* data);
int  STOR_FinishUserFont(int n);
UserFontSlot* STOR_GetUserFontSlot(int n);
const uint8_t* STOR_GetUserFontData(int n);      // null when the slot holds no data

// Script source: open, append, close; one zero-terminated text with CR LF line ends.
void STOR_ClearScriptSource();
const char* STOR_GetScriptSource(const char* name);
int32_t STOR_GetScriptLength();
int  STOR_OpenScript(const char* name);
int  STOR_AppendScript(const char* text, int32_t length);
void STOR_CloseScript();
int& STOR_ScriptChanged();                        // tells the script editor to reload the text
// What the text lost as it was stored: a line cut at its length or the text beyond the buffer. The
// script compiler refuses a text with a loss (naming the line) rather than run what is left of it;
// a new text (open, clear) has none.
enum StorScriptLoss { STOR_LOSS_NONE = 0, STOR_LOSS_LINE_CUT = 1, STOR_LOSS_TAIL_DROPPED = 2 };
void STOR_NoteScriptLoss(int kind, int line);    // the first loss is kept
int  STOR_ScriptLoss(int* line);                 // the kind of the first loss and its line
