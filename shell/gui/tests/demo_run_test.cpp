// The tool on the bundled demo, as a new user meets it: start, Run, Stop, Run again, Reset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {
void Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

double Value(const char* name) {
  int n = VAR_FindByName(name);
  const VarVals* v = n >= 0 && n <= 254 ? VAR_GetVals(n) : nullptr;
  return v ? v->value : -1e9;
}
}  // namespace

TEST(DemoRun, AnimatesAfterRunAfterStopRunAndAfterReset) {
  std::string folder = UseTemporaryUserFolders("demo_run");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  Ticks(6);   // the start-up steps leave the terminal stopped
  ASSERT_GE(VAR_FindByName("Speed"), 0);
  auto moves = [](const char* when) {
    double before = Value("Speed");
    Ticks(40);
    EXPECT_NE(Value("Speed"), before) << "Speed does not move " << when;
    // The values stay inside their declared limits however long the demo runs.
    for (const char* name : {"Speed", "Rpm", "Temp", "Level"}) {
      const EEP_VarDef* def = VAR_GetDef(VAR_FindByName(name));
      EXPECT_GE(Value(name), def->minimum) << name << " " << when;
      EXPECT_LE(Value(name), def->maximum) << name << " " << when;
    }
  };
  MainForm->RunClick();
  moves("after Run from a fresh start");
  MainForm->StopClick();
  Ticks(20);
  MainForm->RunClick();
  moves("after Stop and Run");
  MainForm->Menu_ResetApplicationClick();
  moves("after Reset");
  for (int i = 0; i < 10; ++i) moves("over a long run");
  MainForm->StopClick();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}
