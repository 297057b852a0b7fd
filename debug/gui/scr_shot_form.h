// scr_shot_form.h — "Screenshot via CAN": fetches the screen of a real terminal on the command
// protocol, shows the scan lines as they arrive, saves the picture as a BMP file or copies it.
// A thin window over ScreenshotView (debug/screenshot_view.h).
#pragma once
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>

#include "debug/screenshot_view.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class TScrShot1 : public QDialog {
  Q_OBJECT
public:
  explicit TScrShot1(QWidget* parent = nullptr);

  ScreenshotView view;
  QScrollArea* SB_ShotImage;
  QLabel* Img_Screenshot;
  QLabel* Shp_BusyLed;
  QLabel* Lab_ImageDescription;
  QLineEdit* Ed_StatusLine;
  QPushButton* Btn_Start;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Copy;
  QPushButton* Btn_Help;
  QTimer* Timer1;
  // Asks for the file to save to (empty: cancelled); replaced by tests.
  std::function<QString()> chooseSaveFile;
  int saveDialogs = 0;
  const QImage& Picture() const { return picture; }

public slots:
  void FormShow();
  void Timer1Timer();
  void Btn_StartClick();
  void Btn_OKClick();
  void Btn_CancelClick();
  void Btn_CopyClick();
  void Btn_HelpClick();

  void done(int result) override;   // a screenshot still coming is given up

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ShowPicture();
  QImage picture;
  bool shownConnected = false;   // what the status line and Start last said
};
