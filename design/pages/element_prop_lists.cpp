/*
 * Turns a "\table(" or "\meter(" command into rows of property and value for a list editor, and
 * edited rows back into a command. Both ways go through a tTable or MeterStruct: the terminal's
 * own parser fills it from the text, and rows are mostly fed to that parser as "name=value" before
 * the struct is written out. A row's name is therefore its label, the parser's option name and the
 * pick-list key at once, and has to agree in all three places; the table's colour rows are matched
 * by position instead. The refusal check writes the rows, reads the result back and compares the
 * two lists. No state is kept between calls, but some pick lists follow the script symbols present
 * at the time.
 */
#include "design/pages/element_prop_lists.h"
#include "design/pages/line_edit_fields.h"

#include <cstdlib>

#include <cmath>

#include <cfloat>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "link/editor_helpers.h"
#include "shell/translation.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/meter.h"
#include "terminal/display/table.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

namespace {
// The fallback for a colour text that cannot be read. PropColourCell takes this same value as the
// sign that there is no colour to show.
constexpr tColor kDefaultColour = 0x400000FF;

// The index in the list is the number kept in the record, so the order is fixed; the same holds
// for the scrollbar, meter shape, meter border, needle and scale frame names.
const char* const kBorderNames[5] = {"bsPlain", "bsFramed", "bs3D", "bsRounded", "bsRoundRect"};
// Used only to turn a row's name into its number. The names shown come from TableScrollbarsName;
// one that is not in this list goes to the parser unchanged.
const char* const kScrollNames[5] = {"ssNone", "ssHorizontal", "ssVertical", "ssBoth", "ssAuto"};
// The order must be that of the ten colours lying one after another in tTable from FgColor on,
// since the code reaches them by index from there.
const char* const kTableColourRows[10] = {
    "Normal foreground colour",     "Normal background colour",   "Normal background gradient",
    "Grid-line colour",             "Fixed cell foreground colour", "Fixed cell background colour",
    "Fixed cell bkgnd gradient",    "Selected cell fg colour",    "Selected cell bg colour",
    "Selected cell bkgnd gradient"};
// Shares its index with kHandlerSlot and kHandlerKind; a row added or moved here must be added or
// moved in both.
const char* const kHandlerRows[TH_COUNT] = {"OnTableClick",  "OnSelectCell",  "OnTableScroll",
                                            "OnGetCellText", "OnGetEditText", "OnSetEditText"};
// Handler slot of each row (the record's slots are click, select, scroll, cell, edit, set-edit).
const int kHandlerSlot[TH_COUNT] = {TH_CLICK, TH_SELECT, TH_SCROLL, TH_CELL_TEXT, TH_EDIT_TEXT, TH_SET_EDIT_TEXT};
const int kHandlerKind[TH_COUNT] = {SEK_TABLE_CLICK,   SEK_SELECT_CELL,   SEK_TABLE_SCROLL,
                                    SEK_GET_CELL_TEXT, SEK_GET_EDIT_TEXT, SEK_SET_EDIT_TEXT};

const char* const kMeterShapes[2] = {"rect", "round"};
const char* const kMeterBorders[4] = {"none", "framed", "3D", "rounded"};
const char* const kNeedleTypes[6] = {"none", "thin_line", "thick_line", "short_line", "pointer", "triangle"};
const char* const kScaleFrames[4] = {"none", "inner", "outer", "both"};

// A number outside the list is shown as digits, so an odd value in a command still appears: 7
// among five names gives "7".
std::string Name(const char* const* names, int count, int v) {
  if (v >= 0 && v < count) return names[v];
  return std::to_string(v);
}
int IndexOf(const char* const* names, int count, const std::string& v) {
  for (int i = 0; i < count; ++i)
    if (v == names[i]) return i;
  return -1;
}
// A colour row gets the ellipsis button whatever edit style is passed.
void Add(PropList& l, const std::string& name, const std::string& value, int edit = PES_PLAIN, bool colour = false) {
  l.rows.push_back({name, value, colour ? int(PES_ELLIPSIS) : edit, colour});
}
std::string Fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
// On a match the pointer stands right behind the opening bracket, ready for the option parser.
// Leading blanks are skipped even when the command does not match.
bool StartsWithCommand(const char** p, const char* command) {
  while (**p == ' ' || **p == '\t') ++*p;
  size_t n = std::strlen(command);
  if (std::strncmp(*p, command, n) != 0) return false;
  *p += n;
  return true;
}
std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }
std::vector<std::string> Names(const char* const* names, int count) { return {names, names + count}; }

// The meter of the options behind "\meter(": the defaults without a unit, then every option.
void ParseMeterOptions(const char* p, MeterStruct* m) {
  Meter_Init(m, nullptr);
  m->unit[0] = 0;
  ParseContext ctx;
  INTP_InitParseContext(&ctx, p);
  // Reads one option a turn, 200 at most.
  for (int guard = 0; guard < 200; ++guard) {
    const char* before = ctx.cursor;
    Meter_ParseOption(&ctx, m, 1);
    while (*ctx.cursor == ' ') ++ctx.cursor;
    // Ends at the closing bracket or at anything else that is no comma, and also when the parser
    // did not move, so an option it cannot read does not hold the loop.
    if (*ctx.cursor != ',' || ctx.cursor == before) break;
    ++ctx.cursor;
  }
}
}  // namespace

const char* PropListTitle(int column) {
  bool german = LanguageCode == 49;
  if (column == 0) return german ? "Eigenschaft" : "Property";
  return german ? "Wert" : "Value";
}

// A null format or another command gives an empty list. The table's name is read by hand first, as
// it is a bare word and not a "name=value" option; the parser takes the rest.
PropList TablePropsFor(const char* format) {
  PropList l;
  const char* p = format ? format : "";
  if (!StartsWithCommand(&p, "\\table(")) return l;
  tTable t;
  Table_Init(&t, 0);
  char name[TABLE_NAME] = "";
  int n = 0;
  if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
    while (n < TABLE_NAME - 1 && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                                  *p == '_'))
      name[n++] = *p++;
  name[n] = 0;
  Table_ParseDefinition(&p, &t, 1);
  // The name is put in after the parser has run, so that it replaces whatever the parser left
  // there.
  std::snprintf(t.name, sizeof t.name, "%s", name);
  Add(l, "tTable", t.name, PES_PICKLIST);
  Add(l, "DataSource", t.dataSourceName, PES_PICKLIST);
  Add(l, "RowCount", std::to_string(t.RowCount));
  Add(l, "ColCount", std::to_string(t.ColCount));
  Add(l, "BorderStyle", Name(kBorderNames, 5, t.BorderStyle), PES_PICKLIST);
  Add(l, "LineWidth", std::to_string(t.LineWidth), PES_PICKLIST);
  Add(l, "Scrollbars", TableScrollbarsName(t.Scrollbars), PES_PICKLIST);
  Add(l, "FixedRow", Table_FixedRowModeName(t.FixedRowUsage), PES_PICKLIST);
  Add(l, "FixedColumn", Table_FixedColumnModeName(t.FixedColumnUsage), PES_PICKLIST);
  // Walks over the ten colour fields as if they were an array; see kTableColourRows for the order.
  const uint32_t* colours = &t.FgColor;
  for (int i = 0; i < 10; ++i) Add(l, kTableColourRows[i], DisplayColorName(colours[i]), PES_ELLIPSIS, true);
  // ColCount comes from the command text and can lie outside the title and width arrays: -3 gives
  // no column rows and a large count stops at TABLE_COLUMNS. The ColCount row still shows the
  // number as read.
  int columns = t.ColCount < 0 ? 0 : t.ColCount > TABLE_COLUMNS ? TABLE_COLUMNS : t.ColCount;
  for (int c = 0; c < columns; ++c) {
    char title[TABLE_TITLE + 1];
    std::snprintf(title, sizeof title, "%s", t.ColTitles[c]);
    Add(l, "Title[" + std::to_string(c) + "]", title);
    Add(l, "ColWidth[" + std::to_string(c) + "]", std::to_string(t.ColWidths[c]));
  }
  Add(l, "SelRow", std::to_string(t.SelRow));
  Add(l, "SelColumn", std::to_string(t.SelColumn));
  Add(l, "SelMode", TableSelModeToName(t.selMode), PES_PICKLIST);
  // The bounds of the handler rows let TableRowDoubleClickProcedure tell them from the others.
  l.handlerRowsFirst = int(l.rows.size());
  for (int h = 0; h < TH_COUNT; ++h) Add(l, kHandlerRows[h], t.handlerNames[kHandlerSlot[h]], PES_PICKLIST);
  l.handlerRowsLast = int(l.rows.size()) - 1;
  return l;
}

// Starts from the defaults, so a property without a row falls back to its default, and of two rows
// with one name the later wins. An empty result means that no command could be written.
std::string TableTextFromRows(const std::vector<PropRow>& rows) {
  tTable t;
  Table_Init(&t, 0);
  uint32_t* colours = &t.FgColor;
  for (const PropRow& r : rows) {
    int ci = IndexOf(kTableColourRows, 10, r.name);
    if (ci >= 0) {
      // Colour labels are plain words and no option names, so the value goes straight into the
      // field and past the parser.
      colours[ci] = StrToDisplayColor(r.value.c_str(), kDefaultColour);
      continue;
    }
    std::string value = r.value;
    if (r.name == "tTable" || r.name == "DataSource") value = Cut(value, TABLE_NAME - 1);
    if (r.name == "tTable") {
      // The first argument: an identifier only, up to the next separator.
      std::string id;
      // "Tab1,x" becomes "Tab1": a comma, bracket or space would end the first argument and turn
      // the rest into options.
      for (char ch : value) {
        if (ch == ',' || ch == ')' || ch == ' ') break;
        id += ch;
      }
      std::snprintf(t.name, sizeof t.name, "%s", id.c_str());
      continue;
    }
    // Names are handed to the parser as numbers: "bs3D" becomes "BorderStyle=2". Text that is no
    // known name, such as a typed digit, is passed on as it is.
    if (r.name == "BorderStyle" && IndexOf(kBorderNames, 5, value) >= 0)
      value = std::to_string(IndexOf(kBorderNames, 5, value));
    if (r.name == "Scrollbars" && IndexOf(kScrollNames, 5, value) >= 0)
      value = std::to_string(IndexOf(kScrollNames, 5, value));
    // Matches "Title[0]", "Title[1]" and so on; a longer title keeps its first 40 bytes.
    if (r.name.compare(0, 5, "Title") == 0) value = Cut(value, 40);
    // Of the table's rows only the handlers begin with "On", so the prefix is enough to find them.
    if (r.name.compare(0, 2, "On") == 0) value = Cut(value, TABLE_NAME - 1);
    std::string text = r.name + "=" + value;
    const char* p = text.c_str();
    Table_ParseParam(&p, &t, 1);
  }
  char buffer[1024];
  if (!Table_WriteDefinition(&t, buffer, 1023)) return {};
  return buffer;
}

// Gives the choices for one row, or an empty list for a row that has none. RowsRefusal also uses
// it to accept a typed number in place of a name.
std::vector<std::string> TablePickList(const std::string& key) {
  if (key == "BorderStyle") return Names(kBorderNames, 5);
  if (key == "LineWidth") return {"0", "1", "2", "3"};
  if (key == "Scrollbars") {
    std::vector<std::string> v;
    for (int i = 0; i <= 4; ++i) v.push_back(TableScrollbarsName(i));
    return v;
  }
  if (key == "SelMode") return {"smCell", "smRow", "smColumn", "smOff"};
  if (key == "FixedRow" || key == "FixedColumn") {
    std::vector<std::string> v;
    for (int i = 0; i < 3; ++i)
      v.push_back(key == "FixedRow" ? Table_FixedRowModeName(i) : Table_FixedColumnModeName(i));
    return v;
  }
  std::vector<std::string> v;
  // The position NextSymbol keeps between calls; it has to be 0 at the start of each pass.
  int it = 0;
  if (key == "tTable") {
    // The type is compared by its low byte alone, because flags such as STF_ARRAY share the same
    // word.
    while (ScriptSymbol* s = NextSymbol(&it))
      if (s->scope == 0 && (s->type & 0xFF) == 38u && !(s->type & STF_ARRAY)) v.push_back(s->name);
    return v;
  }
  if (key == "DataSource") {
    // String variables come first, then in a second pass the procedures and functions whose first
    // two parameters are integers, as for a row and a column.
    while (ScriptSymbol* s = NextSymbol(&it))
      if (s->scope == 0 && !SymbolIsProcOrFunc(s) && (s->type & 0xFF) == ST_STRING) v.push_back(s->name);
    it = 0;
    while (ScriptSymbol* s = NextSymbol(&it))
      if (SymbolIsProcOrFunc(s) && s->paramCount > 1 && (s->paramTypes[0] & 0xFF) == ST_INT &&
          (s->paramTypes[1] & 0xFF) == ST_INT)
        v.push_back(s->name);
    return v;
  }
  // For a handler row, only the symbols whose signature fits that event are offered.
  int h = IndexOf(kHandlerRows, TH_COUNT, key);
  if (h >= 0) {
    while (ScriptSymbol* s = NextSymbol(&it))
      if (HandlerSignatureMatches(s, kHandlerKind[h])) v.push_back(s->name);
  }
  return v;
}

// Gives the handler name in a handler row, which may be empty, and an empty string for every other
// row. The row is also checked against the list's size, so a stale or negative index is harmless.
std::string TableRowDoubleClickProcedure(const PropList& list, int row) {
  if (row < list.handlerRowsFirst || row > list.handlerRowsLast || row < 0 || row >= int(list.rows.size())) return {};
  return list.rows[size_t(row)].value;
}

// A null format or another command gives an empty list. The unit and the first needle's value
// expression have no row.
PropList MeterPropsFor(const char* format) {
  PropList l;
  const char* p = format ? format : "";
  if (!StartsWithCommand(&p, "\\meter(")) return l;
  MeterStruct m;
  ParseMeterOptions(p, &m);
  Add(l, "OuterShape", Name(kMeterShapes, 2, m.outerShape), PES_PICKLIST);
  Add(l, "BorderStyle", Name(kMeterBorders, 4, m.borderStyle), PES_PICKLIST);
  Add(l, "ArrowType", Name(kNeedleTypes, 6, m.needleType[0]), PES_PICKLIST);
  Add(l, "ArrowColor", DisplayColorName(m.needleColor[0]), PES_ELLIPSIS, true);
  // The rows count needles from 1 and the arrays from 0, so "Arrow2Type" shows needleType[1].
  for (int k = 2; k <= 3; ++k) {
    std::string a = "Arrow" + std::to_string(k);
    Add(l, a + "Type", Name(kNeedleTypes, 6, m.needleType[k - 1]), PES_PICKLIST);
    Add(l, a + "Color", DisplayColorName(m.needleColor[k - 1]), PES_ELLIPSIS, true);
    Add(l, a + "Value", m.valueExpr[k - 1]);
  }
  Add(l, "StartAngle", std::to_string(m.startAngle));
  Add(l, "EndAngle", std::to_string(m.endAngle));
  Add(l, "ScaleStart", Fmt("%g", m.scaleStart));
  Add(l, "ScaleEnd", Fmt("%g", m.scaleEnd));
  Add(l, "ScaleFrame", Name(kScaleFrames, 4, m.scaleFrame), PES_PICKLIST);
  Add(l, "SmallTicks", Fmt("%g", m.smallTicks));
  Add(l, "LargeTicks", Fmt("%g", m.largeTicks));
  Add(l, "LineWidth", std::to_string(m.lineWidth), PES_PICKLIST);
  return l;
}

// Like the table's counterpart it starts from the defaults and lets later rows win, and it returns
// an empty string when the meter cannot be written. The old command serves only for its unit.
std::string MeterTextFromRows(const std::vector<PropRow>& rows, const char* oldFormat) {
  MeterStruct m;
  Meter_Init(&m, nullptr);
  m.unit[0] = 0;
  // The list has no unit row: a unit the old command wrote is carried over.
  const char* p = oldFormat ? oldFormat : "";
  if (StartsWithCommand(&p, "\\meter(")) {
    MeterStruct old;
    ParseMeterOptions(p, &old);
    std::memcpy(m.unit, old.unit, sizeof m.unit);
  }
  for (const PropRow& r : rows) {
    if (r.name == "ArrowColor" || r.name == "Arrow2Color" || r.name == "Arrow3Color") {
      // The digit in the name gives the needle: in "Arrow2Color" character 5 is '2', and '2' - '1'
      // is index 1. "ArrowColor" has no digit and is index 0.
      int k = r.name == "ArrowColor" ? 0 : r.name[5] - '1';
      m.needleColor[k] = StrToDisplayColor(r.value.c_str(), kDefaultColour);
      continue;
    }
    if (r.name == "Arrow2Value" || r.name == "Arrow3Value") {
      // Copied straight into the field, so the option parser never sees the expression; 40 bytes
      // of it are kept.
      std::snprintf(m.valueExpr[r.name[5] - '1'], 41, "%s", r.value.c_str());
      continue;
    }
    std::string text = r.name + "=" + r.value;
    ParseContext ctx;
    INTP_InitParseContext(&ctx, text.c_str());
    Meter_ParseOption(&ctx, &m, 1);
  }
  char buffer[1024];
  if (!Meter_ToText(&m, buffer, 1023)) return {};
  return buffer;
}

std::vector<std::string> MeterPickList(const std::string& key) {
  if (key == "OuterShape") return Names(kMeterShapes, 2);
  if (key == "ArrowType" || key == "Arrow2Type" || key == "Arrow3Type") return Names(kNeedleTypes, 6);
  if (key == "ScaleFrame") return Names(kScaleFrames, 4);
  if (key == "BorderStyle") return Names(kMeterBorders, 4);
  if (key == "LineWidth") return {"0", "1", "2", "3"};
  return {};
}

// Gives the entry, 0..255, at which the colour picker opens. A palette colour is converted to its
// 8-bit form first, and an unreadable text starts at the fallback's entry.
int PropColourPickStart(const std::string& value) {
  tColor c = StrToDisplayColor(value.c_str(), kDefaultColour);
  if (!(c & COLOR_FLAG_8BIT)) c = PaletteIndexToColor8(c);
  return int(c & 0xFF);
}

// The way back from the picker: only the low 8 bits count, and the colour is offered to the
// palette conversion before it becomes text.
std::string PropPickedColourText(int colour8) {
  tColor c = COLOR_FLAG_8BIT | tColor(colour8 & 0xFF);
  DisplayColorToPaletteIndex(&c);
  return DisplayColorToText(c);
}

// Returns false, with both outputs untouched, when there is no colour to paint. Either pointer may
// be null.
bool PropColourCell(const std::string& value, uint32_t* background, bool* whiteText) {
  tColor c = StrToDisplayColor(value.c_str(), kDefaultColour);
  if (c == kDefaultColour) return false;
  uint32_t win = DisplayColorToWinColor(c);   // 0xBBGGRR
  uint32_t r = win & 0xFF, g = (win >> 8) & 0xFF, b = (win >> 16) & 0xFF;
  // Red and blue change places: pure red arrives as 0x0000FF and leaves as 0xFF0000.
  if (background) *background = r << 16 | g << 8 | b;
  // 380 is about half of the largest sum, 765. Red adds up to 255 and gets white text; yellow,
  // with 510, does not.
  if (whiteText) *whiteText = r + g + b <= 380;
  return true;
}

namespace {
// The range a number row of a list holds, as the element's reader takes it ("" none known).
const char* RowRange(bool meter, const std::string& name) {
  // These texts only appear in the refusal message. Whether a value is accepted is decided by the
  // round trip in RowsRefusal, so a changed limit in a reader must be carried over here by hand.
  if (meter) {
    if (name == "StartAngle" || name == "EndAngle") return "-2147483648..2147483647";
    if (name == "ScaleStart" || name == "ScaleEnd" || name == "SmallTicks" || name == "LargeTicks")
      return "the numbers of a 32-bit float (-3.4e38..3.4e38)";
    if (name == "LineWidth") return "-32768..32767";
    return "";
  }
  if (name == "RowCount" || name == "ColCount" || name == "SelRow" || name == "SelColumn") return "-16777216..16777216";
  if (name == "LineWidth") return "-32767..32767";
  return "";
}

// True when the whole text is one number, fractions included: "12.5" and " 3 " pass, while "",
// "12a" and "1e999" do not.
bool WholeNumber(const std::string& text, double* v) {
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  errno = 0;
  *v = std::strtod(p, &end);
  while (end && *end == ' ') ++end;
  return end != p && end && !*end && errno != ERANGE && std::isfinite(*v);
}

// Whether the element's reader gives back the row as typed: the same text, the same number, or the
// pick-list name of the number typed. Colours are read as the colour texts allow (an unreadable one
// keeps the default, as the terminal does).
bool RowComesBack(const PropRow& typed, const PropRow& back, const std::vector<std::string>& pickList) {
  if (typed.colour) return true;
  std::string t = typed.value;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  if (t == back.value) return true;
  double a = 0, b = 0;
  // Lets another spelling of the same number pass, such as "010" for "10". The values are compared
  // as floats, and a typed number beyond the float range is turned away.
  if (WholeNumber(t, &a) && WholeNumber(back.value, &b) && float(a) == float(b) && std::fabs(a) <= FLT_MAX) return true;
  // A typed "2" for a table's BorderStyle comes back as "bs3D", which is entry 2 of the pick list,
  // and so counts as accepted. The number must be whole and inside the list before it serves as an
  // index.
  if (WholeNumber(t, &a) && a >= 0 && a < double(pickList.size()) && a == std::floor(a) && pickList[size_t(a)] == back.value)
    return true;
  return false;
}

// Returns the message for the first row the element would not keep as typed, or an empty string
// when all of them pass.
std::string RowsRefusal(bool meter, const std::vector<PropRow>& rows, const char* oldFormat) {
  const std::string text = meter ? MeterTextFromRows(rows, oldFormat) : TableTextFromRows(rows);
  const PropList kept = meter ? MeterPropsFor(oldFormat) : TablePropsFor(oldFormat);
  const char* what = meter ? "meter" : "table";
  if (text.empty()) return std::string("The ") + what + " cannot be written from these properties; it stays as it was.";
  const PropList back = meter ? MeterPropsFor(text.c_str()) : TablePropsFor(text.c_str());
  for (const PropRow& r : rows) {
    const PropRow* b = nullptr;
    for (const PropRow& x : back.rows)
      if (x.name == r.name) b = &x;
    const PropRow* k = nullptr;
    for (const PropRow& x : kept.rows)
      if (x.name == r.name) k = &x;
    // A row the new command has no place for (a title of a column no longer counted) is no refusal.
    if (!b) continue;
    if (k && k->value == r.value) continue;   // untouched rows stay as the command gave them
    if (RowComesBack(r, *b, meter ? MeterPickList(r.name) : TablePickList(r.name))) continue;
    const std::string keptText = k ? k->value : std::string();
    const char* range = RowRange(meter, r.name);
    double v = 0;
    // For a number row, text that is no number gets its own message; a number that did not come
    // back is reported as outside the range.
    if (range[0]) {
      if (!WholeNumber(r.value, &v))
        return NumberRefusalText(r.name.c_str(), r.value, FillIn(TranslateString("a number in %s"), {range}), keptText);
      return RangeRefusalText(r.name.c_str(), r.value, range, keptText);
    }
    // The value read back is the beginning of the typed one, so it was cut: a title of 45 bytes
    // that returns as its first 40 is reported with both lengths.
    if (r.value.size() > b->value.size() && r.value.compare(0, b->value.size(), b->value) == 0)
      return LengthRefusalText(r.name.c_str(), r.value.size(), b->value.size(), keptText);
    const std::string name = TranslateString(r.name.c_str());
    // The general message for the remaining rows, with the value the element would read instead.
    // The last text is empty when the old command had no such row.
    return FillIn(TranslateString(meter ? "%s: \"%s\" is not what the meter takes (it would read \"%s\"); %s stays \"%s\"."
                                        : "%s: \"%s\" is not what the table takes (it would read \"%s\"); %s stays \"%s\"."),
                  {name, r.value, b->value, name, keptText});
  }
  return {};
}
}  // namespace

std::string TableRowsRefusal(const std::vector<PropRow>& rows, const char* oldFormat) { return RowsRefusal(false, rows, oldFormat); }
std::string MeterRowsRefusal(const std::vector<PropRow>& rows, const char* oldFormat) { return RowsRefusal(true, rows, oldFormat); }

