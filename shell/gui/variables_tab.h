// variables_tab.h — the Variables tab's window: the grid SG_VarDefs over the cells of
// design/project/var_defs_grid.h, the check labels and the Apply and Undo buttons; also the CANdb
// tab's "Ready, transfer to Variables" button with its flashing and the question on leaving that tab.
// All logic is in var_defs_grid.h and candb/cdb_to_variable.h; this frame shows and forwards.
#pragma once
#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class TStringGrid;
class TVarDetailPanel;

class TVariablesTab : public QWidget {
  Q_OBJECT
public:
  explicit TVariablesTab(QWidget* owner = nullptr);
  ~TVariablesTab() override;

  TStringGrid* SG_VarDefs;
  QLabel* Lab_VarDefErrorMsg;
  QLabel* Lab_VarDefStatusMessage;
  QPushButton* Btn_ApplyVars;
  QPushButton* Btn_UndoVars;
  QPushButton* Btn_VarsMenu;     // the popup's commands, for those who do not right-click
  QPushButton* Btn_HelpOnVars;
  QMenu* Pop_Variables;
  QAction* MI_VarShowCANmsgLayout;
  QAction* MI_SearchVarReferences = nullptr;
  QAction* MI_Vars_Show_Values = nullptr;
  QAction* ShowVarAsWatch = nullptr;
  QAction* Pop_VAR_ShowInCANdb = nullptr;
  QAction* MI_ConnectVarToOwnOD = nullptr;
  QAction* MI_SetDataBreakpointOnVar = nullptr;
  QAction* Pop_VAR_DeleteMe = nullptr;
  QAction* Pop_VAR_DeleteCANdbVars = nullptr;
  QComboBox* CB_VarGridCombo_DataType = nullptr;   // the in-cell data type box
  TVarDetailPanel* VarDetailPanel = nullptr;        // the current variable beside the grid
  // The panel shows the model's current row (VarDefGrid.row) again.
  void ShowVariableDetails();
  // Places the data type box over the current row's D-Type cell, or hides it.
  void PlaceVarGridCombo();
  // The CANdb tab's message layout window: open it / draw it again after the list changed.
  std::function<void()> OpenMessageLayout;
  std::function<void()> MessageLayoutChanged;

  // The main window's tabs, its Variables and CANdb pages and the CANdb tab's conversion button.
  void Attach(QTabWidget* tabs, QWidget* variablesPage, QWidget* candbPage, QPushButton* convertButton);
  // Shows the grid model (the model is filled by UpdateVariableGrid of project_services).
  void ShowVariableGrid(int parts);
  void Btn_ApplyVarsClick();
  void Btn_UndoVarsClick();
  void Btn_CANdbToVarTableClick();
  void EditValueTableOfRow(int row);
  void TimerEvery16Ticks();       // the main timer's share of this tab
  void MI_VarShowCANmsgLayoutClick();
  // The layout window, while shown, follows the variable under the grid cursor.
  void ShowMessageLayoutOfCurrentRow();
  // Makes the variable of that name the current row; false when there is none.
  bool SelectVariableByName(const char* name);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QTabWidget* tabs_ = nullptr;
  QWidget* variablesPage_ = nullptr;
  QWidget* candbPage_ = nullptr;
  QPushButton* convertButton_ = nullptr;
  int lastTab_ = -1;
  void TabChanged(int index);
  void BuildPopupCommands();
};
