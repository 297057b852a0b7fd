/*
 * Tests the CAN-signal path from raw bits to variables and back. Most cases define variables
 * directly in the definition table, build the signal tables, push frames through the FIFO and read
 * the variables' values. Transmission is observed through a send hook that collects frames in one
 * shared vector, with a virtual clock that moves only when a test advances it. Definitions have to
 * be complete before the tables are built, and the fixture resets the shared state ahead of each
 * test. Further cases cover the bit routines, data recording, receive monitors, script access and
 * bus set-up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "terminal/can/can_rx_monitors.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/protocol/terminal_protocol.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/var_update.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_daq.h"

namespace {
std::vector<CanFrame> sent;
// Stands in for the driver's send routine: it stores a copy with the bus written into the
// identifier and returns 1. The copy matters because the tests read the frame after the sender has
// returned.
int CaptureSend(int busIndex, CanFrame* f) {
  CanFrame c = *f;
  c.id = CanSetBusBitsByIndex(c.id, busIndex);
  sent.push_back(c);
  return 1;
}

std::string Logged() {
  std::string all;
  // The history is a ring indexed 0..255, so the index wraps with the mask and the loop stops at
  // the end index instead of comparing sizes.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char buf[320];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    all += buf;
    all += '\n';
  }
  return all;
}

// Describes one signal for Define. The defaults make an unscaled receive variable of type REAL64,
// so a test names only what differs.
struct Sig {
  const char* name;
  uint32_t id;
  uint8_t bus;
  char type, order;
  int first, nbits;
  float factor = 1, offset = 0;
  int dataType = CDT_REAL64;
  bool transmit = false;
  int cycleMs = 0;
};

// Starts each test with no variables, fresh signal tables, sending enabled and an empty log. Bits,
// tables and hooks are global, so TearDown takes back the hook, run mode and clock.
class CanSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_Open();
    Plat_UseVirtualClock(true);
    KLV_Init(1);
    VAR_ClearAll();
    CrxInit();
    CanSig_ResetTables();
    CanSig_Timeout = 0;
    CanSig_TxEnable = 1;
    CanSig_SendHook = CaptureSend;
    sent.clear();
    // Sending needs both a non-zero run mode and CanSig_TxEnable; with either one off, changed
    // messages are held back.
    RunMode = 1;
    TraceHist_Clear();
  }
  void TearDown() override {
    CanSig_SendHook = nullptr;
    RunMode = 0;
    Plat_UseVirtualClock(false);
    Log_Close();
  }
  // Fills only the fields Sig describes. Multiplexer and DAQ channel keep what the table holds, so
  // tests set those after Define and before Build.
  static void Define(int n, const Sig& s) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "%s", s.name);
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    d->dataType = uint8_t(s.dataType);
    d->flags = s.transmit ? 0x04 : 0;
    d->sig.type = uint8_t(s.type);
    d->sig.byteOrder = uint8_t(s.order);
    d->sig.firstBit = int16_t(s.first);
    d->sig.nbits = int16_t(s.nbits);
    d->sig.factor = s.factor;
    d->sig.offset = s.offset;
    d->sig.idWord = s.id;
    d->sig.bus = s.bus;
    d->sig.cycle = s.cycleMs;
  }
  // The name index comes first and the identifier table last. A test that changes a definition
  // afterwards would have to build again.
  static void Build() {
    VAR_BuildNameIndex();
    CanSig_BuildTables(1);
    CanSig_RegisterRxIds();
    CanSig_BuildRxIdTable();
  }
  // Queues one frame with time stamp 0 and serves the FIFO at once, so the variables are up to
  // date on return. Bits 30 and 31 of id choose the bus: 0 is bus 1.
  static void Receive(uint32_t id, std::vector<uint8_t> data) {
    ASSERT_EQ(CanRxFifoPut(id, 0, int(data.size()), data.data()), 1);
    CanSig_ServeRx();
  }
  static double Value(int n) { return VAR_GetVals(n)->value; }
};

TEST(CanSignalBits, ExtractionAndInsertionEdgeCases) {
  // First row, Intel from bit 4: A0 0B reads as 0x0BA0, and shifted right by 4 its low 8 bits are
  // 0xBA. Second row, Motorola with the lowest bit at 12: the low nibble A comes from the upper
  // half of byte 1 and the high nibble C from the lower half of byte 0, giving 0xCA.
  struct Case { std::vector<uint8_t> data; char type, order; int nbits, start; int ok; uint64_t expect; } cases[] = {
      {{0xA0, 0x0B}, 'U', 'I', 8, 4, 1, 0xBA},
      {{0x0C, 0xA0}, 'U', 'M', 8, 12, 1, 0xCA},
      {{0x0F}, 'S', 'I', 4, 0, 1, ~uint64_t(0)},
      {{0x07}, 's', 'I', 4, 0, 1, 7},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 'U', 'I', 8, 64, 0, 0x5555},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 'U', 'I', 0, 0, 0, 0x5555},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 'U', 'I', 65, 0, 0, 0x5555},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 'U', 'I', 64, 0, 1, 0x0807060504030201ull},
      {{0xFF, 0x01}, 'U', 'I', 16, 8, 1, 0x01},             // Intel stops at the buffer's end
      {{0x12, 0x34}, 'U', 'm', 16, 0, 1, 0x12},             // Motorola stops below byte 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nbits << "@" << c.start << c.order);
    // A marker value: the rows with result 0 expect it back, so a rejected extraction must leave
    // the output untouched.
    uint64_t out = 0x5555;
    EXPECT_EQ(CanSigExtractRaw(c.data.data(), int(c.data.size()), c.type, c.order, &out, c.nbits, c.start), c.ok);
    EXPECT_EQ(out, c.expect);
  }
  uint8_t buf[3] = {0xFF, 0xFF, 0xFF};
  // Clearing 12 bits from bit 4 spares the low nibble of byte 0 and the whole of byte 2.
  EXPECT_EQ(CanSigInsertRaw(buf, 3, 'U', 12, 4, 'I', 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{0x0F, 0x00, 0xFF}));
  // No bits, more bits than the buffer holds and a start behind its end are each refused with -1,
  // and the buffer keeps its bytes, as the next comparison shows.
  EXPECT_EQ(CanSigInsertRaw(buf, 3, 'U', 0, 4, 'I', 0), -1);
  EXPECT_EQ(CanSigInsertRaw(buf, 3, 'U', 25, 0, 'I', 0), -1);
  EXPECT_EQ(CanSigInsertRaw(buf, 3, 'U', 8, 24, 'I', 0), -1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{0x0F, 0x00, 0xFF}));
  // Round trip through a CAN FD buffer, beyond the classic 8 bytes, in both orders.
  uint8_t fd[64] = {};
  // Bit 403 is bit 3 of byte 50. Five bits go there and the other eight into byte 49, as Motorola
  // signals grow towards lower bytes. The result 50 is the highest byte touched.
  EXPECT_EQ(CanSigInsertRaw(fd, 64, 'S', 13, 403, 'M', uint64_t(-1000)), 50);
  uint64_t raw = 0;
  ASSERT_EQ(CanSigExtractRaw(fd, 64, 'S', 'M', &raw, 13, 403), 1);
  EXPECT_EQ(int64_t(raw), -1000);
  EXPECT_EQ(CanSigExtractRaw(fd, 50, 'S', 'M', &raw, 13, 403), 0) << "start bit outside a 50-byte frame";
  // The low 32 bits are taken as a signed number for 'S' and as a float's bit pattern for 'f'; an
  // unknown type letter gives 0.
  EXPECT_DOUBLE_EQ(CanSig_RawToFloat('S', 0xFFFFFFFF), -1.0);
  EXPECT_DOUBLE_EQ(CanSig_RawToFloat('f', 0x40490FDB), double(3.14159274f));
  EXPECT_DOUBLE_EQ(CanSig_RawToFloat('X', 5), 0.0);
}

TEST_F(CanSignals, SlotsAreSharedPerIdentifierAndBusAndRunOutAt128) {
  Define(0, {"A", 0x100, 1, 'U', 'I', 0, 8});
  Define(1, {"B", 0x100, 1, 'U', 'I', 8, 8});
  Define(2, {"C", 0x100, 2, 'U', 'I', 0, 8});
  Build();
  // Signals of one identifier on one bus share a slot, and the same identifier on another bus gets
  // its own.
  EXPECT_EQ(CanSig_VarRxSlot(0), CanSig_VarRxSlot(1));
  EXPECT_NE(CanSig_VarRxSlot(0), CanSig_VarRxSlot(2));
  EXPECT_GE(CanSig_VarRxSlot(2), 0);

  VAR_ClearAll();
  CanDrv_ClearRxIdList();
  char name[16];
  // One variable more than there are slots, each with its own identifier, so exactly the last one
  // is left without a slot.
  for (int n = 0; n < 129; ++n) {
    std::snprintf(name, sizeof name, "S%d", n);
    Define(n, {name, uint32_t(0x200 + n), 1, 'U', 'I', 0, 8});
  }
  VAR_BuildNameIndex();
  EXPECT_EQ(CanSig_BuildTables(1), -1);
  EXPECT_EQ(CanSig_VarRxSlot(127), 127);
  EXPECT_EQ(CanSig_VarRxSlot(128), -1);
  EXPECT_NE(Logged().find("CANdb-Error: Too many IDs, cannot map \"S128\" ."), std::string::npos) << Logged();
  EXPECT_EQ(CanSig_RegisterRxIds(), 0) << "the driver's list holds 20";
  for (int32_t id : CanDrv_RxIdList) EXPECT_NE(id, 0x200 + 128);
  EXPECT_EQ(Logged().find("Cannot add a receiver"), std::string::npos) << "no acceptance mask: all arrive anyway";
  // With an acceptance mask set, an identifier missing from the driver's list matters, so the
  // overflow is now reported. The list takes 20 entries, 0x200 to 0x213, and 0x214 is the first
  // without a place.
  CanDrv_SetRxFilter(0, 0x200, 0x7FF);
  CanDrv_ClearRxIdList();
  CanSig_RegisterRxIds();
  EXPECT_NE(Logged().find("CANdb-Error: Cannot add a receiver for CAN-ID $00000214 ."), std::string::npos);
  // The filter belongs to the driver and would otherwise stay in force for later tests.
  CanDrv_SetRxFilter(0, 0, 0);
  // Its identifier entry remains, so its frames are still decoded.
  CanSig_BuildRxIdTable();
  Receive(0x200 + 128, {0x2A});
  EXPECT_EQ(Value(128), 42);
}

TEST_F(CanSignals, DecodesByteOrdersTypesScalingAndBuses) {
  Define(0, {"IntelU", 0x123, 1, 'U', 'I', 4, 12, 0.5f, 10});
  Define(1, {"MotoS", 0x123, 1, 'S', 'M', 16, 8});
  Define(2, {"Flt", 0x18FEF100 | CANID_EXTENDED, 1, 'F', 'I', 32, 32});
  Define(3, {"Dbl", 0x7FF, 2, 'D', 'I', 0, 64, 2, 0});
  Define(4, {"AnyBus", 0x55, 255, 'U', 'I', 0, 8});
  Build();
  CanSig_Timeout = 50;
  Receive(0x123, {0x50, 0x03, 0xFE});
  // Bytes 50 03 read as 0x0350; from bit 4 that is 0x035 = 53, so the value is 10 + 26.5 = 36.5.
  EXPECT_DOUBLE_EQ(Value(0), 10 + 0.5 * 0x035);
  EXPECT_DOUBLE_EQ(Value(1), -2);
  EXPECT_EQ(VAR_GetVals(0)->signalTimeout, 50);
  EXPECT_EQ(VAR_GetVals(0)->receptionMarker, 255);
  EXPECT_EQ(VAR_GetVals(0)->valid, 1u);

  float f = -12.25f;
  uint8_t data[8] = {};
  // First bit 32 is the start of byte 4. The copied bytes are in Intel order on a little-endian
  // host.
  std::memcpy(data + 4, &f, 4);
  Receive(0x18FEF100 | CANID_EXTENDED, std::vector<uint8_t>(data, data + 8));
  EXPECT_DOUBLE_EQ(Value(2), -12.25);
  double d = 1234.5;
  std::memcpy(data, &d, 8);
  Receive(0x7FF, std::vector<uint8_t>(data, data + 8));
  EXPECT_DOUBLE_EQ(Value(3), 0) << "a bus-2 variable ignores bus 1";
  // Bits 30 and 31 hold the bus number less one: 0x40000000 is bus 2, and 0xC0000000 below is bus
  // 4.
  Receive(0x7FF | 0x40000000u, std::vector<uint8_t>(data, data + 8));
  EXPECT_DOUBLE_EQ(Value(3), 2469);
  Receive(0x55 | 0xC0000000u, {7});
  EXPECT_DOUBLE_EQ(Value(4), 7) << "an any-bus variable hears bus 4";
  EXPECT_EQ(VAR_GetVals(4)->receptionCounter, 1);
  // Past 0x7FFF the counter falls back to 0x7F00 rather than to 0, so a variable with many
  // receptions never looks like one with none.
  VAR_GetVals(4)->receptionCounter = 0x7FFF;
  Receive(0x55, {8});
  EXPECT_EQ(VAR_GetVals(4)->receptionCounter, 0x7F00);
}

TEST_F(CanSignals, FdSignalsDecodeAndFramesAreCutToTheirLength) {
  Define(0, {"Far", 0x300, 1, 'U', 'I', 60 * 8, 16});
  Define(1, {"Edge", 0x301, 1, 'U', 'I', 6 * 8, 16});
  Build();
  std::vector<uint8_t> data(64, 0);
  data[60] = 0x34;
  data[61] = 0x12;
  Receive(0x300, data);
  EXPECT_DOUBLE_EQ(Value(0), 0x1234);
  // A classic frame carries at most 8 bytes, whatever length it claims.
  CanFrame f{};
  f.id = 0x301;
  // Claims 20 bytes without the FD flag, so only 8 count. The signal lies in bytes 6 and 7 and
  // reads 0x2211; the 0x33 behind them is ignored.
  f.length = 20;
  f.data[6] = 0x11;
  f.data[7] = 0x22;
  f.data[8] = 0x33;
  EXPECT_EQ(CanSig_DecodeNow(&f), 1);
  EXPECT_DOUBLE_EQ(Value(1), 0x2211);
  f.length = 7;   // the signal runs past the frame's end: its value is not made up from half of it
  f.data[6] = 0x05;
  // The counter isn't reset by SetUp, so the test compares it with its own starting value.
  const uint32_t shortBefore = CanSig_ShortFrameSignals;
  CanSig_DecodeNow(&f);
  EXPECT_DOUBLE_EQ(Value(1), 0x2211) << "part of the signal in the frame: the value stays";
  EXPECT_EQ(CanSig_ShortFrameSignals, shortBefore + 1);
  f.length = 6;
  f.data[6] = 0x77;
  CanSig_DecodeNow(&f);
  EXPECT_DOUBLE_EQ(Value(1), 0x2211) << "no bit of the signal in the frame: the value stays";
}

TEST_F(CanSignals, MultiplexedMessageUpdatesOnlyTheReceivedBranch) {
  for (int n = 0; n < 3; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "M%d", n);
    Define(n, {name, 0x400, 1, 'U', 'I', 8, 8});
    // All three variables use the same byte 1; only the selector in the low four bits of byte 0
    // tells them apart.
    EEP_VarDef* d = VAR_GetDef(n);
    d->sig.mux.nbits = 4;
    d->sig.mux.firstBit = 0;
    d->sig.mux.letter = 'I';
    d->sig.mux.id = n;
  }
  Build();
  // The low nibble of 0xF1 is 1 and selects M1. The upper nibble lies outside the 4-bit selector
  // and has no influence.
  Receive(0x400, {0xF1, 0x63});
  EXPECT_EQ(Value(0), 0);
  EXPECT_EQ(Value(1), 0x63);
  EXPECT_EQ(Value(2), 0);
  Receive(0x400, {0x02, 0x44});
  EXPECT_EQ(Value(1), 0x63);
  EXPECT_EQ(Value(2), 0x44);
}

// Variables recorded by a DAQ channel get each received value as a sample at the frame's time:
// float variables as floats, the others as integers, both through the FIFO and the direct path.
TEST_F(CanSignals, ReceivedValuesFeedTheirDaqChannels) {
  Define(0, {"Speed", 0x120, 1, 'U', 'I', 0, 8, 0.5f});
  Define(1, {"Gear", 0x120, 1, 'U', 'I', 8, 8, 1, 0, CDT_UNSIGNED8});
  Define(2, {"Other", 0x121, 1, 'U', 'I', 0, 8});
  VAR_GetDef(0)->daqChannel = 2;
  VAR_GetDef(1)->daqChannel = 3;
  Build();
  VAR_AssignDaqChannels();
  DAQ_ClearBuffers();
  // The tick runs at 40 per millisecond, so 0.01 s is 400 ticks.
  DAQ_SetInterval(2, 0.01f);   // 400 ticks
  DAQ_SetInterval(3, 0.01f);
  const uint32_t t = 100000;
  uint8_t first[2] = {10, 3}, second[2] = {20, 4};
  ASSERT_EQ(CanRxFifoPut(0x120, t, 2, first), 1);
  CanSig_ServeRx();
  CanFrame f{};
  f.id = 0x120;
  // 1000 ticks later is two and a half intervals, so samples fall due at t + 400 and t + 800. Both
  // take the new value, which gives 5, 10, 10 for Speed and 3, 4, 4 for Gear, with t + 800 as the
  // last sample time.
  f.timeStamp = t + 1000;
  f.length = 2;
  std::memcpy(f.data, second, 2);
  CanSig_DecodeNow(&f);
  uint8_t other[1] = {99};
  // "Other" has no DAQ channel, so this later frame must not add a sample anywhere.
  ASSERT_EQ(CanRxFifoPut(0x121, t + 2000, 1, other), 1);
  CanSig_ServeRx();

  float speed[3] = {};
  uint32_t outTime = 0;
  ASSERT_EQ(DAQ_ReadWindow(2, 3, 0, nullptr, &outTime, DAQ_RD_OLDEST, 2, speed, 0), 3);
  EXPECT_EQ(std::vector<float>(speed, speed + 3), (std::vector<float>{5.0f, 10.0f, 10.0f}));
  EXPECT_EQ(DAQ_GetLastSampleTime(DAQ_Channel(2)), t + 800);
  // Speed is a REAL64 variable and its channel is marked as holding floats; Gear is UNSIGNED8 and
  // its channel stays integer.
  EXPECT_EQ(DAQ_Channel(2)->floatSamples.load(), 1);
  int32_t gear[3] = {};
  ASSERT_EQ(DAQ_ReadWindow(3, 3, 0, nullptr, nullptr, DAQ_RD_OLDEST, 1, gear, 0), 3);
  EXPECT_EQ(std::vector<int32_t>(gear, gear + 3), (std::vector<int32_t>{3, 4, 4}));
  EXPECT_EQ(DAQ_Channel(3)->floatSamples.load(), 0);
  for (int ch : {0, 1, 4, 5, 6, 7}) EXPECT_EQ(DAQ_GetLastSampleTime(DAQ_Channel(ch)), 0u) << ch;
}

TEST_F(CanSignals, FullFifoDropsAndCounts) {
  uint8_t b = 0;
  // The ring takes one entry fewer than CANSIG_FIFO_SIZE; the next frame is refused and counted
  // instead of replacing an older one.
  for (int i = 0; i < CANSIG_FIFO_SIZE - 1; ++i) ASSERT_EQ(CanRxFifoPut(0x1, 0, 1, &b), 1);
  EXPECT_EQ(CanSig_FifoCount(), 1023);
  EXPECT_EQ(CanRxFifoPut(0x1, 0, 1, &b), 0);
  EXPECT_EQ(CanSig_FifoOverflows, 1u);
  EXPECT_EQ(CanSig_ServeRx(), 1023);
  uint8_t big[100] = {};
  EXPECT_EQ(CanRxFifoPut(0x1, 0, 100, big), 1) << "a length above 64 is cut, the frame kept";
}

TEST_F(CanSignals, ABurstFromTheDriverLargerThanTheFifoReachesTheVariables) {
  Define(0, {"Counter", 0x321, 1, 'U', 'I', 0, 16});
  Define(1, {"Frames", 0x321, 1, 'U', 'I', 16, 16});
  Build();
  KLV_Prot_InstallCanRxHandler();
  int wasInitialised = CanDrv_ControllerInitialised;
  CanDrv_ControllerInitialised = 1;
  // Three times the FIFO size, so the receive handler has to decode a full FIFO several times
  // within one service call.
  const int burst = 3 * CANSIG_FIFO_SIZE;
  for (int i = 1; i <= burst; ++i) {
    CanFrame f{};
    f.id = 0x321;
    f.length = 4;
    // The frame number goes out low byte first; 3072 fits the 16-bit signal, so the final value
    // identifies the last frame.
    f.data[0] = uint8_t(i), f.data[1] = uint8_t(i >> 8);
    UCAN_InjectFrame(f);
  }
  EXPECT_EQ(CanDrv_ServiceRx(), burst);
  CanSig_ServeRx();
  EXPECT_EQ(CanSig_FifoOverflows, 0u);
  EXPECT_DOUBLE_EQ(Value(0), burst) << "the last frame of the burst is the value shown";
  // The value alone would also be right if earlier frames had been lost; the counter shows that
  // each frame was decoded.
  EXPECT_EQ(VAR_GetVals(0)->receptionCounter, burst);
  CanDrv_ControllerInitialised = wasInitialised;
  // Handler and initialised flag are global driver state, so both are put back for the tests that
  // follow.
  CanDrv_SetRxHandler(nullptr);
}

TEST_F(CanSignals, CyclicMessagesKeepTheirRhythmWithoutCatchingUp) {
  Define(0, {"Tx", 0x500, 1, 'U', 'I', 0, 8, 1, 0, CDT_UNSIGNED8, true, 100});
  Build();
  ASSERT_NE(FindCanTxMsgOfVariable(0), nullptr);
  // The cycle is kept in ticks: 100 ms * 40 = 4000.
  EXPECT_EQ(FindCanTxMsgOfVariable(0)->cycle, 4000u);
  std::vector<uint32_t> times;
  for (int ms = 0; ms < 1000; ms += 10) {
    size_t before = sent.size();
    CanSig_ServeRx();
    if (sent.size() > before) times.push_back(TIM_GetTicksLow());
    // 10 ms in nanoseconds, or 400 ticks, so a frame is due at every tenth pass and the distances
    // come out exact.
    Plat_AdvanceVirtualClock(10'000'000);
  }
  ASSERT_GE(times.size(), 9u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 4000u);
  // Twenty cycles go by without service. Only one frame may follow, and the next due time counts
  // from now, not from the missed ones.
  Plat_AdvanceVirtualClock(2'000'000'000);   // the clock stood for 2 s
  size_t before = sent.size();
  CanSig_ServeRx();
  CanSig_ServeRx();
  EXPECT_EQ(sent.size(), before + 1) << "one frame, no burst to catch up";
  EXPECT_EQ(FindCanTxMsgOfVariable(0)->due - TIM_GetTicksLow(), 4000u);
  EXPECT_EQ(sent.back().id, 0x500u);
  EXPECT_EQ(sent.back().length, 1);
}

TEST_F(CanSignals, ChangedMessagesWaitWhileSendingIsOff) {
  Define(0, {"Ev", 0x501, 1, 'U', 'I', 0, 16, 1, 0, CDT_UNSIGNED16, true, 0});
  Build();
  VarVals* v = VAR_GetVals(0);
  // Nothing flags the change explicitly; serving the FIFO also compares the transmit variables and
  // marks the message.
  v->intValue = 0x1234;
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    RunMode = uint8_t(mode);          // stopped, then running with the enable off
    CanSig_TxEnable = mode == 0 ? 1 : 0;
    // The change is noticed while sending is blocked and stays pending in the message, so the
    // value goes out once both conditions hold.
    CanSig_ServeRx();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(FindCanTxMsgOfVariable(0)->changed, 1);
  }
  RunMode = 1;
  CanSig_TxEnable = 1;
  CanSig_ServeRx();
  ASSERT_EQ(sent.size(), 1u);
  // Intel order puts the low byte first: 0x1234 is sent as 34 12.
  EXPECT_EQ(sent[0].data[0], 0x34);
  EXPECT_EQ(sent[0].data[1], 0x12);
  CanSig_ServeRx();
  EXPECT_EQ(sent.size(), 1u) << "unchanged: nothing more";
}

TEST_F(CanSignals, EncodingFollowsTheDataTypeAndScaling) {
  // Real types are encoded from value and integer types from intValue, by removing the offset and
  // dividing by the factor. First row: (25 - 10) / 0.5 = 30. The UNSIGNED8 row cuts 0x1FF to 0xFF
  // before encoding, and a string variable contributes 0.
  struct Case { int dataType; char type; float factor, offset; double value; int32_t intValue; int nbits; uint64_t raw; } cases[] = {
      {CDT_REAL32, 'U', 0.5f, 10, 25.0, 0, 16, 30},
      {CDT_REAL64, 'S', 0.5f, 0, -2.75, 0, 16, 0xFFFA},  // -5.5 rounded to the nearest count, in 16 bits
      {CDT_REAL32, 'U', 0.1f, 0, 0.3, 0, 16, 3},          // not 2.99999... cut to 2
      {CDT_REAL32, 'U', 1, 0, 16777217.0, 0, 32, 16777217},   // the value held, not its 32-bit float
      {CDT_REAL32, 'F', 1, 0, 1.5, 0, 32, 0x3FC00000},
      {CDT_REAL64, 'D', 1, 0, 2.0, 0, 64, 0x4000000000000000ull},
      {CDT_INTEGER8, 'S', 1, 0, -2, -2, 16, 0xFFFE},       // an unscaled integer, sign-extended
      {CDT_INTEGER8, 'S', 0.5f, 3, -2, -2, 16, 0xFFF6},    // on a scaled signal its count: (-2 - 3) / 0.5
      {CDT_UNSIGNED8, 'U', 1, 0, 0, 0x1FF, 16, 0xFF},
      {CDT_VISIBLE_STRING, 'U', 1, 0, 5, 5, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dataType << c.type);
    VAR_ClearAll();
    Define(0, {"E", 0x10, 1, c.type, 'I', 0, c.nbits, c.factor, c.offset, c.dataType, true});
    VAR_GetVals(0)->value = c.value;
    VAR_GetVals(0)->intValue = c.intValue;
    CanTxMsg m{};
    CanSig_EncodeVariable(0, &m);
    uint64_t raw = 0;
    // Reads the data bytes as one number, low byte first, which matches the Intel signals on a
    // little-endian host.
    std::memcpy(&raw, m.data, 8);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(m.length, c.nbits / 8);
  }
}

TEST_F(CanSignals, CrxMonitorsWatchAnyIdentifier) {
  Build();
  // The expression reader works on the global IntpCursor, so it is saved and restored around each
  // evaluation.
  auto eval = [](const char* text) {
    const char* saved = IntpCursor;
    IntpCursor = text;
    int32_t v = CalcSum(0);
    IntpCursor = saved;
    return v;
  };
  // The first mention of an identifier sets up its monitor and reads 0, as nothing has been
  // received yet. The digit after crx is the bus, so this monitor differs from the one for bus 1
  // below.
  EXPECT_EQ(eval("crx2(0x123)"), 0);
  EXPECT_EQ(eval("crx(0x123)"), 0);
  EXPECT_EQ(CrxFindSlot(0x123 | 0x40000000u), 0);
  EXPECT_EQ(CrxFindSlot(0x123), 1) << "no digit: bus 1, another monitor";
  EXPECT_EQ(eval("crx(0x1234567.x)"), 0);
  Receive(0x1234567 | CANID_EXTENDED, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(eval("crx(0x1234567.x)"), 1);
  // dw[1] covers bytes 4 to 7, low byte first: 05 06 07 08 reads as 0x08070605. An index past the
  // 8 data bytes, such as dw[2], reads 0.
  EXPECT_EQ(uint32_t(eval("crx(0x1234567.x).dw[1]")), 0x08070605u);
  EXPECT_EQ(eval("crx(0x1234567.x).dw[2]"), 0);
  EXPECT_EQ(eval("crx(0x1234567.x).w[1]"), 0x0403);
  EXPECT_EQ(eval("crx(0x1234567.x).len"), 8);
  // The monitor holds its frame until it is released, so this one raises only the counter;
  // assigning 0 below frees it for the next frame.
  Receive(0x1234567 | CANID_EXTENDED, {9});
  EXPECT_EQ(eval("crx(0x1234567.x).b[0]"), 1) << "the unread frame is kept";
  EXPECT_EQ(eval("crx(0x1234567.x).cnt"), 2);
  ASSERT_EQ(INTP_RunCommandText("crx(0x1234567.x)=0", 0), 0);
  Receive(0x1234567 | CANID_EXTENDED, {9});
  EXPECT_EQ(eval("crx(0x1234567.x).b[0]"), 9);
  // Three monitors exist already, so these five identifiers take slots 3 to 7 and fill the table
  // of eight.
  for (int id = 0x600; id < 0x605; ++id) {
    char text[32];
    std::snprintf(text, sizeof text, "crx(%d)", id);
    eval(text);
  }
  EXPECT_EQ(CrxFindSlot(0x604), 7);
  EXPECT_EQ(eval("crx(0x700).cnt"), 0);
  EXPECT_EQ(CrxFindSlot(0x700), -1) << "a ninth identifier gets no monitor";
}

TEST_F(CanSignals, SignalsComponentAndVariableCycle) {
  Define(0, {"Speed", 0x520, 1, 'U', 'I', 0, 8, 1, 0, CDT_UNSIGNED8, true, 100});
  Build();
  auto eval = [](const char* text) {
    const char* saved = IntpCursor;
    IntpCursor = text;
    int32_t v = CalcSum(0);
    IntpCursor = saved;
    return v;
  };
  ASSERT_EQ(INTP_RunCommandText("signals.timeout=50", 0), 0);
  EXPECT_EQ(CanSig_Timeout, 50);
  EXPECT_EQ(eval("signals.tmo"), 50);
  ASSERT_EQ(INTP_RunCommandText("signals.tx_enable=0", 0), 0);
  EXPECT_EQ(CanSig_TxEnable, 0);
  EXPECT_EQ(eval("signals.tx_enable"), 0);
  CanSig_TxEnable = 1;
  // A value assigned by the tool's commands (evaluation mode 3) takes the reception time-out.
  uint8_t mode = IntpEvalMode;
  // The mode is global and changes how an assignment is treated, so it is restored right after the
  // command.
  IntpEvalMode = 3;
  ASSERT_EQ(INTP_RunCommandText("Speed=5", 0), 0);
  IntpEvalMode = mode;
  EXPECT_EQ(VAR_GetVals(0)->signalTimeout, 50);
  IntpErrorCode = 0;
  eval("signals.nothing");
  // An unknown component name leaves error 15; the code is cleared before and after so that
  // neither side influences the other checks.
  EXPECT_EQ(IntpErrorCode, 15);
  IntpErrorCode = 0;
  // The variable's cy component is in milliseconds, while the db1.c0 entry gives the same cycle in
  // ticks: 100 and 4000.
  EXPECT_EQ(eval("Speed.cy"), 100);
  EXPECT_EQ(uint32_t(eval("db1.i0")), 0x520u);
  EXPECT_EQ(eval("db1.c0"), 4000);
  // Writing cy changes the cycle of the variable's message without a rebuild: 50 ms are 2000
  // ticks.
  ASSERT_EQ(INTP_RunCommandText("Speed.cy=50", 0), 0);
  EXPECT_EQ(FindCanTxMsgOfVariable(0)->cycle, 2000u);
  std::vector<uint32_t> times;
  for (int ms = 0; ms < 500; ms += 10) {
    size_t before = sent.size();
    CanSig_ServeRx();
    if (sent.size() > before) times.push_back(TIM_GetTicksLow());
    Plat_AdvanceVirtualClock(10'000'000);
  }
  // 500 ms hold ten cycles of 50 ms; one fewer is tolerated.
  ASSERT_GE(times.size(), 9u);
  EXPECT_EQ(times[2] - times[1], 2000u);
}

TEST_F(CanSignals, BusSetUpReportsAMissingCanLayerOnce) {
  // The mask is 0, yet with the layer down and no failure reported so far it is widened to all
  // buses. The second call must add no further message.
  KLV_Prot_InitCanBuses(0, 250);
  KLV_Prot_InitCanBuses(0, 250);
  std::string log = Logged();
  size_t first = log.find("Error: Couldn't initialize CAN1 with");
  // Another test of this process may have made the one report already.
  if (first != std::string::npos) {
    EXPECT_NE(log.find("Error: Couldn't initialize CAN1 with 250 kBit/sec !"), std::string::npos);
    // The search resumes 20 characters on, past the "Couldn't" of the message already found, so
    // any hit would be a second report.
    EXPECT_EQ(log.find("Couldn't initialize", first + 20), std::string::npos) << log;
  }
  // The request is cleared even when the layer is down, so it isn't carried out again on a later
  // call.
  EXPECT_EQ(ResetRequests.fullProtInit, 0);
}
}  // namespace
