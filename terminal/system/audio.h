// audio.h — the simulated terminal's microphone and audio output: two worker threads, each with a
// ring of samples that one thread writes and one other thread reads, and the beeper.
//
// The output thread plays what the terminal puts into the output ring through an AudioSink; the input
// thread records from an AudioSource in blocks, fills the capture ring while capture is on and feeds
// the microphone's data-acquisition channel. Which sink and source are used is the tool's choice
// (Audio_SetDeviceFactory); without one the null devices run at real-time pace.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio_device.h"

int  Audio_Init();
int  AUDIO_SetSampleRate(int rate);   // 0 refused; both directions use min(rate, 22050)
int  Audio_SetSampleRate(int rate);   // same as AUDIO_SetSampleRate
int  AUDIO_GetSampleRate();
int  Audio_StopRecording();           // ends a recording of the recorder window, if any

// The last-error text: the first message since the log drain last took it stays.
void Audio_SetErrorText(const char* text);
int  Audio_TakeErrorText(char* out, int size);   // 1 when a text was taken
void Audio_SetError(int code);                   // the last device error code
int  Audio_LastError();
const char* AUDIO_ErrorText(int code);

int  AUDIO_W32_StartThreads();   // 1 when both audio threads exist
int  AUDIO_W32_StopThreads();    // 1 when both ended normally
int  AUDIO_W32_ThreadsRunning();

// Devices: the tool installs a factory (ALSA when a device exists, else null; or a WAV file sink).
struct AudioDeviceFactory {
  std::function<std::unique_ptr<AudioSink>()> makeSink;
  std::function<std::unique_ptr<AudioSource>()> makeSource;
};
void Audio_SetDeviceFactory(AudioDeviceFactory factory);   // empty members: null devices in real time
std::unique_ptr<AudioSink> Audio_MakeOutputSink();         // a new sink from the installed factory

// Output ring (written by the terminal's thread, read by the output thread).
constexpr int AUDIO_RING_SAMPLES = 32768;
constexpr int AUDIO_BLOCK_SAMPLES = 4096;
int  AUDIO_OutWrite16(const int16_t* samples, int n);
int  AUDIO_OutWrite8(const uint8_t* bytes, int n);
int  AUDIO_OutPlayLoop16(const int16_t* samples, int n);
int  AUDIO_OutPlayLoop8(const uint8_t* bytes, int n);
int  AUDIO_OutFree();
int  AUDIO_OutPending();
void AUDIO_OutClear();
void AUDIO_OutStart();
void AUDIO_OutStop();
int  AUDIO_OutIsOn();
uint64_t AUDIO_OutSamplesPlayed();   // samples handed to the sink since start (a clock for displays)

// Capture ring (written by the input thread, read by the terminal's thread).
int  AUDIO_CaptureStart();
void AUDIO_CaptureStop();
int  AUDIO_CaptureIsOn();
int  AUDIO_CaptureAvailable();
int  AUDIO_CaptureRead16(int16_t* samples, int n);
int  AUDIO_CaptureRead8(uint8_t* bytes, int n);

// Input blocks as the input thread reads them; exposed for the overflow handling.
int  AUDIO_InRead(int16_t* samples, int n);
int  AUDIO_InOpenDevice();    // 1 when the input device is open
void AUDIO_InCloseDevice();

// The microphone's data-acquisition channel: called by the input thread with each block of 4096
// samples, the sample period, the fraction of a tick and the firmware-clock tick the block started.
using AudioMicFeed = void (*)(int channel, const int16_t* samples, int n, double period, double fraction,
                              uint32_t expectedTick);
void Audio_SetMicrophoneFeed(int channel, AudioMicFeed feed);   // channel < 0 or null: not assigned
int  Audio_MicJitterUs();
int  AUDIO_InputPeak8();   // the loudest sample of the last recorded block as 8-bit unsigned

// Beeper
void Beeper_Init();
// Switches the simulated beeper: sounds when frequency and on are both nonzero (frequency limited to
// 18..20000 Hz), silent otherwise. In MIDI mode the tone is sounded by the tone synthesizer.
void Beeper_SetTone(uint16_t frequency, uint8_t on);
void Beeper_SetMidiMode(int midi);   // tones go to the MIDI synthesizer instead of the PC speaker
int  Beeper_CurrentTone();           // the frequency sounding now, 0 when silent

// MIDI output: a tone synthesizer that sounds the note played into its own sink.
int  MidiBeep_Open();
void MidiBeep_Close();
int  MidiBeep_IsOpen();
void MidiBeep_ShortMsg(int status, int data1, int data2);
void MidiBeep_SetInstrument(int program);
int  MidiBeep_FreqToNote(double frequency);
void MidiBeep_Tone(int frequency);
int  MidiBeep_CurrentNote();       // the note sounding, 0 none
uint32_t MidiBeep_LastMessage();   // the last short message sent (status | data1 << 8 | data2 << 16)
