/*
 * Runs a window that opens itself when F1 is held and leads the user on to other parts of the
 * terminal. Creation ties the record to the window through the user data; the window procedure
 * lays out the buttons and starts a timer, which counts F1 while the window is hidden. A button
 * press arrives as a command and ends in Action, which hides the window before starting the
 * target, except for a reset.
 */
#include "terminal/display/shutdown_window.h"

#include <cstring>

#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_pictures.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/help_viewer.h"

namespace {
MWin_ShutdownWnd shutdownWnd;
const MWin_Class shutdownClass = {44, 0, Shutdown_WndProc, 0, 0, nullptr, 0xC618, 0x0000, 8, 0, "ShutdownWnd"};

struct ButtonSpec {
  int id;
  const char* caption;
  uint32_t style;
  int picture;
};
// In the order of the record: S-Menu, Reset, help, close, Keybrd, Audio, Setup, Remove, Snooper, Logger.
const ButtonSpec kButtons[SDB_COUNT] = {
    {102, "S-Menu", 0x50000000, -1},         {103, "Reset", 0x50000380, PIC_RESET},
    {101, "", 0x50000380, PIC_HELP},         {100, "", 0x50000380, PIC_CLOSE},
    {104, "Keybrd", 0x50000080, PIC_KEYBOARD}, {105, "Audio", 0x50000080, PIC_AUDIO},
    {106, "Setup", 0x50000080, PIC_SETUP},   {107, "Remove", 0x50000080, PIC_REMOVE},
    {108, "Snooper", 0x50000080, PIC_SNOOPER}, {109, "Logger", 0x50000080, PIC_LOGGER}};

MWin_ShutdownWnd* Of(MWin_Window* w) { return static_cast<MWin_ShutdownWnd*>(w->userData); }

void Layout(MWin_ShutdownWnd* s) {
  MWin_Window* w = &s->window;
  const int R = w->clientWidth - 1, B = w->clientHeight - 1;
  // Four rows of height b, 8 above them and three gaps of 8 take 4b + 32: a client height of 205
  // gives b = 42, and the last row ends at 200.
  const int b = (B + 1 - 37) / 4, w1 = (R - 2 * b - 18) / 2, y0 = 8;
  const int font = (B + 1 - 37 >= 148 && w1 >= 128) ? 13 : 8;
  const int w2 = (R - 10) / 2, y1 = y0 + b + 8;
  struct Place {
    int x, y, width, height;
  } places[SDB_COUNT] = {
      {4, y0, w1, b},          {8 + w1, y0, w1, b},        {12 + 2 * w1, y0, b, b}, {16 + 2 * w1 + b, y0, b, b},
      {4, y1, w2, b},          {4, y1 + b + 8, w2, b},     {4, y1 + 2 * (b + 8), w2, b},
      {8 + w2, y1, w2, b},     {8 + w2, y1 + 2 * (b + 8), w2, b}, {8 + w2, y1 + b + 8, w2, b}};
  // Places and specs share the ShutdownButton order, so a new button needs its entry at the same
  // position in both.
  for (int i = 0; i < SDB_COUNT; ++i) {
    const ButtonSpec& spec = kButtons[i];
    const Place& p = places[i];
    MWin_Window* bw = MWin_CreateButton(&s->buttons[i], spec.caption, spec.id, MWin_Picture(spec.picture),
                                        spec.style, w, p.x, p.y, p.width, p.height);
    if (bw && i != SDB_HELP && i != SDB_CLOSE) MWin_SetFont(bw, font, 0);
  }
}

void Action(MWin_ShutdownWnd* s, int id) {
  MWin_Window* w = &s->window;
  if (id == 103) {
    RequestFullReset();
    return;
  }
  // Hiding comes first so that the keyboard's focus call below has the last word; the close
  // button, id 100, needs nothing more.
  MWin_ShowWindow(w, 0);
  switch (id) {
    case 101: HelpWnd_ShowPage(9, nullptr); break;
    case 104: {
      VKey_Control* vk = VKey_Default();
      MWin_ShowWindow(&vk->window, 5);
      MWin_SetFocus(&vk->window);
      break;
    }
    case 105: AudioRec_Default()->visible = 1; break;
    case 106:
      // Tested again because the button's enabled state is refreshed only when the window gains
      // focus.
      if (IsSystemMenuEnabled()) MainTask_SetSysMenuRequest(1);
      break;
    case 108: MainTask_SetSysMenuRequest(40); break;
    case 109: MainTask_SetSysMenuRequest(30); break;
    default: break;
  }
}
}  // namespace

MWin_ShutdownWnd* Shutdown_Default() { return &shutdownWnd; }

MWin_Window* Shutdown_Create(MWin_ShutdownWnd* s, int x, int y, int width, int height, MWin_Window* parent) {
  if (!s || !MWin_RegisterClass(&shutdownClass)) return nullptr;
  // Must precede the memset, which would wipe the marker that tells a live window from an unused
  // record. The marker is read here, so a new record has to be zeroed beforehand.
  Shutdown_Release(s);
  std::memset(s, 0, sizeof *s);
  const int W = parent ? parent->clientWidth : LCD_GetWidth(), H = parent ? parent->clientHeight : LCD_GetHeight();
  // Negative values ask for defaults: on a 320 by 240 parent the size becomes 318 by 230, placed
  // at x 1, y 5.
  if (width < 0) width = 386;
  if (width > W - 2) width = W - 2;
  if (height < 0) height = 230;
  if (height > H) height = H;
  if (x < 0) x = (W - width) / 2;
  if (y < 0) y = (H - height) / 2;
  MWin_Window* w = MWin_CreateWindow(&s->window, "ShutdownWnd", "System Shutdown", 0x00800000, s, x, y, width,
                                     height, parent, 0);
  s->hwnd = w;
  return w;
}

void Shutdown_Release(MWin_ShutdownWnd* s) {
  if (s && s->window.ctx.marker == GFX_MARKER) MWin_DestroyWindow(&s->window);
}

int32_t Shutdown_WndProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param) {
  MWin_ShutdownWnd* s = Of(w);
  if (!s) return -1;
  switch (message) {
    case MWM_CREATE:
      Layout(s);
      s->holdLimit = 30;
      MWin_SetTimer(w, 100);
      return 0;
    case MWM_DESTROY:
      MWin_KillTimer(w);
      return 0;
    case MWM_SETFOCUS:
      MWin_EnableWindow(&s->buttons[SDB_SETUP].window, IsSystemMenuEnabled());
      return -1;
    case MWM_KILLFOCUS:
    case MWM_PAINT:
      return 0;
    case MWM_CLOSE:
      MWin_ShowWindow(w, 0);
      return 0;
    case MWM_CTLCOLOR:
      return -1;
    case MWM_COMMAND:
      if (first < 0 || first > 0xFFFF) return -1;
      Action(s, int(first));
      return 0;
    case MWM_TIMER:
      if (MWin_GetKeyState() & MWK_F1) {
        // With a limit of 30 the 31st tick in a row opens the window, after about 3.1 seconds; a
        // key still held raises it again 31 ticks later.
        if (++s->holdCounter > s->holdLimit) {
          s->holdCounter = 0;
          MWin_ShowWindow(w, 1);
          MWin_SetFocus(w);
        }
      } else {
        s->holdCounter = 0;
      }
      return 0;
    default:
      return -1;
  }
}

void ShowShutdownWindow() {
  MWin_Restore(&VKey_Default()->window);
  MWin_Window* w = &shutdownWnd.window;
  if (w->ctx.marker != GFX_MARKER) return;
  MWin_ShowWindow(w, 1);
  MWin_SetFocus(w);
}
