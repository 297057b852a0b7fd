// Hot-spot files of any content beside a device photo: no slot, LED or matrix position is written
// outside its table, and every hit test stays inside the 32 hot spots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "debug/hot_spots.h"
#include "terminal/core/key_names.h"
#include "terminal/system/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LcdEmu_ParseHotSpots(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 16; ++i)
    if (SimLedAreas[i].colourCount < 0 || SimLedAreas[i].colourCount > 8) abort();
  const int hit = LcdEmu_HotSpotAt(size % 500, size % 300);
  if (hit < -1 || hit >= LCDEMU_HOTSPOTS) abort();
  LcdEmuPhotoMouse mouse;
  for (int a = 1; a <= 4; ++a) LcdEmu_PhotoMouse(&mouse, a, int(size % 640), int(size % 480), 16, 16);
  LcdEmu_PhotoMouseUp(&mouse);
  return 0;
}
