/*
 * Port 1 with no wire behind it: sent text is reported as accepted and dropped, and only the bit
 * rate is kept.
 */
#include "link/serial_port1.h"

namespace {
int baud = 19200;
int record;
}
int SER_Init(int, int bitRate, int) { baud = bitRate; return 1; }
void SER_ClearErrorFlags() {}
void* SER_GetPortRecord(int port) { return port == 1 ? &record : nullptr; }
int SER_SendString(int, const char*, int) { return 1; }
int SER_GetTxFree() { return 4096; }
int SER_GetBaudrate() { return baud; }
void SER_Service() {}
void SerCmd_Init() {}
