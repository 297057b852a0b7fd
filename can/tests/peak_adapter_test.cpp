#include <gtest/gtest.h>

#include "can/peak_adapter.h"
#include "can/peak_api.h"
#include "can/tests/standin_fixture.h"

namespace {
// An empty UCAN_LastError at the start keeps a text left by an earlier test from satisfying a
// comparison. On the way out the layer is closed before the driver library is dropped; in the
// other order, a driver call made during shutdown would have no library behind it.
struct PeakAdapter : ::testing::Test {
  void SetUp() override {
    Log_Open();
    UCAN_LastError[0] = 0;
  }
  void TearDown() override {
    UCAN_Exit();
    PEAK_Unload();
  }
};
}  // namespace

TEST(PeakTables, BitRatesAndErrorTexts) {
  // 666 and 667 share the code 0x0018, which is why the reverse lookup below can return only one
  // of them, 667. The last two rows pin the answer for a rate without a code: 0.
  struct { int rate; uint16_t btr; } rates[] = {{5, 0x7F7F},  {10, 0x672F},  {20, 0x532F},  {50, 0x472F},
                                                {83, 0x051C}, {100, 0x432F}, {125, 0x031C}, {250, 0x011C},
                                                {500, 0x001C}, {666, 0x0018}, {667, 0x0018}, {800, 0x0016},
                                                {1000, 0x0014}, {33, 0},      {0, 0}};
  for (const auto& r : rates) EXPECT_EQ(PEAK_BitrateToBtr(r.rate), r.btr) << r.rate;
  EXPECT_EQ(PEAK_BtrToBitrate(0x0018), 667);
  EXPECT_EQ(PEAK_BtrToBitrate(0x001C), 500);
  EXPECT_EQ(PEAK_BtrToBitrate(0x1234), 0);

  // Single bits each add a word with a trailing space, while the bits 0x1C00 are read together as
  // one number whose word has none. So 0x1810 is BUSOFF (0x0010) plus ILLNET (0x1800), not two
  // separate bits of 0x1800, and 0x0C00 is a value without a word.
  struct { uint32_t word; const char* text; } texts[] = {
      {0, "OK"}, {0x1810, "BUSOFF ILLNET"}, {0x0C00, ""}, {0x0081, "XMTFULL QXMTFULL "},
      {0xE000, "RESOURCE ILLPARAMTYPE ILLPARAMVAL "}, {0x1C20, "QRCVEMPTY ILLCLIENT"}, {0x0400, "HWINUSE"}};
  for (const auto& t : texts) EXPECT_STREQ(PEAK_ErrorText(t.word), t.text) << std::hex << t.word;
}

TEST_F(PeakAdapter, FailedDongleLoadNamesTheFileInTheErrorText) {
  CanInterfaceSettings s = StandinSettings(CANINTF_PCAN_DONGLE_LIGHT, "no_such_folder");
  EXPECT_EQ(InitWith(s), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: PCAN-DONGLE-LIGHT driver not loaded !");
  // The file name in this text comes from the failed load, so the check depends on InitWith having
  // run first.
  EXPECT_STREQ(PEAK_ErrorText(0x0200), "NOVXD (Could not load 'PCAN_DNG.DLL' !) ");
  // Every later call reports the missing driver.
  EXPECT_EQ(UCAN_InitCtrl(0, 500, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_InitCtrl: NOVXD (Could not load 'PCAN_DNG.DLL' !) ");
  CanFrame t{};
  EXPECT_EQ(UCAN_Transmit(0, &t), 0);
  EXPECT_STREQ(UCAN_LastError, "NOVXD (Could not load 'PCAN_DNG.DLL' !) ");
}

TEST_F(PeakAdapter, LightDriverOpensWithTheConfiguredPortAndInterrupt) {
  CanInterfaceSettings s = StandinSettings(CANINTF_PCAN_DONGLE_LIGHT);
  s.pcanIoPort = 0x278;
  s.pcanInterrupt = 5;
  ASSERT_EQ(InitWith(s), 1);
  StandinCtl ctl("PCAN_DNG");
  // The load checks the driver with 500 kbit/s and closes it again.
  EXPECT_EQ(ctl.Args("CAN_Init"), (std::vector<int64_t>{0x001C, 0, 6, 0x278, 5}));
  EXPECT_EQ(ctl.Calls("CAN_Close"), 1);
  EXPECT_EQ(ctl.Calls("CAN_InitPnP"), 0);
  int rate = 0;
  EXPECT_EQ(PEAK_GetBitrate(&rate), 0x0200u);   // nothing initialised yet
  ASSERT_EQ(UCAN_InitCtrl(0, 125, 0), 1);
  EXPECT_EQ(ctl.Args("CAN_Init"), (std::vector<int64_t>{0x031C, 0, 6, 0x278, 5}));
  EXPECT_EQ(UCAN_GetBaudrate(0, &rate, nullptr, 0, nullptr), 1);
  EXPECT_EQ(rate, 125);
  // 33 has the code 0 in the rate table, so the layer refuses it as a bad parameter value.
  EXPECT_EQ(UCAN_InitCtrl(0, 33, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_InitCtrl: ILLPARAMVAL ");
  EXPECT_EQ(UCAN_SetRcvID(0, 0x100, 0x700), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_SetRcvID: Caution, PCAN-Light does not support ID filtering !");
  // A status message is no frame; a frame behind it is delivered.
  ctl.Inject(0, 0, 0x80, 0);
  ctl.Inject(0, 0x7FF, 0x01, 0);   // remote frame
  CanFrame f{};
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 0);   // the status message was taken and dropped
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
  EXPECT_EQ(f.id, 0x7FFu);
  EXPECT_EQ(f.remote, 1);
}

TEST_F(PeakAdapter, Api2TriesNetNamesAndRegistersTheAcceptanceRange) {
  CanInterfaceSettings s = StandinSettings(CANINTF_PCAN_API2);
  std::snprintf(s.pcanNetNames, sizeof s.pcanNetNames, "%s", "AVeryLongNetNameNobodyKnows, Net2");
  ASSERT_EQ(InitWith(s), 1);
  StandinCtl ctl("CANAPI2");
  ctl.SetNames("OrvNet,Net2");
  ASSERT_EQ(UCAN_InitCtrl(0, 250, 0), 1) << UCAN_LastError;
  EXPECT_STREQ(UCAN_LastError, "UCAN_InitCtrl: PCAN_open ok, using net name \"Net2\" .");
  EXPECT_EQ(ctl.Calls("CAN_ConnectToNet"), 2);
  EXPECT_EQ(ctl.Args("CAN_ConnectToNet")[1], 2);   // the second known net
  EXPECT_EQ(ctl.Bitrate(0), 0x011C);
  EXPECT_EQ(ctl.Calls("CAN_ResetHardware"), 1);
  int rate = 0;
  EXPECT_EQ(UCAN_GetBaudrate(0, &rate, nullptr, 0, nullptr), 1);
  EXPECT_EQ(rate, 250);

  // With code 0x100 and mask 0x700 the low eight bits are free, giving 0x100 to 0x1FF. A code of
  // 0x800 cannot match an 11-bit identifier, so the expected range is an empty one, with first
  // above last. Mask 0 lets every identifier through.
  struct { uint32_t code, mask, first, last; } ranges[] = {{0x100, 0x700, 0x100, 0x1FF}, {0x800, 0x800, 2047, 0},
                                                           {0, 0, 0, 0x7FF}};
  for (const auto& r : ranges) {
    EXPECT_EQ(UCAN_SetRcvID(0, r.code, r.mask), 1);
    uint32_t first = 0, last = 0;
    // For this driver the two acceptance values are the identifiers of the first and last message
    // given to CAN_RegisterMsg, not a code and a mask.
    ctl.Acceptance(0, &first, &last);
    EXPECT_EQ(first, r.first);
    EXPECT_EQ(last, r.last);
  }

  // Writes: BUSLIGHT alone is success; a queue-full or an unusable net fails, the latter once to the user.
  static int hookCalls;
  hookCalls = 0;
  // The lambda captures nothing, so it can reach the counter only because that is static; this is
  // also why the counter is zeroed by hand. Only messages of severity 3 are counted.
  UCAN_MessageHook = [](int severity, const char*) { hookCalls += severity == 3; };
  CanFrame t{};
  t.id = 0x100;
  t.length = 1;
  // An error set this way stays until the next SetError, so both transmits under 0x0800 fail, yet
  // the hook is expected to fire once.
  ctl.SetError(0, 0x0004);
  EXPECT_EQ(UCAN_Transmit(0, &t), 1);
  ctl.SetError(0, 0x0080);
  EXPECT_EQ(UCAN_Transmit(0, &t), 0);
  EXPECT_STREQ(UCAN_LastError, "QXMTFULL ");
  ctl.SetError(0, 0x0800);
  EXPECT_EQ(UCAN_Transmit(0, &t), 0);
  EXPECT_EQ(UCAN_Transmit(0, &t), 0);
  EXPECT_STREQ(UCAN_LastError, "NETINUSE");
  EXPECT_EQ(hookCalls, 1);
  UCAN_MessageHook = nullptr;

  // No known name at all: reported once per UCAN_Init.
  std::snprintf(s.pcanNetNames, sizeof s.pcanNetNames, "%s", "Nope1,Nope2");
  ASSERT_EQ(InitWith(s), 1);
  StandinCtl("CANAPI2").SetNames("OrvNet");
  EXPECT_EQ(UCAN_InitCtrl(0, 500, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "InitCtrl: Peak-Error .. No valid net name in \"Nope1,Nope2\" ??");
}
