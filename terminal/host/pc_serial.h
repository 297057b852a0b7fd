// pc_serial.h — the PC serial port under the terminal's serial port 1 and its LIN node, as the
// terminal calls it; the tool's serial driver (link/ser_win.h) implements it.
#pragma once
#include <cstdint>

struct LinNode;

void SerWin_Init();
int  SerWin_Open(const char* name, int bitRate, int mode);   // 1 ok, 0 with the error line set
int  SerWin_IsOpen();
int  SerWin_SetBaudrate(int bitRate);
int  SerWin_GetBaudrate();                                   // -1 closed
int  SerWin_Transmit(const uint8_t* data, int length, int flag);
int  SerWin_TxDone();
LinNode* SerWin_GetLinNode(int port);
int  SerWin_StartBreak(int port);
int  SerWin_SendLinByte(int port, uint8_t value);
void SerWin_EndLinFrame(int port);
int  LaunchSerialThread(int start);
const char* SerWin_ErrorLine();
