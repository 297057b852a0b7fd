// main_utilities_qt.h — the main window's helpers that fill and select list and combo boxes. Each
// fill raises the change-event suppression around itself, so the boxes' handlers do not react.
#pragma once
#include <cstdint>

class QComboBox;
class QListWidget;

// Clears the list and adds the texts (null-terminated array); the last text that is a prefix of
// `given` is selected (none for a null `given`).
void FillListBoxFromStrings(QListWidget* list, const char* const* texts, const char* given);
// Selects the first item equal to the text (case-sensitive); 1 when found.
int  SelectListBoxItem(QListWidget* list, const char* text);
// One line per used entry of the 64 external file references (28 bytes each).
void ListExternalFileRefs(QListWidget* list, const uint8_t* table);
// The help languages whose start page exists; `selected` is selected when installed.
void FillHelpLanguageCombo(QComboBox* combo, const char* helpPageFile, int selected);
