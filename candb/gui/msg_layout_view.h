// msg_layout_view.h — draws a message's bit layout: one row per data byte, each bit cell in the
// colour of the signal that covers it, the selected signal's bits framed.
#pragma once
#include "candb/msg_layout.h"

class QImage;

// Draws the layout into the image (resized to the grid) with the signal at position selected
// marked, and writes the layout's one-line description into text.
void MsgLayout_Draw(char* text, int size, int selected, MsgLayout* layout, QImage* image);

// The layout window's picture: the grid fitted to the image's size with the byte numbers, the bit
// positions, every signal as a coloured bar (the selected one thicker), the multiplexor cells
// hatched and labelled, and the selected signal's legend. Writes the title into text.
void MsgLayout_DrawWindow(char* text, int size, MsgLayout* layout, QImage* image);

#include <QWidget>
class QScrollBar;
// The "CAN message layout" tool window over the CANdb tab's layout.
class TGraphMsgView : public QWidget {
  Q_OBJECT
public:
  explicit TGraphMsgView(QWidget* owner = nullptr);
  ~TGraphMsgView() override;
  QScrollBar* VerticalScroller;
  QScrollBar* HorizontalScroller;   // shown when the legend needs a picture wider than the window
  QImage* Image1;   // owned
  void Redraw();                 // draws the layout with its selected signal, caption from the title
  // Scrolls to the selected signal, then draws. The first call after the window opened makes the
  // window wide enough for the legend of every signal of the message, as far as the screen allows.
  void ShowSelected();
  // The narrowest picture whose legend shows the whole name of each signal of the layout.
  int LegendPictureWidth() const;
protected:
  void paintEvent(class QPaintEvent*) override;
  void resizeEvent(class QResizeEvent*) override;
  void mousePressEvent(class QMouseEvent*) override;
  void showEvent(class QShowEvent*) override;
  void hideEvent(class QHideEvent*) override;

private:
  bool fitPending_ = false;
  QSize PictureSize() const;     // the picture: the window less its scroll bars, at least the legend's width
};
