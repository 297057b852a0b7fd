// The texts the editor dialogs build and read back: event definitions, event reactions, the CAN
// bus flags, the memory split and the CAN command port.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "shell/event_dialogs.h"
#include "shell/target_dialogs.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/script/script_symbols.h"

namespace {

// In the expected texts keyEvent 1 gives kd and 2 gives ku, followed by the key number: Key(2, 15)
// adds ku15. Fields not set here keep the defaults of EventSelection.
EventSelection Key(int event, int name) {
  EventSelection s;
  s.tab = EVT_TAB_KEY, s.keyEvent = event, s.keyName = name;
  return s;
}
// The same listItem serves the timer, CAN and other tabs; the tab decides what it means. Timer
// item 2 gives t2, CAN item 4 gives ct.
EventSelection InList(int tab, int item) {
  EventSelection s;
  s.tab = tab, s.listItem = item;
  return s;
}
// The operator is a list index, not a text: 1 stands for <>, 2 for < and 5 for >=, and -1 means
// that none is selected.
EventSelection Compare(const std::string& left, int op, const std::string& right) {
  EventSelection s;
  s.tab = EVT_TAB_COMPARE, s.leftOperand = left, s.compareOperator = op, s.rightOperand = right;
  return s;
}

TEST(EventDefinitionText, EachAddJoinsItsPieceWithinTheLimit) {
  // The limit counts the characters of the whole joined definition and may be reached exactly.
  // Operands have a bound of their own: one of 80 characters is refused even where the limit is
  // 200.
  struct Step {
    const char* before;
    EventSelection selection;
    int limit;
    const char* after;
    const char* info;
  } steps[] = {
      {"", Key(1, 0), 128, "kd0", "A new event has been appended."},
      {"kd0", InList(EVT_TAB_TIMER, 2), 128, "kd0 || t2", "A new event has been appended."},
      {"kd0 || t2", Compare("speed", 5, "100"), 128, "kd0 || t2 || (speed>=100)", "A new event has been appended."},
      {"x", InList(EVT_TAB_OTHER, 1), 128, "xpq", "A new event has been appended."},   // one character: no " || "
      {"", Compare("a", 1, "b"), 128, "(a<>b)", "A new event has been appended."},
      {"", Compare("a", 2, "3"), 128, "(a<3)", "A new event has been appended."},
      {"", InList(EVT_TAB_CAN, 4), 128, "ct", "A new event has been appended."},
      {"", Key(2, 15), 128, "ku15", "A new event has been appended."},
      // " || (ab>=10)" is 12 characters, 9 + 12 > 20; " || (a>=10)" is 11 and just fits.
      {"kd0 || t2", Compare("ab", 5, "10"), 20, "kd0 || t2",
       "The resulting event definition is too long, the new event has not been appended."},
      {"kd0 || t2", Compare("a", 5, "10"), 20, "kd0 || t2 || (a>=10)", "A new event has been appended."},
      // Refusals leave the definition as it was.
      {"kd0", Key(3, 0), 128, "kd0", "You must select a key-event-type from the list before clicking 'ADD'."},
      {"kd0", Key(-1, 0), 128, "kd0", "You must select a key-event-type from the list before clicking 'ADD'."},
      {"kd0", Key(1, -1), 128, "kd0", "You must select a key from the list before clicking 'ADD'."},
      {"", InList(EVT_TAB_TIMER, -1), 128, "",
       "You must select an item in a list box before you can append it to the definition."},
      {"", InList(EVT_TAB_TIMER, 4), 128, "", "Could not add an event definition, maybe you didn't select one."},
      {"", Compare("a", -1, "1"), 128, "", "You must select an operator from the list."},
      {"", Compare("", 0, "1"), 128, "",
       "The left operand is missing. Select a variable or type a number into the edit field."},
      {"", Compare("a", 0, ""), 128, "", "The right operand is missing. Type a number into the edit field."},
      {"", Compare(std::string(80, 'v'), 0, "1"), 200, "", "The left operand is missing or invalid."},
      {"", Compare("a", 0, std::string(80, '1')), 200, "", "The right operand is missing or invalid."},
  };
  for (const Step& s : steps) {
    // A fresh copy for each row keeps the rows independent, although the first three read like one
    // growing definition.
    std::string definition = s.before, info;
    int appended = AddEventPiece(definition, s.selection, s.limit, info);
    EXPECT_EQ(definition, s.after) << s.before << " tab " << s.selection.tab;
    EXPECT_EQ(info, s.info) << s.before << " tab " << s.selection.tab;
    // The return value has to agree with what happened to the text: 1 when a piece was added, 0
    // when the definition was left alone.
    EXPECT_EQ(appended, definition != s.before);
  }
}

TEST(EventDefinitionText, ItemCodesAndPreselection) {
  char code[8];
  // The code stands behind the last blank of a list entry, so the blanks inside the description do
  // no harm. An entry without a blank, or with nothing behind it, has no code and gives 0.
  EXPECT_EQ(GetItemCode("Key down           kd", code, sizeof code), 1);
  EXPECT_STREQ(code, "kd");
  EXPECT_EQ(GetItemCode("", code, sizeof code), 0);
  EXPECT_EQ(GetItemCode("nocode", code, sizeof code), 0);
  EXPECT_EQ(GetItemCode("trailing ", code, sizeof code), 0);
  // The operator ends at the first blank, and the explanation in brackets is dropped.
  EXPECT_EQ(CompareOperatorOf("<  (lower)"), "<");
  EXPECT_EQ(CompareOperatorOf("<> (not equal)"), "<>");

  // -1 means nothing to select. Only the first piece counts, so "t3 || kd0" opens the timer tab
  // with item 3. For ku16 the event is selected but no key, while a comparison selects no tab at
  // all.
  struct Case {
    const char* definition;
    int tab, item, keyName;
  } cases[] = {
      {"kd12", EVT_TAB_KEY, 1, 12},        {"kb", EVT_TAB_KEY, 0, -1},          {"ku16", EVT_TAB_KEY, 2, -1},
      {"pe", EVT_TAB_OTHER, 0, -1},        {"t3 || kd0", EVT_TAB_TIMER, 3, -1}, {"co", EVT_TAB_CAN, 3, -1},
      {"(speed>=100)", -1, -1, -1},        {"", -1, -1, -1},
  };
  for (const Case& c : cases) {
    EventPreselect p = SelectFromDefinition(c.definition);
    EXPECT_EQ(p.tab, c.tab) << c.definition;
    EXPECT_EQ(p.item, c.item) << c.definition;
    EXPECT_EQ(p.keyName, c.keyName) << c.definition;
  }
}

TEST(EventDefinitionText, VariableChoicesRunToTheLastNamedVariable) {
  // The variable table is shared by the whole test program, so names left by other tests are wiped
  // before the choices are counted.
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) VAR_GetDef(n)->name[0] = 0;
  std::vector<std::string> choices = EventVariableChoices();
  ASSERT_EQ(choices.size(), 2u);   // "--none--" and variable 0 even when it has no name
  EXPECT_EQ(choices[0], "--none--");
  snprintf(VAR_GetDef(0)->name, sizeof VAR_GetDef(0)->name, "speed");
  snprintf(VAR_GetDef(3)->name, sizeof VAR_GetDef(3)->name, "level");
  // Unnamed variables in between stay as empty entries, so variable n is found at position n + 1:
  // variable 3, "level", stands at index 4.
  choices = EventVariableChoices();
  EXPECT_EQ(choices, (std::vector<std::string>{"--none--", "speed", "", "", "level"}));
  VAR_GetDef(0)->name[0] = 0;
  VAR_GetDef(3)->name[0] = 0;
}

TEST(EventReactionText, PageSwitchPiecesJoinReplaceAndRefuse) {
  // Commands 0 and 1 write g or c with the page in quotes and replace each other; command 2 adds r
  // and needs no page. Pieces are joined with a colon, except after a text of one character. In
  // the last row 8 characters, a colon and a piece of 79 make 88, above the limit of 80.
  struct Step {
    const char* before;
    int command;
    std::string page;
    int limit;
    const char* after;
    const char* info;
  } steps[] = {
      {"", 0, "Main", 128, "g\"Main\"", "A new reaction method has been appended."},
      {"g\"Main\"", 2, "", 128, "g\"Main\":r", "A new reaction method has been appended."},
      {"g\"Main\":r", 2, "", 128, "g\"Main\":r", "Could not append r ,  it is already in the reaction definition."},
      {"g\"Main\"", 1, "Setup", 128, "c\"Setup\"", "The old reaction method has been replaced."},
      {"g\"Prog\"", 2, "", 128, "g\"Prog\":r", "A new reaction method has been appended."},   // the r of Prog is no piece
      {"script.init", 0, "Main", 128, "script.init:g\"Main\"", "A new reaction method has been appended."},
      {"x", 2, "", 128, "xr", "A new reaction method has been appended."},
      {"g\"Main\"", 0, "", 128, "g\"Main\"", "You must select a page from the list before clicking 'ADD'."},
      {"g\"Main\"", -1, "Main", 128, "g\"Main\"",
       "You must select a page-switch-command from the list before clicking 'ADD'."},
      {"", 4, "Main", 128, "", "You must select a page-switch-command from the list before clicking 'ADD'."},
      {"script.a", 0, std::string(76, 'P'), 80, "script.a",
       "The resulting definition is too long, the new command has not been appended."},
  };
  for (const Step& s : steps) {
    std::string reaction = s.before, info;
    // Only the two texts are compared here. A refused step must leave the reaction unchanged and
    // say why in info.
    AddPageSwitchPiece(reaction, s.command, s.page, s.limit, info);
    EXPECT_EQ(reaction, s.after) << s.before << " + " << s.command;
    EXPECT_EQ(info, s.info) << s.before << " + " << s.command;
  }
}

// Gives the tests a small symbol table with three procedures, a function and a plain variable. The
// order of adding matters, because the tests expect procedure names at fixed indexes.
class ScriptSymbols : public ::testing::Test {
protected:
  void SetUp() override {
    // The symbol table is global, so it is emptied before filling and once more in TearDown.
    ScriptResetSymbols();
    ScriptAddSymbol(nullptr, "init", 0, 0, 1, SSF_PROC);
    ScriptSymbol* s = ScriptAddSymbol(nullptr, "setLevel", 0, 0, 2, SSF_PROC);
    // The types choose the placeholders in the built call: 1 gives 0 and 2 gives 0.0.
    s->paramCount = 2, s->paramTypes[0] = 1, s->paramTypes[1] = 2;
    s = ScriptAddSymbol(nullptr, "setName", 0, 0, 3, SSF_PROC);
    // The high bit on type 3 has to be ignored when the placeholder is chosen; otherwise the
    // string would not come out as "".
    s->paramCount = 2, s->paramTypes[0] = 3 | 0x100000, s->paramTypes[1] = 4;
    // A function and a symbol without SSF_PROC are added so that the list of procedure names has
    // something to leave out.
    ScriptAddSymbol(nullptr, "getLevel", 0, 0, 4, SSF_FUNC | 1);
    ScriptAddSymbol(nullptr, "counter", 0, 0, 5, 1);
  }
  void TearDown() override { ScriptResetSymbols(); }
};

TEST_F(ScriptSymbols, CallsGetPlaceholdersOfTheParameterTypes) {
  // A procedure without parameters is called without brackets. A name not in the table gives the
  // same form, so BuildScriptCall does not report it as unknown.
  EXPECT_EQ(BuildScriptCall("init"), "script.init");
  EXPECT_EQ(BuildScriptCall("setLevel"), "script.setLevel( 0, 0.0 )");
  EXPECT_EQ(BuildScriptCall("setName"), "script.setName( \"\", 0 )");   // string with encoding bits, byte
  EXPECT_EQ(BuildScriptCall("unknown"), "script.unknown");
  EXPECT_EQ(ScriptProcedureNames(), (std::vector<std::string>{"init", "setLevel", "setName"}));

  // A source line that declares the procedure is shown as it is. A comment line does not count as
  // a declaration and gives the same text as no line, built from the symbol table.
  EXPECT_EQ(ProcedureInfo("setLevel", "PROC setLevel(int a, float b)"), "PROC setLevel(int a, float b)");
  EXPECT_EQ(ProcedureInfo("setLevel", "// a comment"), ProcedureInfo("setLevel", nullptr));
  EXPECT_NE(ProcedureInfo("setLevel", nullptr).find("setLevel( "), std::string::npos);
  EXPECT_EQ(ProcedureInfo("nothing", nullptr),
            "No info available about procedure\r\n  'nothing'\r\nin the script compiler's symbol table.");
  // The language is a global setting: 49 gives the German text, and it must go back to 1 or later
  // tests would compare against the wrong language.
  SetLanguage(49);
  EXPECT_EQ(ProcedureInfo("nothing", nullptr),
            "Über die Prozedur\r\n  'nothing'\r\nliegen noch keine Informationen\r\nvom Script-Compiler vor.");
  SetLanguage(1);
}

TEST_F(ScriptSymbols, ActivationPreselectsFromTheReaction) {
  const std::vector<std::string> procs = ScriptProcedureNames();
  // The procedure is an index into init, setLevel, setName. "script.set" begins both setLevel and
  // setName, and the later one, index 2, wins. A complete call with brackets begins no name and
  // selects none.
  struct Case {
    const char* reaction;
    int command;
    int procedure;
  } cases[] = {
      {"script.set", -1, 2},                   // the last procedure beginning with set
      {"SCRIPT.init", -1, 0},
      {"script.setLevel( 0, 0.0 )", -1, -1},   // not the beginning of a name
      {"g\"Main\"", 0, -1},
      {"c\"Setup\":r", 1, -1},
      {"r", -1, -1},
  };
  for (const Case& c : cases) {
    ReactionPreselect p = ParseReactionPreselect(c.reaction);
    EXPECT_EQ(p.command, c.command) << c.reaction;
    // The parser only hands over the text behind "script."; the index comes from the lookup in
    // procs. Without a script call there is nothing to look up, and -1 is expected.
    EXPECT_EQ(p.hasProcedure ? LastNameWithPrefix(procs, p.procedureText) : -1, c.procedure) << c.reaction;
  }
  // Here the search runs the other way round: the name has to begin the text. "Ma" and "Main" both
  // begin the page text of the first reaction, and the last match, index 1, is the right page.
  const std::vector<std::string> pages = {"Ma", "Main", "Setup"};
  EXPECT_EQ(LastNameBeginningText(pages, ParseReactionPreselect("g\"Main\"").pageText), 1);
  EXPECT_EQ(LastNameBeginningText(pages, ParseReactionPreselect("c\"Setup\":r").pageText), 2);
  EXPECT_EQ(StripTrailingBlanksOf("script.set  "), "script.set");
}

TEST(EventReactionText, LimitOutsideItsRangeBecomes128) {
  // ReactionLengthLimit writes the corrected value back into the constants, as the second check in
  // the loop shows, so the old value has to be restored afterwards.
  const int32_t saved = TerminalConstants.max_reaction_string_length;
  for (auto [given, used] : {std::pair{40, 128}, {79, 128}, {80, 80}, {100, 100}, {128, 128}, {129, 128}}) {
    TerminalConstants.max_reaction_string_length = given;
    EXPECT_EQ(ReactionLengthLimit(), used) << given;
    EXPECT_EQ(TerminalConstants.max_reaction_string_length, used);
  }
  TerminalConstants.max_reaction_string_length = saved;
}

TEST(CanBusParameters, FlagsRatesAndAssignments) {
  // A rate outside the list falls back to index 0, as 500 and -1 do. Those two cannot be turned
  // back into themselves, so the way back is checked for the listed rates only.
  for (auto [rate, index] : {std::pair{0, 0}, {1000, 1}, {2000, 2}, {4000, 3}, {8000, 4}, {500, 0}, {-1, 0}}) {
    EXPECT_EQ(FdRateToIndex(rate), index) << rate;
    if (rate != 500 && rate != -1) {
      EXPECT_EQ(FdIndexToRate(index), rate);
    }
  }
  // An index outside the list gives rate 0, on either side.
  EXPECT_EQ(FdIndexToRate(5), 0);
  EXPECT_EQ(FdIndexToRate(-1), 0);

  // Bits 0x10, 0x20 and 0x40 carry the assignment, and the lower one wins: 0x33 gives LIN serial
  // 1, 0x61 LIN serial 2. With none of them set, 0x03 means the local port only if the bus can do
  // FD, otherwise UDP.
  struct Case {
    uint32_t flags;
    bool fd;
    int assignment;
  } cases[] = {{0x43, true, CAN_ASSIGN_UDP},          {0x03, true, CAN_ASSIGN_LOCAL_PORT},
               {0x03, false, CAN_ASSIGN_UDP},         {0x13, true, CAN_ASSIGN_LIN_SERIAL1},
               {0x33, true, CAN_ASSIGN_LIN_SERIAL1},  {0x23, false, CAN_ASSIGN_LIN_SERIAL2},
               {0x61, true, CAN_ASSIGN_LIN_SERIAL2}};
  for (const Case& c : cases) EXPECT_EQ(CanAssignmentFromFlags(c.flags, c.fd), c.assignment) << c.flags;

  // The way back to flags: the local port adds no bit, so 3 stays 3, while UDP puts 0x40 on top
  // and gives 0x43. The two LIN ports add 0x10 and 0x20.
  EXPECT_EQ(CanFlagsOfBus34(true, CAN_ASSIGN_LOCAL_PORT), 3u);
  EXPECT_EQ(CanFlagsOfBus34(true, CAN_ASSIGN_UDP), 0x43u);
  EXPECT_EQ(CanFlagsOfBus34(false, CAN_ASSIGN_LIN_SERIAL1), 0x11u);
  EXPECT_EQ(CanFlagsOfBus34(false, CAN_ASSIGN_LIN_SERIAL2), 0x21u);
  // Three switches fill bits 0 to 2 in order, so the second alone gives 2.
  EXPECT_EQ(CanFlagsOfBus12(true, true, true), 7u);
  EXPECT_EQ(CanFlagsOfBus12(false, true, false), 2u);

  // The whole text has to be a number; blanks around it are allowed, a tail such as the x in 8x is
  // not. 99999999999 does not fit into 32 bits and is refused instead of being cut. The value is
  // compared only after success.
  int32_t v = -5;
  for (auto [text, ok, value] : {std::tuple{"87", true, 87}, {" 667 ", true, 667}, {"-1", true, -1}, {"", false, 0},
                                 {"8x", false, 0}, {"1 Mbit/sec", false, 0}, {"99999999999", false, 0}}) {
    EXPECT_EQ(ParseIntegerText(text, &v), ok) << text;
    if (ok) {
      EXPECT_EQ(v, value);
    }
  }
  // A bit rate that is not in the list gives -1 and not the nearest entry.
  EXPECT_EQ(FindItemByValue(CanBaudRateItems, 11, 667), -1);
  EXPECT_EQ(FindItemByValue(CanBaudRateItems, 11, 83), 7);
}

TEST(CanBusParameters, FdCapabilityComesFromTheProfileOrTheConstant) {
  char* name = APPL_HardwareProfileName();
  // name points at the live buffer that is overwritten below, so the old text has to be copied,
  // not just its address.
  const std::string savedName = name;
  const int32_t savedFd = TerminalConstants.CAN_FD_support;
  snprintf(name, 41, "LUMORA_4_Landscape");   // no CAN FD port
  TerminalConstants.CAN_FD_support = 0;
  for (int b = 0; b < 4; ++b) EXPECT_FALSE(CanBusCanDoFd(b));
  // The constant works as a bit mask over the buses: 4 is bit 2, so bus 2 can do FD and bus 3
  // cannot, even though the profile itself offers no such port.
  TerminalConstants.CAN_FD_support = 4;
  EXPECT_TRUE(CanBusCanDoFd(2));
  EXPECT_FALSE(CanBusCanDoFd(3));
  snprintf(name, 41, "LUMORA_5_Landscape");   // all four ports
  TerminalConstants.CAN_FD_support = 0;
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(CanBusCanDoFd(b));
  // Bus numbers run from 0 to 3; 4 is refused even with a profile where the four buses can do FD.
  EXPECT_FALSE(CanBusCanDoFd(4));
  snprintf(name, 41, "%s", savedName.c_str());
  TerminalConstants.CAN_FD_support = savedFd;
}

TEST(MemoryDistribution, IconMemoryFollowsPagesAndLinesUpToTheLimit) {
  // Both records are global and are copied whole, then written back at the end. Since g is a
  // reference, assigning to it there restores the settings themselves.
  const TerminalConstantsRec saved = TerminalConstants;
  GeneralSettingsRec& g = APPL_GeneralSettings();
  const GeneralSettingsRec savedGeneral = g;
  TerminalConstants.icons_shared = 1;
  TerminalConstants.max_display_pages_without_specials = 100;
  TerminalConstants.sizeof_eep_page = 1000;
  TerminalConstants.sizeof_eep_text_line = 10;
  TerminalConstants.sizeof_alloc_block = 16;
  TerminalConstants.max_icon_memory_size = 20000;
  g.nr_display_pages = 90;
  g.nr_text_lines = 50;
  // The shared icons and two allocation blocks of 16 bytes are taken off in every row.
  const int32_t icons = IconsMemorySize() + 2 * 16;
  // Unused pages are free memory and text lines use it up: with 90 of 100 pages, 10 * 1000 bytes
  // remain, less 50 * 10 for the lines. For 70 pages and no lines the 30000 are cut to 20000
  // first, and only then are the icons taken off.
  struct Case {
    const char* pages;
    const char* lines;
    int32_t free;
  } cases[] = {
      {"90", "50", 10 * 1000 - 500 - icons},
      {"89", "50", 11 * 1000 - 500 - icons},
      {"70", "0", 20000 - icons},            // 30000 is above the limit
      {"abc", "50", 10 * 1000 - 500 - icons},   // not a number: the current setting
      {"90", "", 10 * 1000 - 500 - icons},
      {"101", "50", -1000 - 500 - icons},    // less than nothing is shown as it is
  };
  for (const Case& c : cases) EXPECT_EQ(ComputeFreeMemory(c.pages, c.lines), c.free) << c.pages << "/" << c.lines;
  // A limit of 0 means no limit, so the full 30000 remain before the icons are taken off.
  TerminalConstants.max_icon_memory_size = 0;
  EXPECT_EQ(ComputeFreeMemory("70", "0"), 30000 - icons);
  TerminalConstants = saved;
  g = savedGeneral;
}

// The two numbers of the memory distribution at their edges: within the target's ranges they are
// taken, beyond them or not a number they are refused naming the range; pages and text lines in
// use beyond the numbers are listed for the question before they go.
TEST(MemoryDistribution, RefusesOutOfRangeAndListsWhatIsInUseBeyond) {
  const TerminalConstantsRec saved = TerminalConstants;
  GeneralSettingsRec& g = APPL_GeneralSettings();
  const GeneralSettingsRec savedGeneral = g;
  TerminalConstants.max_display_pages_without_specials = 256;
  TerminalConstants.max_nr_of_text_lines = 4096;
  g.nr_display_pages = 50;
  g.nr_text_lines = 256;
  // Pages start at 1, text lines at 0, and both ends are allowed. A number that fits into 32 bits
  // but lies outside the range is called outside, while 99999999999 does not fit and counts as no
  // number. The value that stays comes from the general settings.
  const struct {
    const char *pages, *lines, *refusal;   // "" taken
  } cases[] = {
      {"1", "0", ""},
      {"256", "4096", ""},
      {" 5 ", "2", ""},
      {"0", "10", "Number of display pages: \"0\" is outside 1..256; it stays 50."},
      {"257", "10", "Number of display pages: \"257\" is outside 1..256; it stays 50."},
      {"499999", "10", "Number of display pages: \"499999\" is outside 1..256; it stays 50."},
      {"-5", "10", "Number of display pages: \"-5\" is outside 1..256; it stays 50."},
      {"ten", "10", "Number of display pages: \"ten\" is no number in 1..256; it stays 50."},
      {"5", "4097", "Number of text lines: \"4097\" is outside 0..4096; it stays 256."},
      {"5", "-5", "Number of text lines: \"-5\" is outside 0..4096; it stays 256."},
      {"5", "x", "Number of text lines: \"x\" is no number in 0..4096; it stays 256."},
      {"5", "99999999999", "Number of text lines: \"99999999999\" is no number in 0..4096; it stays 256."},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryDistributionRefusal(c.pages, c.lines), c.refusal) << c.pages << "/" << c.lines;
  // The range in the message follows the target constant. The current 50 is quoted as it is,
  // although it lies outside 1..20 itself.
  TerminalConstants.max_display_pages_without_specials = 20;
  EXPECT_EQ(MemoryDistributionRefusal("21", "0"), "Number of display pages: \"21\" is outside 1..20; it stays 50.");

  APPL_ClearPages();
  APPL_ClearTextLines();
  for (int p : {0, 1, 3, 4}) std::snprintf(APPL_GetPage(p)->header.name, 9, "pg%d", p);
  for (int n : {0, 2, 3}) {
    APPL_GetTextArrayEntry(n)->line.ur = -1;
    std::snprintf(APPL_GetTextArrayEntry(n)->line.text, 84, "text %d", n);
  }
  // The numbers are counts, so 5 pages keep 0 to 4 and 4 lines keep 0 to 3. Nothing in use is
  // lost, and the text stays empty.
  EXPECT_EQ(MemoryDistributionDrops(5, 4), "");
  // Beyond 2 lie pages 2 to 4, but page 2 has no name, so two are counted. For text lines only the
  // first one dropped is named, s2.
  EXPECT_EQ(MemoryDistributionDrops(2, 2), "2 display pages in use beyond 2: \"pg3\", \"pg4\"\r\n"
                                           "2 text lines in use beyond 2, the first s2\r\n");
  // One page alone takes the singular form, and with 0 lines even s0 goes.
  EXPECT_EQ(MemoryDistributionDrops(4, 0), "1 display page in use beyond 4: \"pg4\"\r\n"
                                           "3 text lines in use beyond 0, the first s0\r\n");
  APPL_ClearPages();
  APPL_ClearTextLines();
  TerminalConstants = saved;
  g = savedGeneral;
}

TEST(TargetProfiles, NamesAndCommandPortTexts) {
  const std::vector<std::string> hw = HardwareProfileNames();
  ASSERT_EQ(hw.size(), size_t(HW_PROFILE_COUNT));
  EXPECT_EQ(FindNameIgnoringCase(hw, "lumora_5_landscape"), FindNameIgnoringCase(hw, "LUMORA_5_Landscape"));
  // Needed beside the comparison above, which would also hold if both spellings were not found and
  // gave -1.
  EXPECT_GE(FindNameIgnoringCase(hw, "lumora_5_landscape"), 0);
  EXPECT_EQ(FindNameIgnoringCase(hw, "nothing"), -1);
  const std::vector<std::string> sw(SoftwareProfileNames, SoftwareProfileNames + 4);
  EXPECT_EQ(FindNameIgnoringCase(sw, "klvv2"), 2);

  // 666 and 667 are two spellings of the same rate and share index 6; a rate that is not in the
  // list gives -1.
  EXPECT_EQ(CommandPortBaudIndex(667), 6);
  EXPECT_EQ(CommandPortBaudIndex(666), 6);
  EXPECT_EQ(CommandPortBaudIndex(20), -1);
  EXPECT_EQ(FormatCanId(0x7F0), "0x7F0");
  // Short identifiers are filled up to three hex digits.
  EXPECT_EQ(FormatCanId(0x12), "0x012");

  // Blanks, a dollar sign or 0x may stand before the digits. A lone 0x is consumed without finding
  // a number, and in "0x7F1 " the pointer stops before the last blank, so the caller has to check
  // what follows.
  struct Hex {
    const char* text;
    uint32_t value;
    int found;
    int consumed;
  } hex[] = {{"7F0", 0x7F0, 1, 3}, {" $7f0", 0x7F0, 1, 5}, {"0x7F1 ", 0x7F1, 1, 5}, {"", 0, 0, 0},
             {"0x", 0, 0, 2},      {"zz", 0, 0, 0},        {"  1aB", 0x1AB, 1, 5}};
  for (const Hex& h : hex) {
    // ParseHexNumber moves the pointer, so its distance from the start is the number of characters
    // consumed.
    const char* p = h.text;
    int found = -1;
    EXPECT_EQ(ParseHexNumber(&p, &found), h.value) << h.text;
    EXPECT_EQ(found, h.found) << h.text;
    EXPECT_EQ(p - h.text, h.consumed) << h.text;
  }
}

TEST(TargetProfiles, CommandPortStoresOnlyValidDifferentIdentifiers) {
  // Result 0 goes with the start values 125, 1, 2 and 9 in the last four fields, because a refusal
  // must store nothing. Identifiers reach up to 0x7FF, and 0 is a valid one. An empty bit rate
  // keeps the old value, but an empty serial number stores 0.
  struct Case {
    const char *baud, *rx, *tx, *serial;
    int result;
    int32_t bitRate, rxId, txId, serialNumber;
  } cases[] = {
      {"500", "0x7F0", "0x7F0", "", 0, 125, 1, 2, 9},
      {"500", "$7F0", "0x7F1", "", 1, 500, 0x7F0, 0x7F1, 0},
      {"666", "7F0", "7F1", "1234", 1, 666, 0x7F0, 0x7F1, 1234},
      {"", "7F0", "7F1", "", 1, 125, 0x7F0, 0x7F1, 0},   // no bit rate: kept; no serial number: none
      {"500", "7F0", "7F1", "x", 0, 125, 1, 2, 9},       // a serial number that is none is refused
      {"500", "7F0", "7F1", "12x", 0, 125, 1, 2, 9},
      {"500", "", "0x7F1", "", 0, 125, 1, 2, 9},
      {"500", "0x7F0", "g", "", 0, 125, 1, 2, 9},
      // An identifier is read whole and in 11 bits: no prefix of it, no wrapped value.
      {"500", "12x", "0x7F1", "", 0, 125, 1, 2, 9},
      {"500", "abc", "0x7F1", "", 0, 125, 1, 2, 9},
      {"500", "0x7F0", "$800", "", 0, 125, 1, 2, 9},
      {"500", "0x1000000007F0", "0x7F1", "", 0, 125, 1, 2, 9},
      {"500", " 0x000 ", "0x7FF", "", 1, 500, 0, 0x7FF, 0},
  };
  for (const Case& c : cases) {
    // Set anew for each row; a partly stored input would show as a value that differs from these
    // after a refusal.
    int32_t bitRate = 125, rx = 1, tx = 2, serial = 9;
    EXPECT_EQ(AcceptCommandPort({&bitRate, &rx, &tx, &serial}, c.baud, c.rx, c.tx, c.serial), c.result) << c.rx;
    EXPECT_EQ(bitRate, c.bitRate) << c.rx;
    EXPECT_EQ(rx, c.rxId) << c.rx;
    EXPECT_EQ(tx, c.txId) << c.rx;
    EXPECT_EQ(serial, c.serialNumber) << c.rx;
  }
  // Identifiers that are not asked for are not read: equal texts then do not matter.
  int32_t rx = 5;
  EXPECT_EQ(AcceptCommandPort({nullptr, &rx, nullptr, nullptr}, "", "7F0", "7F0", ""), 1);
  EXPECT_EQ(rx, 0x7F0);
}

}  // namespace
