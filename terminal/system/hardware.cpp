#include "terminal/system/hardware.h"
#include <cstdio>
#include "platform/clock.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/sys_yield.h"

void HW_InitDefaults() {}
int BIOS_ReadConfigEeprom() { return 0; }
void BIOS_SetCrashLocator(const char* name, int line) {
  Crash.marker = CRASH_RECORD_VALID;
  std::snprintf(Crash.name, sizeof Crash.name, "%s", name ? name : "");
  Crash.line = line;
}
int BIOS_WriteRtcRam(int cell, int) { return cell >= 0 && cell <= 255 ? 1 : 0; }
int BIOS_WriteRtcRamMarker(int value) { return BIOS_WriteRtcRam(18, value) ? value : 0; }
void HW_SetPowerGoodInput(int) {}
void HW_MeasureTempAndVsup() { TimState.housekeepingCountdown = 20; }
uint32_t ReadKeyMatrix() { return 0; }
void BIOS_Idle10ms() {
  SIM_YieldToHost(nullptr);
  Plat_SleepMs(10);
}
