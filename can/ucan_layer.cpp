#include "can/ucan_layer.h"
#include "platform/clock.h"

namespace { int initialised; }
uint32_t UCAN_GetTimeStamp() { return uint32_t(Plat_NowNs() / 25000); }
int UCAN_Init(const CanInterfaceSettings*) { initialised = 1; return 1; }
int UCAN_IsInitialised() { return initialised; }
