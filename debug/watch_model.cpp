/*
 * Evaluates the watch rows with the terminal's own interpreter and turns the results into texts
 * for the grid. RefreshWatches walks the rows and hands those with an expression to EvaluateWatch,
 * which runs CalcSum, picks the text form by the result's type and adds the type tag.
 * AssignWatchValue goes the other way: it checks the typed text, then runs it as an assignment
 * command. The interpreter's state is global, so these paths save it in an IntpContextSave first.
 * The refreshing flag keeps refreshes from nesting and refuses assignments while one runs.
 */
#include "debug/watch_model.h"
#include "debug/debug_language.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ini_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/number_format.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_value.h"

WatchModel Watches;
int32_t FastUpdate = 0;
int32_t WatchWindowShown = 0;
void (*WatchRefreshed)() = nullptr;

namespace {
// The interpreter state an evaluation from the window may change: expected type, read and output
// cursors, the variable read last, the location and the error of the evaluation in progress.
struct IntpContextSave {
  // The initialisers copy the globals at the point of declaration, so declare the object before
  // changing any of them. IntpReportsOff is not covered; whoever changes it must put it back.
  uint8_t evalMode = IntpEvalMode;
  const char* cursor = IntpCursor;
  char* outCursor = IntpOutCursor;
  char* outLimit = IntpOutLimit;
  int32_t varRead = IntpVarRead;
  IntpLocationRec location = IntpLocation;
  uint8_t error = IntpErrorCode;
  int32_t resultType = IntpResultType;
  ~IntpContextSave() {
    IntpEvalMode = evalMode;
    IntpCursor = cursor;
    IntpOutCursor = outCursor;
    IntpOutLimit = outLimit;
    IntpVarRead = varRead;
    IntpLocation = location;
    IntpErrorCode = error;
    IntpResultType = resultType;
  }
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && Blank(s[a])) ++a;
  while (b > a && Blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A variable reference: a name, optionally followed by "." and a component name.
bool IsVariableReference(const std::string& expr) {
  std::string e = Trim(expr);
  size_t i = 0;
  // Reads one name and leaves i behind it; i is shared by reference, so the second call goes on
  // after the dot.
  auto ident = [&]() {
    if (i >= e.size() || !INTP_IsIdentStart(static_cast<unsigned char>(e[i]))) return false;
    while (i < e.size() && (INTP_IsAlnum(static_cast<unsigned char>(e[i])) || e[i] == '_')) ++i;
    return true;
  };
  if (!ident()) return false;
  if (i < e.size() && e[i] == '.') {
    ++i;
    if (!ident()) return false;
  }
  // Leftover text makes it no reference: "a+1" stops at 1 of 3 characters, "a.b.c" at 3 of 5.
  return i == e.size();
}

// ':' or ';' outside double quotes.
bool HoldsSeparator(const std::string& text) {
  bool quoted = false;
  for (char c : text) {
    // "a:b" in quotes passes, 1:2 does not. Behind an unclosed quote no separator is noticed.
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ':' || c == ';')) return true;
  }
  return false;
}

bool IsUnsignedType(int t) { return t == CDT_UNSIGNED8 || t == CDT_UNSIGNED16 || t == CDT_UNSIGNED32; }
}  // namespace

WatchFormat ParseWatchFormat(const std::string& form) {
  WatchFormat f{1, 14, true};
  char c = form.empty() ? 0 : form[0];
  if (c == '$' || c == 'H' || c == 'h') f = {2 | 8, 8, false};
  else if (c == '%' || c == 'B' || c == 'b') f = {4 | 8, 32, false};
  else if (c == '+' || c == '-') f = {1, 5, false};
  else if (c == 'D' || c == 'd') f = {0, 6, false};
  // The first character counts as the format letter whatever it is, so the digits start at the
  // second: "$4" gives flags 10 and 4 digits, "F8" keeps the default flags with 8 digits.
  if (form.size() > 1 && INTP_IsDigit(static_cast<unsigned char>(form[1]))) {
    char* end = nullptr;
    long n = std::strtol(form.c_str() + 1, &end, 10);
    // A count above 1000000 becomes 10, and a count of 0 becomes 1 below.
    f.digits = (end == form.c_str() + 1 || n > 1000000) ? 10 : static_cast<int>(n);
    if (f.digits <= 0) f.digits = 1;
  }
  return f;
}

const char* WatchTypeTag(int dataType) {
  switch (dataType) {
    case 1: return "[BOOL]";
    case 2: return "[INT8]";
    case 3: return "[INT16]";
    case 4: return "[INT32]";
    case 5: return "[UNS8]";
    case 6: return "[UNS16]";
    case 7: return "[UNS32]";
    case 8: return "[FLT32]";
    case 9: return "[STRING]";
    case 10: return "[OCTETS]";
    case 17: return "[FLT64]";
    default: return "";
  }
}

std::string WatchAppendTag(const std::string& text, const char* tag) {
  // The 10 characters are one blank and up to 9 of the tag, so a tagged text stays within the
  // limit: 490 + 1 + 9 = 500. A longer text stays untagged.
  if (!tag || !*tag || text.size() + 10 > WATCH_RESULT_USED) return text;
  std::string out = text;
  // Adds one blank even past the tag column: "42" is padded to 20 characters, a text of 25 grows
  // to 26.
  do out += ' ';
  while (out.size() < WATCH_TAG_COLUMN);
  out.append(tag, strnlen(tag, 9));
  return out;
}

std::string WatchFormatFloat(double value, int digits) {
  // With 14 digits, 3.5 gets 14 / 3 + 1 = 5 decimals and 0.5 gets 14 - 3 = 11. NaN needs its own
  // test because comparisons with it are false.
  int decimals = (value < -1 || value > 1 || std::isnan(value)) ? digits / 3 + 1 : digits - 3;
  char buf[1200];
  char* savedOut = IntpOutCursor;
  char* savedLimit = IntpOutLimit;
  // The formatter writes at the global output cursor. It is pointed at buf for this call and put
  // back afterwards; otherwise it would keep pointing into a stack buffer that is gone.
  INTP_SetOutputBuffer(buf, sizeof buf);
  INTP_FormatFloat(digits, decimals, 1, value);
  *IntpOutCursor = 0;
  IntpOutCursor = savedOut;
  IntpOutLimit = savedLimit;
  return buf;
}

std::string WatchIniEscape(const std::string& value) { return !value.empty() && value[0] == '"' ? "$" + value : value; }
// A hexadecimal format such as "$4" has no quote behind the "$" and comes back unchanged.
std::string WatchIniUnescape(const std::string& value) {
  return value.size() >= 2 && value[0] == '$' && value[1] == '"' ? value.substr(1) : value;
}

namespace {
// The expression whose failure each row has told; the refresh repeats every few ticks, the log
// hears of it once (again after the row evaluated, or with another expression).
std::string failureTold[WATCH_ROWS];
}  // namespace

void WatchModel_Reset() {
  Watches = WatchModel{};
  // Without this, an expression entered again in the same row would count as a failure already
  // told.
  for (std::string& told : failureTold) told.clear();
}

// Returns 0 without touching *text while a failure already told persists; that is how the row
// keeps its message. Otherwise it evaluates in full, chooses the text by the type, cuts it to
// length and adds the tag.
int EvaluateWatch(int row, std::string* text) {
  if (row < 0 || row >= WATCH_ROWS) return 0;
  const std::string& expr = Watches.rows[row].expr;
  int isArray = 0;
  IntpContextSave saved;
  if (!failureTold[row].empty() && failureTold[row] == expr) {
    // Told once already: the expression is only looked at (without reports) until it evaluates;
    // meanwhile the row keeps showing why it failed.
    const int32_t reportsWere = IntpReportsOff;
    IntpReportsOff = 1;
    IntpLocation = {-1, -1, -1};
    IntpEvalMode = INTP_MODE_INSPECT;
    IntpErrorCode = 0;
    IntpFirstErrorText[0] = 0;
    IntpCursor = expr.c_str();
    CalcSum(0);
    const bool fails = IntpErrorCode || (static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK) == ST_ERROR;
    IntpReportsOff = reportsWere;
    IntpEvalMode = 0;
    if (fails) return 0;
    failureTold[row].clear();
  }
  int var = GetVarIndexFromText(expr.c_str());
  IntpVarRead = -1;
  IntpLocation = {-1, -1, -1};
  IntpEvalMode = 0;
  IntpErrorCode = 0;
  IntpFirstErrorText[0] = 0;
  // The silent trial above has moved the cursor, so the full evaluation starts again from the
  // beginning of the expression.
  IntpCursor = expr.c_str();
  int32_t value = CalcSum(0);
  uint32_t type = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  double d = CalcSumDouble;
  const char* tag = "";
  bool isFloat = false;
  // Types 0x10 to 0x1F are arrays, and their low two bits select the accessor. The tag is then
  // fixed, so var is dropped.
  if (!IntpErrorCode && type != 15 && (type & 0x10) && type < 0x20) {
    isArray = 1;
    tag = "[FLT32]";
    var = -1;
  } else {
    uint32_t base = type & ~STF_ENCODING;
    isFloat = base == ST_FLOAT || base == ST_DOUBLE;
    if (var >= 0 && var <= 254)
      if (const EEP_VarDef* def = VAR_GetDef(var)) tag = WatchTypeTag(def->dataType);
  }
  WatchFormat f = ParseWatchFormat(Watches.rows[row].form);
  std::string out;
  // A reference the interpreter refuses (a name that is no variable, also with a component behind
  // it) is reported and read as 0 without an error code: what it reported is a failure of the watch.
  const bool failed = IntpErrorCode || type == ST_ERROR || IntpFirstErrorText[0];
  // The interpreter has told why it failed, once; a success makes a later failure news again.
  if (failed) failureTold[row] = expr;
  else failureTold[row].clear();
  if (failed) {
    // (the interpreter's words, shown in the user's language)
    if (IntpFirstErrorText[0]) out = DebugBuiltText(IntpFirstErrorText);
    else if (IntpErrorCode) out = DebugBuiltText(INTP_ErrorText(IntpErrorCode));
    else out = "CALCULATION ERROR";
    tag = "";
  } else if (type == ST_ANY) {
    out = "DONT CARE?";
  } else if ((type & ~STF_ENCODING) == ST_STRING) {
    out = std::string("\"") + (CalcSumText ? CalcSumText : "") + "\"";
  } else if (type == ST_BOOL || type == ST_COLOR) {
    ScriptValue v{type, static_cast<uint32_t>(value)};
    char buf[64] = {};
    ScriptVal_ScalarToText(&v, buf, sizeof buf, 0);
    out = buf;
  } else if (isArray) {
    // The buffer is 10 characters short of the limit so that the tag still fits behind a long
    // array text.
    char buf[WATCH_RESULT_USED - 10];
    FloatArrayAccess_Format(&ArrayAccessors[type & 3], buf, sizeof buf, 0);
    out = buf;
  } else if (isFloat) {
    out = WatchFormatFloat(d, f.digits);
  } else {
    int flags = f.flags;
    // value is a signed 32-bit number: an unsigned variable holding 4294967295 arrives here as -1,
    // so the variable's data type has to choose the flags.
    if (f.fixedDecimal && var >= 0 && var <= 254)
      if (const EEP_VarDef* def = VAR_GetDef(var)) flags = IsUnsignedType(def->dataType) ? 0x20 : 1;
    char buf[40];
    INTP_FormatInt(buf, value, f.digits, flags);
    out = buf;
  }
  // Cut before the tag is added, so the tag itself is not cut in half.
  if (out.size() > WATCH_RESULT_USED) out.resize(WATCH_RESULT_USED);
  *text = WatchAppendTag(out, tag);
  return isArray;
}

void RefreshWatches(int forceHeaders) {
  if (Watches.refreshing) return;
  SetFaultLocation("WWIN", __LINE__);
  Watches.refreshing = 1;
  if (forceHeaders || !Watches.headersSet) Watches.headersSet = 1;
  for (int r = 0; r < WATCH_ROWS; ++r) {
    WatchRow& row = Watches.rows[r];
    // The row being edited keeps its last result until the editor is closed.
    if (r == Watches.editingRow) continue;
    // A leading blank or tab switches the row off and clears its result. The cast matters where
    // char is signed: characters from 0x80 up would be negative and fail the test.
    if (!row.expr.empty() && static_cast<unsigned char>(row.expr[0]) > ' ') {
      EvaluateWatch(r, &row.result);
    } else {
      row.result.clear();
    }
  }
  // Cleared before the callback, so the window may assign a value or refresh from inside it.
  Watches.refreshing = 0;
  if (WatchRefreshed) WatchRefreshed();
}

int AddWatch(const char* expr, const char* form) {
  // A row is free when its expr is empty; a form left in it is overwritten.
  for (WatchRow& row : Watches.rows)
    if (row.expr.empty()) {
      row.expr = expr ? expr : "";
      row.form = form ? form : "";
      return 1;
    }
  return 0;
}

// A row out of range or a running refresh gives 0 with an empty error; the other refusals also put
// their message into the row's result. On success the result is left alone, and the next
// evaluation of the row shows the new value.
int AssignWatchValue(int row, const std::string& typed, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  error->clear();
  if (row < 0 || row >= WATCH_ROWS || Watches.refreshing) return 0;
  WatchRow& w = Watches.rows[row];
  if (!IsVariableReference(w.expr)) {
    *error = "Only a variable can be assigned here";
  } else if (HoldsSeparator(typed)) {
    *error = "Enter one value, no further commands";
  } else {
    // The typed text must be one expression, read to its end without effects.
    IntpContextSave saved;
    IntpErrorCode = 0;
    IntpCursor = typed.c_str();
    INTP_SkipSpaces();
    if (!*IntpCursor) {
      *error = "Enter a value";
    } else {
      CalcSumPure(0);
      INTP_SkipSpaces();
      // The cursor must have reached the end; anything left means more than one expression was
      // typed.
      if (IntpErrorCode || *IntpCursor) *error = "Not a single expression: " + typed;
    }
  }
  if (!error->empty()) {
    w.result = *error;
    return 0;
  }
  SetFaultLocation("WWIN", __LINE__);
  // " speed " with "5+3" typed becomes "@speed=5+3".
  std::string command = "@";
  command += Trim(w.expr);
  command += "=";
  command += typed;
  if (command.size() > 1000) command.resize(1000);
  IntpContextSave saved;
  IntpEvalMode = 3;
  IntpErrorCode = 0;
  int rc = INTP_RunCommandText(command.c_str(), 0);
  if (rc) {
    *error = INTP_ErrorText(rc);
    w.result = *error;
    return 0;
  }
  return 1;
}

std::string WatchArrayText(int row) {
  if (row < 0 || row >= WATCH_ROWS) return {};
  std::string first;
  if (!EvaluateWatch(row, &first)) return {};
  // The short text from EvaluateWatch is dropped and the expression evaluated again for the long
  // one. This needs its own save, since the one inside EvaluateWatch has already restored the
  // context.
  IntpContextSave saved;
  IntpCursor = Watches.rows[row].expr.c_str();
  CalcSum(0);
  uint32_t type = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  if (!(type & 0x10)) return {};
  FloatArrayAccess* a = &ArrayAccessors[type & 3];
  std::string caption = "Array Content : " + Watches.rows[row].expr;
  std::string out = caption + "\r\n";
  const char* names[3] = {"Row indices: ", "Column indices: ", "Component indices: "};
  // A dimension with a single index gets no line; first 0 and last 3 give "Row indices: 0..3".
  for (int k = 0; k < 3; ++k)
    if (a->last[k] > a->first[k])
      out += std::string(names[k]) + std::to_string(a->first[k]) + ".." + std::to_string(a->last[k]) + "\r\n";
  std::string buf(65500, '\0');
  FloatArrayAccess_Format(a, buf.data(), static_cast<int>(buf.size()), 0);
  // c_str() stops the append at the first zero byte, so the unused rest of the 65500 bytes stays
  // out.
  out += buf.c_str();
  return out;
}

// Geometry and FastUpdate pass their current values as defaults, so a missing key changes nothing;
// a missing Expr or Form empties that field of the row.
void WatchModel_Load(const IniFile& ini) {
  WatchGeometry& g = Watches.geometry;
  g.left = ini.ReadInteger("WatchWindow", "Left", g.left);
  g.top = ini.ReadInteger("WatchWindow", "Top", g.top);
  g.width = ini.ReadInteger("WatchWindow", "Width", g.width);
  g.height = ini.ReadInteger("WatchWindow", "Height", g.height);
  for (int c = 0; c < 3; ++c)
    g.colWidth[c] = ini.ReadInteger("WatchWindow", "ColWidth" + std::to_string(c), g.colWidth[c]);
  FastUpdate = ini.ReadInteger("WatchWindow", "FastUpdate", FastUpdate);
  for (int r = 0; r < WATCH_ROWS; ++r) {
    std::string section = "Watch" + std::to_string(r + 1);
    Watches.rows[r].expr = WatchIniUnescape(ini.ReadString(section, "Expr", ""));
    Watches.rows[r].form = WatchIniUnescape(ini.ReadString(section, "Form", ""));
  }
}

void WatchModel_Save(IniFile& ini) {
  const WatchGeometry& g = Watches.geometry;
  ini.WriteInteger("WatchWindow", "Left", g.left);
  ini.WriteInteger("WatchWindow", "Top", g.top);
  ini.WriteInteger("WatchWindow", "Width", g.width);
  ini.WriteInteger("WatchWindow", "Height", g.height);
  for (int c = 0; c < 3; ++c) ini.WriteInteger("WatchWindow", "ColWidth" + std::to_string(c), g.colWidth[c]);
  ini.WriteInteger("WatchWindow", "FastUpdate", FastUpdate);
  // Empty rows are written too, so a removed watch does not come back with the next load.
  for (int r = 0; r < WATCH_ROWS; ++r) {
    std::string section = "Watch" + std::to_string(r + 1);
    ini.WriteString(section, "Expr", WatchIniEscape(Watches.rows[r].expr));
    ini.WriteString(section, "Form", WatchIniEscape(Watches.rows[r].form));
  }
}

int WatchModel_RefreshDue(int tickCounter, int transferThreadAlive) {
  if (!WatchWindowShown || transferThreadAlive) return 0;
  // Any FastUpdate value other than 1 means the slow pace: ticks 0, 8, 16 and so on.
  return FastUpdate == 1 || (tickCounter & 7) == 0;
}
