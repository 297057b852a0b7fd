// The correction dialogs offscreen: an interactive check of the whole application opens the menu
// link assistant and the variable replacement dialog in turn, the user picks in their lists, and the
// second round finds nothing left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QCheckBox>
#include <cstring>

#include "design/pages/app_checks.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/correction_forms.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "link/page_checks.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"
#include "tests/support/terminal_harness.h"

namespace {

// Runs the real correction dialogs against two blank pages, P0 and P1, and one named variable,
// while message boxes are answered from the scripted dialogs. A test plants faulty lines with
// Line, registers a WhenModalShows handler and then calls CheckDisplayPages. That order matters,
// because the check does not return until its dialogs are closed, so the handler has to play the
// user from inside the call.
class CorrectionForms : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // lines below would run on a terminal that never started.
    if (HasFatalFailure()) return;
    StartPageDesign(4);
    ToolSettings.EditorAlertOnDifferentScreenSize = 0;
    InstallCorrectionForms(nullptr);
    for (int page = 0; page < 2; ++page) {
      EEP_PageDef* p = APPL_GetPage(page);
      std::memset(p, 0, sizeof *p);
      p->header.pageNr = page;
      std::snprintf(p->header.name, sizeof p->header.name, "P%d", page);
    }
    // Blanking every name leaves Speed as the sole named variable, which is why the tests can pick
    // it as row 0 of the variable list.
    for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) std::memset(VAR_GetDef(n)->name, 0, sizeof VAR_GetDef(n)->name);
    std::strcpy(VAR_GetDef(0)->name, "Speed");
    VAR_GetDef(0)->channel = 0;
  }
  void TearDown() override {
    AppChecks_SetCorrector(nullptr);
    HarnessDialogsTest::TearDown();
  }
  static EEP_Command* Line(int page, int line, const char* format, const char* vn, bool menu) {
    EEP_Command* l = APPL_GetPageLine(page, line);
    std::memset(l, 0, sizeof *l);
    l->type = LINE_DISPLAY;
    l->u.displ.y = static_cast<int16_t>(10 + 10 * line);
    std::strcpy(l->u.displ.format, format);
    std::strcpy(l->u.displ.varName, vn);
    if (menu) l->u.displ.flags |= LFL_MENU_ITEM;
    return l;
  }
};

TEST_F(CorrectionForms, InteractiveCheckCorrectsThroughBothDialogs) {
  // One fault of each kind on separate pages: a menu link without a destination on P0 and an
  // unconnected variable on P1. Together they give the count of 2 expected in the first message
  // box.
  Line(0, 2, "to <DestName>", "<DestName>", true);
  Line(1, 3, "v=%d", "<SelectMe>", false);
  std::string linkCaption, varMessage;
  WhenModalShows([&](QWidget* w) {
    auto* form = qobject_cast<TMenuLinkForm*>(w);
    ASSERT_NE(form, nullptr);
    linkCaption = form->windowTitle().toStdString();
    EXPECT_EQ(form->Lab_Error->text().toStdString(), "Must replace the DUMMY entry in this line !");
    form->LB_DestPagesClick(1);   // P1
    // Column 1 of the first data row, as row 0 is the title. The placeholder in the visible text
    // is replaced along with the link.
    EXPECT_EQ(form->SG_MenuLines->Cell(1, 1).toStdString(), "to P1");
    // Must be registered before OK is clicked, since closing this form lets the check move on to
    // the variable dialog.
    WhenModalShows([&](QWidget* w2) {
      auto* vars = qobject_cast<TVarReplaceForm*>(w2);
      ASSERT_NE(vars, nullptr);
      varMessage = vars->Lab_Msg->text().toStdString();
      EXPECT_FALSE(vars->Btn_Undo->isEnabled());
      vars->LB_Variables->setCurrentRow(0);
      // Selecting a row from code does not emit itemClicked, so the click is sent by hand.
      emit vars->LB_Variables->itemClicked(vars->LB_Variables->item(0));
      EXPECT_EQ(vars->SG_DispLines->Cell(3, 1).toStdString(), "Speed");
      EXPECT_TRUE(vars->Btn_Undo->isEnabled());
      vars->Btn_OK->click();
    });
    form->Btn_OK->click();
  });
  // Answers are used in order: the first asks for a second round, the second closes its result.
  dialogs.boxes.push_back({IDYES});   // check again
  dialogs.boxes.push_back({IDOK});
  int faulty = -1;
  EXPECT_TRUE(CheckDisplayPages(true, &faulty, nullptr, false));
  // Page 0 is still reported although the second round finds nothing.
  EXPECT_EQ(faulty, 0);
  EXPECT_EQ(linkCaption, "Modify MENU LINKS on page 0 (\"P0\")");
  EXPECT_EQ(varMessage, "Please select a signal or a variable for this display line");
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "g\"P1\"");
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.format, "to P1");
  EXPECT_STREQ(APPL_GetPageLine(1, 3)->u.displ.varName, "Speed");
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].text.rfind("Before correction, 2 faulty display pages were detected.", 0), 0u);
  EXPECT_EQ(dialogs.asked[1].text, "No faulty pages detected.");
}

TEST_F(CorrectionForms, CancelEndsTheCheckAndDaqRowsConnect) {
  Line(0, 4, "x", "<Sel>", false);
  WhenModalShows([](QWidget* w) {
    auto* vars = qobject_cast<TVarReplaceForm*>(w);
    ASSERT_NE(vars, nullptr);
    // cellClicked takes row before column, the reverse of Cell; row 3 becomes daq[3].
    emit vars->SG_DAQ->cellClicked(3, 0);
    EXPECT_EQ(vars->SG_DispLines->Cell(3, 1).toStdString(), "daq[3]");
    EXPECT_EQ(vars->SG_DispLines->Cell(2, 1).toStdString(), "DAQ");
    vars->Btn_Cancel->click();
  });
  EXPECT_FALSE(CheckDisplayPages(true, nullptr, nullptr, false));
  // The grid already showed daq[3], but Cancel leaves the page's line untouched.
  EXPECT_STREQ(APPL_GetPageLine(0, 4)->u.displ.varName, "<Sel>");
  EXPECT_TRUE(dialogs.asked.empty());
}

// A double click on a variable connects the selected line only: the release that ends it is no
// second choice for the next line, which the dialog selects by itself after each connection.
TEST_F(CorrectionForms, ADoubleClickOnAVariableConnectsOneLine) {
  Line(0, 3, "a", "<SelectMe>", false);
  Line(0, 4, "b", "<SelectMe>", false);
  WhenModalShows([](QWidget* w) {
    auto* vars = qobject_cast<TVarReplaceForm*>(w);
    ASSERT_NE(vars, nullptr);
    // Without automatic switching the closing click would hit the same row again and prove
    // nothing.
    vars->Chk_AutoSwitchLine->setChecked(true);
    QListWidget* list = vars->LB_Variables;
    list->setCurrentRow(0);
    // What the list reports of a double click: a click, the double click, and a click again.
    emit list->itemClicked(list->item(0));
    emit list->doubleClicked(list->model()->index(0, 0));
    emit list->itemClicked(list->item(0));
    EXPECT_EQ(vars->SG_DispLines->Cell(3, 1).toStdString(), "Speed");
    EXPECT_EQ(vars->SG_DispLines->Cell(3, 2).toStdString(), "<SelectMe>");
    // A later click is the next choice again.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    emit list->itemClicked(list->item(0));
    EXPECT_EQ(vars->SG_DispLines->Cell(3, 2).toStdString(), "Speed");
    vars->Btn_Cancel->click();
  });
  EXPECT_FALSE(CheckDisplayPages(true, nullptr, nullptr, false));
}

}  // namespace
