#include "design/project/var_defs_grid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "candb/cdb_to_variable.h"
#include "candb/candb_tab_state.h"
#include "design/pages/dialog_service.h"
#include "design/pages/display_line_record.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/project/project_services.h"
#include "terminal/can/can_signals.h"
#include "link/host_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "platform/locks.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"

CdbGrid VarDefGrid;
std::string VarDefErrorMsgText;
int32_t VarDefErrorMsgColour = VARTAB_BUTTON_FACE;
int VarGridWidthsChanged;
const int VarGridColumnWidths[VG_COLUMNS + 1] = {26, 64, 50, 100, 54, 46, 46, 46, 36, 68, 60, 60, 60, 60, 60, 60, 60, 120};
std::function<int(const char*, const char*, std::vector<std::string>&)> ValueTableMemoDialog;

namespace {
bool Blank(const std::string& s) { return s.empty() || static_cast<unsigned char>(s[0]) <= ' '; }
bool Named(const EEP_VarDef* v) { return v && static_cast<unsigned char>(v->name[0]) > ' '; }

std::string Cut(const std::string& s) { return s.substr(0, 255); }

// Locale-free "%g"-style texts: a ',' a desktop locale put in becomes '.'.
std::string Number(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  for (char* c = text; *c; ++c)
    if (*c == ',') *c = '.';
  return text;
}

float ToFloat(double v) {
  if (std::isnan(v)) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// The integer scaling is a signed 32-bit word (the field takes no more).
int32_t Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void CopyText(char* dest, const std::string& src, size_t room) {
  size_t n = std::min(src.size(), room - 1);
  std::memcpy(dest, src.data(), n);
  dest[n] = 0;
}

bool Sdo(int ch) { return ch >= 0 && ch <= 4; }
bool Pdo(int ch) { return ch >= 10 && ch <= 19; }

// One check of the grid message: the text replaces the one before.
void Message(std::string& buffer, int32_t& colour, const std::string& text, int32_t c) {
  buffer = text;
  colour = c;
}

const EEP_VarDef* undoCopy(int n) { return VariablesUndoCopy(n); }

// The cells as the last fill wrote them: Apply writes back only the rows the user changed, so a
// text that cannot say a stored value exactly never rewrites a definition nobody touched.
CdbGrid filledCells;

bool RowEdited(int row) {
  if (row >= filledCells.RowCount()) return true;
  for (int c = 1; c < VG_COLUMNS; ++c)
    if (VarDefGrid.Cell(c, row) != filledCells.Cell(c, row)) return true;
  return false;
}

// Default, min and max are 32-bit floats of physical values: shown as they are stored (a min of
// -40 stays -40 for an unsigned raw type), whole numbers without a decimal point.
std::string StoredFloatText(float v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15f) return Number("%.0f", v);
  char text[32];
  auto r = std::to_chars(text, text + sizeof text - 1, v);
  *r.ptr = 0;
  return text;
}

// Factor, divisor and offset are signed 32-bit words whatever the raw type is.
std::string StoredIntText(int32_t v) { return std::to_string(v); }

int blinkPhase;
}  // namespace

int VarGridColumnCount() { return ToolSettings.ShowVarValuesInDefinitionTable ? VG_COLUMNS + 1 : VG_COLUMNS; }

std::string IntToTextForDataType(int64_t value, int dataType) {
  char text[32];
  if (dataType >= 5 && dataType <= 7) std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
  else std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(value)));
  return text;
}

std::string FloatToTextForDataType(int dataType, double value) {
  char text[64];
  if (dataType >= 0 && dataType <= 4) {
    double v = std::isnan(value) ? 0 : std::trunc(std::clamp(value, -2147483648.0, 2147483647.0));
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
    return text;
  }
  if (dataType >= 5 && dataType <= 7) {
    double v = std::isnan(value) ? 0 : std::trunc(std::clamp(value, 0.0, 4294967295.0));
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
    return text;
  }
  if (dataType == 8) return Number("%lg", value);
  if (dataType == 17) return Number("%.16lg", value);
  return Number("%lg", value) + ".0";
}

std::string FormatSdoChannelFields(int32_t index, int32_t subIndex) {
  char text[40];
  std::snprintf(text, sizeof text, "ob=$%04X.%02X", static_cast<unsigned>(index), static_cast<unsigned>(subIndex & 0xFF));
  return text;
}

namespace {
// "xx=" at the cursor: the key's two letters, the cursor behind the '='.
bool ReadKey(const char** p, char key[3]) {
  const char* s = *p;
  while (*s == ' ') ++s;
  if (!(s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z')) return false;
  const char* e = s + 2;
  while (*e == ' ') ++e;
  if (*e != '=') return false;
  key[0] = s[0], key[1] = s[1], key[2] = 0;
  *p = e + 1;
  while (**p == ' ') ++*p;
  return true;
}

bool SkipComma(const char** p) {
  while (**p == ' ') ++*p;
  if (**p != ',') return false;
  ++*p;
  return true;
}
}  // namespace

void ParseSdoChannelFields(const char* text, int32_t* index, int32_t* subIndex) {
  if (!text) return;
  std::string t = std::string(text).substr(0, 255);
  const char* p = t.c_str();
  char key[3];
  while (ReadKey(&p, key)) {
    if (std::strcmp(key, "ob") != 0) break;   // another key's value is not read: reading ends
    const char* saved = IntpCursor;
    IntpCursor = p;
    uint32_t v = INTP_ReadUnsigned(16);
    if (index) *index = static_cast<int32_t>(v);
    if (*IntpCursor == '.') {
      ++IntpCursor;
      uint32_t s = INTP_ReadUnsigned(16);
      if (subIndex) *subIndex = static_cast<int32_t>(s);
    }
    p = IntpCursor;
    IntpCursor = saved;
    if (!SkipComma(&p)) break;
  }
}

std::string FormatPdoChannelFields(int nbits, int firstBit) {
  char text[40];
  std::snprintf(text, sizeof text, "cb=%d, fb=%d", nbits, firstBit);
  return text;
}

void ParsePdoChannelFields(const char* text, int32_t* nbits, int32_t* firstBit) {
  if (!text) return;
  std::string t = std::string(text).substr(0, 255);
  const char* p = t.c_str();
  char key[3];
  while (ReadKey(&p, key)) {
    int32_t v = INTP_EvalIntAt(&p);
    if (!std::strcmp(key, "cb") && nbits) *nbits = v;
    else if (!std::strcmp(key, "fb") && firstBit) *firstBit = v;
    if (!SkipComma(&p)) break;
  }
}

std::string FormatCanSignalDefText(const EEP_VarDef& v) {
  const CANdbSignalDef& s = v.sig;
  char id[16], text[160];
  if (s.idWord & 0x20000000u) std::snprintf(id, sizeof id, "$%08lX", static_cast<unsigned long>(s.idWord & 0x1FFFFFFFu));
  else std::snprintf(id, sizeof id, "$%03lX", static_cast<unsigned long>(s.idWord & 0x1FFFFFFFu));
  std::snprintf(text, sizeof text, "%d,%s,%d,%d,%c,%c", s.bus, id, s.firstBit, s.nbits, s.byteOrder ? s.byteOrder : ' ',
                s.type ? s.type : ' ');
  std::string out = text;
  if (s.mux.nbits > 0) {
    char mux[64];
    APPL_FormatCanSignalRef(&s.mux, mux, sizeof mux);
    out += ",(" + std::string(mux) + ")";
  }
  return out;
}

namespace {
// "bus 256 is outside 0..255": a number of a signal definition that its field cannot hold.
std::string OutsideText(const char* field, int32_t value, const std::string& range) {
  return FillIn(TranslateString("%s %s is outside %s"), {TranslateString(field), std::to_string(value), range});
}
}  // namespace

std::string ParseCanSignalDefText(const char* text, EEP_VarDef* v) {
  if (!text || !v) return {};
  std::string t = std::string(text).substr(0, 255);
  const char* p = t.c_str();
  // Read into a copy: a number its field cannot hold leaves the definition as it was.
  CANdbSignalDef s = v->sig;
  std::string refused;
  auto fits = [&refused](const char* field, int32_t value, int32_t lo, int32_t hi) {
    if (value >= lo && value <= hi) return true;
    if (refused.empty()) refused = OutsideText(field, value, std::to_string(lo) + ".." + std::to_string(hi));
    return false;
  };
  auto more = [&p] {
    while (*p == ' ') ++p;
    return *p != 0;
  };
  auto read = [&] {
    if (!more()) return;
    const int32_t bus = INTP_EvalIntAt(&p);
    if (fits("bus", bus, 0, UINT8_MAX)) s.bus = static_cast<uint8_t>(bus);
    if (!SkipComma(&p) || !more()) return;
    const char* idStart = p;
    uint32_t id = static_cast<uint32_t>(INTP_EvalIntAt(&p)) & 0x1FFFFFFFu;
    if (p - idStart > 5) id |= 0x20000000u;
    s.idWord = CanSetBusBits(id, s.bus);
    if (!SkipComma(&p) || !more()) return;
    const int32_t firstBit = INTP_EvalIntAt(&p);
    if (fits("start bit", firstBit, INT16_MIN, INT16_MAX)) s.firstBit = static_cast<int16_t>(firstBit);
    if (!SkipComma(&p) || !more()) return;
    const int32_t nbits = INTP_EvalIntAt(&p);
    if (fits("bit count", nbits, INT16_MIN, INT16_MAX)) s.nbits = static_cast<int16_t>(nbits);
    auto letter = [&p](uint8_t* field) {
      while (*p == ' ') ++p;
      if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) *field = static_cast<uint8_t>(*p);
      while (*p && *p != ',') ++p;
    };
    if (!SkipComma(&p) || !more()) return;
    letter(&s.byteOrder);
    if (!SkipComma(&p) || !more()) return;
    letter(&s.type);
    if (SkipComma(&p)) APPL_ParseCanSignalRef(&p, &s.mux);
    else s.mux.nbits = 0;
  };
  read();
  if (refused.empty()) v->sig = s;
  return refused;
}

int32_t VarRowMarkColor(int row) {
  if (row < 1 || row > MAX_NR_OF_VARIABLES) return -1;
  if (VarGridMarks[row] & VAR_MARK_UPDATED) return 0xC0FFC0;
  if (VarGridMarks[row] & VAR_MARK_CREATED) return 0xFFFFC0;
  return -1;
}

int GetSelectedVarIndex(int row) { return row <= 0 || row >= 256 ? -1 : row - 1; }

void VarGrid_Fill() {
  ChangeSuppress_Enter();
  std::string msg;
  int32_t colour = VARTAB_BUTTON_FACE;
  VariableStats stats;
  VariableStatistics(&stats);
  char text[200];
  if (stats.invalidNames > 0) {
    std::snprintf(text, sizeof text, " Error: %d bad variable names", stats.invalidNames);
    Message(msg, colour, text, VARTAB_RED);
  }
  if (stats.duplicateNames > 0) {
    std::snprintf(text, sizeof text, " Error: %d duplicate variable names", stats.duplicateNames);
    Message(msg, colour, text, VARTAB_RED);
  }
  const int cols = VarGridColumnCount();
  if (cols != VarDefGrid.ColCount()) VarGridWidthsChanged = 1;
  int rows = TerminalConstants.max_nr_of_variables;
  if (rows < 0 || rows > MAX_NR_OF_VARIABLES) rows = MAX_NR_OF_VARIABLES;
  // Rows beyond the model's count stay in the model (Apply reads them), the window hides them.
  VarDefGrid.SetColCount(cols);
  VarDefGrid.SetRowCount(MAX_NR_OF_VARIABLES + 1);
  VarDefGrid.fixedCols = 1;
  static const char* const headers[VG_COLUMNS + 1] = {
      "Nr", "Name", "Channel", "Signal definition", "Upd-Time", "D-Type", "Unit", "Access", "Flags",
      "ValueTable", "default", "min", "max", "factor", "divisor", "offset", "DAQ Chn", "Current Value"};
  static const bool translated[VG_COLUMNS + 1] = {false, false, true, true, true, false, true, true, false,
                                                  false, false, false, false, false, false, false, false, true};
  for (int c = 0; c < cols; ++c) VarDefGrid.SetCell(c, 0, translated[c] ? TranslateString(headers[c]) : headers[c]);
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const int row = n + 1;
    VarDefGrid.SetCell(VG_NR, row, std::to_string(n));
    for (int c = 1; c < cols; ++c) VarDefGrid.SetCell(c, row, "");
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!Named(v)) continue;
    const int ch = v->channel;
    VarDefGrid.SetCell(VG_NAME, row, std::string(v->name, strnlen(v->name, sizeof v->name)));
    char reason[120] = "";
    if (!CheckVariableName(v->name, ch, reason, sizeof reason)) {
      std::snprintf(text, sizeof text, "illegal var name: \"%s\" (%s)", v->name, reason);
      Message(msg, colour, text, VARTAB_RED);
    }
    VarDefGrid.SetCell(VG_DTYPE, row, INTP_DataTypeName(v->dataType));
    char unit[40] = "";
    char rawUnit[sizeof v->unit + 1] = "";
    std::memcpy(rawUnit, v->unit, sizeof v->unit);
    TerminalCharsetToAnsi(rawUnit, unit, 8);
    VarDefGrid.SetCell(VG_UNIT, row, unit);
    VarDefGrid.SetCell(VG_VALUES, row, std::string(v->valueTable, strnlen(v->valueTable, sizeof v->valueTable)));
    if (Sdo(ch) || Pdo(ch) || ch == 255) {
      VarDefGrid.SetCell(VG_UPDTIME, row, std::to_string(v->updateTime) + " ms");
      VarDefGrid.SetCell(VG_ACCESS, row, std::to_string(v->access));
      VarDefGrid.SetCell(VG_FLAGS, row, std::to_string(v->flags));
    }
    if (v->dataType != 9) {
      VarDefGrid.SetCell(VG_DEFAULT, row, StoredFloatText(v->defaultValue));
      VarDefGrid.SetCell(VG_MIN, row, StoredFloatText(v->minimum));
      VarDefGrid.SetCell(VG_MAX, row, StoredFloatText(v->maximum));
      VarDefGrid.SetCell(VG_FACTOR, row, StoredIntText(v->scaleFactor));
      VarDefGrid.SetCell(VG_DIVISOR, row, StoredIntText(v->scaleDivisor));
      VarDefGrid.SetCell(VG_OFFSET, row, StoredIntText(v->scaleOffset));
    }
    char chText[24];
    if (Sdo(ch)) {
      std::snprintf(chText, sizeof chText, "%d (SDO)", ch);
      VarDefGrid.SetCell(VG_SIGDEF, row, FormatSdoChannelFields(v->u.sdo.index, v->u.sdo.subIndex));
    } else if (Pdo(ch)) {
      std::snprintf(chText, sizeof chText, "%d (PDO)", ch);
      VarDefGrid.SetCell(VG_SIGDEF, row, FormatPdoChannelFields(v->u.pdo.nbits, v->u.pdo.firstBit));
    } else if (ch == VAR_CHANNEL_CAN_SIGNAL) {
      std::snprintf(chText, sizeof chText, "%d (DBC)", ch);
      VarDefGrid.SetCell(VG_ACCESS, row, (v->access & 4) ? "TX" : "rx");
      VarDefGrid.SetCell(VG_DEFAULT, row, "");
      VarDefGrid.SetCell(VG_UPDTIME, row, v->sig.cycle < 0 ? "APERIODIC" : std::to_string(v->sig.cycle) + " ms");
      VarDefGrid.SetCell(VG_MIN, row, Number("%g", v->sig.minimum));
      VarDefGrid.SetCell(VG_MAX, row, Number("%g", v->sig.maximum));
      VarDefGrid.SetCell(VG_FACTOR, row, Number("%g", v->sig.factor));
      VarDefGrid.SetCell(VG_OFFSET, row, Number("%g", v->sig.offset));
      VarDefGrid.SetCell(VG_DIVISOR, row, "");
      VarDefGrid.SetCell(VG_SIGDEF, row, FormatCanSignalDefText(*v));
    } else if (ch == 32 || ch == 33) {
      std::snprintf(chText, sizeof chText, "%d (RVZ)", ch);
    } else {
      std::snprintf(chText, sizeof chText, "%d (---)", ch);
    }
    VarDefGrid.SetCell(VG_CHANNEL, row, chText);
    if (v->daqChannel >= 0) VarDefGrid.SetCell(VG_DAQ, row, std::to_string(v->daqChannel));
    if (cols > VG_CURRENT) {
      const VarVals* val = VAR_GetVals(n);
      if (val && v->dataType >= 1 && v->dataType <= 7)
        VarDefGrid.SetCell(VG_CURRENT, row, IntToTextForDataType(val->intValue, v->dataType));
      else if (val && (v->dataType == 8 || v->dataType == 17))
        VarDefGrid.SetCell(VG_CURRENT, row, FloatToTextForDataType(v->dataType, val->value));
    }
  }
  if (msg.empty()) {
    const int limit = MaxCanRxMsgsOfModel(GetHardwareProfileName());
    for (int bus = 0; bus < 2; ++bus)
      if (stats.canMessages[bus] > limit) {
        std::snprintf(text, sizeof text, " Warning: %d different CAN-MESSAGE-IDs used on Bus #%d", stats.canMessages[bus],
                      bus + 1);
        Message(msg, colour, text, VARTAB_ORANGE);
      }
  }
  if (!VarGrid_LastRefusals().empty()) {
    // What the last Apply refused is told under the grid, not only in the Errors tab.
    VarDefErrorMsgText = VarGrid_LastRefusals().front();
    VarDefErrorMsgColour = VARTAB_RED;
  } else if (msg.empty()) {
    VarDefErrorMsgText = "ok";
    VarDefErrorMsgColour = VARTAB_BUTTON_FACE;
  } else {
    VarDefErrorMsgText = msg;
    VarDefErrorMsgColour = colour;
  }
  filledCells = VarDefGrid;
  filledCells.observer = nullptr;
  VarDefGrid.Repaint();
  ChangeSuppress_Leave();
}

namespace {
std::vector<std::string> gridRefusals;

// A refusal of a cell of the variable's row: kept for the line under the grid and told in the
// Errors tab.
void RefuseCell(const char* variable, const std::string& why) {
  gridRefusals.push_back(FillIn(TranslateString("Variable \"%s\": %s"), {variable, why}));
  AppendLogText(6, MSGTYPE_ERROR, -1, gridRefusals.back().c_str());
}

// A text typed into a cell of a free row (one without a name) is refused: the row defines no
// variable to hold it, and the grid's next refresh would take it away without a word.
void RefuseFreeRowCell(int n, const std::string& field, const std::string& text) {
  gridRefusals.push_back(
      FillIn(TranslateString("Row %s: a row without a name defines no variable: %s %s is refused; the row stays free."),
             {std::to_string(n), field, QuotedTyped(text)}));
  AppendLogText(6, MSGTYPE_ERROR, -1, gridRefusals.back().c_str());
}

// A number cell of the row: its value when it lies in lo..hi, else the definition keeps old and
// the refusal (with the range) is kept for the Errors tab. The channel's cell may carry its kind
// behind the number ("30 (DBC)").
int32_t GridNumberOrKept(const char* variable, const char* field, std::string text, int32_t lo, int32_t hi, int32_t old) {
  const size_t kind = text.find(" (");
  if (kind != std::string::npos) text.erase(kind);
  int32_t v = old;
  const std::string why = FieldNumberRefusal(field, text, lo, hi, std::to_string(old), &v);
  if (why.empty()) return v;
  RefuseCell(variable, why);
  return old;
}

// A minimum or maximum: a number a float holds, else kept with the refusal.
float GridLimitOrKept(const char* variable, const char* field, const std::string& text, float old) {
  float v = old;
  const std::string why = VarFloatFieldRefusal(field, text, old, &v);
  if (why.empty()) return v;
  RefuseCell(variable, why);
  return old;
}

// A factor, divisor or offset: a number or whole-number expression its field holds (a float for a
// CAN signal, else a signed 32-bit word, which the terminal scales with and the grid shows); else
// kept with the refusal. (2^31 .. 2^32-1 were taken as the negative words of the same bits.)
bool GridScale(const char* variable, const char* field, const std::string& text, bool signal, const std::string& kept,
               double* out) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(p, &end);
  const char* rest = end;
  while (rest && (*rest == ' ' || *rest == '\t')) ++rest;
  std::string why;
  if (end != p && rest && !*rest) {
    const bool fits = errno != ERANGE && std::isfinite(v) &&
                      (signal ? std::fabs(v) <= FLT_MAX : (v >= -2147483648.0 && v <= 2147483647.0));
    if (fits) {
      *out = v;
      return true;
    }
    why = RangeRefusalText(field, text, signal ? "-3.4e38..3.4e38" : "-2147483648..2147483647", kept);
  } else {
    int32_t n = 0;
    std::string because;
    if (NumberOfField(text, &n, &because)) {
      *out = n;
      return true;
    }
    why = NumberRefusalText(field, text, because, kept);
  }
  RefuseCell(variable, why);
  return false;
}

// A text cell of the row that its field cannot hold whole is refused, not cut.
bool GridTextFits(const char* variable, const char* field, const std::string& text, size_t room, const char* kept) {
  // A line break ends the definition's line in the file: a pasted text of several lines kept its first.
  std::string why = OneLineRefusal(field, text, kept);
  if (why.empty() && text.size() <= room) return true;
  if (why.empty()) why = LengthRefusalText(field, text.size(), room, kept);
  RefuseCell(variable, why);
  return false;
}
}  // namespace

std::string VarFloatFieldRefusal(const char* field, const std::string& text, float kept, float* value) {
  char keptText[40];
  std::snprintf(keptText, sizeof keptText, "%g", double(kept));
  const std::string plain = FloatFieldRefusal(field, text, keptText, value);
  if (plain.empty()) return {};
  // A plain number is judged as a number; anything else may be an expression (a constant's name,
  // 2*50), taken when it has a whole-number value.
  const char* p = text.c_str();
  char* end = nullptr;
  std::strtod(p, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end != p && end && !*end) return plain;
  int32_t v = 0;
  std::string why;
  if (!NumberOfField(text, &v, &why)) return plain;
  if (value) *value = static_cast<float>(v);
  return {};
}

std::string VarScaleFieldRefusal(const char* field, const std::string& text, int32_t kept, int32_t* value) {
  return FieldNumberRefusal(field, text, INT32_MIN, INT32_MAX, std::to_string(kept), value);
}

const std::vector<std::string>& VarGrid_LastRefusals() { return gridRefusals; }

void VarGrid_ForgetRefusals() { gridRefusals.clear(); }

void ApplyVariableGridRow(int n) {
  EEP_VarDef* v = VAR_GetDef(n);
  if (!v || n >= MAX_NR_OF_VARIABLES) return;
  const int row = n + 1;
  auto cell = [row](int c) { return Cut(VarDefGrid.Cell(c, row)); };
  const std::string name = cell(VG_NAME);
  if (Blank(name)) {
    // (a row whose name was cleared frees its variable: its other cells are the variable's)
    if (!v->name[0])
      for (int c = VG_NAME + 1; c < VarDefGrid.ColCount() && c < VG_CURRENT; ++c)
        if (const std::string text = VarDefGrid.Cell(c, row); text.find_first_not_of(" \t\r\n") != std::string::npos)
          RefuseFreeRowCell(n, TranslateString(VarDefGrid.Cell(c, 0).c_str()), text);
    v->name[0] = 0;
    return;
  }
  if (!GridTextFits(v->name[0] ? v->name : name.substr(0, sizeof v->name - 1).c_str(), "Name", name, sizeof v->name - 1, v->name))
    return;   // a cut name would be another variable's, or none the scripts know
  // A name typed longer than the target terminal takes is refused here, not saved to be marked
  // illegal; a name the row had already (from a file made for another target) is left as it is.
  const int targetLimit = TerminalConstants.max_var_name_length;
  if (targetLimit > 0 && name.size() > size_t(targetLimit) && name != std::string(v->name, strnlen(v->name, sizeof v->name))) {
    const std::string field = TranslateString("Name");
    RefuseCell(v->name[0] ? v->name : name.c_str(),
               FillIn(TranslateString("%s: %s characters are more than the %s the target takes; %s stays %s."),
                      {field, std::to_string(name.size()), std::to_string(targetLimit), field, "\"" + std::string(v->name) + "\""}));
    return;
  }
  CopyText(v->name, name, sizeof v->name);
  const std::string chText = cell(VG_CHANNEL);
  const int ch = Blank(chText) ? 255 : GridNumberOrKept(v->name, "Channel", chText, 0, 255, v->channel);
  v->channel = static_cast<uint8_t>(ch);
  if (Sdo(ch) || Pdo(ch) || ch == 30 || ch == 255) {
    const std::string t = cell(VG_DTYPE);
    if (Blank(t)) {
      v->dataType = 3;
    } else {
      // A type's name, or its code as a whole number; anything else is refused with the type kept
      // (it was read as an expression, "abc" giving type 0 with a warning).
      const char* p = t.c_str();
      while (*p == ' ') ++p;
      int code = INTP_ParseDataTypeName(&p);
      while (*p == ' ') ++p;
      if (code < 0 || *p) code = GridNumberOrKept(v->name, "D-Type", t, 0, 17, v->dataType);
      v->dataType = static_cast<uint8_t>(code);
    }
  }
  const float oldMin = v->minimum, oldMax = v->maximum;
  int64_t lo = -32768, hi = 32767;
  DataTypeRange(v->dataType, &lo, &hi);
  v->minimum = static_cast<float>(lo);
  v->maximum = static_cast<float>(hi);
  const std::string unitText = cell(VG_UNIT);
  if (GridTextFits(v->name, "Unit", unitText, sizeof v->unit - 1, v->unit)) {
    char unit[sizeof v->unit] = "";
    AnsiToTerminalCharset(unitText.c_str(), unit, 8);
    std::memcpy(v->unit, unit, sizeof v->unit);
  }
  std::string upd = cell(VG_UPDTIME);
  if (Blank(upd)) {
    v->updateTime = 0;
    v->sig.cycle = 0;
  } else if (ch == 30 && (upd[0] == 'A' || upd[0] == 'a')) {
    v->updateTime = 0;
    v->sig.cycle = -1;
  } else {
    // The cell shows "100 ms": the unit is no part of the number.
    const size_t ms = upd.rfind("ms");
    if (ms != std::string::npos && upd.find_first_not_of(' ', ms + 2) == std::string::npos) upd.erase(ms);
    const int32_t kept = ch == 30 ? v->sig.cycle : v->updateTime;
    const int32_t value = GridNumberOrKept(v->name, "Upd-Time", upd, 0, INT32_MAX, kept);
    v->updateTime = value;
    if (ch == 30) v->sig.cycle = value;
  }
  const std::string acc = cell(VG_ACCESS);
  if (ch == 30) v->access = acc == "TX" ? 5 : 0;
  else if (Blank(acc) || acc[0] == 'r' || acc[0] == 'T') v->access = 1;
  else v->access = static_cast<uint8_t>(GridNumberOrKept(v->name, "Access", acc, 0, 255, v->access));
  const std::string flags = cell(VG_FLAGS);
  v->flags = Blank(flags) ? 0 : static_cast<uint8_t>(GridNumberOrKept(v->name, "Flags", flags, 0, 255, v->flags));
  const std::string values = VarDefGrid.Cell(VG_VALUES, row);   // whole: a cut table is refused, not stored
  if (GridTextFits(v->name, "ValueTable", values, sizeof v->valueTable - 1, v->valueTable))
    CopyText(v->valueTable, values, sizeof v->valueTable);
  const std::string def = cell(VG_DEFAULT);
  if (Blank(def)) v->defaultValue = 0.0f;
  else if (ch != 30) v->defaultValue = GridLimitOrKept(v->name, "default", def, v->defaultValue);
  const std::string mn = cell(VG_MIN), mx = cell(VG_MAX);
  if (!Blank(mn)) v->sig.minimum = v->minimum = GridLimitOrKept(v->name, "Min", mn, oldMin);
  if (!Blank(mx)) v->sig.maximum = v->maximum = GridLimitOrKept(v->name, "Max", mx, oldMax);
  const std::string fa = cell(VG_FACTOR);
  if (Blank(fa)) {
    v->sig.factor = 1.0f;
    v->scaleFactor = 1;
  } else {
    double f = 0;
    if (GridScale(v->name, "factor", fa, ch == 30, ch == 30 ? Number("%g", v->sig.factor) : std::to_string(v->scaleFactor), &f)) {
      v->sig.factor = ToFloat(f);
      v->scaleFactor = Truncate(f);
    }
  }
  const std::string di = cell(VG_DIVISOR);
  double divisor = 1;
  if (Blank(di)) v->scaleDivisor = 1;
  else if (GridScale(v->name, "divisor", di, false, std::to_string(v->scaleDivisor), &divisor)) v->scaleDivisor = Truncate(divisor);
  const std::string of = cell(VG_OFFSET);
  if (Blank(of)) {
    v->sig.offset = 0.0f;
    v->scaleOffset = 0;
  } else {
    double o = 0;
    if (GridScale(v->name, "offset", of, ch == 30, ch == 30 ? Number("%g", v->sig.offset) : std::to_string(v->scaleOffset), &o)) {
      v->sig.offset = ToFloat(o);
      v->scaleOffset = Truncate(o);
    }
  }
  const std::string sig = cell(VG_SIGDEF);
  // Each number of the definition goes into a field of 8 or 16 bits: one it cannot hold is refused,
  // naming it and the range, and the whole definition stays as it was.
  auto sigRefused = [&](const std::string& why, const std::string& kept) {
    const std::string field = TranslateString("Signal definition");
    gridRefusals.push_back(FillIn(TranslateString("Variable \"%s\": %s: %s: %s; %s stays \"%s\"."),
                                  {v->name, field, QuotedTyped(sig), why, field, kept}));
    AppendLogText(6, MSGTYPE_ERROR, -1, gridRefusals.back().c_str());
  };
  auto byteField = [](const char* field, int32_t value) {
    return value >= 0 && value <= UINT8_MAX ? std::string() : OutsideText(field, value, "0..255");
  };
  if (Sdo(ch)) {
    int32_t index = v->u.sdo.index, sub = v->u.sdo.subIndex;
    ParseSdoChannelFields(sig.c_str(), &index, &sub);
    if (const std::string why = byteField("sub-index", sub); !why.empty()) {
      sigRefused(why, FormatSdoChannelFields(v->u.sdo.index, v->u.sdo.subIndex));
    } else {
      v->u.sdo.index = index;
      v->u.sdo.subIndex = static_cast<uint8_t>(sub);
    }
  } else if (Pdo(ch)) {
    int32_t nb = v->u.pdo.nbits, fb = v->u.pdo.firstBit;
    ParsePdoChannelFields(sig.c_str(), &nb, &fb);
    std::string why = byteField("bit count", nb);
    if (why.empty()) why = byteField("first bit", fb);
    if (!why.empty()) {
      sigRefused(why, FormatPdoChannelFields(v->u.pdo.nbits, v->u.pdo.firstBit));
    } else {
      v->u.pdo.nbits = static_cast<uint8_t>(nb);
      v->u.pdo.firstBit = static_cast<uint8_t>(fb);
    }
  } else if (ch == 30) {
    const std::string kept = FormatCanSignalDefText(*v);
    if (const std::string why = ParseCanSignalDefText(sig.c_str(), v); !why.empty()) sigRefused(why, kept);
  } else if (!Blank(sig)) {
    // Only SDO, PDO and CAN-signal channels have a signal definition: a text typed for another
    // channel has no place to go, which is said rather than the text dropped.
    RefuseCell(v->name, FillIn(TranslateString("%s: %s is refused: channel %s has none (only SDO, PDO and CAN-signal "
                                               "channels have one); it stays empty."),
                               {TranslateString("Signal definition"), QuotedTyped(sig), std::to_string(ch)}));
  }
  // Read whole: "1e40" is no channel 1, and one beyond 32 bits is refused rather than dropped.
  const std::string daq = cell(VG_DAQ);
  v->daqChannel = Blank(daq) ? -1 : GridNumberOrKept(v->name, "DAQ Chn", daq, -1, INT32_MAX, v->daqChannel);
}

void ApplyVariableGrid() {
  gridRefusals.clear();
  // A grid that was never filled holds no edits: applying its empty rows would free every definition.
  if (VarDefGrid.RowCount() <= 1) VarGrid_Fill();
  ChangeSuppress_Enter();
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n)
    if (RowEdited(n + 1)) ApplyVariableGridRow(n);
  bool conflict = false;
  for (int i = 0; i < MAX_NR_OF_VARIABLES; ++i) {
    const EEP_VarDef* a = VAR_GetDef(i);
    if (!Named(a) || a->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
    for (int j = i + 1; j < MAX_NR_OF_VARIABLES; ++j) {
      const EEP_VarDef* b = VAR_GetDef(j);
      if (!Named(b) || b->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
      if (a->sig.bus != b->sig.bus || a->sig.idWord != b->sig.idWord || ((a->access ^ b->access) & 4) == 0) continue;
      if (!conflict) AppendLogText(6, MSGTYPE_INFO, -1, "Checking variable definitions...");
      char line[200];
      std::snprintf(line, sizeof line,
                    TranslateString("Conflicting Rx/Tx-flags in CAN-Signals of var '%s' and '%s' (same CAN-message) !"),
                    a->name, b->name);
      AppendLogText(6, MSGTYPE_ERROR, -1, line);
      if (!conflict) {
        conflict = true;
        Dialogs().MessageBox(TranslateString("Incompatible RX/TX-Flags for CAN-Signals!\r\nPlease check the error tab."),
                             TranslateString("Vistrel : WARNING"), MB_OK | MB_ICONEXCLAMATION, 2040);
        if (MainTimerHook.showErrorsTab) MainTimerHook.showErrorsTab();
      }
    }
  }
  VAR_BuildNameIndex();   // also stores the count of defined variables
  TakeSignalVariablesIntoTerminal();
  VarGridMarks[0] = 0;
  MarkProgramModified();
  UpdateVariableGrid(0x77);
  PageDesign_View().RefreshCommandsGrid(1);
  ChangeSuppress_Leave();
}

void Btn_ApplyVarsClick() {
  SaveVarDefUndoCopy();
  VariablesUndoEnabled = 1;
  ApplyVariableGrid();
  PageDesign_View().RefreshDisplayLinesTab(0x77);
}

void ApplyPendingVariableEdits() {
  Btn_ApplyVarsClick();
  VAR_BuildNameIndex();
}

void Btn_UndoVarsClick() {
  bool changed = false;
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* saved = undoCopy(n);
    if (!saved || !VAR_GetDef(n) || std::memcmp(VAR_GetDef(n), saved, sizeof *saved) == 0) continue;
    *VAR_GetDef(n) = *saved;
    changed = true;
  }
  // The application finds its variables by the name index: the definitions put back are found as
  // the grid shows them, not only after the next Apply.
  if (changed) {
    VAR_BuildNameIndex();
    TakeSignalVariablesIntoTerminal();
    MarkProgramModified();
  }
  VarGridMarks[0] = 0;
  UpdateVariableGrid(0x77);
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  PageDesign_View().RefreshCommandsGrid(1);
}

void VarGrid_CellEdited(int col, int row, const std::string& text) {
  if (ChangeSuppressCount > 0) return;
  VarDefGrid.SetCell(col, row, text);
  VarGridMarks[0] = 1;
  VariablesUndoEnabled = 1;
}

std::vector<std::string> ValueTableToLines(const char* text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  const char* p = text;
  for (;;) {
    int32_t value = 0;
    int used = STR_ScanInt(p, &value);
    if (used <= 0) break;
    p += used;
    while (*p == ' ') ++p;
    if (*p != '=') break;
    ++p;
    while (*p == ' ') ++p;
    char head[24];
    std::snprintf(head, sizeof head, "%ld", static_cast<long>(value));
    std::string line = head;
    if (line.size() < 10) line.append(10 - line.size(), ' ');
    while (*p && *p != ',') {
      if (line.size() < 255) line += *p;
      ++p;
    }
    lines.push_back(line);
    if (*p != ',') break;
    ++p;
  }
  return lines;
}

namespace {
bool BlankLine(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }
}  // namespace

void LinesToValueTable(const std::vector<std::string>& lines, char* buffer, int size) {
  if (!buffer || size < 1) return;
  int len = 0;
  bool first = true;
  for (const std::string& line : lines) {
    if (BlankLine(line)) continue;   // an empty line holds no pair
    if (size - 1 - len < 1) break;
    int32_t value = 0;
    int used = STR_ScanInt(line.c_str(), &value);
    if (used <= 0) break;
    std::string pair = first ? "" : ",";
    first = false;
    char head[24];
    std::snprintf(head, sizeof head, "%ld=", static_cast<long>(value));
    pair += head;
    size_t rest = static_cast<size_t>(used);
    while (rest < line.size() && line[rest] == ' ') ++rest;
    pair += line.substr(rest);
    int room = size - 1 - len;
    int n = std::min<int>(room, static_cast<int>(pair.size()));
    std::memcpy(buffer + len, pair.data(), static_cast<size_t>(n));
    len += n;
    while (len > 0 && buffer[len - 1] == ' ') --len;
    buffer[len] = 0;
  }
}

std::string ValueTableRefusal(const std::vector<std::string>& lines, int size) {
  char text[600];
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (BlankLine(line)) continue;
    const std::string shown = line.substr(0, 255);
    int32_t value = 0;
    const int used = STR_ScanInt(line.c_str(), &value);
    if (used <= 0) {
      std::snprintf(text, sizeof text,
                    EnglishOrGerman("Line %d does not start with a value:\r\n  \"%s\"\r\n"
                                    "Each line is a whole number followed by its display text; nothing was stored.",
                                    "Zeile %d beginnt nicht mit einem Wert:\r\n  \"%s\"\r\n"
                                    "Jede Zeile ist eine ganze Zahl mit ihrem Anzeigetext; nichts wurde gespeichert."),
                    int(i) + 1, shown.c_str());
      return text;
    }
    // The value is read as a whole so that one beyond 32 bits is refused rather than wrapped.
    const std::string number = line.substr(0, size_t(used));
    const std::string range = FieldNumberRefusal("Value", number, INT32_MIN, INT32_MAX, "", nullptr);
    if (!range.empty()) {
      std::snprintf(text, sizeof text,
                    EnglishOrGerman("Line %d: the value \"%s\" is outside -2147483648..2147483647; nothing was stored.",
                                    "Zeile %d: der Wert \"%s\" liegt nicht in -2147483648..2147483647; nichts wurde gespeichert."),
                    int(i) + 1, number.c_str() + number.find_first_not_of(' '));
      return text;
    }
    // The stored form separates its pairs by commas and has no escape for one: a comma in a display
    // text would cut the text there at the next reading.
    if (line.find(',', size_t(used)) != std::string::npos) {
      std::snprintf(text, sizeof text,
                    EnglishOrGerman("Line %d: a display text of a value table cannot hold a comma:\r\n  \"%s\"\r\n"
                                    "Commas separate the value=text pairs; please use another character.",
                                    "Zeile %d: ein Anzeigetext einer Wertetabelle darf kein Komma enthalten:\r\n  \"%s\"\r\n"
                                    "Kommas trennen die Wert=Text-Paare; bitte ein anderes Zeichen verwenden."),
                    int(i) + 1, shown.c_str());
      return text;
    }
  }
  // The whole table must fit where it is kept: it is built in full and measured.
  std::vector<char> full(1, 0);
  for (const std::string& line : lines) full.resize(full.size() + line.size() + 16, 0);
  LinesToValueTable(lines, full.data(), int(full.size()));
  const size_t length = std::strlen(full.data());
  if (size >= 1 && length > size_t(size - 1)) {
    std::snprintf(text, sizeof text,
                  EnglishOrGerman("The value table needs %d characters; it holds at most %d.\r\n"
                                  "Please shorten the display texts or remove lines; nothing was stored.",
                                  "Die Wertetabelle braucht %d Zeichen; sie fasst hoechstens %d.\r\n"
                                  "Bitte Anzeigetexte kuerzen oder Zeilen entfernen; nichts wurde gespeichert."),
                  int(length), size - 1);
    return text;
  }
  return {};
}

int EditValueTableDialog(const char* name, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  std::string caption = std::string("Edit signal value table \"") + (name ? name : "") + "\"";
  std::vector<std::string> lines = ValueTableToLines(buffer);
  for (;;) {
    if (!ValueTableMemoDialog || ValueTableMemoDialog(caption.c_str(), "Value     Display-String", lines) != 1) return 0;
    // What the stored form cannot keep (a line without a value, a value beyond 32 bits, a comma in a
    // text, more than the buffer holds) is told and the memo shown again with the user's lines.
    const std::string refused = ValueTableRefusal(lines, size);
    if (refused.empty()) break;
    Dialogs().MessageBox(refused.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  LinesToValueTable(lines, buffer, size);
  return 1;
}

int VarGrid_EditValueTable(int row) {
  if (row < 1 || row >= VarDefGrid.RowCount() || Blank(VarDefGrid.Cell(VG_NAME, row))) return 0;
  char buffer[512];
  CopyText(buffer, VarDefGrid.Cell(VG_VALUES, row), 512);
  // The definition keeps 255 characters of the table: the editor refuses more, not Apply's cut.
  if (!EditValueTableDialog(VarDefGrid.CellText(VG_NAME, row), buffer, int(sizeof(EEP_VarDef::valueTable)))) return 0;
  // The edited cell counts as any typed cell: the grid holds an edit that Apply (or a save) takes
  // into the definition, the Apply button blinks and Undo is offered.
  VarDefGrid.SetCell(VG_VALUES, row, buffer);
  VarGridMarks[0] = 1;
  VariablesUndoEnabled = 1;
  MarkProgramModified();
  return 1;
}

VarLimitCheck CheckVariableValueLimits(int dataType, int access, const char* defaultText, const char* minText,
                                       const char* maxText, const char* factorText, const char* divisorText,
                                       const char* offsetText) {
  VarLimitCheck r;
  auto decimal = [](const char* t) -> int64_t {
    if (!t) return 0;
    while (*t == ' ') ++t;
    std::string s(t);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    int64_t v = 0;
    const char* b = s.c_str();
    if (*b == '+') ++b;
    auto res = std::from_chars(b, s.c_str() + s.size(), v);
    return res.ec == std::errc() && res.ptr == s.c_str() + s.size() ? v : 0;
  };
  const int64_t factor = decimal(factorText), divisor = decimal(divisorText), offset = decimal(offsetText);
  // Typed cells may hold any number of digits: the sums saturate instead of overflowing.
  auto saturated = [](bool overflow, int64_t v, bool negative) {
    return overflow ? (negative ? INT64_MIN : INT64_MAX) : v;
  };
  auto raw = [&](int64_t v) {
    int64_t d = 0;
    v = saturated(__builtin_sub_overflow(v, offset, &d), d, v < offset);
    if (divisor != 0) v = saturated(__builtin_mul_overflow(v, divisor, &d), d, (v < 0) != (divisor < 0));
    if (factor != 0 && !(v == INT64_MIN && factor == -1)) v /= factor;
    return v;
  };
  const bool integerChecks = dataType != 7 && dataType != 8 && dataType != 9;
  int64_t rawMin = 0, rawMax = 0, rawDef = 0;
  if (integerChecks) {
    rawMin = raw(decimal(minText));
    rawMax = raw(decimal(maxText));
    rawDef = raw(decimal(defaultText));
    auto order = [&r](const char* text) {
      r.message = text;
      r.typeLightRed = r.messageRed = true;
    };
    if (rawMax <= rawMin) order("Warning: Suspicious min- and max-value"), r.minRed = r.maxRed = true;
    if (rawDef < rawMin) order("Warning: default value < min"), r.defaultRed = r.minRed = true;
    if (rawDef > rawMax) order("Warning: default value > max"), r.defaultRed = r.maxRed = true;
  }
  if (dataType < 1 || dataType > 9) {
    r.message = "Warning: data type #" + std::to_string(dataType) + " is not supported.";
    r.typeRed = r.messageRed = true;
  } else if (integerChecks) {
    auto exceeds = [&r](const char* text, bool& field) {
      r.message = text;
      field = r.typeRed = r.messageRed = true;
    };
    if (!ValueFitsDataType(rawMin, dataType)) exceeds("Warning: min value exceeds SDO data type", r.minRed);
    if (!ValueFitsDataType(rawMax, dataType)) exceeds("Warning: max value exceeds SDO data type", r.maxRed);
    if (!ValueFitsDataType(rawDef, dataType)) exceeds("Warning: default value exceeds SDO data type", r.defaultRed);
  }
  if (access < 0 || access > 2) {
    r.message = "Warning: VAR-Access Rights #" + std::to_string(access) + " not supported";
    r.accessRed = r.messageRed = true;
  }
  return r;
}

int EditCdbConversionOptions() {
  std::vector<std::string> items = {TranslateString("automatically select VAR-data type"),
                                    TranslateString("always use FLOATING POINT variables")};
  const bool automatic = (CdbImportOptions & CDB_OPT_AUTO_DATA_TYPE) != 0;
  std::vector<bool> checked = {automatic, !automatic};
  if (Dialogs().CheckList(TranslateString("Options to convert CAN signals to VARIABLES"),
                          TranslateString("When converting CAN SIGNALS into VARIABLES.."), items, checked, 2027) != IDOK)
    return 0;
  if (!checked.empty() && checked[0]) CdbImportOptions |= CDB_OPT_AUTO_DATA_TYPE;
  else CdbImportOptions &= ~CDB_OPT_AUTO_DATA_TYPE;
  ToolSettings.CANdbImportOptions = CdbImportOptions;
  return 1;
}

void VarTab_AfterConversion() {
  VAR_BuildNameIndex();
  TakeSignalVariablesIntoTerminal();
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  MarkProgramModified();
}

VarTabTimerView VarTab_TimerStep(bool variablesTabShown) {
  VarTabTimerView view;
  blinkPhase ^= 1;
  view.convertButtonRed = CdbConversionPending && blinkPhase;
  view.applyButtonBold = VarGridMarks[0] != 0;
  view.applyButtonRed = VarGridMarks[0] != 0 && blinkPhase;
  if (ToolSettings.ShowVarValuesInDefinitionTable && !VarGridMarks[0] && RunMode == 1 && variablesTabShown) {
    UpdateVariableGrid(1);
    view.gridRefreshed = true;
  }
  return view;
}
