// dbc_fault_injection.h — bad statements put into a good DBC text, for the tests and the benchmark
// of files from the field.
#pragma once
#include <string>

inline int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The text with one bad statement after every `every`-th line: a signal whose range lacks its ']'
// where the signals of a message go on, else an attribute value whose message identifier is a
// word. *badSignals: how many of them are signals.
inline std::string InjectBadStatements(const std::string& text, int every, int* badSignals) {
  std::string out;
  out.reserve(text.size() + text.size() / size_t(every));
  int lines = 0, signals = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    out.append(text, pos, end - pos);
    pos = end;
    if (++lines % every) continue;
    if (text.compare(pos, 5, " SG_ ") == 0) {
      out += " SG_ Bad" + std::to_string(lines) + " : 0|8@1+ (1,0) [0|255 \"\" GW\n";
      ++signals;
    } else {
      out += "BA_ \"GenMsgCycleTime\" BO_ x" + std::to_string(lines) + " 100;\n";
    }
  }
  if (badSignals) *badSignals = signals;
  return out;
}
