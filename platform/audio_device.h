// audio_device.h — where the simulated terminal's sound goes and where its microphone comes from.
// One sink and one source interface with three kinds behind them: null (silence, for tests and
// machines without sound), a WAV file (what the terminal played, for tests and for keeping), and the
// ALSA sound system when a device exists. The ALSA library is loaded at run time, so the program
// builds and runs without it.
//
// Every call that could wait on a device takes a time-out, so a thread that owns a sink or source can
// always be stopped.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual bool Open(int rate) = 0;                                      // 16-bit mono
  // Plays n samples; returns the count accepted (n unless the device failed or timed out), -1 on error.
  virtual int  Write(const int16_t* samples, int n, int timeoutMs) = 0;
  virtual int  Queued() { return 0; }                                   // samples not yet heard
  virtual void Close() = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual bool Open(int rate) = 0;
  // Fills n samples; returns the count read (0 on time-out), -1 on error.
  virtual int  Read(int16_t* samples, int n, int timeoutMs) = 0;
  virtual void Close() = 0;
};

// realTime: the null sink/source take as long as a device would (so loops do not spin); without it
// they return at once.
std::unique_ptr<AudioSink>   MakeNullAudioSink(bool realTime);
std::unique_ptr<AudioSource> MakeNullAudioSource(bool realTime);
// Writes a 16-bit mono WAV file; the header is finished on Close.
std::unique_ptr<AudioSink>   MakeWavFileSink(const std::string& path, bool realTime);
// Null when the ALSA library or the device cannot be opened. device "" means "default".
std::unique_ptr<AudioSink>   MakeAlsaSink(const std::string& device = "");
std::unique_ptr<AudioSource> MakeAlsaSource(const std::string& device = "");
bool AlsaAvailable();   // the library loads and a playback device opens
