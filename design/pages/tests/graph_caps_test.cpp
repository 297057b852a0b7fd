// The capability bits of the graphic functions dialog and the memory distribution's OK.
#include "design/pages/graph_caps.h"

#include "page_test_support.h"
#include "shell/msg_box.h"

namespace {
int Answer = IDOK;
bool Toggle = false;
int FakeDialog(GraphCapsView* view) {
  if (Toggle) view->checked[1] = !view->checked[1];
  return Answer;
}
using GraphCapsTest = PageTest;
}  // namespace

TEST_F(GraphCapsTest, UnknownBitsKeptAndCancelChangesNothing) {
  GraphCaps_SetDialog(&FakeDialog);
  TerminalConstants.graph_funcs_s = 0x0200;
  const GraphCapsView shown = GraphCaps_Show(0x0200);
  // No box stands for 0x0200, so nothing is checked, yet the bit must survive OK.
  for (bool b : shown.checked) EXPECT_FALSE(b);
  Answer = IDOK, Toggle = false;
  EXPECT_EQ(ExecGraphicCapabilitiesDialog(), IDOK);
  EXPECT_EQ(TerminalConstants.graph_funcs_s, 0x0200);
  Toggle = true;
  EXPECT_EQ(ExecGraphicCapabilitiesDialog(), IDOK);
  // Box 1 adds 0x0010 to the kept 0x0200.
  EXPECT_EQ(TerminalConstants.graph_funcs_s, 0x0210);
  Answer = IDCANCEL;
  EXPECT_EQ(ExecGraphicCapabilitiesDialog(), IDCANCEL);
  // Toggle is still on, so the view did change; Cancel discards it.
  EXPECT_EQ(TerminalConstants.graph_funcs_s, 0x0210);
  GraphCapsView all = GraphCaps_Show(-1);
  all.checked[5] = false;
  // Clearing box 5 removes only 0x1000 from the full set of bits.
  EXPECT_EQ(GraphCaps_Ok(all, -1), int32_t(0xFFFFEFFF));
  GraphCaps_SetDialog(nullptr);
}

TEST_F(GraphCapsTest, MemoryDistributionKeepsUnreadableAndLimitsPages) {
  APPL_GeneralSettings().nr_display_pages = 10;
  APPL_GeneralSettings().nr_text_lines = 7;
  ProgramModified = 0;
  // Each field is taken by itself: "ten" leaves 10 pages while "20" is stored.
  ApplyMemoryDistribution("ten", "20");
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 10);
  EXPECT_EQ(APPL_GeneralSettings().nr_text_lines, 20);
  EXPECT_EQ(ProgramModified, 1);
  ApplyMemoryDistribution("300", "x");
  // 300 is limited to 256, not refused.
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 256);
  EXPECT_EQ(APPL_GeneralSettings().nr_text_lines, 20);
}
