#include "terminal/core/tone.h"

void TONE_Init() {}
void TONE_10msTick() {}
