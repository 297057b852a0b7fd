// cvudp_link.h — a CAN-via-UDP endpoint as the simulated terminal uses it: its command port and
// gateway over UDP, file transfer blocks and the network's readiness. The tool's CAN-via-UDP layer
// (link/cvudp.h) implements it; the rules of an endpoint are written there.
#pragma once
#include <atomic>
#include <cstdint>

#include "terminal/can/can_frame.h"

constexpr uint32_t CVUDP_VALID = 0x17320508;
constexpr int CVUDP_QUEUE_SIZE = 256;          // transmit queue; one entry stays free
constexpr int CVUDP_RX_QUEUE_SIZE = 65536;     // receive queue; a power of two, every entry usable
constexpr int CVUDP_MAX_BLOCK_SIZE = 1500;     // payload a sender may put into one block
constexpr int CVUDP_MAX_RX_PAYLOAD = 1024;     // payload a receiver accepts
constexpr int CVUDP_RECORD_SIZE = 76;
constexpr int CVUDP_MAX_ALLOWED_PEERS = 8;

// CvUDP_ModeFlags
constexpr int CVUDP_CLIENT = 1, CVUDP_SERVER = 2;
// CvUDP_LinkState
constexpr int CVUDP_CLOSED = 0, CVUDP_CONNECTED = 1, CVUDP_CONNECTING = 2, CVUDP_DISCONNECTING = 3;
// CvUDP_BlockType
constexpr int CVUDP_HEADER = 1, CVUDP_STRING = 2, CVUDP_COMMAND = 3, CVUDP_CAN_MSG = 4, CVUDP_FILE_TR = 5,
              CVUDP_KLV_APP = 6;
// CvUDP_Command
constexpr int CVUDP_CMD_CONNECT = 1, CVUDP_CMD_DISCONNECT = 2, CVUDP_CMD_TIMESTAMP = 3,
              CVUDP_CMD_CAN_INIT_BUS = 17, CVUDP_CMD_CAN_ADD_RX_ID = 18, CVUDP_CMD_CAN_FILTER_MASK = 19,
              CVUDP_CMD_CAN_BIT_TIMING = 20, CVUDP_CMD_TX_BUF_PARAMS = 23, CVUDP_CMD_RX_BUF_PARAMS = 24,
              CVUDP_CMD_BUS_STATUS = 25, CVUDP_CMD_MSG_COUNTERS = 26;

// Length-and-flags word of a CvUDP_CanRecord.
constexpr uint32_t CVUDP_REC_REMOTE = 1u << 16, CVUDP_REC_KIND3 = 1u << 17, CVUDP_REC_TRANSMIT = 1u << 18,
                   CVUDP_REC_FROM_BUS = 1u << 19, CVUDP_REC_FD = 1u << 20, CVUDP_REC_BRS = 1u << 21,
                   CVUDP_REC_BUS_LO = 1u << 28, CVUDP_REC_BUS_HI = 1u << 29;

struct CvUDP_Instance;
struct CvUDP_SocketSlot;

// File transfer blocks (FILE_TR): opcodes, engine states and error codes.
constexpr int CVUDP_TFTP_NONE = 0, CVUDP_TFTP_RRQ = 1, CVUDP_TFTP_WRQ = 2, CVUDP_TFTP_DATA = 3, CVUDP_TFTP_ACK = 4,
              CVUDP_TFTP_ERROR = 5, CVUDP_TFTP_LIST = 6, CVUDP_TFTP_DIR_ENTRY = 7, CVUDP_TFTP_FIN = 8,
              CVUDP_TFTP_DELETE = 9, CVUDP_TFTP_WRQRQ = 10;
constexpr int CVUDP_TS_IDLE = 0, CVUDP_TS_LISTING = 1, CVUDP_TS_REQUEST = 2, CVUDP_TS_SENDING = 4,
              CVUDP_TS_FETCH = 5, CVUDP_TS_RECEIVING = 6, CVUDP_TS_CLOSING = 7;
constexpr int CVUDP_TFTP_BLOCK = 512;
// File access of the engine: 1 create (n = size), 2 write, 4 close (n = 1 completed), 5 open for reading
// (> 0 the size), 6 read, 7 start a listing (pattern), 8 next entry (tDirEntry), 10 delete (pattern).
using CvUDP_FileAccess = int (*)(void* user, int op, int n, void* data);

// The FILE_TR engine of one instance: one block in flight, 512-byte data blocks. It runs on the
// instance's receive thread and under its own lock when a caller starts or stops a transfer.
struct CvUDP_Tftp {
  std::atomic<int> state;            // also looked at by the owner (is a transfer running?)
  std::atomic<int> done, aborted;
  int      serveRequests;            // 1: RRQ, WRQ, WRQRQ, LIST and DELETE of the peer are served
  char     localName[80], remoteName[80];
  CvUDP_FileAccess callback;
  void*    user;
  uint32_t now, deadline, timeout;   // instance clock ticks
  int      retries;
  int      fileOpen, lastBlock;
  int      doneGiven;                // a receiver reported done on its last block; closing adds nothing
  uint16_t block;
  std::atomic<int32_t> fileSize, transferred;
  int      date[6];
  int      errorCode;
  uint8_t  last[4 + 4 + CVUDP_TFTP_BLOCK + 100];   // the last FILE_TR block sent, for repetition
  int      lastLength;
  // Owner hand-over: the receive thread only queues FILE_TR blocks, and the thread that owns the
  // files runs them (and the time-outs) with CvUDP_TftpPoll.
  std::atomic<int> ownerPolls;
  uint8_t  queued[4][CVUDP_MAX_RX_PAYLOAD];
  int      queuedLength[4];
  int      queuedCount;
  std::atomic<int> queueDropped;     // blocks dropped because the owner had not taken the queue yet
  bool   (*ownerTryLock)();          // when set and free: the block runs at once under the owner's lock
  void   (*ownerUnlock)();
};
// Block hook: (instance, user data, block type, payload length, payload); bit 16 of the result
// means the block was consumed. Called on the receive thread.
using CvUDP_BlockHook = uint32_t (*)(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
// Trace hook: one formatted line per datagram; direction 6 received, 7 sent.
using CvUDP_TraceHook = void (*)(CvUDP_Instance* inst, int direction, const char* line);
// Gateway hook: a frame the checked peer wants sent on a bus of this side; 1 when sent.
using CvUDP_GatewayHook = int (*)(CvUDP_Instance* inst, intptr_t user, CanFrame* frame);

struct CvUDP_Instance {
  uint16_t localPort;
  uint8_t  localIp[4];
  uint16_t remotePort;                 // the peer; a server's peer is the source of the CONNECT
  uint8_t  remoteIp[4];
  uint16_t configuredRemotePort;       // as given to CvUDP_Open
  uint8_t  configuredRemoteIp[4];
  uint8_t  allowedPeers[CVUDP_MAX_ALLOWED_PEERS][4];
  int      allowedPeerCount;
  uint16_t senderPort;                 // of the last datagram received
  uint8_t  senderIp[4];
  int      mode;                       // CvUDP_ModeFlags
  std::atomic<int> linkState;
  std::atomic<int> connections, datagramsSent, datagramsReceived;
  std::atomic<int> foreignDropped;     // datagrams from anyone but the peer
  std::atomic<int> badDropped;         // datagrams of which something malformed or oversized was dropped
  std::atomic<int> rxQueueDropped, txQueueDropped, gatewayDropped;
  std::atomic<uint32_t> rxLostPerBus[4];   // received frames dropped (queue full, bad record), by id bits 30-31
  std::atomic<int> badRecords;         // CAN records refused as malformed
  std::atomic<uint32_t> socketDropped; // datagrams the kernel dropped on the socket (its buffer was full)
  std::atomic<int> connectRequest;
  int      connectSent;                // a CONNECT went out since the link was opened
  uint32_t lastConnectTicks;           // 10 ms ticks, 0 = never
  uint32_t lastStrangerTold;           // 10 ms ticks: a server last told a caller it is not linked
  std::atomic<int> callersRefused;     // a server: callers refused (and told) while another host held the link
  std::atomic<int> refusedByPeer;      // a client: DISCONNECTs of its server while the link was not up
  // A client's link that its server's Timestamp brought up is watched: after 5 s without a datagram
  // from the server it asks (CONNECT) every 5 s, and after 15 s the link is down and it calls again.
  std::atomic<int> peerWatched;
  std::atomic<uint32_t> peerHeardTicks;  // 10 ms ticks: the last datagram from the peer
  uint32_t lastProbeTicks;             // 10 ms ticks: the last CONNECT that asked a silent server
  CvUDP_SocketSlot* slot;
  CvUDP_BlockHook blockHook;
  intptr_t blockUser;
  CvUDP_TraceHook traceHook;
  int      traceFlags;                 // bit 0: hex dump of the first 16 bytes
  CvUDP_GatewayHook gatewayHook;       // null = frames for a local bus are dropped
  // Set where the server is the only node behind the link (a simulated terminal on CAN-via-UDP):
  // the peer's frames for its bus are received here instead.
  int takesTransmitFrames;
  intptr_t gatewayUser;
  int32_t  clockRate;                  // 40000 ticks per second
  int32_t  serverClockRate;
  uint32_t serverClock, ownClockAtServer;
  int64_t  perfAtServer;
  int      timestampCount;
  uint8_t  sendBuffer[4 + CVUDP_MAX_BLOCK_SIZE];
  CanFrame rxQueue[CVUDP_RX_QUEUE_SIZE];
  std::atomic<uint32_t> rxWrite, rxRead;   // free-running; the slot is the index modulo the size
  bool     rxQueueTaken;               // the queue's memory was written through once (first open)
  uint8_t  txQueue[CVUDP_QUEUE_SIZE][CVUDP_RECORD_SIZE];
  std::atomic<uint32_t> txWrite, txRead;
  CvUDP_Tftp tftp;
  uint32_t valid;                      // CVUDP_VALID while the instance may be used
};

// Link and datagrams.
void CvUDP_Init(CvUDP_Instance* inst);
void CvUDP_Exit(CvUDP_Instance* inst);
int  CvUDP_Open(CvUDP_Instance* inst, int mode, const uint8_t remoteIp[4], uint16_t remotePort,
                const uint8_t localIp[4], uint16_t localPort);
void CvUDP_Close(CvUDP_Instance* inst);
int  CvUDP_SendBlock(CvUDP_Instance* inst, int type, const void* payload, int n);
void CvUDP_SetBlockHook(CvUDP_Instance* inst, CvUDP_BlockHook hook, intptr_t user);
void CvUDP_SetGatewayHook(CvUDP_Instance* inst, CvUDP_GatewayHook hook, intptr_t user);
void CvUDP_TakeTransmitFrames(CvUDP_Instance* inst, int on);
// Hosts besides the configured remote address whose CONNECT a server accepts; at most 8 are kept.
void CvUDP_SetAllowedPeers(CvUDP_Instance* inst, const uint8_t (*addresses)[4], int count);
// Parses a comma-separated list of IPv4 texts into at most `max` addresses; returns the count.
int  CvUDP_ParseAddressList(const char* text, uint8_t (*addresses)[4], int max);
void CvUDP_AdoptSender(CvUDP_Instance* inst);
// The same for a sender the owner saw (a block handed over from the receive thread): takes it as the
// peer unless it is the peer already; 1 when it was taken. Safe beside the running receive thread.
int  CvUDP_AdoptPeer(CvUDP_Instance* inst, const uint8_t ip[4], uint16_t port);
// The sender of the last datagram received (the receive thread writes it).
void CvUDP_GetSender(CvUDP_Instance* inst, uint8_t ip[4], uint16_t* port);
int  CvUDP_PeekRxFrame(CvUDP_Instance* inst, const CanFrame** frame);
int  CvUDP_DropRxFrame(CvUDP_Instance* inst);
// File transfer (FILE_TR blocks).
int  CvUDP_TftpSetFileCallback(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, int serveRequests);
// On: FILE_TR blocks received are queued for the owner's CvUDP_TftpPoll instead of running on the
// receive thread (the owner's files may not be touched from another thread).
// With the owner's lock (tryLock must not block): a block that arrives while the owner does not hold
// its lock runs at once under it, so the transfer keeps the receive thread's pace.
void CvUDP_TftpSetOwnerPolls(CvUDP_Instance* inst, int on, bool (*tryLock)() = nullptr, void (*unlock)() = nullptr);
void CvUDP_TftpPoll(CvUDP_Instance* inst);    // on the owner's thread: queued blocks, then time-outs
int  CvUDP_NetworkReady();
