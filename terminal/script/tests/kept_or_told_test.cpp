// Every place where the terminal takes a number, a text or a frame that meets a limit — from a script,
// an application file, a display line's format or the system menu's keys — in one table. Each row is
// walked from the way its input comes in, one below, at and one past the limit, and every case ends
// with the input kept whole or with a word about what was not kept: a log line, an error code, a
// refusal that keeps the old value, sys.lost, or the overflow mark of a display line. Nothing may be
// cut, dropped or wrapped into another value without a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/core/app_file_writer.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/display/edit_control.h"
#include "terminal/display/tests/page_test_support.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_manager.h"
#include "terminal/script/script_vkey_cmds.h"
#include "terminal/script/tests/running_script_fixture.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/menu_engine.h"

namespace {

enum class Via {
  Script,        // script source, {V} replaced by the input; kept: what it prints
  ScriptFrames,  // as Script, while the input's number of CAN frames of id 123 arrive
  ScriptFrameList,   // as Script, while the input's CAN frames (ID#HEX, blank-separated) arrive one a tick
  ScriptVkey,    // as Script; Enter is pressed on the virtual keyboard once it is open
  AppFile,       // application file text, {V} replaced; kept: texts the file written back holds
  DisplayLine,   // frame = the line's format, input = the value of a float (or, with "int:", an int) variable
  LoggerFile,    // the CAN logger's configuration file, {V} replaced; kept: the value of the row's setting
  Command,       // a display-language command typed as a test command; kept: the value of the row's setting
};

struct Case {
  std::string input;
  std::string kept;   // what shows that the input was kept ("a|b": each part); empty: nothing to check
  std::string told;   // the word about what was not kept; empty: no such word is expected
};

struct Row {
  const char* incoming;
  const char* limit;
  Via via;
  std::string frame;
  Case below, at, past;
  std::string (*setting)() = nullptr;   // LoggerFile: the setting's value as text
};

std::string Fill(std::string text, const std::string& value) {
  for (size_t at = text.find("{V}"); at != std::string::npos; at = text.find("{V}", at + value.size()))
    text.replace(at, 3, value);
  return text;
}

std::string Ones(int n) { return std::string(size_t(n), '1'); }
// n characters, the last one 'Z', so that a cut shows.
std::string TextOf(int n) { return std::string(size_t(n - 1), 'a') + "Z"; }

const char kApp[] =
    "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=1\n"
    "v vn=\"Text\",ch=255,dt=9,ar=2\n"
    "p0 pn=\"First\",dw=320,dh=240\nd xp=8,yp=8,fs=\"first\"\n";

std::vector<Row> Table() {
  const std::string script = "var\n  int u;\n  string s;\nendvar\n";
  return {
      {"a decimal number text read by atoi", "32 bits", Via::Script, "print(atoi(\"{V}\"));",
       {"4294967294", "-2", ""}, {"4294967295", "-1", ""}, {"4294967296", "2147483647", "does not fit in 32 bits"}},
      {"a negative number text read by ParseInteger", "the int's range", Via::Script, "print(ParseInteger(\"{V}\"));",
       {"-2147483647", "-2147483647", ""}, {"-2147483648", "-2147483648", ""},
       {"-2147483649", "-2147483648", "does not fit in 32 bits"}},
      {"a hexadecimal number text read by ParseHexString", "32 bits", Via::Script, "print(ParseHexString(\"{V}\", 0));",
       {"FFFFFFFE", "-2", ""}, {"FFFFFFFF", "-1", ""}, {"100000000", "-1", "does not fit in 32 bits"}},
      {"a binary number text read by ParseBinaryString", "32 bits", Via::Script, "print(ParseBinaryString(\"{V}\", 0));",
       {Ones(31), "2147483647", ""}, {Ones(32), "-1", ""}, {Ones(33), "-1", "does not fit in 32 bits"}},
      {"a name in the script", "40 characters", Via::Script,
       "var\n  int {V};\nendvar\n{V} := 5;\nprint(\"n=\", {V});",
       {"v" + std::string(38, 'a'), "n=5", ""}, {"v" + std::string(39, 'a'), "n=5", ""},
       {"v" + std::string(40, 'a'), "compile error 52", "name too long"}},
      {"a text the script gives a display text variable", "128 characters", Via::Script,
       "display.Text = \"{V}\";\nprint(strlen(display.Text));",
       {TextOf(127), "127", ""}, {TextOf(128), "128", ""}, {TextOf(129), "128", "cut to 128 characters"}},
      {"two script texts compared", "80 characters", Via::Script,
       "var\n  string a;\n  string b;\n  string c;\nendvar\na := \"{V}x\";\nb := \"{V}y\";\nc := \"{V}x\";\n"
       "print(a == b, \" \", a == c);",
       {std::string(78, 'a'), "0 1", ""}, {std::string(79, 'a'), "0 1", ""}, {std::string(80, 'a'), "0 1", ""}},
      {"CAN frames for the script's receive queue", "2047 frames", Via::ScriptFrames,
       "can_add_id(0x123);\nwait_ms(2500);\nprint(can_rx_fifo_usage());",
       {"2046", "2046 lost 0", ""}, {"2047", "2047 lost 0", ""}, {"2048", "2047 lost 1", "receive queue is full"}},
      {"the data of CAN frames for the script's message", "8 bytes", Via::ScriptFrameList,
       "can_add_id(0x123);\nwait_ms(300);\nwhile can_receive\n  print(can_rx_msg.len & 0xFF, \";\", can_rx_msg.b[7], \";\");\nendwhile;",
       {"123#01020304050607 123#01", "7;0;1;0;", ""}, {"123#0102030405060708 123#01", "8;8;1;0;", ""},
       {"123#0102030405060708090A0B0C 123#1112131415161718191A1B1C1D1E1F20 123#01", "8;8;8;24;1;0;",
        "2 CAN FD frames for the script had more data bytes than its CAN message holds (8)"}},
      {"the port of a socket's remote address", "65535", Via::Script,
       script + "u := inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\nprint(inet.SetRemoteAddress(u, \"127.0.0.1:{V}\"));\ninet.close(u);",
       {"65534", "0", ""}, {"65535", "0", ""}, {"65536", "-3", "is no address"}},
      {"a byte of a socket's remote address", "255", Via::Script,
       script + "u := inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\nprint(inet.SetRemoteAddress(u, \"127.0.{V}.1:5000\"));\ninet.close(u);",
       {"254", "0", ""}, {"255", "0", ""}, {"256", "-3", "is no address"}},
      {"a script text edited on the virtual keyboard", "the edit line's 100 characters", Via::ScriptVkey,
       script + "s := \"{V}\";\nvkey.connect(s);\nwait_ms(500);\nprint(strlen(s), \" \", CharAt(s, strlen(s) - 1));",
       {TextOf(99), "99 90", ""}, {TextOf(100), "100 90", ""}, {TextOf(101), "101 90", "the keyboard edits the first 100"}},
      {"a 16-bit terminal setting in the application file", "65535", Via::AppFile, "t options1=7\nt options1={V}\n",
       {"65534", "t options1=65534", ""}, {"65535", "t options1=65535", ""},
       {"65536", "t options1=7", "options1=65536 is outside 0..65535"}},
      {"a CAN bit rate in the application file", "65535", Via::AppFile, "t can0_baud=250\nt can0_baud={V}\n",
       {"65534", "t can_bd0=65534", ""}, {"65535", "t can_bd0=65535", ""},
       {"65536", "t can_bd0=250", "can0_baud=65536 is outside 0..65535"}},
      {"a script line in the application file", "4096 characters", Via::AppFile,
       "\\___begin_script___\n// {V}\nprint(\"ok\");\n\\___end_script___\n",
       {TextOf(4092), "Z\r\nprint(\"ok\");", ""}, {TextOf(4093), "Z\r\nprint(\"ok\");", ""},
       {TextOf(4094), "a\r\nprint(\"ok\");", "longer than 4096 characters cut"}},
      {"a colour name in a display line", "a whole name", Via::AppFile, "d xp=8,yp=40,bc={V},fs=\"coloured\"\n",
       {"red", "bc=4,|fs=\"coloured\"", ""}, {"yellow", "bc=6,|fs=\"coloured\"", ""},
       {"redx", "fs=\"coloured\"", "Unknown numeric function near \"redx"}},
      {"a colour component in a display line", "a byte", Via::AppFile, "d xp=8,yp=40,bc=rgb({V},0,0),fs=\"coloured\"\n",
       {"254", "bc=rgb(254,0,0)", ""}, {"255", "bc=rgb(255,0,0)", ""}, {"256", "bc=rgb(255,0,0)", "rgb(): 256 is outside 0..255"}},
      {"a display line's position in the application file", "16 bits", Via::AppFile, "d xp={V},yp=40,fs=\"at\"\n",
       {"-32767", "d xp=-32767,", ""}, {"-32768", "d xp=-32768,", ""}, {"-32769", "fs=\"at\"", "xp=-32769 does not fit its 16 bits"}},
      {"a display element's position the script sets", "16 bits", Via::Script,
       "display.elem[0].xp = {V};\nprint(display.elem[0].xp);",
       {"32766", "32766", ""}, {"32767", "32767", ""}, {"32768", "8", "outside -32768..32767"}},
      {"a trigger time in the CAN logger's configuration file", "16 bits", Via::LoggerFile,
       "[CanLoggerConfig]\r\nPretrig10ms=5\r\nPretrig10ms={V}\r\n",
       {"65534", "65534", ""}, {"65535", "65535", ""}, {"65536", "5", "Pretrig10ms=65536 does not fit its 16 bits"},
       [] { return std::to_string(CanLogCfg.db.pretrig10ms); }},
      {"a character code for the serial port's line end", "0..255", Via::Command, "ser.term={V}",
       {"254", "254", ""}, {"255", "255", ""}, {"256", "13", "no character code"},
       [] { return std::to_string(EvalSum("ser.term").value); }},
      {"the ambient light value", "0..255", Via::Command, "sys.alight={V}",
       {"254", "254", ""}, {"255", "255", ""}, {"256", "0", "outside 0..255"},
       [] { return std::to_string(EvalSum("sys.alight").value); }},
      {"a float on a line of ##.#", "3 digits, 1 decimal", Via::DisplayLine, "F:##.#",
       {"99.8", "F:99.8", ""}, {"99.9", "F:99.9", ""}, {"100.0", "F:>9.9", ""}},
      {"a negative float on a line of ##.# behind a label", "the sign's place", Via::DisplayLine, "H:##.#",
       {"-9.8", "H:-9.8", ""}, {"-9.9", "H:-9.9", ""}, {"-10.0", "H:<9.9", ""}},
      {"a float on a line of #.######", "7 digits, 6 decimals", Via::DisplayLine, "#.######",
       {"9.999998", "9.999998", ""}, {"9.999999", "9.999999", ""}, {"10.0", ">.999999", ""}},
      {"a negative integer on a line of ## behind a label", "the sign's place", Via::DisplayLine, "J:##",
       {"int:-8", "J:-8", ""}, {"int:-9", "J:-9", ""}, {"int:-10", "J:<9", ""}},
  };
}

class KeptOrTold : public RunningScriptTest {
 protected:
  void SetUp() override {
    RunningScriptTest::SetUp();
    Harness_Shutdown();
  }
  // Each case boots and shuts the terminal itself.
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  bool Boot(const std::string& appText) {
    std::ofstream(app) << appText;
    HarnessBootOptions options;
    options.appFile = app.c_str();
    return Harness_Boot(options) == 1;
  }
  static int32_t SysLost() { return EvalSum("sys.lost").value; }

  // What the case left: the output that shows what was kept, and the log.
  std::string RunCase(const Row& row, const std::string& input, std::string* log) {
    std::string out;
    switch (row.via) {
      case Via::Script: case Via::ScriptFrames: case Via::ScriptFrameList: case Via::ScriptVkey: {
        EXPECT_TRUE(Boot(kApp));
        const int32_t lostBefore = SysLost();
        const std::string source = Fill(row.frame, input) + "\n";
        if (int compiled = Compile(source)) {
          out = "compile error " + std::to_string(compiled);
          break;
        }
        if (row.via == Via::ScriptFrames) {
          const int first = Harness_TickCount() + 4, count = std::stoi(input);
          for (int i = 0; i < count; ++i) Harness_ScheduleCanFrame("123#01", first + i / 200);
        }
        if (row.via == Via::ScriptFrameList) {
          std::istringstream frames(input);
          std::string frame;
          for (int tick = Harness_TickCount() + 4; frames >> frame; ++tick)
            EXPECT_TRUE(Harness_ScheduleCanFrame(frame.c_str(), tick)) << frame;
        }
        if (row.via == Via::ScriptVkey) {
          SetRunMode(1);
          auto open = [] { return MWin_IsWindowVisible(VKey_Default()->hwnd) != 0; };
          for (int pass = 0; pass < 10 && !open(); ++pass) Harness_Tick(1);
          EXPECT_TRUE(open()) << "the keyboard did not open";
          Vkey_Notify(MWIN_EN_ENTER, 0, 0);
        }
        int error = Run(80);
        out = Screen();
        while (!out.empty() && out.back() == '\n') out.pop_back();
        if (error) out += "error " + std::to_string(error);
        if (row.via == Via::ScriptFrames) out += " lost " + std::to_string(SysLost() - lostBefore);
        break;
      }
      case Via::AppFile:
        TraceHist_Clear();
        EXPECT_TRUE(Boot(std::string(kApp) + Fill(row.frame, input)));
        out = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
        break;
      case Via::LoggerFile: {
        EXPECT_TRUE(Boot(kApp));
        TraceHist_Clear();
        const std::string path = dir + "/logger.clc";
        std::ofstream(path, std::ios::binary) << Fill(row.frame, input);
        EXPECT_EQ(CanLogReadConfig(0, path.c_str()), 1);
        out = row.setting();
        break;
      }
      case Via::Command: {
        EXPECT_TRUE(Boot(kApp));
        TraceHist_Clear();
        Harness_ScheduleCommand(Fill(row.frame, input).c_str(), Harness_TickCount() + 1);
        Harness_Tick(2);
        out = row.setting();
        break;
      }
      case Via::DisplayLine: {
        EXPECT_TRUE(Boot(kApp));
        TraceHist_Clear();
        FreshPages();
        MakePage(0, "main");
        const bool integer = input.rfind("int:", 0) == 0;
        DefineVar(0, "V", integer ? 4 : 8);
        VAR_BuildNameIndex();
        SetVar(0, std::stod(integer ? input.substr(4) : input));
        AddLine(0, 0, 10, 20, row.frame.c_str(), "V");
        OfflineRendering = 1;
        EXPECT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
        OfflineRendering = 0;
        screen = Snapshot();
        break;
      }
    }
    *log = Log();
    Harness_Shutdown();
    return out;
  }
  std::vector<uint8_t> screen;
};

TEST_F(KeptOrTold, EveryLimitKeepsOrTellsFromWhereItsInputComesIn) {
  for (const Row& row : Table()) {
    for (const Case* c : {&row.below, &row.at, &row.past}) {
      const char* where = c == &row.below ? "one below" : c == &row.at ? "at" : "one past";
      SCOPED_TRACE(std::string(row.incoming) + " (" + row.limit + "), " + where + ": " + c->input.substr(0, 60));
      std::string log;
      std::string out = RunCase(row, c->input, &log);
      if (row.via == Via::DisplayLine) {
        const std::vector<uint8_t> drawn = screen;
        EXPECT_TRUE(drawn == ReferenceText(10, 20, c->kept)) << "the line does not show \"" << c->kept << "\"";
      } else if (row.via == Via::AppFile) {
        for (size_t from = 0; from <= c->kept.size();) {
          size_t bar = c->kept.find('|', from);
          if (bar == std::string::npos) bar = c->kept.size();
          const std::string part = c->kept.substr(from, bar - from);
          EXPECT_NE(out.find(part), std::string::npos) << "the file written back has no \"" << part << "\"";
          from = bar + 1;
        }
      } else {
        EXPECT_EQ(out, c->kept);
      }
      if (!c->told.empty()) EXPECT_NE(log.find(c->told), std::string::npos) << "not told; the log:\n" << log;
      else EXPECT_EQ(log.find("W: "), std::string::npos) << "a word where nothing was lost:\n" << log;
    }
  }
}

// The system menu's number items, for every integer width the menu engine knows (its own range
// table): a step up from one below the largest value, and a step past either end, from the keys.
TEST_F(KeptOrTold, SystemMenuNumberItemsKeepOrTellAtTheEndsOfTheirType) {
  ASSERT_TRUE(Boot(kApp));
  for (uint16_t type = MT_U8; type <= MT_S32; ++type) {
    int64_t lo = 0, hi = 0;
    ASSERT_TRUE(Menu_ValueRange(type, &lo, &hi));
    union {
      uint8_t u8;
      int8_t s8;
      uint16_t u16;
      int16_t s16;
      int32_t i32;
    } value{};
    const Menu_Item items[] = {{MENU_TITLE, "T", nullptr, 0, 0x98, 0},
                               {MENU_VISIBLE, "Item=%d", &value, type, 0, 0},
                               {0, nullptr, nullptr, 0, 0, 0}};
    struct Step {
      int64_t start;
      int key;
      int64_t expected;
      bool told;
    } steps[] = {{hi - 1, 0x48, hi, false}, {hi, 0x48, hi, true}, {lo + 1, 0x50, lo, false}, {lo, 0x50, lo, true}};
    for (const Step& s : steps) {
      SCOPED_TRACE("type " + std::to_string(type) + " from " + std::to_string(s.start) + (s.key == 0x48 ? " up" : " down"));
      Menu_WriteValue(&value, type, s.start);
      Menu_SetTable(items);
      Menu_Flags = MS_INIT | MS_SINGLE;
      Menu_Run();
      Menu_PushKey(13);   // edit
      Menu_Run();
      TraceHist_Clear();
      Menu_PushKey(s.key);
      Menu_Run();
      int64_t now = Menu_ReadValue(&value, type);
      if (type == MT_U32) now = uint32_t(now);
      EXPECT_EQ(now, s.expected);
      const std::string log = Log();
      if (s.told) EXPECT_NE(log.find("System menu: "), std::string::npos) << log;
      else EXPECT_EQ(log.find("System menu: "), std::string::npos) << log;
      Menu_Close();
      Menu_Flags = 0;
    }
  }
  Harness_Shutdown();
}

}  // namespace
