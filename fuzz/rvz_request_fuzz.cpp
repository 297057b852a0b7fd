// Requests to the roziVOZ server come from any client: the request handling must stay inside its
// request and answer buffers and its tables of sessions and lists, fed in pieces or at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/net/rozivoz.h"
#include "terminal/net/rvz_server.h"
#include "terminal/core/app_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    VAR_ClearAll();
    EEP_VarDef* d = VAR_GetDef(0);
    std::strcpy(d->name, "a");
    d->channel = 32;
    d->dataType = 4;
    return true;
  }();
  (void)once;
  RVZsrv_Init();
  RvzSrvConnection* conn = RVZsrv_Connection(0);
  const uint8_t ip[4] = {127, 0, 0, 1};
  // The input is split at each 0x01 byte into requests; the first runs in pieces of 7 bytes.
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  bool first = true;
  while (p < end) {
    const char* stop = static_cast<const char*>(memchr(p, 1, size_t(end - p)));
    if (!stop) stop = end;
    RVZsrv_ResetConnection(conn, ip);
    if (first) {
      for (const char* q = p; q < stop; q += 7) RVZsrv_OnReceive(conn, q, int(stop - q < 7 ? stop - q : 7));
    } else {
      RVZsrv_OnReceive(conn, p, int(stop - p));
    }
    first = false;
    if (strnlen(conn->answer, sizeof conn->answer) >= sizeof conn->answer) abort();
    RVZsrv_Cycle();
    conn->eventCode = 0;
    RVZsrv_SendServerEvent(conn);
    p = stop + 1;
  }
  return 0;
}
