#include "terminal/system/sim_lcd.h"

#include "terminal/display/lcd_sim.h"
#include "terminal/display/lcd_driver.h"

namespace {
int backlightRegister;
uint16_t contrast[12];
const uint16_t kDefaultContrast[12] = {770, 840, 940, 1100, 1420, 1730, 2070, 2430, 2740, 3040, 3320, 3670};
}  // namespace

void SIM_SetLcdPalette(const uint8_t* table, int first) {
  if (!table || first < 0 || first > 15) return;
  uint8_t* block = LCD_PaletteBlockForUpdate();
  for (int i = 0; i < 4; ++i) block[i] = table[i];
  int count = table[2];
  if (count > 16 - first) count = 16 - first;
  for (int e = 0; e < count; ++e)
    for (int c = 0; c < 3; ++c) block[3 + (first + e) * 3 + c] = table[3 + e * 3 + c];
  LcdSim_PaletteChanged();
}

void SIM_ApplyBacklight() {}

void SIM_LoadLcdContrastTable() {
  for (int i = 0; i < 12; ++i) contrast[i] = kDefaultContrast[i];
}

void SIM_SetBacklightLevel(uint8_t level) { backlightRegister = level * 16; }
int SIM_BacklightOutput() { return backlightRegister; }
