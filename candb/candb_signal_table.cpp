#include "candb/candb_signal_table.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/host_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/charset.h"
#include "terminal/core/record_codec.h"

CdbGrid CdbSignalTable;

namespace {

CdbTranslateHook translateHook;

const char* const kHeaders[CDB_COLUMNS] = {
    "VarName", "Bus", "NodeName", "MsgName", "SigName", "SigType", "Unit", "Factor", "Offset",
    "MinValue", "MaxValue", "Mapping", "MsgDef (ID,ext)", "Multiplexor", "ValueTable", "Comment", "RowStatus"};

// Case is ignored for ASCII letters only, as the pattern compare does, whatever the locale.
int Lower(char c) { return c >= 'A' && c <= 'Z' ? c + 32 : static_cast<unsigned char>(c); }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || Lower(*text) != Lower(*prefix)) return false;
  return true;
}

// '*' stands for any run of characters, the empty run at the end of the text too: "*speed*" finds
// EngineSpeed. The shared compare wants at least one character for a trailing '*', so the pattern
// is tried once more without its trailing stars.
bool Matches(const std::string& cell, const char* pattern) {
  if (!pattern || WildcardCompare(cell.c_str(), pattern, 1) == 0) return true;
  size_t n = std::strlen(pattern);
  if (n == 0 || pattern[n - 1] != '*') return false;
  while (n > 0 && pattern[n - 1] == '*') --n;
  return WildcardCompare(cell.c_str(), std::string(pattern, n).c_str(), 1) == 0;
}

// The copy of a text of at most n characters.
std::string Cut(const char* text, size_t n) { return text ? std::string(text, strnlen(text, n)) : std::string(); }

void CopyField(char* out, const std::string& text, size_t n) {
  size_t len = text.size() < n ? text.size() : n;
  std::memcpy(out, text.data(), len);
  out[len] = 0;
}

// The value table in at most n characters, cut behind its last whole entry (a cut inside an entry
// would leave a wrong text for a value); a first entry longer than n alone is cut inside.
size_t ValueTableCut(const std::string& text, size_t n) {
  if (text.size() <= n) return text.size();
  size_t comma = text.rfind(',', n);
  return comma == std::string::npos || comma == 0 ? n : comma;
}

// One character of a UTF-8 text (at p, terminated): its code point and length; false when the
// bytes there are no sound UTF-8 character (a broken sequence, an overlong form, a surrogate).
bool Utf8CharAt(const char* p, uint32_t* cp, int* used) {
  int ok = 0;
  *used = STR_DecodeChar(p, ceUnicode, cp, &ok);
  if (!ok || *used < 1) return false;
  return *cp != 0xFFFD || (*used == 3 && static_cast<uint8_t>(p[0]) == 0xEF);
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    int used = 0;
    if (!Utf8CharAt(text.c_str() + i, &cp, &used)) return false;
    i += size_t(used);
  }
  return true;
}

float ToFloat(double v) {
  // The record holds 32-bit floats: a value beyond their range is kept as the largest one rather
  // than as an infinity, which the application file could not carry.
  if (std::isnan(v)) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// sscanf's %d: blanks, a sign and digits; false when no digit follows.
bool ScanInt(const char*& p, int* out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
    if (v < 0x100000000LL) v = v * 10 + (*q - '0');
  *out = static_cast<int>(static_cast<uint32_t>(negative ? -v : v));
  p = q;
  return true;
}

}  // namespace

void CdbSetTranslateHook(CdbTranslateHook hook) { translateHook = hook; }
const char* CdbTranslate(const char* text) { return translateHook && text ? translateHook(text) : text; }
bool CdbGerman() { return SimHostService.languageCode && SimHostService.languageCode() == 49; }

void InitCdbSignalTableGrid(CdbGrid* grid) {
  if (!grid) return;
  grid->SetColCount(CDB_COLUMNS);
  if (grid->RowCount() < 2) grid->SetRowCount(2);
  grid->fixedRows = 1;
  grid->fixedCols = 0;
  for (int c = 0; c < CDB_COLUMNS; ++c)
    grid->SetCell(c, 0, c == CDB_COL_UNIT ? CdbTranslate(kHeaders[c]) : kHeaders[c]);
}

void ClearCdbSignalTableGrid(CdbGrid* grid) {
  if (!grid) return;
  grid->SetRowCount(1);
  InitCdbSignalTableGrid(grid);
  grid->row = 1;
  grid->col = 0;
  grid->Repaint();
}

int AppendCdbSignalRow(CdbGrid* grid) {
  if (!grid) return -1;
  if (grid->RowCount() == 2 && CdbRowIsBlank(grid, 1)) return 1;
  int rows = grid->RowCount() < 1 ? 1 : grid->RowCount();
  grid->SetRowCount(rows + 1);
  if (grid->ColCount() <= 16) grid->SetColCount(CDB_COLUMNS);
  return rows;
}

const char* CdbBusName(int bus) {
  switch (bus) {
    case 0: return "unknown Bus";
    case 1: return "CAN1";
    case 2: return "CAN2";
    case 3: return "CAN3";
    case 4: return "CAN4";
    case 5: return "FlexRay/Ethernet";
    case 255: return "Any/All";
    default: return "Bus XYZ";
  }
}

int CdbBusFromName(const char* text) {
  if (!text) return 0;
  static const char* const kPrefixes[4][2] = {{"CAN1", "Bus1"}, {"CAN2", "Bus2"}, {"CAN3", "Bus3"}, {"CAN4", "Bus4"}};
  for (int i = 0; i < 4; ++i)
    if (StartsNoCase(text, kPrefixes[i][0]) || StartsNoCase(text, kPrefixes[i][1])) return i + 1;
  for (const char* name : {"FlexRay/Ethernet", "FlexRay", "Ethernet", "UDP"})
    if (EqualNoCase(text, name)) return 5;
  if (StartsNoCase(text, "Any/All")) return 255;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    long v = 0;
    for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)) && v < 0x10000000; ++p) v = v * 10 + (*p - '0');
    return static_cast<int>(v);
  }
  return 0;
}

int FindCdbRow(const CdbGrid* grid, const char* bus, const char* node, const char* message, const char* signal,
               int startRow) {
  if (!grid) return -1;
  if (startRow < 1) startRow = 1;
  for (int r = startRow; r < grid->RowCount(); ++r)
    if (Matches(grid->Cell(CDB_COL_SIG, r), signal) && Matches(grid->Cell(CDB_COL_MSG, r), message) &&
        Matches(grid->Cell(CDB_COL_NODE, r), node) && Matches(grid->Cell(CDB_COL_BUS, r), bus))
      return r;
  return -1;
}

int FindNextCdbRowByColumn(const CdbGrid* grid, const char* bus, const char* /*node*/, int column, const char* text,
                           int startRow, int /*spare*/) {
  if (!grid || column < 0 || column >= grid->ColCount()) return -1;
  if (!text) text = "";
  if (startRow < 1) startRow = 1;
  for (int r = startRow; r < grid->RowCount(); ++r) {
    if (!EqualNoCase(grid->CellText(column, r), text)) continue;
    const std::string& busCell = grid->Cell(CDB_COL_BUS, r);
    if (busCell.empty() || !bus || !bus[0] || Matches(busCell, bus)) return r;
  }
  return -1;
}

int FindCdbRowByVarName(const CdbGrid* grid, const char* name) {
  if (!grid || !name) return -1;
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->Cell(CDB_COL_VARNAME, r) == name) return r;
  return -1;
}

int FindCdbRowBySignalPath(const CdbGrid* grid, const char* bus, const char* node, const char* message,
                           const char* signal) {
  if (!grid || !message || !message[0] || !signal || !signal[0]) return -1;
  for (int r = 1; r < grid->RowCount(); ++r) {
    if (grid->Cell(CDB_COL_NODE, r).empty()) continue;
    const std::string& busCell = grid->Cell(CDB_COL_BUS, r);
    if (bus && bus[0] && !busCell.empty() && !Matches(busCell, bus)) continue;
    if (node && node[0] && grid->Cell(CDB_COL_NODE, r) != node) continue;
    if (grid->Cell(CDB_COL_MSG, r) != message || grid->Cell(CDB_COL_SIG, r) != signal) continue;
    return r;
  }
  return -1;
}

bool IsTxMapping(const char* text) {
  if (!text) return false;
  const char* comma = std::strrchr(text, ',');
  return comma && comma[1] == 'T';
}

int ApplyDirectionToMessage(CdbGrid* grid, int row, int transmit) {
  if (!grid) return 0;
  std::string bus, node, message;
  if (row >= 1 && row < grid->RowCount()) {
    bus = grid->Cell(CDB_COL_BUS, row);
    node = grid->Cell(CDB_COL_NODE, row);
    message = grid->Cell(CDB_COL_MSG, row);
  }
  int changed = 0;
  for (int r = 1; r < grid->RowCount(); ++r) {
    if (grid->Cell(CDB_COL_BUS, r) != bus || grid->Cell(CDB_COL_NODE, r) != node || grid->Cell(CDB_COL_MSG, r) != message)
      continue;
    std::string mapping = grid->Cell(CDB_COL_MAPPING, r).substr(0, 255);
    size_t comma = mapping.rfind(',');
    if (comma != std::string::npos && EqualNoCase(mapping.c_str() + comma, ",R")) mapping.resize(comma);
    else if (comma != std::string::npos && EqualNoCase(mapping.c_str() + comma, ",T")) mapping.resize(comma);
    if (transmit) mapping += ",T";
    if (mapping != grid->Cell(CDB_COL_MAPPING, r)) {
      grid->SetCell(CDB_COL_MAPPING, r, mapping);
      changed = 1;
    }
  }
  return changed;
}

const char* MakeVarNameFromSignal(const char* signalName) {
  static char name[41];
  name[0] = 0;
  if (!signalName || !signalName[0]) return name;
  int limit = TerminalConstants.max_var_name_length;
  limit = limit < 8 ? 8 : (limit > 40 ? 40 : limit);
  size_t n = strnlen(signalName, static_cast<size_t>(limit));
  std::memcpy(name, signalName, n);
  name[n] = 0;
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  if (!(name[0] >= 'A' && name[0] <= 'Z')) name[0] = 'X';
  return name;
}

int SplitNodeBusSuffix(const char* text, char* nameOut) {
  if (!nameOut) return 0;
  nameOut[0] = 0;
  if (!text) return 0;
  size_t n = strnlen(text, 80);
  std::memcpy(nameOut, text, n);
  nameOut[n] = 0;
  if (n >= 5 && nameOut[n - 4] == ' ' && nameOut[n - 3] == '(' && nameOut[n - 2] >= '1' && nameOut[n - 2] <= '9' &&
      nameOut[n - 1] == ')') {
    int digit = nameOut[n - 2] - '0';
    nameOut[n - 4] = 0;
    return digit;
  }
  return 0;
}

char* CdbShortComment(const char* comment, int size, char* buffer) {
  if (!comment || !buffer || size < 4) return nullptr;
  while (*comment == ' ' || *comment == '\t' || *comment == '\n' || *comment == '\r') ++comment;
  size_t room = static_cast<size_t>(size - 1);
  size_t n = strnlen(comment, room);
  const char* lf = static_cast<const char*>(std::memchr(comment, '\n', n));
  bool cut = comment[n] != 0;
  if (lf) {
    n = static_cast<size_t>(lf - comment);
    cut = true;
  }
  if (cut && n + 3 > room) n = room - 3;
  std::memcpy(buffer, comment, n);
  buffer[n] = 0;
  if (cut) std::strcat(buffer, "...");
  return buffer;
}

std::string CdbFormatNumber(double value) {
  char buf[64];
  return std::string(buf, size_t(REC_FormatNumber(value, buf, sizeof buf)));
}

std::string CdbFormatFloat(float value) {
  char buf[64];
  return std::string(buf, size_t(REC_FormatFloat(value, buf, sizeof buf)));
}

int CdbScanNumber(const char* text, double* value) {
  if (!text || !value) return 0;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '+' || *p == '-') return 0;
  double v = 0;
  auto result = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (result.ptr == p) return 0;
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here; scanf gives the infinity or zero it stands for.
    bool tiny = false;
    for (const char* e = p; e < result.ptr; ++e)
      if ((*e == 'e' || *e == 'E') && e[1] == '-') tiny = true;
    v = tiny ? 0.0 : HUGE_VAL;
  }
  *value = negative ? -v : v;
  return 1;
}

int CdbScanMsgDef(const char* text, uint32_t* identifier, int* extended) {
  if (!text || text[0] != '0' || text[1] != 'x') return 0;
  const char* p = text + 2;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  uint32_t id = 0;
  int digits = 0;
  for (; digits < 8 && std::isxdigit(static_cast<unsigned char>(*p)); ++digits, ++p) {
    int c = std::tolower(static_cast<unsigned char>(*p));
    id = id * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (!digits) return 0;
  if (identifier) *identifier = id;
  if (*p != ',') return 1;
  ++p;
  int ext = 0;
  if (!ScanInt(p, &ext)) return 1;
  if (extended) *extended = ext;
  return 2;
}

int CdbScanMapping(const char* text, int* startBit, int* bits, char* order) {
  if (!text) return 0;
  const char* p = text;
  int v = 0;
  if (!ScanInt(p, &v)) return 0;
  if (startBit) *startBit = v;
  if (*p != ',') return 1;
  ++p;
  if (!ScanInt(p, &v)) return 1;
  if (bits) *bits = v;
  if (*p != ',') return 2;
  ++p;
  if (!*p) return 2;
  if (order) *order = *p;
  return 3;
}

std::string CdbCellText(const char* text) {
  std::string in = text ? text : "";
  if (IsAscii(in) || IsUtf8(in)) return in;
  std::string out;
  out.reserve(in.size() + 8);
  for (char c : in) {
    const char one[2] = {c, 0};
    uint32_t cp = 0;
    STR_DecodeChar(one, ceANSI, &cp, nullptr);
    char bytes[4];
    out.append(bytes, size_t(STR_EncodeChar(cp, ceUnicode, bytes, sizeof bytes)));
  }
  return out;
}

std::string CdbRecordText(const std::string& cell, int* unmapped) {
  // A cell that is no UTF-8 holds the bytes of a record already (a table filled before its texts
  // were read as characters): they stay as they are.
  if (IsAscii(cell) || !IsUtf8(cell)) return cell;
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size();) {
    uint32_t cp = 0, back = 0;
    int used = 0;
    Utf8CharAt(cell.c_str() + i, &cp, &used);
    i += size_t(used);
    char c[2] = {'?', 0};
    STR_EncodeChar(cp, ceANSI, c, 1);
    STR_DecodeChar(c, ceANSI, &back, nullptr);
    if (back != cp || c[0] == 0) {
      c[0] = '?';
      if (unmapped) ++*unmapped;
    }
    out += c[0];
  }
  return out;
}

std::string CdbFormatMsgDef(uint32_t identifier, int extended) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08lX,%d", static_cast<unsigned long>(identifier), extended);
  return buf;
}

// ---- typing into a cell ---------------------------------------------------------------------------

namespace {

// What was typed or kept, as a refusal quotes it: a long text by its start and its length, so that
// the range and the value kept stay in view.
std::string Quoted(const std::string& text) {
  if (text.size() <= 40) return "\"" + text + "\"";
  size_t cut = 32;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;   // whole characters
  return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " " + CdbTranslate("characters") + ")";
}

// The refusal: the translated sentence with the column's name, what was typed (or a count), the
// detail of the sentence, and the column's name again with the text it keeps.
std::string Refusal(const char* format, const std::string& column, const std::string& typed, const std::string& kept,
                    const std::string& detail = std::string()) {
  const char* f = CdbTranslate(format);
  // Formats take the column, the typed text or count, an optional detail, the column and the kept text.
  int n = detail.empty() ? std::snprintf(nullptr, 0, f, column.c_str(), typed.c_str(), column.c_str(), kept.c_str())
                         : std::snprintf(nullptr, 0, f, column.c_str(), typed.c_str(), detail.c_str(), column.c_str(),
                                         kept.c_str());
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (detail.empty())
    std::snprintf(out.data(), out.size() + 1, f, column.c_str(), typed.c_str(), column.c_str(), kept.c_str());
  else
    std::snprintf(out.data(), out.size() + 1, f, column.c_str(), typed.c_str(), detail.c_str(), column.c_str(),
                  kept.c_str());
  return out;
}

std::string Trimmed(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

bool HasControl(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return true;
  return false;
}

// A whole decimal number without sign of at most 9 digits (more is beyond every range here).
bool WholeNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// A number as the record's float keeps it: read whole (a text after it is no number), finite, and
// within the float's range (a value that rounds to the largest float is within).
enum class NumberOf { kNumber, kNoNumber, kOutside };
NumberOf ReadCellNumber(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  if (p < end && (*p == '+' || *p == '-')) ++p;
  if (p == end || *p == '+' || *p == '-') return NumberOf::kNoNumber;
  double v = 0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ptr != end || r.ptr == p) return NumberOf::kNoNumber;
  bool tiny = false;
  for (const char* e = p; e < end; ++e)
    if ((*e == 'e' || *e == 'E') && e[1] == '-') tiny = true;
  if (r.ec == std::errc::result_out_of_range) return tiny ? NumberOf::kNumber : NumberOf::kOutside;
  if (std::isnan(v)) return NumberOf::kNoNumber;
  // Half a unit of the last place above the largest float rounds to infinity.
  if (std::isinf(v) || std::fabs(v) >= double(FLT_MAX) + std::ldexp(1.0, 103)) {
    // "inf" is no number; digits beyond the range are outside it.
    return std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' ? NumberOf::kOutside : NumberOf::kNoNumber;
  }
  return NumberOf::kNumber;
}

// Bus names the column takes, as CdbBusFromName knows them, read whole.
int TypedBus(const std::string& text) {
  long n = 0;
  if (WholeNumber(text, &n)) return n >= 1 && n <= 5 ? int(n) : n == 255 ? 255 : -1;
  static const struct { const char* name; int bus; } kNames[] = {
      {"CAN1", 1}, {"CAN2", 2}, {"CAN3", 3}, {"CAN4", 4}, {"Bus1", 1}, {"Bus2", 2}, {"Bus3", 3}, {"Bus4", 4},
      {"FlexRay/Ethernet", 5}, {"FlexRay", 5}, {"Ethernet", 5}, {"UDP", 5}, {"Any/All", 255}};
  for (const auto& b : kNames)
    if (EqualNoCase(text.c_str(), b.name)) return b.bus;
  return -1;
}

const char* TypedSignalType(const std::string& text) {
  static const char* const kTypes[] = {"UNSIGNED", "SIGNED", "FLOAT", "DOUBLE", "INVALID"};
  for (const char* t : kTypes)
    if (EqualNoCase(text.c_str(), t) || (text.size() == 1 && Lower(text[0]) == Lower(t[0]))) return t;
  return nullptr;
}

// "start,bits,order" with an optional ",T" (the terminal sends it) or ",R" (reception), in the
// table's form; "" when the text is no such mapping.
std::string TypedMapping(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
    parts.push_back(Trimmed(text.substr(from, comma - from)));
  parts.push_back(Trimmed(text.substr(from)));
  if (parts.size() < 3 || parts.size() > 4) return "";
  long start = 0, bits = 0;
  if (!WholeNumber(parts[0], &start) || start > 511 || !WholeNumber(parts[1], &bits) || bits < 1 || bits > 64) return "";
  if (parts[2].size() != 1 || (Lower(parts[2][0]) != 'i' && Lower(parts[2][0]) != 'm')) return "";
  std::string out = std::to_string(start) + "," + std::to_string(bits) + "," + char(Lower(parts[2][0]) == 'i' ? 'I' : 'M');
  if (parts.size() == 4) {
    if (parts[3].size() != 1 || (Lower(parts[3][0]) != 't' && Lower(parts[3][0]) != 'r')) return "";
    out += Lower(parts[3][0]) == 't' ? ",T" : ",R";
  }
  return out;
}

// "0x" and up to eight hexadecimal digits, optionally followed by ",0" or ",1" (extended): a
// standard identifier up to 0x7FF, an extended one up to 0x1FFFFFFF. "" when it is none.
std::string TypedMsgDef(const std::string& text) {
  const size_t comma = text.find(',');
  const std::string id = Trimmed(text.substr(0, comma));
  const std::string ext = comma == std::string::npos ? "0" : Trimmed(text.substr(comma + 1));
  if (id.size() < 3 || id.size() > 10 || id[0] != '0' || Lower(id[1]) != 'x' || (ext != "0" && ext != "1")) return "";
  uint32_t v = 0;
  for (size_t i = 2; i < id.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(id[i]))) return "";
    const int c = Lower(id[i]);
    v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (v > (ext == "1" ? 0x1FFFFFFFu : 0x7FFu)) return "";
  return CdbFormatMsgDef(v, ext == "1");
}

}  // namespace

bool CdbColumnTakesTyping(int column) {
  return column >= 0 && column < CDB_COLUMNS && column != CDB_COL_COMMENT && column != CDB_COL_STATUS;
}

std::string CdbTypedCellRefusal(const CdbGrid* grid, int column, int row, const std::string& typed, std::string* cell) {
  if (!grid || !CdbColumnTakesTyping(column) || row < 1 || row >= grid->RowCount()) return "";
  // The column by the name its header shows, in the user's language.
  const std::string name = CdbTranslate(column < int(sizeof kHeaders / sizeof *kHeaders) && !grid->Cell(column, 0).empty()
                                            ? grid->Cell(column, 0).c_str()
                                            : kHeaders[column]);
  const std::string kept = Quoted(grid->Cell(column, row));
  const std::string quoted = Quoted(typed);
  std::string take = typed;
  switch (column) {
    case CDB_COL_BUS: {
      const int bus = TypedBus(Trimmed(typed));
      if (bus < 0)
        return Refusal("%s: %s is no bus: 1..5 (CAN1..CAN4, FlexRay/Ethernet) or 255 (Any/All); %s stays %s.", name,
                       quoted, kept);
      take = CdbBusName(bus);
      break;
    }
    case CDB_COL_TYPE: {
      const char* type = TypedSignalType(Trimmed(typed));
      if (!type)
        return Refusal("%s: %s is no signal type: UNSIGNED, SIGNED, FLOAT, DOUBLE or INVALID; %s stays %s.", name, quoted,
                       kept);
      take = type;
      break;
    }
    case CDB_COL_FACTOR: case CDB_COL_OFFSET: case CDB_COL_MIN: case CDB_COL_MAX: {
      take = Trimmed(typed);
      const char* range = "-3.4028235e+38..3.4028235e+38";
      switch (ReadCellNumber(take)) {
        case NumberOf::kNumber: break;
        case NumberOf::kNoNumber: return Refusal("%s: %s is no number (%s); %s stays %s.", name, quoted, kept, range);
        case NumberOf::kOutside: return Refusal("%s: %s is outside %s; %s stays %s.", name, quoted, kept, range);
      }
      break;
    }
    case CDB_COL_MAPPING:
      take = TypedMapping(typed);
      if (take.empty())
        return Refusal("%s: %s is no mapping: start bit 0..511, bit count 1..64 and byte order I or M, as in \"0,8,I\", "
                       "with \",T\" for a signal the terminal sends; %s stays %s.",
                       name, quoted, kept);
      break;
    case CDB_COL_MSGDEF:
      take = TypedMsgDef(Trimmed(typed));
      if (take.empty())
        return Refusal("%s: %s is no message identifier: 0x0..0x7FF with \",0\" or 0x0..0x1FFFFFFF with \",1\" "
                       "(extended), as in \"0x00000100,0\"; %s stays %s.",
                       name, quoted, kept);
      break;
    case CDB_COL_UNIT: case CDB_COL_VALUES: {
      // The record keeps these in Windows-1252.
      if (HasControl(typed))
        return Refusal("%s: %s holds a control character, which the file cannot keep; %s stays %s.", name, quoted, kept);
      int unmapped = 0;
      const std::string record = CdbRecordText(typed, &unmapped);
      if (unmapped)
        return Refusal("%s: %s holds characters outside Windows-1252, which the file cannot keep; %s stays %s.", name,
                       quoted, kept);
      if (CdbCellText(record.c_str()) != typed)
        return Refusal("%s: %s would load as other characters (its Windows-1252 bytes read as UTF-8); %s stays %s.",
                       name, quoted, kept);
      const size_t room = column == CDB_COL_UNIT ? sizeof(CANdbFileDef::unit) - 1 : sizeof(CANdbFileDef::valueTable) - 1;
      if (record.size() > room)
        return Refusal("%s: %s characters are more than the %s it holds; %s stays %s.", name,
                       std::to_string(record.size()), kept, std::to_string(room));
      break;
    }
    default: {
      // The names and the multiplexor: the record keeps their bytes, 40 of them.
      if (HasControl(typed))
        return Refusal("%s: %s holds a control character, which the file cannot keep; %s stays %s.", name, quoted, kept);
      const size_t room = sizeof(CANdbFileDef::varName) - 1;
      if (typed.size() > room)
        return Refusal(IsAscii(typed) ? "%s: %s characters are more than the %s it holds; %s stays %s."
                                      : "%s: %s bytes are more than the %s it holds; %s stays %s.",
                       name, std::to_string(typed.size()), kept, std::to_string(room));
      break;
    }
  }
  if (cell) *cell = take;
  return "";
}

bool CdbRowIsBlank(const CdbGrid* grid, int row) {
  if (!grid) return true;
  for (int c = 0; c < CDB_COLUMNS; ++c)
    if (c != CDB_COL_COMMENT && c != CDB_COL_STATUS && !grid->Cell(c, row).empty()) return false;
  return true;
}

namespace {
// A cell's text as the record holds it (CdbRecordText). A record text is read back as UTF-8 when it
// is sound UTF-8 (files of earlier versions wrote that); a text whose Windows-1252 bytes happen to
// be sound UTF-8 (one encoded twice over already, "Â°C") therefore reads back as other characters:
// counted in lost.rereads. Characters without a Windows-1252 form are counted apart.
std::string RecordTextOf(const std::string& cell, CdbRecordLosses& lost) {
  int unmapped = 0;
  std::string text = CdbRecordText(cell, &unmapped);
  lost.characters += unmapped;
  if (!unmapped && text != cell && CdbCellText(text.c_str()) != cell) ++lost.rereads;
  return text;
}
}  // namespace

int CdbRowToFileDef(const CdbGrid* grid, int row, CANdbFileDef* def, CdbRecordLosses* losses) {
  if (!grid || !def || row < 1 || row >= grid->RowCount()) return 0;
  std::memset(def, 0, sizeof *def);
  CdbRecordLosses lost;
  CopyField(def->nodeName, grid->Cell(CDB_COL_NODE, row), 40);
  CopyField(def->msgName, grid->Cell(CDB_COL_MSG, row), 40);
  CopyField(def->sigName, grid->Cell(CDB_COL_SIG, row), 40);
  CopyField(def->varName, grid->Cell(CDB_COL_VARNAME, row), 40);
  const std::string unit = RecordTextOf(grid->Cell(CDB_COL_UNIT, row), lost);
  lost.units += unit.size() > 8;
  CopyField(def->unit, unit, 8);
  float* numbers[4] = {&def->factor, &def->offset, &def->minimum, &def->maximum};
  for (int i = 0; i < 4; ++i) {
    double v = 0;
    if (!CdbScanNumber(grid->CellText(CDB_COL_FACTOR + i, row), &v)) continue;
    *numbers[i] = ToFloat(v);
    // What the record's float reads back as, against what the cell says.
    char text[40];
    REC_FormatFloat(*numbers[i], text, sizeof text);
    double back = 0;
    if (CdbScanNumber(text, &back) && back != v && v == v) ++(std::fabs(v) > FLT_MAX ? lost.beyondRange : lost.rounded);
  }
  // The first letter of the type; a cell that names no type (an empty one) is INVALID, as the
  // record loads again.
  const int letter = Lower(grid->Cell(CDB_COL_TYPE, row).c_str()[0]);
  def->type = static_cast<uint8_t>(letter == 'u' || letter == 's' || letter == 'f' || letter == 'd' ? letter - 32 : 'I');
  std::string mapping = grid->Cell(CDB_COL_MAPPING, row).substr(0, 255);
  int start = 0, bits = 0;
  char order = 0;
  CdbScanMapping(mapping.c_str(), &start, &bits, &order);
  def->startBit = static_cast<int16_t>(start);
  def->nbits = static_cast<int16_t>(bits);
  def->byteOrder = static_cast<uint8_t>(order);
  size_t comma = mapping.rfind(',');
  if (comma != std::string::npos && mapping[comma + 1] == 'T') def->flags |= 1;
  const std::string values = RecordTextOf(grid->Cell(CDB_COL_VALUES, row), lost);
  const size_t kept = ValueTableCut(values, 255);
  lost.valueTables += kept < values.size();
  CopyField(def->valueTable, values, kept);
  uint32_t id = 0;
  int ext = 0;
  if (CdbScanMsgDef(grid->CellText(CDB_COL_MSGDEF, row), &id, &ext) == 0) id = 0, ext = 0;
  if (ext) id |= 0x20000000u;
  int bus = CdbBusFromName(grid->CellText(CDB_COL_BUS, row));
  if (bus >= 1 && bus <= 254) {
    uint32_t code = static_cast<uint32_t>(bus - 1);
    if (code & 1) id |= 0x40000000u;
    if (code & 2) id |= 0x80000000u;
  }
  def->idWord = id;
  def->bus = static_cast<uint8_t>(bus);
  CopyField(def->mux, grid->Cell(CDB_COL_MUX, row), 40);
  lost.comments += static_cast<unsigned char>(grid->CellText(CDB_COL_COMMENT, row)[0]) > ' ';
  if (losses) {
    losses->units += lost.units;
    losses->valueTables += lost.valueTables;
    losses->comments += lost.comments;
    losses->beyondRange += lost.beyondRange;
    losses->rounded += lost.rounded;
    losses->characters += lost.characters;
    losses->rereads += lost.rereads;
  }
  return 1;
}

void CdbFileDefToRow(CdbGrid* grid, int row, const CANdbFileDef& def) {
  if (!grid) return;
  grid->SetCell(CDB_COL_NODE, row, Cut(def.nodeName, 40));
  grid->SetCell(CDB_COL_MSG, row, Cut(def.msgName, 40));
  grid->SetCell(CDB_COL_SIG, row, Cut(def.sigName, 40));
  grid->SetCell(CDB_COL_VARNAME, row, Cut(def.varName, 40));
  int bus = def.bus ? def.bus : 1 + static_cast<int>((def.idWord >> 30) & 1) + 2 * static_cast<int>(def.idWord >> 31);
  grid->SetCell(CDB_COL_BUS, row, CdbBusName(bus));
  grid->SetCell(CDB_COL_UNIT, row, CdbCellText(Cut(def.unit, 8).c_str()));
  grid->SetCell(CDB_COL_VALUES, row, CdbCellText(Cut(def.valueTable, 255).c_str()));
  const float numbers[4] = {def.factor, def.offset, def.minimum, def.maximum};
  for (int i = 0; i < 4; ++i) grid->SetCell(CDB_COL_FACTOR + i, row, CdbFormatFloat(numbers[i]));
  const char* type = "INVALID";
  switch (def.type) {
    case 'D': case 'd': type = "DOUBLE"; break;
    case 'F': case 'f': type = "FLOAT"; break;
    case 'S': case 's': type = "SIGNED"; break;
    case 'U': case 'u': type = "UNSIGNED"; break;
  }
  grid->SetCell(CDB_COL_TYPE, row, type);
  std::string mapping = std::to_string(def.startBit) + "," + std::to_string(def.nbits) + ",";
  if (def.byteOrder) mapping += static_cast<char>(def.byteOrder);
  if (def.flags & 1) mapping += ",T";
  grid->SetCell(CDB_COL_MAPPING, row, mapping);
  grid->SetCell(CDB_COL_MSGDEF, row, CdbFormatMsgDef(def.idWord & 0x1FFFFFFFu, (def.idWord >> 29) & 1));
  grid->SetCell(CDB_COL_MUX, row, Cut(def.mux, 40));
  grid->SetCell(CDB_COL_STATUS, row, "0");
}

int GetCANdbFileDef(int n, CANdbFileDef* def) {
  const CdbGrid& g = CdbSignalTable;
  // The one empty row the table always keeps is no signal: saving it would write an empty record.
  // Once anything is typed into it (a bus before the names, say) it is a row like the others.
  if (g.RowCount() == 2 && n == 0 && CdbRowIsBlank(&g, 1)) return 0;
  return n >= 0 ? CdbRowToFileDef(&g, n + 1, def) : 0;
}

int CANdb_ImportSignalRecord(const char* text) {
  if (!text) return 0;
  CANdbFileDef def;
  const char* saved = IntpCursor;
  IntpCursor = text;
  int ok = APPL_ReadCanDbSignal(&def);
  IntpCursor = saved;
  if (!ok) return 0;
  if (CdbSignalTable.ColCount() < CDB_COLUMNS) InitCdbSignalTableGrid(&CdbSignalTable);
  int row = AppendCdbSignalRow(&CdbSignalTable);
  if (row < 1) return 0;
  CdbFileDefToRow(&CdbSignalTable, row, def);
  return 1;
}

std::vector<std::string> CANdb_SaveLosses() {
  std::vector<std::string> lines;
  CANdbFileDef def;
  if (!GetCANdbFileDef(0, &def)) return lines;
  CdbRecordLosses lost;
  for (int row = 1; row < CdbSignalTable.RowCount(); ++row) CdbRowToFileDef(&CdbSignalTable, row, &def, &lost);
  char line[200];
  auto tell = [&](int count, const char* format) {
    if (!count) return;
    std::snprintf(line, sizeof line, format, count);
    lines.emplace_back(line);
  };
  tell(lost.units, "Save: CAN database units longer than 8 characters cut: %d");
  tell(lost.valueTables, "Save: CAN database value tables longer than 255 characters cut after their last whole entry: %d");
  tell(lost.comments, "Save: CAN database signal comments not saved (the records hold none): %d");
  tell(lost.beyondRange, "Save: CAN database numbers beyond the 32-bit float range saved as the largest float: %d");
  tell(lost.rounded, "Save: CAN database numbers rounded to the 7 digits of a 32-bit float: %d");
  tell(lost.characters, "Save: CAN database characters without a Windows-1252 form saved as '?': %d");
  tell(lost.rereads, "Save: CAN database texts that will load as other characters (their Windows-1252 bytes read as "
                     "UTF-8): %d");
  return lines;
}

int CANdb_SignalCount() { return CdbSignalTable.RowCount() > 1 ? CdbSignalTable.RowCount() - 1 : 0; }

void CANdb_ClearSignalTable() { ClearCdbSignalTableGrid(&CdbSignalTable); }

int32_t CdbSignalTableStorageSize(const CdbGrid* grid) {
  if (!grid || grid->RowCount() < 2) return 0;
  return 504 * (grid->RowCount() - 1);
}

int CdbRowStatus(const CdbGrid* grid, int row) {
  if (!grid) return 0;
  const char* p = grid->CellText(CDB_COL_STATUS, row);
  int v = 0;
  return ScanInt(p, &v) ? v : 0;
}

bool CdbSignalWiderThanVariable(int typeLetter, int bits) {
  // A double arrives whole as a double; every other raw value is kept in 32 bits.
  return bits > 32 && typeLetter != 'D' && typeLetter != 'd';
}

int32_t CdbCellFrameColour(int status, int column) {
  const bool nameColumn = column == CDB_COL_VARNAME || column == CDB_COL_SIG;
  if ((status & (CDB_ST_DUP_VAR | CDB_ST_ILLEGAL_VAR | CDB_ST_DUP_SIG)) && nameColumn) return 0xFF0000;
  if ((status & CDB_ST_RXTX) && (column == CDB_COL_MSG || column == CDB_COL_MAPPING || column == CDB_COL_MSGDEF))
    return 0xFF0000;
  if (status & CDB_ST_SEL_SIG) return 0x0000FF;
  if ((status & CDB_ST_SEL_MSG) && column == CDB_COL_MSG) return 0xBFBFFF;
  if ((status & CDB_ST_SEL_NODE) && column == CDB_COL_NODE) return 0xBFFFBF;
  return -1;
}

int32_t CdbCellBackColour(int status, int column) {
  if (((status & CDB_ST_DUP_SIG) && column == CDB_COL_SIG) ||
      ((status & (CDB_ST_DUP_VAR | CDB_ST_ILLEGAL_VAR)) && column == CDB_COL_VARNAME))
    return 0xFFC0C0;
  if ((status & CDB_ST_RXTX) && (column == CDB_COL_MAPPING || column == CDB_COL_MSGDEF)) return 0xFFE0C0;
  if ((status & CDB_ST_WIDE_SIGNAL) && (column == CDB_COL_MAPPING || column == CDB_COL_VARNAME)) return 0xFFE0C0;
  if (status & CDB_ST_REPLACED) return 0xC0FFC0;
  if (status & CDB_ST_APPENDED) return 0xFFFFC0;
  return -1;
}
