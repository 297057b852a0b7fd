/*
 * Holds the simulated LCD controller's outputs: palette entries go into the driver's block and are
 * announced to the emulator, while backlight and contrast values are kept here.
 */
#include "terminal/system/sim_lcd.h"
#include "terminal/system/lcd_contrast.h"

#include "terminal/display/lcd_sim.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/sim_hardware.h"

namespace {
int backlightRegister;
uint16_t contrast[12];
}  // namespace

void SIM_SetLcdPalette(const uint8_t* table, int first) {
  if (!table || first < 0 || first > 15) return;
  uint8_t* block = LCD_PaletteBlockForUpdate();
  for (int i = 0; i < 4; ++i) block[i] = table[i];
  int bits = 4, count = 16;
  const uint8_t* entries = table;
  if (table[0] == 0xFE) {
    bits = table[1];
    count = table[2];
    entries = table + 3;
  }
  // Entries past index 15 are dropped: 16 entries from first = 12 on load only 4.
  if (first + count > 16) count = 16 - first;
  // Components wider than the controller's 4 bits keep their high bits; narrower ones load nothing.
  if (bits >= 4) {
    // 8-bit components shift by 4, so 0xF0 becomes 0x0F.
    int shift = bits - 4;
    for (int e = 0; e < count; ++e)
      for (int c = 0; c < 3; ++c)
        block[3 + (first + e) * 3 + c] = shift >= 8 ? 0 : uint8_t(entries[e * 3 + c] >> shift);
  }
  LcdSim_PaletteChanged();
}

void SIM_ApplyBacklight() {
  backlightRegister = LcdState.backlight * 16;
  // The change flag stays pending while the backlight is off.
  if (LcdState.backlight != 0 && Housekeeping.backlightChanged) Housekeeping.backlightChanged = 0;
}

void SIM_LoadLcdContrastTable() {
  LcdContrast_Load();
  for (int i = 0; i < 12; ++i) contrast[i] = LcdContrast.pwm[i];
}

void SIM_SetBacklightLevel(uint8_t level) { backlightRegister = level * 16; }
int SIM_BacklightOutput() { return backlightRegister; }
