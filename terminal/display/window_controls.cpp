#include "terminal/display/window_controls.h"

#include <algorithm>
#include <cstring>

#include "terminal/display/gfx_image.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/window_input.h"

namespace {
const MWin_Class buttonClass = {44, 0, MWin_ButtonProc, 0, 0, nullptr, 0xC61F, 0x0000, 8, 0, "Button"};
const MWin_Class scrollClass = {44, 0, MWin_ScrollBarProc, 0, 64, nullptr, 0xFFFF, 0x0000, 8, 0, "Scrollbar"};

MWin_ButtonCtrl* ButtonOf(MWin_Window* w) { return static_cast<MWin_ButtonCtrl*>(w->userData); }
bool IsCheckBox(const MWin_Window* w) { return (w->style & MWS_CHECKBOX) != 0; }

// A caption broken into rows of at most `cols` characters: at spaces, and inside a word wider than a
// row. Returns the rows needed (more than kMaxCaptionRows: only the first are laid out).
constexpr int kMaxCaptionRows = 8;
struct Line {
  int start, length;
};
int BreakCaption(const char* text, int len, int cols, Line* lines) {
  if (cols < 1) return len > 0 ? kMaxCaptionRows + 1 : 0;
  int rows = 0, i = 0;
  while (i < len) {
    while (i < len && text[i] == ' ') ++i;
    if (i >= len) break;
    int end = i + cols < len ? i + cols : len;
    if (end < len && text[end] != ' ') {
      // Back to the last space of the row, unless the row is one word.
      int space = end;
      while (space > i && text[space] != ' ') --space;
      if (space > i) end = space;
    }
    int last = end;
    while (last > i && text[last - 1] == ' ') --last;
    if (rows < kMaxCaptionRows) lines[rows] = {i, last - i};
    ++rows;
    i = end;
  }
  return rows;
}

void Notify(MWin_Window* w, int code) {
  MWin_SendMessage(w->parent, MWM_COMMAND, MWin_Param(uint32_t(code) << 16 | uint16_t(w->id)),
                   reinterpret_cast<MWin_Param>(w));
}

void Click(MWin_Window* w) {
  if (IsCheckBox(w)) {
    w->ctlState ^= 1;
    MWin_Invalidate(w, nullptr);
  }
  Notify(w, 0);
}

// The graphics library draws into pictures of 8 and 16 bits per pixel only. On a display of 1 or 4
// bits per pixel a push button is drawn by the LCD driver instead (face, frame and caption), so that
// the buttons of the terminal's dialogs can be seen there too. Check boxes and image buttons keep the
// library's drawing.
bool PaintButtonOnLcd(MWin_Window* w, const GFX_Context* c) {
  if (c->bitsPerPixel >= 8 || IsCheckBox(w) || (w->style & MWS_IMAGE)) return false;
  const int x1 = c->originX, y1 = c->originY, x2 = x1 + c->width - 1, y2 = y1 + c->height - 1;
  if (c->clipRight < c->clipLeft || c->clipBottom < c->clipTop || x2 - x1 < 4 || y2 - y1 < 4) return true;
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  LCD_SetClipWindowXY(x1 + c->clipLeft, y1 + c->clipTop, x1 + c->clipRight, y1 + c->clipBottom);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetZoom(1, 1);
  LCD_SetFgColor(uint16_t(w->fgColor));
  LCD_SetBgColor(uint16_t(w->bgColor));
  LCD_FillBox(x1, y1, x2, y2, 0, 0);
  const int frames = MWin_HasFocus(w) ? 2 : 1;
  for (int i = 1; i <= frames; ++i) {
    LCD_FillBox(x1 + i, y1 + i, x2 - i, y1 + i, 0xFF, 0xFF);
    LCD_FillBox(x1 + i, y2 - i, x2 - i, y2 - i, 0xFF, 0xFF);
    LCD_FillBox(x1 + i, y1 + i, x1 + i, y2 - i, 0xFF, 0xFF);
    LCD_FillBox(x2 - i, y1 + i, x2 - i, y2 - i, 0xFF, 0xFF);
  }
  const uint8_t* font = LCD_BuiltinFont(w->font);
  if (!font) font = LCD_BuiltinFont(8);
  LCD_SetFont(font);
  const int cw = font[6] ? font[6] : 8, ch = font[7] ? font[7] : 16;
  const int len = int(strnlen(w->title, sizeof w->title));
  const int width = x2 - x1 + 1, cols = (width - 6) / cw;
  Line lines[kMaxCaptionRows];
  const int rows = len * cw <= width - 6 ? 1 : BreakCaption(w->title, len, cols, lines);
  if (rows == 1) {
    // One row, centred; a caption wider than the button is cut at its right edge.
    int x = x1 + (c->width - len * cw) / 2;
    if (x < x1 + 3) x = x1 + 3;
    int y = y1 + (c->height - ch) / 2;
    int shown = 0;
    for (; shown < len && x + cw - 1 <= x2 - 3; ++shown, x += cw) LCD_DrawChar(x, y, uint8_t(w->title[shown]));
    if (MWin_ButtonCtrl* b = ButtonOf(w)) b->captionCut = shown < len;
  } else {
    const int fit = (y2 - y1 + 1 - 6) / ch, shownRows = std::min({rows, fit > 0 ? fit : 1, kMaxCaptionRows});
    int y = y1 + (c->height - shownRows * ch) / 2;
    for (int r = 0; r < shownRows; ++r, y += ch) {
      int x = x1 + (c->width - lines[r].length * cw) / 2;
      for (int i = 0; i < lines[r].length; ++i, x += cw) LCD_DrawChar(x, y, uint8_t(w->title[lines[r].start + i]));
    }
    if (MWin_ButtonCtrl* b = ButtonOf(w)) b->captionCut = rows > fit || cols < 1;
  }
  LCD_RestoreState(&saved);
  return true;
}

void PaintButton(MWin_Window* w) {
  GFX_Context* c = nullptr;
  MWin_BeginPaint(w, &c);
  if (!c) return;
  if (PaintButtonOnLcd(w, c)) {
    MWin_EndPaint(w, c);
    return;
  }
  MWin_ButtonCtrl* b = ButtonOf(w);
  const int R = w->clientWidth - 1, B = w->clientHeight - 1, iw = R - 3, ih = B - 3;
  const bool focused = MWin_HasFocus(w), check = IsCheckBox(w);
  const int32_t frame = focused ? MWIN_FOCUS_FRAME : (w->cls ? w->cls->fgColor : 0);
  int x = 1;
  if (focused || !check) GFX_FrameRect(c, 1, 1, R - 1, B - 1, frame);
  int imw = 0, imh = 0;
  const uint8_t* image = b ? b->image : nullptr;
  if ((w->style & MWS_IMAGE) && image && GFX_GetImageSize(image, &imw, &imh)) {
    if (imw > iw) imw = iw;
    if (imh > ih) imh = ih;
  } else {
    image = nullptr;
  }
  const bool caption = w->title[0] != 0;
  int th = 0, tw = 0, gap = 4;
  if (caption) {
    GFX_GetTextExtent(c, w->title, 0, &th, &tw);
    gap = (iw + (image ? 0 : 8) - tw - 12 - (check ? ih : 0)) / 2;
    if (gap > 4) gap = 4;
  }
  if (check) {
    int s = ih - 2;
    GFX_FillRect(c, x + 1, 2, x + s, 1 + s, 0xFFFF);
    GFX_FrameRect(c, x + 1, 2, x + s, 1 + s, 0x0000);
    if (w->ctlState & 1) GFX_FillRect(c, x + 4, 5, x + s - 3, s - 2, 0x0000);
    x = x + s + gap;
  }
  if (image) {
    int oy = (ih - imh) / 2 + 2;
    if ((w->style & MWS_IMAGE_ALIGN) && !caption) {
      int ox = (iw - imw + 1) / 2 + 1;
      x += ox;
      gap = (iw - imw + 1) / 2;
    } else {
      x = gap < oy ? gap : oy;
    }
    GFX_DrawImage(c, x, oy, imw, imh, image);
    x += imw + gap;
  } else if (!check) {
    x = tw < iw ? (iw - tw) / 2 : x + gap;
    const int len = int(strnlen(w->title, sizeof w->title));
    if (caption && tw >= R - 1 && len > 0) {
      // Wider than the button: the caption goes on in more rows, centred.
      const int cw = (tw + len - 1) / len, rowHeight = th > 0 ? th : 1;
      Line lines[kMaxCaptionRows];
      const int rows = BreakCaption(w->title, len, (R - 5) / cw, lines), fit = (B - 5) / rowHeight;
      const int shownRows = std::min({rows, fit > 0 ? fit : 1, kMaxCaptionRows});
      int y = (B + 1 - shownRows * rowHeight) / 2;
      for (int r = 0; r < shownRows; ++r, y += rowHeight)
        GFX_DrawText(c, (R + 1 - lines[r].length * cw) / 2, y, w->fgColor, w->bgColor, w->title + lines[r].start,
                     lines[r].length);
      if (b) b->captionCut = rows > fit || (R - 5) / cw < 1;
      if (focused) GFX_FrameRect(c, 2, 2, R - 2, B - 2, MWIN_FOCUS_FRAME);
      MWin_EndPaint(w, c);
      return;
    }
  }
  if (b) b->captionCut = caption && tw >= R - 1;
  if (caption) {
    if (R - tw - 1 > 0 && R - tw - 1 < x) x = R - tw - 1;
    GFX_DrawText(c, x, (ih - th) / 2 + 2, w->fgColor, w->bgColor, w->title, -1);
  }
  if (focused) GFX_FrameRect(c, 2, 2, R - 2, B - 2, MWIN_FOCUS_FRAME);
  MWin_EndPaint(w, c);
}

// --- scroll bar ---

MWin_ScrollInfo* InfoOf(MWin_Window* w) { return static_cast<MWin_ScrollInfo*>(w->userData); }
bool Horizontal(const MWin_ScrollInfo* s) { return (s->kind & MWS_HSCROLL) != 0; }
int Page(const MWin_ScrollInfo* s) { return s->page < 1 ? (s->maximum + 9) / 10 : s->page; }

void NotifyPosition(MWin_ScrollInfo* s, MWin_Window* bar) {
  int32_t message = Horizontal(s) ? MWM_HSCROLL : MWM_VSCROLL;
  int32_t r = s->notify ? s->notify(s, bar, message, bar->id, s->position) : -1;
  if (r == -1) MWin_SendMessage(bar->parent, message, s->position, bar->id);
}

int32_t ScrollTouch(MWin_Window* w, MWin_ScrollInfo* s, int32_t message, MWin_Param px, MWin_Param py) {
  int cx, cy;
  MWin_ScreenToClient(w, int(px), int(py), &cx, &cy);
  if (s->notify && s->notify(s, w, message, cx, cy) == 0) return 0;
  MWin_BringToTop(w);
  const bool horizontal = Horizontal(s);
  int bw = w->width - 2, bh = w->height - 2;
  int along = 0, track = 0, part = 0;
  if (bw > 3 && bh > 3 && cx - 1 < bw && cy - 1 < bh) {
    along = horizontal ? cx - 1 - bh : cy - 1 - bw;
    track = horizontal ? bw - 2 * bh : bh - 2 * bw;
    part = along < 1 ? 1 : along <= s->thumbStart ? 4 : along <= s->thumbEnd ? 16 : along <= track - 1 ? 8 : 2;
  }
  const int32_t oldPos = s->position, oldDrag = s->dragging, oldPart = s->pressedPart;
  if (message == MWM_PEN_DOWN) {
    s->pressedPart = part;
    switch (part) {
      case 1: --s->position; break;
      case 2: ++s->position; break;
      case 4: s->position -= Page(s); break;
      case 8: s->position += Page(s); break;
      case 16:
        s->dragging = 1;
        s->dragStart = along;
        s->dragPosition = s->position;
        break;
      default: break;
    }
  } else if (message == MWM_PEN_MOVE && s->dragging) {
    int freeTrack = track - (s->thumbEnd - s->thumbStart);
    if (freeTrack > 10) s->position = (along - s->dragStart) * s->maximum / freeTrack + s->dragPosition;
  } else if (message == MWM_PEN_UP) {
    s->dragging = 0;
    s->pressedPart = 0;
  }
  if (s->position > s->maximum) s->position = s->maximum;
  if (s->position < 0) s->position = 0;
  if (s->position != oldPos) {
    NotifyPosition(s, w);
    MWin_UpdateScrollThumb(w);
  }
  if (s->position != oldPos || s->dragging != oldDrag || s->pressedPart != oldPart) MWin_Invalidate(w, nullptr);
  return 0;
}

// Draws in bar coordinates: a runs along the bar, b across it.
struct BarPainter {
  GFX_Context* c;
  bool horizontal;
  void Map(int a, int b, int* x, int* y) const {
    *x = horizontal ? a : b;
    *y = horizontal ? b : a;
  }
  void Fill(int a1, int b1, int a2, int b2, int32_t colour) const {
    int x1, y1, x2, y2;
    Map(a1, b1, &x1, &y1);
    Map(a2, b2, &x2, &y2);
    GFX_FillRect(c, x1, y1, x2, y2, colour);
  }
  void Frame(int a1, int b1, int a2, int b2, int32_t colour, bool round = false) const {
    int x1, y1, x2, y2;
    Map(a1, b1, &x1, &y1);
    Map(a2, b2, &x2, &y2);
    if (round) GFX_FrameRoundRect(c, x1, y1, x2, y2, colour);
    else GFX_FrameRect(c, x1, y1, x2, y2, colour);
  }
  void Line(int a1, int b1, int a2, int b2) const {
    int x1, y1, x2, y2;
    Map(a1, b1, &x1, &y1);
    Map(a2, b2, &x2, &y2);
    GFX_Line(c, x1, y1, x2, y2);
  }
};

void PaintScrollBar(MWin_Window* w, MWin_ScrollInfo* s) {
  GFX_Context* c = MWin_GetWindowContext(w);
  if (!c) return;
  const int32_t savedFg = c->fgColor, savedBg = c->bgColor, savedWidth = c->lineWidth;
  const uint32_t savedPattern = c->linePattern;
  const BarPainter p{c, Horizontal(s)};
  const int length = p.horizontal ? w->width : w->height, across = p.horizontal ? w->height : w->width;
  int32_t pen = w->fgColor, fill = w->bgColor;
  if (MWin_FocusIsWithin(w) && s->keyMode == 0) {
    pen = MWIN_FOCUS_FRAME;
    fill = MWIN_HIGHLIGHT_FILL;
  }
  p.Fill(0, 0, length - 1, across - 1, fill);
  p.Frame(0, 0, length - 1, across - 1, pen);
  const int f = across - 3, u = f / 4, mid = (across - 1) / 2;
  for (int arrow = 1; arrow <= 2; ++arrow) {
    int a1 = arrow == 1 ? 1 : length - 2 - f, a2 = arrow == 1 ? f + 1 : length - 2;
    bool lit = s->pressedPart == arrow || s->keyMode == arrow;
    p.Fill(a1, 1, a2, across - 2, lit ? MWIN_HIGHLIGHT_FILL : fill);
    p.Frame(a1, 1, a2, across - 2, lit ? MWIN_FOCUS_FRAME : pen);
    c->fgColor = lit ? MWIN_FOCUS_FRAME : pen;
    c->lineWidth = 2;
    int tip = arrow == 1 ? 2 * u + 1 : length - 2 - 2 * u, base = arrow == 1 ? 3 * u + 1 : length - 2 - 3 * u;
    p.Line(tip, mid, base, mid - u);
    p.Line(base, mid - u, base, mid + u);
    p.Line(base, mid + u, tip, mid);
    c->lineWidth = 1;
  }
  if (s->thumbStart >= 0 && s->thumbEnd > s->thumbStart) {
    const int g = f + 3;
    bool lit = s->dragging || s->pressedPart == 16 || s->keyMode == 3;
    int32_t tPen = lit ? MWIN_FOCUS_FRAME : pen, tFill = lit ? MWIN_HIGHLIGHT_FILL : fill;
    if (s->dragging) p.Fill(s->thumbStart + g + 1, 2, s->thumbEnd + g - 1, across - 3, tFill);
    p.Frame(s->thumbStart + g, 1, s->thumbEnd + g, across - 2, tPen, true);
    if (s->thumbEnd - s->thumbStart + 1 >= f) {
      c->fgColor = tPen;
      int centre = (s->thumbStart + s->thumbEnd) / 2 + g;
      for (int d = -u; d <= u; d += u ? u : 1) {
        p.Line(centre + d, mid - u, centre + d, mid + u);
        if (!u) break;
      }
    }
  }
  c->fgColor = savedFg;
  c->bgColor = savedBg;
  c->lineWidth = savedWidth;
  c->linePattern = savedPattern;
}
}  // namespace

void MWin_RegisterControlClasses() { MWin_RegisterClass(&scrollClass); }

int MWin_ButtonCaptionRows(const uint8_t* font, const char* caption, int width) {
  if (!font || !font[6] || !font[7]) return 0;
  const int len = int(std::strlen(caption));
  if (len * font[6] <= width - 6) return 1;
  Line lines[kMaxCaptionRows];
  return BreakCaption(caption, len, (width - 6) / font[6], lines);
}

int MWin_ButtonCaptionFits(const uint8_t* font, const char* caption, int width, int height, bool wholeWords) {
  const int rows = MWin_ButtonCaptionRows(font, caption, width);
  if (rows <= 0 || (rows > 1 && rows * font[7] > height - 6) || width - 6 < font[6]) return 0;
  if (wholeWords)
    for (const char* p = caption; *p;) {
      const size_t word = std::strcspn(p, " ");
      if (int(word) * font[6] > width - 6) return 0;
      p += word;
      p += std::strspn(p, " ");
    }
  return 1;
}

MWin_Window* MWin_CreateButton(MWin_ButtonCtrl* b, const char* caption, int id, const uint8_t* image, uint32_t style,
                               MWin_Window* parent, int x, int y, int width, int height) {
  if (!b || !MWin_RegisterClass(&buttonClass)) return nullptr;
  b->image = image;
  MWin_Window* w = MWin_CreateWindow(&b->window, "Button", caption, style, b, x, y, width, height, parent, 0);
  b->hwnd = w;
  if (w) w->id = int16_t(id);
  return w;
}

MWin_Window* MWin_CreateCheckBox(MWin_ButtonCtrl* b, const char* caption, int id, int checked, MWin_Window* parent,
                                 int x, int y, int width, int height) {
  MWin_Window* w = MWin_CreateButton(b, caption, id, nullptr, 0x50000102, parent, x, y, width, height);
  if (w) MWin_SendMessage(w, MWM_BM_SETCHECK, checked ? 1 : 0, 0);
  return w;
}

int32_t MWin_ButtonProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param) {
  MWin_ButtonCtrl* b = ButtonOf(w);
  if (!b) return -1;
  const bool shown = MWin_IsShown(w) != 0;
  switch (message) {
    case MWM_CREATE:
      b->pressed = 0;
      return 0;
    case MWM_SETFOCUS:
    case MWM_KILLFOCUS:
      return 0;
    case MWM_ERASEBKGND: {
      GFX_Context* c = reinterpret_cast<GFX_Context*>(first);
      if (!c) return 0;
      c->fgColor = w->cls->fgColor;
      c->bgColor = MWin_HasFocus(w) ? MWIN_HIGHLIGHT_FILL : w->cls->bgColor;
      if (w->style & MWS_DISABLED) {
        c->fgColor = MWIN_DISABLED_FG;
        c->bgColor = MWIN_DISABLED_BG;
      }
      MWin_SendMessage(w->parent, MWM_CTLCOLOR, first, reinterpret_cast<MWin_Param>(w));
      w->fgColor = c->fgColor;
      w->bgColor = c->bgColor;
      GFX_FillRect(c, 0, 0, c->width - 1, c->height - 1, c->bgColor);
      if (w->style & (MWS_THICKFRAME | MWS_BORDER)) GFX_FrameRect(c, 0, 0, c->width - 1, c->height - 1, c->fgColor);
      return 0;
    }
    case MWM_PAINT:
      PaintButton(w);
      return 0;
    case MWM_BM_GETCHECK:
      return IsCheckBox(w) ? int32_t(w->ctlState & 3) : 0;
    case MWM_BM_SETCHECK:
      if (IsCheckBox(w)) {
        uint32_t state = (w->ctlState & ~3u) | (uint32_t(first) & 3u);
        if (state != w->ctlState) {
          w->ctlState = state;
          MWin_Invalidate(w, nullptr);
        }
      }
      return 0;
    case MWM_KEYDOWN:
      if (shown && first == 13) {
        Click(w);
        return 0;
      }
      return -1;
    case MWM_LBUTTONDOWN:
      if (shown && !MWin_HasFocus(w)) MWin_SetFocus(w);
      return -1;
    case MWM_LBUTTONUP:
      if (shown && MWin_HasFocus(w)) {
        Click(w);
        return 0;
      }
      return -1;
    case MWM_ENC_DOWN:
      if (!shown) return -1;
      b->pressed = 1;
      return 0;
    case MWM_ENC_UP:
      if (!shown) return -1;
      if (b->pressed) {
        b->pressed = 0;
        Click(w);
      }
      return 0;
    case MWM_ENC_STEP: {
      if (!shown || (w->style & MWS_NOENCODERKEYS)) return -1;
      int32_t r = MWin_SendMessage(w->parent, MWM_NEXTCTL, uint16_t(w->id), first);
      if (r == -1 && MWin_FocusNext(w, int(first))) return 0;
      return r;
    }
    default:
      return -1;
  }
}

int MWin_AttachScrollBar(MWin_Window* w, uint32_t kind, MWin_ScrollInfo* info, MWin_Window* bar) {
  if (!w || !info || !bar || !MWin_RegisterClass(&scrollClass)) return 0;
  int x, y, width, height;
  if (kind == MWS_HSCROLL) {
    w->style |= MWS_HSCROLL;
    x = 0;
    y = w->clientTop + w->clientHeight;
    if (y < 0) y = 0;
    width = w->clientWidth;
    height = 20;
  } else if (kind == MWS_VSCROLL) {
    w->style |= MWS_VSCROLL;
    x = w->clientLeft + w->clientWidth;
    y = w->clientTop;
    height = w->clientHeight;
    width = 20;
    if (width > w->width - x - 1) width = w->width - x - 1;
    if (width < 2) width = 2;
  } else {
    return 0;
  }
  info->kind = kind;
  (kind == MWS_HSCROLL ? w->hScroll : w->vScroll) = info;
  MWin_Window* created = MWin_CreateWindow(bar, "Scrollbar", "", 0x50000000, info, x, y, width, height, w, 0);
  (kind == MWS_HSCROLL ? w->hBar : w->vBar) = created;
  if (created) created->id = int16_t(kind == MWS_HSCROLL ? 0xFE4F : 0xFE50);
  return created ? 1 : 0;
}

int MWin_UpdateScrollThumb(MWin_Window* bar) {
  if (!bar || !bar->userData) return 0;
  MWin_ScrollInfo* s = InfoOf(bar);
  const bool horizontal = Horizontal(s);
  int t = (horizontal ? bar->height : bar->width) - 2, L = (horizontal ? bar->width : bar->height) - 2;
  int T = L - 2 * t - 2;
  int start = 0, end = 0;
  if (s->maximum > 0) {
    int len = s->page > 0 ? int(int64_t(T) * s->page / s->maximum) : t;
    if (len > T - s->maximum - 1) len = T - s->maximum - 1;
    if (len < t) len = t;
    int freeTrack = T - len;
    start = int(int64_t(freeTrack) * s->position / s->maximum);
    GFX_Clamp(&start, 0, freeTrack < 0 ? 0 : freeTrack);
    end = start + len - 1;
    GFX_Clamp(&start, 0, T - 1 < 0 ? 0 : T - 1);
    GFX_Clamp(&end, 0, T - 1 < 0 ? 0 : T - 1);
  }
  if (start != s->thumbStart || end != s->thumbEnd) {
    s->thumbStart = start;
    s->thumbEnd = end;
    MWin_Invalidate(bar, nullptr);
  }
  return 0;
}

int32_t MWin_ScrollBarProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  MWin_ScrollInfo* s = InfoOf(w);
  if (!s) return -1;
  if (message == MWM_CREATE) {
    s->bar = w;
    return 0;
  }
  if (s->bar != w) return -1;
  const bool shown = MWin_IsShown(w) != 0;
  switch (message) {
    case MWM_DESTROY:
      s->bar = nullptr;
      return 0;
    case MWM_PAINT:
      PaintScrollBar(w, s);
      return 0;
    case MWM_ERASEBKGND:
      return 0;
    case MWM_KEYDOWN:
      if (!shown || first != 13) return -1;
      if (s->keyMode == 0) s->keyMode = s->thumbStart < s->thumbEnd && s->thumbEnd >= 0 ? 3 : 1;
      else s->keyMode = s->keyMode == 1 ? 2 : 0;
      MWin_Invalidate(w, nullptr);
      return 0;
    case MWM_LBUTTONDOWN:
      if (shown) MWin_SetFocus(w);
      return -1;
    case MWM_PEN_DOWN:
    case MWM_PEN_MOVE:
    case MWM_PEN_UP:
    case MWM_PEN_DBLTAP:
      return shown ? ScrollTouch(w, s, message, first, second) : -1;
    default:
      return -1;
  }
}
