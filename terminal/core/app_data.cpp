/*
 * Holds the loaded application in memory: variables, pages, global events, texts, channels, file
 * references and settings. Other code reaches the tables through accessors that give pointers or
 * references to the live data, with null for an index out of range. KLV_Init sets up an empty
 * application; once variable definitions have been filled in, VAR_BuildNameIndex must run before
 * VAR_FindByName can find them. Page searches by name or group go over the pages in use, and icon
 * data is addressed by handles made of region and offset.
 */
#include "terminal/system/sys_diag.h"
#include "terminal/core/app_data.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/events.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_space.h"

namespace {
// The definitions and values of the display variables lie in the script address space, where the
// script can point at them.
static_assert(MAX_NR_OF_VARIABLES == int(SCRIPT_DISPLAY_VARS) && sizeof(EEP_VarDef) == SCRIPT_DISPLAY_DEF_SIZE &&
              sizeof(VarVals) == SCRIPT_DISPLAY_VALUE_SIZE && SCRIPT_SPACE_DISPLAY_VALUES % alignof(VarVals) == 0);
// Both tables are views into ScriptSpaceArena, so clearing or changing them here changes what the
// script sees at the same addresses.
EEP_VarDef* DefTable() { return reinterpret_cast<EEP_VarDef*>(ScriptSpaceArena + SCRIPT_SPACE_DISPLAY_DEFS); }
VarVals* ValTable() { return reinterpret_cast<VarVals*>(ScriptSpaceArena + SCRIPT_SPACE_DISPLAY_VALUES); }
VarNameIndexEntry varNameIndex[MAX_NR_OF_VARIABLES];
VarStringSlot varStringSlots[MAX_VAR_STRING_SLOTS];
int32_t definedVarCount;

EEP_PageDef pageTable[MAX_DISPLAY_PAGES_WOS];
EEP_Command globalEvents[MAX_GLOBAL_EVENT_DEFS];
int32_t usedPageCount;

TextArrayEntry textArray[MAX_TEXT_ARRAY_LINES];
TextLine currentTextLine;

EEP_SdoChnl sdoChannels[MAX_SDO_CLIENT_CHNLS];
EEP_PdoChnl pdoChannels[MAX_PDO_CHANNELS];
FileRefEntry fileRefTable[MAX_FILE_REFS];
ImportHistoryEntry importHistory[MAX_IMPORT_HISTORY];
char fontRefNames[MAX_USER_FONTS][10];

GeneralSettingsRec generalSettings;
UserSettingsRec userSettings;
DisplayLightSettingsRec lightSettings;
uint8_t nvChanged;
uint8_t nvSaveHoldOff;
uint8_t appModified;

char reloadFileName[512];
char knownPassword[42];

constexpr char kCompileDate[] = "Nov  6 2025";

struct IconMemoryRegion {
  uint8_t* base;
  uint32_t size;
};
constexpr int kIconRegions = 3;
// An icon handle keeps the offset in its low 24 bits and the region number above them, so a region
// must not be larger than this.
constexpr uint32_t kRegionOffsetLimit = 1u << 24;
IconMemoryRegion iconRegions[kIconRegions + 1];   // numbered from 1

int NameUnused(const char* name) {
  uint8_t c = static_cast<uint8_t>(name[0]);
  return c == 0 || c == 0xFF;
}

// Stricter than NameUnused: a name that starts with a blank or a control character does not count
// either.
int PageNameExists(const char* name) {
  uint8_t c = static_cast<uint8_t>(name[0]);
  return c > ' ' && c != 0xFF;
}

// The page count comes from the settings record, so it is clamped to the table before loops use it
// as a limit; APPL_GetPageCount returns it unclamped.
int PagesInUse() {
  int n = generalSettings.nr_display_pages;
  if (n < 0) return 0;
  return n > MAX_DISPLAY_PAGES_WOS ? MAX_DISPLAY_PAGES_WOS : n;
}
}  // namespace

EEP_VarDef* VAR_GetDef(int n) { return (n >= 0 && n < MAX_NR_OF_VARIABLES) ? &DefTable()[n] : nullptr; }
VarVals* VAR_GetVals(int n) { return (n >= 0 && n < MAX_NR_OF_VARIABLES) ? &ValTable()[n] : nullptr; }
VarStringSlot* VAR_GetStringSlot(int n) { return (n >= 0 && n < MAX_VAR_STRING_SLOTS) ? &varStringSlots[n] : nullptr; }
const VarNameIndexEntry* VAR_GetNameIndexEntry(int n) {
  return (n >= 0 && n < MAX_NR_OF_VARIABLES) ? &varNameIndex[n] : nullptr;
}
int VAR_GetDefinedCount() { return definedVarCount; }
EEP_PageDef* APPL_GetPage(int page) { return (page >= 0 && page < MAX_DISPLAY_PAGES_WOS) ? &pageTable[page] : nullptr; }
EEP_Command* APPL_GetPageLine(int page, int line) {
  EEP_PageDef* p = APPL_GetPage(page);
  return (p && line >= 0 && line < MAX_COMMANDS_PER_PAGE) ? &p->lines[line] : nullptr;
}
EEP_Command* APPL_GetGlobalEvent(int n) { return (n >= 0 && n < MAX_GLOBAL_EVENT_DEFS) ? &globalEvents[n] : nullptr; }
TextArrayEntry* APPL_GetTextArrayEntry(int n) { return (n >= 0 && n < MAX_TEXT_ARRAY_LINES) ? &textArray[n] : nullptr; }
TextLine& APPL_CurrentTextLine() { return currentTextLine; }
EEP_SdoChnl* APPL_GetSdoChannel(int n) { return (n >= 0 && n < MAX_SDO_CLIENT_CHNLS) ? &sdoChannels[n] : nullptr; }
EEP_PdoChnl* APPL_GetPdoChannel(int n) { return (n >= 0 && n < MAX_PDO_CHANNELS) ? &pdoChannels[n] : nullptr; }
FileRefEntry* APPL_GetFileRef(int n) { return (n >= 0 && n < MAX_FILE_REFS) ? &fileRefTable[n] : nullptr; }
ImportHistoryEntry* APPL_GetImportHistory(int n) { return (n >= 0 && n < MAX_IMPORT_HISTORY) ? &importHistory[n] : nullptr; }
char* APPL_GetFontRefName(int n) { return (n >= 0 && n < MAX_USER_FONTS) ? fontRefNames[n] : nullptr; }
GeneralSettingsRec& APPL_GeneralSettings() { return generalSettings; }
UserSettingsRec& APPL_UserSettings() { return userSettings; }
DisplayLightSettingsRec& APPL_DisplayLightSettings() { return lightSettings; }
int32_t& APPL_UsedPageCount() { return usedPageCount; }
uint8_t& APPL_Modified() { return appModified; }
uint8_t& APPL_NvChanged() { return nvChanged; }
uint8_t& APPL_NvSaveHoldOff() { return nvSaveHoldOff; }

// Registering a known base again only updates the size and keeps the number, so handles already
// given out keep their region. Returns 1 to 3, or 0 when the memory is unusable or all regions are
// taken.
int APPL_RegisterIconMemory(uint8_t* base, uint32_t size) {
  if (!base || size == 0 || size > kRegionOffsetLimit) return 0;
  for (int r = 1; r <= kIconRegions; ++r)
    if (iconRegions[r].base == base) {
      iconRegions[r].size = size;
      return r;
    }
  for (int r = 1; r <= kIconRegions; ++r)
    if (!iconRegions[r].base) {
      iconRegions[r] = {base, size};
      return r;
    }
  return 0;
}

uint32_t APPL_IconDataHandle(const uint8_t* p) {
  for (uint32_t r = 1; r <= kIconRegions; ++r) {
    const IconMemoryRegion& m = iconRegions[r];
    // Region 2 with offset 0x150 gives handle 0x02000150. A pointer outside the registered regions
    // gives 0.
    if (m.base && p >= m.base && p < m.base + m.size) return r << 24 | static_cast<uint32_t>(p - m.base);
  }
  return 0;
}

// Undoes APPL_IconDataHandle and reports the bytes left to the region's end: offset 0x150 in a
// region of 0x1000 bytes leaves 0xEB0. On failure room is 0 and the result null.
uint8_t* APPL_IconData(uint32_t handle, uint32_t* room) {
  if (room) *room = 0;
  uint32_t r = handle >> 24, offset = handle & (kRegionOffsetLimit - 1);
  if (r < 1 || r > kIconRegions || !iconRegions[r].base || offset >= iconRegions[r].size) return nullptr;
  if (room) *room = iconRegions[r].size - offset;
  return iconRegions[r].base + offset;
}

void APPL_ClearGeneralSettings() {
  std::memset(&generalSettings, 0, sizeof generalSettings);
  generalSettings.nr_display_pages = MAX_DISPLAY_PAGES_WOS;
  generalSettings.options1 = 1;
  generalSettings.sk_code = 6;
  generalSettings.guard = GENERAL_SETTINGS_GUARD;
}

void VAR_ClearAll() {
  definedVarCount = 0;
  std::memset(DefTable(), 0, SCRIPT_SPACE_DISPLAY_DEFS_SIZE);
  for (int i = 0; i < MAX_NR_OF_VARIABLES; ++i) DefTable()[i].daqChannel = -1;
  std::memset(ValTable(), 0, SCRIPT_SPACE_DISPLAY_VALUES_SIZE);
  for (VarNameIndexEntry& e : varNameIndex) e.name[0] = 0;
  std::memset(varStringSlots, 0, sizeof varStringSlots);
  // 0 is a valid variable number, so after the memset a free slot must be given -1.
  for (VarStringSlot& s : varStringSlots) s.varNr = -1;
  DisplayArray_Clear();
}

void APPL_ClearPages() {
  std::memset(pageTable, 0, sizeof pageTable);
  std::memset(globalEvents, 0, sizeof globalEvents);
  // The working copy of the page on screen goes with the pages: until the next application shows
  // one, nothing may take the old page's design size, colours or lines for its own.
  std::memset(&Page, 0, sizeof Page);
  ResetPageState(1);
  SetCurrentPageNumber(-1);
  usedPageCount = 0;
}

void APPL_ClearTextLines() {
  for (TextArrayEntry& e : textArray) {
    std::memset(&e.line, 0xFF, sizeof e.line);
    e.touched = 0;
  }
  STOR_ResetTextLineCache();
}

// Resets the terminal to an application without content. Without full, the user settings and file
// references survive, except for the fields set below whatever full says, such as the UDP settings
// and the first two bit rates.
void KLV_Init(int full) {
  APPL_ClearPageSwitchReason();
  APPL_ClearGeneralSettings();
  if (full) {
    std::memset(&userSettings, 0, sizeof userSettings);
    for (int32_t& v : userSettings.nv) v = APPL_NO_VALUE;
    // The bit timing a load gives a file without it, so that a new application's file reads back
    // as it was written.
    for (int bus = 0; bus < 4; ++bus) {
      userSettings.canSjw[bus] = 2;
      userSettings.canSam[bus] = 83;
    }
  }
  userSettings.cvudpMode = 0;
  const uint8_t remoteIp[4] = {192, 168, 0, 242};
  std::memcpy(userSettings.remoteIp, remoteIp, 4);
  userSettings.remotePort = 55556;
  userSettings.localPort = 55557;
  userSettings.canBaud[0] = static_cast<uint16_t>(TermConfig.canBaud);
  userSettings.canBaud[1] = static_cast<uint16_t>(TermConfig.canBaud);
  userSettings.canFdRate[0] = 0;
  userSettings.canFdRate[1] = 0;

  lightSettings = DisplayLightSettingsRec{};
  lightSettings.lcd_bl_day = 200;
  lightSettings.lcd_bl_low_power = 30;
  lightSettings.lcd_light_off_time = 0;
  lightSettings.lcd_bl_night = 40;
  lightSettings.light_sensor_low = 10;
  lightSettings.light_sensor_high = 100;

  STOR_CheckGeneralSettings();
  SysDiag_SetContextGuards();
  std::memset(sdoChannels, 0, sizeof sdoChannels);
  std::memset(pdoChannels, 0, sizeof pdoChannels);
  if (full) std::memset(fileRefTable, 0, sizeof fileRefTable);

  VAR_ClearAll();
  APPL_ClearPages();

  std::atomic_ref<uint8_t>(RunMode).store(0);   // atomic: any thread may log
  INTP_ResetEventState();
  SetPendingErrorText("");
  for (uint16_t& t : ProtState.userTimers) t = 0xFFFF;
  // The flag is added before the copy, so TermConfig gets it too; a partial reset keeps the other
  // setup flags.
  userSettings.setupFlags |= 0x10;
  TermConfig.setupFlags = userSettings.setupFlags;
  ResetProgramExport();
  STOR_ClearIconList();

  SetDefaultTerminalConstants();
  appModified = 0;
  APPL_ClearTextLines();
  STOR_RemoveIconMemory();
}

void VAR_BuildNameIndex() {
  // The list of variables ends at the first unused name: with names in 0, 1 and 3 the count is 2
  // and variable 3 is not indexed.
  int count = MAX_NR_OF_VARIABLES;
  for (int k = 0; k < MAX_NR_OF_VARIABLES; ++k) {
    if (NameUnused(DefTable()[k].name)) {
      count = k;
      break;
    }
  }
  definedVarCount = count;
  for (VarNameIndexEntry& e : varNameIndex) {
    e.name[0] = 0;
    e.varNr = -1;
  }
  char name[MAX_VAR_NAME_LENGTH + 1];
  for (int k = 0; k < count; ++k) {
    // The copy is terminated here, so that a name using all MAX_VAR_NAME_LENGTH characters is
    // still valid for strcmp.
    std::memcpy(name, DefTable()[k].name, MAX_VAR_NAME_LENGTH);
    name[MAX_VAR_NAME_LENGTH] = 0;
    int j = k;   // entries filled so far
    // Insertion sort: with a and c in place, b stops at l = 1, c moves up to 2 and b takes 1.
    // Equal names keep the order of their variable numbers because of the <=.
    int l = 0;
    while (l < j && std::strcmp(varNameIndex[l].name, name) <= 0) ++l;
    for (int m = (j < MAX_NR_OF_VARIABLES - 1 ? j : MAX_NR_OF_VARIABLES - 1); m > l; --m) varNameIndex[m] = varNameIndex[m - 1];
    // Wipes what the shift left behind; the memcpy below brings no terminator.
    std::memset(varNameIndex[l].name, 0, sizeof varNameIndex[l].name);
    std::memcpy(varNameIndex[l].name, name, std::strlen(name));
    varNameIndex[l].varNr = k;
  }
}

// Binary search in the index, -1 when not found. A name starting with '-' is not searched but
// gives 0x7FFF. Which of several equal names is found depends on where the halving lands.
int VAR_FindByName(const char* name) {
  if (!name || !name[0]) return -1;
  if (name[0] == '-') return 0x7FFF;
  int lo = 0, hi = definedVarCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const char* entry = varNameIndex[mid].name;
    int cmp = static_cast<signed char>(entry[0]) - static_cast<signed char>(name[0]);
    if (cmp == 0) cmp = std::strcmp(entry, name);
    if (cmp == 0) return varNameIndex[mid].varNr;
    if (cmp > 0) {
      if (hi == mid) return -1;
      hi = mid;
    } else {
      // lo moves to mid, not past it, so without this exit a range of one entry would repeat
      // forever: lo = 3 and hi = 4 give mid = 3 again.
      if (lo == mid) return -1;
      lo = mid;
    }
  }
  return -1;
}

int APPL_GetPageCount() { return generalSettings.nr_display_pages; }
int APPL_PageCount() { return APPL_GetPageCount(); }

int APPL_PageExists(int page) {
  const EEP_PageDef* p = APPL_GetPage(page);
  return p && PageNameExists(p->header.name) ? 1 : 0;
}

int APPL_FindPageByName(const char* name) {
  if (!name) return -1;
  if (name[0] == '-') return 255;
  int n = PagesInUse();
  for (int page = 0; page < n; ++page) {
    const char* pn = pageTable[page].header.name;
    if (!PageNameExists(pn)) continue;   // a page without a name cannot be reached by name
    int i = 0;
    while (i < MAX_PAGE_NAME_LENGTH && pn[i] == name[i] && name[i]) ++i;
    // A match needs all MAX_PAGE_NAME_LENGTH characters to agree, with no terminator required
    // then, or both names to end together. Searching main2 against main stops at i = 4 with '2'
    // against 0 and fails.
    if (i == MAX_PAGE_NAME_LENGTH || (pn[i] == name[i])) return page;
  }
  return -1;
}

int APPL_GetPageGroup(int page) {
  return (page >= 0 && page < PagesInUse()) ? pageTable[page].header.group : 0;
}

int APPL_GetPageSubGroup(int page) {
  return (page >= 0 && page < PagesInUse()) ? pageTable[page].header.subGroup : 0;
}

// Subgroup 255 accepts any subgroup; the lowest matching page number wins.
int APPL_FindPageByGroup(int group, int subgroup) {
  int n = PagesInUse();
  for (int page = 0; page < n; ++page) {
    const Page_Header& h = pageTable[page].header;
    if (h.group == group && (subgroup == 255 || h.subGroup == subgroup)) return page;
  }
  return -1;
}

// 255 is the start value and means nothing lower was found, which is reported as 0. Pages without
// a name count too, so an empty page with group 0 makes the result 0.
int APPL_GetLowestPageGroup() {
  int lowest = 255;
  for (int page = 0; page < PagesInUse(); ++page)
    if (pageTable[page].header.group < lowest) lowest = pageTable[page].header.group;
  return lowest == 255 ? 0 : lowest;
}

int APPL_GetHighestPageGroup() {
  int highest = 0;
  for (int page = 0; page < PagesInUse(); ++page)
    if (pageTable[page].header.group > highest) highest = pageTable[page].header.group;
  return highest;
}

int APPL_GetLowestSubGroup(int group) {
  int lowest = 255;
  for (int page = 0; page < PagesInUse(); ++page) {
    const Page_Header& h = pageTable[page].header;
    if (h.group == group && h.subGroup < lowest) lowest = h.subGroup;
  }
  return lowest == 255 ? 0 : lowest;
}

int APPL_GetHighestSubGroup(int group) {
  int highest = 0;
  for (int page = 0; page < PagesInUse(); ++page) {
    const Page_Header& h = pageTable[page].header;
    if (h.group == group && h.subGroup > highest) highest = h.subGroup;
  }
  return highest;
}

// Writes exactly digits characters from the right, so buf needs digits + 1 bytes. 255 in radix 16
// with 4 digits and fill '0' gives 00ff and returns 1; with 1 digit it gives f and returns 0,
// since value is then not used up.
int APPL_FormatRadix(uint32_t value, char* buf, int radix, char fill, int digits) {
  if (!buf) return 0;
  if (digits < 1) {
    std::strcpy(buf, "radix?");
    return 0;
  }
  if (radix < 2) radix = 10;
  if (radix > 36) radix = 36;
  const uint32_t r = static_cast<uint32_t>(radix);
  buf[digits] = 0;
  int pos = digits - 1;
  // The body runs at least once, so that 0 is written as a digit and not as fill alone.
  do {
    uint32_t d = value % r;
    buf[pos--] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= r;
  } while (value && pos >= 0);
  while (pos >= 0) buf[pos--] = fill;
  return value == 0 ? 1 : 0;
}

int APPL_ParseDateText(const char* text, int* year, int* month, int* day) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (!text || std::strlen(text) < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const char* name = months + 3 * m;
    int match = 1;
    for (int i = 0; i < 3; ++i) {
      char a = text[i], b = name[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      if (a != b) match = 0;
    }
    if (!match) continue;
    size_t len = std::strlen(text);
    // The day starts at offset 4 and the year at 7, as in __DATE__; atoi skips the blank that pads
    // a one-digit day. Text too short for a part gives 0 for it.
    int d = len > 4 ? std::atoi(text + 4) : 0;
    int y = len > 7 ? std::atoi(text + 7) : 0;
    if (year) *year = y;
    if (month) *month = m + 1;
    if (day) *day = d;
    return 1;
  }
  return 0;
}

int32_t APPL_GetCompileDate() {
  int y = 0, m = 0, d = 0;
  if (!APPL_ParseDateText(kCompileDate, &y, &m, &d)) return 0;
  // Compares by time as a plain number: month 3 and day 5 add 305 to the year times 10000.
  return y * 10000 + m * 100 + d;
}

// A change is taken up only when the hold-off has run out, which starts a new one of 100 calls;
// changes made meanwhile stay marked until then.
void APPL_NvSaveTick() {
  if (nvSaveHoldOff > 0) --nvSaveHoldOff;
  if (nvSaveHoldOff == 0 && nvChanged) {
    nvChanged = 0;
    nvSaveHoldOff = 100;
  }
}

const char* APPL_GetFileName() { return reloadFileName; }
void APPL_SetFileName(const char* path) { std::snprintf(reloadFileName, sizeof reloadFileName, "%s", path ? path : ""); }
// This name lies in the general settings, so APPL_ClearGeneralSettings wipes it, unlike the reload
// name above.
void APPL_SetCurrentFileName(const char* path) {
  std::snprintf(generalSettings.fileName, sizeof generalSettings.fileName, "%s", path ? path : "");
}
const char* APPL_KnownPassword() { return knownPassword; }
int APPL_Options1() { return generalSettings.options1; }
int APPL_BusFlags(int bus) { return (bus >= 0 && bus < 4) ? static_cast<int>(userSettings.canFlags[bus]) : 0; }
int APPL_BusRunsOverSerial(int bus) { return (APPL_BusFlags(bus) & 0x10) ? 1 : 0; }
// A rate of 0 in the settings falls back to the terminal's configured rate.
int APPL_Bus1BitRate() { return userSettings.canBaud[0] ? userSettings.canBaud[0] : TermConfig.canBaud; }

APPL_UdpSettings APPL_GetUdpSettings() {
  APPL_UdpSettings u{};
  u.mode = static_cast<int32_t>(userSettings.cvudpMode);
  std::memcpy(u.remoteIp, userSettings.remoteIp, 4);
  std::memcpy(u.localIp, userSettings.localIp, 4);
  u.remotePort = userSettings.remotePort;
  u.localPort = userSettings.localPort;
  return u;
}
