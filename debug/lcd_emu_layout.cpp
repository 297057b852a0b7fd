#include "debug/lcd_emu_layout.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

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

// How much a place covers of what should stay free, compared in this order: the main window's top
// (menus and tabs), the main window, the other windows; then its distance from the main window.
struct Cover {
  long top, main, others, distance;
  bool operator<(const Cover& o) const {
    if (top != o.top) return top < o.top;
    if (main != o.main) return main < o.main;
    if (others != o.others) return others < o.others;
    return distance < o.distance;
  }
};

Cover CoverAt(const LcdEmuRect& m, int x, int y, int w, int h, const std::vector<LcdEmuRect>& others) {
  Cover c{};
  const int mx = Overlap(x, w, m.x, m.w);
  c.main = long(mx) * Overlap(y, h, m.y, m.h);
  c.top = mx > 0 && Overlap(y, h, m.y, std::min(m.h, kMainTop)) > 0 ? 1 : 0;
  for (const LcdEmuRect& o : others) c.others += long(Overlap(x, w, o.x, o.w)) * Overlap(y, h, o.y, o.h);
  const int dx = std::max({0, m.x - (x + w), x - (m.x + m.w)}), dy = std::max({0, m.y - (y + h), y - (m.y + m.h)});
  c.distance = std::max(0, std::max(dx, dy) - kGap);   // the gap kept beside it counts as none
  return c;
}

// Beside a main window that stays: the candidate places, each moved onto the screen, and the one
// that covers least (the first of equals). First the places beside the main window's sides and in
// the screen's corners; then, for the other windows, every combination of the edges that a free
// place leans on: those of the main window, of the other windows (with and without the gap) and of
// the screen. A place free of all of them, where one exists, lies at such a combination.
void PlaceBesideFixed(const LcdEmuRect& m, int w, int h, const LcdEmuRect& s, const std::vector<LcdEmuRect>& others,
                      int* x, int* y) {
  const int right = s.x + s.w - w, bottom = s.y + s.h - h;
  std::vector<std::pair<int, int>> places = {{m.x + m.w + kGap, m.y}, {m.x - kGap - w, m.y},
                                             {m.x + m.w - w, m.y + m.h + kGap}, {m.x + m.w - w, m.y - kGap - h},
                                             {right, bottom}, {s.x, bottom}, {right, s.y}, {s.x, s.y}};
  if (!others.empty()) {
    std::vector<int> xs = {m.x + m.w + kGap, m.x - kGap - w, m.x + m.w, m.x - w, m.x + m.w - w, m.x, s.x, right};
    std::vector<int> ys = {m.y, m.y + m.h + kGap, m.y - kGap - h, m.y + m.h, m.y - h, m.y + m.h - h, s.y, bottom};
    for (const LcdEmuRect& o : others) {
      for (int gap : {kGap, 0}) {
        xs.insert(xs.end(), {o.x + o.w + gap, o.x - gap - w});
        ys.insert(ys.end(), {o.y + o.h + gap, o.y - gap - h});
      }
    }
    for (int px : xs)
      for (int py : ys) places.emplace_back(px, py);
  }
  bool first = true;
  Cover best{};
  for (const auto& p : places) {
    const int px = Clamp(p.first, s.x, std::max(s.x, right)), py = Clamp(p.second, s.y, std::max(s.y, bottom));
    const Cover c = CoverAt(m, px, py, w, h, others);
    if (first || c < best) {
      first = false;
      best = c;
      *x = px;
      *y = py;
    }
  }
}
}  // namespace

LcdEmuPlacement LcdEmu_PlaceBeside(const LcdEmuRect& main, int w, int h, const LcdEmuRect& s, bool mainMayMove,
                                   const std::vector<LcdEmuRect>& others) {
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
  PlaceBesideFixed(m, w, h, s, others, &p.x, &p.y);
  return p;
}
