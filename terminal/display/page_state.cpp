#include "terminal/display/page_state.h"
#include "terminal/core/app_data.h"

int32_t OfflineRendering;

namespace {
int currentPage = -1;
int pendingSwitch = -1;
}
PageUpdateRequestSet PageUpdateRequest;
int32_t DisplayBusy;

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
void SetFunctionKeyPressed(int) {}
void SetCurrentKey(int) {}
void RememberPageForMenu(int) {}
void CloseLineWindows() {}
int32_t CurrentLineValue(double* value, int* isFloat) {
  if (value) *value = 0;
  if (isFloat) *isFloat = 0;
  return 0;
}
int CurrentLineNumber() { return 0; }

#include "terminal/script/calc_arg.h"
int32_t CalcDisplayLine(int mode) { return CalcSkipComponent(mode); }
