// The main window's File menu: its items after start, its captions as it opens, and the close
// question, driven through the menu's actions with scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "design/pages/dialog_service.h"
#include "gui_test_support.h"
#include "link/sim_host.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

void Start(const std::string& file) {
  MainForm_SetCommandLineArgument(QString::fromStdString(file));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

void Stop() {
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
}
}  // namespace

TEST(FileMenuForm, RecentItemsShowRightAfterStart) {
  std::string folder = UseTemporaryUserFolders("file_menu_recent");
  std::ofstream(ToolSettings_Path()) << "[LastSession]\nRecentFile0=/data/first.rxb\nRecentFile1=/data/second.rxb\n";
  Plat_UseVirtualClock(true);
  Start("");
  EXPECT_EQ(MainForm->Recent[0]->text().toStdString(), "&0  /data/first.rxb");
  EXPECT_EQ(MainForm->Recent[1]->text().toStdString(), "&1  /data/second.rxb");
  EXPECT_TRUE(MainForm->Recent[0]->isVisible());
  EXPECT_TRUE(MainForm->Recent[1]->isVisible());
  for (int n = 2; n < 5; ++n) EXPECT_FALSE(MainForm->Recent[n]->isVisible()) << n;
  Stop();
  std::filesystem::remove_all(folder);
}

TEST(FileMenuForm, CaptionsFollowTheApplicationWhenTheMenuOpens) {
  std::string folder = UseTemporaryUserFolders("file_menu_captions");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  APPL_GeneralSettings().Description[0] = 0;
  emit MainForm->File1->aboutToShow();
  EXPECT_EQ(MainForm->MI_FileDescription->text().toStdString(), "File &Description : < not set yet >");
  EXPECT_EQ(MainForm->MI_TogglePwd->text().toStdString(), "Enable password");
  EXPECT_FALSE(MainForm->MI_ProtectViaPwd->menuAction()->isChecked());
  EXPECT_TRUE(MainForm->Menu_SaveProgram->isEnabled());
  EXPECT_FALSE(MainForm->MI_GenerateEdsOrDcf->menuAction()->isEnabled());
  std::snprintf(APPL_GeneralSettings().Password1, sizeof APPL_GeneralSettings().Password1, "pw");
  APPL_GetPage(0)->header.name[0] = 0;
  emit MainForm->File1->aboutToShow();
  EXPECT_EQ(MainForm->MI_TogglePwd->text().toStdString(), "Disable password");
  EXPECT_TRUE(MainForm->MI_ProtectViaPwd->menuAction()->isChecked());
  EXPECT_FALSE(MainForm->Menu_SaveProgram->isEnabled());
  EXPECT_FALSE(MainForm->Menu_SaveProgramAs->isEnabled());
  APPL_GeneralSettings().Password1[0] = 0;
  Stop();
  std::filesystem::remove_all(folder);
}

TEST(FileMenuForm, LoadSaveAsAndCloseThroughTheMenu) {
  std::string folder = UseTemporaryUserFolders("file_menu_close");
  Plat_UseVirtualClock(true);
  Start("");
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  dialogs.files.push_back({1, kDemo, 0});
  MainForm->LoadProgram1->trigger();
  EXPECT_EQ(ToolSettings.CurrFile, kDemo);
  EXPECT_EQ(MainForm->Recent[0]->text().toStdString(), "&0  " + kDemo);

  // Modified, Yes to the question, then Cancel in the save dialog: the window stays.
  MarkProgramModified();
  dialogs.boxes.push_back({IDYES, "", 0});
  EXPECT_FALSE(MainForm->close());
  EXPECT_EQ(APPL_Modified(), 1);
  // Yes and a file name: saved, the window closes.
  std::string copy = folder + "/copy.rxb";
  dialogs.boxes.push_back({IDYES, "", 0});
  dialogs.files.push_back({1, copy, 0});
  EXPECT_TRUE(MainForm->close());
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(ToolSettings.RecentFile[0], copy);
  Stop();
  std::filesystem::remove_all(folder);
}
