// sim_inputs.h — the simulated terminal's inputs that a PC lacks, driven from the Options menu: four
// analog inputs that follow stimulus expressions at every main-timer tick, the memory card, and the
// sources and sample rate of the eight data-acquisition channels. Also the menu captions that show
// their state. Plain logic: the Options menu's window code asks for the texts and calls these.
#pragma once
#include <cstdint>
#include <string>

constexpr int SIM_ANALOG_INPUTS = 4;

// The four input values as the terminal reads them (0..1023 for 0..100 %, not limited).
int32_t SimAnalogInputValue(int n);            // 0 outside 0..3
// Evaluates the four stimulus expressions (ToolSettings.SimAnalogInput) and feeds the values to
// the terminal and its data acquisition. An expression that fails keeps its input's value.
void SimulateAnalogInputs();

// DAQ channel sources: the code for an entered text (1..255 variable, 1000..1008 analog and mic,
// 1010..1021 digital, frequency and counter inputs), or -1 when the text names nothing usable.
int32_t DaqSourceFromText(const char* text);
std::string DaqSourceText(int32_t code);       // the editable text of a source, "" for unused
// Why a text typed for a DAQ channel whose source reads `current` is not taken (quoting it, naming
// what a source is and that the channel stays as it was); "" for the current text or a source.
std::string DaqSourceRefusal(const std::string& text, const std::string& current);
// Puts the source for an entered text on channel 0..7 (clamped): detaches the old source, attaches
// the new one and reassigns the channels. Returns 1 when the source changed, 0 when it was kept.
int SetDaqChannelSource(int channel, const char* text);
int32_t DaqChannelSourceCode(int channel);     // the channel's source after the last assignment

// The memory card item: toggles the simulated card; returns 1 when it is now inserted.
int ToggleSimMemoryCard();

// Captions the Options menu shows when it opens (in the current language).
struct SimInputCaptions {
  std::string memoryCard;
  std::string analogMenu, analogItem[SIM_ANALOG_INPUTS];
  std::string daqMenu, daqRateItem, daqItem[8];
};
SimInputCaptions BuildSimInputCaptions();

// Texts of the edit dialogs (caption, first label, second label) in the current language.
struct SimInputDialogTexts { std::string caption, label1, label2; };
SimInputDialogTexts AnalogInputDialogTexts(int n);
SimInputDialogTexts DaqSourceDialogTexts(int channel);
SimInputDialogTexts DaqRateDialogTexts();
