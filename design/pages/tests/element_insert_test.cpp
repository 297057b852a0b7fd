// The graphic page editor's insert modes and the opening of elements, and its polygon editor.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>

#include "design/pages/page_editor.h"
#include "design/pages/tests/page_test_support.h"
#include "link/line_templates.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/display/poly_line.h"

namespace {

class ElementInsertTest : public PageTest {
protected:
  std::unique_ptr<PageEditor> ed = std::make_unique<PageEditor>();
  EEP_PageDef page{};
  std::vector<std::pair<std::string, int>> opened;   // dialogs the editor opened: kind and line

  void SetUp() override {
    PageTest::SetUp();
    RunMode = 0;
    ed->ShowGrid = false;
    std::memset(&page, 0, sizeof page);
    ed->ElementDialog = [this](PageEditor&, const char* kind, int line) {
      opened.emplace_back(kind, line);
      return 0;
    };
  }
  void Line(int line, int x, int y, const char* text, int w = 0, int h = 0) {
    EEP_Command& l = page.lines[line];
    InitDisplayLineWithText(&l, text);
    l.u.displ.x = int16_t(x);
    l.u.displ.y = int16_t(y);
    l.u.displ.width = int16_t(w);
    l.u.displ.height = int16_t(h);
  }
  void Load() {
    ed->LoadPage(0, &page);
    ed->ComposeImage(ed->PictureWidth, ed->PictureHeight);   // 1:1, no offsets
  }
  // A press and release at LCD (x, y) in the current mode.
  void Click(int x, int y, uint32_t ms = 1000) {
    ed->DblClickGuardTicks = 0;   // the frame's timer counts it down after a dialog
    ed->MouseDown(true, false, x, y, ms);
    ed->MouseUp(true, x, y, ms + 50);
  }
  const EEP_DisplDef& D(int line) const { return ed->EditPage.lines[line].u.displ; }
  std::string Fmt(int line) const { return D(line).format; }
};

TEST_F(ElementInsertTest, InsertModesWriteTheirTemplatesAtTheSnappedPoint) {
  const int W = LCD_GetWidth(), H = LCD_GetHeight();
  ASSERT_GE(W, 320);
  struct Case {
    int mode, x, y;
    const char* prefix;
    const char* dialog;   // nullptr: none opened
  } cases[] = {
      {1, 13, 21, "\\vvvvvv = *****.*", "text"},
      {3, 13, 21, "", "button"},
      {6, 13, 21, "", nullptr},
      {7, 13, 21, "\\li(", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::memset(&page, 0, sizeof page);
    Load();
    opened.clear();
    ed->SetInsertMode(c.mode);
    Click(c.x, c.y);
    EXPECT_EQ(ed->InsertMode, 0);   // one insertion per choice
    ASSERT_EQ(ed->EditPage.lines[0].type, LINE_DISPLAY);
    EXPECT_EQ(D(0).x, 16);
    EXPECT_EQ(D(0).y, 24);
    EXPECT_EQ(Fmt(0).rfind(c.prefix, 0), 0u) << Fmt(0);
    if (c.dialog) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].first, c.dialog);
      EXPECT_EQ(opened[0].second, 0);
    } else {
      EXPECT_TRUE(opened.empty());
    }
    EXPECT_TRUE(ed->PageModified);
    EXPECT_EQ(ed->FirstSelected(), 0);
    // The second press without a new choice selects or deselects; it inserts nothing.
    Click(200, 150);
    EXPECT_NE(ed->EditPage.lines[1].type, LINE_DISPLAY);
  }
  (void)H;
}

// A meter is at least 80 x 30: near the right or bottom edge it moves in and stays on the screen.
TEST_F(ElementInsertTest, MeterNearTheEdgeStaysOnTheScreen) {
  const int W = LCD_GetWidth(), H = LCD_GetHeight();
  const struct { int x, y; } clicks[] = {{20, 20}, {W - 20, 40}, {40, H - 8}, {W - 4, H - 4}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    std::memset(&page, 0, sizeof page);
    Load();
    ed->SetInsertMode(8);
    Click(c.x, c.y);
    ASSERT_EQ(ed->EditPage.lines[0].type, LINE_DISPLAY);
    EXPECT_EQ(Fmt(0).rfind("\\meter(", 0), 0u) << Fmt(0);
    EXPECT_GE(D(0).width, 80);
    EXPECT_GE(D(0).height, 30);
    EXPECT_GE(D(0).x, 0);
    EXPECT_GE(D(0).y, 0);
    EXPECT_LE(D(0).x + D(0).width, W);
    EXPECT_LE(D(0).y + D(0).height, H);
  }
}

// Diagram, table and meter take the room down to the page's edge, but end above the page's own
// navigation buttons where those lie below them; with no room above the buttons they keep their size.
TEST_F(ElementInsertTest, ElementsAtTheirDefaultSizeEndAboveTheNavigationButtons) {
  const int H = LCD_GetHeight();
  ed->SnapToGrid = false;
  std::memset(&page, 0, sizeof page);
  TerminalConstants.touch_panel_s = 1;       // a touch screen: the pages turn with buttons
  ASSERT_EQ(NewPageTemplate(&page, 7), 1);   // as the assistant makes a page: title, value lines, buttons
  Load();
  int buttonsTop = H, used = 0;
  for (int i = 0; i < PE_LINES; ++i) {
    if (ed->EditPage.lines[i].type != LINE_DISPLAY) continue;
    used = i + 1;
    if (std::strncmp(ed->EditPage.lines[i].u.displ.format, "\\btn", 4) == 0)
      buttonsTop = std::min<int>(buttonsTop, ed->Layout[i].y1);
  }
  ASSERT_LT(buttonsTop, H - 20);
  for (int mode : {5, 6, 8}) {
    SCOPED_TRACE(mode);
    Load();
    ed->SetInsertMode(mode);
    Click(24, 80);
    const int n = used;
    ASSERT_EQ(ed->EditPage.lines[n].type, LINE_DISPLAY);
    EXPECT_EQ(D(n).y, 80);
    EXPECT_GE(D(n).height, 24);
    EXPECT_LT(D(n).y + D(n).height, buttonsTop);
    ed->LoadPage(0, &page);   // the page as it was, for the next mode
  }
}

TEST_F(ElementInsertTest, DiagramSizeAndSyntaxFollowTheDisplayAndFirmware) {
  const int W = LCD_GetWidth(), H = LCD_GetHeight();
  ed->SnapToGrid = false;
  TerminalConstants.firmware_comp_date = 20150601;
  Load();
  ed->SetInsertMode(5);
  Click(W - 20, 8);
  char want[64];
  std::snprintf(want, sizeof want, "\\dia(%d,%d,1,1,2,16,30)", 80, H - 8 - 10);
  EXPECT_EQ(Fmt(0), want);
  EXPECT_EQ(Fmt(1), "\\dia.sc.l(1,32,0,100)");
  EXPECT_EQ(Fmt(2), "\\dia.sc.b(1,16,0,100)");
  EXPECT_EQ(D(1).x, 0);
  EXPECT_EQ(D(1).y, 0);

  std::memset(&page, 0, sizeof page);
  TerminalConstants.firmware_comp_date = 20150602;
  Load();
  ed->SetInsertMode(5);
  Click(8, H - 5);
  EXPECT_EQ(Fmt(0), "\\dia2(1,1,2,16,100ms)");
  EXPECT_EQ(D(0).width, W - 8 - 10);
  EXPECT_EQ(D(0).height, 30);
}

TEST_F(ElementInsertTest, IconInsertionNeedsIconsAndAChoice) {
  ASSERT_TRUE(STOR_InitIconMemory());
  STOR_ClearIconList();
  Load();
  ed->UpdateToolButtons();
  EXPECT_FALSE(ed->Buttons.iconEnabled);
  EXPECT_EQ(ed->Buttons.iconHint, "Can't insert ICON (no icons loaded)");
  // Cancelling the list inserts nothing and still ends the mode.
  ed->SetInsertMode(2);
  Click(40, 40);
  EXPECT_NE(ed->EditPage.lines[0].type, LINE_DISPLAY);
  EXPECT_EQ(ed->InsertMode, 0);
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().caption, "Insert Icon");

  // With an icon loaded the button is enabled and the chosen name makes the line; no dialog follows.
  IconHeader h{};
  std::strcpy(h.name, "bell");
  h.width = h.height = 8;
  ASSERT_EQ(AllocateIcon(&h), 1);
  ed->UpdateToolButtons();
  EXPECT_TRUE(ed->Buttons.iconEnabled);
  dialogs.lists.push_back({IDOK, "", 0});
  ed->SetInsertMode(2);
  Click(13, 21);
  EXPECT_EQ(Fmt(0), "\\i\"bell\"");
  EXPECT_EQ(D(0).x, 16);
  EXPECT_TRUE(opened.empty());
  STOR_ClearIconList();
}

TEST_F(ElementInsertTest, InsertRefusalsAndContextMenuTexts) {
  Line(0, 8, 8, "Hello");
  Load();
  ed->SetInsertMode(1);
  EXPECT_EQ(ed->SourceText, "Click into drawing area to insert a text");
  EXPECT_EQ(ed->StatusMode, "Ins.Text");
  EXPECT_EQ(ed->MarkedToolButton, 1);
  ed->ShapeToInsert = 3;
  ed->SetInsertMode(7);
  EXPECT_EQ(ed->StatusMode, "Filled Polygon");
  EXPECT_EQ(ed->MarkedToolButton, 6);
  ed->SetInsertMode(0);

  EXPECT_TRUE(ed->ContextMenuState().insertText);
  ed->SelectElement(0, 0);
  PageEditorMenuState m = ed->ContextMenuState();
  EXPECT_FALSE(m.insertText);
  EXPECT_EQ(m.insertTextCaption, "Insert Text (can't insert when objects are selected)");
  RunMode = 1;
  m = ed->ContextMenuState();
  EXPECT_EQ(m.insertTextCaption, "Insert Text (can't edit while simulator 'runs')");
  // Without editing nothing is inserted and no hint shown.
  ed->DeselectAll();
  ed->SetInsertMode(1);
  EXPECT_EQ(ed->SourceText, "");
  EXPECT_EQ(ed->StatusMode, "");
  Click(100, 100);
  EXPECT_NE(ed->EditPage.lines[1].type, LINE_DISPLAY);
  RunMode = 0;
}

TEST_F(ElementInsertTest, PressOutsideThePictureNeverInserts) {
  Load();
  ed->ComposeImage(ed->PictureWidth + 100, ed->PictureHeight + 100);   // centred, 50 pixels border
  ed->SetInsertMode(1);
  ed->MouseDown(true, false, 10, 10, 1000);
  EXPECT_NE(ed->EditPage.lines[0].type, LINE_DISPLAY);
  ed->MouseDown(true, false, 60, 60, 2000);
  EXPECT_EQ(ed->EditPage.lines[0].type, LINE_DISPLAY);
}

TEST_F(ElementInsertTest, EditingADiagramReplacesItsGroupInOneBlock) {
  Line(0, 0, 0, "Top");
  Line(1, 8, 8, "\\dia(100,60,1,1,2,16,30)");
  Line(2, 0, 100, "Middle");
  Line(3, 0, 0, "\\dia.sc.l(1,32,0,100)");
  Line(4, 0, 120, "Bottom");
  Load();
  std::vector<std::string> seen;
  ed->DiagramDialog = [&](PageEditor&, std::vector<EEP_Command>& lines) {
    for (const EEP_Command& l : lines) seen.push_back(l.u.displ.format);
    lines.resize(3, lines[0]);
    std::snprintf(lines[0].u.displ.format, sizeof lines[0].u.displ.format, "\\dia(120,60,1,1,2,16,30)");
    std::snprintf(lines[2].u.displ.format, sizeof lines[2].u.displ.format, "\\dia.sc.b(1,16,0,100)");
    return true;
  };
  ed->ClearClipboard();
  EXPECT_EQ(ed->EditElement(3, false), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"\\dia(100,60,1,1,2,16,30)", "\\dia.sc.l(1,32,0,100)"}));
  std::vector<std::string> now;
  for (int i = 0; i < 7; ++i) now.push_back(Fmt(i));
  EXPECT_EQ(now, (std::vector<std::string>{"Top", "\\dia(120,60,1,1,2,16,30)", "\\dia.sc.l(1,32,0,100)",
                                           "\\dia.sc.b(1,16,0,100)", "Middle", "Bottom", ""}));
  ASSERT_EQ(ed->ClipCount, 2);
  EXPECT_STREQ(ed->GetClipEntry(0)->line.u.displ.format, "\\dia.sc.l(1,32,0,100)");
  EXPECT_STREQ(ed->GetClipEntry(1)->line.u.displ.format, "\\dia(100,60,1,1,2,16,30)");
  // Cancel changes nothing.
  ed->DiagramDialog = [](PageEditor&, std::vector<EEP_Command>&) { return false; };
  EXPECT_EQ(ed->EditElement(1, false), 0);
  EXPECT_EQ(Fmt(1), "\\dia(120,60,1,1,2,16,30)");
}

TEST_F(ElementInsertTest, ADiagramGroupWithoutRoomKeepsItsOldLines) {
  for (int i = 0; i < PE_LINES; ++i) Line(i, 0, 0, "fill");
  Line(10, 8, 8, "\\dia(100,60,1,1,2,16,30)");
  Line(11, 0, 0, "\\dia.sc.l(1,32,0,100)");
  page.lines[PE_LINES - 1].type = LINE_UNUSED;   // one free line
  Load();
  ed->DiagramDialog = [](PageEditor&, std::vector<EEP_Command>& lines) {
    lines.resize(5, lines[0]);
    return true;
  };
  EXPECT_EQ(ed->EditElement(10, false), 0);
  EXPECT_EQ(Fmt(10), "\\dia(100,60,1,1,2,16,30)");
  EXPECT_EQ(Fmt(11), "\\dia.sc.l(1,32,0,100)");
  EXPECT_EQ(Fmt(12), "fill");
  EXPECT_TRUE(Logged("Error: Cannot insert new diagram definition line."));
}

// ---- polygon editor ----

class PolygonEditorTest : public ElementInsertTest {
protected:
  // A square polyline with its points at (0,0), (40,0), (40,40), (0,40) relative to (40, 40).
  void LoadSquare(int w = 41, int h = 41) {
    Line(0, 40, 40, "\\li(0,0,40,0,40,40,0,40)", w, h);
    Load();
    ed->SelectElement(0, 0);
    ASSERT_EQ(ed->StartPolygonEdit(0, 1), 1);
    ASSERT_EQ(ed->PolyDef().count, 4);
  }
  int PX(int k) { return ed->PolyDef().points[k].x; }
  int PY(int k) { return ed->PolyDef().points[k].y; }
};

TEST_F(PolygonEditorTest, PointsAreGrabbedAndDeletedWithinCityBlockDistanceTwo) {
  LoadSquare();
  int x1 = ed->Layout[0].x1, y1 = ed->Layout[0].y1;
  // Mode 1: 3 pixels away (2 + 1) does nothing, 2 away grabs; the drag moves the point.
  ed->MouseDown(true, false, x1 + 40 - 2, y1 + 1, 1000);
  EXPECT_FALSE(ed->PointDragging);
  ed->MouseUp(true, x1 + 38, y1 + 1, 1050);
  EXPECT_EQ(PX(1), 40);
  ed->MouseDown(true, false, x1 + 40 + 1, y1 + 1, 2000);
  ASSERT_TRUE(ed->PointDragging);
  EXPECT_EQ(ed->SelectedPoint, 1);
  ed->MouseMove(x1 + 41 + 5, y1 + 1 + 3, 2100);
  EXPECT_EQ(PX(1), 45);
  EXPECT_EQ(PY(1), 3);
  EXPECT_EQ(ed->StatusPoint, "pt[1]: 45,3");
  ed->MouseUp(true, x1 + 46, y1 + 4, 2200);
  // A second drag starts from where the point is now.
  ed->MouseDown(true, false, x1 + 45, y1 + 3, 3000);
  ASSERT_TRUE(ed->PointDragging);
  ed->MouseMove(x1 + 46, y1 + 3, 3100);
  EXPECT_EQ(PX(1), 46);
  ed->MouseUp(true, x1 + 46, y1 + 3, 3200);
  EXPECT_NE(Fmt(0).find("46,3"), std::string::npos) << Fmt(0);

  // Mode 2: delete within distance 2 only.
  ed->SelectPolygonMode(2);
  ed->MouseDown(true, false, x1 + 1, y1 + 40 - 2, 4000);
  ed->MouseUp(true, x1 + 1, y1 + 38, 4050);
  EXPECT_EQ(ed->PolyDef().count, 4);
  ed->MouseDown(true, false, x1 + 1, y1 + 40 + 1, 5000);
  ed->MouseUp(true, x1 + 1, y1 + 41, 5050);
  EXPECT_EQ(ed->PolyDef().count, 3);
  EXPECT_EQ(PX(2), 40);
  EXPECT_EQ(PY(2), 40);
}

// The source line shows the polygon as written from its points with the point under the mouse
// marked.
TEST_F(PolygonEditorTest, SourceTextMarksThePointUnderTheMouse) {
  LoadSquare();
  int x1 = ed->Layout[0].x1, y1 = ed->Layout[0].y1;
  ed->MouseMove(x1 + 40, y1 + 40, 1000);
  ASSERT_EQ(ed->HoverPoint, 2);
  const std::string& t = ed->SourceText;
  EXPECT_EQ(t.rfind("\\li(", 0), 0u) << t;
  EXPECT_EQ(t.find(">>"), std::string::npos) << t;
  ASSERT_GE(ed->SourceMarkFrom, 0) << t;
  ASSERT_GT(ed->SourceMarkTo, ed->SourceMarkFrom);
  EXPECT_EQ(t.substr(size_t(ed->SourceMarkFrom), size_t(ed->SourceMarkTo - ed->SourceMarkFrom)).find("40,40"), 0u) << t;
  ed->ShowStatus(0, -1);
  EXPECT_EQ(ed->SourceMarkFrom, -1);
}

TEST_F(PolygonEditorTest, InsertSplitsTheNearestSegmentAndAppendsToShortLines) {
  LoadSquare();
  int x1 = ed->Layout[0].x1, y1 = ed->Layout[0].y1;
  ed->SelectPolygonMode(3);
  // Far below the right edge, nearest to the segment from point 1 to point 2.
  ed->MouseDown(true, false, x1 + 60, y1 + 20, 1000);
  ed->MouseUp(true, x1 + 60, y1 + 20, 1050);
  ASSERT_EQ(ed->PolyDef().count, 5);
  EXPECT_EQ(PX(2), 60);
  EXPECT_EQ(PY(2), 20);
  EXPECT_EQ(PX(3), 40);
  EXPECT_EQ(PY(3), 40);

  // A polyline of one point gets the new point appended.
  std::memset(&page, 0, sizeof page);
  Line(0, 40, 40, "\\li(0,0)", 20, 20);
  Load();
  ed->SelectElement(0, 0);
  ASSERT_EQ(ed->StartPolygonEdit(0, 3), 1);
  x1 = ed->Layout[0].x1;
  y1 = ed->Layout[0].y1;
  ed->MouseDown(true, false, x1 + 10, y1 + 5, 2000);
  ASSERT_EQ(ed->PolyDef().count, 2);
  EXPECT_EQ(PX(1), 10);
  EXPECT_EQ(PY(1), 5);
}

TEST_F(PolygonEditorTest, SteppingWrapsAndModeFourChangesNothing) {
  LoadSquare();
  ed->SelectPoint(3);
  EXPECT_EQ(ed->HandleWheel(120), 1);
  EXPECT_EQ(ed->SelectedPoint, 0);
  EXPECT_EQ(ed->HandleKey(40, 0), 1);   // Down steps back
  EXPECT_EQ(ed->SelectedPoint, 3);
  EXPECT_EQ(ed->StatusPoint, "pt[3]: 0,40");
  EXPECT_EQ(ed->HandleKey(38, 0), 1);
  EXPECT_EQ(ed->SelectedPoint, 0);
  // A press while stepping by keyboard takes the selected point, wherever the mouse is.
  int x1 = ed->Layout[0].x1, y1 = ed->Layout[0].y1;
  ed->MouseDown(true, false, x1 + 30, y1 + 30, 1000);
  EXPECT_TRUE(ed->PointDragging);
  ed->MouseUp(true, x1 + 30, y1 + 30, 1050);
  // Esc leaves the editor; stepping then is not handled.
  EXPECT_EQ(ed->HandleKey(27, 0), 1);
  EXPECT_EQ(ed->HandleWheel(-120), 0);

  ed->SelectPolygonMode(4);
  EXPECT_EQ(ed->PolygonMenuCaption(), "Polygon : ??");
  EXPECT_EQ(ed->ContextMenuState().polygonChecked, -1);
  std::string before = Fmt(0);
  ed->MouseDown(true, false, x1 + 70, y1 + 70, 2000);
  ed->MouseUp(true, x1 + 70, y1 + 70, 2050);
  EXPECT_EQ(Fmt(0), before);
}

TEST_F(PolygonEditorTest, PointsAreDrawnAsSquaresTheSelectedOneGreen) {
  LoadSquare();
  ed->SelectPoint(1);
  ed->Render(1);
  int x1 = ed->Layout[0].x1, y1 = ed->Layout[0].y1;
  auto at = [&](int x, int y) { return ed->Picture[size_t(y) * size_t(ed->PictureWidth) + size_t(x)] & 0xFFFFFF; };
  EXPECT_EQ(at(x1 + 40 + 2, y1 - 2), 0x80FF00u);        // point 1, selected
  EXPECT_EQ(at(x1 + 40 + 2, y1 + 40 + 2), 0xFF0000u);   // point 2
  ed->EndPolygonEdit();
  ed->Render(1);
  EXPECT_NE(at(x1 + 40 + 2, y1 + 40 + 2), 0xFF0000u);
}

TEST_F(PolygonEditorTest, ResizingScalesThePoints) {
  Line(0, 40, 40, "\\li(0,0,50,0,w=2,99,50)", 100, 100);
  Load();
  ed->SelectElement(0, 0);
  ASSERT_EQ(ed->OpenPolygon(0), 1);
  int w2 = ed->PolyDef().points[1].width;
  ed->PrepareMove();
  ed->SnapToGrid = false;
  ed->ResizeElement(0, 99, 99);   // 100 -> 199 both ways: factors 198 / 99 = 2
  EXPECT_EQ(D(0).width, 199);
  EXPECT_EQ(PX(1), 100);
  EXPECT_EQ(PX(2), 198);
  EXPECT_EQ(PY(2), 100);
  EXPECT_EQ(ed->PolyDef().points[1].width, 2 * w2);
  EXPECT_EQ(ed->PolyDef().points[0].width, 2 * ed->PolyDef().points[0].width / 2);
  EXPECT_EQ(ed->StatusSize.find("held"), std::string::npos) << ed->StatusSize;

  // A line width that scaling takes beyond the 255 its byte holds is held at 255 and told, in the
  // chosen language.
  const struct {
    int wide, language;
    const char* held;
  } widths[] = {{127, 1, "line width held at 255"},
                {128, 1, "line width held at 255"},
                {200, 1, "line width held at 255"},
                {200, 49, "Linienbreite auf 255 gehalten"},
                {200, 33, "épaisseur de ligne maintenue à 255"}};
  for (const auto& [wide, language, held] : widths) {
    SCOPED_TRACE(std::to_string(wide) + " " + std::to_string(language));
    std::memset(&page, 0, sizeof page);
    Line(0, 40, 40, ("\\li(0,0,50,0,w=" + std::to_string(wide) + ",99,50)").c_str(), 100, 100);
    Load();
    ed->SelectElement(0, 0);
    ASSERT_EQ(ed->OpenPolygon(0), 1);
    ASSERT_EQ(ed->PolyDef().points[2].width, wide);
    ed->PrepareMove();
    ed->SnapToGrid = false;
    SetLanguage(language);
    ed->ResizeElement(0, 99, 99);
    SetLanguage(1);
    EXPECT_EQ(ed->PolyDef().points[2].width, std::min(2 * wide, 255));
    const bool told = ed->StatusSize.find(std::string(" - ") + held) != std::string::npos && ed->StatusPoint == held;
    EXPECT_EQ(told, 2 * wide > 255) << ed->StatusSize;
  }

  // Opened at width 2: the points stay.
  std::memset(&page, 0, sizeof page);
  Line(0, 40, 40, "\\li(0,0,1,1)", 2, 2);
  Load();
  ed->SelectElement(0, 0);
  ASSERT_EQ(ed->OpenPolygon(0), 1);
  ed->PrepareMove();
  ed->ResizeElement(0, 60, 60);
  EXPECT_EQ(PX(1), 1);
  EXPECT_EQ(PY(1), 1);
}

TEST_F(PolygonEditorTest, DoubleClickOpensThePointEditorAndAnInvalidLineIsRefused) {
  Line(0, 40, 40, "\\li(0,0,40,0,40,40)", 41, 41);
  Line(1, 8, 8, "text");
  Load();
  ed->SelectElement(0, 0);
  ed->DoubleClick();
  EXPECT_EQ(ed->PolygonMode, 1);
  EXPECT_EQ(ed->PolygonLine, 0);
  EXPECT_TRUE(opened.empty());
  ed->DblClickGuardTicks = 0;
  ed->DoubleClick();   // a second double-click leaves it
  EXPECT_EQ(ed->PolygonMode, 0);
  ed->DblClickGuardTicks = 0;
  ed->EditProperties();   // "Properties" opens the text dialog instead
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "text");
  EXPECT_EQ(ed->StartPolygonEdit(1, 1), 0);
  EXPECT_EQ(ed->PolygonMode, 0);
}

}  // namespace

namespace {

// Elements inserted by the editor look the same in the editor and on the terminal's screen.
TEST(ElementInsertPixels, InsertedElementsRenderAsTheHarnessShowsThem) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(5);
  SetRunMode(0);
  const int pageNr = 1;
  EEP_PageDef* target = APPL_GetPage(pageNr);
  for (EEP_Command& l : target->lines) std::memset(&l, 0, sizeof l);
  auto ed = std::make_unique<PageEditor>();
  ed->ShowGrid = false;
  ed->LoadPage(pageNr, target);
  ed->ComposeImage(ed->PictureWidth, ed->PictureHeight);
  struct Insert {
    int mode, shape, x, y;
  } inserts[] = {{1, 0, 8, 8}, {3, 0, 8, 40}, {4, 0, 8, 80}, {7, 4, 200, 8}, {7, 6, 200, 120}, {6, 0, 8, 120}};
  for (const Insert& i : inserts) {
    if (i.shape) ed->ShapeToInsert = i.shape;
    ed->SetInsertMode(i.mode);
    ed->DblClickGuardTicks = 0;
    ed->MouseDown(true, false, i.x, i.y, 1000);
    ed->MouseUp(true, i.x, i.y, 1050);
    ed->DeselectAll();
  }
  int count = 0;
  for (const EEP_Command& l : ed->EditPage.lines) count += l.type == LINE_DISPLAY;
  ASSERT_EQ(count, 6);
  ASSERT_TRUE(ed->TakePage(pageNr, target));
  SetRunMode(1);
  RequestFullRedraw();
  RequestPageSwitch(pageNr, "harness");
  Harness_Tick(60);
  SetRunMode(0);
  Harness_Tick(2);
  HarnessImage screen = Harness_Screen();
  ed->LoadPage(pageNr, target);
  ASSERT_EQ(ed->PictureWidth, screen.width);
  int differ = 0;
  for (size_t i = 0; i < ed->Picture.size(); ++i) {
    uint32_t p = ed->Picture[i];
    differ += screen.rgb[i * 3] != ((p >> 16) & 0xFF) || screen.rgb[i * 3 + 1] != ((p >> 8) & 0xFF) ||
              screen.rgb[i * 3 + 2] != (p & 0xFF);
  }
  EXPECT_EQ(differ, 0);
  Harness_Shutdown();
}

}  // namespace

namespace {

// A canvas the editor inserts shows on the terminal: the command as the editor writes it names the
// canvas, as the unquoted form of application files does, and the screen is the same either way.
TEST(ElementInsertPixels, InsertedCanvasShowsOnTheTerminal) {
  const std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/canvas_page.rxb";
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  const int pageNr = CurrentPageNumber();
  EEP_PageDef* target = APPL_GetPage(pageNr);
  ASSERT_NE(target, nullptr);
  int canvasLine = -1;
  for (int i = 0; i < MAX_COMMANDS_PER_PAGE; ++i)
    if (target->lines[i].type == LINE_DISPLAY && std::strstr(target->lines[i].u.displ.format, "\\canvas(pic)")) canvasLine = i;
  ASSERT_GE(canvasLine, 0);
  auto shown = [pageNr] {
    RequestFullRedraw();
    RequestPageSwitch(pageNr, "harness");
    Harness_Tick(20);
    return Harness_Screen().rgb;
  };
  const std::vector<uint8_t> unquoted = shown();

  // The editor's own insert of a canvas named "pic", put in place of the file's line.
  SetRunMode(0);
  auto ed = std::make_unique<PageEditor>();
  ed->ShowGrid = false;
  ed->ElementDialog = [](PageEditor&, const char*, int) { return 0; };
  ed->LoadPage(pageNr, target);
  ed->ComposeImage(ed->PictureWidth, ed->PictureHeight);
  ed->CanvasName = "pic";
  ed->SetInsertMode(9);
  ed->DblClickGuardTicks = 0;
  ed->MouseDown(true, false, 200, 200, 1000);
  ed->MouseUp(true, 200, 200, 1050);
  const char* inserted = nullptr;
  for (const EEP_Command& l : ed->EditPage.lines)
    if (l.type == LINE_DISPLAY && std::strstr(l.u.displ.format, "canvas(") && !std::strstr(l.u.displ.format, "\\canvas(pic)"))
      inserted = l.u.displ.format;
  ASSERT_NE(inserted, nullptr);
  std::snprintf(target->lines[canvasLine].u.displ.format, sizeof target->lines[canvasLine].u.displ.format, "%s", inserted);
  SetRunMode(1);
  const std::vector<uint8_t> editors = shown();
  EXPECT_TRUE(editors == unquoted) << "the canvas written as " << inserted << " shows as \\canvas(pic) does";
  Harness_Shutdown();
}

}  // namespace
