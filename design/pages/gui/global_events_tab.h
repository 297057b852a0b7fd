// global_events_tab.h — the "Global Events" tab (grid, panel buttons, breakpoint, test reaction)
// and the global event catalog dialog, thin Qt over design/pages/event_grids.* and
// design/pages/global_event_catalog.*.
#pragma once
#include <QDialog>
#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class TStringGrid;

class TGlobalEventExpert : public QDialog {
  Q_OBJECT
public:
  explicit TGlobalEventExpert(QWidget* parent);
  // Stops the simulated terminal while open; on OK the checked functions are added. The modal result.
  int Execute();
  std::vector<QCheckBox*> checks;   // in the catalog's order; they keep their states
  QString lastReport;               // what could not be added, empty when all was
};

class TGlobalEventsTab : public QWidget {
  Q_OBJECT
public:
  explicit TGlobalEventsTab(QWidget* parent);
  void RefreshGlobalEventsTab(int parts);
  // Makes the grid's cell (col, row) current; row 1 is global event 0 (the global search's jump).
  void SelectGlobalEventCell(int row, int col);
  TStringGrid* SG_GlobalEvents;
  QCheckBox* Chk_BrkOnGlobalEvent;
  QPushButton* Btn_ExecGlobalEvtNow;
  QPushButton* Btn_DeleteGlobalEvent;
  QPushButton* Btn_ApplyGlobalEvent;
  QPushButton* Btn_UndoGlobalEvent;
  QPushButton* Btn_GlobalEventCatalog;
  QLabel* Lab_GlobalEventGridPos;
  TGlobalEventExpert* GlobalEventExpert;

protected:
  void resizeEvent(QResizeEvent* e) override;
};
