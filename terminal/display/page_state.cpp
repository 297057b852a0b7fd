#include "terminal/display/page_state.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"

int32_t OfflineRendering;

namespace {
int currentPage = -1;
int pendingSwitch = -1;
}
void ResetPageState(int) { pendingSwitch = -1; }
void SwitchToPage(int, int page) { currentPage = page < APPL_PageCount() ? page : -1; }
void UpdatePage(int) {}
int CurrentPageNumber() { return currentPage; }
void SetCurrentPageNumber(int page) { currentPage = page; }
int PageScanInterval() { return 0; }
int PendingPageSwitch() { return pendingSwitch; }
void RequestPageSwitch(int page, const char*) { pendingSwitch = page; }
void ClearPendingPageSwitch() { pendingSwitch = -1; }
int FindNextScanPage() { return -1; }
void CallPageHandler(int) {}
void UpdateKeyStates() {}
int DisplayDeferred() { return 0; }
void RestartPageScanTimer() {}
int PendingUserInput() { return 0; }
int PageShowsPageNumbers() { return 0; }
int PageCheckRunning() { return 0; }
int StatusIconsEnabled() { return 0; }
void DrawStatusIcons() {}
void SetFunctionKeyPressed(int key) {
  if (key >= 59 && key <= 66) INTP_SetKeyEventFlag(key - 59, 0);
}
void SetCurrentKey(int) {}
void RememberPageForMenu(int) {}
void CloseLineWindows() {}
int32_t fullRedrawRequest;
namespace {
uint8_t redrawMarks[150];
}
void MarkLineForRedraw(int line) { if (line >= 0 && line < 150) redrawMarks[line] = 1; }
int LineMarkedForRedraw(int line) { return line >= 0 && line < 150 ? redrawMarks[line] : 0; }
void ClearRedrawMarks() { for (auto& m : redrawMarks) m = 0; }
#include <cstdlib>
#include <cstring>

namespace {
// The button command's arguments: [width, height,] style [, caption [, hot key, action]].
int SplitButtonArgs(const char* p, char args[6][129]) {
  int n = 0, depth = 0, len = 0;
  bool quoted = false;
  for (; *p && n < 6; ++p) {
    char c = *p;
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')' && depth-- == 0) break;
    if (!quoted && depth == 0 && c == ',') {
      args[n++][len] = 0;
      len = 0;
      continue;
    }
    if (len < 128) args[n][len++] = c;
  }
  if (n < 6) args[n++][len] = 0;
  return n;
}
}  // namespace

int PAGE_GetLineButton(int line, LineButtonInfo* info) {
  std::memset(info, 0, sizeof *info);
  EEP_Command* cmd = APPL_GetPageLine(CurrentPageNumber(), line);
  if (!cmd || cmd->type != LINE_DISPLAY) return 0;
  const char* btn = std::strstr(cmd->u.displ.format, "\\btn(");
  if (!btn) return 0;
  char args[6][129] = {};
  int n = SplitButtonArgs(btn + 5, args);
  int first = (args[0][0] == '$' || args[0][1] == 'x') ? 0 : 2;
  info->isButton = 1;
  if (n > first + 2) info->hotKey = static_cast<int>(std::strtol(args[first + 2], nullptr, 0));
  if (n > first + 3) std::memcpy(info->action, args[first + 3], sizeof info->action);
  return 1;
}

int PAGE_GetTouchArea(int line, int* x1, int* y1, int* x2, int* y2) {
  EEP_Command* cmd = APPL_GetPageLine(CurrentPageNumber(), line);
  if (!cmd || cmd->type != LINE_DISPLAY || cmd->u.displ.width <= 0 || cmd->u.displ.height <= 0) return 0;
  *x1 = cmd->u.displ.x;
  *y1 = cmd->u.displ.y;
  *x2 = cmd->u.displ.x + cmd->u.displ.width - 1;
  *y2 = cmd->u.displ.y + cmd->u.displ.height - 1;
  return 1;
}
int32_t CurrentLineValue(double* value, int* isFloat) {
  if (value) *value = 0;
  if (isFloat) *isFloat = 0;
  return 0;
}
int CurrentLineNumber() { return 0; }
