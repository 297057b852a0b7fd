/*
 * Turns key, encoder and touch events into window messages and repaints the windows straight into
 * the LCD frame buffer. MWin_DispatchEvent picks a target, the focus window for keys and the
 * encoder or the captured or hit window for the pen, and sends it a message; what the class
 * procedure answers with -1 lands in MWin_DefWindowProc, which turns it into further messages,
 * focus moves or a close. Painting goes through the top-level table from back to front, and a
 * window's embedded context has to be fitted before it draws. Focus, pen capture, key state and
 * the invalidation count are shared by these paths.
 */
#include "terminal/display/window_input.h"

#include <cstring>

#include "terminal/display/gfx_image.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/bios.h"

namespace {
// May point to a window that has since been hidden: MWin_GetFocus checks this and moves or clears
// the focus, MWin_GetFocusRaw does not.
MWin_Window* focus;
bool focusSet;
MWin_Window* penCapture;
uint32_t keyState;
int invalidCount;
uint32_t lastPenUp, lastEncoderUp;

constexpr uint32_t kFocusable = MWS_VISIBLE | MWS_DISABLED;

bool Focusable(const MWin_Window* w) { return w && (w->style & kFocusable) == MWS_VISIBLE; }
// Such a window is a focus stop of its own: MWin_FocusNext steps from it into its children and
// from the last child back to it.
bool Container(const MWin_Window* w) {
  return w && (w->style & (kFocusable | MWS_SYSMENU)) == (MWS_VISIBLE | MWS_SYSMENU);
}

// Fits the window's context to a rectangle of the window given relative to its corner, and keeps
// its clip on the part of the LCD that exists, so that a window never draws off the screen.
GFX_Context* Fit(MWin_Window* w, int dx, int dy, int width, int height, int mode) {
  // MWin_DestroyWindow clears the marker, so a destroyed window gets no context and its painting
  // stops here.
  if (!w || w->ctx.marker != GFX_MARKER) return nullptr;
  GFX_Context* c = &w->ctx;
  int ax, ay;
  MWin_GetAbsolutePos(w, &ax, &ay);
  c->originX = ax + dx;
  c->originY = ay + dy;
  c->width = width < 0 ? 0 : width;
  c->height = height < 0 ? 0 : height;
  // The frame buffer may have been set up anew since the window was created.
  c->ownsPixels = 0;
  c->pixels = LcdState.buf1;
  LCD_MarkAllWritten();   // the window paints through the context
  c->bitsPerPixel = LcdState.bpp;
  c->lineLength = LcdState.pixelsPerRow;
  // The clip is relative to the context's origin. On an LCD 320 wide, originX -5 with width 100
  // gives left 5 and right 99, and originX 300 gives right 19. A window wholly off the screen ends
  // with right below left.
  int left = 0, top = 0, right = c->width - 1, bottom = c->height - 1;
  if (c->originX + left < 0) left = -c->originX;
  if (c->originY + top < 0) top = -c->originY;
  if (c->originX + right >= LcdState.width) right = LcdState.width - 1 - c->originX;
  if (c->originY + bottom >= LcdState.height) bottom = LcdState.height - 1 - c->originY;
  c->clipLeft = left;
  c->clipTop = top;
  c->clipRight = right;
  c->clipBottom = bottom;
  w->ctxMode = mode;
  return c;
}

MWin_Window* TopLevelOf(MWin_Window* w) {
  while (w && !MWin_IsTopLevel(w)) w = w->parent;
  return w;
}

// Client coordinates of a screen point and the packed form of the button messages.
bool ClientPoint(MWin_Window* w, MWin_Param x, MWin_Param y, int* cx, int* cy) {
  return MWin_ScreenToClient(w, int(x), int(y), cx, cy) != 0;
}
// x 5 and y 3 give 0x00030005. The masks keep a negative x from spilling into the y half, and
// MWM_LBUTTONUP gets the signs back through int16_t.
MWin_Param Pack(int cx, int cy) { return MWin_Param((uint32_t(cy) & 0xFFFF) << 16 | (uint32_t(cx) & 0xFFFF)); }

void IconSize(const MWin_Window* w, int* iw, int* ih) {
  *iw = *ih = 16;
  if (w->cls && w->cls->icon && GFX_GetImageSize(w->cls->icon, iw, ih)) {
    if (*iw > 32) *iw = 32;
    if (*ih > 32) *ih = 32;
  }
}

// Children carry their top-level window's z-order, so owned pop-ups compete in the hit test.
void SetZOrder(MWin_Window* w, int z) {
  w->zOrder = z;
  for (MWin_Window* c = w->firstChild; c; c = c->nextSibling) SetZOrder(c, z);
}

// Keys outside this list give 0, which leaves the key state alone in MWin_SendKey. Bit 0x0001 is
// also MWK_ENTER_HELD, which the encoder button sets.
uint32_t KeyFlag(int vk) {
  switch (vk) {
    case 1: return 0x0001;
    case 2: return 0x0002;
    case 16: return 0x0010;
    case 17: return 0x0020;
    case 112: return 0x1000;
    case 113: return 0x2000;
    case 114: return 0x4000;
    case 115: return 0x8000;
    default: return 0;
  }
}
}  // namespace

void MWin_ResetInputState(bool restart) {
  if (!restart) {
    focus = nullptr;
    keyState = 0;
  }
  focusSet = false;
  penCapture = nullptr;
  invalidCount = 0;
  lastPenUp = lastEncoderUp = BIOS_GetTickCount();
}

GFX_Context* MWin_GetWindowContext(MWin_Window* w) {
  if (!w) return nullptr;
  return Fit(w, 0, 0, w->width, w->height, 0);
}

// Both context functions fit the one context embedded in the window, so a pointer got from
// MWin_GetWindowContext describes the client area after this call.
GFX_Context* MWin_GetClientContext(MWin_Window* w) {
  if (!w) return nullptr;
  return Fit(w, w->clientLeft, w->clientTop, w->clientWidth, w->clientHeight, 1);
}

GFX_Context* MWin_BeginPaint(MWin_Window* w, GFX_Context** context) {
  GFX_Context* c = MWin_GetWindowContext(w);
  if (!c || !context) return c;
  *context = c;
  c->fgColor = w->fgColor;
  c->bgColor = w->bgColor;
  GFX_SelectFont(c, w->font, w->textStyle);
  c->lineWidth = 1;
  c->linePattern = 0xFFFFFFFFu;
  return c;
}

MWin_Window* MWin_EndPaint(MWin_Window* w, GFX_Context*) { return w; }

int MWin_Invalidate(MWin_Window*, const MWin_Rect*) {
  ++invalidCount;
  return 1;
}

int MWin_GetInvalidCount() { return invalidCount; }

namespace {
// Windows draw in the normal mode, which writes both frame buffers: on a display with two buffers
// (blinking) what a top-level window painted into the first goes into the second as well, so that
// the window does not vanish in every other blink phase.
void CopyToSecondBuffer(const MWin_Window* w) {
  const LCD_State& s = LcdState;
  if (!s.twoBuffers || !s.buf1 || !s.buf2 || (s.bpp != 8 && s.bpp != 16)) return;
  MWin_Rect r;
  if (!MWin_GetScreenRect(w, &r)) return;
  int x1 = r.left < 0 ? 0 : r.left, y1 = r.top < 0 ? 0 : r.top;
  int x2 = r.right >= s.width ? s.width - 1 : r.right, y2 = r.bottom >= s.height ? s.height - 1 : r.bottom;
  // A window wholly off the LCD leaves an empty range; going on could turn a negative width into a
  // huge size_t in the copy.
  if (x2 < x1 || y2 < y1) return;
  const int bytes = s.bpp / 8, row = LCD_BytesPerRow();
  LCD_MarkRowsWritten(y1, y2);
  for (int y = y1; y <= y2; ++y) {
    size_t at = size_t(y) * size_t(row) + size_t(x1) * size_t(bytes);
    std::memcpy(s.buf2 + at, s.buf1 + at, size_t(x2 - x1 + 1) * size_t(bytes));
  }
}
}  // namespace

int MWin_PaintWindow(MWin_Window* w) {
  int painted = MWin_PaintWindowTree(w);
  if (painted && w && !(w->style & MWS_CHILD) && !w->parent) CopyToSecondBuffer(w);
  return painted;
}

int MWin_PaintWindowTree(MWin_Window* w) {
  if (!w) return 0;
  GFX_Context* c = MWin_GetWindowContext(w);
  if (!c) return 0;
  bool visible = (w->style & MWS_VISIBLE) != 0;
  // A hidden window with children is still walked, because a pop-up without MWS_CHILD shows
  // whether or not its owner is visible.
  if (!visible && !w->firstChild) return 0;
  int painted = 0;
  if (visible) {
    // Erasing covers the whole window with its border, so it must come before the shared context
    // is narrowed to the client area for MWM_PAINT.
    MWin_SendMessage(w, MWM_ERASEBKGND, reinterpret_cast<MWin_Param>(c), 0);
    GFX_Context* client = MWin_GetClientContext(w);
    if (client) MWin_SendMessage(w, MWM_PAINT, reinterpret_cast<MWin_Param>(client), 0);
    painted = 1;
  }
  // Siblings paint in list order over their parent, so a later one covers an earlier one.
  // MWin_WindowFromPoint resolves overlapping children the same way.
  for (MWin_Window* child = w->firstChild; child; child = child->nextSibling) {
    if (!(child->style & MWS_VISIBLE)) continue;
    if ((child->style & MWS_CHILD) && !visible) continue;
    if (MWin_PaintWindowTree(child)) painted = 1;
  }
  if (visible && (w->style & MWS_SYSMENU)) {
    GFX_Context* client = MWin_GetClientContext(w);
    if (client) {
      int iw, ih;
      // The icon goes on after the children, so they cannot cover it. A 16 pixel icon at 1 spans 1
      // to 16, and the focus frame from 0 to 17 runs just around it.
      IconSize(w, &iw, &ih);
      if (w->cls && w->cls->icon) {
        GFX_DrawImage(client, 1, 1, 32, 32, w->cls->icon);
        painted = 1;
      }
      // The client context starts at the client area, so the icon frame starts at its corner.
      if (focus == w) GFX_FrameRect(client, 0, 0, iw + 1, ih + 1, MWIN_FOCUS_FRAME);
    }
  }
  return painted;
}

int MWin_PaintAll() {
  if (!MWin_IsRunning()) return 0;
  int painted = 0;
  // Ordinary windows paint in the first pass and those with MWS_TOPMOST in the second, which puts
  // them above the others whatever their z-order. Slot 0 is the front window, so counting down
  // goes from back to front.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = MWIN_MAX_TOPLEVEL - 1; i >= 0; --i) {
      MWin_Window* w = MWin_TopLevelSlot(i);
      if (!w || ((w->style & MWS_TOPMOST) != 0) != (pass == 1)) continue;
      if (MWin_PaintWindow(w)) painted = 1;
    }
  invalidCount = 0;
  return painted;
}

// Null comes back both for a refused window and when nothing had the focus before, so it is no
// proof of failure.
MWin_Window* MWin_SetFocus(MWin_Window* w) {
  if (w && (!MWin_IsWindowVisible(w) || (w->style & MWS_DISABLED))) return nullptr;
  MWin_Window* previous = focus;
  // The old window still holds the focus while it handles MWM_KILLFOCUS, and the new one already
  // holds it at MWM_SETFOCUS, whose default handling may pass it on to a child before this call
  // returns.
  if (previous) MWin_SendMessage(previous, MWM_KILLFOCUS, reinterpret_cast<MWin_Param>(w), 0);
  focus = w;
  if (w) MWin_SendMessage(w, MWM_SETFOCUS, reinterpret_cast<MWin_Param>(previous), 0);
  focusSet = true;
  return previous;
}

MWin_Window* MWin_GetFocusRaw() { return focus; }

MWin_Window* MWin_GetFocus() {
  if (!focus) return nullptr;
  if (MWin_IsWindowVisible(focus) && focus->ctx.marker == GFX_MARKER) return focus;
  // A hidden focus window hands the focus to the next window that can take it. If there is none,
  // or the record was destroyed, the focus is cleared.
  focusSet = false;
  if (focus->ctx.marker == GFX_MARKER && MWin_FocusNext(focus, 1)) return focus;
  focus = nullptr;
  return nullptr;
}

int MWin_HasFocus(const MWin_Window* w) { return w && focus == w ? 1 : 0; }

int MWin_FocusIsWithin(const MWin_Window* w) {
  if (!w) return 0;
  for (const MWin_Window* f = focus; f; f = f->parent)
    if (f == w) return 1;
  return 0;
}

// With focusable children A, B and C of a container P, forward goes A, B, C, P and A again, and
// backward the reverse. Under a visible parent that is no container, C goes straight to A.
int MWin_FocusNext(MWin_Window* q, int direction) {
  if (!q) return 0;
  MWin_Window* candidate = nullptr;
  bool noMove = false;
  if (direction > 0) {
    if (Container(q) && focus == q) {
      candidate = q->firstChild;
    } else if (q->nextSibling) {
      candidate = q->nextSibling;
    } else if (MWin_Window* p = q->parent) {
      if (Container(p)) candidate = p;
      else if (p->style & MWS_VISIBLE) candidate = p->firstChild;
      else {
        noMove = true;
        candidate = q;
      }
    } else {
      noMove = true;
      candidate = q;
    }
    while (candidate && !Focusable(candidate) && !noMove) candidate = candidate->nextSibling;
  } else {
    if (Container(q) && focus == q) {
      candidate = MWin_GetLastChild(q);
    } else if (q->prevSibling) {
      candidate = q->prevSibling;
    } else if (MWin_Window* p = q->parent) {
      candidate = Container(p) ? p : MWin_GetLastChild(p);
    } else {
      noMove = true;
      candidate = q;
    }
    while (candidate && !Focusable(candidate) && !noMove) candidate = candidate->prevSibling;
  }
  if (noMove) return 0;
  // When the siblings run out without a focusable window, or the search is back at its start, the
  // first child gets one chance; if it cannot take the focus, nothing moves.
  if (!candidate || candidate == q) candidate = q->firstChild;
  if (!candidate || candidate == q || !Focusable(candidate)) return 0;
  MWin_SetFocus(candidate);
  return 1;
}

int MWin_BringToTop(MWin_Window* w) {
  if (!MWin_IsRunning() || !w) return 0;
  if (!MWin_IsTopLevel(w)) {
    w = TopLevelOf(w);
    if (!w) return 0;
  }
  MWin_Window* front = nullptr;
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i) {
    MWin_Window* t = MWin_TopLevelSlot(i);
    if (t && (!front || t->zOrder < front->zOrder)) front = t;
  }
  if (!front) return 0;
  if (front == w) return 1;
  // The others take their rank in the list behind the brought window: their order stays (ties
  // were ordered by the list already) and the brought window is alone in front.
  int rank = 1;
  // With A, B and C all at 0, bringing C gives A 1, B 2 and C 0, and the sort below makes the
  // order C, A, B.
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i) {
    MWin_Window* t = MWin_TopLevelSlot(i);
    if (!t || t == w) continue;
    // Ranks past 19 share the value 19; the stable sort still keeps those windows in order.
    int z = rank < 19 ? rank : 19;
    ++rank;
    if (t->zOrder == z) continue;
    SetZOrder(t, z);
    MWin_Invalidate(t, nullptr);
  }
  SetZOrder(w, 0);
  MWin_Invalidate(w, nullptr);
  MWin_SortTopLevel();
  return 1;
}

MWin_Window* MWin_WindowFromPoint(int x, int y, int flags) {
  if (!MWin_IsRunning()) return nullptr;
  MWin_Window* best = nullptr;
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i) {
    MWin_Window* t = MWin_TopLevelSlot(i);
    if (!t) continue;
    if ((t->style & MWS_VISIBLE) && MWin_PointInWindow(t, x, y, nullptr, nullptr) &&
        (!best || t->zOrder < best->zOrder))
      best = t;
    // Bit 0 of flags adds the direct children without MWS_CHILD. They can lie outside their owner,
    // so they are tried even where the owner is hidden or not hit.
    if (!(flags & 1)) continue;
    for (MWin_Window* c = t->firstChild; c; c = c->nextSibling)
      if ((c->style & (MWS_VISIBLE | MWS_CHILD)) == MWS_VISIBLE && MWin_PointInWindow(c, x, y, nullptr, nullptr) &&
          (!best || c->zOrder < best->zOrder))
        best = c;
  }
  if ((flags & 1) && best) {
    // Goes one level down into the window found. The limit z is not lowered on a hit, so the last
    // matching child in the list wins, the one painted on top.
    int z = best->zOrder;
    MWin_Window* winner = best;
    for (MWin_Window* c = best->firstChild; c; c = c->nextSibling)
      if ((c->style & MWS_VISIBLE) && MWin_PointInWindow(c, x, y, nullptr, nullptr) && c->zOrder <= z) winner = c;
    best = winner;
  }
  return best;
}

int MWin_TranslateKey(int code) {
  switch (code) {
    case 10:
    case 13: return 13;
    case 12: return 63;
    case 15: return 47;
    case 20: return 45;
    case 21: return 46;
    case 22: return 36;
    case 23: return 35;
    case 24: return 33;
    case 25: return 34;
    case 43: return 107;
    case 46: return 110;
    case 72: return 38;
    case 75: return 37;
    case 77: return 39;
    case 80: return 40;
    default: break;
  }
  // Codes 59 to 70 become 112 to 123, so 59 ends up as the key of MWK_F1. Lower-case letters
  // become capitals, 97 to 65, and other codes pass unchanged.
  if (code >= 59 && code <= 70) return code - 59 + 112;
  if (code >= 97 && code <= 122) return code - 32;
  return code;
}

int MWin_SendKey(MWin_Window* w, int32_t message, int vk) {
  uint32_t flag = KeyFlag(vk);
  // The flag changes before the message goes out, so a handler that calls MWin_GetKeyState sees
  // the new state already.
  if (message == MWM_KEYDOWN) keyState |= flag;
  else if (message == MWM_KEYUP) keyState &= ~flag;
  return MWin_SendMessage(w, message, vk, 0) == 0 ? 1 : 0;
}

uint32_t MWin_GetKeyState() { return keyState; }
void MWin_SetPenCapture(MWin_Window* w) { penCapture = w; }
int MWin_PenCaptured() { return penCapture ? 1 : 0; }

// Returns 1 when the target answered 0. Without a target MWin_SendMessage gives -1, so a key with
// no focus window reports 0.
int MWin_DispatchEvent(InputMessage* e) {
  if (!e || !MWin_IsRunning()) return 0;
  MWin_Window* target = nullptr;
  switch (e->code) {
    case MSG_SETFOCUS:
    case MSG_KILLFOCUS:
      target = MWin_GetFocus();
      return MWin_SendMessage(target, e->code == MSG_SETFOCUS ? MWM_SETFOCUS : MWM_KILLFOCUS, 0, 0) == 0;
    case MSG_KEYDOWN:
    case MSG_KEYUP:
      return MWin_SendKey(MWin_GetFocus(), e->code == MSG_KEYDOWN ? MWM_KEYDOWN : MWM_KEYUP,
                          MWin_TranslateKey(e->param1));
    case MSG_ENCODER:
      // The low 16 bits are a signed step count: 0xFFFF arrives as -1.
      return MWin_SendMessage(MWin_GetFocus(), MWM_ENC_STEP, int16_t(e->param1 & 0xFFFF), e->param2) == 0;
    case MSG_ENCODER_DOWN:
      keyState |= MWK_ENTER_HELD;
      return MWin_SendMessage(MWin_GetFocus(), MWM_ENC_DOWN, 0, e->param2) == 0;
    case MSG_ENCODER_UP: {
      keyState &= ~MWK_ENTER_HELD;
      target = MWin_GetFocus();
      int32_t r = MWin_SendMessage(target, MWM_ENC_UP, 0, e->param2);
      if (e->time != lastEncoderUp && e->time - lastEncoderUp <= 50) {
        // The focus is read again because the release just handled may have moved it.
        MWin_Window* dbl = MWin_GetFocus();
        if (!dbl) dbl = MWin_FindWindowByClass("VirtualKeyboard");
        MWin_SendMessage(dbl, MWM_ENC_DBLCLICK, 0, e->param2);
      }
      lastEncoderUp = e->time;
      return r == 0;
    }
    case MSG_PENDOWN:
    case MSG_PENUP:
    case MSG_PENMOVE: {
      if (penCapture && (penCapture->ctx.marker != GFX_MARKER || !MWin_IsWindowVisible(penCapture))) penCapture = nullptr;
      target = penCapture ? penCapture : MWin_WindowFromPoint(e->param1, e->param2, 1);
      if (!target) {
        if (e->code == MSG_PENUP) penCapture = nullptr;
        return 0;
      }
      int32_t message = e->code == MSG_PENDOWN ? MWM_PEN_DOWN : e->code == MSG_PENUP ? MWM_PEN_UP : MWM_PEN_MOVE;
      int32_t r = MWin_SendMessage(target, message, e->param1, e->param2);
      if (e->code == MSG_PENUP) {
        // The capture ends whatever the window answered; a class that handles MWM_PEN_UP itself
        // does not reach the release in the default procedure.
        penCapture = nullptr;
        // A window that this pen-up hid (the keyboard's Enter or hide key) takes no double tap: it
        // would show itself again right away.
        if (e->time - lastPenUp <= 50 && MWin_IsWindowVisible(target))
          MWin_SendMessage(target, MWM_PEN_DBLTAP, e->param1, e->param2);
        lastPenUp = e->time;
      }
      return r == 0;
    }
    default:
      return 0;
  }
}

// A nonzero closeLock refuses with -1. Otherwise the default path runs from MWM_SYSCOMMAND through
// MWM_CLOSE to MWin_DestroyWindow, and the class can step in at either message.
int32_t MWin_RequestClose(MWin_Window* w) {
  if (!w || w->closeLock) return -1;
  return MWin_SendMessage(w, MWM_SYSCOMMAND, MWM_SC_CLOSE, 0);
}

int32_t MWin_DefWindowProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  if (!w) return -1;
  switch (message) {
    case MWM_MOVE:
      // A negative value leaves that coordinate alone. The restore position follows except while
      // maximized, so it keeps the place to go back to.
      if (first >= 0) w->x = int32_t(first);
      if (second >= 0) w->y = int32_t(second);
      if (!(w->style & MWS_MAXIMIZED)) {
        w->restoreX = w->x;
        w->restoreY = w->y;
      }
      return -1;
    case MWM_SIZE:
      if (first >= 0) w->width = int32_t(first);
      if (second >= 0) w->height = int32_t(second);
      if (!(w->style & MWS_MAXIMIZED)) {
        w->restoreWidth = w->width;
        w->restoreHeight = w->height;
      }
      return -1;
    case MWM_SETFOCUS:
      // A container keeps the focus, another window passes it to a focusable child. When
      // MWin_SetFocus sent this message, the window already holds the focus, so the nested call
      // returns it, and not null, on success.
      if (Container(w)) return 0;
      if (Focusable(w))
        for (MWin_Window* c = w->firstChild; c; c = c->nextSibling)
          if (Focusable(c) && MWin_SetFocus(c) != nullptr) return 0;
      return -1;
    case MWM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(first);
      // The count stops at 40, so a text of 40 or more characters is refused whole and the old
      // title stays.
      if (!text || MWin_TextLength(text, 40) > 39) return 0;
      std::memset(w->title, 0, sizeof w->title);
      std::memcpy(w->title, text, size_t(MWin_TextLength(text, 39)));
      return 1;
    }
    case MWM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(first);
      if (!buffer || second < 2) return 0;
      int n = MWin_TextLength(w->title, 39);
      // The size includes the closing zero: the title ABCDE into a buffer of 4 gives ABC and
      // returns 3.
      if (n > second - 1) n = int(second - 1);
      std::memcpy(buffer, w->title, size_t(n));
      buffer[n] = 0;
      return n;
    }
    case MWM_CLOSE:
      MWin_DestroyWindow(w);
      return -1;
    case MWM_ERASEBKGND: {
      GFX_Context* c = reinterpret_cast<GFX_Context*>(first);
      if (!c) return -1;
      // The class colours go in first, then the parent may change them in the same context through
      // MWM_CTLCOLOR. Fill and border come last, so they use the parent's choice.
      if (w->cls) GFX_SetColors(c, w->cls->fgColor, w->cls->bgColor);
      if (w->parent) MWin_SendMessage(w->parent, MWM_CTLCOLOR, first, reinterpret_cast<MWin_Param>(w));
      GFX_FillRect(c, 0, 0, c->width - 1, c->height - 1, c->bgColor);
      if (w->style & (MWS_THICKFRAME | MWS_BORDER)) GFX_FrameRect(c, 0, 0, c->width - 1, c->height - 1, c->fgColor);
      return -1;
    }
    case MWM_SHOWWINDOW:
      if (first) w->style |= MWS_VISIBLE;
      else w->style &= ~MWS_VISIBLE;
      return -1;
    case MWM_KEYDOWN:
    case MWM_SYSKEYDOWN: {
      if (first == 13) return (w->style & MWS_SYSMENU) ? MWin_RequestClose(w) : -1;
      int direction = first == 37 || first == 38 ? -1 : first == 39 || first == 40 ? 1 : 0;
      if (!direction) return -1;
      // The parent is asked first and may make the move itself; its answer -1 leaves the step to
      // MWin_FocusNext.
      int32_t r = w->parent ? MWin_SendMessage(w->parent, MWM_NEXTCTL, uint16_t(w->id), direction) : -1;
      if (r == -1 && MWin_FocusNext(w, direction)) return 0;
      return r == -1 ? -1 : r;
    }
    case MWM_KEYUP:
      if ((first == 13 || (first >= 48 && first <= 57)) && MWin_FocusIsWithin(w))
        return MWin_SendMessage(w, MWM_CHAR, first, 0);
      return -1;
    case MWM_SYSCOMMAND:
      return first == MWM_SC_CLOSE ? MWin_SendMessage(w, MWM_CLOSE, 0, 0) : -1;
    case MWM_LBUTTONDOWN:
      if (!Focusable(w) || MWin_FocusIsWithin(w)) return -1;
      MWin_SetFocus(w);
      if (w->style & MWS_VISIBLE) MWin_BringToTop(w);
      // MWin_SetFocus also returns null when nothing had the focus before, so success is read from
      // the focus itself.
      return MWin_FocusIsWithin(w) ? 0 : -1;
    case MWM_LBUTTONUP: {
      if (!(w->style & MWS_SYSMENU)) return -1;
      int x = int16_t(second & 0xFFFF), y = int16_t((second >> 16) & 0xFFFF);
      int iw, ih;
      IconSize(w, &iw, &ih);
      if (w->clientLeft < x && x < w->clientLeft + iw && w->clientTop < y && y < w->clientTop + ih)
        return MWin_RequestClose(w);
      return -1;
    }
    case MWM_PEN_DOWN:
    case MWM_PEN_UP:
    case MWM_PEN_DBLTAP: {
      if (message == MWM_PEN_UP) penCapture = nullptr;
      int cx, cy;
      if (!ClientPoint(w, first, second, &cx, &cy)) return -1;
      int32_t r;
      if (message == MWM_PEN_DOWN) {
        MWin_BringToTop(w);
        r = MWin_SendMessage(w, MWM_LBUTTONDOWN, keyState, Pack(cx, cy));
      } else if (message == MWM_PEN_UP) {
        r = MWin_SendMessage(w, MWM_LBUTTONUP, keyState, Pack(cx, cy));
      } else {
        r = MWin_SendMessage(w, MWM_DBLTAP, cx, cy);
      }
      // A pen event inside the client area counts as handled even if the button message was not.
      return r == -1 ? 0 : r;
    }
    case MWM_PEN_MOVE: {
      int cx, cy;
      return ClientPoint(w, first, second, &cx, &cy) ? 0 : -1;
    }
    case MWM_ENC_DOWN:
      return MWin_SendMessage(w, MWM_KEYDOWN, 13, 0);
    case MWM_ENC_UP:
      return MWin_SendMessage(w, MWM_KEYUP, 13, 0);
    case MWM_ENC_STEP: {
      if (w->style & MWS_NOENCODERKEYS) return -1;
      int count = int32_t(first);
      // A turn becomes one key down and one key up with the step count as second parameter: -3
      // gives key 38 with repeat 3, and 2 gives key 40 with repeat 2.
      int vk = count <= 0 ? 38 : 40;
      int repeat = count < 0 ? -count : count;
      if (Focusable(w)) {
        int32_t r = MWin_SendMessage(w, MWM_KEYDOWN, vk, repeat);
        MWin_SendMessage(w, MWM_KEYUP, vk, repeat);
        return r;
      }
      int32_t r = MWin_SendMessage(w, MWM_SYSKEYDOWN, vk, repeat);
      MWin_SendMessage(w, MWM_SYSKEYUP, vk, repeat);
      return r;
    }
    default:
      return -1;
  }
}
