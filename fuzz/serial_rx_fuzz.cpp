// The terminal's serial receive handling fed any bytes through the port's receive ring, in the
// protocol and with the terminator the first two bytes choose: buffers, ring, command line,
// preamble checker and trace magic must stay inside their sizes. Bit 6 of the first byte hands the
// bytes to the terminal's serial protocol task instead, which runs 3964R on the port (protocols
// 0, 3 and 4) and gives the application's handler each byte too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/protocol/t3964r.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/system/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SER_InitPortState();
  SER_SetProtocol(1, (data[0] & 0x3F) % 6);
  const bool task = (data[0] & 0x40) != 0;
  SerPort1.terminator = data[1];
  for (size_t done = 2; done < size;) {
    int n = SimSerial_InjectRx(data + done, int(size - done));
    if (n <= 0) break;
    done += size_t(n);
    uint8_t c;
    if (task) KLV_Prot_ServeSerialPort();
    else
      while (SER_GetChar(1, 16, &c)) SER_HandleRxChar(1, 16, c);
  }
  const SER_PortState& p = SerPort1;
  if (p.rxCount > SER_TEXT_SIZE - 1 || p.lineLength > SER_TEXT_SIZE - 1 || p.rbin.count > SER_BIN_SIZE ||
      SerCmdLine.count > SER_CMD_SIZE || std::strlen(p.rxString) > size_t(SER_TEXT_SIZE - 1))
    abort();
  uint8_t out[SER_RING_SIZE];
  while (SER_ReadRing(1, out, sizeof out) > 0) {}
  return 0;
}
