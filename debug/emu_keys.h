// emu_keys.h — the PC's keyboard and mouse wheel as the simulated terminal's inputs: PC virtual
// keys press and release positions of the 48-key matrix (or become key events when they are no
// matrix key), Enter and CONTROL+Up/Down drive the rotary encoder, and the wheel turns it.
// The window translates its toolkit's key codes into the virtual-key numbers used here.
#pragma once
#include <cstdint>

void KBD_InitVirtualKeyTable();
void KBD_BuildVirtualKeyTable();
int  KBD_VirtualKeyToKeyCode(int vk);
int  KBD_OnWindowsKey(int down, int vk);      // 1 when used as a matrix key or encoder input
int  KBD_OnHotSpotKey(int down, int code);    // 1 when a matrix position carries the code
void KBD_SetJoystick(int x, int y);           // each -511..+511

struct EmuJoystick {
  int x, y;
};
extern EmuJoystick EmuJoystickPos;

// The mouse wheel and middle button as the encoder (while the wheel option is on).
struct EmuWheelState {
  int button;          // bit 0: middle button held
  int32_t remainder;   // wheel delta not yet turned into steps
  int64_t lastStep;    // stopwatch of the last step
};
extern EmuWheelState EmuWheel;
void EmuWheel_Reset();
int  EmuWheel_Turn(int delta);               // posts the encoder event; returns the whole steps
void EmuWheel_MiddleButton(int down);

// Mouse state of the emulator's LCD picture, in LCD pixels. The window writes it; the main timer
// reads it and clears what it consumed.
struct LcdEmuMouseState {
  int doubleClick = 0;
  int clickPending = 0;
  int buttonHeld = 0;
  int pressX = 0, pressY = 0;
  int moved = 0;
  int heldX = 0, heldY = 0;
  int rightReleases = 0;
  int rightPress = 0;   // the last press was the right button: the editor's, never the terminal's finger
  int rightLcdX = 0, rightLcdY = 0;
  int penDown = 0;      // a pen down went to the terminal and its pen up is still to come
};
// Passes the mouse to the terminal's touch screen: a new press is a pen down, a move while held a
// pen move, the release a pen up (a press and release between two calls give both).
void EmuMouse_FeedTouch(LcdEmuMouseState* mouse);
