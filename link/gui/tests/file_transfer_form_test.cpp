// The file transfer window offscreen, its client talking FILE_TR to a loopback instance that serves a
// folder as the terminal does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "link/cvudp.h"
#include "link/file_transfer_client.h"
#include "link/gui/file_transfer_form.h"
#include "link/transfer_host.h"
#include "link/xmodem_pc_files.h"
#include "tests/support/loopback_udp.h"

namespace fs = std::filesystem;

namespace {
void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool Pump(const std::function<bool()>& until, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!until()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
QListWidgetItem* LineOf(QListWidget* list, const QString& first) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().section(' ', 0, 0, QString::SectionSkipEmpty) == first) return list->item(i);
  return nullptr;
}

CvUDP_Instance terminalSide;
XMODEM_PcFiles terminalFiles;

// The client's state as each listing and delete request left it: the answer is handled on the
// receive thread and may come before the sending thread runs on, so the client must already wait
// for it when the request goes out.
std::vector<std::string> requestsSent;
void RecordRequestState(CvUDP_Instance*, int direction, const char* line) {
  if (direction != 7) return;
  for (const char* op : {"TFTP:LIST", "TFTP:DELETE"})
    if (std::strstr(line, op)) requestsSent.push_back(std::string(op) + " in state " + std::to_string(FTU_GetStatus()->state));
}
}  // namespace

TEST(FileTransferForm, FoldersSummaryAndTransfersThroughTheWindow) {
  fs::path root = fs::temp_directory_path() / ("ftu_form_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pc");
  fs::create_directories(root / "terminal");
  WriteFile(root / "pc" / "one.bin", std::string(1500, 'a'));
  WriteFile(root / "terminal" / "t.bin", std::string(3000, 't'));

  const uint8_t loop[4] = {127, 0, 0, 1};
  uint16_t port = FreeUdpPort();
  terminalFiles.folder = (root / "terminal").string();
  CvUDP_Init(&terminalSide);
  CvUDP_TftpSetFileCallback(&terminalSide, XMODEM_PcFileAccess, &terminalFiles, 1);
  ASSERT_TRUE(CvUDP_Open(&terminalSide, CVUDP_SERVER, loop, 0, loop, port));
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  requestsSent.clear();
  CvUDP_SetTraceHook(FTU_UdpInstance(), 1, RecordRequestState);

  // a folder without mask gets "*.*"; the window lists it and the terminal's directory
  FileTransfer_Open("File Transfer test", (root / "pc").string().c_str(), "*.*", 0, 128, nullptr, false);
  TFileTransferForm* form = FileTransfer_Form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Ed_LocalDirAndMask->text(), QString::fromStdString((root / "pc").string() + "/*.*"));
  EXPECT_EQ(form->windowTitle(), "File Transfer test");
  // The listing is over when the client listens again, not with its first line.
  ASSERT_TRUE(Pump([&] { return LineOf(form->Clb_Remote, "t.bin") != nullptr && form->Pnl_Status->text() == "Listening"; },
                   30000))
      << form->Pnl_Status->text().toStdString();
  QListWidgetItem* one = LineOf(form->Clb_Local, "one.bin");
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->text().startsWith("one.bin       "));
  EXPECT_TRUE(one->text().contains("    1500 "));
  EXPECT_EQ(form->Pnl_LocalFiles->text(), "0 files / 0 kByte selected.");

  // one marked 1500-byte file: a blank for the plural s, 2 kByte; send it
  one->setCheckState(Qt::Checked);
  EXPECT_EQ(form->Pnl_LocalFiles->text(), "1 file  / 2 kByte selected.");
  form->MI_SendClick();
  ASSERT_TRUE(Pump([&] { return fs::exists(root / "terminal" / "one.bin") && form->Pnl_Status->text() == "Listening" &&
                                LineOf(form->Clb_Remote, "one.bin"); }, 30000))
      << form->Pnl_Status->text().toStdString();
  EXPECT_EQ(Slurp(root / "terminal" / "one.bin"), std::string(1500, 'a'));

  // receive the terminal's file
  QListWidgetItem* t = LineOf(form->Clb_Remote, "t.bin");
  ASSERT_NE(t, nullptr);
  t->setCheckState(Qt::Checked);
  EXPECT_EQ(form->Pnl_RemoteFiles->text(), "1 file  / 3 kByte selected.");
  form->MI_ReceiveClick();
  ASSERT_TRUE(Pump([&] { return Slurp(root / "pc" / "t.bin").size() == 3000 && form->Pnl_Status->text() == "Listening" &&
                                LineOf(form->Clb_Local, "t.bin"); }, 30000))
      << form->Pnl_Status->text().toStdString();

  // delete on the terminal through the remote mask: it takes more files than are marked (none), so
  // the user is asked first; No deletes nothing
  std::vector<QString> asked;
  bool yes = false;
  form->confirmDelete = [&](const QString& text) {
    asked.push_back(text);
    return yes;
  };
  form->Ed_RemoteDirAndMask->setText("one.bin");
  const size_t requestsBefore = requestsSent.size();
  form->MI_RemoteDeleteAllClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Delete 1 file matching \"one.bin\" in the remote directory ?\n"
                      "(0 of them marked; the delete takes every file of the pattern.)");
  EXPECT_EQ(requestsSent.size(), requestsBefore);
  EXPECT_TRUE(fs::exists(root / "terminal" / "one.bin"));
  yes = true;
  form->MI_RemoteDeleteAllClick();
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_TRUE(Pump([&] { return !fs::exists(root / "terminal" / "one.bin") && form->Pnl_Status->text() == "Listening"; }, 30000))
      << form->Pnl_Status->text().toStdString() << " / " << FTU_GetStatus()->message << " / state " << FTU_GetStatus()->state
      << " / tftp state " << terminalSide.tftp.state << " / " << form->Pnl_Counter->text().toStdString();
  EXPECT_EQ(form->Pnl_Counter->text().left(4), "S=2 ");
  const std::string listing = "TFTP:LIST in state " + std::to_string(FTU_READ_DIR);
  const std::string deleting = "TFTP:DELETE in state " + std::to_string(FTU_WAIT_RESPONSE);
  ASSERT_GE(requestsSent.size(), 4u);   // the first listing, one after each transfer, the delete
  for (const std::string& r : requestsSent) EXPECT_TRUE(r == listing || r == deleting) << r;

  // a folder that cannot be searched
  form->Ed_LocalDirAndMask->setText(QString::fromStdString((root / "missing").string() + "/*.*"));
  QTest::keyClick(form->Ed_LocalDirAndMask, Qt::Key_Return);
  ASSERT_EQ(form->Clb_Local->count(), 1);
  EXPECT_EQ(form->Clb_Local->item(0)->text(), "ERROR");

  form->close();
  CvUDP_SetTraceHook(FTU_UdpInstance(), 0, nullptr);
  FTU_Close();
  CvUDP_Exit(&terminalSide);
  fs::remove_all(root);
}

namespace {
// A terminal that is slow to serve its files: while `holdTerminal` is set, every file access of the
// terminal (a listing, a file to write or to read, a delete) waits, and the tool waits for its answer.
std::atomic<bool> holdTerminal{false};
std::atomic<int> heldAccesses{0};
int HeldFileAccess(void* user, int op, int n, void* data) {
  if (holdTerminal) {
    ++heldAccesses;
    while (holdTerminal) std::this_thread::yield();
  }
  return XMODEM_PcFileAccess(user, op, n, data);
}
}  // namespace

// "Please wait ..." shows above the remote list while a command of the window waits for the
// terminal, and goes when the terminal has answered and the client listens again.
TEST(FileTransferForm, PleaseWaitShowsWhileTheTerminalIsAsked) {
  fs::path root = fs::temp_directory_path() / ("ftu_wait_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pc");
  fs::create_directories(root / "terminal");
  WriteFile(root / "pc" / "up.bin", std::string(700, 'u'));
  WriteFile(root / "terminal" / "t.bin", std::string(900, 't'));
  WriteFile(root / "terminal" / "gone.bin", "x");
  const uint8_t loop[4] = {127, 0, 0, 1};
  uint16_t port = FreeUdpPort();
  terminalFiles.folder = (root / "terminal").string();
  CvUDP_Init(&terminalSide);
  CvUDP_TftpSetFileCallback(&terminalSide, HeldFileAccess, &terminalFiles, 1);
  ASSERT_TRUE(CvUDP_Open(&terminalSide, CVUDP_SERVER, loop, 0, loop, port));
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  FileTransfer_Open("File Transfer test", (root / "pc").string().c_str(), "*.*", 0, 128, nullptr, false);
  TFileTransferForm* form = FileTransfer_Form();
  ASSERT_NE(form, nullptr);
  form->confirmDelete = [](const QString&) { return true; };
  auto listening = [&] { return form->Pnl_Status->text() == "Listening" && !form->Lab_PleaseWait->isVisible(); };
  ASSERT_TRUE(Pump([&] { return listening() && LineOf(form->Clb_Remote, "t.bin"); }, 30000))
      << form->Pnl_Status->text().toStdString();
  EXPECT_EQ(form->Lab_PleaseWait->text(), "Please wait ...");

  struct Case {
    const char* command;
    std::function<void()> give;
    std::function<bool()> done;   // what the terminal did, seen when the client listens again
  } cases[] = {
      {"the refresh button", [&] { QTest::mouseClick(form->Btn_RefreshRemoteDir, Qt::LeftButton); },
       [&] { return LineOf(form->Clb_Remote, "t.bin") != nullptr; }},
      {"Send",
       [&] {
         LineOf(form->Clb_Local, "up.bin")->setCheckState(Qt::Checked);
         form->MI_Send->trigger();
       },
       [&] { return Slurp(root / "terminal" / "up.bin").size() == 700; }},
      {"Receive",
       [&] {
         LineOf(form->Clb_Remote, "t.bin")->setCheckState(Qt::Checked);
         form->MI_Receive->trigger();
       },
       [&] { return Slurp(root / "pc" / "t.bin").size() == 900; }},
      {"Delete files in the remote directory",
       [&] {
         form->Ed_RemoteDirAndMask->setText("gone.bin");
         form->MI_RemoteDeleteAll->trigger();
       },
       [&] { return !fs::exists(root / "terminal" / "gone.bin"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int heldBefore = heldAccesses;
    holdTerminal = true;
    c.give();
    // The terminal holds its answer: the window says that it waits, beside the remote list.
    const bool shown = Pump([&] { return heldAccesses > heldBefore && form->Lab_PleaseWait->isVisible(); }, 30000);
    holdTerminal = false;
    ASSERT_TRUE(shown) << form->Pnl_Status->text().toStdString();
    EXPECT_GT(form->Lab_PleaseWait->height(), 0);
    EXPECT_TRUE(form->Scb_Remote->rect().contains(form->Lab_PleaseWait->geometry()));
    ASSERT_TRUE(Pump([&] { return listening() && c.done(); }, 30000))
        << form->Pnl_Status->text().toStdString() << " / " << FTU_GetStatus()->message;
  }

  form->close();
  FTU_Close();
  CvUDP_Exit(&terminalSide);
  fs::remove_all(root);
}

// Opened by the Transfer menu the window waits modally until it is closed: while it listens, the
// waiting thread sleeps between events (its timer's 10 ms steps) instead of spinning a core.
TEST(FileTransferForm, TheModalWindowIdlesWhileItListens) {
  fs::path root = fs::temp_directory_path() / ("ftu_idle_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pc");
  fs::create_directories(root / "terminal");
  const uint8_t loop[4] = {127, 0, 0, 1};
  uint16_t port = FreeUdpPort();
  terminalFiles.folder = (root / "terminal").string();
  CvUDP_Init(&terminalSide);
  CvUDP_TftpSetFileCallback(&terminalSide, XMODEM_PcFileAccess, &terminalFiles, 1);
  ASSERT_TRUE(CvUDP_Open(&terminalSide, CVUDP_SERVER, loop, 0, loop, port));
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  };
  double cpuAtListening = -1, cpuMs = -1;
  std::chrono::steady_clock::time_point listeningAt;
  const auto opened = std::chrono::steady_clock::now();
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    TFileTransferForm* form = FileTransfer_Form();
    if (!form || !form->isVisible()) return;
    const auto now = std::chrono::steady_clock::now();
    if (cpuAtListening < 0 && form->Pnl_Status->text() == "Listening") {
      cpuAtListening = threadCpuMs();
      listeningAt = now;
    } else if (cpuAtListening >= 0 && now - listeningAt >= std::chrono::seconds(2)) {
      cpuMs = threadCpuMs() - cpuAtListening;
      form->close();
    } else if (now - opened > std::chrono::seconds(60)) {
      form->close();   // never listened: the test fails below
    }
  });
  watch.start();
  FileTransfer_Open("File Transfer test", (root / "pc").string().c_str(), "*.*", 0, 128, nullptr, true);
  watch.stop();
  ASSERT_GE(cpuMs, 0) << "the window did not reach Listening";
  // Two seconds of listening: the timer's 200 steps take a few tens of milliseconds, a spinning
  // wait takes the whole time it is given.
  EXPECT_LT(cpuMs, 400) << "the waiting thread used " << cpuMs << " ms of CPU in 2 s";
  FTU_Close();
  CvUDP_Exit(&terminalSide);
  fs::remove_all(root);
}

// Nobody at the remote address: the listing the window asks for on opening waits for the link a
// time-out of 1 s at a time, ten times over, and then the status says why.
TEST(FileTransferForm, ListingWithoutAnAnswerEndsWithTheTimeOut) {
  FTU_SetAddresses("127.0.0.1", ("127.0.0.1:" + std::to_string(FreeUdpPort())).c_str());
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_ETHERNET));
  const auto start = std::chrono::steady_clock::now();
  FileTransfer_Open("File Transfer test", fs::temp_directory_path().string().c_str(), "*.*", 0, 128, nullptr, false);
  TFileTransferForm* form = FileTransfer_Form();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(Pump([&] { return form->Pnl_Status->text() == "Command aborted (timeout) ."; }, 60000))
      << form->Pnl_Status->text().toStdString();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(FTU_GetStatus()->state, FTU_LISTENING);
  EXPECT_FALSE(form->MI_Stop->isEnabled());
  form->close();
  FTU_Close();
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {
std::atomic<int> lineReads{0};
int NoWrite(const void*, int length) { return length; }
int CountedRead(void*, int) {
  ++lineReads;
  return 0;
}
}  // namespace

// While the transfer thread runs, it steps the client: the window only shows it. Closed, the window
// leaves the client Passive, so the serial port goes back to the terminal's own service.
TEST(FileTransferForm, TheWindowStepsTheClientOnlyWithoutTheTransferThread) {
  FTU_SetByteLine(NoWrite, CountedRead);
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  TransferHost.threadAlive = 1;   // as while the thread serves
  FileTransfer_Open("serial", fs::temp_directory_path().string().c_str(), "*.*", 0, 17, nullptr, false);
  TFileTransferForm* form = FileTransfer_Form();
  ASSERT_NE(form, nullptr);
  // The window's timer ticks a few times, however slowly a loaded machine lets it: it reads nothing.
  QSignalSpy ticks(form->Timer1, &QTimer::timeout);
  ASSERT_TRUE(Pump([&] { return ticks.count() >= 5; }, 120000));
  EXPECT_EQ(lineReads.load(), 0);
  EXPECT_TRUE(FTU_OwnsSerialPort());
  TransferHost.threadAlive = 0;
  EXPECT_TRUE(Pump([] { return lineReads.load() > 0; }, 120000));
  form->close();
  EXPECT_FALSE(FTU_OwnsSerialPort());
  EXPECT_FALSE(FTU_IsActive());
  FTU_SetByteLine(nullptr, nullptr);
}

// On a fresh home the tool's folder the window opens on (audio files, fonts) does not exist yet: it
// is made, and the list shows its (no) files instead of an error.
TEST(FileTransferForm, OpeningOnAMissingToolFolderMakesIt) {
  fs::path audio = fs::temp_directory_path() / ("ftu_fresh_" + std::to_string(::getpid())) / "audio";
  fs::remove_all(audio.parent_path());
  FTU_SetByteLine(NoWrite, CountedRead);
  ASSERT_TRUE(FTU_Open(FTU_MEDIUM_SERIAL));
  FileTransfer_Open("fresh", audio.string().c_str(), "audio_flash/*.*", 0, 17, nullptr, false);
  TFileTransferForm* form = FileTransfer_Form();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(fs::is_directory(audio));
  for (int i = 0; i < form->Clb_Local->count(); ++i) EXPECT_NE(form->Clb_Local->item(i)->text(), "ERROR");
  form->close();
  FTU_SetByteLine(nullptr, nullptr);
  fs::remove_all(audio.parent_path());
}
