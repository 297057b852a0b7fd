// audio.h — the simulated terminal's audio and beeper.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
int  Audio_Init();
int  Audio_SetSampleRate(int rate);
int  Audio_StopRecording();
void Beeper_Init();
// Switches the simulated beeper: sounds when frequency and on are both nonzero (frequency limited to
// 18..20000 Hz), silent otherwise.
void Beeper_SetTone(uint16_t frequency, uint8_t on);
void Beeper_SetMidiMode(int midi);   // tones go to the MIDI synthesizer instead of the PC speaker
int  Beeper_CurrentTone();            // the frequency sounding now, 0 when silent

// The audio module's last error text, empty when there is none. Any thread may set it; the log
// drain takes it whole (and empties it) under the module's lock.
void Audio_SetErrorText(const char* text);
int  Audio_TakeErrorText(char* out, int size);   // 1 when a text was taken
int  AUDIO_W32_StartThreads();                    // 1 when both audio threads exist
int  AUDIO_W32_StopThreads();                     // 1 when both ended normally
int  AUDIO_W32_ThreadsRunning();
