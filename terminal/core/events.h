// events.h — events, reactions, touch, keys and script timers of the display language.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void INTP_ResetEventState();
void ProcessSystemEvents(int mode);
void HandleEvents(int mode);
int  INTP_HandleKey(int key);
// Marks every display line that shows variable n for redraw.
void MarkVariableLinesForRedraw(int n);
#include <cstdint>
// 1 when the event condition evaluated before was false (the operand else).
extern int32_t IntpElseFlag;
// The key-event flags of key 0..15 (kb, kr): 1 once after the key was pressed / released; consume
// clears the flag.
int INTP_KeyEventFlag(int key, int released, int consume);
// The last-key registers of the event pass (the operands kc and kcb): which 0 the last key, which 1
// the second register; consume clears the last key after reading it.
int INTP_LastKey(int which, int consume);
