/*
 * Checks the tables that hold a terminal application: default values, the sorted index of variable
 * names, page lookup by name and group, and helpers for number texts, dates and delayed saving.
 * The fixture resets the tables before each test, so a test can write straight into the records
 * that the accessors return. The name index is a separate structure, so the tests write names
 * first and rebuild it before they look a name up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"

namespace {
struct AppData : ::testing::Test {
  void SetUp() override { KLV_Init(1); }

  // Slots are filled from 0 without gaps, because the index stops at the first slot without a
  // name. A variable's number is thus its place in the list: {"C", "A"} makes C number 0 and A
  // number 1.
  static void DefineVariables(std::initializer_list<const char*> names) {
    int n = 0;
    for (const char* name : names) std::snprintf(VAR_GetDef(n++)->name, MAX_VAR_NAME_LENGTH + 1, "%s", name);
    VAR_BuildNameIndex();
  }
  // The field is cleared first, so a short name keeps no tail of a longer one, and strnlen caps
  // what is copied.
  static void NamePage(int page, const char* name) {
    std::memset(APPL_GetPage(page)->header.name, 0, sizeof APPL_GetPage(page)->header.name);
    std::memcpy(APPL_GetPage(page)->header.name, name, strnlen(name, MAX_PAGE_NAME_LENGTH));
  }
};
}  // namespace

TEST_F(AppData, DefaultsOfANewApplication) {
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  EXPECT_EQ(gs.nr_display_pages, 256);
  EXPECT_EQ(gs.options1, 1);
  EXPECT_EQ(gs.sk_code, 6);
  EXPECT_EQ(gs.guard, GENERAL_SETTINGS_GUARD);
  const UserSettingsRec& us = APPL_UserSettings();
  EXPECT_EQ(us.remoteIp[0], 192);
  EXPECT_EQ(us.remoteIp[3], 242);
  EXPECT_EQ(us.remotePort, 55556);
  EXPECT_EQ(us.localPort, 55557);
  EXPECT_EQ(us.setupFlags & 0x10, 0x10u);
  EXPECT_EQ(APPL_DisplayLightSettings().lcd_bl_day, 200);
  EXPECT_EQ(APPL_DisplayLightSettings().lcd_bl_night, 40);
  EXPECT_EQ(VAR_GetDef(17)->daqChannel, -1);
  EXPECT_EQ(VAR_GetStringSlot(19)->varNr, -1);
  EXPECT_EQ(APPL_GetPageLine(255, 149)->type, 0);
  EXPECT_EQ(APPL_GetTextArrayEntry(4095)->line.ur, -1);
  EXPECT_EQ(static_cast<uint8_t>(APPL_GetTextArrayEntry(0)->line.text[0]), 0xFF);
  EXPECT_EQ(ProtState.userTimers[9], 0xFFFF);
  EXPECT_EQ(TerminalConstants.display_width, 320);
  EXPECT_EQ(APPL_UsedPageCount(), 0);
  // Each index here is one past the last valid one: 256 pages are 0 to 255, 150 lines are 0 to
  // 149.
  EXPECT_EQ(APPL_GetPage(256), nullptr);
  EXPECT_EQ(APPL_GetPageLine(0, 150), nullptr);
  EXPECT_EQ(VAR_GetDef(255), nullptr);
  EXPECT_EQ(APPL_GetTextArrayEntry(4096), nullptr);
}

TEST_F(AppData, NonVolatileValuesSurviveAPartialInit) {
  APPL_UserSettings().nv[3] = 42;
  APPL_GetFileRef(63)->date = 20250101;
  KLV_Init(0);
  EXPECT_EQ(APPL_UserSettings().nv[3], 42);
  EXPECT_EQ(APPL_GetFileRef(63)->date, 20250101);
  KLV_Init(1);
  EXPECT_EQ(APPL_UserSettings().nv[3], APPL_NO_VALUE);
  EXPECT_EQ(APPL_GetFileRef(63)->date, 0);
}

TEST_F(AppData, NameIndexFindsNamesInSortedOrder) {
  DefineVariables({"C", "A", "B", "a", "Speed"});
  EXPECT_EQ(VAR_GetDefinedCount(), 5);
  // The expected numbers are definition slots, not places in the sorted index. The order is that
  // of strcmp, so "Speed" sorts before "a" and "speed" is a different name. A leading '-' gives
  // 0x7FFF instead of the -1 for an unknown name.
  struct Case {
    const char* name;
    int nr;
  } cases[] = {{"A", 1}, {"B", 2}, {"C", 0}, {"a", 3}, {"Speed", 4}, {"B0", -1}, {"0", -1},
               {"", -1}, {"-", 0x7FFF}, {"-x", 0x7FFF}, {"speed", -1}, {"zz", -1}};
  for (const Case& c : cases) EXPECT_EQ(VAR_FindByName(c.name), c.nr) << c.name;
  for (int i = 1; i < VAR_GetDefinedCount(); ++i)
    EXPECT_LT(std::strcmp(VAR_GetNameIndexEntry(i - 1)->name, VAR_GetNameIndexEntry(i)->name), 0);
  EXPECT_EQ(VAR_GetNameIndexEntry(5)->varNr, -1);
}

TEST_F(AppData, NameIndexFollowsAddedAndRemovedVariables) {
  DefineVariables({"gamma", "alpha"});
  std::snprintf(VAR_GetDef(2)->name, MAX_VAR_NAME_LENGTH + 1, "%s", "beta");
  VAR_BuildNameIndex();
  EXPECT_EQ(VAR_FindByName("beta"), 2);
  // Removing a variable in the middle ends the run of defined variables there.
  VAR_GetDef(1)->name[0] = static_cast<char>(0xFF);
  // The record of "beta" in slot 2 is still filled, but the run now ends at slot 1, so the rebuilt
  // index holds slot 0 alone.
  VAR_BuildNameIndex();
  EXPECT_EQ(VAR_GetDefinedCount(), 1);
  EXPECT_EQ(VAR_FindByName("gamma"), 0);
  EXPECT_EQ(VAR_FindByName("beta"), -1);
  EXPECT_EQ(VAR_FindByName("alpha"), -1);
}

TEST_F(AppData, FullTableAndLongNamesStayInTheIndex) {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    char* name = VAR_GetDef(n)->name;
    std::memset(name, 'v', MAX_VAR_NAME_LENGTH);
    // 37 and 255 share no factor, so the 255 prefixes all differ while their order is mixed: slot
    // 7 gets 259 % 255 = 4, "0000004". The terminating zero that snprintf puts at index 7 is
    // overwritten next, which joins the prefix to the filler.
    std::snprintf(name, 8, "%07d", (n * 37) % MAX_NR_OF_VARIABLES);
    name[7] = 'v';
    name[MAX_VAR_NAME_LENGTH] = 0;
  }
  VAR_BuildNameIndex();
  EXPECT_EQ(VAR_GetDefinedCount(), 255);
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) EXPECT_EQ(VAR_FindByName(VAR_GetDef(n)->name), n);
}

TEST_F(AppData, PagesByNameAndGroup) {
  NamePage(0, "main");
  NamePage(3, "Sixteen_chars_12");
  NamePage(5, "ma");
  APPL_GetPage(3)->header.group = 4;
  APPL_GetPage(3)->header.subGroup = 9;
  APPL_GetPage(5)->header.group = 4;
  APPL_GetPage(5)->header.subGroup = 2;
  struct Case {
    const char* name;
    int page;
  } cases[] = {{"main", 0}, {"ma", 5}, {"mai", -1}, {"mainx", -1}, {"Sixteen_chars_12_and_more", 3},
               {"-", 255},  {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(APPL_FindPageByName(c.name), c.page) << c.name;
  EXPECT_EQ(APPL_PageExists(0), 1);
  EXPECT_EQ(APPL_PageExists(1), 0);
  APPL_GetPage(1)->header.name[0] = static_cast<char>(0xFF);
  EXPECT_EQ(APPL_PageExists(1), 0);

  EXPECT_EQ(APPL_GetPageGroup(3), 4);
  EXPECT_EQ(APPL_GetPageSubGroup(3), 9);
  EXPECT_EQ(APPL_GetPageGroup(300), 0);
  EXPECT_EQ(APPL_FindPageByGroup(4, 2), 5);
  // Subgroup 255 matches any subgroup and the first page in page order wins: page 3 with subgroup
  // 9, not page 5 with the lower 2.
  EXPECT_EQ(APPL_FindPageByGroup(4, 255), 3);
  EXPECT_EQ(APPL_FindPageByGroup(7, 255), -1);
  EXPECT_EQ(APPL_GetLowestPageGroup(), 0);
  EXPECT_EQ(APPL_GetHighestPageGroup(), 4);
  EXPECT_EQ(APPL_GetLowestSubGroup(4), 2);
  EXPECT_EQ(APPL_GetHighestSubGroup(4), 9);
  APPL_GeneralSettings().nr_display_pages = 4;   // pages beyond the count are not searched
  EXPECT_EQ(APPL_FindPageByName("ma"), -1);
  EXPECT_EQ(APPL_GetPageGroup(5), 0);
}

TEST_F(AppData, FormatRadix) {
  // A value too long for its digits keeps the low ones and returns 0: 0x12345 in four digits gives
  // "2345". Radix 0 counts as decimal, and a digit count of 0 yields the text "radix?".
  struct Case {
    uint32_t value;
    int radix;
    char fill;
    int digits;
    const char* text;
    int result;
  } cases[] = {{255, 16, '0', 4, "00ff", 1}, {0x12345, 16, '0', 4, "2345", 0}, {5, 2, ' ', 6, "   101", 1},
               {42, 0, '_', 3, "_42", 1},    {0, 10, '0', 1, "0", 1},          {35, 36, '0', 2, "0z", 1},
               {1, 10, '0', 0, "radix?", 0}};
  for (const Case& c : cases) {
    char buf[16];
    EXPECT_EQ(APPL_FormatRadix(c.value, buf, c.radix, c.fill, c.digits), c.result) << c.text;
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(AppData, DateTexts) {
  int y = 0, m = 0, d = 0;
  EXPECT_EQ(APPL_ParseDateText("Nov  6 2025", &y, &m, &d), 1);
  EXPECT_EQ(y, 2025);
  EXPECT_EQ(m, 11);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(APPL_ParseDateText("jAN 31 1999", &y, &m, &d), 1);
  EXPECT_EQ(m, 1);
  // A failed parse must leave the outputs untouched, which the 7 shows.
  y = 7;
  EXPECT_EQ(APPL_ParseDateText("Foo  6 2025", &y, &m, &d), 0);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(APPL_ParseDateText("No", &y, &m, &d), 0);
  EXPECT_EQ(APPL_GetCompileDate(), 20251106);
}

TEST_F(AppData, NvSaveHoldOff) {
  APPL_NvChanged() = 1;
  APPL_NvSaveHoldOff() = 2;
  // The hold-off of 2 drops to 1 here, so the change stays pending. The second tick clears it and
  // sets the hold-off to 100.
  APPL_NvSaveTick();
  EXPECT_EQ(APPL_NvChanged(), 1);
  APPL_NvSaveTick();
  EXPECT_EQ(APPL_NvChanged(), 0);
  EXPECT_EQ(APPL_NvSaveHoldOff(), 100);
}
