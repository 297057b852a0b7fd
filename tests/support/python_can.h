// python_can.h — the python CAN library as an outside reader and writer of trace files for tests.
#pragma once
#include <string>

#include "tests/support/run_capture.h"

// A Python that imports python-can with its ASC reader, run outside the source tree (its can/
// folder would shadow the library); "" when there is none. Run it as "cd / && " + python + ....
inline std::string PythonWithCanAsc() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    RunCapture(std::string("cd / && ") + candidate + " -c 'import can; can.ASCReader' >/dev/null 2>&1", &status);
    if (status == 0) return candidate;
  }
  return "";
}
