/*
 * Fetches a picture from the connected device and paints it as its data arrives. Start sends a
 * request, the link code fills the shared Screenshot record, and a 50 ms timer reads and clears
 * that record's status bits, polling the link itself when no transfer thread does. Each redraw
 * converts the data received so far into the picture member, which Copy and OK then use. The timer
 * starts when the window is shown and is stopped after the modal loop ends.
 */
#include "shell/gui/screenshot_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "can/ucan_layer.h"
#include "link/remote_link.h"
#include "link/terminal_protocol.h"
#include "link/transfer_host.h"
#include "link/transfer_sequencer.h"
#include "platform/clock.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/screenshot_image.h"
#include "shell/translation.h"

namespace {
// Nanoseconds to whole milliseconds, so 250,000,000 gives 250. The values are only subtracted from
// each other.
int64_t NowMs() { return Plat_NowNs() / 1'000'000; }
bool TargetConnected() {
  int s = TransferSeq.state;
  return s == SEQ_READING || s == SEQ_DONE || s == SEQ_RESPONDER;
}
}  // namespace

TScrShot1::TScrShot1(QWidget* parent) : QDialog(parent) {
  setObjectName("ScrShot1");
  setWindowTitle("Screenshot via CAN");
  setMinimumSize(360, 350);
  auto* layout = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("SB_ShotImage");
  Img_Screenshot = new QLabel;
  Img_Screenshot->setObjectName("Img_Screenshot");
  scroll->setWidget(Img_Screenshot);
  scroll->setWidgetResizable(false);
  layout->addWidget(scroll, 1);
  auto* info = new QHBoxLayout;
  Shp_BusyLed = new QLabel(this);
  Shp_BusyLed->setObjectName("Shp_BusyLed");
  Shp_BusyLed->setFixedSize(14, 14);
  Lab_ImageDescription = new QLabel(this);
  Lab_ImageDescription->setObjectName("Lab_ImageDescription");
  info->addWidget(Shp_BusyLed);
  info->addWidget(Lab_ImageDescription, 1);
  layout->addLayout(info);
  Ed_StatusLine = new QLineEdit(this);
  Ed_StatusLine->setObjectName("Ed_StatusLine");
  Ed_StatusLine->setReadOnly(true);
  Ed_StatusLine->setStyleSheet("background: palette(button);");
  layout->addWidget(Ed_StatusLine);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Push buttons in a dialog are otherwise automatic default buttons, and the Enter key would
    // press one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  Btn_Start = button("Btn_Start", "Start !", "Start reading a screenshot from the remote device");
  Btn_OK = button("Btn_OK", "OK", "Save screenshot as file and close window");
  Btn_Cancel = button("Btn_Cancel", "Cancel", "Close this window without saving the screenshot");
  Btn_Copy = button("Btn_Copy", "&Copy", "Copy bitmap into the windows clipboard");
  Btn_Help = button("Btn_Help", "&Help", "");
  layout->addLayout(buttons);
  Timer1 = new QTimer(this);
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Btn_Start, &QPushButton::clicked, this,
          [this] { Btn_StartClick(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
  connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(Btn_Copy, &QPushButton::clicked, this, [this] {
    if (!picture.isNull()) QApplication::clipboard()->setImage(picture);
  });
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(1600); });
}

void TScrShot1::Status(const QString& text) { Ed_StatusLine->setText(text); }
void TScrShot1::SetLed(const char* colour) {
  Shp_BusyLed->setStyleSheet(QString("background: %1; border-radius: 7px;").arg(colour));
}

// The base class handles the event first; FormShow then sets the state anew for each showing and
// starts the timer.
void TScrShot1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TScrShot1::FormShow() {
  Status("");
  SetLed("grey");
  bool connected = TargetConnected();
  Status(connected ? "Connected to target. Ready to start." : "Not connected to target. Can't take a screenshot.");
  // The connection is looked up here, when the window is shown, and not by the timer.
  Btn_Start->setEnabled(connected);
  Timer1->start();
}

void TScrShot1::Btn_StartClick(bool shiftHeld) {
  // The line count has to return to zero, because ScrShot_DrawReceived does nothing once it has
  // reached the picture's height. A picture already there is painted blue, so that the new lines
  // stand out.
  lines_ = pixels_ = 0;
  if (!picture.isNull()) picture.fill(Qt::blue);
  periodic = shiftHeld ? 1 : 0;
  Status(RequestScreenshot() ? "Started screenshot via CAN" : "Failed to started screenshot via CAN");
  lastRedrawMs_ = NowMs();
}

// Handles three bits of the status: 1 announces a picture with its size, 2 reports new data and 4
// the end of the picture. Each bit is cleared when it is handled, so that it counts once.
void TScrShot1::Timer1Timer() {
  if (!isVisible()) return;
  // Poll the link while no transfer thread does it and a bus is open.
  if (!TransferHost.threadAlive && UCAN_IsChannelOpen(0) == 1) {
    KLV_Prot_HandleCanRx(100);
    SetLed("lime");
  }
  if (Screenshot.status & 1) {
    Screenshot.status &= ~1;
    width_ = Screenshot.width;
    height_ = Screenshot.height;
    lines_ = pixels_ = 0;
    Status(QString("Receiving %1 * %2 pixels ...").arg(width_).arg(height_));
  }
  bool complete = Screenshot.status & 4;
  // New data is drawn at most about every 100 ms, since each redraw converts everything received
  // so far. The end of the picture is drawn at once, or its last lines could stay out.
  if (((Screenshot.status & 2) && NowMs() - lastRedrawMs_ > 100) || complete) {
    Screenshot.status &= ~(2 | 4);
    ScrShot_DrawReceived();
    lastRedrawMs_ = NowMs();
    // Each partial redraw puts the next periodic request off by another 500 ms, which is ten ticks
    // of 50 ms.
    if (periodic && !complete) countdownMs = 500;
  }
  // A new request waits until the countdown has run out, no picture is announced and some data has
  // come in. The following one is then at least 2000 ms away, even if this one fails.
  if (periodic && countdownMs <= 0 && Screenshot.announced == 0 && Screenshot.received > 0) {
    countdownMs = 2000;
    if (RequestScreenshot()) Status("Started periodic update");
  }
  if (countdownMs > 0) countdownMs -= Timer1->interval();
}

void TScrShot1::ScrShot_DrawReceived() {
  const ScreenshotRec& s = Screenshot;
  int w = s.width, h = s.height, b = s.bits;
  // Nothing is drawn before a size, a pixel depth and a buffer are known.
  if (w <= 0 || h <= 0 || b <= 0 || !s.buffer) return;
  if (lines_ >= h) return;
  // The converter writes one 32-bit value per pixel into one continuous block. This format has no
  // gaps between lines, whereas RGB888 pads them: 321 pixels need 963 bytes and occupy 964.
  QImage work(w, h, QImage::Format_ARGB32);
  if (work.isNull()) {
    Status("Could not create an off-screen bitmap !");
    return;
  }
  // A picture of the same size is the starting point, so during a periodic update the old lines
  // stay visible until new ones replace them.
  if (picture.size() == work.size()) work = picture.convertToFormat(QImage::Format_ARGB32);
  else work.fill(Qt::blue);
  ScrShotProgress p = ScrShot_Convert(s.buffer, s.capacity, s.received, w, h, b,
                                      reinterpret_cast<uint32_t*>(work.bits()));
  // A negative line count reports a failed conversion; the picture shown so far is kept.
  if (p.linesDone < 0) return;
  lines_ = p.linesDone;
  pixels_ = p.pixelsDone;
  Status(QString("Receiving scan line %1 of %2").arg(lines_).arg(h));
  Lab_ImageDescription->setText(QString("%1 * %2 pixels, %3 bit per pixel").arg(w).arg(h).arg(b));
  picture = work.convertToFormat(QImage::Format_RGB888);
  Img_Screenshot->setPixmap(QPixmap::fromImage(picture));
  // The scroll area does not resize its content, so the label must take the picture's size itself
  // for the scroll bars to fit.
  Img_Screenshot->resize(picture.size());
}

void TScrShot1::Btn_OKClick() {
  // Without a picture larger than 8 by 8 pixels there is nothing to save, and OK just closes the
  // window.
  if (picture.width() > 8 && picture.height() > 8) {
    QString file = QFileDialog::getSaveFileName(this, TranslateString("Save Screenshot as bitmap file"),
                                                "screenshot.bmp", "Windows Bitmap files (*.bmp *.BMP)", nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) {
      // The ending is added after the file dialog, so the question about overwriting is asked
      // here, for the final name: shot becomes shot.BMP, and that file is looked for.
      if (QFileInfo(file).suffix().isEmpty()) file += ".BMP";
      bool write = true;
      if (QFileInfo::exists(file)) {
        std::string q = "File exists:\r\n   " + file.toStdString() + "\r\n\nDo you want to overwrite it ?";
        write = ShowMsgBox(q.c_str(), "Vistrel", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
      }
      if (write && !picture.save(file, "BMP"))
        ShowMsgBox("Could not save the screenshot as bitmap.", "Vistrel", MB_OK | MB_ICONWARNING);
    }
  }
  done(QDialog::Accepted);
}

int ShowScreenshotWindow(QWidget* parent) {
  TScrShot1 window(parent);
  int result = window.exec();
  window.Timer1->stop();
  return result;
}
