#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "link/cvudp.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/protocol/t3964r.h"
#include "platform/clock.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/host/sim_host.h"
#include "link/tests/harness_process.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/message_box.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/bios.h"
#include "shell/translation.h"
#include "terminal/system/keyboard.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

extern char SeqProgressText[3][160];

namespace {
class CommandPort : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Harness_Tick(2);
    while (KBD_KeyAvailable()) KBD_GetKey();
    TransferState.medium = MEDIUM_CAN;
    KlvProt.cmdPortEnabled = 1;
    KlvProt.ackEnabled = 1;
    Harness_RecordSentFrames(true);
  }
  void TearDown() override {
    Harness_RecordSentFrames(false);
    KlvProt.textStreamRxId = -1;
    Harness_Shutdown();
  }
  static void Receive(const std::string& bytes, uint32_t id = 0x7F1) {
    for (size_t off = 0; off < bytes.size(); off += 8) {
      CanFrame f{};
      f.id = id;
      f.length = uint8_t(bytes.size() - off < 8 ? bytes.size() - off : 8);
      std::memcpy(f.data, bytes.data() + off, f.length);
      HandleCanRxMsg(&f);
    }
  }
  // Frames sent, without the tick.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const std::string& s : Harness_SentFrames()) out.push_back(s.substr(s.find(' ') + 1));
    return out;
  }
  static bool Logged(const std::string& part) {
    for (const std::string& l : Harness_LogLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(CommandPort, TwentyByteLineIsAcknowledgedFramePerFrame) {
  Receive("ABCDEFGHIJKLMNOPQR\r\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"7F0#11", "7F0#12", "7F0#13"}));
  EXPECT_EQ(KlvProt.pending.load(), 1);
  EXPECT_STREQ(KlvProt.line1, "ABCDEFGHIJKLMNOPQR");
  // An empty line is not passed on.
  Receive("\r\n");
  EXPECT_EQ(KlvProt.pending.load(), 1);
}

// With both line buffers full, a further line waits unacknowledged until the main task has served
// a line; then it is taken and acknowledged, nothing lost.
TEST_F(CommandPort, ThirdLineWaitsForAFreeLineBuffer) {
  Receive("L1\r\n");
  Receive("L2\r\n");
  ASSERT_EQ(KlvProt.pending.load(), 3);
  Receive("L3\r\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"7F0#11", "7F0#11"})) << "no acknowledge for the held line";
  KLV_Prot_ServeCmdPort();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"7F0#11", "7F0#11", "7F0#11"}));
  EXPECT_EQ(KlvProt.pending.load(), 3);
  EXPECT_STREQ(KlvProt.line1, "L2");
  EXPECT_STREQ(KlvProt.line2, "L3");
}

TEST_F(CommandPort, AcknowledgeBytesAgainstTheExpectedValue) {
  KlvProt.ackEnabled = 0;
  struct Case { int framesInLine; uint8_t ack; int key; int errors; } cases[] = {
      {1, 0x11, 0, 0},    // expected
      {3, 0x13, 0, 0},    // expected 0x13 is no key
      {1, 0x13, 73, 0},   // a stray 0x13 is the key 73
      {2, 0x15, 0, 1},    // anything else counts an error
  };
  for (const Case& c : cases) {
    KlvProt.errors = 0;
    KlvProt.framesInLine = uint16_t(c.framesInLine);
    Receive(std::string(1, char(c.ack)));
    EXPECT_EQ(KBD_KeyAvailable() ? KBD_GetKey() : 0, c.key) << int(c.ack);
    EXPECT_EQ(KlvProt.errors, c.errors) << int(c.ack);
  }
  EXPECT_TRUE(Logged("Transfer Error: wrong ack, rcvd=15, expct=12."));
}

TEST_F(CommandPort, SentLinesGetOneLineEnd) {
  ASSERT_EQ(SendCmdStr("", 0xFFFF), 1);
  ASSERT_EQ(SendCmdStr("AB\n", 0xFFFF), 1);
  ASSERT_EQ(SendCmdStr("0123456789", 0xFFFF), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"7F0#0D0A", "7F0#41420A", "7F0#3031323334353637", "7F0#38390D0A"}));
  EXPECT_EQ(SendCmdStr("x", 0), 0);
  EXPECT_EQ(SendCmdStr("x", 4113), 0);
}

TEST_F(CommandPort, QueryIsAnsweredOnTheCommandPort) {
  Receive("!hardware_name!\r\n");
  Harness_Tick(4);
  std::string text;
  for (const std::string& s : Sent())
    if (s.size() > 6)
      for (size_t i = 4; i + 1 < s.size(); i += 2) text += char(std::stoi(s.substr(i, 2), nullptr, 16));
  EXPECT_EQ(text, "!hardware_name!=TM-D\r\n");
}

// A line that does not fit the receive line is refused whole and reported; the receive line never
// runs to its end, also when CR and LF come in frames of their own or line ends repeat. Over UDP
// the same line comes in blocks of the sender's size, joined until one ends the line.
TEST_F(CommandPort, LineLongerThanTheReceiveLineIsRefusedAndReported) {
  KlvProt.ackEnabled = 0;
  struct Case {
    int medium;
    size_t length;
    std::string end;   // CAN: the line end, one frame per character
    size_t block;      // UDP: the sender's block size
    bool taken;
  } cases[] = {
      {MEDIUM_CAN, 4110, "\r\n", 0, true},       {MEDIUM_CAN, 4111, "\r\n", 0, false},
      {MEDIUM_CAN, 4200, "\r\n", 0, false},      {MEDIUM_CAN, 4110, "\r\r\r\n", 0, true},
      {MEDIUM_CAN, 4111, "\r\r\r\n", 0, false},
      {MEDIUM_UDP, 4110, "\r\n", 1024, true},    {MEDIUM_UDP, 4111, "\r\n", 1024, false},
      {MEDIUM_UDP, 9000, "\r\n", 1024, false},   {MEDIUM_UDP, 1023, "\r\n", 1024, true},   // LF alone in the last block
      {MEDIUM_UDP, 4110, "\r\n", 4112, true},    {MEDIUM_UDP, 4111, "\r\n", 4113, false},  // one block
      {MEDIUM_UDP, 5000, "", 5000, false},         // a block without line end is a line of its own
  };
  auto receive = [](const Case& c, const std::string& bytes) {
    if (c.medium == MEDIUM_CAN) return Receive(bytes);
    for (size_t off = 0; off < bytes.size(); off += c.block) {
      std::string piece = bytes.substr(off, c.block);
      KLV_Prot_OnUdpBlock(nullptr, 0, 6, int(piece.size()), reinterpret_cast<const uint8_t*>(piece.data()));
    }
  };
  char letter = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.medium == MEDIUM_CAN ? "CAN " : "UDP ") + std::to_string(c.length));
    TransferState.medium = c.medium;
    KlvProt.pending = 0;
    KlvProt.errors = 0;
    std::string text(c.length, ++letter);   // a letter of its own, to tell the cases' log lines apart
    if (c.medium == MEDIUM_CAN) {
      Receive(text);
      for (char e : c.end) {
        Receive(std::string(1, e));
        EXPECT_LT(KlvProt.rxLength, KLV_LINE_SIZE);
      }
    } else {
      receive(c, text + c.end);
    }
    EXPECT_EQ(KlvProt.pending.load(), c.taken ? 1 : 0);
    if (c.taken) EXPECT_EQ(std::strlen(KlvProt.line1), c.length);
    EXPECT_EQ(KlvProt.errors, c.taken ? 0 : 1);
    EXPECT_EQ(Logged("Transfer Error: line longer than 4110 characters refused: \"" + text.substr(0, 40) + "\""), !c.taken);
    // The next line is taken as it is.
    KlvProt.pending = 0;
    receive(c, "!ok\r\n");
    EXPECT_EQ(KlvProt.pending.load(), 1);
    EXPECT_STREQ(KlvProt.line1, "!ok");
  }
}

TEST_F(CommandPort, WakeUpPreambleEnablesTheDisabledPort) {
  char preamble[300];
  ASSERT_GT(KLV_Prot_BuildPreamble(0x12345678, preamble, sizeof preamble), 0);
  std::string good = std::string(preamble) + "!comp_date!\r\n";
  std::string bad = good;
  bad[10 + 100] = bad[10 + 100] == 'a' ? 'b' : 'a';   // one wrong letter
  for (const std::string* wire : {&bad, &good}) {
    KlvProt.cmdPortEnabled = 0;
    KlvProt.preambleAnswer[0] = 0;
    Receive(*wire);
    bool right = wire == &good;
    EXPECT_EQ(KlvProt.cmdPortEnabled, right ? 1 : 0);
    EXPECT_EQ(std::strncmp(KlvProt.preambleAnswer, "!comp_date!=", 12) == 0, right);
  }
  EXPECT_EQ(TransferState.medium, MEDIUM_CAN);
}

TEST_F(CommandPort, RemoteKeyboardEscapeSequences) {
  struct Case { std::vector<uint8_t> bytes; int waitTicks; std::vector<int> keys; } cases[] = {
      {{27, 'A'}, 0, {0x48}},
      {{27, 'P'}, 0, {0x3B}},
      {{1, 19}, 0, {0x3B, 73}},
      {{27}, 1, {}},    // held back for 200 ms ...
      {{27}, 6, {27}},  // ... then delivered
  };
  for (const Case& c : cases) {
    while (InputMessage* m = BIOS_GetMessage(nullptr, 0, 0)) (void)m;
    while (KBD_KeyAvailable()) KBD_GetKey();
    KlvProt.escHeld = 0;
    KlvProt.prevKeyByte = 0;
    for (uint8_t b : c.bytes) RemoteKeyboardChar(b);
    KlvProt.cmdPortEnabled = 1;
    // The terminal's own tick would take the keys; its clock moves by hand here.
    for (int t = 0; t < c.waitTicks; ++t) {
      TimState.ticks16 = uint16_t(TimState.ticks16 + 5);
      KLV_Prot_ServeCmdPort();
    }
    // A remote key comes as a press and a release; the message loop puts one nobody takes into the
    // key buffer, as here.
    std::vector<int> keys;
    while (InputMessage* m = BIOS_GetMessage(nullptr, 0, 0)) BIOS_DefaultMessageHandler(m);
    while (KBD_KeyAvailable()) keys.push_back(KBD_GetKey());
    EXPECT_EQ(keys, c.keys) << int(c.bytes[0]) << " " << c.waitTicks;
  }
}

TEST_F(CommandPort, CompDateAnswerMarksOutdatedFirmware) {
  ASSERT_EQ(SwId_VersionNumber(1), 2);
  ASSERT_EQ(SwId_VersionNumber(2), 4);
  struct Case { const char* line; bool outdated; int build; } cases[] = {
      {"!comp_date!=Jan  1 2027 V1.3.0-0000", false, 0},
      {"!comp_date!=Jan  1 2025 V1.2.3-0017", true, 17},
      {"!comp_date!=Jan  1 2025 V1.2.4", true, 0},   // the revision counts only with its "-"
  };
  for (const Case& c : cases) {
    char answer[80];
    EXPECT_EQ(HandleCtrlCmd(c.line, int(std::strlen(c.line)), MEDIUM_CAN, sizeof answer, answer), 1);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(std::strstr(SeqProgressText[2], "**OUTDATED**") != nullptr, c.outdated) << c.line;
    EXPECT_EQ(PeerTerminalInfo.version[3], c.build) << c.line;
  }
  EXPECT_STREQ(PeerTerminalInfo.compDate, "Jan  1 2025");
}

TEST_F(CommandPort, AnswersOfTheSimulatedTerminal) {
  struct Case { const char* line; int medium; const char* answer; int handled; } cases[] = {
      {"!software_name!", MEDIUM_CAN, "!software_name!=LUMORA", 1},
      {"!protocol_info!", MEDIUM_CAN, "", 1},
      {"!protocol_info!", MEDIUM_3964R, "!protocol_info!:bs=4112,bd=(96,192,384)", 1},
      {"!set_baudrate_192", MEDIUM_3964R, "!baudrate_ok!", 1},
      {"!set_baudrate_77", MEDIUM_3964R, "!baudrate_not_ok!", 1},
      {"!set_baudrate_1152", MEDIUM_3964R, "!baudrate_ok!", 1},
      {"!set_baudrate_96609680960968096", MEDIUM_3964R, "!baudrate_not_ok!", 1},   // never multiplied
      {"!set_baudrate_-96", MEDIUM_3964R, "!baudrate_not_ok!", 1},
      {"!remote_keyboard!", MEDIUM_CAN, "\r\n!remote_keyboard!:VT100,ORV", 1},
      {"!no_such_command!", MEDIUM_CAN, "", 0},
      {"just text", MEDIUM_CAN, "", 1},
  };
  for (const Case& c : cases) {
    char answer[200];
    EXPECT_EQ(HandleCtrlCmd(c.line, int(std::strlen(c.line)), c.medium, sizeof answer, answer), c.handled) << c.line;
    EXPECT_STREQ(answer, c.answer) << c.line;
  }
  EXPECT_EQ(KlvProt.remoteActive, 1);
}

// A remote control over the command port ends when the file-transfer shell connects there (the
// port carries the shell's lines now), and the application starts again.
TEST_F(CommandPort, RemoteControlEndsWhenTheShellConnects) {
  Receive("!remote_keyboard!\r\n");
  Harness_Tick(2);
  ASSERT_EQ(KlvProt.remoteActive, 1);
  Receive("!connect! xmodem\r\n");
  Harness_Tick(3);
  EXPECT_EQ(KlvProt.remoteActive, 0);
  EXPECT_TRUE(Logged("REMOTE CONTROL disconnected"));
}

// Before the terminal jumps to its boot loader nothing may keep writing: the CAN logger stops.
TEST_F(CommandPort, CallBootStopsTheCanLogger) {
  CanLogCore.state = CANLOG_TRIGGERED;
  CanLogCore.stopped = 0;
  char answer[40];
  EXPECT_EQ(HandleCtrlCmd("!call_boot!", 11, MEDIUM_CAN, sizeof answer, answer), 1);
  EXPECT_STREQ(answer, "");
  EXPECT_EQ(CanLogState(), CANLOG_OFF);
  EXPECT_EQ(CanLogCore.stopped, 1);
  CanLogInit();
}

TEST_F(CommandPort, ResetTakesTheNodeIdWithinTheCanopenRange) {
  struct Case { int configured, taken; } cases[] = {{2, 2}, {127, 127}, {0, 1}, {128, 1}, {-5, 1}};
  for (const Case& c : cases) {
    KLV_Prot_ConfigureNodeId(c.configured);
    KLV_Prot_Reset();
    EXPECT_EQ(KlvProt.nodeId, c.taken) << c.configured;
  }
  KLV_Prot_ConfigureNodeId(2);
  KLV_Prot_Reset();
}

TEST_F(CommandPort, AcceptedBitRatePausesTheSerialTaskOnce) {
  char answer[40];
  HandleCtrlCmd("!set_baudrate_384", 17, MEDIUM_3964R, sizeof answer, answer);
  ASSERT_STREQ(answer, "!baudrate_ok!");
  T3964R_MarkRateChangeDue();   // what the machine does once the answer went out
  int64_t before = Plat_NowNs();
  KLV_Prot_ServeSerialPort();
  EXPECT_EQ(Plat_NowNs() - before, 200'000'000);
  before = Plat_NowNs();
  KLV_Prot_ServeSerialPort();
  EXPECT_EQ(Plat_NowNs() - before, 0);
}

TEST_F(CommandPort, PasswordValueIsHiddenInTheLog) {
  const char line[] = "t Password1=geheim\r\n";
  LogCmdPortTx(reinterpret_cast<const uint8_t*>(line), uint16_t(sizeof line - 1));
  EXPECT_FALSE(Logged("geheim"));
  EXPECT_TRUE(Logged("Password1=***"));
}

// The driving side in virtual time.
// The display language's popup.canid names the CAN identifier whose frames the pop-up shows as a
// text stream; a transfer holds the stream off, and frames of other identifiers never reach it.
TEST_F(CommandPort, PopupShowsTheTextStreamOfItsIdentifier) {
  INTP_RunCommandText("popup.canid=801", 0);
  ASSERT_EQ(KlvProt.textStreamRxId, 801);
  KLV_Prot_InjectCanFrame([] {
    CanFrame f{};
    f.id = 801;
    f.length = 7;
    std::memcpy(f.data, "\\OHello", 7);
    return f;
  }());
  Harness_Tick(1);
  EXPECT_TRUE(PopupShown());
  EXPECT_STREQ(MessageBox_PopupText(), "Hello");
  Receive(" other", 802);
  SetRunMode(3);
  Receive(" held", 801);
  SetRunMode(1);
  EXPECT_STREQ(MessageBox_PopupText(), "Hello");
  Receive(" you", 801);
  EXPECT_STREQ(MessageBox_PopupText(), "Hello you");
  Receive("\\e", 801);
  Harness_Tick(1);
  EXPECT_FALSE(PopupShown());
}

class Sequencer : public CommandPort {};

TEST_F(Sequencer, SilentTerminalGetsTenRetriesThenTheAbort) {
  TransferSeq.serialNumber = 7;
  KLV_Prot_StartDriving(MEDIUM_CAN, 1, 2, 0);
  int ticks = 0;
  while (TransferSeq.state != SEQ_GAVE_UP && ticks < 4000) {
    Harness_Tick(1);
    ++ticks;
  }
  ASSERT_EQ(TransferSeq.state, SEQ_GAVE_UP);
  std::string wire;
  int preambles = 0;
  for (const std::string& s : Sent()) {
    if (s.compare(4, 4, "7878") == 0) ++preambles;
    for (size_t i = 4; i + 1 < s.size(); i += 2) wire += char(std::stoi(s.substr(i, 2), nullptr, 16));
  }
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = wire.find(what); at != std::string::npos; at = wire.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("!comp_date!\r\n"), 11);   // the first try and ten retries
  EXPECT_EQ(count("!connect! sn=7\r\n"), 5);
  EXPECT_EQ(preambles, 5);
  EXPECT_NEAR(Harness_ElapsedMs() / 1000.0, 110, 12);
  EXPECT_EQ(TransferSeq.aborted, 1);   // the tool's transfer handler gives the report
}

// Every wait of the driving side for a terminal that has gone ends in the give-up, within its
// limit: the transfer command without "!ready!" is tried three times (30 s each), the data phase
// gives up after 10 silent seconds, the wait for the end of the transfer asks once (40 s) and gives
// up after another 40 s when the answer was to wait on. A peer that answers keeps the data phase going.
TEST_F(Sequencer, EveryWaitForAGoneTerminalEnds) {
  struct Row {
    const char* what;
    int content, state;
    double seconds;
    int commands;   // transfer commands put on the wire
  } rows[] = {
      {"command without ready", 4, SEQ_SEND_COMMAND, 90, 3},
      {"data phase, silent", 1, SEQ_DATA, 10, 0},
      {"finish without answer", 4, SEQ_FINISH, 80, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Harness_RecordSentFrames(false);
    Harness_RecordSentFrames(true);
    KLV_Prot_StartDriving(MEDIUM_CAN, row.content, 2, 0);
    TransferSeq.state = row.state;
    int64_t start = Harness_ElapsedMs();
    int questions = 0;
    for (int ticks = 0; TransferSeq.state != SEQ_GAVE_UP && ticks < 4000; ++ticks) {
      Harness_Tick(1);
      if (TransferSeq.questionPending) {   // the user answers: wait on
        ++questions;
        TransferSeq.questionPending = TransferSeq.noReaction = 0;
        TransferSeq.timeout = 40;
      }
    }
    ASSERT_EQ(TransferSeq.state, SEQ_GAVE_UP);
    EXPECT_EQ(TransferSeq.aborted, 1);
    EXPECT_NEAR((Harness_ElapsedMs() - start) / 1000.0, row.seconds, 3);
    EXPECT_EQ(questions, row.state == SEQ_FINISH ? 1 : 0);
    std::string wire;
    for (const std::string& f : Sent())
      for (size_t i = 4; i + 1 < f.size(); i += 2) wire += char(std::stoi(f.substr(i, 2), nullptr, 16));
    int commands = 0;
    for (size_t at = wire.find("!receive_fonts!"); at != std::string::npos; at = wire.find("!receive_fonts!", at + 1))
      ++commands;
    EXPECT_EQ(commands, row.commands);
  }
}

TEST_F(Sequencer, AnsweringTerminalKeepsTheDataPhaseGoing) {
  KLV_Prot_StartDriving(MEDIUM_CAN, 1, 2, 0);
  TransferSeq.state = SEQ_DATA;
  // Each line the tool sends is acknowledged, however long the whole takes.
  for (int ticks = 0; ticks < 600 && TransferSeq.state == SEQ_DATA; ++ticks) {
    Receive("\x11");
    Harness_Tick(1);
  }
  EXPECT_NE(TransferSeq.state, SEQ_GAVE_UP);
  EXPECT_GT(TransferSeq.linesDone, 20);
}

// The progress window shows the lines of a transfer in the user's language.
TEST_F(Sequencer, ProgressLinesInTheUsersLanguage) {
  struct Case {
    int language;
    const char* sending;
  } cases[] = {{1, "Sending line #"}, {49, "Sende Zeile #"}, {33, "Envoi de la ligne #"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_EQ(SetLanguage(c.language), 1);
    KLV_Prot_StartDriving(MEDIUM_CAN, 1, 2, 0);
    TransferSeq.state = SEQ_DATA;
    for (int ticks = 0; ticks < 100 && TransferSeq.linesDone < 1; ++ticks) Harness_Tick(1);
    EXPECT_EQ(std::string(SeqProgressText[0]).rfind(c.sending, 0), 0u) << SeqProgressText[0];
  }
  SetLanguage(1);
}

TEST_F(Sequencer, FirmwareBlocksAreAtMost252Bytes) {
  KLV_Prot_StartDriving(MEDIUM_CAN, 2, 2, 0);
  KLV_Prot_SetFirmwareSource([](uint8_t* buf, int capacity, uint32_t* address) {
    std::memset(buf, 0xA5, size_t(capacity));
    *address = 0x1000;
    return capacity;
  });
  TransferSeq.state = SEQ_DATA;
  char buf[4000];
  int length = 0;
  ASSERT_EQ(KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_CAN, &length), 1);
  EXPECT_EQ(length, 252);
  KLV_Prot_SetFirmwareSource(nullptr);
}

TEST_F(Sequencer, SummaryWarnsOfAnOlderFirmware) {
  KLV_Prot_StartDriving(MEDIUM_UDP, 1, 2, 0);
  const int versions[4] = {1, 2, 3, 0};
  std::memcpy(PeerTerminalInfo.version, versions, sizeof versions);
  TransferSeq.state = SEQ_SUMMARY;
  char buf[100];
  int length = 0;
  ASSERT_EQ(KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_UDP, &length), 1);
  EXPECT_STREQ(buf, "!run!");
  EXPECT_EQ(TransferSeq.attention, 1);
  EXPECT_TRUE(Logged("Warning: A firmware update MAY be necessary (Vistrel software version > target firmware version):"));
  EXPECT_TRUE(Logged("   Vistrel : V 1.2.4-0003 ,"));
  EXPECT_TRUE(Logged("   Device Firmware  : V 1.2.3-0000 !"));
}

TEST_F(Sequencer, RespondingSideOnlyAnswersJobs) {
  SetRunMode(3);
  TransferSeq.driving = 0;
  TransferSeq.readFromTerminal = 0;
  TransferSeq.job = JOB_NONE;
  char buf[100];
  int length = 0;
  EXPECT_EQ(KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_CAN, &length), 0);
  EXPECT_EQ(TransferSeq.state, SEQ_RESPONDER);
  TransferSeq.job = JOB_ANSWER_FINISHED;
  std::strcpy(TransferSeq.jobError, "disk full");
  ASSERT_EQ(KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_CAN, &length), 1);
  EXPECT_STREQ(buf, "!transfer_finished!,disk full");
  EXPECT_EQ(KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_CAN, &length), 0);
}

// A program pushed to this side waits for its user's answer: the command again meanwhile, or again
// after the take before any line came (the pusher missed "!ready!"), is the same push, never one to
// ask about anew; a pusher that is not heard for the silence limit while the user decides has gone:
// the push is over, and this side runs on as before it.
TEST_F(Sequencer, PushWaitsForItsUserAndEndsWhenThePusherGoesSilent) {
  static int arriving;
  SimHostService.programArriving = [] { return arriving; };
  char answer[200];
  auto push = [&] { HandleCtrlCmd("!receive_program!", 17, MEDIUM_CAN, sizeof answer - 1, answer); };
  SetRunMode(1);
  const int pushes = ProgramPushes.load(), refusals = Reception_Refusals();
  arriving = 0;
  push();
  Harness_Tick(1);
  EXPECT_EQ(TransferSeq.awaitingUser, 1);
  push();
  EXPECT_EQ(ProgramPushes.load(), pushes + 1);
  arriving = 1;
  Harness_Tick(1);
  EXPECT_EQ(TransferSeq.awaitingUser, 0);
  EXPECT_EQ(Reception_Active(), 1);
  push();
  EXPECT_EQ(ProgramPushes.load(), pushes + 1) << "the repeat after the take was asked about again";
  EXPECT_EQ(TransferSeq.job, JOB_ANSWER_READY_PROGRAM);

  KLV_Prot_ResetSequencer();
  SetRunMode(1);
  arriving = 0;
  push();
  EXPECT_EQ(ProgramPushes.load(), pushes + 2);
  // This side stalls (a slow PC) for longer than the silence limit: the pusher, unheard only
  // because nobody listened, has not gone.
  Harness_Tick(1);
  Plat_AdvanceVirtualClock(int64_t(kPushSilenceSeconds + 5) * 1'000'000'000);
  Harness_Tick(1);
  EXPECT_EQ(RunMode, 3);
  EXPECT_EQ(TransferSeq.awaitingUser, 1) << Reception_LastRefusal();
  const int64_t start = Harness_ElapsedMs();
  for (int t = 0; t < (kPushSilenceSeconds + 10) * 20 && RunMode == 3; ++t) Harness_Tick(1);
  EXPECT_NE(RunMode, 3);
  EXPECT_NEAR((Harness_ElapsedMs() - start) / 1000.0, kPushSilenceSeconds, 2);
  EXPECT_EQ(Reception_Refusals(), refusals + 1);
  EXPECT_NE(Reception_LastRefusal().find("the pushing terminal was not heard"), std::string::npos);
  EXPECT_EQ(TransferSeq.awaitingUser, 0);
  SimHostService.programArriving = nullptr;
}

// A terminal the tool reads ("!send_program!") sends its program and "!finish_transfer!"; once the
// tool answered, or gave no answer for 40 s, it runs its application again in the run mode it had
// before (one waiting for a program from its menu waits again), without a "!run!" of its own.
TEST_F(Sequencer, TerminalReadByTheToolGoesBackToItsRunMode) {
  struct Case {
    const char* name;
    uint8_t before;
    bool toolAnswers;
    uint8_t after;
    const char* logged;
  } cases[] = {
      {"running, answered", 1, true, 1, "Info: Transfer via CAN finished, 0 Errors or Warnings"},
      {"stopped, answered", 0, true, 0, "Info: Transfer via CAN finished"},
      {"left in transfer mode by an earlier transfer", 3, true, 1, "Info: Transfer via CAN finished"},
      {"the tool gives no answer", 1, false, 1,
       "Transfer via CAN: no answer to \"!finish_transfer!\"; the terminal runs its application again."},
      {"waiting for a program from its menu", 3, true, 3, "Info: Transfer via CAN finished"},
  };
  char buf[KLV_LINE_SIZE], answer[200];
  int length = 0;
  auto next = [&] {
    KlvProt.ackReceived = 1;   // the tool acknowledged the line before
    return KLV_Prot_TransferDriver(buf, sizeof buf, MEDIUM_CAN, &length) ? std::string(buf, size_t(length)) : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KLV_Prot_ResetSequencer();
    TraceHist_Clear();
    KlvProt.errors = 0;
    ResetRequests = {};
    SetRunMode(1);
    if (c.after == 3) StartUdpTransferFromTerminal(MEDIUM_CAN);
    SetRunMode(c.before);
    int sentBefore = ProgramsSent.load();
    HandleCtrlCmd("!send_program!", 14, MEDIUM_CAN, sizeof answer, answer);
    MainThread();
    ASSERT_EQ(RunMode, 3);
    ASSERT_EQ(next(), "!ready!");
    int lines = 0;
    std::string line;
    while (lines < 20000 && (line = next()) != "!finish_transfer!") ++lines;
    ASSERT_EQ(line, "!finish_transfer!");
    EXPECT_GT(lines, 0);
    EXPECT_EQ(next(), "");
    EXPECT_EQ(RunMode, 3) << "it waits for the tool's answer";
    if (c.toolAnswers) HandleCtrlCmd("!transfer_finished!", 19, MEDIUM_CAN, sizeof answer, answer);
    else TransferSeq.timeout = 0;
    EXPECT_EQ(next(), "") << "no \"!run!\" goes to the tool";
    EXPECT_EQ(RunMode, c.after);
    if (c.after == 3) {
      EXPECT_EQ(TransferState.direction, 1) << "it waits for a program again";
      EXPECT_EQ(TransferSeq.restoreRunMode, -1);
      EXPECT_EQ(ResetRequests.appReset, 0);
    } else {
      EXPECT_EQ(TransferSeq.restoreRunMode, c.after);
      EXPECT_EQ(ResetRequests.appReset, 1);
      EXPECT_EQ(ResetRequests.runAfterReset, c.after == 1);
    }
    EXPECT_EQ(ProgramsSent.load(), sentBefore + 1);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_FALSE(Logged("Warning: A firmware update")) << "the terminal never asked the tool for its version";
  }
  ResetRequests = {};
  KLV_Prot_ResetSequencer();
}

// Read protection is the terminal option bit of value 4; a password alone does not keep the
// application from being read (its file stays scrambled, the reader is asked for the password).
TEST_F(Sequencer, ReadProtectedApplicationIsNotSent) {
  struct Row {
    uint16_t options1;
    const char* password;
    bool sent;
  } rows[] = {{1 | 4, "", false}, {1, "secret", true}, {1, "", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options1);
    APPL_GeneralSettings().options1 = row.options1;
    std::snprintf(APPL_GeneralSettings().Password1, sizeof APPL_GeneralSettings().Password1, "%s", row.password);
    SetRunMode(1);
    char answer[200];
    HandleCtrlCmd("!send_program!", 14, MEDIUM_CAN, sizeof answer, answer);
    MainThread();
    EXPECT_EQ(RunMode, row.sent ? 3 : 1);
    EXPECT_EQ(TransferSeq.job, row.sent ? JOB_ANSWER_READY_SEND : JOB_NONE);
    TransferSeq.job = JOB_NONE;
  }
  APPL_GeneralSettings().options1 = 1;
  APPL_GeneralSettings().Password1[0] = 0;
}

// CAN-via-UDP: the terminal's own endpoint as a server on loopback, a plain socket as the tool.
class UdpPort : public ::testing::Test {
protected:
  uint16_t terminalPort = FreeUdpPort();
  int sock = -1;
  void SetUp() override {
    const uint8_t any[4] = {0, 0, 0, 0}, loop[4] = {127, 0, 0, 1};
    KLV_Prot_SetUdpOverride(CVUDP_SERVER, any, 0, loop, terminalPort, "127.0.0.1");
    Harness_Boot({});
    Harness_Tick(2);
    sock = Bind("127.0.0.1");
  }
  void TearDown() override {
    close(sock);
    Harness_Shutdown();
  }
  static int Bind(const char* ip) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval tv{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
  }
  void SendLine(int from, const std::string& payload) const {
    std::vector<uint8_t> d = {6, 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    d.insert(d.end(), payload.begin(), payload.end());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(terminalPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(from, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next application block the terminal sent, "" when none came.
  std::string Receive() const {
    uint8_t buf[2048];
    for (int tries = 0; tries < 40; ++tries) {
      Harness_Tick(1);
      ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
      if (n >= 4 && buf[0] == 6) return std::string(reinterpret_cast<char*>(buf + 4), size_t(n - 4));
      usleep(5000);
    }
    return "";
  }
};

TEST_F(UdpPort, CompDateFromAnAllowedSenderSwitchesToUdp) {
  SendLine(sock, "!comp_date!\r\n");
  std::string answer = Receive();
  EXPECT_EQ(answer.rfind("!comp_date!=", 0), 0u) << answer;
  EXPECT_EQ(TransferState.medium, MEDIUM_UDP);
  // A line without answer is acknowledged by the block 0x10.
  SendLine(sock, "nothing to answer\r\n");
  EXPECT_EQ(Receive(), "\x10");
  // Two lines arriving before the terminal serves its port: the receive thread hands them over, the
  // terminal takes them with the link's frames, and the second waits in line 2.
  SendLine(sock, "!hardware_name!\r\n");
  SendLine(sock, "!software_name!\r\n");
  ASSERT_TRUE(WaitUntil([] {
    KLV_Prot_HandleCanRx(0);
    return KlvProt.pending.load() == 3;
  }));
  EXPECT_EQ(Receive(), "!hardware_name!=TM-D\r\n");
  EXPECT_EQ(Receive(), "!software_name!=LUMORA\r\n");
}

TEST_F(UdpPort, SenderThatIsNotAllowedIsIgnoredAndCounted) {
  int stranger = Bind("127.0.0.2");
  int before = KLV_Prot_CvUdpInstance()->foreignDropped;
  SendLine(stranger, "!comp_date!\r\n");
  ASSERT_TRUE(WaitUntil([&] { return KLV_Prot_CvUdpInstance()->foreignDropped > before; }));
  Harness_Tick(3);
  EXPECT_NE(TransferState.medium, MEDIUM_UDP);
  EXPECT_EQ(KlvProt.pending.load(), 0);
  close(stranger);
}

TEST_F(UdpPort, LongLineArrivesInFullBlocksAsOneLine) {
  SendLine(sock, "!comp_date!\r\n");
  ASSERT_FALSE(Receive().empty());
  KlvProt.pending = 0;
  std::string row = "t icon_row=" + std::string(3189, 'F');   // 3200 characters
  TransferState.medium = MEDIUM_UDP;
  // The sender's split: full 1024-byte blocks, then the rest with CR LF.
  std::string wire = row + "\r\n";
  for (size_t off = 0; off < wire.size(); off += 1024) {
    std::string piece = wire.substr(off, 1024);
    KLV_Prot_OnUdpBlock(nullptr, 0, 6, int(piece.size()), reinterpret_cast<const uint8_t*>(piece.data()));
  }
  ASSERT_EQ(KlvProt.pending.load(), 1);
  EXPECT_EQ(std::string(KlvProt.line1), row);
  // A line too long for the receive line is refused, yet answered like a line without an answer:
  // the sender counts the answers to its lines in flight.
  KlvProt.pending = 0;
  wire = "t icon_row=" + std::string(4100, 'E') + "\r\n";
  for (size_t off = 0; off < wire.size(); off += 1024) SendLine(sock, wire.substr(off, 1024));
  EXPECT_EQ(Receive(), "\x10");
  EXPECT_EQ(KlvProt.pending.load(), 0);
}
}  // namespace

namespace {
// A program over CAN-via-UDP from a sender that keeps two lines in flight: its next line arrives
// (the receive thread's delivery, put exactly between two steps of the terminal's serving) whenever
// one of its lines has been answered. Whatever step the delivery falls between, the terminal must
// import the lines in the order they were sent.
class UdpTwoLinesInFlight : public UdpPort {
protected:
  static inline std::vector<std::string> lines;
  static inline size_t next = 0;
  static inline int inFlight = 0, deliverAt = 0;
  static void Deliver(const std::string& text) {
    std::string wire = text + "\r\n";
    KLV_Prot_OnUdpBlock(KLV_Prot_CvUdpInstance(), 0, 6, int(wire.size()), reinterpret_cast<const uint8_t*>(wire.data()));
  }
  static inline std::vector<std::string> served;
  static void Step(int step, const char* line) {
    if (step == KLV_SERVE_LINE_TAKEN) served.push_back(line);
    if (step == KLV_SERVE_LINE_ANSWERED && inFlight > 0) --inFlight;
    if (step == deliverAt && inFlight < 2 && next < lines.size()) {
      ++inFlight;
      Deliver(lines[next++]);
    }
  }
  void TearDown() override {
    KLV_Prot_SetServeStepHook(nullptr);
    UdpPort::TearDown();
  }
};

TEST_F(UdpTwoLinesInFlight, LinesAreImportedInTheOrderSent) {
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link/";
  std::string sent = dir + "two_in_flight_sent.rxb", got = dir + "two_in_flight_got.rxb";
  for (int at : {KLV_SERVE_LINE_TAKEN, KLV_SERVE_LINE_HANDLED, KLV_SERVE_LINE_ANSWERED}) {
    SCOPED_TRACE(at);
    TearDown();
    HarnessBootOptions boot;
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    boot.appFile = app.c_str();
    Harness_Boot(boot);
    Harness_Tick(2);
    sock = Bind("127.0.0.1");
    ASSERT_TRUE(SaveProgramFile(sent.c_str(), SAVE_ALL_BUT_FONT_DATA));
    lines.clear();
    std::ifstream in(sent, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
    ASSERT_GT(lines.size(), 100u);

    SendLine(sock, "!comp_date!\r\n");
    ASSERT_FALSE(Receive().empty());
    SendLine(sock, "!receive_program!\r\n");
    EXPECT_EQ(Receive(), "\x10");
    ASSERT_EQ(Receive(), "!ready!\r\n");
    next = 0;
    served.clear();
    inFlight = 2;
    deliverAt = at;
    Deliver(lines[next++]);
    Deliver(lines[next++]);
    KLV_Prot_SetServeStepHook(Step);
    for (int i = 0; i < 20000 && (next < lines.size() || KlvProt.pending.load()); ++i) Harness_Tick(1);
    KLV_Prot_SetServeStepHook(nullptr);
    ASSERT_EQ(next, lines.size());
    ASSERT_EQ(KlvProt.pending.load(), 0);
    EXPECT_EQ(served, lines);
    EXPECT_EQ(KlvProt.errors, 0);
    while (recv(sock, nullptr, 0, MSG_DONTWAIT) >= 0) {}   // the acknowledges of the lines
    SendLine(sock, "!finish_transfer!\r\n");
    EXPECT_EQ(Receive(), "\x10");
    EXPECT_EQ(Receive().rfind("!transfer_finished!", 0), 0u);
    ASSERT_TRUE(SaveProgramFile(got.c_str(), SAVE_ALL_BUT_FONT_DATA));
    EXPECT_EQ(ReadProgramText(got), ReadProgramText(sent));
  }
  std::remove(sent.c_str());
  std::remove(got.c_str());
}

// A third line while both line buffers wait is refused with a log line and counted, not lost
// without a word; single bytes 0x10..0x1F are acknowledges, never lines.
TEST_F(UdpPort, OverrunIsReportedAndEveryAckByteIsAnAcknowledge) {
  SendLine(sock, "!comp_date!\r\n");
  ASSERT_FALSE(Receive().empty());
  for (int b = 0x10; b <= 0x1F; ++b) {
    KlvProt.ackReceived = 0;
    const uint8_t ack = uint8_t(b);
    KLV_Prot_OnUdpBlock(KLV_Prot_CvUdpInstance(), 0, 6, 1, &ack);
    EXPECT_EQ(KlvProt.ackReceived.load(), 1) << b;
    EXPECT_EQ(KlvProt.pending.load(), 0) << b;
  }
  KlvProt.errors = 0;
  for (const char* text : {"L1\r\n", "L2\r\n", "L3 beyond the buffers\r\n"})
    KLV_Prot_OnUdpBlock(KLV_Prot_CvUdpInstance(), 0, 6, int(std::strlen(text)), reinterpret_cast<const uint8_t*>(text));
  EXPECT_EQ(KlvProt.pending.load(), 3);
  EXPECT_STREQ(KlvProt.line1, "L1");
  EXPECT_STREQ(KlvProt.line2, "L2");
  EXPECT_EQ(KlvProt.errors, 1);
  bool logged = false;
  for (const std::string& l : Harness_LogLines())
    logged |= l.find("both line buffers full, line lost: \"L3 beyond the buffers") != std::string::npos;
  EXPECT_TRUE(logged);
}
}  // namespace

namespace {
// A program sent into the terminal over its command port (CAN-via-UDP), as a tool sends it: the
// terminal runs the program only when it came whole and holds an application; otherwise the one it
// ran before runs on, in the run mode it had, and its log says why.
class ProgramIntoTerminal : public UdpPort {
protected:
  static inline const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  static inline const std::string other = std::string(VISTREL_SOURCE_DIR) + "/examples/diagram_demo.rxb";

  void Boot(bool run) {
    TearDown();
    HarnessBootOptions boot;
    boot.appFile = demo.c_str();
    boot.run = run;
    Harness_Boot(boot);
    Harness_Tick(2);
    sock = Bind("127.0.0.1");
  }
  // One line as the tool's sender puts it into a block; the terminal serves it.
  static void Deliver(const std::string& text) {
    std::string wire = text + "\r\n";
    KLV_Prot_OnUdpBlock(KLV_Prot_CvUdpInstance(), 0, 6, int(wire.size()), reinterpret_cast<const uint8_t*>(wire.data()));
    for (int i = 0; i < 50 && KlvProt.pending.load(); ++i) Harness_Tick(1);
  }
  // The lines the terminal answered since the last look, without the lone acknowledges.
  std::vector<std::string> Answers() const {
    std::vector<std::string> out;
    uint8_t buf[4200];
    Harness_Tick(2);
    for (ssize_t n; (n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) >= 0;) {
      if (n < 4 || buf[0] != 6) continue;   // not a command-port block
      std::string text(reinterpret_cast<char*>(buf + 4), size_t(n - 4));
      if (text == "\x10") continue;
      out.push_back(text.substr(0, text.find('\r')));
    }
    return out;
  }
  static std::string PageName(int p) { return APPL_GetPage(p)->header.name; }
};

TEST_F(ProgramIntoTerminal, OnlyAWholeApplicationReplacesTheRunningOne) {
  // A program with a password the terminal cannot ask for: its import is stopped at that line.
  std::string locked = std::string(VISTREL_BINARY_DIR) + "/link/locked_" + std::to_string(getpid()) + ".rxb";
  ASSERT_EQ(LoadPages(2, other.c_str(), nullptr, 1), 1);
  std::strcpy(APPL_GeneralSettings().Password1, "secret");
  ASSERT_TRUE(SaveProgramFile(locked.c_str(), SAVE_ALL_BUT_FONT_DATA));
  const std::vector<std::string> whole = ProgramFileLines(other), lockedLines = ProgramFileLines(locked);
  const std::vector<std::string> half(whole.begin(), whole.begin() + long(whole.size() / 2));
  std::remove(locked.c_str());
  const std::string kept = "; the application before it runs again.";
  const std::string none = "it holds no record of an application";
  const std::string stopped = "its import was stopped at line 8 (a password was refused or an icon could not be allocated)";
  enum End { kFinished, kSilent, kStopped };   // "!finish_transfer!" and "!run!"; no line; the user stops it
  struct Case {
    const char* what;
    std::vector<std::string> lines;   // the program lines after "!receive_program!"
    End end;
    std::vector<std::string> answers;
    const char* page;                 // the first page of the application that runs afterwards
    std::string logged;               // why the application before runs again ("" it does not)
  } cases[] = {
      {"whole", whole, kFinished, {"!ready!", "!transfer_finished!"}, "Trend", ""},
      {"no application", {"this is not an application", "foo=bar"}, kFinished,
       {"!ready!", "!transfer_finished!,program not taken: " + none}, "Overview",
       "Transfer via UDP: the program is not taken (" + none + ")" + kept},
      {"refused", lockedLines, kFinished, {"!ready!", "!stop!", "!transfer_finished!,program not taken: " + stopped},
       "Overview", "Transfer via UDP: the program is not taken (" + stopped + ")" + kept},
      {"silent", half, kSilent, {"!ready!"}, "Overview", "Transfer via UDP broke off (no line came for 30 s)" + kept},
      {"stopped by the user", half, kStopped, {"!ready!"}, "Overview",
       "Transfer via UDP broke off (the terminal left transfer mode)" + kept},
  };
  for (bool running : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (running ? ", running" : ", stopped"));
      Boot(running);
      ASSERT_EQ(PageName(0), "Overview");
      if (running) std::strcpy(APPL_GeneralSettings().Password1, "kept");   // it comes back with its password
      const std::string before = ApplicationText();
      SendLine(sock, "!comp_date!\r\n");
      ASSERT_EQ(Receive().rfind("!comp_date!=", 0), 0u);
      Deliver("!receive_program!");
      for (const std::string& line : c.lines) Deliver(line);
      EXPECT_EQ(KLV_Prot_TransferState(), 1) << "the half-written application is held while lines come";
      int runMode = c.logged.empty() || running ? 1 : 0;
      if (c.end == kFinished) {
        Deliver("!finish_transfer!");
        EXPECT_EQ(Answers(), c.answers);
        Deliver("!run!");
      } else if (c.end == kSilent) {
        Harness_Tick(25000 / 50);
        EXPECT_EQ(RunMode, 3) << "a pause in the transfer is no end of it";
        Harness_Tick(6000 / 50);
        EXPECT_EQ(Answers(), c.answers);
      } else {
        SetRunMode(0);
        runMode = 0;
        EXPECT_EQ(Answers(), c.answers);
      }
      Harness_Tick(5);
      EXPECT_EQ(KLV_Prot_TransferState(), 0);
      EXPECT_EQ(PageName(0), c.page);
      if (!c.logged.empty()) EXPECT_EQ(ApplicationText(), before);
      EXPECT_EQ(int(RunMode), runMode);
      bool logged = false;
      for (const std::string& l : Harness_LogLines()) logged |= l.find("Transfer via UDP") != std::string::npos &&
                                                                l.find(kept) != std::string::npos &&
                                                                (c.logged.empty() || l.find(c.logged) != std::string::npos);
      EXPECT_EQ(logged, !c.logged.empty());
    }
}
}  // namespace
