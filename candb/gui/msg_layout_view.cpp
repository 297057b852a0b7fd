/*
 * Paints the bit layout of a CAN message and runs the tool window that shows it. Redraw is the
 * hub: it sizes the picture, lets MsgLayout_DrawWindow fit the layout and paint into Image1, then
 * sets both scroll bars from the result. Scrolling down, resizing, clicking and ShowSelected lead
 * there, while sideways scrolling only repaints the finished picture at another offset. CdbLayout
 * carries the selection, scroll position and busy count between these steps. MsgLayout_Draw is
 * separate and makes a picture with fixed cell sizes in an image it sizes itself.
 */
#include "candb/gui/msg_layout_view.h"

#include <QImage>
#include <QPainter>

namespace {
// Takes the colour as 0xRRGGBB and ignores the top byte: 0xFF8000 becomes 255, 128, 0.
QColor Rgb(uint32_t c) { return QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255); }
// The legend names a signal by its signal name, or by its variable's when it has none.
QString LegendName(const CANdbFileDef& d) { return QString::fromUtf8(d.sigName[0] ? d.sigName : d.varName); }
}  // namespace

// The text is produced even when image is null, so a caller can ask for the description alone. A
// null layout leaves both outputs untouched.
void MsgLayout_Draw(char* text, int size, int selected, MsgLayout* layout, QImage* image) {
  if (!layout) return;
  // An index outside the signals means no selection: with 3 signals, 3 and -5 both become -1.
  layout->selected = selected >= 0 && selected < layout->count ? selected : -1;
  MsgLayout_Describe(layout, text, size);
  if (!image) return;
  int width = 0, height = 0;
  MsgLayout_Size(layout, &width, &height);
  *image = QImage(width, height, QImage::Format_RGB32);
  image->fill(Qt::white);
  QPainter p(image);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  p.setPen(Qt::black);
  for (int column = 0; column < 8; ++column)
    p.drawText(QRect(MSGLAYOUT_LEFT + column * MSGLAYOUT_CELL_W, 0, MSGLAYOUT_CELL_W, MSGLAYOUT_TOP),
               Qt::AlignCenter, QString::number(7 - column));
  for (int row = 0; row < layout->bytes; ++row) {
    int y = MSGLAYOUT_TOP + row * MSGLAYOUT_CELL_H;
    p.setPen(Qt::black);
    p.drawText(QRect(0, y, MSGLAYOUT_LEFT - 4, MSGLAYOUT_CELL_H), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(row));
    for (int column = 0; column < 8; ++column) {
      QRect cell(MSGLAYOUT_LEFT + column * MSGLAYOUT_CELL_W, y, MSGLAYOUT_CELL_W, MSGLAYOUT_CELL_H);
      // Columns run from bit 7 on the left to bit 0 on the right, so row 2 covers bits 23 to 16 in
      // drawing order.
      int bit = row * 8 + 7 - column;
      int owner = MsgLayout_BitOwner(layout, bit);
      p.fillRect(cell, owner >= 0 ? Rgb(MsgLayout_SignalColour(owner)) : QColor(Qt::white));
      p.setPen(QColor(160, 160, 160));
      // A one-pixel outline covers one pixel more than the rectangle's width and height, so it is
      // shrunk to stay inside its own cell.
      p.drawRect(cell.adjusted(0, 0, -1, -1));
      if (owner >= 0 && owner == layout->selected) {
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(cell.adjusted(1, 1, -2, -2));
      }
    }
  }
}

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QShowEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTransform>

#include "candb/candb_commands.h"

namespace {
// Draws one bit's piece of a signal's line. The first bit gets an upright tick near its right
// edge, the last an arrowhead at its left; a one-bit signal gets both.
void Bar(QPainter& p, const QRect& cell, uint32_t colour, bool highlighted, bool first, bool last) {
  p.fillRect(cell, Rgb(colour));
  // The line lies two thirds down the cell, leaving the upper part to the bit number: top 10 and
  // bottom 40 give y 30.
  int y = (2 * cell.bottom() + cell.top()) / 3;
  int left = cell.left(), right = cell.right();
  p.setPen(QPen(Qt::black, highlighted ? 3 : 1));
  if (first) {
    right = cell.right() - 4;
    p.drawLine(right, y - 2, right, y + 3);
  }
  if (last) {
    left = cell.left() + 3;
    p.setPen(QPen(Qt::black, highlighted ? 2 : 1));
    p.drawLine(left, y, left + 4, y - 4);
    p.drawLine(left, y, left + 4, y + 4);
    p.setPen(QPen(Qt::black, highlighted ? 3 : 1));
  }
  p.drawLine(left, y, right, y);
}
}  // namespace

void MsgLayout_DrawWindow(char* text, int size, MsgLayout* layout, QImage* image) {
  if (!layout || !image) return;
  // While busy is raised, the vertical scroller's handler returns at once. Each path past this
  // point must reach the decrement at the end.
  ++layout->busy;
  // Fitting comes before any cell size, row or rectangle is read, so that they match this image.
  MsgLayout_Fit(layout, image->width(), image->height());
  MsgLayout_Title(layout, text, size);
  QPainter p(image);
  p.fillRect(image->rect(), Qt::white);
  const int cw = MsgLayout_CellWidth(layout), ch = MsgLayout_CellHeight(layout);
  // Maps a bit of the message to its cell on screen. With firstRow 2, bit 29 lies in byte 3, thus
  // in visible row 1 at bit 5. A bit scrolled out of view gives an empty rectangle, which the
  // callers skip.
  auto cellOf = [&](int bit) -> QRect {
    int row = bit / 8 - layout->firstRow;
    if (row < 0 || row >= layout->visibleRows) return {};
    int x, y, w, h;
    MsgLayout_CellRect(layout, row, bit % 8, &x, &y, &w, &h);
    return QRect(x, y, w, h);
  };
  // The buffer is static and refilled for each signal, so its contents hold only within one
  // drawSignal call and two drawings must not run at the same time.
  static int bits[MSGLAYOUT_MAX_DATA_BYTES * 8];
  auto drawSignal = [&](int s, bool highlighted) {
    uint32_t colour = MsgLayout_SignalColour(s);
    int n = MsgLayout_SignalBits(layout->signalDefs[s], bits, MSGLAYOUT_MAX_DATA_BYTES * 8);
    for (int i = 0; i < n; ++i) {
      QRect cell = cellOf(bits[i]);
      // The ends are judged by position in the whole bit list, not among visible cells, so a
      // signal cut off by scrolling shows no false tick or arrow.
      if (!cell.isEmpty()) Bar(p, cell, colour, highlighted, i == 0, i == n - 1);
    }
    int muxBits[64];
    char labels[64][8];
    int m = MsgLayout_MuxCells(layout, s, muxBits, labels, 64);
    QFont small("Sans", 6);
    small.setBold(highlighted);
    for (int i = 0; i < m; ++i) {
      QRect cell = cellOf(muxBits[i]);
      if (cell.isEmpty()) continue;
      // The hatch brush leaves its gaps unpainted; without the white fill, a bar drawn earlier
      // would show through.
      p.fillRect(cell, Qt::white);
      p.fillRect(cell, QBrush(Rgb(colour), Qt::DiagCrossPattern));
      p.setFont(small);
      p.setPen(Qt::black);
      p.drawText(cell.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, labels[i]);
    }
  };
  // The selected signal is left for last so that its thick bar lies over any signal sharing its
  // bits.
  for (int s = 0; s < layout->count; ++s)
    if (s != layout->selected) drawSignal(s, false);
  if (layout->selected >= 0 && layout->selected < layout->count) {
    drawSignal(layout->selected, true);
    int x, y, w, h;
    // The legend uses the label column, 8, in the row after the last visible one, moved down by
    // half a cell.
    MsgLayout_CellRect(layout, layout->visibleRows, 8, &x, &y, &w, &h);
    QRect legend(x, y + h / 2, w, h);
    Bar(p, legend, MsgLayout_SignalColour(layout->selected), true, true, true);
    p.setPen(Qt::black);
    p.drawRect(legend);
    p.setFont(QFont("Sans", 10));
    p.drawText(legend.right() + 8, legend.top() + 4 + p.fontMetrics().ascent(),
               LegendName(layout->signalDefs[layout->selected]));
  }
  p.setPen(Qt::black);
  p.setFont(QFont("Sans", 10));
  // The byte-index label runs upwards along the left edge.
  p.save();
  // After the turn, x runs up the window and y to the right. Starting at minus half the text's
  // width centres the label on the image's middle height.
  p.translate(4 + p.fontMetrics().ascent(), image->height() / 2);
  p.rotate(-90);
  QString byteLabel = "Byte Index in data field";
  p.drawText(-p.fontMetrics().horizontalAdvance(byteLabel) / 2, 0, byteLabel);
  p.restore();
  for (int r = 0; r < layout->visibleRows; ++r) {
    int x, y, w, h;
    MsgLayout_CellRect(layout, r, 8, &x, &y, &w, &h);
    int right;
    // Only the left edge of bit 0's cell is needed here; adding a cell width carries the row line
    // to the grid's right end.
    MsgLayout_CellRect(layout, r, 0, &right, nullptr, nullptr, nullptr);
    p.drawLine(x, y, right + cw + 1, y);
    // Rows past the end of the data keep their line but get no byte number.
    if (layout->firstRow + r < layout->bytes)
      p.drawText(QRect(x, y, w - 2, h), Qt::AlignRight | Qt::AlignVCenter, QString::number(layout->firstRow + r));
  }
  p.drawText(QRect(0, 4, image->width(), ch), Qt::AlignHCenter | Qt::AlignTop, "Bit Position");
  // Eight columns need nine lines: -1 gives the border right of bit 0 and has no number.
  for (int b = 7; b >= -1; --b) {
    int x, y, w, h;
    MsgLayout_CellRect(layout, -1, b, &x, &y, &w, &h);
    p.drawLine(x, y, x, (layout->visibleRows + 2) * ch + 1);
    if (b >= 0) p.drawText(x + 4, y + 2 + p.fontMetrics().ascent(), QString::number(b));
  }
  // Bit numbers come after the bars and hatching, which would otherwise cover them. With firstRow
  // 2, visible row 1 and bit 5 show 29.
  p.setFont(QFont("Sans", 5));
  for (int r = 0; r < layout->visibleRows; ++r)
    for (int b = 0; b < 8; ++b) {
      int x, y, w, h;
      MsgLayout_CellRect(layout, r, b, &x, &y, &w, &h);
      p.drawText(QRect(x, y + 1, w - 1, h), Qt::AlignRight | Qt::AlignTop,
                 QString::number((layout->firstRow + r) * 8 + b));
    }
  --layout->busy;
}

TGraphMsgView::TGraphMsgView(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("GraphMsgView");
  setWindowTitle("CAN message layout");
  resize(314, 328);
  setMinimumSize(314, 328);
  Image1 = new QImage(314 - 16, 328, QImage::Format_RGB32);
  VerticalScroller = new QScrollBar(Qt::Vertical, this);
  VerticalScroller->setObjectName("VerticalScroller");
  VerticalScroller->setPageStep(0);
  VerticalScroller->hide();
  HorizontalScroller = new QScrollBar(Qt::Horizontal, this);
  HorizontalScroller->setObjectName("HorizontalScroller");
  HorizontalScroller->hide();
  CdbLayout.selected = -1;
  CdbLayout.busy = 0;
  connect(VerticalScroller, &QScrollBar::valueChanged, this, [this](int position) {
    // Ignores moves while the window is hidden, during a drawing, and while the layout has no rows
    // or data to scroll.
    if (!isVisible() || CdbLayout.busy || CdbLayout.visibleRows == 0 || CdbLayout.bytes == 0) return;
    if (MsgLayout_Scroll(&CdbLayout, position)) Redraw();
  });
  // The picture already holds its full width, so a sideways move needs a repaint but no new
  // drawing.
  connect(HorizontalScroller, &QScrollBar::valueChanged, this, [this] { update(); });
  // Esc closes the picture as it closes the tool's dialogs.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

// Image1 is a plain object owned here; the scroll bars are child widgets and are deleted by Qt.
TGraphMsgView::~TGraphMsgView() { delete Image1; }

// Takes the widest name of all signals, not just the selected one, so the picture keeps its width
// when the selection changes. Without signals the result is 0.
int TGraphMsgView::LegendPictureWidth() const {
  // The name starts 8 pixels right of the legend's cell, which ends after the second of the
  // picture's 11 columns; drawn in the picture's own font and resolution.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter painter(&probe);
  painter.setFont(QFont("Sans", 10));
  const QFontMetrics metrics = painter.fontMetrics();
  int width = 0;
  for (int s = 0; s < std::min<int>(CdbLayout.count, MSGLAYOUT_MAX_SIGNALS); ++s) {
    const int text = metrics.horizontalAdvance(LegendName(CdbLayout.signalDefs[s])) + 8 + 4;
    // Two of eleven columns stand before the text, leaving it nine elevenths. A name 88 pixels
    // wide needs 100 with gap and margin, so w is 122: two columns of 11 plus 100.
    int w = text * 11 / 9;
    while (2 * (w / 11) + text > w) ++w;
    width = std::max(width, w);
  }
  return width;
}

// The vertical bar's width is set aside even while it is hidden, so its appearing does not change
// the picture's width. The horizontal bar costs height only when the legend needs more than the
// room. The lower bounds of 1 keep the image valid in a tiny window.
QSize TGraphMsgView::PictureSize() const {
  const int room = std::max(1, width() - VerticalScroller->sizeHint().width());
  const int picture = std::max(room, LegendPictureWidth());
  const int bar = picture > room ? HorizontalScroller->sizeHint().height() : 0;
  return QSize(picture, std::max(1, height() - bar));
}

void TGraphMsgView::Redraw() {
  const QSize picture = PictureSize();
  *Image1 = QImage(picture, QImage::Format_RGB32);
  char title[120];
  MsgLayout_DrawWindow(title, sizeof title, &CdbLayout, Image1);
  setWindowTitle(QString::fromUtf8(title));
  const int bar = VerticalScroller->sizeHint().width(), room = width() - bar;
  {
    // Drawing has ended and lowered busy again, so without the blocker these changes could call
    // the scroll handler and start Redraw from within itself. The maximum is set before the value
    // because a scroll bar clamps its value to the range.
    const QSignalBlocker block(VerticalScroller);
    VerticalScroller->setGeometry(room, 0, bar, picture.height());
    VerticalScroller->setMaximum(CdbLayout.scrollRange);
    VerticalScroller->setValue(CdbLayout.scrollPos);
    VerticalScroller->setVisible(CdbLayout.scrolling != 0);
  }
  // A legend wider than the window: the picture scrolls sideways.
  HorizontalScroller->setGeometry(0, picture.height(), room, height() - picture.height());
  // The range is just the hidden part: a picture of 350 in a room of 298 scrolls from 0 to 52.
  HorizontalScroller->setRange(0, std::max(0, picture.width() - room));
  HorizontalScroller->setPageStep(room);
  HorizontalScroller->setVisible(picture.width() > room);
  update();
}

void TGraphMsgView::ShowSelected() {
  // The width is fitted once per opening, so a size the user chooses afterwards is kept when other
  // signals are shown.
  if (fitPending_) {
    fitPending_ = false;
    // The window grows (never shrinks) to the legend's width, within the screen's free area.
    const int frame = frameGeometry().width() - width();
    const int wanted = LegendPictureWidth() + VerticalScroller->sizeHint().width();
    const int screenRoom = screen() ? screen()->availableGeometry().width() - frame : wanted;
    // At width 314 with 500 wanted, a screen room of 400 gives 400, while a room of 300 leaves
    // 314.
    if (wanted > width()) resize(std::max(width(), std::min(wanted, screenRoom)), height());
  }
  // Measured after the possible resize, so the layout brings the signal into view for the size
  // that Redraw will use.
  const QSize picture = PictureSize();
  MsgLayout_ShowSignal(&CdbLayout, CdbLayout.selected, picture.width(), picture.height());
  Redraw();
}

void TGraphMsgView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(0, 0, width() - VerticalScroller->sizeHint().width(), height());   // the picture's room
  p.drawImage(HorizontalScroller->isVisible() ? -HorizontalScroller->value() : 0, 0, *Image1);
}

// While the window is hidden, selections collect nothing for it.
void TGraphMsgView::showEvent(QShowEvent* e) {
  CdbLayoutVisible = true;
  if (!e->spontaneous()) fitPending_ = true;   // opened, not given back by the window manager
}
void TGraphMsgView::hideEvent(QHideEvent*) { CdbLayoutVisible = false; }

void TGraphMsgView::resizeEvent(QResizeEvent*) {
  // A size change before the window is shown draws nothing.
  if (isVisible()) Redraw();
}

void TGraphMsgView::mousePressEvent(QMouseEvent* e) {
  // Undoes the sideways offset applied in paintEvent: with the bar at 52, a click at x 100 tests
  // picture position 152. A click that hits no signal keeps the current selection.
  const int shift = HorizontalScroller->isVisible() ? HorizontalScroller->value() : 0;
  if (MsgLayout_PictureHit(&CdbLayout, int(e->position().x()) + shift, int(e->position().y()))) {
    CdbLayout.selected = CdbLayout.hitSignal;
    CdbLayoutHitPending = 1;
    Redraw();
  }
}
