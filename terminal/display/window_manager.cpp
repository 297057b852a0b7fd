/*
 * Keeps the tree of window records, the sorted table of top-level windows, the registered classes
 * and the window timers, and delivers messages to them. MWin_CreateWindow fills a record that its
 * caller owns and links it under a parent or into the table; MWin_DestroyWindow takes it out again
 * without freeing it. Changes of position, size, text and visibility mostly travel through
 * MWin_SendMessage, which asks the class procedure first and the default procedure after it, and
 * the default one writes the new values into the record. MWin_Init has to run first, and
 * registering a class or creating a window starts it when needed.
 */
#include "terminal/display/window_manager.h"

#include <cstring>

#include "terminal/core/terminal_start.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/system/bios.h"

namespace {
// A slot is free while window is null. remaining counts down in milliseconds and is reloaded from
// interval.
struct Timer {
  MWin_Window* window;
  int32_t interval, remaining;
};

bool running;
// Holds the callers' pointers and no copies, so a class record must outlive its registration.
const MWin_Class* classes[MWIN_MAX_CLASSES];
MWin_Window* topLevel[MWIN_MAX_TOPLEVEL];   // sorted by z-order, front first, empty slots last
Timer timers[MWIN_MAX_TIMERS];
// Depth of MWin_SendMessage calls in progress, which bounds handlers that keep sending to each
// other.
int nesting;
int screenW, screenH;
MWin_Window desktop;
const MWin_Class desktopClass = {44, 0, nullptr, 0, 0, nullptr, 0xC61A, 0x0000, 8, 0, "Desktop"};

void Locate(int line) { SetFaultLocation("MWIN", line); }

bool SameName(const char* a, const char* b) { return a && b && std::strncmp(a, b, 32) == 0; }

// Closes the gap among the siblings but leaves w->parent set, so the MWM_DESTROY handler can still
// reach the parent.
void Unlink(MWin_Window* w) {
  MWin_Window* p = w->parent;
  if (!p) return;
  if (p->firstChild == w) p->firstChild = w->nextSibling;
  if (w->prevSibling) w->prevSibling->nextSibling = w->nextSibling;
  if (w->nextSibling) w->nextSibling->prevSibling = w->prevSibling;
  w->nextSibling = w->prevSibling = nullptr;
}

int TopLevelIndex(const MWin_Window* w) {   // null finds the first free slot
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i)
    if (topLevel[i] == w) return i;
  return -1;
}

// Moves the focus out of a window that is being hidden or destroyed: to the window after it, or
// nowhere when no other window can take it.
void MoveFocusOut(MWin_Window* w) {
  if (!MWin_FocusIsWithin(w)) return;
  uint32_t style = w->style;
  // With the visible bit off, the window is no container for MWin_FocusNext, which then looks at
  // its siblings and not into its own children. The old style comes back afterwards, because
  // hiding is a separate step of the caller.
  w->style &= ~MWS_VISIBLE;
  if (!MWin_FocusNext(w, 1) || MWin_FocusIsWithin(w)) MWin_SetFocus(nullptr);
  w->style = style;
}

void ScreenSize() {
  screenW = LCD_GetWidth();
  screenH = LCD_GetHeight();
}

// Re-fits the window's context after its geometry changed, in the mode it was last fitted in.
void RefitContext(MWin_Window* w) {
  // During creation the client area is computed before the context is set up; the marker is still
  // 0 then, and there is nothing to fit.
  if (w->ctx.marker != GFX_MARKER) return;
  if (w->ctxMode == 1) MWin_GetClientContext(w);
  else MWin_GetWindowContext(w);
}
}  // namespace

int MWin_IsRunning() { return running ? 1 : 0; }

void MWin_Init() {
  Locate(__LINE__);
  nesting = 0;
  MWin_ResetInputState(running);
  ScreenSize();
  // A repeated start keeps the windows, classes and timers and takes over the present LCD size.
  if (running) {
    desktop.width = desktop.clientWidth = screenW;
    desktop.height = desktop.clientHeight = screenH;
    VKey_Recreate();
    return;
  }
  std::memset(classes, 0, sizeof classes);
  std::memset(topLevel, 0, sizeof topLevel);
  std::memset(timers, 0, sizeof timers);
  // Must be set before the calls below: registering a class and creating a window both start the
  // manager when it is not running, which would recurse.
  running = true;
  MWin_RegisterClass(&desktopClass);
  MWin_RegisterControlClasses();
  MWin_CreateWindow(&desktop, "Desktop", "", MWS_DISABLED, nullptr, 0, 0, screenW, screenH, nullptr, 0);
  // Creating the window zeroes the record, so the id has to follow; as int16_t it is -436.
  desktop.id = int16_t(0xFE4C);
  VKey_Recreate();
}

int MWin_Terminate() {
  if (running) {
    for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i)
      if (topLevel[i]) MWin_DestroyWindow(topLevel[i]);
    std::memset(topLevel, 0, sizeof topLevel);
    std::memset(timers, 0, sizeof timers);
  }
  MWin_ResetInputState(false);
  // Cleared last, because MWin_DestroyWindow does nothing once the manager is stopped.
  running = false;
  return MWIN_MAX_TOPLEVEL;
}

int MWin_RegisterClass(const MWin_Class* cls) {
  if (!cls) return 0;
  if (!running) MWin_Init();
  // A name already registered counts as success, and the first record stays in force.
  if (MWin_FindClass(cls->name)) return 1;
  for (auto& slot : classes)
    if (!slot) {
      slot = cls;
      break;
    }
  return 1;   // a full table drops the class silently
}

const MWin_Class* MWin_FindClass(const char* name) {
  for (const MWin_Class* c : classes)
    if (c && SameName(c->name, name)) return c;
  return nullptr;
}

MWin_Window* MWin_CreateWindow(MWin_Window* w, const char* className, const char* title, uint32_t style,
                               void* userData, int x, int y, int width, int height, MWin_Window* parent,
                               int closeLock) {
  Locate(__LINE__);
  if (!w) return nullptr;
  if (!running) MWin_Init();
  const MWin_Class* cls = MWin_FindClass(className);
  if (!cls) return nullptr;
  // A window created again over a live record must leave the tree and the timer table first.
  if (w->ctx.marker == GFX_MARKER) MWin_DestroyWindow(w);
  if (!parent) {
    int free = TopLevelIndex(nullptr);
    if (free < 0) return nullptr;
    std::memset(w, 0, sizeof *w);
    topLevel[free] = w;
    // The new window has z-order 0 and sits behind the filled slots, so the stable sort puts it
    // after the others at 0 and before those with a higher value.
    MWin_SortTopLevel();
  } else {
    std::memset(w, 0, sizeof *w);
    // Appending at the end makes the newest child the last one painted, so it lies over its older
    // siblings.
    if (MWin_Window* last = MWin_GetLastChild(parent)) {
      last->nextSibling = w;
      w->prevSibling = last;
    } else {
      parent->firstChild = w;
    }
  }
  if (title) std::strncpy(w->title, title, sizeof w->title);
  w->title[sizeof w->title - 1] = 0;
  w->cls = cls;
  w->style = style;
  // In state 1 MWin_SendMessage passes MWM_CREATE and nothing else, and MWin_ApplyGeometry writes
  // the record directly. State 2 opens the window to the other messages.
  w->lifeState = 1;
  w->x = w->restoreX = x;
  w->y = w->restoreY = y;
  w->width = w->restoreWidth = width;
  w->height = w->restoreHeight = height;
  w->userData = userData;
  w->closeLock = closeLock;
  w->parent = parent;
  w->zOrder = parent ? parent->zOrder : 0;
  w->ctxMode = 0;
  MWin_ApplyGeometry(w);
  MWin_ComputeClientArea(w);
  // The line length is rounded up to a multiple of 4, so 61 becomes 64. The pixel pointer stays
  // null until the context is fitted to the frame buffer.
  GFX_InitContext(&w->ctx, w->clientWidth, w->clientHeight, (w->clientWidth + 3) / 4 * 4, LCD_BitsPerPixel(), nullptr);
  w->fgColor = cls->fgColor;
  w->bgColor = cls->bgColor;
  w->font = cls->font;
  GFX_SetColors(&w->ctx, w->fgColor, w->bgColor);
  GFX_SelectFont(&w->ctx, w->font, 0);
  w->ctx.lineWidth = 1;
  w->ctx.linePattern = 0xFFFFFFFFu;
  // The handler of MWM_CREATE receives the address of this pointer, not the window pointer itself;
  // its answer is ignored.
  MWin_Window* self = w;
  MWin_SendMessage(w, MWM_CREATE, reinterpret_cast<MWin_Param>(&self), 0);
  w->lifeState = 2;
  MWin_SendMessage(w, MWM_MOVE, x, y);
  MWin_SendMessage(w, MWM_SIZE, width, height);
  return w;
}

void MWin_DestroyWindow(MWin_Window* w) {
  Locate(__LINE__);
  if (!w || !running) return;
  // Focus and timers leave with the window: its creator may reuse or release the record at once.
  MoveFocusOut(w);
  // Comes after the focus move, which needs the sibling links to find the next window.
  Unlink(w);
  MWin_KillTimer(w);
  w->style &= ~MWS_VISIBLE;
  // Sent while the marker and the child links are still intact, so the handler can reach the
  // children before they are destroyed below.
  MWin_SendMessage(w, MWM_DESTROY, 0, 0);
  w->ctx.marker = 0;
  for (MWin_Window* c = w->firstChild; c;) {
    MWin_Window* next = c->nextSibling;
    c->parent = nullptr;   // already out of this tree; no need to unlink from a dying parent
    c->prevSibling = c->nextSibling = nullptr;
    MWin_DestroyWindow(c);
    c = next;
  }
  w->firstChild = nullptr;
  w->parent = nullptr;
  int slot = TopLevelIndex(w);
  if (slot >= 0 && w) {
    topLevel[slot] = nullptr;
    MWin_SortTopLevel();
  }
}

MWin_Window* MWin_GetDesktop() {
  ScreenSize();
  desktop.width = desktop.clientWidth = screenW;
  desktop.height = desktop.clientHeight = screenH;
  // The context and the colours are set afresh on each call, so changes a caller made to them do
  // not last.
  GFX_InitScreenContext(&desktop.ctx);
  desktop.ctx.fgColor = 0;
  desktop.ctx.bgColor = 0xFFFF;
  desktop.fgColor = 0;
  desktop.bgColor = 0xFFFF;
  return &desktop;
}

MWin_Window* MWin_GetParent(const MWin_Window* w) { return running && w ? w->parent : nullptr; }
MWin_Window* MWin_GetFirstChild(const MWin_Window* w) { return running && w ? w->firstChild : nullptr; }
MWin_Window* MWin_GetNextSibling(const MWin_Window* w) { return running && w ? w->nextSibling : nullptr; }
MWin_Window* MWin_GetPrevSibling(const MWin_Window* w) { return running && w ? w->prevSibling : nullptr; }

MWin_Window* MWin_GetLastChild(const MWin_Window* w) {
  MWin_Window* c = MWin_GetFirstChild(w);
  while (c && c->nextSibling) c = c->nextSibling;
  return c;
}

int MWin_IsTopLevel(const MWin_Window* w) { return running && w && TopLevelIndex(w) >= 0 ? 1 : 0; }

MWin_Window* MWin_FindWindowByClass(const char* name) {
  if (!running) return nullptr;
  for (MWin_Window* w : topLevel)
    if (w && w->cls && SameName(w->cls->name, name)) return w;
  return nullptr;
}

MWin_Window* MWin_FindChildById(const MWin_Window* parent, int id) {
  MWin_Window* c = MWin_GetFirstChild(parent);
  // The search ends after 20 children. The id is cut to 16 bits as in MWin_SetId, so 0xFE4C finds
  // the stored -436.
  for (int n = 0; c && n < 20; ++n, c = c->nextSibling)
    if (c->id == int16_t(id)) return c;
  return nullptr;
}

int MWin_IsWindow(const MWin_Window* w) { return running && w ? 1 : 0; }

MWin_Window* MWin_TopLevelSlot(int slot) {
  return running && slot >= 0 && slot < MWIN_MAX_TOPLEVEL ? topLevel[slot] : nullptr;
}

void MWin_SortTopLevel() {
  // A stable exchange sort: equal z-orders keep their order, empty slots sink to the end.
  for (int pass = 0; pass < MWIN_MAX_TOPLEVEL; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < MWIN_MAX_TOPLEVEL; ++i) {
      MWin_Window *a = topLevel[i], *b = topLevel[i + 1];
      // From empty, A at 1, B at 0 the first pass makes A, B, empty and the second B, A, empty.
      if ((!a && b) || (a && b && a->zOrder > b->zOrder)) {
        topLevel[i] = b;
        topLevel[i + 1] = a;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

int MWin_GetId(const MWin_Window* w) { return w ? w->id : 0; }
void MWin_SetId(MWin_Window* w, int id) {
  if (w) w->id = int16_t(id);
}
void* MWin_GetUserData(const MWin_Window* w) { return w ? w->userData : nullptr; }
uint32_t MWin_GetStyle(const MWin_Window* w) { return w ? w->style : 0; }

uint32_t MWin_SetStyle(MWin_Window* w, uint32_t style) {
  if (!w) return 0;
  uint32_t old = w->style;
  // Visibility goes through MWin_ShowWindow, so the focus moves out and the window is told; 5
  // shows it without taking the focus. The full style is stored after that, and MWin_ApplyGeometry
  // must follow it because it reads the maximized bit.
  if ((old ^ style) & MWS_VISIBLE) MWin_ShowWindow(w, (style & MWS_VISIBLE) ? 5 : 0);
  w->style = style;
  if ((old ^ style) & MWS_MAXIMIZED) MWin_ApplyGeometry(w);
  return old;
}

int MWin_SetFont(MWin_Window* w, int font, int textStyle) {
  if (!w) return 0;
  w->font = uint8_t(font);
  w->textStyle = textStyle;
  return 1;
}

int MWin_SetColors(MWin_Window* w, int32_t fg, int32_t bg) {
  if (!w) return 0;
  // -2 leaves a colour as it is.
  if (fg != -2) w->fgColor = fg;
  if (bg != -2) w->bgColor = bg;
  return 1;
}

int MWin_GetColors(const MWin_Window* w, int32_t* fg, int32_t* bg) {
  if (!w) return 0;
  if (fg) *fg = w->fgColor;
  if (bg) *bg = w->bgColor;
  return 1;
}

int32_t MWin_SetWindowText(MWin_Window* w, const char* text) {
  return MWin_SendMessage(w, MWM_SETTEXT, reinterpret_cast<MWin_Param>(text), 0);
}

int32_t MWin_GetWindowText(MWin_Window* w, char* buffer, int size) {
  return MWin_SendMessage(w, MWM_GETTEXT, reinterpret_cast<MWin_Param>(buffer), size);
}

int MWin_EnableWindow(MWin_Window* w, int enable) {
  if (!w) return 0;
  int wasEnabled = (w->style & MWS_DISABLED) ? 0 : 1;
  if (wasEnabled != (enable ? 1 : 0)) {
    // MWM_CANCELMODE reaches the window in its old state, MWM_ENABLE in the new one.
    MWin_SendMessage(w, MWM_CANCELMODE, 0, 0);
    if (enable) w->style &= ~MWS_DISABLED;
    else w->style |= MWS_DISABLED;
    MWin_SendMessage(w, MWM_ENABLE, enable ? 1 : 0, 0);
  }
  return wasEnabled;
}

int MWin_TextLength(const char* text, int n) {
  int len = 0;
  if (text)
    while (len < n && text[len]) ++len;
  return len;
}

int MWin_ShowWindow(MWin_Window* w, int command) {
  if (!w) return 0;
  switch (command) {
    case 0:
    case 6:
      if (!(w->style & MWS_VISIBLE)) return 1;
      MoveFocusOut(w);
      // The visible bit is cleared by the default handling of this message. The focus has to leave
      // before that, while the window is still shown.
      MWin_SendMessage(w, MWM_SHOWWINDOW, 0, 0);
      BIOS_PostMessage(0, MSG_ERASEBKGND, 0, 0);
      return 1;
    case 1:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
      if (command == 3) w->style |= MWS_MAXIMIZED;
      if (command == 9) w->style &= ~MWS_MAXIMIZED;
      MWin_ApplyGeometry(w);
      if (!(w->style & MWS_VISIBLE)) {
        w->style |= MWS_VISIBLE;
        MWin_SendMessage(w, MWM_SHOWWINDOW, 1, 0);
      }
      // Commands 1 and 3 also take the focus and the front; 4, 5, 8 and 9 show the window where it
      // is.
      if ((command == 1 || command == 3) && MWin_GetFocusRaw() != w) {
        MWin_SetFocus(w);
        MWin_BringToTop(w);
      }
      return 1;
    default:
      return 1;
  }
}

int MWin_IsWindowVisible(const MWin_Window* w) {
  if (!w || !(w->style & MWS_VISIBLE)) return 0;
  // A child needs all its ancestors visible, while a pop-up without MWS_CHILD depends on its own
  // bit alone.
  if (w->style & MWS_CHILD)
    for (const MWin_Window* p = w->parent; p; p = p->parent)
      if (!(p->style & MWS_VISIBLE)) return 0;
  return 1;
}

int MWin_IsShown(const MWin_Window* w) { return MWin_IsWindowVisible(w); }

int MWin_IsMaximized(const MWin_Window* w) { return MWin_IsWindowVisible(w) && (w->style & MWS_MAXIMIZED) ? 1 : 0; }

int MWin_Restore(MWin_Window* w) {
  if (!MWin_IsMaximized(w)) return 0;
  MWin_SetStyle(w, w->style & ~MWS_MAXIMIZED);
  return 1;
}

int MWin_MoveWindow(MWin_Window* w, int x, int y, int width, int height, int) {
  if (!running || !w) return 0;
  ScreenSize();
  // Keeps the top left corner on the LCD: on a width of 320, x 400 becomes 319. The rest of the
  // window may reach beyond the edge.
  GFX_Clamp(&x, 0, screenW - 1);
  GFX_Clamp(&y, 0, screenH - 1);
  bool moved = x != w->x || y != w->y;
  // A negative width or height keeps the present value.
  bool resized = (width >= 0 && width != w->width) || (height >= 0 && height != w->height);
  if (!moved && !resized) return 1;
  if (moved) MWin_SendMessage(w, MWM_MOVE, x, y);
  if (resized) MWin_SendMessage(w, MWM_SIZE, width >= 0 ? width : w->width, height >= 0 ? height : w->height);
  // The size message changes the outer size alone, so the client area and the context are brought
  // up to date here.
  MWin_ComputeClientArea(w);
  BIOS_PostMessage(0, MSG_ERASEBKGND, 0, 0);
  return 1;
}

int MWin_GetWidth(const MWin_Window* w) { return w ? w->width : 0; }
int MWin_GetHeight(const MWin_Window* w) { return w ? w->height : 0; }
int MWin_GetClientWidth(const MWin_Window* w) { return w ? w->clientWidth : LCD_GetWidth(); }
int MWin_GetClientHeight(const MWin_Window* w) { return w ? w->clientHeight : LCD_GetHeight(); }

int MWin_GetClientRect(const MWin_Window* w, MWin_Rect* r) {
  if (!w || !r) return 0;
  *r = {0, 0, w->clientWidth - 1, w->clientHeight - 1};
  return 1;
}

int MWin_GetAbsolutePos(const MWin_Window* w, int* x, int* y) {
  int ax = 0, ay = 0;
  // Adds the positions up the parent chain: a child at 5, 5 in a parent at 10, 20 lies at 15, 25.
  // The parent's border is not added, and the depth limit ends a chain that loops.
  for (int depth = 0; w && depth < 64; w = w->parent, ++depth) {
    ax += w->x;
    ay += w->y;
  }
  if (x) *x = ax;
  if (y) *y = ay;
  return ax >= 0 && ay >= 0 ? 1 : 0;
}

int MWin_GetScreenRect(const MWin_Window* w, MWin_Rect* r) {
  if (!w || !r) return 0;
  int x, y;
  MWin_GetAbsolutePos(w, &x, &y);
  *r = {x, y, x + w->width - 1, y + w->height - 1};
  return 1;
}

int MWin_ScreenToClient(const MWin_Window* w, int x, int y, int* cx, int* cy) {
  if (!w) return 0;
  int ax, ay;
  MWin_GetAbsolutePos(w, &ax, &ay);
  int px = x - ax - w->clientLeft, py = y - ay - w->clientTop;
  // Written even for a point outside, where the result is 0 and the values may be negative.
  if (cx) *cx = px;
  if (cy) *cy = py;
  return px >= 0 && py >= 0 && px < w->clientWidth && py < w->clientHeight ? 1 : 0;
}

int MWin_PointInWindow(const MWin_Window* w, int x, int y, int* wx, int* wy) {
  if (!w) return 0;
  int ax, ay;
  MWin_GetAbsolutePos(w, &ax, &ay);
  int px = x - ax, py = y - ay;
  if (wx) *wx = px;
  if (wy) *wy = py;
  return px >= 0 && py >= 0 && px < w->width && py < w->height ? 1 : 0;
}

void MWin_ApplyGeometry(MWin_Window* w) {
  if (!w) return;
  int x, y, width, height;
  if (w->style & MWS_MAXIMIZED) {
    const MWin_Window* p = w->parent ? w->parent : &desktop;
    x = p->x + p->clientLeft;
    y = p->y + p->clientTop;
    width = p->clientWidth;
    height = p->clientHeight;
  } else {
    // The default procedure stores these values while the window is not maximized, so a window of
    // 100 by 50 gets that size back after being maximized.
    x = w->restoreX;
    y = w->restoreY;
    width = w->restoreWidth;
    height = w->restoreHeight;
  }
  if (x != w->x || y != w->y) MWin_SendMessage(w, MWM_MOVE, x, y);
  if (width != w->width || height != w->height) MWin_SendMessage(w, MWM_SIZE, width, height);
  // A window still being created takes the geometry directly (it receives only MWM_CREATE).
  if (w->lifeState != 2) {
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
  }
  MWin_ComputeClientArea(w);
}

void MWin_ComputeClientArea(MWin_Window* w) {
  // MWS_THICKFRAME takes precedence over MWS_BORDER. A window 100 wide with a thick frame and
  // MWS_VSCROLL has a client width of 100 - 4 - 20 = 76; one too small for this gets 0.
  int border = (w->style & MWS_THICKFRAME) ? 2 : (w->style & MWS_BORDER) ? 1 : 0;
  w->clientLeft = w->clientTop = border;
  w->clientWidth = w->width - 2 * border - ((w->style & MWS_VSCROLL) ? 20 : 0);
  w->clientHeight = w->height - 2 * border - ((w->style & MWS_HSCROLL) ? 20 : 0);
  if (w->clientWidth < 0) w->clientWidth = 0;
  if (w->clientHeight < 0) w->clientHeight = 0;
  RefitContext(w);
}

int32_t MWin_SendMessage(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  // Up to 11 calls may be nested. Beyond that, or for a null window, the answer -1 is the same as
  // for an unhandled message.
  if (nesting > 10 || !running || !w || !w->cls) return -1;
  if (w->lifeState != 2 && message != MWM_CREATE) return -1;
  ++nesting;
  // A class answers -1 to leave a message to the default procedure, so -1 cannot serve it as a
  // final result.
  int32_t r = w->cls->proc ? w->cls->proc(w, message, first, second) : -1;
  if (r == -1) r = MWin_DefWindowProc(w, message, first, second);
  --nesting;
  return r;
}

int32_t MWin_ForwardMessage(MWin_Window* w, int32_t message, MWin_Param first, const void* second) {
  return MWin_SendMessage(w, message, first, reinterpret_cast<MWin_Param>(second));
}

int MWin_PostMessageTo(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  if (!w) return 0;
  // Nothing is queued: the handler has finished when this returns, and its answer is dropped.
  MWin_SendMessage(w, message, first, second);
  return 1;
}

int MWin_SetTimer(MWin_Window* w, int intervalMs) {
  if (!running || !w) return 0;
  // A window has at most one timer, and setting it again restarts it with the new interval.
  MWin_KillTimer(w);
  for (Timer& t : timers)
    if (!t.window) {
      t = {w, intervalMs, intervalMs};
      return 1;
    }
  return 0;
}

void MWin_KillTimer(MWin_Window* w) {
  if (!w) return;
  for (Timer& t : timers)
    if (t.window == w) t = {};
}

int MWin_FindTimer(const MWin_Window* w) {
  for (int i = 0; w && i < MWIN_MAX_TIMERS; ++i)
    if (timers[i].window == w) return i;
  return -1;
}

void MWin_10msHdl(int elapsedMs) {
  if (!running) return;
  Locate(__LINE__);
  for (Timer& t : timers) {
    if (!t.window) continue;
    t.remaining -= elapsedMs;
    if (t.remaining <= 0) {
      // Reloaded before the message, so the handler can stop or change its own timer. Time past
      // the due point is dropped: 20 left and 50 elapsed with interval 100 gives one message and
      // 100 again.
      t.remaining = t.interval;
      MWin_SendMessage(t.window, MWM_TIMER, 0, 0);
    }
  }
}

void MWin_AdvanceTimers(uint16_t tick16) {
  static uint16_t last;
  static bool seen;
  if (seen && tick16 != last) {
    // The 16-bit difference survives the wrap: from 65530 to 4 it is 10 ticks, or 100 ms. More
    // than 100 ticks count as 100, so a long pause advances the timers by 1000 ms at most.
    int elapsed = uint16_t(tick16 - last);
    MWin_10msHdl((elapsed > 100 ? 100 : elapsed) * 10);
  }
  seen = true;
  last = tick16;
}

