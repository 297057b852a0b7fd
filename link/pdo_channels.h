// pdo_channels.h — the four PDO channels of the simulated terminal.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
#include "can/can_frame.h"
struct PdoChannelRt {
  uint16_t msgCounter;
  CanFrame frame;
  uint8_t  newData;        // 255 when a frame arrived
  uint8_t  sent;           // 255 after each send
  int32_t  changed;
  uint8_t  syncCount;
  uint16_t eventReload;
  uint16_t eventCountdown; // 10 ms ticks
  uint8_t  sendRequest;
};
extern PdoChannelRt PdoChannels[4];
// 1 when transmit channel ch (0..3) is enabled and bit 0 of its flags asks for the status frame.
int PDO_TxChannelSendsStatus(int ch);

// Variable values carried in PDOs: ExtractVarValue takes the raw value of variable n from an arrived
// PDO (1 taken); InsertVarValue hands variable n's raw output to its transmit PDO and clears the
// variable's transmission-pending bit.
int PDO_ExtractVarValue(int n);
void PDO_InsertVarValue(int n);
