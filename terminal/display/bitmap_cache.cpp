#include "terminal/display/bitmap_cache.h"

void BMP_ClearCache() {}
bool BMP_LoadBootPicture(const char*) { return false; }
void DrawBootPicture() {}
