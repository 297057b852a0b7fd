// day_night.h — the day/night view of the simulated display, the colour template of the tool
// ("Default Colours for New Display Pages") and harmonising the colours of one page or of all
// pages from it.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/core/app_data.h"

// The view switches; each returns the mode now shown (0 day, 1 night).
int MI_ToggleDayNightClick();
int Lab_PageAtDaylightClick();
int Lab_PageAtNightClick();

// The main timer's watch of the mode: true when the mode changed since the last call; then 0x84 is
// ORed into UpdateRequestFlags so that the overview shows the pages in the new colours. *night
// receives the mode (the label of the active mode is shown bold).
bool DayNight_TimerCheck(int* night);
void DayNight_ResetWatch();

// The seven template colours in the dialog's order: page text and background by day, by night,
// button foreground, button background and its second (gradient) colour.
constexpr int PAGE_COLOUR_SETTINGS = 7;
extern const char* const PageColourSettingNames[PAGE_COLOUR_SETTINGS];
struct PageColourFormView {
  std::string text[PAGE_COLOUR_SETTINGS];
  int upDown[PAGE_COLOUR_SETTINGS];   // the palette index 0..15, else -1
};
PageColourFormView PageColourForm_Show(const int32_t settings[PAGE_COLOUR_SETTINGS]);
// OK: every edit's text is parsed with the setting's value as fallback (an unreadable text keeps it).
void PageColourForm_Ok(const std::string texts[PAGE_COLOUR_SETTINGS], int32_t settings[PAGE_COLOUR_SETTINGS]);
// The double click: the 8-bit colour the picker starts with, and the text of a picked colour.
int PageColourForm_PickerStart(const std::string& text);
std::string PageColourForm_PickedText(int colour8);

// The window installs the dialog; it returns the modal result minus 1 (0 for OK). Headless: Cancel.
using PageColourDialogFn = int (*)();
void DayNight_SetPageColourDialog(PageColourDialogFn fn);
int ShowPageColourDialog();

// Edit menu: harmonise the current page (with an undo copy) or, after a question, all pages.
// Each returns 1 when pages were harmonised.
int MI_HarmonizeColoursClick();
int MI_HarmonizeAllColoursClick();
