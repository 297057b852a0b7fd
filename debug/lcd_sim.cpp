/*
 * Holds the emulated display's state flags; a palette change also counts as a frame, and taking
 * the frame flag clears it.
 */
#include "debug/lcd_sim.h"

namespace {
int present;
int frameReady;
int paletteChanged;
}  // namespace

void LcdSim_Init() {
  present = 1;
  frameReady = 0;
  paletteChanged = 0;
}
int LcdSim_Present() { return present; }
void LcdSim_SetFrameReady() { frameReady = 1; }
void LcdSim_SetPaletteChanged() {
  paletteChanged = 1;
  frameReady = 1;
}
int LcdSim_TakeFrameReady() {
  int ready = frameReady;
  frameReady = 0;
  return ready;
}
