// The main window's Transfer menu: captions and enabled items as it opens for the media, and the
// CAN command-port dialog reached from "Send application to terminal".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <filesystem>

#include "design/pages/dialog_service.h"
#include "gui_test_support.h"
#include "link/terminal_protocol.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

void Start(const std::string& file) {
  MainForm_SetCommandLineArgument(QString::fromStdString(file));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

void Stop() {
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
}
}  // namespace

TEST(TransferMenuForm, CaptionsAndEnabledItemsPerMedium) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_media");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.RemoteIP = "127.0.0.1:55556";
  struct Case {
    int medium;
    const char* caption;
    bool available;
  } cases[] = {
      {1, "Connection &Parameters : CAN, 500 kBit/sec (CAN CURRENTLY NOT AVAILABLE)", false},
      {3, "Connection &Parameters : Serial port, (none) (SERIAL PORT CURRENTLY NOT AVAILABLE)", false},
      {5, "Connection &Parameters : TCP/IP, 127.0.0.1:55556 (TCP/IP COMMUNICATION CURRENTLY NOT AVAILABLE)", false},
      {7, "Connection &Parameters : UDP/IP, 127.0.0.1:55556", true},
  };
  ToolSettings.CanBaudrate = 500;
  for (const Case& c : cases) {
    ToolSettings.TransferMedium = c.medium;
    emit MainForm->Transfer1->aboutToShow();
    EXPECT_EQ(MainForm->MI_ConnectionParameters->title().toStdString(), c.caption);
    EXPECT_EQ(MainForm->Menu_SendToTerminal->isEnabled(), c.available) << c.medium;
    EXPECT_EQ(MainForm->Menu_SendToTerminal_NoFlash->isEnabled(), c.available);
    EXPECT_EQ(MainForm->Menu_ReadFromTerminal->isEnabled(), c.available);
    EXPECT_EQ(MainForm->Menu_UpdateFonts->isEnabled(), c.available);
    EXPECT_TRUE(MainForm->Menu_SelectComPort->isEnabled());
    EXPECT_FALSE(MainForm->Menu_UpdateFirmware->isEnabled());
    EXPECT_EQ(MainForm->MI_ConnMediumCAN->isChecked(), c.medium == 1);
    EXPECT_EQ(MainForm->MI_ConnMediumSerialPort->isChecked(), c.medium == 3);
    EXPECT_EQ(MainForm->MI_ConnMedium_UDP_IP->isChecked(), c.medium == 7);
  }
  EXPECT_EQ(MainForm->MI_Conn_RemoteIP->text().toStdString(), "Remote &IP : 127.0.0.1:55556");
  Stop();
  std::filesystem::remove_all(folder);
}

TEST(TransferMenuForm, SendOverCanAsksForTheCommandPortIdentifiers) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_can");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.TransferMedium = 1;
  // Equal identifiers: the command ends; nothing was stored.
  static std::string shownTx;
  WhenModalShows([](QWidget* w) {
    shownTx = w->findChild<QLineEdit*>("Ed_TxId")->text().toStdString();
    w->findChild<QLineEdit*>("Ed_RxId")->setText("0x7F0");
    ClickButton(w, "OK");
  });
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(shownTx, "0x7F0");
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0x7F1);
  EXPECT_NE(RunMode, 3);
  // Cancel leaves everything as it was.
  WhenModalShows([](QWidget* w) {
    w->findChild<QLineEdit*>("Ed_TxId")->setText("0x123");
    ClickButton(w, "Cancel");
  });
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 0x7F0);
  Stop();
  std::filesystem::remove_all(folder);
}
