// The bar graph command writer and the bar tab and dialog models, and the table and analog-meter
// property lists.
#include <cstring>

#include "design/pages/bar_props.h"
#include "design/pages/element_prop_lists.h"
#include "design/pages/tests/page_test_support.h"
#include "link/editor_helpers.h"
#include "terminal/core/var_update.h"
#include "terminal/display/page_state.h"
#include "terminal/display/table.h"

namespace {

class BarTextTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    TerminalConstants.firmware_comp_date = 20200101;   // knows the bar without size
  }
  static BargraphStruct Bar() {
    BargraphStruct b;
    BAR_Init(&b, -1);
    return b;
  }
  static std::string Text(const BargraphStruct& b, const char* old) {
    std::string out = "(refused)";
    BarToText(b, old, &out);
    return out;
  }
};

TEST_F(BarTextTest, WriterKeepsTheTextAroundTheCommand) {
  BargraphStruct b = Bar();
  struct Case {
    const char* old;
    const char* expected;
  } cases[] = {
      {"", "\\bar($000,10,$FFFF,$1144)"},
      {"Temp \\bar(1,1,$0C1,10,$FFFF,$1144,0,100) deg", "Temp \\bar($000,10,$FFFF,$1144) deg"},
      {"T:\\b($001,5,$FFFF,$0000)!", "T:\\bar($000,10,$FFFF,$1144)!"},
      {"abc\\bar(unclosed", "abc\\bar($000,10,$FFFF,$1144)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(b, c.old), c.expected) << c.old;
  // 40 characters of plain text in front: nothing is written.
  std::string out = "kept";
  EXPECT_FALSE(BarToText(b, (std::string(40, 'x') + "\\bar(1)").c_str(), &out));
  EXPECT_EQ(out, "kept");
  // An older terminal gets the size.
  TerminalConstants.firmware_comp_date = 20050101;
  TerminalConstants.display_type = 1;
  b.width = 40;
  b.height = 12;
  EXPECT_EQ(Text(b, ""), "\\bar(40,12,$000,10,$FFFF,$1144)");
}

TEST_F(BarTextTest, OriginIndicatorAndRangeParts) {
  struct Case {
    int origin;
    float originValue;
    uint8_t marker;
    uint16_t markerPattern;
    float target;
    bool ownRange;
    const char* expected;
  } cases[] = {
      {0, 0, 0, 0x55AA, 0, false, "\\bar($000,10,$FFFF,$1144)"},
      {1, 0, 0, 0x55AA, 0, false, "\\bar($000,10,$FFFF,$1144,oh)"},
      {2, 12.5f, 0, 0x55AA, 0, false, "\\bar($000,10,$FFFF,$1144,o12.5)"},
      {0, 0, 1, 0x55AA, 50, false, "\\bar($000,10,$FFFF,$1144,tb(50))"},
      {0, 0, 1, 0x55AA, 0, false, "\\bar($000,10,$FFFF,$1144,tb())"},
      {0, 0, 1, 0x1234, 7, false, "\\bar($000,10,$FFFF,$1144,tb($1234,7))"},
      {0, 0, 0xC | 3, 0x55AA, 9, false, "\\bar($000,10,$FFFF,$1144,bd())"},
      {0, 0, 0x4 | 2, 0x55AA, 0, false, "\\bar($000,10,$FFFF,$1144,pc())"},
      {0, 0, 0, 0x55AA, 0, true, "\\bar($040,10,$FFFF,$1144,0,100)"},
      // Values finer than hundredths are written whole, not rounded to two decimals.
      {2, 0.004f, 1, 0x55AA, 0.125f, false, "\\bar($000,10,$FFFF,$1144,o0.004,tb(0.125))"},
      {2, -1234.567f, 1, 0x55AA, 0.0001f, false, "\\bar($000,10,$FFFF,$1144,o-1234.567,tb(0.0001))"},
  };
  for (const Case& c : cases) {
    BargraphStruct b = Bar();
    b.originMode = uint8_t(c.origin);
    b.originValue = c.originValue;
    b.markerFlags = c.marker;
    b.markerPattern = c.markerPattern;
    b.markerValue = c.target;
    BarSetOwnRange(&b, c.ownRange);
    EXPECT_EQ(Text(b, ""), c.expected);
    // What is written reads back into the same settings.
    BargraphStruct back = Bar();
    ASSERT_TRUE(ParseBarText(c.expected, &back)) << c.expected;
    EXPECT_EQ(back.originMode, b.originMode) << c.expected;
    EXPECT_EQ(back.markerFlags, b.markerFlags) << c.expected;
    if (c.origin == 2) EXPECT_EQ(back.originValue, c.originValue) << c.expected;
    if ((c.marker & 3) && !(c.marker & 0xC)) EXPECT_EQ(back.markerValue, c.target) << c.expected;   // a target line's value
    EXPECT_EQ(BarHasOwnRange(back), c.ownRange) << c.expected;
    EXPECT_EQ(Text(back, ""), c.expected);
  }
  BargraphStruct none = Bar();
  EXPECT_FALSE(ParseBarText("plain \\bt(1)", &none));
  EXPECT_FALSE(ParseBarText("no command", &none));
}

TEST_F(BarTextTest, TabChangesOnlyWhatItShowsAndKeepsTheRest) {
  EEP_Command l;
  InitDisplayLineWithText(&l, "x=\\bar($2C5,8,$FFFF,$0000,oh,pb(),0,50)!");
  l.u.displ.width = 60;
  l.u.displ.height = 20;
  BarTabView v = BarTabFor(l.u.displ);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.width, 60);
  EXPECT_EQ(v.orientItem, 1);
  EXPECT_EQ(v.frameItem, 1);
  EXPECT_EQ(v.tickItem, 0);
  EXPECT_EQ(v.labelItem, 2);
  EXPECT_FALSE(v.useVarRange);
  EXPECT_EQ(v.minText, "0");
  EXPECT_EQ(v.maxText, "50");
  BarTabInput in;
  in.format = l.u.displ.format;
  in.widthText = "80";   // the size goes to wp and hp; the command carries none
  in.heightText = "30";
  in.orientItem = 0;
  in.frameItem = 3;
  in.tickItem = 1;
  in.labelItem = 2;
  in.useVarRange = false;
  in.ticks = "12";
  in.fill = "$00FF";
  in.erase = "$1144";
  in.minText = "-5";
  in.maxText = "50";
  std::string out;
  ASSERT_TRUE(BuildBarTabCommand(in, v, &out));
  EXPECT_EQ(out, "x=\\bar($2DC,12,$00FF,$1144,oh,pb(),-5,50)!");
  // A tick count, a pattern or a range it cannot hold leaves the text as it was, with the refusal.
  std::string refusal;
  in.ticks = "oops";
  out = "kept";
  EXPECT_FALSE(BuildBarTabCommand(in, v, &out, nullptr, nullptr, &refusal));
  EXPECT_EQ(out, "kept");
  EXPECT_NE(refusal.find("Ticks: \"oops\""), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("Ticks stays 8"), std::string::npos) << refusal;
  in.ticks = "12";
  in.erase = "";
  in.maxText = "x";
  out = "kept";
  EXPECT_FALSE(BuildBarTabCommand(in, v, &out, nullptr, nullptr, &refusal));
  EXPECT_EQ(out, "kept");
  EXPECT_NE(refusal.find("Erase: \"\" is no number"), std::string::npos) << refusal;
}

TEST_F(BarTextTest, DialogFieldsRoundTripAndPreviewSweep) {
  EEP_Command l;
  InitDisplayLineWithText(&l, "\\bar($1C1,10,$FFFF,$1144,o2,ib($1111),10,20)");
  l.u.displ.fgColor = 4;
  std::snprintf(l.u.displ.varName, sizeof l.u.displ.varName, "speed");
  BarDialogModel m;
  m.LoadFromLine(l.u.displ);
  BarDialogFields f = m.Fields();
  EXPECT_EQ(f.orientItem, 1);
  EXPECT_EQ(f.peakTypeItem, 1);
  EXPECT_EQ(f.indicatorKind, 1);
  EXPECT_EQ(f.originItem, 2);
  EXPECT_EQ(f.markerFill, "$1111");
  EXPECT_EQ(f.barType, 0);
  // Unchanged fields write the command as it was.
  m.CollectFields(f);
  std::string out;
  ASSERT_TRUE(BarToText(m.bar, l.u.displ.format, &out));
  EXPECT_EQ(out, l.u.displ.format);
  // Flip, needle type, "max value" origin and "from VAR-def".
  f.flip = true;
  f.barType = 1;
  f.originItem = 1;
  f.fromVarDef = true;
  f.peakTypeItem = 3;
  f.targetText = "15";
  f.markerFill = "$55AA";
  EXPECT_EQ(m.CollectFields(f), "");
  ASSERT_TRUE(BarToText(m.bar, l.u.displ.format, &out));
  EXPECT_EQ(out, "\\bar($1501,10,$FFFF,$1144,oh,tb(15))");
  EXPECT_FALSE(m.minMaxEnabled());
  // A field the bar cannot hold is refused naming its range, and nothing of the fields is taken:
  // no pattern wraps to 16 bits, no size to the line's 16 bits, no text becomes a default.
  const std::string longExpr(65, 'v');
  struct Refused {
    std::string BarDialogFields::*field;
    const char* typed;
    const char* says;
  } refused[] = {
      {&BarDialogFields::fill, "$1FFFF", "Fill Pattern: \"$1FFFF\" is outside 0..65535; Fill Pattern stays $FFFF."},
      {&BarDialogFields::erase, "", "Erase Pattern: \"\" is no number"},
      {&BarDialogFields::markerFill, "-1", "Target Fill Pattern: \"-1\" is outside 0..65535"},
      {&BarDialogFields::ticks, "ten", "Ticks: \"ten\" is no number"},
      {&BarDialogFields::width, "40000", "Width: \"40000\" is outside 0..32767"},
      {&BarDialogFields::height, "-1", "Height: \"-1\" is outside 0..32767"},
      {&BarDialogFields::targetText, "1e40", "Target value: \"1e40\" is outside"},
      {&BarDialogFields::originText, "x", "Origin: \"x\""},
      {&BarDialogFields::fg, "1e40", "Foreground colour: \"1e40\" is no colour"},
      {&BarDialogFields::bg, "999", "Background colour: \"999\" is no colour"},
      {&BarDialogFields::bg2, "abc", "Second background colour: \"abc\" is no colour"},
      {&BarDialogFields::varText, longExpr.c_str(), "Var/Expr: 65 characters are more than the 64 it holds"},
      {&BarDialogFields::varText, "Rpm\n*2", "Var/Expr: the text holds a line break"},
  };
  const std::string before = out;
  for (const Refused& r : refused) {
    BarDialogFields g = f;
    g.barType = 2;   // would change the command if anything were taken
    g.*r.field = r.typed;
    const std::string why = m.CollectFields(g);
    EXPECT_EQ(why.rfind(r.says, 0), 0u) << r.typed << ": " << why;
    ASSERT_TRUE(BarToText(m.bar, l.u.displ.format, &out));
    EXPECT_EQ(out, before) << r.typed;
  }
  // The indicator's own pattern is written with an indicator only: typed for a bar without one it
  // is refused saying so, not dropped.
  BarDialogFields none = f;
  none.indicatorKind = 0;
  none.markerFill = "$1234";
  const std::string why = m.CollectFields(none);
  EXPECT_EQ(why.rfind("Target Fill Pattern: \"$1234\" is kept only with an indicator", 0), 0u) << why;
  ASSERT_TRUE(BarToText(m.bar, l.u.displ.format, &out));
  EXPECT_EQ(out, before);
  // The preview's test value: from the minimum in 2 % steps, back to the minimum past the maximum.
  m.bar.minimum = 10;
  m.bar.maximum = 20;
  m.Start();
  EXPECT_DOUBLE_EQ(m.testValue, 10);
  m.Tick();
  EXPECT_NEAR(m.testValue, 10.2, 1e-9);
  int ticks = 1;
  while (m.testValue > 10.1 && ticks < 100) m.Tick(), ++ticks;
  EXPECT_EQ(ticks, 51);
  EXPECT_DOUBLE_EQ(m.testValue, 10);
}

TEST_F(BarTextTest, DialogOkWritesLineFieldsAndTheColoursAsTyped) {
  Page.header.textColorDay = Page.header.textColorNight = 7;
  Page.header.bgColorDay = Page.header.bgColorNight = 0;
  EEP_Command l;
  InitDisplayLineWithText(&l, "\\bar($000,10,$FFFF,$1144)");
  BarDialogModel m;
  m.LoadFromLine(l.u.displ);
  BarDialogFields f = m.Fields();
  f.width = "90";
  f.height = "14";
  f.fg = "7";      // the page's own text colour: the bar's own, not the default that follows the page
  f.bg = "0";      // the page's own background
  f.bg2 = "0";     // the bar's background again
  f.varText = "level";
  m.CollectFields(f);
  ASSERT_TRUE(m.ApplyToLine(&l.u.displ));
  EXPECT_EQ(l.u.displ.width, 90);
  EXPECT_EQ(l.u.displ.height, 14);
  EXPECT_STREQ(l.u.displ.varName, "level");
  EXPECT_EQ(l.u.displ.fgColor, 7u);
  EXPECT_EQ(l.u.displ.bgColor, 0u);
  EXPECT_EQ(l.u.displ.bgColor2, 0u);
}

using PropListTest = PageTest;

std::vector<PropRow>& Set(std::vector<PropRow>& rows, const std::string& name, const std::string& value) {
  for (PropRow& r : rows)
    if (r.name == name) r.value = value;
  return rows;
}

TEST_F(PropListTest, TableRowsWriteTheCommandThroughTheElement) {
  PropList l = TablePropsFor("  \\table(,ds=cells,rc=5,cc=2,bs=1,ss=4,fr=1,glc=#700,t0=\"Name\",w1=40,sm=2,ose=Edited)");
  ASSERT_FALSE(l.rows.empty());
  auto value = [&](const std::string& name) {
    for (const PropRow& r : l.rows)
      if (r.name == name) return r.value;
    return std::string("(none)");
  };
  EXPECT_EQ(value("tTable"), "");
  EXPECT_EQ(value("DataSource"), "cells");
  EXPECT_EQ(value("BorderStyle"), "bsFramed");
  EXPECT_EQ(value("Scrollbars"), "ssAuto");
  EXPECT_EQ(value("FixedRow"), Table_FixedRowModeName(1));
  EXPECT_EQ(value("Title[0]"), "Name");
  EXPECT_EQ(value("ColWidth[1]"), "40");
  EXPECT_EQ(value("Title[2]"), "(none)");   // rows only for ColCount columns
  EXPECT_EQ(value("SelMode"), "smRow");
  EXPECT_EQ(value("Normal foreground colour"), DisplayColorName(0x400000FF));
  EXPECT_EQ(l.rows[size_t(l.handlerRowsLast)].name, "OnSetEditText");
  EXPECT_EQ(TableRowDoubleClickProcedure(l, l.handlerRowsLast), "Edited");
  int selMode = -1;
  for (size_t i = 0; i < l.rows.size(); ++i)
    if (l.rows[i].name == "SelMode") selMode = int(i);
  EXPECT_EQ(TableRowDoubleClickProcedure(l, selMode), "");
  // Unchanged rows: the same command (no name: "\table(" directly followed by ",ds=").
  std::string text = TableTextFromRows(l.rows);
  EXPECT_EQ(text.rfind("\\table(,ds=cells,", 0), 0u) << text;
  EXPECT_EQ(TableTextFromRows(TablePropsFor(text.c_str()).rows), text);
  // ColCount 3, smOff, standard white picked for the grid lines.
  Set(l.rows, "ColCount", "3");
  Set(l.rows, "SelMode", "smOff");
  Set(l.rows, "Grid-line colour", PropPickedColourText(0xFF));
  text = TableTextFromRows(l.rows);
  EXPECT_NE(text.find(",cc=3"), std::string::npos) << text;
  EXPECT_NE(text.find(",sm=0"), std::string::npos) << text;
  EXPECT_NE(text.find(",glc=7"), std::string::npos) << text;
  // Default colours and empty values are left out; a table without a command gives no rows.
  EXPECT_EQ(text.find("dfc"), std::string::npos);
  EXPECT_TRUE(TablePropsFor("text \\table(x)").rows.empty());
  EXPECT_EQ(TablePickList("SelMode"), (std::vector<std::string>{"smCell", "smRow", "smColumn", "smOff"}));
}

TEST_F(PropListTest, MeterRowsWriteTheCommandThroughTheElement) {
  const std::string fresh =
      "\\meter(ATyp=thin_line,SAng=-135,EAng=135,OShape=rect,ScStart=0,ScEnd=100,LWidth=1,ScFrame=none,"
      "SmTicks=10,LgTicks=25,BStyle=none)";
  PropList l = MeterPropsFor("\\meter()");
  ASSERT_EQ(l.rows.size(), 18u);
  EXPECT_EQ(l.rows[0].name, "OuterShape");
  EXPECT_EQ(l.rows[17].name, "LineWidth");
  EXPECT_TRUE(l.rows[3].colour);
  EXPECT_EQ(MeterTextFromRows(l.rows), fresh);
  Set(l.rows, "Arrow2Type", "pointer");
  Set(l.rows, "Arrow2Color", PropPickedColourText(0x07));   // red: palette index
  std::string text = MeterTextFromRows(l.rows);
  EXPECT_NE(text.find("A2Typ=pointer"), std::string::npos) << text;
  EXPECT_NE(text.find("A2Col="), std::string::npos) << text;
  // Read back, then both set back: the keys disappear.
  PropList back = MeterPropsFor(text.c_str());
  EXPECT_EQ(MeterTextFromRows(back.rows), text);
  Set(back.rows, "Arrow2Type", "none");
  Set(back.rows, "Arrow2Color", "Default");
  EXPECT_EQ(MeterTextFromRows(back.rows), fresh);
  EXPECT_TRUE(MeterPropsFor("\\bar(1)").rows.empty());
  // A unit the command carries (the list has no row for it) is kept.
  std::string withUnit = MeterTextFromRows(MeterPropsFor("\\meter(Unit=\"rpm\")").rows, "\\meter(Unit=\"rpm\")");
  EXPECT_NE(withUnit.find(",Unit=\"rpm\""), std::string::npos) << withUnit;
  EXPECT_EQ(MeterPickList("ScaleFrame").size(), 4u);
}

// A row of the table's or the meter's list that the element would not read back as typed is refused
// naming its range (or length), so the command is not rewritten without it: ColCount "abc" dropped
// the column count and every title, ScaleEnd 1e40 became 1, LineWidth 99999 became 32767.
TEST_F(PropListTest, RowsTheElementWouldNotKeepAreRefusedNamingTheRange) {
  const char* table = "\\table(,rc=5,cc=3,t0=\"A\",t1=\"B\",t2=\"C\")";
  const char* meter = "\\meter(ScStart=0,ScEnd=100,SmTicks=10,LWidth=1)";
  const struct {
    bool meter;
    const char *row, *typed, *refusal;   // refusal null: taken
  } cases[] = {
      {false, "ColCount", "abc", "ColCount: \"abc\" is no number (a number in -16777216..16777216); ColCount stays 3."},
      {false, "ColCount", "2", nullptr},
      {false, "RowCount", "99999999999", "-16777216..16777216"},
      {false, "Title[0]", "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "41 characters are more than the 40"},
      {true, "ScaleEnd", "1e40", "ScaleEnd: \"1e40\" is outside the numbers of a 32-bit float (-3.4e38..3.4e38); ScaleEnd stays 100."},
      {true, "ScaleEnd", "250.5", nullptr},
      {true, "LineWidth", "99999", "-32768..32767"},
      {true, "SmallTicks", "abc", "SmallTicks: \"abc\" is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " \"" + c.typed + "\"");
    const char* old = c.meter ? meter : table;
    PropList l = c.meter ? MeterPropsFor(old) : TablePropsFor(old);
    Set(l.rows, c.row, c.typed);
    const std::string why = c.meter ? MeterRowsRefusal(l.rows, old) : TableRowsRefusal(l.rows, old);
    if (!c.refusal) EXPECT_EQ(why, "");
    else EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
  }
  // Untouched rows are never refused, whatever the command held.
  EXPECT_EQ(TableRowsRefusal(TablePropsFor(table).rows, table), "");
  EXPECT_EQ(MeterRowsRefusal(MeterPropsFor(meter).rows, meter), "");
}

TEST_F(PropListTest, ColourCellsAndPickerStart) {
  uint32_t bg = 0;
  bool white = false;
  EXPECT_FALSE(PropColourCell("Default", &bg, &white));
  ASSERT_TRUE(PropColourCell("0", &bg, &white));
  EXPECT_TRUE(white);
  ASSERT_TRUE(PropColourCell("15", &bg, &white));
  EXPECT_FALSE(white);
  EXPECT_EQ(PropColourPickStart("#700"), 7);
  EXPECT_EQ(PropPickedColourText(0xFF), "7");
}

}  // namespace
