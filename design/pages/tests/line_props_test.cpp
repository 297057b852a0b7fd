// The property panel, the Button and Icon tabs' commands, the page header and page navigation.
#include <algorithm>
#include <cstring>

#include "design/pages/button_icon_props.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/line_props_panel.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_header.h"
#include "design/pages/tests/page_test_support.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/display/display_line.h"
#include "terminal/script/script_host.h"

namespace {

// Fixture for the panel and command tests. Each test starts with page 1 of pages 0..4 current and
// a single display line at index 0, which is also the one line listed in the grid. The view
// functions read this global state on each call, so a test changes Line() or TerminalConstants and
// simply asks again.
class LineProps : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 4);
    SetCurrentPageNr(1);
    SetLine(1, 0, LINE_DISPLAY);
    view.SetGridLines(GRID_DISPLAY_LINES, {0});
    view.selected[GRID_DISPLAY_LINES] = 1;
    // A date late enough for the short command syntax. ButtonCommandRebuilt sets an earlier one to
    // reach the longer form, in which the size stands inside the command.
    TerminalConstants.firmware_comp_date = 20200101;
  }
  static EEP_DisplDef& Line() { return APPL_GetPageLine(1, 0)->u.displ; }
  // Copies without a length check, so f has to fit the line's format array including its
  // terminator.
  static void SetFormat(const char* f) { std::strcpy(Line().format, f); }
};

// The command in the format decides item and tab, even with text before it: "ab \\bar(...)" gives
// item 3 and the bar graph tab just like "\\b(...)". A kind may share a tab with plain text and
// still differ in its item, as the panel does with item 6 on the text tab. Plain text and icons
// leave the size fields disabled.
TEST_F(LineProps, KindSelectsItemAndTab) {
  struct Case {
    const char* format;
    int typeItem, tab;
    bool sized;
  } cases[] = {
      {"plain %d", 0, LPT_TEXT, false},
      {"\\li(0,0,10,10)", 0, LPT_TEXT, true},
      {"\\b(20,20,$54,5,0,0,0,100)", 3, LPT_BARGRAPH, true},
      {"ab \\bar($54,5,0,0,0,100)", 3, LPT_BARGRAPH, true},
      {"\\panel(bo=0,bi=0)", 6, LPT_TEXT, true},
      {"\\i\"X\"", 1, LPT_ICON, false},
      {"\\table(1)", 7, LPT_TABLE, true},
  };
  for (const Case& c : cases) {
    SetFormat(c.format);
    LinePropsView v = LinePropsFor(0);
    // Fatal on purpose, since the fields compared next describe nothing while the panel is hidden.
    ASSERT_TRUE(v.visible) << c.format;
    EXPECT_EQ(v.typeItem, c.typeItem) << c.format;
    EXPECT_EQ(v.activeTab, c.tab) << c.format;
    EXPECT_EQ(v.sizeEnabled, c.sized) << c.format;
  }
  EXPECT_FALSE(LinePropsFor(1).visible);     // no display line
  EXPECT_FALSE(LinePropsFor(150).visible);
}

// Both functions work from TerminalConstants as it stands at the call. The caps value is a
// snapshot, so it has to be fetched again after the constants change.
TEST_F(LineProps, CapabilitiesShowAndEnable) {
  TerminalConstants.graph_funcs_s = 0x20;   // no button tab
  TerminalConstants.display_type = 1;
  TerminalConstants.display_width = 128;
  TerminalConstants.text_zoom_s = 0;
  PanelCapabilities caps = PanelCapabilitiesNow();
  EXPECT_FALSE(caps.coloursEnabled);
  EXPECT_FALSE(caps.zoomEnabled);
  // The highest coordinate is the last pixel column, so a width of 128 gives 127.
  EXPECT_EQ(caps.maxX, 127);
  SetFormat("\\btn($1,\"Go\",0,)");
  EXPECT_TRUE(LinePropsFor(0).tabVisible[LPT_BUTTON]);    // a button line shows its tab
  SetFormat("text");
  EXPECT_FALSE(LinePropsFor(0).tabVisible[LPT_BUTTON]);   // hidden again for a text line
  // Zoom and display type change together before the next read, so this half shows that the pair
  // enables both features, not which of them drives which.
  TerminalConstants.text_zoom_s = 1;
  TerminalConstants.display_type = 8;
  caps = PanelCapabilitiesNow();
  EXPECT_TRUE(caps.coloursEnabled);
  EXPECT_TRUE(caps.zoomEnabled);
}

// The combo starts with two fixed entries, 0 for none and 1 for an expression, so the variable in
// slot 0 is item 2. "Speed*2" contains a known name but is no name itself and therefore counts as
// an expression, which hides the combo. The placeholder and an empty field both count as none.
TEST_F(LineProps, VariableExpressionOrMenuEvent) {
  EEP_VarDef* v = VAR_GetDef(0);
  std::memset(v, 0, sizeof *v);
  std::strcpy(v->name, "Speed");
  // The name was written straight into the definition, so the index is built afterwards, from the
  // finished name.
  VAR_BuildNameIndex();
  TerminalConstants.max_nr_of_variables = 255;
  struct Case {
    const char* vn;
    uint8_t flags;
    int item;
    bool combo;
    const char* label;
  } cases[] = {
      {"Speed", 0, 2, true, "Variable"},
      {"Speed*2", 0, 1, false, "Expression"},
      {"<SelectMe>", 0, 0, true, "Variable"},
      {"", 0, 0, true, "Variable"},
      {"page2", LFL_MENU_ITEM, 0, false, "Menu Event"},
  };
  for (const Case& c : cases) {
    std::strcpy(Line().varName, c.vn);
    // A menu line keeps its reaction in the same varName field. The flag, not the text, therefore
    // decides that "page2" is labelled as a menu event.
    Line().flags = c.flags;
    LinePropsView p = LinePropsFor(0);
    EXPECT_EQ(p.varItem, c.item) << c.vn;
    EXPECT_EQ(p.showVarCombo, c.combo) << c.vn;
    EXPECT_EQ(p.varLabel, c.label) << c.vn;
  }
  // The last case left LFL_MENU_ITEM set; it is cleared so that the access checks run on an
  // ordinary line.
  Line().flags = 0;
  Line().access = 4;
  // An access value without an entry in the list selects nothing instead of the nearest entry.
  EXPECT_EQ(LinePropsFor(0).accessItem, -1);
  Line().access = 1;
  EXPECT_EQ(LinePropsFor(0).accessItem, 1);
}

// Three outcomes for a name: an int constant gets the normal window colour, a constant of another
// type purple, an unknown name red.
TEST_F(LineProps, ControlIdentifierColoursFromTheCompiledScript) {
  const char* source = "const\n int ID_OK = 5;\n string ID_TEXT = \"x\";\nendconst\n";
  // A result of 0 means the script compiled. The colour function is given no script, it looks
  // names up in what this call left behind, so the compilation has to come first.
  ASSERT_EQ(CompileScript(source, static_cast<int>(std::strlen(source)), nullptr, 2), 0);
  EXPECT_EQ(ControlIdColourFor("ID_OK"), CID_WINDOW);
  EXPECT_EQ(ControlIdColourFor("ID_TEXT"), CID_PURPLE);
  EXPECT_EQ(ControlIdColourFor("ID_NONE"), CID_RED);
  EXPECT_EQ(ControlIdColourFor("12"), CID_WINDOW);   // numbers are not checked
}

// The pick list of control identifiers: the global int constants, the one typed selected; other
// constants, arrays and variables are not offered.
TEST_F(LineProps, ControlIdentifierListHoldsTheIntConstants) {
  const char* source = "const\n int ID_OK = 5;\n int ID_ROW[] = {1, 2};\n string ID_TEXT = \"x\";\n"
                       " float ID_F = 1.5;\n int ID_CANCEL = 6;\nendconst\nvar\n int ID_VAR;\nendvar\n";
  ASSERT_EQ(CompileScript(source, static_cast<int>(std::strlen(source)), nullptr, 2), 0);
  ListFill ids = ScriptControlIdItems("ID_CANCEL");
  // The order of the list is not part of the contract, so a sorted copy is compared. The selected
  // index is checked against the unsorted list, because that is the one it refers to.
  std::vector<std::string> sorted = ids.items;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"ID_CANCEL", "ID_OK"}));
  ASSERT_GE(ids.selected, 0);
  EXPECT_EQ(ids.items[size_t(ids.selected)], "ID_CANCEL");
  EXPECT_EQ(ScriptControlIdItems("ID_NONE").selected, -1);
}

// Item 6 turns the line into a multi-line text panel. The return value tells whether the choice
// was handled here; item 2 is turned down and the format stays as it was.
TEST_F(LineProps, MultiLineTextPanelChoice) {
  SetFormat("ab \\btn($1,\"Go\",0,)");
  EXPECT_TRUE(CB_DispLineTypeSelect(6, "ab \\btn($1,\"Go\",0,)"));
  // The whole format is replaced, the leading "ab " as well as the button command.
  EXPECT_STREQ(Line().format, "\\panel(bo=0,bi=0)");
  SetFormat("\\panel(bo=2)");
  EXPECT_TRUE(CB_DispLineTypeSelect(6, "\\panel(bo=2)"));
  // A line that already is a panel keeps its own parameters: bo=2 is not reset to the default
  // bo=0.
  EXPECT_STREQ(Line().format, "\\panel(bo=2)");
  EXPECT_FALSE(CB_DispLineTypeSelect(2, "\\panel(bo=2)"));
  EXPECT_STREQ(Line().format, "\\panel(bo=2)");
}

// Round trip of a button command: ButtonTabFor takes it apart, the test copies the parts into the
// input as the tab would, and BuildButtonCommand puts them together again. The parsed view is
// passed along with the input because it belongs to the command being rebuilt.
TEST_F(LineProps, ButtonCommandRebuilt) {
  const char* format = "Hi \\bt($4,(a>1)?\"One\":(b)?\"Two\":(c)?\"Three\":\"Def\",13,script.Go,er=5) tail";
  ButtonTabView v = ButtonTabFor(format, 2);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.style, 4);
  // The caption after the last colon, which has no condition, is the default and goes to text0;
  // the conditional ones are numbered from 1 in their order.
  EXPECT_EQ(v.text0, "Def");
  EXPECT_EQ(v.cond1, "a>1");
  EXPECT_EQ(v.text2, "Two");
  EXPECT_TRUE(v.alt2);
  // Key code 13 is shown by name. Building turns "ENTER" back into 13, so the edit's text can be
  // handed over unchanged.
  EXPECT_EQ(v.hotkey, "ENTER");
  EXPECT_EQ(v.reaction, "script.Go");

  ButtonTabInput in;
  in.format = format;
  in.styleItem = v.style;
  in.text0 = v.text0;
  in.alt1 = true;
  in.cond1 = v.cond1;
  in.text1 = v.text1;
  in.alt2 = false;   // cleared: dropped although its edits hold text
  in.cond2 = v.cond2;
  in.text2 = v.text2;
  in.hotkey = v.hotkey;
  in.reaction = v.reaction;
  BuiltCommand b = BuildButtonCommand(in, v);
  ASSERT_TRUE(b.store) << b.message;
  // Just the second alternative is gone. The third, (c)?"Three", has no input set here and still
  // survives, as do er=5 and the text on both sides, while the short name \\bt is written as
  // \\btn.
  EXPECT_EQ(b.text, "Hi \\btn($4,(a>1)?\"One\":(c)?\"Three\":\"Def\",13,script.Go,er=5) tail");

  // The assistant's navigation button rebuilt for a new size keeps its caption's character code.
  const char* arrow = "\\btn($4,\"\\x1B\",0,g(pn-1),er=8)";
  ButtonTabView a = ButtonTabFor(arrow, 22);
  ButtonTabInput ain;
  ain.format = arrow;
  ain.styleItem = a.style;
  ain.text0 = a.text0;
  ain.hotkey = a.hotkey;
  ain.reaction = a.reaction;
  ain.widthText = "50";
  ain.heightText = "40";
  b = BuildButtonCommand(ain, a);
  ASSERT_TRUE(b.store) << b.message;
  // In the short syntax the size is not part of the text: 50 comes back in b.width and the command
  // itself is identical to the old one.
  EXPECT_EQ(b.text, arrow);
  EXPECT_EQ(b.width, 50);

  // Without the short syntax the size fields' texts stand as they are, even empty.
  TerminalConstants.firmware_comp_date = 20000101;
  TerminalConstants.display_type = 1;
  in.widthText = "";
  in.heightText = "20";
  in.styleItem = 1;
  in.format = "\\bt(1,\"x\",0,)";
  b = BuildButtonCommand(in, ButtonTabFor("\\bt(1,\"x\",0,)", 2));
  // The empty width leaves nothing before the first comma, and style 1 is written with three
  // digits as $001. The third alternative and er=5 are missing because format and view now both
  // come from the plain command.
  EXPECT_EQ(b.text, "\\btn(,20,$001,(a>1)?\"One\":\"Def\",13,script.Go)");

  // Leading text of 40 characters: nothing is built.
  in.format = std::string(40, 'p') + "\\btn($1,\"x\",0,)";
  b = BuildButtonCommand(in, v);
  EXPECT_FALSE(b.store);
  EXPECT_EQ(b.message, "Total format string gets too long");
  // Captions that do not fit: nothing is stored (they are not left out of a command stored anyway).
  in.format = "\\btn($1,\"x\",0,)";
  // Five fields of 63 characters make 315 before any quotes, parentheses or separators are added.
  in.text0 = std::string(63, 'c');
  in.cond1 = std::string(63, 'd');
  in.text1 = std::string(63, 'e');
  in.alt2 = true;
  in.cond2 = std::string(63, 'f');
  in.text2 = std::string(63, 'g');
  b = BuildButtonCommand(in, v);
  EXPECT_EQ(b.message, "String expression gets too long");
  EXPECT_FALSE(b.store);
}

// Ticked cases with an icon are written as (value)"icon" in their order, followed by the default
// icon after the last colon. Here just case 0 qualifies; case 2 has an icon but is not ticked.
TEST_F(LineProps, IconCommandBuilt) {
  IconTabInput in;
  in.format = "ab\\i(1)\"Old\":\"X\"";
  in.defaultIcon = "Off";
  in.cases[0] = {true, "1", "On"};
  in.cases[1] = {true, "2", ""};    // no icon chosen: left out
  in.cases[2] = {false, "3", "Three"};
  in.invert = true;
  struct Case {
    const char* expr;
    const char* result;
  } cases[] = {{"", "ab\\i(1)\"On\":\"Off\",(v)"}, {"(a>1)", "ab\\i(1)\"On\":\"Off\",(a>1)"}, {"a", "ab\\i(1)\"On\":\"Off\",(a)"}};
  // The invert expression ends up in exactly one pair of parentheses: empty becomes (v), "a"
  // becomes (a), and "(a>1)" is not wrapped a second time.
  for (const Case& c : cases) {
    in.invertExpr = c.expr;
    BuiltCommand b = BuildIconCommand(in);
    EXPECT_TRUE(b.store);
    EXPECT_EQ(b.text, c.result);
  }
  // Without a default icon nothing is stored, although case 0 is still complete.
  in.defaultIcon.clear();
  EXPECT_FALSE(BuildIconCommand(in).store);
}

// The text behind the icon command stays, whatever form the command had; a line that would grow
// beyond what it holds keeps its text.
TEST_F(LineProps, IconCommandKeepsTheTextBehindIt) {
  IconTabInput in;
  in.defaultIcon = "diamond";
  in.cases[0] = {true, "2", "On"};
  // The old command must be measured exactly to find where the text behind it starts. An unquoted
  // name ends at the blank, so the second \\idiamond in the first case is left alone. An old
  // invert part such as ",(v>2)" belongs to the command and goes with it, as invert is not set
  // here. In the last case a line of 500 characters would grow to 514, since 5 characters are
  // replaced by 19.
  struct Case {
    std::string format, result;
  } cases[] = {
      {"\\idiamond icon \\z2\\idiamond", "\\i(2)\"On\":\"diamond\" icon \\z2\\idiamond"},
      {"ab\\i(1)\"x\":\"y\",(v>2) tail", "ab\\i(2)\"On\":\"diamond\" tail"},
      {"\\i(1)x:(2)y:z,v\\z1", "\\i(2)\"On\":\"diamond\"\\z1"},
      {"\\i\"x\"", "\\i(2)\"On\":\"diamond\""},
      {"\\i\"x\"" + std::string(495, 't'), ""},
  };
  for (const Case& c : cases) {
    in.format = c.format;
    BuiltCommand b = BuildIconCommand(in);
    // An empty result in the table marks the case that must be refused.
    EXPECT_EQ(b.store, !c.result.empty()) << c.format;
    if (b.store) EXPECT_EQ(b.text, c.result) << c.format;
    else EXPECT_NE(b.message.find("too long"), std::string::npos) << b.message;
  }
}

// The caption carries the handler's name without its "script." prefix; a reaction that is no
// script call leaves the item disabled.
TEST_F(LineProps, ReactionJumpItem) {
  ReactionJumpItem item = ReactionJumpItemFor("script.OnGo");
  EXPECT_TRUE(item.enabled);
  EXPECT_EQ(item.caption, "Jump to implementation of 'OnGo'");
  EXPECT_FALSE(ReactionJumpItemFor("goto page2").enabled);
}

// Fixture for header and navigation tests, with page 1 of pages 0..4 current. Header() gives
// access to the live header, InputFor() yields the dialog's input as it would be without any
// edits, and Answer() prepares the reply to a message box.
class PageHeader : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 4);
    SetCurrentPageNr(1);
    // Non-zero grants the inverse screen flag; WrittenWithinItsLimits sets it to 0 to see that
    // flag dropped.
    TerminalConstants.graph_funcs_s = 1;
    ToolSettings.EditorAlertOnDifferentScreenSize = 1;
    // The answers are global and would otherwise carry over, so that a page answered in one test
    // might not be asked about in the next.
    std::memset(ScreenSizeAdaptAnswers, 0, sizeof ScreenSizeAdaptAnswers);
  }
  // A reference into the page itself: writing through it changes what the code under test reads.
  static Page_Header& Header(int page = 1) { return APPL_GetPage(page)->header; }
  // Has to be queued before the call that opens the box; dialogs.asked records the boxes that were
  // shown.
  void Answer(int result) {
    ScriptedDialogs::Answer a;
    a.result = result;
    dialogs.boxes.push_back(a);
  }
  // Starts from the header's present values, so a test can alter one field and have the others
  // written back unchanged. Values set in the header afterwards are not reflected.
  static PageHeaderInput InputFor(int page) {
    PageHeaderView v = PageHeaderFor(page);
    PageHeaderInput in;
    in.name = v.name;
    in.group = v.group;
    in.subgroup = v.subgroup;
    in.interval = v.interval;
    in.filler = v.filler;
    in.flags = v.flags;
    in.textDay = DisplayColorToText(v.textDay);
    in.bgDay = DisplayColorToText(v.bgDay);
    in.textNight = DisplayColorToText(v.textNight);
    in.bgNight = DisplayColorToText(v.bgNight);
    return in;
  }
};

TEST_F(PageHeader, WrittenWithinItsLimits) {
  PageHeaderInput in = InputFor(1);
  in.interval = "7000";
  in.group = "300";
  in.name = "ABCDEFGHIJKLMNOPQRST";
  in.flags = 0x20 | 0x01;
  in.textDay = "nonsense";   // keeps the old colour
  // These header values are set after InputFor has read the page, so the old values expected below
  // can come from the header alone.
  Header().textColorDay = 3;
  TerminalConstants.graph_funcs_s = 0;
  Header().group = 6;
  Header().updateTime = 100;
  // A name longer than the header holds is refused whole (a cut one names another page), first.
  EXPECT_EQ(ApplyPageHeader(in, false), "Page name: 20 characters are more than the 16 it holds; Page name stays \"P1\".");
  EXPECT_EQ(std::string(Header().name), "P1");
  in.name = "ABCDEFGHIJKLMNOP";
  // Exactly 16 characters fit, so the name passes and the group is the next refusal. The interval
  // 7000 is refused as well, but the returned text names just the first problem.
  EXPECT_EQ(ApplyPageHeader(in, false), "Group: \"300\" is outside 0..255; Group stays 6.");
  EXPECT_EQ(Header().updateTime, 100);
  EXPECT_EQ(Header().group, 6);
  // Fields are applied one by one: the good name is stored although the group was refused in the
  // same call.
  EXPECT_EQ(std::string(Header().name), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Header().flags & 0xFF, 0x01);   // inverse screen needs the capability
  EXPECT_EQ(Header().textColorDay, 3u);
  // The accepted fields were written, so the program counts as modified despite the refusals.
  EXPECT_EQ(ProgramModified, 1);
  in.interval = "0";
  in.name = " blank";   // keeps the old name
  // Group still holds "300" and is refused again, which is why the return value is not compared
  // here.
  ApplyPageHeader(in, true);
  EXPECT_EQ(Header().updateTime, 0);
  EXPECT_EQ(std::string(Header().name), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(SelectedPageCopyNr, 1);
  EXPECT_EQ(PageHeaderFor(1).designedFor, "0 * 0 Pixel");
  EXPECT_EQ(PageHeaderFor(99).name, "not valid");
}

// Group, subgroup and update interval at their edges: in range taken, one past or text refused with
// the range while the header keeps its value; an empty field is 0.
TEST_F(PageHeader, NumberFieldsKeepOrRefuse) {
  const struct {
    int field;   // 0 group, 1 subgroup, 2 update interval
    const char* text;
    int taken;   // -1 refused
  } cases[] = {{0, "0", 0},      {0, "255", 255},  {0, "", 0},        {0, "256", -1},  {0, "300", -1},
               {0, "-1", -1},    {0, "abc", -1},   {0, "99999999999", -1},
               {1, "0", 0},      {1, "255", 255},  {1, "", 0},        {1, "256", -1},  {1, "-1", -1},
               {1, "abc", -1},
               {2, "0", 0},      {2, "5000", 5000}, {2, "", 0},       {2, "5001", -1}, {2, "7000", -1},
               {2, "-1", -1},    {2, "abc", -1},   {2, "99999999999", -1}};
  const char* const range[3] = {"0..255", "0..255", "0..5000"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
    // Set anew for each case, because an accepted value stays in the live header. The three differ
    // from one another, so a value written to the wrong field would show.
    Header().group = 6;
    Header().subGroup = 7;
    Header().updateTime = 100;
    PageHeaderInput in = InputFor(1);
    (c.field == 0 ? in.group : c.field == 1 ? in.subgroup : in.interval) = c.text;
    const std::string refused = ApplyPageHeader(in, false);
    const int now[3] = {Header().group, Header().subGroup, Header().updateTime};
    const int before[3] = {6, 7, 100};
    if (c.taken >= 0) {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(now[c.field], c.taken);
    } else {
      EXPECT_NE(refused.find(range[c.field]), std::string::npos) << refused;
      EXPECT_NE(refused.find("stays " + std::to_string(before[c.field])), std::string::npos) << refused;
      EXPECT_EQ(now[c.field], before[c.field]);
    }
    // A refusal or a change in one field must leave its neighbours alone: "256" for the group
    // still leaves subgroup 7 and interval 100.
    for (int f = 0; f < 3; ++f)
      if (f != c.field) EXPECT_EQ(now[f], before[f]) << "field " << f << " stays";
  }
}

// A page colour the header cannot read whole keeps the old one and says so (it was kept silently);
// an empty field keeps it without a word.
TEST_F(PageHeader, ColoursKeepOrRefuse) {
  // Unlike the number fields, where empty means 0, an empty colour expects 3, the value the header
  // starts with. "256" is one past the highest plain number.
  const struct {
    const char* text;
    int taken;   // -1 refused
  } cases[] = {{"4", 4}, {"", 3}, {"nonsense", -1}, {"0xFF0000", -1}, {"99999999999", -1}, {"256", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Header().bgColorNight = 3;
    PageHeaderInput in = InputFor(1);
    in.bgNight = c.text;
    const std::string refused = ApplyPageHeader(in, false);
    if (c.taken >= 0) {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(Header().bgColorNight, tColor(c.taken));
    } else {
      // The old colour is put through DisplayColorToText, as the message shows it in the form used
      // by the edit.
      EXPECT_EQ(refused, std::string("Background colour (night): \"") + c.text +
                             "\" is no colour (a number 0..255, -1, -2, #RRGGBB, #rgb or a name); Background colour (night) stays " +
                             DisplayColorToText(3) + ".");
      EXPECT_EQ(Header().bgColorNight, 3u);
    }
  }
}

// Each function returns the page it switched to, or -1 when nothing happens. 0 is a real page, so
// it cannot serve as the failure value.
TEST_F(PageHeader, NavigationAndPageNumberField) {
  NamePage(3, "");   // not in use
  EXPECT_EQ(Btn_NextPageClick(), 2);
  // From page 2 the step goes over the empty slot 3 straight to 4.
  EXPECT_EQ(Btn_NextPageClick(), 4);
  EXPECT_EQ(Btn_NextPageClick(), -1);   // the last page in use
  EXPECT_FALSE(NextPageEnabled(CurrentPageNr));
  // The failed step forward left page 4 current, so going back passes slot 3 again and lands on 2.
  EXPECT_EQ(Btn_PrevPageClick(), 2);
  PendingDisplayPage = -1;
  // The field accepts an expression, not just a number: "2+2" is evaluated to 4.
  EXPECT_EQ(Ed_PageNumberChange("2+2"), 4);
  EXPECT_EQ(CurrentPageNr, 4);
  PendingDisplayPage = -1;
  EXPECT_EQ(Ed_PageNumberChange("3"), -1);    // unused slot
  EXPECT_EQ(Ed_PageNumberChange("10"), -1);   // the page count
  EXPECT_EQ(Ed_PageNumberChange("-1"), -1);
  EXPECT_EQ(CB_PageSwitcherClick("P4"), -1);  // already current
  EXPECT_EQ(CB_PageSwitcherClick("P0"), 0);
  EXPECT_EQ(CB_PageSwitcherClick("nowhere"), -1);
}

// Two memories keep the question from coming back: No sets bit 0x80 in the page header, while
// Cancel is remembered outside it and can be forgotten.
TEST_F(PageHeader, AdaptationAskedOncePerPage) {
  TerminalConstants.display_width = 480;
  TerminalConstants.display_height = 272;
  Header(2).designWidth = 320;
  Header(2).designHeight = 240;
  Header(3).designWidth = 48;
  Header(3).designHeight = 32;
  Answer(IDNO);
  EXPECT_EQ(AskAdaptPageToDisplaySize(2), IDNO);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text,
            "The page 'P2' was designed for 320 * 240 pixels.\r\nAdapt to current screen resolution ( 480 * 272 ) ?");
  EXPECT_EQ(Header(2).flags & 0x80, 0x80);
  // No answer is queued for this call; 0 means that no box was opened.
  EXPECT_EQ(AskAdaptPageToDisplaySize(2), 0);
  EXPECT_EQ(AskAdaptPageToDisplaySize(3), 0);   // 48 * 32 is never offered

  Header(4).designWidth = 320;
  Header(4).designHeight = 240;
  Answer(IDCANCEL);
  EXPECT_EQ(AskAdaptPageToDisplaySize(4), IDCANCEL);
  EXPECT_EQ(Header(4).flags & 0x80, 0);
  // The header bit is clear after Cancel, yet the page is not asked about again until
  // ForgetAdaptAnswers drops the remembered answer.
  EXPECT_EQ(AskAdaptPageToDisplaySize(4), 0);
  ForgetAdaptAnswers();
  Answer(IDYES);
  EXPECT_EQ(AskAdaptPageToDisplaySize(4), IDYES);
  // After Yes the page counts as designed for the present display, so its design width is now 480.
  EXPECT_EQ(Header(4).designWidth, 480);
  // One box for page 2 and two for page 4; the calls that returned 0 added none.
  EXPECT_EQ(dialogs.asked.size(), 3u);
}

}  // namespace
