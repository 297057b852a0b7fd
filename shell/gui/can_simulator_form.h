// can_simulator_form.h — the CAN simulator's window "CAN Message Generator / Bus Simulator": the
// signals grid, the automation grid with three programmable buttons, the text console, Run and Stop,
// the selected signal with its value slider and bit layout, and the More menu. A thin layer over the
// engine in can/ (CanSim); its timer drives the engine while the window is shown.
#pragma once
#include <QImage>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "candb/msg_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTextEdit;
class QTimer;

// A grid whose cells the window paints itself; the heading row is the table's header, so grid row
// r is table row r - 1.
class TCanSimGrid : public QTableWidget {
  Q_OBJECT
public:
  TCanSimGrid(int columns, QWidget* parent);
  std::function<void(QPainter*, const QRect&, int row, int col, bool selected)> drawCell;
  std::function<void(int row, int col)> getEditText;   // editing of a cell begins
  std::function<void(int row, int col, QMouseEvent*)> mouseDown, mouseUp, mouseMove;
  std::function<bool(QKeyEvent*)> keyDown;             // true: handled
  std::function<bool(int row, int col)> dblClick;      // true: handled, no editing
  int RowCount() const { return rowCount() + 1; }       // with the heading row
  void SetRowCount(int rows) { setRowCount(rows > 1 ? rows - 1 : 0); }
  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  int Row() const { return currentRow() + 1; }
  int Col() const { return currentColumn(); }
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TCANSimulatorForm : public QWidget {
  Q_OBJECT
public:
  explicit TCANSimulatorForm(QWidget* parent = nullptr);
  ~TCANSimulatorForm() override;

  QTabWidget* PageControl1;
  QWidget *TS_Signals, *TS_Automation, *TS_Console;
  TCanSimGrid* SG_SignalTable;
  TCanSimGrid* SG_ConditionalActions;
  QPushButton* Btn_User[3] = {};
  QTextEdit* Ed_AutomationLog;
  QTextEdit* Ed_FullScreenConsole;
  QPushButton *Btn_Run, *Btn_Stop, *Btn_AddSignal, *Btn_RemoveSignal, *Btn_More, *Btn_Help;
  QCheckBox *Chk_Simulate, *Chk_TxOnCAN;
  QLineEdit* Ed_UpdateInterval;
  QLabel* Lab_SelectedName;
  QLineEdit* Ed_SelectedValue;
  QSlider* ValueSlider1;
  QLabel* Lab_MessageInfo;
  QScrollArea* SB_MsgLayout;
  QLabel* Img_MsgLayout = nullptr;
  // Read by eventFilter(), which Qt already calls while the constructor builds the window.
  QLineEdit* Ed_InfoOrWideCellDuplicate = nullptr;
  QTimer* Timer1;
  QMenu *PM_AddSignal, *PM_CopyFromVariable, *PM_More, *PM_RecentFiles, *PM_ProgButtons, *PM_ConditionalActions,
      *PM_Signals, *PM_AutomationLog;
  QAction *MI_RecentFile[4], *MI_SendFDwithBitrateSwitch, *MI_StartDisplaySimulationToo,
      *MI_StopDisplaySimulationToo, *MI_DisplaySimulationStopsCANSimulator, *MI_Signals_FindAll,
      *MI_CA_ToggleBreakpoint, *MI_CA_HelpOnKeyword, *MI_ProgBtn_Title, *MI_ProgBtn_Caption, *MI_ProgBtn_OnClick,
      *MI_ProgBtn_Evaluated;

  // Window fields.
  uint32_t FramesPassedOn = 0;
  int SliderHoldOffMs = 0;
  int CaptionRefreshCountdown = 0;
  QString SavedCaption;
  int CaptionCountdown = 0;
  MsgLayout Layout{};
  int LayoutRow[256];
  QImage LayoutImage;
  struct {
    int col = -1, row = -1;
    char before[256] = {};
    char line[2][256] = {};
    int wholeLine = 0;
  } Undo;
  int LastClickedButton = -1;
  int Filling = 0;
  int InfoState = 0;            // 0 empty, 1 message, 2 watch, 3 error, 4 cell copy
  char WatchExpression[81] = {};
  char WordUnderMouse[81] = {};
  int MouseDownCol = -1, MouseDownRow = -1, MenuLine = -1;
  int SelectedSignal = 0;
  int ResultBitsShown[200] = {};
  int EditSum = 0;              // byte sum of the record before the edit began

  // Handlers.
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void FormResize();
  void Timer1Timer();
  void SG_SignalTableDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected);
  void SG_SignalTableSelectCell(int col, int row);
  void SG_SignalTableSetEditText(int col, int row, const QString& text);
  void SG_SignalTableDblClick(int col, int row);
  void SG_SignalTableMouseUp(int col, int row, Qt::MouseButton button, const QPoint& pos);
  void SG_SignalTableRowMoved(int from, int to);
  void Btn_RunClick();
  void Btn_StopClick();
  void Btn_AddSignalClick();
  void Btn_RemoveSignalClick();
  void Btn_MoreClick();
  void Btn_HelpClick();
  void Chk_SimulateClick();
  void Chk_TxOnCANClick();
  void Ed_UpdateIntervalChange();
  void Ed_UpdateIntervalDone();   // the edit ended: a text that is no interval is refused
  static constexpr int kMinUpdateIntervalMs = 5, kMaxUpdateIntervalMs = 60000;
  void ValueSlider1Change();
  void Img_MsgLayoutMouseDown(int x, int y);
  void Ed_InfoOrWideCellDuplicateClick();
  void PageControl1Change();
  void CopySignalFromVariable(int variable);
  void MI_CopyAllSignalsFromKLVVariablesClick();
  void MI_CopySignalFromDBCClick();
  void MI_CreateNewSignalClick();
  void MI_LoadDefsClick();
  void MI_SaveDefsClick();
  void MI_RecentFileClick(int k);
  void MI_ClearListOfRecentFilesClick();
  void MI_RemoveAllClick();
  void MI_GenerateStimuliForAllSignalsClick();
  void MI_SetTxIntervalForAllSignalsClick();
  void MI_Signals_FindAllClick();
  void PM_MorePopup();
  // Automation tab and console.
  void SG_ConditionalActionsDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected);
  void SG_ConditionalActionsGetEditText(int col, int row);
  void SG_ConditionalActionsSetEditText(int col, int row, const QString& text);
  bool SG_ConditionalActionsKeyDown(QKeyEvent* e);
  void SG_ConditionalActionsMouseMove(int col, int row, const QPoint& pos);
  void SG_ConditionalActionsMouseUp(int col, int row, Qt::MouseButton button, const QPoint& pos);
  void SG_ConditionalActionsRowMoved(int from, int to);
  void UserButtonMouseUp(int k, Qt::MouseButton button, Qt::KeyboardModifiers shift);
  void ExecUserButton(int k);
  void MI_ProgBtn_CaptionClick();
  void MI_ProgBtn_OnClickClick();
  void PM_ConditionalActionsPopup();
  void MI_CA_ToggleBreakpointClick();
  void MI_ClearConsoleScreenClick();
  void MI_TextConsole_ToggleFullScreenClick();
  void UndoActionEdit();

  // Operations.
  void ShowAutomationTab();
  void ScrollToAction(int line);
  void ShowWatchValue(const char* expression, const char* value);
  void RecheckWatch();   // after an automation pass: the watch anew, or "Can't eval " and dropped
  void ShowInfo(const QString& text, int state, QColor colour = QColor());
  void FillSignalGrid(int resetRows);
  void FillValueColumn();
  void FillActionGrid();
  void ShowSelectedSignal(int signal);
  void LoadDefinitions(const char* path);
  void RenderConsole(QTextEdit* edit);
  QString FormatValue(int signal) const;
  QString SignalCellText(int signal, int col) const;   // a signals-grid cell as the grid shows it
  void ApplyTabCaptions();
  // The grids' headings in the language of the moment (the form's translation calls it).
  Q_INVOKABLE void AfterTranslation() { ApplyHeadings(); }
  void ApplyHeadings();
  void SetSliderFromValue(int signal);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  uint32_t lastEngineFrames_ = 0;
  double shownValue_[256] = {};
};
extern TCANSimulatorForm* CANSimulatorForm;

// The window hooks of the engine; the window itself is made on first use.
void CanSimulatorForm_Install();
void CanSimulatorForm_Destroy();
// The console's colour table: 16 standard colours, then the 256 colours of the RGB 3-3-2 set.
QColor CanSimConsoleColour(int index);
int CanSimConsoleColourIndex(uint16_t rgb565);
