// terminal_harness — runs the simulated terminal headless and prints what it shows.
// Everything it prints goes to standard output, one item per line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/terminal_harness.h"

namespace {
const char kHelp[] =
    "usage: terminal_harness [APPFILE] [--ticks N] [--save OUT] [--png OUT] [--log] [--text]\n"
    "                        [--var NAME]... [--key NAME@TICK]... [--touch X,Y@TICK]... [--can ID#HEXDATA@TICK]...\n"
    "\n"
    "Boots the simulated terminal with no window in virtual time (as the tool does at start-up,\n"
    "then \"Run\"), loads APPFILE (.klv or .rxb) when given, and runs N main-timer ticks of 50 ms\n"
    "(default 20); each tick catches up the terminal's 10 ms clock and runs one main-task pass.\n"
    "\n"
    "  --ticks N            number of 50 ms ticks to run\n"
    "  --save OUT           write the loaded application back to OUT through the application-file writer\n"
    "  --png OUT            write the frame buffer as the emulator shows it (24-bit RGB PNG)\n"
    "  --log                print the trace history's text lines\n"
    "  --text               print the rows of the terminal's text screen\n"
    "  --var NAME           print NAME=value of a display variable after the run\n"
    "  --key NAME@TICK      press and release a key at a tick\n"
    "  --touch X,Y@TICK     touch the screen at LCD coordinates at a tick\n"
    "  --can ID#HEX@TICK    receive a CAN frame at a tick (ID in hex, 8 digits = extended)\n"
    "  --help               this text\n"
    "\n"
    "After the run it prints the run mode, the virtual time and the 10 ms tick count.\n"
    "Options whose part of the terminal is not built yet say so and exit with status 2.\n"
    "Exit status: 0 ok, 1 bad usage or a failed output file, 2 option not available yet.\n";

int NotYet(const char* option, const char* what) {
  std::printf("terminal_harness: %s is not available yet: %s has not landed\n", option, what);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  HarnessBootOptions boot;
  int ticks = 20;
  const char* png = nullptr;
  bool log = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::printf("terminal_harness: %s needs a value\n", name);
        std::exit(1);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--ticks") {
      ticks = std::atoi(value("--ticks"));
      if (ticks < 0) ticks = 0;
    } else if (a == "--png") {
      png = value("--png");
    } else if (a == "--log") {
      log = true;
    } else if (a == "--save") {
      value("--save");
      return NotYet("--save", "the application-file writer");
    } else if (a == "--text") {
      return NotYet("--text", "the text screen");
    } else if (a == "--var") {
      value("--var");
      return NotYet("--var", "the variable tables");
    } else if (a == "--key") {
      value("--key");
      return NotYet("--key", "the keyboard driver");
    } else if (a == "--touch") {
      value("--touch");
      return NotYet("--touch", "the touch input");
    } else if (a == "--can") {
      value("--can");
      return NotYet("--can", "the CAN layer");
    } else if (!a.empty() && a[0] == '-') {
      std::printf("terminal_harness: unknown option %s (see --help)\n", a.c_str());
      return 1;
    } else if (!boot.appFile) {
      boot.appFile = argv[i];
    } else {
      std::printf("terminal_harness: only one application file may be given\n");
      return 1;
    }
  }
  if (boot.appFile) return NotYet("APPFILE", "the application-file reader");

  Harness_Boot(boot);
  Harness_Tick(ticks);
  int status = 0;
  if (log)
    for (const std::string& line : Harness_LogLines()) std::printf("%s\n", line.c_str());
  if (png) {
    std::string error;
    if (!Harness_WritePng(png, &error)) {
      std::printf("terminal_harness: %s\n", error.c_str());
      status = 1;
    }
  }
  std::printf("run mode %d\n", int(RunMode));
  std::printf("virtual time %lld ms\n", static_cast<long long>(Harness_ElapsedMs()));
  std::printf("10 ms ticks %u\n", TIM_Get10msTicks());
  Harness_Shutdown();
  return status;
}
