/*
 * Runs the screenshot dialog as a thin window over the transfer object `view`. A 50 ms timer
 * drives everything: each tick advances the transfer, then compares connection, status and
 * progress with what is on screen and redraws only what changed. FormShow sets the idle state,
 * both when the window appears and when the connection changes. Received pixels are copied into
 * `picture`, which serves the display and the clipboard, while saving reads from `view` directly.
 * However the dialog closes, it passes through done, which finishes the transfer.
 */
#include "debug/gui/scr_shot_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "debug/gui/debugging_windows.h"
#include "platform/clock.h"
#include "link/transfer_host.h"

namespace {
// Whole milliseconds, rounded down: 2,500,000 ns gives 2.
int64_t NowMs() { return Plat_NowNs() / 1000000; }
}  // namespace

TScrShot1::TScrShot1(QWidget* parent) : QDialog(parent) {
  setObjectName("ScrShot1");
  // The translation hook is optional; without it the English title is used.
  setWindowTitle(QString::fromUtf8(DebugWindowsTranslate ? DebugWindowsTranslate("Screenshot via CAN") : "Screenshot via CAN"));
  setMinimumSize(360, 350);
  auto* layout = new QVBoxLayout(this);
  SB_ShotImage = new QScrollArea;
  SB_ShotImage->setObjectName("SB_ShotImage");
  Img_Screenshot = new QLabel;
  Img_Screenshot->setObjectName("Img_Screenshot");
  // The scroll area takes ownership of the label but does not resize it, so the label's size must
  // be set whenever its text or picture changes.
  SB_ShotImage->setWidget(Img_Screenshot);
  layout->addWidget(SB_ShotImage, 1);
  auto* status = new QHBoxLayout;
  Shp_BusyLed = new QLabel;
  Shp_BusyLed->setObjectName("Shp_BusyLed");
  Shp_BusyLed->setFixedSize(12, 12);
  Shp_BusyLed->setStyleSheet("background: grey; border-radius: 6px;");
  Lab_ImageDescription = new QLabel;
  Lab_ImageDescription->setObjectName("Lab_ImageDescription");
  Ed_StatusLine = new QLineEdit;
  Ed_StatusLine->setObjectName("Ed_StatusLine");
  Ed_StatusLine->setReadOnly(true);
  Ed_StatusLine->setStyleSheet("background: palette(button);");
  status->addWidget(Shp_BusyLed);
  status->addWidget(Lab_ImageDescription);
  status->addWidget(Ed_StatusLine, 1);
  layout->addLayout(status);
  auto* buttons = new QHBoxLayout;
  // Buttons join the row in the order of the calls below.
  auto button = [&](const char* name, const char* text, const char* hint, void (TScrShot1::*slot)()) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then trigger
    // one of them.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  Btn_Start = button("Btn_Start", "Start !", "Start reading a screenshot from the remote device", &TScrShot1::Btn_StartClick);
  Btn_OK = button("Btn_OK", "OK", "Save screenshot as file and close window", &TScrShot1::Btn_OKClick);
  Btn_Cancel = button("Btn_Cancel", "Cancel", "Close this window without saving the screenshot", &TScrShot1::Btn_CancelClick);
  Btn_Copy = button("Btn_Copy", "&Copy", "Copy bitmap into the windows clipboard", &TScrShot1::Btn_CopyClick);
  Btn_Help = button("Btn_Help", "&Help", "", &TScrShot1::Btn_HelpClick);
  layout->addLayout(buttons);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, &TScrShot1::Timer1Timer);
  // May run from construction on, since ticks do nothing while the window is hidden.
  Timer1->start();
  // Held in a member so that the file prompt can be replaced; an empty name means that nothing is
  // saved.
  chooseSaveFile = [this] {
    return QFileDialog::getSaveFileName(this, QString::fromUtf8(TranslateHostText("Save Screenshot as bitmap file")), "screenshot.bmp",
                                        "Windows Bitmap files (*.bmp)");
  };
}

void TScrShot1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TScrShot1::FormShow() {
  Shp_BusyLed->setStyleSheet("background: grey; border-radius: 6px;");
  const bool connected = view.Connected();
  // Remembers the state the window now shows. Timer1Timer compares against it, and without this
  // update each tick would take the connection as changed and come back here.
  shownConnected = connected;
  Ed_StatusLine->setText(QString::fromUtf8(TranslateHostText(connected ? "Connected to target. Ready to start."
                                                                     : "Not connected to target. Can't take a screenshot.")));
  Btn_Start->setEnabled(connected);
  // Without a connection the picture's place says what is needed first.
  if (picture.isNull())
    Img_Screenshot->setText(connected ? QString()
                                      : QString::fromUtf8(TranslateHostText(
                                            "To take a screenshot, connect the terminal first:\n"
                                            "Transfer, \"Connect remote device (for remote control or screenshot)\".")));
  Img_Screenshot->adjustSize();
}

// QDialog sends Esc and the close button here as well, so the transfer is finished on those paths
// too.
void TScrShot1::done(int result) {
  view.Finish();
  QDialog::done(result);
}

void TScrShot1::Timer1Timer() {
  if (!isVisible()) return;
  // Packs lines and pixels into one number to detect progress: 12 lines and 40 pixels give
  // 1200040. Both values are taken before Tick so they can be compared afterwards.
  const int before = view.LinesDone() * 100000 + view.PixelsDone();
  const std::string status = view.Status();
  view.Tick(NowMs(), Timer1->interval());
  // The connection ends (Disconnect) or comes while the window is open: it says so at once, and a
  // screenshot under way is given up.
  if (view.Connected() != shownConnected) {
    if (shownConnected) view.Finish();
    FormShow();
    return;
  }
  if (view.busyLedGreen) Shp_BusyLed->setStyleSheet("background: lime; border-radius: 6px;");
  if (view.Status() != status) Ed_StatusLine->setText(QString::fromStdString(view.Status()));
  // The width test catches a new picture size even when the progress number is unchanged.
  if (view.LinesDone() * 100000 + view.PixelsDone() != before || picture.width() != view.Width()) ShowPicture();
}

void TScrShot1::ShowPicture() {
  // Until the size is known, whatever is displayed stays.
  if (view.Width() <= 0 || view.Height() <= 0) return;
  picture = QImage(view.Width(), view.Height(), QImage::Format_RGB32);
  // Copies row by row from a gapless array of 4-byte pixels: at width 320, row 2 starts at pixel
  // 640 and takes 1280 bytes. The array must hold width times height pixels.
  for (int y = 0; y < view.Height(); ++y)
    std::memcpy(picture.scanLine(y), &view.Picture()[size_t(y) * view.Width()], size_t(view.Width()) * 4);
  Img_Screenshot->setPixmap(QPixmap::fromImage(picture));
  Img_Screenshot->resize(picture.size());
  Lab_ImageDescription->setText(QString("%1 * %2").arg(view.Width()).arg(view.Height()));
}

void TScrShot1::Btn_StartClick() {
  if (!picture.isNull()) picture.fill(Qt::blue);
  // Asks for the keyboard state at this moment, so Shift counts if held during the click.
  view.Start((QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0, NowMs());
  // Shown here because the timer only notices status changes made within its own Tick.
  Ed_StatusLine->setText(QString::fromStdString(view.Status()));
}

void TScrShot1::Btn_OKClick() {
  // A picture of at most 8 by 8, including none at all, closes the window without asking for a
  // file. One side above 8 is enough to offer saving.
  if (picture.width() > 8 || picture.height() > 8) {
    ++saveDialogs;
    const QString name = chooseSaveFile ? chooseSaveFile() : QString();
    bool write = !name.isEmpty();
    // Only Yes keeps the write; No and Cancel both drop it.
    if (write && QFileInfo::exists(name))
      write = QMessageBox::question(this, windowTitle(), "File exists:\r\n   " + name + "\r\n\nDo you want to overwrite it ?",
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes;
    // Cleared so that an old error is not reported as the reason; if it is still 0 after a
    // failure, the message says "unknown".
    errno = 0;
    if (write && !ScrShot_SaveBmp(name.toStdString(), view.Picture(), view.Width(), view.Height())) {
      // Read before the message box opens, as its own calls may change errno.
      const QString reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QString("unknown");
      QMessageBox::critical(this, windowTitle(),
                            "Could not save the screenshot as bitmap.\r\n\r\n   \"" + name + "\"\r\n\r\nReason: " + reason + ".",
                            QMessageBox::Ok);
    }
  }
  // Reached on every path, whether the file was written, declined or failed.
  done(QDialog::Accepted);
}

void TScrShot1::Btn_CancelClick() { done(QDialog::Rejected); }

void TScrShot1::Btn_CopyClick() {
  // Without a picture the clipboard keeps its content.
  if (!picture.isNull()) QApplication::clipboard()->setImage(picture);
}

void TScrShot1::Btn_HelpClick() {
  // The help hook is optional; when unset, the button does nothing.
  if (DebugWindowsOpenHelp) DebugWindowsOpenHelp(1600);
}
