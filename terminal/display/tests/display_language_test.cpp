// The display language as a whole, from where an application uses it: every built-in name read by a
// display line of a running page, and every interpreter command run as a command line, each with
// the value or the effect it stands for. Nothing is told as unknown or fails where a value is due.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "terminal/can/pdo_channels.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/tone.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_context.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_diag.h"
#include "tests/support/terminal_harness.h"

namespace {

// Boots small applications in the terminal harness and checks the display language by its results:
// names by the values of display lines, commands by their effects, typed input by script
// variables, and script texts by the pixels drawn. Boot writes the application to a temporary
// file, whose name carries the process id so that parallel runs do not share it, and Shutdown
// removes it. In between, Harness_Tick lets the terminal work, so effects are checked after some
// ticks. The expectations stand in tables, and Complaints searches the log for failures.
const std::string& AppPath() {
  static const std::string path = "/tmp/vistrel_display_language_" + std::to_string(::getpid()) + ".rxb";
  return path;
}

void Boot(const std::string& app) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before Harness_Boot reads it.
  std::ofstream(AppPath()) << app;
  // Clearing the trace before booting means that Complaints also covers messages logged while the
  // application loads.
  TraceHist_Clear();
  HarnessBootOptions options;
  options.appFile = AppPath().c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
}

void Shutdown() {
  Harness_Shutdown();
  std::remove(AppPath().c_str());
}

// Log lines since the last TraceHist_Clear that tell a failure of the display language.
std::string Complaints() {
  // Returns the matching lines themselves, so comparing with an empty string prints the messages
  // when a test fails. The search is for plain, case-sensitive substrings, which is why some words
  // are listed in two spellings.
  std::string out;
  for (const std::string& l : Harness_LogLines())
    for (const char* word : {"Unknown", "unknown", "missing", "Missing", "near", "Illegal", "Cannot", "failed"})
      if (l.find(word) != std::string::npos) {
        // Leaving the word loop here lists a line once even when several of the words occur in it.
        out += l + "\n";
        break;
      }
  return out;
}

int32_t Eval(const char* text) { return EvalSum(text).value; }

// What a display line is expected to show: 'I' an integer, 'F' a floating-point value, 'S' a text,
// 'N' no value (type 0); want: the value as text (nullptr: any), "#line" the line's own number.
struct NameRow {
  const char* expr;
  char kind;
  const char* want;
};

// Row n becomes display line n of page 0, so inserting a row moves the lines after it. Several
// values are prepared elsewhere: bk, jx and the CAN filter rows by SetNamedState, with 291 being
// 0x123 and 2047 being 0x7FF, and count by the script. Rows with nullptr depend on the clock,
// hardware state or settings and are checked for their type alone.
const NameRow kNames[] = {
    // functions
    {"a2t(\"abc\")", 'S', "abc"}, {"always", 'I', "1"}, {"never", 'I', "0"}, {"else", 'I', nullptr},
    {"hex$(255,4)", 'S', "00FF"}, {"int(3.7)", 'I', "3"}, {"isin(0)", 'I', "0"}, {"lim(1,2,3)", 'I', "2"},
    {"lim(9,2,3)", 'I', "3"}, {"nb(40,2)", 'I', "6"}, {"nbit(40,0)", 'I', "2"}, {"random(-1)", 'I', "-1"},
    {"str(\"###\",5)", 'S', "005"}, {"type2str(4)", 'S', nullptr}, {"ty2s(4)", 'S', nullptr},
    {"val(\"1+2\")", 'I', "3"}, {"var(\"Lvl\")", 'I', "4"}, {"sa[0]", 'S', "first"}, {"sr[100]", 'S', "first"},
    {"eval(\"x=42\",2,2,D)", 'F', "42"}, {"daq[0]", 'F', nullptr}, {"script.count", 'I', "42"},
    {"script.Twice(4)", 'I', "8"}, {"count", 'I', "42"},
    // application, display and page
    {"appl.name", 'S', nullptr}, {"appl.fname", 'S', nullptr}, {"v", 'I', nullptr}, {"clnr", 'I', "#line"},
    {"dw", 'I', "320"}, {"dh", 'I', "240"}, {"xmax", 'I', "319"}, {"xm", 'I', "319"}, {"ymax", 'I', "239"},
    {"ym", 'I', "239"}, {"xx", 'N', nullptr}, {"di", 'I', "0"}, {"dm", 'I', nullptr}, {"contrast", 'I', nullptr},
    {"night", 'I', "0"}, {"mm", 'I', "0"}, {"mi", 'I', nullptr}, {"pn", 'I', "0"}, {"pnr", 'I', "0"},
    {"pn(\"Other\")", 'I', "1"}, {"pnr(\"Names\")", 'I', "0"}, {"pg", 'I', "2"}, {"pgr", 'I', "2"},
    {"pgs", 'I', "3"}, {"pgs(\"Other\")", 'I', "1"}, {"pcnt", 'I', "2"}, {"pc", 'I', "2"}, {"pe", 'I', nullptr},
    {"pq", 'I', "0"}, {"pr", 'I', nullptr}, {"pscan", 'I', "0"}, {"pscan.timer", 'I', nullptr},
    {"puc", 'I', nullptr}, {"pur", 'I', nullptr}, {"pktime", 'I', nullptr}, {"gesture", 'I', nullptr},
    {"initialising", 'I', "0"}, {"initializing", 'I', "0"},
    // keys, encoder and joystick
    {"kb3", 'I', "0"}, {"kr3", 'I', "0"}, {"kd3", 'I', "0"}, {"ku3", 'I', "1"}, {"kc", 'I', "0"},
    {"kcb", 'I', nullptr}, {"kh", 'I', "0"}, {"kp(F1)", 'I', "0"}, {"km", 'I', "0"}, {"km[0]", 'I', "0"},
    {"kl", 'I', nullptr}, {"klt", 'I', nullptr}, {"rot.p", 'I', nullptr}, {"rot.l", 'I', "0"}, {"rot.r", 'I', "0"},
    {"rot.lb", 'I', "0"}, {"rot.rb", 'I', "0"}, {"rot.f", 'I', nullptr}, {"jc", 'I', "1"}, {"jx", 'I', "300"},
    {"jy", 'I', "-200"}, {"jxr", 'I', "300"}, {"jyr", 'I', "-200"},
    // date, time and timers
    {"rtc.h", 'I', nullptr}, {"rtc.hr", 'I', nullptr}, {"rtc.m", 'I', nullptr}, {"rtc.mi", 'I', nullptr},
    {"rtc.min", 'I', nullptr}, {"rtc.s", 'I', nullptr}, {"rtc.se", 'I', nullptr}, {"rtc.sec", 'I', nullptr},
    {"rtc.da", 'I', nullptr}, {"rtc.dm", 'I', nullptr}, {"rtc.dw", 'I', nullptr}, {"rtc.mo", 'I', nullptr},
    {"rtc.mon", 'I', nullptr}, {"rtc.y", 'I', nullptr}, {"rtc.year", 'I', nullptr}, {"rtc.dstr", 'S', nullptr},
    {"rtc.tstr", 'S', nullptr}, {"rtc.packed", 'I', nullptr},
    // 29 (58 / 2) + 45 x 32 + 13 x 2048 + 29 x 65536 + 2 x 2097152 + 44 x 33554432
    {"rtc.pack(2024,2,29,13,45,58)", 'I', "1482517949"}, {"ti", 'I', nullptr}, {"tim", 'I', nullptr},
    {"time", 'I', nullptr}, {"ti_ms", 'I', nullptr}, {"ti_sec", 'F', nullptr}, {"tsim", 'F', nullptr},
    {"tsim_ms", 'I', nullptr}, {"t0", 'I', nullptr}, {"tv0", 'I', nullptr}, {"sometimes", 'I', nullptr},
    // I/O, CAN and CANopen
    {"ain", 'I', nullptr}, {"ain1", 'I', nullptr}, {"aout", 'I', nullptr}, {"aout2", 'I', nullptr},
    {"inp", 'I', nullptr}, {"inp1", 'I', nullptr}, {"out", 'I', nullptr}, {"out1", 'I', nullptr},
    {"power", 'I', nullptr}, {"pow", 'I', nullptr}, {"bl", 'I', nullptr}, {"bv", 'I', nullptr}, {"bk", 'I', "5"},
    {"bs", 'I', "5"}, {"bo", 'I', nullptr}, {"bt", 'I', "0"}, {"audio.playing", 'I', "0"},
    {"audio.recording", 'I', "0"}, {"audio.visible", 'I', nullptr}, {"audio.fname", 'S', nullptr},
    {"audio.vpeak", 'I', nullptr}, {"cs", 'I', "0"}, {"cb", 'I', "0"}, {"co", 'I', "0"}, {"ct", 'I', "0"},
    {"cw", 'I', "0"}, {"ce", 'I', "0"}, {"ce1", 'I', "0"}, {"ce9", 'I', "0"}, {"cfi", 'I', "291"},
    {"cfm", 'I', "2047"}, {"cgate", 'I', "0"}, {"cgate.state", 'I', "0"}, {"can_rx", 'I', nullptr},
    {"db0.c0", 'I', nullptr}, {"db0.i0", 'I', nullptr},
};

// The rest go on a second page: a page holds at most 150 lines.
const NameRow kMoreNames[] = {
    {"pdo[0].c", 'I', nullptr}, {"pdo[0].cnt", 'I', nullptr}, {"pdo[0].cyc", 'I', nullptr},
    {"pdo[0].d[1]", 'I', nullptr}, {"pdo[0].dat[1]", 'I', nullptr}, {"pdo[0].i", 'I', nullptr},
    {"pdo[0].id", 'I', nullptr}, {"pdo[0].m", 'I', nullptr}, {"pdo[0].mod", 'I', nullptr},
    {"pdo[0].s", 'I', nullptr}, {"pdo[0].syn", 'I', nullptr}, {"pdo[0].r", 'I', nullptr},
    {"pdo[0].rcv", 'I', nullptr}, {"pdo[0].t", 'I', nullptr}, {"pdo[0].trn", 'I', nullptr},
    {"nmt.s", 'I', nullptr}, {"nmt.t", 'I', nullptr}, {"nm.s", 'I', nullptr}, {"nm.t", 'I', nullptr},
    {"syn.c", 'I', "7"}, {"syn.cnt", 'I', "7"}, {"sy.c", 'I', "7"}, {"syn.r", 'I', nullptr},
    {"syn.rcv", 'I', nullptr}, {"sy.r", 'I', nullptr}, {"nv[0]", 'I', nullptr}, {"arr[0][0][0]", 'F', "0"},
    {"arr.dim(0)", 'I', nullptr}, {"pn", 'I', "1"},
    // the component prefixes, each with a component of its handler
    {"sys.temp", 'I', nullptr}, {"ser.baud", 'I', nullptr}, {"se.baud", 'I', nullptr}, {"gps.hr", 'I', nullptr},
    {"logger.state", 'I', nullptr}, {"card.state", 'I', nullptr}, {"cdr.state", 'I', nullptr},
    {"udp.rcvd", 'I', "0"}, {"signals.timeout", 'I', nullptr}, {"crx(123)", 'I', nullptr},
    {"display.li[0].xp", 'I', "0"}, {"disp.li[0].xp", 'I', "0"}, {"dis.li[0].xp", 'I', "0"},
    {"dia.ready", 'I', nullptr}, {"popup.visible", 'I', "0"}, {"csim.tsim", 'F', nullptr},
};

std::string NamesApp() {
  std::string app =
      "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=2\nt nr_text_lines=2\n"
      "v vn=\"Lvl\",ch=255,dt=4,ar=2,dv=4\n"
      "s0 ur=100,ms=\"first\"\n";
  // Turns a table into one page with a display line per row, in table order. The lines may all lie
  // at 0,0 because CheckNames looks at their values and not at the picture.
  auto page = [&](int n, const char* name, const char* groups, const NameRow* rows, size_t count) {
    app += "p" + std::to_string(n) + " pn=\"" + name + "\"," + groups + ",dw=320,dh=240\n";
    for (size_t i = 0; i < count; ++i) {
      std::string expr;
      // The expression is placed inside a quoted field, so its own quotes need a backslash:
      // a2t("abc") is written as a2t(\"abc\"). An unescaped quote would end the field early.
      for (const char* c = rows[i].expr; *c; ++c) expr += *c == '"' ? std::string("\\\"") : std::string(1, *c);
      app += "d xp=0,yp=0,vn=\"" + expr + "\",fs=\"****\"\n";
    }
  };
  // The group numbers given here are what the table expects to read back: pg gives 2 and pgs gives
  // 3 on this page, and pgs("Other") gives the 1 of the next one.
  page(0, "Names", "gr=2,gs=3", kNames, std::size(kNames));
  page(1, "Other", "gr=5,gs=1", kMoreNames, std::size(kMoreNames));
  for (const NameRow& r : kNames) EXPECT_LT(std::strlen(r.expr), size_t(MAX_DISPL_EXPR_LENGTH)) << r.expr;
  // The script sets count to 42 and then waits in an endless loop. It thus stays running while the
  // lines read its variable and call Twice, where script.Twice(4) gives 8.
  app +=
      "\\___begin_script___\n"
      "var\n  int count;\nendvar\n"
      "func Twice(int a)\n  return a * 2;\nendfunc\n"
      "count := 42;\nwhile 1\n  wait_ms(50);\nendwhile;\n"
      "\\___end_script___\n";
  return app;
}

// The state some names show, set again after every page switch (which clears the pressed button).
void SetNamedState() {
  // These values must match the tables: 300 and -200 for jx and jy, hotkey 5 for bk and bs, and 7
  // for syn.c.
  KBD_SetJoystickPosition(300, -200);
  SysDiag_SetJoystickCentre();
  SetPressedHotkey(5);
  CanDrv_SetRxFilter(0, 0x123, 0x7FF);
  SyncState.counter = 7;
  SyncState.received = 1;
}

// Compares the current page's values with the table by position, so the page built from these rows
// must be showing and evaluated when this is called.
void CheckNames(const NameRow* rows, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    const NameRow& r = rows[n];
    const DisplayValue& v = Page.values[n];
    // A missing value is tested first, before the kind is looked at. A kind not listed becomes
    // '?', which matches no row and so fails the check.
    char kind = !v.hasValue ? 'N'
                : v.kind == VK_INT ? 'I'
                : (v.kind == VK_FLOAT || v.kind == VK_DOUBLE) ? 'F'
                : v.kind == VK_STRING ? 'S' : '?';
    EXPECT_EQ(kind, r.kind) << r.expr;
    // After a wrong kind the value is not compared, as it would be read from a field that does not
    // belong to that kind.
    if (!r.want || kind != r.kind) continue;
    // For clnr the expected text is its own row number: it stands at index 27 of kNames, so its
    // line must show 27.
    std::string want = std::string(r.want) == "#line" ? std::to_string(n) : r.want;
    // A text is not held in the numeric fields and is fetched by line number.
    if (kind == 'S') EXPECT_STREQ(LineStringText(int(n)), want.c_str()) << r.expr;
    else if (kind == 'F') EXPECT_DOUBLE_EQ(v.value, std::atof(want.c_str())) << r.expr;
    else EXPECT_EQ(v.intValue, std::atoi(want.c_str())) << r.expr;
  }
}

TEST(DisplayLanguage, EveryBuiltInNameGivesItsValueInADisplayLine) {
  Boot(NamesApp());
  // These ticks let the script reach its assignment to count and the page evaluate its lines.
  // After SetNamedState two more are needed, because the values in Page.values come from the last
  // evaluation and not from the moment of the check.
  Harness_Tick(10);
  SetNamedState();
  Harness_Tick(2);
  ASSERT_EQ(CurrentPageNumber(), 0);
  CheckNames(kNames, std::size(kNames));
  RequestPageSwitch(1, "test");
  Harness_Tick(2);
  // The state is set again since the page switch cleared the pressed button, and the ticks after
  // it bring the new values into the lines.
  SetNamedState();
  Harness_Tick(2);
  ASSERT_EQ(CurrentPageNumber(), 1);
  CheckNames(kMoreNames, std::size(kMoreNames));
  // The trace has not been cleared since Boot, so this one check covers loading and both pages.
  EXPECT_EQ(Complaints(), "");
  Shutdown();
}

// The group and subgroup numbers shape the scan rows further down: pages 0 and 1 form group 1,
// page 2 is group 2, and pages 3 and 4 form group 3. From page 0 the next group therefore starts
// at page 2, and the previous one wraps round to page 3. The icon, the variable n and Bump are
// there for the ic and script rows.
const char* kCommandsApp =
    "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=5\n"
    "v vn=\"Lvl\",ch=255,dt=4,ar=2\n"
    "p0 pn=\"A\",gr=1,gs=1,fl=64,dw=320,dh=240\nd xp=8,yp=8,fs=\"page 0\"\n"
    "p1 pn=\"B\",gr=1,gs=2,fl=64,dw=320,dh=240\nd xp=8,yp=8,fs=\"page 1\"\n"
    "p2 pn=\"C\",gr=2,gs=1,fl=64,dw=320,dh=240\nd xp=8,yp=8,fs=\"page 2\"\n"
    "p3 pn=\"D\",gr=3,gs=1,fl=64,dw=320,dh=240\nd xp=8,yp=8,fs=\"page 3\"\n"
    "p4 pn=\"E\",gr=3,gs=2,fl=64,dw=320,dh=240\nd xp=8,yp=8,fs=\"page 4\"\n"
    "i0 na=\"dot\",ty=0,wi=8,he=2\n $FF\n $FF\n"
    "\\___begin_script___\n"
    "var\n  int n;\nendvar\n"
    "proc Bump(int by)\n  n := n + by;\nendproc\n"
    "while 1\n  wait_ms(50);\nendwhile;\n"
    "\\___end_script___\n";

// Searches the script's global slots by name, passing over empty ones. The result is -1 when the
// name is not found, so a row should not use -1 as the value it expects.
int ScriptGlobal(const char* name) {
  for (int i = 0; i < 512; ++i)
    if (const ScriptGlobalSlot* g = Script_GlobalSlot(i); g && std::string(g->name) == name) return int32_t(g->value.payload);
  return -1;
}

std::string VariableText(const char* name) {
  std::string text;
  Harness_ReadVariable(name, &text);
  return text;
}

// A command line, the page it runs on (the switches start there), and what it must have done after
// one more pass of the terminal.
struct CommandRow {
  const char* line;
  int page;
  // A std::function is used because some checks capture a value, such as the page number in
  // onPage, which a plain function pointer could not hold.
  std::function<bool()> done;
};

// Each row is first read in check-only mode and then executed, and its effect is tested after the
// terminal has run on. Some settings read back in another unit or numbering than they are written:
// keyrepeat=100 is stored as 10, pscan=2 reads as 20, and out(5,1) switches the output that is
// read as out6.
TEST(DisplayLanguage, EveryInterpreterCommandDoesWhatItSays) {
  // Settings of the interpreter that outlast an application reset go back as they were.
  struct Kept {
    // The values are taken before Boot and restored by the destructor, so they go back even when
    // an ASSERT leaves the test early.
    int32_t peakHold = IntpPeakHoldTime, contrast = IntpContrast, keyClick = IntpKeyClick, keyRepeat = IntpKeyRepeat;
    uint8_t level = IntpLevelByte, backlight = LcdState.backlight;
    ~Kept() {
      IntpPeakHoldTime = peakHold;
      IntpContrast = contrast;
      IntpKeyClick = keyClick;
      IntpKeyRepeat = keyRepeat;
      IntpLevelByte = level;
      LcdState.backlight = backlight;
    }
  } kept;
  Boot(kCommandsApp);
  Harness_Tick(10);
  // Reads the flag that the loop below has saved from the moment of execution, not the one the
  // later ticks leave behind.
  auto drew = [] { return IntpDrewFlag == 1; };
  // For commands without an effect checked here; the loop still requires that they return 0 and
  // log no complaint.
  auto any = [] { return true; };
  // The inner lambda copies the page number, because it is called long after onPage has returned.
  auto onPage = [](int page) { return [page] { return CurrentPageNumber() == page; }; };
  // The order of the rows matters. Bump(2) expects 5 because the row before it set n to 3, and
  // popup.close needs the box opened earlier. A return uses the call made in the row before: "c 4"
  // leaves page 1 for page 4, and "r" then goes back to page 1. The reset stands last because it
  // ends with RunMode 0, after which no further row could run normally.
  const CommandRow rows[] = {
      {"// a comment", 0, any},
      {"REM a comment", 0, any},
      {"rem a comment", 0, any},
      {"@Lvl=5", 0, [] { return VariableText("Lvl") == "5"; }},
      {"Lvl=1:Lvl=2;Lvl=3", 0, [] { return VariableText("Lvl") == "3"; }},
      {"var(\"Lvl\")=9", 0, [] { return VariableText("Lvl") == "9"; }},
      {"arr[2][1][0]=1.5", 0, [] { return Eval("arr[2][1][0]*2") == 3; }},
      {"dim arr[3][4]", 0, [] { return Eval("arr.dim(0)") == 3 && Eval("arr.dim(1)") == 4; }},
      {"audio.move(1,2)", 0, any},
      {"audio.show 0", 0, any},
      {"audio.record", 0, any},
      {"audio.stop", 0, any},
      {"audio.play", 0, any},
      {"beep(440,1)", 0, [] { return TONE_Snapshot().frequency == 440; }},
      {"bk=3", 0, [] { return PressedHotkey() == 3 && Eval("bs") == 3; }},
      {"bs=4", 0, [] { return PressedHotkey() == 4 && Eval("bk") == 4; }},
      {"bl=50", 0, [] { return Eval("bl") == 50 && Eval("bv") == 50 && LcdState.backlight == 50; }},
      {"bt=1", 0, any},
      {"ci(10,10,30,30)", 0, drew},
      {"crx(123)", 0, any},
      {"cr", 0, any},
      {"cr1", 0, any},
      {"cr2", 0, any},
      {"ctx(123,1,2)", 0, [] { return !Harness_SentFrames().empty() && Harness_SentFrames().back().find("123#0102") != std::string::npos; }},
      {"cls", 0, drew},
      {"contrast=10", 0, [] { return Eval("contrast") == 10; }},
      {"co(4,1)", 0, any},
      {"card.insert", 0, [] { return Eval("card.insert") == 1; }},
      {"can_tx(1)", 0, any},
      {"cgate", 0, any},
      {"csim.tsim=1", 0, any},
      {"dia.clear", 0, any},
      {"display.li[0].xp=20", 0, [] { return Eval("display.li[0].xp") == 20; }},
      {"di=1", 0, [] { return Eval("di") == 1; }},
      {"di=0", 0, [] { return Eval("di") == 0; }},
      {"dm=1", 0, any},
      {"fi(1,1,5,5)", 0, drew},
      {"fr(1,1,5,5)", 0, drew},
      {"gesture=7", 0, [] { return Eval("gesture") == 7; }},
      {"gf(1,1,20,20)", 0, drew},
      {"gps.hr", 0, any},
      {"hk(13)", 0, any},
      {"ic(dot,1,1)", 0, drew},
      {"kcb=1", 0, [] { return IntpKeyClick == 1; }},
      {"keyrepeat=100", 0, [] { return IntpKeyRepeat == 10; }},
      {"keytable=1", 0, [] { return KBD.shiftLockTable == 1; }},
      {"keytable=0", 0, [] { return KBD.shiftLockTable == 0; }},
      {"kl 5", 0, [] { return Eval("kl") == 5; }},
      {"led(2)", 0, [] { return IntpLeds[2].pattern == 255 && IntpLeds[2].red == 127 && IntpLeds[2].blue == 127; }},
      {"li(1,1,20,20)", 0, drew},
      {"logger.stop", 0, any},
      {"mi(0)", 0, [] { return Eval("mi") == 0; }},
      {"mm(0)", 0, [] { return Eval("mm") == 0; }},
      {"night=1", 0, [] { return Eval("night") == 1; }},
      {"night=0", 0, [] { return Eval("night") == 0; }},
      {"nv[3]=7", 0, [] { return Eval("nv[3]") == 7; }},
      {"nv[4]=1:nvs", 0, [] { return Eval("nv[4]") == 1; }},
      {"obd", 0, any},
      {"out3=1", 0, [] { return Eval("out3") == 1; }},
      {"out(5,1)", 0, [] { return Eval("out6") == 1; }},
      {"out(15)", 0, [] { return Eval("out") == 15; }},
      {"pa(1,1,\"x\")", 0, drew},
      {"pdo[0].dat[1]=9", 0, [] { return Eval("pdo[0].d[1]") == 9; }},
      {"pi(3,3)", 0, drew},
      {"pktime=5", 0, [] { return Eval("pktime") == 5; }},
      {"play(\"c\")", 0, [] { return TONE_Snapshot().cursor >= 0; }},
      {"popup(\"Hi\",30)", 0, [] { return Eval("popup.visible") == 1; }},
      {"popup.rect=(20,20,200,100)", 0, [] { return MessageBox_GetRect().x1 == 20 && MessageBox_GetRect().y2 == 100; }},
      {"popup.close", 0, [] { return Eval("popup.visible") == 0; }},
      {"power=1", 0, [] { return Eval("power") == 1; }},
      {"pscan=2", 0, [] { return Eval("pscan") == 20; }},
      {"pscan=0", 0, [] { return Eval("pscan") == 0; }},
      {"pscan.timer=5", 0, [] { int t = Eval("pscan.timer"); return t >= 4 && t <= 5; }},
      {"rot.f=1", 0, [] { return Eval("rot.f") == 1; }},
      {"rot.p=5", 0, [] { return Eval("rot.p") == 5; }},
      {"script.n=3", 0, [] { return ScriptGlobal("n") == 3; }},
      {"script.Bump(2)", 0, [] { return ScriptGlobal("n") == 5; }},
      {"sdo", 0, any},
      {"ser.clr", 0, any},
      // (snoop.run would start the snooper's own screen)
      {"snooper.lost", 0, any},
      {"signals.timeout=100", 0, [] { return Eval("signals.timeout") == 100; }},
      {"sys.alight=5", 0, [] { return Eval("sys.alight") == 5; }},
      {"ts3(50)", 0, [] { int t = Eval("tv3"); return t >= 48 && t <= 50; }},
      {"tr3", 0, [] { return Eval("tv3") == 65535; }},
      {"udp.rcvd=0", 0, [] { return Eval("udp.rcvd") == 0; }},
      {"vkey.disable", 0, [] { return MessageBox_VKeyState().enabled == 0; }},
      {"vkey.enable", 0, [] { return MessageBox_VKeyState().enabled == 1; }},
      {"zo 2", 0, any},
      {"zo(2,3)", 0, any},
      // page jumps, calls and returns, the group and scan steps
      {"g 2", 0, onPage(2)},
      {"go 3", 0, onPage(3)},
      {"c 4", 1, onPage(4)},
      {"r", 4, onPage(1)},
      {"ca 2", 3, onPage(2)},
      {"ret", 2, onPage(3)},
      {"ggr(3,2)", 0, onPage(4)},
      {"ggr(2)", 0, onPage(2)},
      {"pscan.next", 0, onPage(1)},
      {"pscan.prev", 0, onPage(4)},
      {"pscan.group.next", 0, onPage(2)},
      {"pscan.grp.prev", 0, onPage(3)},
      {"pscan.subgroup.next", 0, onPage(1)},
      {"pscan.subgrp.prev", 1, onPage(0)},
      {"pscan.level 1 .next", 2, onPage(3)},
      {"pscan.level 2.next", 3, onPage(4)},
      {"pscan.level 4 .dir -1", 1, onPage(0)},
      // The application starts again (and waits for Run, as after every reset the tool did not ask
      // to run).
      {"reset", 0, [] { return IntpResetPending == 0 && ResetRequests.appReset == 0 && RunMode == 0; }},
  };
  // Recording starts after the boot, so the ctx row, which looks at the last frame sent, does not
  // meet frames from the start-up.
  Harness_RecordSentFrames(true);
  for (const CommandRow& r : rows) {
    // Switches only when needed, so a row that begins on the page where the previous one ended
    // follows it directly, as the return rows do after their calls.
    if (CurrentPageNumber() != r.page) {
      RequestPageSwitch(r.page, "test");
      Harness_Tick(2);
    }
    ASSERT_EQ(CurrentPageNumber(), r.page) << r.line;
    // Cleared after the page switch, so that what Complaints finds below belongs to this command.
    TraceHist_Clear();
    // The editors' check of a command line reads it whole and does nothing.
    EXPECT_EQ(INTP_RunCommandText(r.line, INTP_CHECK_ONLY), 0) << r.line;
    // A jump such as "g 2" would leave a page request behind if the check had executed it; -1
    // means that none is waiting.
    EXPECT_EQ(PendingPageSwitch(), -1) << r.line;
    // Reset after the check-only pass, so that a 1 can come from the execution alone.
    IntpDrewFlag = 0;
    EXPECT_EQ(INTP_ExecCommandString(1, r.line), 0) << r.line;
    bool drawn = IntpDrewFlag == 1;
    // Time passes before the check, so running timers are compared with a range: after ts3(50) the
    // timer may read 48 to 50. Page requests are also carried out during these ticks.
    Harness_Tick(2);
    // Puts back the flag as the command left it, since drawing during the ticks may have changed
    // it before done() reads it.
    IntpDrewFlag = drawn;
    EXPECT_TRUE(r.done()) << r.line;
    EXPECT_EQ(Complaints(), "") << r.line;
  }
  Shutdown();
}

// A value typed into a display line goes into the script variable the line names, as the
// variable's own type: a text into a string, a number into an int or a float.
TEST(DisplayLanguage, InputValuesIntoScriptVariables) {
  Boot("t display_type=16\nt display_width=320\nt display_height=240\n"
       "p0 pn=\"S\",dw=320,dh=240\n"
       "\\___begin_script___\n"
       "var\n  int count;\n  float level;\n  string label;\nendvar\n"
       "label := \"old\";\nwhile 1\n  wait_ms(50);\nendwhile;\n"
       "\\___end_script___\n");
  // The script must have made its own assignment to label before the first input, or "old" could
  // later overwrite the typed text.
  Harness_Tick(10);
  const struct {
    const char* line;
    // The fields are integer, double, text and type, with type 1 for an integer, 2 for a double
    // and 3 for a text. INTP_NO_DOUBLE fills the double where none was typed.
    IntpInputValueRec input;
    const char* want;   // the variable's value afterwards, as the display shows it
  } cases[] = {
      {"script.count", {7, INTP_NO_DOUBLE, nullptr, 1}, "7"},
      {"script.count", {0, 2.75, nullptr, 2}, "2"},
      {"script.level", {3, INTP_NO_DOUBLE, nullptr, 1}, "3"},
      {"script.label", {0, INTP_NO_DOUBLE, "typed", 3}, "typed"},
      {"script.label", {5, INTP_NO_DOUBLE, nullptr, 1}, "typed"},   // a number leaves the text alone
      {"count", {9, INTP_NO_DOUBLE, nullptr, 1}, "9"},               // a bare name of the script
  };
  // The cases run in order on the same variables. The fifth expects "typed" because the fourth
  // stored it, and a number must not replace it. In the second, 2.75 goes into an int and loses
  // its fraction, giving 2.
  for (const auto& c : cases) {
    // The input travels in this global, so it has to be filled before the command text is run with
    // INTP_INPUT_VALUE.
    IntpInputValue = c.input;
    EXPECT_EQ(INTP_RunCommandText(c.line, INTP_INPUT_VALUE), 0) << c.line;
    // Cuts off the "script." prefix, so the variable is read back by its bare name; a line without
    // a dot is used as it stands.
    const char* name = std::strchr(c.line, '.') ? std::strchr(c.line, '.') + 1 : c.line;
    EvalResult r = EvalSum(name);
    // A float is cut to a whole number before it is turned into text, so level shows as "3" and
    // not as "3.000000".
    std::string shown = r.type == 3 ? r.text : r.type == 2 ? std::to_string(int(r.d)) : std::to_string(r.value);
    EXPECT_EQ(shown, c.want) << c.line;
  }
  Shutdown();
}

// The screen's pixels in a box of w x h at (x, y), row after row.
std::vector<uint8_t> ScreenBox(int x, int y, int w, int h) {
  HarnessImage img = Harness_Screen();
  std::vector<uint8_t> out;
  for (int row = 0; row < h; ++row) {
    // The picture has three bytes per pixel, stored row after row. On a screen 320 wide, the box
    // at (160, 8) starts at byte (8 x 320 + 160) x 3 = 8160. There is no clipping, so the box must
    // lie inside the screen.
    auto from = img.rgb.begin() + long((size_t(y + row) * size_t(img.width) + size_t(x)) * 3);
    out.insert(out.end(), from, from + long(w) * 3);
  }
  return out;
}

// '\script.' in a display line: what the script cannot give shows its error text; a function's
// text brings its own display commands; a name without an argument list takes the rest of the line.
TEST(DisplayLanguage, ScriptTextsInADisplayLine) {
  // Each row of the page shows a script reference on the left and, 152 pixels further right, the
  // plain text it should look like. The bar after a reference shows whether the rest of the line
  // is still drawn; the C pair has none on the right because a reference without arguments
  // swallows it. Colour(4) returns \c4red, written with doubled backslashes for both the C++ and
  // the script string.
  Boot("t display_type=16\nt display_width=320\nt display_height=240\n"
       "p0 pn=\"S\",dw=320,dh=240\n"
       "d xp=8,yp=8,fs=\"A:\\script.nosuch(1)|\"\n"
       "d xp=160,yp=8,fs=\"A:function unknown|\"\n"
       "d xp=8,yp=40,fs=\"B:\\script.Colour(4)|\"\n"
       "d xp=160,yp=40,fs=\"B:\\c4red|\"\n"
       "d xp=8,yp=72,fs=\"C:\\script.count|\"\n"
       "d xp=160,yp=72,fs=\"C:42\"\n"
       "\\___begin_script___\n"
       "var\n  int count;\nendvar\n"
       "func Colour(int c)\n  return \"\\\\c\" + itoa(c) + \"red\";\nendfunc\n"
       "count := 42;\nwhile 1\n  wait_ms(50);\nendwhile;\n"
       "\\___end_script___\n");
  Harness_Tick(10);
  // The boxes are 150 wide, covering columns 8 to 157 and 160 to 309, so the two texts do not
  // overlap. Comparing inside EXPECT_TRUE keeps a failure from printing the 7200 bytes of each
  // box.
  EXPECT_TRUE(ScreenBox(8, 8, 150, 16) == ScreenBox(160, 8, 150, 16)) << "the error text in place of the value";
  EXPECT_TRUE(ScreenBox(8, 40, 150, 16) == ScreenBox(160, 40, 150, 16)) << "the text's colour command takes effect";
  EXPECT_TRUE(ScreenBox(8, 72, 150, 16) == ScreenBox(160, 72, 150, 16)) << "nothing after a reference without arguments";
  Shutdown();
}

}  // namespace
