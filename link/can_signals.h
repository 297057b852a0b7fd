// can_signals.h — mapping of CAN signals onto variables: transmit and receive tables.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void CanSig_Reset();
void CanSig_ResetRxTable();
int  CanSig_RegisterRxIds();   // 1 all registered
void CanSig_Update();          // received signal frames into variables, signal transmissions
void CanTxMsg(int flag);
#include <cstdint>
// signals.timeout of the display language: reception time-out of CAN-signal variables in 10 ms
// ticks, 0 = none.
extern uint16_t CanSig_Timeout;
