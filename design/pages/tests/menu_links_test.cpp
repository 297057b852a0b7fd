// The menu link assistant's model: loading, picking, the name replacement in the menu text and
// writing the links back.
#include <cstring>

#include "design/pages/menu_links.h"
#include "design/pages/tests/page_test_support.h"
#include "link/host_text.h"
#include "link/page_checks.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_line.h"
#include "terminal/display/page_state.h"

namespace {

// Fixture whose MenuLine() builds a menu item the way the model reads it: the visible text in
// format and the reaction in varName. Both are copied without a length check, so they have to fit.
class MenuLinks : public PageTest {
protected:
  static void MenuLine(int page, int line, const char* text, const char* reaction) {
    SetLine(page, line, LINE_DISPLAY, 10 + line);
    EEP_Command* l = APPL_GetPageLine(page, line);
    l->u.displ.flags |= LFL_MENU_ITEM;
    std::strcpy(l->u.displ.format, text);
    std::strcpy(l->u.displ.varName, reaction);
  }
};

TEST_F(MenuLinks, RowsFlagsPickingAndWritingBack) {
  UsePages(0, 2);
  NamePage(1, "Main");
  MenuLine(0, 3, "to <DestName>", "<DestName>");
  MenuLine(0, 5, "go Nowhere", "g\"Nowhere\"");
  MenuLine(0, 7, "keep", "c(\"P2\")");
  MenuLine(0, 9, "special", "beep(3)");
  MenuLine(0, 11, "empty", "");
  EXPECT_TRUE(IsBadMenuLink(APPL_GetPageLine(0, 5)));

  MenuLinkModel m;
  ASSERT_TRUE(m.SetPage(0));
  ASSERT_EQ(m.rows.size(), 5u);
  EXPECT_EQ(m.destPages, (std::vector<std::string>{"P0", "Main", "P2"}));
  EXPECT_EQ(m.rows[0].flags, MLF_DUMMY);
  EXPECT_EQ(m.rows[1].flags, MLF_OLD_UNKNOWN | MLF_NEW_UNKNOWN);
  EXPECT_EQ(m.rows[1].destOld, "Nowhere");
  EXPECT_EQ(m.rows[2].flags, 0u);
  // A reaction that is no page link is marked special, and Apply leaves it as it is.
  EXPECT_EQ(m.rows[3].flags, MLF_SPECIAL);
  EXPECT_EQ(m.rows[4].flags, 0u);
  EXPECT_EQ(m.CheckAllRows(true), 0);
  m.CheckRow(0, true);
  EXPECT_EQ(m.error, "Must replace the DUMMY entry in this line !");
  m.CheckRow(1, true);
  EXPECT_EQ(m.error, "Illegal destination name : \"Nowhere\"  -  please select another Destination Page");

  // The dummy becomes g"Main" with the name in the text; the old name is replaced only when asked.
  m.Pick(0, 1);
  // Pick takes the row and the position in destPages, so 1 stands for "Main".
  EXPECT_EQ(m.rows[0].menuText, "to Main");
  m.adjustMenuText = false;
  m.Pick(1, 2);
  EXPECT_EQ(m.rows[1].menuText, "go Nowhere");
  m.adjustMenuText = true;
  m.Pick(2, 1);
  // The text does not contain the old name "P2", so there is nothing to replace even though
  // adjusting is on.
  EXPECT_EQ(m.rows[2].menuText, "keep");
  EXPECT_TRUE(m.linksChanged);

  // Cancel: nothing written yet.
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.displ.varName, "<DestName>");
  ASSERT_TRUE(m.Apply(true));
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.displ.varName, "g\"Main\"");
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.displ.format, "to Main");
  EXPECT_STREQ(APPL_GetPageLine(0, 5)->u.displ.varName, "g\"P2\"");
  // The kind of link is kept, c stays c, but it is rewritten in the form without parentheses.
  EXPECT_STREQ(APPL_GetPageLine(0, 7)->u.displ.varName, "c\"Main\"");
  EXPECT_STREQ(APPL_GetPageLine(0, 9)->u.displ.varName, "beep(3)");
  EXPECT_STREQ(APPL_GetPageLine(0, 11)->u.displ.varName, "");   // empty destinations stay empty
  EXPECT_FALSE(IsBadMenuLink(APPL_GetPageLine(0, 5)));
}

// LinkReaction puts a backslash before quotes and backslashes in a name, and ParseLink undoes
// this, so a name containing script text remains a single string.
TEST_F(MenuLinks, NamesWithQuotesStayOneStringAndLongNamesAreRefused) {
  const std::string name = "a\"; goto 3 ;\"";
  const std::string reaction = MenuLinkModel::LinkReaction('g', name);
  EXPECT_EQ(reaction, "g\"a\\\"; goto 3 ;\\\"\"");
  std::string back;
  ASSERT_TRUE(MenuLinkModel::ParseLink(reaction.c_str(), &back));
  EXPECT_EQ(back, name);
  EXPECT_EQ(MenuLinkModel::LinkReaction('c', "x\\y"), "c\"x\\\\y\"");

  UsePages(0, 1);
  MenuLine(0, 2, "m", "<x>");
  MenuLinkModel m;
  ASSERT_TRUE(m.SetPage(0));
  // The reaction adds three characters, g and two quotes. A name of 62 gives 65 and is refused,
  // one of 61 gives 64 and just fits.
  m.destPages.push_back(std::string(62, 'N'));
  m.Pick(0, 2);
  EXPECT_FALSE(m.Apply(true));
  EXPECT_EQ(m.error, "Name too long in line 2");
  // A refused Apply leaves the line's old reaction in place.
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.varName, "<x>");
  m.destPages.back() = std::string(61, 'N');
  // Picked again so that the row takes over the shortened name.
  m.Pick(0, 2);
  EXPECT_TRUE(m.Apply(true));
  EXPECT_EQ(std::string(APPL_GetPageLine(0, 2)->u.displ.varName), "g\"" + std::string(61, 'N') + "\"");
}

}  // namespace

namespace {

// Carries the escaped name through to the interpreter. Page 3 exists on purpose: if the quote
// ended the string early, the "goto 3" in the name could run and the pending page would differ
// from 2.
TEST_F(MenuLinks, TheInterpreterFollowsALinkToAPageWithAQuoteInItsName) {
  UsePages(0, 3);
  NamePage(2, "a\"; goto 3 ;\"");
  const std::string reaction = MenuLinkModel::LinkReaction('g', PageName(2));
  // Starting from page 0 makes the later request for page 2 a real change.
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  const uint8_t savedMode = RunMode;
  RunMode = 1;
  INTP_RunCommandText(reaction.c_str(), 0);
  // RunMode is global and is put back before the check, so that a failure does not affect other
  // tests.
  RunMode = savedMode;
  EXPECT_EQ(PendingPageSwitch(), 2) << reaction;
}

}  // namespace
