#include "link/sim_host.h"
#include <cstring>

#include "debug/lcd_sim.h"
#include "platform/file_path.h"
#include "terminal/display/lcd_driver.h"

int CheckProgramFilePassword(const char* path, const char*) { return Plat_FileExists(path) ? 1 : 0; }
void FreeAllUserFonts() {}
namespace {
uint8_t snapshot[LCD_FRAMEBUFFER_SIZE];
}
void SIM_CopyFrameBuffer() {
  std::memcpy(snapshot, LCD_FrameBuffer(LCD_BlinkPhase()), sizeof snapshot);
  LcdSim.redrawRequest = 1;
}
const uint8_t* SIM_GetEmulatorFrame() { return snapshot; }
void MainThread() {}
void Net_Init() {}
void Net_Poll() {}
int HandleCtrlCmd(int, const char*, char* answer, int size) {
  if (answer && size > 0) answer[0] = 0;
  return 0;
}
