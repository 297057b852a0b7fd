// pdo_channels.h — the four CANopen PDO channels of the simulated terminal: receive channels take
// the frames of their identifier and unpack the variables mapped onto them; transmit channels pack
// variables into their frame and send it on SYNC, on an event timer or on request.
// Variables on channel codes 10..13 use channel 1..4; bit n of a frame is bit n % 8 of byte n / 8.
#pragma once
#include <cstdint>
#include "terminal/can/can_frame.h"

struct PdoChannelRt {
  uint16_t msgCounter;
  CanFrame frame;
  uint8_t  newData;        // 255 when a frame arrived
  uint8_t  sent;           // 255 after each send
  int32_t  changed;        // a variable was packed into the frame
  uint8_t  syncCount;
  uint16_t eventReload;    // the configured event time, ms
  uint16_t eventCountdown; // 10 ms ticks
  uint8_t  sendRequest;
  uint32_t shortFrames;    // received frames shorter than the channel's mapping: not processed
};
extern PdoChannelRt PdoChannels[4];
// The bytes a receive channel's mapped variables reach into (0 without a mapped variable).
int PDO_MappedLength(int ch);
// NMT state: 0 before boot-up, 4 stopped, 5 operational, 127 pre-operational.
extern int32_t NmtState;
extern uint32_t NmtStateTime;   // 10 ms tick of the last change
// SYNC as the display language reads it (syn.c, syn.r): the counter and the received flag.
// Nothing in the simulated terminal receives SYNC frames: both stay as reset.
struct SyncStateRec {
  uint32_t counter;
  uint8_t  received;
};
extern SyncStateRec SyncState;

// 1 when transmit channel ch (0..3) is enabled and bit 0 of its flags asks for the status frame.
int PDO_TxChannelSendsStatus(int ch);

int  PDO_DecodeVariable(int n);      // 1 unpacked, 0 not a PDO variable
int  PDO_EncodeVariable(int n);      // 1 packed, 0 for n above 254
// The variable update's names for the two.
int  PDO_ExtractVarValue(int n);
void PDO_InsertVarValue(int n);
// A received frame on an enabled receive channel's identifier is stored there; 1 when taken.
int  PDO_StoreRxFrame(const CanFrame& frame);
// Counts the event timers down; called with the terminal's 10 ms tick.
void PDO_Tick10ms();
void KLV_Prot_SendDuePdos();
void KLV_Prot_ResetNmtState();
// "Bootup", "Stopped", "Operational", "Pre-Operational", else the number in buf.
const char* NmtStateName(int state, char buf[16]);
void KLV_Prot_SetNmtState(int bus, int state);
