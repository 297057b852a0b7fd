// The help viewer and the audio recorder as windows of the terminal's window system: each pass the
// windows follow their owners' state (shown, position), paint through their paint message, and take
// the pen and keys. The owners keep their headless state; these windows only present it.
#include "terminal/system/sys_windows.h"

#include "terminal/display/lcd_driver.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"

namespace {
MWin_Window helpWindow, recorderWindow;

void PointOf(MWin_Param packed, int* x, int* y) {
  *x = int16_t(packed & 0xFFFF);
  *y = int16_t((packed >> 16) & 0xFFFF);
}

// The help window's button under a client point: HELP_ID_PREV/NEXT/EXIT, or 0.
int HelpButtonAt(int x, int y) {
  const int w = HelpWnd.width, h = HelpWnd.height, cw = w - 2, bh = HelpWnd.buttonHeight;
  const int maxW = cw <= 600 ? 64 : 80;
  int bw = (cw - 16) / 3, gap = 4;
  if (bw > maxW) {
    bw = maxW;
    gap = (cw - 3 * bw) / 4;
  }
  int by = h - 1 - 3 - bh;
  if (y < by || y >= by + bh) return 0;
  for (int i = 0; i < 3; i++) {
    int bx = 1 + gap + i * (bw + gap);
    if (x >= bx && x < bx + bw) return HELP_ID_PREV + i;
  }
  return 0;
}

int32_t HelpProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  int x, y;
  switch (message) {
    case MWM_ERASEBKGND: return 0;
    case MWM_PAINT: HelpWnd_Paint(); return 0;
    case MWM_LBUTTONDOWN:
      MWin_DefWindowProc(w, message, first, second);
      PointOf(second, &x, &y);
      HelpWnd_PointerDown(x - 2, y - 2);
      return 0;
    case MWM_LBUTTONUP:
      PointOf(second, &x, &y);
      if (int id = HelpButtonAt(x, y)) HelpWnd_Command(id);
      else HelpWnd_PointerUp(x - 2, y - 2);
      return 0;
    case MWM_KEYDOWN:
      switch (int(first)) {
        case 38: case 37: return HelpWnd_FocusStep(-1) ? 0 : -1;
        case 40: case 39: return HelpWnd_FocusStep(1) ? 0 : -1;
        case 13:
          if (HelpWnd.selectedLink >= 0) HelpWnd_FollowLink(HelpWnd.selectedLink);
          return 0;
        case 27: HelpWnd_Command(HELP_ID_EXIT); return 0;
      }
      return -1;
  }
  return -1;
}

// The recorder's button under a client point, as its painter lays them out; 0 for none.
int RecorderButtonAt(const AUDIO_RecorderState* r, int x, int y) {
  static const int ids[4] = {AUDIOREC_ID_REW, AUDIOREC_ID_PLAY, AUDIOREC_ID_REC, AUDIOREC_ID_STOP};
  int bh = AudioRec_ButtonHeight(), bw = (r->width - 30 - 3 * 4) / 4, by = r->height - 4 - bh;
  if (y < by || y >= by + bh) return 0;
  for (int i = 0; i < 4; i++) {
    int bx = 4 + i * (bw + 4);
    if (x >= bx && x < bx + bw) return ids[i];
  }
  return 0;
}

int32_t RecorderProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  AUDIO_RecorderState* r = AudioRec_Default();
  switch (message) {
    case MWM_ERASEBKGND: return 0;
    case MWM_PAINT: AudioRec_Paint(r); return 0;
    case MWM_LBUTTONDOWN: MWin_DefWindowProc(w, message, first, second); return 0;
    case MWM_LBUTTONUP: {
      int x, y;
      PointOf(second, &x, &y);
      if (int id = RecorderButtonAt(r, x, y)) AudioRec_Command(r, id);
      return 0;
    }
    case MWM_KEYDOWN:
      if (first == 27) {
        r->visible = 0;
        return 0;
      }
      return -1;
  }
  return -1;
}

const MWin_Class helpClass = {44, 0, HelpProc, 0, 0, nullptr, 0xFFFF, 0x0000, 8, 0, "HelpViewerWnd"};
const MWin_Class recorderClass = {44, 0, RecorderProc, 0, 0, nullptr, 0xC618, 0x0000, 8, 0, "AudioRecorderWnd"};

// Alive: created and still in the window manager's top-level list (a restart of the window system
// empties the list).
bool Alive(const MWin_Window* w) {
  if (!MWin_IsRunning() || w->ctx.marker != GFX_MARKER) return false;
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i)
    if (MWin_TopLevelSlot(i) == w) return true;
  return false;
}

void Follow(MWin_Window* w, const MWin_Class* cls, const char* title, int shown, int x, int y, int width, int height) {
  bool exists = Alive(w);
  if (!shown || width <= 0 || height <= 0) {
    if (exists && MWin_IsWindowVisible(w)) MWin_ShowWindow(w, 0);
    return;
  }
  if (!exists) {
    MWin_RegisterClass(cls);
    if (!MWin_CreateWindow(w, cls->name, title, 0, nullptr, x, y, width, height, nullptr, 0)) return;
  } else if (w->x != x || w->y != y || w->width != width || w->height != height) {
    MWin_MoveWindow(w, x, y, width, height, 1);
  }
  if (!MWin_IsWindowVisible(w)) {
    MWin_ShowWindow(w, 5);
    MWin_BringToTop(w);
    MWin_SetFocus(w);
  }
}
}  // namespace

void SysWindows_Follow() {
  if (!MWin_IsRunning()) return;
  Follow(&helpWindow, &helpClass, "Help", HelpWnd.shown, HelpWnd.x, HelpWnd.y, HelpWnd.width, HelpWnd.height);
  const AUDIO_RecorderState* r = AudioRec_Default();
  Follow(&recorderWindow, &recorderClass, "Audio Recorder", r->visible, r->x, r->y, r->width, r->height);
}

void SysWindows_KeysToHelp() {
  if (!HelpWnd.shown || !Alive(&helpWindow) || !MWin_IsWindowVisible(&helpWindow)) return;
  while (HelpWnd.shown && KBD_KeyAvailable()) {
    int key = KBD_GetKey(), vk = 0;
    switch (key) {
      case 0x48: vk = 38; break;
      case 0x4B: vk = 37; break;
      case 0x50: vk = 40; break;
      case 0x4D: vk = 39; break;
      case 13: case 27: vk = key; break;
    }
    if (vk) MWin_SendMessage(&helpWindow, MWM_KEYDOWN, vk, 0);
  }
}

void SysWindows_PaintOverMenu() {
  static int wasShown = 0;
  SysWindows_Follow();
  int shown = 0;
  LCD_SavedState saved;
  LCD_SaveState(&saved);   // the painters change font, colours and mode of the menu's text screen
  for (MWin_Window* w : {&helpWindow, &recorderWindow})
    if (Alive(w) && MWin_IsWindowVisible(w)) {
      shown = 1;
      if (MWin_PaintWindow(w)) LCD_MarkChanged();
    }
  LCD_RestoreState(&saved);
  if (wasShown && !shown) Menu_RequestRedraw();
  wasShown = shown;
}

MWin_Window* SysWindows_Help() { return Alive(&helpWindow) ? &helpWindow : nullptr; }
MWin_Window* SysWindows_Recorder() { return Alive(&recorderWindow) ? &recorderWindow : nullptr; }
