// PC files of any content are read line by line and in blocks through the 64 KB buffer; the line
// reader must keep to its destination and account for every byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/core/buf_file.h"

namespace {
BufFile file;   // 64 KB: not on the stack
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/buf_file_fuzz_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != ssize_t(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);

  int maxlen = size ? 1 + data[0] % 200 : 10;
  std::vector<char> line(size_t(maxlen) + 1);
  if (BufFile_Open(&file, path, 0)) {
    size_t stored = 0;
    int n;
    while ((n = BufFile_ReadLine(&file, line.data(), maxlen)) >= 0) {
      if (n > maxlen || line[size_t(n)] != 0) __builtin_trap();
      stored += size_t(n);
    }
    if (stored > size) __builtin_trap();
    BufFile_Close(&file);
  }
  if (BufFile_Open(&file, path, 0)) {
    std::vector<uint8_t> chunk(97);
    size_t total = 0;
    int n;
    while ((n = BufFile_Read(&file, chunk.data(), int(chunk.size()))) > 0) total += size_t(n);
    if (total != size || BufFile_GetSize(&file) != size) __builtin_trap();
    BufFile_Seek(&file, int32_t(size / 2), 0);
    BufFile_Read(&file, chunk.data(), 10);
    BufFile_Seek(&file, -3, 1);
    BufFile_ReadLine(&file, line.data(), maxlen);
    BufFile_Close(&file);
  }
  unlink(path);
  return 0;
}
