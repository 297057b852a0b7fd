/*
 * Keeps a ring of CAN frames that one side pushes and another pops or peeks, and turns such frames
 * and a register dump into rows of text for a screen of given width. Next to that it derives touch
 * calibration values from four raw readings and builds one sine period for the audio output. The
 * state kept between calls is the ring with its two indexes and the active flag; the text,
 * calibration and tone functions work from their arguments alone.
 */
#include "terminal/system/can_test.h"

#include "terminal/system/audio.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int CanTest_Active = 0;

namespace {
CanTestEntry ring[CANTEST_RING];
// Equal indexes mean an empty ring, so one slot has to stay free: 256 slots hold at most 255
// frames.
int writeIndex = 0, readIndex = 0;
}  // namespace

void CanTest_Reset() { writeIndex = readIndex = 0; }

int CanTest_PushFrame(int direction, const CanFrame* frame) {
  if (!frame) return 0;
  if (writeIndex >= CANTEST_RING) writeIndex = 0;
  if (readIndex >= CANTEST_RING) readIndex = 0;
  int next = (writeIndex + 1) % CANTEST_RING;
  if (next == readIndex) return 0;   // full: the newest frame is dropped
  ring[writeIndex].frame = *frame;
  ring[writeIndex].direction = direction;
  writeIndex = next;
  return 1;
}

// Adding the ring size keeps the difference positive after a wrap: write index 3 and read index
// 250 give 9.
int CanTest_Count() { return (writeIndex - readIndex + CANTEST_RING) % CANTEST_RING; }

int CanTest_Pop(CanTestEntry* out) {
  if (readIndex == writeIndex) return 0;
  // A null out still consumes the entry.
  if (out) *out = ring[readIndex];
  readIndex = (readIndex + 1) % CANTEST_RING;
  return 1;
}

// Index 0 is the oldest unread entry; the read index stays put, so peeking does not consume.
int CanTest_Peek(int index, CanTestEntry* out) {
  if (index < 0 || index >= CanTest_Count()) return 0;
  if (out) *out = ring[(readIndex + index) % CANTEST_RING];
  return 1;
}

int CanTest_RegistersPerLine(int columns) {
  // A register takes three columns and five are set aside. 40 columns give 11, cut down to 8; 80
  // give 25, cut down to 16.
  int n = (columns - 5) / 3;
  if (n >= 16) return 16;
  if (n >= 8) return 8;
  if (n > 4) return 4;
  return n < 1 ? 1 : n;
}

std::string CanTest_RegisterDumpText(int bus, int start, int columns, int rows, uint32_t rx, uint32_t tx) {
  if (start >= 256 || start < 0) start = 0;
  int perLine = CanTest_RegistersPerLine(columns);
  char buf[64];
  std::snprintf(buf, sizeof buf, "CAN%d-Reg-Dump Rcnt=%u Tcnt=%u", bus, rx, tx);
  std::string out = buf;
  int reg = start;
  for (int line = 0; line < rows - 2 && reg <= 255; line++) {
    std::snprintf(buf, sizeof buf, "\r\n%02X:", reg);
    out += buf;
    for (int i = 0; i < perLine && reg <= 255; i++, reg++) out += " 00";   // no registers to read here
  }
  return out;
}

int TouchCal_Compute(const int rawX[4], const int rawY[4], int w, int h, TouchCalCandidate* out) {
  // Extrapolates the readings a and b, taken at 1/8 and 7/8 of the size, to the readings at pixel
  // 0 and pixel size. With size 800, a 1000 and b 7000, scale is 1638 and offset 1, which gives c1
  // -10 and c2 7991.
  auto axis = [](int64_t a, int64_t b, int size, int* c1, int* c2) {
    if (a == b) return false;
    int64_t near = size / 8, far = size - size / 8;
    int64_t scale = ((near - far) * 16384) / (a - b);
    // A wide raw span on a small size truncates to 0, and scale is a divisor below.
    if (scale == 0) return false;
    int64_t offset = near - (scale * a) / 16384;   // rounded towards zero
    *c1 = int(-offset * 16384 / scale);
    *c2 = int(((size - offset) * 16384) / scale);
    return true;
  };
  int64_t left = (int64_t(rawX[0]) + rawX[2]) / 2, right = (int64_t(rawX[1]) + rawX[3]) / 2;
  int64_t upper = (int64_t(rawY[0]) + rawY[1]) / 2, lower = (int64_t(rawY[2]) + rawY[3]) / 2;
  TouchCalCandidate c{};
  if (!axis(left, right, w, &c.cx1, &c.cx2) || !axis(upper, lower, h, &c.cy1, &c.cy2)) return 0;
  // The candidate is stored before the range check, so a caller also receives one that is rejected
  // with 0.
  if (out) *out = c;
  for (int v : {c.cx1, c.cx2, c.cy1, c.cy2})
    if (v < -1000 || v > 32766) return 0;
  return 1;
}

std::string CanTest_FormatFrame(const CanTestEntry& e, int columns) {
  const CanFrame& f = e.frame;
  char dir = (e.direction & 1) ? 'r' : (e.direction & 2) ? 't' : '?';
  int bus = (f.id & 0x40000000u) ? 2 : 1;
  char buf[128];
  // The whole length in hex: one digit for a classic frame, two for a CAN FD frame above 15 bytes.
  const unsigned len = f.length > 64 ? 64 : f.length;
  if (f.id & 0x20000000u)
    std::snprintf(buf, sizeof buf, "%cx%d: %06lx%c%01x ", dir, bus, (unsigned long)(f.id & 0x1FFFFFFF),
                  f.remote ? 'r' : ' ', len);
  else
    std::snprintf(buf, sizeof buf, "%cx%d: %03x%c%01x ", dir, bus, unsigned(f.id & 0x1FFFFFFF), f.remote ? 'r' : ' ',
                  len);
  std::string out = buf;
  // Every byte the row holds; when the rest does not fit, ".." ends the row, so that a cut row is
  // never taken for the whole frame.
  for (unsigned i = 0; i < len; i++) {
    const int room = columns - int(out.size());
    // The last byte needs its two digits; an earlier one needs three columns plus two kept for a
    // following "..".
    if (room < (i + 1 == len ? 2 : 5)) {
      out += "..";
      break;
    }
    std::snprintf(buf, sizeof buf, "%02x ", f.data[i]);
    out += buf;
  }
  if (int(out.size()) > columns && out.back() == ' ') out.pop_back();   // the last byte's blank at the edge
  return out;
}

void TestAudio_Tone(int volume, uint8_t out[16]) {
  volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
  for (int i = 0; i < 16; i++) {
    // Centred on 127, so full volume spans 0 to 254 and volume 0 gives a constant 127.
    int s = 127 + int(std::lround(volume * std::sin(2 * M_PI * i / 16)));
    out[i] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
  }
}

int TestAudio_Play(int volume) {
  uint8_t tone[16];
  TestAudio_Tone(volume, tone);
  return AUDIO_OutPlayLoop8(tone, 16);
}
