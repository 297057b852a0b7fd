// sys_menu.cpp — the system menu's screens, menu tables and command codes.
#include "terminal/system/sys_menu.h"

#include <cstdio>
#include <cstring>

#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/message_box.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/page_state.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/script/script_context.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/test_screens.h"

// The screen being shown; with 0, SysMenu_RunScreen does nothing. SysMenu_Open or
// SysMenu_SetScreen chooses it, and each call of SysMenu_RunScreen then runs a pass of it. A table
// screen goes through Menu_Run, whose command code SysMenu_Command or SysMenu_SetupCommand turns
// into a new screen, a setting or an exit; other screens draw themselves. A screen's result 1
// means stay, 0 means leave, and a negative value closes the menu.
uint8_t SysMenu_Screen;
// Where EXIT leads; 0 means that leaving closes the menu. SysMenu_SetScreen stores the calling
// screen here, while GoBackTo replaces it with the fixed parent.
uint8_t SysMenu_ReturnScreen;
// Command code of the page open inside the setup or test menu, 0 while the menu table itself is
// shown. It is also part of the key under which a page's font is remembered.
int SysMenu_TestPage;
int SysMenu_FirstEntry;
int SysMenu_Redraw;

namespace {

constexpr int kHooks = 32;
// A null fn marks a free entry, so registering a null function for a known code releases its
// place.
struct Hook {
  int code;
  SysMenu_ScreenFn fn;
} hooks[kHooks];

int tableDue;            // store the screen's table on its next pass
int lastSecond = -1;
uint16_t lastRedrawTick;
int mainRequested;
int placeholderCode;     // a screen owned elsewhere that has no hook yet: its title is shown
int dialogAsked;         // a question of the dialog row is open over the screen

// The system screens' fonts from the largest down. A screen starts in the one the display's width
// calls for and steps down, for the rest of the visit, while its text does not fit the display. A
// screen's pages (its menu tables and test pages) are fitted each on its own.
const uint8_t* const kSystemFonts[] = {Font16x32, Font8x16, Font6x8, Font4x6};
constexpr int kSystemFontCount = int(sizeof kSystemFonts / sizeof kSystemFonts[0]);
// What has been learned about fitting one page on the display. The key is screen, test page and
// table together, because one screen number can show several tables.
struct Fit {
  int screen, testPage;
  const Menu_Item* table;
  int steps;    // below the width's font
  int told;     // the page that does not fit even the smallest font was told in the log
  int flow;     // laid out with its long rows continued on the next display rows (smallest font)
};
constexpr int kFits = 64;
Fit fits[kFits];
int fitCount;

// Finds the record for what is on display now, or adds one when asked. The pointer leads into the
// fits array, so it holds only until the array is started over and refilled.
Fit* CurrentFit(bool add) {
  const Menu_Item* table = Menu_GetTable();
  for (int i = 0; i < fitCount; ++i)
    if (fits[i].screen == SysMenu_Screen && fits[i].testPage == SysMenu_TestPage && fits[i].table == table)
      return &fits[i];
  if (!add) return nullptr;
  if (fitCount == kFits) fitCount = 0;   // a long visit starts over: pages fit again when drawn
  Menu_FlowSet(nullptr);                 // a new layout is not flowed until it is found too large
  fits[fitCount] = {SysMenu_Screen, SysMenu_TestPage, table, 0, 0, 0};
  return &fits[fitCount++];
}

// Settings that only the menus show.
int32_t canTransferMode;
uint8_t errorDisplayLevel;
uint8_t debugSwitch;
uint16_t speedMsPerLoop, displayUpdates, variableUpdates, pdo1Count, pdo2Count;
int32_t bootupDisplay = 1, visibleGesture;
int32_t powerFlag;
uint8_t runModeItem;      // the Run Mode row's value: the terminal's run mode unless it is being edited
// The nv rows edit a copy of the non-volatile values; a value no application set (the no-value mark)
// shows as "(not set)" and is edited from 0.
int32_t nvItem[10];
char nvLabel[10][24];
int nvStepped;            // the nv row being edited was stepped since its edit began
// Two texts with one source: the label is the main menu's row with its submenu mark, made when
// that table is stored, and the text is the Script Info row, renewed on each pass. 84 bytes is the
// least SysDiag_FormatScriptState needs.
char scriptStateLabel[84];
char scriptStateText[84];
int32_t gpsBaud = 4800;
int gpsPortTouched;

int32_t CurrentPageValue() { return CurrentPageNumber(); }
int32_t ErrCountValue() { return ErrHist_Count(); }
int32_t TraceCountValue() { return TraceHist_Count(); }
int32_t PageCountValue() { return APPL_PageCount(); }
int32_t VarCountValue() { return SysDiag_VariableCount(); }
// A row holds the address of data, so MT_FUNC rows point at these variables, which in turn hold
// the functions.
Menu_ValueFn fnCurrentPage = CurrentPageValue, fnErrCount = ErrCountValue, fnTraceCount = TraceCountValue,
             fnPageCount = PageCountValue, fnVarCount = VarCountValue;

const Menu_Choice kTransferModes[] = {{"OFF/Auto", 0}, {"ON", 1}, {"Disabled", 2}, {"", 0}};
// The second number is what gets stored. It is a whole number, so fractional rates are rounded,
// 83.33 to 83 and 666.67 to 667. The empty label ends the list.
const Menu_Choice kBitRates[] = {{"10", 10},     {"20", 20},   {"50", 50},   {"83.33", 83}, {"100", 100},
                                 {"125", 125},   {"250", 250}, {"500", 500}, {"666.67", 667}, {"800", 800},
                                 {"1000", 1000}, {"", 0}};
const Menu_Choice kFdRates[] = {{"no FlexDR", 0},       {"1000 kBit/s", 1000}, {"2000 kBit/s", 2000},
                                {"4000 kBit/s", 4000}, {"5000 kBit/s", 5000}, {"", 0}};

Menu_ChoiceList transferList{&canTransferMode, MT_S32, kTransferModes};

constexpr uint16_t FN = MT_FUNC;
constexpr int32_t kTitle = 0x98;
// A macro rather than a constant, because it has to join the neighbouring string literal. As a
// literal of its own it also keeps the hex escape from taking in characters next to it.
#define SUB "\x10"

// Live rows hold addresses, not values, so the static table is built just once and still shows
// current contents. The last number of a row is the command code handed to SysMenu_Command; 0
// marks a row without one.
const Menu_Item* MainTable() {
  static const Menu_Item t[] = {
      {MENU_TITLE, "Main system menu", nullptr, 0, kTitle, 0},
      {1, "EXIT !", nullptr, 0, 0, 300},
      {1, "Load program from FILE", nullptr, 0, 0, 305},
      {1, "Transfer via CAN = %s", &transferList, MT_CHOICE, 0, 0},
      {1, "Other transfers ... " SUB, nullptr, 0, 0, 306},
      {1, "Shutdown/Reboot/FW Update... " SUB, nullptr, 0, 0, 311},
      {1, "Audio Recorder", nullptr, 0, 0, 315},
      {1, "CAN snooper mode", nullptr, 0, 0, 316},
      {1, "CAN logger config", nullptr, 0, 0, 317},
      {1, "User Settings", nullptr, 0, 0, 336},
      {1, "System Setup", nullptr, 0, 0, 318},
      {1, "System Test", nullptr, 0, 0, 319},
      {1, "Network Setup", nullptr, 0, 0, 320},
      {1, "Diagnostics", nullptr, 0, 0, 324},
      {1, scriptStateLabel, nullptr, 0, 0, 325},
      {1, "General Settings", nullptr, 0, 0, 335},
      {1, "POWER-flag  = %s", &powerFlag, MT_BOOL, 0, 322},
      {MENU_REPORT | 1, "Current page=%03d", &fnCurrentPage, FN, 0, 0},
      {MENU_REPORT | 1, "Run Mode    =%03d", &runModeItem, MT_U8, 0, 323},
      {1, "Help", nullptr, 0, 0, 302},
      {0, nullptr, nullptr, 0, 0, 0},
      // The spare EXIT the script lists copy as their second row.
      {1, "EXIT !", nullptr, 0, 0, 300},
      {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* TransferTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Program Transfer", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 300},
                                {1, "Load program from FILE", nullptr, 0, 0, 305},
                                {1, "Transfer via CAN = %s", &transferList, MT_CHOICE, 0, 0},
                                {1, "Transfer via RS232 (SLAVE)", nullptr, 0, 0, 307},
                                {1, "Send prg to RS232 (MASTER)", nullptr, 0, 0, 308},
                                {1, "XMODEM / YMODEM via RS232", nullptr, 0, 0, 309},
                                {1, "XMODEM / YMODEM via TCP", nullptr, 0, 0, 310},
                                {1, "Help", nullptr, 0, 0, 303},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* ShutdownTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Shutdown/Reboot/Update", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 300},
                                {1, "Shutdown", nullptr, 0, 0, 313},
                                {1, "Reboot", nullptr, 0, 0, 314},
                                {1, "Bootloader/ FW update", nullptr, 0, 0, 223},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* ScriptInfoTable() {
  static int32_t handlingEvent;
  static const Menu_Item t[] = {
      {MENU_TITLE, "Script Info", nullptr, 0, kTitle, 0},
      {1, "EXIT !", nullptr, 0, 0, 300},
      {1, "Variables ... " SUB, nullptr, 0, 0, 326},
      {1, "Resources ... " SUB, nullptr, 0, 0, 327},
      {1, "RPN Stack ... " SUB, nullptr, 0, 0, 328},
      {1, "%s", scriptStateText, MT_TEXT, sizeof scriptStateText, 0},
      {1, "Handling Evt = %d", &handlingEvent, MT_S32, 0, 0},
      {1, "Error String = %s", const_cast<char*>(SysDiag_ScriptErrorText()), MT_TEXT, 44, 0},
      {1, "Error History (%d)", &fnErrCount, FN, 0, 220},
      {5, "TRACE History (%d)", &fnTraceCount, FN, 0, 221},
      {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

// Codes here are read by SysMenu_Command, where 222 opens the page browser and 224 the BIOS
// defaults question. The same numbers in the setup tables go to SysMenu_SetupCommand and mean date
// and time, and touchscreen calibration.
const Menu_Item* DiagTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Diagnostic menu", nullptr, 0, kTitle, 0},
                                {5, "EXIT !", nullptr, 0, 0, 300},
                                {5, "Show version info", nullptr, 0, 0, 341},
                                {5, "Restore BIOS defaults", nullptr, 0, 0, 224},
                                {5, "Error History (%d)", &fnErrCount, FN, 0, 220},
                                {5, "TRACE History (%d)", &fnTraceCount, FN, 0, 221},
                                {5, "Browse Display Pages (%d)", &fnPageCount, FN, 0, 222},
                                {5, "Display Variables (%d)", &fnVarCount, FN, 0, 354},
                                {5, "Data Acquisition Unit", nullptr, 0, 0, 226},
                                {1, "ErrorDisplayLevel= %d", &errorDisplayLevel, MT_U8, 0, 0},
                                {5, "Show stack usage", nullptr, 0, 0, 227},
                                {5, "Memory Node List", nullptr, 0, 0, 343},
                                {5, "Storage Directory", nullptr, 0, 0, 344},
                                {5, "Struct Sizes", nullptr, 0, 0, 349},
                                {5, "Channels", nullptr, 0, 0, 350},
                                {5, "CANdb File History", nullptr, 0, 0, 352},
                                {5, "CAN Message List", nullptr, 0, 0, 353},
                                {5, "Pages", nullptr, 0, 0, 355},
                                {5, "Erase FLASH (data)", nullptr, 0, 0, 356},
                                {5, "Enable debug =%03d", &debugSwitch, MT_U8, 0, 0},
                                {6, "Speed ms/loop=%05d", &speedMsPerLoop, MT_U16, 0, 0},
                                {6, "Disp.updates =%05d", &displayUpdates, MT_U16, 0, 0},
                                {6, "Vari.updates =%05d", &variableUpdates, MT_U16, 0, 0},
                                {6, "PDO1-Count =%05d", &pdo1Count, MT_U16, 0, 0},
                                {6, "PDO2-Count =%05d", &pdo2Count, MT_U16, 0, 0},
                                {5, "Show CAN Bit Timing Params", nullptr, 0, 0, 334},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

// The row addresses are taken from the settings record on the first call and kept, so
// APPL_GeneralSettings has to go on returning the same object.
const Menu_Item* GeneralTable() {
  GeneralSettingsRec& g = APPL_GeneralSettings();
  static const Menu_Item t[] = {{MENU_TITLE, "General settings", nullptr, 0, kTitle, 0},
                                {5, "EXIT !", nullptr, 0, 0, 300},
                                {5, "nr of pages  =%05d", &g.nr_display_pages, MT_S32, 0, 0},
                                {5, "nr of icons  =%05d", &g.iconCount, MT_S32, 0, 228},
                                {5, "nr of strings=%05d", &g.nr_text_lines, MT_S32, 0, 0},
                                {5, "option word  =$%04x", &g.options1, MT_U16, 0, 0},
                                {5, "setup key cd.=$%04x", &g.sk_code, MT_U16, 0, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

// The nv rows use nvLabel as their format, which ShowNvValues rewrites on each pass before the
// menu runs. Their shared code 338 cannot tell them apart; SysMenu_Command finds the index by
// comparing the value address.
const Menu_Item* UserTable() {
  UserSettingsRec& u = APPL_UserSettings();
  static Menu_ChoiceList bus1{&u.canBaud[0], MT_U16, kBitRates};
  static Menu_ChoiceList bus2{&u.canBaud[1], MT_U16, kBitRates};
  static const Menu_Item t[] = {{MENU_TITLE, "User settings", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 300},
                                {1, "Save and EXIT", nullptr, 0, 0, 301},
                                {1, "CAN1 Baudrate= %s", &bus1, MT_CHOICE, 0, 332},
                                {1, "CAN2 Baudrate= %s", &bus2, MT_CHOICE, 0, 333},
                                {1, "more CAN / CAN FD settings.." SUB, nullptr, 0, 0, 337},
                                {1, nvLabel[0], &nvItem[0], MT_S32, 0, 338},
                                {1, nvLabel[1], &nvItem[1], MT_S32, 0, 338},
                                {1, nvLabel[2], &nvItem[2], MT_S32, 0, 338},
                                {1, nvLabel[3], &nvItem[3], MT_S32, 0, 338},
                                {1, nvLabel[4], &nvItem[4], MT_S32, 0, 338},
                                {1, nvLabel[5], &nvItem[5], MT_S32, 0, 338},
                                {1, nvLabel[6], &nvItem[6], MT_S32, 0, 338},
                                {1, nvLabel[7], &nvItem[7], MT_S32, 0, 338},
                                {1, nvLabel[8], &nvItem[8], MT_S32, 0, 338},
                                {1, nvLabel[9], &nvItem[9], MT_S32, 0, 338},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* UserCanTable() {
  UserSettingsRec& u = APPL_UserSettings();
  static Menu_ChoiceList bus1{&u.canBaud[0], MT_U16, kBitRates};
  static Menu_ChoiceList bus2{&u.canBaud[1], MT_U16, kBitRates};
  static Menu_ChoiceList fd1{&u.canFdRate[0], MT_S32, kFdRates};
  static Menu_ChoiceList fd2{&u.canFdRate[1], MT_S32, kFdRates};
  // The bit number sits above the type in the same word: bit 4 adds 0x40 and bit 5 adds 0x50. Both
  // rows of a bus edit one canFlags word, each its own bit.
  constexpr uint16_t bit4 = MT_U32 | MENU_BIT | (4 << 4), bit5 = MT_U32 | MENU_BIT | (5 << 4);
  static const Menu_Item t[] = {{MENU_TITLE, "User CAN-bus settings", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 300},
                                {1, "Save and EXIT", nullptr, 0, 0, 301},
                                {1, "CAN1 Baudrate    = %s", &bus1, MT_CHOICE, 0, 332},
                                {1, "CAN1 Sample Point= %02d %%", &u.canSam[0], MT_S32, 0, 0},
                                {1, "CAN1 SyncJumpWdth= %01d * tq", &u.canSjw[0], MT_S32, 0, 0},
                                {1, "CAN1 FlexDataRate= %s", &fd1, MT_CHOICE, 0, 0},
                                {1, "CAN2 Baudrate    = %s", &bus2, MT_CHOICE, 0, 333},
                                {1, "CAN2 Sample Point= %02d %%", &u.canSam[1], MT_S32, 0, 0},
                                {1, "CAN2 SyncJumpWdth= %01d * tq", &u.canSjw[1], MT_S32, 0, 0},
                                {1, "CAN2 FlexDataRate= %s", &fd2, MT_CHOICE, 0, 0},
                                {1, "CAN3 LIN on Serial1 = %01d", &u.canFlags[2], bit4, 0, 0},
                                {1, "CAN3 LIN on Serial2 = %01d", &u.canFlags[2], bit5, 0, 0},
                                {1, "CAN4 LIN on Serial1 = %01d", &u.canFlags[3], bit4, 0, 0},
                                {1, "CAN4 LIN on Serial2 = %01d", &u.canFlags[3], bit5, 0, 0},
                                {1, "Help (about CAN settings)", nullptr, 0, 0, 304},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* DisplaySetupTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Display Setup", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 200},
                                {1, "Save & EXIT !", nullptr, 0, 0, 201},
                                {1, "LCD-Contrast Table", nullptr, 0, 0, 203},
                                {1, "LCD dimming.. " SUB, nullptr, 0, 0, 204},
                                {1, "Bootup Displ=%s", &bootupDisplay, MT_BOOL, 0, 0},
                                {1, "Vis. Gesture=%s", &visibleGesture, MT_BOOL, 0, 0},
                                {1, "Touchscreen Calibration", nullptr, 0, 0, 224},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* SetupTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Setup Menu", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 200},
                                {1, "Save & EXIT !", nullptr, 0, 0, 201},
                                {1, "Display setup .. " SUB, const_cast<Menu_Item*>(DisplaySetupTable()), MT_SUBMENU, 0, 0},
                                {1, "Date and Time .. " SUB, nullptr, 0, 0, 222},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}

const Menu_Item* TestTable() {
  static const Menu_Item t[] = {{MENU_TITLE, "Test Menu", nullptr, 0, kTitle, 0},
                                {1, "EXIT !", nullptr, 0, 0, 200},
                                {5, "Error History (%d)", &fnErrCount, FN, 0, 220},
                                {5, "TRACE History (%d)", &fnTraceCount, FN, 0, 221},
                                {1, "Audio I/O", nullptr, 0, 0, 212},
                                {1, "Touchscreen", nullptr, 0, 0, 211},
                                {1, "LEDs", nullptr, 0, 0, 213},
                                {1, "CAN-Bus-Test", nullptr, 0, 0, 214},
                                {1, "CAN1-Reg-Dump", nullptr, 0, 0, 215},
                                {1, "Erase FLASH / data", nullptr, 0, 0, 233},
                                {1, "Fill/Verify FLASH", nullptr, 0, 0, 234},
                                {0, nullptr, nullptr, 0, 0, 0}};
  return t;
}
#undef SUB

// A null result means the screen is not a plain table, and SysMenu_RunScreen uses that to pick the
// runner. Screens 2, 3 and 36 have tables too but are sent to the setup runner first.
const Menu_Item* TableFor(int screen) {
  switch (screen) {
    case 1: return MainTable();
    case 2: case 36: return SetupTable();
    case 3: return TestTable();
    case 4: return DiagTable();
    case 5: return GeneralTable();
    case 6: return UserTable();
    case 7: return UserCanTable();
    case 38: return TransferTable();
    case 44: return ShutdownTable();
    case 50: return ScriptInfoTable();
    default: return nullptr;
  }
}

// The menu a screen goes back to on EXIT once its own caller is forgotten.
int ParentOf(int screen) {
  // Following the parents always ends: 52 goes to 51, then 50, then 1, then 0, which closes the
  // menu.
  switch (screen) {
    case 1: return 0;
    case 51: case 53: case 54: return 50;
    case 52: return 51;
    default: return 1;
  }
}

const char* TitleOf(int code) {
  switch (code) {
    case 203: return "LCD-Contrast Table";
    case 211: return "Touchscreen";
    case 212: return "Audio I/O";
    case 213: return "LEDs";
    case 214: return "CAN-Bus-Test";
    case 215: return "CAN1-Reg-Dump";
    case 216: return "CAN2-Reg-Dump";
    case 224: return "Touchscreen Calibration";
    case 315: return "Audio Recorder";
    case 316: return "CAN snooper mode";
    case 317: return "CAN logger config";
    default: return "";
  }
}

SysMenu_ScreenFn FindHook(int code) {
  for (const Hook& h : hooks)
    if (h.fn && h.code == code) return h.fn;
  return nullptr;
}

// A screen owned by another module: its hook, or its title until a key is pressed.
int OwnedScreen(int code) {
  // placeholderCode doubles as the mark of the owned screen in progress. The hook gets 1 on the
  // first pass and 0 afterwards, and a result other than 1 clears the mark so that the next visit
  // starts fresh.
  if (SysMenu_ScreenFn fn = FindHook(code)) {
    int first = placeholderCode != code;
    placeholderCode = code;
    int r = fn(first);
    if (r != 1) placeholderCode = 0;
    return r;
  }
  if (placeholderCode != code) {
    placeholderCode = code;
    SysMenu_ResetTextScreen();
    Menu_SetDrawMode(LCD_MODE_INVERSE);
    Menu_Printf(" %s ", TitleOf(code));
    Menu_SetDrawMode(LCD_MODE_NORMAL);
    Menu_PutString("\r\n\r\n not available, press any key");
  }
  if (!SysMenu_GetKey()) return 1;
  placeholderCode = 0;
  return 0;
}

// Screens without an entry in TableFor return early and keep their flags; the script lists install
// their own table on every pass.
void StoreTableFor(int screen) {
  const Menu_Item* t = TableFor(screen);
  if (!t) return;
  // The main menu's script row is formatted just here, so it shows the state at entry. At most 70
  // characters plus the 6 of the tail fit the 84 bytes.
  if (screen == 1) {
    SysDiag_FormatScriptState(scriptStateText);
    std::snprintf(scriptStateLabel, sizeof scriptStateLabel, "%.70s ... \x10", scriptStateText);
  }
  Menu_SetTable(t);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
}

// The return screen becomes the fixed parent instead of a remembered caller; otherwise two screens
// that called each other would send EXIT back and forth between them. An open edit is dropped, and
// the table follows on the next pass through tableDue.
void GoBackTo(int screen) {
  Menu_FlowSet(nullptr);
  SysMenu_Screen = uint8_t(screen);
  SysMenu_ReturnScreen = uint8_t(ParentOf(screen));
  SysMenu_FirstEntry = 1;
  SysMenu_Redraw = 1;
  SysDiag_ResetListState();
  Menu_ClearConsoleOverflow();
  Menu_Flags = uint8_t((Menu_Flags & ~MS_EDIT) | MS_INIT | MS_REDRAW);
  tableDue = 1;
}

void DrawAgain() {
  // Drawn again whole; the screen's state (its selection, its open sub-page) stays.
  SysMenu_Redraw = 1;
  Menu_Flags |= MS_REDRAW;
  Menu_ClrScr();
}

// A screen whose text in the system font went past the display's edge is drawn again in the next
// smaller font (1 when it was stepped down); one that does not fit even the smallest is flowed (its
// long rows continued on the next rows, the rows shown through a window that UP/DOWN move). One
// that a flowed layout cannot hold either is told in the log once a visit.
int FitScreenFont(int screen) {
  if (SysMenu_Screen != screen) return 0;
  Fit* fit = CurrentFit(false);
  if (fit && fit->flow) {
    // A flowed page that lost nothing is finished unless Menu_FlowSettle asks for another draw;
    // one that is still cut falls through to the log.
    if (!Menu_ConsoleCut()) {
      if (!Menu_FlowSettle()) return 0;
      DrawAgain();
      return 1;
    }
  } else {
    // Text drawn in a font the screen chose for itself does not count, since stepping the system
    // font down would not change it.
    if (!Menu_ConsoleOverflowed() || LcdState.font.current != SysMenu_ScreenFont()) return 0;
    fit = CurrentFit(true);
    // A display 320 wide starts at index 0 and can step three times, down to Font4x6; one 128 wide
    // starts at index 2 and has a single step.
    if (SysMenu_WidthFontIndex() + fit->steps + 1 < kSystemFontCount) {
      ++fit->steps;
      // The repeat loop in SysMenu_RunScreen does not set the font itself, so the smaller one has
      // to be in place before the redraw.
      SysMenu_SystemFont();
      DrawAgain();
      return 1;
    }
    // Columns that a list reaches by LEFT/RIGHT are not lost.
    if (!Menu_ConsoleCut()) return 0;
    fit->flow = 1;
    SysMenu_SystemFont();
    DrawAgain();
    return 1;
  }
  if (!fit->told) {
    fit->told = 1;
    LogMessage(LOG_WARNING, "System menu: screen %d is wider or taller than the %dx%d display even in its smallest font",
               screen, int(LCD_GetWidth()), int(LCD_GetHeight()));
  }
  return 0;
}

// The flow and any open edit are dropped before the page returns, so neither carries over to the
// next visit. SwitchToPage is given the page that is already current, to show it again, and the
// pending switch is cleared after it.
void CloseMenu() {
  MessageBoxModal_Cancel();   // a question of a screen is not left open over the page
  Menu_FlowSet(nullptr);
  Menu_Close();
  Menu_Flags = uint8_t(Menu_Flags & ~MS_EDIT);
  SysMenu_Close();
  SwitchToPage(0, CurrentPageNumber());
  ClearPendingPageSwitch();
}

// Leaves by one level. A screen that would return to itself goes to its parent instead, which
// avoids an EXIT that leads nowhere. The main menu and a screen opened directly with SysMenu_Open
// close the menu.
void Exit() {
  int active = SysMenu_Screen;
  if (active == 1 || SysMenu_ReturnScreen == 0) CloseMenu();
  else if (SysMenu_ReturnScreen == active) GoBackTo(ParentOf(active));
  else GoBackTo(SysMenu_ReturnScreen);
}

// Runs after the menu on each pass of the CAN screen, so a step past the end is pulled back before
// the menu runs again: a sample point of 100 becomes 99 and a jump width of 0 becomes 1. All four
// buses are limited, though the table edits these values for two.
void LimitCanSettings() {
  UserSettingsRec& u = APPL_UserSettings();
  for (int b = 0; b < 4; ++b) {
    BIOS_LimitInt(&u.canSam[b], 0, 99);
    BIOS_LimitInt(&u.canSjw[b], 1, 4);
  }
}

// The rows that show a state of the terminal and change it (POWER-flag, Run Mode) show the state
// unless the user is editing them.
bool Editing(const void* value) {
  const Menu_Item* it = Menu_CurrentItem();
  return (Menu_Flags & MS_EDIT) && it && it->value == value;
}

// A changed row is applied when its edit is left, or at once when it was stepped outside edit mode.
bool ChangeDone() {
  int status = Menu_Status();
  return (status & MST_EDIT_OFF) || ((status & MST_CHANGED) && !(Menu_Flags & MS_EDIT));
}

// Copies the stored values into the rows, except the one being edited, which would otherwise be
// overwritten on each pass. The doubled percent leaves a format for the menu engine: i = 3 gives
// nv[3] = %08ld.
void ShowNvValues() {
  const UserSettingsRec& u = APPL_UserSettings();
  for (int i = 0; i < 10; ++i) {
    if (Editing(&nvItem[i])) {
      std::snprintf(nvLabel[i], sizeof nvLabel[i], "nv[%d] = %%08ld", i);
      continue;
    }
    bool unset = u.nv[i] == APPL_NO_VALUE;
    nvItem[i] = unset ? 0 : u.nv[i];
    // This label has no conversion, so the 0 put into nvItem above is not displayed.
    if (unset) std::snprintf(nvLabel[i], sizeof nvLabel[i], "nv[%d] = (not set)", i);
    else std::snprintf(nvLabel[i], sizeof nvLabel[i], "nv[%d] = %%08ld", i);
  }
}

// The row values are refreshed before Menu_Run shows them. The command comes after it, because
// Menu_Status and Menu_CurrentItem, which some commands consult, are to describe the run just
// made.
int RunTableScreen(int screen) {
  if (screen == 50) SysDiag_FormatScriptState(scriptStateText);
  if (!Editing(&powerFlag)) powerFlag = PowerGood;
  if (!Editing(&runModeItem)) runModeItem = RunMode;
  if (screen == 6) ShowNvValues();
  int code = Menu_Run();
  int r = SysMenu_Command(code);
  if (screen == 7) LimitCanSettings();
  return r;
}

int RunSpecialScreen(int screen) {
  switch (screen) {
    case 8: return ErrHist_ShowList();
    case 39: return TraceHist_Show();
    case 9: return SysDiag_MemoryNodes();
    case 10: return SysDiag_StorageDirectory();
    case 15: return SysDiag_StructSizes();
    case 17: return SysDiag_Channels();
    case 19: return SysDiag_Variables();
    case 20: return SysDiag_PageLines();
    case 25: return SysDiag_ImportHistory();
    case 26: return SysDiag_CanMessages();
    case 31: return SysDiag_BitTiming();
    case 32: return SysDiag_StackUsage();
    case 33: return SysDiag_DaqStatus();
    case 56: return SysDiag_BrowsePages();
    case 27: return OwnedScreen(317);
    case 28: return OwnedScreen(316);
    case 35: return TestDate();
    case 58: return SysDiag_ShowVersion();
    case 59: return OwnedScreen(315);
    case 60: {   // the contrast table opened for editing by the display language (sys.edit_contrast)
      const int first = SysMenu_FirstEntry;
      SysMenu_FirstEntry = 0;
      return LcdContrast_Screen(first ? 2 : 0);
    }
    default: return -1;
  }
}

// The list is built anew on each pass, before the menu runs, so that the values of a working
// script stay current. Code 0 means no command and keeps the screen.
int RunScriptList(int screen) {
  switch (screen) {
    case 51: SysDiag_BuildVariableList(); break;
    case 52: SysDiag_BuildVariableDetails(); break;
    case 53: SysDiag_BuildResourceList(); break;
    case 54: SysDiag_BuildStackList(); break;
  }
  int code = Menu_Run();
  if (code == 0 && Menu_Status() == 0) return 1;
  if (code == 0) return 1;
  return SysMenu_Command(code);
}

}  // namespace

// Replaces the function of a code already registered, otherwise takes the first free entry. With
// all 32 entries in use, a new code is not stored.
void SysMenu_SetScreenHook(int code, SysMenu_ScreenFn fn) {
  for (Hook& h : hooks)
    if (h.fn && h.code == code) {
      h.fn = fn;
      return;
    }
  for (Hook& h : hooks)
    if (!h.fn) {
      h = {code, fn};
      return;
    }
}

// Choosing the screen already shown changes nothing. Its return screen is kept, so a repeated
// command cannot make a screen return to itself.
void SysMenu_SetScreen(int screen) {
  if (screen != SysMenu_Screen) {
    SysMenu_ReturnScreen = SysMenu_Screen;
    SysMenu_FirstEntry = 1;
    SysMenu_Redraw = 1;
    Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW);
    SysDiag_ResetListState();
    Menu_ClearConsoleOverflow();
    // The new table is stored at the start of the next pass; until then the menu engine keeps the
    // old one, and with it the current item of the command being handled.
    tableDue = 1;
  }
  SysMenu_Screen = uint8_t(screen);
}

// Starts a visit from outside the menu: state left from the last one is cleared, and the return
// screen 0 makes leaving close the menu. The display is only cleared here; the screen's contents
// come with the first SysMenu_RunScreen.
void SysMenu_Open(int screen) {
  SysMenu_Screen = uint8_t(screen);
  SysMenu_ReturnScreen = 0;
  SysMenu_FirstEntry = 1;
  SysMenu_Redraw = 1;
  SysMenu_TestPage = 0;
  placeholderCode = 0;
  dialogAsked = 0;
  mainRequested = 0;
  MessageBoxModal_Cancel();
  SysDiag_ResetListState();
  fitCount = 0;   // the display may have another size than at the last visit
  Menu_FlowSet(nullptr);
  SysMenu_ResetTextScreen();
  SysMenu_SystemFont();
  Menu_Flags = uint8_t((Menu_Flags & ~MS_EDIT) | MS_INIT | MS_REDRAW | MS_SINGLE);
  tableDue = 1;
}

// For screens that end by their result instead of by a command. A return screen of 0, or one equal
// to the screen itself, closes the menu.
void SysMenu_GoBack() {
  if (SysMenu_ReturnScreen != 0 && SysMenu_ReturnScreen != SysMenu_Screen) GoBackTo(SysMenu_ReturnScreen);
  else CloseMenu();
}

// Runs one pass of the open screen and returns. An open question takes the whole pass; otherwise
// the order is flags, due table, font, flow keys, the screen itself, fitting, and last the way
// back.
void SysMenu_RunScreen() {
  int screen = SysMenu_Screen;
  if (screen == 0) return;
  if (dialogAsked) {
    // What loading the BIOS defaults would do is not settled: the answer changes nothing.
    if (!TerminalDialog_Step()) return;
    dialogAsked = 0;
    SysMenu_Redraw = 1;
    Menu_Flags |= MS_REDRAW;
    return;
  }
  Menu_Flags |= MS_SINGLE;
  // A redraw is requested once a second, which keeps live rows such as the counters moving without
  // drawing them on every pass.
  if (BIOS_Clock.second != lastSecond) {
    lastSecond = BIOS_Clock.second;
    Menu_Flags |= MS_REDRAW;
  }
  if (tableDue) {
    tableDue = 0;
    StoreTableFor(screen);
  }
  SysMenu_SystemFont();
  // A flowed screen's window takes UP/DOWN while the screen shows no selection.
  if (Menu_Flowing() && KBD_KeyAvailable() && Menu_FlowKey(KBD_PeekKey())) {
    // Only a key that Menu_FlowKey accepted is removed here; any other stays in the buffer for the
    // screen.
    KBD_GetKey();
    DrawAgain();
  }
  int result;
  // Bounds the redraws of one pass: the screen runs at most nine times, the first draw and eight
  // repeats, even if the fitting keeps asking for more.
  int drawn = 0;
  for (;;) {
    // Tested first because 2, 3 and 36 also have an entry in TableFor, and their codes have to
    // reach SysMenu_SetupCommand, not SysMenu_Command.
    if (screen == 2 || screen == 3 || screen == 36 || screen == 57) result = SysMenu_RunSetupMenu();
    else if (TableFor(screen)) result = RunTableScreen(screen);
    else if (screen >= 51 && screen <= 54) result = RunScriptList(screen);
    else result = RunSpecialScreen(screen);
    if (result < 0) {
      // A screen the main task does not serve: the menu closes and the page is shown again.
      CloseMenu();
      return;
    }
    // A screen that stays and did not fit is drawn again at once in the smaller font.
    if (!FitScreenFont(screen) || result != 1 || mainRequested || SysMenu_Screen != screen || ++drawn > 8) break;
  }
  Menu_FlowHold();
  if (mainRequested) {
    mainRequested = 0;
    GoBackTo(1);
    return;
  }
  // A command that left through Exit has already changed the screen. The comparison keeps such a
  // pass from going back a second level.
  if (result != 1 && SysMenu_Screen == screen) SysMenu_GoBack();
}

// Carries out the command codes of the tables other than the setup and test menus. The value
// returned is the screen's result: 1 stays, also after SysMenu_SetScreen, whose new screen runs
// from the next pass on; 0 leaves. A code not listed leaves too.
int SysMenu_Command(int code) {
  int active = SysMenu_Screen;
  switch (code) {
    case 27: case 300: Exit(); return 0;
    case 301:
      if (active == 6 || active == 7) APPL_NvChanged() = 0;
      Exit();
      return 0;
    // Nothing to do here, but the codes are listed because the default below would leave the
    // screen.
    case 0: case 59: case 72: case 75: case 77: case 80: case 305: case 332: case 333: return 1;
    case 220: SysMenu_SetScreen(8); return 1;
    case 221: SysMenu_SetScreen(39); return 1;
    case 222:
      if (active != 56) {
        SysMenu_SetScreen(56);
        SysMenu_ResetTextScreen();
        KBD_SetEncoderMode(2);
      }
      return 1;
    case 224:
      // Asked one pass at a time (SysMenu_RunScreen steps it): the main task and the time go on.
      TerminalDialog_Begin("Load BIOS defaults", 23);
      dialogAsked = 1;
      return 1;
    case 226: SysMenu_SetScreen(33); return 1;
    case 227: SysMenu_SetScreen(32); return 1;
    case 302: HelpWnd_ShowPage(2, nullptr); return 1;
    case 303: HelpWnd_ShowPage(4, nullptr); return 1;
    case 304: HelpWnd_ShowPage(3, nullptr); return 1;
    case 306: SysMenu_SetScreen(38); return 1;
    case 307: case 308:
      CloseMenu();
      StartSerialTransferFromTerminal(code == 308);
      return 0;
    case 309:
      CloseMenu();
      StartTransferFromTerminal(MEDIUM_YMODEM, "unnamed.rxb");
      return 0;
    case 310:
      CloseMenu();
      StartUdpTransferFromTerminal(MEDIUM_UDP);
      return 0;
    case 311:
      SysMenu_SetScreen(44);
      // An assignment, not an OR: it replaces the flags that SysMenu_SetScreen has just set and so
      // has to follow it.
      Menu_Flags = 0xD0 | MS_SINGLE;
      return 1;
    case 313: StopApplication(0x20000); return 0;
    case 314: SystemReboot(); return 0;
    case 315: SysMenu_SetScreen(59); return 1;
    case 316: SysMenu_SetScreen(28); return 1;
    case 317: SysMenu_SetScreen(27); return 1;
    case 318: SysMenu_SetScreen(2); return 1;
    case 319: SysMenu_SetScreen(3); return 1;
    case 320: SysMenu_SetScreen(37); return 1;
    case 321: SysMenu_SetScreen(36); return 1;
    case 322:
      // Without ChangeDone each step inside an edit would reach the power flag; this way only the
      // value the edit ends with does.
      if (ChangeDone()) SetPowerGoodFlag(powerFlag);
      return 1;
    case 338: {
      // An nv row: a value the user stepped replaces the stored one (and marks the values changed);
      // an edit left unchanged keeps a value that is not set.
      int status = Menu_Status();
      // The order matters when one pass both opens the edit and steps the value: clearing first
      // leaves the step recorded.
      if (status & MST_EDIT_ON) nvStepped = 0;
      if (status & MST_CHANGED) nvStepped = 1;
      const Menu_Item* it = Menu_CurrentItem();
      if (!ChangeDone() || !nvStepped || !it) return 1;
      nvStepped = 0;
      for (int i = 0; i < 10; ++i)
        if (it->value == &nvItem[i]) {
          APPL_UserSettings().nv[i] = nvItem[i];
          APPL_NvChanged() = 1;
        }
      return 1;
    }
    case 323:
      // Only the run modes the terminal has (0 stopped .. 3 transfer), through SetRunMode.
      if (runModeItem > 3) runModeItem = runModeItem > 127 ? 0 : 3;   // stepped below 0 or above 3
      if (ChangeDone() && runModeItem != RunMode) SetRunMode(runModeItem);
      return 1;
    case 324: Menu_Flags &= uint8_t(~MS_NOSTATUS); SysMenu_SetScreen(4); return 1;
    case 325: SysMenu_SetScreen(50); return 1;
    case 326: SysMenu_SetScreen(51); return 1;
    case 327: SysMenu_SetScreen(53); Menu_Flags |= MS_INIT; return 1;
    case 328: SysMenu_SetScreen(54); Menu_Flags |= MS_INIT; return 1;
    case 330: {
      // The row's param is the variable's slot. No current row gives -1, which clears the choice,
      // so that screen 52 shows the list instead of details.
      const Menu_Item* it = Menu_CurrentItem();
      SysDiag_ChooseVariable(it ? it->param : -1);
      SysMenu_SetScreen(52);
      return 1;
    }
    case 331: SysDiag_StartWatch(); Exit(); return 0;
    case 334: SysMenu_SetScreen(31); return 1;
    case 335: case 336: case 337:
      Menu_Flags &= uint8_t(~MS_NOSTATUS);
      SysMenu_SetScreen(code == 335 ? 5 : code == 336 ? 6 : 7);
      return 1;
    case 341: SysMenu_SetScreen(58); return 1;
    case 343: SysMenu_SetScreen(9); return 1;
    case 344: SysMenu_SetScreen(10); return 1;
    case 349: SysMenu_SetScreen(15); return 1;
    case 350: SysMenu_SetScreen(17); return 1;
    case 352: SysMenu_SetScreen(25); return 1;
    case 353: SysMenu_SetScreen(26); return 1;
    case 354:
      if (active != 19) {
        SysMenu_SetScreen(19);
        Menu_ClrScr();
        KBD_SetEncoderMode(2);
      }
      return 1;
    case 355:
      if (active != 20) {
        SysMenu_SetScreen(20);
        Menu_ClrScr();
      }
      return 1;
    default: return 0;
  }
}

// Runs the setup and test menus, which keep their own pages inside one screen number. With
// SysMenu_TestPage 0 the menu table runs; otherwise each pass goes straight to the page's command
// until it gives something other than 1, and then the menu comes back.
int SysMenu_RunSetupMenu() {
  Menu_Flags |= MS_SINGLE;
  if (Menu_Flags & MS_INIT) SysMenu_TestPage = 0;
  int r;
  if (!SysMenu_TestPage) {
    int code = Menu_Run();
    r = SysMenu_SetupCommand(code);
    if (r == 1) return 1;
    // A screen that ran to its end within its first call (one with a loop of its own) goes back to
    // this menu below, as one that ends on a later pass does; anything else leaves the menu.
    if (!SysMenu_TestPage) return 0;
  } else {
    r = SysMenu_SetupCommand(SysMenu_TestPage);
  }
  // First entry is raised again so that the next page opened starts as new, and the redraw puts
  // the menu table back over the page.
  if (r != 1) {
    SysMenu_TestPage = 0;
    SysMenu_FirstEntry = 1;
    Menu_Flags |= MS_REDRAW;
  }
  return 1;
}

int SysMenu_SetupCommand(int code) {
  // An open page overrides whatever code is passed, so a stray code cannot start a second page on
  // top of it.
  if (SysMenu_TestPage) code = SysMenu_TestPage;
  switch (code) {
    case 0: case 205: return 1;
    case 27: case 200:
      Menu_Flags &= uint8_t(~MS_EDIT);
      return 0;
    case 203: case 211: case 212: case 213: case 214: case 215: case 216: case 224:
      // Set before the font call, because the page number is part of the key that finds the page's
      // own fit.
      SysMenu_TestPage = code;
      SysMenu_SystemFont();   // the page's own font from its first draw
      return OwnedScreen(code);
    case 220:
    case 221: {
      // Only the call that opens the list counts as first entry; on later passes SysMenu_TestPage
      // is already set.
      if (!SysMenu_TestPage) SysMenu_FirstEntry = 1;
      SysMenu_TestPage = code;
      SysMenu_SystemFont();
      int r = code == 220 ? ErrHist_ShowList() : TraceHist_Show();
      if (r != 1) SysMenu_TestPage = 0;
      return r;
    }
    case 222: {
      if (!SysMenu_TestPage) SysMenu_FirstEntry = 1;
      SysMenu_TestPage = 222;
      SysMenu_SystemFont();
      int r = TestDate();
      if (r != 1) SysMenu_TestPage = 0;
      return r;
    }
    default: return 0;
  }
}

int SysMenu_PollKey() { return KBD_KeyAvailable(); }

// Blocks until a key arrives, unlike SysMenu_GetKey, which gives 0 at once when there is none. It
// pumps events and updates the display itself because its caller does not return meanwhile, and it
// gives 0 when the terminal is ending.
int SysMenu_WaitKey() {
  while (!TerminalTerminating) {
    ProcessSystemEvents(3);   // the input pump: keys that come as events reach the key buffer
    if (KBD_KeyAvailable()) return KBD_GetKey();
    SIM_YieldToHost("WaitKey");
    LCD_Update();
    BIOS_Idle10ms();
  }
  return 0;
}

int SysMenu_GetKey() { return KBD_KeyAvailable() ? KBD_GetKey() : 0; }

int SysMenu_EndScreen() {
  SysDiag_SetJoystickCentre();
  HideDialogButtons();
  return 0;
}

// The main task pumps input and protocol work around every pass; the screen only brings the display
// up to date instead of waiting.
void SysMenu_IdleStep() { LCD_Update(); }

// The difference is kept to 16 bits, so it survives the wrap of the tick counter: from 65530 to 5
// is 11 ticks. An interval of 500 ms is 50 ticks and falls due at the 51st. The flag is not
// cleared here, so it stays due until the screen resets it.
int SysMenu_RedrawDue(int intervalMs) {
  uint16_t now = uint16_t(BIOS_GetTickCount());   // the input ring's time base: 10 ms ticks
  if (uint16_t(now - lastRedrawTick) > intervalMs / 10) {
    lastRedrawTick = now;
    SysMenu_Redraw = 1;
  }
  return SysMenu_Redraw;
}

// The clip window and colours are reset before the clear, so that it covers the whole display in
// the menu's colours whatever the page had set.
void SysMenu_ResetTextScreen() {
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  LCD_SetFgColor(0xFFFF);
  LCD_SetBgColor(0x0000);
  LCD_SetZoom(1, 1);
  Menu_SetDrawMode(LCD_MODE_NORMAL);
  Menu_ClrScr();
}

int SysMenu_FitFont() { return FitScreenFont(SysMenu_Screen); }

int SysMenu_WidthFontIndex() {
  int w = LCD_GetWidth();
  // Index into kSystemFonts: a width of 128 takes Font6x8 with 21 columns, 272 takes Font8x16 with
  // 34, and 480 takes Font16x32 with 30.
  return w <= 128 ? 2 : w <= 272 ? 1 : 0;
}

const uint8_t* SysMenu_WidthFont() { return kSystemFonts[SysMenu_WidthFontIndex()]; }

const uint8_t* SysMenu_ScreenFont() {
  const Fit* fit = CurrentFit(false);
  int i = SysMenu_WidthFontIndex() + (fit ? fit->steps : 0);
  return kSystemFonts[i < kSystemFontCount ? i : kSystemFontCount - 1];
}

void SysMenu_SystemFont() {
  LCD_SetZoom(1, 1);
  LCD_SetFont(SysMenu_ScreenFont());
  // The record's address tells the menu engine which layout is flowed; null turns flowing off for
  // a page that has no record or does not need it.
  const Fit* fit = CurrentFit(false);
  Menu_FlowSet(fit && fit->flow ? fit : nullptr);
}

// The rows a screen writes: those above the dialog buttons shown over it.
int SysMenu_TextRows() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  int rows = LCD_GetMaxRow() + 1, top = -1;
  for (int n = 0; n < 4; ++n)
    if (const DialogButton* b = GetDialogButton(n); b && b->visible && (top < 0 || b->y < top)) top = b->y;
  const int ch = LcdState.font.cellHeight;
  // A button at y = 200 with cells 16 high leaves 12 rows. At least one row is kept, even when a
  // button lies within the first cell.
  if (top >= 0 && ch > 0 && top / ch < rows) rows = top / ch > 1 ? top / ch : 1;
  return rows;
}
int SysMenu_TextColumns() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  return LCD_GetMaxColumn() + 1;
}
// Only a mark: the screen finishes its pass, and SysMenu_RunScreen then goes to the main menu
// whatever the screen returned.
void SysMenu_RequestMain() { mainRequested = 1; }

void SysMenu_Buttons1(const char* caption, int key) { SetDialogButton(0, -1, -1, caption, key, 1, -1); }

void SysMenu_ButtonRow4(const char* c0, int k0, const char* c1, int k1, const char* c2, int k2, const char* c3,
                        int k3, int highlighted) {
  const char* captions[4] = {c0, c1, c2, c3};
  const int keys[4] = {k0, k1, k2, k3};
  for (int n = 0; n < 4; ++n) SetDialogButton(n, -4, -1, captions[n], keys[n], n == highlighted ? 1 : 0, -1);
}

void SysMenu_HideButtons() { HideDialogButtons(); }

void SysMenu_SetKeyboardLayout0() {
  VKey_Control* vk = VKey_Default();
  if (vk && vk->hwnd && MWin_IsWindowVisible(vk->hwnd)) VKey_SetLayout(vk, 0);
}

int32_t SysMenu_GpsBaud() { return gpsBaud; }
// A rate set from outside counts as untouched, so the next F2 again just marks the port.
void SysMenu_SetGpsBaud(int32_t baud) {
  gpsBaud = baud;
  gpsPortTouched = 0;
}

// F2 without valid GPS time: the first press only marks the port as touched.
int SysMenu_CycleGpsBaud() {
  if (!gpsPortTouched) {
    gpsPortTouched = 1;
    return gpsBaud;
  }
  gpsBaud = gpsBaud == 4800 ? 9600 : gpsBaud == 9600 ? 19200 : 4800;
  return gpsBaud;
}
