// menu_engine.h — the small text-menu engine of the simulated terminal's system screens.
// A menu is a static table of Menu_Item rows ended by a row with flags 0. The engine draws it on the
// LCD text console (one item per character row, the selection inverted), moves the selection by keys
// and touch, edits the value behind an item in place and returns the item's command code. One menu
// is active at a time. Callers store the table with Menu_SetTable, set Menu_Flags (0x80 initialise,
// 0x08 single pass) and call Menu_Run once per pass of their screen.
// Labels are printf formats for the item's one value; a label is only used as a format after a check
// (one conversion of the value's kind besides "%%"); every other '%' is drawn as it stands.
#pragma once
#include <cstdint>
#include <string>

struct InputMessage;

// Item flags
constexpr uint8_t MENU_VISIBLE = 0x01, MENU_REPORT = 0x02, MENU_CMD_ON_ENTER = 0x04, MENU_TITLE = 0x08,
                  MENU_NOSEL = 0x10, MENU_CURSOR_MSD = 0x20;
// Value types (low 4 bits of Menu_Item::type); MENU_BIT (0x100) with a bit number in bits 4-7.
enum : uint16_t {
  MT_NONE = 0, MT_U8 = 1, MT_S8 = 2, MT_U16 = 3, MT_S16 = 4, MT_U32 = 5, MT_S32 = 6, MT_BOOL = 7, MT_TEXT = 8,
  MT_FLOAT = 9, MT_DOUBLE = 10, MT_FUNC = 11, MT_SUBMENU = 13, MT_CHOICE = 14, MENU_BIT = 0x100
};
// State flags
constexpr uint8_t MS_INIT = 0x80, MS_REDRAW = 0x40, MS_STATUS = 0x20, MS_NOSTATUS = 0x10, MS_SINGLE = 0x08,
                  MS_BLOCKING = 0x04, MS_EDIT = 0x02;
// Status bits of the last return
constexpr int MST_REPORT = 1, MST_COMMAND = 2, MST_DONE = 4, MST_EMPTY = 16, MST_EDIT_ON = 32, MST_EDIT_OFF = 64,
              MST_CHANGED = 128;

struct Menu_Item {
  uint8_t flags;
  const char* text;
  void* value;
  uint16_t type;
  int32_t param;
  int32_t code;
};

struct Menu_Choice {
  char text[32];
  int16_t value;
};
struct Menu_ChoiceList {
  void* variable;
  uint16_t type;
  const Menu_Choice* choices;
};
using Menu_ValueFn = int32_t (*)();   // for type 11: value points to such a function

extern uint8_t Menu_Flags;   // the engine's state flags; callers set them directly

void Menu_SetTable(const Menu_Item* table);
const Menu_Item* Menu_GetTable();
int  Menu_Run();               // command code, 27 for ESC, 0 for none (status 16: empty table)
void Menu_Close();
int  Menu_Status();
int  Menu_IsActive();
int  Menu_Selected();          // index of the selected item
void Menu_Select(int index);   // a jump request for the next pass
const Menu_Item* Menu_CurrentItem();
int  Menu_DigitCursor();
void Menu_SetStatusText(const char* text);
void Menu_RequestRedraw();
void Menu_PushKey(int key);    // the pending key of the next pass

// The dynamic table of computed menus: 260 items, each with an 84-byte label.
constexpr int MENU_DYN_ITEMS = 260, MENU_DYN_LABEL = 84;
Menu_Item* Menu_DynItems();
char* Menu_DynLabel(int index);

// Text console of all system screens.
void Menu_ClrScr();
void Menu_ClrEol();
void Menu_PutString(const char* text);
void Menu_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Menu_GotoXY(int column, int row);
void Menu_SetDrawMode(int mode);
void Menu_UpdateDisplay();
int  Menu_OnPenUp(const InputMessage* msg);   // 1 when the touch was taken

// A copy of what the system screens wrote through the console above, for tests and diagnostics:
// the row's text (trailing blanks removed) and whether its first character was drawn inverted.
std::string Menu_CaptureRow(int row);
int  Menu_CaptureInverted(int row, int column);
std::string Menu_CaptureScreen();   // all rows joined by '\n', trailing empty rows dropped
// Whether a write through the console above went past the last column or below the last row of
// the current font since the screen was last cleared (Menu_ClrScr): the screen's text did not fit.
int  Menu_ConsoleOverflowed();
void Menu_ClearConsoleOverflow();
void Menu_NoteConsoleOverflow();     // a screen that cut a text to the columns itself says so
// A list that shows columns from an offset says that some are left out; LEFT/RIGHT reach them. It
// counts as not fitting (Menu_ConsoleOverflowed), but nothing is cut (Menu_ConsoleCut).
void Menu_NoteColumnsScrolledOut();
int  Menu_ConsoleCut();
int  Menu_CaptureContinued(int row);   // the row continues the text of the row above (flowed)
int  Menu_CaptureColumn(int row);      // the screen's own column of the row's first cell (flowed)

// A screen whose text does not fit the display even in the smallest font is flowed: a row longer
// than the display continues on the next display rows, broken after its last word that fits (a word
// longer than a display row alone is split at the row's end), and the display shows a window of the rows
// laid out. owner names the screen's layout (null: not flowed); a new owner starts at the top.
void Menu_FlowSet(const void* owner);
// Between the screen's passes: the layout is kept for the screen's next pass (Menu_FlowSet with the
// same owner), and the console writes plainly meanwhile.
void Menu_FlowHold();
int  Menu_Flowing();
// UP/DOWN before the screen reads it: 1 when it moved the window (the key is taken). A screen that
// shows a selection keeps the key; when its selection did not move, the window moves after its pass.
int  Menu_FlowKey(int key);
// After the screen's pass: 1 when it is to be drawn again (a row took more display rows than laid
// out, or the window moved, also to keep the selection in view).
int  Menu_FlowSettle();
int  Menu_FlowHiddenRows(int* above);   // laid-out rows below the window (and above it), also while held
const uint8_t* Menu_CaptureFont();   // the font of the console's last write or clear

// Helpers, exposed for the screens and the tests.
int32_t Menu_ReadValue(const void* value, uint16_t type);
// Stores number in the item's variable; 0 (and nothing stored) when it lies outside the range of
// the variable's type (Menu_ValueRange), so that no value is written as another one.
int  Menu_WriteValue(void* value, uint16_t type, int64_t number);
// The range of an integer item type (U8 .. S32); 0 for other types.
int  Menu_ValueRange(uint16_t type, int64_t* lo, int64_t* hi);
int  Menu_FindChoice(const Menu_ChoiceList* list, int byPosition, int32_t number);
void Menu_FormatItem(const Menu_Item* item, char* out, int size);
int  Menu_DigitStep(int base, int cursor);
// printf of a label for one value, after the check described above. kind: 'i' integer (number),
// 'f' double (real), 's' text (text); any other '%' of the label comes out as it stands.
void Menu_FormatLabel(char* out, int size, const char* label, char kind, long long number, double real,
                      const char* text);
