/*
 * Holds one shared record; a time-out written straight into it does not reach CanSig_Timeout.
 */
#include "terminal/protocol/prot_can_settings.h"

#include "terminal/can/can_signals.h"

namespace {
KLV_Prot_CanSettingsRec settings{0, 204, 0};
}  // namespace

KLV_Prot_CanSettingsRec& KLV_Prot_CanSettings() { return settings; }

void KLV_Prot_SetCanRxTimeout(uint16_t units100ms) {
  settings.rxTimeout100ms = units100ms;
  uint32_t ticks = uint32_t(units100ms) * 10;
  // Capped, since 7000 gives 70000 ticks, which would wrap to 4464.
  CanSig_Timeout = uint16_t(ticks > 0xFFFF ? 0xFFFF : ticks);
}
