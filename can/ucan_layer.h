// ucan_layer.h — the adapter-independent CAN layer: receive ring, sending, time stamps.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
struct CanInterfaceSettings;
// 32-bit count of 25 us ticks; the firmware clock and every frame time stamp use it.
uint32_t UCAN_GetTimeStamp();
int  UCAN_Init(const CanInterfaceSettings* settings);   // 1 ok
int  UCAN_IsInitialised();
