#include "shell/translation.h"

#include <cstring>

TranslationStateRec TranslationState = {1, 0, 0, 0, 1, {0}, 1, 0};
int32_t& LanguageCode = TranslationState.languageCode;

int LanguageColumn(int code) {
  switch (code) {
    case 49: return 1;
    case 33: return 2;
    default: return 0;
  }
}

int SetLanguage(int code) {
  if (code != 1 && code != 49 && code != 33) return 0;
  TranslationState.languageCode = code;
  TranslationState.targetColumn = LanguageColumn(code);
  return 1;
}

namespace {
// The dictionary's text in the current language, or null when it has none; nothing else changes.
const char* LookUp(int sourceColumn, const char* text) {
  const int target = TranslationState.targetColumn;
  for (const TranslationRow* row = TranslationTable;; ++row) {
    const char* from = row->text[sourceColumn];
    const char* to = row->text[target];
    if (!from || !to) break;
    // A row without a text in the target language does not end the search: a later row with the
    // same source text may have one.
    if (to[0] && std::strcmp(from, text) == 0) return to;
  }
  return nullptr;
}
}  // namespace

const char* TranslateString(int sourceColumn, const char* text) {
  TranslationStateRec& st = TranslationState;
  st.translated = 1;
  if (st.testMode) st.lastUntranslated[0] = 0;
  if (!text || sourceColumn == st.targetColumn) return text;
  if (sourceColumn < 0 || sourceColumn > 2) return text;
  if (text[0] == '_') ++text;
  if (std::strlen(text) <= 2) return text;
  if (const char* to = LookUp(sourceColumn, text)) return to;
  st.translated = 0;
  std::strncpy(st.lastUntranslated, text, sizeof st.lastUntranslated - 1);
  st.lastUntranslated[sizeof st.lastUntranslated - 1] = 0;
  return text;
}

const char* TranslateFromAnyThread(const char* text) {
  if (!text || TranslationState.targetColumn == 0 || std::strlen(text) <= 2) return text;
  const char* to = LookUp(0, text);
  return to ? to : text;
}

const char* SelectLanguageText(const char* const* row) {
  if (!row) return "n/a";
  const char* t = row[TranslationState.targetColumn];
  if (t && t[0]) return t;
  return row[0] ? row[0] : "n/a";
}

