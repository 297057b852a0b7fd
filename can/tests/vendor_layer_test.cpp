// The CAN layer over each maker's stand-in library: opening, frames both ways, time stamps on the
// layer's clock, status bits, the slow-driver pause and unloading on a change of adapter kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "can/tests/standin_fixture.h"
#include "terminal/host/sim_host.h"
#include "link/transfer_host.h"
#include "platform/clock.h"

namespace {
struct Family {
  const char* name;
  int type;
  const char* file;
  const char* initText;    // beginning of UCAN_LastError after UCAN_Init
  int64_t bitrate500;      // what the library holds after opening bus 0 at 500 kbit/s
  const char* readEntry;
  uint32_t txExtFlag;      // how the library marks an extended frame written (0 = in the identifier)
};

const Family kFamilies[] = {
    {"NTCAN", CANINTF_NTCAN, "ntcan", "UCAN_Init successful.", 2, "canTake", 0},
    {"PcanApi2", CANINTF_PCAN_API2, "CANAPI2", "UCAN_Init: Peak's CANAPI2 driver loaded.", 0x001C, "CAN_Read", 2},
    {"PcanDongle", CANINTF_PCAN_DONGLE_LIGHT, "PCAN_DNG", "UCAN_Init: Loaded PCAN-DONGLE-LIGHT . Use PCAN-API2 if you have !",
     0x001C, "CAN_Read", 2},
    {"PcanUsb", CANINTF_PCAN_USB_LIGHT, "PCAN_USB", "UCAN_Init: Loaded PCAN-USB-LIGHT . Use PCAN-API2 if you have !",
     0x001C, "CAN_Read", 2},
    {"Kvaser", CANINTF_KVASER, "CANLIB32", "UCAN_Init: Loaded Kvaser CANLIB32 V5.12  .", -2, "canRead", 0x4},
    {"Vector", CANINTF_VECTOR_XL, "vxlapi", "UCAN_Init: Loaded VXLAPI.DLL Vers=0x0A020304 Channels=2 .", 500000,
     "xlReceive", 0},
};

struct VendorLayer : ::testing::TestWithParam<Family> {
  StandinCtl ctl{GetParam().file};
  void SetUp() override {
    Log_Open();
    TraceHist_Clear();   // the slow-call report is read from the trace
    Plat_UseVirtualClock(false);
    UCAN_LastError[0] = 0;
    ASSERT_EQ(InitWith(StandinSettings(GetParam().type)), 1) << UCAN_LastError;
    ASSERT_TRUE(ctl.Loaded());
    DrainRing();   // frames an earlier adapter left in the layer's ring
  }
  void TearDown() override { UCAN_Exit(); }
};

std::string Name(const ::testing::TestParamInfo<Family>& info) { return info.param.name; }
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }
}  // namespace

TEST_P(VendorLayer, OpensBusAndCarriesFramesBothWays) {
  const Family& fam = GetParam();
  EXPECT_STREQ(UCAN_LastError, fam.initText);
  EXPECT_EQ(UCAN_IsInitialised(), 1);
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  EXPECT_EQ(UCAN_ControllerOk(), 1);
  EXPECT_EQ(ctl.Bitrate(0), fam.bitrate500);
  EXPECT_EQ(UCAN_IsChannelOpen(0), 1);

  // Received: the identifier, the data and a time stamp on the layer's clock (25 us ticks).
  const uint8_t data[3] = {0x11, 0x22, 0x33};
  uint32_t kvStd = fam.type == CANINTF_KVASER ? 0x2 : 0;
  ctl.Inject(0, 0x123, kvStd, 3, data);
  uint16_t rxBefore = UCAN_RxCount;
  ASSERT_EQ(UCAN_PollRx(255), 1) << UCAN_LastError;
  CanFrame f{};
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
  EXPECT_EQ(f.id, 0x123u);
  EXPECT_EQ(f.length, 3);
  EXPECT_EQ(0, std::memcmp(f.data, data, 3));
  EXPECT_EQ(uint16_t(UCAN_RxCount - rxBefore), 1);
  int64_t skew = int64_t(UCAN_GetTimeStamp()) - int64_t(f.timeStamp);
  EXPECT_GE(skew, -40 * 20);
  EXPECT_LE(skew, 40 * 200);

  // A second bus: its frames carry the bus bits.
  if (fam.type == CANINTF_KVASER || fam.type == CANINTF_VECTOR_XL) {
    CanInterfaceSettings second = StandinSettings(fam.type);
    second.vectorAccessMask = 2;   // the second virtual channel
    UCAN_ApplySettings(&second);
    ASSERT_EQ(UCAN_InitCtrl(1, 500, 0), 1) << UCAN_LastError;
    ctl.Inject(1, 0x321, kvStd, 0);
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    EXPECT_EQ(f.id, 0x321u | 0x40000000u);
  }

  // Sent: an extended frame reaches the library with its identifier and data.
  CanFrame t{};
  t.id = 0x1ABCDE | CANID_EXTENDED;
  t.length = 2;
  t.data[0] = 0xA5;
  t.data[1] = 0x5A;
  ASSERT_EQ(UCAN_Transmit(0, &t), 1) << UCAN_LastError;
  EXPECT_EQ(t.flags & CANFRAME_FLAG_SENT, CANFRAME_FLAG_SENT);
  uint32_t id = 0, flags = 0, length = 0;
  uint8_t out[64] = {};
  ASSERT_EQ(ctl.Take(0, &id, &flags, &length, out), 1);
  if (fam.type == CANINTF_VECTOR_XL) EXPECT_EQ(id, 0x1ABCDEu | CANID_EXTENDED | 0x80000000u);
  else if (fam.txExtFlag) EXPECT_EQ(id & CANID_MASK, 0x1ABCDEu);
  else EXPECT_EQ(id, 0x1ABCDEu | CANID_EXTENDED);
  if (fam.txExtFlag) {
    EXPECT_EQ(flags & fam.txExtFlag, fam.txExtFlag);
  }
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(out[0], 0xA5);
  EXPECT_EQ(out[1], 0x5A);
  EXPECT_EQ(ctl.Take(0, &id), 0);
}

// The light drivers have no clock of their own: their frames carry the layer's clock, also when the
// adapter is loaded long after the tool started.
TEST(PcanLightClock, FramesCarryTheLayersClockWhenTheAdapterIsLoadedLate) {
  struct VirtualTime {
    VirtualTime() { Plat_UseVirtualClock(true); }
    ~VirtualTime() {
      UCAN_Exit();
      Plat_UseVirtualClock(false);
    }
  };
  for (const Family& fam : kFamilies) {
    if (fam.type != CANINTF_PCAN_DONGLE_LIGHT && fam.type != CANINTF_PCAN_USB_LIGHT) continue;
    SCOPED_TRACE(fam.name);
    Log_Open();
    StandinCtl ctl{fam.file};
    VirtualTime time;
    Plat_AdvanceVirtualClock(int64_t(600) * 1'000'000'000);   // ten minutes of the tool running
    ASSERT_EQ(InitWith(StandinSettings(fam.type)), 1) << UCAN_LastError;
    ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
    Plat_AdvanceVirtualClock(5'000'000);
    const uint8_t data[1] = {0x42};
    ctl.Inject(0, 0x123, 0, 1, data);
    ASSERT_EQ(UCAN_PollRx(255), 1) << UCAN_LastError;
    CanFrame f{};
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    EXPECT_EQ(f.timeStamp, UCAN_GetTimeStamp());   // whole milliseconds of the virtual clock
  }
}

// In virtual time (the headless terminal, tests) the layer's clock, which the log's time column and
// the terminal's clock follow, is the virtual clock also with an adapter that has a clock of its
// own (CAN API 2, Kvaser, Vector), and that adapter's frames are on it too: the column jumped to the
// machine's uptime, or went back, when the adapter opened.
TEST(AdapterClock, InVirtualTimeTheLayersClockAndFramesFollowTheVirtualClock) {
  for (const Family& fam : kFamilies) {
    if (fam.type != CANINTF_PCAN_API2 && fam.type != CANINTF_KVASER && fam.type != CANINTF_VECTOR_XL) continue;
    SCOPED_TRACE(fam.name);
    Log_Open();
    StandinCtl ctl{fam.file};
    Plat_UseVirtualClock(true);
    Plat_AdvanceVirtualClock(int64_t(600) * 1'000'000'000);   // ten minutes in, the adapter opens
    const double before = UCAN_QueryClock();
    ASSERT_EQ(InitWith(StandinSettings(fam.type)), 1) << UCAN_LastError;
    ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
    EXPECT_DOUBLE_EQ(UCAN_QueryClock(), before);
    for (int step = 1; step <= 30; ++step) {
      Plat_AdvanceVirtualClock(100'000'000);
      ASSERT_DOUBLE_EQ(UCAN_QueryClock(), before + 100.0 * step) << "after " << step * 100 << " ms";
    }
    DrainRing();
    ctl.Inject(0, 0x123, fam.type == CANINTF_KVASER ? 0x2 : 0, 0);
    ASSERT_EQ(UCAN_PollRx(255), 1) << UCAN_LastError;
    CanFrame f{};
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    EXPECT_EQ(f.timeStamp, UCAN_GetTimeStamp());
    UCAN_Exit();
    Plat_UseVirtualClock(false);
  }
}

TEST_P(VendorLayer, StatusBitsFollowTheLibrary) {
  const Family& fam = GetParam();
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  CanFrame t{};
  t.id = 0x10;
  t.length = 1;
  switch (fam.type) {
    case CANINTF_NTCAN:   // the layer's own word, from the write results
      ctl.SetError(0, 0xE0000005);
      EXPECT_EQ(UCAN_Transmit(0, &t), 0);
      EXPECT_STREQ(UCAN_LastError, "UCAN_Transmit: NTCAN_CONTR_OFF_BUS(0xe0000005)");
      EXPECT_EQ(UCAN_Status(0), 0x80);
      ctl.SetError(0, 0);
      EXPECT_EQ(UCAN_Transmit(0, &t), 1);
      EXPECT_EQ(UCAN_Status(0) & 0x94, 0);
      break;
    case CANINTF_KVASER: {
      struct { uint32_t kv; int bits; } cases[] = {{0x2, 0x80}, {0x4 | 0x80, 0x40}, {0x10, 0}, {0x10 | 0x200, 0x04},
                                                   {0x20 | 0x400, 0x02}, {0x100, 0x40}, {0, 0}};
      for (const auto& c : cases) {
        ctl.SetStatus(0, c.kv);
        EXPECT_EQ(UCAN_Status(0), c.bits) << std::hex << c.kv;
      }
      break;
    }
    case CANINTF_VECTOR_XL: {
      struct { uint8_t chip; int bits; } cases[] = {{0x01, 0x80}, {0x02, 0xA0}, {0x04, 0xE0}, {0x0C, 0x40}, {0x00, 0x00}};
      for (const auto& c : cases) {
        uint8_t d[1] = {c.chip};
        ctl.Inject(0, 0, 4u << 24, 1, d);
        UCAN_PollRx(255);
        EXPECT_EQ(UCAN_Status(0), c.bits) << int(c.chip);
      }
      EXPECT_EQ(UCAN_RxRingCount(), 0);   // chip states are no frames
      break;
    }
    default: {   // PEAK
      struct { uint32_t peak; int bits; } cases[] = {
          {0x0001, 0x04}, {0x0080, 0x04}, {0x0002, 0x02}, {0x0040, 0x02}, {0x0004, 0x40}, {0x0008, 0x40},
          {0x0010, 0x80}, {0x0100, 0x01}, {0x2000, 0x01}, {0x8000, 0x01}, {0x1800, 0x01}, {0x0020, 0x00}};
      for (const auto& c : cases) {
        ctl.SetStatus(0, c.peak);
        EXPECT_EQ(UCAN_Status(0), c.bits) << std::hex << c.peak;
      }
      break;
    }
  }
}

TEST_P(VendorLayer, SlowLibraryCallStartsThePause) {
  const Family& fam = GetParam();
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  ctl.SlowNext(fam.readEntry, 260);
  UCAN_PollRx(255);
  EXPECT_TRUE(TraceHas("UCAN: Incredibly slow driver function call (CAN-Receive: "));
  EXPECT_EQ(UCAN_SlowPauseOver(), 0);
  // While the pause lasts the poll leaves the library alone.
  ctl.Inject(0, 0x55, fam.type == CANINTF_KVASER ? 0x2 : 0, 0);
  int readsBefore = ctl.Calls(fam.readEntry);
  EXPECT_EQ(UCAN_PollRx(255), 0);
  EXPECT_EQ(ctl.Calls(fam.readEntry), readsBefore);
  // The pause goes with the slow library: the layer started again reads its adapter at once.
  UCAN_Exit();
  ASSERT_EQ(InitWith(StandinSettings(fam.type)), 1) << UCAN_LastError;
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  EXPECT_EQ(UCAN_SlowPauseOver(), 1);
  ctl.Inject(0, 0x56, fam.type == CANINTF_KVASER ? 0x2 : 0, 0);
  EXPECT_EQ(UCAN_PollRx(255), 1);
  DrainRing();
}

TEST_P(VendorLayer, ChangeOfKindUnloadsTheLibrary) {
  const Family& fam = GetParam();
  EXPECT_EQ(InitWith(StandinSettings(CANINTF_NONE)), 0);
  // An NTCAN library that is loaded stays loaded until the layer ends.
  EXPECT_EQ(ctl.Loaded(), fam.type == CANINTF_NTCAN);
  UCAN_Exit();
  EXPECT_FALSE(ctl.Loaded());
}

INSTANTIATE_TEST_SUITE_P(Families, VendorLayer, ::testing::ValuesIn(kFamilies), Name);

// A failed write leaves its bit in the layer's status; an adapter of another kind opened after the
// layer ended starts without it (the bit showed on the new adapter before).
TEST(AdapterStatus, AnAdapterOpenedAfterTheLayerEndedStartsWithoutTheLastOnesBits) {
  Log_Open();
  {
    StandinCtl peak{"CANAPI2"};
    ASSERT_EQ(InitWith(StandinSettings(CANINTF_PCAN_API2)), 1) << UCAN_LastError;
    ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
    CanFrame t{};
    t.id = 0x100;
    t.length = 1;
    peak.SetError(0, 0x0080);   // transmit queue full
    EXPECT_EQ(UCAN_Transmit(0, &t), 0);
    peak.SetError(0, 0);
    UCAN_Exit();
  }
  StandinCtl ntcan{"ntcan"};
  ASSERT_EQ(InitWith(StandinSettings(CANINTF_NTCAN)), 1) << UCAN_LastError;
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  EXPECT_EQ(UCAN_Status(0), 0);
  UCAN_Exit();
}

namespace {
std::vector<std::string> busOffQuestions;
int busOffAnswer;
int AnswerBusOff(const char* text, const char* caption, int topic) {
  busOffQuestions.push_back(std::string(text) + "|" + caption + "|" + std::to_string(topic));
  return busOffAnswer;
}
}  // namespace

// Before run and transfer commands the tool offers to reset a controller that reports bus-off: Yes
// resets it, No leaves it, Cancel stops the command; a bus that is fine asks nothing.
TEST(BusOffQuestion, AskedOnlyWhileTheAdapterReportsBusOff) {
  StandinCtl ctl("CANLIB32");
  struct Restore {
    ~Restore() {
      SimHostService.askYesNoCancel = nullptr;
      UCAN_Exit();
    }
  } restore;
  ASSERT_EQ(InitWith(StandinSettings(CANINTF_KVASER)), 1) << UCAN_LastError;
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1) << UCAN_LastError;
  SimHostService.askYesNoCancel = AnswerBusOff;
  const int kYes = 6, kNo = 7, kCancel = 2;
  struct Case { uint32_t kvaserStatus; int answer, result, questions, resets; } cases[] = {
      {0x0, kYes, 1, 0, 0}, {0x2, kYes, 1, 1, 1}, {0x2, kNo, 1, 1, 0}, {0x2, kCancel, 0, 1, 0}};
  for (const Case& c : cases) {
    ctl.SetStatus(0, c.kvaserStatus);
    busOffQuestions.clear();
    busOffAnswer = c.answer;
    int resetsBefore = ctl.Calls("canResetBus");
    EXPECT_EQ(AskResetCanOnBusOff(), c.result) << c.answer;
    EXPECT_EQ(int(busOffQuestions.size()), c.questions) << c.answer;
    EXPECT_EQ(ctl.Calls("canResetBus") - resetsBefore, c.resets) << c.answer;
    if (!busOffQuestions.empty()) {
      EXPECT_EQ(busOffQuestions[0], "The CAN driver reports 'BUS-OFF'.\nTry to reset the CAN-bus ?|Vistrel|336");
    }
  }
}
