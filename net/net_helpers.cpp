#include "net/net_helpers.h"

int BufferHasContent(const void* data, int length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (!p || length <= 0) return 0;
  bool all0 = true, allFF = true;
  for (int i = 0; i < length; ++i) {
    if (p[i] != 0) all0 = false;
    if (p[i] != 0xFF) allFF = false;
  }
  return all0 || allFF ? 0 : 1;
}
