/*
 * Runs small scripts and lets them and the display work on each other. Display expressions and
 * command lines read, assign and call into the script, while script statements drive pages,
 * elements, the diagram, the keyboard, tables and system settings. The fixture resets runtime,
 * stores, heap and log, Compile makes a source ready to run, and RunMain steps it until its main
 * part ends or it stops. Results are then read from the script's globals by name, from the
 * terminal's own records or from the trace log. Much of that terminal state is global, so tests
 * set it up before use and often put it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/events.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tone.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/display/page_state.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_display_link.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_vm.h"

namespace {
struct DisplayLink : ::testing::Test {
  ScriptContext* ctx = nullptr;
  // The runtime is reset before the context is fetched and the stores and heap are emptied after
  // it. Clearing the trace history makes LogHas see messages of the current test alone.
  void SetUp() override {
    ScriptResetRuntime();
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    Log_Open();
    TraceHist_Clear();
    RunMode = 1;
  }
  // Marks the script as neither compiled nor running and drops its call state, so a script left
  // waiting or stopped by an error does not reach into the next test.
  void TearDown() override {
    ctx->compiled = 0;
    ctx->running = 0;
    ctx->call = ScriptCallState{};
    EventHandlerReturned();
    RunMode = 0;
  }
  // Compiles and marks the script as running with its initialisation done, so the next slice goes
  // straight to the main part. The call state is cleared first, because a test may compile several
  // scripts in a row and the earlier one may have stopped in the middle. A compile error is
  // reported with its line, code and nearby text.
  void Compile(const std::string& source) {
    ctx->call = ScriptCallState{};
    ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0)
        << "line " << Script_LastCompileError().line << " code " << Script_LastCompileError().code << " near " << Script_LastCompileError().nearText;
    ctx->running = 1;
    ctx->call.initDone = 1;
  }
  // Finds a global by its exact name, or returns null. Callers use the result unchecked, so the
  // name must belong to the script compiled last. Slots are looked up again on each call, since a
  // new compilation may place a variable elsewhere.
  static ScriptGlobalSlot* Global(const char* name) {
    for (int i = 0; i < 512; ++i)
      if (ScriptGlobalSlot* g = Script_GlobalSlot(i); g && std::string(g->name) == name) return g;
    return nullptr;
  }
  // Searches the formatted lines, so a message is found wherever it stands behind the line's
  // prefix. Text beyond 299 characters is not seen.
  static bool LogHas(const char* text) {
    for (int i = 0; i < TraceHist_Count(); ++i) {
      char line[300];
      TraceHist_FormatEntry(i, line, sizeof line);
      if (std::strstr(line, text)) return true;
    }
    return false;
  }
  // The only variable definition: "Speed" in km/h, a 32-bit integer, number 0.
  static void DefineOnlySpeed() {
    VAR_ClearAll();
    EEP_VarDef* d = VAR_GetDef(0);
    std::memset(d, 0, sizeof *d);
    // Six bytes are the five letters and the terminator. The name index is rebuilt after the name
    // is in place.
    std::memcpy(d->name, "Speed", 6);
    std::memcpy(d->unit, "km/h", 5);
    d->dataType = CDT_INTEGER32;
    VAR_BuildNameIndex();
  }
  // Runs the script's main part once so that its initial assignments are made.
  void RunMain() {
    // Makes up to 100 slices and leaves early on an error, when the script stops or when its main
    // part has ended. A script that waits in a loop is simply left there, still running, and a
    // second call continues it. The error code is dropped, so tests that expect one call
    // ScriptRunSlice themselves.
    ScriptExecState* st = Script_ExecState();
    for (int i = 0; i < 100 && ctx->running && !ctx->call.mainEnded; ++i)
      if (ScriptRunSlice(st, 500, 1)) break;
  }
};

// Shared source of several tests. Elements that are not assigned here, such as a[2] or the whole
// grid, serve as the untouched cases, and Forever exists to run into the time limit.
const char* kSource =
    "var\n int counter;\n float ratio;\n string label;\n int a[10];\n string words[4];\n int grid[3][5];\n"
    " tCANmsg msg;\nendvar\n"
    "func Square(int x)\n return x * x;\nendfunc\n"
    "func Same(int x)\n return x;\nendfunc\n"
    "func Half(float x)\n return x / 2;\nendfunc\n"
    "func Hello(string who)\n return \"hi \" + who;\nendfunc\n"
    "func Forever(int x)\n while 1\n endwhile\n return 1;\nendfunc\n"
    "msg.id := 0x123;\nmsg.len := 4;\ncounter := 17;\nratio := 2.5;\nlabel := \"abc\";\na[3] := 33;\nwords[1] := \"12abc\";\n";

TEST_F(DisplayLink, ReadsGlobalsElementsAndArrayMembers) {
  Compile(kSource);
  RunMain();
  // The length of an array is one more than the highest index written: a[3] was set, so len is 4,
  // while size stays at the declared 10. The grid was not written and has length 0. A dimension
  // that does not exist gives 0 without an error. The name "counter" is found without the
  // "script." prefix too.
  struct Case {
    const char* expr;
    int32_t value;
    uint32_t type;
  } cases[] = {
      {"script.counter", 17, 1},  {"counter + 1", 18, 1},     {"script.a[3]", 33, 1},
      {"script.a[2]", 0, 1},      {"script.a.len", 4, 1},     {"script.a.size", 10, 1},
      {"script.grid.size(1)", 5, 1}, {"script.grid.len(1)", 0, 1}, {"script.grid.size(7)", 0, 1},
  };
  for (const Case& c : cases) {
    EvalResult r = EvalSum(c.expr);
    EXPECT_EQ(r.error, 0) << c.expr;
    EXPECT_EQ(r.value, c.value) << c.expr;
    EXPECT_EQ(r.type, c.type) << c.expr;
    // The reader must stop exactly at the end; an earlier stop would mean that part of the
    // expression was left over.
    EXPECT_EQ(r.stop, int(std::strlen(c.expr))) << c.expr;
  }
  // Result types are 1 for an integer, 2 for a float and 3 for text.
  EvalResult f = EvalSum("script.ratio");
  EXPECT_EQ(f.type, 2u);
  EXPECT_DOUBLE_EQ(f.d, 2.5);
  EvalResult s = EvalSum("script.label");
  EXPECT_EQ(s.type, 3u);
  EXPECT_EQ(s.text, "abc");
  // A string element: the number its text begins with, and the whole text.
  const char* saved = IntpCursor;
  // The evaluator reads from a global cursor. It is set by hand here, since both the returned
  // number and the text left behind are of interest, and it is put back afterwards.
  IntpCursor = "script.words[1]";
  EXPECT_EQ(CalcSum(0), 12);
  EXPECT_STREQ(IntpResultText, "12abc");
  IntpCursor = saved;
  // A leading '&': a raw pointer to the element.
  IntpCursor = "&script.a[3]";
  IntpErrorCode = 0;
  int32_t address = CalcArg(0);
  // 0x401 is the integer type 1 with the raw pointer bit 0x400.
  EXPECT_EQ(uint32_t(IntpResultType), 0x401u);
  int32_t element = 0;
  // The address is an offset in the script's address space, not a C++ pointer, so ScriptSpace_At
  // has to translate it.
  std::memcpy(&element, ScriptSpace_At(uint32_t(address)), 4);
  EXPECT_EQ(element, 33);
  IntpCursor = saved;
  // Three failures are told apart: 2 for an unknown name, 19 for an unknown member and 18 when no
  // member name follows the dot.
  EXPECT_EQ(EvalSum("script.nosuch").error, 2);
  // Members of a structured global.
  EXPECT_EQ(EvalSum("script.msg.id").value, 0x123);
  EXPECT_EQ(EvalSum("script.msg.len + 1").value, 5);
  EXPECT_EQ(EvalSum("script.msg.xyz").error, 19);
  EXPECT_EQ(EvalSum("script.msg.3").error, 18);
}

TEST_F(DisplayLink, CallsFunctionsAndAssignsGlobals) {
  Compile(kSource);
  RunMain();
  // The return value takes part in the surrounding expression, 3 * 3 + 1 here, so the call must
  // leave the cursor right behind its closing bracket.
  EXPECT_EQ(EvalSum("script.Square(7)").value, 49);
  EXPECT_EQ(EvalSum("script.Square(3) + 1").value, 10);
  EvalResult h = EvalSum("script.Half(5)");
  EXPECT_EQ(h.type, 2u);
  EXPECT_DOUBLE_EQ(h.d, 2.5);
  EXPECT_EQ(EvalSum("script.Hello(\"you\")").text, "hi you");
  // A number for an int parameter is truncated, and one beyond the int range stays at its end; so
  // does the integer part of a float result.
  struct Case {
    const char* expr;
    int32_t value;
  } cases[] = {
      {"script.Same(2.7)", 2}, {"script.Same(-2.7)", -2}, {"script.Same(2.5e9)", INT32_MAX}, {"script.Same(-2.5e9)", INT32_MIN},
      {"script.Half(-1e30)", INT32_MIN}, {"script.math.abs(-1e30)", INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalSum(c.expr).value, c.value) << c.expr;
  // A wrong argument count is refused before the script is touched.
  uint32_t depth = ctx->depth;
  // The unchanged depth shows that the refusal came without leaving arguments on the value stack.
  EXPECT_EQ(EvalSum("script.Square(1, 2)").error, 26);
  EXPECT_EQ(ctx->depth, depth);
  // A number is not turned into text for a string parameter: error 27, as opposed to 26 for a
  // wrong count.
  EXPECT_EQ(EvalSum("script.Hello(5)").error, 27);
  // Command lines assign and call.
  EXPECT_EQ(INTP_RunCommandText("script.counter = 5", 0), 0);
  EXPECT_EQ(Global("counter")->value.payload, 5u);
  // An assignment has the same limits as a parameter: 1e20 ends at INT32_MAX instead of wrapping.
  EXPECT_EQ(INTP_RunCommandText("script.counter = 1e20", 0), 0);
  EXPECT_EQ(int32_t(Global("counter")->value.payload), INT32_MAX);
  // The right side may itself call into the script whose variable is being written.
  EXPECT_EQ(INTP_RunCommandText("script.counter = script.Square(4)", 0), 0);
  EXPECT_EQ(Global("counter")->value.payload, 16u);
  EXPECT_EQ(INTP_RunCommandText("script.label = \"xyz\"", 0), 0);
  EXPECT_STREQ(ScriptVal_Text(&Global("label")->value), "xyz");
  // Neither the calls nor the refused ones may stop the script.
  EXPECT_EQ(ctx->running, 1);
}

TEST_F(DisplayLink, PlaceholdersWhenTheScriptCannotAnswer) {
  Compile(kSource);
  RunMain();
  char text[64];
  int type = 0;
  double value = 0;
  // The call works on a pointer to the cursor, so each use gets its own copy of the expression's
  // start. Emptying the text first shows whether the call wrote one.
  auto call = [&](const char* expr, int size) {
    const char* p = expr;
    text[0] = 0;
    return CallScriptFromDisplay(&p, text, size, &type, &value);
  };
  ctx->running = 0;
  // A stopped script gives code 16 together with a text result, so the display has something to
  // show.
  EXPECT_EQ(call("Square(2)", 64), 16);
  EXPECT_STREQ(text, "<script not running>");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(EvalSum("script.Square(2)").text, "<script not running>");
  // The placeholder has 20 characters and needs 21 bytes with its terminator. In a buffer of 20 it
  // is left out entirely rather than cut, while code and type stay the same.
  EXPECT_EQ(call("Square(2)", 20), 16);   // too small for the placeholder
  EXPECT_STREQ(text, "");
  EXPECT_EQ(type, 3);
  ctx->running = 1;
  // While a preview is drawn the script is not called even if it runs, and the placeholder
  // differs. The flag is global and goes back to 0 right after the check.
  OfflineRendering = 1;
  EXPECT_EQ(call("Square(2)", 64), 16);
  EXPECT_STREQ(text, "<generating preview>");
  OfflineRendering = 0;
  // An unknown function is reported as 14, which shows that both earlier obstacles are gone.
  EXPECT_EQ(call("Nothing(2)", 64), 14);
}

TEST_F(DisplayLink, EndlessFunctionTimesOut) {
  Compile(kSource);
  RunMain();
  char text[64];
  int type = 0;
  double value = 0;
  const char* p = "Forever(1)";
  // The call is given up: the context is as the call found it, and the script goes on.
  uint32_t depth = ctx->depth, code = ctx->codePtr;
  int32_t calls = ctx->callCount, frame = ctx->call.frameBase;
  // Code 123 is the timeout. The loop in Forever has no exit, so the call can end in no other way.
  EXPECT_EQ(CallScriptFromDisplay(&p, text, 64, &type, &value), 123);
  EXPECT_TRUE(LogHas("Script-call timed out : Forever"));
  // Stack depth, code position, call count and frame base were changed by the call that was cut
  // off. If one of them were not restored, the main part would continue in the wrong place or with
  // leftovers on its stack.
  EXPECT_EQ(ctx->depth, depth);
  EXPECT_EQ(ctx->codePtr, code);
  EXPECT_EQ(ctx->callCount, calls);
  EXPECT_EQ(ctx->call.frameBase, frame);
  // No completion callback may stay behind, or a later return could be taken for the end of this
  // call.
  EXPECT_EQ(ctx->call.completionCallback, 0u);
  EXPECT_EQ(ctx->running, 1);
  EXPECT_EQ(EvalSum("script.Square(6)").value, 36) << "the next call works";

  // Inside an expression the timed-out call counts as 0: its error stays, told once, and the
  // operators around it add no warning of their own.
  TraceHist_Clear();
  // The call counts as 0, so the sum is 0 * 2 + 1 = 1, with the error reported alongside. All 25
  // characters are consumed.
  EvalResult r = EvalSum("script.Forever(1) * 2 + 1");
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.type, 1u);
  EXPECT_EQ(r.error, 123);
  EXPECT_EQ(r.stop, 25) << "the whole expression is read";
  EXPECT_TRUE(LogHas("Script error: \"timeout in script function\""));
  EXPECT_FALSE(LogHas("missing operand"));
}
}  // namespace

#include "terminal/core/app_data.h"
#include "terminal/core/var_update.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/display/page_state.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/sim_hardware.h"

namespace {
// The script drives the display: properties, page switching and display variables by name.
TEST_F(DisplayLink, ScriptDisplayGroup) {
  // Defines one display variable by hand, so that the script can reach it as display.Written. Its
  // value starts at 0, which the script reads before writing.
  KLV_Init(1);
  VAR_ClearAll();
  EEP_VarDef* d = VAR_GetDef(0);
  std::memset(d, 0, sizeof *d);
  std::memcpy(d->name, "Written", 8);
  d->dataType = CDT_INTEGER32;
  VAR_BuildNameIndex();
  Compile("var\n int pages, before, scan;\nendvar\n"
          "pages := display.num_pages;\nbefore := display.Written;\n"
          "display.Written = 1234;\ndisplay.page_scan = 5;\nscan := display.page_scan;\n");
  RunMain();
  EXPECT_EQ(ctx->running, 1);
  EXPECT_EQ(Global("pages")->value.payload, uint32_t(APPL_GetPageCount()));
  EXPECT_EQ(Global("before")->value.payload, 0u);
  // The write went into the terminal's own variable, not into a script copy.
  EXPECT_EQ(VAR_GetVals(0)->intValue, 1234);
  EXPECT_EQ(Global("scan")->value.payload, 5u);
  // Checked on both sides: the script reads back its 5, and the display's own getter agrees. The
  // interval is global and is switched off again afterwards.
  EXPECT_EQ(PageScanInterval(), 5);
  SetPageScanInterval(0);
  // Components of a display variable: read and written by their two-letter codes.
  Compile("var\n int ty, ic;\nendvar\ndisplay.Written.ic = 12;\nic := display.Written.ic + 1;\nty := display.Written.ty;\n"
          "if display.Written.ic == 12 then\n ty := ty + 100;\nendif\n");
  RunMain();
  // The component ic is the reception counter, so 12 is found there and the script's ic is 12 + 1.
  EXPECT_EQ(VAR_GetVals(0)->receptionCounter, 12);
  EXPECT_EQ(Global("ic")->value.payload, 13u);
  // The 100 is added under the condition that ic reads as 12, so this value proves that a
  // component also works inside a comparison.
  EXPECT_EQ(Global("ty")->value.payload, uint32_t(CDT_INTEGER32 + 100));
  // Display commands run from the script's main part, but not from a call that the display made.
  Compile("var\n int r, seen;\nendvar\nfunc FromDisplay(int x)\n display.exec(\"script.seen = 9\");\n return 1;\nendfunc\n"
          "r := display.exec(\"script.seen = 5\");\n");
  RunMain();
  // The command assigned the variable while the script's main part was running, and display.exec
  // returned 0 for success.
  EXPECT_EQ(Global("seen")->value.payload, 5u);
  EXPECT_EQ(Global("r")->value.payload, 0u);
  // The same command inside a function called by the display fails with 121. The variable keeps
  // its 5 instead of becoming 9.
  EXPECT_EQ(EvalSum("script.FromDisplay(1)").error, 121);
  EXPECT_EQ(Global("seen")->value.payload, 5u);
  // goto_page takes a number or a name; a float is a type conflict.
  Compile("display.goto_page(3.5);\n");
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 11);
  // Compile errors: a read-only property assigned, an unknown sub-keyword of a call.
  std::string bad = "display.num_pages = 3;\n";
  // num_pages can be read but not assigned, which is already refused by the compiler.
  EXPECT_NE(CompileScript(bad.c_str(), int(bad.size()), nullptr, 2), 0);
}
}  // namespace

#include "terminal/core/intp_commands.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/device_io.h"

namespace {
TEST_F(DisplayLink, SystemAndGpsGroups) {
  KLV_Init(1);
  // Starts with nothing changed and no hold-off running, so the first nv_save in the script is
  // free to save at once.
  APPL_NvChanged() = 0;
  APPL_NvSaveHoldOff() = 0;
  // Pattern 7 with red, green and blue 1, 2 and 3. The script's led call passes -1 for pattern,
  // green and blue, which leaves those alone, and sets red to 255.
  IntpLeds[3] = IntpLed{7, 1, 2, 3};
  // Positions are stored in units of 1/360000 degree: 18000000 / 360000 = 50 degrees.
  GPS_Pos.latitude = 18000000;
  Compile("var\n int first, again, n31;\n double lat;\n int early, late;\nendvar\n"
          "system.nv[31] = 5;\nsystem.nv_save;\nfirst := 1;\nsystem.nv_save;\nn31 := system.nv[31];\n"
          "system.led(3, -1, 255, -1, -1);\nlat := gps.lat_d;\n"
          "system.feed_watchdog(100);\nearly := 1;\nsystem.feed_watchdog(60000);\nlate := 1;\n"
          "system.nv[32] = 1;\n");
  // One save request for one change: the second nv_save finds nothing modified.
  ScriptExecState* st = Script_ExecState();
  int r = 0;
  // Very short slices are repeated until one returns an error. The script's last statement
  // provides it: nv has indices up to 31, so nv[32] raises 17 after everything else has run.
  for (int i = 0; i < 100 && !r; ++i) r = ScriptRunSlice(st, 1, 1);
  EXPECT_EQ(APPL_UserSettings().nv[31], 5);
  EXPECT_EQ(Global("n31")->value.payload, 5u);
  // The hold-off starts at 100 with a save and blocks further saves until it has been counted
  // down. The cleared change flag shows that the value was taken over.
  EXPECT_EQ(APPL_NvSaveHoldOff(), 100);
  EXPECT_EQ(APPL_NvChanged(), 0);
  EXPECT_EQ(IntpLeds[3].pattern, 7);
  EXPECT_EQ(IntpLeds[3].red, 255);
  EXPECT_EQ(IntpLeds[3].green, 2);
  EXPECT_EQ(IntpLeds[3].blue, 3);
  double lat = ScriptVal_DoubleOf(&Global("lat")->value);
  EXPECT_DOUBLE_EQ(lat, 50.0);
  EXPECT_EQ(r, 17);   // nv[32]
  // Once the hold-off has run out (the main task counts it down), the next change is saved again.
  for (int i = 0; i < 100; ++i) APPL_NvSaveTick();
  Compile("system.nv[31] = 6;\nsystem.nv_save;\n");
  r = 0;
  for (int i = 0; i < 100 && !r; ++i) r = ScriptRunSlice(Script_ExecState(), 1, 1);
  EXPECT_EQ(APPL_UserSettings().nv[31], 6);
  EXPECT_EQ(APPL_NvChanged(), 0) << "the second save was made";
  APPL_NvSaveHoldOff() = 0;
}

// The rest of the system and gps members: inputs, identification, measured values, the beeper and
// melody, ignored writes to unmodelled hardware, and the GPS texts.
TEST_F(DisplayLink, SystemAndGpsMembersReadTheTerminal) {
  KLV_Init(1);
  HW_SetDigitalInputs(0x81);
  // The hardware's input 2 is what the script reads as analog_in[1]. A reading of 1023 is scaled
  // to 1.0.
  HW_SetAnalogIn(2, 1023);
  // Supply voltage and temperature are kept in tenths: 241 is read as 24.1 and -55 as -5.5.
  Housekeeping.supplyVoltage = 241;
  Housekeeping.boardTemperature = -55;
  GPS_Pos = GPS_Position{};
  // The year is stored without its century, so 26 must appear as 2026 both in the date text and in
  // gps.yr. Seconds and hundredths are joined by the script member: 7 and 50 give 7.5.
  GPS_Pos.year = 26, GPS_Pos.month = 12, GPS_Pos.day = 14, GPS_Pos.dateValid = 1;
  GPS_Pos.hour = 21, GPS_Pos.minute = 5, GPS_Pos.second = 7, GPS_Pos.hundredths = 50, GPS_Pos.timeValid = 1;
  // Starts from protocol 0 so that the script's assignment of "nmea" is visible. It is accepted in
  // lower case, stored as 1 and read back in capitals.
  Gps.protocol = 0;
  Compile("var\n int inputs, version, firmware, vol, yr, hr;\n float ain, vsup, temp, sec;\n"
          " string dstr, prot, pos;\nendvar\n"
          "inputs := system.dwInputs;\nversion := system.dwVersion;\nfirmware := system.dwFirmware;\n"
          "ain := system.analog_in[1];\nvsup := system.vsup;\ntemp := system.temp;\n"
          "system.audio_vol = 50;\nvol := system.audio_vol;\nsystem.dwFirmware = 3;\n"
          "system.beep(440, 5);\nsystem.play_notes(\"C4D4\");\n"
          "gps.prot = \"nmea\";\nprot := gps.prot;\ndstr := gps.dstr;\nyr := gps.yr;\nhr := gps.hr;\n"
          "sec := gps.sec;\npos := gps.pos(18000000, -36000);\n");
  ScriptExecState* st = Script_ExecState();
  int r = 0;
  // Runs until the main part stops producing errors or the 100 slices are used up; any error code
  // would be kept in r and fail the next check.
  for (int i = 0; i < 100 && ctx->running && !r; ++i) r = ScriptRunSlice(st, 1, 1);
  EXPECT_EQ(r, 0);
  auto Int = [](const char* n) { return int32_t(Global(n)->value.payload); };
  auto Real = [](const char* n) { return ScriptVal_AsDouble(&Global(n)->value); };
  auto Text = [](const char* n) { return std::string(ScriptVal_Text(&Global(n)->value)); };
  EXPECT_EQ(Int("inputs"), 0x81);
  // The four version numbers are packed into one word, one byte each, with the first in the top
  // byte.
  EXPECT_EQ(uint32_t(Int("version")), uint32_t(SwId_VersionNumber(0) << 24 | SwId_VersionNumber(1) << 16 |
                                               SwId_VersionNumber(2) << 8 | SwId_VersionNumber(3)));
  // The script sees the low 16 bits of the article number. Its later write to the same member
  // comes after this reading.
  EXPECT_EQ(Int("firmware"), SwId_ArticleNumber() & 0xFFFF);
  EXPECT_NEAR(Real("ain"), 1.0, 1e-6);
  EXPECT_NEAR(Real("vsup"), 24.1, 1e-5);
  EXPECT_NEAR(Real("temp"), -5.5, 1e-5);
  EXPECT_EQ(Int("vol"), 0) << "unmodelled: reads 0, the write is dropped";
  EXPECT_EQ(Text("prot"), "NMEA");
  EXPECT_EQ(Gps.protocol, 1);
  EXPECT_EQ(Text("dstr"), "2026-12-14");
  EXPECT_EQ(Int("yr"), 2026);
  EXPECT_EQ(Int("hr"), 21);
  EXPECT_NEAR(Real("sec"), 7.5, 1e-5);
  // The expected text comes from the terminal's own formatter, so the test checks that both
  // arguments arrive in the right order, not the layout of the text.
  char expected[40];
  GPS_FormatPosition(expected, 18000000, -36000);
  EXPECT_EQ(Text("pos"), expected);
  // The beep is followed by the melody, and the generator must hold the melody afterwards.
  ToneGenerator tone = TONE_Snapshot();
  EXPECT_STREQ(tone.melody, "C4D4");
  Gps.protocol = 0;
}

TEST_F(DisplayLink, FeedWatchdogMovesTheDeadline) {
  Compile("system.feed_watchdog(100);\nstop;\n");
  // A slice just long enough for the call; the rest of the script does not matter here.
  ScriptExecState* st = Script_ExecState();
  ScriptRunSlice(st, 3, 1);
  // The tick count is refreshed first, so that the remaining time is measured against the present.
  TIM_UpdateTicks();
  // 100 ms at 40 ticks each are 4000 ticks. The difference is taken in 32 bits and read as signed,
  // so it stays right when the counter wraps between now and the deadline.
  EXPECT_NEAR(double(int32_t(ctx->call.handlerDeadline - TIM_GetTicksLow())), 4000.0, 5.0);
  Compile("system.feed_watchdog(60000);\nstop;\n");
  ScriptRunSlice(Script_ExecState(), 3, 1);
  TIM_UpdateTicks();
  // Beyond 53,687 ms a 32-bit product would have wrapped into the past.
  EXPECT_NEAR(double(int32_t(ctx->call.handlerDeadline - TIM_GetTicksLow())), 2400000.0, 5.0);
}
}  // namespace

#include "terminal/script/script_system_cmds.h"

namespace {
TEST_F(DisplayLink, SystemExecStaysInTheApplicationsFolder) {
  std::string saved = APPL_GetFileName();
  // The folder of the loaded application is the root for the names below, so this sets what counts
  // as inside.
  APPL_SetFileName("/data/apps/main.rxb");
  // Names below the folder are joined to it. Absolute paths, drive letters, any of the ".." forms
  // listed and names without a file part give null; "sub/../../x.rxb" starts inside but would end
  // one level above.
  struct Case {
    const char* name;
    const char* path;   // null: refused
  } cases[] = {
      {"other.rxb", "/data/apps/other.rxb"}, {"sub/other.rxb", "/data/apps/sub/other.rxb"},
      {"/etc/passwd", nullptr},              {"../other.rxb", nullptr},
      {"sub/../../x.rxb", nullptr},          {"c:\\x.rxb", nullptr},
      {"", nullptr},                         {"sub/", nullptr},
  };
  for (const Case& c : cases) {
    const char* p = ScriptSysExec_Resolve(c.name);
    if (c.path) EXPECT_STREQ(p, c.path) << c.name;
    else EXPECT_EQ(p, nullptr) << c.name;
  }
  // Refused at run time: the script stops with error 16 and nothing is left for the main task.
  Compile("system.exec(\"../other.rxb\");\n");
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 16);
  EXPECT_TRUE(LogHas("system.exec: refused \"../other.rxb\""));
  // A refused name must not stay behind as a request, or the main task would still act on it.
  EXPECT_EQ(ScriptSysExec_TakePending(), nullptr);
  // The name is a valid one, so this refusal comes from the unsaved changes alone. It uses the
  // same error 16, and the log tells the two cases apart.
  APPL_Modified() = 1;
  Compile("system.exec(\"other.rxb\");\n");
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 16);
  EXPECT_EQ(ctx->running, 0);
  EXPECT_TRUE(LogHas("File modified but not saved. Refused to call system.exec(\"other.rxb\")."));
  EXPECT_EQ(ScriptSysExec_TakePending(), nullptr);
  APPL_Modified() = 0;
  Compile("system.exec(\"other.rxb\");\n");
  ScriptRunSlice(Script_ExecState(), 50, 1);
  // Taking the request also clears it: the second call returns null, so a program change is
  // carried out once.
  EXPECT_STREQ(ScriptSysExec_TakePending(), "/data/apps/other.rxb");
  EXPECT_EQ(ScriptSysExec_TakePending(), nullptr);
  APPL_SetFileName(saved.c_str());
}
}  // namespace

#include "terminal/display/edit_control.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/script/script_vkey_cmds.h"

namespace {
TEST_F(DisplayLink, VirtualKeyboardEditsAStringVariable) {
  // Without a handler: the keyboard opens titled with the name; Enter stores the edit text.
  VKey_Recreate();
  // The script opens the keyboard for the variable and then replaces the edit text, still without
  // touching the variable.
  Compile("var\n string s;\n int open;\nendvar\ns := \"abc\";\nvkey.connect(s);\nopen := vkey.editing;\n"
          "vkey.text = \"xyz\";\n");
  RunMain();
  EXPECT_EQ(Global("open")->value.payload, 1u);
  char title[64] = "";
  MWin_GetWindowText(&VKey_Default()->window, title, sizeof title);
  EXPECT_STREQ(title, "Edit 's'");
  // Until Enter arrives the variable keeps its old text; the keyboard edits a separate copy. The
  // notification then stores "xyz".
  EXPECT_STREQ(ScriptVal_Text(&Global("s")->value), "abc");
  Vkey_Notify(MWIN_EN_ENTER, 0, 0);
  EXPECT_STREQ(ScriptVal_Text(&Global("s")->value), "xyz");
  // A handler that takes evBeginEdit keeps the keyboard closed.
  Compile("var\n string s;\n int open, events;\nendvar\n"
          "func OnVirtualKeyboardEvent(int ev, int p1, int p2)\n events := ev;\n return 1;\nendfunc\n"
          "s := \"abc\";\nvkey.connect(s, \"Name\");\nopen := vkey.editing;\n");
  RunMain();
  // 8211 is the event for the beginning of an edit. The handler received it and returned 1, which
  // is what keeps the keyboard closed; the table test further down returns 0 and gets it opened.
  EXPECT_EQ(Global("events")->value.payload, 8211u);
  EXPECT_EQ(Global("open")->value.payload, 0u);
}
}  // namespace

#include "terminal/display/diagram.h"
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/display_array.h"

namespace {
// The script sets ranges, zoom and the recording state of the page's diagram and reads them back.
TEST_F(DisplayLink, ScriptDrivesTheDiagram) {
  // Brings the global diagram into a known state: two channels, seven samples in the first and the
  // right edge at 100 seconds. The script's readings below are compared with these numbers.
  DIA_ResetChannels();
  DIA_Init(&Diagram);
  Diagram.firstChannel = 0;
  Diagram.lastChannel = 1;
  Diagram.redrawAll = 0;
  Diagram.scales[DIA_RIGHT].flags = 1;
  DiaChannels[1].max = 10;
  DiaBuffers[0].count = DiaBuffers[0].head = 7;
  Diagram.rightEdgeTime = 100 * DIA_TICKS_PER_SECOND;
  DisplayArray_Clear();
  // Each setting is written and then read back, so the test covers both directions. Channel 12
  // does not exist, and n_samples is read before and after the clear.
  Compile("var\n int before, after, running, bad;\n float chmax, scmax, zoom, outside;\n double t;\n"
          " float pts[5][2];\nendvar\n"
          "pts[0][0] := 1.5;\npts[0][1] := 2;\npts[1][0] := 3;\npts[1][1] := 4;\npts[2][0] := 5;\npts[2][1] := 6;\n"
          "display.dia.poly[3].draw(pts, 3, 2, \"tri\");\ndisplay.dia.poly[3].width = 7;\n"
          "before := display.dia.ch[0].n_samples;\n"
          "display.dia.ch[1].max = 80.5;\nchmax := display.dia.ch[1].max;\n"
          "display.dia.scale[2].max = 50;\nscmax := display.dia.scale[2].max;\n"
          "display.dia.horz_zoom_factor = 500;\nzoom := display.dia.horz_zoom_factor;\n"
          "display.dia.ch[12].max = 3;\noutside := display.dia.ch[12].max;\n"
          "display.dia.clear;\nafter := display.dia.ch[0].n_samples;\n"
          "display.dia.run = 1;\nrunning := display.dia.run;\n"
          "display.UpdateDiagram(3);\n"
          "t := display.dia.unix_time;\ndisplay.dia.unix_time = t + 10;\n");
  // One long slice has to be enough for the whole script, so a runtime error shows up directly as
  // its result.
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 500, 1), 0);
  EXPECT_EQ(ctx->running, 1);
  EXPECT_EQ(Global("before")->value.payload, 7u);
  EXPECT_EQ(Global("after")->value.payload, 0u);
  EXPECT_EQ(DiaBuffers[0].count, 0);
  EXPECT_FLOAT_EQ(DiaChannels[1].max, 80.5f);
  // Writing the maximum also has to leave bit 0 of the channel's flags set.
  EXPECT_EQ(DiaChannels[1].flags & 1, 1);
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&Global("chmax")->value), 80.5);
  // Scale 2 of the script is the right one. A changed limit must also ask for that scale to be
  // drawn again.
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_RIGHT].curMax, 50.f);
  EXPECT_EQ(Diagram.scales[DIA_RIGHT].needsRedraw, 1);
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&Global("scmax")->value), 50.0);
  // A zoom of 500 is limited to 100, and the script reads back the limited value, not the one it
  // wrote.
  EXPECT_FLOAT_EQ(Diagram.zoom, 100.f);
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&Global("zoom")->value), 100.0);
  // Writing to a channel that does not exist is ignored and reading it gives 0; neither stops the
  // script.
  EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&Global("outside")->value), 0.0);
  EXPECT_EQ(Global("running")->value.payload, 1u);
  // Moving the view's start by ten seconds moves its right edge with it and stops following the clock.
  EXPECT_NEAR(double(Diagram.rightEdgeTime), 110.0 * DIA_TICKS_PER_SECOND, 2);
  EXPECT_EQ(Diagram.live, 0);
  EXPECT_EQ(DiagramUpdateRequest, 3);
  EXPECT_EQ(Diagram.redrawAll, 1);
  // The polygon's points went into row 3 of the display array.
  EXPECT_EQ(Diagram.polygons[3].row, 3);
  // Three points were drawn, so the index of the last one is 2.
  EXPECT_EQ(Diagram.polygons[3].lastPoint, 2);
  // The script asked for a width of 7; the polygon ends up with 2.
  EXPECT_EQ(Diagram.polygons[3].width, 2);
  EXPECT_STREQ(Diagram.polygons[3].label, "tri");
  EXPECT_EQ(Diagram.polygonsEnabled, 1);
  // The indices are row, point and component. The first and the last of the six numbers prove that
  // the points were copied in order.
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 3, 0, 0), 1.5f);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 3, 2, 1), 6.f);
  // The listing names the diagram members.
  std::string listing;
  char line[256];
  // Walks the code by instruction length and ends at the length 0 that marks the end of the code.
  for (uint32_t p = ctx->codeStart, n; (n = uint32_t(ScriptDisasm_Instruction(ctx, p, 40, sizeof line, line))) != 0; p += n)
    listing += std::string(line) + "\n";
  EXPECT_NE(listing.find("WR display.dia.ch[].max"), std::string::npos) << listing;
  EXPECT_NE(listing.find("display.dia.clear"), std::string::npos);
  // A read-only member assigned, a channel without its index.
  for (const char* bad : {"display.dia.ch[0].n_samples = 3;\n", "display.dia.ch.max = 3;\n"}) {
    // Both are found by the compiler, before a script could run into them.
    std::string s = bad;
    EXPECT_NE(CompileScript(s.c_str(), int(s.size()), nullptr, 2), 0) << bad;
  }
  // The script switched recording on. It is switched off again and the diagram reset, because
  // later tests share it.
  DIA_Run(&Diagram, 0);
  DIA_ResetChannels();
  DIA_Init(&Diagram);
}
}  // namespace

#include "terminal/core/charset.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/line_focus.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_display_cmds.h"

namespace {
struct DisplayElements : DisplayLink {
  void SetUp() override {
    DisplayLink::SetUp();
    for (KlvCommand& k : Page.lines) k = KlvCommand{};
    // A cleared command is not the same as an unused one, so the type is set in a second pass.
    for (KlvCommand& k : Page.lines) k.cmd.type = LINE_UNUSED;
    std::memset(Page.redrawMark, 0, sizeof Page.redrawMark);
    std::memset(Page.lineId, 0, sizeof Page.lineId);
    Line(5, "Speed", "spd", 77);
    Line(9, "Rpm", "rpm", 78);
    Page.lines[9].cmd.u.displ.fgColor = COLOR_TRANSPARENT;
    // The zoom is kept in the upper four bits of each byte. 0x37 and 0x20 give the digits 3 for x
    // and 2 for y, which the script reads as 0x23.
    Page.lines[9].cmd.u.displ.zoomX = 0x37;   // lower bits are not part of the nibble
    Page.lines[9].cmd.u.displ.zoomY = 0x20;
    Page.lines[2].cmd.type = LINE_COMMAND;
    std::memcpy(Page.lines[2].cmd.name, "Cmd", 4);
  }
  static void Line(int n, const char* name, const char* id, int32_t controlId) {
    Page.lines[n].cmd.type = LINE_DISPLAY;
    STR_CopyN(Page.lines[n].cmd.name, name, 21);
    STR_CopyN(Page.lines[n].cmd.u.displ.id, id, 21);
    Page.lines[n].cmd.u.displ.x = int16_t(10 * n);
    Page.lineId[n] = controlId;
  }
  // Counts matching log lines where LogHas stops at the first one; needed to check a limit on
  // repetitions.
  static int LogCount(const char* text) {
    int count = 0;
    for (int i = 0; i < TraceHist_Count(); ++i) {
      char line[300];
      TraceHist_FormatEntry(i, line, sizeof line);
      if (std::strstr(line, text)) ++count;
    }
    return count;
  }
  int32_t Int(const char* name) { return int32_t(Global(name)->value.payload); }
  std::string Listing() {
    std::string listing;
    char line[256];
    for (uint32_t p = ctx->codeStart, n; (n = uint32_t(ScriptDisasm_Instruction(ctx, p, 40, sizeof line, line))) != 0; p += n)
      listing += std::string(line) + "\n";
    return listing;
  }
};

TEST_F(DisplayElements, ReadAndWriteProperties) {
  Compile("var\n int fc, tr, zo, zo9, nr, xp, none, bad, cmdline, lines;\n string na, fs;\nendvar\n"
          "display.elem[\"Speed\"].fc = clRed;\nfc := display.elem[\"Speed\"].fc;\n"
          "tr := display.elem[9].fc;\nzo9 := display.elem[\"Rpm\"].zo;\n"
          "display.elem[5].zo = 0x21;\nzo := display.elem[5].zo;\n"
          "nr := display.elem_by_id[78].nr;\nxp := display.elem_by_id[\"rpm\"].xp;\n"
          "display.elem_by_id[\"spd\"].na = \"Tempo\";\nna := display.elem[5].na;\n"
          "none := display.elem[\"Nope\"].xp + display.elem[200].xp + display.elem[5].qq;\n"
          "cmdline := display.elem[2].nr;\nlines := display.num_lines;\n"
          "display.elem[9].fs = \"x\\xE4\";\nfs := display.elem[9].fs;\n");
  RunMain();
  ASSERT_EQ(ctx->running, 1) << "the script stopped";
  const EEP_DisplDef& speed = Page.lines[5].cmd.u.displ;
  // The script works with 16-bit colours while the line stores display colours, so the value is
  // converted on the way in and back on the way out.
  EXPECT_EQ(speed.fgColor, RGB565ToColor(0xF800));
  EXPECT_EQ(Int("fc"), 0xF800);
  // The transparent colour has no 16-bit form and therefore has to pass through without
  // conversion.
  EXPECT_EQ(uint32_t(Int("tr")), COLOR_TRANSPARENT) << "transparent is kept";
  EXPECT_EQ(Int("zo9"), 0x23);
  // Writing 0x21 is split again: the low digit 1 goes to the upper bits of zoomX, the high digit 2
  // to those of zoomY.
  EXPECT_EQ(speed.zoomX, 0x10);
  EXPECT_EQ(speed.zoomY, 0x20);
  EXPECT_EQ(Int("zo"), 0x21);
  EXPECT_EQ(Int("nr"), 9);
  EXPECT_EQ(Int("xp"), 90);
  EXPECT_STREQ(Page.lines[5].cmd.name, "Tempo");
  EXPECT_STREQ(ScriptVal_Text(&Global("na")->value), "Tempo");
  EXPECT_EQ(Int("none"), 0) << "no line, a line outside the page, an unknown component";
  EXPECT_EQ(Int("cmdline"), 0) << "command lines have no properties";
  // Counts the lines in use, the command line included: 2, 5 and 9.
  EXPECT_EQ(Int("lines"), 3);
  EXPECT_EQ(Page.redrawMark[5], 1);
  EXPECT_EQ(Page.redrawMark[9], 1);
  EXPECT_EQ(Page.redrawMark[2], 0);
  EXPECT_NE(Listing().find("WR display.elem_by_id[].na"), std::string::npos) << Listing();
  // A byte outside ASCII must come back as it was written.
  EXPECT_STREQ(ScriptVal_Text(&Global("fs")->value), "x\xE4");
  // Writing the value a property already has marks nothing.
  std::memset(Page.redrawMark, 0, sizeof Page.redrawMark);
  // The line is now found by its new name. Both values equal what it already holds, a red
  // foreground and the x position 50.
  Compile("display.elem[\"Tempo\"].fc = clRed;\ndisplay.elem[5].xp = 50;\n");
  RunMain();
  EXPECT_EQ(Page.redrawMark[5], 0);
  // A selector of another type; an element statement without assignment.
  Compile("display.elem[1.5].xp = 3;\n");
  // A float cannot select a line; this becomes apparent at run time with error 11. The two sources
  // below lack an assignment and an index, and the compiler refuses them.
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 11);
  std::string bad = "display.elem[\"Speed\"].xp;\n";
  EXPECT_NE(CompileScript(bad.c_str(), int(bad.size()), nullptr, 2), 0);
  bad = "display.elem.xp = 1;\n";
  EXPECT_NE(CompileScript(bad.c_str(), int(bad.size()), nullptr, 2), 0);
}

TEST_F(DisplayElements, LongNamesAreLoggedAtMostTwentyTimes) {
  // The name has 23 letters, three more than a line name can hold.
  const char* kMessage = "Script: Display element name \"ABCDEFGHIJKLMNOPQRSTUVW\" is too long (max. 20 chars)";
  std::string source = "var\n int i, v;\nendvar\nwhile i < 25\n i := i + 1;\n v := display.elem[\"ABCDEFGHIJKLMNOPQRSTUVW\"].xp;\nendwhile\n";
  Compile(source);
  RunMain();
  // The loop makes 25 lookups, of which 20 are logged; the limit keeps a script's endless loop
  // from flooding the log.
  EXPECT_EQ(LogCount(kMessage), 20);
  Compile(source);
  RunMain();
  // The log is not cleared in between, so the second run adds its own 20 to the first.
  EXPECT_EQ(LogCount(kMessage), 40) << "a new compilation counts anew";
}

TEST_F(DisplayElements, SimplePropertiesAndInlineExpressions) {
  // Day text and night background get different colours, so a reading taken in the wrong mode
  // would show.
  Page.header.textColorDay = RGB565ToColor(0x07E0);
  Page.header.bgColorNight = RGB565ToColor(0x001F);
  SelectDayNightColors(0);
  Compile("var\n int fg, bg, rot, paused, mi;\n double lo, hi;\n int nv3;\n float ev;\nendvar\n"
          "fg := display.fg_color;\ndisplay.night = 1;\nbg := display.bg_color;\ndisplay.night = 0;\n"
          "display.rotation = 90;\nrot := display.rotation;\ndisplay.pause = 5;\npaused := display.pause;\n"
          "display.EditValueMin = 1.5;\ndisplay.EditValueMax = 9.25;\nlo := display.EditValueMin;\nhi := display.EditValueMax;\n"
          "system.nv[3] = 7;\nnv3 := display.nv[3] + 1;\nev := display.eval(\"U=12.5V\", \"U=\", 10);\n"
          "display.menu_index = 5;\nmi := display.menu_index;\n");
  RunMain();
  ASSERT_EQ(ctx->running, 1);
  EXPECT_EQ(Int("fg"), 0x07E0);
  EXPECT_EQ(Int("bg"), 0x001F);
  // The rotation is reported as 0 although 90 was assigned.
  EXPECT_EQ(Int("rot"), 0);
  // The pause is a switch: any 5 written to it is read back as 1, and the display's own flag says
  // the same.
  EXPECT_EQ(Int("paused"), 1);
  EXPECT_EQ(DisplayPaused, 1);
  // A display left paused would affect the tests that follow.
  DisplayPaused = 0;
  // Limit 0 is the minimum and limit 1 the maximum. Both are set through the script and checked
  // through the display's getter.
  EXPECT_DOUBLE_EQ(EditValueLimit(0), 1.5);
  EXPECT_DOUBLE_EQ(EditValueLimit(1), 9.25);
  EXPECT_EQ(Int("nv3"), 8);
  float ev;
  std::memcpy(&ev, &Global("ev")->value.payload, 4);
  // The evaluation skips to the text behind "U=" and stops at the "V".
  EXPECT_FLOAT_EQ(ev, 12.5f);
  ResetLineEditing();
  // Properties of a stored page by name or number.
  int32_t savedPages = APPL_GeneralSettings().nr_display_pages;
  // Page 1 exists only if there are at least two pages, so the count is raised for the test. It
  // and the header of page 1 are saved here and restored below.
  APPL_GeneralSettings().nr_display_pages = 2;
  EEP_PageDef* page = APPL_GetPage(1);
  Page_Header savedHeader = page->header;
  STR_CopyN(page->header.name, "Second", 17);
  page->header.group = 4;
  page->header.bgColorNight = RGB565ToColor(0xF800);
  Compile("var\n int gr, bn, nr, none;\n string pn, nm;\nendvar\n"
          "gr := display.page[\"Second\"].gr;\nbn := display.page[1].bn;\npn := display.page[1].pn;\n"
          "nm := display.page[1].name;\n"
          "nr := display.page[\"Second\"].nr;\nnone := display.page[7].gr + display.page[1].zz;\n");
  RunMain();
  EXPECT_EQ(Int("gr"), 4);
  EXPECT_EQ(Int("bn"), 0xF800);
  EXPECT_EQ(Int("nr"), 1);
  // For numeric properties a page out of range and an unknown component both give 0. The name of
  // such a page raises an error instead, as the next script shows.
  EXPECT_EQ(Int("none"), 0);
  EXPECT_STREQ(ScriptVal_Text(&Global("pn")->value), "Second");
  EXPECT_STREQ(ScriptVal_Text(&Global("nm")->value), "Second");
  // The name of a page beyond the page count raises 17.
  Compile("var\n string nm;\nendvar\nnm := display.page[7].name;\n");
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 17);
  page->header = savedHeader;
  APPL_GeneralSettings().nr_display_pages = savedPages;
  std::string readOnly = "display.page[1].gr = 3;\n";
  // Page properties can be read but not assigned, and the compiler already says so.
  EXPECT_NE(CompileScript(readOnly.c_str(), int(readOnly.size()), nullptr, 2), 0);
  // A failing display expression raises its error; its assignment form is not implemented.
  Compile("var\n int v;\nendvar\nv := display.nosuchname;\n");
  // The unknown name passes the compiler, because it is evaluated as a display expression when the
  // script runs. Reading it fails with 2, assigning to it with 94.
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 2);
  Compile("display.nosuchname = 3;\n");
  EXPECT_EQ(ScriptRunSlice(Script_ExecState(), 50, 1), 94);
}

TEST_F(DisplayElements, DisplayArray) {
  // Starts with the same dimensions the script then asks for, so its first dim call finds nothing
  // to change.
  FloatArray_Init(&DisplayArray, 2, 3, 2);
  // A value is stored, then the array is dimensioned twice: first as it is, then with one row
  // more. Row 5 does not exist in either case.
  Compile("var\n float v, keep, gone, outside;\n int r, c, k;\nendvar\n"
          "display.arr.dim(2, 3, 2);\ndisplay.arr[1][2][1] = 4.5;\nv := display.arr[1][2][1];\n"
          "r := display.arr.n_rows;\nc := display.arr.n_columns;\nk := display.arr.n_comps;\n"
          "outside := display.arr[5][0][0];\ndisplay.arr[5][0][0] = 3;\n"
          "display.arr.dim(2, 3, 2);\nkeep := display.arr[1][2][1];\n"
          "display.arr.dim(3, 3, 2);\ngone := display.arr[1][2][1];\n");
  RunMain();
  ASSERT_EQ(ctx->running, 1);
  auto f = [&](const char* name) {
    float v;
    std::memcpy(&v, &Global(name)->value.payload, 4);
    return v;
  };
  EXPECT_FLOAT_EQ(f("v"), 4.5f);
  EXPECT_EQ(Int("r"), 2);
  EXPECT_EQ(Int("c"), 3);
  EXPECT_EQ(Int("k"), 2);
  // Reading outside the array gives 0 and the write to the same place is ignored, so the script
  // runs on.
  EXPECT_FLOAT_EQ(f("outside"), 0.f);
  EXPECT_FLOAT_EQ(f("keep"), 4.5f) << "the same dimensions keep the contents";
  // A change of dimensions clears the contents, even for an element that would exist in both
  // sizes.
  EXPECT_FLOAT_EQ(f("gone"), 0.f);
  EXPECT_EQ(DisplayArray.dim[0], 3);
  EXPECT_NE(Listing().find("display.arr.n_rows"), std::string::npos) << Listing();
  // One index short, a property without use of its value, and one dimension short.
  for (const char* bad : {"display.arr[1][2] = 3;\n", "display.arr.n_rows;\n", "display.arr.dim(1, 2);\n"}) {
    std::string s = bad;
    EXPECT_NE(CompileScript(s.c_str(), int(s.size()), nullptr, 2), 0) << bad;
  }
}
}  // namespace

#include "terminal/script/script_debug_text.h"

namespace {
TEST_F(DisplayLink, DisplayVariableDefinitions) {
  DefineOnlySpeed();
  Compile("var\n tDisplayVarDef ptr p;\n tDisplayVarDef ptr q;\n tDisplayVarDef ptr byIndex;\n string nm, un;\n int unknown, bad;\nendvar\n"
          "p = display.GetVarDefinition(\"Speed\");\nnm := p.Name;\nun := p.Unit;\n"
          "q = display.GetVarDefinition(\"speed\");\n"
          "byIndex = display.GetVarDefinition(0);\n");
  RunMain();
  ASSERT_EQ(ctx->running, 1);
  ScriptGlobalSlot* p = Global("p");
  // The script's pointer is the offset of the terminal's own record, not of a copy, so p.Name
  // reads the live definition.
  EXPECT_EQ(p->value.payload, ScriptSpace_OffsetOf(VAR_GetDef(0)));
  EXPECT_STREQ(ScriptVal_Text(&Global("nm")->value), "Speed");
  EXPECT_STREQ(ScriptVal_Text(&Global("un")->value), "km/h");
  EXPECT_EQ(Global("q")->value.payload, 0u) << "names are compared exactly";
  EXPECT_EQ(Global("byIndex")->value.payload, p->value.payload);
  // Definitions and current values lie in separate regions of the script's address space, and the
  // region is found from the offset alone.
  EXPECT_EQ(ScriptRt(ctx, p->value.payload), int(SMR_DISPLAY_DEFS));
  EXPECT_EQ(ScriptRt(ctx, ScriptSpace_OffsetOf(&VAR_GetVals(0)->intValue)), int(SMR_DISPLAY_VALUES));
  EXPECT_EQ(IsValidScriptPointer(p->value.payload), 1);
  char text[80];
  ScriptValue pointer{STF_RAWPTR | ST_DISPLAY_VARDEF, p->value.payload};
  // The debugger's text names the variable instead of giving a bare offset.
  DescribeScriptPointer(ctx, &pointer, int(sizeof text), text);
  EXPECT_STREQ(text, "&DisplayVarDef[Speed]");
  // An index outside 0..254 gives the error value 17.
  Compile("var\n int e;\nendvar\ne := display.GetVarDefinition(255);\n");
  RunMain();
  EXPECT_EQ(Global("e")->value.payload, 17u);
}
}  // namespace

#include "terminal/display/table.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/script/script_vkey_cmds.h"

namespace {
// The keyboard edits a cell of a table: its text, a title naming the cell, row and column in the
// events; the table record itself is never overwritten by the text.
TEST_F(DisplayLink, VirtualKeyboardEditsATableCell) {
  VKey_Recreate();
  // The script sets two cells and then waits for "ready", because the table can be bound to the
  // cells only after the script has created both. The handler notes the events and returns 0,
  // which lets the keyboard open.
  Compile("var\n tTable tab;\n string cells[3][2];\n int ready, begin, end, row, col;\n string typed;\nendvar\n"
          "func OnVirtualKeyboardEvent(int ev, int p1, int p2)\n if ev == 8211 then\n  begin := ev;\n  row := p1;\n  col := p2;\n"
          " endif\n if ev == 8212 then\n  end := ev;\n  typed := vkey.text;\n endif\n return 0;\nendfunc\n"
          "cells[1][0] := \"r1\";\ncells[1][1] := \"abc\";\nwhile ready == 0\nendwhile\nvkey.connect(tab, 0, 0, 1, 1);\n");
  // Returns with the script still waiting in its loop.
  RunMain();
  auto* t = static_cast<tTable*>(ScriptSpace_Span(Global("tab")->value.payload, sizeof(tTable)));
  ASSERT_NE(t, nullptr);
  // The magic number shows that the global holds an initialised table record. It is checked again
  // at the end to prove that the edited text was not written over it.
  ASSERT_EQ(t->magic, TABLE_MAGIC);
  // Names the data source and its size of three rows and two columns. The source is bound after
  // the definition has been read, since that is where its name comes from.
  const char* definition = ",ds=cells,rc=3,cc=2";
  Table_ParseDefinition(&definition, t, 1);
  Table_BindDataSource(t);
  // Ends the waiting loop from outside; the next run goes on to vkey.connect.
  Global("ready")->value.payload = 1;
  RunMain();
  EXPECT_EQ(Global("begin")->value.payload, 8211u);
  EXPECT_EQ(Global("row")->value.payload, 1u);
  EXPECT_EQ(Global("col")->value.payload, 1u);
  char title[64] = "";
  MWin_GetWindowText(&VKey_Default()->window, title, sizeof title);
  EXPECT_STREQ(title, "Edit tab[1][1]");
  uint32_t typeBefore = Global("tab")->value.type;
  // Enter ends the edit. The handler gets 8212 while vkey.text still holds the cell's text, and
  // copies it.
  Vkey_Notify(MWIN_EN_ENTER, 0, 0);
  EXPECT_EQ(Global("end")->value.payload, 8212u);
  EXPECT_STREQ(ScriptVal_Text(&Global("typed")->value), "abc") << "the cell's text was the edit text";
  EXPECT_EQ(Global("tab")->value.type, typeBefore);
  EXPECT_EQ(t->magic, TABLE_MAGIC);
}

// A table's OnGetEditText handler gives the keyboard's edit text, its OnSetEditText handler takes the
// edited text with the cell's row and column.
TEST_F(DisplayLink, TableEditTextHandlers) {
  VKey_Recreate();
  // GetEdit builds its text from the cell's position, so the text itself proves which row and
  // column arrived. As before, the script waits until the table has been prepared.
  Compile("var\n tTable tab;\n int ready, setRow, setCol, setLen;\n string got, given;\nendvar\n"
          "func GetEdit(tTable ptr t, int row, int column, string ptr s)\n s = \"was\" + itoa(row, 1) + itoa(column, 1);\n"
          " return 1;\nendfunc\n"
          "func SetEdit(tTable ptr t, int row, int column, string ptr s)\n setRow = row;\n setCol = column;\n given = s;\n setLen = strlen(s);\n"
          " return 1;\nendfunc\n"
          "while ready == 0\nendwhile\nvkey.connect(tab, 0, 0, 2, 1);\ngot := vkey.text;\n");
  RunMain();
  auto* t = static_cast<tTable*>(ScriptSpace_Span(Global("tab")->value.payload, sizeof(tTable)));
  ASSERT_NE(t, nullptr);
  const char* definition = ",rc=3,cc=2,oge=GetEdit,ose=SetEdit";
  // The definition carries the handlers as names; binding turns them into entries of the compiled
  // script. An entry of 0 would mean that no function was found.
  Table_ParseDefinition(&definition, t, 1);
  Table_BindHandlers(t);
  ASSERT_NE(t->handlers[TH_EDIT_TEXT], 0u);
  ASSERT_NE(t->handlers[TH_SET_EDIT_TEXT], 0u);
  Global("ready")->value.payload = 1;
  RunMain();
  EXPECT_STREQ(ScriptVal_Text(&Global("got")->value), "was21") << "the handler's text is the edit text";
  Vkey_Notify(MWIN_EN_ENTER, 0, 0);
  // Enter passes the unchanged edit text to SetEdit, which copies it and measures its length:
  // "was21" has 5 characters.
  EXPECT_STREQ(ScriptVal_Text(&t->text), "was21") << "the handler's text argument held the edited text";
  EXPECT_EQ(Global("setRow")->value.payload, 2u);
  EXPECT_EQ(Global("setCol")->value.payload, 1u);
  EXPECT_STREQ(ScriptVal_Text(&Global("given")->value), "was21") << "the handler reads its text argument";
  EXPECT_EQ(Global("setLen")->value.payload, 5u);
  EXPECT_EQ(t->magic, TABLE_MAGIC) << "the table keeps its record";
}
}  // namespace

#include "terminal/display/lcd_driver.h"

namespace {
// The display calls library functions and members of keyword groups of the script.
TEST_F(DisplayLink, LibraryFunctionsFromTheDisplay) {
  Compile(kSource);
  RunMain();
  // The depth of the value stack is kept to show at the end that neither successful nor failing
  // calls leave anything on it.
  uint32_t depth = ctx->depth;
  EXPECT_EQ(EvalSum("script.strlen(\"abcd\") + 1").value, 5);
  EvalResult hex = EvalSum("script.hex(255, 4)");
  EXPECT_EQ(hex.error, 0);
  EXPECT_EQ(hex.text, "00FF") << "the arguments keep their order";
  EXPECT_EQ(EvalSum("script.display.pixels_x").value, LcdState.width);
  // The command is refused because it comes from the display, so counter still has its 17 at the
  // end of the test.
  EXPECT_EQ(EvalSum("script.display.exec(\"script.counter = 3\")").error, 121);
  EXPECT_EQ(EvalSum("script.system.nosuch").error, 19);
  EXPECT_EQ(EvalSum("script.strlen(1, 2)").error, 26);
  // A member with an index.
  APPL_UserSettings().nv[5] = 44;
  // The index is a whole expression: 2 + 3 selects nv[5].
  EvalResult nv = EvalSum("script.system.nv[2 + 3]");
  EXPECT_EQ(nv.error, 0);
  EXPECT_EQ(nv.value, 44) << nv.text;
  // Two different mistakes: 21 for an index that is missing altogether and 7 for one whose bracket
  // is not closed.
  EXPECT_EQ(EvalSum("script.system.nv").error, 21);
  EXPECT_EQ(EvalSum("script.system.nv[5").error, 7);
  // A command line writes a member.
  SelectDayNightColors(0);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.night = 1"), 0);
  EXPECT_EQ(DayNightMode(), 1);
  SelectDayNightColors(0);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.system.nv[4] = 3 * 3"), 0);
  EXPECT_EQ(APPL_UserSettings().nv[4], 9);
  // A read-only member is refused here by the command itself, as the compiler refuses it in a
  // script.
  EXPECT_NE(INTP_ExecCommandString(1, "script.display.num_pages = 3"), 0);
  EXPECT_EQ(ctx->depth, depth) << "the value stack is as before";
  EXPECT_EQ(ctx->running, 1);
  // 17 is the value from the script's own start, so none of the calls above disturbed it.
  EXPECT_EQ(Global("counter")->value.payload, 17u);
  // The script keeps running from where it was.
  ctx->running = 0;
  EXPECT_EQ(EvalSum("script.strlen(\"abcd\")").text, "<script not running>");
}
}  // namespace

#include "terminal/display/diagram.h"
#include "terminal/script/display_vars.h"

namespace {
// Paths below a keyword group, as deep as the script's own: group members, indices, components and
// the members of a structured result, read from display text and written from command lines.
TEST_F(DisplayElements, NestedLibraryPathsFromTheDisplay) {
  // Prepares a distinct number for each path: 10 as the channel's maximum, 7 samples, 77 in the
  // display variable and nv[1] = 1, which also serves as an index inside another path.
  DIA_ResetChannels();
  DIA_Init(&Diagram);
  DiaChannels[1].max = 10;
  DiaBuffers[0].count = DiaBuffers[0].head = 7;
  DefineOnlySpeed();
  VAR_GetVals(0)->intValue = 77;
  APPL_UserSettings().nv[1] = 1;
  Compile(kSource);
  RunMain();
  // Filled after the script has run, so the values the cases read are the ones set here.
  FloatArray_Init(&DisplayArray, 2, 3, 2);
  *FloatArray_ElementAddress(&DisplayArray, 1, 2, 1) = 4.5f;
  // The cell is written through the same kind of path that is read further down, where 65 + 1
  // gives 66.
  ASSERT_EQ(INTP_ExecCommandString(1, "script.tscreen.cell[2][1].bChar = 65"), 0);
  uint32_t depth = ctx->depth;
  const std::string longText(41, 'x');
  // An index text of 41 characters is too long and gives 21. The string must live as long as the
  // table, which keeps a pointer into it.
  const std::string longIndex = "script.display.dia.ch[\"" + longText + "\"].max";
  struct Case {
    const char* expr;
    int error;
    double value;
    const char* text;
  } cases[] = {
      // Good chains.
      {"script.display.dia.ch[1].max", 0, 10, nullptr},
      {"script.display.dia.ch[1].max * 2 + 1", 0, 21, nullptr},
      {"script.display.dia.ch[0].n_samples", 0, 7, nullptr},
      {"script.display.dia.ch[script.system.nv[1]].max", 0, 10, nullptr},
      {"script.display.dia.ch[12].max", 0, 0, nullptr},
      {"script.display.dia.ch[-1].n_samples", 0, 0, nullptr},
      {"script.display.arr[1][2][1]", 0, 4.5, nullptr},
      {"script.display.arr[1, 2, 1]", 0, 4.5, nullptr},
      {"script.display.arr[9][0][0]", 0, 0, nullptr},
      {"script.display.arr.n_columns", 0, 3, nullptr},
      {"script.display.elem[5].xp", 0, 50, nullptr},
      {"script.display.elem[\"Rpm\"].nr", 0, 9, nullptr},
      {"script.display.elem_by_id[77].xp + 1", 0, 51, nullptr},
      {"script.display.Speed", 0, 77, nullptr},
      {"script.display.Speed.ty", 0, CDT_INTEGER32, nullptr},
      {"script.display.GetVarDefinition(\"Speed\").Unit", 0, 0, "km/h"},
      {"script.display.GetVarDefinition(0).Name", 0, 0, "Speed"},
      {"script.tscreen.cell[2][1].bChar + 1", 0, 66, nullptr},
      // Library calls nested in arguments keep the outer call's arguments.
      {"script.hex(255, script.strlen(\"abcd\"))", 0, 0, "00FF"},
      {"script.hex(script.display.dia.ch[1].max, script.system.nv[1] + 1)", 0, 0, "0A"},
      // Bad members.
      {"script.display.dia.nosuch", 19, 0, nullptr},
      {"script.display.dia.ch[0].nosuch", 19, 0, nullptr},
      {"script.display.Nosuch", 19, 0, nullptr},
      {"script.display.GetVarDefinition(0).Nosuch", 19, 0, nullptr},
      {"script.display.GetVarDefinition(\"nosuch\").Name", 11, 0, nullptr},
      {"script.tscreen.cell[2][1].bchar", 19, 0, nullptr},
      {"script.display.elem[5]", 18, 0, nullptr},
      {"script.display.dia", 18, 0, nullptr},
      // Bad indices.
      {"script.display.dia.ch.max", 21, 0, nullptr},
      {"script.display.dia.ch[0][1].max", 21, 0, nullptr},
      {"script.display.dia.run[1]", 21, 0, nullptr},
      {"script.display.arr[1][2]", 21, 0, nullptr},
      {"script.display.arr[1][2][0][0]", 21, 0, nullptr},
      {"script.tscreen.cell[2].bChar", 21, 0, nullptr},
      {"script.display.dia.ch[1.5].max", 21, 0, nullptr},
      {longIndex.c_str(), 21, 0, nullptr},
      {"script.display.dia.ch[].max", 6, 0, nullptr},
      {"script.display.dia.ch[0 max", 7, 0, nullptr},
      // Too deep, or no value to read.
      {"script.display.dia.ch[0].max.min", 28, 0, nullptr},
      {"script.display.elem[5].xp.yy", 28, 0, nullptr},
      {"script.system.nv[1].x", 28, 0, nullptr},
      {"script.tscreen.cell[2][1].bChar.x", 28, 0, nullptr},
      {"script.display.dia.clear", 28, 0, nullptr},
      {"script.display.dia.ch[0].max(1)", 26, 0, nullptr},
  };
  for (const Case& c : cases) {
    EvalResult r = EvalSum(c.expr);
    EXPECT_EQ(r.error, c.error) << c.expr;
    if (c.error) continue;
    if (c.text) {
      EXPECT_EQ(r.text, c.text) << c.expr;
    } else {
      // Types 2 and 10 carry their result as a double, the others as an integer.
      double got = (r.type == 2 || r.type == 10) ? r.d : double(r.value);
      EXPECT_DOUBLE_EQ(got, c.value) << c.expr;
      // A path must be consumed to its last bracket, or the rest would be read as something else.
      EXPECT_EQ(r.stop, int(std::strlen(c.expr))) << c.expr;
    }
  }
  // Command lines write through the same paths; read-only members are refused.
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.dia.ch[1].max = 80.5"), 0);
  EXPECT_FLOAT_EQ(DiaChannels[1].max, 80.5f);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.arr[0][1][1] = 3.25"), 0);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 0, 1, 1), 3.25f);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.elem[5].xp = 33"), 0);
  EXPECT_EQ(Page.lines[5].cmd.u.displ.x, 33);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.Speed = 55"), 0);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 55);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.Speed.ic = 12"), 0);
  EXPECT_EQ(VAR_GetVals(0)->receptionCounter, 12);
  // 91 is the code for a read-only member. The sample count below is still 7, so nothing was
  // written before the refusal.
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.dia.ch[0].n_samples = 3"), 91);
  EXPECT_EQ(INTP_ExecCommandString(1, "script.display.page[0].nr = 1"), 91);
  EXPECT_EQ(DiaBuffers[0].count, 7);
  EXPECT_EQ(ctx->depth, depth) << "the value stack is as before";
  EXPECT_EQ(ctx->running, 1);
  EXPECT_EQ(Global("counter")->value.payload, 17u);
  ctx->running = 0;
  EXPECT_EQ(EvalSum("script.display.dia.ch[1].max").text, "<script not running>");
  // Diagram and display variables are shared with other tests and go back to their empty state.
  DIA_ResetChannels();
  DIA_Init(&Diagram);
  VAR_ClearAll();
}
}  // namespace
