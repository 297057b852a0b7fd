/*
 * Exercises the emulator's extras: clickable areas on the device photo, marks over display
 * objects, the screenshot view and the export of bitmaps as C tables. Hot-spot text is parsed into
 * global tables, and simulated mouse events then act on the keyboard matrix or the joystick
 * position. The screenshot tests play the part of the link by filling the global Screenshot, then
 * drive the view with made-up times, so nothing waits. Saved pictures and exported tables are
 * checked with outside programs: Python with PIL, ImageMagick's convert and a C compiler must be
 * installed for those tests.
 */
#include <gtest/gtest.h>

#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <tuple>
#include <unistd.h>

#include "debug/emu_keys.h"
#include "debug/hot_spots.h"
#include "debug/icon_export.h"
#include "debug/object_marks.h"
#include "debug/screenshot_view.h"
#include "terminal/core/key_names.h"
#include "link/remote_link.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/intp_commands.h"
#include "terminal/display/object_areas.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_hardware.h"

namespace {

// Uses TMPDIR when it is set and not empty, otherwise /tmp. The process id makes the directory
// private to this run, but tests in one process share the name, so each test that uses it removes
// it at its end.
std::string TempDir() {
  const char* t = getenv("TMPDIR");
  std::string dir = std::string(t && *t ? t : "/tmp") + "/emu_extras_" + std::to_string(getpid());
  std::string cmd = "mkdir -p '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return dir;
}

// Starts with a fresh keyboard, its default key table and no hot spots. The spots are cleared
// again afterwards because they live in globals that later tests read.
struct HotSpots : ::testing::Test {
  void SetUp() override {
    KBD_Init();
    KBD_InitVirtualKeyTable();
    BIOS_SkipMessages(nullptr);
    LcdEmu_ClearHotSpots();
  }
  void TearDown() override { LcdEmu_ClearHotSpots(); }
  void Parse(const std::string& text) { LcdEmu_ParseHotSpots(text.data(), text.size()); }
};

}  // namespace

TEST_F(HotSpots, KeyAreaWiresItsPositionAndAClickHoldsItUntilRelease) {
  Parse("key_area 10, 10, 40, 30, F1, 0\r\n");
  // The last number of the line is the matrix position. Position 0 is found at layout[0][1] and as
  // bit 0 of matrix[0]; the layout entry is one higher than the position.
  EXPECT_EQ(KBD.layout[0][1], KeyNameToCode("F1"));
  EXPECT_EQ(KBD.layout[0][2], 0);   // the first wired line cleared the layout
  // This object remembers which key is held between the calls, so one click has to use the same
  // object from press to release.
  LcdEmuPhotoMouse m;
  // The last two arguments are the zoom in sixteenths: 16 is 100 %, 32 is 200 %. The return value
  // 0 tells that the joystick was not moved.
  EXPECT_EQ(LcdEmu_PhotoMouse(&m, 1, 20, 20, 16, 16), 0);
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  EXPECT_EQ(LcdEmu_PhotoMouse(&m, 3, 25, 25, 16, 16), 0);   // a move keeps it held
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  KBD_ScanMatrix();   // seen by the terminal: releases count at once from here
  LcdEmu_PhotoMouseUp(&m);
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
  // Zoom 200 %: the image point (60, 60) is the photo point (30, 30).
  LcdEmu_PhotoMouse(&m, 1, 60, 60, 32, 32);
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  KBD_ScanMatrix();
  // The point lies outside the area, so no new key goes down and the release of the old one can be
  // seen by itself.
  LcdEmu_PhotoMouse(&m, 1, 0, 0, 32, 32);   // a new press releases the held key first
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
  LcdEmu_PhotoMouse(&m, 1, 20, 20, 0, 16);   // no zoom: nothing happens
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
}

TEST_F(HotSpots, SecondLineOverwritesThePositionAndRebuildsTheKeyTable) {
  Parse("key_area 10, 10, 40, 30, F1, 0\nkey_area 50,10,80,30,ENTER,0\n");
  // Both lines name position 0. The later one wins, while both areas stay in the hot-spot table,
  // as index 1 below shows.
  EXPECT_EQ(KBD.layout[0][1], 13);
  // 112 is the Windows key code of F1. The table from key codes to matrix positions was rebuilt,
  // so F1 no longer finds one.
  EXPECT_EQ(KBD_OnWindowsKey(1, 112), 0);   // F1 is no matrix key any more
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
  EXPECT_STREQ(LcdEmuHotSpots[1].name, "ENTER");
  EXPECT_EQ(LcdEmu_HotSpotAt(80, 30), 1);   // edges included
  EXPECT_EQ(LcdEmu_HotSpotAt(81, 30), -1);
}

// A key given by its code goes into a byte of the keyboard layout: 0..255 wire that code; a code
// past it (300 wired the key 44, 4294967297 the key 1) leaves the area without a key, and the log
// says so with the line.
TEST_F(HotSpots, KeyCodesBeyondALayoutByteAreTold) {
  struct Case {
    const char* code;
    int wired;   // -1: not wired, told
  } cases[] = {{"0", 0}, {"255", 255}, {"13", 13}, {"256", -1}, {"300", -1}, {"4294967297", -1}};
  HarnessBootOptions boot;   // the terminal's log takes what the reader tells
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    KBD_InitVirtualKeyTable();
    // Position 2 is layout[0][3]. The marker 99 shows whether the line wrote there: a refused code
    // must leave it, and the accepted code 0 must replace it.
    KBD.layout[0][3] = 99;
    const std::string line = std::string("key_area 10, 10, 40, 30, ") + c.code + ", 2";
    // The mark is taken right before parsing, so messages from the boot or from earlier cases are
    // not counted.
    const int logged = LogMark();
    Parse(line + "\n");
    const std::string told = LogTextSince(logged);
    if (c.wired >= 0) {
      EXPECT_EQ(KBD.layout[0][3], c.wired);
      EXPECT_EQ(LcdEmuHotSpots[0].keyCode, c.wired);
      EXPECT_EQ(told.find("outside"), std::string::npos) << told;
    } else {
      EXPECT_EQ(KBD.layout[0][3], 99);
      EXPECT_EQ(LcdEmuHotSpots[0].keyCode, 0);
      // The message repeats the code as it was written, not the number left after an overflow, and
      // quotes the whole line so the user can find it.
      EXPECT_NE(told.find(std::string("key code ") + c.code + " is outside 0..255; the area has no key: " + line),
                std::string::npos) << told;
    }
  }
  Harness_Shutdown();
}

TEST_F(HotSpots, NumbersBeyondNineDigitsAreTold) {
  struct Case {
    const char* line;
    // Points into the global tables, so the value is read after the parse has filled them.
    const int32_t* value;
    int32_t expected;
    bool told;
  } cases[] = {
      {"key_area 1, 2, 999999999, 4", &LcdEmuHotSpots[0].x2, 999999999, false},
      {"key_area 1, 2, 1234567890, 4", &LcdEmuHotSpots[0].x2, 999999999, true},
      {"lcd_area 0, 0, 10, -99999999999", &LcdEmuLcdArea.y2, -999999999, true},
      {"led_area 2, 5, 5, 12345678901234567890", &SimLedAreas[2].size, 999999999, true},
  };
  HarnessBootOptions boot;   // the terminal's log takes what the reader tells
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int logged = LogMark();
    Parse(std::string(c.line) + "\n");
    const std::string told = LogTextSince(logged);
    EXPECT_EQ(*c.value, c.expected);
    EXPECT_EQ(told.find(std::string("a number beyond 999999999 was taken as 999999999: ") + c.line) != std::string::npos,
              c.told) << told;
  }
  // The huge LED size must not stay behind in the global table for the tests that follow.
  SimLedAreas[2] = SimLedArea{};
  Harness_Shutdown();
}

TEST_F(HotSpots, JoystickMapsToPlusMinus511) {
  Parse("joystick 0, 0, 100, 100\n");
  ASSERT_EQ(LcdEmuJoystickIndex, 0);
  // The centre (50, 50) is zero and the top edge is +511, so y grows upwards. At x = 75, half way
  // to the edge, the result is already 300; continued in a straight line the edge would give 600,
  // which is cut to 511. Full deflection is therefore reached before the edge.
  struct Case { int px, py, jx, jy; } cases[] = {{50, 50, 0, 0}, {100, 0, 511, 511}, {0, 100, -511, -511}, {75, 50, 300, 0}};
  LcdEmuPhotoMouse m;
  for (const Case& c : cases) {
    // The return value 1 tells the caller that the joystick moved; clicks on key areas returned 0.
    EXPECT_EQ(LcdEmu_PhotoMouse(&m, 1, c.px, c.py, 16, 16), 1);
    EXPECT_EQ(EmuJoystickPos.x, c.jx) << c.px;
    EXPECT_EQ(EmuJoystickPos.y, c.jy) << c.py;
  }
  EXPECT_EQ(LcdEmu_PhotoMouse(&m, 4, 50, 50, 16, 16), 0);   // a move without the button changes nothing
  EXPECT_EQ(EmuJoystickPos.x, 300);
  // Another button sets the stick back to the centre, even though the pointer is far from it.
  LcdEmu_PhotoMouse(&m, 2, 90, 10, 16, 16);   // another button re-centres
  EXPECT_EQ(EmuJoystickPos.x, 0);
  EXPECT_EQ(EmuJoystickPos.y, 0);
  int px, py;
  LcdEmu_JoystickMarkerPoint(LcdEmuHotSpots[0], 0, 0, &px, &py);
  EXPECT_EQ(px, 50);
  EXPECT_EQ(py, 50);
  // The marker uses the reverse mapping, and values beyond 511 are cut first. 511 of 600 over a
  // half width of 50 is about 42.6, so the marker stops near 92.6 and not at the edge; rounding
  // makes it 92 across and 93 down.
  LcdEmu_JoystickMarkerPoint(LcdEmuHotSpots[0], 9999, -9999, &px, &py);
  EXPECT_EQ(px, 92);
  EXPECT_EQ(py, 93);
  // A joystick without a proper rectangle is no joystick area but still hit.
  Parse("joystick 10, 10, 10, 20\n");
  // Left and right are equal, so the rectangle has no width to scale by and does not serve as the
  // joystick. The hit test includes edges and still finds it.
  EXPECT_EQ(LcdEmuJoystickIndex, -1);
  EXPECT_EQ(LcdEmu_HotSpotAt(10, 15), 0);
}

TEST_F(HotSpots, LedLinesAndLimits) {
  Parse("led_area 16, 1, 1, 5, 0xFF\n"
        "led_area 3, 10, 10, 0, 0x00FF00\n"
        "led_area 0, 440, 40, 6, 0x004000, $00ff00, 0XFF\n"
        "led_area 5 10, 10, 4, 1\n"
        "lcd_area 80, 40, 399, 279, 7\n");
  EXPECT_EQ(SimLedAreas[3].size, 0);                     // radius 0: no LED
  EXPECT_EQ(SimLedAreas[0].size, 6);
  ASSERT_EQ(SimLedAreas[0].colourCount, 3);              // "0X" is no prefix: the 0 is read, X ends it
  EXPECT_EQ(SimLedAreas[0].colours[0], 0x004000u);
  EXPECT_EQ(SimLedAreas[0].colours[1], 0x00FF00u);
  EXPECT_EQ(SimLedAreas[0].colours[2], 0u);
  EXPECT_EQ(SimLedAreas[5].size, 0);                     // no comma after the number
  EXPECT_EQ(LcdEmuLcdArea.x2, 399);
  EXPECT_EQ(LcdEmuLcdArea.y2, 279);
  // Only 32 key areas; a long line is cut at 255 characters and still read.
  std::string text;
  // These lines stop after the rectangle; an area without a key is still stored and can be hit.
  for (int i = 0; i < 40; ++i) text += "key_area " + std::to_string(i) + ",0," + std::to_string(i) + ",0\n";
  text += "key_area 1,1,1,1," + std::string(400, 'A') + "\n";
  Parse(text);
  EXPECT_EQ(LcdEmuHotSpots[31].x1, 31);
  // Area 35 would have been the 36th. The table was full after 32, so its point hits nothing.
  EXPECT_EQ(LcdEmu_HotSpotAt(35, 0), -1);
  // Only the file name's own extension is replaced; the dot in the directory name stays.
  EXPECT_EQ(LcdEmu_HotSpotFileName("/a.b/lcdsim_320_240.bmp"), "/a.b/lcdsim_320_240.txt");
  EXPECT_EQ(LcdEmu_HotSpotFileName("photo"), "photo");
  EXPECT_EQ(LcdEmu_LoadHotSpots("/nonexistent/x.bmp"), 0);
  EXPECT_EQ(LcdEmuHotSpots[0].x2, 0);
}

TEST_F(HotSpots, DigitalInputsAndOutputs) {
  // Inputs and outputs are shown according to the counts in the terminal constants, so the whole
  // record is saved here and put back at the end.
  const TerminalConstantsRec saved = TerminalConstants;
  TerminalConstants.n_digital_in = 2;
  TerminalConstants.n_digital_out = 1;
  HW_SetDigitalInputs(0);
  IntpOutputs = 1;
  // Inputs count from 1, so input 2 is bit 1 and the mask reads 2.
  LcdEmu_ToggleDigitalInput(2);
  EXPECT_EQ(HW_DigitalInputs(), 2u);
  // Colours are stored with blue in the high byte, so 0x00FF00 is green and 0x00FFFF is yellow.
  // Grey means off, and 0 means that the number is beyond the configured count.
  EXPECT_EQ(LcdEmu_DigitalInputColour(1), 0x808080u);
  EXPECT_EQ(LcdEmu_DigitalInputColour(2), 0x00FF00u);
  EXPECT_EQ(LcdEmu_DigitalInputColour(3), 0u);   // hidden
  EXPECT_EQ(LcdEmu_DigitalOutputColour(1), 0x00FFFFu);
  EXPECT_EQ(LcdEmu_DigitalOutputColour(2), 0u);
  LcdEmu_ToggleDigitalInput(2);
  EXPECT_EQ(HW_DigitalInputs(), 0u);
  IntpOutputs = 0;
  TerminalConstants = saved;
}

// ---- marks

TEST(ObjectMarks, SizesLabelsColoursAndTheEndOfTheTable) {
  ClearObjectAreas();
  // Blinking keeps its phase and time between calls, so a test has to reset it to know which
  // colours come first.
  LcdEmu_ResetMarkBlink();
  RegisterObjectArea(5, 5, 5, 5, 0, 0);        // 1 x 1
  RegisterObjectArea(0, 0, 3, 29, 1, 0);       // 4 x 30
  RegisterObjectArea(10, 10, 109, 29, 7, 0);   // 100 x 20
  RegisterObjectArea(10, 40, 30, 60, 11, 2);
  RegisterObjectArea(0, 0, 20, 20, -1, 0);
  RegisterObjectArea(9, 9, 3, 3, 4, 0);        // reversed: skipped
  auto marks = LcdEmu_PlanObjectMarks(-1, 0);
  // Six areas were registered, and the reversed one gives no mark.
  ASSERT_EQ(marks.size(), 5u);
  // A single pixel would hardly be visible, so its mark is enlarged to 2 x 2.
  EXPECT_EQ(marks[0].w, 2);
  EXPECT_EQ(marks[0].h, 2);
  EXPECT_TRUE(marks[0].label.empty());
  // An area 4 pixels wide gets its frame but no label, since no digit would fit in it.
  EXPECT_TRUE(marks[1].label.empty());
  EXPECT_EQ(marks[2].label, "7");
  EXPECT_TRUE(marks[2].largeFont);
  EXPECT_EQ(marks[2].fontSize, 9);
  // The second number appears in the label when it is not 0; area 7 above shows just "7".
  EXPECT_EQ(marks[3].label, "11:2");
  EXPECT_EQ(marks[3].fill, 0x0050C0u);    // orange (192, 80, 0)
  EXPECT_EQ(marks[3].frame, 0x00C0FFu);   // amber (255, 192, 0)
  EXPECT_EQ(marks[4].fill, 0xFFFFFFu);
  EXPECT_EQ(marks[4].frame, 0x808080u);
  // A free entry ends the pass even when used entries follow it.
  const_cast<ObjectArea*>(GetObjectArea(1))->used = 0;
  // Entry 1 was set free, so the pass ends after entry 0, although entries 2 to 4 are still in
  // use.
  EXPECT_EQ(LcdEmu_PlanObjectMarks(-1, 0).size(), 1u);
  ClearObjectAreas();
}

TEST(ObjectMarks, SelectedObjectSwapsItsColoursEvery100ms) {
  ClearObjectAreas();
  LcdEmu_ResetMarkBlink();
  RegisterObjectArea(0, 0, 9, 9, 2, 0);
  uint32_t fills[4];
  // The times are 1000, 1100, 1200 and 1300 ms, so each call falls exactly one period later and
  // swaps the colours once.
  for (int i = 0; i < 4; ++i) fills[i] = LcdEmu_PlanObjectMarks(0, 1000 + i * 100)[0].fill;
  EXPECT_NE(fills[0], fills[1]);
  EXPECT_EQ(fills[0], fills[2]);
  EXPECT_EQ(fills[1], fills[3]);
  // Only 50 ms have passed since the last swap at 1300.
  EXPECT_EQ(LcdEmu_PlanObjectMarks(0, 1350)[0].fill, fills[3]);   // under 100 ms: no swap
  int x, y;
  LcdEmu_LabelPlace(100, 20, 7, 14, &x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 2);
  // An 8 x 10 area leaves two spare pixels across and one down around a 6 x 9 text, so no margin
  // is kept and the label starts in the corner.
  LcdEmu_LabelPlace(8, 10, 6, 9, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ClearObjectAreas();
}

// ---- screenshot

namespace {
int requestsSent = 0;
int FakeRequest() { return ++requestsSent, 1; }
int Connected() { return 13; }

// Replaces the link with test doubles: requests are counted instead of sent, the protocol state
// always reads as connected, and no polling happens. The received data lives in a global, so it is
// freed before and after each test.
struct Shot : ::testing::Test {
  ScreenshotView view;
  void SetUp() override {
    FreeScreenshot();
    requestsSent = 0;
    view.request = FakeRequest;
    view.protocolState = Connected;
    view.pollLink = nullptr;
  }
  void TearDown() override { FreeScreenshot(); }
  // The link's state after a header line of w x h x b and `received` bytes.
  void Arrive(int w, int h, int b, const std::vector<uint8_t>& bytes, int64_t total) {
    // Pixels are counted in whole bytes: 1 and 8 bits take one byte each, 16 bits take two. A 320
    // x 240 picture of 16 bits thus needs 153600 bytes.
    const int64_t size = int64_t(w) * h * ((b + 7) / 8);
    FreeScreenshot();
    // At least one byte is allocated, so the buffer is a real pointer even for a picture without
    // pixels.
    Screenshot.buffer = static_cast<uint8_t*>(calloc(size_t(size > 0 ? size : 1), 1));
    Screenshot.capacity = size;
    Screenshot.width = w;
    Screenshot.height = h;
    Screenshot.bits = b;
    // The caller must not pass more bytes than the picture's size, since nothing here limits the
    // copy.
    memcpy(Screenshot.buffer, bytes.data(), bytes.size());
    Screenshot.received = total;
    Screenshot.announced = total >= size ? 0 : size;
    // Bit 0 stands for the header and bit 1 for new pixels; bit 2 is added once the full size has
    // arrived.
    Screenshot.status = 1 | 2 | (total >= size ? 4 : 0);
  }
};
}  // namespace

TEST_F(Shot, LinesAndPixelsDoneFollowTheByteCount) {
  EXPECT_TRUE(view.Connected());
  view.Start(false, 0);
  Arrive(320, 240, 16, std::vector<uint8_t>(1000, 0xFF), 1000);
  view.CheckProgress(200);
  // 1000 bytes are 500 pixels of two bytes: one full line of 320 and 180 of the next.
  EXPECT_EQ(view.LinesDone(), 1);
  EXPECT_EQ(view.PixelsDone(), 180);
  EXPECT_EQ(view.Status(), "Receiving scan line 1 of 240");
  ASSERT_EQ(view.Width(), 320);
  // The last pixel that arrived. 0xFFFF has five, six and five bits set; moved to the top of each
  // byte they give F8, FC and F8, as the low bits are not filled up.
  EXPECT_EQ(view.Picture()[320 + 179], 0xF8FCF8u);
  EXPECT_EQ(view.Picture()[320 + 180], 0x0000FFu);   // not arrived yet: blue
}

// A terminal that stops sending: the screenshot is given up after the silence bound and the user
// reads why; pixels that keep coming, however slowly, keep it going.
TEST_F(Shot, ASilentTerminalIsGivenUpAfterTheSilenceBound) {
  // The static counter can be reached from a lambda without captures. It is set to 0 separately
  // because a static keeps its value when the test is repeated.
  static int ended = 0;
  ended = 0;
  view.endRequest = [] { ++ended; };
  view.Start(false, 0);
  ASSERT_TRUE(view.Waiting());
  Arrive(320, 240, 16, std::vector<uint8_t>(100, 0), 100);
  for (int64_t t = 50; t <= 20000; t += 50) {
    // Data comes every 4000 ms, which is less than the silence bound, so the wait starts again
    // each time. The last pixels arrive at exactly 20000.
    if (t % 4000 == 0) {
      Screenshot.received += 100;
      Screenshot.status |= 2;
    }
    view.Tick(t);
  }
  EXPECT_TRUE(view.Waiting()) << view.Status();
  EXPECT_EQ(ended, 0);
  // From here on nothing arrives. The upper limit of the loop keeps the test from running forever
  // if the view never gives up.
  int64_t t = 20000;
  while (view.Waiting() && t < 40000) view.Tick(t += 50);
  EXPECT_EQ(ended, 1);
  EXPECT_GT(t - 20000, SCRSHOT_SILENCE_MS);   // the last pixels came at 20000
  // The margin of 100 ms allows for the 50 ms steps of the ticks.
  EXPECT_LE(t - 20000, SCRSHOT_SILENCE_MS + 100);
  EXPECT_EQ(view.Status(), "No answer from the terminal for 5 s: the screenshot was given up.");
}

TEST_F(Shot, OneAndEightBitPixels) {
  view.Start(false, 0);
  // 0xA0 is 10100000 in binary. The highest bit is the leftmost pixel and a set bit is black, so
  // the row begins black, white, black. Eight received bytes are claimed because progress is
  // measured at one byte per pixel, although this one byte holds all eight.
  Arrive(8, 1, 1, {0xA0}, 8);   // progress counts whole bytes per pixel
  view.CheckProgress(200);
  EXPECT_EQ(view.Picture()[0], 0x000000u);
  EXPECT_EQ(view.Picture()[1], 0xFFFFFFu);
  EXPECT_EQ(view.Picture()[2], 0x000000u);
  // An 8-bit pixel has red in its three lowest bits, so 0x07 is pure red. The picture itself
  // stores red in the high byte, unlike the LED colours.
  Arrive(2, 1, 8, {0xFF, 0x07}, 2);
  view.CheckProgress(400);
  EXPECT_EQ(view.Picture()[0], 0xFFFFFFu);
  EXPECT_EQ(view.Picture()[1], 0xFF0000u);
}

TEST_F(Shot, ImplausibleHeadersAreRefused) {
  // One case each for an excessive width, a height of zero and an unknown depth. The last one
  // needs very few bytes, so it shows that the width is limited by itself and not just the total
  // size.
  for (auto [w, h, b] : {std::tuple{5000, 10, 8}, {10, 0, 8}, {10, 10, 64}, {801, 1, 1}}) {
    view.Start(false, 0);
    Screenshot.width = w;
    Screenshot.height = h;
    Screenshot.bits = b;
    // Only the header is marked as received and no pixels are supplied, so the refusal has to come
    // from the header alone.
    Screenshot.status = 1;
    view.CheckProgress(10);
    EXPECT_NE(view.Status().find("refused"), std::string::npos) << w << " " << h << " " << b;
    EXPECT_EQ(view.LinesDone(), 0);
  }
}

TEST_F(Shot, PeriodicModeWaits500msAfterDataAnd2000msBetweenRequests) {
  view.Start(true, 0);
  EXPECT_EQ(requestsSent, 1);
  // 4 x 4 pixels of one byte are 16 bytes, so the picture is complete and the wait for the next
  // request can begin.
  Arrive(4, 4, 8, std::vector<uint8_t>(16, 0x12), 16);
  std::vector<int64_t> at;
  for (int64_t t = 50; t <= 5000; t += 50) {
    const int before = requestsSent;
    view.Tick(t);
    if (requestsSent != before) at.push_back(t);
  }
  ASSERT_GE(at.size(), 2u);
  // The first tick at 50 ms sees the data, so the next request is due 500 ms later, at 550; the
  // upper bound leaves room for the tick steps.
  EXPECT_GE(at[0], 50 + 500);
  EXPECT_LE(at[0], 50 + 600);
  // No further picture arrives, so this gap is set by the minimum time between requests.
  EXPECT_GE(at[1] - at[0], 2000);
  EXPECT_LE(at[1] - at[0], 2100);
  EXPECT_EQ(view.Status(), "Started periodic update");
  // Without the periodic mode nothing more is requested.
  ScreenshotView once;
  once.request = FakeRequest;
  once.pollLink = nullptr;
  once.Start(false, 0);
  // Start has sent its own request, which must not be counted as a repeated one.
  requestsSent = 0;
  for (int64_t t = 50; t <= 5000; t += 50) once.Tick(t);
  EXPECT_EQ(requestsSent, 0);
}

TEST_F(Shot, SavedBmpDecodesToTheShownPixels) {
  view.Start(false, 0);
  std::vector<uint8_t> bytes;
  // Rows in a BMP are padded to a multiple of four bytes. A width of 5 needs padding at one byte
  // per pixel as well as at three, so a missing pad would shift the second row.
  for (int i = 0; i < 5 * 3; ++i) bytes.push_back(uint8_t(i * 17));
  Arrive(5, 3, 8, bytes, 15);
  view.CheckProgress(200);
  const std::string dir = TempDir(), path = dir + "/shot.bmp";
  ASSERT_EQ(ScrShot_SaveBmp(path, view.Picture(), 5, 3), 1);
  // Decoded by two outside readers to one text of "r g b" per pixel.
  std::string expected;
  for (uint32_t p : view.Picture()) expected += std::to_string(p >> 16) + " " + std::to_string(p >> 8 & 255) + " " + std::to_string(p & 255) + "\n";
  const std::string py = "/usr/bin/python3 -I -c \"from PIL import Image; im=Image.open('" + path +
                         "').convert('RGB'); print(''.join('%d %d %d\\n' % im.getpixel((x,y)) for y in range(im.height) for x in range(im.width)), end='')\" > " +
                         dir + "/pil.txt";
  ASSERT_EQ(system(py.c_str()), 0);
  {
    std::ifstream f(dir + "/pil.txt");
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), expected);
  }
  const std::string im = "convert '" + path + "' -depth 8 rgb:" + dir + "/im.rgb";
  ASSERT_EQ(system(im.c_str()), 0);
  {
    std::ifstream f(dir + "/im.rgb", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), {});
    // 15 pixels with three bytes each and no header.
    ASSERT_EQ(raw.size(), 45u);
    for (int i = 0; i < 15; ++i) {
      const uint32_t p = view.Picture()[i];
      // BMP stores blue first, so comparing the red and blue bytes by themselves would reveal
      // swapped channels.
      EXPECT_EQ(uint8_t(raw[i * 3]), p >> 16);
      EXPECT_EQ(uint8_t(raw[i * 3 + 2]), p & 255);
    }
  }
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// ---- C export

namespace {
// Opened as binary so that the CR LF line ends can be checked exactly as written.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Fills a bitmap row by row with a fixed pattern, red in the high byte. The coordinates enter with
// different factors, so swapped rows or columns would give other values.
ExportBitmap Pattern(int w, int h) {
  ExportBitmap b;
  b.width = w;
  b.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = (x * 37 + y * 91) & 255;
      b.pixels.push_back(uint32_t(v) << 16 | uint32_t((v * 3) & 255) << 8 | uint32_t((x * y) & 255));
    }
  return b;
}

// Compiles the exported file with a test main that prints the table's bytes.
std::string CompileAndDump(const std::string& dir, const std::string& file, const std::string& array) {
  const std::string main = dir + "/main.c";
  std::ofstream(main) << "#include <stdio.h>\n#define ROMTABLE const\n#define BYTE unsigned char\n#define ORV_CODE\n"
                      << "#include \"" << file << "\"\nint main(void){for(unsigned i=0;i<sizeof " << array
                      << ";++i)printf(\"%d \"," << array << "[i]);return 0;}\n";
  const std::string cmd = "cc -std=c99 -Wall -Werror -o '" + dir + "/dump' '" + main + "' && '" + dir + "/dump' > '" + dir + "/out.txt'";
  if (system(cmd.c_str()) != 0) return "compile failed";
  return ReadFile(dir + "/out.txt");
}
}  // namespace

TEST(IconExport, HeadersRowsAndTheCompiledTable) {
  const std::string dir = TempDir();
  ExportBitmap arrow = Pattern(16, 8);
  ASSERT_EQ(ExportBitmapAsCSource(&arrow, 0, dir + "/arrow.c"), 1);
  EXPECT_STREQ(ExportStatusText(), "ok");
  const std::string text = ReadFile(dir + "/arrow.c");
  EXPECT_NE(text.find("ROMTABLE BYTE ORV_CODE arrow[] = {\r\n   0, /* struct version:  0=old ORV format */\r\n"
                      "  16, /* width  (in pixels) */\r\n   8, /* height (in pixels) */\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("};  /* end of  \"arrow\" */\r\n\r\n"), std::string::npos);
  EXPECT_EQ(text.find(",\r\n};"), std::string::npos);   // no comma after the last byte
  // The searched text is 21 characters long, so this is the start of the first data line. The loop
  // then jumps from line end to line end up to the closing brace and finds one line per pixel row.
  const size_t data = text.find("MSB of 1st byte: */\r\n") + 21;
  int lines = 0;
  for (size_t p = data; text.compare(p, 2, "};") != 0; p = text.find("\r\n", p) + 2) ++lines;
  EXPECT_EQ(lines, 8);
  // The compiled table: header then one bit per pixel, dark pixels set.
  std::string expect = "0 16 8 ";
  for (int y = 0; y < 8; ++y)
    for (int byte = 0; byte < 2; ++byte) {
      int v = 0;
      for (int k = 0; k < 8; ++k) {
        const uint32_t p = arrow.pixels[size_t(y) * 16 + byte * 8 + k];
        // A pixel counts as dark when red, green and blue are all below 127. The leftmost pixel
        // goes into the highest bit of its byte.
        if ((p >> 16) < 127 && (p >> 8 & 255) < 127 && (p & 255) < 127) v |= 0x80 >> k;
      }
      expect += std::to_string(v) + " ";
    }
  EXPECT_EQ(CompileAndDump(dir, dir + "/arrow.c", "arrow"), expect);

  // 129 x 10 takes header version 1; 8 bits per pixel give one 3-3-2 index per pixel.
  ExportBitmap wide = Pattern(129, 10);
  ASSERT_EQ(ExportBitmapAsCSource(&wide, 2, dir + "/wide.c"), 1);
  std::string dump = CompileAndDump(dir, dir + "/wide.c", "wide");
  // Version 1, 8 bits per pixel, then width and height with the low byte first (129 0 and 10 0)
  // and four zeros, ten bytes in all.
  EXPECT_EQ(dump.substr(0, 22), "1 8 129 0 10 0 0 0 0 0");
  // The nearest colour is searched in the global palette, so the palette the export used must be
  // selected before comparing.
  SetIconPalette(2);
  const uint32_t p = wide.pixels[5];
  std::istringstream in(dump);
  std::vector<int> values{std::istream_iterator<int>(in), {}};
  ASSERT_EQ(values.size(), 10u + 129 * 10);
  EXPECT_EQ(values[10 + 5], FindNearestPaletteColor(p >> 16, p >> 8 & 255, p & 255));
  // Entry 10 + 129 is the first pixel of the second row, which shows that rows follow each other
  // without padding.
  EXPECT_EQ(values[10 + 128 + 1], FindNearestPaletteColor(wide.pixels[129] >> 16, wide.pixels[129] >> 8 & 255, wide.pixels[129] & 255));

  // A 3-pixel row at 4 bits: two bytes, the last low nibble black.
  ExportBitmap row;
  row.width = 3;
  row.height = 1;
  row.pixels = {0xFF0000, 0x00FF00, 0xFFFFFF};
  ASSERT_EQ(ExportBitmapAsCSource(&row, 1, dir + "/row.c"), 1);
  // Red is index 4, green 2 and white 7, two pixels to a byte with the first in the high half:
  // 0x42 and 0x70.
  EXPECT_EQ(CompileAndDump(dir, dir + "/row.c", "row"), "0 3 1 66 112 ");   // 0x42 0x70

  // Names: no extension gives "unnamed"; other characters become '_'.
  EXPECT_EQ(IconExportArrayName(dir + "/plain"), "unnamed");
  EXPECT_EQ(IconExportArrayName(".hidden.c"), "unnamed");
  EXPECT_EQ(IconExportArrayName("9lives.c"), "_9lives");
  ASSERT_EQ(ExportBitmapAsCSource(&row, 0, dir + "/a;b(c.c"), 1);
  // Each of the three pixels has a component of 255, so none is dark and the single data byte is
  // 0.
  EXPECT_EQ(CompileAndDump(dir, dir + "/a;b(c.c", "a_b_c"), "0 3 1 0 ");

  // Failures keep an earlier file and say why.
  EXPECT_EQ(ExportBitmapAsCSource(nullptr, 0, dir + "/arrow.c"), 0);
  EXPECT_STREQ(ExportStatusText(), "No valid source bitmap");
  EXPECT_EQ(ExportBitmapAsCSource(&row, 0, dir + "/missing/x.c"), 0);
  EXPECT_EQ(std::string(ExportStatusText()), "Unable to create " + dir + "/missing/x.c.");
  // The failed call with the null bitmap named this file, and its content is still the first
  // export.
  EXPECT_EQ(ReadFile(dir + "/arrow.c"), text);
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(IconExport, NearestPaletteColour) {
  SetIconPalette(0);
  EXPECT_EQ(IconPaletteUsed, 2);
  // The two-colour palette is black and white; 128 is one step closer to white and 127 one step
  // closer to black.
  EXPECT_EQ(FindNearestPaletteColor(128, 128, 128), 1);
  EXPECT_EQ(FindNearestPaletteColor(127, 127, 127), 0);
  SetIconPalette(1);
  EXPECT_EQ(IconPaletteUsed, 8);
  // The index adds 4 for red, 2 for green and 1 for blue, so magenta is 4 + 1 = 5.
  EXPECT_EQ(FindNearestPaletteColor(250, 10, 240), 5);   // magenta
  EXPECT_EQ(IconPalette[12].red, 255);                    // 8..15 repeat 0..7
  EXPECT_EQ(IconPalette[20].red, 20);                     // the rest stays grey
  // Without a bitmap the full palette of 256 colours is selected.
  SelectIconPaletteForBitmap(nullptr);
  EXPECT_EQ(IconPaletteUsed, 256);
  EXPECT_EQ(FindNearestPaletteColor(255, 255, 255), 255);
  // Blue takes the top two bits of the index, so pure blue is 0xC0 = 192.
  EXPECT_EQ(FindNearestPaletteColor(0, 0, 255), 192);
}
