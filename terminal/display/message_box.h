// message_box.h — message boxes, popups and timed messages over the page.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void CloseMessageBox();
void ShowTimedMessage(const char* text, int kind, int seconds);
void ExpireTimedBoxes();
int  MessageBoxOpen();
int  MessageBoxTakesKey(int key);   // 1 when the open box swallowed the key
void DrawMessageBox();
int  PopupShown();
void DrawPopup();
void ShowPageNumberBox();
int  PageNumberBoxShown();
void ShowKeyButtonPressed(int key);
int  GestureTrailVisible();
void DrawGestureTrail();
#include <cstdint>
// The display language's popup and vkey components; until the popups and the virtual keyboard
// object land they read 0.
int32_t CalcPopup(int mode);
int32_t CalcVKey(int mode);
