// The text array grid: refill, edits into the application, the count correction.
#include "design/pages/text_array_grid.h"

#include "page_test_support.h"
#include "terminal/core/storage.h"

namespace {
class TextArrayTest : public PageTest {
protected:
  TextArrayGrid grid;
  void SetUp() override {
    PageTest::SetUp();
    APPL_ClearTextLines();
    ProgramModified = 0;
  }
};
}  // namespace

TEST_F(TextArrayTest, NoLinesShowsOneRowAndTypingChangesNothing) {
  APPL_GeneralSettings().nr_text_lines = 0;
  FillTextArrayGrid(1, grid);
  ASSERT_EQ(grid.rows.size(), 2u);
  EXPECT_EQ(grid.Cell(2, 0), "Text String");
  EXPECT_EQ(SG_TextArraySetEditText(grid, 2, 1, "hello"), 0);
  EXPECT_EQ(grid.Cell(2, 1), "hello");   // shown until the next refill
  EXPECT_EQ(ProgramModified, 0);
  FillTextArrayGrid(1, grid);
  EXPECT_EQ(grid.Cell(2, 1), "");
}

TEST_F(TextArrayTest, EditsStoreRefNumberAndTextAndMarkModified) {
  APPL_GeneralSettings().nr_text_lines = 3;
  FillTextArrayGrid(1, grid);
  ASSERT_EQ(grid.rows.size(), 4u);
  std::string why;
  EXPECT_EQ(SG_TextArraySetEditText(grid, 1, 2, "12a", &why), 0);   // no number: refused, not made -1
  EXPECT_NE(why.find("-2147483648..2147483647"), std::string::npos) << why;
  EXPECT_EQ(ProgramModified, 0);
  EXPECT_EQ(SG_TextArraySetEditText(grid, 1, 2, "-77"), 1);
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(SG_TextArraySetEditText(grid, 2, 2, "Gr\xC3\xBC\xC3\x9F" "e"), 1);   // umlaut and sharp s
  EXPECT_EQ(APPL_GetTextArrayEntry(1)->line.ur, -77);
  EXPECT_EQ(static_cast<uint8_t>(APPL_GetTextArrayEntry(1)->line.text[2]), 0x81);   // the terminal's u umlaut
  // A text longer than the line's 80 characters is refused whole, naming the length, never cut.
  EXPECT_EQ(SG_TextArraySetEditText(grid, 2, 3, std::string(80, 'x')), 1);
  EXPECT_EQ(SG_TextArraySetEditText(grid, 2, 3, std::string(100, 'y'), &why), 0);
  EXPECT_NE(why.find("100 characters are more than the 80"), std::string::npos) << why;
  EXPECT_EQ(std::string(APPL_GetTextArrayEntry(2)->line.text), std::string(80, 'x'));
  EXPECT_EQ(grid.Cell(2, 3), std::string(80, 'x'));
  FillTextArrayGrid(1, grid);
  EXPECT_EQ(grid.Cell(1, 2), "-77");
  EXPECT_EQ(grid.Cell(2, 2), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(grid.Cell(0, 3), "2");

  ++ChangeSuppressCount;   // while the grid is filled, edits are ignored
  EXPECT_EQ(SG_TextArraySetEditText(grid, 1, 1, "5"), 0);
  --ChangeSuppressCount;
}

TEST_F(TextArrayTest, CountAboveLimitIsCorrected) {
  APPL_GeneralSettings().nr_text_lines = 5000;
  FillTextArrayGrid(0, grid);
  EXPECT_EQ(APPL_GeneralSettings().nr_text_lines, 4096);
  EXPECT_TRUE(grid.rows.empty());   // bit 0 clear: no refill
}
