// screenshot_form.h — the window that fetches the current screen of a real terminal over the
// command protocol, shows the scan lines as they arrive, and saves the picture as a bitmap file or
// copies it to the clipboard. Shift held while starting repeats the request periodically.
#pragma once
#include <QDialog>
#include <QImage>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

class TScrShot1 : public QDialog {
public:
  explicit TScrShot1(QWidget* parent = nullptr);
  QLabel *Img_Screenshot, *Shp_BusyLed, *Lab_ImageDescription;
  QLineEdit* Ed_StatusLine;
  QPushButton *Btn_Start, *Btn_OK, *Btn_Cancel, *Btn_Copy, *Btn_Help;
  QTimer* Timer1;
  QImage picture;
  int periodic = 0, countdownMs = 0;
  void FormShow();
  void Btn_StartClick(bool shiftHeld);
  void Timer1Timer();
  void Btn_OKClick();
  void ScrShot_DrawReceived();

protected:
  void showEvent(QShowEvent* e) override;

private:
  int width_ = 0, height_ = 0, lines_ = 0, pixels_ = 0;
  int64_t lastRedrawMs_ = 0;
  void Status(const QString& text);
  void SetLed(const char* colour);
};

// Shows the window modally (Transfer menu, "Scr&een Snapshot via CAN").
int ShowScreenshotWindow(QWidget* parent);
