/*
 * Turns PC keys, joystick, mouse wheel and pointer input into the terminal's matrix bits, key and
 * encoder events and touch reports. One of the two table builders must run before keys arrive,
 * since the zeroed table gives each key byte 0 with an empty mask, which presses nothing.
 * KBD_OnWindowsKey then sets the matrix bit of a key that has a place and posts a key event for
 * one that has none. Held buttons and the wheel's remainder stay in shared state between calls.
 */
#include "debug/emu_keys.h"

#include <cstdlib>

#include "terminal/core/stopwatch.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/touch.h"

EmuJoystick EmuJoystickPos;
EmuWheelState EmuWheel;

namespace {
struct VkEntry {
  uint8_t byte;   // matrix byte 0..5; 255 = no matrix key
  uint8_t mask;
};
VkEntry vkTable[256];
int controlHeld;
int encoderButton;   // bit 0: Enter held

void ClearTable() {
  for (auto& e : vkTable) e = {255, 0};
}

// A matrix byte holds eight positions: position 26 becomes byte 3 with mask 4.
void SetPosition(int vk, int position) { vkTable[vk] = {uint8_t(position / 8), uint8_t(1 << (position % 8))}; }

void SetMatrixBit(int byte, int mask, int down) { KBD_SetMatrixBits(byte, uint8_t(mask), down); }
}  // namespace

void KBD_InitVirtualKeyTable() {
  ClearTable();
  for (int i = 0; i < 8; ++i) SetPosition(112 + i, i);   // F1..F8
  const struct { int vk, pos; } fixed[] = {{37, 8},  {39, 9},  {38, 10}, {40, 11}, {13, 12},  {27, 13},
                                           {16, 14}, {17, 15}, {190, 26}, {107, 27}, {15, 28}, {219, 29},
                                           {65, 30}, {14, 31}};
  for (const auto& f : fixed) SetPosition(f.vk, f.pos);
  for (int d = 0; d < 10; ++d) SetPosition(48 + d, 16 + d);
}

void KBD_BuildVirtualKeyTable() {
  ClearTable();
  for (int vk = 0; vk < 256; ++vk) {
    int code = KBD_VirtualKeyToKeyCode(vk);
    if (!code) continue;
    for (int p = 0; p < KBD_MATRIX_KEYS; ++p)
      if (KBD.layout[0][p + 1] == uint8_t(code)) SetPosition(vk, p);   // the highest match wins
  }
}

int KBD_VirtualKeyToKeyCode(int vk) {
  switch (vk) {
    case 13: return 13;
    case 14: return 8;
    case 15: return 9;
    case 16: return 28;
    case 26: return -4;
    case 27: return 27;
    case 32: return 32;
    case 35: return 23;
    case 36: return 22;
    case 37: return 75;
    case 38: return 72;
    case 39: return 77;
    case 40: return 80;
    case 43: return 'q';
    case 46: return 21;
    case 106: return 'j';
    case 108: return 'l';
    case 111: return 'o';
    case 107:
    case 187: return '+';
    case 109:
    case 189: return '-';
    case 110:
    case 188: return ',';
    case 190: return '.';
    case 219: return 12;
    default: break;
  }
  if (vk >= 48 && vk <= 57) return vk;
  if (vk >= 65 && vk <= 90) return vk - 65 + 'a';
  if (vk >= 96 && vk <= 105) return vk - 96 + '0';
  if (vk >= 112 && vk <= 123) return vk - 112 + 59;
  return 0;
}

int KBD_OnWindowsKey(int down, int vk) {
  if (vk == 17) controlHeld = down;
  int result = 0;
  VkEntry e = vkTable[vk & 0xFF];
  // With Control held the Up and Down arrows turn the encoder instead. Only the local copy loses
  // its mask, so the table still serves the plain arrows.
  if (controlHeld && (vk == 38 || vk == 40)) e.mask = 0;
  if (e.byte <= 5) {
    SetMatrixBit(e.byte, e.mask, down);
    result = e.mask != 0;
  } else {
    KBD_PostKeyEvent(down ? MSG_KEYDOWN : MSG_KEYUP, KBD_VirtualKeyToKeyCode(vk));
  }
  int v = vk % 128;
  if (v == 13) {
    if (down) encoderButton |= 1;
    else encoderButton &= ~1;
    KBD_PostEncoderEvent(0, 0, encoderButton);
    result = 1;
  } else if (down && controlHeld && (v == 38 || v == 40)) {
    KBD_PostEncoderEvent(v == 38 ? -1 : 1, 0, encoderButton);
    result = 1;
  }
  return result;
}

// Searches the layout directly and stops at the lowest matching position. Code 0 is refused first,
// as it would match a layout slot holding 0. Enter is posted as a key event besides setting its
// matrix bit.
int KBD_OnHotSpotKey(int down, int code) {
  if (!code) return 0;
  if (code == 13) KBD_PostKeyEvent(down ? MSG_KEYDOWN : MSG_KEYUP, 13);
  for (int p = 0; p < KBD_MATRIX_KEYS; ++p)
    if (KBD.layout[0][p + 1] == uint8_t(code)) {
      SetMatrixBit(p / 8, 1 << (p % 8), down);
      return 1;
    }
  return 0;
}

void KBD_SetJoystick(int x, int y) {
  EmuJoystickPos.x = x < -511 ? -511 : x > 511 ? 511 : x;
  EmuJoystickPos.y = y < -511 ? -511 : y > 511 ? 511 : y;
  KBD_SetJoystickPosition(EmuJoystickPos.x, EmuJoystickPos.y);
}

void EmuWheel_Reset() {
  EmuWheel = EmuWheelState{};
  TIM_StopwatchStart(&EmuWheel.lastStep);
}

// A step is 120 units, and the rest is carried over: three turns of 50 give one step and leave 30.
// The speed is in steps per second without a sign, so 2 steps after 50 ms give 40; it is 0 when no
// time was measured.
int EmuWheel_Turn(int delta) {
  EmuWheel.remainder += delta;
  int steps = EmuWheel.remainder / 120;
  if (steps) {
    EmuWheel.remainder -= steps * 120;
    int t = TIM_StopwatchMs(&EmuWheel.lastStep);
    TIM_StopwatchStart(&EmuWheel.lastStep);
    int speed = t > 0 ? std::abs(steps) * 1000 / t : 0;
    KBD_PostEncoderEvent(steps, speed, EmuWheel.button);
  }
  return steps;
}

void EmuWheel_MiddleButton(int down) {
  if (down) EmuWheel.button |= 1;
  else EmuWheel.button &= ~1;
  KBD_PostEncoderEvent(0, 0, EmuWheel.button);
}

// The order matters: a click pressed and released between two calls is still pending, so it
// reports pen down first and pen up in the same call. Moves are reported only while the pen is
// down.
void EmuMouse_FeedTouch(LcdEmuMouseState* m) {
  if (!m) return;
  if (m->clickPending) {
    m->clickPending = 0;
    TOUCH_OnPointer(1, m->pressX, m->pressY);
    m->penDown = 1;
  }
  if (m->penDown && m->buttonHeld && m->moved) {
    m->moved = 0;
    TOUCH_OnPointer(1, m->heldX, m->heldY);
  }
  if (m->penDown && !m->buttonHeld) {
    TOUCH_OnPointer(0, m->heldX, m->heldY);
    m->penDown = 0;
  }
}
