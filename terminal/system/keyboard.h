// keyboard.h — the terminal's keyboard driver: the 48-key matrix that the emulator window sets,
// the 10 ms scan that turns it into key-down/up and matrix messages with auto-repeat, the 8-entry
// key FIFO (7 usable) that screens and menus read, and the rotary encoder.
#pragma once
#include <cstdint>

constexpr int KBD_MATRIX_KEYS = 48;

struct KBD_State {
  uint8_t  matrix[6];        // key k (1..48) is bit (k-1)%8 of byte (k-1)/8; written by the emulator
  uint8_t  previous[4];
  uint8_t  fifo[8];
  uint8_t  fifoWrite, fifoRead;
  uint8_t  repeatDelay;      // scan ticks; 0 switches auto-repeat off
  uint8_t  repeatRate;
  uint8_t  repeatCountdown;
  uint8_t  lastChar;
  uint8_t  heldKey;
  int32_t  shiftLockTable;   // 0 plain, 1 first shift, 2 second shift
  uint16_t secondsReload;
  uint8_t  morse[12];
  uint8_t  layout[3][49];    // plain, first shift, second shift
  uint8_t  shiftKey1, shiftKey2;
  uint16_t keyCount;         // keys of the terminal model
  // A key pressed and released between two scans still counts once: its release waits for the
  // scan after its press. Bits as in matrix.
  uint8_t  pressedSinceScan[6];
  uint8_t  releaseAfterScan[6];
};
extern KBD_State KBD;
extern uint16_t KBD_SecondsCountdown;   // counted down once per second by the 10 ms tick

void KBD_Init();
void KBD_LoadDefaultLayout();
void KBD_ScanMatrix();
int  KBD_PutKey(int code);      // the code, or the FIFO's read index when full (key dropped)
int  KBD_KeyAvailable();
int  KBD_GetKey();              // the oldest key without waiting, 0 when none
int  KBD_PeekKey();             // the oldest key, left in the FIFO; 0 when none
int  KBD_WaitKey();             // 0 when the terminal shuts down or ExitRequest is set
int  KBD_GetHeldChar();
int  KBD_IsKeyHeld(int code);
void KBD_PostKeyEvent(int code, int key);
void KBD_PostKeyUp();
void KBD_PostEncoderEvent(int steps, int speed, int button);
void KBD_SetEncoderMode(int mode);
int  KBD_GetEncoderMode();
int16_t KBD_GetEncoderPosition();
int  KBD_GetKeyCount();
uint16_t KBD_GetKeyBits();
const char* KBD_TypeName(int type);
uint32_t KBD_MatrixWord();      // the first four matrix bytes, little-endian
void KBD_SetMatrixKey(int key, int pressed);   // key 1..48
// Presses or releases the keys of one matrix byte (0..5); a release before the next scan is held
// back until that scan has seen the press.
void KBD_SetMatrixBits(int byte, uint8_t mask, int pressed);
// The analog joystick, each axis -511..+511 (0 = centre), as the emulator's device photo sets it;
// the display language's jx, jy, jxr and jyr read it.
void KBD_SetJoystickPosition(int x, int y);
int  KBD_JoystickX();
int  KBD_JoystickY();
