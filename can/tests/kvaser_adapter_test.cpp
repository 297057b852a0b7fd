#include <gtest/gtest.h>

#include "can/kvaser_adapter.h"
#include "can/tests/standin_fixture.h"

namespace {
struct KvaserAdapter : ::testing::Test {
  StandinCtl ctl{"CANLIB32"};
  void SetUp() override {
    Log_Open();
    // The error text is global and compared as a whole, so nothing may remain from an earlier
    // test.
    UCAN_LastError[0] = 0;
  }
  void TearDown() override { UCAN_Exit(); }
  void Load(const char* variant = nullptr) {
    ASSERT_EQ(InitWith(StandinSettings(CANINTF_KVASER, variant)), 1) << UCAN_LastError;
  }
};
}  // namespace

TEST_F(KvaserAdapter, WithoutTheLibraryNothingIsCalled) {
  EXPECT_EQ(KVASER_CAN_OpenChannel(0, 500, 0), -16);
  EXPECT_STREQ(KVASER_CAN_ErrorText(-16), "Can't find requested DLL");
  EXPECT_STREQ(KVASER_CAN_ErrorText(-99), "Some other strange error code (-99)");
  EXPECT_STREQ(KVASER_CAN_Version(), "CANLIB-API not initialized; can't get version-info");
  // This library variant is refused at load and not kept. Opening a channel afterwards fails with
  // the text of code -16, as it does before any load.
  EXPECT_EQ(InitWith(StandinSettings(CANINTF_KVASER, "canlib_no_buson")), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: FAILED loading Kvaser's CANLIB32 !");
  EXPECT_FALSE(StandinCtl("CANLIB32", "canlib_no_buson").Loaded());
  EXPECT_EQ(UCAN_InitCtrl(0, 500, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN: Can't open Kvaser Ch 1: Can't find requested DLL");
}

TEST_F(KvaserAdapter, OpeningClassicAndFdChannels) {
  Load();
  // Negative rates are predefined codes, and FD uses a set of its own: 500 kbit/s is -2 on a
  // classic channel but -1000 on an FD one, which is also opened with 0x600 added to the flags.
  struct { int bus, rate, fd; std::vector<int64_t> open; int64_t nominal, data; } cases[] = {
      {0, 500, 0, {0, 0x20}, -2, 0}, {0, 500, 2000, {0, 0x620}, -1000, -1002}, {1, 1000, 0, {1, 0x20}, -1, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(UCAN_InitCtrl(c.bus, c.rate, c.fd), 1) << UCAN_LastError;
    EXPECT_EQ(ctl.Args("canOpenChannel"), c.open);
    EXPECT_EQ(ctl.Args("canSetBusParams")[1], c.nominal);
    if (c.fd) {
      EXPECT_EQ(ctl.Args("canSetBusParamsFd")[1], c.data);
    }
  }
  // The data phase shows in the bit-rate text of an FD channel.
  int rate = 0, fd = 0;
  // Bus 0 is still the FD channel of the second case. The text agrees with its rates: 1+13+2 = 16
  // quanta of 125 ns make 2 us (500 kbit/s), and 1+15+4 = 20 of 25 ns make 500 ns (2 Mbit/s).
  char text[200];
  ASSERT_EQ(UCAN_GetBaudrate(0, &rate, &fd, sizeof text, text), 1);
  EXPECT_EQ(rate, 500);
  EXPECT_EQ(fd, 2000);
  EXPECT_STREQ(text, "ts1=13, ts2=2, sjw=1, tq=125 ns; FD:ts1=15, ts2=4, sjw=4, tq=25 ns");
  EXPECT_EQ(KVASER_CAN_SetBusParams(0, 62), -1);
  // 666 has no predefined code here: it goes out as 666667 bit/s with explicit timing, 1+19+4 = 24
  // quanta per bit.
  EXPECT_EQ(KVASER_CAN_SetBusParams(0, 666), 0);
  EXPECT_EQ(ctl.Args("canSetBusParams"), (std::vector<int64_t>{10, 666667, 19, 4, 2, 1, 0}));
  EXPECT_EQ(UCAN_InitCtrl(2, 62, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN: Can't open Kvaser Ch 3: stand-in error -1");
}

TEST_F(KvaserAdapter, ReadingSkipsErrorFramesAndAcknowledges) {
  Load();
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1);
  ASSERT_EQ(UCAN_InitCtrl(1, 500, 0), 1);
  uint8_t data[64];
  // Each byte holds its own index, so data[63] == 63 shows that the last byte was copied too.
  for (int i = 0; i < 64; ++i) data[i] = uint8_t(i);
  ctl.Inject(1, 0, 0x20, 0);                        // error frame
  ctl.Inject(1, 0x100, 0x2 | 0x40, 1, data);        // transmit acknowledge
  ctl.Inject(1, 0x1234567, 0x4 | 0x10000 | 0x20000, 70, data);   // CAN FD, length past 64
  ctl.Inject(0, 0x7FF, 0x2 | 0x1, 12, data);        // classic remote, length past 8
  uint32_t errorsBefore = UCAN_Bus[1].errorFrames;
  CanFrame f{};
  std::vector<CanFrame> got;
  // Ten reads exceed the four injected frames, so skipped ones cannot hide a later frame. Channel
  // 0's frame arrives first although it was injected last.
  for (int i = 0; i < 10; ++i)
    if (KVASER_CAN_Read(255, &f) == 0) got.push_back(f);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 0x7FFu);
  EXPECT_EQ(got[0].remote, 1);
  EXPECT_EQ(got[0].flags, CANFRAME_FLAG_REMOTE);
  // Lengths are limited by frame type: 12 becomes 8 for a classic frame, 70 becomes 64 for CAN FD.
  EXPECT_EQ(got[0].length, 8);
  EXPECT_EQ(got[1].id, 0x1234567u | CANID_EXTENDED | 0x40000000u);
  EXPECT_EQ(got[1].flags, CANFRAME_FLAG_EXTENDED | CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS);
  EXPECT_EQ(got[1].length, 64);
  EXPECT_EQ(got[1].data[63], 63);
  // The error frame is only counted, on its own bus; the transmit acknowledge is neither delivered
  // nor counted.
  EXPECT_EQ(UCAN_Bus[1].errorFrames, errorsBefore + 1);
}

TEST_F(KvaserAdapter, WritingRoundsFdLengthsAndUsesWriteWaitWhenPresent) {
  for (const char* variant : {static_cast<const char*>(nullptr), "canlib_no_optional"}) {
    SCOPED_TRACE(variant ? variant : "full");
    Load(variant);
    // The variant is a library of its own, so its calls are read through a control of its own, not
    // through ctl.
    StandinCtl c("CANLIB32", variant);
    ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1);
    CanFrame t{};
    t.id = 0x123;
    t.length = 13;
    t.flags = CANFRAME_FLAG_FD;
    ASSERT_EQ(UCAN_Transmit(0, &t), 1) << UCAN_LastError;
    uint32_t id = 0, flags = 0, length = 0;
    ASSERT_EQ(c.Take(0, &id, &flags, &length), 1);
    // 13 bytes is no CAN FD length, so the frame goes out with the next one, 16.
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(flags, 0x2u | 0x10000u);
    EXPECT_EQ(c.Calls("canWriteWait"), variant ? 0 : 1);
    EXPECT_EQ(c.Calls("canWrite"), variant ? 1 : 0);
    // The layer must be closed here so that the next round can load the other variant.
    UCAN_Exit();
  }
  struct { int in, out; } lengths[] = {{8, 8}, {9, 12}, {17, 20}, {21, 24}, {25, 32}, {33, 48}, {49, 64}, {64, 64}};
  for (const auto& l : lengths) EXPECT_EQ(KVASER_CAN_WriteLength(l.in), l.out);
}

TEST_F(KvaserAdapter, FullTransmitQueueDelaysThenWrites) {
  Load();
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1);
  // The level stays at 250, so the wait ends after ten queries, not because the queue drained, and
  // the frame is then written anyway. Ten queries take at least 90 ms.
  ctl.SetAux(0, 250);   // transmit buffer level
  CanFrame t{};
  t.id = 0x10;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(UCAN_Transmit(0, &t), 1);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 90);
  EXPECT_EQ(ctl.Calls("canIoCtl"), 10);
  // A failing write keeps an earlier text and marks the missing acknowledge.
  ctl.SetAux(0, 0);
  ctl.SetError(0, uint32_t(-13));
  // Cleared first, because a text already present would be kept and the new one not seen.
  UCAN_LastError[0] = 0;
  EXPECT_EQ(UCAN_Transmit(0, &t), 0);
  EXPECT_STREQ(UCAN_LastError, "KvaserCanTransmit(0): stand-in error -13");
  EXPECT_EQ(UCAN_Transmit(1, &t), 0);   // channel not open: no text
  EXPECT_STREQ(UCAN_LastError, "KvaserCanTransmit(0): stand-in error -13");
}
