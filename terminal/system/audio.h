// audio.h — the simulated terminal's audio and beeper.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  Audio_Init();
int  Audio_SetSampleRate(int rate);
int  Audio_StopRecording();
void Beeper_Init();
