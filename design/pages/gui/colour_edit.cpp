/*
 * Ties a colour text to the colour it is painted in and to a stepper beside it. With PaintOnChange
 * set, a text change repaints the edit, so a step, which writes its number into the associated
 * edit, recolours it by the same signal. ShowColorInEditAndUpDown fills both widgets from one
 * colour and decides whether the stepper is attached at all.
 */
#include "design/pages/gui/colour_edit.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/pages/list_fillers.h"
#include "link/editor_helpers.h"

namespace {
// Unpacks 0xRRGGBB: 0x12AB34 gives red 0x12, green 0xAB and blue 0x34.
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

TColorEdit::TColorEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
  setObjectName(name);
  setToolTip("double click to select a colour");
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (PaintOnChange) ShowColorInEdit(this);
  });
}

void TColorEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  emit doubleClicked();
}

TColorUpDown::TColorUpDown(QWidget* parent, const char* name, int minimum, int maximum)
    : QWidget(parent), Min(minimum), Max(maximum) {
  setObjectName(name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Up = new QToolButton(this);
  Up->setArrowType(Qt::UpArrow);
  Up->setAutoRepeat(true);
  Down = new QToolButton(this);
  Down->setArrowType(Qt::DownArrow);
  Down->setAutoRepeat(true);
  for (QToolButton* b : {Up, Down}) {
    b->setFixedSize(16, 11);
    column->addWidget(b);
  }
  connect(Up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(Down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Clamps and stores only; unlike Step it neither writes to the edit nor emits changed().
void TColorUpDown::SetPosition(int position) {
  Position = position < Min ? Min : (position > Max ? Max : position);
}

void TColorUpDown::Step(int delta) {
  if (!isEnabled()) return;
  int next = Position + delta;
  // A step past a limit is dropped whole: +1 at 15 in the range -2..15 writes no text and emits
  // nothing.
  if (next < Min || next > Max) return;
  Position = next;
  if (Associate) Associate->setText(QString::number(Position));
  emit changed(Position);
}

void ShowColorInEdit(QLineEdit* edit) {
  if (!edit) return;
  ColourEditPaint paint = ColourEditPaintFor(edit->text().left(40).toUtf8().constData());
  QPalette pal = edit->palette();
  // The edit's own palette may still hold the colour painted last, so the plain base is taken from
  // the style.
  QPalette plain = edit->style() ? edit->style()->standardPalette() : QPalette();
  pal.setColor(QPalette::Base, paint.windowColour ? plain.color(QPalette::Base) : Rgb(paint.background));
  pal.setColor(QPalette::Text, paint.windowColour ? QColor(Qt::black) : Rgb(paint.text));
  edit->setPalette(pal);
}

void ShowColorInEditAndUpDown(tColor colour, QLineEdit* edit, TColorUpDown* upDown) {
  ColourUpDownView v = ColourForEditAndUpDown(colour, upDown ? upDown->Min : -2, upDown ? upDown->Max : 15);
  if (upDown) {
    if (v.upDownEnabled) {
      upDown->SetPosition(v.number);
      upDown->setEnabled(true);
      upDown->Associate = edit;
    } else {
      upDown->setEnabled(false);
      upDown->Associate = nullptr;
    }
  }
  if (edit) {
    edit->setText(QString::fromStdString(v.text));
    ShowColorInEdit(edit);
  }
}
