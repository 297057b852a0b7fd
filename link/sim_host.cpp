#include "link/sim_host.h"
#include "platform/file_path.h"

int CheckProgramFilePassword(const char* path, const char*) { return Plat_FileExists(path) ? 1 : 0; }
void FreeAllUserFonts() {}
void SIM_CopyFrameBuffer() {}
void MainThread() {}
void Net_Init() {}
void Net_Poll() {}
int HandleCtrlCmd(int, const char*, char* answer, int size) {
  if (answer && size > 0) answer[0] = 0;
  return 0;
}
