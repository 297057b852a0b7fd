// current_page_tabs.h — TCurrentPageTabs, the "CurrPage" part of the main window: the page control
// PC_CurrentPage with its sub-tabs (graphic editor, page header, display lines, event definitions,
// other commands) and their grids. It is the PageDesignView the page-design logic talks to; the
// sub-tabs' own panels are filled by their own modules as they arrive.
#pragma once
#include <QWidget>
#include <functional>

#include "design/pages/page_design_state.h"

class QPushButton;
class QTabWidget;
class TStringGrid;

class TCurrentPageTabs : public QWidget, public PageDesignView {
  Q_OBJECT
public:
  explicit TCurrentPageTabs(QWidget* parent);
  ~TCurrentPageTabs() override;

  QTabWidget* PC_CurrentPage;
  QWidget* TS_PageEditor;
  QWidget* TS_PageHeader;
  QWidget* TS_DisplayLines;
  QWidget* TS_EventDefs;
  QWidget* TS_DrawCommands;
  TStringGrid* SG_DisplayLines;
  TStringGrid* SG_EventLines;
  TStringGrid* SG_GeneralCommands;
  QPushButton* Btn_UndoPageHeader;
  QPushButton* Btn_UndoPageDisp;
  std::function<void()> ShowMainPageTab;     // brings the main window's page tab to front
  std::function<void(int parts)> RefreshOtherMainTabs;

  TStringGrid* Grid(int grid) const;
  void TS_EventDefsEnter();

  // PageDesignView
  int GridRowCount(int grid) override;
  std::string GridCell(int grid, int col, int row) override;
  int GridSelectedRow(int grid) override;
  void SelectGridRow(int grid, int row, bool focus) override;
  bool DisplayGridEditing() override;
  int ShownSubTab() override;
  void ShowSubTab(int tab, bool focus) override;
  void ShowCurrentPageTab() override;
  void RefreshOtherTabs(int parts) override;
  void SetDisplayLinesGridCol(int col) override;
};
