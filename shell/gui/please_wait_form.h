// please_wait_form.h — the please-wait window: a caption, three lines and a Stop button. Other
// code only posts requests (shell/please_wait.h); this window applies them on the GUI thread, on
// every tick of its 50 ms timer and at PleaseWait_Update.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class TPleaseWaitF : public QDialog {
  Q_OBJECT
public:
  explicit TPleaseWaitF(QWidget* parent = nullptr);
  ~TPleaseWaitF() override;
  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QPushButton* Btn_Stop;
  QTimer* Timer1;
  void ApplyRequests();
  void Btn_StopClick();

protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
};
extern TPleaseWaitF* PleaseWaitF;
