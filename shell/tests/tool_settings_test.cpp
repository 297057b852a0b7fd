#include "shell/tool_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <functional>
#include <string>
#include <vector>

#include "can/can_interface_settings.h"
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
  TraceHist_Clear();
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
      {"cut in a section name", good + "[MainWin", "section name without its ']', not taken: [MainWin"},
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

namespace {
// The value a key holds after a load, through its binding in the settings code's own table.
std::string HeldValue(const SettingsKey& k) { return k.IsNumber() ? std::to_string(k.Number()) : k.Text(); }

// A file whose last line (no line end after it) gives the key that value. Directories are only
// read from a file the same program wrote.
std::string FileWithLastLine(const std::string& section, const std::string& key, const std::string& value) {
  std::string head = "[" + section + "]\n";
  if (section == "Directories") head += std::string("Executable=") + kExe + "\n";
  return head + key + "=" + value;
}

struct KeyCase {
  std::string value;      // what the file gives
  std::string expected;   // what the key must hold after the load; "" = its value when the file has none
  bool told;              // the log must name it
};

// Accepted values at the ends of a key's range (or each of its named values, or the longest text it
// holds), and refused ones past them, not a whole number, or too long.
std::vector<KeyCase> CasesOf(const SettingsKey& k, const std::string& existingFile) {
  std::vector<KeyCase> cases;
  if (k.real) {
    cases.push_back({"-2.5", "-2.5", false});
    cases.push_back({"1e300", "1e+300", false});
    cases.push_back({"1,5", "", true});
    cases.push_back({"inf", "", true});
    return cases;
  }
  if (!k.IsNumber()) {
    const bool mustExist = k.name == "CurrFile" || k.name == "CANSimulatorConfig";
    const size_t cap = k.capacity ? k.capacity : 300;
    std::string longest = mustExist ? existingFile : std::string(cap, 'x');
    cases.push_back({longest, longest, false});
    if (k.capacity) cases.push_back({std::string(cap + 7, 'y'), mustExist ? "" : std::string(cap, 'y'), true});
    return cases;
  }
  if (k.min <= k.max) {
    cases.push_back({std::to_string(k.min), std::to_string(k.min), false});
    cases.push_back({std::to_string(k.max), std::to_string(k.max), false});
    if (k.min > INT32_MIN && !k.Takes(int64_t(k.min) - 1)) cases.push_back({std::to_string(int64_t(k.min) - 1), k.clamp ? std::to_string(k.min) : "", true});
    if (k.max < INT32_MAX && !k.Takes(int64_t(k.max) + 1)) cases.push_back({std::to_string(int64_t(k.max) + 1), k.clamp ? std::to_string(k.max) : "", true});
  } else {
    int32_t top = INT32_MIN;
    for (int32_t v : k.also) {
      cases.push_back({std::to_string(v), std::to_string(v), false});
      top = std::max(top, v);
    }
    cases.push_back({std::to_string(int64_t(top) + 1), "", true});
    if (k.also.size() > 1 && !k.Takes(int64_t(k.also[0]) + 1)) cases.push_back({std::to_string(k.also[0] + 1), "", true});
  }
  cases.push_back({"12abc", "", true});
  cases.push_back({"99999999999", k.clamp ? std::to_string(k.max) : "", true});
  return cases;
}

// Finds a key in the table; null when none.
const SettingsKey* KeyIn(const std::vector<ToolSettingsSection>& table, const std::string& section, const std::string& key) {
  for (const ToolSettingsSection& s : table)
    if (strcasecmp(s.name.c_str(), section.c_str()) == 0)
      for (const SettingsKey& k : s.keys)
        if (strcasecmp(k.name.c_str(), key.c_str()) == 0) return &k;
  return nullptr;
}
}  // namespace

// Every key of the settings file, from the settings code's own table: each key the save writes has
// a check there; each is read from a file whose last line (no line end) gives it a value at each
// end of what it may hold (kept, nothing told), past them, not a number, or too long (reset to what
// it holds without the key, pulled to the nearest end, or cut, and told in the log).
TEST_F(ToolSettingsTest, EveryKeyIsCheckedAtItsEndsAndPastThemAndTakenFromAnUnendedLastLine) {
  std::vector<ToolSettingsSection> table =
      ToolSettings_KeyTable(ToolSettings, CanIntfSettings, LanguageCode, TranslationState.testMode);
  IniFile written;
  ToolSettings_Save(written, kExe);
  int keys = 0;
  for (const std::string& section : written.Sections())
    for (const std::string& key : written.Keys(section)) {
      ++keys;
      if (section == "Directories" && key == "Executable") continue;   // which program wrote the file
      EXPECT_NE(KeyIn(table, section, key), nullptr) << "[" << section << "] " << key << " is written but read past the checks";
    }
  EXPECT_GT(keys, 150);

  const std::string existing = (std::filesystem::temp_directory_path() / ("vistrel_settings_" + std::to_string(::getpid()))).string();
  std::ofstream(existing) << "x";
  auto loadAsTheToolDoes = [](const std::string& text) {
    ToolSettings = ToolSettingsRec();
    CanIntfSettings = CanInterfaceSettings();
    LanguageCode = 1;
    TranslationState.testMode = 0;
    IniFile ini;
    ini.LoadFromText(text);
    ToolSettings_ReadEarly(ini);
    ToolSettingsLoadContext ctx;
    ctx.executablePath = kExe;
    ToolSettings_Load(ini, ctx);
    ToolSettings_ReadOpenSubWindows(ini);   // as the main window's first showing does
  };
  for (size_t si = 0; si < table.size(); ++si)
    for (size_t ki = 0; ki < table[si].keys.size(); ++ki) {
      const std::string section = table[si].name;
      const SettingsKey key = table[si].keys[ki];
      if (!key.read && section != "ToolSettings") continue;
      loadAsTheToolDoes("[" + section + "]\n" + (section == "Directories" ? std::string("Executable=") + kExe + "\n" : ""));
      const std::string without = HeldValue(key);
      for (const KeyCase& c : CasesOf(key, existing)) {
        SCOPED_TRACE("[" + section + "] " + key.name + "=" + c.value);
        auto log = LoggedWhile([&] { loadAsTheToolDoes(FileWithLastLine(section, key.name, c.value)); });
        EXPECT_EQ(HeldValue(key), c.expected.empty() ? without : c.expected);
        bool told = false;
        for (const std::string& l : log)
          told |= l.find("Settings file") != std::string::npos && l.find(key.name) != std::string::npos;
        EXPECT_EQ(told, c.told) << ::testing::PrintToString(log);
      }
    }
  std::filesystem::remove(existing);
  SetLanguage(1);
}

// A hand-edited skill level the program's start reads is checked there too: the disclaimer window,
// whose choice then stands, never shows it nor writes it back.
TEST_F(ToolSettingsTest, TheStartsEarlyKeysAreCheckedAndTold) {
  IniFile ini;
  ini.LoadFromText("[ToolSettings]\nUserSkills=99\nLanguage=7\nDontCareAboutAdminPrivileges=1");
  // The start reads them before the log is open: the load tells them, also when the disclaimer's
  // choice stands and it does not read the skill level itself.
  auto log = LoggedWhile([&] {
    ToolSettings_ReadEarly(ini);
    ToolSettingsLoadContext ctx;
    ctx.executablePath = kExe;
    ctx.disclaimerShownThisRun = 1;
    ToolSettings_Load(ini, ctx);
  });
  EXPECT_EQ(ToolSettings.UserSkills, 2);
  EXPECT_EQ(LanguageCode, 1);
  EXPECT_EQ(ToolSettings.DontCareAboutAdminPrivileges, 1);
  EXPECT_TRUE(Has(log, "UserSkills=99 is no skill level"));
  EXPECT_TRUE(Has(log, "Language=7 is no language"));
  int told = 0;
  for (const std::string& l : log) told += l.find("UserSkills=99") != std::string::npos;
  EXPECT_EQ(told, 1);
  IniFile written;
  ToolSettings_Save(written, kExe);
  EXPECT_EQ(written.ReadInteger("ToolSettings", "UserSkills", -1), 2);
}
