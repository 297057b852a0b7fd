// The database check of the signal table: counts, status bits, log lines, and the grouped
// comparisons against a plain comparison of every row with every later row.
#include "candb/candb_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "candb/candb_signal_table.h"
#include "dbc_test_util.h"
#include "terminal/core/terminal_constants.h"

namespace {

// The cell texts of one table row, in the order in which Table writes them.
struct Row {
  const char* var;
  const char* bus;
  const char* node;
  const char* msg;
  const char* sig;
  const char* mapping;
  const char* msgDef;
};

// Builds a grid in the signal table's layout. Row 0 is the header, so the first entry of the list
// becomes row 1, the number the tests use.
CdbGrid Table(std::initializer_list<Row> rows) {
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  for (const Row& r : rows) {
    int n = AppendCdbSignalRow(&g);
    g.SetCell(CDB_COL_VARNAME, n, r.var);
    g.SetCell(CDB_COL_BUS, n, r.bus);
    g.SetCell(CDB_COL_NODE, n, r.node);
    g.SetCell(CDB_COL_MSG, n, r.msg);
    g.SetCell(CDB_COL_SIG, n, r.sig);
    g.SetCell(CDB_COL_MAPPING, n, r.mapping);
    g.SetCell(CDB_COL_MSGDEF, n, r.msgDef);
  }
  return g;
}

int Status(const CdbGrid& g, int row) { return CdbRowStatus(&g, row); }

class CdbCheck : public ::testing::Test {
protected:
  // The length limit is a global that decides which names are legal, so it is set before each test
  // and not taken over from an earlier one.
  void SetUp() override { TerminalConstants.max_var_name_length = 20; }
  int32_t res[CDB_RES_COUNT] = {};
};

TEST_F(CdbCheck, EmptyTableAndBadGrids) {
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  // A leftover text in the status column must be replaced by "0" even when the table holds no
  // signal.
  g.SetCell(CDB_COL_STATUS, 1, "x");
  EXPECT_EQ(CheckCdbTable(&g, 1, "", "", "", "", res), 0);
  EXPECT_EQ(g.Cell(CDB_COL_STATUS, 1), "0");
  EXPECT_EQ(CheckCdbTable(&g, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  // Too few columns for the signal table: the check refuses the grid with -1 and does not count
  // anything.
  g.SetColCount(16);
  EXPECT_EQ(CheckCdbTable(&g, 1, "", "", "", "", res), -1);
}

TEST_F(CdbCheck, DuplicatesConflictsAndNames) {
  CdbGrid g = Table({
      {"Speed", "CAN1", "ECU", "Engine", "Speed", "0,8,I", "0x00000100,0"},
      {"", "CAN1", "ECU", "Engine", "Speed", "8,8,I", "0x00000100,0"},     // the same signal again
      {"Speed", "CAN1", "ECU", "Engine", "Rpm", "16,8,I,T", "0x00000100,0"},   // sent: RX/TX conflict
      {"Speed", "CAN2", "ECU", "Engine", "Speed", "0,8,I", "0x00000100,0"},   // other bus: no duplicate
      {"bad name", "CAN1", "TCU", "Gear", "Pos", "0,4,I", "0x00000200,1"},
  });
  // Row 5 counts as a signal with a variable although its name is illegal, so four of the five
  // rows have one; the selection texts pick the rows that get the marks 0x004, 0x008 and 0x010.
  ASSERT_EQ(CheckCdbTable(&g, CDB_CHECK_DUPES, "CAN1", "ECU", "Engine", "Speed", res), 5);
  EXPECT_EQ(res[CDB_RES_SIGNALS], 5);
  EXPECT_EQ(res[CDB_RES_WITH_VAR], 4);
  EXPECT_EQ(res[CDB_RES_SENT], 1);
  EXPECT_EQ(res[CDB_RES_DUP_SIGNALS], 1);
  EXPECT_EQ(res[CDB_RES_ILLEGAL_NAMES], 1);
  EXPECT_EQ(res[CDB_RES_DUP_VARS], 3);   // three rows of one name: three pairs
  EXPECT_EQ(res[CDB_RES_RXTX], 2);       // the sent signal against each of the two others
  EXPECT_EQ(res[CDB_RES_IDS_CAN1], 2);   // 0x100 and 0x200 extended
  EXPECT_EQ(res[CDB_RES_IDS_CAN2], 1);
  // Row 1 matches the selected node (0x004), message (0x008) and signal (0x010), and adds the
  // duplicate and conflict marks. Row 3 has another signal name, so it lacks 0x010 and 0x020. Row
  // 4 has the same names on CAN2 and gets no selection mark, so the bus must match too.
  EXPECT_EQ(Status(g, 1), 0x001 | 0x004 | 0x008 | 0x010 | 0x020 | 0x040);
  EXPECT_EQ(Status(g, 2), 0x004 | 0x008 | 0x010 | 0x020 | 0x040);
  EXPECT_EQ(Status(g, 3), 0x001 | 0x004 | 0x008 | 0x040);
  EXPECT_EQ(Status(g, 4), 0);   // the last of its name: no later use
  EXPECT_EQ(Status(g, 5), 0x002);

  // The transmit marks made equal: no conflict remains. A quick check moves the selection marks
  // and keeps the duplicate marks.
  g.SetCell(CDB_COL_MAPPING, 3, "16,8,I");
  CheckCdbTable(&g, CDB_CHECK_DUPES, "CAN1", "ECU", "Engine", "Speed", res);
  EXPECT_EQ(res[CDB_RES_RXTX], 0);
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(Status(g, r) & 0x040, 0) << r;
  CheckCdbTable(&g, 0, "CAN1", "TCU", "Gear", "", res);
  // The new selection takes 0x004, 0x008 and 0x010 away from row 1, while 0x001 and 0x020 stay
  // from the full check before.
  EXPECT_EQ(Status(g, 1), 0x001 | 0x020);
  EXPECT_EQ(Status(g, 5), 0x002 | 0x004 | 0x008);
  // A full check clears the marks of a selection that is gone.
  CheckCdbTable(&g, CDB_CHECK_DUPES, "CAN1", "", "", "", res);
  EXPECT_EQ(Status(g, 5), 0x002);
}

TEST_F(CdbCheck, LogLinesNameRowsAndPairs) {
  CdbGrid g = Table({
      {"Dup", "CAN1", "ECU", "M", "A", "0,8,I", "0x00000001,0"},
      {"Dup", "CAN1", "ECU", "M", "A", "8,8,I,T", "0x00000001,0"},
      {"9x", "CAN1", "ECU", "N", "B", "0,8,I", "0x00000002,0"},
  });
  LogCapture log;
  CheckCdbTable(&g, CDB_CHECK_DUPES | CDB_CHECK_LOG, "", "", "", "", res);
  // Findings come grouped by kind, not by row: signals, conflicts, variables, then names. Row 3 is
  // in message N and therefore in no pair.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "W: CAN database check: Duplicate signal name 'A' in rows 1 and 2.",
                             "W: CAN database check: RX/TX conflict between signals 'A' and 'A' in message 'M', rows 1 and 2.",
                             "W: CAN database check: Duplicate variable name 'Dup' in rows 1 and 2.",
                             "W: CAN database check: Illegal variable name '9x' in row 3.",
                         }));
}

TEST_F(CdbCheck, IdentifierListsStopAtTwenty) {
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  // 25 different identifiers, of which row 1 loses its own below; the remaining 24 still exceed
  // the limit of 20.
  for (int i = 0; i < 25; ++i) {
    int r = AppendCdbSignalRow(&g);
    std::string name = "V";
    name += std::to_string(i);
    g.SetCell(CDB_COL_VARNAME, r, name.c_str());
    g.SetCell(CDB_COL_BUS, r, "CAN1");
    g.SetCell(CDB_COL_SIG, r, "S");
    g.SetCell(CDB_COL_MSGDEF, r, CdbFormatMsgDef(0x100 + i, 0));
  }
  g.SetCell(CDB_COL_MSGDEF, 1, "garbage");   // left out of the lists
  CheckCdbTable(&g, 0, "", "", "", "", res);
  EXPECT_EQ(res[CDB_RES_IDS_CAN1], 20);
  EXPECT_EQ(res[CDB_RES_IDS_CAN2], 0);
}

// The check as a comparison of every signal row with every later row, to hold the grouped check
// against on random tables.
void PlainCheck(CdbGrid& g, int32_t out[CDB_RES_COUNT]) {
  // A text counts as filled when its first character is above a space. The signed cast makes bytes
  // from 0x80 up negative on every platform, so they count as blank; " x" is blank too.
  auto named = [](const std::string& s) { return !s.empty() && static_cast<signed char>(s[0]) > 32; };
  int rows = g.RowCount();
  std::vector<int> st(rows);
  // Clears the marks this comparison computes and keeps the others: of a status 0x1FF, 0x180
  // remains.
  for (int r = 1; r < rows; ++r) st[r] = CdbRowStatus(&g, r) & ~(0x002 | 0x004 | 0x008 | 0x010 | 0x001 | 0x020 | 0x040);
  for (int i = 0; i < CDB_RES_COUNT; ++i) out[i] = 0;
  for (int e = 1; e < rows; ++e) {
    if (named(g.Cell(CDB_COL_SIG, e))) {
      ++out[CDB_RES_SIGNALS];
      bool tx = IsTxMapping(g.CellText(CDB_COL_MAPPING, e));
      // Starting behind e meets each pair once, so three equal rows give three pairs: 1-2, 1-3 and
      // 2-3.
      for (int c = e + 1; c < rows; ++c) {
        if (g.Cell(CDB_COL_NODE, e) != g.Cell(CDB_COL_NODE, c) || g.Cell(CDB_COL_MSG, e) != g.Cell(CDB_COL_MSG, c) ||
            g.Cell(CDB_COL_BUS, e) != g.Cell(CDB_COL_BUS, c))
          continue;
        // The commas keep the count and both marks in one statement under the if; splitting them
        // needs braces.
        if (g.Cell(CDB_COL_SIG, e) == g.Cell(CDB_COL_SIG, c)) ++out[CDB_RES_DUP_SIGNALS], st[e] |= 0x20, st[c] |= 0x20;
        if (tx != IsTxMapping(g.CellText(CDB_COL_MAPPING, c))) ++out[CDB_RES_RXTX], st[e] |= 0x40, st[c] |= 0x40;
      }
      if (named(g.Cell(CDB_COL_VARNAME, e))) {
        ++out[CDB_RES_WITH_VAR];
        out[CDB_RES_SENT] += tx;
        // Drops the mark an earlier row has set on this one; a later row of the same name sets it
        // again. The last of three equal names therefore ends without it.
        st[e] &= ~0x001;
        // The later row needs no signal name to match. Such a row keeps its mark, because the
        // clearing above is not reached for it.
        for (int c = e + 1; c < rows; ++c)
          if (g.Cell(CDB_COL_VARNAME, e) == g.Cell(CDB_COL_VARNAME, c)) ++out[CDB_RES_DUP_VARS], st[e] |= 1, st[c] |= 1;
      }
    }
  }
  for (int r = 1; r < rows; ++r) g.SetCell(CDB_COL_STATUS, r, std::to_string(st[r]));
}

TEST_F(CdbCheck, GroupedComparisonsGiveThePlainResults) {
  // A fixed seed gives the same tables on every run, so a failing round can be repeated.
  std::mt19937 rnd(7);
  // "" and " x" both count as blank but differ as texts, and "can1" differs from "CAN1"; the few
  // choices make duplicates frequent.
  const char* names[] = {"A", "B", "C", "", " x"};
  const char* buses[] = {"CAN1", "CAN2", "can1"};
  const char* maps[] = {"0,8,I", "0,8,I,T", "0,8,I,R"};
  for (int round = 0; round < 20; ++round) {
    CdbGrid g;
    InitCdbSignalTableGrid(&g);
    int n = 1 + static_cast<int>(rnd() % 60);
    for (int i = 0; i < n; ++i) {
      int r = AppendCdbSignalRow(&g);
      g.SetCell(CDB_COL_VARNAME, r, names[rnd() % 5]);
      g.SetCell(CDB_COL_BUS, r, buses[rnd() % 3]);
      g.SetCell(CDB_COL_NODE, r, names[rnd() % 2]);
      g.SetCell(CDB_COL_MSG, r, names[rnd() % 3]);
      g.SetCell(CDB_COL_SIG, r, names[rnd() % 5]);
      g.SetCell(CDB_COL_MAPPING, r, maps[rnd() % 3]);
      // Random old marks up to 511 show which bits the check clears and which it keeps.
      g.SetCell(CDB_COL_STATUS, r, std::to_string(rnd() % 512));
    }
    // Copied before either check runs, since both write into the status column.
    CdbGrid plain = g;
    int32_t ours[CDB_RES_COUNT], theirs[CDB_RES_COUNT];
    // No row is on CAN9, so the check sets no selection marks, which PlainCheck does not compute
    // either.
    CheckCdbTable(&g, CDB_CHECK_DUPES, "CAN9", "", "", "", ours);
    PlainCheck(plain, theirs);
    for (int i : {CDB_RES_SIGNALS, CDB_RES_WITH_VAR, CDB_RES_SENT, CDB_RES_DUP_SIGNALS, CDB_RES_DUP_VARS, CDB_RES_RXTX})
      EXPECT_EQ(ours[i], theirs[i]) << "round " << round << " result " << i;
    // 0x002 is masked out because PlainCheck does not judge variable names.
    for (int r = 1; r < g.RowCount(); ++r)
      EXPECT_EQ(Status(g, r) & ~0x002, Status(plain, r)) << "round " << round << " row " << r;
  }
}

}  // namespace
