// The device selection command of the main window: after OK an ARM model whose application is set
// up below its newer firmware gets the question to adapt, and the overview and pages are refreshed.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
#include "shell/msg_box.h"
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

// The questions asked after OK are answered No, without a window.
int AnswerNo(const MsgBoxRequest& r) {
  int buttons[3];
  const int n = MsgBox_Buttons(r.style, buttons);
  return std::find(buttons, buttons + n, IDNO) != buttons + n ? IDNO : buttons[0];
}

// The dialog from both its menu items: OK untouched (its check box ticked as the command opens it)
// changes no terminal constant, the firmware date and a depth the list has no item for included; a
// size typed is kept in 16..800, else OK refuses it naming the range and writes nothing.
TEST(DeviceSelection, MenuDialogKeepsOrRefusesWhatWasTyped) {
  std::string folder = UseTemporaryUserFolders("device_selection_fields");
  MsgBoxWindow_Install();
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MsgBox_SetPresenter(AnswerNo);
  ToolSettings.EditorAlertOnDifferentScreenSize = 0;
  struct Case {
    const char* item;
    const char* field;   // null: nothing typed
    const char* typed;
    const char* refusal;   // what the dialog says; null when OK takes it
    int width, height;     // what the terminal constants hold afterwards (0: as before)
    int depth;             // the display type the dialog opens on
  };
  const Case cases[] = {
      {"Menu_LcdSettings", nullptr, "", nullptr, 0, 0, 8},
      {"MI_DeviceSelection", nullptr, "", nullptr, 0, 0, 16},
      // A depth the list has no item for: the list shows none, and OK keeps it.
      {"Menu_LcdSettings", nullptr, "", nullptr, 0, 0, 0},
      {"MI_DeviceSelection", nullptr, "", nullptr, 0, 0, 2},
      {"Menu_LcdSettings", "Ed_ScreenWidth", "480", nullptr, 480, 0, 0},
      {"Menu_LcdSettings", "Ed_ScreenWidth", "640", nullptr, 640, 0, 8},
      {"Menu_LcdSettings", "Ed_ScreenHeight", " 16", nullptr, 0, 16, 1},
      {"MI_DeviceSelection", "Ed_ScreenWidth", "800", nullptr, 800, 0, 4},
      {"Menu_LcdSettings", "Ed_ScreenWidth", "abc", "Screen width (pixels): \"abc\" is no number (a whole number in 16..800); it stays 320.", 0, 0, 8},
      {"Menu_LcdSettings", "Ed_ScreenWidth", "", "Screen width (pixels): \"\" is no number (a whole number in 16..800); it stays 320.", 0, 0, 8},
      {"MI_DeviceSelection", "Ed_ScreenHeight", "801", "Screen height (pixels): \"801\" is outside 16..800; it stays 240.", 0, 0, 8},
      {"Menu_LcdSettings", "Ed_ScreenHeight", "15", "Screen height (pixels): \"15\" is outside 16..800; it stays 240.", 0, 0, 0},
      {"Menu_LcdSettings", "Ed_ScreenHeight", "-240", "Screen height (pixels): \"-240\" is outside 16..800; it stays 240.", 0, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + (c.field ? c.field : "untouched") + " <- \"" + c.typed + "\", depth " +
                 std::to_string(c.depth));
    TerminalConstants.display_width = 320, TerminalConstants.display_height = 240;
    TerminalConstants.firmware_comp_date = 20200302;
    TerminalConstants.display_type = c.depth;
    LimitTerminalConstants(0);   // within the limits OK enforces, whatever tests before left
    const TerminalConstantsRec before = TerminalConstants;
    const std::string model = APPL_HardwareProfileName();
    bool shown = false, closedByOk = false;
    QString said;
    WhenModalShows([&](QWidget* w) {
      shown = true;
      auto* d = static_cast<TLcdSimDialog*>(w);
      EXPECT_TRUE(d->Chk_SetTerminalInfoToDefaults->isChecked());
      if (c.field) w->findChild<QLineEdit*>(c.field)->setText(c.typed);
      d->Btn_OkClick();
      closedByOk = !w->isVisible();
      said = d->Lab_Refusal->isVisible() ? d->Lab_Refusal->text() : QString();
      if (w->isVisible()) d->reject();
    });
    MainForm->findChild<QAction*>(c.item)->trigger();
    ASSERT_TRUE(shown);
    TerminalConstantsRec expected = before;
    if (c.width) expected.display_width = c.width;
    if (c.height) expected.display_height = c.height;
    EXPECT_EQ(TerminalConstants.firmware_comp_date, 20200302);
    EXPECT_EQ(TerminalConstants.display_width, expected.display_width);
    EXPECT_EQ(TerminalConstants.display_height, expected.display_height);
    // What the dialog itself writes (the model's whole terminal info with its box ticked).
    EXPECT_EQ(TerminalConstants.display_type, expected.display_type);
    EXPECT_EQ(TerminalConstants.graph_funcs_s, expected.graph_funcs_s);
    EXPECT_EQ(TerminalConstants.fonts_s, expected.fonts_s);
    EXPECT_EQ(TerminalConstants.supported_keys, expected.supported_keys);
    EXPECT_EQ(APPL_HardwareProfileName(), model);
    EXPECT_EQ(closedByOk, c.refusal == nullptr);
    EXPECT_EQ(said.toStdString(), c.refusal ? c.refusal : "");
  }
  MsgBox_SetPresenter(nullptr);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

}  // namespace
