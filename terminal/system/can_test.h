// can_test.h — the CAN test screen's frame ring (frames the terminal received and sent while the
// screen is open), the register dump's layout and the touch calibration's candidate.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/can/can_frame.h"

constexpr int CANTEST_RING = 256;
struct CanTestEntry {
  CanFrame frame;
  int32_t direction;   // 1 received, 2 sent
};
extern int CanTest_Active;

void CanTest_Reset();
int  CanTest_PushFrame(int direction, const CanFrame* frame);   // 0 when the ring was full
int  CanTest_Count();
int  CanTest_Pop(CanTestEntry* out);                             // 0 when empty
int  CanTest_Peek(int index, CanTestEntry* out);                 // the index-th unread entry, 0 if none

// Registers per line of the dump for a screen of that many text columns.
int CanTest_RegistersPerLine(int columns);
// The dump's text: heading and lines from the start register, as the screen writes them.
std::string CanTest_RegisterDumpText(int bus, int startRegister, int columns, int rows, uint32_t rxCount,
                                     uint32_t txCount);

// Touch calibration from the raw readings at the four targets (upper left, upper right, lower left,
// lower right) of a clip window w x h (width and height minus one). Returns 1 when the candidate
// lies within -1000..32766 and may be offered.
struct TouchCalCandidate {
  int cx1, cx2, cy1, cy2;
};
int TouchCal_Compute(const int rawX[4], const int rawY[4], int w, int h, TouchCalCandidate* out);

// One row of the CAN test screen for a recorded frame, cut to the screen's columns: a row that
// cannot hold every data byte ends with "..".
std::string CanTest_FormatFrame(const CanTestEntry& e, int columns);
// The audio test's 16 samples of a 689 Hz sine at volume 0..127 (played as a loop at 11,025 Hz).
void TestAudio_Tone(int volume, uint8_t out[16]);
int  TestAudio_Play(int volume);   // hands the tone to the output ring
