#include "design/pages/bar_props.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/pages/diagram_text.h"
#include "design/pages/dialog_service.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "terminal/core/terminal_start.h"
#include "link/editor_helpers.h"
#include "link/host_text.h"
#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/var_update.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

// A bar's values as the file and the dialog write them: the fewest decimals that give back the same
// 32-bit value (0.004 stays 0.004, 0.125 stays 0.125), in the plain notation the terminal reads.
static std::string FloatText(float v) {
  for (int decimals = 2; decimals <= 10; ++decimals) {
    const std::string s = FormatDecimals(v, decimals);
    if (float(std::strtod(s.c_str(), nullptr)) == v) return s;
  }
  return FormatDecimals(v, 10);
}

namespace {
std::string Hex4(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%04X", v & 0xFFFF);
  return buf;
}
int Item(int v) { return v >= 0 && v <= 3 ? v : 0; }
bool ReadInt(const std::string& text, int32_t* out) {
  const int32_t a = ParseIntOrDefault(text.c_str(), INT32_MIN);
  if (a == INT32_MIN) return false;
  *out = a;
  return true;
}
bool ReadFloat(const std::string& text, float* out) {
  const double none = -1.2345e300;
  double v = ParseFloatOrDefault(text.c_str(), none);
  if (v == none) return false;
  *out = float(v);
  return true;
}

// Reads a bar's fields in order; the first that holds what the bar cannot is refused naming its
// range (in `why`), and the fields after it are not read.
struct BarFieldReader {
  std::string why;
  void Whole(const char* field, const std::string& text, int32_t lo, int32_t hi, int32_t* target) {
    if (why.empty()) why = FieldNumberRefusal(field, text, lo, hi, std::to_string(*target), target);
  }
  void Pattern(const char* field, const std::string& text, uint16_t* target) {
    int32_t v = *target;
    if (why.empty()) why = FieldNumberRefusal(field, text, 0, 0xFFFF, Hex4(*target), &v);
    if (why.empty()) *target = uint16_t(v);
  }
  void Real(const char* field, const std::string& text, float* target) {
    if (why.empty()) why = FloatFieldRefusal(field, text, FloatText(*target), target);
  }
  // Range min/max are typed by the user only when the bar has its own range; otherwise they are
  // disabled and show the variable's range, which the command does not carry.
  void Range(bool own, const std::string& minText, const std::string& maxText, BargraphStruct* b) {
    if (own) {
      Real("Range min", minText, &b->minimum);
      Real("Range max", maxText, &b->maximum);
    } else {
      ReadFloat(minText, &b->minimum);
      ReadFloat(maxText, &b->maximum);
    }
  }
};
}  // namespace

unsigned BarStyleWord(const BargraphStruct& b) {
  return unsigned(b.orientation & 3) | unsigned(b.frames & 3) << 2 | unsigned(b.scaleSides & 3) << 4 |
         unsigned(b.spareBits & 3) << 6 | unsigned(b.labelFont & 3) << 8 | unsigned(b.barKind & 3) << 10 |
         unsigned((b.orientation >> 2) & 1) << 12;
}
bool BarHasOwnRange(const BargraphStruct& b) { return (b.spareBits & 3) != 0; }
void BarSetOwnRange(BargraphStruct* b, bool own) {
  // Style bits 6..7 other than 1 that a command carried stay as they were.
  if (!own) b->spareBits = 0;
  else if (!(b->spareBits & 3)) b->spareBits = 1;
  b->hasRange = own ? 1 : 0;
}

bool BarToText(const BargraphStruct& b, const char* oldText, std::string* out) {
  const char* p = oldText ? oldText : "";
  std::string lead;
  while (*p && uint8_t(*p) >= ' ' && !(p[0] == '\\' && p[1] == 'b') && lead.size() < 40) lead += *p++;
  std::string tail;
  if (p[0] == '\\' && p[1] == 'b' && (p[2] == '(' || (p[2] == 'a' && p[3] == 'r' && p[4] == '('))) {
    const char* q = p + (p[2] == '(' ? 2 : 4);
    if (SkipBracketGroup(&q)) tail.assign(q, std::min<size_t>(std::strlen(q), 1023));
  }
  if (lead.size() >= 40) return false;
  char buf[160];
  std::string s = lead;
  if (TerminalSupportsFeature(3)) s += "\\bar(";
  else {
    std::snprintf(buf, sizeof buf, "\\bar(%d,%d,", int(b.width), int(b.height));
    s += buf;
  }
  std::snprintf(buf, sizeof buf, "$%03X,%d,$%04X,$%04X", BarStyleWord(b), int(b.tickCount), unsigned(b.fillPattern),
                unsigned(b.erasePattern));
  s += buf;
  if (b.originMode == 1) s += ",oh";
  else if (b.originMode >= 2) s += ",o" + FloatText(b.originValue);
  if (b.markerFlags & 3) {
    int type = b.markerFlags & 0xC;
    char letter = type == 0xC ? 'b' : type == 0x4 ? 'p' : type == 0x8 ? 'i' : 't';
    s += ',';
    s += letter;
    s += char('a' + (b.markerFlags & 3));
    s += '(';
    bool pattern = b.markerPattern != 0x55AA;
    if (pattern) s += Hex4(b.markerPattern);
    if (letter == 't' && b.markerValue != 0) {
      if (pattern) s += ',';
      s += FloatText(b.markerValue);
    }
    s += ')';
  }
  if (BarHasOwnRange(b)) {
    s += ',';
    s += FloatText(b.minimum);
    s += ',';
    s += FloatText(b.maximum);
  }
  s += ")";
  if (tail.size() + s.size() + 1 < BAR_TEXT_ROOM) s += tail;
  if (s.size() >= BAR_TEXT_ROOM) return false;
  *out = s;
  return true;
}

bool ParseBarText(const char* format, BargraphStruct* bar) {
  if (!format || !bar) return false;
  const char* p = std::strchr(format, '\\');
  if (!p || p[1] != 'b' || p[2] == 't') return false;
  BargraphStruct work = *bar;
  const char* saved = IntpCursor;
  IntpCursor = p;
  int ok = BAR_Parse(&work);
  IntpCursor = saved;
  if (!ok) return false;
  // The terminal takes the range as given only when both values are written; the style word tells
  // the editors whether the bar has its own range.
  *bar = work;
  return true;
}

void BarInitForLine(BargraphStruct* bar, const EEP_DisplDef* line) {
  BAR_Init(bar, -1);
  if (!line) return;
  bar->x = line->x;
  bar->y = line->y;
  if (line->width > 0) bar->width = line->width;
  if (line->height > 0) bar->height = line->height;
}

bool BarRangeFromVariable(BargraphStruct* bar, const char* varName) {
  int v = varName && varName[0] ? FindVariableDef(varName) : -1;
  if (v < 0) return false;
  float mn = 0, mx = 0;
  if (!VAR_GetMinMax(v, &mn, &mx)) return false;
  bar->minimum = mn;
  bar->maximum = mx;
  return true;
}

BarTabView BarTabFor(const EEP_DisplDef& line) {
  BarTabView v;
  BarInitForLine(&v.bar, &line);
  v.found = ParseBarText(line.format, &v.bar);
  v.width = v.bar.width;
  v.height = v.bar.height;
  v.orientItem = (v.bar.orientation & 3) == 1 ? 1 : 0;
  v.frameItem = Item(v.bar.frames);
  v.tickItem = Item(v.bar.scaleSides);
  v.labelItem = Item(v.bar.labelFont);
  v.ticks = std::to_string(v.bar.tickCount);
  v.fill = Hex4(v.bar.fillPattern);
  v.erase = Hex4(v.bar.erasePattern);
  v.useVarRange = !BarHasOwnRange(v.bar);
  if (v.useVarRange) BarRangeFromVariable(&v.bar, line.varName);
  v.minText = FloatText(v.bar.minimum);
  v.maxText = FloatText(v.bar.maximum);
  return v;
}

bool BuildBarTabCommand(const BarTabInput& in, const BarTabView& kept, std::string* out, int* width, int* height,
                        std::string* refusal) {
  BargraphStruct b = kept.bar;
  // A field that holds what the bar cannot keeps the whole line as it is, and says why.
  BarFieldReader read;
  // Ticks: any count the bar holds (the terminal draws at most one per pixel); a text that is no
  // number is refused like the other fields rather than read as 10.
  read.Whole("Ticks", in.ticks, INT32_MIN, INT32_MAX, &b.tickCount);
  read.Pattern("Fill", in.fill, &b.fillPattern);
  read.Pattern("Erase", in.erase, &b.erasePattern);
  read.Range(!in.useVarRange, in.minText, in.maxText, &b);
  if (!read.why.empty()) {
    if (refusal) *refusal = read.why;
    return false;
  }
  int32_t n;
  if (ReadInt(in.widthText, &n)) b.width = n;
  if (ReadInt(in.heightText, &n)) b.height = n;
  b.orientation = uint8_t((b.orientation & 4) | (in.orientItem & 3));
  b.frames = uint8_t(in.frameItem & 3);
  b.scaleSides = uint8_t(in.tickItem & 3);
  b.labelFont = uint8_t(in.labelItem & 3);
  BarSetOwnRange(&b, !in.useVarRange);
  if (!BarToText(b, in.format.c_str(), out)) return false;
  if (width) *width = b.width;
  if (height) *height = b.height;
  return true;
}

void BarDialogModel::LoadFromLine(const EEP_DisplDef& line) {
  colours[0] = line.fgColor;
  colours[1] = line.bgColor;
  colours[2] = line.bgColor2;
  char vn[MAX_DISPL_EXPR_LENGTH + 1];
  std::snprintf(vn, sizeof vn, "%s", line.varName);
  varText = vn;
  BarInitForLine(&bar, &line);
  ParseBarText(line.format, &bar);
  if (line.width > 0) bar.width = line.width;
  if (line.height > 0) bar.height = line.height;
  if (!BarHasOwnRange(bar)) BarRangeFromVariable(&bar, varText.c_str());
}

BarDialogFields BarDialogModel::Fields() const {
  BarDialogFields f;
  f.width = std::to_string(bar.width);
  f.height = std::to_string(bar.height);
  f.orientItem = (bar.orientation & 3) == 1 ? 1 : 0;
  f.flip = (bar.orientation & 4) != 0;
  f.frameItem = Item(bar.frames);
  f.tickItem = Item(bar.scaleSides);
  f.labelItem = Item(bar.labelFont);
  f.ticks = std::to_string(bar.tickCount);
  f.fromVarDef = !BarHasOwnRange(bar);
  f.barType = bar.barKind & 3;
  f.indicatorKind = bar.markerFlags & 3;
  int type = bar.markerFlags & 0xC;
  f.peakTypeItem = type == 0xC ? 2 : type == 0x8 ? 1 : type == 0x4 ? 0 : 3;
  f.fill = Hex4(bar.fillPattern);
  f.erase = Hex4(bar.erasePattern);
  f.markerFill = Hex4(bar.markerPattern);
  f.minText = FloatText(bar.minimum);
  f.maxText = FloatText(bar.maximum);
  f.targetText = FloatText(bar.markerValue);
  f.originText = FloatText(bar.originValue);
  f.originItem = bar.originMode == 0 ? 0 : bar.originMode == 1 ? 1 : 2;
  f.fg = DisplayColorToText(colours[0]);
  f.bg = DisplayColorToText(colours[1]);
  f.bg2 = DisplayColorToText(colours[2]);
  f.varText = varText;
  return f;
}

std::string BarDialogModel::CollectFields(const BarDialogFields& f) {
  // A field that holds what the bar cannot is refused naming its range, and nothing is taken: the
  // model keeps what it had, as it would after Cancel.
  BargraphStruct b = bar;
  BarFieldReader read;
  // The size goes into the line's 16-bit wp and hp.
  read.Whole("Width", f.width, 0, INT16_MAX, &b.width);
  read.Whole("Height", f.height, 0, INT16_MAX, &b.height);
  read.Whole("Ticks", f.ticks, INT32_MIN, INT32_MAX, &b.tickCount);
  read.Pattern("Fill Pattern", f.fill, &b.fillPattern);
  read.Pattern("Erase Pattern", f.erase, &b.erasePattern);
  read.Pattern("Target Fill Pattern", f.markerFill, &b.markerPattern);
  read.Range(!f.fromVarDef, f.minText, f.maxText, &b);
  read.Real("Target value", f.targetText, &b.markerValue);
  read.Real("Origin", f.originText, &b.originValue);
  if (!read.why.empty()) return read.why;
  // The indicator's fill pattern is written with the indicator only: without one a pattern typed
  // would be dropped, so it is refused naming why.
  if ((f.indicatorKind & 3) == 0 && b.markerPattern != bar.markerPattern)
    return "Target Fill Pattern: \"" + f.markerFill + "\" is kept only with an indicator (the bar has none); " +
           "Target Fill Pattern stays " + Hex4(bar.markerPattern) + ".";
  // A colour text that is no whole colour is refused like a number: taking what it starts with
  // would keep "1" of "1e40" or "99" of "999" (the fields are read at every key). An empty field
  // keeps the colour.
  tColor c[3] = {colours[0], colours[1], colours[2]};
  const std::string* texts[3] = {&f.fg, &f.bg, &f.bg2};
  for (int i = 0; i < 3; ++i) {
    if (texts[i]->find_first_not_of(" \t") == std::string::npos) continue;
    std::string why = ColourRefusalText(i, *texts[i], &c[i]);
    if (!why.empty()) return why;
  }
  // The line holds an expression of MAX_DISPL_EXPR_LENGTH characters: a longer one is not cut.
  if (std::string broken = OneLineRefusal("Var/Expr", f.varText, varText); !broken.empty()) return broken;
  if (f.varText.size() > size_t(MAX_DISPL_EXPR_LENGTH))
    return LengthRefusalText("Var/Expr", f.varText.size(), MAX_DISPL_EXPR_LENGTH, varText);
  std::copy(c, c + 3, colours);
  b.orientation = uint8_t((f.orientItem & 3) | (f.flip ? 4 : 0));
  b.frames = uint8_t(f.frameItem & 3);
  b.scaleSides = uint8_t(f.tickItem & 3);
  b.labelFont = uint8_t(f.labelItem & 3);
  BarSetOwnRange(&b, !f.fromVarDef);
  b.barKind = uint8_t(f.barType & 3);
  static const uint8_t kTypes[4] = {0x4, 0x8, 0xC, 0};
  b.markerFlags = uint8_t((f.indicatorKind & 3) | kTypes[f.peakTypeItem & 3]);
  b.originMode = uint8_t(f.originItem == 0 ? 0 : f.originItem == 1 ? 1 : 2);
  bar = b;
  varText = f.varText;
  return {};
}

void BarDialogModel::Start() { testValue = bar.minimum; }

void BarDialogModel::Tick() {
  double lo = bar.minimum, hi = bar.maximum;
  testValue += (hi - lo) * 0.02;
  if (testValue > hi || testValue < lo) testValue = lo;
}

bool BarDialogModel::ApplyToLine(EEP_DisplDef* line) const {
  std::string text;
  if (!line || !BarToText(bar, line->format, &text)) return false;
  std::snprintf(line->varName, sizeof line->varName, "%s", varText.c_str());
  line->width = int16_t(bar.width);
  line->height = int16_t(bar.height);
  // The colours as typed: one equal to the page's (0 over a page writing black) is the bar's own
  // colour, not the default, which would follow the page (its night colours too) and is written
  // by leaving the colour out.
  line->fgColor = colours[0];
  line->bgColor = colours[1];
  line->bgColor2 = colours[2];
  std::snprintf(line->format, sizeof line->format, "%s", text.c_str());
  return true;
}

void BarDialogModel::RenderPreview(int areaWidth, int areaHeight) {
  // The colours of the page being edited (the page on the simulated display without one), set
  // before the screen is cleared so that the preview shows the page's background.
  const Page_Header* h = PageDesign_ValidPage(CurrentPageNr) ? &APPL_GetPage(CurrentPageNr)->header : &Page.header;
  const bool night = DayNightMode() != 0;
  tColor fg = night ? h->textColorNight : h->textColorDay;
  tColor bg = night ? h->bgColorNight : h->bgColorDay;
  if (colours[0] != COLOR_DEFAULT) fg = colours[0];
  if (colours[1] != COLOR_DEFAULT) bg = colours[1];
  SetDisplayColors(fg, bg);
  LCD_ClearScreen();
  int dw = LCD_GetWidth(), dh = LCD_GetHeight();
  int x = (std::min(areaWidth, dw) - bar.width) / 2, y = (std::min(areaHeight, dh) - bar.height) / 2;
  bar.x = x > 0 ? x : 0;
  bar.y = y > 0 ? y : 0;
  bar.changed = 1;
  DisplayValue v{};
  v.value = v.shown = testValue;
  v.intValue = v.shownInt = int32_t(testValue);
  v.hasValue = 1;
  BAR_Draw(&bar, &v);
}

int EditBarLineInDialog(int line) {
  if (RunMode == 1) SetRunMode(2);
  int usable = TerminalConstants.max_commands_per_page;
  if (usable <= 0 || usable > MAX_COMMANDS_PER_PAGE) usable = MAX_COMMANDS_PER_PAGE;
  if (!PageDesign_ValidPage(CurrentPageNr) || line < 0 || line >= usable) return 0;
  int page = CurrentPageNr;
  ElementDialogOpen = 1;
  int result = EditLineInDialogAndFollow("bar", page, line);
  ElementDialogOpen = 0;
  if (result != IDOK) return 0;
  ChangeSuppress_Enter();
  CurrentPageNr = page;
  PageDesign_View().ShowDisplayLineProps(line);
  PageDesign_View().RefreshDisplayLinesTab(1);
  PendingDisplayPage = page;
  ChangeSuppress_Leave();
  return 1;
}
