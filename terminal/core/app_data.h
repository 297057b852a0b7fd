// app_data.h — the terminal application's fixed tables: variables and their run-time values, display
// pages with their lines, global events, the text array, settings records, file references and the
// CAN database import history, with their defaults and look-ups by name.
// The tables live for the whole run and are only cleared, never freed. Accessors return null for an
// index outside their table; callers check before writing. Unused entries start with a 0 or 0xFF name
// byte; an erased text line is 0xFF bytes; a 32-bit field without a value holds APPL_NO_VALUE.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_SDO_CLIENT_CHNLS = 2;
constexpr int MAX_PDO_CHANNELS = 4;
constexpr int MAX_NR_OF_VARIABLES = 255;
constexpr int MAX_GLOBAL_EVENT_DEFS = 100;
constexpr int MAX_COMMANDS_PER_PAGE = 150;
constexpr int MAX_DISPLAY_PAGES_WOS = 256;
constexpr int32_t MAX_ICON_MEMORY_SIZE = 0x100000;
constexpr int MAX_TEXT_ARRAY_LINES = 4096;
constexpr int MAX_FORMAT_STRING_LEN = 511;
constexpr int MAX_DISPL_EXPR_LENGTH = 64;
constexpr int MAX_EVENT_STRING_LEN = 128;
constexpr int MAX_REACTION_STR_LEN = 128;
constexpr int MAX_COMMAND_LINE_LEN = 255;
constexpr int MAX_PAGE_NAME_LENGTH = 16;
constexpr int MAX_VAR_NAME_LENGTH = 40;
constexpr int MAX_ICON_NAME_LENGTH = 40;
constexpr int MAX_TEXT_ARRAY_LINE_L = 80;
constexpr int MAX_VAR_STRING_SLOTS = 20;
constexpr int MAX_USER_FONTS = 6;
constexpr int MAX_FILE_REFS = 64;
constexpr int MAX_IMPORT_HISTORY = 8;
constexpr int NR_OF_NV_VALUES = 32;

constexpr int32_t APPL_NO_VALUE = static_cast<int32_t>(0x8000FFEE);
constexpr uint32_t COLOR_DEFAULT = 0x400000FF;     // the context's default colour
constexpr uint16_t GENERAL_SETTINGS_GUARD = 0xC73D;

// Line types of a page line.
constexpr uint8_t LINE_DISPLAY = 1, LINE_COMMAND = 2, LINE_EVENT = 3, LINE_UNUSED = 0xFF;

using tColor = uint32_t;

struct EEP_SdoChnl {
  uint32_t cs;      // CAN identifier client to server
  uint32_t sc;      // CAN identifier server to client
  uint8_t sn;
  uint8_t reserved[3];
};

struct EEP_PdoChnl {
  uint32_t pr;      // CAN identifier of the PDO
  uint8_t fl;
  uint8_t tt;       // transmission type
  uint16_t it;
  uint16_t cy;      // cycle time
  uint8_t td;       // transmission direction
  uint8_t reserved;
};

struct EEP_SdoDef {
  int32_t index;    // key in
  uint8_t subIndex; // key su
  uint8_t reserved[3];
};

struct EEP_PdoDef {
  uint8_t nbits;    // key nb
  uint8_t firstBit; // key fb
};

union EEP_VarDefUnion {
  EEP_SdoDef sdo;
  EEP_PdoDef pdo;
};

// A reference to a bit field of a CAN frame, e.g. a multiplexer; nbits <= 0 means none.
struct CanSignalRef {
  int16_t nbits;
  int16_t firstBit;
  uint8_t letter;
  uint8_t reserved[3];
  int32_t id;
};

struct CANdbSignalDef {
  uint8_t type;         // raw type letter
  uint8_t byteOrder;    // byte order letter
  uint8_t reserved[2];
  int32_t cycle;
  float factor;
  float offset;
  float minimum;
  float maximum;
  int16_t firstBit;
  int16_t nbits;
  uint32_t idWord;      // bits 0..28 identifier, bit 29 extended frame
  uint8_t bus;          // 1..4
  uint8_t reserved2[3];
  CanSignalRef mux;
};

struct EEP_VarDef {
  char name[MAX_VAR_NAME_LENGTH + 1];
  char unit[9];
  uint8_t reserved[2];
  int32_t updateTime;   // ms, 0 = 20 ms
  uint8_t flags;
  uint8_t dataType;     // CanOpenDataType
  uint8_t access;
  uint8_t channel;      // 0..9 SDO, 10..13 PDO, 30 CAN signal, 31 LIN, 32 roziVOZ, 255 none
  int32_t daqChannel;   // -1 none
  uint8_t reserved2[4];
  EEP_VarDefUnion u;
  CANdbSignalDef sig;
  float defaultValue;
  float minimum;
  float maximum;
  int32_t scaleFactor;
  int32_t scaleDivisor;
  int32_t scaleOffset;
  char valueTable[256];
};

constexpr uint8_t VAR_CHANNEL_NONE = 255, VAR_CHANNEL_CAN_SIGNAL = 30;

struct VarVals {
  uint8_t flags;
  uint8_t reserved[3];
  int32_t updateCountdown;
  uint8_t effectiveAccess;
  uint8_t reserved2[3];
  uint32_t pdoReceived;
  int32_t rawValue;
  uint32_t rawPresent;
  uint8_t receptionMarker;
  uint8_t reserved3;
  int16_t receptionCounter;
  uint32_t valid;
  int16_t signalTimeout;
  uint8_t reserved4[6];
  double value;
  uint8_t valueType;
  uint8_t reserved5[3];
  int32_t intValue;
  uint32_t writeRequest;
  int32_t rawOutput;
  uint8_t reserved6[8];
};

struct VarNameIndexEntry {
  char name[44];
  int32_t varNr;        // -1 unused
};

struct VarStringSlot {
  int32_t varNr;        // -1 free
  char text[129];
  uint8_t reserved[3];
};

struct Page_Header {
  int32_t pageNr;
  char name[MAX_PAGE_NAME_LENGTH + 2];
  int16_t designWidth;
  int16_t designHeight;
  uint8_t reserved[2];  // kept here so that the scale factors stay aligned
  float scaleX;
  float scaleY;
  int16_t flags;
  int16_t updateTime;   // ms, 0 = none
  tColor textColorDay;
  tColor textColorNight;
  tColor bgColorDay;
  tColor bgColorNight;
  char bgFile[44];
  uint8_t group;
  uint8_t subGroup;
  uint8_t reserved2[2];
};

struct EEP_DisplDef {
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  uint8_t font;
  uint8_t drawMode;
  uint8_t reserved[2];
  tColor fgColor;
  tColor bgColor;
  tColor bgColor2;
  uint8_t lineNr;
  uint8_t zoomX;        // sixteenths, 16 = 1:1
  uint8_t zoomY;
  uint8_t base;
  uint8_t access;
  uint8_t flags;
  uint8_t visible;
  uint8_t reserved2;
  char varName[MAX_DISPL_EXPR_LENGTH + 1];
  char id[21];
  uint8_t reserved3;
  char format[MAX_FORMAT_STRING_LEN + 1];
  uint8_t reserved4;
};

struct EEP_CmdlineDef {
  char text[MAX_COMMAND_LINE_LEN + 1];
};

struct EEP_EventDef {
  char event[MAX_EVENT_STRING_LEN + 1];
  char reaction[MAX_REACTION_STR_LEN + 1];
};

union EEP_CmdDefU {
  EEP_DisplDef displ;
  EEP_CmdlineDef cmd;
  EEP_EventDef evt;
};

struct EEP_Command {
  uint8_t type;         // LINE_DISPLAY, LINE_COMMAND, LINE_EVENT, LINE_UNUSED
  char name[21];
  uint8_t reserved[2];
  EEP_CmdDefU u;
};

struct EEP_PageDef {
  Page_Header header;
  EEP_Command lines[MAX_COMMANDS_PER_PAGE];
};

struct TextLine {
  int32_t ur;           // user reference number, -1 none
  char text[84];
};

struct TextArrayEntry {
  TextLine line;
  uint8_t touched;
  uint8_t reserved[3];
};

// The header of an icon in the icon memory or of a cached bitmap. The list links are offsets into
// the icon memory (0 = none); the pixel rows are found through the handle in data (APPL_IconData).
struct IconHeader {
  uint32_t next;
  uint32_t prev;
  char name[MAX_ICON_NAME_LENGTH + 1];
  uint8_t type;         // 0 1 bpp, 1 4 bpp, 2/3 8 bpp, 4 16 bpp
  uint8_t cm;
  uint8_t reserved;
  int16_t width;
  int16_t height;
  uint32_t data;        // handle of the pixel rows, 0 = none
};

// The font data is a handle into the storage module's font memory (0 = none).
struct UserFontSlot {
  uint32_t data;
  int32_t size;
  char name[9];
  uint8_t reserved[3];
};

struct FileRefEntry {
  char name[16];
  int32_t page;
  int32_t line;
  int32_t date;         // yyyymmdd
};

struct ImportHistoryEntry {
  uint8_t bus;          // 0 unused
  char fileName[65];
  char filePath[65];
  char fileDate[33];
};

struct GeneralSettingsRec {
  int32_t nr_display_pages;
  int32_t nr_text_lines;
  int32_t iconCount;
  uint16_t options1;
  uint16_t sk_code;
  char Password1[42];
  char PwdHint1[42];
  char fileName[512];
  char Description[88];
  uint16_t fileTime;
  uint16_t fileDate;
  char tx_node_name[44];
  uint32_t DAQ_analog_inputs;
  int32_t DAQ_samples_per_second;
  uint32_t DAQ_digital_inputs;
  uint8_t reserved[4];
  uint16_t guard;
  uint8_t reserved2[2];
};

struct UserSettingsRec {
  uint8_t reserved[4];
  uint32_t cvudpMode;   // bit 0 client, bit 1 server
  uint8_t remoteIp[4];
  uint8_t localIp[4];
  uint16_t remotePort;
  uint16_t localPort;
  uint16_t canBaud[4];  // kbit/s
  int32_t canSjw[4];
  int32_t canSam[4];
  uint32_t canFlags[4];
  int32_t canFdRate[4];
  int32_t nv[NR_OF_NV_VALUES];
  uint32_t setupFlags;
  uint8_t reserved2[4];
};

struct DisplayLightSettingsRec {
  uint8_t lcd_bl_day;
  uint8_t lcd_bl_night;
  uint8_t lcd_bl_low_power;
  uint8_t light_sensor_low;
  uint8_t light_sensor_high;
  uint8_t reserved;
  uint16_t lcd_light_off_time;
};

static_assert(sizeof(EEP_SdoChnl) == 12 && sizeof(EEP_PdoChnl) == 12);
static_assert(sizeof(EEP_SdoDef) == 8 && sizeof(EEP_PdoDef) == 2 && sizeof(EEP_VarDefUnion) == 8);
static_assert(sizeof(CanSignalRef) == 12 && sizeof(CANdbSignalDef) == 48);
static_assert(sizeof(EEP_VarDef) == 404 && sizeof(VarVals) == 72);
static_assert(sizeof(VarNameIndexEntry) == 48 && sizeof(VarStringSlot) == 136);
static_assert(sizeof(Page_Header) == 104 && offsetof(Page_Header, scaleX) % 4 == 0);
static_assert(sizeof(EEP_DisplDef) == 632 && sizeof(EEP_CmdlineDef) == 256 && sizeof(EEP_EventDef) == 258);
static_assert(sizeof(EEP_CmdDefU) == 632 && sizeof(EEP_Command) == 656 && sizeof(EEP_PageDef) == 98504);
static_assert(sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS == 65600);
static_assert(sizeof(TextLine) == 88 && sizeof(TextArrayEntry) == 92);
static_assert(sizeof(IconHeader) == 60 && sizeof(UserFontSlot) == 20);
static_assert(sizeof(FileRefEntry) == 28 && sizeof(ImportHistoryEntry) == 164);
static_assert(sizeof(GeneralSettingsRec) == 768 && sizeof(UserSettingsRec) == 228);
static_assert(sizeof(DisplayLightSettingsRec) == 8);

// Table access: null for an index outside the table.
EEP_VarDef* VAR_GetDef(int n);
VarVals* VAR_GetVals(int n);
VarStringSlot* VAR_GetStringSlot(int n);
const VarNameIndexEntry* VAR_GetNameIndexEntry(int n);
int VAR_GetDefinedCount();
EEP_PageDef* APPL_GetPage(int page);
EEP_Command* APPL_GetPageLine(int page, int line);
EEP_Command* APPL_GetGlobalEvent(int n);
TextArrayEntry* APPL_GetTextArrayEntry(int n);
TextLine& APPL_CurrentTextLine();              // the buffer lines are read and written through
EEP_SdoChnl* APPL_GetSdoChannel(int n);
EEP_PdoChnl* APPL_GetPdoChannel(int n);
FileRefEntry* APPL_GetFileRef(int n);
ImportHistoryEntry* APPL_GetImportHistory(int n);
char* APPL_GetFontRefName(int n);              // 6 entries of 10 bytes
GeneralSettingsRec& APPL_GeneralSettings();
UserSettingsRec& APPL_UserSettings();
DisplayLightSettingsRec& APPL_DisplayLightSettings();
int32_t& APPL_UsedPageCount();                  // highest page number read plus one
uint8_t& APPL_Modified();                       // the application-modified flag
uint8_t& APPL_NvChanged();                      // set when a non-volatile value changed

// Pixel rows of icons and bitmaps live in a few fixed memories that their owners register; a header
// keeps a 32-bit handle (memory number and offset) instead of a host pointer.
int APPL_RegisterIconMemory(uint8_t* base, uint32_t size);        // memory number 1..3, 0 when refused
uint32_t APPL_IconDataHandle(const uint8_t* p);                   // 0 when p lies in no registered memory
uint8_t* APPL_IconData(uint32_t handle, uint32_t* room = nullptr); // null for an invalid handle; room: bytes to the memory's end

// Clearing and defaults
void KLV_Init(int full);                        // full = 1 also clears the user settings and file references
void APPL_ClearGeneralSettings();
void VAR_ClearAll();
void APPL_ClearPages();
void APPL_ClearTextLines();

// Variables by name
void VAR_BuildNameIndex();
int  VAR_FindByName(const char* name);          // -1 none or empty, 0x7FFF for a name starting with '-'

// Pages
int  APPL_GetPageCount();                       // nr_display_pages
int  APPL_PageCount();
int  APPL_PageExists(int page);
int  APPL_FindPageByName(const char* name);     // 255 for '-', -1 none
int  APPL_GetPageGroup(int page);
int  APPL_GetPageSubGroup(int page);
int  APPL_FindPageByGroup(int group, int subgroup);   // subgroup 255 = any
int  APPL_GetLowestPageGroup();
int  APPL_GetHighestPageGroup();
int  APPL_GetLowestSubGroup(int group);
int  APPL_GetHighestSubGroup(int group);

// Small helpers
int  APPL_FormatRadix(uint32_t value, char* buf, int radix, char fill, int digits);   // buf holds digits + 1
int  APPL_ParseDateText(const char* text, int* year, int* month, int* day);
int32_t APPL_GetCompileDate();
void APPL_NvSaveTick();
uint8_t& APPL_NvSaveHoldOff();

// Settings the start-up, main task and CAN-via-UDP link read.
const char* APPL_GetFileName();                 // file of the application to (re)load; "" when none
void APPL_SetFileName(const char* path);
void APPL_SetCurrentFileName(const char* path); // the loaded application's own path
const char* APPL_KnownPassword();
int  APPL_Options1();
int  APPL_BusFlags(int bus);                    // canN_flags, bus 0..3
int  APPL_BusRunsOverSerial(int bus);           // bus flags bit 4
int  APPL_Bus1BitRate();

// The terminal's CAN-via-UDP settings: mode (bit 0 client, bit 1 server, 0 off), addresses, ports.
struct APPL_UdpSettings {
  int32_t mode;
  uint8_t remoteIp[4], localIp[4];
  uint16_t remotePort, localPort;
};
APPL_UdpSettings APPL_GetUdpSettings();
