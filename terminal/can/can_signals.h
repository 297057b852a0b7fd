// can_signals.h — CAN-signal variables at run time: the receive slots, the sorted receive-identifier
// table, the receive FIFO that the terminal's CAN reception fills, the decoding of frames into
// variable values (byte orders, raw types, multiplexers, scaling, reception time-out) and the
// transmit messages that send variables cyclically or on change.
// Rules a caller must know:
// - Everything runs on the thread that runs the simulated terminal; the FIFO has no lock of its own.
// - A frame keeps its whole length (at most 64 bytes) on the way through; a classic frame longer than
//   8 bytes or any frame longer than 64 is cut before use, and no signal is read past a frame's end.
// - Identifier words: bits 0..28 identifier, bit 29 extended, bits 30..31 bus index. A bus byte is
//   0 (bus taken from the identifier bits), 1..4, or 255 (any bus).
#pragma once
#include <cstdint>

struct CanFrame;
struct EEP_VarDef;

constexpr int CANSIG_RX_SLOTS = 128, CANSIG_RX_IDS = 263, CANSIG_FIFO_SIZE = 1024, CANSIG_TX_MSGS = 32,
              CANSIG_TX_VARS = 32, CANSIG_VARS = 255;

struct CanRxSlot {
  uint32_t id;          // 0xFFFFFFFF free
  uint16_t count;
  uint8_t newData;      // 255 after a reception
  uint8_t muxBytes;     // bytes the multiplexer needs
  uint8_t bus;
  uint8_t length;
  uint8_t data[64];
};

struct CanRxIdEntry {
  uint32_t id;
  uint8_t bus;          // 255 any
  int32_t firstVar;     // -1 none
  int32_t slot;         // -1 none
  int32_t monitor;      // -1 none
};

struct CanRxFifoEntry {
  uint32_t id;
  uint32_t timeStamp;   // 25 us ticks
  uint16_t length;
  uint8_t data[64];
};

struct CanTxMsg {
  uint32_t id;          // 0xFFFFFFFF end of table
  uint32_t due;         // terminal clock, 25 us ticks
  uint32_t cycle;       // 25 us ticks, 0 = on change only
  uint8_t changed;
  uint8_t bus;
  int16_t vars[CANSIG_TX_VARS];   // -1 free
  uint16_t length;
  uint8_t data[64];
};

// Reception time-out of CAN-signal variables in 10 ms ticks (signals.timeout; 0 = no reload), and
// the transmit enable (signals.tx_enable).
extern uint16_t CanSig_Timeout;
extern int32_t CanSig_TxEnable;
extern uint32_t CanSig_FifoOverflows;
// Signals not decoded because the frame received ended before their last bit (the value is kept).
extern uint32_t CanSig_ShortFrameSignals;

// Bus helpers.
int      CanIdToBusIndex(uint32_t idWord);          // 0..3
int      CanBusNrToIndex(int busNr);                // 0,1 -> 0, 2 -> 1, 3 -> 2, 4 -> 3, 255 -> 255
uint32_t CanSetBusBits(uint32_t idWord, int busNr); // 1..4; other numbers clear the bits
uint32_t CanSetBusBitsByIndex(uint32_t idWord, int busIndex);
int      CanIdMatches(int bus, uint32_t tableId, uint32_t frameId);

void CanSig_ResetTables();
int  CanSig_BuildTables(int reinit);                // 0, or -1 when a variable could not be mapped
int  CanSig_RegisterRxIds();                        // 1 when the driver took all
void CanSig_BuildRxIdTable();
void CanSig_ClearRxIdSentinel();
int  CanSig_FindRxId(uint32_t idWord);              // first matching entry or -1
int  CanRxFifoPut(uint32_t idWord, uint32_t timeStamp, int length, const uint8_t* data);
int  CanSig_DecodeFrame(const CanRxFifoEntry* entry, int immediate);
int  CanSig_DecodeNow(const CanFrame* frame);
int  CanSig_ServeRx();                              // frames decoded
int  CanSig_DrainRxFifo();                          // decodes what waits in the FIFO, sends nothing
int  CanTransmit(int bus, CanTxMsg* msg);           // frames sent
void CanSig_EncodeVariable(int n, CanTxMsg* msg);
int  CanSig_BuildTxFrame(uint32_t idWord, CanFrame* frame);
uint32_t CanSig_GetVarCanId(int n);
int  CanSig_SetVarCanId(int n, uint32_t idWord);
CanTxMsg* FindCanTxMsgOfVariable(int n);
// A CAN-signal variable that is sent, not received: bit 2 of its flags, or bit 2 of its access,
// where the conversion of signals and the Variables tab put the mark.
int  CanSig_VarTransmits(const EEP_VarDef* def);
int32_t CanSig_FindVarCanIdByName(const char* name);
int  CanSig_GetSignalName(uint32_t idWord, int ordinal, char* buffer, int size);
int  CanSig_PageSwitchHook(int page);               // always allows the switch

struct CANdbSignalDef;
struct CanSignalRef;
// For the CAN simulator: 1 when another signal of the same message refers to this one as its
// multiplexer; *out receives that reference.
int CanSigIsMultiplexor(const CANdbSignalDef* sig, const CANdbSignalDef* list, int count, CanSignalRef* out);

// The display language's signals. component.
int32_t CalcSignalsComponent(int flags);

// Table access for the receive monitors, the script and tests; null outside the tables.
const CanRxSlot* CanSig_RxSlot(int i);
const CanRxIdEntry* CanSig_RxIdEntry(int i);
int  CanSig_RxIdCount();
CanTxMsg* CanSig_TxMsg(int i);
int  CanSig_VarRxSlot(int n);
int  CanSig_FifoCount();

// How transmit frames leave; null (the default) sends through the terminal's CAN driver.
using CanSig_SendFn = int (*)(int busIndex, CanFrame* frame);
extern CanSig_SendFn CanSig_SendHook;
