// settings_tab.cpp — the Settings tab's grids, edits and tool settings without the window.
#include "design/project/settings_tab.h"
#include "shell/main_timer.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "design/pages/dialog_service.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/project/memory_estimate.h"
#include "design/project/project_services.h"
#include "terminal/can/pdo_channels.h"
#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "link/transfer_host.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/serial_port_choice.h"
#include "shell/string_edit.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/audio.h"

// The tab's data without any control. SettingsTab_Refresh rebuilds it, and the mouse handlers look
// into its constRow and genRow maps to learn what a clicked row stands for, so a row number is
// good only for the fill it was taken from.
SettingsTabModel SettingsTab;
// The way to dialogs and windows. A member may be null: the code here tests it before each call,
// and the command then ends or goes on without that step.
SettingsTabHooks SettingsTabHook;
// Set to 1 by the first failed save and not reset here. From then on SettingsTab_SaveToolSettings
// tries again only with DontCareAboutAdminPrivileges set, and the failure is logged just once.
int ToolSettingsSaveFailed = 0;

namespace {

bool German() { return LanguageCode == 49; }

std::string Dec(long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return buf;
}

// Only the low 16 bits are shown: 0x407 gives "$0407", and a bit from 0x10000 upwards would not
// appear.
std::string Hex4(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%04X", v & 0xFFFFu);
  return buf;
}

void Add(std::vector<SettingsGridRow>& rows, const char* label, const std::string& value) {
  rows.push_back({label, value});
}

int EditNumber(const char* label1, const char* label2, int value, int lo, int hi, int help, int* ok) {
  *ok = Dialogs().EditNumberInRange("Modify terminal info", label1, label2, value, lo, hi, help) == IDOK;
  return value;
}

int Message(const char* text, const char* caption, int style) { return Dialogs().MessageBox(text, caption, style); }

// The dialog works on two parallel copies, and the marks go back into the items only with OK, so
// after Cancel the caller's list is as it was. The labels are never written back.
int CheckList(std::vector<std::pair<std::string, bool>>* items, const char* caption, const char* label, int help) {
  std::vector<std::string> texts;
  std::vector<bool> checked;
  for (const auto& i : *items) {
    texts.push_back(i.first);
    checked.push_back(i.second);
  }
  int r = Dialogs().CheckList(caption, label, texts, checked, help);
  if (r == IDOK)
    for (size_t i = 0; i < items->size() && i < checked.size(); ++i) (*items)[i].second = checked[i];
  return r;
}

// The tool's own limit of SDO client channels: the tool simulates none, so the row never changes.
constexpr int TOOL_SDO_CLIENT_LIMIT = 0;

// The numbers a row of the constants grid holds; the firmware date and the CAN FD mask take any
// 32-bit number.
struct ConstantRange {
  int lo, hi;
};
// One source for both ends of an edit: the click handler gives these limits to the number dialog,
// and SettingsTab_ApplyConstantNumber tests against them again. A limit changed here changes both.
// An item without its own case, -1 included, gets the full 32-bit range.
ConstantRange RangeOfConstant(int item) {
  switch (item) {
    case CI_DISPLAY_PAGES: return {5, 256};
    case CI_COMMANDS_PER_PAGE: return {10, 150};
    case CI_TEXT_LINES: return {0, 4096};
    case CI_DATA_FLASH: return {64, 4096};
    case CI_VARIABLES: return {10, 255};
    case CI_VAR_NAME_LEN: return {8, 255};
    case CI_FORMAT_LEN: return {32, 511};
    case CI_SCRIPT_SIZE: return {0, 256};
    case CI_SDO_CLIENTS: return {1, TOOL_SDO_CLIENT_LIMIT};
    case CI_DIG_IN:
    case CI_DIG_OUT: return {0, 16};
    case CI_ANA_IN:
    case CI_ANA_OUT: return {0, 8};
    default: return {INT32_MIN, INT32_MAX};
  }
}

}  // namespace

// ---------------------------------------------------------------- texts

std::string GraphFuncsText(int32_t bits) {
  // Each text brings its own comma and the last one is removed at the end, so 0x30 becomes
  // "BTN,BAR". The test for an empty string must stay ahead of pop_back, which is undefined on an
  // empty string. Bits without an entry are passed over.
  static const struct { int32_t bit; const char* text; } items[] = {
      {0x1, "INV,"}, {0x10, "BTN,"}, {0x20, "BAR,"}, {0x40, "DIA,"}, {0x100, "FNT,"}, {0x1000, "TSC,"}};
  std::string s;
  for (const auto& i : items)
    if (bits & i.bit) s += i.text;
  if (s.empty()) return "none";
  s.pop_back();
  return s;
}

// The low four bits are a number, the count of function keys, and not single flags; the bits from
// 0x10 upwards are flags. 0x56 therefore splits into 6, 0x10 and 0x40 and reads
// "F1..F6,Enter,Cursor Up/Down".
std::string SupportedKeysText(int32_t bits) {
  std::string s;
  int n = bits & 15;
  if (n > 0) s += "F1..F" + Dec(n) + ",";
  static const struct { int32_t bit; const char* text; } items[] = {
      {0x10, "Enter,"}, {0x20, "Escape,"}, {0x40, "Cursor Up/Down,"}, {0x80, "Cursor Left/Right,"},
      {0x100, "Numeric,"}, {0x200, "A,B,C,..,"}};
  for (const auto& i : items)
    if (bits & i.bit) s += i.text;
  if (s.empty()) return "none";
  s.pop_back();
  return s;
}

// Bit i stands for port i + 1: the value 5 has bits 0 and 2 and gives "CAN1 CAN3 ", with a blank
// after each port.
std::string CanFdPortsText(int32_t bits, bool german) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    if (bits & (1 << i)) s += "CAN" + Dec(i + 1) + " ";
  if (s.empty()) return german ? "keine" : "none";
  return s;
}

std::string FontsText(int32_t bits) { return Hex4(unsigned(bits)); }

// A data rate of zero or below means that CAN FD is off: 500 and 0 give "500 kbit/s [classic
// CAN]", while 500 and 2000 name both rates.
std::string CanBitRateText(int bitRate, int dataRate) {
  if (dataRate <= 0) return Dec(bitRate) + " kbit/s [classic CAN]";
  return Dec(bitRate) + " kbit/s [arbitration] + " + Dec(dataRate) + " kbit/s [data phase]";
}

// ---------------------------------------------------------------- refresh

namespace {

// Rebuilds the rows and, in the same pass, the map from a CI_ number to its row. Rows added
// through item() can be found by a click; rows added with plain Add are for reading only, as no
// map entry leads to them. Row numbers come out of the order of the calls, so a row may be
// inserted or moved without touching the click handler.
void FillConstants(bool de) {
  const TerminalConstantsRec& t = TerminalConstants;
  auto& rows = SettingsTab.constants;
  auto* map = SettingsTab.constRow;
  rows.clear();
  // An entry that gets no row in this fill must not keep the number of an earlier one; -1 matches
  // no row.
  for (int i = 0; i < CI_COUNT; ++i) map[i] = -1;
  auto item = [&](int ci, const char* label, const std::string& value) {
    // Taken before Add, when the size is still the index the new row is about to get.
    map[ci] = int(rows.size());
    Add(rows, label, value);
  };
  // The headline takes row 0, so rows that can be edited start at 1, and the click handler leaves
  // row 0 alone.
  Add(rows, de ? "Konstante" : "Constant", de ? "Wert" : "Value");
  item(CI_HW_PROFILE, de ? "Hardware-Profil" : "Hardware profile", APPL_HardwareProfileName());
  item(CI_SW_PROFILE, de ? "Software-Profil" : "Software profile", APPL_SoftwareProfileName());
  item(CI_FIRMWARE_DATE, de ? "Firmware-Datum" : "Firmware date", Dec(t.firmware_comp_date));
  item(CI_SDO_CLIENTS, "max SDO client channels", Dec(t.max_sdo_client_channels));
  Add(rows, "max PDO channels", Dec(t.max_pdo_channels));
  item(CI_VARIABLES, de ? "max. Anzahl Variablen" : "max nr of Variables", Dec(t.max_nr_of_variables));
  item(CI_SCRIPT_SIZE, "max size of script sourcecode (kB)", Dec(t.steerprg_kbyte));
  item(CI_FORMAT_LEN, "max format string length", Dec(t.max_format_string_length));
  Add(rows, "max event string length", Dec(t.max_event_string_length));
  Add(rows, "max reaction string length", Dec(t.max_reaction_string_length));
  Add(rows, "max number of global events", Dec(t.max_global_events));
  item(CI_COMMANDS_PER_PAGE, "max elements per display page", Dec(t.max_commands_per_page));
  item(CI_DISPLAY_PAGES, "max. nr of pages without specials", Dec(t.max_display_pages_without_specials));
  Add(rows, "max page name length", Dec(t.max_page_name_length));
  {
    std::string label = std::string("max variable name length") + " (8.." + "40" + ")";
    map[CI_VAR_NAME_LEN] = int(rows.size());
    rows.push_back({label, Dec(t.max_var_name_length)});
  }
  item(CI_TEXT_LINES, "max nr of text messages (lines)", Dec(t.max_nr_of_text_lines));
  Add(rows, "max icon name length", Dec(t.max_icon_name_length));
  Add(rows, "max number of icons", Dec(t.max_icon_count));
  const char* mgmt = t.icons_shared == 0   ? "static (old)"
                     : t.icons_shared == 1 ? "static, shared"
                     : t.icons_shared == 2 ? "flexible, shared"
                                           : "unknown";
  item(CI_FLASH_MGMT, "Flash memory management", mgmt);
  item(CI_DATA_FLASH, "max data FLASH size (kByte)", Dec(t.max_free_mem_kbyte));
  Add(rows, "size of one display command", Dec(t.sizeof_eep_command));
  Add(rows, "size of one display page", Dec(t.sizeof_eep_page));
  Add(rows, "size of one text-array line", Dec(long(t.sizeof_eep_text_line) - 5));
  Add(rows, "size of one icon header", Dec(t.sizeof_eep_icon_header));
  Add(rows, "size of one memory alloc block", Dec(t.sizeof_alloc_block));
  Add(rows, "max. icon memory size", Dec(t.max_icon_memory_size));
  // The constant is in kByte and the row in bytes: 64 shows as 65536.
  Add(rows, "max. font memory size (total)", Dec(long(t.ufonts_kbyte) * 1024));
  Add(rows, "page-array in flash ?", Dec(t.flagsF[0]));
  Add(rows, "font-array in flash ?", Dec(t.flagsF[1]));
  Add(rows, "icon-array in flash ?", Dec(t.flagsF[2]));
  Add(rows, "logging-array in flash ?", Dec(t.flagsF[3]));
  Add(rows, "text-array in flash ?", Dec(t.flagG2));
  item(CI_DISPLAY_TYPE, de ? "Display-Typ" : "display type", Dec(t.display_type));
  item(CI_DISPLAY_WIDTH, de ? "Display-Breite (Pixel)" : "display width (pixel)", Dec(t.display_width));
  item(CI_DISPLAY_HEIGHT, de ? "Display-Höhe (Pixel)" : "display height (pixel)", Dec(t.display_height));
  item(CI_FONTS, de ? "unterstützte Fonts" : "supported fonts", FontsText(t.fonts_s));
  item(CI_GRAPH_FUNCS, de ? "unterstützte Grafikfunktionen" : "supported graphic functions",
       GraphFuncsText(t.graph_funcs_s));
  item(CI_DIG_IN, "nr of digital inputs (onboard)", Dec(t.n_digital_in));
  item(CI_DIG_OUT, "nr of digital outputs (onboard)", Dec(t.n_digital_out));
  item(CI_ANA_IN, "nr of analog inputs (onboard)", Dec(t.n_analog_in));
  item(CI_ANA_OUT, "nr of analog outputs (onboard)", Dec(t.n_analog_out));
  item(CI_CAN_FD, "CAN FD capable ports", CanFdPortsText(t.CAN_FD_support, de));
  item(CI_KEYS, de ? "unterstützte TASTEN (Tastatur)" : "supported KEYS (on keyboard)",
       SupportedKeysText(t.supported_keys));
}

// Works like FillConstants, with one difference: the rows of CAN bus 3 and 4 come and go with the
// terminal constants, and everything below them moves. Nothing may therefore rely on a fixed row
// number; SettingsTab_GeneralMouseUp asks genRow.
void FillGeneral(bool de) {
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  const UserSettingsRec& us = APPL_UserSettings();
  auto& rows = SettingsTab.general;
  auto* map = SettingsTab.genRow;
  rows.clear();
  for (int i = 0; i < GI_COUNT; ++i) map[i] = -1;
  auto item = [&](int gi, const char* label, const std::string& value) {
    map[gi] = int(rows.size());
    Add(rows, label, value);
  };
  Add(rows, de ? "Terminal-Einstellungen" : "Terminal Settings", de ? "Wert" : "Value");
  item(GI_CAN1, "CAN-Baudrate Bus1", CanBitRateText(us.canBaud[0], us.canFdRate[0]));
  item(GI_CAN2, "CAN-Baudrate Bus2", CanBitRateText(us.canBaud[1], us.canFdRate[1]));
  // Mask 4 is the bit of port 3 and mask 8 that of port 4, counted as in CanFdPortsText. Without
  // its bit the row is left out and its map entry stays -1.
  if (TerminalConstants.CAN_FD_support & 4)
    item(GI_CAN3, "CAN-Baudrate Bus3", CanBitRateText(us.canBaud[2], us.canFdRate[2]));
  if (TerminalConstants.CAN_FD_support & 8)
    item(GI_CAN4, "CAN-Baudrate Bus4", CanBitRateText(us.canBaud[3], us.canFdRate[3]));
  item(GI_SJW1, "CAN1 Sync Jump Width", Dec(us.canSjw[0]));
  item(GI_SAM1, "CAN1 Sample Point (%)", Dec(us.canSam[0]));
  item(GI_SJW2, "CAN2 Sync Jump Width", Dec(us.canSjw[1]));
  item(GI_SAM2, "CAN2 Sample Point (%)", Dec(us.canSam[1]));
  item(GI_DISPLAY_SETUP, "Display Setup", de ? "  hier klicken zum Konfigurieren.." : "  click here to configure..");
  item(GI_PAGES, de ? "Anzahl Seiten" : "Number of Pages", Dec(gs.nr_display_pages));
  item(GI_ICONS, de ? "Anzahl Icons" : "Number of Icons", Dec(STOR_GetIconCount()));
  item(GI_TEXT_LINES, de ? "Zeilen im Text-Array" : "Text Array Lines", Dec(gs.nr_text_lines));
  item(GI_OPTIONS, de ? "Allgemeine Optionen" : "General Options", Hex4(gs.options1));
  item(GI_KEY_CODE, de ? "Tastencode für Systemmenü" : "Key code for System Menu", Hex4(gs.sk_code));
  // Only the first nv row is in the map. The others must follow it without a gap, because the
  // click handler gets the index as the clicked row minus this one.
  map[GI_NV0] = int(rows.size());
  for (int i = 0; i < NR_OF_NV_VALUES && i < 32; ++i) {
    std::string label = "nv[" + Dec(i) + "]";
    // "Not set" is shown as an empty cell, the same form in which ParseNvValueText takes it back.
    rows.push_back({label, us.nv[i] == APPL_NO_VALUE ? std::string() : Dec(us.nv[i])});
  }
}

void FillTool() {
  const ToolSettingsRec& s = ToolSettings;
  SettingsTab.nodeIdTermLabel = "Terminal : " + Dec(s.TerminalNodeID);
  SettingsTab.nodeIdSimLabel = "Simulator: " + Dec(s.SimulatedNodeID);
  const UserSettingsRec& us = APPL_UserSettings();
  // A rate missing from the list is logged by this call on each refresh and shown as item 0. The
  // conflict flag next to it compares the real rates and not the items.
  SettingsTab.canBaudIndex = ToolCanBaudItemIndex(s.CanBaudrate);
  SettingsTab.canBaudConflict = us.canBaud[0] != s.CanBaudrate;
  SettingsTab.fdIndex = FdIndexOfRate(s.Can_FD_Bitrate);
  SettingsTab.fdConflict = us.canFdRate[0] != s.Can_FD_Bitrate;
  // Stays -1, no item, when the stored rate is not in the list; unlike the CAN rate it does not
  // fall back to the first one.
  SettingsTab.serialBaudIndex = -1;
  for (int i = 0; i < 6; ++i)
    if (std::atoi(SerialBaudItems[i]) == s.SerialBaudrate) {
      SettingsTab.serialBaudIndex = i;
      break;
    }
}

// The rows are made anew from the stored settings, so a path typed into the table but not applied
// is gone afterwards; the edited flag is cleared for the same reason.
void FillDirectories(bool de) {
  SettingsTab.directories.clear();
  for (int r = 0; r < DIRECTORY_ROWS; ++r) SettingsTab.directories.push_back({DirectoryLabel(r, de), *DirectorySetting(r)});
  SettingsTab.directoriesEdited = 0;
}

// Goes through ShowSettingsTab and not straight to SettingsTab_Refresh, because the former also
// calls the window's hook after the data has been rebuilt.
void RefreshTab() { ShowSettingsTab(1); }

}  // namespace

// Fills the data of the whole tab from the terminal constants, the application and the tool
// settings. The suppression around it makes the change handlers in this code return at once, so
// values written into controls meanwhile do not come back as edits of the user. It is a count, so
// a caller may already hold it.
void SettingsTab_Refresh() {
  ChangeSuppress_Enter();
  bool de = German();
  FillConstants(de);
  FillGeneral(de);
  FillTool();
  FillDirectories(de);
  ChangeSuppress_Leave();
}

// ---------------------------------------------------------------- constants grid edits

int SettingsTab_ApplyConstantNumber(int item, int v, int ok, int* changed, std::string* refusal) {
  // Splits an edit from its dialog: v and ok are what the dialog gave, and the result is 1 for an
  // item that has a number here and 0 for any other. The refusal text is written only when a
  // number is out of range, so the caller has to pass in an empty string to tell the cases apart.
  TerminalConstantsRec& t = TerminalConstants;
  // A number outside its row's range is refused, naming the range; the constant keeps its value.
  const ConstantRange range = RangeOfConstant(item);
  // The test shared by most numeric rows. With ok 0 the field is not touched. A refused number
  // changes nothing either, and its text is built from the row's name, the number, the range and
  // the value that stays. For CI_DISPLAY_PAGES with 300 the range reads "5..256".
  auto within = [&](const char* name, int32_t& field, bool onlyWhenDiffers) {
    const int lo = range.lo, hi = range.hi;
    *changed = onlyWhenDiffers ? 0 : 1;
    if (!ok) return;
    if (v < lo || v > hi) {
      *changed = 0;
      if (refusal)
        *refusal = RangeRefusalText(name, std::to_string(v), std::to_string(lo) + ".." + std::to_string(hi),
                                    std::to_string(field));
      return;
    }
    // For the rows of the onboard inputs and outputs, entering the value already held is no
    // change.
    if (onlyWhenDiffers && v == field) return;
    field = v;
    *changed = 1;
  };
  *changed = 1;
  switch (item) {
    // Any 32-bit number is taken, so there is no range test for this row.
    case CI_FIRMWARE_DATE: if (ok) t.firmware_comp_date = v; break;
    case CI_DISPLAY_PAGES: within("max. nr of pages without specials", t.max_display_pages_without_specials, false); break;
    case CI_COMMANDS_PER_PAGE: within("max elements per display page", t.max_commands_per_page, false); break;
    case CI_TEXT_LINES: within("max nr of text messages (lines)", t.max_nr_of_text_lines, false); break;
    case CI_DATA_FLASH: within("max data FLASH size (kByte)", t.max_free_mem_kbyte, false); break;
    case CI_VARIABLES: within("max nr of Variables", t.max_nr_of_variables, false); break;
    case CI_VAR_NAME_LEN: within("max variable name length", t.max_var_name_length, false); break;
    case CI_FORMAT_LEN: within("max format string length", t.max_format_string_length, false); break;
    case CI_SCRIPT_SIZE: within("max size of script sourcecode (kB)", t.steerprg_kbyte, false); break;
    case CI_SDO_CLIENTS:
      if (ok && v >= range.lo && v <= range.hi) t.max_sdo_client_channels = v;
      break;
    case CI_DIG_IN: within("nr of digital inputs (onboard)", t.n_digital_in, true); break;
    case CI_DIG_OUT: within("nr of digital outputs (onboard)", t.n_digital_out, true); break;
    case CI_ANA_IN: within("nr of analog inputs (onboard)", t.n_analog_in, true); break;
    case CI_ANA_OUT: within("nr of analog outputs (onboard)", t.n_analog_out, true); break;
    // The new mask is compared with the old one before it is stored; the other way round the two
    // would be equal and no change would ever be reported.
    case CI_CAN_FD:
      *changed = ok && v != t.CAN_FD_support ? 1 : 0;
      if (ok) t.CAN_FD_support = v;
      break;
    default: *changed = 0; return 0;
  }
  return 1;
}

// Translates the row back into its CI_ number, runs the editor for it and refreshes what shows the
// value. Changes stay suppressed until the dialog is closed, so a second click arriving meanwhile
// ends at the first line. A headline, a row for reading only or another mouse button leaves item
// at -1, which the switch passes over.
void SettingsTab_ConstantsMouseUp(int row, int leftButton) {
  if (ChangeSuppressCount > 0) return;
  ChangeSuppress_Enter();
  int changed = 0;
  int item = -1;
  if (leftButton && row > 0)
    for (int i = 0; i < CI_COUNT; ++i)
      if (SettingsTab.constRow[i] == row) item = i;
  const TerminalConstantsRec& t = TerminalConstants;
  const char* careful = "Be careful not to exceed firmware capability !";
  int refreshParts = 0;
  const ConstantRange range = RangeOfConstant(item);
  // Runs one numeric row from end to end: the dialog, the storing through
  // SettingsTab_ApplyConstantNumber and, where that refuses, the message. It sets changed for the
  // code after the switch. It needs item and range as found above, so it may be called only from a
  // case of that switch.
  auto number = [&](const char* prompt, const char* label2, int value, int help) {
    int ok = 0;
    int v = EditNumber(prompt, label2, value, range.lo, range.hi, help, &ok);
    std::string refused;
    SettingsTab_ApplyConstantNumber(item, v, ok, &changed, &refused);
    if (!refused.empty()) Message(refused.c_str(), "Modify terminal info", MB_OK | MB_ICONWARNING);
  };
  char prompt[160];
  switch (item) {
    case CI_HW_PROFILE:
    case CI_SW_PROFILE:
      if (SettingsTabHook.selectTargetProfiles) SettingsTabHook.selectTargetProfiles();
      changed = 1;
      break;
    case CI_DISPLAY_TYPE:
    case CI_DISPLAY_WIDTH:
    case CI_DISPLAY_HEIGHT:
      if (SettingsTabHook.showLcdSettings) SettingsTabHook.showLcdSettings();
      changed = 1;
      break;
    // Only shows the memory report; changed stays 0, so the program is not marked modified.
    case CI_FLASH_MGMT: ShowTargetMemoryUsage(); break;
    case CI_FONTS: EditBuiltInFonts(); changed = 1; break;
    case CI_GRAPH_FUNCS:
      if (SettingsTabHook.editGraphicCapabilities) SettingsTabHook.editGraphicCapabilities();
      changed = 1;
      break;
    case CI_KEYS: EditSupportedKeys(); changed = 1; break;
    case CI_FIRMWARE_DATE:
      number("Enter FIRMWARE compilation date, YYYYMMDD.", "Must not exceed the target's real value !",
             t.firmware_comp_date, -1);
      refreshParts = 127;
      break;
    case CI_DISPLAY_PAGES:
      number("Set the maximum number of display pages.", careful, t.max_display_pages_without_specials, 520);
      break;
    case CI_COMMANDS_PER_PAGE:
      number("Set max number of definition lines per page.", careful, t.max_commands_per_page, -1);
      break;
    case CI_TEXT_LINES:
      number("Max number of text array lines (usually 1024).", careful, t.max_nr_of_text_lines, -1);
      break;
    case CI_DATA_FLASH:
      number("Max size of the DATA FLASH in kByte (norm=512).", careful, t.max_free_mem_kbyte, 520);
      break;
    case CI_VARIABLES:
      number("Max number of application variables .", careful, t.max_nr_of_variables, -1);
      refreshParts = 119;
      break;
    case CI_VAR_NAME_LEN:
      number("Max length of a DISPLAY VARIABLE name .", careful, t.max_var_name_length, -1);
      refreshParts = 119;
      break;
    case CI_FORMAT_LEN:
      number("Max length of the 'format' string (\"display line\"), Chars.", careful, t.max_format_string_length, -1);
      refreshParts = 119;
      break;
    case CI_SCRIPT_SIZE:
      number("Max size of the script sourcecode, kByte.", careful, t.steerprg_kbyte, -1);
      refreshParts = 119;
      break;
    case CI_SDO_CLIENTS:
      std::snprintf(prompt, sizeof prompt, "Override the \"Number SDO CLIENTS\" (1..%d) .", TOOL_SDO_CLIENT_LIMIT);
      number(prompt, careful, t.max_sdo_client_channels, 44);
      break;
    case CI_DIG_IN:
      std::snprintf(prompt, sizeof prompt, "Override the Number of DIGITAL INPUTS (1..%d) .", 16);
      number(prompt, careful, t.n_digital_in, 44);
      break;
    case CI_DIG_OUT:
      std::snprintf(prompt, sizeof prompt, "Override the Number of DIGITAL OUTPUTS (1..%d) .", 16);
      number(prompt, careful, t.n_digital_out, 44);
      break;
    case CI_ANA_IN:
      std::snprintf(prompt, sizeof prompt, "Override the Number of ANALOG INPUTS (1..%d) .", 2);
      number(prompt, careful, t.n_analog_in, 44);
      break;
    case CI_ANA_OUT:
      std::snprintf(prompt, sizeof prompt, "Override the Number of ANALOG OUTPUTS (1..%d) .", 2);
      number(prompt, careful, t.n_analog_out, 44);
      break;
    case CI_CAN_FD: {
      std::string l1 = TranslateString("Override the bitmask for CAN FD capable ports:");
      number(l1.c_str(), TranslateString("Bit 0 (mask 1) represents 'CAN 1', etc."), t.CAN_FD_support, 338);
      break;
    }
    default: break;
  }
  // Runs while changes are still suppressed, so controls rewritten by the refresh are not taken
  // for edits. The Settings tab itself follows below, and only when something changed.
  if (refreshParts) RefreshAllTabs(refreshParts);
  ChangeSuppress_Leave();
  if (changed) {
    MarkProgramModified();
    RefreshTab();
  }
}

std::string HelpStartPagePattern() {
  std::string folder = ToolSettings.HelpFile;
  // A separator is added only where the folder has none: "/opt/help" and "/opt/help/" both give
  // "/opt/help/vistr_NN.htm". An empty folder gives the bare file name, as a slash there would
  // point to the root directory. NN stays in the result as it is.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + "vistr_NN.htm";
}

// ---------------------------------------------------------------- settings grid

int32_t ParseNvValueText(const std::string& text, bool* outOfRange) {
  // Cleared first, so the caller's flag is right on each way out, the early return for empty text
  // included. The pointer may be null; then a refused text cannot be told from an empty one, since
  // both return APPL_NO_VALUE.
  if (outOfRange) *outOfRange = false;
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  // Text of blanks alone counts as empty and means "not set", which is no error.
  if (!*p) return APPL_NO_VALUE;
  char* end = nullptr;
  errno = 0;
  long long v;
  // Text that is no whole number ("12x", "1e40") is refused like a number out of range: it is
  // not taken for "not set", which only the empty text means.
  auto refused = [outOfRange] {
    if (outOfRange) *outOfRange = true;
    return APPL_NO_VALUE;
  };
  const bool hex = *p == '$';
  if (hex) {
    // strtoll would skip blanks and take a sign at this place, so "$ 5" or "$-1" would pass.
    // Asking for a hex digit right behind the dollar sign rules that out, and a lone "$" as well.
    if (!std::isxdigit(static_cast<unsigned char>(p[1]))) return refused();
    v = std::strtoll(p + 1, &end, 16);
  } else {
    v = std::strtoll(p, &end, 10);
    // Nothing was read, as with "abc"; without this test the value 0 would be taken.
    if (end == p) return refused();
  }
  const char* rest = end;
  while (*rest == ' ') ++rest;
  // Blanks behind the number are allowed, anything else is not: "12 " is 12, while "12x" is
  // refused.
  if (*rest) return refused();
  // A number the 32 bits cannot hold is refused, not wrapped or dropped: "$" takes the 32-bit
  // pattern ($FFFFFFFF is -1), a decimal number the signed range.
  const bool fits = errno != ERANGE && (hex ? v <= 0xFFFFFFFFLL : v >= INT32_MIN && v <= INT32_MAX);
  // The pattern that stands for "not set" cannot be entered as a number in either notation:
  // -2147418130 and $8000FFEE are the same 32 bits, and both are refused here.
  if (!fits || static_cast<int32_t>(static_cast<uint32_t>(v)) == APPL_NO_VALUE) {
    if (outOfRange) *outOfRange = true;
    return APPL_NO_VALUE;
  }
  // Going through the unsigned type keeps the bit pattern: $FFFFFFFF is read as 4294967295 and
  // becomes -1, and a negative decimal number comes back as itself.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Finds the clicked row through genRow and opens the dialog that belongs to it. Several rows share
// one dialog, since one dialog sets them together. Whatever was clicked, the tab is refreshed at
// the end, so the grid shows the values that hold now even after a cancelled dialog.
void SettingsTab_GeneralMouseUp(int row, int leftButton) {
  if (ChangeSuppressCount > 0 || !leftButton) return;
  const int* m = SettingsTab.genRow;
  bool de = German();
  // The test for -1 keeps a row that is not in the grid, such as CAN bus 3, from matching a click
  // that carries row -1.
  auto is = [&](int gi) { return m[gi] >= 0 && m[gi] == row; };
  if (row == 0) {
    Message(de ? "Die Kopfzeile dieser Tabelle\r\n kann nicht bearbeitet werden."
               : "The headline of this table\r\n cannot be edited.",
            nullptr, MB_ICONINFORMATION);
  } else if (is(GI_DISPLAY_SETUP)) {
    if (SettingsTabHook.execOptionalSetup) SettingsTabHook.execOptionalSetup();
  } else if (is(GI_PAGES) || is(GI_TEXT_LINES)) {
    if (SettingsTabHook.execMemoryDistribution) SettingsTabHook.execMemoryDistribution();
  } else if (is(GI_OPTIONS) || is(GI_KEY_CODE)) {
    if (SettingsTabHook.execGeneralOptions) SettingsTabHook.execGeneralOptions();
  } else if (is(GI_CAN1) || is(GI_CAN2) || is(GI_CAN3) || is(GI_CAN4) || is(GI_SJW1) || is(GI_SAM1) ||
             is(GI_SJW2) || is(GI_SAM2)) {
    // The index of the tool's own rate goes along, so that the function can offer to bring the
    // PC's interface to the same rate.
    SettingsTab_CanSettingsClick(SettingsTab.canBaudIndex);
  } else if (m[GI_NV0] > 0 && row >= m[GI_NV0] && row <= m[GI_NV0] + 31 && row - m[GI_NV0] < NR_OF_NV_VALUES) {
    // The condition above holds i within 0 to 31 and below NR_OF_NV_VALUES, so it may be used as
    // an index: with the first nv row at 14, row 17 edits nv[3].
    int i = row - m[GI_NV0];
    int32_t& nv = APPL_UserSettings().nv[i];
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "Enter \"non-volatile value\" nv[%d]", i);
    // The text lives outside the loop: after a refusal the dialog opens again with what was typed
    // and not with the stored value.
    std::string text = nv == APPL_NO_VALUE ? std::string() : Dec(nv);
    // A refused text is said why, and asked for again with what was typed, until OK takes a value
    // or Cancel keeps the old one.
    while (Dialogs().EditString(de ? "Terminal-Einstellungen ändern" : "Modify terminal settings", prompt,
                                " (32-bit int, see 'Help' for details)", text, 20, 302) == IDOK) {
      bool outOfRange = false;
      int32_t v = ParseNvValueText(text, &outOfRange);
      if (outOfRange) {
        char why[300];
        // The strings behind the c_str() calls are temporaries that last until this statement
        // ends, so the text has to be formatted into the buffer here. The typed text is cut to 24
        // characters to leave room for the explanation.
        std::snprintf(why, sizeof why,
                      de ? "nv[%d]: \"%s\" ist keine ganze 32-Bit-Zahl (-2147483648..2147483647 oder $0..$FFFFFFFF, "
                           "ohne -2147418130 für 'nicht gesetzt').\r\nnv[%d] bleibt %s."
                         : "nv[%d]: \"%s\" is no 32-bit whole number (-2147483648..2147483647 or $0..$FFFFFFFF, "
                           "without -2147418130, which stands for 'not set').\r\nnv[%d] stays %s.",
                      i, text.substr(0, 24).c_str(), i, nv == APPL_NO_VALUE ? (de ? "ungesetzt" : "not set") : Dec(nv).c_str());
        Message(why, de ? "Terminal-Einstellungen ändern" : "Modify terminal settings", MB_ICONWARNING);
        continue;
      }
      // Compared before the assignment, so OK on an unchanged value does not mark the program
      // modified.
      if (v != nv) MarkProgramModified();
      nv = v;
      break;
    }
  } else {
    char msg[96];
    std::snprintf(msg, sizeof msg,
                  de ? "Zeile %d dieser Tabelle\r\n kann nicht geändert werden." : "You cannot change line %d\r\n of this table.",
                  row);
    Message(msg, nullptr, MB_ICONINFORMATION);
  }
  RefreshTab();
}

// ---------------------------------------------------------------- memory report

std::vector<std::string> TargetMemoryReportLines() {
  // The nine estimates are in bytes, as 64-bit numbers. Sum and remainder are worked out in bytes
  // as well, and only the report lines turn them into kByte, so no rounding gets into the total.
  int64_t P = EstimateDisplayPagesSize(), T = EstimateTextArraySize(), I = EstimateIconsSize(),
          V = EstimateVariablesSize(), G = EstimateGlobalEventsSize(), S = EstimateScriptSize(),
          F = EstimateUserFontsSize(), C = EstimateCanDatabaseSize(), O = EstimateCanOpenConfigSize();
  int64_t U = P + T + I + V + G + S + F + C + O;
  // May become negative when the application needs more than the target has; the last line then
  // shows a negative number.
  int64_t R = int64_t(TerminalConstants.max_free_mem_kbyte) * 1024 - U;
  // Rounds up, so that a small part does not read as nothing: 1 byte shows 1 and 1025 bytes show
  // 2. The total is rounded once, so the lines can add up to more than it: nine parts of 1 byte
  // show 1 each, and the total shows 1 too.
  auto kB = [](int64_t x) { return int((x + 1023) / 1024); };
  std::vector<std::string> lines;
  auto line = [&](const char* format, int v) {
    char buf[80];
    std::snprintf(buf, sizeof buf, format, v);
    lines.push_back(buf);
  };
  line("Display pages   :    %4d kByte", kB(P));
  line("Display vars    :    %4d kByte", kB(V));
  line("Global events   :    %4d kByte", kB(G));
  line("Text array      :    %4d kByte", kB(T));
  line("Icons, Bitmaps  :    %4d kByte", kB(I));
  line("User def'd fonts:    %4d kByte", kB(F));
  line("Script Sourcecode:   %4d kByte", kB(S));
  line("CAN databases   :    %4d kByte", kB(C));
  line("CANopen (config):    %4d kByte", kB(O));
  line("Target Size     :    %4d kByte", TerminalConstants.max_free_mem_kbyte);
  line("Total USED size :    %4d kByte", kB(U));
  // Rounded towards zero, not up: 1500 free bytes show as 1, so the report does not promise more
  // than there is.
  line("Remaining, free :    %4d kByte", int(R / 1024));
  return lines;
}

void ShowTargetMemoryUsage() {
  bool de = German();
  if (SettingsTabHook.showMemo)
    SettingsTabHook.showMemo(TargetMemoryReportLines(),
                             de ? "Geschätzte Flash-Speicherbelegung" : "Estimated Flash Memory Usage",
                             de ? "Element                Größe" : "Item                 Size");
}

// ---------------------------------------------------------------- tool settings

const char* const ToolCanBaudItems[8] = {"20 kBit/sec",  "50 kBit/sec",  "100 kBit/sec", "125 kBit/sec",
                                         "250 kBit/sec", "500 kBit/sec", "667 kBit/sec", "1000 kBit/sec"};
// The order must match the rates in FdRateOfIndex, since the two are connected by the index alone.
const char* const ToolCanFdItems[5] = {"disabled", "1 Mbit/sec", "2 Mbit/sec", "4 Mbit/sec", "8 Mbit/sec"};
// Each text has to begin with its rate in digits: atoi reads that number and stops at the blank,
// so the words behind it are free.
const char* const SerialBaudItems[6] = {"9600 Bit/sec",   "19200 Bit/sec",      "38400 Bit/sec",
                                        "115200 Bit/sec", "230400 Bit/sec (?)", "460800 Bit/sec (?)"};

// The list of texts is also the table of rates: item 3, "125 kBit/sec", gives 125. An index
// outside the list, such as -1 for no selection, gives -1, which the callers treat as no rate.
int ToolCanBaudOfItem(int index) {
  if (index < 0 || index >= 8) return -1;
  return std::atoi(ToolCanBaudItems[index]);
}

// Always gives an item that can be shown. A rate not in the list is reported in the log and falls
// back to item 0, which means that the item shown is then not the rate in use.
int ToolCanBaudItemIndex(int rate) {
  for (int i = 0; i < 8; ++i)
    if (ToolCanBaudOfItem(i) == rate) return i;
  LogMessage(LOG_ERROR, TranslateString("Error: CAN-baudrate %d kBit/sec not found in combo."), rate);
  return 0;
}

int FdRateOfIndex(int index) {
  static const int rates[5] = {0, 1000, 2000, 4000, 8000};
  return index >= 0 && index < 5 ? rates[index] : 0;
}

// Starts at 1, because 0 is the answer for "disabled" and for an unknown rate alike: 2000 gives 2,
// while 0 and 3000 both give 0.
int FdIndexOfRate(int rate) {
  for (int i = 1; i < 5; ++i)
    if (FdRateOfIndex(i) == rate) return i;
  return 0;
}

void SettingsTab_SaveToolSettings() {
  // With DontCareAboutAdminPrivileges set, neither an earlier failure nor the question whether the
  // file is writable holds a save back. Otherwise both must be in order; a missing
  // settingsWritable hook counts as writable.
  bool allowed = ToolSettings.DontCareAboutAdminPrivileges ||
                 (!ToolSettingsSaveFailed && (!SettingsTabHook.settingsWritable || SettingsTabHook.settingsWritable()));
  if (!allowed || !SettingsTabHook.saveToolSettings) return;
  // Cleared so that a reason found below comes from this save and not from some earlier call. A
  // failure that leaves it at 0 gets the general text.
  errno = 0;
  if (!SettingsTabHook.saveToolSettings()) {
    if (!ToolSettingsSaveFailed)
      LogMessage(LOG_WARNING, "Could not save the tool settings to %s: %s", ToolSettings_Path(),
                 errno ? std::strerror(errno) : "the file cannot be written");
    ToolSettingsSaveFailed = 1;
  }
}

void SettingsTab_NodeIdChanged(int terminal, const std::string& text) {
  if (ChangeSuppressCount > 0) return;
  // Text that is no number becomes -1 and so falls under the range test below, with the same
  // message as a number out of range.
  int v = StringEdit_ParseNumber(text, -1);
  // A reference to the setting being edited, while the other node's ID is only read: one function
  // serves both fields, and the terminal flag decides which is which.
  int32_t& mine = terminal ? ToolSettings.TerminalNodeID : ToolSettings.SimulatedNodeID;
  int32_t other = terminal ? ToolSettings.SimulatedNodeID : ToolSettings.TerminalNodeID;
  if (v < 1 || v > 127) {
    // Refused whole and told, naming the range: no prefix of it nor a wrapped value is taken.
    LogMessage(LOG_ERROR, TranslateString("Error: %s \"%s\" is no whole number in 1..127; it stays %d."),
               TranslateString(terminal ? "Terminal Node ID" : "Simulated Node ID"), text.substr(0, 80).c_str(), int(mine));
  } else if (v == other) {
    LogMessage(LOG_ERROR, "%s", TranslateString("Error: Terminal Node-ID must be different from simulated node ID !"));
    // Which text was refused, and what holds.
    LogMessage(LOG_ERROR, TranslateString("Error: %s \"%s\" is the other node's ID; it stays %d."),
               TranslateString(terminal ? "Terminal Node ID" : "Simulated Node ID"), text.substr(0, 80).c_str(), int(mine));
  } else {
    // Saving only on a real change keeps a field that reports the same text again from writing the
    // settings file each time.
    if (v != mine) {
      mine = v;
      SettingsTab_SaveToolSettings();
    }
  }
}

// Changes the rate of the PC's interface. An open channel is tried with the new rate first, and
// only when that works is the rate stored and saved; with a closed channel there is nothing to
// try, and it is taken at once. If the terminal settings then name another rate for bus 1, the
// user is offered the dialog that changes them too.
void SettingsTab_ToolBaudChanged(int baudIndex, int fdIndex) {
  if (ChangeSuppressCount > 0) return;
  ToolSettings.Can_FD_Bitrate = FdRateOfIndex(fdIndex);
  int b = ToolCanBaudOfItem(baudIndex);
  if (b <= 0) return;
  const UserSettingsRec& us = APPL_UserSettings();
  int ok = 1;
  // The sync jump width and the sample point come from the terminal settings of bus 1, so the PC
  // joins the bus with the terminal's own bit timing.
  if (UCAN_IsChannelOpen(0) == 1)
    ok = CanDrv_InitBus(0, b, us.canSjw[0], ToolSettings.Can_FD_Bitrate, us.canSam[0]) > 0;
  if (ok) {
    ToolSettings.CanBaudrate = b;
    SettingsTab_SaveToolSettings();
  } else {
    LogMessage(LOG_ERROR, TranslateString("Error: CAN_Init(%d) failed, ignoring new baudrate."), b);
    // The failed attempt may have left the channel unusable, so the rate that is still stored is
    // set again.
    CanDrv_InitBus(0, ToolSettings.CanBaudrate, -1, ToolSettings.Can_FD_Bitrate, -1);
  }
  if (UCAN_IsChannelOpen(0) == 1) CanDrv_SetRxFilter(0, 0, 0);
  if (us.canBaud[0] != b &&
      Message(TranslateString("There is a different CAN baudrate in the TERMINAL SETTINGS.\r\n"
                              "Would you like to change the terminal's CAN baudrate also ?"),
              TranslateString("Vistrel"), MB_YESNO | MB_ICONINFORMATION) == IDYES) {
    if (SettingsTabHook.canBusParametersDialog && SettingsTabHook.canBusParametersDialog() == IDOK)
      MarkProgramModified();
    RefreshTab();
  }
}

// The counterpart of SettingsTab_ToolBaudChanged: here the terminal's bus settings are changed
// first, and the PC's interface is offered to follow. Only a dialog closed with OK marks the
// program modified.
void SettingsTab_CanSettingsClick(int baudIndex) {
  if (SettingsTabHook.showSettingsTabToFront) SettingsTabHook.showSettingsTabToFront();
  if (!SettingsTabHook.canBusParametersDialog || SettingsTabHook.canBusParametersDialog() != IDOK) return;
  MarkProgramModified();
  RefreshTab();
  // baudIndex is a copy, so it still means the item of before, although the refresh above has
  // filled SettingsTab.canBaudIndex anew.
  int b = ToolCanBaudOfItem(baudIndex);
  const UserSettingsRec& us = APPL_UserSettings();
  if (b > 0 && us.canBaud[0] != b &&
      Message(TranslateString("There is a different CAN baudrate selected for the PC's CAN Interface.\r\n"
                              "Would you like to change the PC's CAN INTERFACE BAUDRATE also ?"),
              TranslateString("Vistrel"), MB_YESNO | MB_ICONINFORMATION) == IDYES) {
    ToolSettings.CanBaudrate = us.canBaud[0];
    if (UCAN_IsChannelOpen(0) == 1) CanDrv_InitBus(0, ToolSettings.CanBaudrate, -1, ToolSettings.Can_FD_Bitrate, -1);
  }
  // Needed a second time, because the tool's rate and with it the conflict flags may have changed
  // since the first refresh.
  RefreshTab();
}

void SettingsTab_CanInterfaceCfgClick() {
  if (ChangeSuppressCount > 0 || !SettingsTabHook.canInterfaceDialog) return;
  // The terminal must not use the bus while its adapter changes; the user is told, as Run brings
  // it back.
  if (RunMode == 1) {
    const char* stopped =
        TranslateString("The simulated terminal was stopped for the CAN interface settings (Run starts it again).");
    LogMessage(LOG_INFO, "%s", stopped);
    PostStatusMessage(stopped);
  }
  // Terminal and audio threads are stopped before the dialog opens, and cancelling the dialog does
  // not start them again.
  SetRunMode(0);
  AUDIO_W32_StopThreads();
  if (SettingsTabHook.canInterfaceDialog() != IDOK) return;
  // Asked before the settings are taken over, because afterwards the channel's state is that of
  // the new interface.
  int wasOpen = UCAN_IsChannelOpen(0) == 1;
  int rate = 0, fdRate = 0;
  if (wasOpen) {
    // The rate the channel really runs with is carried over, as it may differ from the tool's
    // setting; that setting steps in only when no rate is reported.
    UCAN_GetBaudrate(0, &rate, &fdRate, 0, nullptr);
    if (rate <= 0) rate = ToolSettings.CanBaudrate;
    if (fdRate <= 0) fdRate = 0;
  }
  // The layer is opened again with the new settings right here: what the box says is what holds now.
  const int opened = KLV_Tool_UpdateCanSettings();
  if (UCAN_LastError[0]) {
    LogMessage(opened ? LOG_INFO : LOG_WARNING, "%s", UCAN_LastError);
    UCAN_DebugPrintf("%s\n", UCAN_LastError);
    // Emptied once it is logged, so the test after UCAN_InitCtrl sees only a message from that
    // call and the same text is not logged twice.
    UCAN_LastError[0] = 0;
  }
  if (wasOpen && rate > 0 && !UCAN_InitCtrl(0, rate, fdRate)) {
    if (UCAN_LastError[0]) {
      LogMessage(LOG_WARNING, "%s", UCAN_LastError);
      UCAN_LastError[0] = 0;
    } else {
      LogMessage(LOG_WARNING, "Couldn't set the baudrate for new CAN-interface !");
    }
  }
  // Having no interface selected is a valid choice and gets its own text, apart from an interface
  // that could not be opened; both use the warning icon.
  const char* text = opened ? "The new CAN interface settings are in effect."
                     : UCAN_InterfaceType() == CANINTF_NONE
                         ? "No CAN interface selected: the simulated terminal runs without a CAN bus."
                         : "The CAN interface could not be opened with these settings.\r\nThe Errors tab tells why.";
  Message(TranslateString(text), TranslateString("Vistrel"), opened ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void SettingsTab_SerialBaudChanged(const std::string& text) {
  if (ChangeSuppressCount > 0) return;
  // atoi takes the number at the start, so a list item such as "115200 Bit/sec" works like typed
  // digits. Text without a number gives 0 and, like a rate out of range or the one already set, is
  // ignored without a message.
  int rate = std::atoi(text.c_str());
  if (rate < 1200 || rate > 460800 || rate == ToolSettings.SerialBaudrate) return;
  ToolSettings.SerialBaudrate = rate;
  SER_Init(1, rate, 0);
}

int SettingsTab_SerialDeviceTyped(const std::string& typed) {
  if (ChangeSuppressCount > 0) return 0;
  // Blanks on either side are cut off. For text of blanks alone both searches give npos, so that
  // case has to be settled before substr.
  size_t from = typed.find_first_not_of(' '), to = typed.find_last_not_of(' ');
  std::string path = from == std::string::npos ? "" : typed.substr(from, to - from + 1);
  if (path.empty()) return 0;
  const SerialPortList& list = LastSerialPortList();
  // A port that is already listed is chosen by its index, whether its device path or its entry
  // text was typed, so the setting is the same as after a choice from the list.
  for (size_t i = 0; i < list.devices.size(); ++i)
    if (list.devices[i] == path || list.entries[i] == path) {
      SettingsTab_SerialInterfaceChanged(int(i));
      return 1;
    }
  if (!IsSerialDevicePath(path) || path.size() > 255) {
    char text[400];
    std::snprintf(text, sizeof text, TranslateString("\"%s\" is no serial device.\r\nType the path of one, e.g. /dev/ttyUSB0."),
                  path.substr(0, 255).c_str());
    Message(text, TranslateString("Vistrel"), MB_ICONWARNING);
    return 0;
  }
  // The old port is closed before name and number change, and opened again only after the new name
  // is set.
  SerWin_Exit();
  // Numbered after the listed ports, as the list shows it.
  ToolSettings.SerialIntfNr = int(list.entries.size() > 0 ? list.entries.size() : 1);
  ToolSettings.SerialDevice = path;
  SER_SetPortName(path.c_str());
  SerWin_Init();
  SER_Init(1, ToolSettings.SerialBaudrate, 0);
  return 1;
}

void SettingsTab_SerialInterfaceChanged(int index) {
  if (ChangeSuppressCount > 0) return;
  SerWin_Exit();
  // Entries and devices run in parallel: the entry is the text shown and the device with the same
  // index is its path. An empty entry is no choice at all, whereas an entry with an empty device
  // stands for "no port" and clears the setting.
  const SerialPortList& list = LastSerialPortList();
  if (index < 0 || index >= int(list.entries.size()) || list.entries[size_t(index)].empty()) return;
  const std::string& device = list.devices[size_t(index)];
  if (device.empty()) {
    ToolSettings.SerialIntfNr = 0;
    ToolSettings.SerialDevice.clear();
    SER_SetPortName("");
    SerWin_Exit();
    return;
  }
  ToolSettings.SerialIntfNr = index;
  ToolSettings.SerialDevice = device;
  // The name has to be set before SerWin_Init opens the port; SER_Init then gives it the stored
  // rate.
  SER_SetPortName(device.c_str());
  SerWin_Init();
  SER_Init(1, ToolSettings.SerialBaudrate, 0);
}

// ---------------------------------------------------------------- directories

namespace {
struct DirRow {
  const char* label;
  const char* german;
  // A pointer to a member, not to a string: it names the field, and DirectorySetting applies it to
  // ToolSettings when asked.
  std::string ToolSettingsRec::*setting;
  int capacity;
};
// The order is part of the code: row 1 triggers the new registration of the help, row 2 has its
// own dialog title, and rows 6 and 8 are chosen as programs. A row put in between means changing
// those numbers too.
const DirRow DirRows[DIRECTORY_ROWS] = {
    {"Programs", nullptr, &ToolSettingsRec::Programs, 511},
    {"Help Files", "Hilfedateien", &ToolSettingsRec::HelpFile, 255},
    {"Backgrounds", "Hintergründe", &ToolSettingsRec::SimulatorBackgrounds, 511},
    {"Icons", nullptr, &ToolSettingsRec::Icons, 511},
    {"Script Includes", nullptr, &ToolSettingsRec::ScriptIncludes, 511},
    {"Fonts", nullptr, &ToolSettingsRec::Fonts, 255},
    {"FontEditor", nullptr, &ToolSettingsRec::FontEditor, 255},
    {"EDS Files", nullptr, &ToolSettingsRec::CANopenEDS, 255},
    {"LoggerUtility", nullptr, &ToolSettingsRec::LoggerUtil, 255},
    {"Audio Files", nullptr, &ToolSettingsRec::AudioFiles, 255},
    {"Simulated MC", nullptr, &ToolSettingsRec::SimulatedMC, 511},
    {"AUTOSAR", nullptr, &ToolSettingsRec::AUTOSAR_XML, 255},
};
}  // namespace

const char* DirectoryLabel(int row, bool german) {
  if (row < 0 || row >= DIRECTORY_ROWS) return "";
  // A null German text means that the English label serves for both languages.
  return german && DirRows[row].german ? DirRows[row].german : DirRows[row].label;
}
namespace {
// A folder's name as a message gives it: the table's German one, else the dictionary's.
const char* DirectoryName(int row) { return German() ? DirectoryLabel(row, true) : TranslateString(DirectoryLabel(row, false)); }
}  // namespace

std::string* DirectorySetting(int row) {
  return row >= 0 && row < DIRECTORY_ROWS ? &(ToolSettings.*DirRows[row].setting) : nullptr;
}
int DirectoryCapacity(int row) { return row >= 0 && row < DIRECTORY_ROWS ? DirRows[row].capacity : 0; }

// Takes over the edited table row by row. A refused row keeps its old setting and is logged, while
// the others are still taken; the result 0 therefore does not mean that nothing changed. Fewer
// than four paths are not accepted as a table, and rows missing at the end leave their settings
// alone.
int SettingsTab_ApplyDirectoryTable(const std::vector<std::string>& paths) {
  if (ChangeSuppressCount > 0 || paths.size() < 4) return 0;
  bool helpChanged = false;
  int all = 1;
  for (int r = 0; r < DIRECTORY_ROWS && r < int(paths.size()); ++r) {
    std::string& setting = *DirectorySetting(r);
    // A path is one line of the settings file: a pasted text of several lines broke the file.
    if (paths[r].find_first_of("\r\n") != std::string::npos) {
      LogMessage(LOG_ERROR, TranslateString("Error: %s: the path holds a line break, which one line of the settings cannot keep; it stays \"%s\"."),
                 DirectoryName(r), setting.c_str());
      all = 0;
      continue;
    }
    // The length is counted in bytes, so in UTF-8 an umlaut takes two of the capacity.
    if (paths[r].size() > size_t(DirRows[r].capacity)) {
      LogMessage(LOG_ERROR, TranslateString("Error: %s: %d characters are more than the %d it holds; it stays \"%s\"."),
                 DirectoryName(r), int(paths[r].size()), DirRows[r].capacity, setting.c_str());
      all = 0;
      continue;
    }
    // Has to be asked before the assignment, which makes the two equal.
    if (r == 1 && paths[r] != setting) helpChanged = true;
    setting = paths[r];
  }
  ChangeSuppress_Enter();
  // Done after the loop, when the new help folder is already in the settings.
  if (helpChanged && SettingsTabHook.reregisterHelp) SettingsTabHook.reregisterHelp();
  SettingsTab.directoriesEdited = 0;
  ChangeSuppress_Leave();
  return all;
}

void SettingsTab_DirectoriesDblClick(int row, std::vector<std::string>* paths) {
  // Set before the dialog opens. A chosen path is applied at the end, which clears the flag again;
  // after Cancel it stays set.
  SettingsTab.directoriesEdited = 1;
  if (row < 0 || row >= DIRECTORY_ROWS || row >= int(paths->size())) return;
  bool de = German();
  std::string title;
  if (row == 2)
    title = de ? "Pfad für LCD-Simulator-Hintergründe wählen" : "Select Path for LCD Simulator Backgrounds";
  else
    title = std::string(de ? "Datei/Pfad wählen für " : "Select File/Path for ") + DirectoryLabel(row, de);
  std::string chosen;
  bool executable = row == 6 || row == 8;
  if (!SettingsTabHook.choosePath || !SettingsTabHook.choosePath(title.c_str(), (*paths)[row], executable, &chosen))
    return;
  (*paths)[row] = chosen;
  // Applies the whole table, so paths typed into other rows are taken over together with the
  // chosen one.
  SettingsTab_ApplyDirectoryTable(*paths);
}

// ---------------------------------------------------------------- CANopen tabs

// The channel definitions hold nothing the application check could find wrong: always "no error".
int CheckChannelDefinitions() { return 1; }

void ApplyChannelDefinitions() {
  ChangeSuppress_Enter();
  MarkProgramModified();
  ShowChannelDefinitions(119);
  ChangeSuppress_Leave();
}

void ExecPdoConfigDialog(int) {
  Message("The PDO configuration dialog has not been implemented yet. \r\n"
          "You must enter the settings in the PDO-grid-table.    Sorry.",
          nullptr, MB_ICONINFORMATION);
}

void SettingsTab_PdoCommParClick(int currentRow) {
  int i = currentRow - 1;
  if (i < 0 || i > 3) return;
  ApplyChannelDefinitions();
  // The four rows lead to the CANopen objects with the PDO communication parameters: rows 1 and 2
  // to 0x1400 and 0x1401 for receiving, rows 3 and 4 to 0x1800 and 0x1801 for sending. Row 3 gives
  // i = 2 and so 0x1800.
  ExecPdoConfigDialog(i < 2 ? 0x1400 + i : 0x1800 + (i - 2));
}

// ---------------------------------------------------------------- fonts and keys

namespace {
// Sorted for the reader and not by bit: 12 * 24 has 0x100 but stands before 0x20. The bit of an
// item must therefore be looked up here and never worked out from its position.
const struct { const char* text; int32_t bit; } FontItems[10] = {
    {"4 * 6 pixel", 0x1},    {"6 * 8 pixel", 0x2},    {"7 * 12 pixel", 0x4},  {"8 * 8 pixel", 0x8},
    {"8 * 16 pixel", 0x10},  {"12 * 24 pixel", 0x100}, {"16 * 16 pixel", 0x20}, {"16 * 32 pixel", 0x40},
    {"32 * 32 pixel", 0x80}, {"Hershey vector fonts (bit 0x400)", 0x400}};
// The first four items describe one number, the count of function keys; the last five are separate
// flags, in the order of the bits in KeysFromCheckItems.
const char* const KeyItems[9] = {"NO dedicated function keys", "up to THREE function keys (F1..F3)",
                                 "up to SIX function keys (F1..F6)", "more than SIX function keys", "ENTER key",
                                 "ESCAPE key", "Cursor Up/Down", "Cursor Left/Right", "Numeric keyboard"};
}  // namespace

std::vector<std::pair<std::string, bool>> FontsCheckItems(int32_t fonts) {
  std::vector<std::pair<std::string, bool>> items;
  for (const auto& f : FontItems) items.push_back({f.text, (fonts & f.bit) != 0});
  return items;
}

// The reverse of FontsCheckItems, by position: marks on items 0, 1, 2 and 9 give 0x1 + 0x2 + 0x4 +
// 0x400 = 0x407. The result is built from the marks alone, so it holds only bits that have an
// item.
int32_t FontsFromCheckItems(const std::vector<std::pair<std::string, bool>>& items) {
  int32_t w = 0;
  for (size_t i = 0; i < items.size() && i < 10; ++i)
    if (items[i].second) w |= FontItems[i].bit;
  return w;
}

std::vector<std::pair<std::string, bool>> KeysCheckItems(int32_t keys) {
  int n = keys & 15;
  // Exactly one of the first four is checked, depending on the range in which the count falls: 0,
  // 1 to 3, 4 to 6 or above 6.
  bool checked[9] = {n == 0, n >= 1 && n <= 3, n >= 4 && n <= 6, n > 6, (keys & 0x10) != 0, (keys & 0x20) != 0,
                     (keys & 0x40) != 0, (keys & 0x80) != 0, (keys & 0x100) != 0};
  std::vector<std::pair<std::string, bool>> items;
  for (int i = 0; i < 9; ++i) items.push_back({KeyItems[i], checked[i]});
  return items;
}

int32_t KeysFromCheckItems(const std::vector<std::pair<std::string, bool>>& items) {
  auto on = [&](size_t i) { return i < items.size() && items[i].second; };
  // The highest checked group wins if the user marks several, and "NO dedicated function keys"
  // counts only when no other group is marked. A group stands for its upper end: a count of 5 is
  // shown as "up to SIX" and comes back as 6.
  int32_t w = on(3) ? 15 : on(2) ? 6 : on(1) ? 3 : 0;
  static const int32_t bits[5] = {0x10, 0x20, 0x40, 0x80, 0x100};
  for (int i = 0; i < 5; ++i)
    if (on(size_t(4 + i))) w |= bits[i];
  return w;
}

void EditBuiltInFonts() {
  auto items = FontsCheckItems(TerminalConstants.fonts_s);
  std::string label = TranslateString("Internal Fonts");
  if (CheckList(&items, TranslateString("Modify terminal info"), label.c_str(), 350) != IDOK) return;
  int32_t w = FontsFromCheckItems(items);
  // Compared as a mask, so OK with the same marks does not mark the program modified.
  if (w != TerminalConstants.fonts_s) {
    TerminalConstants.fonts_s = w;
    MarkProgramModified();
  }
}

void EditSupportedKeys() {
  auto items = KeysCheckItems(TerminalConstants.supported_keys);
  std::string label = TranslateString("Supported Keys");
  if (CheckList(&items, TranslateString("Modify terminal info"), label.c_str(), 350) != IDOK) return;
  int32_t w = KeysFromCheckItems(items);
  if (w != TerminalConstants.supported_keys) {
    TerminalConstants.supported_keys = w;
    MarkProgramModified();
  }
}

// ---------------------------------------------------------------- option dialogs

Opt1Fields Opt1_Show() {
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  Opt1Fields f;
  f.enableSystemMenu = gs.options1 & 1;
  f.enableDebugging = gs.options1 & 2;
  f.readoutProtection = gs.options1 & 4;
  f.reserved = gs.options1 & 8;
  f.bootupDisplay = TerminalConstants.bootup_display == 1;
  f.keyCode = Dec(gs.sk_code);
  return f;
}

std::string Opt1_Apply(const Opt1Fields& f) {
  // Checks first and stores afterwards. The return value is the error text, and an empty string
  // means that the entries were taken.
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  // The key code is a 16-bit word: anything else is refused, naming the range, and nothing is taken.
  int code = gs.sk_code;
  const std::string refused = StringEdit_NumberRefusal(f.keyCode, gs.sk_code, 0, &code, 0, 65535);
  if (!refused.empty()) return std::string(TranslateString("Setup key code")) + ": " + refused;
  // Clears just the three bits this dialog sets. Bit 8 belongs to DisplaySetup_Apply and has to
  // survive: options 0x0B with debugging unchecked become 0x08 and then 0x09.
  uint16_t o = gs.options1 & ~7u;
  if (f.enableSystemMenu) o |= 1;
  if (f.enableDebugging) o |= 2;
  if (f.readoutProtection) o |= 4;
  gs.options1 = o;
  TerminalConstants.bootup_display = f.bootupDisplay ? 1 : 0;
  // The cast loses nothing, since the number was held to 0..65535 above.
  gs.sk_code = static_cast<uint16_t>(code);
  return {};
}

DisplaySetupFields DisplaySetup_Show() {
  const DisplayLightSettingsRec& l = APPL_DisplayLightSettings();
  DisplaySetupFields f;
  f.includeForDownload = APPL_GeneralSettings().options1 & 8;
  f.day = Dec(l.lcd_bl_day);
  f.night = Dec(l.lcd_bl_night);
  f.lowPower = Dec(l.lcd_bl_low_power);
  f.sensorHigh = Dec(l.light_sensor_high);
  f.sensorLow = Dec(l.light_sensor_low);
  f.offTime = Dec(l.lcd_light_off_time);
  return f;
}

std::string DisplaySetup_Apply(const DisplaySetupFields& f) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  DisplayLightSettingsRec& l = APPL_DisplayLightSettings();
  // Every entry is checked before any is taken: one out of its range (0..255 for the bytes,
  // 0..65535 seconds for the off time) is refused naming it, and nothing changes.
  int v[6] = {l.lcd_bl_day, l.lcd_bl_night, l.lcd_bl_low_power, l.light_sensor_high, l.light_sensor_low,
              l.lcd_light_off_time};
  // The arrays v, texts, names and now share one order, brightness first and the off time last; a
  // new entry must go to the same place in each of them and in the assignments at the end.
  const std::string* texts[6] = {&f.day, &f.night, &f.lowPower, &f.sensorHigh, &f.sensorLow, &f.offTime};
  static const char* const names[6] = {"Brightness by day",        "Brightness by night",     "Low-power brightness",
                                       "Light sensor value (high)", "Light sensor value (low)", "Light off time"};
  for (int i = 0; i < 6; ++i) {
    // v[i] goes in as the current value and comes out as the number entered, which is why the
    // values still in force are read again below for the comparison.
    const std::string refused = StringEdit_NumberRefusal(*texts[i], v[i], 0, &v[i], 0, i == 5 ? 65535 : 255);
    if (!refused.empty()) return std::string(TranslateString(names[i])) + ": " + refused;
  }
  // The application file carries these values only with the download mark: one changed without it
  // would be gone after a save and a load, so it is refused, saying so.
  const int now[6] = {l.lcd_bl_day, l.lcd_bl_night, l.lcd_bl_low_power, l.light_sensor_high, l.light_sensor_low,
                      l.lcd_light_off_time};
  // The loop runs only without the download mark. Taking the mark away is accepted as long as the
  // six numbers equal the stored ones: with a stored day brightness of 200, entering 180 is
  // refused, while 200 passes.
  for (int i = 0; i < 6 && !f.includeForDownload; ++i)
    if (v[i] != now[i])
      return FillIn(TranslateString("%s: %s is kept in the application file only with \"include these settings when "
                                    "downloading the configuration into the target system\" checked; %s stays %s."),
                    {TranslateString(names[i]), *texts[i], TranslateString(names[i]), std::to_string(now[i])});
  if (f.includeForDownload) gs.options1 |= 8;
  else gs.options1 &= ~8u;
  // From here on nothing is refused any more, and the checked ranges fit the 8-bit and 16-bit
  // fields, so the casts cut nothing off.
  l.lcd_bl_day = static_cast<uint8_t>(v[0]);
  l.lcd_bl_night = static_cast<uint8_t>(v[1]);
  l.lcd_bl_low_power = static_cast<uint8_t>(v[2]);
  l.light_sensor_high = static_cast<uint8_t>(v[3]);
  l.light_sensor_low = static_cast<uint8_t>(v[4]);
  l.lcd_light_off_time = static_cast<uint16_t>(v[5]);
  return {};
}
