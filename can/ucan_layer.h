// ucan_layer.h — the adapter-independent CAN layer: one adapter kind at a time (CanInterfaceType)
// serving buses 0..3, the receive ring, sending, status, the last-error text and the 25 us clock
// that stamps frames and drives the simulated terminal's firmware clock.
// Rules a caller must know:
// - Results are 1 for success and 0 for failure; a failure leaves its reason in UCAN_LastError,
//   which the caller logs and clears (by writing an empty text).
// - The receive poll moves every frame the adapter holds into the ring, as the terminal's CAN
//   interrupt would, so that nothing waits in the adapter's smaller queue between two passes of the
//   main loop. The ring holds 64 Ki frames: four fully loaded buses over a one-second stall of the
//   main loop. A frame that finds the ring full stays in the adapter; an injection into a full ring
//   is dropped and counted (UCAN_RxRingDropped, and per bus), never written over the oldest frame.
//   Every access to the ring goes through the functions here, which serialise it.
// - Every frame lost on the way in is counted per bus; UCAN_PollRx logs at most one line per bus and
//   second with the frames lost since the last line.
// - UCAN_GetTimeStamp and UCAN_QueryClock work at any time, also before UCAN_Init.
// The vendor kinds load their maker's library at run time (adapter_library.h); a library that is
// missing leaves the layer uninitialised with the kind's "not loaded" text.
#pragma once
#include <atomic>
#include <cstdint>

#include "terminal/can/can_frame.h"
#include "platform/locks.h"

struct CanInterfaceSettings;
struct CvUDP_Instance;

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
extern std::atomic<int> UCAN_RxRingDropped;       // frames that found the ring full
extern UCAN_FrameHook UCAN_RxHook, UCAN_TxHook;
// The simulated terminal's own frame hook (its CAN logger): every frame the terminal takes from the
// ring (here) or sends through its CAN driver, on the terminal's thread only; frames the gateway
// or the LIN node send from their own threads do not reach it.
extern UCAN_FrameHook UCAN_TerminalFrameHook;
extern UCAN_MessageHookFn UCAN_MessageHook;
extern CriticalSection UCAN_Lock;
extern UCAN_BusState UCAN_Bus[UCAN_BUSES];

void UCAN_ApplySettings(const CanInterfaceSettings* settings);
// The application window's handle, passed to the adapters that register a client with it.
void UCAN_SetWindowHandle(uint32_t handle);
int  UCAN_Init(const CanInterfaceSettings* settings);   // null = the program's CanIntfSettings
int  UCAN_Exit();
int  UCAN_IsInitialised();
int  UCAN_InterfaceType();                              // of the working settings
int  UCAN_ControllerOk();
int  UCAN_InitCtrl(int bus, int kbitPerSec, int fdKbitPerSec);
int  UCAN_SetBaudrate(int bus, int kbitPerSec, int fdKbitPerSec);
int  UCAN_GetBaudrate(int bus, int* kbitPerSec, int* fdKbitPerSec, int textCapacity, char* text);
int  UCAN_IsChannelOpen(int bus);
int  UCAN_Status(int bus);
int  UCAN_SetRcvID(int bus, uint32_t code, uint32_t mask);
int  UCAN_Receive(int bus, CanFrame* frame);     // bus 255 = any
int  UCAN_PollRx(int bus);
int  UCAN_GetRxFrame(int bus, CanFrame* frame);
int  UCAN_RxRingCount();
// Received frames lost so far on bus 0..3 (ring full, adapter queue full, bad records), or in all
// for -1 (with the datagrams the kernel dropped on the link's socket, one frame each); the count
// the Errors tab shows beside the received frames.
uint32_t UCAN_RxFramesLost(int bus);
int  UCAN_Transmit(int bus, CanFrame* frame);    // sets the frame's "sent by this program" flag
int  UCAN_ResetController(int bus);
void UCAN_ForwardToGatewayClient(int bus, CanFrame* frame);

double   UCAN_QueryClock();                      // milliseconds
uint32_t UCAN_GetTimeStamp();                    // 25 us ticks, the clock times 40
int      UCAN_MsSinceEpoch();
int      UCAN_SlowPauseOver();

int  UCAN_ShowAdapterConfig(int interfaceType);
int  UCAN_AttachLinNode(int bus, int mode, void* node);
// The LIN node's sender, installed by the serial port driver: a frame for a bus with an attached
// node goes to it (1 started, 0 refused).
using UCAN_LinTransmitFn = int (*)(void* node, const CanFrame* frame);
void UCAN_SetLinTransmitter(UCAN_LinTransmitFn fn);
// Told when a node is attached to a bus (1: it listens on the line from now on) or detached (0).
using UCAN_LinAttachFn = void (*)(void* node, int attached);
void UCAN_SetLinAttachHook(UCAN_LinAttachFn fn);
// The LIN node of the serial port reports here (on its own thread): a received LIN frame goes into
// the receive ring as a standard frame on bus 3, a finished transmission to the counters, the trace
// and the transmit hook. Neither takes more than 8 data bytes.
void UCAN_InjectLinFrame(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp);
void UCAN_ReportLinTransmit(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp);
void UCAN_InjectTextFrame(const char* text);
// A whole frame (CAN FD lengths included) into the receive ring, as if the adapter had received it.
void UCAN_InjectFrame(const CanFrame& frame);
bool UCAN_ParseHexToken(const char** position, uint32_t* value);
void UCAN_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The layer's own CAN-via-UDP endpoint (interface type 1 and the gateway server mode).
CvUDP_Instance* UCAN_CvUdpInstance();
