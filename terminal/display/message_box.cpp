/*
 * Draws the boxes that lie over the page (timed message, page number, popup and modal question)
 * and handles their keys, touches and expiry. All of them go through DrawMessageBox and share one
 * rectangle, one pair of colours and one button mask, so each caller sets what it needs just
 * before drawing. Timed and modal boxes also share their text buffer, while the popup has its own,
 * filled by PopupFeed or by the script through CalcPopup. A countdown of 0 makes ExpireTimedBoxes
 * close the box, and -1 means that none is running. Taking a box away requests a full redraw of
 * the page.
 */
#include "terminal/display/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/core/events.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/string_expr.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/touch.h"

namespace {
constexpr int kPopupMax = 1000, kBoxTextMax = 255;

// BuildButtonRow fills x1 and x2 with character columns; DrawMessageBox then turns them into
// screen pixels, which is what the touch test compares with.
struct ButtonHit {
  int32_t x1, y1, x2, y2, bit;
};

// The rectangle set last by any of the boxes; MessageBoxTouch tests touches against it.
MessageBoxRect box;
// The popup's own rectangle, set by popup.rect; until then the default box of 12 x 4 characters,
// worked out for the screen when the popup is drawn.
MessageBoxRect popupRect;
bool popupRectSet;
// Zeros beyond the longest text: the inline-command readers may look a byte or two ahead.
char boxText[kBoxTextMax + 4];
char popupText[kPopupMax + 4];
int popupLen;
// Kept between calls of PopupFeed, so an escape sequence may be split over two deliveries.
int feedState;              // 0 normal, 1 after a backslash, 2 waiting for a colour byte
char feedCommand;
tColor boxFg = 7, boxBg = 0;
// selected is the highlighted button's bit or 0; a nonzero chosen ends the modal box at its next
// step.
int buttonMask, selected, chosen;
bool modal;
// Left by MessageBoxTouch for the next MessageBoxModal_Step; -1 means no touch is waiting.
int touchX = -1, touchY = -1;
ButtonHit hits[8];
int hitCount;
char rowText[96];
bool pageNumberShown, popupShown, popupClosing;
// Nonzero while a timed or modal box is open. A tag of 0 is replaced by 4, so that an open box
// never looks closed.
int timedTag;
int progressOverride = -1;
int timedColumns = 12, timedRows = 4, timedKind = MB_KIND_MIDDLE;
int popupKind = MB_KIND_SIZED, popupId;
bool drawingPopup;
// The virtual keyboard object as the display language sets it; its window belongs to the window manager.
bool vkeyEnabled = true;
int32_t vkeyShowMode, vkeyX, vkeyY;
int32_t popupKey;

// The information icon: a framed "i", 16 x 16.
const uint16_t kInfoIcon[16] = {0x07E0, 0x1818, 0x2004, 0x4182, 0x4182, 0x8001, 0x8181, 0x8181,
                                0x8181, 0x8181, 0x8181, 0x43C2, 0x4002, 0x2004, 0x1818, 0x07E0};

int redrawRequests;

// Removing a box repaints the whole page below it.
void RequestRedraw() {
  ++redrawRequests;
  RequestFullRedraw();
  LCD_MarkChanged();
}

int ScreenW() { return LCD_GetWidth(); }
int ScreenH() { return LCD_GetHeight(); }

// Counts rows the way the box wraps them: "ABCDE" at wrap 3 gives 2 lines and a longest of 3. A
// newline right after a full row adds one line, not two, and '\r' returns to column 0 without a
// new line. Null or empty text counts as one line of one character, so callers can divide by both
// results.
void CountLines(const char* text, int wrap, int* lines, int* longest) {
  int col = 0;
  *lines = 1;
  *longest = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r') {
      col = 0;
      continue;
    }
    if (*p == '\n' || col >= wrap) {
      ++*lines;
      col = 0;
      if (*p == '\n') continue;
    }
    ++col;
    if (col > *longest) *longest = col;
  }
  if (*longest < 1) *longest = 1;
}

void DrawFrame(int x1, int y1, int x2, int y2) {
  LCD_DrawLine(x1, y1, x2, y1, 1, 0xFFFF, 0);
  LCD_DrawLine(x1, y2, x2, y2, 1, 0xFFFF, 0);
  LCD_DrawLine(x1, y1 + 1, x1, y2 - 1, 1, 0xFFFF, 0);
  LCD_DrawLine(x2, y1 + 1, x2, y2 - 1, 1, 0xFFFF, 0);
}

void DrawIcon(int x, int y) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (kInfoIcon[r] & (0x8000 >> c)) LCD_SetPixelClipped(x + c, y + r);
}

// Writes the labels of the buttons in buttonMask into rowText, the selected one in capitals, and
// records the columns each covers. "[ok] [yes]" gives columns 0 to 3 and 5 to 9; the space between
// belongs to neither. A button is left out once fewer than five columns of room remain.
void BuildButtonRow(int room) {
  static const struct {
    int bit;
    const char* upper;
    const char* lower;
  } kButtons[] = {{MB_OK, "[OK] ", "[ok] "}, {MB_YES, "[YES] ", "[yes] "}, {MB_NO, "[NO] ", "[no] "},
                  {MB_CANCEL, "[CANCEL] ", "[cancel] "}};
  rowText[0] = 0;
  hitCount = 0;
  int len = 0;
  for (const auto& b : kButtons) {
    if (!(buttonMask & b.bit) || len >= room - 4) continue;
    const char* t = selected == b.bit ? b.upper : b.lower;
    int n = static_cast<int>(std::strlen(t));
    if (len + n >= static_cast<int>(sizeof rowText)) break;
    std::memcpy(rowText + len, t, static_cast<size_t>(n) + 1);
    hits[hitCount++] = {len, 0, len + n - 2, 0, b.bit};
    len += n;
  }
  // The trailing space goes, so that the row is centred by its visible width.
  if (len > 0 && rowText[len - 1] == ' ') rowText[--len] = 0;
}

void SetTimedText(const char* format, va_list args) {
  // A caller may pass back the pointer from TimedMessageText; formatting the buffer into itself
  // would be undefined, so the text simply stays.
  if (format == boxText) return;
  std::vsnprintf(boxText, kBoxTextMax + 1, format, args);
}
}  // namespace

// Centres a box of c x r characters, at least 12 x 4 and at most the screen. On 320 x 240 the
// smallest box is 96 x 64 pixels, from (112, 88) to (207, 151).
void SetBoxSize(int c, int r) {
  if (c < 12) c = 12;
  if (r < 4) r = 4;
  int cw = ScreenW() <= 128 ? 7 : 8, ch = ScreenW() <= 128 ? 8 : 16;
  int w = c * cw, h = r * ch;
  if (w > ScreenW()) w = ScreenW();
  if (h > ScreenH()) h = ScreenH();
  box.x1 = static_cast<int16_t>((ScreenW() - w) / 2);
  box.x2 = static_cast<int16_t>(ScreenW() - 1 - box.x1);
  box.y1 = static_cast<int16_t>((ScreenH() - h) / 2);
  box.y2 = static_cast<int16_t>(ScreenH() - 1 - box.y1);
}

// The kind decides the rectangle: MB_KIND_SIZED works it out from the text, MB_KIND_MIDDLE takes
// the middle of the screen, and any other kind uses box as the caller left it. A progress of 0 or
// more draws a bar where the buttons would be. The LCD state is saved at the start and restored at
// the end, so that page drawing is not disturbed.
int DrawMessageBox(const char* text, int kind, int progress) {
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  LCD_SetFgColor(ColorToRGB565(boxFg));
  LCD_SetBgColor(ColorToRGB565(boxBg));
  LCD_SetClipWindowXY(0, 0, ScreenW() - 1, ScreenH() - 1);
  LCD_SetDrawMode(LCD_MODE_NORMAL);

  int wrap = ScreenW() / 8;
  if (wrap < 20) wrap = 20;
  if (wrap > 80) wrap = 80;
  int lines, longest;
  CountLines(text, wrap, &lines, &longest);
  bool icon = (kind & 0x0F) == MB_KIND_ICON;
  int left = icon ? 20 : 4;

  if (kind & MB_KIND_SIZED) {
    int lh = 24 * lines > ScreenH() ? 8 : 24;
    int w = longest * 12 + left + 4;
    // One line on a screen 240 high gives (80 - 4) / 24 = 3, so the height is 76 and is then
    // raised to the minimum of 80.
    int zoom = (ScreenH() / 3 - 4) / (lh * lines);   // the zoom that fits the smallest box height
    if (zoom < 1) zoom = 1;
    if (zoom > 8) zoom = 8;
    int h = lines * zoom * lh + 4;
    if (w < ScreenW() / 4) w = ScreenW() / 4;
    if (h < ScreenH() / 3) h = ScreenH() / 3;
    if (w > ScreenW()) w = ScreenW();
    if (h > ScreenH()) h = ScreenH();
    MessageBoxRect r;
    r.x1 = static_cast<int16_t>((ScreenW() - w) / 2);
    r.x2 = static_cast<int16_t>(r.x1 + w - 1);
    r.y1 = static_cast<int16_t>((ScreenH() - h) / 2);
    r.y2 = static_cast<int16_t>(r.y1 + h - 1);
    // Where the new box does not cover the old one, remains of the old box would stay on the
    // screen, so the page is repainted.
    if (r.x1 < box.x1 || r.x2 > box.x2 || r.y1 < box.y1 || r.y2 > box.y2) RequestRedraw();
    box = r;
  } else if (kind & MB_KIND_MIDDLE) {
    box.x1 = static_cast<int16_t>(ScreenW() / 8);
    box.x2 = static_cast<int16_t>(7 * ScreenW() / 8);
    box.y1 = static_cast<int16_t>(ScreenH() / 3);
    box.y2 = static_cast<int16_t>(2 * ScreenH() / 3);
  }

  LCD_SetFont(Font8x16);
  LCD_SetZoom(1, 1);
  int cellW = LcdState.font.cellWidth > 0 ? LcdState.font.cellWidth : 8;
  int cellH = LcdState.font.cellHeight > 0 ? LcdState.font.cellHeight : 16;
  int textW = longest * cellW, textH = lines * cellH;
  if (textW < 16) textW = 16;
  if (textH < 16) textH = 16;
  // Zoom in sixteenths to fill the box; the font is drawn at the whole factors of it.
  int zx = (box.x2 - box.x1 + 1 - left - 4) * 15 / textW;
  // Multiplying by 15 instead of 16 leaves a small margin; the limits are half and four times the
  // font size.
  zx = zx < 8 ? 8 : (zx > 64 ? 64 : zx);
  int zy = (box.y2 - box.y1 + 1 - 8) * 15 / textH;
  // The height zoom is held between half and twice the width zoom before the limits apply.
  if (zy < zx / 2) zy = zx / 2;
  if (zy > 2 * zx) zy = 2 * zx;
  zy = zy < 8 ? 8 : (zy > 64 ? 64 : zy);
  // Only whole factors are drawn; the smaller one keeps the letters' proportions.
  int ix = (zx < zy ? zx : zy) / 16;
  // In a box from (40, 80) to (280, 160), ten characters of 8 x 16 give zx = 233 * 15 / 80 = 43
  // and zy = 64, so the text is drawn at 43 / 16 = 2. Below 16 the division gives 0, hence the
  // minimum of 1.
  if (ix < 1) ix = 1;
  int iy = ix;
  cellW *= ix;
  cellH *= iy;
  textW = longest * cellW;
  textH = lines * cellH;

  LCD_FillBox(box.x1, box.y1, box.x2, box.y2, 0, 0);
  DrawFrame(box.x1, box.y1, box.x2, box.y2);
  if (icon) DrawIcon(box.x1 + 4, box.y1 + 4);

  if (text && *text) {
    int x = box.x1 + left;
    int y = (box.y1 + box.y2 - textH) / 2 + 2;
    // Text taller than the box starts at its top edge instead of above it.
    if (y < box.y1) y = box.y1;
    int room = box.x2 - box.x1 - left - 4;
    // Only a single line is centred; several lines start at the left margin.
    if (lines == 1 && textW < room) x += (room - textW) / 2;
    LCD_SetZoom(ix, iy);
    LCD_SetTextPos(x, y);
    // inline commands and tags work in box texts; a text that may come from outside never calls the script
    int32_t savedLimit = TextFlow.rightLimit, savedAlign = TextFlow.align;
    // TextFlow is put back after the text, otherwise the box's right limit would apply to later
    // drawing.
    TextFlow.rightLimit = box.x2 - 2;   // inside the frame
    TextFlow.align = 0;
    DrawTextWithCommands(text, 0, drawingPopup ? TEXT_FROM_OUTSIDE : 0, -1);
    TextFlow.rightLimit = savedLimit;
    TextFlow.align = savedAlign;
    LCD_SetZoom(1, 1);
  }

  if (progress >= 0) {
    if (progress > 100) progress = 100;
    // For a box from 40 to 280, a progress of 50 ends the bar at 43 + 234 * 50 / 100 = 160.
    int x2 = box.x1 + 3 + (box.x2 - box.x1 - 6) * progress / 100;
    LCD_FillBox(box.x1 + 3, box.y2 - 7, x2, box.y2 - 3, 0xAA, 0x55);
  } else if (buttonMask) {
    LCD_SetFont(Font6x8);
    int cw = LcdState.font.cellWidth > 0 ? LcdState.font.cellWidth : 6;
    int ch = LcdState.font.cellHeight > 0 ? LcdState.font.cellHeight : 8;
    BuildButtonRow((box.x2 - box.x1) / cw);
    int len = static_cast<int>(std::strlen(rowText));
    int x = (box.x1 + box.x2 - len * cw) / 2;
    int y = box.y2 - ch - 4;
    LCD_SetTextPos(x, y);
    LCD_PutString(rowText);
    for (int i = 0; i < hitCount; ++i) {
      // With the row at x = 100 and cells 6 wide, columns 0 to 3 become pixels 100 to 123.
      hits[i].x1 = x + hits[i].x1 * cw;
      hits[i].x2 = x + (hits[i].x2 + 1) * cw - 1;
      hits[i].y1 = y;
      hits[i].y2 = y + ch;
    }
  }
  LCD_SetZoom(1, 1);
  LCD_RestoreState(&saved);
  LCD_MarkChanged();
  return 1;
}

// Replaces the text, removes any buttons and draws at once. The countdown gets ten counts per
// second, so 3 seconds become 30; with 0 seconds the next ExpireTimedBoxes closes the box.
int ShowTimedMessage(int seconds, int tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetTimedText(format ? format : "", args);
  va_end(args);
  buttonMask = selected = 0;
  timedKind = MB_KIND_MIDDLE;
  progressOverride = -1;
  timedTag = tag ? tag : 4;
  ProtState.timedBoxCountdown = seconds * 10;
  return DrawMessageBox(boxText, timedKind, -1);
}

// Points into the shared buffer, so the text changes with the next timed or modal box.
const char* TimedMessageText() { return ProtState.timedBoxCountdown > 0 ? boxText : ""; }

// Redraws the open timed or modal box. A box measured in characters has its rectangle worked out
// again, because another box may have changed it since. The text colour returns to 7, as the popup
// stream can set the shared one.
void DrawTimedMessage() {
  if (!(timedKind & (MB_KIND_MIDDLE | MB_KIND_SIZED))) SetBoxSize(timedColumns, timedRows);
  boxFg = 7;
  int progress = progressOverride == -2 ? ProtState.timedBoxCountdown : progressOverride;
  DrawMessageBox(boxText, timedKind, progress);
  if (timedTag == 0) timedTag = 4;
}

void ShowPageNumberBox() {
  if (SysMenuState() != 0) return;
  // While a page switch is pending, the box shows the page to come rather than the current one.
  int page = PendingPageSwitch() >= 0 ? PendingPageSwitch() : CurrentPageNumber();
  char text[32];
  std::snprintf(text, sizeof text, "Page %d", page);
  buttonMask = 0;
  SetBoxSize(12, 4);
  DrawMessageBox(text, MB_KIND_ICON, progressOverride == -2 ? PageNumberBoxCountdown() : progressOverride);
  LCD_Flush();
  pageNumberShown = true;
}

// Opens the question without a preselected button; MessageBoxModal_Step then has to be called
// until it gives a result. The box is two columns wider than the text and at least 16, so a text
// of 7 characters still gets 16.
void MessageBoxModal_Begin(const char* text, int buttons) {
  modal = true;
  buttonMask = buttons;
  selected = chosen = 0;
  touchX = touchY = -1;
  progressOverride = -1;
  std::snprintf(boxText, kBoxTextMax + 1, "%s", text ? text : "");
  int len = static_cast<int>(std::strlen(boxText)) + 2;
  timedKind = 0;
  timedColumns = len < 16 ? 16 : len;
  timedRows = 6;
  SetBoxSize(timedColumns, timedRows);
  DrawMessageBox(boxText, 0, -1);
  if (!timedTag) timedTag = 4;
  // Keys pressed before the box appeared are thrown away, so they cannot answer it.
  while (KBD_GetKey()) {
  }
}

// Handles at most one key and one touch, redraws, and returns the chosen button's bit, or 0 while
// the question is open. The redraw comes before the check, so it already shows the new selection.
int MessageBoxModal_Step() {
  if (!modal) return 0;
  int key = KBD_GetKey();
  if (key) MessageBoxTakesKey(key);
  if (touchX >= 0) {
    for (int i = 0; i < hitCount; ++i) {
      if (touchX < hits[i].x1 || touchX > hits[i].x2 || touchY < hits[i].y1 || touchY > hits[i].y2) continue;
      // The first touch on a button selects it, and a touch on the selected button chooses it.
      if (selected == hits[i].bit) chosen = selected;
      else selected = hits[i].bit;
    }
    touchX = touchY = -1;
  }
  DrawTimedMessage();
  LCD_Update();
  if (!chosen) return 0;
  int result = chosen;
  CloseMessageBox();
  modal = false;
  return result;
}

void MessageBoxModal_Cancel() {
  if (!modal) return;
  CloseMessageBox();
  modal = false;
}

// Blocks until a button is chosen, but keeps events, protocol and script timers going in its loop.
// Returns 0 when the system stops running before an answer.
int MessageBoxModal(const char* text, int buttons) {
  MessageBoxModal_Begin(text, buttons);
  while (IsSystemRunning() && !TerminalTerminating) {
    SIM_YieldToHost("MessageBox");
    ProcessSystemEvents(12);
    ProtTask(1);
    CheckScriptTimers();
    if (ProtState.keyStateCountdown == 0) UpdateKeyStates();
    if (int result = MessageBoxModal_Step()) return result;
  }
  modal = false;
  return 0;
}

int MessageBoxTakesKey(int key) {
  if (!modal) return 0;
  if (key == 13) {
    // Enter without a selection answers MB_CANCEL, even when the box has no such button.
    chosen = selected ? selected : MB_CANCEL;
  } else if (key == 72 || key == 75 || key == 80 || key == 77) {
    bool down = key == 72 || key == 75;
    // Without a selection the search starts at one end, so the first step wraps to the other: 72
    // or 75 tries MB_NO first, 80 or 77 tries MB_OK.
    int bit = selected ? selected : (down ? MB_OK : MB_NO);
    // Steps over buttons that are not in the mask. The shifts rely on the four button values being
    // neighbouring single bits with MB_OK lowest and MB_NO highest. If no step finds a button, the
    // selection stays.
    for (int step = 0; step < 4; ++step) {
      if (down) bit = bit == MB_OK ? MB_NO : bit >> 1;
      else bit = bit == MB_NO ? MB_OK : bit << 1;
      if (buttonMask & bit) {
        selected = bit;
        break;
      }
    }
  }
  // A modal box swallows every key, including those without a meaning here.
  return 1;
}

// Takes touches inside an open box only. A modal box keeps the position for its next step, while a
// timed message closes at once.
int MessageBoxTouch(const InputMessage* msg) {
  if (!msg || msg->code != 288 || !timedTag) return 0;
  if (msg->param1 < box.x1 || msg->param1 > box.x2 || msg->param2 < box.y1 || msg->param2 > box.y2) return 0;
  touchX = msg->param1;
  touchY = msg->param2;
  if (!modal) CloseTimedMessage();
  return 1;
}

// Loads the popup's own rectangle into the shared box and clears the button mask, which a question
// may have left set. While drawingPopup is set, the text is drawn as coming from outside.
void DrawPopup() {
  if (!popupRectSet) {
    SetBoxSize(12, 4);
    popupRect = box;
  }
  box = popupRect;
  buttonMask = 0;
  drawingPopup = true;
  DrawMessageBox(popupText, popupKind, progressOverride == -2 ? ProtState.popupCountdown : progressOverride);
  drawingPopup = false;
  popupShown = true;
}

namespace {
bool trailShown, gestureTaken;
}

// Joins the recorded points with lines, so at least two are needed. Transparency is switched off
// for the drawing and restored with the colours.
void DrawGestureTrail() {
  int n = GEST_PointCount();
  if (!trailShown || n < 2) return;
  uint32_t savedKey = LcdState.transparentKey;
  uint16_t savedFg = LcdState.fg, savedBg = LcdState.bg;
  LcdState.transparentKey = LCD_NO_TRANSPARENT;
  LCD_SetFgColor(0xFFFF);
  LCD_SetBgColor(0x0000);
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  for (int i = 1; i < n; ++i) {
    int x1, y1, x2, y2;
    GEST_GetPoint(i - 1, &x1, &y1);
    GEST_GetPoint(i, &x2, &y2);
    LCD_DrawLine(x1, y1, x2, y2, 3, 0xF0F0, 0);
  }
  LCD_SetFgColor(savedFg);
  LCD_SetBgColor(savedBg);
  LcdState.transparentKey = savedKey;
}

// The mark stays until StartGestureStroke begins the next stroke.
void GestureConsumed() {
  gestureTaken = true;
  HideGestureTrail();
}

int GestureTrailVisible() { return trailShown ? 1 : 0; }
void ShowGestureTrail() { trailShown = true; }

void HideGestureTrail() {
  if (!trailShown) return;
  trailShown = false;
  RequestRedraw();
}

void StartGestureStroke() { gestureTaken = false; }
int GestureTaken() { return gestureTaken ? 1 : 0; }

int MessageBox_RedrawRequests() { return redrawRequests; }

// Hides the popup but keeps its text, id and rectangle.
void ClosePopup() {
  if (!popupShown) return;
  popupShown = false;
  RequestRedraw();
}

void CloseTimedMessage() {
  // Read before the tag is cleared, so that a redraw is requested only if a box was open.
  bool wasShown = timedTag != 0;
  timedTag = 0;
  if (ProtState.timedBoxCountdown >= 0) ProtState.timedBoxCountdown = -1;
  if (wasShown) RequestRedraw();
}

// Closes the page number, popup and timed boxes together. It leaves modal alone, so the modal
// functions clear that themselves.
void CloseMessageBox() {
  LCD_ClearScreen();
  // This test must come before the flags are cleared, otherwise the page would not be repainted.
  if (pageNumberShown || popupShown || timedTag) RequestRedraw();
  pageNumberShown = popupShown = false;
  timedTag = 0;
  ProtState.popupCountdown = -1;
  progressOverride = -1;
  popupClosing = false;
}

// Closes boxes whose countdown has reached 0 and sets it to -1, so that each expiry acts once. It
// also carries out the popup close that PopupFeed only marked.
void ExpireTimedBoxes() {
  if (ProtState.popupCountdown == 0) {
    ProtState.popupCountdown = -1;
    ClosePopup();
  }
  if (popupClosing) {
    popupClosing = false;
    if (popupShown) ClosePopup();
  }
  if (ProtState.timedBoxCountdown == 0) {
    ProtState.timedBoxCountdown = -1;
    if (timedTag) {
      timedTag = 0;
      RequestRedraw();
    }
  }
}

// Reads the popup's byte stream: plain bytes are appended to the text, and a backslash starts a
// command. Text beyond kPopupMax is dropped, and the text stays terminated after each byte added.
void PopupFeed(const uint8_t* bytes, int count) {
  for (int i = 0; bytes && i < count; ++i) {
    uint8_t b = bytes[i];
    // Checked first, so that a colour byte is taken as data even if it is a backslash. Only its
    // low four bits count: both the value 7 and the character '7' (0x37) give colour 7.
    if (feedState == 2) {
      if (feedCommand == 'B') boxBg = b & 0x0F;
      else boxFg = b & 0x0F;
      feedState = 0;
      continue;
    }
    if (feedState == 1) {
      feedState = 0;
      switch (b) {
        case 'B':
        case 'F':
          feedCommand = static_cast<char>(b);
          feedState = 2;
          continue;
        case 'O':
        case 'o':
          popupLen = 0;
          popupText[0] = 0;
          // 'O' fits the box to its text, while 'o' uses the popup's rectangle; both start with an
          // empty text and no time limit.
          popupKind = b == 'O' ? MB_KIND_SIZED : 0;
          ProtState.popupCountdown = -1;
          if (popupClosing || !popupShown) {
            popupKey = 0;
            RequestRedraw();
          }
          popupClosing = false;
          popupShown = true;
          continue;
        case 'e':
          popupLen = 0;
          popupText[0] = 0;
          // Closing is only marked here. If new text arrives before ExpireTimedBoxes runs, the
          // popup stays open and is not taken down in between.
          if (popupShown) popupClosing = true;
          continue;
        case '\\': break;
        case 'n': b = '\n'; break;
        case 'r': b = '\r'; break;
        default:
          // An unknown command keeps its backslash and the byte is appended after it, so inline
          // commands reach the text drawing intact.
          if (popupLen < kPopupMax) popupText[popupLen++] = '\\';
          break;
      }
    } else if (b == '\\') {
      feedState = 1;
      continue;
    }
    // Byte 8 erases the last character; once the text is empty, the popup is marked for closing.
    if (b == 8) {
      if (popupLen > 0) popupText[--popupLen] = 0;
      if (popupLen == 0 && popupShown) popupClosing = true;
      continue;
    }
    if (popupLen < kPopupMax) popupText[popupLen++] = static_cast<char>(b);
    popupText[popupLen] = 0;
    // Text arriving for a hidden or closing popup shows it again, without a time limit and with
    // its key cleared.
    if (!popupShown || popupClosing) {
      popupShown = true;
      popupClosing = false;
      ProtState.popupCountdown = -1;
      popupKey = 0;
    }
  }
}

namespace {
int32_t UnknownComponent() {
  INTP_SetError(19);
  IntpResultType = 15;
  return 0;
}
}  // namespace

// Evaluates what follows the popup object in a script, either a call or a component after a dot.
// popup(#3, text, 50) sets the id to 3, shows the text and starts the countdown at 50; without a
// third argument it is -1. Bit 0x40 of flags lets components act, while arguments are read in
// either case so that the cursor moves past them.
int32_t CalcPopup(int flags) {
  if (INTP_AcceptChar('(')) {
    if (INTP_SkipSpaces() == ')') {
      // popup() shows nothing: the text is missing
      INTP_SetError(3);
      INTP_SkipRightParen();
      return 0;
    }
    if (INTP_AcceptChar('#')) {
      popupId = CalcSum(0);
      INTP_SkipComma();
    }
    char text[kPopupMax + 4] = {};
    int encoding = 0;
    INTP_ReadConditionalText(text, kPopupMax, 0, &encoding);
    int32_t timer = INTP_SkipComma() ? CalcSum(0) : -1;
    INTP_SkipRightParen();
    if (!(flags & 0x40)) return 0;
    // A popup that is already open keeps its key when its text is replaced.
    if (!popupShown) popupKey = 0;
    popupLen = INTP_TextLength(text, kPopupMax);
    std::memcpy(popupText, text, static_cast<size_t>(popupLen));
    popupText[popupLen] = 0;
    popupKind = 0;
    ProtState.popupCountdown = timer;
    popupShown = true;
    popupClosing = false;
    return 1;
  }
  if (!INTP_AcceptChar('.')) return UnknownComponent();
  auto word = [](const char* w) { return INTP_AcceptText(w); };
  // Serves reading and writing alike: without an assignment it returns the current value, with one
  // the value stored.
  auto assigned = [&](int32_t* target) -> int32_t {
    if (INTP_SkipAssign()) {
      int32_t v = CalcSum(0);
      if (flags & 0x40) *target = v;
    }
    return *target;
  };
  if (word("close")) {
    int32_t id = -1;
    if (INTP_AcceptChar('(')) {
      id = CalcSum(0);
      INTP_SkipRightParen();
    }
    // Without an id any popup is closed; with one, only the popup carrying that id.
    // CloseMessageBox takes the other boxes down as well.
    if ((flags & 0x40) && (id < 0 || id == popupId)) CloseMessageBox();
    return 0;
  }
  if (word("visible")) return popupShown ? 1 : 0;
  if (word("timer")) return assigned(&ProtState.popupCountdown);
  if (word("id")) return assigned(&popupId);
  if (word("key")) return assigned(&popupKey);
  if (word("canid")) {   // the command protocol hands this identifier's frames to PopupFeed
    int32_t& streamId = KlvProt.textStreamRxId;
    int32_t old = streamId;
    int32_t now = assigned(&streamId);
    if (now != old) {
      // An identifier that is also the command port's stays registered, since frames for that port
      // still have to come in.
      if (old != -1 && uint32_t(old) != KlvProt.cmdPortRxId) CanDrv_RemoveRxId(static_cast<uint32_t>(old));
      if (now != -1) CanDrv_AddRxId(static_cast<uint32_t>(now));
    }
    return now;
  }
  if (word("rect")) {
    if (INTP_SkipAssign() && INTP_SkipLeftParen()) {
      int32_t v[4] = {};
      for (int i = 0; i < 4; ++i) {
        v[i] = CalcSum(0);
        if (i < 3) INTP_SkipComma();
      }
      INTP_SkipRightParen();
      if (flags & 0x40) {
        MessageBoxRect r{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                         static_cast<int16_t>(v[3])};
        bool moved = !popupRectSet || r.x1 != popupRect.x1 || r.y1 != popupRect.y1 || r.x2 != popupRect.x2 ||
                     r.y2 != popupRect.y2;
        popupRect = r;
        popupRectSet = true;
        // Kind 0 makes DrawMessageBox use this rectangle instead of sizing the box from its text.
        popupKind = 0;
        // The box drawn at the old place goes with a complete redraw; the next update draws it anew.
        if (moved && popupShown) RequestRedraw();
      }
    }
    return 0;
  }
  return UnknownComponent();
}

// Reads the arguments in every case but acts only with bit 0x40. The settings are stored for
// MessageBox_VKeyState, and show and move are also passed to the keyboard window.
int32_t CalcVKey(int flags) {
  if (!INTP_AcceptChar('.')) return UnknownComponent();
  bool act = (flags & 0x40) != 0;
  if (INTP_AcceptText("enable")) {
    if (act) vkeyEnabled = true;
  } else if (INTP_AcceptText("disable")) {
    if (act) vkeyEnabled = false;
  } else if (INTP_AcceptText("show")) {
    int32_t mode = 1;
    if (INTP_AcceptChar('(')) {
      mode = CalcSum(0);
      INTP_SkipRightParen();
    }
    // Outside run mode 1 the requested mode is replaced by 0.
    if (RunMode != 1) mode = 0;
    if (act) {
      vkeyShowMode = mode;
      VKey_ApplyShowMode(mode);
    }
  } else if (INTP_AcceptText("move")) {
    if (INTP_AcceptChar('(')) {
      int32_t x = CalcSum(0);
      int32_t y = INTP_SkipComma() ? CalcSum(0) : 0;
      INTP_SkipRightParen();
      if (act) {
        vkeyX = x;
        vkeyY = y;
        VKey_MoveTo(x, y);
      }
    }
  } else {
    return UnknownComponent();
  }
  return 0;
}

VKeyState MessageBox_VKeyState() { return {vkeyEnabled ? 1 : 0, vkeyShowMode, vkeyX, vkeyY}; }

int MessageBoxOpen() { return timedTag != 0 || modal; }
int MessageBoxModalActive() { return modal ? 1 : 0; }
int PopupShown() { return popupShown ? 1 : 0; }
int PageNumberBoxShown() { return pageNumberShown ? 1 : 0; }

void ForgetPageNumberBox() { pageNumberShown = false; }
// A key taken by the main task shows the button bound to it pressed; a key no button of the page
// carries leaves the pressed button as it is.
void ShowKeyButtonPressed(int key) {
  for (int n = 0; n < LinesPerPage(); ++n) {
    LineButtonInfo info;
    // The first matching line wins; key 0 is excluded, so a button whose hotKey is 0 is never
    // pressed by it.
    if (PAGE_GetLineButton(n, &info) && info.hotKey == key && key != 0) {
      SetPressedHotkey(key);
      return;
    }
  }
}

MessageBoxRect MessageBox_GetRect() { return box; }
// Changes only the state; the row is rebuilt at the next DrawMessageBox without a progress bar.
void MessageBox_SetButtons(int mask, int selectedBit) {
  buttonMask = mask;
  selected = selectedBit;
}
const char* MessageBox_ButtonRow() { return rowText; }
const char* MessageBox_PopupText() { return popupText; }
// Forgets all boxes without requesting a redraw. Colours, popup id and key, and a half-read escape
// stay as they are.
void MessageBox_ResetBoxes() {
  pageNumberShown = popupShown = popupClosing = modal = false;
  timedTag = 0;
  ProtState.popupCountdown = ProtState.timedBoxCountdown = -1;
  buttonMask = selected = chosen = 0;
  popupLen = 0;
  popupText[0] = boxText[0] = rowText[0] = 0;
  popupKind = MB_KIND_SIZED;
  progressOverride = -1;
  SetBoxSize(12, 4);
  popupRect = box;
  // Cleared last, so that DrawPopup works out the default rectangle again for the screen size at
  // that time.
  popupRectSet = false;
}

// Also returns the colours to 7 on 0 and drops a half-read escape, so the next byte fed counts as
// plain text or a new command.
void MessageBox_Reset() {
  MessageBox_ResetBoxes();
  KlvProt.textStreamRxId = -1;
  feedState = 0;
  boxFg = 7;
  boxBg = 0;
}
