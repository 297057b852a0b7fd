// Screenshot header lines of any content from a peer, then image bytes: nothing is allocated for an
// implausible header and the image never outgrows its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/remote_link.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TransferState.medium = MEDIUM_NONE;   // nothing is sent anywhere
  size_t split = size ? data[0] : 0;
  if (split > size) split = size;
  std::string line = "!screenshot!:" + std::string(reinterpret_cast<const char*>(data), split);
  line.resize(strnlen(line.c_str(), line.size()));
  HandleScreenshotHeader(line.c_str());
  if (Screenshot.announced > 64LL * 1024 * 1024) abort();
  if (Screenshot.announced && Screenshot.capacity < Screenshot.announced) abort();
  for (int i = 0; i < 4; ++i) ReceiveScreenshotBytes(data + split, int(size - split));
  if (Screenshot.received > Screenshot.capacity) abort();
  return 0;
}
