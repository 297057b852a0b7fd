/*
 * Turns the rows of the signal table into the terminal's display variables.
 * CdbConvertSignalsToVars checks the table, asks before existing variables change their type or
 * channel, then reads each usable row into a CANdbFileDef and hands it to CdbFileDefToVariable,
 * which finds or creates the variable of that name and fills it. Helpers choose the data type, the
 * default range and the unit text. VarGridMarks records which variables were touched.
 * CdbImportOptions steers the choice of type in both the question and the conversion, so the two
 * agree only while it stays the same.
 */
#include "candb/cdb_to_variable.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "candb/can_database.h"
#include "terminal/can/candb_signal_def.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/import_report.h"
#include "link/host_text.h"
#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"

// Element 1 + n holds the marks of variable n, element 256 the highest variable index touched.
uint32_t VarGridMarks[VAR_GRID_MARK_WORDS];

namespace {
constexpr int DT_BOOLEAN = 1, DT_INTEGER8 = 2, DT_INTEGER16 = 3, DT_INTEGER32 = 4, DT_UNSIGNED8 = 5,
              DT_UNSIGNED16 = 6, DT_UNSIGNED32 = 7, DT_REAL32 = 8, DT_REAL64 = 17;

// True for whole numbers: 2.0 gives floor(2.5) = 2 and passes, 0.5 gives floor(1.0) = 1 and fails.
bool Whole(double v) { return v == std::floor(v + 0.5); }

// Clips before the cast, because a double beyond the range of float has no defined result there;
// the 1e308 of DT_REAL64 becomes FLT_MAX.
float ToFloatLimit(double v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// Reads and copies at most room - 1 characters and then ends the text, so room must be at least 1.
// A source that fills its field without a terminator can be copied too.
void CopyText(char* dest, const char* src, size_t room) {
  size_t n = strnlen(src, room - 1);
  std::memcpy(dest, src, n);
  dest[n] = 0;
}

// Outlives the call, since CdbFileDefToVariable hands out a pointer to it; the text holds until
// the limit is next exceeded.
std::string limitMessage;
}  // namespace

// The order of the tests decides: 'D' wins over the options, and a fractional factor or offset
// wins over the integer letters. 'U' with 12 bits, factor 1 and offset 0 gives DT_UNSIGNED16; with
// factor 0.1 it gives DT_REAL32.
int CdbChooseVarDataType(int letter, double factor, double offset, int nbits, int options) {
  if (letter == 'D' || letter == 'd') return DT_REAL64;
  if (!(options & CDB_OPT_AUTO_DATA_TYPE)) return DT_REAL32;
  if (!Whole(factor) || !Whole(offset)) return DT_REAL32;
  if (letter == 'F' || letter == 'f') return DT_REAL32;
  if ((letter == 'U' || letter == 'u') && factor >= 0 && offset >= 0) {
    // Scaling can carry a value past its raw bit count, so a factor above 1 or an offset takes the
    // 32-bit type whatever the width.
    if (factor > 1 || offset > 0 || nbits > 16) return DT_UNSIGNED32;
    if (nbits > 8) return DT_UNSIGNED16;
    return nbits > 1 ? DT_UNSIGNED8 : DT_BOOLEAN;
  }
  // Unsigned letters with a negative factor or offset arrive here too: 'U' with 8 bits, factor 1
  // and offset -40 gives DT_INTEGER32. The limits lie one bit lower than for unsigned, so 8 bits
  // already take DT_INTEGER16.
  if (factor < 0 || factor > 1 || offset != 0 || nbits >= 16) return DT_INTEGER32;
  return nbits >= 8 ? DT_INTEGER16 : DT_INTEGER8;
}

// The integer types follow the bit count if there is one, else their own width: DT_INTEGER16 gives
// -2048 to 2047 for 12 bits and -32768 to 32767 for 0. An unknown type returns 0 and leaves both
// outputs untouched.
int CdbVarTypeRange(int dataType, int nbits, double* minimum, double* maximum) {
  double lo = 0, hi = 0;
  switch (dataType) {
    case DT_BOOLEAN: hi = 1; break;
    case DT_INTEGER8:
    case DT_INTEGER16:
    case DT_INTEGER32:
      if (nbits > 0) {
        lo = -std::ldexp(1.0, nbits - 1);
        hi = std::ldexp(1.0, nbits - 1) - 1;
      } else {
        int width = dataType == DT_INTEGER8 ? 8 : dataType == DT_INTEGER16 ? 16 : 32;
        lo = -std::ldexp(1.0, width - 1);
        hi = std::ldexp(1.0, width - 1) - 1;
      }
      break;
    case DT_UNSIGNED8:
    case DT_UNSIGNED16:
    case DT_UNSIGNED32: {
      int width = nbits > 0 ? nbits : dataType == DT_UNSIGNED8 ? 8 : dataType == DT_UNSIGNED16 ? 16 : 32;
      hi = std::ldexp(1.0, width) - 1;
      break;
    }
    case DT_REAL32: lo = -3.4028235e38; hi = 3.4028235e38; break;
    case DT_REAL64: lo = -1e308; hi = 1e308; break;
    default: return 0;
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  return 1;
}

// Converts in two passes and returns how many characters became '?'. The second pass compares dest
// and unit by position, which relies on the first keeping one byte per character.
int CdbSetVariableUnit(const char* variable, const char* recordUnit, char* dest, int limit) {
  if (!dest || limit < 0) return 0;
  const char* unit = recordUnit ? recordUnit : "";
  // The tool's own table first (as the Variables tab reads units back), then the terminal's set.
  AnsiToTerminalCharset(unit, dest, limit);
  int lacking = 0;
  for (int i = 0; dest[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(unit[i]);
    // ASCII stays as it is, and a byte the first pass changed is done; only a high byte that came
    // through unchanged goes on.
    if (c < 0x80 || dest[i] != unit[i]) continue;
    const char one[2] = {char(c), 0};
    uint32_t cp = 0, back = 0;
    STR_DecodeChar(one, ceANSI, &cp, nullptr);
    char terminal[2] = {'?', 0};
    STR_EncodeChar(cp, ceDOS, terminal, 1);
    STR_DecodeChar(terminal, ceDOS, &back, nullptr);
    // Only a character that decodes back to the same code point counts as present, so a substitute
    // from the encoder is not taken for it.
    if (back == cp && terminal[0]) {
      dest[i] = terminal[0];
    } else {
      dest[i] = '?';
      ++lacking;
    }
  }
  if (lacking)
    CdbImportLogf(LOG_WARNING, "Variable \"%s\": %d character%s of the unit \"%s\" the terminal's character set lacks: "
                  "shown as '?'", variable ? variable : "", lacking, lacking == 1 ? "" : "s", CdbCellText(unit).c_str());
  return lacking;
}

// Returns 1 when the variable was written. A null def gives 0 with an empty error text, a lack of
// definitions 0 with the limit message, so a caller that passes error gets a text to print in each
// case.
int CdbFileDefToVariable(const CANdbFileDef* def, const char** error) {
  static const char empty[] = "";
  if (error) *error = empty;
  if (!def) return 0;
  char name[MAX_VAR_NAME_LENGTH + 1];
  CopyText(name, def->varName, sizeof name);
  int n = FindVariableDef(name);
  bool created = false;
  if (n < 0) {
    // With no variable of that name, this call supplies the definition to fill as a new one; if it
    // finds none either, the limit message follows.
    n = FindVariableDef(nullptr);
    created = true;
  }
  EEP_VarDef* v = n >= 0 ? VAR_GetDef(n) : nullptr;
  if (!v) {
    const int limit = TerminalConstants.max_nr_of_variables;
    char text[512];
    if (CdbGerman()) {
      int len = std::snprintf(text, sizeof text, "Die maximale Anzahl von %d Anzeige-Variablen wurde überschritten.", limit);
      if (limit < MAX_NR_OF_VARIABLES && len > 0)
        std::snprintf(text + len, sizeof text - size_t(len),
                      "\nMit aktueller Firmware wären je nach Gerät bis zu %d Variablen möglich.\n"
                      "Dies kann ggf. auf der Registerkarte 'Einstellungen' angepasst werden.",
                      MAX_NR_OF_VARIABLES);
    } else {
      int len = std::snprintf(text, sizeof text, "The maximum number of %d display variables has been exceeded.", limit);
      // The hint about more variables is added only while the configured limit lies below the
      // highest possible one.
      if (limit < MAX_NR_OF_VARIABLES && len > 0)
        std::snprintf(text + len, sizeof text - size_t(len),
                      "\nWith up-to-date firmware, most devices support up to %d variables.\n"
                      "The max number of variables can be configured on the 'Settings' tab.",
                      MAX_NR_OF_VARIABLES);
    }
    limitMessage = text;
    if (error) *error = limitMessage.c_str();
    return 0;
  }
  VarGridMarks[1 + n] |= created ? VAR_MARK_CREATED : VAR_MARK_UPDATED;
  if (static_cast<uint32_t>(n) > VarGridMarks[256]) VarGridMarks[256] = static_cast<uint32_t>(n);

  CopyText(v->name, name, sizeof v->name);
  v->channel = VAR_CHANNEL_CAN_SIGNAL;
  CopyText(v->valueTable, def->valueTable, sizeof v->valueTable);
  // The transmit mark, where the Variables tab shows it (access) and where the terminal looks (flags).
  v->access = static_cast<uint8_t>((v->access & ~0x04) | ((def->flags & 1) ? 0x04 : 0));
  v->flags = static_cast<uint8_t>((v->flags & ~0x04) | ((def->flags & 1) ? 0x04 : 0));
  const double factor = def->factor;
  const double offset = def->offset;
  v->dataType = static_cast<uint8_t>(CdbChooseVarDataType(def->type, factor, offset, def->nbits, CdbImportOptions));
  // This only warns; the variable is still written.
  if (CdbSignalWiderThanVariable(def->type, def->nbits)) {
    char signal[sizeof def->sigName + 1];
    CopyText(signal, def->sigName, sizeof signal);
    CdbImportLogf(LOG_WARNING, "Signal \"%s\" has %d bits: variable \"%s\" (%s) keeps only the low 32 bits.",
                  CdbCellText(signal).c_str(), int(def->nbits), name, INTP_DataTypeName(v->dataType));
  }
  char unit[sizeof def->unit];
  CopyText(unit, def->unit, sizeof unit);
  CdbSetVariableUnit(name, unit, v->unit, 8);
  CANdbSignalDef& s = v->sig;
  s.type = def->type;
  s.byteOrder = def->byteOrder;
  // A factor of 0 would wipe out the signal's value, so it is replaced by 1.
  s.factor = def->factor == 0.0f ? 1.0f : def->factor;
  s.offset = def->offset;
  // Both limits at 0 count as no range given, and the range of the chosen type takes their place:
  // a signed 12-bit signal of type DT_INTEGER16 gets -2048 to 2047. The type must therefore be set
  // before this point.
  if (def->minimum == 0.0f && def->maximum == 0.0f) {
    double lo = 0, hi = 0;
    CdbVarTypeRange(v->dataType, def->nbits, &lo, &hi);
    s.minimum = ToFloatLimit(lo);
    s.maximum = ToFloatLimit(hi);
  } else {
    s.minimum = def->minimum;
    s.maximum = def->maximum;
  }
  s.firstBit = def->startBit;
  s.nbits = def->nbits;
  s.idWord = def->idWord;
  s.bus = def->bus;
  // A text that starts with a blank, a control character or 0xFF counts as no multiplexer; the bit
  // count of 0 then also clears what an earlier definition left.
  const unsigned char first = static_cast<unsigned char>(def->mux[0]);
  if (first > ' ' && first < 0xFF) {
    char mux[sizeof def->mux];
    CopyText(mux, def->mux, sizeof mux);
    const char* cursor = mux;
    APPL_ParseCanSignalRef(&cursor, &s.mux);
  } else {
    s.mux.nbits = 0;
  }
  // Start values for new variables only; an updated one keeps its cycle and daqChannel.
  if (created) {
    s.cycle = 0;
    v->daqChannel = -1;
  }
  return 1;
}

namespace {
// Existing variables that a conversion would turn into CAN-signal variables of another kind: each
// as "name: old type, channel -> new type, CAN signal", one per line; empty when there is none.
std::string ChangedExistingVariables(const CdbGrid* table) {
  // Rehearses the conversion without writing: rows are skipped by the same tests and the type
  // comes from the same function, so the question names what would change.
  std::string list;
  int listed = 0;
  for (int row = 1; row < table->RowCount(); ++row) {
    if (static_cast<unsigned char>(table->CellText(CDB_COL_SIG, row)[0]) <= ' ' ||
        static_cast<unsigned char>(table->CellText(CDB_COL_VARNAME, row)[0]) <= ' ')
      continue;
    CANdbFileDef def;
    if (!CdbRowToFileDef(table, row, &def)) continue;
    char name[MAX_VAR_NAME_LENGTH + 1];
    CopyText(name, def.varName, sizeof name);
    const int n = FindVariableDef(name);
    const EEP_VarDef* v = n >= 0 ? VAR_GetDef(n) : nullptr;
    if (!v) continue;
    const int type = CdbChooseVarDataType(def.type, def.factor, def.offset, def.nbits, CdbImportOptions);
    if (v->channel == VAR_CHANNEL_CAN_SIGNAL && v->dataType == type) continue;
    // A variable used by several rows is listed once. The line break and the colon around the name
    // keep "Speed" from matching inside "EngineSpeed:".
    if (list.find(std::string("\n  ") + name + ":") != std::string::npos) continue;
    // Twelve variables are named; the thirteenth only adds the dots and ends the search.
    if (++listed > 12) {
      list += "\n  ...";
      break;
    }
    char line[200];
    std::snprintf(line, sizeof line, "\n  %s: %s, channel %d -> %s, CAN signal", name, INTP_DataTypeName(v->dataType),
                  int(v->channel), INTP_DataTypeName(type));
    list += line;
  }
  return list;
}
}  // namespace

// Returns -1 without a table or with too few columns, 0 when the user declines, otherwise the
// number of rows that name both a signal and a variable, failed ones included.
int CdbConvertSignalsToVars(CdbGrid* table) {
  if (!table) return -1;
  CheckCdbSignalTable(0);
  if (table->ColCount() <= 16) {
    CdbErrorMsgText = "illegal ColCount";
    return -1;
  }
  // A variable of the same name that is not yet this kind of signal variable changes its type and
  // channel: the user hears of it before, and No keeps every definition as it is.
  const std::string changed = ChangedExistingVariables(table);
  if (!changed.empty()) {
    const std::string question =
        std::string(CdbGerman() ? "Diese vorhandenen Variablen werden zu CAN-Signal-Variablen und ändern ihren Typ:"
                                : "These existing variables become CAN-signal variables and change their type:") +
        changed + (CdbGerman() ? "\n\nFortfahren ?" : "\n\nContinue ?");
    const int answer = CdbAskUser(question.c_str(), CdbTranslate("Convert CAN signals into variables"), 0x24, 2025);
    // Leaves before a mark or variable is touched, and CdbConversionPending stays as it was.
    if (answer == 7 || answer == 2) return 0;
  }
  // Clears just these two bits, so that other marks of a variable survive.
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) VarGridMarks[1 + n] &= ~(VAR_MARK_UPDATED | VAR_MARK_CREATED);
  VarGridMarks[256] = 0;   // the highest variable of this conversion, not of all before it
  int count = 0, failures = 0;
  std::string shown;
  for (int row = 1; row < table->RowCount(); ++row) {
    if (static_cast<unsigned char>(table->CellText(CDB_COL_SIG, row)[0]) <= ' ' ||
        static_cast<unsigned char>(table->CellText(CDB_COL_VARNAME, row)[0]) <= ' ')
      continue;
    ++count;
    CANdbFileDef def;
    const char* error = nullptr;
    // error stays null when the row itself cannot be read, because the second call is then
    // skipped; the message box adds no reason in that case.
    if (CdbRowToFileDef(table, row, &def) && CdbFileDefToVariable(&def, &error)) continue;
    if (failures++ == 0) LogMessage(63, "%s", CdbTranslate("Error(s) converting CAN signals into KLV variables:"));
    char text[700];
    std::snprintf(text, sizeof text,
                  CdbGerman() ? "Variable \"%s\" konnte nicht in die Tabelle eingefügt werden."
                              : "Variable \"%s\" could not be added to the KLV variable table.",
                  def.varName);
    LogMessage(63, "%s", text);
    // Each failure is logged, but only the first opens a message box, so that a full variable
    // table does not stop the user once per row.
    if (failures == 1) {
      shown = std::string(text) + "\n\n" + (error ? error : "");
      CdbAskUser(shown.c_str(), CdbTranslate("Problem"), 0, -1);
    }
  }
  table->Repaint();
  CdbConversionPending = 0;
  return count;
}
