// test_screens.h — the system menu's hardware test screens (LEDs, audio, touch and its calibration,
// CAN live view and register dumps) and the LCD contrast calibration screen.
#pragma once

// Plugs the screens into the system menu by their command codes.
void TestScreens_Install();
// The contrast calibration screen, one call per pass: flags bit 0 or 1 start it, bit 2 = opened from
// the system menu (F3 pages through the key help instead of saving and leaving). 1 stay, 0 leave.
int LcdContrast_Screen(int flags);
