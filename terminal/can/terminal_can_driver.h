// terminal_can_driver.h — the simulated terminal's CAN controller interface (CanDrv_*), a thin
// adapter onto the CAN layer: it keeps the per-bus settings, the receive-identifier list and the
// filter the terminal software set, and passes the layer's last-error text on to the log.
// Rules a caller must know:
// - One controller-initialised flag covers all buses: after CanDrv_InitBus with rate 0 (bus off) or
//   a failed one, reading and sending return false until a bus is initialised again; a bus that the
//   serial port's LIN node carries sends and receives without it.
// - Frames of all buses come through the one receive ring; the bus sits in bits 30-31 of the id.
//   The identifier list records what the terminal listens to; it does not filter reception.
// - Like the terminal's receive interrupt, CanDrv_ServiceRx hands every waiting frame, oldest first,
//   to the receive handler that the terminal's protocol installs; the tick driver calls it in every
//   10 ms tick, so a burst of ticks after a slow main-loop pass leaves nothing behind. Without a
//   handler the frames wait in the CAN layer for CanDrv_ReadFrame.
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"

constexpr int CANDRV_RX_IDS = 20;

struct CanDrv_BusSettings {
  int32_t kbitPerSec, sjw, samplePoint, fdKbitPerSec;
};

struct CanBitTiming {
  int32_t kbitPerSec;
  int32_t reserved;
  int32_t sjw;
  int32_t samplePointPercent;
  float   timeQuantum;        // seconds
  int32_t tseg1, tseg2;
};

extern int CanDrv_ControllerInitialised;
extern uint16_t CanDrv_BusRate[4];
extern CanDrv_BusSettings CanDrv_Settings[4];
extern CanFrame CanDrv_RxBuffer, CanDrv_TxBuffer;
extern int32_t CanDrv_RxIdList[CANDRV_RX_IDS];
extern int CanDrv_DuplicateId;

int     CanDrv_InitBus(int bus, int kbitPerSec, int sjw, int fdKbitPerSec, int samplePoint);
int     CanDrv_Exit();
uint8_t CanDrv_GetStatus(int bus);
void    CanDrv_SetRxFilter(int bus, uint32_t code, uint32_t mask);
int     CanDrv_GetRxFilterCode();
int     CanDrv_GetRxFilterMask();
void    CanDrv_ClearRxIdList();
int     CanDrv_AddRxId(uint32_t id);
int     CanDrv_RemoveRxId(uint32_t id);
int     CanDrv_ReadFrame(int bus);
// 1 while frames can come in: the controller is initialised, or the serial port's LIN node carries
// a bus (which needs no CAN adapter).
int     CanDrv_ReceptionOn();
using CanDrv_RxHandlerFn = void (*)(const CanFrame* frame);
void    CanDrv_SetRxHandler(CanDrv_RxHandlerFn handler);   // null = none
CanDrv_RxHandlerFn CanDrv_GetRxHandler();
int     CanDrv_ServiceRx();                                // frames handed to the handler
int     CanDrv_SendTxBuffer(int bus);
int     CanDrv_SendFrame(int bus, CanFrame* frame);
// The road of every frame the terminal sends (this driver's and the protocol's): the frame gets the
// CAN layer's time stamp and the "sent" flag, the observer sees it, the layer transmits it (with
// needController only while the controller is initialised); one that no adapter took is still
// entered in the trace history, and with terminalThread the terminal's frame hook (its CAN logger)
// sees it. 1 when an adapter took the frame.
int     CanDrv_TransmitFrame(int bus, CanFrame* frame, bool needController, bool terminalThread);
// Sees every frame the terminal hands to its CAN driver, whatever becomes of it (the harness prints
// them); null = none.
using CanDrv_TxObserverFn = void (*)(const CanFrame& frame);
void    CanDrv_SetTxObserver(CanDrv_TxObserverFn observer);
void    CanDrv_ClearFrame(CanFrame* frame);       // id 0, length 8, no remote, no flags
void    CanDrv_CopyData(const void* source, void* destination, int length);   // whole 32-bit words
int     CanDrv_DlcToLength(int dlc);
int     CanDrv_LengthToDlc(int length);
int     CanDrv_HasFdDataRate(int bus);
int     CanDrv_GetBitTiming(int bus, CanBitTiming* timing);
// The serial port's LIN link on bus 2 or 3; 1, 0 for a bus outside 0..3.
int     CanDrv_AttachSerialLink(int bus, int attach, void* serialPortRecord);
