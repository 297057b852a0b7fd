// sys_yield.h — cooperative waiting of the simulated terminal: every wait lets the host run.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void SIM_YieldToHost(const char* activity);   // records the activity (15 characters) and yields
const char* SIM_CurrentActivity();
