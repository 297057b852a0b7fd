// colour_edit.h — the colour fields of the page editors: TColorEdit, a line edit that holds a colour
// text ("4", "-1", "#707", "#12AB34", "red") and is painted in the colour it names, and TColorUpDown,
// its stepper over the palette numbers -2 (transparent), -1 (default) and 0..15 (or over another
// range: the element dialogs step positions, sizes, radius, base and zoom with it).
// The stepper writes its number into the edit it is associated with; it is disabled and detached
// while the edit shows a colour outside its range (an 8-bit or 24-bit one), so stepping never
// replaces such a colour by accident. A double click on the edit is where callers open the picker.
#pragma once
#include <QLineEdit>
#include <QWidget>

#include "terminal/core/app_data.h"

class QToolButton;

class TColorEdit : public QLineEdit {
  Q_OBJECT
public:
  TColorEdit(QWidget* parent, const char* name);
  bool PaintOnChange = true;   // repaint in the colour on every text change

signals:
  void doubleClicked();

protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TColorUpDown : public QWidget {
  Q_OBJECT
public:
  TColorUpDown(QWidget* parent, const char* name, int minimum = -2, int maximum = 15);
  int Min, Max;
  int Position = 0;
  QLineEdit* Associate = nullptr;
  QToolButton* Up;
  QToolButton* Down;
  void SetPosition(int position);
  void Step(int delta);        // +1 up, -1 down; within Min..Max

signals:
  void changed(int position);
};

// Paints the edit in the colour its text names (first 40 characters) with a readable font colour.
void ShowColorInEdit(QLineEdit* edit);
// Shows a colour in an edit and, when given, its stepper (enabled and associated only for a number
// within the stepper's range).
void ShowColorInEditAndUpDown(tColor colour, QLineEdit* edit, TColorUpDown* upDown);
