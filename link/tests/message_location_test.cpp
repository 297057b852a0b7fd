/*
 * Checks one text format from both sides: message texts are parsed back into the place they name,
 * and interpreter reports are produced and then parsed again. A table test sends each text through
 * Parse and compares six numbers. The fixture tests set IntpLocation and the log switches, call
 * INTP_ReportError, and look at its two outputs, IntpFirstErrorText and the newest trace history
 * entry. These are globals shared by the tests, so the fixture resets them before each test, and a
 * test that reports more than once has to empty the first error text itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/message_location.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {

// The table below fills these members by position, so changing their order silently changes the
// meaning of its rows.
struct Place {
  int found, globalEvent, page, line, scriptLine, kind;
};

// The zeroed start makes an output that the parser leaves unwritten show up as 0, where the table
// expects -1 for a part the text does not name.
Place Parse(const char* text) {
  Place p{};
  p.found = ParseMessageLocation(text, &p.globalEvent, &p.page, &p.line, &p.scriptLine, &p.kind);
  return p;
}

struct LocationCase {
  const char* text;
  Place want;
};

TEST(MessageLocation, EveryPrefixWithAndWithoutLeadingNumber) {
  // Members in order: found, globalEvent, page, line, scriptLine, kind. A text without a place
  // gives found 0, -1 in the four numbers and kind 0.
  const LocationCase cases[] = {
      {"INTP: (page 3, line 12) Unknown function", {1, -1, 3, 12, -1, 0}},
      {"INTP: (global event #7) Illegal array syntax.", {1, 7, -1, -1, -1, 0}},
      {"INTP: Illegal array syntax.", {0, -1, -1, -1, -1, 0}},
      {"LoadBitmapFromFile: missing file (page 4, line 2)", {1, -1, 4, 2, -1, 0}},
      {"Switched to page 9, reason: key on page 2, line 5", {1, -1, 2, 5, -1, 0}},
      {"Switched to page 9, reason: global event #11", {1, 11, -1, -1, -1, 0}},
      {"Switched to page 9, reason: script line 40", {1, -1, -1, -1, 40, 0}},
      {"Switched to page 9", {0, -1, -1, -1, -1, 0}},
      {"Script: syntax error in line 33", {1, -1, -1, -1, 33, 0}},
      {"E: Script: undefined name in line 8", {1, -1, -1, -1, 8, 0}},
      {"Script: syntax error inline 33", {0, -1, -1, -1, -1, 0}},
      {"Script sourcecode, line 21: missing end", {1, -1, -1, -1, 21, 0}},
      {"Script-Quelltext, Zeile 22: fehlt", {1, -1, -1, -1, 22, 0}},
      {"Display Element, page  5, line 3: bad", {1, -1, 5, 3, -1, 0}},
      {"Anzeige-Element, Seite  6, Zeile 4: falsch", {1, -1, 6, 4, -1, 0}},
      {"Display Element, page  5: bad", {1, -1, 5, -1, -1, 0}},
      {"Local Event, page 2, line 1: bad", {1, -1, 2, 1, -1, 6}},
      {"Lokales Event, Seite 2, Zeile 3: falsch", {1, -1, 2, 3, -1, 6}},
      {"Global Event, line 4: bad", {1, 4, -1, -1, -1, 0}},
      {"Globales Event, Zeile 5: falsch", {1, 5, -1, -1, -1, 0}},
      {"Display Page Header, page 12: bad", {1, -1, 12, -1, -1, 5}},
      {"Display Page Header, Seite 13: falsch", {1, -1, 13, -1, -1, 5}},
      {"CAN database check: row 15 has no name", {1, -1, -1, 15, -1, 4}},
      {"CAN database check: rows 7 and 8 overlap", {1, -1, -1, 7, -1, 4}},
      {"CAN database check: all fine", {0, -1, -1, -1, -1, 0}},
      {"CAN simulator, Signal #1: no variable", {1, -1, -1, 0, -1, 7}},
      {"CAN-Simulator, signal #3: keine Variable", {1, -1, -1, 2, -1, 7}},
      {"CAN simulator, Conditional Action #4: bad", {1, -1, -1, 3, -1, 8}},
      {"Data breakpoint fired on page 7, line 2", {1, -1, 7, 2, -1, 0}},
      {"Data breakpoint fired on global event 3", {1, 3, -1, -1, -1, 0}},
      {"0012.345 E: ID conflict in SDO server 2", {1, -1, -1, -1, -1, 2}},
      {"17 W: ID conflict in SDO", {1, -1, -1, -1, -1, 2}},
      {"E: ID conflict in SDO server 2", {0, -1, -1, -1, -1, 0}},
      {"0012.345 INTP: (page 3, line 12) bad", {1, -1, 3, 12, -1, 0}},
      {"0012.345 E: INTP: (page 3, line 12) bad", {1, -1, 3, 12, -1, 0}},
      {"0012.345 W: CAN simulator, Signal #2: bad", {1, -1, -1, 1, -1, 7}},
      {"0012.345 E: E: Script: error in line 4", {1, -1, -1, -1, 4, 0}},
      {"E: INTP: (page 3, line 12) no time stamp, no mark", {0, -1, -1, -1, -1, 0}},
      {"  0012.345   Script: error in line 9", {1, -1, -1, -1, 9, 0}},
      {"intp: (page 3, line 12) case matters", {0, -1, -1, -1, -1, 0}},
      {"", {0, -1, -1, -1, -1, 0}},
      {"CAN simulator, Signal #99999999999999999999", {1, -1, -1, 2147483646, -1, 7}},
  };
  for (const LocationCase& c : cases) {
    // Names the text in a failure, as the comparisons below show only numbers.
    SCOPED_TRACE(c.text);
    Place got = Parse(c.text);
    EXPECT_EQ(got.found, c.want.found);
    EXPECT_EQ(got.globalEvent, c.want.globalEvent);
    EXPECT_EQ(got.page, c.want.page);
    EXPECT_EQ(got.line, c.want.line);
    EXPECT_EQ(got.scriptLine, c.want.scriptLine);
    EXPECT_EQ(got.kind, c.want.kind);
  }
  // Every output pointer may be null, and a null text simply counts as no place.
  EXPECT_EQ(ParseMessageLocation(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The result does not depend on the outputs: a caller may ask only whether there is a place.
  EXPECT_EQ(ParseMessageLocation("Global Event, line 4", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

class IntpReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    Log_Open();
    // Starts with an empty history, so that LastLogLine cannot return an entry of an earlier test.
    TraceHist_Clear();
    IntpLocation = {-1, -1, -1};   // a script run before may have left its place
    IntpFirstErrorText[0] = 0;
    IntpReportsOff = 0;
    LogSwitches.paused = 0;
    LogSwitches.interpreter = 1;
    // Repeats of a text can be held back, so the memory of earlier reports has to go as well.
    INTP_ForgetToldErrors();
  }
  // Puts the shared switches and the location back, so that tests outside this fixture do not
  // inherit a pause or a suppression.
  void TearDown() override {
    IntpLocation = {-1, -1, -1};
    IntpReportsOff = 0;
    LogSwitches.paused = 0;
    LogSwitches.interpreter = 1;
    Log_Close();
  }
  static std::string LastLogLine() {
    // The end index is the slot after the newest entry, and it equals the first index when the
    // history is empty.
    int end = TraceHist_GetEndIndex();
    if (end == TraceHist_GetFirstIndex()) return "";
    char line[600];
    // Adding the size before taking one off keeps the index from going negative: with end 0 the
    // newest entry is in the last slot.
    TraceHist_FormatEntry((end + TRACEHIST_SIZE - 1) % TRACEHIST_SIZE, line, sizeof line);
    return line;
  }
  // The added size covers a ring that has wrapped: with the first index two slots before the end
  // of the array and the end index at 1, the count is 3.
  static int LogCount() { return (TraceHist_GetEndIndex() - TraceHist_GetFirstIndex() + TRACEHIST_SIZE) % TRACEHIST_SIZE; }
};

TEST_F(IntpReportTest, ReportsAreReadBackAtTheirPlace) {
  // The members are global event, page and line, with -1 for a part that does not apply.
  IntpLocation = {-1, 3, 12};
  INTP_ReportError(127, "Unknown function (h%c..).", 'x');
  EXPECT_STREQ(IntpFirstErrorText, "INTP: (page 3, line 12) Unknown function (hx..).");
  Place p = Parse(LastLogLine().c_str());   // as the Errors tab sees it, behind the time stamp
  EXPECT_EQ(p.found, 1);
  EXPECT_EQ(p.page, 3);
  EXPECT_EQ(p.line, 12);
  EXPECT_EQ(p.globalEvent, -1);

  // Without this the next report would leave the earlier text standing, because only the first one
  // is stored.
  IntpFirstErrorText[0] = 0;
  IntpLocation = {7, -1, -1};
  INTP_ReportError(127, "bad");
  p = Parse(IntpFirstErrorText);
  EXPECT_EQ(p.found, 1);
  EXPECT_EQ(p.globalEvent, 7);
  EXPECT_EQ(p.page, -1);

  IntpFirstErrorText[0] = 0;
  IntpLocation = {-1, 3, -1};   // a page without a line is no place
  INTP_ReportError(127, "bad");
  EXPECT_STREQ(IntpFirstErrorText, "INTP: bad");
  EXPECT_EQ(Parse(IntpFirstErrorText).found, 0);

  INTP_ReportError(127, "second");   // the first report is kept
  EXPECT_STREQ(IntpFirstErrorText, "INTP: bad");
}

// Level 63 needs the interpreter switch to be logged, level 127 is logged without it, and a pause
// or a suppression holds back even level 127. The first error text is written in all five cases,
// logged or not.
TEST_F(IntpReportTest, LevelSwitchPauseAndSuppressionDecideWhatReachesTheLog) {
  struct Case {
    int level, showInterpreter, paused, suppressed;
    bool logged;
  } const cases[] = {
      {63, 0, 0, 0, false}, {63, 1, 0, 0, true}, {127, 0, 0, 0, true},
      {127, 1, 1, 0, false}, {127, 1, 0, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " show " << c.showInterpreter << " paused " << c.paused
                                    << " suppressed " << c.suppressed);
    IntpFirstErrorText[0] = 0;
    LogSwitches.interpreter = c.showInterpreter;
    LogSwitches.paused = c.paused;
    IntpReportsOff = c.suppressed;
    // Compared as a difference, because the entries of the earlier cases stay in the history.
    const int before = LogCount();
    INTP_ReportError(c.level, "report %d", ++n);   // a new text each time: no repeat is held back
    EXPECT_EQ(LogCount() - before, c.logged ? 1 : 0);
    EXPECT_EQ(std::string(IntpFirstErrorText), "INTP: report " + std::to_string(n));
  }
}

TEST_F(IntpReportTest, LongReportsStayInsideTheirLimits) {
  IntpLocation = {-1, 1, 2};
  std::string big(2000, 'x');
  INTP_ReportError(127, "%s", big.c_str());
  // 255 characters remain of more than 2000, and strlen finding that length shows that the cut
  // text is still terminated.
  EXPECT_EQ(std::strlen(IntpFirstErrorText), 255u);
  // rfind with position 0 can match only at the very start, so this is a prefix test: the cut
  // takes the tail and leaves the place readable.
  EXPECT_EQ(std::string(IntpFirstErrorText).rfind("INTP: (page 1, line 2) xxx", 0), 0u);
}

}  // namespace
