#include "link/file_transfer_client.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "link/host_text.h"
#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/xmodem_pc_files.h"
#include "terminal/protocol/xmodem_session.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"

namespace {

constexpr uint32_t kTicksPerSecond = 40000;
constexpr int kRequestTries = 10;
constexpr int kTftpErrorTimeout = 10;
// Answers to the client's own FILE_TR requests that wait for the owner: a listing entry is 108 bytes,
// and the terminal sends the next one only after the ACK, so a few are ever in flight.
constexpr int kHandedOverBlocks = 64, kHandedOverBytes = 128;

// The tool's serial port (the one under the simulated terminal's port 1): the client takes it over
// while it works on the serial medium (the terminal's serial task then leaves it alone).
int SerialWrite(const void* data, int length) { return SerWin_Transmit(static_cast<const uint8_t*>(data), length, 0); }
int SerialRead(void* data, int size) {
  int n = 0;
  uint8_t c;
  while (n < size && SER_GetRxChar(&c)) static_cast<uint8_t*>(data)[n++] = c;
  return n;
}

// The CAN command port: frames of up to 8 bytes with the port's transmit identifier on bus 0; the
// first frame that cannot be sent ends the write. Received bytes come through the receive ring.
int CanWrite(const void* data, int length) {
  uint32_t id = KLV_Prot_CmdPortTxId();
  if (id == 0xFFFF) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (int off = 0; off < length; off += 8) {
    CanFrame frame;
    CanDrv_ClearFrame(&frame);
    frame.id = id;
    frame.length = uint8_t(length - off < 8 ? length - off : 8);
    std::memcpy(frame.data, p + off, frame.length);
    if (!KLV_Prot_SendCanFrame(0, &frame)) return -1;
  }
  return length;
}

struct Client {
  bool setUp = false;
  int mode = 17;
  // Read by the receive thread's FILE_TR hook as well, which keeps the answers to the request the
  // client waits for: the answer may come before the requesting thread runs again.
  std::atomic<int> state{FTU_PASSIVE};
  int connectSub = 0, wakeCounter = 0;
  char connectText[41] = {};
  FTU_FileItem local[FTU_MAX_ITEMS];
  FTU_FileItem remote[FTU_MAX_ITEMS];
  char localDirAndMask[256] = "./*.*";
  char remoteMask[256] = "*.*";
  char answer[256] = {};
  int answerLen = 0;
  char lastUnknown[81] = {};
  bool unknownRemembered = false;
  int nextLocal = 0;    // next local item to look at while sending
  int sendingStarted = 0;
  uint32_t now = 0, stateStart = 0, lastListProgress = 0, lastWake = 0;
  uint32_t lastSendReconnect = 0;   // the connect line last sent again while a send waited
  std::atomic<uint32_t> lastRx{0};
  // Over Ethernet a listing or delete request that nobody answers is sent again after each
  // time-out; after kRequestTries the client gives up and says so.
  int requestTries = 0;
  uint32_t requestAt = 0;
  bool listAfterConnect = false;
  bool afterTransfer = false;   // the receiver's late invitations ('C', NAK) may still come
  char localIp[64] = "127.0.0.1", remoteIp[64] = "127.0.0.1:51234";
  FTU_WriteFn write = nullptr;   // set by the host; none: the medium's own line
  FTU_ReadFn read = nullptr;
  // Receive ring of the CAN medium: the terminal protocol's receive path writes, FTU_Step reads.
  uint8_t ring[2048];
  std::atomic<int> ringWrite{0}, ringRead{0};
  std::atomic<long> ringDropped{0};
  XMODEM_Session session{};
  XMODEM_PcFiles pc;
  CvUDP_Instance udp;
  FTU_Status status{};
  // The answers of the terminal to the client's requests (DIR_ENTRY, FIN, ERROR): the receive thread
  // queues them, FTU_Step runs them on the thread that owns the lists and the status. A full queue
  // drops the block (the terminal repeats an entry nobody acknowledged); the drops are counted and
  // logged by the next step.
  struct HandedOver {
    int n;
    uint8_t payload[kHandedOverBytes];
  };
  std::mutex handOverLock;
  HandedOver handedOver[kHandedOverBlocks];
  int handedOverFirst = 0, handedOverCount = 0;
  std::atomic<long> handOverLost{0}, handOverLostLogged{0};
};

std::atomic<Client*> instance{nullptr};
Client* C() {
  // Made on first use and kept for the program: the receive thread may still use it.
  static Client* client = [] {
    Client* made = new Client();
    instance.store(made);
    return made;
  }();
  return client;
}

uint32_t Ticks() { return CvUDP_GetTicks(nullptr); }

// Received bytes collected for one dump line while debugging.
struct RxLogRec {
  uint8_t bytes[2048];
  int length = 0;
  uint32_t lastFlush = 0;
  int lastState = -1;
};
RxLogRec RxLog;
constexpr int kSourceFileTransfer = 10, kMsgReceived = 6, kMsgTransmitted = 7;

void LogDump(int msgType, const char* prefix, const uint8_t* data, int length) {
  char line[200];
  int n = std::snprintf(line, sizeof line, "%s", prefix);
  FTU_FormatDump(data, length, line + n, int(sizeof line) - n);
  AppendLogText(kSourceFileTransfer, msgType, 255, line);
}

void FlushRxLog() {
  if (RxLog.length > 0) LogDump(kMsgReceived, "FTU: rx ", RxLog.bytes, RxLog.length);
  RxLog.length = 0;
  RxLog.lastFlush = Ticks();
}

void CollectRxByte(uint8_t byte) {
  RxLog.bytes[RxLog.length++] = byte;
  if (RxLog.length >= 2046 || byte == '\n') FlushRxLog();
}

bool ShellMode() { return (C()->mode & 0x10) != 0; }
bool EthernetMode() { return (C()->mode & 0x80) != 0; }

void SetState(int s) {
  Client* c = C();
  if (c->state != s) c->status.statusChanged = 1;
  c->state = s;
  c->status.state = s;
  c->stateStart = c->now;
}

void Message(const char* fmt, const char* arg) {
  // The status line keeps what fits.
  char text[512];
  std::snprintf(text, sizeof text, fmt, arg);
  size_t n = strnlen(text, sizeof C()->status.message - 1);
  std::memcpy(C()->status.message, text, n);
  C()->status.message[n] = 0;
  C()->status.statusChanged = 1;
}

int Transmit(XMODEM_Session*, const void* data, int length) {
  Client* c = C();
  int medium = c->mode & 0x0F;
  if (medium != FTU_MEDIUM_SERIAL && medium != FTU_MEDIUM_CAN) return 0;
  if (length <= 0) return 2048;
  FTU_WriteFn write = c->write ? c->write : medium == FTU_MEDIUM_CAN ? CanWrite : SerialWrite;
  int r = write(data, length);
  if (r < 0) {
    if (c->status.debug) LogMessage(LOG_INFO, "FTU: tx <%d byte> FAILED", length);
    return -1;
  }
  if (c->status.debug) {
    FlushRxLog();   // the direction changes
    LogDump(kMsgTransmitted, "FTU: tx ", static_cast<const uint8_t*>(data), length);
  }
  c->status.transmitted += length;
  return r;
}

// The local folder is the local directory and mask without its mask.
std::string DirOf(const char* dirAndMask) {
  std::string s = dirAndMask;
  size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return s.substr(0, slash);
}

std::string RemoteDir() {
  std::string s = C()->remoteMask;
  size_t slash = s.find_last_of("/\\:");
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

FTU_FileItem* FreeRemoteItem() {
  for (auto& item : C()->remote)
    if (!item.name[0]) return &item;
  return nullptr;
}

int SendShortBlock(int opcode, int value) {
  uint8_t b[4] = {uint8_t(opcode), uint8_t(opcode >> 8), uint8_t(value), uint8_t(value >> 8)};
  return CvUDP_SendBlock(&C()->udp, CVUDP_FILE_TR, b, 4);
}

void CheckDone();
void DropHandedOverAnswers();

int SendFile(FTU_FileItem& item) {
  Client* c = C();
  if (std::strlen(item.name) > 15) {
    Message("%.50s: name longer than the terminal's 15 characters", item.name);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(c->pc.folder + "/" + item.name, ec)) {
    Message("file not found: %.60s", item.name);
    return 0;
  }
  std::snprintf(c->status.currentShortName, sizeof c->status.currentShortName, "%.15s", item.name);
  std::string remote = RemoteDir() + item.name;
  int ok;
  if (ShellMode()) {
    // The terminal's shell is asked to receive a batch; the header block then names the file.
    XMODEM_SendText(&c->session, "ymodem rx\r\n");
    ok = XMODEM_StartSend(&c->session, item.name, remote.c_str(), 1);
    if (!ok) Message("XModem-Start failed: %.50s", c->session.text);
  } else {
    CvUDP_TftpSetTimeout(&c->udp, (c->status.debug & 2) ? 60 : 1);
    ok = CvUDP_TftpStartSend(&c->udp, XMODEM_PcFileAccess, &c->pc, remote.c_str(), item.name);
    if (!ok) Message("%s", CvUDP_TftpErrorText(c->udp.tftp.errorCode));
  }
  if (ok) SetState(FTU_SENDING);
  return ok;
}

// Sends a request whose answer the client awaits in `waitState`. The state is set first: over
// Ethernet the receive thread keeps an answer for FTU_Step only in the state that awaits it, and the
// answer may arrive before the send returns; in the old state it would go on to the transfer engine
// and the client would wait for it in vain. A request that could not be sent leaves the state as it
// was.
template <typename Send>
bool RequestInState(int waitState, Send send) {
  Client* c = C();
  const int before = c->state;
  const uint32_t startedBefore = c->stateStart;
  SetState(waitState);
  c->requestAt = Ticks();
  if (send()) return true;
  SetState(before);
  c->stateStart = startedBefore;
  return false;
}

// True when the request went out (its answer may already have ended the listing).
bool RequestListing() {
  Client* c = C();
  if (ShellMode()) {
    char line[300];
    std::snprintf(line, sizeof line, "list %s\r\n", c->remoteMask);
    return RequestInState(FTU_READ_DIR, [&] { return XMODEM_SendText(&c->session, line) != 0; });
  }
  if (c->udp.linkState != CVUDP_CONNECTED) return false;
  return RequestInState(FTU_READ_DIR, [&] { return CvUDP_TftpSendRequest(&c->udp, CVUDP_TFTP_LIST, c->remoteMask, 0) != 0; });
}

// The wake-up preamble and the connect text as one line, which a terminal takes even when its
// command port sleeps or its shell session was given up.
void SendConnectLine(const char* text) {
  char line[300];
  int n = KLV_Prot_BuildPreamble(Ticks() | 1, line, sizeof line - 48);
  if (n < 0) n = 0;
  n += std::snprintf(line + n, sizeof line - size_t(n), "%s\r\n", text);
  Transmit(nullptr, line, n);
}

// A send waits for the receiver's start ('C' or NAK) without a limit of its own. The terminal gives
// an idle YMODEM session up after 30 s (a user who read the list for a while before pressing Send),
// and then nothing would ever come: after 10 s without a byte since the send began the client calls
// the terminal again with the connect line, every 10 s until it answers or the user stops.
void SuperviseShellSend() {
  Client* c = C();
  if (c->session.state != XS_TX_WAIT || c->session.transferred != 0 || c->session.block != 0) return;
  uint32_t quiet = c->now - c->lastRx;
  if (c->now - c->stateStart < quiet) quiet = c->now - c->stateStart;
  if (c->now - c->lastSendReconnect < quiet) quiet = c->now - c->lastSendReconnect;
  if (quiet <= 10 * kTicksPerSecond) return;
  // Logged always: it is what the user sees of the wait while the status line says "Sending".
  LogMessage(LOG_INFO, "FTU: Transmission timed out, re-connecting.");
  c->lastSendReconnect = c->now;
  SendConnectLine("ymodem rx");   // what the send asked the shell for, now with the wake-up preamble
}

void ConnectStep() {
  Client* c = C();
  switch (c->connectSub) {
    case 0:
      c->stateStart = c->now;
      c->lastWake = c->now - kTicksPerSecond;
      if ((c->mode & 0x0F) == FTU_MEDIUM_SERIAL) {
        c->connectSub = 1;
        c->wakeCounter = 48;
      } else {
        c->connectSub = 2;
        c->lastWake = c->now - 3 * kTicksPerSecond;
      }
      break;
    case 1:
      if (c->now - c->lastWake >= kTicksPerSecond / 20) {
        c->lastWake = c->now;
        if (c->wakeCounter > 0) {
          if (c->wakeCounter % 16 == 0) {
            uint8_t ones[512];
            std::memset(ones, 1, sizeof ones);
            Transmit(nullptr, ones, sizeof ones);
          } else {
            Transmit(nullptr, "U", 1);
          }
          --c->wakeCounter;
        } else {
          c->connectSub = 2;
          c->lastWake = c->now - 3 * kTicksPerSecond;
        }
      }
      break;
    case 2:
      if (c->now - c->lastWake >= 3 * kTicksPerSecond) {
        c->answerLen = 0;
        if (c->mode & 0x40) {
          Transmit(nullptr, c->connectText, int(std::strlen(c->connectText)));
        } else {
          SendConnectLine(c->connectText);
        }
        c->lastWake = c->now;
        c->connectSub = 3;
      }
      break;
    case 3:
      if (c->now - c->lastWake >= 3 * kTicksPerSecond) c->connectSub = 2;
      break;
    case 4:
      c->connectSub = 0;
      SetState(FTU_LISTENING);
      if (c->listAfterConnect) {
        c->listAfterConnect = false;
        RequestListing();
      }
      break;
  }
  c->status.connectSub = c->connectSub;
}

void CheckDone() {
  Client* c = C();
  bool ended;
  if (EthernetMode()) {
    ended = c->udp.tftp.done || c->udp.tftp.aborted;
    if (!ended || c->state != FTU_SENDING) return;
    if (c->udp.tftp.aborted && !c->status.message[0])
      Message("Transfer aborted (%s) .", CvUDP_TftpErrorText(c->udp.tftp.errorCode));
    bool failed = c->udp.tftp.aborted;
    CvUDP_TftpClearResult(&c->udp);
    if (failed || !FTU_SendNextFile()) SetState(FTU_LISTENING);
    return;
  }
  ended = c->session.ended;
  if (!ended) return;
  c->session.ended = 0;
  c->afterTransfer = true;
  if (c->state == FTU_SENDING) {
    if (c->session.aborted && !c->status.message[0]) Message("Transfer aborted (%s) .", c->session.text);
    if (c->session.aborted || !FTU_SendNextFile()) SetState(FTU_LISTENING);
  } else if (c->session.seconds > 30) {
    XMODEM_Stop(&c->session);
  }
}

// Bytes of the receive ring (at most size).
int ReadRing(Client* c, uint8_t* out, int size) {
  int n = 0;
  int r = c->ringRead.load(std::memory_order_relaxed);
  int w = c->ringWrite.load(std::memory_order_acquire);
  while (n < size && r != w) {
    out[n++] = c->ring[r];
    r = (r + 1) % int(sizeof c->ring);
  }
  c->ringRead.store(r, std::memory_order_release);
  return n;
}

void EmptyRing(Client* c) { c->ringRead.store(c->ringWrite.load(std::memory_order_acquire), std::memory_order_release); }

bool StartsWith(const char* line, const char* word) { return strncasecmp(line, word, std::strlen(word)) == 0; }

const char* MonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

FTU_Status* FTU_GetStatus() { return &C()->status; }
FTU_FileItem* FTU_LocalItems() { return C()->local; }
FTU_FileItem* FTU_RemoteItems() { return C()->remote; }
CvUDP_Instance* FTU_UdpInstance() { return &C()->udp; }
void FTU_ClearLocalList() { std::memset(C()->local, 0, sizeof C()->local); }
void FTU_ClearRemoteList() {
  std::memset(C()->remote, 0, sizeof C()->remote);
  C()->status.listsChanged = 1;
}

void FTU_SetAddresses(const char* localIp, const char* remoteIp) {
  std::snprintf(C()->localIp, sizeof C()->localIp, "%s", localIp ? localIp : "");
  std::snprintf(C()->remoteIp, sizeof C()->remoteIp, "%s", remoteIp ? remoteIp : "");
}
const char* FTU_LocalIpText() { return C()->localIp; }
const char* FTU_RemoteIpText() { return C()->remoteIp; }
void FTU_SetByteLine(FTU_WriteFn write, FTU_ReadFn read) {
  C()->write = write;
  C()->read = read;
}

int FTU_IsActive() {
  Client* c = instance.load();   // asked on every pass of the protocol: no client made for it
  return c && c->state != FTU_PASSIVE;
}

int FTU_TakesCanBytes() {
  Client* c = instance.load();
  return c && c->state != FTU_PASSIVE && (c->mode & 0x0F) == FTU_MEDIUM_CAN && !(c->mode & 0x40) &&
         !(c->mode & 0x80);
}

int FTU_PutRxBytes(const uint8_t* data, int length) {
  Client* c = instance.load();
  if (!c || !data) return 0;
  int taken = 0;
  for (; taken < length; ++taken) {
    int w = c->ringWrite.load(std::memory_order_relaxed);
    int next = (w + 1) % int(sizeof c->ring);
    if (next == c->ringRead.load(std::memory_order_acquire)) break;   // full: the rest is lost
    c->ring[w] = data[taken];
    c->ringWrite.store(next, std::memory_order_release);
  }
  if (taken < length) c->ringDropped += length - taken;
  return taken;
}

long FTU_RxBytesDropped() {
  Client* c = instance.load();
  return c ? c->ringDropped.load() : 0;
}

void FTU_Passive() {
  if (!instance.load()) return;
  FTU_Stop();
  SetState(FTU_PASSIVE);
}

void FTU_SetLocalDirAndMask(const char* dirAndMask) {
  Client* c = C();
  std::string s = dirAndMask ? dirAndMask : "";
  if (s.size() > 250) s.resize(250);
  std::string tail = s.size() > 4 ? s.substr(s.size() - 4) : s;
  if (tail.find('.') == std::string::npos && tail.find('*') == std::string::npos) {
    if (s.empty() || s.back() != '/') s += '/';
    s += "*.*";
  }
  std::snprintf(c->localDirAndMask, sizeof c->localDirAndMask, "%s", s.c_str());
  c->pc.folder = DirOf(c->localDirAndMask);
}
const char* FTU_LocalDirAndMask() { return C()->localDirAndMask; }
const char* FTU_LocalDir() {
  static std::string dir;
  dir = DirOf(C()->localDirAndMask);
  return dir.c_str();
}
void FTU_SetRemoteMask(const char* mask) { std::snprintf(C()->remoteMask, sizeof C()->remoteMask, "%s", mask && *mask ? mask : "*.*"); }
const char* FTU_RemoteMask() { return C()->remoteMask; }

void FTU_SetDebug(int word) {
  C()->status.debug = word;
  CvUDP_TftpSetTimeout(&C()->udp, (word & 2) ? 60 : 1);
}
void FTU_SetTimeouts(int extraLong) { FTU_SetDebug(extraLong ? (C()->status.debug | 2) : (C()->status.debug & ~2)); }

const char* FTU_PfsErrorText(int code) {
  switch (code) {
    case PFS_NOT_SUPPORTED: return "not supported";
    case PFS_FILE_EXISTS: return "file already exists";
    case PFS_CANNOT_COMMUNICATE: return "cannot communicate";
    case PFS_FILE_NOT_FOUND: return "file not found";
    case PFS_ILLEGAL_NAME: return "illegal name";
    default: return "failed";
  }
}

int FTU_Open(int medium) {
  Client* c = C();
  EmptyRing(c);
  c->status.message[0] = 0;
  c->lastUnknown[0] = 0;
  c->unknownRemembered = false;
  if (!c->setUp) {
    c->setUp = true;
    c->mode = medium == FTU_MEDIUM_ETHERNET ? 0x90 : 17;
    c->pc.folder = DirOf(c->localDirAndMask);
    c->pc.noOverwrite = true;
    XMODEM_Init(&c->session, c->mode, XMODEM_PcFileAccess, Transmit, &c->pc);
    CvUDP_Init(&c->udp);
    std::memset(c->local, 0, sizeof c->local);
    std::memset(c->remote, 0, sizeof c->remote);
    c->state = FTU_PASSIVE;
  }
  if (medium == FTU_MEDIUM_SERIAL || medium == FTU_MEDIUM_CAN || medium == FTU_MEDIUM_TCP) {
    c->mode = c->status.mode = 0x10 | medium;
    c->session.channel = c->mode;
    return 1;
  }
  if (medium != FTU_MEDIUM_ETHERNET) return 0;
  c->mode = c->status.mode = 0x80;
  uint8_t localAddr[4] = {}, remoteAddr[4] = {};
  uint16_t localPort = 0, remotePort = 0;
  ParseHostAddress(c->localIp, localAddr, &localPort);
  if (!ParseHostAddress(c->remoteIp, remoteAddr, &remotePort)) {
    Message("Invalid IP (%s) ?", c->remoteIp);
    return 0;
  }
  if (remotePort == 8080 || remotePort == 0) remotePort = 51234;
  CvUDP_Init(&c->udp);
  CvUDP_SetBlockHook(&c->udp, FTU_FileTrHook, 0);
  CvUDP_TftpSetFileCallback(&c->udp, XMODEM_PcFileAccess, &c->pc, 0);
  CvUDP_TftpSetTimeout(&c->udp, (c->status.debug & 2) ? 60 : 1);
  if (!CvUDP_Open(&c->udp, CVUDP_CLIENT, remoteAddr, remotePort, localAddr, localPort)) {
    Message("%s", "Couldn't launch CAN-via-UDP client for file transfer !");
    return 0;
  }
  return 1;
}

void FTU_Close() {
  if (!instance.load()) return;   // never used
  Client* c = C();
  FTU_Stop();
  // A transfer the terminal started runs while the client listens: it ends with the client too, or
  // its session would take the answers of the next connection.
  XMODEM_Stop(&c->session);
  SetState(FTU_PASSIVE);
  CvUDP_Close(&c->udp);
  CvUDP_Exit(&c->udp);
}

int FTU_OwnsSerialPort() {
  Client* c = instance.load();   // asked by the terminal's main task on every pass: no client made for it
  return c && c->state != FTU_PASSIVE && (c->mode & 0x0F) == FTU_MEDIUM_SERIAL;
}

void FTU_ClearResult() {
  C()->status.message[0] = 0;
  CvUDP_TftpClearResult(&C()->udp);
}

int FTU_Connect(int mode, const char* connectText) {
  Client* c = C();
  if (mode) c->mode = c->status.mode = mode;
  std::snprintf(c->connectText, sizeof c->connectText, "%s", connectText ? connectText : "");
  c->connectSub = 0;
  SetState(FTU_CONNECTING);
  return 1;
}

int FTU_ListRemote(const char* pattern) {
  Client* c = C();
  if (!(c->mode & 0x90)) return 0;
  FTU_SetRemoteMask(pattern);
  FTU_ClearRemoteList();
  DropHandedOverAnswers();
  c->status.usageValid = 0;
  c->status.progressMax = 4096;
  c->status.progressPos = 0;
  c->now = Ticks();
  c->stateStart = c->lastRx = c->now;
  c->requestTries = 0;
  c->requestAt = c->now;
  if (EthernetMode() && c->udp.linkState != CVUDP_CONNECTED) {
    SetState(FTU_WAITING);   // the request goes out once the link is up
    return 1;
  }
  return RequestListing() ? 1 : 0;
}

int FTU_DeleteRemote(const char* pattern) {
  Client* c = C();
  if (!(c->mode & 0x90)) return 0;
  FTU_SetRemoteMask(pattern);
  FTU_ClearRemoteList();
  DropHandedOverAnswers();
  c->now = Ticks();
  if (ShellMode()) {
    char line[300];
    std::snprintf(line, sizeof line, "delete %s\r\n", c->remoteMask);
    return RequestInState(FTU_WAIT_RESPONSE, [&] { return XMODEM_SendText(&c->session, line) != 0; }) ? 1 : 0;
  }
  CvUDP_TftpClearResult(&c->udp);
  c->requestTries = 0;
  return RequestInState(FTU_WAIT_RESPONSE,
                        [&] { return CvUDP_TftpSendRequest(&c->udp, CVUDP_TFTP_DELETE, c->remoteMask, 0) != 0; })
             ? 1
             : 0;
}

int FTU_CountRemoteMatches(const char* pattern, int* marked) {
  if (marked) *marked = 0;
  // The remote list holds the bare names of the folder last listed; a pattern names its folder
  // ("audio_flash/*.*"): only its last part is compared with the names. A pattern of another folder
  // than the one listed takes files nobody has seen: their number is not known.
  std::string p = pattern && *pattern ? pattern : "*.*";
  const size_t slash = p.find_last_of("/\\:");
  const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string listed = RemoteDir();
  auto sameFolder = [](std::string a, std::string b) {
    for (std::string* s : {&a, &b})
      for (char& ch : *s) ch = ch == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(ch)));
    return a == b;
  };
  if (!sameFolder(folder, listed)) return -1;
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty()) name = "*.*";
  const bool all = name == "*.*" || name == "*";
  int count = 0, selected = 0;
  for (const FTU_FileItem& item : C()->remote) {
    // Folders and devices are no files a delete takes.
    if (!item.name[0] || (item.flags & 0x41) || std::strcmp(item.name, "..") == 0) continue;
    if (!all && WildcardCompare(item.name, name.c_str(), 1) != 0) continue;
    ++count;
    if (item.selected > 0) ++selected;
  }
  if (marked) *marked = selected;
  return count;
}

std::string FTU_DeleteQuestion(const char* pattern) {
  const char* p = pattern ? pattern : "";
  int marked = 0;
  const int matching = FTU_CountRemoteMatches(p, &marked);
  char text[700];
  if (matching < 0)
    std::snprintf(text, sizeof text,
                  "Delete every file matching \"%.255s\" in the remote directory ?\n"
                  "(The list shows another folder; the delete takes every file of the pattern.)",
                  p);
  else if (matching > marked)
    std::snprintf(text, sizeof text,
                  "Delete %d file%s matching \"%.255s\" in the remote directory ?\n"
                  "(%d of them marked; the delete takes every file of the pattern.)",
                  matching, matching == 1 ? "" : "s", p, marked);
  else
    return std::string();
  return text;
}

int FTU_SendNextFile() {
  Client* c = C();
  while (c->nextLocal < FTU_MAX_ITEMS) {
    FTU_FileItem& item = c->local[c->nextLocal++];
    if (item.name[0] && item.selected > 0 && !(item.flags & 1)) {
      if (SendFile(item)) {
        ++c->sendingStarted;
        return 1;
      }
    }
  }
  return 0;
}

int FTU_StartSending() {
  Client* c = C();
  c->nextLocal = 0;
  c->sendingStarted = 0;
  if (FTU_SendNextFile()) return 1;
  if (!c->status.message[0]) Message("%s", "FTU_SendNextFile failed");
  return 0;
}

int FTU_StartReceiving() {
  Client* c = C();
  for (auto& item : c->remote) {
    if (!item.name[0] || item.selected <= 0 || (item.flags & 1)) continue;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(c->pc.folder + "/" + item.name, ec))) {
      Message("%s", "file already exists");
      return PFS_FILE_EXISTS;
    }
    if (!XMODEM_PcNameAllowed(item.name)) return PFS_ILLEGAL_NAME;
    if (!EthernetMode()) {
      Message("%s", "not supported");
      return PFS_NOT_SUPPORTED;
    }
    item.selected = 0;   // fetched once; the next marked item follows after this one
    std::string remote = RemoteDir() + item.name;
    std::snprintf(c->status.currentShortName, sizeof c->status.currentShortName, "%.15s", item.name);
    CvUDP_TftpSetTimeout(&c->udp, (c->status.debug & 2) ? 60 : 1);
    if (!CvUDP_TftpStartFetch(&c->udp, XMODEM_PcFileAccess, &c->pc, remote.c_str(), item.name))
      return PFS_CANNOT_COMMUNICATE;
    c->now = Ticks();
    SetState(FTU_RECEIVING);
    return 1;
  }
  Message("%s", "no file marked");
  return PFS_FILE_NOT_FOUND;
}

void FTU_Stop() {
  Client* c = C();
  // A listing asked for after a reconnect belongs to this session: left set, the next session's
  // connect would start it unasked (and its listing would go on reconnecting).
  c->listAfterConnect = false;
  if (c->state == FTU_PASSIVE) return;
  if (ShellMode()) XMODEM_SendText(&c->session, "\r\nquit\r\n");
  if (c->state != FTU_LISTENING) {
    XMODEM_Stop(&c->session);
    SetState(FTU_LISTENING);
  }
  if (c->mode & 0x40) SetState(FTU_PASSIVE);
  if (c->udp.tftp.state != CVUDP_TS_IDLE) CvUDP_TftpAbort(&c->udp, 9);
}

void FTU_StopCommand() {
  Client* c = C();
  if (c->state >= FTU_READ_DIR && c->state <= FTU_WAITING) {
    if (ShellMode()) {
      XMODEM_Stop(&c->session);
      XMODEM_SendText(&c->session, "\r\nstop\r\n");
    }
    if (c->udp.tftp.state != CVUDP_TS_IDLE) CvUDP_TftpAbort(&c->udp, 9);
    SetState(FTU_LISTENING);
  } else {
    FTU_Stop();
  }
}

int FTU_ParseDirLine(const char* line, FTU_FileItem* item) {
  if (!line || !item) return 0;
  const char* p = line;
  while (*p == ' ') ++p;
  int attributes = 0;
  if (*p == 'd' || *p == 'D') attributes = 0x10;
  else if (*p == 'b' || *p == 'B') attributes = 4;
  while (*p && *p != ' ') ++p;   // the first word
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  const long long size = std::strtoll(p, const_cast<char**>(&p), 10);
  while (*p == ' ') ++p;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // YYYY-, tested from the left so that a line that ends sooner is never read past its end.
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (digit(p[0]) && p[1] && p[2] && digit(p[3]) && p[4] == '-') {
    int used = 0;
    if (std::sscanf(p, "%4d%n", &y, &used) != 1) return 0;
    p += used;
    if (*p == '-' && std::sscanf(p, "-%2d%n", &mo, &used) == 1) p += used;
    if (*p == '-' && std::sscanf(p, "-%2d%n", &d, &used) == 1) p += used;
    if (*p == ' ' || *p == '_' || *p == 'T') {
      const char* q = p + 1;
      int a = 0, b = 0, c = 0;
      int got = 0;
      if (std::sscanf(q, "%2d%n", &a, &used) == 1) {
        got = 1, q += used;
        if (*q == ':' && std::sscanf(q, ":%2d%n", &b, &used) == 1) got = 2, q += used;
        if (got == 2 && *q == ':' && std::sscanf(q, ":%2d%n", &c, &used) == 1) got = 3, q += used;
        h = a, mi = b, s = c;
        p = q;
      }
    }
  } else {
    int month = 0;
    for (int i = 0; i < 12; ++i)
      if (strncasecmp(p, MonthNames[i], 3) == 0) month = i + 1;
    if (!month) return 0;
    mo = month;
    p += 3;
    int used = 0;
    if (std::sscanf(p, "%2d%n", &d, &used) != 1) return 0;
    p += used;
    while (*p == ' ') ++p;
    int a = 0, b = 0;
    if (std::sscanf(p, "%2d:%2d%n", &a, &b, &used) == 2) {
      h = a, mi = b;
      p += used;
    } else if (std::sscanf(p, "%4d%n", &a, &used) == 1) {
      y = a;
      p += used;
    }
  }
  while (*p == ' ') ++p;
  int len = 0;
  char name[16];
  while (len < 15 && static_cast<unsigned char>(p[len]) > ' ') {
    name[len] = p[len];
    ++len;
  }
  name[len] = 0;   // an entry without a name is taken (the listing goes on) but not kept
  std::memset(item, 0, sizeof *item);
  std::snprintf(item->name, sizeof item->name, "%s", name);
  item->size = size;
  item->flags = (attributes & 0x10) ? 1 : 0;
  item->year = y, item->month = mo, item->day = d, item->hour = h, item->minute = mi, item->second = s;
  return 1;
}

int FTU_ParseListLine(const char* line) {
  Client* c = C();
  if (StartsWith(line, "dir_info:")) {
    const char* u = std::strstr(line, "used_kbyte=");
    const char* f = std::strstr(line, "free_kbyte=");
    if (u) c->status.usedKb = std::strtol(u + 11, nullptr, 10);
    if (f) c->status.freeKb = std::strtol(f + 11, nullptr, 10);
    c->status.usageValid = 1;
    return 1;
  }
  if (StartsWith(line, "ready.")) {
    if (c->state != FTU_LISTENING) c->status.listsChanged = 1;
    SetState(FTU_LISTENING);
    return 1;
  }
  FTU_FileItem parsed;
  if (!FTU_ParseDirLine(line, &parsed)) return 0;
  if (!parsed.name[0]) return 1;
  FTU_FileItem* item = FreeRemoteItem();
  if (!item) return 1;
  *item = parsed;
  std::snprintf(item->dir, sizeof item->dir, "%s", c->remoteMask);
  if (c->now - c->lastListProgress >= kTicksPerSecond / 5) {
    c->lastListProgress = c->now;
    c->status.listsChanged = 1;
    c->status.progressMax = 4096;
    c->status.progressPos = int(item - c->remote);
  }
  return 1;
}

int FTU_HandleLine(const char* line, int) {
  Client* c = C();
  if (!line) return 0;
  if (c->state == FTU_READ_DIR) {
    int handled = FTU_ParseListLine(line);
    if (handled && c->state == FTU_READ_DIR && !(c->mode & 0x40)) Transmit(nullptr, "\r", 1);
    return handled;
  }
  if (StartsWith(line, "ready")) {
    if (c->state == FTU_WAIT_RESPONSE) SetState(FTU_LISTENING);
    return 1;
  }
  if (StartsWith(line, "ok") || StartsWith(line, "error")) {
    if (c->state == FTU_WAIT_RESPONSE) SetState(FTU_LISTENING);
    return 1;
  }
  if (StartsWith(line, "help")) {
    XMODEM_SendText(&c->session, "\r\nHelp on XMODEM not available.\r\n");
    return 1;
  }
  if (StartsWith(line, "list")) return 1;
  if (!StartsWith(line, "connected")) {
    if (StartsWith(line, "connect ") || StartsWith(line, "!connect ")) {
      SetState(FTU_LISTENING);
      // The terminal may start a transfer towards the tool: its "rx" lands in the local folder (never
      // over an existing file); its "tx" would send any PC file it names and is refused.
      const char* p = line + (line[0] == '!' ? 9 : 8);
      while (*p == ' ') ++p;
      if ((StartsWith(p, "xmodem") || StartsWith(p, "ymodem"))) {
        const char* q = p + 6;
        while (*q == ' ') ++q;
        if (StartsWith(q, "tx")) {
          XMODEM_SendText(&c->session, "Error (code -16).\r\n");
          return 1;
        }
      }
      XMODEM_ParseCommand(&c->session, line);
      return 1;
    }
    if (StartsWith(line, "quit")) {
      if (!(c->mode & 0x90)) return 0;
      XMODEM_Stop(&c->session);
      return 1;
    }
    return 0;
  }
  const char* p = line + 9;
  while (*p == ' ') ++p;
  int protocol = 0;
  if (StartsWith(p, "xmodem") || StartsWith(p, "ymodem")) protocol = 0x10;
  else if (StartsWith(p, "ftp")) protocol = 0x20;
  if (c->state == FTU_CONNECTING && c->connectSub == 3) {
    if (protocol && protocol != (c->mode & 0x30)) Message("%s", "FTU Error: Cannot switch protocol while connecting.");
    else c->connectSub = 4;
  }
  return 1;
}

int FTU_HandleChar(int ch) {
  Client* c = C();
  if (!(c->mode & 0x90)) return 0;
  bool text = c->state == FTU_CONNECTING || c->state == FTU_LISTENING || c->state == FTU_READ_DIR ||
              c->state == FTU_WAIT_RESPONSE || c->state == FTU_WAITING;
  // A transfer the terminal started (its "connect ymodem rx") takes the bytes while it runs.
  if (c->session.state >= XS_RX_WAIT) text = false;
  if (!text) {
    int r = XMODEM_HandleChar(&c->session, ch);
    if (r != PFS_CHAR_NOT_HANDLED) {
      // A poll (ch < 0) is no byte from the terminal: only bytes count as heard.
      if (r == 0 && ch >= 0) {
        c->answerLen = 0;
        c->lastRx = c->now;
      }
      return r;
    }
  }
  if (ch < 0) return 0;
  if (ch == '\n') {
    c->answerLen = 0;
    return 0;
  }
  if (ch == '\r') {
    if (c->answerLen == 0) return 0;
    c->answer[c->answerLen] = 0;
    c->lastRx = c->now;
    // Late bytes of a transfer (ACK, NAK, CAN, the receiver's 'C') may stand before the answer.
    const char* text = c->answer;
    while (*text && static_cast<unsigned char>(*text) < 32) ++text;
    bool known = FTU_HandleLine(text, c->mode);
    if (!known && text[0] == 'C' && c->afterTransfer) known = FTU_HandleLine(text + 1, c->mode);
    c->afterTransfer = false;
    if (!known) {
      if (c->unknownRemembered) LogMessage(LOG_WARNING, "FTU: Unknown command '%s' .", c->answer);
      std::snprintf(c->lastUnknown, sizeof c->lastUnknown, "%.80s", c->answer);
      c->unknownRemembered = true;
    }
    c->answerLen = 0;
    return 0;
  }
  if (c->answerLen < 255) c->answer[c->answerLen++] = char(ch);
  else if (c->status.debug) LogMessage(LOG_WARNING, "FTU: rx-buffer overflow !");
  return 0;
}

namespace {
// Whether a FILE_TR block answers what the client waits for in `state`: those are the client's; any
// other goes on to the transfer engine.
bool AnswersRequest(int opcode, int state) {
  if (opcode == CVUDP_TFTP_DIR_ENTRY) return state == FTU_READ_DIR;
  if (opcode == CVUDP_TFTP_FIN) return state == FTU_READ_DIR || state == FTU_WAIT_RESPONSE;
  if (opcode == CVUDP_TFTP_ERROR) return state == FTU_WAIT_RESPONSE;
  return false;
}

// One answer on the owner's thread; the state is looked at again, it may have changed since the block
// was queued (the user stopped, or a new request began).
void HandleAnswer(const uint8_t* payload, int n) {
  Client* c = C();
  int opcode = payload[0] | payload[1] << 8;
  if (!AnswersRequest(opcode, c->state)) return;
  if (opcode == CVUDP_TFTP_DIR_ENTRY) {
    char name[sizeof(FTU_FileItem::name)] = {};
    int len = 0;
    while (len < 80 && 22 + len < n && payload[22 + len] && len < int(sizeof name) - 1) {
      char ch = char(payload[22 + len]);
      name[len++] = static_cast<unsigned char>(ch) < 32 ? '?' : ch;
    }
    // A terminal whose time-out ran before our ACK came sends its last entry again (and one that
    // took a repeated request starts its listing again): a folder holds a name once, so an entry
    // already listed is acknowledged and not listed a second time.
    for (const FTU_FileItem& listed : c->remote)
      if (listed.name[0] && std::strcmp(listed.name, name) == 0) {
        c->lastRx = Ticks();
        SendShortBlock(CVUDP_TFTP_ACK, 0);
        return;
      }
    FTU_FileItem* item = FreeRemoteItem();
    if (!item) {
      SendShortBlock(CVUDP_TFTP_FIN, 0);
      SetState(FTU_LISTENING);
      c->status.listsChanged = 1;
      return;
    }
    std::memset(item, 0, sizeof *item);
    std::memcpy(item->name, name, sizeof item->name);
    std::snprintf(item->dir, sizeof item->dir, "%s", c->remoteMask);
    item->size = int64_t(uint32_t(payload[4] | payload[5] << 8 | payload[6] << 16 | uint32_t(payload[7]) << 24));
    int attributes = payload[10] | payload[11] << 8;
    item->flags = ((attributes & 0x10) ? 1 : 0) | ((attributes & 0x40) ? 0x40 : 0);
    item->year = payload[14] | payload[15] << 8;
    item->month = payload[16], item->day = payload[17], item->hour = payload[18];
    item->minute = payload[19], item->second = payload[20];
    c->lastRx = Ticks();
    c->status.listsChanged = 1;
    SendShortBlock(CVUDP_TFTP_ACK, 0);
    return;
  }
  if (opcode == CVUDP_TFTP_FIN) {
    SetState(FTU_LISTENING);
    c->status.listsChanged = 1;
    return;
  }
  Message("Command aborted (%s) .", CvUDP_TftpErrorText(payload[2] | payload[3] << 8));
  SetState(FTU_LISTENING);
}

void TakeHandedOverAnswers() {
  Client* c = C();
  for (;;) {
    Client::HandedOver block;
    {
      std::lock_guard<std::mutex> guard(c->handOverLock);
      if (c->handedOverCount == 0) break;
      block = c->handedOver[c->handedOverFirst];
      c->handedOverFirst = (c->handedOverFirst + 1) % kHandedOverBlocks;
      --c->handedOverCount;
    }
    HandleAnswer(block.payload, block.n);
  }
  long lost = c->handOverLost.load();
  long logged = c->handOverLostLogged.exchange(lost);
  if (lost != logged)
    LogMessage(LOG_ERROR, "FTU: %ld answers of the terminal lost, the client did not take them in time.", lost - logged);
}

// Answers queued before a new request belong to an older one.
void DropHandedOverAnswers() {
  Client* c = C();
  std::lock_guard<std::mutex> guard(c->handOverLock);
  c->handedOverFirst = c->handedOverCount = 0;
}
}  // namespace

uint32_t FTU_FileTrHook(CvUDP_Instance* inst, intptr_t, int type, int n, const uint8_t* payload) {
  // On the receive thread: only the state (atomic) is read here; the block waits for FTU_Step.
  Client* c = C();
  if (type != CVUDP_FILE_TR || n < 4 || inst != &c->udp) return 0;
  int opcode = payload[0] | payload[1] << 8;
  if (!AnswersRequest(opcode, c->state)) return 0;
  if (opcode == CVUDP_TFTP_DIR_ENTRY && n < 22) return 0x10000;
  std::lock_guard<std::mutex> guard(c->handOverLock);
  if (c->handedOverCount == kHandedOverBlocks) {
    ++c->handOverLost;
    return 0x10000;
  }
  Client::HandedOver& block = c->handedOver[(c->handedOverFirst + c->handedOverCount) % kHandedOverBlocks];
  block.n = n < kHandedOverBytes ? n : kHandedOverBytes;
  std::memcpy(block.payload, payload, size_t(block.n));
  ++c->handedOverCount;
  return 0x10000;
}

long FTU_AnswersLost() {
  Client* c = instance.load();
  return c ? c->handOverLost.load() : 0;
}

namespace {
// Over Ethernet the client's own requests (a listing, a delete, and the wait for the link before a
// listing) get an answer within the FILE_TR time-out or are sent again, kRequestTries times; at the
// next time-out the client gives up with the time-out's error text, as a fetch of the engine does.
void SuperviseEthernetRequest() {
  Client* c = C();
  const int state = c->state;
  if (!EthernetMode() || (state != FTU_READ_DIR && state != FTU_WAIT_RESPONSE && state != FTU_WAITING)) return;
  const uint32_t timeout = c->udp.tftp.timeout ? c->udp.tftp.timeout : kTicksPerSecond;
  const uint32_t heard = c->lastRx;
  const bool came = int32_t(heard - c->requestAt) > 0;   // the terminal answered since the last try
  // Signed: a request sent in this step is later than the step's `now`.
  if (int32_t(c->now - (came ? heard : c->requestAt)) <= int32_t(timeout)) return;
  if (came) c->requestTries = 0;
  if (++c->requestTries > kRequestTries) {
    Message("Command aborted (%s) .", CvUDP_TftpErrorText(kTftpErrorTimeout));
    SetState(FTU_LISTENING);
    c->status.listsChanged = 1;
    return;
  }
  c->requestAt = c->now;
  // A listing that has begun is kept going by the terminal, which repeats its entry; the wait for
  // the link sends nothing of its own.
  if (state == FTU_WAITING || (state == FTU_READ_DIR && c->remote[0].name[0])) return;
  CvUDP_TftpSendRequest(&c->udp, state == FTU_READ_DIR ? CVUDP_TFTP_LIST : CVUDP_TFTP_DELETE, c->remoteMask, 0);
}
}  // namespace

void FTU_Step() {
  Client* c = C();
  c->now = Ticks();
  TakeHandedOverAnswers();
  if (c->status.debug && (c->state != RxLog.lastState || c->now - RxLog.lastFlush > 3 * kTicksPerSecond)) FlushRxLog();
  RxLog.lastState = c->state;
  if (c->state != FTU_PASSIVE && ShellMode()) {
    uint8_t bytes[256];
    int got = ReadRing(c, bytes, sizeof bytes);
    if (got == 0) {
      FTU_ReadFn read = c->read ? c->read : (c->mode & 0x0F) == FTU_MEDIUM_SERIAL ? SerialRead : nullptr;
      got = read ? read(bytes, sizeof bytes) : 0;
    }
    for (int i = 0; i < got; ++i) {
      c->status.received += 1;
      if (c->status.debug) CollectRxByte(bytes[i]);
      FTU_HandleChar(bytes[i]);
      CheckDone();
    }
    if (got <= 0) {
      FTU_HandleChar(-1);
      CheckDone();
    }
    if (c->state == FTU_SENDING || c->state == FTU_RECEIVING) {
      c->status.progressMax = c->session.fileSize;
      c->status.progressPos = c->session.transferred;
    } else if (c->state == FTU_WAIT_RESPONSE) {
      c->status.progressMax = int(30 * kTicksPerSecond);
      c->status.progressPos = int(c->now - c->stateStart);
    } else if (c->state != FTU_READ_DIR) {
      c->status.progressMax = c->status.progressPos = 0;
    }
  } else if (EthernetMode()) {
    if (c->state == FTU_SENDING || c->state == FTU_RECEIVING) {
      c->status.progressMax = c->udp.tftp.fileSize;
      c->status.progressPos = c->udp.tftp.transferred;
      c->status.transmitted = c->udp.datagramsSent;
      c->status.received = c->udp.datagramsReceived;
    }
    CheckDone();
  }
  switch (c->state) {
    case FTU_CONNECTING: ConnectStep(); break;
    case FTU_READ_DIR:
      if (ShellMode() && (c->now - c->lastRx > 3 * kTicksPerSecond || c->now - c->stateStart > 240 * kTicksPerSecond)) {
        FTU_Connect(0, "xmodem");
        c->listAfterConnect = true;
      } else if (EthernetMode() && c->now - c->stateStart > 240 * kTicksPerSecond) {
        SetState(FTU_LISTENING);
      }
      break;
    case FTU_SENDING:
      if (ShellMode()) SuperviseShellSend();
      break;
    case FTU_RECEIVING:
    case FTU_WAIT_RESPONSE:
      if (EthernetMode() && (c->udp.tftp.done || c->udp.tftp.aborted)) {
        if (c->udp.tftp.aborted)
          Message(c->state == FTU_RECEIVING ? "Receive aborted (%s) ." : "Command aborted (%s) .",
                  CvUDP_TftpErrorText(c->udp.tftp.errorCode));
        bool next = c->state == FTU_RECEIVING && !c->udp.tftp.aborted;
        CvUDP_TftpClearResult(&c->udp);
        SetState(FTU_LISTENING);
        if (next) {
          for (auto& item : c->remote)
            if (item.name[0] && item.selected > 0 && !(item.flags & 1)) {
              FTU_StartReceiving();
              break;
            }
        }
      } else if (ShellMode() && c->state == FTU_WAIT_RESPONSE && c->now - c->stateStart > 30 * kTicksPerSecond) {
        // No answer: the command is given up and the user told so, not left to look done.
        Message("Command aborted (%s) .", CvUDP_TftpErrorText(kTftpErrorTimeout));
        SetState(FTU_LISTENING);
      }
      break;
    case FTU_WAITING:
      if (RequestListing()) c->requestTries = 0;   // the link is up: the listing has its own tries
      break;
    default: break;
  }
  SuperviseEthernetRequest();
}

int FTU_FormatDump(const uint8_t* data, int length, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!data || length <= 0) return 0;
  static const char* const kNames[] = {nullptr, "SOH", "STX", nullptr, "EOT", nullptr, "ACK", nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, "NAK", nullptr, nullptr, "CAN"};
  std::string text;
  bool quoted = false;
  int shown = 0;
  for (; shown < length && text.size() < 80; ++shown) {
    uint8_t b = data[shown];
    bool printable = b >= 32 && b < 127 && b != '"';
    if (printable) {
      if (!quoted) text += text.empty() ? "\"" : " \"";
      quoted = true;
      text += char(b);
      continue;
    }
    if (quoted) text += '"';
    quoted = false;
    char item[8];
    if (b < sizeof kNames / sizeof kNames[0] && kNames[b]) std::snprintf(item, sizeof item, " %s", kNames[b]);
    else if (b == 0x1A) std::snprintf(item, sizeof item, " ^Z");
    else std::snprintf(item, sizeof item, " %02X", b);
    text += item;
  }
  if (quoted) text += '"';
  if (shown < length) text += " [" + std::to_string(length) + " byte]";
  std::snprintf(out, size_t(size), "%s", text.c_str());
  return int(std::strlen(out));
}
