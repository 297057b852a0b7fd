// The snooper's recordings (ASC text or binary log units), the replay of text recordings into the
// list or onto the bus, and the dump of the list into "candmpNN.txt". Files live in the logger folder
// and only plain names are taken.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/can/can_frame.h"
#include "platform/safe_file.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/menu_engine.h"

int SnoopRecMode;

namespace {

CanLogEntry ring[SNOOP_RING_UNITS];
int ringWrite, ringRead;
constexpr int TEXT_RING = 16384;
char text[TEXT_RING];
int textFill;       // recording: bytes waiting; replay: bytes read ahead
int textTake;       // replay: next byte to take
CanLogEntry binary[32];
int binaryFill;
int fd = -1;
int kind;
int replayOpen, fromMemory, replayLines, replayEnded;
uint32_t startTime, lastTime;
// Replay pacing.
uint32_t playOffset, playLast, nextDue;
int resync;
int writeFailed;
int fdFramesLeftOut;   // CAN FD frames of more than 8 bytes the binary recording could not keep
int fdFramesUnmarked;  // CAN FD frames the recording kept as classic ones (the binary kind: up to 8 bytes; text: 0)

// A frame of more than 8 data bytes (CAN FD) takes its first 8 in its frame unit and the rest in
// continuation units right behind it in the ring: the marker, the frame's flags and 14 data bytes
// each. A CAN FD frame of up to 8 bytes takes one continuation unit without data, for its flags
// (the frame unit has no room for them). They never reach a file as units; walkers that skip what
// is no frame skip them too.
constexpr uint8_t kMoreData = 0xFE;
constexpr int kMorePerUnit = 14;
constexpr int kMostUnits = 1 + (64 - 8 + kMorePerUnit - 1) / kMorePerUnit;
int MoreUnits(int length, uint8_t flags) {
  if (length > 8) return (length - 8 + kMorePerUnit - 1) / kMorePerUnit;
  return (flags & CANFRAME_FLAG_FD) ? 1 : 0;
}
// The data bytes continuation unit k carries of a frame of that length.
int BytesInUnit(int length, int k) {
  const int n = length - 8 - k * kMorePerUnit;
  return n < 0 ? 0 : n > kMorePerUnit ? kMorePerUnit : n;
}
int RingFree() { return (ringRead - ringWrite - 1 + SNOOP_RING_UNITS) % SNOOP_RING_UNITS; }

// Puts a frame unit and its continuation units into the ring; false (nothing put) without room.
bool PutFrameUnits(const CanLogEntry& unit, uint8_t flags, const uint8_t* data, int length) {
  if (length < 0) length = 0;
  if (length > 64) length = 64;
  const int more = MoreUnits(length, flags);
  if (RingFree() < 1 + more) return false;
  ring[ringWrite] = unit;
  ringWrite = (ringWrite + 1) % SNOOP_RING_UNITS;
  for (int k = 0; k < more; ++k) {
    CanLogEntry c{};
    c.b[0] = kMoreData;
    c.b[1] = flags;
    const int n = BytesInUnit(length, k);
    if (data && n > 0) std::memcpy(c.b + 2, data + 8 + k * kMorePerUnit, size_t(n));
    ring[ringWrite] = c;
    ringWrite = (ringWrite + 1) % SNOOP_RING_UNITS;
  }
  return true;
}

// The frame unit at `at` with the continuation units behind it: its data bytes (as many as it
// carries) and flags; the index behind the last unit taken.
int TakeFrame(int at, uint8_t data[64], int* length, uint8_t* flags) {
  const CanLogEntry& u = ring[at];
  const int dlc = u.b[0] & 0x0F, full = CanDrv_DlcToLength(dlc);
  std::memset(data, 0, 64);
  std::memcpy(data, u.b + 8, 8);
  *length = full > 8 ? 8 : full;
  *flags = 0;
  at = (at + 1) % SNOOP_RING_UNITS;
  // Up to 8 bytes the continuation unit, when one follows, carries the CAN FD flags alone.
  const int units = full > 8 ? MoreUnits(full, 0) : 1;
  for (int k = 0; k < units && at != ringWrite && ring[at].b[0] == kMoreData; ++k) {
    const int from = 8 + k * kMorePerUnit, n = BytesInUnit(full, k);
    if (n > 0) {
      std::memcpy(data + from, ring[at].b + 2, size_t(n));
      *length = from + n;
    }
    *flags = ring[at].b[1];
    at = (at + 1) % SNOOP_RING_UNITS;
  }
  return at;
}

int WriteTo(int f, const void* data, int n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(f, p, size_t(n));
    if (w <= 0) return 0;
    p += w;
    n -= int(w);
  }
  return 1;
}

int WriteAll(const void* data, int n) { return WriteTo(fd, data, n); }

int FlushText() {
  int ok = textFill ? WriteAll(text, textFill) : 1;
  textFill = 0;
  return ok;
}

int PutText(const char* line) {
  int n = int(std::strlen(line));
  if (textFill + n > TEXT_RING && !FlushText()) return 0;
  std::memcpy(text + textFill, line, size_t(n));
  textFill += n;
  return 1;
}

void SetIcon(int on) {
  if (on) StatusIconMask |= 2;
  else StatusIconMask &= ~2u;
}

// Recordings, replays and dumps are regular files of the log folder: a FIFO or device planted
// under such a name is refused at once (with its reason in the log), never waited on.
int OpenPlain(const char* name, int flags) {
  char path[600];
  CanLogPathOf(name, path, sizeof path);
  if (!path[0]) return -1;
  if ((flags & O_ACCMODE) != O_RDONLY) CanLogMakeFolder();
  std::string why;
  int fd = (flags & O_ACCMODE) == O_RDONLY ? Plat_OpenRegular(path, PLAT_CAP_APP_FILE, nullptr, &why)
                                            : Plat_OpenRegularForWriting(path, flags, 0644, &why);
  if (fd < 0) LogMessage(LOG_WARNING, "CAN snooper: %s", why.c_str());
  return fd;
}

// Bits 24-31 follow the last time; a new low part more than 5 ticks below the last one wrapped.
uint32_t Extend(uint32_t last, uint32_t low24) {
  uint32_t t = (last & 0xFF000000u) | (low24 & 0xFFFFFF);
  if ((low24 & 0xFFFFFF) + 5 < (last & 0xFFFFFF)) t += 0x1000000;
  return t;
}

int AscLineOf(const CanLogEntry& u, const uint8_t* data, int length, uint8_t flags, char* out, int size) {
  uint32_t low = u.b[1] | u.b[2] << 8 | u.b[3] << 16;
  lastTime = Extend(lastTime, low);
  int32_t since = int32_t(lastTime - startTime);
  uint32_t elapsed = since > 0 ? uint32_t(since) / 4 : 0;
  uint32_t id = CanLogGet32(u.b + 4);
  int at = std::snprintf(out, size_t(size), "%4lu.%04lu %d ", static_cast<unsigned long>(elapsed / 10000),
                         static_cast<unsigned long>(elapsed % 10000), int(id >> 30) + 1);
  int dlc = u.b[0] & 0x0F, n = dlc > 8 ? 8 : dlc;
  int frameKind = (u.b[0] >> 4) & 3;
  if (frameKind == 2) {
    // An error frame has no identifier or direction in the ASC form; "<id> Rx ERROR FRAME" makes
    // other readers stop at the line (they take "FRAME" for the length).
    std::snprintf(out + at, size_t(size - at), " ErrorFrame\r\n");
    return 1;
  }
  if (dlc > 8 || ((flags & CANFRAME_FLAG_FD) && length > 0)) {
    // A CAN FD frame with data is a "CANFD" line with all its data: channel, direction,
    // identifier, bit-rate switch, error state, DLC code and data length, then the bytes. Readers of
    // the format take such a line of data length 0 for a remote frame: a CAN FD frame without data
    // is written as a classic one (the recording counts it and tells).
    char frameId[16];
    if (id & 0x20000000) std::snprintf(frameId, sizeof frameId, "%08lXx", static_cast<unsigned long>(id & 0x1FFFFFFF));
    else std::snprintf(frameId, sizeof frameId, "%lX", static_cast<unsigned long>(id & 0x7FF));
    at = std::snprintf(out, size_t(size), "%4lu.%04lu CANFD %d Rx %s %d %d %X %d",
                       static_cast<unsigned long>(elapsed / 10000), static_cast<unsigned long>(elapsed % 10000),
                       int(id >> 30) + 1, frameId, (flags & CANFRAME_FLAG_BRS) ? 1 : 0,
                       (flags & CANFRAME_FLAG_ERROR) ? 1 : 0, dlc, length);
    for (int i = 0; i < length && at < size; ++i) at += std::snprintf(out + at, size_t(size - at), " %02X", data[i]);
    if (at < size) std::snprintf(out + at, size_t(size - at), "\r\n");
    return 1;
  }
  // The 'x' marks an extended identifier; readers of the format take one without it as standard.
  if (id & 0x20000000) at += std::snprintf(out + at, size_t(size - at), "%08lXx ", static_cast<unsigned long>(id & 0x1FFFFFFF));
  else at += std::snprintf(out + at, size_t(size - at), "%lX ", static_cast<unsigned long>(id & 0x7FF));
  while (at < 23) out[at++] = ' ';
  at += std::snprintf(out + at, size_t(size - at), "Rx");
  if (frameKind == 1) {
    at += std::snprintf(out + at, size_t(size - at), "   r %d", dlc);
    for (int i = 0; i < n; ++i) at += std::snprintf(out + at, size_t(size - at), " xx");
  } else {
    at += std::snprintf(out + at, size_t(size - at), "   d %d", dlc);
    for (int i = 0; i < n; ++i) at += std::snprintf(out + at, size_t(size - at), " %02X", u.b[8 + i]);
  }
  std::snprintf(out + at, size_t(size - at), "\r\n");
  return 1;
}

int RecordOne(const CanLogEntry& u, const uint8_t* data, int length, uint8_t flags) {
  if (kind == 1) {
    char line[400];
    if ((flags & CANFRAME_FLAG_FD) && length == 0) ++fdFramesUnmarked;
    AscLineOf(u, data, length, flags, line, sizeof line);
    return PutText(line);
  }
  if ((u.b[0] & 0x0F) > 8) {
    // A binary unit holds 8 data bytes: the longer frame is counted and told when the recording ends,
    // never written as a frame of another length or content.
    ++fdFramesLeftOut;
    return 1;
  }
  // A unit has no mark for CAN FD: a shorter CAN FD frame is kept as a classic one, and told.
  if (flags & CANFRAME_FLAG_FD) ++fdFramesUnmarked;
  binary[binaryFill++] = u;
  if (binaryFill < 32) return 1;
  binaryFill = 0;
  return WriteAll(binary, sizeof binary);
}

// Writes the frame at the ring's read position with its continuation units and moves past them;
// what is no frame is passed over. 0 when the write failed.
int RecordNext() {
  const int at = ringRead;
  if (ring[at].b[0] >= 0x40) {
    ringRead = (at + 1) % SNOOP_RING_UNITS;
    return 1;
  }
  uint8_t data[64];
  int length = 0;
  uint8_t flags = 0;
  ringRead = TakeFrame(at, data, &length, &flags);
  return RecordOne(ring[at], data, length, flags);
}

const char* Weekday(int32_t mjd) {
  static const char* kDays[] = {"Mit", "Don", "Fre", "Sam", "Son", "Mon", "Die"};
  int d = int(mjd % 7);
  return d >= 0 && d < 7 ? kDays[d] : "Eek";
}

const char* MonthName(int month) {
  static const char* kMonths[] = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "Uff";
}

const char* Hex(const char* p, uint32_t* value, int* digits) {
  uint32_t v = 0;
  int n = 0;
  while (std::isxdigit(static_cast<unsigned char>(*p))) {
    int c = std::tolower(static_cast<unsigned char>(*p));
    v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    ++n;
    ++p;
  }
  *value = v;
  *digits = n;
  return p;
}

const char* Blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

void StopReplayFile() {
  if (fd >= 0 && replayOpen) ::close(fd);
  if (replayOpen) fd = -1;
  replayOpen = 0;
}

void Deliver(const CanLogEntry& u, const uint8_t* all, int length, uint8_t fdFlags) {
  uint32_t id = CanLogGet32(u.b + 4);
  if (length > 64) length = 64;
  if (length < 0) length = 0;
  const bool remote = (u.b[0] & 0x30) == 0x10;
  if (SnoopRecMode == SNOOP_PLAY_INTERNAL) {
    uint8_t data[64] = {};
    std::memcpy(data, all, size_t(length));
    uint8_t flags = uint8_t((remote ? CANFRAME_FLAG_REMOTE : 0) | fdFlags);
    SnoopPutFrame(u.b[0], flags, CanLogNow(), id, data, length);
  } else {
    CanFrame f{};
    f.id = id;
    f.length = uint8_t(length);
    f.remote = remote;
    f.flags = fdFlags;
    if (id & 0x20000000) f.flags |= CANFRAME_FLAG_EXTENDED;
    std::memcpy(f.data, all, size_t(length));
    CanDrv_SendFrame(int(id >> 30), &f);
  }
}

}  // namespace

const SnoopFileKindRow SnoopFileKinds[] = {{".asc", 1}, {".txt", 1}, {".cld", 2}, {nullptr, 0}};

int SnoopFileKind(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return 0;
  for (const SnoopFileKindRow* row = SnoopFileKinds; row->extension; ++row)
    if (!strcasecmp(dot, row->extension)) return row->kind;
  return 0;
}

void SnoopRecordUnit(const CanLogEntry& unit) {
  int next = (ringWrite + 1) % SNOOP_RING_UNITS;
  if (next == ringRead) {
    CanLogLostAt(__LINE__);
    return;
  }
  ring[ringWrite] = unit;
  ringWrite = next;
}

void SnoopRecordFrame(uint8_t code, uint8_t flags, uint32_t time, uint32_t id, const uint8_t* data, int length) {
  if (!PutFrameUnits(CanLogMakeFrameUnit(code, time, id, data), flags, data, length)) CanLogLostAt(__LINE__);
}

int SnoopStartRecording(int mode) {
  SnoopStopRecordReplay();
  // The menu asks for the power-good flag before it starts a recording; without it nothing is recorded.
  if (!PowerGood) return 0;
  ringWrite = ringRead = 0;
  kind = SnoopFileKind(SnoopCfg.replayFile);
  if (kind == 0) return 0;
  fd = OpenPlain(SnoopCfg.replayFile, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return 0;
  BIOS_ReadRtcDate(0);
  BIOS_ReadRtc(0);
  startTime = lastTime = CanLogNow();
  textFill = 0;
  binaryFill = 0;
  writeFailed = 0;
  fdFramesLeftOut = fdFramesUnmarked = 0;
  if (kind == 1) {
    char line[128];
    const BIOS_RtcTime& c = BIOS_Clock;
    std::snprintf(line, sizeof line, "date %s %s %2.2d %2.2d:%2.2d:%2.2d %4.4d\r\n",
                  Weekday(BIOS_DateToMJD(c.year, c.month, c.day)), MonthName(c.month), c.day, c.hour, c.minute,
                  c.second, c.year);
    PutText(line);
    PutText("base hex  timestamps absolute\r\n");
    PutText("no internal events logged\r\n");
  } else {
    if (!CanLogWriteHeader(fd)) {
      ::close(fd);
      fd = -1;
      return 0;
    }
    ::lseek(fd, 0, SEEK_END);
  }
  SnoopRecMode = mode;
  if (mode) SetIcon(1);
  return SnoopRecMode == mode;
}

void SnoopServeRecording() {
  if (SnoopRecMode != SNOOP_REC_ALL && SnoopRecMode != SNOOP_REC_MARKED) return;
  uint32_t begin = CanLogNow();
  for (int n = 0; n < SNOOP_RING_UNITS && ringRead != ringWrite; ++n) {
    if ((CanLogNow() - begin) > 8000) break;
    if (!RecordNext()) {
      writeFailed = 1;
      SnoopStopRecordReplay();
      return;
    }
  }
}

void SnoopStopRecordReplay() {
  if (SnoopRecMode == SNOOP_REC_ALL || SnoopRecMode == SNOOP_REC_MARKED) {
    SnoopRecMode = 0;   // what is still in the ring is written now
    if (fd >= 0) {
      while (ringRead != ringWrite)
        if (!RecordNext()) break;
      if (kind == 1) FlushText();
      else if (binaryFill) WriteAll(binary, binaryFill * 16);
      if (fdFramesLeftOut)
        LogMessage(LOG_WARNING, "CAN snooper: %d CAN FD frame%s of more than 8 bytes left out of the recording %s",
                   fdFramesLeftOut, fdFramesLeftOut == 1 ? "" : "s", SnoopCfg.replayFile);
      if (fdFramesUnmarked)
        LogMessage(LOG_WARNING,
                   "CAN snooper: %d CAN FD frame%s of %s kept without their CAN FD mark in the recording %s",
                   fdFramesUnmarked, fdFramesUnmarked == 1 ? "" : "s", kind == 1 ? "0 bytes" : "up to 8 bytes",
                   SnoopCfg.replayFile);
      fdFramesLeftOut = fdFramesUnmarked = 0;
      binaryFill = 0;
      ::close(fd);
      fd = -1;
    }
  }
  StopReplayFile();
  if (fd >= 0) ::close(fd);
  fd = -1;
  SnoopRecMode = 0;
  fromMemory = 0;
  SetIcon(0);
}

int SnoopStartReplay(int mode) {
  SnoopStopRecordReplay();
  if (SnoopFileKind(SnoopCfg.replayFile) != 1) return 0;
  fd = OpenPlain(SnoopCfg.replayFile, O_RDONLY);
  if (fd < 0) return 0;
  replayOpen = 1;
  textFill = textTake = 0;
  ringWrite = ringRead = 0;
  fromMemory = replayLines = replayEnded = 0;
  resync = 1;
  playLast = 0;
  nextDue = CanLogNow();
  SnoopRecMode = mode;
  SetIcon(1);
  return 1;
}

namespace {
int ReadAscFrame(SnoopAscFrame* frame) {
  for (;;) {
    // Refill: move what is left to the front and read whole 512-byte pieces while room allows.
    if (textTake > 0) {
      std::memmove(text, text + textTake, size_t(textFill - textTake));
      textFill -= textTake;
      textTake = 0;
    }
    for (int reads = 0; reads < 2 && fd >= 0 && TEXT_RING - textFill >= 512; ++reads) {
      int room = (TEXT_RING - textFill) / 512 * 512;
      ssize_t got = ::read(fd, text + textFill, size_t(room));
      if (got <= 0) break;
      textFill += int(got);
    }
    if (textFill == 0) return 0;
    char line[400];   // a CAN FD line of 64 bytes has room
    int n = 0;
    while (textTake < textFill && n < int(sizeof line) - 1) {
      char c = text[textTake++];
      line[n++] = c;
      if (static_cast<unsigned char>(c) <= 10) break;
    }
    line[n] = 0;
    if (SnoopParseAscFrame(line, frame)) return 1;
  }
}
}  // namespace

int SnoopReadAscLine(CanLogEntry* unit) {
  SnoopAscFrame frame;
  if (!ReadAscFrame(&frame)) return 0;
  *unit = frame.unit;
  return 1;
}

int SnoopParseAscLine(const char* line, CanLogEntry* unit) {
  SnoopAscFrame frame;
  if (!SnoopParseAscFrame(line, &frame)) return 0;
  *unit = frame.unit;
  return 1;
}

int SnoopParseAscFrame(const char* line, SnoopAscFrame* frame) {
  const char* p = Blanks(line);
  int negative = 0;
  if (*p == '-') {
    negative = 1;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  uint64_t seconds = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (seconds < 100000000) seconds = seconds * 10 + uint64_t(*p - '0');
    ++p;
  }
  uint32_t fraction = 0;
  if (*p == '.') {
    ++p;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (digits < 4) fraction = fraction * 10 + uint32_t(*p - '0');
      ++digits;
      ++p;
    }
    for (; digits < 4; ++digits) fraction *= 10;
  }
  if (negative) seconds = 0, fraction = 0;
  uint32_t ticks = uint32_t((seconds * 10000 + fraction) * 4);
  p = Blanks(p);
  // "CANFD <channel> <Rx|Tx> <id> [<name>] <brs> <esi> <dlc> <data length> <data> ..."
  const bool fd = std::strncmp(p, "CANFD", 5) == 0 && (p[5] == ' ' || p[5] == '\t');
  if (fd) p = Blanks(p + 5);
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  int channel = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    channel = (channel * 10 + (*p - '0')) & 0xFFFF;
    ++p;
  }
  p = Blanks(p);
  auto direction = [](const char*& q) {
    if (!((std::tolower(static_cast<unsigned char>(q[0])) == 'r' || std::tolower(static_cast<unsigned char>(q[0])) == 't') &&
          std::tolower(static_cast<unsigned char>(q[1])) == 'x'))
      return false;
    q = Blanks(q + 2);
    return true;
  };
  if (fd && !direction(p)) return 0;
  uint32_t id;
  int digits;
  p = Hex(p, &id, &digits);
  if (digits == 0 || digits > 8) return 0;
  int extended = digits > 3;
  if (*p == 'x' || *p == 'X') {
    extended = 1;
    ++p;
  }
  if (*p != ' ' && *p != '\t') return 0;
  p = Blanks(p);
  uint8_t code = 0;
  int length = 0;
  uint8_t flags = 0;
  std::memset(frame, 0, sizeof *frame);
  if (fd) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {   // the optional symbolic name of the message
      while (uint8_t(*p) > ' ') ++p;
      p = Blanks(p);
    }
    uint32_t brs, esi, dlc;
    int n;
    p = Blanks(Hex(p, &brs, &n));
    if (n != 1) return 0;
    p = Blanks(Hex(p, &esi, &n));
    if (n != 1) return 0;
    p = Blanks(Hex(p, &dlc, &n));
    if (n != 1) return 0;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      length = length * 10 + (*p - '0');
      if (length > 64) return 0;
      ++p;
    }
    flags = uint8_t(CANFRAME_FLAG_FD | (brs ? CANFRAME_FLAG_BRS : 0) | (esi ? CANFRAME_FLAG_ERROR : 0));
  } else {
    if (!direction(p)) return 0;
    if (*p == 'd' || *p == 'D') p = Blanks(p + 1);
    else if (*p == 'r' || *p == 'R') {
      code = 0x10;
      p = Blanks(p + 1);
    }
    if (std::isxdigit(static_cast<unsigned char>(*p))) {
      uint32_t v;
      int n;
      p = Hex(p, &v, &n);
      length = n == 1 && v >= 1 && v <= 8 ? int(v) : 0;
    }
  }
  if (code == 0)
    for (int i = 0; i < length; ++i) {
      p = Blanks(p);
      uint32_t v;
      int n;
      const char* q = Hex(p, &v, &n);
      if (n == 0 || n > 2) {
        // A CAN FD line names its data length: fewer bytes than that make no frame.
        if (fd) return 0;
        break;
      }
      frame->data[i] = uint8_t(v);
      p = q;
    }
  // The frame's length as its DLC code gives it: the bytes up to that length are 0.
  const int dlcCode = code ? length : CanDrv_LengthToDlc(length);
  CanLogEntry* unit = &frame->unit;
  unit->b[0] = uint8_t(code | dlcCode);
  unit->b[1] = uint8_t(ticks);
  unit->b[2] = uint8_t(ticks >> 8);
  unit->b[3] = uint8_t(ticks >> 16);
  uint32_t word = (id & (extended ? 0x1FFFFFFF : 0x7FF)) | (extended ? 0x20000000u : 0) |
                  (uint32_t((channel - 1) & 3) << 30);
  CanLogPut32(unit->b + 4, word);
  if (code == 0) std::memcpy(unit->b + 8, frame->data, 8);
  frame->length = uint8_t(code ? length : CanDrv_DlcToLength(dlcCode));
  frame->flags = flags;
  return 1;
}

void SnoopServeReplay() {
  if (SnoopRecMode != SNOOP_PLAY_INTERNAL && SnoopRecMode != SNOOP_PLAY_BUS) return;
  uint32_t begin = CanLogNow();
  // Read ahead while the ring has room.
  for (int n = 0; replayOpen && n < SNOOP_RING_UNITS; ++n) {
    if (RingFree() < kMostUnits) break;
    if ((CanLogNow() - begin) > 8000) break;
    SnoopAscFrame frame;
    if (!ReadAscFrame(&frame)) {
      if (replayLines > 0 && replayLines < SNOOP_RING_UNITS && ringRead == 0 && !fromMemory) {
        fromMemory = 1;
        StopReplayFile();
      }
      if (!SnoopCfg.replayLoops) {
        StopReplayFile();
        replayEnded = 1;
      } else if (replayOpen) {
        ::lseek(fd, 0, SEEK_SET);
        textFill = textTake = 0;
      }
      break;
    }
    const int before = ringWrite;
    PutFrameUnits(frame.unit, frame.flags, frame.data, frame.length);
    const int units = (ringWrite - before + SNOOP_RING_UNITS) % SNOOP_RING_UNITS;
    if (replayLines + units < SNOOP_RING_UNITS) replayLines += units;
    else replayLines = SNOOP_RING_UNITS;
  }
  // Deliver the frames that are due.
  int replayTotal = fromMemory ? replayLines : 0;
  for (int n = 0; n < SNOOP_RING_UNITS; ++n) {
    if (ringRead == ringWrite) {
      if (fromMemory && SnoopCfg.replayLoops && replayTotal > 0) {
        ringRead = 0;   // the whole file stays in the ring from unit 0
        ringWrite = replayTotal;
        resync = 1;
        playLast = 0;
        continue;
      }
      if (!replayOpen && (replayEnded || fromMemory)) SnoopStopRecordReplay();
      return;
    }
    const CanLogEntry& u = ring[ringRead];
    uint32_t now = CanLogNow();
    uint32_t low = u.b[1] | u.b[2] << 8 | u.b[3] << 16;
    if (SnoopCfg.replayIntvl > 0) {
      if (int32_t(now - nextDue) < 0) return;
      nextDue = now + uint32_t(SnoopCfg.replayIntvl);
    } else {
      uint32_t t = resync ? low : Extend(playLast, low);
      if (resync) {
        playOffset = now - t;
        resync = 0;
      }
      int32_t lag = int32_t(now - t - playOffset);
      if (lag < -1200000 || lag > 80000) {
        playOffset = now - t;
        lag = 0;
      }
      if (lag < 0) return;
      playLast = t;
    }
    uint8_t data[64];
    int length = 0;
    uint8_t flags = 0;
    const int next = TakeFrame(ringRead, data, &length, &flags);
    Deliver(u, data, length, flags);
    ringRead = next;
  }
}

int SnoopReplayFromMemory() { return fromMemory; }
int SnoopReplayLines() { return replayLines; }

void SnoopNextFileName(char* name) {
  char* dot = std::strchr(name, '.');
  int end = dot ? int(dot - name) : int(std::strlen(name));
  for (int i = end - 1; i >= 2; --i)
    if (name[i] >= '1' && name[i] <= '8') {
      ++name[i];
      return;
    }
}

int SnoopDump() {
  char name[20];
  std::snprintf(name, sizeof name, "candmp%2.2d.txt", SnoopCfg.dumpIndex % 100);
  Menu_ClrScr();
  Menu_Printf("Dumping to file\r\n \"%s\",\r\nplease wait", name);
  if (CanLogFile.open) CanLogCloseFile(1);
  int out = OpenPlain(name, O_WRONLY | O_CREAT | O_TRUNC);
  int ok = out >= 0;
  if (ok) {
    BIOS_ReadRtcDate(0);
    BIOS_ReadRtc(0);
    const BIOS_RtcTime& c = BIOS_Clock;
    CanLogDateTime s = CanLogCore.startDateTime;
    char line[300];
    std::string all;
    std::snprintf(line, sizeof line, "; RARarevo dump nr. %d\r\n", SnoopCfg.dumpIndex);
    all += line;
    std::snprintf(line, sizeof line, "; started %4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d \r\n", s.year, s.month, s.day,
                  s.hour, s.minute, s.second);
    all += line;
    std::snprintf(line, sizeof line, "; dumped  %4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d \r\n", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    all += line;
    int count = SnoopEntryCount(), shown = 0, total = 0;
    auto hidden = [](const SnoopEntry* e) {
      return SnoopScr.hideMode == 0 ? (e->selection & 2) : SnoopScr.hideMode == 1 ? !(e->selection & 1) : 0;
    };
    for (int p = 0; p < count; ++p)
      if (!hidden(SnoopEntryAt(p))) ++total;
    for (int p = 0; p < count; ++p) {
      SnoopEntry* e = SnoopEntryAt(p);
      if (hidden(e)) continue;
      Menu_GotoXY(0, 4);
      Menu_Printf("Line %d of %d", ++shown, total);
      Menu_ClrEol();
      Menu_UpdateDisplay();
      e->changed &= uint8_t(~4);
      SnoopFormatLine(SnoopEntryNumberAt(p), line, 80);
      all += line;
      all += "\r\n";
    }
    all += ";------ end of CAN message dump -------";
    ok = WriteTo(out, all.data(), int(all.size()));
    if (::close(out) != 0) ok = 0;
    SnoopCfg.dumpIndex = int16_t(SnoopCfg.dumpIndex + 1);
  }
  if (!ok) Menu_PutString("\r\n**Error** <key>");
  return ok;
}

int SnoopListReplayFiles(char names[][17], int max) {
  const char* folder = CanLogFolder();
  DIR* d = ::opendir(folder && folder[0] ? folder : ".");
  if (!d) return 0;
  int n = 0;
  while (dirent* de = ::readdir(d)) {
    if (n >= max) break;
    if (SnoopFileKind(de->d_name) != 1 || !CanLogNameIsPlain(de->d_name) || std::strlen(de->d_name) > 16) continue;
    CanLogCopyText(names[n++], 17, de->d_name);
  }
  ::closedir(d);
  return n;
}
