// cvudp.h — CAN-via-UDP: CAN frames, link commands, texts and command-port bytes in UDP datagrams
// between the tool and a gateway or terminal. An endpoint is a CvUDP_Instance owned by its user; at
// most four instances are linked at a time, each on its own socket slot with a receive thread.
// Rules a caller must know:
// - The peer of a link is the real source of the datagrams: a client talks only to its configured
//   remote address and port; a server takes a CONNECT only from its configured remote address or
//   its allow-list and then keeps that peer against other hosts until it disconnects; the peer's
//   own host calling from a new port takes the link over (the peer came back on a new socket). An
//   instance that is both calls its configured remote as a client does until a caller or that
//   remote's answer links it. Everything from anyone else is dropped and counted (foreignDropped);
//   an allowed caller refused is told (DISCONNECT, at most once a second) and logged, and a client
//   counts such refusals (refusedByPeer).
// - Each datagram is parsed on its own and holds whole blocks; a block that is malformed, longer
//   than 1024 bytes or longer than what is left of the datagram is dropped and counted (badDropped).
// - The receive queue is filled by the receive thread and emptied by one consumer (PeekRxFrame,
//   DropRxFrame) without a lock: each side owns one index and publishes it with release order. It
//   holds 64 Ki frames, enough for four fully loaded buses while the tool's main loop stalls for a
//   second. The transmit queue works the other way round. A full queue drops and counts, per bus.
// - The receive thread runs the link's service (CONNECT repetition, transmit flush) every 10 ms,
//   whatever arrives, so that traffic from anyone cannot hold the link back.
#pragma once
#include <atomic>
#include <cstdint>
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/cvudp_link.h"

int  CvUDP_Connect(CvUDP_Instance* inst);
void CvUDP_Disconnect(CvUDP_Instance* inst);
// Closes the instance and gives its socket slot back, so that another instance may take it. The
// tool's own instances keep their slots for the whole run; tests, whose instances take turns in one
// process, give them back when they are done.
void CvUDP_ReleaseSlot(CvUDP_Instance* inst);
int  CvUDP_Send(CvUDP_Instance* inst, const uint8_t* data, int length);
int  CvUDP_MaxBlockSize(CvUDP_Instance* inst);
int  CvUDP_SendCommand(CvUDP_Instance* inst, int code, int a, int b, uint32_t p1, uint32_t p2, uint32_t p3,
                       uint32_t p4);
int  CvUDP_SendTimestamp(CvUDP_Instance* inst);
int  CvUDP_SendBitTiming(CvUDP_Instance* inst, int bus, int bitRate, int p2, int p3);
int  CvUDP_SetBaudrate(CvUDP_Instance* inst, int bus, int bitRate);
void CvUDP_SetTraceHook(CvUDP_Instance* inst, int traceFlags, CvUDP_TraceHook hook);
uint32_t CvUDP_GetTicks(CvUDP_Instance* inst);

// One datagram as the receive thread hands it on, from the given source; the entry point of every
// received byte (also for tests and fuzzing).
void CvUDP_HandleDatagram(CvUDP_Instance* inst, const uint8_t srcIp[4], uint16_t srcPort, const uint8_t* data,
                          int length);
// The receive thread's idle work: transmit queue, CONNECT repetition.
void CvUDP_Service(CvUDP_Instance* inst);
// How long (10 ms ticks, 500 by default) a linked client hears nothing from its server before it
// asks the server whether it is still there (a CONNECT, which a server also takes as a call for its
// link). For every client of the process; tests shorten it to see such calls without waiting.
void CvUDP_SetServerQuestionTicks(uint32_t ticks);

// CAN frames.
int  CvUDP_SendCanFrame(CvUDP_Instance* inst, int bus, uint32_t flagBits, CanFrame* frame);
void CvUDP_QueueCanFrame(CvUDP_Instance* inst, int kind, const CanFrame* frame);
int  CvUDP_FlushTxQueue(CvUDP_Instance* inst);
int  CvUDP_RxQueueCount(const CvUDP_Instance* inst);
// Received frames lost on this instance so far: queue overflows, refused records and datagrams the
// kernel dropped (counted as one frame each, the least they held).
uint32_t CvUDP_RxFramesLost(const CvUDP_Instance* inst);

void CvUDP_TftpClearFileCallback(CvUDP_Instance* inst);
void CvUDP_TftpSetTimeout(CvUDP_Instance* inst, int seconds);
int  CvUDP_TftpStartSend(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, const char* remoteName,
                         const char* localPath);
int  CvUDP_TftpStartFetch(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, const char* remoteName,
                          const char* localPath);
int  CvUDP_TftpSendRequest(CvUDP_Instance* inst, int opcode, const char* name, int32_t size);
void CvUDP_TftpAbort(CvUDP_Instance* inst, int errorCode);
void CvUDP_TftpClearResult(CvUDP_Instance* inst);   // done, aborted and error code
void CvUDP_TftpStep(CvUDP_Instance* inst, int opcode, const uint8_t* block, int length);
void CvUDP_TftpHandleBlock(CvUDP_Instance* inst, const uint8_t* block, int length);
// From the receive thread's service pass: the time-outs of a running transfer that no owner polls.
void CvUDP_TftpServiceStep(CvUDP_Instance* inst);
// From the receive thread: runs the block at once, or queues it for the owner.
void CvUDP_TftpReceive(CvUDP_Instance* inst, const uint8_t* block, int length);
const char* CvUDP_TftpErrorText(int code);
int  CvUDP_TftpErrorFromFileCode(int fileCode);

// Helpers.
int  ParseHostAddress(const char* text, uint8_t address[4], uint16_t* port);
int  CvUDP_GetOwnIP(uint8_t address[4]);
const char* CvUDP_CommandName(int code);
