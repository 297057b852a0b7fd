// The hardware test screens inside the running terminal, reached through the system menu; their texts
// are read from the menu engine's copy of the text screen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "can/can_interface_settings.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/audio_device.h"
#include "platform/host_yield.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/system/audio.h"
#include "terminal/system/can_test.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/lcd_contrast.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/touch.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/sys_windows.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/tests/log_lines.h"
#include "terminal/display/window_manager.h"
#include "terminal/display/tests/golden_compare.h"
#include "tests/support/terminal_harness.h"

namespace {
constexpr int ENTER = 13, ESC = 27, F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, UP = 0x48, DOWN = 0x50;

class TestScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessBootOptions options;
    ASSERT_EQ(Harness_Boot(options), 1);
    width = TerminalConstants.display_width;
    height = TerminalConstants.display_height;
    type = TerminalConstants.display_type;
    TerminalConstants.display_width = 320;
    TerminalConstants.display_height = 240;
    if (depth) TerminalConstants.display_type = depth;
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
  }
  void TearDown() override {
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
    TerminalConstants.display_type = type;
    UpdateLcdFromTerminalConstants();
    Harness_Shutdown();
  }
  uint16_t width = 0, height = 0;
  decltype(TerminalConstants.display_type) type{};
  int depth = 0;   // the display's depth for the test, 0: the harness's own
  void Press(int key, int ticks = 2) { PressKey(key, ticks); }
  void Choose(const char* label, bool enter = true) { ChooseMenuItem(label, enter); }
  void OpenTest(const char* label) {
    Choose("System Test");
    ASSERT_EQ(SysMenuState(), 3);
    Choose(label);
  }
  // Holds the pen on a point for some 50 ms ticks, then lifts it.
  void Hold(int x, int y, int ticks) {
    int now = Harness_TickCount();
    Harness_SchedulePointer(1, x, y, now + 1);
    Harness_SchedulePointer(0, x, y, now + 1 + ticks);
    Harness_Tick(ticks + 3);
  }
};

TEST_F(TestScreens, LedsRunAutomaticallyUntilAFunctionKeySetsThemByHand) {
  OpenTest("LEDs");
  EXPECT_EQ(Menu_CaptureRow(0), "LED-Test");
  EXPECT_EQ(Menu_CaptureRow(1), "F1..F4: manual set");
  Press(F1);
  Press(F2);
  Press(F2);   // toggled back
  EXPECT_EQ(Menu_CaptureRow(2), " LED1 ON");
  EXPECT_EQ(Menu_CaptureRow(3), " LED2 off");
  EXPECT_EQ(Housekeeping.leds[0][0], 255);
  EXPECT_EQ(Housekeeping.leds[1][0], 0);
  Press(F3);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Test Menu (", 0), 0u) << "any other key ends the test";
}

TEST_F(TestScreens, CanTestShowsSentAndReceivedFramesAndTheStatusLine) {
  OpenTest("CAN-Bus-Test");
  EXPECT_EQ(Menu_CaptureRow(0), "CAN: F1=Tx(CAN1) F2=Tx(CAN2) F3=Menu") << Menu_CaptureScreen() << SysMenuState();
  // Without an initialised controller nothing can be sent.
  Press(F1);
  EXPECT_EQ(Menu_CaptureRow(SysMenu_TextRows() - 1), "CAN1 could not send !");
  ASSERT_TRUE(Harness_ScheduleCanFrame("321#AABB", Harness_TickCount() + 1));
  Harness_Tick(3);
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("rx1: 321 2 aa bb"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Status: "), std::string::npos);
  EXPECT_NE(screen.find(" T1="), std::string::npos);
  Press(ESC);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Test Menu (", 0), 0u);
  // Frames are recorded only while the screen is open.
  int count = CanTest_Count();
  ASSERT_TRUE(Harness_ScheduleCanFrame("322#01", Harness_TickCount() + 1));
  Harness_Tick(3);
  EXPECT_EQ(CanTest_Count(), count);
}

TEST_F(TestScreens, RegisterDumpPagesByLinesAndWrapsToTheFirstRegister) {
  OpenTest("CAN1-Reg-Dump");
  EXPECT_EQ(Menu_CaptureRow(0).rfind("CAN1-Reg-Dump Rcnt=", 0), 0u) << Menu_CaptureRow(0);
  // As many registers a line as the display's columns hold in the system font.
  const int perLine = CanTest_RegistersPerLine(SysMenu_TextColumns());
  std::string line = "00:";
  for (int i = 0; i < perLine; ++i) line += " 00";
  EXPECT_EQ(Menu_CaptureRow(1), line) << perLine << " on " << SysMenu_TextColumns() << " columns";
  Press(DOWN);
  char next[4];
  std::snprintf(next, sizeof next, "%02x:", perLine);
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 3), next);
  Press(F1);
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 3), "00:") << "F1 goes past register 255 and back to 0";
  Press(UP);
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 3), "00:");
  Press(ESC);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Test Menu (", 0), 0u);
}

// What the output thread played, in memory; each block takes a little real time so that a loop
// cannot flood the test.
struct PlayedTape {
  std::mutex lock;
  std::vector<int16_t> samples;
  size_t Size() {
    std::lock_guard<std::mutex> g(lock);
    return samples.size();
  }
  // Samples from `from` on that carry whole periods of `tone` (16 unsigned 8-bit samples).
  size_t SamplesOfTone(size_t from, const uint8_t* tone) {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (size_t i = from; i + 16 <= samples.size(); i += 16) {
      bool match = true;
      for (int k = 0; k < 16 && match; k++) match = samples[i + size_t(k)] == int16_t(tone[k] * 256 - 32768);
      n += match ? 16 : 0;
    }
    return n;
  }
};
PlayedTape* tape = nullptr;
class TapeSink : public AudioSink {
 public:
  bool Open(int) override { return true; }
  int Write(const int16_t* s, int n, int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> g(tape->lock);
    if (tape->samples.size() < 400000)
      for (int i = 0; i < n; i++) tape->samples.push_back(s ? s[i] : 0);
    return n;
  }
  void Close() override {}
};

// The audio test waits in a loop of its own: the main task makes no pass while it runs, the keys and
// the dialog button's touch reach it through its own input pump, and the output thread repeats the
// tone's period from the ring until the test ends.
struct AudioProbe {
  int mainTick = 0, phase = 0, rounds = 0, pressedAt = 0;
  bool mainTaskRan = false;
  size_t mark = 0;
  int64_t startMs = 0, redrawMs = 0;
  std::string title, volumeRow, raisedRow;
  std::chrono::steady_clock::time_point deadline;
} probe;

// The blocks already queued when the volume key came still carry the old tone, as many as a busy
// machine had queued: what counts is how much of the raised tone has played.
size_t RaisedToneSamples(size_t from) {
  uint8_t loud[16];
  TestAudio_Tone(11, loud);
  return tape->SamplesOfTone(from, loud);
}

void AudioLoopHook() {
  // The test switches the microphone capture on for as long as it runs.
  if (std::strcmp(SIM_CurrentActivity(), "AudioIO") != 0 || !AUDIO_CaptureIsOn()) return;
  AudioProbe& p = probe;
  if (p.rounds == 0) p.mainTick = Harness_TickCount();
  ++p.rounds;
  if (Harness_TickCount() != p.mainTick) p.mainTaskRan = true;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  bool late = std::chrono::steady_clock::now() > p.deadline;
  if (p.phase == 0 && (tape->Size() >= 3 * 4096 || late)) {
    p.title = Menu_CaptureRow(0);
    p.volumeRow = Menu_CaptureRow(2);
    p.mark = tape->Size();
    p.startMs = Harness_ElapsedMs();
    KBD_PutKey(0x48);   // UP
    p.phase = 1;
  } else if (p.phase == 1 && (RaisedToneSamples(p.mark) >= 3 * 4096 || late)) {
    p.raisedRow = Menu_CaptureRow(2);
    p.redrawMs = Harness_ElapsedMs() - p.startMs;
    const DialogButton* cancel = GetDialogButton(0);
    TOUCH_OnPointer(1, cancel->x + cancel->width / 2, cancel->y + cancel->height / 2);
    p.phase = 2;
    p.pressedAt = p.rounds;
  } else if (p.phase == 2 && p.rounds - p.pressedAt >= 10) {   // 100 ms on the button
    const DialogButton* cancel = GetDialogButton(0);
    TOUCH_OnPointer(0, cancel->x + cancel->width / 2, cancel->y + cancel->height / 2);
    p.phase = 3;
  } else if (p.phase == 3 && late) {
    KBD_PutKey(ESC);   // the touch did not end it: end the loop anyway
  }
}

TEST_F(TestScreens, AudioTestRunsInALoopOfItsOwnWhileTheOutputThreadRepeatsTheTone) {
  PlayedTape played;
  tape = &played;
  AUDIO_OutStop();
  AUDIO_OutClear();
  Audio_SetDeviceFactory({[] { return std::unique_ptr<AudioSink>(new TapeSink); },
                          [] { return MakeNullAudioSource(true); }});
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  Choose("System Test");
  probe = {};
  probe.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Plat_SetYieldHook(AudioLoopHook);
  Choose("Audio I/O");
  Plat_SetYieldHook(nullptr);
  EXPECT_EQ(probe.phase, 3);
  EXPECT_LT(std::chrono::steady_clock::now(), probe.deadline) << "the touch on Cancel ended the test";
  EXPECT_FALSE(probe.mainTaskRan);
  EXPECT_EQ(probe.title, "Audio I/O Test");
  EXPECT_EQ(probe.volumeRow, " Volume = 10 [0..127; UP/DOWN]");
  EXPECT_EQ(probe.raisedRow, " Volume = 11 [0..127; UP/DOWN]");
  EXPECT_GT(probe.redrawMs, 0) << "virtual time runs on inside the loop";
  EXPECT_FALSE(AUDIO_OutIsOn());
  EXPECT_EQ(AUDIO_GetSampleRate(), 11025);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Test Menu (", 0), 0u) << Menu_CaptureScreen();
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
  Audio_SetDeviceFactory({});

  // Whole periods of the volume-10 tone, then of the volume-11 tone, with nothing else between.
  uint8_t soft[16], loud[16];
  TestAudio_Tone(10, soft);
  TestAudio_Tone(11, loud);
  auto matches = [&](const int16_t* s, const uint8_t* tone) {
    for (int i = 0; i < 16; i++)
      if (s[i] != int16_t(tone[i] * 256 - 32768)) return false;
    return true;
  };
  const std::vector<int16_t>& got = played.samples;
  ASSERT_GE(got.size(), 6u * 4096);
  size_t softPeriods = 0, loudPeriods = 0, i = 0;
  for (; i + 16 <= got.size() && matches(&got[i], soft); i += 16) ++softPeriods;
  for (; i + 16 <= got.size() && matches(&got[i], loud); i += 16) ++loudPeriods;
  EXPECT_GE(softPeriods, 3u * 4096 / 16);
  EXPECT_GE(loudPeriods, 3u * 4096 / 16);
  EXPECT_EQ(i, got.size()) << "sample " << i << " belongs to neither tone";
  tape = nullptr;
}

TEST_F(TestScreens, TouchCalibrationOffersAndStoresTheCandidateFromFourHeldTargets) {
  Choose("System Setup");
  Choose("Display setup");
  Choose("Touchscreen Calibration");
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("Touchscreen Calibration"), std::string::npos) << screen;
  EXPECT_NE(screen.find("F2,C : Clear calibration, try again"), std::string::npos);
  EXPECT_EQ(screen.find("Press ENTER/OK"), std::string::npos);
  // Targets of the 319 x 239 window: 39/279 and 29/209; each held for 1.5 s.
  const int xs[4] = {39, 279, 39, 279}, ys[4] = {29, 29, 209, 209};
  for (int i = 0; i < 4; ++i) Hold(xs[i], ys[i], 30);
  screen = Menu_CaptureScreen();
  ASSERT_NE(screen.find("Press ENTER/OK to continue"), std::string::npos) << screen;
  Press(ENTER);
  const TouchCalibration& c = TOUCH_Calibration();
  EXPECT_NEAR(c.rawLeft, 0, 2);
  EXPECT_NEAR(c.rawRight, 319, 2);
  EXPECT_NEAR(c.rawTop, 0, 2);
  EXPECT_NEAR(c.rawBottom, 239, 2);
  EXPECT_NE(Menu_CaptureRow(0).find("Display Setup"), std::string::npos) << Menu_CaptureRow(0);
  TOUCH_SetDefaultCalibration();
}

TEST_F(TestScreens, TouchCalibrationWithoutCapturedTargetsLeavesTheCalibrationAlone) {
  Choose("System Setup");
  Choose("Display setup");
  Choose("Touchscreen Calibration");
  Hold(39, 29, 30);
  Hold(39, 29, 30);   // the second target is not where the pen is
  const TouchCalibration before = TOUCH_Calibration();
  Press(ENTER);
  EXPECT_EQ(TOUCH_Calibration().rawLeft, before.rawLeft);
  EXPECT_EQ(TOUCH_Calibration().rawBottom, before.rawBottom);
}

TEST_F(TestScreens, ContrastScreenEditsPagesAndSavesOnLeaving) {
  LcdContrast_Defaults();
  Choose("System Setup");
  Choose("Display setup");
  Choose("LCD-Contrast Table");
  int point = LcdContrastUi.selected;
  ASSERT_EQ(point, LcdContrast_NearestIndex(Housekeeping.boardTemperature)) << "the point nearest the board";
  int before = LcdContrast.pwm[point];
  Press(UP);
  EXPECT_EQ(LcdContrast.pwm[point], before + 10) << "step 10" << "the point nearest 28.0 degrees, step 10";
  EXPECT_TRUE(LcdContrast_Changed());
  Press(F3);
  EXPECT_EQ(LcdContrastUi.page, 1) << "from the system menu F3 pages instead of leaving";
  Press(F2);
  EXPECT_NE(Menu_CaptureRow(0).find("Display Setup"), std::string::npos) << "F2 on page 1 leaves";
  Choose("LCD-Contrast Table");
  EXPECT_EQ(LcdContrastUi.page, 0) << "started again";
  Press(F3);
  Press(F1);
  EXPECT_NE(Menu_CaptureRow(0).find("Display Setup"), std::string::npos);
  LcdContrast_Defaults();
}

// The display language's sys.edit_contrast opens the contrast table for editing (F3 saves and
// leaves) over the page, which comes back when the screen ends.
TEST_F(TestScreens, EditContrastOfTheDisplayLanguageOpensTheContrastScreen) {
  LcdContrast_Defaults();
  while (SysMenuState() != 0) Press(ESC);
  ASSERT_EQ(INTP_RunCommandText("sys.edit_contrast", 0), 0);
  Harness_Tick(2);
  ASSERT_NE(SysMenuState(), 0) << "the contrast screen is shown";
  EXPECT_EQ(LcdContrastUi.page, 0);
  int point = LcdContrastUi.selected;
  ASSERT_GE(point, 0);
  int before = LcdContrast.pwm[point];
  Press(UP);
  EXPECT_EQ(LcdContrast.pwm[point], before + 10) << "the keys go to the contrast screen";
  Press(F3);
  EXPECT_EQ(SysMenuState(), 0) << "F3 saves and leaves; the page is shown again";
  EXPECT_FALSE(LcdContrast_Changed()) << "saved";
  LcdContrast_Defaults();
  LcdContrast_Save();
}

}  // namespace

namespace {
// The window system draws on displays of 8 and 16 bits per pixel only.
class TestWindows : public TestScreens {
 protected:
  TestWindows() { depth = 16; }
};

// Pixels that differ between two screenshots inside a rectangle.
int Changed(const HarnessImage& a, const HarnessImage& b, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h && y < a.height; ++y)
    for (int x = x0; x < x0 + w && x < a.width; ++x) {
      size_t i = 3 * (size_t(y) * a.width + x);
      n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
  return n;
}

TEST_F(TestWindows, HelpFromTheMenuIsAWindowThatPagesByItsButtonsAndCloses) {
  HarnessImage menu = Harness_Screen();
  Choose("Help");
  Harness_Tick(2);
  MWin_Window* w = SysWindows_Help();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(MWin_IsWindowVisible(w));
  EXPECT_EQ(w->x, HelpWnd.x);
  EXPECT_EQ(w->width, HelpWnd.width);
  int page = HelpWnd.page;
  // The window paints its page over the menu.
  HarnessImage shown = Harness_Screen();
  EXPECT_GT(Changed(menu, shown, HelpWnd.x, HelpWnd.y, HelpWnd.width, HelpWnd.height), 1000);
  CheckGoldenPicture("help_window_320x240", shown.width, shown.height, shown.rgb, "terminal/system/tests/golden");
  // "Next" is the middle button along the bottom.
  int nextX = HelpWnd.x + HelpWnd.width / 2, buttonY = HelpWnd.y + HelpWnd.height - 4 - HelpWnd.buttonHeight / 2;
  Harness_ScheduleTouch(nextX, buttonY, Harness_TickCount() + 1);
  Harness_Tick(4);
  EXPECT_EQ(HelpWnd.page, page >= 13 ? 1 : page + 1);
  HelpWnd_Command(HELP_ID_EXIT);
  Harness_Tick(2);
  EXPECT_FALSE(MWin_IsWindowVisible(w));
}

TEST_F(TestWindows, HelpFromTheMenuTakesTheKeysWhileOpen) {
  Choose("Help");
  Harness_Tick(2);
  ASSERT_TRUE(HelpWnd.shown);
  int row = Menu_Selected();
  ASSERT_GE(HelpWnd.linkCount, 2) << "the setup page links to the setup screens";
  Press(DOWN);
  EXPECT_EQ(HelpWnd.selectedLink, 0);
  Press(DOWN);
  EXPECT_EQ(HelpWnd.selectedLink, 1);
  Press(UP);
  EXPECT_EQ(HelpWnd.selectedLink, 0);
  EXPECT_EQ(Menu_Selected(), row) << "the menu saw none of the arrows";
  Press(ESC);
  EXPECT_FALSE(HelpWnd.shown);
  EXPECT_EQ(SysMenuState(), 1) << "ESC closed the help, not the menu";
  EXPECT_EQ(Menu_Selected(), row);
  Press(UP);
  EXPECT_EQ(Menu_Selected(), row - 1) << "with the help closed the menu has its keys again";
}

TEST_F(TestWindows, RecorderItemShowsTheRecorderWindowUntilEsc) {
  HarnessImage menu = Harness_Screen();   // the main menu with EXIT selected, as ESC leaves it
  Choose("Audio Recorder");
  Harness_Tick(2);
  MWin_Window* w = SysWindows_Recorder();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(MWin_IsWindowVisible(w));
  const AUDIO_RecorderState* r = AudioRec_Default();
  EXPECT_EQ(w->x, r->x);
  EXPECT_GT(r->width, 0);
  HarnessImage shown = Harness_Screen();
  EXPECT_GT(Changed(menu, shown, r->x, r->y, r->width, r->height), 300);
  CheckGoldenPicture("recorder_window_320x240", shown.width, shown.height, shown.rgb, "terminal/system/tests/golden");
  Press(ESC);
  EXPECT_FALSE(MWin_IsWindowVisible(w));
  EXPECT_EQ(Changed(menu, Harness_Screen(), r->x, r->y, r->width, r->height), 0) << "the menu drawn again";
  EXPECT_EQ(SysMenuState(), 1) << "back to the main menu";
}

// The menu's recorder opens the ramdisk's test file, ready to play (not playing), and records under
// its name; PLAY then plays it.
TEST_F(TestWindows, RecorderItemLoadsTheRamdiskTestFile) {
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  };
  uint8_t wav[44 + 2000];
  std::memset(wav, 0x80, sizeof wav);
  std::memcpy(wav, "RIFF", 4), put32(wav + 4, 36 + 2000), std::memcpy(wav + 8, "WAVEfmt ", 8);
  put32(wav + 16, 16), put32(wav + 20, 0x00010001), put32(wav + 24, 11025), put32(wav + 28, 11025);
  put32(wav + 32, 0x00080001), std::memcpy(wav + 36, "data", 4), put32(wav + 40, 2000);
  PFS_FileCtrlBlock f;
  PFS_InitFileCtrlBlock(&f);
  ASSERT_EQ(PFS_Create(&f, "ramdisk/test.wav", sizeof wav), 0);
  ASSERT_EQ(PFS_Write(&f, wav, sizeof wav), int(sizeof wav));
  PFS_Close(&f);
  TraceHist_Clear();
  Choose("Audio Recorder");
  Harness_Tick(2);
  AUDIO_RecorderState* r = AudioRec_Default();
  EXPECT_STREQ(r->playName, "ramdisk/test.wav");
  EXPECT_STREQ(r->recordName, "ramdisk/test.wav");
  EXPECT_TRUE(r->playLoaded);
  EXPECT_FALSE(r->playing) << "loaded, not started";
  EXPECT_EQ(r->sampleRate, 11025);
  AudioRec_Command(r, AUDIOREC_ID_PLAY);
  EXPECT_TRUE(r->playing);
  EXPECT_EQ(AllLogged().find("Can't open"), std::string::npos) << AllLogged();
  AudioRec_Command(r, AUDIOREC_ID_STOP);
  Press(ESC);
  EXPECT_EQ(PFS_Delete("ramdisk/test.wav", PFS_DRIVE_RAMDISK), 0);
}

// On a small display the help window shows its text and the recorder its title, both times apart,
// the file name and the button captions: each in a font that its rows hold.
TEST_F(TestWindows, HelpAndRecorderFitASmallDisplay) {
  const struct {
    int width, height;
  } sizes[] = {{128, 64}, {240, 128}, {320, 240}};
  for (const auto& size : sizes) {
    const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height);
    TerminalConstants.display_width = uint16_t(size.width);
    TerminalConstants.display_height = uint16_t(size.height);
    UpdateLcdFromTerminalConstants();
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
    Choose("Help");
    Harness_Tick(2);
    ASSERT_TRUE(HelpWnd.shown) << where;
    int tw, th;
    HelpWnd_TextArea(&tw, &th);
    HelpLayout shown;
    HelpWnd_Layout(HelpWnd.text, tw, th, HelpWnd.firstLine, HelpWnd.normalFont, false, &shown);
    int lines = 0;
    for (const HelpGlyph& g : shown.glyphs) lines = g.line + 1 > lines ? g.line + 1 : lines;
    EXPECT_GE(lines, 3) << where << ": the help shows its text";
    EXPECT_GE(HelpWnd.y, 0) << where;
    EXPECT_LE(HelpWnd.y + HelpWnd.height, size.height) << where;
    if (size.width == 128) {
      HarnessImage help = Harness_Screen();
      CheckGoldenPicture("help_window_128x64", help.width, help.height, help.rgb, "terminal/system/tests/golden");
    }
    Press(ESC);
    Choose("Audio Recorder");
    Harness_Tick(2);
    const AUDIO_RecorderState* r = AudioRec_Default();
    EXPECT_GE(r->y, 0) << where << ": the title bar is on the display";
    EXPECT_GE(r->x, 0) << where;
    EXPECT_LE(r->y + r->height, size.height) << where;
    EXPECT_LE(r->x + r->width, size.width) << where;
    if (size.width == 128) {
      HarnessImage rec = Harness_Screen();
      CheckGoldenPicture("recorder_window_128x64", rec.width, rec.height, rec.rgb, "terminal/system/tests/golden");
    }
    Press(ESC);
    while (SysMenuState() != 0) Press(ESC);
  }
}

// The recorder window was made at start for the display the terminal started with; shown later on a
// display of another size (from the menu, or by the display command audio.show) it lies on that one.
TEST_F(TestWindows, RecorderShowsOnTheDisplayItIsOpenedOn) {
  const struct {
    int width, height;
  } sizes[] = {{320, 240}, {800, 480}, {320, 240}};
  for (const auto& size : sizes) {
    for (bool fromMenu : {true, false}) {
      TerminalConstants.display_width = uint16_t(size.width);
      TerminalConstants.display_height = uint16_t(size.height);
      UpdateLcdFromTerminalConstants();
      MainTask_SetSysMenuRequest(fromMenu ? 1 : -1);
      Harness_Tick(2);
      if (!fromMenu) {
        while (SysMenuState() != 0) Press(ESC);
        Harness_Tick(2);
      }
      HarnessImage before = Harness_Screen();
      if (fromMenu) {
        Choose("Audio Recorder");
      } else {
        ASSERT_EQ(INTP_RunCommandText("audio.show=1", 0), 0);
      }
      Harness_Tick(2);
      const AUDIO_RecorderState* r = AudioRec_Default();
      MWin_Window* w = SysWindows_Recorder();
      ASSERT_NE(w, nullptr);
      std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) + (fromMenu ? " menu" : " audio.show");
      EXPECT_TRUE(MWin_IsWindowVisible(w)) << where;
      EXPECT_GE(r->x, 0) << where;
      EXPECT_GE(r->y, 0) << where;
      EXPECT_LE(r->x + r->width, size.width) << where;
      EXPECT_LE(r->y + r->height, size.height) << where;
      EXPECT_EQ(w->x, r->x) << where;
      EXPECT_EQ(w->width, r->width) << where;
      EXPECT_GT(Changed(before, Harness_Screen(), r->x, r->y, r->width, r->height), r->width * r->height / 2) << where;
      if (fromMenu) {
        Press(ESC);
      } else {
        ASSERT_EQ(INTP_RunCommandText("audio.show=0", 0), 0);
        Harness_Tick(2);
      }
      EXPECT_FALSE(MWin_IsWindowVisible(w)) << where;
    }
  }
}
}  // namespace

namespace {
TEST_F(TestScreens, CanTestMenuEditsSettingsAndContinuesOrEnds) {
  OpenTest("CAN-Bus-Test");
  Press(ENTER);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("CAN Test", 0), 0u) << Menu_CaptureScreen();
  const Menu_Item* t = Menu_GetTable();
  int last = 0;
  for (int i = 0; t[i].flags; ++i)
    if (!(t[i].flags & (MENU_TITLE | MENU_NOSEL))) last = i;
  Menu_Select(last);   // the menu scrolls down to bus 2's rows
  Harness_Tick(1);
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("TxCanId_2 =$1C8"), std::string::npos) << screen;
  for (int i = 0; t[i].flags; ++i)
    if (t[i].text && std::strcmp(t[i].text, "  (0-bits=DONT CARE)") == 0) Menu_Select(i);
  Harness_Tick(1);
  screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("  (0-bits=DONT CARE)"), std::string::npos) << screen;
  Choose("Continue CAN Test");
  EXPECT_EQ(Menu_CaptureRow(0), "CAN: F1=Tx(CAN1) F2=Tx(CAN2) F3=Menu");
  Press(F3);
  Choose("Exit CAN Test");
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Test Menu (", 0), 0u) << Menu_CaptureScreen();
  EXPECT_EQ(CanTest_Active, 0);
}
}  // namespace

namespace {
// Bus 2's bit rate in the "CAN Test" menu: typed over all five digits and taken when the edit ends.
void TypeBaudrate2(const char* digits) {
  KBD_PutKey(ENTER);
  Harness_Tick(2);
  for (int i = 0; i < 4; ++i) {
    KBD_PutKey(0x4B);   // LEFT: the cursor to the first digit
    Harness_Tick(1);
  }
  for (const char* d = digits; *d; ++d) {
    KBD_PutKey(*d);
    Harness_Tick(1);
  }
  KBD_PutKey(ENTER);
  Harness_Tick(2);
}

// The menu row of an item, once the menu has scrolled it into view.
std::string MenuRow(const char* label) {
  const Menu_Item* t = Menu_GetTable();
  for (int i = 0; t && t[i].flags; ++i)
    if (t[i].text && std::strncmp(t[i].text, label, std::strlen(label)) == 0 && Menu_Selected() != i) {
      Menu_Select(i);
      Harness_Tick(1);
      break;
    }
  std::string screen = Menu_CaptureScreen();
  size_t at = screen.find(label);
  return at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
}

TEST_F(TestScreens, CanTestBaudrate2ThatTheLayerRefusesIsReportedAndBus2KeepsItsRate) {
  int before = CanDrv_BusRate[1];
  char shown[32];
  std::snprintf(shown, sizeof shown, "Baudrate2 =%05d", before);
  OpenTest("CAN-Bus-Test");
  Press(ENTER);
  EXPECT_EQ(MenuRow("Baudrate2"), shown) << "the menu opens with the rate bus 2 runs at";
  Choose("Baudrate2", false);
  TypeBaudrate2("00250");
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("CAN-Init-Error, or"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Baudrate \"250\" not supported !"), std::string::npos) << screen;
  Press(' ');
  EXPECT_EQ(MenuRow("Baudrate2"), shown) << Menu_CaptureScreen();
  EXPECT_EQ(CanDrv_BusRate[1], before);
}

// The terminal's CAN runs over CAN-via-UDP to a plain socket here, which sees what the layer sends:
// the bit-timing command of each bus that is initialised and the frames sent.
class CanTestOverUdp : public TestScreens {
 protected:
  void SetUp() override {
    wire = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(wire, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(wire, reinterpret_cast<sockaddr*>(&a), &len);
    timeval tv{0, 20000};
    setsockopt(wire, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ini = "/tmp/vistrel_cantest_" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=1\nCvUDP_LocalIP=127.0.0.1\n"
                 "CvUDP_RemoteIP=127.0.0.1\nCvUDP_local_server_port=0\nCvUDP_remote_server_port=%d\n",
                 ntohs(a.sin_port));
    std::fclose(f);
    std::string error;
    savedInterface = CanIntfSettings;
    ASSERT_TRUE(Harness_LoadIni(ini.c_str(), &error)) << error;
    TestScreens::SetUp();
  }
  void TearDown() override {
    TestScreens::TearDown();
    // The adapter of the ini goes with the test: later boots of the process run without the link.
    UCAN_Exit();
    CanIntfSettings = savedInterface;
    UCAN_ApplySettings(&CanIntfSettings);
    close(wire);
    std::remove(ini.c_str());
  }
  // Blocks of the datagrams that arrived since the last call: (type, payload).
  std::vector<std::pair<int, std::vector<uint8_t>>> Take() {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    uint8_t buf[2048];
    for (;;) {
      ssize_t n = recv(wire, buf, sizeof buf, 0);
      if (n < 0) break;
      for (ssize_t at = 0; at + 4 <= n;) {
        int size = buf[at + 2] | buf[at + 3] << 8;
        if (at + 4 + size > n) break;
        out.push_back({buf[at], std::vector<uint8_t>(buf + at + 4, buf + at + 4 + size)});
        at += 4 + size;
      }
    }
    return out;
  }
  int wire = -1;
  std::string ini;
  CanInterfaceSettings savedInterface{};
};

TEST_F(CanTestOverUdp, Baudrate2IsAppliedToBus2AndShownAndBus2SendsAfterwards) {
  OpenTest("CAN-Bus-Test");
  Press(ENTER);
  Choose("Baudrate2", false);
  Take();
  TypeBaudrate2("00250");
  // The layer's bit-timing command: bus 3 of the link is the terminal's bus 2.
  int timingsBus2 = 0, timingsOther = 0;
  for (const auto& [type, payload] : Take()) {
    if (type != 3 || payload.size() < 8 || payload[0] != 20) continue;
    uint32_t rate = payload[4] | payload[5] << 8 | payload[6] << 16 | uint32_t(payload[7]) << 24;
    if (payload[2] == 3 && rate == 250) ++timingsBus2;
    else ++timingsOther;
  }
  EXPECT_EQ(timingsBus2, 1);
  EXPECT_EQ(timingsOther, 0) << "bus 1 is left alone";
  EXPECT_EQ(CanDrv_BusRate[1], 250);
  EXPECT_EQ(CanDrv_Settings[1].kbitPerSec, 250);
  EXPECT_EQ(MenuRow("Baudrate2"), "Baudrate2 =00250") << Menu_CaptureScreen();
  EXPECT_EQ(Menu_CaptureScreen().find("CAN-Init-Error"), std::string::npos);

  Choose("Continue CAN Test");
  Press(F2);
  int frames = 0;
  for (const auto& [type, payload] : Take()) frames += type == 4;
  EXPECT_EQ(frames, 1) << "the test frame went out on bus 2";
  EXPECT_NE(Menu_CaptureScreen().find("tx2: 1c8 8 "), std::string::npos) << Menu_CaptureScreen();
  Press(ENTER);
  EXPECT_EQ(MenuRow("Baudrate2"), "Baudrate2 =00250") << "the menu shows the rate bus 2 runs at";
}
}  // namespace
