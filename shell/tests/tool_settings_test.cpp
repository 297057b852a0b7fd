#include "shell/tool_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "shell/program_start.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
const char* kExe = "/opt/vistrel/bin/vistrel";

class ToolSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ToolSettings = ToolSettingsRec();
    DesktopArea = {0, 1919, 0, 1079};
    TranslationState.testMode = 0;
    LanguageCode = 1;
  }
  void TearDown() override { SetLanguage(1); }
  static void Load(const std::string& text) {
    IniFile ini;
    ini.LoadFromText(text);
    ToolSettingsLoadContext ctx;
    ctx.executablePath = kExe;
    ToolSettings_Load(ini, ctx);
  }
};
}  // namespace

TEST_F(ToolSettingsTest, EmptyFileGivesDefaults) {
  Load("");
  const ToolSettingsRec& s = ToolSettings;
  EXPECT_EQ(s.CanBaudrate, 500);
  EXPECT_EQ(s.CanCmdPortRxId, 2033);
  EXPECT_EQ(s.CanCmdPortTxId, 2032);
  EXPECT_EQ(s.TraceExcludeCanID[9], -1);
  EXPECT_EQ(s.UserSkills, 2);
  EXPECT_EQ(s.LogfilePlayerChannels[0][0], 1);
  EXPECT_EQ(s.LogfilePlayerChannels[1][0], 2);
  EXPECT_EQ(s.SimAnalogInput[2], "50+isin(ti_ms/5)/655");
  EXPECT_EQ(s.Programs, "/opt/vistrel/bin/programs");
  EXPECT_EQ(s.CurrFile, "/opt/vistrel/bin/programs/default.rxb");
  EXPECT_EQ(s.CANSimulatorConfig, "/opt/vistrel/bin/CANsimulatorConfig.csv");
  EXPECT_EQ(s.HarmonizedColours[6], 1073742079);
  EXPECT_EQ(s.LcdEmuWindow, 1);
}

// An installed program keeps the user's own files in the user's data folder and finds what comes
// with it (help pages, device photos) beside itself; no default names a place of another system.
TEST_F(ToolSettingsTest, UserFoldersDefaultToTheDataFolder) {
  IniFile ini;
  ToolSettingsLoadContext ctx;
  ctx.executablePath = kExe;
  ctx.dataFolder = "/home/u/.local/share/vistrel";
  ToolSettings_Load(ini, ctx);
  const ToolSettingsRec& s = ToolSettings;
  for (const std::string* own : {&s.Icons, &s.Programs, &s.ScriptIncludes, &s.AudioFiles, &s.SimulatedMC, &s.Fonts,
                                 &s.CANopenEDS})
    EXPECT_EQ(own->rfind(ctx.dataFolder + "/", 0), 0u) << *own;
  EXPECT_EQ(s.CurrFile, ctx.dataFolder + "/programs/default.rxb");
  EXPECT_EQ(s.CANSimulatorConfig, ctx.dataFolder + "/CANsimulatorConfig.csv") << "not on the simulated memory card";
  EXPECT_EQ(s.HelpFile, "/opt/vistrel/bin/help");
  EXPECT_EQ(s.SimulatorBackgrounds, "/opt/vistrel/bin/backgrounds");
  EXPECT_EQ(s.FontEditor, "");
  EXPECT_EQ(s.LoggerUtil, "");
}

TEST_F(ToolSettingsTest, EqualCommandPortIdsAreReset) {
  Load("[ToolSettings]\nCanCmdPortRxId=100\nCanCmdPortTxId=100\n");
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 2033);
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 2032);
  Load("[ToolSettings]\nCanCmdPortRxId=100\nCanCmdPortTxId=101\n");
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 100);
}

TEST_F(ToolSettingsTest, DirectoriesOfAnotherExecutableAreIgnoredWithAWarning) {
  Log_Open();
  TraceHist_Init();
  Load("[Directories]\nExecutable=/old/place/vistrel\nIcons=/old/place/icons\n");
  EXPECT_EQ(ToolSettings.Icons, "/opt/vistrel/bin/icons");
  bool warned = false;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char buf[320];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    if (std::string(buf).find("Wrong 'name of executable': /old/place/vistrel vs /opt/vistrel/bin/vistrel !") !=
        std::string::npos)
      warned = true;
  }
  Log_Close();
  EXPECT_TRUE(warned);
  // The same executable in another letter case is the same program.
  Load("[Directories]\nExecutable=/OPT/vistrel/bin/VISTREL\nIcons=/my/icons\n");
  EXPECT_EQ(ToolSettings.Icons, "/my/icons");
}

TEST_F(ToolSettingsTest, WindowPositionIsPulledOntoTheDesktop) {
  struct Case {
    const char* text;
    int left, top;
  } cases[] = {{"Left=5000\nTop=3000", 1919 - 32, 1079 - 32},
               {"Left=-400\nTop=-400", -5, -5},
               {"Left=100\nTop=50", 100, 50}};
  for (const Case& c : cases) {
    Load(std::string("[MainWindow]\n") + c.text + "\n");
    EXPECT_EQ(ToolSettings.Left, c.left) << c.text;
    EXPECT_EQ(ToolSettings.Top, c.top) << c.text;
  }
}

TEST_F(ToolSettingsTest, CurrentFileMustExist) {
  std::string existing = std::filesystem::temp_directory_path().string() + "/vistrel-settings-curr-" +
                         std::to_string(getpid()) + ".rxb";
  std::ofstream(existing) << "x";
  Load("[LastSession]\nCurrFile=" + existing + "\n");
  EXPECT_EQ(ToolSettings.CurrFile, existing);
  std::filesystem::remove(existing);
  Load("[LastSession]\nCurrFile=" + existing + "\n");
  EXPECT_EQ(ToolSettings.CurrFile, "/opt/vistrel/bin/programs/default.rxb");
}

TEST_F(ToolSettingsTest, SkillLevelOfTheDisclaimerStands) {
  IniFile ini;
  ini.LoadFromText("[ToolSettings]\nUserSkills=0\n");
  ToolSettingsLoadContext ctx;
  ctx.executablePath = kExe;
  ctx.disclaimerShownThisRun = 1;
  ToolSettings.UserSkills = 1;
  ToolSettings_Load(ini, ctx);
  EXPECT_EQ(ToolSettings.UserSkills, 1);
  ctx.disclaimerShownThisRun = 0;
  ToolSettings_Load(ini, ctx);
  EXPECT_EQ(ToolSettings.UserSkills, 0);
}

TEST_F(ToolSettingsTest, LongTextsAreCutAndBadFloatsKeepTheCurrentValue) {
  ToolSettings.DataBreakpointMinValue = 1.5;
  Load("[ToolSettings]\nRemoteIP=" + std::string(100, '1') +
       "\n[LastSession]\nDataBreakpointMinValue=abc\nDataBreakpointMaxValue=2.25\nDataBreakpointOnVarName=" +
       std::string(60, 'v') + "\n");
  EXPECT_EQ(ToolSettings.RemoteIP.size(), 40u);
  EXPECT_EQ(ToolSettings.DataBreakpointOnVarName.size(), 40u);
  EXPECT_EQ(ToolSettings.DataBreakpointMinValue, 1.5);
  EXPECT_EQ(ToolSettings.DataBreakpointMaxValue, 2.25);
}

TEST_F(ToolSettingsTest, SaveKeepsUnknownKeysAndOrderAndNeverWritesThePassword) {
  IniFile ini;
  ini.LoadFromText("[Mine]\nA=1\n[ToolSettings]\nZuerst=x\nCanBaudrate=250\n[Passwords]\nLastFilePwd=scrambled\n");
  ToolSettingsLoadContext ctx;
  ctx.executablePath = kExe;
  ToolSettings_Load(ini, ctx);
  EXPECT_EQ(ToolSettings.CanBaudrate, 250);
  EXPECT_TRUE(ToolSettings.LastFilePwd.empty());
  ToolSettings.LastFilePwd = "secret";
  ToolSettings_Save(ini, kExe);
  std::string text = ini.ToText();
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_FALSE(ini.ValueExists("Passwords", "LastFilePwd"));
  EXPECT_EQ(ini.Sections()[0], "Mine");
  EXPECT_EQ(ini.Keys("ToolSettings")[0], "Zuerst");
  EXPECT_EQ(ini.ReadString("Directories", "Executable", ""), kExe);
  EXPECT_FALSE(ini.ValueExists("ToolSettings", "DefaultHwProfile"));
  EXPECT_FALSE(ini.ValueExists("Directories", "OurWebSite"));
  EXPECT_EQ(ini.Sections()[1], "ToolSettings");
  EXPECT_TRUE(ini.ValueExists("CanInterface", "CanInterfaceType"));
  std::vector<std::string> keys = ini.Keys("ToolSettings");
  EXPECT_EQ(keys.back(), "DontCareAboutAdminPrivileges");
}

TEST_F(ToolSettingsTest, SaveThenLoadRoundTrips) {
  ToolSettings.CanBaudrate = 1000;
  ToolSettings.ScriptWatchExpr[19] = "a+b";
  ToolSettings.RecentFile[4] = "/x/y.rxb";
  ToolSettings.DataBreakpointMaxValue = -12.5;
  ToolSettings.HarmonizedColours[3] = 0x123456;
  IniFile ini;
  ToolSettings_Save(ini, kExe);
  ToolSettings = ToolSettingsRec();
  ToolSettingsLoadContext ctx;
  ctx.executablePath = kExe;
  ToolSettings_Load(ini, ctx);
  EXPECT_EQ(ToolSettings.CanBaudrate, 1000);
  EXPECT_EQ(ToolSettings.ScriptWatchExpr[19], "a+b");
  EXPECT_EQ(ToolSettings.RecentFile[4], "/x/y.rxb");
  EXPECT_EQ(ToolSettings.DataBreakpointMaxValue, -12.5);
  EXPECT_EQ(ToolSettings.HarmonizedColours[3], 0x123456);
}

// Under a desktop locale that writes ',' the file still holds '.'. Installed C locales are not
// always there; a C++ locale with ',' as its decimal point always is.
namespace {
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST_F(ToolSettingsTest, FloatsUseAPointWhateverTheLocale) {
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {-12.25, "-12.25"}, {3, "3"}, {1.23456, "1.2346"}, {0, "0"}, {-0.00001, "0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatSettingsFloat(c.v), c.text);
  EXPECT_EQ(StringToFloatDef("2.5", 0), 2.5);
  EXPECT_EQ(StringToFloatDef("2,5", 7), 7);
  EXPECT_EQ(StringToFloatDef("", 7), 7);
  ToolSettings.DataBreakpointMinValue = 0.75;
  IniFile ini;
  ToolSettings_Save(ini, kExe);
  EXPECT_EQ(ini.ReadString("LastSession", "DataBreakpointMinValue", ""), "0.75");
  std::setlocale(LC_NUMERIC, savedC.c_str());
  std::locale::global(saved);
}

TEST(JoinPath, SeparatorsAndLimits) {
  EXPECT_STREQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_STREQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_STREQ(JoinPath("/a", "\\b"), "/a\\b");
  EXPECT_STREQ(JoinPath("", "b"), "b");
  EXPECT_STREQ(JoinPath("/abcdef", "gh", 4), "/abc");
  std::string longFolder(600, 'f'), longName(200, 'n');
  std::string joined = JoinPath(longFolder.c_str(), longName.c_str());
  EXPECT_EQ(joined.size(), 400u + 1 + 110u);
}

TEST(ToolSettingsPath, ConfigFolderUnlessAFileSitsBesideTheProgram) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("vistrel_settings_path_" + std::to_string(::getpid()));
  fs::create_directories(root / "bin");
  fs::create_directories(root / "config");
  const std::string bin = (root / "bin").string(), config = (root / "config").string();
  // A fresh build: nothing beside the program, so the settings go to the config folder.
  EXPECT_EQ(ToolSettings_ChoosePath(bin, config), config + "/" + TOOL_SETTINGS_FILE_NAME);
  EXPECT_EQ(ToolSettings_ChoosePath("", config), config + "/" + TOOL_SETTINGS_FILE_NAME);
  // A folder of that name beside the program is not a settings file.
  fs::create_directories(root / "bin" / TOOL_SETTINGS_FILE_NAME);
  EXPECT_EQ(ToolSettings_ChoosePath(bin, config), config + "/" + TOOL_SETTINGS_FILE_NAME);
  fs::remove(root / "bin" / TOOL_SETTINGS_FILE_NAME);
  // A portable install keeps its own file beside the program.
  std::ofstream(root / "bin" / TOOL_SETTINGS_FILE_NAME) << "[ToolSettings]\n";
  EXPECT_EQ(ToolSettings_ChoosePath(bin, config), bin + "/" + TOOL_SETTINGS_FILE_NAME);
  fs::remove_all(root);
}

namespace {
// The log lines written while fn ran.
std::vector<std::string> LoggedWhile(const std::function<void()>& fn) {
  Log_Open();
  TraceHist_Init();
  fn();
  std::vector<std::string> lines;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char buf[400];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    lines.push_back(buf);
  }
  Log_Close();
  return lines;
}
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}
}  // namespace

// A hand-edited file: a value no user of it can take is reset to its default, and the log says
// which and why; a good value beside it is kept.
TEST_F(ToolSettingsTest, OutOfRangeValuesAreResetAndTold) {
  struct Case {
    const char* line;
    int32_t ToolSettingsRec::*field;
    int32_t taken;
  } cases[] = {
      {"CanCmdPortTxId=99999999", &ToolSettingsRec::CanCmdPortTxId, 2032},
      {"CanCmdPortRxId=2048", &ToolSettingsRec::CanCmdPortRxId, 2033},
      {"CanCmdPortTxId=1792", &ToolSettingsRec::CanCmdPortTxId, 1792},
      {"CanCmdPortRxId=-1", &ToolSettingsRec::CanCmdPortRxId, 0xFFFF},
      {"UserSkills=99", &ToolSettingsRec::UserSkills, 2},
      {"UserSkills=0", &ToolSettingsRec::UserSkills, 0},
      {"TransferMedium=42", &ToolSettingsRec::TransferMedium, 1},
      {"TransferMedium=7", &ToolSettingsRec::TransferMedium, 7},
      {"MsgListFontSize=500", &ToolSettingsRec::MsgListFontSize, 9},
      {"ScriptEditorFontSize=0", &ToolSettingsRec::ScriptEditorFontSize, 10},
      {"ScriptDebuggerFontSize=-3", &ToolSettingsRec::ScriptDebuggerFontSize, 11},
      {"ScriptDebuggerFontSize=14", &ToolSettingsRec::ScriptDebuggerFontSize, 14},
      {"HttpServerPort=70000", &ToolSettingsRec::HttpServerPort, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ToolSettings = ToolSettingsRec();
    auto log = LoggedWhile([&] { Load(std::string("[ToolSettings]\n") + c.line + "\n"); });
    EXPECT_EQ(ToolSettings.*c.field, c.taken);
    const std::string value = std::string(c.line).substr(std::string(c.line).find('=') + 1);
    const bool reset = std::to_string(c.taken) != value && !(c.taken == 0xFFFF && value == "-1");
    EXPECT_EQ(Has(log, std::string(c.line) + " is no"), reset);
    if (reset) EXPECT_TRUE(Has(log, "the default " + std::to_string(c.taken) + " is taken")) << c.line;
  }
}

// A cut or binary-damaged file keeps what it can (the recent files among it), says what it did not
// take, and no junk goes back into the file at the next save.
TEST_F(ToolSettingsTest, ADamagedFileKeepsWhatItCanAndTellsWhatItDidNot) {
  const std::string good = "[ToolSettings]\nCanBaudrate=250\n[LastSession]\nRecentFile0=/home/u/a.rxb\nRecentFile1=/home/u/b.rxb\n";
  struct Case {
    const char* what;
    std::string text;
    const char* told;
  } cases[] = {
      {"binary junk in front", std::string("\x01\x7f\xff=\x02\x00zz\n", 9) + good, "not readable (control characters)"},
      {"a key before any section", "junk=1\n" + good, "a key outside any section, not taken: junk=1"},
      {"junk of an earlier save", "[]\n\x03=\x04\n" + good, "a section without a name"},
      {"cut in a line", good + "RecentFile2=/home/u/c.r", "cut (the file ends inside it), not taken: RecentFile2=/home/u/c.r"},
      {"cut in a section name", good + "[MainWin", "cut (the file ends inside it)"},
      {"junk between", "[ToolSettings]\nCanBaudrate=250\n[\x05\x06]\n[LastSession]\nRecentFile0=/home/u/a.rxb\nRecentFile1=/home/u/b.rxb\n",
       "line 3: not readable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolSettings = ToolSettingsRec();
    IniFile ini;
    auto log = LoggedWhile([&] {
      ini.LoadFromText(c.text);
      ToolSettingsLoadContext ctx;
      ctx.executablePath = kExe;
      ToolSettings_Load(ini, ctx);
    });
    EXPECT_EQ(ToolSettings.CanBaudrate, 250);
    EXPECT_EQ(ToolSettings.RecentFile[0], "/home/u/a.rxb");
    EXPECT_EQ(ToolSettings.RecentFile[1], "/home/u/b.rxb");
    EXPECT_EQ(ToolSettings.RecentFile[2], "") << "a cut line is not taken";
    EXPECT_TRUE(Has(log, c.told)) << c.text;
    ToolSettings_Save(ini, kExe);
    const std::string saved = ini.ToText();
    EXPECT_EQ(saved.find("[]"), std::string::npos) << saved;
    for (unsigned char ch : saved) EXPECT_FALSE(ch < 0x20 && ch != '\n') << "junk written back";
    EXPECT_NE(saved.find("RecentFile1=/home/u/b.rxb"), std::string::npos);
  }
}
