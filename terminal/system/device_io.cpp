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

#include <cstdio>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"

const char* SER_ProtocolName(int protocol) {
  static const char* const names[6] = {"OFF", "CHARS", "LINES", "3964R_LP", "3964R_HP", "XMODEM"};
  return protocol >= 0 && protocol <= 5 ? names[protocol] : "unknown?";
}

// ser[digit].prot reads the protocol's name and, assigned a name, selects that protocol; the other
// components of the port are stepped over until the port's own module lands.
int32_t CalcSer(int mode) {
  const char* start = IntpCursor;
  if (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) ++IntpCursor;
  if (!INTP_AcceptText(".prot")) {
    IntpCursor = start;
    return CalcSkipComponent(mode);
  }
  if ((mode & 0x40) && INTP_SkipAssign()) {
    char name[32] = "";
    int encoding = 0;
    INTP_ReadStringExpr(name, sizeof name - 1, 0, &encoding);
    for (int p = 0; p <= 5; ++p)
      if (std::strcmp(name, SER_ProtocolName(p)) == 0) SER_SetProtocol(1, p);
  }
  std::snprintf(IntpResultText, sizeof IntpResultText, "%s", SER_ProtocolName(SER_GetProtocol(1)));
  IntpResultType = 3;
  IntpResultDouble = 0;
  return 0;
}
int32_t CalcGps(int mode) { return CalcSkipComponent(mode); }
