#include "terminal/system/hardware.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/keyboard.h"

void HW_InitDefaults() {}
int BIOS_ReadConfigEeprom() { return 0; }
void HW_SetPowerGoodInput(int) {}
uint32_t ReadKeyMatrix() {
  uint32_t bits = KBD_MatrixWord();
  int keys = KBD_GetKeyCount();
  if (keys <= 8) bits &= 0xFF;
  if (keys < 32) bits &= (1u << keys) - 1;
  return bits;
}

