// sys_diag.h — the diagnostic pages, the script watch entry and the data-integrity guards.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void SysDiag_Reset();
void SysDiag_InitGuards();
int  SysDiag_ShowWatchValue();                  // 1 when shown
int  CheckDataIntegrity(int caller, int line);  // 0 when intact
