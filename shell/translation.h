// translation.h — run-time translation of the tool's texts into the chosen user-interface language.
// Texts are written in English everywhere; TranslateString looks them up in the dictionary
// (translation_table.cpp). Returned texts are either the caller's own text or point into the
// dictionary, so they stay valid for the whole run and are never freed.
#pragma once
#include "platform/fill_in.h"
#include <cstdint>
#include <initializer_list>
#include <string>

// One dictionary row: the same text in English, German and French; "" = no translation.
struct TranslationRow {
  const char* text[3];
};
extern const TranslationRow TranslationTable[];   // ends with a row of null pointers

struct TranslationStateRec {
  int32_t languageCode;        // 1 English, 49 German, 33 French
  int32_t targetColumn;        // column of the current language
  int32_t formsSourceColumn;   // column the open windows showed when TranslateAllForms last ran
  int32_t testMode;            // [ToolSettings] LanguageTestMode
  int32_t translated;          // 1 = the last lookup found its text or had nothing to do
  char    lastUntranslated[256];
  int32_t formsLanguage;       // language code the windows show
  int32_t untranslatedCount;   // reports since TranslateAllForms last started
};
extern TranslationStateRec TranslationState;
extern int32_t& LanguageCode;  // the current language code

int LanguageColumn(int code);                      // 1 -> 0, 49 -> 1, 33 -> 2, anything else 0
int SetLanguage(int code);                         // 1 when accepted (1, 49, 33), else 0 and nothing changes
const char* TranslateString(int sourceColumn, const char* text);
inline const char* TranslateString(const char* text) { return TranslateString(0, text); }
// The same lookup of an English text for texts that worker threads show (transfer progress): it
// leaves the translation state alone, which only the GUI thread keeps.
const char* TranslateFromAnyThread(const char* text);
// A text another part built from an English format of the dictionary and its values (the
// terminal's messages, "Script stopped: %s near line %d"): the same sentence in the current
// language, its values in place, and a value that is itself a text of the dictionary translated
// too. A text of no row comes back as it is. Usable from any thread, as TranslateFromAnyThread.
std::string TranslateBuiltText(const std::string& text);
// A translated text with its %s places filled in order (FillIn): what was typed is never read as a format.
// A row of three ready-made texts (English, German, French): the current language's, else English.
const char* SelectLanguageText(const char* const* row);
// The long texts that exist as an English and a German version: German when the language is 49,
// the dictionary's French form of the English text when it is 33 (the English one when it has none).
inline const char* EnglishOrGerman(const char* english, const char* german) {
  if (LanguageCode == 49) return german;
  return LanguageCode == 33 ? TranslateFromAnyThread(english) : english;
}
// The texts built with numbers in them (menu captions that show a state) in the three languages:
// the current language's, English for any other.
inline const char* InUiLanguage(const char* english, const char* german, const char* french) {
  return LanguageCode == 49 ? german : LanguageCode == 33 ? french : english;
}
