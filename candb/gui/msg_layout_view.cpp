#include "candb/gui/msg_layout_view.h"

#include <QImage>
#include <QPainter>

namespace {
QColor Rgb(uint32_t c) { return QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255); }
}  // namespace

void MsgLayout_Draw(char* text, int size, int selected, MsgLayout* layout, QImage* image) {
  if (!layout) return;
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
      int bit = row * 8 + 7 - column;
      int owner = MsgLayout_BitOwner(layout, bit);
      p.fillRect(cell, owner >= 0 ? Rgb(MsgLayout_SignalColour(owner)) : QColor(Qt::white));
      p.setPen(QColor(160, 160, 160));
      p.drawRect(cell.adjusted(0, 0, -1, -1));
      if (owner >= 0 && owner == layout->selected) {
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(cell.adjusted(1, 1, -2, -2));
      }
    }
  }
}
