/*
 * Ties Qt widgets to models kept elsewhere: a fill copies model text into the widgets, and a
 * user's edit goes back through the model's functions. Fills trigger the same change signals as
 * edits, so the watch grid and the device dialog each hold a guard (filling, state.busy) while
 * they fill. The watch and trace windows install themselves in global hooks when constructed and
 * remove them when destroyed. Window places are loaded in constructors and saved in closeEvent.
 * The trace options menu and the device dialog re-read their state each time they open.
 */
#include "debug/gui/debugging_windows.h"

#include <cctype>

#include "terminal/net/net_helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "debug/debug_language.h"
#include "debug/watch_model.h"
#include "platform/ini_file.h"
#include "terminal/core/trace_history.h"
#include "link/transfer_host.h"

// Set by the TWatchForm constructor and cleared by its destructor; the refresh callback reaches
// the window through it.
TWatchForm* WatchForm = nullptr;
// Set by ShowTraceDisplayWindow, not by the constructor. New lines are appended through this
// pointer, so a form that is not stored here gets its text only from FormShow.
TTraceDisplayForm* TraceDisplayForm = nullptr;
// Returns a colour as 0xRRGGBB for a message type; while it is null, AppendLine picks black or
// grey itself.
uint32_t (*TraceDisplayColorOf)(int type) = nullptr;
int (*DebugWindowsOpenHelp)(int topic) = nullptr;
const char* (*DebugWindowsTranslate)(const char* text) = nullptr;
TraceEditNumberFn TraceOptionsEditNumber = nullptr;

namespace {
// Both the translated text and the untranslated fallback are read as UTF-8.
QString Tr(const char* text) { return QString::fromUtf8(DebugWindowsTranslate ? DebugWindowsTranslate(text) : text); }

void Help(int topic) {
  if (DebugWindowsOpenHelp) DebugWindowsOpenHelp(topic);
}

void SaveIni(IniFile* ini) {
  // An ini object with an empty path has no file to go to, so it is left alone.
  if (ini && !ini->Path().empty()) ini->Save(ini->Path());   // a failed write is not an error here
}
}  // namespace

// ---- watch window ----

bool TWatchGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // The base class decides whether an editor really opens, since many triggers reach this method
  // without starting one. The model is told only on success; otherwise a row would stay marked as
  // being edited with no closeEditor to release it.
  bool opened = QTableWidget::edit(index, trigger, event);
  if (opened) {
    Watches.editingRow = index.row();
    Watches.editingResult = index.column() == 2;
  }
  return opened;
}

// The marks are cleared before the base call because the hint may ask for the next cell: the base
// class then opens a new editor through edit(), which sets editingRow again. Clearing afterwards
// would wipe that new mark.
void TWatchGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  Watches.editingRow = -1;
  Watches.editingResult = 0;
  QTableWidget::closeEditor(editor, hint);
}

TWatchForm::TWatchForm(IniFile* ini, QWidget* parent) : QMainWindow(parent), settings(ini) {
  setObjectName("WatchForm");
  setWindowTitle("KLV Watch Window");
  Grid = new TWatchGrid(WATCH_ROWS, 3, this);
  Grid->setObjectName("Grid");
  Grid->setFont(QFont("Courier New"));
  AfterTranslation();
  setCentralWidget(Grid);
  PM_WatchGrid = new QMenu(this);
  PM_WatchGrid->setObjectName("PM_WatchGrid");
  MI_ShowArray = PM_WatchGrid->addAction("&Multi-line display", this, &TWatchForm::MI_ShowArrayClick);
  MI_ShowArray->setObjectName("MI_ShowArray");
  PM_WatchGrid->addSeparator();
  QMenu* rate = PM_WatchGrid->addMenu("Update rate (fast/slow)");
  rate->setObjectName("MI_UpdateRate");
  // A click on a checkable action flips its own mark first, so both handlers set both marks
  // outright. Choosing the entry that is already active therefore keeps it checked, and exactly
  // one of the two stays marked.
  MI_Fast = rate->addAction("fast", [this] { FastUpdate = 1, MI_Fast->setChecked(true), MI_Slow->setChecked(false); });
  MI_Slow = rate->addAction("slow", [this] { FastUpdate = 0, MI_Fast->setChecked(false), MI_Slow->setChecked(true); });
  MI_Fast->setObjectName("MI_FastUpdate");
  MI_Slow->setObjectName("MI_SlowUpdate");
  MI_Fast->setCheckable(true);
  MI_Slow->setCheckable(true);
  MI_Help = PM_WatchGrid->addAction("Help on the WATCH WINDOW...", this, [] { Help(700); });
  MI_Help->setObjectName("MI_Help");
  // The load has to come before the geometry is read and before ShowResults, which display what it
  // put into the model.
  if (settings) WatchModel_Load(*settings);
  MI_Fast->setChecked(FastUpdate == 1);
  MI_Slow->setChecked(FastUpdate != 1);
  const WatchGeometry& g = Watches.geometry;
  for (int c = 0; c < 3; ++c) Grid->setColumnWidth(c, g.colWidth[c]);
  // A width or height of zero or less counts as not stored and falls back to 660 by 420, each on
  // its own.
  resize(g.width > 0 ? g.width : 660, g.height > 0 ? g.height : 420);
  // The position is used only when both coordinates are non-negative; otherwise the window system
  // places the window.
  if (g.left >= 0 && g.top >= 0) move(g.left, g.top);
  ShowResults();
  connect(Grid, &QTableWidget::cellChanged, this, &TWatchForm::GridSetEditText);
  WatchForm = this;
  // The callback captures nothing and looks the form up at call time, so a refresh after the form
  // is gone finds null instead of a dangling pointer.
  WatchRefreshed = [] {
    if (WatchForm) WatchForm->ShowResults();
  };
}

TWatchForm::~TWatchForm() {
  // Only the form that currently owns the hooks removes them. If a later form has replaced this
  // one in WatchForm, its callback stays installed.
  if (WatchForm == this) {
    WatchForm = nullptr;
    WatchRefreshed = nullptr;
    WatchWindowShown = 0;
  }
}

// The first heading reads as loading until headersShown is set, so a language switch during that
// phase keeps the right wording.
void TWatchForm::AfterTranslation() {
  Grid->setHorizontalHeaderLabels(
      {Tr(headersShown ? "Expression" : "Loading Expressions"), Tr("Format"), Tr("Result (Value)")});
}

// Copies all rows from the model into the grid. Setting an item's text emits cellChanged, which
// would come back through GridSetEditText as if typed; the filling count makes that slot return
// early. As a count, it also holds if fills nest.
void TWatchForm::ShowResults() {
  ++filling;
  // This switch goes one way: once the model reports its headers as set, the headings are changed
  // a single time and not touched again by later refreshes.
  if (Watches.headersSet && !headersShown) {
    headersShown = 1;
    AfterTranslation();
  }
  for (int r = 0; r < WATCH_ROWS; ++r) {
    const WatchRow& w = Watches.rows[r];
    const std::string* texts[3] = {&w.expr, &w.form, &w.result};
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = Grid->item(r, c);
      // Cells start without an item, so each is created on the first pass and reused from then on.
      if (!item) Grid->setItem(r, c, item = new QTableWidgetItem);
      // A cell being edited keeps what the user typed.
      if (Grid->Editing() && Grid->currentRow() == r && Grid->currentColumn() == c)
        continue;
      QString t = QString::fromStdString(*texts[c]);
      // Writing only changed texts spares the grid a change signal and a repaint for every cell on
      // every refresh.
      if (item->text() != t) item->setText(t);
    }
  }
  --filling;
}

int TWatchForm::AddWatch(const char* expr, const char* form) {
  // The leading :: selects the model's free function; without it the name would resolve to this
  // static method and recurse without end.
  int rc = ::AddWatch(expr, form);
  if (rc && WatchForm) WatchForm->ShowResults();
  return rc;
}

// Routes a cell edit by column: 0 and 1 replace the row's expression and format text, 2 is an
// assignment to the watched value. Changes made by ShowResults are turned away by the filling
// check.
void TWatchForm::GridSetEditText(int row, int column) {
  if (filling || row < 0 || row >= WATCH_ROWS) return;
  std::string text = Grid->item(row, column)->text().toStdString();
  if (column == 0) Watches.rows[row].expr = text;
  else if (column == 1) Watches.rows[row].form = text;
  else if (!Watches.refreshing) {
    std::string error;
    // Text typed into the result column is not stored as row text but handed to the model as a new
    // value. The grid is then refreshed, because one assignment may alter what other rows show.
    AssignWatchValue(row, text, &error);
    ShowResults();
  }
}

void TWatchForm::PM_WatchGridPopup() {
  std::string text;
  // The current row is evaluated afresh as the menu opens, and the multi-line entry is enabled
  // only for a return value of exactly 1.
  MI_ShowArray->setEnabled(EvaluateWatch(Grid->currentRow(), &text) == 1);
}

void TWatchForm::contextMenuEvent(QContextMenuEvent* e) {
  // rowAt expects viewport coordinates, which exclude the header, so the global position is mapped
  // to the viewport and not to the window.
  QPoint p = Grid->viewport()->mapFromGlobal(e->globalPos());
  int row = Grid->rowAt(p.y());
  if (row < 0) return;
  // The menu handlers work on the current row, so the clicked row is made current before the
  // popup. The column is kept, or becomes 0 when no cell was current (-1).
  Grid->setCurrentCell(row, Grid->currentColumn() < 0 ? 0 : Grid->currentColumn());
  PM_WatchGridPopup();
  PM_WatchGrid->popup(e->globalPos());
}

void TWatchForm::MI_ShowArrayClick() {
  std::string text = WatchArrayText(Grid->currentRow());
  // An empty text means there is nothing to list for this row, and no dialog opens.
  if (text.empty()) return;
  QDialog d(this);
  d.setWindowTitle(QString::fromStdString("Array Content : " + Watches.rows[Grid->currentRow()].expr));
  auto* l = new QVBoxLayout(&d);
  l->addWidget(new QLabel("Content can be copied & pasted as text.", &d));
  auto* memo = new QPlainTextEdit(QString::fromStdString(text), &d);
  memo->setReadOnly(true);
  l->addWidget(memo);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  l->addWidget(ok);
  d.exec();
}

void TWatchForm::showEvent(QShowEvent* e) {
  // The flag follows show and hide events rather than construction, so a form that exists but is
  // hidden counts as not shown.
  WatchWindowShown = 1;
  QMainWindow::showEvent(e);
}
void TWatchForm::hideEvent(QHideEvent* e) {
  WatchWindowShown = 0;
  QMainWindow::hideEvent(e);
}

void TWatchForm::SaveSettings() {
  WatchGeometry& g = Watches.geometry;
  // x() and y() include the window frame while width() and height() do not, which matches what
  // move() and resize() take in the constructor; other getters would make the window drift at each
  // restart.
  g.left = x(), g.top = y(), g.width = width(), g.height = height();
  for (int c = 0; c < 3; ++c) g.colWidth[c] = Grid->columnWidth(c);
  // Without an ini file the geometry still reaches the model, but nothing is written.
  if (!settings) return;
  WatchModel_Save(*settings);
  SaveIni(settings);
}

void TWatchForm::closeEvent(QCloseEvent* e) {
  SaveSettings();
  QMainWindow::closeEvent(e);
}

// ---- test-command window ----

TTsCmdForm::TTsCmdForm(IniFile* ini, int (*exec)(const char*), QWidget* parent)
    : QMainWindow(parent), settings(ini), execute(exec) {
  setObjectName("TsCmdForm");
  setWindowTitle("KLV Test Command Window");
  auto* central = new QWidget(this);
  auto* l = new QVBoxLayout(central);
  Memo_Command = new QPlainTextEdit(central);
  Memo_Command->setObjectName("Memo_Command");
  Memo_Command->setFont(QFont("Courier New"));
  Memo_Command->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The filter lets eventFilter see key presses before the memo handles them.
  Memo_Command->installEventFilter(this);
  Memo_Messages = new QPlainTextEdit(central);
  Memo_Messages->setObjectName("Memo_Messages");
  Memo_Messages->setPlainText("; This is the RESULT window \n; for the print-command and errors.");
  Memo_Messages->setMaximumHeight(60);
  l->addWidget(Memo_Command, 1);
  l->addWidget(Memo_Messages);
  setCentralWidget(central);
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("File1");
  file->addAction("&Load Command File", this, &TTsCmdForm::LoadCommandFile1Click)->setObjectName("LoadCommandFile1");
  file->addAction("&Save Command File", this, &TTsCmdForm::SaveCommandFile1Click)->setObjectName("SaveCommandFile1");
  file->addAction("&Close Window", this, &QWidget::close)->setObjectName("Close1");
  Execute1 = menuBar()->addAction("F&2 Execute", this, [this] { Execute1Click(); });
  Execute1->setObjectName("Execute1");
  Execute1->setShortcut(Qt::Key_F2);
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  help->addAction("&Contents", this, [] { Help(800); })->setObjectName("Contents1");
  QAction* about = help->addAction("&About", this, [this] {
    QMessageBox::information(this, windowTitle(),
                             QString("Test/Debug/Command Window\r\n  for %1\r\n\r\n  Compiled: %2")
                                 .arg(parentWidget() ? parentWidget()->windowTitle() : QString("CAN Vistrel"), __DATE__));
  });
  about->setObjectName("About1");
  // The session is loaded first because the size, the position and the file to open all come from
  // it.
  if (settings) session = TsCmd_LoadSession(*settings);
  resize(session.width > 0 ? session.width : 560, session.height > 0 ? session.height : 400);
  if (session.left >= 0 && session.top >= 0) move(session.left, session.top);
  // No error pointer is passed, so a missing or unreadable file is silent at start and the default
  // text appears instead. The menu command reports the same failure in a message box.
  if (!LoadFrom(session.currFile)) Memo_Command->setPlainText(QString::fromStdString(TsCmd_DefaultText()));
}

// Runs the single line that holds the caret, not the whole memo, and returns its number, or -1
// when TsCmd_ExecuteLine reports that nothing ran.
int TTsCmdForm::Execute1Click() {
  std::vector<std::string> lines = TsCmd_SplitLines(Memo_Command->toPlainText().toStdString());
  QTextCursor c = Memo_Command->textCursor();
  // The memo counts one character per line end; the line rule counts CR LF.
  int caret = c.position() + c.blockNumber();
  // For the lines "ab" and "cd", a caret before "c" is at memo position 3 in block 1, giving 4:
  // the offset just after "ab" CR LF. Without the added block number the caret would slip one
  // character further back with each line above it.
  int n = TsCmd_CaretLine(lines, caret);
  return TsCmd_ExecuteLine(lines, n, execute) ? n : -1;
}

bool TTsCmdForm::eventFilter(QObject* o, QEvent* e) {
  if (o == Memo_Command && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
    Execute1Click();
    // Returning true ends the key press here, so the editor does not see it as well.
    return true;
  }
  return QMainWindow::eventFilter(o, e);
}

// The memo is replaced only after the file was read, so a failed load leaves the text being edited
// as it was. Reporting is left to the caller, unlike SaveTo, which shows the warning itself.
bool TTsCmdForm::LoadFrom(const std::string& path, std::string* error) {
  std::string text;
  if (!TsCmd_LoadFile(path, &text, error)) return false;
  Memo_Command->setPlainText(QString::fromStdString(text));
  return true;
}

bool TTsCmdForm::SaveTo(const std::string& path) {
  std::string error;
  if (TsCmd_SaveFile(path, Memo_Command->toPlainText().toStdString(), &error)) return true;
  QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
  return false;
}

namespace {
std::string AskCommandFile(QWidget* parent, bool save, const std::string& current) {
  const QString filter = "Test Command files (*.cmd *.CMD *.TXT *.txt)";
  QString name = save ? QFileDialog::getSaveFileName(parent, "Save KLV test command file", QString::fromStdString(current), filter)
                      : QFileDialog::getOpenFileName(parent, "Load KLV test command file", QString::fromStdString(current), filter);
  // A cancelled file dialog returns a null string, which becomes an empty one; the callers take
  // that as cancel.
  return name.toStdString();
}
}  // namespace

void TTsCmdForm::LoadCommandFile1Click() {
  std::string name = (askFileName ? askFileName : AskCommandFile)(this, false, session.currFile);
  if (name.empty()) return;
  session.currFile = name;
  std::string error;
  if (!LoadFrom(name, &error)) QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
}

void TTsCmdForm::SaveCommandFile1Click() {
  std::string name = (askFileName ? askFileName : AskCommandFile)(this, true, session.currFile);
  if (name.empty()) return;
  // The new name becomes the current file only once the write succeeded; SaveTo has already
  // reported a failure.
  if (SaveTo(name)) session.currFile = name;
}

void TTsCmdForm::SaveSettings() {
  session.left = x(), session.top = y(), session.width = width(), session.height = height();
  if (!settings) return;
  TsCmd_SaveSession(*settings, session);
  SaveIni(settings);
}

void TTsCmdForm::closeEvent(QCloseEvent* e) {
  SaveSettings();
  QMainWindow::closeEvent(e);
}

// ---- errors, messages and trace window ----

TTraceDisplayForm::TTraceDisplayForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TraceDisplayForm");
  setWindowTitle(QString::fromUtf8(TranslateHostText("Errors, Messages, Trace History")));
  resize(844, 506);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  RichEd_ErrorsAndMessages = new QPlainTextEdit(this);
  RichEd_ErrorsAndMessages->setObjectName("RichEd_ErrorsAndMessages");
  RichEd_ErrorsAndMessages->setReadOnly(true);
  RichEd_ErrorsAndMessages->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Beyond this number of lines the widget drops its oldest ones by itself.
  RichEd_ErrorsAndMessages->setMaximumBlockCount(TRACE_DISPLAY_MAX_LINES);
  l->addWidget(RichEd_ErrorsAndMessages);
  PM_TraceHistory = new TTraceHistoryMenu(this);
  RichEd_ErrorsAndMessages->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RichEd_ErrorsAndMessages, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A click on an extended frame's identifier (eight hex digits) is the one "exclude CAN id" takes.
    QTextCursor c = RichEd_ErrorsAndMessages->cursorForPosition(pos);
    const std::string line = c.block().text().toLocal8Bit().toStdString();
    // From the clicked character the start moves back to the beginning of the word, so a click
    // anywhere inside an identifier finds all of it.
    int start = c.positionInBlock();
    while (start > 0 && std::isalnum(static_cast<unsigned char>(line[size_t(start - 1)]))) --start;
    const char* cursor = line.c_str() + std::min<size_t>(size_t(start), line.size());
    const int64_t id = ReadHexDigitsExact(8, &cursor);
    // The character after the eight digits must not be a letter or digit, so part of a longer word
    // is refused. In "18FF1234 8", a click on "F" starts at "1", reads 0x18FF1234 and stops at the
    // space, so the id is taken; "18FF12345" gives -1.
    PM_TraceHistory->TraceClickCanId = id >= 0 && !std::isalnum(static_cast<unsigned char>(*cursor)) ? int32_t(id) : -1;
    PM_TraceHistory->selectedText = [this] { return RichEd_ErrorsAndMessages->textCursor().selectedText(); };
    // Opening the menu runs UpdateTracePopup, which reads the clicked id and the selection, so
    // both must be set before this call.
    PM_TraceHistory->popup(RichEd_ErrorsAndMessages->viewport()->mapToGlobal(pos));
  });
  TraceDisplayStore = &store;
  TraceDisplayLineAdded = [](int type, const char* text) {
    if (TraceDisplayForm) TraceDisplayForm->AppendLine(0, type, text);
  };
}

TTraceDisplayForm::~TTraceDisplayForm() {
  // A newer form may have put its own store here; in that case its hooks are left in place.
  if (TraceDisplayStore == &store) {
    TraceDisplayStore = nullptr;
    TraceDisplayLineAdded = nullptr;
  }
}

void TTraceDisplayForm::AppendLine(int, int type, const char* text) {
  // Without a colour function only the low four bits count: type 0x11 has 1 there and is black,
  // type 2 is grey.
  uint32_t rgb = TraceDisplayColorOf ? TraceDisplayColorOf(type) : ((type & 15) == 1 ? 0x000000 : 0x808080);
  QTextCharFormat f;
  f.setForeground(QColor(QRgb(rgb)));
  // A separate cursor does the insertion, so the text is added at the end wherever the reader's
  // own cursor stands.
  QTextCursor c(RichEd_ErrorsAndMessages->document());
  c.movePosition(QTextCursor::End);
  // A block is added only between lines; doing it in an empty document would leave a blank first
  // line.
  if (!RichEd_ErrorsAndMessages->document()->isEmpty()) c.insertBlock();
  c.insertText(QString::fromLocal8Bit(text), f);
  if (RichEd_ErrorsAndMessages->hasFocus()) return;   // the user reads or selects: the view stays
  // The newest line in sight from its start (the time stamp), however long it is.
  QTextCursor shown = RichEd_ErrorsAndMessages->textCursor();
  shown.movePosition(QTextCursor::End);
  shown.movePosition(QTextCursor::StartOfBlock);
  RichEd_ErrorsAndMessages->setTextCursor(shown);
  RichEd_ErrorsAndMessages->ensureCursorVisible();
}

void TTraceDisplayForm::FormShow() {
  // The store replays its lines from the start, so the old text has to go first or they would
  // appear twice.
  RichEd_ErrorsAndMessages->clear();
  store.Replay();   // each replayed line reaches AppendLine
}

void TTraceDisplayForm::showEvent(QShowEvent* e) {
  FormShow();
  QWidget::showEvent(e);
  // The window takes its size only now: the newest line is brought into sight again.
  QTimer::singleShot(0, this, [this] {
    // The focus is checked again because the user may have clicked into the text before this
    // delayed call runs. The form is the timer's context object, so the call is dropped if the
    // form is deleted first.
    if (!RichEd_ErrorsAndMessages->hasFocus()) RichEd_ErrorsAndMessages->ensureCursorVisible();
  });
}

// Creates the form on the first call and reuses it afterwards, so repeated calls only update the
// font, refill the text and bring the window forward.
int ShowTraceDisplayWindow(const char* fontName, int fontSize) {
  if (!TraceDisplayForm) TraceDisplayForm = new TTraceDisplayForm(nullptr);
  if (!TraceDisplayForm) return 0;
  QFont f(fontName ? fontName : "Monospace");
  if (fontSize > 0) f.setPointSize(fontSize);
  TraceDisplayForm->RichEd_ErrorsAndMessages->setFont(f);
  // show() on a visible window sends no show event, so the refill is done here; a hidden window
  // gets it through showEvent.
  if (TraceDisplayForm->isVisible()) TraceDisplayForm->FormShow();
  TraceDisplayForm->show();
  // Asked for again (open already, or behind the main window): it comes to the front.
  TraceDisplayForm->raise();
  TraceDisplayForm->activateWindow();
  return 1;
}

void CloseTraceDisplayWindow() {
  if (!TraceDisplayForm) return;
  TTraceDisplayForm* f = TraceDisplayForm;
  // The global is cleared before closing, so a trace line arriving meanwhile is not appended to a
  // form on its way out. Deleting the form then releases the store and the callback.
  TraceDisplayForm = nullptr;
  f->close();
  delete f;
}

// ---- trace history options ----

TTraceHistoryMenu::TTraceHistoryMenu(QWidget* parent) : QMenu(parent) {
  setObjectName("PM_TraceHistory");
  // The items keep their English caption; the menu shows them in the language of the moment each
  // time it opens. Named, they follow the language switches of the window too.
  auto english = [](QAction* a, const char* text, const char* name = nullptr) {
    a->setProperty("english", QByteArray(text));
    if (name) a->setObjectName(name);
    return a;
  };
  auto sw = [this, english](const char* text, int which, const char* name) {
    // The handler changes only the option itself; the check mark is read back from the option at
    // the next opening.
    QAction* a = english(addAction(text, this, [which] { TraceOpt_Toggle(which); }), text, name);
    a->setCheckable(true);
    return a;
  };
  MI_TraceShowCAN1 = sw("trace messages from CAN 1", TRACE_SW_CAN1, "MI_TraceShowCAN1");
  MI_TraceShowCAN2 = sw("trace messages from CAN 2", TRACE_SW_CAN2, "MI_TraceShowCAN2");
  MI_TraceShowCAN_UDP = sw("trace CAN-via-UDP protocol", TRACE_SW_CAN_UDP, "MI_TraceShowCAN_UDP");
  MI_TraceShowUDP = sw("trace generic UDP/IP datagrams", TRACE_SW_UDP, "MI_TraceShowUDP");
  MI_TraceShowTCP = sw("trace generic TCP/IP traffic and 'inet'-function calls", TRACE_SW_TCP, "MI_TraceShowTCP");
  MI_TracePaused = english(addAction("trace display paused", this, [this] {
    // With a view attached, its pause state is asked for and inverted; TracePaused is used only
    // where the view's functions are not set.
    if (setViewPaused) setViewPaused(!(viewPaused ? viewPaused() : TracePaused));
    else TracePaused = !TracePaused;
  }), "trace display paused", "MI_TracePaused");
  MI_TracePaused->setCheckable(true);
  addSeparator();
  // This entry has no fixed caption to translate: UpdateTracePopup builds the text from the
  // clicked id.
  MI_TraceExcludeCanID = addAction("exclude CAN id", this, [this] { TraceOpt_ExcludeClicked(TraceClickCanId); });
  MI_TraceExcludedIDs = addMenu("CAN &IDs excluded from the trace history");
  MI_TraceExcludedIDs->setObjectName("MI_TraceExcludedIDs");
  english(MI_TraceExcludedIDs->menuAction(), "CAN &IDs excluded from the trace history");
  for (int i = 0; i < 10; ++i)
    MI_TraceExcludeID[i] = MI_TraceExcludedIDs->addAction(QString::number(i), this,
                                                           [this, i] {
      // The menu's own number dialog wins over the global one. The choice is made at the click, so
      // the global may be installed after the menu was built.
      TraceOpt_EditExcluded(i, language, editNumber ? editNumber : TraceOptionsEditNumber);
    });
  MI_TraceExcludeNothing = english(MI_TraceExcludedIDs->addAction("Clear the &list of excluded CAN-IDs", this,
                                                                  [] { TraceOpt_ClearExcluded(); }),
                                   "Clear the &list of excluded CAN-IDs", "MI_TraceExcludeNothing");
  MI_Trace_FindInSourcecode = addAction("find in source", this, [this] {
    if (findInSource && selectedText) findInSource(selectedText());
  });
  MI_ClearTraceHistory2 = addAction("&Clear trace history", this, [this] {
    TraceHist_Clear();
    // The owner refills its view only after the history is empty; the other order would show the
    // old lines again.
    if (historyCleared) historyCleared();
  });
  MI_ClearTraceHistory2->setObjectName("MI_ClearTraceHistory2");   // named: it follows the language
  english(MI_ClearTraceHistory2, "&Clear trace history");   // also in windows made after the last language switch
  english(addAction("&Help (about the trace history)", this, [] { Help(388); }), "&Help (about the trace history)",
          "MI_TraceHistoryHelp");
  connect(this, &QMenu::aboutToShow, this, &TTraceHistoryMenu::UpdateTracePopup);
}

void TTraceHistoryMenu::UpdateTracePopup() {
  // The search is recursive, so it also reaches the entries of the submenu and the submenu's own
  // title action. Entries without the property keep their text here.
  for (QAction* a : findChildren<QAction*>())
    if (const QByteArray english = a->property("english").toByteArray(); !english.isEmpty())
      a->setText(QString::fromUtf8(DebugText(language, english.constData())));
  // setChecked does not emit triggered, the signal the handlers are connected to, so refreshing
  // the marks cannot toggle an option.
  MI_TraceShowCAN1->setChecked(TraceOpt_IsOn(TRACE_SW_CAN1));
  MI_TraceShowCAN2->setChecked(TraceOpt_IsOn(TRACE_SW_CAN2));
  MI_TraceShowCAN_UDP->setChecked(TraceOpt_IsOn(TRACE_SW_CAN_UDP));
  MI_TraceShowUDP->setChecked(TraceOpt_IsOn(TRACE_SW_UDP));
  MI_TraceShowTCP->setChecked(TraceOpt_IsOn(TRACE_SW_TCP));
  MI_TracePaused->setChecked(viewPaused ? viewPaused() : TracePaused);
  const QString selected = selectedText ? selectedText() : QString();
  MI_Trace_FindInSourcecode->setEnabled(findInSource && !selected.isEmpty());
  // The marked text is inserted after the translation, so the lookup works on the fixed sentence
  // with its %1.
  MI_Trace_FindInSourcecode->setText(QString::fromUtf8(DebugText(language, "Find marked text ('%1') in the sourcecode",
                                                                 "Suche nach markiertem Text ('%1') im Quelltext"))
                                         .arg(selected));
  MI_TraceExcludeCanID->setText(QString::fromStdString(TraceOpt_ExcludeClickedCaption(TraceClickCanId, language)));
  // -1 stands for a click that hit no identifier, and there is nothing to exclude then.
  MI_TraceExcludeCanID->setEnabled(TraceClickCanId != -1);
  for (int i = 0; i < 10; ++i)
    MI_TraceExcludeID[i]->setText(QString::fromStdString(TraceOpt_ExcludedCaption(i, language)));
}

// ---- device selection ----

TLcdSimDialog::TLcdSimDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("LcdSimDialog");
  setWindowTitle("Device Selection / LCD properties");
  auto* l = new QVBoxLayout(this);
  auto* predefined = new QGroupBox("Predefined Devices", this);
  auto* pl = new QVBoxLayout(predefined);
  LB_Predefined = new QListWidget(predefined);
  LB_Predefined->setObjectName("LB_Predefined");
  pl->addWidget(LB_Predefined);
  auto* details = new QGroupBox("Display details", this);
  auto* form = new QFormLayout(details);
  Ed_ScreenWidth = new QLineEdit(details);
  Ed_ScreenWidth->setObjectName("Ed_ScreenWidth");
  Ed_ScreenHeight = new QLineEdit(details);
  Ed_ScreenHeight->setObjectName("Ed_ScreenHeight");
  CB_BitPerPixel = new QComboBox(details);
  CB_BitPerPixel->setObjectName("CB_BitPerPixel");
  // The position in this list is what state.depthItem holds: 0 for 1 bit, 3 for 16 bit. Reordering
  // the entries would change the meaning of that index.
  CB_BitPerPixel->addItems({"1", "4", "8", "16"});
  auto* depthRow = new QHBoxLayout;
  depthRow->addWidget(CB_BitPerPixel);
  depthRow->addWidget(new QLabel("bit / pixel", details));
  form->addRow("Screen width (pixels) :", Ed_ScreenWidth);
  form->addRow("Screen height (pixels) :", Ed_ScreenHeight);
  form->addRow("Display type:", depthRow);
  Chk_SetTerminalInfoToDefaults = new QCheckBox("Set the 'Terminal Info' to defaults (for the selected device)", this);
  Chk_SetTerminalInfoToDefaults->setObjectName("Chk_SetTerminalInfoToDefaults");
  // Why OK did not take a size typed (hidden while there is none).
  Lab_Refusal = new QLabel(this);
  Lab_Refusal->setObjectName("Lab_Refusal");
  Lab_Refusal->setWordWrap(true);
  Lab_Refusal->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Help)->setText("&Help");
  l->addWidget(predefined, 1);
  l->addWidget(details);
  l->addWidget(Chk_SetTerminalInfoToDefaults);
  l->addWidget(Lab_Refusal);
  l->addWidget(buttons);
  // clicked comes only from the user, not from the setChecked in FormActivate, so merely opening
  // the dialog does not set deviceChosen.
  connect(Chk_SetTerminalInfoToDefaults, &QCheckBox::clicked, this, [this] { state.deviceChosen = true; });
  // This signal also fires when the code changes the row, which is why the slot checks state.busy.
  connect(LB_Predefined, &QListWidget::currentRowChanged, this, &TLcdSimDialog::LB_PredefinedClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &TLcdSimDialog::Btn_OkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [] { Help(610); });
}

// Rebuilds the dialog from a fresh state at each showing, which discards edits left from a
// cancelled one. modeFlag is read here, so it has to be set before the dialog is shown.
void TLcdSimDialog::FormActivate() {
  state = LcdSimDialog_Activate(modeFlag);
  // Set after the state was replaced, since the assignment overwrites it. Clearing the list and
  // selecting a row both emit currentRowChanged, and an unguarded slot would treat that as the
  // user picking a device.
  state.busy = 1;
  LB_Predefined->clear();
  for (const std::string& m : state.models) LB_Predefined->addItem(QString::fromStdString(m));
  LB_Predefined->setCurrentRow(state.selectedRow);
  Ed_ScreenWidth->setText(QString::fromStdString(state.widthText));
  Ed_ScreenHeight->setText(QString::fromStdString(state.heightText));
  CB_BitPerPixel->setCurrentIndex(state.depthItem);
  Chk_SetTerminalInfoToDefaults->setChecked(state.setTerminalInfoToDefaults);
  Lab_Refusal->clear();
  Lab_Refusal->hide();
  state.busy = 0;
}

void TLcdSimDialog::LB_PredefinedClick() {
  if (state.busy >= 1) return;
  // The model works out the size and depth for the chosen row, and the fields are then refilled
  // from it, replacing anything typed there.
  LcdSimDialog_ClickRow(state, LB_Predefined->currentRow());
  Ed_ScreenWidth->setText(QString::fromStdString(state.widthText));
  Ed_ScreenHeight->setText(QString::fromStdString(state.heightText));
  CB_BitPerPixel->setCurrentIndex(state.depthItem);
}

void TLcdSimDialog::Btn_OkClick() {
  // A size that is no number of its range is refused: the dialog stays open and nothing is written.
  const std::string refusal =
      LcdSimDialog_Refusal(state, Ed_ScreenWidth->text().toStdString(), Ed_ScreenHeight->text().toStdString(),
                           DebugWindowsTranslate);
  Lab_Refusal->setText(QString::fromStdString(refusal));
  Lab_Refusal->setVisible(!refusal.empty());
  if (!refusal.empty()) return;
  // The fields are read back at this point because the user may have changed size or depth after
  // picking a device; LcdSimDialog_Ok works from the state, not from the widgets.
  state.selectedRow = LB_Predefined->currentRow();
  state.widthText = Ed_ScreenWidth->text().toStdString();
  state.heightText = Ed_ScreenHeight->text().toStdString();
  state.depthItem = CB_BitPerPixel->currentIndex();
  state.setTerminalInfoToDefaults = Chk_SetTerminalInfoToDefaults->isChecked();
  LcdSimDialog_Ok(state);
  accept();
}

void TLcdSimDialog::showEvent(QShowEvent* e) {
  FormActivate();
  QDialog::showEvent(e);
}
