/*
 * Runs the tone generator in 10 ms steps and checks the frequency and volume it gives out after a
 * step. A test starts a melody, a single tone or a fixed beep, then calls Tick or
 * RunUntilFinished, which takes the growth of the finished count as the end. Generator, run mode
 * and speaker service are global, so the fixture brings them to a known silent state before a test
 * and switches the output off afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/tone.h"
#include "terminal/display/page_state.h"
#include "terminal/system/audio.h"

namespace {
struct Step {
  int frequency, volume;
};

struct ToneTest : ::testing::Test {
  void SetUp() override {
    RunMode = 1;
    OfflineRendering = 0;
    // Beeper_CurrentTone stays 0 without an enabled speaker, so tests that look at the beeper
    // itself depend on this as well as on RunMode 1.
    SimHostService.enableSpeaker = [] { return 1; };
    TONE_Init();
    TONE_Play(0, 1, 0, 0, 0);   // settle the last output values to silence
    for (int i = 0; i < 12; ++i) TONE_10msTick();
  }
  void TearDown() override {
    RunMode = 0;
    SimHostService.enableSpeaker = [] { return 0; };
  }
  // One 10 ms step and what the beeper was given.
  static Step Tick() {
    TONE_10msTick();
    ToneGenerator g = TONE_Snapshot();
    return {g.lastFrequency, g.lastVolume};
  }
  // Steps until the finished count grows (at most limit steps); the steps taken, or -1.
  static int RunUntilFinished(int limit, std::vector<Step>* steps = nullptr) {
    // The count is compared with its value on entry, so melodies finished earlier do not matter.
    // The step in which it changes is included in both the result and the recorded steps.
    uint32_t before = TONE_FinishedCount();
    for (int i = 1; i <= limit; ++i) {
      Step s = Tick();
      if (steps) steps->push_back(s);
      if (TONE_FinishedCount() != before) return i;
    }
    return -1;
  }
  // Volume has to be checked too, because a released note still reports its frequency while it is
  // silent.
  static int CountSounding(const std::vector<Step>& steps, int frequency) {
    int n = 0;
    for (const Step& s : steps)
      if (s.frequency == frequency && s.volume > 0) ++n;
    return n;
  }
};
}  // namespace

TEST_F(ToneTest, InitResetsTheProtocolCountdowns) {
  ProtState.popupCountdown = 5;
  ProtState.flags100ms = 0xFF;
  TONE_Init();
  // The idle value of the popup countdown is -1, not 0, which is what a countdown that has run out
  // shows.
  EXPECT_EQ(ProtState.popupCountdown, -1);
  EXPECT_EQ(ProtState.flags100ms, 0);
  EXPECT_EQ(TONE_Snapshot().noteDuration, 200);
}

TEST_F(ToneTest, PlainNoteSustainsThenReleasesOneStep) {
  TONE_PlayMelody("4a");
  std::vector<Step> steps;
  // The digit 4 stands for 200 ms, which takes 20 steps plus one in which the end is noticed. The
  // release is one more silent step, which makes 22.
  EXPECT_EQ(RunUntilFinished(100, &steps), 22);
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(steps[size_t(i)].frequency, 262) << i;
    EXPECT_EQ(steps[size_t(i)].volume, 50) << i;
  }
  EXPECT_EQ(steps[21].volume, 0);
  EXPECT_EQ(Beeper_CurrentTone(), 0);
}

TEST_F(ToneTest, Envelope) {
  TONE_PlayMelody("!a5!d3!s6!r2a");
  std::vector<Step> steps;
  ASSERT_EQ(RunUntilFinished(200, &steps), 67);
  // The attack goes from 0 to 100 in 40 steps, 2.5 a step, so even the volume in whole percent
  // rises each time.
  for (int i = 1; i < 40; ++i) EXPECT_GT(steps[size_t(i)].volume, steps[size_t(i - 1)].volume) << i;   // attack
  EXPECT_EQ(steps[39].volume, 100);                                    // 400 ms to the full volume
  // The figures fit an amplitude in thousandths and whole-number steps: 400 / 15 gives 26, so the
  // first step reaches 974 and the fifteenth 610. A sixteenth step is then needed to land on 600.
  // The release takes 60 a step, from 600 to 540 and on to 0.
  EXPECT_EQ(steps[40].volume, 97);                                     // decay 150 ms ...
  EXPECT_EQ(steps[54].volume, 61);
  EXPECT_EQ(steps[55].volume, 60);                                     // ... to the sustain level
  EXPECT_EQ(steps[56].volume, 54);                                     // release 100 ms
  EXPECT_EQ(steps[65].volume, 0);
  for (const Step& s : steps) EXPECT_EQ(s.frequency, 262);
}

TEST_F(ToneTest, Loops) {
  // A loop count that is not a digit, as in !lx, plays the note once. A note without a digit lasts
  // 400 ms, or 41 steps, so three plays sound for 123 steps and finish after 125.
  struct Case { const char* melody; int plays; } cases[] = {{"!l3c!le", 3}, {"!l1c!le", 1}, {"!lxc!le", 1}};
  for (const auto& c : cases) {
    TONE_PlayMelody(c.melody);
    std::vector<Step> steps;
    int taken = RunUntilFinished(1000, &steps);
    EXPECT_EQ(CountSounding(steps, 294), 41 * c.plays) << c.melody;
    EXPECT_EQ(taken, 41 * c.plays + 2) << c.melody;
  }
}

TEST_F(ToneTest, UnknownCharacters) {
  uint32_t before = TONE_FinishedCount();
  TONE_PlayMelody("4c#c");
  EXPECT_EQ(RunUntilFinished(300), -1);   // stops after the first note, silently
  EXPECT_EQ(TONE_FinishedCount(), before);
  EXPECT_EQ(TONE_Snapshot().lastVolume, 0);

  // Here the '#' comes before the first note, and the melody goes on to a regular finish instead
  // of stopping.
  TONE_PlayMelody("!d0#c");
  EXPECT_EQ(Tick().frequency, 0);    // one step of pause for the '#'
  EXPECT_EQ(Tick().frequency, 294);
  EXPECT_GT(RunUntilFinished(100), 0);

  TONE_PlayMelody("1 a");            // a rest of 50 ms, then the note
  std::vector<Step> steps;
  RunUntilFinished(100, &steps);
  EXPECT_EQ(steps[0].frequency, 0);
  EXPECT_EQ(steps[4].frequency, 0);
  EXPECT_EQ(steps[5].frequency, 262);
  EXPECT_EQ(steps[5].volume, 50);
}

TEST_F(ToneTest, MelodyTextIsCopied) {
  auto text = std::make_unique<std::string>("3bA");
  TONE_PlayMelody(text->c_str());
  // The caller's text is overwritten and freed before the first step, so the notes can come only
  // from the generator's own copy.
  text->assign("zzz");
  text.reset();
  std::vector<Step> steps;
  EXPECT_GT(RunUntilFinished(200, &steps), 0);
  // The digit 3 gives 150 ms, that is 15 + 1 steps, and stays in force for the A, which has no
  // digit of its own.
  EXPECT_EQ(CountSounding(steps, 277), 16);
  EXPECT_EQ(CountSounding(steps, 1046), 16);
  std::string tooLong(400, 'a');
  TONE_PlayMelody(tooLong.c_str());
  EXPECT_EQ(std::string(TONE_Snapshot().melody).size(), size_t(TONE_MELODY_MAX));
  // A null melody replaces the running one and counts as finished after a single step.
  TONE_PlayMelody(nullptr);
  EXPECT_EQ(RunUntilFinished(3), 1);
}

TEST_F(ToneTest, SingleTones) {
  uint32_t before = TONE_FinishedCount();
  TONE_Play(0, 0, 80, 0, 0);
  EXPECT_EQ(TONE_Snapshot().volume, 0);
  // Duration 0 plays without end and never raises the finished count. The volume of 20 passed here
  // comes out as 100.
  TONE_Play(440, 0, 20, 0, 0);
  for (int i = 0; i < 300; ++i) {
    Step s = Tick();
    ASSERT_EQ(s.frequency, 440);
    ASSERT_EQ(s.volume, 100);
  }
  EXPECT_EQ(Beeper_CurrentTone(), 440);
  EXPECT_EQ(TONE_FinishedCount(), before);

  // A tenth of the frequency change is applied per step in whole numbers: 25 gives 2, hence 1002
  // and 1004. The result is held within 0 to 5000, so 4995 + 10 gives 5000 and 5 - 10 gives 0.
  TONE_Play(1000, 1, -1, 25, 0);
  EXPECT_EQ(Tick().frequency, 1002);
  EXPECT_EQ(Tick().frequency, 1004);
  TONE_Play(4995, 5, 50, 100, 0);
  EXPECT_EQ(Tick().frequency, 5000);
  TONE_Play(5, 5, 50, -100, 0);
  EXPECT_EQ(Tick().frequency, 0);
  TONE_Play(500, 2, 50, 0, -100);   // the amplitude never leaves 0..1000
  EXPECT_EQ(Tick().volume, 40);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(TONE_Snapshot().amplitude, 0);
  TONE_Play(500, 1000000000, 2000000000, 2000000000, 0);   // unchecked script values
  EXPECT_EQ(TONE_Snapshot().volume, 100);
  EXPECT_EQ(Tick().frequency, 5000);

  OfflineRendering = 1;
  TONE_Play(440, 5, 50, 0, 0);
  EXPECT_EQ(TONE_Snapshot().volume, 0);
  OfflineRendering = 0;
}

TEST_F(ToneTest, FixedBeeps) {
  TONE_Beep(1, 70);
  std::vector<Step> steps;
  EXPECT_EQ(RunUntilFinished(100, &steps), 5);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(steps[size_t(i)].frequency, 600);
    EXPECT_EQ(steps[size_t(i)].volume, 70);
  }
  EXPECT_EQ(steps[4].volume, 0);
  // For these types the test fixes just the length of 30 steps and the absence of 2000 Hz, not the
  // frequency that is played.
  for (int type : {0, 5, 6, 7, 8}) {
    TONE_Beep(type, 70);
    steps.clear();
    EXPECT_EQ(RunUntilFinished(100, &steps), 30) << type;
    EXPECT_EQ(CountSounding(steps, 2000), 0) << type;
  }
  TONE_Beep(3, 40);
  steps.clear();
  EXPECT_EQ(RunUntilFinished(100, &steps), 30);
  EXPECT_EQ(CountSounding(steps, 500), 29);
}

TEST_F(ToneTest, SilentOutsideRunModeOne) {
  TONE_Play(440, 0, 100, 0, 0);
  Tick();
  EXPECT_EQ(Beeper_CurrentTone(), 440);
  // Leaving run mode 1 silences a sounding tone at the next step, and tones or melodies started
  // meanwhile stay silent.
  RunMode = 0;
  Tick();
  EXPECT_EQ(Beeper_CurrentTone(), 0);
  EXPECT_EQ(TONE_Snapshot().lastVolume, 0);
  TONE_Play(880, 0, 100, 0, 0);
  TONE_PlayMelody("a");
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(Beeper_CurrentTone(), 0);

  RunMode = 1;
  SimHostService.enableSpeaker = [] { return 0; };   // no beeper output chosen: the generator runs, nothing sounds
  TONE_PlayMelody("a");
  EXPECT_EQ(Tick().frequency, 262);
  EXPECT_EQ(Beeper_CurrentTone(), 0);
}

TEST_F(ToneTest, NewMelodyFinishesTheRunningEnvelope) {
  TONE_PlayMelody("!a5c");
  // The attack of !a5 lasts 40 steps, so after five the old note is still rising. The new melody
  // does not cut it off: its envelope is wound up first, and the 330 Hz of the e follow.
  for (int i = 0; i < 5; ++i) Tick();   // inside the attack
  TONE_PlayMelody("e");
  Tick();                               // the attack ends, the decay (0 ms) takes one step
  EXPECT_EQ(TONE_Snapshot().phase, 3);
  std::vector<Step> steps;
  EXPECT_GT(RunUntilFinished(200, &steps), 0);
  EXPECT_GT(CountSounding(steps, 330), 0);
}
