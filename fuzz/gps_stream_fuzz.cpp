// The GPS receiver fed any byte stream: NMEA lines (checksums, fields, overlong lines) and, when the
// first byte asks for it, the binary answer parser armed first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/system/gps_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GPS_Reset();
  Gps.protocol = 1;
  if (size && (data[0] & 1)) Gps.ubxState = 1;
  for (size_t i = 1; i < size; ++i) {
    GPS_HandleChar(data[i]);
    if (Gps.lineLength > GPS_LINE_SIZE) abort();
  }
  // The same bytes as one sentence, in a buffer of their exact size.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  GPS_ParseSentence(text.data());
  char out[40];
  GPS_FormatPosition(out, GPS_Pos.latitude, GPS_Pos.longitude);
  if (std::strlen(out) >= sizeof out) abort();
  return 0;
}
