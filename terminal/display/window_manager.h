// window_manager.h — the terminal's own small window system: registered classes with a window
// procedure, windows in a tree of parents, children and siblings, a z-ordered list of 20 top-level
// windows, numbered messages with two parameters and 10 window timers.
// Rules a caller must know:
// - The window manager never allocates: window records belong to their creators (static or embedded
//   at the start of a larger control record) and stay valid while the window lives.
// - A window procedure returns -1 for "not handled"; the default window procedure then acts.
// - Message parameters are pointer-wide, because several messages carry a pointer (a context, a text,
//   a window); numbers travel in them unchanged.
// Painting, focus, input routing and the default procedure are in window_input.h.
#pragma once
#include <cstdint>

#include "terminal/display/gfx_context.h"

struct InputMessage;
struct MWin_Window;
struct MWin_ScrollInfo;

using MWin_Param = intptr_t;
using MWin_WndProc = int32_t (*)(MWin_Window* window, int32_t message, MWin_Param first, MWin_Param second);

struct MWin_Class {
  uint32_t size;          // 44 on the terminal; informational here
  uint32_t style;         // 0 in every class
  MWin_WndProc proc;      // may be null: default handling only
  uint32_t reserved1;
  int32_t extraSize;      // informational
  const uint8_t* icon;    // image drawn in the corner of windows with the system-menu style
  int32_t bgColor, fgColor;
  uint8_t font;
  uint32_t reserved2;
  const char* name;       // compared over at most 32 characters
};

struct MWin_Window {
  uint32_t style;
  uint32_t ctlState;      // per-class state, e.g. a check box's check bits
  char title[40];
  uint32_t reserved1;
  int32_t x, y, width, height;                  // relative to the parent's window rectangle
  int32_t clientLeft, clientTop, clientWidth, clientHeight;
  int32_t restoreX, restoreY, restoreWidth, restoreHeight;
  int32_t lifeState;      // 1 while being created, 2 when created
  int16_t id;
  int32_t bgColor, fgColor;
  uint8_t font;
  int32_t textStyle;
  int32_t closeLock;      // not 0: the close command is ignored
  MWin_Window* parent;
  MWin_Window* firstChild;
  MWin_Window* nextSibling;
  MWin_Window* prevSibling;
  const MWin_Class* cls;
  void* userData;
  uint32_t reserved2;
  int32_t zOrder;         // 0 is the front; children copy their parent's
  GFX_Context ctx;        // views the frame buffer; its marker tells whether the window is alive
  int32_t ctxMode;        // 0 fitted to the whole window, 1 to the client area
  uint32_t reserved3[4];
  MWin_ScrollInfo* hScroll;
  MWin_ScrollInfo* vScroll;
  MWin_Window* hBar;
  MWin_Window* vBar;
};

struct MWin_Rect {
  int32_t left, top, right, bottom;
};

// Style bits
constexpr uint32_t MWS_CHECKBOX = 0x00000002, MWS_TOPMOST = 0x00000008, MWS_IMAGE = 0x00000080,
                   MWS_IMAGE_ALIGN = 0x00000300, MWS_NOENCODERKEYS = 0x00008000, MWS_THICKFRAME = 0x00040000,
                   MWS_SYSMENU = 0x00080000, MWS_HSCROLL = 0x00100000, MWS_VSCROLL = 0x00200000,
                   MWS_BORDER = 0x00C00000, MWS_MAXIMIZED = 0x01000000, MWS_DISABLED = 0x08000000,
                   MWS_VISIBLE = 0x10000000, MWS_CHILD = 0x40000000;

// Messages
enum : int32_t {
  MWM_CREATE = 1, MWM_DESTROY = 2, MWM_MOVE = 3, MWM_SIZE = 5, MWM_SETFOCUS = 7, MWM_KILLFOCUS = 8,
  MWM_NEXTCTL = 9, MWM_ENABLE = 10, MWM_SETTEXT = 12, MWM_GETTEXT = 13, MWM_PAINT = 15, MWM_CLOSE = 16,
  MWM_ERASEBKGND = 20, MWM_SHOWWINDOW = 24, MWM_CTLCOLOR = 25, MWM_CANCELMODE = 31, MWM_EM_GETSEL = 176,
  MWM_EM_SETSEL = 177, MWM_BM_GETCHECK = 240, MWM_BM_SETCHECK = 241, MWM_KEYDOWN = 256, MWM_KEYUP = 257,
  MWM_CHAR = 258, MWM_SYSKEYDOWN = 260, MWM_SYSKEYUP = 261, MWM_COMMAND = 273, MWM_SYSCOMMAND = 274,
  MWM_TIMER = 275, MWM_HSCROLL = 276, MWM_VSCROLL = 277, MWM_LBUTTONDOWN = 513, MWM_LBUTTONUP = 514,
  MWM_PEN_DOWN = 529, MWM_PEN_MOVE = 530, MWM_PEN_UP = 531, MWM_PEN_DBLTAP = 532, MWM_SHOW_ALLOWED = 533,
  MWM_ENC_DOWN = 545, MWM_ENC_UP = 546, MWM_ENC_DBLCLICK = 547, MWM_ENC_STEP = 548, MWM_DBLTAP = 560
};
constexpr int32_t MWM_SC_CLOSE = 64257;

constexpr int MWIN_MAX_CLASSES = 20, MWIN_MAX_TOPLEVEL = 20, MWIN_MAX_TIMERS = 10;

// Start and classes
void MWin_Init();
int  MWin_Terminate();                        // 20
int  MWin_IsRunning();
int  MWin_RegisterClass(const MWin_Class* cls);
const MWin_Class* MWin_FindClass(const char* name);

// Creation and destruction
MWin_Window* MWin_CreateWindow(MWin_Window* window, const char* className, const char* title, uint32_t style,
                               void* userData, int x, int y, int width, int height, MWin_Window* parent,
                               int closeLock);
void MWin_DestroyWindow(MWin_Window* window);
MWin_Window* MWin_GetDesktop();

// Tree and lookup
MWin_Window* MWin_GetParent(const MWin_Window* w);
MWin_Window* MWin_GetFirstChild(const MWin_Window* w);
MWin_Window* MWin_GetLastChild(const MWin_Window* w);
MWin_Window* MWin_GetNextSibling(const MWin_Window* w);
MWin_Window* MWin_GetPrevSibling(const MWin_Window* w);
int  MWin_IsTopLevel(const MWin_Window* w);
MWin_Window* MWin_FindWindowByClass(const char* name);
MWin_Window* MWin_FindChildById(const MWin_Window* parent, int id);
int  MWin_IsWindow(const MWin_Window* w);
MWin_Window* MWin_TopLevelSlot(int slot);     // the list front first; null for an empty slot
void MWin_SortTopLevel();

// Attributes
int  MWin_GetId(const MWin_Window* w);
void MWin_SetId(MWin_Window* w, int id);
void* MWin_GetUserData(const MWin_Window* w);
uint32_t MWin_GetStyle(const MWin_Window* w);
uint32_t MWin_SetStyle(MWin_Window* w, uint32_t style);
int  MWin_SetFont(MWin_Window* w, int font, int textStyle);
int  MWin_SetColors(MWin_Window* w, int32_t fg, int32_t bg);     // -2 leaves that colour
int  MWin_GetColors(const MWin_Window* w, int32_t* fg, int32_t* bg);
int32_t MWin_SetWindowText(MWin_Window* w, const char* text);
int32_t MWin_GetWindowText(MWin_Window* w, char* buffer, int size);
int  MWin_EnableWindow(MWin_Window* w, int enable);
int  MWin_TextLength(const char* text, int n);

// Geometry
int  MWin_ShowWindow(MWin_Window* w, int command);
int  MWin_IsWindowVisible(const MWin_Window* w);
int  MWin_IsShown(const MWin_Window* w);
int  MWin_IsMaximized(const MWin_Window* w);
int  MWin_Restore(MWin_Window* w);
int  MWin_MoveWindow(MWin_Window* w, int x, int y, int width, int height, int repaint);
int  MWin_GetWidth(const MWin_Window* w);
int  MWin_GetHeight(const MWin_Window* w);
int  MWin_GetClientWidth(const MWin_Window* w);
int  MWin_GetClientHeight(const MWin_Window* w);
int  MWin_GetClientRect(const MWin_Window* w, MWin_Rect* rect);
int  MWin_GetAbsolutePos(const MWin_Window* w, int* x, int* y);
int  MWin_GetScreenRect(const MWin_Window* w, MWin_Rect* rect);
int  MWin_ScreenToClient(const MWin_Window* w, int x, int y, int* cx, int* cy);
int  MWin_PointInWindow(const MWin_Window* w, int x, int y, int* wx, int* wy);
void MWin_ApplyGeometry(MWin_Window* w);
void MWin_ComputeClientArea(MWin_Window* w);

// Messages and timers
int32_t MWin_SendMessage(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
int32_t MWin_ForwardMessage(MWin_Window* w, int32_t message, MWin_Param first, const void* second);
int  MWin_PostMessageTo(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);   // 1 after sending
int  MWin_SetTimer(MWin_Window* w, int intervalMs);
void MWin_KillTimer(MWin_Window* w);
int  MWin_FindTimer(const MWin_Window* w);   // entry index or -1
void MWin_10msHdl(int elapsedMs);
// The main task's 10 ms work and the input pump both advance the window timers from the 16-bit
// 10 ms counter; they share one record of the tick last counted, so that time is counted once
// (at most 100 ticks per call).
void MWin_AdvanceTimers(uint16_t tick16);

// The terminal's window requests that have no window of their own yet.
void ShowShutdownWindow();    // restores the virtual keyboard and shows the shutdown window
// A table line's input (focus, keys, encoder, pen with its point); 1 when handled (table.cpp).
int  Table_HandleLineEvent(int line, int code, int param1, int param2 = 0);
