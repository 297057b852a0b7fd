/*
 * Creates, re-opens, fills, rolls over and closes CAN log files, and reads messages back from
 * them. A log is a text header padded to a 512-byte border, a binary header of CANLOG_BINHDR_SIZE
 * bytes, then 16-byte units. MakeLogFileName picks a name; CanLogOpenFile continues a compatible
 * log or writes new headers; CanLogWriteUnits appends; CanLogCloseFile adds an end record and
 * stores the final offset in the binary header. These share CanLogFile, whose position decides
 * where units go. Reading keeps its own descriptor and time state in reader.
 */
#include "terminal/system/can_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/safe_file.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_can_text.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"

CanLogFileState CanLogFile = {-1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, "canlg000.cld", ""};
uint16_t CanLogScrambleKey;

namespace {
const char kTemplate[] = "canlg000.cld";
const char kFiller[] = ";........ filling-dummy to let BINARY section begin at 512-byte-border .......\r\n";
static_assert(sizeof kFiller - 1 == 80, "filler lines are 80 bytes");
// Bounds the header scans, so a long file without a marker line is not read to its end.
constexpr int MAX_HEADER_LINES = 1012;

// The record reader's own file, apart from the file being logged into.
struct Reader {
  int fd = -1;
  // Time part from the latest "tim" record, joined with the short time stamp of each message; 0
  // until one is read.
  uint32_t highTime = 0;
  int ended = 0;
} reader;

// Loops because write may take only part of the data. A result of 0 counts as failure too, so the
// loop cannot spin.
int WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return 0;
    p += w;
    n -= size_t(w);
  }
  return 1;
}

// Writes at a given offset without moving the descriptor's own, so a header can be rewritten
// without disturbing the record position.
int WriteAllAt(int fd, const void* data, size_t n, off_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w <= 0) return 0;
    p += w;
    at += w;
    n -= size_t(w);
  }
  return 1;
}

// Returns 0 when the file ends before n bytes; the buffer may then be partly filled.
int ReadAllAt(int fd, void* data, size_t n, off_t at) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return 0;
    p += r;
    at += r;
    n -= size_t(r);
  }
  return 1;
}

// A refused name or an overlong path gives an empty path and counts as not existing, as does
// anything but a regular file.
int Exists(const char* name) {
  char path[600];
  CanLogPathOf(name, path, sizeof path);
  struct stat st;
  return path[0] && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Sets the current name from the index; 0 when the name has no room for three digits.
int NameFromIndex() {
  CanLogFileState& f = CanLogFile;
  if (f.fileIndex < 0 || f.fileIndex > 999) f.fileIndex = 0;
  CanLogCopyText(f.name, int(sizeof f.name), kTemplate);
  const char* dot = std::strchr(f.name, '.');
  if (!dot || dot - f.name < 3) return 0;
  // The digits are the three characters before the first dot: index 47 turns canlg000.cld into
  // canlg047.cld.
  char* digits = f.name + (dot - f.name) - 3;
  digits[0] = char('0' + f.fileIndex / 100);
  digits[1] = char('0' + f.fileIndex / 10 % 10);
  digits[2] = char('0' + f.fileIndex % 10);
  return 1;
}

void FillHeader(CanLogBinHeader* h, int32_t nextWrite) {
  *h = CanLogBinHeader{};
  h->nextWrite = uint32_t(nextWrite);
  h->received = CanLogCount.received;
  h->interrupts = CanLogCount.interrupts;
  h->lost = CanLogCount.lost;
  h->lostLine = CanLogCount.lostLine;
  for (int i = 0; i < 5; ++i) h->loads[i] = uint16_t(CanLogLoad[i].load);
  CanLogCopyText(h->buildDate, int(sizeof h->buildDate), CanLogBuildDate());
  h->firmware = CANLOG_FIRMWARE_NUMBER;
}

// Clears only what belongs to one open file. The index, name and firstFileDone stay, since the
// choice of the next file depends on them.
void ResetFileState() {
  CanLogFileState& f = CanLogFile;
  f.fd = -1;
  f.open = 0;
  f.headerPos = f.dataStart = -1;
  f.position = 0;
  f.openName[0] = 0;
}

// Reads the text header of an open file in compare mode. Returns the offset behind the marker line,
// 0 when no marker came, -1 when the marker is not on a sector border.
int32_t ScanTextHeader(int fd, int* allMatched) {
  // Starts with key 0 and the compatible flag set. Parsing can change CanLogReadKey, so each line
  // is unscrambled with the key in force after the lines before it.
  CanLogResetParser();
  char line[CANLOG_LINE_MAX + 2], plain[CANLOG_LINE_MAX + 2];
  int count = 0, reported = 0;
  ::lseek(fd, 0, SEEK_SET);
  while (CanLogReadLine(fd, line, CANLOG_LINE_MAX)) {
    if (++count > MAX_HEADER_LINES) {
      CanLogHeaderCompatible = 0;
      break;
    }
    UnscrambleTextLine(line, plain, CANLOG_LINE_MAX + 1, CanLogReadKey);
    if (std::strcmp(plain, "[BINARY_LOG_DATA]") == 0) {
      *allMatched = CanLogHeaderCompatible;
      // CanLogReadLine leaves the offset exactly behind the line end, so this is where the binary
      // header must start.
      off_t pos = ::lseek(fd, 0, SEEK_CUR);
      if (pos <= 0 || pos % 512 != 0) {
        LogMessage(LOG_WARNING, "Start of binary section not at sector border ?!?");
        CanLogHeaderCompatible = 0;
        return -1;
      }
      return int32_t(pos);
    }
    CanLogParseLine(CANLOG_PARSE_COMPARE, plain);
    if (!CanLogHeaderCompatible && !reported) {
      reported = 1;
      LogMessage(LOG_WARNING, "Incompatible header line #%d : %s", count, plain);
    }
  }
  *allMatched = CanLogHeaderCompatible;
  return 0;
}
}  // namespace

// Accepts a bare file name only, so that a log stays inside the logger folder. Two dots in a row
// are refused anywhere, even in "a..b.cld".
int CanLogNameIsPlain(const char* name) {
  if (!name || !name[0]) return 0;
  size_t n = strnlen(name, CANLOG_NAME_MAX + 1);
  if (n > CANLOG_NAME_MAX) return 0;
  if (std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(name[i]);
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return 0;
  }
  return 1;
}

// Leaves out empty when the name is refused or the path does not fit, rather than giving a cut
// path; callers test out[0].
void CanLogPathOf(const char* name, char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  if (!CanLogNameIsPlain(name)) return;
  const char* folder = CanLogFolder();
  if (!folder || !folder[0]) folder = ".";
  size_t len = std::strlen(folder);
  const char* sep = len && folder[len - 1] == '/' ? "" : "/";
  if (std::snprintf(out, size_t(size), "%s%s%s", folder, sep, name) >= size) out[0] = 0;
}

void CanLogMakeFolder() {
  std::error_code ec;
  std::filesystem::create_directories(CanLogFolder(), ec);
}

// Ends the text with CR LF; null writes an empty line. Text beyond the 1021 bytes that fit before
// the line end is cut.
int CanLogWriteLine(int fd, const char* text) {
  // Control bytes (the CR LF of texts that add a blank line) stay plain; each run of printable bytes
  // is scrambled on its own, as the reader sees it as one line.
  char out[1024];
  int n = 0;
  const char* p = text ? text : "";
  while (*p && n < int(sizeof out) - 3) {
    if (uint8_t(*p) < 32) {
      out[n++] = *p++;
      continue;
    }
    char run[1000];
    int r = 0;
    while (uint8_t(*p) >= 32 && r < int(sizeof run) - 1) run[r++] = *p++;
    run[r] = 0;
    char scrambled[1000];
    ScrambleTextLine(run, scrambled, r + 1, CanLogScrambleKey);
    // Takes as many bytes as went in, so a line's length does not depend on the key.
    // CanLogWriteFiller counts on this.
    for (int i = 0; i < r && n < int(sizeof out) - 3; ++i) out[n++] = scrambled[i];
  }
  out[n++] = '\r';
  out[n++] = '\n';
  return WriteAll(fd, out, size_t(n));
}

// Reads one line without its line end. The buffer needs size + 1 bytes, because a full line puts
// the terminating zero at buffer[size]. An empty line returns 1; 0 means end of file, a read error
// or bad arguments. A longer line comes back in pieces over several calls.
int CanLogReadLine(int fd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return 0;
  char chunk[CANLOG_LINE_MAX + 2];
  int want = size > CANLOG_LINE_MAX ? CANLOG_LINE_MAX : size;
  ssize_t got = ::read(fd, chunk, size_t(want) + 1);   // one more for a second line-end byte
  if (got <= 0) {
    buffer[0] = 0;
    return 0;
  }
  int end = 0;
  while (end < got && end < want && uint8_t(chunk[end]) > 13) ++end;
  std::memcpy(buffer, chunk, size_t(end));
  buffer[end] = 0;
  // More than one line was probably read, so the offset is set back to just behind this one. CR LF
  // or LF CR counts as one line end, while LF LF is two, the second being an empty line.
  int consumed = end;
  if (end < got && end < want) {
    char first = chunk[end];
    ++consumed;
    if (consumed < got && (chunk[consumed] == '\r' || chunk[consumed] == '\n') && chunk[consumed] != first &&
        (first == '\r' || first == '\n'))
      ++consumed;
  }
  ::lseek(fd, start + consumed, SEEK_SET);
  return 1;
}

// Searches upwards from the current index for a free name. With reuse set, the file just before
// the free number is tried: if 000 to 004 exist, 005 is free and 004 is checked; a compatible 004
// is kept, otherwise the name returns to 005.
int MakeLogFileName(int reuse) {
  CanLogFileState& f = CanLogFile;
  if (f.fileIndex == 999) return 0;   // numbers ran out earlier in this run
  for (;;) {
    if (!NameFromIndex()) return 0;
    if (!Exists(f.name)) break;
    // Index 999 is the mark for "no numbers left", so 998 is the highest number used for a file.
    if (f.fileIndex >= 998) {
      f.fileIndex = 999;
      NameFromIndex();
      return 0;
    }
    ++f.fileIndex;
  }
  if (!reuse || f.fileIndex == 0) return 1;
  --f.fileIndex;
  NameFromIndex();
  char candidate[CANLOG_NAME_MAX + 1];
  // CanLogOpenFile sets f.name itself, so the name is passed and kept as a separate copy.
  CanLogCopyText(candidate, int(sizeof candidate), f.name);
  if (CanLogOpenFile(candidate, CANLOG_OPEN_CHECK)) {
    LogMessage(LOG_INFO, "MakeLogFileName: Last existing file is compatible, using %s", candidate);
    CanLogCopyText(f.name, int(sizeof f.name), candidate);
  } else {
    LogMessage(LOG_INFO, "MakeLogFileName: Last existing file (%s) is INCOMPATIBLE !", candidate);
    ++f.fileIndex;
    NameFromIndex();
  }
  return 1;
}

// CANLOG_OPEN_CHECK only tests whether an existing log could be continued and leaves nothing open,
// though it still closes a log that was open and changes the name and counters in CanLogFile. The
// other modes leave the file open on success; only CANLOG_OPEN_NEW skips the look at an existing
// file.
int CanLogOpenFile(const char* name, int mode) {
  CanLogFileState& f = CanLogFile;
  if (CanLogCore.stopped) return 0;
  if (f.open) CanLogCloseFile(1);
  if (!CanLogNameIsPlain(name)) {
    LogMessage(LOG_WARNING, "Logfile name refused (plain names of at most %d characters only).", CANLOG_NAME_MAX);
    return 0;
  }
  char own[CANLOG_NAME_MAX + 1];
  CanLogCopyText(own, int(sizeof own), name);
  CanLogCopyText(f.name, int(sizeof f.name), own);
  f.records = 0;
  f.fdFramesLeftOut = f.fdFramesUnmarked = 0;
  f.headerPos = f.dataStart = -1;
  CanLogTakeTimeBase();
  CanLogReadKey = 0;
  char path[600];
  CanLogPathOf(own, path, sizeof path);
  if (!path[0]) return 0;

  int fd = -1;
  int32_t appendAt = -1;
  if (mode != CANLOG_OPEN_NEW && Exists(own)) {
    LogMessage(LOG_INFO, "Re-opening log \"%s\".", own);
    std::string why;
    fd = Plat_OpenRegularForWriting(path, O_RDWR, 0644, &why);
    if (fd < 0) LogMessage(LOG_WARNING, "Cannot re-open log: %s", why.c_str());
    int allMatched = 0;
    int32_t marker = fd >= 0 ? ScanTextHeader(fd, &allMatched) : 0;
    // The text header must match the configuration and its marker must lie on a sector border;
    // only then is the binary header looked for.
    int compatible = fd >= 0 && CanLogHeaderCompatible && marker > 0;
    if (compatible) {
      LogMessage(LOG_INFO, "Logfile-TEXT-header is compatible, searching BINARY header now...");
      uint8_t block[CANLOG_BINHDR_SIZE];
      CanLogBinHeader h;
      if (!ReadAllAt(fd, block, sizeof block, marker) || !CanLogBinHeader_Decode(block, &h)) {
        LogMessage(LOG_INFO, "Did NOT find BINARY header in logfile, create new file.");
        ::close(fd);
        fd = -1;
        if (mode == CANLOG_OPEN_CHECK) return 0;
      } else {
        f.headerPos = marker;
        f.dataStart = marker + CANLOG_BINHDR_SIZE;
        LogMessage(LOG_INFO, "Header analysis: found BINARY header, comp_date=%s", h.buildDate);
        // Recovers the unit count from the stored offset: 480 bytes behind dataStart give 30. An
        // offset not beyond dataStart, such as the 0 in a fresh header, gives no records and
        // writing starts at dataStart. The count includes end records of earlier closings.
        if (int64_t(h.nextWrite) > f.dataStart) f.records = (h.nextWrite - uint32_t(f.dataStart)) / 16;
        appendAt = int64_t(h.nextWrite) > f.dataStart ? int32_t(h.nextWrite) : f.dataStart;
      }
    } else {
      // Here all lines matched but the marker never came, which is reported apart from a differing
      // header.
      if (fd >= 0 && allMatched && marker == 0)
        LogMessage(LOG_WARNING, "Incompatible logfile (S-O-D)!");
      else
        LogMessage(LOG_WARNING, "Incompatible logfile header !");
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (mode == CANLOG_OPEN_CHECK) return 0;
    }
    if (mode == CANLOG_OPEN_CHECK) {
      if (fd >= 0) ::close(fd);
      f.headerPos = f.dataStart = -1;
      return 1;
    }
  }
  if (mode == CANLOG_OPEN_CHECK) return 0;

  int newHeader = 0;
  if (fd < 0) {
    CanLogMakeFolder();
    std::string why;
    // Also reached in append mode when the existing file could not be continued; O_TRUNC then
    // drops its old content.
    fd = Plat_OpenRegularForWriting(path, O_RDWR | O_CREAT | O_TRUNC, 0644, &why);
    if (fd < 0) {
      LogMessage(LOG_WARNING, "FAILED TO create logfile \"%s\" .", own);
      LogMessage(LOG_WARNING, "%s", why.c_str());
      f.openFailed = 1;
      return 0;
    }
    LogMessage(LOG_INFO, "Created logfile \"%s\" .", own);
    newHeader = 1;
    f.records = 0;
    f.headerPos = f.dataStart = -1;
  }
  f.fd = fd;
  CanLogCopyText(f.openName, int(sizeof f.openName), own);
  if (newHeader) {
    if (!CanLogWriteHeader(fd)) {
      ::close(fd);
      ResetFileState();
      f.openFailed = 1;
      return 0;
    }
  } else {
    LogMessage(LOG_INFO, "Header analysis: file position for 'next write' = %ld", long(appendAt));
    if (::lseek(fd, appendAt, SEEK_SET) != appendAt) {
      LogMessage(LOG_WARNING, "Could NOT jump to old writing-position in logfile !");
      ::close(fd);
      ResetFileState();
      f.openFailed = 1;
      return 0;
    }
    f.position = appendAt;
    LogMessage(LOG_INFO, "Jumped to old writing-position in logfile .");
  }
  f.open = 1;
  CanLogCore.forceTime = 1;
  f.firstFileDone = 1;
  f.openFailed = 0;
  return 1;
}

// Pads the text so that the marker line ends exactly on a 512-byte border, and returns that border
// or -1. At least 24 bytes are needed: 3 for the shortest filler line and 21 for the blank line
// and marker. From offset 1000 the border is 1024 and the filler is just ";" with CR LF; from 1001
// only 23 bytes remain, so the border moves to 1536.
int32_t CanLogWriteFiller(int fd) {
  off_t p = ::lseek(fd, 0, SEEK_CUR);
  if (p < 0) return -1;
  int32_t H = int32_t((p + 535) / 512 * 512);   // the first border at least 24 bytes ahead
  int32_t room = H - int32_t(p);
  int written = 1;
  // Whole filler lines go out while more than 105 bytes remain, which keeps the last line within
  // its buffer. A room of 535 takes six lines and leaves 55: a 34-byte last line and the 21 bytes
  // of the marker.
  while (80 + 25 < room) {
    written &= WriteAll(fd, kFiller, 80);
    room -= 80;
  }
  char last[120];
  int n = 0;
  last[n++] = ';';
  for (int i = 0; i < room - 24; ++i) last[n++] = '.';
  last[n++] = '\r';
  last[n++] = '\n';
  written &= WriteAll(fd, last, size_t(n));
  written &= CanLogWriteLine(fd, "\r\n[BINARY_LOG_DATA]");   // 21 bytes, ends on the border
  return written ? H : -1;
}

// Writes configuration, start time, padding and binary header in file order, then sets position to
// the first record. Needs openName set beforehand for its messages.
int CanLogWriteHeader(int fd) {
  CanLogFileState& f = CanLogFile;
  LogMessage(LOG_INFO, "Writing  NEW header for %s .", f.openName);
  ::lseek(fd, 0, SEEK_SET);
  int ok = CanLogWriteConfig(fd);
  if (ok) LogMessage(LOG_INFO, "Writing into Logfile %s", f.openName);
  else LogMessage(LOG_WARNING, "Cannot write to Logfile %s ?!?", f.openName);
  CanLogTakeTimeBase();
  BIOS_ReadRtcDate(0);
  BIOS_ReadRtc(0);
  char text[80];
  int written = 1;
  written &= CanLogWriteLine(fd, "\r\n[LogFileInfo]");
  std::snprintf(text, sizeof text, "StartDate=%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", BIOS_Clock.year, BIOS_Clock.month,
                BIOS_Clock.day, BIOS_Clock.hour, BIOS_Clock.minute, BIOS_Clock.second);
  written &= CanLogWriteLine(fd, text);
  std::snprintf(text, sizeof text, "StartTimestamp=%lu\r\n", static_cast<unsigned long>(CanLogNow()));
  written &= CanLogWriteLine(fd, text);
  written &= CanLogWriteLine(fd, "\r\n[EndOfHeader]");
  int32_t H = CanLogWriteFiller(fd);
  if (H < 0) {
    written = 0;
    // Keeps the offsets on a sector border even after a failed filler; the function still returns
    // 0.
    H = int32_t((::lseek(fd, 0, SEEK_CUR) + 535) / 512 * 512);
  }
  CanLogBinHeader h;
  // A new file still has position 0, so 0 is stored as its next-write offset; CanLogCloseFile puts
  // in the real one.
  FillHeader(&h, f.position >= H + CANLOG_BINHDR_SIZE ? f.position : 0);
  uint8_t block[CANLOG_BINHDR_SIZE];
  CanLogBinHeader_Encode(h, block);
  written &= WriteAllAt(fd, block, sizeof block, H);
  if (!written) LogMessage(LOG_WARNING, "Error writing %s .", f.openName);
  f.headerPos = H;
  f.dataStart = H + CANLOG_BINHDR_SIZE;
  f.position = f.dataStart;
  ::lseek(fd, f.position, SEEK_SET);
  return ok && written;
}

// Position and record count advance only after a complete write, so units written after a failed
// call start at the same offset again.
int CanLogWriteUnits(const CanLogEntry* units, int count) {
  CanLogFileState& f = CanLogFile;
  if (!f.open || f.fd < 0 || count <= 0) return 0;
  if (!WriteAllAt(f.fd, units, size_t(count) * sizeof(CanLogEntry), f.position)) {
    LogMessage(LOG_WARNING, "Error writing %s .", f.openName);
    return 0;
  }
  f.position += count * int32_t(sizeof(CanLogEntry));
  f.records += uint32_t(count);
  return 1;
}

// With finalise set, ends the recording properly and deletes a log that holds no records; without
// it the file is merely closed. The file state is reset in either case, even when close fails.
int CanLogCloseFile(int finalise) {
  CanLogFileState& f = CanLogFile;
  if (!f.open || f.fd < 0) {
    ResetFileState();
    return 0;
  }
  if (finalise && f.dataStart > 0 && f.position >= f.dataStart) {
    CanLogEntry end = CanLogMakeEvent("eof", CanLogNow(), nullptr);
    // The end record moves position but is not counted in records, so the test for an empty log
    // below still works. It must precede the header, which stores the offset behind it.
    if (WriteAllAt(f.fd, &end, sizeof end, f.position)) f.position += 16;
    if (f.headerPos >= 0) {
      CanLogBinHeader h;
      FillHeader(&h, f.position);
      uint8_t block[CANLOG_BINHDR_SIZE];
      CanLogBinHeader_Encode(h, block);
      LogMessage(LOG_INFO, "Writing updated BINARY logfile header before closing, fp=%ld .", long(f.position));
      if (!WriteAllAt(f.fd, block, sizeof block, f.headerPos)) LogMessage(LOG_WARNING, "Error writing %s .", f.openName);
    }
  }
  int closed = ::close(f.fd) == 0;
  char name[CANLOG_NAME_MAX + 1];
  CanLogCopyText(name, int(sizeof name), f.openName);
  if (f.fdFramesLeftOut)
    LogMessage(LOG_WARNING, "CAN logger: %lu CAN FD frame%s of more than 8 bytes left out of the recording %s",
               static_cast<unsigned long>(f.fdFramesLeftOut), f.fdFramesLeftOut == 1 ? "" : "s", name);
  if (f.fdFramesUnmarked)
    LogMessage(LOG_WARNING,
               "CAN logger: %lu CAN FD frame%s of up to 8 bytes kept without their CAN FD mark in the recording %s",
               static_cast<unsigned long>(f.fdFramesUnmarked), f.fdFramesUnmarked == 1 ? "" : "s", name);
  f.fdFramesLeftOut = f.fdFramesUnmarked = 0;
  if (!closed) LogMessage(LOG_FAILURE, "Error closing %s !", name);
  if (closed && finalise && f.records == 0) {
    char path[600];
    CanLogPathOf(name, path, sizeof path);
    if (path[0]) ::unlink(path);
    LogMessage(LOG_INFO, "Logfile was empty, deleted %s.", name);
  } else {
    LogMessage(LOG_INFO, "Closed Logfile %s.", name);
  }
  ResetFileState();
  return closed;
}

// Tells whether the pending units plus one end record would pass the limit, given in units of 1024
// bytes, with 0 for none. With a limit of 1024 and position 1048528, two pending units end exactly
// at 1048576 and still fit; three do not.
int CanLogFileReachesLimit(int pendingUnits) {
  const CanLogFileState& f = CanLogFile;
  int64_t limit = int64_t(uint32_t(CanLogCfg.db.fileSizeLimit)) * 1024;
  // A file without records never reaches the limit; otherwise a limit smaller than the headers
  // would cause one roll-over after another.
  if (!f.open || limit <= 0 || f.records + uint32_t(pendingUnits) == 0) return 0;
  return int64_t(f.position) + int64_t(pendingUnits + 1) * int64_t(sizeof(CanLogEntry)) > limit;
}

// Closes first, so that an empty log is deleted and its number is free again before the name
// search.
int CanLogRollOver() {
  CanLogCloseFile(1);
  if (!MakeLogFileName(0)) return 0;
  char name[CANLOG_NAME_MAX + 1];
  CanLogCopyText(name, int(sizeof name), CanLogFile.name);
  return CanLogOpenFile(name, CANLOG_OPEN_NEW);
}

int CanLogNextFile() {
  CanLogFileState& f = CanLogFile;
  // The first file of a run follows the start-up setting, later ones the trigger setting. Reuse
  // opens in append mode, which also creates the file when MakeLogFileName settled on a free name.
  int reuse = f.firstFileDone ? !CanLogCfg.db.newFileOnTrigger : !CanLogCfg.db.newFileOnStartup;
  if (!MakeLogFileName(reuse)) return 0;
  char name[CANLOG_NAME_MAX + 1];
  CanLogCopyText(name, int(sizeof name), f.name);
  CanLogOpenFile(name, reuse ? CANLOG_OPEN_APPEND : CANLOG_OPEN_NEW);
  return f.open;
}

// Finds the binary section by the marker alone, without comparing the header with the
// configuration, so logs recorded with other settings can be read. The key is kept locally and
// leaves CanLogReadKey alone.
int CanLogOpenForReading(const char* name) {
  CanLogCloseReading();
  char path[600];
  CanLogPathOf(name, path, sizeof path);
  if (!path[0]) return 0;
  std::string why;
  int fd = Plat_OpenRegular(path, PLAT_CAP_APP_FILE, nullptr, &why);
  if (fd < 0) {
    LogMessage(LOG_WARNING, "Cannot read log: %s", why.c_str());
    return 0;
  }
  char line[CANLOG_LINE_MAX + 2], plain[CANLOG_LINE_MAX + 2];
  uint16_t key = 0;
  for (int count = 0; count <= MAX_HEADER_LINES && CanLogReadLine(fd, line, CANLOG_LINE_MAX); ++count) {
    UnscrambleTextLine(line, plain, CANLOG_LINE_MAX + 1, key);
    if (std::strncmp(plain, "Encryption=", 11) == 0) {
      // The key applies from the next line on. Base 0 accepts decimal as well as 0x notation, and
      // the mask keeps 15 bits.
      key = uint16_t(std::strtoul(plain + 11, nullptr, 0) & 0x7FFF);
      continue;
    }
    if (std::strcmp(plain, "[BINARY_LOG_DATA]") != 0) continue;
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    uint8_t block[CANLOG_BINHDR_SIZE];
    CanLogBinHeader h;
    if (pos <= 0 || pos % 512 || !ReadAllAt(fd, block, sizeof block, pos) || !CanLogBinHeader_Decode(block, &h)) break;
    ::lseek(fd, pos + CANLOG_BINHDR_SIZE, SEEK_SET);
    reader.fd = fd;
    reader.highTime = 0;
    reader.ended = 0;
    return 1;
  }
  ::close(fd);
  return 0;
}

// Resetting the reader puts fd back to -1, so a repeated call does nothing.
void CanLogCloseReading() {
  if (reader.fd >= 0) ::close(reader.fd);
  reader = Reader{};
}

int CanLogReadingEnded() { return reader.ended; }

// Returns the next message and passes over events, error frames and long records on the way. The
// first byte decides: below 0x40 a frame, below 0xC0 an event, from there on a long record of
// several units. Returns 0 at the end of the file or on an incomplete unit.
int CanLogReadRecord(CanLogMessage* msg) {
  if (reader.fd < 0 || !msg) return 0;
  CanLogEntry e;
  for (;;) {
    if (::read(reader.fd, e.b, 16) != 16) return 0;
    uint8_t b0 = e.b[0];
    // An error frame (kind 2) is no message: the message record has no mark for one.
    if (b0 < 0x40 && (b0 & 0x30) != 0x20) break;
    if (b0 < 0x40) continue;
    if (b0 < 0xC0) {
      // Reading goes on behind an end record, because a log that was re-opened has further records
      // after it.
      if (CanLogIsEvent(e, "eof")) reader.ended = 1;
      else if (CanLogIsEvent(e, "tim")) reader.highTime = CanLogGet32(e.b + 4);
      continue;
    }
    // The number of units is taken from the first one before the loop reads over e; a record of
    // three units skips two more.
    for (int skip = CanLogLongRecordUnits(e) - 1; skip > 0; --skip)
      if (::read(reader.fd, e.b, 16) != 16) return 0;
  }
  *msg = CanLogMessage{};
  // The unit holds only 24 bits of time, so the high part must come from the last "tim" record
  // before it.
  msg->tim = CanLogJoinTime(reader.highTime, CanLogGet32(e.b) >> 8, 0);
  // The DLC code, with the mark of a remote frame (whose unit's data bytes are no data).
  msg->len = uint32_t(e.b[0] & 0x0F) | ((e.b[0] & 0x30) == CANLOG_KIND_REMOTE ? CANMSG_LEN_RTR : 0);
  msg->id = CanLogGet32(e.b + 4);
  // DLC codes above 8 stay in len, but a unit has only 8 data bytes: code 12 copies 8.
  int count = int(msg->len) > 8 ? 8 : int(msg->len);
  std::memcpy(msg->data, e.b + 8, size_t(count));
  return 1;
}
