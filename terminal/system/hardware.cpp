#include "terminal/system/hardware.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_hardware.h"

void HW_InitDefaults() {
  // The emulated inputs and outputs start at rest; palette, backlight and key codes are set by the
  // LCD and keyboard initialisation that follow.
  for (int channel = 1; channel <= 4; ++channel) {
    HW_SetAnalogIn(channel, 0);
    HW_SetAnalogOutValue(channel, 0);
  }
}
// The supply's power-good line is hardware the simulation has not: the flag of SetPowerGoodFlag is all there is.
void HW_SetPowerGoodInput(int) {}
uint32_t ReadKeyMatrix() {
  uint32_t bits = KBD_MatrixWord();
  int keys = KBD_GetKeyCount();
  if (keys <= 8) bits &= 0xFF;
  if (keys < 32) bits &= (1u << keys) - 1;
  return bits;
}

