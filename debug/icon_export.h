// icon_export.h — bitmaps as C source byte tables for the terminal firmware, and the icon colour
// palettes (2, 8 or 256 colours) with the nearest-colour search the Icons tab uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IconPaletteEntry {
  uint8_t red, green, blue, reserved;
};
extern IconPaletteEntry IconPalette[256];
extern int IconPaletteUsed;   // 2, 8 or 256

void SetIconPalette(int colourType);                  // 0 black/white, 1 eight colours, 2 RGB 3-3-2
int  FindNearestPaletteColor(int red, int green, int blue);

// A bitmap to export: width x height pixels 0x00RRGGBB, rows top-down.
struct ExportBitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
void SelectIconPaletteForBitmap(const ExportBitmap* bitmap);

// The array name of an export path: the file name without directory, cut at its first '.', made
// a C identifier; "unnamed" when there is no '.', it begins with one, or nothing usable is left.
std::string IconExportArrayName(const std::string& path);
// Colour type 1: 4 bits per pixel, 2: 8 bits per pixel, any other: 1 bit per pixel. 1 when the
// file was written; ExportStatusText() tells why not ("ok" after success).
int ExportBitmapAsCSource(const ExportBitmap* bitmap, int colourType, const std::string& path);
const char* ExportStatusText();
