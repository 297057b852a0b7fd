// can_simulator.h — the CAN simulator: signal stimuli, conditional actions, buttons.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  CanSim_UpdateRequested();     // the simulator asked for a protocol and variable pass
void CanSim_ClearUpdateRequest();
// A display or script breakpoint pauses a running simulation (when its option asks for it); the
// next run resumes it.
void CanSim_OnDisplayBreakpoint(const char* what);
void CanSim_OnDisplayResumed();
