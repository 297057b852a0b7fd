/*
 * Connects variables of the roziVOZ table to the display's variable definitions, or disconnects
 * them, in two stages. MarkRvzVarDefs only records the wish as marks in the shared main table, and
 * ApplyRvzAssignments later carries the marks out on the definitions. The two fill functions
 * combine definitions and pending marks, so refilling the lists after marking shows the result
 * before it is applied.
 */
#include "net/rvz_assign.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "terminal/core/app_data.h"
#include "terminal/core/var_update.h"

namespace {

bool OnRvzChannel(const EEP_VarDef* v) { return v->channel == 32 || v->channel == 33; }

// "0.0###": one to four decimals.
std::string Number(float f) {
  // Room for the largest float: 39 integer digits, sign, point, four decimals and terminator take
  // 46 bytes.
  char b[48];
  std::snprintf(b, sizeof b, "%.4f", double(f));
  // Trimming stops at the first decimal: "2.5000" becomes "2.5" and "3.0000" becomes "3.0".
  size_t n = std::strlen(b);
  while (n > 0 && b[n - 1] == '0' && n >= 2 && b[n - 2] != '.') b[--n] = 0;
  return b;
}

}  // namespace

EEP_VarDef* FindVarDefByName(const char* name) {
  // An empty name must not reach FindVariableDef, because ApplyRvzAssignments uses its null form
  // to get an entry for a new definition.
  int n = name && name[0] ? FindVariableDef(name) : -1;
  return n >= 0 ? VAR_GetDef(n) : nullptr;
}

// Lists entries of the kind that have no definition on a roziVOZ channel or are marked for
// disconnection. A null list just gives the count.
int FillUnusedRvzList(std::vector<std::string>* list, int kind) {
  if (list) list->clear();
  int count = 0;
  RvzVarDef* table = RvzVarDef_MainTable();
  for (int i = 0; i < RVZ_MAIN_DEFS && table[i].name[0]; ++i) {
    RvzVarDef& e = table[i];
    if (e.kind != kind) continue;
    // Worked out anew on each fill, as the definitions may have changed since. A name defined on
    // another channel stays listed but carries this mark.
    e.marks &= ~RVZ_MARK_TAKEN;
    bool listed = true;
    if (const EEP_VarDef* v = FindVarDefByName(e.name)) {
      if (!OnRvzChannel(v)) e.marks |= RVZ_MARK_TAKEN;
      else listed = (e.marks & RVZ_MARK_DISCONNECT) != 0;
    }
    // Tested last so that a pending connection outranks whatever the definitions say.
    if (e.marks & RVZ_MARK_CONNECT) listed = false;
    if (!listed) continue;
    if (list) list->push_back(e.name);
    ++count;
  }
  return count;
}

// The counterpart of FillUnusedRvzList: as long as an entry has at most one of the connect and
// disconnect marks, it appears in exactly one of the two lists.
int FillConnectedRvzList(std::vector<std::string>* list, int kind) {
  if (list) list->clear();
  int count = 0;
  RvzVarDef* table = RvzVarDef_MainTable();
  for (int i = 0; i < RVZ_MAIN_DEFS && table[i].name[0]; ++i) {
    const RvzVarDef& e = table[i];
    if (e.kind != kind) continue;
    const EEP_VarDef* v = FindVarDefByName(e.name);
    bool listed = (v && OnRvzChannel(v)) || (e.marks & RVZ_MARK_CONNECT);
    if (e.marks & RVZ_MARK_DISCONNECT) listed = false;
    if (!listed) continue;
    if (list) list->push_back(e.name);
    ++count;
  }
  // Display variables on the roziVOZ channels are all listed by the first pass already; a second
  // pass over them would show each name twice, so there is none.
  return count;
}

void MarkRvzVarDefs(const char* name, int kind, int action) {
  if (!name) return;
  RvzVarDef* table = RvzVarDef_MainTable();
  for (int i = 0; i < RVZ_MAIN_DEFS; ++i) {
    RvzVarDef& e = table[i];
    if (e.kind != kind || std::strcmp(e.name, name) != 0) continue;
    // Setting one mark clears the other, so the latest action wins. Any action other than 1 means
    // disconnect.
    if (action == 1) e.marks = (e.marks | RVZ_MARK_CONNECT) & ~RVZ_MARK_DISCONNECT;
    else e.marks = (e.marks & ~RVZ_MARK_CONNECT) | RVZ_MARK_DISCONNECT;
  }
}

int ApplyRvzAssignments() {
  bool changed = false;
  RvzVarDef* table = RvzVarDef_MainTable();
  for (int i = 0; i < RVZ_MAIN_DEFS && table[i].name[0]; ++i) {
    const RvzVarDef& e = table[i];
    if (!(e.marks & (RVZ_MARK_CONNECT | RVZ_MARK_DISCONNECT))) continue;
    // Looked up afresh for each entry, because a removal below shifts the indices of later
    // definitions.
    int n = FindVariableDef(e.name);
    if (e.marks & RVZ_MARK_CONNECT) {
      // A definition that already has this name is reused, whatever its channel; otherwise a new
      // entry is requested, and the variable is skipped when there is none.
      if (n < 0) n = FindVariableDef(nullptr);
      EEP_VarDef* v = n >= 0 ? VAR_GetDef(n) : nullptr;
      if (!v) continue;
      std::memset(v, 0, sizeof *v);
      std::snprintf(v->name, sizeof v->name, "%s", e.name);
      std::snprintf(v->unit, sizeof v->unit, "%.8s", e.unit);
      v->flags = 1;
      v->dataType = uint8_t(VAR_ValueTypeToDataType(RvzVarDef_ValueType(&e)));
      v->access = 0;
      v->channel = 32;
      v->daqChannel = -1;
      v->scaleFactor = 1;
      v->scaleDivisor = 1;   // the variable update divides by it
      v->scaleOffset = 0;
      changed = true;
    } else if (n >= 0) {
      // Closes the gap by moving later definitions down one place: for n = 252, 253 goes to 252
      // and 254 to 253. Entry 254 is then emptied, or it would remain as a duplicate.
      for (int k = n; k < 254; ++k) std::memcpy(VAR_GetDef(k), VAR_GetDef(k + 1), sizeof(EEP_VarDef));
      EEP_VarDef* last = VAR_GetDef(254);
      last->name[0] = 0;
      last->flags = 0;
      changed = true;
    }
  }
  if (changed) MarkProgramModified();
  return changed ? 1 : 0;
}

// The number appears only from 2 upwards: "Variables" with 3 becomes "3 Variables", with 0 or 1 it
// stays as it is.
std::string RvzListCaption(const char* text, int n) {
  std::string t = text;
  return n > 1 ? std::to_string(n) + " " + t : t;
}

// The heading has to end with the opening quote, since the closing one is added after the name.
// The result is empty when no matching entry has anything to show; of several matches the last one
// with details is returned.
std::string RvzMetaDataText(const char* name, int kind, const char* heading) {
  std::string shown;
  RvzVarDef* table = RvzVarDef_MainTable();
  for (int i = 0; i < RVZ_MAIN_DEFS; ++i) {
    const RvzVarDef& e = table[i];
    if (e.kind != kind || !name || std::strcmp(e.name, name) != 0) continue;
    std::string line1 = e.comment, line2;
    auto add = [&line2](const std::string& piece) { line2 += (line2.empty() ? "" : ", ") + piece; };
    if (e.unit[0]) add(std::string("Unit:") + e.unit);
    if (e.symbol[0]) add(std::string("Symbol:") + e.symbol);
    if (e.tags[0]) add(std::string("Tags:'") + e.tags + "'");
    // Equal limits count as no range, and a factor of 0 or 1 or an offset of 0 is likewise left
    // out.
    if (e.rangeMin != e.rangeMax) add("Range:" + Number(e.rangeMin) + "..." + Number(e.rangeMax));
    if (e.factor != 1 && e.factor != 0) add("Factor:" + Number(e.factor));
    if (e.offset != 0) add("Offset:" + Number(e.offset));
    if (line1.empty() && line2.empty()) continue;
    shown = std::string(heading) + e.name + "' :";
    if (!line1.empty()) shown += "\r\n" + line1;
    if (!line2.empty()) shown += "\r\n" + line2;
  }
  return shown;
}
