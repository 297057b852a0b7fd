// The terminal side of serial port 1, fed through the PC port's receive ring as the serial I/O thread
// would fill it: receive handling by protocol, the preamble command entry, the trace magic, the ser.
// component and the "serial1" drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/xmodem_session.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/terminal_screens.h"
#include "link/tests/serial_test_support.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/serial_port.h"
#include "tests/support/harness_child.h"
#include "tests/support/run_capture.h"
#include "tests/support/terminal_harness.h"

namespace {

class SerialPort : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1); }
  void TearDown() override { Harness_Shutdown(); }
  // Bytes as received on the line, then one pass of the serial protocol task.
  static void Receive(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      size_t piece = std::min<size_t>(1000, bytes.size() - done);
      SimSerial_InjectRx(reinterpret_cast<const uint8_t*>(bytes.data() + done), int(piece));
      KLV_Prot_ServeSerialPort();
      done += piece;
    }
  }
};

// A YMODEM sender on the serial line that goes silent in the middle of a program (item 309's
// receive) is given up after 30 s, once, and the log says so; the file it began is dropped.
TEST_F(SerialPort, AStalledProgramSenderIsGivenUpAndTold) {
  ASSERT_EQ(StartTransferFromTerminal(MEDIUM_YMODEM, "unnamed.rxb"), 1);
  Harness_Tick(2);
  std::vector<uint8_t> block = {0x01, 0x00, 0xFF};
  std::string header("stall.rxb\0" "5000", 14);
  header.resize(128, '\0');
  block.insert(block.end(), header.begin(), header.end());
  uint16_t crc = XMODEM_Crc16(block.data() + 3, 128);
  block.push_back(uint8_t(crc >> 8));
  block.push_back(uint8_t(crc));
  Receive(std::string(block.begin(), block.end()));
  Harness_Tick(40 * 20);   // 40 s
  int told = 0;
  for (const std::string& line : Harness_LogLines())
    told += line.find("XMODEM: session given up: nothing came from the sender for") != std::string::npos;
  EXPECT_EQ(told, 1);
  EXPECT_NE(RunMode, 3) << "the terminal left transfer mode";
}

TEST_F(SerialPort, LinesAndCharacters) {
  SER_SetProtocol(1, 2);
  Receive("AB\r\n");
  EXPECT_STREQ(SerPort1.rxString, "AB");
  EXPECT_EQ(SerPort1.rxCount, 2);
  EXPECT_EQ(SerPort1.received, 1);
  EXPECT_EQ(SerPort1.lineLength, 0) << "the LF is dropped";

  SER_ClearRxBuffer(&SerPort1);
  SerPort1.terminator = ';';
  Receive("A\rB;");
  EXPECT_STREQ(SerPort1.rxString, "A\rB") << "a CR is kept when the terminator is neither CR nor LF";

  SER_ClearRxBuffer(&SerPort1);
  SER_SetProtocol(1, 1);
  Receive(std::string(300, 'c'));
  EXPECT_EQ(std::strlen(SerPort1.rxString), 255u);
  EXPECT_EQ(SerPort1.rxCount, 255);
}

// In protocol OFF the port's bytes are keys of the remote keyboard while remote control runs over
// the serial line, and nothing otherwise.
TEST_F(SerialPort, RemoteKeyboardTakesTheBytesOfAPortThatIsOff) {
  SER_SetProtocol(1, 0);
  auto keys = [] {
    // Remote keys come as presses and releases; the message loop puts those nobody takes into the
    // key buffer, as here.
    while (InputMessage* m = BIOS_GetMessage(nullptr, 0, 0)) BIOS_DefaultMessageHandler(m);
    std::vector<int> k;
    while (KBD_KeyAvailable()) k.push_back(KBD_GetKey());
    return k;
  };
  keys();
  Receive("\x1b" "A" "\x01");
  EXPECT_TRUE(keys().empty()) << "no remote control: the bytes are no keys";
  KlvProt.remoteActive = 1;
  KlvProt.toolPresent = 0;
  KlvProt.keyboardChannel = FileTransferChannelOfMedium(MEDIUM_3964R);
  KlvProt.escHeld = 0;
  KlvProt.prevKeyByte = 0;
  Receive("\x1b" "A" "\x01" "x");
  EXPECT_EQ(keys(), (std::vector<int>{0x48, 0x3B, 'x'}));
  KlvProt.keyboardChannel = FileTransferChannelOfMedium(MEDIUM_CAN);
  Receive("y");
  EXPECT_TRUE(keys().empty()) << "remote control over CAN: the serial port is no keyboard";
  KlvProt.remoteActive = 0;
}

// Remote control asked for on the serial port, whatever medium the terminal talked on before (the
// CAN command port, the UDP link, none): the log names the serial port, and its keys come on it:
// Ctrl-S (F12 of the tool's view) opens the system menu.
TEST_F(SerialPort, RemoteControlOnThePortNamesThePortAndTakesItsKeys) {
  for (int before : {MEDIUM_CAN, MEDIUM_UDP, MEDIUM_NONE}) {
    SCOPED_TRACE(TransferMediumName(before));
    Harness_Shutdown();
    ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
    SER_SetProtocol(1, 0);
    TransferState.medium = before;
    char preamble[300];
    int n = KLV_Prot_BuildPreamble(0x2468ACE1, preamble, sizeof preamble);
    const std::string request = std::string(preamble, size_t(n)) + "!remote_keyboard!\r\n";
    SimSerial_InjectRx(reinterpret_cast<const uint8_t*>(request.data()), int(request.size()));
    Harness_Tick(4);
    const std::vector<std::string> log = Harness_LogLines();
    auto logged = [&](const std::string& text) {
      for (const std::string& l : log)
        if (l.find(text) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(logged("REMOTE CONTROL active via RS-232"));
    EXPECT_FALSE(logged("REMOTE CONTROL active via CAN") || logged("REMOTE CONTROL active via UDP"));
    ASSERT_EQ(SysMenuState(), 0);
    const uint8_t ctrlS = 19;
    SimSerial_InjectRx(&ctrlS, 1);
    Harness_Tick(6);
    EXPECT_NE(SysMenuState(), 0) << "Ctrl-S of the remote keyboard did not open the system menu";
  }
}

TEST_F(SerialPort, BytesBeyondEveryBufferAreDropped) {
  SER_SetProtocol(1, 2);
  SerPort1.terminator = 0;
  Receive(std::string(1500, 'z'));
  EXPECT_EQ(SerPort1.lineLength, 255);
  EXPECT_EQ(SerPort1.rbin.count, 256);
  uint8_t out[2000];
  EXPECT_EQ(SER_ReadRing(1, out, sizeof out), SER_RING_SIZE - 1);
  EXPECT_EQ(SER_ReadRing(1, out, sizeof out), 0);
  char preamble[300];
  int n = KLV_Prot_BuildPreamble(77, preamble, sizeof preamble);
  Receive(std::string(preamble, size_t(n)) + std::string(200, 'q') + "\r\n");
  EXPECT_EQ(SerCmdLine.count, SER_CMD_SIZE - 1);
  EXPECT_EQ(SerCmdLine.ready, 1);
}

TEST_F(SerialPort, PreambleEntersACommandLine) {
  char preamble[300];
  int n = KLV_Prot_BuildPreamble(0x1234ABCD, preamble, sizeof preamble);
  ASSERT_EQ(n, 10 + 240);
  std::string wrong(preamble, size_t(n));
  wrong[10 + 100] = wrong[10 + 100] == 'a' ? 'b' : 'a';
  Receive(wrong + "help\r\n");
  EXPECT_EQ(SerCmdLine.ready, 0) << "one wrong letter makes the checker start over";
  Receive(std::string(preamble, size_t(n)) + "help\r\n");
  EXPECT_EQ(SerCmdLine.ready, 1);
  EXPECT_STREQ(SerCmdLine.text, "help");
  EXPECT_EQ(SerCmdLine.channel, 16);
  EXPECT_EQ(SerCmdLine.port, 1);
  EXPECT_EQ(SER_TraceMagicPosition(), -1) << "the trace magic is off after a preamble command";
  // A second preamble line right after the first is taken as well.
  n = KLV_Prot_BuildPreamble(0x0BADF00D, preamble, sizeof preamble);
  Receive(std::string(preamble, size_t(n)) + "help 2\r\n");
  EXPECT_STREQ(SerCmdLine.text, "help 2");
}

TEST_F(SerialPort, TraceMagicStartsAndEscEndsTheSession) {
  Receive("**x*trace***\r");
  EXPECT_EQ(SER_TraceSessionActive(), 0);
  Receive("***trace***\r");
  EXPECT_EQ(SER_TraceSessionActive(), 1);
  Receive("\x1b");
  EXPECT_EQ(SER_TraceSessionActive(), 0);
}

TEST_F(SerialPort, SerComponent) {
  EXPECT_EQ(EvalSum("ser.prot").text, "OFF");
  ASSERT_EQ(INTP_RunCommandText("ser.prot=\"LINES\"", 0), 0);
  EXPECT_EQ(EvalSum("ser.prot").text, "LINES");
  ASSERT_EQ(INTP_RunCommandText("ser.prot=1", 0), 0);
  EXPECT_EQ(EvalSum("ser1.prot").text, "CHARS") << "a number selects that protocol";
  INTP_RunCommandText("ser.prot=2", 0);
  INTP_RunCommandText("ser.prot=\"lines\"", 0);
  INTP_RunCommandText("ser.prot=9", 0);
  EXPECT_EQ(SER_GetProtocol(1), 2) << "names are case-sensitive; 9 is no protocol";
  INTP_RunCommandText("ser.prot=\"CHARS\"", 0);
  Receive("A\r");
  EXPECT_EQ(EvalSum("ser.rbin.dump[0]").text, "41 0D");
  EXPECT_EQ(EvalSum("ser.rbin.dump[1]").text, "0D");
  EXPECT_EQ(EvalSum("ser.rbin.dump[2]").text, "");
  EXPECT_EQ(EvalSum("ser.rbin.l").value, 2);
  EXPECT_EQ(EvalSum("ser.rbin.b[0]").value, 0x41);
  EXPECT_EQ(EvalSum("ser.rbin.b[5]").value, 0);
  EXPECT_EQ(EvalSum("ser.rcvd").value, 1);
  EXPECT_EQ(EvalSum("ser.rcvd(\"*A\")").value, 1);
  EXPECT_EQ(EvalSum("ser.rcvd(\"*B\")").value, 0);
  EXPECT_EQ(EvalSum("ser.rbcnt").value, 2);
  INTP_RunCommandText("ser.tbin.dump[0]=\"01 02 0a:ff\"", 0);
  EXPECT_EQ(EvalSum("ser.tbin.l").value, 3);
  INTP_RunCommandText("ser.rbin=ser.tbin", 0);
  EXPECT_EQ(EvalSum("ser.rbin.dump[0]").text, "01 02 0A");
  INTP_RunCommandText("ser.term=59", 0);
  EXPECT_EQ(EvalSum("ser.term").value, 59);
  INTP_RunCommandText("ser.clr=1", 0);
  EXPECT_EQ(EvalSum("ser.rcvd").value, 0);
  EvalResult bad = EvalSum("ser.xyz");
  EXPECT_EQ(bad.type, 15u);
  // The check-only mode of the editors changes nothing.
  INTP_RunCommandText("ser.prot=\"XMODEM\"", INTP_CHECK_ONLY);
  EXPECT_EQ(SER_GetProtocol(1), 1);
}

TEST_F(SerialPort, TheSerial1DriveReadsWhatThePortReceived) {
  uint8_t old[SER_RING_SIZE];
  while (SER_ReadRing(1, old, sizeof old) > 0) {}   // the ring outlives application resets
  SER_SetProtocol(1, 1);
  Receive("hello");
  PFS_FileCtrlBlock fcb{};
  ASSERT_EQ(PFS_Open(&fcb, "serial1/data", 0), 0);
  char buf[16] = {};
  EXPECT_EQ(PFS_Read(&fcb, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "hel");
  EXPECT_EQ(PFS_Read(&fcb, buf, 16), 2);
  EXPECT_EQ(PFS_Read(&fcb, buf, 16), 0);
  PFS_Close(&fcb);
}

}  // namespace

namespace {

// The headless terminal on one end of a pty pair in real time, a python3-serial peer on the other:
// a line in LINES mode, a trace-history session started and ended, and an RMC sentence for GPS.
TEST(SerialPortPty, HarnessTalksToAPeer) {
  if (std::system("/usr/bin/python3 -c 'import serial' 2>/dev/null") != 0) GTEST_SKIP() << "python3-serial missing";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);   // the peer opens its end itself
  pty.peer = -1;
  // The terminal runs until the peer is done, then prints what it got; the peer starts once it runs.
  HarnessChild terminal({"--serial", pty.a, "--serial-prot", "2", "--realtime", "--ticks", "2400", "--cmd",
                         "gps.prot=\"NMEA\"@2", "--cmd", "print ser.rcvd(\"*44\")@end", "--cmd", "print ser.rbin.l@end",
                         "--cmd", "print ser.rbin.b[1]@end", "--cmd", "print gps.lat@end", "--log"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  int status = 0;
  std::string peer = RunCapture("/usr/bin/python3 " VISTREL_SOURCE_DIR "/terminal/system/tests/data/serial_peer.py " +
                                    pty.b + " 2>&1",
                                &status);
  EXPECT_EQ(status, 0) << peer;
  int termStatus = terminal.End();
  std::string log = terminal.Output();
  EXPECT_EQ(termStatus, 0) << log;
  EXPECT_NE(log.find("print ser.rcvd(\"*44\") : #1="), std::string::npos) << "the last line: " << log;
  EXPECT_NE(log.find("print ser.rbin.l : #92="), std::string::npos) << "every byte: " << log;
  EXPECT_NE(log.find("print ser.rbin.b[1] : #66="), std::string::npos) << log;
  EXPECT_NE(log.find("print gps.lat : #17322228="), std::string::npos) << log;
}

}  // namespace
