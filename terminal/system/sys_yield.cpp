/*
 * Keeps the last reported activity in one shared buffer and yields to the host.
 */
#include "terminal/system/sys_yield.h"
#include <cstdio>
#include "platform/clock.h"
#include "platform/host_yield.h"
#include "terminal/core/terminal_start.h"

namespace { char activity[16]; }
void SIM_YieldToHost(const char* name) {
  // Null keeps the previous name.
  if (name) std::snprintf(activity, sizeof activity, "%s", name);
  Plat_Yield();
}
const char* SIM_CurrentActivity() { return activity; }
