// The terminal's beeper. Key clicks, tones and melodies arrive as frequencies; in PC-speaker mode
// they go to the speaker ports (which do nothing on a PC), in MIDI mode to a note of the tone
// synthesizer below, which sounds it into an audio sink of its own.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "terminal/system/audio.h"
#include "terminal/system/sim_hardware.h"

namespace {

std::atomic<int> beeperTone;   // the frequency sounding now
std::atomic<int> beeperMidi;
std::atomic<int> lastMidiTone;

// Tone synthesizer: one voice, a sine at the note's frequency while a note is on.
constexpr int kSynthRate = 11025;
constexpr int kSynthChunk = 256;   // about 23 ms: a note change is heard that late at most
std::mutex midiLock;               // open/close against each other
std::thread synthThread;
std::atomic<bool> synthStop;
std::atomic<bool> midiOpen;
std::atomic<int> synthNote;        // 0 none
std::atomic<int> midiProgram;
std::atomic<uint32_t> lastMessage;
std::atomic<int> playingNote;

double NoteFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void SynthLoop(std::unique_ptr<AudioSink> sink) {
  int16_t chunk[kSynthChunk];
  double phase = 0;
  bool open = sink && sink->Open(kSynthRate);
  if (!open) Audio_SetErrorText("MIDI output: the tone synthesizer found no sound device .");
  while (!synthStop) {
    int note = synthNote;
    if (!open || note <= 0) {
      phase = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    double step = 2 * M_PI * NoteFrequency(note) / kSynthRate;
    for (int16_t& s : chunk) {
      s = int16_t(std::lround(8000 * std::sin(phase)));
      phase += step;
      if (phase > 2 * M_PI) phase -= 2 * M_PI;
    }
    if (sink->Write(chunk, kSynthChunk, 200) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (open) sink->Close();
}

}  // namespace

// Nothing to set up: a tone goes to the MIDI output when it is played, and the speaker ports are none here.
void Beeper_Init() {}

void Beeper_SetTone(uint16_t frequency, uint8_t on) {
  int f = frequency;
  if (f && on) f = f < 18 ? 18 : f > 20000 ? 20000 : f;
  int tone = (f && on) ? f : 0;
  beeperTone = tone;
  if (beeperMidi) {
    if (tone != lastMidiTone) MidiBeep_Tone(tone);
    lastMidiTone = tone;
    return;
  }
  if (tone) {
    int divisor = 1193180 / tone;
    OutPortByte(0x43, 182);
    OutPortByte(0x42, uint8_t(divisor & 0xFF));
    OutPortByte(0x42, uint8_t((divisor >> 8) & 0xFF));
    OutPortByte(0x61, uint8_t(InPortByte(0x61) | 3));
  } else {
    OutPortByte(0x61, uint8_t(InPortByte(0x61) & ~3));
  }
}

void Beeper_SetMidiMode(int midi) {
  int was = beeperMidi.exchange(midi ? 1 : 0);
  // Leaving MIDI mode must not leave a note hanging.
  if (was && !midi && lastMidiTone) {
    MidiBeep_Tone(0);
    lastMidiTone = 0;
  }
}
int Beeper_CurrentTone() { return beeperTone; }

int MidiBeep_Open() {
  MidiBeep_Close();
  std::lock_guard<std::mutex> g(midiLock);
  // The synthesizer's sink comes from the same devices as the terminal's audio output.
  std::unique_ptr<AudioSink> sink = Audio_MakeOutputSink();
  if (!sink) return 0;
  synthStop = false;
  synthNote = 0;
  playingNote = 0;
  synthThread = std::thread(SynthLoop, std::move(sink));
  midiOpen = true;
  return 1;
}

void MidiBeep_Close() {
  std::lock_guard<std::mutex> g(midiLock);
  if (!midiOpen) return;
  synthStop = true;
  if (synthThread.joinable()) synthThread.join();
  midiOpen = false;
  synthNote = 0;
  playingNote = 0;
}

int MidiBeep_IsOpen() { return midiOpen; }

void MidiBeep_ShortMsg(int status, int data1, int data2) {
  if (!midiOpen) return;
  lastMessage = uint32_t(status & 0xFF) | uint32_t(data1 & 0xFF) << 8 | uint32_t(data2 & 0xFF) << 16;
  int kind = status & 0xF0;
  if (kind == 0x90 && data2 > 0) {
    synthNote = data1 & 0x7F;
  } else if ((kind == 0x90 || kind == 0x80) && synthNote == (data1 & 0x7F)) {
    synthNote = 0;
  } else if (kind == 0xC0) {
    midiProgram = data1 & 0x7F;   // one voice: the program is kept but sounds the same
  }
}

void MidiBeep_SetInstrument(int program) { MidiBeep_ShortMsg(0xC0, program, 0); }

// Notes are kept within MIDI's data-byte range: a higher value would be read as a status byte.
int MidiBeep_FreqToNote(double frequency) {
  double note = frequency > 0 ? 69 + 12 * std::log2(frequency / 440.0) : 0;
  if (!(note >= 0)) note = 0;
  if (note > 127) note = 127;
  return int(note + 0.499);
}

void MidiBeep_Tone(int frequency) {
  int note = playingNote;
  if (note) MidiBeep_ShortMsg(0x90, note, 0);
  playingNote = 0;
  if (frequency > 0) {
    note = MidiBeep_FreqToNote(frequency);
    MidiBeep_ShortMsg(0x90, note, 127);
    playingNote = note;
  }
}

int MidiBeep_CurrentNote() { return playingNote; }
uint32_t MidiBeep_LastMessage() { return lastMessage; }

namespace {
struct CloseAtExit {
  ~CloseAtExit() { MidiBeep_Close(); }
} closeAtExit;
}  // namespace
