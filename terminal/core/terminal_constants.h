// terminal_constants.h — the terminal models the tool knows (display size and depth, processor,
// memory, firmware date, fonts, keys) and the capabilities and limits of the current target
// (TerminalConstants, stored in application files as 't' records), with the operations that fill the
// record for a model and answer capability questions.
// The current hardware profile name is the one the application file's reader keeps
// (APPL_HardwareProfileName); a model name is looked up case-sensitively, exactly or as a prefix.
#pragma once
#include <cstdint>

struct TerminalConstantsRec {
  int32_t max_sdo_client_channels;
  int32_t max_pdo_channels;
  int32_t max_nr_of_variables;
  int32_t max_format_string_length;
  int32_t max_event_string_length;
  int32_t max_reaction_string_length;
  int32_t max_commands_per_page;
  int32_t max_display_pages_without_specials;
  int32_t max_page_name_length;
  int32_t max_var_name_length;
  int32_t max_icon_name_length;
  int32_t max_icon_count;
  int32_t icons_shared;
  int32_t sizeof_alloc_block;
  int32_t max_free_mem_kbyte;
  int32_t sizeof_eep_command;
  int32_t sizeof_eep_page;
  int32_t sizeof_eep_icon_header;
  int32_t max_global_events;
  int32_t max_icon_memory_size;
  int32_t flagsF[4];
  int32_t display_type;        // colour depth in bits per pixel
  int32_t display_width;
  int32_t display_height;
  int32_t valueG1;
  int32_t sizeof_eep_text_line;
  int32_t flagG2;
  int32_t max_nr_of_text_lines;
  int32_t fonts_s;
  int32_t text_zoom_s;
  int32_t bitmap_zoom_s;
  int32_t clip_window_s;
  int32_t graph_funcs_s;
  int32_t trend_diagram_s;
  int32_t alarm_journal_s;
  int32_t user_funcs_s;
  int32_t touch_panel_s;
  int32_t ufonts_kbyte;
  int32_t steerprg_kbyte;
  int32_t script_mem_blocks;
  int32_t n_digital_in;
  int32_t n_digital_out;
  int32_t n_analog_in;
  int32_t n_analog_out;
  int32_t supported_keys;
  int32_t bootup_display;
  int32_t firmware_comp_date;  // yyyymmdd
  int32_t CAN_FD_support;
};

static_assert(sizeof(TerminalConstantsRec) == 51 * 4);

extern TerminalConstantsRec TerminalConstants;

struct HardwareProfile {
  char name[84];           // "" ends the table
  int32_t width, height;
  int32_t bitsPerPixel;    // 1, 8 or 16
  int32_t processor;
  int32_t freeMemKbyte;    // 0 = the default
  int32_t secondMemKbyte;
  int32_t firmwareDate;    // yyyymmdd
  int32_t graphFuncs;      // graph_funcs_s
  int32_t fonts;           // fonts_s
  int32_t keyboardType;    // 0 none, 1..7
  const char* const* keyNames;   // null-terminated
  int32_t canFdPorts;      // bit n: port n + 1 can do CAN FD
  float factor1, scriptSpeedFactor;
};

constexpr int HW_PROFILE_COUNT = 29;
extern const HardwareProfile HardwareProfileTable[HW_PROFILE_COUNT + 1];
extern char SoftwareProfileName[41];
extern char DefaultHardwareName[41];   // the settings' "DefaultHwProfile"

const HardwareProfile* GetHardwareProfile(int row);
const char* GetHardwareProfileNameAt(int row);
const HardwareProfile* FindHardwareProfile(const char* name);
const char* GetHardwareProfileName();
int  GetHardwareProfileSize(const char* name, int* width, int* height, int* depth);
int  IsArm7Profile(const char* name);
// The shared-flash memory model of the newer ARM firmware (up to 255 pages, shared icons).
void ApplyArm7MemoryModel();
int  MaxCanRxMsgsOfModel(const char* name);
// softwareProfile: a record whose first field is the profile's name, or null.
int  SetTerminalConstantsForModel(const char* name, const char* softwareProfile);
void SetDefaultTerminalConstants();
void SetSupportedKeysForKeyboard(int keyboardType);
const char* const* GetTerminalKeyNames();
int  TerminalSupportsFeature(int feature);
int  MaxLineExpressionLength();
int  GetFontCellSize(int font, int ignoreSupport, int* width, int* height);
int  CanIdToBusNr(uint32_t idWord);   // 1..4 from bits 30..31
// The LCD emulator's key layout of the last model asked for by GetHardwareProfileSize.
int  HardwareProfile_KeyboardType();
