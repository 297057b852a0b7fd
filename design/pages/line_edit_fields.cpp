/*
 * Turns the texts and list choices of the display line property fields into changes of the line
 * selected in the grid. A writer gets its line from Target, which gives null when nothing may be
 * written; the text is checked where it can be refused, the field is set and FollowUp refreshes
 * what depends on it. Where a writer returns a refusal, an empty string means either that the text
 * was taken or that no line could be written. The functions after ZoomStepText work on texts and
 * codes alone and touch no line. Writers share CurrentPageNr, ChangeSuppressCount and
 * PendingDisplayPage, so a write that marks the page pending holds back the writers that ask for
 * needNoSwitch.
 */
#include "design/pages/line_edit_fields.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "terminal/core/key_names.h"
#include "design/pages/button_icon_props.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "shell/main_window_state.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/page_state.h"

namespace {

// Pairs Enter with Leave on each way out of a block, an early return or an exception included, so
// that the suppression cannot stay on.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

// The selected display line, or null when a writer must not run.
// The field is the one the caller writes: the keystrokes in one field of one line make one step
// of the Display Lines tab's undo.
// push false: the caller stores the Undo state itself (Stored) once it knows the line changes, so
// that a refused text leaves no empty step in the Undo history.
EEP_DisplDef* Target(int field, bool needStartup, bool needNoSwitch, int* lineOut = nullptr, bool push = true) {
  // While changes are suppressed, fields are being filled by the program and not typed in, so a
  // change event must not write back into the line.
  if (ChangeSuppressCount > 0) return nullptr;
  if (needStartup && !ApplicationStartupDone) return nullptr;
  if (needNoSwitch && PendingDisplayPage >= 0) return nullptr;
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) return nullptr;
  if (lineOut) *lineOut = line;
  if (push) PageUndo_Push(CurrentPageNr, 1 + uint32_t(line) * 64 + uint32_t(field));
  // The pointer goes straight into the page's line, so what a caller assigns through it is already
  // in the application data.
  return &APPL_GetPageLine(CurrentPageNr, line)->u.displ;
}

// Must build the same key as Target does, since callers that passed push false rely on it for the
// same grouping. Call it after the checks and before the assignment, while the line still has its
// old value.
void Stored(int field, int line) { PageUndo_Push(CurrentPageNr, 1 + uint32_t(line) * 64 + uint32_t(field)); }

// Bits for FollowUp, one for each follow-up action, to be joined with |.
enum : unsigned { M = 1, R = 2, W = 4, S = 8, P = 16, F = 32 };

// Runs the chosen actions in a fixed order whatever the order of the bits in the call. A negative
// column leaves the grid's column as it is. After P, the writers with needNoSwitch do nothing
// until PendingDisplayPage is negative again.
void FollowUp(unsigned what, int column) {
  PageDesignView& view = PageDesign_View();
  if (what & M) MarkProgramModified();
  if (what & R) view.RefreshDisplayLinesTab(1);
  if (what & W) view.CheckDisplayLineProps();
  if (column >= 0) view.SetDisplayLinesGridCol(column);
  if (what & S) SyncEditedPageToSimulator();
  if (what & P) PendingDisplayPage = CurrentPageNr;
  if (what & F) RequestFullRedraw();
}

// Plain ASCII ranges, so the answer does not depend on the locale and a byte of a UTF-8 sequence
// is no letter.
bool StartsWithLetter(const std::string& s) {
  return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The size is that of the whole field, the terminating zero included.
void CopyField(char* field, size_t size, const std::string& text) { STR_CopyN(field, text.c_str(), static_cast<int>(size)); }

}  // namespace

std::string QuotedTyped(const std::string& text) {
  // A long text by its start and its length, so that the range and the value kept stay in view
  // (and whole in the log's lines).
  if (text.size() <= 40) return "\"" + text + "\"";
  // Text of 41 bytes or more is shown by its first 32 bytes and its full byte count.
  return FillIn(TranslateString("\"%s...\" (%s characters)"), {text.substr(0, 32), std::to_string(text.size())});
}

// A reason over 120 characters shrinks to exactly 120: 60 from its start, three dots and 57 from
// its end. With an empty reason the sentence without brackets is used.
std::string NumberRefusalText(const char* field, const std::string& text, const std::string& why, const std::string& kept) {
  // The reason may quote the text again: its middle goes, its end (what the field takes) stays.
  std::string because = why.size() > 120 ? why.substr(0, 60) + "..." + why.substr(why.size() - 57) : why;
  const std::string name = TranslateString(field);
  if (because.empty()) return FillIn(TranslateString("%s: %s is no number; %s stays %s."), {name, QuotedTyped(text), name, kept});
  return FillIn(TranslateString("%s: %s is no number (%s); %s stays %s."), {name, QuotedTyped(text), because, name, kept});
}

std::string RangeRefusalText(const char* field, const std::string& text, const std::string& range, const std::string& kept) {
  const std::string name = TranslateString(field);
  return FillIn(TranslateString("%s: %s is outside %s; %s stays %s."), {name, QuotedTyped(text), range, name, kept});
}

// Gives only the length of the refused text and not the text itself; the kept one is quoted in
// full.
std::string LengthRefusalText(const char* field, size_t length, size_t room, const std::string& kept) {
  const std::string name = TranslateString(field);
  return FillIn(TranslateString("%s: %s characters are more than the %s it holds; %s stays %s."),
                {name, std::to_string(length), std::to_string(room), name, "\"" + kept + "\""});
}

// Returns an empty string and sets *value when the number lies in lo..hi, both ends included. On a
// refusal *value is untouched, so a caller may preset it with the value to keep. A null value only
// checks.
std::string FieldNumberRefusal(const char* field, const std::string& text, int32_t lo, int32_t hi,
                               const std::string& kept, int32_t* value) {
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  // A plain whole number is read in full, so that one beyond 32 bits is refused rather than wrapped.
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  // Steps over one sign at most; "+-5" then has no digits here and goes to NumberOfField.
  const char* digits = p + (*p == '-' || *p == '+');
  const char* end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  const char* rest = end;
  while (*rest == ' ') ++rest;
  int32_t v = 0;
  // Only digits with optional spaces around them come this way. "12 " does; "0x10" stops at the x,
  // and an empty text has no digits, so both are left to NumberOfField.
  if (end > digits && !*rest) {
    errno = 0;
    const long long n = std::strtoll(p, nullptr, 10);
    // The comparison is made in 64 bits: 4294967297 is still itself here and is refused, where a
    // cast to 32 bits would have made it 1. ERANGE catches numbers beyond 64 bits, which strtoll
    // would return as its limit.
    if (errno == ERANGE || n < lo || n > hi) return RangeRefusalText(field, text, range, kept);
    v = int32_t(n);
  } else {
    std::string why;
    if (!NumberOfField(text, &v, &why))
      return NumberRefusalText(field, text, why + (why.empty() ? "" : "; ") + FillIn(TranslateString("a number in %s"), {range}), kept);
    if (v < lo || v > hi) return RangeRefusalText(field, text, range, kept);
  }
  if (value) *value = v;
  return {};
}

// The whole text must be the number, apart from blanks around it. On a refusal *value stays as it
// was.
std::string FloatFieldRefusal(const char* field, const std::string& text, const std::string& keptText, float* value) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  // strtod sets errno only on an error and never clears it, so an older ERANGE would refuse a good
  // number.
  errno = 0;
  const double v = std::strtod(p, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // end equal to p means that nothing was read, as with an empty text. strtod also reads "inf" and
  // "nan", which isfinite turns away, and 1e39 fits a double but not a float, so it fails at
  // FLT_MAX.
  if (end != p && end && !*end && errno != ERANGE && std::isfinite(v) && std::fabs(v) <= FLT_MAX) {
    if (value) *value = static_cast<float>(v);
    return {};
  }
  return RangeRefusalText(field, text, TranslateString("the numbers of a 32-bit float (-3.4e38..3.4e38)"), keptText);
}

// Returns an empty string for a text without a line break; a carriage return alone counts as one.
std::string OneLineRefusal(const char* field, const std::string& text, const std::string& kept) {
  if (text.find_first_of("\r\n") == std::string::npos) return {};
  const std::string name = TranslateString(field);
  return FillIn(TranslateString("%s: the text holds a line break, which one line of the application file cannot keep; %s stays %s."),
                {name, name, "\"" + kept + "\""});
}

// Takes the text already quoted, so the caller decides how it is shown.
std::string ColourRefusal(const char* field, const std::string& quoted, const std::string& kept) {
  const std::string name = TranslateString(field);
  return FillIn(TranslateString("%s: %s is no colour (a number 0..255, -1, -2, #RRGGBB, #rgb or a name); %s stays %s."),
                {name, quoted, name, kept});
}

// *colour is both input and output: it must hold the present colour on entry, because the refusal
// names it as the one that stays. It is overwritten only when the whole text is a colour.
std::string ColourRefusalText(int which, const std::string& text, tColor* colour) {
  static const char* const names[3] = {"Foreground colour", "Background colour", "Second background colour"};
  tColor c = 0;
  if (ParseWholeDisplayColor(text.c_str(), &c)) {
    *colour = c;
    return {};
  }
  return ColourRefusal(names[which < 0 || which > 2 ? 0 : which], "\"" + text + "\"", DisplayColorToText(*colour));
}

namespace {
// The value of a position field: a number within what the 16-bit field holds, else the refusal. An
// icon's corner must lie on the screen (0..last): the terminal draws no icon that starts off it.
std::string PositionRefusal(const char* field, const std::string& text, const EEP_DisplDef& d, int16_t kept,
                            int last, int32_t* v) {
  // *v receives the parsed number even when the range then refuses it, so callers must look at the
  // returned text before they use it.
  std::string why;
  if (!NumberOfField(text, v, &why)) return NumberRefusalText(field, text, why, std::to_string(kept));
  const bool icon = GetLineElementKind(d.format, 0) == ELEM_ICON;
  // With last 319 an icon may start at 0..319, while other elements may lie partly or wholly off
  // the screen within 16 bits. The max keeps the range from turning upside down when the screen
  // size is 0.
  const int lo = icon ? 0 : INT16_MIN, hi = icon ? std::max(last, 0) : INT16_MAX;
  if (*v < lo || *v > hi)
    return RangeRefusalText(field, text, std::to_string(lo) + ".." + std::to_string(hi), std::to_string(kept));
  return {};
}
}  // namespace

// Zooms are counted in sixteenths, 16 being the plain size. An empty text and 0 both give 16. On
// false *zoom16 is not written.
bool ZoomText16(const std::string& text, int max16, int* zoom16) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (!*p) {
    *zoom16 = 16;
    return true;
  }
  // The whole text is the number: the terminal's reader would stop at what it cannot read and take
  // "1e40" (an exponent it does not read) as 1.
  std::string_view t(p);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  double v = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Both tests are needed: from_chars reports success for "2x" after reading the 2, and only the
  // end pointer shows the rest.
  if (error != std::errc() || end != t.data() + t.size()) return false;
  if (v == 0.0) {
    *zoom16 = 16;   // 0 is the plain size
    return true;
  }
  // Written as !(v >= 1.0) so that a NaN, for which each comparison is false, is refused too. With
  // max16 255, 15.9375 gives exactly 255 and passes, while 16 gives 256 and does not; the 1e-9
  // allows for rounding.
  if (!(v >= 1.0) || v * 16.0 > max16 + 1e-9) return false;
  *zoom16 = ParseZoom16(p);
  return true;
}

std::string ZoomRangeText(int max16) { return FillIn(TranslateString("1..%s (0: plain size)"), {FormatZoom16(max16)}); }

// A refused text returns before Stored, so the line and the Undo history stay untouched.
// PositionRefusal has limited v to 16 bits, which makes the cast lossless.
std::string ED_DisplXPosChange(const std::string& text) {
  int line = -1;
  EEP_DisplDef* d = Target(1, true, true, &line, false);
  if (!d) return {};
  int32_t v = 0;
  std::string refused = PositionRefusal("X", text, *d, d->x, TerminalConstants.display_width - 1, &v);
  if (!refused.empty()) return refused;
  Stored(1, line);
  d->x = static_cast<int16_t>(v);
  FollowUp(M | R | S | P | F, DLC_X);
  return {};
}

std::string ED_DisplYPosChange(const std::string& text) {
  int line = -1;
  EEP_DisplDef* d = Target(2, true, false, &line, false);
  if (!d) return {};
  int32_t v = 0;
  // As for X, but an icon is held to the last row of the screen.
  std::string refused = PositionRefusal("Y", text, *d, d->y, TerminalConstants.display_height - 1, &v);
  if (!refused.empty()) return refused;
  Stored(2, line);
  d->y = static_cast<int16_t>(v);
  FollowUp(M | R | S | P | F, DLC_Y);
  return {};
}

// The two texts are judged apart: a good one is stored even when the other is refused. With both
// refused, only the X refusal is returned.
std::string ED_DisplZoomChange(const std::string& xText, const std::string& yText) {
  int line = -1;
  EEP_DisplDef* d = Target(3, false, true, &line, false);
  if (!d) return {};
  int x = 16, y = 16;
  // The limit 255 is the largest zoom the line's uint8_t fields can hold.
  const bool xOk = ZoomText16(xText, 255, &x), yOk = ZoomText16(yText, 255, &y);
  // A refusal that changes nothing (the other zoom as the line has it) leaves the line, the page and
  // the Undo history alone.
  if ((xOk && x != d->zoomX) || (yOk && y != d->zoomY) || (xOk && yOk)) {
    Stored(3, line);
    if (xOk) d->zoomX = static_cast<uint8_t>(x);
    if (yOk) d->zoomY = static_cast<uint8_t>(y);
    FollowUp(M | R | S | P | F, DLC_ZOOM);
  }
  // Read after the write, but a refused zoom was not written, so this is still the value that
  // stays.
  if (!xOk) return RangeRefusalText("Zoom X", xText, ZoomRangeText(255), FormatZoom16(d->zoomX));
  if (!yOk) return RangeRefusalText("Zoom Y", yText, ZoomRangeText(255), FormatZoom16(d->zoomY));
  return {};
}

// Each colour is taken or refused on its own, so one bad text does not hold back the other two.
// The first refusal is the one returned.
std::string Ed_DisplColorChange(const std::string& fg, const std::string& bg, const std::string& bg2) {
  EEP_DisplDef* d = Target(4, false, true);
  if (!d) return {};
  std::string refused;
  tColor* fields[3] = {&d->fgColor, &d->bgColor, &d->bgColor2};
  const std::string* texts[3] = {&fg, &bg, &bg2};
  for (int i = 0; i < 3; ++i) {
    // Parses straight into the line's field, which keeps its old colour when the text is refused.
    std::string why = ColourRefusalText(i, texts[i]->substr(0, 254), fields[i]);
    if (!why.empty() && refused.empty()) refused = why;
  }
  // The grid shows the colours the line now holds: a row left showing the old ones would be written
  // back over the line when it is selected again.
  FollowUp(M | R | S, DLC_COLOR);
  return refused;
}

std::string ED_DisplVarRadixChange(const std::string& text) {
  int line = -1;
  EEP_DisplDef* d = Target(5, true, false, &line, false);
  if (!d) return {};
  int32_t v = 0;
  std::string why;
  if (!NumberOfField(text, &v, &why)) return NumberRefusalText("Base", text, why, std::to_string(d->base));
  // 0 shows the value table's text, 2..16 the bases; the terminal takes no other.
  if (v < 0 || v > 16) return RangeRefusalText("Base", text, "0..16", std::to_string(d->base));
  Stored(5, line);
  // The range check above makes this cast to a byte exact.
  d->base = static_cast<uint8_t>(v);
  FollowUp(M | R | W | P, DLC_BASE);
  return {};
}

// An id that is too long or holds a line break is refused as a whole and the old one stays.
std::string Ed_DisplControlIDChange(const std::string& text) {
  EEP_DisplDef* d = Target(6, false, false);
  if (!d) return {};
  // The terminal finds a control by its whole id: one cut to what the line holds would name another.
  const std::string broken = OneLineRefusal("Control ID", text, std::string(d->id, strnlen(d->id, sizeof d->id)));
  if (!broken.empty()) return broken;
  // One byte is kept for the terminating zero. The kept id is read with strnlen, so a field
  // without a zero is not read past its end.
  const size_t room = sizeof d->id - 1;
  if (text.size() > room) return LengthRefusalText("Control ID", text.size(), room, std::string(d->id, strnlen(d->id, sizeof d->id)));
  CopyField(d->id, sizeof d->id, text);
  FollowUp(M | R | W, DLC_ID);
  return {};
}

// Length is measured after conversion to the terminal's character set, because that is what the
// field stores; a text with many UTF-8 bytes can still fit.
std::string ED_DisplFormatStringChange(const std::string& text) {
  int line = -1;
  EEP_DisplDef* d = Target(7, false, false, &line, false);
  if (!d) return {};
  const std::string kept = TerminalTextToUtf8(d->format, int(strnlen(d->format, sizeof d->format)));
  const std::string why = OneLineRefusal("Text", text, kept);
  if (!why.empty()) return why;
  // The line holds the text whole or not at all (a longer one was kept cut at the record's end).
  char whole[2048];
  Utf8ToTerminalText(text.substr(0, 1023), whole, sizeof whole);
  if (strnlen(whole, sizeof whole) > sizeof d->format - 1)
    return LengthRefusalText("Text", strnlen(whole, sizeof whole), sizeof d->format - 1, kept);
  Stored(7, line);
  // The write goes through SetDisplayLineText and no FollowUp is called here, unlike in the other
  // writers.
  SetDisplayLineText(line, text.substr(0, 1023));
  return {};
}

// The item's index in the list is itself the stored draw mode, so the order of the list must match
// the values. A negative item, no selection, writes nothing.
void CB_DisplDrawModeChange(int item) {
  EEP_DisplDef* d = Target(8, false, false);
  if (!d || item < 0) return;
  d->drawMode = static_cast<uint8_t>(item);
  FollowUp(M | R | P, DLC_DRAWMODE);
}

void CB_DisplFontChange(int fontNr) {
  EEP_DisplDef* d = Target(9, false, false);
  if (!d || fontNr < 0) return;
  d->font = static_cast<uint8_t>(fontNr);
  FollowUp(M | R | S | P | F, DLC_FONT);
}

// Item 0 clears the name and later items give their text. Item 1 changes no name and returns true,
// which leaves the action to the caller; all other ways return false. An item text that does not
// start with a letter leaves the name as it is.
bool CB_DisplVarNameChange(int item, const std::string& itemText) {
  EEP_DisplDef* d = Target(10, false, false);
  if (!d) return false;
  if (item == 1) return true;
  if (item == 0) d->varName[0] = 0;
  else if (item > 1 && StartsWithLetter(itemText)) CopyField(d->varName, sizeof d->varName, itemText.substr(0, 255));
  FollowUp(M | R | W | P, DLC_VAR);
  return false;
}

// Stores the item's index as the access value. In a menu item line the same byte holds the hotkey
// code, see Ed_DisplMenuHotkeyChange.
void CB_DisplVarAccessChange(int item) {
  EEP_DisplDef* d = Target(11, false, false);
  if (!d || item < 0) return;
  d->access = static_cast<uint8_t>(item);
  FollowUp(M | R | W | S | P | F, DLC_ACCESS);
}

std::string Ed_DisplMenuHotkeyChange(const std::string& text) {
  EEP_DisplDef* d = Target(12, false, false);
  // Only a menu item keeps a key in access; in any other line the byte is the variable access and
  // must not be overwritten here.
  if (!d || !(d->flags & LFL_MENU_ITEM)) return {};
  // The key goes into a byte: a code beyond it would be another key ("300" was the key 44).
  int code = 0;
  if (!ButtonHotkeyCode(text, &code)) return MenuHotkeyRefusalText(text, d->access);
  d->access = static_cast<uint8_t>(code);
  FollowUp(M | R | W | P, DLC_ACCESS);
  return {};
}

// kept is the code still in the line; it is shown by its key name.
std::string MenuHotkeyRefusalText(const std::string& text, int kept) {
  const std::string name = TranslateString("Hotkey");
  return FillIn(TranslateString("%s: \"%s\" is no key (a key name, or a code 0..255); %s stays %s."),
                {name, text, name, KeyCodeToName(kept)});
}

// One field, varName, serves three uses: a menu item's event, a variable's name or an expression.
// The returned label tells the caller which one the text now is; it is empty when no line was
// written.
std::string Ed_DisplMenuEventOrVarExprChange(const std::string& text) {
  EEP_DisplDef* d = Target(13, false, false);
  if (!d) return {};
  CopyField(d->varName, sizeof d->varName, text);
  std::string label;
  if (d->flags & LFL_MENU_ITEM) label = "Menu Event";
  else {
    int var = VAR_FindByName(d->varName);
    // Decided by lookup after the copy: a name found below max_nr_of_variables is a variable,
    // everything else counts as an expression.
    label = TranslateString(var >= 0 && var < TerminalConstants.max_nr_of_variables ? "Variable" : "Expression");
  }
  FollowUp(M | R | P, DLC_VAR);
  return label;
}

void ApplyDisplayLineFlags(uint8_t bits) {
  int line = -1;
  EEP_DisplDef* d = Target(14, false, false, &line);
  if (!d) return;
  // The two top bits are not the caller's to set and keep their value: flags 0x85 with bits 0x4A
  // give 0x80 | 0x0A = 0x8A.
  d->flags = static_cast<uint8_t>((d->flags & 0xC0) | (bits & 0x3F));
  MarkProgramModified();
  PageDesignView& view = PageDesign_View();
  view.RefreshDisplayLinesTab(1);
  view.ShowDisplayLineProps(line);
  // The program is already marked and the grid refreshed above, before the properties were shown
  // again, so only the remaining actions are asked for.
  FollowUp(S | P | F, DLC_FLAGS);
}

// Takes both sizes or neither. False with an empty *refusal means that no line could be written,
// false with a text that a size was refused. rebuild may be empty, refusal may be null.
bool DispElemSizeChange(const std::string& widthText, const std::string& heightText, const std::function<void()>& rebuild,
                        std::string* refusal) {
  if (ChangeSuppressCount > 0 || !ApplicationStartupDone || PendingDisplayPage >= 0) return false;
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) return false;
  EEP_DisplDef& d = APPL_GetPageLine(CurrentPageNr, line)->u.displ;
  // What wp and hp hold; a size the line already has (a -1 of an old file) stays acceptable.
  int32_t width = d.width, height = d.height;
  std::string why;
  // Compared as text, so an unchanged field skips the range check and width keeps the line's own
  // number. The height is looked at only when the width was accepted.
  if (widthText != std::to_string(d.width)) why = FieldNumberRefusal("Width", widthText, 0, INT16_MAX, std::to_string(d.width), &width);
  if (why.empty() && heightText != std::to_string(d.height))
    why = FieldNumberRefusal("Height", heightText, 0, INT16_MAX, std::to_string(d.height), &height);
  if (refusal) *refusal = why;
  if (!why.empty()) return false;
  // Field number 15 with the key formula of Target. It is pushed only after both texts have
  // passed, so a refusal adds no Undo step.
  PageUndo_Push(CurrentPageNr, 1 + uint32_t(line) * 64 + 15);
  // Stays in force to the end of the function: change events raised while the fields are rebuilt
  // find Target returning null and write nothing.
  SuppressScope guard;
  CloseLineWindows();
  d.width = static_cast<int16_t>(width);
  d.height = static_cast<int16_t>(height);
  if (rebuild) rebuild();
  PageDesign_View().CheckDisplayLineProps();
  MarkProgramModified();
  PageDesign_View().RefreshDisplayLinesTab(1);
  PendingDisplayPage = CurrentPageNr;
  return true;
}

// Gives the text for one step up or down. Without a selected font the text comes back unchanged.
std::string ZoomStepText(const std::string& text, int fontNr, bool fontSelected, bool up) {
  if (!fontSelected) return text;
  int v = ParseZoom16(text.c_str());
  // These fonts move by one sixteenth within 1..255; the others move by whole sizes from 16 to
  // 240.
  if (fontNr >= 21 && fontNr <= 25) {
    v += up ? 1 : -1;
    if (v < 1) v = 1;
    if (v > 255) v = 255;
  } else {
    v = up ? v + 16 : v - 16;
    if (v > 240) v = 240;
    // Drops the fraction to land on a whole size: 24 up gives 40 and then 32, and 24 down gives 8,
    // then 0, which the next line lifts to 16.
    v &= 0xF0;
    if (v < 16) v = 16;
  }
  return FormatZoom16(v);
}

// Codes 32..126 go in as the character, other codes up to 255 as hex digits, and -2 deletes before
// the caret. Any other code, or a delete with nothing before the caret, returns the result without
// changed set.
PickedCharResult InsertPickedChar(const std::string& terminalText, int caret, int code) {
  PickedCharResult r;
  std::string t = terminalText.substr(0, 1023);
  if (caret < 0) caret = 0;
  if (caret > static_cast<int>(t.size())) caret = static_cast<int>(t.size());
  // Walks back over the hex digits before the caret; if "\\x" stands in front of them, the caret
  // is in an escape that more digits can extend.
  int walk = caret;
  int digit = 0;
  while (walk > 0 && INTP_HexDigitValue(static_cast<unsigned char>(t[walk - 1]), &digit)) --walk;
  bool inEscape = walk >= 2 && t[walk - 2] == '\\' && t[walk - 1] == 'x';
  std::string result = t;
  if (code == -2) {
    // Inside an escape two characters go at once, the two digits of one code: "\\x41E9" with the
    // caret at its end becomes "\\x41".
    if (inEscape && caret > 1) result.erase(caret - 2, 2);
    else if (!inEscape && caret > 0) result.erase(caret - 1, 1);
    else return r;
  } else if (code >= 32 && code <= 126) {
    result.insert(static_cast<size_t>(caret), 1, static_cast<char>(code));
  } else if (code >= 0 && code <= 255) {
    static const char hexUpper[] = "0123456789ABCDEF", hexLower[] = "0123456789abcdef";
    std::string ins;
    // An escape already open takes the two digits alone. Code 171 adds "\\xAb" outside an escape
    // and just "Ab" inside one.
    if (!inEscape) ins = "\\x";
    ins += hexUpper[(code >> 4) & 15];
    ins += hexLower[code & 15];
    result.insert(static_cast<size_t>(caret), ins);
  } else {
    return r;
  }
  // A result of 511 characters or more is dropped whole, never cut, and the caller's text stays.
  if (result.size() > 1023 || result.size() >= 511 || result == t) return r;
  r.changed = true;
  r.text = result;
  r.selectFrom = caret + 2;
  return r;
}

// Gives the 8-bit colour, 0..255, with which a colour choice starts. A colour without the 8-bit
// flag is a palette index and is converted first.
int ColourPickStart(const std::string& text) {
  tColor c = ParseDisplayColor(text.substr(0, 40).c_str(), nullptr, 255);
  if (!(c & COLOR_FLAG_8BIT)) c = PaletteIndexToColor8(c);
  return static_cast<int>(c & 0xFF);
}

// The way back from ColourPickStart: only the low byte of colour8 counts, and it is flagged as an
// 8-bit colour before the conversion to a palette index is tried.
std::string PickedColourText(int colour8) {
  tColor c = COLOR_FLAG_8BIT | static_cast<uint32_t>(colour8 & 0xFF);
  DisplayColorToPaletteIndex(&c);
  return DisplayColorToText(c);
}

// Copies the names up to the null that ends the table; a null table gives an empty list. *selected
// is -1 when no name matches.
std::vector<std::string> KeyNameListItems(const std::string& text, int* selected) {
  std::vector<std::string> items;
  if (selected) *selected = -1;
  const char* const* names = GetTerminalKeyNames();
  for (int i = 0; names && names[i]; ++i) {
    items.push_back(names[i]);
    // A name matches when the text begins with it, and a later match replaces an earlier one: for
    // "F12", a list with "F1" before "F12" ends on "F12". Empty names are passed over, as they
    // would match any text.
    if (selected && !items.back().empty() && text.compare(0, items.back().size(), items.back()) == 0)
      *selected = static_cast<int>(items.size()) - 1;
  }
  return items;
}
