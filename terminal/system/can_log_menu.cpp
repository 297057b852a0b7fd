// The CAN logger's system screen: the "CAN Logger Configuration" menu tree, the run-time lists of
// signals and messages, the signal editor, the diagnostics page with its run, stop and trigger keys
// and the page of trigger conditions. Also the snooper's system screen.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/core/terminal_start.h"
#include "terminal/display/message_box.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"

namespace {

// Holds 's' while the signal list or its editor is in use, 'm' for the message list and 0
// otherwise. The main screen step reads it to decide whether values need decoding and how a row
// code is to be understood.
char listMarker;
// Counts from 1. The list titles hold a pointer to it, so a new value shows in the title without
// building the list again.
int16_t currentRow = 1;
// Signal number counted from 1, 0 until one has been chosen. It tells the OK command which entry
// of CanLogCfg.signals to overwrite.
int editedSignal;
// The edit menu's fields point into this copy, so leaving the editor without OK keeps the
// configured signal as it was.
CDB_Signal editCopy;
// Choice values for the edit menu. 4 and 2 stand for letters of the signal that match no entry of
// the choice tables.
int32_t editType, editOrder;
// 0 shows identifiers, 1 raw values, 2 physical values. The number is the value stored with the
// choice and not its place in kDisplayModes, where 2 comes before 1.
int16_t displayMode;
int32_t powerFlag;
int16_t editNumber;
int16_t loggerState;
int32_t startFlag, stopFlag;
int32_t trigRaw[4], trigCompare[4];

const Menu_Choice kTypes[] = {{"Unsigned", 0}, {"Signed", 1}, {"Float", 2}, {"Double", 3}, {"", 0}};
const Menu_Choice kOrders[] = {{"Motorola", 0}, {"Intel", 1}, {"", 0}};
const Menu_Choice kInitTrig[] = {{"stopped/off", 0}, {"engaged", 1}, {"triggered", 2}, {"", 0}};
const Menu_Choice kDisplayModes[] = {{"CAN-Identifier", 0}, {"Physical values", 2}, {"Raw CAN values", 1}, {"", 0}};
Menu_ChoiceList typeList{&editType, MT_S32, kTypes};
Menu_ChoiceList orderList{&editOrder, MT_S32, kOrders};
Menu_ChoiceList initTrigList{&CanLogCfg.db.initTrigger, MT_U16, kInitTrig};
Menu_ChoiceList displayList{&displayMode, MT_S16, kDisplayModes};

constexpr int32_t kTitle = 0x98;
#define SUB "\x10"
// Packs the bit number above the base type, from bit 4 on: BIT(2) gives MENU_BIT | 0x20 | MT_U16.
// The items made with it edit single bits of the same trigOptions word that the hexadecimal item
// shows whole.
constexpr uint16_t BIT(int n) { return uint16_t(MENU_BIT | (n << 4) | MT_U16); }

// Declared ahead because kMainMenu points to tables that are defined after it. A const array needs
// extern to be declared without its contents.
extern const Menu_Item kFileMenu[], kBufferMenu[], kTriggerMenu[], kOtherMenu[], kTrigDiagMenu[];
// The last field of an item is the code that Menu_Run hands to CanLogMenu_Screen; submenu items
// carry 0 there. A new code needs a case in that switch and must stay clear of 214 to 469, which
// belong to the list rows. The entry with a null label ends the table.
const Menu_Item kMainMenu[] = {
    {MENU_TITLE, "CAN Logger Configuration", nullptr, 0, kTitle, 0},
    {1, "Exit logger without saving", nullptr, 0, 0, 202},
    {1, "File operations      .. " SUB, const_cast<Menu_Item*>(kFileMenu), MT_SUBMENU, 0, 0},
    {1, "Buffer/mode settings .. " SUB, const_cast<Menu_Item*>(kBufferMenu), MT_SUBMENU, 0, 0},
    {1, "Signals & identifiers.. " SUB, nullptr, 0, 0, 207},
    {1, "Messages & identifiers.." SUB, nullptr, 0, 0, 209},
    {1, "Trigger settings     .. " SUB, const_cast<Menu_Item*>(kTriggerMenu), MT_SUBMENU, 0, 0},
    {1, "Other logger settings.. " SUB, const_cast<Menu_Item*>(kOtherMenu), MT_SUBMENU, 0, 0},
    {1, "Logger diagnostics      ", nullptr, 0, 0, 212},
    {5, "POWER-good-flag = %s", &powerFlag, MT_BOOL, 0, 213},
    {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kFileMenu[] = {{MENU_TITLE, "CAN Logger File Menu", nullptr, 0, kTitle, 0},
                               {1, "Back to main menu", nullptr, 0, 0, 201},
                               {1, "Load configuration from file", nullptr, 0, 0, 206},
                               {1, "Save as \"Logger.clc\" and exit", nullptr, 0, 0, 203},
                               {0, nullptr, nullptr, 0, 0, 0}};
// These items point straight into CanLogCfg.db, so unlike the signal editor there is no copy to
// apply. In this menu the configuration reaches the file through code 203.
const Menu_Item kBufferMenu[] = {
    {MENU_TITLE, "Logger Buffer/Mode Settings", nullptr, 0, kTitle, 0},
    {1, "Back to main menu", nullptr, 0, 0, 201},
    {1, "Record ALL message IDs= %s", &CanLogCfg.db.receiveAll, MT_BOOL, 0, 0},
    {1, "Record msgs from appl.= %s", &CanLogCfg.db.receiveAppl, MT_BOOL, 0, 0},
    {1, "Record GPS (nav) data = %s", &CanLogCfg.db.receiveGps, MT_BOOL, 0, 0},
    {1, "Record SCRIPT variable= %s", &CanLogCfg.db.logScriptVars, MT_BOOL, 0, 0},
    {1, "FIFO Mode (overwrite) = %s", &CanLogCfg.db.fifoMode, MT_BOOL, 0, 0},
    {1, "New filename on startup=%s", &CanLogCfg.db.newFileOnStartup, MT_BOOL, 0, 0},
    {1, "New filename on trigger=%s", &CanLogCfg.db.newFileOnTrigger, MT_BOOL, 0, 0},
    {1, "Keep logfile opened   = %s", &CanLogCfg.db.keepFileOpened, MT_BOOL, 0, 0},
    {1, "File Size Limit / kB  = %ld", &CanLogCfg.db.fileSizeLimit, MT_U32, 0, 0},
    {1, "Write Interval  / ms  = %ld", &CanLogCfg.db.msgRateLimit, MT_U32, 0, 0},
    {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kTriggerMenu[] = {
    {MENU_TITLE, "CAN Logger Trigger Menu", nullptr, 0, kTitle, 0},
    {1, "Back to main menu", nullptr, 0, 0, 201},
    {1, "Initial trig state = %s", &initTrigList, MT_CHOICE, 0, 0},
    {1, "Pretrigger (*10ms) = %u", &CanLogCfg.db.pretrig10ms, MT_U16, 0, 0},
    {1, "Posttrigger(*10ms) = %u", &CanLogCfg.db.posttrig10ms, MT_U16, 0, 0},
    {1, "Trigger diagnostics  .. " SUB, const_cast<Menu_Item*>(kTrigDiagMenu), MT_SUBMENU, 0, 0},
    {1, "Start on RISING edge = %01d", &CanLogCfg.db.trigOptions, BIT(0), 0, 0},
    {1, "Start on FALLING edge= %01d", &CanLogCfg.db.trigOptions, BIT(1), 0, 0},
    {1, "Stop on RISING edge  = %01d", &CanLogCfg.db.trigOptions, BIT(2), 0, 0},
    {1, "Stop on FALLING edge = %01d", &CanLogCfg.db.trigOptions, BIT(3), 0, 0},
    {1, "Pre+Post-trigger ONLY= %01d", &CanLogCfg.db.trigOptions, BIT(4), 0, 0},
    {1, "Dont stop on NO START= %01d", &CanLogCfg.db.trigOptions, BIT(5), 0, 0},
    {1, "Trigger options    = 0x%04X", &CanLogCfg.db.trigOptions, MT_U16, 0, 0},
    {1, "Show trigger conditions", nullptr, 0, 0, 211},
    {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kTrigDiagMenu[] = {{MENU_TITLE, "CAN Logger Trigger Diagnose", nullptr, 0, kTitle, 0},
                                   {1, "Back to main menu", nullptr, 0, 0, 201},
                                   {1, "Logger state    = %2.2d", &loggerState, MT_S16, 0, 0},
                                   {1, "START condition = %s", &startFlag, MT_BOOL, 0, 0},
                                   {1, "STOP  condition = %s", &stopFlag, MT_BOOL, 0, 0},
                                   {5, "Signal  value[0], raw = %ld", &trigRaw[0], MT_S32, 0, 0},
                                   {5, "Compare value[0] = %ld", &trigCompare[0], MT_S32, 0, 0},
                                   {5, "Signal  value[1], raw = %ld", &trigRaw[1], MT_S32, 0, 0},
                                   {5, "Compare value[1] = %ld", &trigCompare[1], MT_S32, 0, 0},
                                   {5, "Signal  value[2], raw = %ld", &trigRaw[2], MT_S32, 0, 0},
                                   {5, "Compare value[2] = %ld", &trigCompare[2], MT_S32, 0, 0},
                                   {5, "Signal  value[3], raw = %ld", &trigRaw[3], MT_S32, 0, 0},
                                   {5, "Compare value[3] = %ld", &trigCompare[3], MT_S32, 0, 0},
                                   {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kOtherMenu[] = {{MENU_TITLE, "Other CAN Logger Options", nullptr, 0, kTitle, 0},
                                {1, "Back to main menu", nullptr, 0, 0, 201},
                                {1, "Info: %s", CanLogCfg.db.infoString, MT_TEXT, 40, 0},
                                {5, "DBC1: %s", CanLogCfg.db.dbFileBus1, MT_TEXT, 80, 0},
                                {5, "DBC2: %s", CanLogCfg.db.dbFileBus2, MT_TEXT, 80, 0},
                                {0, nullptr, nullptr, 0, 0, 0}};
const Menu_Item kEditMenu[] = {{MENU_TITLE, "Edit CAN signal #%d", &editNumber, MT_S16, kTitle, 0},
                               {1, "OK (apply & return)", nullptr, 0, 0, 205},
                               {1, "Message-ID = 0x%8.8lX", &editCopy.messageId, MT_S32, 0, 0},
                               {1, "L.S.Bit at pos = %2.2d", &editCopy.firstBit, MT_S16, 0, 0},
                               {1, "Nr of data bits= %2.2d", &editCopy.nbits, MT_S16, 0, 0},
                               {1, "SignalType: %s ", &typeList, MT_CHOICE, 0, 0},
                               {1, "Byte Order: %s ", &orderList, MT_CHOICE, 0, 0},
                               {1, "Name: %s", editCopy.name, MT_TEXT, 40, 0},
                               {0, nullptr, nullptr, 0, 0, 0}};

// The menu items need addresses of variables with a fixed type, so the live state is copied into
// such variables before each Menu_Run. Of the ten triggers on the conditions page, the first four
// are copied.
void Refresh() {
  powerFlag = PowerGood ? 1 : 0;
  loggerState = int16_t(CanLogState());
  startFlag = CanLogCore.start ? 1 : 0;
  stopFlag = CanLogCore.stop ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    trigRaw[i] = int32_t(CanLogCore.triggers[i].raw);
    trigCompare[i] = CanLogCore.triggers[i].compareRaw;
  }
}

// Argument 7 is the format and 8 the first value, which lets the compiler check the calls. It
// checks the first formatting pass; the conversions left for the menu engine are not covered.
int Add(int n, uint8_t flags, int32_t code, void* value, uint16_t type, int32_t param, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
// Labels are formatted twice: here, and again by the menu engine with the item's value.
// "(#%%d/%d)" with 256 becomes "(#%d/256)", and the engine fills in the row. Text from outside
// must therefore have its percent signs doubled when the item has a value. The result is the next
// free index; with the table full, n comes back unchanged and the item is dropped.
int Add(int n, uint8_t flags, int32_t code, void* value, uint16_t type, int32_t param, const char* format, ...) {
  // The last slot stays free for the end entry that FinishList writes at index n.
  if (n >= MENU_DYN_ITEMS - 1) return n;
  char* label = Menu_DynLabel(n);
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(label, MENU_DYN_LABEL, format, ap);
  va_end(ap);
  // Limits a label to 79 characters, and relies on MENU_DYN_LABEL being at least 80.
  label[79] = 0;
  Menu_DynItems()[n] = Menu_Item{flags, label, value, type, param, code};
  return n + 1;
}

// Takes the index returned by the last Add. The end entry must be in place before the table is
// handed to the engine, since earlier, longer lists may have left items behind it.
void FinishList(int n) {
  Menu_DynItems()[n] = Menu_Item{0, nullptr, nullptr, 0, 0, 0};
  Menu_SetTable(Menu_DynItems());
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW);
}

// Clearing the marker stops the decoding of signal values, which goes on for as long as it is 's'.
void SetMain() {
  Menu_SetTable(kMainMenu);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
  listMarker = 0;
}

void LeaveMenu() {
  Menu_Close();
  Menu_ClrScr();
  listMarker = 0;
}

int& page = CanLogMenuPage;   // 0 menu, 1 diagnostics, 2 trigger conditions, 3 nothing

const char* StateName(int s) {
  switch (s) {
    case 0: return "PASSIVE";
    case 1: return "ENGAGED";
    case 2: return "TRIGGERED";
    case 3: return "POST_TRIG";
    default: return "???";
  }
}

// Compares addresses, so the submenus, the editor and the run-time lists all count as not being
// the main table.
int IsMainTable() { return Menu_GetTable() == kMainMenu; }

int leaveAfterQuestion;   // the open question ends the screen once answered ("Save ... and exit")

// Runs after any answer to the power question, No and Cancel included, so it has to look at the
// flag again. Without it nothing is saved or applied.
void SaveConfigWhenPowerGood() {
  if (!PowerGood) return;
  CanLogSaveConfig("logger.clc");
  CanLogApplyConfig();
}

// The key is handled before drawing, and the activity is tested last, so a key that ends the
// snooper closes the screen in the same call. Returning 1 keeps the screen, 0 leaves it.
int SnoopScreenHook(int first) {
  if (first && !SnoopActive()) SnoopStart();
  if (int key = SysMenu_GetKey()) SnoopKey(key);
  SnoopScreen();
  if (SnoopActive()) return 1;
  return 0;
}

}  // namespace

// Doubles each percent sign so that a later printf pass shows it once: "50%" becomes "50%%". size
// must be at least 1, as the end mark is written in any case.
void CanLogMenu_EscapePercent(const char* in, char* out, int size) {
  int at = 0;
  for (const char* p = in; *p && at < size - 1; ++p) {
    if (*p == '%') {
      // A pair is written whole or not at all. With size 4, "ab%" gives "ab", because half a pair
      // would start a conversion in the later pass.
      if (at + 2 > size - 1) break;
      out[at++] = '%';
    }
    out[at++] = *p;
  }
  out[at] = 0;
}

namespace {
void (*questionThen)();
int questionOpen;
}  // namespace

// Does not wait for the answer. 0 means the flag was already set and then has been run; 1 means
// the box is open and then follows from CanLogMenu_QuestionStep. A null then is allowed.
int CanLogMenu_AskPowerGood(void (*then)()) {
  if (PowerGood) {
    if (then) then();
    return 0;
  }
  questionThen = then;
  questionOpen = 1;
  MessageBoxModal_Begin("Set PowerGood-flag ?", MB_YES | MB_NO | MB_CANCEL);
  return 1;
}

int CanLogMenu_QuestionOpen() {
  // A box closed by someone else (the menu left another way) ends the question unanswered.
  if (questionOpen && !MessageBoxModalActive()) questionOpen = 0;
  return questionOpen;
}

// Called repeatedly while the box is open: 0 means still waiting, 1 answered or no question there.
// Yes alone sets the flag, but the stored function runs after every answer.
int CanLogMenu_QuestionStep() {
  if (!CanLogMenu_QuestionOpen()) return 1;
  int answer = MessageBoxModal_Step();
  if (!answer) return 0;
  questionOpen = 0;
  if (answer == MB_YES) SetPowerGoodFlag(1);
  // The question's state is cleared before the call, so the function may itself open a new
  // question without having it wiped afterwards.
  void (*then)() = questionThen;
  questionThen = nullptr;
  if (then) then();
  return 1;
}

int CanLogMenu_QuestionKey(int key) { return CanLogMenu_QuestionOpen() ? MessageBoxTakesKey(key) : 0; }

// The title, the display mode and the back item take indices 0 to 2, so signal i sits at index i +
// 3 and carries code 214 + i. CanLogMenu_Screen relies on both when it decodes a row and when it
// selects the edited signal again. The limit 259 is these 3 items plus 256 rows. An empty list
// leaves the present menu standing and returns 0.
int CanLogMenu_BuildSignalList(const CDB_Signal* signals, int count) {
  if (count < 1) return 0;
  listMarker = 's';
  currentRow = 1;
  int n = Add(0, MENU_TITLE, 0, &currentRow, MT_S16, 0xA8, "List of CAN signals (#%%d/%d)", 256);
  n = Add(n, 1, 208, &displayList, MT_CHOICE, 0, "Display mode: %%s");
  n = Add(n, 1, 201, nullptr, 0, 0, "Back to main menu");
  for (int i = 0; i < count && i < 256 && n < 259; ++i) {
    const CDB_Signal& s = signals[i];
    char name[96], escaped[96];
    if (s.name[0]) std::snprintf(name, sizeof name, "%.40s", s.name);
    else std::snprintf(name, sizeof name, "Signal%02d ", i);
    if (displayMode == 1 || displayMode == 2) {
      CanLogMenu_EscapePercent(name, escaped, sizeof escaped);
      char unit[24];
      CanLogMenu_EscapePercent(s.unit, unit, sizeof unit);
      int width = displayMode == 1 ? 20 : 14;
      // The padding is taken from the name before escaping, since a doubled percent sign shows as
      // one character. "Load%" in raw mode has length 5 and gets 20 - 5 = 15 blanks, which keeps
      // the value column straight.
      int len = int(std::strlen(name));
      int pad = width > len ? width - len : 0;
      if (displayMode == 1)
        n = Add(n, 0x06 | 1, 214 + i, &CanLogSignalValues[i], MT_FLOAT, 0, "%s%*s%%10.0f", escaped, pad, "");
      else
        n = Add(n, 0x06 | 1, 214 + i, &CanLogSignalValues[i], MT_FLOAT, 0, "%s%*s%%10.2f %.8s", escaped, pad, "", unit);
    } else {
      // No value: the label is drawn as it stands, so its '%' stay single.
      n = Add(n, 0x02 | 1, 214 + i, nullptr, 0, 0, "0x%08lX \"%.26s\"", static_cast<unsigned long>(uint32_t(s.messageId)),
              s.name);
    }
  }
  FinishList(n);
  return 1;
}

// Works like the signal list but with two leading items, so message i sits at index i + 2, again
// with code 214 + i. There is no check of n here; Add drops what does not fit.
int CanLogMenu_BuildMessageList(const CDB_Message* messages, int count) {
  if (count < 1) return 0;
  listMarker = 'm';
  currentRow = 1;
  int n = Add(0, MENU_TITLE, 0, &currentRow, MT_S16, 0xA8, "List of CAN messages (#%%d/%d)", 256);
  n = Add(n, 1, 201, nullptr, 0, 0, "Back to main menu");
  for (int i = 0; i < count && i < 256; ++i) {
    const CDB_Message& m = messages[i];
    char escaped[96];
    CanLogMenu_EscapePercent(m.name, escaped, sizeof escaped);
    // The interval counts units of 10 ms, and the label puts a fixed 0 behind the number: 25 shows
    // as "0250ms".
    n = Add(n, 0x02 | 1, 214 + i, const_cast<uint16_t*>(&m.interval), MT_U16, 0, "0x%08lX %%03u0ms %s ",
            static_cast<unsigned long>(uint32_t(m.id)), escaped);
  }
  FinishList(n);
  return 1;
}

// Sets the target for OK as well as opening the editor. CanLogMenu_EditSignalCopy by itself leaves
// editedSignal as it was.
void CanLogMenu_EditSignal(int signal) {
  if (signal < 1 || signal > CDB_SIGNALS) return;
  editedSignal = signal;
  CanLogMenu_EditSignalCopy(CanLogCfg.signals[signal - 1], signal);
}

void CanLogMenu_EditSignalCopy(const CDB_Signal& signal, int number) {
  editNumber = int16_t(number);
  editCopy = signal;
  switch (editCopy.type) {
    case 'U': case 'u': editType = 0; break;
    case 'S': case 's': editType = 1; break;
    case 'F': case 'f': editType = 2; break;
    case 'D': case 'd': editType = 3; break;
    default: editType = 4;
  }
  editOrder = (editCopy.byteOrder == 'I' || editCopy.byteOrder == 'i') ? 1
              : (editCopy.byteOrder == 'M' || editCopy.byteOrder == 'm') ? 0 : 2;
  Menu_SetTable(kEditMenu);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW);
}

// Turns the choices back into letters. A type that matched no choice is stored as 'U', and any
// order other than 0 as 'I', so OK also replaces unknown letters and turns lower case into upper
// case.
void CanLogMenu_StoreEditedSignal() {
  static const char kLetters[] = {'U', 'S', 'F', 'D'};
  editCopy.type = editType >= 0 && editType <= 3 ? kLetters[editType] : 'U';
  editCopy.byteOrder = editOrder ? 'I' : 'M';
  // Standard CAN identifiers have 11 bits and end at 2047; a larger one is marked as extended with
  // bit 29. 0x800 becomes 0x20000800, while 0x7FF stays as it is.
  if (editCopy.messageId != -1 && (uint32_t(editCopy.messageId) & 0x1FFFFFFF) >= 2048) editCopy.messageId |= 0x20000000;
}

CDB_Signal& CanLogMenu_EditCopyForTest() { return editCopy; }
int CanLogMenu_ListMarker() { return listMarker; }
// Entry point 39 shows the logger page as it was left: nothing to prepare when it opens.
void CanLogMenu_OnOpen() {}
void CanLogMenu_SetPage(int p) { page = p; }
int CanLogMenu_Page() { return page; }
void CanLogMenuClosed() { CanLogMenuFromDisplay = 0; }

// The heading, the identifiers and the key line are drawn on entry or on request. The rest is
// written over itself at each call without clearing, so its fields keep fixed widths.
int CanLogMenu_Diagnostics(int first) {
  int rows = SysMenu_TextRows() > 4 ? SysMenu_TextRows() : 16;
  // Drawn whole on entry, and when the system menu asks for it again (another font).
  if (first || SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    Menu_ClrScr();
    Menu_GotoXY(0, 0);
    Menu_PutString("CAN Logger diagnostics");
    Menu_GotoXY(0, 7);
    Menu_Printf("\r\nRegistered CAN-IDs %s\r\n", CanLogCfg.db.receiveAll ? "(+ALL)" : "");
    int cols = SysMenu_TextColumns() > 0 ? SysMenu_TextColumns() : 40, col = 0, row = 9;
    // The identifiers start on row 9 and stop before the last two rows, the last of which holds
    // the key line: with 16 rows they fill rows 9 to 13.
    for (int i = 0; i < CANLOG_RXIDS && row < rows - 2; ++i) {
      if (CanLogCore.rxIds[i].id == -1) continue;
      Menu_Printf(" %08lX", static_cast<unsigned long>(uint32_t(CanLogCore.rxIds[i].id)));
      col += 9;
      // Each identifier takes 9 columns. With 40 columns the line breaks after four, when 4
      // columns are left.
      if (cols - col < 9) {
        Menu_PutString("\r\n");
        col = 0;
        ++row;
      }
    }
    Menu_GotoXY(0, rows - 1);
    Menu_PutString("F1:Run F2:Stop F3:Trigger ENTER:Return");
  }
  Menu_GotoXY(0, 2);
  Menu_Printf("START=%s, STOP=%s, ", CanLogCore.start ? "TRUE " : "false", CanLogCore.stop ? "TRUE " : "false");
  Menu_PutString("Logger state=");
  int state = CanLogState();
  // Each text fills 8 characters, so a shorter one leaves nothing of the one before. Switched-off
  // reception and a missing file are tested first and hide the logger state.
  if (!CanLogCore.receiveOn) Menu_PutString("Disabled");
  else if (CanLogCfg.db.keepFileOpened && !CanLogFile.open) Menu_PutString("NotOpen ");
  else if (state == 0) Menu_PutString("Passive ");
  else if (state == 1) Menu_PutString("Enabled ");
  else if (state == 2) Menu_PutString(CanLogFile.open ? "Trigg'd " : "Trig/FNO");
  else if (state == 3) Menu_PutString("PostTrig");
  else Menu_Printf("??%02d??  ", state);
  Menu_Printf("\r\nRcvd=%06lu IRQs=%06lu Wrtn=%06lu\r\nLost=%06lu Load=%6.2f %%",
              static_cast<unsigned long>(CanLogCount.received), static_cast<unsigned long>(CanLogCount.interrupts),
              static_cast<unsigned long>(CanLogCount.unitsWritten), static_cast<unsigned long>(CanLogCount.lost),
              CanLogLoad[0].load / 100.0);
  Menu_Printf("\r\nLargeBufUsage=%05ld FastBufUsage=%03d  ", long(CanLogFifoFill()), CanLogFastRingFill() % 2048);
  int32_t limit = CanLogCfg.db.fileSizeLimit;
  Menu_Printf("\r\nName=%s Size=%06lu %s \r\nFree=%06luKB  Remng=%ldKB ", "canlg000.cld", 0ul, "", 0ul,
              long(limit > 0 && limit < 262144 ? limit : 262144));
  int key = SysMenu_GetKey();
  switch (key) {
    case 13:
      // ENTER goes back to the main menu if that is the current table. With another table it
      // returns 0, which ends the screen.
      page = 0;
      SysMenu_FirstEntry = 1;
      if (!IsMainTable()) return 0;
      SetMain();
      Menu_ClrScr();
      return 1;
    case 59: CanLogStart(); break;
    case 60: CanLogHalt(); break;
    case 61:
      // F3 works as a switch: it ends the triggered state, and from any other state it starts a
      // triggered recording.
      if (CanLogState() == CANLOG_TRIGGERED) CanLogTriggerOff();
      else CanLogStartTriggered();
      break;
    default: break;
  }
  return 1;
}

int CanLogMenu_TriggerConditions() {
  int rows = SysMenu_TextRows() > 4 ? SysMenu_TextRows() : 16;
  Menu_ClrScr();
  Menu_GotoXY(0, 0);
  Menu_PutString("Current Trigger Conditions\r\n");
  if (rows > 15) Menu_PutString("\r\n");
  Menu_PutString("Line Action/Op  SigName   SigValue Comp  RefValue   Result");
  static const char* kActions[] = {"START", " AND ", "  OR ", "STOP "};
  static const char* kOps[] = {"< ", "<=", "> ", ">=", "==", "!=", "& "};
  const CDB_Database& db = CanLogCfg.db;
  for (int i = 0; i < 10; ++i) {
    const CanLogTrigger& t = CanLogCore.triggers[i];
    int action = db.actionOrCombi[i];
    Menu_Printf("\r\n[%02d] %s ( %12s", i + 1, action >= 0 && action <= 3 ? kActions[action] : "-----", db.sigName[i]);
    if (t.valid) {
      double v = double(int64_t(t.raw));
      // A trigger tied to a signal shows the physical value: raw 100 with factor 0.5 and offset
      // -10 gives 40.0. With a negative signal index the raw number is shown.
      if (t.signal >= 0) v = v * CanLogCfg.signals[t.signal].factor + CanLogCfg.signals[t.signal].offset;
      Menu_Printf(": %8.1f", v);
    } else {
      // Ten blanks, the width of ": %8.1f", keep the following columns in line.
      Menu_PutString("          ");
    }
    int op = db.compOp[i];
    Menu_Printf(" %s  %8.1f )  %s", op >= 0 && op <= 6 ? kOps[op] : "??", db.compVal[i], t.result ? "TRUE" : "FALSE");
  }
  // START and STOP are read after this update, whereas the rows above show what the triggers held
  // before it.
  int reported = CanLogUpdateState();
  Menu_Printf("\r\n-> START=%s, STOP=%s, LoggerState=%s", CanLogCore.start ? "TRUE " : "false",
              CanLogCore.stop ? "TRUE " : "false", StateName(reported));
  Menu_ClrEol();
  Menu_GotoXY(0, rows - 1);
  Menu_PutString("ENTER:Return");
  if (SysMenu_GetKey() == 13) {
    page = 0;
    SysMenu_FirstEntry = 1;
    if (IsMainTable()) {
      SetMain();
      Menu_ClrScr();
      return 1;
    }
    return 0;
  }
  return 1;
}

// One step of the screen: 1 keeps it, 0 leaves it. An open question comes before everything else,
// then the separate pages, then the menu. There the mirrored values are refreshed and the key is
// passed on before Menu_Run, whose code selects the action.
int CanLogMenu_Screen(int first) {
  if (CanLogMenu_QuestionOpen()) {
    if (!CanLogMenu_QuestionStep()) return 1;
    if (leaveAfterQuestion) {
      leaveAfterQuestion = 0;
      return 0;
    }
    // The box has covered part of the menu, so the menu is drawn again.
    Menu_ClrScr();
    Menu_RequestRedraw();
    return 1;
  }
  // Reached with no question open. If the box was closed from elsewhere, the wish to leave after
  // the answer must not survive into the next question.
  leaveAfterQuestion = 0;
  if (page == 1) return CanLogMenu_Diagnostics(first);
  if (page == 2) return CanLogMenu_TriggerConditions();
  if (page == 3) return 0;
  if (first) {
    Menu_ClrScr();
    SetMain();
  }
  Refresh();
  if (int key = SysMenu_GetKey()) Menu_PushKey(key);
  // Values are decoded only for a signal list that shows them, and a redraw is requested only when
  // the decoding reports something.
  if (listMarker == 's' && displayMode != 0 && CanLogDecodeForDisplay(displayMode)) Menu_RequestRedraw();
  int code = Menu_Run();
  int status = Menu_Status();
  switch (code) {
    case 0: return 1;
    case 27: LeaveMenu(); return 0;
    case 201: SetMain(); return 1;
    case 203:
      LeaveMenu();
      // 0 means no limit and is kept. Other values are brought into 16 to 524288 kB before the
      // question, so that the saved file holds the corrected number: 5 becomes 16.
      if (CanLogCfg.db.fileSizeLimit != 0) {
        if (CanLogCfg.db.fileSizeLimit < 16) CanLogCfg.db.fileSizeLimit = 16;
        if (CanLogCfg.db.fileSizeLimit > 524288) CanLogCfg.db.fileSizeLimit = 524288;
      }
      // The screen stays while the question waits and leaves once it is answered.
      leaveAfterQuestion = CanLogMenu_AskPowerGood(SaveConfigWhenPowerGood);
      return leaveAfterQuestion;
    case 202: LeaveMenu(); return 0;
    case 205:
      if (editedSignal >= 1 && editedSignal <= CDB_SIGNALS) {
        CanLogMenu_StoreEditedSignal();
        CanLogCfg.signals[editedSignal - 1] = editCopy;
      }
      // Built again because the labels contain the name and the identifier that may just have
      // changed. The selection then returns to the edited row: signal 1 is at index 3.
      CanLogMenu_BuildSignalList(CanLogCfg.signals, CDB_SIGNALS);
      Menu_Select(2 + editedSignal);
      return 1;
    case 206: return 1;
    case 207: CanLogMenu_BuildSignalList(CanLogCfg.signals, CDB_SIGNALS); return 1;
    case 208:
      // The mode decides the label formats and whether rows have a value at all, so a finished or
      // changed choice needs a new list.
      if (status & (MST_EDIT_OFF | MST_CHANGED)) CanLogMenu_BuildSignalList(CanLogCfg.signals, CDB_SIGNALS);
      return 1;
    case 209: CanLogMenu_BuildMessageList(CanLogCfg.db.messages, CDB_MESSAGES); return 1;
    case 211: LeaveMenu(); page = 2; return 1;
    case 212: LeaveMenu(); page = 1; SysMenu_FirstEntry = 1; return CanLogMenu_Diagnostics(1);
    case 213:
      // Clearing the flag takes effect at once, while setting it goes through the question. The
      // null function means nothing else follows the answer.
      if (PowerGood) SetPowerGoodFlag(0);
      else CanLogMenu_AskPowerGood(nullptr);
      return 1;
    default:
      // Codes 214 to 469 are rows 1 to 256, and the array index is row - 1. A report describes the
      // selected row in the status line; a command opens the editor, for signals only.
      if (code >= 214 && code < 214 + 256) {
        int row = code - 213;
        currentRow = int16_t(row);
        if (listMarker == 's') {
          const CDB_Signal& s = CanLogCfg.signals[row - 1];
          if (status & MST_REPORT) {
            char text[80];
            std::snprintf(text, sizeof text, "%d bit, LSB at #%d, t='%c', o='%c'", s.nbits, s.firstBit, s.type,
                          s.byteOrder);
            Menu_SetStatusText(text);
          } else if (status & MST_COMMAND) {
            CanLogMenu_EditSignal(row);
          }
        } else if (listMarker == 'm' && (status & MST_REPORT)) {
          char text[80];
          std::snprintf(text, sizeof text, "Sender (node): \"%.40s\"", CanLogCfg.db.messages[row - 1].senderNode);
          Menu_SetStatusText(text);
        }
      }
      return 1;
  }
}

void CanLogScreens_Install() {
  SysMenu_SetScreenHook(316, SnoopScreenHook);
  SysMenu_SetScreenHook(317, CanLogMenu_Screen);
}
