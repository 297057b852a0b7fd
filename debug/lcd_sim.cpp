#include "debug/lcd_sim.h"

namespace { int present; }
void LcdSim_Init() { present = 1; }
int LcdSim_Present() { return present; }
