/*
 * Checks how application files are read and written, from single lines fed to the importer up to
 * whole files that are loaded, saved and loaded again. The application, the log and the password
 * functions are global state, so the fixture resets them around each test and gives it a temporary
 * directory of its own. Results are read back from the tables, the log, the load report and the
 * last load error. Many tests load a known application first, since a refused load must leave it
 * in place. Where a test counts log messages, the trace history is cleared just before the step it
 * looks at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/protocol/terminal_protocol.h"
#include "candb/candb_signal_table.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_check.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tests/log_lines.h"
#include "terminal/display/user_fonts.h"

namespace {
// Binary mode keeps CR LF as it stands, which the comparisons of saved files rely on. A file that
// cannot be opened reads as an empty text, without an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Two saves of one application can differ in their "; Saved:" line, so it is taken out before they
// are compared. Splitting at LF leaves a CR at the end of its line. Each kept line gets an LF
// back, so a missing line end at the very end of the text goes unnoticed.
std::string WithoutSavedLine(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("; Saved:", 0) != 0) out += line + "\n";
  return out;
}

struct AppFile : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the name it made over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/vistrel_appfileXXXXXX";
    dir = mkdtemp(tmpl);
    Log_Open();
    TraceHist_Clear();
    KLV_Init(1);
    STOR_Init(1);
    ClearApplication();
    LimitTerminalConstants(0);
    FinishProgramImport();
    // The tests start from 20 pages and 100 text lines. Both counts are set before
    // STOR_CheckGeneralSettings runs, so that it sees the new values. The pending error text is
    // emptied last, so that nothing from the setup shows up among the messages a test counts.
    APPL_GeneralSettings().nr_display_pages = 20;
    APPL_GeneralSettings().nr_text_lines = 100;
    STOR_CheckGeneralSettings();
    SetPendingErrorText("");
  }
  void TearDown() override {
    // The ask functions are global, and one left behind would answer the password questions of a
    // later test.
    PWD_SetAskFunctions(nullptr, nullptr);
    Log_Close();
    // Write permission comes back first, because rm cannot delete entries from a directory its
    // owner may not write to.
    std::string cmd = "chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Feeds lines to the importer as if they had just been read. Each goes into its own writable
  // buffer of 4097 bytes, 4096 characters and a terminating zero, so a longer line is cut here.
  // Result 2 means stop: the remaining lines are not fed and the 2 is returned. Otherwise the
  // result of the last line comes back, or 0 for an empty list.
  static int Import(const std::vector<std::string>& lines, ProgFileImportCallback cb = nullptr) {
    int last = 0;
    for (const std::string& l : lines) {
      std::vector<char> buf(l.begin(), l.end());
      buf.resize(4097, 0);
      last = ImportProgramLine(buf.data(), 4096, 0, 0, cb);
      if (last == 2) break;
    }
    return last;
  }
  static std::string PageName(int p) { return APPL_GetPage(p)->header.name; }
  // Runs an export without a file: StartProgramExport picks the portions by mask, then each
  // successful GetNextProgramLine leaves one line in the buffer. The line is copied into the
  // vector before the next call can replace it.
  static std::vector<std::string> Lines(uint32_t mask, int flags = 1) {
    StartProgramExport(mask);
    std::vector<std::string> lines;
    while (GetNextProgramLine(flags)) lines.push_back(ProgramLineBuffer());
    return lines;
  }
  std::string Save(const char* name, uint32_t mask = SAVE_ALL_BUT_FONT_DATA) {
    std::string path = dir + "/" + name;
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void. After
    // a failed save the test is marked as failed but goes on with the returned path.
    EXPECT_TRUE(SaveProgramFile(path.c_str(), mask));
    return path;
  }
};

int refuseCalls;
// Answers 2, which stops the load, for an item of kind 1 and 1 for others. The counter shows how
// far a load got before it gave up.
int RefuseOnKey(const ProgFileImportInfo* info) {
  ++refuseCalls;
  return info->kind == 1 ? 2 : 1;
}
}  // namespace

TEST_F(AppFile, PageNumberingAndPagesOutsideTheTable) {
  // A "p" without a number takes the page after the last one, here 7 + 1 = 8. That holds while the
  // file numbers its pages itself. In the next part the first header has no number, and from then
  // on explicit numbers do not count.
  Import({"p3 pn=\"three\"", "p7 pn=\"seven\"", "p pn=\"next\""});
  EXPECT_EQ(PageName(3), "three");
  EXPECT_EQ(PageName(7), "seven");
  EXPECT_EQ(PageName(8), "next");

  ClearApplication();
  Import({"p pn=\"auto\"", "p5 pn=\"five\""});
  EXPECT_EQ(PageName(0), "auto");
  EXPECT_EQ(PageName(1), "five") << "the 5 is ignored once auto-numbering is on";
  EXPECT_NE(PageName(5), "five");

  ClearApplication();
  APPL_GeneralSettings().nr_display_pages = 10;
  // Page 12 lies beyond the 10 pages allowed, so neither its name nor its line is stored. The
  // number still enters the used-page count, which must reach at least 12 + 1 = 13.
  Import({"p12 pn=\"far\"", "d xp=1,fs=\"x\""});
  EXPECT_EQ(APPL_GetPage(12)->header.name[0], 0);
  EXPECT_EQ(APPL_GetPageLine(12, 0)->type, 0);
  EXPECT_GE(APPL_UsedPageCount(), 13);
}

TEST_F(AppFile, EventsAndLinesLandInTheirSlots) {
  // An "e" line before the first page header is a global event, one after it belongs to the page.
  // On the page, display and command lines fill the slots from 0 in file order, while the event
  // takes the last slot. Both kinds share one table, so code that walks a page's lines has to
  // expect unused slots between them.
  Import({"e ev=\"kb0\"", " re=\"pn=1\"", "p0 pn=\"main\"", "d xp=5,fs=\"a\"", "g cm=\"x=1\"", "e ev=\"kb1\",re=\"pn=0\""});
  const EEP_Command* g0 = APPL_GetGlobalEvent(0);
  EXPECT_STREQ(g0->u.evt.event, "kb0");
  EXPECT_STREQ(g0->u.evt.reaction, "pn=1") << "the continuation line continues the first global event";
  EXPECT_EQ(APPL_GetPageLine(0, 0)->type, LINE_DISPLAY);
  EXPECT_EQ(APPL_GetPageLine(0, 1)->type, LINE_COMMAND);
  const EEP_Command* ev = APPL_GetPageLine(0, TerminalConstants.max_commands_per_page - 1);
  EXPECT_EQ(ev->type, LINE_EVENT);
  EXPECT_STREQ(ev->u.evt.event, "kb1");
}

TEST_F(AppFile, TerminalSettingsKeysRulesAndLimits) {
  // Set beforehand, so that an ignored 0 can be told from a 0 that was stored.
  APPL_UserSettings().canBaud[1] = 250;
  // The bus rate can be given under either key form, "can0_baud" or "can_bd1", and 666 is stored
  // as 667. The 640 for sizeof_eep_command stays as given at this point, though it is above the
  // limit of 632: limits are applied when the run of "t" lines ends, and no line of another kind
  // has followed yet.
  Import({"t can0_baud=666", "t can_bd1=0", "t MAX_PDO_CHANNELS=3", "t sizeof_eep_command=640", "t nv_value3=42"});
  EXPECT_EQ(APPL_UserSettings().canBaud[0], 667);
  EXPECT_EQ(APPL_UserSettings().canBaud[1], 250) << "0 changes nothing";
  EXPECT_EQ(TerminalConstants.max_pdo_channels, 3);
  EXPECT_EQ(TerminalConstants.sizeof_eep_command, 640);
  EXPECT_EQ(APPL_UserSettings().nv[3], 42);

  Import({"t CAN_FD_SUPPORT=1"});
  // The warning about an unknown key waits as pending text and has to be flushed before it can be
  // counted in the log.
  FlushPendingErrorText();
  EXPECT_EQ(CountLogged("Warning: unknown 't'-token: CAN_FD_SUPPORT"), 1);

  // The comment line ends the run of "t" lines and so triggers the limits: 656 is cut to 632 and
  // the cut is logged.
  Import({"t sizeof_eep_command=656", "; next kind"});
  EXPECT_EQ(TerminalConstants.sizeof_eep_command, 632);
  EXPECT_EQ(CountLogged("Warning: Parameter \"sizeof(display_command)\" limited from 656 to 632 ."), 1);
}

// A non-volatile value that no application set holds the no-value marker (a script reads it as
// -2147418130); loading another application keeps the values, a full reset clears them.
TEST_F(AppFile, NonVolatileValuesWithoutAValueHoldTheMarker) {
  EXPECT_EQ(APPL_UserSettings().nv[3], int32_t(0x8000FFEE));
  EXPECT_EQ(APPL_UserSettings().nv[3], -2147418130);
  Import({"t nv_value3="});
  EXPECT_EQ(APPL_UserSettings().nv[3], APPL_NO_VALUE) << "an empty value leaves the entry alone";
  Import({"t nv_value3=-7"});
  EXPECT_EQ(APPL_UserSettings().nv[3], -7);
  // The whole 32-bit range reads back as saved.
  Import({"t nv_value4=-2147483648", "t nv_value5=2147483647", "t nv_value6=-2147483647", "t nv_value7=-0x80000000"});
  // The lowest value needs care when it is read: its magnitude, 2147483648, is one more than
  // INT32_MAX and has no positive counterpart in 32 bits. The hexadecimal form with a minus sign
  // must give the same number.
  EXPECT_EQ(APPL_UserSettings().nv[4], INT32_MIN);
  EXPECT_EQ(APPL_UserSettings().nv[5], INT32_MAX);
  EXPECT_EQ(APPL_UserSettings().nv[6], -2147483647);
  EXPECT_EQ(APPL_UserSettings().nv[7], INT32_MIN);
  KLV_Init(0);
  EXPECT_EQ(APPL_UserSettings().nv[3], -7);
  KLV_Init(1);
  EXPECT_EQ(APPL_UserSettings().nv[3], APPL_NO_VALUE);
}

TEST_F(AppFile, ConstantsAreLimitedWhateverTheOrderOfLines) {
  // These settings come after a page header, and the "e" line behind them ends their run, so 500
  // becomes 150 and 1000 becomes 100.
  Import({"p0 pn=\"main\"", "t max_commands_per_page=500", "t max_global_events=1000", "e ev=\"kb0\""});
  EXPECT_EQ(TerminalConstants.max_commands_per_page, 150);
  EXPECT_EQ(TerminalConstants.max_global_events, 100);
  // No line follows these two settings, so FinishProgramImport has to apply the limits. They work
  // in both directions: a width of 5 is raised to 128, a height of 5000 is lowered to 800.
  Import({"t display_width=5", "t display_height=5000"});
  FinishProgramImport();
  EXPECT_EQ(TerminalConstants.display_width, 128);
  EXPECT_EQ(TerminalConstants.display_height, 800);
}

// The page count a file gives is limited by its max_display_pages_without_specials in either order,
// and the limit is told only when the file's own count is cut, never for the value it replaces.
TEST_F(AppFile, APageLimitIsToldOnlyForTheFilesOwnCount) {
  // In the first case the limit of 200 arrives before the file's own count, and the 10 given
  // afterwards is below it, so nothing is told. In the other two the file's own 250 and 230 are
  // cut to 200, and the message names the value that was cut.
  struct Case {
    std::vector<std::string> lines;
    int pages;
    const char* told;   // nullptr: no limit is told
  } cases[] = {
      {{"t max_display_pages_without_specials=200", "t nr_display_pages=10"}, 10, nullptr},
      {{"t nr_display_pages=250", "t max_display_pages_without_specials=200"}, 200,
       "Warning: Parameter \"nr_display_pages\" limited from 250 to 200"},
      {{"t max_display_pages_without_specials=200", "t nr_display_pages=230"}, 200,
       "Warning: Parameter \"nr_display_pages\" limited from 230 to 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0] + ", " + c.lines[1]);
    ClearApplication();
    KLV_Init(0);
    TraceHist_Clear();
    std::vector<std::string> lines = c.lines;
    // The page header ends the run of "t" lines, so the limit takes effect as it does in a file
    // with pages.
    lines.push_back("p0 pn=\"A\"");
    Import(lines);
    FinishProgramImport();
    EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, c.pages);
    // The short text matches a limit message with any numbers, so an additional one for another
    // value would be noticed too.
    EXPECT_EQ(CountLogged("\"nr_display_pages\" limited"), c.told ? 1 : 0) << AllLogged();
    if (c.told) EXPECT_EQ(CountLogged(c.told), 1) << AllLogged();
  }
}

TEST_F(AppFile, IconRowsNeedTheirLeadingBlank) {
  // With 8 pixels to a row, each row is one byte and the icon holds three. Five rows are given:
  // "$00" has no leading blank and is skipped, so $FF, $81 and $C3 fill the icon, and $AA is one
  // row too many.
  Import({"i0 na=\"box\",ty=0,wi=8,he=3", " $FF", "$00", " $81", " $C3", " $AA"});
  ASSERT_EQ(STOR_GetIconCount(), 1);
  ASSERT_TRUE(FindIconByIndex(0));
  int32_t size = 0;
  const uint8_t* px = STOR_IconPixels(STOR_CurrentIconNode(), &size);
  ASSERT_GE(size, 3);
  EXPECT_EQ(px[0], 0xFF);
  EXPECT_EQ(px[1], 0x81) << "the row without its blank is ignored";
  EXPECT_EQ(px[2], 0xC3);
}

TEST_F(AppFile, AReceivedApplicationReplacesTheIconsAlreadyHeld) {
  // A terminal that holds an application and receives another one keeps only the new icons, however
  // often that happens (the icon memory does not fill up with old sets).
  Import({"i0 na=\"old\",ty=0,wi=8,he=1", " $11", "i1 na=\"older\",ty=0,wi=8,he=1", " $22"});
  ASSERT_EQ(STOR_GetIconCount(), 2);
  for (int round = 0; round < 50; ++round) {
    ClearApplication();
    Import({"i0 na=\"new\",ty=0,wi=8,he=1", " $5A"});
    ASSERT_EQ(STOR_GetIconCount(), 1) << "round " << round;
  }
  ASSERT_TRUE(FindIconByIndex(0));
  // Three characters are taken by count, so the comparison does not depend on what follows them in
  // the name field.
  EXPECT_EQ(std::string(STOR_CurrentIconNode()->name, 3), "new");
  int32_t size = 0;
  const uint8_t* px = STOR_IconPixels(STOR_CurrentIconNode(), &size);
  ASSERT_GE(size, 1);
  EXPECT_EQ(px[0], 0x5A);
}

TEST_F(AppFile, AReceivedApplicationDropsTheUserFontsOfTheOneBefore) {
  // The application held before had a font in slot 1; the next one names none there, and saving it
  // must not bring the old font's reference back.
  std::string font(8, '\0');
  font[4] = 32, font[5] = 127, font[6] = 10, font[7] = 16;
  font += std::string(3072, '\x55');
  WriteFile(dir + "/old.fnt", font);
  // Slot 1 must really hold a font first, otherwise the later checks for an empty slot would prove
  // nothing.
  ASSERT_EQ(LoadUserFont(1, (dir + "/old.fnt").c_str()), 1);
  ASSERT_STREQ(STOR_GetUserFontSlot(1)->name, "old");
  ClearApplication();
  Import({"f ufont0 = \"\"", "f ufont1 = \"\""});
  EXPECT_EQ(STOR_GetUserFontData(1), nullptr);
  EXPECT_STREQ(STOR_GetUserFontSlot(1)->name, "");
  // The writer ends its lines with CR LF. Including it in the search makes sure that nothing
  // follows the empty name.
  EXPECT_NE(ReadFile(Save("next.rxb")).find("f ufont1 = \"\"\r\n"), std::string::npos);
}

TEST_F(AppFile, ScriptLinesAreKeptAsTheyStand) {
  // Between the two markers nothing is interpreted: what looks like a comment, a setting or an
  // empty line is script text. The lines are joined with CR LF and none follows the last one. The
  // end marker counts even with text behind it, and the "s1" line after it is read as a record
  // again.
  Import({"\\___begin_script___", "; not a comment here", "t 1", "", "x = 1", "\\___end_script___ and more",
          "s1 ms=\"after\""});
  EXPECT_STREQ(STOR_GetScriptSource("main.bas"), "; not a comment here\r\nt 1\r\n\r\nx = 1");
  ASSERT_TRUE(STOR_LoadTextLine(1));
  EXPECT_STREQ(APPL_CurrentTextLine().text, "after");
}

TEST_F(AppFile, FontAndFileReferencesFromTheFileAreChecked) {
  Import({"f ufont0 = \"../../x\"", "f ufont1 = \"nofont\"", "f other = \"x\"", "a file3=\"beep.wav\" pn=2 li=5 da=20240101",
          "a file4=\"bad\" pn=999 li=1 da=20240101", "a file99=\"far\""});
  EXPECT_EQ(APPL_UserFontRefErrors(), 3) << "a refused name, a missing font and a key that is not ufont";
  EXPECT_STREQ(APPL_GetFontRefName(0), "../../x") << "the reference is kept, nothing is loaded from it";
  EXPECT_TRUE(IsValidFileRef(3));
  EXPECT_STREQ(APPL_GetFileRef(3)->name, "beep.wav");
  EXPECT_FALSE(IsValidFileRef(4));
  EXPECT_EQ(APPL_GetFileRef(4)->name[0], 0);
}

TEST_F(AppFile, CallbackRefusalStopsTheLoadMidBlock) {
  std::string path = dir + "/refused.klv";
  // The "Encryption" line is first, and it makes the importer call back with kind 1. The callback
  // refuses, so the load returns 0 after a single call and the text line behind it is never
  // stored.
  WriteFile(path, "Encryption=0\r\ns1 ms=\"never\"\r\n");
  refuseCalls = 0;
  EXPECT_EQ(LoadPages(2, path.c_str(), RefuseOnKey, 0), 0);
  EXPECT_EQ(refuseCalls, 1);
  APPL_GeneralSettings().nr_text_lines = 10;
  ASSERT_TRUE(STOR_LoadTextLine(1));
  EXPECT_STREQ(APPL_CurrentTextLine().text, "");
  EXPECT_EQ(LoadPages(2, (dir + "/missing.klv").c_str(), nullptr, 0), 0);
  EXPECT_EQ(CountLogged("LoadPages: Couldn't open file"), 1);
}

TEST_F(AppFile, WriterHeaderSettingsAndScriptLines) {
  // With options1 at 0 the writer puts an empty line after tx_node_name, which the offsets checked
  // below rely on.
  APPL_GeneralSettings().options1 = 0;
  TerminalConstants.CAN_FD_support = 0;
  STOR_OpenScript("main.bas");
  std::string longLine(5000, 'q');
  // Two awkward script lines. The first reads like the end marker, so the writer puts a blank in
  // front of it, or a reader would end the script there. The second is longer than a file line may
  // be and is split: 5000 characters become 4096 and 904.
  std::string script = "\\___end_script___\r\n" + longLine + "\r\nlast";
  STOR_AppendScript(script.c_str(), int(script.size()));
  STOR_CloseScript();
  std::vector<std::string> lines = Lines(0xFFFFFFFF);
  auto find = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == text) return int(i);
    return -1;
  };
  EXPECT_GE(find("Encryption=0"), 0);
  EXPECT_GE(find("Password1=\"\""), 0);
  EXPECT_GE(find(";        vn = Variable Name"), 0);
  int tx = find("t tx_node_name=\"\"");
  ASSERT_GE(tx, 0);
  EXPECT_EQ(lines[tx + 1], "") << "options1 without bit 3";
  EXPECT_EQ(lines[tx + 2].rfind("t bootup_display=", 0), 0u);
  // One of three rates is enough. A text that is not found counts as -1, so with one match at
  // index i the sum is i - 2 + 2 = i, and with none it is -3 + 2 = -1, which fails.
  EXPECT_GE(find("t can_bd0=125") + find("t can_bd0=250") + find("t can_bd0=500") + 2, 0);
  EXPECT_TRUE(find("t can2_baud=" + std::to_string(APPL_UserSettings().canBaud[2])) >= 0);
  int begin = find("\\___begin_script___");
  ASSERT_GE(begin, 0);
  EXPECT_EQ(lines[begin + 1], " \\___end_script___");
  EXPECT_EQ(lines[begin + 2].size(), 4096u);
  EXPECT_EQ(lines[begin + 3].size(), 904u);
  EXPECT_EQ(lines[begin + 4], "last");
  EXPECT_EQ(lines[begin + 5], "");
  EXPECT_EQ(lines[begin + 6], "\\___end_script___");
}

TEST_F(AppFile, EachPortionMaskWritesOnlyItsSections) {
  EXPECT_TRUE(Lines(0).empty());
  std::vector<std::string> fonts = Lines(SAVE_FONT_DATA_ONLY);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts[0], "; ------- User Defined Fonts (DATA) -------");
  EXPECT_EQ(fonts[1], "F ufont0=\"\"");
  // The first line that each portion bit writes for an empty application, indexed by bit number.
  // nullptr stands for a portion that writes nothing here, "" for one that starts with an empty
  // line. A new portion bit needs an entry here and a higher loop bound.
  const char* banners[19] = {"; File:  UNNAMED.klv",
                             "; ------- Terminal constants ---------------------",
                             "; ------- Terminal settings ----------------------",
                             "; ------- User settings --------------------------",
                             nullptr,
                             "; ------- SDO client channels --------------------",
                             "; ------- PDO channels ---------------------------",
                             "; ------- Variable declarations ------------------",
                             "; ------- Global Event definitions ---------------",
                             "; ------- Display page definitions ---------------",
                             "; ------- Message Strings ------------------------",
                             "",
                             "; ------- User Defined Fonts (REFERENCES) -------",
                             "; ------- User Defined Fonts (DATA) -------",
                             "; ----- Audio- and other files (REFERENCES) -----",
                             "; end of KLV data: 0 variables + 0 pages + 0 strings + 0 icons",
                             "",
                             "",
                             ""};
  for (int bit = 0; bit < 19; ++bit) {
    std::vector<std::string> lines = Lines(1u << bit);
    if (!banners[bit]) {
      EXPECT_TRUE(lines.empty()) << bit;
      continue;
    }
    ASSERT_FALSE(lines.empty()) << bit;
    EXPECT_EQ(lines[0], banners[bit]) << bit;
    for (const std::string& l : lines) {
      for (int other = 0; other < 19; ++other) {
        // Portions that start with an empty line are left out, because an empty line says nothing
        // about which section it came from.
        if (other != bit && banners[other] && banners[other][0]) {
          EXPECT_NE(l, banners[other]) << bit;
        }
      }
    }
  }
}

TEST_F(AppFile, ProtectedFileRoundTripsAndWrongEntriesLoadNothing) {
  Import({"p0 pn=\"secret page\"", "s0 ms=\"keep\""});
  // The quote and the backslash have to be escaped in the file, so this password also tests that
  // both come back unchanged.
  std::strcpy(APPL_GeneralSettings().Password1, "p\"w\\d");
  std::strcpy(APPL_GeneralSettings().PwdHint1, "hint");
  std::string path = Save("protected.klv");
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("secret page"), std::string::npos);
  EXPECT_EQ(text.find("p\"w"), std::string::npos);
  EXPECT_EQ(text.find(";        vn = Variable Name"), std::string::npos) << "no comment blocks";
  EXPECT_NE(text.find("Encryption="), std::string::npos);
  // Scrambled lines must stay free of control characters, or the reader could not split the file
  // into lines. The bytes are taken as unsigned, since a plain char above 127 can be negative and
  // would fail the comparison with 32.
  for (unsigned char c : text.substr(text.find("Encryption=")))
    EXPECT_TRUE(c >= 32 || c == '\r' || c == '\n');

  // A protected program arriving without a way to ask the user is refused.
  {
    std::istringstream in(text);
    std::string l;
    int last = 0;
    ClearApplication();
    // getline cuts at LF, so the CR is removed by hand before the line is fed. The loop ends as
    // soon as the callback refuses the program with 2.
    while (last != 2 && std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      last = Import({l}, TransferPasswordCallback);
    }
    EXPECT_EQ(last, 2);
    EXPECT_NE(PageName(0), "secret page");
  }

  // The previous application stays when the user refuses or mistypes.
  ClearApplication();
  Import({"p0 pn=\"previous\""});
  // The lambda has to convert to a plain function pointer and so cannot capture anything. A static
  // variable can be used without capture. nullptr plays the user who cancels.
  static const char* answer;
  PWD_SetAskFunctions(nullptr, [](const char*, int*, char* pwd, char*) {
    if (!answer) return 0;
    std::strcpy(pwd, answer);
    return 1;
  });
  answer = nullptr;
  // The results tell the outcomes apart: -1 when the user gives no answer, -2 for a wrong
  // password, 3 for the right one. Neither failure may touch the loaded page.
  EXPECT_EQ(CheckProgramFilePassword(path.c_str(), ""), -1);
  answer = "wrong";
  EXPECT_EQ(CheckProgramFilePassword(path.c_str(), ""), -2);
  EXPECT_EQ(PageName(0), "previous");

  answer = "p\"w\\d";
  // The check that asks the user comes before the load. LoadPages itself gets no callback here.
  ASSERT_EQ(CheckProgramFilePassword(path.c_str(), ""), 3);
  ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
  EXPECT_EQ(PageName(0), "secret page");
  EXPECT_STREQ(APPL_GeneralSettings().Password1, "p\"w\\d");
  EXPECT_STREQ(APPL_GeneralSettings().PwdHint1, "hint");
  std::string again = Save("again.klv");
  EXPECT_EQ(WithoutSavedLine(ReadFile(again)).substr(40), WithoutSavedLine(text).substr(40));
  EXPECT_EQ(AllLogged().find("p\"w"), std::string::npos) << "no password text in the log";
}

TEST_F(AppFile, MaximalApplicationSavesLoadsAndSavesIdentically) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  gs.nr_display_pages = 256;
  gs.nr_text_lines = 4096;
  // The page count is limited by this constant, so it has to be 256 as well before the settings
  // are checked.
  TerminalConstants.max_display_pages_without_specials = 256;
  STOR_CheckGeneralSettings();
  std::vector<std::string> lines;
  for (int v = 0; v < 255; ++v) lines.push_back("v vn=\"var" + std::to_string(v) + "\",un=\"u\",ch=255,ut=100,dt=7");
  for (int p = 0; p < 256; ++p) {
    lines.push_back("p" + std::to_string(p) + " pn=\"page" + std::to_string(p) + "\"");
    // Fills the 150 slots of each page: l % 3 deals out 50 display lines, 50 commands and 50
    // events. A page then has no free slot between its lines and its events, so an error of one in
    // either direction would damage a neighbour.
    for (int l = 0; l < 150; ++l)
      lines.push_back(l % 3 == 0   ? "d xp=" + std::to_string(l) + ",yp=3,vn=\"var1\",fs=\"v=****\""
                      : l % 3 == 1 ? "g cm=\"x=" + std::to_string(l) + "\""
                                   : "e ev=\"kb" + std::to_string(l % 10) + "\",re=\"pn=0\"");
  }
  for (int t = 0; t < 4096; ++t) lines.push_back("s" + std::to_string(t) + " ur=" + std::to_string(t) + ",ms=\"text " + std::to_string(t) + "\"");
  Import(lines);
  STOR_OpenScript("main.bas");
  std::string chunk = "proc p\r\n  x = 1 ; a line of the script\r\n";
  // Appends until the script store refuses a chunk, so the script ends within one chunk of the
  // full size.
  while (STOR_AppendScript(chunk.c_str(), int(chunk.size()))) {
  }
  STOR_CloseScript();
  FinishProgramImport();
  VAR_BuildNameIndex();

  std::string first = Save("max1.klv");
  ASSERT_EQ(LoadPages(2, first.c_str(), nullptr, 1), 1);
  std::string second = Save("max2.klv");
  std::string a = WithoutSavedLine(ReadFile(first)), b = WithoutSavedLine(ReadFile(second));
  EXPECT_GT(a.size(), 1000000u);
  EXPECT_NE(a.find("; end of KLV data: 255 variables + 256 pages + 4096 strings + 0 icons"), std::string::npos);
  // Compared as a plain condition, because EXPECT_EQ would print two texts of more than a million
  // characters on a difference. The sizes are enough for a first look.
  EXPECT_TRUE(a == b) << "sizes " << a.size() << " / " << b.size();
  EXPECT_GT(STOR_GetScriptLength(), 262000);
}

TEST_F(AppFile, FailedSavesLeaveTheOldFile) {
  std::string path = Save("keep.klv");
  std::string old = ReadFile(path);
  EXPECT_FALSE(SaveProgramFile((dir + "/no/such/folder/x.klv").c_str(), SAVE_ALL_BUT_FONT_DATA));

  // A disk that fills up: a file-size limit in a child process.
  Import({"s1 ms=\"changed\""});
  // The limit is set in a child process, since a process without privileges cannot raise its hard
  // limit again and the later tests would fail to write.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process when the limit is exceeded. Ignored, the write
    // returns the error "File too large", which the save has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    // The child reports through its exit code: 1 if the save claimed success, 2 if the message is
    // wrong, 0 if all is as expected. _exit leaves without running the test program's cleanup a
    // second time.
    if (SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA)) _exit(1);
    // The reason names the file the user chose, not the temporary file that failed.
    _exit(std::string(SaveProgramFile_Error()) == "cannot write \"" + path + "\": File too large" ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report failure with the file's name and the reason";
  EXPECT_EQ(ReadFile(path), old);

  // Permission bits do not stop root, so this part runs for other users alone. Without write
  // permission on the directory no new file can be created in it, though the old one could still
  // be opened.
  if (geteuid() != 0) {
    chmod(dir.c_str(), 0500);
    EXPECT_FALSE(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA));
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(ReadFile(path), old);
  }
}

// Files from editors: TABs in the script, in a string and in a comment, LF or CR LF line ends, with
// or without a password: each is checked (asking for its password once) and loads alike.
TEST_F(AppFile, TabsAndEitherLineEndLoadAndAskAlike) {
  const std::string demo = ReadFile(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb");
  ASSERT_EQ(demo.find('\r'), std::string::npos) << "the demo is written with LF ends";
  // A pattern that is missing from the demo is reported as a failure. Otherwise an edited demo
  // would silently turn a case into a second run of the unchanged text.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // Each entry swaps one piece of the demo for the same piece with TABs in it. The empty pattern
  // of "none" leaves the text alone. With two line ends, with and without a password, this makes 4
  // * 2 * 2 = 16 files.
  struct Tab { const char* where; const char* from; const char* to; } tabs[] = {
      {"none", "", ""},
      {"script declaration", "  int passes;", "\tint\tpasses;"},
      {"string literal", "Vistrel demo: values", "Vistrel\tdemo: values"},
      {"comment", "; Vistrel demo application", ";\tVistrel demo application"},
  };
  static int asked;
  PWD_SetAskFunctions(nullptr, [](const char*, int*, char* pwd, char*) {
    ++asked;
    std::strcpy(pwd, "secret");
    return 1;
  });
  KLV_Prot_InitCanBuses(0, 0);
  for (const Tab& tab : tabs) {
    for (bool crLf : {false, true}) {
      for (bool password : {false, true}) {
        std::string text = *tab.from ? replaced(demo, tab.from, tab.to) : demo;
        if (password) text = replaced(text, "Password1=\"\"", "Password1=\"secret\"");
        if (crLf) text = crlf(text);
        const std::string what = std::string(tab.where) + (crLf ? ", CR LF" : ", LF") + (password ? ", password" : "");
        const std::string path = dir + "/editor.rxb";
        WriteFile(path, text);
        // Forgets the password of the round before, so that the user has to be asked again and the
        // count below can be exactly 1.
        SIM_SetRememberedFilePassword(nullptr);
        asked = 0;
        TraceHist_Clear();
        // The check returns 3 for a file whose password was asked for and matched, and 1 for a
        // file that has none.
        EXPECT_EQ(CheckProgramFilePassword(path.c_str(), ""), password ? 3 : 1) << what;
        EXPECT_EQ(asked, password ? 1 : 0) << what;
        ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1) << what << "\n" << AllLogged();
        EXPECT_EQ(PageName(2), "Texts") << what;
        EXPECT_GT(STOR_GetScriptLength(), 0) << what;
        const std::string log = AllLogged();
        EXPECT_EQ(log.find("Error"), std::string::npos) << what << "\n" << log;
      }
    }
  }
}

TEST_F(AppFile, DemoApplicationLoadsCleanlyAndRoundTrips) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  // No CAN adapter here: the one report of that comes now, not from the load.
  KLV_Prot_InitCanBuses(0, 0);
  TraceHist_Clear();
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  std::string log = AllLogged();
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_EQ(PageName(2), "Texts");
  EXPECT_EQ(STOR_GetIconCount(), 1);
  EXPECT_GT(STOR_GetScriptLength(), 0);
  EXPECT_GE(VAR_FindByName("Speed"), 0);
  // Two saves are compared, not the demo with a save: the demo has LF line ends and the writer
  // uses CR LF.
  std::string first = Save("demo1.rxb");
  ASSERT_EQ(LoadPages(2, first.c_str(), nullptr, 1), 1);
  std::string second = Save("demo2.rxb");
  EXPECT_EQ(WithoutSavedLine(ReadFile(first)), WithoutSavedLine(ReadFile(second)));
}

TEST_F(AppFile, HugePageNumbersStayNumbers) {
  // 2147483647 is the largest 32-bit int, so the "p" without a number behind it would ask for a
  // page one higher than an int can hold. The "d" line then belongs to a page far outside the
  // table.
  Import({"p2147483647 pn=\"last\"", "p pn=\"after\"", "d xp=1,fs=\"x\""});
  EXPECT_GE(APPL_UsedPageCount(), 1);
  ClearApplication();
  // Here automatic numbering is already on when the huge number arrives, so page 0 must keep its
  // name.
  Import({"p pn=\"auto\"", "p2147483647", "p", "p"});
  EXPECT_EQ(PageName(0), "auto");
}

TEST_F(AppFile, ScriptTextKeepsTabsAsBlanksAndSaysWhatItCuts) {
  std::string path = dir + "/script.rxb";
  // Script lines keep what a line of the file keeps (4096 characters) whole; a longer one is cut
  // there, said, and marked as a loss of the script at its line (the lines after keep their numbers).
  WriteFile(path, "\\___begin_script___\n\tint\tpasses;\nt := \"a\tb\";\n" + std::string(4095, 'w') + "\n" +
                      std::string(4096, 'x') + "\n" + std::string(4097, 'y') + "\nend\n\\___end_script___\n");
  TraceHist_Clear();
  LoadPages(2, path.c_str(), nullptr, 0);
  std::string script = STOR_GetScriptSource("main.bas");
  // The first 30 characters are 12 + 2 for the first line, 11 + 2 for the second and three of the
  // "w" line. Each TAB has become a single blank, also the one at the start of the line.
  EXPECT_EQ(script.substr(0, 30), " int passes;\r\nt := \"a b\";\r\nwww");
  EXPECT_NE(script.find("\n" + std::string(4095, 'w') + "\r\n" + std::string(4096, 'x') + "\r\n" +
                        std::string(4096, 'y') + "\r\nend"),
            std::string::npos);
  EXPECT_EQ(APPL_DroppedScriptLines(), 1);
  EXPECT_NE(AllLogged().find("script line 4 longer than 4096 characters cut"), std::string::npos) << AllLogged();
  int line = -1;
  EXPECT_EQ(STOR_ScriptLoss(&line), STOR_LOSS_LINE_CUT);
  EXPECT_EQ(line, 4);
  // A text written anew (as the script editor does) has lost nothing.
  STOR_OpenScript("main.bas");
  EXPECT_EQ(STOR_ScriptLoss(&line), STOR_LOSS_NONE);
  // Outside the script a TAB in a quoted text is a blank of it; elsewhere it is dropped.
  struct Case {
    const char* line;
    const char* name;
    const char* description;
  } cases[] = {
      {"p0 pn=\"a\tb\"", "a b", ""},
      {"p0 pn=\"a\\\"\tb\"", "a\" b", ""},   // behind an escaped quote the text goes on
      {"p0 pn=\"ab\"\t,fl=0", "ab", ""},
      {"p0\tpn=\"a\tb\"", "a b", ""},
      {"Description=\"Vistrel\tdemo\"\np0 pn=\"x\"", "x", "Vistrel demo"},
  };
  for (const Case& c : cases) {
    ClearApplication();
    WriteFile(path, std::string(c.line) + "\n");
    LoadPages(2, path.c_str(), nullptr, 0);
    EXPECT_EQ(PageName(0), c.name) << c.line;
    EXPECT_STREQ(APPL_GeneralSettings().Description, c.description) << c.line;
  }
}

// Whatever a load drops or cuts at a limit of the tables is told once per kind, with the limit and
// the count, in the log and in the load's report; what fits is kept.
TEST_F(AppFile, EveryLimitOfTheTablesIsToldOncePerKind) {
  // Builds n numbered records, counting from 0, so a table of 255 is left by the record with
  // number 255.
  auto repeat = [](int n, const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line(i) + "\n";
    return text;
  };
  // Four pages and ten text lines keep the cases small. These 40 bytes also stand before each
  // body, which matters for byte positions: in the control-byte case "p0 pn=\"A\"" and its line
  // end add 10, so the zero is at byte 50.
  const std::string head = "t nr_display_pages=4\nt nr_text_lines=10\n";
  // The number in a report is what lies beyond the limit: 300 - 255 = 45 variables, 10 - 4 = 6
  // pages with one line each, 152 - 150 = 2 display lines. Cuts of the same kind add up in one
  // message, as with the 1000 and 600 character texts. One line can cause two kinds: 5000
  // characters are cut to 4096 as a line and then to 511 as a text.
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> report;
  } cases[] = {
      {"variables", repeat(300, [](int i) { return "v vn=\"V" + std::to_string(i) + "\",ch=255,dt=7"; }),
       {"Load: variable definitions beyond 255 dropped: 45"}},
      {"pages", repeat(10, [](int i) { return "p" + std::to_string(i) + " pn=\"P\"\nd xp=1,fs=\"x\""; }),
       {"Load: pages beyond nr_display_pages=4 dropped: 6, with 6 lines and events"}},
      {"lines on a page", "p0 pn=\"A\"\n" + repeat(152, [](int) { return "d xp=1,fs=\"x\""; }),
       {"Load: display lines beyond 150 on a page dropped: 2"}},
      {"global events", repeat(103, [](int) { return "e ev=\"kb0\",re=\"x=1\""; }),
       {"Load: global events beyond 100 dropped: 3"}},
      {"text lines", repeat(12, [](int i) { return "s" + std::to_string(i) + " ms=\"t\""; }),
       {"Load: text-array lines beyond nr_text_lines=10 dropped: 2"}},
      {"texts", "Description=\"" + std::string(1000, 'D') + "\"\np0 pn=\"A\"\nd xp=1,fs=\"" +
                    std::string(1000, 'T') + "\"\nd xp=1,fs=\"" + std::string(600, 'U') + "\"\n",
       {"Load: Description longer than 80 characters cut: 1", "Load: display-line texts longer than 511 characters cut: 2"}},
      {"long lines", "p0 pn=\"A\"\nd xp=1,fs=\"" + std::string(5000, 'T') + "\"\n",
       {"Load: lines longer than 4096 characters cut: 1", "Load: display-line texts longer than 511 characters cut: 1"}},
      {"nothing beyond a limit", "p0 pn=\"A\"\nd xp=1,fs=\"" + std::string(511, 'T') + "\"\n", {}},
      // 2621 lines of 100 bytes fill the script source's 262,143 bytes: the rest of the script goes
      {"script lines", "\\___begin_script___\n" + repeat(3000, [](int) { return std::string(98, 's'); }) +
                           "\\___end_script___\n",
       {"Load: script lines beyond 256 KB of script text dropped: 379"}},
      {"control bytes", "p0 pn=\"A\"\n" + std::string(1, '\0') + "d xp=1\x02\n",
       {"Load: control bytes dropped: 2 (the first, 0, at byte 50)"}},
  };
  std::string path = dir + "/limits.rxb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, head + c.body);
    TraceHist_Clear();
    ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
    EXPECT_EQ(APPL_LoadReport(), c.report);
    for (const std::string& line : c.report) EXPECT_EQ(CountLogged(line.c_str()), 1) << line << "\n" << AllLogged();
    // Counting the common prefix catches messages that the case does not list.
    EXPECT_EQ(CountLogged("Load: "), int(c.report.size())) << AllLogged();
  }
  // A script beyond the source's room is marked as lost from its first dropped line on.
  WriteFile(path, head + cases[8].body);
  ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
  int lost = -1;
  EXPECT_EQ(STOR_ScriptLoss(&lost), STOR_LOSS_TAIL_DROPPED);
  EXPECT_EQ(lost, 2621);
  // What fits is kept: the first 255 variables, the first 150 lines of a page, the text up to its room.
  WriteFile(path, head + cases[0].body);
  ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
  EXPECT_GE(VAR_FindByName("V254"), 0);
  EXPECT_LT(VAR_FindByName("V255"), 0);
  WriteFile(path, head + cases[5].body);
  ASSERT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 1);
  EXPECT_EQ(std::string(APPL_GeneralSettings().Description), std::string(80, 'D'));
  EXPECT_EQ(std::string(APPL_GetPageLine(0, 0)->u.displ.format), std::string(511, 'T'));
}

// A file that holds no application is refused before anything is cleared, with its reason.
TEST_F(AppFile, TextWithoutAnApplicationIsRefusedAndTheApplicationStays) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  std::string path = dir + "/t.rxb";
  WriteFile(path, "this is not an application\nfoo=bar\n");
  TraceHist_Clear();
  EXPECT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 0);
  EXPECT_EQ(APPL_LastLoadError(), "it holds no record of an application");
  EXPECT_EQ(CountLogged("t.rxb\" is not loaded: it holds no record of an application"), 1) << AllLogged();
  EXPECT_EQ(PageName(2), "Texts");
  EXPECT_EQ(APPL_ApplicationLoaded(), 1);
  // Text handed over in memory passes the same check as a file. A refusal leaves the application
  // alone, while the successful load after it takes over the given name and empties the last
  // error.
  EXPECT_EQ(APPL_LoadProgramText("u.rxb", "foo=bar\n", nullptr, 0), 0);
  EXPECT_EQ(PageName(2), "Texts");
  EXPECT_EQ(APPL_LoadProgramText("demo.rxb", ReadFile(demo), nullptr, 0), 1);
  EXPECT_STREQ(APPL_GeneralSettings().fileName, "demo.rxb");
  EXPECT_EQ(APPL_LastLoadError(), "");
}

// The loader stops at an icon it cannot allocate, after it has cleared the application: such a file
// is refused before, with the icon and why, and the application stays. The headers keep the keys
// of the icon before them, as the loader reads them, also in a protected file.
TEST_F(AppFile, IconsTheTerminalCannotTakeAreRefusedBeforeAnythingIsCleared) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  // The room is asked for and not written as a number, because the message states what the
  // allocator can really give.
  const std::string room = std::to_string(MEM_NewRangeRoom(MAX_ICON_MEMORY_SIZE));
  // Builds a protected file by hand: the key stands in plain text on the first line, and each
  // following line is scrambled by itself, without its line end. The reader can therefore still
  // find the lines.
  auto scrambled = [](const std::string& lines) {
    const uint16_t key = PWD_KeyFromPassword("pw");
    std::string out = "Encryption=" + std::to_string(key) + "\n", line;
    std::istringstream in(lines);
    while (std::getline(in, line)) {
      std::string s(line.size(), ' ');
      ScrambleTextLine(line.c_str(), s.data(), int(s.size()), key);
      out += s + "\n";
    }
    return out;
  };
  // The terminal settings come first: the icon memory is set up at their end.
  const std::string settings = "t nr_display_pages=4\n", flat = "i0 na=\"flat\",ty=0,wi=16,he=0\n";
  const std::string noRows = "its icon \"flat\" has no size the terminal can hold (type 0, 16 x 0 pixels)";
  // A header without a size keeps that of the icon before it. "big" takes 2 * 300 * 1024 = 614,400
  // bytes of pixels, and "bigger", which gives only a name, asks for as much again and does not
  // fit. In the script case "if x then" starts with the letter of an icon record but must not be
  // taken for one.
  struct Case {
    const char* what;
    std::string body, reason;
  } cases[] = {
      {"no rows", settings + flat, noRows},
      {"too tall", settings + "i0 na=\"tall\",ty=0,wi=16,he=1025\n",
       "its icon \"tall\" has no size the terminal can hold (type 0, 16 x 1025 pixels)"},
      {"no width", settings + "i0 na=\"thin\",ty=2,wi=0,he=4\n",
       "its icon \"thin\" has no size the terminal can hold (type 2, 0 x 4 pixels)"},
      {"unknown type", settings + "i0 na=\"odd\",ty=9,wi=16,he=16\n $FF,FF\n",
       "its icon \"odd\" has no size the terminal can hold (type 9, 16 x 16 pixels)"},
      {"memory full", settings + "i0 na=\"big\",ty=4,wi=300,he=1024\n $0000\ni1 na=\"bigger\"\n",
       "its icon \"bigger\" does not fit into the icon memory of " + room + " bytes with the icons before it"},
      {"before the settings", "i0 na=\"early\",ty=0,wi=16,he=16\n" + settings,
       "its icon \"early\" comes before the terminal settings (\"t\" lines) that set up the icon memory"},
      {"script lines are no icons", settings + "\\___begin_script___\nif x then\n\\___end_script___\n" + flat, noRows},
      {"protected", scrambled(settings + "p0 pn=\"secret\"\n" + flat), noRows},
  };
  std::string path = dir + "/icons.rxb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.body);
    TraceHist_Clear();
    EXPECT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 0);
    EXPECT_EQ(APPL_LastLoadError(), c.reason);
    EXPECT_EQ(CountLogged(("is not loaded: " + c.reason).c_str()), 1) << AllLogged();
    EXPECT_EQ(PageName(2), "Texts");
    EXPECT_EQ(APPL_ApplicationLoaded(), 1);
  }

  // Icons that fill the icon memory to the last byte load; four bytes more do not, and the
  // application loaded before (those two icons) stays.
  const int32_t first = 2 * 500 * 1016;   // a 16-bit icon of 500 x 1016 pixels
  // What a new range leaves after the first icon, whose block holds its header and its pixels.
  // Subtracting the cost of an empty block and the second header leaves the pixel bytes of the
  // second icon, and with one row of 8-bit pixels that number is its width.
  const int64_t left = MEM_NewRangeRoom(MAX_ICON_MEMORY_SIZE) - MEM_BlockCost(first + int32_t(sizeof(IconHeader)));
  const int64_t width = left - MEM_BlockCost(0) - int64_t(sizeof(IconHeader));   // an 8-bit icon of one row
  // The two bounds make sure that the first icon leaves a usable rest; if the memory size changes,
  // its dimensions have to be chosen anew.
  ASSERT_GT(width, 0);
  ASSERT_LT(width, 32768);
  for (int64_t more : {0, 4}) {
    SCOPED_TRACE(more);
    WriteFile(path, settings + "i0 na=\"one\",ty=4,wi=500,he=1016\ni1 na=\"two\",ty=2,wi=" + std::to_string(width + more) +
                        ",he=1\n");
    EXPECT_EQ(LoadPages(2, path.c_str(), nullptr, 1), more ? 0 : 1) << APPL_LastLoadError();
    EXPECT_EQ(STOR_GetIconCount(), 2);
  }
  // The last round was the one with four bytes too many, so its reason is still there. Position 0
  // means the text starts with it.
  EXPECT_EQ(APPL_LastLoadError().find("its icon \"two\" does not fit"), 0u) << APPL_LastLoadError();
}

// The look before a load reads each line as the reader does: what the reader takes as an application
// is let through, text without one is refused, whatever TABs, line ends or scrambling it carries.
TEST_F(AppFile, TheCheckReadsEachLineAsTheReaderDoes) {
  Import({"p0 pn=\"locked\""});
  std::strcpy(APPL_GeneralSettings().Password1, "pw");
  std::string locked = ReadFile(Save("locked.klv"));
  char prose[] = "this is not an application";
  // sizeof counts the terminating zero as well, and the text is scrambled in place.
  ScrambleTextLine(prose, prose, int(sizeof prose), 1234);
  const std::string none = "it holds no record of an application";
  const std::string utf16 = "it is UTF-16 text (two bytes a character); an application file is 8-bit text: save it as such";
  // The check on the text and the load from a file must agree on each case. Texts with zero bytes
  // are built with an explicit length, since they would otherwise end at the first zero. Their
  // literals are split before the digit 0, because "\00" would be read as a single character.
  struct Case {
    std::string text;
    std::string why;   // "" the reader's application is let through
  } cases[] = {
      {"p0\tpn=\"a\tb\"\n", ""},
      {"p\tpn=\"a\"\n", none},   // read as "ppn=": no number, no blank behind the letter
      {"t\tdisplay_type=16\n", none},   // nor is it a setting for the reader
      {"v vn=\"A\",ch=255\r\n", ""},
      {"d xp=1,fs=\"no line end\"", ""},
      {std::string("p0 pn=\"A\"\n\x01\x02\x03\n") + '\0' + "d xp=1\n", ""},   // stray bytes are dropped
      {locked, ""},
      {"Encryption=1234\n" + std::string(prose) + "\n", none},
      {"Encryption=32768\nfoo=bar\n", none},   // a key of 0: nothing is scrambled
      // data full of control bytes is no text (a stray byte or a few are dropped: above)
      {"p0 pn=\"A\"\n" + std::string(17, '\x01') + "\n",
       "it holds binary data, not the text of an application file (17 control bytes, the first at byte 10)"},
      // text of two bytes a character, with or without its byte order mark, is said to be so
      {std::string("\xFF\xFEp\0" "0\0 \0", 8), utf16},
      {std::string("\0p\0" "0\0 \0p\0n", 10), utf16},
      {std::string("p\0" "0\0 \0p\0n\0", 10), utf16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(APPL_CheckProgramText(c.text.data(), c.text.size()), c.why);
    std::string path = dir + "/check.rxb";
    WriteFile(path, c.text);
    EXPECT_EQ(LoadPages(2, path.c_str(), nullptr, 1), c.why.empty() ? 1 : 0);
    EXPECT_EQ(APPL_LastLoadError(), c.why);
  }
  // The last text that was accepted is the protected file, and the refused ones after it must not
  // have cleared its page.
  EXPECT_EQ(PageName(0), "locked");
}

TEST_F(AppFile, UnreadableFilesKeepTheLoadedApplication) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  // None of these can be read like a regular file: a pipe without a writer would block, /dev/zero
  // never ends, and a folder or a socket has no text. The loader must give up with the same
  // message as for a missing file.
  std::string fifo = dir + "/fifo.rxb", folder = dir + "/folder.rxb", sock = dir + "/sock.rxb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(std::system(("python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('" + sock + "')\"").c_str()), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder, sock, dir + "/missing.rxb"}) {
    TraceHist_Clear();
    EXPECT_EQ(LoadPages(2, path.c_str(), nullptr, 1), 0) << path;
    EXPECT_NE(AllLogged().find("Couldn't open file"), std::string::npos) << AllLogged();
    EXPECT_EQ(PageName(2), "Texts") << path;
    EXPECT_EQ(APPL_ApplicationLoaded(), 1);
  }

  // A copy cut short between two reads is no shorter application.
  std::string copy = dir + "/shrinking.rxb";
  // The padding makes the file longer than 200,000 bytes, so that it is still being read when the
  // hook shortens it.
  WriteFile(copy, ReadFile(demo) + std::string(200000, ';') + "\n");
  static std::string cut;
  cut = copy;
  // Runs during the read and cuts the file to 3000 bytes while no more than 65,536 have been read.
  // The loader then gets less than the size it started with. The path is static because a plain
  // function pointer cannot carry a captured one.
  Plat_SetReadHook([](int, int64_t done) {
    if (done <= 65536) truncate(cut.c_str(), 3000);
  });
  TraceHist_Clear();
  EXPECT_EQ(LoadPages(2, copy.c_str(), nullptr, 1), 0);
  // The hook is global and would go on cutting the file during later reads.
  Plat_SetReadHook(nullptr);
  EXPECT_NE(AllLogged().find("changed while it was read"), std::string::npos) << AllLogged();
  EXPECT_EQ(PageName(2), "Texts");
  EXPECT_GE(VAR_FindByName("Speed"), 0);
}

TEST_F(AppFile, SavesGoThroughAPrivateTemporaryFile) {
  std::string path = Save("app.rxb"), victim = dir + "/victim";
  WriteFile(victim, "precious");
  // A link to another file waits at the name with ".tmp~" added. A save that simply opened that
  // name for writing would overwrite the file behind the link.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp~").c_str()), 0);
  Import({"s1 ms=\"changed\""});
  // The permissions of the saved file must survive, although its content now comes from a new
  // file.
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA));
  EXPECT_EQ(ReadFile(victim), "precious");
  struct stat st {};
  // lstat looks at the path itself and does not follow a link, so a link left in place of the file
  // would be noticed.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(path).find("changed"), std::string::npos);

  // Replacing a file needs write permission on its directory, not on the file, so the save has to
  // look at the file's own mode to respect it as read-only.
  chmod(path.c_str(), 0444);
  std::string old = ReadFile(path);
  Import({"s1 ms=\"again\""});
  TraceHist_Clear();
  EXPECT_FALSE(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA));
  EXPECT_NE(AllLogged().find("is read-only"), std::string::npos) << AllLogged();
  EXPECT_EQ(ReadFile(path), old);
}

// A file cut anywhere in a record line, in a quote or not (no line end at its end), loads what came
// and says so: the cut line (not taken when a quote is open in it, taken otherwise) and how many of
// its announced pages came. Cut at a line end, nothing is told. Each record line of the demo
// application before its script is cut in its middle and just after each closing quote.
TEST_F(AppFile, AFileCutInsideALineIsTold) {
  const std::string demo = ReadFile(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb");
  const size_t scriptAt = demo.find("\\___begin_script___");
  ASSERT_NE(scriptAt, std::string::npos);
  std::vector<size_t> pageStarts;   // where each "p<n> " header line begins
  // A header is a "p" at the start of a line with a digit behind it. The 1 added steps over the
  // line end that was searched for.
  for (size_t at = 0; (at = demo.find("\np", at)) != std::string::npos && at < scriptAt; ++at)
    if (std::isdigit(static_cast<unsigned char>(demo[at + 2]))) pageStarts.push_back(at + 1);
  ASSERT_EQ(pageStarts.size(), 4u);
  struct Cut {
    size_t length;      // of the text kept
    bool inQuote;       // the cut leaves a quote open
    bool atLineEnd;
  };
  std::vector<Cut> cuts;
  const size_t firstRecord = demo.find("\nt ") + 1;   // a text cut before it holds no application
  const size_t announced = demo.find('\n', demo.find("t nr_display_pages=4"));
  for (size_t start = firstRecord; start < scriptAt;) {
    size_t end = demo.find('\n', start);
    const std::string line = demo.substr(start, end - start);
    // Empty lines, comments and lines of up to four characters give no cuts.
    if (!line.empty() && line[0] != ';' && line.size() > 4) {
      bool quoted = false;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        quoted = !quoted;
        // The first record gets no cut inside it, since a text that ends there may hold no
        // complete record. A quote that ends its line is left out as well: that cut would only
        // lack the line end.
        if (!quoted && i + 1 < line.size() && start > firstRecord) cuts.push_back({start + i + 1, false, false});   // just after a closed quote
      }
      const size_t mid = line.size() / 2;
      // An odd number of quotes before the middle means that one is still open there.
      bool open = std::count(line.begin(), line.begin() + long(mid), '"') % 2 == 1;
      if (start > firstRecord) cuts.push_back({start + mid, open, false});
      cuts.push_back({end + 1, false, true});
    }
    start = end + 1;
  }
  KLV_Prot_InitCanBuses(0, 0);
  int pageCuts = 0;
  for (const Cut& c : cuts) {
    // Shows the cut line in the message of a failed check. It is empty for a cut just after a line
    // end.
    SCOPED_TRACE(demo.substr(0, c.length).substr(demo.rfind('\n', c.length - 1) + 1));
    const std::string path = dir + "/cut.rxb";
    WriteFile(path, demo.substr(0, c.length));
    TraceHist_Clear();
    if (LoadPages(2, path.c_str(), nullptr, 1) != 1) {   // a cut icon cannot be allocated: refused with a word
      EXPECT_FALSE(APPL_LastLoadError().empty());
      continue;
    }
    std::string report;
    for (const std::string& l : APPL_LoadReport()) report += l + "\n";
    const bool toldCut = report.find("Load: the file ends inside a line (it was cut there), not taken:") != std::string::npos;
    const bool toldUnended = report.find("Load: the file ends without a line end after its last line") != std::string::npos;
    // The two messages exclude each other. An open quote makes the last line unusable, so it is
    // reported as not taken. Without an open quote the line is taken and only its missing end is
    // told. After a line end neither message may appear.
    EXPECT_EQ(toldCut, c.inQuote) << report;
    EXPECT_EQ(toldUnended, !c.inQuote && !c.atLineEnd) << report;
    // Cut before the last page's header: the pages that came of the four.
    int came = 0;
    // A page counts once its header starts before the cut, unless the cut falls into that header
    // with a quote open. Cut in the second header behind an opening quote, only the first page has
    // come; cut behind the closing quote, both have.
    for (size_t p : pageStarts) came += p < c.length && (demo.find('\n', p) < c.length || !c.inQuote);   // a cut header taken counts
    // The message about pages needs the announced number to have been read and at least one header
    // to be missing. From the last header on, it is not checked.
    if (!c.atLineEnd && c.length > announced && c.length < pageStarts.back()) {
      ++pageCuts;
      const std::string pages = "Load: the cut file gave " + std::to_string(came) + " of the 4 pages that nr_display_pages announces";
      EXPECT_NE(report.find(pages), std::string::npos) << report;
    }
  }
  // Makes sure that the check on the pages really ran, and did not pass merely because no cut met
  // its condition.
  EXPECT_GT(pageCuts, 20);
}
