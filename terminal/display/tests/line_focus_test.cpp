// The menu cursor and value editing: digit steps, typed keys, limits and saturation, the text
// cycle, the circular cursor, the keyboard title, edit events for the script and the mi and mm
// commands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/script_events.h"
#include "terminal/core/var_update.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/tests/page_test_support.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"

namespace {

// Puts a few lines on page 0 of a fresh page set and drives the focus and edit functions, directly
// or through command text, checking the shared Page state and the value held by a variable.
// EditLine prepares variable 0 and a line showing it, and StartEditing then enters the page and
// opens that line for editing. EditFocusedValue changes the value at Page.editCursor by a step or
// by a typed key. The pages, the variable table, RunMode and the script context are global, so the
// fixture builds the pages anew and sets RunMode for each test.
class LineFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPages();
    MakePage(0, "edit");
    RunMode = 1;
  }
  void TearDown() override { RunMode = 0; }
  // One editable line showing variable 0 of the given type with the given format.
  static EEP_DisplDef& EditLine(int line, const char* format, int dataType, double value, float mi = 0, float ma = 0) {
    EEP_VarDef& v = DefineVar(0, "V", dataType);
    v.minimum = mi;
    v.maximum = ma;
    VAR_BuildNameIndex();
    SetVar(0, value);
    EEP_DisplDef& d = AddLine(0, line, 10, 10 + 20 * line, format, "V");
    d.access = 2;
    return d;
  }
  // The line is selected before edit mode 2 is asked for, because that mode works on the selected
  // line. The cursor is set last, so the place the caller wants is the one in force when the value
  // is edited. It counts from the right: 0 is the last digit.
  static void StartEditing(int line, int cursor) {
    SwitchToPage(PAGE_REASON_APP, 0);
    Page.selectedLine = uint8_t(line);
    ASSERT_EQ(SetEditMode(2), 1);
    Page.editCursor = uint8_t(cursor);
  }
  // Reads a name such as "mi" or "mm" as an expression. The cursor is moved to the text and not
  // put back, so a caller that is in the middle of parsing must not use this.
  static int32_t Read(const char* name) {
    IntpCursor = name;
    return CalcSum(0);
  }
};

// A step adds delta times the weight of the cursor's place: 5 with +1 at place 2 gives 5 + 100 =
// 105, and with two decimals place 0 weighs 0.01. Limits apply after the step, so 45 + 10 = 55
// becomes 50. A typed digit replaces the one at the cursor, so 005 becomes 705. Values beyond the
// type stop at its end: 100 + 5 * 10 = 150 is stored as 127 in an int8.
TEST_F(LineFocusTest, StepsAndKeysOnNumbers) {
  struct Case {
    const char* what;
    const char* format;
    int dataType;
    double value;
    float mi, ma;
    int cursor, delta, key;
    double expected;
  } cases[] = {
      {"encoder +1 at place 2", "###", 4, 5, 0, 0, 2, 1, 0, 105},
      {"encoder +1 at cursor 0, 2 decimals", "##.##", 8, 1.0, 0, 0, 0, 1, 0, 1.01},
      {"down at place 1", "###", 4, 5, 0, 0, 1, -1, 0, -5},
      {"clamped at the maximum", "###", 4, 45, 0, 50, 1, 1, 0, 50},
      {"clamped at the minimum", "###", 4, 5, -10, 50, 2, -1, 0, -10},
      {"no limit with both 0", "###", 4, 45, 0, 0, 1, 1, 0, 55},
      {"'-' on a signed value", "###", 4, 7, 0, 0, 0, 0, '-', -7},
      {"'-' on an unsigned value", "###", 6, 7, 0, 0, 0, 0, '-', 7},
      {"typed digit at place 2", "###", 4, 5, 0, 0, 2, 0, '7', 705},
      {"typed digit on a float", "##.##", 8, 1.25, 0, 0, 0, 0, '9', 1.29},
      {"int8 saturates", "####", 2, 100, 0, 0, 1, 5, 0, 127},
      {"int32 saturates", "############", 4, 5, 0, 0, 11, 9, 0, 2147483647},
      {"uint16 stops at 0", "###", 6, 3, 0, 0, 1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    EditLine(0, c.format, c.dataType, c.value, c.mi, c.ma);
    StartEditing(0, c.cursor);
    // A failed ASSERT inside StartEditing leaves only that helper, so the edit state is checked
    // again before the value is touched.
    ASSERT_EQ(Page.editState, 2) << c.what;
    EXPECT_EQ(EditFocusedValue(c.delta, c.key), 1) << c.what;
    // The tolerance is for decimal fractions such as 1.01, which have no exact binary form.
    EXPECT_NEAR(VAR_GetVals(0)->value, c.expected, 1e-6) << c.what;
    if (c.dataType != 8) {
      EXPECT_EQ(VAR_GetVals(0)->intValue, int32_t(c.expected)) << c.what;
    }
  }
}

// The rows pin the joints of the cycle: '_' is followed by 'A', 'Z' by 'a', '9' by '.', '.' by
// '+', and '-' by the space, where it closes. A character outside the cycle, such as '~', steps to
// the space.
TEST_F(LineFocusTest, TextCharactersCycle) {
  struct Case {
    char from;
    int delta;
    char to;
  } cases[] = {{'Z', 1, 'a'}, {'9', 1, '.'}, {'-', 1, ' '}, {' ', -1, '-'}, {'a', -1, 'Z'}, {'_', 1, 'A'},
               {'+', -1, '.'}, {'~', 1, ' '}};
  for (const Case& c : cases) {
    EditLine(0, "********", 9, 0);
    StartEditing(0, 0);
    // The start character is typed as a key with no step; the next call steps with no key.
    ASSERT_EQ(EditFocusedValue(0, c.from), 1);
    ASSERT_EQ(EditFocusedValue(c.delta, 0), 1);
    EXPECT_EQ(EditText()[0], c.to) << c.from << " by " << c.delta;
  }
  EXPECT_EQ(StoreEditedValue(), 1);
  // The last row turned '~' into a space, so that one character is what gets stored.
  EXPECT_STREQ(VAR_GetStringValue(0), " ");
}

TEST_F(LineFocusTest, MenuCursorMovesAndWrapsOnlyOnCircularPages) {
  for (int n = 0; n < 3; ++n) AddLine(0, n, 10, 10 + 20 * n, "Item").flags = LFL_MENU_ITEM;
  AddLine(0, 3, 10, 80, "Text only");
  SwitchToPage(PAGE_REASON_APP, 0);
  ASSERT_EQ(SetEditMode(1), 1);
  EXPECT_EQ(MoveFocus(1), 1);
  EXPECT_EQ(MoveFocus(1), 1);
  EXPECT_EQ(Page.selectedLine, 2);
  EXPECT_EQ(MoveFocus(1), 0) << "the text line takes no focus and the page does not wrap";
  EXPECT_EQ(Page.selectedLine, 2);
  APPL_GetPage(0)->header.flags = PFL_CIRCULAR_MENU;
  // The flag was set in the page's definition, so the page is entered again before wrapping is
  // tried.
  SwitchToPage(PAGE_REASON_APP, 0);
  SetEditMode(1);
  Page.selectedLine = 2;
  EXPECT_EQ(MoveFocus(1), 1);
  EXPECT_EQ(Page.selectedLine, 0);
  EXPECT_EQ(MoveFocus(-1), 1);
  EXPECT_EQ(Page.selectedLine, 2);
}

// Placeholders vanish from the title but a point between them stays. \v gives the variable's name,
// \# a plain '#', and a doubled backslash a single one. A format that leaves nothing, such as
// "###", falls back to the name. E4 under encoding 2 and C3 A4 under encoding 3 both become the
// single byte 84.
TEST_F(LineFocusTest, KeyboardTitles) {
  struct Case {
    const char* format;
    int encoding;
    const char* title;
  } cases[] = {
      {"Speed: ###.# km/h", 0, "Speed: . km/h"},
      {"\\v\\v: \\#\\q0*", 0, "SpeedSpeed: #"},
      {"\\vv=\\\\", 0, "Speed=\\"},
      {"###", 0, "Speed"},
      {"Gr\xE4n ##", 2, "Gr\x84n "},
      {"Gr\xC3\xA4n ##", 3, "Gr\x84n "},
  };
  for (const Case& c : cases) {
    char title[41];
    MakeEditTitle(c.format, c.encoding, "Speed", sizeof title, title);
    EXPECT_STREQ(title, c.title) << c.format;
  }
}

TEST_F(LineFocusTest, BeginAndEndEditReachTheScriptWithTheLinesId) {
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  ScriptResetStores();
  ScriptHeap_Reset();
  TextScreen_Reset();
  std::string src = "func OnControlEvent(int ev, int id)\n print(ev, \"/\", id, \";\")\n return 1;\nendfunc\n";
  ASSERT_EQ(CompileScript(src.c_str(), int(src.size()), nullptr, 2), 0);
  // The script is compiled directly here, so the test itself marks it as running with its init
  // done.
  ctx->running = 1;
  ctx->call.initDone = 1;
  EEP_DisplDef& d = EditLine(0, "###", 4, 5);
  // The id is text on the line but reaches the handler's int parameter as the number 12.
  std::strcpy(d.id, "12");
  StartEditing(0, 0);
  SetEditMode(1);
  char row[64];
  TextScreen_LineText(0, row, sizeof row);
  EXPECT_STREQ(row, "8211/12;8212/12;") << "begin-edit, then end-edit";
  // TearDown resets only RunMode, so the script is switched off here, or later tests would still
  // find it active.
  ctx->compiled = 0;
  ctx->running = 0;
}

TEST_F(LineFocusTest, MiAndMmCommandsMoveTheFocusAndEditAndReadBack) {
  EditLine(0, "###", 4, 5);
  // This defines variable 0 again, so both lines show the same value.
  EditLine(1, "###", 4, 5);
  SwitchToPage(PAGE_REASON_APP, 0);
  INTP_RunCommandText("mi(1)", 0);
  EXPECT_EQ(Read("mi"), 1);
  INTP_RunCommandText("mm=2", 0);
  EXPECT_EQ(Read("mm"), 2);
  EXPECT_EQ(VAR_GetVals(0)->flags & 0x10, 0x10) << "the variable is marked as being edited";
  Page.editCursor = 0;
  EditFocusedValue(3, 0);
  INTP_RunCommandText("mm=9", 0);   // leave without storing
  EXPECT_EQ(Read("mm"), 1);
  EXPECT_EQ(VAR_GetVals(0)->flags & 0x10, 0);
  INTP_RunCommandText("mm=0", 0);
  EXPECT_EQ(Read("mm"), 0);
  // A numeric edit goes straight into the variable, so 5 + 3 = 8 remains even after leaving with
  // mm=9.
  EXPECT_EQ(VAR_GetVals(0)->intValue, 8);
}

TEST_F(LineFocusTest, LinesWithoutAccessOrDigitsTakeNoFocus) {
  EEP_DisplDef& d = EditLine(0, "###", 4, 5);
  d.access = 0;
  AddLine(0, 1, 10, 40, "Just text");
  SwitchToPage(PAGE_REASON_APP, 0);
  EXPECT_EQ(FocusLine(0), 0);
  EXPECT_EQ(FocusLine(1), 0);
  EXPECT_EQ(FocusLine(150), 0);
  EXPECT_EQ(SetEditMode(1), 0) << "nothing on the page can be selected";
  EXPECT_EQ(Page.editState, 0);
}

}  // namespace
