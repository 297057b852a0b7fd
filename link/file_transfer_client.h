// file_transfer_client.h — the tool's file-transfer client: lists, deletes, sends and fetches files of a
// terminal's drives, either through the terminal's text shell with XMODEM/YMODEM blocks over a byte
// line (serial port, CAN command port) or with FILE_TR blocks over CAN-via-UDP. One client per
// program; the window (or the transfer thread) calls FTU_Step periodically.
// Rules a caller must know:
// - PC files live in one local folder; every name, also one the terminal sends, is a base name inside
//   it. A received file never replaces an existing one ("file already exists").
// - A terminal-started "tx" (it would send any PC file it names) is refused; a terminal-started "rx"
//   lands in the local folder by base name.
// - Over CAN-via-UDP the client has its own instance that links to the terminal as a client (the
//   terminal takes requests only from its linked peer); requests wait until the link is up.
#pragma once
#include <string>
#include <cstdint>

#include "link/cvudp.h"
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/transfer_client.h"

constexpr int FTU_PASSIVE = 0, FTU_CONNECTING = 1, FTU_LISTENING = 2, FTU_READ_DIR = 3, FTU_SENDING = 4,
              FTU_RECEIVING = 5, FTU_WAIT_RESPONSE = 6, FTU_WAITING = 7;
// TCP/IP (the shell over a TCP connection) has no path of its own here: the client opens for it, and
// what it sends goes nowhere.
constexpr int FTU_MEDIUM_SERIAL = 1, FTU_MEDIUM_CAN = 2, FTU_MEDIUM_TCP = 4, FTU_MEDIUM_ETHERNET = 7;
constexpr int FTU_MAX_ITEMS = 4096;

struct FTU_FileItem {
  char name[256];
  char dir[256];
  int64_t size;   // bytes: files over 2 GB keep their real size
  int selected;
  int zero;
  int flags;   // 1 directory, 0x40 device
  int year, month, day, hour, minute, second;
};

// Byte line of the shell modes (serial port or CAN command port): write returns the count or < 0,
// read returns the bytes taken (0 none).
using FTU_WriteFn = int (*)(const void* data, int length);
using FTU_ReadFn = int (*)(void* data, int size);

struct FTU_Status {
  int mode, state, connectSub;
  long received, transmitted;
  int progressMax, progressPos;
  int usageValid;
  long usedKb, freeKb;
  int statusChanged, listsChanged;
  int debug;
  char message[80];
  char currentShortName[16];
};

int  FTU_Open(int medium);
void FTU_Close();
void FTU_Step();
int  FTU_HandleLine(const char* line, int mode);
int  FTU_HandleChar(int c);
long FTU_RxBytesDropped();
// Answers of the terminal over CAN-via-UDP (listing entries, FIN, ERROR) that the receive thread could
// not hand over to FTU_Step because too many were waiting; each loss is logged by the next step.
long FTU_AnswersLost();
void FTU_Passive();         // FTU_Stop, then Passive: the window closed
int  FTU_ListRemote(const char* pattern);
int  FTU_DeleteRemote(const char* pattern);
// The files of the remote list (the last listing) that a delete with pattern takes ("*.*": all),
// and how many of them are marked; -1 when the pattern names another folder than the one listed
// (the files it takes are not in the list).
int  FTU_CountRemoteMatches(const char* pattern, int* marked);
// The question a delete with pattern asks first, when it takes more files than are marked (or files
// of a folder the list does not show); "" when it goes without one.
std::string FTU_DeleteQuestion(const char* pattern);
int  FTU_StartSending();
int  FTU_StartReceiving();   // 1, or a file-layer error code (< 0)
int  FTU_SendNextFile();
void FTU_Stop();
void FTU_StopCommand();      // the window's Stop: "stop" to the shell, back to Listening
void FTU_ClearResult();
int  FTU_Connect(int mode, const char* connectText);
// The CAN-via-UDP instance's block hook, on its receive thread: answers to the client's requests are
// queued for FTU_Step (bit 16 of the result: taken); other blocks go on to the transfer engine.
uint32_t FTU_FileTrHook(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
int  FTU_ParseListLine(const char* line);
int  FTU_ParseDirLine(const char* line, FTU_FileItem* item);

// Set-up by the host: the tool's LocalIP and RemoteIP texts, the byte line of the shell modes (by
// default, and after setting none, the medium's own: the tool's serial port, or the CAN command
// port's frames on bus 0 with the receive ring).
void FTU_SetAddresses(const char* localIp, const char* remoteIp);
const char* FTU_LocalIpText();
const char* FTU_RemoteIpText();
void FTU_SetByteLine(FTU_WriteFn write, FTU_ReadFn read);
void FTU_SetLocalDirAndMask(const char* dirAndMask);   // "*.*" is appended when no mask is given
const char* FTU_LocalDirAndMask();
const char* FTU_LocalDir();
void FTU_SetRemoteMask(const char* mask);
const char* FTU_RemoteMask();
void FTU_SetDebug(int word);
void FTU_SetTimeouts(int extraLong);

FTU_FileItem* FTU_LocalItems();
FTU_FileItem* FTU_RemoteItems();
void FTU_ClearLocalList();
void FTU_ClearRemoteList();
FTU_Status* FTU_GetStatus();
// One debug dump of bytes: printable runs in double quotes, control bytes by name (" SOH", " ^Z") or
// as " %02X"; about 80 characters at most, then " [%d byte]". Returns the length written.
int FTU_FormatDump(const uint8_t* data, int length, char* out, int size);
CvUDP_Instance* FTU_UdpInstance();
const char* FTU_PfsErrorText(int code);
