/*
 * Steps one shared sound generator and passes its frequency and volume to the beeper. TONE_Play,
 * TONE_Beep and TONE_PlayMelody only fill in the fields; TONE_10msTick then counts down, applies
 * the ramps and reports changes. When a countdown ends, a plain tone falls silent, while a melody
 * moves through EnvelopePhaseEnded to its next envelope phase or, from phase 0, to
 * ReadMelodyElement. The functions in the unnamed namespace take no lock themselves and rely on
 * the caller holding it.
 */
#include "terminal/core/tone.h"

#include <climits>
#include <mutex>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/page_state.h"
#include "terminal/system/audio.h"

namespace {
ToneGenerator gen = [] {
  ToneGenerator g{};
  // Zero would be a valid index into the melody, so "none" has to be set explicitly.
  g.cursor = g.loopStart = -1;
  g.noteDuration = 200;
  return g;
}();
// The step runs on the tick thread, the starting operations on the GUI thread; the lock keeps the
// step from seeing a half-written set of fields.
std::mutex lock;

// Lower-case letters use the first 24 entries, capitals the next 24: 'a' is 262 Hz, 'm' twelve
// entries on is 523, 'A' is 1046.
const int16_t noteFrequencies[48] = {
    262,  277,  294,  311,  330,  349,  367,  392,  415,  440,  466,  494,  523,  554,  587,  622,
    659,  698,  740,  784,  831,  880,  932,  988,  1046, 1109, 1174, 1244, 1318, 1397, 1480, 1568,
    1661, 1760, 1865, 1975, 2093, 2217, 2349, 2489, 2637, 2794, 2960, 3136, 3322, 3520, 3729, 3951};

const int16_t timeDigits[10] = {0, 50, 100, 150, 200, 400, 600, 1000, 1500, 2000};

int TimeOf(char c) { return (c >= '0' && c <= '9') ? timeDigits[c - '0'] : 0; }
int Ceil10(int t) { return (t + 9) / 10; }
// Keeps a countdown from being set to 0, at which the step would stand still and never reach the
// next phase.
int AtLeast1(int v) { return v < 1 ? 1 : v; }
int Clamp(int64_t v, int lo, int hi) { return int(v < lo ? lo : v > hi ? hi : v); }

bool HasMelody() { return gen.cursor >= 0; }

// Takes the character at the cursor; the cursor moves past it unless it is the end of the text.
char Take() {
  char c = gen.melody[gen.cursor];
  if (c) ++gen.cursor;
  return c;
}

void RunCommand(char command) {
  // An unknown letter is dropped without taking a parameter, so the character after it is read as
  // the next part of the melody.
  if (command != 'a' && command != 'd' && command != 'r' && command != 's' && command != 'v' && command != 'l')
    return;
  char p = Take();
  if (!p) return;
  switch (command) {
    case 'a': gen.attack = TimeOf(p); break;
    case 'd': gen.decay = TimeOf(p); break;
    case 'r': gen.release = TimeOf(p); break;
    case 's': gen.sustain = Clamp((p - '0') * 10, 0, 100); break;
    case 'v':
      gen.volume = Clamp((p - '0') * 10, 0, 100);
      gen.amplitude = gen.volume * 10;
      break;
    case 'l':
      if (p >= '1' && p <= '9') {
        // The first pass is already under way, so '3' stores 2 further passes. There is one loop
        // mark only: a new start replaces the old one, which rules out nested loops.
        gen.loopCount = p - '1';
        gen.loopStart = gen.cursor;
      } else if (p == 'e') {
        if (gen.loopStart >= 0 && gen.loopCount >= 1) {
          gen.cursor = gen.loopStart;
          --gen.loopCount;
        }
      } else {
        gen.loopStart = -1;
        gen.loopCount = 0;
      }
      break;
  }
}

void ReadMelodyElement() {
  gen.amplitude = 0;
  char c = gen.melody[gen.cursor];
  if (!c) {
    gen.amplitude = gen.amplitudeStep = 0;
    ++gen.finishedCount;
    return;
  }
  ++gen.cursor;
  // The order within an element is fixed: one duration digit, then any '!' commands, then the note
  // or space. A digit after the commands is not taken as a duration.
  if (c >= '0' && c <= '9') {
    gen.noteDuration = c == '0' ? 10 : TimeOf(c);
    c = Take();
  }
  while (c == '!') {
    RunCommand(Take());
    // If the text ends after a command, this one step lets the generator run again and find the
    // end, so that the finish is counted.
    gen.countdown = AtLeast1(gen.countdown);
    c = Take();
  }
  if ((c >= 'a' && c <= 'x') || (c >= 'A' && c <= 'X')) {
    gen.frequency = c >= 'a' ? noteFrequencies[c - 'a'] : noteFrequencies[24 + c - 'A'];
    if (gen.attack > 0 || gen.decay > 0) {
      gen.countdown = AtLeast1(Ceil10(gen.attack));
      gen.amplitude = 0;
      // Amplitude is ten times the volume and a step lasts 10 ms, hence the factor 100: volume 100
      // with a 50 ms attack climbs by 200 in each of 5 steps to 1000.
      gen.amplitudeStep = gen.attack < 1 ? 0 : gen.volume * 100 / gen.attack;
      gen.phase = 2;
    } else {
      gen.countdown = AtLeast1(Ceil10(gen.noteDuration));
      gen.amplitude = gen.sustain * 10;
      gen.phase = 4;
    }
  } else if (c == ' ') {
    gen.frequency = 0;
    // The phase is still 0 during a rest, so the next element is read as soon as the countdown
    // ends.
    gen.countdown = AtLeast1(Ceil10(gen.noteDuration));
  }
}

void EnvelopePhaseEnded() {
  switch (gen.phase) {
    case 2: {
      int decay = gen.decay < gen.noteDuration ? gen.decay : gen.noteDuration;
      gen.countdown = AtLeast1(Ceil10(decay));
      gen.amplitudeStep = gen.decay < 1 ? 0 : (gen.sustain - gen.volume) * 100 / gen.decay;
      // Setting the exact peak removes what the integer division of the attack step lost.
      gen.amplitude = gen.volume * 10;
      gen.phase = 3;
      break;
    }
    case 3:
      // Sustain gets what the other phases leave: 400 ms less 50, 100 and 100 is 150 ms, or 15
      // steps. A negative remainder still gives one step.
      gen.countdown = AtLeast1(Ceil10(gen.noteDuration - gen.attack - gen.decay - gen.release));
      gen.amplitudeStep = 0;
      gen.amplitude = gen.sustain * 10;
      gen.phase = 4;
      break;
    case 4:
      gen.countdown = AtLeast1(Ceil10(gen.release));
      gen.amplitudeStep = gen.release < 1 ? 0 : -gen.sustain * 100 / gen.release;
      gen.amplitude = gen.sustain * 10;
      gen.phase = 5;
      break;
    case 5:
      gen.amplitude = 0;
      gen.phase = 0;
      break;
    case 0:
      break;
    default:
      gen.amplitude = 0;
      gen.phase = 0;
      break;
  }
  // Reading on in the same step starts the next note without an idle tick between them.
  if (gen.phase == 0) ReadMelodyElement();
}
}  // namespace

void TONE_Init() {
  std::lock_guard<std::mutex> guard(lock);
  gen.enabled = 0;
  ProtState.pageScanCountdown = 0;
  ProtState.popupCountdown = -1;
  ProtState.pageUpdateMsCountdown = 0;
  ProtState.flags100ms = 0;
  gen.frequency = gen.volume = gen.amplitude = 0;
  gen.frequencyStep = gen.amplitudeStep = 0;
  gen.countdown = gen.newTone = 0;
  gen.cursor = -1;
  gen.loopStart = -1;
  gen.loopCount = 0;
  gen.noteDuration = 200;
  gen.phase = 0;
  gen.attack = gen.decay = gen.sustain = gen.release = 0;
  gen.enabled = 1;
}

void TONE_10msTick() {
  std::lock_guard<std::mutex> guard(lock);
  if (RunMode != 1) {
    // Silences the beeper once on leaving run mode 1. The countdown is not stepped meanwhile, so
    // the sound resumes where it stood.
    if (gen.lastVolume != 0) {
      gen.lastVolume = 0;
      Beeper_SetTone(0, 0);
    }
    return;
  }
  // newTone lets a tone with no countdown through for one step, which is enough to hand it to the
  // beeper.
  if (!gen.enabled || !(gen.newTone || gen.countdown > 0)) return;
  if (gen.countdown > 0 && --gen.countdown == 0) {
    if (!HasMelody()) {
      gen.amplitude = gen.amplitudeStep = 0;
      ++gen.finishedCount;
    } else {
      EnvelopePhaseEnded();
    }
  }
  if (gen.frequencyStep) gen.frequency = Clamp(int64_t(gen.frequency) + gen.frequencyStep, 0, 5000);
  if (gen.amplitudeStep) gen.amplitude = Clamp(int64_t(gen.amplitude) + gen.amplitudeStep, 0, 1000);
  int volume = Clamp(gen.amplitude, 0, 1000) / 10;
  if (gen.frequency != gen.lastFrequency || volume != gen.lastVolume) {
    gen.lastFrequency = gen.frequency;
    gen.lastVolume = uint8_t(volume);
    // This hook runs with the tone lock held, so it must not call back into the TONE functions.
    // Without a hook the choice is 0 and nothing sounds.
    int choice = SimHostService.enableSpeaker ? SimHostService.enableSpeaker() : 0;
    Beeper_SetMidiMode(choice == 2);
    if (choice > 0) Beeper_SetTone(uint16_t(Clamp(gen.frequency, 0, 0xFFFF)), uint8_t(volume));
  }
  gen.newTone = 0;
}

void TONE_PlayMelody(const char* melody) {
  std::lock_guard<std::mutex> guard(lock);
  gen.enabled = 0;
  gen.noteDuration = 400;
  gen.attack = gen.decay = gen.release = 0;
  gen.countdown = 1;
  gen.frequency = 0;
  gen.volume = 100;
  gen.frequencyStep = gen.amplitudeStep = 0;
  gen.loopStart = -1;
  gen.loopCount = 0;
  if (melody) {
    int n = 0;
    while (n < TONE_MELODY_MAX && melody[n]) {
      gen.melody[n] = melody[n];
      ++n;
    }
    gen.melody[n] = 0;
    gen.cursor = 0;
  } else {
    gen.melody[0] = 0;
    // With no melody and a countdown of 1, the next step takes the plain-tone ending: amplitude 0
    // and one more finished sound.
    gen.cursor = -1;
  }
  gen.amplitude = 1000;
  gen.sustain = 50;
  gen.enabled = 1;
}

void TONE_Beep(int type, int volume) {
  std::lock_guard<std::mutex> guard(lock);
  gen.enabled = 0;
  gen.cursor = -1;
  gen.frequency = 2000;
  gen.frequencyStep = gen.amplitudeStep = 0;
  gen.volume = Clamp(volume, 0, 100);
  gen.countdown = 30;
  // Only the low three bits count. Types 0 and 5 to 7 are silent but still run their 300 ms and
  // count as finished.
  switch (type & 7) {
    case 0: gen.volume = 0; break;
    case 1: gen.countdown = 5, gen.frequency = 600; break;
    case 2: gen.countdown = 5; break;
    case 3: gen.frequency = 500; break;
    case 4: break;
    default: gen.volume = 0; break;
  }
  gen.sustain = gen.volume;
  gen.amplitude = gen.volume * 10;
  gen.newTone = 1;
  gen.enabled = 1;
}

void TONE_Play(int frequency, int duration100ms, int volume, int frequencyStep, int amplitudeStep) {
  std::lock_guard<std::mutex> guard(lock);
  gen.enabled = 0;
  gen.frequency = frequency;
  gen.amplitudeStep = amplitudeStep;
  // Script values arrive here unchecked: the volume is held to its range and products cannot overflow.
  gen.volume = volume < 0 ? 100 : Clamp(volume, 0, 100);
  if (duration100ms != 0) {
    gen.countdown = AtLeast1(Clamp(int64_t(duration100ms) * 10, INT32_MIN, INT32_MAX));
  } else {
    // Duration 0 means no end: the tone sounds at full volume, whatever volume was passed, until
    // something replaces it; frequency 0 turns it off.
    gen.countdown = 0;
    gen.volume = frequency ? 100 : 0;
  }
  // Scaled to a tenth for each 10 ms step: 50 becomes 5 Hz, and values below 10 in size become 0.
  gen.frequencyStep = int(int64_t(frequencyStep) * 10 / 100);
  if (!((RunMode == 1 || RunMode == 2) && !OfflineRendering)) gen.volume = 0;
  gen.sustain = gen.volume;
  gen.amplitude = gen.volume * 10;
  gen.newTone = 1;
  gen.enabled = 1;
}

uint32_t TONE_FinishedCount() {
  std::lock_guard<std::mutex> guard(lock);
  return gen.finishedCount;
}

ToneGenerator TONE_Snapshot() {
  // The whole structure is copied under the lock, so its fields belong to the same step.
  std::lock_guard<std::mutex> guard(lock);
  return gen;
}
