#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "can/ntcan_adapter.h"
#include "can/tests/standin_fixture.h"

namespace {
struct NtcanAdapter : ::testing::Test {
  void SetUp() override {
    Log_Open();
    UCAN_LastError[0] = 0;
  }
  void TearDown() override { UCAN_Exit(); }
};
}  // namespace

TEST(NtcanTexts, NamesAndCodes) {
  struct { uint32_t code; const char* text; } cases[] = {
      {0xE0000005, "NTCAN_CONTR_OFF_BUS(0xe0000005)"}, {12345, "NTCAN_UNKNOWN(0x00003039)"},
      {6, "NTCAN_INVALID_HANDLE(0x00000006)"},         {0, "NTCAN_SUCCESS(0x00000000)"},
      {1450, "NTCAN_INSUFFICIENT_RESOURCES(0x000005aa)"}, {0xE000000F, "NTCAN_INVALID_HARDWARE(0xe000000f)"}};
  for (const auto& c : cases) EXPECT_STREQ(NTCAN_ErrorText(c.code), c.text);
}

TEST_F(NtcanAdapter, MissingLibraryOrEntryGivesInvalidHandle) {
  for (const char* variant : {"no_such_folder", "ntcan_no_status"}) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(InitWith(StandinSettings(CANINTF_NTCAN, variant)), 0);
    EXPECT_STREQ(UCAN_LastError, "NTCAN_INVALID_HANDLE(0x00000006)");
    EXPECT_EQ(UCAN_IsInitialised(), 0);
    EXPECT_FALSE(StandinCtl("ntcan", "ntcan_no_status").Loaded());
    EXPECT_EQ(UCAN_InitCtrl(0, 500, 0), 0);
    EXPECT_STREQ(UCAN_LastError, "UCAN_Init: NTCAN not initialized !");
  }
  uint32_t code = 0;
  EXPECT_EQ(NTCAN_LoadAndCheck(0, &code), 0);
  EXPECT_EQ(code, 6u);
}

TEST_F(NtcanAdapter, OpensTheNetAndRefusesUnknownRatesBeforeTheLibrary) {
  CanInterfaceSettings s = StandinSettings(CANINTF_NTCAN);
  s.ntcanNetNumber = 3;
  ASSERT_EQ(InitWith(s), 1);
  StandinCtl ctl("ntcan");
  // The check at load: open with small queues, board status, close.
  EXPECT_EQ(ctl.Calls("canStatus"), 1);
  EXPECT_EQ(ctl.Calls("canClose"), 1);
  EXPECT_EQ(UCAN_InitCtrl(0, 800, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN: Baudrate not supported");
  EXPECT_EQ(ctl.Calls("canSetBaudrate"), 0);
  EXPECT_EQ(ctl.Args("canOpen"), (std::vector<int64_t>{3, 0, 50, 50, 500, 100}));

  struct { int rate, code, back; } rates[] = {{1000, 0, 1000}, {667, 1, 666}, {500, 2, 500}, {333, 3, 333},
                                              {166, 5, 166},   {66, 8, 66},   {12, 12, 12},   {10, 13, 10}};
  for (const auto& r : rates) {
    ASSERT_EQ(UCAN_InitCtrl(0, r.rate, 0), 1) << r.rate;
    EXPECT_EQ(ctl.Bitrate(0), r.code);
    int back = 0;
    EXPECT_EQ(UCAN_GetBaudrate(0, &back, nullptr, 0, nullptr), 1);
    EXPECT_EQ(back, r.back);
  }
  EXPECT_EQ(ctl.Calls("canOpen"), 2);   // one working handle for all of them
}

TEST_F(NtcanAdapter, AcceptanceEnablesExactlyThePassingIdentifiers) {
  ASSERT_EQ(InitWith(StandinSettings(CANINTF_NTCAN)), 1);
  ASSERT_EQ(UCAN_InitCtrl(0, 250, 0), 1);
  StandinCtl ctl("ntcan");
  auto enabled = ctl.Fn<int (*)(int)>("standin_ntcan_id_enabled");
  ctl.FailNext("canIdAdd", 1450);   // resources short once: tried again
  ASSERT_EQ(UCAN_SetRcvID(0, 0x100, 0x700), 1);
  int count = 0;
  for (int id = 0; id < 2048; ++id) count += enabled(id);
  EXPECT_EQ(count, 256);
  EXPECT_TRUE(enabled(0x100) && enabled(0x1FF));
  EXPECT_FALSE(enabled(0xFF) || enabled(0x200));
  EXPECT_EQ(ctl.Calls("canIdAdd"), 257);
  ctl.FailNext("canIdAdd", 87);
  EXPECT_EQ(UCAN_SetRcvID(0, 0x7F0, 0x7F0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_SetRcvID: Couldn't set CAN-ID.");
}

TEST_F(NtcanAdapter, ControlProgramRunsFromTheAdapterFolderWithoutAShell) {
  // A control program of our own in a folder of its own: it writes its arguments to a file.
  std::string dir = std::string(::testing::TempDir()) + "ntcan_cpcc_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  std::string out = dir + "/args.txt";
  {
    std::ofstream f(dir + "/cpcc");
    f << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << out << "'\n";
  }
  chmod((dir + "/cpcc").c_str(), 0755);
  // The library is looked for in the same folder: link it in.
  symlink((StandinDir() + "/libntcan.so").c_str(), (dir + "/libntcan.so").c_str());
  CanInterfaceSettings s = StandinSettings(CANINTF_NTCAN);
  std::snprintf(s.adapterFolder, sizeof s.adapterFolder, "%s", dir.c_str());
  s.ntcanStartPcc = 1;
  s.ntcanStopPcc = 1;
  ASSERT_EQ(InitWith(s), 1) << UCAN_LastError;
  EXPECT_EQ(InitWith(s), 1);   // started once per run
  UCAN_Exit();
  std::string text;
  for (int i = 0; i < 100 && text != "start|stop|"; ++i) {
    std::ifstream in(out);
    std::getline(in, text);
    usleep(20000);
  }
  EXPECT_EQ(text, "start|stop|");
}

// Both buses share the one NTCAN net: a second bus that asks another bit rate leaves the first
// bus's rate on the channel, and says so in the log and to the status line.
TEST_F(NtcanAdapter, SecondBusKeepsTheSharedChannelsRateAndTellsIt) {
  ASSERT_EQ(InitWith(StandinSettings(CANINTF_NTCAN)), 1);
  StandinCtl ctl("ntcan");
  static std::vector<std::string> notices;
  notices.clear();
  UCAN_NoticeHook = [](const char* text) { notices.push_back(text); };
  ASSERT_EQ(UCAN_InitCtrl(0, 500, 0), 1);
  EXPECT_EQ(ctl.Bitrate(0), 2);
  const char* told = "CAN2 asks 250 kbit/s of the adapter channel that CAN1 uses: the channel keeps 500 kbit/s.";
  struct { int bus, rate; size_t notices; int code; } steps[] = {
      {1, 250, 1, 2},    // kept, told
      {1, 500, 1, 2},    // the same rate: nothing to tell
      {0, 1000, 1, 0},   // the first bus moves its own channel
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.rate);
    EXPECT_EQ(UCAN_InitCtrl(s.bus, s.rate, 0), 1);
    EXPECT_EQ(notices.size(), s.notices);
    EXPECT_EQ(ctl.Bitrate(0), s.code);
  }
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0], told);
  EXPECT_TRUE(TraceHas(told));
  UCAN_NoticeHook = nullptr;
}
