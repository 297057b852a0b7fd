/*
 * Works out which signals of a table belong to one CAN message, which bits they cover and where
 * those bits lie on screen. Collecting, hit tests, scrolling and multiplexor labels all rest on
 * the bit walk in MsgLayout_SignalBits. Two geometries share the struct: a grid of fixed cells
 * (MsgLayout_BitAt, MsgLayout_HitTest) and a picture whose cells follow its size. For the picture,
 * MsgLayout_CollectSignals has to fill the layout and MsgLayout_Fit has to set the visible rows
 * before scrolling or clicks can work.
 */
#include "candb/msg_layout.h"

#include <cstdio>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"

namespace {
constexpr uint32_t kColours[16] = {0xFFB0B0, 0xB0FFB0, 0xB0B0FF, 0xFFFFA0, 0xFFB0FF, 0xA0FFFF, 0xFFD0A0, 0xD0A0FF,
                                   0xA0FFD0, 0xFFA0D0, 0xD0FFA0, 0xA0D0FF, 0xE0C0A0, 0xC0E0C0, 0xC0C0E0, 0xE0E0E0};

bool Motorola(int letter) { return letter == 'M' || letter == 'm'; }
}  // namespace

int MsgLayout_CollectSignals(const CANdbFileDef* table, int count, uint32_t idWord, int* rowMap, MsgLayout* layout,
                             uint8_t bus) {
  if (!layout) return 0;
  layout->count = 0;
  layout->selected = -1;
  layout->bytes = 8;
  for (int i = 0; table && i < count; ++i) {
    int position = -1;
    // Once 64 signals are held the loop still runs on, so that the remaining rows get -1 in
    // rowMap.
    if (table[i].idWord == idWord && table[i].bus == bus && layout->count < MSGLAYOUT_MAX_SIGNALS) {
      position = layout->count++;
      layout->signalDefs[position] = table[i];
      int bits[512];
      int n = MsgLayout_SignalBits(table[i], bits, 512);
      // Grows the grid by 8 bytes at a time until it holds the bit: bit 70 lies in byte 8, so 8
      // becomes 16. Growth ends at 64.
      for (int k = 0; k < n; ++k)
        while (bits[k] / 8 >= layout->bytes && layout->bytes < MSGLAYOUT_MAX_BYTES) layout->bytes += 8;
    }
    if (rowMap) rowMap[i] = position;
  }
  return layout->count;
}

// The sign is dropped because a negative remainder would index before the array; -1 gives entry 1.
uint32_t MsgLayout_SignalColour(int position) { return kColours[(position < 0 ? -position : position) % 16]; }

// Walks upwards from the least significant bit. Motorola jumps from bit 7 of a byte to bit 0 of
// the byte before it: start bit 12 with 6 bits gives 12, 13, 14, 15, 0, 1. MsgLayout_MuxCells
// relies on this order.
int MsgLayout_SignalBits(const CANdbFileDef& d, int* bits, int max) {
  int n = 0, bit = d.startBit;
  int nbits = d.nbits > 4096 ? 4096 : d.nbits;
  for (int k = 0; k < nbits && n < max; ++k) {
    // A Motorola walk past bit 7 of byte 0 arrives at -8 and ends here, so the count can be
    // smaller than nbits.
    if (bit < 0 || bit >= MSGLAYOUT_MAX_DATA_BYTES * 8) break;
    bits[n++] = bit;
    if (Motorola(d.byteOrder) && bit % 8 == 7) bit = (bit / 8 - 1) * 8;
    else ++bit;
  }
  return n;
}

int MsgLayout_BitOwner(const MsgLayout* layout, int bit) {
  if (!layout) return -1;
  int bits[512];
  for (int s = 0; s < layout->count; ++s) {
    int n = MsgLayout_SignalBits(layout->signalDefs[s], bits, 512);
    for (int k = 0; k < n; ++k)
      if (bits[k] == bit) return s;
  }
  return -1;
}

int MsgLayout_BitAt(const MsgLayout* layout, int x, int y) {
  // Points left of or above the cells are refused first, because division rounds toward zero and
  // would put x = 20 into column 0.
  if (!layout || x < MSGLAYOUT_LEFT || y < MSGLAYOUT_TOP) return -1;
  int column = (x - MSGLAYOUT_LEFT) / MSGLAYOUT_CELL_W, row = (y - MSGLAYOUT_TOP) / MSGLAYOUT_CELL_H;
  if (column > 7 || row >= layout->bytes) return -1;
  return row * 8 + (7 - column);
}

void MsgLayout_Size(const MsgLayout* layout, int* width, int* height) {
  int bytes = layout ? layout->bytes : 8;
  if (width) *width = MSGLAYOUT_LEFT + 8 * MSGLAYOUT_CELL_W + 1;
  if (height) *height = MSGLAYOUT_TOP + bytes * MSGLAYOUT_CELL_H + 1;
}

int MsgLayout_HitTest(MsgLayout* layout, int x, int y) {
  // A point outside gives bit -1, which no signal covers, so a miss keeps the old selection.
  int owner = MsgLayout_BitOwner(layout, MsgLayout_BitAt(layout, x, y));
  if (owner < 0) return 0;
  layout->selected = owner;
  return 1;
}

void MsgLayout_Describe(const MsgLayout* layout, char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = 0;
  if (!layout || layout->count <= 0) return;
  const CANdbFileDef& first = layout->signalDefs[0];
  unsigned long id = first.idWord & 0x1FFFFFFF;
  int used = std::snprintf(text, size_t(size), (first.idWord & 0x20000000) ? "ID 0x%08lX" : "ID 0x%03lX", id);
  // snprintf returns the length it wanted, so after a cut used can exceed size, and size - used
  // would wrap as a size_t.
  if (used < 0 || used >= size) return;
  used += std::snprintf(text + used, size_t(size - used), ", %d signal%s", int(layout->count),
                        layout->count == 1 ? "" : "s");
  if (used >= size || layout->selected < 0 || layout->selected >= layout->count) return;
  const CANdbFileDef& d = layout->signalDefs[layout->selected];
  std::snprintf(text + used, size_t(size - used), "; %s: bit %d, %d bit%s, %s", d.varName, int(d.startBit),
                int(d.nbits), d.nbits == 1 ? "" : "s", Motorola(d.byteOrder) ? "Motorola" : "Intel");
}

void MsgLayout_Fit(MsgLayout* layout, int width, int height) {
  if (!layout) return;
  layout->pictureW = width < 0 ? 0 : width;
  layout->pictureH = height < 0 ? 0 : height;
  if (layout->count < 0) layout->count = 0;
  if (layout->count > MSGLAYOUT_MAX_SIGNALS) layout->count = MSGLAYOUT_MAX_SIGNALS;
  if (layout->bytes < 8) layout->bytes = 8;
  if (layout->bytes > MSGLAYOUT_MAX_DATA_BYTES) layout->bytes = MSGLAYOUT_MAX_DATA_BYTES;
  // Counts 24 pixels a row, sets 4 rows aside and rounds down to a multiple of 8: height 600 gives
  // 25 - 4 = 21, so 16 rows. The limits below keep at least 8 rows and no more than bytes.
  int rows = (layout->pictureH / 24 - 4) / 8 * 8;
  if (rows > 64) rows = 64;
  if (rows > layout->bytes) rows = layout->bytes;
  if (rows < 8) rows = 8;
  layout->visibleRows = rows;
  if (layout->firstRow > layout->bytes - rows) layout->firstRow = layout->bytes - rows;
  if (layout->firstRow < 0) layout->firstRow = 0;
  if (rows < layout->bytes) {
    layout->scrollRange = layout->bytes - rows;
    layout->scrolling = 1;
  } else {
    layout->scrollRange = 0;
    layout->scrolling = 0;
  }
  layout->scrollPos = layout->firstRow;
}

int MsgLayout_CellWidth(const MsgLayout* layout) { return layout ? layout->pictureW / 11 : 0; }

int MsgLayout_CellHeight(const MsgLayout* layout) {
  if (!layout) return 0;
  int rows = layout->visibleRows < 4 ? 4 : layout->visibleRows;
  return layout->pictureH / (rows + 4);
}

void MsgLayout_CellRect(const MsgLayout* layout, int row, int bit, int* x, int* y, int* w, int* h) {
  int cw = MsgLayout_CellWidth(layout), ch = MsgLayout_CellHeight(layout);
  // row counts from the top of the visible part; the data byte is firstRow + row. A picture of 440
  // by 600 with 16 rows has cells of 40 by 30, and bit 7 of row 0 starts at x 80, y 60.
  if (x) *x = (9 - bit) * cw;
  if (y) *y = (row + 2) * ch;
  if (w) *w = cw;
  if (h) *h = ch;
}

void MsgLayout_Title(const MsgLayout* layout, char* text, int size) {
  if (!text || size <= 0) return;
  if (!layout || layout->count <= 0) {
    std::snprintf(text, size_t(size), "%s", CdbTranslate("Message Layout Display"));
    return;
  }
  uint32_t word = layout->signalDefs[0].idWord;
  unsigned long id = word & 0x1FFFFFFF;
  // The bus is named by its own number; the identifier word's bus bits stand in when it is unknown.
  int bus = layout->bus ? layout->bus : int((word >> 30) & 3) + 1;
  // The translation serves as the format string, so it must keep the same conversions.
  int used = std::snprintf(text, size_t(size), CdbTranslate((word & 0x20000000) ? "Message ID: 0x%08lX" : "Message ID: 0x%03lX"), id);
  if (used < 0 || used >= size) return;
  std::snprintf(text + used, size_t(size - used), CdbTranslate(", bus %d (%s)"), bus, CdbBusName(bus));
}

namespace {
int FirstAndLastByte(const CANdbFileDef& d, int* first, int* last) {
  static int bits[MSGLAYOUT_MAX_DATA_BYTES * 8];
  int n = MsgLayout_SignalBits(d, bits, MSGLAYOUT_MAX_DATA_BYTES * 8);
  if (n <= 0) return 0;
  // Both ends are searched for because a Motorola walk runs into lower bytes.
  int lo = bits[0], hi = bits[0];
  for (int k = 1; k < n; ++k) {
    if (bits[k] < lo) lo = bits[k];
    if (bits[k] > hi) hi = bits[k];
  }
  *first = lo / 8;
  *last = hi / 8;
  return 1;
}
}  // namespace

void MsgLayout_ShowSignal(MsgLayout* layout, int index, int width, int height) {
  if (!layout) return;
  // While busy is raised MsgLayout_Scroll returns 0, so it cannot move the first row meanwhile.
  ++layout->busy;
  MsgLayout_Fit(layout, width, height);
  layout->selected = index;
  int first, last;
  if (index >= 0 && index < layout->count && FirstAndLastByte(layout->signalDefs[index], &first, &last)) {
    // Motorola bits beyond byte 7 are placed by the reader's walk, so the bytes come from the bits.
    int c = first;
    // A signal ending below the view is moved up just far enough: with 16 rows from row 0, bytes
    // 20 to 21 give 21 + 1 - 16 = 6. One starting above firstRow goes to the top.
    if (c >= layout->firstRow) c = last > layout->firstRow + layout->visibleRows - 1 ? last + 1 - layout->visibleRows
                                                                                   : layout->firstRow;
    if (c > layout->bytes - layout->visibleRows) c = layout->bytes - layout->visibleRows;
    if (c < 0) c = 0;
    if (c != layout->firstRow) layout->firstRow = c;
    layout->scrollPos = layout->firstRow;
  }
  --layout->busy;
}

int MsgLayout_Scroll(MsgLayout* layout, int position) {
  if (!layout || layout->busy || layout->visibleRows <= 0 || layout->bytes <= 0) return 0;
  int span = layout->bytes - layout->visibleRows;
  // MsgLayout_Fit sets scrollRange equal to span when scrolling is needed, so position is then the
  // row itself.
  int row = (span > 0 && layout->scrollRange > 0) ? position * span / layout->scrollRange : 0;
  if (row < 0) row = 0;
  if (row > span) row = span < 0 ? 0 : span;
  if (row == layout->firstRow) return 0;
  layout->firstRow = row;
  layout->scrollPos = row;
  return 1;
}

int MsgLayout_PictureHit(MsgLayout* layout, int x, int y) {
  if (!layout) return 0;
  int lastByte = layout->hitCount ? layout->hitByte : -1, lastBit = layout->hitCount ? layout->hitBit : -1;
  layout->hitSignal = -1;
  layout->hitByte = layout->hitBit = -1;
  if (layout->visibleRows > 0 && layout->bytes > 0) {
    for (int j = 0; j < layout->visibleRows; ++j)
      for (int k = 0; k < 8; ++k) {
        int cx, cy, cw, ch;
        MsgLayout_CellRect(layout, j, k, &cx, &cy, &cw, &ch);
        // Edges count as inside, so a shared border goes to the cell tested first: the upper row,
        // the lower bit.
        if (x < cx || x > cx + cw || y < cy || y > cy + ch) continue;
        layout->hitByte = layout->firstRow + j;
        layout->hitBit = k;
        if (layout->hitByte != lastByte || k != lastBit) layout->hitCount = 0;
        int bit = layout->hitByte * 8 + k, n = 0, first = -1;
        static int bits[MSGLAYOUT_MAX_DATA_BYTES * 8];
        for (int s = 0; s < layout->count; ++s) {
          int nb = MsgLayout_SignalBits(layout->signalDefs[s], bits, MSGLAYOUT_MAX_DATA_BYTES * 8);
          bool covers = false;
          for (int b = 0; b < nb && !covers; ++b) covers = bits[b] == bit;
          if (!covers) continue;
          ++n;
          if (first < 0) first = s;
          // hitCount is the rank of the signal chosen last in this cell. If positions 2 and 5
          // share it, clicks give 2, then 5; on the third no n exceeds 2, and the code after the
          // loop returns to 2.
          if (n > layout->hitCount) {
            layout->hitSignal = s;
            layout->hitCount = n;
            return 1;
          }
        }
        if (first >= 0) {
          layout->hitSignal = first;
          layout->hitCount = 1;
          return 1;
        }
        layout->hitCount = 0;
        return 0;
      }
  }
  layout->hitCount = 0;
  return 0;
}

int MsgLayout_MuxCells(const MsgLayout* layout, int index, int* bits, char (*labels)[8], int max) {
  if (!layout || index < 0 || index >= layout->count || !bits || !labels) return 0;
  const CANdbFileDef& d = layout->signalDefs[index];
  if (!d.mux[0]) return 0;
  // The multiplexor text is the value followed by its start bit, bit count and byte order.
  char text[sizeof d.mux + 1];
  // The extra byte ends the text even when mux fills its whole field.
  std::memcpy(text, d.mux, sizeof d.mux);
  text[sizeof d.mux] = 0;
  const char* cursor = text;
  CanSignalRef ref{};
  if (!APPL_ParseCanSignalRef(&cursor, &ref) || ref.nbits <= 0) return 0;
  CANdbFileDef m{};
  m.startBit = ref.firstBit;
  m.nbits = ref.nbits;
  m.byteOrder = ref.letter;
  static int walk[MSGLAYOUT_MAX_DATA_BYTES * 8];
  int n = MsgLayout_SignalBits(m, walk, MSGLAYOUT_MAX_DATA_BYTES * 8);
  if (n > max) n = max;
  bool wide = MsgLayout_CellWidth(layout) >= 25;
  for (int i = 0; i < n; ++i) {
    bits[i] = walk[i];
    // walk starts at the least significant bit, so value 2 in 3 bits is labelled 0, 1, 0. The
    // limit on i keeps the shift within 32 bits; later cells show 0.
    bool set = i < 31 && ((uint32_t(ref.id) >> i) & 1u);
    std::snprintf(labels[i], 8, "%s%c", wide ? "m=" : "", set ? '1' : '0');
  }
  return n;
}
