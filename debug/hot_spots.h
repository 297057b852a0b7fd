// hot_spots.h — the device photo around the emulated LCD: the hot-spot file beside the photo (key
// areas, an analog joystick, the LCD's place and the device's LEDs), the hit test of a click on the
// photo, the joystick's position from a photo point, and the colours of the LEDs and of the digital
// inputs and outputs. The LED records are SimLedAreas (terminal/core/key_names.h), which GetSimLedColor reads.
#pragma once
#include <cstdint>
#include <string>

constexpr int LCDEMU_HOTSPOTS = 32;

struct LcdEmuHotSpot {
  int32_t kind;            // 0 key area, 1 joystick
  uint16_t keyCode;        // 0 none
  int32_t x1, y1, x2, y2;  // photo pixels, edges included
  char name[17];
};

struct LcdEmuArea {
  int32_t x1, y1, x2, y2;
};

extern LcdEmuHotSpot LcdEmuHotSpots[LCDEMU_HOTSPOTS];
extern LcdEmuArea LcdEmuLcdArea;       // all 0 when the file names no LCD place
extern int LcdEmuJoystickIndex;        // index of the joystick hot spot, -1 none

// The hot-spot file of a photo: everything from the photo's last '.' replaced by ".txt".
std::string LcdEmu_HotSpotFileName(const std::string& photoPath);
void LcdEmu_ClearHotSpots();
// Clears, then reads the file beside the photo; 1 when the file was read.
int  LcdEmu_LoadHotSpots(const std::string& photoPath);
// Clears, then reads a text already in memory (lines split at CR or LF, each cut at 255 characters).
void LcdEmu_ParseHotSpots(const char* text, size_t length);
// The first hot spot containing the photo point (edges included), -1 none.
int  LcdEmu_HotSpotAt(int px, int py);

// Joystick position (each -511..+511) of a photo point inside the joystick area.
void LcdEmu_JoystickFromPoint(const LcdEmuHotSpot& area, int px, int py, int* jx, int* jy);
// The photo point where the joystick marker's centre goes for a position.
void LcdEmu_JoystickMarkerPoint(const LcdEmuHotSpot& area, int jx, int jy, int* px, int* py);

// Mouse on the photo: action 1 left press, 2 other press, 3 move with the left button held,
// 4 other move; x, y in image pixels, zoom in sixteenths. Presses keys and moves the joystick.
// Returns 1 when the joystick moved (the window then moves its marker and shows the position).
struct LcdEmuPhotoMouse {
  int heldKey = 0;           // key code of the hot spot still pressed
  int matrixTextPending = 0;
};
int  LcdEmu_PhotoMouse(LcdEmuPhotoMouse* state, int action, int x, int y, int zoomX, int zoomY);
void LcdEmu_PhotoMouseUp(LcdEmuPhotoMouse* state);

// LEDs are painted in GetSimLedColor (terminal/core/key_names.h).
// Digital input / output shape n (1..16): 0 hidden, else the colour 0xBBGGRR (lime/yellow or grey).
uint32_t LcdEmu_DigitalInputColour(int n);
uint32_t LcdEmu_DigitalOutputColour(int n);
void LcdEmu_ToggleDigitalInput(int n);   // a press on input shape n
