// lcd_sim.h — the emulated LCD controller: the emulated display size, the redraw request, and the
// one conversion from a terminal frame buffer (1, 4, 8 or 16 bpp, laid out as the LCD driver lays
// it out) into a 32-bit picture. The emulator window, the page editor and the previews all convert
// through LcdSim_FrameBufferToBitmap; the window only paints the result.
#pragma once
#include <cstdint>
#include <vector>

struct LcdSim_State {
  int32_t width, height;      // emulated size; every converted picture has exactly this size
  int32_t redrawRequest;      // raised when the picture changed, cleared once it was converted
  int32_t controllerReady;
  int32_t errorMessagePending;
};
extern LcdSim_State LcdSim;

// A 32-bit picture: one word per pixel, in memory order blue, green, red, 0.
struct LcdSim_Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  int changed = 0;
};

// What the conversion reads of the LCD driver's state.
struct LcdSim_FrameFormat {
  int width, height;           // the display's size
  int bitsPerPixel;            // 1, 4, 8 or 16
  int stride;                  // bytes per line for 1 bpp, pixels per line for 4, 8 and 16 bpp
  int inverseScreen;           // 1 bpp only
  const uint8_t* palette;      // 51-byte palette register block (4 bpp), or nullptr
  int outWidth = 0, outHeight = 0;   // size of the picture; 0 = the display's size
};

void LcdSim_Init();
void LcdSim_PaletteChanged();
void LcdSim_PowerDown();
int  LcdSim_Present();
// The LCD driver's current format, with the emulated size as the picture's size.
LcdSim_FrameFormat LcdSim_DriverFormat();
// Converts with the LCD driver's current format into a picture of the emulated size.
void LcdSim_FrameBufferToBitmap(const uint8_t* frame, LcdSim_Bitmap* bitmap);
// The same with an explicit format (the page editor and the headless harness convert frame buffers
// of their own).
void LcdSim_Convert(const LcdSim_FrameFormat& format, const uint8_t* frame, LcdSim_Bitmap* bitmap);
// The same straight into a 32-bit picture the caller holds (e.g. an image's own memory): `pixels` has
// room for the picture's height lines of `pixelsPerLine` words, each at least the picture's width.
void LcdSim_ConvertInto(const LcdSim_FrameFormat& format, const uint8_t* frame, uint32_t* pixels, int pixelsPerLine);

// The display snapshot (the copy of the shown frame buffer taken at the end of a display update that
// changed it) is laid out in the display's geometry of that moment. LcdSim_SnapshotTaken records that
// geometry, counts the snapshot (the count goes into LcdSim_StampOf) and raises the redraw request;
// the host calls it right after it copied the frame buffer. LcdSim_SnapshotCurrent tells whether the
// last snapshot was taken in the driver's current geometry: if so, and the frame buffer's bytes equal
// the snapshot's, a new snapshot would show nothing new.
void LcdSim_SnapshotTaken();
int  LcdSim_SnapshotCurrent();
// The frame the emulator window converts with the driver's current format: the snapshot while it was
// taken in the driver's current size, depth and row length; after a change of these, until the next
// snapshot, the cleared screen (all zero), never the old rows read with the new row length. A null
// snapshot stays null.
const uint8_t* LcdSim_SnapshotToShow(const uint8_t* snapshot);

// Everything a converted picture is made of: the frame it was converted from (which snapshot, or the
// cleared screen), the format and the palette. A picture made from an equal stamp is the same picture,
// so a window compares stamps instead of converting and painting again.
struct LcdSim_PictureStamp {
  uint64_t snapshot = 0;
  const uint8_t* frame = nullptr;
  int width = 0, height = 0, bitsPerPixel = 0, stride = 0, inverseScreen = 0, outWidth = 0, outHeight = 0;
  uint8_t palette[51] = {};
  bool hasPalette = false;
  bool operator==(const LcdSim_PictureStamp&) const = default;
};
LcdSim_PictureStamp LcdSim_StampOf(const LcdSim_FrameFormat& format, const uint8_t* frame);

inline uint32_t LcdSim_Pixel(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
