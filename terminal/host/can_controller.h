// can_controller.h — the CAN controller under the simulated terminal as the terminal calls it: buses
// 0..3 of the tool's CAN layer (can/ucan_layer.h implements it), the receive ring, sending, status,
// the last-error text, the LIN node on bus 3 and the 25 us clock that drives the firmware clock.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/locks.h"
#include "terminal/can/can_frame.h"

struct CanInterfaceSettings;

// CanInterfaceType
constexpr int CANINTF_NONE = 0, CANINTF_CVUDP = 1, CANINTF_NTCAN = 2, CANINTF_PCAN_API2 = 4,
              CANINTF_PCAN_DONGLE_LIGHT = 5, CANINTF_PCAN_USB_LIGHT = 6, CANINTF_KVASER = 7,
              CANINTF_VECTOR_XL = 8;

constexpr int UCAN_BUSES = 4;
constexpr int UCAN_RX_RING_SIZE = 65536;   // a power of two, every slot usable
constexpr int UCAN_LAST_ERROR_SIZE = 259;   // 258 characters and the terminator

// UCAN_StatusBits
constexpr uint8_t UCAN_ST_HW_FAULT = 0x01, UCAN_ST_RX_OVERFLOW = 0x02, UCAN_ST_TX_OVERFLOW = 0x04,
                  UCAN_ST_IRQ_FAILURE = 0x08, UCAN_ST_NO_ACK = 0x10, UCAN_ST_BUS_ERROR = 0x20,
                  UCAN_ST_ERROR_WARNING = 0x40, UCAN_ST_BUS_OFF = 0x80;

struct UCAN_BusState {
  uint32_t errorFrames;
  uint32_t lastErrorTime;
  void* linNode;          // attached LIN node, null = none
};

using UCAN_FrameHook = void (*)(CanFrame* frame);
using UCAN_MessageHookFn = void (*)(int severity, const char* text);   // 0 info .. 4 catastrophe

extern char UCAN_LastError[UCAN_LAST_ERROR_SIZE];
extern uint16_t UCAN_RxCount, UCAN_TxCount;       // wrap at 65536
// Frames the tool's log replay played from the log's channels 1..4 (its own statistics); a script's
// receive counter of bus n adds those of channel n to the layer's common count.
extern uint32_t CanReplay_PlayedPerChannel[4];
extern std::atomic<int> UCAN_RxRingDropped;       // frames that found the ring full
extern UCAN_FrameHook UCAN_RxHook, UCAN_TxHook;
// The simulated terminal's own frame hook (its CAN logger): every frame the terminal takes from the
// ring (here) or sends through its CAN driver, on the terminal's thread only; frames the gateway
// or the LIN node send from their own threads do not reach it.
extern UCAN_FrameHook UCAN_TerminalFrameHook;
extern UCAN_MessageHookFn UCAN_MessageHook;
extern CriticalSection UCAN_Lock;
extern UCAN_BusState UCAN_Bus[UCAN_BUSES];

int  UCAN_Init(const CanInterfaceSettings* settings);   // null = the program's CanIntfSettings
int  UCAN_Exit();
int  UCAN_IsInitialised();
int  UCAN_InterfaceType();                              // of the working settings
int  UCAN_InitCtrl(int bus, int kbitPerSec, int fdKbitPerSec);
int  UCAN_GetBaudrate(int bus, int* kbitPerSec, int* fdKbitPerSec, int textCapacity, char* text);
int  UCAN_Status(int bus);
int  UCAN_SetRcvID(int bus, uint32_t code, uint32_t mask);
int  UCAN_GetRxFrame(int bus, CanFrame* frame);
// Received frames lost so far on bus 0..3 (ring full, adapter queue full, bad records), or in all
// for -1 (with the datagrams the kernel dropped on the link's socket, one frame each); the count
// the Errors tab shows beside the received frames.
uint32_t UCAN_RxFramesLost(int bus);
int  UCAN_Transmit(int bus, CanFrame* frame);    // sets the frame's "sent by this program" flag
double   UCAN_QueryClock();                      // milliseconds
uint32_t UCAN_GetTimeStamp();                    // 25 us ticks, the clock times 40
int      UCAN_MsSinceEpoch();
int  UCAN_AttachLinNode(int bus, int mode, void* node);
// The LIN node of the serial port reports here (on its own thread): a received LIN frame goes into
// the receive ring as a standard frame on bus 3, a finished transmission to the counters, the trace
// and the transmit hook. Neither takes more than 8 data bytes.
void UCAN_InjectLinFrame(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp);
void UCAN_ReportLinTransmit(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp);
