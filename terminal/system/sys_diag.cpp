#include "terminal/system/sys_diag.h"

void SysDiag_Reset() {}
void SysDiag_InitGuards() {}
int SysDiag_ShowWatchValue() { return 0; }
int CheckDataIntegrity(int, int) { return 0; }
