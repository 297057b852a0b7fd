#include "platform/host_yield.h"

namespace {
Plat_YieldHook yieldHook = nullptr;
bool inYield = false;
}

void Plat_SetYieldHook(Plat_YieldHook hook) { yieldHook = hook; }

void Plat_Yield() {
  // A hook that ends up waiting inside the terminal again must not recurse without end.
  if (!yieldHook || inYield) return;
  inYield = true;
  yieldHook();
  inYield = false;
}
