// debug_language.h — the texts of the emulator and debugging windows in the user's language. The
// German form stands beside the English one where a text is made; any other language comes from the
// tool's dictionary, which the tool hands in at its start (without it the English text is shown).
#pragma once

// The dictionary's form of an English text in the current language (the text itself when it has
// none); usable from any thread. Null until the tool installs it.
extern const char* (*DebugTranslate)(const char* english);

// The text in the language with this code: 1 the English one, 49 the German form given (the
// dictionary's without one), any other the dictionary's form of the English text (0: the tool's
// language of the moment).
const char* DebugText(int language, const char* english, const char* german = nullptr);

#include <string>

// The dictionary's form of a text built from an English format and its values (a message of the
// terminal, a status line): the text itself without one. Null until the tool installs it.
extern std::string (*DebugTranslateBuilt)(const std::string& english);
// The built text in the tool's language of the moment.
std::string DebugBuiltText(const std::string& english);
