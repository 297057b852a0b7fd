#include "candb/msg_layout.h"

#include <cstdio>
#include <cstring>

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
    if (table[i].idWord == idWord && table[i].bus == bus && layout->count < MSGLAYOUT_MAX_SIGNALS) {
      position = layout->count++;
      layout->signalDefs[position] = table[i];
      int bits[512];
      int n = MsgLayout_SignalBits(table[i], bits, 512);
      for (int k = 0; k < n; ++k)
        while (bits[k] / 8 >= layout->bytes && layout->bytes < MSGLAYOUT_MAX_BYTES) layout->bytes += 8;
    }
    if (rowMap) rowMap[i] = position;
  }
  return layout->count;
}

uint32_t MsgLayout_SignalColour(int position) { return kColours[(position < 0 ? -position : position) % 16]; }

int MsgLayout_SignalBits(const CANdbFileDef& d, int* bits, int max) {
  int n = 0, bit = d.startBit;
  int nbits = d.nbits > 512 ? 512 : d.nbits;
  for (int k = 0; k < nbits && n < max; ++k) {
    if (bit < 0 || bit >= MSGLAYOUT_MAX_BYTES * 8) break;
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
  if (used < 0 || used >= size) return;
  used += std::snprintf(text + used, size_t(size - used), ", %d signal%s", int(layout->count),
                        layout->count == 1 ? "" : "s");
  if (used >= size || layout->selected < 0 || layout->selected >= layout->count) return;
  const CANdbFileDef& d = layout->signalDefs[layout->selected];
  std::snprintf(text + used, size_t(size - used), "; %s: bit %d, %d bit%s, %s", d.varName, int(d.startBit),
                int(d.nbits), d.nbits == 1 ? "" : "s", Motorola(d.byteOrder) ? "Motorola" : "Intel");
}
