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
