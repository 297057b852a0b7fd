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
// The question "Set PowerGood-flag ?" of the logger's and the snooper's screens, asked one pass at a
// time so that the terminal runs on while it waits. With the flag set nothing is asked: `then` runs at
// once and the result is 0. With the flag clear the question is shown and the result is 1; the screen
// that asked calls CanLogMenu_QuestionStep on each of its passes until it is answered (YES sets the
// flag), and `then` runs once afterwards (it checks the flag itself). A question closed unanswered
// (the screen left another way) runs nothing.
int  CanLogMenu_AskPowerGood(void (*then)());
int  CanLogMenu_QuestionOpen();
// One pass of the open question: 0 while it waits (a waiting key goes to it), 1 once it has closed.
int  CanLogMenu_QuestionStep();
int  CanLogMenu_QuestionKey(int key);   // a key the screen took while the question is open: 1 taken
void CanLogMenuClosed();
// Copies a name for use inside a menu label (a printf format): each '%' doubled.
void CanLogMenu_EscapePercent(const char* in, char* out, int size);
