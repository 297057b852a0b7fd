// sys_yield.h — cooperative waiting of the simulated terminal: every wait and busy loop records what
// the terminal is busy with and lets the host run (its windows stay alive).
#pragma once
void SIM_YieldToHost(const char* activity);   // records the activity (15 characters) and yields
const char* SIM_CurrentActivity();
