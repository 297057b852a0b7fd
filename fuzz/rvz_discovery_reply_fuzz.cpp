// Discovery replies come from any host on the network: the reader must keep to its fields and its
// four places.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/net/rozivoz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RvzClient c{};
  c.discoverySocket = -1;
  const uint8_t source[4] = {127, 0, 0, 1};
  for (uint8_t k = 0; k < 6; ++k) {
    uint8_t src[4] = {127, 0, 0, uint8_t(source[3] + k)};
    RVZcli_ParseServerReply(&c, reinterpret_cast<const char*>(data), int(size), src);
  }
  if (c.serverCount < 0 || c.serverCount > 4) abort();
  for (const RvzServerInfo& s : c.servers)
    if (strnlen(s.type, sizeof s.type) >= sizeof s.type || strnlen(s.serial, sizeof s.serial) >= sizeof s.serial ||
        strnlen(s.name, sizeof s.name) >= sizeof s.name)
      abort();
  return 0;
}
