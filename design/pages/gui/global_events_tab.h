// global_events_tab.h — the "Global Events" tab (grid, panel buttons, breakpoint, test reaction)
// and the global event catalog dialog, thin Qt over design/pages/event_grids.* and
// design/pages/global_event_catalog.*.
#pragma once
#include <QDialog>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TStringGrid;
struct EventPanel;

// "Add event..." / "Add reaction...": the terminal and its sounds stopped, all tabs refreshed, the
// builder dialog shown with the text; true on OK with the dialog's text in *text.
bool RunEventBuilderDialog(QWidget* parent, bool reaction, QString* text);

// The texts of an event panel in its two edit boxes (both global and local events); a valid panel
// also sets how long they may grow.
void ShowEventPanelTexts(const EventPanel& p, QLineEdit* event, QLineEdit* reaction);
// The grid of an event panel on `owner`: the label, then a row for the event (edit, add button,
// breakpoint box) and one for the reaction (edit, add button, test button).
void LayOutEventPanel(QWidget* owner, QLabel* label, QLineEdit* event, QPushButton* addEvent, QWidget* breakpoint,
                      QLineEdit* reaction, QPushButton* addReaction, QWidget* test);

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
  ~TGlobalEventsTab() override;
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
  QPushButton* Btn_InsertGlobalEvent;
  QPushButton* Btn_HelpGlobalEvents;
  QLabel* Lab_GlobalEventGridPos;
  TGlobalEventExpert* GlobalEventExpert;
  QWidget* TC_GlobalEvents;   // the panel of the selected event
  QLabel* Lab_GlobalEventProperties;
  QLineEdit* ED_GlobalEventString;
  QLineEdit* ED_GlobalReactionString;
  QPushButton* Btn_AddGlobalEvent;
  QPushButton* Btn_AddGlobalReaction;
  void ShowGlobalEventProps(int slot);
  void AddGlobalEventOrReaction(bool reaction);

protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  // The slot of the cell being typed into as it was when the typing began: a refused text at the
  // end of the edit puts it back.
  struct EditStart;
  std::unique_ptr<EditStart> editStart_;
};

// The catalog of the window's Global Events tab (the Assistant menu's "&Global Event Catalog" and
// the new-program assistant): the modal result, or QDialog::Rejected without such a tab.
int ExecuteGlobalEventCatalog();
