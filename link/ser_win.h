// ser_win.h — the PC serial port under the simulated terminal's serial port 1: opening a tty raw
// and exclusive, non-blocking writes, and the serial I/O thread that reads into port 1's receive
// ring or drives the LIN node.
// Rules a caller must know:
// - There is one port. Every system call on it happens under the driver's lock.
// - SerWin_Transmit never blocks longer than 500 ms (waiting for a previous write); a second thread
//   entering it at the same time gets -1. Transmit warnings are logged at most ten times in all.
// - Stop the I/O thread (LaunchSerialThread(0)) before reopening the port.
// - Tests may put an in-memory line under the driver with SerWin_UseLine before SerWin_Open.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class SerialLine;
struct LinNode;

void SerWin_Init();
void SerWin_Exit();
int  SerWin_Open(const char* name, int bitRate, int mode);   // 1 ok, 0 with the error line set
void SerWin_Close();
int  SerWin_IsOpen();
int  SerWin_SetBaudrate(int bitRate);
int  SerWin_GetBaudrate();                                   // -1 closed
int  SerWin_Transmit(const uint8_t* data, int length, int flag);
int  SerWin_TxDone();
void SerWin_DiscardInput();
LinNode* SerWin_GetLinNode(int port);
int  SerWin_StartBreak(int port);
int  SerWin_SendLinByte(int port, uint8_t value);
void SerWin_EndLinFrame(int port);
int  LaunchSerialThread(int start);
int  SerialThreadRunning();
std::string SerWin_SysErrorText(int code);
const char* SerWin_ErrorLine();

// The next SerWin_Open uses this line instead of a tty (tests); reopening the same port name keeps
// it until SerWin_Exit; nullptr returns to ttys.
void SerWin_UseLine(std::unique_ptr<SerialLine> line);

// Statistics of the I/O thread.
struct SerWinStats {
  uint64_t passes, failedCalls, bytesReceived;
};
SerWinStats SerWin_Stats();
int SerWin_WarningCount();
void SerWin_ResetWarningsForTest();
