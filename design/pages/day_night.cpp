// day_night.cpp — day/night view, colour template dialog model and the page colour harmoniser.
#include "design/pages/day_night.h"

#include <algorithm>

#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "link/editor_helpers.h"
#include "link/line_templates.h"
#include "terminal/host/sim_host.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/display/page_state.h"

namespace {
// Null until DayNight_InstallTimerHook sets it; DayNight_ShowMode checks for that.
void (*ShowLabels)(int night) = nullptr;
PageColourDialogFn PageColourDialog = nullptr;

std::string FirstChars(const std::string& text, size_t n) { return text.substr(0, n); }

// Opens the colour dialog when the first harmonized colour is still COLOR_DEFAULT. Only that
// colour is tested, so the other settings do not bring the dialog up.
void HarmonizeTemplateCheck() {
  if (static_cast<uint32_t>(ToolSettings.HarmonizedColours[0]) == COLOR_DEFAULT) ShowPageColourDialog();
}
}  // namespace

// Returns the mode read back after the switch and not the one asked for, so a caller shows what is
// really in force.
int MI_ToggleDayNightClick() {
  SelectDayNightColors(DayNightMode() ? 0 : 1);
  return DayNightMode();
}
int Lab_PageAtDaylightClick() {
  SelectDayNightColors(0);
  return DayNightMode();
}
int Lab_PageAtNightClick() {
  SelectDayNightColors(1);
  return DayNightMode();
}

// -1 until a mode is first shown, then 0 for day or 1 for night.
int DayNightBoldLabel = -1;

// Runs through MainTimerHook once installed. Any nonzero night counts as 1, and the mode is
// remembered even when no label routine is set.
void DayNight_ShowMode(int night) {
  DayNightBoldLabel = night ? 1 : 0;
  if (ShowLabels) ShowLabels(DayNightBoldLabel);
  UpdateRequestFlags |= 0x84;
}

void DayNight_InstallTimerHook(void (*showLabels)(int night)) {
  ShowLabels = showLabels;
  MainTimerHook.showDayNight = &DayNight_ShowMode;
}

// The order is shared with the settings array, the form's fields and the names in
// PageColourForm_Ok, which are all matched by index. A change here must be made there too.
const char* const PageColourSettingNames[PAGE_COLOUR_SETTINGS] = {
    "Foreground_Day", "Background_Day",  "Foreground_Night",  "Background_Night",
    "ButtonForeground", "ButtonBackground1", "ButtonBackground2"};

PageColourFormView PageColourForm_Show(const int32_t settings[PAGE_COLOUR_SETTINGS]) {
  PageColourFormView view;
  for (int i = 0; i < PAGE_COLOUR_SETTINGS; ++i) {
    const tColor c = static_cast<tColor>(settings[i]);
    // Only the plain numbers 0..15 have an up-down position: 12 gives 12, while 0x1000005 gives -1
    // and shows as text alone.
    view.upDown[i] = c <= 15 ? static_cast<int>(c) : -1;
    view.text[i] = DisplayColorToText(c);
  }
  return view;
}

// Returns an empty string when all fields are taken, else a translated message naming the first
// field that failed.
std::string PageColourForm_Ok(const std::string texts[PAGE_COLOUR_SETTINGS], int32_t settings[PAGE_COLOUR_SETTINGS]) {
  // A text that is no whole colour is refused, and no colour is taken: reading it up to where it
  // stops being one would take "1" of "1e40", and one that reads as none kept the old colour
  // without a word. An empty field keeps its colour.
  static const char* const names[PAGE_COLOUR_SETTINGS] = {
      "Text colour",        "Background colour", "Text colour at night",        "Background colour at night",
      "Button text colour", "Button background colour", "Button second background colour"};
  int32_t taken[PAGE_COLOUR_SETTINGS];
  for (int i = 0; i < PAGE_COLOUR_SETTINGS; ++i) {
    tColor c = static_cast<tColor>(settings[i]);
    // A field of blanks skips the parser, so c keeps the value loaded from settings.
    if (texts[i].find_first_not_of(" \t") != std::string::npos && !ParseWholeDisplayColor(texts[i].c_str(), &c))
      return FillIn(TranslateString("%s: \"%s\" is no colour (a number 0..255, -1, -2, #RRGGBB, #rgb or a name); the colours stay as they were."),
                    {TranslateString(names[i]), texts[i]});
    taken[i] = static_cast<int32_t>(c);
  }
  // Copied only after the last field has passed, which keeps the caller's array whole when a late
  // field is refused.
  std::copy(taken, taken + PAGE_COLOUR_SETTINGS, settings);
  return {};
}

// Reads at most 40 characters of the field and reduces the colour to the picker's range 0..255.
int PageColourForm_PickerStart(const std::string& text) {
  const std::string t = FirstChars(text, 40);
  const tColor c = PaletteIndexToColor8(ParseDisplayColor(t.c_str(), nullptr, 255));
  return static_cast<int>(c & 0xFF);
}

std::string PageColourForm_PickedText(int colour8) {
  // The offset keeps picked colours apart from the plain numbers 0..15: colour 5 becomes
  // 0x1000005, which PageColourForm_Show does not take for an up-down position.
  return DisplayColorToText(static_cast<tColor>((colour8 & 0xFF) + 0x1000000));
}

void DayNight_SetPageColourDialog(PageColourDialogFn fn) { PageColourDialog = fn; }
int ShowPageColourDialog() { return PageColourDialog ? PageColourDialog() : IDCANCEL - 1; }

int MI_HarmonizeColoursClick() {
  EEP_PageDef* page = PageDesign_ValidPage(CurrentPageNr) ? APPL_GetPage(CurrentPageNr) : nullptr;
  if (!page) return 0;
  LeaveGraphicEditor();
  // The copy must be taken before HarmonizePageColors, so that it holds the page with its old
  // colours. Its page number is stored with it, because the copy belongs to that page alone.
  std::memcpy(&SelectedPageCopy, page, sizeof SelectedPageCopy);
  SelectedPageCopyNr = CurrentPageNr;
  HarmonizeTemplateCheck();
  HarmonizePageColors(page);
  MarkProgramModified();
  RefreshAllTabs(0x77);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

int MI_HarmonizeAllColoursClick() {
  const int answer = Dialogs().MessageBox(
      EnglishOrGerman("This function sets the default foreground- and background colour\r\n"
                      "on all pages, for day and night mode, to the 'harmonized' colours.\r\n"
                      "Are you sure you want to do this, for ALL pages ?",
                      "Diese Funktion setzt die Standard-Vorder- und Hintergrundfarbe\r\n"
                      "auf allen Seiten, fuer Tag- und Nachtmodus, auf die 'harmonisierten' Farben.\r\n"
                      "Wollen Sie das wirklich fuer ALLE Seiten tun ?"),
      EnglishOrGerman("Harmonize display colours ...", "Anzeigefarben harmonisieren ..."),
      MB_YESNOCANCEL | MB_ICONQUESTION);
  // No and Cancel both end here, before anything has been touched.
  if (answer != IDYES) return 0;
  LeaveGraphicEditor();
  // Checked once before the loop, so the dialog opens at most once and not for each page.
  HarmonizeTemplateCheck();
  const int count = APPL_GeneralSettings().nr_display_pages;
  // Stops at 256 pages even if the settings name more, and skips numbers for which APPL_GetPage
  // gives no page.
  for (int i = 0; i < count && i < 256; ++i)
    if (EEP_PageDef* page = APPL_GetPage(i)) HarmonizePageColors(page);
  MarkProgramModified();
  RefreshAllTabs(0x77);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}
