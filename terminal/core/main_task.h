// main_task.h — one pass of the simulated terminal's cooperative main loop, the periodic protocol
// work, and the display update used everywhere in the runtime. GUI thread only; the caller holds the
// transfer lock. A pass re-entered from a wait loop returns at once.
#pragma once
#include <cstdint>

struct XModemSession;

void MainTask();
void ProtTask(int unused = 0);
void LCD_Update();
void WaitWithLcdUpdate(int ms);
int  IsSystemRunning();
int  HW_PollDevices();
void IO_ApplyOutputs();
int  XModemSendData(XModemSession* session, const void* data, int length);
int  XModemSendText(XModemSession* session, const char* text);

// Statistics and state of the pass, readable by the tool.
struct MainTaskStats {
  int32_t avgIntervalMs;       // running average of the time between passes
  int32_t pageUpdatePasses;
  int32_t varUpdatePasses;
  int32_t pageUpdates15min;
};
extern MainTaskStats MainStats;

// Inputs that other modules write.
extern char IntpCommandLine1[256];    // test-command window / remote control; waits when [0] > ' '
extern char IntpCommandLine2[256];
// A reaction the tool asks to be tried once: run at the next pass when [0] > ' ', then emptied.
extern char PendingTestReaction[81];
extern int  RebootCountdown;           // 100 ms steps; the web server's reboot command sets 99
extern int  WindowManagerRequest;      // 517 open the system menu, 518 shutdown window, 0 none
extern int  StatusCornerEnabled;
void SetStatusCornerValue(const void* value, int type);   // type 0..6; nullptr = none

// The serial shell's input ring (written by the serial receiver) and its completed line.
void ShellInput_Put(uint8_t byte);
void ShellInput_SetLine(const char* line, int mediumCode);

void MainTask_SetSysMenuRequest(int request);   // -1 = none
int  MainTask_GetSysMenuRequest();
void MainTask_ResetRunState();                  // the run state APPL_Reset clears
void MainTask_ResetShownMode();                 // last shown run mode 255
void MainTask_ForgetLinkStatusShown();          // a started terminal shows its CAN-via-UDP status again
int  MainTask_LastKey();
int  MainTask_TakeLastKey();   // the last key (0 none), cleared once taken
