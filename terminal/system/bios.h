// bios.h — the lowest layer of the simulated terminal: the 64-entry input message ring through
// which every key, encoder, touch, gesture and window event travels, and the small hardware
// services of a terminal BIOS (tick count, clock, dates, crash locator, waits, emulated EEPROM and
// clock-chip RAM). GUI thread only; the ring has no lock and never blocks a poster: a full ring
// overwrites its oldest slot, and a reader 64 messages behind sees it as empty.
#pragma once
#include <cstdint>

struct InputMessage {
  int32_t  code;
  uint32_t flags;
  uint32_t time;     // BIOS_GetTickCount at posting
  int32_t  sender;   // control id for control events, 0 in the ring
  int32_t  param1;
  int32_t  param2;
};
static_assert(sizeof(InputMessage) == 24, "InputMessage is 24 bytes");

// Message codes
constexpr int MSG_SETFOCUS = 7, MSG_KILLFOCUS = 8, MSG_ERASEBKGND = 16, MSG_KEYDOWN = 261, MSG_KEYUP = 262,
              MSG_KEYMATRIX = 263, MSG_ENCODER = 264, MSG_ENCODER_DOWN = 265, MSG_ENCODER_UP = 266,
              MSG_PENDOWN = 272, MSG_PENUP = 288, MSG_PENMOVE = 304, MSG_MORSE = 320, MSG_GESTURE = 336,
              MSG_WEB_GET = 8225, MSG_WEB_POST = 8226;
constexpr int INPUT_RING_SIZE = 64;

int  BIOS_PostMessage(int destination, int code, int param1, int param2);   // 1
InputMessage* BIOS_GetMessage(int32_t* readIndex, int firstCode, int lastCode);   // nullptr = default reader
int  BIOS_UngetMessage(InputMessage* msg, uint32_t flagBits);
void BIOS_SkipMessages(int32_t* readIndex);
int  BIOS_DefaultMessageHandler(InputMessage* msg);   // 1 when the window system took it

uint32_t BIOS_GetTickCount();
int  BIOS_ReadRtc(int refresh);
int  BIOS_ReadRtcDate(int refresh);
int  BIOS_SetRtc();
uint32_t BIOS_GetUnixTime();
int  BIOS_GetDayOfWeek();                                  // 0 Sunday .. 6 Saturday
int32_t BIOS_DateToMJD(int year, int month, int day);
void BIOS_MJDToDate(int32_t mjd, int* year, int* month, int* day);
void BIOS_FormatDateTime(const char* tmpl, uint32_t unixSeconds, char* out, int outSize);
int  BIOS_ClearRtcErrors();

struct BIOS_RtcTime {
  uint8_t hour, minute, second, hundredths;
  uint16_t year;
  uint8_t month, day;
  uint32_t readTick;   // firmware-clock tick of the last PC clock reading
};
extern BIOS_RtcTime BIOS_Clock;
void RTC_ClearDateTime();

void BIOS_SetCrashLocator(const char* name, int line);
void BIOS_Idle1ms();
void BIOS_Idle10ms();
void wait_1sec();
void BIOS_LimitInt(int32_t* value, int32_t min, int32_t max);
void BIOS_LimitShort(int16_t* value, int16_t min, int16_t max);
int  BIOS_IrqDisable();
int  BIOS_IrqRestore(int x);
int  BIOS_IrqNesting();
void BIOS_ReportAssertion(const char* text, int number);

int  BIOS_EepromReadByte(int pos);
void BIOS_EepromWriteByte(int pos, int value);
int  BIOS_EepromRead(void* dest, int pos, int count);
int  BIOS_EepromWrite(const void* src, int pos, int count);
int  BIOS_RtcWriteRegister(int pos, int value);
int  BIOS_RtcReadRegister(int pos, int count, void* dest);
int  BIOS_RtcWriteVerified(int pos, int value);
int  BIOS_WriteRtcRamMarker(int value);
int  BIOS_ReadRtcRamMarker();
void BIOS_ClearI2cError();
void BIOS_CountI2cError();

int  BIOS_MorseDecode(uint8_t state[12], int pressed);   // the decoded character, or 0

void BIOS_Init();
int  BIOS_Shutdown();
