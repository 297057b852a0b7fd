// terminal_text.h — texts of the application (stored in the terminal's DOS character set) as the
// editors show them (UTF-8) and back. The DOS table is one-to-one, so a text the user did not change
// comes back byte for byte; every page editor converts through this pair.
#pragma once
#include <string>

std::string TerminalTextToUtf8(const char* text, int maxBytes);
// Writes at most size - 1 bytes and terminates; characters the DOS set lacks become '?'.
void Utf8ToTerminalText(const std::string& text, char* out, int size);
