// prot_can_settings.h — the terminal protocol's CAN settings that the script reads and writes
// (reception time-out of CAN signals, test message identifier and action). Received frames enter
// through HandleCanRxMsg in terminal_protocol.h.
#pragma once
#include <cstdint>

struct KLV_Prot_CanSettingsRec {
  uint16_t rxTimeout100ms;   // reception time-out of CAN signals, units of 100 ms (0 none)
  int32_t testId;            // test message identifier
  int32_t testAction;        // 0 nothing, 1 click
};
KLV_Prot_CanSettingsRec& KLV_Prot_CanSettings();
// Stores the time-out and hands it to the CAN-signal reception (in its 10 ms units).
void KLV_Prot_SetCanRxTimeout(uint16_t units100ms);
