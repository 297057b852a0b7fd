// hardware.h — the simulated terminal's hardware layer: configuration memory, clock RAM, key matrix, housekeeping.
#pragma once
#include <cstdint>
void HW_InitDefaults();
int  BIOS_ReadConfigEeprom();                 // number of read errors (bios.cpp)
void HW_SetPowerGoodInput(int on);
void HW_MeasureTempAndVsup();                 // sim_hardware.cpp
uint32_t ReadKeyMatrix();                     // bit n = key n + 1 pressed
#include "terminal/system/sys_components.h"
