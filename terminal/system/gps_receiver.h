// gps_receiver.h — a GPS receiver on serial port 1: every received byte passes GPS_HandleChar; with
// the protocol NMEA the sentences are checked (checksum) and RMC and GGA fill the position record
// GPS_Pos (device_io.h). The receiver can be configured with binary configuration messages (message
// rates, port speed, navigation rate), searching the bit rates 4800, 38400 and 9600 until one is
// acknowledged. The acknowledgements are checked with their checksum.
// GUI thread only (serial bytes are taken in the terminal's 10 ms handler and main task).
#pragma once
#include <cstdint>

#include "terminal/system/device_io.h"

constexpr int GPS_LINE_SIZE = 84;

struct GPS_State {
  uint8_t protocol;                  // 0 OFF, 1 NMEA
  char line[GPS_LINE_SIZE + 1];
  int lineLength;
  char sentence[GPS_LINE_SIZE + 1];  // the last complete sentence
  int sentenceCount;                 // 84 when a line was complete, 0 after reset
  int received;
  char unknown[GPS_LINE_SIZE + 1];   // the last sentence of an unknown type
  char txText[GPS_LINE_SIZE + 1];
  uint32_t mask, prevMask;           // sentence types seen in this and the previous epoch
  int epochStart;                    // 1 RMC, 2 GGA
  int epochCounted;
  int32_t fixCounter;                // 31 bits
  int updating;
  int parseError;
  uint32_t baud;                     // the GPS bit rate setting, 4800 at start (115200 too)
  uint8_t cfgSelector, cfgState;     // 0 idle, 1 start, 3 messages, 4 port, 5 speed, 6 rate, 7+ done, 255 failed
  int msgIndex, retries, acked;
  uint32_t deadline;                 // 10 ms tick at which the countdown expires
  uint8_t ubxState, ubxClass, ubxId; // 0 idle, 1..9 receiving, 255 complete or timed out
  uint16_t ubxLength, ubxCount;
  uint8_t ubxSumA, ubxSumB;
};
extern GPS_State Gps;

void GPS_HandleChar(uint8_t ch);
void GPS_Poll();
int  GPS_Configure(int selector);
int  GPS_Transmit(const uint8_t* data, int n);
void GPS_SendUbx(const uint8_t* message, int n);   // class, id, length and payload
void GPS_NextBitRate();
const char* GPS_ProtocolName(int protocol);
double  GPS_TimeOfDay(const GPS_Position& p);       // -1 when the time is not valid
void    GPS_TimeText(const GPS_Position& p, char* out);   // out holds 9 bytes
int32_t GPS_DateMJD(const GPS_Position& p);
double  GPS_UnixTime(const GPS_Position& p);
void    GPS_FormatPosition(char* out, int32_t latitude, int32_t longitude);   // out holds 40 bytes
// Parses one complete sentence ("$..." without CR LF) into GPS_Pos; 0 when it was dropped.
int  GPS_ParseSentence(const char* text);
