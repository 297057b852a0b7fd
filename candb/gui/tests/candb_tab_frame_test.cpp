// The CANdb tab's window: rows drawn in the colours and frames of their status, the lists filled
// from the table, and a click in the node list moving the table's cursor.
#include "candb/gui/candb_tab_frame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"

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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QTableView* view = frame.SG_CdbSignalTable;
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(view->model()->headerData(12, Qt::Horizontal, Qt::DisplayRole).toString(), "MsgDef (ID,ext)");
  for (int c = 0; c < CDB_COLUMNS; ++c) view->setColumnWidth(c, 60);   // every column in sight
  view->setCurrentIndex(view->model()->index(2, 0));   // the cursor away from the rows looked at
  view->clearSelection();
  view->scrollToTop();
  QTest::qWait(20);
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

TEST(CdbTabFrame, NodeListFollowsTheTableAndMovesTheCursor) {
  FillTable();
  CdbTab_ProgramLoaded();
  TCdbTabFrame frame;
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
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
