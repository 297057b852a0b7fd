// kvaser_adapter.h — the CANLIB library: up to four channels (bus b = channel b), CAN FD, frames,
// status, and a per-channel clock that follows the CAN layer's. Results are CANLIB status codes
// (0 success, negative errors) unless said otherwise.
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"

int  KVASER_CAN_LoadAndCheckCanLib();   // 1/0
void KVASER_CAN_UnloadDriver();
int  KVASER_CAN_IsLoaded();
const char* KVASER_CAN_Version();
int  KVASER_CAN_OpenChannel(int bus, int kbitPerSec, int fdKbitPerSec);
int  KVASER_CAN_CloseChannel(int bus);
int  KVASER_CAN_SetBusParams(int bus, int kbitPerSec);
int  KVASER_CAN_SetFdBusParams(int bus, int fdKbitPerSec);
int  KVASER_CAN_FdNominalCode(int kbitPerSec);
int  KVASER_CAN_GetBusParams(int bus, int* kbitPerSec, int* samplePoint, int capacity, char* text);
int  KVASER_CAN_GetFdBusParams(int bus, int* kbitPerSec, int* samplePoint, int capacity, char* text);
int  KVASER_CAN_IsFdChannel(int bus);
int  KVASER_CAN_SetAcceptance(int bus, uint32_t code, uint32_t mask, int extended);
int  KVASER_CAN_Read(int bus, CanFrame* frame);   // 0 a frame, -2 nothing
int  KVASER_CAN_Write(int bus, const CanFrame* frame);
int  KVASER_CAN_TxQueueLevel(int bus);
int  KVASER_CAN_Status(int bus);                  // UCAN_StatusBits
int  KVASER_CAN_ResetBus(int bus);
int  KVASER_CAN_IsChannelOpen(int bus);
int  KVASER_CAN_ClockMs(int bus);
const char* KVASER_CAN_ErrorText(int code);
int  KVASER_CAN_WriteLength(int length);          // the CAN FD length a length is sent with
// The fields of a read message as a frame of `bus` (data bytes already in frame->data; the length
// clamped to 8, or 64 for CAN FD); 1 for a data frame, 0 for an error frame, an acknowledge or
// a message without a frame format.
int  KVASER_CAN_MessageToFrame(int bus, int32_t id, uint32_t length, uint32_t flags, uint32_t time, int offset,
                               CanFrame* frame);
