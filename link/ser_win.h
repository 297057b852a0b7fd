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
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/pc_serial.h"

class SerialLine;
struct LinNode;

void SerWin_Exit();
void SerWin_Close();
void SerWin_DiscardInput();
int  SerialThreadRunning();
std::string SerWin_SysErrorText(int code);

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
