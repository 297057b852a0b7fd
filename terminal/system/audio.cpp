#include "terminal/system/audio.h"

#include <atomic>
#include <cstring>

#include "platform/locks.h"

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

namespace {
CriticalSection audioErrorLock;
char audioErrorText[128];
std::atomic<int> audioThreads;
}  // namespace

void Audio_SetErrorText(const char* text) {
  CriticalSectionGuard guard(audioErrorLock);
  std::strncpy(audioErrorText, text ? text : "", sizeof audioErrorText - 1);
  audioErrorText[sizeof audioErrorText - 1] = 0;
}

int Audio_TakeErrorText(char* out, int size) {
  CriticalSectionGuard guard(audioErrorLock);
  if (!audioErrorText[0] || !out || size <= 0) return 0;
  std::strncpy(out, audioErrorText, size_t(size - 1));
  out[size - 1] = 0;
  audioErrorText[0] = 0;
  return 1;
}

int AUDIO_W32_StartThreads() {
  audioThreads = 1;
  return 1;
}
int AUDIO_W32_StopThreads() {
  audioThreads = 0;
  return 1;
}
int AUDIO_W32_ThreadsRunning() { return audioThreads; }
