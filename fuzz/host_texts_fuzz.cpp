// The simulator host's text helpers read display texts, event definitions and expressions of
// application files: wildcard patterns, names, quoting, character sets and event names must stay
// inside their buffers whatever the text, and a check of a page line must not act.
#include <cstdint>
#include <cstring>
#include <string>

#include "link/host_text.h"
#include "link/page_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string text = input.substr(0, split);
  const std::string pattern = split == std::string::npos ? "*" : input.substr(split + 1);
  WildcardCompare(text.c_str(), pattern.c_str(), 1);
  WildcardCompare(text.c_str(), pattern.c_str(), 0);
  StrFindEx(text.c_str(), pattern.c_str(), static_cast<int>(size % 7), static_cast<int>(size & 1));

  char small[9];
  const char* p = text.c_str();
  ReadNameOrQuoted(&p, small, 8);
  if (p < text.c_str() || p > text.c_str() + text.size()) __builtin_trap();
  p = text.c_str();
  FindVarRefStart(&p);
  if (p < text.c_str() || p > text.c_str() + text.size()) __builtin_trap();
  p = text.c_str();
  SkipBracketGroup(&p);
  if (p < text.c_str() || p > text.c_str() + text.size()) __builtin_trap();

  if (QuoteText(text.c_str(), small, sizeof small) >= static_cast<int>(sizeof small)) __builtin_trap();
  char out[40];
  AnsiToTerminalCharset(text.c_str(), out, sizeof out - 1);
  TerminalCharsetToAnsi(text.c_str(), out, sizeof out - 1);
  if (EventNamesToCodes(text.c_str(), out, sizeof out - 1) > static_cast<int>(sizeof out - 1)) __builtin_trap();
  MakeAudioPath(text.c_str(), out, sizeof out);

  char edit[24] = "speed = 10";
  StrReplaceFirst(edit, sizeof edit, pattern.c_str(), text.c_str());
  StrInsertAt(edit, sizeof edit, text.c_str(), static_cast<int>(size % 12));
  if (std::strlen(edit) >= sizeof edit) __builtin_trap();

  for (int position : {0, static_cast<int>(text.size() / 2), static_cast<int>(text.size()) - 1}) {
    ExtractExpressionAt(text.c_str(), position, small, sizeof small);
    ExtractIdentifierAt(text.c_str(), position, small, sizeof small);
  }
  return 0;
}
