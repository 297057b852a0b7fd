#include "can/can_simulator.h"

namespace { int updateRequest; }
int CanSim_UpdateRequested() { return updateRequest; }
void CanSim_ClearUpdateRequest() { updateRequest = 0; }
void CanSim_OnDisplayBreakpoint(const char*) {}
void CanSim_OnDisplayResumed() {}
