// tone.h — the beeper's tone and melody generator.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void TONE_Init();
void TONE_10msTick();
