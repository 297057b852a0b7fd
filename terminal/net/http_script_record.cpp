#include "terminal/net/http_script_record.h"

#include <cstring>

#include "terminal/net/web_server.h"
#include "terminal/script/script_types.h"

namespace {

constexpr uint32_t HTTP_REQ_TYPE = 39;

// Copies into a member: the offset and byte size come from the script's type table.
void PutMember(const ScriptTypeDesc* desc, const char* name, const void* data, int bytes, uint8_t* instance,
               int size, int memberBytes) {
  int index = 0;
  const ScriptTypeMember* m = ScriptFindMember(desc, name, &index);
  if (!m || int(m->offset) < 0 || int(m->offset) >= size) return;
  int room = size - int(m->offset);
  if (memberBytes > room) memberBytes = room;
  if (bytes > memberBytes) bytes = memberBytes;
  memcpy(instance + m->offset, data, size_t(bytes));
}

}  // namespace

int HttpSrv_WriteScriptRecord(const tHttpReq* conn, uint8_t* instance, int size) {
  const ScriptTypeDesc* desc = ScriptTypeDescriptor(HTTP_REQ_TYPE);
  if (!conn || !instance || !desc || size < desc->size) return 0;
  memset(instance, 0, size_t(desc->size));
  // Texts keep their last byte as the terminator, whatever the member's size.
  auto text = [&](const char* name, const char* value, int memberBytes) {
    int n = int(strnlen(value, size_t(memberBytes - 1)));
    PutMember(desc, name, value, n, instance, desc->size, memberBytes - 1);
  };
  int index = 0;
  const ScriptTypeMember* queries = ScriptFindMember(desc, "queries", &index);
  text("path", conn->path, int(sizeof conn->path));
  // The query list is zero-separated: copied as bytes, its last byte left as a terminator.
  int queryBytes = queries ? queries->dim[0] : 0;
  if (queryBytes > int(sizeof conn->queries)) queryBytes = int(sizeof conn->queries);
  if (queryBytes > 1) PutMember(desc, "queries", conn->queries, queryBytes - 1, instance, desc->size, queryBytes - 1);
  PutMember(desc, "n_query_pairs", &conn->n_query_pairs, 4, instance, desc->size, 4);
  PutMember(desc, "method", &conn->method, 4, instance, desc->size, 4);
  PutMember(desc, "client_ip", conn->client_ip, 4, instance, desc->size, 4);
  text("error_msg", conn->error_msg, int(sizeof conn->error_msg));
  return desc->size;
}
