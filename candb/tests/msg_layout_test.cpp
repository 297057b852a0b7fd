// The bit layout of a message: which signals belong to it, which bits they cover in either byte
// order, their colours, and which signal a point of the drawn grid hits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "candb/msg_layout.h"

namespace {
CANdbFileDef Signal(const char* name, uint32_t id, uint8_t bus, int start, int nbits, char order = 'I') {
  CANdbFileDef d{};
  std::snprintf(d.varName, sizeof d.varName, "%s", name);
  d.idWord = id;
  d.bus = bus;
  d.startBit = int16_t(start);
  d.nbits = int16_t(nbits);
  d.byteOrder = uint8_t(order);
  return d;
}

std::string Bits(const CANdbFileDef& d) {
  int bits[64];
  int n = MsgLayout_SignalBits(d, bits, 64);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += std::to_string(bits[i]);
  }
  return out;
}
}  // namespace

TEST(MsgLayout, SignalBitsInBothByteOrders) {
  EXPECT_EQ(Bits(Signal("a", 1, 1, 6, 4)), "6,7,8,9");
  EXPECT_EQ(Bits(Signal("m", 1, 1, 14, 4, 'M')), "14,15,0,1") << "Motorola goes on in the byte before";
  EXPECT_EQ(Bits(Signal("edge", 1, 1, 6, 4, 'M')), "6,7") << "nothing before byte 0";
  EXPECT_EQ(Bits(Signal("neg", 1, 1, -3, 4)), "");
}

TEST(MsgLayout, CollectsTheMessageAndHitsItsBits) {
  CANdbFileDef table[] = {Signal("A", 0x100, 1, 0, 8), Signal("B", 0x200, 1, 0, 8), Signal("C", 0x100, 1, 8, 4),
                          Signal("D", 0x100, 2, 0, 8), Signal("E", 0x100, 1, 70, 2)};
  int rows[5];
  MsgLayout layout;
  ASSERT_EQ(MsgLayout_CollectSignals(table, 5, 0x100, rows, &layout, 1), 3);
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[1], -1);
  EXPECT_EQ(rows[2], 1);
  EXPECT_EQ(rows[3], -1) << "another bus";
  EXPECT_EQ(rows[4], 2);
  EXPECT_EQ(layout.bytes, 16) << "a bit beyond byte 7 widens the grid";
  EXPECT_EQ(MsgLayout_SignalColour(1), MsgLayout_SignalColour(17));
  EXPECT_NE(MsgLayout_SignalColour(0), MsgLayout_SignalColour(1));

  // Byte 1, bit 3 (the fifth cell from the left) belongs to C.
  int x = MSGLAYOUT_LEFT + 4 * MSGLAYOUT_CELL_W + 2, y = MSGLAYOUT_TOP + MSGLAYOUT_CELL_H + 2;
  EXPECT_EQ(MsgLayout_BitAt(&layout, x, y), 11);
  ASSERT_EQ(MsgLayout_HitTest(&layout, x, y), 1);
  EXPECT_EQ(layout.selected, 1);
  EXPECT_EQ(MsgLayout_HitTest(&layout, x - MSGLAYOUT_CELL_W * 4, y), 0) << "bit 15 is free";
  EXPECT_EQ(MsgLayout_HitTest(&layout, 1, 1), 0);
  char text[128];
  MsgLayout_Describe(&layout, text, sizeof text);
  EXPECT_STREQ(text, "ID 0x100, 3 signals; C: bit 8, 4 bits, Intel");
}
