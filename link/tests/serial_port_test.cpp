// The PC serial port driver and the terminal's serial port 1 over socat pty pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "link/ser_win.h"
#include "link/serial_line.h"
#include "terminal/serial/serial_port1.h"
#include "serial_test_support.h"
#include "terminal/core/log_call.h"

namespace {

// The pty member is built before SetUp runs and destroyed after TearDown, so the driver lets go of
// the port while socat still holds the pair. The driver and the trace history are shared by the
// whole process, which is why both are put back to a known state here.
class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    Log_Open();
    // LogTextSoFar returns the whole history, so lines left by an earlier test would count in this
    // one's searches.
    TraceHist_Clear();
    // Each test starts with the port closed: one an earlier test of the process left open would
    // stay open through an empty port name.
    SER_SetPortName("");
    SerWin_Exit();
    ASSERT_TRUE(pty.ok());
  }
  void TearDown() override {
    SER_SetPortName("");
    SerWin_Exit();
  }
  // Takes what is in the ring now and does not wait. A caller first waits on SER_BytesReceived, or
  // bytes still on their way would be missing from the result.
  std::vector<uint8_t> DrainRing() {
    std::vector<uint8_t> got;
    uint8_t c;
    while (SER_GetRxChar(&c)) got.push_back(c);
    return got;
  }
  PtyPair pty;
};

TEST_F(SerialPortTest, OpenWriteCloseReopen) {
  SER_SetPortName(pty.a.c_str());
  ASSERT_EQ(SER_Init(1, 19200, 0), 1) << SER_ErrorText();
  EXPECT_TRUE(SerialThreadRunning());
  std::vector<uint8_t> block(3000);
  // 7 is odd, so any 256 bytes in a row hold each value once, control characters included. A line
  // that is not raw would change some of them. As block[0] is 0, the length has to be passed
  // explicitly below.
  for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 7);
  EXPECT_EQ(SER_SendString(1, reinterpret_cast<const char*>(block.data()), int(block.size())), 1);
  EXPECT_EQ(pty.receive(block.size()), block);
  EXPECT_TRUE(WaitFor([] { return SER_TxIdle() == 1; }));

  // The open port is exclusive: a second opener is refused while we hold it (root may pass).
  if (geteuid() != 0) {
    int other = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(other, 0);
    if (other >= 0) close(other);
  }

  SerWin_Close();
  EXPECT_EQ(SerWin_IsOpen(), 0);
  EXPECT_EQ(SerWin_Transmit(block.data(), 4, 0), -1);
  // The port name set above survives SerWin_Close, so the reopen needs just the new rate.
  ASSERT_EQ(SER_Init(1, 9600, 0), 1);
  EXPECT_EQ(SER_GetBaudrate(), 9600);
  // With length -1 the text ends at its terminating zero, which gives five bytes here.
  EXPECT_EQ(SER_SendString(1, "again", -1), 1);
  EXPECT_EQ(pty.receive(5), (std::vector<uint8_t>{'a', 'g', 'a', 'i', 'n'}));
}

TEST_F(SerialPortTest, PeerBytesReachTheRingInOrderAndOverflowDrops) {
  SER_SetPortName(pty.a.c_str());
  ASSERT_EQ(SER_Init(1, 115200, 0), 1);
  uint32_t before = SER_BytesReceived();
  std::vector<uint8_t> sent(2048);
  for (size_t i = 0; i < sent.size(); i++) sent[i] = uint8_t(i);
  pty.send(sent);
  // The total rises by 2048 although one byte is dropped, so the counter includes bytes that found
  // no room. Waiting for the difference keeps the test independent of earlier traffic.
  ASSERT_TRUE(WaitFor([before] { return SER_BytesReceived() >= before + 2048; }));
  // 2047 bytes fit; the 2048th finds the ring full, is dropped and sets bit 1.
  EXPECT_EQ(SER_ErrorFlags() & 0x02, 0x02);
  std::vector<uint8_t> got = DrainRing();
  EXPECT_EQ(got, std::vector<uint8_t>(sent.begin(), sent.begin() + 2047));
}

TEST_F(SerialPortTest, ModeOneStripsBitSeven) {
  SER_SetPortName(pty.a.c_str());
  ASSERT_EQ(SER_Init(1, 19200, 1), 1);
  uint32_t before = SER_BytesReceived();
  // 0xC1 & 0x7F = 0x41, while 0x42 has bit 7 clear and passes unchanged.
  pty.send({0xC1, 0x42});
  ASSERT_TRUE(WaitFor([before] { return SER_BytesReceived() >= before + 2; }));
  EXPECT_EQ(DrainRing(), (std::vector<uint8_t>{0x41, 0x42}));
}

TEST_F(SerialPortTest, NoNameOpensNothingAndMissingDeviceIsReported) {
  SER_SetPortName("");
  // An empty name counts as success for SER_Init with no error flag set, whereas SerWin_Open
  // returns 0 for it.
  EXPECT_EQ(SER_Init(1, 19200, 0), 1);
  EXPECT_EQ(SerWin_IsOpen(), 0);
  EXPECT_EQ(SER_ErrorFlags(), 0);
  EXPECT_EQ(SerWin_Open("", 19200, 0), 0);

  std::string missing = pty.dir + "/gone";
  SER_SetPortName(missing.c_str());
  EXPECT_EQ(SER_Init(1, 19200, 0), 0);
  EXPECT_EQ(SER_ErrorFlags() & 0x20, 0x20);
  std::string expected = "Can't open " + missing + ", windoze says \"No such file or directory\".";
  EXPECT_EQ(std::string(SER_ErrorText()), expected);
  std::string log = LogTextSoFar();
  size_t first = log.find(expected), second = log.find("Cannot set serial baudrate (19200).");
  // Both finds are checked before the order is compared: a missing second line would give npos,
  // which is larger than any position and would pass the comparison.
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
}

TEST_F(SerialPortTest, OpensThroughALinkAndNormalisesRates) {
  std::string link = pty.dir + "/by-id-link";
  ASSERT_EQ(symlink(pty.a.c_str(), link.c_str()), 0);
  ASSERT_EQ(SerWin_Open(link.c_str(), 56000, 0), 1) << SerWin_ErrorLine();
  EXPECT_EQ(SerWin_GetBaudrate(), 57600);
  EXPECT_EQ(SerWin_SetBaudrate(14400), 1);
  EXPECT_EQ(SerWin_GetBaudrate(), 14400);
  // The link must go before the fixture ends, because rmdir removes just an empty directory. The
  // open port does not depend on it any more.
  unlink(link.c_str());
  SerWin_Close();
  EXPECT_EQ(SerWin_GetBaudrate(), -1);
  EXPECT_EQ(SER_IsStandardBaudrate(115200), 1);
  EXPECT_EQ(SER_IsStandardBaudrate(57600), 0);
}

// A line whose write waits until the test lets it go, so that two writers overlap for sure.
class GateLine : public SerialLine {
public:
  bool open(const std::string&, int, std::string*) override { return opened = true; }
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  bool setBitRate(int, std::string*) override { return true; }
  bool setStopBits(int) override { return true; }
  // Waiting on cv gives up m, so the test can take the mutex to see `inside` and later to set
  // `released`.
  int write(const uint8_t*, int length) override {
    std::unique_lock<std::mutex> g(m);
    inside = true;
    cv.notify_all();
    cv.wait(g, [this] { return released; });
    return length;
  }
  int read(int16_t*, int) override { return 0; }
  int outputQueued() override { return 0; }
  bool breakOn() override { return true; }
  bool breakOff() override { return true; }
  int pollFd() const override { return -1; }
  void markBreaks(bool) override {}
  bool opened = false, inside = false, released = false;
  std::mutex m;
  std::condition_variable cv;
};

TEST_F(SerialPortTest, ASecondWriterAtTheSameTimeIsRefusedWithAtMostTenWarnings) {
  SerWin_ResetWarningsForTest();
  auto owned = std::make_unique<GateLine>();
  // The driver takes over ownership of the line; this plain pointer lets the test reach the gate
  // afterwards.
  GateLine* gate = owned.get();
  SerWin_UseLine(std::move(owned));
  ASSERT_EQ(SerWin_Open("gate", 19200, 0), 1);
  uint8_t byte = 'x';
  std::thread first([&] { EXPECT_EQ(SerWin_Transmit(&byte, 1, 0), 1); });
  {
    std::unique_lock<std::mutex> g(gate->m);
    // Without this wait the loop below could transmit before the first writer is inside write, and
    // would then get stuck at the gate itself.
    gate->cv.wait(g, [gate] { return gate->inside; });
  }
  for (int i = 0; i < 12; i++) EXPECT_EQ(SerWin_Transmit(&byte, 1, 0), -1);
  {
    std::lock_guard<std::mutex> g(gate->m);
    gate->released = true;
  }
  gate->cv.notify_all();
  first.join();
  std::string log = LogTextSoFar();
  int warnings = 0;
  for (size_t p = 0; (p = log.find("Multithreading issue in SerWin_Transmit() !", p)) != std::string::npos; p++) warnings++;
  EXPECT_EQ(warnings, 10);
}

}  // namespace
