#include "terminal/system/keyboard.h"

uint16_t KBD_SecondsCountdown;
namespace {
int fifo[8];
int readIdx, writeIdx;
}
void KBD_Init() {
  readIdx = writeIdx = 0;
  KBD_SecondsCountdown = 0;
}
void KBD_ScanMatrix() {}
int KBD_KeyAvailable() { return readIdx != writeIdx; }
int KBD_GetKey() {
  if (readIdx == writeIdx) return 0;
  int key = fifo[readIdx];
  readIdx = (readIdx + 1) & 7;
  return key;
}
int KBD_PutKey(int key) {
  int next = (writeIdx + 1) & 7;
  if (next == readIdx) return next;   // full: 7 usable entries
  fifo[writeIdx] = key;
  writeIdx = next;
  return key;
}
