// The discovery window over a scripted network: what it shows before and after OK, a listed device
// taken as the remote device; and the menu items that reach it and the new-program commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/icon_editor.h"
#include "design/project/new_program.h"
#include "net/tests/fake_dhcp_layer.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/dhcp_server_form.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/storage.h"

namespace {

TEST(DhcpServerForm, ListsARepliedDeviceAndTakesItWithOk) {
  // DHCP_Known is a global that outlives a window, so it is zeroed before the form is built; a
  // device left in it by an earlier test could otherwise change what this one sees.
  std::memset(&DHCP_Known, 0, sizeof DHCP_Known);
  FakeDhcpLayer net;
  // The settings are shared by the whole process and OK writes into them, so a copy is kept here
  // and put back at the end.
  ToolSettingsRec saved = ToolSettings;
  ToolSettings.LocalIP = "10.0.0.2";
  ToolSettings.TransferMedium = 1;
  TDHCP_Server form(nullptr, &net);
  form.show();
  EXPECT_FALSE(form.isModal());
  EXPECT_EQ(form.windowTitle(), "RoziVOZ 'Discovery'");
  EXPECT_EQ(form.Lab_Info->text(), "Waiting for your 'OK' to start...");
  EXPECT_TRUE(form.CB_Devices->isHidden());
  EXPECT_TRUE(form.Btn_Connect->isHidden());
  EXPECT_GE(form.minimumWidth(), 408);

  form.Btn_Ok->click();
  EXPECT_EQ(form.work.State(), DHCPDLG_DISCOVERING);
  for (int i = 0; i < 5; ++i) form.Timer1Timer();   // the discovery is sent
  const uint8_t dev[4] = {192, 168, 1, 20};
  // The reply is queued only after the discovery went out, and the very next tick reads it. Six
  // ticks in all leave the shown countdown at 10 seconds.
  net.QueueText(dev, "{\"Key\":\"RvzServer\",\"Address\":\"192.168.1.20\",\"Port\":8080,\"Name\":\"Dev\"}");
  form.Timer1Timer();
  EXPECT_EQ(form.Lab_Info->text(), "Step 2: Waiting for reception ... 10 seconds left");
  ASSERT_EQ(form.CB_Devices->count(), 1);
  // An entry is the reply's address, a colon, its port, five spaces and its name.
  EXPECT_EQ(form.CB_Devices->itemText(0), "192.168.1.20:8080     Dev");
  EXPECT_FALSE(form.CB_Devices->isHidden());
  EXPECT_FALSE(form.Btn_Connect->isHidden());

  // The same button now has its second role: the first click started the search, this one takes
  // the listed device. Only address and port go into RemoteIP, without the name, and the transfer
  // medium changes from 1 to 7.
  form.Btn_Ok->click();
  EXPECT_EQ(ToolSettings.RemoteIP, "192.168.1.20:8080");
  EXPECT_EQ(ToolSettings.TransferMedium, 7);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(net.portOf.empty());   // closing closed every socket
  ToolSettings = saved;
}

TEST(DhcpServerForm, GermanTexts) {
  FakeDhcpLayer net;
  // The language is set before the form is built and translated, so both the captions and the
  // status texts made later by the ticks come out in German.
  SetLanguage(49);
  TDHCP_Server form(nullptr, &net);
  TranslateForm(&form);
  form.show();
  for (QPushButton* b : {form.Btn_Ok, form.Btn_Connect, form.Btn_Cancel, form.Btn_Help})
    EXPECT_FALSE(b->text().startsWith('_')) << b->text().toStdString();
  EXPECT_EQ(form.Btn_Connect->text(), "&Verbinden");
  EXPECT_EQ(form.Lab_Info->text(), "Warte auf Ihr 'OK' zum Starten...");
  EXPECT_TRUE(form.Memo1->toPlainText().startsWith("Mit dieser Funktion kann ein ORV-Gerät"));
  form.Btn_Ok->click();
  form.Timer1Timer();
  EXPECT_EQ(form.Lab_Info->text(), "Schritt 2: Warte auf Empfang ... noch 10 Sekunden");
  form.close();
  // The language is global too; tests that compare English texts rely on it being set back.
  SetLanguage(1);
}

// A client's DHCP request (op 1) of a message type from a MAC address.
std::vector<uint8_t> DhcpRequest(int type, const uint8_t mac[6], uint32_t xid) {
  // The 300 bytes start as zeros, so only the fields that matter are filled: request, Ethernet,
  // address length 6, then the transaction number with its high byte first, so xid 2 becomes 0, 0,
  // 0, 2.
  std::vector<uint8_t> d(300, 0);
  d[0] = 1, d[1] = 1, d[2] = 6;
  d[4] = uint8_t(xid >> 24), d[5] = uint8_t(xid >> 16), d[6] = uint8_t(xid >> 8), d[7] = uint8_t(xid);
  // The top bit of the flags asks for a broadcast answer, as the client has no address yet.
  d[10] = 0x80;
  std::memcpy(&d[28], mac, 6);
  // The four cookie bytes must stand directly before the options. After them comes option 53 with
  // length 1 and the message type, where 1 is a discover, and 255 ends the list.
  d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99;
  d[240] = 53, d[241] = 1, d[242] = uint8_t(type), d[243] = 255;
  return d;
}

// Every text the window's steps hand to the translation has its German and French form: the first
// page, the wait, a device outside the block, a device while no block is set, a second device while
// one is served, the offer, and a subnet without a free address.
TEST(DhcpServerForm, EveryTextOfItsStepsSpeaksGermanAndFrench) {
  // The fifth byte decides here: 0x2A belongs to the block 02:77:00:11:20 used below, 0x3A does
  // not. The second device differs from the first only in its last byte, so it is another device
  // of the same block.
  const uint8_t zero[4] = {0, 0, 0, 0}, inBlock[6] = {0x02, 0x77, 0x00, 0x11, 0x2A, 0x05},
                outside[6] = {0x02, 0x77, 0x00, 0x11, 0x3A, 0x05}, second[6] = {0x02, 0x77, 0x00, 0x11, 0x2A, 0x06};
  struct SmallNet : FakeDhcpLayer {
    int InterfaceMask(const uint8_t[4], uint8_t mask[4]) override {
      const uint8_t m[4] = {255, 255, 255, 254};
      std::memcpy(mask, m, 4);
      return 1;
    }
  };
  ToolSettingsRec saved = ToolSettings;
  ToolSettings.LocalIP = "192.168.0.10";
  for (int language : {49, 33}) {
    SCOPED_TRACE(language);
    SetLanguage(language);
    std::set<std::string> missing;
    int texts = 0;
    // Each scenario starts from an empty device table and its own block, both set before the form
    // exists, so nothing learned in one run carries over to the next.
    auto run = [&](FakeDhcpLayer& net, const char* block, const std::function<void(TDHCP_Server&)>& steps) {
      std::memset(&DHCP_Known, 0, sizeof DHCP_Known);
      ToolSettings.DhcpMacBlock = block;
      TDHCP_Server form(nullptr, &net);
      // The hook is in place before the form is shown and started. The translated flag is read
      // directly after its own lookup, before another one can change it, and the set lists a text
      // repeated on many ticks once.
      form.work.host.translate = [&](const char* text) {
        const char* shown = TranslateString(text);
        ++texts;
        if (!TranslationState.translated) missing.insert(text);
        return shown;
      };
      form.work.host.openUrl = [](const std::string&) { return 1; };
      form.show();
      form.Btn_Ok->click();
      steps(form);
      form.close();
    };
    auto ticks = [](TDHCP_Server& form, int n) {
      for (int i = 0; i < n; ++i) form.Timer1Timer();
    };
    FakeDhcpLayer net;
    run(net, "02:77:00:11:20", [&](TDHCP_Server& form) {
      // Both requests wait on the server port 67, sent from client port 68 by a client without an
      // address. The foreign device comes first, so its text is made before the offer.
      net.Queue(67, zero, 68, DhcpRequest(1, outside, 1));
      net.Queue(67, zero, 68, DhcpRequest(1, inBlock, 2));
      ticks(form, 12);   // offered to the device of the block
      net.Queue(67, zero, 68, DhcpRequest(1, second, 3));
      ticks(form, 2);
      ticks(form, 120);
    });
    FakeDhcpLayer quiet;
    run(quiet, "", [&](TDHCP_Server& form) {
      quiet.Queue(67, zero, 68, DhcpRequest(1, inBlock, 4));
      ticks(form, 120);   // no block: told why, and the wait runs out
    });
    SmallNet small;
    run(small, "02:77:00:11:20", [&](TDHCP_Server& form) {
      small.Queue(67, zero, 68, DhcpRequest(1, inBlock, 5));
      ticks(form, 12);
    });
    // Without this count the test would also pass if the hook were never called, as the set of
    // missing texts would then be empty.
    EXPECT_GT(texts, 10);
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << missing.size() << " texts without a translation:" << list;
  }
  SetLanguage(1);
  ToolSettings = saved;
}

TEST(DhcpServerForm, MenuItemsHaveNamesAndCaptions) {
  std::string folder = UseTemporaryUserFolders("dhcp_menus");
  CreateApplicationForms();
  // The main form's timer is stopped so that its periodic work cannot interfere with the checks.
  MainForm->Timer1->stop();
  for (const char* name : {"MI_DiscoverEthernetDevices", "MI_Conn_LocalIP", "MI_Conn_RemoteIP",
                           "MI_Conn_RemoteSerialNumber", "New1", "NewSimpleProgram", "NewUniversalProgram"})
    EXPECT_NE(MainForm->findChild<QAction*>(name), nullptr) << name;
  EXPECT_EQ(MainForm->findChild<QAction*>("MI_DiscoverEthernetDevices")->text(),
            "Discover ORV- and RoziVOZ devices on the &Ethernet LAN");
  QMenu* assistant = MainForm->findChild<QMenu*>("Assistant1");
  ASSERT_NE(assistant, nullptr);
  EXPECT_EQ(assistant->title(), "&Assistant");
  EXPECT_EQ(MainForm->findChildren<QMenu*>("Assistant1").size(), 1);
  int inBar = 0;
  // Each comparison adds 1 when the entry opens this very menu, so the sum counts how often it
  // hangs in the bar.
  for (QAction* a : MainForm->menuBar()->actions()) inBar += a->menu() == assistant;
  EXPECT_EQ(inBar, 1) << "one Assistant menu in the menu bar";
  ASSERT_NE(MainForm->menuBar()->actions().back()->menu(), nullptr);
  EXPECT_EQ(MainForm->menuBar()->actions().back()->menu()->objectName(), "Info") << "Help stays last";
  ASSERT_GE(assistant->actions().size(), 3);
  EXPECT_EQ(assistant->actions()[0]->objectName(), "NewSimpleProgram");
  EXPECT_NE(MainForm->findChild<QAction*>("Menu_CheckDisplayPages"), nullptr);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(NewProgramWindow, ClearingTheApplicationEmptiesTheIconsTab) {
  std::string folder = UseTemporaryUserFolders("new_program_icons");
  CreateApplicationForms();
  MainForm->Timer1->stop();
  auto* tab = MainForm->findChild<TIconsTab*>("TS_Icons");
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(STOR_InitIconMemory(), 1);
  TerminalConstants.icons_shared = 2;
  ASSERT_EQ(IconCreateNew("icon_a", 8, 8), 1);
  tab->RefreshIconsTab(0x77);
  // The list must hold a row first, or the zero expected after clearing would prove nothing. The
  // tab is not refreshed by the test again, so ClearNewApplication itself has to empty it.
  ASSERT_GT(tab->SG_IconList->rowCount(), 0);
  ClearNewApplication();
  EXPECT_EQ(STOR_GetIconCount(), 0);
  EXPECT_EQ(tab->SG_IconList->rowCount(), 0);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

}  // namespace
