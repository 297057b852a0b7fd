// page_editor.cpp — the graphic page editor's model: page copy, render pass, selection, drags,
// undo/redo and clipboard.
#include "design/pages/page_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debug/object_marks.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/display/poly_line.h"
#include "terminal/script/display_vars.h"


// Both frame buffer blocks go into one vector, block 0 first and block 1 right behind it;
// RestoreFrameBuffers relies on this order. The resize lets a vector that is used again keep its
// storage.
void SaveFrameBuffers(std::vector<uint8_t>& save) {
  save.resize(2 * size_t(LCD_FRAMEBUFFER_SIZE));
  std::memcpy(save.data(), LCD_FrameBuffer(0), LCD_FRAMEBUFFER_SIZE);
  std::memcpy(save.data() + LCD_FRAMEBUFFER_SIZE, LCD_FrameBuffer(1), LCD_FRAMEBUFFER_SIZE);
}

// Puts back what SaveFrameBuffers stored. A vector of another size, such as one that was never
// filled, is ignored, so the memcpy calls below can't read past its end.
void RestoreFrameBuffers(const std::vector<uint8_t>& save) {
  if (save.size() != 2 * size_t(LCD_FRAMEBUFFER_SIZE)) return;
  // The driver owns both blocks; these are the same blocks it hands out for drawing.
  std::memcpy(const_cast<uint8_t*>(LCD_FrameBuffer(0)), save.data(), LCD_FRAMEBUFFER_SIZE);
  std::memcpy(const_cast<uint8_t*>(LCD_FrameBuffer(1)), save.data() + LCD_FRAMEBUFFER_SIZE, LCD_FRAMEBUFFER_SIZE);
  LCD_MarkAllWritten();   // copies of the frame buffers take the whole buffers again
}

// Copies the table entry by entry until GetObjectArea returns null. The order has to be kept,
// because RestoreObjectAreas registers the entries again in the same sequence.
void SaveObjectAreas(std::vector<ObjectArea>& save) {
  save.clear();
  for (int n = 0; const ObjectArea* a = GetObjectArea(n); ++n) save.push_back(*a);
}

void RestoreObjectAreas(const std::vector<ObjectArea>& save) {
  // Registered again in their order, the entries take their old places (the table only appends).
  ClearObjectAreas();
  for (const ObjectArea& a : save) RegisterObjectArea(a.x1, a.y1, a.x2, a.y2, a.objectId, a.subItem);
}

namespace {
constexpr uint32_t kRed = 0xFF0000, kOrange = 0xFF8000, kBlue = 0x0000FF;
// Number of line slots the editor may fill: the terminal's own limit when it lies between 1 and
// PE_LINES - 1, otherwise PE_LINES. The result is therefore usable as a loop bound for
// EditPage.lines and Layout.
int MaxLines() {
  int m = TerminalConstants.max_commands_per_page;
  return m > 0 && m < PE_LINES ? m : PE_LINES;
}
}  // namespace

// The names are indexed by element kind, so their order must follow the numbering of the kinds. A
// kind outside 0 to 9 gives "?" instead of reading past the table.
const char* ElementKindName(int kind) {
  static const char* const names[] = {"TEXT",       "ICON",  "BUTTON",  "BARGRAPH", "DIAGRAM",
                                      "TEXT-PANEL", "TABLE", "POLYGON", "METER",    "CANVAS"};
  return kind >= 0 && kind <= 9 ? names[kind] : "?";
}

// Returns an empty string for mode 0 and for unknown modes; ShowStatus takes that as "no caption
// to show".
const char* InsertModeCaption(int mode) {
  switch (mode) {
    case 1: return "Ins.Text";
    case 2: return "Ins.Icon";
    case 3: return "Ins.Button";
    case 4: return "Ins.Bargraph";
    case 5: return "Ins.Diagram";
    case 6: return "Ins.Table";
    case 7: return "Ins.Polygon";
    default: return "";
  }
}

// Modes without a case of their own share the general caption, so only mode 0 is captionless.
const char* PolygonModeCaption(int mode) {
  switch (mode) {
    case 0: return "";
    case 1: return TranslateString("Edit Pts");
    case 2: return TranslateString("Delete Pts");
    case 3: return TranslateString("Insert Pts");
    case 4: return TranslateString("Append Pts");
    default: return TranslateString("Edit Poly");
  }
}

// Counts the digit placeholders of a format text outside parentheses, and how many of them follow
// the decimal point. "###.##" gives 5 digits and 2 decimals. The scan ends at the first character
// below 32, which includes the terminator, or after 511 characters.
void CountDigitPlaces(const char* text, int* digits, int* decimals) {
  int depth = 0, d = 0, dec = -1;
  for (int i = 0; i < 511 && static_cast<unsigned char>(text[i]) >= 32; ++i) {
    char c = text[i];
    if (c == '(') ++depth;
    else if (c == ')') depth = depth > 0 ? depth - 1 : 0;
    else if (depth == 0) {
      // A '0' right after a backslash belongs to an escape and is no placeholder.
      bool placeholder = c == '#' || c == '*' || (c == '0' && !(i > 0 && text[i - 1] == '\\'));
      if (placeholder) {
        ++d;
        // dec stays at -1 until a point is met, so placeholders before it count as digits only. A
        // further point starts the decimals again from 0.
        if (dec >= 0) ++dec;
      } else if (c == '.') {
        dec = 0;
      }
    }
  }
  *digits = d;
  *decimals = dec > 0 ? dec : 0;
}

// Shifts the colours of a rectangle of pic, borders included. The corners may come in any order
// and are clipped to the picture, so a rectangle wholly outside leaves both loops empty.
void TintRect(std::vector<uint32_t>& pic, int width, int height, int x1, int y1, int x2, int y2,
              int dr, int dg, int db) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width - 1);
  y2 = std::min(y2, height - 1);
  // A channel that would overflow is darkened by the same amount instead, so that a tint remains
  // visible on bright pixels: 100 + 64 gives 164, but 255 + 64 = 319 is too much and gives 255 -
  // 64 = 191. Results below 0 become 0.
  auto tint = [](int v, int d) {
    int r = v + d;
    if (r >= 256) r = v - d;
    return r < 0 ? 0 : r;
  };
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      uint32_t& p = pic[static_cast<size_t>(y) * width + x];
      int r = tint((p >> 16) & 0xFF, dr), g = tint((p >> 8) & 0xFF, dg), b = tint(p & 0xFF, db);
      p = LcdSim_Pixel(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    }
}

PageEditor::PageEditor()
    : undo_(new PageEditSnapshot[PE_UNDO_SLOTS]),
      redo_(new PageEditSnapshot[PE_REDO_SLOTS]),
      clip_(new PageClipEntry[PE_LINES]),
      savedPage_(new DisplayPage) {
  std::memset(Layout, 0, sizeof Layout);
  std::memset(&EditPage, 0, sizeof EditPage);
  // Starting with the current generation keeps a new editor from counting as one that holds a page
  // of a replaced application.
  Application = APPL_Generation();
}
PageEditor::~PageEditor() = default;

// The simulated display's size comes first; the LCD driver is asked only while the simulation has
// no size yet. LcdH does the same for the height.
int PageEditor::LcdW() const { return LcdSim.width > 0 ? LcdSim.width : LCD_GetWidth(); }
int PageEditor::LcdH() const { return LcdSim.height > 0 ? LcdSim.height : LCD_GetHeight(); }

void PageEditor::ClearLayouts() { std::memset(Layout, 0, sizeof Layout); }

// ---- page copy ----

int PageEditor::LoadPage(int page, const EEP_PageDef* source) {
  // While BusyCount is above 0, SetSnapToGrid and ChooseListItem return at once, so filling the
  // controls can't be mistaken for user input.
  BusyCount = 1;
  std::memcpy(&EditPage, source, sizeof EditPage);
  // The steps lead back to this page only while it is the same page of the same application.
  if (page != EditPageNr || HoldsReplacedApplication()) {
    ClearUndo();
    ClearRedo();
  }
  // Must follow the test above, which still needs the old generation and the old page number to
  // tell whether the steps belong to this page.
  Application = APPL_Generation();
  EditPageNr = page;
  PageModified = false;
  // Has to be set before Render, which draws nothing while the editor is inactive or has no page
  // number.
  EditorActive = true;
  LastImageWidth = -1;
  DeselectAll();
  ClearLayouts();
  BusyCount = 0;
  PolygonMode = 0;
  PointDragging = PointByKeyboard = false;
  PolygonLine = -1;
  Render(3);
  UpdateToolButtons();
  InsertMode = 0;
  return 1;
}

// Hands the edited copy over and ends the editing. The copy is written only when it is modified,
// belongs to the requested slot and stems from the current application; otherwise destination
// stays unchanged. The active and modified states are cleared in either case, so a second call
// returns false.
bool PageEditor::TakePage(int page, EEP_PageDef* destination) {
  bool taken = destination && page == EditPageNr && EditorActive && PageModified && !HoldsReplacedApplication();
  if (taken) std::memcpy(destination, &EditPage, sizeof EditPage);
  EditorActive = false;
  PageModified = false;
  return taken;
}

// LoadPage and Forget stamp the copy with the application generation. A difference means that the
// application was replaced since, and that the copy must not be written into the new one.
bool PageEditor::HoldsReplacedApplication() const { return Application != APPL_Generation(); }

// Drops the page together with everything that refers to it. The clipboard is left alone, so
// copied lines can still be pasted after another page has been loaded.
void PageEditor::Forget() {
  Application = APPL_Generation();
  ClearUndo();
  ClearRedo();
  DeselectAll();
  ClearLayouts();
  // Without a page number Render returns at once, and the next LoadPage sees a different page.
  EditPageNr = -1;
  PageModified = false;
  EditorActive = false;
  PolygonMode = 0;
  PointDragging = PointByKeyboard = false;
  PolygonLine = -1;
  InsertMode = 0;
  StatusCoord.clear();
  StatusSize.clear();
  StatusPoint.clear();
  SourceText.clear();
  ListItems.clear();   // the element list names the elements of the page that is gone
  ListIndex = -1;
}

// Returns the previous state, so that a caller can restore it later. On switching off, Render
// returns without drawing: the last picture stays and only the tool buttons follow.
bool PageEditor::SetActive(bool active) {
  bool previous = EditorActive;
  EditorActive = active;
  if (previous != active) {
    Render(3);
    UpdateToolButtons();
  }
  return previous;
}

// Run mode 1 blocks editing. EditProperties and DoubleClick therefore switch from mode 1 to mode 2
// before they ask here.
bool PageEditor::EditingAllowed() const { return EditorActive && (RunMode == 0 || RunMode == 2); }

// Display and command lines fill the page from the front, event lines from the end, with the free
// slots between them. With display, command, free, free, event, a display line gets slot 2 and an
// event line slot 3. Types 0 and 0xFF both count as free. The result is -1 when the other group is
// met before a free slot.
int PageEditor::FindFreeLine(int lineType) const {
  int limit = MaxLines();
  if (lineType == LINE_DISPLAY || lineType == LINE_COMMAND) {
    for (int i = 0; i < limit; ++i) {
      uint8_t t = EditPage.lines[i].type;
      if (t == 0 || t == 0xFF) return i;
      if (t == LINE_EVENT) return -1;
    }
    return -1;
  }
  for (int i = limit - 1; i >= 0; --i) {
    uint8_t t = EditPage.lines[i].type;
    if (t == 0 || t == 0xFF) return i;
    if (t == LINE_DISPLAY || t == LINE_COMMAND) return -1;
  }
  return -1;
}

// Makes room at index for a line of the given type and fills it from templ or with defaults. A
// negative index lets FindFreeLine choose. Returns the slot used, or -1, with nothing changed,
// when there is no room. No undo step is taken here; a caller that wants one calls PushUndo first.
int PageEditor::InsertLine(int index, int lineType, const EEP_Command* templ) {
  if (index < 0) index = FindFreeLine(lineType);
  if (index < 0 || index >= PE_LINES) return -1;
  int b = 0;
  // A display line without a template goes below the lowest existing one, 8 pixels further down on
  // displays less than 128 high and 16 on others: with the lowest at y = 40 on a display 240 high
  // it gets y = 56. The limit below keeps it 8 pixels above the window's end.
  if (lineType == LINE_DISPLAY && !(templ && templ->type == LINE_DISPLAY)) {
    int step = TerminalConstants.display_height < 128 ? 8 : 16;
    for (int i = 0; i < PE_LINES; ++i)
      if (EditPage.lines[i].type == LINE_DISPLAY) b = std::max(b, EditPage.lines[i].u.displ.y + step);
    b = std::min(b, LCD_GetWindowMaxY() - 8);
  }
  int f;
  if (lineType == LINE_DISPLAY || lineType == LINE_COMMAND) {
    // The free slot at or above the index: nothing before the index moves, nothing is overwritten.
    f = -1;
    for (int i = index; i < MaxLines(); ++i) {
      uint8_t t = EditPage.lines[i].type;
      if (t == 0 || t == 0xFF) { f = i; break; }
      if (t == LINE_EVENT) break;
    }
    if (f < 0) return -1;
    for (int i = f; i > index; --i) {
      EditPage.lines[i] = EditPage.lines[i - 1];
      Layout[i] = Layout[i - 1];
    }
  } else {
    f = -1;
    for (int i = index; i >= 0; --i) {
      uint8_t t = EditPage.lines[i].type;
      if (t == 0 || t == 0xFF) { f = i; break; }
      if (t == LINE_DISPLAY || t == LINE_COMMAND) break;
    }
    if (f < 0) return -1;
    for (int i = f; i < index; ++i) {
      EditPage.lines[i] = EditPage.lines[i + 1];
      Layout[i] = Layout[i + 1];
    }
  }
  // After the shift this entry still holds the layout of the line that was here; clearing it
  // leaves the new line unselected until Render measures it.
  std::memset(&Layout[index], 0, sizeof Layout[index]);
  EEP_Command& line = EditPage.lines[index];
  if (lineType == LINE_DISPLAY) {
    if (templ && templ->type == LINE_DISPLAY) {
      line = *templ;
    } else {
      InitDisplayLineWithText(&line, "new");
      // The cap on b can make it negative on a very low window, hence the lower bound of 0.
      line.u.displ.y = static_cast<int16_t>(std::max(b, 0));
    }
  } else if (lineType == LINE_COMMAND) {
    if (templ) line = *templ;
    else { std::memset(&line, 0, sizeof line); line.type = LINE_COMMAND; }
  } else {
    if (templ && templ->type == LINE_EVENT) line = *templ;
    else { std::memset(&line, 0, sizeof line); line.type = LINE_EVENT; }
  }
  PageModified = true;
  return index;
}

// Removes one line and closes the gap. lineType must match the line's type, or be 254 to accept
// any type; otherwise nothing happens and 0 is returned. No undo step is taken here;
// DeleteSelected does that once for all its lines.
int PageEditor::DeleteLine(int index, int lineType, bool copy) {
  if (index < 0 || index >= PE_LINES) return 0;
  EEP_Command& line = EditPage.lines[index];
  if (lineType != 254 && line.type != lineType) return 0;
  // The copy has to be made before the gap closes, because line refers to the slot and not to the
  // content: after the shift it would name the neighbour.
  if (copy)
    AppendToClipboard(&line, Layout[index].x2 - Layout[index].x1 + 1, Layout[index].y2 - Layout[index].y1 + 1);
  auto displayOrCommand = [](uint8_t t) { return t == LINE_DISPLAY || t == LINE_COMMAND; };
  int cleared;
  // The display and command lines behind the deleted one move forward, so the emptied slot lies at
  // the end of their block, next to the free slots. Deleting slot 0 of display, display, command
  // leaves display, command, free.
  if (displayOrCommand(line.type)) {
    int i = index;
    while (i + 1 < PE_LINES && displayOrCommand(EditPage.lines[i + 1].type)) {
      EditPage.lines[i] = EditPage.lines[i + 1];
      Layout[i] = Layout[i + 1];
      ++i;
    }
    cleared = i;
  } else {
    // Event lines close up the other way: those before the deleted one move towards the end, and
    // the emptied slot lies in front of the block, where FindFreeLine looks for the next event
    // line.
    uint8_t t = line.type;
    int i = index;
    while (i - 1 >= 0 && EditPage.lines[i - 1].type == t) {
      EditPage.lines[i] = EditPage.lines[i - 1];
      Layout[i] = Layout[i - 1];
      --i;
    }
    cleared = i;
  }
  std::memset(&EditPage.lines[cleared], 0, sizeof EditPage.lines[cleared]);
  std::memset(&Layout[cleared], 0, sizeof Layout[cleared]);
  PageModified = true;
  return 1;
}

// ---- rendering ----

void PageEditor::Render(int flags) {
  if (EditPageNr < 0 || !EditorActive) return;
  // rendering_ stops a call from within a running Render. PageInUpdate means that Page is in use
  // by an update, and exchanging its contents would pull the data from under it.
  if (rendering_ || PageInUpdate) return;
  rendering_ = true;
  ++BusyCount;
  // The parsers below leave the cursor inside Page, whose contents are exchanged again at the end,
  // so the interrupted position and location are kept here and restored after the drawing.
  const char* savedCursor = IntpCursor;
  const IntpLocationRec savedLocation = IntpLocation;
  int savedOffline = OfflineRendering;
  if (flags & 2) {
    ListItems.clear();
    ListIndex = -1;
  }
  std::memcpy(savedPage_.get(), &Page, sizeof Page);
  Page.header = EditPage.header;
  int selectedCount = CountSelected();
  for (int i = 0; i < PE_LINES; ++i) {
    KlvCommand& slot = Page.lines[i];
    std::memset(&slot, 0, sizeof slot);
    std::memset(&Page.values[i], 0, sizeof Page.values[i]);
    slot.varIndex = 0x7FFF;
    slot.cmd = EditPage.lines[i];
    // Only the measured fields are cleared. The selection and the start values of a drag must
    // survive, since Render also runs between the mouse moves of a drag.
    ElementLayout& l = Layout[i];
    l.x1 = l.y1 = l.x2 = l.y2 = 0;
    l.kind = 0;
    std::memset(l.label, 0, sizeof l.label);
    std::memset(&l.button, 0, sizeof l.button);
    std::memset(&l.icons, 0, sizeof l.icons);
    slot.isButton = 0;
    IntpLocation = {-1, EditPage.header.pageNr, i};   // messages of the parsers name this line
    if (slot.cmd.type != LINE_DISPLAY) continue;
    EEP_DisplDef& d = slot.cmd.u.displ;
    // The parsers read these fields as C strings, so both get a terminator. It is written into the
    // copy inside Page; EditPage keeps its bytes.
    d.format[sizeof d.format - 1] = 0;
    d.varName[sizeof d.varName - 1] = 0;
    const char* fmt = d.format;
    l.kind = slot.elementKind = GetLineElementKind(fmt, 1);
    if (std::strncmp(fmt, "\\btn", 4) == 0) {
      slot.isButton = 1;
      BTN_Init(&l.button, i);
      // BTN_Parse reads on from the cursor, which is placed behind the four characters of "\btn".
      IntpCursor = fmt + 4;
      if (BTN_Parse(&l.button) == 1) std::snprintf(l.label, sizeof l.label, "%.80s", l.button.caption);
    } else if (std::strncmp(fmt, "\\i", 2) == 0) {
      if (ParseIconCommand(fmt, &l.icons) && l.icons.count > 0)
        std::snprintf(l.label, sizeof l.label, "%.78s", l.icons.name[0]);
    } else if (fmt[0] != '\\') {
      std::snprintf(l.label, sizeof l.label, "%.16s", fmt);
    }
    // With flag bit 2 set, the variable name of a line that is no button is not looked up, and the
    // index stays at 0x7FFF like that of lines which display nothing.
    slot.varIndex = ((d.flags & 2) && !slot.isButton) ? 0x7FFF : GetVarIndexFromText(d.varName);
    int digits = 0, decimals = 0;
    CountDigitPlaces(fmt, &digits, &decimals);
    // CountDigitPlaces can count more places than a byte holds, so the values are limited instead
    // of wrapping to a small number.
    slot.digits = static_cast<uint8_t>(std::min(digits, 255));
    slot.decimals = static_cast<uint8_t>(std::min(decimals, 255));
    slot.fillChar = '0';
    if (flags & 2) {
      char head[24];
      std::snprintf(head, sizeof head, "[%d] ", i);
      std::string text = head;
      text += ElementKindName(l.kind);
      if (l.label[0]) text += std::string(": ") + l.label;
      ListItems.push_back(text);
      // The list can mark a single entry, so it gets one only when exactly one element is
      // selected. The entry just appended belongs to line i; its list index is smaller than i when
      // other line types come before it.
      if (selectedCount == 1 && l.selected > 0) ListIndex = static_cast<int>(ListItems.size()) - 1;
    }
  }
  // The terminal's frame buffers and its table of drawn objects are lent for this one drawing and
  // given back below, so the emulator never shows the editor's page in place of the terminal's,
  // and its clicks and its mark find the objects where the terminal drew them.
  SaveFrameBuffers(frameSave_);
  SaveObjectAreas(areaSave_);
  OfflineRendering = 1;
  // A full redraw is requested so that the picture depends only on the edited page and not on what
  // the terminal had drawn before.
  RequestFullRedraw();
  UpdatePage(PAGE_REASON_TOOL);
  // UpdatePage has left the drawn area of each display line in Page.touch. It must be fetched
  // before Page gets the terminal's contents back below. HitTest, the selection frames and the
  // size handle work with these areas.
  for (int i = 0; i < PE_LINES; ++i) {
    if (EditPage.lines[i].type != LINE_DISPLAY) continue;
    const TouchArea& t = Page.touch[i];
    Layout[i].x1 = t.x1;
    Layout[i].x2 = t.x2;
    Layout[i].y1 = t.y1;
    Layout[i].y2 = t.y2;
    Layout[i].kind = Page.lines[i].elementKind = GetLineElementKind(Page.lines[i].cmd.u.displ.format, 1);
  }
  std::memcpy(&Page, savedPage_.get(), sizeof Page);
  OfflineRendering = savedOffline;
  IntpCursor = savedCursor;
  IntpLocation = savedLocation;

  LcdSim_Bitmap bmp;
  // Has to stand between the drawing and RestoreFrameBuffers: after the restore the buffer holds
  // the terminal's screen again.
  LcdSim_FrameBufferToBitmap(LCD_ShownFrameBuffer(), &bmp);
  RestoreFrameBuffers(frameSave_);
  RestoreObjectAreas(areaSave_);
  PictureWidth = bmp.width;
  PictureHeight = bmp.height;
  Picture = std::move(bmp.pixels);
  // SetPixel and ComposeImage index Picture by width and height, so its size is made to agree with
  // them whatever the conversion delivered.
  Picture.resize(static_cast<size_t>(PictureWidth) * PictureHeight);
  // Comes after RestoreObjectAreas, because DrawMarks looks up the object to blink in the
  // terminal's table and not in the one made by this drawing.
  DrawMarks();
  // The size is known once ComposeImage has been called for a control; until then only Picture is
  // kept up to date.
  if (ImageWidth > 0 && ImageHeight > 0) ComposeImage(ImageWidth, ImageHeight);
  --BusyCount;
  rendering_ = false;
}

// Positions outside the picture are dropped here, so marks may reach over the edge, as the size
// handle does by 2 pixels at the lower right corner.
void PageEditor::SetPixel(int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < PictureWidth && y < PictureHeight) Picture[static_cast<size_t>(y) * PictureWidth + x] = c;
}
void PageEditor::HLine(int x1, int x2, int y, uint32_t c) {
  if (x1 > x2) std::swap(x1, x2);
  for (int x = x1; x <= x2; ++x) SetPixel(x, y, c);
}
void PageEditor::VLine(int x, int y1, int y2, uint32_t c) {
  if (y1 > y2) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y) SetPixel(x, y, c);
}

// Draws straight into Picture. Render fills Picture anew each time, so old marks need no erasing.
void PageEditor::DrawMarks() {
  int n = CountSelected();
  bool anySelected = false;
  for (int i = 0; i < PE_LINES; ++i) {
    const ElementLayout& l = Layout[i];
    if (l.selected <= 0) continue;
    anySelected = true;
    // Frame with the bottom-right corner left open.
    HLine(l.x2 - 2, l.x1, l.y2, kRed);
    VLine(l.x1, l.y2, l.y1, kRed);
    HLine(l.x1, l.x2, l.y1, kRed);
    VLine(l.x2, l.y1, l.y2 - 2, kRed);
    // Written for each selected line in turn; with several selected, the one with the highest line
    // number remains as the emulator's mark.
    EditedObjectMark = {MarkEditedLine ? 1 : 0, l.x1, l.x2, l.y1, l.y2};
    // The emulator's object marks let the edited line's object blink.
    LcdEmuMarking.selectedObject = MarkEditedLine ? FindObjectAreaById(i) : -1;
    const EEP_Command& line = EditPage.lines[i];
    bool hasSize = ElementHasSize(l.kind) ||
                   (line.type == LINE_DISPLAY && line.u.displ.width > 0 && line.u.displ.height > 0);
    // A single element with a size gets a square handle of 5 by 5 pixels around its lower right
    // corner. In the other cases the corner left open above is closed.
    if (n == 1 && hasSize && PolygonMode == 0) {
      uint32_t c = Sizing ? kOrange : kRed;
      HLine(l.x2 - 2, l.x2 + 2, l.y2 - 2, c);
      VLine(l.x2 + 2, l.y2 - 2, l.y2 + 2, c);
      HLine(l.x2 + 2, l.x2 - 2, l.y2 + 2, c);
      VLine(l.x2 - 2, l.y2 + 2, l.y2 - 2, c);
      // The stored handle position is the one MouseDown compares with the mouse. It is not moved
      // while a resize is under way.
      if (!Sizing) {
        SizeHandleX = l.x2;
        SizeHandleY = l.y2;
        SizeHandleLine = i;
      }
    } else {
      VLine(l.x2, l.y2 - 2, l.y2, kRed);
      HLine(l.x2, l.x2 - 2, l.y2, kRed);
    }
  }
  DrawPolygonPoints();
  if (InsertPointX >= 0 && InsertPointY >= 0 && InsertPointX < PictureWidth && InsertPointY < PictureHeight)
    SetPixel(InsertPointX, InsertPointY, kRed);
  if (!anySelected) {
    EditedObjectMark.on = 0;
    LcdEmuMarking.selectedObject = -1;
    SizeHandleLine = -1;
  }
}

// Builds the image for a control of iw by ih pixels, on a blue background, and remembers the size
// so that Render can compose it again. The offsets and the shown size set here are what
// ScreenToLcd and the LcdToScreen methods calculate with.
const std::vector<uint32_t>& PageEditor::ComposeImage(int iw, int ih) {
  ImageWidth = iw;
  ImageHeight = ih;
  Image.assign(static_cast<size_t>(std::max(iw, 0)) * std::max(ih, 0), kBlue);
  int W = PictureWidth, H = PictureHeight;
  if (iw <= 0 || ih <= 0 || W <= 0 || H <= 0) return Image;
  // Enlarging starts only when the control is more than one and a half times as large in both
  // directions. For a 128x64 picture in 400x300: 400*64 = 25600 is at most 300*128 = 38400, so the
  // width decides, giving 400x200 with offsets 0 and 50.
  if (3 * W / 2 < iw && 3 * H / 2 < ih) {
    // Enlarged by one factor in both directions, so that the page keeps the display's shape, and
    // centred in the room left over on one side.
    if (int64_t(iw) * H <= int64_t(ih) * W) {
      ShownWidth = iw;
      ShownHeight = static_cast<int>(int64_t(iw) * H / W);
    } else {
      ShownHeight = ih;
      ShownWidth = static_cast<int>(int64_t(ih) * W / H);
    }
    ImageOffsetX = (iw - ShownWidth) / 2;
    ImageOffsetY = (ih - ShownHeight) / 2;
    std::vector<int> column(static_cast<size_t>(ShownWidth));
    // The source column of each shown column is worked out once and used for all rows. The
    // division rounds down, so the last one stays inside the picture: 399*128/400 gives 127.
    for (int x = 0; x < ShownWidth; ++x) column[x] = static_cast<int>(static_cast<int64_t>(x) * W / ShownWidth);
    for (int y = 0; y < ShownHeight; ++y) {
      const uint32_t* src = &Picture[static_cast<size_t>(static_cast<int64_t>(y) * H / ShownHeight) * W];
      uint32_t* dst = &Image[static_cast<size_t>(y + ImageOffsetY) * iw + ImageOffsetX];
      for (int x = 0; x < ShownWidth; ++x) dst[x] = src[column[x]];
    }
  } else {
    // Shown pixel for pixel and centred. In a smaller control the offset stays 0 and the loops cut
    // off what lies beyond its right and lower edges.
    ImageOffsetX = std::max((iw - W) / 2, 0);
    ImageOffsetY = std::max((ih - H) / 2, 0);
    ShownWidth = W;
    ShownHeight = H;
    for (int y = 0; y < H && y + ImageOffsetY < ih; ++y)
      for (int x = 0; x < W && x + ImageOffsetX < iw; ++x)
        Image[static_cast<size_t>(y + ImageOffsetY) * iw + x + ImageOffsetX] = Picture[static_cast<size_t>(y) * W + x];
  }
  LastImageWidth = iw;
  LastImageHeight = ih;
  // Grid and rubber band are tinted into Image only, so Picture needs no new page drawing to get
  // rid of them. The grid lines are 8 display pixels apart at any enlargement.
  if (ShowGrid) {
    for (int x = 0; x < W; x += 8) {
      int sx = LcdToScreenX(x);
      TintRect(Image, iw, ih, sx, ImageOffsetY, sx, ImageOffsetY + ShownHeight - 1, 64, 64, 64);
    }
    for (int y = 0; y < H; y += 8) {
      int sy = LcdToScreenY(y);
      TintRect(Image, iw, ih, ImageOffsetX, sy, ImageOffsetX + ShownWidth - 1, sy, 64, 64, 64);
    }
  }
  if (RubberBandShown)
    TintRect(Image, iw, ih, LcdToScreenX(RubberBand[0]), LcdToScreenY(RubberBand[1]), LcdToScreenX(RubberBand[2]),
             LcdToScreenY(RubberBand[3]), 64, -32, -32);
  return Image;
}

// Converts a position in the control into a display position. Returns false outside the picture or
// before an image was composed. With a 128 pixel wide picture shown 400 wide at offset 0, X = 200
// gives x = 64.
bool PageEditor::ScreenToLcd(int X, int Y, int* x, int* y) const {
  int W = PictureWidth, H = PictureHeight;
  *x = *y = 0;
  if (ShownWidth <= 0 || ShownHeight <= 0 || W <= 0 || H <= 0) return false;
  // Kept as a fraction until the range test is done: -0.3 cut to an integer would be 0 and pass as
  // inside.
  double fx = static_cast<double>(X - ImageOffsetX) * W / ShownWidth;
  double fy = static_cast<double>(Y - ImageOffsetY) * H / ShownHeight;
  // Positions left of or above the picture fail like those right of or below it.
  bool ok = fx >= 0 && fy >= 0 && fx < W && fy < H;
  *x = fx < W ? static_cast<int>(fx) : W - 1;
  *y = fy < H ? static_cast<int>(fy) : H - 1;
  return ok;
}

// Adding half the picture width rounds to the nearest screen pixel. With 128 pixels shown 400 wide
// at offset 0, x = 1 gives (400 + 64) / 128 = 3.
int PageEditor::LcdToScreenX(int x) const {
  int W = PictureWidth;
  return W > 0 ? (x * ShownWidth + W / 2) / W + ImageOffsetX : ImageOffsetX;
}
int PageEditor::LcdToScreenY(int y) const {
  int H = PictureHeight;
  return H > 0 ? (y * ShownHeight + H / 2) / H + ImageOffsetY : ImageOffsetY;
}

// Must be called after changes of the selection, the clipboard, the steps or the run state, as the
// button states are stored and not asked for.
void PageEditor::UpdateToolButtons() {
  int n = CountSelected();
  bool E = EditingAllowed();
  bool I = E && FindFreeLine(LINE_DISPLAY) >= 0;
  Buttons.insertEnabled = I;
  // Finding an icon at index 0 serves as the test whether icons are loaded at all.
  bool icons = FindIconByIndex(0) == 1;
  Buttons.iconEnabled = I && icons;
  Buttons.iconHint = (I && !icons) ? "Can't insert ICON (no icons loaded)" : "insert an ICON";
  Buttons.cut = E && n > 0;
  Buttons.copy = n > 0;
  // A paste needs a free line or a selection, because PasteClipboard overwrites selected lines
  // first and so works on a full page too.
  Buttons.paste = E && ClipCount > 0 && (I || n > 0);
  Buttons.undo = UndoCount > 0;
  Buttons.redo = RedoCount > 0;
}

// Fills the status texts for one line; a line number outside the page clears them. point is the
// polygon point to mark in the source text, -1 for none.
void PageEditor::ShowStatus(int line, int point) {
  SourceMarkFrom = SourceMarkTo = -1;
  if (line < 0 || line >= PE_LINES) {
    StatusCoord.clear();
    StatusSize.clear();
    SourceText.clear();
    return;
  }
  const EEP_Command& l = EditPage.lines[line];
  const EEP_DisplDef& d = l.u.displ;
  StatusCoord = "Obj[" + std::to_string(line) + "]: " + std::to_string(d.x) + ":" + std::to_string(d.y);
  bool hasSize = ElementHasSize(Layout[line].kind) || (d.width > 0 && d.height > 0);
  StatusSize = hasSize ? std::to_string(d.width) + "x" + std::to_string(d.height) + TranslateString(" pixel") : "";
  SourceText = l.type == LINE_DISPLAY ? std::string(d.format, strnlen(d.format, sizeof d.format)) : "";
  // The polygon being edited shows the point in question marked: its text as written from PolyDef.
  if (line == PolygonLine && point >= 0 && Layout[line].kind == ELEM_POLYLINE) {
    char text[256];
    if (PolyLineToText(&PolyDef(), point, 0, text, sizeof text) > 0) {
      std::string marked = text;
      // The text carries " >>" and " <<" around the point. Both are removed and their places kept
      // as the marked range: "ab >>cd <<ef" becomes "abcdef" with the mark from 2 to 4. The second
      // search runs after the first removal, so both positions fit the final text.
      size_t on = marked.find(" >>");
      if (on != std::string::npos) marked.erase(on, 3);
      size_t off = on == std::string::npos ? std::string::npos : marked.find(" <<", on);
      if (off != std::string::npos) marked.erase(off, 3);
      SourceText = marked;
      if (on != std::string::npos && off != std::string::npos) {
        SourceMarkFrom = int(on);
        SourceMarkTo = int(off);
      }
    }
  }
  // A polygon mode takes precedence over an insert mode. An empty caption leaves StatusMode as it
  // was.
  const char* mode = PolygonMode != 0 ? PolygonModeCaption(PolygonMode) : InsertModeCaption(InsertMode);
  if (mode[0]) StatusMode = mode;
}

// ---- selection, moving, sizing ----

int PageEditor::HitTest(int x, int y) const {
  for (int i = PE_LINES - 1; i >= 0; --i) {
    const ElementLayout& l = Layout[i];
    // Only display lines that drew something can be hit; other lines keep a zeroed layout.
    if (EditPage.lines[i].type != LINE_DISPLAY || l.x2 < l.x1 || l.y2 < l.y1) continue;
    if (l.x1 <= x && x <= l.x2 && l.y1 <= y && y <= l.y2) return i;
  }
  return -1;
}

int PageEditor::CountSelected() const {
  int n = 0;
  for (const ElementLayout& l : Layout) n += l.selected > 0;
  return n;
}

int PageEditor::FirstSelected() const {
  for (int i = 0; i < PE_LINES; ++i)
    if (Layout[i].selected > 0) return i;
  return -1;
}

// Returns whether something was selected, but doesn't draw; MouseDown uses the result to decide on
// a new drawing.
bool PageEditor::DeselectAll() {
  bool any = false;
  for (ElementLayout& l : Layout) {
    any |= l.selected > 0;
    l.selected = 0;
  }
  SelectedPoint = -1;
  StatusSize.clear();
  SourceText.clear();
  return any;
}

// With how = 0 the line becomes the only selected one, 1 adds it, and other values toggle it. The
// result says whether the line number was valid, not whether the selection changed. A number
// outside the page clears the selection.
bool PageEditor::SelectElement(int line, int how) {
  if (line < 0 || line >= PE_LINES) {
    DeselectAll();
    return false;
  }
  bool changed = false;
  if (how == 0) {
    for (int i = 0; i < PE_LINES; ++i) {
      int want = i == line ? 1 : 0;
      if ((Layout[i].selected > 0) != (want > 0)) changed = true;
      Layout[i].selected = want;
    }
  } else if (how == 1) {
    changed = Layout[line].selected <= 0;
    Layout[line].selected = 1;
  } else {
    Layout[line].selected = Layout[line].selected > 0 ? 0 : 1;
    changed = true;
  }
  if (changed) Render(3);
  return true;
}

// Stores where each display line stands at the start of a drag. MoveElement and ResizeElement add
// the whole mouse distance to these values, so snapping and limits don't add up from one mouse
// move to the next.
bool PageEditor::PrepareMove() {
  for (int i = 0; i < PE_LINES; ++i) {
    ElementLayout& l = Layout[i];
    const EEP_Command& c = EditPage.lines[i];
    if (c.type == LINE_DISPLAY) {
      l.moveStartX = static_cast<uint16_t>(c.u.displ.x);
      l.moveStartY = static_cast<uint16_t>(c.u.displ.y);
      // An element without a size of its own starts from the size it was drawn with, so that
      // resizing continues from what the user sees.
      l.moveStartW = c.u.displ.width > 0 ? c.u.displ.width : l.x2 - l.x1 + 1;
      l.moveStartH = c.u.displ.height > 0 ? c.u.displ.height : l.y2 - l.y1 + 1;
    } else {
      l.moveStartX = l.moveStartY = 0;
    }
  }
  return CountSelected() > 0;
}

// Note the order of the arguments: dy comes before dx. Both are distances from the drag anchor,
// not from the last mouse position.
void PageEditor::MoveElement(int line, int dy, int dx) {
  ElementLayout& l = Layout[line];
  EEP_DisplDef& d = EditPage.lines[line].u.displ;
  int x = l.moveStartX + dx, y = l.moveStartY + dy;
  if (SnapToGrid) {
    x = SnapPos(std::max(x, 0));
    y = SnapPos(std::max(y, 0));
  }
  x = std::clamp(x, 0, std::max(LcdW() - 1, 0));
  y = std::clamp(y, 0, std::max(LcdH() - 1, 0));
  if (x == d.x && y == d.y) return;
  // The undo step is taken at the first real change of a drag, before any element is altered. A
  // press without movement thus leaves no step, and a whole drag with all its elements is one
  // step.
  if (UndoPending) {
    PushUndo();
    UndoPending = false;
  }
  d.x = static_cast<int16_t>(x);
  d.y = static_cast<int16_t>(y);
  PageModified = true;
}

// Works like MoveElement, but on the size, which stays between 1 and one less than the display's
// extent.
void PageEditor::ResizeElement(int line, int dy, int dx) {
  ElementLayout& l = Layout[line];
  EEP_DisplDef& d = EditPage.lines[line].u.displ;
  int w = std::max(l.moveStartW + dx, 1), h = std::max(l.moveStartH + dy, 1);
  if (SnapToGrid) {
    w = SnapSize(w);
    h = SnapSize(h);
  }
  w = std::clamp(w, 1, std::max(LcdW() - 1, 1));
  h = std::clamp(h, 1, std::max(LcdH() - 1, 1));
  if (w == d.width && h == d.height) return;
  if (UndoPending) {
    PushUndo();
    UndoPending = false;
  }
  d.width = static_cast<int16_t>(w);
  d.height = static_cast<int16_t>(h);
  PageModified = true;
  // The open polygon has a definition of its own beside the line. It has to get the new size too,
  // or the two would differ.
  if (l.kind == ELEM_POLYLINE && line == PolygonLine) {
    PolyDef().width = w;
    PolyDef().height = h;
    ApplyPolygon(2);
  }
}

// Decides what a press starts. A point of the open polygon comes first, then the size handle, then
// the element under the mouse; an empty spot starts a rubber band, and in an insert mode a new
// element is placed.
void PageEditor::MouseDown(bool left, bool ctrl, int X, int Y, uint32_t ms) {
  if (DblClickGuardTicks > 0) return;
  MouseDownTick = ms;
  if (left) MouseHeld = true;
  Sizing = false;
  PointDragging = false;
  int x, y;
  if (!ScreenToLcd(X, Y, &x, &y)) return;
  MouseDownX = x;
  MouseDownY = y;
  bool redraw = false;
  int h = -1;
  if (left && EditingAllowed() && PolygonMode != 0 && PolygonLine >= 0) PolygonPress(x, y);
  // PointDragging was cleared above, so it is true here only when PolygonPress has taken hold of a
  // point. That drag excludes moving and the rubber band.
  if (PointDragging) {
    h = PolygonLine;
    SelectPoint(SelectedPoint);
    DragAnchorX = x;
    DragAnchorY = y;
    Moving = RubberBandShown = RubberBandArmed = false;
    InsertPointX = -1;
    Render(1);
    return;
  }
  // The tolerance of 2 pixels covers exactly the 5 by 5 handle drawn by DrawMarks.
  if (left && SizeHandleLine >= 0 && std::abs(x - SizeHandleX) <= 2 && std::abs(y - SizeHandleY) <= 2) {
    h = SizeHandleLine;
    Sizing = true;
    PolygonMode = 0;
    if (Layout[h].kind == ELEM_POLYLINE) OpenPolygon(h);
    if (Layout[h].moveStartW < 1) Layout[h].moveStartW = Layout[h].x2 - Layout[h].x1 + 1;
    if (Layout[h].moveStartH < 1) Layout[h].moveStartH = Layout[h].y2 - Layout[h].y1 + 1;
  } else if (left) {
    h = HitTest(x, y);
  }
  Moving = RubberBandShown = RubberBandArmed = false;
  if (!left) return;
  if (InsertMode <= 0 && h >= 0) {
    DragAnchorX = x;
    DragAnchorY = y;
    if (Layout[h].kind == ELEM_POLYLINE && h != PolygonLine) OpenPolygon(h);
    // The first press on an element only selects it, or adds it with Ctrl. The element can follow
    // the mouse during the same press, but only after the delay in MouseMove.
    if (Layout[h].selected <= 0) {
      InsertPointX = -1;
      PolygonMode = 0;
      SelectElement(h, ctrl ? 1 : 0);
      redraw = true;
    } else if (ctrl) {
      SelectElement(h, 2);
      InsertPointX = -1;
      redraw = true;
    } else if (EditPage.lines[h].type == LINE_DISPLAY && PrepareMove()) {
      // From here on MouseMove shifts the selected elements. UndoPending leaves the undo step to
      // the first change.
      InsertPointX = -1;
      if (!Moving) UndoPending = true;
      Moving = true;
    }
    ShowStatus(PolygonLine >= 0 ? PolygonLine : h, SelectedPoint);
    StatusMode = InsertModeCaption(InsertMode);
  } else if (InsertMode <= 0) {
    redraw = DeselectAll();
    OpenPolygon(-1);
    PolygonMode = 0;
    // Only armed for now; the band appears in MouseMove once the button has been held for more
    // than 300 ms.
    RubberBandArmed = true;
    RubberBand[0] = RubberBand[2] = x;
    RubberBand[1] = RubberBand[3] = y;
  } else if (EditingAllowed()) {
    InsertAt(x, y);
    // The insertion may have shown a dialog that took the release: this press drags nothing.
    MouseHeld = false;
  }
  if (redraw) Render(1);
}

// Ends a press whose release never arrived. Unlike MouseUp it sets no insert point, since there is
// no release position to use.
void PageEditor::ReleaseLost() {
  if (!MouseHeld) return;
  MouseHeld = Moving = Sizing = RubberBandArmed = false;
  if (RubberBandShown) {
    RubberBandShown = false;
    Render(1);
  }
}

// Without a held button only the status and the hovered polygon point are updated. With one, the
// move goes to whatever MouseDown started: a polygon point, a move or resize, or the rubber band.
void PageEditor::MouseMove(int X, int Y, uint32_t ms) {
  int x, y;
  if (!ScreenToLcd(X, Y, &x, &y)) return;
  MouseX = x;
  MouseY = y;
  int v = HitTest(x, y);
  if (!MouseHeld) {
    StatusCoord = TranslateString("Mouse: ") + std::to_string(x) + ":" + std::to_string(y);
    int target = FirstSelected() >= 0 ? FirstSelected() : v;
    if (target >= 0 && target == PolygonLine && Layout[target].kind == ELEM_POLYLINE && !PointByKeyboard)
      PolygonHover(x, y);
    return;
  }
  bool redraw = false;
  if (!RubberBandArmed) {
    if (PointDragging && PolygonLine >= 0) {
      PolygonDrag(x, y);
    } else if (InsertMode <= 0 && EditingAllowed()) {
      // An element selected by this very press starts to move only after 300 ms, so a small twitch
      // during a click doesn't shift it.
      if (!Moving && ms - MouseDownTick > 300 && v >= 0 && Layout[v].selected > 0 && PrepareMove()) {
        InsertPointX = -1;
        UndoPending = true;
        Moving = true;
      }
      if (Moving) {
        // All selected display lines get the same distance from the anchor, which keeps their
        // positions relative to each other apart from snapping and the limits at the edges.
        for (int i = 0; i < PE_LINES; ++i) {
          if (Layout[i].selected <= 0 || EditPage.lines[i].type != LINE_DISPLAY) continue;
          if (Sizing) ResizeElement(i, y - DragAnchorY, x - DragAnchorX);
          else MoveElement(i, y - DragAnchorY, x - DragAnchorX);
        }
        redraw = true;
      }
    }
  } else if (ms - MouseDownTick > 300) {
    RubberBandShown = true;
    bool changed = RubberBand[2] != x || RubberBand[3] != y;
    RubberBand[2] = x;
    RubberBand[3] = y;
    // The band may be drawn in any direction, so its corners are sorted first. An element is
    // selected when its x and y lie within the band, not its whole area: with a band from 10 to
    // 50, one starting at 12 and ending at 80 is taken, one starting at 5 is not.
    int x1 = std::min(RubberBand[0], x), x2 = std::max(RubberBand[0], x);
    int y1 = std::min(RubberBand[1], y), y2 = std::max(RubberBand[1], y);
    for (int i = 0; i < PE_LINES; ++i) {
      const EEP_Command& c = EditPage.lines[i];
      int want = c.type == LINE_DISPLAY && c.u.displ.x >= x1 && c.u.displ.x <= x2 && c.u.displ.y >= y1 &&
                 c.u.displ.y <= y2;
      if ((Layout[i].selected > 0) != (want != 0)) changed = true;
      Layout[i].selected = want;
    }
    redraw = changed;
  }
  ShowStatus(v, -1);
  if (redraw) Render(1);
}

// Ends a press. A click shorter than 300 ms with nothing selected sets the insert point, which
// PasteClipboard uses as the position of pasted elements; another short click removes it.
void PageEditor::MouseUp(bool left, int X, int Y, uint32_t ms) {
  (void)left;
  LastReleaseX = X;
  LastReleaseY = Y;
  MouseHeld = false;
  Sizing = false;
  bool redraw = false;
  if (RubberBandShown) {
    RubberBandShown = false;
    redraw = true;
  }
  int x, y;
  if (ms - MouseDownTick < 300) {
    if (CountSelected() == 0 && ScreenToLcd(X, Y, &x, &y)) {
      if (SnapToGrid) {
        x = SnapPos(std::max(x, 0));
        y = SnapPos(std::max(y, 0));
      }
      InsertPointX = std::clamp(x, 0, std::max(LcdW() - 1, 0));
      InsertPointY = std::clamp(y, 0, std::max(LcdH() - 1, 0));
      redraw = true;
    } else if (InsertPointX >= 0) {
      InsertPointX = -1;
      redraw = true;
    }
  }
  RubberBandArmed = false;
  Moving = false;
  if (redraw) Render(1);
}

void PageEditor::EditProperties() {
  int a = FirstSelected();
  if (RunMode == 1) SetRunMode(2);
  if (a < 0 || !EditingAllowed()) return;
  // Taken before the edit, as the state before it can't be recovered afterwards. EditElementHook,
  // when set, replaces the built-in EditElement; its last argument is 1 here and 0 from
  // DoubleClick.
  PushUndo();
  if (EditElementHook ? EditElementHook(this, a, 1) != 0 : EditElement(a, true) != 0) {
    PageModified = true;
    Render(3);
  }
}

// Worked out afresh for each opening of the menu, by the same rules as UpdateToolButtons.
// Inserting additionally requires that nothing is selected.
PageEditorMenuState PageEditor::ContextMenuState() const {
  int n = CountSelected();
  bool E = EditingAllowed();
  bool I = E && FindFreeLine(1) >= 0;
  PageEditorMenuState m;
  m.cut = E && n > 0;
  m.copy = n > 0;
  m.paste = E && ClipCount > 0 && (I || n > 0);
  m.properties = n == 1;
  m.insertText = I && n == 0;
  m.insertTextCaption = TranslateString("Insert Text");
  // The caption tells why inserting is disabled when the run state or a selection is the reason.
  // On a page without a free line it stays plain.
  if (!m.insertText) {
    bool de = LanguageCode == 49;
    if (!E)
      m.insertTextCaption += de ? " (kann bei laufender Simulation nichts einfügen)" : " (can't edit while simulator 'runs')";
    else if (n > 0)
      m.insertTextCaption += de ? " (kann bei selektierten Objekten nichts einfügen)" : " (can't insert when objects are selected)";
  }
  m.insertPolygons = I && n == 0;
  int first = FirstSelected();
  m.polygon = E && first >= 0 && Layout[first].kind == ELEM_POLYLINE;
  m.polygonChecked = PolygonMode >= 0 && PolygonMode <= 3 ? PolygonMode : -1;
  m.polygonCaption = PolygonMenuCaption();
  return m;
}

void PageEditor::DoubleClick() {
  int a = FirstSelected();
  if (RunMode == 1) SetRunMode(2);
  MouseHeld = false;
  PointByKeyboard = false;
  if (a < 0 || !EditingAllowed()) return;
  PushUndo();
  if (EditElementHook ? EditElementHook(this, a, 0) != 0 : EditElement(a, false) != 0) {
    PageModified = true;
    Render(3);
  }
  MouseHeld = false;   // a press while the dialog was open never reached the page
}

// Returns 1 when the key was used here and 0 when it is left to others. Code 27 is Esc, 67 and 86
// are the letters C and V. The flags are compared as a whole, so Ctrl together with a further
// modifier is not taken as copy or paste.
int PageEditor::HandleKey(int key, int flags) {
  switch (key) {
    case 27: {
      bool wasOn = PolygonMode != 0 || PointDragging;
      PolygonMode = 0;
      PointDragging = PointByKeyboard = false;
      SelectedPoint = -1;
      if (InsertMode != 0) {
        SetInsertMode(0);
        return 1;
      }
      return wasOn ? 1 : 0;
    }
    case 38: return StepSelectedPoint(+1);
    case 40: return StepSelectedPoint(-1);
    case 46:
      if (!EditingAllowed()) return 0;
      DeleteSelected();
      return 1;
    case 67:
      if (!EditingAllowed() || flags != PE_KEY_CTRL) return 0;
      CopySelected();
      return 1;
    case 86:
      if (!EditingAllowed() || flags != PE_KEY_CTRL) return 0;
      PasteClipboard();
      return 1;
    default:
      return 0;
  }
}

// The wheel steps through the open polygon's points; without one it is left to the control under
// the mouse.
int PageEditor::HandleWheel(int delta) {
  WheelDirection = delta > 0 ? 1 : delta < 0 ? -1 : 0;
  return StepSelectedPoint(WheelDirection);
}

// Switching the grid on also moves the selected elements onto it at once. Switching it off moves
// nothing.
void PageEditor::SetSnapToGrid(bool on) {
  if (BusyCount > 0) return;
  SnapToGrid = on;
  if (!on || !EditingAllowed()) return;
  bool snapshot = false, changed = false;
  for (int i = PE_LINES - 1; i >= 0; --i) {
    EEP_Command& c = EditPage.lines[i];
    if (Layout[i].selected <= 0 || c.type != LINE_DISPLAY) continue;
    int x = SnapPos(c.u.displ.x), y = SnapPos(c.u.displ.y);
    if (x == c.u.displ.x && y == c.u.displ.y) continue;
    // One undo step covers all elements moved here, and none is taken when they already lie on the
    // grid.
    if (!snapshot) {
      PushUndo();
      snapshot = true;
    }
    c.u.displ.x = static_cast<int16_t>(x);
    c.u.displ.y = static_cast<int16_t>(y);
    changed = true;
  }
  if (changed) {
    PageModified = true;
    Render(3);
    UpdateToolButtons();
  }
}

// Selects the element named by a list entry as Render wrote it. A text without the leading bracket
// gives line -1, which closes the polygon and clears the selection. OpenPolygon comes first, so
// that the drawing done by SelectElement already finds the right polygon.
void PageEditor::ChooseListItem(const std::string& text) {
  if (BusyCount > 0) return;
  int line = -1;
  if (!text.empty() && text[0] == '[') line = std::atoi(text.c_str() + 1);
  OpenPolygon(line);
  SelectElement(line, 0);
  ShowStatus(PolygonLine, SelectedPoint);
}

// ---- undo, redo, clipboard ----

void PageEditor::TakeSnapshot(PageEditSnapshot* s) const {
  std::memcpy(&s->page, &EditPage, sizeof EditPage);
  std::memcpy(s->layout, Layout, sizeof Layout);
}
void PageEditor::ApplySnapshot(const PageEditSnapshot& s) {
  std::memcpy(&EditPage, &s.page, sizeof EditPage);
  std::memcpy(Layout, s.layout, sizeof Layout);
}

// Must be called before a change. The steps form a ring: UndoHead is the slot to write next, and
// when the ring is full the oldest step is overwritten while the count stays at PE_UNDO_SLOTS. A
// new change makes the redo steps meaningless, so they are dropped, except while Redo itself runs.
void PageEditor::PushUndo() {
  UndoHead %= PE_UNDO_SLOTS;
  TakeSnapshot(&undo_[UndoHead]);
  UndoHead = (UndoHead + 1) % PE_UNDO_SLOTS;
  UndoCount = std::min(UndoCount + 1, PE_UNDO_SLOTS);
  Buttons.undo = true;
  if (!InRedo) ClearRedo();
}
void PageEditor::PushRedo() {
  RedoHead %= PE_REDO_SLOTS;
  TakeSnapshot(&redo_[RedoHead]);
  RedoHead = (RedoHead + 1) % PE_REDO_SLOTS;
  RedoCount = std::min(RedoCount + 1, PE_REDO_SLOTS);
  Buttons.redo = true;
}
// Resetting the counters is enough; the old slots are not read again until PushUndo has rewritten
// them.
void PageEditor::ClearUndo() {
  UndoHead = UndoCount = 0;
  Buttons.undo = false;
}
void PageEditor::ClearRedo() {
  RedoHead = RedoCount = 0;
  Buttons.redo = false;
}

void PageEditor::Undo() {
  if (UndoCount > 0) {
    // The present state has to be saved for Redo before the snapshot overwrites it.
    PushRedo();
    --UndoCount;
    // Steps back to the slot written last; from slot 0 that is the last slot of the ring.
    UndoHead = UndoHead - 1 < 0 ? PE_UNDO_SLOTS - 1 : UndoHead - 1;
    ApplySnapshot(undo_[UndoHead]);
    // The page changed back: like any edit it goes into the application and every view of it.
    PageModified = true;
    Render(3);
    UpdateToolButtons();
  }
  Buttons.undo = UndoCount > 0;
}

void PageEditor::Redo() {
  if (RedoCount > 0) {
    // Keeps PushUndo from clearing the redo steps, of which the newest is read just below.
    InRedo = true;
    PushUndo();
    --RedoCount;
    RedoHead = RedoHead - 1 < 0 ? PE_REDO_SLOTS - 1 : RedoHead - 1;
    ApplySnapshot(redo_[RedoHead]);
    PageModified = true;
    Render(3);
    UpdateToolButtons();
    InRedo = false;
  }
  Buttons.redo = RedoCount > 0;
}

void PageEditor::DeleteSelected() {
  bool any = false;
  // Runs from the highest line down, because DeleteLine moves the following display and command
  // lines forward: those have been dealt with already, and the numbers of the lines still to come
  // stay right.
  for (int i = PE_LINES - 1; i >= 0; --i) {
    if (Layout[i].selected <= 0) continue;
    if (!any) PushUndo();
    any = true;
    DeleteLine(i, 254, true);
  }
  if (any) {
    Render(3);
    UpdateToolButtons();
  }
}

void PageEditor::CopySelected() {
  bool first = true;
  for (int i = 0; i < PE_LINES; ++i) {
    if (Layout[i].selected <= 0) continue;
    // Cleared only when the first selected line is found, so copying with nothing selected keeps
    // the earlier contents.
    if (first) ClearClipboard();
    first = false;
    AppendToClipboard(&EditPage.lines[i], Layout[i].x2 - Layout[i].x1 + 1, Layout[i].y2 - Layout[i].y1 + 1);
  }
  UpdateToolButtons();
}

// The clipboard entries are used in order, first to overwrite the selected lines and then to fill
// free slots from the front. With 3 entries and 1 selected line, entry 0 replaces that line and
// entries 1 and 2 go into free slots. Entries that find no room are left out.
void PageEditor::PasteClipboard() {
  int c = 0;
  int limit = MaxLines();
  bool any = false;
  // A paste overwrites the selected lines: the state before it is kept, so that Undo brings them back.
  auto snapshotOnce = [&] {
    if (!any) PushUndo();
    any = true;
  };
  for (int i = 0; i < limit && c < ClipCount; ++i) {
    if (Layout[i].selected <= 0) continue;
    snapshotOnce();
    EditPage.lines[i] = clip_[c++].line;
  }
  int W = LcdW(), H = LcdH();
  for (int i = 0; i < limit && c < ClipCount; ++i) {
    uint8_t t = EditPage.lines[i].type;
    if (t != 0 && t != 0xFF) continue;
    snapshotOnce();
    const PageClipEntry& e = clip_[c++];
    EEP_Command& line = EditPage.lines[i];
    line = e.line;
    // Removes what an earlier line left in the layout; the pasted line starts unselected and is
    // measured by the Render below.
    std::memset(&Layout[i], 0, sizeof Layout[i]);
    any = true;
    if (InsertPointX >= 0 && InsertPointY >= 0 && line.type == LINE_DISPLAY) {
      line.u.displ.x = static_cast<int16_t>(InsertPointX);
      line.u.displ.y = static_cast<int16_t>(InsertPointY);
      // The insert point moves on below the pasted element, so that the next one doesn't cover it.
      // A height of 20 at y = 40 gives 60, or (60 + 7) & 0x7FF8 = 64 on the grid. At the lower
      // edge it moves right by the element's width instead, if there is room.
      int ny = InsertPointY + (e.height < 2 ? 16 : e.height);
      if (SnapToGrid) ny = (ny + 7) & 0x7FF8;
      if (ny < H) {
        InsertPointY = ny;
      } else if (e.width > 1) {
        int nx = InsertPointX + e.width;
        if (SnapToGrid) nx = (nx + 7) & 0x7FF8;
        if (nx < W) InsertPointX = nx;
      }
    }
  }
  if (any) {
    PageModified = true;
    Render(3);
    UpdateToolButtons();
  }
}

// width and height are the size as drawn, which PasteClipboard needs to place several elements one
// after another. A null line or a full clipboard of PE_LINES entries gives 0.
int PageEditor::AppendToClipboard(const EEP_Command* line, int width, int height) {
  if (!line || ClipCount >= PE_LINES) return 0;
  clip_[ClipCount++] = {*line, width, height};
  return 1;
}

// The pointer leads into the clipboard itself, so its contents change with the next copy. A number
// outside the filled part gives null.
const PageClipEntry* PageEditor::GetClipEntry(int n) const {
  return n >= 0 && n < ClipCount ? &clip_[n] : nullptr;
}
