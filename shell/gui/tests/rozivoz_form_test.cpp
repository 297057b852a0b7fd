// The roziVOZ assignment window and the main window's roziVOZ menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "gui_test_support.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/net/rozivoz.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/rozivoz_form.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {

QStringList Items(QListWidget* l) {
  QStringList s;
  for (int i = 0; i < l->count(); ++i) s << l->item(i)->text();
  return s;
}

TEST(RoziVozForm, MenuTogglesAndAssignment) {
  UseTemporaryUserFolders("rozivoz_form");
  Plat_UseVirtualClock(true);
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();

  ToolSettings.roziVOZServerOptions = 0;
  ToolSettings.roziVOZClientOptions = 2;
  auto* server = MainForm->findChild<QAction*>("MI_roziVOZ_EnableBuiltInServer");
  auto* client = MainForm->findChild<QAction*>("MI_roziVOZ_EnableBuiltInClient");
  auto* submenu = MainForm->findChild<QMenu*>("MI_Tools_roziVOZ");
  ASSERT_TRUE(server && client && submenu);
  ASSERT_NE(MainForm->findChild<QAction*>("MI_RVZ_ReadVariableDefsFromServer"), nullptr);
  server->trigger();
  client->trigger();
  EXPECT_EQ(ToolSettings.roziVOZServerOptions, 2);
  EXPECT_EQ(ToolSettings.roziVOZClientOptions, 0);
  emit submenu->aboutToShow();
  EXPECT_TRUE(server->isChecked());
  EXPECT_FALSE(client->isChecked());

  TerminalConstants.max_nr_of_variables = 255;
  VAR_ClearAll();
  ClearRvzVarDefs();
  const char* vars = "{\"VarList\":[\"alpha\",\"beta\"]}";
  RvzVarDef_ParseList(vars, int(strlen(vars)), 1, RVZ_MAIN_DEFS, RvzVarDef_MainTable(), 1);
  ASSERT_EQ(ShowRoziVozForm(1), 1);
  TroziVOZForm* f = RoziVozForm();
  EXPECT_EQ(Items(f->LB_RVZVariables), (QStringList{"alpha", "beta"}));
  EXPECT_EQ(f->Caption_VarsLeft->text(), "2 unused roziVOZ variables");
  EXPECT_EQ(f->Caption_VarsRight->text(), "connected KLV variables");
  f->LB_RVZVariables->setCurrentRow(1);   // as a click does
  f->Btn_Var_RVZ2KLV->click();
  EXPECT_EQ(Items(f->LB_KLVVariables), QStringList{"beta"});
  EXPECT_EQ(f->Caption_VarsLeft->text(), "unused roziVOZ variables");
  f->Btn_Cancel->click();
  EXPECT_EQ(VAR_GetDef(0)->name[0], 0);
  ShowRoziVozForm(1);
  EXPECT_EQ(Items(f->LB_KLVVariables), QStringList{"beta"});   // Cancel kept the mark
  f->Btn_Ok->click();
  EXPECT_STREQ(VAR_GetDef(0)->name, "beta");
  EXPECT_EQ(VAR_GetDef(0)->channel, 32);
  EXPECT_FALSE(f->isVisible());

  DestroyApplicationForms();
  EXPECT_EQ(RoziVozForm(), nullptr);
  Plat_UseVirtualClock(false);
}

}  // namespace
