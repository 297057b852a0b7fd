/*
 * Draws a key grid in a window, turns pen and encoder input into keys and sends them to an edit
 * line or the system keyboard. Touch and the encoder messages choose a key, and TypeKey offers its
 * character to the notification procedure, then passes it on and carries out the key's own action.
 * When the edit line reports a change by MWM_COMMAND, its text is cut to length and copied to the
 * target buffer or window. The pressed key and the repeat counters in VKey_Control connect input,
 * timer and painting. A control must be created before it is opened for a target, as MWM_CREATE
 * clears the targets.
 */
#include "terminal/display/virtual_keyboard.h"

#include <cstring>

#include "terminal/core/main_task.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_pictures.h"
#include "terminal/system/keyboard.h"

namespace {
VKey_Control keyboard;
bool hasFocus;
// Shared by all keyboard controls, so one drag runs at a time; it lets Touch follow the pen
// outside the keys.
bool dragging;
MWin_Class keyboardClass = {44, 0, VKey_WndProc, 0, 0, nullptr, 0xFFFF, 0x0000, 8, 0, "VirtualKeyboard"};

constexpr int kEditLineId = 101, kRepeatTick = 50;

VKey_Control* Of(MWin_Window* w) { return static_cast<VKey_Control*>(w->userData); }
int ScreenW() { return LCD_GetWidth(); }
int ScreenH() { return LCD_GetHeight(); }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// These keys type at pen down and repeat while held; the others type at pen up.
bool Repeats(int code) { return code == 8 || code == 21 || code == 72 || code == 75 || code == 77 || code == 80; }

// Layouts 0 and 1 have no edit area, so their keys start at the top of the client area.
int KeyTop(const VKey_Control* vk) { return vk->layout >= 2 ? vk->editLineHeight : 0; }

// Recomputes portrait and grid from the client area.
void UpdateGrid(VKey_Control* vk) {
  MWin_Window* w = &vk->window;
  int areaH = w->clientHeight - KeyTop(vk);
  // A square key area counts as portrait. The result depends on editLineHeight through KeyTop, so
  // that must be set first.
  vk->portrait = areaH >= w->clientWidth ? 1 : 0;
  VKey_GetGrid(vk->portrait, vk->layout, &vk->columns, &vk->rows);
}

// Multiplying before dividing spreads the rounding over the cells and lets neighbours share an
// edge. With 7 columns on 100 pixels the edges are 0, 14, 28, 42, 57, 71, 85 and 100, so no gap
// remains at the right.
void CellRect(const VKey_Control* vk, int row, int col, int* x1, int* y1, int* x2, int* y2) {
  const MWin_Window* w = &vk->window;
  int top = KeyTop(vk), areaH = w->clientHeight - top;
  *x1 = col * w->clientWidth / vk->columns;
  *y1 = top + row * areaH / vk->rows;
  *x2 = (col + 1) * w->clientWidth / vk->columns;
  *y2 = top + (row + 1) * areaH / vk->rows;
}

// The key under a client point: row and column, or -1 for both outside the keys.
void KeyFromPoint(const VKey_Control* vk, int x, int y, int* row, int* col) {
  const MWin_Window* w = &vk->window;
  int top = KeyTop(vk), areaH = w->clientHeight - top;
  *row = *col = -1;
  // Points in the edit area lie above top and count as outside the keys. The size tests also keep
  // the divisions below from a zero divisor.
  if (x < 0 || y < top || x >= w->clientWidth || y >= w->clientHeight || areaH <= 0 || w->clientWidth <= 0) return;
  *col = Clamp(x * vk->columns / w->clientWidth, 0, vk->columns - 1);
  *row = Clamp((y - top) * vk->rows / areaH, 0, vk->rows - 1);
}

VKey_Key KeyOf(const VKey_Control* vk, int row, int col) { return VKey_KeyAt(vk->layout, vk->portrait, row, col); }

// Sets a child's geometry without the screen-wide redraw request that moving a window posts.
void Place(MWin_Window* w, int x, int y, int width, int height) {
  if (x != w->x || y != w->y) MWin_SendMessage(w, MWM_MOVE, x, y);
  if (width != w->width || height != w->height) MWin_SendMessage(w, MWM_SIZE, width, height);
  MWin_ComputeClientArea(w);
}

// On a small screen the area above the keys is lower than the usual 40 pixels (see OnSize): it holds
// the edit line alone, without the title above it.
constexpr int kEditAreaHeight = 40, kSmallEditAreaHeight = 20, kLeastKeyHeight = 8;
bool CompactEditArea(const VKey_Control* vk) { return vk->editLineHeight < kEditAreaHeight; }

void PlaceEditLine(VKey_Control* vk) {
  // A size message can come before the edit line has been created; without its marker there is
  // nothing to place yet.
  if (vk->edit.window.ctx.marker != GFX_MARKER) return;
  // With an edit area of 20 pixels the line is 16 high at y 2; with the usual 40 it is 20 high at
  // y 18, below the title.
  if (CompactEditArea(vk)) Place(&vk->edit.window, 20, 2, vk->window.clientWidth - 24, vk->editLineHeight - 4);
  else Place(&vk->edit.window, 20, 18, vk->window.clientWidth - 24, vk->editLineHeight - 20);
}

bool EditLineShown(const VKey_Control* vk) { return (vk->edit.window.style & MWS_VISIBLE) != 0; }

void Hide(VKey_Control* vk) { MWin_ShowWindow(&vk->window, 0); }

void StopRepeat(VKey_Control* vk) {
  vk->repeatCount = 0;
  MWin_KillTimer(&vk->window);
}

// Leaves repeatCount alone. A timer still running finds pressedRow at -1 on its next tick and
// stops itself.
void Release(VKey_Control* vk) {
  vk->pressedRow = vk->pressedCol = -1;
  MWin_Invalidate(&vk->window, nullptr);
}

// Typing into a buffer, the edit line holds no more than the buffer takes: a character beyond it is
// refused as it is typed (what the line shows is what the buffer gets), whichever way it reached the
// line. True when something had to be taken back.
bool KeepWithinBuffer(VKey_Control* vk) {
  if (vk->targetWindow || !vk->targetBuffer || vk->maxLength <= 0 || vk->maxLength >= MWIN_EDIT_MAX) return false;
  if (MWin_EditTextLength(&vk->edit) <= vk->maxLength) return false;
  // Clears up to the end of the text array, so the cut text stays zero-terminated and no old
  // characters remain behind it.
  std::memset(vk->edit.text + vk->maxLength, 0, size_t(MWIN_EDIT_MAX + 1 - vk->maxLength));
  MWin_EditSetCursor(&vk->edit, vk->edit.cursor);
  MWin_Invalidate(&vk->edit.window, nullptr);
  return true;
}

// True when the character would be appended to an edit line that is already as long as its buffer.
bool BufferFull(const VKey_Control* vk) {
  if (vk->targetWindow || !vk->targetBuffer || vk->maxLength <= 0 || vk->maxLength >= MWIN_EDIT_MAX) return false;
  const int length = MWin_EditTextLength(&vk->edit);
  // With maxLength 5 and "HELLO" in the line, a character at cursor 5 is refused here. At cursor 2
  // it passes, and KeepWithinBuffer cuts any excess afterwards.
  return length >= vk->maxLength && vk->edit.cursor >= length;
}

// A target window gets the text first and then the selection, so that the selection refers to the
// new text. A target buffer is given a size of n + 1, so it needs maxLength + 1 bytes.
void TransferText(VKey_Control* vk) {
  MWin_Window* edit = &vk->edit.window;
  if (vk->targetWindow) {
    MWin_SendMessage(vk->targetWindow, MWM_SETTEXT, reinterpret_cast<MWin_Param>(vk->edit.text), 0);
    MWin_SendMessage(vk->targetWindow, MWM_EM_SETSEL, MWin_SendMessage(edit, MWM_EM_GETSEL, 0, 0), 0);
  } else if (vk->targetBuffer) {
    int n = vk->maxLength < MWIN_EDIT_MAX ? vk->maxLength : MWIN_EDIT_MAX;
    if (n > 0) MWin_SendMessage(edit, MWM_GETTEXT, reinterpret_cast<MWin_Param>(vk->targetBuffer), n + 1);
  }
}

void TypeKey(VKey_Control* vk) {
  if (vk->pressedRow < 0 || vk->pressedCol < 0) return;
  const int code = KeyOf(vk, vk->pressedRow, vk->pressedCol).code;
  MWin_Window* w = &vk->window;
  // The countdown runs in timer ticks. A held key types at once, then after 20 ticks, then three
  // times after 6 ticks, and from there after every 3. repeatCount stops at 4, which selects the
  // fast rate.
  if (Repeats(code)) {
    MWin_SetTimer(w, kRepeatTick);
    if (vk->repeatCount == 0) {
      vk->repeatCount = 1;
      vk->repeatCountdown = 20;
    } else if (vk->repeatCount <= 3) {
      ++vk->repeatCount;
      vk->repeatCountdown = 6;
    } else {
      vk->repeatCountdown = 3;
    }
  }
  const int ch = VKey_KeyChar(code, vk->shift);
  // The hide key tells the notification procedure too, so that an edit it started can close.
  const int notifyChar = ch ? ch : code == 512 ? 512 : 0;
  // A result of 0 from the notification procedure takes the key over: neither the edit line nor
  // the switch below sees it, so even the hide key then leaves the window open.
  if (notifyChar && vk->notify && vk->notify(w, MWM_CHAR, notifyChar, 0) == 0) return;
  if (code > 0 && code < 256) {
    if (EditLineShown(vk)) {
      // Characters go to the edit line as MWM_CHAR. Keys without a character, such as cursor keys,
      // are translated and sent as a key down and key up pair.
      if (ch) {
        if (!BufferFull(vk)) MWin_SendMessage(&vk->edit.window, MWM_CHAR, ch, 0);
      } else {
        int key = MWin_TranslateKey(code);
        MWin_SendMessage(&vk->edit.window, MWM_KEYDOWN, key, 0);
        MWin_SendMessage(&vk->edit.window, MWM_KEYUP, key, 0);
      }
    } else {
      // Without an edit line the keyboard input gets the key code itself, not the character that
      // the shift state made of it.
      KBD_PutKey(code);
    }
  }
  switch (code) {
    case 512: Hide(vk); break;
    // Steps through the layouts in the order 0, 2, 3, 4, 0, and code 515 goes the opposite way.
    // Layout 1 is never entered by these keys; from it, 514 leads to 2 and 515 to 0.
    case 514: VKey_SetLayout(vk, vk->layout <= 1 ? 2 : vk->layout == 4 ? 0 : vk->layout + 1); break;
    case 515: VKey_SetLayout(vk, vk->layout == 2 ? 0 : vk->layout == 0 ? 4 : vk->layout - 1); break;
    case 516:
      vk->shift = !vk->shift;
      MWin_Invalidate(w, nullptr);
      break;
    case 517:
    case 518:
      WindowManagerRequest = code;
      Hide(vk);
      // The layout is set back while the window is hidden, so the next showing starts with layout
      // 2.
      VKey_SetLayout(vk, 2);
      break;
    default: break;
  }
  // While a key repeats it must stay recorded as pressed, because the timer types whatever key is
  // stored here.
  if (vk->repeatCount == 0) vk->pressedRow = vk->pressedCol = -1;
  MWin_Invalidate(w, nullptr);
}

// Returns 0 when it showed the keyboard and -1 when the message remains unhandled, because showing
// is not enabled or the window is already visible.
int32_t ShowWhenAllowed(VKey_Control* vk) {
  if (MessageBox_VKeyState().enabled && !(vk->window.style & MWS_VISIBLE)) {
    MWin_ShowWindow(&vk->window, 5);
    return 0;
  }
  return -1;
}

// A negative width or height leaves that dimension as it is. The restore size follows the window
// except while it is maximized, so that the earlier size is not lost.
void OnSize(VKey_Control* vk, int width, int height) {
  MWin_Window* w = &vk->window;
  if (width >= 0) w->width = width;
  if (height >= 0) w->height = height;
  if (!(w->style & MWS_MAXIMIZED)) {
    w->restoreWidth = w->width;
    w->restoreHeight = w->height;
  }
  MWin_ComputeClientArea(w);
  // The row count still comes from the previous grid; UpdateGrid can run only at the end, as it
  // needs the new editLineHeight.
  int rows = vk->rows > 0 ? vk->rows : 5;
  // Keys higher than 35 pixels give their surplus to the edit area: with 5 rows and a client
  // height of 240, 200 / 5 is 40, so the area becomes 240 - 175 = 65, limited to 64. With a height
  // of 64, 24 / 5 is 4, below 8, so the area shrinks to 64 - 40 = 24.
  vk->editLineHeight = kEditAreaHeight;
  if ((w->clientHeight - kEditAreaHeight) / rows > 35) vk->editLineHeight = Clamp(w->clientHeight - rows * 35, 40, 64);
  // A screen too low for the usual area above the keys (128 x 64) gives the keys the room their
  // labels need, and the edit line what is left, but not less than one line of small text.
  else if ((w->clientHeight - kEditAreaHeight) / rows < kLeastKeyHeight)
    vk->editLineHeight = Clamp(w->clientHeight - rows * kLeastKeyHeight, kSmallEditAreaHeight, kEditAreaHeight);
  PlaceEditLine(vk);
  UpdateGrid(vk);
}

// Draws the keys that have no label, in the colours the caller put into the context. A code not
// listed draws nothing, and the line width goes back to 1 for the drawing that follows.
void DrawSymbol(GFX_Context* c, int code, int shift, int x1, int y1, int x2, int y2) {
  const char* path = nullptr;
  bool reduced = false;
  switch (code) {
    case 8: path = "/c/w2 341536 1585"; break;
    case 13: path = "/c/w2 61662645 2647"; break;
    case 27: path = "/c/w1 31111737 1434 634345656747 83737787"; break;
    case 72: path = "/c/w2 41771741"; break;
    case 75: path = "/c/w2 71771471"; break;
    case 77: path = "/c/w2 11741711"; break;
    case 80: path = "/c/w2 11714711"; break;
    case 512: path = "/w2/c 2277 2772"; break;
    case 513: path = "/c/w1 51726264848395878666687859384846262715232444423251", reduced = true; break;
    case 514: path = "/c/w2 234527 638567"; break;
    case 516:
      path = shift ? "/c/w1 153155 2343 639382 9384 89866657586999" : "/w1 45422213142555 639382 9384 496789 5878";
      reduced = true;
      break;
    case 517: path = "/c/w2 6171626373828374644647382837362617162535535261"; break;
    case 518: path = "/c/w2 4224264868868462 5154"; break;
    default: return;
  }
  if (reduced) x1 += 2, y1 += 2, x2 -= 2, y2 -= 2;
  c->lineWidth = 2;
  GFX_DrawPath(c, x1, y1, x2, y2, path);
  c->lineWidth = 1;
}

void Paint(VKey_Control* vk, GFX_Context* c) {
  MWin_Window* w = &vk->window;
  // The grid counts are divisors in everything below, so nothing is drawn before a grid has been
  // set.
  if (!c || vk->columns <= 0 || vk->rows <= 0) return;
  if (vk->layout >= 2 && w->title[0] && !CompactEditArea(vk)) GFX_DrawTextAnsi(c, 20, 2, 0x0000, GFX_NO_COLOR, w->title);
  const int top = KeyTop(vk), cw = w->clientWidth, areaH = w->clientHeight - top;
  c->fgColor = 0x0000;
  c->lineWidth = 1;
  c->linePattern = 0xFFFFFFFFu;
  for (int i = 0; i <= vk->columns; ++i) {
    int x = i * cw / vk->columns;
    GFX_Line(c, x, top, x, top + areaH - 1);
  }
  for (int j = 0; j <= vk->rows; ++j) {
    int y = top + j * areaH / vk->rows;
    GFX_Line(c, 0, y, cw - 1, y);
  }
  for (int row = 0; row < vk->rows; ++row)
    for (int col = 0; col < vk->columns; ++col) {
      int x1, y1, x2, y2;
      CellRect(vk, row, col, &x1, &y1, &x2, &y2);
      int32_t text = 0x0000, fill = 0xFFFF;
      if (row == vk->pressedRow && col == vk->pressedCol) {
        text = 0xFFFF;
        // A repeating key is blue while it waits and changes to 0x07FF for the last two ticks
        // before it types again; a key pressed without repeat is black.
        fill = vk->repeatCount > 0 ? (vk->repeatCountdown <= 2 ? 0x07FF : 0x001F) : 0x0000;
      } else if (vk->selectionShown && row == vk->selRow && col == vk->selCol) {
        text = 0xFFFF;
        fill = 0x001F;
      }
      // The fill stays one pixel inside the cell, so the grid lines drawn before remain visible.
      GFX_FillRect(c, x1 + 1, y1 + 1, x2 - 1, y2 - 1, fill);
      VKey_Key key = KeyOf(vk, row, col);
      int kw = x2 - x1, kh = y2 - y1;
      int len = key.label ? int(std::strlen(key.label)) : 0;
      if (len > 0) {
        // At most two characters of a label are shown, and the shift state changes
        // single-character labels only.
        char shown[3] = {key.label[0], len > 1 ? key.label[1] : char(0), 0};
        if (len == 1) shown[0] = char(VKey_ShiftChar(uint8_t(shown[0]), vk->shift));
        // The font is chosen by the room for one character: a cell 30 pixels wide and high with a
        // two-character label allows 30 / 2 - 2 = 13 by 28 pixels.
        GFX_SelectFont(c, GFX_FontForCell(kw / len - 2, kh - 2), 0);
        int th = 0, tw = 0;
        GFX_GetTextExtent(c, shown, 0, &th, &tw);
        GFX_DrawText(c, x1 + (kw - tw) / 2 + 1, y1 + (kh - th) / 2 + 1, text, GFX_NO_COLOR, shown, -1);
      } else {
        c->fgColor = text;
        c->bgColor = fill;
        DrawSymbol(c, key.code, vk->shift, x1 + 1, y1 + 1, x2 - 1, y2 - 1);
        c->fgColor = 0x0000;
      }
    }
  // The loop selected fonts to suit the keys; the window's own font must be current again
  // afterwards.
  GFX_SelectFont(c, w->font, w->textStyle);
}

// Handles the pen messages in screen coordinates. Returns 0 for a message it used and -1 for one
// it leaves to others, such as a touch in the edit area.
int32_t Touch(VKey_Control* vk, int32_t message, MWin_Param px, MWin_Param py) {
  MWin_Window* w = &vk->window;
  MWin_BringToTop(w);
  if (message == MWM_PEN_DBLTAP) return ShowWhenAllowed(vk);
  int cx, cy, row, col;
  MWin_ScreenToClient(w, int(px), int(py), &cx, &cy);
  KeyFromPoint(vk, cx, cy, &row, &col);
  // Lifting the pen over the top left key closes the keyboard in every layout. TypeKey is not
  // called, so the notification procedure hears nothing from here.
  if (message == MWM_PEN_UP && row == 0 && col == 0) {
    MWin_SetPenCapture(nullptr);
    dragging = false;
    StopRepeat(vk);
    Release(vk);
    Hide(vk);
    return 0;
  }
  // During a drag the pen may run ahead of the window, so points outside the keys are then still
  // processed.
  if (row < 0 && !dragging) {
    if (message == MWM_PEN_UP) MWin_SetPenCapture(nullptr);
    if (message == MWM_PEN_MOVE && vk->pressedRow >= 0) Release(vk);
    return -1;
  }
  if (message == MWM_PEN_DOWN) {
    vk->pressedRow = vk->selRow = row;
    vk->pressedCol = vk->selCol = col;
    vk->selectionShown = 0;
    // Sets repeatCount to 0 before TypeKey, so a new press starts with the long first delay even
    // if another key was repeating.
    StopRepeat(vk);
    const int code = KeyOf(vk, row, col).code;
    if (Repeats(code)) TypeKey(vk);
    MWin_Invalidate(w, nullptr);
    if (code == 513) {
      int ax, ay;
      MWin_GetAbsolutePos(w, &ax, &ay);
      // Keeps the distance from pen to window corner, so the window does not jump: with the corner
      // at 100 and the pen at 110, dragX is -10, and a pen at 150 puts the window at 140.
      vk->dragX = ax - int(px);
      vk->dragY = ay - int(py);
      dragging = true;
      MWin_SetPenCapture(w);
    }
    return 0;
  }
  if (message == MWM_PEN_MOVE) {
    // Sliding onto another key cancels the press. Coming back does not restore it, since
    // pressedRow is then -1.
    if ((row != vk->pressedRow || col != vk->pressedCol) && vk->pressedRow >= 0) {
      StopRepeat(vk);
      Release(vk);
    }
    if (dragging) {
      int x = Clamp(int(px) + vk->dragX, 0, ScreenW() - w->width - 1);
      int y = Clamp(int(py) + vk->dragY, 0, ScreenH() - w->height - 1);
      MWin_MoveWindow(w, x, y, -1, -1, 0);
    }
    return 0;
  }
  // Pen up
  MWin_SetPenCapture(nullptr);
  dragging = false;
  // A repeating key has already typed at pen down and must not type again here. If a drag ends
  // outside the keys, row and pressedRow can both be -1, and TypeKey then returns at once.
  // StopRepeat has to come last, as both branches test repeatCount.
  if (row == vk->pressedRow && col == vk->pressedCol && vk->repeatCount == 0) TypeKey(vk);
  else if (vk->repeatCount > 0) Release(vk);
  StopRepeat(vk);
  return 0;
}

int32_t EncoderStep(VKey_Control* vk, int count, int flags) {
  MWin_Window* w = &vk->window;
  if (!MWin_IsWindowVisible(w)) return -1;
  // Turning the encoder drops the pressed key, so a release after a turn types nothing.
  vk->pressedRow = vk->pressedCol = -1;
  // Row steps stop at the first and last row, while column steps run on through the rows and wrap
  // around: with 10 columns and 5 rows, one step from row 4, column 9 leads to row 0, column 0.
  if (flags & 1) {
    vk->selRow += count;
  } else {
    vk->selCol += count;
    while (vk->selCol >= vk->columns) {
      vk->selCol -= vk->columns;
      if (++vk->selRow >= vk->rows) vk->selRow = 0;
    }
    while (vk->selCol < 0) {
      vk->selCol += vk->columns;
      if (--vk->selRow < 0) vk->selRow = vk->rows - 1;
    }
  }
  vk->selRow = Clamp(vk->selRow, 0, vk->rows - 1);
  vk->selCol = Clamp(vk->selCol, 0, vk->columns - 1);
  vk->selectionShown = 1;
  MWin_Invalidate(w, nullptr);
  if (vk->selRow == 0 && vk->selCol == 0) MWin_SetFocus(w);
  return 0;
}
}  // namespace

VKey_Control* VKey_Default() { return &keyboard; }

const uint8_t* VKey_ClassIcon() { return MWin_Picture(PIC_ICON_KEYBOARD); }

void VKey_Recreate() {
  if (keyboard.window.ctx.marker == GFX_MARKER) MWin_DestroyWindow(&keyboard.window);
  VKey_Create(&keyboard, "Virtual Keyboard", -1, -1, -1, -1, nullptr, 2);
}

// Looks for the largest cell size k that fits the screen with some margin, within 10 to 48 pixels.
// On a 320 x 240 screen with layout 2 and a grid of 10 by 4, k is 320 / 12 = 26, which gives a
// width of 262 and a height of 104 + 2 + 40 = 146.
void VKey_DefaultSize(int layout, int* width, int* height) {
  const int W = ScreenW(), H = ScreenH(), X = layout >= 2 ? 40 : 0;
  int c, r, k;
  if (W > H) {
    VKey_GetGrid(0, layout, &c, &r);
    k = W / (c + 2);
    int most = (H - X) / (r + 2);
    if (k > most) k = most;
    if (k < 10) k = 10;
  } else {
    VKey_GetGrid(1, layout, &c, &r);
    k = (H - X) / 16;
    if (k > W / 7) k = W / 7;
    if (k < 10) k = 10;
  }
  k = Clamp(k, 10, 48);
  int least = layout <= 1 ? 64 : 150;
  int wd = k * c + 2;
  if (wd < least) wd = least;
  if (wd > W - 2) wd = W - 2;
  // The width may have been raised or cut, so the cell size is derived from it again. On 128 x 64
  // with layout 0 and 4 by 5 keys, k is 10 and the width rises from 42 to 64; k becomes 15, and
  // the height of 77 is cut to 62.
  k = (wd - 2) / c;
  int ht = k * r + 2 + X;
  if (ht < 72) ht = 72;
  if (ht > H - 2) ht = H - 2;
  if (width) *width = wd;
  if (height) *height = ht;
}

// Sizes of 0 or less select the default size, and a negative x or y places the window near the
// right or bottom edge of the screen.
MWin_Window* VKey_Create(VKey_Control* vk, const char* title, int x, int y, int width, int height, MWin_Window* parent,
                         int layout) {
  if (!vk) return nullptr;
  keyboardClass.icon = VKey_ClassIcon();
  MWin_RegisterClass(&keyboardClass);
  vk->requestedLayout = layout;
  // A new keyboard starts with layout 2 or 3; any other request becomes 3, and requestedLayout
  // keeps the value asked for.
  vk->layout = layout == 2 ? 2 : 3;
  int dw, dh;
  VKey_DefaultSize(vk->layout, &dw, &dh);
  const int W = ScreenW(), H = ScreenH();
  if (width <= 0) width = dw;
  if (height <= 0) height = dh;
  if (width > W) width = W;
  if (height > H) height = H;
  if (x < 0) x = W - width - 4;
  if (y < 0) y = H - height - 20;
  x = Clamp(x, 0, W - 1);
  y = Clamp(y, 0, H - 1);
  // A landscape grid serves until the window exists; UpdateGrid then replaces it with the one that
  // suits the real client area.
  VKey_GetGrid(0, vk->layout, &vk->columns, &vk->rows);
  MWin_Window* w = MWin_CreateWindow(&vk->window, "VirtualKeyboard", title, 0x00880008, vk, x, y, width, height, parent, 0);
  vk->hwnd = w;
  if (w) {
    w->id = int16_t(0xFE51);
    UpdateGrid(vk);
  }
  return w;
}

// Keeps the pointer to buffer and writes through it whenever the edit line reports a change, so
// the buffer must live as long as it is the target. Without a buffer the edit line is hidden, and
// the keyboard window is not shown from here.
int VKey_Open(VKey_Control* vk, const char* title, char* buffer, int maxLength, MWin_WndProc notify) {
  if (!vk) return 0;
  MWin_SetWindowText(&vk->window, title ? title : "Virtual Keyboard");
  vk->targetWindow = nullptr;
  vk->targetBuffer = buffer;
  vk->maxLength = maxLength;
  vk->notify = notify;
  if (buffer) {
    std::memset(vk->edit.text, 0, sizeof vk->edit.text);
    std::memcpy(vk->edit.text, buffer, size_t(MWin_TextLength(buffer, MWIN_EDIT_MAX)));
    PlaceEditLine(vk);
    MWin_ShowWindow(&vk->edit.window, 5);
    MWin_ShowWindow(&vk->window, 5);
  } else {
    MWin_ShowWindow(&vk->edit.window, 0);
  }
  MWin_SendMessage(&vk->edit.window, MWM_EM_SETSEL, 0, 0);
  return 1;
}

int VKey_OpenForWindow(VKey_Control* vk, const char* title, MWin_Window* target) {
  if (!vk) return 0;
  MWin_SetWindowText(&vk->window, title ? title : "Virtual Keyboard");
  // Clears what an earlier VKey_Open left behind: the old buffer is no longer written, its length
  // limit ends and its notification procedure is not called again.
  vk->targetBuffer = nullptr;
  vk->maxLength = 0;
  vk->notify = nullptr;
  vk->targetWindow = target;
  if (target) {
    char text[MWIN_EDIT_MAX + 1] = {};
    MWin_SendMessage(target, MWM_GETTEXT, reinterpret_cast<MWin_Param>(text), sizeof text);
    std::memset(vk->edit.text, 0, sizeof vk->edit.text);
    std::memcpy(vk->edit.text, text, size_t(MWin_TextLength(text, MWIN_EDIT_MAX)));
    PlaceEditLine(vk);
    MWin_ShowWindow(&vk->edit.window, 5);
    MWin_ShowWindow(&vk->window, 5);
    // The selection is taken over after the text is in place, so editing continues where the
    // target window's cursor stood.
    MWin_SendMessage(&vk->edit.window, MWM_EM_SETSEL, MWin_SendMessage(target, MWM_EM_GETSEL, 0, 0), 0);
  } else {
    MWin_ShowWindow(&vk->edit.window, 0);
    MWin_SendMessage(&vk->edit.window, MWM_EM_SETSEL, 0, 0);
  }
  return 1;
}

int VKey_SetLayout(VKey_Control* vk, int layout) {
  if (!vk || layout < 0 || layout > 4) return 0;
  MWin_Window* w = &vk->window;
  vk->layout = layout;
  int width, height;
  VKey_DefaultSize(layout, &width, &height);
  const int W = ScreenW(), H = ScreenH();
  // The lower right corner stays where it was: a window at x 100 that shrinks from 200 to 150
  // pixels moves to x 150. Layout 1 always goes to the screen corner, and other layouts are pulled
  // back when they pass its margins.
  int x = w->x + w->width - width, y = w->y + w->height - height;
  if (layout == 1 || W - width - 4 < x) x = W - width - 4;
  if (layout == 1 || H - height - 20 < y) y = H - height - 20;
  x = Clamp(x, 0, W - 1);
  y = Clamp(y, 0, H - 1);
  // The restore values are set even for a maximized window, which is not moved now but returns to
  // the new layout's size later.
  w->restoreX = x;
  w->restoreY = y;
  w->restoreWidth = width;
  w->restoreHeight = height;
  VKey_GetGrid(0, layout, &vk->columns, &vk->rows);
  if (!(w->style & MWS_MAXIMIZED)) MWin_MoveWindow(w, x, y, width, height, 0);
  if (layout >= 2) {
    w->style |= MWS_SYSMENU;
    PlaceEditLine(vk);
    // Without a target the edit line is not brought up, and TypeKey sends keys to the system
    // keyboard as long as it stays hidden.
    if (vk->targetWindow || vk->targetBuffer) MWin_ShowWindow(&vk->edit.window, 5);
  } else {
    w->style &= ~MWS_SYSMENU;
    MWin_ShowWindow(&vk->edit.window, 0);
  }
  // Runs after the move and the edit line changes, since it reads the final client area and
  // replaces the landscape grid set above.
  UpdateGrid(vk);
  return MWin_Invalidate(w, nullptr);
}

MWin_Window* VKey_Show(VKey_Control* vk, int layout) {
  if (!vk) return nullptr;
  if (layout >= 0) VKey_SetLayout(vk, layout);
  MWin_ShowWindow(&vk->window, 5);
  return MWin_SetFocus(&vk->window);
}

// Returns 0 for messages dealt with here and -1 for those that should still get their default
// treatment or be seen by others.
int32_t VKey_WndProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  VKey_Control* vk = Of(w);
  if (!vk) return -1;
  switch (message) {
    case MWM_CREATE:
      vk->pressedRow = vk->pressedCol = -1;
      vk->encRow = vk->encCol = -1;
      vk->selRow = vk->selCol = 0;
      vk->selectionShown = 0;
      vk->dragX = vk->dragY = -1;
      vk->repeatCount = vk->repeatCountdown = 0;
      vk->targetWindow = nullptr;
      vk->targetBuffer = nullptr;
      vk->maxLength = 0;
      vk->notify = nullptr;
      vk->enabled = 0;
      vk->shift = 1;
      vk->editLineHeight = 40;
      MWin_CreateEdit(&vk->edit, "", kEditLineId, MWS_CHILD, w, 20, 18, w->clientWidth - 24, vk->editLineHeight - 20);
      return 0;
    case MWM_SIZE:
      OnSize(vk, int(first), int(second));
      return 0;
    case MWM_SETFOCUS:
      hasFocus = true;
      return 0;
    case MWM_KILLFOCUS:
      hasFocus = false;
      return 0;
    case MWM_PAINT:
      Paint(vk, reinterpret_cast<GFX_Context*>(first));
      return 0;
    case MWM_CLOSE:
      Hide(vk);
      return 0;
    case MWM_SHOWWINDOW:
      vk->encRow = vk->encCol = -1;
      return -1;
    case MWM_COMMAND:
      // The order matters: the text is cut first, then copied, and only then are the notification
      // procedure and the target window told, so both find the new text in place.
      KeepWithinBuffer(vk);
      if (vk->targetWindow || vk->targetBuffer) TransferText(vk);
      if (vk->notify) vk->notify(w, MWM_COMMAND, first, second);
      if (vk->targetWindow) MWin_SendMessage(vk->targetWindow, MWM_COMMAND, first, second);
      return -1;
    case MWM_TIMER:
      if (vk->repeatCount == 0 || vk->pressedRow < 0) {
        MWin_KillTimer(w);
        return 0;
      }
      MWin_SetTimer(w, kRepeatTick);
      if (--vk->repeatCountdown <= 0) {
        // Stopped before typing, because TypeKey starts the timer again itself for a key that
        // repeats.
        MWin_KillTimer(w);
        TypeKey(vk);
      }
      MWin_Invalidate(w, nullptr);
      return 0;
    case MWM_PEN_DOWN:
    case MWM_PEN_MOVE:
    case MWM_PEN_UP:
    case MWM_PEN_DBLTAP:
      return Touch(vk, message, first, second);
    case MWM_SHOW_ALLOWED:
    case MWM_ENC_DBLCLICK:
      return ShowWhenAllowed(vk);
    case MWM_ENC_DOWN:
      // Remembers the selected key at the press; the release types it only if selection and
      // pressed key are still the same.
      vk->encRow = vk->pressedRow = vk->selRow;
      vk->encCol = vk->pressedCol = vk->selCol;
      MWin_Invalidate(w, nullptr);
      MWin_BringToTop(w);
      if (KeyOf(vk, vk->selRow, vk->selCol).code == 512) Hide(vk);
      return 0;
    case MWM_ENC_UP:
      if (vk->pressedRow == vk->selRow && vk->pressedCol == vk->selCol && vk->encRow == vk->selRow &&
          vk->encCol == vk->selCol && vk->pressedRow >= 0) {
        // Noted before TypeKey, which may hide the window or change the layout. For the top left
        // key the release is reported as unhandled even though it was typed.
        bool topLeft = vk->selRow == 0 && vk->selCol == 0;
        TypeKey(vk);
        return topLeft ? -1 : 0;
      }
      return -1;
    case MWM_ENC_STEP:
      return EncoderStep(vk, int(first), int(second));
    case MWIN_EN_CHANGE:
    case MWIN_EN_ENTER:
      if (vk->notify) vk->notify(w, message, first, second);
      return -1;
    default:
      return -1;
  }
}

// The low three bits select the action: 0 hides, 1 sets layout 2, 2 and 3 set layout 3, and 4 to 7
// keep the current layout. Bit 3 selects show command 3 instead of 5, so mode 10 means layout 3
// shown with command 3.
void VKey_ApplyShowMode(int mode) {
  VKey_Control* vk = &keyboard;
  if (vk->window.ctx.marker != GFX_MARKER) return;
  int kind = mode & 7;
  if (kind == 0) {
    MWin_ShowWindow(&vk->window, 0);
    return;
  }
  if (kind == 1) VKey_SetLayout(vk, 2);
  else if (kind <= 3) VKey_SetLayout(vk, 3);
  MWin_ShowWindow(&vk->window, (mode & 8) ? 3 : 5);
}

void VKey_MoveTo(int x, int y) {
  if (keyboard.window.ctx.marker == GFX_MARKER) MWin_MoveWindow(&keyboard.window, x, y, -1, -1, 0);
}
