// color_picker.h — TColorPickerF, the modal picker of the terminal's 256 colours of 8 bits
// (design/pages/colour_table.h lays them out), and PickColor8, the call every colour field uses.
// A click selects the cell under the pointer, a double click selects and closes with OK; closing
// the window otherwise keeps the caller's colour.
#pragma once
#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;

class TColorTableImage;

class TColorPickerF : public QDialog {
  Q_OBJECT
public:
  explicit TColorPickerF(QWidget* parent = nullptr);
  TColorTableImage* Img_ColorTable;
  QPushButton* Btn_OK;
  QLabel* Pnl_ColorInfo;
  int SelectedColor8 = 0;

  void DrawColorTable();
  void ShowColorInfo();
  void FormShow();
  void Img_ColorTableMouseDown(int x, int y);
  void Img_ColorTableDblClick();

protected:
  void showEvent(QShowEvent* e) override;
};
extern TColorPickerF* ColorPickerF;   // made by the first PickColor8; null before

// The 256 x 256 picture of the table; reports presses and double clicks in its own pixels.
class TColorTableImage : public QWidget {
  Q_OBJECT
public:
  explicit TColorTableImage(QWidget* parent = nullptr);
  QImage Picture;

signals:
  void pressed(int x, int y);
  void doubleClicked();

protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// caption null or empty: "Select a colour (8 bit)". colour: the 8-bit value in, the picked one out
// on OK. false when the user cancelled, or without a window system (no picker can exist then).
bool PickColor8(const char* caption, int* colour);
