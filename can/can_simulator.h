// can_simulator.h — the CAN simulator: signal stimuli, conditional actions, buttons.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  CanSim_UpdateRequested();     // the simulator asked for a protocol and variable pass
void CanSim_ClearUpdateRequest();
// A display or script breakpoint pauses a running simulation (when its option asks for it); the
// next run resumes it.
void CanSim_OnDisplayBreakpoint(const char* what);
void CanSim_OnDisplayResumed();
// A frame the terminal sent (direction 2: by its script), for the simulator's view of the bus: kept in
// a ring of 64 (the oldest is overwritten) that CanSim_ReadSeenFrame drains oldest first.
struct CanFrame;
void CanSim_QueueSeenFrame(int bus, const CanFrame* frame, int direction);
int  CanSim_ReadSeenFrame(CanFrame* frame, int* bus, int* direction);   // 1 when one was waiting
