// The Variables tab without its window: definitions into cells and back, Apply and Undo, the check
// messages under the grid and in the panel, the signal-definition texts and the value-table editor.
#include "design/project/var_defs_grid.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "candb/cdb_to_variable.h"
#include "candb/candb_tab_state.h"
#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/project/project_services.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "tests/support/cell_edit_cases.h"
#include "tests/support/terminal_harness.h"

namespace {
// A letter and a number as one name ("S12"), built piece by piece.
std::string Numbered(char letter, int n) {
  std::string name(1, letter);
  name += std::to_string(n);
  return name;
}
}  // namespace

namespace {

class VarGrid : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    if (HasFatalFailure()) return;
    VAR_ClearAll();
    VarGrid_ForgetRefusals();   // a refusal an earlier test's Apply left names variables gone now
    TerminalConstants.max_nr_of_variables = 255;
    ToolSettings.ShowVarValuesInDefinitionTable = 0;
    VarGridMarks[0] = 0;
  }
  void TearDown() override {
    ToolSettings.ShowVarValuesInDefinitionTable = 1;
    HarnessDialogsTest::TearDown();
  }
  static EEP_VarDef& Define(int n, const char* name, int channel) {
    EEP_VarDef& v = *VAR_GetDef(n);
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.channel = static_cast<uint8_t>(channel);
    v.dataType = 4;
    v.access = 1;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
    return v;
  }
  static EEP_VarDef& Signal(int n, const char* name, int bus, uint32_t id, bool tx) {
    EEP_VarDef& v = Define(n, name, 30);
    v.sig.bus = static_cast<uint8_t>(bus);
    v.sig.idWord = id;
    v.sig.type = 'U';
    v.sig.byteOrder = 'I';
    v.sig.nbits = 8;
    v.sig.factor = 1;
    v.access = tx ? 5 : 0;
    return v;
  }
  static std::string Cell(int col, int n) { return VarDefGrid.Cell(col, n + 1); }
  static void SetCell(int col, int n, const char* text) { VarGrid_CellEdited(col, n + 1, text); }
};

TEST_F(VarGrid, InternalVariableCellsAndColumnCount) {
  Define(0, "Counter", 255);
  VarGrid_Fill();
  const char* expected[VG_COLUMNS] = {"0", "Counter", "255 (---)", "", "0 ms", "I32", "", "1", "0", "",
                                      "0", "0", "0", "1", "1", "0", ""};
  for (int c = 0; c < VG_COLUMNS; ++c) EXPECT_EQ(Cell(c, 0), expected[c]) << "column " << c;
  EXPECT_EQ(VarDefGrid.ColCount(), 17);
  EXPECT_EQ(VarDefGrid.Cell(1, 0), "Name");
  EXPECT_EQ(VarDefErrorMsgText, "ok");
  EXPECT_EQ(VarDefErrorMsgColour, VARTAB_BUTTON_FACE);

  ToolSettings.ShowVarValuesInDefinitionTable = 1;
  VarGridWidthsChanged = 0;
  VarGrid_Fill();
  EXPECT_EQ(VarDefGrid.ColCount(), 18);
  EXPECT_EQ(VarDefGrid.Cell(VG_CURRENT, 0), "Current Value");
  EXPECT_EQ(VarGridWidthsChanged, 1);
}

TEST_F(VarGrid, ApplyReadsCellsWithTheirDefaults) {
  Define(0, "First", 255);
  Define(1, "Gone", 255);
  Define(2, "Third", 255);
  Define(3, "Sdo", 2).u.sdo.index = 0x2000;
  EEP_VarDef& temp = Define(5, "Temp", 255);
  temp.dataType = 7;   // UNSIGNED32 shows its scaling words unsigned
  temp.scaleOffset = -40;
  EEP_VarDef& can = Signal(4, "Speed", 1, 0x123, false);
  can.flags = 7;
  can.defaultValue = 3;
  can.sig.factor = 0.5f;
  can.sig.offset = -40;
  can.sig.minimum = -40;
  can.sig.maximum = 87.5f;
  can.sig.cycle = 100;
  VarGrid_Fill();
  EXPECT_EQ(Cell(VG_FLAGS, 4), "");
  EXPECT_EQ(Cell(VG_DEFAULT, 4), "");
  EXPECT_EQ(Cell(VG_DIVISOR, 4), "");
  EXPECT_EQ(Cell(VG_SIGDEF, 4), "1,$123,0,8,I,U");
  EXPECT_EQ(Cell(VG_UPDTIME, 4), "100 ms");
  EXPECT_EQ(Cell(VG_ACCESS, 4), "rx");
  EXPECT_EQ(Cell(VG_SIGDEF, 3), "ob=$2000.00");

  SetCell(VG_NAME, 1, "");
  SetCell(VG_DTYPE, 3, "U8");
  SetCell(VG_MIN, 3, "");
  SetCell(VG_MAX, 3, "");
  SetCell(VG_UPDTIME, 3, "90 ms");
  SetCell(VG_DTYPE, 0, "");
  SetCell(VG_MIN, 0, "");
  SetCell(VG_MAX, 0, "");
  SetCell(VG_UPDTIME, 4, "APERIODIC");
  EXPECT_EQ(VarGridMarks[0], 1u);
  Btn_ApplyVarsClick();
  EXPECT_EQ(VarGridMarks[0], 0u);

  EXPECT_EQ(VAR_GetDef(1)->name[0], 0);
  EXPECT_STREQ(VAR_GetDef(2)->name, "Third");   // the others keep their indices
  EXPECT_EQ(VAR_GetDef(3)->dataType, 5);
  EXPECT_EQ(VAR_GetDef(3)->minimum, 0.0f);
  EXPECT_EQ(VAR_GetDef(3)->maximum, 255.0f);
  EXPECT_EQ(VAR_GetDef(3)->updateTime, 90);
  EXPECT_EQ(VAR_GetDef(3)->u.sdo.index, 0x2000);
  EXPECT_EQ(VAR_GetDef(0)->dataType, 3);
  EXPECT_EQ(VAR_GetDef(0)->minimum, -32768.0f);
  EXPECT_EQ(VAR_GetDef(0)->maximum, 32767.0f);
  const EEP_VarDef& s = *VAR_GetDef(4);
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.defaultValue, 0.0f);
  EXPECT_EQ(s.sig.factor, 0.5f);
  EXPECT_EQ(s.sig.offset, -40.0f);
  EXPECT_EQ(s.sig.minimum, -40.0f);
  EXPECT_EQ(s.sig.maximum, 87.5f);
  EXPECT_EQ(s.updateTime, 0);
  EXPECT_EQ(s.sig.cycle, -1);
  EXPECT_EQ(s.access, 0);
  EXPECT_EQ(s.sig.idWord, 0x123u);
  EXPECT_EQ(Cell(VG_OFFSET, 5), "-40");   // a signed word whatever the raw type
  EXPECT_EQ(VAR_GetDef(5)->scaleOffset, -40);

  // Undo brings back the definitions of before the Apply.
  EXPECT_EQ(VariablesUndoEnabled, 1);
  Btn_UndoVarsClick();
  EXPECT_STREQ(VAR_GetDef(1)->name, "Gone");
  EXPECT_EQ(VAR_GetDef(4)->sig.cycle, 100);
  EXPECT_EQ(Cell(VG_NAME, 1), "Gone");
}

// Channel, flags, minimum and maximum cells at their edges: what the field holds is taken, one past
// and text are refused naming the range, and the definition keeps the old value.
TEST_F(VarGrid, NumberCellsKeepOrRefuseWithTheirRange) {
  const CellEditCase<double> cases[] = {
      {VG_CHANNEL, "0", 0, ""},          {VG_CHANNEL, "255", 255, ""},    {VG_CHANNEL, "256", 0, "0..255"},
      {VG_CHANNEL, "-1", 0, "0..255"},   {VG_CHANNEL, "abc", 0, "0..255"},
      {VG_FLAGS, "0", 0, ""},            {VG_FLAGS, "255", 255, ""},      {VG_FLAGS, "300", 0, "0..255"},
      {VG_FLAGS, "zz", 0, "0..255"},
      {VG_MIN, "-2147483648", -2147483648.0, ""}, {VG_MIN, "abc", 0, "-3.4e38..3.4e38"},
      {VG_MAX, "1e38", 1e38, ""},        {VG_MAX, "1e39", 0, "-3.4e38..3.4e38"}, {VG_MAX, "12x", 0, "-3.4e38..3.4e38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + " \"" + c.text + "\"");
    EEP_VarDef& v = Define(0, "Counter", 255);
    v.flags = 4;
    v.minimum = -5;
    v.maximum = 5;
    VarGrid_Fill();
    SetCell(c.col, 0, c.text);
    ApplyVariableGrid();
    const double now = c.col == VG_CHANNEL ? v.channel : c.col == VG_FLAGS ? v.flags : c.col == VG_MIN ? v.minimum : v.maximum;
    if (!c.range[0]) {
      EXPECT_TRUE(VarGrid_LastRefusals().empty());
      EXPECT_FLOAT_EQ(now, c.taken);
    } else {
      ASSERT_EQ(VarGrid_LastRefusals().size(), 1u);
      EXPECT_NE(VarGrid_LastRefusals()[0].find(c.range), std::string::npos) << VarGrid_LastRefusals()[0];
      EXPECT_EQ(v.channel, 255);
      EXPECT_EQ(v.flags, 4);
      EXPECT_EQ(v.minimum, -5.0f);
      EXPECT_EQ(v.maximum, 5.0f);
    }
  }
}

// Access, update time, unit, default and the integer scaling: what the field holds is taken whole,
// anything else is refused naming the range or length, never cut, wrapped or made 0.
TEST_F(VarGrid, OtherCellsKeepOrRefuseWithTheirRangeOrLength) {
  const CellEditCase<double> cases[] = {
      {VG_ACCESS, "2", 2, ""},                {VG_ACCESS, "300", 1, "0..255"},       {VG_ACCESS, "-1", 1, "0..255"},
      {VG_UPDTIME, "250 ms", 250, ""},        {VG_UPDTIME, "abc", 100, "0..2147483647"},
      {VG_UPDTIME, "99999999999", 100, "0..2147483647"},
      {VG_UNIT, "km/h", 0, ""},               {VG_UNIT, "fifteen letters", 0, "more than the 8"},
      {VG_DEFAULT, "2.5", 2.5, ""},           {VG_DEFAULT, "-7e39", 1, "3.4e38"},
      {VG_FACTOR, "abc", 3, "no number"},     {VG_FACTOR, "1e40", 3, "-2147483648..2147483647"},
      {VG_DIVISOR, "99999999999", 7, "-2147483648..2147483647"}, {VG_DIVISOR, "4", 4, ""},
      // The scaling is a signed word: 4294967295 was taken as -1.
      {VG_FACTOR, "4294967295", 3, "-2147483648..2147483647"}, {VG_FACTOR, "2147483647", 2147483647, ""},
      // A type by its name or its code; "abc" was read as an expression (type 0), "U16x" as U16.
      {VG_DTYPE, "U16", 6, ""},               {VG_DTYPE, "7", 7, ""},                {VG_DTYPE, "abc", 4, "0..17"},
      {VG_DTYPE, "18", 4, "0..17"},           {VG_DTYPE, "U16x", 4, "0..17"},
      // The DAQ channel was read from its front ("1e40" as 1) or dropped when it did not fit.
      {VG_DAQ, "3", 3, ""},                   {VG_DAQ, "1e40", -1, "-1..2147483647"},
      {VG_DAQ, "99999999999", -1, "-1..2147483647"},
      // Channel 255 has no signal definition: a text typed for it was dropped without a word.
      {VG_SIGDEF, "ob=$2000.1", 0, "channel 255 has none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + " \"" + c.text + "\"");
    EEP_VarDef& v = Define(0, "Counter", 255);
    v.access = 1;
    v.updateTime = 100;
    std::strcpy(v.unit, "V");
    v.defaultValue = 1;
    v.scaleFactor = 3;
    v.scaleDivisor = 7;
    VarGrid_Fill();
    SetCell(c.col, 0, c.text);
    ApplyVariableGrid();
    if (!c.range[0]) {
      EXPECT_TRUE(VarGrid_LastRefusals().empty()) << VarGrid_LastRefusals()[0];
      if (c.col == VG_UNIT) EXPECT_STREQ(v.unit, c.text);
    } else {
      ASSERT_EQ(VarGrid_LastRefusals().size(), 1u);
      EXPECT_NE(VarGrid_LastRefusals()[0].find(c.range), std::string::npos) << VarGrid_LastRefusals()[0];
      EXPECT_STREQ(v.unit, "V");
    }
    const double now = c.col == VG_ACCESS ? v.access : c.col == VG_UPDTIME ? v.updateTime : c.col == VG_DEFAULT ? v.defaultValue
                       : c.col == VG_FACTOR ? v.scaleFactor : c.col == VG_DIVISOR ? v.scaleDivisor
                       : c.col == VG_DTYPE ? v.dataType : c.col == VG_DAQ ? v.daqChannel : 0;
    EXPECT_FLOAT_EQ(now, c.taken);
  }
}

// A row without a name is free: a text typed into any other of its cells has no variable to go
// into. It was dropped at the grid's refresh without a word; it is refused naming the row, the
// column and the text, and the row stays free. A name cleared frees its variable as before.
TEST_F(VarGrid, FreeRowRefusesWhatIsTypedIntoItsOtherCells) {
  VarGrid_Fill();
  ASSERT_GT(VarDefGrid.ColCount(), VG_NAME + 1);
  for (int col = VG_NAME + 1; col < VarDefGrid.ColCount() && col < VG_CURRENT; ++col) {
    SCOPED_TRACE(VarDefGrid.Cell(col, 0));
    Define(0, "Counter", 255);
    VarGrid_Fill();
    SetCell(col, 3, "abc");
    ApplyVariableGrid();
    EXPECT_EQ(VAR_GetDef(3)->name[0], 0);
    EXPECT_EQ(Cell(col, 3), "");
    ASSERT_EQ(VarGrid_LastRefusals().size(), 1u);
    const std::string& told = VarGrid_LastRefusals()[0];
    for (const std::string& part : {std::string("Row 3"), VarDefGrid.Cell(col, 0) + " \"abc\"", std::string("refused")})
      EXPECT_NE(told.find(part), std::string::npos) << told;
    EXPECT_STREQ(VAR_GetDef(0)->name, "Counter");
  }
  // The name of a defined row cleared: the variable goes, its other cells with it, nothing refused.
  Define(0, "Counter", 255);
  VarGrid_Fill();
  SetCell(VG_NAME, 0, "");
  ApplyVariableGrid();
  EXPECT_EQ(VAR_GetDef(0)->name[0], 0);
  EXPECT_TRUE(VarGrid_LastRefusals().empty()) << VarGrid_LastRefusals()[0];
  EXPECT_EQ(Cell(VG_CHANNEL, 0), "");
}

TEST_F(VarGrid, SignalDefinitionTexts) {
  EEP_VarDef v{};
  ParseCanSignalDefText("2,$00000123,8,4,M,S", &v);
  EXPECT_EQ(v.sig.bus, 2);
  EXPECT_EQ(v.sig.idWord & 0x3FFFFFFFu, 0x20000123u);
  EXPECT_EQ(v.sig.firstBit, 8);
  EXPECT_EQ(v.sig.nbits, 4);
  EXPECT_EQ(v.sig.byteOrder, 'M');
  EXPECT_EQ(v.sig.type, 'S');
  EXPECT_EQ(FormatCanSignalDefText(v), "2,$00000123,8,4,M,S");
  ParseCanSignalDefText("2,$123,8,4,M,S", &v);
  EXPECT_EQ(v.sig.idWord & 0x3FFFFFFFu, 0x123u);
  ParseCanSignalDefText("1,$7FF,0,8,I,U,(5,0,8,I)", &v);
  EXPECT_EQ(v.sig.mux.nbits, 8);
  EXPECT_EQ(v.sig.mux.id, 5);
  EXPECT_EQ(FormatCanSignalDefText(v), "1,$7FF,0,8,I,U,(5,0,8,I)");
  ParseCanSignalDefText("3,$100,16,12,9,?", &v);   // non-letters keep the letters
  EXPECT_EQ(v.sig.byteOrder, 'I');
  EXPECT_EQ(v.sig.mux.nbits, 0);

  int32_t index = 1, sub = 1, nb = 3, fb = 4;
  ParseSdoChannelFields("ob=$2000.1F", &index, &sub);
  EXPECT_EQ(index, 0x2000);
  EXPECT_EQ(sub, 0x1F);
  EXPECT_EQ(FormatSdoChannelFields(index, sub), "ob=$2000.1F");
  ParsePdoChannelFields("cb=8, fb = 2*8", &nb, &fb);
  EXPECT_EQ(nb, 8);
  EXPECT_EQ(fb, 16);
  ParsePdoChannelFields("fb=24", &nb, &fb);
  EXPECT_EQ(FormatPdoChannelFields(nb, fb), "cb=8, fb=24");
}

// The numbers of a signal definition go into fields of 8 and 16 bits: each is taken at its field's
// edges and refused one past them, naming the range, with the whole definition kept (a sub-index of
// $100 was stored as 0, a bit count of 256 as 0, a start bit of 32768 as -32768, bus 300 as 44).
// Every channel whose row shows a kind of definition is tried with that kind's rows.
TEST_F(VarGrid, SignalDefinitionNumbersKeepOrRefuseWithTheirRange) {
  struct Case {
    const char* kind;    // as the channel cell names it
    const char* text;
    int taken[3];        // SDO: sub-index; PDO: bit count, first bit; CAN signal: bus, start bit, bit count
    const char* range;   // "" taken, else named in the refusal
  };
  const Case cases[] = {
      {"(SDO)", "ob=$2000.FF", {255}, ""},                       {"(SDO)", "ob=$2000.00", {0}, ""},
      {"(SDO)", "ob=$2000.100", {3}, "0..255"},
      {"(PDO)", "cb=255, fb=0", {255, 0}, ""},                   {"(PDO)", "cb=256, fb=0", {7, 9}, "0..255"},
      {"(PDO)", "cb=8, fb=255", {8, 255}, ""},                   {"(PDO)", "cb=8, fb=256", {7, 9}, "0..255"},
      {"(PDO)", "cb=8, fb=-1", {7, 9}, "0..255"},
      {"(DBC)", "255,$123,32767,1,I,U", {255, 32767, 1}, ""},    {"(DBC)", "0,$123,-32768,-32768,I,U", {0, -32768, -32768}, ""},
      {"(DBC)", "256,$123,0,8,I,U", {2, 4, 6}, "0..255"},        {"(DBC)", "-1,$123,0,8,I,U", {2, 4, 6}, "0..255"},
      {"(DBC)", "1,$123,32768,8,I,U", {2, 4, 6}, "-32768..32767"}, {"(DBC)", "1,$123,0,-32769,I,U", {2, 4, 6}, "-32768..32767"},
  };
  std::map<std::string, int> tried;
  for (int channel = 0; channel < 255; ++channel) {
    Define(0, "Counter", channel);
    VarGrid_Fill();
    const std::string shown = Cell(VG_CHANNEL, 0);
    for (const auto& c : cases) {
      if (shown.find(c.kind) == std::string::npos) continue;
      SCOPED_TRACE(shown + " \"" + c.text + "\"");
      ++tried[c.kind];
      const bool sdo = c.kind[1] == 'S', pdo = c.kind[1] == 'P';
      EEP_VarDef& v = Define(0, "Counter", channel);
      v.u.sdo.index = 0x2000;
      if (sdo) v.u.sdo.subIndex = 3;
      else if (pdo) v.u.pdo.nbits = 7, v.u.pdo.firstBit = 9;
      else v.sig.bus = 2, v.sig.firstBit = 4, v.sig.nbits = 6, v.sig.idWord = 0x321;
      VarGrid_Fill();
      const std::string before = Cell(VG_SIGDEF, 0);
      SetCell(VG_SIGDEF, 0, c.text);
      ApplyVariableGrid();
      const int now[3] = {sdo ? v.u.sdo.subIndex : pdo ? v.u.pdo.nbits : v.sig.bus, pdo ? v.u.pdo.firstBit : v.sig.firstBit,
                          v.sig.nbits};
      for (int i = 0; i < (sdo ? 1 : pdo ? 2 : 3); ++i) EXPECT_EQ(now[i], c.taken[i]) << "field " << i;
      if (!c.range[0]) {
        EXPECT_TRUE(VarGrid_LastRefusals().empty()) << VarGrid_LastRefusals()[0];
        // What was taken shows again as it was typed, and so goes to the file.
        VarGrid_Fill();
        EXPECT_EQ(Cell(VG_SIGDEF, 0), c.text);
        if (!sdo && !pdo) EXPECT_EQ(v.sig.idWord & 0x1FFFFFFFu, 0x123u);
      } else {
        const std::string told = VarGrid_LastRefusals().size() == 1 ? VarGrid_LastRefusals()[0] : "";
        EXPECT_EQ(VarGrid_LastRefusals().size(), 1u);
        EXPECT_NE(told.find(c.range), std::string::npos) << told;
        EXPECT_NE(told.find(before), std::string::npos) << told;
        if (!sdo && !pdo) EXPECT_EQ(v.sig.idWord & 0x1FFFFFFFu, 0x321u);
      }
    }
  }
  // Each kind of definition was met on some channel.
  for (const auto& c : cases) EXPECT_GT(tried[c.kind], 0) << c.kind;
}

// The refusal of a signal definition reads in the chosen language, its field names included.
TEST_F(VarGrid, SignalDefinitionRefusalInTheChosenLanguage) {
  int channel = 0;
  for (; channel < 255; ++channel) {
    Define(0, "Counter", channel);
    VarGrid_Fill();
    if (Cell(VG_CHANNEL, 0).find("(DBC)") != std::string::npos) break;
  }
  ASSERT_LT(channel, 255);
  const struct {
    int language;
    const char* told;
  } cases[] = {
      {1, "Variable \"Counter\": Signal definition: \"256,$123,0,8,I,U\": bus 256 is outside 0..255; Signal definition stays \""},
      {49, "Variable \"Counter\": Signal-Definition: \"256,$123,0,8,I,U\": Bus 256 liegt nicht in 0..255; Signal-Definition bleibt \""},
      {33, "Variable \"Counter\" : Définition du signal : \"256,$123,0,8,I,U\" : bus 256 est hors de 0..255 ; Définition du signal reste \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EEP_VarDef& v = Define(0, "Counter", channel);
    v.sig.bus = 2;
    VarGrid_Fill();
    SetLanguage(c.language);
    SetCell(VG_SIGDEF, 0, "256,$123,0,8,I,U");
    ApplyVariableGrid();
    SetLanguage(1);
    ASSERT_EQ(VarGrid_LastRefusals().size(), 1u);
    EXPECT_EQ(VarGrid_LastRefusals()[0].rfind(c.told, 0), 0u) << VarGrid_LastRefusals()[0];
    EXPECT_EQ(v.sig.bus, 2);
  }
}

TEST_F(VarGrid, GridMessagesAndColours) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string text;
    int32_t colour;
  } cases[] = {
      {"duplicates", [] { Define(0, "Speed", 255); Define(1, "Speed", 255); Define(2, "speed", 32); },
       " Error: 1 duplicate variable names", VARTAB_RED},
      {"last failing row", [] { Define(3, "temp", 255); Define(7, "X-Y", 255); },
       "illegal var name: \"X-Y\" (illegal char (-))", VARTAB_RED},
      {"14 messages on bus 1", [] { for (int n = 0; n < 14; ++n) Signal(n, Numbered('S', n).c_str(), 1, 0x100 + n, false); },
       " Warning: 14 different CAN-MESSAGE-IDs used on Bus #1", VARTAB_ORANGE},
      {"25 messages on bus 2, others not counted", [] {
         for (int n = 0; n < 25; ++n) Signal(n, Numbered('S', n).c_str(), 2, 0x100 + n, false);
         for (int n = 25; n < 60; ++n) Signal(n, Numbered('T', n).c_str(), 3 + n % 2, 0x100 + n, false);
       }, " Warning: 20 different CAN-MESSAGE-IDs used on Bus #2", VARTAB_ORANGE},
  };
  for (const Case& c : cases) {
    VAR_ClearAll();
    SetTerminalConstantsForModel("", nullptr);
    TerminalConstants.max_nr_of_variables = 255;
    c.setup();
    VarGrid_Fill();
    EXPECT_EQ(VarDefErrorMsgText, c.text) << c.what;
    EXPECT_EQ(VarDefErrorMsgColour, c.colour) << c.what;
  }
}

TEST_F(VarGrid, RxTxConflictGivesOneBoxPerApply) {
  Signal(0, "A", 1, 0x200, true);
  Signal(1, "B", 1, 0x200, false);
  Signal(2, "C", 1, 0x200, false);
  Signal(3, "D", 2, 0x200, false);   // another bus: no conflict with A
  VarGrid_Fill();
  ApplyVariableGrid();
  int boxes = 0;
  for (const auto& r : dialogs.asked) boxes += r.kind == "box";
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(dialogs.asked.back().text, "Incompatible RX/TX-Flags for CAN-Signals!\r\nPlease check the error tab.");
  int lines = 0;
  for (const std::string& l : Harness_LogLines()) lines += l.find("Conflicting Rx/Tx-flags") != std::string::npos;
  EXPECT_EQ(lines, 2);   // A-B and A-C
}

TEST_F(VarGrid, ValueTableEditor) {
  EXPECT_EQ(ValueTableToLines("0=Off,1=On"), (std::vector<std::string>{"0         Off", "1         On"}));
  EXPECT_EQ(ValueTableToLines(" -1 = Error"), (std::vector<std::string>{"-1        Error"}));
  struct Case {
    std::vector<std::string> lines;
    const char* result;
  } cases[] = {
      {{"0         Off", "1         On"}, "0=Off,1=On"},
      {{"-1        Error"}, "-1=Error"},
      {{"1   One  ", "x   stop", "2 Two"}, "1=One"},
      {{}, "old=text"},
      {{"no number"}, "old=text"},
      {{"3      a  b   "}, "3=a  b"},
  };
  for (const Case& c : cases) {
    char buffer[64] = "old=text";
    LinesToValueTable(c.lines, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.result);
  }
  char small[12] = "";
  LinesToValueTable({"1 aaaaaaaaaaaaaaa", "2 b"}, small, sizeof small);
  EXPECT_STREQ(small, "1=aaaaaaaaa");

  char buffer[64] = "0=Off,1=On";
  EXPECT_EQ(EditValueTableDialog("Lamp", buffer, sizeof buffer), 0);   // no dialog: Cancel
  std::string caption;
  ValueTableMemoDialog = [&caption](const char* cap, const char*, std::vector<std::string>& lines) {
    caption = cap;
    lines.push_back("2 Blink");
    return 1;
  };
  EXPECT_EQ(EditValueTableDialog("Lamp", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "0=Off,1=On,2=Blink");
  EXPECT_EQ(caption, "Edit signal value table \"Lamp\"");
  ValueTableMemoDialog = [](const char*, const char*, std::vector<std::string>& lines) {
    lines.push_back("3 x");
    return 0;
  };
  EXPECT_EQ(EditValueTableDialog("Lamp", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "0=Off,1=On,2=Blink");

  // A comma in a display text would cut it at the next reading: the user is told which line and
  // gets the texts back to edit, until there is none (or Cancel, which keeps the table).
  std::vector<std::vector<std::string>> answers = {{"0 Off", "1 On, ready"}, {"0 Off", "1 On ready"}};
  int shown = 0;
  ValueTableMemoDialog = [&](const char*, const char*, std::vector<std::string>& lines) {
    if (shown > 0) EXPECT_EQ(lines, answers[0]) << "the refused texts come back as typed";
    lines = answers[size_t(shown++)];
    return 1;
  };
  const size_t asked = dialogs.asked.size();
  EXPECT_EQ(EditValueTableDialog("Lamp", buffer, sizeof buffer), 1);
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(dialogs.asked.size(), asked + 1);
  EXPECT_NE(dialogs.asked.back().text.find("Line 2: a display text of a value table cannot hold a comma"),
            std::string::npos) << dialogs.asked.back().text;
  EXPECT_STREQ(buffer, "0=Off,1=On ready");
  ValueTableMemoDialog = nullptr;
}

// The editor keeps every line or tells why it cannot: a line without a value, a value beyond 32 bits
// and a table longer than its buffer are refused (the memo comes back with the lines as typed, and
// Cancel then keeps the table); blank lines are passed over.
TEST_F(VarGrid, ValueTableEditorKeepsAllLinesOrRefuses) {
  struct Case {
    std::vector<std::string> lines;
    const char* refused;   // "" taken
    std::string stored;    // the table after the edit (refused: as it was)
  } cases[] = {
      {{"0 Off", "1 On", "2 Blink"}, "", "0=Off,1=On,2=Blink"},
      {{"0 Off", "", "   ", "1 On"}, "", "0=Off,1=On"},
      {{"1 One", "x stop", "2 Two"}, "Line 2 does not start with a value", "7=old"},
      {{"stop", "1 One"}, "Line 1 does not start with a value", "7=old"},
      {{"2147483647 max", "-2147483648 min"}, "", "2147483647=max,-2147483648=min"},
      {{"2147483648 past"}, "Line 1: the value \"2147483648\" is outside -2147483648..2147483647", "7=old"},
      {{"0 a", "-2147483649 past"}, "Line 2: the value \"-2147483649\" is outside -2147483648..2147483647", "7=old"},
      {{"99999999999 wraps"}, "is outside -2147483648..2147483647", "7=old"},
      {{"1 On, ready"}, "Line 1: a display text of a value table cannot hold a comma", "7=old"},
      {{"1 " + std::string(253, 'a')}, "", "1=" + std::string(253, 'a')},   // 255 characters: the most
      {{"1 " + std::string(254, 'a')}, "The value table needs 256 characters; it holds at most 255", "7=old"},
      {{"1 " + std::string(200, 'a'), "2 " + std::string(60, 'b')}, "The value table needs 265 characters", "7=old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string() : c.lines.front().substr(0, 20));
    char table[256] = "7=old";
    int shown = 0;
    std::vector<std::string> secondShow;
    ValueTableMemoDialog = [&](const char*, const char*, std::vector<std::string>& lines) {
      if (shown++ == 0) {
        lines = c.lines;
        return 1;
      }
      secondShow = lines;
      return 0;   // Cancel after the refusal
    };
    const size_t asked = dialogs.asked.size();
    const int result = EditValueTableDialog("Lamp", table, sizeof table);
    EXPECT_STREQ(table, c.stored.c_str());
    if (!*c.refused) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(shown, 1);
      EXPECT_EQ(dialogs.asked.size(), asked);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(shown, 2);
      EXPECT_EQ(secondShow, c.lines) << "the memo comes back with every line as typed";
      ASSERT_EQ(dialogs.asked.size(), asked + 1);
      EXPECT_NE(dialogs.asked.back().text.find(c.refused), std::string::npos) << dialogs.asked.back().text;
    }
  }
  ValueTableMemoDialog = nullptr;
}

TEST_F(VarGrid, ConversionOptionsDialog) {
  CdbImportOptions = 6;
  dialogs.checkLists = {{IDOK, "", 0, {true, false}}, {IDCANCEL, "", 0, {false, true}}};
  EXPECT_EQ(EditCdbConversionOptions(), 1);
  EXPECT_EQ(dialogs.asked.back().style, 2);   // shown: floating point only
  EXPECT_EQ(dialogs.asked.back().caption, "Options to convert CAN signals to VARIABLES");
  EXPECT_EQ(CdbImportOptions, 0x16);
  EXPECT_EQ(ToolSettings.CANdbImportOptions, 0x16);
  EXPECT_EQ(EditCdbConversionOptions(), 0);   // Cancel changes nothing
  EXPECT_EQ(CdbImportOptions, 0x16);
  CdbImportOptions = ToolSettings.CANdbImportOptions = 0;
}

TEST_F(VarGrid, PanelValueChecks) {
  struct Case {
    int type, access;
    const char *def, *min, *max, *factor;
    std::string message;
  } cases[] = {
      {2, 1, "0", "0", "1000", "10", ""},
      {2, 1, "0", "0", "2000", "10", "Warning: max value exceeds SDO data type"},
      {3, 1, "0", "0", "0", "1", "Warning: Suspicious min- and max-value"},
      {3, 1, "5", "0", "1.5", "1", "Warning: default value > max"},   // 1.5 reads as 0
      {7, 1, "5", "9", "1", "1", ""},
      {12, 1, "0", "0", "1", "1", "Warning: data type #12 is not supported."},
      {3, 3, "0", "0", "1", "1", "Warning: VAR-Access Rights #3 not supported"},
  };
  for (const Case& c : cases) {
    VarLimitCheck r = CheckVariableValueLimits(c.type, c.access, c.def, c.min, c.max, c.factor, "1", "0");
    EXPECT_EQ(r.message, c.message) << c.type << " " << c.max;
    EXPECT_EQ(r.messageRed, !c.message.empty());
  }
}

// Every channel kind in 255 rows: shown, applied, saved and loaded, the cells stay the same, also
// under a German desktop locale.
TEST_F(VarGrid, FullTableRoundTrip) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    VAR_ClearAll();
    for (int n = 0; n < 255; ++n) {
      const int kind = n % 6;
      const int channel = kind == 0 ? 255 : kind == 1 ? 2 : kind == 2 ? 12 : kind == 3 ? 30 : kind == 4 ? 32 : 255;
      EEP_VarDef& v = kind == 3 ? Signal(n, Numbered('V', n).c_str(), 1 + n % 4, 0x100 + n + (n % 2 ? 0x20000000u : 0), n % 4 == 0)
                                : Define(n, Numbered('V', n).c_str(), channel);
      v.dataType = static_cast<uint8_t>(kind == 5 ? 8 : kind == 3 ? 17 : 1 + n % 7);
      v.updateTime = n * 10;
      std::strcpy(v.unit, "bar");
      std::snprintf(v.valueTable, sizeof v.valueTable, "0=Off,%d=On", n);
      v.minimum = kind == 5 ? -1.25f : 0;
      v.maximum = kind == 5 ? 99.5f : 100;
      v.defaultValue = kind == 5 ? 0.5f : 1;
      v.daqChannel = n % 9 - 1;
      v.u.sdo.index = 0x2000 + n;
      if (kind == 3) {
        v.sig.factor = 0.125f;
        v.sig.offset = -40;
        v.sig.minimum = -FLT_MAX;
        v.sig.maximum = 1e6f;
        v.sig.cycle = n % 3 ? 50 : -1;
      }
    }
    std::setlocale(LC_NUMERIC, locale);
    VarGrid_Fill();
    ApplyVariableGrid();
    CdbGrid shown = VarDefGrid;
    VarGrid_Fill();
    for (int r = 0; r < shown.RowCount(); ++r)
      for (int c = 0; c < shown.ColCount(); ++c) ASSERT_EQ(VarDefGrid.Cell(c, r), shown.Cell(c, r)) << c << "," << r;
    const std::string path = (std::filesystem::temp_directory_path() / "vistrel_vargrid.klv").string();
    ASSERT_EQ(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    VAR_ClearAll();
    ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
    TerminalConstants.max_nr_of_variables = 255;
    VarGrid_Fill();
    std::setlocale(LC_NUMERIC, "C");
    for (int r = 0; r < shown.RowCount(); ++r)
      for (int c = 0; c < shown.ColCount(); ++c)
        ASSERT_EQ(VarDefGrid.Cell(c, r), shown.Cell(c, r)) << locale << " " << c << "," << r;
    std::filesystem::remove(path);
  }
}

}  // namespace
