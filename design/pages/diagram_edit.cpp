/*
 * Collects the "\dia" display lines of the current page into one DiagramStruct, hands that record
 * to the dialog hook and, when it returns 1, replaces the lines by freshly generated ones. Reading
 * and writing both go through the shared channel table DiaChannels, so the definitions of all
 * pages are parsed before the group's own lines. Inserting a diagram creates its lines first and
 * then enters the same editing path. The remaining functions turn channel memory, the global
 * array, time bases and line styles into text, and read the last two back from text.
 */
#include "design/pages/diagram_edit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "design/pages/diagram_text.h"
#include "design/pages/display_line_record.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "link/editor_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/number_format.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/var_update.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/audio.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_daq.h"

std::function<int(DiagramStruct* record, int preselectChannel)> DiagramDialogExecute;

namespace {
// A line with this colour takes the page's day or night colour instead. If the page has this value
// too, the record keeps the colour it had before.
constexpr tColor kDefaultColour = 0x400000FF;
bool German() { return LanguageCode == 49; }
// A limit of zero, below zero or above the array size falls back to MAX_COMMANDS_PER_PAGE, so
// loops over page->lines stay within the array.
int UsableLineCount() {
  int n = TerminalConstants.max_commands_per_page;
  return n > 0 && n < MAX_COMMANDS_PER_PAGE ? n : MAX_COMMANDS_PER_PAGE;
}
// Only the first four characters count, so the main line "\dia(...)" matches as well as scale
// lines such as "\dia.sc.l(...)".
bool IsDiaLine(const EEP_Command& l) {
  return l.type == LINE_DISPLAY && std::strncmp(l.u.displ.format, "\\dia", 4) == 0;
}
bool IsFreeSlot(uint8_t type) { return type == 0 || type == LINE_UNUSED; }
// Ties the suppression to a block, so that Enter and Leave stay paired however the block is left.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};
}  // namespace

namespace {
// Parses the "\\dia" lines of a group into the record (after the definitions of every page were
// collected); preselect receives the channel of line number `line` when that is a channel line.
void ParseGroupLines(const std::vector<const EEP_Command*>& lines, const std::vector<int>& numbers, int line,
                     DiagramStruct* d, int* preselect) {
  // The flag is shared parser state. It is set to 1 for the group's lines below and gets its old
  // value back at the end.
  int32_t savedAll = DiaParse.allPages;
  ParseDiagramsOfAllPages();
  DIA_Init(d);
  DIA_Run(d, 1);
  DIA_ResetState(d);
  DiaParse.allPages = 1;
  const bool night = DayNightMode() != 0;
  tColor defFg = night ? Page.header.textColorNight : Page.header.textColorDay;
  tColor defBg = night ? Page.header.bgColorNight : Page.header.bgColorDay;
  int mainX = 0, mainY = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const EEP_DisplDef& dl = lines[i]->u.displ;
    char source[MAX_DISPL_EXPR_LENGTH + 1];
    std::snprintf(source, sizeof source, "%s", dl.varName);
    const char* saved = IntpCursor;
    // DIA_Parse gets no text argument; it reads at the interpreter's global cursor. The cursor is
    // therefore put on this line's format and set back right after, so that an interpretation in
    // progress finds its place again.
    IntpCursor = dl.format;
    int r = DIA_Parse(d, DiaChannels, dl.x, dl.y, dl.width, dl.height, source, numbers[i]);
    IntpCursor = saved;
    tColor fg = dl.fgColor != kDefaultColour ? dl.fgColor : defFg;
    tColor bg = dl.bgColor != kDefaultColour ? dl.bgColor : defBg;
    // The result tells the kind of line: 1 is the main line, 2 to 5 are the scales 0 to 3, and
    // from 6 on it is a channel, so 8 means channel 2. Only the main line and the scales carry
    // colours into the record.
    if (r == 1) {
      mainX = dl.x;
      mainY = dl.y;
      if (fg != kDefaultColour) d->fgColour = fg;
      if (bg != kDefaultColour) d->bgColour = bg;
    } else if (r >= 2 && r <= 5) {
      if (fg != kDefaultColour) d->scales[r - 2].fgColour = fg;
      if (bg != kDefaultColour) d->scales[r - 2].bgColour = bg;
    } else if (r >= 6 && numbers[i] == line && preselect) {
      *preselect = r - 6;
    }
  }
  // The record's position is that of the main line, whatever positions the scale and channel lines
  // have. Without a main line it is (0, 0).
  d->x1 = mainX;
  d->y1 = mainY;
  DiaParse.allPages = savedAll;
}

// The new lines of the group; old lines are the starting point of the line at their position.
std::vector<EEP_Command> BuildGroupLines(DiagramStruct* d, const std::vector<EEP_Command>& old) {
  // Line k starts as a copy of the old line k, so whatever the conversion does not write survives.
  // The match is by position, not by kind of line. The loop ends at the first k for which the
  // conversion has no line, after 18 at the latest.
  std::vector<EEP_Command> lines;
  for (int k = 0; k < 18; ++k) {
    EEP_Command l;
    if (k < int(old.size())) l = old[size_t(k)];
    else InitDisplayLineDef(&l);
    if (!DiagramStructToKlvDisplayCommands(d, DiaChannels, k, &l)) break;
    lines.push_back(l);
  }
  return lines;
}
}  // namespace

// The group need not be contiguous. Without a page or a record the result is empty and the record
// is untouched; on a page without such lines the record is still initialised, which is how a new
// diagram can be started.
std::vector<int> CollectDiagramGroup(int line, DiagramStruct* d, int* preselect) {
  std::vector<int> group;
  if (preselect) *preselect = -1;
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  if (!page || !d) return group;
  std::vector<const EEP_Command*> lines;
  for (int n = 0; n < UsableLineCount(); ++n) {
    if (!IsDiaLine(page->lines[n])) continue;
    group.push_back(n);
    lines.push_back(&page->lines[n]);
  }
  ParseGroupLines(lines, group, line, d, preselect);
  return group;
}

// The indexes of the vector serve as line numbers, and -1 as the wanted line means that no channel
// is preselected. The pointers refer into `lines`, so they must not be used once `lines` has been
// replaced.
bool EditDiagramGroupLines(std::vector<EEP_Command>& lines) {
  static DiagramStruct record;
  std::vector<const EEP_Command*> pointers;
  std::vector<int> numbers;
  for (size_t i = 0; i < lines.size(); ++i) {
    pointers.push_back(&lines[i]);
    numbers.push_back(int(i));
  }
  DiagramDialogOpen = 1;
  ParseGroupLines(pointers, numbers, -1, &record, nullptr);
  bool ok = DiagramDialogExecute && DiagramDialogExecute(&record, -1) == 1;
  if (ok) lines = BuildGroupLines(&record, lines);
  DiagramDialogOpen = 0;
  return ok;
}

int EditDiagramLine(int line) {
  // Leaving run mode 1 and stopping the audio threads comes before everything else, even before
  // the line number is checked.
  if (RunMode == 1) {
    SetRunMode(2);
    AUDIO_W32_StopThreads();
  }
  if (!PageDesign_ValidPage(CurrentPageNr) || line < 0 || line >= UsableLineCount()) return 0;
  static DiagramStruct record;
  DiagramDialogOpen = 1;
  int preselect = -1;
  std::vector<int> group = CollectDiagramGroup(line, &record, &preselect);
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  // These are copies, because the page's own lines are deleted before the new ones go in.
  std::vector<EEP_Command> old;
  for (int n : group) old.push_back(page->lines[n]);
  if (!DiagramDialogExecute || DiagramDialogExecute(&record, preselect) != 1) {
    DiagramDialogOpen = 0;
    return 0;
  }
  int result = 0;
  {
    // Change handling stays suppressed through the deletions, the insertions and the refreshing of
    // the views.
    SuppressScope guard;
    int start = group.empty() ? line : group.front();
    // The new lines, built before anything is deleted.
    std::vector<EEP_Command> lines = BuildGroupLines(&record, old);
    int free = 0;
    for (int n = 0; n < UsableLineCount(); ++n)
      if (IsFreeSlot(page->lines[n].type)) ++free;
    // The slots of the old group count as room because they are vacated first. With 2 free slots
    // and a group of 3, five new lines fit and six do not.
    bool roomy = free + int(group.size()) >= int(lines.size());
    if (roomy) {
      // Page and line buffer are saved together and restored together, so that an insertion
      // failing halfway leaves no partly written group.
      auto before = std::make_unique<EEP_PageDef>(*page);
      LineBufferRec bufferBefore = LineBuffer;
      // Deleting from the back keeps the smaller line numbers in `group` valid while later lines
      // move.
      for (size_t i = group.size(); i-- > 0;) DeletePageLine(group[i], LINE_DISPLAY, 1);
      bool ok = true;
      for (size_t k = 0; k < lines.size() && ok; ++k) ok = InsertPageLine(start + int(k), LINE_DISPLAY, &lines[k]) == 1;
      if (ok) {
        result = 1;
      } else {
        *page = *before;
        LineBuffer = bufferBefore;
        // Leads to the same error message as a page that had too little room from the start.
        roomy = false;
      }
    }
    if (!roomy) LogMessage(63, "%s", TranslateString("Error: Cannot insert new diagram definition line."));
    DiagramDialogOpen = 0;
    PageDesign_View().RefreshDisplayLinesTab(1);
    PageDesign_View().ShowDisplayLineProps(line);
    PageDesign_View().RefreshCommandsGrid(1);
    if (result) MarkProgramModified();
    // The page is shown again after a refusal too; only the modified mark depends on success.
    PendingDisplayPage = CurrentPageNr;
  }
  DiagramDialogOpen = 0;
  return result;
}

// On a screen of 480 x 272 a click at (100, 50) gives 370 x 212, leaving 10 pixels at the right
// and bottom. A click at x = 450 would leave a width of 20, so it becomes 80 and the element moves
// left to x = 400.
void NewElementSize(bool fromEmulator, int x, int y, int* px, int* py, int* width, int* height) {
  if (!fromEmulator) x = y = 0;
  const int screenW = LCD_GetWidth(), screenH = LCD_GetHeight();
  int w = screenW - x - 10, h = screenH - y - 10;
  *width = w < 80 ? 80 : w;
  *height = h < 30 ? 30 : h;
  // The smallest size still fits: a click near the right or bottom edge moves the element in, so
  // that it is not drawn beyond the screen.
  *px = std::max(0, std::min(x, screenW - *width));
  *py = std::max(0, std::min(y, screenH - *height));
}

namespace {
// Inserts the line before the selected grid row's line (after the last line without a selection);
// the line number, -1 on failure.
int InsertAtGridRow(const EEP_Command& l) {
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  if (!page) return -1;
  int at = GetCurrentDisplayLineOfGrid();
  if (at < 0) {
    at = 0;
    for (int n = 0; n < UsableLineCount(); ++n)
      if (page->lines[n].type == LINE_DISPLAY || page->lines[n].type == LINE_COMMAND) at = n + 1;
  }
  if (InsertPageLine(at, LINE_DISPLAY, &l) != 1) return -1;
  PageDesign_View().RefreshDisplayLinesTab(1);
  return at;
}
}  // namespace

int InsertDiagramElement(bool fromEmulator, int x, int y) {
  int px, py, w, h;
  NewElementSize(fromEmulator, x, y, &px, &py, &w, &h);
  char text[80];
  // Only the size depends on the screen and the click; the other parameters are the same for each
  // new diagram.
  std::snprintf(text, sizeof text, "\\dia(%d,%d,1,1,2,16,30)", w, h);
  EEP_Command l;
  InitDisplayLineWithText(&l, text);
  l.u.displ.x = int16_t(px);
  l.u.displ.y = int16_t(py);
  int at = InsertAtGridRow(l);
  if (at < 0) return 0;
  const char* scales[2] = {"\\dia.sc.l(1,32,0,100)", "\\dia.sc.b(1,16,0,100)"};
  for (int k = 0; k < 2; ++k) {
    EEP_Command s;
    InitDisplayLineWithText(&s, scales[k]);
    s.u.displ.x = s.u.displ.y = 0;
    // A scale that finds no room is left out, together with the one after it. The diagram itself
    // stays and is still opened for editing.
    if (InsertPageLine(at + 1 + k, LINE_DISPLAY, &s) != 1) break;
  }
  PageDesign_View().RefreshDisplayLinesTab(1);
  // The result is not used: cancelling the dialog keeps the diagram just inserted, with its
  // initial settings.
  EditDiagramLine(at);
  return 1;
}

int InsertAnalogMeterElement(bool fromEmulator, int x, int y) {
  int px, py, w, h;
  NewElementSize(fromEmulator, x, y, &px, &py, &w, &h);
  EEP_Command l;
  InitMeterDisplayLine(&l, px, py, w, h);
  const int at = InsertAtGridRow(l);
  if (at < 0) return 0;
  // A meter has no dialog of its own: its properties show at once in the panel beside the grid.
  SetCurrentDisplayLine(at, 1);
  return 1;
}

// A channel number out of range gives an empty memo without caption or lines.
MemoText DiagramChannelMemoryText(int n, uint64_t now) {
  MemoText m;
  if (n < 0 || n >= DIA_CHANNELS) return m;
  bool de = German();
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s%d]", de ? "Diagramm-Kanal-Speicher[" : "Diagram Channel Memory[", n);
  m.caption = buf;
  m.label = de ? "mit Speicherauszug 'als Text'" : "with memory extract 'as text'";
  const DiagramSampleBuffer& b = DiaBuffers[n];
  // The counter may run past the buffer size, but no more than DIA_SAMPLES values are held.
  int count = b.count > DIA_SAMPLES ? DIA_SAMPLES : b.count;
  std::string first = m.caption + ": ";
  if (count > 0) first += std::to_string(count) + (de ? " Samples" : " samples");
  else first += de ? "leer" : "empty";
  first += b.recording ? (de ? ", laufend." : ", running.") : (de ? ", gestoppt." : ", stopped.");
  m.lines.push_back(first);
  // Without a positive interval there is no rate to show, and the division is avoided. An interval
  // of 0.05 s shows as 20 Hz.
  if (b.interval > 0) {
    std::snprintf(buf, sizeof buf, de ? "Abtastrate: %g Hz" : "Sample rate: %g Hz", 1.0 / double(b.interval));
    m.lines.push_back(buf);
  }
  // One byte longer than the field, so that a name filling it completely still ends with a zero.
  char source[sizeof DiaChannels[n].source + 1];
  std::memcpy(source, DiaChannels[n].source, sizeof DiaChannels[n].source);
  source[sizeof source - 1] = 0;
  std::snprintf(buf, sizeof buf, de ? "Quelle : %s" : "Source: %s", source);
  m.lines.push_back(buf);
  if (count > 0) {
    // Times count in ticks of 25 us, so a difference of 40000 is 1 s. The signed cast turns a
    // newest sample slightly later than `now` into a small negative age instead of a huge one.
    double newest = (double(int64_t(now - b.newestTime))) * 25e-6;
    // Between `count` samples lie count - 1 intervals: 101 samples at 0.05 s reach 5 s further
    // back than the newest.
    double oldest = newest + double(count - 1) * double(b.interval);
    std::snprintf(buf, sizeof buf, de ? "Alter  : %g ... %g s" : "Age: %g ... %g s", newest, oldest);
    m.lines.push_back(buf);
    std::string samples = "Samples: ";
    // Samples are listed from the oldest on. A partly filled buffer starts at 0; in a full one the
    // oldest is at the head, so with head 10 the list runs from 10 to the end and then from 0 to
    // 9.
    int start = count < DIA_SAMPLES ? 0 : b.head % DIA_SAMPLES;
    for (int i = 0; i < count; ++i) {
      std::snprintf(buf, sizeof buf, "%g ", double(b.samples[(start + i) % DIA_SAMPLES]));
      samples += buf;
    }
    m.lines.push_back(samples);
  }
  return m;
}

MemoText GlobalArrayText() {
  MemoText m;
  FloatArrayAccess a;
  FloatArrayAccess_Init(&a, &DisplayArray);
  int last[3];
  for (int d = 0; d < 3; ++d) {
    a.first[d] = 0;
    // An empty dimension gets 0 as its last index, since 0 - 1 would wrap around in the 16-bit
    // field. The counts listed below still show it as 0.
    last[d] = DisplayArray.dim[d] ? DisplayArray.dim[d] - 1 : 0;
    a.last[d] = uint16_t(last[d]);
  }
  std::vector<char> text(65536);
  FloatArrayAccess_Format(&a, text.data(), 65500, 2);
  text[65535] = 0;
  bool de = German();
  char buf[256];
  std::snprintf(buf, sizeof buf,
                de ? "'Globales' Array (arr[%d..%d][%d..%d][%d..%d]) : " : "'Global' Array (arr[%d..%d][%d..%d][%d..%d]) : ",
                0, last[0], 0, last[1], 0, last[2]);
  m.caption = buf;
  // The literal is split after \xBC because the "be" that follows would otherwise be read as more
  // hexadecimal digits of the escape.
  m.label = de ? "Daten k\xC3\xB6nnen per Copy & Paste \xC3\xBC" "bernommen werden." : "Content can be copied & pasted as text.";
  m.lines.push_back(buf);
  m.lines.push_back(std::to_string(DisplayArray.dim[0]) + (de ? " Zeile(n)," : " row(s),"));
  m.lines.push_back(std::to_string(DisplayArray.dim[1]) + (de ? " Spalte(n) pro Zeile," : " column(s) per row,"));
  m.lines.push_back(std::to_string(DisplayArray.dim[2]) +
                    (de ? " Komponente(n) pro Spalte." : " component(s) per column."));
  m.lines.push_back(text.data());
  return m;
}

const char* const DiagramTimebaseItems[19] = {
    "0.05 ms (Lumora 4,5)", "0.1 ms (Lumora 4,5)", "0.2 ms (Lumora 4,5)", "0.5 ms (Lumora 4,5)",
    "1 ms (32-bit targets)", "2 ms (32-bit targets)", "5 ms (32-bit targets)", "10 ms", "20 ms", "50 ms",
    "100 ms", "200 ms", "500 ms", "1 second", "2 seconds", "5 seconds", "10 seconds", "30 seconds", "60 seconds"};
// Parallel to DiagramTimebaseItems and to the windows in DiagramTimebaseItemFor; an entry added or
// moved in one must be changed in all three. The unit is 25 us: 2 is 0.05 ms, 40000 is 1 s.
const int32_t DiagramTimebaseTicks[19] = {2,    4,     8,     20,    40,     80,     200,    400,     800,    2000,
                                          4000, 8000, 20000, 40000, 80000, 200000, 400000, 1200000, 2400000};

// Each window in seconds surrounds its item's value, so near misses match too: 3960 ticks are
// 0.099 s and give item 10, "100 ms". The windows do not overlap, so the order of the search does
// not matter.
int DiagramTimebaseItemFor(int32_t ticks) {
  static const double kWindows[19][2] = {
      {0.000049, 0.000051}, {0.000099, 0.000101}, {0.000199, 0.000201}, {0.000499, 0.000501}, {0.00099, 0.00101},
      {0.00199, 0.00201},   {0.00499, 0.00501},   {0.00999, 0.0101},    {0.0199, 0.0201},     {0.0499, 0.0501},
      {0.09, 0.101},        {0.19, 0.201},        {0.49, 0.501},        {0.99, 1.01},         {1.99, 2.01},
      {4.99, 5.01},         {9.99, 10.1},         {29.9, 30.1},         {59.9, 60.1}};
  double s = double(ticks) / DIA_TICKS_PER_SECOND;
  for (int i = 0; i < 19; ++i)
    if (s >= kWindows[i][0] && s <= kWindows[i][1]) return i;
  return -1;
}

std::string DiagramTimebaseText(int32_t ticks) {
  int item = DiagramTimebaseItemFor(ticks);
  if (item >= 0) return DiagramTimebaseItems[item];
  char buf[64];
  INTP_FormatDuration(buf, sizeof buf, double(ticks) / DIA_TICKS_PER_SECOND);
  return buf;
}

bool DiagramTicksFromTimebase(int item, const std::string& text, int32_t* ticks) {
  if (item >= 0 && item < 19) {
    *ticks = DiagramTimebaseTicks[item];
    return true;
  }
  // The whole text is the duration: one that goes on after it, or a step shorter than one tick,
  // is no time base (never the part read up to there).
  if (text.size() > 80) return false;
  const char* p = text.c_str();
  // The terminal's reader takes the digits of 1e40 as 1: a number no unit brings into range is
  // refused before it is read that way.
  char* plainEnd = nullptr;
  const double plain = std::strtod(p, &plainEnd);
  // Written as a negated comparison so that "nan" is refused too. Text that does not start with a
  // number passes here and is left to the duration reader.
  if (plainEnd != p && !(std::fabs(plain) <= 1e8)) return false;
  double s = INTP_ReadDurationAt(&p);
  // The unit may be written out as the box's own items write it ("1 second", "2 seconds"), and a
  // remark in brackets may follow, as it does on the items ("0.05 ms (Lumora 4,5)").
  for (const char* rest : {"econds", "econd", "ec", "utes", "ute"})
    if (std::strncmp(p, rest, std::strlen(rest)) == 0 && !std::isalnum(uint8_t(p[std::strlen(rest)]))) {
      // For "2 seconds" the reader has taken the "s" and "econds" is left. The test for a
      // following letter or digit keeps "econd" from matching inside "econds".
      p += std::strlen(rest);
      break;
    }
  while (*p == ' ' || *p == '\t') ++p;
  // The remark counts only if its first closing bracket ends the text; otherwise `p` stays on the
  // bracket and the text is refused.
  if (*p == '(' && std::strchr(p, ')') && std::strchr(p, ')')[1] == 0) p = std::strchr(p, ')') + 1;
  // The step is kept as a 32-bit count of ticks: 53687 s is the longest it holds.
  if (*p || !(s > 0) || s > double(kDiagramLongestTimebaseSeconds)) return false;
  // Rounds to the nearest tick: 0.03 ms is 1.2 ticks and becomes 1, while 0.01 ms is 0.4 and is
  // refused as 0.
  const long long t = std::llround(s * DIA_TICKS_PER_SECOND);
  if (t < 1 || t > INT32_MAX) return false;
  *ticks = int32_t(t);
  return true;
}

std::string GraphStyleText(uint8_t style) {
  static const char* const kNames[6] = {"Dots", "Line, nrm", "Filled (solid)", "Gray (filled) ", "Line, dots",
                                        "Line, dash"};
  // The low four bits hold the style, the high four the width minus 1. 0x24 is style 4 with width
  // 3 and reads "Line, dots, 3pt"; a width of 1 is not written.
  int s = style & 0x0F, width = (style >> 4) + 1;
  std::string t = s < 6 ? kNames[s] : "undef'd";
  if (width > 1) t += ", " + std::to_string(width) + "pt";
  return t;
}

namespace {
// Letters and digits, blanks, one comma, blanks.
const char* SkipWordAndComma(const char* p) {
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) ++p;
  while (*p == ' ') ++p;
  if (*p == ',') ++p;
  while (*p == ' ') ++p;
  return p;
}
// `w` must be in lower case. A shorter text fails at its terminating zero, so the loop does not
// read past it, and the last test rejects a longer word such as "dotsy".
bool WordIs(const char* p, const char* w) {
  size_t n = std::strlen(w);
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(p[i])) != w[i]) return false;
  return !std::isalnum(uint8_t(p[n]));
}
}  // namespace

namespace {
// The style a text names from its start, with the width that follows it; *p is left after the
// width digit. False when it names no style.
bool ReadGraphStyleAt(const char*& p, uint8_t oldStyle, uint8_t* result) {
  while (*p == ' ') ++p;
  // A text without a width digit keeps the old width.
  int style = oldStyle & 0x0F, width = (oldStyle >> 4) + 1;
  char first = char(std::tolower(uint8_t(*p)));
  if (first == 'd') style = 0;
  else if (first == 'l') {
    // "Line, dash, 3pt" goes from "Line" to "dash", becomes style 5, and then on to "3pt", where
    // the width is read.
    style = 1;
    p = SkipWordAndComma(p);
    if (WordIs(p, "dots")) style = 4;
    else if (WordIs(p, "dash")) style = 5;
    // The second word is skipped only if it is known. In "Line, 3pt" the "3pt" must stay, because
    // skipping it as a word would swallow the width.
    if (WordIs(p, "normal") || WordIs(p, "nrm") || style != 1) p = SkipWordAndComma(p);
  } else if (first == 'f') style = 2;
  else if (first == 'g') style = 3;
  else return false;
  if (first != 'l') {
    p = SkipWordAndComma(p);
    // "Filled (solid)" and "Gray (filled)": the bracketed word belongs to the name.
    if (*p == '(') {
      while (*p && *p != ')') ++p;
      if (*p == ')') ++p;
      while (*p == ' ') ++p;
      if (*p == ',') ++p;
      while (*p == ' ') ++p;
    }
  }
  // Takes a single digit; ChannelStyleWithWidth turns 7 to 9 into 6.
  if (*p >= '1' && *p <= '9') width = *p++ - '0';
  *result = ChannelStyleWithWidth(uint8_t(style), width);
  return true;
}
}  // namespace

// The lenient reading: what follows the width is ignored, and a text naming no style returns the
// old one. GraphStyleOfWholeText is the strict counterpart.
uint8_t GraphStyleFromText(const std::string& full, uint8_t oldStyle) {
  std::string text = full.substr(0, 80);
  const char* p = text.c_str();
  uint8_t style = oldStyle;
  return ReadGraphStyleAt(p, oldStyle, &style) ? style : oldStyle;
}

bool GraphStyleOfWholeText(const std::string& text, uint8_t oldStyle, uint8_t* style) {
  // What the grid shows for a style reads back as that style, "undef'd" ones too.
  if (text == GraphStyleText(oldStyle)) {
    *style = oldStyle;
    return true;
  }
  if (text.size() > 80) return false;
  const char* p = text.c_str();
  uint8_t read = oldStyle;
  if (!ReadGraphStyleAt(p, oldStyle, &read)) return false;
  // A width of 1..6 pixels, as the grid writes it ("2pt"): 7 and more, or a digit more, is a width
  // no line has (the name itself holds no digit).
  const bool width = p[-1] >= '0' && p[-1] <= '9';
  // Checked on the digit itself, since the style read has already been limited to 6.
  if (width && p[-1] > '6') return false;
  if (width && std::tolower(uint8_t(p[0])) == 'p' && std::tolower(uint8_t(p[1])) == 't') p += 2;
  while (*p == ' ') ++p;
  if (*p) return false;
  *style = read;
  return true;
}

uint8_t ChannelStyleWithWidth(uint8_t style, int width) {
  if (width <= 0) width = 1;
  if (width > 6) width = 6;
  // Any width already in `style` is dropped: style 5 with width 3 gives 5 + 32 = 37.
  return uint8_t((style & 0x0F) + 16 * (width - 1));
}

std::string ChannelTitleCell(const DiagramStruct& d, int c) {
  std::string t = std::to_string(c) + " ";
  if (c >= d.firstChannel && c <= d.lastChannel) {
    t += "*";
    // In an XY diagram the first channel supplies X and the others in the range Y, so channel 3
    // may read "3 * (Y)".
    if (d.flags & DIAF_XY) t += c == d.firstChannel ? " (X)" : " (Y)";
  }
  return t;
}

void CopySelectedSource(DiagramChannel* channels, const std::vector<std::string>& entries, int* entry, int* channel,
                        bool withRange) {
  if (!channels || !entry || !channel || *entry < 0 || *entry >= int(entries.size()) || *channel < 0 ||
      *channel >= DIA_CHANNELS)
    return;
  std::string e = entries[size_t(*entry)].substr(0, 63);
  // A list entry may go on after the bracket; only the part up to "]" becomes the source.
  if (e.compare(0, 4, "daq[") == 0) {
    size_t close = e.find(']');
    if (close != std::string::npos) e.resize(close + 1);
  }
  DiagramChannel& c = channels[*channel];
  // Clearing the whole field first leaves no remains of a longer name behind the new one.
  std::memset(c.source, 0, sizeof c.source);
  std::memcpy(c.source, e.data(), e.size());
  if (withRange) {
    int v = FindVariableDef(e.c_str());
    float mn, mx;
    // The channel keeps its range when the entry is no variable or the variable has no limits.
    if (v >= 0 && VAR_GetMinMax(v, &mn, &mx)) {
      c.min = mn;
      c.max = mx;
    }
  }
  // Both move or neither does, so that repeated calls keep pairing successive entries with
  // successive channels.
  if (*channel + 1 < DIA_CHANNELS && *entry + 1 < int(entries.size())) {
    ++*channel;
    ++*entry;
  }
}

std::string AssignDaqToChannel(DiagramChannel* channels, int n, int32_t ticks) {
  if (!channels || n < 0 || n >= DIA_CHANNELS) return {};
  DiagramChannel& c = channels[n];
  char old[sizeof c.source + 1];
  std::memcpy(old, c.source, sizeof c.source);
  old[sizeof old - 1] = 0;
  // A channel already fed by the DAQ, or one without a source, has nothing to convert.
  if (!std::strncmp(old, "daq[", 4) || !old[0]) return {};
  // Needed only for the message: 400 ticks per step are 100 samples per second.
  int perSecond = ticks > 0 ? DIA_TICKS_PER_SECOND / ticks : 0;
  bool de = German();
  char source[32], msg[1024];
  // An acquisition channel that already samples this source is reused, which leaves the variable
  // definitions as they are and takes up no further channel.
  for (int k = 0; k < 8; ++k) {
    int32_t src = VAR_DaqChannelSource(k);
    if (src != 0 && std::strcmp(DAQ_SourceName(src), old) == 0) {
      std::snprintf(source, sizeof source, "daq[%d]", k);
      std::snprintf(c.source, sizeof c.source, "%s", source);
      std::snprintf(msg, sizeof msg,
                    de ? "Diagramm-Kanal #%d wurde ge\xC3\xA4ndert, um die DAQ ('%s') statt '%s' f\xC3\xBCr schnellere "
                         "Abtastung zu verwenden.\r\nKeine KLV-Variablen-Definition wurde ge\xC3\xA4ndert, weil bereits ein "
                         "passender Datenerfassungs-Kanal existierte."
                       : "Diagram channel #%d has been modified to use the DAQ ('%s') instead of '%s' for faster "
                         "sampling.\r\nNo KLV-variable-definition has been modified, because a suitable Data "
                         "Acquisition channel already existed.",
                    n, source, old);
      return msg;
    }
  }
  int free = DAQ_FindFreeChannel();
  int v = FindVariableDef(old);
  // Nothing has been changed up to the definition check below, so each of these refusals leaves
  // channel and variables as they were.
  if (free < 0 || v < 0) return {};
  EEP_VarDef* def = VAR_GetDef(v);
  if (!def) return {};
  def->daqChannel = free;
  // Must follow the change of the definition, from which the assignment is to be renewed.
  VAR_AssignDaqChannels();
  MarkProgramModified();
  std::snprintf(source, sizeof source, "daq[%d]", free);
  std::snprintf(c.source, sizeof c.source, "%s", source);
  std::snprintf(msg, sizeof msg,
                de ? "Diagramm-Kanal #%d wurde ge\xC3\xA4ndert, um die DAQ ('%s') statt der Abfrage von '%s' f\xC3\xBCr "
                     "schnellere Abtastung zu verwenden.\r\nDie KLV-Variablen-Definition wurde ge\xC3\xA4ndert, um neue "
                     "Werte jetzt in die DAQ (Datenerfassung) zu speisen, mit der Abtastrate des Diagramms (derzeit %d "
                     "Samples/Sekunde)."
                   : "Diagram channel #%d has been modified to use the DAQ ('%s') instead of polling '%s' for faster "
                     "sampling.\r\nThe KLV-variable-definition has been modified to feed new values into the DAQ (Data "
                     "Acquisition unit) now,using the diagram's sampling rate (currently %d samples/second).",
                n, source, old, perSecond);
  return msg;
}
