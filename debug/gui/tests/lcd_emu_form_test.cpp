#include <gtest/gtest.h>

#include "tests/support/terminal_harness.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "debug/edited_object_mark.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/hot_spots.h"
#include "debug/object_marks.h"
#include "terminal/core/key_names.h"
#include "link/page_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/intp_commands.h"
#include "terminal/display/object_areas.h"

#include <QClipboard>
#include <QFile>
#include <fstream>
#include <unistd.h>
#include "terminal/display/lcd_sim.h"
#include "platform/ini_file.h"
#include "shell/sim_host_services.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include <QMenu>
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_lcd.h"
#include "terminal/core/tick_timer.h"
#include <cstring>

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {
struct EmuForm : ::testing::Test {
  void SetUp() override {
    InstallSimHostServices();   // as the tool does at start: the PC key map follows the layout
    LCD_SetGeometry(32, 16, 16, 1);
    LCD_Init();
    // The window shows the frame kept after the last display update: that of the cleared screen,
    // not one an earlier test's application left.
    SnapshotFrameBufferAfterLcdUpdate();
    KBD_Init();
    BIOS_SkipMessages(nullptr);
    LcdEmuMarking = LcdEmuMarkOptions{};
    EditedObjectMark.on = 0;
    ClearObjectAreas();
    LcdEmu_ClearHotSpots();
    RunMode = 1;
  }
  void TearDown() override { RunMode = 0; }
};
}  // namespace

TEST_F(EmuForm, KeysReachTheKeyMatrixAndAutoRepeatReleasesAreDropped) {
  TLcdEmuForm form(nullptr);
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, kWindowWaitMs));
  QTest::keyPress(&form, Qt::Key_F1);
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&form, &repeatRelease);
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  KBD_ScanMatrix();   // the terminal has seen the press
  QTest::keyRelease(&form, Qt::Key_F1);
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
}

TEST_F(EmuForm, WheelStepsBecomeEncoderSteps) {
  TLcdEmuForm form(nullptr);
  form.show();
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&form, &wheel);
  auto msgs = Harness_TakeInputMessages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].code, MSG_ENCODER);
  EXPECT_EQ(int16_t(msgs[0].param1 & 0xFFFF), 2);
}

TEST_F(EmuForm, ClickIsTouchAtLcdCoordinates) {
  TLcdEmuForm form(nullptr);
  form.resize(200, 200);
  form.show();
  form.Relayout(true, false);
  ASSERT_GE(form.ZoomX(), 32);
  QPoint at(40, 20);
  QTest::mousePress(form.Image1, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form.Image1, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(Harness_TakeInputMessages().empty()) << "touch goes through the main timer";
  EmuMouse_FeedTouch(&form.Mouse());
  auto msgs = Harness_TakeInputMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].code, MSG_PENDOWN);
  EXPECT_EQ(msgs[0].param1, 40 * 16 / form.ZoomX());
  EXPECT_EQ(msgs[0].param2, 20 * 16 / form.ZoomY());
  EXPECT_EQ(msgs[1].code, MSG_PENUP);
}

TEST_F(EmuForm, OptionsAndPositionRoundTripThroughTheSettings) {
  IniFile ini;
  {
    TLcdEmuForm form(&ini);
    form.move(120, 80);
    form.resize(300, 250);
    form.SetBottomPanelVisible(false);
    form.SaveSettings();
  }
  EXPECT_EQ(ini.ReadInteger("LcdEmuWindow", "Width", 0), 300);
  EXPECT_EQ(ini.ReadInteger("LcdEmuWindow", "ShowBottomPanel", 1), 0);
  TLcdEmuForm again(&ini);
  EXPECT_EQ(again.width(), 300);
  EXPECT_FALSE(again.TC_BottomPanel->isVisibleTo(&again));
}

TEST_F(EmuForm, DevicePhotoPlacesTheLcdInsideIt) {
  QImage photo(100, 60, QImage::Format_RGB32);
  photo.fill(QColor(128, 128, 128));
  for (int y = 22; y < 38; ++y)   // the display area, around the photo's centre
    for (int x = 35; x < 67; ++x) photo.setPixel(x, y, qRgb(0, 0, 0));
  std::string path = ::testing::TempDir() + "/lcdsim_photo_" + std::to_string(getpid()) + ".bmp";
  ASSERT_TRUE(photo.save(QString::fromStdString(path)));
  IniFile ini;
  ini.WriteString("LcdEmuWindow", "BackgndImage", path);
  TLcdEmuForm form(&ini);
  form.resize(300, 300);
  form.show();
  form.Relayout(false, false);
  EXPECT_TRUE(form.Img_Background->isVisible());
  EXPECT_EQ(form.Image1->x(), 34 * form.ZoomX() / 16);
  EXPECT_EQ(form.Image1->y(), 21 * form.ZoomY() / 16);
}

TEST_F(EmuForm, TimerShowsTheSnapshot) {
  TLcdEmuForm form(nullptr);
  form.show();
  LcdSim.redrawRequest = 1;
  form.Timer1Timer();
  EXPECT_EQ(form.Picture().width(), 32);
  EXPECT_EQ(form.Picture().height(), 16);
  // Converted straight into the window's picture: the same pixels as the conversion into a bitmap.
  LCD_SetFgColor(0xF81F);
  LCD_FillBox(3, 2, 20, 9, 0xFF, 0x55);
  SnapshotFrameBufferAfterLcdUpdate();
  LcdSim.redrawRequest = 1;
  form.Timer1Timer();
  LcdSim_Bitmap want;
  LcdSim_FrameBufferToBitmap(SIM_GetEmulatorFrame(), &want);
  ASSERT_EQ(form.Picture().width(), want.width);
  ASSERT_EQ(form.Picture().height(), want.height);
  int differing = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      differing += (form.Picture().pixel(x, y) & 0xFFFFFF) != (want.pixels[size_t(y) * want.width + x] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
}

// The display's size changes (an application sets its own, with one frame buffer) while the snapshot
// still holds the rows of the old size: until the terminal's next display update the window shows the
// cleared screen at the new size, never the old rows read with the new row length. That update is
// taken from the buffer on the glass, not from the second one, which one buffer leaves undrawn with
// the old picture in it.
TEST_F(EmuForm, SizeChangeShowsTheClearedScreenUntilTheNextDisplayUpdate) {
  TLcdEmuForm form(nullptr);
  form.show();
  LCD_SetFgColor(0xFFFF);
  LCD_FillBox(0, 0, 31, 7, 0xFF, 0xFF);   // the upper half white
  SnapshotFrameBufferAfterLcdUpdate();
  form.Timer1Timer();
  ASSERT_EQ(form.Picture().pixel(0, 0) & 0xFFFFFF, 0xF8FCF8u);
  LCD_SetGeometry(64, 8, 16, 0);
  LCD_Init();
  for (int tick = 0; tick < 4; ++tick) form.Timer1Timer();   // the fourth lays the window out anew
  ASSERT_EQ(form.Picture().size(), QSize(64, 8));
  int notCleared = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) notCleared += (form.Picture().pixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_EQ(notCleared, 0);
  LCD_FillBox(60, 0, 63, 7, 0xFF, 0xFF);   // the terminal's next update, at the new size
  SnapshotFrameBufferAfterLcdUpdate();
  form.Timer1Timer();
  EXPECT_EQ(form.Picture().pixel(63, 7) & 0xFFFFFF, 0xF8FCF8u);
  EXPECT_EQ(form.Picture().pixel(0, 0) & 0xFFFFFF, 0u);
}

// The window's own timer makes a new picture only when what the display shows changed: an application
// that draws the same pixels on every display update costs no conversion and no repaint, nor do
// object marks that stay as they are, while a changed pixel, a changed palette entry, the blink
// phase's other buffer and the selected object's blinking mark are shown at once.
TEST_F(EmuForm, TimerMakesANewPictureOnlyWhenTheShownDisplayChanged) {
  struct Case {
    const char* what;
    int bitsPerPixel, twoBuffers;
    void (*change)();
    void (*setup)() = nullptr;
  } cases[] = {
      {"a pixel", 16, 0, [] { LCD_SetFgColor(0x07E0), LCD_SetPixel(20, 12); }},
      {"a palette entry", 4, 0,
       [] {
         uint8_t table[LCD_PALETTE_SIZE];
         std::memcpy(table, LCD_GetPaletteBlock(), sizeof table);
         table[3] ^= 15;   // entry 0, the background's red
         SIM_SetLcdPalette(table, 0);
       }},
      {"the blink phase", 1, 1, [] { TimState.lcdFlushCountdown = 0; }},
      {"a selected object's mark", 16, 0, [] { LcdEmuMarking.selectedObject = 0; },
       [] {
         RunMode = 0;
         LcdEmuMarking.markAllAreas = 2;
         RegisterObjectArea(2, 2, 21, 13, 7, 0);
       }},
  };
  for (const Case& c : cases) {
    LcdEmuMarking = LcdEmuMarkOptions{};
    ClearObjectAreas();
    RunMode = 1;
    if (c.setup) c.setup();
    LCD_SetGeometry(32, 16, c.bitsPerPixel, c.twoBuffers);
    LCD_Init();
    TimState.lcdFlushCountdown = 60000;   // no blink but the one a case asks for
    LCD_SetDrawMode(LCD_MODE_BLINK);      // with two buffers: this box in the first only
    LCD_FillBox(24, 2, 29, 7, 0xFF, 0xFF);
    LCD_SetDrawMode(LCD_MODE_NORMAL);
    TLcdEmuForm form(nullptr);
    form.show();
    // After each of the window's ticks the terminal's display update: the application draws the
    // same box again.
    int ticks = 0;
    QObject::connect(form.Timer1, &QTimer::timeout, &form, [&ticks] {
      ++ticks;
      LCD_SetFgColor(0xF800);
      LCD_FillBox(2, 2, 9, 9, 0xFF, 0xFF);
      SnapshotFrameBufferAfterLcdUpdate();
      LCD_Flush();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2 && !form.Image1->pixmap().isNull(); }, kWindowWaitMs)) << c.what;
    const qint64 shown = form.Image1->pixmap().cacheKey();
    const QImage before = form.Picture().copy();
    const int from = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= from + 3; }, kWindowWaitMs)) << c.what;
    EXPECT_EQ(form.Image1->pixmap().cacheKey(), shown) << c.what << ": the same pixels drawn again";
    c.change();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Image1->pixmap().cacheKey() != shown; }, kWindowWaitMs)) << c.what;
    EXPECT_NE(form.Picture(), before) << c.what;
  }
  LcdEmuMarking = LcdEmuMarkOptions{};
  ClearObjectAreas();
}

TEST_F(EmuForm, EditedObjectMarkerFollowsTheRecordAtTheZoomedPosition) {
  TLcdEmuForm form(nullptr);
  form.show();
  EditedObjectMark = {1, 4, 11, 2, 5};
  form.Timer1Timer();
  EXPECT_TRUE(form.Shp_MarkerRect->isVisible());
  EXPECT_EQ(form.Shp_MarkerRect->geometry(),
            QRect(form.Image1->x() + 4 * form.ZoomX() / 16, form.Image1->y() + 2 * form.ZoomY() / 16,
                  8 * form.ZoomX() / 16, 4 * form.ZoomY() / 16));
  EditedObjectMark.on = 0;
  form.Timer1Timer();
  EXPECT_FALSE(form.Shp_MarkerRect->isVisible());
}

TEST_F(EmuForm, PhotoIsReadByTheCheckedBmpReader) {
  const std::string dir = ::testing::TempDir();
  QImage wide(480, 20, QImage::Format_RGB32);   // rows longer than the icon cache takes
  wide.fill(QColor(10, 20, 30));
  wide.setPixel(479, 0, qRgb(200, 100, 50));
  ASSERT_TRUE(wide.save(QString::fromStdString(dir + "/wide.bmp")));
  QImage loaded = LoadPhoto(dir + "/wide.bmp");
  ASSERT_EQ(loaded.size(), QSize(480, 20));
  EXPECT_EQ(loaded.pixelColor(479, 0), QColor(200, 100, 50));
  EXPECT_EQ(loaded.pixelColor(0, 19), QColor(10, 20, 30));
  QImage indexed = wide.convertToFormat(QImage::Format_Indexed8);
  ASSERT_TRUE(indexed.save(QString::fromStdString(dir + "/indexed.bmp")));
  EXPECT_EQ(LoadPhoto(dir + "/indexed.bmp").pixelColor(479, 0), QColor(200, 100, 50));
  // A file cut short, and one that is no BMP, give no photo.
  QFile full(QString::fromStdString(dir + "/wide.bmp"));
  ASSERT_TRUE(full.open(QIODevice::ReadOnly));
  const QByteArray bytes = full.readAll();
  QFile cut(QString::fromStdString(dir + "/cut.bmp"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(bytes.left(bytes.size() - 100));
  cut.close();
  EXPECT_TRUE(LoadPhoto(dir + "/cut.bmp").isNull());
  ASSERT_TRUE(wide.save(QString::fromStdString(dir + "/photo.png"), "PNG"));
  EXPECT_TRUE(LoadPhoto(dir + "/photo.png").isNull());
}

TEST_F(EmuForm, PhotoHotSpotsPressKeysAndShowLeds) {
  QImage photo(100, 60, QImage::Format_RGB32);
  photo.fill(QColor(128, 128, 128));
  const std::string path = ::testing::TempDir() + "/lcdsim_hotspots.bmp";
  ASSERT_TRUE(photo.save(QString::fromStdString(path)));
  std::ofstream(::testing::TempDir() + "/lcdsim_hotspots.txt")
      << "key_area 2, 2, 20, 12, F1, 0\r\nled_area 0, 90, 50, 4, 0x000040, 0x00FF00\r\nlcd_area 40, 22, 71, 37\r\n";
  IniFile ini;
  ini.WriteString("LcdEmuWindow", "BackgndImage", path);
  TLcdEmuForm form(&ini);
  form.resize(300, 300);
  form.show();
  form.Relayout(false, false);
  EXPECT_EQ(form.Image1->x(), 40 * form.ZoomX() / 16);   // from the file, not from the photo
  const QPoint key(10 * form.ZoomX() / 16, 6 * form.ZoomY() / 16);
  QTest::mousePress(form.Img_Background, Qt::LeftButton, {}, key);
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  KBD_ScanMatrix();
  QTest::mouseRelease(form.Img_Background, Qt::LeftButton, {}, key);
  EXPECT_EQ(KBD.matrix[0] & 1, 0);
  IntpLeds[0].pattern = 0xFF;
  form.Timer1Timer();
  EXPECT_EQ(form.PaintedPhoto().pixelColor(90, 50), QColor(0, 255, 0));
  IntpLeds[0].pattern = 0;
  form.Timer1Timer();
  EXPECT_EQ(form.PaintedPhoto().pixelColor(90, 50), QColor(64, 0, 0));
  EXPECT_FALSE(form.Shp_LED[0]->isVisible());   // the photo shows LED 0 itself
  EXPECT_TRUE(form.Shp_LED[1]->isVisible());
  LcdEmu_ClearHotSpots();
}

TEST_F(EmuForm, ObjectMarksAreBlendedIntoThePictureAndItsCopy) {
  RunMode = 0;
  LcdEmuMarking.markAllAreas = 2;
  ClearObjectAreas();
  RegisterObjectArea(2, 2, 21, 13, 7, 0);
  TLcdEmuForm form(nullptr);
  form.show();
  LcdSim.redrawRequest = 1;
  form.Timer1Timer();
  const QImage& pic = form.Picture();
  ASSERT_EQ(pic.size(), QSize(32, 16));
  // Inside the frames and away from the label: the background blended with id 7's green (0, 192, 0)
  // at 96/255.
  const QColor outside = pic.pixelColor(30, 15), inside = pic.pixelColor(18, 11);
  auto blend = [](int base, int mark) { return base + (mark - base) * 96 / 255; };
  EXPECT_NEAR(inside.red(), blend(outside.red(), 0), 2);
  EXPECT_NEAR(inside.green(), blend(outside.green(), 192), 2);
  form.MI_CopyImageToClipboardClick();
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), pic.convertToFormat(QImage::Format_RGB32));
  LcdEmuMarking.markAllAreas = 0;
  form.Timer1Timer();
  EXPECT_EQ(form.Picture().pixelColor(18, 11), outside);
  ClearObjectAreas();
  LcdEmuMarking.markAllAreas = 1;
}

// The bottom panel's labels: the number of marked areas, the selected object (stopped) or the
// function keys (running); the digital I/O captions; the mark-all item's caption and tick by mode.
TEST_F(EmuForm, BottomPanelTellsMarksSelectionAndKeysAndTheMenuTheMarkingMode) {
  RunMode = 0;
  LcdEmuMarking.markAllAreas = 2;
  ClearObjectAreas();
  RegisterObjectArea(2, 2, 21, 13, 7, 0);
  RegisterObjectArea(0, 0, 5, 5, 3, 4);
  std::snprintf(Page.lines[3].cmd.u.displ.format, sizeof Page.lines[3].cmd.u.displ.format, "Speed: ***.* km/h");
  Page.lines[3].cmd.type = LINE_DISPLAY;
  TLcdEmuForm form(nullptr);
  form.show();
  LcdEmuMarking.selectedObject = 1;
  LcdSim.redrawRequest = 1;
  form.Timer1Timer();
  EXPECT_EQ(form.Lab_Key->text(), "2 areas marked");
  EXPECT_EQ(form.Lab_msg_string->text(), "Sel: #3:4 (0:0)..(5:5)   Speed: ***.* km/h");
  EXPECT_EQ(form.Lab_DigitalInputs->text(), "digital inputs :");
  EXPECT_EQ(form.Lab_DigitalOutputs->text(), "digital outputs :");

  RunMode = 1;
  LcdSim.redrawRequest = 1;
  form.Timer1Timer();
  EXPECT_EQ(form.Lab_msg_string->text(), "F-Keys: 0000000000000000");
  EXPECT_EQ(form.Lab_Key->text(), "") << "running: nothing is marked";

  struct Case { int mode; const char* caption; bool ticked; } cases[] = {
      {0, "Mark &all objects : Never ...", false},
      {1, "Mark &all objects : On CONTROL key ...", true},
      {2, "Mark &all objects : Always (unless simulating) ...", true}};
  QAction* item = form.PMenu_LcdSimulatorSettings->findChild<QMenu*>("MI_MarkAll")->menuAction();
  for (const Case& c : cases) {
    LcdEmuMarking.markAllAreas = c.mode;
    emit form.PMenu_LcdSimulatorSettings->aboutToShow();
    EXPECT_EQ(item->text(), c.caption);
    EXPECT_EQ(item->isChecked(), c.ticked) << c.mode;
  }
  bool hotspots = false;
  for (QAction* a : form.PMenu_LcdSimulatorSettings->actions()) hotspots |= a->text() == "Mark &background hotspots";
  EXPECT_TRUE(hotspots);
  Page.lines[3].cmd.type = LINE_UNUSED;
  ClearObjectAreas();
  LcdEmuMarking.markAllAreas = 1;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
