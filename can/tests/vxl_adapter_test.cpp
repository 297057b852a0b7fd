#include <gtest/gtest.h>

#include "can/tests/standin_fixture.h"
#include "can/vxl_adapter.h"
#include "can/vxl_api.h"

namespace {
struct VectorAdapter : ::testing::Test {
  StandinCtl ctl{"vxlapi"};
  void SetUp() override {
    Log_Open();
    TraceHist_Clear();   // the channel-name checks read the trace
    UCAN_LastError[0] = 0;
  }
  // Runs after a failed ASSERT too, so a test that stops halfway doesn't hand its loaded library
  // to the next one.
  void TearDown() override { UCAN_Exit(); }
  static CanInterfaceSettings Settings(const char* channelName, int accessMask) {
    CanInterfaceSettings s = StandinSettings(CANINTF_VECTOR_XL);
    std::snprintf(s.vectorChannelName, sizeof s.vectorChannelName, "%s", channelName);
    s.vectorAccessMask = accessMask;
    return s;
  }
};
}  // namespace

TEST_F(VectorAdapter, LibraryLackingOneNameIsRefusedWithItsPosition) {
  int position = 0;
  // The reported position counts from 1, hence i + 1; 0 would mean the name is not in the table at
  // all.
  for (int i = 0; i < VXL_ENTRY_COUNT; ++i)
    if (std::string(VXL_EntryNames[i]) == "xlCanRequestChipState") position = i + 1;
  CanInterfaceSettings s = StandinSettings(CANINTF_VECTOR_XL, "vxlapi_missing_name");
  s.debugFlags = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(InitWith(s), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: FAILED loading Vector's VXLAPI.DLL !");
  EXPECT_NE(err.find("xlLoadLibrary: Didn't find all functions; NotFoundAll=" + std::to_string(position) + "\n"),
            std::string::npos)
      << err;
  // The fixture's `ctl` watches the complete library, so a second control is needed to see that
  // the refused one was unloaded.
  EXPECT_FALSE(StandinCtl("vxlapi", "vxlapi_missing_name").Loaded());
  EXPECT_EQ(VXL_PopupHwConfig(), 0);
}

TEST_F(VectorAdapter, BitRateBeforeAnySettingIsUnknown) {
  int rate = 0;
  EXPECT_EQ(VXL_GetBitrate(0, &rate), 255);
  ASSERT_EQ(InitWith(Settings("", 1)), 1);
  EXPECT_EQ(VXL_GetBitrate(0, &rate), 255);
  // 255 above means no rate is known yet; a bad bus index has its own code, 111.
  EXPECT_EQ(VXL_GetBitrate(4, &rate), 111);
  EXPECT_STREQ(VXL_Version(), "VXLAPI.DLL Vers=0x0A020304 Channels=2");
  // A rate set on the driver goes with it: the driver loaded next starts unknown again.
  ASSERT_EQ(UCAN_InitCtrl(0, 250, 0), 1) << UCAN_LastError;
  EXPECT_EQ(VXL_GetBitrate(0, &rate), 0);
  EXPECT_EQ(rate, 250);
  UCAN_Exit();
  ASSERT_EQ(InitWith(Settings("", 1)), 1);
  EXPECT_EQ(VXL_GetBitrate(0, &rate), 255);
}

TEST_F(VectorAdapter, ChannelNameChoosesTheMaskElseTheListIsLogged) {
  ASSERT_EQ(InitWith(Settings("VN1610 Channel 1", 1)), 1);
  // The names are set before the bus is opened, where they are looked up. The match is second, so
  // its mask is 1 << 1 = 2; the settings ask for 1, so a 2 can only come from the name.
  ctl.SetNames("VN1610 Channel 2,VN1610 Channel 1,Virtual Channel 1");
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  EXPECT_EQ(ctl.Args("xlOpenPort")[0], 2);   // the mask of the named channel (second in the list)
  EXPECT_FALSE(TraceHas("Didn't find a matching channel name"));

  ASSERT_EQ(InitWith(Settings("VN1610 Channel 9", 4)), 1);
  ctl.SetNames("VN1610 Channel 2,VN1610 Channel 1");
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  EXPECT_EQ(ctl.Args("xlOpenPort")[0], 4);   // the access mask
  EXPECT_TRUE(TraceHas("Didn't find a matching channel name in Vector's xlDriverConfig."));
  EXPECT_TRUE(TraceHas("  VN1610 Channel 2"));
  EXPECT_TRUE(TraceHas("  VN1610 Channel 1"));
  // The port of bus 0 works on the third virtual channel.
  EXPECT_EQ(ctl.Bitrate(2), 500000);
}

TEST_F(VectorAdapter, BitRatesFramesAndChipStates) {
  ASSERT_EQ(InitWith(Settings("", 1)), 1);
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1);
  // 666 and 667 both give 666667 bit/s, yet each must read back as asked, so the kbit value can't
  // be derived from the library's rate.
  struct { int kbit; int64_t bps; } rates[] = {{666, 666667}, {667, 666667}, {83, 83333}, {33, 33000}, {1000, 1000000}};
  for (const auto& r : rates) {
    ASSERT_EQ(UCAN_InitCtrl(0, r.kbit, 0), 1);
    EXPECT_EQ(ctl.Bitrate(0), r.bps);
    int back = 0;
    EXPECT_EQ(UCAN_GetBaudrate(0, &back, nullptr, 0, nullptr), 1);
    EXPECT_EQ(back, r.kbit);
  }
  // Bus 1 on the second channel: a received extended frame carries bit 29 and the bus bit 30.
  CanInterfaceSettings two = Settings("", 2);
  // Applied without a new InitWith, so bus 0 stays open on the first channel while bus 1 takes the
  // second.
  UCAN_ApplySettings(&two);
  ASSERT_EQ(UCAN_InitCtrl(1, 500, 0), 1);
  uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ctl.Inject(1, 0x80000000u | 0x1FFFFFFF, 0, 8, d);
  ctl.Inject(1, 0x123, 0x01, 0);   // error frame: counted, not delivered
  ctl.Inject(1, 0x124, 0x40, 0);   // transmit completed: not delivered
  ctl.Inject(1, 0x2FF, 0x10, 0);   // remote, standard: only 11 bits kept
  // Taken after injecting but before reading, because the error frame is counted when a read
  // passes over it. The second VXL_Read skips two events to reach the remote frame.
  uint32_t errors = UCAN_Bus[1].errorFrames;
  CanFrame f{};
  ASSERT_EQ(VXL_Read(255, &f), 1);
  EXPECT_EQ(f.id, 0x1FFFFFFFu | CANID_EXTENDED | 0x40000000u);
  EXPECT_EQ(f.length, 8);
  ASSERT_EQ(VXL_Read(255, &f), 1);
  EXPECT_EQ(f.id, 0x2FFu | 0x40000000u);
  EXPECT_EQ(f.remote, 1);
  EXPECT_EQ(UCAN_Bus[1].errorFrames, errors + 1);
  EXPECT_EQ(VXL_Read(255, &f), 0);

  uint8_t busOff[1] = {0x01}, active[1] = {0x08};
  ctl.Inject(0, 0, 4u << 24, 1, busOff);
  // The chip state reaches VXL_Status only once a read has consumed its event.
  VXL_Read(0, &f);
  EXPECT_EQ(VXL_Status(0), 0x80);
  ctl.Inject(0, 0, 4u << 24, 1, active);
  VXL_Read(0, &f);
  EXPECT_EQ(VXL_Status(0), 0);
  // A bus that was never opened reports the bus-off bit.
  EXPECT_EQ(VXL_Status(7), 0x80);

  // Acceptance for every open bus, standard range.
  EXPECT_EQ(UCAN_SetRcvID(255, 0x100, 0x700), 1);
  uint32_t code = 0, mask = 0, range = 0;
  ctl.Acceptance(1, &code, &mask, &range);
  EXPECT_EQ(code, 0x100u);
  EXPECT_EQ(mask, 0x700u);
  EXPECT_EQ(range, 1u);

  // A refused transmission keeps the text of the library and marks the missing acknowledge.
  ctl.SetError(1, 12);
  CanFrame t{};
  // Cleared so the text compared below can only come from this transmission.
  UCAN_LastError[0] = 0;
  EXPECT_EQ(UCAN_Transmit(1, &t), 0);
  EXPECT_STREQ(UCAN_LastError, "xlCanTransmit: stand-in XL status 12");
  EXPECT_EQ(UCAN_ShowAdapterConfig(8), 0);   // the stand-in has no configuration tool
  EXPECT_EQ(UCAN_ResetController(0), 1);
  EXPECT_EQ(ctl.Calls("xlFlushReceiveQueue"), 2);
}

// No library is loaded here, so the wording is the adapter's own; a code without a text, such as
// 77, still shows its number.
TEST(VectorTexts, FallbackTexts) {
  struct { int code; const char* text; } cases[] = {
      {0, "success"}, {10, "Error: queue is empty"}, {111, "invalid channel index"}, {201, "cannot open driver"},
      {255, "other error (255)"}, {77, "Some other strange error code (77)"}};
  for (const auto& c : cases) EXPECT_STREQ(VXL_ErrorText(c.code), c.text);
}
