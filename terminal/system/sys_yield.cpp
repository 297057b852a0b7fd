#include "terminal/system/sys_yield.h"
#include <cstdio>
#include "platform/clock.h"
#include "platform/host_yield.h"
#include "terminal/core/terminal_start.h"

namespace { char activity[16]; }
void SIM_YieldToHost(const char* name) {
  if (name) std::snprintf(activity, sizeof activity, "%s", name);
  Plat_Yield();
}
const char* SIM_CurrentActivity() { return activity; }
void wait_1sec() {
  for (int i = 0; i < 20 && !TerminalTerminating; ++i) {
    SIM_YieldToHost(nullptr);
    Plat_SleepMs(50);
  }
}
