/*
 * Builds the editor tabs of the current display page and passes edits and refreshes between their
 * widgets and the page design code. The constructor creates the sub-tabs, wires their signals and
 * registers the object as the page design's view. From then on user actions go out through free
 * functions such as DisplayLinesGrid_SetEditText, and fresh contents come in through the view
 * methods, chiefly RefreshDisplayLinesTab. Both directions share the change suppression count: it
 * is raised while the program fills widgets, and handlers that test it then stay quiet. Hover
 * hints and refusals share the main window's status line, whose present owner is kept in
 * MainTimer.statusMessageKind.
 */
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/line_props_panel.h"
#include "shell/help_topics.h"
#include "design/pages/gui/page_editor_frame.h"

#include <QComboBox>
#include <QEvent>
#include <vector>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionFocusRect>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/list_widgets.h"
#include "design/pages/gui/page_header_panel.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_header.h"
#include "design/pages/page_undo.h"
#include "link/page_helpers.h"
#include "shell/gui/form_translation.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"

namespace {
// The property panel's scroll area: as wide as the panel's widest row needs in the language of the
// moment, so that the splitter never squeezes it into sideways scrolling; it scrolls downwards only.
class PanelScrollArea : public QScrollArea {
public:
  explicit PanelScrollArea(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // The width is the panel's own minimum plus a vertical scroll bar and the frame on both sides.
  // The bar is counted even while it is not shown, so its appearance takes no room from the panel.
  // The fixed height of 80 lets the area shrink and scroll downwards.
  QSize minimumSizeHint() const override {
    int w = widget() ? widget()->minimumSizeHint().width() : 0;
    return {w + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(), 80};
  }
  // Preferred and minimum size are equal, so the panel asks for no more width than it needs and
  // the grid gets the rest.
  QSize sizeHint() const override { return minimumSizeHint(); }

protected:
  // QScrollArea filters the events of the widget it holds, which is how the panel's LayoutRequest
  // arrives here. When the panel's rows change, updateGeometry makes the splitter ask for the
  // width again. The event still goes to the base class, which needs it to resize the panel.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(o, e);
  }
};
// Suppresses change handling for the life of a scope, so each early return also releases it.
// Scopes may nest because a count is kept, not a flag.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

// Decodes UTF-8 by the string's own length, so the text does not end early at a zero byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }

QWidget* SubTab(QTabWidget* pc, const char* name, const char* caption) {
  auto* page = new QWidget(pc);
  page->setObjectName(name);
  pc->addTab(page, caption);
  return page;
}

// A sub-tab with its grid and, where it has one, the Undo button below.
TStringGrid* GridTab(QWidget* tab, const char* name, const QStringList& titles, QPushButton* undo) {
  // Row 0 holds the headings and data rows start at 1, here and in the other grids of these tabs.
  auto* grid = new TStringGrid(tab, name, static_cast<int>(titles.size()), 1);
  for (int col = 0; col < titles.size(); ++col) grid->SetCell(col, 0, titles[col]);
  auto* v = new QVBoxLayout(tab);
  v->addWidget(grid, 1);
  if (undo) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(undo);
    v->addLayout(row);
  }
  return grid;
}

// Splits a colour stored as 0xRRGGBB: 0x00FF00 gives red 0, green 255, blue 0.
QColor Rgb(int32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

// The order of the steps matters: each Undo button is made before the code that takes it over, the
// grids before their wiring, and the registration as view comes last, when the widgets that the
// view methods touch exist.
TCurrentPageTabs::TCurrentPageTabs(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_CurrentPageDefs");
  auto* bar = new QWidget(this);
  BuildNavigation(bar);
  PC_CurrentPage = new QTabWidget(this);
  PC_CurrentPage->setObjectName("PC_CurrentPage");
  TS_PageEditor = SubTab(PC_CurrentPage, "TS_PageEditor", "Graphic Editor");
  TPageEditorFrame1 = new TPageEditorFrame(TS_PageEditor);
  (new QVBoxLayout(TS_PageEditor))->addWidget(TPageEditorFrame1);
  TS_PageHeader = SubTab(PC_CurrentPage, "TS_PageHeader", "Display Page Header");
  TS_DisplayLines = SubTab(PC_CurrentPage, "TS_DisplayLines", "Display Lines");
  TS_EventDefs = SubTab(PC_CurrentPage, "TS_EventDefs", "Event Definitions");
  TS_DrawCommands = SubTab(PC_CurrentPage, "TS_DrawCommands", "Other Commands");

  Pnl_NoCurrentPage = new QWidget(this);
  Pnl_NoCurrentPage->setObjectName("Pnl_NoCurrentPage");
  auto* none = new QVBoxLayout(Pnl_NoCurrentPage);
  for (const char* text : {"Information", "No existing display page.", "Create a new on the", "\"All Pages\" tab ."})
    none->addWidget(new QLabel(text, Pnl_NoCurrentPage), 0, Qt::AlignHCenter);
  Btn_GoToPageOverview = new QPushButton("OK, go there !", Pnl_NoCurrentPage);
  Btn_GoToPageOverview->setObjectName("Btn_GoToPageOverview");
  none->addWidget(Btn_GoToPageOverview, 0, Qt::AlignHCenter);
  none->addStretch();
  // This panel and PC_CurrentPage share the same place in the layout and only one of them is shown
  // at a time; RefreshDisplayLinesTab swaps them, depending on whether there is a current page.
  Pnl_NoCurrentPage->hide();

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(bar);
  v->addWidget(PC_CurrentPage, 1);
  v->addWidget(Pnl_NoCurrentPage, 1);

  // Made ahead of the header panel, because the panel's constructor receives the button.
  Btn_UndoPageHeader = new QPushButton("Undo", TS_PageHeader);
  Btn_UndoPageHeader->setObjectName("Btn_UndoPageHeader");
  auto* headerScroll = new QScrollArea(TS_PageHeader);
  headerScroll->setObjectName("ScrollB_PageHeader");
  headerScroll->setWidgetResizable(true);
  headerScroll->setFrameShape(QFrame::NoFrame);
  PageHeaderPanel = new TPageHeaderPanel(headerScroll, Btn_UndoPageHeader);
  headerScroll->setWidget(PageHeaderPanel);
  (new QVBoxLayout(TS_PageHeader))->addWidget(headerScroll);
  // Must exist before BuildDisplayLinesTab, which moves it into its own button row.
  Btn_UndoPageDisp = new QPushButton("Undo", TS_DisplayLines);
  Btn_UndoPageDisp->setObjectName("Btn_UndoPageDisp");
  BuildDisplayLinesTab();
  SG_EventLines = GridTab(TS_EventDefs, "SG_EventLines", {"Nr", "Event", "Reaction"}, nullptr);
  SG_GeneralCommands = GridTab(TS_DrawCommands, "SG_GeneralCommands", {"Nr", "Command"}, nullptr);
  // As on the Display Lines tab, a row stands for the line its Nr names: a typed number would write
  // the row over another line of the page.
  SG_EventLines->SetColumnReadOnly(0);
  SG_GeneralCommands->SetColumnReadOnly(0);
  WireEventAndCommandGrids();

  // The page's title and the grid position are the program's own readings, made in the language
  // of the moment (the line panel and the page header mark their own readings).
  for (QWidget* w : {static_cast<QWidget*>(Lab_CurrentPageTitle), static_cast<QWidget*>(LAB_DisplGridPos)})
    w->setProperty("Tag", TAG_NO_TRANSLATE);
  // The header tab's Undo hands its click routine to PageUndo_TabUndo as the step to run, while
  // the Display Lines button below steps back through the undo list directly.
  connect(Btn_UndoPageHeader, &QPushButton::clicked, this, [] { PageUndo_TabUndo(Btn_UndoPageHeaderClick); });
  // Step by step back through the changes of the Display Lines tab (the Edit menu goes forward).
  connect(Btn_UndoPageDisp, &QPushButton::clicked, this, [] { PageUndo_Undo(); });
  connect(Btn_GoToPageOverview, &QPushButton::clicked, this, [this] {
    if (ShowMainPageTab) ShowMainPageTab();
  });
  // Connected only after the sub-tabs were added: QTabWidget reports a change when its first tab
  // is inserted, and the handler would then run on a half-built object.
  connect(PC_CurrentPage, &QTabWidget::currentChanged, this, [this] {
    PC_CurrentPageChange();
    if (PC_CurrentPage->currentWidget() == TS_EventDefs) TS_EventDefsEnter();
  });
  PageDesign_SetView(this);
}

// Withdraws the registration only if this object still holds it, so a view registered later is not
// removed by the end of an older one.
TCurrentPageTabs::~TCurrentPageTabs() {
  if (&PageDesign_View() == this) PageDesign_SetView(nullptr);
}

void TCurrentPageTabs::BuildNavigation(QWidget* bar) {
  bar->setObjectName("Pnl_PageNavigation");
  Lab_CurrentPageTitle = new QLabel(bar);
  Lab_CurrentPageTitle->setObjectName("Lab_CurrentPageTitle");
  Btn_PrevPage = new QPushButton("prev", bar);
  Btn_PrevPage->setObjectName("Btn_PrevPage");
  Btn_NextPage = new QPushButton("next", bar);
  Btn_NextPage->setObjectName("Btn_NextPage");
  CB_PageSwitcher = new QComboBox(bar);
  CB_PageSwitcher->setObjectName("CB_PageSwitcher");
  SetComponentTag(CB_PageSwitcher, TAG_NO_TRANSLATE);   // the application's page names
  CB_PageSwitcher->setMinimumWidth(160);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(2, 2, 2, 0);
  h->addWidget(Lab_CurrentPageTitle);
  h->addStretch();
  h->addWidget(Btn_PrevPage);
  h->addWidget(CB_PageSwitcher);
  h->addWidget(Btn_NextPage);
  connect(Btn_PrevPage, &QPushButton::clicked, this, [this] { AfterPageMove(Btn_PrevPageClick()); });
  connect(Btn_NextPage, &QPushButton::clicked, this, [this] {
    // A negative result means there was no move. AfterPageMove then refreshes nothing, so the
    // button has to be disabled here; the next refresh with bit 0x01 sets it again from
    // NextPageEnabled.
    int page = Btn_NextPageClick();
    if (page < 0) Btn_NextPage->setEnabled(false);
    AfterPageMove(page);
  });
  // The activated signal comes only from a choice by the user. RefreshDisplayLinesTab refills this
  // list on each page change, and with currentIndexChanged that refill could start another page
  // move. The page is passed on by its item text, not by its index.
  connect(CB_PageSwitcher, &QComboBox::activated, this, [this](int i) {
    AfterPageMove(CB_PageSwitcherClick(CB_PageSwitcher->itemText(i).toUtf8().toStdString()));
  });
}

// Takes the result of a page move: a negative number means that the page stayed, and the tab is
// left as it is. Only part 0x01 is asked for, so the column widths are not computed anew from the
// grid's width.
void TCurrentPageTabs::AfterPageMove(int page) {
  if (page >= 0) RefreshDisplayLinesTab(0x01);
}

// Puts the grid with its buttons on the left of a splitter and the property panel on the right.
// The wiring comes last because its handlers use the Apply button, the position label and the
// property panel made here.
void TCurrentPageTabs::BuildDisplayLinesTab() {
  Spl_DisplayLines = new QSplitter(Qt::Horizontal, TS_DisplayLines);
  Spl_DisplayLines->setObjectName("Spl_DisplayLines");
  auto* left = new QWidget(Spl_DisplayLines);
  QStringList titles;
  for (const char* t : DisplayLinesColumnTitles) titles << t;
  SG_DisplayLines = new TStringGrid(left, "SG_DisplayLines", DLC_COUNT, 1);
  // A row stands for the line its Nr names: a typed number would apply the row to another line.
  SG_DisplayLines->SetColumnReadOnly(DLC_NR);
  for (int col = 0; col < DLC_COUNT; ++col) SG_DisplayLines->SetCell(col, 0, titles[col]);
  SG_DisplayLines->setToolTip("Display line definition table");
  QFont mono("DejaVu Sans Mono");
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(12);
  SG_DisplayLines->setFont(mono);
  SG_DisplayLines->verticalHeader()->setDefaultSectionSize(QFontMetrics(mono).height() + 4);
  // A double click is left out of the edit triggers because WireDisplayLinesGrid uses it to open
  // the matching property tab.
  SG_DisplayLines->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  SG_DisplayLines->SetRowsMovable(true);
  // Several rows may be selected (Shift or Ctrl with the mouse), so that Delete removes them at once.
  SG_DisplayLines->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LAB_DisplGridPos = new QLabel(left);
  LAB_DisplGridPos->setObjectName("LAB_DisplGridPos");
  // A refusal shown there is long: it must not widen the window or move the grid.
  LAB_DisplGridPos->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Btn_ApplyPageDisp = new QPushButton("Apply", left);
  Btn_ApplyPageDisp->setObjectName("Btn_ApplyPageDisp");
  Btn_UndoPageDisp->setParent(left);
  auto* help = new QPushButton("Help", left);
  help->setObjectName("Btn_HelpDisplayLines");
  help->setToolTip("Help on display lines");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(LAB_DisplGridPos, 1);
  buttons->addWidget(Btn_ApplyPageDisp);
  buttons->addWidget(Btn_UndoPageDisp);
  buttons->addWidget(help);
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->addWidget(SG_DisplayLines, 1);
  lv->addLayout(buttons);
  ScrollB_DLprops = new PanelScrollArea(Spl_DisplayLines);
  ScrollB_DLprops->setObjectName("ScrollB_DLprops");
  ScrollB_DLprops->setWidgetResizable(true);
  ScrollB_DLprops->setFrameShape(QFrame::NoFrame);
  TC_DisplayLineProp = new TDisplayLinePropPanel(ScrollB_DLprops);
  ScrollB_DLprops->setWidget(TC_DisplayLineProp);
  Spl_DisplayLines->addWidget(left);
  Spl_DisplayLines->addWidget(ScrollB_DLprops);
  // Extra width goes to the grid alone, and the panel cannot be dragged shut, since its side is
  // not collapsible.
  Spl_DisplayLines->setStretchFactor(0, 1);
  Spl_DisplayLines->setStretchFactor(1, 0);
  Spl_DisplayLines->setCollapsible(1, false);
  auto* v = new QVBoxLayout(TS_DisplayLines);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Spl_DisplayLines);
  // The page of the element tab the property panel shows (by its place: the captions are translated).
  connect(help, &QPushButton::clicked, this, [this] {
    // The tab index is checked before it is used in the caption table; with no tab or one beyond
    // the table, the topic is asked for with a null caption.
    const int tab = TC_DisplayLineProp->PC_DispLineProps->currentIndex();
    OpenHelpTopic(DisplayLinesHelpTopic(tab >= 0 && tab < LPT_COUNT ? LinePropsTabCaptions[tab] : nullptr));
  });
  Pop_DisplayLines = new QMenu(SG_DisplayLines);
  Pop_DisplayLines->setObjectName("Pop_DisplayLines");
  // The call gets the row before it is taken apart below, so that buttons it adds to the row are
  // spread over the two rows as well.
  WireDisplayLineButtons(buttons);
  // The buttons in two rows: beside the property panel the grid's side stays narrow enough for a
  // window of the default size, whatever the language makes of their captions.
  std::vector<QWidget*> row;
  // takeAt hands over the layout item, which must be deleted here; the button itself belongs to
  // its parent widget and lives on. The position label is left out because it gets a cell of its
  // own.
  while (QLayoutItem* item = buttons->takeAt(0)) {
    if (item->widget() && item->widget() != LAB_DisplGridPos) row.push_back(item->widget());
    delete item;
  }
  // The emptied row has to leave the column layout before it is deleted and the button grid takes
  // its place.
  lv->removeItem(buttons);
  delete buttons;
  auto* buttonGrid = new QGridLayout;
  buttonGrid->setSpacing(3);
  buttonGrid->addWidget(LAB_DisplGridPos, 0, 0);
  buttonGrid->setColumnStretch(0, 1);
  // Rounded up, so the first row holds the odd button: 7 buttons give 4 per row, and the button
  // with index 4 lands in row 1, column 1. With no buttons the result is 0, but the loop then
  // never divides by it.
  const int perRow = (int(row.size()) + 1) / 2;
  for (int i = 0; i < int(row.size()); ++i) buttonGrid->addWidget(row[size_t(i)], i / perRow, 1 + i % perRow);
  lv->addLayout(buttonGrid);
  WireDisplayLinesGrid();
}

// Shows the refusal in the label, in its tooltip, since the label may cut off a long text, and in
// the status line. Kind 2 marks the status text as one that the next mouse move over a grid may
// replace or clear.
void TCurrentPageTabs::TellRefusal(QLabel* where, const std::string& refused) {
  where->setText(Q(refused));
  where->setToolTip(Q(refused));
  if (ShowStatusMessage) ShowStatusMessage(Q(refused));
  MainTimer.statusMessageKind = 2;
}

// Connects the grid's signals and callbacks to the page design code. Model rows count from 0
// without the heading, while the page design functions count the heading as row 0, hence the row()
// + 1 in the handlers.
void TCurrentPageTabs::WireDisplayLinesGrid() {
  TStringGrid* g = SG_DisplayLines;
  connect(g->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
    // While the program fills the grid, moves of the current cell are not the user's and must not
    // select a line. The index is invalid when no cell is current any more.
    if (ChangeSuppressCount > 0 || !now.isValid()) return;
    LAB_DisplGridPos->setText(QString("[%1, %2]").arg(now.column()).arg(now.row() + 1));
    DisplayLinesGrid_SelectCell(now.column(), now.row() + 1);
  });
  // The line takes a cell's text when its edit ends: the display and its checks see the finished
  // text once, not every keystroke.
  g->CellCommitted = [this](int col, int row, const QString&) {
    // An empty answer means that the text was accepted; otherwise it is the reason for the
    // refusal.
    std::string refused = DisplayLinesGrid_SetEditText(col, row);
    if (refused.empty()) return;
    // Told on the tab itself, where the cell was typed, as well as in the status line.
    TellRefusal(LAB_DisplGridPos, refused);
  };
  g->RowMoved = [this](int from, int to) {
    if (ChangeSuppressCount > 0) return;
    LAB_DisplGridPos->setText(QString("moved %1 to %2").arg(from).arg(to));
    DisplayLinesGrid_RowMoved(from, to);
  };
  g->DrawCell = [this](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    uint32_t flags = ProblemFlagsOfRow(row);
    int32_t background = ProblemCellBackground(flags, col);
    // LineTextMarks holds the marked line, then its first and last marked character. Only the text
    // column gets the line number; -1 turns the marking off for the other columns.
    int markedLine = col == DLC_TEXT ? LineTextMarks[0] : -1;
    PaintPageGridCell(SG_DisplayLines, p, rect, col, row, LineTextMarks[2], LineTextMarks[1], markedLine, background,
                      selected);
    return true;
  };
  connect(g, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    // Both values keep -1 unless the clicked cell has a property tab, so a negative tab means
    // there is nothing to open.
    int tab = -1, item = -1;
    SG_DisplayLinesDblClick(i.column(), i.row() + 1, &tab, &item);
    if (tab < 0) return;
    // The type list and the tab are set by the program here, so the suppression keeps the change
    // from being handled as an edit of the line.
    SuppressScope guard;
    TC_DisplayLineProp->CB_DispLineType->setCurrentIndex(item);
    TC_DisplayLineProp->PC_DispLineProps->setCurrentIndex(tab);
  });
  // Mouse events of a table arrive at its viewport, not at the table itself, so hover and right
  // click need this filter; the two filters below serve the resize events.
  g->viewport()->installEventFilter(this);
  TS_DisplayLines->installEventFilter(this);
  g->installEventFilter(this);
  connect(Btn_ApplyPageDisp, &QPushButton::clicked, this, [this] {
    // The line number is tested first, as there may be no current line to look up. If the line's
    // first element is an icon, the panel's icon properties are applied before the general Apply
    // runs.
    int line = GetCurrentDisplayLineOfGrid();
    if (line >= 0 && GetLineElementKind(APPL_GetPageLine(CurrentPageNr, line)->u.displ.format, 0) == ELEM_ICON)
      TC_DisplayLineProp->ApplyIconLineProps();
    Btn_ApplyPageDispClick();
  });
}

// Watches the tabs, grids and viewports without swallowing their events: the result is left to the
// base class. Resizes are ignored under suppression because a refresh can itself resize the
// widgets and would otherwise start the next one.
bool TCurrentPageTabs::eventFilter(QObject* watched, QEvent* e) {
  // TS_DisplayLinesResize: the contents and the column widths follow the tab's size.
  if ((watched == TS_DisplayLines || watched == SG_DisplayLines) && e->type() == QEvent::Resize && ChangeSuppressCount == 0)
    RefreshDisplayLinesTab(0x09);
  if (watched == SG_EventLines->viewport()) {
    if (e->type() == QEvent::MouseMove) EventGridMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
      EventGridRightClick(static_cast<QMouseEvent*>(e)->position().toPoint());
  }
  if ((watched == TS_EventDefs || watched == SG_EventLines->viewport()) && e->type() == QEvent::Resize && ChangeSuppressCount == 0)
    RefreshLocalEventsTab(0x08);
  if (watched == SG_DisplayLines->viewport()) {
    if (e->type() == QEvent::MouseMove) GridMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
      GridRightClick(static_cast<QMouseEvent*>(e)->position().toPoint());
  }
  return QWidget::eventFilter(watched, e);
}

// Chooses the status text for the cell under the mouse: first the hint on the word there, then the
// problems of the row, and with neither an empty line.
void TCurrentPageTabs::GridMouseMove(const QPoint& pos) {
  int col = -1, row = -1;
  char word[81], expression[81];
  std::string hint;
  // A reference, so the assignments below change the owner that the other writers of the status
  // line see.
  int& owner = MainTimer.statusMessageKind;
  if (GetGridCellHintInfo(SG_DisplayLines, pos, &col, &row, word, expression, &hint)) {
    // Owners 4 and 5 keep their text on display; a word hint does not replace it.
    if (owner != 4 && owner != 5) {
      if (ShowStatusMessage) ShowStatusMessage(Q(hint));
      owner = 2;
    }
    return;
  }
  std::string text = ProblemHintText(ProblemFlagsOfRow(row), col, LineNrOfDisplayGridRow(row));
  if (!text.empty()) {
    if (ShowStatusMessage) ShowStatusMessage(Q(text));
    // Claiming the line as kind 2 lets a later move clear it, while a message with another owner
    // is not cleared from here.
    owner = 2;
  } else if (owner == 2) {
    if (ShowStatusMessage) ShowStatusMessage(QString());
    owner = 0;
  }
}

// Works like GridMouseMove, but event rows have no problem texts, so without a word hint a text of
// kind 2 is cleared at once.
void TCurrentPageTabs::EventGridMouseMove(const QPoint& pos) {
  int col = -1, row = -1;
  char word[81], expression[81];
  std::string hint;
  int& owner = MainTimer.statusMessageKind;
  if (GetGridCellHintInfo(SG_EventLines, pos, &col, &row, word, expression, &hint)) {
    if (owner != 4 && owner != 5) {
      if (ShowStatusMessage) ShowStatusMessage(Q(hint));
      owner = 2;
    }
  } else if (owner == 2) {
    if (ShowStatusMessage) ShowStatusMessage(QString());
    owner = 0;
  }
}

void TCurrentPageTabs::EventGridRightClick(const QPoint& pos) {
  int col = -1, row = -1;
  if (!SG_EventLines->CellAt(pos, &col, &row)) return;
  // A click on the heading or on the Nr column leaves the selection alone, yet the menu still
  // opens.
  if (row > 0 && col > 0) SG_EventLines->SelectCell(col, row);
  QString cell = SG_EventLines->Cell(col, row);
  // The index counts QString characters but the word lookup works on UTF-8 bytes, so the text
  // before the pointer is converted and measured: in "°C rpm" index 3 becomes byte offset 4,
  // because the degree sign takes two bytes.
  int at = SG_EventLines->CharIndexAt(pos);
  if (!cell.isEmpty() && at >= 0)
    TakeGridWordUnderPointer(cell.toUtf8().toStdString(), static_cast<int>(cell.left(at).toUtf8().size()));
  PM_LocalEvents->popup(SG_EventLines->viewport()->mapToGlobal(pos));
}

void TCurrentPageTabs::GridRightClick(const QPoint& pos) {
  int col = -1, row = -1;
  if (!SG_DisplayLines->CellAt(pos, &col, &row)) return;
  // The clicked row becomes current before the menu opens, so its actions meet the line under the
  // pointer. Unlike in the event grid, a click in column 0 selects too; the heading row does not.
  if (row > 0) SG_DisplayLines->SelectCell(col > 0 ? col : 0, row);
  QString cell = SG_DisplayLines->Cell(col, row);
  int at = SG_DisplayLines->CharIndexAt(pos);
  if (!cell.isEmpty() && at >= 0)
    TakeGridWordUnderPointer(cell.toUtf8().toStdString(), static_cast<int>(cell.left(at).toUtf8().size()));
  // An empty menu is not opened.
  if (!Pop_DisplayLines->actions().isEmpty()) Pop_DisplayLines->popup(SG_DisplayLines->viewport()->mapToGlobal(pos));
}

// Paints a cell in layers: background, green character marks, focus frame, and the text last so
// that nothing covers it. A negative background means no colour of its own, and a selected cell
// shows the highlight colours instead of its background.
void TCurrentPageTabs::PaintPageGridCell(TStringGrid* grid, QPainter* p, const QRect& rect, int col, int row,
                                         int lastMarked, int firstMarked, int markedLine, int32_t background,
                                         bool selected) {
  const QPalette& pal = grid->palette();
  QColor fill = background >= 0 ? Rgb(background) : pal.color(QPalette::Base);
  QColor ink = pal.color(QPalette::Text);
  if (selected) {
    fill = pal.color(QPalette::Highlight);
    ink = pal.color(QPalette::HighlightedText);
  }
  p->fillRect(rect, fill);
  // Later drawing is clipped one pixel inside the cell, which also trims the marks that reach two
  // pixels above and below it.
  QRect clip = rect.adjusted(1, 1, -1, -1);
  p->setClipRect(clip);
  p->setFont(grid->font());
  QString text = grid->Cell(col, row).left(255);
  QFontMetrics fm(grid->font());
  // The same row number stands for different page lines in the three grids, so the line is looked
  // up by the grid being painted.
  int line = grid == SG_GeneralCommands ? LineNrOfCommandGridRow(row)
             : grid == SG_EventLines      ? LineNrOfEventGridRow(row)
                                          : LineNrOfDisplayGridRow(row);
  if (markedLine >= 0 && line == markedLine && firstMarked >= 0) {
    // Both marks are character indexes and the last one is included. With characters 7 pixels wide
    // and a cell starting at x 100, marks 2 to 4 run from 100 + 2 + 14 = 116 to 100 + 2 + 35 =
    // 137. A first mark beyond the text starts at the cell's left edge, and a last mark beyond it
    // extends to the right edge.
    int x1 = firstMarked < text.size() ? rect.left() + 2 + fm.horizontalAdvance(text.left(firstMarked)) : rect.left() + 1;
    int x2 = lastMarked < text.size() ? rect.left() + 2 + fm.horizontalAdvance(text.left(lastMarked + 1)) : rect.right() - 2;
    if (x2 > x1) p->fillRect(QRect(QPoint(x1, rect.top() - 2), QPoint(x2, rect.bottom() + 2)), QColor(0, 255, 0));
  }
  if (selected && grid->hasFocus()) {
    QStyleOptionFocusRect o;
    o.rect = rect.adjusted(1, 1, -1, -1);
    o.palette = pal;
    grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, p, grid);
  }
  p->setPen(ink);
  p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
  // The painter may go on to other cells, which this cell's clip would cut off.
  p->setClipping(false);
}

// Gives null for an unknown number; the accessors below then do nothing or return 0, -1 or an
// empty value.
TStringGrid* TCurrentPageTabs::Grid(int grid) const {
  switch (grid) {
    case GRID_DISPLAY_LINES: return SG_DisplayLines;
    case GRID_EVENT_LINES: return SG_EventLines;
    case GRID_COMMANDS: return SG_GeneralCommands;
    default: return nullptr;
  }
}

void TCurrentPageTabs::TS_EventDefsEnter() {
  // 0x77 asks for the seven low part bits except 0x08, the one that the resize handler requests by
  // itself.
  if (ChangeSuppressCount <= 0) RefreshLocalEventsTab(0x77);
}

int TCurrentPageTabs::GridRowCount(int grid) {
  TStringGrid* g = Grid(grid);
  return g ? g->RowCount() : 0;
}

std::string TCurrentPageTabs::GridCell(int grid, int col, int row) {
  TStringGrid* g = Grid(grid);
  // toStdString gives UTF-8, the same encoding that Q reads, so a text survives the way out and
  // back.
  return g ? g->Cell(col, row).toStdString() : std::string();
}

void TCurrentPageTabs::SetGridCell(int grid, int col, int row, const std::string& text) {
  if (TStringGrid* g = Grid(grid)) g->SetCell(col, row, Q(text));
}

int TCurrentPageTabs::GridSelectedRow(int grid) {
  TStringGrid* g = Grid(grid);
  return g ? g->Row() : -1;
}

std::vector<int> TCurrentPageTabs::GridSelectedRows(int grid) {
  TStringGrid* g = Grid(grid);
  return g ? g->SelectedRows() : std::vector<int>{};
}

void TCurrentPageTabs::SelectGridRow(int grid, int row, bool focus) {
  TStringGrid* g = Grid(grid);
  if (!g) return;
  // Keeps the current column and changes only the row; without a current cell the column is 0.
  g->SelectCell(g->Col() < 0 ? 0 : g->Col(), row);
  if (focus) g->setFocus();
}

bool TCurrentPageTabs::DisplayGridEditing() { return SG_DisplayLines->Editing(); }

int TCurrentPageTabs::EditorLoadPage(int page, const EEP_PageDef* record) {
  return TPageEditorFrame1->LoadPage(page, record);
}
void TCurrentPageTabs::EditorSetActive(bool active) { TPageEditorFrame1->SetActive(active); }
void TCurrentPageTabs::EditorForget() { TPageEditorFrame1->Forget(); }
bool TCurrentPageTabs::EditorTakeModifiedCopy(int* page, EEP_PageDef* out) {
  return TPageEditorFrame1->TakeModifiedCopy(page, out);
}

int TCurrentPageTabs::ShownSubTab() {
  // Compared by widget, so the answer does not depend on the order or the translated captions of
  // the tabs.
  QWidget* w = PC_CurrentPage->currentWidget();
  if (w == TS_PageEditor) return SUBTAB_GRAPHIC_EDITOR;
  if (w == TS_PageHeader) return SUBTAB_PAGE_HEADER;
  if (w == TS_DisplayLines) return SUBTAB_DISPLAY_LINES;
  if (w == TS_EventDefs) return SUBTAB_EVENT_DEFS;
  if (w == TS_DrawCommands) return SUBTAB_OTHER_COMMANDS;
  return SUBTAB_NONE;
}

void TCurrentPageTabs::ShowSubTab(int tab, bool focus) {
  // The order of this array gives the numbers their meaning, from 0 for the graphic editor to 4
  // for the other commands, and the range check below covers exactly these five.
  QWidget* pages[] = {TS_PageEditor, TS_PageHeader, TS_DisplayLines, TS_EventDefs, TS_DrawCommands};
  if (tab < 0 || tab > 4) return;
  PC_CurrentPage->setCurrentWidget(pages[tab]);
  if (focus) pages[tab]->setFocus();
}

void TCurrentPageTabs::ShowCurrentPageTab() {
  // The hook is optional; until it is set, the call does nothing.
  if (ShowMainPageTab) ShowMainPageTab();
}

void TCurrentPageTabs::ShowPageHeader(int parts) { PageHeaderPanel->ShowPageHeader(parts); }

// Refreshes the parts named by bits: 0x01 the title, navigation, headings and rows, 0x02 the
// panel's capabilities, 0x04 the properties of the current line. Bit 0x08 adds the column widths
// but works only together with 0x01, which is why a resize asks for 0x09. Suppression lasts for
// the whole call, so filling the widgets does not come back as user input.
void TCurrentPageTabs::RefreshDisplayLinesTab(int parts) {
  SuppressScope guard;
  TStringGrid* g = SG_DisplayLines;
  if (parts & 0x01) {
    // The number is checked for validity first, so the slot is looked up only for a valid page.
    if (!PageDesign_ValidPage(CurrentPageNr) || !PageSlotInUse(CurrentPageNr)) {
      MarkEditedLineRequest = 0;
      Caption = QString::fromUtf8(TranslateString("<no current page>"));
      Lab_CurrentPageTitle->setText(Caption);
      PC_CurrentPage->hide();
      Pnl_NoCurrentPage->show();
    } else {
      Caption = Q(CurrentPageTabTitle(CurrentPageNr));
      Lab_CurrentPageTitle->setText(Caption);
      PC_CurrentPage->show();
      Pnl_NoCurrentPage->hide();
      Btn_PrevPage->setEnabled(PrevPageEnabled(CurrentPageNr));
      Btn_NextPage->setEnabled(NextPageEnabled(CurrentPageNr));
      FillCombo(CB_PageSwitcher, PageSwitcherItems(CurrentPageNr));
      for (int col = 0; col < DLC_COUNT; ++col) {
        const char* t = DisplayLinesColumnTitles[col];
        g->SetCell(col, 0, QString::fromUtf8(DisplayLinesTitleTranslated(col) ? TranslateString(t) : t));
      }
      // The widths depend on the width of the grid, so they are computed only on request; a width
      // of 0 hides the column.
      if (parts & 0x08) {
        auto widths = DisplayLinesColumnWidths(g->width());
        for (int col = 0; col < DLC_COUNT; ++col) {
          g->setColumnHidden(col, widths[col] == 0);
          if (widths[col] > 0) g->setColumnWidth(col, widths[col]);
        }
      }
      // A column is never narrower than its heading, in whatever language it shows.
      const QFontMetrics metrics(g->font());
      for (int col = 0; col < DLC_COUNT; ++col) {
        // The 8 pixels are a margin around the heading. This runs after the computed widths and
        // also without 0x08, because a new language may have made a heading longer.
        const int need = metrics.horizontalAdvance(g->model()->headerData(col, Qt::Horizontal).toString()) + 8;
        if (!g->isColumnHidden(col) && g->columnWidth(col) < need) g->setColumnWidth(col, need);
      }
      std::vector<DisplayLineCells> rows = DisplayLinesGridRows(CurrentPageNr);
      int wanted = static_cast<int>(rows.size()) + 1;
      // Counts the heading and keeps at least one data row: 3 lines need 4 rows, and an empty page
      // gets 2, the second of them blank.
      if (wanted < 2) wanted = 2;
      // Remembered before the row count changes, which can move or drop the current cell.
      int keepRow = g->Row(), keepCol = g->Col();
      if (g->RowCount() != wanted) g->SetRowCount(wanted);
      for (int r = 1; r < wanted; ++r)
        for (int col = 0; col < DLC_COUNT; ++col)
          g->SetCell(col, r, r - 1 < static_cast<int>(rows.size()) ? Q(rows[r - 1][col]) : QString());
      // Goes back to the former row only if it still exists. The selection handler stays quiet
      // here, so line and panel follow only if part 0x04 was asked for.
      if (keepRow >= 1 && keepRow < wanted && g->Row() != keepRow) g->SelectCell(keepCol < 0 ? 0 : keepCol, keepRow);
    }
  }
  if (parts & 0x02) TC_DisplayLineProp->ApplyCapabilities();
  if (parts & 0x04) {
    int line = GetCurrentDisplayLineOfGrid();
    // With no current line the panel is hidden and a pending request to mark the edited line is
    // dropped.
    if (line < 0) {
      TC_DisplayLineProp->setVisible(false);
      MarkEditedLineRequest = 0;
    } else {
      TC_DisplayLineProp->ShowDisplayLineProps(line);
      SetCurrentDisplayLine(line, 0);
    }
  }
}

void TCurrentPageTabs::RefreshOtherTabs(int parts) {
  if (RefreshOtherMainTabs) RefreshOtherMainTabs(parts);
}

void TCurrentPageTabs::ShowDisplayLineProps(int line) { TC_DisplayLineProp->ShowDisplayLineProps(line); }

void TCurrentPageTabs::CheckDisplayLineProps() { TC_DisplayLineProp->CheckDisplayLineProps(); }

void TCurrentPageTabs::ShowDisplayLineText(const std::string& text) { TC_DisplayLineProp->ShowFormatText(Q(text)); }

void TCurrentPageTabs::SetDisplayLinesGridCol(int col) {
  // Moving the cell here must not count as a selection by the user, which would pass through
  // DisplayLinesGrid_SelectCell.
  SuppressScope guard;
  int row = SG_DisplayLines->Row();
  // Without a current data row there is nothing to move to; row 0 is the heading.
  if (row >= 1) SG_DisplayLines->SelectCell(col, row);
}
