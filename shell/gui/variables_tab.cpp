/*
 * Runs the tab where variables are defined: a grid, the detail panel beside it, a command menu and
 * the step that turns CAN database signals into variables. The shared VarDefGrid model holds the
 * cell texts and the current row and column; handlers copy the grid's cursor into it before
 * calling a command, and ShowVariableGrid copies changed cells back. Writes made by code are
 * bracketed by ChangeSuppress_Enter and ChangeSuppress_Leave, so that handlers can tell them from
 * user actions. The constructor also fills global function hooks through which other modules reach
 * the tab, and the destructor empties them. Attach supplies the surrounding pages and the convert
 * button; until then the functions that need them skip that part.
 */
#include "shell/gui/variables_tab.h"

#include <cstring>

#include <QComboBox>
#include <QListWidget>
#include <QCursor>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QPen>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_to_variable.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/project/global_search.h"
#include "design/project/project_services.h"
#include "design/project/var_grid_view.h"
#include "design/project/var_panel.h"
#include "design/project/var_popup.h"
#include "shell/main_timer.h"
#include "design/project/var_defs_grid.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/debugging_windows_install.h"
#include "shell/help_topics.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/var_detail_panel.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

namespace {
// The tab that the global hooks act on. The last one constructed takes the place, and null means
// that there is none, so most hooks test it first.
TVariablesTab* shownTab;

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. Negative values mean
// "no colour" and are sorted out by the callers.
QColor Rgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

void SetButtonLook(QPushButton* b, bool bold, bool red) {
  // The convert button is null until Attach has run, while the timer step already calls this.
  if (!b) return;
  QFont f = b->font();
  // The font is set only when the weight changes, since the timer calls this again and again and a
  // new font makes Qt lay the button out afresh.
  if (f.bold() != bold) {
    f.setBold(bold);
    b->setFont(f);
  }
  b->setStyleSheet(red ? "color: rgb(255,0,0);" : "");
  // Keeps the red state as a named property too, so it can be read without parsing the style
  // sheet.
  b->setProperty("BlinkRed", red);
}

int MemoDialog(const char* caption, const char* label, std::vector<std::string>& lines) {
  // The form is created at the first use and then kept, so its caption, label and text have to be
  // set on every call.
  if (!MemoEditForm) MemoEditForm = new TMemoEditForm;
  MemoEditForm->setWindowTitle(QString::fromUtf8(caption));
  MemoEditForm->Label->setText(QString::fromUtf8(label));
  QStringList text;
  for (const std::string& l : lines) text << QString::fromUtf8(l.c_str());
  MemoEditForm->Editor->setPlainText(text.join('\n'));
  // A result other than 1 leaves the caller's lines as they were.
  if (ShowMemoDialog("Ok", 2030) != 1) return 0;
  lines.clear();
  // Each line is cut to 255 QString characters before it becomes UTF-8. An empty editor yields one
  // empty line, not an empty list, because split returns one part for empty text.
  for (const QString& l : MemoEditForm->Editor->toPlainText().split('\n')) lines.push_back(l.left(255).toStdString());
  return 1;
}
}  // namespace

TVariablesTab::TVariablesTab(QWidget* owner) : QWidget(owner) {
  setObjectName("VariablesTab");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Btn_ApplyVars = new QPushButton("Apply", this);
  Btn_ApplyVars->setObjectName("Btn_ApplyVars");
  Btn_UndoVars = new QPushButton("Undo", this);
  Btn_UndoVars->setObjectName("Btn_UndoVars");
  Btn_UndoVars->setEnabled(false);
  Lab_VarDefStatusMessage = new QLabel(this);
  Lab_VarDefStatusMessage->setObjectName("Lab_VarDefStatusMessage");
  SetComponentTag(Lab_VarDefStatusMessage, TAG_NO_TRANSLATE);   // the checks write it
  Btn_VarsMenu = new QPushButton("Menu", this);
  Btn_VarsMenu->setObjectName("Btn_VarsMenu");
  Btn_HelpOnVars = new QPushButton("Help", this);
  Btn_HelpOnVars->setObjectName("Btn_HelpOnVars");
  top->addWidget(Btn_ApplyVars);
  top->addWidget(Btn_UndoVars);
  top->addWidget(Btn_VarsMenu);
  top->addWidget(Lab_VarDefStatusMessage, 1);
  top->addWidget(Btn_HelpOnVars);
  v->addLayout(top);
  SG_VarDefs = new TStringGrid(this, "SG_VarDefs", VarGridColumnCount(), 256);
  // Double clicks are left out of the triggers because the doubleClicked handler below decides
  // between the cell editor and the value table dialog.
  SG_VarDefs->setEditTriggers(QAbstractItemView::AnyKeyPressed);
  SG_VarDefs->installEventFilter(this);
  // Without tracking, Qt reports mouse moves only while a button is held, and the pointer display
  // in eventFilter would stay still.
  SG_VarDefs->viewport()->setMouseTracking(true);
  // Mouse events go to the viewport and key presses to the grid itself, so the filter is installed
  // on both.
  SG_VarDefs->viewport()->installEventFilter(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("Spl_VarDetails");
  split->addWidget(SG_VarDefs);
  auto* panelScroll = new QScrollArea(split);
  panelScroll->setObjectName("ScrollB_VarDetails");
  panelScroll->setWidgetResizable(true);
  // The status label must exist by now: the panel's constructor already runs the value check,
  // which writes to it.
  VarDetailPanel = new TVarDetailPanel(panelScroll, Lab_VarDefStatusMessage);
  panelScroll->setWidget(VarDetailPanel);
  panelScroll->setMinimumWidth(220);
  split->addWidget(panelScroll);
  // When the window grows, the extra width goes to the grid and the panel keeps its own.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setSizes({900, 300});
  v->addWidget(split, 1);
  VarDetailPanel->gridCellsChanged = [this] { ShowVariableGrid(1); };
  // The panel calls this when one of its fields gets the focus. The row stays the same, and the
  // suppression marks the cursor move as made by code. Without a data row, only the model's column
  // changes.
  VarDetailPanel->setGridCol = [this](int col) {
    ChangeSuppress_Enter();
    VarDefGrid.col = col;
    if (SG_VarDefs->Row() >= 1) SG_VarDefs->SelectCell(col, SG_VarDefs->Row());
    ChangeSuppress_Leave();
  };
  Lab_VarDefErrorMsg = new QLabel(this);
  Lab_VarDefErrorMsg->setObjectName("Lab_VarDefErrorMsg");
  Lab_VarDefErrorMsg->setAutoFillBackground(true);
  SetComponentTag(Lab_VarDefErrorMsg, TAG_NO_TRANSLATE);
  v->addWidget(Lab_VarDefErrorMsg);

  connect(Btn_ApplyVars, &QPushButton::clicked, this, &TVariablesTab::Btn_ApplyVarsClick);
  connect(Btn_UndoVars, &QPushButton::clicked, this, &TVariablesTab::Btn_UndoVarsClick);
  connect(Btn_VarsMenu, &QPushButton::clicked, this, [this] { Pop_Variables->popup(QCursor::pos()); });
  connect(Btn_HelpOnVars, &QPushButton::clicked, this, [] { OpenHelpTopic(50); });
  SG_VarDefs->CellEdited = [this](int col, int row, const QString& text) {
    VarGrid_CellEdited(col, row, text.toStdString());
    Btn_UndoVars->setEnabled(VariablesUndoEnabled != 0);   // a typed cell can be taken back
    // Only an edit in the current row can change what the panel shows. Edits in other rows and
    // writes by code don't reload it.
    if (row == SG_VarDefs->Row() && ChangeSuppressCount == 0) {
      VarDefGrid.row = row;
      ShowVariableDetails();
    }
  };
  // Rows the last conversion of signals updated or created keep their colour; bad names get a red
  // frame and the data breakpoint's variable a dot in the Nr column.
  SG_VarDefs->DrawCell = [this](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    const VarCellLook look = VarGrid_CellLook(col, row);
    // Negative numbers stand for "none". Returning false reports that nothing was painted here;
    // true at the end reports that the cell is done.
    if (look.background < 0 && !look.redFrame && look.dot < 0) return false;
    // The selection hides the cell's own background colour, but the red frame and the dot are
    // still drawn over it.
    if (selected) p->fillRect(rect, palette().color(QPalette::Highlight));
    else if (look.background >= 0) p->fillRect(rect, Rgb(look.background));
    else p->fillRect(rect, palette().color(QPalette::Base));
    if (look.redFrame) {
      p->setPen(QPen(QColor(255, 0, 0), 1));
      // A one pixel pen draws the right and bottom lines just outside the given size, so the
      // rectangle is made one pixel smaller to stay inside the cell.
      p->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    p->setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(rect.adjusted(2, 1, -2, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                SG_VarDefs->Cell(col, row));
    if (look.dot >= 0) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(Rgb(look.dot));
      // With its centre 6 pixels from the right edge and a radius of 5, the dot ends one pixel
      // short of that edge.
      p->drawEllipse(QPoint(rect.right() - 6, rect.center().y()), 5, 5);
      p->setBrush(Qt::NoBrush);
    }
    return true;
  };
  connect(SG_VarDefs, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    // Grid rows count the heading as row 0 while Qt's index starts at the first data row, hence
    // the + 1. The same shift makes variable n grid row n + 1 everywhere in this tab.
    if (index.column() == VG_VALUES) EditValueTableOfRow(index.row() + 1);
    else SG_VarDefs->edit(index);
  });
  Pop_Variables = new QMenu(this);
  Pop_Variables->setObjectName("Pop_Variables");
  MI_VarShowCANmsgLayout = Pop_Variables->addAction(
      QString::fromUtf8(TranslateString("Show CAN &message layout (if connected to a CAN signal)")));
  MI_VarShowCANmsgLayout->setObjectName("MI_VarShowCANmsgLayout");
  connect(MI_VarShowCANmsgLayout, &QAction::triggered, this, &TVariablesTab::MI_VarShowCANmsgLayoutClick);
  // Needs MI_VarShowCANmsgLayout to exist, because it takes that entry out and puts it back at a
  // later place.
  BuildPopupCommands();
  SG_VarDefs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SG_VarDefs, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    int col = -1, row = -1;
    if (SG_VarDefs->CellAt(pos, &col, &row)) {
      // The model gets the old cursor first, then VarGrid_RightButtonDown may move it for the
      // clicked cell, and the grid follows the model. This has to happen before the menu opens, as
      // its captions depend on the current row. A click outside the cells leaves the cursor alone
      // but still opens the menu.
      VarDefGrid.row = SG_VarDefs->Row();
      VarDefGrid.col = SG_VarDefs->Col();
      VarGrid_RightButtonDown(col, row);
      SG_VarDefs->SelectCell(VarDefGrid.col, VarDefGrid.row);
    }
    Pop_Variables->popup(SG_VarDefs->viewport()->mapToGlobal(pos));
  });
  // As a child of the viewport the box uses the same coordinates as visualRect and is clipped at
  // the grid's edges.
  CB_VarGridCombo_DataType = new QComboBox(SG_VarDefs->viewport());
  CB_VarGridCombo_DataType->setObjectName("CB_VarGridCombo_DataType");
  CB_VarGridCombo_DataType->hide();
  connect(CB_VarGridCombo_DataType, &QComboBox::activated, this, [this](int index) {
    if (ChangeSuppressCount > 0 || index < 0) return;
    VarDefGrid.row = SG_VarDefs->Row();
    // The choice is passed as text and not as an index, because PlaceVarGridCombo rebuilds the
    // list to suit each cell.
    VarGrid_DataTypeChosen(CB_VarGridCombo_DataType->itemText(index).toStdString());
    UpdateVariableGrid(0x77);
  });
  // Scrolling moves the cell that the box covers, so the box is placed again on both axes.
  connect(SG_VarDefs->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceVarGridCombo(); });
  connect(SG_VarDefs->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceVarGridCombo(); });
  connect(SG_VarDefs->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            ShowMessageLayoutOfCurrentRow();
            PlaceVarGridCombo();
            // The layout view and the type box follow every cursor move. The panel is reloaded
            // only when the user goes to another row, so moving sideways doesn't disturb it.
            if (ChangeSuppressCount == 0 && current.row() != previous.row()) {
              VarDefGrid.row = SG_VarDefs->Row();
              ShowVariableDetails();
            }
          });
  // The hit list of the global search, shown without waiting; a click jumps to the hit.
  GlobalSearchWindow.showHitList = [](const char* caption, const char* prompt, const std::vector<std::string>& items,
                                      int helpTopic) {
    // Created at the first search and reused, so the old hits are cleared before the new ones go
    // in.
    if (!ListBoxF) ListBoxF = new TListBoxF;
    ListBoxF->ListBox1->clear();
    for (const std::string& item : items) ListBoxF->ListBox1->addItem(QString::fromUtf8(item.c_str()));
    ListBoxF->ShowNonModal(caption, prompt, nullptr, helpTopic, GoToSearchHit);
  };
  GlobalSearchWindow.showLogLine = [](const char* text) {
    if (MainForm) MainForm->ShowLogLine(0, 0, text);
  };
  GlobalSearchWindow.focusMainWindow = [] {
    if (MainForm) MainForm->activateWindow();
  };
  GlobalSearchWindow.showVariableCell = [](int row, int col) {
    // The hook passes row before column, while SelectCell takes the column first.
    if (shownTab) shownTab->SG_VarDefs->SelectCell(col, row);
  };
  MainTimerHook.repaintVariableGrid = [] {
    if (shownTab) shownTab->SG_VarDefs->viewport()->update();
  };
  VarPopupWindow.repaintGrid = [] {
    if (shownTab) shownTab->SG_VarDefs->viewport()->update();
  };
  VarPopupWindow.showWatchWindow = ShowWatchWindow;
  VarPopupWindow.showCandbRow = [](int row) {
    if (!shownTab) return;
    // The page is brought to the front before the jump. If Attach was given no pages, the switch
    // is left out and the table is still moved to the row.
    if (shownTab->tabs_ && shownTab->candbPage_) shownTab->tabs_->setCurrentWidget(shownTab->candbPage_);
    CdbTab_GoToTableCell(row, 0);
  };
  shownTab = this;
  ProjectTabs.updateVariableGrid = [](int parts) {
    if (shownTab) shownTab->ShowVariableGrid(parts);
  };
  ProjectTabs.showVariableRow = [](int n) {
    // Here n is a variable number starting at 0, so variable 0 selects grid row 1. Numbers outside
    // the table are ignored.
    if (shownTab && n >= 0 && n < MAX_NR_OF_VARIABLES) shownTab->SG_VarDefs->SelectCell(1, n + 1);
  };
  ValueTableMemoDialog = MemoDialog;
  UpdateVariableGrid(0x7F);
}

TVariablesTab::~TVariablesTab() {
  // If a newer tab has taken over, the hooks belong to it and must survive the end of this one.
  // Otherwise they are all emptied, so that nobody calls into a destroyed tab.
  if (shownTab == this) {
    shownTab = nullptr;
    GlobalSearchWindow.showHitList = nullptr;
    GlobalSearchWindow.showLogLine = nullptr;
    GlobalSearchWindow.focusMainWindow = nullptr;
    GlobalSearchWindow.showVariableCell = nullptr;
    MainTimerHook.repaintVariableGrid = nullptr;
    VarPopupWindow.repaintGrid = nullptr;
    VarPopupWindow.showWatchWindow = nullptr;
    VarPopupWindow.showCandbRow = nullptr;
    ProjectTabs.updateVariableGrid = nullptr;
    ProjectTabs.showVariableRow = nullptr;
    ValueTableMemoDialog = nullptr;
  }
}

void TVariablesTab::Attach(QTabWidget* tabs, QWidget* variablesPage, QWidget* candbPage, QPushButton* convertButton) {
  // Any of the pointers may be null. Call this once: each call adds further connections, and the
  // handlers would then run more than once per signal.
  tabs_ = tabs;
  variablesPage_ = variablesPage;
  candbPage_ = candbPage;
  convertButton_ = convertButton;
  // The page shown now is remembered because currentChanged tells only the new index, and
  // TabChanged needs the one that was left.
  lastTab_ = tabs ? tabs->currentIndex() : -1;
  if (tabs) connect(tabs, &QTabWidget::currentChanged, this, &TVariablesTab::TabChanged);
  if (convertButton) connect(convertButton, &QPushButton::clicked, this, &TVariablesTab::Btn_CANdbToVarTableClick);
}

// The bits of parts choose the work: 1 the cells and the error line, 4 the detail panel, 8 the
// column widths. So 0x77 refreshes cells and details but leaves widths the user may have dragged,
// while 0x7F includes them.
void TVariablesTab::ShowVariableGrid(int parts) {
  ChangeSuppress_Enter();
  if (parts & 1) {
    int rows = TerminalConstants.max_nr_of_variables;
    // A negative or too large limit falls back to the full table size, so the loops stay within
    // the table.
    if (rows < 0 || rows > MAX_NR_OF_VARIABLES) rows = MAX_NR_OF_VARIABLES;
    const int cols = VarDefGrid.ColCount();
    // A new number of columns makes the widths on screen out of date, so they are set again below
    // even without bit 8.
    if (SG_VarDefs->ColCount() != cols) VarGridWidthsChanged = 1;
    // Resizing resets the grid's model: only when the size changed, and the cursor comes back.
    if (SG_VarDefs->ColCount() != cols || SG_VarDefs->RowCount() != rows + 1) {
      const int row = SG_VarDefs->Row(), col = SG_VarDefs->Col();
      SG_VarDefs->SetColCount(cols);
      // One row more than there are variables, because row 0 holds the headings.
      SG_VarDefs->SetRowCount(rows + 1);
      if (row >= 1) SG_VarDefs->SelectCell(col >= 0 ? col : 1, row);
    }
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c < cols; ++c) {
        QString text = QString::fromUtf8(VarDefGrid.CellText(c, r));
        // Only cells that differ are written, which spares the grid needless updates over a large
        // table.
        if (SG_VarDefs->Cell(c, r) != text) SG_VarDefs->SetCell(c, r, text);
      }
    Lab_VarDefErrorMsg->setText(QString::fromUtf8(VarDefErrorMsgText.c_str()));
    QPalette p = Lab_VarDefErrorMsg->palette();
    // A negative colour means no warning, and the label then takes the tab's ordinary button
    // colour.
    p.setColor(QPalette::Window, VarDefErrorMsgColour >= 0 ? Rgb(VarDefErrorMsgColour) : palette().color(QPalette::Button));
    Lab_VarDefErrorMsg->setPalette(p);
  }
  if ((parts & 8) || VarGridWidthsChanged) {
    // The loop ends at VG_CURRENT as well as at the last column, so VarGridColumnWidths is read
    // only up to that entry.
    for (int c = 0; c < SG_VarDefs->ColCount() && c <= VG_CURRENT; ++c)
      SG_VarDefs->horizontalHeader()->resizeSection(c, VarGridColumnWidths[c]);
    VarGridWidthsChanged = 0;
  }
  Btn_UndoVars->setEnabled(VariablesUndoEnabled != 0);
  ChangeSuppress_Leave();
  // Comes last, when the cells are up to date and the suppression has been lifted; ShowPanel sets
  // its own.
  if (parts & 4) ShowVariableDetails();
}

void TVariablesTab::ShowVariableDetails() {
  // The model's current row: a command may have moved it before the grid's cursor follows.
  VarPanel_ShowRow(VarDefGrid.row);
  // VarPanel_ShowRow loads the row into the VarPanel model and ShowPanel copies that model to the
  // controls, so the two calls can't be swapped.
  VarDetailPanel->ShowPanel();
}

void TVariablesTab::Btn_ApplyVarsClick() {
  ::Btn_ApplyVarsClick();
  // Takes the highlight off at once; otherwise it would stay until the next timer step sets the
  // look.
  SetButtonLook(Btn_ApplyVars, false, false);
  Btn_UndoVars->setEnabled(true);
}

void TVariablesTab::Btn_UndoVarsClick() {
  ::Btn_UndoVarsClick();
  SetButtonLook(Btn_ApplyVars, false, false);
}

void TVariablesTab::EditValueTableOfRow(int row) {
  // Zero means that there is nothing to take over. Otherwise only the one values cell is
  // rewritten, which avoids a pass over the whole table.
  if (!VarGrid_EditValueTable(row)) return;
  ChangeSuppress_Enter();
  SG_VarDefs->SetCell(VG_VALUES, row, QString::fromUtf8(VarDefGrid.CellText(VG_VALUES, row)));
  ChangeSuppress_Leave();
  Btn_UndoVars->setEnabled(VariablesUndoEnabled != 0);
}

void TVariablesTab::Btn_CANdbToVarTableClick() {
  int count = CdbConvertSignalsToVars(&CdbSignalTable);
  if (count > 0) {
    // Leaving the CANdb page this way runs TabChanged, which asks its question if
    // CdbConversionPending is still set. That is why the conversion comes first.
    if (tabs_ && variablesPage_) tabs_->setCurrentWidget(variablesPage_);
    UpdateVariableGrid(0x77);
  }
  // Runs even if no signal was converted, unlike the page change and the grid refresh.
  VarTab_AfterConversion();
  if (convertButton_) SetButtonLook(convertButton_, false, false);
}

void TVariablesTab::TimerEvery16Ticks() {
  const bool shown = tabs_ && variablesPage_ && tabs_->currentWidget() == variablesPage_;
  // The step is called whether or not the page is in front; it is told which, and returns the
  // looks for both buttons.
  VarTabTimerView view = VarTab_TimerStep(shown);
  SetButtonLook(convertButton_, false, view.convertButtonRed);
  SetButtonLook(Btn_ApplyVars, view.applyButtonBold, view.applyButtonRed);
}

void TVariablesTab::TabChanged(int index) {
  const int left = lastTab_;
  // Stored before the message box and the conversion, because the conversion can change the page
  // and so enter this function again. The inner call must find the current page here, not the
  // CANdb page.
  lastTab_ = index;
  // The question is asked only when the page just left was the CANdb page and a conversion is
  // still pending.
  if (!tabs_ || !candbPage_ || left != tabs_->indexOf(candbPage_) || !CdbConversionPending) return;
  const char* text = EnglishOrGerman(
      "You imported or modified CAN databases, but didn't\r\napply those changes on the 'CANdb' tab by "
      "clicking\r\nthe flashing button 'Ready, transfer to Variables' yet.\r\n\nDo you want to apply those "
      "changes NOW ?",
      "Neue CAN-Datenbanken wurden importiert, aber Änderungen\r\nin der Tabelle unter 'CANdb' wurden nicht per "
      "Button\r\n'Fertig, in Variablen umsetzen' (blinkend) übernommen.\r\n\nWollen Sie die Änderungen JETZT "
      "übernehmen ?");
  const char* caption = EnglishOrGerman("CAN Database Import not finished yet", "CAN-Datenbank-Import noch nicht abgeschlossen");
  // OK does the same as the convert button. Any other answer changes nothing here, so the question
  // returns the next time the page is left with the flag still set.
  if (Dialogs().MessageBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION, 2025) == IDOK) Btn_CANdbToVarTableClick();
}

void TVariablesTab::MI_VarShowCANmsgLayoutClick() {
  // Opening comes first, because the call below does nothing while the layout view is hidden.
  if (OpenMessageLayout) OpenMessageLayout();
  ShowMessageLayoutOfCurrentRow();
}

void TVariablesTab::ShowMessageLayoutOfCurrentRow() {
  // This runs on every cursor move, so it stops early when nobody can see the result.
  if (!CdbLayoutVisible) return;
  const int row = SG_VarDefs->Row();
  // Grid row 1 is variable 0; without a data row, -1 is passed.
  ShowVarMessageLayout(row >= 1 ? row - 1 : -1);
  if (MessageLayoutChanged) MessageLayoutChanged();
}

bool TVariablesTab::SelectVariableByName(const char* name) {
  if (!name || !name[0]) return false;
  // The definitions themselves: the name index may lag behind definitions not yet applied.
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    // The comparison stops at the size of the name field, so it never reads past it. Upper and
    // lower case count as different, and with duplicate names the first variable wins.
    if (!v || std::strncmp(v->name, name, sizeof v->name) != 0) continue;
    // Keeps the user's column, except that column 0 and no column at all become column 1.
    SG_VarDefs->SelectCell(SG_VarDefs->Col() > 0 ? SG_VarDefs->Col() : 1, n + 1);
    // Called directly because currentChanged doesn't fire if the found cell was already the
    // current one.
    ShowMessageLayoutOfCurrentRow();
    return true;
  }
  return false;
}

bool TVariablesTab::eventFilter(QObject* watched, QEvent* e) {
  if (watched == SG_VarDefs->viewport() && e->type() == QEvent::MouseMove && ChangeSuppressCount == 0) {
    const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
    int col = -1, row = -1;
    // Headings and the first column count as being outside, so both they and the empty area end in
    // the call with null and -1.
    if (SG_VarDefs->CellAt(pos, &col, &row) && row >= 1 && col >= 1) {
      const std::string text = SG_VarDefs->Cell(col, row).left(1023).toStdString();
      VarGrid_PointerOverCell(text.c_str(), SG_VarDefs->CharIndexAt(pos));
    } else {
      VarGrid_PointerOverCell(nullptr, -1);
    }
  }
  // Without an open editor, Return on a values cell opens the value table. While one is open the
  // key belongs to the editor. Returning true keeps the grid from handling the same key again.
  if (watched == SG_VarDefs && e->type() == QEvent::KeyPress && !SG_VarDefs->Editing()) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && SG_VarDefs->Col() == VG_VALUES) {
      EditValueTableOfRow(SG_VarDefs->Row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TVariablesTab::PlaceVarGridCombo() {
  ChangeSuppress_Enter();
  // VarGrid_DataTypeBoxShown takes no row, so the model's row must be set before it is asked.
  VarDefGrid.row = SG_VarDefs->Row();
  if (!VarGrid_DataTypeBoxShown() || VG_DTYPE >= SG_VarDefs->ColCount()) {
    CB_VarGridCombo_DataType->hide();
    // This early way out needs its own Leave; without it the count would stay raised and the
    // handlers would ignore the user from then on.
    ChangeSuppress_Leave();
    return;
  }
  // VarGrid_DataTypeItems sets this to the entry that fits the cell's text. If it stays -1, the
  // box shows no choice.
  int selected = -1;
  CB_VarGridCombo_DataType->clear();
  const std::string text = SG_VarDefs->Cell(VG_DTYPE, VarDefGrid.row).toStdString();
  for (const std::string& item : VarGrid_DataTypeItems(text.c_str(), &selected))
    CB_VarGridCombo_DataType->addItem(QString::fromUtf8(item.c_str()));
  CB_VarGridCombo_DataType->setCurrentIndex(selected);
  // Qt's index starts at the first data row, so grid row 5 is index 4 here.
  const QRect cell = SG_VarDefs->visualRect(SG_VarDefs->model()->index(VarDefGrid.row - 1, VG_DTYPE));
  CB_VarGridCombo_DataType->setGeometry(cell.adjusted(0, 0, 0, 1));
  CB_VarGridCombo_DataType->show();
  ChangeSuppress_Leave();
}

void TVariablesTab::BuildPopupCommands() {
  auto add = [this](const char* name, const char* caption, std::function<void()> run) {
    QAction* a = Pop_Variables->addAction(QString::fromUtf8(TranslateString(caption)));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] {
      // The command functions read the row from VarDefGrid, so it has to match the grid before run
      // is called. Afterwards the way is reversed: the table is refreshed, then the cursor goes to
      // wherever the command left the model's row, with column 0 replaced by 1.
      VarDefGrid.row = SG_VarDefs->Row();
      VarDefGrid.col = SG_VarDefs->Col();
      run();
      UpdateVariableGrid(0x77);
      if (VarDefGrid.row > 0) SG_VarDefs->SelectCell(VarDefGrid.col > 0 ? VarDefGrid.col : 1, VarDefGrid.row);
    });
    return a;
  };
  // removeAction only detaches the entry. The menu still owns it, so its click connection holds
  // when it is added again.
  Pop_Variables->removeAction(MI_VarShowCANmsgLayout);   // put back in its place below
  // Entries appear in the order of these calls. The letter tells the shared sort command what to
  // sort by: name, channel or CANopen index.
  add("SortVariablesbyName1", "Sort Variables by &Name", [] { SortVariablesCommand('n'); });
  add("SortVariablesbyChannel1", "Sort Variables by &Channel", [] { SortVariablesCommand('c'); });
  add("SortSDOVariablesbyCANopenIndex1", "Sort SDO-Variables by CANopen-&Index", [] { SortVariablesCommand('s'); });
  Pop_Variables->addSeparator();
  add("MI_SearchVarByName", "&Search variable by name in the definition table", [] { SearchVarByNameCommand(); });
  MI_SearchVarReferences = add("MI_SearchVarReferences", "Search &references",
                               [] { SearchVarReferencesCommand(VarDefGrid.row); });
  MI_Vars_Show_Values = add("MI_Vars_Show_Values", "Show current values in the table (last column)",
                            [] { ToggleShowVarValuesCommand(); });
  // Qt flips the check mark itself on a click; aboutToShow sets it again from the model, so the
  // mark can't drift away from the real state.
  MI_Vars_Show_Values->setCheckable(true);
  ShowVarAsWatch = add("ShowVarAsWatch", "Show this variable in the &watch window",
                       [] { ShowVarAsWatchCommand(VarDefGrid.row); });
  Pop_VAR_ShowInCANdb = add("Pop_VAR_ShowInCANdb", "Find this variable in the CANdb &table",
                            [] { ShowVarInCandbCommand(VarDefGrid.row); });
  Pop_Variables->addAction(MI_VarShowCANmsgLayout);
  // The tool has no object dictionary of its own to connect to: the item stays disabled, and only
  // takes the in-cell data type box away.
  MI_ConnectVarToOwnOD =
      add("MI_ConnectVarToOwnOD", "<connect to own OD>", [this] { CB_VarGridCombo_DataType->hide(); });
  MI_SetDataBreakpointOnVar = add("MI_SetDataBreakpointOnVar", "Set data breakpoint",
                                  [] { SetDataBreakpointOnVarCommand(VarDefGrid.row); });
  Pop_Variables->addSeparator();
  Pop_VAR_DeleteMe = add("Pop_VAR_DeleteMe", "&Delete this variable", [] { DeleteThisVariableCommand(VarDefGrid.row); });
  Pop_VAR_DeleteCANdbVars = add("Pop_VAR_DeleteCANdbVars", "Delete a&ll variables which are connected to CANdb signals",
                                [] { DeleteCanSignalVariablesCommand(); });
  Pop_Variables->addSeparator();
  add("Pop_VAR_NewInternalVar", "Cr&eate new, \"internal\" variable", [] { NewInternalVariableCommand(); });
  Pop_Variables->addSeparator();
  // Help needs neither the cursor nor a refresh of the table, so it isn't created through add.
  QAction* help = Pop_Variables->addAction(QString::fromUtf8(TranslateString("&Help on Variables")));
  help->setObjectName("HelponVariables1");
  connect(help, &QAction::triggered, this, [] { OpenHelpTopic(50); });
  connect(Pop_Variables, &QMenu::aboutToShow, this, [this] {
    // The present captions go in, VarPopup_Prepare adapts them to the current row, and the results
    // are written back just before the menu appears. The caption for deleting all CAN signal
    // variables isn't filled in beforehand and is taken from the result alone.
    VarPopupMenu m;
    m.watchCaption = ShowVarAsWatch->text().toStdString();
    m.referencesCaption = MI_SearchVarReferences->text().toStdString();
    m.ownOdCaption = MI_ConnectVarToOwnOD->text().toStdString();
    m.breakpointCaption = MI_SetDataBreakpointOnVar->text().toStdString();
    m.deleteCaption = Pop_VAR_DeleteMe->text().toStdString();
    m.candbCaption = Pop_VAR_ShowInCANdb->text().toStdString();
    VarPopup_Prepare(&m, SG_VarDefs->Row());
    ShowVarAsWatch->setText(QString::fromUtf8(m.watchCaption.c_str()));
    MI_SearchVarReferences->setText(QString::fromUtf8(m.referencesCaption.c_str()));
    MI_ConnectVarToOwnOD->setText(QString::fromUtf8(m.ownOdCaption.c_str()));
    MI_ConnectVarToOwnOD->setEnabled(m.ownOdEnabled);
    MI_SetDataBreakpointOnVar->setText(QString::fromUtf8(m.breakpointCaption.c_str()));
    Pop_VAR_DeleteMe->setText(QString::fromUtf8(m.deleteCaption.c_str()));
    Pop_VAR_ShowInCANdb->setText(QString::fromUtf8(m.candbCaption.c_str()));
    Pop_VAR_ShowInCANdb->setEnabled(m.candbEnabled);
    Pop_VAR_DeleteCANdbVars->setText(QString::fromUtf8(m.deleteCanSignalsCaption.c_str()));
    // setChecked doesn't emit triggered, so showing the state doesn't run the toggle command.
    MI_Vars_Show_Values->setChecked(m.showValuesChecked);
  });
}
