// translation_table.cpp — the dictionary: every user-visible text of the tool in English, German
// and French, one row each. An empty text means no translation in that language; the table ends
// with a row of null pointers. The rows stand in three files by kind (messages, menus, windows);
// new texts are added to the file of their kind, in any order. The first row of an English text
// that has a target text wins, so a text already in the table is changed where it stands.
#include "shell/translation.h"

const TranslationRow TranslationTable[] = {
#include "shell/translation_rows_messages.inc"
#include "shell/translation_rows_menus.inc"
#include "shell/translation_rows_windows.inc"
    {{nullptr, nullptr, nullptr}},
};
