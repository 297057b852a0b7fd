/*
 * Drives one LIN line as a state machine whose steps are single serial events: breaks, bytes sent
 * and bytes received. States 1 to 5 collect a frame, states 10 to 15 send one, and the two halves
 * meet where a bare master header turns into reception and a received header into a slave answer.
 * A CAN-side request starts its frame at once or waits in the queue. The functions declared in the
 * header that take a node hold its lock, which is recursive because they call each other;
 * LineTaken and StartNow rely on their caller's.
 */
#include "terminal/serial/lin_node.h"

#include <cstring>

#include "terminal/host/can_controller.h"
#include "terminal/host/pc_serial.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_can.h"

uint8_t LIN_FrameLengthTable[64];

namespace {

int64_t NowMs() { return Plat_NowNs() / 1000000; }

// Adds with the carry folded back in, so a sum that starts below 256 stays there: 0xF0 + 0x20 =
// 0x110 becomes 0x11.
uint16_t AddWithCarry(uint16_t sum, uint8_t value) {
  sum = uint16_t(sum + value);
  if (sum >= 256) sum = uint16_t(sum - 255);
  return sum;
}

// The enhanced checksum covers the protected identifier, so its sum starts there; the classic one
// covers the data only and starts at 0.
uint16_t ChecksumStart(uint8_t id) { return LIN_UsesClassicChecksum(id) ? 0 : LIN_ProtectId(id); }

}  // namespace

void LIN_InitNode(LinNode* node, int port) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  node->port = port;
  node->bitRate = 19200;
  node->active = 0;
  node->state = 0;
  node->rxId = node->rxLength = node->rxCount = 0;
  node->rxSum = 0;
  node->txId = node->txLength = node->txIndex = 0;
  node->txSum = 0;
  node->expectLength = 0;
  node->breakTimeMs = node->txStartMs = 0;
  node->queueHead = node->queueCount = 0;
  node->queueRefused = 0;
  memset(node->responseLength, 0, sizeof node->responseLength);
}

// Puts two parity bits above the six identifier bits: id 0x01 gives p0 = 1 and p1 = 1, so 0xC1.
uint8_t LIN_ProtectId(uint8_t id) {
  auto bit = [id](int n) { return (id >> n) & 1; };
  int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
  int p1 = !(bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
  return uint8_t((id & 0x3F) | (p0 << 6) | (p1 << 7));
}

int LIN_FrameLength(uint8_t id) {
  int length = LIN_FrameLengthTable[id & 0x3F] & 0x0F;
  if (length >= 1 && length <= 8) return length;
  // Identifiers 0x3C and 0x3D fall back to 8 bytes when the table holds no valid length; the
  // others stay unknown.
  return (id & 0x3F) == 0x3C || (id & 0x3F) == 0x3D ? 8 : 0;
}

int LIN_UsesClassicChecksum(uint8_t id) {
  id &= 0x3F;
  if (id == 0x3C || id == 0x3D) return 1;
  return (LIN_FrameLengthTable[id] & 0x10) ? 0 : 1;
}

uint8_t LIN_Checksum(uint8_t protectedId, const uint8_t* data, int length, int classic) {
  uint16_t sum = classic ? 0 : protectedId;
  for (int i = 0; i < length; i++) sum = AddWithCarry(sum, data[i]);
  return uint8_t(~sum);
}

int LIN_IsBusy(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  return node->state != 0 && node->state != 5 && node->state != 15;
}

int LIN_StartFrame(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  if (LIN_IsBusy(node)) {
    // A frame counts as stuck after 200 ms, timed from txStartMs in the sending states and from
    // breakTimeMs in the receiving ones. At exactly 200 the request is still refused.
    int64_t began = node->state >= 10 ? node->txStartMs : node->breakTimeMs;
    if (NowMs() - began <= 200) return 0;
    // The frame in progress is stuck: abandon it.
    SerWin_EndLinFrame(node->port);
  }
  node->state = 10;
  node->txIndex = 0;
  node->txStartMs = NowMs();
  SerWin_StartBreak(node->port);
  return 1;
}

void LIN_OnBreakDetected(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  // In states 10 and 11 the break is the node's own; taking it for another master's would drop the
  // frame being started.
  if (node->state == 10 || node->state == 11) return;
  node->state = 1;
  node->rxCount = 0;
  node->rxSum = 0;
  node->breakTimeMs = NowMs();
}

void LIN_OnBreakEnd(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  if (node->state != 10) return;
  node->state = 11;
  SerWin_SendLinByte(node->port, 0x55);
}

// Each call means that the previous byte has left, and the state tells which byte that was. A
// master frame with 2 data bytes takes five calls: after the sync, the identifier, each data byte
// and the checksum.
void LIN_OnByteSent(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  switch (node->state) {
    case 11: {
      node->txSum = ChecksumStart(node->txId);
      node->state = 12;
      SerWin_SendLinByte(node->port, LIN_ProtectId(node->txId));
      break;
    }
    case 12:
      if (node->txLength == 0) {
        // A header alone: the response comes from a slave on the line.
        node->state = 3;
        node->rxCount = 0;
        node->rxLength = uint8_t(node->expectLength ? node->expectLength : LIN_FrameLength(node->txId));
        node->rxId = LIN_ProtectId(node->txId);
        node->rxSum = ChecksumStart(node->txId);
        // Restarts the 200 ms limit, so the slave gets the full time for its response.
        node->breakTimeMs = NowMs();
        SerWin_EndLinFrame(node->port);
        // With no length from the request or the table, the end of a response could not be told,
        // so the node goes idle.
        if (node->rxLength == 0) node->state = 0;
        break;
      }
      node->state = 13;
      node->txIndex = 0;
      [[fallthrough]];
    case 13:
      if (node->txIndex < node->txLength) {
        uint8_t b = node->txData[node->txIndex++];
        node->txSum = AddWithCarry(node->txSum, b);
        SerWin_SendLinByte(node->port, b);
      } else {
        node->state = 14;
        SerWin_SendLinByte(node->port, uint8_t(~node->txSum));
      }
      break;
    case 14:
      node->state = 15;
      SerWin_EndLinFrame(node->port);
      UCAN_ReportLinTransmit(node->txId, node->txLength, node->txData, uint32_t(NowMs()));
      break;
    default:
      break;
  }
}

void LIN_OnByteReceived(LinNode* node, uint8_t value) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  switch (node->state) {
    case 1:
      if (value == 0x55) node->state = 2;
      break;
    case 2: {
      uint8_t id = value & 0x3F;
      int length = LIN_FrameLength(id);
      // Recomputing the parity exposes a damaged identifier; a frame of unknown length is passed
      // over until the next break.
      if (LIN_ProtectId(id) != value || length == 0) { node->state = 0; break; }
      node->rxId = value;
      node->rxLength = uint8_t(length);
      node->rxCount = 0;
      node->rxSum = ChecksumStart(id);
      node->state = 3;
      // A response the script registered (one per registration) is taken now, as the header came.
      int scriptLength = 0;
      uint8_t scriptData[8];
      if (!node->responseLength[id] && ScriptLinGetResponse(id, &scriptLength, scriptData) && scriptLength > 0)
        LIN_RegisterResponse(node, id, scriptData, scriptLength);
      if (node->responseLength[id]) {
        // A registered response: answer as the slave at once (one answer per registration).
        node->txId = id;
        node->txLength = node->responseLength[id];
        memcpy(node->txData, node->responseData[id], 8);
        node->responseLength[id] = 0;
        node->txSum = ChecksumStart(id);
        // The master has already sent the identifier, so the node joins at the data state, with
        // byte 0 sent here and txIndex at 1.
        node->state = 13;
        node->txStartMs = NowMs();
        node->txIndex = 1;
        node->txSum = AddWithCarry(node->txSum, node->txData[0]);
        SerWin_SendLinByte(node->port, node->txData[0]);
      }
      break;
    }
    case 3:
      if (node->rxCount < 8) {
        node->rxData[node->rxCount++] = value;
        node->rxSum = AddWithCarry(node->rxSum, value);
      }
      if (node->rxCount >= node->rxLength) node->state = 4;
      break;
    case 4:
      // The checksum is the inverted sum: 0x11 expects 0xEE. A frame that fails is dropped and
      // does not reach the CAN layer.
      if (value == uint8_t(~node->rxSum)) {
        node->rxId &= 0x3F;
        node->state = 5;
        UCAN_InjectLinFrame(node->rxId, node->rxLength, node->rxData, uint32_t(NowMs()));
      } else {
        node->state = 0;
      }
      break;
    default:
      break;   // idle, or the node's own echo while it sends
  }
}

// A new registration replaces the old one, and length 0 withdraws it.
void LIN_RegisterResponse(LinNode* node, uint8_t id, const uint8_t* data, int length) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  id &= 0x3F;
  if (length < 0) length = 0;
  if (length > 8) length = 8;
  memset(node->responseData[id], 0, 8);
  if (length) memcpy(node->responseData[id], data, size_t(length));
  node->responseLength[id] = uint8_t(length);
}

namespace {
// The line is taken while a frame is on it, unless that frame has been stuck for more than 200 ms.
bool LineTaken(LinNode* node) {
  if (!LIN_IsBusy(node)) return false;
  int64_t began = node->state >= 10 ? node->txStartMs : node->breakTimeMs;
  return NowMs() - began <= 200;
}

// Overwrites the transmit fields that a running frame still reads, so both callers hold the lock
// and check LineTaken first.
int StartNow(LinNode* node, const LinNode::Queued& q) {
  node->txId = q.id;
  node->txLength = q.length;
  node->expectLength = q.expectLength;
  memcpy(node->txData, q.data, sizeof node->txData);
  return LIN_StartFrame(node);
}
}  // namespace

int LIN_TransmitCanFrame(LinNode* node, uint32_t id, int length, const uint8_t* data, int remote) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  if (length < 0) length = 0;
  if (length > 8) length = 8;
  LinNode::Queued q{};
  q.id = uint8_t(id & 0x3F);
  // LIN_OnByteSent goes by txLength alone, so a data frame of length 0 also goes out as a bare
  // header.
  q.length = remote ? 0 : uint8_t(length);
  q.expectLength = remote ? uint8_t(length) : 0;
  if (!remote && length && data) memcpy(q.data, data, size_t(length));
  // Frames asked for back to back go out in their order: one behind another frame waits its turn.
  if (node->queueCount == 0 && !LineTaken(node)) return StartNow(node, q);
  if (node->queueCount >= LinNode::kQueueSize) {
    ++node->queueRefused;
    LogMessage(LOG_WARNING, "LIN: frame 0x%02X not sent: %d frames already wait for the line", unsigned(q.id),
               int(LinNode::kQueueSize));
    return 0;
  }
  // The slot behind the last waiting frame, wrapped: head 14 with 3 waiting gives 17 % 16 = 1.
  node->queue[(node->queueHead + node->queueCount) % LinNode::kQueueSize] = q;
  ++node->queueCount;
  return 1;
}

int LIN_ServiceQueue(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  if (node->queueCount == 0 || LineTaken(node)) return 0;
  LinNode::Queued q = node->queue[node->queueHead];
  node->queueHead = uint8_t((node->queueHead + 1) % LinNode::kQueueSize);
  --node->queueCount;
  return StartNow(node, q);
}

int LIN_QueuedFrames(LinNode* node) {
  std::lock_guard<std::recursive_mutex> g(node->lock);
  return node->queueCount;
}
