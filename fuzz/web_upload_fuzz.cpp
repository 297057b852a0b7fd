// Upload bodies come from any client with a session: the multipart reader must keep to its window,
// the 20 names of 512 bytes and the ramdisk, however the parts, names and delimiters arrive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/web_fuzz_support.h"
#include "terminal/net/http_pages.h"
#include "terminal/core/drive_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool formatted = (PFS_FormatRamdisk(), true);
  (void)formatted;
  tHttpReq* conn = WebFuzzConnection();
  if (!size) return 0;
  // The first byte: bit 0 puts a fixed head with a boundary in front, the rest cuts the pieces.
  std::string head;
  if (data[0] & 1)
    head = "POST /filetrn.htm HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
           "Content-Length: 4096\r\n\r\n";
  size_t piece = data[0] / 2 % 64 + 1;
  std::string first = head + std::string(reinterpret_cast<const char*>(data + 1), size - 1 < 200 ? size - 1 : 200);
  size_t at = 1 + (size - 1 < 200 ? size - 1 : 200);
  int ok = HttpSrv_ParseMultipart(conn, first.data(), int(first.size()));
  while (ok && at < size) {
    size_t n = size - at < piece ? size - at : piece;
    ok = HttpSrv_ParseMultipart(conn, reinterpret_cast<const char*>(data + at), int(n));
    at += n;
  }
  if (conn->uploadedCount < 0 || conn->uploadedCount > 20) abort();
  for (int i = 0; i < 20; ++i)
    if (strnlen(conn->uploadedNames[i], 512) >= 512) abort();
  HttpSrv_CloseUploadFile(conn);
  conn->state = HTTP_FREE;
  return 0;
}
