#include "terminal/display/bitmap_cache.h"

#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"

void BMP_ClearCache() {}
bool BMP_LoadBootPicture(const char*) { return false; }
void DrawBootPicture() {}

int GetIconBytesPerLine(const IconHeader* h) {
  if (!h) return 0;
  switch (h->type) {
    case 0: return (h->width + 7) / 8;
    case 1: return (h->width + 1) / 2;
    case 2:
    case 3: return h->width;
    case 4: return 2 * h->width;
  }
  return 0;
}

int GetIconDataSize(const IconHeader* h) {
  int perLine = GetIconBytesPerLine(h);
  if (!perLine) return 0;
  if (h->height < 1 || h->height > 1024) {
    LogMessage(LOG_ERROR, "Error: Bad icon (%d * %d p.) !", h->width, h->height);
    return 0;
  }
  return perLine * h->height;
}
