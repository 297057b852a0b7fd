// Running the outside CAN database tool beside our reader: a shell command's output, and the first
// Python that can import it (tests skip with a message when there is none).
#pragma once
#include <string>

#include "tests/support/run_capture.h"

inline std::string RunCommand(const std::string& command, int* status) { return RunCapture(command, status); }

// The first Python that imports canmatrix, or "".
inline std::string FindPython() {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    int status = 0;
    RunCommand(std::string(candidate) + " -c 'import canmatrix.formats' >/dev/null 2>&1", &status);
    if (status == 0) return candidate;
  }
  return "";
}
