#include "candb/candb_browser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "link/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"

int CANdbTabRefreshRequest;

namespace {

bool Row(int row, CANdbFileDef* def) { return row >= 1 && GetCANdbFileDef(row - 1, def); }

bool Blank(const char* s) {
  while (*s == ' ') ++s;
  return !*s;
}

void AddUnique(std::vector<std::string>& list, const char* name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

bool WildcardMatch(const char* pattern, const char* text) {
  if (!*pattern) return !*text;
  if (*pattern == '*') return WildcardMatch(pattern + 1, text) || (*text && WildcardMatch(pattern, text + 1));
  if (!*text) return false;
  if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*text)))
    return false;
  return WildcardMatch(pattern + 1, text + 1);
}

bool BusMatches(int wanted, const CANdbFileDef& d) { return wanted <= 0 || d.bus == wanted; }

}  // namespace

void CdbBrowser_Init(CdbBrowser* b) {
  if (!b) return;
  *b = CdbBrowser{};
}

void CdbBrowser_FillNodes(CdbBrowser* b) {
  if (!b) return;
  b->nodes.clear();
  CANdbFileDef d;
  for (int row = 1; Row(row, &d); ++row)
    if (BusMatches(b->bus, d) && !Blank(d.nodeName)) AddUnique(b->nodes, d.nodeName);
}

int CdbBrowser_Select(CdbBrowser* b, int bus, const char* node, const char* message, const char* signal) {
  if (!b) return 0;
  b->bus = bus;
  CdbBrowser_FillNodes(b);
  b->node = node ? node : "";
  b->message = message ? message : "";
  b->signal = signal ? signal : "";
  b->messages.clear();
  b->signals.clear();
  CANdbFileDef d;
  for (int row = 1; Row(row, &d); ++row) {
    if (!BusMatches(bus, d)) continue;
    if (!b->node.empty() && b->node != d.nodeName) continue;
    AddUnique(b->messages, d.msgName);
    if (!b->message.empty() && b->message == d.msgName) AddUnique(b->signals, d.sigName);
  }
  auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return name.empty() || std::find(list.begin(), list.end(), name) != list.end();
  };
  return has(b->nodes, b->node) && has(b->messages, b->message) && has(b->signals, b->signal) ? 1 : 0;
}

int CdbBrowser_FindSignal(CdbBrowser* b, const char* pattern) {
  if (!b) return -1;
  int start = 1;
  if (pattern && pattern[0]) b->pattern = pattern;
  else start = b->lastFoundRow + 1;
  if (b->pattern.empty()) return -1;
  CANdbFileDef d;
  for (int row = start; Row(row, &d); ++row) {
    if (!WildcardMatch(b->pattern.c_str(), d.sigName)) continue;
    b->lastFoundRow = row;
    CdbBrowser_Select(b, d.bus, d.nodeName, d.msgName, d.sigName);
    return row;
  }
  return -1;
}

int CdbRowToSignalDef(int row, CANdbFileDef* out) { return out && Row(row, out) ? 1 : 0; }

int FindCdbRowByVarName(const char* varName) {
  if (!varName) return -1;
  CANdbFileDef d;
  for (int row = 1; Row(row, &d); ++row)
    if (std::strcmp(d.varName, varName) == 0) return row;
  return -1;
}

int FindCdbSignalRow(const char* message, const char* signal, int bus, const char* node) {
  if (!message || !signal) return -1;
  CANdbFileDef d;
  for (int row = 1; Row(row, &d); ++row) {
    if (Blank(d.nodeName) || std::strcmp(d.msgName, message) != 0 || std::strcmp(d.sigName, signal) != 0) continue;
    if (!BusMatches(bus, d) || (node && node[0] && std::strcmp(d.nodeName, node) != 0)) continue;
    return row;
  }
  return -1;
}

std::string ProposeVarNameForSignal(const char* signalName) {
  if (!signalName || !signalName[0]) return {};
  int limit = TerminalConstants.max_var_name_length;
  limit = limit < 8 ? 8 : (limit > 40 ? 40 : limit);
  std::string name(signalName, strnlen(signalName, static_cast<size_t>(limit)));
  unsigned char first = static_cast<unsigned char>(name[0]);
  name[0] = std::isalpha(first) ? static_cast<char>(std::toupper(first)) : 'X';
  return name;
}

int CreateVarForCdbSignal(const CANdbFileDef& def, std::string* error) {
  std::string name = def.varName[0] ? std::string(def.varName) : ProposeVarNameForSignal(def.sigName);
  if (name.empty()) {
    if (error) *error = "The signal has no name.";
    return 0;
  }
  int limit = TerminalConstants.max_nr_of_variables;
  limit = limit < 0 ? 0 : (limit > MAX_NR_OF_VARIABLES ? MAX_NR_OF_VARIABLES : limit);
  int slot = -1, free = -1;
  for (int n = 0; n < limit; ++n) {
    EEP_VarDef* v = VAR_GetDef(n);
    uint8_t c = static_cast<uint8_t>(v->name[0]);
    if (c > ' ' && c != 0xFF) {
      if (name == v->name) slot = n;
    } else if (free < 0) {
      free = n;
    }
  }
  if (slot < 0) slot = free;
  if (slot < 0) {
    if (error) *error = "Cannot create a variable for the signal: the maximum number of variables is reached.";
    return 0;
  }
  EEP_VarDef* v = VAR_GetDef(slot);
  if (name != v->name) {
    std::memset(v, 0, sizeof *v);
    STR_CopyN(v->name, name.c_str(), sizeof v->name);
    v->daqChannel = -1;
  }
  v->channel = VAR_CHANNEL_CAN_SIGNAL;
  STR_CopyN(v->unit, def.unit, sizeof v->unit);
  v->sig.type = def.type;
  v->sig.byteOrder = def.byteOrder;
  v->sig.factor = def.factor;
  v->sig.offset = def.offset;
  v->sig.minimum = def.minimum;
  v->sig.maximum = def.maximum;
  v->sig.firstBit = def.startBit;
  v->sig.nbits = def.nbits;
  v->sig.idWord = def.idWord;
  v->sig.bus = def.bus;
  v->sig.cycle = def.cycle;
  v->minimum = def.minimum;
  v->maximum = def.maximum;
  VAR_BuildNameIndex();
  return 1;
}
