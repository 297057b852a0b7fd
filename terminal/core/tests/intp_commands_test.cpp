/*
 * Runs command lines and checks the state they leave: page switches, variables, LEDs, timers,
 * arrays, CAN frames and pixels. Run hands a line to INTP_RunCommandText; the effects land in
 * globals, and error messages in IntpFirstErrorText. Page jumps only file a request, so the tests
 * play the switch themselves by setting the current page. CommandTest resets much of this shared
 * state before each test. The last groups check that built-in names read back what commands set
 * and that a missing value changes nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "terminal/system/keyboard.h"

namespace {
// RunMode 1 lets assignments take effect and LogSourceId 1 lets errors be recorded; each test
// starts on page 3 of 10 with no switch pending. TearDown goes back to RunMode 0 and page -1,
// since later tests of the process share these globals.
struct CommandTest : ::testing::Test {
  void SetUp() override {
    KLV_Init(1);
    APPL_GeneralSettings().nr_display_pages = 10;
    RunMode = 1;
    LogSourceId = 1;
    OfflineRendering = 0;
    INTP_ResetEventState();
    ClearPendingPageSwitch();
    SetCurrentPageNumber(3);
    IntpLocation = {-1, 3, 0};
    IntpFirstErrorText[0] = 0;
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
  }
  void TearDown() override {
    RunMode = 0;
    ClearPendingPageSwitch();
    SetCurrentPageNumber(-1);
    KLV_Init(1);
  }
  static int Run(const char* text, int options = 0) { return INTP_RunCommandText(text, options); }
  // Writes the name straight into slot n, so the index is rebuilt before a command looks the
  // variable up by name.
  static int DefineVar(int n, const char* name) {
    std::snprintf(VAR_GetDef(n)->name, MAX_VAR_NAME_LENGTH + 1, "%s", name);
    VAR_BuildNameIndex();
    return n;
  }
};

TEST_F(CommandTest, PageJumpEndsTheLineAndCheckOnlyRequestsNothing) {
  DefineVar(0, "after");
  Run("g(4+1): after=9");
  EXPECT_EQ(PendingPageSwitch(), 5);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 0);   // the command after the jump is not run

  ClearPendingPageSwitch();
  Run("g(5)", INTP_CHECK_ONLY);
  EXPECT_EQ(PendingPageSwitch(), -1);
  Run("g 3");                               // the page shown is not requested again
  EXPECT_EQ(PendingPageSwitch(), -1);
}

TEST_F(CommandTest, CallAndReturnUseTheCallStack) {
  Run("c 5");
  EXPECT_EQ(PendingPageSwitch(), 5);
  EXPECT_EQ(INTP_PageCallDepth(), 1);
  ClearPendingPageSwitch();
  // The call remembered page 3. Standing in for the switch here shows that the return goes back to
  // the caller's page, not to the current one.
  SetCurrentPageNumber(5);
  Run("r");
  EXPECT_EQ(PendingPageSwitch(), 3);
  EXPECT_STREQ(APPL_PageSwitchReason(), "RETURN on page 3, line 0");

  ClearPendingPageSwitch();
  Run("ret");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Return-Command without previous Call."), std::string::npos);

  // The stack is empty again after the failed return, so nine calls offer nine pushes and eight
  // are kept.
  for (int i = 0; i < 9; ++i) {
    ClearPendingPageSwitch();
    SetCurrentPageNumber(i % 2);
    Run("ca 7");
  }
  EXPECT_EQ(INTP_PageCallDepth(), 8);   // the ninth push is dropped
}

TEST_F(CommandTest, NonVolatileValuesAndTheirSave) {
  APPL_UserSettings().nv[0] = 0;
  Run("nv[32]=1: nv[0]=5");
  EXPECT_EQ(APPL_UserSettings().nv[0], 0);              // the error ends the line
  EXPECT_NE(std::string(IntpFirstErrorText).find("Illegal array index: nv[32]."), std::string::npos);

  // nvs clears the changed flag and starts a hold-off of 100. While that still counts, here at 40,
  // a further nvs leaves the hold-off alone and the changed flag at 1, so that an nvs after the
  // hold-off can still save the value.
  APPL_NvChanged() = 0;
  APPL_NvSaveHoldOff() = 0;
  Run("nv[3]=7: nvs");
  EXPECT_EQ(APPL_UserSettings().nv[3], 7);
  EXPECT_EQ(EvalSum("nv[3]").value, 7) << "the expression nv[3] reads what the command stored";
  EXPECT_EQ(APPL_NvSaveHoldOff(), 100);
  EXPECT_EQ(APPL_NvChanged(), 0);
  APPL_NvSaveHoldOff() = 40;
  Run("nv[3]=8: nvs");
  EXPECT_EQ(APPL_NvSaveHoldOff(), 40);   // a second save while one counts down does nothing
  EXPECT_EQ(APPL_NvChanged(), 1);
  APPL_NvSaveHoldOff() = 0;
  Run("nvs");                            // once the hold-off has run out the next save is made
  EXPECT_EQ(APPL_NvChanged(), 0);
  EXPECT_EQ(APPL_NvSaveHoldOff(), 100);

  // With INTP_INPUT_VALUE a line without '=' may take its value from here: integer 9, no double,
  // no text. nv does not accept that and keeps 8.
  IntpInputValue = {9, INTP_NO_DOUBLE, nullptr, 1};
  Run("nv[3]", INTP_INPUT_VALUE);
  EXPECT_EQ(APPL_UserSettings().nv[3], 8);              // nv always needs '='
}

TEST_F(CommandTest, LedsTimersZoomAndOutputs) {
  // Left-out LED arguments have defaults: pattern 255 and colours 127. If only the first colour is
  // given, as 10 in le(3,1,10), green and blue follow it.
  Run("led(2)");
  EXPECT_EQ(IntpLeds[2].pattern, 255);
  EXPECT_EQ(IntpLeds[2].red, 127);
  EXPECT_EQ(IntpLeds[2].green, 127);
  EXPECT_EQ(IntpLeds[2].blue, 127);
  Run("le(3,1,10)");
  EXPECT_EQ(IntpLeds[3].green, 10);
  EXPECT_EQ(IntpLeds[3].blue, 10);
  IntpLed before[16];
  std::memcpy(before, IntpLeds, sizeof before);
  // The sixteen LEDs compared here are 0 to 15; number 16 must alter none of them.
  Run("led(16,1,2,3,4)");
  EXPECT_EQ(std::memcmp(before, IntpLeds, sizeof before), 0);

  Run("ts3(50)");
  EXPECT_EQ(ProtState.userTimers[3], 50);
  Run("tr3");
  EXPECT_EQ(ProtState.userTimers[3], 0xFFFF);

  // The two digits are the x and y zoom. A zoom of 0 is not kept: zo0 ends at 1 in both
  // directions.
  Run("zo23");
  EXPECT_EQ(LcdState.font.reqZoomX, 2);
  EXPECT_EQ(LcdState.font.reqZoomY, 3);
  Run("zo0");
  EXPECT_EQ(LcdState.font.reqZoomX, 1);
  EXPECT_EQ(LcdState.font.reqZoomY, 1);

  Run("out(4,1): out3=1");
  EXPECT_EQ(IntpOutputs, 0x14u);
  // Outputs are kept in eight bits, so 0x1FF loses its ninth.
  Run("out(0x1FF)");
  EXPECT_EQ(IntpOutputs, 0xFFu);
}

TEST_F(CommandTest, VariableAssignmentsAndTheirRefusals) {
  DefineVar(0, "speed");
  Run("speed = 12");
  EXPECT_EQ(VAR_GetVals(0)->intValue, 12);
  EXPECT_TRUE(VAR_GetVals(0)->flags & 0x01);

  Run("speed = 3 * 0.5");
  EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, 1.5);
  Run("@nosuch = 3");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Cannot assign a value to \"nosuch\"."), std::string::npos);

  LogSourceId = 17;
  Run("speed := 40");
  EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, 1.5);   // the page overview stores nothing
  LogSourceId = 1;

  IntpInputValue = {33, INTP_NO_DOUBLE, nullptr, 1};
  // The line has no '=': the 33 comes from IntpInputValue, which a variable accepts with this
  // flag, unlike nv.
  Run("speed", INTP_INPUT_VALUE);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 33);

  RunMode = 0;                               // stopped: the assignment ends the line quietly
  IntpFirstErrorText[0] = 0;
  Run("speed = 99 : led(5)");
  EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, 33.0);
  EXPECT_EQ(IntpLeds[5].pattern, 0);
  EXPECT_STREQ(IntpFirstErrorText, "");
  RunMode = 1;

  DefineVar(1, "mileage");
  Run("mileage = 1");                        // a name that begins like a command word
  EXPECT_EQ(VAR_GetVals(1)->intValue, 0);
  Run("@Mileage = 2");
  EXPECT_EQ(VAR_GetVals(1)->intValue, 0);    // no such variable with an upper-case letter
}

TEST_F(CommandTest, DisplayArrayKeyboardSecondsAndVariablesByName) {
  Run("dim arr[3][2][1]");
  EXPECT_EQ(DisplayArray.dim[0], 3);
  EXPECT_EQ(DisplayArray.dim[1], 2);
  EXPECT_EQ(DisplayArray.dim[2], 1);
  Run("arr[1][1] = 2.5");
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 1, 1, 0), 2.5f);
  // With one index given, the list runs along the second one: 7 goes to [2][0][0] and 8 to
  // [2][1][0].
  Run("arr[2] = {7, 8}");
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 2, 0, 0), 7.0f);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 2, 1, 0), 8.0f);
  Run("dim arr[5]");
  EXPECT_EQ(DisplayArray.dim[0], 5);
  EXPECT_EQ(DisplayArray.dim[1], 2);   // the other sizes are kept
  Run("dim foo[3]");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Missing array name in \"dim\"-command."), std::string::npos);
  DisplayArray_Clear();

  Run("kl 30");
  EXPECT_EQ(KBD_SecondsCountdown, 30);
  EXPECT_EQ(KBD.secondsReload, 30);
  // The countdown is capped at 43200 seconds, which is 12 hours. The t confines the command to the
  // countdown, so the reload value stays 30.
  Run("kl 90000t");
  EXPECT_EQ(KBD_SecondsCountdown, 43200);
  EXPECT_EQ(KBD.secondsReload, 30);

  DefineVar(0, "Level");
  Run("var(\"Level\") = 17");
  EXPECT_EQ(VAR_GetVals(0)->intValue, 17);
  Run("var(\"Level\") = 18", INTP_CHECK_ONLY);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 17);
}

TEST_F(CommandTest, PdoEncoderAndPeakHold) {
  // A data value is cut to a byte: 0x1AB is stored as 0xAB.
  Run("pdo[1].dat[9] = 0x1AB");
  EXPECT_EQ(PdoChannels[1].frame.data[1], 0xAB);
  Run("pdo1.cyc = 250");
  EXPECT_EQ(APPL_GetPdoChannel(1)->cy, 250);
  Run("pdo[7].cyc = 1");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Illegal PDO-Number (7)"), std::string::npos);
  IntpFirstErrorText[0] = 0;
  Run("pdo[0].foo = 1");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Unknown pdo-component"), std::string::npos);

  Run("rot.f = 1");
  EXPECT_EQ(KBD_GetEncoderMode(), 2);
  Run("rot.f = 2");
  EXPECT_EQ(KBD_GetEncoderMode(), 1);
  Run("pktime = 35");
  EXPECT_EQ(IntpPeakHoldTime, 35);
  IntpFirstErrorText[0] = 0;
  Run("pktime");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Expect assignment after 'pktime'"), std::string::npos);
}

TEST_F(CommandTest, PrintAtAndGradientDraw) {
  const uint8_t* fb = LCD_FrameBuffer(0);
  // A pixel takes two bytes at the 16-bit geometry set by the fixture. The area is checked to be
  // zero after clearing, so one nonzero byte inside the rectangle later proves that something was
  // drawn there.
  auto inked = [&](int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (fb[y * LCD_BytesPerRow() + 2 * x] || fb[y * LCD_BytesPerRow() + 2 * x + 1]) return true;
    return false;
  };
  LCD_ClearScreen();
  EXPECT_FALSE(inked(0, 0, 100, 40));
  Run("co(15,0): pa(10, 10, \"Hi\", \"!\")");
  EXPECT_TRUE(inked(10, 10, 60, 30));
  Run("gf(200,100,250,150,0,$FFFFFF,$0000FF)");
  EXPECT_TRUE(inked(200, 100, 250, 150));
}

TEST_F(CommandTest, AtMostAThousandCommandsPerLine) {
  DefineVar(0, "n");
  std::string line;
  // The line holds 1001 assignments, each overwriting the one before; ending at 1000 shows that
  // the thousandth ran and the next did not.
  for (int i = 1; i <= 1001; ++i) line += "n=" + std::to_string(i) + ":";
  Run(line.c_str());
  EXPECT_EQ(VAR_GetVals(0)->intValue, 1000);
}

TEST_F(CommandTest, CommentsSeparatorsAndTheStringEntry) {
  DefineVar(0, "x");
  Run("x=1 ; // x=2");
  EXPECT_EQ(VAR_GetVals(0)->intValue, 1);
  Run("REM x=3");
  Run("rem x=3");
  EXPECT_EQ(VAR_GetVals(0)->intValue, 1);

  EXPECT_EQ(INTP_ExecCommandString(2, "x=5"), 121);
  EXPECT_EQ(INTP_ExecCommandString(1, nullptr), 22);
  const char* cursor = IntpCursor;
  EXPECT_EQ(INTP_ExecCommandString(1, "x=5", INTP_CALLER_REMOTE), 0);
  // The shared cursor must come back unchanged, or a caller in the middle of reading its own text
  // would go on in the wrong place.
  EXPECT_EQ(IntpCursor, cursor);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 5);
  EXPECT_NE(Run("xyzzy"), 0);                // unknown command
}

TEST_F(CommandTest, DrawingMarksTheLineAsDrawn) {
  IntpDrewFlag = 0;
  Run("fi(10,10,20,20): li(0,0,30,0)");
  EXPECT_EQ(IntpDrewFlag, 1);
  const uint8_t* fb = LCD_FrameBuffer(0);
  auto pixel = [&](int x, int y) { return fb[y * LCD_BytesPerRow() + 2 * x] | (fb[y * LCD_BytesPerRow() + 2 * x + 1] << 8); };
  EXPECT_NE(pixel(15, 15), pixel(25, 25));
  IntpDrewFlag = 0;
  EXPECT_NE(Run("li(-5888888888888888)"), 0);   // a lone coordinate is no line
  EXPECT_EQ(IntpDrewFlag, 0);
  // Offline rendering must not mark the line as drawn, even for the same kind of command that
  // marked it before.
  OfflineRendering = 1;
  IntpDrewFlag = 0;
  Run("fi(50,50,60,60)");
  EXPECT_EQ(IntpDrewFlag, 0);
  OfflineRendering = 0;
}
}  // namespace

namespace {
TEST_F(CommandTest, CtxSendsTheFrameItReadsAndReportsAMissingParenthesis) {
  CanDrv_TxBuffer = CanFrame{};
  // The identifier is read as hexadecimal without a prefix; .s is a standard one, .x sets
  // CANID_EXTENDED in id, and r makes it a remote frame.
  Run("ctx(7FF.s, 1, 2)");
  EXPECT_EQ(CanDrv_TxBuffer.id, 0x7FFu);
  EXPECT_EQ(CanDrv_TxBuffer.length, 2);
  EXPECT_EQ(CanDrv_TxBuffer.data[0], 1);
  EXPECT_EQ(CanDrv_TxBuffer.data[1], 2);
  Run("ctx1(18FF0000.x r)");
  EXPECT_EQ(CanDrv_TxBuffer.id, 0x18FF0000u | CANID_EXTENDED);
  EXPECT_EQ(CanDrv_TxBuffer.remote, 1);
  Run("ctx 7FF");
  EXPECT_NE(std::string(IntpFirstErrorText).find("Missing left parenthesis after \"ctx\"."), std::string::npos)
      << IntpFirstErrorText;
  IntpFirstErrorText[0] = 0;
  Run("ctx(\"7FF\", 1)");
  EXPECT_NE(std::string(IntpFirstErrorText).find("StringToCan() failed near"), std::string::npos) << IntpFirstErrorText;
}
}  // namespace

// What a command sets, the display language's built-in name of the same state reads back.
TEST(BuiltinStateNames, ReadWhatTheirCommandsSet) {
  KLV_Init(1);
  RunMode = 1;
  LogSourceId = 1;
  struct {
    const char* command;
    const char* name;
    int32_t value;
  } cases[] = {
      {"night = 1", "night", 1},          {"night = 0", "night", 0},
      {"contrast = 77", "contrast", 77},  {"pktime = 35", "pktime", 35},
      {"kl 120", "kl", 120},              {"kl 120", "klt", 120},
      {"kl 50t", "klt", 50},              {"kl 50t", "kl", 120},   // t sets only the countdown
      {"power = 1", "power", 1},          {"power = 0", "pow", 0},
      {"power = 1", "powe", 1},           {"rot.p = 100", "rot.p", 100},
      {"rot.p = -7", "rot.p", -7},
  };
  // The rows run in order and build on each other: in the last kl row, kl still reads 120 because
  // an earlier row set it and kl 50t left it alone.
  for (const auto& c : cases) {
    INTP_RunCommandText(c.command, 0);
    EvalResult r = EvalSum(c.name);
    EXPECT_EQ(r.value, c.value) << c.command << " then " << c.name;
    EXPECT_EQ(r.error, 0) << c.name;
    // Stopping at the name's length proves that the whole name was used, which matters for short
    // forms such as pow and powe.
    EXPECT_EQ(r.stop, static_cast<int>(std::strlen(c.name))) << c.name;
  }
  // power also reports the supply supervision: switched off, then a fault.
  PowerSupervisionEnable = 0;
  EXPECT_EQ(EvalSum("power").value, -1);
  PowerSupervisionEnable = 1;
  PowerSupervisionStatus = 3;
  EXPECT_EQ(EvalSum("power").value, -2);
  PowerSupervisionStatus = 0;
  // The countdown behind klt runs once per second.
  INTP_RunCommandText("kl 3", 0);
  // A hundred ticks of 10 ms are one second: klt falls from 3 to 2 while kl keeps the value set.
  for (int i = 0; i < 100; ++i) TIM_10msTick();
  EXPECT_EQ(EvalSum("klt").value, 2);
  EXPECT_EQ(EvalSum("kl").value, 3);
  EXPECT_EQ(EvalSum("powers").error, 2) << "a longer word is no built-in name";
  // These settings outlive the test, so they are left at fixed values for whatever runs next.
  INTP_RunCommandText("night = 0: pktime = 20: kl 300: rot.p = 0", 0);
  RunMode = 0;
}

namespace {
// A command whose value is missing does nothing and says so, instead of taking 0 or an empty text.
TEST_F(CommandTest, CommandsWithoutTheirValueDoNothingAndSaySo) {
  // A known level goes in first, so that a missing value taken as 0 would show.
  ASSERT_EQ(Run("bl=77"), 0);
  ASSERT_EQ(IntpLevelByte, 77);
  for (const char* text : {"bl=", "bl= ;x=1", "ggr()", "li(1)", "popup()", "popup( )"}) {
    IntpFirstErrorText[0] = 0;
    EXPECT_EQ(Run(text), 3) << text;
    EXPECT_NE(std::string(IntpFirstErrorText).find("missing argument near \"" + std::string(text) + "\""),
              std::string::npos)
        << text << ": " << IntpFirstErrorText;
  }
  EXPECT_EQ(IntpLevelByte, 77) << "bl= changes nothing";
  EXPECT_FALSE(PopupShown());
  EXPECT_EQ(PendingPageSwitch(), -1);
}
}  // namespace
