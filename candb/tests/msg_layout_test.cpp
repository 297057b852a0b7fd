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

// Joins the bit numbers in the order MsgLayout_SignalBits writes them, so the tests check the
// sequence as well as the set. A count of 0 gives an empty string.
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
  // Bits 14 and 15 end byte 1, so the other two bits are 0 and 1 of byte 0. In the next case,
  // starting at 6, no lower byte is left and the signal is cut to two bits.
  EXPECT_EQ(Bits(Signal("m", 1, 1, 14, 4, 'M')), "14,15,0,1") << "Motorola goes on in the byte before";
  EXPECT_EQ(Bits(Signal("edge", 1, 1, 6, 4, 'M')), "6,7") << "nothing before byte 0";
  EXPECT_EQ(Bits(Signal("neg", 1, 1, -3, 4)), "");
}

TEST(MsgLayout, CollectsTheMessageAndHitsItsBits) {
  CANdbFileDef table[] = {Signal("A", 0x100, 1, 0, 8), Signal("B", 0x200, 1, 0, 8), Signal("C", 0x100, 1, 8, 4),
                          Signal("D", 0x100, 2, 0, 8), Signal("E", 0x100, 1, 70, 2)};
  int rows[5];
  MsgLayout layout;
  // Each table row gets its index among the collected signals, or -1 when its ID or bus differs,
  // so C in table row 2 is signal 1. E ends at bit 71, in byte 8, which eight rows cannot show.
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
  // Cells run from bit 7 on the left down to bit 0, so the fifth column is bit 7 - 4 = 3; in row 1
  // that is 8 + 3 = 11, the last bit of C.
  EXPECT_EQ(MsgLayout_BitAt(&layout, x, y), 11);
  ASSERT_EQ(MsgLayout_HitTest(&layout, x, y), 1);
  EXPECT_EQ(layout.selected, 1);
  EXPECT_EQ(MsgLayout_HitTest(&layout, x - MSGLAYOUT_CELL_W * 4, y), 0) << "bit 15 is free";
  EXPECT_EQ(MsgLayout_HitTest(&layout, 1, 1), 0);
  char text[128];
  // The two misses above leave the selection alone, so the text still describes C.
  MsgLayout_Describe(&layout, text, sizeof text);
  EXPECT_STREQ(text, "ID 0x100, 3 signals; C: bit 8, 4 bits, Intel");
}

namespace {
// Puts the signals straight into the layout without a table or bus filter, so a signal's place in
// the list is its index.
MsgLayout WindowLayout(std::initializer_list<CANdbFileDef> signalDefs, int bytes) {
  MsgLayout layout{};
  layout.count = 0;
  for (const CANdbFileDef& d : signalDefs) layout.signalDefs[layout.count++] = d;
  layout.selected = -1;
  layout.bytes = bytes;
  return layout;
}
void ClickAt(MsgLayout* l, int row, int bit, int* x, int* y) {
  int w, h;
  MsgLayout_CellRect(l, row, bit, x, y, &w, &h);
  *x += w / 2;
  *y += h / 2;
}
}  // namespace

TEST(MsgLayoutWindow, GeometryTitleAndScrolling) {
  MsgLayout empty = WindowLayout({}, 8);
  char title[80];
  MsgLayout_Title(&empty, title, sizeof title);
  EXPECT_STREQ(title, "Message Layout Display");
  MsgLayout_Fit(&empty, 314, 304);
  EXPECT_EQ(empty.visibleRows, 8);
  EXPECT_EQ(empty.scrolling, 0);
  int x, y, w, h;
  MsgLayout_CellRect(&empty, 0, 7, &x, &y, &w, &h);
  // Integer division gives cells of 314 / 11 = 28 by 304 / 12 = 25 pixels. Bit 7 of row 0 starts
  // two cells in and two down, at (56, 50).
  EXPECT_EQ(x, 2 * (314 / 11));
  EXPECT_EQ(y, 2 * (304 / 12));

  MsgLayout wide = WindowLayout({Signal("Far", 0x123, 1, 40 * 8, 8)}, 64);
  MsgLayout_Fit(&wide, 314, 304);
  EXPECT_EQ(wide.scrolling, 1);
  EXPECT_EQ(wide.scrollRange, 56);
  // The signal lies in byte 40 and 8 rows are visible, so the first row is 40 - 8 + 1 = 33.
  MsgLayout_ShowSignal(&wide, 0, 314, 304);
  EXPECT_EQ(wide.firstRow, 33) << "the signal's last byte becomes the bottom row";
  EXPECT_EQ(MsgLayout_Scroll(&wide, 0), 1);
  EXPECT_EQ(wide.firstRow, 0);
  MsgLayout_Title(&wide, title, sizeof title);
  EXPECT_STREQ(title, "Message ID: 0x123, bus 1 (CAN1)");

  // The two high bits of the ID word must not appear in the printed ID. The signal's own bus is 0
  // here, yet the title names bus 2; a bus set in the layout later takes precedence.
  MsgLayout ext = WindowLayout({Signal("X", 0x18FF12FE | 0x20000000 | 0x40000000, 0, 0, 8)}, 8);
  MsgLayout_Title(&ext, title, sizeof title);
  EXPECT_STREQ(title, "Message ID: 0x18FF12FE, bus 2 (CAN2)");
  ext.bus = 5;
  MsgLayout_Title(&ext, title, sizeof title);
  EXPECT_STREQ(title, "Message ID: 0x18FF12FE, bus 5 (FlexRay/Ethernet)") << "the bus by its own number";
}

TEST(MsgLayoutWindow, CellsAndHitsInBothByteOrders) {
  struct Case {
    CANdbFileDef d;
    const char* bits;
  } cases[] = {
      {Signal("i", 1, 1, 4, 8), "4,5,6,7,8,9,10,11"},
      {Signal("m", 1, 1, 8, 16, 'M'), "8,9,10,11,12,13,14,15,0,1,2,3,4,5,6,7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(c.d), c.bits);

  // Two signals share bit 3 of byte 0: clicks step through them and come back to the first.
  MsgLayout l = WindowLayout({Signal("A", 1, 1, 0, 8), Signal("B", 1, 1, 3, 2), Signal("C", 1, 1, 16, 8)}, 8);
  MsgLayout_Fit(&l, 314, 304);
  int x, y;
  ClickAt(&l, 0, 3, &x, &y);
  int got[3];
  for (int& g : got) {
    // The stepping depends on what the layout keeps from the click before, so the three clicks
    // must go to the same layout and point.
    ASSERT_EQ(MsgLayout_PictureHit(&l, x, y), 1);
    g = l.hitSignal;
  }
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got[2], 0);
  ClickAt(&l, 2, 0, &x, &y);
  EXPECT_EQ(MsgLayout_PictureHit(&l, x, y), 1);
  EXPECT_EQ(l.hitSignal, 2);
  EXPECT_EQ(l.hitByte, 2);
  ClickAt(&l, 0, -1, &x, &y);   // the byte-number column
  EXPECT_EQ(MsgLayout_PictureHit(&l, x, y), 0);
  EXPECT_EQ(MsgLayout_PictureHit(&l, 150, 5), 0);   // the header
}

TEST(MsgLayoutWindow, MultiplexorCellLabels) {
  CANdbFileDef s = Signal("Muxed", 1, 1, 8, 8);
  std::snprintf(s.mux, sizeof s.mux, "2,0,2,I");
  MsgLayout l = WindowLayout({s}, 8);
  int bits[8];
  char labels[8][8];
  MsgLayout_Fit(&l, 314, 304);   // cells of 28 pixels
  // The multiplexor value 2 in two bits from bit 0 is binary 10, so bit 0 is labelled 0 and the
  // next bit 1. MsgLayout_Fit has to run first, because the cell width decides whether "m=" is
  // shown.
  ASSERT_EQ(MsgLayout_MuxCells(&l, 0, bits, labels, 8), 2);
  EXPECT_EQ(bits[0], 0);
  EXPECT_STREQ(labels[0], "m=0");
  EXPECT_STREQ(labels[1], "m=1");
  MsgLayout_Fit(&l, 270, 304);   // 24 pixels: no prefix
  MsgLayout_MuxCells(&l, 0, bits, labels, 8);
  EXPECT_STREQ(labels[1], "1");
}
