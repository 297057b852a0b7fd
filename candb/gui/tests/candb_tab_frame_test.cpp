// The CANdb tab's window: rows drawn in the colours and frames of their status, the lists filled
// from the table, and a click in the node list moving the table's cursor.
#include "candb/gui/candb_tab_frame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_arxml_tree.h"
#include "candb/gui/msg_layout_view.h"
#include "shell/gui/tests/gui_test_support.h"
#include "terminal/host/sim_host.h"

#include <QScreen>
#include <QScrollBar>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

void FillTable() {
  ClearCdbSignalTable();
  const char* rows[][CDB_COLUMNS] = {
      {"Speed", "CAN1", "ECU", "Engine", "Speed", "UNSIGNED", "km/h", "1", "0", "0", "255", "0,8,I", "0x00000100,0", "",
       "", "", "33"},
      {"", "CAN1", "ECU", "Engine", "Rpm", "UNSIGNED", "", "1", "0", "0", "255", "8,8,I,T", "0x00000100,0", "", "",
       "", "320"},
      {"", "CAN2", "TCU", "Gear", "Pos", "UNSIGNED", "", "1", "0", "0", "15", "0,4,I", "0x00000200,0", "", "", "", "0"},
  };
  for (auto& r : rows) {
    int n = AppendCdbSignalRow(&CdbSignalTable);
    for (int c = 0; c < CDB_COLUMNS; ++c) CdbSignalTable.SetCell(c, n, r[c]);
  }
}

QRgb At(const QImage& img, QPoint p) { return img.pixel(p) & 0xFFFFFF; }

TEST(CdbTabFrame, RowsShowTheirStatusColoursAndFrames) {
  FillTable();
  TCdbTabFrame frame;
  frame.resize(1600, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  QTableView* view = frame.SG_CdbSignalTable;
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(view->model()->headerData(12, Qt::Horizontal, Qt::DisplayRole).toString(), "MsgDef (ID,ext)");
  for (int c = 0; c < CDB_COLUMNS; ++c) view->setColumnWidth(c, 60);   // every column in sight
  view->setCurrentIndex(view->model()->index(2, 0));   // the cursor away from the rows looked at
  view->clearSelection();
  view->scrollToTop();
  ASSERT_TRUE(WaitForSettledLayout(&frame));
  QImage img = view->viewport()->grab().toImage();
  ASSERT_FALSE(img.isNull());
  auto inside = [&](int row, int col) {
    QRect r = view->visualRect(view->model()->index(row, col));
    return QPoint(r.right() - 3, r.top() + 2);
  };
  auto leftEdge = [&](int row, int col) {
    QRect r = view->visualRect(view->model()->index(row, col));
    return QPoint(r.left(), r.center().y());
  };
  const QRgb red = 0xFF0000, lightRed = 0xFFC0C0, orange = 0xFFE0C0, yellow = 0xFFFFC0;
  // Status 0x021: VarName and SigName light red, framed red.
  for (int col : {CDB_COL_VARNAME, CDB_COL_SIG}) {
    EXPECT_EQ(At(img, inside(0, col)), lightRed) << col;
    EXPECT_EQ(At(img, leftEdge(0, col)), red) << col;
  }
  EXPECT_NE(At(img, inside(0, CDB_COL_UNIT)), lightRed);
  // Status 0x140: Mapping and MsgDef light orange, the rest light yellow; MsgName, Mapping and
  // MsgDef framed red.
  for (int col : {CDB_COL_MAPPING, CDB_COL_MSGDEF}) {
    EXPECT_EQ(At(img, inside(1, col)), orange) << col;
    EXPECT_EQ(At(img, leftEdge(1, col)), red) << col;
  }
  EXPECT_EQ(At(img, inside(1, CDB_COL_UNIT)), yellow);
  EXPECT_EQ(At(img, leftEdge(1, CDB_COL_MSG)), red);
  EXPECT_NE(At(img, leftEdge(1, CDB_COL_UNIT)), red);
  if (const char* out = std::getenv("VISTREL_SCREENSHOT")) frame.grab().save(out);
}

// A Read from a terminal fills the signal table on the transfer thread, under TransferLock, while
// the window shows it: the view hears of every change on the GUI thread and ends with every row.
TEST(CdbTabFrame, ATableFilledOnTheTransferThreadReachesTheViewOnTheGuiThread) {
  ClearCdbSignalTable();
  TCdbTabFrame frame;
  frame.resize(1200, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  QAbstractItemModel* model = frame.SG_CdbSignalTable->model();
  int offThread = 0;
  auto count = [&] { offThread += QThread::currentThread() != qApp->thread(); };
  QObject::connect(model, &QAbstractItemModel::modelReset, model, count, Qt::DirectConnection);
  QObject::connect(model, &QAbstractItemModel::dataChanged, model, count, Qt::DirectConnection);
  constexpr int kRows = 600;
  std::atomic<bool> filled{false};
  std::thread transfer([&] {
    for (int i = 0; i < kRows; ++i) {
      CriticalSectionGuard guard(TransferLock);
      const int row = AppendCdbSignalRow(&CdbSignalTable);
      CdbSignalTable.SetCell(CDB_COL_SIG, row, "Signal" + std::to_string(i));
      CdbSignalTable.Repaint();
    }
    filled = true;
  });
  // The window keeps drawing the rows while they come.
  const bool done = WaitUntil([&] { return filled && model->rowCount() == kRows; },
                              [&] { frame.SG_CdbSignalTable->viewport()->repaint(); });
  transfer.join();
  EXPECT_TRUE(done) << model->rowCount();
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(model->data(model->index(kRows - 1, CDB_COL_SIG)).toString(), QString("Signal%1").arg(kRows - 1));
  ClearCdbSignalTable();
}

TEST(CdbTabFrame, NodeListFollowsTheTableAndMovesTheCursor) {
  FillTable();
  CdbTab_ProgramLoaded();
  TCdbTabFrame frame;
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  ASSERT_EQ(frame.LB_CANdbNodes->count(), 2);
  EXPECT_EQ(frame.LB_CANdbNodes->item(1)->text(), "TCU (2)");
  QListWidget* nodes = frame.LB_CANdbNodes;
  QTest::mouseClick(nodes->viewport(), Qt::LeftButton, {}, nodes->visualItemRect(nodes->item(1)).center());
  EXPECT_EQ(CdbSignalTable.row, 3);
  EXPECT_EQ(frame.SG_CdbSignalTable->currentIndex().row(), 2);
  EXPECT_EQ(frame.LB_CANdbMessages->count(), 1);
  EXPECT_EQ(frame.Lab_CdbCursorPos->text(), "row 3");
}

}  // namespace

#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>

#include "candb/candb_commands.h"
#include "candb/cdb_tree.h"
#include "candb/gui/msg_layout_view.h"


namespace {
std::string scriptedFile;
int ScriptedDialog(CdbFileDialog&, std::string& chosen) {
  chosen = scriptedFile;
  return 1;
}
}  // namespace

// Load a DBC for CAN2 from the tab's button (scripted dialog), connect a signal from the table
// popup, open the layout window and grab it.
std::vector<int> helpTopics;
TEST(CdbTabFrame, HelpButtonAndImportHelpItem) {
  FillTable();
  TCdbTabFrame frame;
  frame.show();
  helpTopics.clear();
  CdbSetHelpHook([](int topic) {
    helpTopics.push_back(topic);
    return 1;
  });
  QTest::mouseClick(frame.Btn_HelpCANdb, Qt::LeftButton);
  auto* item = frame.PM_LoadOtherDBCs->findChild<QAction*>("MI_HelpOnCANdbImport");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(frame.PM_LoadOtherDBCs->actions().size(), 7);
  item->trigger();
  EXPECT_EQ(helpTopics, (std::vector<int>{2000, 2022}));
  CdbSetHelpHook(nullptr);
}

TEST(CdbTabFrame, LoadConnectAndShowTheLayout) {
  ClearCdbSignalTable();
  ClearImportHistory();
  CdbTab_Init();
  TCdbTabFrame frame;
  frame.resize(1200, 700);
  frame.show();
  scriptedFile = ::testing::TempDir() + "cdb_frame_load_" + std::to_string(getpid()) + ".dbc";
  FILE* f = std::fopen(scriptedFile.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("VERSION \"\"\n\nBU_: ECU GW\n\nBO_ 291 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" GW\n"
             " SG_ Rpm : 16|16@1+ (1,0) [0|65535] \"\" GW\n SG_ Temp : 39|8@0+ (1,-40) [-40|215] \"degC\" GW\n",
             f);
  std::fclose(f);
  CdbSetFileDialogHook(ScriptedDialog);
  QTest::mouseClick(frame.Btn_LoadDBC2, Qt::LeftButton);
  ASSERT_EQ(CdbSignalTable.RowCount(), 4);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_BUS, 1), "CAN2");
  EXPECT_EQ(FillImportHistoryList().size(), 1u);
  EXPECT_EQ(frame.Lab_CdbStatistics->text().toStdString().substr(0, 20), "3 signals in table, ");
  EXPECT_FALSE(frame.Btn_CANdbToVarTable->isEnabled());
  // The tree shows the node under CAN2.
  ASSERT_GE(frame.CANdbTree->topLevelItemCount(), 6);
  QTreeWidgetItem* can2 = frame.CANdbTree->topLevelItem(1);
  ASSERT_EQ(can2->childCount(), 1);
  EXPECT_EQ(can2->child(0)->text(0), "ECU");

  // Select the message's Rpm signal through the tree, then connect it from the table popup.
  QTreeWidgetItem* rpm = can2->child(0)->child(0)->child(1);
  ASSERT_EQ(rpm->text(0), "Rpm");
  frame.CANdbTree->setCurrentItem(rpm);
  EXPECT_EQ(CdbSignalTable.row, 2);
  frame.Btn_CANdbMenuClick();
  QAction* connectRx = frame.Pop_CANdbSigs->findChild<QAction*>("MI_ConnectOrDisconnectCANdbSigAndRxVar");
  ASSERT_TRUE(connectRx);
  EXPECT_TRUE(connectRx->isEnabled());
  connectRx->trigger();
  frame.Pop_CANdbSigs->hide();
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VARNAME, 2), "Rpm");
  EXPECT_TRUE(frame.Btn_CANdbToVarTable->isEnabled());

  // The layout window with the message's three signals, Rpm marked.
  QTest::mouseClick(frame.Btn_CANdbMsgPreview, Qt::LeftButton);
  ASSERT_TRUE(frame.GraphMsgView->isVisible());
  EXPECT_EQ(CdbLayout.count, 3);
  EXPECT_EQ(CdbLayout.selected, 1);
  EXPECT_EQ(frame.GraphMsgView->windowTitle(), "Message ID: 0x123, bus 2 (CAN2)");
  QImage shot = frame.GraphMsgView->grab().toImage();
  if (const char* dir = std::getenv("VISTREL_SHOT_DIR")) shot.save(QString(dir) + "/candb-layout.png");
  // A cell of Rpm (byte 2, bit 0) is painted in its colour.
  int x, y, w, h;
  MsgLayout_CellRect(&CdbLayout, 2, 0, &x, &y, &w, &h);
  uint32_t c = MsgLayout_SignalColour(1);
  EXPECT_EQ(shot.pixel(x + 3, y + 3) & 0xFFFFFF, c);
  // A click into byte 1 (Speed's second byte) is left for the main timer.
  QTest::mouseClick(frame.GraphMsgView, Qt::LeftButton, {}, QPoint(x + 3, y - h + 3));
  std::string status, var;
  EXPECT_EQ(CdbLayoutHitPending, 1);
  CdbTakeLayoutHit(true, &status, &var);
  EXPECT_EQ(status, "Selected signal Speed");
  EXPECT_EQ(CdbSignalTable.row, 1);
  frame.GraphMsgView->hide();
  CdbLayoutVisible = false;
  CdbSetFileDialogHook(nullptr);
}

// The layout window opens wide enough that its legend names the marked signal whole, whichever
// signal of the message is marked, and stays inside the screen's free area. Made narrower by the
// user, it scrolls its picture sideways to the legend's end.
TEST(CdbTabFrame, MessageLayoutOpensWithItsLegendWhole) {
  CdbLayout = MsgLayout{};
  for (int s = 0; s < 2; ++s) {
    CANdbFileDef& d = CdbLayout.signalDefs[s];
    std::snprintf(d.sigName, sizeof d.sigName, "%s", std::string(40, s ? 'M' : 'W').c_str());
    d.byteOrder = 'I';
    d.startBit = int16_t(16 * s);
    d.nbits = 16;
    d.idWord = 0x123;
  }
  CdbLayout.count = 2;
  CdbLayout.bytes = 8;
  TGraphMsgView view;
  // The rightmost dark pixel of the legend's text in what the window shows of the picture, and
  // that width; a name cut at the window's edge reaches it.
  auto legendEnd = [&view](int* shown) {
    const QImage shot = view.grab().toImage();
    *shown = view.width() - view.VerticalScroller->sizeHint().width();
    int x, y, w, h;
    MsgLayout_CellRect(&CdbLayout, CdbLayout.visibleRows, 8, &x, &y, &w, &h);
    const int shift = view.HorizontalScroller->isVisible() ? view.HorizontalScroller->value() : 0;
    int end = -1;
    for (int py = y + h / 2 + 2; py < std::min(shot.height(), y + h / 2 + h); ++py)
      for (int px = std::max(0, x + w + 2 - shift); px < *shown; ++px)
        if (qGray(shot.pixel(px, py)) < 128) end = std::max(end, px);
    return end;
  };
  for (int marked : {0, 1}) {
    SCOPED_TRACE(marked);
    CdbLayout.selected = marked;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kWindowWaitMs));
    view.ShowSelected();
    ASSERT_TRUE(WaitForSettledLayout(&view));
    int shown = 0;
    const int end = legendEnd(&shown);
    EXPECT_FALSE(view.HorizontalScroller->isVisible());
    EXPECT_GT(end, shown / 2) << "the name is drawn";
    EXPECT_LT(end, shown - 2) << "the name ends inside the window";
    EXPECT_LE(view.frameGeometry().width(), view.screen()->availableGeometry().width());
    view.hide();
  }
  view.show();
  view.ShowSelected();
  view.resize(view.minimumSize());
  ASSERT_TRUE(WaitUntil([&view] { return view.HorizontalScroller->isVisible(); }));
  ASSERT_TRUE(WaitForSettledLayout(&view));
  view.HorizontalScroller->setValue(view.HorizontalScroller->maximum());
  int shown = 0;
  const int end = legendEnd(&shown);
  EXPECT_GT(end, shown / 2);
  EXPECT_LT(end, shown - 2);
  view.hide();
  CdbLayout = MsgLayout{};
}

// An imported AUTOSAR file on the Tree page: its entry below the buses, the search box finds an
// element, selects it and shows the line in the message label.
TEST(CdbTabFrame, TreePageSearchesImportedAutosarFiles) {
  ClearCdbSignalTable();
  ASSERT_EQ(CdbTab_ImportFile(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", 1, 0), 6);
  TCdbTabFrame frame;
  frame.resize(900, 600);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  frame.RefreshAll();
  ASSERT_GE(frame.CANdbTree->topLevelItemCount(), 7);
  EXPECT_EQ(frame.CANdbTree->topLevelItem(frame.CANdbTree->topLevelItemCount() - 1)->text(0), "ecuc_golden.arxml");
  // The signal of the table's part comes first, then the reference to its container.
  frame.Ed_CANdb_TextToFind->setText("Pressure");
  QTest::keyClick(frame.Ed_CANdb_TextToFind, Qt::Key_Return);
  ASSERT_NE(frame.CANdbTree->currentItem(), nullptr);
  EXPECT_EQ(frame.CANdbTree->currentItem()->text(0), "Pressure");
  EXPECT_EQ(frame.Lab_CdbErrorMsg->text().toStdString(), "Found 'Pressure' in visual tree node #9");
  frame.Btn_CANdb_Search->click();
  ASSERT_NE(frame.CANdbTree->currentItem(), nullptr);
  EXPECT_EQ(frame.CANdbTree->currentItem()->text(0).toStdString(),
            "VALUE-REF: DEST=ECUC-CONTAINER-VALUE val=/ActiveEcuC/Com/ComConfig/Pressure");
  EXPECT_EQ(frame.Lab_CdbErrorMsg->text().toStdString(),
            "Found 'Pressure' in AUTOSAR node 'VALUE-REF: DEST=ECUC-CONTAINER-VALUE val=/ActiveEcuC/Com/ComConfig/Pressure' "
            "(in a PATH, name index 3)");
  frame.Btn_ExpandTree->click();
  EXPECT_TRUE(frame.CANdbTree->topLevelItem(frame.CANdbTree->topLevelItemCount() - 1)->isExpanded());
  Arxml_ReleaseAllSlots();
  CdbTree.Clear();
}

// The tree's popups: a bus root offers "Import *.dbc for <bus>", a signal the short popup whose
// "More options..." opens the full one, and "Less options..." there goes back to the short one.
namespace {
QMenu* OpenPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
}  // namespace

TEST(CdbTabFrame, TreeBusImportAndMoreLessOptions) {
  ClearCdbSignalTable();
  ClearImportHistory();
  CdbTab_Init();
  TCdbTabFrame frame;
  frame.resize(900, 600);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  frame.RefreshAll();
  scriptedFile = ::testing::TempDir() + "cdb_frame_tree_" + std::to_string(getpid()) + ".dbc";
  FILE* f = std::fopen(scriptedFile.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("VERSION \"\"\n\nBU_: ECU\n\nBO_ 291 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" GW\n", f);
  std::fclose(f);
  CdbSetFileDialogHook(ScriptedDialog);

  // Bus popup of the CAN1 root: the import loads for CAN1.
  CdbConversionPending = 0;
  std::string caption, menuName;
  QTimer::singleShot(0, [&] {
    QMenu* m = OpenPopup();
    ASSERT_TRUE(m);
    menuName = m->objectName().toStdString();
    QAction* import = m->findChild<QAction*>("MI_CdbTreeImport");
    caption = import ? import->text().toStdString() : "";
    EXPECT_EQ(m->findChild<QAction*>("MI_CANdbSig_MoreOptions"), nullptr);
    m->close();
    if (import) import->trigger();
  });
  frame.ShowTreePopup(frame.CANdbTree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), frame.mapToGlobal(QPoint(20, 20)));
  EXPECT_EQ(menuName, "PM_CANdbBusInTree");
  EXPECT_EQ(caption, "Import *.dbc for CAN1");
  ASSERT_EQ(CdbSignalTable.RowCount(), 2);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_BUS, 1), "CAN1");
  EXPECT_EQ(CdbConversionPending, 1);

  // Short popup of the signal, "More options..." opens the full popup.
  QTreeWidgetItem* can1 = frame.CANdbTree->topLevelItem(0);
  ASSERT_EQ(can1->childCount(), 1);
  QTreeWidgetItem* speed = can1->child(0)->child(0)->child(0);
  ASSERT_EQ(speed->text(0), "Speed");
  frame.CANdbTree->setCurrentItem(speed);
  CdbShortPopupMenus = 1;
  QTimer::singleShot(0, [&] {
    QMenu* m = OpenPopup();
    ASSERT_TRUE(m);
    menuName = m->objectName().toStdString();
    EXPECT_EQ(m->findChild<QAction*>("MI_CdbTreeImport"), nullptr);
    QAction* more = m->findChild<QAction*>("MI_CANdbSig_MoreOptions");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), "More options...");
    m->close();
    more->trigger();
  });
  frame.ShowTreePopup(speed->data(0, Qt::UserRole).toInt(), frame.mapToGlobal(QPoint(20, 20)));
  EXPECT_EQ(menuName, "PM_CANdbSigInTree");
  EXPECT_EQ(CdbShortPopupMenus, 0);
  EXPECT_TRUE(frame.Pop_CANdbSigs->isVisible());
  QAction* less = frame.Pop_CANdbSigs->findChild<QAction*>("PM_CANdb_LessOptions");
  ASSERT_TRUE(less);
  frame.Pop_CANdbSigs->hide();

  // "Less options..." sets the switch and opens the short popup again.
  menuName.clear();
  less->trigger();
  EXPECT_EQ(CdbShortPopupMenus, 1);
  // The popup opens later and runs its own loop: looked for from inside that loop until it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QMenu* m = OpenPopup()) {
      menuName = m->objectName().toStdString();
      m->close();
    }
  });
  closer.start(10);
  EXPECT_TRUE(WaitUntil([&] { return !menuName.empty(); }));
  closer.stop();
  EXPECT_EQ(menuName, "PM_CANdbSigInTree");

  // The message list's right click follows the switch: short now, the full popup once cleared.
  ASSERT_GE(frame.LB_CANdbMessages->count(), 1);
  const QPoint onFirst = frame.LB_CANdbMessages->visualItemRect(frame.LB_CANdbMessages->item(0)).center();
  menuName.clear();
  QTimer::singleShot(0, [&] {
    if (QMenu* m = OpenPopup()) {
      menuName = m->objectName().toStdString();
      m->close();
    }
  });
  Q_EMIT frame.LB_CANdbMessages->customContextMenuRequested(onFirst);
  EXPECT_EQ(menuName, "PM_CANdbSigInTree");
  EXPECT_EQ(CdbPopupContext, 3);
  CdbShortPopupMenus = 0;
  Q_EMIT frame.LB_CANdbMessages->customContextMenuRequested(onFirst);
  EXPECT_TRUE(frame.Pop_CANdbSigs->isVisible());
  frame.Pop_CANdbSigs->hide();
  CdbSetFileDialogHook(nullptr);
  std::remove(scriptedFile.c_str());
}

namespace {
// A double click into the signal table is the tab's command, not a cell editor: on the value table
// of a signal it opens the value-table editor, anywhere else the tab's popup with the table as
// its context. No popup item shows its identifier as caption.
// The signal records of the application as a save writes them.
std::vector<std::string> SignalLines() {
  std::vector<std::string> lines;
  std::istringstream in(APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.rfind("ms ", 0) == 0) lines.push_back(l);
  }
  return lines;
}

// Types into a cell of the table through the editor the view opens, key by key, ended with Return.
void TypeIntoCell(QTableView* view, int row, int col, const QString& text) {
  const QModelIndex at = view->model()->index(row, col);
  view->setCurrentIndex(at);
  view->edit(at);
  QLineEdit* editor = nullptr;
  WaitUntil([&] {
    for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    return editor != nullptr;
  });
  ASSERT_NE(editor, nullptr) << "no editor for column " << col;
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  // Key by key; a letter beyond ASCII as a key event that carries it.
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, ch.unicode() < 128 ? QChar(ch.toUpper()).unicode() : Qt::Key_unknown,
                    ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, press.key(), press.modifiers(), QString(ch));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
  }
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

// Every column a user types into keeps what was typed (in the table's own form, and a save and a
// load give it back) or refuses it naming its range or length, the cell keeping its text; the
// records of the other rows and the other fields of the row stay as they were.
TEST(CdbTabFrame, ATypedCellIsKeptWholeOrRefusedNamingItsRange) {
  const std::string w41(41, 'W'), w40(40, 'W'), v256 = "0=" + std::string(254, 'x');
  struct Case {
    int col;
    std::string typed;
    std::string cell;       // the cell afterwards
    std::string said;       // a refusal names this ("" taken)
    std::string reloaded;   // the cell after a save and a load ("" the same as `cell`)
    bool emptyTable = false;
  } cases[] = {
      {CDB_COL_VARNAME, "EngineSpeed_2", "EngineSpeed_2", "", ""},
      {CDB_COL_VARNAME, w40, w40, "", ""},
      {CDB_COL_VARNAME, w41, "Speed", "41 characters are more than the 40 it holds; VarName stays \"Speed\"", ""},
      {CDB_COL_NODE, w41, "ECU", "more than the 40", ""},
      {CDB_COL_MSG, " Engine 2 ", " Engine 2 ", "", ""},
      {CDB_COL_NODE, "EC\"U\\x", "EC\"U\\x", "", ""},
      {CDB_COL_SIG, w41, "Speed", "more than the 40", ""},
      {CDB_COL_MUX, "3,0,4,I", "3,0,4,I", "", ""},
      {CDB_COL_MUX, w41, "", "more than the 40", ""},
      {CDB_COL_BUS, "can2", "CAN2", "", ""},
      {CDB_COL_BUS, "255", "Any/All", "", ""},
      {CDB_COL_BUS, "abc", "CAN1", "1..5 (CAN1..CAN4, FlexRay/Ethernet) or 255", ""},
      {CDB_COL_BUS, "6", "CAN1", "\"6\" is no bus", ""},
      {CDB_COL_BUS, "CAN1x", "CAN1", "is no bus", ""},
      {CDB_COL_TYPE, "signed", "SIGNED", "", ""},
      {CDB_COL_TYPE, "abc", "UNSIGNED", "UNSIGNED, SIGNED, FLOAT, DOUBLE or INVALID; SigType stays \"UNSIGNED\"", ""},
      {CDB_COL_UNIT, "\xc2\xb0" "C", "\xc2\xb0" "C", "", ""},
      {CDB_COL_UNIT, "km/h/min/s", "km/h", "10 characters are more than the 8 it holds", ""},
      {CDB_COL_UNIT, "\xce\xa9", "km/h", "outside Windows-1252", ""},
      {CDB_COL_FACTOR, "0.25", "0.25", "", ""},
      {CDB_COL_FACTOR, "99999999999", "99999999999", "", "1e+11"},
      {CDB_COL_FACTOR, "1e40", "1", "is outside -3.4028235e+38..3.4028235e+38; Factor stays \"1\"", ""},
      {CDB_COL_OFFSET, "12abc", "0", "is no number", ""},
      {CDB_COL_MIN, "", "0", "is no number", ""},
      {CDB_COL_MAX, "-1.5e3", "-1.5e3", "", "-1500"},
      {CDB_COL_MAPPING, "4,12,m,t", "4,12,M,T", "", ""},
      {CDB_COL_MAPPING, "abc", "0,8,I", "start bit 0..511, bit count 1..64", ""},
      {CDB_COL_MAPPING, "0,65,I", "0,8,I", "bit count 1..64", ""},
      {CDB_COL_MAPPING, "512,8,I", "0,8,I", "start bit 0..511", ""},
      {CDB_COL_MAPPING, "0,8,X", "0,8,I", "byte order I or M", ""},
      {CDB_COL_MSGDEF, "0x7ff", "0x000007FF,0", "", ""},
      {CDB_COL_MSGDEF, "0x1FFFFFFF,1", "0x1FFFFFFF,1", "", ""},
      {CDB_COL_MSGDEF, "0x800,0", "0x00000100,0", "0x0..0x7FF with \",0\"", ""},
      {CDB_COL_MSGDEF, "0x20000000,1", "0x00000100,0", "0x0..0x1FFFFFFF with \",1\"", ""},
      {CDB_COL_MSGDEF, "99999999999", "0x00000100,0", "is no message identifier", ""},
      {CDB_COL_VALUES, "0=Off,1=On", "0=Off,1=On", "", ""},
      {CDB_COL_VALUES, v256, "", "256 characters are more than the 255 it holds", ""},
      // The empty row of an empty table keeps what is typed into it before its names.
      {CDB_COL_BUS, "CAN2", "CAN2", "", "", true},
      {CDB_COL_UNIT, "km/h", "km/h", "", "", true},
  };
  TCdbTabFrame frame;
  frame.resize(1600, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  QTableView* view = frame.SG_CdbSignalTable;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CdbSignalTable.CellText(c.col, 0)) + " <- \"" + c.typed.substr(0, 20) + "\"");
    if (c.emptyTable) ClearCdbSignalTable();
    else FillTable();
    // The view takes the new rows when the event loop comes back.
    QApplication::processEvents();
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == CdbSignalTable.RowCount() - 1; }));
    const std::vector<std::string> before = SignalLines();
    TypeIntoCell(view, 0, c.col, QString::fromStdString(c.typed));
    EXPECT_EQ(view->model()->index(0, c.col).data().toString().toStdString(), c.cell);
    const std::string said = frame.Lab_CdbErrorMsg->text().toStdString();
    const std::vector<std::string> saved = SignalLines();
    if (!c.said.empty()) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(saved, before);
      continue;
    }
    EXPECT_EQ(said.find("stays"), std::string::npos) << said;
    // The row's own record changed, and in the typed field only.
    ASSERT_EQ(saved.size(), c.emptyTable ? 1u : before.size());
    for (size_t i = 1; i < saved.size(); ++i) EXPECT_EQ(saved[i], before[i]);
    if (!c.emptyTable) {
      // The fields of the row's record (key=value) that are not in the record before.
      std::multiset<std::string> was;
      std::vector<std::string> is;
      for (auto [line, gone] : {std::pair{&before[0], true}, std::pair{&saved[0], false}}) {
        std::string field;
        bool quoted = false, escaped = false;
        for (char ch : *line + ",") {
          if (!escaped && ch == '"') quoted = !quoted;
          escaped = quoted && !escaped && ch == '\\';
          if (ch != ',' || quoted) {
            field += ch;
            continue;
          }
          if (gone) was.insert(field);
          else is.push_back(field);
          field.clear();
        }
      }
      size_t differ = 0;
      for (const std::string& f : is) {
        auto at = was.find(f);
        if (at == was.end()) ++differ;
        else was.erase(at);
      }
      // A mapping is three fields and a flag of the record, an identifier two.
      EXPECT_LE(differ, c.col == CDB_COL_MAPPING ? 4u : c.col == CDB_COL_MSGDEF ? 2u : 1u) << saved[0];
      EXPECT_LE(was.size(), c.col == CDB_COL_MAPPING ? 4u : c.col == CDB_COL_MSGDEF ? 2u : 1u) << before[0];
    }
    // A load of what was saved gives the cell back, and saving it again writes the same records.
    std::string text = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
    ASSERT_EQ(APPL_LoadProgramText("typed.rxb", text, nullptr, 1), 1);
    CdbTab_ProgramLoaded();
    EXPECT_EQ(CdbSignalTable.Cell(c.col, 1), c.reloaded.empty() ? c.cell : c.reloaded);
    EXPECT_EQ(SignalLines(), saved);
  }
  ClearCdbSignalTable();
}

// The comment (which the records do not hold) and the status (which every check writes) are shown,
// not typed into. The value-table editor shows the whole cell and may give back only what the
// record keeps, as a typed cell.
TEST(CdbTabFrame, CommentAndStatusTakeNoTypingAndTheValueTableEditorKeepsToTheRecord) {
  FillTable();
  TCdbTabFrame frame;
  frame.resize(1600, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  QAbstractItemModel* model = frame.SG_CdbSignalTable->model();
  for (int col = 0; col < CDB_COLUMNS; ++col)
    EXPECT_EQ(bool(model->flags(model->index(0, col)) & Qt::ItemIsEditable), col != CDB_COL_COMMENT && col != CDB_COL_STATUS)
        << col;
  std::string imported;
  for (int i = 0; i < 60; ++i) imported += (i ? "," : "") + std::to_string(i) + "=State_" + std::to_string(i);
  CdbSignalTable.SetCell(CDB_COL_VALUES, 1, imported);   // as an import writes it: longer than a record keeps
  std::string shown;
  int room = 0;
  frame.EditValueTable = [&](const char*, char* text, int size) {
    shown = text;
    room = size;
    return 1;   // unchanged
  };
  EXPECT_FALSE(frame.EditRowValueTable(1));
  EXPECT_EQ(shown, imported);
  EXPECT_EQ(room, 256);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, 1), imported);
  EXPECT_NE(frame.Lab_CdbErrorMsg->text().toStdString().find("more than the 255 it holds"), std::string::npos);
  frame.EditValueTable = [&](const char*, char* text, int size) {
    std::snprintf(text, size_t(size), "0=Off,1=On");
    return 1;
  };
  EXPECT_TRUE(frame.EditRowValueTable(1));
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, 1), "0=Off,1=On");
  EXPECT_EQ(frame.Lab_CdbErrorMsg->text().toStdString().find("stays"), std::string::npos);
  ClearCdbSignalTable();
}

TEST(CdbTabFrame, DoubleClickOpensValueTableOrPopupAndEveryItemHasACaption) {
  FillTable();
  CdbShortPopupMenus = 0;
  TCdbTabFrame frame;
  frame.resize(1600, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowWaitMs));
  QTableView* view = frame.SG_CdbSignalTable;
  for (int c = 0; c < CDB_COLUMNS; ++c) view->setColumnWidth(c, 60);
  std::string editedSignal;
  frame.EditValueTable = [&](const char* signal, char* text, int size) {
    editedSignal = signal;
    std::snprintf(text, size_t(size), "0=Off,1=On");
    return 1;
  };
  auto cell = [&](int row, int col) { return view->visualRect(view->model()->index(row, col)).center(); };
  auto editing = [&] {
    for (QLineEdit* e : view->findChildren<QLineEdit*>())
      if (e->isVisible()) return true;
    return false;
  };

  // The cell current already (made so while the tab was filled, as after a load) and the lists
  // never chosen: the first double click on it names the row's signal in the popup.
  ++SuppressChangeEvents;
  view->setCurrentIndex(view->model()->index(1, CDB_COL_VARNAME));
  --SuppressChangeEvents;
  CdbMainBrowser.node.clear();
  CdbMainBrowser.message.clear();
  CdbMainBrowser.signal.clear();
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(1, CDB_COL_VARNAME));
  ASSERT_TRUE(frame.Pop_CANdbSigs->isVisible());
  QAction* tx = frame.Pop_CANdbSigs->findChild<QAction*>("ConnectCANdbSigToTxVar");
  ASSERT_NE(tx, nullptr);
  EXPECT_TRUE(tx->text().contains("\"Rpm\"")) << tx->text().toStdString();
  EXPECT_TRUE(tx->isEnabled());
  frame.Pop_CANdbSigs->hide();

  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(1, CDB_COL_VALUES));
  EXPECT_EQ(editedSignal, "Rpm");
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_VALUES, 2), "0=Off,1=On");
  EXPECT_FALSE(editing()) << "no cell editor";
  EXPECT_FALSE(frame.Pop_CANdbSigs->isVisible());

  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(0, CDB_COL_SIG));
  EXPECT_FALSE(editing()) << "no cell editor";
  EXPECT_TRUE(frame.Pop_CANdbSigs->isVisible());
  EXPECT_EQ(CdbPopupContext, 1);
  for (QAction* a : frame.Pop_CANdbSigs->actions()) {
    if (a->isSeparator()) continue;
    QString caption = a->text().remove('&');
    EXPECT_FALSE(caption.isEmpty()) << a->objectName().toStdString();
    EXPECT_NE(caption, a->objectName());
    EXPECT_FALSE(caption.startsWith("Pop_") || caption.startsWith("MI_") || caption.startsWith("PM_"))
        << caption.toStdString();
  }
  frame.Pop_CANdbSigs->hide();

  // A right click on a data cell makes its row current and opens the same popup; on the last
  // column it is the grid's.
  CdbPopupContext = 0;
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell(1, CDB_COL_SIG));
  EXPECT_TRUE(frame.Pop_CANdbSigs->isVisible());
  EXPECT_EQ(CdbPopupContext, 1);
  EXPECT_EQ(CdbSignalTable.row, 2);
  frame.Pop_CANdbSigs->hide();
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, cell(0, view->model()->columnCount() - 1));
  EXPECT_FALSE(frame.Pop_CANdbSigs->isVisible());
}
}  // namespace

// Every button of the tree page shows its caption whole, however wide or narrow the tab is made, and
// the search field beside them gets room to type in.
// A narrow pane shows the tree's long texts whole and scrolls sideways to them.
TEST(CdbTabFrame, TreeTextsAreWholeWithAScrollBarInANarrowPane) {
  ClearCdbSignalTable();
  ASSERT_EQ(CdbTab_ImportFile(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", 1, 0), 6);
  TCdbTabFrame frame;
  frame.PC_CdbLeft->setCurrentWidget(frame.TS_Cdb_Tree);
  frame.resize(500, 400);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.RefreshAll();
  frame.Btn_ExpandTree->click();
  QApplication::processEvents();
  QTreeWidget* tree = frame.CANdbTree;
  int widest = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    if ((*it)->isHidden()) continue;
    const QRect r = tree->visualItemRect(*it);
    const int needed = tree->fontMetrics().horizontalAdvance((*it)->text(0));
    widest = std::max(widest, needed);
    // The item's cell reaches past the end of its text (indentation and icon before it).
    if (r.isValid()) EXPECT_GE(tree->columnWidth(0) - (r.left() + tree->horizontalScrollBar()->value()), needed)
        << (*it)->text(0).toStdString();
  }
  ASSERT_GT(widest, tree->viewport()->width()) << "the fixture has a text longer than the pane";
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
  Arxml_ReleaseAllSlots();
  CdbTree.Clear();
}

TEST(CdbTabFrame, TreePageButtonsKeepTheirCaptionsAtEveryWidth) {
  TCdbTabFrame frame;
  frame.PC_CdbLeft->setCurrentWidget(frame.TS_Cdb_Tree);
  const auto buttons = frame.TS_Cdb_Tree->findChildren<QAbstractButton*>();
  ASSERT_GE(buttons.size(), 3);
  for (QSize size : {QSize(400, 300), QSize(800, 500), QSize(1600, 900)}) {
    frame.resize(size);
    frame.show();
    QApplication::processEvents();
    for (QAbstractButton* b : buttons) {
      SCOPED_TRACE(b->objectName().toStdString() + " at width " + std::to_string(size.width()));
      EXPECT_TRUE(b->isVisible());
      const int captionWidth = b->fontMetrics().horizontalAdvance(b->text());
      EXPECT_GE(b->width(), captionWidth) << b->text().toStdString();
      EXPECT_GT(b->height(), b->fontMetrics().height());
      // Whole inside the page, not cut off at its right edge.
      EXPECT_LE(b->mapTo(frame.TS_Cdb_Tree, QPoint(b->width(), 0)).x(), frame.TS_Cdb_Tree->width());
    }
    EXPECT_GE(frame.Ed_CANdb_TextToFind->width(), frame.Ed_CANdb_TextToFind->fontMetrics().horizontalAdvance("CAN-CLUSTER"));
  }
}
