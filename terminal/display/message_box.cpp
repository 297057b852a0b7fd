#include "terminal/display/message_box.h"

void CloseMessageBox() {}
void ShowTimedMessage(const char*, int, int) {}
void ExpireTimedBoxes() {}
int MessageBoxOpen() { return 0; }
int MessageBoxTakesKey(int) { return 0; }
void DrawMessageBox() {}
int PopupShown() { return 0; }
void DrawPopup() {}
void ShowPageNumberBox() {}
int PageNumberBoxShown() { return 0; }
void ShowKeyButtonPressed(int) {}
int GestureTrailVisible() { return 0; }
void DrawGestureTrail() {}

#include "terminal/script/calc_arg.h"
int32_t CalcPopup(int mode) { return CalcSkipComponent(mode); }
int32_t CalcVKey(int mode) { return CalcSkipComponent(mode); }
