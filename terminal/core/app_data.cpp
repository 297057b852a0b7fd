#include "terminal/core/app_data.h"
#include <cstdio>

namespace { char fileName[512]; }
void KLV_Init(int) {}
void VAR_BuildNameIndex() {}
void APPL_NvSaveTick() {}
const char* APPL_GetFileName() { return fileName; }
void APPL_SetFileName(const char* path) { std::snprintf(fileName, sizeof fileName, "%s", path ? path : ""); }
void APPL_SetCurrentFileName(const char*) {}
const char* APPL_KnownPassword() { return ""; }
int APPL_PageCount() { return 0; }
int APPL_Options1() { return 1; }
int APPL_BusFlags(int) { return 0; }
int APPL_BusRunsOverSerial(int bus) { return (APPL_BusFlags(bus) & 0x10) ? 1 : 0; }
int APPL_Bus1BitRate() { return 125; }
APPL_UdpSettings APPL_GetUdpSettings() { return {0, {192, 168, 0, 242}, {0, 0, 0, 0}, 55556, 55557}; }
