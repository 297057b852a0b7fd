// intp_commands.h — command lines of the display language: reactions, page command lines, button and
// menu actions and texts sent by the script, the web server or the test-command window. A line is
// executed straight from its text at IntpCursor, command by command; the first error stays in
// IntpErrorCode. Commands with effects act only while the terminal runs normally (run mode 1) and never
// during a dry run (OfflineRendering or option INTP_CHECK_ONLY).
#pragma once
#include <cstdint>

constexpr int INTP_CHECK_ONLY = 0x10;     // parse, but jump, sound, simulate keys or store nothing lasting
constexpr int INTP_INPUT_VALUE = 0x40;    // a target without "=" takes IntpInputValue

// Who hands a text to INTP_ExecCommandString; remote callers may be restricted by later work.
enum IntpCallerKind : int { INTP_CALLER_LOCAL = 0, INTP_CALLER_REMOTE = 1 };

int  INTP_ExecCommands(int options);      // IntpErrorCode
int  INTP_RunCommandText(const char* text, int options);   // saves and restores IntpCursor
int  INTP_ExecCommands(const char* text, int options);    // the same
int  INTP_ExecCommandString(int caller, const char* text, int callerKind = INTP_CALLER_LOCAL);
int  INTP_ExecCommandAtCursor();
void INTP_GotoPage(int push, const char* reason);
// Page switches by the page headers' group (gr) and subgroup (gs): the first page of a group (-1 =
// the current one); the previous (direction <= 0) or next page of the scan sequence (the page found,
// or -1 when none is marked for the scan); the neighbouring group, or subgroup within the group, in
// the direction's sign (a number in between that no page has is passed over, the ends wrap round).
void INTP_GotoPageGroup(int group, int subgroup);
int  INTP_PageScan(int direction);
void INTP_ScanGroups(int direction);
void INTP_ScanSubGroups(int direction);
// Stores IntpInputValue into the script's global slot (int or float targets); 1 when stored.
int  INTP_AssignScriptVariable(int slot);
void INTP_SetOutputBit(int n, int on);
void INTP_SetOutputs(uint32_t value);

// State the commands keep for the whole run; INTP_ResetCommandState clears it (application reset).
struct IntpLed {
  uint8_t pattern, red, green, blue;
};
extern const char* IntpCommandStart;
extern int32_t IntpCommandOffset;
extern int32_t IntpDrewFlag;
extern int32_t IntpCurrentCallerKind;
extern uint32_t IntpOutputs;
// LEDs 0..15 as the led command set them; entry 16 holds only the dark colour of the LEDs that take
// their colours from the application.
extern IntpLed IntpLeds[17];
extern int32_t IntpPendingButtonKey;     // -1 none
extern int32_t IntpGestureCode;
extern uint8_t IntpLevelByte;           // bl: what bl and bv read back; the backlight follows it
extern int32_t IntpInverseScreen;       // di: the application inverts the screen (besides the page's flag)
extern int32_t IntpKeyClick;
extern int32_t IntpKeyRepeat;
extern int32_t IntpContrast;
extern int32_t IntpResetPending;
extern int32_t IntpPeakHoldTime;         // pktime: peak hold of minimum and maximum, 100 ms units
void INTP_ResetCommandState();
int  INTP_PageCallDepth();
