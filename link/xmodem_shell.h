// xmodem_shell.h — the XMODEM/YMODEM command shell of the terminal's serial port.
// Until its own work lands this module offers the least working form of its services.
#pragma once
struct XModemSession;
using XModemSendFn = int (*)(XModemSession* session, const void* data, int length);
XModemSession* XMODEM_CreateShellSession(int medium, XModemSendFn send);
XModemSession* XMODEM_ShellSession();        // nullptr before TerminalMain created it
void XMODEM_HandleChar(XModemSession* s, int c);   // c 0..255, or -1 to poll
int  XMODEM_ShellCommand(XModemSession* s, const char* line);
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
