// The Settings tab without its window: the constants grid and its edits, the settings grid with the
// non-volatile values, the memory report, the tool's node IDs and bit rates, the directories table,
// the CANopen tabs' actions, the fonts and keys check lists and the two option dialogs' fields.
#include "design/project/settings_tab.h"

#include <gtest/gtest.h>

#include "design/project/memory_estimate.h"

#include <clocale>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "can/can_interface_settings.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/project/project_services.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "link/tests/serial_test_support.h"
#include "platform/ini_file.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/serial_port_choice.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include <unistd.h>
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

namespace {

std::string Dec2(int v) { return std::to_string(v); }

// The tab, its hooks and the tool settings are globals, so each test starts from
// default-constructed ones. TearDown clears the hooks again because many tests install lambdas
// that capture their own locals by reference, and those would dangle once the test has returned.
class SettingsTabTest : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    // An ASSERT that fails in the base SetUp leaves only that function, so without this check the
    // rest would run on a terminal that did not start.
    if (HasFatalFailure()) return;
    ChangeSuppressCount = 0;
    ProgramModified = 0;
    LanguageCode = 1;
    SettingsTabHook = SettingsTabHooks{};
    ToolSettings = ToolSettingsRec{};
    ToolSettingsSaveFailed = 0;
    // No CAN signal rows, as at the tool's start: an earlier test's load or "New" leaves rows (a
    // cleared table keeps its one blank row, which counts in the memory report).
    CdbSignalTable.SetRowCount(0);
    // Comes last so that the grids and the row maps are built from the values reset above.
    // ConstRow reads constRow without refreshing, so a test may use it from its first line.
    SettingsTab_Refresh();
  }
  void TearDown() override {
    SettingsTabHook = SettingsTabHooks{};
    HarnessDialogsTest::TearDown();
  }
  int ConstRow(int item) { return SettingsTab.constRow[item]; }
  // Refreshes first, because a test that writes TerminalConstants directly changes no cell text
  // until the grids are built again.
  std::string ConstValue(int item) {
    SettingsTab_Refresh();
    return SettingsTab.constants[size_t(ConstRow(item))].value;
  }
  // Answers the next number dialog with value (OK) or cancels it, then releases the mouse on the row.
  void EditConstant(int item, int value, bool ok = true) {
    // The answer has to be queued before the mouse is released, since the number dialog is asked
    // inside that call. The last argument of the release is 1 for the left button and 0 for the
    // right one.
    dialogs.numbers.push_back({ok ? IDOK : IDCANCEL, "", value});
    SettingsTab_ConstantsMouseUp(ConstRow(item), 1);
  }
};

TEST_F(SettingsTabTest, ConstantsGridHasItsRowsAndListTexts) {
  EXPECT_EQ(SettingsTab.constants.size(), 44u);
  EXPECT_EQ(SettingsTab.constants[0].label, "Constant");
  EXPECT_EQ(SettingsTab.constants[15].label, "max variable name length (8..40)");
  EXPECT_EQ(SettingsTab.constants[43].label, "supported KEYS (on keyboard)");
  // One number is read in three ways. 0x36 is binary 11 0110: as graphic functions, bits 4 and 5
  // give BTN and BAR; as keys, the low four bits give F1..F6 and bits 4 and 5 give Enter and
  // Escape; as CAN FD ports, bits 1 and 2 give CAN2 and CAN3. Bits without a meaning in a column
  // are left out, so 0x200 is "none" for two of them.
  struct { int32_t bits; const char* graph; const char* keys; const char* fd; } cases[] = {
      {0x1031, "INV,BTN,BAR,TSC", "F1..F1,Enter,Escape", "CAN1 "},
      {0x36, "BTN,BAR", "F1..F6,Enter,Escape", "CAN2 CAN3 "},
      {0, "none", "none", "none"},
      {5, "INV", "F1..F5", "CAN1 CAN3 "},
      {0x200, "none", "A,B,C,..", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GraphFuncsText(c.bits), c.graph) << c.bits;
    EXPECT_EQ(SupportedKeysText(c.bits), c.keys) << c.bits;
    EXPECT_EQ(CanFdPortsText(c.bits, false), c.fd) << c.bits;
  }
  EXPECT_EQ(CanFdPortsText(0, true), "keine");
  EXPECT_EQ(FontsText(31), "$001F");
  TerminalConstants.fonts_s = 31;
  TerminalConstants.icons_shared = 7;
  TerminalConstants.sizeof_eep_text_line = 85;
  TerminalConstants.ufonts_kbyte = 3;
  // ConstValue refreshes the grids, which is why rows 23 and 27 can be read directly below. The 3
  // kByte of fonts are shown there in bytes, 3 * 1024 = 3072.
  EXPECT_EQ(ConstValue(CI_FONTS), "$001F");
  EXPECT_EQ(ConstValue(CI_FLASH_MGMT), "unknown");
  EXPECT_EQ(SettingsTab.constants[23].value, "80");
  EXPECT_EQ(SettingsTab.constants[27].value, "3072");
}

// Each number row at its edges: min and max taken, one past refused in the open number dialog
// naming the range while the constant keeps its value.
TEST_F(SettingsTabTest, ConstantEditsKeepOrRefuseWithTheirRange) {
  TerminalConstantsRec& t = TerminalConstants;
  // Each row carries a pointer into the global constants, so one loop can preset, edit and check
  // any of them. The limits are inclusive at both ends.
  struct Row { int item; int32_t* field; int lo, hi; } rows[] = {
      {CI_DISPLAY_PAGES, &t.max_display_pages_without_specials, 5, 256},
      {CI_COMMANDS_PER_PAGE, &t.max_commands_per_page, 10, 150},
      {CI_TEXT_LINES, &t.max_nr_of_text_lines, 0, 4096},
      {CI_DATA_FLASH, &t.max_free_mem_kbyte, 64, 4096},
      {CI_VARIABLES, &t.max_nr_of_variables, 10, 255},
      {CI_VAR_NAME_LEN, &t.max_var_name_length, 8, 255},
      {CI_FORMAT_LEN, &t.max_format_string_length, 32, 511},
      {CI_SCRIPT_SIZE, &t.steerprg_kbyte, 0, 256},
      {CI_DIG_IN, &t.n_digital_in, 0, 16},
      {CI_DIG_OUT, &t.n_digital_out, 0, 16},
      {CI_ANA_IN, &t.n_analog_in, 0, 8},
      {CI_ANA_OUT, &t.n_analog_out, 0, 8},
  };
  for (const Row& r : rows) {
    // Both edges, one step past each of them, and the lowest 32-bit number. For the display pages
    // that is 5, 256, 4, 257 and INT32_MIN.
    for (int entered : {r.lo, r.hi, r.lo - 1, r.hi + 1, INT32_MIN}) {
      SCOPED_TRACE(std::to_string(r.item) + " " + std::to_string(entered));
      *r.field = r.lo + 1;
      // The field starts every round at lo + 1, which is inside the range but is neither edge, so
      // a value that was kept cannot be mistaken for one that was taken. With the display pages,
      // entering 4 leaves 6, and the refusal offers "Cancel to keep 6".
      const size_t asked = dialogs.asked.size();
      EditConstant(r.item, entered);
      ASSERT_EQ(dialogs.asked.size(), asked + 1) << "only the number was asked";
      // Refusals are recorded with the dialog they appeared in, not as boxes of their own. That is
      // why the count of questions grows by exactly one even for a number that is refused.
      const auto& refusals = dialogs.asked.back().refusals;
      if (entered >= r.lo && entered <= r.hi) {
        EXPECT_EQ(*r.field, entered);
        EXPECT_TRUE(refusals.empty());
      } else {
        EXPECT_EQ(*r.field, r.lo + 1);
        ASSERT_EQ(refusals.size(), 1u);
        const std::string range = std::to_string(r.lo) + ".." + std::to_string(r.hi);
        EXPECT_EQ(refusals[0], "\"" + std::to_string(entered) + "\" is outside " + range + "; enter a whole number in " +
                                   range + ", or Cancel to keep " + std::to_string(r.lo + 1) + ".");
      }
    }
  }
  EditConstant(CI_CAN_FD, 5);
  EXPECT_EQ(t.CAN_FD_support, 5);
  // The range of this row is 1..0 here, so it holds no number at all. Each entry must be refused
  // with a text that names no range, and the constant must keep what it had.
  int32_t sdo = t.max_sdo_client_channels;
  for (int v : {0, 1, 2, 127}) {
    EditConstant(CI_SDO_CLIENTS, v);
    EXPECT_EQ(dialogs.asked.back().refusals,
              std::vector<std::string>{"No number can be taken here; Cancel keeps " + std::to_string(sdo) + "."});
  }
  EXPECT_EQ(t.max_sdo_client_channels, sdo);
  EXPECT_EQ(dialogs.asked.back().text, "Override the \"Number SDO CLIENTS\" (1..0) .");
  EditConstant(CI_DISPLAY_PAGES, 256);
  EXPECT_EQ(ConstValue(CI_DISPLAY_PAGES), "256");   // the grid shows the new value
}

TEST_F(SettingsTabTest, WhatMarksTheApplicationModified) {
  // The headline, a display-only row and a right-button release change nothing.
  for (int row : {0, 5, 21}) SettingsTab_ConstantsMouseUp(row, 1);
  SettingsTab_ConstantsMouseUp(ConstRow(CI_DISPLAY_PAGES), 0);
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(ProgramModified, 0);
  // Cancelling the firmware date still counts as a change.
  int32_t date = TerminalConstants.firmware_comp_date;
  EditConstant(CI_FIRMWARE_DATE, 20300101, false);
  EXPECT_EQ(TerminalConstants.firmware_comp_date, date);
  EXPECT_EQ(ProgramModified, 1);
  // The I/O rows count only a different value.
  ProgramModified = 0;
  // Entering the 4 that is already there and entering 17, one past the limit, both leave the flag
  // clear. Only 16, a different value inside 0..16, sets it.
  TerminalConstants.n_digital_in = 4;
  EditConstant(CI_DIG_IN, 4);
  EditConstant(CI_DIG_IN, 17);
  EXPECT_EQ(ProgramModified, 0);
  EditConstant(CI_DIG_IN, 16);
  EXPECT_EQ(ProgramModified, 1);
  // While change events are suppressed nothing happens.
  ChangeSuppressCount = 1;
  // No answer is queued for this release: the suppressed event has to return before it opens a
  // dialog, so the number of questions stays the same.
  size_t asked = dialogs.asked.size();
  SettingsTab_ConstantsMouseUp(ConstRow(CI_DIG_IN), 1);
  EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(SettingsTabTest, SettingsGridRowsAndNonVolatileValues) {
  // With no CAN FD support the rows of bus 3 and 4 are left out. A row that is not shown has -1 in
  // genRow, so that entry must not be used as an index unchecked.
  TerminalConstants.CAN_FD_support = 0;
  UserSettingsRec& us = APPL_UserSettings();
  us.canBaud[0] = 250;
  us.canFdRate[0] = 2000;
  SettingsTab_Refresh();
  const auto& g = SettingsTab.general;
  EXPECT_EQ(g[1].value, "250 kbit/s [arbitration] + 2000 kbit/s [data phase]");
  EXPECT_EQ(g[3].label, "CAN1 Sync Jump Width");   // no bus 3 and 4 rows
  EXPECT_EQ(SettingsTab.genRow[GI_CAN3], -1);
  // The 32 non-volatile values are the last block of the grid, so its size follows from the row of
  // the first one.
  EXPECT_EQ(g.size(), size_t(SettingsTab.genRow[GI_NV0] + 32));
  // 12 is binary 1100, bits 2 and 3, which bring in the rows of bus 3 and 4. They go in at rows 3
  // and 4, where the sync jump width stood before, so row numbers taken earlier no longer hold.
  TerminalConstants.CAN_FD_support = 12;
  SettingsTab_Refresh();
  EXPECT_EQ(SettingsTab.general[3].label, "CAN-Baudrate Bus3");
  EXPECT_EQ(SettingsTab.general[4].label, "CAN-Baudrate Bus4");

  SettingsTab_GeneralMouseUp(SettingsTab.genRow[GI_ICONS], 1);
  char expect[64];
  // The message names the row of the grid, which moves with the bus rows, so the expected text is
  // built from genRow and not from a fixed number.
  std::snprintf(expect, sizeof expect, "You cannot change line %d\r\n of this table.", SettingsTab.genRow[GI_ICONS]);
  EXPECT_EQ(dialogs.asked.back().text, expect);
  SettingsTab_GeneralMouseUp(0, 1);
  EXPECT_EQ(dialogs.asked.back().text, "The headline of this table\r\n cannot be edited.");

  // Taken only now, after the refresh that put in the rows of bus 3 and 4, because those stand
  // above this block and shift it.
  int nv3 = SettingsTab.genRow[GI_NV0] + 3;
  us.nv[3] = APPL_NO_VALUE;
  // The order matters, as each entry meets the value the one before it left. "$10" is hexadecimal
  // and stores 16; the first "-5" is a change and the second is not; an empty text stores
  // APPL_NO_VALUE, and doing so twice marks the application only once.
  struct { const char* text; int32_t stored; int modified; } cases[] = {
      {"$10", 16, 1}, {"-5", -5, 1}, {"-5", -5, 0}, {"", APPL_NO_VALUE, 1}, {"", APPL_NO_VALUE, 0}, {"7", 7, 1},
      {"", APPL_NO_VALUE, 1}};
  for (const auto& c : cases) {
    ProgramModified = 0;
    dialogs.strings.push_back({IDOK, c.text});
    SettingsTab_GeneralMouseUp(nv3, 1);
    EXPECT_EQ(us.nv[3], c.stored) << c.text;
    EXPECT_EQ(ProgramModified, c.modified) << c.text;
  }
  // A value that is not set shows as an empty cell, not as the number that stands for it.
  EXPECT_EQ(SettingsTab.general[size_t(nv3)].value, "");
  // The edges of the 32 bits: what fits is stored; what does not is refused with the range, and nv
  // keeps its value (never wrapped, never "not set" in its place).
  struct { const char* text; int32_t stored; bool refused; } edges[] = {
      {"2147483647", INT32_MAX, false},   {"2147483648", INT32_MAX, true},
      {"-2147483648", INT32_MIN, false},  {"-2147483649", INT32_MIN, true},
      {"$FFFFFFFF", -1, false},           {"$100000000", -1, true},
      {"12345678901234567890", -1, true}, {"-2147418130", -1, true},
      {"$0", 0, false}, {"12x", 0, true}, {"abc", 0, true}, {"1e40", 0, true}, {"99999999999", 0, true},
      {"$", 0, true}, {"$12G", 0, true}};
  // The stored column is what nv holds after each entry, so a refused one repeats the value before
  // it: "2147483648" leaves INT32_MAX from the row above. Hexadecimal is taken as a 32-bit
  // pattern, so "$FFFFFFFF" is stored as -1, while "$100000000" needs a 33rd bit and is refused.
  for (const auto& e : edges) {
    dialogs.strings.push_back({IDOK, e.text});
    const size_t asked = dialogs.asked.size();
    SettingsTab_GeneralMouseUp(nv3, 1);
    EXPECT_EQ(us.nv[3], e.stored) << e.text;
    // A refusal says why and asks again, with the text typed (the script answers Cancel then).
    bool warned = false;
    for (size_t i = asked; i < dialogs.asked.size(); ++i)
      warned = warned || dialogs.asked[i].text.find("is no 32-bit whole number") != std::string::npos;
    EXPECT_EQ(warned, e.refused) << e.text;
    // A refused entry leaves three records: the first question, the box with the reason, and the
    // question asked again. An accepted one leaves only the first.
    EXPECT_EQ(dialogs.asked.size(), asked + (e.refused ? 3u : 1u)) << e.text;
  }
  us.nv[3] = -5;
  SettingsTab_Refresh();
  EXPECT_EQ(SettingsTab.general[size_t(nv3)].value, "-5");
  // Right button: nothing, not even a refresh.
  size_t asked = dialogs.asked.size();
  SettingsTab_GeneralMouseUp(nv3, 0);
  EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(SettingsTabTest, MemoryReportOfAnEmptyAndOfAnOverfullApplication) {
  TerminalConstants.max_free_mem_kbyte = 512;
  auto lines = TargetMemoryReportLines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Display pages   :       0 kByte");
  EXPECT_EQ(lines[5], "User def'd fonts:       1 kByte");
  EXPECT_EQ(lines[8], "CANopen (config):       1 kByte");
  EXPECT_EQ(lines[9], "Target Size     :     512 kByte");
  // Used sizes are rounded up and the free size is rounded down. 132 bytes count as 1 kByte, and
  // 512 * 1024 - 132 = 524156 bytes give 511. Each part is rounded by itself, so the two parts of
  // 1 kByte do not add up to the total.
  EXPECT_EQ(lines[10], "Total USED size :       1 kByte");   // 132 bytes
  EXPECT_EQ(lines[11], "Remaining, free :     511 kByte");
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_NE(lines[size_t(i)].find("   0 kByte"), std::string::npos) << lines[size_t(i)];
  // One named page exceeds a tiny target.
  TerminalConstants.max_free_mem_kbyte = 1;
  EEP_PageDef* p = APPL_GetPage(0);
  p->header.pageNr = 0;
  std::snprintf(p->header.name, sizeof p->header.name, "Main");
  // These lines have empty texts and add nothing of their own: a page in use is counted with all
  // its 150 commands of 52 bytes, whether they are filled or not.
  for (int l = 0; l < 30; ++l) APPL_GetPageLine(0, l)->type = LINE_DISPLAY;
  // 7912 bytes are 7.7 kByte, shown as 8. With the 132 bytes of the empty application 8044 are
  // used, so 1024 - 8044 = -7020 bytes remain, which is -6.9 kByte and is cut towards zero to -6.
  lines = TargetMemoryReportLines();
  EXPECT_EQ(lines[0], "Display pages   :       8 kByte");   // 112 + 150 * 52 = 7912 bytes
  EXPECT_EQ(lines[11], "Remaining, free :      -6 kByte");  // 1024 - 8044
}

// The estimators count each part as the target stores it.
TEST_F(SettingsTabTest, MemoryEstimatesOfEachPart) {
  // Only page 3 gets a name, and the sum below holds a single page of 112 + 150 * 52 bytes, so the
  // unnamed pages before it cost nothing.
  EEP_PageDef* p = APPL_GetPage(3);
  std::snprintf(p->header.name, sizeof p->header.name, "Speed");
  EEP_Command* display = APPL_GetPageLine(3, 0);
  display->type = LINE_DISPLAY;
  std::snprintf(display->u.displ.varName, sizeof display->u.displ.varName, "Speed");   // 6 -> 8 + 12
  // The doubled percent sign is for snprintf; what is stored is "%d", two characters and the end
  // mark. A text takes its length with the end mark, rounded up to a multiple of four, plus 12
  // bytes: 3 becomes 4 + 12 = 16.
  std::snprintf(display->u.displ.format, sizeof display->u.displ.format, "%%d");       // 3 -> 4 + 12
  EEP_Command* command = APPL_GetPageLine(3, 1);
  command->type = LINE_COMMAND;
  std::snprintf(command->u.cmd.text, sizeof command->u.cmd.text, "abcdefg");          // 8 -> 8 + 12
  EXPECT_EQ(EstimateDisplayPagesSize(), 112 + 150 * 52 + 20 + 16 + 20);

  // Every text line counts with 24 bytes, used or empty, and a text adds its rounded length
  // without the 12 bytes the page texts have: "abcde" is 6 with its end mark, so 8, and the sum is
  // 72 + 8 = 80.
  APPL_GeneralSettings().nr_text_lines = 3;
  std::snprintf(APPL_GetTextArrayEntry(1)->line.text, sizeof APPL_GetTextArrayEntry(1)->line.text, "abcde");   // 8
  EXPECT_EQ(EstimateTextArraySize(), 3 * 24 + 8);

  EEP_VarDef* v = VAR_GetDef(4);
  std::snprintf(v->name, sizeof v->name, "Gear");
  std::snprintf(v->valueTable, sizeof v->valueTable, "0=P");
  // The 3 bytes on top of the 149 are the value table "0=P", counted without its end mark and
  // without rounding.
  EXPECT_EQ(EstimateVariablesSize(), 149 + 3);

  APPL_GetGlobalEvent(7)->type = LINE_EVENT;
  APPL_GetGlobalEvent(8)->type = LINE_COMMAND;   // only events count
  EXPECT_EQ(EstimateGlobalEventsSize(), 668);
  EXPECT_EQ(EstimateCanOpenConfigSize(), 72);
}

TEST_F(SettingsTabTest, NodeIdsAndBitRatesOfTheTool) {
  int saves = 0;
  // Counts the calls and returns 1, which the tab takes as a successful save. The count later
  // proves that a refused entry does not write the settings file.
  SettingsTabHook.saveToolSettings = [&] { return ++saves, 1; };
  // The first argument chooses the node: 1 is the terminal, 0 the simulated one. The simulated
  // node has 2 by default, so the terminal may not take it and stays at 1.
  SettingsTab_NodeIdChanged(1, "2");   // the simulated node's ID
  EXPECT_EQ(ToolSettings.TerminalNodeID, 1);
  EXPECT_NE(LogTextSoFar().find("Terminal Node-ID must be different from simulated node ID"), std::string::npos);
  // Outside the range, no number, or a number only in its front part: refused whole and told.
  for (const char* t : {"0", "128", "x", "", "1e40", "99999999999", "12abc"}) {
    SettingsTab_NodeIdChanged(1, t);
    EXPECT_NE(LogTextSoFar().find(std::string("Error: Terminal Node ID \"") + t + "\" is no whole number in 1..127; it stays 1."),
              std::string::npos) << t;
  }
  EXPECT_EQ(ToolSettings.TerminalNodeID, 1);
  SettingsTab_NodeIdChanged(1, "$7F");
  EXPECT_EQ(ToolSettings.TerminalNodeID, 127);
  // The same rule from the other side: the terminal has just become 127, so the simulated node
  // keeps 2. The count of saves is therefore 1, from the "$7F" alone.
  SettingsTab_NodeIdChanged(0, "127");
  EXPECT_EQ(ToolSettings.SimulatedNodeID, 2);
  EXPECT_EQ(saves, 1);
  SettingsTab_Refresh();
  EXPECT_EQ(SettingsTab.nodeIdTermLabel, "Terminal : 127");
  EXPECT_EQ(SettingsTab.nodeIdSimLabel, "Simulator: 2");

  // The argument is the position in the list of bit rates, not a rate. A position before the first
  // or past the last item gives -1.
  EXPECT_EQ(ToolCanBaudOfItem(6), 667);
  EXPECT_EQ(ToolCanBaudOfItem(8), -1);
  EXPECT_EQ(ToolCanBaudOfItem(-1), -1);
  // No interface open: the rate is stored, the adapter untouched; the terminal's rate differs, the
  // question is answered No.
  APPL_UserSettings().canBaud[0] = 500;
  dialogs.boxes.push_back({IDNO});
  // Item 6 of the CAN list is 667 kbit/s and item 2 of the data phase list is 2000. The terminal
  // is set to 500, and this difference raises the question and later the conflict mark.
  SettingsTab_ToolBaudChanged(6, 2);
  EXPECT_EQ(ToolSettings.CanBaudrate, 667);
  EXPECT_EQ(ToolSettings.Can_FD_Bitrate, 2000);
  EXPECT_EQ(saves, 2);
  EXPECT_NE(dialogs.asked.back().text.find("different CAN baudrate in the TERMINAL SETTINGS"), std::string::npos);
  SettingsTab_Refresh();
  EXPECT_EQ(SettingsTab.canBaudIndex, 6);
  EXPECT_EQ(SettingsTab.canBaudConflict, 1);
  EXPECT_EQ(SettingsTab.fdIndex, 2);

  // A rate that is not in the list can still stand in the settings. The list then falls back to
  // its first item, and a log line tells which rate was not found.
  ToolSettings.CanBaudrate = 800;
  SettingsTab_Refresh();
  EXPECT_EQ(SettingsTab.canBaudIndex, 0);
  EXPECT_NE(LogTextSoFar().find("CAN-baudrate 800 kBit/sec not found in combo."), std::string::npos);

  // The terminal's bus parameters dialog cancelled: nothing marked, nothing asked.
  int shown = 0;
  SettingsTabHook.canBusParametersDialog = [&] { return ++shown, IDCANCEL; };
  size_t asked = dialogs.asked.size();
  SettingsTab_CanSettingsClick(5);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ProgramModified, 0);
  EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(SettingsTabTest, FailedSaveSwitchesSavingOffWithOneLogLine) {
  int tries = 0;
  SettingsTabHook.saveToolSettings = [&] { return ++tries, 0; };
  // When the file cannot be written, saving is not even tried, but the new ID still holds for the
  // running tool.
  SettingsTabHook.settingsWritable = [] { return 0; };   // a settings file the user may not write
  SettingsTab_NodeIdChanged(1, "12");
  EXPECT_EQ(tries, 0);
  EXPECT_EQ(ToolSettings.TerminalNodeID, 12);
  SettingsTabHook.settingsWritable = [] { return 1; };
  // The first change tries to save, fails and sets ToolSettingsSaveFailed. The second one finds
  // the flag set and does not try again, so there is one attempt and one log line for two changes.
  SettingsTab_NodeIdChanged(1, "10");
  SettingsTab_NodeIdChanged(1, "11");
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(ToolSettingsSaveFailed, 1);
  std::string log = LogTextSoFar();
  size_t at = log.find("Could not save the tool settings");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find("Could not save the tool settings", at + 1), std::string::npos);
}

TEST_F(SettingsTabTest, SerialBitRateReopensThePortOnlyWhenItChanges) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SER_SetPortName(pty.a.c_str());
  ASSERT_EQ(SER_Init(1, 19200, 0), 1);
  ToolSettings.SerialBaudrate = 19200;
  // The rate is read from the number at the front of the list text, so what follows it, here the
  // unit and the question mark, does not matter.
  SettingsTab_SerialBaudChanged("230400 Bit/sec (?)");
  EXPECT_EQ(ToolSettings.SerialBaudrate, 230400);
  // Asks the system for the speed of the device itself, so the test sees what was really set on
  // the port and not only what the tool believes.
  auto stty = [&] {
    std::string cmd = "stty -F " + pty.a + " speed 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    char buf[64] = {};
    if (f) {
      if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
      pclose(f);
    }
    return std::string(buf);
  };
  EXPECT_EQ(stty(), "230400\n");
  // The mark changes when the port is opened again. Choosing the rate already in use must leave it
  // alone, and so must 600, which is not taken and leaves the setting at 230400.
  int mark = SER_ReopenMark();
  SettingsTab_SerialBaudChanged("230400 Bit/sec (?)");
  SettingsTab_SerialBaudChanged("600 Bit/sec");
  EXPECT_EQ(SER_ReopenMark(), mark);
  EXPECT_EQ(ToolSettings.SerialBaudrate, 230400);
  SER_SetPortName("");
  SER_Init(1, 19200, 0);
}

// A port no list shows is typed as its path: a pty is taken, listed as it is and opened; a path
// that is no serial device is refused with a box and changes nothing.
TEST_F(SettingsTabTest, TypedSerialDevicePathIsTakenOrRefused) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BuildSerialPortList({"/dev/ttyS0"}, 0, "");
  // The cases build on each other. The first refusal finds no device and leaves none; the second
  // path is taken without the blanks around it; the third exists but is no serial device, so the
  // path from the second case must remain.
  struct Case { std::string typed; int taken; const char* device; bool box; } cases[] = {
      {"/no/such/tty", 0, "", true},
      {"  " + pty.a + " ", 1, pty.a.c_str(), false},
      {"/etc/passwd", 0, pty.a.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    size_t asked = dialogs.asked.size();
    EXPECT_EQ(SettingsTab_SerialDeviceTyped(c.typed), c.taken);
    EXPECT_EQ(ToolSettings.SerialDevice, c.device);
    EXPECT_EQ(dialogs.asked.size() > asked, c.box);
  }
  EXPECT_STREQ(SER_PortName(), pty.a.c_str());
  EXPECT_NE(SER_GetBaudrate(), 0xFFFF) << "the port is open";
  EXPECT_EQ(SER_ErrorFlags() & (1 << 5), 0);
  // The pty is not among the devices passed in, yet the list has to hold it and select it, or the
  // user could not see which port is in use.
  SerialPortList l = BuildSerialPortList({"/dev/ttyS0"}, ToolSettings.SerialIntfNr, ToolSettings.SerialDevice);
  EXPECT_EQ(l.entries[size_t(l.selected)], pty.a);
  SER_SetPortName("");
  SER_Init(1, 19200, 0);
}

TEST_F(SettingsTabTest, DirectoriesTable) {
  int registered = 0;
  SettingsTabHook.reregisterHelp = [&] { ++registered; };
  ToolSettings.HelpFile = "/opt/help";
  SettingsTab_Refresh();
  ASSERT_EQ(SettingsTab.directories.size(), 12u);
  EXPECT_EQ(SettingsTab.directories[4].label, "Script Includes");
  // Stands for the cells of the table on screen. The calls below get this copy, so cell and
  // setting can be checked apart from each other.
  std::vector<std::string> paths;
  for (const auto& r : SettingsTab.directories) paths.push_back(r.value);

  std::string title;
  bool executable = true;
  // Takes the place of the file dialog: it notes what it was asked for, hands back a path and
  // returns 1 for OK. Row 4 asks for a folder, row 6 for an executable.
  SettingsTabHook.choosePath = [&](const char* t, const std::string&, bool exe, std::string* chosen) {
    title = t;
    executable = exe;
    *chosen = "/work/include";
    return 1;
  };
  SettingsTab_DirectoriesDblClick(4, &paths);
  EXPECT_EQ(title, "Select File/Path for Script Includes");
  EXPECT_FALSE(executable);
  EXPECT_EQ(paths[4], "/work/include");
  EXPECT_EQ(ToolSettings.ScriptIncludes, "/work/include");
  EXPECT_EQ(registered, 0);
  SettingsTab_DirectoriesDblClick(6, &paths);
  EXPECT_TRUE(executable);

  // The table is applied twice with the same new help path. The help is registered again only when
  // the path differs from the setting, so the count ends at 1.
  paths[1] = "/new/help";
  SettingsTab_ApplyDirectoryTable(paths);
  SettingsTab_ApplyDirectoryTable(paths);
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(ToolSettings.HelpFile, "/new/help");
  // A path longer than its row holds is refused whole, naming the length; the others are taken.
  // Fewer than four rows are never copied.
  const std::string fonts = ToolSettings.Fonts;
  paths[5] = std::string(300, 'f');
  paths[7] = "/eds";
  const int logged = LogMark();
  // The result is 0 because one row was refused, but the call does not stop at it: row 7, behind
  // the bad row 5, is still taken.
  EXPECT_EQ(SettingsTab_ApplyDirectoryTable(paths), 0);
  EXPECT_EQ(ToolSettings.Fonts, fonts);
  EXPECT_EQ(ToolSettings.CANopenEDS, "/eds");
  const std::string said = LogTextSince(logged);
  EXPECT_NE(said.find("Fonts: 300 characters are more than the 255 it holds; it stays"), std::string::npos) << said;
  SettingsTab_ApplyDirectoryTable({"a", "b", "c"});
  EXPECT_NE(ToolSettings.Programs, "a");
  // A cancelled dialog leaves cell and setting.
  SettingsTabHook.choosePath = [](const char*, const std::string&, bool, std::string*) { return 0; };
  SettingsTab_DirectoriesDblClick(0, &paths);
  EXPECT_EQ(SettingsTab.directoriesEdited, 1);
  EXPECT_EQ(paths[0], ToolSettings.Programs);
}

TEST_F(SettingsTabTest, CanopenActions) {
  // The clickable rows are 1 to 4. The headline and the row past the end neither ask nor mark
  // anything.
  for (int row : {0, 5}) SettingsTab_PdoCommParClick(row);
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(ProgramModified, 0);
  // Each of the four rows only shows a message that the function is not there yet, and the
  // application still counts as modified afterwards.
  for (int row = 1; row <= 4; ++row) SettingsTab_PdoCommParClick(row);
  ASSERT_EQ(dialogs.asked.size(), 4u);
  EXPECT_NE(dialogs.asked[0].text.find("has not been implemented yet"), std::string::npos);
  EXPECT_EQ(ProgramModified, 1);

  NmtState = 5;
  KLV_Prot_SetNmtState(0, 127);
  EXPECT_EQ(NmtState, 5);
  // Room for a state without a name: such a state is written as its decimal number, as the 3 below
  // shows.
  char buf[16];
  KLV_Prot_ResetNmtState();
  EXPECT_STREQ(NmtStateName(NmtState, buf), "Bootup");
  EXPECT_STREQ(NmtStateName(127, buf), "Pre-Operational");
  EXPECT_STREQ(NmtStateName(3, buf), "3");
}

// At namespace scope because the lambdas given to the timer hooks capture nothing and so cannot
// reach a test's locals. The test empties both lists before it uses them.
std::vector<std::string> NmtShown, NmtTimes;

TEST_F(SettingsTabTest, MainTimerShowsTheNmtState) {
  NmtShown.clear();
  NmtTimes.clear();
  MainTimerHook.showNmtState = [](const char* t) { NmtShown.push_back(t); };
  MainTimerHook.showNmtTime = [](const char* t) { NmtTimes.push_back(t); };
  NmtState = 5;
  NmtStateTime = 12;
  // Two ticks in the same state give one display call, as the state is shown only when it changes.
  // The reset further down gives the second.
  MainTimer_Tick();
  MainTimer_Tick();
  ASSERT_EQ(NmtShown.size(), 1u);
  EXPECT_EQ(NmtShown[0], "Operational");
  KLV_Prot_ResetNmtState();
  NmtStateTime = 12;
  MainTimer_Tick();
  ASSERT_EQ(NmtShown.size(), 2u);
  EXPECT_EQ(NmtShown[1], "Bootup");
  // With these five, eight ticks have run. Any eight in a row hold exactly two that are every
  // fourth, so the count does not depend on where the tick counter stood at the start.
  for (int i = 0; i < 5; ++i) MainTimer_Tick();
  EXPECT_EQ(NmtTimes.size(), 2u);   // 8 ticks: every fourth
  EXPECT_EQ(NmtTimes.back(), std::to_string(NmtStateTime * 10));
  // The fixture's own TearDown clears SettingsTabHook but not these two, so the test takes them
  // back itself.
  MainTimerHook.showNmtState = nullptr;
  MainTimerHook.showNmtTime = nullptr;
}

TEST_F(SettingsTabTest, FontsAndKeysCheckLists) {
  // Bit 0 ticks item 0 and bit 8 ticks item 5. Bit 9 has no tick in the list, so OK without any
  // change still drops it: 0x301 becomes 0x101 and the application is marked.
  TerminalConstants.fonts_s = 0x200 | 0x100 | 0x1;
  dialogs.checkLists.push_back({IDOK});
  EditBuiltInFonts();
  EXPECT_EQ(dialogs.asked.back().style, (1 << 0) | (1 << 5));   // 12 * 24 is item 5
  EXPECT_EQ(TerminalConstants.fonts_s, 0x101);
  EXPECT_EQ(ProgramModified, 1);
  dialogs.checkLists.push_back({IDCANCEL});
  EditBuiltInFonts();
  EXPECT_EQ(TerminalConstants.fonts_s, 0x101);

  ProgramModified = 0;
  // The low four bits hold the number of function keys. 5 is shown as item 2, and OK writes that
  // item back as 6. The 0x10 is item 4 and stays; the 0x200 is not ticked and is lost.
  TerminalConstants.supported_keys = 5 | 0x10 | 0x200;
  dialogs.checkLists.push_back({IDOK});
  EditSupportedKeys();
  EXPECT_EQ(dialogs.asked.back().style, (1 << 2) | (1 << 4));
  EXPECT_EQ(TerminalConstants.supported_keys, 6 | 0x10);
  EXPECT_EQ(ProgramModified, 1);
  // Items 1, 3 and 8 are ticked. Items 1 and 3 both concern the low four bits, which end up as 15,
  // and item 8 sets 0x100.
  std::vector<bool> checks = {false, true, false, true, false, false, false, false, true};
  dialogs.checkLists.push_back({IDOK, "", 0, checks});
  EditSupportedKeys();
  EXPECT_EQ(TerminalConstants.supported_keys, 15 | 0x100);
}

TEST_F(SettingsTabTest, OptionAndDisplaySetupDialogs) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  gs.options1 = 0x8 | 0x40;
  Opt1Fields o = Opt1_Show();
  EXPECT_TRUE(o.reserved);
  o.reserved = false;
  o.enableSystemMenu = true;
  gs.sk_code = 6;
  // A key code that is no 16-bit number is refused naming the range; nothing is taken.
  for (const char* refused : {"abc", "70000", "-1", ""}) {
    o.keyCode = refused;
    EXPECT_NE(Opt1_Apply(o).find("0..65535"), std::string::npos) << refused;
    EXPECT_EQ(gs.options1, 0x48);
    EXPECT_EQ(gs.sk_code, 6);
  }
  o.keyCode = "$10";
  EXPECT_EQ(Opt1_Apply(o), "");
  // 0x48 with bit 0 for the system menu is 0x49. The reserved mark was unticked above, yet no bit
  // is cleared: the dialog shows it but does not write it.
  EXPECT_EQ(gs.options1, 0x49);
  EXPECT_EQ(gs.sk_code, 16);

  DisplayLightSettingsRec& l = APPL_DisplayLightSettings();
  l.lcd_bl_night = 40;
  l.lcd_light_off_time = 60;
  DisplaySetupFields d = DisplaySetup_Show();
  EXPECT_EQ(d.night, "40");
  d.includeForDownload = false;
  // Each entry beyond its range or no number is refused naming the range: nothing is taken (300
  // was clamped to 255, 70000 to 65535 without a word).
  const struct {
    std::string DisplaySetupFields::*field;
    const char* text;
    const char* range;
  } refusals[] = {{&DisplaySetupFields::day, "300", "0..255"},
                  {&DisplaySetupFields::night, "xyz", "0..255"},
                  {&DisplaySetupFields::offTime, "70000", "0..65535"},
                  {&DisplaySetupFields::sensorLow, "-1", "0..255"}};
  // Each round spoils one field in a fresh copy of the valid entries, so the refusal can only come
  // from that field.
  for (const auto& r : refusals) {
    DisplaySetupFields bad = d;
    bad.*r.field = r.text;
    EXPECT_NE(DisplaySetup_Apply(bad).find(r.range), std::string::npos) << r.text;
    EXPECT_EQ(l.lcd_bl_night, 40);
    EXPECT_EQ(l.lcd_light_off_time, 60);
  }
  // Without the download mark the application file carries none of the values: one changed then
  // would be gone after a save and a load (it was taken without a word), so it is refused naming
  // the mark; the values as they are pass.
  std::string path = std::filesystem::temp_directory_path() / ("vistrel-setup-" + std::to_string(getpid()) + ".cvt");
  // Writes the application file anew on each call, so the answer is about the settings as they are
  // at that moment.
  auto fileHas = [&](const char* key) {
    EXPECT_EQ(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text.find(key) != std::string::npos;
  };
  // Taking the mark away is allowed while the values are unchanged, and it clears bit 3 of
  // options1. Only then is there a state in which a changed day value has to be refused.
  EXPECT_EQ(DisplaySetup_Apply(d), "");
  d.day = "255";
  const std::string refused = DisplaySetup_Apply(d);
  EXPECT_NE(refused.find("include these settings"), std::string::npos) << refused;
  EXPECT_NE(refused.find("stays 200"), std::string::npos) << refused;
  EXPECT_EQ(l.lcd_bl_day, 200);
  EXPECT_EQ(gs.options1 & 8, 0);
  EXPECT_FALSE(fileHas("lcd_bl_day="));
  d.includeForDownload = true;
  EXPECT_EQ(DisplaySetup_Apply(d), "");
  EXPECT_EQ(l.lcd_bl_day, 255);
  EXPECT_EQ(l.lcd_bl_night, 40);
  EXPECT_EQ(l.lcd_light_off_time, 60);
  EXPECT_TRUE(fileHas("lcd_bl_day=255"));
  std::filesystem::remove(path);
}

}  // namespace

namespace {

// Every setting of the tab through the ini file and the application file, and back.
class SettingsRoundTrip : public SettingsTabTest, public ::testing::WithParamInterface<const char*> {};

// Label and value are joined so that a row that moved or is missing shows up as well as a wrong
// value. The last entry adds what stands outside the grids: the chosen list items and the node ID
// labels.
std::vector<std::string> AllCells() {
  SettingsTab_Refresh();
  std::vector<std::string> cells;
  for (const auto* grid : {&SettingsTab.constants, &SettingsTab.general, &SettingsTab.directories})
    for (const auto& r : *grid) cells.push_back(r.label + "=" + r.value);
  cells.push_back(Dec2(SettingsTab.canBaudIndex) + " " + Dec2(SettingsTab.fdIndex) + " " +
                  Dec2(SettingsTab.serialBaudIndex) + " " + SettingsTab.nodeIdTermLabel + SettingsTab.nodeIdSimLabel);
  return cells;
}

// Run under each locale because the German one writes a decimal comma: the files must read back
// the same whatever the locale of the PC.
TEST_P(SettingsRoundTrip, GridsAreTheSameAfterWritingAndReading) {
  std::string dir = std::filesystem::temp_directory_path() / ("vistrel-settings-rt-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string appPath = dir + "/app.cvt", iniPath = dir + "/tool.ini";
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the next setlocale may overwrite the text behind the pointer.
  std::string oldLocale = old ? old : "C";
  if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << GetParam() << " not installed";

  TerminalConstantsRec& t = TerminalConstants;
  t.max_free_mem_kbyte = 1024;
  t.fonts_s = 0x1F;
  t.graph_funcs_s = 0x1031;
  t.supported_keys = 0x36;
  t.CAN_FD_support = 5;
  t.n_analog_in = 3;
  t.firmware_comp_date = 20240131;
  t.sizeof_eep_command = 632;   // the reader takes the model's own command size
  UserSettingsRec& us = APPL_UserSettings();
  us.canBaud[0] = 250;
  us.canFdRate[0] = 2000;
  us.canBaud[2] = 1000;
  us.canSjw[0] = 2;
  us.canSam[0] = 80;
  us.canSjw[1] = 1;
  us.canSam[1] = 75;
  // Every third value is left unset and the others are negative, such as -993 for 1 and -30993 for
  // 31, so the file has to keep "not set" apart from a number.
  for (int i = 0; i < 32; ++i) us.nv[i] = i % 3 == 0 ? APPL_NO_VALUE : i * -1000 + 7;
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  gs.options1 = 0x0F;
  gs.sk_code = 6;
  gs.nr_display_pages = 40;
  gs.nr_text_lines = 512;
  ToolSettings.TerminalNodeID = 9;
  ToolSettings.SimulatedNodeID = 11;
  ToolSettings.CanBaudrate = 667;
  ToolSettings.Can_FD_Bitrate = 4000;
  ToolSettings.SerialBaudrate = 115200;
  // Each folder name has a blank in it and differs from the others, so a path cut at the blank or
  // read into the wrong row is noticed.
  for (int r = 0; r < DIRECTORY_ROWS; ++r) *DirectorySetting(r) = dir + "/folder " + std::to_string(r);
  std::vector<std::string> before = AllCells();

  // The settings are split over two files: the constants and the terminal's own settings go into
  // the application file, the tool's node IDs, rates and folders into the ini file.
  ASSERT_EQ(SaveProgramFile(appPath.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  {
    IniFile ini(iniPath);
    ToolSettings_Save(ini, dir + "/vistrel");
    ASSERT_TRUE(ini.Save(iniPath));
  }
  KLV_Init(1);
  TerminalConstants = TerminalConstantsRec{};
  ToolSettings = ToolSettingsRec{};
  // Proves that the values were really wiped. Without it the comparison at the end would also pass
  // if loading did nothing.
  EXPECT_NE(AllCells(), before);
  ASSERT_EQ(LoadPages(2, appPath.c_str(), nullptr, 0), 1);
  ToolSettingsLoadContext ctx;
  ctx.executablePath = dir + "/vistrel";
  ToolSettings_Load(IniFile(iniPath), ctx);
  std::vector<std::string> after = AllCells();
  // Put back before the comparison, as a failed ASSERT there leaves the test at once and later
  // tests would run in the wrong locale.
  std::setlocale(LC_ALL, oldLocale.c_str());
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsRoundTrip, ::testing::Values("C", "de_DE.UTF-8"));

}  // namespace

namespace {

// The tool's bit rate with the CAN-via-UDP adapter open: the new rate goes to the gateway.
TEST_F(SettingsTabTest, NewToolBitRateReinitialisesTheUdpLink) {
  UdpPeer peer;
  ASSERT_TRUE(OpenLayerAsClientOf(peer, 1'000'000));
  APPL_UserSettings().canBaud[0] = 125;
  SettingsTab_ToolBaudChanged(3, 0);   // "125 kBit/sec": no question, the terminal has the same rate
  std::vector<uint8_t> timing = peer.ReceiveCommand(20);
  ASSERT_EQ(timing.size(), 20u);
  // The rate stands in bytes 4 and 5 with the low byte first, in kbit/s: 125 arrives as 125 and 0.
  EXPECT_EQ(timing[4] | timing[5] << 8, 125);
  EXPECT_EQ(ToolSettings.CanBaudrate, 125);
  EXPECT_TRUE(dialogs.asked.empty());
  UCAN_Exit();
}

// The dialog stops a running terminal (it must not use the bus while the adapter changes) and says
// so in the log and the status line; a stopped terminal is not told about.
TEST_F(SettingsTabTest, CanInterfaceDialogTellsThatItStoppedTheTerminal) {
  SettingsTabHook.canInterfaceDialog = [] { return IDCANCEL; };
  const char* told = "The simulated terminal was stopped for the CAN interface settings (Run starts it again).";
  char text[STATUS_MSG_TEXT];
  // Empties the queue of status messages, so that the one taken after the click can only come from
  // that click.
  while (TakeStatusMessage(text, sizeof text)) {
  }
  for (int running : {1, 0}) {
    SCOPED_TRACE(running);
    SetRunMode(uint8_t(running));
    // Counts the message in the whole log. The line from the running case is still there in the
    // second round, so only the difference before and after the click tells whether it was written
    // again.
    auto count = [told] {
      std::string log = LogTextSoFar();
      int n = 0;
      for (size_t at = log.find(told); at != std::string::npos; at = log.find(told, at + 1)) ++n;
      return n;
    };
    int before = count();
    SettingsTab_CanInterfaceCfgClick();
    EXPECT_EQ(RunMode, 0);
    EXPECT_EQ(count() - before, running);
    bool shown = TakeStatusMessage(text, sizeof text) == 1;
    EXPECT_EQ(shown, running == 1);
    if (shown) EXPECT_STREQ(text, told);
  }
}

// The layer is opened again at once with the chosen interface; the box says what holds now.
TEST_F(SettingsTabTest, NewCanInterfaceIsInEffectAtOnce) {
  int shown = 0;
  SettingsTabHook.canInterfaceDialog = [&] { return ++shown, IDCANCEL; };
  SettingsTab_CanInterfaceCfgClick();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(dialogs.asked.empty());
  // These settings are global and the cases overwrite them, so they are kept here and applied
  // again at the end for the tests that follow.
  CanInterfaceSettings saved = CanIntfSettings;
  struct Case {
    int type;
    const char* text;
  } cases[] = {{CANINTF_NONE, "No CAN interface selected: the simulated terminal runs without a CAN bus."},
               {CANINTF_CVUDP, "The new CAN interface settings are in effect."}};
  UdpPeer peer;   // the link talks to a peer on this machine only
  for (const Case& c : cases) {
    // Emptied for each case, so that there is exactly one box to find and it belongs to this
    // interface.
    dialogs.asked.clear();
    CanIntfSettings.interfaceType = c.type;
    CanIntfSettings.cvudpFlags = CANINTF_CVUDP_CLIENT;
    std::strcpy(CanIntfSettings.localIp, "127.0.0.1");
    std::strcpy(CanIntfSettings.remoteIp, "127.0.0.1");
    CanIntfSettings.localServerPort = FreeUdpPort();
    CanIntfSettings.remoteServerPort = peer.port;
    // The settings were already written above, as the real dialog would have done it, so the hook
    // only has to answer OK.
    SettingsTabHook.canInterfaceDialog = [&] { return ++shown, IDOK; };
    SettingsTab_CanInterfaceCfgClick();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, c.text);
    // The box alone would prove little: the layer itself must already run with the chosen type
    // when the click returns.
    EXPECT_EQ(UCAN_InterfaceType(), c.type);
  }
  UCAN_Exit();
  CanIntfSettings = saved;
  UCAN_ApplySettings(&CanIntfSettings);
}

}  // namespace
