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
  std::memset(&DHCP_Known, 0, sizeof DHCP_Known);
  FakeDhcpLayer net;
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
  net.QueueText(dev, "{\"Key\":\"RvzServer\",\"Address\":\"192.168.1.20\",\"Port\":8080,\"Name\":\"Dev\"}");
  form.Timer1Timer();
  EXPECT_EQ(form.Lab_Info->text(), "Step 2: Waiting for reception ... 10 seconds left");
  ASSERT_EQ(form.CB_Devices->count(), 1);
  EXPECT_EQ(form.CB_Devices->itemText(0), "192.168.1.20:8080     Dev");
  EXPECT_FALSE(form.CB_Devices->isHidden());
  EXPECT_FALSE(form.Btn_Connect->isHidden());

  form.Btn_Ok->click();
  EXPECT_EQ(ToolSettings.RemoteIP, "192.168.1.20:8080");
  EXPECT_EQ(ToolSettings.TransferMedium, 7);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(net.portOf.empty());   // closing closed every socket
  ToolSettings = saved;
}

TEST(DhcpServerForm, GermanTexts) {
  FakeDhcpLayer net;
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
  SetLanguage(1);
}

TEST(DhcpServerForm, MenuItemsHaveNamesAndCaptions) {
  std::string folder = UseTemporaryUserFolders("dhcp_menus");
  CreateApplicationForms();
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
  ASSERT_GT(tab->SG_IconList->rowCount(), 0);
  ClearNewApplication();
  EXPECT_EQ(STOR_GetIconCount(), 0);
  EXPECT_EQ(tab->SG_IconList->rowCount(), 0);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

}  // namespace
