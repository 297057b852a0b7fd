// New and the new-program assistant against scripted dialogs and a recording window, starting from
// the demo application: what is cleared when, the page dialog's proposal and answers, the database
// question and the page check, and what cancelling at each point leaves.
#include "design/project/new_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "design/project/settings_tab.h"
#include "shell/target_dialogs.h"
#include "link/page_checks.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/main_task.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "design/project/tests/saved_file_support.h"
#include "tests/support/frame_png.h"
#include "tests/support/terminal_harness.h"
#include "tests/support/run_capture.h"
#include "design/pages/icon_editor.h"
#include "link/var_helpers.h"

#include "shell/translation.h"

namespace fs = std::filesystem;

namespace {
const std::string kDemo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";

struct RecordingView : NewProgramView {
  std::deque<int> lcd, general, graph, memory;   // answers; empty: Cancel
  int profiles = IDOK;
  std::string hardware;                          // "" keeps the current name
  std::string software;                          // "" keeps the current name
  int canDbRefreshes = 0, experts = 0, allTabs = 0;
  std::vector<std::string> tabs, statuses;
  static int Take(std::deque<int>& q) {
    if (q.empty()) return IDCANCEL;
    int r = q.front();
    q.pop_front();
    return r;
  }
  int ShowLcdSettingsDialog(int) override { return Take(lcd); }
  int SelectTargetProfiles(std::string& hw, std::string& sw) override {
    if (!hardware.empty()) hw = hardware;
    if (!software.empty()) sw = software;
    return profiles;
  }
  int ExecGeneralOptionsDialog() override { return Take(general); }
  int ExecGraphicCapabilitiesDialog() override { return Take(graph); }
  int ExecMemoryDistributionDialog() override { return Take(memory); }
  int RunGlobalEventExpert() override { return ++experts; }
  void ShowTab(const char* name) override { tabs.push_back(name); }
  void RefreshCanDbTab() override { ++canDbRefreshes; }
  void RefreshAllTabs(int) override { ++allTabs; }
  void ShowStatus(const char* text, int) override { statuses.push_back(text); }
};

std::deque<std::string> databaseFiles;   // answers of the database file dialog; "" cancels
int DatabaseDialog(CdbFileDialog&, std::string& chosen) {
  if (databaseFiles.empty()) return 0;
  chosen = databaseFiles.front();
  databaseFiles.pop_front();
  return chosen.empty() ? 0 : 1;
}

class NewProgram : public ::testing::Test {
 protected:
  ScriptedDialogs dialogs;
  RecordingView view;
  std::string dir;
  std::string demoVar0, demoPage1;

  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    dir = fs::temp_directory_path() / ("vistrel_new_program_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ToolSettings = ToolSettingsRec{};
    ToolSettings.Programs = dir + "/";
    PageDesign_Reset();
    Dialogs_Install(&dialogs);
    NewProgram_SetView(&view);
    CdbSetFileDialogHook(DatabaseDialog);
    databaseFiles.clear();
    ASSERT_EQ(LoadProgramFile(kDemo, 1), 1);
    APPL_Modified() = 0;
    demoVar0 = VAR_GetDef(0)->name;
    demoPage1 = APPL_GetPage(1)->header.name;
    ASSERT_NE(demoVar0, "X");
    ASSERT_FALSE(demoPage1.empty());
    ToolSettings.CurrFile = dir + "/demo.rxb";
  }
  void TearDown() override {
    ClearApplication();   // the next tests start from an empty application, as after a boot
    CANdb_ClearSignalTable();
    CdbSetFileDialogHook(nullptr);
    NewProgram_SetView(nullptr);
    Dialogs_Install(nullptr);
    Harness_Shutdown();
    fs::remove_all(dir);
  }
  bool DemoStillThere() { return VAR_GetDef(0)->name == demoVar0 && APPL_GetPage(1)->header.name == demoPage1; }
  int LinesUsed(int page) {
    int n = 0;
    for (const EEP_Command& c : APPL_GetPage(page)->lines) n += c.type == LINE_DISPLAY || c.type == LINE_COMMAND;
    return n;
  }
  int PagesInUse() {
    int n = 0;
    for (int p = 0; p < APPL_GetPageCount(); ++p) n += APPL_GetPage(p)->header.name[0] > ' ';
    return n;
  }
  // The simple assistant with `pages` display pages, answering the page dialog with `answer`.
  int RunSimple(int pages, ScriptedDialogs::Answer answer, int databaseAnswer = IDNO) {
    APPL_GeneralSettings().nr_display_pages = pages;
    APPL_Modified() = 0;   // no save question
    dialogs.numbers.push_back(answer);
    dialogs.boxes.push_back({databaseAnswer});
    return NewSimpleProgramClick();
  }
  int ProposalShown() {
    for (const auto& r : dialogs.asked)
      if (r.kind == "number") return r.style;
    return -1;
  }
};

// Main-timer passes until the simulated terminal has drawn its page and owes nothing of it (a full
// redraw requested, a page just entered); at most two seconds of its time.
bool PageDrawn() {
  const int32_t before = MainStats.pageUpdatePasses;
  for (int tick = 0; tick < 40; ++tick) {
    Harness_Tick(1);
    if (MainStats.pageUpdatePasses != before && !PageDrawnCompletely()) return true;
  }
  return false;
}

// What the emulator window is handed to show: the shown frame buffer's rows, the palette in force
// and whether the screen is inverted.
struct ShownFrame {
  int width = 0, height = 0, bpp = 0, bytesPerRow = 0;
  bool inverse = false;
  std::vector<uint8_t> rows, palette;
  bool operator==(const ShownFrame&) const = default;
};

ShownFrame TakeShownFrame() {
  ShownFrame f;
  f.width = LCD_GetWidth();
  f.height = LCD_GetHeight();
  f.bpp = LCD_BitsPerPixel();
  f.bytesPerRow = LCD_BytesPerRow();
  f.inverse = LCD_InverseScreen() != 0;
  const uint8_t* fb = LCD_ShownFrameBuffer();
  f.rows.assign(fb, fb + static_cast<size_t>(f.bytesPerRow) * f.height);
  if (const uint8_t* palette = LCD_GetPaletteBlock()) f.palette.assign(palette, palette + 51);
  return f;
}

bool ShowsSomething(const ShownFrame& f) {
  for (uint8_t b : f.rows)
    if (b != f.rows.front()) return true;
  return false;
}

std::vector<uint8_t> EmulatorPicture(const ShownFrame& f) {
  return FrameToRgb(f.rows.data(), f.width, f.height, f.bpp, f.bytesPerRow, f.palette.empty() ? nullptr : f.palette.data(),
                    f.inverse);
}

// Pixels in which the emulator shows the two frames differently (every one when the sizes differ);
// the emulator's own conversion decides only when the frames are not the same to the byte.
size_t PixelsDiffering(const ShownFrame& a, const ShownFrame& b) {
  if (a == b) return 0;
  if (a.width != b.width || a.height != b.height) return static_cast<size_t>(a.width) * a.height;
  const std::vector<uint8_t> pa = EmulatorPicture(a), pb = EmulatorPicture(b);
  size_t n = 0;
  for (size_t i = 0; i + 2 < pa.size(); i += 3) n += pa[i] != pb[i] || pa[i + 1] != pb[i + 1] || pa[i + 2] != pb[i + 2];
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NewProgramProposal, HalfThePagesAtMostTen) {
  const int cases[][2] = {{6, 3}, {7, 3}, {1, 0}, {0, 0}, {19, 9}, {20, 10}, {40, 10}, {256, 10}};
  for (const auto& c : cases) EXPECT_EQ(ProposedNewPageCount(c[0]), c[1]) << c[0];
}

TEST_F(NewProgram, CancellingTheAssistantQuestionOnlyRefreshesTheCanDbTab) {
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(New1Click(), 0);
  EXPECT_EQ(view.canDbRefreshes, 1);
  EXPECT_TRUE(DemoStillThere());
  EXPECT_EQ(ToolSettings.CurrFile, dir + "/demo.rxb");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "Use the ASSISTANT ?");
  EXPECT_EQ(dialogs.asked[0].caption, "Create NEW terminal application");
}

TEST_F(NewProgram, NewWithoutAssistantAsksForTheDeviceThenClears) {
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(New1Click(), 0);   // the device dialog cancelled
  EXPECT_TRUE(DemoStillThere());
  EXPECT_EQ(fs::path(ToolSettings.CurrFile).filename(), "unnamed.rxb");   // already set
  EXPECT_EQ(view.canDbRefreshes, 0);

  view.lcd.push_back(IDOK);
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(New1Click(), 1);
  EXPECT_STREQ(VAR_GetDef(0)->name, "X");
  EXPECT_EQ(VAR_GetDef(0)->dataType, 4);
  EXPECT_STREQ(APPL_GetPage(0)->header.name, "page0");
  EXPECT_EQ(PagesInUse(), 1);
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  EXPECT_EQ(gs.options1, 1);
  EXPECT_EQ(gs.sk_code, 6);
  EXPECT_EQ(gs.nr_display_pages, 50);
  EXPECT_EQ(gs.nr_text_lines, 256);
  EXPECT_STREQ(gs.Description, "");
  EXPECT_EQ(TerminalConstants.max_display_pages_without_specials, 256);
  EXPECT_EQ(view.canDbRefreshes, 1);
}

TEST_F(NewProgram, PageDialogProposalAndAnswers) {
  // OK with the page count creates as many as there are.
  ASSERT_EQ(RunSimple(6, {IDOK, "6"}), 1);
  EXPECT_EQ(ProposalShown(), 3);
  EXPECT_EQ(LastNewProgram.pagesCreated, 6);
  EXPECT_TRUE(LastNewProgram.defaultElements);
  EXPECT_GT(LinesUsed(0), 0);
  EXPECT_STREQ(VAR_GetDef(0)->name, "X");
  EXPECT_EQ(fs::path(ToolSettings.CurrFile).filename(), "unnamed.rxb");
  EXPECT_EQ(view.experts, 1);
  EXPECT_EQ(view.statuses.back(), "Assistant for new terminal application finished.");

  // What lies outside 0..6 or is no number is refused in the open dialog naming the range; Cancel
  // then creates none.
  const struct {
    const char* typed;
    int created;
    bool refused;
  } cases[] = {{"0", 0, false}, {"2", 2, false}, {"-1", 0, true}, {"7", 0, true}, {"99", 0, true}, {"abc", 0, true}};
  for (const auto& c : cases) {
    dialogs.asked.clear();
    ASSERT_EQ(RunSimple(6, {IDOK, c.typed}), 1) << c.typed;
    EXPECT_EQ(LastNewProgram.pagesCreated, c.created) << c.typed;
    EXPECT_EQ(PagesInUse(), c.created) << c.typed;
    std::vector<std::string> refusals;
    for (const auto& r : dialogs.asked)
      if (r.kind == "number") refusals = r.refusals;
    ASSERT_EQ(refusals.size(), c.refused ? 1u : 0u) << c.typed;
    if (c.refused)
      EXPECT_NE(refusals[0].find("enter a whole number in 0..6, or Cancel to keep 3."), std::string::npos)
          << refusals[0];
  }
  // Cancel creates none; an unchecked box makes empty pages.
  ASSERT_EQ(RunSimple(40, {IDCANCEL, "5"}), 1);
  EXPECT_EQ(LastNewProgram.pagesCreated, 0);
  ASSERT_EQ(RunSimple(40, {IDOK, "", 4, {false}}), 1);
  EXPECT_EQ(LastNewProgram.pagesCreated, 4);
  EXPECT_FALSE(LastNewProgram.defaultElements);
  EXPECT_EQ(LinesUsed(0), 0);
}

// The assistant's own questions come in the user's language, French included.
TEST_F(NewProgram, TheAssistantsQuestionsInEnglishGermanAndFrench) {
  const struct {
    int language;
    const char* pagesCaption;
    const char* pagesLabel;
    const char* databaseCaption;
    const char* databaseStart;
  } cases[] = {
      {1, "Create display pages", "How many new display pages", "Creating new terminal application...",
       "Do you want to import CAN databases now ?"},
      {49, "Anzeigeseiten erzeugen", "Wie viele neue Anzeigeseiten", "Neue Terminal-Applikation wird erstellt...",
       "Wollen Sie jetzt CAN-Datenbanken importieren ?"},
      {33, "Créer des pages d'affichage", "Combien de nouvelles pages d'affichage",
       "Création d'une nouvelle application de terminal...", "Voulez-vous importer des bases de données CAN"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetLanguage(c.language));
    dialogs.asked.clear();
    ASSERT_EQ(RunSimple(6, {IDOK, "1"}), 1) << c.language;
    bool pagesAsked = false, databaseAsked = false;
    for (const auto& r : dialogs.asked) {
      if (r.kind == "number") {
        pagesAsked = true;
        EXPECT_EQ(r.caption, c.pagesCaption);
        EXPECT_EQ(r.text, c.pagesLabel);
      } else if (r.caption == c.databaseCaption) {
        databaseAsked = true;
        EXPECT_EQ(r.text.rfind(c.databaseStart, 0), 0u) << r.text;
      }
    }
    EXPECT_TRUE(pagesAsked) << c.language;
    EXPECT_TRUE(databaseAsked) << c.language;
  }
  SetLanguage(1);
}

TEST_F(NewProgram, DatabaseQuestionDecidesThePageCheck) {
  // No: no page check even with default elements.
  ASSERT_EQ(RunSimple(6, {IDOK, "2"}, IDNO), 1);
  EXPECT_TRUE(LastNewProgram.defaultElements);
  EXPECT_FALSE(LastNewProgram.pagesChecked);
  // Yes, both file dialogs cancelled, or a file the reader refuses: no import, no check, and the
  // CANdb tab has nothing waiting to be transferred to variables.
  const std::string refused = ::testing::TempDir() + "refused_" + std::to_string(getpid()) + ".dbc";
  std::ofstream(refused) << "this is no CAN database\n";
  for (std::vector<std::string> files : {std::vector<std::string>{"", ""}, std::vector<std::string>{refused, ""}}) {
    SCOPED_TRACE(files[0]);
    databaseFiles = {files.begin(), files.end()};
    CdbConversionPending = 0;
    ASSERT_EQ(RunSimple(6, {IDOK, "2"}, IDYES), 1);
    EXPECT_TRUE(databaseFiles.empty());
    EXPECT_FALSE(LastNewProgram.databaseImported);
    EXPECT_FALSE(LastNewProgram.pagesChecked);
    EXPECT_EQ(CdbConversionPending, 0);
  }
  std::remove(refused.c_str());
  // Yes with a database for bus 1: the new pages are checked, the tab waits for the transfer.
  databaseFiles = {std::string(VISTREL_SOURCE_DIR) + "/fuzz/corpus/dbc_reader/generated_mux.dbc", ""};
  ASSERT_EQ(RunSimple(6, {IDOK, "2"}, IDYES), 1);
  EXPECT_TRUE(LastNewProgram.databaseImported);
  EXPECT_TRUE(LastNewProgram.pagesChecked);
  EXPECT_EQ(CdbConversionPending, 1);
}

TEST_F(NewProgram, OldApplicationStaysUntilTheLastSettingsDialog) {
  // Profiles cancelled: nothing changes.
  view.profiles = IDCANCEL;
  EXPECT_EQ(NewUniversalProgramClick(), 0);
  EXPECT_TRUE(DemoStillThere());
  // Universal: each of the four dialogs cancelled in turn keeps the application.
  view.profiles = IDOK;
  const struct {
    int lcd, general, graph, memory;
  } steps[] = {{IDCANCEL, 0, 0, 0}, {IDOK, IDCANCEL, 0, 0}, {IDOK, IDOK, IDCANCEL, 0}, {IDOK, IDOK, IDOK, IDCANCEL}};
  for (const auto& s : steps) {
    view.lcd = {s.lcd};
    view.general = {s.general};
    view.graph = {s.graph};
    view.memory = {s.memory};
    EXPECT_EQ(NewUniversalProgramClick(), 0);
    EXPECT_TRUE(DemoStillThere());
  }
  // What was set before the cancelled dialog stays: the description names the model.
  EXPECT_EQ(std::string(APPL_GeneralSettings().Description).rfind("New Display App for '", 0), 0u);
  EXPECT_EQ(view.statuses.front(), "Enter properties for new terminal application !");
  // All four confirmed: cleared.
  view.lcd = {IDOK};
  view.general = {IDOK};
  view.graph = {IDOK};
  view.memory = {IDOK};
  dialogs.numbers.push_back({IDCANCEL});
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(NewUniversalProgramClick(), 1);
  EXPECT_STREQ(VAR_GetDef(0)->name, "X");
  EXPECT_EQ(PagesInUse(), 0);
}

// Each assistant with every target it offers, one after the other in one run as a user would: the
// new pages hold no more lines than a page of the target does, with their navigation buttons; the
// simulated terminal shows the first page; the save writes everything without a question, and the
// file loads without a word, saves again to the same text and shows the same picture.
TEST_F(NewProgram, EveryAssistantMadeApplicationSavesAndReloadsUnchanged) {
  for (int simple : {1, 0}) {
    for (int row = 0; row < HW_PROFILE_COUNT; ++row) {
      const std::string model = GetHardwareProfileNameAt(row);
      SCOPED_TRACE((simple ? "simple assistant, " : "universal assistant, ") + model);
      view.hardware = model;
      view.lcd = {IDOK};
      view.general = {IDOK};
      view.graph = {IDOK};
      view.memory = {IDOK};
      APPL_Modified() = 0;
      dialogs.asked.clear();
      dialogs.numbers.push_back({IDOK, "3"});
      dialogs.boxes.push_back({IDNO});
      TraceHist_Clear();
      ASSERT_EQ(simple ? NewSimpleProgramClick() : NewUniversalProgramClick(), 1);
      ASSERT_EQ(LastNewProgram.pagesCreated, 3);
      // Saved under a default name in the Programs folder that no file of the runs before has.
      const std::string path = ToolSettings.CurrFile;
      EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir));
      EXPECT_FALSE(fs::exists(path)) << path;
      const int limit = TerminalConstants.max_commands_per_page;
      for (int p = 0; p < 3; ++p) {
        int beyond = 0, buttons = 0;
        for (int i = 0; i < MAX_COMMANDS_PER_PAGE; ++i) {
          const EEP_Command& line = APPL_GetPage(p)->lines[i];
          if (line.type == 0 || line.type == LINE_UNUSED) continue;
          beyond += i >= limit;
          buttons += std::string(line.name) == "btnPrev" || std::string(line.name) == "btnNext";
        }
        EXPECT_EQ(beyond, 0) << "page " << p << ", " << limit << " lines per page";
        EXPECT_EQ(buttons, 2) << "page " << p;
      }
      ASSERT_TRUE(PageDrawn());
      const ShownFrame finished = TakeShownFrame();
      EXPECT_TRUE(ShowsSomething(finished)) << "the first page after the assistant";
      EXPECT_EQ(LoggedComplaints(), std::vector<std::string>{});
      ASSERT_EQ(Menu_SaveProgramClick(), 1);
      EXPECT_EQ(dialogs.asked.size(), 2u) << "no question beyond the pages and the databases";
      const std::string written = ReadFile(path);
      const int lines0 = LinesUsed(0);
      TraceHist_Clear();
      ASSERT_EQ(LoadProgramFile(path, 1), 1);
      ASSERT_TRUE(PageDrawn());
      EXPECT_EQ(LoggedComplaints(), std::vector<std::string>{});
      EXPECT_EQ(LinesUsed(0), lines0);
      EXPECT_EQ(WithoutStamp(APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA)), WithoutStamp(written));
      const ShownFrame reloaded = TakeShownFrame();
      EXPECT_EQ(reloaded.width, finished.width);
      EXPECT_EQ(reloaded.height, finished.height);
      EXPECT_EQ(PixelsDiffering(finished, reloaded), 0u) << finished.width << "x" << finished.height;
    }
  }
}

// A new application takes its target's own limits, whatever the application before it had.
TEST_F(NewProgram, NewApplicationStartsFromItsTargetsOwnConstants) {
  auto make = [&](const char* model) {
    view.hardware = model;
    APPL_Modified() = 0;
    dialogs.numbers.push_back({IDCANCEL});
    dialogs.boxes.push_back({IDNO});
    EXPECT_EQ(NewSimpleProgramClick(), 1);
    return TerminalConstants;
  };
  for (const char* model : {"TM-C2b", "KLV-W", "TM-D"}) {
    SCOPED_TRACE(model);
    const TerminalConstantsRec first = make(model);
    for (const char* before : {"TM-F_L", "RXB-RG", "KLV-A"}) {
      make(before);
      const TerminalConstantsRec again = make(model);
      EXPECT_EQ(again.max_commands_per_page, first.max_commands_per_page) << "after " << before;
      EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0) << "after " << before;
    }
  }
}

// The software profile picked in the assistant is the application's: the file holds it, the
// Settings tab shows it, and it comes back with the file; an application whose file names none
// has none, whatever the one before had.
TEST_F(NewProgram, ChosenSoftwareProfileIsStoredShownAndReloaded) {
  for (int simple : {1, 0}) {
    for (const char* profile : SoftwareProfileNames) {
      SCOPED_TRACE(std::string(simple ? "simple, " : "universal, ") + profile);
      view.hardware = "TM-D";
      view.software = profile;
      view.lcd = {IDOK};
      view.general = {IDOK};
      view.graph = {IDOK};
      view.memory = {IDOK};
      APPL_Modified() = 0;
      dialogs.numbers.push_back({IDOK, "1"});
      dialogs.boxes.push_back({IDNO});
      ASSERT_EQ(simple ? NewSimpleProgramClick() : NewUniversalProgramClick(), 1);
      SettingsTab_Refresh();
      ASSERT_GE(SettingsTab.constRow[CI_SW_PROFILE], 0);
      EXPECT_EQ(SettingsTab.constants[size_t(SettingsTab.constRow[CI_SW_PROFILE])].label, "Software profile");
      EXPECT_EQ(SettingsTab.constants[size_t(SettingsTab.constRow[CI_SW_PROFILE])].value, profile);
      const std::string path = dir + "/profile.rxb";
      ASSERT_TRUE(SaveProgramFile(path.c_str(), 0x7FFFDFFFu));
      const std::string text = ReadFile(path), key = std::string("t software_profile=") + profile;
      const size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos);
      EXPECT_TRUE(text[at + key.size()] == '\r' || text[at + key.size()] == '\n');
      ASSERT_EQ(LoadProgramFile(kDemo, 1), 1);
      EXPECT_STREQ(APPL_SoftwareProfileName(), "") << "the demo names no software profile";
      ASSERT_EQ(LoadProgramFile(path, 1), 1);
      EXPECT_STREQ(APPL_SoftwareProfileName(), profile);
      SettingsTab_Refresh();
      EXPECT_EQ(SettingsTab.constants[size_t(SettingsTab.constRow[CI_SW_PROFILE])].value, profile);
    }
  }
}

}  // namespace

TEST_F(NewProgram, AssistantClearsLineMarksAtOnceAndScreenSizeAnswersAfterTheProfiles) {
  // Profiles cancelled: the line marks are gone already, the pages' screen-size answers stay.
  LineProblemFlags[2][7] = 5;
  ScreenSizeAdaptAnswers[3] = 1;
  view.profiles = IDCANCEL;
  EXPECT_EQ(NewUniversalProgramClick(), 0);
  EXPECT_EQ(LineProblemFlags[2][7], 0u);
  EXPECT_EQ(ScreenSizeAdaptAnswers[3], 1);
  // Profiles confirmed: the answers are forgotten even when a later dialog is cancelled.
  view.profiles = IDOK;
  EXPECT_EQ(NewUniversalProgramClick(), 0);
  EXPECT_EQ(ScreenSizeAdaptAnswers[3], 0);
  EXPECT_TRUE(DemoStillThere());
}

// The function keys a target has, as the editors offer its keys.
int FunctionKeyCount() {
  int n = 0;
  for (const char* const* name = GetTerminalKeyNames(); *name; ++name) n += (*name)[0] == 'F';
  return n;
}

// The number after the last "print pn : #" in the harness's log, -1 when it printed none.
int PrintedPage(const std::string& out) {
  const size_t at = out.rfind("print pn : #");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
}

// On every target without a touch screen the pages the assistant makes are used with the keys the
// target has, in the terminal as the emulator runs it: a value line changed with ENTER, UP and
// ENTER once the user has given it a variable, and the pages turned forward twice and back once,
// with the function keys below the arrows or, on a target without function keys, by moving the
// menu cursor onto the arrow and pressing ENTER.
TEST_F(NewProgram, KeyOnlyTargetsEditValuesAndTurnPagesWithTheirKeys) {
  const std::string harness = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
  int keyOnly = 0;
  for (int row = 0; row < HW_PROFILE_COUNT; ++row) {
    const std::string model = GetHardwareProfileNameAt(row);
    SCOPED_TRACE(model);
    view.hardware = model;
    APPL_Modified() = 0;
    dialogs.numbers.push_back({IDOK, "3"});
    dialogs.boxes.push_back({IDNO});
    ASSERT_EQ(NewSimpleProgramClick(), 1);
    if (TerminalConstants.touch_panel_s) continue;
    ++keyOnly;
    // The user gives the value lines the application's variable X.
    int values = 0;
    for (int p = 0; p < 3; ++p)
      for (EEP_Command& line : APPL_GetPage(p)->lines)
        if (line.type == LINE_DISPLAY && std::strcmp(line.u.displ.varName, "<SelectMe>") == 0) {
          std::strcpy(line.u.displ.varName, "X");
          values += p == 0;
        }
    ASSERT_GT(values, 0);
    ToolSettings.CurrFile = dir + "/" + model + ".rxb";
    ASSERT_EQ(Menu_SaveProgramClick(), 1);

    // Edit first: the menu cursor onto the first value, edit, two steps up, store.
    std::vector<std::string> keys = {"ENTER", "ENTER", "UP", "UP", "ENTER"};
    const int fKeys = FunctionKeyCount();
    if (fKeys >= 2) {
      for (const char* k : {"next", "next", "prev"}) keys.push_back(k[0] == 'n' ? "F" + std::to_string(fKeys) : "F1");
    } else {
      // From the first value the cursor passes the other values to the left arrow, then the right;
      // a page entered has no line selected, ENTER selects its first value.
      bool selected = true;
      for (int arrow : {1, 1, 0}) {
        if (!selected) keys.push_back("ENTER");
        selected = false;
        for (int i = 0; i < values + arrow; ++i) keys.push_back("DOWN");
        keys.push_back("ENTER");
      }
    }
    std::string command = harness + " '" + ToolSettings.CurrFile + "' --var X --log --cmd 'print pn@end'";
    int tick = 10;
    for (const std::string& k : keys) command += " --key " + k + "@" + std::to_string(tick += 5);
    command += " --ticks " + std::to_string(tick + 10) + " 2>&1";
    int status = 0;
    const std::string out = RunCapture(command, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("X=2\n"), std::string::npos) << out;
    EXPECT_EQ(PrintedPage(out), 1) << (fKeys >= 2 ? "function keys" : "menu cursor") << "\n" << out;
  }
  EXPECT_GT(keyOnly, 10);
}

// With the memory the pages, text lines and icons share, the application made before may have
// reserved every page of the new target: the new application leaves the icons their memory, the
// memory dialog shows no negative figure and takes the distribution, and an icon is made without
// the question to reduce the pages.
TEST_F(NewProgram, NewApplicationLeavesTheIconsTheirMemoryOnEveryTarget) {
  for (int simple : {1, 0}) {
    for (int row = 0; row < HW_PROFILE_COUNT; ++row) {
      const std::string model = GetHardwareProfileNameAt(row);
      SCOPED_TRACE((simple ? "simple assistant, " : "universal assistant, ") + model);
      view.hardware = model;
      view.lcd = {IDOK};
      view.general = {IDOK};
      view.graph = {IDOK};
      view.memory = {IDOK};
      APPL_GeneralSettings().nr_display_pages = 256;
      APPL_GeneralSettings().nr_text_lines = 300;
      APPL_Modified() = 0;
      dialogs.numbers.push_back({IDCANCEL});
      dialogs.boxes.push_back({IDNO});
      ASSERT_EQ(simple ? NewSimpleProgramClick() : NewUniversalProgramClick(), 1);
      const TerminalConstantsRec& t = TerminalConstants;
      const GeneralSettingsRec& gs = APPL_GeneralSettings();
      EXPECT_GE(gs.nr_display_pages, 1);
      EXPECT_LE(gs.nr_display_pages, t.max_display_pages_without_specials);
      EXPECT_GE(ComputeFreeMemory("", ""), 0) << gs.nr_display_pages << " pages, " << gs.nr_text_lines << " text lines";
      EXPECT_EQ(MemoryDistributionRefusal(std::to_string(gs.nr_display_pages), std::to_string(gs.nr_text_lines)), "");
      if (t.icons_shared == 1 && t.max_icon_memory_size > 0)
        EXPECT_EQ(EstimateFreeMemory(gs.nr_display_pages, gs.nr_text_lines, 0), t.max_icon_memory_size);
      dialogs.asked.clear();
      IconHeader icon{};
      std::strcpy(icon.name, "icon1");
      icon.width = icon.height = 8;
      EXPECT_EQ(CreateIcon(icon), 1);
      EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    }
  }
}
