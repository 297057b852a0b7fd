/*
 * Runs a one-line text field as a window procedure. Keys, encoder steps, touches and text messages
 * reach MWin_EditProc, which changes the control's record and invalidates the window, so that a
 * later MWM_PAINT redraws it from the text, the cursor and the editing state. Edits made by key,
 * typing or encoder are reported to the parent as MWM_COMMAND. The record is also the window's
 * user data, so it must live as long as the window. The text length is not stored but measured
 * again when needed, so code that writes the text must keep its terminator.
 */
#include "terminal/display/edit_control.h"

#include <cstring>

#include "terminal/display/gfx_image.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_controls.h"
#include "terminal/display/window_input.h"

namespace {
const MWin_Class editClass = {44, 0, MWin_EditProc, 0, 0, nullptr, 0xC61F, 0x0000, 8, 0, "Edit"};

MWin_EditCtrl* EditOf(MWin_Window* w) { return static_cast<MWin_EditCtrl*>(w->userData); }

// The code goes into the high half and the window id into the low half: code 768 from id 5 is sent
// as 0x03000005. The cast to uint16_t keeps a negative id from spilling into the code.
void Notify(MWin_Window* w, int code) {
  MWin_SendMessage(w->parent, MWM_COMMAND, MWin_Param(uint32_t(code) << 16 | uint16_t(w->id)),
                   reinterpret_cast<MWin_Param>(w));
}

int Length(const MWin_EditCtrl* e) { return MWin_TextLength(e->text, MWIN_EDIT_MAX); }

// Returns -1 for a character outside 32..255, which tells the caller it was not handled. A full
// field returns 0 and stays as it is, though characters inside it can still be overwritten.
int32_t Insert(MWin_EditCtrl* e, int ch) {
  if (ch < 32 || ch > 255) return -1;
  int len = Length(e);
  // MWM_SETTEXT does not move the cursor, so it may stand behind the end of a shorter text.
  if (e->cursor < 0) e->cursor = 0;
  if (e->cursor > len) e->cursor = len;
  if (e->cursor < len) {
    e->text[e->cursor] = char(ch);
  } else {
    if (len >= MWIN_EDIT_MAX) return 0;
    e->text[len] = char(ch);
    // The length is at most 99 here, so the terminator lands at index 100 at the latest, the last
    // byte of the array.
    e->text[len + 1] = 0;
  }
  ++e->cursor;
  MWin_Invalidate(&e->window, nullptr);
  return 0;
}

int32_t InsertAndNotify(MWin_EditCtrl* e, int ch) {
  int32_t r = Insert(e, ch);
  if (r == 0) Notify(&e->window, MWIN_EN_CHANGE);
  return r;
}

// At the end of the text a step appends 'A' whatever its count. The cursor stays, so the next step
// turns that same character: "12" becomes "12A", then "12B" for a step of 1.
void Spin(MWin_EditCtrl* e, int count) {
  int len = Length(e);
  bool numeric = (e->window.style & MWS_EDIT_NUMERIC) != 0;
  if (e->cursor >= len) {
    if (len < MWIN_EDIT_MAX) {
      e->text[len] = 'A';
      e->text[len + 1] = 0;
    }
  } else {
    e->text[e->cursor] = char(MWin_EditSpinChar(uint8_t(e->text[e->cursor]), count, numeric));
  }
  MWin_Invalidate(&e->window, nullptr);
}

int32_t Key(MWin_EditCtrl* e, int vk) {
  MWin_Window* w = &e->window;
  int len = Length(e);
  switch (vk) {
    case 8:
      if (e->cursor > len) e->cursor = len;
      if (e->cursor > 0) --e->cursor;
      // The count includes the terminator. With "ABC" and the cursor at 2, the cursor goes to 1
      // and two bytes move down, 'C' and the zero, which leaves "AC".
      if (e->cursor < len) std::memmove(e->text + e->cursor, e->text + e->cursor + 1, size_t(len - e->cursor));
      MWin_Invalidate(w, nullptr);
      Notify(w, MWIN_EN_CHANGE);
      return 0;
    case 13:
      Notify(w, 0);
      Notify(w, MWIN_EN_ENTER);
      return 0;
    case 32: return InsertAndNotify(e, ' ');
    case 35: MWin_EditSetCursor(e, len); return 0;
    case 36: MWin_EditSetCursor(e, 0); return 0;
    case 37:
      if (e->cursor > 0) MWin_EditSetCursor(e, e->cursor - 1);
      return 0;
    case 39: MWin_EditSetCursor(e, e->cursor + 1); return 0;
    case 106: return InsertAndNotify(e, '*');
    case 107:
    case 187: return InsertAndNotify(e, '+');
    case 109:
    case 189: return InsertAndNotify(e, '-');
    case 110:
    case 190: return InsertAndNotify(e, '.');
    case 111: return InsertAndNotify(e, '/');
    case 188: return InsertAndNotify(e, ',');
    default: break;
  }
  if (vk >= 48 && vk <= 57) return InsertAndNotify(e, vk);
  // Letter key codes become small letters, 65 giving 'a'; capitals come in through MWM_CHAR.
  if (vk >= 65 && vk <= 90) return InsertAndNotify(e, vk + 32);
  return -1;
}

void Paint(MWin_EditCtrl* e) {
  MWin_Window* w = &e->window;
  GFX_Context* c = nullptr;
  MWin_BeginPaint(w, &c);
  if (!c) return;
  const int R = w->clientWidth - 1, B = w->clientHeight - 1, len = Length(e);
  const bool focused = MWin_HasFocus(w);
  const int32_t frame = focused ? MWIN_FOCUS_FRAME : w->cls->fgColor;
  int font = e->font;
  // The width is shared among at least eight characters, so a short text does not get an oversized
  // font. With R = 120, up to eight characters ask for a cell 13 wide, twenty characters for one 4
  // wide.
  if (font <= 0) font = GFX_FontForCell(R / (len > 8 ? len : 8) - 2, B - 2);
  GFX_SelectFont(c, font, w->textStyle);
  // Cursor drawing and touch both use the width of "Q" as the step from one character to the next,
  // so they match the text only in a fixed-width font.
  e->charWidth = GFX_GetTextWidth(c, "Q", 1);
  int th = GFX_GetTextHeight(c, len ? e->text : "Q", len ? len : 1);
  int ty = (B - th) / 2 + 1;
  if (len) GFX_DrawText(c, 3, ty, w->fgColor, w->bgColor, e->text, len);
  const int cx = e->cursor * e->charWidth + 3;
  if (focused) {
    if (e->editing && cx + e->charWidth < R) {
      char ch = e->cursor < len ? e->text[e->cursor] : ' ';
      GFX_DrawText(c, cx, ty, w->fgColor, MWIN_HIGHLIGHT_FILL, &ch, 1);
    }
    GFX_FrameRect(c, 2, 2, R - 2, B - 2, frame);
  }
  if (cx + e->charWidth < R) {
    // The cursor bar sits under the text but starts no lower than B - 3. With B = 29 and text
    // height 16 it starts at row 23 with t = 3; with height 24 it is one row at 26.
    int yb = ty + th < B - 3 ? ty + th : B - 3;
    int t = B - yb - 3 < 3 ? B - yb - 3 : 3;
    GFX_FillRect(c, cx, yb, cx + e->charWidth - 1, yb + t, frame);
  }
  if ((w->style & MWS_EDIT_KEYBOARD_ICON) && R - 19 > 0)
    if (const uint8_t* icon = VKey_ClassIcon()) GFX_DrawImage(c, R - 19, (B - 16) / 2 + 1, 16, 16, icon);
  GFX_FrameRect(c, 1, 1, R - 1, B - 1, frame);
  MWin_EndPaint(w, c);
}
}  // namespace

// A step that leaves its group of digits, capitals or small letters lands on a fixed neighbour and
// drops the rest of the count: 'Y' plus 5 gives 'a'. In a numeric field '9' stays '9' upwards and
// '0' becomes a space downwards.
int MWin_EditSpinChar(int ch, int c, int numeric) {
  int n = ch + c;
  bool up = c >= 0;
  if (ch >= '0' && ch <= '9') {
    if (n >= '0' && n <= '9') return n;
    if (numeric) return up ? '9' : ' ';
    return up ? ' ' : 'z';
  }
  if (ch >= 'A' && ch <= 'Z') {
    if (n >= 'A' && n <= 'Z') return n;
    if (!up) return '9';
    return numeric ? '0' : 'a';
  }
  if (ch >= 'a' && ch <= 'z') {
    if (n >= 'a' && n <= 'z') return n;
    if (up) return '0';
    return numeric ? '9' : 'Z';
  }
  return numeric ? '0' : 'A';
}

MWin_Window* MWin_CreateEdit(MWin_EditCtrl* e, const char* text, int id, uint32_t style, MWin_Window* parent, int x,
                             int y, int width, int height) {
  if (!e || !MWin_RegisterClass(&editClass) || !MWin_FindClass("Edit")) return nullptr;
  // A record still carrying the marker holds a live window, which must be destroyed before the
  // memory is cleared. The test reads the record first, so a new one has to be zeroed beforehand.
  if (e->window.ctx.marker == GFX_MARKER) MWin_DestroyWindow(&e->window);
  std::memset(e, 0, sizeof *e);
  if (text) std::memcpy(e->text, text, size_t(MWin_TextLength(text, MWIN_EDIT_MAX)));
  MWin_Window* w = MWin_CreateWindow(&e->window, "Edit", e->text, style, e, x, y, width, height, parent, 0);
  e->hwnd = w;
  if (w) w->id = int16_t(id);
  return w;
}

int MWin_EditTextLength(const MWin_EditCtrl* e) { return e ? Length(e) : 0; }

// The selection is shortened to fit behind the new position: with length 5, position 4 and a
// selection of 3, one character stays selected. Without a change nothing is repainted.
int MWin_EditSetCursor(MWin_EditCtrl* e, int position) {
  if (!e) return 0;
  int len = Length(e);
  if (position < 0) position = 0;
  if (position > len) position = len;
  int sel = e->selLength;
  if (sel > len - position) sel = len - position;
  if (sel < 0) sel = 0;
  if (position != e->cursor || sel != e->selLength) {
    e->cursor = position;
    e->selLength = sel;
    MWin_Invalidate(&e->window, nullptr);
  }
  return 1;
}

int32_t MWin_EditProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  MWin_EditCtrl* e = EditOf(w);
  if (!e) return -1;
  const bool shown = MWin_IsShown(w) != 0;
  switch (message) {
    case MWM_CREATE:
      e->charWidth = GFX_GetTextWidth(&w->ctx, "Q", 1);
      return 0;
    case MWM_SETFOCUS:
    case MWM_KILLFOCUS:
      return 0;
    case MWM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(first);
      // Too long a text is refused and the old one kept. The source must not be the field's own
      // buffer, which is cleared before the copy.
      if (!text || MWin_TextLength(text, MWIN_EDIT_MAX) >= MWIN_EDIT_MAX) return 0;
      std::memset(e->text, 0, sizeof e->text);
      std::memcpy(e->text, text, size_t(MWin_TextLength(text, MWIN_EDIT_MAX)));
      MWin_Invalidate(w, nullptr);
      return 1;
    }
    case MWM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(first);
      if (!buffer || second < 2) return 0;
      int n = Length(e);
      // The second parameter is the buffer size with terminator: "ABCDE" read into 4 bytes gives
      // "ABC" and returns 3.
      if (n > second - 1) n = int(second - 1);
      std::memcpy(buffer, e->text, size_t(n));
      buffer[n] = 0;
      return n;
    }
    case MWM_ERASEBKGND: {
      GFX_Context* c = reinterpret_cast<GFX_Context*>(first);
      if (!c) return 0;
      c->fgColor = w->cls->fgColor;
      c->bgColor = w->cls->bgColor;
      if (MWin_HasFocus(w)) c->bgColor = e->editing ? 0x7FFF : MWIN_HIGHLIGHT_FILL;
      // The parent is asked after the focus colour is chosen, so its answer overrides that too.
      MWin_SendMessage(w->parent, MWM_CTLCOLOR, first, reinterpret_cast<MWin_Param>(w));
      // The text is drawn in the window's colours: they follow the erased background.
      w->fgColor = c->fgColor;
      w->bgColor = c->bgColor;
      GFX_FillRect(c, 0, 0, c->width - 1, c->height - 1, c->bgColor);
      if (w->style & (MWS_THICKFRAME | MWS_BORDER)) GFX_FrameRect(c, 0, 0, c->width - 1, c->height - 1, c->fgColor);
      return 0;
    }
    case MWM_PAINT:
      Paint(e);
      return 0;
    case MWM_EM_GETSEL:
      return e->cursor;
    case MWM_EM_SETSEL:
      MWin_EditSetCursor(e, int(first));
      return 0;
    case MWM_KEYDOWN:
      return shown ? Key(e, int(first)) : -1;
    case MWM_CHAR:
      return shown ? InsertAndNotify(e, int(first)) : -1;
    case MWM_COMMAND: {
      MWin_Window* source = reinterpret_cast<MWin_Window*>(second);
      // A command from the parent or from the field itself is not passed on, as it could circle
      // between them. Others go up under this field's id with their code kept.
      if (source == w->parent || source == w) return -1;
      return MWin_SendMessage(w->parent, MWM_COMMAND, MWin_Param((uint32_t(first) & 0xFFFF0000u) | uint16_t(w->id)),
                              reinterpret_cast<MWin_Param>(w));
    }
    case MWM_LBUTTONDOWN: {
      if (!shown) return -1;
      // The first touch only takes the focus; placing the cursor needs another one.
      if (!MWin_HasFocus(w)) {
        MWin_SetFocus(w);
        return -1;
      }
      int x = int16_t(second & 0xFFFF), y = int16_t((second >> 16) & 0xFFFF);
      int R = w->clientWidth - 1, B = w->clientHeight - 1;
      if ((w->style & MWS_EDIT_KEYBOARD_ICON) && R - 19 < x && x < R && 0 < y && y < B) {
        VKey_OpenForWindow(VKey_Default(), nullptr, w);
        return 0;
      }
      if (e->charWidth > 0) {
        int index = (x - 3) / e->charWidth;
        // Division rounds towards zero, so x = 0 would also give index 0; the test of x keeps the
        // left margin out. An index equal to the length puts the cursor where text is appended.
        if (x >= 3 && index >= 0 && index <= Length(e)) {
          e->editing = 1;
          e->selLength = 0;
          e->cursor = index;
          MWin_Invalidate(w, nullptr);
          return 0;
        }
      }
      return -1;
    }
    case MWM_LBUTTONUP:
      if (shown && MWin_HasFocus(w)) {
        Notify(w, 0);
        return 0;
      }
      return -1;
    case MWM_ENC_DOWN:
      if (!shown) return -1;
      // Each press moves one character on, and a press at the end stops editing: "AB" with the
      // cursor at 0 needs three.
      if (e->editing) {
        if (e->cursor < Length(e)) ++e->cursor;
        else e->editing = 0;
      }
      MWin_Invalidate(w, nullptr);
      return 0;
    case MWM_ENC_UP:
      if (!shown) return -1;
      Notify(w, 0);
      return 0;
    case MWM_ENC_DBLCLICK:
      if (!shown) return -1;
      e->editing = !e->editing;
      MWin_Invalidate(w, nullptr);
      return 0;
    case MWM_ENC_STEP: {
      if (!shown) return -1;
      int count = int(first);
      // Bit 0 of the second parameter makes the step move the cursor. Otherwise it spins the
      // character while editing, or moves the focus when not editing.
      if (second & 1) {
        if (!e->editing) return -1;
        MWin_EditSetCursor(e, e->cursor + count);
        return 0;
      }
      if (e->editing) {
        Spin(e, count);
        Notify(w, MWIN_EN_CHANGE);
        return 0;
      }
      return MWin_FocusNext(w, count) ? 0 : -1;
    }
    case MWM_BM_GETCHECK:
    case MWM_BM_SETCHECK:
      if (!(w->style & MWS_CHECKBOX)) return -1;
      if (message == MWM_BM_GETCHECK) return int32_t(w->ctlState & 3);
      if ((w->ctlState & 3u) != (uint32_t(first) & 3u)) {
        w->ctlState = (w->ctlState & ~3u) | (uint32_t(first) & 3u);
        MWin_Invalidate(w, nullptr);
      }
      return 0;
    default:
      return -1;
  }
}
