// dhcp_server_form.h — the device discovery window (non-modal): a thin Qt form over the dialog's
// work in net/dhcp_server.h. Its timer steps the work every 100 ms; the texts and the device list
// are copied from the work after every step and every button.
#pragma once
#include <QDialog>

#include "net/dhcp_server.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TDHCP_Server : public QDialog {
  Q_OBJECT
public:
  explicit TDHCP_Server(QWidget* parent = nullptr, DhcpSocketLayer* layer = nullptr);
  QPlainTextEdit* Memo1;
  QLabel* Lab_Info;
  QComboBox* CB_Devices;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Connect;
  QPushButton* Btn_Cancel;
  QPushButton* Btn_Help;
  // Which devices the dialog serves with an address: the block of hardware addresses (setting
  // DhcpMacBlock). Taken when it reads as a block or is emptied.
  QLabel* Lab_MacBlock;
  QLineEdit* Ed_MacBlock;
  QTimer* Timer1;
  DhcpDiscoveryDialog work;

  void FormShow();
  void Timer1Timer();
  void Refresh();

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;
};

extern TDHCP_Server* DHCP_Server;   // made at the first opening
void ShowDhcpServerWindow(QWidget* parent);
