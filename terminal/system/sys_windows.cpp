// The help viewer and the audio recorder as windows of the terminal's window system: each pass the
// windows follow their owners' state (shown, placed for the display they are on), paint their
// client areas through the window system, and have real button controls (and, for the help, a
// scroll bar) that report back with command and scroll messages. The owners keep their headless
// state; these windows present it and hand the user's actions to it.
#include "terminal/system/sys_windows.h"

#include <cstring>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/window_controls.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/system/audio.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"

namespace {

struct HelpWindowRecord {
  MWin_Window window;
  MWin_ButtonCtrl buttons[3];
  MWin_ScrollInfo scroll;
  MWin_Window bar;
  int shownLines;   // lines the last paint showed; the scroll bar's page follows it
} help;

struct RecorderWindowRecord {
  MWin_Window window;
  MWin_ButtonCtrl buttons[4];
} recorder;

bool relocating;   // a window is made anew in another place: its owner's work goes on

void PointOf(MWin_Param packed, int* x, int* y) {
  *x = int16_t(packed & 0xFFFF);
  *y = int16_t((packed >> 16) & 0xFFFF);
}

// The scroll bar's range, page and position follow the page: range = total - shown lines.
void UpdateHelpScroll() {
  if (help.window.ctx.marker != GFX_MARKER) return;
  int total = HelpWnd.totalLines > 0 ? HelpWnd.totalLines : 0, shown = help.shownLines;
  int range = total - shown;
  range = range < 0 ? 0 : range > 32767 ? 32767 : range;
  int position = HelpWnd.firstLine < 0 ? 0 : HelpWnd.firstLine > range ? range : HelpWnd.firstLine;
  int page = total > 0 ? int(int64_t(range) * shown / total) : 0;
  MWin_ScrollInfo& s = help.scroll;
  if (s.maximum == range && s.position == position && s.page == page) return;
  s.maximum = range;
  s.position = position;
  s.page = page < 1 ? 1 : page;
  MWin_UpdateScrollThumb(&help.bar);
}

int32_t HelpProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  int x, y;
  switch (message) {
    case MWM_CREATE: {
      static const char* const labels[3] = {"Prev", "Next", "Exit"};
      for (int i = 0; i < 3; ++i) {
        int bx, by, bw, bh;
        HelpWnd_ButtonPlace(i, &bx, &by, &bw, &bh);
        MWin_Window* b = MWin_CreateButton(&help.buttons[i], labels[i], HELP_ID_PREV + i, nullptr, 0x50000000, w,
                                           w->clientLeft + bx, w->clientTop + by, bw, bh);
        if (b) MWin_SetFont(b, HelpWnd.normalFont, 0);
      }
      MWin_AttachScrollBar(w, MWS_VSCROLL, &help.scroll, &help.bar);
      help.shownLines = 0;
      return 0;
    }
    case MWM_PAINT:
      help.shownLines = HelpWnd_Paint(reinterpret_cast<GFX_Context*>(first));
      UpdateHelpScroll();
      return 0;
    case MWM_CLOSE:
      HelpWnd_Hide();
      return 0;
    case MWM_COMMAND:
      if (first >= HELP_ID_PREV && first <= HELP_ID_EXIT) HelpWnd_Command(int(first));
      return 0;
    case MWM_VSCROLL:
      HelpWnd.firstLine = int(first) < 0 ? 0 : int(first);
      return 0;
    case MWM_LBUTTONDOWN:
      MWin_DefWindowProc(w, message, first, second);
      PointOf(second, &x, &y);
      HelpWnd_PointerDown(x - 2, y - 2);
      return 0;
    case MWM_LBUTTONUP:
      PointOf(second, &x, &y);
      HelpWnd_PointerUp(x - 2, y - 2);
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

int32_t RecorderProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  AUDIO_RecorderState* r = AudioRec_Default();
  switch (message) {
    case MWM_CREATE: {
      static const char* const labels[4] = {"REW", "PLAY", "REC", "STOP"};
      static const int ids[4] = {AUDIOREC_ID_REW, AUDIOREC_ID_PLAY, AUDIOREC_ID_REC, AUDIOREC_ID_STOP};
      for (int i = 0; i < 4; ++i) {
        int bx, by, bw, bh;
        AudioRec_ButtonPlace(w->clientWidth, w->clientHeight, i, &bx, &by, &bw, &bh);
        MWin_Window* b = MWin_CreateButton(&recorder.buttons[i], labels[i], ids[i], nullptr, 0x50000000, w,
                                           w->clientLeft + bx, w->clientTop + by, bw, bh);
        if (b) MWin_SetFont(b, AudioRec_ButtonFontNumber(w->clientWidth, w->clientHeight), 0);
      }
      MWin_SetTimer(w, 100);
      return 0;
    }
    case MWM_DESTROY:
      if (!relocating) {
        AUDIO_CaptureStop();
        AUDIO_OutStop();
      }
      MWin_KillTimer(w);
      return 0;
    case MWM_PAINT:
      AudioRec_Paint(r, reinterpret_cast<GFX_Context*>(first));
      return 0;
    case MWM_CLOSE:
      r->visible = 0;
      return 0;
    case MWM_CTLCOLOR: {
      // PLAY shows while playing, REC while recording, in their own background.
      const MWin_Window* control = reinterpret_cast<const MWin_Window*>(second);
      GFX_Context* c = reinterpret_cast<GFX_Context*>(first);
      int colour = control && c ? AudioRec_ButtonColour(r, control->id) : -1;
      if (colour >= 0) c->bgColor = colour;
      return 0;
    }
    case MWM_COMMAND:
      AudioRec_Command(r, int(first));
      return 0;
    case MWM_TIMER:
      AudioRec_Timer(r);
      return 0;
    case MWM_KEYDOWN:
      if (first == 27) {
        r->visible = 0;
        return 0;
      }
      return -1;
  }
  return -1;
}

const MWin_Class helpClass = {44, 0, HelpProc, 0, 0, nullptr, 0x0000, 0xFFFF, 8, 0, "HelpWnd"};
const MWin_Class recorderClass = {44, 0, RecorderProc, 0, 0, nullptr, 0xC61A, 0x0000, 8, 0, "AudioRecorder"};

// Alive: created and still in the window manager's top-level list (a restart of the window system
// empties the list).
bool Alive(const MWin_Window* w) {
  if (!MWin_IsRunning() || w->ctx.marker != GFX_MARKER) return false;
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i)
    if (MWin_TopLevelSlot(i) == w) return true;
  return false;
}

// Creates the window where it is missing or no longer fits its place (a display of another size),
// then shows or hides it. A window whose children follow its size is made anew rather than moved.
template <typename Record>
void Follow(Record* record, const MWin_Class* cls, const char* title, uint32_t style, bool keep, int shown, int x,
            int y, int width, int height) {
  MWin_Window* w = &record->window;
  bool exists = Alive(w);
  if (exists && (w->x != x || w->y != y || w->width != width || w->height != height)) {
    relocating = true;
    MWin_DestroyWindow(w);
    relocating = false;
    exists = false;
  }
  if (!exists) {
    if ((!shown && !keep) || width <= 0 || height <= 0) return;
    std::memset(record, 0, sizeof *record);
    MWin_RegisterClass(cls);
    if (!MWin_CreateWindow(w, cls->name, title, style, record, x, y, width, height, nullptr, 0)) return;
  }
  if (!shown) {
    if (MWin_IsWindowVisible(w)) MWin_ShowWindow(w, 0);
    return;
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
  const int sw = LCD_GetWidth(), sh = LCD_GetHeight();
  // Each window is placed for the display it is on, also after the display changed its size.
  if (HelpWnd.created) HelpWnd_Place(sw, sh);
  Follow(&help, &helpClass, "Help", HELP_WINDOW_STYLE, false, HelpWnd.shown, HelpWnd.x, HelpWnd.y, HelpWnd.width,
         HelpWnd.height);
  AUDIO_RecorderState* r = AudioRec_Default();
  if (r->created) AudioRec_Place(r, sw, sh);
  // The recorder's window lives while the recorder does: its timer plays and records also while it
  // is hidden.
  Follow(&recorder, &recorderClass, "Audio Recorder", uint32_t(r->style), r->created != 0, r->visible, r->x, r->y,
         r->width, r->height);
}

void SysWindows_KeysToHelp() {
  MWin_Window* w = &help.window;
  if (!HelpWnd.shown || !Alive(w) || !MWin_IsWindowVisible(w)) return;
  while (HelpWnd.shown && KBD_KeyAvailable()) {
    int key = KBD_GetKey(), vk = 0;
    switch (key) {
      case 0x48: vk = 38; break;
      case 0x4B: vk = 37; break;
      case 0x50: vk = 40; break;
      case 0x4D: vk = 39; break;
      case 13: case 27: vk = key; break;
    }
    if (vk) MWin_SendMessage(w, MWM_KEYDOWN, vk, 0);
  }
}

void SysWindows_PaintOverMenu() {
  static int wasShown = 0;
  SysWindows_Follow();
  int shown = 0;
  LCD_SavedState saved;
  LCD_SaveState(&saved);   // the painters change font, colours and mode of the menu's text screen
  for (MWin_Window* w : {&help.window, &recorder.window})
    if (Alive(w) && MWin_IsWindowVisible(w)) {
      shown = 1;
      if (MWin_PaintWindow(w)) LCD_MarkChanged();
    }
  LCD_RestoreState(&saved);
  if (wasShown && !shown) Menu_RequestRedraw();
  wasShown = shown;
}

MWin_Window* SysWindows_Help() { return Alive(&help.window) ? &help.window : nullptr; }
MWin_Window* SysWindows_Recorder() { return Alive(&recorder.window) ? &recorder.window : nullptr; }
