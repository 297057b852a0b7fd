// The main window's Transfer menu: captions and enabled items as it opens for the media, and the
// CAN command-port dialog reached from "Send application to terminal".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTimer>
#include <utility>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/companion_link.h"
#include "design/pages/dialog_service.h"
#include "design/project/transfer_menu.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/user_fonts.h"
#include "terminal/core/drive_files.h"
#include "gui_test_support.h"
#include "link/gui/file_transfer_form.h"
#include "link/file_transfer_client.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "design/project/settings_tab.h"
#include "shell/gui/settings_tab_view.h"
#include "design/pages/gui/string_grid.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/remote_terminal_view.h"
#include "shell/gui/msg_box_window.h"
#include "shell/target_dialogs.h"
#include "shell/remote_terminal.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/scr_shot_form.h"
#include "terminal/protocol/transfer_sequencer.h"
#include <QTextEdit>
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "link/tests/serial_test_support.h"
#include <cstring>

namespace {
std::string shownTx;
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
    const char* snapshot;   // the screenshot item names the medium it goes over
  } cases[] = {
      {1, "Connection &Parameters : CAN, 500 kBit/sec (CAN CURRENTLY NOT AVAILABLE)", false, "Screen Snaps&hot via CAN"},
      {3, "Connection &Parameters : Serial port, (none) (SERIAL PORT CURRENTLY NOT AVAILABLE)", false,
       "Screen Snaps&hot via CAN"},
      {5, "Connection &Parameters : TCP/IP, 127.0.0.1:55556 (TCP/IP COMMUNICATION CURRENTLY NOT AVAILABLE)", false,
       "Screen Snaps&hot via CAN"},
      {7, "Connection &Parameters : UDP/IP, 127.0.0.1:55556", true, "Screen Snaps&hot via UDP"},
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
    EXPECT_EQ(MainForm->MI_ScreenSnapshot->text().toStdString(), c.snapshot);
  }
  EXPECT_EQ(MainForm->MI_Conn_RemoteIP->text().toStdString(), "Remote &IP : 127.0.0.1:55556");
  Stop();
  std::filesystem::remove_all(folder);
}

// Typed the way a user does: the command-port dialog of the CAN transfer refuses two equal
// identifiers, takes "$" as a hexadecimal prefix, and Cancel changes nothing.
TEST(TransferMenuForm, SendOverCanAsksForTheCommandPortIdentifiers) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_can");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.TransferMedium = 1;
  // The identifiers start from their defaults, whatever a test before this one in the process left.
  ToolSettings.CanCmdPortRxId = 0x7F1;
  ToolSettings.CanCmdPortTxId = 0x7F0;
  auto answer = [](const char* rx, const char* tx, const char* button) {
    WhenModalShows([rx, tx, button](QWidget* w) {
      EXPECT_STREQ(w->metaObject()->className(), "TCanBaudAnd2IdDlg");
      shownTx = w->findChild<QLineEdit*>("Ed_TxCanId")->text().toStdString();
      for (auto [name, text] : {std::pair{"Ed_RxCanId", rx}, std::pair{"Ed_TxCanId", tx}}) {
        auto* edit = w->findChild<QLineEdit*>(name);
        edit->selectAll();
        QTest::keyClicks(edit, text);
      }
      QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);
    });
  };
  // Equal identifiers: the dialog closes, the user is told why and gets the dialog again with what
  // was typed; Cancel there ends the command with nothing stored. The same for Connect remote device.
  static std::string told;
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    told = r.text;
    return r.text.rfind("This function can be used", 0) == 0 ? IDYES : IDOK;
  });
  for (QAction* command : {MainForm->Menu_SendToTerminal, MainForm->MI_ConnectRemoteDevice}) {
    SCOPED_TRACE(command->objectName().toStdString());
    told.clear();
    std::string again;
    WhenModalShows([&](QWidget* w) {
      for (const char* name : {"Ed_RxCanId", "Ed_TxCanId"}) {
        auto* edit = w->findChild<QLineEdit*>(name);
        edit->selectAll();
        QTest::keyClicks(edit, "0x7F0");
      }
      QTest::mouseClick(w->findChild<QPushButton*>("Btn_OK"), Qt::LeftButton);
      WhenModalShows([&](QWidget* w2) {
        again = w2->findChild<QLineEdit*>("Ed_RxCanId")->text().toStdString() + " " +
                w2->findChild<QLineEdit*>("Ed_TxCanId")->text().toStdString();
        QTest::mouseClick(w2->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
      });
    });
    command->trigger();
    EXPECT_EQ(told.rfind("The receive and the transmit identifier are equal (0x7F0)", 0), 0u) << told;
    EXPECT_EQ(again, "0x7F0 0x7F0");
    EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0x7F1);
    EXPECT_NE(RunMode, 3);
  }
  MsgBox_SetPresenter(nullptr);
  answer("0x7F1", "0x7F0", "Btn_Cancel");
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(shownTx, "0x7F0");
  // Cancel leaves everything as it was.
  answer("0x7F1", "0x123", "Btn_Cancel");
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 0x7F0);
  // "$7F0" and "0x7F1" are taken.
  answer("$7F0", "0x7F1", "Btn_OK");
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0x7F0);
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 0x7F1);
  StopTransfer();
  Stop();
  std::filesystem::remove_all(folder);
}

// The simulated terminal's waits keep the windows alive, so a Transfer command can be chosen while
// a pass of the terminal is under way. It runs once the pass is over (its first question shows);
// a pass that does not end is told in the status line and the command does not run.
TEST(TransferMenuForm, CommandChosenDuringATerminalPassRunsAfterIt) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_pass");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.TransferMedium = 1;
  static std::string seen;
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    seen = "box: " + r.text;
    return IDNO;
  });
  struct Case {
    QAction* command;
    const char* first;   // what the user sees first once the command runs
  } cases[] = {
      {MainForm->MI_ConnectRemoteDevice, "box: This function can be used"},
      {MainForm->Menu_UpdateFirmware, "box: Problem:\tThe serial port"},
      {MainForm->Menu_SendToTerminal, "TCanBaudAnd2IdDlg"},
      {MainForm->Menu_SendToTerminal_NoFlash, "TCanBaudAnd2IdDlg"},
      {MainForm->Menu_ReadFromTerminal, "TCanBaudAnd2IdDlg"},
      {MainForm->Menu_UpdateFonts, "TCanBaudAnd2IdDlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command->objectName().toStdString());
    seen.clear();
    MainBusyCount = 1;   // chosen from inside the pass
    c.command->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(ExitRequest, 1);   // the pass's waits are asked to end
    if (std::string(c.first).rfind("box: ", 0) != 0) {
      WhenModalShows([](QWidget* w) {
        seen = w->metaObject()->className();
        QTest::mouseClick(w->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
      });
    }
    MainBusyCount = 0;
    MainForm->Timer1Timer();   // the next pass takes the request back
    ASSERT_EQ(ExitRequest, 0);
    ASSERT_TRUE(WaitUntil([] { return !seen.empty(); }));
    EXPECT_EQ(seen.rfind(c.first, 0), 0u) << seen;
    EXPECT_NE(RunMode, 3);
  }

  // A pass that does not end: told after the limit, and nothing is left waiting to run the command.
  auto waiting = [] {
    int n = 0;
    for (QTimer* t : MainForm->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) n += t->isActive();
    return n;
  };
  const int before = waiting();
  seen.clear();
  MainBusyCount = 1;
  MainForm->Menu_SendToTerminal->trigger();
  EXPECT_EQ(waiting(), before + 1);
  Plat_AdvanceVirtualClock(6'000'000'000);
  const QString told = "Send application to terminal not started: the simulated terminal did not end its work";
  ASSERT_TRUE(WaitUntil([&] { return MainForm->ED_StatusMessage->text().startsWith(told); }))
      << MainForm->ED_StatusMessage->text().toStdString();
  EXPECT_EQ(waiting(), before);
  EXPECT_EQ(seen, "");
  MainBusyCount = 0;
  ExitRequest = 0;
  MsgBox_SetPresenter(nullptr);
  Stop();
  std::filesystem::remove_all(folder);
}

// The font editor: a stand-in script gets the font path (holding a blank and a quote) as one
// argument, writes a font there and ends; the slot is then loaded from that file.
TEST(TransferMenuForm, FontEditorGetsThePathAsOneArgumentAndTheSlotIsReloaded) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_fonts");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  std::string fonts = folder + "/my \"fonts\"";
  std::filesystem::create_directories(fonts);
  ToolSettings.Fonts = fonts;   // the "Fonts" folder setting, which the terminal's font_flash follows
  std::string model = folder + "/model.fnt";
  {
    std::string data(64, '\0');
    data[6] = 9;
    data[7] = 14;
    std::ofstream(model, std::ios::binary) << data;
  }
  std::string argsFile = folder + "/args.txt";
  ToolSettings.FontEditor = folder + "/editor.sh";
  std::ofstream(ToolSettings.FontEditor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << argsFile << "'\ncp '" << model
                                         << "' \"$3\"\n";
  chmod(ToolSettings.FontEditor.c_str(), 0755);
  for (int n = 0; n < 6; ++n) FreeUserFont(n);
  TerminalConstants.graph_funcs_s |= 0x100;
  emit MainForm->Tools1->aboutToShow();
  ASSERT_TRUE(MainForm->Menu_FontEditor->isEnabled());
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  dialogs.lists.push_back({IDOK, "", 0});
  MainForm->Menu_FontEditor->trigger();
  EXPECT_EQ(FontEditorSlot, 0);
  emit MainForm->Tools1->aboutToShow();
  EXPECT_FALSE(MainForm->Menu_FontEditor->isEnabled()) << "disabled while the editor runs";
  // The main loop polls the companion link: the editor's end counts as its "closed".
  EXPECT_TRUE(WaitUntil([] { return FontEditorSlot < 0; }, [] {
    if (CompanionLink_Poll(&Companion.link)) CompanionLink_HandleCommand(nullptr);
  }));
  EXPECT_EQ(FontEditorSlot, -1);
  std::ifstream in(argsFile);
  std::string a1, a2, a3;
  std::getline(in, a1);
  std::getline(in, a2);
  std::getline(in, a3);
  EXPECT_EQ(a1.rfind("cw=", 0), 0u);
  EXPECT_EQ(a2.rfind("/cw", 0), 0u);
  EXPECT_EQ(a3, fonts + "/unnamed.fnt");
  EXPECT_EQ(UserFontLines()[0], "User Font #1 : \"unnamed\" , 9 * 14 pixel");
  Dialogs_Install(nullptr);
  FreeUserFont(0);
  Stop();
  std::filesystem::remove_all(folder);
}

// The font editor reports over the companion link: "saved" names another file (quoted), "closed"
// loads the slot from it.
TEST(TransferMenuForm, FontEditorReportsSavedAndClosedOverTheLink) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_font_reports");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  std::string fonts = folder + "/fonts";
  std::filesystem::create_directories(fonts);
  ToolSettings.Fonts = fonts;   // the "Fonts" folder setting, which the terminal's font_flash follows
  std::string saved = folder + "/saved as/big.fnt";
  std::filesystem::create_directories(folder + "/saved as");
  {
    std::string data(64, '\0');
    data[6] = 12;
    data[7] = 20;
    std::ofstream(saved, std::ios::binary) << data;
  }
  std::ofstream(folder + "/plan") << "0 /mywnd=1\n0 /saved \"" << saved << "\"\n0 /closed\n";
  setenv("PEER_PLAN", (folder + "/plan").c_str(), 1);
  setenv("PEER_LOG", (folder + "/peer.log").c_str(), 1);
  ToolSettings.FontEditor = folder + "/editor.sh";
  std::ofstream(ToolSettings.FontEditor) << "#!/bin/sh\nexec python3 '" VISTREL_SOURCE_DIR
                                            "/shell/tests/companion_peer.py' \"$@\"\n";
  chmod(ToolSettings.FontEditor.c_str(), 0755);
  for (int n = 0; n < 6; ++n) FreeUserFont(n);
  TerminalConstants.graph_funcs_s |= 0x100;
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  dialogs.lists.push_back({IDOK, "", 1});
  MainForm->Menu_FontEditor->trigger();
  ASSERT_EQ(FontEditorSlot, 1);
  EXPECT_TRUE(WaitUntil([] { return FontEditorSlot < 0; }, [] {
    if (CompanionLink_Poll(&Companion.link)) CompanionLink_HandleCommand(nullptr);
  }));
  EXPECT_EQ(FontEditorSlot, -1);
  EXPECT_EQ(FontEditorPath, saved);
  EXPECT_EQ(UserFontLines()[1], "User Font #2 : \"big\" , 12 * 20 pixel");
  std::ifstream log(folder + "/peer.log");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("sent /closed answer 1"), std::string::npos) << all;
  Dialogs_Install(nullptr);
  FreeUserFont(1);
  unsetenv("PEER_PLAN");
  unsetenv("PEER_LOG");
  std::string socket = CompanionSocketPath();
  ASSERT_TRUE(std::filesystem::exists(socket));
  Stop();
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the tool's end removes the link's socket file";
  std::filesystem::remove_all(folder);
}

// Opening the menu applies typed directories and shows the screenshot item for an available
// medium; Disconnect without a remote view stops the transfer.
TEST(TransferMenuForm, DirectoriesScreenshotItemAndDisconnect) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_misc");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  TStringGrid* grid = MainForm->SettingsTabView->SG_Directories;
  ASSERT_EQ(grid->Cell(0, 1), "Programs");
  std::string typed = folder + "/my programs/";
  grid->SetCell(1, 1, QString::fromStdString(typed));
  SettingsTab.directoriesEdited = 1;
  ToolSettings.TransferMedium = 7;
  emit MainForm->Transfer1->aboutToShow();
  EXPECT_EQ(ToolSettings.Programs, typed);
  EXPECT_EQ(SettingsTab.directoriesEdited, 0);
  EXPECT_TRUE(MainForm->MI_ScreenSnapshot->isVisible());
  EXPECT_TRUE(MainForm->MI_ScreenSnapshot->isEnabled());
  ToolSettings.TransferMedium = 5;
  emit MainForm->Transfer1->aboutToShow();
  EXPECT_FALSE(MainForm->MI_ScreenSnapshot->isEnabled());
  ToolSettings.TransferMedium = 7;
  emit MainForm->Transfer1->aboutToShow();

  // Disconnect outside the remote view stops a running transfer.
  SetRunMode(3);
  MainForm->MI_Disconnect->trigger();
  EXPECT_NE(RunMode, 3);
  Stop();
  std::filesystem::remove_all(folder);
}

// "Connect remote device" lends the Errors tab to the terminal view and hides the emulator for the
// session: after Disconnect the list shows its lines from before the session and those logged during
// it, the emulator is back, and a save meanwhile keeps it as shown (the next start has it).
TEST(TransferMenuForm, RemoteConnectionKeepsTheLogAndGivesTheEmulatorBack) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_remote");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.TransferMedium = 7;
  ToolSettings.RemoteIP = "127.0.0.1:40431";   // nobody answers: the session waits for the terminal
  ASSERT_NE(LcdEmuForm, nullptr);
  LcdEmuForm->show();
  MainForm->ShowLogLine(0, 1, "the send before it finished");
  QTextEdit* list = MainForm->RichEd_ErrorsAndMessages;
  emit MainForm->Transfer1->aboutToShow();
  ASSERT_TRUE(MainForm->MI_ConnectRemoteDevice->isEnabled());
  MsgBoxWindow_Install();
  static QString asked;
  WhenModalShows([](QWidget* w) {
    asked = w->windowTitle();
    ClickButton(w, "Yes");
  });
  MainForm->MI_ConnectRemoteDevice->trigger();
  EXPECT_EQ(asked.toStdString(), "Setup a remote terminal connection...");
  ASSERT_TRUE(TransferHost.threadAlive.load());
  EXPECT_FALSE(LcdEmuForm->isVisible());
  RemoteView_Enter(MainForm);   // what the main timer does once the terminal answered
  MainForm->ShowLogLine(0, 1, "logged during the session");
  for (int i = 0; i < 3; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  EXPECT_FALSE(list->toPlainText().contains("logged during the session")) << "the view has the list's place";
  EXPECT_FALSE(LcdEmuForm->isVisible());
  ASSERT_TRUE(MainForm->SaveToolSettings());
  EXPECT_TRUE(ToolSettings.LcdEmuWindow) << "stored as hidden during the session";
  RemoteView_Leave(MainForm);   // Disconnect
  for (int i = 0; i < 3; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  EXPECT_FALSE(TransferHost.threadAlive.load());
  const QString shown = list->toPlainText();
  EXPECT_TRUE(shown.contains("the send before it finished")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("logged during the session")) << shown.toStdString();
  EXPECT_TRUE(LcdEmuForm->isVisible());
  // The screenshot window opened after Disconnect: the protocol state the ended session left
  // behind is no connection.
  TransferSeq.state = SEQ_DONE;
  MainForm->MI_ScreenSnapshot->trigger();
  TScrShot1* shot = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (shot = MainForm->findChild<TScrShot1*>()) && shot->isVisible(); }));
  EXPECT_EQ(shot->Ed_StatusLine->text().toStdString(), "Not connected to target. Can't take a screenshot.");
  EXPECT_FALSE(shot->Btn_Start->isEnabled());
  EXPECT_EQ(shot->windowTitle().toStdString(), "Screenshot via UDP");
  shot->close();
  MsgBox_SetPresenter(nullptr);
  Stop();
  std::filesystem::remove_all(folder);
}

// "Send user defined fonts with the File Transfer Utility" opens the window with the fonts folder and
// the flash drive's pattern, over CAN-via-UDP and over TCP/IP (whose client has no path of its own).
TEST(TransferMenuForm, FontsItemOpensTheFileTransferWindow) {
  struct Case {
    int medium;
    const char* title;
  } cases[] = {{7, "KLV File Transfer via Ethernet / UDP, remote=127.0.0.1:55599"},
               {5, "KLV File Transfer via TCP/IP, YMODEM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.medium);
    std::string folder = UseTemporaryUserFolders("transfer_menu_ftu");
    Plat_UseVirtualClock(true);
    Start(kDemo);
    ToolSettings.TransferMedium = c.medium;
    ToolSettings.LocalIP = "127.0.0.1:0";
    ToolSettings.RemoteIP = "127.0.0.1:55599";
    ToolSettings.Fonts = folder;
    static std::string title, local, remote;
    title = local = remote = "";
    WhenModalShows([](QWidget* w) {
      title = w->windowTitle().toStdString();
      local = w->findChild<QLineEdit*>("Ed_LocalDirAndMask")->text().toStdString();
      remote = w->findChild<QLineEdit*>("Ed_RemoteDirAndMask")->text().toStdString();
      w->close();
    });
    MainForm->findChild<QAction*>("MI_SendFontsViaFTU")->trigger();
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(local, folder + "/*.fnt");
    EXPECT_EQ(remote, "font_flash/*.*");
    Stop();
    EXPECT_EQ(FileTransfer_Form(), nullptr) << "the window goes with the tool's other windows";
    std::filesystem::remove_all(folder);
  }
}

// Over CAN-via-UDP the utility's client links to the terminal as a peer of its own; once the user
// closes the window that client is closed too and calls the terminal no more, which would
// otherwise take the terminal's link from the tool's next command.
TEST(TransferMenuForm, FileTransferOverUdpClosesItsClientWithTheWindow) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_ftu_udp");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  // The terminal's end: a socket on the loopback that sees the client call it.
  int terminal = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(terminal, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(terminal, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(terminal, reinterpret_cast<sockaddr*>(&a), &len), 0);
  fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
  ToolSettings.TransferMedium = 7;
  ToolSettings.LocalIP = "127.0.0.1:0";
  ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  ToolSettings.Fonts = folder;
  static int fd;
  static bool called, openWhileShown;
  fd = terminal;
  called = openWhileShown = false;
  WhenModalShows([](QWidget* w) {
    called = WaitUntil(
        [] {
          char buffer[1500];
          return recv(fd, buffer, sizeof buffer, 0) > 0;
        },
        [] { Plat_AdvanceVirtualClock(100'000'000); });
    openWhileShown = FTU_UdpInstance()->linkState != CVUDP_CLOSED;
    w->close();   // the window's close button
  });
  MainForm->findChild<QAction*>("MI_SendFontsViaFTU")->trigger();
  EXPECT_TRUE(called) << "the utility's client never called the terminal";
  EXPECT_TRUE(openWhileShown);
  EXPECT_EQ(FileTransfer_Form() ? FileTransfer_Form()->isVisible() : false, false);
  EXPECT_EQ(FTU_UdpInstance()->linkState, CVUDP_CLOSED) << "the client outlives its window";
  EXPECT_EQ(FTU_UdpInstance()->connectRequest, 0) << "the client would call the terminal again";
  close(terminal);
  Stop();
  std::filesystem::remove_all(folder);
}

// The file-transfer window over CAN asks for the command-port identifiers first, typed as a user
// types them: an identifier that is no hexadecimal number in 0x000..0x7FF is refused with a message
// that quotes it, the old identifiers stay, and the question comes again with the typed text; the
// ends of the range are taken, and the question shows them when it is asked again.
TEST(TransferMenuForm, FileTransferOverCanRefusesAnIdentifierOutsideItsRange) {
  std::string folder = UseTemporaryUserFolders("transfer_menu_ftu_can");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  ToolSettings.TransferMedium = 1;
  ToolSettings.Fonts = folder;
  static std::string told;
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    told += r.text + "\n";
    return r.text.rfind("This function can be used", 0) == 0 ? IDYES : IDOK;
  });
  struct Case {
    const char* field;
    const char* typed;
    int taken;   // -1: refused
  };
  const Case cases[] = {
      {"Ed_RxCanId", "abc", -1},   {"Ed_RxCanId", "0x800", -1},  {"Ed_RxCanId", "12x", -1},
      {"Ed_TxCanId", "xyz", -1},   {"Ed_TxCanId", "$800", -1},   {"Ed_RxCanId", "0x000", 0},
      {"Ed_RxCanId", "$7FF", 0x7FF}, {"Ed_TxCanId", "0x7FF", 0x7FF}, {"Ed_TxCanId", "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    const bool rxField = std::string(c.field) == "Ed_RxCanId";
    ToolSettings.CanCmdPortRxId = rxField ? 0x7F1 : 0x123;
    ToolSettings.CanCmdPortTxId = rxField ? 0x123 : 0x7F0;
    told.clear();
    static std::string again;
    again.clear();
    WhenModalShows([&c](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(c.field);
      edit->selectAll();
      QTest::keyClicks(edit, c.typed);
      // Asked again after a refusal: what shows is kept, then Cancel; after OK the transfer window shows.
      WhenModalShows([&c](QWidget* next) {
        if (auto* field = next->findChild<QLineEdit*>(c.field)) {
          again = field->text().toStdString();
          QTest::mouseClick(next->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
        } else {
          next->close();
        }
      });
      QTest::mouseClick(w->findChild<QPushButton*>("Btn_OK"), Qt::LeftButton);
    });
    MainForm->findChild<QAction*>("MI_SendFontsViaFTU")->trigger();
    StopTransfer();
    const int32_t kept = rxField ? ToolSettings.CanCmdPortRxId : ToolSettings.CanCmdPortTxId;
    if (c.taken < 0) {
      EXPECT_NE(told.find(std::string("\"") + c.typed + "\""), std::string::npos) << told;
      EXPECT_NE(told.find("0x000..0x7FF"), std::string::npos) << told;
      EXPECT_EQ(again, c.typed);
      EXPECT_EQ(kept, rxField ? 0x7F1 : 0x7F0);
    } else {
      EXPECT_EQ(kept, c.taken);
      // Asked again, the question shows what was kept.
      static std::string shown;
      WhenModalShows([&c](QWidget* w) {
        shown = w->findChild<QLineEdit*>(c.field)->text().toStdString();
        QTest::mouseClick(w->findChild<QPushButton*>("Btn_Cancel"), Qt::LeftButton);
      });
      MainForm->findChild<QAction*>("MI_SendFontsViaFTU")->trigger();
      EXPECT_EQ(shown, FormatCanId(c.taken));
    }
  }
  MsgBox_SetPresenter(nullptr);
  Stop();
  std::filesystem::remove_all(folder);
}

// The File Transfer Utility waits for a terminal that never answers (over UDP a socket that takes
// the datagrams and says nothing, over the serial port a line nobody reads): Esc, typed where the
// focus is, and the close button each close the window at once, the log says what was left undone,
// and the client is closed with it.
TEST(TransferMenuForm, FileTransferWindowClosesWhileItWaitsForADeadTerminal) {
  const int kCloseButton = 0;
  struct Case {
    int medium;
    int how;   // Qt::Key_Escape, or kCloseButton
  } cases[] = {{7, Qt::Key_Escape}, {7, kCloseButton}, {2, Qt::Key_Escape}, {2, kCloseButton}};
  for (const Case& c : cases) {
    SCOPED_TRACE("medium " + std::to_string(c.medium) + (c.how == kCloseButton ? ", close button" : ", Esc"));
    std::string folder = UseTemporaryUserFolders("transfer_menu_ftu_dead");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    int dead = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(dead, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(dead, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nTransferMedium=" << c.medium
                                       << "\nSerialIntfNr=1\nSerialDevice=" << pty.a << "\nLocalIP=127.0.0.1:0\nRemoteIP=127.0.0.1:"
                                       << ntohs(a.sin_port) << "\nAudioFiles=" << folder << "\n";
    Plat_UseVirtualClock(true);
    Start(kDemo);
    TraceHist_Clear();
    static int how;
    static bool waited, closedAtOnce;
    how = c.how;
    waited = closedAtOnce = false;
    WhenModalShows([](QWidget* w) {
      waited = WaitUntil([] {
        TransferLockScope lock;
        const int state = FTU_GetStatus()->state;
        return state != FTU_PASSIVE && state != FTU_LISTENING;
      }, [] { Plat_AdvanceVirtualClock(100'000'000); });
      if (how == Qt::Key_Escape) QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Escape);
      else w->close();
      closedAtOnce = !w->isVisible();
      if (!closedAtOnce) w->close();   // the rest of the test goes on
    });
    MainForm->findChild<QAction*>("MI_SendAudioFilesWithFileTransferUtility")->trigger();
    EXPECT_TRUE(waited) << "the window did not wait for the terminal";
    EXPECT_TRUE(closedAtOnce) << "the window stayed open";
    bool told = false;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
      char line[320];
      TraceHist_FormatEntry(i, line, sizeof line);
      told = told || std::strstr(line, "File Transfer Utility closed while") != nullptr;
    }
    EXPECT_TRUE(told) << "nothing said that the command was left undone";
    EXPECT_EQ(FTU_GetStatus()->state, FTU_PASSIVE);
    EXPECT_EQ(FTU_UdpInstance()->linkState, CVUDP_CLOSED);
    EXPECT_FALSE(TransferHost.threadAlive.load()) << "the window's transfer job outlives it";
    close(dead);
    Stop();
    ToolSettings = ToolSettingsRec();   // the pty goes with this row
    std::filesystem::remove_all(folder);
  }
}
