// serial_port1.h — serial port 1 of the simulated terminal, carried by the PC serial port driver:
// bytes go straight to the port, the serial I/O thread fills a 2048-byte receive ring.
// Rules a caller must know:
// - The receive ring has one producer (the I/O thread, SER_PutRxByte) and one consumer
//   (SER_GetRxChar); each side writes only its own index, the byte is stored before the head moves.
// - Error flags: bit 1 receive overflow, bit 3 transmit time-out, bit 5 the port could not be opened.
// - An empty port name (the default until the tool sets one) opens nothing; SER_Init then returns 1.
#pragma once
#include <cstdint>

int   SER_Init(int port, int bitRate, int mode);   // 1 ok (or no port name), 0 opening failed
void  SER_ClearErrorFlags();
void* SER_GetPortRecord(int port);                 // record of port 1, nullptr for others
int   SER_SetBaudrate(int bitRate);
int   SER_GetBaudrate();
int   SER_IsStandardBaudrate(int bitRate);
int   SER_SendChar(uint8_t value);
int   SER_SendString(int port, const char* text, int length);   // 1 all sent
int   SER_GetTxFree();
int   SER_TxIdle();
int   SER_GetRxChar(uint8_t* out);                  // 0 when the ring is empty
void  SER_PutRxByte(uint8_t value);                 // the I/O thread's entry
// Simulated reception (test commands): as many bytes as the ring has room for; returns that count.
int   SimSerial_InjectRx(const uint8_t* data, int n);
void  SER_Service();
void  SER_Poll();
void  SerCmd_Init();                               // the serial command-port line buffer

void  SER_SetPortName(const char* name);           // the tool's choice: a device path, "" none
const char* SER_PortName();
int   SER_ErrorFlags();
const char* SER_ErrorText();
int   SER_ReopenMark();                            // set while SER_Init runs
uint32_t SER_BytesReceived();
uint32_t SER_BytesSent();
// The terminal's received-character hook: every character taken from the ring passes it.
using SerRxHook = void (*)(uint8_t value);
void  SER_SetRxHook(SerRxHook hook);
