// hardware.h — the simulated terminal's hardware layer: configuration memory, clock RAM, key matrix, housekeeping.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
void HW_InitDefaults();
int  BIOS_ReadConfigEeprom();                 // number of read errors
void HW_SetPowerGoodInput(int on);
void HW_MeasureTempAndVsup();                 // sim_hardware.cpp
uint32_t ReadKeyMatrix();                     // bit n = key n + 1 pressed
// The display language's sys. components (mode 0x20 read, 0x40 assign); until the system
// components module lands every component reads 0.
int32_t CalcSys(int mode);
