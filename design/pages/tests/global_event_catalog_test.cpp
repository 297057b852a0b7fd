// The global event catalog: pairs added once, incomplete slots reused, a full table named.
#include <cstring>

#include "design/pages/global_event_catalog.h"
#include "design/pages/tests/page_test_support.h"

namespace {

// Checks how the catalog turns checked choices into events of the global table. Every test starts
// from a cleared table with ten usable slots, fills some through SetSlot, then calls
// GlobalEventCatalogOk or AddGlobalEvent and reads the slots back. The base SetUp has to run
// before the table is cleared.
class GlobalEventCatalogTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
    TerminalConstants.max_global_events = 10;
    ProgramModified = 0;
  }
  static void SetSlot(int i, const char* event, const char* reaction) {
    EEP_Command* e = APPL_GetGlobalEvent(i);
    e->type = LINE_EVENT;
    std::strcpy(e->u.evt.event, event);
    std::strcpy(e->u.evt.reaction, reaction);
  }
  static int Count(const char* event) {
    int n = 0;
    for (int i = 0; i < MAX_GLOBAL_EVENT_DEFS; ++i)
      if (APPL_GetGlobalEvent(i)->type == LINE_EVENT && std::strcmp(APPL_GetGlobalEvent(i)->u.evt.event, event) == 0) ++n;
    return n;
  }
};

TEST_F(GlobalEventCatalogTest, PairsAreAddedOnceIntoTheFirstIncompleteSlot) {
  SetSlot(0, "kd", "a=1");
  SetSlot(1, "ku", "a=2");
  // An event without a reaction counts as incomplete, so the first new pair replaces "t0" here and
  // the second goes to slot 3.
  SetSlot(2, "t0", "");
  // One checked choice stands for two events, hence two added.
  std::vector<bool> f2f3 = {false, false, true, false, false};
  CatalogResult r = GlobalEventCatalogOk(f2f3);
  EXPECT_EQ(r.added, 2);
  EXPECT_TRUE(r.notAdded.empty());
  EXPECT_STREQ(APPL_GetGlobalEvent(2)->u.evt.event, "kb1 && (pn>1)");
  EXPECT_STREQ(APPL_GetGlobalEvent(3)->u.evt.reaction, "g(pn+1)");
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(GlobalEventCatalogOk(f2f3).added, 0);
  EXPECT_EQ(Count("kb1 && (pn>1)"), 1);
  // Cancel: nothing is called, nothing checked adds nothing either.
  EXPECT_EQ(GlobalEventCatalogOk(std::vector<bool>(5, false)).added, 0);
}

TEST_F(GlobalEventCatalogTest, AFullTableNamesWhatWasNotAdded) {
  TerminalConstants.max_global_events = 3;
  SetSlot(0, "kd", "a=1");
  SetSlot(1, "ku", "a=2");
  EXPECT_EQ(AddGlobalEvent("kb0", "g(1)"), 1);
  // The pair is already stored, so this succeeds without a slot; the next, different pair finds
  // the table full.
  EXPECT_EQ(AddGlobalEvent("kb0", "g(1)"), 1);
  EXPECT_EQ(AddGlobalEvent("cb", "g\"CanError\""), 0);
  CatalogResult r = GlobalEventCatalogOk({true, true, false, true, false});
  EXPECT_EQ(r.added, 0);
  // Three choices are checked but two reported: the F1 pair was stored above and is not missing.
  ASSERT_EQ(r.notAdded.size(), 2u);
  std::string message = CatalogNotAddedMessage(r);
  EXPECT_NE(message.find("rotary knob"), std::string::npos);
  EXPECT_NE(message.find("BUS-OFF"), std::string::npos);
  EXPECT_EQ(message.find("F1 is pressed"), std::string::npos);
}

}  // namespace
