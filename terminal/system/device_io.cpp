#include "terminal/system/device_io.h"

void IO_ClearDigitalPorts() {}
namespace {
int serialProtocol[3];   // per serial channel; channel 1 is the PC-backed port
}
int SER_SetProtocol(int channel, int protocol) {
  if (channel >= 0 && channel < 3 && protocol >= 0 && protocol <= 5) serialProtocol[channel] = protocol;
  return protocol;
}
int SER_GetProtocol(int channel) { return channel >= 0 && channel < 3 ? serialProtocol[channel] : 0; }
int SER_Transmit(int, const char*, int) { return 0; }
void SerPort_Init() {}
void SerPort_TraceSendStep() {}
void GPS_Reset() {}
void GPS_Task() {}
int GPS_LocationCounter() { return 0; }
GPS_Position GPS_Pos;

#include "terminal/script/calc_arg.h"
int32_t CalcSer(int mode) { return CalcSkipComponent(mode); }
int32_t CalcGps(int mode) { return CalcSkipComponent(mode); }
