// current_page_tabs.h — TCurrentPageTabs, the "CurrPage" part of the main window: the page
// navigation (prev, next, the page switcher), the page control PC_CurrentPage with its sub-tabs
// (graphic editor, page header, display lines, event definitions, other commands) and their grids,
// and the panel shown instead when there is no current page. It is the PageDesignView the
// page-design logic talks to.
#pragma once
#include <QWidget>
#include <functional>

#include "design/pages/page_design_state.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class TDisplayLinePropPanel;
class TPageEditorFrame;
class TPageHeaderPanel;
class TStringGrid;

class TCurrentPageTabs : public QWidget, public PageDesignView {
  Q_OBJECT
public:
  explicit TCurrentPageTabs(QWidget* parent);
  ~TCurrentPageTabs() override;

  QLabel* Lab_CurrentPageTitle;   // the caption of the "CurrPage" tab
  QPushButton* Btn_PrevPage;
  QPushButton* Btn_NextPage;
  QComboBox* CB_PageSwitcher;
  QWidget* Pnl_NoCurrentPage;
  QPushButton* Btn_GoToPageOverview;
  QTabWidget* PC_CurrentPage;
  QWidget* TS_PageEditor;
  TPageEditorFrame* TPageEditorFrame1;
  QWidget* TS_PageHeader;
  QWidget* TS_DisplayLines;
  QWidget* TS_EventDefs;
  QWidget* TS_DrawCommands;
  TStringGrid* SG_DisplayLines;
  TStringGrid* SG_EventLines;
  TStringGrid* SG_GeneralCommands;
  QSplitter* Spl_DisplayLines;
  QScrollArea* ScrollB_DLprops;
  TDisplayLinePropPanel* TC_DisplayLineProp;
  TPageHeaderPanel* PageHeaderPanel;
  QLabel* LAB_DisplGridPos;
  QPushButton* Btn_ApplyPageDisp;
  QPushButton* Btn_UndoPageHeader;
  QPushButton* Btn_UndoPageDisp;
  QMenu* Pop_DisplayLines;
  QMenu* Pop_InsertDisplayLine = nullptr;
  QString Caption;
  std::function<void()> ShowMainPageTab;     // brings the main window's page tab to front
  std::function<void(int parts)> RefreshOtherMainTabs;
  std::function<void(const QString&)> ShowStatusMessage;   // the toolbar's status line

  TStringGrid* Grid(int grid) const;
  void TS_EventDefsEnter();
  int EditorLoadPage(int page, const EEP_PageDef* record) override;
  void EditorSetActive(bool active) override;
  void EditorForget() override;
  bool EditorTakeModifiedCopy(int* page, EEP_PageDef* out) override;
  // The owner-draw painter of a page grid's cell: a marked character range of line markedLine
  // (first..last, inclusive) in lime, background 0xRRGGBB or -1.
  void PaintPageGridCell(TStringGrid* grid, QPainter* p, const QRect& rect, int col, int row, int lastMarked,
                         int firstMarked, int markedLine, int32_t background, bool selected);

  // PageDesignView
  int GridRowCount(int grid) override;
  std::string GridCell(int grid, int col, int row) override;
  void SetGridCell(int grid, int col, int row, const std::string& text) override;
  int GridSelectedRow(int grid) override;
  std::vector<int> GridSelectedRows(int grid) override;
  void SelectGridRow(int grid, int row, bool focus) override;
  bool DisplayGridEditing() override;
  int ShownSubTab() override;
  void ShowSubTab(int tab, bool focus) override;
  void ShowCurrentPageTab() override;
  void ShowPageHeader(int parts) override;
  void RefreshDisplayLinesTab(int parts) override;
  void RefreshOtherTabs(int parts) override;
  void ShowDisplayLineProps(int line) override;
  void CheckDisplayLineProps() override;
  void ShowDisplayLineText(const std::string& text) override;
  void SetDisplayLinesGridCol(int col) override;
  void RefreshLocalEventsTab(int parts) override;
  void RefreshCommandsGrid(int parts) override;
  QCheckBox* Chk_ShowAllTypesOfDisplayCmds = nullptr;
  QCheckBox* Chk_BrkOnLocalEvent = nullptr;
  // The event lines' panel and popup, the grids' position labels.
  QWidget* TC_EventDef = nullptr;
  QLabel* Lab_EventLineProperties = nullptr;
  QLineEdit* ED_EventString = nullptr;
  QLineEdit* ED_ReactionString = nullptr;
  QPushButton* Btn_AddEvent = nullptr;
  QPushButton* Btn_AddReaction = nullptr;
  QLabel* Lab_EventGridPos = nullptr;
  QLabel* Lab_CmdGridPos = nullptr;
  QMenu* PM_LocalEvents = nullptr;
  QAction* MI_LocalEvents_FindAll = nullptr;
  void ShowEventLineProps(int line);
  void AddEventOrReaction(bool reaction);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void BuildNavigation(QWidget* bar);
  void BuildDisplayLinesTab();
  void WireDisplayLinesGrid();
  // Tells a refused edit on the tab's position label, whole in its tooltip (the label may cut it at
  // the window's width), and in the status line.
  void TellRefusal(QLabel* where, const std::string& refused);
  void WireEventAndCommandGrids();
  void WireDisplayLineButtons(QHBoxLayout* buttons);
  void AfterPageMove(int page);
  void GridMouseMove(const QPoint& pos);
  void GridRightClick(const QPoint& pos);
  void EventGridMouseMove(const QPoint& pos);
  void EventGridRightClick(const QPoint& pos);
};
