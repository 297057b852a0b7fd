/*
 * Chooses between the English text, a given German one and the dictionary's form; while a
 * dictionary hook is null, its English text is returned unchanged.
 */
#include "debug/debug_language.h"

const char* (*DebugTranslate)(const char* english) = nullptr;

const char* DebugText(int language, const char* english, const char* german) {
  if (language == 49 && german) return german;
  if (language == 1 || !DebugTranslate) return english;
  return DebugTranslate(english);
}

std::string (*DebugTranslateBuilt)(const std::string& english) = nullptr;

std::string DebugBuiltText(const std::string& english) {
  return DebugTranslateBuilt ? DebugTranslateBuilt(english) : english;
}
