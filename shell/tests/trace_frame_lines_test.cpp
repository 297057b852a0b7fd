// Every view of the trace history shows a CAN frame as its line: a classic frame exactly as it
// always was, a CAN FD frame marked "f" with its whole length and every data byte, or, where the
// view's line is too short, the bytes that fit and " .." to say that the rest was left out. The
// frame line of a simulated reception in the Errors tab shows the length, its FD marks and the same
// mark when its columns end before the data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "debug/script_debugger.h"
#include "debug/trace_lines.h"
#include "shell/can_trace_line.h"
#include "shell/log_view.h"
#include "terminal/can/can_frame.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/net/web_server.h"
#include "terminal/net/http_pages.h"
#include "tests/support/terminal_harness.h"

namespace {
struct FrameKind {
  std::string name;
  CanFrame frame;
};

// Classic data and remote frames of 0..8 bytes, and CAN FD frames at every length code, with and
// without the bit-rate switch (one of them also in the error state), on both identifier forms.
std::vector<FrameKind> FrameKinds() {
  static const int fdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  std::vector<FrameKind> kinds;
  auto frame = [](uint32_t id, int length, uint8_t flags, bool remote) {
    CanFrame f{};
    f.id = id;
    f.length = uint8_t(length);
    f.flags = flags;
    f.remote = remote;
    for (int i = 0; i < 64; ++i) f.data[i] = uint8_t(0xA0 + i);
    return f;
  };
  for (int n = 0; n <= 8; ++n) {
    kinds.push_back({"classic " + std::to_string(n), frame(0x123, n, 0, false)});
    kinds.push_back({"remote " + std::to_string(n), frame(0x7FF, n, CANFRAME_FLAG_REMOTE, true)});
  }
  for (int dlc = 0; dlc < 16; ++dlc) {
    const int n = fdLengths[dlc];
    kinds.push_back({"FD dlc " + std::to_string(dlc), frame(0x124, n, CANFRAME_FLAG_FD, false)});
    kinds.push_back({"FD+BRS dlc " + std::to_string(dlc),
                     frame(0x20012345, n, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_EXTENDED, false)});
  }
  kinds.push_back({"FD+BRS+ESI 64", frame(0x125, 64, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_ERROR, false)});
  return kinds;
}

bool IsFd(const CanFrame& f) { return f.flags & CANFRAME_FLAG_FD; }

std::string Bytes(const CanFrame& f, int from, int to) {
  std::string s;
  char b[8];
  for (int i = from; i < to; ++i) {
    if (f.remote) s += " xx";
    else {
      std::snprintf(b, sizeof b, " %02X", f.data[i]);
      s += b;
    }
  }
  return s;
}

// What follows "Rx" in a whole line: a classic frame as it always was (a length digit, its bytes),
// a CAN FD frame "f", its length in decimal and every byte.
std::string WholeTail(const CanFrame& f) {
  char head[16];
  if (IsFd(f)) std::snprintf(head, sizeof head, " f %d", f.length);
  else std::snprintf(head, sizeof head, f.remote ? " r %X" : " d %X", unsigned(f.length));
  return head + Bytes(f, 0, f.length);
}

// A line holds the whole frame, or (whole = false) a front part of it that is either all of it or
// ends with " .." right behind the last byte it holds. Returns an empty text when it does, else why not.
std::string JudgeTraceLine(const std::string& line, const CanFrame& f, bool mustBeWhole) {
  const size_t rx = line.find(" Rx");
  if (rx == std::string::npos || rx + 3 > line.size()) return "no Rx column in \"" + line + "\"";
  const std::string tail = line.substr(rx + 3), whole = WholeTail(f);
  if (tail == whole) return "";
  if (mustBeWhole) return "\"" + tail + "\" is not the whole \"" + whole + "\"";
  if (tail.size() < 3 || tail.compare(tail.size() - 3, 3, " ..") != 0)
    return "\"" + tail + "\" is cut without a word (whole: \"" + whole + "\")";
  const std::string shown = tail.substr(0, tail.size() - 3);
  for (int k = 0; k < f.length; ++k) {
    char head[16];
    if (IsFd(f)) std::snprintf(head, sizeof head, " f %d", f.length);
    else std::snprintf(head, sizeof head, f.remote ? " r %X" : " d %X", unsigned(f.length));
    if (shown == head + Bytes(f, 0, k)) return "";
  }
  return "\"" + tail + "\" holds no front part of \"" + whole + "\"";
}

struct TraceFrameLines : ::testing::Test {
  void SetUp() override {
    Log_Open();
    LogSwitches.paused = 0;
    RunMode = 0;
    TraceHist_Init();
    TraceHist_Clear();
    TraceHist_SetStopWhenFull(0);
    TraceHist_SetFilter(TRACE_CAN1_RX | TRACE_CAN2_RX);
  }
  void TearDown() override {
    TraceHist_SetFilter(0);
    TraceHist_Clear();
  }
};

// One trace view: the line it shows for the ring's only entry, and whether its line has room for
// the longest frame.
struct TraceView {
  const char* name;
  bool roomForAll;
  std::function<std::string()> line;
};

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const size_t nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

std::vector<TraceView> TraceViews() {
  return {
      {"Errors tab", true,
       [] {
         LogViewModel view;
         view.DrainLogRing();
         return view.Lines().empty() ? std::string() : view.Lines().back().text;
       }},
      {"trace window", true,
       [] {
         TraceLineStore store;
         store.Replay();
         return store.Lines().empty() ? std::string() : store.Lines().back().text;
       }},
      {"script debugger's trace view", true, [] { return LastLine(TraceViewText(nullptr)); }},
      {"harness log", true,
       [] {
         const std::vector<std::string> lines = Harness_LogLines();
         return lines.empty() ? std::string() : lines.back();
       }},
      {"web server's trace page", true,
       [] {
         static std::vector<uint8_t> pool(3145728);
         HttpSrv_Init(HttpSrv_ResetServer(), pool.data(), uint32_t(pool.size()));
         tHttpReq conn{};
         std::string page;
         if (HttpSrv_ServeTracePage(&conn)) page.assign(reinterpret_cast<const char*>(conn.responseBuffer), size_t(conn.bodyLength));
         HttpSrv_ResetServer();
         const size_t hr = page.find("<hr>\r\n"), end = page.find("</pre>");
         if (hr == std::string::npos || end == std::string::npos) return std::string();
         return LastLine(page.substr(hr + 6, end - hr - 6));
       }},
  };
}
}  // namespace

TEST_F(TraceFrameLines, EveryViewShowsEveryFrameKindWholeOrSaysWhatItLeftOut) {
  const std::vector<FrameKind> kinds = FrameKinds();
  for (const TraceView& view : TraceViews()) {
    for (const FrameKind& kind : kinds) {
      SCOPED_TRACE(std::string(view.name) + ", " + kind.name);
      TraceHist_Clear();
      TraceHist_AddCanFrame(kind.frame);
      ASSERT_EQ(TraceHist_Count(), 1);
      EXPECT_EQ(JudgeTraceLine(view.line(), kind.frame, view.roomForAll), "");
    }
  }
}

// The readers of the ring format into lines of their own sizes (the serial trace session and the
// script's trace.entry into 80 characters, the terminal's trace screen into 200): at every size a
// line is whole or ends with " .." behind the bytes it holds.
TEST_F(TraceFrameLines, AtEveryLineSizeAFrameLineIsWholeOrSaysItWasCut) {
  for (const FrameKind& kind : FrameKinds()) {
    TraceHist_Clear();
    TraceHist_AddCanFrame(kind.frame);
    char whole[400];
    TraceHist_FormatEntry(0, whole, sizeof whole);
    ASSERT_EQ(JudgeTraceLine(whole, kind.frame, true), "") << kind.name;
    const size_t head = std::string(whole).find(" Rx") + 3 + (IsFd(kind.frame) ? 5 : 4);
    // From the shortest line that holds the frame's head and the mark behind it.
    for (int size = int(head) + 4; size <= int(sizeof whole); ++size) {
      char line[sizeof whole];
      TraceHist_FormatEntry(0, line, size);
      ASSERT_LT(std::strlen(line), size_t(size));
      ASSERT_EQ(JudgeTraceLine(line, kind.frame, false), "") << kind.name << ", a line of " << size;
    }
  }
}

// The frame line of a simulated reception: the length in brackets above 8 bytes, the FD marks, the
// bytes its columns hold and ".." when they end before the data, at every log line width.
TEST(SimulatedFrameLine, ShowsLengthMarksAndSaysWhenColumnsEndBeforeTheData) {
  for (const FrameKind& kind : FrameKinds()) {
    const CanFrame& f = kind.frame;
    for (int width = 80; width <= 255; ++width) {
      SCOPED_TRACE(kind.name + ", width " + std::to_string(width));
      CanTraceLine = CanTraceLineSettings{};
      CanTraceLine.lineWidth = width;
      CanTraceLine_ResetColumns();
      const std::string line = BuildCanFrameLine(4, f, 1);
      const char* mark = !IsFd(f) ? nullptr
                         : (f.flags & CANFRAME_FLAG_ERROR) ? " ESI"
                         : (f.flags & CANFRAME_FLAG_BRS)   ? " BRS"
                                                           : " FDF";
      if (mark) EXPECT_NE(line.find(mark), std::string::npos) << line;
      if (f.length > 8) {
        char len[8];
        std::snprintf(len, sizeof len, " [%02d]", f.length);
        EXPECT_NE(line.find(len), std::string::npos) << line;
      }
      // The data columns: "XX " per byte it holds, then blanks, or ".." when bytes were left out.
      auto column = [&](int i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", f.data[i]);
        return std::string(f.remote ? "XX " : b);
      };
      const size_t at = f.length ? line.find(column(0)) : std::string::npos;
      int shown = 0;
      while (at != std::string::npos && shown < f.length && line.compare(at + size_t(3 * shown), 3, column(shown)) == 0) ++shown;
      if (f.length == 0) {
        EXPECT_EQ(line.find(".."), std::string::npos) << line;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << line;
      const std::string rest = line.substr(at + size_t(3 * shown));
      if (shown < f.length) EXPECT_EQ(rest, "..") << line;
      else EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << line;
    }
  }
  CanTraceLine = CanTraceLineSettings{};
  CanTraceLine_ResetColumns();
}
