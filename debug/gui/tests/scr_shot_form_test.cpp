/*
 * Drives the screenshot form without a real link: the fixture replaces the form's link hooks with
 * stubs, and a helper fills the global Screenshot as if a picture had come in. Tests call the
 * form's click, show and timer handlers directly, so a state change becomes visible only at the
 * next such call. The usual order is show, start, arrival, timer tick, then copy or close.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>

#include "debug/gui/scr_shot_form.h"
#include "link/remote_link.h"

namespace {
int requests = 0;
int Request() { return ++requests, 1; }
int Connected() { return 6; }
int NotConnected() { return 0; }

// The link's state once a w x h picture of 16 bits per pixel has arrived, every pixel `value`.
void Arrived(int w, int h, uint16_t value) {
  // Releases the previous picture first, as the buffer pointer is overwritten below.
  FreeScreenshot();
  // Widening before the multiplication keeps large sizes from overflowing int; 20 x 10 gives 400
  // bytes.
  const int64_t size = int64_t(w) * h * 2;
  Screenshot.buffer = static_cast<uint8_t*>(malloc(size_t(size)));
  for (int64_t i = 0; i < size; i += 2) {
    // Low byte first: 0xF800 is stored as 00 F8.
    Screenshot.buffer[i] = uint8_t(value);
    Screenshot.buffer[i + 1] = uint8_t(value >> 8);
  }
  // Received equals capacity, so no bytes are outstanding.
  Screenshot.capacity = Screenshot.received = size;
  Screenshot.width = w;
  Screenshot.height = h;
  Screenshot.bits = 16;
  Screenshot.status = 7;
}

struct ShotForm : ::testing::Test {
  TScrShot1 form;
  void SetUp() override {
    requests = 0;
    form.view.request = Request;
    form.view.protocolState = Connected;
    form.view.pollLink = nullptr;
  }
  // Screenshot is global, so a picture left here would carry over into the next test.
  void TearDown() override { FreeScreenshot(); }
};
}  // namespace

TEST_F(ShotForm, StartIsOnlyOfferedWhenConnected) {
  form.show();
  EXPECT_TRUE(form.Btn_Start->isEnabled());
  EXPECT_EQ(form.Ed_StatusLine->text(), "Connected to target. Ready to start.");
  form.view.protocolState = NotConnected;
  form.FormShow();
  EXPECT_FALSE(form.Btn_Start->isEnabled());
  EXPECT_EQ(form.Ed_StatusLine->text(), "Not connected to target. Can't take a screenshot.");
  // The picture's place says what is needed.
  EXPECT_EQ(form.Img_Screenshot->text(), "To take a screenshot, connect the terminal first:\n"
                                         "Transfer, \"Connect remote device (for remote control or screenshot)\".");
  form.view.protocolState = Connected;
  form.FormShow();
  EXPECT_TRUE(form.Img_Screenshot->text().isEmpty());
}

// Disconnect while the window is open: the next tick says so and greys Start; a screenshot under way
// is given up; a new connection offers Start again.
TEST_F(ShotForm, TheConnectionEndingOrComingIsShownAtOnce) {
  // Static, so that the lambda below can count without a capture; the reset covers repeated runs
  // in one process.
  static int ended = 0;
  ended = 0;
  form.view.endRequest = [] { ++ended; };
  form.show();
  form.Btn_StartClick();
  form.view.protocolState = NotConnected;
  form.Timer1Timer();
  EXPECT_FALSE(form.Btn_Start->isEnabled());
  EXPECT_EQ(form.Ed_StatusLine->text(), "Not connected to target. Can't take a screenshot.");
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(form.view.Waiting());
  form.view.protocolState = Connected;
  form.Timer1Timer();
  EXPECT_TRUE(form.Btn_Start->isEnabled());
  EXPECT_EQ(form.Ed_StatusLine->text(), "Connected to target. Ready to start.");
}

TEST_F(ShotForm, ReceivedPictureIsShownCopiedAndSaved) {
  form.show();
  form.Btn_StartClick();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(form.Ed_StatusLine->text(), "Started screenshot via CAN");
  Arrived(20, 10, 0xF800);   // red
  form.Timer1Timer();
  ASSERT_EQ(form.Picture().size(), QSize(20, 10));
  // The five red bits of 0xF800 are 31, and 31 * 8 = 248, hence not 255. The last pixel is checked
  // to cover the far corner.
  EXPECT_EQ(form.Picture().pixelColor(19, 9), QColor(248, 0, 0));
  EXPECT_EQ(form.Ed_StatusLine->text(), "Receiving scan line 10 of 10");
  form.Btn_CopyClick();
  // QImage comparison depends on the format, so the clipboard's image is converted first.
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), form.Picture());
  const QString path = QString::fromStdString(::testing::TempDir()) + "/shot_form.bmp";
  // A file left by an earlier run could otherwise pass for the one saved here.
  QFile::remove(path);
  form.chooseSaveFile = [&] { return path; };
  form.Btn_OKClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.saveDialogs, 1);
  QImage saved(path);
  ASSERT_EQ(saved.size(), QSize(20, 10));
  EXPECT_EQ(saved.pixelColor(0, 0), QColor(248, 0, 0));
}

TEST_F(ShotForm, SmallPictureClosesWithoutADialog) {
  form.show();
  form.Btn_StartClick();
  Arrived(8, 8, 0);
  form.Timer1Timer();
  // Shows that a picture did arrive, so the missing dialog is not down to an empty form.
  ASSERT_EQ(form.Picture().size(), QSize(8, 8));
  form.Btn_OKClick();
  EXPECT_EQ(form.saveDialogs, 0);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}
