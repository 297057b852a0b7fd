// CAN in the script: message members, registrations and the receive FIFO, CAN handlers, sending,
// the CAN group, and the CANopen library of a terminal without a CANopen stack.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "terminal/host/can_controller.h"
#include "can/can_simulator.h"
#include "terminal/protocol/prot_can_settings.h"
#include "platform/clock.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_can_text.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Runs CAN scripts against the simulated controller. Tests either run a script to its end with
// Start or RunScript, or, where the script loops forever, compile it themselves and step it with
// ScriptRunSlice while moving the virtual clock. Received frames go in through ScriptCanRxDispatch
// or the protocol layer, sent ones are read back from CanSim, and warnings are looked up in the
// trace history.
class ScriptCanTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    ctx->canStringFormat = ctx->canTimeOffset = 0;   // a script of an earlier test may have set them
    RunMode = 1;
    Plat_UseVirtualClock(true);
    Log_Open();
    // Emptied for each script, so that LogCount does not find entries left by an earlier one.
    TraceHist_Clear();
  }
  // The clock mode outlives the test object, so it is put back for the tests that follow in the
  // same process.
  void TearDown() override { Plat_UseVirtualClock(false); }
  // Compiles and runs the main program; "" or the failure.
  std::string Start(const std::string& source) {
    // One test may start many scripts, so the fixture is set up again here; what is read
    // afterwards through Named or Screen belongs to the last script started.
    SetUp();
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    if (err) return "compile error " + std::to_string(err) + " line " + std::to_string(Script_LastCompileError().line) +
                      " near " + Script_LastCompileError().nearText;
    ctx->running = 1;
    int r = Run();
    return r ? "error " + std::to_string(r) : "";
  }
  // On failure the text from Start is returned alone, without the screen, so an index out of range
  // gives just "error 17".
  std::string RunScript(const std::string& source, int lines = 3) {
    std::string failure = Start(source);
    return failure.empty() ? Screen(lines) : failure;
  }
  // Builds a classic data frame: flags and the remote mark stay 0 and the length is the number of
  // bytes given. The id is taken as it is, so a caller can put the bus in its top two bits, as
  // 0x40000000 for bus 2.
  static CanFrame Frame(uint32_t id, std::initializer_list<uint8_t> data) {
    CanFrame f{};
    f.id = id;
    for (uint8_t b : data) f.data[f.length++] = b;
    return f;
  }
  // Counts entries, not occurrences: text found twice in one entry adds 1.
  static int LogCount(const char* text) {
    int n = 0;
    for (int i = 0; i < TraceHist_Count(); ++i) {
      char line[300];
      TraceHist_FormatEntry(i, line, sizeof line);
      if (strstr(line, text)) ++n;
    }
    return n;
  }
  static bool LogHas(const char* text) { return LogCount(text) > 0; }
};

// The index of u16, i16, m16, i32 and m32 is a byte offset, that of dw counts 4-byte words. From
// the bytes 01 80, u16 gives 0x8001 = 32769, i16 the same bits as -32767, and m16, highest byte
// first, 0x0180 = 384. bitfield[12][8] joins the upper half of byte 1 (8) and the lower half of
// byte 2 (F) to 0xF8 = 248.
TEST_F(ScriptCanTest, MembersReadAndWriteTheDataBytesInBothByteOrders) {
  const char* setup =
      "can_tx_msg.b[0] = 0x01\ncan_tx_msg.b[1] = 0x80\ncan_tx_msg.b[2] = 0xFF\ncan_tx_msg.b[3] = 0x7F\n"
      "can_tx_msg.b[4] = 0x10\ncan_tx_msg.b[5] = 0x20\ncan_tx_msg.b[6] = 0x30\ncan_tx_msg.b[7] = 0x40\n";
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"can_tx_msg.u16[0]", "32769"},      {"can_tx_msg.i16[0]", "-32767"},     {"can_tx_msg.m16[0]", "384"},
      {"can_tx_msg.i32[0]", "2147450881"}, {"can_tx_msg.m32[4]", "270544960"},  {"can_tx_msg.dw[1]", "1076895760"},
      {"can_tx_msg.bitfield[8][8]", "128"}, {"can_tx_msg.bitfield[12][8]", "248"},
      {"can_tx_msg.bitfield[100][8]", "0"}, {"can_tx_msg.b[7]", "64"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunScript(std::string(setup) + "print(" + c.expr + ")\n", 1), std::string(c.value) + "\n") << c.expr;

  // m16[6] = 0x1234 stores 18 and then 52. Setting the upper four bits of byte 0 to 9 keeps its
  // lower 1, giving 0x91 = 145. The bit field at 200 starts past the 64 data bits and is ignored
  // without an error, whereas a start of 512 is refused below.
  EXPECT_EQ(RunScript(std::string(setup) +
                          "can_tx_msg.m16[6] = 0x1234\ncan_tx_msg.bitfield[4][4] = 9\ncan_tx_msg.bitfield[200][8] = 1\n"
                          "can_tx_msg.id = 0x7FF\ncan_tx_msg.len = 8\n"
                          "print(can_tx_msg.b[6], \" \", can_tx_msg.b[7], \" \", can_tx_msg.b[0], \" \", can_tx_msg.id)\n",
                      1),
            "18 52 145 2047\n");
  // Indices past the record's 8 data bytes are refused.
  for (const char* bad : {"can_tx_msg.b[8]", "can_tx_msg.i16[7]", "can_tx_msg.i32[5]", "can_tx_msg.m32[-1]",
                          "can_tx_msg.dw[2]", "can_rx_msg.bitfield[512][1]"})
    EXPECT_EQ(RunScript(std::string("print(") + bad + ")\n", 1), "error 17") << bad;
  // A write is held to the 8-byte limit like the reads above. There the last byte of the access
  // counts too: i16[7] fails because it would need byte 8.
  EXPECT_EQ(RunScript("can_tx_msg.b[63] = 1\n", 1), "error 17");
}

// ":=" assigns every writable member of the message buffers as '=' does, and the frame sent carries
// what was assigned.
TEST_F(ScriptCanTest, EitherAssignmentOperatorWritesEveryMember) {
  // readBack is an argument list for print, so a member can be checked through the single bytes it
  // covers: i16[1] = -2 puts FE FF into bytes 1 and 2, printed as 254 255, and dw[1] = 0x11223344
  // puts 0x44 = 68 into byte 4 and 0x11 = 17 into byte 7.
  struct Case {
    const char* member;
    const char* value;
    const char* readBack;
    const char* printed;
  } cases[] = {
      {"id", "0x456", "can_tx_msg.id", "1110"},
      {"len", "3", "can_tx_msg.len", "3"},
      {"tim", "12345", "can_tx_msg.tim", "12345"},
      {"b[2]", "0xA5", "can_tx_msg.b[2]", "165"},
      {"i16[1]", "-2", "can_tx_msg.b[1], \" \", can_tx_msg.b[2]", "254 255"},
      {"u16[0]", "0x1234", "can_tx_msg.b[0], \" \", can_tx_msg.b[1]", "52 18"},
      {"i32[4]", "0x01020304", "can_tx_msg.b[4], \" \", can_tx_msg.b[7]", "4 1"},
      {"m16[6]", "0x1234", "can_tx_msg.b[6], \" \", can_tx_msg.b[7]", "18 52"},
      {"m32[0]", "0x0A0B0C0D", "can_tx_msg.b[0], \" \", can_tx_msg.b[3]", "10 13"},
      {"bitfield[4][4]", "9", "can_tx_msg.b[0]", "144"},
      {"dw[1]", "0x11223344", "can_tx_msg.b[4], \" \", can_tx_msg.b[7]", "68 17"},
  };
  for (const Case& c : cases)
    for (const char* op : {"=", ":="}) {
      std::string source = std::string("can_tx_msg.") + c.member + " " + op + " " + c.value + ";\nprint(" +
                           c.readBack + ")\n";
      EXPECT_EQ(RunScript(source, 1), std::string(c.printed) + "\n") << c.member << " " << op;
    }
  // The timeout is kept in steps of 100 ms and rounded up, so 150 reads back as 200.
  EXPECT_EQ(RunScript("CAN.rx_timeout := 150;\nprint(CAN.rx_timeout)\n", 1), "200\n");

  // The simulator's count runs on across scripts, so the new frame is found relative to the count
  // before the start.
  uint32_t first = CanSim.seenCount;
  ASSERT_EQ(Start("can_tx_msg.id := 0x456;\ncan_tx_msg.len := 2;\ncan_tx_msg.b[0] := 0x11;\n"
                  "can_tx_msg.b[1] = 0x22;\ncan_transmit;\n"),
            "");
  ASSERT_EQ(CanSim.seenCount, first + 1);
  const CanSim_SeenFrame* e = CanSim_SeenFrameAt(first);
  EXPECT_EQ(e->frame.id, 0x456u);
  EXPECT_EQ(e->frame.length, 2);
  EXPECT_EQ(e->frame.data[0], 0x11);
  EXPECT_EQ(e->frame.data[1], 0x22);
}

// The variable and the pointer to it must reach the same bits. In the writes at the end byte 0
// goes from 0x01 to 0x91 = 145, and byte 7 from 0x40 to 0x47 = 71 as its lowest three bits are
// set, while the write of width 8 at bit 60 is dropped whole.
TEST_F(ScriptCanTest, BitfieldOfAMessageVariableReadsAndWritesItsDataBits) {
  const char* setup =
      "var\n tCANmsg m;\n tCANmsg ptr p;\n int k;\nendvar\n"
      "m.b[0] = 0x01;\nm.b[1] = 0x80;\nm.b[2] = 0xFF;\nm.b[7] = 0x40;\np = &m;\nk = 12;\n";
  // bitfield[62][2] sees the top two bits of byte 7 = 0x40, which is 1; bitfield[15][2] joins the
  // top bit of byte 1 and the lowest of byte 2 to 3. Fields that begin before bit 0, end past bit
  // 63 or have no width read 0: k - 13 is -1, and 60 + 8 is 68.
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"m.bitfield[8][8]", "128"}, {"m.bitfield[k][8]", "248"}, {"m.bitfield[0, 16]", "32769"},
      {"m.bitfield[62][2]", "1"},   {"p.bitfield[15][2]", "3"},  {"m.bitfield[60][8]", "0"},
      {"m.bitfield[k - 13][4]", "0"},   {"m.bitfield[3][0]", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunScript(std::string(setup) + "print(" + c.expr + ")\n", 1), std::string(c.value) + "\n") << c.expr;

  // Writes change exactly the addressed bits; one reaching past the 8 data bytes changes nothing.
  EXPECT_EQ(RunScript(std::string(setup) +
                          "m.bitfield[4][4] = 9;\np.bitfield[56][3] = 7;\nm.bitfield[60][8] = 0;\nm.bitfield[16][8] = 0x3C;\n"
                          "print(m.b[0], \" \", m.b[2], \" \", m.b[7], \" \", m.b[1], \" \", m.id)\n",
                      1),
            "145 60 71 128 0\n");
}

// Both handlers count their calls in seen. Their result decides what follows: 1 consumes the
// frame, 0 lets it go on to the receive FIFO.
const char* kReceiver =
    "var\n int seen;\n int lastByte;\n int i;\nendvar\n"
    "func OnTake(tCANmsg ptr pMsg)\n seen := seen + 1;\n lastByte := pMsg.b[0];\n return 1;\nendfunc\n"
    "func OnLook(tCANmsg ptr pMsg)\n seen := seen + 1;\n return 0;\nendfunc\n";

// Three frames reach the FIFO: 0x100, which has no handler, 0x102, for which OnLook returns 0, and
// 0x205, since 0x205 & 0x7F0 is 0x200. OnTake consumes 0x101, which makes the dispatch return 1.
// The two handler calls give seen its 2.
TEST_F(ScriptCanTest, RegisteredFramesAreQueuedUnlessAHandlerConsumesThem) {
  std::string source = std::string(kReceiver) +
                       "can_add_id(0x100)\ncan_add_id(0x101, OnTake)\ncan_add_id(0x102, OnLook)\n"
                       "CAN.add_filter(0x200, 0x7F0)\n";
  // The same registration many times takes one of the 32 entries.
  source += "for i = 1 to 40\n can_add_id(0x100)\nnext i\n";
  // If each repeat took an entry, the 40 rounds would overrun the table and Start would return an
  // error instead of "".
  ASSERT_EQ(Start(source), "");
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x100, {1})), 0);
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x101, {7})), 1);
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x102, {3})), 0);
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x205, {5})), 0);
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x300, {6})), 0);   // not registered
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x100 | 0x40000000, {1})), 0);   // bus 2: the entry took bus 1
  EXPECT_EQ(ScriptCanFifoUsage(), 3);
  EXPECT_EQ(Named("seen")->value.payload, 2u);
  EXPECT_EQ(Named("lastByte")->value.payload, 7u);

}

TEST_F(ScriptCanTest, TheFifoHolds2047FramesAndDropsTheNext) {
  ASSERT_EQ(Start("can_add_id(bus=cCanBusAny, 0x55)\n"), "");
  // i % 4 in the top two id bits spreads the frames over the four buses, which the registration
  // for any bus accepts. One frame more than fits is sent.
  for (int i = 0; i < 2048; ++i) ScriptCanRxDispatch(Frame(0x55 | (uint32_t(i % 4) << 30), {uint8_t(i)}));
  EXPECT_EQ(ScriptCanFifoUsage(), 2047);
}

TEST_F(ScriptCanTest, ReceivingCopiesTheOldestFrameIntoTheTarget) {
  std::string source =
      "var\n tCANmsg m;\n int got;\nendvar\ncan_add_id(0x100)\nCAN.add_filter(0x200, 0x700)\n"
      "init_done\n"
      "while 1\n"
      " if can_receive(&m) then\n  print(can_rx_fifo_usage, \" \", m.id, \" \", m.b[0], \" \", m.len, \" | \")\n endif\n"
      " wait_ms(10)\n"
      "endwhile\n";
  // The script never ends, so it is compiled here and stepped in slices instead of being run to
  // its end by Start.
  int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
  ASSERT_EQ(err, 0);
  ctx->running = 1;
  // Takes the script through its registrations before the first frame comes, which would otherwise
  // match no entry.
  for (int i = 0; i < 20; ++i) ScriptRunSlice(st, 500, 1);
  ScriptCanRxDispatch(Frame(0x100, {0x11}));
  CanFrame remote = Frame(0x2AB, {});
  remote.remote = 1;
  remote.length = 2;
  ScriptCanRxDispatch(remote);
  for (int i = 0; i < 10; ++i) {
    // Moves the clock on so that the script's wait_ms(10) can end.
    Plat_AdvanceVirtualClock(20'000'000);
    for (int k = 0; k < 5; ++k) ScriptRunSlice(st, 500, 1);
  }
  // The usage is printed after the frame was taken, so it shows 1 and then 0. The second frame
  // passes the filter because 0x2AB & 0x700 is 0x200; its id prints as 683 and its len as 2 plus
  // the remote mark 0x80000, 524290.
  EXPECT_EQ(Screen(1), "1 256 17 1 | 0 683 0 524290 |\n");
}

// A received frame reaches the script with its marks in `len` (remote frame, CAN FD, bit-rate switch,
// error state) above its length, whichever way it comes in: as the argument of a handler registered
// for its identifier or for a filter, from the receive queue into a message variable or into
// can_rx_msg, and as the message's text.
TEST_F(ScriptCanTest, ReceivedFramesReachTheScriptWithTheirMarksByEveryWay) {
  struct Kind {
    std::string name;
    CanFrame frame;
    uint32_t len;   // what the script must see
  };
  std::vector<Kind> kinds;
  // A frame states remote and extended in two places, and both are set alike: remote in its own
  // field and in flags, extended in the id and in flags. A remote frame gets a length but no data
  // bytes.
  auto add = [&](std::string name, bool extended, int length, uint8_t flags, bool remote, uint32_t len) {
    CanFrame f{};
    f.id = 0x100 | (extended ? CANID_EXTENDED : 0);
    f.length = uint8_t(length);
    f.remote = remote ? 1 : 0;
    f.flags = uint8_t(flags | (remote ? CANFRAME_FLAG_REMOTE : 0) | (extended ? CANFRAME_FLAG_EXTENDED : 0));
    for (int i = 0; i < length && !remote; ++i) f.data[i] = uint8_t(0xA0 + i);
    kinds.push_back({name, f, len});
  };
  for (int n = 0; n <= 8; ++n) add("classic " + std::to_string(n), false, n, 0, false, uint32_t(n));
  add("remote", false, 2, 0, true, 2 | CANMSG_LEN_RTR);
  add("extended", true, 8, 0, false, 8);
  add("extended remote", true, 0, 0, true, CANMSG_LEN_RTR);
  // Odd DLCs use an extended identifier, so that both registrations of OnId are exercised. A
  // length above 8, such as the 12 bytes of DLC 9, must reach the script as 8, the size of the
  // message's data.
  for (int dlc = 0; dlc <= 15; ++dlc)
    for (bool brs : {false, true}) {
      const int length = CanDrv_DlcToLength(dlc);
      add("FD DLC " + std::to_string(dlc) + (brs ? " BRS" : ""), dlc % 2 == 1, length,
          uint8_t(CANFRAME_FLAG_FD | (brs ? CANFRAME_FLAG_BRS : 0)), false,
          uint32_t(length > 8 ? 8 : length) | CANMSG_LEN_FDF | (brs ? CANMSG_LEN_BRS : 0));
    }
  add("FD error state", false, 3, CANFRAME_FLAG_FD | CANFRAME_FLAG_ERROR, false, 3 | CANMSG_LEN_FDF | CANMSG_LEN_ESI);
  add("FD BRS error state", true, 64, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_ERROR, false,
      8 | CANMSG_LEN_FDF | CANMSG_LEN_BRS | CANMSG_LEN_ESI);

  // The handlers return 0, so a frame is still queued after they have seen it. The loop waits for
  // two queued frames, takes one into m and one into can_rx_msg, and raises polled last, so a
  // changed polled tells the test that the values of the round are in place.
  std::string source =
      "var\n tCANmsg m;\n int viaId;\n int viaFilter;\n int viaFifo;\n int viaRxMsg;\n int tim;\n int polled;\nendvar\n"
      "func OnId(tCANmsg ptr p)\n viaId := p.len;\n return 0;\nendfunc\n"
      "func OnFilter(tCANmsg ptr p)\n viaFilter := p.len;\n return 0;\nendfunc\n"
      "can_add_id(bus=cCanBusAny, 0x100, OnId)\ncan_add_id(bus=cCanBusAny, 0x100 + cCanIdBit_Extd, OnId)\n"
      "CAN.add_filter(0x100, 0x1FFFFFFF, OnFilter)\nCAN.string_format := sfVectorASC\n"
      "init_done\n"
      "while 1\n"
      " if can_rx_fifo_usage >= 2 then\n"
      "  can_receive(&m);\n  can_receive();\n"
      "  viaFifo := m.len;\n  viaRxMsg := can_rx_msg.len;\n  tim := m.tim;\n"
      "  cls;\n  print(m);\n  polled := polled + 1;\n"
      " endif\n"
      " wait_ms(10)\n"
      "endwhile\n";
  ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0);
  ctx->running = 1;
  for (int i = 0; i < 20; ++i) ScriptRunSlice(st, 500, 1);
  ASSERT_TRUE(ctx->call.initDone);

  struct Way {
    const char* name;
    const char* global;
  } ways[] = {{"handler of its identifier", "viaId"},
              {"handler of a filter", "viaFilter"},
              {"receive queue into a message", "viaFifo"},
              {"receive queue into can_rx_msg", "viaRxMsg"}};
  for (const Kind& k : kinds) {
    // No expected len has this value, so a way that delivered nothing cannot pass with the number
    // left from the round before.
    for (const Way& w : ways) Named(w.global)->value.payload = 0xDEADu;
    const uint32_t polled = Named("polled")->value.payload;
    // Twice: the queue gives one copy to each of the two reads.
    KLV_Prot_InjectCanFrame(k.frame);
    KLV_Prot_InjectCanFrame(k.frame);
    // Steps until the script has finished its round, at most 100 times, so that a lost frame fails
    // the next check instead of hanging the test.
    for (int i = 0; i < 100 && Named("polled")->value.payload == polled; ++i) {
      Plat_AdvanceVirtualClock(20'000'000);
      for (int s = 0; s < 5; ++s) ScriptRunSlice(st, 500, 1);
    }
    ASSERT_EQ(Named("polled")->value.payload, polled + 1) << k.name;
    for (const Way& w : ways) EXPECT_EQ(Named(w.global)->value.payload, k.len) << k.name << " by the " << w.name;

    // The message's text shows the marks as the text of a message that carries them does.
    tCANmsg expected{};
    expected.id = k.frame.id;
    // The test does not know the receive time beforehand, so it is taken from the message the
    // script received.
    expected.tim = Named("tim")->value.payload;
    expected.len = k.len;
    // Only the first 8 bytes are copied even for a 64-byte frame, matching the length limit the
    // script sees.
    std::memcpy(expected.b, k.frame.data, 8);
    char text[200];
    ASSERT_EQ(CanMsgToText(reinterpret_cast<const uint8_t*>(&expected), 0, CANMSG_FORMAT_TRACE, sizeof text, text, 0), 1);
    std::string shown = Screen(2);
    // The text may run over two screen rows; joining them and cutting trailing blanks gives back
    // one line.
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, text) << k.name << " as text";
  }
}

// Follows a slow handler through its whole course: the dispatch gives up waiting and returns 0,
// the suspended call keeps the script busy for further frames, later slices finish it, and
// ScriptHandleLateReturn then clears the marker, after which the script is no longer busy.
TEST_F(ScriptCanTest, HandlerThatRunsPastItsDeadlineStaysSuspendedAndCompletesLater) {
  std::string source =
      "var\n int n;\n int done;\nendvar\n"
      "func OnSlow(tCANmsg ptr pMsg)\n while n < 300000\n  n := n + 1;\n endwhile;\n done := 1;\n return 1;\nendfunc\n"
      "can_add_id(0x100, OnSlow)\n";
  ASSERT_EQ(Start(source), "");
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x100, {1})), 0);   // not returned in time: not consumed
  EXPECT_TRUE(LogHas("CAN-Handler timed out : OnSlow"));
  EXPECT_EQ(Named("done")->value.payload, 0u);
  EXPECT_EQ(ScriptCanBusy(), 1);
  // A busy script turns further frames away with a warning.
  ScriptCanResetWarnings();
  EXPECT_EQ(ScriptCanRxDispatch(Frame(0x100, {2})), 0);
  EXPECT_TRUE(LogHas("Can't process CAN message: Script is TOO BUSY"));
  // The main task's slices run the suspended handler to its end; its late return is completed.
  for (int i = 0; i < 10000 && !Named("done")->value.payload; ++i) ScriptRunSlice(st, 500, 1);
  EXPECT_EQ(Named("done")->value.payload, 1u);
  ScriptHandleLateReturn(ctx);
  EXPECT_EQ(ctx->call.handlerMarker, 0);
  EXPECT_EQ(ScriptCanBusy(), 0);
}

TEST_F(ScriptCanTest, BusyWarningsAreLoggedAtMostTenTimes) {
  std::string source =
      "var\n int n;\nendvar\n"
      "func OnSlow(tCANmsg ptr pMsg)\n while 1\n  n := n + 1;\n endwhile;\n return 1;\nendfunc\n"
      "can_add_id(0x100, OnSlow)\n";
  ASSERT_EQ(Start(source), "");
  // Leaves the endless handler suspended. The warning count and the history are reset after it, so
  // the 15 dispatches below start from zero: 10 are logged and 5 stay silent.
  ScriptCanRxDispatch(Frame(0x100, {1}));
  ScriptCanResetWarnings();
  TraceHist_Clear();
  for (int i = 0; i < 15; ++i) ScriptCanRxDispatch(Frame(0x100, {1}));
  EXPECT_EQ(LogCount("TOO BUSY"), 10);
}

TEST_F(ScriptCanTest, WrongHandlerSignaturesAreRefused) {
  const char* handlers =
      "proc P(tCANmsg ptr m)\nendproc\nfunc F(int x)\n return 1\nendfunc\nfunc G(tCANmsg ptr m, int x)\n return 1\nendfunc\n";
  // A handler must be a function whose single parameter is a tCANmsg ptr: P is a proc, F takes an
  // int, G has one parameter too many, and no function is called Nope.
  for (const char* call : {"can_add_id(0x1, P)\n", "can_add_id(0x1, F)\n", "can_add_id(0x1, G)\n",
                           "CAN.add_filter(0x1, 0x7FF, F)\n", "can_add_id(0x1, \"Nope\")\n"})
    EXPECT_EQ(RunScript(std::string(handlers) + call, 1), "error 27") << call;
  // The identifiers all differ, so each needs an entry of its own and the 33rd finds none left.
  std::string full;
  for (int i = 0; i < 33; ++i) full += "can_add_id(" + std::to_string(i + 1) + ")\n";
  EXPECT_EQ(RunScript(full, 1), "error 20");
}

// 0x800 does not fit in 11 bits and goes out as an extended identifier, although the script did
// not set that mark. The second message names bus 2 in its id, which the simulator records as bus
// 1, counting from 0.
TEST_F(ScriptCanTest, TransmitSendsTheMessageAndMarksItSent) {
  uint32_t first = CanSim.seenCount;
  ASSERT_EQ(Start("can_tx_msg.id = 0x800\ncan_tx_msg.len = 2\ncan_tx_msg.b[1] = 0x42\ncan_transmit\n"
                  "var\n tCANmsg m;\nendvar\nm.id = 0x123 + cCanIdBit_Bus2;\nm.len = 1 + cCanRTR;\ncan_transmit(&m)\n"
                  "print(can_tx_msg.len)\n"),
            "");
  ASSERT_EQ(CanSim.seenCount, first + 2);
  const CanSim_SeenFrame* e = CanSim_SeenFrameAt(first);
  EXPECT_EQ(e->frame.id, 0x800u | CANMSG_ID_EXTENDED);
  EXPECT_EQ(e->frame.length, 2);
  EXPECT_EQ(e->frame.data[1], 0x42);
  EXPECT_EQ(e->bus, 0);
  EXPECT_EQ(e->direction, 2);
  e = CanSim_SeenFrameAt(first + 1);
  EXPECT_EQ(e->frame.id, 0x123u | 0x40000000u);
  EXPECT_EQ(e->frame.remote, 1);
  EXPECT_EQ(e->bus, 1);
  // Sending changes the script's own message: len keeps its 2 and gains the sent mark 0x10000,
  // which is not part of the frame's length checked above.
  EXPECT_EQ(Screen(1), std::to_string(2 | 0x10000) + "\n");
}

// The marks in `len` of a message the script sends make the frame: CAN FD, bit-rate switch and error
// state as the frame's flags; a received CAN FD frame sent on goes out as it came.
TEST_F(ScriptCanTest, TheMarksOfASentMessageMakeTheFrame) {
  struct Case {
    const char* len;
    uint8_t flags;
    int length;
  } cases[] = {
      {"8", 0, 8},
      {"8 + cCanFDF", CANFRAME_FLAG_FD, 8},
      {"8 + cCanFDF + cCanBRS", CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS, 8},
      {"3 + cCanFDF + cCanESI", CANFRAME_FLAG_FD | CANFRAME_FLAG_ERROR, 3},
      {"0 + cCanFDF + cCanBRS + cCanESI", CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_ERROR, 0},
      {"2 + cCanRTR", CANFRAME_FLAG_REMOTE, 2},
  };
  // Leaves the extended flag out of the comparison, since it belongs to the identifier and not to
  // len.
  constexpr uint8_t kMarks = CANFRAME_FLAG_REMOTE | CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_ERROR;
  for (const Case& c : cases) {
    uint32_t first = CanSim.seenCount;
    ASSERT_EQ(Start(std::string("var\n tCANmsg m;\nendvar\nm.id = 0x321;\nm.len = ") + c.len + ";\ncan_transmit(&m)\n"), "")
        << c.len;
    ASSERT_EQ(CanSim.seenCount, first + 1) << c.len;
    const CanSim_SeenFrame* e = CanSim_SeenFrameAt(first);
    EXPECT_EQ(e->frame.flags & kMarks, c.flags) << c.len;
    EXPECT_EQ(e->frame.length, c.length) << c.len;
  }

  // Only the id changes between receiving and sending, so the marks have to survive in len:
  // can_receive puts them there and can_transmit turns them back into flags.
  std::string gateway =
      "var\n tCANmsg m;\nendvar\ncan_add_id(0x100)\ninit_done\n"
      "while 1\n if can_receive(&m) then\n  m.id := 0x200;\n  can_transmit(&m);\n endif\n wait_ms(10)\nendwhile\n";
  ASSERT_EQ(CompileScript(gateway.c_str(), int(gateway.size()), nullptr, 2), 0);
  ctx->running = 1;
  for (int i = 0; i < 20; ++i) ScriptRunSlice(st, 500, 1);
  CanFrame in = Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
  in.flags = CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS;
  const uint32_t first = CanSim.seenCount;
  KLV_Prot_InjectCanFrame(in);
  // Searches the frames seen since first for one with direction 2, a sent one, so that the
  // injected frame is not mistaken for the answer. It is asked again after each step because the
  // count grows while the script runs.
  auto sentOn = [&]() -> const CanSim_SeenFrame* {
    for (uint32_t i = first; i < CanSim.seenCount; ++i)
      if (CanSim_SeenFrameAt(i)->direction == 2) return CanSim_SeenFrameAt(i);
    return nullptr;
  };
  for (int i = 0; i < 100 && !sentOn(); ++i) {
    Plat_AdvanceVirtualClock(20'000'000);
    for (int s = 0; s < 5; ++s) ScriptRunSlice(st, 500, 1);
  }
  ASSERT_NE(sentOn(), nullptr);
  // The mask removes the bits above the identifier, such as the bus, before the comparison.
  EXPECT_EQ(sentOn()->frame.id & CANID_MASK, 0x200u);
  EXPECT_EQ(sentOn()->frame.flags & kMarks, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS);
  EXPECT_EQ(sentOn()->frame.length, 8);
}

TEST_F(ScriptCanTest, CanGroupSettingsAndTextConversion) {
  // Settings are brought into range instead of being refused: 150 is rounded up to 200, 99999 is
  // limited to 65000, and a tx_enable of 5 becomes 1.
  EXPECT_EQ(RunScript("CAN.rx_timeout = 150\nprint(CAN.rx_timeout, \" \", CAN.test_id)\n", 1), "200 204\n");
  EXPECT_EQ(KLV_Prot_CanSettings().rxTimeout100ms, 2);
  EXPECT_EQ(RunScript("CAN.rx_timeout = 99999\nprint(CAN.rx_timeout)\n", 1), "65000\n");
  EXPECT_EQ(RunScript("CAN.tx_enable = 5\nprint(CAN.tx_enable, \" \", CAN.status(1), \" \", LIN.err_counter(2))\n", 1),
            "1 0 0\n");
  // The first number printed is the result of ParseString, 19, which is the length of the whole
  // text; text that is no message gives 0, as with "garbage" below.
  EXPECT_EQ(RunScript("var\n tCANmsg m;\n int n;\nendvar\nn = CAN.ParseString(\"{ 00000123 2 0A 0B}\", m);\n"
                      "print(n, \" \", m.id, \" \", m.len, \" \", m.b[1])\n",
                      1),
            "19 291 2 11\n");
  // Channel 2 sets 0x40000000 in the id, so 0x400007FF prints as 1073743871. The len 589825 is
  // 0x90001: the length 1, the sent mark 0x10000 and the remote mark 0x80000. 1.5 s at 40000
  // counts a second is 60000.
  EXPECT_EQ(RunScript("var\n tCANmsg m;\n int n;\nendvar\nn = CAN.ParseString(\"1.5 2 7FF Tx r 1 xx\", m, sfVectorASC);\n"
                      "print(n, \" \", m.id, \" \", m.len, \" \", m.tim)\n",
                      1),
            "19 1073743871 589825 60000\n");
  EXPECT_EQ(RunScript("var\n tCANmsg m;\nendvar\nprint(CAN.ParseString(\"garbage\", m))\n", 1), "0\n");
  // The compiler refuses the assignment to a counter, so the print before it does not run either.
  // Only the first 13 characters are compared, which leaves the error's number and place open.
  EXPECT_EQ(RunScript("print(CAN.rx_counter(1))\nCAN.rx_counter(1) = 1\n", 1).substr(0, 13), "compile error");
  // A bus's receive counter is the layer's common count plus the frames a log replay played from
  // that bus's channel; buses outside 1..4 count nothing.
  UCAN_RxCount = 7, UCAN_TxCount = 3;
  // The array counts channels from 0, so index 1 is bus 2: it shows 7 + 5 = 12, while bus 1 shows
  // the common 7.
  CanReplay_PlayedPerChannel[0] = 0, CanReplay_PlayedPerChannel[1] = 5;
  EXPECT_EQ(RunScript("print(CAN.rx_counter(1), \" \", CAN.rx_counter(2), \" \", CAN.rx_counter(0), \" \", "
                      "CAN.tx_counter(2), \" \", CAN.tx_counter(5))\n", 1),
            "7 12 0 3 0\n");
  // These counters are globals that setting up the fixture does not clear, so they would carry
  // over into later tests.
  UCAN_RxCount = UCAN_TxCount = 0;
  CanReplay_PlayedPerChannel[1] = 0;
}

// State queries work without a stack and read 0, which is also cNmtStateBootup, so the sum stays 0
// and the comparison prints 1. The sdo and obd accesses and the NMT command end the run with error
// 103 instead.
TEST_F(ScriptCanTest, CanOpenAnswersAsATerminalWithoutAStack) {
  // Every call form leaves the stack as it found it, so long loops do not overflow.
  EXPECT_EQ(RunScript("var\n int i;\n int s;\nendvar\nfor i = 1 to 10000\n cop.supported\n s = s + cop.supported + cop.nmt_state + "
                      "cop.node_id;\nnext i\nprint(s, \" \", cop.nmt_state == cNmtStateBootup)\n",
                      1),
            "0 1\n");
  EXPECT_EQ(ctx->depth, 0u);
  EXPECT_EQ(RunScript("var\n int v;\nendvar\nv = cop.sdo(0x1018, 1);\n", 1), "error 103");
  EXPECT_EQ(RunScript("cop.obd(0x1000, 0) = 5\n", 1), "error 103");
  EXPECT_EQ(RunScript("cop.SendNMTCommand(1, 2)\n", 1), "error 103");
}

// The calls appear as statements, whose results must be dropped, and inside expressions, whose
// results must be left for use. One surplus entry a round would add up to 10000. r, a, b and c all
// print 0 at the end.
TEST_F(ScriptCanTest, MessageFunctionsKeepTheStackBalanced) {
  EXPECT_EQ(RunScript("var\n int i;\n int r;\n int a;\n int b;\n int c;\nendvar\nfor i = 1 to 10000\n message.register(1, 2, 3)\n"
                      " r = message.deregister(1, 2, 3);\n message.peek(0, a, b, c)\n message.get(10, a, b, c)\n"
                      " message.post(1, 2)\n r = r + message.send(3);\nnext i\nprint(r, a, b, c)\n",
                      1),
            "0000\n");
  EXPECT_EQ(ctx->depth, 0u);
}

}  // namespace
