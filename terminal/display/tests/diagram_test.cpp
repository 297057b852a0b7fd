// The diagram element: its definition lines, recording in virtual time (variables, DAQ feeds, frozen
// DAQ plots), scale layout and units, the dia components, polygons, touch zoom, and the curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/diagram.h"
#include "terminal/display/diagram_daq.h"
#include "terminal/display/tests/page_test_support.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"

namespace {

// Drives the diagram element through its parser, sampler, layout, drawing and touch functions and
// checks the results in the global Diagram, DiaChannels and DiaBuffers. Parse writes a definition
// straight into that state, while tests that use AddLine and SwitchToPage take the path of a
// running page. Time is virtual, so a test decides exactly how many samples are due. The derived
// fixtures run this SetUp first and then add a recording channel, a touchable page or a bare plot.
// Because the state is global, TearDown puts back the feed, run mode, offline flag and clock.
class DiagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_UseVirtualClock(false);
    Plat_UseVirtualClock(true);
    Plat_AdvanceVirtualClock(int64_t(10) * 1'000'000'000);
    FreshPages();
    MakePage(0, "main");
    MakePage(1, "other");
    DefineVar(0, "Level", 8);
    VAR_BuildNameIndex();
    SetVar(0, 42);
    RunMode = 1;
    ResetPageState(1);
    DIA_SetDaqFeed(nullptr);
  }
  void TearDown() override {
    DIA_SetDaqFeed(nullptr);
    RunMode = 0;
    OfflineRendering = 0;
    Plat_UseVirtualClock(false);
  }
  // Parses one definition into the page's diagram as a drawn line would.
  int Parse(const char* text, int w = 200, int h = 100, const char* source = "") {
    // DIA_Parse takes its text from the global IntpCursor, so the old cursor is kept and put back.
    // Otherwise later interpreter calls would start from this test's text.
    const char* saved = IntpCursor;
    IntpCursor = text;
    // The diagram sits at x 10, y 20, so a width of 200 gives defX2 = 210 and a first plot row of
    // 20. The final 3 is the display line number that channelLine records.
    int r = DIA_Parse(&Diagram, DiaChannels, 10, 20, w, h, source, 3);
    IntpCursor = saved;
    return r;
  }
  static void AdvanceMs(int64_t ms) { Plat_AdvanceVirtualClock(ms * 1'000'000); }
  static double Eval(const char* text) {
    const char* p = text;
    int32_t type = 0;
    uintptr_t value = 0;
    INTP_EvalExprAt(&p, &type, &value);
    // Type 2 carries the bits of a 32-bit float in the integer value, so they are copied into a
    // float rather than converted. Other types are read as signed 32-bit integers.
    if ((type & int32_t(INTP_TYPE_MASK)) == 2) {
      float f;
      uint32_t bits = uint32_t(value);
      std::memcpy(&f, &bits, 4);
      return f;
    }
    return int32_t(value);
  }
};

TEST_F(DiagramTest, MainDefinitionsChannelBoundsAndTimes) {
  EXPECT_EQ(Parse("\\dia2(0,2,1,0,10)"), 1);
  EXPECT_EQ(Diagram.width, 200);
  EXPECT_EQ(Diagram.height, 100);
  EXPECT_EQ(Diagram.firstChannel, 0);
  EXPECT_EQ(Diagram.lastChannel, 2);
  EXPECT_EQ(Diagram.labelSize, 1);
  // A bare time counts in hundredths of a second: 10 is 0.1 s, and at 40000 ticks per second that
  // makes 4000 ticks. With a suffix, 5ms becomes 200 ticks and 1min 2400000.
  EXPECT_FLOAT_EQ(Diagram.secondsPerStep, 0.1f);
  EXPECT_EQ(Diagram.ticksPerStep, 4000);
  EXPECT_EQ(Diagram.defX2, 210);
  EXPECT_EQ(Diagram.slotChannel[2], 2);
  EXPECT_EQ(Diagram.slotChannel[3], -1);

  // Channel numbers stop at 11, and a last channel below the first is raised to it. For (15,3) the
  // 15 becomes 11, then the 3 is raised to 11 as well.
  struct Bounds { const char* text; int first, last; } bounds[] = {
      {"\\dia2(5,2,0,0,10)", 5, 5}, {"\\dia2(15,3,0,0,10)", 11, 11}, {"\\dia2(3,20,0,0,10)", 3, 11}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(Parse(b.text), 1);
    EXPECT_EQ(Diagram.firstChannel, b.first);
    EXPECT_EQ(Diagram.lastChannel, b.last);
  }
  struct Time { const char* text; float seconds; int ticks; } times[] = {
      {"\\dia2(0,0,0,0,5)", 0.05f, 2000}, {"\\dia2(0,0,0,0,5ms)", 0.005f, 200},
      {"\\dia2(0,0,0,0,5s)", 5.0f, 200000}, {"\\dia2(0,0,0,0,1min)", 60.0f, 2400000}};
  for (const auto& t : times) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(Parse(t.text), 1);
    EXPECT_FLOAT_EQ(Diagram.secondsPerStep, t.seconds);
    EXPECT_EQ(Diagram.ticksPerStep, t.ticks);
  }
  // Incomplete or foreign definitions give 0.
  EXPECT_EQ(Parse("\\dia2(0,2,1"), 0);
  EXPECT_EQ(Parse("\\dia.ch12(1,0,1,0,100)"), 0);
  EXPECT_EQ(Parse("\\dia.sc.x(1,20)"), 0);
  EXPECT_EQ(Parse("\\diagonal"), 0);
}

TEST_F(DiagramTest, ChannelRangesKeepFractionsAndSourcesAreClassified) {
  // The maximum is an expression, 2.5*3 = 7.5, and 50ms becomes an interval of 0.05 s. The result
  // also tells the channel: ch4 gives 10 and ch5 gives 11, where a main definition gives 1.
  EXPECT_EQ(Parse("\\dia.ch4(0x15,0,50ms,0.5,2.5*3,1.25)", 0, 0, "Level"), 10);
  const DiagramChannel& c = DiaChannels[4];
  EXPECT_FLOAT_EQ(c.min, 0.5f);
  EXPECT_FLOAT_EQ(c.max, 7.5f);
  EXPECT_FLOAT_EQ(c.idle, 1.25f);
  EXPECT_EQ(c.style, 0x15);
  EXPECT_FLOAT_EQ(c.sampleInterval, 0.05f);
  EXPECT_EQ(c.varIndex, 0);
  EXPECT_EQ(DiaBuffers[4].recording, 1);
  EXPECT_EQ(Diagram.channelLine[4], 3);
  EXPECT_EQ(Parse("\\dia.ch5(1,0,10,0,100)", 0, 0, "daq[3]"), 11);
  EXPECT_EQ(DiaChannels[5].daqChannel, 3);
  EXPECT_EQ(DiaChannels[5].varIndex, -1);
}

TEST_F(DiagramTest, PagesForAnotherScreenAreScaled) {
  FreshPages(800, 480);
  EEP_PageDef* p = MakePage(0, "small");
  // From 320x240 to 800x480 the factors are 2.5 across and 2 down. Width 100 becomes 250 and
  // height 50 becomes 100, the bottom scale's 16 becomes 32 and the left scale's 20 becomes 50.
  // Value ranges such as 0 to 5 stay as written.
  p->header.designWidth = 320;
  p->header.designHeight = 240;
  Page.header = p->header;
  EXPECT_EQ(Parse("\\dia(100,50,0,0,1,0,10,b(1,16),l(1,20,u=V,0,5))"), 1);
  EXPECT_EQ(Diagram.width, 250);
  EXPECT_EQ(Diagram.height, 100);
  EXPECT_EQ(Diagram.scales[DIA_BOTTOM].size, 32);
  EXPECT_EQ(Diagram.scales[DIA_LEFT].size, 50);
  EXPECT_STREQ(Diagram.scales[DIA_LEFT].unit, "V");
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_LEFT].curMax, 5.0f);
}

TEST_F(DiagramTest, ScriptChangeSurvivesRedrawsUntilThePageIsEnteredAgain) {
  AddLine(0, 0, 0, 0, "\\dia(200,100,0,0,1,0,10)");
  AddLine(0, 1, 0, 0, "\\dia.sc.r(1,30,0,100)");
  AddLine(0, 2, 0, 0, "\\dia.ch0(1,0,10,0,100)", "Level");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  EXPECT_EQ(DiagramPresent, 1);
  INTP_RunCommandText("dia.sc.r.max=50", 0);
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_RIGHT].curMax, 50.0f);
  // The full redraw runs the definition line with its 0 to 100 again, and that must not undo the
  // 50 set by the command. Leaving the page and entering it again does bring the 100 back.
  RequestFullRedraw();
  UpdatePage(PAGE_REASON_APP);
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_RIGHT].curMax, 50.0f);
  EXPECT_DOUBLE_EQ(Eval("dia.sc.r.max"), 50.0);
  EXPECT_DOUBLE_EQ(Eval("dia.sc.b.min"), 0.0);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_RIGHT].curMax, 100.0f);
}

TEST_F(DiagramTest, ReactionsReachTheDiagramAndDiStillInverts) {
  AddLine(0, 0, 0, 0, "\\dia(200,100,0,0,1,0,10)");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  DiaBuffers[0].count = 7;
  DiaBuffers[0].head = 7;
  // The assignment after the semicolon shows that dia.clear consumed just its own text. The
  // shorter di command shares its first letters and must still reach the screen inversion below.
  INTP_RunCommandText("dia.clear;Level=77", 0);
  EXPECT_EQ(DiaBuffers[0].count, 0);
  EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, 77.0);
  INTP_RunCommandText("di=1", 0);
  EXPECT_EQ(LCD_InverseScreen(), 1);
  INTP_RunCommandText("di=0", 0);
  // Reading and inspecting leave the diagram alone.
  DiaBuffers[0].count = 7;
  IntpEvalMode = INTP_MODE_INSPECT;
  Eval("dia.run(0)");
  INTP_RunCommandText("dia.plot_daq", 0);
  IntpEvalMode = 0;
  EXPECT_EQ(Diagram.live, 1);
  EXPECT_FALSE(Diagram.flags & DIAF_STATIC);
  IntpNoSideEffects = 1;
  INTP_RunCommandText("dia.clear", 0);
  IntpNoSideEffects = 0;
  EXPECT_EQ(DiaBuffers[0].count, 7);
  EXPECT_EQ(Eval("dia.nothing"), 0);
}

// Recording

class DiagramRecordTest : public DiagramTest {
 protected:
  // DIA_SampleChannels runs first to bring the sampling time up to now. Then newestTime is set to
  // that time and the buffer emptied, so a test starts with no sample owed and counts just what
  // its own AdvanceMs calls make due.
  void SetUp() override {
    DiagramTest::SetUp();
    Diagram.ticksPerStep = 1;   // no rounding of the sampling time
    DiaChannels[0].varIndex = 0;
    std::strcpy(DiaChannels[0].source, "Level");
    DiaBuffers[0].recording = 1;
    DiaBuffers[0].interval = 0.1f;
    DIA_SampleChannels();
    DiaBuffers[0].newestTime = DIA_SamplingTime();
    DiaBuffers[0].count = DiaBuffers[0].head = 0;
  }
};

TEST_F(DiagramRecordTest, IntervalsGapsAndTheWholeRing) {
  // At 0.1 s per sample, 350 ms yields three samples. newestTime moves on by three whole
  // intervals, not to the present, so the remaining 50 ms count towards the next sample.
  AdvanceMs(350);
  DIA_SampleChannels();
  EXPECT_EQ(DiaBuffers[0].count, 3);
  EXPECT_FLOAT_EQ(DiaBuffers[0].samples[2], 42.0f);
  EXPECT_EQ(DiaBuffers[0].newestTime + 2000, DIA_SamplingTime());   // 50 ms not yet due

  SetVar(0, 7);
  // An hour owes 36000 samples, enough to replace the whole ring, so the old 42s are gone and
  // count stops at DIA_SAMPLES. Here newestTime jumps to the sampling time, dropping the 50 ms
  // left over before.
  AdvanceMs(3600 * 1000);
  DIA_SampleChannels();
  const DiagramSampleBuffer& b = DiaBuffers[0];
  EXPECT_EQ(b.count, DIA_SAMPLES);
  EXPECT_EQ(b.newestTime, DIA_SamplingTime());
  for (int i = 0; i < DIA_SAMPLES; ++i) ASSERT_FLOAT_EQ(b.samples[i], 7.0f) << i;

  // An empty buffer far behind takes one sample even when its interval is longer than the gap.
  DiaBuffers[0].count = DiaBuffers[0].head = 0;
  DiaBuffers[0].interval = 20;
  DiaBuffers[0].newestTime = DIA_SamplingTime();
  AdvanceMs(10500);
  DIA_SampleChannels();
  EXPECT_EQ(DiaBuffers[0].count, 1);
}

// Stands in for a DAQ source: the members are static because the feed is a table of plain function
// pointers. Channel 2 alone is available, and Read remembers its request so that a test can check
// which samples were asked for.
struct FakeDaq {
  static uint64_t newest;
  static uint32_t lastStart;
  static int lastN, calls;
  static int Available(int ch) { return ch == 2; }
  static uint64_t Newest(int) { return newest; }
  // Returns a ramp 0, 1, 2 and so on, and sets *after to the time just past the last sample,
  // rounded to a tick: five samples at 0.1 s end 20000 ticks after start. Times are passed as the
  // low 32 bits of the 64-bit tick count.
  static int Read(int, int n, uint32_t start, uint32_t* after, float* dest, float interval) {
    lastStart = start;
    lastN = n;
    ++calls;
    for (int i = 0; i < n; ++i) dest[i] = float(i);
    *after = start + uint32_t(double(n) * interval * DIA_TICKS_PER_SECOND + 0.5);
    return n;
  }
  static void SetInterval(int, float) {}
};
uint64_t FakeDaq::newest;
uint32_t FakeDaq::lastStart;
int FakeDaq::lastN, FakeDaq::calls;
const DiagramDaqFeed kFakeFeed = {FakeDaq::Available, FakeDaq::Newest, FakeDaq::Read, FakeDaq::SetInterval};

TEST_F(DiagramRecordTest, DaqChannelsCatchUpWithOnlyTheirLastFiveSamples) {
  DIA_SetDaqFeed(&kFakeFeed);
  DiaChannels[0].daqChannel = 2;
  AdvanceMs(1000);
  DIA_SampleChannels();
  // due is the next sample's time, one interval of 4000 ticks on. Placing the feed's newest sample
  // 60000 ticks before it leaves nothing to read from due onwards, so the request must end at the
  // feed's newest sample and begin five intervals, 20000 ticks, earlier.
  uint64_t due = DiaBuffers[0].newestTime + 4000;
  FakeDaq::newest = due - 3 * DIA_TICKS_PER_SECOND / 2;   // the diagram is 1.5 s ahead of its feed
  FakeDaq::calls = 0;
  AdvanceMs(1000);
  DIA_SampleChannels();
  ASSERT_GE(FakeDaq::calls, 1);
  EXPECT_EQ(FakeDaq::lastN, 5);
  EXPECT_EQ(FakeDaq::lastStart, uint32_t(FakeDaq::newest - 5 * 4000));
}

TEST_F(DiagramRecordTest, PlotDaqLoadsTheLastPlotWidthAndFreezes) {
  DIA_SetDaqFeed(&kFakeFeed);
  DiaChannels[0].daqChannel = 2;
  DiaChannels[0].sampleInterval = 0.01f;
  // Columns 10 to 309 inclusive make 300, and 400 ticks per column is 0.01 s, the channel's own
  // interval. The plot therefore needs 300 samples covering 3 s, or 120000 ticks back from the
  // sampling time.
  Diagram.stripRect[0] = {10, 10, 309, 100};   // 300 pixels
  Diagram.ticksPerStep = 400;
  AdvanceMs(5000);
  DIA_SampleChannels();
  INTP_RunCommandText("dia.plot_daq", 0);
  EXPECT_TRUE(Diagram.flags & DIAF_STATIC);
  EXPECT_EQ(FakeDaq::lastN, 300);
  EXPECT_EQ(DIA_SamplingTime() - FakeDaq::lastStart, uint64_t(3 * DIA_TICKS_PER_SECOND));
  EXPECT_EQ(DiaBuffers[0].count, 300);
  EXPECT_EQ(DiaBuffers[0].recording, 0);
  INTP_RunCommandText("dia.run(0)", 0);
  EXPECT_EQ(Eval("dia.run"), 0);
  INTP_RunCommandText("dia.run(1)", 0);
  EXPECT_EQ(Eval("dia.run"), 1);
  EXPECT_FALSE(Diagram.flags & DIAF_STATIC);
}

// Layout

TEST_F(DiagramTest, TickStepsLabelFormatsAndDisplayUnits) {
  double major, minor;
  // Major marks must stand at least 17 pixels apart. Over 199 pixels for a range of 100, a step of
  // 5 gives about 10 pixels, so 10 is taken; over 400 pixels a step of 5 gives 20 and fits. A
  // length of zero gives step 1.
  DIA_TickStep(199, 17, 100, &major, &minor);
  EXPECT_DOUBLE_EQ(major, 10);
  EXPECT_DOUBLE_EQ(minor, 5);
  DIA_TickStep(400, 17, 100, &major, &minor);
  EXPECT_DOUBLE_EQ(major, 5);
  EXPECT_DOUBLE_EQ(minor, 1);
  DIA_TickStep(0, 17, 100, &major, &minor);
  EXPECT_DOUBLE_EQ(major, 1);

  char format[32];
  EXPECT_EQ(DIA_MakeLabelFormat(format, 10, 0.5, 10, 0), 4);
  EXPECT_STREQ(format, "%4.1f");
  EXPECT_EQ(DIA_MakeLabelFormat(format, 10, 20, 100, -100), 4);
  EXPECT_STREQ(format, "%+4.0f");
  DIA_MakeLabelFormat(format, 2, 0.001, 10000, 0);
  EXPECT_STREQ(format, "%g");

  // The unit follows the size of the range: 700 s is shown as 11.7 min, 20000 s as 5.6 h, and
  // 0.001 V as 1000 uV. A range without a unit gets a bare k, so 5e6 shows as 5000. The last row
  // stays in seconds.
  struct Case { const char* unit; float lo, hi; const char* shown; float dlo, dhi; } cases[] = {
      {"s", 0, 700, "min", 0, 700.0f / 60},  {"s", 0, 20000, "h", 0, 20000.0f / 3600},
      {"s", 0, 500000, "days", 0, 500000.0f / 86400}, {"V", 0, 0.001f, "uV", 0, 1000},
      {"V", 0, 1.5f, "mV", 0, 1500},         {"V", -3, 2, "V", -3, 2},
      {"", 0, 5e6f, "k", 0, 5000},           {"s", 0, 10, "s", 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.hi));
    DiagramScale s{};
    std::strcpy(s.unit, c.unit);
    s.curMin = c.lo;
    s.curMax = c.hi;
    DIA_SetDisplayUnit(&s);
    EXPECT_STREQ(s.displayUnit, c.shown);
    EXPECT_NEAR(s.displayMin, c.dlo, 1e-3);
    EXPECT_NEAR(s.displayMax, c.dhi, 1e-3 * std::fabs(c.dhi));
  }
}

TEST_F(DiagramTest, GridFollowsTheTopScaleWhenItIsTheOnlyOne) {
  DIA_Init(&Diagram);
  ASSERT_EQ(Parse("\\dia(300,200,0,0,17,0,10,t(1,20,0,50))", 300, 200), 1);   // vertical grid, small labels
  Diagram.fgColour = 15;
  Diagram.bgColour = 0;
  DIA_Draw(&Diagram, DiaChannels);
  const DiaRect plot = Diagram.stripRect[0];
  int columns = 0;
  for (int x = plot.x1; x <= plot.x2; ++x) {
    // The map holds one bit per screen column: column 41 is bit 1 of byte 5. Each marked column
    // must also be visible in the plot's middle row.
    bool marked = (Diagram.vGridMap[x >> 3] >> (x & 7)) & 1;
    columns += marked;
    if (marked) {
      EXPECT_EQ(PixelAt(0, x, (plot.y1 + plot.y2) / 2), Color565(15)) << x;
    }
  }
  EXPECT_GE(columns, 3);
  EXPECT_EQ(Diagram.scales[DIA_TOP].rect.y1, 20);
  EXPECT_EQ(plot.y1, 40);
}

TEST_F(DiagramTest, SplitStripsLineUpTheirLabelColumns) {
  ASSERT_EQ(Parse("\\dia(300,200,0,2,5,0,10,l(3,60))", 300, 200), 1);   // split, small labels
  // The labels of these ranges differ in width, so strips laid out separately would end up with
  // different label edges. The ranges are set in the channels because each split strip takes its
  // left scale from its own channel.
  float ranges[3][2] = {{0, 10}, {0, 10000}, {-5, 5}};
  for (int c = 0; c < 3; ++c) {
    DiaChannels[c].min = ranges[c][0];
    DiaChannels[c].max = ranges[c][1];
  }
  DIA_Draw(&Diagram, DiaChannels);
  EXPECT_GE(Diagram.leftCopy[0].labelEdge, 0);
  EXPECT_EQ(Diagram.leftCopy[1].labelEdge, Diagram.leftCopy[0].labelEdge);
  EXPECT_EQ(Diagram.leftCopy[2].labelEdge, Diagram.leftCopy[0].labelEdge);
  EXPECT_FLOAT_EQ(Diagram.leftCopy[1].curMax, 10000.0f);
  // Three strips with an empty row between them.
  EXPECT_EQ(Diagram.stripRect[1].y1, Diagram.stripRect[0].y2 + 2);
  EXPECT_EQ(Diagram.stripRect[2].y2, Diagram.y1 + Diagram.height - 1);
}

// Script and touch

TEST_F(DiagramTest, PolygonComponents) {
  // Rows 2 to 4 go to polygons 0 to 2, with 9 as their last point; a row of -1 marks a polygon as
  // unused.
  INTP_RunCommandText("dia.poly.draw(2,4,0,9)", 0);
  for (int i = 0; i < DIA_POLYGONS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Diagram.polygons[i].row, i < 3 ? 2 + i : -1);
    if (i < 3) {
      EXPECT_EQ(Diagram.polygons[i].lastPoint, 9);
    }
  }
  EXPECT_EQ(Diagram.polygonsEnabled, 1);
  INTP_RunCommandText("dia.poly[3].color=RGB(10,200,30)", 0);
  const char* p = "RGB(10,200,30)";
  EXPECT_EQ(uint32_t(Eval("dia.poly[3].color")), INTP_ReadColorAt(&p));
  EXPECT_NE(Diagram.polygons[4].colour, Diagram.polygons[3].colour);
  INTP_RunCommandText("dia.poly[5](7,o,t=Max)", 0);
  EXPECT_EQ(Diagram.polygons[5].row, 7);
  EXPECT_EQ(Diagram.polygons[5].flags & 3, 1);
  EXPECT_STREQ(Diagram.polygons[5].label, "Max");
  // Without an index the width goes to the whole set, which is checked at polygon 19.
  INTP_RunCommandText("dia.poly.width=3", 0);
  EXPECT_EQ(Eval("dia.poly[19].width"), 3);
  INTP_RunCommandText("dia.poly.clear", 0);
  EXPECT_EQ(Diagram.polygons[0].row, -1);
  EXPECT_EQ(Diagram.polygonsEnabled, 0);
}

class DiagramTouchTest : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    AddLine(0, 0, 0, 0, "\\dia(300,191,0,0,1,32,10,l(1,40,0,100),b(1,20))");
    AddLine(0, 1, 0, 0, "\\dia.ch0(1,0,10,0,100)", "Level");
    ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
    left = Diagram.scales[DIA_LEFT].rect;
  }
  void Pen(int code, int x, int y) { DIA_HandleTouch(&Diagram, code, x, y); }
  DiaRect left;
};

TEST_F(DiagramTouchTest, DoubleTapAndDragZoomsAThirdTapRestores) {
  ASSERT_GT(left.y2 - left.y1, 50);
  int x = (left.x1 + left.x2) / 2, y = (left.y1 + left.y2) / 2;
  // The value under the pen is read before zooming, since it is the fixed point of the zoom.
  double pv = DIA_ScalePixelToValue(&Diagram.scales[DIA_LEFT], x, y);
  Pen(272, x, y);
  Pen(288, x, y);
  Pen(272, x, y);
  EXPECT_EQ(Diagram.touchZoomMode, 1);
  Pen(304, x, y - (left.y2 - left.y1) / 10);
  const DiagramScale& s = Diagram.scales[DIA_LEFT];
  // Moving up by a tenth of the scale's length divides the range by 1 + 4 x 0.1, so 100 shrinks to
  // about 71.4. The touched value keeps its relative place: a touch at 50 leaves about 14.3 to
  // 85.7.
  EXPECT_NEAR(s.curMax - s.curMin, 100 / 1.4, 1e-3);
  EXPECT_NEAR(s.curMin + (s.curMax - s.curMin) * (pv / 100), pv, 1e-3);
  EXPECT_NEAR(DiaChannels[0].max - DiaChannels[0].min, 100 / 1.4, 1e-3);
  EXPECT_EQ(Diagram.rangeOverridden, 1);
  Pen(288, x, y);
  Pen(272, x, y);
  EXPECT_EQ(Diagram.rangeOverridden, 0);
  EXPECT_EQ(DiaChannels[0].flags & 1, 0);
  // The tap has dropped the override, and this update lets the definition lines set 0 to 100
  // again.
  UpdatePage(PAGE_REASON_APP);
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_LEFT].curMax, 100.0f);
  EXPECT_FLOAT_EQ(DiaChannels[0].max, 100.0f);
  EXPECT_EQ(Diagram.paused, 0);
}

TEST_F(DiagramTouchTest, DraggingTheTimeAxisPausesAndScrolls) {
  const DiaRect b = Diagram.scales[DIA_BOTTOM].rect;
  int y = (b.y1 + b.y2) / 2;
  uint64_t right = Diagram.rightEdgeTime;
  Pen(272, b.x1 + 100, y);
  Pen(304, b.x1 + 110, y);
  EXPECT_EQ(Diagram.paused, 1);
  // Ten pixels to the right at 4000 ticks per pixel show a time 40000 ticks earlier, which is the
  // offset of -1 s.
  EXPECT_EQ(Diagram.rightEdgeTime, right - 10 * 4000);
  EXPECT_NEAR(Diagram.timeOffset, -1.0, 1e-6);
}

TEST_F(DiagramTouchTest, AScriptHandlerThatTakesThePenKeepsTheDiagramStill) {
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  ScriptResetStores();
  ScriptHeap_Reset();
  std::string src =
      "func OnDiagramTouchEvent(int ev, int area, float a, double b)\n return 1;\nendfunc\n";
  ASSERT_EQ(CompileScript(src.c_str(), int(src.size()), nullptr, 2), 0);
  // The script is compiled but its main part does not run here, so the running and initialised
  // marks are set by hand. They are cleared at the end because TearDown does not reset the script
  // context.
  ctx->running = 1;
  ctx->call.initDone = 1;
  Diagram.flags |= DIAF_SCRIPT_TOUCH;
  int x = (left.x1 + left.x2) / 2, y = (left.y1 + left.y2) / 2;
  for (int code : {272, 288, 272}) EXPECT_EQ(DIA_HandleTouch(&Diagram, code, x, y), 1);
  EXPECT_EQ(DIA_HandleTouch(&Diagram, 304, x, y - 17), 1);
  EXPECT_EQ(Diagram.touchZoomMode, 0);
  EXPECT_FLOAT_EQ(Diagram.scales[DIA_LEFT].curMax, 100.0f);
  EXPECT_EQ(Diagram.rangeOverridden, 0);
  EXPECT_EQ(Diagram.paused, 0);
  ctx->compiled = 0;
  ctx->running = 0;
}

// Curves

class DiagramCurveTest : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    DIA_Init(&Diagram);
    ASSERT_EQ(Parse("\\dia(100,50,0,0,0,0,10)", 100, 50), 1);   // plot 10..109 x 20..69
    Diagram.fgColour = 15;
    Diagram.bgColour = 0;
    DiaChannels[0].colour = 14;
      DiaBuffers[0].interval = 0.1f;
  }
  int CurvePixels() { return CountPixels(0, 10, 20, 109, 69, Color565(14)); }
  // Writes n samples as the recorder would leave them: count stops at DIA_SAMPLES, and head is the
  // next slot to write, which returns to 0 when the ring is exactly full.
  void Fill(int n, float (*value)(int)) {
    DiagramSampleBuffer& b = DiaBuffers[0];
    for (int i = 0; i < n; ++i) b.samples[i % DIA_SAMPLES] = value(i);
    b.count = uint16_t(n < DIA_SAMPLES ? n : DIA_SAMPLES);
    b.head = uint16_t(n % DIA_SAMPLES);
  }
};

TEST_F(DiagramCurveTest, EmptyBufferDrawsNothingButThePreviewShowsASine) {
  DIA_Draw(&Diagram, DiaChannels);
  EXPECT_EQ(CurvePixels(), 0);
  OfflineRendering = 1;
  Diagram.redrawAll = 1;
  DIA_Draw(&Diagram, DiaChannels);
  OfflineRendering = 0;
  EXPECT_GT(CurvePixels(), 100);
}

TEST_F(DiagramCurveTest, WipeColumnsFollowTheAnchorAndASweepEnds) {
  DiaChannels[0].style = 0;   // dots: one pixel per sample
  DiaChannels[0].min = 0;
  DiaChannels[0].max = 49;
  Diagram.ticksPerStep = 4000;
  Diagram.stripRect[0] = {10, 20, 109, 69};
  AdvanceMs(100000);
  DIA_SampleChannels();
  uint64_t t = DIA_SamplingTime();
  // Sample 170 of 200 lies 29 steps before the newest, so 130 - 29 = 101 steps after the anchor.
  // Modulo the 100 columns that is 1, which puts the spike in column 11. The value 49 on a range
  // of 0 to 49 reaches the top row, 20.
  Diagram.anchorTime = t - 130 * 4000;   // 130 columns ago: the sweep wrapped once
  Diagram.rightEdgeTime = t;
  DiagramSampleBuffer& b = DiaBuffers[0];
  b.recording = 1;
  b.newestTime = t;
  Fill(200, [](int i) { return i == 170 ? 49.0f : 0.0f; });   // one spike 29 columns before now
  Diagram.redrawAll = 1;
  DIA_Draw(&Diagram, DiaChannels);
  uint64_t spike = t - 29 * 4000;
  int column = 10 + int(((spike - Diagram.anchorTime) / 4000) % 100);
  EXPECT_EQ(PixelAt(0, column, 20), Color565(14));
  EXPECT_EQ(CountPixels(0, 10, 20, 109, 20, Color565(14)), 1);
  EXPECT_EQ(Diagram.sweepDone, 0);
  Diagram.anchorTime = t - 300 * 4000;   // beyond the width: a new sweep starts
  DIA_Draw(&Diagram, DiaChannels);
  EXPECT_EQ(Diagram.sweepDone, 1);
  EXPECT_EQ(Diagram.anchorTime, t - 100 * 4000);
}

TEST_F(DiagramCurveTest, DashedCurveRunsItsPatternAcrossSegments) {
  DiaChannels[0].style = 5;   // dashed, width 1: 0x0F0F
  // A constant value keeps the curve in one pixel row, so the dash pattern can be read from that
  // row as text.
  Fill(100, [](int) { return 50.0f; });
  Diagram.flags |= DIAF_STATIC;
  Diagram.live = 0;
  DIA_Draw(&Diagram, DiaChannels);
  int y = 0;
  DIA_ValueToY(&DiaChannels[0], 50, 20, 69, 1, &y);
  std::string row;
  for (int x = 10; x <= 109; ++x) row += PixelAt(0, x, y) == Color565(14) ? '#' : '.';
  // One segment per column: a pattern restarted per segment would draw every pixel.
  EXPECT_NE(row.find("....####....####"), std::string::npos) << row;
  EXPECT_EQ(row.find("#########"), std::string::npos) << row;
}

TEST_F(DiagramCurveTest, XYShowsOnlyThePersistencePoints) {
  ASSERT_EQ(Parse("\\dia(100,50,0,1,0,1,10)", 100, 50), 1);
  Diagram.stripRect[0] = {10, 20, 109, 69};
  for (int c = 0; c < 2; ++c) {
    DiaChannels[c].style = 0;
    DiaChannels[c].colour = 14;
    DiaChannels[c].min = 0;
    DiaChannels[c].max = 500;
    DiaBuffers[c].interval = 0.1f;
    DiaBuffers[c].newestTime = 1'000'000;
    for (int i = 0; i < 500; ++i) DiaBuffers[c].samples[i] = float(i);
    DiaBuffers[c].count = DiaBuffers[c].head = 500;
  }
  Diagram.redrawAll = 1;
  DIA_Draw(&Diagram, DiaChannels);
  int leftmost = -1;
  for (int x = 10; x <= 109 && leftmost < 0; ++x)
    if (CountPixels(0, x, 20, x, 69, Color565(14))) leftmost = x;
  // Both channels hold the same ramp 0 to 499, so the points lie on a diagonal and their column
  // tells their age. With the newest 100 points shown, the oldest is 400, at column 10 + 99 x 400
  // / 500 = 89.
  EXPECT_EQ(leftmost, 10 + 99 * 400 / 500);
  EXPECT_GT(CurvePixels(), 10);
}

}  // namespace
