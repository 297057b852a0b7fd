// The CAN log replay: reading ASC and trace logs, the reject list and channel lists, the pacing in
// virtual time, the hand-over into the terminal, and a side-by-side check with the python CAN library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "can/can_replay.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "terminal/can/can_signals.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "tests/support/run_capture.h"
#include "tests/support/terminal_harness.h"

namespace {
struct Played {
  uint32_t id;
  int direction, channel, length;
  std::string data;
  double time;
  int remote, flags;
};

// Each test process has its own files: tests of this file run in parallel under CTest.
std::string WriteLog(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "replay_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string Hex(const CanFrame& f) {
  std::string s;
  char b[4];
  for (int i = 0; i < f.length; ++i) {
    std::snprintf(b, sizeof b, "%02X", f.data[i]);
    s += b;
  }
  return s;
}

std::vector<Played> ReadAll(const std::string& path) {
  std::vector<Played> out;
  while (CanReplay_ReadNextFrame()) {
    const CanFrame& f = CanReplay_Reader.frame;
    out.push_back({f.id, CanReplay_Reader.direction, CanReplay_Reader.sourceChannel, f.length, Hex(f),
                   ReplayTiming.FrameTime, f.remote, f.flags});
    CanReplay_Reader.framePending = 0;
  }
  (void)path;
  return out;
}

class CanReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CanReplay_Options = CanReplayOptions{};
    CanReplayWindow = CanReplayWindowHooks{};
    CanReplay_State = REPLAY_STOPPED;
  }
  void TearDown() override { CanReplay_Close(); }
  std::vector<Played> Open(const std::string& name, const std::string& text) {
    std::string path = WriteLog(name, text);
    EXPECT_EQ(CanReplay_OpenFile(path.c_str()), 1) << text;
    return ReadAll(path);
  }
};

std::string Repeat(const char* text, int n) {
  std::string s;
  while (n-- > 0) s += text;
  return s;
}

const char kAscHeader[] = "date Mon Dec 14 10:00:00.000 am 2026\nbase hex  timestamps absolute\n";
}  // namespace

TEST_F(CanReplayTest, AscFrameLinesAsATable) {
  struct Case {
    const char* what;
    const char* header;   // after "date"
    std::string line;
    int frames;
    uint32_t id;
    int direction, length;
    std::string data;
    int remote = 0;
  } cases[] = {
      {"decimal base", "base dec\n", "1.0 1 123 Rx d 2 10 255", 1, 0x7B, 0, 2, "0AFF"},
      {"7FF standard", "", "1.0 1 7FF Rx d 1 01", 1, 0x7FF, 0, 1, "01"},
      {"800 extended", "", "1.0 1 800 Rx d 1 01", 1, 0x800 | CANID_EXTENDED, 0, 1, "01"},
      {"long text extended", "", "1.0 1 000007FF Tx d 0", 1, 0x7FF | CANID_EXTENDED, 1, 0, ""},
      {"x suffix extended", "", "1.0 1 1Ax Rx d 1 5", 1, 0x1A | CANID_EXTENDED, 0, 1, "05"},
      {"channel 3: bus bits 3", "", "1.0 3 100 Rx d 1 01", 1, 0x100 | 0xC0000000u, 0, 1, "01"},
      {"remote frame with its length", "", "1.0 1 12 Rx r 4", 1, 0x12, 0, 4, "00000000", 1},
      {"start of measurement", "", "0.0 Start of measurement", 0, 0, 0, 0, ""},
      {"status line", "", "1.2 CAN 1 Status:chip status error active", 0, 0, 0, 0, ""},
      {"statistics line", "", "1.2 1 Statistic: D 0 R 0", 0, 0, 0, 0, ""},
      {"length 12", "", "1.0 1 100 Rx d 12 00 01 02 03 04 05 06 07 08 09 0A 0B", 0, 0, 0, 0, ""},
      {"channel 0", "", "1.0 0 100 Rx d 1 01", 0, 0, 0, 0, ""},
      {"symbolic name", "", "1.0 1 EngineData Rx d 1 01", 0, 0, 0, 0, ""},
      {"no direction", "", "1.0 1 100 Xx d 1 01", 0, 0, 0, 0, ""},
      {"CAN FD line", "", "1.0 CANFD 2 Rx 12x 1 0 9 12 00 01 02 03 04 05 06 07 08 09 0A 0B 0 0", 1,
       0x12 | CANID_EXTENDED | 0x40000000u, 0, 12, "000102030405060708090A0B"},
      {"CAN FD line, symbolic name", "", "1.0 CANFD 1 Tx 7FF Engine 0 0 f 64" + Repeat(" 5A", 64), 1, 0x7FF, 1,
       64, Repeat("5A", 64)},
      {"CAN FD line cut", "", "0.8 CANFD 2 Rx 12x 0 0 9 12 00 00", 0, 0, 0, 0, ""},
      {"error frame", "", "0.7 1 ErrorFrame", 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = std::string("date Mon Dec 14 10:00:00.000 am 2026\n") + c.header + "0.5 1 1 Rx d 0\n" +
                       c.line + "\n";
    std::vector<Played> got = Open("table.asc", text);
    ASSERT_EQ(int(got.size()), 1 + c.frames);
    if (!c.frames) continue;
    EXPECT_EQ(got[1].id, c.id);
    EXPECT_EQ(got[1].direction, c.direction);
    EXPECT_EQ(got[1].length, c.length);
    EXPECT_EQ(got[1].data, c.data);
    EXPECT_EQ(got[1].remote, c.remote);
    EXPECT_EQ((got[1].flags & CANFRAME_FLAG_FD) != 0, c.line.find("CANFD") != std::string::npos);
    EXPECT_DOUBLE_EQ(got[1].time, 1.0);
  }
}

TEST_F(CanReplayTest, ChannelListsTimesAndWhereplayingStarts) {
  CanReplay_Options.ChannelsForBus2[1] = 3;
  std::vector<Played> got = Open("bus2.asc", std::string(kAscHeader) + "1.0 3 100 Rx d 0\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(CanId_Bus(got[0].id), 1);

  got = Open("relative.asc", "date x\nbase hex  timestamps relative\n0.5 1 1 Rx d 0\n0.25 1 2 Rx d 0\n-1 1 3 Rx d 0\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got[0].time, 0.5);
  EXPECT_DOUBLE_EQ(got[1].time, 0.75);
  EXPECT_DOUBLE_EQ(got[2].time, 0.75);

  // "Begin " starts playing at the line after it; without it, at the first line beginning with a digit.
  got = Open("begin.asc", "date x\ninternal events logged\nBegin Triggerblock x\n  2.0 1 8 Rx d 0\nEnd TriggerBlock\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 8u);
  got = Open("nobegin.asc", "date x\ninternal events logged\n  -0.5 1 7 Rx d 0\n2.0 1 8 Rx d 0\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_DOUBLE_EQ(got[0].time, -0.5);

  // A line longer than the reader takes is skipped whole, never read on as a line of its own.
  std::string longLine = "3.0 1 9 Rx d 1 01" + std::string(REPLAY_LINE_MAX + 50, ' ') + "\n4.0 1 10 Rx d 0\n";
  got = Open("long.asc", std::string(kAscHeader) + "1.0 1 8 Rx d 0\n" + longLine);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].id, 0x10u);
}

TEST_F(CanReplayTest, TraceFilesWithAndWithoutCrLf) {
  for (const char* eol : {"\n", "\r\n"}) {
    std::string text = std::string(";   Start time: x") + eol + ";" + eol +
                       "1)  1841  Rx  0401  8  00 01 02 03 04 05 06 07" + eol +
                       "2)  1841.0  Rx  0402  8  00 01 02 03 04 05 06 07" + eol +
                       "3)  1900  Send  7FFh  2  AA BB" + eol + "   4  Receive 100 01" + eol;
    std::vector<Played> got = Open("trace.trc", text);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 0x401u);
    EXPECT_EQ(got[0].direction, 0);
    EXPECT_EQ(got[0].length, 8);
    EXPECT_EQ(got[0].data, "0001020304050607");
    EXPECT_DOUBLE_EQ(got[0].time, 1.841);
    EXPECT_EQ(got[1].id, 0x7FFu);
    EXPECT_EQ(got[1].direction, 1);
    EXPECT_EQ(got[1].data, "AABB");
    // A line without a message number: its first number is the time.
    EXPECT_DOUBLE_EQ(got[2].time, 0.004);
    EXPECT_EQ(got[2].data, "01");
  }
}

// A 29-bit identifier of a trace line plays as an extended frame (on bus 1), as in ASC lines.
TEST_F(CanReplayTest, TraceIdentifiersOfTwentyNineBitsAreExtended) {
  struct Case { const char* id; uint32_t word; } cases[] = {
      {"0123", 0x123u}, {"07FF", 0x7FFu}, {"0800", 0x800u | CANID_EXTENDED},
      {"00000123", 0x123u | CANID_EXTENDED}, {"18FF0102", 0x18FF0102u | CANID_EXTENDED}, {"1FFFFFFFh", 0x1FFFFFFFu | CANID_EXTENDED}};
  for (const Case& c : cases) {
    std::vector<Played> got = Open("ext.trc", std::string(";\n1)  10  Rx  ") + c.id + "  1  5A\n");
    ASSERT_EQ(got.size(), 1u) << c.id;
    EXPECT_EQ(got[0].id, c.word) << c.id;
  }
}

// Identifiers and data bytes wider than a frame's fields: the line is not played and is told among
// the lines not played, never played cut (a data byte 100 was played as 00, an identifier 20000000x
// as 0x0 extended, -1 in a decimal log as FF). At each limit the value plays as written. Every kind
// of frame line is tried in every base it is written in, with the identifier and then a data byte
// at and past the field's limit.
TEST_F(CanReplayTest, NumbersWiderThanTheirFieldAreToldNotPlayedCut) {
  struct Kind {
    const char* header;
    const char* line;   // {ID} and {B} stand for the identifier and the second data byte
  } kinds[] = {
      {kAscHeader, "1.0 1 {ID} Rx d 2 01 {B}"},
      {"date Mon Dec 14 10:00:00.000 am 2026\nbase dec\n", "1.0 1 {ID} Rx d 2 1 {B}"},
      {kAscHeader, "1.0 CANFD 1 Rx {ID} 0 0 2 2 01 {B}"},
      {"date Mon Dec 14 10:00:00.000 am 2026\nbase dec\n", "1.0 CANFD 1 Rx {ID} 0 0 2 2 1 {B}"},
      {";\n", "1)  10  Rx  {ID}  2  01 {B}"},
  };
  struct Limit {
    const char* text;
    uint32_t value;
    bool fits;
  };
  // By base: the identifier's and the data byte's at their limit, one past, and past 32 bits.
  const Limit hexIds[] = {{"1FFFFFFF", 0x1FFFFFFF, true}, {"20000000", 0, false}, {"100000123", 0, false}};
  const Limit decIds[] = {{"536870911", 0x1FFFFFFF, true}, {"536870912", 0, false}, {"99999999999", 0, false}};
  const Limit hexBytes[] = {{"FF", 0xFF, true}, {"100", 0, false}, {"100000000", 0, false}};
  const Limit decBytes[] = {{"255", 0xFF, true}, {"256", 0, false}, {"-1", 0, false}};
  auto put = [](std::string line, const char* id, const char* byte) {
    line.replace(line.find("{ID}"), 4, id);
    line.replace(line.find("{B}"), 3, byte);
    return line;
  };
  for (const Kind& k : kinds) {
    const bool dec = std::strstr(k.header, "base dec") != nullptr, trace = k.header[0] == ';';
    const std::string suffix = trace ? "h" : "x";
    std::vector<std::pair<std::string, Limit>> lines;   // the line and the number it tries
    for (const Limit& id : dec ? decIds : hexIds) lines.push_back({put(k.line, (id.text + suffix).c_str(), dec ? "2" : "02"), id});
    for (const Limit& byte : dec ? decBytes : hexBytes) lines.push_back({put(k.line, dec ? "291" : "123", byte.text), byte});
    for (const auto& [line, limit] : lines) {
      SCOPED_TRACE(line);
      std::vector<Played> got = Open(trace ? "wide.trc" : "wide.asc", k.header + line + "\n");
      const std::string stats = CanReplay_StatisticsText();
      if (limit.fits) {
        ASSERT_EQ(got.size(), 1u);
        const bool idCase = limit.value > 0xFF;
        EXPECT_EQ(got[0].id & CANID_MASK, idCase ? limit.value : 0x123u);
        EXPECT_EQ(got[0].data, idCase ? "0102" : "01FF");
        EXPECT_EQ(stats.find("not played"), std::string::npos) << stats;
      } else {
        EXPECT_TRUE(got.empty()) << got[0].id << " " << got[0].data;
        EXPECT_NE(stats.find("Frame lines not played: 1, the first: \"" + line.substr(0, 60)), std::string::npos) << stats;
      }
    }
  }
}

// A trace line holds a classic frame: eight data bytes play whole; a ninth (or a length of 12
// written before twelve bytes) is told among the lines not played, never played as its first eight.
TEST_F(CanReplayTest, TraceLinesOfMoreThanEightBytesAreToldNotPlayedCut) {
  struct Case {
    std::string line;
    int length;   // -1: not played
  } cases[] = {
      {"1)  10  Rx  0123  8  00 01 02 03 04 05 06 07", 8},
      {"1)  10  Rx  0123  00 01 02 03 04 05 06 07", 8},
      {"1)  10  Rx  0123  00 01 02 03 04 05 06 07 08", -1},
      {"1)  10  Rx  0123  12  00 01 02 03 04 05 06 07 08 09 0A 0B", -1},
      {"1)  10  Rx  0123  64 " + Repeat(" 5A", 64), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<Played> got = Open("fd.trc", std::string(";\n") + c.line + "\n");
    const std::string stats = CanReplay_StatisticsText();
    if (c.length >= 0) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].length, c.length);
      EXPECT_EQ(got[0].data, "0001020304050607");
      EXPECT_EQ(stats.find("not played"), std::string::npos) << stats;
    } else {
      EXPECT_TRUE(got.empty()) << got[0].length;
      EXPECT_NE(stats.find("Frame lines not played: 1"), std::string::npos) << stats;
    }
  }
}

TEST_F(CanReplayTest, FilesThatCannotBeOpened) {
  std::string plain = WriteLog("plain.txt", "hello\n1.0 1 100 Rx d 0\n");
  EXPECT_EQ(CanReplay_OpenFile(plain.c_str()), 0);
  EXPECT_FALSE(CanReplay_FileOpen());
  std::string headerOnly = WriteLog("header.asc", kAscHeader);
  EXPECT_EQ(CanReplay_OpenFile(headerOnly.c_str()), 0);
  EXPECT_EQ(CanReplay_OpenFile((testing::TempDir() + "missing.asc").c_str()), 0);
  EXPECT_FALSE(CanReplay_FileOpen());
  // A window that does not come up leaves nothing open.
  std::string good = WriteLog("good.asc", std::string(kAscHeader) + "1.0 1 100 Rx d 0\n");
  CanReplayWindow.showWindow = [] { return 0; };
  EXPECT_EQ(CanReplay_OpenFile(good.c_str()), 0);
  EXPECT_FALSE(CanReplay_FileOpen());
}

TEST_F(CanReplayTest, RejectListAndChannelFields) {
  const uint32_t bus2 = 0x40000000u;
  struct Case {
    const char* list;
    uint32_t id;
    int direction, play;
  } cases[] = {
      {"Tx, 0x123", 0x124, 1, 0},        {"Tx, 0x123", 0x123, 0, 0},      {"Tx, 0x123", 0x123 | bus2, 0, 1},
      {"0x123, foo, Tx", 0x200, 1, 1},   {"", 0x123, 0, 1},               {"\xA0 Rx ,0x5", 0x5, 1, 0},
      {"Rx", 0x5, 1, 1},
      // An identifier wider than 32 bits is none of the frame's: it must not wrap onto one.
      {"0x100000123", 0x123, 0, 1},      {"0x1FFFFFFFF0, 0x5", 0xFFFFFFF0u, 0, 1}, {"0x1FFFFFFFF0, 0x5", 0x5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplayRejectFilter(c.id, c.direction, c.list), c.play) << c.list << " " << std::hex << c.id;

  // A dropped frame is never left waiting as the pending one.
  std::snprintf(CanReplay_Options.RejectList, sizeof CanReplay_Options.RejectList, "Tx");
  std::vector<Played> got = Open("reject.asc", std::string(kAscHeader) + "1.0 1 1 Rx d 0\n2.0 1 2 Tx d 0\n");
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(CanReplay_Reader.framePending, 0);

  int32_t list[4];
  CanReplay_ParseChannelField("3, 4", list, 1);
  EXPECT_EQ(std::vector<int32_t>(list, list + 4), (std::vector<int32_t>{3, 4, 0, 0}));
  CanReplay_ParseChannelField("", list, 2);
  EXPECT_EQ(std::vector<int32_t>(list, list + 4), (std::vector<int32_t>{2, 0, 0, 0}));
  char text[40];
  int32_t shown[4] = {3, 0, 12, 4};
  CanReplay_FormatChannelField(shown, text, sizeof text);
  EXPECT_STREQ(text, "3,12,4");
}

// ---- pacing and hand-over, in virtual time with a booted terminal ----

namespace {
class ReplayPacing : public CanReplayTest {
 protected:
  void SetUp() override {
    CanReplayTest::SetUp();
    Harness_Boot({});
  }
  void TearDown() override {
    CanReplay_Close();
    Harness_Shutdown();
  }
  // A log of n frames at the given spacing in seconds.
  void Play(int n, double spacing, bool loop = false) {
    std::string text = kAscHeader;
    char line[80];
    for (int i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%.6f 1 %X Rx d 1 %02X\n", 1.0 + i * spacing, 0x100 + (i & 0xFF), i & 0xFF);
      text += line;
    }
    CanReplay_Options.LoopMode = loop;
    std::string path = WriteLog("pace.asc", text);
    ASSERT_EQ(CanReplay_OpenFile(path.c_str()), 1);
    CanReplay_Play();
  }
  // Ticks of 5 ms; returns the frames handed over.
  int Ticks(int n) {
    uint16_t before = UCAN_RxCount;
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(5'000'000);
      CanReplay_Tick();
      CanSig_DrainRxFifo();
    }
    return uint16_t(UCAN_RxCount - before);
  }
};
}  // namespace

TEST_F(ReplayPacing, FramesFollowTheLogsPaceWithoutBursts) {
  Play(2000, 0.001);
  EXPECT_NEAR(Ticks(200), 1000, 6);   // 5 per tick on average
  // A stall of 2 s: the pending frame goes at once, then the log's pace again, no burst.
  Plat_AdvanceVirtualClock(2'000'000'000);
  EXPECT_LE(Ticks(1), 6);
  EXPECT_NEAR(Ticks(100), 500, 6);
}

TEST_F(ReplayPacing, DenseLogsFallBehindAndSayTooLate) {
  Play(20000, 0.000001);
  Ticks(1);
  EXPECT_EQ(Ticks(1), 30);
  Ticks(199);
  char text[40];
  CanReplay_TimeText(text, sizeof text);
  EXPECT_EQ(std::string(text).find("TOO LATE"), std::string::npos) << "not 1 s behind yet: " << text;
  Ticks(200);   // 2 s of play time, 12,000 frames handed over: the log is 0.012 s long by then
  CanReplay_TimeText(text, sizeof text);
  EXPECT_NE(std::string(text).find(" sec TOO LATE"), std::string::npos) << text;
}

TEST_F(ReplayPacing, StopPlayRewindAndTheEndOfTheFile) {
  char text[40];
  CanReplay_ResetTiming();
  CanReplay_TimeText(text, sizeof text);
  EXPECT_STREQ(text, "") << "no frame read yet: no time, not the unset marker";

  Play(10, 0.1);
  EXPECT_EQ(Ticks(1), 1);
  EXPECT_EQ(CanReplay_Reader.framePending, 1);
  CanReplay_Stop();   // the pending frame is dropped; Play continues after it
  EXPECT_EQ(Ticks(100), 0);
  CanReplay_Play();
  EXPECT_EQ(Ticks(41), 1);
  EXPECT_EQ(CanDrv_RxBuffer.data[0], 2);   // frame 1 was dropped at the stop

  // Rewind while playing: the pending frame is still sent, then the first frame without the gap back
  // (without the rewind, one tick sends the pending frame only).
  CanReplay_Rewind();
  EXPECT_GE(Ticks(1), 2);

  // The end without loop: paused, positioned at the first frame; Play continues from there.
  Ticks(400);
  EXPECT_EQ(CanReplay_State, REPLAY_PAUSED);
  EXPECT_STREQ(CanReplay_CaptionFor(CanReplay_State), "Logfile PAUSED");
  EXPECT_EQ(CanReplay_ReadPosition(), CanReplay_Reader.firstFrameOffset);
  CanReplay_Play();
  EXPECT_EQ(Ticks(1), 1);
  EXPECT_EQ(CanDrv_RxBuffer.data[0], 0);
}

TEST_F(ReplayPacing, LoopStartsAgainAndBreakpointsPause) {
  Play(3, 0.5, true);
  EXPECT_EQ(Ticks(400), 5);   // 2 s: frames at 0, 0.5, 1.0, then at once again from the first, 1.5
  EXPECT_EQ(CanReplay_StatisticsText(), "Frames played: 5\n  from channel 1 : 5\n  from channel 2 : 0\n  from channel 3 : 0\n"
                      "  from channel 4 : 0");
  EXPECT_EQ(CanReplay_State, REPLAY_PLAYING);
  ScriptBreakpointHit(nullptr, 0);
  EXPECT_EQ(CanReplay_State, REPLAY_PAUSED);
  EXPECT_EQ(Ticks(400), 0);
  ScriptControl(SCRIPT_CTRL_RUN, -1);
  EXPECT_EQ(CanReplay_State, REPLAY_PLAYING);
  EXPECT_GT(Ticks(400), 0);
  EXPECT_GT(CanReplay_PlayedPerChannel[0], 0u);
}

TEST_F(ReplayPacing, InjectionCountsTracesAndFillsTheSignalFifo) {
  CanFrame f{};
  f.id = 0x321;
  f.length = 1;
  // Paused message output: the frame still reaches the terminal, not the trace history.
  LogSwitches.paused = 1;
  int end = TraceHist_GetEndIndex();
  uint16_t before = UCAN_RxCount;
  EXPECT_TRUE(InjectCanFrameToTerminal(&f, 0));
  EXPECT_EQ(TraceHist_GetEndIndex(), end);
  EXPECT_EQ(uint16_t(UCAN_RxCount - before), 1);
  LogSwitches.paused = 0;
  // A full FIFO refuses the frame and counts it.
  CanSig_DrainRxFifo();
  for (int i = 0; i < CANSIG_FIFO_SIZE - 1; ++i) InjectCanFrameToTerminal(&f, 0);
  uint32_t overflows = CanSig_FifoOverflows;
  EXPECT_TRUE(InjectCanFrameToTerminal(&f, 1));
  EXPECT_EQ(CanSig_FifoOverflows, overflows + 1);
  CanSig_DrainRxFifo();
  // The command port's own frames never reach the signal FIFO.
  uint16_t savedRx = KlvProt.cmdPortRxId;
  KlvProt.cmdPortRxId = 0x321;
  int count = CanSig_FifoCount();
  InjectCanFrameToTerminal(&f, 0);
  EXPECT_EQ(CanSig_FifoCount(), count);
  KlvProt.cmdPortRxId = savedRx;
}

// ---- side by side with the python CAN library and with log2asc ----

namespace {
std::string PythonWithCan() {
  for (const char* py : {"/usr/bin/python3 -I", "python3 -I"}) {
    int status = 0;
    RunCapture(std::string("cd / && ") + py + " -c 'import can' 2>/dev/null", &status);
    if (status == 0) return py;
  }
  return "";
}
}  // namespace

TEST_F(CanReplayTest, ReadsWhatThePythonCanLibraryWritesAndReads) {
  std::string python = PythonWithCan();
  ASSERT_FALSE(python.empty()) << "python3-can is a test peer (scripts/setup installs it)";
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    std::string path = testing::TempDir() + "pycan_" + std::to_string(getpid()) + "_" + std::to_string(seed) + ".asc";
    int status = 0;
    std::string theirs = RunCapture("cd / && " + python + " " + VISTREL_SOURCE_DIR "/can/tests/replay_pycan.py " +
                                        path + " " + std::to_string(seed) + " 400",
                                    &status);
    ASSERT_EQ(status, 0) << theirs;
    CanReplay_Options.ChannelsForBus1[1] = 2;
    CanReplay_Options.ChannelsForBus2[0] = 3;
    CanReplay_Options.ChannelsForBus2[1] = 4;
    ASSERT_EQ(CanReplay_OpenFile(path.c_str()), 1);
    std::vector<Played> ours = ReadAll(path);
    std::istringstream in(theirs);
    std::string kind, idText, data;
    int channel, ext, dir, dlc;
    double time, firstTheirs = -1, firstOurs = -1;
    size_t next = 0;
    int counts[4] = {};
    while (in >> kind >> channel >> idText >> ext >> dir >> dlc >> data >> time) {
      if (kind == "E") {
        ++counts[2];
        continue;   // error frames are counted, not played
      }
      ASSERT_LT(next, ours.size());
      const Played& p = ours[next++];
      if (firstTheirs < 0) firstTheirs = time, firstOurs = p.time;
      uint32_t id = uint32_t(std::strtoul(idText.c_str(), nullptr, 16));
      EXPECT_EQ(p.id & CANID_MASK, id);
      EXPECT_EQ((p.id & CANID_EXTENDED) != 0, ext != 0 || id > 0x7FF) << idText;
      EXPECT_EQ(p.direction, dir);
      EXPECT_EQ(p.channel, channel);
      EXPECT_EQ(CanId_Bus(p.id), channel <= 2 ? 0 : 1);
      EXPECT_NEAR(p.time - firstOurs, time - firstTheirs, 1e-6);
      EXPECT_EQ(p.remote, kind == "R" ? 1 : 0);
      EXPECT_EQ((p.flags & CANFRAME_FLAG_FD) != 0, kind == "F");
      EXPECT_EQ(p.length, dlc);
      if (kind != "R") EXPECT_EQ(p.data, data == "-" ? "" : data);
      ++counts[kind == "D" ? 0 : kind == "R" ? 1 : 3];
    }
    EXPECT_EQ(next, ours.size());
    EXPECT_GT(counts[0], 250);
    EXPECT_GT(counts[1], 10);
    EXPECT_GT(counts[2], 5);
    EXPECT_GT(counts[3], 10);
    std::string stats = CanReplay_StatisticsText();
    EXPECT_NE(stats.find("Error frames (counted, not played): " + std::to_string(counts[2])), std::string::npos) << stats;
    EXPECT_EQ(stats.find("Frame lines not played"), std::string::npos) << stats;
    std::printf("seed %d: %d data, %d remote, %d error, %d CAN FD lines\n", seed, counts[0], counts[1], counts[2],
                counts[3]);
  }
}

// The trace files the python CAN library writes (versions 1.0 and 2.1) have lines this player does
// not read: the file opens, and the first pass through it says why it gave no frames, once.
TEST_F(CanReplayTest, TraceFilesOfOtherVersionsSayWhyTheyGiveNoFrames) {
  std::string python = PythonWithCan();
  ASSERT_FALSE(python.empty()) << "python3-can is a test peer (scripts/setup installs it)";
  HarnessBootOptions boot;   // the terminal's log takes what the reader tells
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  struct Case { const char* version; const char* reason; } cases[] = {
      {"V1_0", "none of its 3 lines is a trace line with \"Rx\" or \"Tx\" behind the time"},
      {"V2_1", "it is a trace file of version 2.1, whose lines this player does not read"}};
  for (const Case& c : cases) {
    std::string path = testing::TempDir() + "pycan_" + std::to_string(getpid()) + "_" + c.version + ".trc";
    std::string script = "import can\nfrom can.io import trc\nw = can.TRCWriter('" + path +
                         "')\nw.file_version = trc.TRCFileVersion." + c.version +
                         "\nfor t, i, x in ((1.5, 0x123, False), (1.75, 0x18FF0102, True), (2.0, 0x7FF, False)):\n"
                         "    w.on_message_received(can.Message(timestamp=t, arbitration_id=i, is_extended_id=x, "
                         "data=b'\\x01\\x02'))\nw.stop()\n";
    std::string scriptPath = WriteLog(std::string("write_") + c.version + ".py", script);
    int status = 0;
    std::string out = RunCapture("cd / && " + python + " " + scriptPath, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(CanReplay_OpenFile(path.c_str()), 1) << c.version;
    auto toldSoFar = [] {
      int n = 0;
      for (const std::string& line : Harness_LogLines()) n += line.find("gave no frames") != std::string::npos;
      return n;
    };
    const int before = toldSoFar();
    EXPECT_TRUE(ReadAll(path).empty());
    EXPECT_NE(std::string(CanReplay_NoFramesReason()).find(c.reason), std::string::npos) << CanReplay_NoFramesReason();
    std::string stats = CanReplay_StatisticsText();
    const std::string tail = std::string("\n\nNo frames: ") + CanReplay_NoFramesReason() + ".";   // whole, never cut
    EXPECT_EQ(stats.substr(stats.size() - std::min(stats.size(), tail.size())), tail) << stats;
    EXPECT_EQ(toldSoFar(), before + 1) << c.version;
    CanReplay_Rewind();
    EXPECT_TRUE(ReadAll(path).empty());
    EXPECT_EQ(toldSoFar(), before + 1) << "told once per file";
    std::remove(path.c_str());
  }
  // Frames that the reject list drops all: that is the reason.
  CanReplay_Options = CanReplayOptions{};
  std::snprintf(CanReplay_Options.RejectList, sizeof CanReplay_Options.RejectList, "Rx");
  EXPECT_TRUE(Open("dropped.trc", ";\n1)  10  Rx  0123  1  5A\n").empty());
  EXPECT_STREQ(CanReplay_NoFramesReason(), "all 1 frames were dropped by the reject list");
  Harness_Shutdown();
}

TEST_F(CanReplayTest, ReadsWhatLog2ascWrites) {
  int status = 0;
  RunCapture("command -v log2asc >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0) << "can-utils is a test peer (scripts/setup installs it)";
  std::string log = WriteLog("candump.log",
                             "(1700000000.000000) can0 123#0102\n(1700000000.250000) can0 12345678#0102030405060708\n"
                             "(1700000000.500000) can0 7FF#R\n(1700000000.750000) can1 456#11\n");
  for (const char* eol : {"", "-n"}) {
    std::string asc = testing::TempDir() + "log2asc_" + std::to_string(getpid()) + ".asc";
    RunCapture(std::string("log2asc ") + eol + " -I " + log + " -O " + asc + " can0 can1", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CanReplay_OpenFile(asc.c_str()), 1);
    std::vector<Played> got = ReadAll(asc);
    ASSERT_EQ(got.size(), 4u) << eol;
    EXPECT_EQ(got[0].id, 0x123u);
    EXPECT_EQ(got[0].data, "0102");
    EXPECT_EQ(got[1].id, 0x12345678u | CANID_EXTENDED);
    EXPECT_EQ(got[2].length, 0);
    EXPECT_EQ(got[3].id, 0x456u | 0x40000000u);   // channel 2 plays on bus 2
    EXPECT_DOUBLE_EQ(got[3].time, 0.75);
  }
}
