#include "link/cvudp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/locks.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"

struct CvUDP_SocketSlot {
  int sock = -1;
  uint16_t boundPort = 0;
  CvUDP_Instance* owner = nullptr;
  std::thread thread;
  std::atomic<bool> exitRequest{false};
  std::atomic<bool> threadEnded{false};
  int64_t perfFrequency = 0;
  int64_t perfAtConnect = 0;
  // A link still open when the program ends stops its thread before the slot goes away.
  ~CvUDP_SocketSlot() {
    if (!thread.joinable()) return;
    exitRequest.store(true);
    thread.join();
  }
};

namespace {
constexpr int kSlots = 4;
constexpr int kRxBufferSize = 8192;
CriticalSection cvLock;                 // every sendto, the slot table and the peer address
CvUDP_SocketSlot slots[kSlots];         // after the lock: destroyed first, while the lock still exists
std::atomic<bool> lockCreated{false};
std::atomic<int64_t> clockBaseNs{-1};
std::atomic<bool> ownIpReported{false};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t IpToParam(const uint8_t ip[4]) { return Le32(ip); }
bool SameIp(const uint8_t a[4], const uint8_t b[4]) { return std::memcmp(a, b, 4) == 0; }
bool IsZeroIp(const uint8_t ip[4]) { return (ip[0] | ip[1] | ip[2] | ip[3]) == 0; }
bool IsValid(const CvUDP_Instance* inst) { return inst && inst->valid == CVUDP_VALID; }

sockaddr_in MakeAddr(const uint8_t ip[4], uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr.s_addr, ip, 4);
  return a;
}

void ResetRecord(CvUDP_Instance* inst) {
  inst->localPort = inst->remotePort = inst->configuredRemotePort = inst->senderPort = 0;
  std::memset(inst->localIp, 0, 4);
  std::memset(inst->remoteIp, 0, 4);
  std::memset(inst->configuredRemoteIp, 0, 4);
  std::memset(inst->senderIp, 0, 4);
  std::memset(inst->allowedPeers, 0, sizeof inst->allowedPeers);
  inst->allowedPeerCount = 0;
  inst->mode = 0;
  inst->linkState = CVUDP_CLOSED;
  inst->connections = inst->datagramsSent = inst->datagramsReceived = 0;
  inst->foreignDropped = inst->badDropped = 0;
  inst->rxQueueDropped = inst->txQueueDropped = inst->gatewayDropped = 0;
  for (auto& n : inst->rxLostPerBus) n = 0;
  inst->badRecords = 0;
  inst->socketDropped = 0;
  inst->connectRequest = inst->connectSent = 0;
  inst->lastConnectTicks = 0;
  inst->lastStrangerTold = 0;
  inst->callersRefused = 0;
  inst->refusedByPeer = 0;
  inst->peerWatched = 0;
  inst->peerHeardTicks = 0;
  inst->lastProbeTicks = 0;
  inst->slot = nullptr;
  inst->blockHook = nullptr;
  inst->blockUser = 0;
  inst->traceHook = nullptr;
  inst->traceFlags = 0;
  inst->gatewayHook = nullptr;
  inst->gatewayUser = 0;
  inst->takesTransmitFrames = 0;
  inst->clockRate = 40000;
  inst->serverClockRate = 40000;
  inst->serverClock = inst->ownClockAtServer = 0;
  inst->perfAtServer = 0;
  inst->timestampCount = 0;
  std::memset(inst->sendBuffer, 0, sizeof inst->sendBuffer);
  CvUDP_Tftp& t = inst->tftp;
  t.state = CVUDP_TS_IDLE;
  t.done = 0;
  t.aborted = 0;
  t.serveRequests = 0;
  std::memset(t.localName, 0, sizeof t.localName);
  std::memset(t.remoteName, 0, sizeof t.remoteName);
  t.callback = nullptr;
  t.user = nullptr;
  t.now = t.deadline = 0;
  t.timeout = 40000;
  t.retries = 0;
  t.fileOpen = t.lastBlock = 0;
  t.doneGiven = 0;
  t.block = 0;
  t.fileSize = 0;
  t.transferred = 0;
  std::memset(t.date, 0, sizeof t.date);
  t.errorCode = 0;
  t.lastLength = 0;
  t.ownerPolls = 0;
  t.queuedCount = 0;
  t.queueDropped = 0;
  t.ownerTryLock = nullptr;
  t.ownerUnlock = nullptr;
  // The receive queue (5 MB) is not cleared: a slot is written whole before its index is published.
  inst->rxWrite = inst->rxRead = 0;
  std::memset(inst->txQueue, 0, sizeof inst->txQueue);
  inst->txWrite = inst->txRead = 0;
}

const char* TftpOpName(int op) {
  static const char* const names[] = {"NONE", "RRQ", "WRQ", "DATA", "ACK", "ERROR", "LIST", "DIR_ENTRY", "FIN",
                                      "DELETE", "WRQRQ"};
  return op >= 0 && op <= 10 ? names[op] : "?";
}

// Copies a zero-padded name field of a FILE_TR payload into a terminated text.
void FieldText(const uint8_t* payload, int n, int offset, int size, char* out) {
  int len = 0;
  while (len < size && offset + len < n && payload[offset + len] != 0 && len < 80) {
    uint8_t c = payload[offset + len];
    out[len] = c >= 32 && c < 127 ? char(c) : '?';
    ++len;
  }
  out[len] = 0;
}

void DescribeFirstBlock(const uint8_t* d, int length, char* out, int size) {
  out[0] = 0;
  if (length < 4) return;
  int type = d[0], n = Le16(d + 2);
  const uint8_t* p = d + 4;
  int avail = length - 4 < n ? length - 4 : n;
  char name[81];
  switch (type) {
    case CVUDP_HEADER: std::snprintf(out, size_t(size), "HEADER"); break;
    case CVUDP_STRING: std::snprintf(out, size_t(size), "STRING"); break;
    case CVUDP_COMMAND:
      std::snprintf(out, size_t(size), "COMMAND:%s", avail >= 1 ? CvUDP_CommandName(p[0]) : "?");
      if (avail >= 1 && std::strcmp(CvUDP_CommandName(p[0]), "?") == 0)
        std::snprintf(out, size_t(size), "COMMAND:?#%d?", p[0]);
      break;
    case CVUDP_CAN_MSG: std::snprintf(out, size_t(size), "CAN_MESSAGE"); break;
    case CVUDP_KLV_APP: std::snprintf(out, size_t(size), "KLV_APP"); break;
    default: {
      int op = avail >= 2 ? Le16(p) : 0;
      switch (op) {
        case 1:
        case 2:
          FieldText(p, avail, 16, 80, name);
          std::snprintf(out, size_t(size), "TFTP:%s \"%s\",%ld", TftpOpName(op), name,
                        long(avail >= 8 ? int32_t(Le32(p + 4)) : 0));
          break;
        case 3: std::snprintf(out, size_t(size), "TFTP:DATA[#%d,%d]", avail >= 4 ? Le16(p + 2) : 0, avail > 4 ? avail - 4 : 0); break;
        case 4: std::snprintf(out, size_t(size), "TFTP:ACK[#%d]", avail >= 4 ? Le16(p + 2) : 0); break;
        case 5: std::snprintf(out, size_t(size), "TFTP:ERROR[#%d]", avail >= 4 ? Le16(p + 2) : 0); break;
        case 6:
        case 9:
        case 10:
          FieldText(p, avail, 16, 80, name);
          std::snprintf(out, size_t(size), "TFTP:%s \"%s\"", TftpOpName(op), name);
          break;
        case 7:
          FieldText(p, avail, 22, 80, name);
          std::snprintf(out, size_t(size), "TFTP:DIR_ENTRY \"%s\"", name);
          break;
        default: std::snprintf(out, size_t(size), "TFTP:%s", TftpOpName(op)); break;
      }
    }
  }
}

void TraceDatagram(CvUDP_Instance* inst, int direction, const uint8_t ip[4], uint16_t port, const uint8_t* d,
                   int length) {
  CvUDP_TraceHook hook = inst->traceHook;
  if (!hook || inst->traceFlags == 0) return;
  double seconds = 0;
  if (inst->slot && inst->slot->perfFrequency > 0)
    seconds = double(Plat_PerfCounter() - inst->slot->perfAtConnect) / double(inst->slot->perfFrequency);
  char line[400];
  int len = std::snprintf(line, sizeof line, "CvUDP: %8.4lf %s %03d.%03d.%03d.%03d:%d", seconds,
                          direction == 7 ? "TX" : "RX", ip[0], ip[1], ip[2], ip[3], port);
  int width = 43;
  if (inst->traceFlags & 1) {
    width = 91;
    for (int i = 0; i < length && i < 16; ++i) len += std::snprintf(line + len, sizeof line - size_t(len), " %02x", d[i]);
    if (length > 16) len += std::snprintf(line + len, sizeof line - size_t(len), "..");
  }
  while (len < width) line[len++] = ' ';
  line[len] = 0;
  DescribeFirstBlock(d, length, line + len, int(sizeof line) - len);
  hook(inst, direction, line);
}

// Only the current peer may talk to an instance; see the header.
bool IsFromPeer(CvUDP_Instance* inst, const uint8_t ip[4], uint16_t port) {
  CriticalSectionGuard guard(cvLock);
  bool samePeer = SameIp(ip, inst->remoteIp) && port == inst->remotePort;
  // A client hears its remote before the link is up: the server's Timestamp is what brings it up.
  // That holds as well for a client that also takes callers (client and server bit), else it would
  // call its server for ever and drop every answer and frame.
  if (inst->mode & CVUDP_CLIENT) return samePeer;
  return samePeer && inst->linkState == CVUDP_CONNECTED;
}

bool IsAllowedCaller(const CvUDP_Instance* inst, const uint8_t ip[4]) {
  if (!IsZeroIp(inst->configuredRemoteIp) && SameIp(ip, inst->configuredRemoteIp)) return true;
  for (int i = 0; i < inst->allowedPeerCount; ++i)
    if (SameIp(ip, inst->allowedPeers[i])) return true;
  return false;
}

// A linked server keeps its peer against every other host. The peer's own host calling from a new
// port is that peer come back (a tool restarted, a client that vanished without DISCONNECT and
// opened a new socket): UDP never says that the old port is gone, so it takes the link over.
bool MayConnect(CvUDP_Instance* inst, const uint8_t ip[4]) {
  if (!(inst->mode & CVUDP_SERVER) || !IsAllowedCaller(inst, ip)) return false;
  if (inst->linkState != CVUDP_CONNECTED) return true;
  CriticalSectionGuard guard(cvLock);
  return SameIp(ip, inst->remoteIp);
}

// A server without that caller as its peer tells an allowed caller that sends it frames or lines so
// (DISCONNECT): a client whose server was restarted connects anew instead of talking into the void.
// At most once a second, and never to an address the server would not take a CONNECT from.
void TellNotLinked(CvUDP_Instance* inst, const uint8_t ip[4], uint16_t port) {
  if (!(inst->mode & CVUDP_SERVER) || (inst->mode & CVUDP_CLIENT)) return;
  uint32_t now = TIM_Read10msTicks();
  if (!IsAllowedCaller(inst, ip) || (inst->lastStrangerTold && now - inst->lastStrangerTold < 100)) return;
  inst->lastStrangerTold = now ? now : 1;
  if (inst->linkState == CVUDP_CONNECTED) {
    // Refused because another host holds the link: the log says who asked and who holds it.
    uint8_t held[4];
    uint16_t heldPort;
    {
      CriticalSectionGuard guard(cvLock);
      std::memcpy(held, inst->remoteIp, 4);
      heldPort = inst->remotePort;
    }
    ++inst->callersRefused;
    LogMessage(LOG_WARNING, "CvUDP Server: refused %d.%d.%d.%d:%d, the link is held by %d.%d.%d.%d:%d .", ip[0], ip[1],
               ip[2], ip[3], port, held[0], held[1], held[2], held[3], heldPort);
  }
  // The local address and port change on the owner's thread (a peer adopted, a new connect) under
  // the link's lock: they are read under it here, on the receive thread.
  CriticalSectionGuard guard(cvLock);
  uint8_t block[24] = {CVUDP_COMMAND, 0, 20, 0, CVUDP_CMD_DISCONNECT, 0, 0, 4};
  PutLe32(block + 8, IpToParam(inst->localIp));
  PutLe32(block + 12, inst->localPort);
  PutLe32(block + 16, IpToParam(ip));
  PutLe32(block + 20, port);
  if (!inst->slot || inst->slot->sock < 0) return;
  sockaddr_in to = MakeAddr(ip, port);
  if (sendto(inst->slot->sock, block, sizeof block, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof block))
    ++inst->datagramsSent;
}

bool IsConnectCommand(const uint8_t* payload, int n) {
  return n == 20 && payload[0] == CVUDP_CMD_CONNECT && payload[3] == 4;
}

void HandleCommand(CvUDP_Instance* inst, const uint8_t* p, int n, const uint8_t srcIp[4], uint16_t srcPort) {
  int code = p[0], a = p[1], count = p[3];
  uint32_t param[4] = {0, 0, 0, 0};
  for (int i = 0; i < count && i < 4 && 4 + 4 * i + 4 <= n; ++i) param[i] = Le32(p + 4 + 4 * i);
  switch (code) {
    case CVUDP_CMD_CONNECT:
      // A client stays a client whoever calls it; a server takes the caller's real address.
      if (!(inst->mode & CVUDP_SERVER) || count != 4) return;
      {
        // The peer of a link that is up asks whether this side is still there: it is answered, and
        // the link goes on as it was.
        bool again, takenOver;
        uint16_t oldPort;
        {
          CriticalSectionGuard guard(cvLock);
          bool up = inst->linkState == CVUDP_CONNECTED;
          again = up && SameIp(srcIp, inst->remoteIp) && srcPort == inst->remotePort;
          takenOver = up && !again;
          oldPort = inst->remotePort;
          std::memcpy(inst->remoteIp, srcIp, 4);
          inst->remotePort = srcPort;
        }
        inst->connectRequest = 0;
        inst->linkState = CVUDP_CONNECTED;
        if (takenOver)
          LogMessage(LOG_INFO, "CvUDP Server: %d.%d.%d.%d:%d takes the link over from its port %d .", srcIp[0], srcIp[1],
                     srcIp[2], srcIp[3], srcPort, oldPort);
        if (!again) {
          ++inst->connections;
          LogMessage(LOG_INFO, "CvUDP Server: Connected by %d.%d.%d.%d:%d .", srcIp[0], srcIp[1], srcIp[2], srcIp[3],
                     srcPort);
        }
      }
      if (a == 0) CvUDP_SendTimestamp(inst);
      return;
    case CVUDP_CMD_DISCONNECT: {
      if (inst->linkState == CVUDP_CLOSED) return;
      const uint8_t* ip = inst->remoteIp;
      int port = inst->remotePort;
      if (inst->mode & CVUDP_SERVER) {
        inst->connectRequest = 0;
        inst->linkState = CVUDP_CLOSED;
        LogMessage(LOG_INFO, "CvUDP Server disconnected from %d.%d.%d.%d:%d .", ip[0], ip[1], ip[2], ip[3], port);
        CriticalSectionGuard guard(cvLock);
        std::memcpy(inst->remoteIp, inst->configuredRemoteIp, 4);
        inst->remotePort = inst->configuredRemotePort;
      } else {
        // Told while calling: the server is held by another peer (or not linked to this one).
        if (inst->linkState != CVUDP_CONNECTED) ++inst->refusedByPeer;
        inst->linkState = CVUDP_CONNECTING;
        inst->timestampCount = 0;
        inst->connectRequest = 1;
        inst->lastConnectTicks = TIM_Read10msTicks();
        inst->connectSent = 0;   // the next service calls the server again at once
        inst->peerWatched = 0;
        LogMessage(LOG_INFO, "CvUDP Client disconnected BY SERVER, %d.%d.%d.%d:%d !", ip[0], ip[1], ip[2], ip[3],
                   port);
      }
      return;
    }
    case CVUDP_CMD_TIMESTAMP: {
      if (!(inst->mode & CVUDP_CLIENT) || count != 4) return;
      bool wasUp = inst->linkState == CVUDP_CONNECTED;
      if (!wasUp) inst->timestampCount = 0;
      inst->connectRequest = 0;
      // A rate of 0 or less would divide the time stamps of every later frame by nothing.
      if (int32_t(param[0]) > 0) inst->serverClockRate = int32_t(param[0]);
      inst->serverClock = param[1];
      inst->ownClockAtServer = CvUDP_GetTicks(inst);
      inst->perfAtServer = Plat_PerfCounter();
      int stamps = ++inst->timestampCount;
      // The link is up only once the server's clock is in: whoever sees it up (another thread
      // looking at the state) finds the clock the frames are stamped with.
      if (!wasUp) {
        ++inst->connections;
        inst->peerHeardTicks = TIM_Read10msTicks();
        inst->lastProbeTicks = inst->peerHeardTicks;
      }
      inst->peerWatched = 1;
      inst->linkState = CVUDP_CONNECTED;
      if (stamps == 1)
        LogMessage(LOG_INFO, "CvUDP Server reports t=%ld, f=%ld Hz .", long(int32_t(param[1])),
                   long(int32_t(param[0])));
      return;
    }
    default: return;
  }
}

// Bus index of a received record as the frame will carry it (bits 30-31 of its id).
int RecordBus(uint32_t lengthAndFlags) { return (lengthAndFlags & CVUDP_REC_BUS_LO) ? 3 : 2; }

void CountLostRecord(CvUDP_Instance* inst, uint32_t lengthAndFlags) {
  inst->rxLostPerBus[RecordBus(lengthAndFlags)].fetch_add(1, std::memory_order_relaxed);
}

// Returns true when something of the block was refused.
bool StoreCanRecords(CvUDP_Instance* inst, const uint8_t* p, int n, bool fromPeer) {
  if (n % CVUDP_RECORD_SIZE != 0) {
    // The whole block goes; its complete records are frames lost on their buses.
    for (int off = 0; off + CVUDP_RECORD_SIZE <= n; off += CVUDP_RECORD_SIZE) {
      uint32_t lf = Le32(p + off + 4);
      if (lf & CVUDP_REC_TRANSMIT) continue;
      ++inst->badRecords;
      CountLostRecord(inst, lf);
    }
    return true;
  }
  bool refused = false;
  for (int off = 0; off < n; off += CVUDP_RECORD_SIZE) {
    const uint8_t* rec = p + off;
    uint32_t id = Le32(rec), lf = Le32(rec + 4), ts = Le32(rec + 8);
    int length = int(lf & 0xFF);
    if (length > 64) {
      refused = true;
      ++inst->badRecords;
      if (!(lf & CVUDP_REC_TRANSMIT)) CountLostRecord(inst, lf);
      continue;
    }
    bool fd = (lf & CVUDP_REC_FD) != 0;
    if (!fd && length > 8) length = 8;
    CanFrame f{};
    f.timeStamp = ts;
    f.length = uint8_t(length);
    if (lf & CVUDP_REC_REMOTE) {
      f.remote = 1;
      f.flags |= CANFRAME_FLAG_REMOTE;
    }
    if (fd) f.flags |= CANFRAME_FLAG_FD;
    if (lf & CVUDP_REC_BRS) f.flags |= CANFRAME_FLAG_BRS;
    std::memcpy(f.data, rec + 12, size_t(length));
    if (lf & CVUDP_REC_TRANSMIT) {
      // Frames for a real local bus go out only in an enabled gateway with a checked peer; a
      // server that is itself the only node behind the link receives them from that peer.
      bool checked = fromPeer && (inst->mode & CVUDP_SERVER) && inst->linkState == CVUDP_CONNECTED;
      if (!checked || (!inst->gatewayHook && !inst->takesTransmitFrames)) {
        ++inst->gatewayDropped;
        continue;
      }
      if (inst->gatewayHook) {
        f.id = (id & 0x3FFFFFFF) | ((lf & CVUDP_REC_BUS_LO) ? 0x40000000u : 0) | ((lf & CVUDP_REC_BUS_HI) ? 0x80000000u : 0);
        if (f.id & CANID_EXTENDED) f.flags |= CANFRAME_FLAG_EXTENDED;
        inst->gatewayHook(inst, inst->gatewayUser, &f);
        continue;
      }
      id &= 0x3FFFFFFF;   // the bus comes from the record's flags, as for a received frame
    }
    f.id = id | 0x80000000u | ((lf & CVUDP_REC_BUS_LO) ? 0x40000000u : 0);
    if (f.id & CANID_EXTENDED) f.flags |= CANFRAME_FLAG_EXTENDED;
    // Single producer: only this thread moves the write index; the consumer only the read index.
    uint32_t w = inst->rxWrite.load(std::memory_order_relaxed);
    if (w - inst->rxRead.load(std::memory_order_acquire) >= uint32_t(CVUDP_RX_QUEUE_SIZE)) {
      ++inst->rxQueueDropped;
      CountLostRecord(inst, lf);
      continue;
    }
    inst->rxQueue[w % CVUDP_RX_QUEUE_SIZE] = f;
    inst->rxWrite.store(w + 1, std::memory_order_release);
  }
  return refused;
}

// Returns true when the block, or part of it, was refused.
bool DispatchBlock(CvUDP_Instance* inst, int type, const uint8_t* payload, int n, bool fromPeer,
                   const uint8_t srcIp[4], uint16_t srcPort) {
  uint32_t consumed = 0;
  switch (type) {
    case CVUDP_STRING: {
      char text[CVUDP_MAX_RX_PAYLOAD + 1];
      std::memcpy(text, payload, size_t(n));
      text[n] = 0;
      if (inst->blockHook) inst->blockHook(inst, inst->blockUser, type, n, reinterpret_cast<const uint8_t*>(text));
      return false;
    }
    case CVUDP_COMMAND:
      if (n < 4 || (n - 4) % 4 != 0 || payload[3] != (n - 4) / 4) return true;
      if (inst->blockHook) consumed = inst->blockHook(inst, inst->blockUser, type, n, payload);
      if (!(consumed & 0x10000)) HandleCommand(inst, payload, n, srcIp, srcPort);
      return false;
    case CVUDP_CAN_MSG:
      if (inst->blockHook) inst->blockHook(inst, inst->blockUser, type, n, payload);
      return StoreCanRecords(inst, payload, n, fromPeer);
    default:
      if (inst->blockHook) consumed = inst->blockHook(inst, inst->blockUser, type, n, payload);
      if (!(consumed & 0x10000) && type != CVUDP_KLV_APP) CvUDP_TftpReceive(inst, payload, n);
      return false;
  }
}

// The kernel reports with each datagram how many it has dropped on this socket so far (full
// receive buffer): those are frames lost before the link could see them.
void NoteSocketDrops(CvUDP_Instance* inst, const msghdr& msg) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL || c->cmsg_len < CMSG_LEN(sizeof(uint32_t))) continue;
    uint32_t total;
    std::memcpy(&total, CMSG_DATA(c), sizeof total);
    inst->socketDropped.store(total, std::memory_order_relaxed);
  }
}

// Datagrams taken from the socket with one system call while it holds that many: at tens of
// thousands of datagrams a second a call per datagram (and a poll before each) costs the receive
// thread more than the work on them, and a thread that falls behind lets the socket overflow.
constexpr int kRxBatch = 16;

struct RxBatch {
  uint8_t data[kRxBatch][kRxBufferSize];
  sockaddr_in from[kRxBatch];
  alignas(cmsghdr) uint8_t control[kRxBatch][CMSG_SPACE(sizeof(uint32_t))];
  iovec iov[kRxBatch];
  mmsghdr msgs[kRxBatch];
};

// Takes what the socket holds, at most one batch, without waiting; the count, 0 when it was empty.
int ReceiveBatch(int sock, RxBatch& b) {
  for (int i = 0; i < kRxBatch; ++i) {
    b.iov[i] = iovec{b.data[i], size_t(kRxBufferSize)};
    msghdr& msg = b.msgs[i].msg_hdr;
    msg = msghdr{};
    msg.msg_name = &b.from[i];
    msg.msg_namelen = sizeof b.from[i];
    msg.msg_iov = &b.iov[i];
    msg.msg_iovlen = 1;
    msg.msg_control = b.control[i];
    msg.msg_controllen = sizeof b.control[i];
    b.msgs[i].msg_len = 0;
  }
  int n = recvmmsg(sock, b.msgs, kRxBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  return n > 0 ? n : 0;
}

void HandleReceived(CvUDP_Instance* inst, RxBatch& b, int i) {
  const msghdr& msg = b.msgs[i].msg_hdr;
  NoteSocketDrops(inst, msg);
  int n = int(b.msgs[i].msg_len);
  if (n <= 0) return;
  if (n > kRxBufferSize || (msg.msg_flags & MSG_TRUNC)) {
    // Longer than anything a sender may put into one datagram: refused whole.
    ++inst->datagramsReceived;
    ++inst->badDropped;
    return;
  }
  uint8_t ip[4];
  std::memcpy(ip, &b.from[i].sin_addr.s_addr, 4);
  CvUDP_HandleDatagram(inst, ip, ntohs(b.from[i].sin_port), b.data[i], n);
}

void RxThread(CvUDP_SocketSlot* slot) {
  static RxBatch batches[kSlots];
  RxBatch& batch = batches[slot - slots];
  using Clock = std::chrono::steady_clock;
  constexpr auto kServicePeriod = std::chrono::milliseconds(10);
  // The service runs on its own deadline: a sender that never pauses (a flood from anyone, or
  // just a busy peer) must not keep CONNECT or the transmit queue waiting. A quiet link keeps the
  // pace of one service per 10 ms.
  Clock::time_point nextService = Clock::now() + kServicePeriod;
  while (!slot->exitRequest.load(std::memory_order_acquire)) {
    CvUDP_Instance* inst = slot->owner;
    Clock::time_point now = Clock::now();
    if (now >= nextService) {
      CvUDP_Service(inst);
      nextService = now + kServicePeriod;
      continue;
    }
    // While datagrams keep coming they are taken in batches, in the order they arrived; the thread
    // waits in poll only once the socket is empty.
    int got = ReceiveBatch(slot->sock, batch);
    if (got > 0) {
      for (int i = 0; i < got; ++i) HandleReceived(inst, batch, i);
      continue;
    }
    int waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextService - now).count()) + 1;
    pollfd pfd{slot->sock, POLLIN, 0};
    int r = poll(&pfd, 1, waitMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    if (!(pfd.revents & POLLIN)) {
      // An error condition without data would wake the poll at once for ever: wait out the period.
      std::this_thread::sleep_until(nextService);
      continue;
    }
  }
  slot->threadEnded.store(true, std::memory_order_release);
}
}  // namespace

void CvUDP_Init(CvUDP_Instance* inst) {
  if (!inst) return;
  if (IsValid(inst)) {
    CvUDP_TftpClearFileCallback(inst);
    CvUDP_Close(inst);
  }
  CvUDP_SocketSlot* slot = inst->slot;
  ResetRecord(inst);
  // The socket slot stays with its instance for the whole run.
  inst->slot = slot;
  inst->valid = CVUDP_VALID;
}

void CvUDP_Exit(CvUDP_Instance* inst) {
  if (!IsValid(inst)) return;
  CvUDP_TftpClearFileCallback(inst);
  CvUDP_Close(inst);
  inst->valid = 0;
}

int CvUDP_Open(CvUDP_Instance* inst, int mode, const uint8_t remoteIp[4], uint16_t remotePort,
               const uint8_t localIp[4], uint16_t localPort) {
  if (!IsValid(inst)) return 0;
  CvUDP_Close(inst);
  inst->mode = mode;
  std::memcpy(inst->remoteIp, remoteIp, 4);
  std::memcpy(inst->configuredRemoteIp, remoteIp, 4);
  inst->remotePort = inst->configuredRemotePort = remotePort;
  std::memcpy(inst->localIp, localIp, 4);
  inst->localPort = localPort;
  inst->connectRequest = 0;
  inst->connectSent = 0;
  inst->serverClockRate = inst->clockRate;
  inst->timestampCount = 0;
  inst->rxRead.store(0);
  inst->rxWrite.store(0);
  if (!inst->rxQueueTaken) {
    // The receive queue's memory is taken here, once, and not page by page as the first 64 Ki
    // frames arrive: the tool's size stays the same from send to send.
    std::fill(std::begin(inst->rxQueue), std::end(inst->rxQueue), CanFrame{});
    inst->rxQueueTaken = true;
  }
  if (!(mode & (CVUDP_CLIENT | CVUDP_SERVER))) return 1;
  if (mode & CVUDP_CLIENT) {
    inst->linkState = CVUDP_CONNECTING;
    inst->connectRequest = 1;
  }
  int result = CvUDP_Connect(inst);
  if (!result) {
    inst->linkState = CVUDP_CLOSED;
    inst->connectRequest = 0;
  }
  return result;
}

void CvUDP_Close(CvUDP_Instance* inst) {
  if (!inst) return;
  if (inst->linkState == CVUDP_CONNECTED) {
    inst->linkState = CVUDP_DISCONNECTING;
    CvUDP_SendCommand(inst, CVUDP_CMD_DISCONNECT, 0, 0, IpToParam(inst->localIp), inst->localPort,
                      IpToParam(inst->remoteIp), inst->remotePort);
  }
  CvUDP_Disconnect(inst);
  inst->connectRequest = 0;
  inst->peerWatched = 0;
  inst->linkState = CVUDP_CLOSED;
  CriticalSectionGuard guard(cvLock);
  std::memcpy(inst->remoteIp, inst->configuredRemoteIp, 4);
  inst->remotePort = inst->configuredRemotePort;
}

int CvUDP_Connect(CvUDP_Instance* inst) {
  if (!inst) return 0;
  lockCreated.store(true);
  CriticalSectionGuard guard(cvLock);
  CvUDP_SocketSlot* slot = nullptr;
  for (auto& s : slots)
    if (s.owner == inst) slot = &s;
  if (!slot)
    for (auto& s : slots)
      if (!s.owner) {
        slot = &s;
        slot->owner = inst;
        slot->sock = -1;
        break;
      }
  if (!slot) {
    LogMessage(LOG_WARNING, "CvUDP_Connect: All instances are occupied !");
    return 0;
  }
  inst->slot = slot;
  slot->perfFrequency = Plat_PerfFrequency();
  slot->perfAtConnect = Plat_PerfCounter();
  if (IsZeroIp(inst->localIp) && !CvUDP_GetOwnIP(inst->localIp)) {
    LogMessage(LOG_WARNING, "CvUDP_Connect: Couldn't retrieve 'my' IP !");
    return 0;
  }
  const uint8_t* l = inst->localIp;
  const uint8_t* r = inst->remoteIp;
  LogMessage(LOG_INFO, "CvUDP_Connect: Using local IP %d.%d.%d.%d, port %d to access remote %d.%d.%d.%d:%d.", l[0],
             l[1], l[2], l[3], inst->localPort, r[0], r[1], r[2], r[3], inst->remotePort);
  if (slot->sock < 0) {
    slot->sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    slot->boundPort = 0;
    if (slot->sock < 0) {
      LogMessage(LOG_WARNING, "CvUDP_Connect: socket() failed !");
      return 0;
    }
    // Room for a few hundred milliseconds of four fully loaded buses while the receive thread waits
    // for the processor. Where the program has the right, past the system's maximum for every
    // socket; else the kernel caps it at that maximum.
    int size = 8 << 20;
    if (setsockopt(slot->sock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      setsockopt(slot->sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int on = 1;
    setsockopt(slot->sock, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  }
  if (slot->boundPort != inst->localPort) {
    sockaddr_in a = MakeAddr(inst->localIp, inst->localPort);
    if (bind(slot->sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      LogMessage(LOG_WARNING, "CvUDP_Connect: bind(port=%d) failed (\"%s\") !", inst->localPort, std::strerror(errno));
      if (slot->thread.joinable()) {
        // The receive thread polls this socket: it stays open and bound where it was (a bound
        // socket takes no second port), and the link keeps hearing that port.
        LogMessage(LOG_WARNING, "CvUDP_Connect: the link stays on port %d.", slot->boundPort);
        inst->localPort = uint16_t(slot->boundPort);
        return 0;
      }
      close(slot->sock);
      slot->sock = -1;
      slot->boundPort = 0;
      return 0;
    }
    slot->boundPort = inst->localPort;
  }
  if (!slot->thread.joinable()) {
    slot->exitRequest.store(false);
    slot->threadEnded.store(false);
    slot->thread = std::thread(RxThread, slot);
  }
  return 1;
}

void CvUDP_Disconnect(CvUDP_Instance* inst) {
  if (!inst || !inst->slot) return;
  CvUDP_SocketSlot* slot = inst->slot;
  if (slot->thread.joinable()) {
    slot->exitRequest.store(true, std::memory_order_release);
    slot->thread.join();
  }
  CriticalSectionGuard guard(cvLock);
  if (slot->sock >= 0) close(slot->sock);
  slot->sock = -1;
  slot->boundPort = 0;
}

void CvUDP_ReleaseSlot(CvUDP_Instance* inst) {
  if (!inst || !inst->slot) return;
  CvUDP_Close(inst);   // stops the receive thread and closes the socket
  CriticalSectionGuard guard(cvLock);
  if (inst->slot->owner == inst) inst->slot->owner = nullptr;
  inst->slot = nullptr;
}

int CvUDP_Send(CvUDP_Instance* inst, const uint8_t* data, int length) {
  if (!inst || !lockCreated.load() || !inst->slot || length < 0) return 0;
  int result = 0;
  {
    CriticalSectionGuard guard(cvLock);
    CvUDP_SocketSlot* slot = inst->slot;
    if (slot->sock < 0) {
      LogMessage(LOG_WARNING, "CvUDP_Send: socket not 'connected' !");
      return 0;
    }
    sockaddr_in to = MakeAddr(inst->remoteIp, inst->remotePort);
    ssize_t sent = sendto(slot->sock, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) {
      LogMessage(LOG_WARNING, "UDP_Send: sendto failed, error code %d !", errno);
    } else {
      result = 1;
      ++inst->datagramsSent;
      TraceDatagram(inst, 7, inst->remoteIp, inst->remotePort, data, length);
      if (sent != length) LogMessage(LOG_WARNING, "CvUDP_Send: sendto only sent %d instead of %d bytes !", int(sent), length);
    }
  }
  if (TraceHist_GetFilter() & TRACE_CVUDP_TRAFFIC) TraceHist_AddDatagram(TRACE_DGRAM_CVUDP | TRACE_DGRAM_SENT, data, length);
  return result;
}

int CvUDP_SendBlock(CvUDP_Instance* inst, int type, const void* payload, int n) {
  if (!inst) return 0;
  if (n < 0 || n > CVUDP_MAX_BLOCK_SIZE || (n > 0 && !payload)) {
    LogMessage(LOG_INFO, "CvUDP SendBlock: illegal size (%d)", n);
    return 0;
  }
  // The send buffer is shared by the caller's thread and the receive thread.
  CriticalSectionGuard guard(cvLock);
  uint8_t* b = inst->sendBuffer;
  b[0] = uint8_t(type);
  b[1] = 0;
  PutLe16(b + 2, uint16_t(n));
  if (n > 0) std::memcpy(b + 4, payload, size_t(n));
  return CvUDP_Send(inst, b, 4 + n);
}

int CvUDP_MaxBlockSize(CvUDP_Instance*) { return CVUDP_MAX_BLOCK_SIZE; }

int CvUDP_SendCommand(CvUDP_Instance* inst, int code, int a, int b, uint32_t p1, uint32_t p2, uint32_t p3,
                      uint32_t p4) {
  uint8_t cmd[20];
  cmd[0] = uint8_t(code);
  cmd[1] = uint8_t(a);
  cmd[2] = uint8_t(b);
  cmd[3] = 4;
  PutLe32(cmd + 4, p1);
  PutLe32(cmd + 8, p2);
  PutLe32(cmd + 12, p3);
  PutLe32(cmd + 16, p4);
  return CvUDP_SendBlock(inst, CVUDP_COMMAND, cmd, sizeof cmd);
}

int CvUDP_SendTimestamp(CvUDP_Instance* inst) {
  return CvUDP_SendCommand(inst, CVUDP_CMD_TIMESTAMP, 16, 0, uint32_t(inst->clockRate), CvUDP_GetTicks(inst), 0, 0);
}

int CvUDP_SendBitTiming(CvUDP_Instance* inst, int bus, int bitRate, int p2, int p3) {
  return CvUDP_SendCommand(inst, CVUDP_CMD_CAN_BIT_TIMING, 2, bus, uint32_t(bitRate), uint32_t(p2), uint32_t(p3), 0);
}

int CvUDP_SetBaudrate(CvUDP_Instance* inst, int bus, int bitRate) { return CvUDP_SendBitTiming(inst, bus, bitRate, -1, -1); }

void CvUDP_SetBlockHook(CvUDP_Instance* inst, CvUDP_BlockHook hook, intptr_t user) {
  if (!IsValid(inst)) return;
  inst->blockHook = hook;
  inst->blockUser = user;
}

void CvUDP_SetTraceHook(CvUDP_Instance* inst, int traceFlags, CvUDP_TraceHook hook) {
  if (!IsValid(inst)) return;
  inst->traceFlags = traceFlags;
  inst->traceHook = hook;
}

void CvUDP_SetGatewayHook(CvUDP_Instance* inst, CvUDP_GatewayHook hook, intptr_t user) {
  if (!IsValid(inst)) return;
  inst->gatewayHook = hook;
  inst->gatewayUser = user;
}

void CvUDP_TakeTransmitFrames(CvUDP_Instance* inst, int on) {
  if (IsValid(inst)) inst->takesTransmitFrames = on ? 1 : 0;
}

void CvUDP_SetAllowedPeers(CvUDP_Instance* inst, const uint8_t (*addresses)[4], int count) {
  if (!IsValid(inst)) return;
  if (count < 0 || !addresses) count = 0;
  if (count > CVUDP_MAX_ALLOWED_PEERS) count = CVUDP_MAX_ALLOWED_PEERS;
  CriticalSectionGuard guard(cvLock);
  for (int i = 0; i < count; ++i) std::memcpy(inst->allowedPeers[i], addresses[i], 4);
  inst->allowedPeerCount = count;
}

int CvUDP_ParseAddressList(const char* text, uint8_t (*addresses)[4], int max) {
  int count = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p && count < max) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    char item[48];
    int len = 0;
    while (*p && *p != ',') {
      if (len < int(sizeof item) - 1) item[len++] = *p;
      ++p;
    }
    while (len > 0 && item[len - 1] == ' ') --len;
    item[len] = 0;
    in_addr a{};
    if (inet_pton(AF_INET, item, &a) == 1) std::memcpy(addresses[count++], &a.s_addr, 4);
  }
  return count;
}

namespace {
void AdoptAddress(CvUDP_Instance* inst, const uint8_t ip[4], uint16_t port) {
  bool relink = inst->localIp[0] == 0;
  {
    CriticalSectionGuard guard(cvLock);
    inst->remotePort = port;
    if (port == 51234 && (inst->localPort == 55556 || inst->localPort == 55557)) inst->localPort = 51234;
    std::memcpy(inst->remoteIp, ip, 4);
  }
  if (relink || inst->linkState != CVUDP_CONNECTED) CvUDP_Connect(inst);
  inst->peerWatched = 0;   // a peer taken this way was never asked whether it answers a CONNECT
  inst->connectRequest = 0;
  inst->linkState = CVUDP_CONNECTED;
}
}  // namespace

void CvUDP_AdoptSender(CvUDP_Instance* inst) {
  if (!IsValid(inst)) return;
  uint8_t ip[4];
  uint16_t port;
  CvUDP_GetSender(inst, ip, &port);
  AdoptAddress(inst, ip, port);
}

int CvUDP_AdoptPeer(CvUDP_Instance* inst, const uint8_t ip[4], uint16_t port) {
  if (!IsValid(inst)) return 0;
  uint16_t oldPort;
  {
    CriticalSectionGuard guard(cvLock);
    if (SameIp(inst->remoteIp, ip) && inst->remotePort == port) return 0;
    oldPort = SameIp(inst->remoteIp, ip) && inst->linkState == CVUDP_CONNECTED ? inst->remotePort : 0;
  }
  if (oldPort)
    LogMessage(LOG_INFO, "CvUDP Server: %d.%d.%d.%d:%d takes the link over from its port %d .", ip[0], ip[1], ip[2],
               ip[3], port, oldPort);
  AdoptAddress(inst, ip, port);
  return 1;
}

void CvUDP_GetSender(CvUDP_Instance* inst, uint8_t ip[4], uint16_t* port) {
  CriticalSectionGuard guard(cvLock);
  std::memcpy(ip, inst->senderIp, 4);
  *port = inst->senderPort;
}

uint32_t CvUDP_GetTicks(CvUDP_Instance* inst) {
  int64_t now = Plat_NowNs();
  int64_t base = clockBaseNs.load();
  // One time base for all instances; a clock that went back (a switch to virtual time) starts it anew.
  if (base < 0 || now < base) {
    clockBaseNs.store(now);
    base = now;
  }
  int64_t rate = inst && inst->clockRate > 0 ? inst->clockRate : 40000;
  return uint32_t(((now - base) / 1000) * rate / 1'000'000);
}

void CvUDP_HandleDatagram(CvUDP_Instance* inst, const uint8_t srcIp[4], uint16_t srcPort, const uint8_t* data,
                          int length) {
  if (!IsValid(inst) || !data || length <= 0) return;
  bool fromPeer;
  {
    // One pass through the lock per datagram: the sender sends under it too.
    CriticalSectionGuard guard(cvLock);
    std::memcpy(inst->senderIp, srcIp, 4);
    inst->senderPort = srcPort;
    fromPeer = IsFromPeer(inst, srcIp, srcPort);
  }
  if (fromPeer) inst->peerHeardTicks.store(TIM_Read10msTicks(), std::memory_order_relaxed);
  ++inst->datagramsReceived;
  TraceDatagram(inst, 6, srcIp, srcPort, data, length);
  bool foreign = false, bad = false, foreignData = false;
  int pos = 0;
  bool pending = false;
  uint8_t header[4];
  while (pos < length || pending) {
    int type, n;
    if (pending) {
      type = header[0];
      n = Le16(header + 2);
      pending = false;
    } else {
      if (length - pos < 4) {
        bad = true;
        break;
      }
      type = data[pos];
      n = Le16(data + pos + 2);
      pos += 4;
    }
    // A bad header costs its own four bytes; the next four are read as a header.
    if (type < 1 || type > 10 || n < 1 || n > CVUDP_MAX_RX_PAYLOAD) {
      bad = true;
      continue;
    }
    if (n > length - pos) {
      bad = true;
      break;
    }
    const uint8_t* payload = data + pos;
    pos += n;
    if (type == CVUDP_HEADER) {
      if (n < 4) {
        bad = true;
        continue;
      }
      std::memcpy(header, payload, 4);
      pending = true;
      continue;
    }
    if (!fromPeer) {
      // A command-port line that opens a session may come from a new sender, but only from one
      // that could also CONNECT; the block hook then adopts it as the peer.
      bool opensSession = type == CVUDP_KLV_APP && n > 8 &&
                          (std::memcmp(payload, "!connect!", 9) == 0 ||
                           (n >= 11 && std::memcmp(payload, "!comp_date!", 11) == 0));
      bool calls = opensSession || (type == CVUDP_COMMAND && IsConnectCommand(payload, n));
      if (calls && MayConnect(inst, srcIp)) {
        fromPeer = true;
      } else {
        foreign = true;
        foreignData = foreignData || calls || type == CVUDP_CAN_MSG || type == CVUDP_KLV_APP;
        continue;
      }
    }
    if (DispatchBlock(inst, type, payload, n, fromPeer, srcIp, srcPort)) bad = true;
  }
  if (foreign) ++inst->foreignDropped;
  if (foreignData) TellNotLinked(inst, srcIp, srcPort);
  if (bad) ++inst->badDropped;
}

namespace {
int SendConnect(CvUDP_Instance* inst) {
  return CvUDP_SendCommand(inst, CVUDP_CMD_CONNECT, 0, 254, IpToParam(inst->localIp), inst->localPort,
                           IpToParam(inst->remoteIp), inst->remotePort);
}

// UDP tells nobody that a server has gone: a client whose server fell silent asks it, and gives the
// link up when not even that is answered. A server that sends anything is there; one that is only
// quiet answers the question with a Timestamp.
std::atomic<uint32_t> serverQuestionTicks{500};

void WatchServer(CvUDP_Instance* inst, uint32_t now) {
  constexpr uint32_t kGiveUpAfter = 1500;   // 10 ms ticks
  const uint32_t askAfter = serverQuestionTicks.load(std::memory_order_relaxed);
  uint32_t heard = inst->peerHeardTicks.load(std::memory_order_relaxed);
  if (now < heard || now < inst->lastProbeTicks) {
    // The tick count started anew (the terminal's reset): so does the silence.
    inst->peerHeardTicks.store(now, std::memory_order_relaxed);
    inst->lastProbeTicks = now;
    return;
  }
  uint32_t silent = now - heard;
  if (silent >= kGiveUpAfter) {
    inst->peerWatched = 0;
    inst->timestampCount = 0;
    inst->connectRequest = 1;
    inst->connectSent = 0;   // the next service calls the server at once
    inst->lastConnectTicks = now;
    const uint8_t* ip = inst->remoteIp;
    LogMessage(LOG_INFO, "CvUDP Client: no answer from server %d.%d.%d.%d:%d for %d s, calling it again .", ip[0],
               ip[1], ip[2], ip[3], inst->remotePort, int(silent / 100));
    inst->linkState = CVUDP_CONNECTING;
    return;
  }
  if (silent >= askAfter && now - inst->lastProbeTicks >= askAfter) {
    SendConnect(inst);
    inst->lastProbeTicks = now;
  }
}
}  // namespace

void CvUDP_SetServerQuestionTicks(uint32_t ticks) { serverQuestionTicks.store(ticks ? ticks : 1, std::memory_order_relaxed); }

void CvUDP_Service(CvUDP_Instance* inst) {
  if (!IsValid(inst)) return;
  uint32_t now = TIM_Read10msTicks();
  if (inst->txWrite.load(std::memory_order_acquire) != inst->txRead.load(std::memory_order_relaxed))
    CvUDP_FlushTxQueue(inst);
  if ((inst->mode & CVUDP_CLIENT) && inst->connectRequest &&
      (!inst->connectSent || now >= inst->lastConnectTicks + 500 || now < inst->lastConnectTicks)) {
    if (SendConnect(inst)) inst->linkState = CVUDP_CONNECTING;
    inst->lastConnectTicks = now;
    inst->connectSent = 1;
  }
  if ((inst->mode & CVUDP_CLIENT) && inst->peerWatched && inst->linkState == CVUDP_CONNECTED) WatchServer(inst, now);
  if (inst->linkState == CVUDP_CONNECTED) CvUDP_TftpServiceStep(inst);
}

int CvUDP_SendCanFrame(CvUDP_Instance* inst, int, uint32_t flagBits, CanFrame* frame) {
  if (!inst || !frame) return 0;
  uint8_t rec[CVUDP_RECORD_SIZE] = {};
  int length = frame->length > 64 ? 64 : frame->length;
  uint32_t flags = uint32_t(length) | flagBits;
  if ((inst->mode & CVUDP_CLIENT) && (frame->id & 0xC0000000u) == 0xC0000000u) flags |= CVUDP_REC_BUS_LO;
  if (frame->flags & CANFRAME_FLAG_FD) flags |= CVUDP_REC_FD;
  if (frame->flags & CANFRAME_FLAG_BRS) flags |= CVUDP_REC_BRS;
  if (frame->remote) {
    flags = CVUDP_REC_REMOTE;
    length = 0;
  }
  PutLe32(rec, frame->id);
  PutLe32(rec + 4, flags);
  PutLe32(rec + 8, frame->timeStamp);
  std::memcpy(rec + 12, frame->data, size_t(length));
  if (!CvUDP_SendBlock(inst, CVUDP_CAN_MSG, rec, sizeof rec)) return 0;
  frame->timeStamp = CvUDP_GetTicks(inst);
  return 1;
}

void CvUDP_QueueCanFrame(CvUDP_Instance* inst, int kind, const CanFrame* frame) {
  if (!IsValid(inst) || !frame) return;
  uint32_t w = inst->txWrite.load(std::memory_order_relaxed);
  uint32_t next = (w + 1) % CVUDP_QUEUE_SIZE;
  if (next == inst->txRead.load(std::memory_order_acquire)) {
    ++inst->txQueueDropped;
    return;
  }
  uint8_t* rec = inst->txQueue[w];
  std::memset(rec, 0, CVUDP_RECORD_SIZE);
  int length = frame->length > 64 ? 64 : frame->length;
  uint32_t flags = uint32_t(length);
  if (kind == 1) flags |= CVUDP_REC_FROM_BUS;
  if (kind == 2) flags |= CVUDP_REC_TRANSMIT;
  if (kind == 3) flags |= CVUDP_REC_KIND3;
  if (frame->id & 0x40000000u) flags |= CVUDP_REC_BUS_LO;
  if (frame->id & 0x80000000u) flags |= CVUDP_REC_BUS_HI;
  if (frame->flags & CANFRAME_FLAG_FD) flags |= CVUDP_REC_FD;
  if (frame->flags & CANFRAME_FLAG_BRS) flags |= CVUDP_REC_BRS;
  if (frame->remote) flags |= CVUDP_REC_REMOTE;
  PutLe32(rec, frame->id & 0x3FFFFFFF);
  PutLe32(rec + 4, flags);
  PutLe32(rec + 8, frame->timeStamp);
  std::memcpy(rec + 12, frame->data, size_t((length + 3) / 4 * 4));
  inst->txWrite.store(next, std::memory_order_release);
}

int CvUDP_FlushTxQueue(CvUDP_Instance* inst) {
  if (!IsValid(inst)) return 0;
  uint32_t r = inst->txRead.load(std::memory_order_relaxed);
  uint32_t w = inst->txWrite.load(std::memory_order_acquire);
  int k = int((w - r + CVUDP_QUEUE_SIZE) % CVUDP_QUEUE_SIZE);
  if (k == 0) return 0;
  if (k > 10) k = 10;
  uint8_t payload[10 * CVUDP_RECORD_SIZE];
  for (int i = 0; i < k; ++i)
    std::memcpy(payload + i * CVUDP_RECORD_SIZE, inst->txQueue[(r + uint32_t(i)) % CVUDP_QUEUE_SIZE], CVUDP_RECORD_SIZE);
  if (!CvUDP_SendBlock(inst, CVUDP_CAN_MSG, payload, k * CVUDP_RECORD_SIZE)) return 0;
  inst->txRead.store((r + uint32_t(k)) % CVUDP_QUEUE_SIZE, std::memory_order_release);
  return k;
}

int CvUDP_PeekRxFrame(CvUDP_Instance* inst, const CanFrame** frame) {
  if (!inst) return 0;
  uint32_t r = inst->rxRead.load(std::memory_order_relaxed);
  if (r == inst->rxWrite.load(std::memory_order_acquire)) return 0;
  if (frame) *frame = &inst->rxQueue[r % CVUDP_RX_QUEUE_SIZE];
  return 1;
}

int CvUDP_DropRxFrame(CvUDP_Instance* inst) {
  if (!inst) return 0;
  uint32_t r = inst->rxRead.load(std::memory_order_relaxed);
  if (r == inst->rxWrite.load(std::memory_order_acquire)) return 0;
  inst->rxRead.store(r + 1, std::memory_order_release);
  return 1;
}

int CvUDP_RxQueueCount(const CvUDP_Instance* inst) {
  if (!inst) return 0;
  uint32_t r = inst->rxRead.load(std::memory_order_acquire), w = inst->rxWrite.load(std::memory_order_acquire);
  return int(w - r);
}

uint32_t CvUDP_RxFramesLost(const CvUDP_Instance* inst) {
  if (!inst) return 0;
  uint32_t n = inst->socketDropped.load(std::memory_order_relaxed);
  for (const auto& lost : inst->rxLostPerBus) n += lost.load(std::memory_order_relaxed);
  return n;
}

int ParseHostAddress(const char* text, uint8_t address[4], uint16_t* port) {
  if (!text || !address) return 0;
  const char* p = text;
  uint8_t ip[4];
  bool numeric = true;
  for (int i = 0; i < 4 && numeric; ++i) {
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + (*p - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) numeric = false;
    ip[i] = uint8_t(value);
    if (i < 3 && numeric) {
      while (*p == ' ') ++p;
      if (*p != '.') numeric = false;
      else ++p;
    }
  }
  if (numeric && (*p == 0 || *p == ' ' || *p == ':')) {
    std::memcpy(address, ip, 4);
  } else {
    char host[81];
    int len = 0;
    p = text;
    while (*p && *p != ' ' && *p != ':' && len < 80) host[len++] = *p++;
    host[len] = 0;
    if (len == 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
    std::memcpy(address, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr, 4);
    freeaddrinfo(res);
    while (*p && *p != ' ' && *p != ':') ++p;
  }
  if (port) {
    *port = 0;
    while (*p == ' ') ++p;
    if (*p == ':') {
      ++p;
      int value = 0, digits = 0;
      while (*p >= '0' && *p <= '9' && digits < 6) {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
      }
      if (digits == 0 || value > 65535) return 0;
      *port = uint16_t(value);
    }
  }
  return 1;
}

int CvUDP_GetOwnIP(uint8_t address[4]) {
  char host[81] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    if (!ownIpReported.exchange(true)) LogMessage(LOG_WARNING, "WSock: gethostname() failed !");
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
    if (!ownIpReported.exchange(true)) LogMessage(LOG_WARNING, "WSock: gethostbyname(\"%s\") failed !", host);
    return 0;
  }
  std::memcpy(address, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr, 4);
  freeaddrinfo(res);
  return 1;
}

// On the PC the network is always ready (nothing to start first).
int CvUDP_NetworkReady() { return 1; }

const char* CvUDP_CommandName(int code) {
  switch (code) {
    case CVUDP_CMD_CONNECT: return "CONNECT";
    case CVUDP_CMD_DISCONNECT: return "DISCONNECT";
    case CVUDP_CMD_TIMESTAMP: return "Timestamp";
    case CVUDP_CMD_CAN_INIT_BUS: return "CanInitBus";
    case CVUDP_CMD_CAN_ADD_RX_ID: return "CanAddRxID";
    case CVUDP_CMD_CAN_FILTER_MASK: return "CanFilterMask";
    case CVUDP_CMD_CAN_BIT_TIMING: return "CanBitTiming";
    case CVUDP_CMD_TX_BUF_PARAMS: return "TxBufParams";
    case CVUDP_CMD_RX_BUF_PARAMS: return "RxBufParams";
    case CVUDP_CMD_BUS_STATUS: return "BusStatus";
    case CVUDP_CMD_MSG_COUNTERS: return "MsgCounters";
    default: return "?";
  }
}
