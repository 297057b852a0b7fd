/*
 * Runs the simulated terminal's file-transfer shell on one static session that joins the protocol
 * engine to the drive file layer. Received characters and command lines go into the engine, which
 * calls back through EngineSend for output and through ShellFileAccess for files. ShellFileAccess
 * settles where a bare name lands, then XMODEM_TerminalFileAccess carries out the operation on the
 * session's single file control block. The session must be created first; until then the lookup
 * yields null, which the wrappers taking a session accept.
 */
#include "terminal/protocol/xmodem_shell.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/transfer_client.h"
#include "terminal/protocol/xmodem_session.h"
#include "terminal/core/drive_files.h"

struct XModemSession {
  XMODEM_Session engine;   // first member: the engine's send function finds its shell from it
  XModemSendFn send;
  PFS_FileCtrlBlock fcb;
};

namespace {
XModemSession shell;
bool created;

// Without a send function the result is -1, which the engine reads as bytes not taken.
int EngineSend(XMODEM_Session* engine, const void* data, int length) {
  XModemSession* s = reinterpret_cast<XModemSession*>(engine);
  return s->send ? s->send(s, data, length) : -1;
}

// The shell's files: a bare name (a standard sender's header names no drive) lands on the file
// layer's default drive.
constexpr const char* kBareNameFolder = "font_flash/";
int ShellFileAccess(void* user, int op, int n, void* data) {
  const char* name = static_cast<const char*>(data);
  // Create and remove get the same prefix, so an unfinished "a.bin" is removed as
  // "font_flash/a.bin", where it was created. A name with a separator, a colon or a recognised
  // drive passes unchanged.
  if ((op == 1 || op == 11) && name && *name && !std::strpbrk(name, "/\\:") &&
      PFS_GetDriveType(name, nullptr) == PFS_DRIVE_UNKNOWN) {
    char onDrive[300];
    std::snprintf(onDrive, sizeof onDrive, "%s%s", kBareNameFolder, name);
    return XMODEM_TerminalFileAccess(user, op, n, onDrive);
  }
  return XMODEM_TerminalFileAccess(user, op, n, data);
}
}  // namespace

int XMODEM_TerminalFileAccess(void* user, int op, int n, void* data) {
  auto* fcb = static_cast<PFS_FileCtrlBlock*>(user);
  if (!fcb) return PFS_INVALID_PARAM;
  if (op == 5) {
    int r = PFS_Open(fcb, static_cast<const char*>(data), 0);
    if (r < 0) return r;
    int32_t size = PFS_GetSize(fcb);
    // An empty file and a failed size query both give 0; only a failed open is negative.
    return size > 0 ? size : 0;
  }
  if (op == 8) {
    int r = PFS_ReadDir(fcb, static_cast<tDirEntry*>(data));
    // Any non-zero result, end or error, closes the listing here.
    if (r != 0) PFS_CloseDir(fcb);
    return r;
  }
  if (op == 9) {
    PFS_DriveInfo* info = static_cast<PFS_DriveInfo*>(data);
    return PFS_GetDriveInfo(fcb, info) < 0 ? -1 : 0;
  }
  if (op == 4) return PFS_CloseWritten(fcb, n);   // an unfinished program on data_flash is not loaded
  if (op == 11) {   // one file a receive created and could not finish; never a pattern
    const char* name = static_cast<const char*>(data);
    if (!name || !*name || std::strpbrk(name, "*?")) return PFS_INVALID_PARAM;
    return PFS_Delete(name, PFS_GetDriveType(name, nullptr));
  }
  return PFS_FileOpCallback(fcb, op, n, data);
}

XModemSession* XMODEM_CreateShellSession(int medium, XModemSendFn send) {
  PFS_InitFileCtrlBlock(&shell.fcb);
  XMODEM_Init(&shell.engine, medium, ShellFileAccess, EngineSend, &shell.fcb);
  // Tells the engine the same folder that ShellFileAccess puts before bare names.
  shell.engine.bareNameFolder = kBareNameFolder;
  shell.send = send;
  created = true;
  return &shell;
}
XModemSession* XMODEM_ShellSession() { return created ? &shell : nullptr; }
XMODEM_Session* XMODEM_Engine(XModemSession* s) { return s ? &s->engine : nullptr; }
void XMODEM_HandleChar(XModemSession* s, int c) {
  if (s) XMODEM_HandleChar(&s->engine, c);
}
int XMODEM_ShellCommand(XModemSession* s, const char* line) { return s ? XMODEM_ParseCommand(&s->engine, line) : 0; }
void XMODEM_SetShellChannel(XModemSession* s, int m) {
  if (!s) return;
  // Folds related media into one channel: 49 becomes 16, 34 becomes 33, 1 to 4 stay, and an
  // unlisted value such as 7 becomes 0.
  s->engine.channel = (m >= 1 && m <= 4) ? m : (m == 16 || m == 49) ? 16 : (m == 33 || m == 34) ? 33 : m == 128 ? 128 : 0;
}
void XMODEM_StopSession(XModemSession* s) {
  if (s) XMODEM_Stop(&s->engine);
}
int XMODEM_IsActive(XModemSession* s) { return s && s->engine.shellActive; }
int XMODEM_IsConnected(XModemSession* s) { return s && s->engine.shellActive && !s->engine.shellLeft; }
int XMODEM_IdleCount(XModemSession* s) { return s ? s->engine.seconds : 0; }
int XMODEM_HasEnded(XModemSession* s) { return s && s->engine.ended; }
void XMODEM_ClearEnded(XModemSession* s) {
  if (s) s->engine.ended = 0;
}
void XMODEM_ClearError(XModemSession* s) {
  if (s) s->engine.blockError = 0;
}
int XMODEM_SessionMedium(XModemSession* s) { return s ? s->engine.channel : 0; }
int XMODEM_SkipSpaces(const char** cursor) {
  while (**cursor == ' ') ++*cursor;
  // The character is returned but not consumed; 0 means the end of the text. Tabs are not skipped.
  return **cursor;
}
int XMODEM_ClientOwnsSerialPort() { return FTU_OwnsSerialPort(); }
