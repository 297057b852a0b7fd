// Command lines of the command protocol as a tool or a terminal might send them: the first byte
// picks the medium (and with its top bit a fonts reception that the lines arrive in), the rest is
// split into lines at LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/core/app_file_reader.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int media[4] = {MEDIUM_CAN, MEDIUM_3964R, MEDIUM_UDP, MEDIUM_NONE};
  int medium = media[data[0] % 4];
  static char answer[KLV_LINE_SIZE];
  const bool fonts = data[0] & 0x80;
  if (fonts) {
    RunMode = 3;
    TransferState.medium = medium;
    TransferState.direction = 1;
    TransferState.content = 4;
    ResetUserFontImport();
  }
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    int length = int(i - start);
    if (length > KLV_LINE_SIZE - 1) length = KLV_LINE_SIZE - 1;
    int capacity = 1 + int(data[0] >> 2) * 64;
    HandleCtrlCmd(reinterpret_cast<const char*>(data + start), length, medium, capacity, answer);
    if (std::strlen(answer) >= size_t(capacity)) abort();
    start = i + 1;
  }
  if (fonts) FinishUserFontReception(nullptr);
  RunMode = 1;
  return 0;
}
