// Responses of roziVOZ servers: the connection's head and length reading must stay inside its receive
// buffer, and the list and meta-data readers inside their tables, whatever a server sends.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/net/rozivoz.h"
#include "terminal/net/rvz_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RvzConnection* conn = RvzConn_Alloc();
  static RvzVarDef table[RVZ_LIVE_DEFS];
  if (!conn) abort();
  conn->rxLength = 0;
  conn->parseState = 0;
  conn->contentStart = conn->contentLength = 0;
  conn->failed = 0;
  conn->errorText[0] = 0;
  // In two pieces, as a socket may deliver them.
  size_t first = size / 2;
  for (int piece = 0; piece < 2; ++piece) {
    size_t from = piece ? first : 0, n = piece ? size - first : first;
    int room = RVZCONN_BUFFER - conn->rxLength;
    if (int(n) > room) n = size_t(room);
    if (n > 0) std::memcpy(conn->rxBuffer + conn->rxLength, data + from, n);
    conn->rxLength += int(n);
    conn->rxBuffer[conn->rxLength] = 0;
    while (RvzConn_ParseResponse(conn)) {
    }
  }
  if (conn->contentStart < 0 || conn->contentStart > conn->rxLength) abort();
  if (strnlen(conn->errorText, sizeof conn->errorText) >= sizeof conn->errorText) abort();
  RvzConn_StatusCode(conn);
  const char* content = conn->rxBuffer + conn->contentStart;
  std::memset(table, 0, sizeof table);
  int n = RvzVarDef_ParseList(content, conn->contentLength, 1, RVZ_LIVE_DEFS, table, 2);
  if (n < 0 || n > RVZ_LIVE_DEFS) abort();
  RvzVarDef_ParseMeta(content, conn->contentLength, 1, RVZ_LIVE_DEFS, table);
  for (const RvzVarDef& e : table)
    if (strnlen(e.name, sizeof e.name) >= sizeof e.name || strnlen(e.unit, sizeof e.unit) >= sizeof e.unit) abort();
  return 0;
}
