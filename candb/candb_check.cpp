/*
 * Checks the signal table in passes and writes each row's findings back into its status cell. The
 * first pass reads the old status and the facts of each row; with CDB_CHECK_DUPES the rows are
 * then grouped by message and by variable name to count and mark pairs. The last pass adds the
 * selection, name and width marks, logs if asked and stores the status. Marks gather in a local
 * array indexed by row number, so a cell is written only once its row is complete.
 */
#include "candb/candb_check.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "candb/candb_signal_table.h"
#include "link/var_helpers.h"
#include "terminal/core/log_call.h"

namespace {

// Blank, control character or a byte above 127 first: no name.
bool Named(const std::string& cell) { return !cell.empty() && static_cast<signed char>(cell[0]) > 32; }

// Read once per row, so that the group passes need not parse the cells again.
struct RowFacts {
  bool signal, variable, tx;
  int bus;
};

}  // namespace

int CheckCdbTable(CdbGrid* grid, int mode, const char* bus, const char* node, const char* message, const char* signal,
                  int32_t results[CDB_RES_COUNT]) {
  if (!grid || grid->ColCount() <= 16 || !results) return -1;
  const std::string selNode = node ? node : "", selMsg = message ? message : "", selSig = signal ? signal : "";
  // A selection without a known bus is taken as bus 1.
  int selBus = CdbBusFromName(bus ? bus : "");
  if (selBus == 0) selBus = 1;
  const bool dupes = mode & CDB_CHECK_DUPES, log = mode & CDB_CHECK_LOG;
  const int rows = grid->RowCount();

  std::vector<int> status(static_cast<size_t>(rows > 0 ? rows : 0), 0);
  std::vector<RowFacts> facts(status.size());
  for (int r = 1; r < rows; ++r) {
    // These two marks are found anew by every check, in the last pass. Status bits not cleared
    // here or below pass through unchanged.
    int f = CdbRowStatus(grid, r) & ~(CDB_ST_ILLEGAL_VAR | CDB_ST_WIDE_SIGNAL);
    // The selection marks are set anew by every check, so every check clears them first.
    f &= ~(CDB_ST_SEL_NODE | CDB_ST_SEL_MSG | CDB_ST_SEL_SIG);
    // Only a check that looks for duplicates may drop their marks; a quick check keeps those of
    // the last full one.
    if (dupes) f &= ~(CDB_ST_DUP_VAR | CDB_ST_DUP_SIG | CDB_ST_RXTX);
    status[r] = f;
    facts[r] = {Named(grid->Cell(CDB_COL_SIG, r)), Named(grid->Cell(CDB_COL_VARNAME, r)),
                IsTxMapping(grid->CellText(CDB_COL_MAPPING, r)), CdbBusFromName(grid->CellText(CDB_COL_BUS, r))};
  }

  int64_t dupSignals = 0, conflicts = 0, dupVars = 0;
  // Rows of one message (node, message and bus as written) and rows of one variable name.
  std::unordered_map<std::string, std::vector<int>> byMessage, byVar;
  if (dupes) {
    for (int r = 1; r < rows; ++r) {
      // The zero bytes keep the parts apart: without them "AB" + "C" and "A" + "BC" would fall
      // into one group. Rows enter each group in ascending order, which the walks below depend on.
      std::string key = grid->Cell(CDB_COL_NODE, r);
      key += '\0';
      key += grid->Cell(CDB_COL_MSG, r);
      key += '\0';
      key += grid->Cell(CDB_COL_BUS, r);
      byMessage[key].push_back(r);
      if (facts[r].variable) byVar[grid->Cell(CDB_COL_VARNAME, r)].push_back(r);
    }
    for (auto& [key, group] : byMessage) {
      // Same signal name: every pair of signal rows counts.
      std::unordered_map<std::string, int> perName;
      for (int r : group)
        if (facts[r].signal) ++perName[grid->Cell(CDB_COL_SIG, r)];
      for (int r : group)
        if (facts[r].signal && perName[grid->Cell(CDB_COL_SIG, r)] > 1) status[r] |= CDB_ST_DUP_SIG;
      // n rows of one name make n(n-1)/2 pairs, so three rows count 3.
      for (auto& [name, n] : perName) dupSignals += int64_t(n) * (n - 1) / 2;
      // Different transmit marks: a signal row against every later row of the message.
      int laterTx = 0, laterRx = 0;
      // Walking backwards, the two counters hold the rows behind the current one. For a sending
      // signal in row 4 and receiving ones in rows 7 and 9, rows 9 and 7 find no later sender,
      // then row 4 finds two receivers: conflicts grows by 2 and row 4 is marked.
      for (size_t i = group.size(); i-- > 0;) {
        int r = group[i];
        if (facts[r].signal) {
          int other = facts[r].tx ? laterRx : laterTx;
          conflicts += other;
          if (other) status[r] |= CDB_ST_RXTX;
        }
        (facts[r].tx ? laterTx : laterRx)++;
      }
      int earlierTx = 0, earlierRx = 0;
      // The forward walk marks the later partners, rows 7 and 9 in that example, without counting
      // the pairs again. Only signal rows open a pair, so only they are counted as earlier.
      for (int r : group) {
        if (facts[r].tx ? earlierRx : earlierTx) status[r] |= CDB_ST_RXTX;
        if (facts[r].signal) (facts[r].tx ? earlierTx : earlierRx)++;
      }
    }
    for (auto& [name, group] : byVar) {
      // A row's duplicate mark says that a later row uses its name; a row that is no signal keeps
      // the mark an earlier signal row gave it.
      int later = 0;
      // For signal rows 3, 8 and 12 with one variable, row 12 adds 0, row 8 adds 1 and row 3 adds
      // 2: three pairs, with rows 3 and 8 marked.
      for (size_t i = group.size(); i-- > 0;) {
        int r = group[i];
        if (facts[r].signal) {
          dupVars += later;
          if (later) status[r] |= CDB_ST_DUP_VAR;
          else status[r] &= ~CDB_ST_DUP_VAR;
        }
        ++later;
      }
      bool earlierSignal = false;
      for (int r : group) {
        if (!facts[r].signal && earlierSignal) status[r] |= CDB_ST_DUP_VAR;
        if (facts[r].signal) earlierSignal = true;
      }
    }
  }

  int32_t signals = 0, withVar = 0, sent = 0, illegal = 0, wide = 0;
  // Distinct identifiers of bus 1 and bus 2. Each list stops at 20 entries, so the two identifier
  // results never exceed 20.
  std::vector<uint32_t> ids[2];
  for (int r = 1; r < rows; ++r) {
    const RowFacts& fr = facts[r];
    if (fr.signal) {
      ++signals;
      if (dupes && log) {
        // The key must be built exactly as in the grouping pass; every row was entered there, so
        // the look-up finds its group.
        auto it = byMessage.find(grid->Cell(CDB_COL_NODE, r) + '\0' + grid->Cell(CDB_COL_MSG, r) + '\0' +
                                 grid->Cell(CDB_COL_BUS, r));
        // Each pair is reported once, at its earlier row.
        for (int c : it->second) {
          if (c <= r) continue;
          if (grid->Cell(CDB_COL_SIG, c) == grid->Cell(CDB_COL_SIG, r))
            LogMessage(LOG_WARNING, "CAN database check: Duplicate signal name '%s' in rows %d and %d.",
                       grid->CellText(CDB_COL_SIG, r), r, c);
          if (facts[c].tx != fr.tx)
            LogMessage(LOG_WARNING,
                       "CAN database check: RX/TX conflict between signals '%s' and '%s' in message '%s', rows %d and %d.",
                       grid->CellText(CDB_COL_SIG, r), grid->CellText(CDB_COL_SIG, c), grid->CellText(CDB_COL_MSG, c), r, c);
        }
      }
      // The marks are nested: a message is marked only within the selected node, a signal only
      // within the selected message.
      if (fr.bus == selBus && grid->Cell(CDB_COL_NODE, r) == selNode) {
        status[r] |= CDB_ST_SEL_NODE;
        if (grid->Cell(CDB_COL_MSG, r) == selMsg) {
          status[r] |= CDB_ST_SEL_MSG;
          if (grid->Cell(CDB_COL_SIG, r) == selSig) status[r] |= CDB_ST_SEL_SIG;
        }
      }
      if (fr.variable) {
        ++withVar;
        if (fr.tx) ++sent;
        if (dupes && log) {
          for (int c : byVar[grid->Cell(CDB_COL_VARNAME, r)])
            if (c > r)
              LogMessage(LOG_WARNING, "CAN database check: Duplicate variable name '%s' in rows %d and %d.",
                         grid->CellText(CDB_COL_VARNAME, r), r, c);
        }
        if (fr.bus == 1 || fr.bus == 2) {
          uint32_t id = 0;
          int ext = 0;
          // A cell that does not read as identifier and flag adds nothing to the lists.
          if (CdbScanMsgDef(grid->CellText(CDB_COL_MSGDEF, r), &id, &ext) == 2) {
            // Bit 29 keeps extended identifiers apart from standard ones: 0x100 and extended
            // 0x100, stored as 0x20000100, count as two.
            if (ext) id |= 0x20000000u;
            auto& list = ids[fr.bus - 1];
            if (list.size() < 20 && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
          }
        }
      }
    }
    // Applies to every row with a variable name, also one that holds no signal.
    if (fr.variable && !CheckVariableName(grid->CellText(CDB_COL_VARNAME, r), 30, nullptr, 0)) {
      ++illegal;
      status[r] |= CDB_ST_ILLEGAL_VAR;
      if (log) LogMessage(LOG_WARNING, "CAN database check: Illegal variable name '%s' in row %d.",
                          grid->CellText(CDB_COL_VARNAME, r), r);
    }
    if (fr.signal && fr.variable) {
      int bits = 0;
      // The width is used only if the mapping text gave at least two values.
      if (CdbScanMapping(grid->CellText(CDB_COL_MAPPING, r), nullptr, &bits, nullptr) >= 2 &&
          CdbSignalWiderThanVariable(grid->CellText(CDB_COL_TYPE, r)[0], bits)) {
        ++wide;
        status[r] |= CDB_ST_WIDE_SIGNAL;
        if (log)
          LogMessage(LOG_WARNING, "CAN database check: Signal '%s' in row %d has %d bits: variable '%s' keeps only the low 32 bits.",
                     grid->CellText(CDB_COL_SIG, r), r, bits, grid->CellText(CDB_COL_VARNAME, r));
      }
    }
    grid->SetCell(CDB_COL_STATUS, r, std::to_string(status[r]));
  }
  // Pair counts grow with the square of the rows: 70000 rows of one name make 2449965000 pairs,
  // more than an int32_t holds, so the result stops at the largest value.
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, 0x7FFFFFFF)); };
  results[CDB_RES_SIGNALS] = signals;
  results[CDB_RES_WITH_VAR] = withVar;
  results[CDB_RES_SENT] = sent;
  results[CDB_RES_DUP_SIGNALS] = clamp(dupSignals);
  results[CDB_RES_ILLEGAL_NAMES] = illegal;
  results[CDB_RES_WIDE_SIGNALS] = wide;
  results[CDB_RES_DUP_VARS] = clamp(dupVars);
  results[CDB_RES_RXTX] = clamp(conflicts);
  results[CDB_RES_IDS_CAN1] = static_cast<int32_t>(ids[0].size());
  results[CDB_RES_IDS_CAN2] = static_cast<int32_t>(ids[1].size());
  grid->Repaint();
  return signals;
}
