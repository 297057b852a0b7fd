// can_logger.h — the CAN logger and snooper of the simulated terminal.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void CanLog_RequestConfigReload();
void CanLogInit();
void CanLog_ResetRx();
int  CanLog_IsRunning();
void CanLogStop();
void CanLogRebuildIdTable();
void CanLogHdlr();
void CanLog_10msTick();
void Snooper_EndScreenMode();
int  Snooper_ScreenActive();
int  Snooper_HandleKey(int key);
void Snooper_ScreenStep();
#include <cstdint>
// The display language's logger. and snoop. components; until the logger lands they read 0.
int32_t CalcLogger(int mode);
int32_t CalcSnoop(int mode);
