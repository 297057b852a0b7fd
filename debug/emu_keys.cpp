#include "debug/emu_keys.h"

void KBD_InitVirtualKeyTable() {}
void KBD_BuildVirtualKeyTable() {}
