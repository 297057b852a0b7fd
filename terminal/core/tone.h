// tone.h — the beeper's tone and melody generator, stepped by the 10 ms tick.
// It plays a single tone (with frequency and amplitude ramps), a fixed beep, or a melody text of note
// letters, duration digits and '!' commands, each note shaped by an attack/decay/sustain/release
// envelope, and hands frequency and volume to the beeper whenever either changes. Sound is made only
// in run mode 1. The melody text is copied (at most TONE_MELODY_MAX characters), so the caller's text
// may go away while it plays. Starting operations run on the GUI thread, the step on the tick thread.
#pragma once
#include <cstdint>

constexpr int TONE_MELODY_MAX = 255;

struct ToneGenerator {
  int32_t enabled;
  int32_t newTone;
  int32_t frequency;       // Hz, 0 = silence
  int32_t frequencyStep;   // Hz per 10 ms step
  int32_t amplitude;       // 0..1000
  int32_t amplitudeStep;
  int32_t countdown;       // 10 ms steps until the sound or envelope phase ends
  int32_t volume;          // 0..100, the peak of a note
  int32_t noteDuration;    // ms
  uint8_t phase;           // 0 read the next element, 2 attack, 3 decay, 4 sustain, 5 release
  int32_t attack, decay, release, sustain;
  int32_t cursor;          // index into melody; -1 = no melody
  int32_t loopStart;       // -1 = none
  int32_t loopCount;
  uint32_t finishedCount;  // never reset
  int32_t lastFrequency;
  uint8_t lastVolume;
  char melody[TONE_MELODY_MAX + 1];
};

void TONE_Init();
void TONE_10msTick();
void TONE_PlayMelody(const char* melody);   // null stops any melody
void TONE_Beep(int type, int volume);
void TONE_Play(int frequency, int duration100ms, int volume, int frequencyStep, int amplitudeStep);
uint32_t TONE_FinishedCount();             // grows by one whenever a sound ends
ToneGenerator TONE_Snapshot();             // a copy of the generator's state
