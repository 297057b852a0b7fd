// transfer_client.h — what the terminal's command port asks of the tool's file-transfer client: whether
// the client owns the serial port or the command port, and the bytes of the CAN medium it takes.
#pragma once
#include <cstdint>

int  FTU_OwnsSerialPort();
int  FTU_IsActive();        // set up and not Passive: the command port's own service stands aside
// The CAN medium's receive ring: while FTU_TakesCanBytes, the terminal protocol hands the data bytes
// of frames with the command port's receive identifier to FTU_PutRxBytes (returns the bytes taken; a
// full ring loses the rest, counted by FTU_RxBytesDropped); FTU_Step reads them.
int  FTU_TakesCanBytes();
int  FTU_PutRxBytes(const uint8_t* data, int length);
