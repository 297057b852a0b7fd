// The field walk of the graphic page editor's element dialogs, one kind of element at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "field_walk.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_editor.h"
#include "design/project/file_menu.h"
#include "shell/gui/main_form.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/display/display_line.h"
#include "tests/support/terminal_harness.h"

namespace {

using namespace field_walk;

// One kind of element at a time (the editor's own table of kinds, "TEXT" .. "CANVAS"): the dialog
// the graphic page editor opens on a line of that kind of the demo, as a double click on it does.
class FieldWalkOfElementDialog : public DialogFieldWalk, public ::testing::WithParamInterface<int> {
protected:
  void WalkDialogOfKind();
};

void FieldWalkOfElementDialog::WalkDialogOfKind() {
  const int kind = GetParam();
  const std::string kindName = ElementKindName(kind);
  if (kindName == "?") GTEST_SKIP() << "no such kind of element";
  FreshBase();
  // The first line of that kind on the demo's pages.
  int page = -1, line = -1;
  for (int p = 0; p < APPL_GeneralSettings().nr_display_pages && page < 0; ++p)
    for (int l = 0; l < PE_LINES && page < 0; ++l) {
      const EEP_Command& c = APPL_GetPage(p)->lines[l];
      if (c.type != LINE_DISPLAY) continue;
      const std::string format(c.u.displ.format, strnlen(c.u.displ.format, sizeof c.u.displ.format));
      if (GetLineElementKind(format.c_str(), 0) == kind) page = p, line = l;
    }
  TCurrentPageTabs* tabs = MainForm->CurrentPageTabs;
  if (page < 0) {
    // None on the demo: one that the editor's insert modes make, on the first page with room, kept
    // in a file that each field starts from.
    for (int p = 0; p < APPL_GeneralSettings().nr_display_pages && page < 0; ++p) {
      SetCurrentPageNr(p);
      tabs->ShowCurrentPageTab();
      tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
      Settle();
      ASSERT_EQ(tabs->EditorLoadPage(p, APPL_GetPage(p)), 1);
      PageEditor& editor = tabs->TPageEditorFrame1->Model();
      if (!editor.EditingAllowed()) continue;
      // Every insert mode of the editor (its tool buttons and the "Insert other" menu): a mode it
      // does not know inserts nothing.
      for (int mode = 1; mode <= 16 && page < 0 && editor.FindFreeLine(1) >= 0; ++mode) {
        if (mode == 7) editor.ChooseShape(4);   // a shape of the insert menu: a frame rectangle
        else editor.SetInsertMode(mode);
        auto before = std::make_unique<EEP_PageDef>(editor.EditPage);
        int at = -1;
        WhileModal([&] { at = editor.InsertAt(16, 16); }, [](QWidget*) {});
        if (at < 0) continue;
        const EEP_Command& c = editor.EditPage.lines[at];
        const std::string format(c.u.displ.format, strnlen(c.u.displ.format, sizeof c.u.displ.format));
        if (GetLineElementKind(format.c_str(), 0) == kind) page = p, line = at;
        else editor.EditPage = *before;   // another kind (with the lines that came with it) is taken out
      }
      TakeOverPendingEdits();
    }
    if (page < 0) GTEST_SKIP() << "the demo has no " << kindName << " line, and the editor inserts none";
    baseFile = folder + "/with_" + kindName + ".rxb";
    ASSERT_EQ(SaveProgramFile(baseFile.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    changedSinceLoad = true;
  }
  const Opener open = [&](const std::function<void(QWidget*)>& inside) {
    SetCurrentPageNr(page);
    tabs->ShowCurrentPageTab();
    tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
    Settle();
    EXPECT_EQ(tabs->EditorLoadPage(page, APPL_GetPage(page)), 1);
    PageEditor& editor = tabs->TPageEditorFrame1->Model();
    editor.SelectElement(line, 0);
    return WhileModal([&] { editor.EditElement(line, true); }, inside);
  };
  const std::string what = kindName + " dialog (page " + std::to_string(page) + " line " + std::to_string(line) + ")";
  WalkWindow(what, open);
  Report(what);
}

TEST_P(FieldWalkOfElementDialog, EveryFieldKeepsWhatWasTypedOrRefusesIt) { WalkDialogOfKind(); }

// The refusals of the same fields in German and in French.
TEST_P(FieldWalkOfElementDialog, EveryRefusalSpeaksTheUsersLanguage) {
  languagePass = true;
  WalkDialogOfKind();
}

INSTANTIATE_TEST_SUITE_P(ElementKinds, FieldWalkOfElementDialog, ::testing::Range(0, 12));

}  // namespace
