// The FILE_TR engine of a CAN-via-UDP instance: read, write, fetch, list and delete with one block in
// flight, numbered 512-byte data blocks, acknowledgements, time-outs and retries. The same engine
// serves the simulated terminal's files (it answers the peer's requests) and the tool's client (it
// only answers the WRQ that follows its own WRQRQ).
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/cvudp.h"
#include "terminal/core/drive_files.h"

namespace {

// One lock serves the transfers of all instances. It is recursive because CvUDP_TftpHandleBlock
// holds it while calling CvUDP_TftpStep, which takes it again and may go on into StartSend,
// SendRequest or Abort.
std::recursive_mutex tftpLock;   // starts and stops from the caller's thread against the receive thread
// No code here holds this lock together with tftpLock, so the two cannot deadlock. Keep it that
// way: copy a block out, release, then handle it.
std::mutex queueLock;            // the owner's queue of received blocks; held only to copy

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
// otherwise move into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Cuts the name to 79 characters plus the zero; null becomes an empty name. Source and target must
// not be the same buffer, which is why callers compare the pointers first where that can happen.
void CopyName(char* out, const char* in) { std::snprintf(out, 80, "%s", in ? in : ""); }

// The name field of a request: at most 79 characters up to the first zero.
void RequestName(const uint8_t* block, int length, char out[80]) {
  int len = 0;
  // The length check stands before the read because the field need not contain a zero. A block of
  // 20 bytes gives at most 4 characters.
  while (len < 79 && 16 + len < length && block[16 + len] != 0) {
    out[len] = char(block[16 + len]);
    ++len;
  }
  out[len] = 0;
}

// Returns a pointer into the given path, behind its last separator or drive colon: "A:\log\x.csv"
// gives "x.csv", and a path that ends in a separator gives an empty name.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  return base;
}

bool Expired(CvUDP_Tftp& t) {
  // The signed difference survives the wrap of the tick counter: deadline 5 with now 0xFFFFFFFB is
  // 10 ticks ahead. A deadline more than 16 time-outs ahead cannot come from a normal start, so a
  // clock that was set back counts as expired instead of stalling the transfer.
  int32_t ahead = int32_t(t.deadline - t.now);
  return ahead < 0 || ahead > int32_t(16 * t.timeout);
}

// Repeats the stored payload byte for byte, without touching file or block number, so it can be
// called as often as needed. Returns 0 when nothing has been sent yet.
int SendLast(CvUDP_Instance* inst) {
  CvUDP_Tftp& t = inst->tftp;
  if (t.lastLength <= 0) return 0;
  return CvUDP_SendBlock(inst, CVUDP_FILE_TR, t.last, t.lastLength);
}

int SendFileTr(CvUDP_Instance* inst, const uint8_t* payload, int n) {
  CvUDP_Tftp& t = inst->tftp;
  // Stored before sending, so that a time-out can repeat the block even if this send fails. The
  // largest payload built here is a full data block with its 4-byte header; t.last must hold that.
  std::memcpy(t.last, payload, size_t(n));
  t.lastLength = n;
  return CvUDP_SendBlock(inst, CVUDP_FILE_TR, payload, n);
}

int SendShort(CvUDP_Instance* inst, int opcode, int value) {
  uint8_t b[4];
  PutLe16(b, uint16_t(opcode));
  // The value is cut to 16 bits. A negative result put into a FIN therefore travels as its two's
  // complement, -1 as 65535.
  PutLe16(b + 2, uint16_t(value));
  return SendFileTr(inst, b, 4);
}

int SendError(CvUDP_Instance* inst, int code, const char* text) {
  // The block has a fixed size of 48 bytes and starts zeroed. With the text limited to 39
  // characters behind the 4-byte header, a terminating zero remains.
  uint8_t b[48] = {};
  PutLe16(b, CVUDP_TFTP_ERROR);
  PutLe16(b + 2, uint16_t(code));
  if (text) std::memcpy(b + 4, text, std::min<size_t>(std::strlen(text), 39));
  return SendFileTr(inst, b, 48);
}

int SendDirEntry(CvUDP_Instance* inst, const tDirEntry& e) {
  // Zeroed first, so that the gaps between the fields and the rest behind the name go out as
  // zeros.
  uint8_t b[108] = {};
  PutLe16(b, CVUDP_TFTP_DIR_ENTRY);
  PutLe32(b + 4, uint32_t(e.size));
  PutLe16(b + 8, uint16_t(e.index));
  PutLe16(b + 10, uint16_t(e.attributes));
  b[12] = uint8_t(e.medium);
  PutLe16(b + 14, uint16_t(e.year));
  b[16] = uint8_t(e.month);
  b[17] = uint8_t(e.mday);
  b[18] = uint8_t(e.hour);
  b[19] = uint8_t(e.min);
  b[20] = uint8_t(e.sec);
  // The name may fill its field without a terminating zero, so the search for its end is bounded.
  size_t len = strnlen(e.name, sizeof e.name);
  std::memcpy(b + 22, e.name, len);
  return SendFileTr(inst, b, 108);
}

// Operation 4 closes the file; completed tells the callback whether the file is whole (1) or was
// broken off (0). Clearing fileOpen makes a second call harmless, so start and error paths call
// this without checking. A listing does not set fileOpen and is closed by calling the callback
// directly.
void CloseFile(CvUDP_Instance* inst, int completed) {
  CvUDP_Tftp& t = inst->tftp;
  if (t.fileOpen && t.callback) t.callback(t.user, 4, completed, nullptr);
  t.fileOpen = 0;
}

void SetError(CvUDP_Tftp& t, int fileCode) {
  if (fileCode < 0) t.errorCode = CvUDP_TftpErrorFromFileCode(fileCode);
}

// For a client this only asks for the connection and marks it as pending; the transfer then waits
// in state REQUEST until linkState says connected. Other modes count as connected at once.
void BringUpLink(CvUDP_Instance* inst) {
  if (inst->linkState == CVUDP_CONNECTED) return;
  if (inst->mode & CVUDP_CLIENT) {
    inst->connectRequest = 1;
    inst->linkState = CVUDP_CONNECTING;
  } else {
    inst->linkState = CVUDP_CONNECTED;
  }
}

// How long a receiver keeps answering repeats of the last block: three of the peer's time-outs (taken
// as our own), at least three seconds.
uint32_t Linger(CvUDP_Instance* inst) {
  uint32_t second = uint32_t(inst->clockRate > 0 ? inst->clockRate : 40000);
  // With 40000 ticks a second and a time-out of 2 seconds this is 240000 ticks, more than the
  // 120000 of three seconds, so 240000 is returned. A time-out of 1 second or less gives 120000.
  uint32_t three = 3 * inst->tftp.timeout;
  return three > 3 * second ? three : 3 * second;
}

// Resets what belongs to one transfer. Names, callback, time-out, state and the stored last block
// stay as they are.
void ClearCounters(CvUDP_Tftp& t) {
  t.done = 0;
  t.doneGiven = 0;
  t.aborted = 0;
  t.errorCode = 0;
  t.fileOpen = t.lastBlock = 0;
  t.block = 0;
  t.fileSize = 0;
  t.transferred = 0;
  std::memset(t.date, 0, sizeof t.date);
  // The budget holds for the whole transfer: an acknowledged block does not refill it.
  t.retries = 10;
}

int StartReceive(CvUDP_Instance* inst, int32_t size, const char* remoteName, const char* localPath) {
  CvUDP_Tftp& t = inst->tftp;
  // A file still open from an earlier transfer is closed as incomplete while the callback can
  // still tell which one it is, before the names are replaced.
  CloseFile(inst, 0);
  // An own fetch passes the instance's own field here; copying a buffer onto itself with snprintf
  // is undefined, so it is left out.
  if (remoteName != t.remoteName) CopyName(t.remoteName, remoteName);
  if (localPath != t.localName) CopyName(t.localName, localPath);
  ClearCounters(t);
  t.fileSize = size;
  // Operation 1 creates the local file and is told the announced size. A negative result is a file
  // error; the caller then reads errorCode and answers the peer. The state is left to the caller
  // too.
  int r = t.callback ? t.callback(t.user, 1, size, t.localName) : PFS_INVALID_PARAM;
  if (r < 0) SetError(t, r);
  else t.fileOpen = 1;
  t.deadline = t.now + t.timeout;
  if (t.fileOpen) BringUpLink(inst);
  return t.fileOpen;
}

// Sends the next data block after the acknowledgement of the current one.
void SendNextData(CvUDP_Instance* inst) {
  CvUDP_Tftp& t = inst->tftp;
  uint8_t b[4 + CVUDP_TFTP_BLOCK];
  // Counted up before reading, so the first block of a file is DATA 1, which answers ACK 0.
  ++t.block;
  int count = t.fileOpen && t.callback ? t.callback(t.user, 6, CVUDP_TFTP_BLOCK, b + 4) : 0;
  if (count < 0) {
    SetError(t, count);
    count = 0;
  }
  if (count > CVUDP_TFTP_BLOCK) count = CVUDP_TFTP_BLOCK;
  t.transferred += count;
  // A block shorter than 512 bytes marks the end. A file of 1300 bytes goes as 512, 512 and 276;
  // one of 1024 bytes needs a third, empty block, or the receiver would go on waiting.
  if (count < CVUDP_TFTP_BLOCK) {
    // The file can be closed before the last block is acknowledged, because repeats are taken from
    // t.last and not read again.
    CloseFile(inst, 1);
    t.lastBlock = 1;
  }
  PutLe16(b, CVUDP_TFTP_DATA);
  PutLe16(b + 2, t.block);
  SendFileTr(inst, b, 4 + count);
  t.deadline = t.now + t.timeout;
}

}  // namespace

// Gives constant texts that the caller must not free. The codes are those of errorCode and of
// ERROR blocks; 9 has no text and reads as unknown.
const char* CvUDP_TftpErrorText(int code) {
  switch (code) {
    case 0: return "no error code";
    case 1: return "file not found";
    case 2: return "access violation";
    case 3: return "disk full";
    case 4: return "illegal operation";
    case 5: return "unknown TID";
    case 6: return "file already exists";
    case 7: return "no such user";
    case 8: return "terminated by remote";
    case 10: return "timeout";
    case 11: return "other error";
    default: return "unknown error";
  }
}

// Reduces the file layer's codes to those the peer understands. Several causes share a code: an
// illegal device, a failed initialisation and a corrupted directory are reported as file not found
// (1). Unlisted codes become 11.
int CvUDP_TftpErrorFromFileCode(int fileCode) {
  switch (fileCode) {
    case 0: return 0;
    case PFS_ACCESS_VIOLATION: return 2;
    case PFS_ILLEGAL_DEVICE:
    case PFS_INIT_FAILED:
    case PFS_FILE_NOT_FOUND:
    case PFS_DIR_CORRUPTED: return 1;
    case PFS_FILE_EXISTS: return 6;
    case PFS_DISK_FULL: return 3;
    case PFS_TIMEOUT: return 10;
    default: return 11;
  }
}

int CvUDP_TftpSetFileCallback(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, int serveRequests) {
  if (!inst || inst->valid != CVUDP_VALID) return 0;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  // The open file belongs to the old callback and its user pointer, so it is closed before they
  // are replaced.
  CloseFile(inst, 0);
  inst->tftp.callback = callback;
  inst->tftp.user = user;
  // With 0 the instance serves no requests of the peer and accepts a WRQ only while its own fetch
  // is waiting for one.
  inst->tftp.serveRequests = serveRequests;
  return 1;
}

void CvUDP_TftpClearFileCallback(CvUDP_Instance* inst) {
  if (!inst) return;
  // Waits for a step running on another thread. Afterwards steps find no callback and return, so
  // the owner can then free what user points to.
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  CloseFile(inst, 0);
  inst->tftp.callback = nullptr;
  inst->tftp.user = nullptr;
  inst->tftp.state = CVUDP_TS_IDLE;
}

void CvUDP_TftpSetTimeout(CvUDP_Instance* inst, int seconds) {
  if (!inst) return;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);   // a running transfer reads it
  // Less than one second becomes one; 5 seconds at 40000 ticks give 200000. A deadline already set
  // stays, and the new value counts from the next one.
  inst->tftp.timeout = uint32_t(seconds < 1 ? 1 : seconds) * uint32_t(inst->clockRate > 0 ? inst->clockRate : 40000);
}

// Opens the local file and leaves the transfer in state REQUEST; the WRQ goes out from a later
// step once the link is up. CvUDP_TftpStep also uses it to serve RRQ and WRQRQ, and then sets the
// state itself. Returns 0 with errorCode set when the file cannot be opened.
int CvUDP_TftpStartSend(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, const char* remoteName,
                        const char* localPath) {
  if (!inst) return 0;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  CvUDP_Tftp& t = inst->tftp;
  CloseFile(inst, 0);
  t.callback = callback;
  t.user = user;
  if (remoteName != t.remoteName) CopyName(t.remoteName, remoteName);
  if (localPath != t.localName) CopyName(t.localName, localPath);
  ClearCounters(t);
  t.now = CvUDP_GetTicks(inst);
  if (callback) {
    // The listing gives the file's date (and its size, should opening not report one).
    char pattern[80];
    // The listing works on a copy, so localName is intact for the comparison and the open call
    // below.
    CopyName(pattern, t.localName);
    // Operation 7 starts a listing and 8 gives the next entry; both return 0 on success. The loop
    // runs to the end of the listing, comparing names without regard to case.
    if (callback(user, 7, 0, pattern) == 0) {
      tDirEntry e{};
      const char* base = BaseName(t.localName);
      while (callback(user, 8, 0, &e) == 0) {
        e.name[sizeof e.name - 1] = 0;
        if (strcasecmp(e.name, base) == 0) {
          t.fileSize = e.size;
          t.date[0] = e.year, t.date[1] = e.month, t.date[2] = e.mday;
          t.date[3] = e.hour, t.date[4] = e.min, t.date[5] = e.sec;
        }
      }
      // The listing is closed before the file is opened, as both go through the same callback and
      // user.
      callback(user, 4, 0, nullptr);
    }
    int r = callback(user, 5, 0, t.localName);
    if (r < 0) {
      SetError(t, r);
    } else {
      t.fileOpen = 1;
      // The size reported on opening wins over the listing's. A result of 0 means that opening
      // gave none, and the listing's value stays.
      if (r > 0) t.fileSize = r;
    }
  } else {
    t.errorCode = 2;
  }
  // Covers an instance whose time-out was never set: with 0 a deadline would pass at once and the
  // blocks would be repeated without a pause.
  if (t.timeout < uint32_t(inst->clockRate)) t.timeout = uint32_t(inst->clockRate);
  t.deadline = t.now + t.timeout;
  if (!t.fileOpen) return 0;
  BringUpLink(inst);
  t.state = CVUDP_TS_REQUEST;
  return 1;
}

// Asks the peer to send a file by WRQRQ and waits in state FETCH. The local file is not created
// here but in StartReceive, when the peer's WRQ arrives, so a refused fetch leaves no empty file
// behind.
int CvUDP_TftpStartFetch(CvUDP_Instance* inst, CvUDP_FileAccess callback, void* user, const char* remoteName,
                         const char* localPath) {
  if (!inst) return 0;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  CvUDP_Tftp& t = inst->tftp;
  CloseFile(inst, 0);
  t.callback = callback;
  t.user = user;
  // Copied without comparing pointers, so the names must come from the caller's buffers and not
  // from the instance's own fields.
  CopyName(t.remoteName, remoteName);
  CopyName(t.localName, localPath);
  ClearCounters(t);
  t.now = CvUDP_GetTicks(inst);
  if (t.timeout < uint32_t(inst->clockRate)) t.timeout = uint32_t(inst->clockRate);
  t.deadline = t.now + t.timeout;
  bool sent = CvUDP_TftpSendRequest(inst, CVUDP_TFTP_WRQRQ, t.remoteName, 0) != 0;
  t.state = sent ? CVUDP_TS_FETCH : CVUDP_TS_IDLE;
  return sent;
}

int CvUDP_TftpSendRequest(CvUDP_Instance* inst, int opcode, const char* name, int32_t size) {
  if (!inst) return 0;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  // Opcode at 0, size at 4, year of the file at 14, name from 16. With at most 79 characters the
  // name ends by byte 95, and zeros follow it.
  uint8_t b[100] = {};
  PutLe16(b, uint16_t(opcode));
  PutLe32(b + 4, uint32_t(size));
  PutLe16(b + 14, uint16_t(inst->tftp.date[0]));
  if (name) std::memcpy(b + 16, name, std::min<size_t>(std::strlen(name), 79));
  // Sending it this way also makes the request the stored last block, so a time-out in SENDING or
  // FETCH repeats it.
  return SendFileTr(inst, b, 100);
}

void CvUDP_TftpAbort(CvUDP_Instance* inst, int errorCode) {
  if (!inst) return;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  CvUDP_Tftp& t = inst->tftp;
  // The code is there before the aborted flag: an owner that sees the flag reads it.
  if (t.errorCode == 0) t.errorCode = errorCode;
  // An idle instance has no peer waiting, so nothing is sent and no aborted flag is raised.
  if (t.state != CVUDP_TS_IDLE) {
    t.aborted = 1;
    // The peer gets the code of this call, while the owner keeps an earlier, more exact one: after
    // a disk error 3 followed by Abort(11), errorCode stays 3 and the peer reads 11.
    SendError(inst, errorCode, nullptr);
  }
  CloseFile(inst, 0);
  t.state = CVUDP_TS_IDLE;
}

// The result flags stay until this call or the next start, so an owner can read them after the
// transfer has gone idle.
void CvUDP_TftpClearResult(CvUDP_Instance* inst) {
  if (!inst) return;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  inst->tftp.done = 0;
  inst->tftp.aborted = 0;
  inst->tftp.errorCode = 0;
}

void CvUDP_TftpHandleBlock(CvUDP_Instance* inst, const uint8_t* block, int length) {
  if (!inst || !block || length < 2) return;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);   // the callback is removed under it
  if (!inst->tftp.callback) return;
  CvUDP_TftpStep(inst, Le16(block), block, length);
}

void CvUDP_TftpSetOwnerPolls(CvUDP_Instance* inst, int on, bool (*tryLock)(), void (*unlock)()) {
  if (!inst) return;
  std::lock_guard<std::mutex> guard(queueLock);
  // Blocks queued under the former arrangement are discarded.
  inst->tftp.queuedCount = 0;
  // The two functions are taken as a pair or not at all; a lock without its unlock would block the
  // owner for good.
  inst->tftp.ownerTryLock = tryLock && unlock ? tryLock : nullptr;
  inst->tftp.ownerUnlock = tryLock && unlock ? unlock : nullptr;
  inst->tftp.ownerPolls = on ? 1 : 0;
}

void CvUDP_TftpReceive(CvUDP_Instance* inst, const uint8_t* block, int length) {
  if (!inst || !block || length < 2) return;
  CvUDP_Tftp& t = inst->tftp;
  if (!t.ownerPolls) {
    CvUDP_TftpHandleBlock(inst, block, length);
    return;
  }
  // A longer block would run over its queue slot.
  if (length > CVUDP_MAX_RX_PAYLOAD) return;
  if (t.ownerTryLock && t.ownerTryLock()) {
    // The owner is between its passes: what it has not taken yet goes first, then this block.
    CvUDP_TftpPoll(inst);
    // Runs after the queue has been emptied, which keeps the blocks in the order of their arrival.
    CvUDP_TftpHandleBlock(inst, block, length);
    t.ownerUnlock();
    return;
  }
  std::lock_guard<std::mutex> guard(queueLock);
  if (t.queuedCount >= int(sizeof t.queuedLength / sizeof t.queuedLength[0])) {
    ++t.queueDropped;   // the peer repeats what it gets no answer to
    return;
  }
  std::memcpy(t.queued[t.queuedCount], block, size_t(length));
  t.queuedLength[t.queuedCount++] = length;
}

void CvUDP_TftpPoll(CvUDP_Instance* inst) {
  if (!inst || !inst->tftp.ownerPolls) return;
  CvUDP_Tftp& t = inst->tftp;
  for (;;) {
    uint8_t block[CVUDP_MAX_RX_PAYLOAD];
    int length = 0;
    {
      // The lock covers the copy only. The block is handled after its release, so the receive
      // thread can queue further blocks while the callback works on a file.
      std::lock_guard<std::mutex> guard(queueLock);
      if (t.queuedCount == 0) break;
      length = t.queuedLength[0];
      std::memcpy(block, t.queued[0], size_t(length));
      // The oldest block sits in slot 0; the others move down one slot, each with just its used
      // bytes.
      for (int i = 1; i < t.queuedCount; ++i) {
        std::memcpy(t.queued[i - 1], t.queued[i], size_t(t.queuedLength[i]));
        t.queuedLength[i - 1] = t.queuedLength[i];
      }
      --t.queuedCount;
    }
    CvUDP_TftpHandleBlock(inst, block, length);
  }
  // A step without a block sends a waiting request and checks the time-outs. It comes after the
  // queue, so that an answer already received is not mistaken for a missing one.
  if (inst->linkState == CVUDP_CONNECTED && t.state != CVUDP_TS_IDLE) CvUDP_TftpStep(inst, 0, nullptr, 0);
}

void CvUDP_TftpServiceStep(CvUDP_Instance* inst) {
  if (!inst) return;
  // The transfer's state is looked at under the lock its starts and stops take on their thread.
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  // With ownerPolls set, CvUDP_TftpPoll does this on the owner's thread, and the callback is not
  // called from here.
  if (inst->tftp.state != CVUDP_TS_IDLE && !inst->tftp.ownerPolls) CvUDP_TftpStep(inst, 0, nullptr, 0);
}

// Handles one received block, or the passing of time when block is null. The order is: check the
// length, ignore repeated requests, start requested transfers, run the state machine, then serve
// LIST and DELETE. An RRQ goes on into the state machine as an ACK, while WRQ and WRQRQ return
// when served.
void CvUDP_TftpStep(CvUDP_Instance* inst, int opcode, const uint8_t* block, int length) {
  if (!inst) return;
  std::lock_guard<std::recursive_mutex> guard(tftpLock);
  CvUDP_Tftp& t = inst->tftp;
  if (!t.callback) return;
  if (!block) opcode = CVUDP_TFTP_NONE;
  int number = -1, dataLength = 0;
  const uint8_t* data = nullptr;
  if (opcode == CVUDP_TFTP_DATA) {
    // A length of exactly 4 is valid: the empty last block of a file whose size is a multiple of
    // 512.
    if (length < 4 || length > 4 + CVUDP_TFTP_BLOCK) return;   // malformed: nothing of it is used
    number = Le16(block + 2);
    dataLength = length - 4;
    data = block + 4;
  } else if (opcode == CVUDP_TFTP_ACK || opcode == CVUDP_TFTP_ERROR || opcode == CVUDP_TFTP_FIN) {
    if (length < 4) return;
    number = Le16(block + 2);
  } else if (opcode == CVUDP_TFTP_RRQ || opcode == CVUDP_TFTP_WRQ || opcode == CVUDP_TFTP_LIST ||
             opcode == CVUDP_TFTP_DELETE || opcode == CVUDP_TFTP_WRQRQ) {
    // The name begins at byte 16, so 17 bytes are the least that hold one character of it. The
    // check also covers the size field read at byte 4.
    if (length < 17) return;
  }
  t.now = CvUDP_GetTicks(inst);
  // Only a step without a block can time out; a block that comes late is still used.
  bool timedOut = !block && Expired(t);
  char name[80] = {};
  if (block && (opcode == CVUDP_TFTP_RRQ || opcode == CVUDP_TFTP_WRQ || opcode == CVUDP_TFTP_WRQRQ))
    RequestName(block, length, name);

  // A request that repeats the one being served (the datagram came twice, or our answer was lost)
  // must not start the transfer again: that would cut the file already being written.
  bool repeated = false;
  if (block && (opcode == CVUDP_TFTP_RRQ || opcode == CVUDP_TFTP_WRQ || opcode == CVUDP_TFTP_WRQRQ) &&
      std::strcmp(name, t.remoteName) == 0) {
    if (opcode == CVUDP_TFTP_WRQ && t.state == CVUDP_TS_RECEIVING) {
      // With block at 1 no data has been accepted yet, so our ACK 0 may have been lost and is sent
      // again. Later the peer evidently had it, and the repeated request is ignored.
      if (t.block == 1) SendShort(inst, CVUDP_TFTP_ACK, 0);
      repeated = true;
    } else if (opcode != CVUDP_TFTP_WRQ && t.state == CVUDP_TS_SENDING) {
      repeated = true;
    }
  }
  if (repeated) return;

  // Requests that start a transfer.
  if (opcode == CVUDP_TFTP_RRQ && t.serveRequests) {
    CvUDP_AdoptSender(inst);
    t.deadline = t.now + t.timeout;
    if (CvUDP_TftpStartSend(inst, t.callback, t.user, name, name)) {
      // Replaces the state REQUEST set by CvUDP_TftpStartSend; otherwise a WRQ would go out to a
      // peer that asked by RRQ. The block number is 0 after the start, so the ACK 0 set up below
      // matches.
      t.state = CVUDP_TS_SENDING;
      opcode = CVUDP_TFTP_ACK;   // as if ACK 0 had arrived: DATA 1 goes out at once
      number = 0;
    } else {
      SendError(inst, t.errorCode, nullptr);
      t.state = CVUDP_TS_IDLE;
      return;
    }
  } else if (opcode == CVUDP_TFTP_WRQ && (t.serveRequests || t.state == CVUDP_TS_FETCH)) {
    CvUDP_AdoptSender(inst);
    t.deadline = t.now + t.timeout;
    bool ownFetch = t.state == CVUDP_TS_FETCH;
    char local[80];
    // An own fetch writes to the path given at its start, whatever name the peer's WRQ carries. A
    // served write uses the requested name.
    CopyName(local, ownFetch ? t.localName : name);
    if (StartReceive(inst, int32_t(Le32(block + 4)), ownFetch ? t.remoteName : name, local)) {
      t.state = CVUDP_TS_RECEIVING;
      SendShort(inst, CVUDP_TFTP_ACK, 0);
      // The next block expected; ACK 0 has just invited it.
      t.block = 1;
      t.deadline = t.now + t.timeout;
    } else {
      SendError(inst, t.errorCode, nullptr);
      if (ownFetch) t.aborted = 1;
      t.state = CVUDP_TS_IDLE;
    }
    return;
  } else if (opcode == CVUDP_TFTP_WRQRQ && t.serveRequests) {
    CvUDP_AdoptSender(inst);
    t.deadline = t.now + t.timeout;
    // If the file opens but the WRQ cannot be sent, the state stays REQUEST and a later step tries
    // again.
    if (!CvUDP_TftpStartSend(inst, t.callback, t.user, name, name)) {
      SendError(inst, t.errorCode, nullptr);
      t.state = CVUDP_TS_IDLE;
    } else if (CvUDP_TftpSendRequest(inst, CVUDP_TFTP_WRQ, t.remoteName, t.fileSize)) {
      // The block number is still 0, so the peer's ACK 0 starts DATA 1, and until then a time-out
      // repeats the WRQ.
      t.state = CVUDP_TS_SENDING;
      t.deadline = t.now + t.timeout;
    }
    return;
  }

  switch (t.state) {
    case CVUDP_TS_LISTING:
      if (opcode == CVUDP_TFTP_ACK) {
        tDirEntry e{};
        int r = t.callback(t.user, 8, 0, &e);
        if (r == 0) {
          e.index = t.block++;   // the listing numbers its entries from 0 (a repeat keeps its number)
          SendDirEntry(inst, e);
          t.deadline = t.now + t.timeout;
        } else {
          t.callback(t.user, 4, 0, nullptr);
          t.state = CVUDP_TS_IDLE;
          // The result that ended the listing goes to the peer in the FIN, after the listing has
          // been closed.
          SendShort(inst, CVUDP_TFTP_FIN, r);
        }
      } else if (opcode == CVUDP_TFTP_ERROR || opcode == CVUDP_TFTP_FIN) {
        t.callback(t.user, 4, 0, nullptr);
        t.state = CVUDP_TS_IDLE;
      } else if (timedOut) {
        SendLast(inst);
        t.deadline = t.now + t.timeout;
      }
      break;
    case CVUDP_TS_REQUEST:
      // Waits here without a time-out until the link is up; the WRQ must not be sent earlier.
      if (inst->linkState == CVUDP_CONNECTED && CvUDP_TftpSendRequest(inst, CVUDP_TFTP_WRQ, t.remoteName, t.fileSize)) {
        t.state = CVUDP_TS_SENDING;
        t.deadline = t.now + t.timeout;
      }
      break;
    case CVUDP_TS_SENDING:
      if (opcode == CVUDP_TFTP_ACK) {
        // For 1300 bytes: ACK 0, 1 and 2 bring DATA 1, 2 and 3, and ACK 3 finds lastBlock set and
        // ends the transfer.
        if (number == t.block) {
          if (t.lastBlock) {
            t.state = CVUDP_TS_CLOSING;
            // The sender reports done when this second has passed in CLOSING.
            t.deadline = t.now + uint32_t(inst->clockRate);
          } else {
            SendNextData(inst);
          }
        } else if (number == uint16_t(t.block - 1)) {
          // A late acknowledgement of the block before: the current one is already on its way.
        } else if (t.retries > 0) {
          // An acknowledgement of some other block uses up one of the ten retries; without a limit
          // two confused ends could answer each other endlessly.
          --t.retries;
          SendLast(inst);
          t.deadline = t.now + t.timeout;
        } else {
          CvUDP_TftpAbort(inst, 10);
        }
      } else if (opcode == CVUDP_TFTP_ERROR) {
        t.state = CVUDP_TS_IDLE;
        CloseFile(inst, 0);
        // An ERROR without a code is kept as 8, terminated by remote, so that errorCode is not 0
        // after an abort. Nothing is sent back, as the peer has already given up.
        if (t.errorCode == 0) t.errorCode = number ? number : 8;
        t.aborted = 1;
      } else if (opcode == CVUDP_TFTP_FIN) {
        CloseFile(inst, 1);
        t.state = CVUDP_TS_IDLE;
        t.done = 1;
      } else if (timedOut) {
        SendLast(inst);
        t.deadline = t.now + t.timeout;
      }
      break;
    case CVUDP_TS_FETCH:
      if (opcode == CVUDP_TFTP_ERROR) {
        t.state = CVUDP_TS_IDLE;
        if (t.errorCode == 0) t.errorCode = number ? number : 8;
        t.aborted = 1;
      } else if (timedOut) {
        if (t.retries > 0) {
          // The first request and ten repeats make eleven in all; the time-out after the last one
          // ends the fetch with code 10.
          --t.retries;
          SendLast(inst);
          t.deadline = t.now + t.timeout;
        } else {
          t.state = CVUDP_TS_IDLE;
          if (t.errorCode == 0) t.errorCode = 10;
          t.aborted = 1;
        }
      }
      break;
    case CVUDP_TS_RECEIVING:
      if (opcode == CVUDP_TFTP_DATA) {
        if (number == t.block) {
          t.deadline = t.now + t.timeout;
          bool good = true;
          if (dataLength > 0) {
            int r = t.callback(t.user, 2, dataLength, const_cast<uint8_t*>(data));
            if (r < 0) SetError(t, r);
            // A short write counts as a failure as well. If the callback named no error, the disk
            // is taken to be full (3).
            good = r == dataLength;
            if (good) {
              t.transferred += dataLength;
            } else {
              if (t.errorCode == 0) t.errorCode = 3;
              CloseFile(inst, 0);
              t.state = CVUDP_TS_IDLE;
              t.aborted = 1;
              SendError(inst, t.errorCode, nullptr);
              // Leaves the switch before the ACK below, so a block that was not written is not
              // acknowledged.
              break;
            }
          }
          // Moves on only after the write has succeeded; the ACK below carries the number of the
          // block just written.
          ++t.block;
          if (dataLength < CVUDP_TFTP_BLOCK) {
            // The file is whole. The receiver stays a while to acknowledge the last block again,
            // should its ACK be lost: longer than the sender's time-out, or the sender would repeat
            // that block for ever to a receiver that no longer listens.
            CloseFile(inst, 1);
            t.lastBlock = 1;
            t.state = CVUDP_TS_CLOSING;
            t.deadline = t.now + Linger(inst);
            t.done = 1;
            // The owner may see and clear done while the receiver still lingers. This mark keeps
            // the end of CLOSING from reporting the same file again.
            t.doneGiven = 1;
          }
          SendShort(inst, CVUDP_TFTP_ACK, number);
        } else if (number == uint16_t(t.block - 1)) {
          SendShort(inst, CVUDP_TFTP_ACK, number);   // our ACK was lost: acknowledge again, write nothing
        }
      } else if (opcode == CVUDP_TFTP_ERROR || opcode == CVUDP_TFTP_FIN) {
        if (opcode == CVUDP_TFTP_ERROR && number) t.errorCode = number;
        // A FIN is an abort here too, since a complete file ends with a short block. A code taken
        // from the ERROR above is kept, as Abort does not overwrite it.
        CvUDP_TftpAbort(inst, 11);
      } else if (timedOut) {
        SendLast(inst);
        t.deadline = t.now + t.timeout;
      }
      break;
    case CVUDP_TS_CLOSING:
      // After 1300 bytes the receiver's block is 4, so a repeated DATA 3 is acknowledged again.
      // Each repeat renews the wait.
      if (opcode == CVUDP_TFTP_DATA && t.lastBlock && number == uint16_t(t.block - 1)) {
        SendShort(inst, CVUDP_TFTP_ACK, number);   // the last ACK was lost
        t.deadline = t.now + Linger(inst);
      } else if (timedOut) {
        t.state = CVUDP_TS_IDLE;
        if (!t.doneGiven) t.done = 1;
        t.doneGiven = 0;
      }
      break;
    default: break;
  }

  // Requests served after the states.
  if (opcode == CVUDP_TFTP_LIST && t.serveRequests && t.state != CVUDP_TS_LISTING) {
    CvUDP_AdoptSender(inst);
    t.deadline = t.now + t.timeout;
    char pattern[80] = {};
    RequestName(block, length, pattern);
    CopyName(t.localName, pattern);
    CloseFile(inst, 0);
    int r = t.callback(t.user, 7, 0, t.localName);
    tDirEntry e{};
    // The first entry is the answer to the request itself; the peer's ACK then brings the next. If
    // there is no match, the peer gets a FIN at once.
    if (r == 0) r = t.callback(t.user, 8, 0, &e);
    if (r == 0) {
      t.state = CVUDP_TS_LISTING;
      t.block = 0;
      e.index = t.block++;
      SendDirEntry(inst, e);
    } else {
      t.callback(t.user, 4, 0, nullptr);
      t.state = CVUDP_TS_IDLE;
      SendShort(inst, CVUDP_TFTP_FIN, r);
    }
  } else if (opcode == CVUDP_TFTP_DELETE && t.serveRequests) {
    CvUDP_AdoptSender(inst);
    t.deadline = t.now + t.timeout;
    char pattern[80] = {};
    RequestName(block, length, pattern);
    CloseFile(inst, 0);
    if (t.callback(t.user, 10, 0, pattern) >= 0) SendShort(inst, CVUDP_TFTP_FIN, 0);
    else SendError(inst, 4, "DELETE failed");
    t.state = CVUDP_TS_CLOSING;
    // Keeps CLOSING from acknowledging a DATA block after a DELETE, which has no last block.
    t.lastBlock = 0;
    t.deadline = t.now + uint32_t(inst->clockRate);
  }
}
