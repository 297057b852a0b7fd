/*
 * Checks the way of a message into the log window and the text of a CAN frame's line. Messages
 * wait in a log shared by the whole process until DrainLogRing moves them into the view's lines
 * and hands them to the trace sink; tests that count entries therefore open and clear that log
 * first. A frame's line depends on the shared line settings and on column widths remembered from
 * earlier lines, so the layout tests reset both before they compare whole lines.
 */
#include <gtest/gtest.h>
#include "terminal/core/app_data.h"

#include <cstring>

#include "terminal/can/can_frame.h"
#include "shell/can_trace_line.h"
#include "shell/log_view.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/audio.h"
#include "tests/support/can_frame_views.h"

// The bit 0x80 does not change the colour: 0x84 looks like 4. An unknown type such as 9 gets the
// grey of type 0.
TEST(LogView, ColoursByDisplayType) {
  struct Case { int type; uint32_t rgb; } cases[] = {{0, 0x808080}, {1, 0}, {2, 0xC08000}, {3, 0xFF0000}, {4, 0x0000FF},
                                                      {6, 0x0000FF}, {5, 0x008000}, {7, 0x008000}, {0x84, 0x0000FF}, {9, 0x808080}};
  for (const auto& c : cases) EXPECT_EQ(LogTypeToColor(c.type), c.rgb) << c.type;
}

TEST(LogView, KeepsAtMost2001LinesNewestLast) {
  LogViewModel view;
  for (int i = 0; i < 2001; ++i) view.ShowLogLine(0, 0, "line " + std::to_string(i));
  EXPECT_EQ(view.Lines().size(), 2001u);
  view.ShowLogLine(0, 0, "newest");
  EXPECT_EQ(view.Lines().size(), 2001u);
  EXPECT_EQ(view.Lines().front().text, "line 1");
  EXPECT_EQ(view.Lines().back().text, "newest");
}

TEST(LogView, DrainMovesAtMost100PerCallAndRemoteModeOnlyFeedsTheTraceWindow) {
  Log_Open();
  TraceHist_Clear();
  for (int i = 0; i < 150; ++i) LogMessage(3, "entry %d", i);
  LogViewModel view;
  int traced = 0;
  view.SetTraceSink([&](int, int, const std::string&) { ++traced; });
  // The return value is the number of entries moved. 150 entries take two calls, 100 and then 50,
  // and the third finds nothing.
  EXPECT_EQ(view.DrainLogRing(), 100);
  EXPECT_EQ(view.DrainLogRing(), 50);
  EXPECT_EQ(view.DrainLogRing(), 0);
  EXPECT_EQ(view.Lines().size(), 150u);
  // A line for developers goes to the trace window only.
  LogDeveloperLine("FormatDrive(dn=%d) ...", 3);
  view.DrainLogRing();
  EXPECT_EQ(view.Lines().size(), 150u);
  // The sink has had the 150 messages and the developer line.
  EXPECT_EQ(traced, 151);
  view.SetRemoteTerminal(true);
  LogMessage(3, "remote");
  view.DrainLogRing();
  EXPECT_EQ(view.Lines().size(), 150u);
  // In remote mode the entry still leaves the log and reaches the sink, but the view's lines stay
  // at 150.
  EXPECT_EQ(traced, 152);
}

TEST(LogView, AudioErrorIsReportedOnceByTheDrain) {
  Log_Open();
  TraceHist_Clear();
  LogViewModel view;
  // Only sets the text; the next drain turns it into a log entry and shows it in the same call.
  Audio_SetErrorText("no output device");
  view.DrainLogRing();
  ASSERT_EQ(view.Lines().size(), 1u);
  EXPECT_NE(view.Lines()[0].text.find("Audio error: no output device"), std::string::npos);
  EXPECT_EQ(view.Lines()[0].type, 3);
  EXPECT_EQ(view.Lines()[0].source, 1);
  // The error now counts as reported, so the second drain adds no line.
  view.DrainLogRing();
  EXPECT_EQ(view.Lines().size(), 1u);
}

TEST(LogView, UcanReports) {
  Log_Open();
  TraceHist_Clear();
  // Code 3 is written as a failure and code 7 as a plain message in the grey of type 0. After the
  // clearing, entry 0 is the first report and entry 1 the second.
  UcanReportToLog(3, "bus off");
  UcanReportToLog(7, "odd");
  char line[300];
  int type = -1;
  TraceHist_FormatEntry(0, line, sizeof line, &type);
  EXPECT_NE(std::strstr(line, "UCAN-Failure: bus off"), nullptr);
  EXPECT_EQ(LogTypeToColor(type), 0xFF0000u);
  TraceHist_FormatEntry(1, line, sizeof line, &type);
  EXPECT_NE(std::strstr(line, "UCAN-Message: odd"), nullptr);
  EXPECT_EQ(LogTypeToColor(type), 0x808080u);
}

namespace {
// Fills the 64 data bytes with 1 to 64 whatever the length, so a byte printed beyond the length
// would show. The time stamp is 40 times the number in the line: 40 * 1234 prints as 00001234.
CanFrame Frame(uint32_t id, int length, uint8_t flags = 0, bool remote = false) {
  CanFrame f{};
  f.id = id;
  f.length = uint8_t(length);
  f.flags = flags;
  f.remote = remote;
  f.timeStamp = 40 * 1234;
  for (int i = 0; i < 64; ++i) f.data[i] = uint8_t(i + 1);
  return f;
}
}  // namespace

TEST(CanTraceLine, Layout) {
  CanTraceLine = CanTraceLineSettings{};
  CanTraceLine_ResetColumns();
  // The top two bits of the identifier choose the bus and the next one marks an extended
  // identifier, shown as ".x". 0x20012345 is thus extended on CAN1, and 0x60012345 below is
  // extended on CAN2.
  EXPECT_EQ(BuildCanFrameLine(4, Frame(0x20012345, 2), 1),
            "00001234: CAN1 0x00012345.x 01 02                   ");
  // Later lines are padded to the widest identifier and flags column seen so far.
  EXPECT_EQ(BuildCanFrameLine(4, Frame(0x7FF, 2, 0, true), 1), "00001234: CAN1 0x7FF       rXX XX                   ");
  std::string fd = BuildCanFrameLine(4, Frame(0x60012345, 64, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS), 1);
  EXPECT_EQ(fd, "00001234: CAN2 0x00012345.x BRS [64] 01 02 03 04 05 06 07 08 ..");
  // The lines before set the widths: 0x100 needs 7 blanks to reach the 12 characters of
  // 0x00012345.x, and " BRS" adds 4, which makes 11.
  EXPECT_EQ(BuildCanFrameLine(4, Frame(0x100, 1), 1), "00001234: CAN1 0x100" + std::string(11, ' ') + " 01" + std::string(22, ' '));

  CanTraceLine.comments = 1;
  // Type 0x84 is type 4 with the bit for a simulated frame, which adds [SIM]; the last argument
  // comes out as the number behind "rx #".
  std::string sim = BuildCanFrameLine(0x84, Frame(0x123, 1), 7);
  EXPECT_NE(sim.find(" [SIM] ; "), std::string::npos);
  EXPECT_EQ(sim.substr(sim.size() - 5), "rx #7");
  CanTraceLine.decimalIds = 1;
  // 0x80000010 is identifier 0x10 on the third bus, and 0x10 is 16 in decimal. Comments are still
  // switched on, so just the beginning of the line is compared.
  EXPECT_EQ(BuildCanFrameLine(5, Frame(0x80000010, 0), 2).substr(0, 25), "00001234: CAN3 #0016     ");
  CanTraceLine = CanTraceLineSettings{};
}

// Buses 3 and 4 are named LIN1 or LIN2 when the application's bus settings put LIN on them: the
// frame line takes the settings words as it is written.
TEST(CanTraceLine, LinBusNamesFromTheApplication) {
  const struct {
    int flags3, flags4;
    uint32_t id;
    const char* bus;
  } cases[] = {{0x10, 0, 0x80000010, "LIN1 "}, {0x20, 0, 0x80000010, "LIN2 "}, {0, 0, 0x80000010, "CAN3 "},
               {0, 0x10, 0xC0000010, "LIN1 "}, {0, 0x20, 0xC0000010, "LIN2 "}, {0x10, 0, 0xC0000010, "CAN4 "}};
  for (const auto& c : cases) {
    // The array counts from 0, so index 2 belongs to bus 3 and index 3 to bus 4. The last case
    // shows that a LIN setting of bus 3 leaves the name of bus 4 alone.
    APPL_UserSettings().canFlags[2] = c.flags3;
    APPL_UserSettings().canFlags[3] = c.flags4;
    CanFrame f = Frame(c.id, 1);
    // Must come before the comparison: this call takes over the application's settings words that
    // decide the bus name.
    ShowCanFrameLine(4, &f, 1);
    // The time, its colon and a blank fill 10 characters; the bus name with its blank takes the
    // next 5.
    EXPECT_EQ(BuildCanFrameLine(4, f, 1).substr(10, 5), c.bus) << c.flags3 << " " << c.flags4 << " " << c.id;
  }
  APPL_UserSettings().canFlags[2] = APPL_UserSettings().canFlags[3] = 0;
  CanTraceLine = CanTraceLineSettings{};
}

// The frame lines of the log window, at the narrowest and the widest log line: a CAN FD frame shows
// its length and every byte the line holds, and ".." when more bytes follow (a classic frame's
// length is the number of its byte columns).
TEST(CanTraceLine, FramesOfTheTableShowWholeOrSayThatTheLineIsCut) {
  using namespace can_frame_views;
  for (int width : {80, 255}) {
    CanTraceLine = CanTraceLineSettings{};
    CanTraceLine.lineWidth = width;
    // Without this the second width would start with the columns of the first.
    CanTraceLine_ResetColumns();
    Log_Open();
    TraceHist_Clear();
    for (const FrameCase& c : kFrames) {
      const CanFrame f = MakeFrame(c);
      ShowCanFrameLine(4, &f, 1);
    }
    LogViewModel view;
    // A single drain moves at most 100 entries, so the table must not grow beyond 100 frames
    // without a loop here.
    view.DrainLogRing();
    std::string all;
    for (const auto& line : view.Lines()) all += line.text + "\n";
    for (const FrameCase& c : kFrames) {
      const std::string row = RowOf(all, c);
      // A classic CAN frame carries at most 8 bytes, so a greater length means CAN FD.
      const bool fd = c.length > 8;
      // Judge gives an empty string for a correct row and otherwise the text that says what is
      // wrong.
      EXPECT_EQ(Judge(row, c, fd), "") << "width " << width << ", " << c.name << ":\n" << row << "\n---\n" << all;
    }
  }
  CanTraceLine = CanTraceLineSettings{};
  CanTraceLine_ResetColumns();
}
