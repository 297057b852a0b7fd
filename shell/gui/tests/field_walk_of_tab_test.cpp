// The field walk of the main window's tabs: every field of each tab and of the tabs inside it.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <cstdio>
#include <string>

#include "field_walk.h"
#include "design/project/file_menu.h"
#include "shell/gui/main_form.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "tests/support/terminal_harness.h"

namespace {

using namespace field_walk;

// One main tab at a time (the tab's index), so that the walk's parts run side by side.
class FieldWalkOfTab : public FieldWalk, public ::testing::WithParamInterface<int> {
protected:
  // The fields of the tab and of the tabs inside it; false when there is no such tab.
  bool WalkTab() {
    QTabWidget* main = MainForm->PC_Main;
    if (GetParam() >= main->count() || !main->isTabEnabled(GetParam())) return false;
    boxesWhileTyping = true;
    path.push_back({main, GetParam()});
    ShowPath();
    QWidget* page = main->widget(GetParam());
    WalkShownFields(page);
    ShowPath();
    for (QTabWidget* inner : page->findChildren<QTabWidget*>())
      if (inner->isVisible()) WalkTabs(inner);
    path.clear();
    return true;
  }
};

TEST_P(FieldWalkOfTab, EveryFieldKeepsWhatWasTypedOrRefusesIt) {
  QTabWidget* main = MainForm->PC_Main;
  if (!WalkTab()) GTEST_SKIP() << "no such tab";
  // What the walk kept must come back from the file it is saved to.
  const std::string file = folder + "/walked.rxb";
  ASSERT_EQ(SaveProgramFile(file.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  const std::string saved = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
  ASSERT_EQ(LoadProgramFile(file, 1), 1);
  Settle();
  for (const std::string& l : ChangedLines(Lines(saved), Lines(APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA))))
    ADD_FAILURE() << "a reload does not give back: " << l.substr(0, 160);
  int listed = 0;
  for (const Verdict& v : faults) {
    if (const char* why = Listed(v.field + " <- \"" + v.typed + "\": " + v.fault)) {
      ++listed;
      std::printf("listed (%s): %s <- \"%s\": %s\n", why, v.field.c_str(), v.typed.c_str(), v.fault.substr(0, 200).c_str());
      continue;
    }
    ADD_FAILURE() << v.field << " <- \"" << v.typed << "\": " << v.fault;
  }
  std::printf("tab %s: fields walked: %d, findings on listed fields: %d\n", main->tabText(GetParam()).toStdString().c_str(),
              fieldsWalked, listed);
}

// The refusals of the same fields in German and in French.
TEST_P(FieldWalkOfTab, EveryRefusalSpeaksTheUsersLanguage) {
  languagePass = true;
  if (!WalkTab()) GTEST_SKIP() << "no such tab";
  for (const Verdict& v : faults) ADD_FAILURE() << v.field << " <- \"" << v.typed << "\": " << v.fault;
  std::printf("tab %s: fields walked: %d\n", MainForm->PC_Main->tabText(GetParam()).toStdString().c_str(), fieldsWalked);
}

INSTANTIATE_TEST_SUITE_P(MainTabs, FieldWalkOfTab, ::testing::Range(0, 12));

}  // namespace
