// msg_layout.h — the bit layout of one CAN message: which signals of a signal table belong to it,
// which bits each one covers, the colour each one is shown in, and where its bits lie in a plain
// bit grid (one row per data byte, bit 7 on the left). The drawing itself is in candb/gui.
#pragma once
#include <cstdint>

#include "terminal/can/candb_signal_def.h"

constexpr int MSGLAYOUT_MAX_SIGNALS = 64;
constexpr int MSGLAYOUT_MAX_BYTES = 64;           // the simulator's grid
constexpr int MSGLAYOUT_MAX_DATA_BYTES = 2048;     // the layout window's data field
// The bit grid: a heading row with the bit numbers and a column with the byte numbers.
constexpr int MSGLAYOUT_CELL_W = 24, MSGLAYOUT_CELL_H = 18, MSGLAYOUT_LEFT = 30, MSGLAYOUT_TOP = 18;

struct MsgLayout {
  CANdbFileDef signalDefs[MSGLAYOUT_MAX_SIGNALS];
  int32_t count;
  int32_t selected;     // position of the selected signal, -1 none
  int32_t bytes;        // data bytes shown: 8, or up to 64 when a signal lies beyond them
  // The layout window's picture: its size, the rows shown, the scroll bar and the last hit.
  uint8_t bus = 0;
  int32_t busy = 0;
  int32_t pictureW = 0, pictureH = 0, visibleRows = 0, firstRow = 0;
  int32_t scrollRange = 0, scrollPos = 0, scrolling = 0;
  int32_t hitSignal = -1, hitByte = -1, hitBit = -1, hitCount = 0;
};

// ---- the layout window: a picture divided into 11 columns and visible rows + 4 rows ----
// Fits the layout into a picture: counts limited, visible rows, first row, scroll state.
void MsgLayout_Fit(MsgLayout* layout, int width, int height);
int  MsgLayout_CellWidth(const MsgLayout* layout);
int  MsgLayout_CellHeight(const MsgLayout* layout);
// The cell of visible row r and bit b (b -1 the byte-number column, 8 the legend column).
void MsgLayout_CellRect(const MsgLayout* layout, int row, int bit, int* x, int* y, int* w, int* h);
// The window's title: "Message Layout Display" without signals, else the identifier and its bus.
void MsgLayout_Title(const MsgLayout* layout, char* text, int size);
// Scrolls so that the signal at index is visible, then fits; the marked index is kept.
void MsgLayout_ShowSignal(MsgLayout* layout, int index, int width, int height);
// Moves the first row to a scroll-bar position (0..scrollRange); 1 when it changed.
int  MsgLayout_Scroll(MsgLayout* layout, int position);
// A click into the picture: 1 when a signal covers the cell; repeated clicks into one cell step
// through the signals that share it. hitSignal, hitByte and hitBit keep the result.
int  MsgLayout_PictureHit(MsgLayout* layout, int x, int y);
// The labels of a signal's multiplexor cells: the bit numbers in *bits and "m=1" / "0" texts
// ("m=" only when the cells are at least 25 pixels wide). Returns the number of cells.
int  MsgLayout_MuxCells(const MsgLayout* layout, int index, int* bits, char (*labels)[8], int max);

// Copies up to 64 signals with this identifier word and bus byte into the layout in table order and
// writes each row's position in the layout (-1 for others) into rowMap (count entries, may be null).
// Returns the number collected.
int MsgLayout_CollectSignals(const CANdbFileDef* table, int count, uint32_t idWord, int* rowMap, MsgLayout* layout,
                             uint8_t bus);
// The colour (0xRRGGBB) the layout shows a signal at this position in: 16 pastel colours, position
// modulo 16.
uint32_t MsgLayout_SignalColour(int position);
// The bits a signal covers, as bit numbers byte * 8 + bit; at most max are written, the count is
// returned. Motorola signals continue into the byte before their start bit's byte.
int MsgLayout_SignalBits(const CANdbFileDef& d, int* bits, int max);
// The position of the signal that covers a bit, -1 none (the first one when signals overlap).
int MsgLayout_BitOwner(const MsgLayout* layout, int bit);
// The bit number under a point of the drawn grid, -1 outside.
int MsgLayout_BitAt(const MsgLayout* layout, int x, int y);
// The drawn grid's size in pixels.
void MsgLayout_Size(const MsgLayout* layout, int* width, int* height);
// Nonzero when a signal lies under the point; it becomes the selected one.
int MsgLayout_HitTest(MsgLayout* layout, int x, int y);
// The one-line description of the message with its selected signal.
void MsgLayout_Describe(const MsgLayout* layout, char* text, int size);
