// can_simulator_form.cpp — the CAN simulator's window: its grid class, the building of the window
// and its menus, creation, showing and closing, the stored place, and the engine's hooks. The
// signals tab is in can_simulator_signals.cpp, the run controls, the tick and the automation tab in
// can_simulator_automation.cpp, the console and the info line in can_simulator_console.cpp.
#include "shell/gui/can_simulator_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <exception>

#include "can/can_simulator.h"
#include "platform/ini_file.h"
#include "shell/gui/can_simulator_form_parts.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

using namespace can_sim_form;

// The one window the engine's hooks work on. It stays null until HookShow first creates it and
// becomes null again when it is destroyed, so users of it outside the class must test it.
TCANSimulatorForm* CANSimulatorForm = nullptr;

namespace can_sim_form {
// Prints with maxDecimals places, then strips trailing zeros down to minDecimals. With 1 and 3,
// 2.5 goes from "2.500" to "2.5" and 3 becomes "3.0"; with 0 and 3, 3 becomes "3".
QString FormatFixed(double v, int minDecimals, int maxDecimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", maxDecimals, v);
  char* dot = std::strchr(text, '.');
  if (dot) {
    char* end = text + std::strlen(text) - 1;
    while (end > dot + minDecimals && *end == '0') *end-- = 0;
    // With minDecimals 0 the stripping can reach the point itself, which is then removed as well.
    if (end == dot) *end = 0;
  }
  // A tiny negative value rounds to a negative zero: -0.0004 with 1 and 3 prints "-0.000", is
  // stripped to "-0.0" and is shown as "0.0".
  if (std::strcmp(text, "-0") == 0 || std::strcmp(text, "-0.0") == 0) return minDecimals ? "0.0" : "0";
  return Latin(text);
}

// The size is that of the whole buffer, including the closing zero; longer text is cut to fit.
void CopyText(char* dest, int size, const QString& text) {
  std::snprintf(dest, size_t(size), "%s", Bytes(text).constData());
}

// Tries decimal first, then hexadecimal after 0x or $, so "010" is 10 while "0x1F" and "$1F" are
// both 31. On empty, malformed or too large input it returns false and leaves *out untouched, so a
// caller can keep its earlier value.
bool ReadInteger(const QString& text, int* out) {
  QString t = text.trimmed();
  bool ok = false;
  int v = t.toInt(&ok, 10);
  if (!ok && (t.startsWith("0x") || t.startsWith("0X"))) v = t.mid(2).toInt(&ok, 16);
  else if (!ok && t.startsWith('$')) v = t.mid(1).toInt(&ok, 16);
  if (ok) *out = v;
  return ok;
}

// The painter is shared by the cells painted after this one, so the clip and pen are restored. The
// clip stays one pixel inside the cell to keep long text off its neighbours.
void DrawCellText(QPainter* p, const QRect& r, const QString& text, const QColor& colour) {
  p->save();
  p->setClipRect(r.adjusted(1, 1, -1, -1));
  p->setPen(colour);
  p->drawText(r.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  p->restore();
}
}  // namespace can_sim_form

namespace {
// FormCreate and FormShow read this settings section and FormClose writes it, so the key names
// must agree in all three.
constexpr const char* kSection = "CANSimulatorWindow";
// Pixel widths used until stored ones are found. The entries run in column order, together with
// the headings below, and a new column needs an entry in both as well as a new count in the grid's
// constructor call.
constexpr int kSignalWidths[16] = {20, 131, 90, 78, 86, 84, 37, 36, 38, 56, 54, 51, 59, 50, 51, 20};
constexpr int kActionWidths[3] = {32, 329, 598};
// The English text is also what ApplyHeadings hands to TranslateString, so changing a heading here
// changes the text that is looked up.
const char* const kSignalHeadings[16] = {"Nr",     "Name",  "Current value", "Expression (Stimulus)", "TX cycle(ms)",
                                         "Message ID", "Bus", "LSBit", "nBits", "Byte order", "Data type", "Factor",
                                         "Offset", "MinValue", "MaxValue", "Multiplexer"};

// Connects Qt's painting and editing of a cell to the grid's callbacks. Qt counts data rows from 0
// while the callbacks count from 1, hence the + 1 on each row passed on.
class CellDelegate : public QStyledItemDelegate {
public:
  explicit CellDelegate(TCanSimGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // With a callback set, Qt's own painting is skipped altogether, so the callback has to draw
    // the background and the selection as well as the text.
    if (grid_->drawCell)
      grid_->drawCell(p, option.rect, index.row() + 1, index.column(), option.state & QStyle::State_Selected);
    else
      QStyledItemDelegate::paint(p, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // Called before the editor takes over the cell's text, so the owner can still put the text to
    // be edited into the cell.
    if (grid_->getEditText) grid_->getEditText(index.row() + 1, index.column());
    QStyledItemDelegate::setEditorData(editor, index);
  }

private:
  // The grid is also the delegate's parent and deletes it, so the pointer stays valid for the
  // delegate's life.
  TCanSimGrid* grid_;
};

// Engine hooks.
int HookIsVisible() { return CANSimulatorForm && CANSimulatorForm->isVisible() ? 1 : 0; }
// Creates the window on the first call and reuses it afterwards; closing only hides it, so grids
// and settings survive until CanSimulatorForm_Destroy.
int HookShow() {
  if (!CANSimulatorForm) CANSimulatorForm = new TCANSimulatorForm;
  CANSimulatorForm->show();
  CANSimulatorForm->raise();
  CANSimulatorForm->activateWindow();
  return CANSimulatorForm->isVisible() ? 1 : 0;
}
// The tool's shut-down hides the window late, after its close query asked about modified
// definitions (see the shut-down services).
void HookClose() {
  // Hiding sends no close event, so neither FormCloseQuery nor FormClose runs on this path.
  if (CANSimulatorForm) CANSimulatorForm->hide();
}
void HookInfoLine(const char* text, uint32_t rgb, int kind) {
  if (!CANSimulatorForm) return;
  // The colour is packed as 0xRRGGBB: 0xFFC0C0 gives 255, 192, 192. A value of 0 means no colour
  // of its own, and ShowInfo then picks the background from the state.
  QColor colour(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
  if (kind == CANSIM_INFO_WATCH) {
    // The engine's watch display: the window keeps its expression current on every tick.
    // The expression is kept as far as the window's field holds it.
    size_t n = strnlen(CanSim.watchExpression, sizeof CANSimulatorForm->WatchExpression - 1);
    std::memcpy(CANSimulatorForm->WatchExpression, CanSim.watchExpression, n);
    CANSimulatorForm->WatchExpression[n] = 0;
    // State 2 is what lets RecheckWatch take over from here. The text goes to ShowInfo directly
    // because it arrives complete, unlike the separate expression and value that ShowWatchValue
    // joins.
    CANSimulatorForm->ShowInfo(Latin(text), 2);
  }
  else CANSimulatorForm->ShowInfo(Latin(text), kind == CANSIM_INFO_ERROR ? 3 : kind == CANSIM_INFO_NONE ? 0 : 1,
                                  rgb ? colour : QColor());
}
void HookRecheckWatch() {
  if (CANSimulatorForm) CANSimulatorForm->RecheckWatch();
}
void HookGoToAction(int line) {
  if (!CANSimulatorForm) return;
  CANSimulatorForm->ShowAutomationTab();
  CANSimulatorForm->ScrollToAction(line + 1);
}
void HookGoToSignal(int n) {
  if (!CANSimulatorForm) return;
  CANSimulatorForm->PageControl1->setCurrentWidget(CANSimulatorForm->TS_Signals);
  // Signals are numbered from 0 on both sides, so no offset is added here.
  CANSimulatorForm->ShowSelectedSignal(n);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TCanSimGrid::TCanSimGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {
  // The grid begins without data rows and routes painting and editing through the delegate; a
  // callback left unset keeps Qt's normal behaviour.
  setItemDelegate(new CellDelegate(this));
  // Without tracking, Qt reports moves only while a button is held, and mouseMove would not be
  // called for plain hovering.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Double-click is not among the triggers, which leaves it to the dblClick callback.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // Columns are known by number in the callbacks and in the stored widths, so the user may resize
  // them but not reorder them.
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setStretchLastSection(false);
  setWordWrap(false);
}

// Rows count from 1, as in SetCell. A cell that was never filled has no item and reads as empty
// text.
QString TCanSimGrid::Cell(int col, int row) const {
  const QTableWidgetItem* it = item(row - 1, col);
  return it ? it->text() : QString();
}

void TCanSimGrid::SetCell(int col, int row, const QString& text) {
  // Cells outside the table are ignored, so the rows must exist before they are filled.
  if (row < 1 || row > rowCount() || col < 0 || col >= columnCount()) return;
  QTableWidgetItem* it = item(row - 1, col);
  if (!it) {
    it = new QTableWidgetItem;
    // Column 0 holds the line number and must not be edited. The flag is set before the item joins
    // the table, so it raises no change signal.
    if (col == 0) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    setItem(row - 1, col, it);
  }
  // Setting text raises itemChanged, which the form treats as an edit. Skipping equal text avoids
  // needless calls and repaints.
  if (it->text() != text) it->setText(text);
}

void TCanSimGrid::mousePressEvent(QMouseEvent* e) {
  // The cell is looked up before Qt handles the press, since that may select, scroll or open an
  // editor. The callback comes last and so sees the new selection; outside the cells it gets -1
  // for row and column.
  QModelIndex index = indexAt(e->position().toPoint());
  QTableWidget::mousePressEvent(e);
  if (mouseDown) mouseDown(index.isValid() ? index.row() + 1 : -1, index.isValid() ? index.column() : -1, e);
}

void TCanSimGrid::mouseReleaseEvent(QMouseEvent* e) {
  QModelIndex index = indexAt(e->position().toPoint());
  QTableWidget::mouseReleaseEvent(e);
  if (mouseUp) mouseUp(index.isValid() ? index.row() + 1 : -1, index.isValid() ? index.column() : -1, e);
}

void TCanSimGrid::mouseMoveEvent(QMouseEvent* e) {
  QModelIndex index = indexAt(e->position().toPoint());
  QTableWidget::mouseMoveEvent(e);
  if (mouseMove) mouseMove(index.isValid() ? index.row() + 1 : -1, index.isValid() ? index.column() : -1, e);
}

void TCanSimGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  QModelIndex index = indexAt(e->position().toPoint());
  // A callback that returns true has used the double-click, and Qt does not see it. False, or a
  // position outside the cells, leaves it to Qt.
  if (index.isValid() && dblClick && dblClick(index.row() + 1, index.column())) {
    e->accept();
    return;
  }
  QTableWidget::mouseDoubleClickEvent(e);
}

void TCanSimGrid::keyPressEvent(QKeyEvent* e) {
  // The callback sees keys first and returns true for those it has handled. The rest go on to Qt
  // for navigation and for starting an edit.
  if (keyDown && keyDown(e)) return;
  QTableWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
TCANSimulatorForm::TCANSimulatorForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("CANSimulatorForm");
  setWindowTitle("CAN Message Generator / Bus Simulator");
  resize(1300, 600);   // both grids at their initial column widths fit
  for (int& r : LayoutRow) r = -1;
  Layout.selected = -1;

  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // Only this row has a stretch factor, so extra height goes to the pages and controls while the
  // info line keeps its own height.
  outer->addLayout(top, 1);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  top->addWidget(PageControl1, 1);

  TS_Signals = new QWidget;
  TS_Signals->setObjectName("TS_Signals");
  auto* sl = new QVBoxLayout(TS_Signals);
  SG_SignalTable = new TCanSimGrid(16, TS_Signals);
  SG_SignalTable->setObjectName("SG_SignalTable");
  // The cells hold the user's names and expressions, which must not be translated. The tag has to
  // be in place before TranslateForm runs at the end of this constructor.
  SetComponentTag(SG_SignalTable, TAG_NO_TRANSLATE);
  for (int c = 0; c < 16; ++c) SG_SignalTable->setColumnWidth(c, kSignalWidths[c]);
  sl->addWidget(SG_SignalTable);
  PageControl1->addTab(TS_Signals, "Signals");

  TS_Automation = new QWidget;
  TS_Automation->setObjectName("TS_Automation");
  auto* al = new QVBoxLayout(TS_Automation);
  SG_ConditionalActions = new TCanSimGrid(3, TS_Automation);
  SG_ConditionalActions->setObjectName("SG_ConditionalActions");
  SetComponentTag(SG_ConditionalActions, TAG_NO_TRANSLATE);
  for (int c = 0; c < 3; ++c) SG_ConditionalActions->setColumnWidth(c, kActionWidths[c]);
  al->addWidget(SG_ConditionalActions, 3);
  auto* buttons = new QHBoxLayout;
  for (int k = 0; k < 3; ++k) {
    Btn_User[k] = new QPushButton(QString("button %1").arg(k + 1), TS_Automation);
    Btn_User[k]->setObjectName(QString("Btn_User%1").arg(k + 1));
    Btn_User[k]->setToolTip("programmable button; left-click to execute, right-click to edit");
    // A push button reports only left clicks by itself. The filter lets eventFilter pass on the
    // right click and the modifier keys too.
    Btn_User[k]->installEventFilter(this);
    buttons->addWidget(Btn_User[k]);
  }
  al->addLayout(buttons);
  auto makeConsole = [this](QWidget* parent, const char* name) {
    auto* e = new QTextEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    // A console row has to stay on one line, or the columns would no longer stand below each
    // other.
    e->setLineWrapMode(QTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f("Courier New");
    f.setStyleHint(QFont::Monospace);
    e->setFont(f);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    SetComponentTag(e, TAG_NO_TRANSLATE);
    // The menu is created further down, so the lambda reads the member when the user right-clicks
    // and not now. Both consoles share that menu.
    connect(e, &QWidget::customContextMenuRequested, this, [this] { PM_AutomationLog->popup(QCursor::pos()); });
    return e;
  };
  Ed_AutomationLog = makeConsole(TS_Automation, "Ed_AutomationLog");
  al->addWidget(Ed_AutomationLog, 2);
  PageControl1->addTab(TS_Automation, "Automation");

  TS_Console = new QWidget;
  TS_Console->setObjectName("TS_Console");
  auto* cl = new QVBoxLayout(TS_Console);
  Ed_FullScreenConsole = makeConsole(TS_Console, "Ed_FullScreenConsole");
  cl->addWidget(Ed_FullScreenConsole);
  PageControl1->addTab(TS_Console, "Console (full screen)");

  // The controls on the right.
  auto* right = new QGridLayout;
  top->addLayout(right);
  auto button = [this](const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  Btn_Run = button("Run", "Btn_Run");
  Btn_Stop = button("Stop", "Btn_Stop");
  // Nothing is running yet when the window is built.
  Btn_Stop->setEnabled(false);
  Btn_AddSignal = button("Add Signal(s) ...", "Btn_AddSignal");
  Btn_RemoveSignal = button("Remove Signal", "Btn_RemoveSignal");
  Btn_More = button("More ...", "Btn_More");
  Btn_Help = button("&Help", "Btn_Help");
  right->addWidget(Btn_Run, 0, 0);
  right->addWidget(Btn_Stop, 0, 1);
  right->addWidget(Btn_AddSignal, 1, 0, 1, 2);
  right->addWidget(Btn_RemoveSignal, 2, 0, 1, 2);
  right->addWidget(Btn_More, 3, 0);
  right->addWidget(Btn_Help, 3, 1);
  Chk_Simulate = new QCheckBox("Inject values into simulation", this);
  Chk_Simulate->setObjectName("Chk_Simulate");
  Chk_TxOnCAN = new QCheckBox("Send on 'real' CAN bus", this);
  Chk_TxOnCAN->setObjectName("Chk_TxOnCAN");
  Chk_TxOnCAN->setToolTip("transmit generated signals via the installed CAN bus interface");
  right->addWidget(Chk_Simulate, 4, 0, 1, 2);
  right->addWidget(Chk_TxOnCAN, 5, 0, 1, 2);
  auto* interval = new QHBoxLayout;
  interval->addWidget(new QLabel("Update interval:", this));
  // This start value matches the timer's 100 ms below; FormShow replaces it with the engine's
  // interval if that is more than 4 ms.
  Ed_UpdateInterval = new QLineEdit("100", this);
  Ed_UpdateInterval->setObjectName("Ed_UpdateInterval");
  Ed_UpdateInterval->setMaximumWidth(50);
  interval->addWidget(Ed_UpdateInterval);
  interval->addWidget(new QLabel("ms", this));
  right->addLayout(interval, 6, 0, 1, 2);
  Lab_SelectedName = new QLabel(this);
  Lab_SelectedName->setObjectName("Lab_SelectedName");
  Ed_SelectedValue = new QLineEdit(this);
  Ed_SelectedValue->setObjectName("Ed_SelectedValue");
  Ed_SelectedValue->setReadOnly(true);
  right->addWidget(Lab_SelectedName, 7, 0, 1, 2);
  right->addWidget(Ed_SelectedValue, 8, 0, 1, 2);
  ValueSlider1 = new QSlider(Qt::Vertical, this);
  ValueSlider1->setObjectName("ValueSlider1");
  ValueSlider1->setRange(0, 100);
  ValueSlider1->setInvertedAppearance(true);   // position 0 at the top: the maximum
  // Goes with the inverted look: without it, the wheel and the arrow keys would move the handle
  // against their direction.
  ValueSlider1->setInvertedControls(true);
  SB_MsgLayout = new QScrollArea(this);
  SB_MsgLayout->setObjectName("SB_MsgLayout");
  Img_MsgLayout = new QLabel;
  Img_MsgLayout->setObjectName("Img_MsgLayout");
  // Labels and line edits have no click signal, so presses on this picture and on the info line
  // are caught in eventFilter.
  Img_MsgLayout->installEventFilter(this);
  SB_MsgLayout->setWidget(Img_MsgLayout);
  SB_MsgLayout->setMinimumWidth(240);
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(ValueSlider1);
  sliderRow->addWidget(SB_MsgLayout, 1);
  right->addLayout(sliderRow, 9, 0, 1, 2);
  right->setRowStretch(9, 1);
  Lab_MessageInfo = new QLabel("0 messages sent", this);
  Lab_MessageInfo->setObjectName("Lab_MessageInfo");
  // Long text wraps within the width limit below instead of widening the whole right-hand column.
  Lab_MessageInfo->setWordWrap(true);
  Lab_MessageInfo->setMaximumWidth(260);
  right->addWidget(Lab_MessageInfo, 10, 0, 1, 2);

  Ed_InfoOrWideCellDuplicate = new QLineEdit(this);
  Ed_InfoOrWideCellDuplicate->setObjectName("Ed_InfoOrWideCellDuplicate");
  Ed_InfoOrWideCellDuplicate->setReadOnly(true);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  Ed_InfoOrWideCellDuplicate->setFont(courier);
  Ed_InfoOrWideCellDuplicate->installEventFilter(this);
  SetComponentTag(Ed_InfoOrWideCellDuplicate, TAG_NO_TRANSLATE);
  outer->addWidget(Ed_InfoOrWideCellDuplicate);

  // The timer is only created here. FormShow starts it and closeEvent stops it.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);

  // Menus.
  PM_AddSignal = new QMenu(this);
  PM_AddSignal->setObjectName("PM_AddSignal");
  PM_CopyFromVariable = PM_AddSignal->addMenu("Copy signal from KLV display variable");
  PM_CopyFromVariable->setObjectName("MI_CopySignalFromKLVVariable");
  PM_AddSignal->addAction("Copy ALL signals from KLV display variables", this,
                          &TCANSimulatorForm::MI_CopyAllSignalsFromKLVVariablesClick)
      ->setObjectName("MI_CopyAllSignalsFromKLVVariables");
  PM_AddSignal->addAction("Copy signal from CAN database", this, &TCANSimulatorForm::MI_CopySignalFromDBCClick)
      ->setObjectName("MI_CopySignalFromDBC");
  PM_AddSignal->addAction("Create new signal", this, &TCANSimulatorForm::MI_CreateNewSignalClick)
      ->setObjectName("MI_CreateNewSignal");

  PM_More = new QMenu(this);
  PM_More->setObjectName("PM_More");
  PM_More->addAction("Load definitions from file", this, &TCANSimulatorForm::MI_LoadDefsClick)
      ->setObjectName("MI_LoadDefs");
  PM_More->addAction("Save definitions as file", this, &TCANSimulatorForm::MI_SaveDefsClick)
      ->setObjectName("MI_SaveDefs");
  PM_RecentFiles = PM_More->addMenu("Recently used test definitions");
  PM_RecentFiles->setObjectName("MI_RecentFiles");
  for (int k = 0; k < 4; ++k) {
    // The number is captured by value, because the loop variable is gone by the time the entry is
    // chosen.
    MI_RecentFile[k] = PM_RecentFiles->addAction(QString::number(k + 1), this, [this, k] { MI_RecentFileClick(k); });
    MI_RecentFile[k]->setObjectName(QString("MI_RecentFile%1").arg(k + 1));
    MI_RecentFile[k]->setCheckable(true);
  }
  PM_RecentFiles->addAction("&Clear list", this, &TCANSimulatorForm::MI_ClearListOfRecentFilesClick)
      ->setObjectName("MI_ClearListOfRecentFiles");
  PM_More->addSeparator();
  PM_More->addAction("Remove all signals", this, &TCANSimulatorForm::MI_RemoveAllClick)->setObjectName("MI_RemoveAll");
  PM_More->addAction("Generate stimuli for ALL signals", this, &TCANSimulatorForm::MI_GenerateStimuliForAllSignalsClick)
      ->setObjectName("MI_GenerateStimuliForAllSignals");
  PM_More->addAction("Set transmit intervals for ALL signals", this,
                     &TCANSimulatorForm::MI_SetTxIntervalForAllSignalsClick)
      ->setObjectName("MI_SetTxIntervalForAllSignals");
  PM_More->addSeparator();
  // Makes a tickable entry for one bit of the engine's options. Choosing it flips the bit and does
  // not copy the tick, so tick and bit must agree before the menu opens.
  auto option = [this](const char* text, const char* name, int bit) {
    QAction* a = PM_More->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [bit] { CanSim.options ^= bit; });
    return a;
  };
  MI_SendFDwithBitrateSwitch = option("If message payload exceeds 8 bytes, send 'CAN FD with bitrate switch'",
                                      "MI_SendFDwithBitrateSwitch", CANSIM_OPT_FD_BRS);
  MI_StartDisplaySimulationToo =
      option("RUN-button not only starts/resumes the CAN simulator, but also the display application",
             "MI_StartDisplaySimulationToo", CANSIM_OPT_RUN_DISPLAY);
  MI_StopDisplaySimulationToo =
      option("STOP-button not only pauses the CAN simulator, but also the display application",
             "MI_StopDisplaySimulationToo", CANSIM_OPT_STOP_DISPLAY);
  MI_DisplaySimulationStopsCANSimulator = option("Breakpoints in the display application also stop the CAN simulator",
                                                 "MI_DisplaySimulationStopsCANSimulator", CANSIM_OPT_PAUSE_ON_DISPLAY_BP);
  connect(PM_More, &QMenu::aboutToShow, this, &TCANSimulatorForm::PM_MorePopup);

  PM_ProgButtons = new QMenu(this);
  PM_ProgButtons->setObjectName("PM_ProgButtons");
  // The disabled entries in this menu only display text; the title and the evaluated line cannot
  // be chosen.
  MI_ProgBtn_Title = PM_ProgButtons->addAction("Programmable Button:");
  MI_ProgBtn_Title->setObjectName("MI_ProgBtn_Title");
  MI_ProgBtn_Title->setEnabled(false);
  MI_ProgBtn_Caption = PM_ProgButtons->addAction("Caption:", this, &TCANSimulatorForm::MI_ProgBtn_CaptionClick);
  MI_ProgBtn_Caption->setObjectName("MI_ProgBtn_Caption");
  MI_ProgBtn_OnClick = PM_ProgButtons->addAction("OnClick:", this, &TCANSimulatorForm::MI_ProgBtn_OnClickClick);
  MI_ProgBtn_OnClick->setObjectName("MI_ProgBtn_OnClick");
  MI_ProgBtn_Evaluated = PM_ProgButtons->addAction("Evaluated:");
  MI_ProgBtn_Evaluated->setObjectName("MI_ProgBtn_Evaluated");
  MI_ProgBtn_Evaluated->setEnabled(false);
  PM_ProgButtons->addAction("&Help", this, [] { OpenHelpTopic(334); })->setObjectName("MI_ProgBtn_Help");

  PM_ConditionalActions = new QMenu(this);
  PM_ConditionalActions->setObjectName("PM_ConditionalActions");
  MI_CA_ToggleBreakpoint =
      PM_ConditionalActions->addAction("toggle breakpoint", this, &TCANSimulatorForm::MI_CA_ToggleBreakpointClick);
  MI_CA_ToggleBreakpoint->setObjectName("MI_CA_ToggleBreakpoint");
  MI_CA_ToggleBreakpoint->setCheckable(true);
  MI_CA_HelpOnKeyword = PM_ConditionalActions->addAction("&Help", this, [] { OpenHelpTopic(333); });
  MI_CA_HelpOnKeyword->setObjectName("MI_CA_HelpOnKeyword");
  connect(PM_ConditionalActions, &QMenu::aboutToShow, this, &TCANSimulatorForm::PM_ConditionalActionsPopup);

  PM_Signals = new QMenu(this);
  PM_Signals->setObjectName("PM_Signals");
  MI_Signals_FindAll = PM_Signals->addAction("Find all", this, &TCANSimulatorForm::MI_Signals_FindAllClick);
  MI_Signals_FindAll->setObjectName("MI_Signals_FindAll");
  PM_Signals->addAction("&Help", this, [] { OpenHelpTopic(332); })->setObjectName("MI_Signals_Help");

  PM_AutomationLog = new QMenu(this);
  PM_AutomationLog->setObjectName("PM_AutomationLog");
  PM_AutomationLog->addAction("&Clear Screen", this, &TCANSimulatorForm::MI_ClearConsoleScreenClick)
      ->setObjectName("MI_ClearConsoleScreen");
  PM_AutomationLog->addAction("Toggle '&Full Screen' display", this,
                              &TCANSimulatorForm::MI_TextConsole_ToggleFullScreenClick)
      ->setObjectName("MI_TextConsole_ToggleFullScreen");
  PM_AutomationLog->addAction("&Help on the Text Console window", this, [] { OpenHelpTopic(335); })
      ->setObjectName("MI_HelpOnTextConsole");

  // Signals.
  SG_SignalTable->drawCell = [this](QPainter* p, const QRect& r, int row, int col, bool sel) {
    SG_SignalTableDrawCell(p, r, row, col, sel);
  };
  SG_SignalTable->mouseDown = [this](int row, int col, QMouseEvent*) {
    // Both members become -1 when the press lands outside the cells.
    MouseDownCol = col;
    MouseDownRow = row;
  };
  SG_SignalTable->mouseUp = [this](int row, int col, QMouseEvent* e) {
    SG_SignalTableMouseUp(col, row, e->button(), e->position().toPoint());
  };
  // Comes for texts written with SetCell as well as for the user's edits, so the handler is also
  // reached while the program fills the grid. Qt's row from 0 is turned into the grid's row from
  // 1.
  connect(SG_SignalTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    SG_SignalTableSetEditText(it->column(), it->row() + 1, it->text());
  });
  connect(SG_SignalTable, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    // Selections that the program causes while it fills the grid are not the user's. Row -1 means
    // there is no current cell, for instance after the rows were removed.
    if (!Filling && row >= 0) SG_SignalTableSelectCell(col, row + 1);
  });
  SG_SignalTable->dblClick = [this](int row, int col) {
    // Only the expression column reacts to a double-click; false hands the others back to Qt.
    if (col != 3) return false;
    SG_SignalTableDblClick(col, row);
    return true;
  };

  SG_ConditionalActions->drawCell = [this](QPainter* p, const QRect& r, int row, int col, bool sel) {
    SG_ConditionalActionsDrawCell(p, r, row, col, sel);
  };
  // The action grid refreshes a cell when editing begins, so the editor can start from a text that
  // differs from the painted one.
  SG_ConditionalActions->getEditText = [this](int row, int col) { SG_ConditionalActionsGetEditText(col, row); };
  SG_ConditionalActions->keyDown = [this](QKeyEvent* e) { return SG_ConditionalActionsKeyDown(e); };
  SG_ConditionalActions->mouseDown = [this](int row, int col, QMouseEvent*) {
    MouseDownCol = col;
    MouseDownRow = row;
    // MenuLine is an index into the actions from 0, so row 3 gives 2, and -1 stands for a press
    // outside the lines. It is set on the press, before the release can open a menu.
    MenuLine = row >= 1 ? row - 1 : -1;
  };
  SG_ConditionalActions->mouseMove = [this](int row, int col, QMouseEvent* e) {
    SG_ConditionalActionsMouseMove(col, row, e->position().toPoint());
  };
  SG_ConditionalActions->mouseUp = [this](int row, int col, QMouseEvent* e) {
    SG_ConditionalActionsMouseUp(col, row, e->button(), e->position().toPoint());
  };
  connect(SG_ConditionalActions, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    SG_ConditionalActionsSetEditText(it->column(), it->row() + 1, it->text());
  });

  connect(Btn_Run, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_RunClick);
  connect(Btn_Stop, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_StopClick);
  connect(Btn_AddSignal, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_AddSignalClick);
  connect(Btn_RemoveSignal, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_RemoveSignalClick);
  connect(Btn_More, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_MoreClick);
  connect(Btn_Help, &QPushButton::clicked, this, &TCANSimulatorForm::Btn_HelpClick);
  // The clicked signal comes only from the user. FormShow can therefore set both boxes from the
  // engine's options without running their handlers.
  connect(Chk_Simulate, &QCheckBox::clicked, this, &TCANSimulatorForm::Chk_SimulateClick);
  connect(Chk_TxOnCAN, &QCheckBox::clicked, this, &TCANSimulatorForm::Chk_TxOnCANClick);
  // Emitted on Return or when the field loses the focus, so half-typed numbers are not taken as
  // the interval.
  connect(Ed_UpdateInterval, &QLineEdit::editingFinished, this, &TCANSimulatorForm::Ed_UpdateIntervalDone);
  // Unlike clicked, this signal and the page change below are also raised when the program itself
  // sets the value or the page.
  connect(ValueSlider1, &QSlider::valueChanged, this, &TCANSimulatorForm::ValueSlider1Change);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TCANSimulatorForm::PageControl1Change);
  connect(Timer1, &QTimer::timeout, this, &TCANSimulatorForm::Timer1Timer);

  // F1 opens the topic of the grid or console with the focus (the window's own is 331).
  SG_SignalTable->setProperty("HelpContext", 332);
  SG_ConditionalActions->setProperty("HelpContext", 333);
  for (QWidget* b : Btn_User) b->setProperty("HelpContext", 334);
  Ed_AutomationLog->setProperty("HelpContext", 335);
  Ed_FullScreenConsole->setProperty("HelpContext", 335);
  // Runs after the widgets and menus exist, since it walks the form's controls. FormCreate follows
  // because it keeps the window title as SavedCaption.
  TranslateForm(this);
  FormCreate();
}

TCANSimulatorForm::~TCANSimulatorForm() {
  // Whoever deletes the window, the hooks then find null and not a dangling pointer. The test
  // leaves the pointer alone if it refers to another instance.
  if (CANSimulatorForm == this) CANSimulatorForm = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation, showing, closing.

void TCANSimulatorForm::FormCreate() {
  SavedCaption = windowTitle();
  Undo = {};
  Undo.col = Undo.row = -1;
  IniFile& ini = ToolSettings_File();
  // Only a place kept in the settings is taken; without one the window opens beside the main window.
  if (ini.ValueExists(kSection, "Left") || ini.ValueExists(kSection, "Top")) {
    // If only one of the two keys is stored, the other coordinate keeps its current value.
    int left = ini.ReadInteger(kSection, "Left", x());
    int topPos = ini.ReadInteger(kSection, "Top", y());
    // Keeps a stored position reachable when the desktop has become smaller. On a desktop from 0
    // to 1920, a stored 2500 becomes 1888, leaving 32 pixels in view, and -300 becomes -5.
    left = std::max(DesktopArea.left - 5, std::min(left, DesktopArea.right - 32));
    topPos = std::max(DesktopArea.top - 5, std::min(topPos, DesktopArea.bottom - 32));
    move(left, topPos);
  }
  // Missing keys leave the size set in the constructor. The window is not visible yet, so this
  // does not trigger the resizing caption.
  resize(ini.ReadInteger(kSection, "Width", width()), ini.ReadInteger(kSection, "Height", height()));
  for (int c = 0; c < SG_SignalTable->columnCount(); ++c)
    SG_SignalTable->setColumnWidth(
        c, ini.ReadInteger(kSection, "SignalTableColWidth" + std::to_string(c), SG_SignalTable->columnWidth(c)));
  for (int c = 0; c < SG_ConditionalActions->columnCount(); ++c)
    SG_ConditionalActions->setColumnWidth(
        c, ini.ReadInteger(kSection, "AutomationTableColWidth" + std::to_string(c),
                           SG_ConditionalActions->columnWidth(c)));
  FramesPassedOn = 0;
  CaptionRefreshCountdown = 0;
}

// The grids' headings are no controls the form's translation walks: they follow the language here.
void TCANSimulatorForm::ApplyHeadings() {
  // TranslateString returns UTF-8 text, so it is converted explicitly.
  QStringList headings;
  for (const char* h : kSignalHeadings) headings << QString::fromUtf8(TranslateString(h));
  SG_SignalTable->setHorizontalHeaderLabels(headings);
  SG_ConditionalActions->setHorizontalHeaderLabels({"Nr", QString::fromUtf8(TranslateString("IF.. (event, condition)")),
                                                    QString::fromUtf8(TranslateString("THEN.. (reaction, interpreter commands)"))});
}

// Runs for each show event and not just the first, so it refreshes the controls from the engine's
// present state and must stay repeatable.
void TCANSimulatorForm::FormShow() {
  // Filling is a counter, not a flag, so guarded sections can nest. While it is above 0, a change
  // of the current signal cell is ignored.
  ++Filling;
  if (CanSim.updateIntervalMs > 4) Ed_UpdateInterval->setText(QString::number(CanSim.updateIntervalMs));
  --Filling;
  // Called by hand, because setText does not raise the editingFinished signal that the field is
  // connected to.
  Ed_UpdateIntervalChange();
  // The automation page opens first only when there are no signals and the first action has an IF
  // text. An empty simulation therefore opens on the signals page.
  bool signalsTab = CanSim.signalCount > 0 || CanSim.actions[0].ifText[0] == 0;
  PageControl1->setCurrentWidget(signalsTab ? TS_Signals : TS_Automation);
  // The page-change signal is not raised if the chosen page was already current, so the captions
  // are set here in any case.
  ApplyTabCaptions();
  Chk_Simulate->setChecked(CanSim.options & CANSIM_OPT_INJECT);
  Chk_TxOnCAN->setChecked(CanSim.options & CANSIM_OPT_SEND);
  ++Filling;
  // Done on each show, so a changed language appears when the window is opened again.
  ApplyHeadings();
  // No heading is cut: a column the user has not sized is at least as wide as its heading.
  const IniFile& ini = ToolSettings_File();
  for (QTableWidget* grid : {static_cast<QTableWidget*>(SG_SignalTable), static_cast<QTableWidget*>(SG_ConditionalActions)})
    for (int c = 0; c < grid->columnCount(); ++c) {
      const std::string key = (grid == SG_SignalTable ? "SignalTableColWidth" : "AutomationTableColWidth") + std::to_string(c);
      // A stored width wins even if it is narrower than the heading. FormClose stores the widths
      // of all columns together, so after that none of them is widened here.
      if (!ini.ValueExists(kSection, key))
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)));
    }
  --Filling;
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  // Frames passed on before this moment become the starting point, set before the first timer
  // tick.
  lastEngineFrames_ = CanSim.framesPassedOn;
  Timer1->start();
}

// Returns true if closing may go on. Unmodified definitions pass at once; otherwise Yes has to
// save successfully, No discards the question, and any other answer keeps the window open.
bool TCANSimulatorForm::FormCloseQuery() {
  if (!CanSim.modified) return true;
  char text[1024];
  const char* format = EnglishOrGerman(
      "The CAN-Simulation has been modified.\r\n\nDo you want to save it as\r\n\t%s ?",
      "Die CAN-Simulation wurde möglicherweise geändert.\r\n\nWollen Sie sie unter\r\n\t%s\r\n\nabspeichern ?");
  std::snprintf(text, sizeof text, format, CanSim.path);
  int answer = ShowMsgBox(text, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION, 331);
  if (answer == IDYES) {
    // The default file lies in the simulated memory card's folder, which need not exist yet.
    std::error_code error;
    // The overload with an error code does not throw. Its result is not examined, because a folder
    // that could not be made shows up as a failed save just below.
    std::filesystem::create_directories(std::filesystem::path(CanSim.path).parent_path(), error);
    if (!CanSim_SaveDefinitions(CanSim.path)) {
      // The modified flag stays set and the window stays open, so the user can read the message
      // and try again.
      ShowInfo(QString("Failed saving ") + Latin(CanSim.path), 3);
      return false;
    }
    CanSim.modified = 0;
    return true;
  }
  if (answer == IDNO) {
    // Only the flag is dropped; the definitions in memory are not reloaded. The question does not
    // come again until something sets the flag anew.
    CanSim.modified = 0;
    return true;
  }
  return false;
}

void TCANSimulatorForm::FormClose() {
  // The place is stored only when running as administrator or when the settings waive that
  // condition.
  if (!(RunningAsAdmin || ToolSettings.DontCareAboutAdminPrivileges)) return;
  // The size of a minimized or maximized window is not the one to restore, so the previous entries
  // stay, including the column widths.
  if (isMinimized() || isMaximized()) return;
  try {
    IniFile& ini = ToolSettings_File();
    ini.WriteInteger(kSection, "Left", x());
    ini.WriteInteger(kSection, "Top", y());
    ini.WriteInteger(kSection, "Width", width());
    ini.WriteInteger(kSection, "Height", height());
    for (int c = 0; c < SG_SignalTable->columnCount(); ++c)
      ini.WriteInteger(kSection, "SignalTableColWidth" + std::to_string(c), SG_SignalTable->columnWidth(c));
    for (int c = 0; c < SG_ConditionalActions->columnCount(); ++c)
      ini.WriteInteger(kSection, "AutomationTableColWidth" + std::to_string(c), SG_ConditionalActions->columnWidth(c));
    // The writes above change the settings in memory; this call puts them into the file.
    ini.Save(ToolSettings_Path());
  } catch (const std::exception&) {
    // The position is not worth a message.
  }
}

void TCANSimulatorForm::FormResize() {
  CaptionCountdown = 20;
  // Built from the saved caption and not from the current title, so a series of resize events does
  // not pile up texts.
  setWindowTitle(SavedCaption + QString(" : Resizing.. %1 * %2 Pixels").arg(width()).arg(height()));
  ShowSelectedSignal(SelectedSignal);
}

// The query comes first, since a refusal must leave the window open with its timer running. On
// acceptance Qt merely hides the window, and the next HookShow displays the same object again.
void TCANSimulatorForm::closeEvent(QCloseEvent* e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  FormClose();
  Timer1->stop();
  e->accept();
}

void TCANSimulatorForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Sizes set before the window is visible come from the constructor and FormCreate, not from the
  // user, and must not change the caption.
  if (isVisible()) FormResize();
}

void TCANSimulatorForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

bool TCANSimulatorForm::eventFilter(QObject* watched, QEvent* e) {
  for (int k = 0; k < 3; ++k)
    if (watched == Btn_User[k] && e->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(e);
      // Letting go outside the button cancels the action, as with an ordinary click.
      if (Btn_User[k]->rect().contains(m->position().toPoint())) {
        // Returning true keeps the release from the button, which would otherwise stay drawn as
        // pressed.
        Btn_User[k]->setDown(false);
        UserButtonMouseUp(k, m->button(), m->modifiers());
        return true;
      }
    }
  if (watched == Img_MsgLayout && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    Img_MsgLayoutMouseDown(int(m->position().x()), int(m->position().y()));
    return true;
  }
  // The press is not consumed, so the line edit can still place its cursor and select text.
  if (watched == Ed_InfoOrWideCellDuplicate && e->type() == QEvent::MouseButtonPress) Ed_InfoOrWideCellDuplicateClick();
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Tabs and help.

void TCANSimulatorForm::ApplyTabCaptions() {
  // The console page counts as "not signals" here and shows the same line captions as the
  // automation page.
  bool signalsTab = PageControl1->currentWidget() == TS_Signals;
  Btn_AddSignal->setText(TranslateString(signalsTab ? "Add Signal(s) ..." : "Insert Line"));
  Btn_RemoveSignal->setText(TranslateString(signalsTab ? "Remove Signal" : "Remove Line"));
}

void TCANSimulatorForm::PageControl1Change() {
  ApplyTabCaptions();
  CanSim.screenChanged = 1;
}

void TCANSimulatorForm::Btn_HelpClick() { OpenHelpTopic(331); }

// ---------------------------------------------------------------------------------------------

void CanSimulatorForm_Install() {
  CanSimWindow.isVisible = HookIsVisible;
  CanSimWindow.show = HookShow;
  CanSimWindow.close = HookClose;
  CanSimWindow.infoLine = HookInfoLine;
  CanSimWindow.goToAction = HookGoToAction;
  CanSimWindow.goToSignal = HookGoToSignal;
  CanSimWindow.recheckWatch = HookRecheckWatch;
}

void CanSimulatorForm_Destroy() {
  // The hooks are removed before the window is deleted, so the engine cannot call into a window
  // that is being taken apart. Deleting a null pointer is harmless if it was never shown.
  CanSimWindow.isVisible = nullptr;
  CanSimWindow.show = nullptr;
  CanSimWindow.close = nullptr;
  CanSimWindow.infoLine = nullptr;
  CanSimWindow.goToAction = nullptr;
  CanSimWindow.goToSignal = nullptr;
  CanSimWindow.recheckWatch = nullptr;
  delete CANSimulatorForm;
  CANSimulatorForm = nullptr;
}
