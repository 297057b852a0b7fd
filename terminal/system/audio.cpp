#include "terminal/system/audio.h"

#include <atomic>

int Audio_Init() { return 1; }
int Audio_SetSampleRate(int rate) { return rate ? 1 : 0; }
int Audio_StopRecording() { return 1; }
void Beeper_Init() {}

namespace {
std::atomic<int> beeperTone;
std::atomic<int> beeperMidi;
}  // namespace

void Beeper_SetTone(uint16_t frequency, uint8_t on) {
  int f = frequency;
  if (f && on) f = f < 18 ? 18 : f > 20000 ? 20000 : f;
  beeperTone = (f && on) ? f : 0;
}
void Beeper_SetMidiMode(int midi) { beeperMidi = midi ? 1 : 0; }
int Beeper_CurrentTone() { return beeperTone; }
