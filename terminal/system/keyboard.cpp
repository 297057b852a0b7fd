/*
 * Turns the state of the key matrix into key messages and holds a small FIFO of key codes, with
 * encoder and joystick state beside them. Key changes enter through KBD_SetMatrixBits; each
 * KBD_ScanMatrix translates the pressed keys through the layout tables and posts down, up and
 * repeat messages. The scan only checks the FIFO for room: codes enter it through KBD_PutKey and
 * leave through KBD_GetKey. KBD_Init must come first, as it loads the layout and the repeat times.
 */
#include "terminal/system/keyboard.h"

#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/events.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/bios.h"
#include "terminal/system/sys_yield.h"

KBD_State KBD;
uint16_t KBD_SecondsCountdown;

namespace {
int16_t encoderPosition;
uint8_t encoderButton;
uint8_t encoderMode = 2;
int64_t stopwatches[2];

// Indexed by key number from 1; entry 0 is not looked up, because 0 means that no key is down.
const uint8_t kDefaultLayout[49] = {0,  59, 60, 61, 62, 63, 64, 65, 66, 75, 77, 72, 80, 13, 27, 28, 29,
                                    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 46, 43, 9,  12, 17, 8,  47,
                                    17, 15, 9,  8,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// One slot stays empty to tell full from empty, so the eight slots hold seven codes.
bool FifoHasRoom() { return ((KBD.fifoWrite + 1) & 7) != KBD.fifoRead; }

// Finds the lowest pressed key and the highest other one; keys between them are overlooked. If one
// of the two is a shift key, the other is read from that shift's table: keys 3 and 9 with
// shiftKey1 = 9 give layout[1][3]. A shift key alone gives its own code from table 0, and two
// ordinary keys give 0. The shift lock matters only for a single ordinary key.
int Translate(bool events) {
  (void)events;
  int first = 0, second = 0;
  for (int k = 1; k <= KBD_MATRIX_KEYS; ++k)
    if (KBD.matrix[(k - 1) / 8] & (1 << ((k - 1) % 8))) {
      if (!first) first = k;
      else second = k;
    }
  int s1 = KBD.shiftKey1, s2 = KBD.shiftKey2;
  if (!first) return 0;
  if (s1 && first == s1) return second ? KBD.layout[1][second] : KBD.layout[0][first];
  if (s2 && first == s2) return second ? KBD.layout[2][second] : KBD.layout[0][first];
  if (second && s1 && second == s1) return KBD.layout[1][first];
  if (second && s2 && second == s2) return KBD.layout[2][first];
  if (second) return 0;
  int table = KBD.shiftLockTable == 1 ? 1 : KBD.shiftLockTable == 2 ? 2 : 0;
  return KBD.layout[table][first];
}
}  // namespace

// Covers the first 32 keys only, so MSG_KEYMATRIX does not report changes in matrix bytes 4 and 5.
uint32_t KBD_MatrixWord() {
  return uint32_t(KBD.matrix[0]) | uint32_t(KBD.matrix[1]) << 8 | uint32_t(KBD.matrix[2]) << 16 |
         uint32_t(KBD.matrix[3]) << 24;
}

// Keys count from 1: key 10 is byte 1, mask 0x02.
void KBD_SetMatrixKey(int key, int pressed) {
  if (key < 1 || key > KBD_MATRIX_KEYS) return;
  KBD_SetMatrixBits((key - 1) / 8, uint8_t(1 << ((key - 1) % 8)), pressed);
}

// Keeps a press shorter than one scan period from being lost. A release of a bit that no scan has
// seen is only noted, and the bit stays set until the next scan has translated it; pressing again
// cancels the noted release.
void KBD_SetMatrixBits(int byte, uint8_t mask, int pressed) {
  if (byte < 0 || byte > 5 || !mask) return;
  if (pressed) {
    KBD.matrix[byte] |= mask;
    KBD.pressedSinceScan[byte] |= mask;
    KBD.releaseAfterScan[byte] &= uint8_t(~mask);
  } else {
    const uint8_t unseen = KBD.pressedSinceScan[byte] & mask;
    KBD.releaseAfterScan[byte] |= unseen;
    KBD.matrix[byte] &= uint8_t(~(mask & ~unseen));
  }
}

void KBD_Init() {
  KBD.shiftLockTable = 0;
  KBD_LoadDefaultLayout();
  if (SimHostService.keyLayoutChanged) SimHostService.keyLayoutChanged(1);
  std::memset(KBD.matrix, 0, sizeof KBD.matrix);
  std::memset(KBD.previous, 0, sizeof KBD.previous);
  std::memset(KBD.pressedSinceScan, 0, sizeof KBD.pressedSinceScan);
  std::memset(KBD.releaseAfterScan, 0, sizeof KBD.releaseAfterScan);
  std::memset(KBD.fifo, 0, sizeof KBD.fifo);
  KBD.fifoWrite = KBD.fifoRead = 0;
  KBD.lastChar = 0;
  KBD.heldKey = 0;
  // Both times count scans: a held key repeats 75 scans after the press, then every 20. A delay of
  // 0 turns repeating off.
  KBD.repeatDelay = 75;
  KBD.repeatRate = 20;
  KBD.repeatCountdown = 0;
  KBD_SecondsCountdown = 300;
  KBD.secondsReload = 300;
  std::memset(KBD.morse, 0, sizeof KBD.morse);
  if (!KBD.keyCount) KBD.keyCount = 12;
  TIM_StopwatchStart(&stopwatches[0]);
  TIM_StopwatchStart(&stopwatches[1]);
}

void KBD_LoadDefaultLayout() {
  for (auto& table : KBD.layout) std::memcpy(table, kDefaultLayout, sizeof kDefaultLayout);
  if (SimHostService.keyLayoutChanged) SimHostService.keyLayoutChanged(0);
}

void KBD_ScanMatrix() {
  uint32_t now = KBD_MatrixWord();
  uint32_t before = uint32_t(KBD.previous[0]) | uint32_t(KBD.previous[1]) << 8 | uint32_t(KBD.previous[2]) << 16 |
                    uint32_t(KBD.previous[3]) << 24;
  if (now != before) {
    BIOS_PostMessage(1, MSG_KEYMATRIX, int(before), int(now));
    std::memcpy(KBD.previous, KBD.matrix, 4);
  }
  // No key drives the Morse input in this terminal: the decoder only ever sees "released".
  if (int ch = BIOS_MorseDecode(KBD.morse, 0)) BIOS_PostMessage(1, MSG_MORSE, ch, 0);

  int code = Translate(true);
  if (KBD.repeatCountdown) --KBD.repeatCountdown;
  if (code != KBD.lastChar) {
    KBD.lastChar = uint8_t(code);
    KBD.repeatCountdown = KBD.repeatDelay;
    int ch = code == 13 ? 0 : code == 10 ? 13 : code;
    if (ch) {
      if (FifoHasRoom()) {
        // The new key goes down before the former one goes up. heldKey is set last because
        // KBD_PostKeyUp reads and clears it.
        KBD_PostKeyEvent(MSG_KEYDOWN, ch);
        KBD_PostKeyUp();
        KBD.heldKey = uint8_t(ch);
      }
    } else {
      KBD_PostKeyUp();
    }
  } else if (code && KBD.repeatCountdown == 0 && KBD.repeatDelay) {
    KBD.repeatCountdown = KBD.repeatRate;
    if (FifoHasRoom()) {
      KBD_PostKeyEvent(MSG_KEYDOWN, code);
      // While the same key repeats no key-up is sent, so a run of repeats ends in a single one.
      if (code != KBD.heldKey) KBD_PostKeyUp();
      KBD.heldKey = uint8_t(code);
    }
  }
  // This scan has seen every press; releases that came before it take effect for the next one.
  for (int i = 0; i < 6; ++i) {
    KBD.matrix[i] &= uint8_t(~KBD.releaseAfterScan[i]);
    KBD.releaseAfterScan[i] = KBD.pressedSinceScan[i] = 0;
  }
}

// A full FIFO drops the new code and keeps the older ones.
int KBD_PutKey(int code) {
  if (!FifoHasRoom()) return KBD.fifoRead;
  KBD.fifo[KBD.fifoWrite] = uint8_t(code);
  KBD.fifoWrite = (KBD.fifoWrite + 1) & 7;
  return code;
}

int KBD_KeyAvailable() {
  SIM_YieldToHost(nullptr);
  return KBD.fifoWrite != KBD.fifoRead;
}

int KBD_GetKey() {
  if (KBD.fifoWrite == KBD.fifoRead) return 0;
  int key = KBD.fifo[KBD.fifoRead];
  KBD.fifoRead = (KBD.fifoRead + 1) & 7;
  return key;
}

int KBD_PeekKey() { return KBD.fifoWrite == KBD.fifoRead ? 0 : KBD.fifo[KBD.fifoRead]; }

// The exit flags are tested only while the FIFO is empty, so a code already waiting is still
// returned; otherwise 0 means the terminal is ending. Each round lets the host run and handles
// system events, giving a key the chance to arrive.
int KBD_WaitKey() {
  SIM_YieldToHost(nullptr);
  while (KBD.fifoWrite == KBD.fifoRead) {
    if (TerminalTerminating || ExitRequest) return 0;
    SIM_YieldToHost(nullptr);
    LCD_Flush();
    ProcessSystemEvents(0);
    BIOS_Idle1ms();   // lets virtual time move while the simulation waits
  }
  return KBD_GetKey();
}

int KBD_GetHeldChar() { return Translate(false); }

// Reads the matrix as it is now, not the FIFO; code 0 matches when no key is down.
int KBD_IsKeyHeld(int code) {
  SIM_YieldToHost(nullptr);
  return KBD_GetHeldChar() == code;
}

void KBD_PostKeyEvent(int code, int key) { BIOS_PostMessage(1, code, key, 0); }

void KBD_PostKeyUp() {
  if (!KBD.heldKey) return;
  BIOS_PostMessage(1, MSG_KEYUP, KBD.heldKey, 0);
  KBD.heldKey = 0;
}

void KBD_PostEncoderEvent(int steps, int speed, int button) {
  // Updated before the button message, which therefore carries the new position. The position
  // wraps at 16 bits.
  if (steps) encoderPosition = int16_t(encoderPosition + steps);
  if (uint8_t(button) != encoderButton) {
    encoderButton = uint8_t(button);
    BIOS_PostMessage(512, (button & 1) ? MSG_ENCODER_DOWN : MSG_ENCODER_UP, encoderPosition, encoderButton);
  }
  // Speed goes in the high half and steps in the low half: speed 3 with -1 step is 0x0003FFFF, so
  // a receiver must sign-extend the low 16 bits.
  if (steps) BIOS_PostMessage(512, MSG_ENCODER, int(uint32_t(speed) << 16 | (uint32_t(steps) & 0xFFFF)), encoderButton);
}

void KBD_SetEncoderMode(int mode) { encoderMode = uint8_t(mode & 3); }
int KBD_GetEncoderMode() { return encoderMode; }
int16_t KBD_GetEncoderPosition() { return encoderPosition; }

namespace {
int joystickX, joystickY;
int JoystickAxis(int v) { return v < -511 ? -511 : (v > 511 ? 511 : v); }
}  // namespace

void KBD_SetJoystickPosition(int x, int y) {
  joystickX = JoystickAxis(x);
  joystickY = JoystickAxis(y);
}
int KBD_JoystickX() { return joystickX; }
int KBD_JoystickY() { return joystickY; }
int KBD_GetKeyCount() { return KBD.keyCount; }

// Bits beyond keyCount are masked off: 12 keys leave 0x0FFF. From 16 keys up the mask is not
// needed.
uint16_t KBD_GetKeyBits() {
  uint16_t bits = KBD.matrix[0];
  if (KBD.keyCount > 8) bits = uint16_t(bits | KBD.matrix[1] << 8);
  if (KBD.keyCount < 16) bits = uint16_t(bits & ((1u << KBD.keyCount) - 1));
  return bits;
}

const char* KBD_TypeName(int type) {
  switch (type) {
    case 1: return "KLV_30keys";
    case 2: return "ZNT_6keys";
    case 3: return "reserved";
    case 255: return "unknown2";
    default: return "unknown";
  }
}
