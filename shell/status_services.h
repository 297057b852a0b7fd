// status_services.h — texts and small services of the main window's status: the View menu's
// captions for the diagram channel memories and the global array, the transfer item of the status
// bar, and the beeper simulation choice. Language 49 gives the German texts, every other English.
#pragma once
#include <string>

const char* ChannelWord(int count, int language);   // "channel" / "channels" ("Kanal" / "Kanäle")

// "Ch[&n] : name, 12 samples buffered, running, with DAQ[3]."
std::string DiagramChannelCaption(int n, const char* name, int samples, bool running, int daqChannel, int language);
std::string DiagramMemoryStatus(int inUse, int running, bool paused, int language);
std::string GlobalArrayCaption(int rows, int columns, int components, int language);

// The transfer item of the status bar: a text only when one of the three numbers changed.
struct TransferItemShown {
  int item = -1, second = -1, third = -1;
  bool Update(int newItem, int newSecond, int newThird, std::string& text);
};

// Applies the beeper setting: 0 stops the audio threads; 2 plays the beeper through the MIDI
// synthesizer (instrument 19), or logs the problem when it cannot be opened; others close it.
// 1 when the choice is in effect.
int SetupBeeperSimulation(int enableSpeaker);
