/*
 * Runs four requests over one connection, in order: variable list, mailbox list, then the meta
 * data of each, parsed straight into the main table. The order matters because the bodies of the
 * two meta requests are written from the table the list replies have just filled. The first
 * failure ends the sequence and leaves its reason in message; definitions already parsed stay in
 * the table.
 */
#include "link/rvz_reader.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/rozivoz.h"
#include "net/rvz_connection.h"

int ReadRvzServerDefinitions(const uint8_t address[4], uint16_t port, char* message, int size) {
  if (message && size > 0) message[0] = 0;
  RvzConnection* conn = RvzConn_Alloc();
  if (!conn) {
    std::snprintf(message, size_t(size), "Connection failed, client didn't say why");
    return 0;
  }
  RvzConn_SetCallback(conn, nullptr);
  int ok = 1;
  if (RvzConn_Connect(conn, address, port, 3000) != 1) {
    std::snprintf(message, size_t(size), "%s",
                  conn->errorText[0] ? conn->errorText : "Connection failed, client didn't say why");
    ok = 0;
  }
  if (ok) usleep(100 * 1000);
  RvzVarDef* table = RvzVarDef_MainTable();
  const uint32_t paths[4] = {RVZ_PATH_VAR_LIST, RVZ_PATH_MAILBOX_LIST, RVZ_PATH_VAR_META, RVZ_PATH_MAILBOX_META};
  for (int step = 0; step < 4 && ok; ++step) {
    // Steps 0 and 2 give kind 1 (variables), steps 1 and 3 give kind 2 (mailboxes).
    int kind = step % 2 == 0 ? 1 : 2;
    char path[80];
    Rvz_PathText(paths[step], path, sizeof path);
    char body[1024];
    bool meta = step >= 2;
    if (meta) RvzVarDef_WriteList(body, sizeof body, kind, RVZ_MAIN_DEFS, table);
    int r = RvzConn_SendRequest(conn, meta ? 1 : 0, path, 1000, meta ? body : nullptr);
    // A result of 2 means the response is still outstanding, so it gets up to a second more;
    // afterwards only 1 counts as answered.
    if (r == 2) r = RvzConn_Poll(conn, 1000);
    if (r != 1 || !RvzConn_ResponseOk(conn) || conn->contentType != 0x2000) {
      if (conn->errorText[0]) std::snprintf(message, size_t(size), "%s", conn->errorText);
      else if (r == 1 || conn->parseState == 2)
        std::snprintf(message, size_t(size), "Unexpected: %.60s", conn->rxBuffer + conn->contentStart);
      else std::snprintf(message, size_t(size), "Couldn't send request, client didn't say why");
      ok = 0;
      break;
    }
    const char* content = conn->rxBuffer + conn->contentStart;
    if (!meta) RvzVarDef_ParseList(content, conn->contentLength, kind, RVZ_MAIN_DEFS, table, kind == 1 ? 1 : 2);
    else RvzVarDef_ParseMeta(content, conn->contentLength, kind, RVZ_MAIN_DEFS, table);
  }
  RvzConn_Close(conn, ok ? 500 : 0);
  RvzConn_Free(&conn);
  return ok;
}
