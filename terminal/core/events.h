// events.h — events and reactions of the display language, the input-message pump, touch and key
// handling of display lines, the script's timers and the marking of lines whose variable changed.
// Events are level-triggered: a reaction runs in every pass in which its condition is true. Touch
// records what a click asks for; the next event pass carries it out. GUI thread only.
#pragma once
#include <cstdint>

constexpr int EVT_MAX_GLOBAL = 100, EVT_MAX_LOCAL = 150;

// Gesture codes the input pump acts on itself: the "U" (down the left side, along the bottom, up the
// right side) asks for the shutdown screen, the stroke down the right side and along the bottom to
// the left restores the virtual keyboard. The "U" arrives under two codes: the one the shutdown
// request is known by, and the cells 1 4 7 8 9 6 3 that the recogniser gives for it.
constexpr int32_t GESTURE_SHUTDOWN = 0x7904136, GESTURE_U_CELLS = 0x1478963, GESTURE_RESTORE_KEYBOARD = 223623;

// Event flag bits, one byte per global event and per line of the page shown.
constexpr uint8_t EVF_TRUE = 0x01, EVF_COND_FAILED = 0x10, EVF_REACTION_FAILED = 0x20, EVF_BREAK_MARK = 0x40,
                  EVF_HALTED = 0x80;

struct PendingLineActionsRec {
  int32_t page, line, editMode, focusLine, key;
};
extern PendingLineActionsRec PendingLineActions;
extern int32_t PenMorseOn;
extern uint32_t NextTimerDue;

void HandleEvents(int source);
void ProcessSystemEvents(int source);
void HandleDisplayLineTouch(int source, int line, int action, int pointer, int dy, int dx);
int  FindTouchedLine(int x, int y, int* dx, int* dy);
int  INTP_HandleKey(int key);
int  INTP_RunLineHotKey(int key);
int  INTP_PageKey(int key);
int  INTP_PageInputActive();
void HandleScriptTimerEvents();
void CheckScriptTimers();
void MarkVariableLinesForRedraw(int n);
void INTP_ResetEventState();
// The debugger lets a halted pass go on: the next pass starts at DisplayBreakResume's next event.
void INTP_ResumeDisplayBreak();

// 1 when the event condition evaluated before was false (the operand else).
extern int32_t IntpElseFlag;
// The key-event flags of keys 0..15 (operands kb, kr): 1 once after the key was pressed / released;
// consume clears the flag. The page's key-state scan sets them.
int  INTP_KeyEventFlag(int key, int released, int consume);
// The last-key registers (operands kc and kcb): which 0 the last key offered to the page, which 1
// the key-click setting; consume clears the last key after reading it.
int  INTP_LastKey(int which, int consume);

uint8_t EVT_GlobalFlags(int index);     // 0 outside the table
uint8_t EVT_LocalFlags(int line);
void EVT_ClearLocalFlags();             // the page shown changed
void EVT_SetLocalBreakMark(int line, int on);   // bit EVF_BREAK_MARK of a line of the page shown
int  EVT_TakeFlagsChanged();            // 1 when any flag byte changed since the last call
int  EVT_LineRunFlags(int line);        // bit 0 selected button, bit 1 pressed, bit 2 held
