// A transfer run from the Transfer menu with the real windows: the transfer thread reports its
// progress while the main window, the please-wait window and the emulator live on the GUI thread.
// A widget touched from the transfer thread stops the test build at once (the window system would
// otherwise fail at random, long after the fault).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui_test_support.h"
#include "link/cvudp.h"
#include "link/transfer_host.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/please_wait_form.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/please_wait.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "terminal/protocol/terminal_protocol.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"

namespace {
// The file without its save-time comment line.
std::string ReadApplication(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all, line;
  while (std::getline(in, line))
    if (line.rfind("; Saved:", 0) != 0) all += line + "\n";
  return all;
}
// The event loop runs while a peer process or thread makes progress (the window tests' wait).
bool Await(const std::function<bool()>& done) { return WaitUntil(done, std::function<void()>{}); }
}  // namespace

TEST(TransferThreadWindows, SendOverUdpShowsItsProgressOnTheGuiThread) {
  std::string folder = UseTemporaryUserFolders("transfer_thread");
  Plat_UseVirtualClock(false);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MsgBoxWindow_Install();
  MainForm->show();
  ASSERT_TRUE(Await([] { return MainTimer.startupStep > 6; }));

  uint16_t port = FreeUdpPort();
  std::string ini = folder + "/terminal.ini", received = folder + "/received.rxb", sent = folder + "/sent.rxb";
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << port
                     << "\nAllowedPeers=127.0.0.1\n";
  HarnessChild terminal({"--ini", ini, "--realtime", "--until-transferred", "--ticks", "6000", "--save", received});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));

  ToolSettings.TransferMedium = 7;
  ToolSettings.LocalIP = "";
  ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(port);
  MainForm->Menu_SendToTerminal->trigger();
  ASSERT_EQ(RunMode, 3);
  // The progress the thread posts reaches the window's lines.
  std::string shown;
  EXPECT_TRUE(Await([&] {
    shown = PleaseWaitF->Label2->text().toStdString();
    return shown.find("UDP frame counters: TX=") != std::string::npos;
  })) << shown;
  EXPECT_TRUE(Await([] { return !(RunMode >= 3 && RunMode <= 5) && !TransferHost.threadAlive; }));
  EXPECT_EQ(terminal.Wait(), 0) << terminal.Output();
  EXPECT_EQ(ReadApplication(received), ReadApplication(sent));
  EXPECT_FALSE(PleaseWait_Active);

  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}
