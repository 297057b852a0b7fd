// message_box.h — short messages over the page: the page-number box, timed messages, the modal
// question box with its button row, the display language's popup (also fed over CAN) and its
// objects popup and vkey. All boxes share one rectangle and are drawn by DrawMessageBox; the LCD
// update draws a shown box again after every page update. A box is never erased directly: closing
// it requests a full redraw of the page.
#pragma once
#include <cstdint>

struct InputMessage;

// Buttons of the modal box (bits of the mask and of the result).
constexpr int MB_OK = 1, MB_CANCEL = 2, MB_YES = 4, MB_NO = 8;
// Kind bits of DrawMessageBox: low four bits 1 = information icon, 16 sized to the text, 32 middle box.
constexpr int MB_KIND_ICON = 1, MB_KIND_SIZED = 16, MB_KIND_MIDDLE = 32;

int  DrawMessageBox(const char* text, int kind, int progress);   // progress 0..100 bar, -1 buttons
void SetBoxSize(int columns, int rows);
void ShowPageNumberBox();
int  ShowTimedMessage(int seconds, int tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
int  MessageBoxModal(const char* text, int buttons);   // the chosen button bit, 0 when the terminal stops
// The same question asked one pass at a time, for screens the main task calls once per pass: Begin
// shows the box; each Step takes a waiting key and a touch on its buttons, draws the box and returns
// the chosen button bit, 0 while none is chosen (the box then stays open); Cancel closes it unanswered.
void MessageBoxModal_Begin(const char* text, int buttons);
int  MessageBoxModal_Step();
void MessageBoxModal_Cancel();
void DrawPopup();
void DrawTimedMessage();
const char* TimedMessageText();   // the timed box's text while it counts down, else ""
void DrawGestureTrail();
void CloseMessageBox();
void ClosePopup();
void CloseTimedMessage();
void ExpireTimedBoxes();
void GestureConsumed();
int  MessageBoxTouch(const InputMessage* msg);   // 1 when a pen-up inside a box was consumed
void PopupFeed(const uint8_t* bytes, int count);
int32_t CalcPopup(int flags);
int32_t CalcVKey(int flags);

// Queries of the main task and the input handling.
int  MessageBoxOpen();                 // a timed (or modal) box is shown
int  MessageBoxModalActive();
int  MessageBoxTakesKey(int key);      // 1 when the modal box owns the keys
int  PopupShown();
int  PageNumberBoxShown();
void ForgetPageNumberBox();      // the page was redrawn over it: no redraw needed to remove it
void ShowKeyButtonPressed(int key);
int  GestureTrailVisible();
// The trail of a stroke on its way to a gesture: shown once it has points to connect, hidden (with a
// full redraw) at pen-up or when an element took the touch for itself.
void ShowGestureTrail();
void HideGestureTrail();
void StartGestureStroke();             // a pen-down: the new stroke is not taken yet
int  GestureTaken();                   // an element consumed this stroke's touch

// State readable by tests and the tool.
struct MessageBoxRect {
  int16_t x1, y1, x2, y2;
};
MessageBoxRect MessageBox_GetRect();
const char* MessageBox_ButtonRow();    // the row text last built
void MessageBox_SetButtons(int mask, int selectedBit);   // the row a box with buttons draws
const char* MessageBox_PopupText();
void MessageBox_Reset();
// The page state's full reset: every box and the popup removed, the popup's rectangle back to its
// default (12 x 4 characters, centred), the popup sized to its text.
void MessageBox_ResetBoxes();
int  MessageBox_RedrawRequests();
// The virtual keyboard object's settings from the display language (vkey.enable, .show(mode), .move).
struct VKeyState {
  int32_t enabled, showMode, x, y;
};
VKeyState MessageBox_VKeyState();     // full page redraws the boxes asked for so far               // all box state cleared (page state reset)
