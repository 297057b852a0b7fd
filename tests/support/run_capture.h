// run_capture.h — runs a shell command to its end and returns what it printed on standard output
// (a caller that wants the errors too adds " 2>&1"), for test peers that finish by themselves. A
// terminal harness that the test talks to while it runs is a HarnessChild (harness_child.h) instead.
#pragma once
#include <cstdio>
#include <string>

// The command's standard output; *status is pclose's status (-1 when it could not be started).
inline std::string RunCapture(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}
