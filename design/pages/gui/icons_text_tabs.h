// icons_text_tabs.h — the "Icons" and "Text Array" tabs of the main window: thin widgets over
// design/pages/icon_editor and design/pages/text_array_grid.
#pragma once
#include <QWidget>
#include <functional>

#include "design/pages/text_array_grid.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QMainWindow;
class QMenu;
class TColorEdit;

class TIconsTab : public QWidget {
public:
  explicit TIconsTab(QWidget* parent);
  QTableWidget* SG_IconList;
  QLabel* Img_IconDisplay;
  QLabel* Lab_IconName;
  QLabel* Lab_Mem1;
  QLineEdit* Ed_IconZoomFactor;
  QPushButton* Btn_ApplyIconEdits;
  QLabel* Lab_IconGridPos;
  QLabel* Lab_IconMousePos;
  TColorEdit* Ed_IconEditorColor;
  QPushButton* Btn_IconMemory;
  void RefreshIconsTab(int parts);
  void ShowIconImage(int index);
  int SelectedIcon() const;
  // Makes icon index's cell in column col current and shows its picture (the global search's jump).
  void SelectIconCell(int index, int col);
  // The "&Icon" menu's items and "Icon Memory..".
  void ImportFromMenu(int type);        // shows the tab, focuses the list, imports as the type
  void ExportBmpFromMenu();
  void ExportCSourceFromMenu();         // the selected rows, top to bottom
  void CreateNewFromMenu();             // the new-icon dialog
  void IconMemoryClick();
  std::function<void()> memoryChanged;  // refreshes the Text Array tab after "Icon Memory.." OK

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool filling = false;
  void ShowTab();
};

class TTextArrayTab : public QWidget {
public:
  explicit TTextArrayTab(QWidget* parent);
  QTableWidget* SG_TextArray;
  QLabel* Lab_TextArrayRefusal;   // why the last cell typed was not taken (empty while it was)
  TextArrayGrid model;
  void FillTextArrayGrid(int flags);
};

class QTabWidget;
// Adds the tabs "Icons" (TS_Icons) and "Text Array" (TS_TextArray) to the main window's tabs; they
// refill whenever they are shown.
void AddIconsAndTextArrayTabs(QTabWidget* tabs);
// Refills both tabs of the window from the application (another application came, whichever tab is
// shown): the icon list with no icon shown, and the text lines.
void RefillIconsAndTextArrayTabs(QWidget* window);
// Adds the "&Icon" menu (objectName "Icons") to the window's menu bar; its items act on the window's
// TS_Icons tab. Returns the menu (null when the window has no such tab).
QMenu* AddIconMenu(QMainWindow* window);
