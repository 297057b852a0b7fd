#include "terminal/system/device_io.h"

void IO_ClearDigitalPorts() {}
int SER_SetProtocol(int, int protocol) { return protocol; }
int SER_Transmit(int, const char*, int) { return 0; }
void SerPort_Init() {}
void SerPort_TraceSendStep() {}
void GPS_Reset() {}
void GPS_Task() {}
int GPS_LocationCounter() { return 0; }

#include "terminal/script/calc_arg.h"
int32_t CalcSer(int mode) { return CalcSkipComponent(mode); }
int32_t CalcGps(int mode) { return CalcSkipComponent(mode); }
