/*
 * Fills the shared TerminalConstants record from two sources, the rows of HardwareProfileTable and
 * the fixed number lists of the model classes, and answers capability questions from the record or
 * the table. SetDefaultTerminalConstants clears the record and writes a baseline;
 * SetTerminalConstantsForModel lays a model over whatever is there, so fields it doesn't set keep
 * their earlier values. Within that call later writes win: table row, then ARM7 memory model, then
 * class list. The current profile name is a buffer owned elsewhere, which several functions here
 * rewrite, including some that look like plain queries.
 */
#include "terminal/core/terminal_constants.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "terminal/core/app_file_reader.h"

TerminalConstantsRec TerminalConstants;
char SoftwareProfileName[41];
char DefaultHardwareName[41] = "TM-D";

namespace {
const char* const kKeysA[] = {"F1", "F2", "F3", nullptr};
const char* const kKeysB[] = {"F1", "F2", "F3", "F4", nullptr};
const char* const kKeysC[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", nullptr};
// Rebuilt by GetTerminalKeyNames. The full set is 34 names plus the closing null, so the array has
// room to spare.
const char* keyList[101];
// Set by a successful GetHardwareProfileSize and by nothing else; 0 until then.
int lastKeyboardType;

char* CurrentName() { return APPL_HardwareProfileName(); }
// The profile name field holds 40 characters; a longer name is cut there.
void SetCurrentName(const char* name) {
  char* field = CurrentName();
  // A null or empty name empties the field. The field must have room for 41 bytes, the terminator
  // included.
  size_t n = name ? strnlen(name, 40) : 0;
  if (n) std::memcpy(field, name, n);
  field[n] = '\0';
}

// Compares whole names without regard to case, while FindHardwareProfile is case-sensitive. So
// "tm-c3" finds no table row but still gets the class numbers of TM-C3.
bool ClassIs(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(name, n) == 0) return true;
  return false;
}
bool PrefixNoCase(const char* name, const char* prefix) { return strncasecmp(name, prefix, std::strlen(prefix)) == 0; }


// The class lists are filled by position, so the order of these members gives each number its
// meaning: the last number is the key mask, and the tenth and eleventh are display width and
// height. A member added in the middle shifts the later numbers of every list.
struct LargeClass {
  int sdo, pdo, cmds, pageName, varName, iconName, cmdSize, pageSize, depth, width, height, fonts, graph, touch,
      scriptKb, blocks, di, dout, keys;
};

// The part both kinds of class share. flagsF[1] is left out because ApplyLarge sets it to 1 and
// ApplySmall to 0. The zeros also take back baseline features such as the clip window and the
// analog input and output.
void ApplyCommon() {
  TerminalConstantsRec& t = TerminalConstants;
  t.max_icon_count = 20;
  t.sizeof_alloc_block = 16;
  t.sizeof_eep_icon_header = 22;
  t.flagsF[0] = t.flagsF[2] = t.flagsF[3] = 1;
  t.valueG1 = 0;
  t.flagG2 = 1;
  t.clip_window_s = t.trend_diagram_s = t.alarm_journal_s = t.user_funcs_s = 0;
  t.n_analog_in = t.n_analog_out = 0;
}

void ApplyLarge(const LargeClass& c) {
  TerminalConstantsRec& t = TerminalConstants;
  ApplyCommon();
  t.max_sdo_client_channels = c.sdo;
  t.max_pdo_channels = c.pdo;
  t.max_commands_per_page = c.cmds;
  t.max_page_name_length = c.pageName;
  t.max_var_name_length = c.varName;
  t.max_icon_name_length = c.iconName;
  t.sizeof_eep_command = c.cmdSize;
  t.sizeof_eep_page = c.pageSize;
  t.display_type = c.depth;
  t.display_width = c.width;
  t.display_height = c.height;
  t.fonts_s = c.fonts;
  t.graph_funcs_s = c.graph;
  t.touch_panel_s = c.touch;
  t.steerprg_kbyte = c.scriptKb;
  // 0 means the class has no number of its own: the earlier value stays, which is 4096 after
  // SetDefaultTerminalConstants.
  if (c.blocks) t.script_mem_blocks = c.blocks;
  t.n_digital_in = c.di;
  t.n_digital_out = c.dout;
  t.supported_keys = c.keys;
  t.max_nr_of_variables = 255;
  t.max_format_string_length = 511;
  t.max_event_string_length = 128;
  t.max_reaction_string_length = 128;
  t.max_display_pages_without_specials = 255;
  t.icons_shared = 2;
  t.max_global_events = 100;
  t.max_icon_memory_size = 0;
  t.flagsF[1] = 1;
  t.sizeof_eep_text_line = 85;
  t.max_nr_of_text_lines = 4096;
  t.text_zoom_s = 1;
  t.bitmap_zoom_s = 1;
  t.ufonts_kbyte = 0;
  // A plausible size, such as 1280 from a table row, is kept; 0 or anything else outside 64 to
  // 4096 becomes 832.
  if (t.max_free_mem_kbyte < 64 || t.max_free_mem_kbyte > 4096) t.max_free_mem_kbyte = 832;
  // Has to come after the class's max_commands_per_page is stored, because it limits that value to
  // 40..150.
  ApplyArm7MemoryModel();
}

// Filled by position like LargeClass, but with the software name first and with the text and
// variable limits that are fixed for large classes.
struct SmallClass {
  const char* software;
  int sdo, pdo, vars, formatLen, eventLen, reactionLen, cmds, pages, varName, cmdSize, pageSize, graph, di, dout, keys;
};

void ApplySmall(const SmallClass& c) {
  TerminalConstantsRec& t = TerminalConstants;
  ApplyCommon();
  // Runs after the caller's softwareProfile was stored, so the class's own name replaces it.
  std::snprintf(SoftwareProfileName, sizeof SoftwareProfileName, "%s", c.software);
  t.max_page_name_length = 8;
  t.max_icon_name_length = 8;
  t.icons_shared = 1;
  t.max_global_events = 20;
  t.max_icon_memory_size = 8192;
  t.flagsF[1] = 0;
  // Depth and size are the same for every small class and replace what the table row gave.
  t.display_type = 1;
  t.display_width = 128;
  t.display_height = 64;
  t.sizeof_eep_text_line = 25;
  t.max_nr_of_text_lines = 1024;
  t.fonts_s = 7;
  t.text_zoom_s = t.bitmap_zoom_s = t.touch_panel_s = t.ufonts_kbyte = t.steerprg_kbyte = 0;
  t.max_sdo_client_channels = c.sdo;
  t.max_pdo_channels = c.pdo;
  t.max_nr_of_variables = c.vars;
  t.max_format_string_length = c.formatLen;
  t.max_event_string_length = c.eventLen;
  t.max_reaction_string_length = c.reactionLen;
  t.max_commands_per_page = c.cmds;
  t.max_display_pages_without_specials = c.pages;
  t.max_var_name_length = c.varName;
  t.sizeof_eep_command = c.cmdSize;
  t.sizeof_eep_page = c.pageSize;
  t.graph_funcs_s = c.graph;
  t.n_digital_in = c.di;
  t.n_digital_out = c.dout;
  t.supported_keys = c.keys;
}
}  // namespace

// Writes fixed limits, except for two values that it only corrects when out of range: free memory
// outside 64 to 4096 becomes 832, and commands per page are brought to the nearer bound, so 20
// becomes 40 and 200 becomes 150. A second call changes nothing more.
void ApplyArm7MemoryModel() {
  TerminalConstantsRec& t = TerminalConstants;
  t.icons_shared = 2;
  if (t.max_free_mem_kbyte < 64 || t.max_free_mem_kbyte > 4096) t.max_free_mem_kbyte = 832;
  t.max_icon_memory_size = 0;
  t.max_display_pages_without_specials = 255;
  t.max_nr_of_variables = 255;
  t.max_format_string_length = 511;
  t.max_event_string_length = 128;
  t.max_reaction_string_length = 128;
  if (t.max_commands_per_page < 40) t.max_commands_per_page = 40;
  if (t.max_commands_per_page > 150) t.max_commands_per_page = 150;
  t.max_global_events = 100;
  t.max_nr_of_text_lines = 4096;
  t.sizeof_eep_text_line = 85;
}

// clang-format off
const HardwareProfile HardwareProfileTable[HW_PROFILE_COUNT + 1] = {
    {"LUMORA_5_Landscape", 640, 480, 16, 32745, 1024, 1024, 20230302, 4464, 2047, 4, kKeysA, 15, 1.0f, 1.0f},
    {"LUMORA_5_Portrait",  480, 640, 16, 32745, 1024, 1024, 20230302, 4464, 2047, 4, kKeysA, 15, 1.0f, 1.0f},
    {"LUMORA_4_Landscape", 800, 480, 16, 4357, 1024, 0, 20220720, 4464, 2047, 4, kKeysA, 0, 0.5f, 0.5f},
    {"LUMORA_4_Portrait",  480, 800, 16, 4357, 1024, 0, 20220720, 4464, 2047, 4, kKeysA, 0, 0.5f, 0.5f},
    {"LUMORA_3_Landscape", 480, 272, 16, 1788, 1280, 0, 20220720, 4464, 2047, 4, kKeysA, 0, 0, 0},
    {"LUMORA_3_Portrait",  272, 480, 16, 1788, 1280, 0, 20220720, 4464, 2047, 4, kKeysA, 0, 0, 0},
    {"LUMORA_2_Landscape", 480, 272, 8, 2468, 1280, 0, 20220720, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"LUMORA_2_Portrait",  272, 480, 8, 2468, 1280, 0, 20220720, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"LUMORA_1_Landscape", 320, 240, 1, 167, 0, 0, 20081202, 369, 1087, 4, kKeysA, 0, 0, 0},
    {"LUMORA_1_Portrait",  240, 320, 1, 167, 0, 0, 20081202, 369, 1087, 4, kKeysA, 0, 0, 0},
    {"TM-A",    128, 64, 1, 167, 0, 0, 20060529, 48, 31, 3, kKeysA, 0, 0, 0},
    {"RXB-RG",  320, 240, 16, 2478, 0, 0, 20151001, 368, 1279, 4, kKeysA, 0, 0, 0},
    {"TM-RG",   320, 240, 16, 1788, 0, 0, 20151001, 368, 1279, 4, kKeysA, 0, 0, 0},
    {"TM-C1",   128, 160, 16, 1788, 0, 0, 20150603, 48, 127, 4, kKeysA, 0, 0, 0},
    {"TM-C2",   240, 320, 8, 2468, 0, 0, 20150603, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"TM-C2b",  240, 320, 16, 1788, 0, 0, 20150420, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"TM-C3",   240, 320, 16, 2478, 0, 0, 20150603, 4464, 1279, 6, kKeysA, 0, 0, 0},
    {"TM-C3b",  240, 320, 16, 1788, 0, 0, 20190115, 368, 2047, 6, kKeysA, 0, 0, 0},
    {"ZNT-M",   320, 240, 1, 167, 0, 0, 20090209, 369, 1087, 5, kKeysA, 0, 0, 0},
    {"KLV-B",   320, 240, 16, 2478, 0, 0, 20170810, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"KLV-Bio", 320, 240, 16, 2478, 0, 0, 20110406, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"KLV-W",   800, 480, 16, 2478, 0, 0, 20111121, 4464, 1279, 4, kKeysA, 0, 0, 0},
    {"TM-D",    320, 240, 1, 167, 0, 0, 20081202, 369, 63, 4, kKeysA, 0, 0, 0},
    {"TM-DP",   240, 320, 1, 167, 0, 0, 20081202, 369, 63, 4, kKeysA, 0, 0, 0},
    {"KLV-A",   128, 64, 1, 8051, 0, 0, 20030317, 48, 7, 1, kKeysB, 0, 0, 0},
    {"KLV-S",   128, 64, 1, 2468, 0, 0, 20110127, 304, 255, 1, kKeysB, 0, 0, 0},
    {"TM-F_L",  320, 240, 8, 2468, 512, 0, 20101103, 4464, 255, 0, kKeysC, 0, 0, 0},
    {"TM-F_P",  240, 320, 8, 2468, 512, 0, 20101103, 4464, 255, 0, kKeysC, 0, 0, 0},
    {"TM-H",    320, 240, 8, 32743, 512, 1024, 20250409, 4464, 1535, 7, kKeysC, 1, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0},
};
// clang-format on

const HardwareProfile* GetHardwareProfile(int row) {
  // The closing row with the empty name is not handed out: row 29 gives null, like a negative one.
  return row >= 0 && row < HW_PROFILE_COUNT ? &HardwareProfileTable[row] : nullptr;
}

const char* GetHardwareProfileNameAt(int row) {
  const HardwareProfile* p = GetHardwareProfile(row);
  return p ? p->name : "";
}

// The exact pass runs first so that a full name can't be taken by a longer one that starts with
// it, as KLV-Bio starts with KLV-B. The second pass takes the first row that starts with the name:
// "LUMORA_5" gives LUMORA_5_Landscape. An empty name is a prefix of everything and gives the first
// row, so callers must test for it themselves.
const HardwareProfile* FindHardwareProfile(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < HW_PROFILE_COUNT; ++i)
    if (std::strcmp(HardwareProfileTable[i].name, name) == 0) return &HardwareProfileTable[i];
  size_t n = std::strlen(name);
  for (int i = 0; i < HW_PROFILE_COUNT; ++i)
    if (std::strncmp(HardwareProfileTable[i].name, name, n) == 0) return &HardwareProfileTable[i];
  return nullptr;
}

const char* GetHardwareProfileName() {
  const HardwareProfile* p = FindHardwareProfile(CurrentName());
  // Returns the table's full name without storing it: with "LUMORA_4" in the field the result is
  // "LUMORA_4_Landscape" and the field stays as it is.
  if (p && CurrentName()[0]) return p->name;
  // An unknown or empty name is replaced in the field itself, by the default if the table knows
  // it, else by "TM-D".
  SetCurrentName(FindHardwareProfile(DefaultHardwareName) && DefaultHardwareName[0] ? DefaultHardwareName : "TM-D");
  return CurrentName();
}

// Returns 0 and leaves the outputs untouched for a null, empty or unknown name. Each output
// pointer may be null. Success also records the keyboard type for HardwareProfile_KeyboardType.
int GetHardwareProfileSize(const char* name, int* width, int* height, int* depth) {
  const HardwareProfile* p = name && name[0] ? FindHardwareProfile(name) : nullptr;
  if (!p) return 0;
  if (width) *width = p->width;
  if (height) *height = p->height;
  if (depth) *depth = p->bitsPerPixel;
  lastKeyboardType = p->keyboardType;
  return 1;
}

int HardwareProfile_KeyboardType() { return lastKeyboardType; }

// Decided by the processor number of the table row, not by the name: LUMORA_2_Landscape with 2468
// counts, LUMORA_3_Landscape with 1788 doesn't. An unknown name gives 0.
int IsArm7Profile(const char* name) {
  const HardwareProfile* p = name && name[0] ? FindHardwareProfile(name) : nullptr;
  if (!p) return 0;
  switch (p->processor) {
    case 2148: case 2292: case 2294: case 2378: case 2468: case 2478: return 1;
    default: return 0;
  }
}

int MaxCanRxMsgsOfModel(const char* name) { return IsArm7Profile(name) ? 127 : 13; }

void SetSupportedKeysForKeyboard(int keyboardType) {
  // Indexed by keyboard type; the values are masks in the layout that GetTerminalKeyNames takes
  // apart. Type 0 and types above 7 leave the present mask alone.
  static const int keys[] = {0, 244, 243, 243, 211, 502, 468, 728};
  if (keyboardType >= 1 && keyboardType <= 7) TerminalConstants.supported_keys = keys[keyboardType];
}

void SetDefaultTerminalConstants() {
  // Must be looked up before the name is cleared below. The row still supplies size, depth, fonts
  // and keys at the end, although the current name goes back to the default.
  const HardwareProfile* row = CurrentName()[0] ? FindHardwareProfile(CurrentName()) : nullptr;
  SoftwareProfileName[0] = 0;
  CurrentName()[0] = 0;
  TerminalConstantsRec& t = TerminalConstants;
  std::memset(&t, 0, sizeof t);
  t.script_mem_blocks = 4096;
  t.firmware_comp_date = 20200302;
  // The name is empty here, so this call stores the default profile name.
  GetHardwareProfileName();
  // Copied over the first 13 fields in their declared order, from max_sdo_client_channels = 2 to
  // icons_shared = 2. Moving or inserting a field there silently shifts these values.
  const int32_t first[] = {2, 4, 255, 511, 128, 128, 150, 256, 16, 40, 40, 256, 2};
  std::memcpy(&t, first, sizeof first);
  t.sizeof_alloc_block = 16;
  t.max_free_mem_kbyte = 832;
  t.sizeof_eep_command = 656;
  t.sizeof_eep_page = 98504;
  t.sizeof_eep_icon_header = 60;
  t.max_global_events = 100;
  t.max_icon_memory_size = 1048576;
  t.display_type = 1;
  t.display_width = 320;
  t.display_height = 240;
  t.sizeof_eep_text_line = 88;
  t.flagG2 = 1;
  t.max_nr_of_text_lines = 4096;
  t.fonts_s = 31;
  t.text_zoom_s = 1;
  t.clip_window_s = 1;
  t.ufonts_kbyte = 128;
  t.steerprg_kbyte = 256;
  t.n_digital_in = 6;
  t.n_digital_out = 4;
  t.n_analog_in = 1;
  t.n_analog_out = 1;
  t.supported_keys = 502;
  if (row) {
    t.display_width = row->width;
    t.display_height = row->height;
    t.display_type = row->bitsPerPixel;
    t.graph_funcs_s = row->graphFuncs;
    t.fonts_s = row->fonts;
    // 0 in the table keeps the 832 set above; TM-F_L, for example, brings 512. The row's firmware
    // date is not taken here, so firmware_comp_date stays 20200302.
    if (row->freeMemKbyte > 0) t.max_free_mem_kbyte = row->freeMemKbyte;
    SetSupportedKeysForKeyboard(row->keyboardType);
  }
}

// Returns 1 when a class list was applied, else 0. A 0 doesn't mean that nothing changed: KLV-W
// has a table row but no class, so its name, its 800 by 480 size and the ARM7 limits are stored
// and the result is still 0.
int SetTerminalConstantsForModel(const char* name, const char* softwareProfile) {
  TerminalConstantsRec& t = TerminalConstants;
  if (!name) name = "";
  t.firmware_comp_date = 20200302;
  // Through a copy: the caller may pass the name itself, and a text printed onto itself is lost.
  if (softwareProfile) {
    // Hides the parameter inside this block only. A source longer than 40 characters is cut.
    char name[sizeof SoftwareProfileName];
    std::snprintf(name, sizeof name, "%s", softwareProfile);
    std::memcpy(SoftwareProfileName, name, sizeof name);
  }
  if (const HardwareProfile* p = name[0] ? FindHardwareProfile(name) : nullptr) {
    // Stores the full table name, so a prefix such as "LUMORA_4" becomes "LUMORA_4_Landscape".
    SetCurrentName(p->name);
    t.graph_funcs_s = p->graphFuncs;
    t.fonts_s = p->fonts;
    t.display_width = p->width;
    t.display_height = p->height;
    t.display_type = p->bitsPerPixel;
    t.firmware_comp_date = p->firmwareDate;
    t.CAN_FD_support = p->canFdPorts;
    // Provisional where a class follows: TM-C2 gets 211 here from keyboard type 4, then 212 from
    // its class list.
    if (p->keyboardType != 0) SetSupportedKeysForKeyboard(p->keyboardType);
  }
  // Has to stay before the class lists, because small classes lower these limits again: TM-F_L
  // gets 255 pages here and 60 from its class.
  if (IsArm7Profile(name)) ApplyArm7MemoryModel();

  if (ClassIs(name, {"LUMORA_5", "LUMORA_5_Landscape", "LUMORA_5_Portrait"})) {
    ApplyLarge({0, 0, 150, 16, 40, 40, 400, 16384, 16, 640, 480, 1791, 4464, 1, 256, 16384, 2, 2, 211});
  } else if (ClassIs(name, {"TM-H"})) {
    ApplyLarge({0, 0, 150, 16, 40, 16, 400, 16384, 16, 320, 240, 1791, 4464, 1, 256, 16384, 0, 0, 728});
  } else if (ClassIs(name, {"LUMORA_4", "LUMORA_4_Landscape", "LUMORA_4_Portrait"})) {
    ApplyLarge({16, 6, 150, 16, 40, 40, 400, 16384, 16, 800, 480, 1279, 4464, 1, 256, 16384, 2, 2, 211});
  } else if (PrefixNoCase(name, "LUMORA_2_") || PrefixNoCase(name, "LUMORA_3_")) {
    // Both families share one list and differ in depth: 16 for LUMORA_3_ names, 8 for LUMORA_2_
    // names.
    int depth = PrefixNoCase(name, "LUMORA_3") ? 16 : 8;
    ApplyLarge({16, 6, 150, 16, 40, 40, 152, 7688, depth, 480, 272, 1279, 4464, 1, 256, 0, 2, 2, 211});
  } else if (ClassIs(name, {"KLV-B"})) {
    ApplyLarge({16, 6, 50, 8, 16, 8, 152, 7688, 8, 320, 240, 1279, 4464, 1, 128, 0, 16, 16, 214});
  } else if (ClassIs(name, {"TM-C3"})) {
    ApplyLarge({16, 6, 150, 16, 40, 40, 152, 7688, 16, 320, 240, 255, 4464, 1, 256, 0, 16, 16, 468});
  } else if (ClassIs(name, {"TM-C2"})) {
    ApplyLarge({16, 6, 150, 16, 40, 40, 152, 7688, 8, 320, 240, 255, 368, 1, 256, 0, 16, 16, 212});
  } else if (ClassIs(name, {"TM-C3b"})) {
    ApplyLarge({16, 6, 150, 16, 40, 40, 152, 7688, 16, 320, 240, 2047, 368, 0, 256, 0, 16, 16, 468});
  } else if (ClassIs(name, {"TM-C1"})) {
    ApplyLarge({2, 2, 40, 16, 40, 16, 152, 7688, 8, 128, 160, 127, 48, 0, 128, 0, 0, 0, 240});
  } else if (ClassIs(name, {"KLV-S"})) {
    std::snprintf(SoftwareProfileName, sizeof SoftwareProfileName, "RXBv1");
    ApplyLarge({16, 6, 50, 8, 40, 8, 152, 7688, 1, 128, 64, 255, 304, 1, 64, 0, 16, 16, 244});
  } else if (ClassIs(name, {"RXB-RG", "TM-RG"})) {
    ApplyLarge({0, 0, 50, 8, 16, 8, 152, 7688, 8, 320, 240, 255, 368, 0, 256, 0, 0, 0, 240});
  } else if (ClassIs(name, {"TM-F_L", "TM-F_P"})) {
    ApplySmall({"KLVV2", 16, 6, 100, 80, 40, 70, 20, 60, 16, 116, 2340, 368, 2, 2, 211});
  } else if (ClassIs(name, {"TM-A"})) {
    ApplySmall({"KLVV2", 2, 6, 100, 80, 40, 70, 20, 60, 16, 116, 2340, 369, 0, 0, 211});
    // The row for TM-A holds the same date, but a name in other letter case finds no row and gets
    // the date from here.
    t.firmware_comp_date = 20060529;
  } else if (ClassIs(name, {"ZNT-M"})) {
    ApplySmall({"KLVV2", 2, 6, 150, 80, 40, 70, 30, 200, 16, 118, 3558, 369, 2, 2, 214});
  } else if (ClassIs(name, {"KLV-A", "TM-X"})) {
    // TM-X has no table row, so it gets the class numbers while the current name and the date
    // 20200302 stay.
    ApplySmall({"KLVV1", 2, 4, 32, 66, 25, 48, 15, 120, 8, 116, 1800, 49, 0, 0, 244});
  } else {
    return 0;
  }
  return 1;
}

// Translates the key mask into a null-terminated name list. The list is shared and overwritten by
// the next call, so a caller must not keep it. Mask 211 is 128 + 64 + 16 + 3 and gives F1 to F3,
// ENTER, UP, DOWN, LEFT and RIGHT.
const char* const* GetTerminalKeyNames() {
  int keys = TerminalConstants.supported_keys;
  // Without a mask the table row's own list is used, or F1 to F10 if the current name is empty or
  // unknown.
  if (keys == 0) {
    const HardwareProfile* p = FindHardwareProfile(CurrentName());
    return p && CurrentName()[0] ? p->keyNames : kKeysC;
  }
  static const char* const fNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                       "F11", "F12", "F13", "F14", "F15"};
  static const char* const digits[] = {"NR_0", "NR_1", "NR_2", "NR_3", "NR_4",
                                       "NR_5", "NR_6", "NR_7", "NR_8", "NR_9"};
  int n = 0;
  // The low four bits are a count, not flags. Their largest value, 15, is exactly the length of
  // fNames.
  for (int i = 0; i < (keys & 15); ++i) keyList[n++] = fNames[i];
  if (keys & 0x10) keyList[n++] = "ENTER";
  if (keys & 0x20) keyList[n++] = "ESCAPE";
  if (keys & 0x40) keyList[n++] = "UP", keyList[n++] = "DOWN";
  if (keys & 0x80) keyList[n++] = "LEFT", keyList[n++] = "RIGHT";
  if (keys & 0x100)
    for (const char* d : digits) keyList[n++] = d;
  if (keys & 0x200) keyList[n++] = "A", keyList[n++] = "B", keyList[n++] = "C";
  keyList[n] = nullptr;
  return keyList;
}

int TerminalSupportsFeature(int feature) {
  const TerminalConstantsRec& t = TerminalConstants;
  // Feature 4 depends on the firmware date alone. Any other number gets the general answer below,
  // where a depth of 8 bits or a date from 20091127 on is enough: TM-D with 1 bit and 20081202
  // gives 0.
  if (feature == 4) return t.firmware_comp_date >= 20150602 ? 1 : 0;
  return (t.display_type >= 8 || t.firmware_comp_date >= 20091127) ? 1 : 0;
}

int MaxLineExpressionLength() {
  // An old firmware date decides before the model is looked at.
  if (TerminalConstants.firmware_comp_date < 20050217) return 20;
  const HardwareProfile* p = CurrentName()[0] ? FindHardwareProfile(CurrentName()) : nullptr;
  if (!p) return 64;
  // A query with a side effect: a shortened current name is replaced by the table's full name.
  SetCurrentName(p->name);
  if (p->processor == 167) return 22;
  if (p->processor == 8051) return 20;
  return 64;
}

// An unknown font, or one missing from fonts_s, gives an 8 by 8 cell and 0. With fonts_s = 31,
// fonts 1 to 5 are found and font 6 falls back. ignoreSupport skips the mask test.
int GetFontCellSize(int font, int ignoreSupport, int* width, int* height) {
  struct Cell { int font, w, h, bit; };
  // The last number is the font's bit in fonts_s. It is the font number less one except for font
  // 19, which has bit 9.
  static const Cell cells[] = {{1, 4, 6, 0},   {2, 6, 8, 1},    {3, 7, 12, 2},   {4, 8, 8, 3},  {5, 8, 16, 4},
                               {6, 16, 16, 5}, {7, 16, 32, 6},  {8, 32, 32, 7},  {9, 12, 24, 8}, {19, 12, 16, 9}};
  for (const Cell& c : cells) {
    if (c.font != font) continue;
    if (!ignoreSupport && !(TerminalConstants.fonts_s & (1 << c.bit))) break;
    if (width) *width = c.w;
    if (height) *height = c.h;
    return 1;
  }
  if (width) *width = 8;
  if (height) *height = 8;
  return 0;
}

// Bus numbers start at 1: 0x40000123 has 1 in its top two bits and gives bus 2.
int CanIdToBusNr(uint32_t idWord) { return static_cast<int>((idWord >> 30) & 3) + 1; }
