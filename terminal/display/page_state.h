// page_state.h — the display page state, the update cycle and page switching.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>

// Set while the tool renders, checks or previews pages itself: commands then parse but do not act.
extern int32_t OfflineRendering;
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
void MarkLineForRedraw(int line);
int  LineMarkedForRedraw(int line);
void ClearRedrawMarks();
extern int32_t fullRedrawRequest;
// What the touch and key handling needs of a display line of the page shown: its touch area and,
// for a button, its hot key, toggle option and action text.
struct LineButtonInfo {
  int isButton;
  int hotKey;        // 0 none
  int toggle;
  char action[129];
};
int PAGE_GetLineButton(int line, LineButtonInfo* info);   // 1 when the line is a button
int PAGE_GetTouchArea(int line, int* x1, int* y1, int* x2, int* y2);   // 1 when the line has one
// The value and number of the display line being evaluated (the operands v and clnr).
int32_t CurrentLineValue(double* value, int* isFloat);
int  CurrentLineNumber();
