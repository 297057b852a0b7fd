/*
 * Keeps a live list of received and sent CAN frames, one entry per combination of identifier and
 * flags, and shows it with decoded signal values, menus and an error window. SnoopPutFrame files a
 * frame through a sorted index, updates its timing and lets Decode fill the value slots;
 * SnoopScreen then draws from those tables. Keys and pen events end up in SnoopKey, and menu
 * choices in SnoopMenuCommand. Both work on the shared SnoopCfg settings and SnoopScr screen
 * state. SnoopStart must come first, as screen and input calls do nothing while the snooper is
 * inactive. Changes to the decoder table must be followed by relinking the entries.
 */
#include "terminal/system/can_snooper.h"

#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/candb_table.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/app_data.h"
#include "terminal/core/tone.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/message_box.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"

// selected and firstShown are positions in the sorted index, not entry numbers, so they go through
// SnoopEntryAt or sortedIndex before touching an entry. Inserting a frame can shift positions,
// while entry numbers hold until the list is cleared.
SnoopScreenState SnoopScr;

namespace {

// Sort key and target of one list position. Only these small records move on an insert; the
// entries stay where they were first placed, so an entry number stays valid until SnoopClearList.
struct IndexRecord {
  uint32_t id;
  uint8_t flags;
  uint16_t entry;
};

int active;
// Set on the first start, so that later starts in the same run keep settings changed in memory
// instead of reading the file again.
int configRead;
SnoopEntry entries[SNOOP_MAX_ENTRIES];
IndexRecord sortedIndex[SNOOP_MAX_ENTRIES];
int entryCount;
SnoopValueSlot slots[SNOOP_VALUE_SLOTS];
// Raw value of a slot that has not decoded anything yet. BuildDecoderList shows "--" for it.
constexpr int64_t NO_RAW = -999999999;

// Menu state: the action being edited and the values the menu items point at.
int32_t menuAction;
int32_t menuHidden;
int32_t menuIdWord;
int32_t menuBeeper;
int32_t viewMode, infoMode, idForm, multiLine, hideModeItem;
int32_t loopMode, playSpeed, bootFlag, dumpIndexItem;
char fileItem[17];
constexpr int SNOOP_FILE_CHOICES = 200;
int fileCount;
// Null until command 255 has listed the files; codes from 300 up are turned into names through it.
char (*fileNames)[17];
char powerText[8];

// Orders by identifier first and flags second, so frames with the same identifier but different
// flags are neighbours with separate entries.
int Less(uint32_t aId, uint8_t aFlags, uint32_t bId, uint8_t bFlags) {
  return aId < bId || (aId == bId && aFlags < bFlags);
}

// Position of (id, flags) in the sorted index, or the insertion point with found = 0.
int Search(uint32_t id, uint8_t flags, int* found) {
  // Binary search for the first record not below the key. With ids 0x100, 0x200 and 0x300, a
  // search for 0x250 ends at 2, which is where the new record belongs. An empty list gives
  // position 0 with found = 0.
  int lo = 0, hi = entryCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const IndexRecord& r = sortedIndex[mid];
    if (Less(r.id, r.flags, id, flags)) lo = mid + 1;
    else hi = mid;
  }
  *found = lo < entryCount && sortedIndex[lo].id == id && sortedIndex[lo].flags == flags;
  return lo;
}

// The top two bits of id carry the bus index and are compared apart from the other 30. An id of
// 0x40000123 matches message 0x123 when the decoder's bus is 1, or 255 for any bus. A messageId of
// -1 marks an unused decoder.
int SameDecoderTarget(const CDB_Signal& d, uint32_t id) {
  if (d.messageId == -1) return 0;
  if ((uint32_t(d.messageId) & 0x3FFFFFFF) != (id & 0x3FFFFFFF)) return 0;
  return d.bus == 255 || d.bus == uint8_t(id >> 30);
}

// The result is kept in the entry as a starting point for Decode; 255 means no decoder applies and
// lets SnoopPutFrame skip decoding altogether.
int FirstDecoderFor(uint32_t id) {
  for (int i = 0; i < SNOOP_DECODERS; ++i)
    if (SameDecoderTarget(SnoopCfg.decoders[i], id)) return i;
  return 255;
}

// Looks through all slots for an existing match before claiming a free one, since a free slot may
// lie in front of the match and would give the same signal two slots. A claimed slot has no flags
// yet, so it is not drawn until Decode sets them. Returns null when all are taken.
SnoopValueSlot* SlotFor(uint32_t id, uint8_t kind, int decoder) {
  for (SnoopValueSlot& s : slots)
    if (s.decoder == decoder && s.id == id && s.kind == kind) return &s;
  for (SnoopValueSlot& s : slots)
    if (s.decoder == 255) {
      s = SnoopValueSlot{NO_RAW, 0.0, 0, 0, 0, uint8_t(decoder), id, kind};
      return &s;
    }
  return nullptr;
}

// Runs the matching decoders over the entry's stored data and puts each result in its own slot.
// Frames whose code has neither bit of 0x30 set are kept apart from the others by kind, so the two
// do not overwrite each other's values.
void Decode(const SnoopEntry& e) {
  uint8_t kind = (e.code & 0x30) == 0 ? 1 : 0;
  // Decoders before firstDecoder are known not to match. That holds only while firstDecoder is up
  // to date, which is why RelinkDecoders follows edits of the table.
  for (int i = e.firstDecoder; i < SNOOP_DECODERS; ++i) {
    const CDB_Signal& d = SnoopCfg.decoders[i];
    if (!SameDecoderTarget(d, e.id)) continue;
    uint64_t raw;
    if (!CanLogDecodeSignal(&d, e.data, &raw)) continue;
    SnoopValueSlot* s = SlotFor(e.id, kind, i);
    // No free slot for this decoder ends the whole pass, so later matching decoders keep their old
    // values for this frame.
    if (!s) return;
    // Bit 2 is the one DrawList and BuildDecoderList test before they show the value.
    s->flags |= 3;
    s->highlight = 50;
    s->raw = int64_t(raw);
    double v;
    // The raw bits are reinterpreted, not converted, for the floating types; memcpy does this
    // without breaking aliasing rules. The integer types use the low 32 bits, so raw 0xFFFFFFFF is
    // -1 as 'S' and 4294967295 otherwise.
    switch (d.type) {
      case 'D': { double x; std::memcpy(&x, &raw, 8); v = x; break; }
      case 'F': { float x; uint32_t lo = uint32_t(raw); std::memcpy(&x, &lo, 4); v = x; break; }
      case 'S': v = double(int32_t(uint32_t(raw))); break;
      default: v = double(uint32_t(raw)); break;
    }
    // A factor of 0 means no scaling, offset included. Otherwise raw 100 with factor 0.5 and
    // offset -40 gives 10.
    if (d.factor != 0.0 && !(d.factor == 1.0 && d.offset == 0.0)) v = d.offset + d.factor * v;
    s->value = v;
    // Counts in 15 bits and goes from 32767 back to 0.
    s->counter = uint16_t((s->counter + 1) & 0x7FFF);
  }
}

// Clicks are short, beeps longer; low and high in pitch, at the snooper's beeper volume.
void Sound(int action) {
  if (action < 1 || action > 4) return;
  int high = action == 2 || action == 4, beep = action >= 3;
  TONE_Play(high ? 2000 : 400, beep ? 2 : 1, SnoopCfg.beeperVolume, 0, 0);
}

// Bit 1 of selection is the mark, bit 2 the hide flag. Mode 0 leaves out hidden entries, mode 1
// shows marked ones even if they are hidden too, and other modes show everything.
int Visible(const SnoopEntry& e) {
  if (SnoopScr.hideMode == 0) return !(e.selection & 2);
  if (SnoopScr.hideMode == 1) return e.selection & 1;
  return 1;
}

// Moves from list position `from` by n visible entries; the old position when none is found.
int Move(int from, int n) {
  // result trails pos and only moves on visible entries, so a step that runs off the list stops at
  // the last visible one reached. Moving 13 down with 4 visible entries left lands on the fourth.
  int pos = from, step = n < 0 ? -1 : 1, left = n < 0 ? -n : n, result = from;
  while (left > 0) {
    pos += step;
    if (pos < 0 || pos >= entryCount) break;
    if (Visible(entries[sortedIndex[pos].entry])) {
      result = pos;
      --left;
    }
  }
  return result;
}

// Uses the same matching rule as SameDecoderTarget. On success the name points into
// SnoopCfg.messages, so it lives only as long as that table is unchanged; on failure *name is left
// alone.
int MessageNameFor(uint32_t id, const char** name) {
  for (const CDB_Message& m : SnoopCfg.messages) {
    if (m.id == -1) continue;
    if ((uint32_t(m.id) & 0x3FFFFFFF) != (id & 0x3FFFFFFF)) continue;
    if (m.bus != 255 && m.bus != uint8_t(id >> 30)) continue;
    *name = m.name;
    return 1;
  }
  return 0;
}

// Width of the identifier column for symbolic names: the longest name plus one blank, at least 10
// and at most 40 cells. A longest name of 14 characters gives 15.
int SymbolicWidth() {
  int w = 10;
  for (const CDB_Message& m : SnoopCfg.messages)
    if (m.id != -1) {
      int n = int(strnlen(m.name, sizeof m.name)) + 1;
      if (n > w) w = n;
    }
  return w > 40 ? 40 : w;
}

// Text beyond width is dropped without notice. The terminator can land at index width, so the
// buffer needs width + 1 bytes.
void Append(char* buffer, int width, int* at, const char* text) {
  for (const char* p = text; *p && *at < width; ++p) buffer[(*at)++] = *p;
  buffer[*at] = 0;
}

// Does nothing but terminate when the text has already reached the column, so a long field pushes
// the following ones right instead of being overwritten.
void PadTo(char* buffer, int width, int* at, int column) {
  while (*at < column && *at < width) buffer[(*at)++] = ' ';
  buffer[*at] = 0;
}

// ---- Screen --------------------------------------------------------------------------------------

// Screen rows 1.. of the list: the list position each shows (-1 none, also for data and decoder rows
// the entry above them).
constexpr int SNOOP_SCREEN_ROWS = 50;
int rowPosition[SNOOP_SCREEN_ROWS];
// SnoopInput divides pen coordinates by these, so they start at usable sizes and SelectFont
// replaces them only with positive ones.
int cellWidth = 6, cellHeight = 8;
// The error window in character cells, and the pen drag that moves it.
struct CellBox {
  int x1, y1, x2, y2;
};
CellBox errorBox{9, 3, 32, 12};
// dragging is 0 for no drag, 1 once the pen went down inside the error window and 2 after the
// window has moved. dragCol and dragRow hold the cell the next movement is measured from.
int dragging, dragCol, dragRow;

// The text font by display width: one each for 800, 640, 320 and 240 pixels and more, the 320 one
// below 240.
const uint8_t* ScreenFont() {
  int w = LCD_GetWidth();
  if (w >= 800) return Font12x16;
  if (w >= 640) return Font8x16;
  if (w >= 320 || w < 240) return Font6x8;
  return Font5x7;
}

void SelectFont() {
  LCD_SetFont(ScreenFont());
  LCD_LookupGlyph(' ', nullptr, nullptr);
  if (LcdState.font.cellWidth > 0) cellWidth = LcdState.font.cellWidth;
  if (LcdState.font.cellHeight > 0) cellHeight = LcdState.font.cellHeight;
}

// The fallbacks serve until the menu engine reports a usable size. More than two rows are needed
// because the title and the status line take one each.
int Columns() { return SysMenu_TextColumns() > 0 ? SysMenu_TextColumns() : 40; }
int Rows() { return SysMenu_TextRows() > 2 ? SysMenu_TextRows() : 16; }

// Colours of the line kinds (foreground, background).
constexpr uint16_t WHITE = 0xFFFF, BACK = 15;
// The first matching condition wins: marked, hidden, with an action, then sent. Marked entries
// never reach the hidden colour, so it shows only in the display mode that hides nothing.
void LineColours(const SnoopEntry& e) {
  uint16_t fg = WHITE, bg = BACK;
  if (e.selection & 1) bg = 31;
  else if (e.selection & 2) fg = 0x528A;
  else if (e.action & 15) bg = 0x03E0;
  else if (e.flags & CANFRAME_FLAG_SENT) fg = 0xFFE0;
  LCD_SetFgColor(fg);
  LCD_SetBgColor(bg);
}
void PlainColours() {
  LCD_SetFgColor(WHITE);
  LCD_SetBgColor(BACK);
}

void DrawTitle() {
  Menu_GotoXY(0, 0);
  Menu_SetDrawMode(LCD_MODE_INVERSE);
  char legend[96];
  switch (SnoopScr.keyMode) {
    case 0: std::snprintf(legend, sizeof legend, "F1:Pg\x18  F2:Pg\x19"); break;
    case 1: std::snprintf(legend, sizeof legend, "F1:Mark F2:Hide"); break;
    case 2: std::snprintf(legend, sizeof legend, "F1:|\x1B F2:\x1A"); break;
    // Key mode 3 names the current multi-line setting as the F1 legend; values outside 0 to 2 use
    // the last text so the table is not read out of range.
    default: {
      static const char* kShort[] = {"Sngl", "Auto", "SelL", "MLin"};
      int m = SnoopCfg.multiLineMode;
      std::snprintf(legend, sizeof legend, "F1:%s F2:Dump", kShort[m >= 0 && m <= 2 ? m : 3]);
    }
  }
  Menu_Printf("RARarevo %s%s Help", legend, SnoopScr.menuOpen ? " F3:Escp E:Slct" : " F3:Mode E:Menu");
  Menu_ClrEol();
  Menu_SetDrawMode(LCD_MODE_NORMAL);
}

// Scrolls so that the selection is on the page, then draws entries with their optional data and
// signal rows, blanks what is left and ends with the status line. It also records which list
// position each row shows, which SnoopPenUp uses for taps.
void DrawList() {
  int cols = Columns(), rows = Rows();
  SnoopScr.linesPerPage = rows - 2;
  if (SnoopScr.selected < SnoopScr.firstShown) SnoopScr.firstShown = SnoopScr.selected;
  // Keep the selection on the page, counting visible entries from the first one shown.
  for (;;) {
    int shown = 0;
    for (int p = SnoopScr.firstShown; p < entryCount && p <= SnoopScr.selected; ++p)
      if (Visible(entries[sortedIndex[p].entry])) ++shown;
    if (shown <= SnoopScr.linesPerPage || SnoopScr.firstShown >= SnoopScr.selected) break;
    // Moves the page down one position at a time until the selection fits. With 14 lines, all
    // entries visible, firstShown 0 and selected 20, 21 entries would be needed, so firstShown
    // ends at 7.
    ++SnoopScr.firstShown;
  }
  int row = 1;
  char line[256];
  for (int& r : rowPosition) r = -1;
  for (int p = SnoopScr.firstShown; p < entryCount && row <= SnoopScr.linesPerPage; ++p) {
    SnoopEntry& e = entries[sortedIndex[p].entry];
    if (!Visible(e)) continue;
    int cut = SnoopFormatLine(sortedIndex[p].entry, line, cols + SnoopScr.hOffset);
    e.changed &= uint8_t(~1);
    Menu_GotoXY(0, row);
    LineColours(e);
    Menu_SetDrawMode(p == SnoopScr.selected ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
    // Limits the horizontal scroll to the end of the text, so a short line is printed as empty
    // instead of reading past its terminator.
    int off = SnoopScr.hOffset < int(std::strlen(line)) ? SnoopScr.hOffset : int(std::strlen(line));
    Menu_Printf("%.*s", cols, line + off);
    Menu_SetDrawMode(LCD_MODE_NORMAL);
    Menu_ClrEol();
    PlainColours();
    // Only the entry's own line is recorded. The data and signal rows beneath it keep -1, so a tap
    // on them leaves the selection alone.
    if (row < SNOOP_SCREEN_ROWS) rowPosition[row] = p;
    ++row;
    int views02 = SnoopCfg.listViewMode == 0 || SnoopCfg.listViewMode == 2;
    int multi = SnoopCfg.multiLineMode == 1 || (SnoopCfg.multiLineMode == 2 && p == SnoopScr.selected);
    if (views02 && cut && multi) {
      // The full data is repeated only when the line itself had to cut it, in groups of eight. A
      // length of 12 gives two rows, bytes 0 to 7 and 8 to 11, the second with the closing corner
      // character.
      int groups = (e.length + 7) / 8;
      for (int g = 0; g < groups && row <= SnoopScr.linesPerPage; ++g) {
        Menu_GotoXY(0, row++);
        Menu_Printf("   %c%cdata[%02d..%02d] =", g == groups - 1 ? '\xC0' : '\xC3', '\xC4', g * 8,
                    (g * 8 + 7 < e.length ? g * 8 + 7 : e.length - 1));
        for (int b = g * 8; b < g * 8 + 8 && b < e.length; ++b) Menu_Printf(" %02X", e.data[b]);
        Menu_ClrEol();
      }
    }
    if (SnoopCfg.listViewMode >= 1) {
      uint8_t kind = (e.code & 0x30) == 0 ? 1 : 0;
      for (int s = 0; s < 32 && row <= SnoopScr.linesPerPage; ++s) {
        const SnoopValueSlot& v = slots[s];
        if (v.decoder == 255 || !(v.flags & 2) || v.id != e.id || v.kind != kind) continue;
        const CDB_Signal& d = SnoopCfg.decoders[v.decoder];
        Menu_GotoXY(0, row++);
        char name[48];
        if (d.name[0]) std::snprintf(name, sizeof name, "%.14s", d.name);
        else std::snprintf(name, sizeof name, "Signal%02d", s + 1);
        Menu_Printf(SnoopCfg.listViewMode == 2 ? " |_ %s: " : "%s: ", name);
        // Signals of up to 32 bits get 7 significant digits, wider ones 16, which is about what a
        // float and a double can hold.
        Menu_Printf(d.nbits <= 32 ? "%.7lg" : "%.16lg", v.value);
        if (d.unit[0]) Menu_Printf(" %.8s", d.unit);
        Menu_ClrEol();
      }
    }
  }
  // Rows left over from a longer earlier list would otherwise stay on the screen.
  for (; row <= SnoopScr.linesPerPage; ++row) {
    Menu_GotoXY(0, row);
    Menu_ClrEol();
  }
  Menu_GotoXY(0, rows - 1);
  if (SnoopRecMode == SNOOP_REC_ALL || SnoopRecMode == SNOOP_REC_MARKED) Menu_PutString(" REC ");
  else if (SnoopRecMode >= SNOOP_PLAY_INTERNAL) Menu_PutString("PLAY ");
  if (SnoopLost()) Menu_Printf("LOST=%ld! ", long(SnoopLost()));
  // The driver's counters keep running; the difference to the value noted at the last start or
  // clear is what the user sees.
  Menu_Printf("RxCnt=%ld ", long(CanLogCount.received - SnoopScr.rxAtClear));
  long tx = long(CanLogCount.sent - SnoopScr.txAtClear);
  if (tx > 0) Menu_Printf("TxCnt=%ld ", tx);
  Menu_Printf("I=%d/%d", SnoopScr.selected + 1, entryCount);
  Menu_ClrEol();
}

// The error window in its own box of cells, drawn over the list.
void DrawErrorWindow() {
  const CellBox& b = errorBox;
  int width = b.x2 - b.x1 + 1, height = b.y2 - b.y1 + 1;
  LCD_SetFgColor(WHITE);
  LCD_SetBgColor(0xF800);
  for (int r = 0; r < height; ++r) {
    Menu_GotoXY(b.x1, b.y1 + r);
    Menu_Printf("%*s", width, "");
  }
  int row = 0;
  auto put = [&](int r, const char* text) {
    if (r < 0 || r >= height) return;
    Menu_GotoXY(b.x1, b.y1 + r);
    Menu_Printf("%.*s", width, text);
  };
  uint32_t w = SnoopScr.errorWord;
  char text[64];
  std::snprintf(text, sizeof text, "CAN Errors=0x%08lX :", static_cast<unsigned long>(w));
  put(row++, text);
  static const struct { uint8_t bit; const char* text; } kBits[] = {
      {0x02, "\r\nCAN%d: RX Overflow !"}, {0x04, "\r\nCAN%d: TX Overflow !"}, {0x08, "\r\nCAN%d: IRQ failed !"},
      {0x10, "\r\nCAN%d: No TX-Ack !"},   {0x20, "\r\nCAN%d: Bus Error!"},    {0x40, "\r\nCAN%d: Bus Warning."},
      {0x80, "\r\nCAN%d: BUS OFF !"},     {0x01, "\r\nCAN%d: Other error."}};
  int messages = 0, busOff = 0;
  for (int bus = 0; bus < 4; ++bus) {
    uint8_t bits = uint8_t(w >> (8 * bus));
    for (const auto& k : kBits)
      if (bits & k.bit) {
        // Each message starts a new row of the window; rows that do not fit above the two last are left out.
        std::snprintf(text, sizeof text, k.text + 2, bus + 1);
        if (row < height - 2) put(row++, text);
        // Counted even when the row did not fit, so the total at the bottom can be larger than the
        // number of rows shown.
        ++messages;
        if (k.bit == 0x80) busOff = 1;
      }
  }
  if (busOff) put(height - 2, "ENTER : RESET CAN !");
  std::snprintf(text, sizeof text, "%d msg%c, hit any key ", messages, messages == 1 ? ' ' : 's');
  put(height - 1, text);
  PlainColours();
}

void PlaceErrorWindow() {
  if (LCD_GetWidth() >= 320) errorBox = CellBox{9, 3, 32, 12};
  else errorBox = CellBox{3, 4, 27, 13};
}

// Moves the error window by (dx, dy) cells, kept inside the screen.
void MoveErrorWindow(int dx, int dy) {
  int w = errorBox.x2 - errorBox.x1, h = errorBox.y2 - errorBox.y1;
  int x = errorBox.x1 + dx, y = errorBox.y1 + dy;
  if (x + w > Columns() - 1) x = Columns() - 1 - w;
  if (y + h > Rows() - 1) y = Rows() - 1 - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  errorBox = CellBox{x, y, x + w, y + h};
}

// ---- Menu ----------------------------------------------------------------------------------------

const Menu_Choice kActions[] = {{"--none--", 0}, {"Click,low", 1}, {"Click,high", 2}, {"Beep,low", 3}, {"Beep,high", 4}, {"", 0}};
const Menu_Choice kOnOff[] = {{"No", 0}, {"Yes", 1}, {"", 0}};
const Menu_Choice kViews[] = {{"Raw CAN frames", 0}, {"Signal values", 1}, {"Both, combined", 2}, {"", 0}};
const Menu_Choice kInfos[] = {{"--off--", 0}, {"Counter", 1}, {"Timestamp", 2}, {"Period", 3}, {"Frequency", 4}, {"MaxPeriod", 5}, {"", 0}};
const Menu_Choice kHides[] = {{"Normal", 0}, {"Marked Only", 1}, {"Don't Hide", 2}, {"", 0}};
const Menu_Choice kIdForms[] = {{"Hexadecimal", 0}, {"Decimal", 1}, {"Custom", 2}, {"Symbolic", 3}, {"", 0}};
const Menu_Choice kMultiLines[] = {{"Off (never)", 0}, {"automatic", 1}, {"when selected", 2}, {"", 0}};
// Apart from 0, the values are time ticks between messages, at 40000 ticks a second: 40000 / 10
// gives 4000 and 40000 / 5000 gives 8.
const Menu_Choice kSpeeds[] = {{"as recorded", 0}, {"10 Msgs/sec", 4000}, {"100 Msgs/s", 400}, {"1000 Msgs/s", 40},
                               {"2000 Msgs/s", 20}, {"5000 Msgs/s", 8}, {"", 0}};
const Menu_Choice kTruth[] = {{"FALSE", 0}, {"TRUE", 1}, {"", 0}};

Menu_ChoiceList actionList{&menuAction, MT_S32, kActions};
Menu_ChoiceList hiddenList{&menuHidden, MT_S32, kOnOff};
Menu_ChoiceList viewList{&viewMode, MT_S32, kViews};
Menu_ChoiceList infoList{&infoMode, MT_S32, kInfos};
Menu_ChoiceList hideList{&hideModeItem, MT_S32, kHides};
Menu_ChoiceList idList{&idForm, MT_S32, kIdForms};
Menu_ChoiceList multiList{&multiLine, MT_S32, kMultiLines};
Menu_ChoiceList speedList{&playSpeed, MT_S32, kSpeeds};
Menu_ChoiceList loopList{&loopMode, MT_S32, kTruth};

constexpr int32_t kTitle = 0x98;
#define SUB "\x10"

extern const Menu_Item kMainMenu[];
// The last number of an item is the command code that SnoopMenuCommand receives. Items with code 0
// only edit their variable, which StoreMenuValues takes over later. An all-zero item ends the
// table.
const Menu_Item kActionsMenu[] = {{MENU_TITLE, "Actions on id=0x%8.8lX", &menuIdWord, MT_S32, kTitle, 0},
                                  {1, "Back to main menu", nullptr, 0, 0, 203},
                                  {1, "Acoustic: %s", &actionList, MT_CHOICE, 0, 208},
                                  {1, "Beeper Volume [%%]: %d", &menuBeeper, MT_S32, 0, 0},
                                  {1, "Hide this msg-ID: %s", &hiddenList, MT_CHOICE, 0, 209},
                                  {1, "Remove all actions", nullptr, 0, 0, 210},
                                  {1, "Decoders for this ID ", nullptr, 0, 0, 211},
                                  {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Choice kBitRates[] = {{"10", 10},   {"20", 20},   {"50", 50},   {"100", 100}, {"125", 125},
                                 {"250", 250}, {"500", 500}, {"800", 800}, {"1000", 1000}, {"", 0}};
const Menu_Choice kFdRates[] = {{"--", 0}, {"1000", 1000}, {"2000", 2000}, {"4000", 4000}, {"5000", 5000}, {"", 0}};
int32_t bus1Rate, bus2Rate, fd1Rate, fd2Rate;
Menu_ChoiceList bus1List{&bus1Rate, MT_S32, kBitRates};
Menu_ChoiceList bus2List{&bus2Rate, MT_S32, kBitRates};
Menu_ChoiceList fd1List{&fd1Rate, MT_S32, kFdRates};
Menu_ChoiceList fd2List{&fd2Rate, MT_S32, kFdRates};
const Menu_Item kCanMenu[] = {{MENU_TITLE, "CAN Parameters", nullptr, 0, kTitle, 0},
                              {1, "Back to main menu", nullptr, 0, 0, 203},
                              {1, "CAN-BUS 1: %s kbit/s", &bus1List, MT_CHOICE, 0, 213},
                              {1, " \"   FlexDR: %s", &fd1List, MT_CHOICE, 0, 214},
                              {1, "CAN-BUS 2: %s kbit/s", &bus2List, MT_CHOICE, 0, 215},
                              {1, " \"   FlexDR: %s", &fd2List, MT_CHOICE, 0, 216},
                              {1, "Show CAN ERROR Flags", nullptr, 0, 0, 217},
                              {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kDisplayMenu[] = {{MENU_TITLE, "Display Options", nullptr, 0, kTitle, 0},
                                  {1, "Back to main menu", nullptr, 0, 0, 203},
                                  {1, "View: %s", &viewList, MT_CHOICE, 0, 0},
                                  {1, "Add Info: %s", &infoList, MT_CHOICE, 0, 0},
                                  {1, "Hide/Show: %s", &hideList, MT_CHOICE, 0, 0},
                                  {1, "ID Format: %s", &idList, MT_CHOICE, 0, 0},
                                  {1, "MultiLine: %s", &multiList, MT_CHOICE, 0, 0},
                                  {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kRecordMenu[] = {{MENU_TITLE, "Record/Replay Msgs", nullptr, 0, kTitle, 0},
                                 {1, "Back to main menu", nullptr, 0, 0, 203},
                                 {1 | MENU_CMD_ON_ENTER, "File: %s", fileItem, MT_TEXT, 16, 255},
                                 {1, "STOP record/play", nullptr, 0, 0, 256},
                                 {1, "Start recording ALL", nullptr, 0, 0, 257},
                                 {1, "Start recording MARKED", nullptr, 0, 0, 258},
                                 {1, "Start replay INTERNAL", nullptr, 0, 0, 259},
                                 {1, "Start replay to CAN-BUS", nullptr, 0, 0, 260},
                                 {1, "Record/Replay options " SUB, nullptr, 0, 0, 261},
                                 {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kRecordOptions[] = {{MENU_TITLE, "Record/Replay Options", nullptr, 0, kTitle, 0},
                                    {1, "Back to previous menu", nullptr, 0, 0, 262},
                                    {1, "Save Snooper-Config", nullptr, 0, 0, 264},
                                    {1, "Play speed: %s", &speedList, MT_CHOICE, 0, 0},
                                    {1, "Loop mode: %s", &loopList, MT_CHOICE, 0, 0},
                                    {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kOtherMenu[] = {{MENU_TITLE, "Other functions", nullptr, 0, kTitle, 0},
                                {1, "Back to main menu", nullptr, 0, 0, 203},
                                {1, "Boot in Snooper mode=%d", &bootFlag, MT_S32, 0, 0},
                                {1, "Load Snooper-Config", nullptr, 0, 0, 265},
                                {1, "Save Snooper-Config", nullptr, 0, 0, 264},
                                {1, "Copy Defs from Logger", nullptr, 0, 0, 266},
                                {1, "Copy Defs from Display", nullptr, 0, 0, 267},
                                {1, "Dump file index = %2.2d", &dumpIndexItem, MT_S32, 0, 0},
                                {1, "Dump buffer to file now", nullptr, 0, 0, 268},
                                {1, "Clear PWR-flag (%s)", powerText, MT_TEXT, 0, 269},
                                {1, "Help", nullptr, 0, 0, 202},
                                {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kMainMenu[] = {{MENU_TITLE, "CAN Snooper Menu", nullptr, 0, kTitle, 0},
                               {1, "Close menu & continue", nullptr, 0, 0, 200},
                               {1, "Clear message list", nullptr, 0, 0, 206},
                               {1, "For id=0x%8.8lX, .. " SUB, &menuIdWord, MT_S32, 0, 207},
                               {1, "CAN BUS parameters    " SUB, nullptr, 0, 0, 212},
                               {1, "Display options       " SUB, nullptr, 0, 0, 218},
                               {1, "Signal decoders       " SUB, nullptr, 0, 0, 220},
                               {1, "Record / Replay msgs  " SUB, nullptr, 0, 0, 254},
                               {1, "Other functions ...   " SUB, nullptr, 0, 0, 263},
                               {1, "Quit snooper", nullptr, 0, 0, 201},
                               {1, "Help", nullptr, 0, 0, 202},
                               {0, nullptr, nullptr, 0, 0, 0}};

// Copies settings and the selected entry into the variables the menu items point at. Commands that
// change the settings directly must call this afterwards, or the next StoreMenuValues writes the
// old copies back over the change. Without a selected entry the id, action and hide values become
// 0.
void LoadMenuValues() {
  SnoopEntry* e = SnoopEntryAt(SnoopScr.selected);
  menuIdWord = e ? int32_t(e->id) : 0;
  menuAction = e ? e->action & 0x0F : 0;
  menuHidden = e ? (e->selection >> 1) & 1 : 0;
  menuBeeper = SnoopCfg.beeperVolume;
  viewMode = SnoopCfg.listViewMode;
  infoMode = SnoopCfg.dispInfoMode;
  idForm = SnoopCfg.canIdForm;
  multiLine = SnoopCfg.multiLineMode;
  hideModeItem = SnoopScr.hideMode;
  playSpeed = SnoopCfg.replayIntvl;
  loopMode = SnoopCfg.replayLoops ? 1 : 0;
  bootFlag = SnoopCfg.bootInSnooper;
  dumpIndexItem = SnoopCfg.dumpIndex;
  std::snprintf(fileItem, sizeof fileItem, "%.15s", SnoopCfg.replayFile);
  std::snprintf(powerText, sizeof powerText, "%s", PowerGood ? "set" : "clear");
}

// Writes the menu's copies back, limiting the volume to 0..100 and the dump index to 0..99, so an
// entered 120 becomes 99. Action and hide flag are not stored here; commands 208 and 209 put them
// into the selected entry.
void StoreMenuValues() {
  SnoopCfg.beeperVolume = uint8_t(menuBeeper < 0 ? 0 : menuBeeper > 100 ? 100 : menuBeeper);
  SnoopCfg.listViewMode = int16_t(viewMode);
  SnoopCfg.dispInfoMode = int16_t(infoMode);
  SnoopCfg.canIdForm = int16_t(idForm);
  SnoopCfg.multiLineMode = int16_t(multiLine);
  SnoopScr.hideMode = hideModeItem;
  SnoopCfg.replayIntvl = playSpeed;
  SnoopCfg.replayLoops = loopMode;
  SnoopCfg.bootInSnooper = uint8_t(bootFlag ? 1 : 0);
  SnoopCfg.dumpIndex = int16_t(dumpIndexItem < 0 ? 0 : dumpIndexItem > 99 ? 99 : dumpIndexItem);
}

// Values are loaded before the table is shown so that the items start from the current settings;
// the flags ask the menu engine to set up and redraw.
void OpenMenu(const Menu_Item* table) {
  LoadMenuValues();
  Menu_SetTable(table);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
  SnoopScr.menuOpen = 1;
}

// Stores the values first, so edits made in place survive every way of leaving the menu. The
// screen is cleared because the list does not cover all that the menu drew.
void CloseMenu() {
  StoreMenuValues();
  Menu_Close();
  SnoopScr.menuOpen = 0;
  Menu_ClrScr();
}

// What the menu asked for once the power-good question is answered (each checks the flag itself).
int askedRecordMode;
void StartAskedRecording() { SnoopStartRecording(askedRecordMode); }
void DumpWhenPowerGood() {
  if (PowerGood) SnoopDump();
}

// Decoder whose copy is in the signal editor, set by EditDecoder and used by command 205 to know
// where the result belongs; -1 before the first edit.
int editedDecoder = -1;

// Builds the decoder menu at run time because its labels contain current values. A star marks
// decoders that apply to the selected entry, and decoder i gets command code 222 + i. The labels
// are a snapshot; they change only when the list is built again.
void BuildDecoderList() {
  SnoopEntry* sel = SnoopEntryAt(SnoopScr.selected);
  Menu_Item* t = Menu_DynItems();
  int n = 0;
  t[n++] = Menu_Item{MENU_TITLE, "CAN Signal Decoders", nullptr, 0, kTitle, 0};
  t[n++] = Menu_Item{1, "Back to main menu", nullptr, 0, 0, 203};
  t[n++] = Menu_Item{1, "Add decoder id=%8.8lX", &menuIdWord, MT_S32, 0, 221};
  for (int i = 0; i < SNOOP_DECODERS; ++i) {
    const CDB_Signal& d = SnoopCfg.decoders[i];
    char name[48], escaped[32], line[MENU_DYN_LABEL];
    if (d.name[0]) std::snprintf(name, sizeof name, "%-14.14s", d.name);
    else std::snprintf(name, sizeof name, "Signal%02d      ", i + 1);
    // No value: the label is drawn as it stands, so its '%' stay single.
    std::snprintf(escaped, sizeof escaped, "%.20s", name);
    int mine = sel && SameDecoderTarget(d, sel->id);
    double value = 0;
    int64_t raw = NO_RAW;
    // A decoder can have several slots, for example one per kind; the first one with a decoded
    // value is shown.
    for (const SnoopValueSlot& v : slots)
      if (v.decoder == i && (v.flags & 2)) {
        value = v.value;
        raw = v.raw;
        break;
      }
    // Unscaled integers are printed from the raw value with all digits; anything scaled or
    // floating goes through the computed value.
    int plain = (d.type == 'U' || d.type == 'S') && d.factor == 1.0 && d.offset == 0.0;
    if (raw == NO_RAW) std::snprintf(line, sizeof line, "%c %s       --", mine ? '*' : ' ', escaped);
    else if (plain) std::snprintf(line, sizeof line, "%c %s %+12.11ld", mine ? '*' : ' ', escaped, long(raw));
    else std::snprintf(line, sizeof line, "%c %s %+12lg", mine ? '*' : ' ', escaped, value);
    std::snprintf(Menu_DynLabel(n), MENU_DYN_LABEL, "%s", line);
    t[n] = Menu_Item{1, Menu_DynLabel(n), nullptr, 0, 0, 222 + i};
    ++n;
  }
  t[n] = Menu_Item{0, nullptr, nullptr, 0, 0, 0};
  Menu_SetTable(t);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
  SnoopScr.menuOpen = 1;
}

// The editor works on a copy, so the table keeps the old definition until command 205 brings the
// result back. Its number is shown counting from 1.
void EditDecoder(int n) {
  editedDecoder = n;
  CanLogMenu_EditSignalCopy(SnoopCfg.decoders[n], n + 1);
  Menu_Flags = uint8_t(Menu_Flags | MS_SINGLE);
}

// Decode starts at each entry's firstDecoder, so this has to run whenever a decoder's message or
// position may have changed.
void RelinkDecoders() {
  for (int i = 0; i < entryCount; ++i) entries[i].firstDecoder = uint8_t(FirstDecoderFor(entries[i].id));
}

// A snooper message name for (id, bus) in the first free place; nothing when it is there or all are used.
void AddMessage(int32_t id, uint8_t bus, const char* name, const char* node) {
  // Places fill from the front, so a duplicate is met before the first free place and one pass
  // handles both.
  for (CDB_Message& m : SnoopCfg.messages) {
    if (m.id == id && m.bus == bus) return;
    if (m.id == -1) {
      m.id = id;
      m.bus = bus;
      CanLogCopyText(m.name, sizeof m.name, name);
      CanLogCopyText(m.senderNode, sizeof m.senderNode, node);
      return;
    }
  }
}

// Appends a decoder unless an equal one is there.
void AddDecoder(const CDB_Signal& s, int* added) {
  for (int i = 0; i < *added; ++i)
    if (std::memcmp(&SnoopCfg.decoders[i], &s, sizeof s) == 0) return;
  if (*added < SNOOP_DECODERS) SnoopCfg.decoders[(*added)++] = s;
}

// Messages and decoders from the application's CAN database signal table, then its CAN-signal variables.
void CopyFromApplication() {
  // The old tables are emptied first; what follows replaces them instead of adding to them.
  for (CDB_Message& m : SnoopCfg.messages) CDB_InitMessage(&m);
  for (CDB_Signal& d : SnoopCfg.decoders) CDB_InitSignal(&d);
  int added = 0;
  CANdbFileDef def;
  for (int n = 0; added < SNOOP_DECODERS && GetCANdbFileDef(n, &def); ++n) {
    // strchr also finds the terminator, so a type of 0 would pass as valid; '?' is put in its
    // place to make it fail. The first unusable row ends the database part, whereas an unusable
    // variable further down is only skipped.
    if (!std::strchr("USFD", def.type ? def.type : '?') || !std::strchr("MI", def.byteOrder ? def.byteOrder : '?') ||
        def.startBit < 0 || def.startBit > 511 || def.nbits < 1 || def.nbits > 512)
      break;
    // Bus numbers 1 to 4 become indexes 0 to 3 and 255 keeps meaning any bus. For other numbers
    // the top two bits of the id decide: 0x40000123 gives bus index 1 and, after masking, id
    // 0x123.
    uint8_t bus = def.bus >= 1 && def.bus <= 4 ? uint8_t(def.bus - 1) : def.bus == 255 ? 255 : uint8_t(def.idWord >> 30);
    int32_t id = int32_t(def.idWord & 0x3FFFFFFF);
    AddMessage(id, bus, def.msgName[0] ? def.msgName : "UnknownMsgName",
               def.nodeName[0] ? def.nodeName : "UnknownNodeName");
    CDB_Signal s;
    CDB_InitSignal(&s);
    CanLogCopyText(s.name, sizeof s.name, def.sigName[0] ? def.sigName : def.varName);
    CanLogCopyText(s.unit, sizeof s.unit, def.unit);
    s.type = char(def.type);
    s.byteOrder = char(def.byteOrder);
    s.factor = def.factor;
    s.offset = def.offset;
    s.minimum = def.minimum;
    s.maximum = def.maximum;
    s.firstBit = def.startBit;
    s.nbits = def.nbits;
    s.messageId = id;
    s.bus = bus;
    AddDecoder(s, &added);
  }
  // Then the application's CAN-signal variables.
  for (int v = 0; v < 255 && added < SNOOP_DECODERS; ++v) {
    const EEP_VarDef* var = VAR_GetDef(v);
    if (!var || var->channel != VAR_CHANNEL_CAN_SIGNAL || !var->name[0]) continue;
    const CANdbSignalDef& c = var->sig;
    if (!std::strchr("USFD", c.type ? c.type : '?') || !std::strchr("MI", c.byteOrder ? c.byteOrder : '?') ||
        c.firstBit < 0 || c.firstBit > 511 || c.nbits < 1 || c.nbits > 512)
      continue;
    uint8_t bus = uint8_t(CanBusNrToIndex(c.bus));
    int32_t id = int32_t(c.idWord & 0x3FFFFFFF);
    char node[48], msg[48];
    // Variables bring no message or node name, so both are made up: id 0x123 becomes "NN_00000123"
    // and the node is named after the variable.
    std::snprintf(node, sizeof node, "NN_%s", var->name);
    std::snprintf(msg, sizeof msg, "NN_%08lX", static_cast<unsigned long>(id));
    AddMessage(id, bus, msg, node);
    CDB_Signal s;
    CDB_InitSignal(&s);
    CanLogCopyText(s.name, sizeof s.name, var->name);
    CanLogCopyText(s.unit, sizeof s.unit, var->unit);
    s.type = char(c.type);
    s.byteOrder = char(c.byteOrder);
    s.factor = c.factor;
    s.offset = c.offset;
    s.minimum = var->minimum;
    s.maximum = var->maximum;
    s.firstBit = c.firstBit;
    s.nbits = c.nbits;
    s.muxNbits = c.mux.nbits;
    s.muxFirstBit = c.mux.firstBit;
    // A letter of 0 leaves the byte order that CDB_InitSignal set.
    if (c.mux.letter) s.muxByteOrder = char(c.mux.letter);
    s.muxValue = c.mux.id;
    s.messageId = id;
    s.bus = bus;
    AddDecoder(s, &added);
  }
  // Entries already in the list still point into the replaced table, so their first decoder is
  // looked up again.
  RelinkDecoders();
}

}  // namespace

// ---- Mode and list -------------------------------------------------------------------------------

void SnoopCopyFromApplication() { CopyFromApplication(); }

int SnoopActive() { return active; }
uint32_t SnoopLost() { return CanLogCount.lost - SnoopScr.lostAtClear; }
int SnoopEntryCount() { return entryCount; }
const SnoopValueSlot* SnoopValue(int slot) { return slot >= 0 && slot < SNOOP_VALUE_SLOTS ? &slots[slot] : nullptr; }

// Takes a position in sorted order and returns null outside the list. The pointer stays on the
// same entry when frames are inserted, but the position may then belong to another one.
SnoopEntry* SnoopEntryAt(int p) { return p >= 0 && p < entryCount ? &entries[sortedIndex[p].entry] : nullptr; }
int SnoopEntryNumberAt(int p) { return p >= 0 && p < entryCount ? sortedIndex[p].entry : -1; }

// Empties entries, index and value slots and frees the slots by setting their decoder to 255.
// Marks, hide flags and actions go too, since they live in the entries. The frame kind column
// disappears until the next FD frame because anyFd is reset.
void SnoopClearList() {
  entryCount = 0;
  std::memset(entries, 0, sizeof entries);
  for (SnoopValueSlot& s : slots) s = SnoopValueSlot{NO_RAW, 0.0, 0, 0, 0, 255, 0, 0};
  SnoopScr.selected = SnoopScr.firstShown = 0;
  SnoopScr.anyFd = 0;
}

// Halts the logger, resets the list and switches reception over to the snooper. Returns 0 without
// touching anything when already active.
int SnoopStart() {
  if (active) return 0;
  CanLogHalt();
  if (!configRead) {
    configRead = 1;
    char path[600];
    CanLogPathOf("SNOOPER.CFG", path, sizeof path);
    if (path[0]) SnoopReadConfig(path);
  }
  HelpWnd_Hide();
  Menu_Close();
  // This wipes all screen state, so the counter bases below must be noted after it.
  SnoopScr = SnoopScreenState{};
  SnoopScr.rxAtClear = CanLogCount.received;
  SnoopScr.txAtClear = CanLogCount.sent;
  SnoopScr.lostAtClear = CanLogCount.lost;
  SnoopClearList();
  CanLogClearBuffers();
  active = 1;
  // Reception is enabled only after list, counters and buffers have been reset, so no old frames
  // are counted as new.
  CanLogEnableReceive();
  SelectFont();
  PlaceErrorWindow();
  dragging = 0;
  PlainColours();
  Menu_ClrScr();
  return 1;
}

// An open question is cancelled first so its callback cannot start a recording later, then
// recording and menu are closed while the snooper still counts as active. After that the buffers
// and the id table are put in order for the logger.
void SnoopQuit() {
  if (!active) return;
  if (CanLogMenu_QuestionOpen()) MessageBoxModal_Cancel();
  SnoopStopRecordReplay();
  if (SnoopScr.menuOpen) CloseMenu();
  active = 0;
  SnoopClearList();
  CanLogClearBuffers();
  CanLogRebuildIdTable();
  CanLogCount.lastLoggedTime = 0;
  Menu_ClrScr();
}

int SnoopFindEntry(uint32_t id, uint8_t flags) {
  int found;
  int at = Search(id, flags, &found);
  return found ? sortedIndex[at].entry : -1;
}

// Finds or creates the entry for this id and flags, then updates it. The order matters: period and
// previous time need the old time stamp, and decoding needs the new data already in the entry.
void SnoopPutFrame(uint8_t code, uint8_t flags, uint32_t time, uint32_t id, const uint8_t* data, int length) {
  // Done before the list is searched, so recording everything goes on even when the list is full
  // and new ids are dropped.
  if (SnoopRecMode == SNOOP_REC_ALL) SnoopRecordFrame(code, flags, time, id, data, length);
  int found;
  int at = Search(id, flags, &found);
  int n;
  if (found) {
    n = sortedIndex[at].entry;
  } else {
    if (entryCount >= SNOOP_MAX_ENTRIES) return;
    // Opens a gap in the index only. The new entry itself goes to the end of entries, so existing
    // entry numbers do not change.
    std::memmove(&sortedIndex[at + 1], &sortedIndex[at], sizeof(IndexRecord) * size_t(entryCount - at));
    n = entryCount;
    sortedIndex[at] = IndexRecord{id, flags, uint16_t(n)};
    entries[n] = SnoopEntry{};
    entries[n].firstDecoder = uint8_t(FirstDecoderFor(id));
    ++entryCount;
    // An insert at or above the selection moves the selected entry down one place, so the position
    // follows it: selected 3 and an insert at 1 gives 4. The very first entry needs no shift.
    if (entryCount > 1 && at <= SnoopScr.selected && SnoopScr.selected < SNOOP_MAX_ENTRIES - 1) ++SnoopScr.selected;
  }
  SnoopEntry& e = entries[n];
  e.previousTime = e.time;
  if (e.count > 0) {
    // Unsigned subtraction stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    // Gaps of 0xFFFFFF ticks or more, about 419 seconds, are not taken as a period. The count test
    // above keeps the first frame out, as it has no predecessor.
    uint32_t d = time - e.time;
    if (d < 0xFFFFFF && d > e.maxPeriod) e.maxPeriod = d;
  }
  // The mark is stored in the entry, so this can only be decided after the lookup.
  if (SnoopRecMode == SNOOP_REC_MARKED && (e.selection & 1)) SnoopRecordFrame(code, flags, time, id, data, length);
  if (length > 64) length = 64;
  if (length < 0) length = 0;
  e.code = code;
  e.length = uint8_t(length);
  e.flags = flags;
  e.time = time;
  e.id = id;
  // A shorter frame would otherwise leave bytes of the previous one behind its data.
  std::memset(e.data, 0, sizeof e.data);
  std::memcpy(e.data, data, size_t(length));
  ++e.count;
  e.changed = 0xFF;
  if (flags & CANFRAME_FLAG_FD) SnoopScr.anyFd = 1;
  Sound(e.action & 0x0F);
  if (e.firstDecoder != 255) Decode(e);
}

// Builds one list line: identifier, frame kind if needed, data bytes and the additional info right
// of them. Returns 1 when not all bytes fitted, which DrawList uses to add data rows. An invalid
// entry number gives an empty line, and the buffer needs width + 1 bytes.
int SnoopFormatLine(int n, char* buffer, int width) {
  if (width < 1) return 0;
  buffer[0] = 0;
  if (n < 0 || n >= entryCount) return 0;
  const SnoopEntry& e = entries[n];
  char info[40] = "";
  int32_t dt = int32_t(e.time - e.previousTime);
  switch (SnoopCfg.dispInfoMode) {
    case 1: std::snprintf(info, sizeof info, "c=%ld", long(e.count)); break;
    case 2: std::snprintf(info, sizeof info, "t=%ld", long(e.time)); break;
    case 3: {
      // Time runs at 40000 ticks a second, so 4000 ticks show as "p=100" in milliseconds. From
      // 10000 on it changes to seconds: 480000 ticks show as "p=12s". The 64-bit product avoids
      // overflow for long gaps.
      long p = long(int64_t(dt) * 1000 / 40000);
      if (p < 10000) std::snprintf(info, sizeof info, "p=%ld", p);
      else std::snprintf(info, sizeof info, "p=%lds", p / 1000);
      break;
    }
    case 4: {
      // f is in tenths of a hertz. 4000 ticks give 100 and show as "f=10"; 60000 ticks give 6 and
      // show as "f=0.6". The fraction appears only below 1 Hz, and a zero or negative distance
      // shows 0.0 instead of dividing.
      long f = dt > 0 ? long(400000 / dt) : 0;
      if (f > 9) std::snprintf(info, sizeof info, "f=%ld", f / 10);
      else std::snprintf(info, sizeof info, "f=%ld.%01ld", f / 10, f % 10);
      break;
    }
    case 5: {
      long p = long(int64_t(e.maxPeriod) * 1000 / 40000);
      if (p < 10000) std::snprintf(info, sizeof info, "P=%ld", p);
      else std::snprintf(info, sizeof info, "P=%lds", p / 1000);
      break;
    }
    default: break;
  }
  int infoLen = int(std::strlen(info));
  // At least 8 cells are reserved so that the info column does not jump when its text gets a digit
  // longer; on very narrow lines it shrinks to leave 4 cells for the rest.
  int lenForColumn = infoLen < 8 ? 8 : infoLen;
  if (lenForColumn > width - 4) lenForColumn = width - 4 > 0 ? width - 4 : 0;
  int infoCol = width - lenForColumn;
  int at = 0;
  char text[64];
  const char* name = nullptr;
  if (SnoopCfg.canIdForm == 3 && MessageNameFor(e.id, &name)) {
    int w = SymbolicWidth();
    int room = w - 1;
    int len = int(strnlen(name, 40));
    // Keeps the last character of a shortened name, since names often differ only there. With a
    // room of 39, a name of 40 characters becomes its first 37, a tilde and the last one.
    if (len > room && room >= 3) std::snprintf(text, sizeof text, "%.*s~%c", room - 2, name, name[len - 1]);
    else std::snprintf(text, sizeof text, "%.*s", room, name);
    Append(buffer, width, &at, text);
    PadTo(buffer, width, &at, w);
  } else {
    std::snprintf(text, sizeof text, "%d ", int(e.id >> 30) + 1);
    Append(buffer, width, &at, text);
    uint32_t id = e.id & 0x1FFFFFFF;
    if (SnoopCfg.canIdForm == 1) std::snprintf(text, sizeof text, "%8.8ld ", long(id));
    else if (e.id & 0x20000000) std::snprintf(text, sizeof text, "%8.8lX ", static_cast<unsigned long>(id));
    else std::snprintf(text, sizeof text, "%3.3lX      ", static_cast<unsigned long>(id));
    Append(buffer, width, &at, text);
    // Identifiers without a name are padded to the symbolic width as well, to line up with the
    // named ones.
    PadTo(buffer, width, &at, SnoopCfg.canIdForm <= 1 ? 10 : SymbolicWidth());
  }
  if (SnoopScr.anyFd) {
    const char* kind = "CAN";
    // The order decides when several flags are set: 0x80 hides the others, and the pair 0x28 must
    // be tested before its single bits.
    if (e.flags & 0x80) kind = "ESI";
    else if (e.flags & 0x40) kind = "BRS";
    else if ((e.flags & 0x28) == 0x28) kind = "RRS";
    else if (e.flags & 0x20) kind = "FDF";
    else if (e.flags & 0x08) kind = "RTR";
    std::snprintf(text, sizeof text, "%s [%02d] ", kind, e.length);
    Append(buffer, width, &at, text);
  }
  int cut = 0;
  for (int b = 0; b < e.length; ++b) {
    // Four cells before the info column stay free for the two dots and a gap. With width 40 and an
    // info text of up to 8 cells the column is 32, so with data starting at 11 five bytes fit and
    // the dots take cells 26 and 27.
    if (at + 3 > infoCol - 4) {
      Append(buffer, width, &at, "..");
      cut = 1;
      break;
    }
    std::snprintf(text, sizeof text, "%2.2X ", e.data[b]);
    Append(buffer, width, &at, text);
  }
  PadTo(buffer, width, &at, infoCol);
  Append(buffer, width, &at, info);
  return cut;
}

// ---- Screen and keys -----------------------------------------------------------------------------

void SnoopShowErrors(uint32_t status) {
  if (status > SnoopScr.errorWord && SnoopScr.errorWindow != 2 && SnoopScr.errorWindow != 3) SnoopScr.errorWindow = 2;
  if (status) SnoopScr.errorHold = 5;
  else if (SnoopScr.errorHold == 0 && SnoopScr.errorWindow == 2) {
    SnoopScr.errorWindow = 0;
    Menu_ClrScr();
  }
  // Stored last because the test above compares with the status of the previous step.
  SnoopScr.errorWord = status;
}

// One pass of the screen: an open question comes before everything, then the error status, then
// menu or list. It must be called again and again, as the menu and the question advance by one
// step per call.
void SnoopScreen() {
  if (!active) return;
  if (CanLogMenu_QuestionOpen()) {
    if (!CanLogMenu_QuestionStep()) return;
    Menu_ClrScr();
  }
  uint32_t status = 0;
  // One byte per bus, the same layout DrawErrorWindow takes apart.
  for (int bus = 0; bus < 4; ++bus) status |= uint32_t(CanDrv_GetStatus(bus)) << (8 * bus);
  SelectFont();
  PlainColours();
  SnoopShowErrors(status);
  // A visible error window suspends the menu. The menu stays open beneath and goes on once the
  // window is gone.
  if (SnoopScr.menuOpen && SnoopScr.errorWindow < 2) {
    int code = Menu_Run();
    if (code) SnoopMenuCommand(code);
    if (SnoopScr.menuOpen) return;
  }
  if (!SnoopScr.menuOpen) {
    DrawTitle();
    DrawList();
  }
  if (SnoopScr.errorWindow >= 2) DrawErrorWindow();
}

// Either pointer may be null. The position is filled in even when the window is closed; the result
// tells whether it is shown.
int SnoopErrorWindowCell(int* column, int* row) {
  if (column) *column = errorBox.x1;
  if (row) *row = errorBox.y1;
  return SnoopScr.errorWindow >= 2;
}

// Turns pen pixels into character cells and returns 1 when the event was used. A return of 0 with
// an open menu leaves the touch to the menu engine.
int SnoopInput(const InputMessage* msg) {
  if (!active || !msg) return 0;
  if (msg->code != MSG_PENDOWN && msg->code != MSG_PENUP && msg->code != MSG_PENMOVE) return 0;
  // The open menu takes its touches itself (its title row and items).
  if (SnoopScr.menuOpen && SnoopScr.errorWindow < 2) return 0;
  // The cell size must belong to the font of the snooper's screen before pixels are divided by it.
  SelectFont();
  int col = msg->param1 / cellWidth, row = msg->param2 / cellHeight;
  if (msg->code == MSG_PENDOWN) SnoopPenDown(col, row);
  else if (msg->code == MSG_PENMOVE) SnoopPenMove(col, row);
  else SnoopPenUp(col, row);
  return 1;
}

void SnoopPenDown(int col, int row) {
  dragging = 0;
  const CellBox& b = errorBox;
  if (SnoopScr.errorWindow >= 2 && col >= b.x1 && col <= b.x2 && row >= b.y1 && row <= b.y2) dragging = 1;
  dragCol = col;
  dragRow = row;
}

void SnoopPenMove(int col, int row) {
  if (!dragging) return;
  int dx = col - dragCol, dy = row - dragRow;
  // Movements of a single cell are ignored so that a shaky tap does not drag the window. The start
  // cell stays put meanwhile, so from column 10 a move to 11 does nothing and one to 12 shifts the
  // window by 2.
  if (dx > 1 || dx < -1 || dy > 1 || dy < -1) {
    MoveErrorWindow(dx, dy);
    dragCol = col;
    dragRow = row;
    dragging = 2;
    PlainColours();
    Menu_ClrScr();
  }
}

void SnoopPenUp(int col, int row) {
  int inWindow = dragging;
  if (dragging) SnoopPenMove(col, row);
  dragging = 0;
  // A press that began in the error window never acts as a key or a selection, even if it was
  // released elsewhere.
  if (inWindow) return;
  if (row == 0) {
    // Cell ranges of the title row and the keys they stand for. After the 9 leading characters,
    // "F1:Mark F2:Hide" puts F1 at column 9, F2 at 17 and F3 at 25. A change of the title text
    // needs the same change here.
    static const struct { int from, to, key; } kTitleKeys[] = {
        {9, 15, 59}, {17, 23, 60}, {25, 31, 61}, {33, 39, 13}, {40, 43, 15}};
    for (const auto& k : kTitleKeys)
      if (col >= k.from && col <= k.to) SnoopKey(k.key);
    return;
  }
  if (SnoopScr.menuOpen || SnoopScr.errorWindow == 3) return;
  if (row >= 1 && row <= SnoopScr.linesPerPage && row < SNOOP_SCREEN_ROWS && rowPosition[row] >= 0) {
    SnoopScr.selected = rowPosition[row];
    Menu_ClrScr();
  }
}

// Offers the key in a fixed order: open question, help, error window, menu, list. The first one
// that applies consumes it.
void SnoopKey(int key) {
  if (!active || key <= 0) return;
  if (CanLogMenu_QuestionKey(key)) return;
  if (key == 15) {
    if (SnoopScr.menuOpen) CloseMenu();
    HelpWnd_ShowPage(SnoopScr.errorWindow >= 2 ? 12 : 10, nullptr);
    return;
  }
  if (SnoopScr.errorWindow >= 2) {
    uint32_t w = SnoopScr.errorWord;
    if (key == 13 && ((w & 0x80) || (w & 0x8000))) {
      if (w & 0x80) {
        CanDrv_InitBus(0, APPL_Bus1BitRate(), 0, 0, 0);
        CanDrv_SetRxFilter(0, 0, 0);
      }
      return;
    }
    // State 1 instead of 0 marks the window as dismissed; SnoopShowErrors opens it again when the
    // status rises.
    SnoopScr.errorWindow = 1;
    Menu_ClrScr();
    return;
  }
  if (SnoopScr.menuOpen) {
    if (key == 27 || key == 61) {
      CloseMenu();
      return;
    }
    Menu_PushKey(key);
    return;
  }
  switch (key) {
    case 13: OpenMenu(kMainMenu); return;
    case 61: SnoopScr.keyMode = (SnoopScr.keyMode + 1) & 3; return;
    case 72: SnoopScr.selected = Move(SnoopScr.selected, -1); return;
    case 80: SnoopScr.selected = Move(SnoopScr.selected, 1); return;
    case 59: case 60: {
      int f2 = key == 60;
      switch (SnoopScr.keyMode) {
        // A page step is one entry less than the page so that one line stays in view: 14 lines
        // move 13 entries.
        case 0: SnoopScr.selected = Move(SnoopScr.selected, (f2 ? 1 : -1) * (SnoopScr.linesPerPage > 2 ? SnoopScr.linesPerPage - 1 : 1)); break;
        case 1:
          // Exclusive or, so pressing the same key again removes the mark or the hide flag.
          if (SnoopEntry* e = SnoopEntryAt(SnoopScr.selected)) e->selection ^= uint8_t(f2 ? 2 : 1);
          break;
        case 2:
          if (f2) SnoopScr.hOffset = SnoopScr.hOffset < 200 ? SnoopScr.hOffset + 1 : 200;
          else SnoopScr.hOffset = 0;
          break;
        default:
          if (f2) SnoopDump();
          else SnoopCfg.multiLineMode = int16_t(SnoopCfg.multiLineMode == 0 ? 2 : SnoopCfg.multiLineMode == 2 ? 1 : 0);
      }
      Menu_ClrScr();
      return;
    }
    default: return;
  }
}

// Carries out a menu command. The menu's copies are stored first, so they must have been loaded by
// OpenMenu or LoadMenuValues before. Returns 0 only for quitting.
int SnoopMenuCommand(int code) {
  StoreMenuValues();
  SnoopEntry* sel = SnoopEntryAt(SnoopScr.selected);
  switch (code) {
    case 200: CloseMenu(); return 1;
    case 201: CloseMenu(); SnoopQuit(); return 0;
    case 202: CloseMenu(); HelpWnd_ShowPage(10, nullptr); return 1;
    case 203: OpenMenu(kMainMenu); return 1;
    case 206:
      SnoopClearList();
      // New counter bases make the status line count from zero again along with the emptied list.
      SnoopScr.rxAtClear = CanLogCount.received;
      SnoopScr.txAtClear = CanLogCount.sent;
      SnoopScr.lostAtClear = CanLogCount.lost;
      CloseMenu();
      return 1;
    case 207: OpenMenu(kActionsMenu); return 1;
    case 208: if (sel) sel->action = uint8_t(menuAction & 0x0F); return 1;
    case 209: if (sel) sel->selection = uint8_t((sel->selection & ~2) | (menuHidden ? 2 : 0)); return 1;
    // Applies to every entry in the list, not just the selected one; marks and hide flags are
    // kept.
    case 210: for (int i = 0; i < entryCount; ++i) entries[i].action = 0; return 1;
    // BuildDecoderList does not load the menu values itself, unlike OpenMenu, and the add item
    // shows the selected id from them.
    case 211: case 220: LoadMenuValues(); BuildDecoderList(); return 1;
    case 212:
      OpenMenu(kCanMenu);
      bus1Rate = APPL_UserSettings().canBaud[0];
      bus2Rate = APPL_UserSettings().canBaud[1];
      return 1;
    case 213:
      if (Menu_Status() & (MST_CHANGED | MST_EDIT_OFF)) {
        APPL_UserSettings().canBaud[0] = uint16_t(bus1Rate);
        CanDrv_InitBus(0, bus1Rate, 0, fd1Rate, 0);
        CanDrv_SetRxFilter(0, 0, 0);
      }
      return 1;
    case 217: CloseMenu(); SnoopScr.errorWindow = 3; return 1;
    case 221: {
      int n = 0;
      while (n < SNOOP_DECODERS && SnoopCfg.decoders[n].messageId != -1) ++n;
      if (n >= SNOOP_DECODERS) n = 0;
      if (sel) {
        // The id is split the way SameDecoderTarget expects it: 0x80000321 becomes message 0x321
        // on bus index 2.
        SnoopCfg.decoders[n].messageId = int32_t(sel->id & 0x3FFFFFFF);
        SnoopCfg.decoders[n].bus = uint8_t(sel->id >> 30);
      }
      EditDecoder(n);
      return 1;
    }
    // Ends an edit begun by EditDecoder. The decoder's slots are freed because their values come
    // from the old definition, and the entries are relinked because its message may have changed.
    case 205:
      if (editedDecoder >= 0 && editedDecoder < SNOOP_DECODERS) {
        CanLogMenu_StoreEditedSignal();
        SnoopCfg.decoders[editedDecoder] = CanLogMenu_EditCopyForTest();
        for (SnoopValueSlot& v : slots)
          if (v.decoder == editedDecoder) v = SnoopValueSlot{NO_RAW, 0.0, 0, 0, 0, 255, 0, 0};
        RelinkDecoders();
      }
      BuildDecoderList();
      return 1;
    case 218: OpenMenu(kDisplayMenu); return 1;
    case 254: case 262: OpenMenu(kRecordMenu); return 1;
    case 255: {
      // The choice of a recorded file: the .asc and .txt files of the logger folder.
      static char names[SNOOP_FILE_CHOICES][17];
      fileCount = SnoopListReplayFiles(names, SNOOP_FILE_CHOICES);
      fileNames = names;
      Menu_Item* t = Menu_DynItems();
      int n = 0;
      t[n++] = Menu_Item{MENU_TITLE, "Select Recorded File", nullptr, 0, kTitle, 0};
      t[n++] = Menu_Item{1, "Back to previous menu", nullptr, 0, 0, 262};
      for (int i = 0; i < fileCount; ++i) t[n++] = Menu_Item{1, names[i], nullptr, 0, 0, 300 + i};
      t[n] = Menu_Item{0, nullptr, nullptr, 0, 0, 0};
      Menu_SetTable(t);
      Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
      return 1;
    }
    case 256: {
      int wasRecording = SnoopRecMode == SNOOP_REC_ALL || SnoopRecMode == SNOOP_REC_MARKED;
      SnoopStopRecordReplay();
      // The file name advances only after a recording; stopping a replay keeps the chosen file.
      if (wasRecording) SnoopNextFileName(SnoopCfg.replayFile);
      LoadMenuValues();
      return 1;
    }
    case 257: case 258:
      CloseMenu();
      // The codes are laid out so that subtracting 256 gives the mode: 257 and 258 become 1 and 2
      // for recording, and 259 and 260 below become 3 and 4 for replay. Renumbering the menu codes
      // would change the modes.
      askedRecordMode = code - 256;
      CanLogMenu_AskPowerGood(StartAskedRecording);
      return 1;
    case 259: case 260: SnoopStartReplay(code - 256); CloseMenu(); return 1;
    case 261: OpenMenu(kRecordOptions); return 1;
    case 263: OpenMenu(kOtherMenu); return 1;
    case 264: {
      char path[600];
      CanLogPathOf("SNOOPER.CFG", path, sizeof path);
      CanLogMakeFolder();
      if (path[0]) SnoopWriteConfig(path);
      return 1;
    }
    case 265: {
      char path[600];
      CanLogPathOf("SNOOPER.CFG", path, sizeof path);
      if (path[0]) SnoopReadConfig(path);
      // The file may have changed any setting, so the menu's copies are refreshed before the next
      // command stores them.
      LoadMenuValues();
      return 1;
    }
    case 266:
      for (int i = 0; i < SNOOP_MESSAGES; ++i) SnoopCfg.messages[i] = CanLogCfg.db.messages[i];
      for (int i = 0; i < SNOOP_DECODERS; ++i) SnoopCfg.decoders[i] = CanLogCfg.signals[i];
      for (int i = 0; i < entryCount; ++i) entries[i].firstDecoder = uint8_t(FirstDecoderFor(entries[i].id));
      return 1;
    case 267: SnoopCopyFromApplication(); return 1;
    case 268:
      CloseMenu();
      CanLogMenu_AskPowerGood(DumpWhenPowerGood);
      return 1;
    case 269:
      SnoopStopRecordReplay();
      SetPowerGoodFlag(0);
      LoadMenuValues();
      return 1;
    default:
      // Codes built at run time: 222 upwards for decoders and 300 upwards for files. The file
      // count is checked so that a code without a listed file is ignored.
      if (code >= 222 && code < 222 + SNOOP_DECODERS) {
        EditDecoder(code - 222);
        return 1;
      }
      if (code >= 300 && code < 300 + fileCount && fileNames) {
        CanLogCopyText(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, fileNames[code - 300]);
        OpenMenu(kRecordMenu);
      }
      return 1;
  }
}

// ---- Terminal entry points ------------------------------------------------------------------------

void Snooper_EndScreenMode() { SnoopQuit(); }
int Snooper_ScreenActive() { return active; }
// Reports the key as handled in every case, even when SnoopKey had no use for it.
int Snooper_HandleKey(int key) {
  SnoopKey(key);
  return 1;
}
void Snooper_ScreenStep() { SnoopScreen(); }
