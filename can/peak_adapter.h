// peak_adapter.h — the PEAK light drivers (dongle, USB) and CAN API 2, one library at a time.
// Results are PEAK error words (0 = success) unless said otherwise; a missing entry point gives
// 0x0200 (NOVXD).
#pragma once
#include <cstdint>

#include "terminal/can/can_frame.h"

struct PeakMsg;

int  PEAK_LoadDongleLight(int hwType, uint32_t ioPort, uint16_t irq);   // 1/0
int  PEAK_LoadUsbLight();                                               // 1/0
int  PEAK_LoadApi2(uint32_t window);                                    // 1/0
int  PEAK_Unload();                                                     // 1
int  PEAK_IsLoaded();
int  PEAK_IsApi2();

uint32_t PEAK_InitLight(uint16_t busTiming, int msgType, int hwType, uint16_t irq, uint32_t ioPort);
uint32_t PEAK_OpenNet(uint32_t window, const char* clientName, const char* netName, int kbitPerSec);
uint32_t PEAK_CloseNet();
uint32_t PEAK_SetBitrate(int kbitPerSec);
uint32_t PEAK_GetBitrate(int* kbitPerSec);
uint32_t PEAK_SetIdRange(uint32_t first, uint32_t last);
int      PEAK_Read(CanFrame* frame);   // 1 = a frame
// A message record as a frame (time in ms); 0 for a status message.
int      PEAK_MsgToFrame(const PeakMsg& msg, uint32_t timeMs, CanFrame* frame);
uint32_t PEAK_Write(CanFrame* frame);
uint32_t PEAK_RawStatus();             // the PEAK word
int      PEAK_GetStatus();             // UCAN_StatusBits
int      PEAK_StatusBits(uint32_t peakWord);
uint32_t PEAK_ClockMs();
const char* PEAK_ErrorText(uint32_t word);
uint16_t PEAK_BitrateToBtr(int kbitPerSec);
int      PEAK_BtrToBitrate(uint16_t busTiming);
uint32_t PEAK_GetHardwareHandle(uint8_t* hw);
uint32_t PEAK_ResetHardware(uint8_t hw);
uint32_t PEAK_VersionInfo(char* text, int capacity);   // 0 = the channel is open
