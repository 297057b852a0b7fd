// key_names.h — names of the terminal's keys for the editors, the background hot spots and the
// harness ("F1", "ENTER", "NR_5", "#200" ...), the check of the short names that icons and user
// fonts must have, and the colours in which the emulator draws the simulated LEDs.
#pragma once

int KeyNameToCode(const char* name);     // 0 when the name is unknown and no number follows
const char* KeyCodeToName(int code);     // "#%d" for codes without a name (static buffer)
// The i-th row of the name table in the order names are compared; null after the last.
const char* KeyNameTableRow(int i, int* code);
int CheckShortFileName(const char* name, char* message, int messageSize);   // 1 valid

#include <cstdint>

// One simulated LED of the emulator's background picture: position, size and up to eight colours
// (0xBBGGRR); colour 0 is its dark colour, colour 1 its lit colour, a colour not given is 0.
struct SimLedArea {
  int32_t x, y, size;
  uint32_t colours[8];
  int32_t colourCount;
};
extern SimLedArea SimLedAreas[16];
// The colour (0xBBGGRR) in which the emulator draws LED 0..15 now; defaultColour for other numbers.
uint32_t GetSimLedColor(int led, uint32_t defaultColour);
