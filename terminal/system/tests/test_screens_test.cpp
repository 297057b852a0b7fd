/*
 * Checks the CAN test ring and its text output, the LCD contrast table with its key-driven screen,
 * the touch calibration arithmetic, the test tone and one picture of the contrast screen. The
 * contrast tests work on the shared LcdContrast and LcdContrastUi, so each of them loads a table
 * or restores the defaults before it looks at values. The screen test is one long key sequence in
 * which each check depends on the keys before it. Temperatures are in tenths of a degree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/system/can_test.h"
#include "terminal/system/lcd_contrast.h"

namespace {

TEST(CanTestRing, Holds255FramesAndDropsTheNext) {
  CanTest_Reset();
  CanFrame f{};
  for (int i = 0; i < 255; i++) {
    f.id = uint32_t(i);
    ASSERT_EQ(CanTest_PushFrame(1, &f), 1) << i;
  }
  // The refused frame must leave the ring as it was: the count stays 255 and the first entry read
  // is still id 0, not 999.
  f.id = 999;
  EXPECT_EQ(CanTest_PushFrame(2, &f), 0);
  EXPECT_EQ(CanTest_Count(), 255);
  CanTestEntry e;
  ASSERT_EQ(CanTest_Pop(&e), 1);
  EXPECT_EQ(e.frame.id, 0u);
  EXPECT_EQ(e.direction, 1);
  EXPECT_EQ(CanTest_PushFrame(2, &f), 1) << "room again after one read";
}

TEST(CanTestRing, RegisterDumpFitsTheScreen) {
  // A row is a four-character label and three characters per register without the last blank.
  // Eight registers take 27 columns and fit in 40, while sixteen would take 51.
  EXPECT_EQ(CanTest_RegistersPerLine(40), 8);
  EXPECT_EQ(CanTest_RegistersPerLine(80), 16);
  EXPECT_EQ(CanTest_RegistersPerLine(20), 4);
  // 16640 is 65 x 256, so its low byte is 0 and the rows are labelled 00 and 08.
  std::string dump = CanTest_RegisterDumpText(1, 256 + 16384, 40, 4, 5, 7);
  EXPECT_EQ(dump, "CAN1-Reg-Dump Rcnt=5 Tcnt=7\r\n00: 00 00 00 00 00 00 00 00\r\n08: 00 00 00 00 00 00 00 00");
  // From 252 only four registers remain before 256, so the single row is short although 40 columns
  // have room for eight.
  EXPECT_EQ(CanTest_RegisterDumpText(2, 252, 40, 10, 0, 0), "CAN2-Reg-Dump Rcnt=0 Tcnt=0\r\nFC: 00 00 00 00");
}

TEST(LcdContrastTable, InterpolatesAndExtrapolatesFromTheNearestPair) {
  LcdContrast_LoadFrom(std::vector<uint8_t>(24, 0).data(), 1);   // zeros: defaults
  struct {
    int t, pwm;
  } cases[] = {{-250, 595}, {750, 3845}, {-200, 770}, {50, 1575}, {700, 3670}, {-5000, 0}, {9000, 4095}};
  // Beyond the ends the slope of the outer pair carries on: 750 is 50 past the last point, which
  // adds 175 to 3670 and gives 3845. Far outside, the result is held to 0 and 4095.
  for (auto& c : cases) EXPECT_EQ(LcdContrast_PwmAt(c.t), c.pwm) << c.t;
  EXPECT_EQ(LcdContrast_NearestIndex(50), 4) << "a tie goes to the lower point";
  EXPECT_EQ(LcdContrast_NearestIndex(51), 5);
  EXPECT_EQ(LcdContrast_IntervalIndex(-1000), 0);
  EXPECT_EQ(LcdContrast_IntervalIndex(700), 11);
  // An index past the table is held to the last point.
  EXPECT_EQ(LcdContrast_PointTemp(99), 700);
}

TEST(LcdContrastTable, BadStoredTablesGiveTheDefaultsAndEditsMarkChanged) {
  uint8_t stored[24];
  // The stored form is twelve 16-bit values, low byte first: 1000 is 0x03E8 and is stored as E8
  // 03.
  for (int i = 0; i < 12; i++) {
    stored[2 * i] = uint8_t(1000 + i);
    stored[2 * i + 1] = uint8_t((1000 + i) >> 8);
  }
  LcdContrast_LoadFrom(stored, 1);
  EXPECT_EQ(LcdContrast.pwm[3], 1003);
  LcdContrast_LoadFrom(stored, 0);
  EXPECT_EQ(LcdContrast.pwm[3], 1100) << "a clock-bus error gives the defaults";
  // Bytes 22 and 23 are the last of the twelve points. One value above 4095 rejects the whole
  // table, so point 0 reads its default 770 and not the stored 1000.
  stored[22] = 0x00;
  stored[23] = 0x10;   // 4096
  LcdContrast_LoadFrom(stored, 1);
  EXPECT_EQ(LcdContrast.pwm[0], 770);
  EXPECT_FALSE(LcdContrast_Changed());
  // 1420 is already the value there, and writing the same value does not count as a change.
  LcdContrast_SetNearestPwm(0, 1420);
  EXPECT_FALSE(LcdContrast_Changed());
  LcdContrast_SetNearestPwm(0, 5000);
  EXPECT_EQ(LcdContrast_NearestPwm(0), 4095);
  EXPECT_TRUE(LcdContrast_Changed());
  LcdContrast_Defaults();
  EXPECT_EQ(LcdContrast_NearestPwm(0), 1420);
}

TEST(TouchCalibration, OffersOnlyCandidatesInRange) {
  // A 319 x 239 clip window; targets at 39/279 and 29/209.
  int rawX[4] = {400, 3600, 400, 3600}, rawY[4] = {500, 500, 3500, 3500};
  TouchCalCandidate c;
  ASSERT_EQ(TouchCal_Compute(rawX, rawY, 319, 239, &c), 1);
  EXPECT_LT(c.cx1, c.cx2);
  EXPECT_LT(c.cy1, c.cy2);
  // The readings spread 3200 over 240 pixels, so the edge 39 pixels before the first target lies
  // near 400 - 520 = -120.
  EXPECT_NEAR(c.cx1, 400 - 39 * 3200 / 240, 20);
  // Readings that put the left edge just below -1000 are not offered; just above they are.
  int badX[4] = {-627, 1773, -627, 1773};
  // The candidate is filled in even when it is refused, which is why the edge can be read
  // afterwards. Here 2400 raw units cover 240 pixels.
  EXPECT_EQ(TouchCal_Compute(badX, rawY, 319, 239, &c), 0);
  EXPECT_EQ(c.cx1, -1005);
  // Every reading is 10 higher than in the refused set, which moves the edge by the same 10, from
  // -1005 to -995, across the limit.
  int okX[4] = {-617, 1783, -617, 1783};
  EXPECT_EQ(TouchCal_Compute(okX, rawY, 319, 239, &c), 1);
  EXPECT_EQ(c.cx1, -995);
  // Four equal readings have no spread from which a scale could be derived.
  int same[4] = {5, 5, 5, 5};
  EXPECT_EQ(TouchCal_Compute(same, rawY, 319, 239, &c), 0);
}

}  // namespace

namespace {
TEST(LcdContrastScreen, KeysSelectStepEditAndPage) {
  LcdContrast_Defaults();
  LcdContrast_ScreenStart();
  int table = 0;
  constexpr int kEnter = 13, kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kUp = 0x48, kDown = 0x50;
  EXPECT_EQ(LcdContrast_ScreenKey(kDown, 4, 280, &table), 1);
  EXPECT_EQ(LcdContrastUi.selected, 7) << "the point nearest 28.0 degrees";
  // The default here is 2430, as the restore further down shows, so the first Down key already
  // took off a step of 10.
  EXPECT_EQ(LcdContrast.pwm[7], 2420);
  LcdContrast_ScreenKey(kEnter, 4, 280, &table);   // step 100
  LcdContrast_ScreenKey(kUp, 4, 280, &table);
  EXPECT_EQ(LcdContrast.pwm[7], 2520);
  EXPECT_TRUE(LcdContrast_Changed());
  // Five presses from point 7 go through 8, 9, 10 and 11 to 0.
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  EXPECT_EQ(LcdContrastUi.selected, 0) << "11 wraps to 0";
  EXPECT_EQ(LcdContrast_MenuText(4, 280),
            "F1,F2: Select Temperature ( -20.0 \xF8" "C )\r\nUP/DOWN: PWM-value=770 ENTER:Step=100\r\nF3: next menu");
  // The literal is split after the degree sign because C is a hex digit and would otherwise be
  // read as part of the escape.
  EXPECT_EQ(LcdContrast_PointLabel(), "[-20\xF8" "C,770]");
  LcdContrast_ScreenKey(kF3, 4, 280, &table);
  LcdContrast_ScreenKey(kF3, 4, 280, &table);
  EXPECT_EQ(LcdContrastUi.page, 2);
  // F1 and F2 act by page: on page 2, F1 sets the caller's table flag and F2 restores the
  // defaults, while on page 0 F2 moves the selection.
  LcdContrast_ScreenKey(kF1, 4, 280, &table);
  EXPECT_EQ(table, 1);
  LcdContrast_ScreenKey(kF2, 4, 280, &table);
  EXPECT_EQ(LcdContrast.pwm[7], 2430) << "defaults restored";
  LcdContrast_ScreenKey(kF3, 4, 280, &table);
  EXPECT_EQ(LcdContrast_ScreenKey(kF2, 4, 280, &table), 1) << "page 0 again: F2 selects";
  EXPECT_EQ(LcdContrast_ScreenKey(kF3, 0, 280, &table), 0) << "not from the system menu: F3 saves and leaves";
  std::string t = LcdContrast_TableText();
  EXPECT_NE(t.find("\r\n   Temp = -20   PWM = 0770"), std::string::npos) << t;
  EXPECT_NE(t.find("\r\n   Temp = +70   PWM = 3670 <p.a.k.>"), std::string::npos) << t;
}
}  // namespace

namespace {
TEST(CanTestRing, FrameRowsShowDirectionBusIdentifierAndData) {
  CanTestEntry e{};
  e.direction = 1;
  e.frame.id = 0x123;
  e.frame.length = 8;
  for (int i = 0; i < 8; i++) e.frame.data[i] = uint8_t(i + 1);
  EXPECT_EQ(CanTest_FormatFrame(e, 80), "rx1: 123 8 01 02 03 04 05 06 07 08 ");
  // The cut row is 19 characters long; a third byte together with the mark would need 22.
  EXPECT_EQ(CanTest_FormatFrame(e, 20), "rx1: 123 8 01 02 ..") << "a row too narrow says that it is cut";
  e.direction = 2;
  // The two high bits are not printed as part of the identifier, and a remote frame has an r
  // between identifier and length.
  e.frame.id = 0x40000000u | 0x20000000u | 0x1ABCDEF;
  e.frame.remote = 1;
  e.frame.length = 0;
  EXPECT_EQ(CanTest_FormatFrame(e, 80), "tx2: 1abcdefr0 ");
}

TEST(TestAudio, ToneIsASineAroundTheMiddle) {
  uint8_t s[16];
  TestAudio_Tone(10, s);
  EXPECT_EQ(s[0], 127);
  EXPECT_EQ(s[4], 137);
  EXPECT_EQ(s[12], 117);
  // 254 and 0 lie 127 either side of the middle, so an amplitude of 500 is held to 127.
  TestAudio_Tone(500, s);
  EXPECT_EQ(s[4], 254);
  EXPECT_EQ(s[12], 0);
}
}  // namespace

#include "terminal/display/lcd_driver.h"
#include "terminal/display/tests/golden_compare.h"

namespace {
TEST(LcdContrastScreen, AsAPicture) {
  LCD_SetGeometry(800, 680, 16, 0);
  LCD_Init();
  LcdContrast_Defaults();
  LcdContrast_ScreenStart();
  // No key is sent in this test, so the selected point is fixed by hand and the picture stays the
  // same from run to run.
  LcdContrastUi.selected = 7;
  LcdContrast_Paint(4, 200);
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture("lcd_contrast_800", w, h,
                     FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}
}  // namespace
