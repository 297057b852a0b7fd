// The graphic page editor's model: the page copy and its line operations, the render through the
// terminal's interpreter, selection and drags on the snap grid, undo/redo and the clipboard.
#include <cstdio>
#include <cstring>
#include <memory>

#include "design/pages/page_editor.h"
#include "design/pages/page_preview.h"
#include "design/pages/tests/page_test_support.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/display/page_state.h"

namespace {

// Exercises the page editor without a window: a test builds lines in a local page, loads them into
// the editor and then calls its mouse, key, undo and clipboard methods directly. The editor works
// on its own copy, EditPage, and draws it into Picture by lending the terminal's interpreter that
// copy, so several tests also compare the terminal's globals before and after. Mouse times are
// passed in as milliseconds, which makes drags and quick clicks repeatable. Two further groups in
// the file compare the picture with the running emulator and draw into a preview buffer.
class PageEditorTest : public PageTest {
protected:
  std::unique_ptr<PageEditor> ed = std::make_unique<PageEditor>();
  // The source for Load. Changes made here reach the editor with the next Load, while X, Y and Fmt
  // read the editor's own copy.
  EEP_PageDef page{};

  void SetUp() override {
    PageTest::SetUp();
    // The editor refuses edits while the terminal runs, so tests start with it stopped. The grid
    // is off because its dots would disturb pixel comparisons.
    RunMode = 0;
    ed->ShowGrid = false;
    std::memset(&page, 0, sizeof page);
  }
  void Text(int line, int x, int y, const char* text, int w = 0, int h = 0) {
    EEP_Command& l = page.lines[line];
    // Clears what an earlier use of the slot left behind, such as a variable name, because tests
    // fill the same line more than once.
    std::memset(&l, 0, sizeof l);
    l.type = LINE_DISPLAY;
    l.u.displ.x = int16_t(x);
    l.u.displ.y = int16_t(y);
    l.u.displ.width = int16_t(w);
    l.u.displ.height = int16_t(h);
    l.u.displ.zoomX = l.u.displ.zoomY = 16;
    l.u.displ.fgColor = 0;
    l.u.displ.bgColor = 0xFFFFFF;
    std::snprintf(l.u.displ.format, sizeof l.u.displ.format, "%s", text);
  }
  void Event(int line) {
    std::memset(&page.lines[line], 0, sizeof page.lines[line]);
    page.lines[line].type = LINE_EVENT;
  }
  void Load(int nr = 0) {
    ed->LoadPage(nr, &page);
    // With the image exactly as large as the picture, mouse positions in the tests are display
    // pixels.
    ed->ComposeImage(ed->PictureWidth, ed->PictureHeight);   // 1:1, no offsets
  }
  int X(int line) const { return ed->EditPage.lines[line].u.displ.x; }
  int Y(int line) const { return ed->EditPage.lines[line].u.displ.y; }
  std::string Fmt(int line) const { return ed->EditPage.lines[line].u.displ.format; }
};

TEST_F(PageEditorTest, TakePageAndLoadPageKeepOrEmptyTheRings) {
  Text(0, 0, 0, "A");
  Load(2);
  ed->PushUndo();
  ed->PageModified = true;
  EEP_PageDef out{};
  // Asking for page 3 while page 2 is held must not hand out the copy, even though it is modified.
  // The editor is inactive afterwards all the same, so Load follows before the next attempt.
  EXPECT_FALSE(ed->TakePage(3, &out)) << "another index";
  EXPECT_FALSE(ed->EditorActive);
  Load(2);
  EXPECT_EQ(ed->UndoCount, 1) << "the same page keeps the rings";
  ed->PageModified = true;
  EXPECT_TRUE(ed->TakePage(2, &out));
  EXPECT_STREQ(out.lines[0].u.displ.format, "A");
  Load(4);
  EXPECT_EQ(ed->UndoCount, 0) << "another page empties them";
  // Another application took the place of this one: its copy and its steps never go back.
  ed->PushUndo();
  ed->PageModified = true;
  ClearApplication();
  // The page number alone can't tell the two applications apart: page 4 exists in both. Without
  // this check the old copy would be written into the new application.
  EXPECT_TRUE(ed->HoldsReplacedApplication());
  EXPECT_FALSE(ed->TakePage(4, &out));
  Load(4);
  EXPECT_EQ(ed->UndoCount, 0) << "the same page number of another application empties them";
  EXPECT_FALSE(ed->HoldsReplacedApplication());
  // Forgotten, the editor names no element of the page it held.
  ASSERT_FALSE(ed->ListItems.empty());
  ed->Forget();
  EXPECT_TRUE(ed->ListItems.empty());
  EXPECT_EQ(ed->ListIndex, -1);
}

TEST_F(PageEditorTest, InsertAndDeleteLinesWithinTheirRuns) {
  for (int i = 0; i <= 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%d", i);
    Text(i, 0, i * 8, name);
  }
  for (int i = 140; i < 150; ++i) Event(i);
  struct Case { int index; int expect; const char* at5; const char* at11; };
  for (Case c : {Case{-1, 11, "L5", "new"}, Case{11, 11, "L5", "new"}, Case{5, 5, "new", "L10"},
                 Case{20, 20, "L5", ""}}) {
    // Loads the unchanged source page again, so that each case starts from the same eleven lines.
    Load();
    EXPECT_EQ(ed->InsertLine(c.index, LINE_DISPLAY, nullptr), c.expect) << c.index;
    EXPECT_EQ(Fmt(5), c.at5) << c.index;
    if (c.index != 20) {
      EXPECT_EQ(Fmt(11), c.at11) << c.index;
      EXPECT_EQ(Fmt(10), c.index == 5 ? "L9" : "L10") << c.index;
    } else {
      for (int i = 0; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "L%d", i);
        EXPECT_EQ(Fmt(i), name) << "nothing overwritten";
      }
      EXPECT_EQ(Fmt(20), "new");
    }
    // Events fill the end of the table, 140 to 149. Shifting the display lines must stop at the
    // end of their own run and not push these along.
    EXPECT_EQ(ed->EditPage.lines[140].type, LINE_EVENT);
  }
  Load();
  EXPECT_EQ(ed->DeleteLine(5, LINE_DISPLAY, false), 1);
  EXPECT_EQ(Fmt(5), "L6");
  EXPECT_EQ(Fmt(9), "L10");
  // L6 to L10 move down by one and slot 10 becomes free. Without clearing it, L10 would appear
  // twice.
  EXPECT_EQ(ed->EditPage.lines[10].type, 0);
  EXPECT_EQ(ed->EditPage.lines[140].type, LINE_EVENT);
  // The type passed in must match the line's type, which protects an event against being deleted
  // as a display line. Index 150 is past the last line and also returns 0.
  EXPECT_EQ(ed->DeleteLine(140, LINE_DISPLAY, false), 0) << "another type";
  EXPECT_EQ(ed->DeleteLine(150, 254, false), 0);
}

TEST_F(PageEditorTest, RenderEqualsTheInterpretersOwnPictureAndLeavesItsPageAlone) {
  Text(0, 8, 8, "Speed");
  Text(3, 40, 40, "\\btn($02,\"OK\")");
  UsePages(0, 1);
  EEP_PageDef* stored = APPL_GetPage(1);
  // Keeps the stored page's header, because the whole record is overwritten next and the editor
  // has to draw under the same header as the terminal.
  page.header = stored->header;
  *stored = page;
  // Set around the reference drawing only and reset before the editor is loaded.
  OfflineRendering = 1;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 1), 1);
  RequestFullRedraw();
  UpdatePage(PAGE_REASON_TOOL);
  OfflineRendering = 0;
  LcdSim_Bitmap reference;
  LcdSim_FrameBufferToBitmap(LCD_ShownFrameBuffer(), &reference);
  // The terminal's page then holds other contents; the editor's render must give them back.
  Page.lines[0].cmd.u.displ.x = 77;
  Load(1);
  EXPECT_EQ(Page.lines[0].cmd.u.displ.x, 77);
  ASSERT_EQ(ed->PictureWidth, reference.width);
  EXPECT_TRUE(ed->Picture == reference.pixels) << "marks off, same pixels";
  ASSERT_EQ(ed->ListItems.size(), 2u);
  EXPECT_EQ(ed->ListItems[0], "[0] TEXT: Speed");
  // The number in brackets is the line in the page, 3, not the position in the list, 1.
  EXPECT_EQ(ed->ListItems[1], "[3] BUTTON: OK");
  EXPECT_GT(ed->Layout[0].x2, ed->Layout[0].x1);
}

TEST_F(PageEditorTest, EmptyPageHasNoItemsNoMarksAndClearsTheMarker) {
  // Set beforehand so that the 0 after Load shows that the editor cleared it. An old mark would
  // otherwise point at an element of some other page.
  EditedObjectMark.on = 1;
  Load();
  EXPECT_TRUE(ed->ListItems.empty());
  EXPECT_EQ(EditedObjectMark.on, 0);
  EXPECT_EQ(ed->HitTest(0, 0), -1);
}

TEST_F(PageEditorTest, MarkerNamesTheHighestSelectedLine) {
  Text(0, 8, 8, "One");
  Text(1, 8, 40, "Two");
  ed->MarkEditedLine = true;
  Load();
  ed->SelectElement(0, 1);
  ed->SelectElement(1, 1);
  EXPECT_EQ(EditedObjectMark.on, 1);
  EXPECT_EQ(EditedObjectMark.y1, ed->Layout[1].y1);
  // The selection frame is red on the picture.
  EXPECT_EQ(ed->Picture[size_t(ed->Layout[1].y1) * ed->PictureWidth + ed->Layout[1].x1], 0xFF0000u);
}

TEST_F(PageEditorTest, DigitPlacesAndDecimalsCountOutsideParentheses) {
  struct Case { const char* text; int digits, decimals; };
  // In the bar example the four places inside the parentheses are skipped and the two after them
  // remain. The zero after a backslash is no digit place, while "*" and a plain "0" count one
  // each.
  for (Case c : {Case{"##.##", 4, 2}, Case{"V ###.#", 4, 1}, Case{"\\bar(###.#) ##", 2, 0},
                 Case{"\\0##", 2, 0}, Case{"*0", 2, 0}}) {
    // Both start at -1, a value that is no valid count, so a result that was never written shows
    // up.
    int d = -1, dec = -1;
    CountDigitPlaces(c.text, &d, &dec);
    EXPECT_EQ(d, c.digits) << c.text;
    EXPECT_EQ(dec, c.decimals) << c.text;
  }
}

TEST_F(PageEditorTest, TintAndStretchRules) {
  std::vector<uint32_t> pic = {0xFFFFFF, 0x000000};
  // The tint of 64 is subtracted from white, 0xFF - 0x40 = 0xBF, and added to black, 0x00 + 0x40 =
  // 0x40, so the marked area stands out on either background.
  TintRect(pic, 2, 1, 1, 0, 0, 0, 64, 64, 64);
  EXPECT_EQ(pic[0], 0xBFBFBFu) << "white darkens";
  EXPECT_EQ(pic[1], 0x404040u) << "black lightens";
  Load();
  int W = ed->PictureWidth, H = ed->PictureHeight;
  struct Case { int iw, ih; bool stretched; };
  // Both sides must be larger than one and a half times the picture. Exactly 1.5 is not enough,
  // and neither is twice the width with 10 extra rows.
  for (Case c : {Case{W * 3 / 2 + 1, H * 3 / 2 + 1, true}, Case{W * 3 / 2, H * 2, false},
                 Case{W * 2, H + 10, false}, Case{W * 3, H * 2, true}, Case{W * 2, H * 4, true}}) {
    ed->ComposeImage(c.iw, c.ih);
    EXPECT_EQ(ed->ShownWidth > W, c.stretched) << c.iw << "x" << c.ih;
    if (!c.stretched) {
      EXPECT_EQ(ed->ImageOffsetX, (c.iw - W) / 2);
      continue;
    }
    // Enlarged, the page keeps the display's shape and lies in the middle.
    EXPECT_TRUE(ed->ShownWidth == c.iw || ed->ShownHeight == c.ih) << c.iw << "x" << c.ih;
    EXPECT_NEAR(double(ed->ShownWidth) / ed->ShownHeight, double(W) / H, 0.02) << c.iw << "x" << c.ih;
    // For an image of 3W x 2H the height sets the limit: the page is shown at about 2W x 2H, which
    // leaves W / 2 free on the left.
    EXPECT_EQ(ed->ImageOffsetX, (c.iw - ed->ShownWidth) / 2);
    EXPECT_EQ(ed->ImageOffsetY, (c.ih - ed->ShownHeight) / 2);
  }
  // Positions outside the picture fail on every side.
  ed->ComposeImage(W + 20, H + 20);
  int x, y;
  EXPECT_TRUE(ed->ScreenToLcd(10, 10, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(ed->ScreenToLcd(9, 20, &x, &y)) << "left of the picture";
  EXPECT_FALSE(ed->ScreenToLcd(20, 9, &x, &y)) << "above";
  EXPECT_FALSE(ed->ScreenToLcd(W + 10, 20, &x, &y)) << "right";
}

TEST_F(PageEditorTest, HitTestTopWinsAndIgnoresOtherLines) {
  Text(0, 0, 0, "AAAA");
  Text(1, 0, 0, "BB");
  Event(149);
  Load();
  // Both lines cover this point; the one with the higher number is drawn later and therefore wins.
  EXPECT_EQ(ed->HitTest(1, 1), 1);
  page.lines[0].type = 0;
  page.lines[1].type = 0;
  Load();
  EXPECT_EQ(ed->HitTest(0, 0), -1) << "an event's zeroed layout is never hit";
  ed->MouseDown(true, false, 0, 0, 1000);
  ed->HandleKey(46, 0);
  EXPECT_EQ(ed->EditPage.lines[149].type, LINE_EVENT);
}

TEST_F(PageEditorTest, ClickCtrlClickDragAndSelectionRectangle) {
  Text(0, 0, 0, "Drag");
  Text(1, 100, 100, "Other", 10, 10);
  Load();
  ed->MouseDown(true, false, 2, 2, 1000);
  // The press selects the element at once; moving it needs the button held for more than the 100
  // ms tried next.
  EXPECT_EQ(ed->FirstSelected(), 0);
  ed->MouseMove(7, 2, 1100);
  EXPECT_EQ(X(0), 0) << "no move before 300 ms";
  ed->MouseMove(6, 2, 1400);
  ed->MouseMove(6, 2, 1400);   // +4: snaps back to 0
  EXPECT_EQ(X(0), 0);
  // The offset is counted from the press point: 7 - 2 = 5 rounds up to 8. Counted from the last
  // event it would be 1, and the element would never leave 0 in a slow drag.
  ed->MouseMove(7, 2, 1450);   // +5
  EXPECT_EQ(X(0), 8);
  ed->MouseUp(true, 7, 2, 1500);
  // The snapshot belongs to the drag, not to the single mouse event. One Undo must take back the
  // whole move.
  EXPECT_EQ(ed->UndoCount, 1) << "one drag, one snapshot";
  // Ctrl+click deselects without moving.
  ed->MouseDown(true, true, 10, 2, 2000);
  EXPECT_EQ(ed->CountSelected(), 0);
  EXPECT_FALSE(ed->Moving);
  ed->MouseUp(true, 10, 2, 2400);
  // Quick click on empty space sets the insertion point, a click on an element removes it.
  ed->MouseDown(true, false, 50, 61, 3000);
  ed->MouseUp(true, 50, 61, 3050);
  // Both coordinates go to the nearest multiple of 8: 50 to 48 and 61 to 64.
  EXPECT_EQ(ed->InsertPointX, 48);
  EXPECT_EQ(ed->InsertPointY, 64);
  ed->MouseDown(true, false, 10, 2, 4000);
  ed->MouseUp(true, 10, 2, 4050);
  EXPECT_EQ(ed->InsertPointX, -1);
  // The rectangle takes display lines by stored position only.
  ed->MouseDown(true, false, 90, 90, 5000);
  // The rectangle ends at 101 and so covers the stored corner (100, 100), although the 10 x 10
  // element reaches beyond it.
  ed->MouseMove(101, 101, 5400);
  EXPECT_EQ(ed->CountSelected(), 1);
  EXPECT_EQ(ed->FirstSelected(), 1);
  ed->MouseUp(true, 101, 101, 5500);
  // Sizing 10 + 1 gives 12 with snap.
  ed->PrepareMove();
  ed->ResizeElement(1, 1, 1);
  // Sizes snap more finely than positions: on the 8 pixel grid 11 would become 8.
  EXPECT_EQ(ed->EditPage.lines[1].u.displ.width, 12);
}

TEST_F(PageEditorTest, KeysAndDoubleClick) {
  Text(0, 0, 0, "A");
  Load();
  ed->SelectElement(0, 0);
  EXPECT_EQ(ed->HandleKey(67, 0), 0) << "C without Ctrl";
  EXPECT_EQ(ed->HandleKey(67, PE_KEY_CTRL | PE_KEY_SHIFT), 0);
  EXPECT_EQ(ed->HandleKey(67, PE_KEY_CTRL), 1);
  EXPECT_EQ(ed->ClipCount, 1);
  RunMode = 1;
  EXPECT_EQ(ed->HandleKey(46, 0), 0) << "no edits while running";
  // Static so that the hook, which captures nothing, can count in it. Within this test the name
  // hides the fixture's member of the same name.
  static int dialogs = 0;
  ed->EditElementHook = [](PageEditor*, int, int) { return ++dialogs; };
  ed->DoubleClick();
  // Unlike the key, a double click is accepted while running: the terminal is switched from mode 1
  // to 2 and the element's dialog opens once.
  EXPECT_EQ(RunMode, 2);
  EXPECT_EQ(dialogs, 1);
}

TEST_F(PageEditorTest, StatusTextsFollowTheInterfaceLanguage) {
  Text(0, 8, 16, "A", 20, 10);
  Load();
  struct Case { int language; const char* mouse; const char* size; const char* poly1; const char* poly5; };
  for (Case c : {Case{1, "Mouse: 3:4", "20x10 pixel", "Edit Pts", "Edit Poly"},
                 Case{49, "Maus: 3:4", "20x10 Pixel", "Punkte verschieben", "Polygon-Editor"}}) {
    ASSERT_EQ(SetLanguage(c.language), 1);
    // With no button held the move just reports the position and can't start a drag.
    ed->MouseHeld = false;
    ed->MouseMove(3, 4, 0);
    EXPECT_EQ(ed->StatusCoord, c.mouse);
    ed->ShowStatus(0, -1);
    EXPECT_EQ(ed->StatusCoord, "Obj[0]: 8:16");
    EXPECT_EQ(ed->StatusSize, c.size);
    EXPECT_STREQ(PolygonModeCaption(1), c.poly1);
    EXPECT_STREQ(PolygonModeCaption(7), c.poly5);
    EXPECT_STREQ(PolygonModeCaption(0), "");
  }
  // These rely on the language the last pass of the loop left set, 49.
  EXPECT_STREQ(PolygonModeCaption(2), "Punkte löschen");
  EXPECT_STREQ(PolygonModeCaption(3), "Punkte einfügen");
  EXPECT_STREQ(PolygonModeCaption(4), "Punkte hinzufügen");
  ed->PolygonMode = 3;
  ed->InsertMode = 1;
  ed->ShowStatus(0, -1);
  EXPECT_EQ(ed->StatusMode, "Punkte einfügen") << "the polygon caption wins while its editor is on";
  // The language is shared by the whole program, so later tests would see German texts without
  // this.
  SetLanguage(1);
}

TEST_F(PageEditorTest, ContextMenuStatesAndProperties) {
  Text(0, 0, 0, "A");
  Text(1, 0, 20, "B");
  Load();
  struct Case { int runMode; int selected; int clip; bool cut, copy, paste, properties; };
  // Cut and paste need a stopped terminal, copy does not. Properties wants exactly one selected
  // element and is offered while running too; paste depends on the clipboard count and not on the
  // selection.
  for (Case c : {Case{0, 0, 0, false, false, false, false}, Case{0, 1, 0, true, true, false, true},
                 Case{0, 2, 1, true, true, true, false}, Case{0, 0, 1, false, false, true, false},
                 Case{1, 1, 1, false, true, false, true}}) {
    RunMode = c.runMode;
    ed->DeselectAll();
    for (int i = 0; i < c.selected; ++i) ed->SelectElement(i, 1);
    // The count is set without any entries behind it, which is enough because the menu is only
    // asked for its state and nothing is pasted.
    ed->ClipCount = c.clip;
    PageEditorMenuState m = ed->ContextMenuState();
    EXPECT_EQ(m.cut, c.cut) << c.runMode << " " << c.selected << " " << c.clip;
    EXPECT_EQ(m.copy, c.copy) << c.runMode << " " << c.selected << " " << c.clip;
    EXPECT_EQ(m.paste, c.paste) << c.runMode << " " << c.selected << " " << c.clip;
    EXPECT_EQ(m.properties, c.properties) << c.runMode << " " << c.selected << " " << c.clip;
  }
  // "Properties" switches a running terminal to no_goto, keeps the mouse state and asks for the
  // text dialog (how 1); one undo step is taken before it.
  static int how = -1;
  ed->EditElementHook = [](PageEditor*, int, int h) { how = h; return 1; };
  RunMode = 1;
  ed->DeselectAll();
  ed->SelectElement(1, 0);
  ed->MouseHeld = true;
  // Remembered because the ring may already hold steps; the check is for one more.
  int undo = ed->UndoCount;
  ed->EditProperties();
  EXPECT_EQ(RunMode, 2);
  EXPECT_EQ(how, 1);
  EXPECT_TRUE(ed->MouseHeld);
  EXPECT_EQ(ed->UndoCount, undo + 1);
  EXPECT_TRUE(ed->PageModified);
}

TEST_F(PageEditorTest, RenderNamesTheEditedLineAndGivesTheLocationBack) {
  Text(0, 0, 0, "\\btn($02,\"OK\")");
  Text(2, 8, 40, "Bad: ***");
  std::snprintf(page.lines[2].u.displ.varName, sizeof page.lines[2].u.displ.varName, "str()");
  page.header.pageNr = 5;
  IntpLocation = {7, 2, 9};
  // Emptied so that a message from earlier can't satisfy the search below.
  IntpFirstErrorText[0] = 0;
  Load(5);
  EXPECT_NE(std::strstr(IntpFirstErrorText, "INTP: (page 5, line 2) Missing format string in str()-function."), nullptr)
      << IntpFirstErrorText;
  // The render sets the location to the line it draws in order to name it in the error. The
  // terminal's own values must return, or its next message would name the editor's page.
  EXPECT_EQ(IntpLocation.globalEvent, 7);
  EXPECT_EQ(IntpLocation.page, 2);
  EXPECT_EQ(IntpLocation.line, 9);
}

TEST_F(PageEditorTest, UndoRedoRings) {
  Text(0, 0, 0, "A");
  Load();
  // Each step saves x before changing it, so 0 to 20 are saved in turn. The ring holds 20 states,
  // the saved 0 drops out and 20 undos end at 1.
  for (int i = 1; i <= 21; ++i) {
    ed->PushUndo();
    ed->EditPage.lines[0].u.displ.x = int16_t(i);
  }
  EXPECT_EQ(ed->UndoCount, 20);
  for (int i = 0; i < 20; ++i) ed->Undo();
  EXPECT_EQ(X(0), 1) << "the oldest kept state";
  EXPECT_FALSE(ed->Buttons.undo);
  // On an empty ring Undo changes nothing.
  ed->Undo();
  EXPECT_EQ(X(0), 1);
  ed->Redo();
  EXPECT_EQ(X(0), 2);
  ed->PushUndo();
  EXPECT_EQ(ed->RedoCount, 0) << "a change voids redo";
  EXPECT_FALSE(ed->Buttons.redo);
  // Undo, redo, undo restore page and selection exactly.
  Load();
  ed->SelectElement(0, 0);
  ed->PushUndo();
  ed->EditPage.lines[0].u.displ.x = 50;
  ed->DeselectAll();
  ed->Undo();
  EXPECT_EQ(X(0), 0);
  EXPECT_EQ(ed->FirstSelected(), 0);
  ed->Redo();
  EXPECT_EQ(X(0), 50);
  EXPECT_EQ(ed->CountSelected(), 0);
  ed->Undo();
  EXPECT_EQ(X(0), 0);
  EXPECT_EQ(ed->FirstSelected(), 0);
}

TEST_F(PageEditorTest, ClipboardCutAppendsAndPastePlacesAtTheInsertionPoint) {
  Text(0, 0, 0, "A");
  Text(1, 0, 40, "B");
  Load();
  ed->SelectElement(0, 0);
  ed->CopySelected();
  ed->SelectElement(1, 0);
  ed->DeleteSelected();
  ASSERT_EQ(ed->ClipCount, 2);
  EXPECT_STREQ(ed->GetClipEntry(1)->line.u.displ.format, "B");
  EXPECT_EQ(ed->GetClipEntry(2), nullptr);
  ed->DeselectAll();
  ed->PasteClipboard();
  EXPECT_EQ(Fmt(1), "A");
  EXPECT_EQ(Fmt(2), "B");
  // Two 20-pixel entries at (0, 0) with snap: y 0 and 24, point left at 48.
  EEP_Command line = ed->EditPage.lines[0];
  ed->ClearClipboard();
  ed->AppendToClipboard(&line, 30, 20);
  ed->AppendToClipboard(&line, 30, 20);
  std::memset(&page, 0, sizeof page);
  Load();
  ed->InsertPointX = ed->InsertPointY = 0;
  ed->PasteClipboard();
  EXPECT_EQ(Y(0), 0);
  // The second entry would start at 0 + 20 = 20 and goes up to the next grid line, 24. The
  // insertion point follows the same way: 24 + 20 = 44 becomes 48. Rounding down would make the
  // entries overlap.
  EXPECT_EQ(Y(1), 24);
  EXPECT_EQ(ed->InsertPointY, 48);
  // Paste over two selected elements replaces them by the first entries.
  Text(0, 0, 0, "X");
  Text(1, 0, 40, "Y");
  Load();
  ed->ClearClipboard();
  EEP_Command p = line, q = line, r = line;
  std::strcpy(p.u.displ.format, "P");
  std::strcpy(q.u.displ.format, "Q");
  std::strcpy(r.u.displ.format, "R");
  ed->AppendToClipboard(&p, 8, 8);
  ed->AppendToClipboard(&q, 8, 8);
  ed->AppendToClipboard(&r, 8, 8);
  ed->SelectElement(0, 1);
  ed->SelectElement(1, 1);
  ed->PasteClipboard();
  EXPECT_EQ(Fmt(0), "P");
  EXPECT_EQ(Fmt(1), "Q");
  EXPECT_EQ(Fmt(2), "R");
}

}  // namespace

namespace {

// The demo application's pages at every depth: the editor's picture (marks and grid off) equals what
// the headless harness shows for the same page, and the emulator's picture is unchanged afterwards.
// (The overview page is left out: its command line steps a value at every terminal update, so the
// terminal's last picture is always one step behind the value the editor draws.)
TEST(PageEditorDemo, SamePixelsAsTheHarnessAtEveryDepth) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  for (int depth : {1, 4, 8, 16}) {
    for (int pageNr : {1, 2, 3}) {
      HarnessBootOptions boot;
      boot.appFile = demo.c_str();
      // Each combination of depth and page boots afresh, so no picture or value of the last pass
      // can take part in the comparison.
      ASSERT_EQ(Harness_Boot(boot), 1);
      TerminalConstants.display_type = depth;
      // The depth written to the constants reaches the display driver with this call. The redraw
      // is requested after it, so that the page is drawn at the new depth.
      UpdateLcdFromTerminalConstants();
      RequestFullRedraw();
      RequestPageSwitch(pageNr, "harness");
      Harness_Tick(60);
      SetRunMode(0);   // values stand still from here on
      Harness_Tick(2);
      HarnessImage screen = Harness_Screen();
      // Created after the screen was captured, so that the editor's render can't influence the
      // reference picture.
      auto ed = std::make_unique<PageEditor>();
      ed->ShowGrid = false;
      ed->LoadPage(pageNr, APPL_GetPage(pageNr));
      ASSERT_EQ(ed->PictureWidth, screen.width);
      ASSERT_EQ(ed->PictureHeight, screen.height);
      int differ = 0;
      for (size_t i = 0; i < ed->Picture.size(); ++i) {
        // Picture packs a pixel as 0xRRGGBB while the harness delivers three bytes, so each
        // channel is compared on its own and a pixel counts once.
        uint32_t p = ed->Picture[i];
        bool d = screen.rgb[i * 3] != ((p >> 16) & 0xFF) || screen.rgb[i * 3 + 1] != ((p >> 8) & 0xFF) ||
                  screen.rgb[i * 3 + 2] != (p & 0xFF);
        differ += d;
      }
      EXPECT_EQ(differ, 0) << "page " << pageNr << " at " << depth << " bpp";
      // Lets the terminal update again after the editor has used its interpreter and display; a
      // page not put back would show up here.
      Harness_Tick(2);
      HarnessImage after = Harness_Screen();
      EXPECT_TRUE(after.rgb == screen.rgb) << "the emulator shows the terminal's page again";
      Harness_Shutdown();
    }
  }
}

}  // namespace

namespace {

using PagePreviewTest = PageTest;

void Box(int x, int y) {
  // The fill routine has to match the depth of the buffer, two bytes or one byte per pixel.
  if (LCD_BitsPerPixel() == 16) LCD_FillRect16(x, y, 20, 20, 0x001F);
  else LCD_FillRect8(x, y, 20, 20, 0x03);
}

TEST_F(PagePreviewTest, DrawingsLeaveTheTerminalsBuffersAloneAndAccumulate) {
  TerminalConstants.display_width = 320;
  TerminalConstants.display_height = 240;
  TerminalConstants.display_type = 16;
  UpdateLcdFromTerminalConstants();
  // A full copy of the terminal's buffer, because a drawing that escapes the preview could land
  // anywhere in it.
  std::vector<uint8_t> before(LCD_FrameBuffer(0), LCD_FrameBuffer(0) + LCD_FRAMEBUFFER_SIZE);
  TPagePreview preview;
  preview.Begin();
  LCD_ClearScreen();
  Box(0, 0);
  // From Begin to End drawing calls go to the preview's buffer. End must run before the
  // comparison, since it makes LCD_FrameBuffer(0) the terminal's own again.
  preview.End();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), LCD_FrameBuffer(0)));
  preview.Begin();
  Box(100, 100);   // no clear: adds to the first drawing
  preview.End();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), LCD_FrameBuffer(0)));
  ASSERT_EQ(LCD_GetWidth(), 320);
  std::vector<uint32_t> half;
  EXPECT_EQ(preview.PaintTo(160, 120, &half), 1);
  // This is (20, 80) in the half picture, (40, 160) in full size, which lies outside both boxes.
  uint32_t background = half[80 * 160 + 20];
  EXPECT_NE(half[5 * 160 + 5], background) << "the first box, at half size";
  // The second box covers 100 to 119 in full size, hence 50 to 59 here, with 55 well inside.
  EXPECT_NE(half[55 * 160 + 55], background) << "the second box";
  EXPECT_EQ(half[15 * 160 + 15], background) << "the first box ends at 10 in the half picture";
}

}  // namespace
