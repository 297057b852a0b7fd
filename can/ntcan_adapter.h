// ntcan_adapter.h — the NTCAN library: loading and checking it, its entry points and its result
// texts. The CAN layer makes the calls itself with the one handle it keeps.
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"
#include "can/ntcan_api.h"

int  NTCAN_LoadAndCheck(int net, uint32_t* code);   // 1 = usable
void NTCAN_Unload();
int  NTCAN_IsLoaded();
const char* NTCAN_ErrorText(uint32_t code);
// A received message as a frame of bus 0 (the length clamped to 8).
void NTCAN_MsgToFrame(const NtcanMsg& msg, uint32_t timeStamp, CanFrame* frame);
// esd baud code of a rate in kbit/s, -1 when none; and back (-1 for an unknown code).
int  NTCAN_BaudCode(int kbitPerSec);
int  NTCAN_CodeToRate(uint32_t code);

// Wrappers: 6 (NTCAN_INVALID_HANDLE) when the entry point is missing.
uint32_t NTCAN_canOpen(int32_t net, uint32_t flags, int32_t txq, int32_t rxq, int32_t txTimeout, int32_t rxTimeout, int32_t* handle);
uint32_t NTCAN_canClose(int32_t handle);
uint32_t NTCAN_canStatus(int32_t handle, NtcanStatus* status);
uint32_t NTCAN_canSetBaudrate(int32_t handle, uint32_t code);
uint32_t NTCAN_canGetBaudrate(int32_t handle, uint32_t* code);
uint32_t NTCAN_canIdAdd(int32_t handle, int32_t id);
uint32_t NTCAN_canIdRangeDelete(int32_t handle, int32_t first, int32_t last);
uint32_t NTCAN_canTake(int32_t handle, NtcanMsg* msg, int32_t* count);
uint32_t NTCAN_canWrite(int32_t handle, NtcanMsg* msg, int32_t* count);
