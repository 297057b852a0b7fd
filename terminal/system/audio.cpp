#include "terminal/system/audio.h"

int Audio_Init() { return 1; }
int Audio_SetSampleRate(int rate) { return rate ? 1 : 0; }
int Audio_StopRecording() { return 1; }
void Beeper_Init() {}
