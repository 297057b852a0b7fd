// The button, text and icon element dialogs without widgets, and the character picker.
#include <cstdio>
#include <cstring>
#include <string>

#include "design/pages/button_icon_props.h"
#include "design/pages/char_picker.h"
#include "design/pages/element_dialogs.h"
#include "design/pages/tests/page_test_support.h"
#include "link/line_templates.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"

namespace {

class ElementDialogTest : public PageTest {
protected:
  EEP_PageDef page{};
  int notified = 0;

  void SetUp() override {
    PageTest::SetUp();
    std::memset(&page, 0, sizeof page);
  }
  EEP_DisplDef& D(int line = 3) { return page.lines[line].u.displ; }
  void Line(const char* text, int line = 3) {
    InitDisplayLineWithText(&page.lines[line], text);
    D(line).x = 10;
    D(line).y = 20;
    D(line).zoomX = D(line).zoomY = 16;
    D(line).font = 2;
  }
  void Open(ElementDialogModel& dlg, int line = 3) {
    dlg.Prepare(&page, line, this, [this](ElementDialogModel&) { ++notified; });
    dlg.ShowLine();
    dlg.UpdateLock = 0;   // the show event releases the lock
  }
  static void ShortButtonSyntax(bool on) {
    TerminalConstants.display_type = 0;
    TerminalConstants.firmware_comp_date = on ? 20100101 : 20050101;
  }
};

TEST_F(ElementDialogTest, ButtonCommandIsRebuiltWithPlainTextAndTail) {
  ShortButtonSyntax(true);
  Line("ABC\\bt($1,\"Go\",0,)xyz");
  ButtonDialogModel dlg;
  Open(dlg);
  EXPECT_EQ(dlg.F.text0, "Go");
  EXPECT_EQ(dlg.F.style, 1);
  dlg.F.width = "50";
  dlg.F.height = "20";
  dlg.F.text0 = "Start";
  dlg.Apply();
  std::string fs = D().format;
  EXPECT_EQ(fs.rfind("ABC\\btn($1,", 0), 0u) << fs;
  EXPECT_NE(fs.find("Start"), std::string::npos) << fs;
  EXPECT_EQ(fs.substr(fs.size() - 4), ")xyz") << fs;
  // Font 2 has 6 x 8 cells: (3 + 3) characters * 6 + 50.
  EXPECT_EQ(D().width, 6 * 6 + 50);
  EXPECT_EQ(D().height, 20);
  EXPECT_EQ(notified, 1);

  // The length used by the property panel's example: three plain characters, a button 50 wide.
  Line("abc\\btn($1,\"X\",0,)");
  Open(dlg);
  dlg.F.width = "50";
  dlg.Apply();
  EXPECT_EQ(D().width, 68);
  // Opened again, the short form's button is as wide as it was made (the line's width less the
  // plain characters), and a change elsewhere leaves the width as it was, however often.
  for (int i = 0; i < 2; ++i) {
    Open(dlg);
    EXPECT_EQ(dlg.F.width, "50");
    dlg.F.text0 = "Y" + std::to_string(i);
    dlg.Apply();
    EXPECT_EQ(D().width, 68);
  }
}

TEST_F(ElementDialogTest, ButtonSizesAlternativesAndTheLongSyntax) {
  ShortButtonSyntax(false);
  TerminalConstants.display_width = 320;
  Line("\\btn(40,20,$1,\"A\",0,)");
  ButtonDialogModel dlg;
  Open(dlg);
  EXPECT_EQ(dlg.F.width, "40");
  EXPECT_EQ(dlg.F.height, "20");
  dlg.F.width = "0";
  dlg.F.height = "20";
  dlg.F.text0 = "Temp";
  dlg.F.alt1 = true;
  dlg.F.cond1 = "v < 10";
  dlg.F.text1 = "Cold";
  dlg.F.alt2 = false;   // edits hold text, the check box is cleared
  dlg.F.cond2 = "v > 28";
  dlg.F.text2 = "Hot";
  dlg.F.hotkey = "F1";
  dlg.Apply();
  std::string fs = D().format;
  EXPECT_EQ(fs.rfind("\\btn(80,20,$001,", 0), 0u) << fs;
  EXPECT_NE(fs.find("Cold"), std::string::npos) << fs;
  EXPECT_EQ(fs.find("Hot"), std::string::npos) << fs;
  EXPECT_EQ(D().width, 80);
  // A width that is no number keeps the line's width.
  dlg.F.width = "abc";
  dlg.Apply();
  EXPECT_EQ(D().width, 80);
  EXPECT_EQ(std::string(D().format).rfind("\\btn(80,20,", 0), 0u);
}

TEST_F(ElementDialogTest, LongTextBehindAButtonSurvivesTheDialog) {
  ShortButtonSyntax(true);
  std::string tail(300, 't');
  Line(("\\btn($1,\"Go\",0,)" + tail).c_str());
  ButtonDialogModel dlg;
  Open(dlg);
  dlg.F.text0 = "Run";
  dlg.Apply();
  std::string fs = D().format;
  ASSERT_GE(fs.size(), 300u);
  EXPECT_EQ(fs.substr(fs.size() - 300), tail);
  EXPECT_NE(fs.find("Run"), std::string::npos);
  EXPECT_TRUE(dlg.Info.empty()) << dlg.Info;
}

TEST_F(ElementDialogTest, CancelRestoresTheLineByteForByte) {
  ShortButtonSyntax(true);
  Line("\\btn($1,\"Go\",0,)");
  D().bgColor2 = 0x12345;
  std::memset(D().id, 'q', 5);   // fields the dialog does not show are restored too
  EEP_Command before = page.lines[3];
  ButtonDialogModel dlg;
  Open(dlg);
  dlg.F.text0 = "One";
  dlg.Apply();
  dlg.Common.x = "100";
  dlg.Common.fg = "3";
  dlg.Apply();
  dlg.F.style = 4;
  dlg.Apply();
  EXPECT_NE(std::memcmp(&before, &page.lines[3], sizeof before), 0);
  dlg.Cancel();
  EXPECT_EQ(std::memcmp(&before, &page.lines[3], sizeof before), 0);
  EXPECT_EQ(notified, 3);
}

TEST_F(ElementDialogTest, SecondBackgroundIsOffOnFourBitDisplays) {
  Line("\\btn($1,\"Go\",0,)");
  ButtonDialogModel dlg;
  int w = LCD_GetWidth(), h = LCD_GetHeight(), bpp = LCD_BitsPerPixel();
  LCD_SetGeometry(w, h, 4, 1);
  LCD_Init();
  Open(dlg);
  EXPECT_FALSE(dlg.Common.bg2Enabled);
  EXPECT_EQ(dlg.Common.bg2, "-1");
  LCD_SetGeometry(w, h, 16, 1);
  LCD_Init();
  Open(dlg);
  EXPECT_TRUE(dlg.Common.bg2Enabled);
  LCD_SetGeometry(w, h, bpp, 1);
  LCD_Init();
}

TEST_F(ElementDialogTest, TextDialogFieldsAndFontTablePicks) {
  Line("Temp");
  D().base = 10;
  TextDialogModel dlg;
  Open(dlg);
  EXPECT_FALSE(dlg.F.sizeEnabled);
  EXPECT_FALSE(dlg.F.hotkeyShown);
  dlg.F.base = "x";
  dlg.Apply();
  EXPECT_EQ(D().base, 0);

  // Picks while the dialog is hidden change nothing.
  dlg.F.caret = 4;
  EXPECT_FALSE(dlg.InsertCharCode(0xB0));
  dlg.Visible = true;
  struct Step {
    const char* text;
    int caret, code;
    const char* want;
  } steps[] = {
      {"Temp", 4, 0xB0, "Temp\\xB0"},
      {"Temp\\xB0", 8, 0xB1, "Temp\\xB0B1"},
      {"A\\x41", 5, 0xAB, "A\\x41Ab"},
      {"Temp\\xB0", 8, -2, "Temp\\x"},
      {"Temp\\x", 6, -2, "Temp"},
      {"Temp", 4, -2, "Tem"},
      {"Temp", 0, -2, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    dlg.F.format = s.text;
    dlg.F.caret = s.caret;
    bool changed = dlg.InsertCharCode(s.code);
    EXPECT_EQ(changed, s.want != nullptr);
    if (s.want) {
      EXPECT_STREQ(D().format, s.want);
      EXPECT_EQ(dlg.F.format, s.want);
    }
  }

  // A menu item shows its hotkey instead of the access right.
  Line("Menu");
  D().flags = LFL_MENU_ITEM;
  D().access = 0;
  Open(dlg);
  EXPECT_TRUE(dlg.F.hotkeyShown);
  EXPECT_EQ(dlg.F.accessLabel, "Hotkey");
  Line("\\canvas(\"c\")");
  Open(dlg);
  EXPECT_TRUE(dlg.F.sizeEnabled);
}

TEST_F(ElementDialogTest, IconCasesRoundTrip) {
  Line("ab\\i(1)\"A\":\"B\",v>3 tail");
  IconDialogModel dlg;
  Open(dlg);
  EXPECT_TRUE(dlg.F.cases[0].checked);
  EXPECT_EQ(dlg.F.cases[0].value, "1");
  EXPECT_EQ(dlg.F.cases[0].icon, "A");
  EXPECT_EQ(dlg.F.defaultIcon, "B");
  for (int k = 1; k < 8; ++k) EXPECT_FALSE(dlg.F.cases[k].checked) << k;
  EXPECT_TRUE(dlg.F.okEnabled);

  struct Case {
    bool invert;
    const char* expr;
    const char* defaultIcon;
    const char* want;
  } cases[] = {
      {true, "", "B", "ab\\i(1)\"A\":\"B\",(v)"},
      {true, "(x)+1", "B", "ab\\i(1)\"A\":\"B\",(x)+1"},
      {true, "x>2", "B", "ab\\i(1)\"A\":\"B\",(x>2)"},
      {false, "", "", "ab\\i(1)\"A\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    dlg.F.invert = c.invert;
    dlg.F.invertExpr = c.expr;
    dlg.F.defaultIcon = c.defaultIcon;
    dlg.Apply();
    EXPECT_STREQ(D().format, c.want);
  }

  // All eight cases and a default: nine alternatives, which the next show refuses.
  for (int k = 0; k < 8; ++k) dlg.F.cases[k] = {true, std::to_string(k), "I" + std::to_string(k)};
  dlg.F.defaultIcon = "D";
  dlg.F.invert = false;
  dlg.Apply();
  Open(dlg);
  EXPECT_FALSE(dlg.F.okEnabled);
  EXPECT_FALSE(dlg.F.cases[7].checked);
}

// The icon dialog rewrites the icon command only: what the line holds before and after it stays,
// and the names keep their spelling; an inverting expression, which reads to the end of the line,
// is refused while more follows the icon.
TEST_F(ElementDialogTest, IconCommandKeepsTheRestOfTheLine) {
  struct Case {
    const char* line;
    bool invert;
    const char* want;   // the line after Apply
    bool refused;
  } cases[] = {
      {"\\idiamond icon \\z2\\idiamond", false, "\\idiamond icon \\z2\\idiamond", false},
      {"ab\\i(1)\"A\":\"B\" tail", false, "ab\\i(1)\"A\":\"B\" tail", false},
      {"\\idiamond icon", true, "\\idiamond icon", true},
      {"\\idiamond", true, "\\idiamond,(v)", false},
      {"\\idiamond-x", false, "\\idiamond-x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Line(c.line);
    IconDialogModel dlg;
    Open(dlg);
    dlg.F.invert = c.invert;
    dlg.Apply();
    EXPECT_STREQ(D().format, c.want);
    EXPECT_EQ(!dlg.Refused.empty(), c.refused);
  }
}

// Every number field of the three dialogs at its limits, one past them and with a text of the
// wrong kind: the value is kept exactly or refused (the line keeps the old one and Refused says why).
TEST_F(ElementDialogTest, NumberFieldsKeepOrRefuse) {
  ShortButtonSyntax(true);
  struct Case {
    const char* dialog;   // "text", "icon", "button"
    const char* field;
    const char* text;
    int expected;         // the line's field afterwards
    const char* refusal;  // "" when taken
  } cases[] = {
      {"text", "X", "-32768", -32768, ""},
      {"text", "X", "32767", 32767, ""},
      {"text", "X", "32768", 10, "X: \"32768\" is outside -32768..32767; X stays 10."},
      {"text", "X", "70000", 10, "X: \"70000\" is outside -32768..32767; X stays 10."},
      {"text", "Y", "-32769", 20, "Y: \"-32769\" is outside -32768..32767; Y stays 20."},
      {"text", "Y", "nothing", 20, "Y: \"nothing\" is no number"},
      {"text", "Base", "0", 0, ""},
      {"text", "Base", "16", 16, ""},
      {"text", "Base", "17", 10, "Base: \"17\" is outside 0..16; Base stays 10."},
      {"text", "Base", "99", 10, "Base: \"99\" is outside 0..16; Base stays 10."},
      {"text", "Width", "32767", 32767, ""},
      {"text", "Width", "-1", 0, "Width: \"-1\" is outside 0..32767; Width stays 0."},
      {"text", "Zoom X", "15.9375", 255, ""},
      {"text", "Zoom X", "16", 16, "Zoom X: \"16\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"text", "Zoom X", "1e40", 16, "Zoom X: \"1e40\" is outside 1..15.94 (0: plain size); Zoom X stays 1."},
      {"text", "Zoom X", "2abc", 16, "Zoom X: \"2abc\" is outside 1..15.94"},
      {"icon", "X", "0", 0, ""},
      {"icon", "X", "-5", 10, "X: \"-5\" is outside 0.."},   // the terminal draws no icon that starts off the screen
      {"icon", "Zoom X", "8", 128, ""},
      {"icon", "Zoom X", "0", 16, ""},
      {"icon", "Zoom X", "9", 16, "Zoom X: \"9\" is outside 1..8 (0: plain size); Zoom X stays 1."},
      {"icon", "Zoom X", "big", 16, "Zoom X: \"big\" is outside 1..8 (0: plain size); Zoom X stays 1."},
      {"icon", "Case 1", "-99", 0, ""},
      {"icon", "Case 1", "abc", 0, "Case 1: \"abc\" is no number"},
      {"button", "Width", "32767", 32767, ""},
      {"button", "Width", "32768", 60, "Width: \"32768\" is outside 0..32767; Width stays 60."},
      {"button", "Width", "-1", 60, "Width: \"-1\" is outside 0..32767; Width stays 60."},
      {"button", "Width", "1e40", 60, "Width: \"1e40\" is no number (an exponent beyond 30"},
      {"button", "Width", "12abc", 60, "Width: \"12abc\" is no number"},
      // The line holds the text beside the button as well: "Hi" in font 2 takes 12 of its 32767.
      {"labelled button", "Width", "32755", 32767, ""},
      {"labelled button", "Width", "32756", 60, "Width: \"32756\" is outside 0..32755 (the text beside the button takes 12"},
      {"button", "Radius", "40", 40, ""},
      {"button", "Radius", "41", 8, "Radius: \"41\" is outside 0..40; Radius stays 8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " " + c.field + " " + c.text);
    const std::string dialog = c.dialog, field = c.field;
    TextDialogModel text;
    IconDialogModel icon;
    ButtonDialogModel button;
    ElementDialogModel* dlg = &text;
    if (dialog == "text") {
      Line("Temp");
      D().base = 10;
      Open(text);
      if (field == "X") text.Common.x = c.text;
      if (field == "Y") text.Common.y = c.text;
      if (field == "Base") text.F.base = c.text;
      if (field == "Width") text.F.width = c.text;
      if (field == "Zoom X") text.Common.zoomX = c.text;
    } else if (dialog == "icon") {
      Line("\\i(1)\"A\":\"B\"");
      Open(icon);
      dlg = &icon;
      if (field == "X") icon.Common.x = c.text;
      if (field == "Zoom X") icon.Common.zoomX = c.text;
      if (field == "Case 1") icon.F.cases[0].value = c.text;
    } else {
      Line(dialog == "button" ? "\\btn($4,\"Go\",0,)" : "Hi\\btn($4,\"Go\",0,)");
      D().width = 60;
      D().height = 20;
      Open(button);
      dlg = &button;
      button.F.style = 4;
      if (field == "Width") button.F.width = c.text;
      if (field == "Radius") button.F.radius = c.text;
    }
    const std::string before = D().format;
    dlg->Apply();
    int value = 0;
    if (field == "X") value = D().x;
    if (field == "Y") value = D().y;
    if (field == "Base") value = D().base;
    if (field == "Zoom X") value = D().zoomX;
    if (field == "Width") value = dialog == "button" ? ButtonTabFor(D().format, 0, D().width, 0).width : D().width;
    if (field == "Width" && dialog == "labelled button" && c.refusal[0]) EXPECT_EQ(std::string(D().format), before);
    if (field == "Radius") value = button.Btn.radius;
    if (field == "Case 1") value = std::string(D().format) == before ? -1 : 0;
    if (field == "Case 1" && !c.refusal[0]) EXPECT_EQ(std::string(D().format), "\\i(-99)\"A\":\"B\"");
    if (field == "Case 1" && c.refusal[0]) EXPECT_EQ(std::string(D().format), before);
    if (field != "Case 1") EXPECT_EQ(value, c.expected);
    const std::string refused = dlg->Refused.empty() ? "" : ElementDialogModel::RefusalText(dlg->Refused[0]);
    EXPECT_EQ(refused.substr(0, std::strlen(c.refusal)), c.refusal);
    EXPECT_EQ(refused.empty(), c.refusal[0] == 0);
  }
}

// ---- character picker ----

TEST_F(ElementDialogTest, PickerGeometryFollowsTheFont) {
  struct Case {
    int font, cell, width, height;
  } cases[] = {{4, 16, 352, 340}, {8, 32, 608, 596}, {21, 35, 16 * 35 + 96, 16 * 35 + 84}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    CharPickerModel p;
    p.DrawFontTable(c.font);
    EXPECT_EQ(p.CellWidth, c.cell);
    EXPECT_EQ(p.CellHeight, c.cell);
    EXPECT_EQ(p.ImageWidth, c.width);
    EXPECT_EQ(p.ImageHeight, c.height);
    ASSERT_EQ(p.Image.size(), size_t(c.width) * size_t(c.height));
  }
}

TEST_F(ElementDialogTest, PickerCellsHoverAndClicks) {
  CharPickerModel p;
  p.DrawFontTable(4);   // 8 x 8
  auto at = [&](int x, int y) { return p.Image[size_t(y) * size_t(p.ImageWidth) + size_t(x)]; };
  // A code outside the font's range is light blue inside its frame; the frame is black.
  int below = p.Metrics[3] > 0 ? p.Metrics[3] - 1 : -1;
  if (below >= 0) {
    EXPECT_EQ(at(p.CellX(below) + 5, p.CellY(below) + 5), 0xAFAFFFu);
  }
  EXPECT_EQ(at(p.CellX(0x41), p.CellY(0x41)), 0x000000u);
  // The letter A has black pixels in its cell and only black or white.
  int black = 0;
  for (int y = 1; y <= p.CellHeight; ++y)
    for (int x = 1; x <= p.CellWidth; ++x) {
      uint32_t c = at(p.CellX(0x41) + x, p.CellY(0x41) + y);
      EXPECT_TRUE(c == 0 || c == 0xFFFFFF);
      black += c == 0;
    }
  EXPECT_GT(black, 4);
  EXPECT_EQ(p.Headings.front().text, "_0");

  std::vector<int> picked;
  p.Handler = [&](int, int code, CharPickerModel*) { picked.push_back(code); };
  p.MouseMove(p.CellX(0x41) + 3, p.CellY(0x41) + 3);
  EXPECT_EQ(p.Hovered, 0x41);
  EXPECT_EQ(p.Info, "Code = 0x41 = #65 = 'A' (ANSI) = 'A' (DOS)");
  p.Click();
  p.MouseMove(p.CellX(0) - 40, p.CellY(0) + 3);
  EXPECT_EQ(p.Hovered, -1);
  EXPECT_EQ(p.Info, "");
  p.Click();   // nothing hovered: nothing picked
  p.DeleteChar();
  EXPECT_EQ(picked, (std::vector<int>{0x41, -2}));
}

}  // namespace
