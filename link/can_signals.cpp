#include "link/can_signals.h"

void CanSig_Reset() {}
void CanSig_ResetRxTable() {}
int CanSig_RegisterRxIds() { return 1; }
void CanSig_Update() {}
void CanTxMsg(int) {}
uint16_t CanSig_Timeout;
