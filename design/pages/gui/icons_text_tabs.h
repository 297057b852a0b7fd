// icons_text_tabs.h — the "Icons" and "Text Array" tabs of the main window: thin widgets over
// design/pages/icon_editor and design/pages/text_array_grid.
#pragma once
#include <QWidget>

#include "design/pages/text_array_grid.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TIconsTab : public QWidget {
public:
  explicit TIconsTab(QWidget* parent);
  QTableWidget* SG_IconList;
  QLabel* Img_IconDisplay;
  QLabel* Lab_IconName;
  QLabel* Lab_Mem1;
  QLineEdit* Ed_IconZoomFactor;
  QPushButton* Btn_ApplyIconEdits;
  void RefreshIconsTab(int parts);
  void ShowIconImage(int index);
  int SelectedIcon() const;
  // Makes icon index's cell in column col current and shows its picture (the global search's jump).
  void SelectIconCell(int index, int col);
private:
  bool filling = false;
};

class TTextArrayTab : public QWidget {
public:
  explicit TTextArrayTab(QWidget* parent);
  QTableWidget* SG_TextArray;
  TextArrayGrid model;
  void FillTextArrayGrid(int flags);
};

class QTabWidget;
// Adds the tabs "Icons" (TS_Icons) and "Text Array" (TS_TextArray) to the main window's tabs; they
// refill whenever they are shown.
void AddIconsAndTextArrayTabs(QTabWidget* tabs);
