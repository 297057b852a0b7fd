// Connected rows of the signal table becoming display variables: the data type and range chosen
// from the signal, the limit message, repeated conversions and the marks of the Variables grid.
#include "candb/cdb_to_variable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "candb/can_database.h"
#include "terminal/can/candb_signal_def.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include <cstring>
#include "tests/support/terminal_harness.h"

namespace {

// Turns rows of the signal table into display variables and checks them field by field, with the
// simulated terminal booted but not running. The conversion tests add rows with AddRow, run
// CdbConvertSignalsToVars over the whole table, then read the definitions through VAR_GetDef and
// the marks in VarGridMarks. A message box hook counts the boxes and keeps the last text in these
// two globals, because a lambda without captures cannot reach the fixture's members.
int boxes;
std::string lastBox;

class CdbToVariable : public ::testing::Test {
protected:
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    VAR_ClearAll();
    std::memset(VarGridMarks, 0, sizeof VarGridMarks);
    TerminalConstants.max_nr_of_variables = 255;
    CdbImportOptions = CDB_OPT_AUTO_DATA_TYPE;
    boxes = 0;
    CdbSetMsgBoxHook([](const char* text, const char*, int, int) {
      ++boxes;
      lastBox = text;
      return 1;
    });
    ClearCdbSignalTable();
  }
  void TearDown() override {
    CdbSetMsgBoxHook(nullptr);
    CdbImportOptions = 0;
    Harness_Shutdown();
  }
  static void AddRow(const char* var, const char* type, const char* factor, const char* offset, const char* mapping,
                     const char* minimum = "0", const char* maximum = "0") {
    int n = AppendCdbSignalRow(&CdbSignalTable);
    // The cells stand in column order from 0 to CDB_COL_MSGDEF; the empty fifth one only keeps the
    // place of the signal name, which is written last as S_ plus the variable name.
    const char* cells[] = {var, "CAN1", "ECU", "Engine", "", type, "km/h",
                           factor, offset, minimum, maximum, mapping, "0x00000123,0"};
    for (int c = 0; c <= CDB_COL_MSGDEF; ++c)
      if (c != CDB_COL_SIG) CdbSignalTable.SetCell(c, n, cells[c]);
    CdbSignalTable.SetCell(CDB_COL_SIG, n, std::string("S_") + var);
  }
};

TEST_F(CdbToVariable, DataTypeFollowsTheSignal) {
  // Bit 0x10 of the options turns on the choice by signal; without it an 8-bit U gives 8 (REAL32),
  // while D gives 17 either way. A negative offset needs a signed type: 8 bits with offset -40
  // span -40 to 215, and the result is 4 (I32). A fractional factor or offset gives REAL32, and
  // factor 0 is treated like 1.
  struct Case {
    int letter;
    double factor, offset;
    int bits, options, type;
  } cases[] = {
      {'U', 1, 0, 1, 0x10, 1},   {'U', 1, 0, 8, 0x10, 5},    {'U', 1, 0, 9, 0x10, 6},   {'U', 1, 0, 17, 0x10, 7},
      {'U', 2, 0, 4, 0x10, 7},   {'U', 0.5, 0, 8, 0x10, 8},  {'S', 1, 0, 7, 0x10, 2},   {'S', 1, 0, 8, 0x10, 3},
      {'S', 1, 0, 16, 0x10, 4},  {'U', 1, -40, 8, 0x10, 4},  {'D', 1, 0, 64, 0x10, 17}, {'D', 1, 0, 64, 0, 17},
      {'U', 1, 0, 8, 0, 8},      {'F', 1, 0, 32, 0x10, 8},   {'U', 0, 0, 8, 0x10, 5},   {'U', 1, 0.25, 8, 0x10, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CdbChooseVarDataType(c.letter, c.factor, c.offset, c.bits, c.options), c.type)
        << char(c.letter) << " factor " << c.factor << " offset " << c.offset << " bits " << c.bits;
}

TEST_F(CdbToVariable, ConvertedFieldsRangesAndMarks) {
  AddRow("Temp", "S", "0", "0", "4,12,I");             // factor 0 counts as 1; range from 12 bits
  AddRow("Dist", "D", "1", "0", "0,64,M,T");           // REAL64 limits fit the float fields
  AddRow("Gear", "U", "1", "0", "16,4,I", "1", "6");   // the signal's own range stays
  // The first field becomes mux.id 2 and the third mux.nbits 8.
  CdbSignalTable.SetCell(CDB_COL_MUX, 3, "2,0,8,I");
  CdbSignalTable.SetCell(CDB_COL_VALUES, 3, "1=One,2=Two");
  VarGridMarks[256] = 200;   // an earlier conversion reached variable 200: this one counts on its own
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 3);
  EXPECT_EQ(CdbConversionPending, 0);

  const EEP_VarDef* t = VAR_GetDef(0);
  EXPECT_STREQ(t->name, "Temp");
  EXPECT_EQ(t->channel, 30);
  EXPECT_EQ(t->dataType, 3);   // INTEGER16
  EXPECT_EQ(t->sig.factor, 1.0f);
  // Minimum and maximum are both 0 in the row, so the range comes from the raw value: 12 signed
  // bits hold -2^11 = -2048 to 2^11 - 1 = 2047.
  EXPECT_EQ(t->sig.minimum, -2048.0f);
  EXPECT_EQ(t->sig.maximum, 2047.0f);
  EXPECT_EQ(t->sig.firstBit, 4);
  EXPECT_EQ(t->sig.nbits, 12);
  EXPECT_EQ(t->sig.idWord, 0x123u);
  EXPECT_EQ(t->sig.bus, 1);
  EXPECT_EQ(t->daqChannel, -1);
  // The access bit 0x4 follows the T at the end of the mapping: absent here, set for Dist below.
  EXPECT_EQ(t->access & 4, 0);
  EXPECT_STREQ(t->unit, "km/h");

  const EEP_VarDef* d = VAR_GetDef(1);
  EXPECT_EQ(d->dataType, 17);
  EXPECT_EQ(d->sig.maximum, FLT_MAX);
  EXPECT_EQ(d->sig.minimum, -FLT_MAX);
  EXPECT_EQ(d->sig.byteOrder, 'M');
  EXPECT_EQ(d->access & 4, 4);

  const EEP_VarDef* g = VAR_GetDef(2);
  EXPECT_EQ(g->dataType, 5);
  EXPECT_EQ(g->sig.minimum, 1.0f);
  EXPECT_EQ(g->sig.maximum, 6.0f);
  EXPECT_EQ(g->sig.mux.nbits, 8);
  EXPECT_EQ(g->sig.mux.id, 2);
  EXPECT_STREQ(g->valueTable, "1=One,2=Two");

  for (int n = 0; n < 3; ++n) EXPECT_EQ(VarGridMarks[1 + n], VAR_MARK_CREATED);
  // Marks start at index 1 for variable 0, and index 256 holds the highest variable number of the
  // latest run: three variables give 2 in place of the old 200.
  EXPECT_EQ(VarGridMarks[256], 2u);

  // A second run gives the same definitions, all marked existing.
  EEP_VarDef before[3] = {*VAR_GetDef(0), *VAR_GetDef(1), *VAR_GetDef(2)};
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 3);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(std::memcmp(&before[n], VAR_GetDef(n), sizeof before[n]), 0) << n;
    EXPECT_EQ(VarGridMarks[1 + n], VAR_MARK_UPDATED);
  }
  // Rows find their variable by name, so the second run has taken no fourth slot; an empty name
  // marks a slot as free.
  EXPECT_EQ(VAR_GetDef(3)->name[0], 0);
}

TEST_F(CdbToVariable, OptionOffAndTheLaterRowOfANameWins) {
  CdbImportOptions = 0;
  AddRow("Level", "U", "1", "0", "0,8,I");
  AddRow("Level", "S", "1", "0", "8,16,I");
  // The result counts rows, not variables: both rows land in variable 0.
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 2);
  EXPECT_EQ(VAR_GetDef(0)->dataType, 8);   // REAL32 without the automatic choice
  EXPECT_EQ(VAR_GetDef(0)->sig.firstBit, 8);
  EXPECT_EQ(VAR_GetDef(0)->sig.nbits, 16);
  EXPECT_EQ(VAR_GetDef(1)->name[0], 0);
  // Both bits are set because the first row created the variable and the second updated it within
  // one run.
  EXPECT_EQ(VarGridMarks[1], VAR_MARK_CREATED | VAR_MARK_UPDATED);
}

TEST_F(CdbToVariable, FullTableGivesOneBoxAndLogsEveryFailure) {
  TerminalConstants.max_nr_of_variables = 2;
  for (const char* name : {"A1", "A2", "A3", "A4"}) AddRow(name, "U", "1", "0", "0,8,I");
  // A1 and A2 take the two slots; A3 and A4 fail but are still counted in the result. Only the
  // first failure opens a box, while the log gets a line for each.
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 4);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(lastBox.find("Variable \"A3\" could not be added to the KLV variable table.\n\n"
                         "The maximum number of 2 display variables has been exceeded.\n"
                         "With up-to-date firmware, most devices support up to 255 variables."),
            std::string::npos)
      << lastBox;
  int failures = 0, heads = 0;
  for (const std::string& line : Harness_LogLines()) {
    if (line.find("could not be added") != std::string::npos) ++failures;
    if (line.find("Error(s) converting CAN signals into KLV variables:") != std::string::npos) ++heads;
  }
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(heads, 1);
  EXPECT_STREQ(VAR_GetDef(1)->name, "A2");

  // The German wording, with the model's full count of variables: no second sentence.
  auto savedLanguage = SimHostService.languageCode;
  SimHostService.languageCode = [] { return 49; };
  TerminalConstants.max_nr_of_variables = 255;
  // Slots 0 and 1 hold A1 and A2 already, so names in 2 to 254 leave no free slot for Extra.
  for (int n = 2; n < 255; ++n) std::snprintf(VAR_GetDef(n)->name, 8, "F%d", n);
  CANdbFileDef full{};
  std::strcpy(full.varName, "Extra");
  const char* german = nullptr;
  EXPECT_EQ(CdbFileDefToVariable(&full, &german), 0);
  EXPECT_STREQ(german, "Die maximale Anzahl von 255 Anzeige-Variablen wurde überschritten.");
  SimHostService.languageCode = savedLanguage;
  // Frees one slot, without which A9 below would meet the full table.
  VAR_GetDef(254)->name[0] = 0;

  const CANdbFileDef* none = nullptr;
  const char* error = nullptr;
  EXPECT_EQ(CdbFileDefToVariable(none, &error), 0);
  CANdbFileDef def{};
  std::strcpy(def.varName, "A9");
  // On success the text is set to an empty string, not left null.
  EXPECT_EQ(CdbFileDefToVariable(&def, &error), 1);
  EXPECT_STREQ(error, "");
}

}  // namespace

namespace {
// What the hook below returns: 7 stands for No, 6 for Yes. It is a global so that the hook, which
// has no captures, can read a value changed between runs.
int answer = 7;
}  // namespace

// An existing variable of the signal's name that is another kind of variable changes its type and
// channel: the user is asked first, and No leaves every definition as it was.
TEST_F(CdbToVariable, ChangingAnExistingVariableIsAskedFirst) {
  EEP_VarDef* temp = VAR_GetDef(0);
  std::snprintf(temp->name, sizeof temp->name, "Temp");
  temp->channel = 255;
  temp->dataType = 4;
  temp->minimum = -40;
  temp->maximum = 150;
  AddRow("Temp", "U", "1", "0", "0,8,I");
  AddRow("Fresh", "U", "1", "0", "8,8,I");
  const EEP_VarDef before = *VAR_GetDef(0);
  CdbSetMsgBoxHook([](const char* text, const char*, int, int) {
    ++boxes;
    lastBox = text;
    return answer;
  });
  answer = 7;
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 0);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(lastBox.find("Temp: I32, channel 255 -> U8, CAN signal"), std::string::npos) << lastBox;
  EXPECT_EQ(lastBox.find("Fresh"), std::string::npos) << "a new variable changes nothing";
  EXPECT_EQ(std::memcmp(&before, VAR_GetDef(0), sizeof before), 0);
  // No stops the whole run before anything is written, so even Fresh, which needed no question, is
  // not created.
  EXPECT_EQ(VAR_GetDef(1)->name[0], 0);

  answer = 6;
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 2);
  EXPECT_EQ(VAR_GetDef(0)->channel, 30);
  EXPECT_EQ(VAR_GetDef(0)->dataType, 5);
  // Converting again changes no variable's kind: no question.
  boxes = 0;
  EXPECT_EQ(CdbConvertSignalsToVars(&CdbSignalTable), 2);
  EXPECT_EQ(boxes, 0);
}
