// The File menu against scripted dialogs: load, recent files, save, save as, the save question, the
// menu's states, save portions and the password commands.
#include "design/project/file_menu.h"
#include "design/project/save_portions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "candb/candb_tab_state.h"
#include "candb/candb_signal_table.h"
#include "candb/cdb_to_variable.h"
#include "candb/candb_commands.h"
#include "debug/script_editor_text.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/project/project_services.h"
#include "terminal/host/sim_host.h"
#include "platform/safe_file.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/file_password.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/page_state.h"
#include "design/project/tests/saved_file_support.h"
#include "tests/support/terminal_harness.h"

namespace fs = std::filesystem;

namespace {
// Tests that save in place work on a Copy of this file in the temporary folder, so the example in
// the source tree is not rewritten.
const std::string kDemo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";

// Reads the bytes unchanged, without newline translation. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Replaces any earlier content. The folder must exist already, as no folder is made here.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The window's steps, counted.
struct RecordingView : FileMenuView {
  int stops = 0, recentRefreshes = 0, fontWarnings = 0;
  std::string status;
  int statusKind = 0;
  // Really sets the run mode to 0, as stopping does. A test that finds its old RunMode after a
  // load or save as therefore shows that the command put it back.
  void StopSimulation() override {
    ++stops;
    SetRunMode(0);
  }
  void RecentFilesChanged() override { ++recentRefreshes; }
  // Only the latest status line is kept; a test that expects none clears it first.
  void ShowStatus(const char* text, int kind) override {
    status = text;
    statusKind = kind;
  }
  void WarnMissingUserFonts() override { ++fontWarnings; }
};

// The password dialogs: what they were asked and the answers queued.
struct PasswordAnswer {
  // 0 plays a cancelled dialog, and the other two fields are then ignored.
  int ok;
  const char* password;
  int remember;   // -1: leave the box as shown
};
std::vector<PasswordAnswer> passwordAnswers;
std::vector<std::string> passwordCaptions;
std::vector<int> rememberShown;   // -1 no box
// Answers both password prompts from the front of the queue; an empty queue means Cancel. A null
// remember pointer means the dialog has no such box and is recorded as -1. The buffer must hold
// PWD_MAX_LENGTH + 1 bytes, and a longer answer is cut to fit.
int AnswerPassword(const char* caption, int* remember, char* password, char*) {
  passwordCaptions.push_back(caption ? caption : "");
  rememberShown.push_back(remember ? *remember : -1);
  if (passwordAnswers.empty()) return 0;
  PasswordAnswer a = passwordAnswers.front();
  passwordAnswers.erase(passwordAnswers.begin());
  if (!a.ok) return 0;
  std::snprintf(password, PWD_MAX_LENGTH + 1, "%s", a.password);
  if (remember && a.remember >= 0) *remember = a.remember;
  return 1;
}

// Every test starts from a freshly booted terminal that is not running, default tool settings, an
// empty temporary folder and dialogs that answer only what the test queues. Queued answers are
// used in order, and a dialog without one counts as cancelled. The records in dialogs.asked pile
// up over a test, so tests that count them or use fixed indexes clear them or allow for the
// earlier ones.
class FileMenu : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;
  RecordingView view;
  std::string dir, programs;

  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    TraceHist_Clear();   // the log lines read are this test's, not those of an earlier terminal
    ASSERT_EQ(Harness_Boot(boot), 1);
    // The process id keeps test processes running side by side out of each other's folder. What an
    // earlier process with the same id left behind is removed next.
    dir = fs::temp_directory_path() / ("vistrel_file_menu_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    programs = dir + "/programs";   // not made: the first save makes it
    ToolSettings = ToolSettingsRec{};
    ToolSettings.Programs = programs + "/";
    ToolSettings.CurrFile = programs + "/default.rxb";
    // The path is set before the reload, so that the settings file read belongs to this test and
    // not to the user.
    ToolSettings_SetPath(dir + "/settings.ini");
    ToolSettings_ReloadFile();
    // The remembered password and the queues below live outside the fixture, so they would
    // otherwise carry over from the test before.
    SIM_SetRememberedFilePassword("");
    passwordAnswers.clear();
    passwordCaptions.clear();
    rememberShown.clear();
    PWD_SetAskFunctions(AnswerPassword, AnswerPassword);
    PageDesign_Reset();
    Dialogs_Install(&dialogs);
    FileMenu_SetView(&view);
  }
  // The view and dialogs are members of the fixture and are unhooked before it goes. The folder is
  // deleted last, after the terminal has been shut down.
  void TearDown() override {
    FileMenu_SetView(nullptr);
    Dialogs_Install(nullptr);
    PWD_SetAskFunctions(nullptr, nullptr);
    SIM_SetRememberedFilePassword("");
    Harness_Shutdown();
    fs::remove_all(dir);
  }
  // Loads a file through the open dialog.
  int LoadThroughDialog(const std::string& path) {
    // Queues one accepted choice for the open dialog and runs the command, which gives 1 for a
    // loaded file and 0 otherwise.
    dialogs.files.push_back({1, path, 0});
    return LoadProgram1Click();
  }
  std::string Copy(const std::string& from, const char* name) {
    std::string to = dir + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }
  std::string PageName(int page) { return APPL_GetPage(page)->header.name; }
  // Counts the dialogs of one kind asked since the records were last cleared.
  int Asked(const char* kind) {
    int n = 0;
    for (const auto& r : dialogs.asked) n += r.kind == kind;
    return n;
  }
};

TEST_F(FileMenu, RecentListKeepsFiveAndExistingEntriesKeepTheirPlace) {
  for (const char* p : {"/a/one.rxb", "/a/two.rxb", "/a/three.rxb"}) AddToRecentFiles(p);
  // The comparison ignores letter case, and a known path is not moved to the top, so the order
  // stays three, two, one.
  AddToRecentFiles("/A/TWO.RXB");   // the same file in other letters: nothing moves
  EXPECT_EQ(ToolSettings.RecentFile[0], "/a/three.rxb");
  EXPECT_EQ(ToolSettings.RecentFile[1], "/a/two.rxb");
  EXPECT_EQ(ToolSettings.RecentFile[2], "/a/one.rxb");
  for (const char* p : {"/a/four.rxb", "/a/five.rxb", "/a/six.rxb"}) AddToRecentFiles(p);
  // Each new path goes in front: four, five and six push the older ones down, and "/a/one.rxb", by
  // then the sixth, falls off the end.
  const char* expected[] = {"/a/six.rxb", "/a/five.rxb", "/a/four.rxb", "/a/three.rxb", "/a/two.rxb"};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(ToolSettings.RecentFile[n], expected[n]) << n;
  EXPECT_EQ(RecentFileCaption(0), "&0  /a/six.rxb");
  EXPECT_EQ(RecentFileCaption(4), "&4  /a/two.rxb");
  Menu_ClearRecentListClick();
  EXPECT_EQ(RecentFileCaption(0), "");
  EXPECT_EQ(view.recentRefreshes, 7);   // six new paths and the clear; the repeat changes nothing
}

TEST_F(FileMenu, FiltersListBothLetterCases) {
  // Each "name|pattern" pair becomes one entry with the lower and upper case pattern in its
  // brackets, and the entries are joined by ";;". Several patterns separated by ";" end up in the
  // same brackets, as the second check shows.
  EXPECT_EQ(FileDialogFilter("RXB Program files (*.rxb)|*.RXB|KLV Program files (*.klv)|*.KLV|Text files (*.txt)|*.TXT"),
            "RXB Program files (*.rxb *.RXB);;KLV Program files (*.klv *.KLV);;Text files (*.txt *.TXT)");
  EXPECT_EQ(FileDialogFilter("RXB Program files (*.rxb)|*.RXB;*.TXT"), "RXB Program files (*.rxb *.RXB *.txt *.TXT)");
}

TEST_F(FileMenu, LoadBringsTheWholeWindowToTheNewApplication) {
  // This and the following lines leave traces of an earlier application and its dialogs. Most must
  // be gone after the load; the run mode and the highlighting choice must survive it.
  RunMode = 1;
  ToolSettings.FileBeforeScriptSwitch = "/elsewhere/own.rxb";
  ToolSettings.ScriptEditorSyntaxHighlight = 0;
  LineProblemFlags[3][4] = 7;
  ScreenSizeAdaptAnswers[2] = 1;
  UpdateRequestFlags = 0;
  CdbConversionPending = 1;
  ToolSettings.CurrFile = kDemo;   // the dialog opens in the folder of the file named now
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);

  ASSERT_EQ(dialogs.asked.size(), 1u);
  const auto& open = dialogs.asked[0];
  EXPECT_EQ(open.kind, "open");
  EXPECT_EQ(open.caption, "Load CAN-Terminal program file");
  EXPECT_EQ(open.folder, fs::path(kDemo).parent_path().string());
  EXPECT_EQ(open.path, kDemo);
  // The simulation was stopped exactly once, which set RunMode to 0; the value 1 checked next was
  // put back by the load.
  EXPECT_EQ(view.stops, 1);
  EXPECT_EQ(RunMode, 1) << "the run mode comes back";
  EXPECT_EQ(ToolSettings.CurrFile, kDemo);
  EXPECT_EQ(ToolSettings.RecentFile[0], kDemo);
  EXPECT_STREQ(APPL_GetFileName(), kDemo.c_str());
  EXPECT_STREQ(APPL_GeneralSettings().fileName, kDemo.c_str());
  EXPECT_EQ(ToolSettings.FileBeforeScriptSwitch, "");
  EXPECT_EQ(LineProblemFlags[3][4], 0u);
  EXPECT_EQ(ScreenSizeAdaptAnswers[2], 0);
  // Both bits of 0x84 must be set; other bits are allowed as well.
  EXPECT_EQ(UpdateRequestFlags & 0x84, 0x84u);
  EXPECT_EQ(CdbConversionPending, 0);
  EXPECT_EQ(VariablesUndoEnabled, 0);
  // The undo copy is compared byte by byte with the first three loaded definitions, so undo cannot
  // bring back variables of the application before.
  EXPECT_EQ(std::memcmp(VariablesUndoCopy(0), VAR_GetDef(0), sizeof(EEP_VarDef) * 3), 0);
  EXPECT_EQ(ScriptEditorText.text, std::string(STOR_GetScriptSource(nullptr)));
  EXPECT_NE(ScriptEditorText.text.find("passes"), std::string::npos);
  EXPECT_EQ(ScriptEditorText.syntaxHighlight, 0);
  EXPECT_EQ(CurrentPageNumber(), 0);
  // Filling in the pages, variables and script must not count as a change by the user.
  EXPECT_EQ(APPL_Modified(), 0);
}

TEST_F(FileMenu, CancelledOpenDialogChangesNothing) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  // A value other than 0 shows that a cancelled load leaves the run mode as it was, even though
  // stopping would set it to 0.
  RunMode = 2;
  std::string before = ToolSettings.CurrFile, page = PageName(1);
  int reloads = ScriptEditorText.reloads;
  EXPECT_EQ(LoadProgram1Click(), 0);   // nothing queued: the dialog is cancelled
  EXPECT_EQ(RunMode, 2);
  EXPECT_EQ(ToolSettings.CurrFile, before);
  EXPECT_EQ(PageName(1), page);
  EXPECT_EQ(ScriptEditorText.reloads, reloads);
}

// On a fresh home the Programs folder is made when the open dialog first shows it.
TEST_F(FileMenu, OpenDialogMakesTheProgramsFolderOnFirstUse) {
  // SetUp only names this folder. CurrFile points into it, so the dialog has to start there.
  ASSERT_FALSE(fs::exists(programs));
  EXPECT_EQ(LoadProgram1Click(), 0);   // the dialog is cancelled
  ASSERT_EQ(Asked("open"), 1);
  EXPECT_EQ(dialogs.asked.back().folder, programs);
  EXPECT_TRUE(fs::is_directory(programs));
}

TEST_F(FileMenu, RecentEntriesOpenDirectlyOrThroughThePresetDialog) {
  std::string copy = Copy(kDemo, "recent.rxb");
  ToolSettings.RecentFile[0] = copy;
  ToolSettings.RecentFile[1] = dir + "/deleted.rxb";
  EXPECT_EQ(RecentClick(0), 1);
  EXPECT_EQ(Asked("open"), 0) << "an existing file needs no dialog";
  // The file is missing, so the open dialog comes up with its path filled in. No answer is queued,
  // which cancels it and gives 0.
  EXPECT_EQ(RecentClick(1), 0);
  ASSERT_EQ(Asked("open"), 1);
  EXPECT_EQ(dialogs.asked.back().path, dir + "/deleted.rxb");
  // The dialog opens in the Programs folder, although both the missing file and the one just
  // loaded are in the folder above it.
  EXPECT_EQ(dialogs.asked.back().folder, programs);
}

// The status line after a save tells what the records could not hold, as the one after a load does.
TEST_F(FileMenu, SaveStatusTellsWhatTheSaveCut) {
  ASSERT_EQ(LoadThroughDialog(Copy(kDemo, "cut.rxb")), 1);
  const std::string dbc = dir + "/long_unit.dbc";
  // The unit "Newtonmeter" has 11 characters, three more than the 8 a record keeps, so the save
  // has exactly one cut to report.
  WriteFile(dbc, "BO_ 400 Cut: 8 ECU\n SG_ Torque : 0|16@1+ (1,0) [0|100] \"Newtonmeter\" X\n");
  ClearCdbSignalTable();
  ASSERT_GT(CdbTab_ImportFile(dbc.c_str(), 1, 0), 0);
  // The imported signals are marked as connected and received first, so that the conversion has
  // something to turn into variables.
  for (int r = 1; r < CdbSignalTable.RowCount(); ++r) SetCdbSignalMapping(r, CDB_MAP_CONNECT | CDB_MAP_RX);
  ASSERT_GT(CdbConvertSignalsToVars(&CdbSignalTable), 0);
  ASSERT_EQ(Menu_SaveProgramClick(), 1);
  EXPECT_EQ(view.status, "Saved program \"" + dir + "/cut.rxb\" .; Save: CAN database units longer than 8 characters cut: 1");
  // The signal table is shared by the whole process and would otherwise hand this signal on to
  // later tests.
  ClearCdbSignalTable();
}

// Every example application: loaded, saved, loaded again and saved again gives the same file, and
// the tool's own file loads without a warning.
TEST_F(FileMenu, ExamplesSaveAndReloadUnchanged) {
  for (const auto& entry : fs::directory_iterator(std::string(VISTREL_SOURCE_DIR) + "/examples")) {
    if (entry.path().extension() != ".rxb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string copy = Copy(entry.path().string(), "example.rxb");
    ASSERT_EQ(LoadThroughDialog(copy), 1);
    ASSERT_EQ(Menu_SaveProgramClick(), 1);
    // The first save, not the shipped example, is the reference: an example may be laid out
    // differently, but from then on nothing may change.
    const std::string first = ReadFile(copy);
    // Clears the log after the first load and save, so that any complaint found below comes from
    // reading the tool's own output.
    TraceHist_Clear();
    ASSERT_EQ(LoadThroughDialog(copy), 1);
    EXPECT_EQ(LoggedComplaints(), std::vector<std::string>{});
    ASSERT_EQ(Menu_SaveProgramClick(), 1);
    EXPECT_EQ(WithoutStamp(ReadFile(copy)), WithoutStamp(first));
  }
}

// A save that cannot hold what the application has at the target's limits says so, naming each
// page and count, before anything is written; No keeps the file as it was.
TEST_F(FileMenu, SaveTellsWhatTheTargetsLimitsCannotHoldBeforeWriting) {
  const std::string copy = Copy(kDemo, "limits.rxb");
  ASSERT_EQ(LoadThroughDialog(copy), 1);
  const std::string before = ReadFile(copy);
  // The limit is lowered only after the load, so the application in memory holds more lines than
  // the target now allows.
  TerminalConstants.max_commands_per_page = 2;
  // Works out the expected count from the page itself: with a limit of 2, slots 0 and 1 fit, and
  // each display, command or event line from slot 2 on is lost.
  int expectedCut = 0;
  for (int i = 2; i < MAX_COMMANDS_PER_PAGE; ++i) {
    const uint8_t type = APPL_GetPage(0)->lines[i].type;
    expectedCut += type == LINE_DISPLAY || type == LINE_COMMAND || type == LINE_EVENT;
  }
  ASSERT_GT(expectedCut, 0);
  // No comes first, while the file still equals before; Yes then writes the shortened version.
  struct Case {
    int answer, result;
    bool written;
  } cases[] = {{IDNO, 0, false}, {IDYES, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    dialogs.asked.clear();
    dialogs.boxes.push_back({c.answer, "", 0});
    // Marked again in each pass, so that the flag shows the outcome: still 1 after No, 0 after the
    // file was written.
    MarkProgramModified();
    EXPECT_EQ(Menu_SaveProgramClick(), c.result);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const std::string& box = dialogs.asked[0].text;
    char page0[200];
    std::snprintf(page0, sizeof page0, "Page 0 (\"%s\"): %d line%s beyond the 2 lines per page the target holds",
                  APPL_GetPage(0)->header.name, expectedCut, expectedCut == 1 ? "" : "s");
    EXPECT_NE(box.find(page0), std::string::npos) << box;
    EXPECT_EQ(box.rfind("The file cannot hold all of the application:", 0), 0u) << box;
    EXPECT_EQ(ReadFile(copy) == before, !c.written);
    EXPECT_EQ(APPL_Modified(), c.written ? 0 : 1);
    // The loss agreed to in the question is repeated in the status line after the save.
    if (c.written) EXPECT_NE(view.status.find(std::string("; not saved: ") + page0), std::string::npos) << view.status;
  }
}

TEST_F(FileMenu, SaveAfterNewWritesUnnamedInProgramsWithoutAsking) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  // Changes only the name; the demo stays loaded, so there is something to save.
  SetDefaultProgramFileName();   // what New does
  dialogs.asked.clear();
  ASSERT_EQ(Menu_SaveProgramClick(), 1);
  // Neither a save dialog nor an overwrite question may appear, as the default name is enough for
  // a plain save.
  EXPECT_TRUE(dialogs.asked.empty());
  std::string unnamed = programs + "/unnamed.rxb";
  EXPECT_TRUE(fs::exists(unnamed));
  EXPECT_EQ(view.status, "Saved program \"" + unnamed + "\" .");
  EXPECT_EQ(view.statusKind, 1);
  EXPECT_EQ(ToolSettings.RecentFile[0], unnamed);
}

TEST_F(FileMenu, SaveAsAsksBeforeOverwritingAndGivesBackTheRunMode) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  std::string target = dir + "/existing.rxb";
  // A recognizable content that shows whether the target was touched.
  WriteFile(target, "keep me");
  std::string current = ToolSettings.CurrFile;
  // The two refusals run before Yes, because Yes replaces both the target's content and CurrFile,
  // which the passes compare with their starting values.
  struct Case {
    int answer;
    int result;
    const char* content;   // null: the application was written
  } cases[] = {{IDNO, SAVE_DECLINED, "keep me"}, {IDCANCEL, SAVE_DECLINED, "keep me"}, {IDYES, SAVE_DONE, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    RunMode = 1;
    dialogs.asked.clear();
    dialogs.files.push_back({1, target, 0});
    dialogs.boxes.push_back({c.answer, "", 0});
    EXPECT_EQ(Menu_SaveProgramAsClick(), c.result);
    EXPECT_EQ(RunMode, 1);
    // The save dialog comes first and the overwrite question second, once the chosen target is
    // known to exist.
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].kind, "save");
    EXPECT_EQ(dialogs.asked[0].text, "RXB Program files (*.rxb *.RXB *.txt *.TXT)");
    // The current file's path is offered as the starting name.
    EXPECT_EQ(dialogs.asked[0].path, current);
    EXPECT_EQ(dialogs.asked[1].text, "File exists:\r\n\n   \"" + target + "\"\r\n\nDo you want to overwrite it ?");
    EXPECT_EQ(dialogs.asked[1].style, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (c.content) {
      EXPECT_EQ(ReadFile(target), c.content);
      EXPECT_EQ(ToolSettings.CurrFile, current);
    } else {
      EXPECT_NE(ReadFile(target).find("Vistrel demo"), std::string::npos);
      EXPECT_EQ(ToolSettings.CurrFile, target);
      EXPECT_STREQ(APPL_GetFileName(), target.c_str()) << "a reset reloads the saved file";
    }
  }
}

TEST_F(FileMenu, SaveQuestionAndBackingOutKeepTheModifiedApplication) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  // Directly after a load nothing is modified, so the answer comes without a dialog. SAVE_NOTHING
  // lets the caller go on, while SAVE_DECLINED tells it to stop.
  EXPECT_EQ(AskSaveIfModified(), SAVE_NOTHING) << "not modified: no question";
  EXPECT_EQ(Asked("box"), 0);
  MarkProgramModified();
  dialogs.boxes.push_back({IDNO, "", 0});
  EXPECT_EQ(AskSaveIfModified(), SAVE_NOTHING);
  EXPECT_EQ(dialogs.asked.back().text, "Program may have been modified.\r\n\nDo you want to save it ?");
  // The mask keeps the button choice and drops the icon bits from the style.
  EXPECT_EQ(dialogs.asked.back().style & 0xF, MB_YESNOCANCEL) << "the question can be backed out of";
  // Cancel backs out: the exit, a new application or a load must not go on.
  dialogs.boxes.push_back({IDCANCEL, "", 0});
  EXPECT_EQ(AskSaveIfModified(), SAVE_DECLINED);
  EXPECT_EQ(APPL_Modified(), 1);
  // Yes, then Cancel in the save dialog: nothing saved, the caller must not go on.
  dialogs.boxes.push_back({IDYES, "", 0});
  EXPECT_EQ(AskSaveIfModified(), SAVE_DECLINED);
  EXPECT_EQ(APPL_Modified(), 1);
  // Yes, the save dialog offers the file's own name, and the overwrite question is answered Cancel
  // or No: nothing saved, the file as it was, the edits kept, and the caller (the exit) must not go on.
  const std::string own = ToolSettings.CurrFile, before = ReadFile(own);
  for (int overwrite : {IDCANCEL, IDNO}) {
    SCOPED_TRACE(overwrite);
    // Both questions draw on the same queue of box answers: the first one pushed answers the save
    // question, the second the overwrite question that comes after the file dialog.
    dialogs.boxes.push_back({IDYES, "", 0});
    dialogs.files.push_back({1, own, 0});
    dialogs.boxes.push_back({overwrite, "", 0});
    EXPECT_EQ(AskSaveIfModified(), SAVE_DECLINED);
    EXPECT_EQ(dialogs.asked.back().text, "File exists:\r\n\n   \"" + own + "\"\r\n\nDo you want to overwrite it ?");
    EXPECT_EQ(APPL_Modified(), 1);
    EXPECT_EQ(ReadFile(own), before);
  }
  // An edited script counts as a modification.
  std::string target = dir + "/answered.rxb";
  // A fresh load clears the modified state left by the steps above, so only the edited script can
  // bring up the question.
  fs::copy_file(kDemo, dir + "/plain.rxb");
  ASSERT_EQ(LoadThroughDialog(dir + "/plain.rxb"), 1);
  ScriptEditorText.text = "// edited\r\n";
  // The text alone is not enough here: the editor sets this flag with a change, and the test does
  // the same by hand.
  ScriptEditorText.edited = 1;
  dialogs.boxes.push_back({IDYES, "", 0});
  dialogs.files.push_back({1, target, 0});
  EXPECT_EQ(AskSaveIfModified(), SAVE_DONE);
  EXPECT_EQ(APPL_Modified(), 0);
  EXPECT_NE(ReadFile(target).find("// edited"), std::string::npos);
}

TEST_F(FileMenu, SaveIsDisabledWithoutANamedFirstPage) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  FileMenuState s = File1Click();
  EXPECT_TRUE(s.saveEnabled);
  EXPECT_EQ(s.descriptionCaption, "File &Description : Vistrel demo: values, bars, events, texts, icon, script");
  EXPECT_FALSE(s.passwordProtected);
  EXPECT_EQ(s.togglePasswordCaption, "Enable password");
  EXPECT_FALSE(s.edsEnabled);
  // Each row but the last breaks one condition: no pages, or a first page whose name starts with
  // 0, a blank or byte 0xFF. The last row has four pages and a letter and must enable saving
  // again.
  struct Case {
    int pages;
    char firstChar;
    bool enabled;
  } cases[] = {{0, 'M', false}, {4, 0, false}, {4, ' ', false}, {4, char(0xFF), false}, {4, 'M', true}};
  for (const Case& c : cases) {
    APPL_GeneralSettings().nr_display_pages = c.pages;
    APPL_GetPage(0)->header.name[0] = c.firstChar;
    EXPECT_EQ(File1Click().saveEnabled, c.enabled) << c.pages << " " << int(c.firstChar);
  }
  APPL_GeneralSettings().Description[0] = 0;
  // Any text in Password1 makes the file protected, which also turns the toggle's caption to
  // "Disable password".
  std::strcpy(APPL_GeneralSettings().Password1, "x");
  s = File1Click();
  EXPECT_EQ(s.descriptionCaption, "File &Description : < not set yet >");
  EXPECT_TRUE(s.passwordProtected);
  EXPECT_EQ(s.togglePasswordCaption, "Disable password");
}

TEST_F(FileMenu, FailedSaveKeepsTheModifiedFlagAndTheRecentList) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  MarkProgramModified();
  std::string folder = dir + "/readonly";
  fs::create_directories(folder);
  chmod(folder.c_str(), 0555);
  std::string target = folder + "/x.rxb";
  // Root may write despite the folder's mode, so a path under /proc is used then, where no folder
  // can be made.
  if (access(folder.c_str(), W_OK) == 0) target = "/proc/vistrel-not-writable/x.rxb";   // root writes anywhere else
  std::string recent0 = ToolSettings.RecentFile[0];
  const std::string before = ToolSettings.CurrFile;
  dialogs.asked.clear();
  view.status.clear();   // "Loaded ..."
  dialogs.files.push_back({1, target, 0});
  EXPECT_EQ(Menu_SaveProgramAsClick(), SAVE_FAILED);
  // Just the save dialog and the error box: the target does not exist, so there is no overwrite
  // question.
  ASSERT_EQ(dialogs.asked.size(), 2u);
  // The box names the file and why it could not be written.
  const std::string& box = dialogs.asked[1].text;
  EXPECT_EQ(box.rfind("Could not save the program file\r\n\r\n   \"" + target + "\"\r\n\r\nReason: ", 0), 0u) << box;
  // The fixed text around the path takes 52 characters, so more than 60 means a reason of at least
  // nine characters follows.
  EXPECT_GT(box.size(), target.size() + 60) << "a reason follows: " << box;
  EXPECT_EQ(dialogs.asked[1].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(APPL_Modified(), 1);
  EXPECT_EQ(ToolSettings.RecentFile[0], recent0);
  // The file that was not written does not become the application's: the caption and the next
  // Save name the one it came from.
  EXPECT_EQ(ToolSettings.CurrFile, before);
  EXPECT_STREQ(APPL_GeneralSettings().fileName, before.c_str());
  EXPECT_EQ(view.status, "");
  // Write permission is given back before TearDown removes the folder.
  chmod(folder.c_str(), 0755);
}

// A file that cannot become the application never becomes the file that Save writes.
TEST_F(FileMenu, BadFilesAndWrongPasswordsNeverLeadToOverwritingThem) {
  std::string own = Copy(kDemo, "own.rxb");
  ASSERT_EQ(LoadThroughDialog(own), 1);
  std::string demo = ReadFile(kDemo);
  std::string truncated = dir + "/truncated.rxb", garbled = dir + "/garbled.rxb", locked = dir + "/locked.rxb";
  WriteFile(truncated, demo.substr(0, demo.size() - 40));   // cut inside the script
  // An executable's 64-byte header before the text: binary, not a text with a stray control byte
  // (which the loader drops and tells).
  WriteFile(garbled, std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(57, '\0') + demo);
  std::string flatIcon = dir + "/flat_icon.rxb";   // the reader would stop at it, the demo cleared
  // The appended icon record has a width of 16 and a height of 0, which the check must find before
  // the loaded application is cleared.
  WriteFile(flatIcon, demo + "i1 na=\"flat\",ty=0,wi=16,he=0\n");
  // A protected copy of the demo.
  std::strcpy(APPL_GeneralSettings().Password1, "right");
  // The password is set in memory only for this one save and removed right after, so later saves
  // of own.rxb are not protected. The bytes are kept for comparison at the end.
  ASSERT_EQ(SaveProgramFile(locked.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  APPL_GeneralSettings().Password1[0] = 0;
  std::string lockedBytes = ReadFile(locked);

  std::string page1 = PageName(1);
  // In the garbled file the seven header bytes hold 02, 01 and 01 after 7F and "ELF", and 57 zero
  // bytes follow. That makes 3 + 57 = 60 control bytes, with the first at byte 4 counted from 0;
  // 7F is not among them.
  struct Case {
    std::string path;
    int boxes;   // a wrong password is told by the check alone
    const char* reason;
  } cases[] = {{truncated, 1, "the file ends inside its script section: it was cut off."},
               {garbled, 1, "it holds binary data, not the text of an application file (60 control bytes, the first at byte 4)."},
               {flatIcon, 1, "its icon \"flat\" has no size the terminal can hold (type 0, 16 x 0 pixels)."},
               {locked, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes = ReadFile(c.path);
    // Assigned afresh in each pass, because only the locked file uses up its answer; leftovers
    // from the others would otherwise pile up.
    passwordAnswers = {{1, "wrong", -1}};
    dialogs.asked.clear();
    EXPECT_EQ(LoadThroughDialog(c.path), 0);
    EXPECT_EQ(Asked("box"), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(dialogs.asked.back().text,
                "Could not load the program file\r\n\r\n   \"" + c.path + "\"\r\n\r\nReason: " + c.reason);
    }
    EXPECT_EQ(PageName(1), page1) << "nothing was cleared";
    EXPECT_EQ(ToolSettings.CurrFile, own) << "the loaded application keeps its own name";
    // After the failed load a plain save has to go to own.rxb. The bytes of the rejected file are
    // compared next to prove it.
    ASSERT_EQ(Menu_SaveProgramClick(), 1);
    EXPECT_EQ(ReadFile(c.path), bytes);
  }
  EXPECT_EQ(ReadFile(locked), lockedBytes);
  // The file's real password must not appear in any log line, even though a wrong one was tried
  // against it.
  for (const std::string& line : Harness_LogLines()) EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

TEST_F(FileMenu, AFailingReadNamesUnnamedInsteadOfTheChosenFile) {
  std::string own = Copy(kDemo, "own.rxb");
  ASSERT_EQ(LoadThroughDialog(own), 1);
  // A file long enough to be read in several blocks, cut after the first one.
  std::string other = dir + "/other.rxb";
  WriteFile(other, ReadFile(kDemo) + std::string(200000, ';') + "\n");
  // A static variable needs no capture, so the hook below can be a lambda that captures nothing.
  static std::string victim;
  victim = other;
  // Shrinks the file to 3000 bytes while it is being read. The checks made beforehand saw a whole
  // file, so the failure comes after the old application has been given up.
  Plat_SetReadHook([](int, int64_t) { truncate(victim.c_str(), 3000); });
  dialogs.asked.clear();
  EXPECT_EQ(LoadThroughDialog(other), 0);
  // Removed at once, so that the reads further on do not cut the file again.
  Plat_SetReadHook(nullptr);
  ASSERT_EQ(Asked("box"), 1);
  EXPECT_EQ(dialogs.asked.back().text, "Could not load the program file\r\n\r\n   \"" + other +
                                           "\"\r\n\r\nReason: it is no application file or it is damaged (the Errors "
                                           "tab says where).");
  // Neither the damaged file nor the earlier one matches what is in memory now, so the name
  // becomes unnamed.rxb and the next save touches neither of them.
  EXPECT_EQ(ToolSettings.CurrFile, programs + "/unnamed.rxb");
  ASSERT_EQ(Menu_SaveProgramClick(), 1);
  EXPECT_TRUE(fs::exists(programs + "/unnamed.rxb"));
  EXPECT_EQ(ReadFile(own), ReadFile(kDemo));
}

TEST_F(FileMenu, ChangedPageSurvivesSaveAsAndLoad) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  std::strcpy(APPL_GetPage(1)->header.name, "Renamed");
  MarkProgramModified();
  std::string target = dir + "/saved.rxb";
  dialogs.files.push_back({1, target, 0});
  ASSERT_EQ(Menu_SaveProgramAsClick(), SAVE_DONE);
  std::string first = dir + "/first.txt", second = dir + "/second.txt";
  // One export is made before the reload and one after it; comparing them covers every record
  // written, not just the renamed page.
  ASSERT_EQ(SaveProgramFile(first.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  ASSERT_EQ(LoadThroughDialog(target), 1);
  EXPECT_EQ(PageName(1), "Renamed");
  ASSERT_EQ(SaveProgramFile(second.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  // The same records: the two exports differ only in the file named in their header and in the
  // time they were saved (a second can pass between them).
  std::string a = ReadFile(first), b = ReadFile(second);
  // Blanks out the first "; File:" and "; Saved:" entry up to the end of its line. It works on a
  // copy, and a missing key leaves the text as it is.
  auto dropHeaderLines = [](std::string t) {
    for (const char* key : {"; File:", "; Saved:"}) {
      size_t p = t.find(key);
      if (p != std::string::npos) t.erase(p, t.find('\n', p) - p);
    }
    return t;
  };
  EXPECT_EQ(dropHeaderLines(a), dropHeaderLines(b));
  EXPECT_EQ(ToolSettings.RecentFile[0], target);
}

TEST_F(FileMenu, SavePortionsStartFromTheDefaultAndKeepTheRowlessSections) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  std::string target = dir + "/portions.rxb";
  // Every row is unchecked, so whatever still reaches the file comes from sections that have no
  // row.
  dialogs.checkLists.push_back({IDOK, "", 0, std::vector<bool>(SAVE_PORTION_ROWS, false)});
  dialogs.files.push_back({1, target, 0});
  EXPECT_EQ(Menu_SavePortionsClick(), SAVE_DONE);
  // One bit per row, all set except bit 12. The scripted checklist keeps the rows it was shown in
  // the record's style.
  const int defaultRows = ((1 << SAVE_PORTION_ROWS) - 1) & ~(1 << 12);   // all but the font pixel data
  ASSERT_EQ(Asked("checklist"), 1);
  // Record 0 is the open dialog of the load above, so the checklist is record 1.
  EXPECT_EQ(dialogs.asked[1].style, defaultRows);
  EXPECT_EQ(dialogs.asked[1].caption, "Save portions of terminal application");
  EXPECT_EQ(dialogs.asked[1].text, "only the checked items will be saved");
  std::string text = ReadFile(target);
  EXPECT_NE(text.find("Description="), std::string::npos) << "header";
  EXPECT_NE(text.find("; end of KLV data"), std::string::npos) << "end line";
  EXPECT_NE(text.find("\\___begin_script___"), std::string::npos) << "script";
  EXPECT_NE(text.find(";CAN_DB_SIGNALS:"), std::string::npos) << "signal definitions";
  // Terminal constants and pages do have rows; being unchecked, they must be missing from the
  // file.
  EXPECT_EQ(text.find("\nt display_width="), std::string::npos) << "terminal constants";
  EXPECT_EQ(text.find("\np0 "), std::string::npos) << "pages";
  // Opened again: the rows start from the default, not from the last choice; Cancel saves nothing.
  EXPECT_EQ(Menu_SavePortionsClick(), SAVE_NOTHING);
  EXPECT_EQ(dialogs.asked.back().style, defaultRows);

  bool none[SAVE_PORTION_ROWS] = {};
  uint32_t rowless = (1u << 0) | (1u << 14) | (1u << 15) | (1u << 17) | (1u << 18);
  // 0x13FFE is bits 1 to 13 and bit 16, the ones the rows control. Bits 0, 14, 15, 17 and 18 lie
  // outside it and keep the value they came with.
  EXPECT_EQ(SavePortionsMaskFromRows(SAVE_ALL_BUT_FONT_DATA, none), SAVE_ALL_BUT_FONT_DATA & ~0x13FFEu);
  EXPECT_EQ(SavePortionsMaskFromRows(SAVE_ALL_BUT_FONT_DATA, none) & rowless, rowless);
  // Bit 31 is dropped even when the mask passed in has it set.
  EXPECT_EQ(SavePortionsMaskFromRows(0xFFFFFFFFu, none) >> 31, 0u);
}

TEST_F(FileMenu, PasswordToggleFollowsTheRememberedPassword) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  // Each row gives the state before the command, the answer typed and the state after it. The
  // remember box is shown checked only when nothing is remembered yet: with "old" remembered it
  // comes up unchecked, so "new2" protects the file while "old" stays remembered.
  struct Case {
    const char* name;
    const char* filePassword;
    const char* remembered;
    PasswordAnswer answer;
    int rememberBoxShown;          // -1: no box
    const char* filePasswordAfter;
    const char* rememberedAfter;
    int modified;
  } cases[] = {
      {"enable, none remembered", "", "", {1, "new1", -1}, 1, "new1", "new1", 1},
      {"enable, another remembered, box left", "", "old", {1, "new2", -1}, 0, "new2", "old", 1},
      {"enable cancelled", "", "old", {0, "", -1}, 0, "", "old", 0},
      {"disable the remembered one", "same", "same", {1, "same", -1}, -1, "", "", 1},
      {"disable another one", "mine", "other", {1, "mine", -1}, -1, "", "other", 1},
      {"disable with a wrong entry", "mine", "mine", {1, "wrong", -1}, -1, "mine", "mine", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(gs.Password1, c.filePassword);
    // The quotes in the hint let the check at the end of the loop see them turned into single ones
    // when a password is enabled.
    std::strcpy(gs.PwdHint1, "a \"hint\"");
    SIM_SetRememberedFilePassword(c.remembered);
    // Cleared in each pass, so that the flag tells whether this toggle changed anything; a
    // cancelled or wrong entry must leave it 0.
    APPL_Modified() = 0;
    passwordAnswers = {c.answer};
    rememberShown.clear();
    MI_TogglePwdClick();
    ASSERT_EQ(rememberShown.size(), 1u);
    EXPECT_EQ(rememberShown[0], c.rememberBoxShown);
    // The caption depends on the file alone: a protected file is asked for its old password, an
    // unprotected one for a new one.
    EXPECT_EQ(passwordCaptions.back(), c.filePassword[0] ? "Enter old password to disable it" : "Enter new password (two times)");
    EXPECT_STREQ(gs.Password1, c.filePasswordAfter);
    EXPECT_STREQ(SIM_RememberedFilePassword(), c.rememberedAfter);
    EXPECT_EQ(APPL_Modified(), c.modified);
    // The file writes the hint between double quotes.
    if (!c.filePassword[0] && c.answer.ok) {
      EXPECT_STREQ(gs.PwdHint1, "a 'hint'");
    }
  }
  // None of the passwords typed or removed above may have reached the log.
  for (const std::string& line : Harness_LogLines())
    for (const char* secret : {"new1", "new2", "same", "mine"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(FileMenu, ForgettingThePasswordAlsoClearsAnOldSettingsValue) {
  // Keep stands for the rest of the settings file, which must survive the removal of the one key.
  WriteFile(ToolSettings_Path(), "[Passwords]\nLastFilePwd=scrambled\n[Other]\nKeep=1\n");
  // The reload makes the settings just written known to the program before the command works on
  // them.
  ToolSettings_ReloadFile();
  SIM_SetRememberedFilePassword("pw");
  MI_ForgetMemPwdClick();
  EXPECT_STREQ(SIM_RememberedFilePassword(), "");
  std::string text = ReadFile(ToolSettings_Path());
  EXPECT_EQ(text.find("LastFilePwd"), std::string::npos);
  EXPECT_NE(text.find("Keep=1"), std::string::npos);
}

TEST_F(FileMenu, VersionTextNamesTheProgramAndItsBuild) {
  ToolSettings.HelpFile = "/opt/vistrel/help/";
  std::string text = VersionText("/opt/vistrel/vistrel");
  // Searching backwards from position 0 can only match at the very start, so this checks a prefix.
  EXPECT_EQ(text.rfind("Program Information:\r\n  CAN Vistrel\r\n\r\n  Executable:   /opt/vistrel/vistrel\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("  Version      :   V 1.2.4-3 (major.minor.rev-build)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  SW Article Nr:  11222 (=ordering code ORV)\r\n  Beta Status:     Released version\r\n"),
            std::string::npos);
  // The help entry is the configured folder with "*.htm" added, so HelpFile has to end in a slash
  // here.
  EXPECT_NE(text.find("  Help File:  /opt/vistrel/help/*.htm"), std::string::npos) << text;
}

}  // namespace

// Stands outside the unnamed namespace but can still use the fixture and kDemo, as both are
// visible in the rest of this source file.
TEST_F(FileMenu, FileDescriptionIsEditedAndShownInTheMenu) {
  ASSERT_EQ(LoadThroughDialog(kDemo), 1);
  APPL_Modified() = 0;
  // The queued text comes with Cancel, so it must be ignored and the application must stay
  // unmodified.
  dialogs.strings.push_back({IDCANCEL, "not taken", 0});
  EXPECT_EQ(MI_FileDescriptionClick(), 0);
  EXPECT_EQ(APPL_Modified(), 0);
  // 100 characters are typed and the first 80 are kept, which is what the description check below
  // expects.
  dialogs.strings.push_back({IDOK, std::string(100, 'd'), 0});
  EXPECT_EQ(MI_FileDescriptionClick(), 1);
  EXPECT_EQ(dialogs.asked.back().caption, "Enter the file description");
  EXPECT_EQ(std::string(APPL_GeneralSettings().Description), std::string(80, 'd'));
  EXPECT_EQ(APPL_Modified(), 1);
  // The menu caption is built anew from the stored description, so the edit shows there at once.
  EXPECT_EQ(File1Click().descriptionCaption.rfind("File &Description : dddd", 0), 0u);
}
