// lin_node.h — a LIN node on the serial port: sends master frames (break, sync, protected
// identifier, data, checksum), answers headers as a slave and hands received frames to the CAN
// layer as frames of the bus it is attached to.
// Rules a caller must know:
// - The serial I/O thread drives the node byte by byte (LIN_OnByteSent, LIN_OnByteReceived,
//   LIN_OnBreakDetected, LIN_OnBreakEnd); a transmit request (LIN_StartFrame) comes from the CAN
//   layer's caller. The node's lock keeps the two apart.
// - The frame-length table has one entry per identifier: low 4 bits the length (1..8, 0 unknown),
//   bit 4 the enhanced checksum.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct LinNode {
  int port = 0;
  int bitRate = 19200;
  // The node owns the line: received bytes go to it, breaks are marked. Read by the serial I/O
  // thread on every pass, set by the CAN layer's attach and the break start outside the lock.
  std::atomic<int> active{0};
  uint8_t state = 0;         // 0 idle .. 5 received; 10 break .. 15 sent
  // receive
  uint8_t rxId = 0, rxLength = 0, rxCount = 0;
  uint16_t rxSum = 0;
  uint8_t rxData[8] = {};
  int64_t breakTimeMs = 0;
  // transmit
  uint8_t txId = 0, txLength = 0, txIndex = 0;
  uint16_t txSum = 0;
  uint8_t txData[8] = {};
  int64_t txStartMs = 0;
  uint8_t expectLength = 0;  // set by the caller for a header that expects a response, 0 = table
  // Frames asked for while another is on the line wait here in order; the serial I/O thread starts
  // the next one once the line is free (LIN_ServiceQueue). A request that finds the queue full is
  // refused and counted.
  struct Queued {
    uint8_t id, length, expectLength;
    uint8_t data[8];
  };
  static constexpr int kQueueSize = 16;
  Queued queue[kQueueSize] = {};
  uint8_t queueHead = 0, queueCount = 0;
  uint32_t queueRefused = 0;
  // slave responses registered by the script: one per registration
  uint8_t responseLength[64] = {};
  uint8_t responseData[64][8] = {};
  std::recursive_mutex lock;
};

extern uint8_t LIN_FrameLengthTable[64];

void    LIN_InitNode(LinNode* node, int port);
uint8_t LIN_ProtectId(uint8_t id);
int     LIN_FrameLength(uint8_t id);
int     LIN_UsesClassicChecksum(uint8_t id);
uint8_t LIN_Checksum(uint8_t protectedId, const uint8_t* data, int length, int classic);
// Sends the frame now in the node (txId, txLength, txData); 0 while another is in progress.
int     LIN_StartFrame(LinNode* node);
int     LIN_IsBusy(LinNode* node);
void    LIN_OnBreakDetected(LinNode* node);
void    LIN_OnBreakEnd(LinNode* node);
void    LIN_OnByteSent(LinNode* node);
void    LIN_OnByteReceived(LinNode* node, uint8_t value);
// The script registers one slave response for an identifier.
void    LIN_RegisterResponse(LinNode* node, uint8_t id, const uint8_t* data, int length);
// The CAN layer's transmit for a bus with an attached node: a data frame goes as a master frame, a
// remote frame as a header that expects its length as the response. 1 started or queued behind the
// frame on the line, 0 refused (the queue is full; the log says so).
int     LIN_TransmitCanFrame(LinNode* node, uint32_t id, int length, const uint8_t* data, int remote);
// Starts the next queued frame when the line is free (or the frame on it is stuck). Called by the
// serial I/O thread on every pass. 1 when a frame was started.
int     LIN_ServiceQueue(LinNode* node);
int     LIN_QueuedFrames(LinNode* node);
