// page_state.h — the one display page on screen: its working copy of a stored page, page switching,
// the periodic update that redraws marked lines, the redraw marks, day and night colours, the key
// states of the display language, the page scan and the event-line breakpoint table.
// Reason 17 of SwitchToPage and UpdatePage means the tool renders a page for itself: no keys, events,
// script handlers or trace lines are touched, and page switching is suppressed for the duration.
// The update interval of a page is in milliseconds; countdowns of the interpreter run in 100 ms steps.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"

constexpr int PAGE_REASON_APP = 1, PAGE_REASON_SCRIPT = 16, PAGE_REASON_TOOL = 17;

// Page header flags (fl).
constexpr int16_t PFL_ALWAYS_REDRAW = 1, PFL_NO_CLEAR = 2, PFL_KEEP_KEYS = 4, PFL_NO_UPDATE_KEYS_FULL = 8,
                  PFL_CIRCULAR_MENU = 16, PFL_INVERSE = 32, PFL_PAGE_SCAN = 64, PFL_NO_SCALE = 128,
                  PFL_FILLING_BACKGROUND = 256;

struct TouchArea {
  int32_t x1, x2, y1, y2;   // all 0 = nothing drawn
};

struct DisplayPage {
  Page_Header header;
  int32_t pendingPage;
  int32_t pageEntered;
  int32_t enterHandlerPending;
  int32_t quitting;
  int32_t reactionChangedData;
  int32_t updateCount;
  int64_t enteredAt;
  uint8_t editState;
  uint8_t selectedLine;
  uint8_t editCursor;
  uint8_t editValueKind;
  KlvCommand lines[MAX_COMMANDS_PER_PAGE];
  DisplayValue values[MAX_COMMANDS_PER_PAGE];
  uint8_t redrawMark[MAX_COMMANDS_PER_PAGE];
  int32_t lineId[MAX_COMMANDS_PER_PAGE];
  TouchArea touch[MAX_COMMANDS_PER_PAGE];
};

extern DisplayPage Page;
// Set while the tool renders, checks or previews pages itself: commands then parse but do not act.
extern int32_t OfflineRendering;
extern int32_t PageInUpdate;               // set during UpdatePage
extern int32_t PageEnteredThisUpdate;
extern int32_t TouchedLine;                // the line last touched, -1 none
extern uint32_t StatusIconMask;
extern int32_t DisplayBusy;                // set while the interpreter works on pages outside the main loop

void ResetPageState(int full);
int  SwitchToPage(int reason, int page);   // 1 loaded
void UpdatePage(int reason);
// After a change of the display's size: the page shown is loaded again from its stored design and
// adapted to the new size (no page handlers run, the line values stay). Nothing without a page.
void RelayoutShownPage();
// A page shown before the terminal ran normally (the application reset's first page) is adapted
// to the screen's size once it does; called before the main task's page update.
void AdaptShownPageIfDue();
void MarkLineForRedraw(int n);
// Draws a visible display line of the page on the screen at once, outside the page update (a
// button pressed by the pen shows pressed before the next update). 1 when drawn.
int  DrawLineNow(int n);
void MarkAllForRedraw();
void RequestFullRedraw();
int  PageDrawnCompletely();      // pr: a full redraw is requested, the page was just entered or is drawn whole
int  PageNumberBoxCountdown();   // 100 ms units left before a page shown only by its number is drawn
void SelectDayNightColors(int night);
int  DayNightMode();
void SetPressedHotkey(int key);
int  PressedHotkey();                      // the hot key whose buttons show pressed, 0 none
int  FindNextScanPage(int page);           // -1 when none
int  FindPrevScanPage(int page);
int  RestartPageScanTimer();
void SetPageScanInterval(int tenths);      // 100 ms units, 0 = off
void UpdateKeyStates();
int  PendingUserInput();
void DrawStatusIcons();
void SetEventBreakpointBit(int page, int line, int on);
int  GetEventBreakpointBit(int page, int line);
int  CallPageHandler(int kind);
void CallOnPageUpdate(int line);
void LimitInt(int* value, int minimum, int maximum);
void SetLinesPerPage(int n);               // of the terminal model, at most 150
int  LinesPerPage();
void SetPageSwitchReasonText(const char* text);
int  KeyDown(int key);                     // 16 keys of the display language
int  TakeKeyPressed(int key);
int  TakeKeyReleased(int key);

// Services the main task and the application data use.
int  CurrentPageNumber();
void SetCurrentPageNumber(int page);
int  PageScanInterval();                   // 100 ms units, 0 = off
int  PendingPageSwitch();                  // -1 = none
void RequestPageSwitch(int page, const char* reason);
void ClearPendingPageSwitch();
int  DisplayDeferred();
int  PageShowsPageNumbers();
// 1 when the screen is shown inverted: the page's own flag or the display command di.
int  ScreenInverted();
int  PageCheckRunning();
int  StatusIconsEnabled();
void SetFunctionKeyPressed(int key);
void SetCurrentKey(int key);
void RememberPageForMenu(int page);
// Window slots of display-line elements: a reserved slot (null when all 150 are taken) in which the
// caller creates its window; the page switch closes them all and logs a slot reserved but never
// filled.
struct MWin_Window;
MWin_Window* AllocLineWindow();
void CloseLineWindows();
// The value and number of the display line being evaluated (the operands v and clnr).
int32_t CurrentLineValue(double* value, int* isFloat);
int  CurrentLineNumber();
// What the touch and key handling needs of a display line of the page shown: for a button, its hot
// key and action text; the line's drawn area.
struct LineButtonInfo {
  int isButton;
  int hotKey;        // 0 none
  int toggle;
  char action[129];
};
int PAGE_GetLineButton(int line, LineButtonInfo* info);   // 1 when the line is a button
int PAGE_GetTouchArea(int line, int* x1, int* y1, int* x2, int* y2);   // 1 when the line was drawn
int PeekKeyPressed(int key);               // the flags without taking them
int PeekKeyReleased(int key);
// The display language's display-line components (dis, disp, display); until the display lines
// land they read 0.
int32_t CalcDisplayLine(int mode);
