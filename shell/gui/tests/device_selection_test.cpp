// The device selection command of the main window: after OK an ARM model whose application is set
// up below its newer firmware gets the question to adapt, and the overview and pages are refreshed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>

#include "debug/gui/debugging_windows.h"
#include "design/pages/page_design_state.h"
#include "gui_test_support.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"

namespace {

TEST(DeviceSelection, OkAsksAboutTheNewerArmFirmwareCancelAsksNothing) {
  std::string folder = UseTemporaryUserFolders("device_selection");
  MsgBoxWindow_Install();
  CreateApplicationForms();
  MainForm->Timer1->stop();
  ToolSettings.EditorAlertOnDifferentScreenSize = 0;
  std::snprintf(APPL_HardwareProfileName(), 41, "KLV-B");
  TerminalConstants.max_display_pages_without_specials = 100;
  TerminalConstants.icons_shared = 1;
  QAction* item = MainForm->findChild<QAction*>("Menu_LcdSettings");
  ASSERT_NE(item, nullptr);

  // Cancel in the dialog: no question, nothing marked.
  std::string question;
  ProgramModified = 0;
  WhenModalShows([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  item->trigger();
  EXPECT_EQ(ProgramModified, 0);
  EXPECT_EQ(TerminalConstants.icons_shared, 1);

  // OK, then Yes to the firmware question: the shared-flash memory model is applied.
  // The box comes once the dialog has closed; until then the poll still finds the dialog.
  std::function<void(QWidget*)> answerYes = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return WhenModalShows(answerYes);
    question = box->text().toStdString();
    ClickButton(box, "Yes");
  };
  WhenModalShows([&](QWidget* dialog) {
    WhenModalShows(answerYes);
    auto* d = static_cast<TLcdSimDialog*>(dialog);
    d->Chk_SetTerminalInfoToDefaults->setChecked(false);   // keep the application's constants
    d->Btn_OkClick();
  });
  UpdateRequestFlags = 0;
  item->trigger();
  EXPECT_NE(question.find("ARM-hardware \"KLV-B\""), std::string::npos) << question;
  EXPECT_EQ(TerminalConstants.icons_shared, 2);
  EXPECT_EQ(TerminalConstants.max_display_pages_without_specials, 255);
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(UpdateRequestFlags & 0x84u, 0x84u);

  // The Tools menu's item is the same command: now nothing is below the firmware, no question.
  question.clear();
  WhenModalShows([](QWidget* dialog) { static_cast<TLcdSimDialog*>(dialog)->Btn_OkClick(); });
  MainForm->findChild<QAction*>("MI_DeviceSelection")->trigger();
  EXPECT_TRUE(question.empty());
  ProgramModified = 0;
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

}  // namespace
