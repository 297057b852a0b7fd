// sys_diag.cpp — the integrity check and the diagnostic list screens.
#include "terminal/system/sys_diag.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/core/app_data.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/main_task.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_daq.h"
#include "terminal/core/var_update.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"

// Shows the diagnostic screens as steps that are called again and again: a call sets up on first
// entry, draws when a redraw is asked for, yields to the host, takes one key and returns 1 to stay
// or the result of SysMenu_EndScreen() to leave. The list screens share one position and row
// buffer in ls, so what one screen leaves there is seen by the next until SysDiag_ResetListState
// clears it. Besides the screens, the integrity check compares guard bytes with constants and logs
// a failure once. SysDiag_InitGuards has to run before the first check, because the guards start
// as zero.
int (*SysDiag_DaqReader)(int channel, SysDiag_DaqInfo* out) = SysDiag_ReadDaqChannel;

namespace {

// Position and row buffer shared by the list screens. The first visible row is `first`, and
// `hOffset` counts the characters cut off at the left of a scrolled row. A row callback writes its
// text into `line`, which DrawSelectionList then prints.
struct ListState {
  int32_t selected, first, hOffset, rows;
  // The page number while the page-line screen is up; that screen sets it to 0 on first entry.
  int counter;
  int widest;   // the widest row the list showed: RIGHT goes on until its end is shown
  char line[304];
} ls;

// The guard bytes sit between the blocks they watch over: a write that runs past one block changes them.
struct GuardedState {
  uint8_t startGuard;   // 0x6F
  // The integrity check accepts 0 and 1 here; any other value counts as damage, just like a
  // changed guard byte.
  int32_t stateWord;
  uint8_t runtimeGuardA;   // 0xAB
  uint8_t runtimeGuardB;   // 0xCD
  uint8_t compilerGuardA;  // 0xEF
  uint8_t compilerGuardB;  // 0xEE
} guarded;

// Latch that limits the error history to one integrity entry. It stays set until
// SysDiag_ClearIntegrityLatch or SysDiag_InitGuards clears it.
int reported;
int checkRunning;
int structPage;
int browsedPage;
int browseShownTick = -1;
// The run mode found on entry to the page browser, kept so that leaving resumes mode 1 only if it
// was active before.
int browseSavedRunMode;

int Key() { return SysMenu_GetKey(); }

// A row of a list. A list whose LEFT/RIGHT move the horizontal offset shows the row from there on,
// cut at the screen's width; a list whose keys do not shows the whole row (a screen that is too
// narrow for it continues it on the next rows).
void PutRow(const char* text, bool scrolls = true) {
  if (!scrolls) {
    Menu_PutString(text);
    Menu_ClrEol();
    Menu_PutString("\r\n");
    return;
  }
  // With 40 columns, an offset of 10 and a row of 56 characters, this prints characters 10 to 49.
  // As 46 characters remain from the offset on, the menu is told that columns are hidden. A row
  // shorter than the offset prints as an empty line, so the rows below keep their places.
  int cols = SysMenu_TextColumns();
  int len = int(std::strlen(text));
  // Measured on the full text, before cutting, because the key handlers derive the limit for RIGHT
  // from it.
  if (len > ls.widest) ls.widest = len;
  std::string shown = len > ls.hOffset ? std::string(text + ls.hOffset, size_t(std::min(cols, len - ls.hOffset))) : "";
  if (len - ls.hOffset > cols) Menu_NoteColumnsScrolledOut();   // RIGHT reaches the rest
  Menu_PutString(shown.c_str());
  Menu_ClrEol();
  Menu_PutString("\r\n");
}

// The low 32 bits of a host address: the address column keeps the terminal's eight digits.
unsigned long Addr32(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu); }

// A list with a selection below its fixed heading rows: the selected row is inverted and kept
// within the rows the screen shows.
template <typename RowFn>
void DrawSelectionList(int headingRows, int count, RowFn row, bool scrolls = true) {
  // The window moves just far enough to contain the selection. With 16 text rows and 2 heading
  // rows, 14 rows are shown; selecting row 14 while first is 0 moves first to 1, so rows 1 to 14
  // appear. At least one row is shown even if the headings fill the screen.
  int shown = SysMenu_TextRows() - headingRows;
  if (shown < 1) shown = 1;
  if (ls.selected < ls.first) ls.first = ls.selected;
  if (ls.selected >= ls.first + shown) ls.first = ls.selected - shown + 1;
  for (int r = 0; r < shown && ls.first + r < count; ++r) {
    int n = ls.first + r;
    // Emptied before the callback runs, because a callback may return without writing; the row
    // then comes out blank instead of repeating the one above.
    ls.line[0] = 0;
    row(n);
    Menu_SetDrawMode(n == ls.selected ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
    PutRow(ls.line, scrolls);
    Menu_SetDrawMode(LCD_MODE_NORMAL);
  }
}

// Enter, Esc, F3 and F4 leave a screen. Screens that give one of these keys another meaning must
// test it before calling this.
int LeaveKey(int key) { return key == 13 || key == 27 || key == 0x3D || key == 0x3E; }

// Scrolled lists: UP/DOWN move the first row, LEFT/RIGHT the horizontal offset. 0 when the key leaves.
int ScrollKeys(int key, int maxFirst) {
  // A leaving key returns before the redraw request; every other value, even one that moves
  // nothing, asks for a redraw. Key 0 would do so too, so callers must sort out "no key" first or
  // the screen is redrawn on each poll.
  switch (key) {
    case 0x48: if (ls.first > 0) --ls.first; break;
    case 0x50: if (ls.first < maxFirst) ++ls.first; break;
    case 0x4B: case 0x3B: if (ls.hOffset > 0) --ls.hOffset; break;
    // Stops when the end of the widest row is visible: 56 characters on 40 columns allow offsets
    // up to 16. The width only grows until SysDiag_ResetListState, so it also covers rows that
    // have scrolled out of view.
    case 0x4D: case 0x3C: if (ls.hOffset < ls.widest - SysMenu_TextColumns()) ++ls.hOffset; break;
    default: if (LeaveKey(key)) return 0;
  }
  SysMenu_Redraw = 1;
  return 1;
}

// One line of a size page: a printf format with a single %d and the number to put in it.
struct SizeLine {
  const char* format;
  int value;
};
// Pages with fewer than nine lines leave the rest zero-initialised; the drawing loop recognises
// those by their null format and skips them.
struct SizePage {
  const char* heading;
  SizeLine lines[9];
};
// The numbers are constants typed into the table, not sizeof results, so they don't follow a
// change to a structure. SysDiag_StructSizes wraps its page index at 7, which has to change
// together with the number of entries here.
const SizePage kSizePages[8] = {
    {"\r\n Firmware switches & macros",
     {{"\r\n  MAX_SDO_CLIENT_CHNLS  = %d", 2},
      {"\r\n  MAX_PDO_CHANNELS      = %d", 4},
      {"\r\n  MAX_NR_OF_VARIABLES   = %d", 255},
      {"\r\n  MAX_GLOBAL_EVENT_DEFS = %d", 100},
      {"\r\n  MAX_COMMANDS_PER_PAGE = %d", 150},
      {"\r\n  MAX_DISPLAY_PAGES_WOS = %d", 256},
      {"\r\n  MAX_ICON_MEMORY_SIZE  = %d", 1048576},
      {"\r\n  MAX_TEXT_ARRAY_LINES  = %d", 4096}}},
    {"\r\n Max STRING LENGTHs",
     {{"\r\n  MAX_FORMAT_STRING_LEN = %d", 511},
      {"\r\n  MAX_DISPL_EXPR_LENGTH = %d", 64},
      {"\r\n  MAX_EVENT_STRING_LEN  = %d", 128},
      {"\r\n  MAX_REACTION_STR_LEN  = %d", 128},
      {"\r\n  MAX_COMMAND_LINE_LEN  = %d", 255},
      {"\r\n  MAX_PAGE_NAME_LENGTH  = %d", 16},
      {"\r\n  MAX_VAR_NAME_LENGTH   = %d", 40},
      {"\r\n  MAX_ICON_NAME_LENGTH  = %d", 40},
      {"\r\n  MAX_TEXT_ARRAY_LINE_L = %d", 80}}},
    {"\r\n Display Page Structs",
     {{"\r\n  EEP_DisplDef = %d", 632},
      {"\r\n  EEP_EventDef = %d", 258},
      {"\r\n  EEP_CmdlineDef=%d", 256},
      {"\r\n  EEP_CmdDefU = %d", 632},
      {"\r\n  EEP_Command = %d", 656},
      {"\r\n  Page_Header = %d", 104},
      {"\r\n  EEP_PageDef = %d", 98504}}},
    {"\r\n Communication Channel Structs",
     {{"\r\n  EEP_SdoChnl= %d", 12}, {"\r\n  EEP_PdoChnl= %d", 12}, {"\r\n  EEP_SdoDef = %d", 8}, {"\r\n  EEP_PdoDef = %d", 2}}},
    {"\r\n VAR Definition Structs",
     {{"\r\n  CANdbFileDef    = %d", 504},
      {"\r\n  CANdbSignalDef  = %d", 48},
      {"\r\n  EEP_VarDefUnion = %d", 8},
      {"\r\n  EEP_VarDef      = %d", 404},
      {"\r\n\n  T_BIOS_CFG      = %d", 32}}},
    {"\r\n Miscellaneous FLASH Structures",
     {{"\r\n  TextLine= %d", 88},
      {"\r\n  DisplDef= %d", 632},
      {"\r\n  EventDef= %d", 258},
      {"\r\n  CmdlineD= %d", 256},
      {"\r\n  CmdDefU = %d", 632},
      {"\r\n  EEP_Cmd = %d", 656},
      {"\r\n  GlbEvts = %d", 65600}}},
    {"\r\n Miscellaneous RAM Structs",
     {{"\r\n  PageHdr = %d", 104},
      {"\r\n  IconHdr = %d", 60},
      {"\r\n  MemHdr  = %d", 16},
      {"\r\n  PageInfo= %d", 28},
      {"\r\n  VarVals = %d", 72},
      {"\r\n  SdoChnIn= %d", 3},
      {"\r\n  PdoData = %d", 96}}},
    {"\r\n More RAM Structures",
     {{"\r\n  KlvCommand  = %d", 684},
      {"\r\n  DisplayValue= %d", 88},
      {"\r\n  TouchArea   = %d", 16},
      {"\r\n  DisplayPage = %d", 119104},
      {"\r\n  IconHeader  = %d", 60}}}};

// Turns a source number into the text of the Source column, written into the caller's buffer,
// which is also returned. Numbers below 1000 are variable indexes, higher ones are inputs counted
// from the start of their range: 1012 gives "dig_in[2]". Gaps such as 1009, and negative numbers,
// give "Unused".
const char* DaqSourceName(int32_t source, char* buf, int size) {
  if (source >= 0 && source < 1000) {
    const EEP_VarDef* def = VAR_GetDef(source);
    // A first name byte of 0 or 0xFF marks an entry without a definition. Such a source is shown
    // by its index, so the row still tells what the channel points to.
    if (def && def->name[0] && uint8_t(def->name[0]) != 0xFF) std::snprintf(buf, size_t(size), "%.16s", def->name);
    else std::snprintf(buf, size_t(size), "Undefd[%d]", int(source));
  } else if (source >= 1000 && source <= 1007) {
    std::snprintf(buf, size_t(size), "ana_in[%d]", int(source - 1000));
  } else if (source == 1008) {
    std::snprintf(buf, size_t(size), "mic_in");
  } else if (source >= 1010 && source <= 1013) {
    std::snprintf(buf, size_t(size), "dig_in[%d]", int(source - 1010));
  } else if (source >= 1014 && source <= 1017) {
    std::snprintf(buf, size_t(size), "frq_in[%d]", int(source - 1014));
  } else if (source >= 1018 && source <= 1021) {
    std::snprintf(buf, size_t(size), "cnt_in[%d]", int(source - 1018));
  } else {
    std::snprintf(buf, size_t(size), "Unused");
  }
  return buf;
}

// Fills up with blanks to the given column. Text that already reaches or passes it still gets one
// blank, so neighbouring values can't run together; the later columns then shift right. The string
// must not be empty when column is 0, because its last character is read.
void PadTo(std::string& s, size_t column) {
  while (s.size() < column) s += ' ';
  // A 16-character name starting at column 3 ends at 19, past the next column at 17, and is
  // separated by this one blank.
  if (s.back() != ' ') s += ' ';
}

}  // namespace

void SysDiag_Reset() {
  SysDiag_InitGuards();
  SysDiag_ResetListState();
  SysDiag_ChooseVariable(-1);
}

// Clears the widest row along with the position; otherwise the limit for RIGHT from a wide list
// would carry over to a narrower one.
void SysDiag_ResetListState() {
  ls.selected = ls.first = ls.hOffset = ls.widest = 0;
  ls.counter = 0;
}

// Writes all five guards and the state word, and re-arms the report latch. A check made before
// this finds zeros in the guards and reports a failure.
void SysDiag_InitGuards() {
  guarded.startGuard = 0x6F;
  guarded.stateWord = 0;
  SysDiag_SetContextGuards();
  reported = 0;
}

// Renews the four guards behind the state word but leaves the start guard and the state word
// alone, so damage to those two is still found by the next check.
void SysDiag_SetContextGuards() {
  guarded.runtimeGuardA = 0xAB;
  guarded.runtimeGuardB = 0xCD;
  SysDiag_SetCompilerGuards();
}

// The last two guards can be renewed by themselves, without hiding damage to the other three.
void SysDiag_SetCompilerGuards() {
  guarded.compilerGuardA = 0xEF;
  guarded.compilerGuardB = 0xEE;
}

// The order of this table must match kGuards in CheckDataIntegrity, which compares the two by
// index. An index outside 0..4 gives null; the check stays within the range and so dereferences
// the result directly.
uint8_t* SysDiag_GuardByte(int n) {
  uint8_t* bytes[5] = {&guarded.startGuard, &guarded.runtimeGuardA, &guarded.runtimeGuardB, &guarded.compilerGuardA,
                       &guarded.compilerGuardB};
  return n >= 0 && n < 5 ? bytes[n] : nullptr;
}

// Hands out a reference, so a caller writes straight into the word the integrity check tests.
int32_t& SysDiag_StateWord() { return guarded.stateWord; }
void SysDiag_ClearIntegrityLatch() { reported = 0; }

const char* SysDiag_CallerName(int caller) {
  static const char* const kNames[16] = {"Unknown", "main",     "display",  "storage", "timer",   "protocol",
                                         "interpr", "script",   "objects",  "LCD_drv", "IOP_drv", "CAN_drv",
                                         "rt_Mutex", "rt_Event", "ETH_IRQ", "ETH_Task"};
  return caller >= 0 && caller < 16 ? kNames[caller] : "???";
}

void SysDiag_ReportIntegrityFail(int caller, int line) {
  if (reported) return;
  reported = 1;
  char text[80];
  std::snprintf(text, sizeof text, "Data integrity fail, caller=%s, line=%d", SysDiag_CallerName(uint8_t(caller)), line);
  ErrHist_Add(2, text);
}

int CheckDataIntegrity(int caller, int line) {
  BIOS_SetCrashLocator("KLVt", line);
  checkRunning = 1;
  // All tests run and are merged into one flag. The history entry therefore names the place of the
  // check but not which test failed.
  int failed = 0;
  static const uint8_t kGuards[5] = {0x6F, 0xAB, 0xCD, 0xEF, 0xEE};
  if (guarded.stateWord != 0 && guarded.stateWord != 1) failed = 1;
  // Nesting up to 2 is accepted; a check called from level 3 or deeper fails.
  if (BIOS_IrqNesting() > 2) failed = 1;
  for (int n = 0; n < 5; ++n)
    if (*SysDiag_GuardByte(n) != kGuards[n]) failed = 1;
  if (failed) SysDiag_ReportIntegrityFail(caller, line);
  checkRunning = 0;
  return failed;
}

// Counts the used entries among indexes 0 to 254, not the highest index in use: entries with gaps
// between them are counted without the gaps.
int SysDiag_VariableCount() {
  int n = 0;
  for (int i = 0; i < 255; ++i) {
    const EEP_VarDef* def = VAR_GetDef(i);
    if (def && def->name[0] && uint8_t(def->name[0]) != 0xFF) ++n;
  }
  return n;
}

// The application's read protection is a terminal option bit (options1, value 4). A password
// protects the file's text, not the reading: a read application keeps it and asks for it on load.
int SysDiag_ReadProtected() { return (APPL_GeneralSettings().options1 & 4) != 0; }

namespace {
int joystickCentre;   // the joystick's centre-button state, which the display name jc reads
}  // namespace

void SysDiag_SetJoystickCentre() { joystickCentre = 1; }
int SysDiag_JoystickCentre() { return joystickCentre; }

// The PadTo columns 17, 23, 29 and 34 are the positions of fSamp, nSamp, Age and Value in the
// heading that SysDiag_DaqStatus prints. Moving one means moving the other.
std::string SysDiag_FormatDaqRow(int channel, const SysDiag_DaqInfo& info, uint32_t now) {
  char buf[48];
  std::string s;
  std::snprintf(buf, sizeof buf, "%d", channel);
  s = buf;
  PadTo(s, 3);
  s += DaqSourceName(info.source, buf, sizeof buf);
  PadTo(s, 17);
  std::snprintf(buf, sizeof buf, "%d", int(info.sampleRate));
  s += buf;
  PadTo(s, 23);
  std::snprintf(buf, sizeof buf, "%d", int(info.samples));
  s += buf;
  PadTo(s, 29);
  // The difference is taken as a signed 32-bit number, so it stays small when the tick counter
  // wraps between sample and now. Dividing by 40 turns ticks into milliseconds: 4000 ticks are
  // shown as 100. Ages beyond 9999 in either direction, and channels without samples, show "---".
  int32_t age = int32_t(now - info.newestTime) / 40;
  if (info.samples > 0 && age >= -9999 && age <= 9999) std::snprintf(buf, sizeof buf, "%d", int(age));
  else std::snprintf(buf, sizeof buf, "---");
  s += buf;
  PadTo(s, 34);
  // A missing source is tested first, so a channel with no source says so even if old samples are
  // still present.
  if (info.source < 0) s += "(source n/a)";
  else if (!info.hasData) s += "(no data yet)";
  else if (info.isFloat) {
    std::snprintf(buf, sizeof buf, "%g", double(info.newestValue));
    s += buf;
  } else s += std::to_string(info.newest);
  return s;
}

// Returns 0 and leaves *out untouched when the channel doesn't exist or out is null, so the caller
// has to preset it. On success both the integer and the float form of the newest value are filled,
// whichever one the channel stores.
int SysDiag_ReadDaqChannel(int channel, SysDiag_DaqInfo* out) {
  const DaqChannel* ch = DAQ_Channel(channel);
  if (!ch || !out) return 0;
  // Variable sources are coded one higher than their index: 5 becomes variable 4, and 1 becomes
  // variable 0. Codes from 1000 on pass unchanged, so 1003 stays ana_in[3]. Everything else, such
  // as 0 or 300, becomes -1, which the row shows as not available.
  int32_t code = VAR_DaqChannelSource(channel);
  *out = SysDiag_DaqInfo{code >= 1 && code <= 255 ? code - 1 : code >= 1000 ? code : -1, DAQ_GetSampleRate(channel),
                         DAQ_UsableSamples(ch), DAQ_GetLastSampleTime(ch), 0, 0, 0, 0.0f};
  if (out->samples > 0) {
    uint32_t word = 0;
    // A read that doesn't deliver exactly one sample leaves hasData at 0, and the row then says
    // there is no data yet even though samples were counted.
    if (DAQ_ReadWindow(channel, 1, 0, nullptr, nullptr, DAQ_RD_NEWEST, 1, &word, 0) == 1) {
      out->hasData = 1;
      out->isFloat = ch->floatSamples.load() != 0;
      if (out->isFloat) {
        // Float channels are read a second time, now into a float, because the first read went
        // into an integer word. The integer form is then derived from the float.
        DAQ_ReadWindow(channel, 1, 0, nullptr, nullptr, DAQ_RD_NEWEST, 2, &out->newestValue, 0);
        out->newest = FloatToInt(out->newestValue);
      } else {
        out->newest = int32_t(word);
        out->newestValue = float(out->newest);
      }
    }
  }
  return 1;
}

namespace {
// A filled box in a colour. On a one-bit display a set bit is a dark pixel: bright colours clear
// their bits, and the grid (dotted) keeps apart from the curve.
void PlotBox(int x1, int y1, int x2, int y2, uint16_t color, bool dotted = false) {
  // The colour is split into 5 red, 6 green and 5 blue bits; red and blue are doubled to weigh
  // about as much as green. The sum reaches at most 187, and above 96 counts as bright. Grid
  // colour 0xA514 gives 40 + 40 + 40 = 120, bright, while background 0x000F gives 30, dark.
  if (LCD_BitsPerPixel() == 1) {
    int r = color >> 11, g = (color >> 5) & 63, b = color & 31;
    bool bright = r * 2 + g + b * 2 > 96;
    uint8_t on = bright ? 0x00 : 0xFF, off = uint8_t(~on);
    // Dotted lines need a different pattern per direction, because a vertical line is one pixel
    // wide and a horizontal one is one pixel high. The vertical form alternates two opposite
    // bytes, the horizontal form uses a byte with every second bit set.
    if (!dotted) LCD_FillBox(x1, y1, x2, y2, on, on);
    else if (x1 == x2) LCD_FillBox(x1, y1, x2, y2, on, off);
    else LCD_FillBox(x1, y1, x2, y2, bright ? 0x55 : 0xAA, bright ? 0x55 : 0xAA);
    return;
  }
  LCD_SetFgColor(color);
  LCD_FillBox(x1, y1, x2, y2, 0xFF, 0xFF);
}
}  // namespace

void SysDiag_PlotDaqChannel(int channel, int x1, int y1, int x2, int y2) {
  // Both sides must be at least one pixel long, since the height is a divisor below.
  if (x2 <= x1 || y2 <= y1) return;
  // The plot changes draw mode and colours, so the state is saved here and put back at the end;
  // otherwise the menu text that follows would appear in the plot's colours.
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  PlotBox(x1, y1, x2, y2, 0x000F);
  const int w = x2 - x1, h = y2 - y1;
  for (int i = 0; i <= 10; ++i) {
    int x = x1 + w * i / 10, y = y1 + h * i / 10;
    PlotBox(x, y1, x, y2, 0xA514, true);
    PlotBox(x1, y, x2, y, 0xA514, true);
  }
  // Static to keep 3200 bytes off the stack; calls therefore share the buffer and must not
  // overlap.
  static int32_t samples[800];
  // One sample per pixel column, both edges included: a width of 319 asks for 320. The buffer
  // limits this to 800, so a wider plot is filled only in its left part.
  int want = w + 1 < 800 ? w + 1 : 800;
  int n = DAQ_ReadWindow(channel, want, 0, nullptr, nullptr, DAQ_RD_NEWEST, 1, samples, 0);
  int32_t lo = 0, hi = 0;
  for (int i = 0; i < n; ++i) {
    // The first sample sets both limits; starting from 0 would give an all-negative signal a
    // maximum it never had.
    if (i == 0 || samples[i] < lo) lo = samples[i];
    if (i == 0 || samples[i] > hi) hi = samples[i];
  }
  // The texts go through the menu's console, in text cells, on the plot's last text row.
  char text[48];
  // Printed before the limits are widened for a flat signal, so the text shows the measured
  // values. Without samples both are 0.
  std::snprintf(text, sizeof text, "min=%d max=%d", int(lo), int(hi));
  LCD_SetFgColor(0x7BFF);
  LCD_SetBgColor(0x000F);
  int lastRow = SysMenu_TextRows() - 1;
  Menu_GotoXY(0, lastRow);
  Menu_PutString(text);
  float interval = DAQ_GetIntervalSeconds(channel);
  if (interval > 0) {
    // The time across the plot in seconds, times 1000 for milliseconds and divided by ten
    // divisions, leaves the factor 100: 320 samples at 0.001 s are 32.0 ms/div.
    std::snprintf(text, sizeof text, "  %.1f ms/div", double(w + 1) * double(interval) * 100.0);
    // Right-aligned by its length; a text wider than the screen starts at column 0.
    int col = SysMenu_TextColumns() - int(std::strlen(text));
    Menu_GotoXY(col < 0 ? 0 : col, lastRow);
    Menu_PutString(text);
  }
  // A flat signal has no range to scale by, so the full 16-bit range is used and a constant 0 lies
  // at mid-height. A constant outside that range is held at the edge by the clamps below.
  if (lo >= hi) {
    lo = -32767;
    hi = 32767;
  }
  // Value units per pixel, rounded up so that the maximum fits: a range of 250 on 100 pixels gives
  // 3, and the top lies 83 pixels up, where rounding down to 2 would need 125. The 64-bit
  // arithmetic is needed because the difference of two 32-bit samples can exceed 32 bits.
  int64_t scale = (int64_t(hi) - lo + h - 1) / h;
  if (scale < 1) scale = 1;
  int prevY = 0;
  for (int i = 0; i < n && x1 + i <= x2; ++i) {
    int64_t y = y2 - (int64_t(samples[i]) - lo) / scale;
    if (y < y1) y = y1;
    if (y > y2) y = y2;
    // The first sample is a single dot. Later ones draw a vertical stroke from the previous
    // height, so the curve stays connected across steep jumps.
    if (i == 0) PlotBox(x1, int(y), x1, int(y), 0xFFFF);
    else PlotBox(x1 + i, prevY, x1 + i, int(y), 0xFFFF);
    prevY = int(y);
  }
  LCD_RestoreState(&saved);
}

int SysDiag_DaqStatus() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  // The timed redraw keeps ages, values and the plot moving without a key press.
  if (SysMenu_Redraw || SysMenu_RedrawDue(500)) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_PutString("Data Acquisition Unit (DAQ) Status\r\n");
    // Row 0 is the heading, rows 1 to 8 are channels 0 to 7 and row 9 is the exit line. The
    // selection runs over all ten, and rows 0 and 9 bring up the help text in place of a plot.
    for (int row = 0; row < 10; ++row) {
      Menu_SetDrawMode(row == ls.selected ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
      if (row == 0) {
        Menu_PutString("Chn Source       fSamp nSamp Age  Value");
      } else if (row == 9) {
        Menu_PutString("< Exit >");
      } else {
        // Preset to "no source", because the reader leaves it untouched for a channel that doesn't
        // exist, and no reader may be installed at all.
        SysDiag_DaqInfo info{-1, 0, 0, 0, 0, 0, 0, 0.0f};
        if (SysDiag_DaqReader) SysDiag_DaqReader(row - 1, &info);
        TIM_UpdateTicks();
        std::string text = SysDiag_FormatDaqRow(row - 1, info, TIM_GetTicksLow());
        Menu_PutString(text.c_str());
      }
      Menu_SetDrawMode(LCD_MODE_NORMAL);
      Menu_PutString("\r\n");
    }
    if (ls.selected >= 1 && ls.selected <= 8)
      SysDiag_PlotDaqChannel(ls.selected - 1, 0, LCD_GetTextY(), LCD_GetWidth() - 1, LCD_GetHeight() - 1);
    else
      Menu_PutString("\r\n Scroll to select a DAQ channel\r\n to plot it in a 'live' diagram.\r\n fSamp = channel "
                     "sampling rate in Hz,\r\n nSamp = number of samples available,\r\n Age   = age of latest sample in ms.");
  }
  SIM_YieldToHost("DaqStatus");
  int key = Key();
  switch (key) {
    case 0: return 1;
    case 0x48: case 0x4B: case 0x3B: if (ls.selected > 0) --ls.selected; break;
    case 0x50: case 0x4D: case 0x3C: if (ls.selected < 9) ++ls.selected; break;
    // Enter leaves only from the exit line; on other rows it just redraws.
    case 13: if (ls.selected == 9) return SysMenu_EndScreen(); break;
    case 27: case 0x3D: case 0x3E: return SysMenu_EndScreen();
    default: return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_StackUsage() {
  if (SysMenu_FirstEntry || SysMenu_Redraw) {
    SysMenu_FirstEntry = SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_PutString("CPU Stack Usage .. press F3 to exit.\r\n");
  }
  SIM_YieldToHost("StackUsage");
  int key = Key();
  return LeaveKey(key) ? SysMenu_EndScreen() : 1;
}

int SysDiag_StructPage() { return structPage; }

int SysDiag_StructSizes() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    // Each visit starts on the first page, and the key handling keeps the index within 0..7, as
    // the table access below requires.
    structPage = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_Printf("Dimensions & Struct Sizes (%d)", structPage);
    const SizePage& p = kSizePages[structPage];
    Menu_PutString(p.heading);
    for (const SizeLine& l : p.lines)
      if (l.format) Menu_Printf(l.format, l.value);
  }
  SIM_YieldToHost("StructSizes");
  int key = Key();
  if (!key) return 1;
  // UP and DOWN wrap around: from page 0 to 7 and from 7 back to 0.
  if (key == 0x48) structPage = structPage <= 0 ? 7 : structPage - 1;
  else if (key == 0x50) structPage = structPage >= 7 ? 0 : structPage + 1;
  else if (LeaveKey(key)) return SysMenu_EndScreen();
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_MemoryNodes() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    const void* lo = nullptr;
    const void* hi = nullptr;
    MEM_GetRange(&lo, &hi);
    int rows = SysMenu_TextRows() - 1;
    // A null lower limit means the heap hasn't been set up, so nothing further is asked of it.
    if (!lo) {
      Menu_PutString(" Dynamic Memory\r\n is not initialized.\r\n");
    } else {
      PutRow("Nr Address  Size  Flags Gap", false);
      MemNodeInfo nodes[20];
      int written = 0;
      const void* bad = nullptr;
      int result = MEM_ListNodes(nodes, 20, &written, &bad);
      for (int i = 0; i < written; ++i) {
        std::snprintf(ls.line, sizeof ls.line, "%02d %08lX %05d $%02X  %05u", i, Addr32(nodes[i].address),
                      int(nodes[i].size), unsigned(nodes[i].flags), unsigned(nodes[i].gap));
        PutRow(ls.line, false);
      }
      // From here rows counts the lines still free, so that the summary doesn't scroll the node
      // list away. With 16 text rows and 13 nodes, 15 - 1 - 13 leaves 1, and only range_lo is
      // printed; with 5 nodes 9 are left and all four lines fit.
      --rows;
      rows -= written;
      if (result < 0) {
        Menu_Printf("\r\nExc@ %08lX", Addr32(bad));
        --rows;
      }
      if (rows-- > 0) Menu_Printf("\r\n range_lo= %08lX", Addr32(lo));
      if (rows-- > 0) Menu_Printf("\r\n range_hi= %08lX", Addr32(hi));
      if (rows-- > 0)
        Menu_Printf("\r\n range_size= %ld", long(static_cast<const uint8_t*>(hi) - static_cast<const uint8_t*>(lo)));
      if (rows-- > 0) Menu_Printf("\r\n MEM_avail.= %ld", long(MEM_avail()));
    }
  }
  SIM_YieldToHost("MemNodes");
  int key = Key();
  if (!key) return 1;
  if (LeaveKey(key)) return SysMenu_EndScreen();
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_StorageDirectory() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    PutRow("Nr Name Address  RamI FlshI I.Size Medium Offset", false);
    DrawSelectionList(1, STOR_ITEM_TYPES, [](int type) {
      const StorageDirEntry* e = STOR_GetDirEntry(type);
      // Leaves the row buffer empty, so a type without a directory entry shows as a blank row and
      // the row number still equals the type.
      if (!e) return;
      // The first offset behind the area: 10 items of 88 bytes at $1000 end at $1370.
      unsigned long end = (unsigned long)e->flashOffset + (unsigned long)e->flashItems * e->itemSize;
      std::snprintf(ls.line, sizeof ls.line, "%02d %4s %08lX %05d %05d %06ld %02d  $%06lX..$%06lX", type,
                    STOR_ItemTypeName(type), Addr32(STOR_ItemRamAddress(type)), int(e->ramItems), int(e->flashItems),
                    long(e->itemSize), int(e->medium), (unsigned long)e->flashOffset, end);
    }, false);
  }
  SIM_YieldToHost("StorDir");
  int key = Key();
  switch (key) {
    // Enter is taken here, before LeaveKey can see it, so it doesn't close this list. LEFT and
    // RIGHT move the selection, because these rows are printed whole and have no horizontal
    // offset.
    case 0: case 13: return 1;
    case 0x48: case 0x4B: case 0x3B: if (ls.selected > 0) --ls.selected; break;
    case 0x50: case 0x4D: case 0x3C: if (ls.selected < STOR_ITEM_TYPES - 1) ++ls.selected; break;
    default: if (LeaveKey(key)) return SysMenu_EndScreen(); return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}

// Row n of the channel list; the SDO client rows 2 and 3 stay empty.
void ChannelRow(int n, char* buf, size_t size) {
  // The list scrolls past its last used row, so any number without content must give an empty
  // string.
  buf[0] = 0;
  if (n == 1) {
    std::snprintf(buf, size, "St CurrObj  RxCnt TxCnt ErrorCode");
  } else if (n == 4) {
    std::snprintf(buf, size, "CanId Flg Typ Dir Cycle Count D0 D1 D2 D3 D4 D5 D6 D7");
  } else if (n >= 5 && n <= 8) {
    // Rows 5 to 8 are PDO channels 0 to 3; row 7 shows channel 2. A channel without a definition
    // stays blank.
    int ch = n - 5;
    const EEP_PdoChnl* def = APPL_GetPdoChannel(ch);
    const PdoChannelRt& rt = PdoChannels[ch];
    if (!def) return;
    const uint8_t* d = rt.frame.data;
    std::snprintf(buf, size, "%05d $%02X %03d $%02X %05d %05u %02X %02X %02X %02X %02X %02X %02X %02X", int(def->pr),
                  unsigned(def->fl), int(def->tt), unsigned(def->td), int(def->cy), unsigned(rt.msgCounter), d[0], d[1],
                  d[2], d[3], d[4], d[5], d[6], d[7]);
  }
}

int SysDiag_Channels() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_Printf("Chann: %d*SDO, %d*PDO\r\n", 2, 4);
    int rows = SysMenu_TextRows() - 1;
    for (int r = 0; r < rows; ++r) {
      ChannelRow(ls.first + r, ls.line, sizeof ls.line);
      PutRow(ls.line);
    }
  }
  SIM_YieldToHost("Channels");
  int key = Key();
  // Key 0 is tested first, so an idle poll doesn't reach ScrollKeys and force a redraw. The
  // counters have no timed refresh here: they are updated when a key other than a leaving one is
  // pressed.
  return key == 0 || ScrollKeys(key, 20) ? 1 : SysMenu_EndScreen();
}

int SysDiag_Variables() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw || SysMenu_RedrawDue(100)) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    int rows = SysMenu_TextRows();
    if (ls.selected < ls.first) ls.first = ls.selected;
    // One row goes to the heading, so rows - 1 variables fit. With 16 rows, selecting variable 15
    // while first is 0 moves first to 1, and variables 1 to 15 are shown.
    if (ls.selected >= ls.first + rows - 1) ls.first = ls.selected - rows + 2;
    PutRow("Nr Var-Name   Flg Acc Tim InValue  EdValue  OutValue");
    for (int r = 0; r < rows - 1 && ls.first + r < 255; ++r) {
      int n = ls.first + r;
      const EEP_VarDef* def = VAR_GetDef(n);
      const VarVals* v = VAR_GetVals(n);
      if (!def || !v || !def->name[0] || uint8_t(def->name[0]) == 0xFF)
        std::snprintf(ls.line, sizeof ls.line, "%02d   [ unused entry ]", n);
      else
        std::snprintf(ls.line, sizeof ls.line, "%02d %10.10s $%02X %03d %03d %07ld %- 9.2f %07ld", n, def->name,
                      v->flags, v->effectiveAccess, int(v->updateCountdown), long(v->rawValue), v->value,
                      long(v->rawValue));
      Menu_SetDrawMode(n == ls.selected ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
      PutRow(ls.line);
      Menu_SetDrawMode(LCD_MODE_NORMAL);
    }
  }
  SIM_YieldToHost("Variables");
  int key = Key();
  switch (key) {
    case 0: return 1;
    case 0x48: if (ls.selected > 0) --ls.selected; break;
    case 0x50: if (ls.selected < 254) ++ls.selected; break;
    case 0x4B: case 0x3B: if (ls.hOffset > 0) --ls.hOffset; break;
    case 0x4D: case 0x3C: if (ls.hOffset < ls.widest - SysMenu_TextColumns()) ++ls.hOffset; break;
    default: if (LeaveKey(key)) return SysMenu_EndScreen(); return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}

// A page line in application-file form, as the file writer would write it.
std::string SysDiag_PageLineText(int page, int line) {
  // A line that is missing or unused becomes a comment line with its number, so the listing keeps
  // one row per page line.
  const EEP_Command* cmd = APPL_GetPageLine(page, line);
  char buf[300];
  if (!cmd || cmd->type == LINE_UNUSED || cmd->type == 0) {
    std::snprintf(buf, sizeof buf, "; line %d: unused", line);
    return buf;
  }
  // Directs the record writers into the local buffer. They are given only the command, so this has
  // to come before any of them is called.
  REC_SetOutput(buf, sizeof buf);
  switch (cmd->type) {
    case LINE_DISPLAY: APPL_WriteDisplayLine(cmd); break;
    case LINE_COMMAND: APPL_WriteCommandLine(cmd); break;
    case LINE_EVENT: APPL_WriteEventDef(cmd); break;
    default: std::snprintf(buf, sizeof buf, "; line %d: type=%d ??", line, int(cmd->type)); break;
  }
  return buf;
}

int SysDiag_PageLines() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
    ls.counter = 0;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_Printf("Page%d F1=prev F2=next\r\n", ls.counter);
    int rows = SysMenu_TextRows() - 1;
    for (int r = 0; r < rows && ls.first + r < MAX_COMMANDS_PER_PAGE; ++r)
      PutRow(SysDiag_PageLineText(ls.counter, ls.first + r).c_str());
  }
  SIM_YieldToHost("PageLines");
  int key = Key();
  if (!key) return 1;
  // F1 and F2 turn pages here and must be tested before ScrollKeys, which would treat them as LEFT
  // and RIGHT. Paging stops at the first and last page and keeps the row position, so the same
  // lines can be compared between pages.
  if (key == 0x3B) {
    if (ls.counter > 0) --ls.counter;
  } else if (key == 0x3C) {
    if (ls.counter < APPL_PageCount() - 1) ++ls.counter;
  } else if (!ScrollKeys(key, 50)) {
    return SysMenu_EndScreen();
  }
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_ImportHistory() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_PutString("CAN database file import history\r\n");
    PutRow("bn=BusNr fn=FileName fp=FilePath fd=FileDate");
    for (int i = 0; i < 8; ++i) {
      const ImportHistoryEntry* e = APPL_GetImportHistory(i);
      // Bus number 0 marks an entry that holds no import.
      if (!e || e->bus == 0) {
        PutRow(" [ unused ]");
        continue;
      }
      char buf[300];
      REC_SetOutput(buf, sizeof buf);
      APPL_WriteImportHistory(e);
      PutRow(buf);
    }
  }
  SIM_YieldToHost("ImportHist");
  int key = Key();
  if (!key) return 1;
  // The row limit of 0 switches vertical scrolling off, since the eight entries have fixed places;
  // sideways scrolling still works. ScrollKeys has already asked for the redraw.
  if (!ScrollKeys(key, 0)) return SysMenu_EndScreen();
  return 1;
}

namespace {
// Changes of the message table: identifiers, counters and new-data marks summed up.
uint32_t CanTableStamp() {
  // A slot with id 0x100, count 3 and mark 1 adds 260, and one more frame makes it 261.
  // Multiplying by 31 between slots makes the result depend on the order, so a change moved from
  // one slot to another normally still shows. Overflow wraps, which does no harm because stamps
  // are only compared for equality.
  uint32_t stamp = 0;
  for (int i = 0; i < CANSIG_RX_SLOTS; ++i) {
    const CanRxSlot* m = CanSig_RxSlot(i);
    if (m) stamp = stamp * 31u + m->id + m->count + m->newData;
  }
  return stamp;
}
// The stamp of the table as last drawn.
uint32_t canStamp;
}  // namespace

std::string SysDiag_CanMessageRow(int index) {
  const CanRxSlot* m = CanSig_RxSlot(index);
  // An empty slot gives an empty text, so the list shows a blank row there.
  if (!m) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %08lX %04d %03d ", index, (unsigned long)m->id, int(m->count), int(m->newData));
  std::string row = buf;
  // The eight columns of a classic frame, and every further byte of a longer CAN FD frame (the list
  // scrolls sideways to them).
  const int bytes = m->length > 8 ? (m->length > 64 ? 64 : m->length) : 8;
  // At least eight columns are printed, whatever a short frame's length; 12 bytes give 12 columns,
  // and more than 64 are cut to 64. A full row is then about 213 characters, which fits the
  // 304-byte row buffer of the list.
  for (int b = 0; b < bytes; ++b) {
    std::snprintf(buf, sizeof buf, " %02X", m->data[b]);
    row += buf;
  }
  return row;
}

int SysDiag_CanMessages() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Redraw = 1;
  }
  uint32_t stamp = CanTableStamp();
  if (stamp != canStamp) SysMenu_Redraw = 1;
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    // Stores the stamp taken before drawing. A frame that arrives while the rows are being printed
    // makes the next stamp differ, so the list is drawn again rather than staying out of date.
    canStamp = stamp;
    SysMenu_ResetTextScreen();
    Menu_PutString("CAN Message List\r\n");
    PutRow("Nr CAN-idnt cntr mod  d0 d1 d2 d3 d4 d5 d6 d7");
    DrawSelectionList(2, CANSIG_RX_SLOTS, [](int n) {
      std::snprintf(ls.line, sizeof ls.line, "%s", SysDiag_CanMessageRow(n).c_str());
    });
  }
  SIM_YieldToHost("CanMsgList");
  int key = Key();
  switch (key) {
    case 0: return 1;
    case 0x48: if (ls.selected > 0) --ls.selected; break;
    case 0x50: if (ls.selected < CANSIG_RX_SLOTS - 1) ++ls.selected; break;
    case 0x4B: case 0x3B: if (ls.hOffset > 0) --ls.hOffset; break;
    case 0x4D: case 0x3C: if (ls.hOffset < ls.widest - SysMenu_TextColumns()) ++ls.hOffset; break;
    default: if (LeaveKey(key)) return SysMenu_EndScreen(); return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_BitTiming() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Buttons1("OK", 13);
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    SysMenu_ResetTextScreen();
    Menu_PutString("Currently used CAN Bit Timing Parameters");
    for (int bus = 1; bus <= 4; ++bus) {
      // Starts as zeros, so a bus for which nothing is filled in prints zeros instead of leftover
      // stack contents.
      CanBitTiming t{};
      CanDrv_GetBitTiming(bus, &t);
      Menu_Printf("\r\nCAN%d: %d kBit/sec, SJW=%d tq, SamplePt at %d %%,", bus, int(t.kbitPerSec), int(t.sjw),
                  int(t.samplePointPercent));
      Menu_Printf("\r\n      Tseg1= %d tq, Tseg2= %d tq, tq= ", int(t.tseg1), int(t.tseg2));
      // The time quantum is in seconds. From one microsecond up it is printed in us, below that in
      // ns: 0.000002 gives 2.000 us and 0.000000125 gives 125.0 ns.
      double us = double(t.timeQuantum) * 1e6;
      if (us >= 1.0) Menu_Printf("%5.3f us", us);
      else Menu_Printf("%5.1f ns", us * 1000.0);
    }
    Menu_PutString("\r\n\nNote: Modified CAN settings take effect\r\n      only after re-booting the device !");
  }
  SIM_YieldToHost("BitTiming");
  int key = Key();
  if (key == 0x3B || key == 0x3C || key == 0x4B || key == 0x4D) SysMenu_Redraw = 1;
  else if (LeaveKey(key)) return SysMenu_EndScreen();
  return 1;
}

int SysDiag_BrowsedPage() { return browsedPage; }

int SysDiag_BrowsePages() {
  // Asked for on every call, so the wrap-around follows a changed page count.
  int pages = APPL_PageCount();
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    browsedPage = 0;
    browseSavedRunMode = RunMode;
    // Run mode 1 is switched to 2 while pages are browsed; any other mode is left as it is.
    if (RunMode == 1) SetRunMode(2);
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    browseShownTick = int(BIOS_GetTickCount());
    // The page is drawn first and its label afterwards, on top. With no pages the switch isn't
    // tried and the failure text appears.
    int ok = pages > 0 && SwitchToPage(17, browsedPage);
    Menu_SetDrawMode(LCD_MODE_INVERSE);
    Menu_GotoXY(0, 0);
    if (ok) Menu_Printf(" Page %d/%d :\r\n \"%s\" ", browsedPage, pages - 1, SysDiag_PageName(browsedPage));
    else Menu_Printf(" Failed to load\r\n page #%d", browsedPage);
    Menu_SetDrawMode(LCD_MODE_NORMAL);
  }
  SIM_YieldToHost("BrowsePages");
  int key = Key();
  switch (key) {
    case 0: return 1;
    // Wraps from the first page to the last. With no pages the index stays 0 here, and the
    // opposite direction gives 0 as well.
    case 0x48: case 0x4B: browsedPage = browsedPage <= 0 ? (pages > 0 ? pages - 1 : 0) : browsedPage - 1; break;
    case 0x50: case 0x4D: browsedPage = browsedPage >= pages - 1 ? 0 : browsedPage + 1; break;
    default:
      if (LeaveKey(key)) {
        // Resumes only if the mode is still 2 and was 1 on entry, so a mode set by something else
        // in the meantime isn't overwritten.
        if (RunMode == 2 && browseSavedRunMode == 1) SetRunMode(1);
        // Clears the browsed page off the display before the menu returns.
        SysMenu_ResetTextScreen();
        return SysMenu_EndScreen();
      }
      return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}

int SysDiag_ShowVersion() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_Buttons1("OK", 13);
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw || SysMenu_RedrawDue(500)) {
    SysMenu_Redraw = 0;
    // The information screen brings its own large font; the menu it returns to keeps the system's.
    LCD_SavedState saved;
    // Saved before the start-up screen changes the font and restored after the display update, so
    // the menu gets its own settings back on leaving.
    LCD_SaveState(&saved);
    Menu_ClrScr();   // the console's text (the menu below) is no longer shown
    ShowStartupScreen(15);
    LCD_Update();
    LCD_RestoreState(&saved);
  }
  SIM_YieldToHost("Version");
  int key = Key();
  // Unlike LeaveKey, this doesn't accept F4 as a way out.
  if (key == 13 || key == 27 || key == 0x3D) return SysMenu_EndScreen();
  return 1;
}

const char* SysDiag_PageName(int page) {
  const EEP_PageDef* p = APPL_GetPage(page);
  // A page that doesn't exist gives an empty string, so the result can be printed without a check.
  return p ? p->header.name : "";
}
