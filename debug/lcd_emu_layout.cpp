#include "debug/lcd_emu_layout.h"

#include <algorithm>
#include <cstdio>

namespace {
// The limits of a zoom: below 16 with scrolling becomes 16, 0 or less becomes 1, above 128 is 128.
int LimitZoom(int z, bool scroll, bool* scrolled) {
  if (z < 16 && scroll) {
    *scrolled = true;
    return 16;
  }
  if (z <= 0) return 1;
  return z > 128 ? 128 : z;
}

// 16..31 snap to whole steps: 16..27 give 16, 28..31 give 32.
int Snap(int z) { return z >= 16 && z <= 31 ? (z + 4) / 16 * 16 : z; }
}  // namespace

LcdEmuLayoutOut LcdEmu_Layout(const LcdEmuLayoutIn& in) {
  LcdEmuLayoutOut out{};
  bool scrolled = false;
  bool photo = in.photoW > 0 && in.photoH > 0 && in.photoW >= in.emuW && in.photoH >= in.emuH;
  auto minimumZoom = [&]() {
    if (in.emuW > 0 && in.emuH > 0 && in.allowMinimumZoom) {
      if (in.emuW < 64) out.zoomX = std::max(out.zoomX, 32);
      if (in.emuH < 64) out.zoomY = std::max(out.zoomY, 32);
    }
  };
  if (photo) {
    int w = std::max(in.clientW - 2, 32), h = std::max(in.clientH - 8 - in.bottomPanelH, 32);
    out.zoomX = Snap(LimitZoom(w * 16 / in.photoW, in.scrollWhenTooLarge, &scrolled));
    out.zoomY = Snap(LimitZoom(h * 16 / in.photoH, in.scrollWhenTooLarge, &scrolled));
    minimumZoom();
    out.photoImageW = (in.photoW * out.zoomX + 15) / 16;
    out.photoImageH = (in.photoH * out.zoomY + 15) / 16;
    out.imageX = in.lcdX1 * out.zoomX / 16;
    out.imageY = in.lcdY1 * out.zoomY / 16;
    out.imageW = (in.emuW * out.zoomX + 15) / 16;
    out.imageH = (in.emuH * out.zoomY + 15) / 16;
    if (in.fitWindow) {
      out.resizeWindow = true;
      out.windowW = out.photoImageW + 18;
      out.windowH = out.photoImageH + 45 + in.bottomPanelH;
    }
  } else {
    int w = (in.fitWindow && in.emuW >= 128) ? in.emuW : in.clientW;
    int h = (in.fitWindow && in.emuH >= 64) ? in.emuH : in.clientH - in.bottomPanelH;
    w = std::max(w, 32);
    h = std::max(h, 32);
    out.zoomX = in.emuW > 0 ? LimitZoom(w * 16 / in.emuW, in.scrollWhenTooLarge, &scrolled) : 16;
    out.zoomY = in.emuH > 0 ? LimitZoom(h * 16 / in.emuH, in.scrollWhenTooLarge, &scrolled) : 16;
    // The display's pixels stay square: both directions take the smaller zoom, whatever shape the
    // window has, so that fonts and circles are not stretched.
    out.zoomX = out.zoomY = std::min(out.zoomX, out.zoomY);
    if (in.emuW > 0 && in.emuH > 0) {
      minimumZoom();
      out.imageW = (in.emuW * out.zoomX + 15) / 16;
      out.imageH = (in.emuH * out.zoomY + 15) / 16;
    }
    if (in.fitWindow) {
      out.resizeWindow = true;
      out.windowW = out.imageW + in.frameW + 6;
      out.windowH = out.imageH + in.frameH + 6 + in.bottomPanelH;
    }
  }
  out.scrollBars = scrolled;
  return out;
}

void LcdEmu_FindLcdArea(const uint32_t* pixels, int w, int h, int* x1, int* y1) {
  *x1 = *y1 = 0;
  if (!pixels || w <= 0 || h <= 0) return;
  int cx = w / 2, cy = h / 2;
  uint32_t centre = pixels[size_t(cy) * w + cx];
  int x = cx;
  while (x > 0 && pixels[size_t(cy) * w + x] == centre) --x;
  int y = cy;
  while (y > 0 && pixels[size_t(y) * w + cx] == centre) --y;
  *x1 = x;
  *y1 = y;
}

std::string LcdEmu_DefaultBackgroundName(const std::string& exeDir, int w, int h) {
  if (w == h) {
    static const int square[][2] = {{128, 64}, {160, 128}, {240, 320}, {320, 240}, {480, 272}, {640, 480}};
    for (const auto& s : square)
      if (w == s[0]) h = s[1];
  }
  return exeDir + "/backgrounds/lcdsim_" + std::to_string(w) + "_" + std::to_string(h) + ".bmp";
}

void LcdEmu_LimitPosition(int* left, int* top, int deskLeft, int deskTop, int deskRight, int deskBottom) {
  *left = std::max(std::min(*left, deskRight - 32), deskLeft - 5);
  *top = std::max(std::min(*top, deskBottom - 32), deskTop - 5);
}

std::string LcdEmu_CaptionWithZoom(const std::string& title, int zoomX, int zoomY) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, " [x:%d %%, y:%d %%]", zoomX * 100 / 16, zoomY * 100 / 16);
  return title.substr(0, 500) + suffix;
}

int LcdEmu_NextTimerInterval(int tickMs, int current) {
  if (tickMs > 1000) tickMs = 1000;
  if (tickMs <= 80) return 100;
  return current < tickMs ? tickMs : current;
}

namespace {
constexpr int kGap = 8;
// The top of the main window's frame that holds its title, menus, tool bar and tabs.
constexpr int kMainTop = 110;

int Clamp(int v, int low, int high) { return std::max(low, std::min(v, high)); }

int Overlap(int a, int aw, int b, int bw) { return std::max(0, std::min(a + aw, b + bw) - std::max(a, b)); }

// Beside a main window that stays: the candidate places, each moved onto the screen, and the one
// that leaves the main window's top free and covers least of it (the first of equals).
void PlaceBesideFixed(const LcdEmuRect& m, int w, int h, const LcdEmuRect& s, int* x, int* y) {
  const int right = s.x + s.w - w, bottom = s.y + s.h - h;
  const int places[][2] = {{m.x + m.w + kGap, m.y}, {m.x - kGap - w, m.y},     {m.x + m.w - w, m.y + m.h + kGap},
                           {m.x + m.w - w, m.y - kGap - h}, {right, bottom},   {s.x, bottom},
                           {right, s.y},                    {s.x, s.y}};
  long best = -1;
  for (const auto& p : places) {
    const int px = Clamp(p[0], s.x, std::max(s.x, right)), py = Clamp(p[1], s.y, std::max(s.y, bottom));
    const long covered = long(Overlap(px, w, m.x, m.w)) * Overlap(py, h, m.y, m.h);
    const bool top = Overlap(px, w, m.x, m.w) > 0 && Overlap(py, h, m.y, std::min(m.h, kMainTop)) > 0;
    const long score = covered + (top ? long(m.w) * m.h + 1 : 0);
    if (best < 0 || score < best) {
      best = score;
      *x = px;
      *y = py;
    }
  }
}
}  // namespace

LcdEmuPlacement LcdEmu_PlaceBeside(const LcdEmuRect& main, int w, int h, const LcdEmuRect& s, bool mainMayMove) {
  LcdEmuPlacement p{main, 0, 0};
  LcdEmuRect& m = p.main;
  if (mainMayMove) {
    if (m.w + kGap + w <= s.w) {
      m.x = s.x + (s.w - (m.w + kGap + w)) / 2;
      m.y = Clamp(m.y, s.y, s.y + std::max(0, s.h - std::max(m.h, h)));
    } else if (m.h + kGap + h <= s.h) {
      m.y = s.y + (s.h - (m.h + kGap + h)) / 2;
      m.x = Clamp(m.x, s.x, s.x + std::max(0, s.w - std::max(m.w, w)));
    } else {
      m.x = s.x;
      m.y = s.y;
    }
  }
  PlaceBesideFixed(m, w, h, s, &p.x, &p.y);
  return p;
}
