// app_data.h — the application's tables: variables, pages, events, text array, settings.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
void KLV_Init(int full);
void VAR_BuildNameIndex();
void APPL_NvSaveTick();
const char* APPL_GetFileName();          // file of the application to (re)load; "" when none
void APPL_SetFileName(const char* path);
void APPL_SetCurrentFileName(const char* path);
const char* APPL_KnownPassword();
int  APPL_PageCount();                   // nr_display_pages
int  APPL_Options1();
int  APPL_BusFlags(int bus);             // canN_flags, bus 0..3
int  APPL_BusRunsOverSerial(int bus);    // bus flags bit 4
int  APPL_Bus1BitRate();
// The terminal's CAN-via-UDP settings: mode (bit 0 client, bit 1 server, 0 off), addresses, ports.
struct APPL_UdpSettings {
  int32_t mode;
  uint8_t remoteIp[4], localIp[4];
  uint16_t remotePort, localPort;
};
APPL_UdpSettings APPL_GetUdpSettings();

// Header of an icon (icon memory) or of a cached bitmap: the pixel rows follow at `data`, top row
// first. Pointers are the host's, so the record is larger than the terminal's 60 bytes.
struct IconHeader {
  IconHeader* next;
  IconHeader* prev;
  char name[41];
  uint8_t type;        // 0 1 bpp, 1 4 bpp, 2 8 bpp 3-3-2, 3 8 bpp with palette, 4 16 bpp 5-6-5
  uint8_t cm;
  uint8_t reserved;
  int16_t width, height;
  uint8_t* data;
};
