// device_io.h — the terminal's device input and output: digital ports, serial shell port, GPS, real-time clock.
// The serial port lives in serial_port.h, the GPS receiver in gps_receiver.h.
#pragma once
#include <cstdint>
void IO_ClearDigitalPorts();
int  SER_SetProtocol(int channel, int protocol);   // 0 OFF, 1 CHARS, 2 LINES, 3/4 3964R, 5 XMODEM
int  SER_GetProtocol(int port);
const char* SER_ProtocolName(int protocol);   // "OFF", "CHARS", "LINES", "3964R_LP", "3964R_HP", "XMODEM"
int  SER_Transmit(int port, const char* data, int length);
void SerPort_Init();            // SER_InitPortState
void SerPort_TraceSendStep();   // SER_ServeTraceSession
void GPS_Reset();
void GPS_Task();                // GPS_Poll
int  GPS_LocationCounter();     // raised with every new fix
// The current position record of the GPS receiver (all zero until a fix arrives).
struct GPS_Position {
  uint8_t hour, minute, second, hundredths, timeValid;
  uint8_t year, month, day, dateValid;   // year - 2000
  uint8_t status;                        // 'A' valid, 'V' warning
  int32_t latitude, longitude;           // 1/100 arc-second, north and east positive
  int32_t positionValid;
  float speed;                           // km/h
  uint8_t fixQuality, satellites;
  float hdop, altitude, timeOfDay;
};
extern GPS_Position GPS_Pos;
#include <cstdint>
// The display language's ser. and gps. components (mode bit 0x40: assigned or executed).
int32_t CalcSer(int mode);
int32_t CalcGps(int mode);
