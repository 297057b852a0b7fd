// A DBC file into the signal table: the cells of a row, the range rule, multiplexor texts, the
// duplicate question and its answers, and the option that ignores the bus.
#include "candb/candb_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "candb/can_database.h"
#include "candb/candb_signal_table.h"
#include "arxml/arxml_import.h"
#include "platform/safe_file.h"
#include "dbc_test_util.h"

namespace {

const char kDbc[] = R"(VERSION ""
BU_: ECU TCU
BO_ 256 Engine: 8 ECU
 SG_ Speed : 0|8@1+ (0.5,-10) [0|0] "km/h" TCU
 SG_ Torque : 8|16@1- (-1,0) [0|0] "Nm" TCU
 SG_ Gear m1 : 24|4@1+ (1,0) [0|7] "" TCU
BO_ 2147484160 Ext: 8 TCU
 SG_ Mode M : 0|8@1+ (1,0) [0|255] "" ECU
 SG_ Val m2 : 15|8@0+ (1,0) [0|255] "" ECU
CM_ SG_ 256 Speed "Vehicle sp
second line";
VAL_ 256 Speed 0 "Off" 1 "On" ;
)";

struct Questions {
  static inline std::vector<std::string> asked;
  static inline std::vector<int> answers;
  static int Ask(const char* text, const char* caption, int style, int) {
    EXPECT_STREQ(caption, "Loading CANdb: Signal already defined");
    EXPECT_EQ(style, 0x23);   // Yes, No, Cancel with the question icon
    asked.push_back(text);
    int a = answers.empty() ? 6 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
};

class CdbImport : public ::testing::Test {
protected:
  void SetUp() override {
    path = WriteTempDbc(kDbc, "import_cases.dbc");
    Questions::asked.clear();
    Questions::answers.clear();
    CdbSetMsgBoxHook(Questions::Ask);
  }
  void TearDown() override { CdbSetMsgBoxHook(nullptr); }
  std::string Cell(int col, int row) const { return grid.Cell(col, row); }
  std::string path;
  CdbGrid grid;
};

TEST_F(CdbImport, RowsCarryEveryColumnOfTheSignal) {
  InitCdbSignalTableGrid(&grid);
  ASSERT_EQ(ImportCanDatabase(path.c_str(), &grid, 3, 0), 5);
  ASSERT_EQ(grid.RowCount(), 6);   // the empty first row was filled, not left
  const char* expected[][CDB_COLUMNS] = {
      {"", "CAN3", "ECU", "Engine", "Speed", "UNSIGNED", "km/h", "0.5", "-10", "-10", "117.5", "0,8,I", "0x00000100,0",
       "", "0=Off,1=On", "Vehicle sp...", "256"},
      {"", "CAN3", "ECU", "Engine", "Torque", "SIGNED", "Nm", "-1", "0", "-32767", "32768", "8,16,I", "0x00000100,0",
       "", "", "", "256"},
      {"", "CAN3", "ECU", "Engine", "Gear", "UNSIGNED", "", "1", "0", "0", "7", "24,4,I", "0x00000100,0",
       "MUXER invalid ?!?", "", "", "256"},
      {"", "CAN3", "TCU", "Ext", "Mode", "UNSIGNED", "", "1", "0", "0", "255", "0,8,I", "0x00000200,1", "MUX_SIGNAL",
       "", "", "256"},
      {"", "CAN3", "TCU", "Ext", "Val", "UNSIGNED", "", "1", "0", "0", "255", "8,8,M", "0x00000200,1", "2,0,8,I", "",
       "", "256"},
  };
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < CDB_COLUMNS; ++c) EXPECT_EQ(Cell(c, r + 1), expected[r][c]) << "row " << r + 1 << " col " << c;
  EXPECT_TRUE(Questions::asked.empty());
}

TEST_F(CdbImport, SecondImportAsksOnceAndTheAnswerDecides) {
  struct Case {
    int answer;
    int written, rowCount;
    const char* status;
  } cases[] = {{6, 5, 6, "128"}, {7, 5, 11, "256"}, {2, 0, 6, "256"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    grid = CdbGrid();
    ASSERT_EQ(ImportCanDatabase(path.c_str(), &grid, 1, 0), 5);
    grid.SetCell(CDB_COL_VARNAME, 2, "TorqueVar");
    Questions::asked.clear();
    Questions::answers = {c.answer, c.answer};
    EXPECT_EQ(ImportCanDatabase(path.c_str(), &grid, 1, 0), c.written);
    ASSERT_EQ(Questions::asked.size(), 1u);
    EXPECT_NE(Questions::asked[0].find("\"ECU.Engine.Speed\""), std::string::npos);
    EXPECT_NE(Questions::asked[0].find("for Bus #1 ."), std::string::npos);
    EXPECT_EQ(grid.RowCount(), c.rowCount);
    EXPECT_EQ(Cell(CDB_COL_STATUS, grid.RowCount() - 1), c.status);
    EXPECT_EQ(Cell(CDB_COL_VARNAME, 2), "TorqueVar");   // kept by Yes, untouched by No and Cancel
  }
}

TEST_F(CdbImport, IgnoringTheBusMovesRowsToTheNewBus) {
  ASSERT_EQ(ImportCanDatabase(path.c_str(), &grid, 1, 0), 5);
  grid.SetCell(CDB_COL_VARNAME, 1, "SpeedVar");
  EXPECT_EQ(ImportCanDatabase(path.c_str(), &grid, 2, CDB_IMPORT_IGNORE_BUS), 5);
  EXPECT_TRUE(Questions::asked.empty());
  ASSERT_EQ(grid.RowCount(), 6);
  for (int r = 1; r < 6; ++r) {
    EXPECT_EQ(Cell(CDB_COL_BUS, r), "CAN2");
    EXPECT_EQ(Cell(CDB_COL_STATUS, r), "256");
  }
  EXPECT_EQ(Cell(CDB_COL_VARNAME, 1), "");
  // Without the option the other bus's rows stay and the signals are appended.
  EXPECT_EQ(ImportCanDatabase(path.c_str(), &grid, 4, 0), 5);
  EXPECT_EQ(grid.RowCount(), 11);
  EXPECT_TRUE(Questions::asked.empty());
}

TEST_F(CdbImport, ImportSearchFindsWhatTheLinearSearchFinds) {
  // Rows written by hand with other letter cases and a wildcard in a name: the import's search
  // finds the first of them, as the pattern search over the whole table does.
  InitCdbSignalTableGrid(&grid);
  const char* rows[][4] = {{"CAN1", "ecu", "ENGINE", "torque"}, {"can1", "ECU", "Engine", "Speed"},
                           {"CAN1", "ECU", "Engine", "Speed"}};
  for (auto& r : rows) {
    int row = AppendCdbSignalRow(&grid);
    for (int c = 0; c < 4; ++c) grid.SetCell(CDB_COL_BUS + c, row, r[c]);
  }
  Questions::answers = {6};
  EXPECT_EQ(ImportCanDatabase(path.c_str(), &grid, 1, 0), 5);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "Torque");
  EXPECT_EQ(Cell(CDB_COL_SIG, 2), "Speed");
  EXPECT_EQ(Cell(CDB_COL_STATUS, 2), "128");
  EXPECT_EQ(Cell(CDB_COL_STATUS, 3), "");   // the second Speed row is not met
  EXPECT_EQ(grid.RowCount(), 7);
}

TEST_F(CdbImport, MissingAndBrokenFiles) {
  LogCapture log;
  EXPECT_EQ(ImportCanDatabase((TempDbcDir() + "absent.dbc").c_str(), &grid, 1, 0), 0);
  EXPECT_EQ(grid.RowCount(), 2);
  // A syntax error keeps what was read before it.
  std::string broken = WriteTempDbc(std::string(kDbc).substr(0, std::string(kDbc).find("BO_ 2147484160")) +
                                        "BO_ 300 Bad: 8 ECU\n SG_ X : oops\n",
                                    "broken.dbc");
  grid = CdbGrid();
  EXPECT_EQ(ImportCanDatabase(broken.c_str(), &grid, 1, 0), 3);
  EXPECT_FALSE(log.Lines().empty());
  EXPECT_EQ(ImportCanDatabase("model.arxml", &grid, 1, 0), 0);
}

// A file of megabytes is read into a buffer of huge pages: every message of it arrives, the last
// one too, with CR LF line ends as with LF.
TEST_F(CdbImport, LargeFileArrivesWhole) {
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    std::string text = std::string("VERSION \"\"") + lineEnd + "BU_: ECU" + lineEnd;
    int messages = 0;
    while (text.size() < (size_t(5) << 19)) {   // 2.5 MiB: past one huge page
      // Extended identifiers: there are more messages than standard ones.
      text += "BO_ " + std::to_string(0x80000000u + unsigned(messages)) + " M" + std::to_string(messages) + ": 8 ECU" +
              lineEnd;
      text += " SG_ S" + std::to_string(messages) + " : 0|8@1+ (1,0) [0|255] \"\" ECU" + lineEnd;
      text += std::string(" SG_ Padding : 8|8@1+ (1,0) [0|255] \"a unit text\" ECU") + lineEnd;
      ++messages;
    }
    std::string big = WriteTempDbc(text, "large.dbc");
    grid = CdbGrid();
    ASSERT_EQ(ImportCanDatabase(big.c_str(), &grid, 1, 0), 2 * messages);
    EXPECT_EQ(Cell(CDB_COL_MSG, 2 * messages - 1), "M" + std::to_string(messages - 1));
    EXPECT_EQ(Cell(CDB_COL_SIG, 2 * messages - 1), "S" + std::to_string(messages - 1));
    EXPECT_EQ(Cell(CDB_COL_UNIT, 2 * messages), "a unit text");
  }
}

// Signals that cannot lie in their frame are reported one by one and give no row (so no variable).
TEST_F(CdbImport, AbsurdSignalsAreReportedAndLeftOut) {
  LogCapture log;
  const std::string absurd = WriteTempDbc(R"(VERSION ""
BU_: ECU
BO_ 256 Frame: 8 ECU
 SG_ Good : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ NoBits : 8|0@1+ (1,0) [0|0] "" ECU
 SG_ Negative : 16|-5@1+ (1,0) [0|0] "" ECU
 SG_ TooWide : 0|65@1+ (1,0) [0|0] "" ECU
 SG_ PastEnd : 64|8@1+ (1,0) [0|0] "" ECU
 SG_ FarOut : 2000|4@1+ (1,0) [0|0] "" ECU
)",
                                          "absurd.dbc");
  InitCdbSignalTableGrid(&grid);
  EXPECT_EQ(ImportCanDatabase(absurd.c_str(), &grid, 1, 0), 1);
  EXPECT_EQ(Cell(CDB_COL_SIG, 1), "Good");
  const std::string all = log.All();
  for (const char* name : {"NoBits", "Negative", "TooWide", "PastEnd", "FarOut"})
    EXPECT_NE(all.find(std::string("signal \"") + name + "\" of message \"Frame\" left out"), std::string::npos) << name << "\n" << all;
  EXPECT_EQ(all.find("\"Good\""), std::string::npos);
}

// An AUTOSAR file that yields no signal, is cut off, or is an entity bomb imports nothing and says so.
TEST_F(CdbImport, EmptyOrBrokenArxmlSaysSo) {
  std::string golden;
  ASSERT_TRUE(Plat_ReadRegularFile(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", 1 << 20, &golden));
  struct Case { const char* name; std::string text; const char* said; const char* why; } cases[] = {
      {"empty.arxml", "<AUTOSAR></AUTOSAR>", "\"empty.arxml\" holds no ECU configuration values: the import reads",
       "\"empty.arxml\" holds no ECU configuration values: the import reads CAN signals only from the ECU "
       "configuration values of Com and CanIf"},
      {"cut.arxml", golden.substr(0, golden.size() / 2), "is not a complete AUTOSAR file", "XML parse error at line "},
      {"bomb.arxml",
       "<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
       "<AUTOSAR><SHORT-NAME>&h;&h;&h;&h;&h;&h;&h;&h;</SHORT-NAME></AUTOSAR>",
       "is not a complete AUTOSAR file", "XML parse error at line 1: "},
  };
  for (const Case& c : cases) {
    LogCapture log;
    grid = CdbGrid();
    InitCdbSignalTableGrid(&grid);
    CdbImportReport report;
    EXPECT_EQ(ImportCanDatabase(WriteTempDbc(c.text, c.name).c_str(), &grid, 1, 0, &report), 0) << c.name;
    EXPECT_EQ(grid.RowCount(), 2) << c.name;
    EXPECT_NE(log.All().find(c.said), std::string::npos) << c.name << "\n" << log.All();
    EXPECT_EQ(CdbNoRowsReason(report).rfind(c.why, 0), 0u) << c.name << ": " << CdbNoRowsReason(report);
  }
  Arxml_ReleaseAllSlots();
}

// An ECUC file for bus 2: one row per extracted signal, the ARXML way of the duplicate question.
TEST_F(CdbImport, ArxmlGoldenRows) {
  static std::vector<std::string> captions;
  captions.clear();
  CdbSetMsgBoxHook([](const char*, const char* caption, int, int) {
    captions.push_back(caption);
    return 6;
  });
  const std::string path = std::string(VISTREL_SOURCE_DIR) + "/arxml/tests/data/ecuc_golden.arxml";
  ASSERT_EQ(ImportCanDatabase(path.c_str(), &grid, 2, 0), 6);
  const char* expected[][CDB_COLUMNS] = {
      {"", "CAN2", "NoCanNodeName1", "EngineTx", "Speed", "UNSIGNED", "", "1", "0", "0", "65535", "0,16,I", "0x000001F4,0", "", "", "", "256"},
      {"", "CAN2", "NoCanNodeName1", "EngineTx", "Temp", "SIGNED", "", "1", "0", "-128", "127", "23,8,M", "0x000001F4,0", "", "", "", "256"},
      {"", "CAN2", "NoCanNodeName1", "EngineTx", "Flag", "UNSIGNED", "", "1", "0", "0", "1", "24,1,", "0x000001F4,0", "", "", "", "256"},
      {"", "CAN2", "NoCanNodeName2", "BrakeRx", "Flag", "UNSIGNED", "", "1", "0", "0", "1", "24,1,", "0x000007FF,1", "", "", "", "256"},
      {"", "CAN2", "NoCanNodeName2", "BrakeRx", "Pressure", "UNSIGNED", "", "1", "0", "0", "15", "4,4,I", "0x000007FF,1", "", "", "", "256"},
      {"", "CAN2", "NoCanNodeName2", "BrakeRx", "Mode", "INVALID", "", "1", "0", "0", "0", "8,3,", "0x000007FF,1", "", "", "", "256"},
  };
  ASSERT_EQ(grid.RowCount(), 7);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < CDB_COLUMNS; ++c) EXPECT_EQ(Cell(c, r + 1), expected[r][c]) << "row " << r + 1 << " col " << c;
  // The same file again: the question comes once with the ARXML caption, Yes replaces every row.
  grid.SetCell(CDB_COL_VARNAME, 1, "Keep");
  ASSERT_EQ(ImportCanDatabase(path.c_str(), &grid, 2, 0), 6);
  EXPECT_EQ(captions, std::vector<std::string>{"Loading ARXML: Signal already defined"});
  EXPECT_EQ(grid.RowCount(), 7);
  EXPECT_EQ(Cell(CDB_COL_VARNAME, 1), "Keep");
  EXPECT_EQ(Cell(CDB_COL_STATUS, 6), "128");
}

// The golden file as a tool writes it in Windows-1252 (a declaration expat has no decoder of its
// own for): the same rows, its letters beyond ASCII read as Windows-1252.
TEST_F(CdbImport, ArxmlInWindows1252) {
  std::string text;
  ASSERT_TRUE(Plat_ReadRegularFile(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", 1 << 20, &text));
  const std::string declared = "encoding=\"UTF-8\"";
  const size_t at = text.find(declared);
  ASSERT_LT(at, 40u);
  text.replace(at, declared.size(), "encoding=\"windows-1252\"");
  for (size_t at = 0; (at = text.find("Temp<", at)) != std::string::npos; at += 6) text.replace(at, 4, "T\xe4mp");
  CdbGrid utf8;
  ASSERT_EQ(ImportCanDatabase(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", &utf8, 1, 0), 6);
  ASSERT_EQ(ImportCanDatabase(WriteTempDbc(text, "ecuc_1252.arxml").c_str(), &grid, 1, 0), 6);
  for (int r = 1; r < utf8.RowCount(); ++r)
    for (int c = 0; c < CDB_COLUMNS; ++c)
      EXPECT_EQ(Cell(c, r), c == CDB_COL_SIG && utf8.Cell(c, r) == "Temp" ? "T\xc3\xa4mp" : utf8.Cell(c, r)) << r << " " << c;
  Arxml_ReleaseAllSlots();
}

}  // namespace
