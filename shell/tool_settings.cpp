#include "shell/tool_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <strings.h>
#include <tuple>
#include <vector>

#include "can/can_interface_settings.h"
#include "terminal/host/sim_host.h"
#include "platform/file_path.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "shell/program_start.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/trace_history.h"

ToolSettingsRec ToolSettings;

namespace {
std::string settingsPath;

// One key of a section: an integer or a text of a fixed capacity (0 = no limit).
struct Key {
  std::string name;
  int32_t* number;
  std::string* text;
  size_t capacity;
  bool read, write;
};

Key Int(const std::string& name, int32_t& v, bool read = true, bool write = true) {
  return {name, &v, nullptr, 0, read, write};
}
Key Text(const std::string& name, std::string& v, size_t cap, bool read = true, bool write = true) {
  return {name, nullptr, &v, cap, read, write};
}

std::string Cut(std::string s, size_t cap) {
  if (cap && s.size() > cap) s.resize(cap);
  return s;
}

// The keys of [ToolSettings] in the order the file holds them. The command-port check, the
// speaker flag and the watch table reset happen around this list in the load.
std::vector<Key> ToolSettingsKeys(ToolSettingsRec& s) {
  std::vector<Key> k = {Int("CanBaudrate", s.CanBaudrate), Int("Can_FD_Bitrate", s.Can_FD_Bitrate),
                        Int("CanCmdPortRxId", s.CanCmdPortRxId), Int("CanCmdPortTxId", s.CanCmdPortTxId)};
  for (int i = 0; i < TOOL_TRACE_EXCLUDES; ++i)
    k.push_back(Int("TraceExcludeCanID" + std::to_string(i), s.TraceExcludeCanID[i]));
  for (Key key : {Int("SerialIntfNr", s.SerialIntfNr), Int("SerialBaudrate", s.SerialBaudrate),
                  Text("SerialDevice", s.SerialDevice, 255),
                  Int("TerminalNodeID", s.TerminalNodeID), Int("SimulatedNodeID", s.SimulatedNodeID),
                  Int("TransferMedium", s.TransferMedium), Text("RemoteIP", s.RemoteIP, 40),
                  Text("LocalIP", s.LocalIP, 40), Int("RemoteSerialNumber", s.RemoteSerialNumber),
                  Text("DhcpMacBlock", s.DhcpMacBlock, 20),
                  Int("roziVOZServerOptions", s.roziVOZServerOptions),
                  Int("roziVOZClientOptions", s.roziVOZClientOptions), Int("MarkEditedLine", s.MarkEditedLine),
                  Int("MarkAllAreas", s.MarkAllAreas), Int("EnableSpeaker", s.EnableSpeaker),
                  Int("EmulateHttpServer", s.EmulateHttpServer), Text("HttpServerAddress", s.HttpServerAddress, 40),
                  Int("HttpServerPort", s.HttpServerPort),
                  Text("HttpUserPasswordHash", s.HttpUserPasswordHash, 100),
                  Text("HttpServicePasswordHash", s.HttpServicePasswordHash, 100),
                  Int("CANdbImportOptions", s.CANdbImportOptions),
                  Int("CANdbGraphPreview", s.CANdbGraphPreview), Int("CANdbGraphPrevX1", s.CANdbGraphPrevX1),
                  Int("CANdbGraphPrevY1", s.CANdbGraphPrevY1),
                  Text("DefaultHwProfile", s.DefaultHwProfile, 80, true, false),
                  Int("ShowIntprMessages", s.ShowIntprMessages), Int("ShowPageSwitchTrace", s.ShowPageSwitchTrace),
                  Int("ShowCanDrMessages", s.ShowCanDrMessages), Int("ShowCanPrMessages", s.ShowCanPrMessages),
                  Int("ShowTransMessages", s.ShowTransMessages), Int("ShowRxFrames", s.ShowRxFrames),
                  Int("ShowTxFrames", s.ShowTxFrames), Int("ShowErrorFrames", s.ShowErrorFrames),
                  Int("UseDecimalFrameIDs", s.UseDecimalFrameIDs),
                  Int("AddCommentsInFrameDisplay", s.AddCommentsInFrameDisplay),
                  Text("MsgListFontName", s.MsgListFontName, 80), Int("MsgListFontSize", s.MsgListFontSize),
                  Int("ShowVarValuesInDefinitionTable", s.ShowVarValuesInDefinitionTable),
                  Int("EditorSnapToGrid", s.EditorSnapToGrid), Int("EditorShowGrid", s.EditorShowGrid),
                  Int("EditorAlertOnDifferentScreenSize", s.EditorAlertOnDifferentScreenSize),
                  Int("ScriptEditorSyntaxHighlight", s.ScriptEditorSyntaxHighlight),
                  Int("ScriptEditorDebuggerWidth", s.ScriptEditorDebuggerWidth),
                  Int("ScriptEditorTabWidth", s.ScriptEditorTabWidth),
                  Int("ScriptEditorClassicTabKey", s.ScriptEditorClassicTabKey),
                  Text("ScriptEditorFontName", s.ScriptEditorFontName, 80),
                  Text("ScriptDebuggerFontName", s.ScriptDebuggerFontName, 80),
                  Int("ScriptEditorFontSize", s.ScriptEditorFontSize),
                  Int("ScriptDebuggerFontSize", s.ScriptDebuggerFontSize),
                  Int("ScriptEditorLineHeightInPixels", s.ScriptEditorLineHeightInPixels)})
    k.push_back(key);
  for (int i = 0; i < TOOL_WATCHES; ++i) {
    k.push_back(Text("ScriptWatchExpr" + std::to_string(i), s.ScriptWatchExpr[i], 255));
    k.push_back(Int("ScriptWatchFlags" + std::to_string(i), s.ScriptWatchFlags[i]));
  }
  k.push_back(Text("CanLoggerDirectory", s.CanLoggerDirectory, 255));
  k.push_back(Text("PlayedLogfileName", s.PlayedLogfileName, 255));
  for (int n = 1; n <= 4; ++n)
    for (int bus = 0; bus < 2; ++bus)
      k.push_back(Int("LogfilePlayerChannelsForCAN" + std::to_string(bus + 1) + "_" + std::to_string(n),
                      s.LogfilePlayerChannels[bus][n - 1]));
  k.push_back(Text("LogfilePlayerRejectList", s.LogfilePlayerRejectList, 255));
  for (int i = 0; i < 4; ++i) k.push_back(Text("SimAnalogInput" + std::to_string(i), s.SimAnalogInput[i], 255));
  return k;
}

void ReadKeys(const IniFile& ini, const char* section, const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (!k.read) continue;
    if (k.number) *k.number = ini.ReadInteger(section, k.name, *k.number);
    else *k.text = Cut(ini.ReadString(section, k.name, *k.text), k.capacity);
  }
}

void WriteKeys(IniFile& ini, const char* section, const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (!k.write) continue;
    if (k.number) ini.WriteInteger(section, k.name, *k.number);
    else ini.WriteString(section, k.name, *k.text);
  }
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

std::vector<Key> MainWindowKeys(ToolSettingsRec& s) {
  return {Int("Left", s.Left), Int("Top", s.Top), Int("Width", s.Width), Int("Height", s.Height),
          Int("MiniPagePreview", s.MiniPagePreview),
          Int("AllowSideEffectsInPagePreview", s.AllowSideEffectsInPagePreview),
          Int("CANdbSplitX", s.CANdbSplitX), Int("CANdbUseTreeView", s.CANdbUseTreeView),
          Text("CANdbSearchString", s.CANdbSearchString, 255)};
}

std::vector<Key> ColourKeys(ToolSettingsRec& s) {
  static const char* const names[7] = {"Foreground_Day",   "Background_Day",    "Foreground_Night", "Background_Night",
                                       "ButtonForeground", "ButtonBackground1", "ButtonBackground2"};
  std::vector<Key> k;
  for (int i = 0; i < 7; ++i) k.push_back(Int(names[i], s.HarmonizedColours[i]));
  return k;
}

std::vector<Key> SubWindowKeys(ToolSettingsRec& s) {
  return {Int("WatchWindow", s.WatchWindow), Int("TsCmdWindow", s.TsCmdWindow), Int("LcdEmuWindow", s.LcdEmuWindow)};
}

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

void ToolSettings_Load(const IniFile& ini, const ToolSettingsLoadContext& ctx) {
  ToolSettingsRec& s = ToolSettings;
  ReadCanInterfaceSection(ini, CanIntfSettings);
  for (auto& w : s.ScriptWatchExpr) w.clear();
  for (auto& f : s.ScriptWatchFlags) f = 0;
  // A damaged or hand-edited file is read as far as it goes; what it gave that was not taken, and
  // each value outside what its user can take (reset to its default), is told in the log.
  const char* file = ini.Path().empty() ? TOOL_SETTINGS_FILE_NAME : ini.Path().c_str();
  for (const std::string& problem : ini.LoadProblems())
    LogMessage(LOG_WARNING, "Settings file \"%s\", %s.", file, problem.c_str());
  const ToolSettingsRec defaults;
  auto reset = [&](const char* key, int32_t& value, int32_t def, const char* why) {
    LogMessage(LOG_WARNING, "Settings file \"%s\": %s=%ld %s; the default %ld is taken.", file, key, long(value), why, long(def));
    value = def;
  };
  ReadKeys(ini, "ToolSettings", ToolSettingsKeys(s));
  // The command port's identifiers are 11-bit ones (0xFFFF: the port is off).
  for (auto [key, value, def] : {std::tuple<const char*, int32_t*, int32_t>{"CanCmdPortRxId", &s.CanCmdPortRxId, defaults.CanCmdPortRxId},
                                 {"CanCmdPortTxId", &s.CanCmdPortTxId, defaults.CanCmdPortTxId}}) {
    if (*value == -1) *value = 0xFFFF;
    if ((*value < 0 || *value > 0x7FF) && *value != 0xFFFF) reset(key, *value, def, "is no 11-bit CAN identifier");
  }
  if (s.CanCmdPortRxId == s.CanCmdPortTxId) {
    s.CanCmdPortRxId = 2033;
    s.CanCmdPortTxId = 2032;
  }
  if (s.TransferMedium != 1 && s.TransferMedium != 2 && s.TransferMedium != 7)
    reset("TransferMedium", s.TransferMedium, defaults.TransferMedium, "is no connection medium (1 CAN, 2 serial port, 7 UDP)");
  for (auto [key, value, def] : {std::tuple<const char*, int32_t*, int32_t>{"MsgListFontSize", &s.MsgListFontSize, defaults.MsgListFontSize},
                                 {"ScriptEditorFontSize", &s.ScriptEditorFontSize, defaults.ScriptEditorFontSize},
                                 {"ScriptDebuggerFontSize", &s.ScriptDebuggerFontSize, defaults.ScriptDebuggerFontSize}})
    if (*value < 4 || *value > 72) reset(key, *value, def, "is no font size (4 to 72 points)");
  if (s.HttpServerPort < 1 || s.HttpServerPort > 65535) reset("HttpServerPort", s.HttpServerPort, 80, "is no TCP port");
  s.SpeakerWanted = s.EnableSpeaker != 0;
  // The terminal model taken when an application names none the tool knows.
  std::snprintf(DefaultHardwareName, sizeof DefaultHardwareName, "%s", s.DefaultHwProfile.c_str());
  TranslationState.testMode = ini.ReadInteger("ToolSettings", "LanguageTestMode", TranslationState.testMode);
  if (!ctx.disclaimerShownThisRun) {
    s.UserSkills = ini.ReadInteger("ToolSettings", "UserSkills", s.UserSkills);
    if (s.UserSkills < 0 || s.UserSkills > 2)
      reset("UserSkills", s.UserSkills, defaults.UserSkills, "is no skill level (0 novice, 1 intermediate, 2 expert)");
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
    ReadKeys(ini, "Directories", DirectoryKeys(s));
  } else if (!stored.empty()) {
    LogMessage(LOG_WARNING, "Wrong 'name of executable': %s vs %s !", stored.c_str(), ctx.executablePath.c_str());
  }

  int32_t left = ini.ReadInteger("MainWindow", "Left", s.Left);
  int32_t top = ini.ReadInteger("MainWindow", "Top", s.Top);
  if (left > DesktopArea.right - 32) left = DesktopArea.right - 32;
  if (left < DesktopArea.left - 5) left = DesktopArea.left - 5;
  if (top > DesktopArea.bottom - 32) top = DesktopArea.bottom - 32;
  if (top < DesktopArea.top - 5) top = DesktopArea.top - 5;
  s.Left = left;
  s.Top = top;
  std::vector<Key> mainKeys = MainWindowKeys(s);
  mainKeys.erase(mainKeys.begin(), mainKeys.begin() + 2);
  ReadKeys(ini, "MainWindow", mainKeys);

  ReadKeys(ini, "HarmonizedColours", ColourKeys(s));

  std::string defaultFile = WithoutTrailingSeparator(s.Programs) + "/default.rxb";
  std::string curr = Cut(ini.ReadString("LastSession", "CurrFile", defaultFile), 511);
  s.CurrFile = FileExists(curr) ? curr : defaultFile;
  for (int i = 0; i < TOOL_RECENT_FILES; ++i)
    s.RecentFile[i] = Cut(ini.ReadString("LastSession", "RecentFile" + std::to_string(i), ""), 511);
  std::string sim = Cut(ini.ReadString("LastSession", "CANSimulatorConfig", s.CANSimulatorConfig), 511);
  // Without a file of its own the set-up goes into the user's data folder, not onto the simulated
  // memory card, whose files the terminal's scripts and web pages see (and may change).
  s.CANSimulatorConfig = FileExists(sim) ? sim : WithoutTrailingSeparator(data) + "/CANsimulatorConfig.csv";
  for (int i = 0; i < TOOL_SIM_RECENT_FILES; ++i)
    s.CANSimulatorRecentFile[i] =
        Cut(ini.ReadString("LastSession", "CANSimulatorRecentFile" + std::to_string(i), ""), 511);
  s.CANSimulatorOptions = ini.ReadInteger("LastSession", "CANSimulatorOptions", s.CANSimulatorOptions);
  s.DataBreakpointOnVarName = Cut(ini.ReadString("LastSession", "DataBreakpointOnVarName", s.DataBreakpointOnVarName), 40);
  s.DataBreakpointMinValue =
      StringToFloatDef(ini.ReadString("LastSession", "DataBreakpointMinValue", ""), s.DataBreakpointMinValue);
  s.DataBreakpointMaxValue =
      StringToFloatDef(ini.ReadString("LastSession", "DataBreakpointMaxValue", ""), s.DataBreakpointMaxValue);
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
  WriteKeys(ini, "ToolSettings", ToolSettingsKeys(s));
  ini.WriteInteger("ToolSettings", "Language", LanguageCode);
  ini.WriteInteger("ToolSettings", "LanguageTestMode", TranslationState.testMode);
  ini.WriteInteger("ToolSettings", "UserSkills", s.UserSkills);
  ini.WriteInteger("ToolSettings", "DontCareAboutAdminPrivileges", s.DontCareAboutAdminPrivileges);

  ini.DeleteKey("Passwords", "LastFilePwd");

  ini.WriteString("Directories", "Executable", executablePath);
  WriteKeys(ini, "Directories", DirectoryKeys(s));
  WriteKeys(ini, "MainWindow", MainWindowKeys(s));
  WriteKeys(ini, "HarmonizedColours", ColourKeys(s));
  WriteKeys(ini, "OpenSubWindows", SubWindowKeys(s));

  ini.WriteString("LastSession", "CurrFile", s.FileBeforeScriptSwitch.empty() ? s.CurrFile : s.FileBeforeScriptSwitch);
  for (int i = 0; i < TOOL_RECENT_FILES; ++i) ini.WriteString("LastSession", "RecentFile" + std::to_string(i), s.RecentFile[i]);
  ini.WriteString("LastSession", "CANSimulatorConfig", s.CANSimulatorConfig);
  for (int i = 0; i < TOOL_SIM_RECENT_FILES; ++i)
    ini.WriteString("LastSession", "CANSimulatorRecentFile" + std::to_string(i), s.CANSimulatorRecentFile[i]);
  ini.WriteInteger("LastSession", "CANSimulatorOptions", s.CANSimulatorOptions);
  ini.WriteString("LastSession", "DataBreakpointOnVarName", s.DataBreakpointOnVarName);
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
