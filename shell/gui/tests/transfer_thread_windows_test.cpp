// A transfer run from the Transfer menu with the real windows: the transfer thread reports its
// progress while the main window, the please-wait window and the emulator live on the GUI thread.
// A widget touched from the transfer thread stops the test build at once (the window system would
// otherwise fail at random, long after the fault).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sstream>
#include <strings.h>

#include "gui_test_support.h"
#include "link/cvudp.h"
#include "link/file_transfer_client.h"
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
#include "link/tests/harness_process.h"
#include "link/tests/serial_test_support.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "platform/locks.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/transfer_sequencer.h"
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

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
// Where the tool's side of a transfer stands, for the message of a wait that ran out: the run mode,
// the sequencer, the question, and the last lines of its log.
std::string ToolState() {
  QWidget* modal = QApplication::activeModalWidget();
  std::string s = "\ntool: run mode " + std::to_string(RunMode) + ", sequencer state " +
                  std::to_string(TransferSeq.state) + ", awaiting the user " + std::to_string(TransferSeq.awaitingUser) +
                  ", refusals " + std::to_string(Reception_Refusals()) + ", modal window \"" +
                  (modal ? modal->windowTitle().toStdString() : "") + "\"\nthe tool's log:\n";
  const QStringList lines = MainForm ? MainForm->RichEd_ErrorsAndMessages->toPlainText().split('\n') : QStringList();
  for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
    s += lines[i].toStdString() + "\n";
  return s;
}

// The tool started on an application as from its command line, its main window shown.
void StartTheToolOn(const QString& application) {
  MainForm_SetCommandLineArgument(application);
  // The settings file is read over the defaults, as in a new process: not over the port, medium
  // or line settings a test before this one left in memory.
  ToolSettings = ToolSettingsRec();
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MsgBoxWindow_Install();
  MainForm->show();
}

// A terminal's settings: it answers over UDP on 127.0.0.1:port, to this machine only.
void WriteUdpTerminalSettings(const std::string& ini, uint16_t port) {
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << port
                     << "\nAllowedPeers=127.0.0.1\n";
}
}  // namespace

TEST(TransferThreadWindows, SendOverUdpShowsItsProgressOnTheGuiThread) {
  std::string folder = UseTemporaryUserFolders("transfer_thread");
  Plat_UseVirtualClock(false);
  StartTheToolOn(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ASSERT_TRUE(Await([] { return MainTimer.startupStep > 6; }));

  uint16_t port = FreeUdpPort();
  std::string ini = folder + "/terminal.ini", received = folder + "/received.rxb", sent = folder + "/sent.rxb";
  WriteUdpTerminalSettings(ini, port);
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

// A terminal pushes its program ("Send prg to RS232 (MASTER)" of its system menu) over 3964R into
// the running window while the user's application has unsaved changes. The question about them is
// on screen in the window; meanwhile the window's ticks serve the link and tell the pusher to wait,
// for longer than it waits for "!ready!" without word (30 s, then it tries again); the late answer
// (Cancel) is that push's. Then a pusher that goes silent while the question is open: the push is
// over after the silence limit, and the late No takes nothing. The application keeps its name, its
// changes and its file throughout.
// Both sides' seconds are long enough for a loaded machine, where the window (a sanitized process)
// may take a second or more for a step: the pusher keeps real seconds (with seconds of 200 ms it
// fell silent after one of the answers to its queries), and the window's are 500 ms (with 100 ms its
// silence limit of two seconds took a pusher that was acknowledging every "!wait!" for gone).
TEST(TransferThreadWindows, PushQuestionOnScreenHoldsTheLinkAndALateAnswerTakesOnlyItsPush) {
  std::string folder = UseTemporaryUserFolders("push_question");
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  const std::string mine = folder + "/mine.rxb";
  std::filesystem::copy_file(VISTREL_SOURCE_DIR "/examples/demo.rxb", mine);
  const std::string mineBefore = ReadApplication(mine);
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nTransferMedium=2\nSerialIntfNr=1\nSerialDevice=" << pty.b << "\n";
  Plat_UseVirtualClock(false);
  constexpr int windowSecondTicks = 50;   // "!wait!" each 2.5 s, a pusher unheard for 10 s has gone
  KLV_Prot_SetSecondTicks(windowSecondTicks);
  StartTheToolOn(QString::fromStdString(mine));
  ASSERT_TRUE(Await([] { return MainTimer.startupStep > 6; }));
  std::string userApplication;
  {
    CriticalSectionGuard guard(TransferLock);
    SetRunMode(1);
    MarkProgramModified();
    userApplication = ApplicationText();
  }
  auto userApplicationKept = [&] {
    CriticalSectionGuard guard(TransferLock);
    EXPECT_EQ(ApplicationText(), userApplication);
    EXPECT_TRUE(APPL_Modified());
    EXPECT_EQ(ToolSettings.CurrFile, mine);
    EXPECT_STREQ(APPL_GeneralSettings().fileName, mine.c_str());
    EXPECT_TRUE(MainForm->windowTitle().contains("mine.rxb")) << MainForm->windowTitle().toStdString();
    EXPECT_EQ(ReadApplication(mine), mineBefore) << "the user's file was written";
  };
  // The question is answered once `late` holds.
  auto answerWhen = [](const char* button, std::function<bool()> late) {
    WhenModalShows([button, late](QWidget* w) {
      auto* poll = new QTimer(w);
      QObject::connect(poll, &QTimer::timeout, w, [w, button, late] {
        if (late()) ClickButton(w, button);
      });
      poll->start(50);
    });
  };
  auto pusherArgs = [&] {
    std::vector<std::string> args = {VISTREL_SOURCE_DIR "/examples/diagram_demo.rxb", "--serial", pty.a, "--realtime",
                                     "--until-transferred", "--ticks", "6000", "--log"};
    std::istringstream words(MenuChoiceArgs(40, MENU_RS232_MASTER));
    for (std::string w; words >> w;) args.push_back(w);
    return args;
  };
  const int received = ProgramsReceived.load();
  {
    HarnessChild pusher(pusherArgs());
    ASSERT_TRUE(pusher.WaitRunning()) << pusher.Output();
    // Answered once the pusher has acknowledged more "!wait!" than fit into its wait for "!ready!"
    // (30 s), or at once when it has ended (it gave up).
    const uint32_t waitsBeyondItsWait = 30 * 1000 / (kPushWaitSeconds * windowSecondTicks * 10) + 3;
    uint32_t heardAtQuestion = 0;
    bool questionSeen = false;
    answerWhen("Cancel", [&] {
      if (!questionSeen) {
        questionSeen = true;
        heardAtQuestion = KlvProt.peerHeard.load();
      }
      return KlvProt.peerHeard.load() - heardAtQuestion >= waitsBeyondItsWait || pusher.Ended();
    });
    ASSERT_TRUE(Await([&] { return pusher.Ended() && RunMode != 3; }))
        << "question seen " << questionSeen << ", acknowledges since " << KlvProt.peerHeard.load() - heardAtQuestion
        << ToolState() << "\nthe pusher, ended now: " << (pusher.End(), pusher.Output());
    const std::string out = pusher.Output();
    EXPECT_TRUE(questionSeen);
    EXPECT_EQ(out.find("Trying again"), std::string::npos) << "the pusher was not told to wait: " << out;
    EXPECT_NE(out.find("program not taken: the user kept the application he has open"), std::string::npos) << out;
    // The pusher hears that its push was not done.
    EXPECT_NE(out.find("Info: Transfer via 3964R NOT DONE (the peer did not take it: program not taken"),
              std::string::npos) << out;
    userApplicationKept();
  }

  // The next pusher goes silent while the question is open.
  const int refusals = Reception_Refusals();
  HarnessChild pusher(pusherArgs());
  ASSERT_TRUE(pusher.WaitRunning()) << pusher.Output();
  bool gone = false;
  answerWhen("No", [&] {
    if (!gone && RunMode == 3 && TransferSeq.awaitingUser) {
      gone = true;
      pusher.End();
    }
    return gone && Reception_Refusals() != refusals;
  });
  ASSERT_TRUE(Await([&] { return gone && Reception_Refusals() != refusals && RunMode != 3; }))
      << "pusher gone " << gone << ToolState() << "\nthe pusher: " << pusher.Output();
  EXPECT_NE(Reception_LastRefusal().find("the pushing terminal was not heard"), std::string::npos)
      << Reception_LastRefusal();
  // The late No is given; nothing comes, nothing is cleared or renamed.
  ASSERT_TRUE(Await([] { return !QApplication::activeModalWidget(); }));
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  userApplicationKept();
  EXPECT_EQ(ProgramsReceived.load(), received);

  KLV_Prot_SetSecondTicks(100);
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  ToolSettings = ToolSettingsRec();   // the pty's port is gone with this test
  std::filesystem::remove_all(folder);
}

// The File Transfer Utility opened from the Transfer menu over UDP lists the terminal's files and is
// closed; then "Read application from terminal" in the same tool reads the terminal's application
// whole. The terminal serves one peer at a time and takes the link from whoever calls it: a client
// of the closed window that went on asking the terminal whether it was still there (here every
// 100 ms instead of every 5 s) took the link from the read, whose answers then went to nobody.
TEST(TransferThreadWindows, ReadAfterTheFileTransferWindowClosedGetsTheWholeApplication) {
  std::string folder = UseTemporaryUserFolders("read_after_ftu");
  std::filesystem::create_directories(folder + "/pc");
  std::filesystem::create_directories(folder + "/audio");
  std::ofstream(folder + "/audio/tone2.wav") << "the terminal's sound";
  Plat_UseVirtualClock(false);
  StartTheToolOn(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ASSERT_TRUE(Await([] { return MainTimer.startupStep > 6; }));

  uint16_t port = FreeUdpPort();
  const std::string ini = folder + "/terminal.ini", terminalApp = folder + "/terminal.rxb", read = folder + "/read.rxb";
  WriteUdpTerminalSettings(ini, port);
  // The terminal runs another application than the tool's, so that only a read brings it.
  HarnessChild terminal({VISTREL_SOURCE_DIR "/examples/diagram_demo.rxb", "--ini", ini, "--realtime",
                         "--until-transferred", "--ticks", "100000", "--drive", "audio_flash=" + folder + "/audio",
                         "--save", terminalApp});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  CvUDP_SetServerQuestionTicks(10);
  struct QuestionTicksBack {
    ~QuestionTicksBack() { CvUDP_SetServerQuestionTicks(500); }   // also when an assertion ends the test
  } questionTicksBack;

  ToolSettings.TransferMedium = 7;
  ToolSettings.LocalIP = "";
  ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(port);
  ToolSettings.AudioFiles = folder + "/pc";
  static bool listed;
  listed = false;
  WhenModalShows([](QWidget* w) {
    listed = Await([] {
      TransferLockScope lock;
      if (FTU_GetStatus()->state != FTU_LISTENING) return false;
      for (int i = 0; i < FTU_MAX_ITEMS; ++i)
        if (strcasecmp(FTU_RemoteItems()[i].name, "tone2.wav") == 0) return true;
      return false;
    });
    w->close();   // the window's close button
  });
  MainForm->findChild<QAction*>("MI_SendAudioFilesWithFileTransferUtility")->trigger();
  ASSERT_TRUE(listed) << "the window did not list the terminal's files" << ToolState();

  // A read that loses its answers asks whether to go on: No ends it as not done.
  static std::string asked;
  asked.clear();
  WhenModalShows([](QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>()) asked += l->text().toStdString();
    ClickButton(w, "No");
  });
  MainForm->Menu_ReadFromTerminal->trigger();
  EXPECT_TRUE(Await([] { return !(RunMode >= 3 && RunMode <= 5) && !TransferHost.threadAlive; })) << ToolState();
  EXPECT_EQ(asked, "") << ToolState();
  ASSERT_TRUE(SaveProgramFile(read.c_str(), 0x7FFFDFFFu));
  if (asked.empty()) EXPECT_EQ(terminal.Wait(), 0) << terminal.Output();
  else terminal.End();   // not read: the terminal would wait for the read to end
  // The application whole; only the name of its file differs (the read one has none yet).
  auto content = [](const std::string& path) {
    std::istringstream all(ReadApplication(path));
    std::string kept, line;
    while (std::getline(all, line))
      if (line.rfind("; File:", 0) != 0 && line.rfind("t filename=", 0) != 0) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(content(read), content(terminalApp)) << ToolState();

  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}
