/*
 * Keeps one static session whose medium can be read back, while the transfer and status calls
 * beside it do nothing or answer 0.
 */
#include "link/xmodem_shell.h"

struct XModemSession {
  int medium;
  XModemSendFn send;
};
namespace { XModemSession shell; bool created; }
XModemSession* XMODEM_CreateShellSession(int medium, XModemSendFn send) {
  // A second call overwrites the same object, so pointers handed out earlier show the new medium.
  shell = {medium, send};
  created = true;
  return &shell;
}
XModemSession* XMODEM_ShellSession() { return created ? &shell : nullptr; }
void XMODEM_HandleChar(XModemSession*, int) {}
int XMODEM_ShellCommand(XModemSession*, const char*) { return 0; }
void XMODEM_StopSession(XModemSession*) {}
int XMODEM_IsActive(XModemSession*) { return 0; }
int XMODEM_IsConnected(XModemSession*) { return 0; }
int XMODEM_IdleCount(XModemSession*) { return 0; }
int XMODEM_HasEnded(XModemSession*) { return 0; }
void XMODEM_ClearEnded(XModemSession*) {}
void XMODEM_ClearError(XModemSession*) {}
int XMODEM_SessionMedium(XModemSession* s) { return s ? s->medium : 0; }
// Moves the caller's pointer and stops at the terminator too, then returning 0.
int XMODEM_SkipSpaces(const char** cursor) {
  while (**cursor == ' ') ++*cursor;
  return **cursor;
}
int XMODEM_ClientOwnsSerialPort() { return 0; }
