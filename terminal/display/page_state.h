// page_state.h — the display page state, the update cycle and page switching.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>

// Set while the tool renders, checks or previews pages itself: commands then parse but do not act.
extern int32_t OfflineRendering;
// Requests of the tool for the next display pass: a complete update of the current page, a redraw.
struct PageUpdateRequestSet {
  int32_t complete;
  int32_t redraw;
};
extern PageUpdateRequestSet PageUpdateRequest;
extern int32_t DisplayBusy;   // set while the display interpreter works outside the main loop
void ResetPageState(int full);
void SwitchToPage(int reason, int page);
void UpdatePage(int reason);
int  CurrentPageNumber();
void SetCurrentPageNumber(int page);
int  PageScanInterval();                 // 100 ms units, 0 = off
int  PendingPageSwitch();                // -1 = none
void RequestPageSwitch(int page, const char* reason);
void ClearPendingPageSwitch();
int  FindNextScanPage();                 // -1 when none
void CallPageHandler(int kind);
void UpdateKeyStates();
int  DisplayDeferred();
void RestartPageScanTimer();
int  PendingUserInput();
int  PageShowsPageNumbers();
int  PageCheckRunning();
int  StatusIconsEnabled();
void DrawStatusIcons();
void SetFunctionKeyPressed(int key);
void SetCurrentKey(int key);
void RememberPageForMenu(int page);
void CloseLineWindows();
// The value and number of the display line being evaluated (the operands v and clnr).
int32_t CurrentLineValue(double* value, int* isFloat);
int  CurrentLineNumber();
// The display language's display-line components (dis, disp, display); until the display lines
// land they read 0.
int32_t CalcDisplayLine(int mode);
