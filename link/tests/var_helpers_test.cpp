// Variable helpers and the memory estimate.
#include "link/var_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

namespace {

// Checks the variable helpers (name rules, lookup, sorting, deletion, statistics, value ranges,
// scaling) and the estimate of how much memory an application takes. The fixture's tests share two
// globals, the variable table and TerminalConstants, so each test starts with an empty table and
// fixed limits, and the constants are put back afterwards. Tests write definitions straight into
// the table, call one helper, then read the table or its result. The two MemoryEstimate tests run
// without the fixture: one boots the demo application through the harness, the other saves and
// restores the constants itself.
class VarHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = TerminalConstants;
    VAR_ClearAll();
    TerminalConstants.max_nr_of_variables = 255;
    TerminalConstants.max_var_name_length = 40;
  }
  void TearDown() override {
    TerminalConstants = saved;
    VAR_ClearAll();
  }
  // Writes the slot directly without any name check, so a test can also store invalid or duplicate
  // names. A name longer than the field is cut by snprintf.
  static EEP_VarDef& Define(int n, const char* name, int channel) {
    EEP_VarDef& v = *VAR_GetDef(n);
    std::snprintf(v.name, sizeof v.name, "%s", name);
    v.channel = static_cast<uint8_t>(channel);
    return v;
  }
  TerminalConstantsRec saved;
};

TEST_F(VarHelpers, NameChecks) {
  // One character more than the limit of 40 set in SetUp.
  const std::string long41(41, 'A');
  struct Case {
    const char* name;
    int channel;
    int ok;
    const char* error;
  } cases[] = {
      {"Speed_2", 0, 1, ""},
      {long41.c_str(), 0, 0, "too long: 41, max 40 chars"},
      {"speed", 0, 0, "1st char not UPPER CASE"},
      {"speed", 32, 1, ""},
      {"Oil-Temp", 0, 0, "illegal char (-)"},
      {"Oil Temp", 0, 1, ""},   // the name ends at a blank
  };
  for (const Case& c : cases) {
    // The preset text shows that a successful check also writes the buffer: it must come back
    // empty, not "unchanged".
    char error[64] = "unchanged";
    EXPECT_EQ(CheckVariableName(c.name, c.channel, error, sizeof error), c.ok) << c.name;
    EXPECT_STREQ(error, c.error) << c.name;
  }
  TerminalConstants.max_var_name_length = 8;
  char error[64];
  EXPECT_EQ(CheckVariableName("Abcdefghi", 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "too long: 9, max 8 chars");
  SimHostService.languageCode = [] { return 49; };
  EXPECT_EQ(CheckVariableName("speed", 0, error, sizeof error), 0);
  // The literal is split because a hex escape takes every hex digit that follows, and the "b"
  // would be read as part of it.
  EXPECT_STREQ(error, "Erstes Zeichen kein Gro\xDF" "buchstabe");
  // TearDown does not restore this hook, so it is cleared here; otherwise later tests would get
  // German messages.
  SimHostService.languageCode = nullptr;
}

TEST_F(VarHelpers, FindSortDelete) {
  Define(0, "Beta", 3);
  Define(2, "alpha", 30);
  Define(3, "Gamma", 12);
  EXPECT_EQ(FindVariableDef(nullptr), 1);   // the first free slot, though later ones are used
  EXPECT_EQ(FindVariableDef("Gamma"), 3);
  EXPECT_EQ(FindVariableDef("Gam"), -1);
  VAR_GetVals(2)->rawValue = 77;

  // Sorting by name ignores case: a plain byte comparison would put "alpha" behind "Gamma".
  SortVariables('n');
  EXPECT_STREQ(VAR_GetDef(0)->name, "alpha");
  EXPECT_STREQ(VAR_GetDef(1)->name, "Beta");
  EXPECT_STREQ(VAR_GetDef(2)->name, "Gamma");
  EXPECT_EQ(VAR_GetDef(3)->name[0], 0);       // unnamed last
  EXPECT_EQ(VAR_GetVals(0)->rawValue, 77);    // values move with their definitions

  // Sorts by channel: 3, 12, 30.
  SortVariables('C');
  EXPECT_STREQ(VAR_GetDef(0)->name, "Beta");
  EXPECT_STREQ(VAR_GetDef(1)->name, "Gamma");
  EXPECT_STREQ(VAR_GetDef(2)->name, "alpha");

  TerminalConstants.max_nr_of_variables = 300;   // repaired to the table's size
  // With this mask the variable on channel 3 stays, while those on 12 and 30 are emptied in place.
  DeleteVariablesByChannel(4 | 1);
  EXPECT_EQ(TerminalConstants.max_nr_of_variables, 255);
  EXPECT_STREQ(VAR_GetDef(0)->name, "Beta");
  EXPECT_EQ(VAR_GetDef(1)->name[0], 0);
  EXPECT_EQ(VAR_GetDef(2)->name[0], 0);
}

TEST_F(VarHelpers, Statistics) {
  Define(0, "Alpha", 0);
  Define(1, "bad", 0);
  Define(2, "Alpha", 1);
  for (int n = 3; n < 30; ++n) {
    EEP_VarDef& v = Define(n, ("Sig" + std::to_string(n)).c_str(), 30);
    v.sig.bus = n % 2 ? 2 : 1;
    // Gives 12 different identifiers per bus. Odd n from 3 to 29 are 14 signals on bus 2, but n /
    // 2 % 12 repeats after 12 values; even n are 13 signals on bus 1. The statistics must
    // therefore count distinct messages, not signals.
    v.sig.idWord = static_cast<uint32_t>(0x100 + n / 2 % 12 + (n % 2) * 40);
  }
  VariableStats stats;
  VariableStatistics(&stats);
  EXPECT_EQ(stats.defined, 30);
  EXPECT_EQ(stats.invalidNames, 1);
  // Two variables named "Alpha" count as one duplicate: the first is not counted.
  EXPECT_EQ(stats.duplicateNames, 1);
  EXPECT_EQ(stats.canMessages[0], 12);
  EXPECT_EQ(stats.canMessages[1], 12);
}

TEST_F(VarHelpers, ValuesAndTypes) {
  struct Case {
    int64_t value;
    int type;
    int fits;
  } cases[] = {{70000, 6, 0}, {65535, 6, 1}, {-1, 7, 0}, {3000000000LL, 7, 1}, {123456789012LL, 8, 1},
               {2, 1, 0},     {1, 1, 1},     {-129, 2, 0}, {-128, 2, 1},       {5, 0, 0},
               {5, 10, 0},    {-5, 4, 1},    {256, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(ValueFitsDataType(c.value, c.type), c.fits) << c.value << "/" << c.type;
  int64_t lo = 1, hi = 1;
  EXPECT_EQ(DataTypeRange(7, &lo, &hi), 1);
  EXPECT_EQ(lo, 0);
  // The reported upper limit is lower than what ValueFitsDataType accepts for the same type, which
  // takes 3000000000 above.
  EXPECT_EQ(hi, 2147483647);
  EXPECT_EQ(DataTypeRange(9, &lo, &hi), 0);
  EXPECT_EQ(hi, 2147483647);   // nothing written
  // The last argument is subtracted first, then the third multiplies and the second divides: (110
  // - 10) * 3 / 10 = 30.
  EXPECT_EQ(ScaleValue(110, 10, 3, 10), 30);
  // With factor and divisor both 0, only the subtraction remains.
  EXPECT_EQ(ScaleValue(110, 0, 0, 10), 100);
  // The product of 4000000000 * 4 needs 64 bits; the result keeps just the low 32 bits, here
  // -1179869184.
  EXPECT_EQ(ScaleValue(2000000000, 1, 4, -2000000000), static_cast<int32_t>(16000000000LL));
}

TEST_F(VarHelpers, MemorySizes) {
  EXPECT_EQ(AlignedTextSize("a"), 16);
  EXPECT_EQ(AlignedTextSize("abc"), 16);
  // Text plus its terminator is rounded up to 4 bytes, then 12 are added: "abcd" needs 5, rounded
  // to 8, which makes 20. An empty text costs nothing.
  EXPECT_EQ(AlignedTextSize("abcd"), 20);
  EXPECT_EQ(AlignedTextSize(""), 0);
  APPL_ClearPages();
  EXPECT_EQ(PageMemorySize(0), 0);
  EEP_PageDef* p = APPL_GetPage(0);
  std::strcpy(p->header.name, "Main");
  p->lines[0].type = LINE_DISPLAY;
  std::strcpy(p->lines[0].u.displ.varName, "Speed");   // 20
  std::strcpy(p->lines[0].u.displ.format, "abc");      // 16
  p->lines[1].type = LINE_EVENT;
  std::strcpy(p->lines[1].u.evt.event, "pe");          // 16, empty reaction 0
  // 112 for the page and 52 for each used line, plus the texts: 268 in total.
  EXPECT_EQ(PageMemorySize(0), 112 + 52 + 20 + 16 + 52 + 16);
  // A name of 0xFF bytes marks the page as unused, so its lines no longer count.
  std::memset(p->header.name, 0xFF, 4);
  EXPECT_EQ(PageMemorySize(0), 0);
  Define(0, "A", 0);
  std::strcpy(VAR_GetDef(0)->valueTable, "0=off");
  Define(1, "B", 0);
  // 149 for each variable, plus the 5 characters of "0=off" without a terminator.
  EXPECT_EQ(VariablesMemorySize(), 149 * 2 + 5);
}

TEST(MemoryEstimate, DemoAndMaximalApplication) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  char text[1024];
  ASSERT_GT(FormatMemoryUsage(text, sizeof text), 0);
  const std::string demoText = text;
  EXPECT_EQ(demoText.rfind("Display pages   :    ", 0), 0u) << demoText;
  for (const char* label : {"Display vars    :    ", "Global events   :    ", "Text array      :    ",
                            "Icons, Bitmaps  :    ", "User def'd fonts:    ", "Script Sourcecode:   ",
                            "CAN databases   :    ", "CANopen (config):    "})
    EXPECT_NE(demoText.find(label), std::string::npos) << label;
  EXPECT_GT(AllPagesMemorySize(), 0);
  EXPECT_GT(ApplicationMemorySize(), AllPagesMemorySize());
  EXPECT_EQ(FreeFlexibleMemory(), TerminalConstants.max_free_mem_kbyte * 1024 - ApplicationMemorySize());

  // Every page, line, global event and variable used with full texts.
  APPL_GeneralSettings().nr_display_pages = 256;
  for (int page = 0; page < MAX_DISPLAY_PAGES_WOS; ++page) {
    EEP_PageDef* p = APPL_GetPage(page);
    std::snprintf(p->header.name, sizeof p->header.name, "P%d", page);
    for (EEP_Command& line : p->lines) {
      line.type = LINE_DISPLAY;
      std::memset(line.u.displ.varName, 'v', MAX_DISPL_EXPR_LENGTH);
      line.u.displ.varName[MAX_DISPL_EXPR_LENGTH] = 0;
      std::memset(line.u.displ.format, 'f', MAX_FORMAT_STRING_LEN);
      line.u.displ.format[MAX_FORMAT_STRING_LEN] = 0;
    }
  }
  // 52 + 80 + 524 = 656 for a line whose two texts have full length.
  const int32_t perLine = 52 + (64 + 1 + 3) / 4 * 4 + 12 + (511 + 1 + 3) / 4 * 4 + 12;
  EXPECT_EQ(AllPagesMemorySize(), 256 * (112 + 150 * perLine));
  ASSERT_GT(FormatMemoryUsage(text, sizeof text), 0);
  // Rounded up to whole kBytes. The result, 24628, has five digits, so the %4d field below grows
  // by one.
  const int kByte = (256 * (112 + 150 * perLine) + 1023) / 1024;
  char line[64];
  std::snprintf(line, sizeof line, "Display pages   :    %4d kByte\n", kByte);
  EXPECT_EQ(std::string(text).rfind(line, 0), 0u) << text;
  Harness_Shutdown();
}

TEST(MemoryEstimate, FreeMemoryByIconSharing) {
  const TerminalConstantsRec saved = TerminalConstants;
  TerminalConstantsRec& t = TerminalConstants;
  t.max_display_pages_without_specials = 100;
  t.sizeof_eep_page = 1000;
  t.sizeof_eep_text_line = 10;
  t.max_icon_memory_size = 50000;
  t.sizeof_alloc_block = 16;
  t.icons_shared = 1;
  // 10 pages left at 1000 each, less 100 text lines at 10 each, gives 9000.
  EXPECT_EQ(EstimateFreeMemory(90, 100, 0), 9000);
  EXPECT_EQ(EstimateFreeMemory(0, 0, 0), 50000);   // limited to the icon memory
  EXPECT_EQ(EstimateFreeMemory(90, 100, 1), 9000 - 32 - IconsMemorySize());
  t.icons_shared = 0;
  // Without sharing, the page and text counts do not matter: the whole icon memory is reported.
  EXPECT_EQ(EstimateFreeMemory(90, 100, 0), 50000);
  t.icons_shared = 2;
  t.max_icon_memory_size = 0;
  EXPECT_EQ(EstimateFreeMemory(1, 1, 1), FreeFlexibleMemory());   // icons already counted
  TerminalConstants = saved;
}

}  // namespace
