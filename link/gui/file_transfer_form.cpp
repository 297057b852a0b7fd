/*
 * Shows a window with a local and a remote file list side by side and drives the file transfer
 * client from it. The client's two item tables are the real data: check marks, summaries and menu
 * commands write to or read from them, and the list lines are redrawn from them. FileTransfer_Open
 * prepares folder, mask and tables, then shows the one form; showEvent starts the transfer thread
 * and asks for the first remote listing, and closeEvent undoes that in reverse. In between, a 10
 * ms timer turns client state into status text, progress, counters and refreshed lists. Handlers
 * call each other while holding the transfer lock, so that lock must allow the same thread to take
 * it again.
 */
#include "link/gui/file_transfer_form.h"

#include <filesystem>

#include <QCloseEvent>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "link/file_transfer_client.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/core/log_call.h"

namespace {
// The client's state is shared with the transfer thread, which steps it under TransferLock: every
// handler that reads or changes it holds the lock (TransferLockScope, held only for the handler,
// never while a box waits).

TFileTransferForm* form = nullptr;
// Called by the Help menu entry; while it is null the entry does nothing.
void (*helpHook)(int) = nullptr;
// Runs on each showEvent, after the title is set, so a window that is shown again gets its
// captions in the language then in use.
void (*translateHook)(QWidget*) = nullptr;
// Filled by FileTransfer_Open before the form is shown. When it is empty, the caption set in the
// constructor stays and remains open to translation.
char title[256];
int ftuMode = 17;

// Maps a list line back to its table entry by the first blank-separated word, ignoring case:
// "A.WAV    1234 2024-01-02 ..." looks for "A.WAV". Null when the line is blank or no entry has
// that name. A local folder line ends in '/', so "sub/" does not match an entry "sub".
FTU_FileItem* FindItem(FTU_FileItem* items, const QString& line) {
  QString first = line.section(' ', 0, 0, QString::SectionSkipEmpty);
  if (first.isEmpty()) return nullptr;
  // A slot is free when its name is empty, and free slots may lie between used ones, so the search
  // runs over the whole table and does not stop at the first gap.
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (items[i].name[0] && first.compare(QString::fromLocal8Bit(items[i].name), Qt::CaseInsensitive) == 0) return &items[i];
  return nullptr;
}

// A file line can be checked; a directory line (and "ERROR") cannot, but a directory still opens on
// a double click or Enter, so it stays enabled and is shown greyed.
QListWidgetItem* AddLine(QListWidget* list, const QString& text, bool enabled, bool checked, bool opens = false) {
  // Giving the list as parent appends the line at once, so the flag, check and colour changes
  // below already raise itemChanged. Callers keep busy raised meanwhile, or the check handlers
  // would write half-built lines back to the table.
  auto* item = new QListWidgetItem(text, list);
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  if (enabled) flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
  else if (opens) flags |= Qt::ItemIsEnabled;
  item->setFlags(flags);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  if (!enabled) item->setForeground(QColor(Qt::gray));
  return item;
}

// Builds one half of the window: caption and edit line on top, the list stretching below, the
// summary at the bottom. The three widgets the form works with later come back through the pointer
// arguments; the box itself is returned and owned by the parent.
QWidget* Column(QWidget* parent, const char* caption, QLineEdit** edit, QListWidget** list, QLabel** summary,
                const char* summaryText, QWidget* extra = nullptr) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(2, 2, 2, 2);
  auto* head = new QHBoxLayout;
  auto* label = new QLabel(caption, box);
  label->setProperty("Tag", 16);
  head->addWidget(label);
  *edit = new QLineEdit(box);
  head->addWidget(*edit, 1);
  // The extra widget may have been made as a child of the form; once this row joins the box's
  // layout, Qt makes it a child of the box.
  if (extra) head->addWidget(extra);
  v->addLayout(head);
  *list = new QListWidget(box);
  (*list)->setProperty("Tag", 16);   // the files of a folder, as they are named
  QFont font("Courier New", 12);
  font.setStyleHint(QFont::Monospace);
  (*list)->setFont(font);
  v->addWidget(*list, 1);
  *summary = new QLabel(summaryText, box);
  (*summary)->setProperty("Tag", 16);
  v->addWidget(*summary);
  return box;
}
}  // namespace

// Lays out one line in fixed columns, which only align in the monospace font set in Column. The
// name is padded to 8, a marker or blank follows, and the size starts at column 14. FindItem
// depends on the name coming first.
QString FTU_FormatItem(const FTU_FileItem& item) {
  QString s = QString::fromLocal8Bit(item.name);
  while (s.size() < 8) s += ' ';
  // Only names of up to 8 characters have room for the marker: 8 plus the 6 of " <dev>" is exactly
  // 14. A 12-character name skips this and is just padded by two blanks.
  if (s.size() <= 8) s += (item.flags & 0x40) ? " <dev>" : " ";
  while (s.size() < 14) s += ' ';
  char tail[64];
  std::snprintf(tail, sizeof tail, "%8lld %04d-%02d-%02d %02d:%02d:%02d", (long long)item.size, item.year, item.month, item.day,
                item.hour, item.minute, item.second);
  return s + tail;
}

// Builds and wires the widgets only. The client is first contacted in showEvent, so a form can
// exist without a connection.
TFileTransferForm::TFileTransferForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FileTransferForm");
  setWindowTitle("File Transfer Utility");
  setMinimumSize(500, 300);
  // True only for Yes. No is the default button and also what Esc gives, so a hasty key press
  // deletes nothing.
  confirmDelete = [this](const QString& text) {
    return QMessageBox::question(this, "File Transfer Utility", text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  Splitter1 = new QSplitter(this);
  Splitter1->setObjectName("Splitter1");
  Scb_Local = Column(Splitter1, "Local:", &Ed_LocalDirAndMask, &Clb_Local, &Pnl_LocalFiles, "local files");
  // Made before the remote column, because Column takes it as the extra widget of its top row.
  Btn_RefreshRemoteDir = new QPushButton("R", this);
  Btn_RefreshRemoteDir->setToolTip("Refresh");
  Scb_Remote = Column(Splitter1, "Remote:", &Ed_RemoteDirAndMask, &Clb_Remote, &Pnl_RemoteFiles, "remote files",
                      Btn_RefreshRemoteDir);
  // Above the remote list while the client waits for the terminal (a listing, a transfer, a delete):
  // the list is empty or hidden then, and the user sees why.
  Lab_PleaseWait = new QLabel("Please wait ...", Scb_Remote);
  Lab_PleaseWait->setObjectName("Lab_PleaseWait");
  Lab_PleaseWait->setProperty("Tag", 16);
  // Index 1 is the place between the top row (0) and the list, which moves to 2. The cast holds
  // because Column gives its box a QVBoxLayout.
  static_cast<QVBoxLayout*>(Scb_Remote->layout())->insertWidget(1, Lab_PleaseWait);
  Lab_PleaseWait->hide();
  Scb_Local->setObjectName("Scb_Local");
  Scb_Remote->setObjectName("Scb_Remote");
  Ed_LocalDirAndMask->setObjectName("Ed_LocalDirAndMask");
  Ed_RemoteDirAndMask->setObjectName("Ed_RemoteDirAndMask");
  Clb_Local->setObjectName("Clb_Local");
  Clb_Remote->setObjectName("Clb_Remote");
  Pnl_LocalFiles->setObjectName("Pnl_LocalFiles");
  Pnl_RemoteFiles->setObjectName("Pnl_RemoteFiles");
  Btn_RefreshRemoteDir->setObjectName("Btn_RefreshRemoteDir");
  setCentralWidget(Splitter1);

  Pnl_Status = new QLabel("<status>", this);
  Pnl_Status->setObjectName("Pnl_Status");
  Pnl_Status->setProperty("Tag", 16);   // readings of the transfer, not captions
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  Pnl_Counter = new QLabel("<counters>", this);
  Pnl_Counter->setObjectName("Pnl_Counter");
  Pnl_Counter->setProperty("Tag", 16);
  statusBar()->addWidget(Pnl_Status, 1);
  statusBar()->addWidget(ProgressBar, 1);
  statusBar()->addPermanentWidget(Pnl_Counter);

  auto named = [](QAction* a, const char* name) {
    a->setObjectName(name);
    return a;
  };
  QMenu* file = menuBar()->addMenu("File");
  file->setObjectName("MI_File");
  MI_RemoteDeleteAll = named(file->addAction("Delete files in the remote directory"), "MI_RemoteDeleteAll");
  MI_Exit = named(file->addAction("&Exit"), "MI_Exit");
  QMenu* mark = menuBar()->addMenu("Mark");
  mark->setObjectName("MI_Mark");
  MI_MarkAllLocal = named(mark->addAction("Select &ALL files in 'local' list   (left part of the window)"), "MI_MarkAllLocal");
  MI_MarkAllRemote = named(mark->addAction("Select all files in '&remote' list (right part of the window)"), "MI_MarkAllRemote");
  MI_MarkNone = named(mark->addAction("Select &NONE (in any window)"), "MI_MarkNone");
  QMenu* options = menuBar()->addMenu("Options");
  options->setObjectName("MI_Options");
  MI_MediumProtocol = named(options->addAction("Transfer Medium / Protocol :"), "MI_MediumProtocol");
  MI_MediumProtocol->setEnabled(false);
  MI_Serial_Ymodem = named(options->addAction("&Serial port / YMODEM"), "MI_Serial_Ymodem");
  MI_CAN_YModem = named(options->addAction("&CAN bus / YMODEM"), "MI_CAN_YModem");
  MI_CanViaUDP = named(options->addAction("&Ethernet / CAN-via-UDP"), "MI_CanViaUDP");
  for (QAction* a : {MI_Serial_Ymodem, MI_CAN_YModem, MI_CanViaUDP}) a->setCheckable(true);
  options->addSeparator();
  MI_EnableDebugging = named(options->addAction("Enable Debugging"), "MI_EnableDebugging");
  MI_ExtraLongTimeouts = named(options->addAction("Extra long timeouts"), "MI_ExtraLongTimeouts");
  MI_EnableDebugging->setCheckable(true);
  MI_ExtraLongTimeouts->setCheckable(true);
  MI_Stop = named(menuBar()->addAction("Stop"), "MI_Stop");
  // Stop, Send and Receive change roles with the client's state: Timer1Timer enables Stop and
  // hides the other two while a command runs, and reverses that when the client rests.
  MI_Stop->setEnabled(false);
  MI_Send = named(menuBar()->addAction("   >>>Send>>>   "), "MI_Send");
  MI_Receive = named(menuBar()->addAction("   <<<Receive<<<   "), "MI_Receive");
  MI_Help = named(menuBar()->addAction("&Help"), "MI_Help");

  // The check marks are read from the client just before the menu opens, so they are right even
  // when something else changed the settings. Debugging is bit 0 and the long timeouts bit 1 of
  // the same value: 3 checks both.
  connect(options, &QMenu::aboutToShow, this, [this] {
    TransferLockScope lock;
    int debug = FTU_GetStatus()->debug;
    MI_EnableDebugging->setChecked(debug & 1);
    MI_ExtraLongTimeouts->setChecked(debug & 2);
    int mode = FTU_GetStatus()->mode;
    MI_Serial_Ymodem->setChecked(mode == 17);
    MI_CAN_YModem->setChecked(mode == 18);
    MI_CanViaUDP->setChecked(mode == 128);
  });
  // Qt has already flipped a checkable action when triggered arrives, so flipping it once more
  // restores the mark.
  for (QAction* a : {MI_Serial_Ymodem, MI_CAN_YModem, MI_CanViaUDP})
    connect(a, &QAction::triggered, this, [a] { a->setChecked(!a->isChecked()); });   // they only show the mode
  // Flips bit 0 and leaves the timeout bit as it was: 2 becomes 3, and 3 becomes 2 again.
  connect(MI_EnableDebugging, &QAction::triggered, this, [this] {
    if (busy) return;
    TransferLockScope lock;
    FTU_SetDebug(FTU_GetStatus()->debug ^ 1);
  });
  connect(MI_ExtraLongTimeouts, &QAction::triggered, this, [] {
    TransferLockScope lock;
    FTU_SetDebug(FTU_GetStatus()->debug ^ 2);
  });
  connect(MI_Send, &QAction::triggered, this, &TFileTransferForm::MI_SendClick);
  connect(MI_Receive, &QAction::triggered, this, &TFileTransferForm::MI_ReceiveClick);
  connect(MI_Stop, &QAction::triggered, this, &TFileTransferForm::MI_StopClick);
  connect(MI_RemoteDeleteAll, &QAction::triggered, this, &TFileTransferForm::MI_RemoteDeleteAllClick);
  connect(MI_Exit, &QAction::triggered, this, &QWidget::close);
  connect(MI_Help, &QAction::triggered, this, [] {
    if (helpHook) helpHook(313);
  });
  connect(MI_MarkAllLocal, &QAction::triggered, this, [this] { MarkAllLocal(true); });
  connect(MI_MarkAllRemote, &QAction::triggered, this, [this] { MarkAllRemote(true); });
  connect(MI_MarkNone, &QAction::triggered, this, [this] {
    MarkAllLocal(false);
    MarkAllRemote(false);
  });
  connect(Btn_RefreshRemoteDir, &QPushButton::clicked, this, &TFileTransferForm::Btn_RefreshRemoteDirClick);
  connect(Ed_RemoteDirAndMask, &QLineEdit::returnPressed, this, &TFileTransferForm::Btn_RefreshRemoteDirClick);
  // Enter in the local edit line changes folder or mask. The table is cleared before the refill
  // because FillLocalList merges into what is there, and files of the old folder would otherwise
  // stay listed. Ignored while sending, so the table being sent from is not emptied.
  connect(Ed_LocalDirAndMask, &QLineEdit::returnPressed, this, [this] {
    TransferLockScope lock;
    if (FTU_GetStatus()->state == FTU_SENDING) return;
    FTU_SetLocalDirAndMask(Ed_LocalDirAndMask->text().toLocal8Bit().constData());
    FTU_ClearLocalList();
    FillLocalList();
  });
  // itemChanged also fires for changes made by code, not just by the user; busy tells the two
  // apart.
  connect(Clb_Local, &QListWidget::itemChanged, this, &TFileTransferForm::LocalCheckChanged);
  connect(Clb_Remote, &QListWidget::itemChanged, this, &TFileTransferForm::RemoteCheckChanged);
  // Activation is a double click or Enter on a line.
  connect(Clb_Local, &QListWidget::itemActivated, this, &TFileTransferForm::OpenLocalItem);
  connect(Clb_Remote, &QListWidget::itemActivated, this, &TFileTransferForm::OpenRemoteItem);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Only configured here; showEvent starts it and closeEvent stops it, so a hidden window does not
  // step the client.
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TFileTransferForm::Timer1Timer);
  resize(900, 560);
}

// The thread is started from the low four bits of the mode: 17 gives 1 and 18 gives 2, while 128
// (CAN-via-UDP) gives 0. The run mode found at that moment is kept in runModeBefore and handed
// back when the window closes. The lists are filled only after that.
void TFileTransferForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The caller's title is shown as given; the window's own captions follow the user's language.
  if (title[0]) {
    setWindowTitle(QString::fromLocal8Bit(title));
    setProperty("Tag", 16);
  }
  if (translateHook) translateHook(this);
  // Over the serial port and the CAN command port the transfer thread steps the client.
  threadStarted = StartFileTransferThread(FTU_GetStatus()->mode & 0x0F, &runModeBefore);
  TransferLockScope lock;
  FillLocalList();
  // The edit line and the request carry the same text, so the user sees which pattern the first
  // listing was asked for. The lines arrive later, through listsChanged in Timer1Timer.
  Ed_RemoteDirAndMask->setText(QString::fromLocal8Bit(FTU_RemoteMask()));
  FTU_ClearResult();
  FTU_ListRemote(Ed_RemoteDirAndMask->text().toLocal8Bit().constData());
  // Differs from the client's states, so the first tick writes status and counters over the
  // placeholder texts.
  lastState = -1;
  Timer1->start();
}

void TFileTransferForm::closeEvent(QCloseEvent* e) {
  // Stopped first, so that no tick steps the client or asks for a new listing while it is being
  // shut down.
  Timer1->stop();
  {
    // Stopped, then Passive: the serial port and the command port go back to their own services.
    TransferLockScope lock;
    // Read before FTU_Passive, which ends the running command; afterwards it could no longer be
    // told whether something was cut short.
    const int state = FTU_GetStatus()->state;
    if (state != FTU_PASSIVE && state != FTU_LISTENING)
      LogMessage(LOG_WARNING, "File Transfer Utility closed while \"%s\": stopped, not done.",
                 Pnl_Status->text().toLocal8Bit().constData());
    FTU_Passive();
  }
  // Outside the lock, which the thread itself takes for its steps. Clearing threadStarted keeps a
  // second close from ending the thread twice.
  if (threadStarted) EndFileTransferThread(runModeBefore);
  threadStarted = 0;
  // The client lives as long as its window, on every medium. Left open, a UDP client calls the
  // terminal again whenever it has not heard from it for a while, and a terminal serves one peer
  // at a time and turns to whoever calls: the tool's next transfer, remote control or snapshot would
  // lose its answers to it. A session the terminal started while the window listened ends too, or
  // it would take the bytes of the next window's connection. (Outside the transfer lock, as at the
  // program's end: the close waits for the client's receive thread to end.)
  FTU_Close();
  QMainWindow::closeEvent(e);
}

void TFileTransferForm::keyPressEvent(QKeyEvent* e) {
  // Esc closes the window as its close button does, also while a command waits for the terminal.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TFileTransferForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Both halves get about the same width: 900 pixels give 440 on the left and 460 on the right.
  int half = std::max(100, (width() - 20) / 2);
  Splitter1->setSizes({half, width() - half});
  // The bar takes what the two labels leave over; with 50 pixels or less it keeps its former
  // width.
  int bar = width() - Pnl_Status->width() - Pnl_Counter->width() - 10;
  if (bar > 50) ProgressBar->setFixedWidth(bar);
}

// Merges the folder on disk into the client's local table, then draws the list from it. Entries
// already in the table keep their selection, which is how marks survive a refresh and how names
// preselected by FileTransfer_Open appear checked. Whoever changes the folder must clear the table
// first.
void TFileTransferForm::FillLocalList() {
  TransferLockScope lock;
  // A counter, not a flag, so nested fills work. While it is above zero the check handlers ignore
  // the signals caused by building lines.
  ++busy;
  Ed_LocalDirAndMask->setText(QString::fromLocal8Bit(FTU_LocalDirAndMask()));
  Clb_Local->clear();
  QString dirAndMask = QString::fromLocal8Bit(FTU_LocalDirAndMask());
  QFileInfo whole(dirAndMask);
  QString mask = whole.fileName();
  QDir dir(whole.path());
  if (!dir.exists() || !dir.isReadable()) {
    AddLine(Clb_Local, "ERROR", false, false);
  } else {
    QStringList filters;
    // In Qt "*.*" matches only names with a dot; as "*" it also finds files without an extension,
    // as users of that mask expect.
    filters << (mask == "*.*" ? QString("*") : mask);
    QFileInfoList entries = dir.entryInfoList(filters, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    bool dotDotSeen = false;
    for (const QFileInfo& info : entries) {
      QString name = info.fileName();
      if (name == ".") continue;
      // Folders and hidden files get a greyed line but no table entry, so they can't be selected
      // or sent. Only folders can be opened. File lines are added after this loop and therefore
      // stand below the folders.
      if (name == ".." || info.isDir() || info.isHidden()) {
        if (name == "..") dotDotSeen = true;
        AddLine(Clb_Local, name + (info.isDir() && name != ".." ? "/" : ""), false, false, info.isDir());
        continue;
      }
      // A mask such as "*.wav" filters ".." out of the entries too. It is added when the first
      // file turns up, so the way to the parent folder remains.
      if (!dotDotSeen) {
        AddLine(Clb_Local, "..", false, false, true);
        dotDotSeen = true;
      }
      QByteArray bytes = name.toLocal8Bit();
      FTU_FileItem* item = nullptr;
      FTU_FileItem* items = FTU_LocalItems();
      // Looks for the name first and for a free slot only when that fails. In one combined pass a
      // free slot ahead of the existing entry would be taken, giving the file two lines and losing
      // its mark.
      for (int i = 0; i < FTU_MAX_ITEMS && !item; ++i)
        if (items[i].name[0] && std::strcmp(items[i].name, bytes.constData()) == 0) item = &items[i];
      for (int i = 0; i < FTU_MAX_ITEMS && !item; ++i)
        if (!items[i].name[0]) {
          // A slot being reused may hold old flags or an old selection; zeroed, the new file
          // starts unmarked and as a plain file.
          item = &items[i];
          std::memset(item, 0, sizeof *item);
        }
      // The table is full: the remaining names of the folder are left out.
      if (!item) break;
      std::snprintf(item->name, sizeof item->name, "%s", bytes.constData());
      std::snprintf(item->dir, sizeof item->dir, "%s", FTU_LocalDir());
      // Size and time are taken anew on each fill, also for known entries, so a file that was just
      // received or edited shows its present values.
      item->size = info.size();
      QDateTime t = info.lastModified();
      item->year = t.date().year(), item->month = t.date().month(), item->day = t.date().day();
      item->hour = t.time().hour(), item->minute = t.time().minute(), item->second = t.time().second();
    }
    FTU_FileItem* items = FTU_LocalItems();
    // Bit 0x01 marks a folder and 0x40 a device; entries with either are not offered as files
    // here.
    for (int i = 0; i < FTU_MAX_ITEMS; ++i)
      if (items[i].name[0] && !(items[i].flags & 0x41)) AddLine(Clb_Local, FTU_FormatItem(items[i]), true, items[i].selected > 0);
  }
  --busy;
  ShowLocalSummary();
}

// Counts from the table, not from the check boxes, so it must run after each change of a
// selection. It also decides whether Send is available.
void TFileTransferForm::ShowLocalSummary() {
  TransferLockScope lock;
  int count = 0;
  long total = 0;
  FTU_FileItem* items = FTU_LocalItems();
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (items[i].name[0] && items[i].selected > 0) {
      ++count;
      total += items[i].size;
    }
  char text[80];
  // Kilobytes are rounded up: 1 byte and 1024 bytes both show 1, 1025 bytes show 2. An empty
  // selection shows 0.
  std::snprintf(text, sizeof text, "%d file%c / %ld kByte selected.", count, count == 1 ? ' ' : 's', (total + 1023) / 1024);
  Pnl_LocalFiles->setText(text);
  MI_Send->setEnabled(count > 0);
}

void TFileTransferForm::ShowRemoteSummary() {
  TransferLockScope lock;
  int count = 0;
  long total = 0;
  FTU_FileItem* items = FTU_RemoteItems();
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (items[i].name[0] && items[i].selected > 0) {
      ++count;
      total += items[i].size;
    }
  char text[160];
  int n = std::snprintf(text, sizeof text, "%d file%c / %ld kByte selected", count, count == 1 ? ' ' : 's', (total + 1023) / 1024);
  FTU_Status* st = FTU_GetStatus();
  // The usage figures are added only when the client has valid ones. n moves on by the length
  // written, so the closing full stop lands after whichever part came last.
  if (st->usageValid) n += std::snprintf(text + n, sizeof text - size_t(n), ", %ld kByte used, %ld kByte free", st->usedKb, st->freeKb);
  std::snprintf(text + n, sizeof text - size_t(n), ".");
  Pnl_RemoteFiles->setText(text);
  MI_Receive->setEnabled(count > 0);
}

// Draws the remote list from the table as it stands, without asking the terminal. Timer1Timer
// calls it when the client reports a changed list, MarkAllRemote after setting the marks.
void TFileTransferForm::FillRemoteList() {
  TransferLockScope lock;
  ++busy;
  Clb_Remote->clear();
  FTU_FileItem* items = FTU_RemoteItems();
  for (int i = 0; i < FTU_MAX_ITEMS; ++i) {
    if (!items[i].name[0]) continue;
    // The parent entry is made a folder whatever flags it came with; otherwise it could be checked
    // and counted like a file.
    if (std::strcmp(items[i].name, "..") == 0) items[i].flags |= 1;
    // Folders and devices can't be checked, and a selection left in such an entry is not shown;
    // they can be opened instead.
    bool enabled = !(items[i].flags & 0x41);
    AddLine(Clb_Remote, FTU_FormatItem(items[i]), enabled, enabled && items[i].selected > 0, !enabled);
  }
  // Send, Receive and the delete hide the list; this is where it comes back.
  Clb_Remote->setVisible(true);
  --busy;
  ShowRemoteSummary();
}

// Sets the marks in the table and lets the refill turn them into check boxes. Folders and devices
// are passed over, so "all" means all files.
void TFileTransferForm::MarkAllLocal(bool on) {
  TransferLockScope lock;
  FTU_FileItem* items = FTU_LocalItems();
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (items[i].name[0] && !(items[i].flags & 0x41)) items[i].selected = on ? 1 : 0;
  FillLocalList();
}

void TFileTransferForm::MarkAllRemote(bool on) {
  TransferLockScope lock;
  FTU_FileItem* items = FTU_RemoteItems();
  for (int i = 0; i < FTU_MAX_ITEMS; ++i)
    if (items[i].name[0] && !(items[i].flags & 0x41)) items[i].selected = on ? 1 : 0;
  FillRemoteList();
}

void TFileTransferForm::LocalCheckChanged(QListWidgetItem* line) {
  TransferLockScope lock;
  if (busy || !line) return;
  // The table is the only place a mark is kept: the summary and later redraws read it from there,
  // not from the line.
  if (FTU_FileItem* item = FindItem(FTU_LocalItems(), line->text())) item->selected = line->checkState() == Qt::Checked;
  ShowLocalSummary();
}

void TFileTransferForm::RemoteCheckChanged(QListWidgetItem* line) {
  TransferLockScope lock;
  if (busy || !line) return;
  if (FTU_FileItem* item = FindItem(FTU_RemoteItems(), line->text())) item->selected = line->checkState() == Qt::Checked;
  ShowRemoteSummary();
}

// A double click or Enter toggles a file or enters a folder. For a folder the mask falls back to
// "*.*", whatever was typed before.
void TFileTransferForm::OpenLocalItem(QListWidgetItem* line) {
  TransferLockScope lock;
  if (!line || FTU_GetStatus()->state == FTU_SENDING) return;
  FTU_FileItem* item = FindItem(FTU_LocalItems(), line->text());
  if (item && !(item->flags & 1)) {
    // This raises itemChanged, so LocalCheckChanged updates the table and the summary before the
    // call returns; nothing more is needed here.
    line->setCheckState(line->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return;
  }
  QString name = line->text().section(' ', 0, 0, QString::SectionSkipEmpty);
  if (name.endsWith('/')) name.chop(1);
  QString dir = QString::fromLocal8Bit(FTU_LocalDir());
  QString path = name == ".." ? QFileInfo(dir).path() : dir + "/" + name;
  QString combined = QDir::cleanPath(path) + "/*.*";
  if (combined != QString::fromLocal8Bit(FTU_LocalDirAndMask())) {
    FTU_SetLocalDirAndMask(combined.toLocal8Bit().constData());
    FTU_ClearLocalList();
    FillLocalList();
  }
}

// Works like OpenLocalItem, but the remote path is handled as plain text, since the local file
// system knows nothing about it.
void TFileTransferForm::OpenRemoteItem(QListWidgetItem* line) {
  TransferLockScope lock;
  if (!line || FTU_GetStatus()->state == FTU_SENDING) return;
  FTU_FileItem* item = FindItem(FTU_RemoteItems(), line->text());
  if (item && !(item->flags & 1)) {
    line->setCheckState(line->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return;
  }
  QString name = line->text().section(' ', 0, 0, QString::SectionSkipEmpty);
  QString mask = QString::fromLocal8Bit(FTU_RemoteMask());
  int slash = mask.lastIndexOf('/');
  QString dir = slash >= 0 ? mask.left(slash) : QString();
  if (name == "..") {
    int up = dir.lastIndexOf('/');
    dir = up >= 0 ? dir.left(up) : QString();
  } else {
    dir = dir.isEmpty() ? name : dir + "/" + name;
  }
  QString combined = dir.isEmpty() ? QString("*.*") : dir + "/*.*";
  // At the top ".." yields "*.*" again; when that is already the mask, the terminal is not asked a
  // second time.
  if (combined != mask) {
    Ed_RemoteDirAndMask->setText(combined);
    FTU_ClearRemoteList();
    FTU_ListRemote(combined.toLocal8Bit().constData());
  }
}

void TFileTransferForm::MI_SendClick() {
  TransferLockScope lock;
  FTU_ClearResult();
  if (FTU_StartSending()) {
    Clb_Remote->setVisible(false);
    MI_Send->setVisible(false);
    MI_Receive->setVisible(false);
    MI_Stop->setEnabled(true);
    // Makes Timer1Timer reread both lists once the client is listening again; that listing also
    // brings the hidden remote list back.
    refreshAfterTransfer = true;
  } else {
    // Opened without waiting: open() returns at once, so the transfer lock is released while the
    // message is still on screen. The box deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, "File Transfer Utility",
                                QString("Could not start sending files :\r\n%1").arg(FTU_GetStatus()->message),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
}

void TFileTransferForm::MI_ReceiveClick() {
  TransferLockScope lock;
  FTU_ClearResult();
  int r = FTU_StartReceiving();
  // Only 1 means started; other values are error codes that FTU_PfsErrorText turns into the text
  // of the box.
  if (r == 1) {
    Clb_Remote->setVisible(false);
    MI_Send->setVisible(false);
    MI_Receive->setVisible(false);
    MI_Stop->setEnabled(true);
    refreshAfterTransfer = true;
  } else {
    auto* box = new QMessageBox(QMessageBox::Warning, "File Transfer Utility",
                                QString("Could not start receiving files .\r\n (%1)").arg(FTU_PfsErrorText(r)),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
}

// Only tells the client to stop. The buttons and the status follow on a later tick, when its state
// has changed.
void TFileTransferForm::MI_StopClick() {
  TransferLockScope lock;
  FTU_StopCommand();
}

void TFileTransferForm::MI_RemoteDeleteAllClick() {
  // The delete takes every file of the pattern, marked or not: when that is more than was marked,
  // the user hears how many go first (the client is not held while the user thinks).
  const QByteArray pattern = Ed_RemoteDirAndMask->text().toLocal8Bit();
  std::string question;
  {
    TransferLockScope lock;
    question = FTU_DeleteQuestion(pattern.constData());
  }
  // An empty question means there is nothing to confirm, and the delete goes ahead without a box.
  if (!question.empty() && !confirmDelete(QString::fromLocal8Bit(question.c_str()))) return;
  // Taken anew after the answer, so the transfer thread could go on stepping the client while the
  // box was open.
  TransferLockScope lock;
  Clb_Remote->setVisible(false);
  FTU_DeleteRemote(Ed_RemoteDirAndMask->text().toLocal8Bit().constData());
  refreshAfterTransfer = true;
}

void TFileTransferForm::Btn_RefreshRemoteDirClick() {
  TransferLockScope lock;
  FTU_ClearResult();
  FTU_ListRemote(Ed_RemoteDirAndMask->text().toLocal8Bit().constData());
}

// One pass every 10 ms: step the client if no thread does, start a due refresh, then show what
// changed. Widgets are touched only on a difference from the last tick, which keeps an idle window
// from repainting all the time.
void TFileTransferForm::Timer1Timer() {
  TransferLockScope lock;
  // With the transfer thread alive the client is stepped there; stepping it here as well would
  // advance it from two places.
  if (!TransferHost.threadAlive) {
    if (FTU_TakesCanBytes()) KLV_Prot_HandleCanRx(10);
    FTU_Step();
  }
  FTU_Status* st = FTU_GetStatus();
  // Waits until the client listens again, because a listing is a command of its own. The flag is
  // cleared first, so one transfer or delete causes one refresh. The local list is read too, as
  // received files may have been added.
  if (refreshAfterTransfer && st->state == FTU_LISTENING) {
    refreshAfterTransfer = false;
    FillLocalList();
    FTU_ListRemote(Ed_RemoteDirAndMask->text().toLocal8Bit().constData());
  }
  // The client's state also changes on the receive thread: one reading serves the status, the
  // counters and the comparison on the next tick, so that no change goes unshown.
  const int state = st->state;
  // statusChanged catches a new message or file name while the state stays the same.
  if (state != lastState || st->statusChanged) {
    st->statusChanged = 0;
    QString text;
    bool active = true;
    switch (state) {
      case FTU_CONNECTING: text = QString("Connecting (%1)").arg(st->connectSub); break;
      case FTU_READ_DIR: text = "Read dir"; break;
      case FTU_SENDING: text = QString("Sending %1").arg(st->currentShortName); break;
      case FTU_RECEIVING: text = QString("Receiving %1").arg(st->currentShortName); break;
      case FTU_WAIT_RESPONSE: text = "Waiting for response"; break;
      case FTU_WAITING: text = "Waiting.."; break;
      case FTU_PASSIVE:
      case FTU_LISTENING:
        // These two are the resting states: Stop goes off and Send and Receive come back. A
        // message left by the last command is shown in preference to the plain state name.
        active = false;
        text = st->message[0] ? QString::fromLocal8Bit(st->message) : state == FTU_PASSIVE ? "Passive." : "Listening";
        break;
      default: text = QString("Unknown state (%1).").arg(state); break;
    }
    Pnl_Status->setText(text);
    Lab_PleaseWait->setVisible(active);
    MI_Stop->setEnabled(active);
    MI_Send->setVisible(!active);
    MI_Receive->setVisible(!active);
  }
  if (st->progressMax != lastProgressMax || st->progressPos != lastProgressPos) {
    lastProgressMax = st->progressMax;
    lastProgressPos = st->progressPos;
    // Position 300 of 1200 gives 25. The product is formed in 64 bits so large files don't
    // overflow it, the result is capped at 100, and an unknown total (0) shows an empty bar
    // instead of dividing by zero.
    int value = st->progressMax > 0 ? int(std::min<long long>(100, 100LL * st->progressPos / st->progressMax)) : 0;
    ProgressBar->setValue(value);
  }
  if (state != lastState || st->received != lastR || st->transmitted != lastT) {
    lastR = st->received;
    lastT = st->transmitted;
    Pnl_Counter->setText(QString::asprintf("S=%d R=%ld T=%ld", state, st->received, st->transmitted));
  }
  // Stored only now, because both the status and the counter comparison above need the state of
  // the previous tick.
  lastState = state;
  // The flag is cleared and the table drawn under the same lock, so a change made by the transfer
  // thread afterwards raises it again for the next tick.
  if (st->listsChanged) {
    st->listsChanged = 0;
    FillRemoteList();
  }
}

// Prepares the client's folder, mask and tables, then shows the form, whose showEvent does the
// rest. With modal set it returns only after the window is closed; otherwise at once. The unnamed
// argument is ignored.
int FileTransfer_Open(const char* windowTitle, const char* localDirAndMask, const char* remoteMask, int, int mode,
                      const char* fileNames, bool modal) {
  std::snprintf(title, sizeof title, "%s", windowTitle ? windowTitle : "");
  FTU_SetLocalDirAndMask(localDirAndMask ? localDirAndMask : ".");
  // The window opens on a folder of the tool (audio files, fonts): made on its first use, it lists
  // its (no) files instead of an error. Folders the user goes to later are not made.
  std::error_code made;
  // This overload reports failure through the error code instead of throwing; a folder that could
  // not be made then shows as the "ERROR" line.
  std::filesystem::create_directories(FTU_LocalDir(), made);
  FTU_SetRemoteMask(remoteMask);
  // Cleared before the names below are entered, or the preselection would be lost.
  FTU_ClearLocalList();
  FTU_ClearRemoteList();
  if (fileNames) {
    FTU_FileItem* items = FTU_LocalItems();
    int i = 0;
    // The names stand one after another, each ended by a zero, with an empty name as the end:
    // "a.wav\0b.wav\0\0" fills slots 0 and 1. Only name and mark are set; FillLocalList finds them
    // by exact name and adds size and time.
    for (const char* p = fileNames; *p && i < FTU_MAX_ITEMS; p += std::strlen(p) + 1, ++i) {
      std::snprintf(items[i].name, sizeof items[i].name, "%s", p);
      items[i].selected = 1;
    }
  }
  ftuMode = mode;
  // Closing only hides the form, so later calls reuse the same one until FileTransfer_Destroy.
  if (!form) form = new TFileTransferForm;
  if (modal) {
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    // Sleeps until the next event (the window's own 10 ms timer at the latest): the overload with a
    // time limit never waits and would spin a whole core while the window is open.
    while (form->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  } else {
    form->show();
  }
  return 1;
}

// Null before the first FileTransfer_Open and again after FileTransfer_Destroy.
TFileTransferForm* FileTransfer_Form() { return form; }

void FileTransfer_Destroy() {
  if (!form) return;
  if (form->isVisible()) form->close();   // ends a transfer thread it started
  delete form;
  // Lets a later FileTransfer_Open build a new form and makes a second destroy do nothing.
  form = nullptr;
}
void FileTransfer_SetHelpHook(void (*open)(int)) { helpHook = open; }
void FileTransfer_SetTranslateHook(void (*translate)(QWidget* window)) { translateHook = translate; }
