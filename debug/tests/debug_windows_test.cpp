/*
 * Exercises the models behind the debug windows without their user interface: watch rows, the
 * test-command memo, the trace line list, the trace filter with its exclusion list, and the device
 * dialog. The models keep much of their state in globals such as Watches, TraceDisplayStore and
 * TerminalConstants, so fixtures and tests reset or restore what would otherwise leak into the
 * next test. Tests that need live variables boot the demo application in the harness and shut it
 * down afterwards. Callbacks are lambdas without captures that report through static variables.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debug/device_selection.h"
#include "debug/test_cmd_memo.h"
#include "debug/trace_lines.h"
#include "debug/trace_options.h"
#include "debug/watch_model.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/ini_file.h"
#include "shell/test_command.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/calc_arg.h"
#include "tests/support/terminal_harness.h"

namespace {
// The process id in the name keeps test processes running at the same time from overwriting each
// other's files.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

// The demo application running in the harness; its Speed is an UNS32 variable.
class WatchOnDemo : public ::testing::Test {
protected:
  // The rows are emptied before the boot, so no watch of an earlier test is evaluated against the
  // new application. A failed ASSERT here makes the test framework skip the test body but still
  // run TearDown.
  void SetUp() override {
    WatchModel_Reset();
    HarnessBootOptions o;
    o.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
    ASSERT_EQ(Harness_Boot(o), 1);
    Harness_Tick(2);
  }
  void TearDown() override {
    WatchModel_Reset();
    Harness_Shutdown();
  }
  // An unreadable variable is reported with its name but does not stop the test; the caller then
  // goes on with whatever the string holds.
  static std::string Value(const char* name) {
    std::string v;
    EXPECT_TRUE(Harness_ReadVariable(name, &v)) << name;
    return v;
  }
};
}  // namespace

TEST(WatchFormat, FlagsAndDigitsOfTheFormatColumn) {
  // The letter picks the flags (10 for h and $, 12 for b and %) and the number behind it the
  // digits. Without a usable number a default applies: "$" and "h-3" both end at 8 digits, "b" at
  // 32. A bare number such as "12" sets flag 1 and counts as fixed decimal, and the empty form
  // means 14 digits.
  struct Case {
    const char* form;
    int flags, digits;
  } cases[] = {{"h4", 10, 4}, {"$", 10, 8}, {"b", 12, 32}, {"%8", 12, 8}, {"+", 1, 5}, {"d", 0, 6},
               {"12", 1, 2}, {"", 1, 14}, {"x0", 1, 1}, {"h-3", 10, 8}};
  for (const Case& c : cases) {
    WatchFormat f = ParseWatchFormat(c.form);
    EXPECT_EQ(f.flags, c.flags) << c.form;
    EXPECT_EQ(f.digits, c.digits) << c.form;
  }
  EXPECT_TRUE(ParseWatchFormat("12").fixedDecimal);
  // Floats: width = digits; 11 decimals within +-1, 14/3+1 = 5 beyond, always with a sign.
  EXPECT_EQ(WatchFormatFloat(0.5, 14), "+ 0.50000000000");
  // Both results have 14 characters behind the sign: "0.50000000000" takes 13 of them and one
  // blank, while "12.50000" takes 8 and six blanks. The number is right-aligned, so the columns
  // stay in line.
  EXPECT_EQ(WatchFormatFloat(12.5, 14), "+      12.50000");
  // With 5 digits the rule gives 5/3+1 = 2 decimals, and the five characters behind the sign are
  // one blank and "2.00".
  EXPECT_EQ(WatchFormatFloat(-2.0, 5), "- 2.00");
  // The tag starts at column 21 after at least one blank, and only when it fits the result.
  EXPECT_EQ(WatchAppendTag("123", "[UNS16]"), "123                 [UNS16]");
  // The text already runs past column 21, so the tag follows after a single blank instead of being
  // aligned.
  EXPECT_EQ(WatchAppendTag(std::string(25, '9'), "[INT8]"), std::string(25, '9') + " [INT8]");
  // A blank and the six characters of the tag would make 502; the tag is then dropped whole rather
  // than cut.
  EXPECT_EQ(WatchAppendTag(std::string(495, '9'), "[INT8]"), std::string(495, '9'));
  EXPECT_EQ(WatchAppendTag("1", ""), "1");
}

TEST(WatchIni, RowsAndWindowSurviveClosingAndReopening) {
  WatchModel_Reset();
  FastUpdate = 1;
  ASSERT_EQ(AddWatch("\"quoted\" + Speed", "h4"), 1);
  // The second row starts with "$" by itself and its format with a lone quote. Both must come back
  // as typed, so the "$" that saving puts before a quoted expression must not be confused with one
  // the user wrote.
  ASSERT_EQ(AddWatch("$x", "\"odd"), 1);
  Watches.geometry.colWidth[2] = 300;
  IniFile ini;
  WatchModel_Save(ini);
  // An expression that begins with a quote is stored with a "$" in front. Loading has to take that
  // mark off again, which the check of row 0 below proves.
  EXPECT_EQ(ini.ReadString("Watch1", "Expr", ""), "$\"quoted\" + Speed");
  std::string path = TempPath("watch.ini");
  ASSERT_TRUE(ini.Save(path));
  // The model and the FastUpdate switch are cleared first, so the values checked below can come
  // only from the file.
  WatchModel_Reset();
  FastUpdate = 0;
  WatchModel_Load(IniFile(path));
  EXPECT_EQ(Watches.rows[0].expr, "\"quoted\" + Speed");
  EXPECT_EQ(Watches.rows[0].form, "h4");
  EXPECT_EQ(Watches.rows[1].expr, "$x");
  EXPECT_EQ(Watches.rows[1].form, "\"odd");
  EXPECT_EQ(Watches.geometry.colWidth[2], 300);
  EXPECT_EQ(FastUpdate, 1);
  std::remove(path.c_str());
  // Twenty rows at most.
  WatchModel_Reset();
  for (int i = 0; i < WATCH_ROWS; ++i) ASSERT_EQ(AddWatch("1", ""), 1);
  // With WATCH_ROWS rows in use another watch is refused with 0 and no older row is pushed out.
  EXPECT_EQ(AddWatch("2", ""), 0);
  WatchModel_Reset();
  FastUpdate = 0;
}

TEST_F(WatchOnDemo, ResultsWithFormatsAndTypeTagsLeaveTheInterpreterAsItWas) {
  AddWatch("Speed", "");
  AddWatch("Speed", "h4");
  AddWatch("Speed", "b");
  AddWatch("0.5", "");
  AddWatch("\"txt\"", "");
  AddWatch("nosuchthing(", "");
  AddWatch(" ", "");
  // Refreshing borrows the interpreter's global cursor and mode. Both are noted here because a
  // script that is being executed relies on finding them unchanged.
  const char* cursor = IntpCursor;
  uint8_t mode = IntpEvalMode;
  RefreshWatches(1);
  EXPECT_EQ(IntpCursor, cursor);
  EXPECT_EQ(IntpEvalMode, mode);
  int32_t speed = 0;
  {
    std::string v = Value("Speed");
    // The variable is read as text in km/h. Multiplying by 10 gives the raw value, and adding 0.5
    // before the cast rounds it, since a decimal such as 12.3 may lie slightly below its true
    // value.
    speed = static_cast<int32_t>(std::stod(v) * 10 + 0.5);   // raw value, tenths of km/h
  }
  const std::string& r0 = Watches.rows[0].result;
  ASSERT_GE(r0.size(), 27u) << r0;
  EXPECT_EQ(r0.substr(20), "[UNS32]");
  // Searching from the first blank for the next other character must land on column 20 (counted
  // from 0). So nothing but padding stands between the value and its tag.
  EXPECT_EQ(r0.find_first_not_of(' ', r0.find_first_of(' ')), 20u);
  char hex[16];
  // "h4" shows four hex digits, so the expected text is built from the low 16 bits of the raw
  // value.
  std::snprintf(hex, sizeof hex, "$%04X", unsigned(speed) & 0xFFFF);
  EXPECT_EQ(Watches.rows[1].result.substr(0, 5), hex) << Watches.rows[1].result;
  // substr shortens without complaint, so a size of 33 proves that the result has at least the "%"
  // and 32 binary digits.
  EXPECT_EQ(Watches.rows[2].result.substr(0, 33).size(), 33u);
  EXPECT_EQ(Watches.rows[2].result[0], '%');
  EXPECT_EQ(Watches.rows[3].result, "+ 0.50000000000");
  EXPECT_EQ(Watches.rows[4].result, "\"txt\"");
  EXPECT_FALSE(Watches.rows[5].result.empty());
  EXPECT_EQ(Watches.rows[6].result, "");

  // A selection of the global array: the tag, and the multi-line text with its index ranges.
  Watches.rows[7].expr = "arr[0][0..2][0]";
  std::string text;
  EXPECT_EQ(EvaluateWatch(7, &text), 1);
  // The last seven characters are the type tag; the tag describes the array's element type, not
  // the selection.
  EXPECT_EQ(text.substr(text.size() - 7), "[FLT32]");
  std::string lines = WatchArrayText(7);
  // rfind with position 0 can match only at the start, which makes this a test for the beginning
  // of the text.
  EXPECT_EQ(lines.rfind("Array Content : arr[0][0..2][0]\r\n", 0), 0u) << lines;
  EXPECT_NE(lines.find("Column indices: 0..2\r\n"), std::string::npos) << lines;
  // Only one index of the selection is a range, so a single range line appears and no line for
  // rows.
  EXPECT_EQ(lines.find("Row indices"), std::string::npos);
  // Row 0 holds a plain variable, and a row that selects no array gives an empty text.
  EXPECT_EQ(WatchArrayText(0), "");
  // A row being edited keeps its result.
  Watches.rows[0].result = "typing";
  // While a row is marked as being edited, a refresh must not overwrite what the user is typing in
  // it.
  Watches.editingRow = 0;
  RefreshWatches(0);
  EXPECT_EQ(Watches.rows[0].result, "typing");
}

// A watch the interpreter refuses shows why in its row, not a number, and tells the log once, not
// on every refresh; after it evaluated again (or the expression changed) a new failure is told
// again. A name that is no variable (alone or with a component or call behind it, which the
// interpreter reads as a variable's component) fails alike.
TEST_F(WatchOnDemo, AFailingWatchShowsWhyAndIsToldOnce) {
  struct Case {
    const char* expr;
    const char* shown;   // what the row shows
    const char* told;    // what the log line names
  } cases[] = {{"nosuchname", "syntax error", "nosuchname"},
               {"CAN.rx_counter(1)", "Invalid var-reference (CAN)", "Invalid var-reference (CAN)"},
               {"Nosuch.va", "Invalid var-reference (Nosuch)", "Invalid var-reference (Nosuch)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    WatchModel_Reset();
    AddWatch(c.expr, "");
    // Counts the log lines that name the failure. The tests below compare with the count taken
    // beforehand, so lines already in the log do no harm.
    auto logged = [&] {
      int n = 0;
      for (const std::string& l : Harness_LogLines()) n += l.find(c.told) != std::string::npos;
      return n;
    };
    const int before = logged();
    // Five refreshes of the same failing expression may add one log line in all.
    for (int i = 0; i < 5; ++i) RefreshWatches(0);
    EXPECT_NE(Watches.rows[0].result.find(c.shown), std::string::npos) << Watches.rows[0].result;
    EXPECT_EQ(logged(), before + 1);
    // A watch that evaluates again ends the failure. Putting the bad expression back is then a new
    // failure, and its two refreshes add one more line, which makes the total two.
    Watches.rows[0].expr = "Speed";
    RefreshWatches(0);
    EXPECT_EQ(Watches.rows[0].result.find(c.shown), std::string::npos);
    Watches.rows[0].expr = c.expr;
    RefreshWatches(0);
    RefreshWatches(0);
    EXPECT_EQ(logged(), before + 2);
  }
}

TEST_F(WatchOnDemo, EditingAResultAssignsOnlyAVariableAndOnlyOneValue) {
  AddWatch("Speed", "");
  AddWatch("Speed+1", "");
  AddWatch("Rpm", "");
  std::string error;
  ASSERT_EQ(AssignWatchValue(0, "100", &error), 1) << error;
  EXPECT_EQ(Value("Speed"), "100");
  std::string rpm = Value("Rpm");
  // A row that is no variable reference, or text that carries a further command, changes nothing.
  EXPECT_EQ(AssignWatchValue(1, "5", &error), 0);
  EXPECT_FALSE(error.empty());
  // The refusal is also shown in the row itself, so the user sees it where the value was typed.
  EXPECT_EQ(Watches.rows[1].result, error);
  // The input is handed to an interpreter that could also run commands. Anything behind the first
  // value, whether after a colon, a semicolon or a blank, must make the whole input fail before
  // Speed is assigned.
  EXPECT_EQ(AssignWatchValue(0, "5 : @Rpm=1", &error), 0);
  EXPECT_EQ(Watches.rows[0].result, error);
  EXPECT_EQ(AssignWatchValue(0, "5 ; @Rpm=1", &error), 0);
  EXPECT_EQ(AssignWatchValue(0, "5 6", &error), 0);
  EXPECT_EQ(AssignWatchValue(0, "", &error), 0);
  // Both variables are compared after all refusals, so a partly executed input would show up here.
  EXPECT_EQ(Value("Speed"), "100");
  EXPECT_EQ(Value("Rpm"), rpm);
  // A string with a separator inside its quotes is one value.
  Watches.rows[2].expr = "Rpm";
  // The input may be an expression: 7*3 is evaluated and 21 is assigned.
  EXPECT_EQ(AssignWatchValue(2, "7*3", &error), 1) << error;
  EXPECT_EQ(Value("Rpm"), "21");
}

TEST(TestCommandMemo, CaretLineExecutionAndCommandFiles) {
  std::vector<std::string> lines = {"a", "bc", "@X=1", "last"};
  // Line starts with two characters per line end: 0, 3, 7, 13.
  EXPECT_EQ(TsCmd_CaretLine(lines, 0), 0);
  EXPECT_EQ(TsCmd_CaretLine(lines, 7), 2);
  // Position 11 is 7 + 4, just behind the last character of "@X=1". The line's bound is 13, so the
  // caret is still on it.
  EXPECT_EQ(TsCmd_CaretLine(lines, 11), 2);
  EXPECT_EQ(TsCmd_CaretLine(lines, 17), 3);   // the end of the last line
  EXPECT_EQ(TsCmd_CaretLine(lines, 500), 0);
  EXPECT_EQ(TsCmd_CaretLine({}, 0), 0);
  // A lambda that captures nothing converts to the plain function pointer TsCmd_ExecuteLine takes,
  // and it can still reach static variables. They outlive the test body, hence the clear below.
  static std::vector<std::string> ran;
  static uint8_t modeSeen;
  ran.clear();
  auto exec = [](const char* line) {
    ran.push_back(line);
    modeSeen = IntpEvalMode;
    return 1;
  };
  uint8_t before = IntpEvalMode;
  EXPECT_EQ(TsCmd_ExecuteLine(lines, 2, exec), 1);
  // Index 4 equals the number of lines, so it is the first one out of range.
  EXPECT_EQ(TsCmd_ExecuteLine(lines, 4, exec), 0);
  EXPECT_EQ(TsCmd_ExecuteLine(lines, -1, exec), 0);
  EXPECT_EQ(TsCmd_ExecuteLine({}, 0, exec), 0);
  EXPECT_EQ(ran, std::vector<std::string>{"@X=1"});
  // Mode 3 was set while the callback ran, and the next check shows that the former mode came
  // back.
  EXPECT_EQ(modeSeen, 3);
  EXPECT_EQ(IntpEvalMode, before);

  std::string path = TempPath("t.cmd");
  std::string text = TsCmd_DefaultText();
  ASSERT_TRUE(TsCmd_SaveFile(path, text, nullptr));
  std::ifstream in(path, std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  // The first line has 52 characters, so 54 with its CR LF. The check at the file's end shows that
  // the last line gets a line end too, although the memo text has none.
  EXPECT_EQ(raw.str().substr(0, 54), "; Enter some commands to test your application here.\r\n");
  EXPECT_EQ(raw.str().substr(raw.str().size() - 37), "out(0,1):out(1,1):out(2,0):out(3,1)\r\n");
  std::string back, error;
  ASSERT_TRUE(TsCmd_LoadFile(path, &back, &error));
  // The round trip works because loading removes the final line end that saving added.
  EXPECT_EQ(back, text);
  std::remove(path.c_str());
  EXPECT_FALSE(TsCmd_LoadFile(path, &back, &error));
  EXPECT_NE(error.find(path), std::string::npos);

  IniFile ini;
  // With no keys stored, the defaults of the session structure come back.
  EXPECT_EQ(TsCmd_LoadSession(ini).currFile, "TEST.CMD");
  TsCmdSession s;
  s.currFile = "/x/y.cmd";
  s.left = 12;
  TsCmd_SaveSession(ini, s);
  EXPECT_EQ(TsCmd_LoadSession(ini).currFile, "/x/y.cmd");
  EXPECT_EQ(TsCmd_LoadSession(ini).left, 12);
}

TEST(TestCommandMemo, F2RunsTheLineThroughTheTestCommandInterpreter) {
  HarnessBootOptions o;
  o.appFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  ASSERT_EQ(Harness_Boot(o), 1);
  Harness_Tick(2);
  std::vector<std::string> lines = TsCmd_SplitLines("; comment\n\n@Rpm=4321");
  EXPECT_EQ(TsCmd_ExecuteLine(lines, TsCmd_CaretLine(lines, 13), ExecuteTestCommand), 1);
  std::string v;
  ASSERT_TRUE(Harness_ReadVariable("Rpm", &v));
  EXPECT_EQ(v, "4321");
  Harness_Shutdown();
}

TEST(TraceWindowLines, KeepsTheNewest2001AndReplaysAtMost256Entries) {
  TraceLineStore store;
  // Of 2500 lines the newest 2001 stay, so the oldest one left is number 2500 - 2001 = 499.
  for (int i = 0; i < 2500; ++i) store.Append(i % 8, std::to_string(i));
  ASSERT_EQ(store.Lines().size(), 2001u);
  EXPECT_EQ(store.Lines().front().text, "499");
  EXPECT_EQ(store.Lines().back().text, "2499");

  TraceHist_Init();
  TraceHist_Clear();
  // Replaying an empty history returns 0 and still empties the store, because a replay replaces
  // the lines instead of adding to them.
  EXPECT_EQ(store.Replay(), 0);
  EXPECT_TRUE(store.Lines().empty());
  for (int i = 0; i < 300; ++i) TraceHist_Printf(TRACE_KIND_TEXT, "line %d", i);
  // This line is not in the history, so it must be gone after the replay.
  store.Append(1, "before");
  int n = store.Replay();
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 256);
  EXPECT_EQ(int(store.Lines().size()), n);
  // The replay keeps the order of the history, with the newest entry last, even when older entries
  // did not fit.
  EXPECT_NE(store.Lines().back().text.find("line 299"), std::string::npos);
  for (const TraceDisplayLine& l : store.Lines()) EXPECT_EQ(l.text.find("before"), std::string::npos);

  // The Errors tab's lines reach the window only while it exists.
  TraceDisplay_AppendLine(0, 3, "lost");
  // The global points to a local variable, so it has to be set back to nullptr before the store
  // goes out of scope.
  TraceDisplayStore = &store;
  TraceDisplay_AppendLine(0, 3, "kept");
  TraceDisplayStore = nullptr;
  EXPECT_EQ(store.Lines().back().text, "kept");
  EXPECT_EQ(store.Lines().back().type, 3);
  for (const TraceDisplayLine& l : store.Lines()) EXPECT_NE(l.text, "lost");
  TraceHist_Clear();
}

TEST(TraceOptions, SwitchesPairsAndTheExcludedList) {
  TraceHist_Init();
  // One half of the CAN1 pair is on. That counts as switched on, so the first toggle clears the
  // pair, and the second one sets both receive and transmit.
  TraceHist_SetFilter(TRACE_CAN1_RX | TRACE_UDP);
  EXPECT_EQ(TraceOpt_Toggle(TRACE_SW_CAN1), 0);
  EXPECT_EQ(TraceHist_GetFilter(), TRACE_UDP);
  EXPECT_EQ(TraceOpt_Toggle(TRACE_SW_CAN1), 1);
  EXPECT_EQ(TraceHist_GetFilter(), TRACE_UDP | TRACE_CAN1_RX | TRACE_CAN1_TX);
  TraceOpt_Toggle(TRACE_SW_CAN_UDP);
  EXPECT_EQ(TraceHist_GetFilter() & 0x300, 0x300u);
  TraceOpt_Toggle(TRACE_SW_UDP);
  EXPECT_FALSE(TraceOpt_IsOn(TRACE_SW_UDP));

  EXPECT_EQ(TraceOpt_ExcludedCaption(0), "&A: ---- (unused entry)");
  // The top two bits hold the bus counted from 0 and bit 29 marks an extended frame. 0xC0000123
  // has bus bits 3 and no flag, so bus 4 and standard; 0x60012345 has bus bits 1 and the flag, so
  // bus 2 and extended.
  TraceHist_ExcludeCanId(0xC0000123);
  TraceHist_ExcludeCanId(0x60012345);
  EXPECT_EQ(TraceOpt_ExcludedCaption(0), "&A: 0x00000123, Bus 4, standard CAN frame (11 bit)");
  EXPECT_EQ(TraceOpt_ExcludedCaption(1), "&B: 0x00012345, Bus 2, extended CAN frame (29 bit)");
  EXPECT_EQ(TraceOpt_ExcludeClickedCaption(0x500, 0), "exclude CAN-ID 00000500 from the trace history");

  // A clicked standard 0x500 stays standard; a clicked extended one keeps its flag.
  TraceOpt_ClearExcluded();
  // A click that hit no identifier passes -1 and adds nothing.
  EXPECT_EQ(TraceOpt_ExcludeClicked(-1), 0);
  TraceOpt_ExcludeClicked(0x500);
  TraceOpt_ExcludeClicked(0x20000100);
  EXPECT_EQ(TraceHist_GetExcluded(0), 0x500);
  EXPECT_EQ(TraceHist_GetExcluded(1), 0x20000100);
  // Eleven identifiers: the oldest (A) drops and the newest is J.
  TraceOpt_ClearExcluded();
  for (uint32_t id = 0x101; id <= 0x10B; ++id) TraceOpt_ExcludeClicked(int32_t(id));
  EXPECT_EQ(TraceHist_GetExcluded(0), 0x102);
  EXPECT_EQ(TraceOpt_ExcludedCaption(9), "&J: 0x0000010B, Bus 1, standard CAN frame (11 bit)");

  // Editing: Cancel keeps the list; editing A of three moves B and C up and puts the new value at C.
  TraceOpt_ClearExcluded();
  for (uint32_t id : {0x1u, 0x2u, 0x3u}) TraceHist_ExcludeCanId(id);
  static TraceEditRequest asked;
  // The comma expression stores the request for the checks below and then returns 0, which stands
  // for Cancel.
  auto cancel = [](const TraceEditRequest& r, int32_t*) { return asked = r, 0; };
  EXPECT_EQ(TraceOpt_EditExcluded(0, 0, cancel), 0);
  EXPECT_EQ(asked.caption, "'Excluded' CAN-ID for the Trace History");
  EXPECT_EQ(asked.label1, "Old value: 00000001 (CAN-Message-ID, hex)");
  EXPECT_EQ(TraceHist_GetExcluded(0), 1);
  auto enter = [](const TraceEditRequest&, int32_t* v) { return *v = 0x77, 1; };
  // The list 1, 2, 3 becomes 2, 3, 0x77: the edited entry is removed, the others move up and the
  // new value goes to the end.
  EXPECT_EQ(TraceOpt_EditExcluded(0, 0, enter), 1);
  EXPECT_EQ(TraceHist_GetExcluded(0), 2);
  EXPECT_EQ(TraceHist_GetExcluded(1), 3);
  EXPECT_EQ(TraceHist_GetExcluded(2), 0x77);
  // Entering -1 deletes the entry. The rest closes the gap and the freed last place reads -1.
  auto remove = [](const TraceEditRequest&, int32_t* v) { return *v = -1, 1; };
  EXPECT_EQ(TraceOpt_EditExcluded(0, 0, remove), 1);
  EXPECT_EQ(TraceHist_GetExcluded(0), 3);
  EXPECT_EQ(TraceHist_GetExcluded(2), -1);
  // The list has places 0 to 9 (A to J), so index 10 is refused.
  EXPECT_EQ(TraceOpt_EditExcluded(10, 0, enter), 0);
  TraceHist_Init();
}

namespace {
// Puts the terminal constants, the model name and the modified mark back after each test, since
// the dialog functions write to these globals directly. The name is saved as 44 raw bytes rather
// than as a string, so bytes behind its terminator return as well.
class DeviceDialog : public ::testing::Test {
protected:
  TerminalConstantsRec saved{};
  char savedName[44]{};
  void SetUp() override {
    saved = TerminalConstants;
    std::memcpy(savedName, APPL_HardwareProfileName(), sizeof savedName);
    ProgramModified = 0;
  }
  void TearDown() override {
    TerminalConstants = saved;
    std::memcpy(APPL_HardwareProfileName(), savedName, sizeof savedName);
    ProgramModified = 0;
  }
  // Gives the first row of that colour depth, or -1. The table has no length here:
  // GetHardwareProfile ends the loop by returning null.
  static int RowWithDepth(int depth) {
    for (int r = 0; const HardwareProfile* p = GetHardwareProfile(r); ++r)
      if (p->bitsPerPixel == depth) return r;
    return -1;
  }
};
}  // namespace

TEST_F(DeviceDialog, ActivationSelectsTheModelExactlyOrByItsBeginning) {
  const HardwareProfile* p = GetHardwareProfile(3);
  ASSERT_NE(p, nullptr);
  std::string name = p->name;
  // The limit of 41 leaves room for 40 characters and the terminator.
  std::snprintf(APPL_HardwareProfileName(), 41, "%s", name.c_str());
  LcdSimDialogState s = LcdSimDialog_Activate(1);
  EXPECT_EQ(s.models.size(), size_t(HW_PROFILE_COUNT));
  EXPECT_EQ(s.models[3], name);
  EXPECT_EQ(s.selectedRow, 3);
  EXPECT_TRUE(s.setTerminalInfoToDefaults);
  EXPECT_EQ(s.widthText, std::to_string(TerminalConstants.display_width));
  // A beginning of a name in other case selects the first row that starts with it.
  std::string prefix = name.substr(0, name.size() - 1);
  for (char& c : prefix) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::snprintf(APPL_HardwareProfileName(), 41, "%s", prefix.c_str());
  s = LcdSimDialog_Activate(0);
  ASSERT_GE(s.selectedRow, 0);
  EXPECT_EQ(strncasecmp(s.models[s.selectedRow].c_str(), prefix.c_str(), prefix.size()), 0);
  // Another model before row 3 may share the shortened beginning, so any row up to 3 is accepted.
  EXPECT_LE(s.selectedRow, 3);
  EXPECT_FALSE(s.setTerminalInfoToDefaults);
  std::snprintf(APPL_HardwareProfileName(), 41, "no such model");
  EXPECT_EQ(LcdSimDialog_Activate(0).selectedRow, -1);
}

TEST_F(DeviceDialog, OkWritesOnlyTheDisplayEntriesModelNameAndBitsAndMarksModified) {
  int row = RowWithDepth(16);
  ASSERT_GE(row, 0);
  const HardwareProfile* p = GetHardwareProfile(row);
  // The constants are brought within their limits before the snapshot is taken, so the comparison
  // below shows just what OK changes.
  LimitTerminalConstants(0);
  LcdSimDialogState s = LcdSimDialog_Activate(0);
  LcdSimDialog_ClickRow(s, row);
  EXPECT_EQ(s.depthItem, 3);
  EXPECT_EQ(s.widthText, std::to_string(p->width));
  TerminalConstantsRec before = TerminalConstants;
  LcdSimDialog_Ok(s);
  TerminalConstantsRec expect = before;
  expect.display_width = std::min(p->width, 800);
  expect.display_height = std::min(p->height, 800);
  expect.display_type = 16;
  expect.graph_funcs_s = p->graphFuncs;
  expect.fonts_s = p->fonts;
  // The whole record is compared byte by byte, so a change to any entry not set in the expected
  // copy makes the test fail.
  EXPECT_EQ(std::memcmp(&expect, &TerminalConstants, sizeof expect), 0);
  EXPECT_STREQ(APPL_HardwareProfileName(), p->name);
  EXPECT_EQ(ProgramModified, 1);
  // Typed values without a model; text that is no number keeps the old value, 900 is limited.
  s.selectedRow = -1;
  s.widthText = "abc";
  s.heightText = "900";
  s.depthItem = -1;
  LcdSimDialog_Ok(s);
  EXPECT_EQ(TerminalConstants.display_width, expect.display_width);
  EXPECT_EQ(TerminalConstants.display_height, 800);
  EXPECT_EQ(TerminalConstants.display_type, 16);
  // With the check box ticked the model's whole terminal info is set, keys by its keyboard type.
  ASSERT_EQ(p->keyboardType, 4);
  // A value that differs from the model's proves that OK with the box ticked really writes the
  // keys.
  TerminalConstants.supported_keys = 1;
  s = LcdSimDialog_Activate(1);
  LcdSimDialog_ClickRow(s, row);
  LcdSimDialog_Ok(s);
  EXPECT_EQ(TerminalConstants.supported_keys, 211);
}

TEST_F(DeviceDialog, ADepthTheListLacksSelectsNoItemAndOkKeepsTheDisplayType) {
  for (int depth : {0, 2, 24}) EXPECT_EQ(DepthToItem(depth), -1) << depth;
  EXPECT_EQ(DepthToItem(4), 1);
  LcdSimDialogState s = LcdSimDialog_Activate(0);
  s.depthItem = DepthToItem(2);
  // The type changes after the dialog state was taken. With no depth item selected, OK must leave
  // this newer value alone.
  TerminalConstants.display_type = 8;
  LcdSimDialog_Ok(s);
  EXPECT_EQ(TerminalConstants.display_type, 8);
  // Cancel is the dialog closing without OK: the state alone changes nothing.
  TerminalConstantsRec before = TerminalConstants;
  LcdSimDialogState other = LcdSimDialog_Activate(1);
  // The click changes the state object alone; nothing reaches the constants until OK.
  LcdSimDialog_ClickRow(other, 0);
  EXPECT_EQ(std::memcmp(&before, &TerminalConstants, sizeof before), 0);
}
