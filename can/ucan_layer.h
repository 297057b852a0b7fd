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
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/can_controller.h"

struct CanInterfaceSettings;
struct CvUDP_Instance;

void UCAN_ApplySettings(const CanInterfaceSettings* settings);
// The application window's handle, passed to the adapters that register a client with it.
void UCAN_SetWindowHandle(uint32_t handle);
int  UCAN_ControllerOk();
int  UCAN_SetBaudrate(int bus, int kbitPerSec, int fdKbitPerSec);
int  UCAN_IsChannelOpen(int bus);
int  UCAN_Receive(int bus, CanFrame* frame);     // bus 255 = any
int  UCAN_PollRx(int bus);
int  UCAN_RxRingCount();
int  UCAN_ResetController(int bus);
void UCAN_ForwardToGatewayClient(int bus, CanFrame* frame);

int      UCAN_SlowPauseOver();

int  UCAN_ShowAdapterConfig(int interfaceType);
// The LIN node's sender, installed by the serial port driver: a frame for a bus with an attached
// node goes to it (1 started, 0 refused).
using UCAN_LinTransmitFn = int (*)(void* node, const CanFrame* frame);
void UCAN_SetLinTransmitter(UCAN_LinTransmitFn fn);
// Told when a node is attached to a bus (1: it listens on the line from now on) or detached (0).
using UCAN_LinAttachFn = void (*)(void* node, int attached);
void UCAN_SetLinAttachHook(UCAN_LinAttachFn fn);
void UCAN_InjectTextFrame(const char* text);
// A whole frame (CAN FD lengths included) into the receive ring, as if the adapter had received it.
void UCAN_InjectFrame(const CanFrame& frame);
bool UCAN_ParseHexToken(const char** position, uint32_t* value, bool* wide = nullptr);   // *wide: beyond 32 bits
void UCAN_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The layer's own CAN-via-UDP endpoint (interface type 1 and the gateway server mode).
CvUDP_Instance* UCAN_CvUdpInstance();

// A notice for the user's status line (the tool installs it; null: the log only): a second bus
// that asks the one shared adapter channel for another bit rate.
using UCAN_NoticeFn = void (*)(const char* text);
extern UCAN_NoticeFn UCAN_NoticeHook;
