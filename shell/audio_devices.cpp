/*
 * Registers the factories that make the terminal's sound output and input, and opens or closes the
 * MIDI beeper. A WAV path in the environment wins over ALSA, and null devices stand in for ALSA
 * ones that cannot be made.
 */
#include "shell/audio_devices.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/audio_device.h"
#include "terminal/core/log_call.h"
#include "terminal/system/audio.h"

void AudioDevices_Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* wav = std::getenv("VISTREL_AUDIO_WAV");
    AudioDeviceFactory f;
    if (wav && *wav) {
      std::string path = wav;
      f.makeSink = [path] { return MakeWavFileSink(path, true); };
    } else if (AlsaAvailable()) {
      f.makeSink = [] {
        std::unique_ptr<AudioSink> s = MakeAlsaSink();
        return s ? std::move(s) : MakeNullAudioSink(true);
      };
    }
    f.makeSource = [] {
      std::unique_ptr<AudioSource> s = MakeAlsaSource();
      // A microphone that cannot open is replaced by silence, so the terminal's input still runs.
      if (s && s->Open(11025)) {
        // The open was only a trial, so the source is handed over closed.
        s->Close();
        return s;
      }
      return MakeNullAudioSource(true);
    };
    Audio_SetDeviceFactory(std::move(f));
  });
}

void AudioDevices_ApplyChoice(int choice) {
  if (choice == 2) {
    AudioDevices_Install();
    // Choosing 2 again leaves an open synthesizer as it is.
    if (MidiBeep_IsOpen()) return;
    if (MidiBeep_Open())
      MidiBeep_SetInstrument(19);
    else
      LogMessage(LOG_ERROR, "Can't open the MIDI output for the beeper.");
  } else {
    MidiBeep_Close();
  }
}
