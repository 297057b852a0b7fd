// audio_devices.h — the tool's choice of where the simulated terminal's sound goes: the sound
// system when a playback device exists, else nowhere; with VISTREL_AUDIO_WAV set, a WAV file of
// everything played (the file is rewritten each time the output opens).
#pragma once

void AudioDevices_Install();              // once, before the audio threads start
// The main window's audio choice: 2 opens the tone synthesizer for the beeper, anything else closes it.
void AudioDevices_ApplyChoice(int choice);
