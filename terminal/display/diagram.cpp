// diagram.cpp — the diagram's records, their defaults and resets, and the parser of "\dia" lines.
#include "terminal/display/diagram.h"

#include <cmath>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/diagram_daq.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"

// Keeps the global diagram, channel and sample ring records and fills them from the "\dia" lines
// of a page. ParseLines picks out these lines and hands each to DIA_Parse, which reads the main
// definition itself or passes on to ParseScale or ParseChannel. They read through the shared
// IntpCursor and leave the kind of line found in DiaParse. DIA_Init has to run before a page's
// lines are parsed, because optional parts of a definition may be absent. Ranges changed at run
// time survive a normal parse, but not one with DiaParse.allPages set.
DiagramStruct Diagram;
DiagramChannel DiaChannels[DIA_CHANNELS];
DiagramSampleBuffer DiaBuffers[DIA_CHANNELS];
DiaParseContext DiaParse = {-1, -1, -1, 0};
int32_t DiagramDialogOpen = 0;
int32_t DiagramPresent = 0;

namespace {
// The longest time a column or sample may stand for: its ticks still fit 32 bits.
constexpr float kLongestStep = 50000.0f;
// Indexed by channel modulo 8, so channel 8 starts again at the first entry.
const uint8_t kChannelColours[8] = {4, 2, 1, 6, 3, 5, 7, 4};
const uint16_t kPolygonColours[16] = {0,     31,    2016,  2047,  63488, 63519, 65504, 65535,
                                      21130, 31743, 32751, 32767, 64495, 64511, 41440, 42260};

// A number of a definition: floating expressions keep their fraction.
double Number() {
  // CalcSum has to run first: the type and the floating result are read from globals afterwards.
  // Without the type test 0.5 would lose its fraction.
  int32_t v = CalcSum(0);
  int32_t t = CalcSumType & int32_t(INTP_TYPE_MASK);
  return (t == 2 || t == 10) ? CalcSumDouble : double(v);
}

// Whole numbers saturate: definitions come from outside files.
int NumberInt() { return FloatToInt(Number()); }

// A duration: a number with "ms", "s" or "min"; a bare number counts hundredths of a second.
double Seconds() {
  // "20ms" gives 0.02, "2min" gives 120 and a bare "10" gives 0.1.
  double v = Number();
  if (INTP_AcceptText("ms")) return v * 0.001;
  if (INTP_AcceptText("min")) return v * 60.0;
  if (INTP_AcceptText("s")) return v;
  return v * 0.01;
}

// Adding 0.5 rounds lengths of zero or more to the nearest pixel: 101 at factor 1.5 is 151.5 and
// becomes 152.
int Scaled(int v, float factor) { return factor != 1.0f ? int(float(v) * factor + 0.5f) : v; }

int Limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Names are optional: `bg=` and `u=` take a name or a quoted string.
void ReadName(char* out, int max) {
  // Zero-filled because a fixed count of max bytes is copied, however short the name. The target
  // needs max + 1 bytes.
  char buf[64] = {};
  if (max > 63) max = 63;
  INTP_ReadNameOrString(buf, max);
  std::memcpy(out, buf, size_t(max));
  out[max] = 0;
}

// Returns 0 with the cursor unmoved unless a side letter and "(" follow, so the option loop of
// DIA_Parse can simply stop there.
int ParseScale(DiagramStruct* d) {
  char side = *IntpCursor;
  int i = side == 'l' ? DIA_LEFT : side == 'b' ? DIA_BOTTOM : side == 'r' ? DIA_RIGHT : side == 't' ? DIA_TOP : -1;
  if (i < 0 || IntpCursor[1] != '(') return 0;
  IntpCursor += 2;
  DiaParse.scale = i;
  DiagramScale& s = d->scales[i];
  // A scale changed by the script keeps its values. Its text is still skipped and reported as a
  // scale, so that further scales on the same line are read.
  if (!DiaParse.allPages && (s.scriptModified & 1)) {
    INTP_SkipPastClosingParen(&IntpCursor);
    return 2 + i;
  }
  s.flags = uint8_t(CalcArg(0));
  INTP_SkipComma();
  int vertical = i == DIA_LEFT || i == DIA_RIGHT;
  // The size is measured across the scale: a left or right scale is limited by the display width
  // and stretched by xFactor, the others by height and yFactor.
  int size = Limit(CalcArg(0), 0, vertical ? LCD_GetWidth() : LCD_GetHeight());
  s.size = Scaled(size, (i == DIA_LEFT || i == DIA_RIGHT) ? d->xFactor : d->yFactor);
  s.unit[0] = 0;
  s.defMin = 0;
  s.defMax = 100;
  // Units come before the range. With ",u=V,0,5" the first pass stores the unit, the second reads
  // 0 and 5 and ends the loop. Without a range 0 to 100 remains.
  while (INTP_SkipComma()) {
    if (INTP_AcceptText("u=")) {
      char raw[8];
      ReadName(raw, 7);
      ConvertStringEncoding(raw, 1, s.unit, int(sizeof s.unit), 2);
      continue;
    }
    s.defMin = float(Number());
    if (INTP_SkipComma()) s.defMax = float(Number());
    break;
  }
  // While the range is overridden only the defaults follow the definition; the range in use stays.
  if (!d->rangeOverridden) {
    s.curMin = s.defMin;
    s.curMax = s.defMax;
  }
  INTP_SkipRightParen();
  return 2 + i;
}

int ParseChannel(DiagramStruct* d, DiagramChannel* channels, const char* sourceText, int lineIndex) {
  if (!INTP_IsDigit(uint8_t(*IntpCursor))) return 0;
  // Takes one or two digits, so "11(" selects channel 11, while 12 and above are rejected before
  // any record is touched.
  int n = *IntpCursor++ - '0';
  if (INTP_IsDigit(uint8_t(*IntpCursor))) n = n * 10 + (*IntpCursor++ - '0');
  if (n >= DIA_CHANNELS || !INTP_AcceptChar('(')) return 0;
  DiaParse.channel = n;
  DiagramChannel& c = channels[n];
  // The ring is always the global one, even when the caller passes its own channel array.
  DiagramSampleBuffer& b = DiaBuffers[n];
  c.style = uint8_t(NumberInt());
  if (INTP_SkipComma()) {
    uint8_t f = uint8_t(NumberInt());
    // Bit 0 belongs to the run-time state, so a normal parse keeps the current one: a defined 3
    // over current flags of 0 stores 2.
    c.flags = DiaParse.allPages ? f : uint8_t((f & ~1u) | (c.flags & 1u));
  }
  if (INTP_SkipComma()) c.sampleInterval = float(Seconds());
  // The negated comparison also catches NaN, which would pass a plain test for below zero.
  if (!(c.sampleInterval >= 0) || c.sampleInterval > kLongestStep) c.sampleInterval = 0;
  // The range numbers below are read even when they are not stored, because the cursor must move
  // past them.
  bool store = DiaParse.allPages || (!(c.flags & 1) && !d->rangeOverridden);
  float range[3] = {c.min, c.max, c.idle};
  for (int k = 0; k < 3; ++k) {
    if (!INTP_SkipComma()) break;
    float v = float(Number());
    if (store) range[k] = v;
  }
  c.min = range[0];
  c.max = range[1];
  c.idle = range[2];
  INTP_SkipRightParen();
  std::memset(c.source, 0, sizeof c.source);
  if (sourceText) std::strncpy(c.source, sourceText, sizeof c.source - 1);
  // Links of an earlier definition are dropped first, so a source that no longer resolves leaves
  // the channel without one.
  c.varIndex = -1;
  c.daqChannel = -1;
  c.scriptSymbol = 0;
  int v = c.source[0] ? GetVarIndexFromText(c.source) : 0x7FFF;
  bool scriptArray = false;
  if (v >= 0 && v < MAX_NR_OF_VARIABLES) {
    c.varIndex = v;
    const EEP_VarDef* def = VAR_GetDef(v);
    if (def && def->daqChannel >= 0) c.daqChannel = def->daqChannel;
  } else if (!std::strncmp(c.source, "daq[", 4)) {
    const char* p = c.source + 4;
    int k = 0, digits = 0;
    while (INTP_IsDigit(uint8_t(*p)) && digits < 4) k = k * 10 + (*p++ - '0'), ++digits;
    // "daq[12]" selects channel 12. No digits, or more than four, fail this test and leave -1.
    if (digits && *p == ']') c.daqChannel = k;
  } else if (!std::strncmp(c.source, "script.", 7)) {
    int32_t ref = -1;
    const ScriptGlobalSlot* slot = LookupScriptVariable(Script_Context(), 0, c.source + 7, &ref);
    if (slot && ref >= 0 && ref < 0x8000) {
      c.scriptSymbol = ref + 1;
      scriptArray = slot->kind == 3;
    }
  }
  if (c.sampleInterval > 0 && c.daqChannel >= 0) {
    const DiagramDaqFeed* feed = DIA_DaqFeed();
    if (feed && feed->setChannelInterval) feed->setChannelInterval(c.daqChannel, c.sampleInterval);
  }
  // ParseDiagramsOfAllPages sets OfflineRendering, so its pass leaves the interval of the running
  // rings alone.
  if (!scriptArray && !OfflineRendering) b.interval = c.sampleInterval;
  if (!DiaParse.allPages) {
    b.recording = 1;
    if (scriptArray) b.reloadArray = 1;
  }
  d->channelLine[n] = lineIndex;
  return 6 + n;
}

void ParseLines(DiagramStruct* d) {
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    const KlvCommand& k = Page.lines[n];
    if (k.cmd.type != LINE_DISPLAY || std::strncmp(k.cmd.u.displ.format, "\\dia", 4) != 0) continue;
    const EEP_DisplDef& l = k.cmd.u.displ;
    // DIA_Parse moves the global cursor, so the position of any parse in progress is put back
    // after each line.
    const char* saved = IntpCursor;
    IntpCursor = l.format;
    char source[MAX_DISPL_EXPR_LENGTH + 1];
    std::memcpy(source, l.varName, sizeof source);
    source[MAX_DISPL_EXPR_LENGTH] = 0;
    DIA_Parse(d, DiaChannels, l.x, l.y, l.width, l.height, source, n);
    IntpCursor = saved;
  }
}
}  // namespace

// Sets what must not stay zero after the memset, such as the -1 markers for "none". The diagram
// width comes before the scales, which derive from it: a display 800 wide gives 600, and vertical
// scales of 75.
void DIA_Init(DiagramStruct* d) {
  std::memset(d, 0, sizeof *d);
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  d->width = w - w / 4;
  d->height = h - h / 4;
  d->ticksPerStep = 4000;
  d->secondsPerStep = 0.1f;
  d->persistencePoints = 100;
  d->zoom = 1.0f;
  d->fgColour = 15;
  d->bgColour = 0;
  d->live = 1;
  d->redrawAll = 1;
  d->xFactor = d->yFactor = 1.0f;
  d->touchArea = d->touchStrip = -1;
  for (int i = 0; i < DIA_SCALES; ++i) {
    DiagramScale& s = d->scales[i];
    s.side = uint8_t(i);
    s.fgColour = 7;
    s.bgColour = d->bgColour;
    s.curMax = s.defMax = 100;
    s.labelEdge = -1;
    s.lineIndex = -1;
    bool vertical = i == DIA_LEFT || i == DIA_RIGHT;
    s.size = vertical ? d->width / 8 : 16;
    if (i == DIA_BOTTOM || i == DIA_TOP) std::strcpy(s.unit, "s");
  }
  for (int i = 0; i < DIA_CHANNELS; ++i) {
    d->channelLine[i] = -1;
    d->slotChannel[i] = i;
    d->dashPattern[i] = 0xFFFF;
  }
  d->lastChannel = 0;
  for (int p = 0; p < DIA_POLYGONS; ++p) {
    DiagramPolygon& g = d->polygons[p];
    g.width = 1;
    g.flags = 2;
    g.row = -1;
    // Polygon 0 takes entry 1, polygon 15 entry 0, and polygon 16 starts again at entry 1.
    g.colour = RGB565ToColor(kPolygonColours[(p + 1) % 16]);
  }
}

void DIA_ResetChannels() {
  for (int n = 0; n < DIA_CHANNELS; ++n) {
    DiagramChannel& c = DiaChannels[n];
    std::memset(&c, 0, sizeof c);
    c.colour = kChannelColours[n % 8];
    c.max = 100;
    c.style = 1;
    c.varIndex = -1;
    c.daqChannel = -1;
  }
  DiaParse.allPages = 0;
  uint64_t now = 0;
  TIM_GetTicks64(&now);
  for (DiagramSampleBuffer& b : DiaBuffers) {
    std::memset(&b, 0, sizeof b);
    // Zero would mean that there is no time stamp, so a clock still at zero is stored as 1.
    b.newestTime = now ? now : 1;
  }
}

void DIAG_ResetChannels() { DIA_ResetChannels(); }

// Clearing the run-time bits lets the definition lines set ranges and scales again at the next
// parse. Recorded samples are kept.
void DIA_ResetState(DiagramStruct* d) {
  for (DiagramChannel& c : DiaChannels) c.flags &= uint8_t(~1u);
  for (DiagramScale& s : d->scales) {
    s.scriptModified &= uint8_t(~1u);
    s.lineIndex = -1;
  }
  for (int32_t& l : d->channelLine) l = -1;
  d->anchorTime = DIA_SamplingTime();
}

int DIA_Parse(DiagramStruct* d, DiagramChannel* channels, int x, int y, int width, int height,
              const char* sourceText, int lineIndex) {
  // Cleared before any return, so a failed parse never shows the result of the line before.
  DiaParse.scale = DiaParse.channel = DiaParse.objectArea = -1;
  // A one-time request: scales not held by the script are hidden until a definition names them
  // again, and the ranges read below take effect.
  if (d->reapplyScales) {
    for (int i = 0; i < 4; ++i)
      if (!(d->scales[i].scriptModified & 1)) d->scales[i].flags = 0;
    d->rangeOverridden = 0;
    d->redrawAll = 1;
    d->reapplyScales = 0;
  }
  int sw = LCD_GetWidth(), sh = LCD_GetHeight();
  int dw = Page.header.designWidth, dh = Page.header.designHeight;
  // A design or display size below 100 counts as unusable and means no scaling. A design width of
  // 800 on 1200 pixels gives 1.5.
  d->xFactor = (dw < 100 || sw < 100) ? 1.0f : float(sw) / float(dw);
  d->yFactor = (dh < 100 || sh < 100) ? 1.0f : float(sh) / float(dh);
  if (!INTP_AcceptText("\\dia")) return 0;
  // The "2" form has no width and height in its text; the size given by the caller is used
  // unscaled.
  bool two = INTP_AcceptChar('2');
  if (INTP_AcceptChar('.')) {
    if (INTP_AcceptText("sc.")) return ParseScale(d);
    if (INTP_AcceptText("ch")) return ParseChannel(d, channels, sourceText, lineIndex);
    return 0;
  }
  if (!INTP_AcceptChar('(')) return 0;
  d->x1 = d->defX = x;
  d->y1 = d->defY = y;
  d->width = width;
  d->height = height;
  bool complete = true;
  if (!two) {
    int w = NumberInt();
    // The comma is skipped before the flag is tested, so reading goes on after a gap. Fields are
    // then still written, but the result is 0 and no area is registered.
    complete = INTP_SkipComma() && complete;
    int h = NumberInt();
    complete = INTP_SkipComma() && complete;
    d->width = Scaled(Limit(w, 1, sw), d->xFactor);
    d->height = Scaled(Limit(h, 1, sh), d->yFactor);
  }
  d->defX2 = x + d->width;
  d->defY2 = y + d->height;
  d->firstChannel = uint8_t(Limit(NumberInt(), 0, DIA_CHANNELS - 1));
  complete = INTP_SkipComma() && complete;
  d->lastChannel = uint8_t(Limit(NumberInt(), d->firstChannel, DIA_CHANNELS - 1));
  // Channels 2 to 4 fill slots 0 to 2; the remaining slots get -1.
  for (int i = 0; i < DIA_CHANNELS; ++i)
    d->slotChannel[i] = d->firstChannel + i <= d->lastChannel ? d->firstChannel + i : -1;
  complete = INTP_SkipComma() && complete;
  // Three settings packed in one number: 45 gives label size 1, split areas on and grid style 5.
  int style = NumberInt();
  d->labelSize = uint8_t(style & 3);
  d->splitAreas = (style >> 2) & 1;
  d->gridStyle = uint8_t((style >> 3) & 7);
  complete = INTP_SkipComma() && complete;
  d->flags = uint8_t(NumberInt());
  if (d->flags & DIAF_STATIC) d->live = 0;
  complete = INTP_SkipComma() && complete;
  d->secondsPerStep = float(Seconds());
  if (!(d->secondsPerStep >= 0) || d->secondsPerStep > kLongestStep) d->secondsPerStep = kLongestStep;
  // 0.1 s gives 4000 ticks. The limit of 50000 s gives 2,000,000,000, which still fits the signed
  // 32-bit field.
  d->ticksPerStep = int32_t(double(d->secondsPerStep) * DIA_TICKS_PER_SECOND + 0.5);
  // These options may be missing from the line, so they return to their defaults instead of
  // keeping values from an earlier parse.
  d->timeLabelMode = 0;
  d->persistencePoints = 100;
  d->backgroundCanvas[0] = 0;
  // Options, then up to four scales, each after a comma.
  int scales = 0;
  while (INTP_SkipComma()) {
    if (INTP_AcceptText("tl=")) {
      d->timeLabelMode = uint8_t(Limit(NumberInt(), 0, 4));
    } else if (INTP_AcceptText("ps=")) {
      d->persistencePoints = NumberInt();
    } else if (INTP_AcceptText("bg=")) {
      ReadName(d->backgroundCanvas, 40);
    } else if (scales < 4 && ParseScale(d)) {
      ++scales;
    } else {
      break;
    }
  }
  // Scales inside the main definition have set this index, but the line counts as the main one.
  DiaParse.scale = -1;
  INTP_SkipRightParen();
  if (!complete) return 0;
  DiaParse.objectArea = 0;
  RegisterObjectArea(d->defX, d->defY, d->defX2, d->defY2, lineIndex, 0);
  return 1;
}

void ParsePageDiagrams() {
  DIA_Init(&Diagram);
  ParseLines(&Diagram);
}

void ParseDiagramsOfAllPages() {
  // Static storage keeps the page copy off the stack, so this function must not be entered again
  // while it runs.
  static DisplayPage saved;
  saved = Page;
  DiagramStruct savedDiagram = Diagram;
  const char* savedCursor = IntpCursor;
  int32_t savedOffline = OfflineRendering;
  int32_t savedAll = DiaParse.allPages;
  OfflineRendering = 1;
  DiaParse.allPages = 1;
  for (int p = 0; p < MAX_DISPLAY_PAGES_WOS && p < APPL_PageCount(); ++p) {
    const EEP_PageDef* page = APPL_GetPage(p);
    // A page whose name is empty or starts with a blank or control character is passed over.
    if (!page || uint8_t(page->header.name[0]) <= 32) continue;
    std::memset(&Page, 0, sizeof Page);
    Page.header = page->header;
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) Page.lines[n].cmd = page->lines[n];
    // Starts each page from defaults, so nothing carries over from the diagram of the page before.
    DIA_Init(&Diagram);
    ParseLines(&Diagram);
  }
  Page = saved;
  // The page and its diagram return to their former state, but DiaChannels does not: it keeps the
  // definitions just read, later pages overwriting earlier ones.
  Diagram = savedDiagram;
  IntpCursor = savedCursor;
  OfflineRendering = savedOffline;
  DiaParse.allPages = savedAll;
}
