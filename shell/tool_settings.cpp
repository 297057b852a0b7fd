#include "shell/tool_settings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <strings.h>
#include <vector>

#include "can/can_interface_settings.h"
#include "terminal/host/sim_host.h"
#include "platform/file_path.h"
#include "platform/ini_file.h"
#include "platform/settings_keys.h"
#include "platform/user_folders.h"
#include "shell/program_start.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/trace_history.h"

ToolSettingsRec ToolSettings;

namespace {
std::string settingsPath;

using Key = SettingsKey;

constexpr int32_t kAnyBits = INT32_MAX;   // option bits: any non-negative value

Key Int(const std::string& name, int32_t& v, int32_t min, int32_t max, const std::string& why = "") {
  return SettingsInt(name, v, min, max, why);
}
Key Flag(const std::string& name, int32_t& v) { return SettingsInt(name, v, 0, 1, "no switch (0 off, 1 on)"); }
Key Text(const std::string& name, std::string& v, size_t cap, bool read = true, bool write = true) {
  Key k = SettingsText(name, v, cap);
  k.read = read;
  k.write = write;
  return k;
}

std::string Cut(std::string s, size_t cap) {
  if (cap && s.size() > cap) s.resize(cap);
  return s;
}

// The bit rates (kbit/s) the tool's CAN lists offer, the CAN FD data rates and the serial rates.
const std::vector<int32_t> kCanRates = {10, 20, 33, 50, 83, 100, 125, 250, 500, 666, 667, 800, 1000};
const std::vector<int32_t> kCanFdRates = {0, 1000, 2000, 4000, 5000, 8000};
const std::vector<int32_t> kSerialRates = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800};

Key FontSize(const std::string& name, int32_t& v) { return Int(name, v, 4, 72, "no font size (4 to 72 points)"); }
Key CanId11(const std::string& name, int32_t& v) {
  Key k = Int(name, v, 0, 0x7FF, "no 11-bit CAN identifier");
  k.also = {0xFFFF, -1};   // the port is off
  return k;
}

// The keys of [ToolSettings] in the order the file holds them. The command-port check, the
// speaker flag and the watch table reset happen around this list in the load.
std::vector<Key> ToolSettingsKeys(ToolSettingsRec& s) {
  std::vector<Key> k = {SettingsChoice("CanBaudrate", s.CanBaudrate, kCanRates, "no CAN bit rate"),
                        SettingsChoice("Can_FD_Bitrate", s.Can_FD_Bitrate, kCanFdRates, "no CAN FD data bit rate"),
                        CanId11("CanCmdPortRxId", s.CanCmdPortRxId), CanId11("CanCmdPortTxId", s.CanCmdPortTxId)};
  for (int i = 0; i < TOOL_TRACE_EXCLUDES; ++i)
    // An identifier with its flag and bus bits above the 29 bits (bit 29 extended, bits 30.. the bus).
    k.push_back(Int("TraceExcludeCanID" + std::to_string(i), s.TraceExcludeCanID[i], -1, INT32_MAX, "no CAN identifier"));
  for (Key key : {Int("SerialIntfNr", s.SerialIntfNr, 0, 255),
                  SettingsChoice("SerialBaudrate", s.SerialBaudrate, kSerialRates, "no serial bit rate"),
                  Text("SerialDevice", s.SerialDevice, 255),
                  Int("TerminalNodeID", s.TerminalNodeID, 1, 127, "no CANopen node number"),
                  Int("SimulatedNodeID", s.SimulatedNodeID, 1, 127, "no CANopen node number"),
                  SettingsChoice("TransferMedium", s.TransferMedium, {1, 2, 7},
                                 "no connection medium (1 CAN, 2 serial port, 7 UDP)"),
                  Text("RemoteIP", s.RemoteIP, 40), Text("LocalIP", s.LocalIP, 40),
                  Int("RemoteSerialNumber", s.RemoteSerialNumber, -1, INT32_MAX),
                  Text("DhcpMacBlock", s.DhcpMacBlock, 20),
                  Int("roziVOZServerOptions", s.roziVOZServerOptions, 0, kAnyBits),
                  Int("roziVOZClientOptions", s.roziVOZClientOptions, 0, kAnyBits), Flag("MarkEditedLine", s.MarkEditedLine),
                  Flag("MarkAllAreas", s.MarkAllAreas),
                  Int("EnableSpeaker", s.EnableSpeaker, 0, 2, "no beeper output (0 none, 1 sound, 2 MIDI)"),
                  Flag("EmulateHttpServer", s.EmulateHttpServer), Text("HttpServerAddress", s.HttpServerAddress, 40),
                  Int("HttpServerPort", s.HttpServerPort, 1, 65535, "no TCP port"),
                  Text("HttpUserPasswordHash", s.HttpUserPasswordHash, 100),
                  Text("HttpServicePasswordHash", s.HttpServicePasswordHash, 100),
                  Int("CANdbImportOptions", s.CANdbImportOptions, 0, kAnyBits),
                  Flag("CANdbGraphPreview", s.CANdbGraphPreview),
                  Int("CANdbGraphPrevX1", s.CANdbGraphPrevX1, -32768, 32767),
                  Int("CANdbGraphPrevY1", s.CANdbGraphPrevY1, -32768, 32767),
                  Text("DefaultHwProfile", s.DefaultHwProfile, 80, true, false),
                  Flag("ShowIntprMessages", s.ShowIntprMessages), Flag("ShowPageSwitchTrace", s.ShowPageSwitchTrace),
                  Flag("ShowCanDrMessages", s.ShowCanDrMessages), Flag("ShowCanPrMessages", s.ShowCanPrMessages),
                  Flag("ShowTransMessages", s.ShowTransMessages), Flag("ShowRxFrames", s.ShowRxFrames),
                  Flag("ShowTxFrames", s.ShowTxFrames), Flag("ShowErrorFrames", s.ShowErrorFrames),
                  Flag("UseDecimalFrameIDs", s.UseDecimalFrameIDs),
                  Flag("AddCommentsInFrameDisplay", s.AddCommentsInFrameDisplay),
                  Text("MsgListFontName", s.MsgListFontName, 80), FontSize("MsgListFontSize", s.MsgListFontSize),
                  Flag("ShowVarValuesInDefinitionTable", s.ShowVarValuesInDefinitionTable),
                  Flag("EditorSnapToGrid", s.EditorSnapToGrid), Flag("EditorShowGrid", s.EditorShowGrid),
                  Flag("EditorAlertOnDifferentScreenSize", s.EditorAlertOnDifferentScreenSize),
                  Flag("ScriptEditorSyntaxHighlight", s.ScriptEditorSyntaxHighlight),
                  Int("ScriptEditorDebuggerWidth", s.ScriptEditorDebuggerWidth, 0, 4000, "no panel width (0 to 4000 pixels)"),
                  Int("ScriptEditorTabWidth", s.ScriptEditorTabWidth, 1, 16, "no tab width (1 to 16 characters)"),
                  Flag("ScriptEditorClassicTabKey", s.ScriptEditorClassicTabKey),
                  Text("ScriptEditorFontName", s.ScriptEditorFontName, 80),
                  Text("ScriptDebuggerFontName", s.ScriptDebuggerFontName, 80),
                  FontSize("ScriptEditorFontSize", s.ScriptEditorFontSize),
                  FontSize("ScriptDebuggerFontSize", s.ScriptDebuggerFontSize),
                  Int("ScriptEditorLineHeightInPixels", s.ScriptEditorLineHeightInPixels, 0, 200,
                      "no line height (0 automatic, up to 200 pixels)")})
    k.push_back(key);
  for (int i = 0; i < TOOL_WATCHES; ++i) {
    k.push_back(Text("ScriptWatchExpr" + std::to_string(i), s.ScriptWatchExpr[i], 255));
    k.push_back(Int("ScriptWatchFlags" + std::to_string(i), s.ScriptWatchFlags[i], 0, kAnyBits));
  }
  k.push_back(Text("CanLoggerDirectory", s.CanLoggerDirectory, 255));
  k.push_back(Text("PlayedLogfileName", s.PlayedLogfileName, 255));
  for (int n = 1; n <= 4; ++n)
    for (int bus = 0; bus < 2; ++bus)
      k.push_back(Int("LogfilePlayerChannelsForCAN" + std::to_string(bus + 1) + "_" + std::to_string(n),
                      s.LogfilePlayerChannels[bus][n - 1], 0, 255, "no log channel number"));
  k.push_back(Text("LogfilePlayerRejectList", s.LogfilePlayerRejectList, 255));
  for (int i = 0; i < 4; ++i) k.push_back(Text("SimAnalogInput" + std::to_string(i), s.SimAnalogInput[i], 255));
  return k;
}

// The keys the program's start reads before the main window: they are written by the save, and
// UserSkills is also read by the load unless the disclaimer's choice stands.
std::vector<Key> EarlyKeys(ToolSettingsRec& s, int32_t& language, int32_t& testMode) {
  Key skills = Int("UserSkills", s.UserSkills, 0, 2, "no skill level (0 novice, 1 intermediate, 2 expert)");
  skills.read = false;
  Key lang = SettingsChoice("Language", language, {1, 33, 49}, "no language of the tool (1 English, 33 French, 49 German)");
  lang.read = false;
  Key test = Flag("LanguageTestMode", testMode);
  test.read = false;
  Key admin = Flag("DontCareAboutAdminPrivileges", s.DontCareAboutAdminPrivileges);
  admin.read = false;
  return {lang, test, skills, admin};
}

std::vector<Key> DirectoryKeys(ToolSettingsRec& s) {
  return {Text("Icons", s.Icons, 511),
          Text("ScriptIncludes", s.ScriptIncludes, 511),
          Text("AudioFiles", s.AudioFiles, 255),
          Text("Programs", s.Programs, 511),
          Text("Fonts", s.Fonts, 255),
          Text("HelpFile", s.HelpFile, 255),
          Text("Browser", s.Browser, 510),
          Text("FontEditor", s.FontEditor, 255),
          Text("CANopenEDS", s.CANopenEDS, 255),
          Text("AUTOSAR_XML", s.AUTOSAR_XML, 255),
          Text("LoggerUtil", s.LoggerUtil, 255),
          Text("SimulatedMC", s.SimulatedMC, 255),
          Text("SimulatorBackgrounds", s.SimulatorBackgrounds, 511),
          Text("OurWebSite", s.OurWebSite, 255, true, false),
          Text("ScriptHelpBase", s.ScriptHelpBase, 255, true, false),
          Text("UpdateCheckPage", s.UpdateCheckPage, 255, true, false)};
}

// The window's place is pulled onto the desktop (its nearest end), so that it can be grabbed.
std::vector<Key> MainWindowKeys(ToolSettingsRec& s) {
  Key left = Int("Left", s.Left, DesktopArea.left - 5, DesktopArea.right - 32, "off the desktop");
  Key top = Int("Top", s.Top, DesktopArea.top - 5, DesktopArea.bottom - 32, "off the desktop");
  left.clamp = top.clamp = true;
  return {left, top, Int("Width", s.Width, 64, 16384, "no window width"), Int("Height", s.Height, 64, 16384, "no window height"),
          Flag("MiniPagePreview", s.MiniPagePreview),
          Flag("AllowSideEffectsInPagePreview", s.AllowSideEffectsInPagePreview),
          Int("CANdbSplitX", s.CANdbSplitX, 0, 16384, "no pane width"), Flag("CANdbUseTreeView", s.CANdbUseTreeView),
          Text("CANdbSearchString", s.CANdbSearchString, 255)};
}

std::vector<Key> ColourKeys(ToolSettingsRec& s) {
  static const char* const names[7] = {"Foreground_Day",   "Background_Day",    "Foreground_Night", "Background_Night",
                                       "ButtonForeground", "ButtonBackground1", "ButtonBackground2"};
  std::vector<Key> k;
  for (int i = 0; i < 7; ++i) k.push_back(Int(names[i], s.HarmonizedColours[i], INT32_MIN, INT32_MAX));   // any tColor
  return k;
}

std::vector<Key> SubWindowKeys(ToolSettingsRec& s) {
  return {Flag("WatchWindow", s.WatchWindow), Flag("TsCmdWindow", s.TsCmdWindow), Flag("LcdEmuWindow", s.LcdEmuWindow)};
}

// [LastSession]: the current and recent files (a current file that is gone gives way to the
// default one), the CAN simulator's files and the data breakpoint's place.
std::vector<Key> LastSessionKeys(ToolSettingsRec& s) {
  std::vector<Key> k = {Text("CurrFile", s.CurrFile, 511)};
  for (int i = 0; i < TOOL_RECENT_FILES; ++i) k.push_back(Text("RecentFile" + std::to_string(i), s.RecentFile[i], 511));
  k.push_back(Text("CANSimulatorConfig", s.CANSimulatorConfig, 511));
  for (int i = 0; i < TOOL_SIM_RECENT_FILES; ++i)
    k.push_back(Text("CANSimulatorRecentFile" + std::to_string(i), s.CANSimulatorRecentFile[i], 511));
  k.push_back(Int("CANSimulatorOptions", s.CANSimulatorOptions, 0, kAnyBits));
  k.push_back(Text("DataBreakpointOnVarName", s.DataBreakpointOnVarName, 40));
  for (auto [name, value] : {std::pair<const char*, double*>{"DataBreakpointMinValue", &s.DataBreakpointMinValue},
                             {"DataBreakpointMaxValue", &s.DataBreakpointMaxValue}}) {
    Key k2 = SettingsReal(name, *value);
    k2.write = false;   // the save writes "#0.####"
    k.push_back(k2);
  }
  return k;
}

std::vector<std::string> earlyProblems;

std::string ExecutableFolder(const std::string& exePath) {
  size_t slash = exePath.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : exePath.substr(0, slash);
}

bool FileExists(const std::string& path) { return !path.empty() && Plat_FileExists(path.c_str()); }

std::string WithoutTrailingSeparator(std::string s) {
  if (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}
}  // namespace

namespace {
// The file's name as the log tells it.
const char* FileName(const IniFile& ini) { return ini.Path().empty() ? TOOL_SETTINGS_FILE_NAME : ini.Path().c_str(); }

void Tell(const IniFile& ini, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) LogMessage(LOG_WARNING, "Settings file \"%s\": %s.", FileName(ini), p.c_str());
}

// Reads a section's keys through their checks and tells what was not taken as it stood.
void ReadSection(const IniFile& ini, const char* section, const std::vector<Key>& keys, const std::vector<Key>& defaults) {
  Tell(ini, SettingsKeys_Read(ini, section, keys, defaults));
}

// One early key read through its check (they are marked not to be read with their section).
void ReadEarlyKey(const IniFile& ini, const Key& key, const Key& def, std::vector<std::string>* problems) {
  if (!ini.ValueExists("ToolSettings", key.name)) return;
  std::string problem;
  key.SetNumber(SettingsKey_Check(key, ini.ReadString("ToolSettings", key.name, ""), def.Number(), &problem));
  if (!problem.empty()) problems->push_back(problem);
}

}  // namespace

std::vector<ToolSettingsSection> ToolSettings_KeyTable(ToolSettingsRec& s, CanInterfaceSettings& can, int32_t& language,
                                                       int32_t& testMode) {
  std::vector<ToolSettingsSection> t = {{"CanInterface", CanInterfaceKeys(can)},
                                        {"ToolSettings", ToolSettingsKeys(s)},
                                        {"Directories", DirectoryKeys(s)},
                                        {"MainWindow", MainWindowKeys(s)},
                                        {"HarmonizedColours", ColourKeys(s)},
                                        {"OpenSubWindows", SubWindowKeys(s)},
                                        {"LastSession", LastSessionKeys(s)}};
  for (const Key& k : EarlyKeys(s, language, testMode)) t[1].keys.push_back(k);
  return t;
}

void ToolSettings_ReadEarly(const IniFile& ini) {
  ToolSettingsRec defaults;
  int32_t defaultLanguage = 1, defaultTestMode = 0;
  std::vector<Key> keys = EarlyKeys(ToolSettings, LanguageCode, TranslationState.testMode);
  std::vector<Key> defs = EarlyKeys(defaults, defaultLanguage, defaultTestMode);
  earlyProblems.clear();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].name != "LanguageTestMode") ReadEarlyKey(ini, keys[i], defs[i], &earlyProblems);
  // The log is not open yet this early: the load, which runs once it is, tells them.
}

void ToolSettings_ReadOpenSubWindows(const IniFile& ini) {
  ToolSettingsRec defaults;
  ToolSettingsRec& s = ToolSettings;
  s.WatchWindow = defaults.WatchWindow;
  s.TsCmdWindow = defaults.TsCmdWindow;
  s.LcdEmuWindow = defaults.LcdEmuWindow;
  ReadSection(ini, "OpenSubWindows", SubWindowKeys(s), SubWindowKeys(defaults));
}

void ToolSettings_Load(const IniFile& ini, const ToolSettingsLoadContext& ctx) {
  ToolSettingsRec& s = ToolSettings;
  ToolSettingsRec defaults;
  // A damaged or hand-edited file is read as far as it goes; what it gave that was not taken, and
  // each value outside what its key can hold (reset to its default), is told in the log.
  for (const std::string& problem : ini.LoadProblems())
    LogMessage(LOG_WARNING, "Settings file \"%s\", %s.", FileName(ini), problem.c_str());
  Tell(ini, ReadCanInterfaceSection(ini, CanIntfSettings));
  for (auto& w : s.ScriptWatchExpr) w.clear();
  for (auto& f : s.ScriptWatchFlags) f = 0;
  ReadSection(ini, "ToolSettings", ToolSettingsKeys(s), ToolSettingsKeys(defaults));
  // The command port's identifiers are 11-bit ones (0xFFFF, also written -1: the port is off).
  if (s.CanCmdPortRxId == -1) s.CanCmdPortRxId = 0xFFFF;
  if (s.CanCmdPortTxId == -1) s.CanCmdPortTxId = 0xFFFF;
  if (s.CanCmdPortRxId == s.CanCmdPortTxId) {
    s.CanCmdPortRxId = 2033;
    s.CanCmdPortTxId = 2032;
  }
  s.SpeakerWanted = s.EnableSpeaker != 0;
  // The terminal model taken when an application names none the tool knows.
  std::snprintf(DefaultHardwareName, sizeof DefaultHardwareName, "%s", s.DefaultHwProfile.c_str());
  {
    int32_t defaultLanguage = 1, defaultTestMode = 0;
    std::vector<Key> keys = EarlyKeys(s, LanguageCode, TranslationState.testMode);
    std::vector<Key> defs = EarlyKeys(defaults, defaultLanguage, defaultTestMode);
    std::vector<std::string> problems;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].name == "LanguageTestMode") ReadEarlyKey(ini, keys[i], defs[i], &problems);
      // The skill level chosen in the disclaimer window of this run stands.
      if (keys[i].name == "UserSkills" && !ctx.disclaimerShownThisRun) ReadEarlyKey(ini, keys[i], defs[i], &problems);
    }
    // What the program's start found is told here, once.
    for (const std::string& p : problems)
      if (std::find(earlyProblems.begin(), earlyProblems.end(), p) == earlyProblems.end()) earlyProblems.push_back(p);
    Tell(ini, earlyProblems);
    earlyProblems.clear();
  }

  // An old file password stood here in a reversible form. It is not taken over: the key is
  // dropped at the next save and the password is asked again when a file needs it.
  s.LastFilePwd.clear();

  // What comes with the program (help pages, device photos) lies beside it; what the user makes
  // (applications, icons, fonts, the simulated memory card ...) lies in the user's data folder.
  std::string folder = ExecutableFolder(ctx.executablePath);
  std::string data = ctx.dataFolder.empty() ? folder : ctx.dataFolder;
  auto sub = [&](const char* name, int cap) { return std::string(JoinPath(folder.c_str(), name, cap)); };
  auto own = [&](const char* name, int cap) { return std::string(JoinPath(data.c_str(), name, cap)); };
  s.Icons = own("icons", 511);
  s.Programs = own("programs", 511);
  s.ScriptIncludes = own("include", 511);
  s.AudioFiles = own("audio", 255);
  s.SimulatorBackgrounds = sub("backgrounds", 511);
  s.SimulatedMC = own("sim_mc", 255);
  s.Fonts = own("fonts", 255);
  s.HelpFile = sub("help", 255);
  s.CANopenEDS = own("eds", 255);
  // The companion tools are found by their own registration when these are empty.
  s.FontEditor.clear();
  s.LoggerUtil.clear();
  s.OurWebSite = "https://www.orv-systems.example/";
  s.ScriptHelpBase = "https://www.orv-systems.example/help/";
  s.UpdateCheckPage = "https://www.orv-systems.example/update/";
  std::string stored = ini.ReadString("Directories", "Executable", ctx.executablePath);
  if (strcasecmp(stored.c_str(), ctx.executablePath.c_str()) == 0) {
    ReadSection(ini, "Directories", DirectoryKeys(s), DirectoryKeys(s));
  } else if (!stored.empty()) {
    LogMessage(LOG_WARNING, "Wrong 'name of executable': %s vs %s !", stored.c_str(), ctx.executablePath.c_str());
  }

  ReadSection(ini, "MainWindow", MainWindowKeys(s), MainWindowKeys(defaults));
  ReadSection(ini, "HarmonizedColours", ColourKeys(s), ColourKeys(defaults));

  std::string defaultFile = WithoutTrailingSeparator(s.Programs) + "/default.rxb";
  // Without a file of its own the set-up goes into the user's data folder, not onto the simulated
  // memory card, whose files the terminal's scripts and web pages see (and may change).
  std::string defaultSim = WithoutTrailingSeparator(data) + "/CANsimulatorConfig.csv";
  s.CurrFile = defaultFile;
  for (auto& f : s.RecentFile) f.clear();
  for (auto& f : s.CANSimulatorRecentFile) f.clear();
  ReadSection(ini, "LastSession", LastSessionKeys(s), LastSessionKeys(defaults));
  if (!FileExists(s.CurrFile)) s.CurrFile = defaultFile;
  if (!FileExists(s.CANSimulatorConfig)) s.CANSimulatorConfig = defaultSim;
  // The breakpoint's place and range come back; it stays off until the range dialog or Run arms it.
  std::snprintf(DataBreakpoint.name, sizeof DataBreakpoint.name, "%s", s.DataBreakpointOnVarName.c_str());
  DataBreakpoint.minimum = s.DataBreakpointMinValue;
  DataBreakpoint.maximum = s.DataBreakpointMaxValue;
  DataBreakpoint.state = 0;
}

void ToolSettings_Save(IniFile& ini, const std::string& executablePath) {
  ToolSettingsRec& s = ToolSettings;
  // Identifiers excluded while the terminal ran are kept: the trace history's list is the current one.
  if (TraceHist_ExcludedLoaded())
    for (int i = 0; i < TOOL_TRACE_EXCLUDES; ++i) s.TraceExcludeCanID[i] = TraceHist_GetExcluded(i);
  WriteCanInterfaceSection(ini, CanIntfSettings);
  SettingsKeys_Write(ini, "ToolSettings", ToolSettingsKeys(s));
  SettingsKeys_Write(ini, "ToolSettings", EarlyKeys(s, LanguageCode, TranslationState.testMode));

  ini.DeleteKey("Passwords", "LastFilePwd");

  ini.WriteString("Directories", "Executable", executablePath);
  SettingsKeys_Write(ini, "Directories", DirectoryKeys(s));
  SettingsKeys_Write(ini, "MainWindow", MainWindowKeys(s));
  SettingsKeys_Write(ini, "HarmonizedColours", ColourKeys(s));
  SettingsKeys_Write(ini, "OpenSubWindows", SubWindowKeys(s));

  std::vector<Key> last = LastSessionKeys(s);
  SettingsKeys_Write(ini, "LastSession", last);
  ini.WriteString("LastSession", "CurrFile", s.FileBeforeScriptSwitch.empty() ? s.CurrFile : s.FileBeforeScriptSwitch);
  ini.WriteString("LastSession", "DataBreakpointMinValue", FormatSettingsFloat(s.DataBreakpointMinValue));
  ini.WriteString("LastSession", "DataBreakpointMaxValue", FormatSettingsFloat(s.DataBreakpointMaxValue));
}

const char* ToolSettings_Path() {
  if (settingsPath.empty()) {
    ToolSettings_SetPath(ToolSettings_ChoosePath(Plat_ExecutableDir(), Plat_UserConfigDir()));
  }
  return settingsPath.c_str();
}

std::string ToolSettings_ChoosePath(const std::string& programFolder, const std::string& configFolder) {
  std::error_code ec;
  if (!programFolder.empty()) {
    std::string beside = programFolder + "/" + TOOL_SETTINGS_FILE_NAME;
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  return configFolder + "/" + TOOL_SETTINGS_FILE_NAME;
}

void ToolSettings_SetPath(const std::string& path) { settingsPath = Cut(path, 255); }

IniFile& ToolSettings_File() {
  static IniFile file;
  return file;
}

void ToolSettings_ReloadFile() {
  IniFile& f = ToolSettings_File();
  f.Load(ToolSettings_Path());
}

const char* JoinPath(const char* folder, const char* name, int maxlen) {
  static char buf[512];
  std::string f = folder ? std::string(folder).substr(0, 400) : std::string();
  std::string n = name ? std::string(name).substr(0, 111) : std::string();
  std::string out = f;
  if (!f.empty() && f.back() != '/' && f.back() != '\\' && !n.empty() && n[0] != '/' && n[0] != '\\') out += '/';
  out += n;
  size_t limit = (maxlen >= 0 && maxlen <= 511) ? size_t(maxlen) : 511;
  if (out.size() > limit) out.resize(limit);
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return buf;
}

double StringToFloatDef(const std::string& text, double def) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return def;
  std::istringstream in(text.substr(b));
  in.imbue(std::locale::classic());
  double d;
  in >> d;
  if (!in.fail() && (in >> std::ws).eof() && std::isfinite(d)) return d;
  return def;
}

std::string FormatSettingsFloat(double value) {
  if (!std::isfinite(value)) value = 0;
  // printf would honour LC_NUMERIC; the classic stream locale always writes '.'.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed);
  out.precision(4);
  out << value;
  std::string s = out.str();
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

int32_t ToolSettings_TraceExcludeCanId(int index) {
  if (index < 0 || index >= TOOL_TRACE_EXCLUDES) return -1;
  return ToolSettings.TraceExcludeCanID[index];
}

const CanInterfaceSettings* ToolSettings_CanInterface() { return &CanIntfSettings; }

int ToolSettings_EnableSpeaker() { return ToolSettings.EnableSpeaker; }
void ToolSettings_SetEnableSpeaker(int choice) {
  ToolSettings.EnableSpeaker = choice;
  ToolSettings.SpeakerWanted = choice != 0;
}
