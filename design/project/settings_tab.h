// settings_tab.h — the Settings tab without its window: the terminal constants grid and its edits,
// the terminal settings grid with the non-volatile values, the flash memory report, the tool's own
// node IDs, CAN bit rates and serial bit rate, the directories table, the CANopen tabs' few actions,
// the fonts and keys check lists and the two option dialogs' fields.
// Rules a caller must know:
// - Every grid is rebuilt from the data on each refresh; clicks are resolved through the row map of
//   the last refresh (SettingsTab_Refresh), never through fixed row numbers.
// - Messages, number, text and check-list dialogs go through Dialogs() (design/pages/dialog_service.h);
//   the other dialogs and the window's work go through SettingsTabHooks (an empty hook does nothing).
// - Handlers return at once while ChangeSuppressCount is above 0 (except where noted).
// - Numbers are read and written with '.' and "$" for hexadecimal, whatever the desktop locale.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SettingsGridRow {
  std::string label, value;
};

// Items of the terminal constants grid that react to a click.
enum ConstItem {
  CI_HW_PROFILE, CI_SW_PROFILE, CI_FIRMWARE_DATE, CI_SDO_CLIENTS, CI_VARIABLES, CI_SCRIPT_SIZE, CI_FORMAT_LEN,
  CI_COMMANDS_PER_PAGE, CI_DISPLAY_PAGES, CI_VAR_NAME_LEN, CI_TEXT_LINES, CI_FLASH_MGMT, CI_DATA_FLASH,
  CI_DISPLAY_TYPE, CI_DISPLAY_WIDTH, CI_DISPLAY_HEIGHT, CI_FONTS, CI_GRAPH_FUNCS, CI_DIG_IN, CI_DIG_OUT,
  CI_ANA_IN, CI_ANA_OUT, CI_CAN_FD, CI_KEYS, CI_COUNT
};

// Items of the terminal settings grid.
enum GenItem {
  GI_CAN1, GI_CAN2, GI_CAN3, GI_CAN4, GI_SJW1, GI_SAM1, GI_SJW2, GI_SAM2, GI_DISPLAY_SETUP, GI_PAGES, GI_ICONS,
  GI_TEXT_LINES, GI_OPTIONS, GI_KEY_CODE, GI_NV0, GI_COUNT
};

constexpr int DIRECTORY_ROWS = 12;

struct SettingsTabModel {
  std::vector<SettingsGridRow> constants;
  int constRow[CI_COUNT];
  std::vector<SettingsGridRow> general;
  int genRow[GI_COUNT];                  // -1 for rows not shown; nv[i] is genRow[GI_NV0] + i
  std::vector<SettingsGridRow> directories;
  int directoriesEdited = 0;
  // The tool settings as the controls show them.
  int canBaudIndex = 0, canBaudConflict = 0, fdIndex = 0, fdConflict = 0, serialBaudIndex = -1;
  std::string nodeIdTermLabel, nodeIdSimLabel;
};
extern SettingsTabModel SettingsTab;

struct SettingsTabHooks {
  std::function<void(const std::vector<std::string>& lines, const char* caption, const char* label)> showMemo;
  std::function<void()> selectTargetProfiles, showLcdSettings, editGraphicCapabilities;
  std::function<void()> execOptionalSetup, execMemoryDistribution, execGeneralOptions;
  std::function<int()> canBusParametersDialog;      // 1 on OK
  std::function<int()> canInterfaceDialog;          // the PC's CAN interface dialog; 1 on OK
  std::function<void()> showSettingsTabToFront;
  std::function<void()> reregisterHelp;             // the help folder changed
  std::function<int(const char* title, const std::string& start, bool executable, std::string* chosen)> choosePath;
  std::function<int()> saveToolSettings;            // 1 written
  std::function<int()> settingsWritable;            // 1 when the settings file may be written
};
extern SettingsTabHooks SettingsTabHook;

// The help start page with "NN" for the language number, in the help folder: what the language box
// of the tab is filled from.
std::string HelpStartPagePattern();

// Texts of the constants grid.
std::string GraphFuncsText(int32_t bits);
std::string SupportedKeysText(int32_t bits);
std::string CanFdPortsText(int32_t bits, bool german);
std::string FontsText(int32_t bits);
std::string CanBitRateText(int bitRate, int dataRate);

// Rebuilds every grid of the tab from the data; ShowSettingsTab(1) (project_services.h) runs it and
// then lets the window show the grids.
void SettingsTab_Refresh();

// The constants grid's mouse-up on the current row; leftButton 0 edits nothing.
void SettingsTab_ConstantsMouseUp(int row, int leftButton);
// Applies a number entered for a constant (the rules of the edit table); 1 when the item takes
// numbers. *changed tells whether the application counts as modified. A number outside the row's
// range is not taken: *refusal (may be null) names the range and the value kept.
int SettingsTab_ApplyConstantNumber(int item, int value, int ok, int* changed, std::string* refusal = nullptr);

// The settings grid's mouse-up on the current row.
void SettingsTab_GeneralMouseUp(int row, int leftButton);
// An nv entry: "$" hexadecimal or decimal; empty gives "not set". A text that is no whole number, or a
// number the 32 bits cannot hold (or the "not set" marker itself), gives "not set" with *outOfRange
// set: the caller refuses it.
int32_t ParseNvValueText(const std::string& text, bool* outOfRange = nullptr);

// The flash memory report lines.
std::vector<std::string> TargetMemoryReportLines();
void ShowTargetMemoryUsage();

// Tool settings.
int  ToolCanBaudOfItem(int index);          // -1 outside the list
int  ToolCanBaudItemIndex(int rate);        // 0 with an error line when no item names it
extern const char* const ToolCanBaudItems[8];
extern const char* const ToolCanFdItems[5];
extern const char* const SerialBaudItems[6];
int  FdRateOfIndex(int index);
int  FdIndexOfRate(int rate);
void SettingsTab_NodeIdChanged(int terminal, const std::string& text);   // terminal 1: terminal ID edit
// A new tool bit rate from the combo items; stores it when the PC's bus re-initialises (or is not
// open), else logs and restores the previous rate.
void SettingsTab_ToolBaudChanged(int baudIndex, int fdIndex);
void SettingsTab_CanSettingsClick(int baudIndex);
// "Select & Configure": stops the simulation, runs the CAN interface dialog and starts the CAN layer
// with the new interface at the old bit rate.
void SettingsTab_CanInterfaceCfgClick();
// A serial bit rate chosen by its text; re-opens the simulated terminal's port only when it changes.
void SettingsTab_SerialBaudChanged(const std::string& text);
// A port chosen in the serial interface box (its index in LastSerialPortList()): closes the driver,
// then opens the chosen device; "none" leaves it closed.
void SettingsTab_SerialInterfaceChanged(int index);
// A device path typed into the serial interface box: a listed port is chosen as from the list, any
// other serial device path is taken as the port; anything else is refused with a box. 1 when taken.
int SettingsTab_SerialDeviceTyped(const std::string& text);
// The save rule: saves when allowed; a failed save switches saving off and logs once.
void SettingsTab_SaveToolSettings();
extern int ToolSettingsSaveFailed;

// Directories.
const char* DirectoryLabel(int row, bool german);
std::string* DirectorySetting(int row);
int  DirectoryCapacity(int row);
// The grid's paths become the settings. A path longer than its row holds is refused whole (a cut
// path is another folder): the row keeps its path and the Errors tab says why, naming the length.
// 1 when every path was taken.
int SettingsTab_ApplyDirectoryTable(const std::vector<std::string>& paths);
// Double-click on a row: the chosen path (through choosePath) is written into paths[row] and applied.
void SettingsTab_DirectoriesDblClick(int row, std::vector<std::string>* paths);

// CANopen tabs. The channel grids are shown only; their check always reports "no error" (1).
int  CheckChannelDefinitions();
void ApplyChannelDefinitions();   // marks the application modified and shows the channels again
void ExecPdoConfigDialog(int objectIndex);
void SettingsTab_PdoCommParClick(int currentRow);   // row of SG_PDOChannels

// Fonts and keys dialogs.
std::vector<std::pair<std::string, bool>> FontsCheckItems(int32_t fonts);
int32_t FontsFromCheckItems(const std::vector<std::pair<std::string, bool>>& items);
std::vector<std::pair<std::string, bool>> KeysCheckItems(int32_t keys);
int32_t KeysFromCheckItems(const std::vector<std::pair<std::string, bool>>& items);
void EditBuiltInFonts();
void EditSupportedKeys();

// The two option dialogs' fields.
struct Opt1Fields {
  bool enableDebugging, enableSystemMenu, readoutProtection, bootupDisplay, reserved;
  std::string keyCode;
};
Opt1Fields Opt1_Show();
// OK of the dialogs: "" when taken, else the refusal naming the field and its range (nothing is
// taken; the dialog stays open).
std::string Opt1_Apply(const Opt1Fields& f);
struct DisplaySetupFields {
  bool includeForDownload;
  std::string day, night, lowPower, sensorHigh, sensorLow, offTime;
};
DisplaySetupFields DisplaySetup_Show();
std::string DisplaySetup_Apply(const DisplaySetupFields& f);
