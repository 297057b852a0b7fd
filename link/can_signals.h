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
// The identifier word of a CAN-signal variable: identifier, bit 29 extended, bus index in bits 30..31;
// 0 for other variables. Setting it makes the variable a CAN-signal variable.
uint32_t CanSig_GetVarCanId(int var);
void     CanSig_SetVarCanId(int var, uint32_t idWord);
// The display language's signals. components; until the signal tables land they read 0.
int32_t CalcSignalsComponent(int mode);
