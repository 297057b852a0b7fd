#include "terminal/system/can_logger.h"

void CanLog_RequestConfigReload() {}
void CanLogInit() {}
void CanLog_ResetRx() {}
int CanLog_IsRunning() { return 0; }
void CanLogStop() {}
void CanLogRebuildIdTable() {}
void CanLogHdlr() {}
void CanLog_10msTick() {}
void Snooper_EndScreenMode() {}
int Snooper_ScreenActive() { return 0; }
int Snooper_HandleKey(int) { return 0; }
void Snooper_ScreenStep() {}

#include "terminal/script/calc_arg.h"
int32_t CalcLogger(int mode) { return CalcSkipComponent(mode); }
int32_t CalcSnoop(int mode) { return CalcSkipComponent(mode); }
