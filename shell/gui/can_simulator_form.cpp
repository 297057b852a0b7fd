#include "shell/gui/can_simulator_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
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
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "can/can_simulator.h"
#include "candb/candb_signal_table.h"
#include "candb/gui/msg_layout_view.h"
#include "design/pages/gui/text_fit.h"
#include "design/project/project_services.h"
#include "link/editor_helpers.h"
#include "link/page_checks.h"
#include "link/sim_host.h"
#include "platform/ini_file.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/run_commands.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"

TCANSimulatorForm* CANSimulatorForm = nullptr;

namespace {
constexpr const char* kSection = "CANSimulatorWindow";
const QColor kLightRed(255, 192, 192), kLightGreen(192, 255, 192), kGrey(208, 208, 208);
constexpr int kSignalWidths[16] = {20, 131, 90, 78, 86, 84, 37, 36, 38, 56, 54, 51, 59, 50, 51, 20};
constexpr int kActionWidths[3] = {32, 329, 598};
const char* const kSignalHeadings[16] = {"Nr",     "Name",  "Current value", "Expression (Stimulus)", "TX cycle(ms)",
                                         "Message ID", "Bus", "LSBit", "nBits", "Byte order", "Data type", "Factor",
                                         "Offset", "MinValue", "MaxValue", "Multiplexer"};

QString Latin(const char* text) { return QString::fromLatin1(text); }
QByteArray Bytes(const QString& text) { return text.toLatin1(); }

// Numbers as the window shows them: "0.0####" (one to five decimals), "0.0###" and "####0".
QString FormatFixed(double v, int minDecimals, int maxDecimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", maxDecimals, v);
  char* dot = std::strchr(text, '.');
  if (dot) {
    char* end = text + std::strlen(text) - 1;
    while (end > dot + minDecimals && *end == '0') *end-- = 0;
    if (end == dot) *end = 0;
  }
  if (std::strcmp(text, "-0") == 0 || std::strcmp(text, "-0.0") == 0) return minDecimals ? "0.0" : "0";
  return Latin(text);
}

void CopyText(char* dest, int size, const QString& text) {
  std::snprintf(dest, size_t(size), "%s", Bytes(text).constData());
}

// An integer the way the platform's string-to-integer conversion reads it; false when it cannot.
bool ReadInteger(const QString& text, int* out) {
  QString t = text.trimmed();
  bool ok = false;
  int v = t.toInt(&ok, 10);
  if (!ok && (t.startsWith("0x") || t.startsWith("0X"))) v = t.mid(2).toInt(&ok, 16);
  else if (!ok && t.startsWith('$')) v = t.mid(1).toInt(&ok, 16);
  if (ok) *out = v;
  return ok;
}

void DrawCross(QPainter* p, const QRect& r, const QColor& colour) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(colour, 3));
  QRect in = r.adjusted(4, 4, -4, -4);
  p->drawLine(in.topLeft(), in.bottomRight());
  p->drawLine(in.bottomLeft(), in.topRight());
  p->restore();
}

void DrawFrame(QPainter* p, const QRect& r, const QColor& colour) {
  p->save();
  p->setPen(QPen(colour, 2));
  p->setBrush(Qt::NoBrush);
  p->drawRect(r.adjusted(1, 1, -1, -1));
  p->restore();
}

void DrawCellText(QPainter* p, const QRect& r, const QString& text, const QColor& colour) {
  p->save();
  p->setClipRect(r.adjusted(1, 1, -1, -1));
  p->setPen(colour);
  p->drawText(r.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  p->restore();
}

class CellDelegate : public QStyledItemDelegate {
public:
  explicit CellDelegate(TCanSimGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (grid_->drawCell)
      grid_->drawCell(p, option.rect, index.row() + 1, index.column(), option.state & QStyle::State_Selected);
    else
      QStyledItemDelegate::paint(p, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (grid_->getEditText) grid_->getEditText(index.row() + 1, index.column());
    QStyledItemDelegate::setEditorData(editor, index);
  }

private:
  TCanSimGrid* grid_;
};

// The rich-text view of the console: one paragraph per row, each run of cells with the same colours
// and style as one piece of text in those colours and that style.
void FillConsoleDocument(QTextDocument* doc) {
  doc->clear();
  QFont font("Courier New", 11);
  font.setStyleHint(QFont::Monospace);
  doc->setDefaultFont(font);
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  for (int y = 0; y < CANSIM_CONSOLE_ROWS; ++y) {
    if (y) cursor.insertBlock();
    int last = CANSIM_CONSOLE_COLS - 1;
    // Trailing blanks on the default background are left out.
    while (last >= 0 && (CanSim.console[y][last].ch == 0 || CanSim.console[y][last].ch == ' ') &&
           CanSim.console[y][last].bg == 0xFFFF && !(CanSim.console[y][last].style & 0x2))
      --last;
    int x = 0;
    while (x <= last) {
      const CanSim_ConsoleCell& c = CanSim.console[y][x];
      QString run;
      int end = x;
      while (end <= last && CanSim.console[y][end].fg == c.fg && CanSim.console[y][end].bg == c.bg &&
             CanSim.console[y][end].style == c.style) {
        uint8_t ch = CanSim.console[y][end].ch;
        run += QChar(ch ? ch : ' ');
        ++end;
      }
      QTextCharFormat format;
      format.setForeground(CanSimConsoleColour(CanSimConsoleColourIndex(c.fg)));
      format.setBackground(CanSimConsoleColour(CanSimConsoleColourIndex(c.bg)));
      format.setFontWeight((c.style & 0x1) ? QFont::Bold : QFont::Normal);
      format.setFontUnderline(c.style & 0x2);
      format.setFontItalic(c.style & 0x4);
      cursor.insertText(run, format);
      x = end;
    }
  }
  cursor.endEditBlock();
}

// Engine hooks.
int HookIsVisible() { return CANSimulatorForm && CANSimulatorForm->isVisible() ? 1 : 0; }
int HookShow() {
  if (!CANSimulatorForm) CANSimulatorForm = new TCANSimulatorForm;
  CANSimulatorForm->show();
  CANSimulatorForm->raise();
  CANSimulatorForm->activateWindow();
  return CANSimulatorForm->isVisible() ? 1 : 0;
}
void HookClose() {
  if (CANSimulatorForm) CANSimulatorForm->hide();
}
void HookInfoLine(const char* text, uint32_t rgb, int kind) {
  if (!CANSimulatorForm) return;
  QColor colour(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
  if (kind == CANSIM_INFO_WATCH) {
    // The engine's watch display: the window keeps its expression current on every tick.
    // The expression is kept as far as the window's field holds it.
    size_t n = strnlen(CanSim.watchExpression, sizeof CANSimulatorForm->WatchExpression - 1);
    std::memcpy(CANSimulatorForm->WatchExpression, CanSim.watchExpression, n);
    CANSimulatorForm->WatchExpression[n] = 0;
    CANSimulatorForm->ShowInfo(Latin(text), 2);
  }
  else CANSimulatorForm->ShowInfo(Latin(text), kind == CANSIM_INFO_ERROR ? 3 : kind == CANSIM_INFO_NONE ? 0 : 1,
                                  rgb ? colour : QColor());
}
void HookGoToAction(int line) {
  if (!CANSimulatorForm) return;
  CANSimulatorForm->ShowAutomationTab();
  CANSimulatorForm->ScrollToAction(line + 1);
}
void HookGoToSignal(int n) {
  if (!CANSimulatorForm) return;
  CANSimulatorForm->PageControl1->setCurrentWidget(CANSimulatorForm->TS_Signals);
  CANSimulatorForm->ShowSelectedSignal(n);
}
}  // namespace

QColor CanSimConsoleColour(int index) {
  static const QColor standard[16] = {
      QColor(0, 0, 0),       QColor(0, 0, 128),   QColor(0, 128, 0),   QColor(0, 128, 128),
      QColor(128, 0, 0),     QColor(128, 0, 128), QColor(128, 128, 0), QColor(192, 192, 192),
      QColor(128, 128, 128), QColor(0, 0, 255),   QColor(0, 255, 0),   QColor(0, 255, 255),
      QColor(255, 0, 0),     QColor(255, 0, 255), QColor(255, 255, 0), QColor(255, 255, 255)};
  if (index >= 0 && index < 16) return standard[index];
  int i = index - 16;
  if (i < 0 || i > 255) return QColor(0, 0, 0);
  int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
  return QColor(r * 255 / 7, g * 255 / 7, b * 255 / 3);
}

int CanSimConsoleColourIndex(uint16_t rgb565) {
  int r = (rgb565 >> 11) & 31, g = (rgb565 >> 5) & 63, b = rgb565 & 31;
  int r8 = r * 255 / 31, g8 = g * 255 / 63, b8 = b * 255 / 31;
  for (int i = 0; i < 16; ++i) {
    QColor c = CanSimConsoleColour(i);
    if (c.red() == r8 && c.green() == g8 && c.blue() == b8) return i;
  }
  return 16 + ((r >> 2) << 5 | (g >> 3) << 2 | (b >> 3));
}

// ---------------------------------------------------------------------------------------------
TCanSimGrid::TCanSimGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {
  setItemDelegate(new CellDelegate(this));
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setStretchLastSection(false);
  setWordWrap(false);
}

QString TCanSimGrid::Cell(int col, int row) const {
  const QTableWidgetItem* it = item(row - 1, col);
  return it ? it->text() : QString();
}

void TCanSimGrid::SetCell(int col, int row, const QString& text) {
  if (row < 1 || row > rowCount() || col < 0 || col >= columnCount()) return;
  QTableWidgetItem* it = item(row - 1, col);
  if (!it) {
    it = new QTableWidgetItem;
    if (col == 0) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    setItem(row - 1, col, it);
  }
  if (it->text() != text) it->setText(text);
}

void TCanSimGrid::mousePressEvent(QMouseEvent* e) {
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
  if (index.isValid() && dblClick && dblClick(index.row() + 1, index.column())) {
    e->accept();
    return;
  }
  QTableWidget::mouseDoubleClickEvent(e);
}

void TCanSimGrid::keyPressEvent(QKeyEvent* e) {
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
  outer->addLayout(top, 1);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  top->addWidget(PageControl1, 1);

  TS_Signals = new QWidget;
  TS_Signals->setObjectName("TS_Signals");
  auto* sl = new QVBoxLayout(TS_Signals);
  SG_SignalTable = new TCanSimGrid(16, TS_Signals);
  SG_SignalTable->setObjectName("SG_SignalTable");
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
    Btn_User[k]->installEventFilter(this);
    buttons->addWidget(Btn_User[k]);
  }
  al->addLayout(buttons);
  auto makeConsole = [this](QWidget* parent, const char* name) {
    auto* e = new QTextEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setLineWrapMode(QTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f("Courier New");
    f.setStyleHint(QFont::Monospace);
    e->setFont(f);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    SetComponentTag(e, TAG_NO_TRANSLATE);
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
  ValueSlider1->setInvertedControls(true);
  SB_MsgLayout = new QScrollArea(this);
  SB_MsgLayout->setObjectName("SB_MsgLayout");
  Img_MsgLayout = new QLabel;
  Img_MsgLayout->setObjectName("Img_MsgLayout");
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
  MI_ProgBtn_Title = PM_ProgButtons->addAction("Programmable Button:");
  MI_ProgBtn_Title->setEnabled(false);
  MI_ProgBtn_Caption = PM_ProgButtons->addAction("Caption:", this, &TCANSimulatorForm::MI_ProgBtn_CaptionClick);
  MI_ProgBtn_Caption->setObjectName("MI_ProgBtn_Caption");
  MI_ProgBtn_OnClick = PM_ProgButtons->addAction("OnClick:", this, &TCANSimulatorForm::MI_ProgBtn_OnClickClick);
  MI_ProgBtn_OnClick->setObjectName("MI_ProgBtn_OnClick");
  MI_ProgBtn_Evaluated = PM_ProgButtons->addAction("Evaluated:");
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
    MouseDownCol = col;
    MouseDownRow = row;
  };
  SG_SignalTable->mouseUp = [this](int row, int col, QMouseEvent* e) {
    SG_SignalTableMouseUp(col, row, e->button(), e->position().toPoint());
  };
  connect(SG_SignalTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    SG_SignalTableSetEditText(it->column(), it->row() + 1, it->text());
  });
  connect(SG_SignalTable, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    if (!Filling && row >= 0) SG_SignalTableSelectCell(col, row + 1);
  });
  SG_SignalTable->dblClick = [this](int row, int col) {
    if (col != 3) return false;
    SG_SignalTableDblClick(col, row);
    return true;
  };

  SG_ConditionalActions->drawCell = [this](QPainter* p, const QRect& r, int row, int col, bool sel) {
    SG_ConditionalActionsDrawCell(p, r, row, col, sel);
  };
  SG_ConditionalActions->getEditText = [this](int row, int col) { SG_ConditionalActionsGetEditText(col, row); };
  SG_ConditionalActions->keyDown = [this](QKeyEvent* e) { return SG_ConditionalActionsKeyDown(e); };
  SG_ConditionalActions->mouseDown = [this](int row, int col, QMouseEvent*) {
    MouseDownCol = col;
    MouseDownRow = row;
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
  connect(Chk_Simulate, &QCheckBox::clicked, this, &TCANSimulatorForm::Chk_SimulateClick);
  connect(Chk_TxOnCAN, &QCheckBox::clicked, this, &TCANSimulatorForm::Chk_TxOnCANClick);
  connect(Ed_UpdateInterval, &QLineEdit::textChanged, this, &TCANSimulatorForm::Ed_UpdateIntervalChange);
  connect(Ed_UpdateInterval, &QLineEdit::returnPressed, this, &TCANSimulatorForm::Ed_UpdateIntervalChange);
  connect(ValueSlider1, &QSlider::valueChanged, this, &TCANSimulatorForm::ValueSlider1Change);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TCANSimulatorForm::PageControl1Change);
  connect(Timer1, &QTimer::timeout, this, &TCANSimulatorForm::Timer1Timer);

  TranslateForm(this);
  FormCreate();
}

TCANSimulatorForm::~TCANSimulatorForm() {
  if (CANSimulatorForm == this) CANSimulatorForm = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation, showing, closing.

void TCANSimulatorForm::FormCreate() {
  SavedCaption = windowTitle();
  Undo = {};
  Undo.col = Undo.row = -1;
  IniFile& ini = ToolSettings_File();
  int left = ini.ReadInteger(kSection, "Left", x());
  int topPos = ini.ReadInteger(kSection, "Top", y());
  left = std::max(DesktopArea.left - 5, std::min(left, DesktopArea.right - 32));
  topPos = std::max(DesktopArea.top - 5, std::min(topPos, DesktopArea.bottom - 32));
  move(left, topPos);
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

void TCANSimulatorForm::FormShow() {
  ++Filling;
  if (CanSim.updateIntervalMs > 4) Ed_UpdateInterval->setText(QString::number(CanSim.updateIntervalMs));
  --Filling;
  Ed_UpdateIntervalChange();
  bool signalsTab = CanSim.signalCount > 0 || CanSim.actions[0].ifText[0] == 0;
  PageControl1->setCurrentWidget(signalsTab ? TS_Signals : TS_Automation);
  ApplyTabCaptions();
  Chk_Simulate->setChecked(CanSim.options & CANSIM_OPT_INJECT);
  Chk_TxOnCAN->setChecked(CanSim.options & CANSIM_OPT_SEND);
  ++Filling;
  QStringList headings;
  for (const char* h : kSignalHeadings) headings << h;
  SG_SignalTable->setHorizontalHeaderLabels(headings);
  SG_ConditionalActions->setHorizontalHeaderLabels(
      {"Nr", "IF.. (event, condition)", "THEN.. (reaction, interpreter commands)"});
  --Filling;
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  lastEngineFrames_ = CanSim.framesPassedOn;
  Timer1->start();
}

bool TCANSimulatorForm::FormCloseQuery() {
  if (!CanSim.modified) return true;
  char text[1024];
  const char* format = EnglishOrGerman(
      "The CAN-Simulation has been modified.\r\n\nDo you want to save it as\r\n\t%s ?",
      "Die CAN-Simulation wurde möglicherweise geändert.\r\n\nWollen Sie sie unter\r\n\t%s\r\n\nabspeichern ?");
  std::snprintf(text, sizeof text, format, CanSim.path);
  int answer = ShowMsgBox(text, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION, 331);
  if (answer == IDYES) {
    if (!CanSim_SaveDefinitions(CanSim.path)) {
      ShowInfo(QString("Failed saving ") + Latin(CanSim.path), 3);
      return false;
    }
    CanSim.modified = 0;
    return true;
  }
  if (answer == IDNO) {
    CanSim.modified = 0;
    return true;
  }
  return false;
}

void TCANSimulatorForm::FormClose() {
  if (!(RunningAsAdmin || ToolSettings.DontCareAboutAdminPrivileges)) return;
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
    ini.Save(ToolSettings_Path());
  } catch (const std::exception&) {
    // The position is not worth a message.
  }
}

void TCANSimulatorForm::FormResize() {
  CaptionCountdown = 20;
  setWindowTitle(SavedCaption + QString(" : Resizing.. %1 * %2 Pixels").arg(width()).arg(height()));
  ShowSelectedSignal(SelectedSignal);
}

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
      if (Btn_User[k]->rect().contains(m->position().toPoint())) {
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
  if (watched == Ed_InfoOrWideCellDuplicate && e->type() == QEvent::MouseButtonPress) Ed_InfoOrWideCellDuplicateClick();
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// The tick.

void TCANSimulatorForm::Timer1Timer() {
  if (!isVisible()) return;
  if (SliderHoldOffMs > 0) {
    SliderHoldOffMs -= Timer1->interval();
    CanSim.holdOffSignal = SliderHoldOffMs > 0 ? SelectedSignal : -1;
  } else {
    CanSim.holdOffSignal = -1;
  }
  CanSim_Tick();
  Btn_Stop->setEnabled(CanSim.running && !CanSim.paused);
  if (CanSim.framesPassedOn != lastEngineFrames_) {
    FramesPassedOn += CanSim.framesPassedOn - lastEngineFrames_;
    lastEngineFrames_ = CanSim.framesPassedOn;
    Lab_MessageInfo->setText(QString::number(FramesPassedOn) + " msgs sent or simulated");
  }
  bool changed = CanSim.refreshValues != 0;
  for (int s = 0; s < CanSim.signalCount && !changed; ++s)
    if (CanSim.value[s] != shownValue_[s]) changed = true;
  if (changed) {
    CanSim.refreshValues = 0;
    FillValueColumn();
    int s = SelectedSignal;
    if (s >= 0 && s < CanSim.signalCount) {
      Lab_SelectedName->setText(Latin(CanSim.signalDefs[s].varName));
      Ed_SelectedValue->setText(FormatFixed(CanSim.value[s], 1, 5));
      if (CanSim.stimulus[s][0]) SetSliderFromValue(s);
    }
  }
  QWidget* tab = PageControl1->currentWidget();
  if (tab == TS_Automation) {
    bool repaint = false;
    for (int i = 0; i < CANSIM_ACTION_LINES; ++i)
      if (CanSim.actions[i].result != ResultBitsShown[i]) {
        ResultBitsShown[i] = CanSim.actions[i].result;
        repaint = true;
      }
    if (repaint) SG_ConditionalActions->viewport()->update();
    for (int k = 0; k < 3; ++k)
      if (CanSim.buttons[k].captionDirty || CaptionRefreshCountdown == 0) {
        char caption[201];
        CanSim_EvalTextList(CanSim.buttons[k].caption, caption, 200);
        // A button without a caption text keeps its name, so that it can still be found and edited.
        Btn_User[k]->setText(CanSim.buttons[k].caption[0] ? Latin(caption) : QString("button %1").arg(k + 1));
        CanSim.buttons[k].captionDirty = 0;
      }
  } else if (tab == TS_Signals && CanSim.refreshSignals) {
    CanSim.refreshSignals = 0;
    SG_SignalTable->viewport()->update();
  }
  if (CanSim.screenChanged && (tab == TS_Automation || tab == TS_Console)) {
    RenderConsole(tab == TS_Console ? Ed_FullScreenConsole : Ed_AutomationLog);
    CanSim.screenChanged = 0;
  }
  if (InfoState == 2 && WatchExpression[0]) {
    char value[256];
    if (EvalExpressionToText(WatchExpression, value, sizeof value) == 0)
      ShowWatchValue(WatchExpression, value);
  }
  if (CaptionCountdown > 0 && --CaptionCountdown == 0) setWindowTitle(SavedCaption);
}

// ---------------------------------------------------------------------------------------------
// Signals grid.

QString TCANSimulatorForm::FormatValue(int s) const {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  bool decimals = d.type == 'F' || d.type == 'D' || d.type == 'f' || d.type == 'd' ||
                  d.factor != std::floor(d.factor) || d.offset != std::floor(d.offset);
  return decimals ? FormatFixed(CanSim.value[s], 1, 5) : FormatFixed(CanSim.value[s], 0, 0);
}

void TCANSimulatorForm::FillValueColumn() {
  ++Filling;
  for (int s = 0; s < CanSim.signalCount && s + 1 < SG_SignalTable->RowCount(); ++s) {
    SG_SignalTable->SetCell(2, s + 1, FormatValue(s));
    shownValue_[s] = CanSim.value[s];
  }
  --Filling;
}

void TCANSimulatorForm::FillSignalGrid(int resetRows) {
  ++Filling;
  TCanSimGrid* g = SG_SignalTable;
  int count = std::clamp(int(CanSim.signalCount), 0, CANSIM_MAX_SIGNALS);
  if (resetRows || g->RowCount() < count + 1) g->SetRowCount(count > 0 ? count + 1 : 2);
  int editing = g->Editing() ? g->Row() : -1;
  for (int s = 0; s < count; ++s) {
    const CANdbFileDef& d = CanSim.signalDefs[s];
    if (d.minimum >= d.maximum) CanSim.flags[s] |= CANSIM_SIG_RANGE_EMPTY;
    else CanSim.flags[s] &= ~CANSIM_SIG_RANGE_EMPTY;
    if (d.factor == 0) CanSim.flags[s] |= CANSIM_SIG_FACTOR_ZERO;
    else CanSim.flags[s] &= ~CANSIM_SIG_FACTOR_ZERO;
    int row = s + 1;
    if (row == editing) continue;
    char id[32];
    CanSim_FormatMessageId(d.idWord, id, sizeof id);
    QString cycle = QString::number(d.cycle);
    if (d.flags & 4) cycle += " (RX)";
    const QString cells[16] = {QString::number(row),
                               Latin(d.varName),
                               FormatValue(s),
                               Latin(CanSim.stimulus[s]),
                               cycle,
                               Latin(id),
                               QString::number(d.bus),
                               QString::number(d.startBit),
                               QString::number(d.nbits),
                               QString(QChar(d.byteOrder ? d.byteOrder : ' ')),
                               QString(QChar(d.type ? d.type : ' ')),
                               FormatFixed(d.factor, 1, 4),
                               FormatFixed(d.offset, 1, 4),
                               FormatFixed(d.minimum, 1, 4),
                               FormatFixed(d.maximum, 1, 4),
                               Latin(d.mux)};
    for (int c = 0; c < 16; ++c) g->SetCell(c, row, cells[c]);
    shownValue_[s] = CanSim.value[s];
    if (InfoState == 4 && g->Row() == row) Ed_InfoOrWideCellDuplicate->setText(g->Cell(g->Col(), row));
  }
  if (count == 0)
    for (int c = 0; c < 16; ++c) g->SetCell(c, 1, QString());
  --Filling;
  g->viewport()->update();
}

void TCANSimulatorForm::SG_SignalTableDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected) {
  int s = row - 1;
  bool isSignal = s >= 0 && s < CanSim.signalCount;
  int32_t f = isSignal ? CanSim.flags[s] : 0;
  QColor bg = col == 0 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  QColor fg = col == 0 ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Text);
  bool cross = false;
  if (selected && col != 0) {
    bg = palette().color(QPalette::Highlight);
    fg = palette().color(QPalette::HighlightedText);
  }
  if (isSignal && col == 3 && (f & (CANSIM_SIG_MULTIPLEXER | CANSIM_SIG_MUX_NO_MEMBERS))) bg = kGrey;
  p->fillRect(r, bg);
  DrawCellText(p, r, SG_SignalTable->Cell(col, row), fg);
  if (!isSignal) return;
  if (LayoutRow[s] >= 0) {
    uint32_t c = MsgLayout_SignalColour(LayoutRow[s]);
    DrawFrame(p, r, QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255));
  }
  if (col == 3 && (f & CANSIM_SIG_MULTIPLEXER)) {
    if (CanSim.stimulus[s][0]) {
      DrawCross(p, r, QColor(255, 128, 128));
      cross = true;
    }
  } else if (col == 3 && (f & CANSIM_SIG_MUX_NO_MEMBERS)) {
    DrawCross(p, r, QColor(255, 208, 128));
    cross = true;
  }
  if ((f & CANSIM_SIG_RANGE_EMPTY) && (col == 0 || col == 13 || col == 14)) DrawFrame(p, r, QColor(255, 0, 0));
  if ((f & CANSIM_SIG_FACTOR_ZERO) && (col == 0 || col == 11 || col == 12)) DrawFrame(p, r, QColor(255, 127, 0));
  if (col == 3 && !cross) {
    if (!(f & CANSIM_SIG_ENABLE_STIMULUS)) DrawCross(p, r, QColor(128, 128, 255));
    else if (f & CANSIM_SIG_TX_FLAG) DrawCross(p, r, QColor(128, 255, 128));
  }
}

void TCANSimulatorForm::SG_SignalTableSelectCell(int col, int row) {
  ShowSelectedSignal(row - 1);
  if (InfoState != 3) ShowInfo(SG_SignalTable->Cell(col, row), 4);
}

void TCANSimulatorForm::SG_SignalTableSetEditText(int col, int row, const QString&) {
  (void)col;
  if (Filling) return;
  int s = row - 1;
  if (s < 0 || s >= CANSIM_MAX_SIGNALS) return;
  TCanSimGrid* g = SG_SignalTable;
  CANdbFileDef& d = CanSim.signalDefs[s];
  int before = INTP_ByteSum(&d, int(sizeof d)) + INTP_ByteSum(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE);
  CopyText(d.varName, 40, g->Cell(1, row).left(39));
  char stimulus[CANSIM_STIMULUS_SIZE] = {};
  CopyText(stimulus, 80, g->Cell(3, row).left(79));
  std::memcpy(CanSim.stimulus[s], stimulus, sizeof stimulus);
  int v;
  if (ReadInteger(g->Cell(4, row), &v)) d.cycle = v;
  d.idWord = CanSim_ParseMessageId(Bytes(g->Cell(5, row)).constData());
  d.bus = uint8_t(CdbBusFromName(Bytes(g->Cell(6, row)).constData()));
  if (ReadInteger(g->Cell(7, row), &v)) d.startBit = int16_t(v);
  if (ReadInteger(g->Cell(8, row), &v)) d.nbits = int16_t(v);
  QString order = g->Cell(9, row), type = g->Cell(10, row);
  if (!order.isEmpty()) d.byteOrder = uint8_t(order[0].toLatin1());
  if (!type.isEmpty()) d.type = uint8_t(type[0].toLatin1());
  d.factor = float(ParseFloatOrDefault(Bytes(g->Cell(11, row)).constData(), d.factor));
  d.offset = float(ParseFloatOrDefault(Bytes(g->Cell(12, row)).constData(), d.offset));
  d.minimum = float(ParseFloatOrDefault(Bytes(g->Cell(13, row)).constData(), d.minimum));
  d.maximum = float(ParseFloatOrDefault(Bytes(g->Cell(14, row)).constData(), d.maximum));
  if (s >= CanSim.signalCount) CanSim.signalCount = s + 1;   // a value typed into the empty row
  int after = INTP_ByteSum(&d, int(sizeof d)) + INTP_ByteSum(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE);
  if (after != before) CanSim.modified = 1;
  if (d.minimum >= d.maximum) CanSim.flags[s] |= CANSIM_SIG_RANGE_EMPTY;
  else CanSim.flags[s] &= ~CANSIM_SIG_RANGE_EMPTY;
  if (d.factor == 0) CanSim.flags[s] |= CANSIM_SIG_FACTOR_ZERO;
  else CanSim.flags[s] &= ~CANSIM_SIG_FACTOR_ZERO;
  g->viewport()->update();
}

void TCANSimulatorForm::SG_SignalTableDblClick(int col, int row) {
  int s = row - 1;
  if (col != 3 || s < 0 || s >= CanSim.signalCount) return;
  if (CanSim.stimulus[s][0]) {
    CanSim.stimulus[s][0] = 0;
    CanSim.modified = 1;
  } else {
    CanSim_GenerateStimulus(s);
  }
  ++Filling;
  SG_SignalTable->SetCell(3, row, Latin(CanSim.stimulus[s]));
  --Filling;
}

void TCANSimulatorForm::SG_SignalTableMouseUp(int col, int row, Qt::MouseButton button, const QPoint& pos) {
  if (row < 1) return;
  if (button == Qt::LeftButton && MouseDownCol == 0 && col == 0 && MouseDownRow >= 1 && MouseDownRow != row) {
    SG_SignalTableRowMoved(MouseDownRow, row);   // dragged by its number
    return;
  }
  if (!(button == Qt::RightButton || (button == Qt::LeftButton && col == 0 && MouseDownCol == 0 && MouseDownRow == row)))
    return;
  WordUnderMouse[0] = 0;
  QString text = SG_SignalTable->Cell(col, row);
  QRect cell = SG_SignalTable->visualRect(SG_SignalTable->model()->index(row - 1, col));
  QByteArray bytes = Bytes(text);
  int position = TextCharsFittingWidth(SG_SignalTable->font(), bytes.constData(), pos.x() - cell.left() - 2);
  ExtractExpressionAt(bytes.constData(), position, WordUnderMouse, sizeof WordUnderMouse);
  QString word = Latin(WordUnderMouse);
  MI_Signals_FindAll->setText(EnglishOrGerman("&Global search for '", "&Globale Suche nach '") + word + "'");
  MI_Signals_FindAll->setEnabled(WordUnderMouse[0] != 0);
  PM_Signals->popup(QCursor::pos());
}

void TCANSimulatorForm::SG_SignalTableRowMoved(int from, int to) {
  int a = from - 1, b = to - 1;
  if (a < 0 || b < 0 || a >= CanSim.signalCount || b >= CanSim.signalCount || a == b) return;
  CANdbFileDef def = CanSim.signalDefs[a];
  double value = CanSim.value[a];
  char stimulus[CANSIM_STIMULUS_SIZE];
  std::memcpy(stimulus, CanSim.stimulus[a], sizeof stimulus);
  int step = a < b ? 1 : -1;
  for (int i = a; i != b; i += step) {
    CanSim.signalDefs[i] = CanSim.signalDefs[i + step];
    CanSim.value[i] = CanSim.value[i + step];
    std::memcpy(CanSim.stimulus[i], CanSim.stimulus[i + step], CANSIM_STIMULUS_SIZE);
  }
  CanSim.signalDefs[b] = def;
  CanSim.value[b] = value;
  std::memcpy(CanSim.stimulus[b], stimulus, sizeof stimulus);
  FillSignalGrid(0);
  ShowSelectedSignal(0);
}

void TCANSimulatorForm::SetSliderFromValue(int s) {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  if (!(d.maximum > d.minimum)) return;
  double max = ValueSlider1->maximum();
  double position = max - (CanSim.value[s] - d.minimum) * max / (double(d.maximum) - d.minimum);
  if (!(position >= ValueSlider1->minimum() && position <= max)) return;
  ++Filling;
  ValueSlider1->setValue(int(position));
  --Filling;
}

void TCANSimulatorForm::ShowSelectedSignal(int s) {
  if (s < 0) s = 0;
  SelectedSignal = s;
  for (int& r : LayoutRow) r = -1;
  if (s >= CanSim.signalCount) {
    Lab_SelectedName->clear();
    Ed_SelectedValue->clear();
    Layout.count = 0;
    Img_MsgLayout->clear();
    SG_SignalTable->viewport()->update();
    return;
  }
  const CANdbFileDef& d = CanSim.signalDefs[s];
  Lab_SelectedName->setText(Latin(d.varName));
  Ed_SelectedValue->setText(FormatFixed(CanSim.value[s], 1, 5));
  SetSliderFromValue(s);
  MsgLayout_CollectSignals(CanSim.signalDefs, CanSim.signalCount, d.idWord, LayoutRow, &Layout, d.bus);
  char text[256];
  MsgLayout_Draw(text, sizeof text, LayoutRow[s], &Layout, &LayoutImage);
  Img_MsgLayout->setPixmap(QPixmap::fromImage(LayoutImage));
  Img_MsgLayout->resize(LayoutImage.size());
  Lab_MessageInfo->setText(Latin(text));
  ++Filling;
  if (SG_SignalTable->currentRow() != s) SG_SignalTable->setCurrentCell(s, std::max(1, SG_SignalTable->currentColumn()));
  --Filling;
  SG_SignalTable->viewport()->update();
}

void TCANSimulatorForm::Img_MsgLayoutMouseDown(int x, int y) {
  if (!MsgLayout_HitTest(&Layout, x, y)) return;
  const CANdbFileDef& hit = Layout.signalDefs[Layout.selected];
  for (int s = 0; s < CanSim.signalCount; ++s) {
    const CANdbFileDef& d = CanSim.signalDefs[s];
    if (d.idWord == hit.idWord && d.bus == hit.bus && std::strcmp(d.varName, hit.varName) == 0) {
      ShowSelectedSignal(s);
      return;
    }
  }
}

void TCANSimulatorForm::ValueSlider1Change() {
  if (Filling) return;
  int s = SelectedSignal;
  if (s < 0 || s >= CanSim.signalCount) return;
  SliderHoldOffMs = 2000;
  CanSim.holdOffSignal = s;
  const CANdbFileDef& d = CanSim.signalDefs[s];
  double v = d.minimum + (ValueSlider1->maximum() - ValueSlider1->value()) * 0.01 * (double(d.maximum) - d.minimum);
  if (v != CanSim.value[s]) {
    CanSim.value[s] = v;
    FillValueColumn();
  }
  Lab_SelectedName->setText(Latin(d.varName));
  Ed_SelectedValue->setText(FormatFixed(v, 1, 5));
}

// ---------------------------------------------------------------------------------------------
// Info line.

void TCANSimulatorForm::ShowInfo(const QString& text, int state, QColor colour) {
  InfoState = state;
  Ed_InfoOrWideCellDuplicate->setText(text);
  QPalette pal = Ed_InfoOrWideCellDuplicate->palette();
  QColor bg = state == 3 ? kLightRed : state == 2 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  if (colour.isValid() && state != 2) bg = colour;
  pal.setColor(QPalette::Base, bg);
  Ed_InfoOrWideCellDuplicate->setPalette(pal);
}

void TCANSimulatorForm::ShowWatchValue(const char* expression, const char* value) {
  if (expression != WatchExpression) std::snprintf(WatchExpression, sizeof WatchExpression, "%s", expression);
  ShowInfo(Latin(expression) + " = " + Latin(value), 2);
}

void TCANSimulatorForm::Ed_InfoOrWideCellDuplicateClick() {
  if (InfoState == 3) ShowInfo(QString(), 0);
}

// ---------------------------------------------------------------------------------------------
// Buttons and menus.

void TCANSimulatorForm::ApplyTabCaptions() {
  bool signalsTab = PageControl1->currentWidget() == TS_Signals;
  Btn_AddSignal->setText(TranslateString(signalsTab ? "Add Signal(s) ..." : "Insert Line"));
  Btn_RemoveSignal->setText(TranslateString(signalsTab ? "Remove Signal" : "Remove Line"));
}

void TCANSimulatorForm::PageControl1Change() {
  ApplyTabCaptions();
  CanSim.screenChanged = 1;
}

void TCANSimulatorForm::Btn_RunClick() {
  if (CanSim.paused) {
    CanSim_Resume();
    if (InfoState == 1 || InfoState == 3) ShowInfo("Resumed running after single-step debugging", 1);
  } else {
    CanSim_Run();
    if (InfoState == 1 || InfoState == 3) ShowInfo(QString(), 0);
  }
  if (CanSim.options & CANSIM_OPT_RUN_DISPLAY) {
    RunCommand();
    ScriptControl(SCRIPT_CTRL_RUN, -1);
  }
  Btn_Stop->setEnabled(true);
}

void TCANSimulatorForm::Btn_StopClick() {
  CanSim_Stop();
  if (CanSim.options & CANSIM_OPT_STOP_DISPLAY) CanSim_StopDisplayApplication();
  Btn_Stop->setEnabled(false);
}

void TCANSimulatorForm::Btn_AddSignalClick() {
  if (PageControl1->currentWidget() == TS_Signals) {
    PM_CopyFromVariable->clear();
    for (int v = 0; v < MAX_NR_OF_VARIABLES; ++v) {
      const EEP_VarDef* def = VAR_GetDef(v);
      if (!def || def->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
      uint8_t first = uint8_t(def->name[0]);
      if (first <= ' ' || first == 0xFF) continue;
      QAction* a = PM_CopyFromVariable->addAction(Latin(def->name));
      connect(a, &QAction::triggered, this, [this, v] { CopySignalFromVariable(v); });
    }
    PM_AddSignal->popup(QCursor::pos());
    return;
  }
  int row = SG_ConditionalActions->Row();
  if (row >= 1 && row <= CANSIM_ACTION_LINES && SG_ConditionalActions->RowCount() < 200) {
    SG_ConditionalActions->closePersistentEditor(SG_ConditionalActions->currentItem());
    CanSim_InsertActionLine(row - 1);
    FillActionGrid();
    CanSim.modified = 1;
  }
}

namespace {
void SignalFromVariable(int s, const EEP_VarDef& v) {
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "%.39s", v.name);
  d.idWord = v.sig.idWord;
  d.bus = v.sig.bus;
  d.startBit = v.sig.firstBit;
  d.nbits = v.sig.nbits;
  d.byteOrder = v.sig.byteOrder;
  d.type = v.sig.type;
  d.factor = v.sig.factor;
  d.offset = v.sig.offset;
  d.minimum = v.sig.minimum;
  d.maximum = v.sig.maximum;
  d.cycle = v.sig.cycle;
  CanSim.stimulus[s][0] = 0;
  CanSim.value[s] = 0;
  CanSim.lastSent[s] = 0;
  CanSim_SetRangeFromType(s);
}
}  // namespace

void TCANSimulatorForm::CopySignalFromVariable(int variable) {
  const EEP_VarDef* v = VAR_GetDef(variable);
  if (!v || CanSim.signalCount >= CANSIM_MAX_SIGNALS) return;
  SignalFromVariable(CanSim.signalCount++, *v);
  FillSignalGrid(1);
}

void TCANSimulatorForm::MI_CopyAllSignalsFromKLVVariablesClick() {
  int added = 0;
  for (int i = 0; i < MAX_NR_OF_VARIABLES && CanSim.signalCount < CANSIM_MAX_SIGNALS; ++i) {
    const EEP_VarDef* v = VAR_GetDef(i);
    if (!v || v->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
    uint8_t first = uint8_t(v->name[0]);
    if (first <= ' ' || first == 0xFF) continue;
    int s = CanSim.signalCount++;
    SignalFromVariable(s, *v);
    CANdbFileDef& d = CanSim.signalDefs[s];
    d.flags = (v->flags & 4) ? 4 : 0;
    if (v->sig.mux.nbits >= 1) APPL_FormatCanSignalRef(&v->sig.mux, d.mux, int(sizeof d.mux));
    ++added;
  }
  if (!added) return;
  CanSim_ClearMessageBuffers();
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 1;
}

void TCANSimulatorForm::MI_CopySignalFromDBCClick() { CanSim.modified = 1; }

void TCANSimulatorForm::MI_CreateNewSignalClick() {
  if (CanSim.signalCount >= CANSIM_MAX_SIGNALS) return;
  int s = CanSim.signalCount++;
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "NewSig%d", s + 1);
  d.idWord = uint32_t(s);
  d.nbits = 8;
  d.byteOrder = 'I';
  d.type = 'u';
  d.factor = 1;
  d.maximum = 255;
  CanSim.stimulus[s][0] = 0;
  CanSim.value[s] = 0;
  CanSim.lastSent[s] = 0;
  CanSim_ClearMessageBuffers();
  FillSignalGrid(1);
  CanSim.modified = 1;
}

void TCANSimulatorForm::Btn_RemoveSignalClick() {
  if (PageControl1->currentWidget() == TS_Signals) {
    if (CanSim.signalCount <= 0) return;
    int s = std::max(0, SG_SignalTable->Row() - 1);
    if (s >= CanSim.signalCount) return;
    for (int i = s; i + 1 < CanSim.signalCount; ++i) {
      CanSim.signalDefs[i] = CanSim.signalDefs[i + 1];
      std::memcpy(CanSim.stimulus[i], CanSim.stimulus[i + 1], CANSIM_STIMULUS_SIZE);
      CanSim.value[i] = CanSim.value[i + 1];
      CanSim.lastSent[i] = CanSim.lastSent[i + 1];
    }
    --CanSim.signalCount;
    CanSim.signalDefs[CanSim.signalCount] = CANdbFileDef{};
    CanSim.stimulus[CanSim.signalCount][0] = 0;
    CanSim_ClearMessageBuffers();
    FillSignalGrid(1);
    ShowSelectedSignal(std::min(s, std::max(0, CanSim.signalCount - 1)));
    return;
  }
  int row = SG_ConditionalActions->Row();
  if (row < 1 || row > CANSIM_ACTION_LINES) return;
  int line = row - 1;
  Undo.col = 1;
  Undo.row = row;
  Undo.wholeLine = 1;
  std::snprintf(Undo.line[0], sizeof Undo.line[0], "%s", CanSim.actions[line].ifText);
  std::snprintf(Undo.line[1], sizeof Undo.line[1], "%s", CanSim.actions[line].thenText);
  for (int i = line; i + 1 < CANSIM_ACTION_LINES; ++i) CanSim.actions[i] = CanSim.actions[i + 1];
  CanSim.actions[CANSIM_ACTION_LINES - 1] = CanSim_ActionLine{};
  FillActionGrid();
  CanSim.modified = 1;
}

void TCANSimulatorForm::Btn_MoreClick() {
  MI_SendFDwithBitrateSwitch->setChecked(CanSim.options & CANSIM_OPT_FD_BRS);
  MI_StartDisplaySimulationToo->setChecked(CanSim.options & CANSIM_OPT_RUN_DISPLAY);
  MI_StopDisplaySimulationToo->setChecked(CanSim.options & CANSIM_OPT_STOP_DISPLAY);
  MI_DisplaySimulationStopsCANSimulator->setChecked(CanSim.options & CANSIM_OPT_PAUSE_ON_DISPLAY_BP);
  PM_More->popup(Btn_More->mapToGlobal(QPoint(0, Btn_More->height())));
}

void TCANSimulatorForm::PM_MorePopup() {
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    const char* path = CanSim.recentFiles[k];
    MI_RecentFile[k]->setText(QString("&%1 ").arg(k + 1) + QString::fromLocal8Bit(path));
    MI_RecentFile[k]->setVisible(path[0] != 0);
    MI_RecentFile[k]->setChecked(path[0] && QString::fromLocal8Bit(path).compare(QString::fromLocal8Bit(CanSim.path),
                                                                                 Qt::CaseInsensitive) == 0);
    any = any || path[0];
  }
  PM_RecentFiles->menuAction()->setEnabled(any);
}

void TCANSimulatorForm::Btn_HelpClick() { OpenHelpTopic(331); }

void TCANSimulatorForm::Chk_SimulateClick() {
  if (Chk_Simulate->isChecked()) CanSim.options |= CANSIM_OPT_INJECT;
  else CanSim.options &= ~CANSIM_OPT_INJECT;
}

void TCANSimulatorForm::Chk_TxOnCANClick() {
  if (Chk_TxOnCAN->isChecked()) CanSim.options |= CANSIM_OPT_SEND;
  else CanSim.options &= ~CANSIM_OPT_SEND;
}

void TCANSimulatorForm::Ed_UpdateIntervalChange() {
  int v = 100;
  if (!ReadInteger(Ed_UpdateInterval->text(), &v)) v = 100;
  if (Filling || v <= 4) return;
  Timer1->setInterval(v);
  CanSim.updateIntervalMs = v;
}

void TCANSimulatorForm::LoadDefinitions(const char* path) {
  char chosen[512];
  std::snprintf(chosen, sizeof chosen, "%s", path);
  CanSim_Stop();
  if (CanSim_LoadDefinitions(chosen)) {
    ShowInfo(QString("Loaded ") + QString::fromLocal8Bit(chosen), 1);
    if (CanSim.updateIntervalMs > 4) {
      ++Filling;
      Ed_UpdateInterval->setText(QString::number(CanSim.updateIntervalMs));
      --Filling;
      Timer1->setInterval(CanSim.updateIntervalMs);
    }
    std::snprintf(CanSim.path, sizeof CanSim.path, "%s", chosen);
  } else {
    ShowInfo(QString("Failed loading ") + QString::fromLocal8Bit(chosen), 3);
  }
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 0;
}

void TCANSimulatorForm::MI_LoadDefsClick() {
  QString folder = QString::fromStdString(ToolSettings.SimulatedMC);
  QString start = folder.isEmpty() ? QString::fromLocal8Bit(CanSim.path)
                                   : folder + "/" + QFileInfo(QString::fromLocal8Bit(CanSim.path)).fileName();
  QString chosen = QFileDialog::getOpenFileName(
      this, EnglishOrGerman("Load signal definitions from file", "Lade Signaldefinitionen aus Datei"), start,
      "Comma Separated Values (*.csv)");
  if (chosen.isEmpty()) return;
  std::snprintf(CanSim.path, sizeof CanSim.path, "%.511s", chosen.toLocal8Bit().constData());
  char path[512];
  std::snprintf(path, sizeof path, "%s", CanSim.path);
  LoadDefinitions(path);
  if (InfoState == 1) CanSim_AddRecentFile(path);
}

void TCANSimulatorForm::MI_SaveDefsClick() {
  QString folder = QString::fromStdString(ToolSettings.SimulatedMC);
  QString start = folder.isEmpty() ? QString::fromLocal8Bit(CanSim.path)
                                   : folder + "/" + QFileInfo(QString::fromLocal8Bit(CanSim.path)).fileName();
  QString chosen = QFileDialog::getSaveFileName(
      this, EnglishOrGerman("Save signal definitions as file", "Speichere Signaldefinitionen in Datei"), start,
      "Comma Separated Values (*.csv *.CSV)");
  if (chosen.isEmpty()) return;
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".CSV";
  std::snprintf(CanSim.path, 256, "%.255s", chosen.toLocal8Bit().constData());
  if (CanSim_SaveDefinitions(CanSim.path)) {
    CanSim_AddRecentFile(CanSim.path);
    ShowInfo(QString("Saved ") + QString::fromLocal8Bit(CanSim.path), 1);
    CanSim.modified = 0;
  } else {
    ShowInfo(QString("Failed saving ") + QString::fromLocal8Bit(CanSim.path), 3);
  }
}

void TCANSimulatorForm::MI_RecentFileClick(int k) {
  if (k < 0 || k >= 4 || !CanSim.recentFiles[k][0]) return;
  char path[512];
  std::snprintf(path, sizeof path, "%s", CanSim.recentFiles[k]);
  LoadDefinitions(path);
}

void TCANSimulatorForm::MI_ClearListOfRecentFilesClick() {
  for (auto& f : CanSim.recentFiles) f[0] = 0;
}

void TCANSimulatorForm::MI_RemoveAllClick() {
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) {
    CanSim.signalDefs[s] = CANdbFileDef{};
    CanSim.value[s] = 0;
    CanSim.stimulus[s][0] = 0;
    CanSim.lastSent[s] = 0;
  }
  CanSim.signalCount = 0;
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 0;
}

void TCANSimulatorForm::MI_GenerateStimuliForAllSignalsClick() {
  int generated = 0;
  for (int s = 0; s < CanSim.signalCount; ++s)
    if (!CanSim.stimulus[s][0]) {
      CanSim_GenerateStimulus(s);
      ++generated;
    }
  if (generated) CanSim.modified = 1;
  FillSignalGrid(0);
}

void TCANSimulatorForm::MI_SetTxIntervalForAllSignalsClick() {
  int v = 100;
  if (!ReadInteger(Ed_UpdateInterval->text(), &v)) v = 100;
  if (v < 5) v = 5;
  CanSim.updateIntervalMs = v;
  int set = 0;
  for (int s = 0; s < CanSim.signalCount; ++s)
    if (CanSim.signalDefs[s].cycle <= 0) {
      CanSim.signalDefs[s].cycle = v;
      CanSim.lastSent[s] = 0;
      ++set;
    }
  if (set) CanSim.modified = 1;
  FillSignalGrid(0);
}

void TCANSimulatorForm::MI_Signals_FindAllClick() {
  if (WordUnderMouse[0]) GlobalTextSearch(WordUnderMouse, SEARCH_PLAIN_NO_CASE);
}

// ---------------------------------------------------------------------------------------------
// Automation tab.

void TCANSimulatorForm::FillActionGrid() {
  ++Filling;
  int last = 0;
  for (int i = 0; i < CANSIM_ACTION_LINES; ++i)
    if (CanSim.actions[i].ifText[0] || CanSim.actions[i].thenText[0]) last = i + 1;
  SG_ConditionalActions->SetRowCount(std::clamp(last + 3, 16, CANSIM_ACTION_LINES + 1));
  for (int row = 1; row < SG_ConditionalActions->RowCount(); ++row) {
    const CanSim_ActionLine& a = CanSim.actions[row - 1];
    SG_ConditionalActions->SetCell(0, row, QString::number(row));
    SG_ConditionalActions->SetCell(1, row, Latin(a.ifText));
    SG_ConditionalActions->SetCell(2, row, Latin(a.thenText));
    ResultBitsShown[row - 1] = a.result;
  }
  --Filling;
  SG_ConditionalActions->viewport()->update();
}

void TCANSimulatorForm::SG_ConditionalActionsDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected) {
  int line = row - 1;
  int32_t bits = line >= 0 && line < CANSIM_ACTION_LINES ? CanSim.actions[line].result : 0;
  QColor base = col == 0 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  QColor fg = col == 0 ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Text);
  QColor col1 = (bits & 0x10) ? kLightRed : (bits & 0x01) ? kLightGreen : base;
  QColor col2 = (bits & 0x20) ? kLightRed : (bits & 0x01) ? kLightGreen : base;
  QColor bg = col == 1 ? col1 : col == 2 ? col2 : (bits & 0x20) ? kLightRed : (bits & 0x10) || (bits & 0x01) ? col1 : base;
  if (CanSim.paused && line == CanSim.stepLine && (col == 0 || col == 2) && !(bits & 0x20)) bg = QColor(255, 255, 0);
  if (selected && col != 0) {
    bg = palette().color(QPalette::Highlight);
    fg = palette().color(QPalette::HighlightedText);
  }
  p->fillRect(r, bg);
  DrawCellText(p, r, SG_ConditionalActions->Cell(col, row), fg);
  if (col == 0 && (bits & 0x40)) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(Qt::black, 1));
    p->setBrush(QColor(255, 0, 0));
    QPoint centre(r.right() - 6, r.center().y());
    p->drawEllipse(centre, 5, 5);
    p->restore();
  }
}

void TCANSimulatorForm::SG_ConditionalActionsGetEditText(int col, int row) {
  Undo.col = col;
  Undo.row = row;
  Undo.wholeLine = 0;
  std::snprintf(Undo.before, sizeof Undo.before, "%s", Bytes(SG_ConditionalActions->Cell(col, row)).constData());
  std::snprintf(Undo.line[0], sizeof Undo.line[0], "%s", Bytes(SG_ConditionalActions->Cell(1, row)).constData());
  std::snprintf(Undo.line[1], sizeof Undo.line[1], "%s", Bytes(SG_ConditionalActions->Cell(2, row)).constData());
}

void TCANSimulatorForm::SG_ConditionalActionsSetEditText(int col, int row, const QString& text) {
  if (Filling) return;
  int line = row - 1;
  if (line < 0 || line >= CANSIM_ACTION_LINES || (col != 1 && col != 2)) return;
  CanSim_ActionLine& a = CanSim.actions[line];
  int before = INTP_ByteSum(&a, int(sizeof a));
  if (col == 1) {
    std::memset(a.ifText, 0, sizeof a.ifText);
    CopyText(a.ifText, 80, text.left(79));
  } else {
    std::memset(a.thenText, 0, sizeof a.thenText);
    CopyText(a.thenText, 255, text.left(254));
  }
  if (INTP_ByteSum(&a, int(sizeof a)) != before) CanSim.modified = 1;
  TCanSimGrid* g = SG_ConditionalActions;
  if (row == g->RowCount() - 1 && row < CANSIM_ACTION_LINES) {
    ++Filling;
    g->SetRowCount(g->RowCount() + 1);
    g->SetCell(0, g->RowCount() - 1, QString::number(g->RowCount() - 1));
    --Filling;
  }
}

void TCANSimulatorForm::UndoActionEdit() {
  TCanSimGrid* g = SG_ConditionalActions;
  if ((Undo.col != 1 && Undo.col != 2) || Undo.row < 1 || Undo.row >= g->RowCount()) return;
  ++Filling;
  if (Undo.wholeLine) {
    QString now0 = g->Cell(1, Undo.row), now1 = g->Cell(2, Undo.row);
    g->SetCell(1, Undo.row, Latin(Undo.line[0]));
    g->SetCell(2, Undo.row, Latin(Undo.line[1]));
    CopyText(Undo.line[0], sizeof Undo.line[0], now0);
    CopyText(Undo.line[1], sizeof Undo.line[1], now1);
  } else {
    QString now = g->Cell(Undo.col, Undo.row);
    g->SetCell(Undo.col, Undo.row, Latin(Undo.before));
    CopyText(Undo.before, sizeof Undo.before, now);
  }
  --Filling;
}

bool TCANSimulatorForm::SG_ConditionalActionsKeyDown(QKeyEvent* e) {
  TCanSimGrid* g = SG_ConditionalActions;
  if (e->key() == Qt::Key_Escape) {
    UndoActionEdit();
    return true;
  }
  if (e->key() == Qt::Key_F11) {
    CanSim_SingleStep();
    g->viewport()->update();
    return true;
  }
  if (!g->Editing() && (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C) {
    QApplication::clipboard()->setText(g->Cell(g->Col(), g->Row()));
    return true;
  }
  if (!g->Editing() && (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_V) {
    int row = g->Row(), col = g->Col();
    if (row < 1) return true;
    Undo.col = col;
    Undo.row = row;
    Undo.wholeLine = 0;
    CopyText(Undo.before, sizeof Undo.before, g->Cell(col, row));
    ++Filling;
    g->SetCell(col, row, QApplication::clipboard()->text());
    --Filling;
    return true;
  }
  return false;
}

void TCANSimulatorForm::SG_ConditionalActionsMouseMove(int col, int row, const QPoint& pos) {
  int line = row - 1;
  if (InfoState == 3) return;
  if ((col != 1 && col != 2) || line < 0 || line >= CANSIM_ACTION_LINES) {
    if (InfoState == 2) ShowInfo(QString(), 0);
    return;
  }
  const CanSim_ActionLine& a = CanSim.actions[line];
  QString text = SG_ConditionalActions->Cell(col, row);
  if (a.result & (col == 1 ? 0x10 : 0x20)) {
    ShowInfo(a.errorText[0] ? Latin(a.errorText) : "Error in " + text, 1, kLightRed);
    return;
  }
  QRect cell = SG_ConditionalActions->visualRect(SG_ConditionalActions->model()->index(line, col));
  QByteArray bytes = Bytes(text);
  int position = TextCharsFittingWidth(SG_ConditionalActions->font(), bytes.constData(), pos.x() - cell.left() - 2);
  char word[81] = {};
  ExtractExpressionAt(bytes.constData(), position, word, sizeof word);
  std::snprintf(WordUnderMouse, sizeof WordUnderMouse, "%s", word);
  char value[256];
  if (word[0] && EvalExpressionToText(word, value, sizeof value) == 0 && std::strcmp(value, word) != 0)
    ShowWatchValue(word, value);
  else if (InfoState == 2)
    ShowInfo(QString(), 0);
}

void TCANSimulatorForm::SG_ConditionalActionsMouseUp(int col, int row, Qt::MouseButton button, const QPoint&) {
  if (button == Qt::LeftButton && MouseDownCol == 0 && col == 0 && MouseDownRow >= 1 && row >= 1 &&
      MouseDownRow != row) {
    SG_ConditionalActionsRowMoved(MouseDownRow, row);   // dragged by its number
    return;
  }
  if (button == Qt::RightButton || (button == Qt::LeftButton && col == 0 && MouseDownCol == 0 && MouseDownRow == row)) {
    MenuLine = row >= 1 ? row - 1 : -1;
    PM_ConditionalActions->popup(QCursor::pos());
  }
}

void TCANSimulatorForm::SG_ConditionalActionsRowMoved(int from, int to) {
  int a = from - 1, b = to - 1;
  if (a < 0 || b < 0 || a >= CANSIM_ACTION_LINES || b >= CANSIM_ACTION_LINES || a == b) return;
  CanSim_ActionLine moved = CanSim.actions[a];
  int step = a < b ? 1 : -1;
  for (int i = a; i != b; i += step) CanSim.actions[i] = CanSim.actions[i + step];
  CanSim.actions[b] = moved;
  FillActionGrid();
}

void TCANSimulatorForm::PM_ConditionalActionsPopup() {
  bool overLine = MenuLine >= 0 && MenuLine < CANSIM_ACTION_LINES;
  if (overLine) {
    MI_CA_ToggleBreakpoint->setText(LanguageCode == 49 ? QString("Breakpoint in Zeile %1 umschalten").arg(MenuLine + 1)
                                                       : QString("toggle breakpoint in line %1").arg(MenuLine + 1));
    MI_CA_ToggleBreakpoint->setChecked(CanSim.actions[MenuLine].result & 0x40);
  } else {
    MI_CA_ToggleBreakpoint->setText(EnglishOrGerman("toggle breakpoint", "Breakpoint umschalten"));
    MI_CA_ToggleBreakpoint->setChecked(false);
  }
  MI_CA_ToggleBreakpoint->setEnabled(overLine);
  if (WordUnderMouse[0])
    MI_CA_HelpOnKeyword->setText(EnglishOrGerman("Show help on ", "Hilfe zu  ") + QString("\"") +
                                 Latin(WordUnderMouse) + "\"");
  else
    MI_CA_HelpOnKeyword->setText(TranslateString("Help"));
}

void TCANSimulatorForm::MI_CA_ToggleBreakpointClick() {
  if (MenuLine < 0 || MenuLine >= CANSIM_ACTION_LINES) return;
  CanSim.actions[MenuLine].result ^= 0x40;
  SG_ConditionalActions->viewport()->update();
}

void TCANSimulatorForm::ShowAutomationTab() {
  PageControl1->setCurrentWidget(TS_Automation);
  SG_ConditionalActions->setFocus();
}

void TCANSimulatorForm::ScrollToAction(int line) {
  TCanSimGrid* g = SG_ConditionalActions;
  if (line < 1 || line >= g->RowCount()) return;
  int top = g->rowAt(0) + 1;
  int bottom = g->rowAt(g->viewport()->height() - 1) + 1;
  if (top < 1) top = 1;
  if (bottom < 1) bottom = g->RowCount() - 1;
  int visible = bottom - top + 1;
  int newTop = top;
  if (line < top) newTop = line;
  else if (line >= bottom) newTop = std::clamp(line - visible + 2, 1, g->RowCount() - 1);
  if (newTop != top) g->scrollTo(g->model()->index(newTop - 1, 0), QAbstractItemView::PositionAtTop);
  ++Filling;
  g->setCurrentCell(line - 1, 1);
  --Filling;
}

// ---------------------------------------------------------------------------------------------
// Programmable buttons.

void TCANSimulatorForm::UserButtonMouseUp(int k, Qt::MouseButton button, Qt::KeyboardModifiers shift) {
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  LastClickedButton = k;
  const CanSim_Button& b = CanSim.buttons[k];
  bool hasOnClick = b.onClick[0] != 0;
  if (hasOnClick && button == Qt::LeftButton && !(shift & Qt::ShiftModifier)) {
    ExecUserButton(k);
    return;
  }
  if (hasOnClick && button == Qt::MiddleButton) return;
  char evaluated[201];
  CanSim_EvalTextList(b.caption, evaluated, 200);
  MI_ProgBtn_Title->setText(QString("Programmable Button #%1:").arg(k + 1));
  MI_ProgBtn_Caption->setText("Caption: " + Latin(b.caption));
  MI_ProgBtn_OnClick->setText("OnClick: " + Latin(b.onClick));
  MI_ProgBtn_Evaluated->setText("Evaluated: " + Latin(evaluated));
  PM_ProgButtons->popup(QCursor::pos());
}

void TCANSimulatorForm::ExecUserButton(int k) {
  if (!CanSim.running) Btn_RunClick();
  int code = CanSim_ExecCommands(CanSim.buttons[k].onClick);
  if (code) {
    char text[256];
    std::snprintf(text, sizeof text, "%s in programmable button [%d]", INTP_ErrorText(code), k + 1);
    ShowInfo(Latin(text), 3);
  }
}

void TCANSimulatorForm::MI_ProgBtn_CaptionClick() {
  int k = LastClickedButton;
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  bool german = LanguageCode == 49;
  char title[64];
  std::snprintf(title, sizeof title, german ? "Programmierbarer Button #%d" : "Programmable Button #%d", k + 1);
  char result[256];
  std::snprintf(result, sizeof result, "%s", CanSim.buttons[k].caption);
  if (EditStringDialog(title, german ? "Editiere die 'Caption'" : "Edit the 'Caption'",
                       german ? "(Text der auf dem Button angezeigt wird)" : "(Text displayed on the button's surface)",
                       CanSim.buttons[k].caption, 0, result, 255, 334) == IDOK) {
    std::snprintf(CanSim.buttons[k].caption, sizeof CanSim.buttons[k].caption, "%.254s", result);
    CanSim.buttons[k].captionDirty = 1;
    CanSim.modified = 1;
  }
}

void TCANSimulatorForm::MI_ProgBtn_OnClickClick() {
  int k = LastClickedButton;
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  bool german = LanguageCode == 49;
  char title[64];
  std::snprintf(title, sizeof title, german ? "Programmierbarer Button #%d" : "Programmable Button #%d", k + 1);
  char result[256];
  std::snprintf(result, sizeof result, "%s", CanSim.buttons[k].onClick);
  if (EditStringDialog(title, german ? "Editiere den 'OnClick'-Handler" : "Edit the 'OnClick'-Handler",
                       german ? "(Befehle die beim Anklicken ausgeführt werden)"
                              : "(Commands executed when clicking the button)",
                       CanSim.buttons[k].onClick, 0, result, 255, 334) == IDOK) {
    std::snprintf(CanSim.buttons[k].onClick, sizeof CanSim.buttons[k].onClick, "%.254s", result);
    CanSim.modified = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Console.

void TCANSimulatorForm::RenderConsole(QTextEdit* edit) {
  if (!edit) return;
  int h = edit->horizontalScrollBar()->value(), v = edit->verticalScrollBar()->value();
  edit->setUpdatesEnabled(false);
  FillConsoleDocument(edit->document());
  edit->horizontalScrollBar()->setValue(h);
  edit->verticalScrollBar()->setValue(v);
  edit->setUpdatesEnabled(true);
}

void TCANSimulatorForm::MI_ClearConsoleScreenClick() {
  CanSim_ConsoleReset();
  Ed_AutomationLog->clear();
  Ed_FullScreenConsole->clear();
}

void TCANSimulatorForm::MI_TextConsole_ToggleFullScreenClick() {
  bool full = PageControl1->currentWidget() == TS_Console;
  PageControl1->setCurrentWidget(full ? TS_Automation : TS_Console);
  RenderConsole(full ? Ed_AutomationLog : Ed_FullScreenConsole);
}

// ---------------------------------------------------------------------------------------------

void CanSimulatorForm_Install() {
  CanSimWindow.isVisible = HookIsVisible;
  CanSimWindow.show = HookShow;
  CanSimWindow.close = HookClose;
  CanSimWindow.infoLine = HookInfoLine;
  CanSimWindow.goToAction = HookGoToAction;
  CanSimWindow.goToSignal = HookGoToSignal;
}

void CanSimulatorForm_Destroy() {
  CanSimWindow.isVisible = nullptr;
  CanSimWindow.show = nullptr;
  CanSimWindow.close = nullptr;
  CanSimWindow.infoLine = nullptr;
  CanSimWindow.goToAction = nullptr;
  CanSimWindow.goToSignal = nullptr;
  delete CANSimulatorForm;
  CANSimulatorForm = nullptr;
}
