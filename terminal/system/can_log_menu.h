// can_log_menu.h — the CAN logger's system screen (the configuration menu tree, the signal and message
// lists, the signal editor, the diagnostics and trigger pages) and the helpers the snooper shares.
#pragma once
#include <cstdint>

#include "terminal/can/cdb_records.h"

extern int CanLogMenuPage;          // set by logger.menu: 0 menu, 1 diagnostics, 2 trigger conditions
extern int CanLogMenuFromDisplay;   // the logger menu was opened by the display

int  CanLogMenu_Screen(int first);  // 1 stay, 0 leave
// Called by the system menu's logger entry (39) before it shows the logger screen on its current page.
void CanLogMenu_OnOpen();
int  CanLogMenu_Diagnostics(int first);
int  CanLogMenu_TriggerConditions();
int  CanLogMenu_BuildSignalList(const CDB_Signal* signals, int count);
int  CanLogMenu_BuildMessageList(const CDB_Message* messages, int count);
void CanLogMenu_EditSignal(int signal);   // 1..256
void CanLogMenu_StoreEditedSignal();
// The editor on a copy of any signal (the snooper's decoders); the title shows the number.
void CanLogMenu_EditSignalCopy(const CDB_Signal& signal, int number);
CDB_Signal& CanLogMenu_EditCopyForTest();
int  CanLogMenu_ListMarker();
void CanLogMenu_SetPage(int page);
int  CanLogMenu_Page();
int  CanLogMenu_AskPowerGood();     // asks when the power-good flag is clear; the flag afterwards
void CanLogMenuClosed();
// Copies a name for use inside a menu label (a printf format): each '%' doubled.
void CanLogMenu_EscapePercent(const char* in, char* out, int size);
