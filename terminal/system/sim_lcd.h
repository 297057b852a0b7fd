// sim_lcd.h — the simulated LCD controller's palette (the emulator shows 1 and 4-bpp frames through
// it), its contrast table from the configuration memory (or the defaults) and its backlight output.
#pragma once
#include <cstdint>

// table: 0xFE, bits per component, entry count, then (r, g, b) entries; or 16 entries of 4-bit
// components without that header. Loads the entries into the LCD's palette block from entry
// `first` on, each component cut to its high 4 bits, and tells the emulator.
void SIM_SetLcdPalette(const uint8_t* table, int first);
void SIM_ApplyBacklight();
void SIM_LoadLcdContrastTable();
void SIM_SetBacklightLevel(uint8_t level);
int  SIM_BacklightOutput();   // the simulated 12-bit backlight register
