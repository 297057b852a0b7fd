/*
 * Builds the CAN database tab and ties its widgets to the shared state behind it: the signal
 * table, the tree, three list boxes and the message texts. User actions go to the CdbTab_ and
 * CdbTree_ functions, which work on that state; the frame then copies the state back into the
 * widgets through ShowState, RefillTree or RefreshAll. The grid reads its cells through a model
 * that takes TransferLock and queues resets, because the table may be filled on another thread.
 * While widgets are filled by the program, SuppressChangeEvents is raised so that the selection
 * handlers do not take this for user input. Rows of the table count from 1 below a header row,
 * rows of the view from 0, so a conversion by one stands at each crossing.
 */
#include "candb/gui/candb_tab_frame.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QFileDialog>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "candb/can_database.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/candb_commands.h"
#include "candb/cdb_tree.h"
#include "candb/cdb_arxml_tree.h"
#include "candb/gui/msg_layout_view.h"
#include "terminal/host/sim_host.h"

namespace {

// Takes a colour as 0xRRGGBB: 0x00FF80 gives red 0, green 255, blue 128. The colour functions use
// negative values for "no colour", so callers test for that before they come here.
QColor Rgb(int32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Scope guard for SuppressChangeEvents, which is a counter so that guards can nest: handlers stay
// quiet until the outermost one has gone. The destructor stops at zero, so a counter cleared in
// the meantime does not turn negative.
struct Raise {
  Raise() { ++SuppressChangeEvents; }
  ~Raise() {
    if (SuppressChangeEvents > 0) --SuppressChangeEvents;
  }
};

// The signal table's data rows; the header row of the grid gives the column titles.
// A Read from a terminal fills the table on the transfer thread, which holds TransferLock while it
// does: the model reads the cells under that lock, and a change it hears of on another thread
// reaches the view on the GUI thread (a queued reset or repaint), never from that thread.
class CdbSignalTableModel : public QAbstractTableModel {
public:
  // The lock is held from the installation of the observer until the counts are read, so a
  // transfer cannot change the table between the two.
  explicit CdbSignalTableModel(QObject* owner) : QAbstractTableModel(owner) {
    CriticalSectionGuard table(TransferLock);
    // An import or a load changes the row count once per row: the view is reset once, when the
    // event loop comes back, instead of after every row.
    CdbSignalTable.observer = [this](bool structure) {
      // exchange returns the previous flag, so only the first change of a burst queues a call: an
      // import of 500 rows gives one Reset. This holds on the GUI thread too, where the reset
      // still waits for the event loop.
      if (structure) {
        if (!resetPending_.exchange(true)) QMetaObject::invokeMethod(this, [this] { Reset(); }, Qt::QueuedConnection);
      } else if (QThread::currentThread() != thread()) {
        if (!repaintPending_.exchange(true))
          QMetaObject::invokeMethod(this, [this] {
            // Cleared before the repaint, not after it: a change that arrives while Repaint runs
            // then queues another one instead of being lost.
            repaintPending_ = false;
            Repaint();
          }, Qt::QueuedConnection);
      } else {
        Repaint();
      }
    };
    // Table row 0 holds the column titles and is not a data row: 41 table rows show as 40. The
    // lower bound of 0 covers a table without even the title row.
    shownRows_ = std::max(0, CdbSignalTable.RowCount() - 1);
    shownCols_ = CdbSignalTable.ColCount();
  }
  ~CdbSignalTableModel() override {
    // The transfer thread holds this lock while it fills the table, so the observer is not taken
    // away in the middle of a fill. Calls still queued for this object are dropped by Qt when it
    // is destroyed.
    CriticalSectionGuard table(TransferLock);
    CdbSignalTable.observer = nullptr;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // The count remembered at the last reset, not the table's own: Qt requires that a model's size
    // changes only between beginResetModel and endResetModel, while the table may already have
    // grown on the transfer thread.
    return parent.isValid() ? 0 : shownRows_;
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownCols_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // View row 0 is table row 1, as table row 0 carries the titles. The result is converted to a
    // QString before the lock is released, so the view never holds on to the table's own text.
    const int row = index.row() + 1;
    CriticalSectionGuard table(TransferLock);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
      return QString::fromUtf8(CdbSignalTable.CellText(index.column(), row));
    if (role == Qt::BackgroundRole) {
      // A negative colour means that the status asks for none; the empty result below then leaves
      // the view's normal background.
      int32_t rgb = CdbCellBackColour(CdbRowStatus(&CdbSignalTable, row), index.column());
      if (rgb >= 0) return Rgb(rgb);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // The number shown at the left is the table's row number, the same one that
    // CdbTab_GoToTableCell and CdbTab_CellEdited are given.
    if (orientation == Qt::Vertical) return section + 1;
    CriticalSectionGuard table(TransferLock);
    // The table keeps its column names as the files and checks know them; the header shows them in
    // the user's language.
    return QString::fromUtf8(CdbTranslate(CdbSignalTable.CellText(section, 0)));
  }
  // Comment and RowStatus are shown, not typed into: the records hold no comment, and every check
  // writes the status.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Qt::ItemFlags own = QAbstractTableModel::flags(index);
    return CdbColumnTakesTyping(index.column()) ? own | Qt::ItemIsEditable : own;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const bool taken = CdbTab_CellEdited(index.column(), index.row() + 1, value.toString().toStdString());
    Q_EMIT dataChanged(index, index);   // the cell shows what it holds: the text taken, or its own
    // Called for a refused text as well, so that the message line is brought up to date in both
    // cases.
    if (edited) edited();
    return taken;
  }
  std::function<void()> edited;   // the frame shows the message line

private:
  void Reset() {
    // Cleared first, so that a structure change arriving during the reset queues a further one.
    resetPending_ = false;
    beginResetModel();
    {
      // The lock covers just the reading of the two counts. endResetModel makes the view ask the
      // model again, and those calls take the lock for themselves.
      CriticalSectionGuard table(TransferLock);
      shownRows_ = std::max(0, CdbSignalTable.RowCount() - 1);
      shownCols_ = CdbSignalTable.ColCount();
    }
    endResetModel();
  }
  void Repaint() {
    // Without rows there is no valid index to report. With a reset pending the remembered counts
    // may be out of date, and the reset redraws everything anyway.
    if (rowCount() > 0 && !resetPending_) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

  // Atomic because the observer sets them on whichever thread changes the table, while Reset and
  // the queued repaint clear them on the GUI thread.
  std::atomic<bool> resetPending_{false}, repaintPending_{false};
  int shownRows_ = 0, shownCols_ = 0;   // the counts the view knows of until the next reset
};

// Cells on the background of their row's status, framed by one pixel in the status's frame colour.
class CdbCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cell is painted first, so that the frame lies on top of its background and text.
    QStyledItemDelegate::paint(painter, option, index);
    int32_t frame;
    {
      // Held for the status lookup alone; the drawing below needs nothing from the table and does
      // not keep a transfer waiting.
      CriticalSectionGuard table(TransferLock);
      frame = CdbCellFrameColour(CdbRowStatus(&CdbSignalTable, index.row() + 1), index.column());
    }
    if (frame < 0) return;
    painter->save();
    painter->setPen(Rgb(frame));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height.
    // Less one on both sides, a cell of 100 by 20 pixels gets a frame of exactly 100 by 20 and
    // does not touch its neighbours.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

}  // namespace

// The order matters: CdbTab_Init runs before any widget asks for state, the widgets exist before
// their signals are connected, and the list observers come last because they write into the list
// widgets. The closing RefreshAll then fills everything from the state.
TCdbTabFrame::TCdbTabFrame(QWidget* owner) : QWidget(owner) {
  CdbSetBeepHook([] { QApplication::beep(); });
  CdbTab_Init();

  auto* split = new QSplitter(this);
  split->setObjectName("Split_CdbTab");   // its left width is a setting of the main window
  PC_CdbLeft = new QTabWidget(split);
  PC_CdbLeft->setObjectName("PC_CdbLeft");
  TS_CdbLists = new QWidget(PC_CdbLeft);
  TS_CdbLists->setObjectName("TS_CdbLists");
  PC_CdbLeft->addTab(TS_CdbLists, CdbTranslate("Lists"));
  auto* lists = new QVBoxLayout(TS_CdbLists);
  // Adds a titled list to the "Lists" page. The background colour goes into the palette's Base
  // role, which item views paint behind their entries.
  auto addList = [&](const char* name, const char* title, const QColor& colour) {
    lists->addWidget(new QLabel(CdbTranslate(title), TS_CdbLists));
    auto* list = new QListWidget(TS_CdbLists);
    list->setObjectName(name);
    QPalette p = list->palette();
    p.setColor(QPalette::Base, colour);
    list->setPalette(p);
    lists->addWidget(list);
    return list;
  };
  LB_CANdbNodes = addList("LB_CANdbNodes", "CAN nodes", QColor(191, 255, 191));
  LB_CANdbMessages = addList("LB_CANdbMessages", "Messages of node", QColor(191, 191, 255));
  LB_CANdbSignals = addList("LB_CANdbSignals", "Signals of message", QColor(255, 255, 255));

  TS_Cdb_Tree = new QWidget(PC_CdbLeft);
  TS_Cdb_Tree->setObjectName("TS_Cdb_Tree");
  PC_CdbLeft->addTab(TS_Cdb_Tree, CdbTranslate("Tree"));
  CANdbTree = new QTreeWidget(TS_Cdb_Tree);
  CANdbTree->setObjectName("CANdbTree");
  CANdbTree->setHeaderHidden(true);
  // The column is as wide as its longest text (AUTOSAR references run long): a narrow pane scrolls
  // sideways instead of cutting the texts.
  CANdbTree->header()->setStretchLastSection(false);
  CANdbTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  CANdbTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  CANdbTree->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* treeLayout = new QVBoxLayout(TS_Cdb_Tree);
  // Two rows: "Expand all" and "Contract all", then "Find text" beside the search field. The buttons
  // keep the width of their captions and the field takes the rest, so that the pane can stay as
  // narrow as a user made it and still shows every button whole.
  auto* treeBar = new QGridLayout;
  auto addTreeButton = [&](QPushButton*& b, const char* name, const char* caption, int row, int column) {
    b = new QPushButton(CdbTranslate(caption), TS_Cdb_Tree);
    b->setObjectName(name);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    treeBar->addWidget(b, row, column);
  };
  addTreeButton(Btn_ExpandTree, "Btn_ExpandTree", "Expand all", 0, 0);
  addTreeButton(Btn_ContractTree, "Btn_ContractTree", "Contract all", 0, 1);
  addTreeButton(Btn_CANdb_Search, "Btn_CANdb_Search", "Find text", 1, 0);
  Ed_CANdb_TextToFind = new QLineEdit(TS_Cdb_Tree);
  Ed_CANdb_TextToFind->setObjectName("Ed_CANdb_TextToFind");
  Ed_CANdb_TextToFind->setToolTip(CdbTranslate("search pattern (see help for options)"));
  Ed_CANdb_TextToFind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Ed_CANdb_TextToFind->setMinimumWidth(0);
  // The field spans columns 1 and 2, and column 2 is the one that stretches: a wider pane widens
  // the field, while the buttons in columns 0 and 1 stay as they are.
  treeBar->addWidget(Ed_CANdb_TextToFind, 1, 1, 1, 2);
  treeBar->setColumnStretch(2, 1);
  treeLayout->addLayout(treeBar);
  treeLayout->addWidget(CANdbTree);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  auto* top = new QHBoxLayout;
  Btn_CANdbMenu = new QPushButton(CdbTranslate("Menu"), right);
  Btn_CANdbMenu->setObjectName("Btn_CANdbMenu");
  Lab_CdbCursorPos = new QLabel(right);
  Lab_CdbCursorPos->setObjectName("Lab_CdbCursorPos");
  Lab_CdbErrorMsg = new QLabel(right);
  Lab_CdbErrorMsg->setObjectName("Lab_CdbErrorMsg");
  // ShowState colours this label through the Window role of its palette, which a label paints only
  // when it fills its own background.
  Lab_CdbErrorMsg->setAutoFillBackground(true);
  Btn_CANdbToVarTable = new QPushButton(CdbTranslate("Ready, transfer to Variables"), right);
  Btn_CANdbToVarTable->setObjectName("Btn_CANdbToVarTable");
  top->addWidget(Btn_CANdbMenu);
  top->addWidget(Btn_CANdbToVarTable);
  Btn_HelpCANdb = new QPushButton(CdbTranslate("&Help"), right);
  Btn_HelpCANdb->setObjectName("Btn_HelpCANdb");
  top->addWidget(Btn_HelpCANdb);
  top->addWidget(Lab_CdbCursorPos);
  top->addWidget(Lab_CdbErrorMsg, 1);
  rightLayout->addLayout(top);
  auto* loads = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(CdbTranslate(caption), right);
    b->setObjectName(name);
    loads->addWidget(b);
    return b;
  };
  Btn_LoadDBC1 = button("Btn_LoadDBC1", "Load DBC #1");
  Btn_LoadDBC2 = button("Btn_LoadDBC2", ".. #2");
  Btn_LoadOtherDBC = button("Btn_LoadOtherDBC", "Load other...");
  Btn_CANdbHistory = button("Btn_CANdbHistory", "History");
  Btn_CheckDbcTable = button("Btn_CheckDbcTable", "Check Table");
  Btn_CANdbMsgPreview = button("Btn_CANdbMsgPreview", "Graph");
  Btn_CANdbMsgPreview->setToolTip(CdbTranslate("show graphic preview of the selected CAN message "));
  Lab_CdbStatistics = new QLabel(right);
  Lab_CdbStatistics->setObjectName("Lab_CdbStatistics");
  loads->addWidget(Lab_CdbStatistics, 1);
  // The statistics and messages are as long as the table and the import make them (what an import
  // left out, say): they wrap in the room they have, with the whole text as their tooltip, instead
  // of widening the main window past the screen.
  for (QLabel* l : {Lab_CdbStatistics, Lab_CdbErrorMsg}) {
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  rightLayout->addLayout(loads);
  // The program fills these labels with texts already in the user's language: the form translation
  // leaves them alone (the tool's "no translation" component tag).
  for (QLabel* l : {Lab_CdbCursorPos, Lab_CdbStatistics, Lab_CdbErrorMsg}) l->setProperty("Tag", 16);
  SG_CdbSignalTable = new QTableView(right);
  SG_CdbSignalTable->setObjectName("SG_CdbSignalTable");
  auto* model = new CdbSignalTableModel(SG_CdbSignalTable);
  model->edited = [this] { ShowState(); };
  model_ = model;
  SG_CdbSignalTable->setModel(model_);
  SG_CdbSignalTable->setItemDelegate(new CdbCellDelegate(SG_CdbSignalTable));
  SG_CdbSignalTable->verticalHeader()->setDefaultSectionSize(SG_CdbSignalTable->fontMetrics().height() + 4);
  // Typing edits a cell; a double click is the table's own command (value table or popup).
  SG_CdbSignalTable->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  rightLayout->addWidget(SG_CdbSignalTable, 1);
  // Index 1 is the right pane: extra width of the window goes to the signal table and not to the
  // lists and the tree.
  split->setStretchFactor(1, 1);
  (new QVBoxLayout(this))->addWidget(split);

  Pop_CANdbSigs = new QMenu(this);
  Pop_CANdbSigs->setObjectName("Pop_CANdbSigs");

  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would hang on the old one.
  connect(SG_CdbSignalTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) SG_CdbSignalTableSelectCell(current.row() + 1, current.column());
          });
  // The double click is taken where it happens: the press before it may already have refilled
  // the table (a new cursor row), after which the view itself reports no double click.
  SG_CdbSignalTable->viewport()->installEventFilter(this);
  connect(LB_CANdbNodes, &QListWidget::itemClicked, this, &TCdbTabFrame::LB_CANdbNodesClick);
  connect(LB_CANdbMessages, &QListWidget::itemClicked, this, &TCdbTabFrame::LB_CANdbMessagesClick);
  connect(LB_CANdbSignals, &QListWidget::itemClicked, this, &TCdbTabFrame::LB_CANdbSignalsClick);
  connect(Btn_CANdbMenu, &QPushButton::clicked, this, &TCdbTabFrame::Btn_CANdbMenuClick);
  // Right button on a list: the entry under the mouse is selected and followed, then the popup (the
  // signal list always opens the short one); a double click opens the popup as well.
  const struct {
    QListWidget* list;
    // The value that ShowListPopup stores in CdbPopupContext: 2, 3 and 4 for these lists, while
    // the table and the menu button use 1.
    int context;
    void (TCdbTabFrame::*click)();
  } listPopups[] = {{LB_CANdbNodes, 2, &TCdbTabFrame::LB_CANdbNodesClick},
                    {LB_CANdbMessages, 3, &TCdbTabFrame::LB_CANdbMessagesClick},
                    {LB_CANdbSignals, 4, &TCdbTabFrame::LB_CANdbSignalsClick}};
  for (const auto& l : listPopups) {
    // Copies for the handlers below, which run long after the local array has gone.
    QListWidget* list = l.list;
    const int context = l.context;
    const auto click = l.click;
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list, context, click](const QPoint& at) {
      // Selecting an entry from code does not raise itemClicked, so the click handler is called by
      // hand in the next step. A press beside the entries keeps the current one; with no current
      // entry the handler is left out and the popup still opens.
      if (QListWidgetItem* under = list->itemAt(at)) list->setCurrentItem(under);
      if (list->currentRow() >= 0) (this->*click)();
      ShowListPopup(context, context == 4);
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, context] { ShowListPopup(context, false); });
  }

  PM_LoadOtherDBCs = new QMenu(this);
  PM_LoadOtherDBCs->setObjectName("PM_LoadOtherDBCs");
  const struct { const char* name; const char* caption; int bus; } loadItems[] = {
      {"PM_LoadDBC_CAN1", "Load database for CAN Bus #&1", 1}, {"PM_LoadDBC_CAN2", "Load database for CAN Bus #&2", 2},
      {"PM_LoadDBC_CAN3", "Load database for CAN Bus #&3", 3}, {"PM_LoadDBC_CAN4", "Load database for CAN Bus #&4", 4},
      {"PM_LoadDBC_AnyCAN", "Load database for &ANY CAN bus (see help)", 255},
      {"PM_LoadDBC_FR_ETH", "Load database for FlexRay / &Ethernet Gateway", 5}};
  for (const auto& item : loadItems) {
    QAction* a = PM_LoadOtherDBCs->addAction(CdbTranslate(item.caption));
    a->setObjectName(item.name);
    // The bus number goes to CdbTab_LoadClick as it stands in the array; 255 and 5 are taken the
    // same way as 1 to 4. It is copied because the array ends with the constructor.
    const int bus = item.bus;
    connect(a, &QAction::triggered, this, [this, bus] {
      CdbTab_LoadClick(bus);
      RefreshAll();
    });
  }
  QAction* helpImport = PM_LoadOtherDBCs->addAction(CdbTranslate("&Help on CAN database import"));
  helpImport->setObjectName("MI_HelpOnCANdbImport");
  connect(helpImport, &QAction::triggered, this, [] { CdbTab_HelpOnImportClick(); });
  connect(Btn_HelpCANdb, &QPushButton::clicked, this, [] { CdbTab_HelpClick(); });
  connect(Btn_LoadDBC1, &QPushButton::clicked, this, [this] {
    CdbTab_LoadClick(1);
    RefreshAll();
  });
  connect(Btn_LoadDBC2, &QPushButton::clicked, this, [this] {
    CdbTab_LoadClick(2);
    RefreshAll();
  });
  connect(Btn_LoadOtherDBC, &QPushButton::clicked, this, [this] { PM_LoadOtherDBCs->popup(QCursor::pos()); });
  connect(Btn_CANdbHistory, &QPushButton::clicked, this, [this] {
    CdbTab_ShowHistoryClick();
    RefreshAll();
  });
  connect(Btn_CheckDbcTable, &QPushButton::clicked, this, [this] {
    CdbTab_CheckTableClick();
    RefreshAll();
  });
  connect(Btn_CANdbMsgPreview, &QPushButton::clicked, this, &TCdbTabFrame::ShowMessageLayout);
  connect(CANdbTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    // Clearing the widget can report a change to no item, and RefillTree sets the current item
    // under a Raise guard. Neither is a choice of the user.
    if (!item || SuppressChangeEvents > 0) return;
    std::string status;
    CdbTreeSelectionChanged(item->data(0, Qt::UserRole).toInt(), 0, true, &status);
    if (GraphMsgView->isVisible()) GraphMsgView->ShowSelected();
    ShowState();
  });
  // Expanding and contracting work on CdbTree, not on the widget. RefillTree then builds the
  // widget anew from the expanded flags; the same goes for the contract button and the search.
  connect(Btn_ExpandTree, &QPushButton::clicked, this, [this] {
    CdbTree_ExpandAll(true);
    RefillTree();
  });
  connect(Btn_ContractTree, &QPushButton::clicked, this, [this] {
    CdbTree_ExpandAll(false);
    RefillTree();
  });
  connect(Btn_CANdb_Search, &QPushButton::clicked, this, &TCdbTabFrame::SearchTree);
  connect(Ed_CANdb_TextToFind, &QLineEdit::returnPressed, this, &TCdbTabFrame::SearchTree);
  connect(CANdbTree, &QTreeWidget::customContextMenuRequested, this, &TCdbTabFrame::TreePopup);
  GraphMsgView = new TGraphMsgView(this);
  // Returns 1 with the path in chosen, or 0 with chosen empty when the dialog was cancelled.
  // filterIndex 2 preselects the AUTOSAR filter, other values the DBC filter; the user can switch
  // between both. The hook captures nothing of the frame.
  CdbSetFileDialogHook([](CdbFileDialog& d, std::string& chosen) {
    const QString dbc = QString::fromUtf8(CdbTranslate("DataBase for CAN (*.dbc *.DBC)"));
    const QString arxml = QString::fromUtf8(CdbTranslate("AUTOSAR XML (*.arxml *.ARXML)"));
    QString filter = d.filterIndex == 2 ? arxml : dbc;
    QString path = QFileDialog::getOpenFileName(nullptr, QString::fromUtf8(d.title), QString::fromUtf8(d.initialDir),
                                                dbc + ";;" + arxml, &filter);
    chosen = path.toStdString();
    return path.isEmpty() ? 0 : 1;
  });

  // From here on a change to one of the three list boxes refills its widget at once. The observers
  // capture this frame, so the destructor has to take them away again.
  CdbNodeList.observer = [this] { FillList(LB_CANdbNodes, CdbNodeList); };
  CdbMessageList.observer = [this] { FillList(LB_CANdbMessages, CdbMessageList); };
  CdbSignalList.observer = [this] { FillList(LB_CANdbSignals, CdbSignalList); };
  RefreshAll();
}

// Whatever still changes the list boxes after this must not reach the deleted widgets. The table's
// observer is not dropped here but by the model, which goes with the grid that owns it.
TCdbTabFrame::~TCdbTabFrame() {
  CdbNodeList.observer = CdbMessageList.observer = CdbSignalList.observer = nullptr;
  CdbSetBeepHook(nullptr);
}

// Copies one list box into its widget, entries and current row. A negative itemIndex stands for no
// selection, which is then cleared explicitly.
void TCdbTabFrame::FillList(QListWidget* list, const CdbListBox& m) {
  Raise guard;
  list->clear();
  for (const std::string& item : m.items) list->addItem(QString::fromUtf8(item.c_str()));
  list->setCurrentRow(m.itemIndex);
  if (m.itemIndex < 0) list->clearSelection();
}

// Rebuilds the whole widget from the flat list CdbTree.items. A parent has to stand before its
// children there: item 5 with parent 2 hangs below made[2], which was filled three rounds earlier,
// whereas a later parent would still be null and the item would belong to no tree.
void TCdbTabFrame::RefillTree() {
  Raise guard;
  CANdbTree->clear();
  std::vector<QTreeWidgetItem*> made(CdbTree.items.size(), nullptr);
  for (size_t i = 0; i < CdbTree.items.size(); ++i) {
    const CdbTreeItem& it = CdbTree.items[i];
    auto* item = it.parent < 0 ? new QTreeWidgetItem(CANdbTree) : new QTreeWidgetItem(made[size_t(it.parent)]);
    item->setText(0, QString::fromUtf8(it.text.c_str()));
    // The index into CdbTree.items is the way back from widget to state: the selection handler and
    // TreePopup read it. It holds until the list is rebuilt, after which the widget must be
    // refilled.
    item->setData(0, Qt::UserRole, int(i));
    item->setData(0, Qt::UserRole + 1, it.icon);
    static const Qt::GlobalColor kIconColours[] = {Qt::gray, Qt::darkBlue, Qt::darkGreen, Qt::darkRed, Qt::green,
                                                   Qt::red, Qt::green, Qt::red, Qt::lightGray, Qt::magenta, Qt::cyan};
    QPixmap icon(12, 12);
    // An icon number outside 0 to 10 takes the first colour instead of reading past the array.
    icon.fill(kIconColours[it.icon >= 0 && it.icon <= 10 ? it.icon : 0]);
    // Replaces the colour chosen above. Steps of 37 degrees keep neighbouring numbers apart in
    // hue: image 12 gives 444, less 360, which is hue 84.
    if (it.image >= 0) icon.fill(QColor::fromHsv((it.image * 37) % 360, 160, 220));   // one colour per element kind
    if (it.icon != CDB_ICON_ARXML || it.image >= 0) item->setIcon(0, QIcon(icon));
    made[i] = item;
  }
  // The stored flags come first. The loop after this one can only open more, so a root it covers
  // opens when it has children, even if its own flag is not set.
  for (size_t i = 0; i < CdbTree.items.size(); ++i)
    if (CdbTree.items[i].expanded) made[i]->setExpanded(true);
  // Roots with nodes open one level, the FlexRay/Ethernet root stays closed.
  for (int r = 0; r < 6 && r < CANdbTree->topLevelItemCount(); ++r)
    if (r != 4 && CANdbTree->topLevelItem(r)->childCount()) CANdbTree->topLevelItem(r)->setExpanded(true);
  // selected can be negative for none, or lie past the end of a shorter list; in both cases no
  // item is made current.
  if (CdbTree.selected >= 0 && size_t(CdbTree.selected) < made.size()) CANdbTree->setCurrentItem(made[size_t(CdbTree.selected)]);
}

void TCdbTabFrame::SearchTree() {
  CdbTree_Search(Ed_CANdb_TextToFind->text().toStdString());
  RefillTree();
  CANdbTree->setFocus();
  ShowState();
}

void TCdbTabFrame::TreePopup(const QPoint& at) {
  QTreeWidgetItem* under = CANdbTree->itemAt(at);
  if (!under) return;
  // When the item was not yet current, this runs the selection handler before the popup opens.
  // Both itemAt and mapToGlobal work in viewport coordinates, so the position needs no correction.
  CANdbTree->setCurrentItem(under);
  ShowTreePopup(under->data(0, Qt::UserRole).toInt(), CANdbTree->viewport()->mapToGlobal(at));
}

// The short signal popup's items: connecting and marking the table's current signal, and the way
// to the full popup.
void TCdbTabFrame::AddShortPopupItems(QMenu& menu) {
  // The states belong to the entries below by position: state[0] enables or disables mappings[0],
  // and so on, so both orders must stay the same. An entry without a state stays enabled.
  const std::vector<CdbMenuItem> state = CdbTab_PrepareShortPopup();
  const struct {
    const char* caption;
    int flags;
  } mappings[] = {{"Connect this signal to an KLV variable for RECEPTION", CDB_MAP_CONNECT | CDB_MAP_RX},
                  {"Connect this signal to an KLV variable for TRANSMISSION", CDB_MAP_CONNECT | CDB_MAP_TX},
                  {"Disconnect this signal", CDB_MAP_DISCONNECT},
                  {"Mark all signals in this message for  RECEPTION", CDB_MAP_RX},
                  {"Mark all signals in this message for  TRANSMISSION (\"TX\")", CDB_MAP_TX}};
  for (size_t i = 0; i < std::size(mappings); ++i) {
    QAction* a = menu.addAction(CdbTranslate(mappings[i].caption));
    if (i < state.size()) a->setEnabled(state[i].enabled);
    const int flags = mappings[i].flags;
    connect(a, &QAction::triggered, this, [this, flags] {
      CdbTree_MappingClick(flags);
      RefreshAll();
    });
  }
  QAction* more = menu.addAction(CdbTranslate("More options..."));
  more->setObjectName("MI_CANdbSig_MoreOptions");
  connect(more, &QAction::triggered, this, [this] {
    // Remembered beyond this popup: later ones open in full until "Less options..." sets the flag
    // again. The signal list's right button asks for the short form regardless.
    CdbShortPopupMenus = 0;
    FillFullPopup();
    Pop_CANdbSigs->popup(QCursor::pos());
  });
}

void TCdbTabFrame::ShowListPopup(int context, bool alwaysShort) {
  CdbPopupContext = context;
  if (alwaysShort || CdbShortPopupMenus) {
    QMenu menu(this);
    menu.setObjectName("PM_CANdbSigInTree");
    AddShortPopupItems(menu);
    // exec waits until the popup is closed, so the menu can live on the stack. The full popup is a
    // member and is opened with popup, which returns at once.
    menu.exec(QCursor::pos());
    return;
  }
  FillFullPopup();
  Pop_CANdbSigs->popup(QCursor::pos());
}

// Opens the popup for one entry of CdbTree.items, given by its index; an index outside the list
// opens nothing. The entry becomes the selected one first, so that commands which work on the
// selection mean the entry under the mouse.
void TCdbTabFrame::ShowTreePopup(int item, const QPoint& globalAt) {
  if (item < 0 || item >= int(CdbTree.items.size())) return;
  CdbTree.selected = item;
  const XmlNode* x = CdbTree.items[size_t(item)].xml;
  QMenu menu(this);
  menu.setObjectName(x ? "PM_CANdbBusInTree" : "PM_CANdbSigInTree");
  int kind = 1;   // the bus popup for a bus root or an AUTOSAR element, else the short signal popup
  if (!x) {
    std::string status;
    CdbTreeSelectionChanged(item, 0, false, &status);
    // This result picks the entries: 1 gives the import entry, 2 the short signal entries, and any
    // other value leaves just the general ones at the end. AUTOSAR elements skip the question and
    // keep 1.
    kind = CdbTreeSelectionChanged(item, 1, false, nullptr);
    if (kind == 1) menu.setObjectName("PM_CANdbBusInTree");
  }
  if (kind == 1) {
    QAction* import = menu.addAction(QString::fromUtf8(CdbTreeBusPopupImportCaption().c_str()));
    import->setObjectName("MI_CdbTreeImport");
    connect(import, &QAction::triggered, this, [this] {
      CdbTree_ImportForBusClick();
      RefreshAll();
    });
  }
  // An empty text leaves the clipboard as it is, so a command that finds nothing does not wipe
  // what the user copied before.
  auto copy = [](const std::string& text) {
    if (!text.empty()) QApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
  };
  if (x) {
    QAction* follow = menu.addAction(
        QString::fromUtf8((std::string(CdbTranslate("Follow reference to '")) + (x->value ? x->value : "") + "'").c_str()));
    follow->setObjectName("MI_FollowReferenceInTree");
    // Shown for AUTOSAR elements in general, but usable only where the element refers to another
    // one. An element without a value gets a caption with empty quotes.
    follow->setEnabled(XMLNode_IsReference(x));
    connect(follow, &QAction::triggered, this, [this, item] {
      CdbTree_FollowReference(item);
      RefillTree();
      CANdbTree->setFocus();
      ShowState();
    });
    connect(menu.addAction(CdbTranslate("Convert XML- to &UML-name and copy to clipboard")), &QAction::triggered, this,
            [item, copy] { copy(CdbTree_UmlName(item)); });
    connect(menu.addAction(CdbTranslate("Copy short path to clipboard")), &QAction::triggered, this,
            [item, copy] { copy(CdbTree_ShortPath(item)); });
    connect(menu.addAction(CdbTranslate("Copy verbose path (with type names) to clipboard")), &QAction::triggered, this,
            [item, copy] { copy(CdbTree_VerbosePath(item)); });
  }
  if (kind == 2) {
    AddShortPopupItems(menu);
    menu.addSeparator();
  }
  connect(menu.addAction(CdbTranslate("&Copy selected node info into clipboard (as text)")), &QAction::triggered, this,
          [item, copy] { copy(CdbTree_NodeText(item)); });
  connect(menu.addAction(QString::fromUtf8(
              (std::string(CdbTranslate("Expand all sub-nodes of '")) + CdbTree.items[size_t(item)].text + "'").c_str())),
          &QAction::triggered, this, [this, item] {
            CdbTree_ExpandSubNodes(item);
            RefillTree();
          });
  connect(menu.addAction(CdbTranslate("Copy tree view to clipboard (as &bitmap image)")), &QAction::triggered, this, [this] {
    // The picture has the size of the viewport: it shows the part of the tree that is scrolled
    // into view.
    QImage image(CANdbTree->viewport()->size(), QImage::Format_ARGB32);
    CANdbTree->viewport()->render(&image);
    QApplication::clipboard()->setImage(image);
  });
  menu.exec(globalAt);
}

// Once the window is visible, ShowState and the tree's selection handler keep it on the selected
// message; both test isVisible and need no further call from here.
void TCdbTabFrame::ShowMessageLayout() {
  CdbLayoutVisible = true;
  GraphMsgView->show();
  ShowCdbMessageLayout();
  GraphMsgView->ShowSelected();
}

// The popup entries' object names serve as command names, so renaming an entry means changing it
// here too. An unknown name returns without marking or refreshing anything.
void TCdbTabFrame::RunCommand(const std::string& name) {
  const int row = CdbSignalTable.row;
  if (name == "Pop_DeleteCANdbSig") CdbTab_DeleteSignalClick();
  else if (name == "Pop_DeleteCANdbMsg") CdbTab_DeleteMessageClick();
  else if (name == "Pop_DeleteCANdbNode") CdbTab_DeleteNodeClick();
  else if (name == "Pop_CDB_DeleteTableRow") CdbTab_DeleteRowClick();
  else if (name == "Pop_CANdbEraseUnconnectedSigs") CdbTab_DeleteUnconnectedClick();
  else if (name == "Pop_DeleteCANdbTable") CdbTab_EraseTableClick();
  else if (name == "Pop_CANdbConnectExisting") ConnectCdbSignalToExistingVar();
  else if (name == "MI_ConnectOrDisconnectCANdbSigAndRxVar") SetCdbSignalMapping(row, CDB_MAP_TOGGLE | CDB_MAP_RX);
  else if (name == "ConnectCANdbSigToTxVar") SetCdbSignalMapping(row, CDB_MAP_CONNECT | CDB_MAP_TX);
  else if (name == "MI_CDB_ShowMsgLayout") ShowMessageLayout();
  else if (name == "Pop_CANdb_ShowFileHistory") CdbTab_ShowHistoryClick();
  else if (name == "Pop_CANdb_DeleteFileHistory") CdbTab_DeleteHistoryClick();
  else if (name == "Pop_CANdb_ImportOptions") EditCdbImportOptions();
  else if (name == "MI_CANdbNodeForTransmission") CdbTab_NodeForTransmissionClick();
  else if (name == "MI_CDB_FindInTree") {
    PC_CdbLeft->setCurrentWidget(TS_Cdb_Tree);
    if (CdbTree_FindInTreeClick()) Ed_CANdb_TextToFind->setText(QString::fromUtf8(CdbMainBrowser.node.c_str()));
    RefillTree();
    ShowState();
    // Leaves early because the search changes neither the lists nor the program; the tree and the
    // message line are already up to date.
    return;
  }
  else return;
  // rfind with position 0 tests the beginning of the name: "Pop_DeleteCANdbSig" counts as a change
  // of the program, "Pop_CANdb_DeleteFileHistory" does not. The mark is set whatever the command
  // itself achieved.
  if (name.rfind("Pop_Delete", 0) == 0 || name == "Pop_CDB_DeleteTableRow" || name == "Pop_CANdbEraseUnconnectedSigs" ||
      name.rfind("MI_Connect", 0) == 0 || name.rfind("Connect", 0) == 0 || name == "Pop_CANdbConnectExisting")
    MarkProgramModified();
  RefreshAll();
}

// The tree's items are rebuilt only when there are none or a rebuild is pending, and before
// RefillTree, which copies them. ShowState comes last because it sets the grid's cursor and the
// texts from the finished state.
void TCdbTabFrame::RefreshAll() {
  if (CdbTree.items.empty() || CdbTreeRebuildPending) RebuildCdbTree();
  RefillTree();
  FillList(LB_CANdbNodes, CdbNodeList);
  FillList(LB_CANdbMessages, CdbMessageList);
  FillList(LB_CANdbSignals, CdbSignalList);
  RepaintCdbSignalTable();
  ShowState();
}

// An item view paints its cells on the viewport, so the update goes there. It schedules a repaint,
// in which the cells are read anew through the model.
void TCdbTabFrame::RepaintCdbSignalTable() { SG_CdbSignalTable->viewport()->update(); }

// Copies the texts, colours and cursor into the widgets without rebuilding lists or tree, which
// makes it enough after a mere change of selection. The layout window is left alone while change
// events are suppressed.
void TCdbTabFrame::ShowState() {
  if (GraphMsgView && GraphMsgView->isVisible() && SuppressChangeEvents == 0) {
    ShowCdbMessageLayout();   // the layout window follows the selected message
    GraphMsgView->ShowSelected();
  }
  CdbTab_FollowLanguage();
  Lab_CdbCursorPos->setText(QString::fromUtf8(CdbCursorPosText.c_str()));
  Lab_CdbErrorMsg->setText(QString::fromUtf8(CdbErrorMsgText.c_str()));
  Lab_CdbErrorMsg->setToolTip(Lab_CdbErrorMsg->text());
  QPalette p = Lab_CdbErrorMsg->palette();
  // A negative colour means no message colour; the label then blends in with the frame's button
  // colour.
  p.setColor(QPalette::Window, CdbErrorMsgColour >= 0 ? Rgb(CdbErrorMsgColour) : palette().color(QPalette::Button));
  Lab_CdbErrorMsg->setPalette(p);
  // The transfer needs at least one signal counted with a variable and no duplicate variable:
  // counts of 12 and 0 enable the button, 12 and 1 disable it, as do 0 and 0.
  Btn_CANdbToVarTable->setEnabled(CdbCheckResults[CDB_RES_WITH_VAR] > 0 && CdbCheckResults[CDB_RES_DUP_VARS] == 0);
  Lab_CdbStatistics->setText(QString::fromUtf8(CdbStatisticsText.c_str()));
  Lab_CdbStatistics->setToolTip(Lab_CdbStatistics->text());
  const int row = CdbSignalTable.row - 1;
  QModelIndex current = SG_CdbSignalTable->currentIndex();
  // A cursor on the title row gives -1 and is skipped. When the grid is on the right row already,
  // its column stays as the user left it. The guard keeps the new index from coming back through
  // SG_CdbSignalTableSelectCell, which would call ShowState again.
  if (row >= 0 && row < model_->rowCount() && (!current.isValid() || current.row() != row)) {
    Raise guard;
    SG_CdbSignalTable->setCurrentIndex(model_->index(row, std::max(0, CdbSignalTable.col)));
  }
  RepaintCdbSignalTable();
}

// Takes table coordinates, in which the first data row is 1. The suppression test tells a cursor
// moved by the user from one that ShowState has moved.
void TCdbTabFrame::SG_CdbSignalTableSelectCell(int row, int col) {
  if (SuppressChangeEvents > 0) return;
  CdbTab_GoToTableCell(row, col);
  ShowState();
}

void TCdbTabFrame::LB_CANdbNodesClick() {
  if (SuppressChangeEvents > 0) return;
  // The list box must know the new row before CdbTab_NodeClicked, which is given no row. The
  // message and signal handlers pass theirs as an argument.
  CdbNodeList.itemIndex = LB_CANdbNodes->currentRow();
  CdbTab_NodeClicked();
  ShowState();
}

void TCdbTabFrame::LB_CANdbMessagesClick() {
  if (SuppressChangeEvents > 0) return;
  {
    // The guard ends with this block, before ShowState: the layout window follows the message only
    // while SuppressChangeEvents is back at 0. LB_CANdbSignalsClick keeps the same order.
    Raise guard;
    CdbTab_MessageClicked(LB_CANdbMessages->currentRow());
  }
  ShowState();
}

void TCdbTabFrame::LB_CANdbSignalsClick() {
  if (SuppressChangeEvents > 0) return;
  {
    Raise guard;
    CdbTab_SignalClicked(LB_CANdbSignals->currentRow());
  }
  ShowState();
}

// The menu button opens the full popup whatever CdbShortPopupMenus says, with the context of the
// table.
void TCdbTabFrame::Btn_CANdbMenuClick() {
  CdbPopupContext = 1;
  FillFullPopup();
  Pop_CANdbSigs->popup(QCursor::pos());
}

// Filled anew for each opening, so that captions, states and check marks fit the current signal.
// clear deletes the menu's own actions and with them their connections, so that one click does not
// run a command several times.
void TCdbTabFrame::FillFullPopup() {
  Pop_CANdbSigs->clear();
  for (const CdbMenuItem& item : CdbTab_PrepareFullPopup()) {
    QAction* a = Pop_CANdbSigs->addAction(QString::fromUtf8(item.caption.empty() ? item.name.c_str() : item.caption.c_str()));
    a->setObjectName(QString::fromStdString(item.name));
    a->setEnabled(item.enabled);
    // An entry is checkable only while it is checked, so the others appear as plain commands.
    a->setCheckable(item.checked);
    a->setChecked(item.checked);
    // This entry has a slot of its own because RunCommand does not know its name and would ignore
    // it.
    if (item.name == "Pop_FindNextSignal") {
      connect(a, &QAction::triggered, this, &TCdbTabFrame::Pop_FindNextSignalClick);
    } else {
      const std::string name = item.name;
      connect(a, &QAction::triggered, this, [this, name] { RunCommand(name); });
    }
  }
  const struct { const char* name; const char* caption; } more[] = {
      {"Pop_DeleteCANdbTable", "Erase the whole &table"},
      {"MI_CDB_ShowMsgLayout", "Show Message &Layout for this signal"},
      {"Pop_CANdb_ShowFileHistory", "&History of imported CANdb files..."},
      {"Pop_CANdb_DeleteFileHistory", "Delete the file-import-history"},
      {"Pop_CANdb_ImportOptions", "CANdb File Import O&ptions..."},
      {"MI_CDB_FindInTree", "Find in &Tree View"}};
  for (const auto& m : more) {
    QAction* a = Pop_CANdbSigs->addAction(CdbTranslate(m.caption));
    a->setObjectName(m.name);
    const std::string name = m.name;
    connect(a, &QAction::triggered, this, [this, name] { RunCommand(name); });
  }
  QAction* values = Pop_CANdbSigs->addAction(CdbTranslate("Sh&ow VALUE TABLE for this signal"));
  values->setObjectName("Pop_ShowSignalsValueTable");
  // The row is read when the entry is chosen, not when the menu is filled.
  connect(values, &QAction::triggered, this, [this] { EditRowValueTable(CdbSignalTable.row); });
  QAction* find = Pop_CANdbSigs->addAction(CdbTranslate("&Find signal by name"));
  find->setObjectName("Pop_FindCANdbSignal");
  connect(find, &QAction::triggered, this, &TCdbTabFrame::Pop_FindCANdbSignalClick);
  QAction* options = Pop_CANdbSigs->addAction(CdbTranslate("Options for converting CANdb signals into KLV variables..."));
  options->setObjectName("Pop_CANdbConvOptions");
  connect(options, &QAction::triggered, this, [this] {
    // Without a handler set from outside the entry does nothing.
    if (ConversionOptionsClick) ConversionOptionsClick();
  });
  // Back to the short popup; later right clicks on the lists open the short one too.
  QAction* less = Pop_CANdbSigs->addAction(CdbTranslate("Less options..."));
  less->setObjectName("PM_CANdb_LessOptions");
  connect(less, &QAction::triggered, this, [this] {
    CdbShortPopupMenus = 1;
    // The short popup runs its own event loop in exec. Starting it from the event loop lets this
    // handler return and the full popup close first; the context stays that of the popup just
    // left.
    QTimer::singleShot(0, this, [this] { ShowListPopup(CdbPopupContext, true); });
  });
}

// Watches the grid's viewport, where mouse events arrive, so their positions fit indexAt directly.
// Returning true keeps an event from the view; a double click beside the cells falls through and
// is handled as usual.
bool TCdbTabFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched == SG_CdbSignalTable->viewport() && e->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    const QModelIndex at = SG_CdbSignalTable->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (at.isValid()) {
      SG_CdbSignalTableDblClick(at.row() + 1, at.column());
      return true;
    }
  }
  // A right or middle press on a data cell (any column but the last) makes it the current cell and
  // opens the tab's popup for the table; other presses are the grid's.
  if (watched == SG_CdbSignalTable->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    const QModelIndex at = SG_CdbSignalTable->indexAt(me->position().toPoint());
    if ((me->button() == Qt::RightButton || me->button() == Qt::MiddleButton) && at.isValid() &&
        at.column() < model_->columnCount() - 1) {
      // If this is a new cell, the selection handler runs at once, so the table's cursor and the
      // popup's entries refer to the cell under the mouse.
      SG_CdbSignalTable->setCurrentIndex(at);
      ShowListPopup(1, false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TCdbTabFrame::SG_CdbSignalTableDblClick(int row, int col) {
  // The double click may land on the cell that is current already, which reports no change: the
  // lists and the popup's names are taken from that row here.
  SG_CdbSignalTableSelectCell(row, col);
  ShowCdbMessageLayout();
  // A row holds a signal when its name begins with a character above the space; an empty name
  // begins with its terminator, 0. The unsigned cast matters for UTF-8: the byte 0xC3 counts as
  // 195, where a signed char would make it -61 and the row would pass for empty.
  const bool signalRow = row >= 1 && row < CdbSignalTable.RowCount() &&
                         static_cast<unsigned char>(CdbSignalTable.CellText(CDB_COL_SIG, row)[0]) > ' ';
  if (col == CDB_COL_VALUES && signalRow) EditRowValueTable(row);
  else ShowListPopup(1, false);
}

// Returns true only when the editor was confirmed and the table took the text. A row out of range,
// a row without a signal, no editor set or a cancelled one all give false.
bool TCdbTabFrame::EditRowValueTable(int row) {
  if (row < 1 || row >= CdbSignalTable.RowCount() || !EditValueTable) return false;
  const char* signal = CdbSignalTable.CellText(CDB_COL_SIG, row);
  if (static_cast<unsigned char>(signal[0]) <= ' ') return false;
  // The editor shows the whole cell and refuses a table longer than the record keeps (255
  // characters); what it gives back is taken as a typed cell is.
  const std::string& cell = CdbSignalTable.Cell(CDB_COL_VALUES, row);
  // Room for whichever is larger, the cell with its terminator or the record's field: a cell of
  // 300 characters needs 301 bytes. The buffer starts as zeros, so the copied text is terminated.
  // The editor is still told the record's size as the limit.
  std::vector<char> buffer(std::max(cell.size() + 1, sizeof(CANdbFileDef::valueTable)), 0);
  std::memcpy(buffer.data(), cell.data(), cell.size());
  // A copy, so that the title does not depend on the table's text while the editor is open.
  const std::string title = signal;
  if (EditValueTable(title.c_str(), buffer.data(), int(sizeof(CANdbFileDef::valueTable))) != 1) return false;
  const bool taken = CdbTab_CellEdited(CDB_COL_VALUES, row, buffer.data());
  ShowState();
  return taken;
}

// Starts a search with 1, where Pop_FindNextSignalClick passes 0. If the search has moved the
// table's row, ShowState makes that row current in the grid.
void TCdbTabFrame::Pop_FindCANdbSignalClick() {
  CdbTab_FindSignal(1);
  ShowState();
}

void TCdbTabFrame::Pop_FindNextSignalClick() {
  CdbTab_FindSignal(0);
  ShowState();
}
