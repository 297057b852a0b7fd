// host_yield.h — the hook through which the simulated terminal's wait loops let the host run.
// The window side installs a hook that processes pending window events; headless runs leave it
// empty. The hook is called on the GUI thread only.
#pragma once

using Plat_YieldHook = void (*)();
void Plat_SetYieldHook(Plat_YieldHook hook);   // nullptr removes it
void Plat_Yield();                             // calls the hook when one is set
