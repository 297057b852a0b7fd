/*
 * Drives the CAN interface dialog without running it modally and checks what it writes to a
 * settings record. A form is built on the address of a CanInterfaceSettings, FormShow fills the
 * controls from that record, and clicks on the buttons and edits in the fields then stand for the
 * user. Message boxes are routed to Capture, which collects their texts in the shared list
 * `boxes`, so a case clears the list before counting and takes the presenter out at its end.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "can/ucan_layer.h"
#include "shell/gui/can_intf_form.h"
#include "shell/msg_box.h"
#include "terminal/core/log_call.h"

namespace {
std::vector<std::string> boxes;
// Answers at once with IDOK, so the code that asked carries on without a window waiting for a
// click.
int Capture(const MsgBoxRequest& r) {
  EXPECT_EQ(r.caption, "CAN Interface Selection");
  EXPECT_EQ(r.style, MB_OK);
  boxes.push_back(r.text);
  return IDOK;
}
}  // namespace

// Type 3 has no radio item, so it falls back to item 0. Cancel must leave the 3 in the record;
// only OK replaces it with the 0 shown.
TEST(CanIntfForm, ShowsTheRecordAndStoresOnlyOnOk) {
  CanInterfaceSettings rec;
  rec.interfaceType = 3;   // not used: shown as "none"
  rec.ntcanNetNumber = 2;
  rec.pcanIoPort = 0x378;
  std::snprintf(rec.localIp, sizeof rec.localIp, "127.0.0.1");
  TCanIntfForm1 f(&rec);
  f.FormShow();
  EXPECT_EQ(f.SelectedItem(), 0);
  EXPECT_EQ(f.InterfaceButtons->button(0)->text(), "none");
  EXPECT_EQ(f.InterfaceButtons->button(7)->text(), "VECTOR XL Driver");
  EXPECT_EQ(f.PageControl1->currentWidget(), f.TS_NoInterface);
  EXPECT_EQ(f.Ed_CanLightIO->text(), "$0378");
  EXPECT_EQ(f.Ed_NTCAN_net_no->text(), "2");
  EXPECT_GE(f.CB_LocalIPs->findText("127.0.0.1"), 0);
  EXPECT_EQ(f.CB_LocalIPs->currentText(), "127.0.0.1");
  EXPECT_EQ(f.UpdateCount(), 0);
  f.Btn_Cancel->click();
  EXPECT_EQ(rec.interfaceType, 3);
  f.Btn_Ok->click();
  EXPECT_EQ(rec.interfaceType, 0);
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

// OK stores all fields or none: in the "0x1FF" row the interrupt and net number are valid, yet the
// record keeps its defaults (888 is 0x378). The rows pin the edges: port 0x200 passes and 0x1FF
// fails, interrupt 15 passes and 16 fails.
TEST(CanIntfForm, OkTakesNumbersInTheirRangeAndRefusesOthers) {
  struct Case {
    const char *io, *irq, *net;
    bool client, server;
    bool refused;   // the record keeps all it had, the dialog stays open
    int port, interrupt, netNumber, flags;
  } cases[] = {
      {"0x200", "15", "4", false, false, false, 512, 15, 4, 0},
      {"$0FFF", "3", " 7 ", false, true, false, 4095, 3, 7, 2},
      {"0x1FF", "7", "1", true, true, true, 888, 7, 0, 0},
      {"$0378", "16", "1", true, false, true, 888, 7, 0, 0},
      {"$0378", "7", "x", true, false, true, 888, 7, 0, 0},
      {"$0378", "7", "", true, false, true, 888, 7, 0, 0},
  };
  MsgBox_SetPresenter(Capture);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.io) + " " + c.irq + " " + c.net);
    boxes.clear();
    CanInterfaceSettings rec;
    TCanIntfForm1 f(&rec);
    f.FormShow();
    f.Ed_CanLightIO->setText(c.io);
    f.Ed_CanLightIRQ->setText(c.irq);
    f.Ed_NTCAN_net_no->setText(c.net);
    f.Chk_CvUDP_Client->setChecked(c.client);
    f.Chk_CvUDP_Server->setChecked(c.server);
    f.Btn_Ok->click();
    EXPECT_EQ(rec.pcanIoPort, c.port);
    EXPECT_EQ(rec.pcanInterrupt, c.interrupt);
    EXPECT_EQ(rec.ntcanNetNumber, c.netNumber);
    EXPECT_EQ(rec.cvudpFlags, c.flags);
    EXPECT_EQ(rec.remoteServerPort, 55556);
    EXPECT_EQ(rec.vectorAccessMask, 1);
    EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
    // A QDialog's result starts as Rejected, so a dialog that OK did not finish reads that way.
    EXPECT_EQ(f.result(), c.refused ? QDialog::Rejected : QDialog::Accepted);
  }
  MsgBox_SetPresenter(nullptr);
}

TEST(CanIntfForm, RadioItemsChooseTabsAndTypes) {
  // Indexed by radio item, and not in numeric order: item 3 stores type 5, item 5 stores type 4.
  const int types[] = {0, 1, 2, 5, 6, 4, 7, 8};
  for (int item = 0; item < 8; ++item) {
    CanInterfaceSettings rec;
    rec.interfaceType = types[item];
    TCanIntfForm1 f(&rec);
    // Starts from a fixed tab, so that FormShow has to move it for the items other than 3.
    f.PageControl1->setCurrentIndex(3);
    f.FormShow();   // filling checks the radio item; the tab comes from the record alone
    EXPECT_EQ(f.SelectedItem(), item);
    EXPECT_EQ(f.PageControl1->currentIndex(), item);
    // Differs from `item` each time and wraps round: item 6 gives 1.
    int other = (item + 3) % 8;
    f.InterfaceButtons->button(other)->click();
    EXPECT_EQ(f.PageControl1->currentIndex(), other);
    f.Btn_Ok->click();
    EXPECT_EQ(rec.interfaceType, types[other]);
  }
}

TEST(CanIntfForm, VectorButtonExplainsWhyTheToolDidNotOpen) {
  Log_Open();
  MsgBox_SetPresenter(Capture);
  boxes.clear();
  // Unloads what an earlier test may have left, so the first click meets no loaded driver.
  UCAN_Exit();
  CanInterfaceSettings rec;
  TCanIntfForm1 f(&rec);
  f.FormShow();
  f.Btn_VectorOpenControlPanel->click();
  CanInterfaceSettings vector;
  vector.interfaceType = CANINTF_VECTOR_XL;
  std::snprintf(vector.adapterFolder, sizeof vector.adapterFolder, "%s", VISTREL_STANDIN_DIR);
  UCAN_ApplySettings(&vector);
  ASSERT_EQ(UCAN_Init(&vector), 1) << UCAN_LastError;
  f.Btn_VectorOpenControlPanel->click();   // the stand-in's configuration tool does not open
  UCAN_Exit();
  MsgBox_SetPresenter(nullptr);
  // Stops here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0],
            "Sorry, the VECTOR XL DRIVER LIBRARY must be loaded\r\nto open the Vector Hardware Config Tool from "
            "here.\r\nMaybe you can find it in the system control - good luck !");
  EXPECT_EQ(boxes[1],
            "Sorry, couldn't open the CAN hardware configuration tool.\r\nMaybe you can find it in the system control "
            "- good luck !");
}
