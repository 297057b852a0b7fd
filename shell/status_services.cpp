/*
 * Composes the German or English status texts of the main window from values the caller passes in,
 * and applies the beeper setting. The caption functions keep no state; TransferItemShown alone
 * remembers its last three numbers, so that a caller can skip the redraw when nothing changed.
 * SetupBeeperSimulation acts on the audio module and leaves it in a defined mode even when the
 * MIDI synthesizer cannot be opened.
 */
#include "shell/status_services.h"

#include <cstdio>

#include "terminal/core/log_call.h"
#include "terminal/system/audio.h"

const char* ChannelWord(int count, int language) {
  if (language == 49) return count == 1 ? "Kanal" : "Kan\xC3\xA4le";
  return count == 1 ? "channel" : "channels";
}

std::string DiagramChannelCaption(int n, const char* name, int samples, bool running, int daqChannel, int language) {
  const bool de = language == 49;
  std::string text = (n < 10 ? "Ch[&" : "Ch[") + std::to_string(n) + "] : ";   // 10, 11: no digit of their own
  if (name && name[0]) text += std::string(name) + ", ";
  if (samples > 0) text += std::to_string(samples) + (de ? " Samples im Puffer" : " samples buffered");
  else text += de ? "leer" : "empty";
  text += running ? (de ? ", laufend" : ", running") : (de ? ", gestoppt" : ", stopped");
  // A negative number means that no DAQ channel feeds this diagram channel.
  if (daqChannel >= 0) text += (de ? ", mit DAQ[" : ", with DAQ[") + std::to_string(daqChannel) + "].";
  else text += ".";
  return text;
}

std::string DiagramMemoryStatus(int inUse, int running, bool paused, int language) {
  const bool de = language == 49;
  char text[160];
  // Each count gets its own word, as in "1 channel in use, 0 channels 'running'".
  std::snprintf(text, sizeof text,
                de ? "Diagramm-Kanalspeicher: %d %s verwendet, %d %s 'laufend'"
                   : "Diagram channel memories: %d %s in use, %d %s 'running'",
                inUse, ChannelWord(inUse, language), running, ChannelWord(running, language));
  std::string result = text;
  if (paused) result += de ? ", Diagramm pausiert" : ", Diagram paused";
  return result + ".";
}

std::string GlobalArrayCaption(int rows, int columns, int components, int language) {
  char text[160];
  std::snprintf(text, sizeof text,
                language == 49 ? "Globales Array: Momentan %d Zeile(n), %d Spalte(n), %d Komponente(n) ..."
                               : "Global Array: Currently %d row(s), %d column(s), %d component(s) ...",
                rows, columns, components);
  return text;
}

bool TransferItemShown::Update(int newItem, int newSecond, int newThird, std::string& text) {
  // The fields start at -1, so the first real item always counts as a change. When nothing
  // changed, text is left untouched.
  if (newItem == item && newSecond == second && newThird == third) return false;
  item = newItem, second = newSecond, third = newThird;
  char buf[48];
  std::snprintf(buf, sizeof buf, "Item %02d.%02d.%02d", item, second, third);
  text = buf;
  return true;
}

int SetupBeeperSimulation(int enableSpeaker) {
  // Only 0 stops the audio threads; the other choices leave them alone.
  if (enableSpeaker == 0) AUDIO_W32_StopThreads();
  Beeper_SetMidiMode(enableSpeaker == 2);
  if (enableSpeaker != 2) {
    MidiBeep_Close();
    return 1;
  }
  if (!MidiBeep_Open()) {
    LogMessage(LOG_WARNING, "Problem: Could not open the MIDI Synth; can't simulate beeper.");
    // Takes back the mode set above, which would otherwise send beeps to a synthesizer that is not
    // open.
    Beeper_SetMidiMode(0);   // nothing to play through: the beeper stays silent
    return 0;
  }
  MidiBeep_SetInstrument(19);
  return 1;
}
