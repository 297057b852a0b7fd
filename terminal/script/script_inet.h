// script_inet.h — the script library `inet`: up to four non-blocking stream and datagram sockets
// (POSIX sockets, polled with a zero time-out) with bind, listen, accept, connect, send and recv of
// script values. connect, send and recv suspend the calling script through a wait whose handler the
// run slice calls at each service of the waiting context; the result is pushed when the wait ends.
// Rules a caller must know: platform errors are mapped onto the library's SOCK_E* codes through one
// table of Windows-Sockets-style codes; datagram binds and listening sockets take the loopback
// address unless the tool allows all interfaces (SimHostService.inetAllowAllInterfaces).
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

constexpr int INET_SLOTS = 4;
constexpr int INET_RX_RING = 16384;
constexpr int INET_TX_BUFFER = 2048;
constexpr int INET_MAX_PENDING = 10;
// The wait handler handle the library installs in ScriptCallState::waitHandler.
constexpr uint32_t SCRIPT_WAIT_INET = 0x494E;

// Script codes of the library.
enum InetSockError : int32_t {
  SOCK_SUCCESS = 0, SOCK_ERROR = -1, SOCK_EINVALID = -2, SOCK_EINVALIDPARA = -3, SOCK_EWOULDBLOCK = -4,
  SOCK_EMEMNOTAVAIL = -5, SOCK_ECLOSED = -6, SOCK_ELOCKED = -7, SOCK_ETIMEOUT = -8, SOCK_EINPROGRESS = -9,
  SOCK_ENONAME = -10, SOCK_ECONNREFUSED = -11, SOCK_ENOTSUPPORTED = -12, SOCK_ETHREADING = -13,
  SOCK_ENCONNRESET = -54, SOCK_ENOBUFFERS = -55, SOCK_EISCONNECTED = -56, SOCK_ENOTCONNECTED = -57,
  SOCK_EDESTUNREACH = -59,
};
enum InetSockState : int32_t {
  SCKS_ERROR = -1, SCKS_NOT_IN_USE = 0, SCKS_CREATED = 1, SCKS_LISTENING = 2, SCKS_ACCEPTED = 3,
  SCKS_CONNECTING = 4, SCKS_CONNECTED = 5, SCKS_CLOSING = 6, SCKS_CLOSED = 7,
};

struct InetSocketSlot {
  int32_t inUse;
  uint8_t remoteAddr[4];
  uint8_t ownAddr[4];
  int32_t family, type, protocol;
  int32_t bound;
  int32_t state;
  int32_t lastError;
  uint32_t ownerContext;        // script-space offset of the context that last connected
  int32_t stringOwner;
  int32_t localPort, remotePort;
  int32_t pending[INET_MAX_PENDING];   // value-stack cell indices of the running send or recv
  int32_t pendingCount, pendingIndex;
  uint8_t rxRing[INET_RX_RING];
  int32_t rxWrite, rxRead;
  int32_t received;
  uint8_t lineTerminator;
  uint8_t txBuffer[INET_TX_BUFFER];
  int32_t txFill, txPos;
  int32_t queued;
  int fd;                       // -1 none
};

extern const ScriptKeywordRow ScriptInetSubTable[];
int Inet_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Inet_Run(ScriptContext* ctx);
void Inet_InitSlots();
void Inet_CloseAllSockets();
void Inet_WaitHandler(ScriptContext* ctx);
void Inet_ArmWait(ScriptContext* ctx, int slot, int kind, int32_t timeoutMs);
InetSocketSlot* Inet_Slot(int handle);   // 1..4, else null

// A platform errno as the library's Windows-Sockets-style code (10035 ...), and that code as a
// SOCK_E* result with its text.
int Inet_ErrnoToWsa(int err);
int Inet_WsaErrorToSockError(int wsa, const char** text);

// Data transfer (script_inet_xfer.cpp).
void Inet_StartSend(ScriptContext* ctx);
void Inet_StartRecv(ScriptContext* ctx);
int Inet_SendStep(ScriptContext* ctx, int slot, int timedOut);
int Inet_RecvStep(ScriptContext* ctx, int slot, int timedOut);
int Inet_Transmit(ScriptContext* ctx, int slot);
// Length of the next text line among the first `maximum` buffered bytes (0 when none is complete).
int Inet_ScanLine(const InetSocketSlot* s, int maximum, uint8_t terminator);
void Inet_AutoBind(InetSocketSlot* s);
// The address to bind a server socket to: loopback unless the tool allows all interfaces.
uint32_t Inet_ServerBindAddress();
