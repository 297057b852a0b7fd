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

// What the main timer does when the mode changed (installed as its showDayNight hook by
// DayNight_InstallTimerHook): DayNightBoldLabel becomes the mode (0 "Day" bold, 1 "Night" bold),
// the window's label hook runs, and 0x84 is ORed into UpdateRequestFlags so that the overview shows
// the pages in the new colours.
extern int DayNightBoldLabel;   // -1 before the first tick
void DayNight_ShowMode(int night);
void DayNight_InstallTimerHook(void (*showLabels)(int night));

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
// Takes all seven colours, or none: the refusal (naming the field and what a colour is) when one is
// no colour, empty when taken.
std::string PageColourForm_Ok(const std::string texts[PAGE_COLOUR_SETTINGS], int32_t settings[PAGE_COLOUR_SETTINGS]);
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
