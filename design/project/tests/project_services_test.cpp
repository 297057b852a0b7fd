// The global text search and the hint for the text under the pointer.
#include "design/project/project_services.h"

#include <gtest/gtest.h>

#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/pages/page_design_state.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

namespace {

class ProjectServices : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the application data is touched.
    if (HasFatalFailure()) return;
    APPL_ClearPages();
    VAR_ClearAll();
    APPL_GeneralSettings().nr_display_pages = 4;
    for (int page = 0; page < 3; ++page) {
      EEP_PageDef* p = APPL_GetPage(page);
      p->header.pageNr = page;
      snprintf(p->header.name, sizeof p->header.name, "Page%d", page);
    }
    // OilPress stands in two places, this line of page 2 and variable definition 5, which gives a
    // search for "oil" one hit of each kind. The search counts the definition although 0 to 4
    // before it have no name.
    EEP_Command* l = APPL_GetPageLine(2, 7);
    l->type = LINE_DISPLAY;
    std::strcpy(l->u.displ.format, "Oil pressure ####");
    std::strcpy(l->u.displ.varName, "OilPress");
    std::strcpy(VAR_GetDef(5)->name, "OilPress");
    PageDesign_Reset();
  }
  void TearDown() override {
    HarnessDialogsTest::TearDown();
  }
};

TEST_F(ProjectServices, SearchListsHitsAndJumpsToTheChosenLine) {
  // The scripted answer picks entry 1 of the list, and that choice is what moves CurrentPageNr to
  // page 2.
  dialogs.lists = {{IDOK, "", 1}};
  EXPECT_EQ(GlobalTextSearch("oil", SEARCH_PLAIN_NO_CASE), 2);   // the variable and the line
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, "list");
  EXPECT_EQ(dialogs.asked[0].style, 2);
  EXPECT_EQ(CurrentPageNr, 2);
  EXPECT_STREQ(GlobalSearchText, "oil");

  EXPECT_EQ(GlobalTextSearch("Oil", SEARCH_WHOLE_NAME), 1);   // "Oil pressure"; OilPress is another name
  EXPECT_EQ(GlobalTextSearch("nowhere", 0), 0);
  EXPECT_EQ(dialogs.asked.back().text,
            "No reference found for 'nowhere'\r\n - at least not in the display application.");
}

TEST_F(ProjectServices, HintShowsTheValueOfTheExpressionUnderThePointer) {
  char word[81], expr[81];
  std::string hint;
  // The name index ends at the first free definition: Sf takes definition 0.
  EEP_VarDef* sf = VAR_GetDef(0);
  std::strcpy(sf->name, "Sf");
  sf->dataType = 4;
  sf->scaleFactor = sf->scaleDivisor = 1;
  VAR_GetVals(0)->intValue = 5;
  VAR_GetVals(0)->value = 5;
  // Built only after the name is set, because the expression finds Sf through this index.
  VAR_BuildNameIndex();
  // Column 3 falls inside "Sf". The word is the name alone, while the expression reaches on to
  // "Sf*2", so the hint is 5 * 2 = 10.
  EXPECT_EQ(GridCellHintInfo("x Sf*2", 3, word, expr, &hint), 1);
  EXPECT_STREQ(word, "Sf");
  EXPECT_STREQ(expr, "Sf*2");
  EXPECT_EQ(hint, "Sf*2 = 10");
  EXPECT_EQ(GridCellHintInfo("a 17", 2, word, expr, &hint), 0);   // a number shows itself
  EXPECT_STREQ(word, "17");
  // Column 10 lies beyond the three characters of the text: no hint, and the word left by the call
  // before is emptied.
  EXPECT_EQ(GridCellHintInfo("abc", 10, word, expr, &hint), 0);
  EXPECT_STREQ(word, "");
}

}  // namespace
