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
