// lcd_emu_layout.h — the LCD emulator window's arithmetic without the window: zoom factors in
// sixteenths (16 = 100 %; without a photo the same in both directions), image placement with or
// without a device photo, the default photo
// name, the window position limits, the caption and the timer interval that follows drawing cost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LcdEmuLayoutIn {
  int emuW, emuH;             // emulated display size
  int clientW, clientH;       // client area of the window
  int bottomPanelH;           // 0 when the bottom panel is hidden
  int photoW, photoH;         // 0 when there is no usable device photo
  int lcdX1, lcdY1;           // the LCD's place in the photo
  int frameW, frameH;         // window size minus client size
  bool scrollWhenTooLarge;
  bool allowMinimumZoom;
  bool fitWindow;
};

struct LcdEmuLayoutOut {
  int zoomX, zoomY;           // sixteenths, 1..128
  int imageX, imageY, imageW, imageH;    // the LCD image
  int photoImageW, photoImageH;          // the stretched photo (0 without one)
  bool scrollBars;            // a zoom was raised to 16 for scrolling
  bool resizeWindow;
  int windowW, windowH;       // with fitWindow
};

LcdEmuLayoutOut LcdEmu_Layout(const LcdEmuLayoutIn& in);
// Finds the LCD's place in a device photo without a hot-spot file: from the photo's centre, walk
// left on the centre row and then up the centre column while the pixels keep the centre's colour;
// the first pixel of another colour (or the edge, 0) gives x1 and y1. pixels: w * h words.
void LcdEmu_FindLcdArea(const uint32_t* pixels, int w, int h, int* x1, int* y1);
std::string LcdEmu_DefaultBackgroundName(const std::string& exeDir, int emuW, int emuH);
void LcdEmu_LimitPosition(int* left, int* top, int deskLeft, int deskTop, int deskRight, int deskBottom);
std::string LcdEmu_CaptionWithZoom(const std::string& title, int zoomX, int zoomY);
int LcdEmu_NextTimerInterval(int tickMs, int currentInterval);

// Where the emulator window (its frame w x h) goes beside the main window (frame rectangle left,
// top, width, height) on a screen's free area, and where the main window goes with it. Where the
// screen has room for both, they stand side by side, else one above the other; a main window that
// may move (a first start) moves to make that room, the pair in the middle of the screen. Where the
// screen has no room for both, the emulator covers as little of the main window as it can and
// nothing of its top, which holds its menus and tabs: a main window that may move goes to the top
// left corner for that. A main window that stays keeps the emulator beside it where it fits
// (right, left, below, above) or else where it covers least. The tool's other open windows
// (`others`, their frames) are kept free as well where the screen has room beside the main window
// for that; where it has none, the emulator covers as little of them as it can, after the main
// window's top and the main window. Of places alike, the one nearest the main window.
struct LcdEmuRect {
  int x, y, w, h;
};
struct LcdEmuPlacement {
  LcdEmuRect main;   // the main window's frame, moved or not
  int x, y;          // the emulator's frame position
};
LcdEmuPlacement LcdEmu_PlaceBeside(const LcdEmuRect& main, int w, int h, const LcdEmuRect& screen, bool mainMayMove,
                                   const std::vector<LcdEmuRect>& others = {});
