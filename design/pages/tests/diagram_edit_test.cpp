// The diagram group of a page: the line writer, collecting and rewriting the group, inserting
// diagrams and meters, the viewers' texts and the diagram dialog's model.
#include <cstring>
#include <algorithm>
#include <random>

#include "design/pages/diagram_edit.h"
#include "design/pages/diagram_text.h"
#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/tests/page_test_support.h"
#include "link/editor_helpers.h"
#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/var_update.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/script/display_array.h"

namespace {

// Holds one diagram record and its channels, which the tests fill and turn into page lines. The
// group's line numbers are compact: 0 is the main line, then come the scales that are switched on,
// then the channels from firstChannel to lastChannel. Switching a scale on therefore shifts the
// number of each channel line by one.
class DiagramTextTest : public PageTest {
protected:
  DiagramStruct d{};
  DiagramChannel ch[DIA_CHANNELS]{};
  void SetUp() override {
    PageTest::SetUp();
    TerminalConstants.firmware_comp_date = 20100101;   // the older main line with the size
    DIA_Init(&d);
    for (DiagramScale& s : d.scales) s.flags = 0;
  }
  // Returns the text of line n of the group, or "(none)" when the writer reports that the group
  // has no such line. Pass out to look at what the line keeps outside its text, such as the source
  // and the colour of a channel.
  std::string Line(int n, EEP_Command* out = nullptr) {
    EEP_Command l;
    InitDisplayLineDef(&l);
    if (!DiagramStructToKlvDisplayCommands(&d, ch, n, &l)) return "(none)";
    if (out) *out = l;
    return l.u.displ.format;
  }
};

TEST_F(DiagramTextTest, TimeTextsMainScaleAndChannelLines) {
  // The text counts in steps of 400 ticks, which are 10 ms: 400 gives "1" and 1200000 gives
  // "3000". A shorter time is written in milliseconds instead, at 40 ticks per ms, so 2 ticks give
  // "0.05ms".
  EXPECT_EQ(DiagramTimeText(400), "1");
  EXPECT_EQ(DiagramTimeText(2), "0.05ms");
  EXPECT_EQ(DiagramTimeText(1200000), "3000");
  d.width = 200;
  d.height = 100;
  d.firstChannel = 0;
  d.lastChannel = 2;
  d.labelSize = 1;
  d.gridStyle = 3;
  d.flags = 0x10;
  d.ticksPerStep = 800;
  // The fifth number packs the style: label size 1 plus 8 times grid style 3 is 25. Then follow
  // the flags, 0x10 as 16, and the time base, 800 / 400 = 2. Persistence is still zero here and
  // leaves no ps= behind.
  EXPECT_EQ(Line(0), "\\dia(200,100,0,2,25,16,2)");
  d.persistencePoints = 50;
  EXPECT_EQ(Line(0), "\\dia(200,100,0,2,25,16,2,ps=50)");
  d.persistencePoints = 9000;   // limited in the record
  d.timeLabelMode = 2;
  std::snprintf(d.backgroundCanvas, sizeof d.backgroundCanvas, "bgPic");
  // The optional parts have a fixed order, tl, ps, bg, and 9000 points are cut to 4095.
  EXPECT_EQ(Line(0), "\\dia(200,100,0,2,25,16,2,tl=2,ps=4095,bg=bgPic)");
  TerminalConstants.firmware_comp_date = 20150602;
  // For the newer firmware date the command is \dia2 and has no width and height. The size then
  // travels in the fields of the line itself, which is why the parser in the next test is given
  // them.
  EXPECT_EQ(Line(0), "\\dia2(0,2,25,16,2,tl=2,ps=4095,bg=bgPic)");

  DiagramScale& left = d.scales[DIA_LEFT];
  left.flags = 1;
  left.size = 32;
  std::snprintf(left.unit, sizeof left.unit, "V");
  left.curMin = 0;
  // Scale limits are written as whole numbers cut towards zero: 5.7 becomes 5 here, and -1.5
  // becomes -1 for the top scale below.
  left.curMax = 5.7f;
  EXPECT_EQ(Line(1), "\\dia.sc.l(1,32,u=\"V\",0,5)");
  // With bit 2 also set the range is left out of the text, so a reader of the line gets no limits
  // from it.
  left.flags = 3;
  EXPECT_EQ(Line(1), "\\dia.sc.l(3,32,u=\"V\")");
  d.scales[DIA_TOP].flags = 1;
  d.scales[DIA_TOP].size = 16;
  // An empty unit drops the whole u= part instead of writing empty quotes.
  d.scales[DIA_TOP].unit[0] = 0;
  d.scales[DIA_TOP].curMin = -1.5f;
  d.scales[DIA_TOP].curMax = 10;
  EXPECT_EQ(Line(2), "\\dia.sc.t(1,16,-1,10)");

  d.firstChannel = 3;
  d.lastChannel = 3;
  d.ticksPerStep = 400;
  ch[3].style = 17;
  ch[3].max = 100;
  ch[3].colour = 4;
  std::snprintf(ch[3].source, sizeof ch[3].source, "speed");
  EEP_Command l;
  EXPECT_EQ(Line(3, &l), "\\dia.ch3(17,0,1,0,100,0)");
  // The source and the colour of a channel are not in the command text. They sit in the line's own
  // varName and fgColor, so comparing the text alone would miss them.
  EXPECT_STREQ(l.u.displ.varName, "speed");
  EXPECT_EQ(l.u.displ.fgColor, 4u);
  EXPECT_EQ(Line(4), "(none)");
}

// Fills a record at random, writes all its lines, parses them into a second record and compares
// the two. The random values are limited to what the text can carry, because anything the writer
// cuts or rounds could not come back equal.
TEST_F(DiagramTextTest, EveryWrittenLineReadsBackIntoTheSameRecord) {
  // The fixed seed repeats the same sequence of records on each run with the same library, so a
  // failing round can be found again.
  std::mt19937 rng(58);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Covers both forms of the time text, from 2 ticks, written as 0.05ms, up to 1200000, written as
  // 3000.
  static const int32_t kTicks[] = {2, 4, 8, 20, 40, 400, 800, 4000, 40000, 1200000};
  const char* units[] = {"", "V", "km/h", "min"};
  for (int round = 0; round < 60; ++round) {
    // Odd rounds use the newer date and so \dia2, even rounds the older command with the size in
    // its text. Both must read back alike.
    TerminalConstants.firmware_comp_date = round % 2 ? 20150602 : 20100101;
    DIA_Init(&d);
    d.width = pick(20, 300);
    d.height = pick(20, 200);
    d.firstChannel = uint8_t(pick(0, 11));
    // Drawn from firstChannel upwards, so the range holds at least one channel.
    d.lastChannel = uint8_t(pick(d.firstChannel, 11));
    d.labelSize = uint8_t(pick(0, 3));
    d.splitAreas = pick(0, 1);
    d.gridStyle = uint8_t(pick(0, 7));
    d.flags = uint8_t(pick(0, 255));
    d.ticksPerStep = kTicks[pick(0, 9)];
    d.timeLabelMode = uint8_t(pick(0, 4));
    // 4095 is the writer's own limit; a larger number would be cut and fail the comparison.
    d.persistencePoints = pick(0, 4095);
    for (int k = 0; k < 4; ++k) {
      DiagramScale& s = d.scales[k];
      s.flags = uint8_t(pick(0, 3));
      s.size = pick(0, 60);
      std::snprintf(s.unit, sizeof s.unit, "%s", units[pick(0, 3)]);
      // Whole numbers only, since the scale line drops the fraction. The maximum lies at least 1
      // above the minimum.
      s.curMin = float(pick(-100, 100));
      s.curMax = s.curMin + float(pick(1, 500));
    }
    for (int c = 0; c < DIA_CHANNELS; ++c) {
      // The low four bits are the kind of graph and the upper ones the line width less one, so 5 +
      // 16 * 2 is a dashed line of 3 points.
      ch[c].style = uint8_t(pick(0, 5) + 16 * pick(0, 5));
      ch[c].flags = uint8_t(pick(0, 255));
      // Eighths, quarters and halves are exact in binary, so a difference after reading back comes
      // from the text and not from the test value.
      ch[c].min = float(pick(-5000, 5000)) / 8;
      ch[c].max = ch[c].min + float(pick(1, 9000)) / 4;
      ch[c].idle = float(pick(-100, 100)) / 2;
      // Each channel has its own source name, so two channels swapped by the parser would show.
      std::snprintf(ch[c].source, sizeof ch[c].source, "v%d", c);
    }
    // The target starts from the defaults and shares nothing with d, so what matches later was
    // either carried by the lines or is a default.
    DiagramStruct back;
    DIA_Init(&back);
    DiagramChannel backCh[DIA_CHANNELS]{};
    int32_t savedAll = DiaParse.allPages;
    DiaParse.allPages = 1;
    int lines = 0;
    // The largest group has 17 lines: the main line, four scales and twelve channels. Counting to
    // 18 lets the writer itself end the loop, which the check of the line count below relies on.
    for (int n = 0; n < 18; ++n) {
      EEP_Command l;
      InitDisplayLineDef(&l);
      if (!DiagramStructToKlvDisplayCommands(&d, ch, n, &l)) break;
      ++lines;
      const char* saved = IntpCursor;
      // DIA_Parse reads from this global cursor, which now points into the local line l. It is put
      // back before the ASSERT, which leaves the function when it fails, so that the cursor is not
      // left pointing at a line that is gone.
      IntpCursor = l.u.displ.format;
      int r = DIA_Parse(&back, backCh, l.u.displ.x, l.u.displ.y, l.u.displ.width, l.u.displ.height, l.u.displ.varName, n);
      IntpCursor = saved;
      ASSERT_GT(r, 0) << l.u.displ.format;
    }
    DiaParse.allPages = savedAll;
    int scales = 0;
    for (int k = 0; k < 4; ++k) scales += d.scales[k].flags & 1;
    // With two scales on and channels 3 to 5 this is 1 + 2 + 5 - 3 + 1 = 6. A writer that stopped
    // too early would otherwise pass, because the lines it left out would be missed only where
    // their values differ from the defaults.
    ASSERT_EQ(lines, 1 + scales + d.lastChannel - d.firstChannel + 1);
    SCOPED_TRACE(round);
    EXPECT_EQ(back.width, d.width);
    EXPECT_EQ(back.height, d.height);
    EXPECT_EQ(back.firstChannel, d.firstChannel);
    EXPECT_EQ(back.lastChannel, d.lastChannel);
    // Compares the one packed number the text holds instead of its parts: label size, split areas
    // and grid style.
    EXPECT_EQ(DiagramStyleNumber(back), DiagramStyleNumber(d));
    EXPECT_EQ(back.flags, d.flags);
    EXPECT_EQ(back.ticksPerStep, d.ticksPerStep);
    EXPECT_EQ(back.timeLabelMode, d.timeLabelMode);
    EXPECT_EQ(back.persistencePoints, d.persistencePoints);
    for (int k = 0; k < 4; ++k) {
      // A scale that is off has no line, so its random values were never written and cannot be
      // compared.
      if (!(d.scales[k].flags & 1)) continue;
      EXPECT_EQ(back.scales[k].flags, d.scales[k].flags);
      EXPECT_EQ(back.scales[k].size, d.scales[k].size);
      EXPECT_STREQ(back.scales[k].unit, d.scales[k].unit);
      // With bit 2 set the limits are not in the text either; only flags, size and unit are.
      if (!(d.scales[k].flags & 2)) {
        EXPECT_EQ(back.scales[k].curMin, d.scales[k].curMin);
        EXPECT_EQ(back.scales[k].curMax, d.scales[k].curMax);
      }
    }
    for (int c = d.firstChannel; c <= d.lastChannel; ++c) {
      EXPECT_EQ(backCh[c].style, ch[c].style);
      EXPECT_EQ(backCh[c].flags, ch[c].flags);
      EXPECT_FLOAT_EQ(backCh[c].min, ch[c].min);
      EXPECT_FLOAT_EQ(backCh[c].max, ch[c].max);
      EXPECT_FLOAT_EQ(backCh[c].idle, ch[c].idle);
      EXPECT_STREQ(backCh[c].source, ch[c].source);
    }
  }
}

// Replaces the diagram dialog by a hook that notes the preselected channel, applies the test's
// edit to the record and answers 1 for OK. What is tested is the work around the dialog: finding
// the group's lines on the page, handing them over as one record and writing the result back.
class DiagramEditTest : public PageTest {
protected:
  std::vector<int> preselected;
  std::function<void(DiagramStruct*)> edit;
  void SetUp() override {
    PageTest::SetUp();
    TerminalConstants.firmware_comp_date = 20100101;
    RunMode = 0;
    UsePages(0, 1);
    SelectCurrentPage(0, 0);
    DiagramDialogExecute = [this](DiagramStruct* d, int pre) {
      preselected.push_back(pre);
      if (edit) edit(d);
      return 1;
    };
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
    DiagramDialogExecute = nullptr;
    PageTest::TearDown();
  }
  static void Text(int line, const char* text, int x = 0, int y = 0) {
    EEP_Command* l = APPL_GetPageLine(0, line);
    InitDisplayLineWithText(l, text);
    l->u.displ.x = int16_t(x);
    l->u.displ.y = int16_t(y);
  }
  // Both ends count: Texts(0, 5) gives six lines.
  static std::vector<std::string> Texts(int from, int to) {
    std::vector<std::string> v;
    for (int n = from; n <= to; ++n) v.push_back(LineText(0, n));
    return v;
  }
};

TEST_F(DiagramEditTest, AnyLineOfTheGroupRewritesItAtItsFirstLine) {
  Text(0, "title");
  Text(1, "\\dia(200,100,0,1,1,16,1)", 10, 20);
  Text(2, "\\dia.sc.l(1,32,0,100)");
  Text(3, "\\dia.ch0(1,0,1,0,100,0)");
  Text(4, "\\dia.ch1(1,0,1,0,50,0)");
  Text(5, "after");
  EEP_Command* ch1 = APPL_GetPageLine(0, 4);
  // Neither the name nor the variable is part of the command text. They would be lost if the new
  // lines were built from the text alone.
  std::snprintf(ch1->name, sizeof ch1->name, "keep");
  std::snprintf(ch1->u.displ.varName, sizeof ch1->u.displ.varName, "rpm");
  // Changes one value of the main line only, so the other three lines must come back letter for
  // letter.
  edit = [](DiagramStruct* d) { d->persistencePoints = 50; };
  ASSERT_EQ(EditDiagramLine(4), 1);
  ASSERT_EQ(preselected.back(), 1);   // the channel line preselects its channel
  EXPECT_EQ(Texts(0, 5), (std::vector<std::string>{"title", "\\dia(200,100,0,1,1,16,1,ps=50)", "\\dia.sc.l(1,32,0,100)",
                                                    "\\dia.ch0(1,0,1,0,100,0)", "\\dia.ch1(1,0,1,0,50,0)", "after"}));
  EXPECT_EQ(APPL_GetPageLine(0, 1)->u.displ.x, 10);
  EXPECT_EQ(APPL_GetPageLine(0, 1)->u.displ.y, 20);
  EXPECT_STREQ(APPL_GetPageLine(0, 4)->name, "keep");   // fields carry over by position
  EXPECT_STREQ(APPL_GetPageLine(0, 4)->u.displ.varName, "rpm");
  // The main line preselects no channel; Cancel leaves the page alone.
  EditDiagramLine(1);
  EXPECT_EQ(preselected.back(), -1);
  DiagramDialogExecute = [](DiagramStruct* d, int) {
    // With OK this would remove the line of channel 1. The dialog may change the record it is
    // given and still answer Cancel, so the page must not follow the record before the answer is
    // known.
    d->lastChannel = 0;
    return 0;
  };
  EXPECT_EQ(EditDiagramLine(2), 0);
  EXPECT_EQ(LineText(0, 4), "\\dia.ch1(1,0,1,0,50,0)");
}

TEST_F(DiagramEditTest, GridDoubleClickOpensTheDiagramAndTheBarDialog) {
  Text(0, "\\dia(100,50,0,0,0,0,1)");
  Text(1, "\\dia.ch0(1,0,1,0,10,0)");
  Text(2, "\\bar($000,10,$FFFF,$1144)");
  view.SetGridLines(0, {0, 1, 2});
  SG_DisplayLinesDblClick(DLC_TEXT, 2, nullptr, nullptr);
  ASSERT_EQ(preselected.size(), 1u);
  EXPECT_EQ(preselected.back(), 0);
  SG_DisplayLinesDblClick(DLC_TEXT, 3, nullptr, nullptr);
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().kind, "element");
  EXPECT_EQ(dialogs.asked.back().text, "bar");
}

TEST_F(DiagramEditTest, TwoSeparateGroupsBecomeOneAtTheFirstPosition) {
  Text(0, "\\dia(100,50,0,0,0,0,1)");
  Text(1, "middle");
  Text(2, "\\dia.ch0(1,0,1,0,10,0)");
  Text(3, "\\dia.sc.b(1,16,0,100)");
  Text(4, "end");
  ASSERT_EQ(EditDiagramLine(1), 1);
  EXPECT_EQ(Texts(0, 4), (std::vector<std::string>{"\\dia(100,50,0,0,0,0,1)", "\\dia.sc.b(1,16,0,100)",
                                                    "\\dia.ch0(1,0,1,0,10,0)", "middle", "end"}));
}

// The new group would need six lines: the main line, the left scale and channels 0 to 3. The two
// old lines and the one free line make only three, so the edit must be refused before the old
// group is touched.
TEST_F(DiagramEditTest, WithoutRoomForTheNewGroupTheOldOneStays) {
  for (int n = 0; n < 150; ++n) Text(n, "filler");
  Text(10, "\\dia(100,50,0,0,0,0,1)");
  Text(11, "\\dia.ch0(1,0,1,0,10,0)");
  APPL_GetPageLine(0, 149)->type = LINE_UNUSED;   // one free line
  edit = [](DiagramStruct* d) {
    d->lastChannel = 3;   // three more channel lines
    d->scales[DIA_LEFT].flags = 1;
  };
  // The result is 0 as after Cancel; the log entry checked below tells the two apart.
  EXPECT_EQ(EditDiagramLine(11), 0);
  EXPECT_EQ(LineText(0, 10), "\\dia(100,50,0,0,0,0,1)");
  EXPECT_EQ(LineText(0, 11), "\\dia.ch0(1,0,1,0,10,0)");
  EXPECT_EQ(LineText(0, 12), "filler");
  EXPECT_EQ(APPL_GetPageLine(0, 149)->type, LINE_UNUSED);
  EXPECT_TRUE(Logged("Error: Cannot insert new diagram definition line."));
  // With room it goes through.
  edit = [](DiagramStruct* d) { d->lastChannel = 1; };
  EXPECT_EQ(EditDiagramLine(10), 1);
  // A channel that had no line before gets default values, here style 1 and the range 0 to 100.
  EXPECT_EQ(LineText(0, 12), "\\dia.ch1(1,0,1,0,100,0)");
}

TEST_F(DiagramEditTest, InsertingDiagramsAndMeters) {
  TerminalConstants.display_width = 320;
  TerminalConstants.display_height = 240;
  TerminalConstants.display_type = 16;
  // The sizes below are worked out from the LCD driver's width and height, which follow the
  // constants only after this call. The two ASSERTs make sure that the expected numbers apply.
  UpdateLcdFromTerminalConstants();
  ASSERT_EQ(LCD_GetWidth(), 320);
  ASSERT_EQ(LCD_GetHeight(), 240);
  Text(0, "first");
  int px, py, w, h;
  // Near the right and bottom edges the smallest size is moved in, so that it stays on the screen.
  NewElementSize(true, 300, 200, &px, &py, &w, &h);
  EXPECT_EQ(std::vector<int>({px, py, w, h}), std::vector<int>({240, 200, 80, 30}));
  NewElementSize(true, 310, 235, &px, &py, &w, &h);
  EXPECT_EQ(std::vector<int>({px, py, w, h}), std::vector<int>({240, 210, 80, 30}));
  // Far from the edges nothing is moved: 320 - 100 - 10 = 210 and 240 - 50 - 10 = 180.
  NewElementSize(true, 100, 50, &px, &py, &w, &h);
  EXPECT_EQ(std::vector<int>({px, py, w, h}), std::vector<int>({100, 50, 210, 180}));
  // Even with a dialog that answers Cancel, the inserted diagram stays on the page with its
  // default values.
  DiagramDialogExecute = [](DiagramStruct*, int) { return 0; };
  // With false the given position is not used: the diagram starts at 0 and takes the screen less
  // the margin, 310 by 230.
  ASSERT_EQ(InsertDiagramElement(false, 50, 50), 1);
  EXPECT_EQ(Texts(0, 3), (std::vector<std::string>{"first", "\\dia(310,230,1,1,2,16,30)", "\\dia.sc.l(1,32,0,100)",
                                                    "\\dia.sc.b(1,16,0,100)"}));
  EXPECT_EQ(APPL_GetPageLine(0, 1)->u.displ.x, 0);
  ASSERT_EQ(InsertAnalogMeterElement(true, 300, 200), 1);
  const EEP_DisplDef& m = APPL_GetPageLine(0, 4)->u.displ;
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text.
  EXPECT_EQ(std::string(m.format).rfind("\\meter(", 0), 0u) << m.format;
  EXPECT_EQ(std::vector<int>({m.x, m.y, m.width, m.height}), std::vector<int>({240, 200, 80, 30}));
  EXPECT_EQ(CurrentDisplayLine, 4) << "the inserted meter is the line whose properties show";
}

TEST_F(DiagramEditTest, ChannelMemoryAndGlobalArrayTexts) {
  DiagramSampleBuffer& b = DiaBuffers[2];
  // The buffer is global, so it is emptied here and again after the checks, to leave nothing for
  // other tests.
  std::memset(&b, 0, sizeof b);
  MemoText empty = DiagramChannelMemoryText(2, 1000);
  ASSERT_GE(empty.lines.size(), 2u);
  EXPECT_EQ(empty.lines[0], "Diagram Channel Memory[2]: empty, stopped.");
  for (const std::string& l : empty.lines) EXPECT_EQ(l.find("Samples"), std::string::npos);
  // Full ring: the oldest sample is at the write index.
  for (int i = 0; i < DIA_SAMPLES; ++i) b.samples[(100 + i) % DIA_SAMPLES] = float(i);
  b.head = 100;
  b.count = DIA_SAMPLES;
  b.recording = 1;
  b.interval = 0.01f;
  b.newestTime = 40000;
  MemoText full = DiagramChannelMemoryText(2, 80000);
  EXPECT_EQ(full.lines[0], "Diagram Channel Memory[2]: 4096 samples, running.");
  EXPECT_EQ(full.lines[1], "Sample rate: 100 Hz");
  const std::string& samples = full.lines.back();
  ASSERT_EQ(samples.rfind("Samples: 0 1 2 ", 0), 0u);
  // One space follows "Samples:" and one follows each of the 4096 values, the last one included.
  EXPECT_EQ(std::count(samples.begin(), samples.end(), ' '), 4096 + 1);
  EXPECT_NE(samples.find(" 4095 "), std::string::npos);
  // The newest sample is 80000 - 40000 = 40000 ticks old, which is 1 s. The oldest lies 4095 *
  // 0.01 s further back, at about 41.95 s.
  EXPECT_EQ(full.lines[full.lines.size() - 2].rfind("Age: 1 ... 41.9", 0), 0u) << full.lines[full.lines.size() - 2];
  std::memset(&b, 0, sizeof b);

  FloatArray_Init(&DisplayArray, 2, 3, 1);
  MemoText arr = GlobalArrayText();
  EXPECT_EQ(arr.caption, "'Global' Array (arr[0..1][0..2][0..0]) : ");
  EXPECT_EQ(arr.label, "Content can be copied & pasted as text.");   // a label shows "&&" as it is
  EXPECT_EQ(arr.lines[1], "2 row(s),");
  EXPECT_EQ(arr.lines[3], "1 component(s) per column.");
  EXPECT_FALSE(arr.lines[4].empty());
  DisplayArray_Clear();
}

using DiagramDialogModelTest = PageTest;

TEST_F(DiagramDialogModelTest, TimebaseStylesCopyNameAndDaq) {
  EXPECT_EQ(DiagramTimebaseItemFor(400), 7);
  // -1 means that the list has no such entry; the box then shows the text made from the ticks, 12
  // / 40 = 0.3 ms.
  EXPECT_EQ(DiagramTimebaseItemFor(12), -1);   // 0.3 ms
  EXPECT_EQ(DiagramTimebaseText(12), "0.3 ms");
  int32_t ticks = 0;
  // A chosen list entry decides alone. The typed text is read only when the index is -1.
  EXPECT_TRUE(DiagramTicksFromTimebase(17, "", &ticks));
  EXPECT_EQ(ticks, 1200000);
  EXPECT_TRUE(DiagramTicksFromTimebase(-1, "0.3 ms", &ticks));
  EXPECT_EQ(ticks, 12);
  EXPECT_FALSE(DiagramTicksFromTimebase(-1, "soon", &ticks));
  // A typed time base is read whole: a text that goes on after the duration, or a step shorter
  // than one tick, leaves the time base as it was.
  const struct {
    const char* text;
    int32_t ticks;   // 0: refused
  } typed[] = {{"3 seconds", 120000}, {"2 minutes", 4800000}, {"0.05 ms (Lumora 4,5)", 2}, {" 1 s ", 40000},
               {"10 msabc", 0},       {"1e-9 s", 0},         {"0.01 ms", 0},            {"2 s x", 0},
               {"1e40", 0},           {"53687 s", 2147480000}, {"53688 s", 0},        {"100000 s", 0}};
  // At 40000 ticks per second 53687 s give 2147480000, which still fits 32 bits, while 53688 s do
  // not and are refused. 0.01 ms would be 0.4 of a tick. The 77 shows that a refused text leaves
  // the caller's value untouched.
  for (const auto& t : typed) {
    ticks = 77;
    EXPECT_EQ(DiagramTicksFromTimebase(-1, t.text, &ticks), t.ticks != 0) << t.text;
    EXPECT_EQ(ticks, t.ticks ? t.ticks : 77) << t.text;
  }

  struct StyleCase {
    const char* text;
    uint8_t old, expected;
  } styles[] = {{"line, dash 3", 0, 5 + 32}, {"Filled (solid)", 0x21, 2 + 32}, {"Dots", 0x11, 0x10},
                {"Line, nrm", 0, 1},         {"l dots, 2", 0, 4 + 16},       {"gray", 0, 3},
                {"?", 0x33, 0x33},           {"Line, dots, 9", 0, 4 + 80}};
  // This reading is lenient. A text without a width keeps the old one, so "Dots" over 0x11 gives
  // 0x10, a width of 9 is limited to 6 and adds 5 * 16 = 80, and a text that names no style
  // returns the old one.
  for (const StyleCase& s : styles) EXPECT_EQ(GraphStyleFromText(s.text, s.old), s.expected) << s.text;
  // A grid cell is read whole: what names no style, a width beyond 1..6 or a text going on after
  // the style leaves the style (the cell's refusal), never the part read.
  const struct {
    const char* text;
    uint8_t old;
    bool taken;
    uint8_t expected;
  } whole[] = {{"Line, dash, 3pt", 0, true, 5 + 32}, {"Filled (solid), 2pt", 0, true, 2 + 16}, {"Dots", 0x11, true, 0x10},
               {"undef'd", 9, true, 9},              {"Line, dots, 9", 0, false, 0},          {"line 12", 0, false, 0},
               {"Dots 0", 0x11, false, 0x11},        {"1e40", 0x11, false, 0x11},             {"Line, nrm x", 0, false, 0},
               {"?", 0x33, false, 0x33}};
  for (const auto& w : whole) {
    // Starts as the old style, so a refusal that still stored something would show. "undef'd" is
    // accepted and changes nothing: it is the text shown for an unknown style, so an unedited cell
    // can be written back.
    uint8_t style = w.old;
    EXPECT_EQ(GraphStyleOfWholeText(w.text, w.old, &style), w.taken) << w.text;
    EXPECT_EQ(style, w.taken ? w.expected : w.old) << w.text;
  }
  EXPECT_EQ(GraphStyleText(5 + 32), "Line, dash, 3pt");
  EXPECT_EQ(GraphStyleText(1), "Line, nrm");
  EXPECT_EQ(GraphStyleText(9), "undef'd");
  EXPECT_EQ(ChannelStyleWithWidth(1, 0), 1);
  // The width is limited to 1..6 here too: 0 counts as 1 and adds nothing, 9 counts as 6 and adds
  // 80.
  EXPECT_EQ(ChannelStyleWithWidth(1, 9), 1 + 80);

  DiagramChannel ch[DIA_CHANNELS]{};
  std::vector<std::string> entries = {"alpha", "beta", "daq[2] : gamma", "delta"};
  int entry = 0, channel = 0;
  // Each call moves both the entry and the channel on by one, so repeated calls fill the channels
  // in list order. From "daq[2] : gamma" only the part before the colon is a source.
  for (int i = 0; i < 3; ++i) CopySelectedSource(ch, entries, &entry, &channel, false);
  EXPECT_STREQ(ch[0].source, "alpha");
  EXPECT_STREQ(ch[1].source, "beta");
  EXPECT_STREQ(ch[2].source, "daq[2]");
  EXPECT_EQ(channel, 3);

  DiagramStruct d;
  DIA_Init(&d);
  d.firstChannel = 1;
  d.lastChannel = 3;
  d.flags = DIAF_XY;
  // The star marks channels within firstChannel to lastChannel. In XY mode the first of them is
  // the X channel, and the one after it is marked as Y.
  EXPECT_EQ(ChannelTitleCell(d, 0), "0 ");
  EXPECT_EQ(ChannelTitleCell(d, 1), "1 * (X)");
  EXPECT_EQ(ChannelTitleCell(d, 2), "2 * (Y)");
}

TEST_F(DiagramDialogModelTest, AssignDaqWritesTheVariableAndMarksTheProgramModified) {
  // Asks for a free variable entry; the test fills it and empties it again at its end.
  int v = FindVariableDef(nullptr);
  ASSERT_GE(v, 0);
  EEP_VarDef* def = VAR_GetDef(v);
  std::snprintf(def->name, sizeof def->name, "pressure");
  def->daqChannel = -1;
  VAR_AssignDaqChannels();
  DiagramChannel ch[DIA_CHANNELS]{};
  std::snprintf(ch[4].source, sizeof ch[4].source, "pressure");
  ProgramModified = 0;
  // 400 ticks are 10 ms, so one sample per step makes 100 samples per second. The call replaces
  // the channel's source by the daq[ text and gives the variable its DAQ channel.
  std::string msg = AssignDaqToChannel(ch, 4, 400);
  ASSERT_FALSE(msg.empty());
  EXPECT_NE(msg.find("currently 100 samples/second"), std::string::npos) << msg;
  EXPECT_EQ(std::string(ch[4].source).rfind("daq[", 0), 0u);
  EXPECT_GE(def->daqChannel, 0);
  EXPECT_NE(ProgramModified, 0);
  // A second channel with the same source uses the existing DAQ channel.
  std::snprintf(ch[5].source, sizeof ch[5].source, "pressure");
  msg = AssignDaqToChannel(ch, 5, 400);
  EXPECT_NE(msg.find("already existed"), std::string::npos) << msg;
  EXPECT_STREQ(ch[5].source, ch[4].source);
  // No variable of that name: nothing.
  std::snprintf(ch[6].source, sizeof ch[6].source, "x+1");
  EXPECT_TRUE(AssignDaqToChannel(ch, 6, 400).empty());
  // Frees the DAQ channel and the name before assigning again, so that the assignment no longer
  // includes this variable.
  def->daqChannel = -1;
  def->name[0] = 0;
  VAR_AssignDaqChannels();
}

}  // namespace
