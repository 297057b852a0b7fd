// emu_keys.h — the LCD emulator's table from PC keys to the terminal's key matrix.
// Until its own work lands this module offers the least working form of its services.
#pragma once

void KBD_InitVirtualKeyTable();
void KBD_BuildVirtualKeyTable();
