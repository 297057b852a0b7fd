// tool_settings.h — the tool's own settings (not the terminal application's): the model of the
// settings file "ORV_CANdbVistrel.ini" and its load and save. The file is read whole and written
// whole through IniFile, so sections and keys the tool does not know survive a save. Numbers are
// written with '.' whatever the locale. Texts longer than their key's capacity are cut.
// The section "CanInterface" is read and written first, through the CAN interface settings module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings_keys.h"

class IniFile;
struct CanInterfaceSettings;

constexpr const char* TOOL_SETTINGS_FILE_NAME = "ORV_CANdbVistrel.ini";
constexpr int TOOL_TRACE_EXCLUDES = 10, TOOL_WATCHES = 20, TOOL_RECENT_FILES = 5, TOOL_SIM_RECENT_FILES = 4;

struct ToolSettingsRec {
  // [ToolSettings]
  int32_t CanBaudrate = 500, Can_FD_Bitrate = 0, CanCmdPortRxId = 2033, CanCmdPortTxId = 2032;
  int32_t TraceExcludeCanID[TOOL_TRACE_EXCLUDES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t SerialIntfNr = 0, SerialBaudrate = 19200, TerminalNodeID = 1, SimulatedNodeID = 2, TransferMedium = 1;
  std::string SerialDevice;   // the selected port's device path ("" none); SerialIntfNr its list number
  // LocalIP "" is "Any": the system chooses the PC's address (the terminal's address is no PC's).
  std::string RemoteIP = "192.168.0.100:55556", LocalIP;
  int32_t RemoteSerialNumber = -1, roziVOZServerOptions = 0, roziVOZClientOptions = 0;
  // The hardware-address block of the devices the discovery dialog may serve: "XX:XX:XX:XX:XX", the
  // first four bytes and the upper four bits of the fifth; empty: none (no offer is ever sent).
  std::string DhcpMacBlock;
  int32_t MarkEditedLine = 1, MarkAllAreas = 1, EnableSpeaker = 0, SpeakerWanted = 0, EmulateHttpServer = 0;
  std::string HttpServerAddress = "127.0.0.1";   // local address the web server serves on ("*": all)
  int32_t HttpServerPort = 80;                   // its TCP port, 1 .. 65535
  // The web server's login passwords as salted hashes; empty: no password, nobody can log in.
  std::string HttpUserPasswordHash, HttpServicePasswordHash;
  int32_t CANdbImportOptions = 0, CANdbGraphPreview = 0, CANdbGraphPrevX1 = 200, CANdbGraphPrevY1 = 10;
  std::string DefaultHwProfile = "TM-D";
  int32_t ShowIntprMessages = 1, ShowPageSwitchTrace = 1, ShowCanDrMessages = 0, ShowCanPrMessages = 0;
  int32_t ShowTransMessages = 0, ShowRxFrames = 0, ShowTxFrames = 0, ShowErrorFrames = 0;
  int32_t UseDecimalFrameIDs = 0, AddCommentsInFrameDisplay = 0;
  std::string MsgListFontName = "Courier New";
  int32_t MsgListFontSize = 9;
  int32_t ShowVarValuesInDefinitionTable = 1, EditorSnapToGrid = 1, EditorShowGrid = 1;
  int32_t EditorAlertOnDifferentScreenSize = 1, ScriptEditorSyntaxHighlight = 1;
  int32_t ScriptEditorDebuggerWidth = 360, ScriptEditorTabWidth = 3, ScriptEditorClassicTabKey = 1;
  std::string ScriptEditorFontName = "Courier New", ScriptDebuggerFontName = "Courier New";
  int32_t ScriptEditorFontSize = 10, ScriptDebuggerFontSize = 11, ScriptEditorLineHeightInPixels = 0;
  std::string ScriptWatchExpr[TOOL_WATCHES];
  int32_t ScriptWatchFlags[TOOL_WATCHES] = {};
  std::string CanLoggerDirectory, PlayedLogfileName;
  int32_t LogfilePlayerChannels[2][4] = {{1, 0, 0, 0}, {2, 0, 0, 0}};   // [CAN1/CAN2][1..4]
  std::string LogfilePlayerRejectList;
  std::string SimAnalogInput[4] = {"50+isin(ti_ms/3)/655", "50+isin(ti_ms/4)/655", "50+isin(ti_ms/5)/655",
                                   "50+isin(ti_ms/6)/655"};
  int32_t UserSkills = 2, DontCareAboutAdminPrivileges = 0;
  // [Passwords]: the last file password lives for this session only and is never written.
  std::string LastFilePwd;
  // [Directories]
  std::string Icons, Programs, ScriptIncludes, AudioFiles, SimulatedMC, Fonts, SimulatorBackgrounds, HelpFile;
  std::string Browser, FontEditor, CANopenEDS, AUTOSAR_XML, LoggerUtil, OurWebSite;
  std::string ScriptHelpBase;   // web folder of the script language's help pages (exported links)
  std::string UpdateCheckPage = "https://www.orv-systems.example/update/";   // the update check adds the page name
  // [MainWindow]
  int32_t Left = 0, Top = 0, Width = 1024, Height = 700;
  int32_t MiniPagePreview = 0, AllowSideEffectsInPagePreview = 0, CANdbSplitX = 300, CANdbUseTreeView = 0;
  std::string CANdbSearchString = "CAN-CLUSTER";
  // [HarmonizedColours]
  int32_t HarmonizedColours[7] = {1073742079, 1073742079, 1073742079, 1073742079,
                                  1073742079, 1073742079, 1073742079};
  // [OpenSubWindows]
  int32_t WatchWindow = 0, TsCmdWindow = 0, LcdEmuWindow = 1;
  // [LastSession]
  std::string CurrFile, RecentFile[TOOL_RECENT_FILES];
  std::string FileBeforeScriptSwitch;   // the file that was current before the script loaded another
  std::string CANSimulatorConfig = "CANsimulatorConfig.csv", CANSimulatorRecentFile[TOOL_SIM_RECENT_FILES];
  int32_t CANSimulatorOptions = 1;
  std::string DataBreakpointOnVarName;
  double DataBreakpointMinValue = 0, DataBreakpointMaxValue = 0;
};
extern ToolSettingsRec ToolSettings;

// What the load needs to know of its surroundings.
struct ToolSettingsLoadContext {
  std::string executablePath;        // full path of the running program
  std::string dataFolder;            // the user's data folder for the user's own files; "" = the program's folder
  int disclaimerShownThisRun = 0;    // then the skill level chosen there stands
};

// Reads the file's sections into ToolSettings (the window position clamped into DesktopArea).
void ToolSettings_Load(const IniFile& ini, const ToolSettingsLoadContext& ctx);
// Writes ToolSettings into the in-memory file; the caller saves it to disk.
void ToolSettings_Save(IniFile& ini, const std::string& executablePath);
// The keys the program's start reads before the main window (Language, UserSkills,
// DontCareAboutAdminPrivileges), through their checks.
void ToolSettings_ReadEarly(const IniFile& ini);
// [OpenSubWindows], which the main window's first showing reads: each window that was open then.
void ToolSettings_ReadOpenSubWindows(const IniFile& ini);

// Every section and key the load and the save handle, bound to the given record (and to the
// language code and test mode, which live outside it): what each key may hold.
struct ToolSettingsSection {
  std::string name;
  std::vector<SettingsKey> keys;
};
std::vector<ToolSettingsSection> ToolSettings_KeyTable(ToolSettingsRec& s, CanInterfaceSettings& can, int32_t& language,
                                                       int32_t& testMode);

// The settings file lives in the user's config folder, so that a fresh build or a new install
// keeps every setting; a file that already sits beside the program (a portable install) is used
// there instead. Built once and kept (at most 255 characters).
const char* ToolSettings_Path();
std::string ToolSettings_ChoosePath(const std::string& programFolder, const std::string& configFolder);
void ToolSettings_SetPath(const std::string& path);   // tests and the start-up

// The one in-memory copy of the settings file that the windows share while the tool runs, so that
// a window saving its own section never writes back an older copy of the others.
IniFile& ToolSettings_File();
void ToolSettings_ReloadFile();   // reads the file at ToolSettings_Path() anew

const char* JoinPath(const char* folder, const char* name, int maxlen = -1);   // one static buffer
double StringToFloatDef(const std::string& text, double def);
std::string FormatSettingsFloat(double value);   // "#0.####" with '.'

// Services the terminal's initialisation reads.
int32_t ToolSettings_TraceExcludeCanId(int index);   // "TraceExcludeCanID0".."9"; -1 = free
const CanInterfaceSettings* ToolSettings_CanInterface();
// "EnableSpeaker": the simulated beeper's output, 0 none, 1 the sound output, 2 the MIDI synthesizer.
int  ToolSettings_EnableSpeaker();
void ToolSettings_SetEnableSpeaker(int choice);
