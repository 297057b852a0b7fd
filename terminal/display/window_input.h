// window_input.h — what makes the terminal's windows visible and interactive: contexts fitted to a
// window or its client area, the repaint of every visible window from back to front on each LCD
// update, the focus window and its moves, the front window, hit testing, the translation of key,
// encoder and touch events into window messages, and the default window procedure.
// There is no region invalidation: an invalidation is only counted; every update repaints all.
#pragma once
#include <cstdint>

#include "terminal/display/window_manager.h"

// Highlight colours of the window system.
constexpr int32_t MWIN_FOCUS_FRAME = 0x001F, MWIN_HIGHLIGHT_FILL = 0x7BFF, MWIN_DISABLED_FG = 0x7BEF,
                  MWIN_DISABLED_BG = 0xC61A;

// Key state flags
constexpr uint32_t MWK_ENTER_HELD = 0x0001, MWK_F1 = 0x1000;

// Contexts and painting
GFX_Context* MWin_GetWindowContext(MWin_Window* w);
GFX_Context* MWin_GetClientContext(MWin_Window* w);
GFX_Context* MWin_BeginPaint(MWin_Window* w, GFX_Context** context);
MWin_Window* MWin_EndPaint(MWin_Window* w, GFX_Context* context);
int  MWin_Invalidate(MWin_Window* w, const MWin_Rect* rect);
int  MWin_GetInvalidCount();
int  MWin_PaintWindow(MWin_Window* w);       // a top-level window also into the second frame buffer
int  MWin_PaintWindowTree(MWin_Window* w);   // the window and its visible children, first buffer only
int  MWin_PaintAll();

// Focus
MWin_Window* MWin_SetFocus(MWin_Window* w);
MWin_Window* MWin_GetFocus();
MWin_Window* MWin_GetFocusRaw();      // the focus window without the visibility check
int  MWin_HasFocus(const MWin_Window* w);
int  MWin_FocusIsWithin(const MWin_Window* w);
int  MWin_FocusNext(MWin_Window* w, int direction);

// Z-order and hit testing
int  MWin_BringToTop(MWin_Window* w);
MWin_Window* MWin_WindowFromPoint(int x, int y, int flags);

// Input
int  MWin_DispatchEvent(InputMessage* msg);
int  MWin_TranslateKey(int code);
int  MWin_SendKey(MWin_Window* w, int32_t message, int virtualKey);
uint32_t MWin_GetKeyState();
// A window that captures the pen (the virtual keyboard while it is dragged) receives every pen
// event until the next pen-up; null releases it.
void MWin_SetPenCapture(MWin_Window* w);
int  MWin_PenCaptured();

// Default handling
int32_t MWin_DefWindowProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
int32_t MWin_RequestClose(MWin_Window* w);

// Start of the window manager: clears focus, key state, capture and invalidation; the time stamps
// take the current tick count. A restart keeps the focus-independent key state.
void MWin_ResetInputState(bool restart);
// Registers the classes of the window system's own controls (buttons, scroll bars).
void MWin_RegisterControlClasses();
