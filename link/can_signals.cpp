/*
 * Converts between a variable's definition and a single word that holds its CAN identifier and
 * bus.
 */
#include "link/can_signals.h"

void CanSig_Reset() {}
void CanSig_ResetRxTable() {}
int CanSig_RegisterRxIds() { return 1; }
void CanSig_Update() {}
void CanTxMsg(int) {}
uint16_t CanSig_Timeout;

#include "terminal/core/app_data.h"

uint32_t CanSig_GetVarCanId(int var) {
  const EEP_VarDef* d = VAR_GetDef(var);
  if (!d || d->channel != VAR_CHANNEL_CAN_SIGNAL) return 0;
  // The definition counts buses from 1, the word from 0: bus 2 becomes index 1, giving 0x40000000.
  // An unset bus 0 reads as index 0, the same as bus 1.
  uint32_t bus = d->sig.bus > 0 ? d->sig.bus - 1u : 0u;
  return (d->sig.idWord & 0x3FFFFFFF) | ((bus & 3) << 30);
}

// The signal tables are rebuilt from the definitions by the signal module once it lands.
void CanSig_SetVarCanId(int var, uint32_t idWord) {
  EEP_VarDef* d = VAR_GetDef(var);
  if (!d) return;
  d->channel = VAR_CHANNEL_CAN_SIGNAL;
  d->sig.idWord = idWord & 0x3FFFFFFF;
  d->sig.bus = static_cast<uint8_t>((idWord >> 30) + 1);
}

#include "terminal/script/calc_arg.h"
int32_t CalcSignalsComponent(int mode) { return CalcSkipComponent(mode); }
