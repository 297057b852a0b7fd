// bitmap_cache.h — the bitmap cache, BMP loader and boot picture.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void BMP_ClearCache();
bool BMP_LoadBootPicture(const char* name);   // true when found
void DrawBootPicture();                       // nothing when there is no boot picture

struct IconHeader;
int GetIconBytesPerLine(const IconHeader* header);
int GetIconDataSize(const IconHeader* header);   // 0 for a bad header
