// The definitions file: what is written reads back, and the reader's rules for odd lines.
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "can/tests/can_sim_fixture.h"
#include "tests/support/log_since.h"

namespace {
// Checks the definitions file in both directions. A test either fills the simulator, saves,
// compares the text and loads it into a cleared state, or writes lines by hand and looks at what
// the loader makes of them. WriteFile and ReadFile work in binary mode, so the \r\n line ends are
// compared as they stand in the file. CanSim is global, so a test that loads repeatedly calls
// CanSim_Init in between to start from an empty table.
class CanSimFile : public CanSimFixture {
 protected:
  // Each test has a file of its own: CTest runs the tests of this file side by side.
  std::string path = ::testing::TempDir() + "can_sim_file_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
  void TearDown() override {
    // The file goes first, then the fixture's own clean-up, which this override would otherwise
    // replace.
    std::remove(path.c_str());
    CanSimFixture::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the text is completely on disk
  // before a load opens the file.
  void WriteFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

constexpr const char* kHeader =
    "CANSimulatorOptions=3\r\n"
    "# CAN Signal Definitions: Name, Value, Stimulus, Cycle/ms, MessageID, BusNr, LSBit, nBits, ByteOrder, "
    "DataType, Factor, Offset, Min, Max, Multiplexer\r\n";

TEST_F(CanSimFile, WrittenDefinitionsReadBackTheSame) {
  int a = AddSignal("Speed", 0x123, 2, 4, 12, "isin(tsim_ms/1)*0.5+10", 100, "", 'M', 'S');
  CanSim.signalDefs[a].factor = 0.25f;
  CanSim.signalDefs[a].offset = -3.5f;
  CanSim.signalDefs[a].minimum = -100;
  CanSim.signalDefs[a].flags = 5;
  CanSim.value[a] = 12.75;
  int b = AddSignal("Mx \"q\" \\", 0x18FEF100 | CANID_EXTENDED, 255, 8, 8, "", 0, "2,0,8,I", 'I', 'F');
  CanSim.value[b] = 0;
  std::snprintf(CanSim.actions[0].ifText, 80, "tsim > 1");
  std::snprintf(CanSim.actions[0].thenText, 255, "sim.print(\"a\\nb\"): sim.x = 1");
  // Raw control characters would break a format of one record per line, so they are written as
  // escapes. Index 150 also shows that an action keeps its place when the lines between are empty.
  std::snprintf(CanSim.actions[150].ifText, 80, "line\nfeed\r\b\f");
  std::snprintf(CanSim.buttons[2].caption, 255, "\"Go\"");
  std::snprintf(CanSim.buttons[2].onClick, 255, "sim.Speed = 1");
  CanSim.options = 0x123;
  CanSim.updateIntervalMs = 50;
  ASSERT_EQ(CanSim_SaveDefinitions(path.c_str()), 1);
  std::string text = ReadFile();
  // The options are written in decimal: 0x123 = 291.
  EXPECT_NE(text.find("\r\nCANSimulatorOptions=291\r\nUpdateInterval_ms=50\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Speed\",12.75,\"isin(tsim_ms/1)*0.5+10\",100,\"0x123\",2,4,12,\"M\",\"S\",0.25,-3.5,-100,1000,\"\",5,\r\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("\"Mx \\\"q\\\" \\\\\",,\"\",0,\"0x18FEF100\",255,"), std::string::npos) << "0 as an empty field";
  EXPECT_NE(text.find("ConditionalAction,150,\"line\\nfeed\\r\\b\\f\",\"\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("ProgrammableButton,2,\"\\\"Go\\\"\",\"sim.Speed = 1\"\r\n"), std::string::npos);

  // A full copy to compare with, as CanSim_Init empties the global state before the load.
  CanSimState* saved = new CanSimState(CanSim);
  CanSim_Init();
  // This bit is not taken from the file: the load replaces the other options but keeps the current
  // window marker.
  CanSim.options = CANSIM_OPT_WINDOW_OPEN;
  ASSERT_EQ(CanSim_LoadDefinitions(path.c_str()), 1);
  EXPECT_EQ(CanSim.signalCount, 2);
  EXPECT_EQ(CanSim.options, 0x123 | CANSIM_OPT_WINDOW_OPEN) << "the window marker stays as it was";
  EXPECT_EQ(CanSim.updateIntervalMs, 50);
  for (int s = 0; s < 2; ++s) {
    const CANdbFileDef &x = CanSim.signalDefs[s], &y = saved->signalDefs[s];
    EXPECT_STREQ(x.varName, y.varName);
    EXPECT_STREQ(x.mux, y.mux);
    EXPECT_EQ(x.idWord, y.idWord) << s;
    EXPECT_EQ(x.bus, y.bus) << s;
    EXPECT_EQ(x.startBit, y.startBit) << s;
    EXPECT_EQ(x.nbits, y.nbits) << s;
    EXPECT_EQ(x.byteOrder, y.byteOrder) << s;
    EXPECT_EQ(x.type, y.type) << s;
    EXPECT_EQ(x.flags, y.flags) << s;
    EXPECT_EQ(x.cycle, y.cycle) << s;
    EXPECT_EQ(x.factor, y.factor) << s;
    EXPECT_EQ(x.offset, y.offset) << s;
    EXPECT_EQ(x.minimum, y.minimum) << s;
    EXPECT_EQ(x.maximum, y.maximum) << s;
    EXPECT_EQ(CanSim.value[s], saved->value[s]) << s;
    EXPECT_STREQ(CanSim.stimulus[s], saved->stimulus[s]) << s;
  }
  for (int i : {0, 150}) {
    EXPECT_STREQ(CanSim.actions[i].ifText, saved->actions[i].ifText) << i;
    EXPECT_STREQ(CanSim.actions[i].thenText, saved->actions[i].thenText) << i;
  }
  EXPECT_STREQ(CanSim.buttons[2].caption, "\"Go\"");
  EXPECT_STREQ(CanSim.buttons[2].onClick, "sim.Speed = 1");
  // A loaded caption is marked as changed, while the definitions as a whole count as unmodified
  // after a load.
  EXPECT_EQ(CanSim.buttons[2].captionDirty, 1);
  EXPECT_EQ(CanSim.modified, 0);
  delete saved;
}

// Values the six digits of "%g" cannot hold are written with the digits they need, so that a
// save and load gives them back exactly (the application file keeps them the same way).
TEST_F(CanSimFile, NumbersReadBackExactly) {
  struct Case {
    double value;
    float factor, maximum;
    const char* text;   // value, then factor .. maximum as written
  } cases[] = {
      {16383.75, 0.1f, 6553.5f, "\"N\",16383.75,\"\",0,\"0x001\",1,0,16,\"I\",\"U\",0.1,0,0,6553.5,"},
      {1234567.0, 1e-7f, 3.4028235e38f, "\"N\",1234567,\"\",0,\"0x001\",1,0,16,\"I\",\"U\",1e-07,0,0,3.4028235e+38,"},
      {-0.1, 0.3f, 100.0f, "\"N\",-0.1,\"\",0,\"0x001\",1,0,16,\"I\",\"U\",0.3,0,0,100,"},
  };
  // Six digits would turn 16383.75 into 16383.8 and 1234567 into 1.23457e+06. The float columns
  // get only the digits a float needs, so 0.1f is written as 0.1 and not as 0.100000001.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Empties the table, so the new signal has index 0 again, the index read after the load.
    CanSim_Init();
    int s = AddSignal("N", 1, 1, 0, 16, "", 0, "", 'I', 'U');
    CanSim.value[s] = c.value;
    CanSim.signalDefs[s].factor = c.factor;
    CanSim.signalDefs[s].minimum = 0;
    CanSim.signalDefs[s].maximum = c.maximum;
    ASSERT_EQ(CanSim_SaveDefinitions(path.c_str()), 1);
    EXPECT_NE(ReadFile().find(c.text), std::string::npos) << ReadFile();
    CanSim_Init();
    ASSERT_EQ(CanSim_LoadDefinitions(path.c_str()), 1);
    // Exact comparison is intended: the written digits must identify the same binary number.
    EXPECT_EQ(CanSim.value[0], c.value);
    EXPECT_EQ(CanSim.signalDefs[0].factor, c.factor);
    EXPECT_EQ(CanSim.signalDefs[0].maximum, c.maximum);
  }
}

TEST_F(CanSimFile, FullTablesAndIgnoredLines) {
  std::string text = kHeader;
  // One signal more than the table holds. S256 is dropped, and the lines after it are still read.
  for (int i = 0; i < 257; ++i)
    text += "\"S" + std::to_string(i) + "\",1,,0,\"0x" + std::to_string(100 + i) + "\",1,0,8,\"I\",\"U\",1,0,0,255\r\n";
  // 199 is the last valid action index; the line with 200 is ignored. The same goes for button 2
  // and button 3 below.
  text += "ConditionalAction,199,\"1\",\"sim.a = 1\"\r\nConditionalAction,200,\"1\",\"x\"\r\n";
  text += "ProgrammableButton,2,\"B\",\"\"\r\nProgrammableButton,3,\"C\",\"\"\r\n";
  text += "\"NoComma\",1\r\nnot a line at all\r\n";
  WriteFile(text);
  ASSERT_EQ(CanSim_LoadDefinitions(path.c_str()), 1);
  EXPECT_EQ(CanSim.signalCount, 256);
  EXPECT_STREQ(CanSim.signalDefs[255].varName, "S255");
  EXPECT_EQ(CanSim.signalDefs[255].maximum, 255);
  EXPECT_STREQ(CanSim.actions[199].thenText, "sim.a = 1");
  EXPECT_STREQ(CanSim.buttons[2].caption, "B");
  // Must be a reference: the one filled line is recognised by its address. All others being empty
  // shows that the entry with index 200 did not land in another line.
  for (const CanSim_ActionLine& a : CanSim.actions)
    if (&a != &CanSim.actions[199]) {
      EXPECT_STREQ(a.ifText, "");
    }
  EXPECT_STREQ(CanSim.buttons[0].caption, "");
  EXPECT_STREQ(CanSim.buttons[1].caption, "");
}

TEST_F(CanSimFile, OldFilesWithoutBusColumnAndOddFields) {
  WriteFile(
      "# CAN Signal Definitions: Name, Value, Stimulus, Cycle/ms, MessageID, LSBit, nBits\r\n"
      "\"Old\",2.5,,10,\"0x0123\",16,4,\"M\",\"s\",0.5,0,-8,7\r\n"
      "\"Std\",,\"tsim\",0,\"0x123\",0,8,\"I\",\"U\",1,0,0,1,\"1,0,4,I\",4\r\n"
      "\"Bare\",,,0,0x555,0,8,I,U,1,0,0,1,\r\n"
      "  \"Esc\\q\\\\\",,\"a\\tb\",0,\"0x1\",0,8,\"I\",\"U\",1,0,0,1\r\n");
  // The header has no BusNr column, so the field after the identifier is read as LSBit and each
  // signal gets bus 1.
  ASSERT_EQ(CanSim_LoadDefinitions(path.c_str()), 1);
  ASSERT_EQ(CanSim.signalCount, 4);
  const CANdbFileDef& old = CanSim.signalDefs[0];
  EXPECT_EQ(old.bus, 1);
  // Four digits in "0x0123" make the identifier extended although the value would fit a standard
  // one.
  EXPECT_EQ(old.idWord, 0x123u | CANID_EXTENDED);
  EXPECT_EQ(old.startBit, 16);
  EXPECT_EQ(old.nbits, 4);
  EXPECT_EQ(old.byteOrder, 'M');
  EXPECT_EQ(old.type, 's');
  EXPECT_EQ(old.maximum, 7);
  EXPECT_EQ(CanSim.value[0], 2.5);
  EXPECT_EQ(CanSim.signalDefs[1].idWord, 0x123u);
  EXPECT_STREQ(CanSim.signalDefs[1].mux, "1,0,4,I");
  EXPECT_EQ(CanSim.signalDefs[1].flags, 4);
  EXPECT_STREQ(CanSim.stimulus[1], "tsim");
  EXPECT_EQ(CanSim.signalDefs[2].idWord, 0u) << "an unquoted identifier reads as empty";
  EXPECT_EQ(CanSim.signalDefs[2].byteOrder, 0);
  // An unknown escape loses its backslash, \q becomes q, and a double one gives a single
  // backslash. The blanks before the opening quote are skipped.
  EXPECT_STREQ(CanSim.signalDefs[3].varName, "Escq\\");
  EXPECT_STREQ(CanSim.stimulus[3], "atb") << "other escapes keep the letter";
  char id[16];
  CanSim_FormatMessageId(old.idWord, id, sizeof id);
  // Eight digits keep the identifier extended when the definitions are saved and loaded again.
  EXPECT_STREQ(id, "0x00000123");
}

// The whole-number columns of a signal line go into fields of 8, 16 and 32 bits: a number at either
// end of its field reads and writes back as it stands; one past it leaves the line out and the log
// names the file's line, the column and the range (bus 300 was read as 44, LSBit 32768 as -32768,
// flags 256 as 0, a cycle beyond 32 bits as 2147483647).
TEST_F(CanSimFile, NumbersBeyondTheirFieldLeaveTheLineOutAndAreTold) {
  struct Column {
    const char* name;
    int cell;   // 0-based column of the signal line
    // 64 bits wide, so that lo - 1 and hi + 1 can be formed even for the 32-bit cycle without
    // overflow.
    int64_t lo, hi;
    // Reads the field the column ends up in, widened so that all columns compare with the same
    // type.
    int64_t (*stored)(const CANdbFileDef&);
  } columns[] = {
      {"Cycle/ms", 3, INT32_MIN, INT32_MAX, [](const CANdbFileDef& d) -> int64_t { return d.cycle; }},
      {"BusNr", 5, 0, 255, [](const CANdbFileDef& d) -> int64_t { return d.bus; }},
      {"LSBit", 6, INT16_MIN, INT16_MAX, [](const CANdbFileDef& d) -> int64_t { return d.startBit; }},
      {"nBits", 7, INT16_MIN, INT16_MAX, [](const CANdbFileDef& d) -> int64_t { return d.nbits; }},
      {"flags", 15, 0, 255, [](const CANdbFileDef& d) -> int64_t { return d.flags; }},
  };
  // Spelled exactly as the writer would: value 0 as an empty cell, the identifier with three
  // digits. The save below must reproduce the line character by character.
  const std::vector<std::string> cells = {"\"N\"", "", "\"\"", "0", "\"0x001\"", "1", "0", "8", "\"I\"", "\"U\"",
                                          "1", "0", "0", "255", "\"\"", "0"};
  for (const Column& c : columns) {
    // Both ends of the range must be kept, and their outer neighbours refused. For BusNr these are
    // 0 and 255 against -1 and 256.
    for (int64_t v : {c.lo, c.hi, c.lo - 1, c.hi + 1}) {
      std::vector<std::string> line = cells;
      line[size_t(c.cell)] = std::to_string(v);
      std::string text;
      for (const std::string& cell : line) text += (text.empty() ? "" : ",") + cell;
      SCOPED_TRACE(text);
      WriteFile(std::string(kHeader) + text + "\r\n");
      // Taken before the load, so that messages from earlier rounds are not searched.
      const int logged = LogMark();
      CanSim_Init();
      CanSim_LoadDefinitions(path.c_str());
      const std::string told = LogTextSince(logged);
      if (v >= c.lo && v <= c.hi) {
        ASSERT_EQ(CanSim.signalCount, 1);
        EXPECT_EQ(c.stored(CanSim.signalDefs[0]), v);
        EXPECT_EQ(told.find("left out"), std::string::npos) << told;
        ASSERT_EQ(CanSim_SaveDefinitions(path.c_str()), 1);
        EXPECT_NE(ReadFile().find(text), std::string::npos) << ReadFile();
      } else {
        // The file's only signal line was refused as a whole; the number is not clamped or cut to
        // fit.
        EXPECT_EQ(CanSim.signalCount, 0);
        const std::string range = std::to_string(c.lo) + ".." + std::to_string(c.hi);
        EXPECT_NE(told.find("line 3: " + std::string(c.name) + " " + std::to_string(v) + " is outside " + range),
                  std::string::npos) << told;
      }
    }
  }
}

TEST_F(CanSimFile, MissingFileLeavesNoSignalsAndInitLoadsTheStoredFile) {
  AddSignal("Keep", 0x1, 1, 0, 8);
  std::snprintf(CanSim.actions[3].ifText, 80, "kept");
  EXPECT_EQ(CanSim_LoadDefinitions((path + ".none").c_str()), 0);
  // A failed load still empties the signal table, but it leaves the action lines alone.
  EXPECT_EQ(CanSim.signalCount, 0);
  EXPECT_STREQ(CanSim.actions[3].ifText, "kept");
  WriteFile(std::string(kHeader) + "\"Stored\",,,0,\"0x7\",1,0,8,\"I\",\"U\",1,0,0,1\r\n");
  // CanSim_Init loads the file named here, so it ends with one signal instead of none,
  // initialising but not running.
  std::snprintf(CanSim.path, sizeof CanSim.path, "%s", path.c_str());
  CanSim_Init();
  EXPECT_EQ(CanSim.signalCount, 1);
  EXPECT_STREQ(CanSim.signalDefs[0].varName, "Stored");
  EXPECT_EQ(CanSim.initialising, 1);
  EXPECT_EQ(CanSim.running, 0);
  // The path outlives CanSim_Init, and TearDown deletes the file, so a later initialisation must
  // not find it here.
  CanSim.path[0] = 0;
}

TEST_F(CanSimFile, RecentFilesKeepFourWithoutDuplicates) {
  // Entries already in the list would shift the positions checked below.
  for (auto& r : CanSim.recentFiles) r[0] = 0;
  for (const char* p : {"a.csv", "b.csv", "A.CSV", "c.csv", "d.csv", "e.csv"}) CanSim_AddRecentFile(p);
  EXPECT_STREQ(CanSim.recentFiles[0], "e.csv");
  // A.CSV equals a.csv when case is ignored, and the repeat does not move the entry to the front.
  // The list therefore grows from b, a to d, c, b, a, and e.csv then pushes a.csv out, which
  // leaves b.csv last.
  EXPECT_STREQ(CanSim.recentFiles[3], "b.csv");
}
}  // namespace
