// What the tests of saving and loading whole applications share: the file text without its time
// stamp, and the warnings and errors logged since the trace history was last cleared.
#pragma once
#include <string>
#include <vector>

#include "tests/support/terminal_harness.h"

// A saved file's text without its "; Saved: " line, which is all two saves of the same application
// may differ in.
inline std::string WithoutStamp(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 9, "; Saved: ") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

inline std::vector<std::string> LoggedComplaints() {
  std::vector<std::string> found;
  for (const std::string& line : Harness_LogLines())
    if (line.find("arning") != std::string::npos || line.find("rror") != std::string::npos ||
        line.find("GUESS") != std::string::npos || line.find("limited") != std::string::npos)
      found.push_back(line);
  return found;
}
