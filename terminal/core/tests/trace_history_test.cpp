/*
 * Checks the trace ring from its writers to its readers. Log lines, trace texts, CAN frames and
 * datagrams go in, pass the filter and the list of excluded identifiers where these apply, and are
 * read back as raw entries or formatted lines. Ring, filter and log switches are global, so the
 * fixture opens the log and empties the ring before a test. The later tests let several threads
 * compete for the lock and compare what was stored with the count of dropped entries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "terminal/can/can_frame.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/error_history.h"

namespace {
struct TraceFixture : ::testing::Test {
  void SetUp() override {
    Log_Open();
    TraceHist_Init();
    TraceHist_Clear();
    TraceHist_SetStopWhenFull(0);
    LogSwitches.paused = 0;
    // Errors logged in run mode 1 also go to the error history, so the tests start outside it and
    // the one that needs it switches it on.
    RunMode = 0;
  }
  void TearDown() override { RunMode = 0; }

  static TraceHist_Entry Entry(int index) {
    TraceHist_Entry e{};
    TraceHist_ReadEntry(index, &e);
    return e;
  }
  static std::string Line(int index) {
    char buf[320];
    TraceHist_FormatEntry(index, buf, sizeof buf);
    return buf;
  }
};

// Builds a frame whose bus is coded in the top two bits of id: 0 for bus 1, 0x40000000 for bus 2,
// 0x80000000 for bus 3. The data must fit into f.data, as the copy does not check it.
CanFrame Frame(uint32_t id, bool sent, std::initializer_list<uint8_t> data) {
  CanFrame f{};
  f.id = id;
  f.flags = sent ? CANFRAME_FLAG_SENT : 0;
  f.length = uint8_t(data.size());
  // An empty list may give a null pointer, which memcpy must not get even for a length of 0.
  if (data.size()) std::memcpy(f.data, data.begin(), data.size());
  return f;
}
}  // namespace

TEST_F(TraceFixture, LogTextIsEscapedAndKindFollowsLevel) {
  // Tab, CR and LF become two-character escapes, while another control character such as the bell
  // becomes a dot.
  LogMessage(0, "A\tB\r\n\a!");
  TraceHist_Entry e = Entry(0);
  EXPECT_STREQ(reinterpret_cast<const char*>(e.payload), "A\\tB\\r\\n.!");

  // The kind does not simply rise with the level: 5 to 63 give a warning and 127 to 250 an error,
  // but 255 falls back to plain text.
  struct Case { int level; uint32_t kind; int msgType; } cases[] = {
      {0, TRACE_KIND_TEXT, 0}, {3, TRACE_KIND_TEXT, 0}, {5, TRACE_KIND_WARNING, 2},
      {63, TRACE_KIND_WARNING, 2}, {127, TRACE_KIND_ERROR, 3}, {250, TRACE_KIND_ERROR, 3}, {255, TRACE_KIND_TEXT, 0}};
  for (const auto& c : cases) {
    TraceHist_Clear();
    LogMessage(c.level, "x");
    EXPECT_EQ(Entry(0).type, c.kind) << c.level;
    EXPECT_EQ(Entry(0).msgType, c.msgType) << c.level;
  }
}

TEST_F(TraceFixture, ErrorsOfARunningApplicationReachTheErrorHistory) {
  ErrHist_Clear();
  RunMode = 1;
  LogMessage(255, "odd level");   // information entry, still in the error history
  LogMessage(3, "info");          // not in the error history
  LogMessage(127, "error");
  EXPECT_EQ(ErrHist_Count(), 2);
  RunMode = 0;
  LogMessage(127, "stopped");
  EXPECT_EQ(ErrHist_Count(), 2);
}

TEST_F(TraceFixture, LongTextIsCutInsideThePayload) {
  // The 400 tabs would need 800 characters after escaping. The payload has room for at most 255
  // before the terminator, and as that is odd, the cut has to come earlier to keep the last pair
  // whole.
  std::string tabs(400, '\t');
  LogMessage(3, "%s", tabs.c_str());
  TraceHist_Entry e = Entry(0);
  const char* p = reinterpret_cast<const char*>(e.payload);
  EXPECT_LE(std::strlen(p), 255u);
  EXPECT_EQ(std::strlen(p) % 2, 0u);   // escape pairs are never split
}

TEST_F(TraceFixture, RingPositionsAfterWrapping) {
  for (int i = 0; i < 240; ++i) TraceHist_AddText(TRACE_KIND_TEXT, "x");
  // The ring has 256 places, and the reader's start keeps 20 entries clear of the places to be
  // overwritten next. This applies before the wrap: with 240 entries it is already 20. After 300
  // entries the write position is 300 - 256 = 44 and the start 44 + 20 = 64.
  EXPECT_EQ(TraceHist_GetFirstIndex(), 20);
  TraceHist_Clear();
  for (int i = 0; i < 300; ++i) TraceHist_AddText(TRACE_KIND_TEXT, "x");
  EXPECT_EQ(TraceHist_Count(), 256);
  EXPECT_EQ(TraceHist_WritePos(), 44);
  EXPECT_EQ(TraceHist_GetFirstIndex(), 64);
  EXPECT_EQ(TraceHist_GetEndIndex(), 44);
}

TEST_F(TraceFixture, StopWhenFullStopsFramesButNotTexts) {
  TraceHist_SetFilter(TRACE_CAN1_RX);
  TraceHist_SetStopWhenFull(1);
  // Full means 236 entries, the 256 places less the margin of 20. The 236th entry sets the filter
  // to 0, which keeps out the frame that follows. Texts do not pass the filter, so the log line
  // still goes in as number 237.
  for (int i = 0; i < 235; ++i) TraceHist_AddText(TRACE_KIND_TEXT, "x");
  EXPECT_EQ(TraceHist_GetFilter(), uint32_t(TRACE_CAN1_RX));
  TraceHist_AddText(TRACE_KIND_TEXT, "236th");
  EXPECT_EQ(TraceHist_GetFilter(), 0u);
  TraceHist_AddCanFrame(Frame(0x123, false, {1}));
  LogMessage(3, "still logged");
  EXPECT_EQ(TraceHist_Count(), 237);
}

TEST_F(TraceFixture, ExcludedIdentifiers) {
  TraceHist_ExcludeCanId(0x123);
  // Excluding an identifier twice uses one place only.
  TraceHist_ExcludeCanId(0x123);
  TraceHist_ExcludeCanId(0x7FF);
  TraceHist_ExcludeCanId(0x800);
  EXPECT_EQ(TraceHist_GetExcluded(0), 0x123);
  EXPECT_EQ(TraceHist_GetExcluded(1), 0x7FF);
  // 0x800 does not fit into 11 bits, so it is stored with the mark for extended identifiers,
  // 0x20000000. Free places read as -1.
  EXPECT_EQ(TraceHist_GetExcluded(2), int32_t(0x20000800));
  EXPECT_EQ(TraceHist_GetExcluded(3), -1);
  // The list holds ten. With three in use, the ids 1 to 7 fill it and 8 pushes out the oldest,
  // 0x123, so 0x7FF moves to place 0.
  for (uint32_t id = 1; id <= 8; ++id) TraceHist_ExcludeCanId(id);   // ten used, then an eleventh
  EXPECT_EQ(TraceHist_GetExcluded(0), 0x7FF);
  EXPECT_EQ(TraceHist_GetExcluded(9), 8);
  // Removal finds the entry by the plain number, without the extended mark, and closes the gap: 1
  // moves up to place 1 and the last place becomes free.
  TraceHist_IncludeCanId(0x800);
  EXPECT_EQ(TraceHist_GetExcluded(1), 1);
  EXPECT_EQ(TraceHist_GetExcluded(9), -1);

  TraceHist_SetFilter(TRACE_CAN1_RX);
  TraceHist_Clear();
  TraceHist_AddCanFrame(Frame(0x7FF, false, {}));
  TraceHist_AddCanFrame(Frame(0x7FE, false, {}));
  EXPECT_EQ(TraceHist_Count(), 1);
}

TEST_F(TraceFixture, FrameFilterByBusAndDirection) {
  CanFrame can2Sent = Frame(0x40000100, true, {1, 2});
  TraceHist_SetFilter(TRACE_CAN1_TX);
  TraceHist_AddCanFrame(can2Sent);
  EXPECT_EQ(TraceHist_Count(), 0);
  TraceHist_SetFilter(TRACE_CAN2_TX);
  TraceHist_AddCanFrame(can2Sent);
  EXPECT_EQ(TraceHist_Count(), 1);
  TraceHist_SetFilter(0xFF);
  TraceHist_AddCanFrame(Frame(0x80000100, false, {}));   // received on bus 3: never recorded
  EXPECT_EQ(TraceHist_Count(), 1);
}

TEST_F(TraceFixture, FormattedLines) {
  Plat_UseVirtualClock(false);
  // Switching the virtual clock off and on restarts it at 0. It then moves once and stands still,
  // so all the entries share the time stamp 12.345 s.
  Plat_UseVirtualClock(true);
  Plat_AdvanceVirtualClock((12'000'000'000LL) + 345'000'000LL);   // 40,000 x 12 + 40 x 345 ticks
  TraceHist_SetFilter(0xFFFF);
  TraceHist_AddText(TRACE_KIND_TEXT, "hello");
  LogMessage(63, "careful");
  CanFrame sent = Frame(0x123, true, {0xDE, 0xAD});
  TraceHist_AddCanFrame(sent);
  // The extended mark makes the identifier print with eight digits, and the bit for bus 2 shows up
  // in the bus column instead of in the number.
  CanFrame ext = Frame(0x20012345 | 0x40000000, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ext.length = 10;
  TraceHist_AddCanFrame(ext);
  CanFrame remote = Frame(0x7FF, true, {});
  remote.remote = 1;
  // A remote frame has a length but no data, so the bytes it asks for are printed as xx.
  remote.length = 2;
  TraceHist_AddCanFrame(remote);
  std::vector<uint8_t> dgram(100, 'a');
  TraceHist_AddDatagram(TRACE_DGRAM_SENT, dgram.data(), int(dgram.size()));
  // The length printed counts all six bytes, while the dump leaves out the four-byte head and
  // shows just the 01 02 behind it.
  uint8_t cv[] = {4, 0, 0, 0, 1, 2};
  TraceHist_AddDatagram(TRACE_DGRAM_CVUDP, cv, sizeof cv);

  EXPECT_EQ(Line(0), "0012.345 hello");
  EXPECT_EQ(Line(1), "0012.345 W: careful");
  EXPECT_EQ(Line(2), "0012.345 1 123      Tx d 2 DE AD");
  EXPECT_EQ(Line(3), "0012.345 2 00012345 Tx d 10 01 02 03 04 05 06 07 08 09 0A");
  EXPECT_EQ(Line(4), "0012.345 1 7FF      Tx r 2 xx xx");
  EXPECT_EQ(Line(5), "0012.345 TX dgram L=100 \"" + std::string(60, 'a') + "\"");
  EXPECT_EQ(Line(6), "0012.345 RX dgram L=006 CvUDP:CAN 01 02");
  // Negative indexes lead to the heading: -1 gives the column titles. Other indexes without an
  // entry give an empty line.
  EXPECT_EQ(Line(-1), "; Time Bus ID    Rx/Tx d Len  CAN data field (hex)");
  EXPECT_EQ(Line(-3), "");
  EXPECT_EQ(Line(7), "");
  // Eight bytes leave room for seven characters and the terminator, so a short buffer cuts the
  // line but still ends it.
  char tiny[8];
  TraceHist_FormatEntry(5, tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u);
  Plat_UseVirtualClock(false);
}

TEST(ProtocolDump, BinaryAndTextBlocks) {
  char out[80];
  // The four bytes after HD are read with the lowest first, so 78 56 34 12 prints as 0x12345678.
  uint8_t hd[] = {'H', 'D', 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0x01};
  FormatProtocolDump(hd, sizeof hd, out, sizeof out);
  EXPECT_STREQ(out, "HD 0x12345678 0xAA 0xBB 01 CS-ERROR !");
  const char text[] = "AT\r\n\x10";
  // The length 5 leaves out the terminator of the literal, which would otherwise be dumped as a
  // sixth byte.
  FormatProtocolDump(reinterpret_cast<const uint8_t*>(text), 5, out, sizeof out);
  EXPECT_STREQ(out, "AT\\r\\n<ACK>");
  uint8_t mixed[] = {'o', 'k', 1, 2};
  FormatProtocolDump(mixed, sizeof mixed, out, sizeof out);
  EXPECT_STREQ(out, "ok<2 non-text bytes> 01 02");
}

// The same clean log as the ring's own tests (no filter, exclusion or stop-when-full left over).
struct LogConcurrency : TraceFixture {};

// Every line goes in whole, or (its writer having waited in vain for the log) is counted.
TEST_F(LogConcurrency, FourWritersNeverTearALineAndKeepOrCountEveryLine) {
  // The drop counter is compared as a difference, so drops counted before this test do not enter
  // the sum.
  const uint32_t droppedBefore = TraceHist_EntriesDropped();
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &stored] {
      // AppendLogText returns 1 for a stored line and 0 for one given up, so stored plus dropped
      // must come to 4 x 2000.
      for (int i = 0; i < 2000; ++i) stored += AppendLogText(0, 0, -1, (std::string("writer ") + char('0' + t) + " line " + std::to_string(i) + " end").c_str());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(stored.load() + int(TraceHist_EntriesDropped() - droppedBefore), 8000);
  // The pattern has to match the whole payload, so a line mixed from two writers or cut short
  // fails. The ring still holds just the newest lines, and those are the ones looked at.
  std::regex whole("writer [0-3] line [0-9]+ end");
  for (int i = 0; i < TraceHist_Count(); ++i) {
    TraceHist_Entry e{};
    ASSERT_TRUE(TraceHist_ReadEntry(i, &e));
    EXPECT_TRUE(std::regex_match(reinterpret_cast<const char*>(e.payload), whole)) << e.payload;
  }
}

// A datagram, a trace text (a script's trace line, a CAN error) or a log line (the reason of a
// failure, written on any thread) that finds the log busy waits for it like a frame: an entry being
// written on another thread at that moment does not cost it its own. One that finds the log held
// beyond its wait is not stored and is counted.
TEST_F(LogConcurrency, WritersWaitForABusyLogAndAreCountedWhenTheyCannot) {
  const uint8_t d[] = {1, 2, 3};
  enum Writer { kDatagram, kTraceText, kLogLine };
  struct Case { const char* name; Writer writer; bool holdThrough; } cases[] = {
      {"datagram, log freed while it waits", kDatagram, false},
      {"datagram, log held until it gives up", kDatagram, true},
      {"trace text, log freed while it waits", kTraceText, false},
      {"trace text, log held until it gives up", kTraceText, true},
      {"log line, log freed while it waits", kLogLine, false},
      {"log line, log held until it gives up", kLogLine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHist_Clear();
    const uint32_t droppedBefore = TraceHist_EntriesDropped();
    std::atomic<bool> holding{false}, sending{false}, sent{false};
    std::atomic<int> copied{-1};
    // The holder keeps the lock until the sender starts its call or, with holdThrough, until that
    // call has returned. In the second case the writer gets through only by giving up after a
    // limited wait; one that waited without limit would hang the test.
    std::thread holder([&] {
      ASSERT_TRUE(TraceHist_TryLockForText());
      holding = true;
      while (!(c.holdThrough ? sent.load() : sending.load())) std::this_thread::yield();
      TraceHist_Unlock();
    });
    while (!holding) std::this_thread::yield();
    std::thread sender([&] {
      // This is set before the call, so the lock may be free again by the time the writer asks for
      // it. The expected result is the same either way: the entry is stored.
      sending = true;
      if (c.writer == kDatagram) copied = TraceHist_AddDatagram(TRACE_DGRAM_SENT, d, 3);
      else if (c.writer == kTraceText) TraceHist_AddText(TRACE_KIND_TEXT, "trace line");
      else copied = LogMessage(LOG_ERROR, "Transfer: the reason");
      sent = true;
    });
    sender.join();
    holder.join();
    if (c.writer == kDatagram) EXPECT_EQ(copied.load(), c.holdThrough ? 0 : 3);
    if (c.writer == kLogLine) EXPECT_EQ(copied.load(), c.holdThrough ? 0 : 1);
    EXPECT_EQ(TraceHist_Count(), c.holdThrough ? 0 : 1);
    EXPECT_EQ(TraceHist_EntriesDropped() - droppedBefore, c.holdThrough ? 1u : 0u);
  }
}

// Frames wait for a busy log instead of being dropped: with four frame writers at full rate, a text
// writer and a reader competing for the log, the frames that survive in the ring are gapless.
TEST_F(LogConcurrency, FramesFromFourThreadsAreNeverDroppedForABusyLog) {
  TraceHist_SetFilter(TRACE_CAN1_RX | TRACE_CAN2_RX);
  const uint32_t droppedBefore = TraceHist_EntriesDropped();
  constexpr int kFrames = 20000;
  std::atomic<bool> done{false};
  // The texts stop once the first writer enters its last 512 frames: every writer still has at
  // least that many to go, so the ring's newest entries are frames however the threads are scheduled.
  constexpr uint32_t kTail = 512;
  std::atomic<bool> tail{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([t, &tail] {
      CanFrame f{};
      f.id = 0x100 + t + ((t & 1) ? 0x40000000u : 0);   // buses 1 and 2, received
      f.length = 4;
      for (uint32_t i = 0; i < kFrames; ++i) {
        if (i == kFrames - kTail) tail = true;
        // The running number travels in the frame data, which lets the check at the end see a
        // missing frame as a jump.
        std::memcpy(f.data, &i, 4);
        TraceHist_AddCanFrame(f);
      }
    });
  std::thread texts([&] {
    while (!tail) AppendLogText(0, 0, -1, "a text line that competes for the log");
  });
  std::thread reader([&] {
    char line[320];
    while (!done) TraceHist_FormatEntry(TraceHist_GetFirstIndex(), line, sizeof line);
  });
  // The order matters: the reader runs until done is set, so it competes for the log as long as
  // frames are being written. The text thread has been told to stop by tail.
  for (auto& th : threads) th.join();
  done = true;
  texts.join();
  reader.join();
  TraceHist_SetFilter(0);

  EXPECT_EQ(TraceHist_EntriesDropped(), droppedBefore);
  uint32_t last[4];
  bool seen[4] = {false, false, false, false};
  int frames = 0;
  // After 80,000 frames the ring has wrapped, so the write position is the oldest entry and one
  // full round visits the entries in the order they were written.
  for (int k = 0, i = TraceHist_WritePos(); k < TRACEHIST_SIZE; ++k, i = (i + 1) % TRACEHIST_SIZE) {
    TraceHist_Entry e{};
    ASSERT_TRUE(TraceHist_ReadEntry(i, &e));
    if ((e.type & 0xF) != TRACE_KIND_CANFRAME) continue;
    CanFrame f;
    std::memcpy(&f, e.payload, sizeof f);
    // Masking off the bus bits leaves 0x100 to 0x103, and so the number of the writer.
    int t = int((f.id & CANID_MASK) - 0x100);
    ASSERT_TRUE(t >= 0 && t < 4);
    uint32_t n;
    std::memcpy(&n, f.data, 4);
    // The first surviving frame of a writer just sets the start; from then on its numbers must
    // rise by one. Frames of different writers may mix freely.
    if (seen[t]) {
      ASSERT_EQ(n, last[t] + 1) << "writer " << t;
    }
    seen[t] = true;
    last[t] = n;
    ++frames;
  }
  // Without this, a ring holding nothing but texts would pass unnoticed.
  EXPECT_GT(frames, 0);
}

TEST(LogOpen, NothingIsLoggedWhileClosed) {
  Log_Close();
  EXPECT_EQ(AppendLogText(0, 0, -1, "lost"), 0);
  Log_Open();
  EXPECT_EQ(AppendLogText(0, 0, -1, "kept"), 1);
}
