// can_rx_monitors.h — the eight receive monitors behind the display language's crx function: each
// watches one identifier word (with bus and extended bits) and keeps the count of frames and the first
// unread frame, so that a display line can show any identifier without a variable for it.
#pragma once
#include <cstdint>

constexpr int CRX_SLOTS = 8;

struct CrxSlot {
  uint32_t id;          // 0xFFFFFFFF free
  int32_t count;
  int32_t timeStamp;    // of the first unread frame, 25 us ticks
  int32_t unread;
  uint8_t length;
  uint8_t data[8];
};

void CrxInit();
int  CrxFindOrAllocSlot(uint32_t idWord);     // -1 for the word -1 or when all 8 are taken
int  CrxFindSlot(uint32_t idWord);
CrxSlot* CrxGetSlot(int i);                   // null outside 0..7
// A received frame whose identifier word is the monitor's: counted, captured while nothing is unread.
void CrxOnFrame(int i, uint32_t idWord, uint32_t timeStamp, int length, const uint8_t* data);
int32_t CalcCrx(int flags);
