// xmodem_shell.h — the simulated terminal's file-transfer shell: one XMODEM_Session over the
// terminal's drives, fed by the main task with the serial line's bytes (serial protocol XMODEM), the
// command port's bytes and idle polls, answering through the main task's send function.
#pragma once
struct XModemSession;
struct XMODEM_Session;
using XModemSendFn = int (*)(XModemSession* session, const void* data, int length);
XModemSession* XMODEM_CreateShellSession(int medium, XModemSendFn send);
XModemSession* XMODEM_ShellSession();        // nullptr before TerminalMain created it
XMODEM_Session* XMODEM_Engine(XModemSession* s);
void XMODEM_HandleChar(XModemSession* s, int c);   // c 0..255, or -1 to poll
int  XMODEM_ShellCommand(XModemSession* s, const char* line);
// The channel of the next answers from the medium code of a shell line: 1..4 CAN bus, 16 serial
// port 1 (also for 49), 33 TCP (also for 34), anything else 0.
void XMODEM_SetShellChannel(XModemSession* s, int mediumCode);
void XMODEM_StopSession(XModemSession* s);
int  XMODEM_IsActive(XModemSession* s);
int  XMODEM_IsConnected(XModemSession* s);
int  XMODEM_IdleCount(XModemSession* s);
int  XMODEM_HasEnded(XModemSession* s);
void XMODEM_ClearEnded(XModemSession* s);
void XMODEM_ClearError(XModemSession* s);
int  XMODEM_SessionMedium(XModemSession* s);
int  XMODEM_SkipSpaces(const char** cursor);   // the next character
int  XMODEM_ClientOwnsSerialPort();            // the file-transfer client uses serial port 1
// The terminal's file-access callback over its drives (user data: a PFS_FileCtrlBlock).
int  XMODEM_TerminalFileAccess(void* user, int op, int n, void* data);
