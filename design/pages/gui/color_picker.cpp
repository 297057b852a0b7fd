/*
 * Lets the user pick one 8-bit colour from a 16 by 16 table in a modal dialog. The table is
 * rendered into an image; a press on it sets SelectedColor8, and from that one number both the
 * selection frame and the info line are drawn again. The image widget holds no colour logic: it
 * paints its picture and emits pointer positions, which the form turns into colour numbers.
 * PickColor8 has to set SelectedColor8 before exec(), because it is the show event that draws the
 * first table. The dialog is kept and reused by later calls.
 */
#include "design/pages/gui/color_picker.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "design/pages/colour_table.h"
#include "shell/gui/form_translation.h"
#include "shell/translation.h"

TColorPickerF* ColorPickerF;

TColorTableImage::TColorTableImage(QWidget* parent) : QWidget(parent) {
  setObjectName("Img_ColorTable");
  setFixedSize(256, 256);
}

void TColorTableImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Picture);
}

void TColorTableImage::mousePressEvent(QMouseEvent* e) {
  emit pressed(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
}

void TColorTableImage::mouseDoubleClickEvent(QMouseEvent* e) {
  // The press of a double click selects the cell as any press does.
  emit pressed(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
  emit doubleClicked();
}

TColorPickerF::TColorPickerF(QWidget* parent) : QDialog(parent) {
  setObjectName("ColorPickerF");
  setWindowTitle(TranslateString("Select a colour"));
  setFixedSize(264, 295);
  Img_ColorTable = new TColorTableImage(this);
  Img_ColorTable->move(4, 4);
  Pnl_ColorInfo = new QLabel(this);
  Pnl_ColorInfo->setObjectName("Pnl_ColorInfo");
  SetComponentTag(Pnl_ColorInfo, TAG_NO_TRANSLATE);   // a number text, made anew for each colour
  Pnl_ColorInfo->setGeometry(4, 264, 214, 26);
  QFont small = Pnl_ColorInfo->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  Pnl_ColorInfo->setFont(small);
  Pnl_ColorInfo->setAutoFillBackground(true);
  Pnl_ColorInfo->setAlignment(Qt::AlignCenter);
  Btn_OK = new QPushButton("OK", this);
  Btn_OK->setObjectName("Btn_OK");
  Btn_OK->setGeometry(222, 264, 38, 26);
  Btn_OK->setDefault(true);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Img_ColorTable, &TColorTableImage::pressed, this, &TColorPickerF::Img_ColorTableMouseDown);
  connect(Img_ColorTable, &TColorTableImage::doubleClicked, this, &TColorPickerF::Img_ColorTableDblClick);
}

void TColorPickerF::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TColorPickerF::FormShow() {
  DrawColorTable();
  ShowColorInfo();
}

void TColorPickerF::DrawColorTable() {
  // Rounded down to a multiple of 16 so that the columns and rows come out equal. The 16 x 16 cell
  // rectangle below fits the fixed widget size: 256 / 16 = 16.
  int w = Img_ColorTable->width() / 16 * 16, h = Img_ColorTable->height() / 16 * 16;
  QImage& img = Img_ColorTable->Picture;
  img = QImage(w, h, QImage::Format_RGB32);
  int cellW = w / 16, cellH = h / 16;
  QPainter p(&img);
  for (int colour = 0; colour < 256; ++colour) {
    int column, row;
    ColourTableCellOf(colour, &column, &row);
    Rgb8 c = Colour8ToRgb(colour);
    QRect cell(column * cellW, row * cellH, 16, 16);
    p.fillRect(cell, QColor(c.r, c.g, c.b));
    if (colour == SelectedColor8) {
      p.setPen(ColourTableFrameIsBlack(colour) ? Qt::black : Qt::white);
      p.setBrush(Qt::NoBrush);
      // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so it
      // is shrunk by one; otherwise the frame would run into the neighbouring cells.
      p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
  }
  p.end();
  Img_ColorTable->update();
}

void TColorPickerF::ShowColorInfo() {
  Rgb8 c = Colour8ToRgb(SelectedColor8);
  Pnl_ColorInfo->setText(QString::fromStdString(ColourInfoText(SelectedColor8)));
  QPalette pal = Pnl_ColorInfo->palette();
  pal.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
  pal.setColor(QPalette::WindowText, ColourInfoTextIsBlack(SelectedColor8) ? Qt::black : Qt::white);
  Pnl_ColorInfo->setPalette(pal);
}

void TColorPickerF::Img_ColorTableMouseDown(int x, int y) {
  int colour = ColourTableColourAt(x, y, Img_ColorTable->width(), Img_ColorTable->height());
  // A negative colour means no cell was hit: the selection and both views stay as they are.
  if (colour < 0) return;
  SelectedColor8 = colour;
  DrawColorTable();
  ShowColorInfo();
}

// The table emits pressed before doubleClicked, so SelectedColor8 already holds the cell under the
// pointer here.
void TColorPickerF::Img_ColorTableDblClick() { done(QDialog::Accepted); }

bool PickColor8(const char* caption, int* colour) {
  // The picker is made on first use, so that it costs the tool's start nothing.
  if (!ColorPickerF && QApplication::instance()) ColorPickerF = new TColorPickerF;
  if (!ColorPickerF || !colour) return false;
  ColorPickerF->setWindowTitle(caption && caption[0] ? QString::fromUtf8(caption)
                                                     : QString::fromUtf8(TranslateString("Select a colour (8 bit)")));
  // Keeps the low 8 bits, so the start value lies within 0..255: 0x1FF opens on 255. The caller's
  // own value is written only after OK.
  ColorPickerF->SelectedColor8 = *colour & 0xFF;
  if (ColorPickerF->exec() != QDialog::Accepted) return false;
  *colour = ColorPickerF->SelectedColor8;
  return true;
}
