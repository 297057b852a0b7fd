// vxl_adapter.h — the XL driver library: the driver, one port per bus 0..3 (chosen by channel name,
// else by access mask), frames, a status word from chip-state events and an aligned clock.
// Results are XL status codes (0 = success) unless said otherwise.
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"

struct VxlEvent;

int  xlLoadLibrary(const char* name);   // 0 loaded with every entry point, else 255
int  VXL_LoadAndOpen();                 // 1/0
void VXL_Unload();
int  VXL_IsLoaded();
int  VXL_IsInitialised();
const char* VXL_Version();
int  VXL_OpenChannel(int bus, const char* channelName, uint32_t accessMask, int kbitPerSec);
int  VXL_CloseChannel(int bus);
int  VXL_ActivateChannel(int bus);   // 1 = active
int  VXL_SetBitrate(int bus, int kbitPerSec);
int  VXL_GetBitrate(int bus, int* kbitPerSec);
int  VXL_SetAcceptance(int bus, uint32_t code, uint32_t mask, int extended);
int  VXL_Read(int bus, CanFrame* frame);   // 1 a frame, 0 none, else an XL code
int  VXL_Write(int bus, CanFrame* frame);
int  VXL_Status(int bus);
int  VXL_ResetChannel(int bus);
int  VXL_ClockMs();
int  VXL_PopupHwConfig();
const char* VXL_ErrorText(int code);

// A received event as a frame of `bus`, its time on the module's clock base: 1 a frame to deliver,
// 2 an error frame (only the time stamp is set), 0 nothing to deliver.
int  VXL_EventToFrame(int bus, const VxlEvent& event, int64_t clockBase, CanFrame* frame);
// The status word after a chip-state event with this bus status.
uint16_t VXL_ChipStateBits(uint16_t status, uint8_t busStatus);
