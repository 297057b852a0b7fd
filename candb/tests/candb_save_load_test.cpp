// A DBC file through the CANdb tab, the conversion into variables, a save and a load: the numbers
// and texts say the same in the table, in the application file and in the variables; what the
// records cannot hold is told at the save; a signal marked for sending sends after all of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/can_database.h"
#include "candb/cdb_to_variable.h"
#include "link/var_helpers.h"
#include "dbc_test_util.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "tests/support/terminal_harness.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line of the text that begins with the prefix and holds the key text, without its CR LF.
std::string LineWith(const std::string& text, const std::string& prefix, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(prefix, 0) == 0 && line.find(key) != std::string::npos) return line;
  }
  return "";
}

// The value of a two-letter key of a record line ("ma=16383.75," gives 16383.75).
std::string Field(const std::string& line, const char* key) {
  size_t at = line.find(std::string(",") + key + "=");
  if (at == std::string::npos) return "";
  at += 4;
  size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line.find(',', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int RowOf(const char* signal) {
  for (int r = 1; r < CdbSignalTable.RowCount(); ++r)
    if (CdbSignalTable.Cell(CDB_COL_SIG, r) == signal) return r;
  return -1;
}

class CdbSaveLoad : public ::testing::Test {
protected:
  void SetUp() override {
    CdbSetMsgBoxHook([](const char*, const char*, int, int) { return 6; });
    Boot(nullptr, false);
  }
  void TearDown() override {
    Harness_Shutdown();
    CdbSetMsgBoxHook(nullptr);
  }
  void Boot(const char* appFile, bool run) {
    Harness_Shutdown();
    HarnessBootOptions boot;
    boot.appFile = appFile;
    boot.run = run;
    ASSERT_EQ(Harness_Boot(boot), 1);
    CdbTab_Init();
    CdbTab_ProgramLoaded();
  }
  // The file imported for bus 1, every signal connected (for sending when `transmit`), converted
  // and the application saved; the saved text.
  std::string ImportConvertSave(const std::string& dbc, const char* name, bool transmit = false) {
    ClearCdbSignalTable();
    EXPECT_GT(CdbTab_ImportFile(WriteTempDbc(dbc, name).c_str(), 1, 0), 0);
    for (int r = 1; r < CdbSignalTable.RowCount(); ++r)
      SetCdbSignalMapping(r, CDB_MAP_CONNECT | (transmit ? CDB_MAP_TX : CDB_MAP_RX));
    EXPECT_GT(CdbConvertSignalsToVars(&CdbSignalTable), 0);
    app = TempDbcDir() + name + ".rxb";
    EXPECT_EQ(SaveProgramFile(app.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    return ReadText(app);
  }
  std::string app;
};

TEST_F(CdbSaveLoad, NumbersKeepTheirDigitsThroughTableFileAndVariable) {
  struct Case {
    const char* signal;
    const char* inFile;   // the maximum as the file writes it
    const char* cell;     // the table after the import
    const char* saved;    // the records' float, as the file and the variable hold it
    const char* loaded;   // the table after a load of the saved file
  } cases[] = {
      {"Quarter", "16383.75", "16383.75", "16383.75", "16383.75"},
      {"Hundred", "100", "100", "100", "100"},
      {"Tenth", "0.1", "0.1", "0.1", "0.1"},
      {"Small", "1e-05", "1e-05", "1e-05", "1e-05"},
      {"Fine", "0.000123456789", "0.000123456789", "0.00012345679", "0.00012345679"},
      {"Big", "4294967295", "4294967295", "4.2949673e+09", "4.2949673e+09"},
      {"Huge", "1e+308", "1e+308", "3.4028235e+38", "3.4028235e+38"},
  };
  std::string dbc = "BO_ 256 Num: 8 ECU\n";
  for (const Case& c : cases) dbc += std::string(" SG_ ") + c.signal + " : 0|16@1+ (1,0) [0|" + c.inFile + "] \"\" X\n";
  const std::string text = ImportConvertSave(dbc, "numbers.dbc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAX, RowOf(c.signal)), c.cell);
    EXPECT_EQ(Field(LineWith(text, "ms ", std::string("sn=\"") + c.signal + "\""), "ma"), c.saved);
    EXPECT_EQ(Field(LineWith(text, "v ", std::string("vn=\"") + c.signal + "\""), "ma"), c.saved);
  }
  // A save of the loaded file writes the same numbers again.
  Boot(app.c_str(), false);
  const std::string again = TempDbcDir() + "numbers_again.rxb";
  ASSERT_EQ(SaveProgramFile(again.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  const std::string textAgain = ReadText(again);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAX, RowOf(c.signal)), c.loaded);
    for (const char* prefix : {"ms ", "v "}) {
      const std::string key = std::string(prefix[0] == 'm' ? "sn=\"" : "vn=\"") + c.signal + "\"";
      EXPECT_EQ(LineWith(textAgain, prefix, key), LineWith(text, prefix, key));
    }
  }
}

TEST_F(CdbSaveLoad, SaveTellsWhatTheRecordsCannotHold) {
  std::string states;
  for (int i = 0; i < 30; ++i) states += " " + std::to_string(i) + " \"State_" + (i < 10 ? "0" : "") + std::to_string(i) + "\"";
  struct Case {
    const char* name;
    std::string dbc;
    std::vector<std::string> report;
  } cases[] = {
      {"clean", "BO_ 400 Clean: 8 ECU\n SG_ Speed : 0|16@1+ (0.1,-40) [-40|6513.5] \"km/h\" X\nVAL_ 400 Speed 0 \"Off\" ;\n",
       {}},
      {"cut",
       "BO_ 400 Cut: 8 ECU\n"
       " SG_ Torque : 0|16@1+ (1,0) [0|100] \"Newtonmeter\" X\n"
       " SG_ State : 16|8@1+ (1,0) [0|29] \"\" X\n"
       " SG_ Dbl : 0|64@1- (1,0) [0|0] \"\" X\n"
       " SG_ Res : 24|8@1+ (0.000123456789,0) [0|1] \"\xce\xa9\" X\n"
       "CM_ SG_ 400 Torque \"Torque at the shaft\";\n"
       "VAL_ 400 State" + states + " ;\n"
       "SIG_VALTYPE_ 400 Dbl : 2;\n",
       {"Save: CAN database units longer than 8 characters cut: 1",
        "Save: CAN database value tables longer than 255 characters cut after their last whole entry: 1",
        "Save: CAN database signal comments not saved (the records hold none): 1",
        "Save: CAN database numbers beyond the 32-bit float range saved as the largest float: 2",
        "Save: CAN database numbers rounded to the 7 digits of a 32-bit float: 1",
        "Save: CAN database characters without a Windows-1252 form saved as '?': 1"}},
      // A text encoded twice over already: its Windows-1252 bytes are sound UTF-8 and load as such.
      {"twice encoded",
       "BO_ 400 Twice: 8 ECU\n SG_ Temp : 0|16@1+ (0.1,0) [0|100] \"(c\xc3\x82\xc2\xb0" "C)\" X\n"
       " SG_ Plain : 16|8@1+ (1,0) [0|1] \"\xc2\xb0" "C\" X\nVAL_ 400 Plain 1 \"\xc3\x82\xc2\xb0\" ;\n",
       {"Save: CAN database texts that will load as other characters (their Windows-1252 bytes read as UTF-8): 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ImportConvertSave(c.dbc, (std::string(c.name) + ".dbc").c_str());
    EXPECT_EQ(APPL_SaveReport(), c.report);
    if (std::string(c.name) == "cut") {
      // The value table ends behind its last whole entry, in the records and in the variable.
      std::string kept;   // 22 entries of 11 and 12 characters: 253 characters
      for (int i = 0; i < 22; ++i) kept += (i ? "," : "") + std::to_string(i) + "=State_" + (i < 10 ? "0" : "") + std::to_string(i);
      EXPECT_EQ(Field(LineWith(text, "ms ", "sn=\"State\""), "vt"), "\"" + kept + "\"");
      EXPECT_EQ(Field(LineWith(text, "v ", "vn=\"State\""), "vt"), Field(LineWith(text, "ms ", "sn=\"State\""), "vt"));
      EXPECT_EQ(Field(LineWith(text, "ms ", "sn=\"Res\""), "un"), "\"?\"");
    }
  }
}

TEST_F(CdbSaveLoad, TextsAreWindows1252InTheFileAndTheTerminalsOwnInTheVariable) {
  struct Case {
    const char* name;
    const char* inFile;     // the unit's bytes in the DBC file
    const char* cell;       // the table (UTF-8)
    const char* record;     // the records (Windows-1252)
    const char* terminal;   // the variable's unit (the terminal's character set)
  } cases[] = {
      {"Ascii", "km/h", "km/h", "km/h", "km/h"},
      {"Ansi", "\xb0" "C", "\xc2\xb0" "C", "\xb0" "C", "\xf8" "C"},
      {"Utf8", "\xc2\xb0" "/s", "\xc2\xb0" "/s", "\xb0" "/s", "\xf8" "/s"},
      {"Micro", "\xb5s", "\xc2\xb5s", "\xb5s", "\xe6s"},
      // Beyond the tool's own table: the terminal's set has the letter elsewhere, or lacks it.
      {"Ring", "\xc5", "\xc3\x85", "\xc5", "\x8f"},
      {"Euro", "\x80/kWh", "\xe2\x82\xac/kWh", "\x80/kWh", "?/kWh"},
  };
  std::string dbc = "BO_ 300 Cs: 8 ECU\n";
  for (const Case& c : cases) dbc += std::string(" SG_ ") + c.name + " : 0|8@1+ (1,0) [0|3] \"" + c.inFile + "\" X\n";
  dbc += "VAL_ 300 Ansi 0 \"Aus\" 1 \"W\xe4rme\" ;\nVAL_ 300 Utf8 1 \"W\xc3\xa4rme\" ;\n";
  CdbImportReport told;   // what the conversion logs of its own
  std::string text;
  {
    CdbReportScope scope(&told);
    text = ImportConvertSave(dbc, "charset.dbc");
  }
  EXPECT_EQ(told.log, std::vector<std::string>{"W: Variable \"Euro\": 1 character of the unit \"\xe2\x82\xac/kWh\" the "
                                               "terminal's character set lacks: shown as '?'"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_UNIT, RowOf(c.name)), c.cell);
    EXPECT_EQ(Field(LineWith(text, "ms ", std::string("sn=\"") + c.name + "\""), "un"), std::string("\"") + c.record + "\"");
    const EEP_VarDef* v = VAR_GetDef(FindVariableDef(c.name));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->unit, c.terminal);
  }
  // Value texts: UTF-8 in the table; in the records and the variable Windows-1252, which the
  // terminal's display reads.
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, RowOf("Ansi")), "0=Aus,1=W\xc3\xa4rme");
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, RowOf("Utf8")), "1=W\xc3\xa4rme");
  EXPECT_STREQ(VAR_GetDef(FindVariableDef("Utf8"))->valueTable, "1=W\xe4rme");
  EXPECT_EQ(Field(LineWith(text, "ms ", "sn=\"Ansi\""), "vt"), "\"0=Aus,1=W\xe4rme\"");
  Boot(app.c_str(), false);
  for (const Case& c : cases) EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_UNIT, RowOf(c.name)), c.cell) << c.name;
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, RowOf("Ansi")), "0=Aus,1=W\xc3\xa4rme");
}

// A signal connected for sending: the variable sends on its message after the conversion, and
// after a save and a load; so does a variable of a file that carries the mark in the flags alone
// or, as files of the conversion before did, in the access byte alone.
TEST_F(CdbSaveLoad, ASignalMarkedForSendingSendsAfterConvertSaveAndLoad) {
  const std::string text =
      ImportConvertSave("BO_ 801 TxMsg: 8 ECU\n SG_ TxSig : 0|8@1+ (1,0) [0|255] \"\" X\n", "send.dbc", true);
  const std::string record = LineWith(text, "v ", "vn=\"TxSig\"");
  ASSERT_NE(record.find(",ar=4,fl=4,"), std::string::npos) << record;
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    bool sends;
  } cases[] = {
      {"as saved", ",ar=4,fl=4,", ",ar=4,fl=4,", true},
      {"flags alone", ",ar=4,fl=4,", ",ar=0,fl=4,", true},
      {"access alone", ",ar=4,fl=4,", ",ar=4,", true},
      {"no mark", ",ar=4,fl=4,", ",ar=0,", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string variant = text;
    variant.replace(variant.find(record), record.size(), std::string(record).replace(record.find(c.from), std::strlen(c.from), c.to));
    const std::string path = TempDbcDir() + "send_variant.rxb";
    std::ofstream(path, std::ios::binary) << variant;
    for (int pass = 0; pass < 2; ++pass) {   // the file, then the file saved again after its load
      Boot(path.c_str(), true);
      Harness_RecordSentFrames(true);
      Harness_ScheduleCommand("TxSig=7", Harness_TickCount() + 2);
      Harness_Tick(6);
      const std::vector<std::string> frames = Harness_SentFrames();
      bool sent = false;
      for (const std::string& f : frames) sent |= f.find(" 321#07") != std::string::npos;
      EXPECT_EQ(sent, c.sends) << "pass " << pass;
      Harness_RecordSentFrames(false);
      if (pass == 0) ASSERT_EQ(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    }
  }
}

// Two signals of one name in a message become two variables, and a frame reaches both.
TEST_F(CdbSaveLoad, SignalsThatShareANameBecomeVariablesOfTheirOwn) {
  ImportConvertSave("BO_ 2364540158 EEC: 8 ECU\n"
                    " SG_ Lock___Front_ : 8|2@1+ (1,0) [0|3] \"\" X\n"
                    " SG_ Lock___Front_ : 10|2@1+ (1,0) [0|3] \"\" X\n",
                    "twins.dbc");
  Boot(app.c_str(), true);
  Harness_ScheduleCanFrame("0CF004FE#0009000000000000", Harness_TickCount() + 1);   // 1 at bit 8, 2 at bit 10
  Harness_Tick(4);
  std::string first, second;
  ASSERT_TRUE(Harness_ReadVariable("Lock___Front_", &first));
  ASSERT_TRUE(Harness_ReadVariable("Lock___Front__2", &second));
  EXPECT_EQ(first, "1");
  EXPECT_EQ(second, "2");
}

// The node chosen for transmission goes with the application: saved, loaded back, and a new
// application starts without the old one's. Its signals keep their transmit marks.
TEST_F(CdbSaveLoad, TheNodeForTransmissionIsSavedAndLoadedWithTheApplication) {
  ClearCdbSignalTable();
  ASSERT_GT(CdbTab_ImportFile(WriteTempDbc("BO_ 256 Dash: 8 Dashboard\n SG_ Lamp : 0|8@1+ (1,0) [0|255] \"\" X\n"
                                           "BO_ 257 Eng: 8 Engine\n SG_ Rpm : 0|16@1+ (1,0) [0|9000] \"\" X\n",
                                           "txnode.dbc").c_str(),
                              1, 0),
            0);
  CdbTab_SetTxNode("Dashboard");
  app = TempDbcDir() + "txnode.rxb";
  ASSERT_EQ(SaveProgramFile(app.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  EXPECT_NE(ReadText(app).find("t tx_node_name=\"Dashboard\""), std::string::npos);
  CdbTab_SetTxNode("");   // what the tool holds now is not what comes back
  Boot(app.c_str(), false);
  EXPECT_EQ(CdbTxNodeName, "Dashboard");
  EXPECT_NE(CdbSignalTable.Cell(CDB_COL_MAPPING, RowOf("Lamp")).find(",T"), std::string::npos);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAPPING, RowOf("Rpm")).find(",T"), std::string::npos);
  Boot(nullptr, false);
  EXPECT_EQ(CdbTxNodeName, "");
}

}  // namespace
