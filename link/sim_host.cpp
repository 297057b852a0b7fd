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
#include "terminal/core/drive_files.h"
#include "terminal/core/storage.h"
#include "terminal/core/file_password.h"
#include "terminal/core/app_file_reader.h"
#include <cstdlib>
#include "terminal/script/script_host.h"
#include "link/terminal_constants.h"
#include <string>
#include <vector>

namespace {
// A password the user asked to remember: kept for the running session only, never written anywhere.
char rememberedPassword[PWD_MAX_LENGTH + 2];

// Reads the password lines of an application file's header (they stand before any other record).
// 0 when the file cannot be read.
int ReadFilePassword(const char* path, char* password, char* hint) {
  FILE* f = Plat_FileOpen(path, "rb");
  if (!f) return 0;
  password[0] = hint[0] = 0;
  uint16_t key = 0;
  char line[4100];
  int lines = 0;
  while (lines++ < 64 && std::fgets(line, sizeof line, f)) {
    char clean[4100];
    int n = 0;
    for (const char* p = line; *p; ++p)
      if (uint8_t(*p) >= 32) clean[n++] = *p;
    clean[n] = 0;
    if (!n) continue;
    if (std::strncmp(clean, "Encryption=", 11) == 0) {
      key = uint16_t(std::atoi(clean + 11) & 0x7FFF);
      continue;
    }
    if (key) UnscrambleTextLine(clean, clean, sizeof clean - 1, key);
    char* target = std::strncmp(clean, "Password1=", 10) == 0 ? password
                   : std::strncmp(clean, "PwdHint1=", 9) == 0  ? hint
                                                                 : nullptr;
    if (!target) {
      if (clean[0] != ';' && clean[0] != 'D' && clean[0] != 'E' && clean[0] != 'P') break;
      continue;
    }
    const char* saved = IntpCursor;
    IntpCursor = std::strchr(clean, '=') + 1;
    INTP_ReadNameOrString(target, PWD_MAX_LENGTH);
    IntpCursor = saved;
    if (target == password) break;
  }
  std::fclose(f);
  return 1;
}
}  // namespace

int SIM_PasswordCallback(const ProgFileImportInfo* info) {
  static char hint[PWD_MAX_LENGTH + 2];
  if (!info) return 1;
  if (info->kind == 3) {
    PWD_CopyText(info->text ? info->text : "", hint, PWD_MAX_LENGTH + 1);
    return 1;
  }
  if (info->kind != 2 || !info->text || !info->text[0] || (info->flags & 1)) return 1;
  if (rememberedPassword[0] && PWD_Equal(info->text, rememberedPassword)) return 1;
  char entry[PWD_MAX_LENGTH + 2] = {};
  int ok = AskPassword("Enter password to load the file", nullptr, entry, hint) && PWD_Equal(entry, info->text);
  std::memset(entry, 0, sizeof entry);
  return ok ? 1 : 2;
}

int CheckProgramFilePassword(const char* path, const char* knownPassword) {
  char password[PWD_MAX_LENGTH + 2] = {}, hint[PWD_MAX_LENGTH + 2] = {};
  if (!path || !ReadFilePassword(path, password, hint)) return 0;
  if (!password[0]) return 1;
  if ((knownPassword && knownPassword[0] && PWD_Equal(password, knownPassword)) ||
      (rememberedPassword[0] && PWD_Equal(password, rememberedPassword)))
    return 2;
  char entry[PWD_MAX_LENGTH + 2] = {};
  int remember = 0;
  int ok = AskPassword("Enter password to load the file", &remember, entry, hint);
  int result;
  if (!ok) {
    result = -1;
  } else if (!PWD_Equal(entry, password)) {
    LogMessage(63, "WRONG PASSWORD !");
    result = -2;
  } else {
    if (remember) PWD_CopyText(entry, rememberedPassword, PWD_MAX_LENGTH + 1);
    result = 3;
  }
  std::memset(entry, 0, sizeof entry);
  std::memset(password, 0, sizeof password);
  return result;
}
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

int ScriptControl(int flags, int, int, const char*) {
  if (!(flags & SCRIPT_CTRL_COMPILE)) return 0;
  return CompileScript(STOR_GetScriptSource("main.bas"), int(STOR_GetScriptLength()), nullptr, 2);
}
void ClearScriptLineCodes() {}

void UpdateLcdFromTerminalConstants() {
  static int lastDepth = -1;
  int depth = TerminalConstants.display_type;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16) depth = 1;
  int w = TerminalConstants.display_width, h = TerminalConstants.display_height;
  if (w == LCD_GetWidth() && h == LCD_GetHeight() && depth == lastDepth) return;
  lastDepth = depth;
  LCD_SetGeometry(w, h, depth, 0);
  LCD_Init();
}

void ShowLoadProgress(const char*, const char*) {}

int MakeUserFontPath(const char* name, char* path, int size) {
  if (!path || size <= 0) return 0;
  path[0] = 0;
  char base[16] = {};
  std::snprintf(base, sizeof base, "%s", name ? name : "");
  size_t n = std::strlen(base);
  if (n && base[n - 1] == '"') base[--n] = 0;
  char file[24];
  std::snprintf(file, sizeof file, "%s.fnt", base);
  return PFS_MakePcPath(file, PFS_DRIVE_FONT_FLASH, path, size) == 0 && path[0] && n > 0;
}

int LoadUserFont(int slot, const char* path) {
  if (slot < 0 || slot >= 6 || !path || !path[0]) return 0;
  FILE* f = Plat_FileOpen(path, "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::string name = Plat_FileNameOnly(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 8) name.resize(8);
  int ok = 0;
  if (size > 0 && size <= 131072 && STOR_AllocUserFont(slot, int32_t(size), name.c_str())) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    ok = std::fread(data.data(), 1, data.size(), f) == data.size() &&
         STOR_WriteUserFont(slot, 0, int32_t(size), data.data()) && STOR_FinishUserFont(slot);
  }
  std::fclose(f);
  return ok;
}
