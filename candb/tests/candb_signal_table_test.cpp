// The signal table's cells: bus names, name helpers, the row <-> record conversions, colours.
#include "candb/candb_signal_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"

namespace {

// A grid with the header and one row of the given cells (column, text).
CdbGrid RowOf(std::initializer_list<std::pair<int, const char*>> cells) {
  // Initialising leaves the header in row 0 and one empty row 1. The cells can therefore be set at
  // once, which matters because a write outside the grid does nothing.
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  for (auto& [col, text] : cells) g.SetCell(col, 1, text);
  return g;
}

TEST(CdbSignalTable, BusNamesAndNumbers) {
  // Letter case does not count, and "bus4 extra" shows that a tail after the digit is accepted.
  // The name "udp" has to stand alone, so "UDP1" gives 0, the answer for a text that names no bus.
  // A bare number is taken as it is: "7" gives 7.
  struct Case {
    const char* text;
    int bus;
  } cases[] = {{"can1", 1}, {"Bus2", 2}, {"CAN3", 3}, {"bus4 extra", 4}, {"udp", 5}, {"FlexRay", 5},
               {"FlexRay/Ethernet", 5}, {"Ethernet", 5}, {"Any/All", 255}, {"7", 7}, {"LIN", 0}, {"", 0},
               {"UDP1", 0}};
  for (const Case& c : cases) EXPECT_EQ(CdbBusFromName(c.text), c.bus) << c.text;
  EXPECT_STREQ(CdbBusName(6), "Bus XYZ");
  EXPECT_STREQ(CdbBusName(0), "unknown Bus");
  // The round trip covers the buses that have a name of their own. Bus 6 and bus 0 get the
  // placeholder texts checked above and are left out.
  for (int bus : {1, 2, 3, 4, 5, 255}) EXPECT_EQ(CdbBusFromName(CdbBusName(bus)), bus);
}

TEST(CdbSignalTable, NameHelpers) {
  char buf[90];
  // Leading blanks and line ends are skipped, then the text ends at the next line end and "..."
  // marks what was dropped.
  EXPECT_STREQ(CdbShortComment("  \n0123456789\nsecond", 40, buf), "0123456789...");
  // The size counts the terminating zero: 36 characters, 3 dots and the zero fill the 40. Size 3
  // further down has no room for the dots and the zero, so the result is a null pointer and not a
  // cut text.
  std::string sixty(60, 'c');
  EXPECT_EQ(std::string(CdbShortComment(sixty.c_str(), 40, buf)), std::string(36, 'c') + "...");
  EXPECT_STREQ(CdbShortComment("short", 40, buf), "short");
  EXPECT_EQ(CdbShortComment("x", 3, buf), nullptr);

  // The length limit is global state which MakeVarNameFromSignal reads at each call, so it is set
  // before the names are made. The first letter is raised, and a leading digit is replaced by X,
  // not preceded by it, which keeps the length.
  TerminalConstants.max_var_name_length = 20;
  EXPECT_STREQ(MakeVarNameFromSignal("engineSpeed"), "EngineSpeed");
  EXPECT_STREQ(MakeVarNameFromSignal("1stGear"), "XstGear");
  EXPECT_STREQ(MakeVarNameFromSignal(""), "");
  TerminalConstants.max_var_name_length = 3;   // taken as 8
  EXPECT_STREQ(MakeVarNameFromSignal("averyLongName"), "AveryLon");
  TerminalConstants.max_var_name_length = 20;

  char name[81];
  // The suffix counts only with a space before the bracket, a bus number above 0 and a node name
  // in front of it. Otherwise the result is 0, and the node text is copied whole, as "ECU (0)" and
  // "ECU(2)" show.
  EXPECT_EQ(SplitNodeBusSuffix("ECU (2)", name), 2);
  EXPECT_STREQ(name, "ECU");
  EXPECT_EQ(SplitNodeBusSuffix("ECU (0)", name), 0);
  EXPECT_STREQ(name, "ECU (0)");
  EXPECT_EQ(SplitNodeBusSuffix("ECU(2)", name), 0);
  EXPECT_STREQ(name, "ECU(2)");
  EXPECT_EQ(SplitNodeBusSuffix(" (2)", name), 0);

  EXPECT_TRUE(IsTxMapping("8,16,I,T"));
  EXPECT_FALSE(IsTxMapping("8,16,I"));
  EXPECT_FALSE(IsTxMapping("8,16,I,R"));
}

TEST(CdbSignalTable, BusFieldAndIdentifierBits) {
  // Bits 30 and 31 of the identifier word hold the bus number less one, for CAN1 to CAN4 only:
  // CAN3 gives (3 - 1) << 30 = 0x80000000. CAN1 and the other buses leave both bits 0, so only the
  // bus field tells them apart.
  struct Case {
    const char* bus;
    int field;
    uint32_t busBits;
  } cases[] = {{"Any/All", 255, 0}, {"CAN1", 1, 0}, {"CAN2", 2, 0x40000000u}, {"CAN3", 3, 0x80000000u},
               {"CAN4", 4, 0xC0000000u}, {"FlexRay/Ethernet", 5, 0}, {"LIN", 0, 0}};
  for (const Case& c : cases) {
    CdbGrid g = RowOf({{CDB_COL_BUS, c.bus}, {CDB_COL_MSGDEF, "0x00000123,0"}});
    CANdbFileDef def;
    ASSERT_EQ(CdbRowToFileDef(&g, 1, &def), 1);
    EXPECT_EQ(def.bus, c.field) << c.bus;
    EXPECT_EQ(def.idWord, 0x123u | c.busBits) << c.bus;
  }
  // A record of bus 0 takes its bus from the identifier's bits; column 12 never shows them.
  CANdbFileDef def{};
  // The top three bits of 0xE0000456 are all set: bits 31 and 30 hold 3, which is CAN4, and bit 29
  // marks the extended identifier, shown as ",1". What remains is 0x456. The bus field is 0 from
  // the initialiser, so the bits decide.
  def.idWord = 0xE0000456u;
  def.type = 'x';
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  CdbFileDefToRow(&g, 1, def);
  EXPECT_EQ(g.Cell(CDB_COL_BUS, 1), "CAN4");
  EXPECT_EQ(g.Cell(CDB_COL_MSGDEF, 1), "0x00000456,1");
  EXPECT_EQ(g.Cell(CDB_COL_TYPE, 1), "INVALID");
  EXPECT_EQ(g.Cell(CDB_COL_STATUS, 1), "0");
  // Extended on bus 2: the record carries bit 30 beside bit 29.
  g.SetCell(CDB_COL_BUS, 1, "CAN2");
  ASSERT_EQ(CdbRowToFileDef(&g, 1, &def), 1);
  EXPECT_EQ(def.idWord, 0x60000456u);
  // Row 0 is the header and row 2 lies behind the last row; neither converts, and the result 0
  // says so.
  EXPECT_EQ(CdbRowToFileDef(&g, 0, &def), 0);
  EXPECT_EQ(CdbRowToFileDef(&g, 2, &def), 0);
}

TEST(CdbSignalTable, MappingTransmitFlagAndBadCells) {
  // The mapping is scanned from the left and keeps what it read before the first bad part: "3,"
  // gives start bit 3 and zeros for the rest. Only a fourth field T sets the flag; R reads the
  // same as no direction at all.
  struct Case {
    const char* mapping;
    int start, bits;
    char order;
    int flags;
  } cases[] = {{"8,16,I,T", 8, 16, 'I', 1}, {"8,16,I,R", 8, 16, 'I', 0}, {"8,16,M", 8, 16, 'M', 0},
               {"garbage", 0, 0, 0, 0}, {"3,", 3, 0, 0, 0}};
  for (const Case& c : cases) {
    // The identifier "12,1" lacks the 0x form, so the whole word becomes 0 and the extended mark
    // is lost with it. The blank before -2.5 does no harm.
    CdbGrid g = RowOf({{CDB_COL_MAPPING, c.mapping}, {CDB_COL_FACTOR, "x"}, {CDB_COL_MIN, " -2.5"},
                       {CDB_COL_MAX, "1e300"}, {CDB_COL_MSGDEF, "12,1"}});
    CANdbFileDef def;
    ASSERT_EQ(CdbRowToFileDef(&g, 1, &def), 1);
    EXPECT_EQ(def.startBit, c.start) << c.mapping;
    EXPECT_EQ(def.nbits, c.bits) << c.mapping;
    EXPECT_EQ(def.byteOrder, static_cast<uint8_t>(c.order)) << c.mapping;
    EXPECT_EQ(def.flags, c.flags) << c.mapping;
    EXPECT_EQ(def.factor, 0.0f);            // a cell that does not scan gives 0
    EXPECT_EQ(def.minimum, -2.5f);
    EXPECT_EQ(def.maximum, 3.40282347e38f);  // beyond a float: the largest one, not infinity
    EXPECT_EQ(def.idWord, 0u);
  }
}

// Cells are written and read with '.', also under a desktop locale with a decimal comma; the "ms "
// record of a row reads back to the same row.
TEST(CdbSignalTable, NumbersKeepThePointInAGermanLocale) {
  // The name is copied into a string because the next setlocale call may overwrite the text the
  // returned pointer refers to.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  EXPECT_EQ(CdbFormatNumber(117.5), "117.5");
  EXPECT_EQ(CdbFormatNumber(4294967295.0), "4294967295");
  EXPECT_EQ(CdbFormatNumber(-0.000123456789), "-0.000123456789");
  double v = 0;
  EXPECT_EQ(CdbScanNumber("0.25", &v), 1);
  EXPECT_EQ(v, 0.25);
  // The rows are compared as text at the end, so each number is written with digits that come back
  // unchanged from a 32-bit float. Status is "0" because the conversion from a record writes that.
  CdbGrid g = RowOf({{CDB_COL_VARNAME, "Speed"}, {CDB_COL_BUS, "CAN2"}, {CDB_COL_NODE, "ECU"}, {CDB_COL_MSG, "M"},
                     {CDB_COL_SIG, "S"}, {CDB_COL_TYPE, "SIGNED"}, {CDB_COL_UNIT, "km/h"}, {CDB_COL_FACTOR, "0.1"},
                     {CDB_COL_OFFSET, "-273.15"}, {CDB_COL_MIN, "-3.40282e+38"}, {CDB_COL_MAX, "4.29497e+09"},
                     {CDB_COL_MAPPING, "7,12,M,T"}, {CDB_COL_MSGDEF, "0x1ABCDEF0,1"}, {CDB_COL_MUX, "2,0,8,M"},
                     {CDB_COL_VALUES, "0=Off,1=On"}, {CDB_COL_STATUS, "0"}});
  CANdbFileDef def;
  ASSERT_EQ(CdbRowToFileDef(&g, 1, &def), 1);
  char line[1024];
  REC_SetOutput(line, sizeof line);
  APPL_WriteCanDbSignal(&def);
  std::string text = line;
  EXPECT_NE(text.find("fa=0.1,"), std::string::npos) << text;
  CdbGrid back;
  InitCdbSignalTableGrid(&back);
  // The record reader takes its input from the global IntpCursor. It is put back after the read,
  // as it would otherwise point into a string local to this test.
  const char* saved_cursor = IntpCursor;
  IntpCursor = text.c_str() + 3;   // behind "ms "
  CANdbFileDef read;
  ASSERT_EQ(APPL_ReadCanDbSignal(&read), 1);
  IntpCursor = saved_cursor;
  // The cells are formatted here while the German locale is still active; restoring the locale
  // earlier would leave this direction untested.
  CdbFileDefToRow(&back, 1, read);
  std::setlocale(LC_ALL, saved.c_str());
  for (int c = 0; c < CDB_COLUMNS; ++c) {
    // The record carries no comment, so this column cannot come back from it.
    if (c == CDB_COL_COMMENT) continue;
    EXPECT_EQ(back.Cell(c, 1), g.Cell(c, 1)) << "column " << c << " of " << text;
  }
}

TEST(CdbSignalTable, RowStatusColours) {
  // Colours are 0xRRGGBB, and -1 means that the cell gets no colour from its status.
  const int32_t red = 0xFF0000, lightRed = 0xFFC0C0, orange = 0xFFE0C0, yellow = 0xFFFFC0;
  for (int col = 0; col < CDB_COLUMNS; ++col) {
    bool name = col == CDB_COL_VARNAME || col == CDB_COL_SIG;
    EXPECT_EQ(CdbCellBackColour(0x021, col), name ? lightRed : -1) << col;
    EXPECT_EQ(CdbCellFrameColour(0x021, col), name ? red : -1) << col;
    // With status 0x140 the background covers the whole row, orange in the two identifier cells
    // and yellow elsewhere, while the red frame also takes in the message name.
    bool idCell = col == CDB_COL_MAPPING || col == CDB_COL_MSGDEF;
    EXPECT_EQ(CdbCellBackColour(0x140, col), idCell ? orange : yellow) << col;
    EXPECT_EQ(CdbCellFrameColour(0x140, col), idCell || col == CDB_COL_MSG ? red : -1) << col;
  }
  EXPECT_EQ(CdbCellBackColour(0x080, CDB_COL_UNIT), 0xC0FFC0);
  EXPECT_EQ(CdbCellFrameColour(0x01C, CDB_COL_UNIT), 0x0000FF);
  EXPECT_EQ(CdbCellFrameColour(0x00C, CDB_COL_MSG), 0xBFBFFF);
  EXPECT_EQ(CdbCellFrameColour(0x004, CDB_COL_NODE), 0xBFFFBF);
}

TEST(CdbSignalTable, RowsLookUpsAndStorage) {
  CdbGrid g;
  InitCdbSignalTableGrid(&g);
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Cell(CDB_COL_MSGDEF, 0), "MsgDef (ID,ext)");
  EXPECT_EQ(CdbSignalTableStorageSize(&g), 504);   // the one empty row counts
  // Only the initial empty row is reused. Row 2 is still empty when the next append returns 3, so
  // calling twice without filling a row does add two rows.
  EXPECT_EQ(AppendCdbSignalRow(&g), 1);            // the empty row is filled first
  g.SetCell(CDB_COL_SIG, 1, "A");
  EXPECT_EQ(AppendCdbSignalRow(&g), 2);
  EXPECT_EQ(AppendCdbSignalRow(&g), 3);
  const char* rows[][5] = {{"", "CAN1", "ECU", "Engine", "EngineSpeed"}, {"Temp", "CAN2", "ECU", "Engine", "OilTemp"},
                           {"", "", "TCU", "Gear", "GearPos"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) g.SetCell(c, r + 1, rows[r][c]);
  // A null pointer leaves that column out of the search, letter case is ignored and * stands for
  // any text. The last argument is the first row looked at: "*speed*" is found from row 1, but
  // from row 2 on the result is -1.
  EXPECT_EQ(FindCdbRow(&g, "can2", nullptr, nullptr, "oil*", 1), 2);
  EXPECT_EQ(FindCdbRow(&g, nullptr, "ecu", "ENGINE", "*speed*", 1), 1);
  EXPECT_EQ(FindCdbRow(&g, nullptr, nullptr, nullptr, "*speed*", 2), -1);
  EXPECT_EQ(FindNextCdbRowByColumn(&g, "CAN2", nullptr, CDB_COL_MSG, "engine", 1, 0), 2);
  EXPECT_EQ(FindNextCdbRowByColumn(&g, "CAN2", nullptr, CDB_COL_SIG, "gearpos", 1, 0), 3);   // empty Bus cell
  // Columns run from 0 to 16, so 17 is outside the table and finds nothing.
  EXPECT_EQ(FindNextCdbRowByColumn(&g, "", nullptr, 17, "x", 1, 0), -1);
  EXPECT_EQ(FindCdbRowByVarName(&g, "Temp"), 2);
  EXPECT_EQ(FindCdbRowBySignalPath(&g, "CAN*", "ECU", "Engine", "OilTemp"), 2);
  EXPECT_EQ(FindCdbRowBySignalPath(&g, "CAN1", "ECU", "Engine", "OilTemp"), -1);
  // Unlike in FindCdbRow, a null node or message does not match everything here: the path must be
  // given in full.
  EXPECT_EQ(FindCdbRowBySignalPath(&g, "CAN1", nullptr, nullptr, "OilTemp"), -1);

  g.SetCell(CDB_COL_MAPPING, 1, "0,16,I,r");
  g.SetCell(CDB_COL_MAPPING, 2, "16,8,I");
  // Both rows now share bus, node and message, so a direction set through one of them reaches the
  // other. The result tells whether anything changed, not how many rows: two rows change and it is
  // 1, and the same call repeated gives 0.
  g.SetCell(CDB_COL_BUS, 2, "CAN1");
  EXPECT_EQ(ApplyDirectionToMessage(&g, 1, 1), 1);
  EXPECT_EQ(g.Cell(CDB_COL_MAPPING, 1), "0,16,I,T");
  EXPECT_EQ(g.Cell(CDB_COL_MAPPING, 2), "16,8,I,T");
  EXPECT_EQ(ApplyDirectionToMessage(&g, 1, 1), 0);
  EXPECT_EQ(ApplyDirectionToMessage(&g, 2, 0), 1);
  EXPECT_EQ(g.Cell(CDB_COL_MAPPING, 1), "0,16,I");
}

// The grid keeps its cells in one block: changing the row or column count keeps every cell that
// stays inside, starts new ones empty, and reads or writes outside the grid do nothing.
TEST(CdbSignalTable, GridShapeChangesKeepTheCells) {
  CdbGrid g;
  int structureChanges = 0;
  // Only calls that report a change of shape are counted; cell writes pass false and add nothing.
  g.observer = [&](bool structure) { structureChanges += structure; };
  g.SetColCount(3);
  g.SetRowCount(2);
  g.SetCell(0, 0, "a");
  g.SetCell(2, 0, "c");
  g.SetCell(1, 1, "e");
  // Cells are separated by | and each row ends with /, so the text shows the shape as well as the
  // contents.
  auto text = [&g] {
    std::string all;
    for (int r = 0; r < g.RowCount(); ++r) {
      for (int c = 0; c < g.ColCount(); ++c) all += g.Cell(c, r) + (c + 1 < g.ColCount() ? "|" : "");
      all += '/';
    }
    return all;
  };
  EXPECT_EQ(text(), "a||c/|e|/");
  g.SetColCount(5);
  // A text this long lives in memory owned by the string, so it also shows that strings survive a
  // move of the block intact.
  g.SetCell(4, 1, "long text beyond the short-string room");
  EXPECT_EQ(text(), "a||c||/|e|||long text beyond the short-string room/");
  g.ReserveRows(1000);
  // The count goes from 2 to 302, which makes 301 the last valid row.
  for (int i = 0; i < 300; ++i) g.SetRowCount(g.RowCount() + 1);   // moves the block, keeps its cells
  g.SetCell(3, 301, "last");
  EXPECT_EQ(g.Cell(4, 1), "long text beyond the short-string room");
  EXPECT_EQ(g.Cell(3, 301), "last");
  g.SetColCount(2);
  g.SetRowCount(3);
  EXPECT_EQ(text(), "a|/|e/|/");
  // Row 1 held "e" and column 2 once held "c". Both are cut off and added again, and neither old
  // text may reappear.
  g.SetRowCount(1);
  g.SetRowCount(2);   // a row that comes back is empty
  g.SetColCount(3);
  EXPECT_EQ(text(), "a||/||/");
  // The grid is 3 columns by 2 rows here, so each pair is just outside one of its four edges.
  for (auto [c, r] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
    g.SetCell(c, r, "x");
    EXPECT_EQ(g.Cell(c, r), "") << c << "," << r;
  }
  EXPECT_EQ(text(), "a||/||/");
  g.SetRowCount(-4);
  EXPECT_EQ(g.RowCount(), 0);
  // Ten calls outside the loop would give 310 if ReserveRows counted, but it only sets room aside:
  // 3 shape changes before the loop, 300 in it and 6 after it, the negative row count included,
  // make 309.
  EXPECT_EQ(structureChanges, 309);
}

}  // namespace
