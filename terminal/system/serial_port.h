// serial_port.h — the terminal side of serial port 1: receive handling by protocol (OFF, CHARS,
// LINES, 3964R, XMODEM), the receive string and line buffer, the binary send and receive buffers, the
// 1,024-byte receive ring read as the file "serial1", the trace-history session ("***trace***" CR,
// ended by ESC) and the entry of text commands behind the pseudo-random preamble.
// Rules a caller must know:
// - The serial protocol task takes every byte with SER_GetChar and hands it to SER_HandleRxChar.
// - Nothing overflows: bytes that do not fit a buffer are dropped, counts never exceed the sizes.
// - The trace session and the preamble protect against line noise; they are no authentication. A
//   command line entered behind the preamble reaches only the terminal's own command shell.
// GUI thread only (the terminal's 10 ms handler and main task).
#pragma once
#include <cstdint>

#include "terminal/system/device_io.h"   // SER_SetProtocol, SER_GetProtocol, SER_Transmit, CalcSer

constexpr int SER_TEXT_SIZE = 256, SER_BIN_SIZE = 256, SER_RING_SIZE = 1024, SER_CMD_SIZE = 80;

struct SER_BinBuffer {
  uint8_t data[SER_BIN_SIZE];
  int32_t count;   // 0..256
  int32_t time;    // 10 ms ticks of the last byte received or the last fill
};

struct SER_PortState {
  char txText[SER_TEXT_SIZE];
  char rxString[SER_TEXT_SIZE];
  int32_t rxCount;
  int16_t received;
  char line[SER_TEXT_SIZE];
  uint16_t lineLength;
  SER_BinBuffer rbin, tbin;
  uint16_t ringWrite, ringRead;   // full when write + 1 == read
  uint8_t ring[SER_RING_SIZE];
  uint8_t terminator;             // 13 at start
  uint8_t protocol;               // 0 OFF, 1 CHARS, 2 LINES, 3 3964R_LP, 4 3964R_HP, 5 XMODEM
  int32_t port;
  uint8_t preState;               // preamble checker 0..6
  int32_t preCount;
  uint32_t preSeed;
};
extern SER_PortState SerPort1;

struct SER_CommandLine {
  char text[SER_CMD_SIZE + 1];
  int count;
  int ready;
  int receiving;   // a command is being received behind the preamble
  int channel;     // origin, 16 at start
  int port;        // origin, 1 at start
};
extern SER_CommandLine SerCmdLine;
void SER_ClearCommandLine();   // empty, from serial port 1's shell channel

void SER_InitPortState();
void SER_ClearRxBuffer(SER_PortState* port);
int  SER_GetChar(int port, int channel, uint8_t* ch);   // 0 when nothing was received
void SER_HandleRxChar(int port, int channel, uint8_t ch);
int  SER_IsOpen(int port);
int  SER_ReadRing(int port, uint8_t* buffer, int n);     // bytes moved out of the receive ring
int  SER_InjectRx(int port, const uint8_t* data, int n); // bytes put into the receive ring
int  SER_3964R_SendChar(int channel, int x, uint8_t ch);   // counted in SER_3964R_SentCount
int  SER_3964R_SentCount();
void SER_ServeTraceSession();
int  SER_TraceSessionActive();
int  SER_TraceMagicPosition();                           // -1 when matching is switched off
