// Display-line templates, the new-page template, page colour rules, the icon command and the
// polyline editing helpers.
#include "link/line_templates.h"
#include "terminal/core/key_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/display_line.h"
#include "terminal/display/poly_line.h"

namespace {

// Sets the target's display for one test and restores the constants afterwards.
struct Target {
  // This initializer runs before the constructor's body, so it copies the constants while they are
  // still unchanged. The destructor puts them back even when an ASSERT leaves the test early.
  TerminalConstantsRec saved = TerminalConstants;
  Target(int width, int height, int bitsPerPixel, int firmwareDate) {
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
    TerminalConstants.display_type = bitsPerPixel;
    TerminalConstants.firmware_comp_date = firmwareDate;
    // Cleared so that a test starts without optional graphic functions; one that needs them sets
    // the bits after constructing the Target.
    TerminalConstants.graph_funcs_s = 0;
  }
  ~Target() { TerminalConstants = saved; }
};

TEST(LineTemplates, NewButtonFollowsTheTarget) {
  // The first two targets get the button size inside the \btn text and zero in the line's fields.
  // With bit 12 of the graphic functions, or with the firmware date of the last case, the size
  // moves to the fields, here an eighth of the display: 800 x 480 gives 100 x 60.
  struct Case {
    int width, height, bpp, date, graphFuncs;
    const char* text;
    int w, h, flags;
  } cases[] = {
      {320, 240, 1, 20050101, 0, "\\btn(64,24,$02,\"New\")", 0, 0, 0},
      {240, 128, 1, 20050101, 0, "\\btn(48,24,$02,\"New\")", 0, 0, 0},
      {800, 480, 16, 20050101, 1 << 12, "\\btn($02,\"New\")", 100, 60, 8},
      {320, 240, 1, 20091127, 0, "\\btn($02,\"New\")", 40, 30, 0},
  };
  for (const Case& c : cases) {
    Target target(c.width, c.height, c.bpp, c.date);
    TerminalConstants.graph_funcs_s = c.graphFuncs;
    EEP_Command line;
    // A pattern other than zero exposes fields that the function forgets to set.
    memset(&line, 0x5A, sizeof line);
    InitNewButtonDisplayLine(&line);
    EXPECT_EQ(line.type, LINE_DISPLAY);
    EXPECT_STREQ(line.u.displ.format, c.text) << c.width;
    EXPECT_EQ(line.u.displ.width, c.w) << c.width;
    EXPECT_EQ(line.u.displ.height, c.h) << c.width;
    EXPECT_EQ(line.u.displ.flags, c.flags) << c.width;
    EXPECT_EQ(line.u.displ.font, c.width < 256 ? 0 : 5);
    EXPECT_EQ(line.u.displ.varName[0], 0);
    EXPECT_EQ(line.u.displ.fgColor, COLOR_DEFAULT);
  }
}

TEST(LineTemplates, TableAndMeterLines) {
  Target target(320, 240, 16, 20200101);
  EEP_Command line;
  // The table reaches to 16 pixels from the display's edge: 240 - 20 - 16 = 204 high.
  InitTableDisplayLine(&line, 300, 20);
  EXPECT_STREQ(line.u.displ.format,
               "\\table(SelectMe,rc=7,cc=4,bs=1,lw=1,fr=1,fc=1,t1=\"One\",t2=\"Two\",t3=\"Three\")");
  EXPECT_EQ(line.u.displ.flags, 8);
  EXPECT_EQ(line.u.displ.width, 8);     // 320 - 300 - 16 raised to the least size
  EXPECT_EQ(line.u.displ.height, 204);
  InitMeterDisplayLine(&line, 10, 20, 100, 80);
  EXPECT_EQ(line.u.displ.x, 10);
  EXPECT_EQ(line.u.displ.height, 80);
  // The wording of the meter template is left open; it only has to be recognized as a meter again.
  EXPECT_NE(line.u.displ.format[0], 0);
  EXPECT_EQ(GetLineElementKind(line.u.displ.format, 1), ELEM_METER);
}

TEST(LineTemplates, PolylineShapes) {
  Target target(320, 240, 16, 20200101);
  EEP_Command line;
  // Without a line to fill, the call just reports how many points the shape has.
  EXPECT_EQ(CreatePolylineElement(nullptr, 5, 0, nullptr, 0, 0, 0, 0), 36);
  // Mind the argument order: x comes third, then after the text and one more value height before
  // width, and y last. That makes this shape 200 wide and 100 high at (7, 9).
  EXPECT_EQ(CreatePolylineElement(&line, 5, 7, nullptr, 0, 100, 200, 9), 36);
  const std::string text = line.u.displ.format;
  // The list closes with the last point's bracket and the command's own; a separator left behind
  // the last point would show up as ",)".
  EXPECT_EQ(text.substr(text.size() - 2), "))");
  EXPECT_EQ(text.find(",)"), std::string::npos);
  EXPECT_EQ(line.u.displ.x, 7);
  EXPECT_EQ(line.u.displ.y, 9);
  EXPECT_EQ(line.u.displ.bgColor, COLOR_TRANSPARENT);
  EXPECT_EQ(line.u.displ.bgColor2, 4u);
  // The points scaled from the 0..99 square into 200 x 100.
  PolyLineDef def{};
  const char* end = nullptr;
  ASSERT_EQ(ParsePolyLine(text.c_str(), &end, 0, &def), 1);
  ASSERT_EQ(def.count, 36) << text;
  // Scaling multiplies by the size, divides by 99 and drops the fraction: 50 * 200 / 99 gives 101
  // and 95 * 200 / 99 gives 191.
  EXPECT_EQ(def.points[0].x, 101);   // template (50, 5)
  EXPECT_EQ(def.points[0].y, 5);
  EXPECT_EQ(def.points[9].x, 191);   // template (95, 50)
  EXPECT_EQ(def.points[9].y, 50);

  EXPECT_EQ(CreatePolylineElement(&line, 4, 0, nullptr, 0, 50, 50, 0), 4);
  // This shape takes its points from the text. The size passed is zero, so the width and height
  // checked below must come from the function itself.
  EXPECT_EQ(CreatePolylineElement(&line, 9, 0, "AB", 0, 0, 0, 0), 2);
  EXPECT_GT(line.u.displ.width, 0);
  EXPECT_GT(line.u.displ.height, 0);
}

TEST(LineTemplates, NewPageOnWideDisplay) {
  Target target(800, 480, 16, 20200101);
  TerminalConstants.touch_panel_s = 1;   // a touch screen: the pages turn with buttons
  static EEP_PageDef page;
  memset(&page, 0, sizeof page);
  page.header.designWidth = 800;
  page.header.designHeight = 480;
  EXPECT_EQ(NewPageTemplate(&page, 7), 1);
  const EEP_DisplDef& title = page.lines[0].u.displ;
  EXPECT_STREQ(title.varName, "pn");
  EXPECT_STREQ(title.format, "Page #* :");
  EXPECT_EQ(title.y, 8);
  EXPECT_EQ(title.zoomX, 30);
  EXPECT_EQ(title.zoomY, 24);
  // The walk covers the value lines behind the title and stops at the first line of another kind.
  // Afterwards last is the index of the final value line, and the two buttons are expected right
  // behind it.
  int last = -1, previousY = -1, varLines = 0;
  for (int n = 1; n < MAX_COMMANDS_PER_PAGE && page.lines[n].type == LINE_DISPLAY; ++n) {
    const EEP_DisplDef& d = page.lines[n].u.displ;
    if (strcmp(d.varName, "<SelectMe>") != 0) break;
    if (previousY >= 0) {
      EXPECT_EQ(d.y - previousY, 40);
    }
    EXPECT_EQ(d.x, 150);
    EXPECT_EQ(d.font, 7);
    previousY = d.y;
    last = n;
    ++varLines;
  }
  EXPECT_GT(varLines, 5);
  // The values must end above the buttons, which start at 400, five sixths of the height.
  EXPECT_LT(previousY, 399);
  const EEP_Command& prev = page.lines[last + 1];
  const EEP_Command& next = page.lines[last + 2];
  EXPECT_STREQ(prev.name, "btnPrev");
  EXPECT_STREQ(next.name, "btnNext");
  EXPECT_EQ(prev.u.displ.y, 400);
  EXPECT_EQ(next.u.displ.y, 400);
  EXPECT_EQ(prev.u.displ.x, 20);
  // The right button keeps the left one's margin: 800 - 100 - 20 = 680.
  EXPECT_EQ(next.u.displ.x, 680);
  EXPECT_EQ(prev.u.displ.width, 100);
  EXPECT_EQ(prev.u.displ.height, 60);
  EXPECT_STREQ(prev.u.displ.format, "\\btn($4,\"\\x1B\",0,g(pn-1),er=12)");
  EXPECT_STREQ(next.u.displ.format, "\\btn($4,\"\\x1A\",0,g(pn+1),er=12)");

  // A full page: the template stops and says so.
  for (EEP_Command& line : page.lines) line.type = LINE_COMMAND;
  EXPECT_EQ(NewPageTemplate(&page, 1), 0);
  EXPECT_EQ(FindFreeLineSlot(&page), -1);
}


// Without a touch screen the value lines are read/write and the pages turn with menu items at the
// buttons' places: on the first and the last function key, or, without function keys, with the
// menu cursor and ENTER only.
TEST(LineTemplates, NewPageOnKeyOnlyTargets) {
  // A null key name stands for a target without function keys, where the access field of the menu
  // item must be 0.
  struct Case {
    int width, height, supportedKeys;
    const char* prevKey;
    const char* nextKey;
    int nextX;
  } cases[] = {{128, 64, 211, "F1", "F3", 109}, {320, 240, 214, "F1", "F6", 272}, {128, 160, 240, nullptr, nullptr, 109}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " keys " + std::to_string(c.supportedKeys));
    Target target(c.width, c.height, 1, 20200101);
    TerminalConstants.touch_panel_s = 0;
    TerminalConstants.supported_keys = c.supportedKeys;
    static EEP_PageDef page;
    // The static page still holds the previous case's lines, which would be counted again without
    // this.
    memset(&page, 0, sizeof page);
    page.header.designWidth = static_cast<int16_t>(c.width);
    page.header.designHeight = static_cast<int16_t>(c.height);
    EXPECT_EQ(NewPageTemplate(&page, 7), 1);
    int values = 0;
    // The items are looked up by name, since the number of value lines before them depends on the
    // display.
    const EEP_Command *prev = nullptr, *next = nullptr;
    for (const EEP_Command& line : page.lines) {
      if (line.type != LINE_DISPLAY) continue;
      if (strcmp(line.u.displ.varName, "<SelectMe>") == 0) {
        ++values;
        EXPECT_EQ(line.u.displ.access, 1);
      }
      if (strcmp(line.name, "btnPrev") == 0) prev = &line;
      if (strcmp(line.name, "btnNext") == 0) next = &line;
    }
    EXPECT_GT(values, 0);
    // The loop below dereferences both pointers, so a missing item has to end the test here.
    ASSERT_TRUE(prev && next);
    for (const EEP_Command* item : {prev, next}) {
      EXPECT_EQ(item->u.displ.flags, 0x02);   // a menu item, no button
      EXPECT_EQ(strstr(item->u.displ.format, "\\bt"), nullptr);
      // Integer division: 64 * 5 / 6 is 53, 160 * 5 / 6 is 133.
      EXPECT_EQ(item->u.displ.y, c.height * 5 / 6);
    }
    EXPECT_STREQ(prev->u.displ.varName, "g(pn-1)");
    EXPECT_STREQ(next->u.displ.varName, "g(pn+1)");
    EXPECT_STREQ(prev->u.displ.format, "\\x1B");
    EXPECT_STREQ(next->u.displ.format, "\\x1A");
    EXPECT_EQ(prev->u.displ.access, c.prevKey ? KeyNameToCode(c.prevKey) : 0);
    EXPECT_EQ(next->u.displ.access, c.nextKey ? KeyNameToCode(c.nextKey) : 0);
    EXPECT_EQ(next->u.displ.x, c.nextX);
  }
}

TEST(LineTemplates, PageColourRules) {
  Page_Header h{};
  // Text and background share one colour in both modes, which would make the page unreadable. The
  // rule puts 0 on 7 by day and 7 on 0 by night, and cuts the update time to 5000.
  h.textColorDay = h.bgColorDay = h.textColorNight = h.bgColorNight = 4;
  h.updateTime = 9000;
  FixPageHeaderColors(&h);
  EXPECT_EQ(h.textColorDay, 0u);
  EXPECT_EQ(h.bgColorDay, 7u);
  EXPECT_EQ(h.textColorNight, 7u);
  EXPECT_EQ(h.bgColorNight, 0u);
  EXPECT_EQ(h.updateTime, 5000);

  static EEP_PageDef page;
  memset(&page, 0, sizeof page);
  page.header.textColorDay = 3;
  page.header.textColorNight = 5;
  auto display = [](EEP_Command& line, const char* text, tColor fc, tColor bc, tColor b2) {
    InitDisplayLineWithText(&line, text);
    line.u.displ.fgColor = fc;
    line.u.displ.bgColor = bc;
    line.u.displ.bgColor2 = b2;
  };
  display(page.lines[0], "\\btn(\"Go\")", 1, 2, 3);
  display(page.lines[1], "Text", 1, 2, 3);
  display(page.lines[2], "Text", 1, 2, 2);
  // In order: text and background by day, text and background by night, then text and the two
  // backgrounds of buttons. COLOR_DEFAULT in a slot leaves the page's own value alone. The array
  // is static because the hook returns a pointer to it.
  static const int32_t colours[7] = {0, 7, static_cast<int32_t>(COLOR_DEFAULT), 1, 5, 9, 10};
  SimHostService.harmonizedColours = [] { return colours; };
  HarmonizePageColors(&page);
  SimHostService.harmonizedColours = nullptr;
  EXPECT_EQ(page.header.textColorDay, 0u);
  EXPECT_EQ(page.header.bgColorDay, 7u);
  EXPECT_EQ(page.header.textColorNight, 5u);   // not set in the template: kept
  EXPECT_EQ(page.header.bgColorNight, 1u);
  // The template's button text colour is 5, the same as the night text colour kept above, so it is
  // stored as the default.
  EXPECT_EQ(page.lines[0].u.displ.fgColor, COLOR_DEFAULT);   // equals the night text colour
  EXPECT_EQ(page.lines[0].u.displ.bgColor, 9u);
  EXPECT_EQ(page.lines[0].u.displ.bgColor2, 10u);
  EXPECT_EQ(page.lines[1].u.displ.fgColor, COLOR_DEFAULT);
  // Two different backgrounds on a plain text line are kept; two equal ones, as on the next line,
  // are both reset to the default.
  EXPECT_EQ(page.lines[1].u.displ.bgColor, 2u);
  EXPECT_EQ(page.lines[2].u.displ.bgColor, COLOR_DEFAULT);
  EXPECT_EQ(page.lines[2].u.displ.bgColor2, COLOR_DEFAULT);

  int at = 0;
  EXPECT_EQ(FindButtonCommand("ab\\btn(1)", &at), 1);
  // The index points behind the command's name: 2 characters plus the 4 of \btn give 6, and the
  // shorter \bt gives 5.
  EXPECT_EQ(at, 6);
  EXPECT_EQ(FindButtonCommand("ab\\bt(1)", &at), 1);
  EXPECT_EQ(at, 5);
  // A control character before the command ends the search.
  EXPECT_EQ(FindButtonCommand("ab\r\\btn(1)", &at), 0);
}

TEST(LineTemplates, IconCommand) {
  IconCommandInfo icon;
  // Alternatives are separated by colons, each with its value in brackets and a name that may be
  // quoted. The last one has no value, so it gets -1 and becomes the default. The text behind the
  // comma is the expression for inverting.
  EXPECT_EQ(ParseIconCommand("x \\i(1)On:(0)\"Off 2\":Other,blink", &icon), 1);
  EXPECT_EQ(icon.count, 3);
  EXPECT_EQ(icon.value[0], 1);
  EXPECT_EQ(icon.value[1], 0);
  EXPECT_EQ(icon.value[2], -1);
  EXPECT_STREQ(icon.name[1], "Off 2");
  EXPECT_EQ(icon.defaultIndex, 2);
  EXPECT_EQ(icon.invert, 1);
  EXPECT_STREQ(icon.invertExpr, "blink");
  // An alternative without a value ends the list.
  EXPECT_EQ(ParseIconCommand("\\iA:(1)B", &icon), 1);
  EXPECT_EQ(icon.count, 1);
  // A text without an icon command is no error: the result is still 1, with an empty list.
  EXPECT_EQ(ParseIconCommand("no icon", &icon), 1);
  EXPECT_EQ(icon.count, 0);
  // Nine alternatives meet a list of eight, which the result 0 reports.
  EXPECT_EQ(ParseIconCommand("\\i(0)a:(1)b:(2)c:(3)d:(4)e:(5)f:(6)g:(7)h:(8)i", &icon), 0);
  EXPECT_EQ(icon.count, 8);
  EXPECT_STREQ(icon.name[7], "i");   // the ninth name lands in the last slot
}

TEST(LineTemplates, PolylineEditing) {
  // The value t is the position along the line, 0 at the first point and 1 at the second, and is
  // not limited to that range. The distance is measured to the nearer end outside it: (13, 4) has
  // t = 1.3 and lies 5 from (10, 0). Two equal points give t = -1 and the distance to that point.
  struct Case {
    double x1, y1, x2, y2, px, py, t, distance;
  } cases[] = {
      {5, 5, 5, 5, 8, 9, -1, 5},   {0, 0, 10, 0, 5, 3, 0.5, 3},
      {0, 0, 10, 0, -3, 4, -0.3, 5}, {0, 0, 10, 0, 13, 4, 1.3, 5},
  };
  for (const Case& c : cases) {
    double t = 0;
    // The second end point is passed before the first.
    EXPECT_DOUBLE_EQ(DistanceToSegment(&t, c.x2, c.y2, c.x1, c.y1, c.px, c.py), c.distance);
    EXPECT_NEAR(t, c.t, 1e-12);
  }

  static PolyLineDef def;
  memset(&def, 0, sizeof def);
  PolyPoint* p = PolyPointInsert(&def, -1, 4, 5);   // an empty list becomes one point
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(def.count, 1);
  // Marks the only point as the end of its group, so that the next insertion has a flag to hand
  // over.
  def.points[0].flags |= PL_GROUP_END;
  // An index behind the list appends. The flag moves with the copy, since the old point no longer
  // ends the group.
  PolyPointInsert(&def, 7, 6, 7);                    // appended: a copy of the last point
  EXPECT_EQ(def.count, 2);
  EXPECT_EQ(def.points[0].flags & PL_GROUP_END, 0);
  EXPECT_EQ(def.points[1].flags & PL_GROUP_END, PL_GROUP_END);
  EXPECT_EQ(def.points[1].x, 6);
  PolyPointInsert(&def, 0, 1, 2);                    // inserted in front
  EXPECT_EQ(def.count, 3);
  EXPECT_EQ(def.points[0].x, 1);
  EXPECT_EQ(def.points[1].x, 4);
  // The result is the number of points left, also when the index matches none.
  EXPECT_EQ(PolyPointDelete(&def, 1), 2);
  EXPECT_EQ(def.points[1].x, 6);
  EXPECT_EQ(PolyPointDelete(&def, 5), 2);            // no such point: nothing lost
  EXPECT_EQ(PolyPointDelete(&def, 0), 1);
  EXPECT_EQ(PolyPointDelete(&def, 0), 0);
}

TEST(LineTemplates, ElementsWithSize) {
  // The two arrays run in parallel: text, icon and diagram are the kinds expected to have no size
  // of their own.
  const int kinds[] = {ELEM_TEXT, ELEM_ICON, ELEM_BUTTON, ELEM_BAR, ELEM_DIAGRAM, ELEM_PANEL,
                       ELEM_TABLE, ELEM_POLYLINE, ELEM_METER, ELEM_CANVAS};
  const int sized[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ElementHasSize(kinds[i]), sized[i]) << kinds[i];
}

}  // namespace
