#include "candb/candb_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "candb/can_database.h"
#include "candb/candb_signal_table.h"
#include "candb/dbc_reader.h"
#include "arxml/arxml_extract.h"
#include "candb/cdb_arxml_tree.h"
#include "candb/import_report.h"
#include "terminal/core/charset.h"
#include "terminal/core/log_call.h"

namespace {

constexpr int kYes = 6, kNo = 7;
constexpr int kYesNoCancelQuestion = 0x3 | 0x20;

std::string_view Cut40(const char* text) { return text ? std::string_view(text, strnlen(text, 40)) : std::string_view(); }

bool HasWildcard(std::string_view text) {
  for (char c : text)
    if (c == '*' || c == '?') return true;
  return false;
}

// CdbFormatNumber of the numbers of an import: a table holds few distinct factors, offsets and
// limits, and formatting a number costs more than the rest of its cell.
class NumberTexts {
public:
  std::string_view Of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Entry& e = entries_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (!e.used || e.bits != bits) {
      std::string text = CdbFormatNumber(value);
      if (text.size() > sizeof e.text) return Spare(text);
      e.used = true;
      e.bits = bits;
      e.length = static_cast<uint8_t>(text.size());
      std::memcpy(e.text, text.data(), text.size());
    }
    return std::string_view(e.text, e.length);
  }

private:
  static constexpr int kBits = 10;
  struct Entry {
    uint64_t bits = 0;
    bool used = false;
    uint8_t length = 0;
    char text[30];
  };
  std::string_view Spare(std::string& text) {
    spare_ = std::move(text);
    return spare_;
  }
  std::vector<Entry> entries_ = std::vector<Entry>(size_t(1) << kBits);
  std::string spare_;
};

// The search for an existing definition runs once per imported signal. On a large table a linear
// search per signal makes an import quadratic, so the rows are also kept in a map by the fields the
// search compares (case ignored, as the pattern compare does); its answer is the first matching row,
// as the linear search gives. The map goes by a hash of the key; a row listed under the hash is
// taken only when its key is the same.
class RowIndex {
public:
  RowIndex(const CdbGrid* grid, int options, size_t expected) : grid_(grid), options_(options) {
    Grow(size_t(grid->RowCount()) + expected);
    for (int r = 1; r < grid->RowCount(); ++r) Add(r, RowsOf(HashOfRow(r)));
  }
  // The hash of the key of a signal path (see Key).
  uint64_t Hash(std::string_view bus, std::string_view node, std::string_view msg, std::string_view sig) const {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::string_view text) {
      for (char c : text) h = (h ^ uint8_t(Lower(c))) * 1099511628211ull;
    };
    if (!(options_ & CDB_IMPORT_IGNORE_BUS)) mix(bus);
    mix("\x1f");
    if (!(options_ & CDB_IMPORT_IGNORE_NODE)) mix(node);
    mix("\x1f");
    if (!(options_ & CDB_IMPORT_IGNORE_MESSAGE)) mix(msg);
    mix("\x1f");
    mix(sig);
    return h;
  }
  // The list of the rows under the hash (a new, empty one when there was none), as a handle for
  // Find and Add that holds until the next call of RowsOf.
  size_t RowsOf(uint64_t hash) {
    size_t i = SlotOf(hash);
    if (slots_[i].first != kFree) return i;
    if (2 * (used_ + 1) > slots_.size()) {
      Grow(slots_.size());
      i = SlotOf(hash);
    }
    ++used_;
    slots_[i].hash = hash;
    slots_[i].first = kNone;
    return i;
  }
  // Asks the memory for the slot of the hash ahead of RowsOf: on a large import the slot table
  // does not stay in the cache, and a signal's lookup would wait for it.
  void Prefetch(uint64_t hash) const {
    __builtin_prefetch(&slots_[size_t((hash * 0x9E3779B97F4A7C15ull) >> shift_) & (slots_.size() - 1)]);
  }
  // The first row with the fields that an earlier import wrote, -1 none; `list` is RowsOf() their
  // hash. The fields match ignoring case, as the search always did, but a row whose signal name is
  // the very same text comes first: of two signals that differ only in case (both in the table
  // from an earlier import) each replaces its own row, and a connected variable stays with its
  // signal. Rows that this import wrote (`ownRow`) are never met: two signals of one file are not
  // the same signal.
  template <typename Own>
  int Find(size_t list, std::string_view bus, std::string_view node, std::string_view msg, std::string_view sig,
           Own ownRow) {
    int caseOnly = -1;
    auto exact = [&](int r) { return grid_->Cell(CDB_COL_SIG, r) == sig; };
    // True when the search ends at row r.
    auto take = [&](int r) {
      if (ownRow(r)) return false;
      if (exact(r)) return true;
      if (caseOnly < 0) caseOnly = r;
      return false;
    };
    if (HasWildcard(bus) || HasWildcard(node) || HasWildcard(msg) || HasWildcard(sig)) {
      std::string b(bus), n(node), m(msg), s(sig);
      for (int r = 1; (r = FindCdbRow(grid_, (options_ & CDB_IMPORT_IGNORE_BUS) ? nullptr : b.c_str(),
                                      (options_ & CDB_IMPORT_IGNORE_NODE) ? nullptr : n.c_str(),
                                      (options_ & CDB_IMPORT_IGNORE_MESSAGE) ? nullptr : m.c_str(), s.c_str(), r)) >= 1;
           ++r)
        if (take(r)) return r;
      return caseOnly;
    }
    const Slot& slot = slots_[list];
    if (slot.first < 0) return -1;
    Key(bus, node, msg, sig, &key_);
    auto matches = [this](int r) {
      Key(grid_->Cell(CDB_COL_BUS, r), grid_->Cell(CDB_COL_NODE, r), grid_->Cell(CDB_COL_MSG, r),
          grid_->Cell(CDB_COL_SIG, r), &rowKey_);
      return rowKey_ == key_;
    };
    if (matches(slot.first) && take(slot.first)) return slot.first;
    if (slot.more >= 0)
      for (int r : more_[size_t(slot.more)])
        if (matches(r) && take(r)) return r;
    return caseOnly;
  }
  // Before a row that is already in the table is written anew (the first, empty row may be listed
  // under its old cells). A row appended by the import is in no list yet.
  void Forget(int r) {
    Slot& slot = slots_[SlotOf(HashOfRow(r))];
    if (slot.first == kFree) return;
    std::vector<int>* more = slot.more >= 0 ? &more_[size_t(slot.more)] : nullptr;
    if (r == slot.first) {
      if (!more || more->empty()) {
        slot.first = kNone;
      } else {
        slot.first = more->front();
        more->erase(more->begin());
      }
    } else if (more) {
      auto pos = std::lower_bound(more->begin(), more->end(), r);
      if (pos != more->end() && *pos == r) more->erase(pos);
    }
  }
  // After row r was written with the fields of `list`: the list keeps its rows ascending, the
  // first one in the slot itself, as most lists hold one row or none.
  void Add(int r, size_t list) {
    Slot& slot = slots_[list];
    if (slot.first < 0 || r == slot.first) {
      slot.first = r;
      return;
    }
    if (r < slot.first) std::swap(r, slot.first);
    if (slot.more < 0) {
      slot.more = int32_t(more_.size());
      more_.emplace_back();
    }
    std::vector<int>& more = more_[size_t(slot.more)];
    auto pos = std::lower_bound(more.begin(), more.end(), r);
    if (pos == more.end() || *pos != r) more.insert(pos, r);
  }

private:
  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
  // The key of a signal path: the compared fields lowered, 0x1f between them (into *key).
  void Key(std::string_view bus, std::string_view node, std::string_view msg, std::string_view sig,
           std::string* key) const {
    key->clear();
    auto add = [key](std::string_view text) {
      for (char c : text) *key += Lower(c);
    };
    if (!(options_ & CDB_IMPORT_IGNORE_BUS)) add(bus);
    *key += '\x1f';
    if (!(options_ & CDB_IMPORT_IGNORE_NODE)) add(node);
    *key += '\x1f';
    if (!(options_ & CDB_IMPORT_IGNORE_MESSAGE)) add(msg);
    *key += '\x1f';
    add(sig);
  }
  uint64_t HashOfRow(int r) const {
    return Hash(grid_->Cell(CDB_COL_BUS, r), grid_->Cell(CDB_COL_NODE, r), grid_->Cell(CDB_COL_MSG, r),
                grid_->Cell(CDB_COL_SIG, r));
  }
  // Open addressing: a slot per hash, probed linearly from where the hash, mixed, points; at most
  // half the slots are used, and none is ever freed (an emptied list stays under its hash). A slot
  // is 16 bytes, so that the table of a large import takes little of the cache.
  static constexpr int32_t kFree = -2, kNone = -1;
  struct Slot {
    uint64_t hash = 0;
    int32_t first = kFree;   // the first (lowest) row, kNone for an empty list
    int32_t more = -1;       // the index of the further rows in more_, -1 none
  };
  // The slot of the hash, or the free slot where it belongs.
  size_t SlotOf(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = size_t((hash * 0x9E3779B97F4A7C15ull) >> shift_) & mask;   // as in Prefetch
    while (slots_[i].first != kFree && slots_[i].hash != hash) i = (i + 1) & mask;
    return i;
  }
  // Room for at least `count` hashes, twice that in slots.
  void Grow(size_t count) {
    size_t size = 16;
    int bits = 4;
    while (size < 2 * count) size *= 2, ++bits;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(size);
    shift_ = 64 - bits;
    for (const Slot& s : old)
      if (s.first != kFree) slots_[SlotOf(s.hash)] = s;
  }
  const CdbGrid* grid_;
  int options_;
  std::string key_, rowKey_;
  std::vector<Slot> slots_;
  std::vector<std::vector<int>> more_;
  size_t used_ = 0;
  int shift_ = 60;
};

struct ImportState {
  CdbGrid* grid = nullptr;
  CdbImportReport* report = nullptr;
  int bus = 0, options = 0;
  bool ask = true, search = true, stopped = false;
  int written = 0;
  std::vector<uint8_t> ownRows;   // 1 for each row this import wrote
  bool Own(int row) const { return row >= 0 && size_t(row) < ownRows.size() && ownRows[size_t(row)]; }
  std::unique_ptr<RowIndex> index;
  NumberTexts numbers;
  // The message whose MsgDef cell was formatted last, and that cell.
  const CANdbMessage* msgDefOf = nullptr;
  std::string msgDef;
};

// The fields of a signal's path as the import compares and writes them (each cut to 40
// characters), and the hash of their key.
struct SignalPath {
  std::string_view bus, node, msg, sig;
  uint64_t hash = 0;
};

SignalPath PathOf(const ImportState& st, std::string_view node, std::string_view msg, std::string_view sig) {
  SignalPath p{Cut40(CdbBusName(st.bus)), node, msg, sig};
  p.hash = st.index->Hash(p.bus, p.node, p.msg, p.sig);
  return p;
}

void DebugStage(const char* stage) {
  if (CdbDebugSwitch) CdbShowDebugInfo(stage);
}

// The multiplexor that selects a multiplexed signal: the one the file names for it, else the
// message's top multiplexor.
CANdbSignal* MuxerOf(CANdbMessage* message, const CANdbSignal* signal) {
  return signal->muxer ? signal->muxer : message->FindTopMultiplexor();
}

std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// A row holds one condition: the value of one multiplexor. What else the file asks of a signal
// (the condition of a multiplexor that is multiplexed itself, several values, a multiplexor the
// file does not name among several) is logged with the signal's name; true when there was any.
bool LogPartialCondition(CANdbMessage* message, CANdbSignal* signal, CANdbSignal* mux) {
  std::vector<std::string> missing;
  int multiplexors = 0;
  for (CANdbSignal* s = message->firstSignal; s; s = s->next) multiplexors += s->multiplexor && s != signal;
  if (!signal->muxer && multiplexors > 1)
    missing.push_back("which of the " + std::to_string(multiplexors) + " multiplexors selects it (the file does not say)");
  if (signal->muxRanges) missing.push_back(std::string(mux->name ? mux->name : "") + " in " + signal->muxRanges);
  // The conditions under which the multiplexor itself is present, outward.
  std::vector<const CANdbSignal*> seen{signal, mux};
  for (CANdbSignal* inner = mux; inner->multiplexValue != -1;) {
    CANdbSignal* outer = MuxerOf(message, inner);
    if (!outer || outer == inner) break;
    missing.push_back(std::string(outer->name ? outer->name : "") + " = " + std::to_string(inner->multiplexValue));
    if (std::find(seen.begin(), seen.end(), outer) != seen.end()) {
      missing.push_back("multiplexors that select each other");
      break;
    }
    seen.push_back(outer);
    inner = outer;
  }
  if (missing.empty()) return false;
  std::string text;
  for (const std::string& m : missing) text += (text.empty() ? "" : ", ") + m;
  CdbImportLogf(LOG_WARNING, "CANdb-Import: signal %s of message %s: the table holds only the condition %s = %d, not %s",
                Quoted(signal->name).c_str(), Quoted(message->name).c_str(), mux->name ? mux->name : "",
                int(signal->multiplexValue), text.c_str());
  return true;
}

std::string MultiplexorText(ImportState& st, CANdbMessage* message, CANdbSignal* signal) {
  std::string text;
  if (signal->multiplexValue != -1) {
    if (CANdbSignal* mux = MuxerOf(message, signal)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%d,%d,%d,%c", signal->multiplexValue, mux->startBit, mux->length,
                    mux->motorola ? 'M' : 'I');
      text = buf;
      if (LogPartialCondition(message, signal, mux)) ++st.report->partialConditions;
    } else {
      text = "MUXER invalid ?!?";
      CdbImportLogf(LOG_WARNING,
                    "CANdb-Import: signal %s of message %s is multiplexed (m%d), but its message has no multiplexor: "
                    "kept with the Multiplexor cell \"%s\"",
                    Quoted(signal->name).c_str(), Quoted(message->name).c_str(), int(signal->multiplexValue), text.c_str());
      ++st.report->unselectedSignals;
    }
  }
  if (signal->multiplexor) text += "MUX_SIGNAL";
  return text;
}

bool IsAsciiText(const char* text) {
  for (const char* p = text; p && *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// A text of the file as a cell holds it (UTF-8); a text that is plain ASCII, as most are, as it is.
std::string CellTextOf(const char* text) {
  if (!text) return std::string();
  return IsAsciiText(text) ? std::string(text) : CdbCellText(text);
}

// The comment cell: the comment's first line in at most 80 bytes (CdbShortComment); a cut inside a
// UTF-8 character takes the whole character.
std::string ShortCommentCell(const char* comment) {
  const std::string text = CellTextOf(comment);
  char buf[81];
  if (!CdbShortComment(text.c_str(), sizeof buf, buf)) return std::string();
  std::string out = buf;
  const size_t dots = out.size() >= 3 && out.compare(out.size() - 3, 3, "...") == 0 ? out.size() - 3 : out.size();
  size_t whole = 0;
  while (whole < dots) {
    uint32_t cp = 0;
    int valid = 0;
    const int used = STR_DecodeChar(out.c_str() + whole, ceUnicode, &cp, &valid);
    if (used < 1 || !valid || whole + size_t(used) > dots) break;
    whole += size_t(used);
  }
  if (whole < dots) out.erase(whole, dots - whole);
  return out;
}

std::string ValueTableText(const CANdbSignal* signal) {
  std::string text;
  for (const CANdbValueTableEntry* e = signal->firstValue; e; e = e->next) {
    if (!text.empty()) text += ',';
    text += e->beyondInt64 ? std::to_string(uint64_t(e->value)) : std::to_string(e->value);
    text += '=';
    if (!e->text) continue;
    // Its first 31 characters.
    const size_t n = strnlen(e->text, 31);
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(e->text[i]) < 0x80;
    if (ascii) {
      text.append(e->text, n);
    } else {
      const std::string value = CdbCellText(e->text);
      text.append(value, 0, size_t(STR_Utf8CharOffset(value.c_str(), 31)));
    }
  }
  return text;
}

// The long name a file gives a signal in the attribute SystemSignalLongSymbol, or null.
const char* LongNameOf(const CANdbSignal* s) {
  for (const CANdbAttribute* a = s->attributes.first; a; a = a->next)
    if (a->valueType == CDB_ATTR_STRING && a->text && a->text[0] && a->definition && a->definition->name &&
        std::strcmp(a->definition->name, "SystemSignalLongSymbol") == 0)
      return a->text;
  return nullptr;
}

// A long name made a signal name: every character that cannot stand in a name (anything but ASCII
// letters, digits and '_') becomes one '_' ("Lock State - Axle 2" gives "Lock_State___Axle_2").
std::string NameOfLongName(const char* longName) {
  const std::string text = CellTextOf(longName);   // UTF-8: one '_' per character, not per byte
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    name += keep ? char(c) : '_';
  }
  return name;
}

// Signals of one message whose names (as the table holds them, cut to 40 characters) are the same
// would share one row path, and a variable connected by name would take only one of them. Each
// signal of such a group takes the long name the file gives it, and one that still shares its name
// with an earlier signal gets the first free suffix "_2", "_3" ..; every renamed signal is logged.
void RenameClashingSignals(CANdbMessage* m, CdbImportReport& report) {
  // Almost every message has signals of different names: a sort of the hashes of their names tells
  // it without a copy of a name.
  constexpr int kQuick = 64;
  if (m->signalCount <= kQuick) {
    uint64_t hashes[kQuick];
    int n = 0;
    for (const CANdbSignal* s = m->firstSignal; s && n < kQuick; s = s->next) {
      uint64_t h = 14695981039346656037ull;
      for (char c : Cut40(s->name)) h = (h ^ uint8_t(c)) * 1099511628211ull;
      hashes[n++] = h;
    }
    std::sort(hashes, hashes + n);
    if (std::adjacent_find(hashes, hashes + n) == hashes + n) return;
  }
  std::vector<CANdbSignal*> signals;
  for (CANdbSignal* s = m->firstSignal; s; s = s->next) signals.push_back(s);
  auto name40 = [](const CANdbSignal* s) { return Cut40(s->name); };
  std::vector<CANdbSignal*> sorted = signals;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const CANdbSignal* a, const CANdbSignal* b) { return name40(a) < name40(b); });
  std::vector<CANdbSignal*> clashing;
  for (size_t i = 1; i < sorted.size(); ++i)
    if (name40(sorted[i]) == name40(sorted[i - 1])) {
      if (clashing.empty() || clashing.back() != sorted[i - 1]) clashing.push_back(sorted[i - 1]);
      clashing.push_back(sorted[i]);
    }
  if (clashing.empty()) return;
  std::sort(clashing.begin(), clashing.end(), [](const CANdbSignal* a, const CANdbSignal* b) { return a->line < b->line; });
  // The names the table will hold, in file order of the signals (those not clashing keep theirs).
  std::vector<std::string> taken;
  for (CANdbSignal* s : signals)
    if (std::find(clashing.begin(), clashing.end(), s) == clashing.end()) taken.emplace_back(name40(s));
  auto free = [&taken](const std::string& name) { return std::find(taken.begin(), taken.end(), name) == taken.end(); };
  for (CANdbSignal* s : clashing) {
    const std::string old(name40(s));
    const char* longName = LongNameOf(s);
    const std::string asName = longName ? NameOfLongName(longName) : std::string();
    // A long name of blanks and signs alone ("   " gives "___") names nothing: the short name stays.
    if (std::none_of(asName.begin(), asName.end(), [](char c) { return c != '_'; })) longName = nullptr;
    const std::string longText = longName ? CellTextOf(longName) : std::string();
    std::string name = longName ? asName.substr(0, 40) : old;
    const bool fromLongName = longName && name != old && free(name);
    if (!fromLongName) name = old;
    for (int k = 2; !free(name); ++k) {
      const std::string suffix = "_" + std::to_string(k);
      name = old.substr(0, 40 - suffix.size()) + suffix;
    }
    taken.push_back(name);
    if (name == (s->name ? s->name : "")) continue;
    std::string from;
    if (fromLongName)
      from = asName == longText ? " (its SystemSignalLongSymbol)"
                                : " (its SystemSignalLongSymbol \"" + longText + "\" as a name)";
    CdbImportLogf(LOG_WARNING, "CANdb-Import: signal \"%s\" of message \"%s\" (line %d) has the name of another signal of "
                  "its message: imported as \"%s\"%s", s->name ? s->name : "", m->name ? m->name : "", int(s->line),
                  name.c_str(), from.c_str());
    ++report.renamedSignals;
    s->SetName(name.c_str());
  }
}

const char* TypeText(int valueType) {
  switch (valueType) {
    case CDB_VT_UNSIGNED: return "UNSIGNED";
    case CDB_VT_SIGNED: return "SIGNED";
    case CDB_VT_FLOAT: return "FLOAT";
    case CDB_VT_DOUBLE: return "DOUBLE";
    default: return "INVALID";
  }
}

void WriteDbcRow(ImportState& st, int row, const SignalPath& path, CANdbMessage* m, CANdbSignal* s, int status,
                 bool keepVarName) {
  CdbGrid* g = st.grid;
  if (!keepVarName) g->SetCell(CDB_COL_VARNAME, row, "");
  g->SetCell(CDB_COL_BUS, row, path.bus);
  g->SetCell(CDB_COL_NODE, row, path.node);
  g->SetCell(CDB_COL_MSG, row, path.msg);
  g->SetCell(CDB_COL_SIG, row, path.sig);
  g->SetCell(CDB_COL_TYPE, row, TypeText(s->valueType));
  if (IsAsciiText(s->unit)) g->SetCell(CDB_COL_UNIT, row, s->unit ? std::string_view(s->unit) : std::string_view());
  else g->SetCell(CDB_COL_UNIT, row, CdbCellText(s->unit));
  g->SetCell(CDB_COL_FACTOR, row, st.numbers.Of(s->factor));
  g->SetCell(CDB_COL_OFFSET, row, st.numbers.Of(s->offset));
  double minimum = s->minimum, maximum = s->maximum;
  if (minimum == 0 && maximum == 0) CdbDefaultRange(s->valueType, s->length, s->factor, s->offset, &minimum, &maximum);
  g->SetCell(CDB_COL_MIN, row, st.numbers.Of(minimum));
  g->SetCell(CDB_COL_MAX, row, st.numbers.Of(maximum));
  char mapping[32];
  char* end = std::to_chars(mapping, mapping + 12, s->startBit).ptr;
  *end++ = ',';
  end = std::to_chars(end, end + 12, s->length).ptr;
  *end++ = ',';
  *end++ = s->motorola ? 'M' : 'I';
  g->SetCell(CDB_COL_MAPPING, row, std::string_view(mapping, size_t(end - mapping)));
  if (st.msgDefOf != m) {
    st.msgDef = CdbFormatMsgDef(m->identifier & 0x7FFFFFFFu, m->extended ? 1 : 0);
    st.msgDefOf = m;
  }
  g->SetCell(CDB_COL_MSGDEF, row, st.msgDef);
  g->SetCell(CDB_COL_MUX, row, MultiplexorText(st, m, s));
  g->SetCell(CDB_COL_VALUES, row, ValueTableText(s));
  if (s->comment) g->SetCell(CDB_COL_COMMENT, row, ShortCommentCell(s->comment));
  g->SetCell(CDB_COL_STATUS, row, std::to_string(status));
}

int NewRow(ImportState& st) {
  int rowsBefore = st.grid->RowCount();
  int row = AppendCdbSignalRow(st.grid);
  if (row >= st.grid->RowCount()) st.grid->SetRowCount(row + 1);
  if (row >= 1 && row < rowsBefore && st.index) st.index->Forget(row);
  return row;
}

void AskReplace(ImportState& st, bool arxml, const std::string& node, const std::string& msg, const std::string& sig,
                int* answer) {
  const bool german = CdbGerman();
  const char* caption = arxml ? (german ? "Laden aus ARXML: Signal schon definiert" : "Loading ARXML: Signal already defined")
                              : (german ? "Laden aus CANdb-Datei: Signal schon definiert" : "Loading CANdb: Signal already defined");
  const char* format =
      arxml ? "A definition for signal\r\n\n         \"%s.%s.%s\"\r\n\n already exists in the database for Bus #%d .\r\n\n"
              "Replace old signal definitions ?\r\n  Choose\r\n          \"YES\" to replace old definitions, and append new ones,\r\n"
              "          \"NO\"  to append all definitions (don't care for dupes),\r\n"
              "          \"CANCEL\" to stop loading this file ."
            : "A definition for signal\r\n\n         \"%s.%s.%s\"\r\n\n already exists in the CANdb table for Bus #%d .\r\n\n"
              "Replace old signal definitions ?\r\n  Choose\r\n          \"YES\" to replace old definitions, and append new ones,\r\n"
              "          \"NO\"  to append all definitions (don't care for dupes),\r\n"
              "          \"CANCEL\" to stop loading this CANdb file .";
  std::string translated = CdbTranslate(format);
  int size = std::snprintf(nullptr, 0, translated.c_str(), node.c_str(), msg.c_str(), sig.c_str(), st.bus);
  std::vector<char> text(static_cast<size_t>(size > 0 ? size : 0) + 1);
  std::snprintf(text.data(), text.size(), translated.c_str(), node.c_str(), msg.c_str(), sig.c_str(), st.bus);
  *answer = CdbAskUser(text.data(), CdbTranslate(caption), kYesNoCancelQuestion, -1);
}

// The row of one signal (both ways): the duplicate search and question, then the writer.
// The writer writes these very texts into the row's Bus, NodeName, MsgName and SigName cells.
template <typename Writer>
void PlaceSignal(ImportState& st, bool arxml, const SignalPath& path, Writer write) {
  if (st.stopped) return;
  const std::string_view bus = path.bus, node = path.node, msg = path.msg, sig = path.sig;
  const size_t listed = st.index->RowsOf(path.hash);
  int row = -1, status = CDB_ST_APPENDED;
  bool keepVar = false;
  if (st.search) {
    int found = st.index->Find(listed, bus, node, msg, sig, [&st](int r) { return st.Own(r); });
    if (found >= 1 && CdbBusFromName(st.grid->CellText(CDB_COL_BUS, found)) == st.bus) {
      status = CDB_ST_REPLACED;
      if (st.ask) {
        int answer = kYes;
        AskReplace(st, arxml, std::string(node), std::string(msg), std::string(sig), &answer);
        if (answer == kYes) {
          row = found;
          keepVar = true;
          st.ask = false;
        } else if (answer == kNo) {
          st.search = false;
        } else {
          st.stopped = true;
          return;
        }
      } else {
        row = found;
        keepVar = true;
      }
    } else if (found >= 1) {
      row = found;   // option 1: the definition of another bus moves to this one
    }
  }
  if (row < 1) row = NewRow(st);
  if (row < 1) return;
  write(row, status, keepVar);
  st.index->Add(row, listed);
  if (size_t(row) >= st.ownRows.size()) st.ownRows.resize(std::max(size_t(row) + 1, st.ownRows.size() * 2), 0);
  st.ownRows[size_t(row)] = 1;
  ++st.written;
}

// Why a signal cannot lie in its frame (no bits, more than 64, bits outside the frame), or an empty
// text. Such a signal is reported and left out: a variable made of it would read nothing, only part
// of its bits, or bits of another frame. `start` and `length` are the numbers as the file writes
// them, which the text names; `lsb` is the position of a Motorola signal's least significant bit
// (its other bits lie in that bit's byte and the bytes before it). A frame length of 0 says nothing
// about the place (an AUTOSAR file need not give it), but no CAN frame holds more than 64 bytes.
std::string SignalLayoutProblem(int64_t start, int64_t length, int64_t lsb, int32_t frameBytes, bool motorola) {
  if (length < 1 || length > 64) return "length " + std::to_string(length) + " (1..64 bits)";
  if (start < 0) return "start bit " + std::to_string(start);
  const int64_t bytes = frameBytes > 64 || frameBytes <= 0 ? 64 : frameBytes;
  std::string frame = "its " + std::to_string(frameBytes) + "-byte frame";
  if (frameBytes > 64) frame += " (a CAN frame holds 64 bytes at most)";
  if (frameBytes <= 0) frame = "any CAN frame (64 bytes at most)";
  if (start >= bytes * 8) return "start bit " + std::to_string(start) + " past the end of " + frame;
  if (motorola && lsb >= bytes * 8)
    return "start bit " + std::to_string(start) + " (Motorola, " + std::to_string(length) + " bits): end bit " +
           std::to_string(lsb) + " past the end of " + frame;
  const int64_t end = start + length - 1;
  if (!motorola && end >= bytes * 8) return "end bit " + std::to_string(end) + " past the end of " + frame;
  return "";
}

bool SignalFits(ImportState& st, const char* message, const char* signal, int64_t start, int64_t length, int64_t lsb,
                int32_t frameBytes, bool motorola) {
  const std::string why = SignalLayoutProblem(start, length, lsb, frameBytes, motorola);
  if (why.empty()) return true;
  CdbImportLogf(LOG_WARNING, "CANdb-Import: signal \"%s\" of message \"%s\" left out: %s", signal, message, why.c_str());
  ++st.report->misfitSignals;
  return false;
}

SignalPath PathOf(const ImportState& st, const CANdbMessage* m, const CANdbSignal* s) {
  return PathOf(st, Cut40(m->transmitter), Cut40(m->name), Cut40(s->name));
}

void HandleSignal(ImportState& st, CANdbMessage* m, CANdbSignal* s, const SignalPath& path) {
  if (!SignalFits(st, m->name ? m->name : "", s->name ? s->name : "", s->writtenStart, s->writtenLength, s->startBit,
                  m->dlc, s->motorola))
    return;
  PlaceSignal(st, false, path,
              [&](int row, int status, bool keepVar) { WriteDbcRow(st, row, path, m, s, status, keepVar); });
}

const char* TypeTextOfLetter(char letter) {
  switch (letter) {
    case 'U': return "UNSIGNED";
    case 'S': return "SIGNED";
    case 'F': return "FLOAT";
    case 'D': return "DOUBLE";
    default: return "INVALID";
  }
}

void WriteArxmlRow(ImportState& st, int row, const ArxmlCanMessage* m, const ArxmlCanSignal* s, int status) {
  CdbGrid* g = st.grid;
  g->SetCell(CDB_COL_BUS, row, Cut40(CdbBusName(st.bus)));
  g->SetCell(CDB_COL_NODE, row, Cut40(m->nodeName));
  g->SetCell(CDB_COL_MSG, row, Cut40(m->messageName));
  g->SetCell(CDB_COL_SIG, row, Cut40(s->name));
  g->SetCell(CDB_COL_TYPE, row, TypeTextOfLetter(s->type));
  g->SetCell(CDB_COL_UNIT, row, Cut40(s->unit));
  g->SetCell(CDB_COL_FACTOR, row, st.numbers.Of(s->factor));
  g->SetCell(CDB_COL_OFFSET, row, st.numbers.Of(s->offset));
  g->SetCell(CDB_COL_MIN, row, st.numbers.Of(s->minimum));
  g->SetCell(CDB_COL_MAX, row, st.numbers.Of(s->maximum));
  std::string mapping = std::to_string(s->startBit) + "," + std::to_string(s->bitCount) + ",";
  if (s->byteOrder) mapping += s->byteOrder;
  g->SetCell(CDB_COL_MAPPING, row, mapping);
  g->SetCell(CDB_COL_MSGDEF, row, CdbFormatMsgDef(m->idWord & ARXML_ID_MASK, (m->idWord & ARXML_ID_EXTENDED) ? 1 : 0));
  std::string mux;
  if (s->multiplexValue != -1 && m->multiplexer) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%c", s->multiplexValue, m->multiplexer->startBit, m->multiplexer->bitCount,
                  m->multiplexer->byteOrder ? m->multiplexer->byteOrder : 'I');
    mux = buf;
  }
  if (m->multiplexer == s) mux += "MUX_SIGNAL";
  g->SetCell(CDB_COL_MUX, row, mux);
  g->SetCell(CDB_COL_VALUES, row, "");
  g->SetCell(CDB_COL_COMMENT, row, "");
  g->SetCell(CDB_COL_STATUS, row, std::to_string(status));
}

ImportState* ActiveImport = nullptr;   // the import a row writer call belongs to

bool IsArxmlPath(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot, ".arxml") == 0;
}

}  // namespace

namespace {
double Decimal15(double value) {
  char text[40];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  double back = value;
  std::from_chars(text, end, back, std::chars_format::general);
  return back;
}
}  // namespace

void CdbDefaultRange(int valueType, int length, double factor, double offset, double* minimum, double* maximum) {
  double lo = 0, hi = 0;
  switch (valueType) {
    case CDB_VT_SIGNED:
      if (length <= 0) lo = -2147483648.0, hi = 2147483647.0;
      else if (length == 1) lo = 0, hi = 1;
      else lo = -std::ldexp(1.0, length - 1), hi = std::ldexp(1.0, length - 1) - 1;
      break;
    case CDB_VT_FLOAT: lo = -3.4028235e38, hi = 3.4028235e38; break;
    case CDB_VT_DOUBLE: lo = -1e308, hi = 1e308; break;
    default:
      if (length <= 0) lo = 0, hi = 4294967295.0;
      else lo = 0, hi = std::ldexp(1.0, length) - 1;
  }
  if (factor != 0) {
    lo *= factor;
    hi *= factor;
  }
  if (hi < lo) std::swap(lo, hi);
  if (offset != 0) {
    lo += offset;
    hi += offset;
  }
  // The products and sums carry the binary noise of their factors (127 - 273.15 gives
  // -146.14999999999998): the range is the decimal number of 15 digits, as the file would write it.
  *minimum = Decimal15(lo);
  *maximum = Decimal15(hi);
}

void CdbArxmlSignalToTable(ArxmlImportSlot*, ArxmlCanMessage* message, ArxmlCanSignal* signal, void* grid) {
  if (!grid || !message || !signal || !ActiveImport || ActiveImport->grid != grid) return;
  ImportState& st = *ActiveImport;
  if (!SignalFits(st, message->messageName, signal->name, signal->startBit, signal->bitCount, signal->startBit,
                  message->dlc, signal->byteOrder == 'M'))
    return;
  PlaceSignal(st, true, PathOf(st, Cut40(message->nodeName), Cut40(message->messageName), Cut40(signal->name)),
              [&](int row, int status, bool) { WriteArxmlRow(st, row, message, signal, status); });
}

void CdbOnArxmlFileReleased(ArxmlImportSlot* slot, int) {
  if (!slot) return;
  // The tree entry shows the file's elements, which are about to be freed.
  const char* p = std::strrchr(slot->path, '\\');
  if (!p) p = std::strrchr(slot->path, '/');
  int item = TreeView_FindTopNode(&CdbTree, p ? p + 1 : slot->path);
  if (item >= 0) CdbTree.Remove(item);
}

namespace {
// One line for a file that holds no ECU configuration values, which is where the AUTOSAR import
// reads CAN signals from: what the file holds instead, and what the import reads.
std::string NoEcucValuesText(ArxmlImportSlot* slot) {
  ArxmlSystemCounts n = Arxml_CountSystemElements(slot);
  std::string text = std::string("\"") + Arxml_SlotFileName(slot) + "\" holds no ECU configuration values";
  auto count = [](int k, const char* one, const char* many) { return std::to_string(k) + " " + (k == 1 ? one : many); };
  if (n.frames || n.pdus || n.signals)
    text += " but a system description (" + count(n.frames, "frame", "frames") + ", " + count(n.pdus, "PDU", "PDUs") +
            ", " + count(n.signals, "I-signal", "I-signals") + ")";
  return text + ": the import reads CAN signals only from the ECU configuration values of Com and CanIf";
}

int ImportArxml(ImportState& st, const char* path) {
  CdbImportReport& r = *st.report;
  CdbGrid* grid = st.grid;
  st.index = std::make_unique<RowIndex>(grid, st.options, 0);
  ArxmlImportSlot* slot = Arxml_ImportFile(path, 0, CdbOnArxmlFileReleased);
  if (!slot) {
    r.failure = Arxml_LastFailure();
    return 0;
  }
  // A file that could not be parsed to its end gives no rows: a cut tree would give some of its
  // signals and hide the rest. The slot stays, so the tree view can still show what was read.
  if (slot->parseFailed) {
    CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: \"%s\" is not a complete AUTOSAR file: nothing imported", path);
    r.failure = Arxml_LastFailure();
    return 0;
  }
  int signals = 0, messages = 0;
  ActiveImport = &st;
  Arxml_ExtractCanSignals(slot, CdbArxmlSignalToTable, grid, &signals, &messages);
  ActiveImport = nullptr;
  grid->Repaint();
  if (signals <= 0) {
    if (!Arxml_HasEcucValues(slot)) {
      r.failure = NoEcucValuesText(slot);
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: %s", r.failure.c_str());
    } else {
      r.failure = "no CAN signal found in the ECU configuration values";
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: no CAN signal found in \"%s\"", path);
    }
  }
  r.rows = st.written;
  return signals;
}
}  // namespace

int ImportCanDatabase(const char* path, CdbGrid* grid, int bus, int options, CdbImportReport* report) {
  CdbImportReport own;
  CdbImportReport& r = report ? *report : own;
  r = CdbImportReport{};
  if (!path || !grid) {
    r.failure = "no file";
    return 0;
  }
  CdbReportScope collect(&r);
  ImportState st;
  st.grid = grid;
  st.report = &r;
  st.bus = bus;
  st.options = options;
  InitCdbSignalTableGrid(grid);
  if (IsArxmlPath(path)) {
    r.arxml = true;
    int n = ImportArxml(st, path);
    r.stopped = st.stopped;
    return n;
  }
  DebugStage("Before construction of CANdb");
  auto db = std::make_unique<CANdb>();
  DebugStage("After construction of CANdb");
  if (db->ReadFile(path) < 0) r.failure = db->readFailure.empty() ? "the file cannot be read" : db->readFailure;
  r.badStatements = db->badStatements;
  r.signalsInBadStatements = db->signalsInBadStatements;
  r.statementsWithoutTarget = db->statementsWithoutTarget;
  r.badValueDescriptions = db->badValueDescriptions;
  r.badValueTypes = db->badValueTypes;
  r.nulCharacters = db->nulCharacters;
  r.sharedIdMessages = db->sharedIdMessages;
  r.badLengthMessages = db->badLengthMessages;
  DebugStage("After reading CANdb file");
  DebugStage("After getting attributes");
  DebugStage("After getting NODES");
  size_t signals = 0;
  for (CANdbMessage* m = db->FirstMessage(); m; m = db->NextMessage()) {
    const int n = std::max(m->signalCount, 0);
    if (m->leftOut == CDB_MSG_BAD_ID) {
      ++r.badIdMessages;
      r.badIdSignals += n;
    } else if (m->leftOut == CDB_MSG_NO_FRAME) {
      r.noFrameSignals += n;
    } else {
      signals += size_t(n);
      RenameClashingSignals(m, r);
    }
  }
  grid->ReserveRows(grid->RowCount() + int(signals));
  st.index = std::make_unique<RowIndex>(grid, options, signals);
  // The signals of the messages the table takes, in file order; the index slot of the next one is
  // fetched while this one is placed.
  CANdbMessage* m = db->FirstMessage();
  while (m && m->leftOut != CDB_MSG_KEPT) m = db->NextMessage();
  CANdbSignal* s = nullptr;
  auto advance = [&db](CANdbMessage*& msg, CANdbSignal*& sig) {
    sig = sig ? sig->next : msg ? msg->firstSignal : nullptr;
    while (msg && !sig) {
      do msg = db->NextMessage();
      while (msg && msg->leftOut != CDB_MSG_KEPT);
      sig = msg ? msg->firstSignal : nullptr;
    }
  };
  advance(m, s);
  SignalPath at;
  if (s) at = PathOf(st, m, s);
  while (s && !st.stopped) {
    CANdbMessage* nextM = m;
    CANdbSignal* nextS = s;
    advance(nextM, nextS);
    SignalPath nextPath;
    if (nextS) {
      nextPath = PathOf(st, nextM, nextS);
      st.index->Prefetch(nextPath.hash);
    }
    HandleSignal(st, m, s, at);
    m = nextM;
    s = nextS;
    at = nextPath;
  }
  DebugStage("After getting all messages");
  db.reset();
  DebugStage("After deleting CABdb object");
  grid->Repaint();
  r.rows = st.written;
  r.stopped = st.stopped;
  return st.written;
}
