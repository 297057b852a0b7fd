// http_script_record.h — a connection record as the script sees it: the script type tHttpReq names six
// members (path, queries, n_query_pairs, method, client_ip, error_msg) at the offsets its type table
// gives; this module writes them from a parsed request, each cut to its member's size.
#pragma once
#include <cstdint>

struct tHttpReq;

// Writes the six members into an instance of `size` bytes (the script type's size, zero-filled first);
// the bytes written, or 0 when the instance is smaller than the type.
int HttpSrv_WriteScriptRecord(const tHttpReq* conn, uint8_t* instance, int size);
