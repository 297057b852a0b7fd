#include "link/sim_host.h"
#include <cstring>

#include "debug/lcd_sim.h"
#include "platform/file_path.h"
#include "terminal/display/lcd_driver.h"

#include <cstdarg>
#include <cstdio>

#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"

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

int INTP_ReportError(int level, const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char text[320];
  if (IntpLocation.globalEvent >= 0)
    std::snprintf(text, sizeof text, "INTP: (global event #%d) %s", int(IntpLocation.globalEvent), message);
  else if (IntpLocation.page >= 0)
    std::snprintf(text, sizeof text, "INTP: (page %d, line %d) %s", int(IntpLocation.page), int(IntpLocation.line),
                  message);
  else
    std::snprintf(text, sizeof text, "INTP: %s", message);
  if (!IntpFirstErrorText[0]) STR_CopyN(IntpFirstErrorText, text, sizeof IntpFirstErrorText);
  if (IntpReportsOff || (level < 64 && !LogSwitches.interpreter)) return 0;
  return LogMessage(level, "%s", text);
}
namespace {
int bpPage = -1, bpIndex = -1, bpState = 0;
}
void SetEventBreakpoint(int page, int index, int state) {
  bpPage = page;
  bpIndex = index;
  bpState = state;
}
int EventBreakpointState() { return bpState; }
int INTP_CheckEventBreakpoint(int page, int index, const char*) {
  if (page != bpPage || index != bpIndex) return 0;
  if (bpState == 1) {
    bpState = 2;
    return 1;
  }
  if (bpState == 3) bpState = 1;
  return 0;
}
