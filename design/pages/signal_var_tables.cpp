/*
 * Rebuilds the CAN-signal tables under the transfer lock: tables first, then receive identifiers,
 * then their table.
 */
#include "design/pages/signal_var_tables.h"

#include "platform/locks.h"
#include "terminal/can/can_signals.h"
#include "terminal/host/sim_host.h"

void TakeSignalVariablesIntoTerminal() {
  CriticalSectionGuard guard(TransferLock);
  CanSig_BuildTables(1);
  CanSig_RegisterRxIds();
  CanSig_BuildRxIdTable();
}
