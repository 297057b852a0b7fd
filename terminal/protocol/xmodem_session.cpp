#include "terminal/protocol/xmodem_session.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/app_file_reader.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tick_timer.h"

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, CRC_START = 'C';
constexpr uint32_t T_1S = 40000, T_3S = 120000, T_10S = 400000, T_12S = 480000, T_30S = 1200000, T_20MS = 800;
constexpr int kRetries = 10;

uint32_t receivedBytes;
uint16_t crcTable[256];
bool crcReady;

uint32_t FirmwareClock() {
  TIM_UpdateTicks();
  return TIM_GetTicksLow();
}

bool Passed(uint32_t now, uint32_t when) { return int32_t(now - when) >= 0; }

void FtLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FtLog(const char* format, ...) {
  char line[300];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!LogSwitches.paused.load()) LogWithTimestamp(10, MSGTYPE_ERROR, "%s", line);
}

int Access(XMODEM_Session* s, int op, int n, void* data) {
  return s->fileAccess ? s->fileAccess(s->user, op, n, data) : PFS_NOT_SUPPORTED;
}

void EmptyBuffer(XMODEM_Session* s) { s->fill = 0; }

bool Matches(const char* p, const char* word) {
  size_t n = std::strlen(word);
  return strncasecmp(p, word, n) == 0 && !std::isalpha(static_cast<unsigned char>(p[n]));
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The argument of a shell line: the text behind its first blank.
const char* Argument(const char* line) {
  const char* blank = std::strchr(line, ' ');
  return blank ? SkipBlanks(blank) : "";
}

// Days since 1970-01-01 of a civil date and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = int32_t(doy - (153 * mp + 2) / 5 + 1);
  *m = int32_t(mp < 10 ? mp + 3 : mp - 9);
  *y = int32_t(yoe + era * 400 + (*m <= 2));
}

void SendCrcOrNak(XMODEM_Session* s) { XMODEM_SendByte(s, s->crcMode ? CRC_START : NAK); }

void Cancel(XMODEM_Session* s) {
  XMODEM_CloseFile(s, 0);
  const uint8_t cans[3] = {CAN, CAN, CAN};
  XMODEM_SendBytes(s, cans, 3);
  s->block = 0;
  s->deadline = s->now + T_10S;
}

void Abort(XMODEM_Session* s) {
  Cancel(s);
  s->aborted = 1;
  s->ended = 1;
}

int HandleRefused(XMODEM_Session* s, int c);

void Nak(XMODEM_Session* s) {
  if (s->retries > 0) {
    --s->retries;
    SendCrcOrNak(s);
  } else {
    if (s->fileOpen || s->block > 0) {   // a transfer under way ends here, not done
      FtLog("XMODEM: Receive of \"%s\" given up: no good block after %d requests", s->localName, kRetries);
      s->aborted = 1;
      s->ended = 1;
    }
    Cancel(s);
  }
  s->deadline = s->now + T_10S;
}

// A file that arrived whole and was refused (a program file that holds no application) is not
// acknowledged: its end of file is answered with a cancel, and so is every end of file the sender
// repeats, until the line has been quiet for a second. A sender that ends at a cancel ends at the
// first; one that takes only an acknowledgement there runs through its repeats at once and fails,
// instead of waiting for an answer. The transfer has ended, not done, when the line is quiet.
void RefuseReceivedFile(XMODEM_Session* s) {
  XMODEM_CloseFile(s, 0);
  s->block = 0;
  s->aborted = 1;
  s->state = XS_RX_REFUSED;
  s->textInput = 0;
  HandleRefused(s, EOT);
}

int HandleRefused(XMODEM_Session* s, int c) {
  if (c == EOT) {
    const uint8_t cans[2] = {CAN, CAN};
    XMODEM_SendBytes(s, cans, 2);
    s->deadline = s->now + T_1S;
  } else if (c == -2) {
    s->state = XS_RX_WAIT;
    s->textInput = 1;
    s->deadline = s->now + T_10S;
    s->ended = 1;
  } else if (c >= 0) {
    s->deadline = s->now + T_1S;
  }
  EmptyBuffer(s);
  return 0;
}

void PrepareReceive(XMODEM_Session* s) {
  s->state = XS_RX_WAIT;
  s->crcMode = 1;
  s->textInput = 1;
  s->block = 0;
  s->lastNumber = 0;
  s->transferred = 0;
  s->fileSize = 0;
  s->sizeKnown = 0;
  s->dateKnown = 0;
  s->done = s->aborted = s->blockError = s->ymodem = 0;
  s->firstEot = 0;
  std::memset(s->date, 0, sizeof s->date);
  s->retries = kRetries;
  s->deadline = s->now + T_3S;
  EmptyBuffer(s);
}

// One listing line; 1 when a line was sent.
int DirInfo(XMODEM_Session* s) {
  if (s->dirCount != 0) return 0;
  tDirEntry entry{};
  char line[160];
  if (Access(s, 8, 0, &entry) != 0) {
    s->dirCount = 1;
    PFS_DriveInfo info{};
    if (Access(s, 9, 0, &info) != 0) return 0;
    std::snprintf(line, sizeof line, "dir_info: used_kbyte=%ld free_kbyte=%ld\r\n", long(info.usedKb),
                  long(info.freeKb));
  } else {
    char name[sizeof entry.name + 1];
    std::memcpy(name, entry.name, sizeof entry.name);
    name[sizeof entry.name] = 0;
    char type = (entry.attributes & 0x10) ? 'd' : (entry.attributes & 0x06) ? 's' : 'f';
    std::snprintf(line, sizeof line, "%c %10ld %04d-%02d-%02d %02d:%02d:%02d %s\r\n", type, long(entry.size),
                  int(entry.year), int(entry.month), int(entry.mday), int(entry.hour), int(entry.min),
                  int(entry.sec), name);
  }
  XMODEM_SendBytes(s, line, int(std::strlen(line)));
  return 1;
}

void SendAnswer(XMODEM_Session* s) {
  char line[64];
  switch (s->answerKind) {
    case 0:
    case 2: XMODEM_SendBytes(s, "Ready.\r\n", 8); break;
    case 1:
      std::snprintf(line, sizeof line, "Error (code %d).\r\n", s->answerCode);
      XMODEM_SendBytes(s, line, int(std::strlen(line)));
      break;
    case 3:
      s->state = XS_LISTING;
      s->answerDeadline = s->now + T_10S;
      if (DirInfo(s)) return;
      XMODEM_SendBytes(s, "Ready.\r\n", 8);
      break;
    default: XMODEM_SendBytes(s, "Error (unknown command).\r\n", 26); break;
  }
  XMODEM_FinishAnswer(s);
}

// Collects a printable byte of a command line, or switches text input off.
int CollectOrRefuse(XMODEM_Session* s, int c) {
  if (s->textInput && s->fill < 128) {
    if (c >= 32 && c <= 127) s->buf[s->fill++] = uint8_t(c);
    else s->textInput = 0;
  } else {
    EmptyBuffer(s);
  }
  return -5;
}

// A CR or LF: a collected line goes to the shell. True when the byte was a line end.
bool LineEnd(XMODEM_Session* s, int c) {
  if (c != '\r' && c != '\n') return false;
  if (s->textInput && s->fill >= 1 && s->fill <= 127) {
    char line[129];
    std::memcpy(line, s->buf, size_t(s->fill));
    line[s->fill] = 0;
    EmptyBuffer(s);
    XMODEM_ParseCommand(s, line);
  } else {
    EmptyBuffer(s);
  }
  return true;
}

bool NameCharacter(uint8_t c) { return std::isalnum(c) || c == ' ' || (c && std::strchr("-./:\\_~", c)); }

// A header's name as the log shows it: printable bytes as they are, others as \xNN, cut at 80.
std::string ShownName(const uint8_t* data, int n) {
  std::string shown;
  for (int i = 0; i < n && data[i] && shown.size() < 80; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", data[i]);
    shown += data[i] >= 32 && data[i] < 127 ? std::string(1, char(data[i])) : std::string(hex);
  }
  return shown;
}

void ReadHeader(XMODEM_Session* s, const uint8_t* data, int n, int* error) {
  int len = 0;
  while (len < n && NameCharacter(data[len])) ++len;
  if (len < n && data[len] != 0) {
    // A name is taken whole or not at all: its leading part would store the file under another
    // name, or under none (the command's folder alone).
    char odd[8];
    if (data[len] >= 32 && data[len] < 127) std::snprintf(odd, sizeof odd, "'%c'", data[len]);
    else std::snprintf(odd, sizeof odd, "\\x%02X", data[len]);
    FtLog("XMODEM: Could not receive \"%s\": its name holds the character %s, which file names of the "
          "terminal do not", ShownName(data, n).c_str(), odd);
    *error = 254;
    s->localName[0] = 0;
    return;
  }
  if (len > 239) {
    FtLog("XMODEM: Could not receive a file: its name is longer than 239 characters");
    *error = 254;
    s->localName[0] = 0;
    return;
  }
  std::memcpy(s->localName, data, size_t(len));
  s->localName[len] = 0;
  s->fileSize = 0;
  s->sizeKnown = 0;
  s->dateKnown = 0;
  int i = len;
  if (i < n && data[i] == 0 && i + 1 < n && std::isdigit(data[i + 1])) {
    ++i;
    int64_t size = 0;
    while (i < n && std::isdigit(data[i])) {
      if (size < 0x7FFFFFFF) size = size * 10 + (data[i] - '0');
      ++i;
    }
    s->fileSize = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
    s->sizeKnown = 1;
    if (i + 1 < n && data[i] == ' ' && data[i + 1] >= '0' && data[i + 1] <= '7') {
      ++i;
      int64_t t = 0;
      while (i < n && data[i] >= '0' && data[i] <= '7' && t < (int64_t(1) << 40)) t = t * 8 + (data[i++] - '0');
      int64_t days = t / 86400, rest = t % 86400;
      CivilFromDays(days, &s->date[0], &s->date[1], &s->date[2]);
      s->date[3] = int32_t(rest / 3600);
      s->date[4] = int32_t(rest / 60 % 60);
      s->date[5] = int32_t(rest % 60);
      s->dateKnown = 1;
    }
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// A name of a program file: its extension is rxb or klv, in any case.
bool IsProgramName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && (strcasecmp(dot, ".rxb") == 0 || strcasecmp(dot, ".klv") == 0);
}

// A header name without a folder lands in the folder of the receive command's name (which the
// callback confines as any other name); false when the two do not fit together.
bool KeepTargetFolder(XMODEM_Session* s) {
  for (const char* p = s->localName; *p; ++p)
    if (IsSeparator(*p)) return true;
  int folder = 0;
  for (int i = 0; s->target[i]; ++i)
    if (IsSeparator(s->target[i])) folder = i + 1;
  if (folder == 0) return true;
  char joined[sizeof s->localName];
  int n = std::snprintf(joined, sizeof joined, "%.*s%s", folder, s->target, s->localName);
  if (n < 0 || n >= int(sizeof joined)) return false;
  std::memcpy(s->localName, joined, size_t(n) + 1);
  return true;
}

// Why a file operation on a name failed, in words: a name that leads out of the drives says so.
std::string FailureReason(const XMODEM_Session* s, const char* name, int code) {
  for (const char* p = name; *p; ++p) {
    bool start = p == name || IsSeparator(p[-1]);
    if (start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || IsSeparator(p[2])))
      return "a name with \"..\" is refused";
  }
  int kind = 0;
  PFS_GetDriveType(name, &kind);
  if ((name[0] == '/' || name[0] == '\\' || (std::isalpha(uint8_t(name[0])) && name[1] == ':')) && !(kind & 0x300))
    return "an absolute name is refused";
  std::string onDrive = name;
  if (s->bareNameFolder && !std::strpbrk(name, "/\\:") && PFS_GetDriveType(name, nullptr) == PFS_DRIVE_UNKNOWN)
    onDrive = std::string(s->bareNameFolder) + name;
  std::string drive = PFS_DriveProblem(onDrive.c_str());
  if (!drive.empty()) return drive;
  return code < 0 ? PFS_ErrorCodeToText(code) : "write failed";
}

void FileError(XMODEM_Session* s, const char* what, int code) {
  FtLog("XMODEM: Could not %s \"%s\": %s", what, s->localName, FailureReason(s, s->localName, code).c_str());
}

// Creates the file under the session's local name; false (told) when that fails.
bool CreateFile(XMODEM_Session* s) {
  int r = Access(s, 1, s->fileSize, s->localName);
  if (r < 0) {
    FileError(s, "create", r);
    return false;
  }
  s->fileOpen = 1;
  s->created = 1;
  return true;
}

void BlockReceived(XMODEM_Session* s, int n) {
  s->deadline = s->now + T_1S;
  int number = s->buf[1];
  const uint8_t* data = s->buf + 3;
  int error = 0;
  if (s->block == 0 && number == 0 && s->buf[2] == 0xFF) {
    s->ymodem = 1;
    XMODEM_CloseFile(s, 0);
    if (data[0] == 0) {
      // The header without a name ends the batch: the session is done, now.
      s->localName[0] = 0;
      s->state = XS_RX_AFTER;
      s->deadline = s->now + T_3S;
      XMODEM_SendByte(s, ACK);
      s->done = 1;
      s->ended = 1;
      return;
    }
    ReadHeader(s, data, n, &error);
    if (!error && !KeepTargetFolder(s)) {
      FtLog("XMODEM: Could not receive \"%s\": the name is too long", s->localName);
      error = 254;
    }
    if (!error && s->localName[0] && IsProgramName(s->target) && !IsProgramName(s->localName)) {
      FtLog("XMODEM: Could not receive \"%s\": not a program file (.rxb or .klv), and a program was asked for",
            s->localName);
      error = 254;
    }
    s->lastNumber = 0;
    s->transferred = 0;
    if (!error) {
      if (s->localName[0]) {
        // Created now, so that an empty file (no data block follows) arrives too.
        if (!CreateFile(s)) error = 253;
        s->state = XS_RX_WAIT;
        s->textInput = 1;
        EmptyBuffer(s);
        s->deadline = s->now + T_20MS;
      } else if (s->state == XS_RX_WAIT) {
        s->state = XS_RX_AFTER;
        s->deadline = s->now + T_3S;
      }
      s->block++;
    }
  } else if (s->block > 0 && number == s->lastNumber) {
    XMODEM_SendByte(s, ACK);   // its ACK was lost: taken already
    return;
  } else if (number != ((s->lastNumber + 1) & 0xFF)) {
    FtLog("XMODEM: Block out of sequence (got %d, expected %d) !", number, (s->lastNumber + 1) & 0xFF);
    Cancel(s);
    s->aborted = 1;
    s->ended = 1;
    return;
  } else {
    s->lastNumber = number;
    if (!s->fileOpen && uint8_t(s->localName[0]) > ' ') {
      if (!CreateFile(s)) error = 253;
      s->transferred = 0;
    }
    if (!error && s->fileOpen) {
      int count = n;
      if ((s->fileSize > 0 || s->sizeKnown) && count > s->fileSize - s->transferred)
        count = s->fileSize - s->transferred;
      if (count < 0) count = 0;
      int written = count > 0 ? Access(s, 2, count, const_cast<uint8_t*>(data)) : 0;
      if (written != count) {
        FileError(s, "write", written);
        error = 253;
      }
      s->transferred += count;
      s->block++;
    } else if (!error) {
      s->block++;
    }
  }
  if (error) {
    Cancel(s);
    s->aborted = 1;
    s->ended = 1;
    return;
  }
  XMODEM_SendByte(s, ACK);
}

void BuildHeaderBlock(XMODEM_Session* s) {
  uint8_t* b = s->buf;
  std::memset(b, 0, sizeof s->buf);
  char text[1100];
  int len = std::snprintf(text, 256, "%s", s->remoteName) + 1;
  if (s->fileSize > 0) len += std::snprintf(text + len, 40, "%ld", long(s->fileSize));
  if (s->dateKnown) {
    int64_t days = DaysFromCivil(s->date[0], s->date[1], s->date[2]);
    int64_t mjd = days + 40587;
    if (mjd >= 40587 && mjd <= 124594) {
      int64_t secs = days * 86400 + s->date[3] * 3600 + s->date[4] * 60 + s->date[5];
      len += std::snprintf(text + len, 40, " %llo", static_cast<unsigned long long>(secs));
    }
  }
  int n = len <= 128 ? 128 : 1024;
  if (len > n) len = n;
  b[0] = n == 128 ? SOH : STX;
  b[1] = 0;
  b[2] = 0xFF;
  std::memcpy(b + 3, text, size_t(len));
  uint16_t crc = XMODEM_Crc16(b + 3, n);
  b[3 + n] = uint8_t(crc >> 8);
  b[4 + n] = uint8_t(crc);
  s->sendLen = n + 5;
  s->sendPos = 0;
}

void BuildEmptyHeader(XMODEM_Session* s) {
  std::memset(s->buf, 0, sizeof s->buf);
  s->buf[0] = SOH;
  s->buf[2] = 0xFF;
  uint16_t crc = XMODEM_Crc16(s->buf + 3, 128);
  s->buf[131] = uint8_t(crc >> 8);
  s->buf[132] = uint8_t(crc);
  s->sendLen = 133;
  s->sendPos = 0;
}

void BuildDataBlock(XMODEM_Session* s) {
  if (s->block < 1) s->block = 1;
  uint8_t* b = s->buf;
  b[0] = STX;
  b[1] = uint8_t(s->block);
  b[2] = uint8_t(~s->block);
  int got = s->fileOpen ? Access(s, 6, 1024, b + 3) : 0;
  if (got < 0) got = 0;
  if (got > 1024) got = 1024;
  if (got < 1024) {
    s->lastBlock = 1;
    std::memset(b + 3 + got, 0, size_t(1024 - got));
  }
  s->transferred += 1024;
  if (s->crcMode) {
    uint16_t crc = XMODEM_Crc16(b + 3, 1024);
    b[1027] = uint8_t(crc >> 8);
    b[1028] = uint8_t(crc);
    s->sendLen = 1029;
  } else {
    uint8_t sum = 0;
    for (int i = 0; i < 1024; ++i) sum = uint8_t(sum + b[3 + i]);
    b[1027] = sum;
    s->sendLen = 1028;
  }
  s->sendPos = 0;
}

void TxFinished(XMODEM_Session* s) {
  s->done = 1;
  s->ended = 1;
  s->state = XS_COMMAND;
  s->block = 0;
  s->textInput = 1;
  EmptyBuffer(s);
}

int HandleCommandOrWait(XMODEM_Session* s, int c, bool* again) {
  if (c >= 0 && LineEnd(s, c)) return 0;
  if (c == NAK || c == CRC_START) {
    if (s->state == XS_TX_WAIT) {
      s->crcMode = c == CRC_START;
      s->state = XS_TX_BUILD;
      *again = true;
      return 0;
    }
    if (c == NAK) {
      s->crcMode = 0;
      return -5;
    }
  }
  if (c == CAN) {
    if (s->state == XS_TX_WAIT) {
      Abort(s);
      s->state = XS_COMMAND;
    }
    EmptyBuffer(s);
    return 0;
  }
  if (c == -2) {
    EmptyBuffer(s);
    s->textInput = 1;   // a quiet line: the next text is a command again, whatever noise came before
    if (s->state == XS_TX_WAIT && s->block >= 1) {
      // An XMODEM receiver took the header block as a repeat and waits for block 1 without asking
      // again: the data go out in the mode it asked for first.
      s->state = XS_TX_BUILD;
      *again = true;
    }
    return 0;
  }
  if (c < 0) return 0;
  if (c == '\r' || c == '\n') return 0;
  return CollectOrRefuse(s, c);
}

int HandleReceiveWait(XMODEM_Session* s, int c) {
  if (c == SOH || c == STX) {
    s->buf[0] = uint8_t(c);
    s->fill = 1;
    s->textInput = 0;
    s->state = XS_RX_BLOCK;
    s->done = 0;
    s->firstEot = 1;
    s->deadline = s->now + T_3S;
    s->seconds = 0;
    return 0;
  }
  if (c == EOT) {
    if (s->fileOpen && s->created && s->sizeKnown && s->transferred < s->fileSize) {
      // the sender ended before the size its header announced: the file is not whole
      FtLog("XMODEM: File ended early (%ld of %ld bytes) !", long(s->transferred), long(s->fileSize));
      Abort(s);
      s->lastNumber = 0;
      EmptyBuffer(s);
      return 0;
    }
    if (XMODEM_CloseFile(s, 1) < 0) {
      // The file arrived whole, and its drive refused it: a program file that holds no application.
      const std::string& why = APPL_LastLoadError();
      FtLog("XMODEM: Could not take \"%s\": %s", s->localName, why.empty() ? "its drive refused it" : why.c_str());
      RefuseReceivedFile(s);
      s->lastNumber = 0;
      EmptyBuffer(s);
      return 0;
    }
    s->block = 0;
    s->lastNumber = 0;
    EmptyBuffer(s);
    s->deadline = s->now + T_20MS;
    if (!s->ymodem) {
      s->state = XS_RX_AFTER;
      XMODEM_SendByte(s, ACK);
    } else if (s->firstEot) {
      s->firstEot = 0;
      XMODEM_SendByte(s, NAK);
    } else {
      XMODEM_SendByte(s, ACK);
    }
    return 0;
  }
  if (c == CAN) {
    // The sender ends a transfer under way: it is over, and not done.
    if (s->fileOpen || s->block > 0) {
      s->aborted = 1;
      s->ended = 1;
    }
    XMODEM_CloseFile(s, 0);
    s->block = 0;
    s->lastNumber = 0;
    EmptyBuffer(s);
    s->deadline = s->now + T_10S;
    return 0;
  }
  if (c >= 0 && LineEnd(s, c)) return 0;
  if (c == -2) {
    EmptyBuffer(s);
    s->textInput = 1;
    if (s->state == XS_RX_WAIT && s->answerKind != 0) {
      s->state = XS_ANSWER;
      s->answerDeadline = s->now + T_10S;
      return 0;
    }
    SendCrcOrNak(s);
    s->deadline = s->now + T_10S;
    if (s->state == XS_RX_AFTER) {
      s->block = 0;
      if (!s->done) {
        s->done = 1;
        s->ended = 1;
      }
    }
    return 0;
  }
  if (c < 0) return 0;
  return CollectOrRefuse(s, c);
}

void Purge(XMODEM_Session* s) {
  EmptyBuffer(s);
  s->textInput = 0;
  s->state = XS_RX_PURGE;
  s->deadline = s->now + T_1S;
}

int HandleReceiveBlock(XMODEM_Session* s, int c) {
  if (c == -2) {
    FtLog("XMODEM: Block-Receive timed out !");
    s->state = XS_RX_WAIT;
    s->textInput = 1;
    EmptyBuffer(s);
    Nak(s);
    return 0;
  }
  if (c < 0) return 0;
  if (s->fill < 1030) s->buf[s->fill++] = uint8_t(c);
  s->deadline = s->now + T_3S;
  if (s->fill == 3 && uint8_t(s->buf[1] ^ s->buf[2]) != 0xFF) {
    s->blockError = 1;
    Purge(s);
    return 0;
  }
  int n = s->buf[0] == STX ? 1024 : 128;
  int total = 3 + n + (s->crcMode ? 2 : 1);
  if (s->fill < total) return 0;
  s->state = XS_RX_WAIT;
  s->textInput = 1;
  s->deadline = s->now + T_10S;
  bool good;
  if (s->crcMode) {
    good = XMODEM_Crc16(s->buf + 3, n) == uint16_t(s->buf[3 + n] << 8 | s->buf[4 + n]);
  } else {
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + s->buf[3 + i]);
    good = sum == s->buf[3 + n];
  }
  if (good) {
    BlockReceived(s, n);
    if (s->retries < kRetries) ++s->retries;
  } else {
    FtLog("XMODEM: Checksum error !");
    s->blockError = 1;
    Purge(s);
  }
  EmptyBuffer(s);
  return 0;
}

// The rest of a broken block (and whatever follows it at once) is dropped; once the line has been
// quiet for 1 s the block is asked for again.
int HandlePurge(XMODEM_Session* s, int c) {
  if (c >= 0) {
    s->deadline = s->now + T_1S;
    return 0;
  }
  if (c == -2) {
    s->state = XS_RX_WAIT;
    s->textInput = 1;
    EmptyBuffer(s);
    Nak(s);
  }
  return 0;
}

int HandleSending(XMODEM_Session* s, int c, bool* again) {
  switch (s->state) {
    case XS_TX_BUILD:
      if (s->block >= 1 && s->sizeKnown && s->transferred >= s->fileSize) {
        // an empty file: no data block, only the end of file
        XMODEM_CloseFile(s, 1);
        XMODEM_SendByte(s, EOT);
        s->state = XS_TX_EOT;
        s->deadline = s->now + T_3S;
        return 0;
      }
      if (s->ymodem && s->block == 0) BuildHeaderBlock(s);
      else BuildDataBlock(s);
      s->state = XS_TX_SENDING;
      *again = true;
      return 0;
    case XS_TX_SENDING: {
      int rest = s->sendLen - s->sendPos;
      int free = XMODEM_TxFree(s);
      if (free < rest) return 0;   // retried on the next call
      int r = s->send(s, s->buf + s->sendPos, rest);
      if (r < 0) return r;
      s->sendPos = s->sendLen;
      s->state = XS_TX_ACK;
      s->deadline = s->now + T_12S;
      return 0;
    }
    case XS_TX_ACK:
      if (c == ACK) {
        s->deadline = s->now + T_3S;
        if (s->retries < kRetries) ++s->retries;
        s->seconds = 0;
        if (s->block == 0) {
          s->block = 1;
          s->state = XS_TX_WAIT;
          return 0;
        }
        s->block++;
        if ((s->fileSize > 0 && s->transferred >= s->fileSize) || s->lastBlock) {
          XMODEM_CloseFile(s, 1);
          XMODEM_SendByte(s, EOT);
          s->state = XS_TX_EOT;
          return 0;
        }
        s->state = XS_TX_BUILD;
        *again = true;
        return 0;
      }
      if (c == CAN) {
        FtLog("XMODEM: Block-Transmit cancelled by remote side !");
        Abort(s);
        s->block = 0;
        s->state = XS_COMMAND;
        return 0;
      }
      if (c == CRC_START || c == NAK || c == -2) {
        if (--s->retries < 1) {
          FtLog("XMODEM: Aborting Block-Transmit (too many errors) !");
          Abort(s);
          s->block = 0;
          s->state = XS_COMMAND;
          return 0;
        }
        if (c == -2) FtLog("XMODEM: Block-Transmit timed out !");
        else FtLog("XMODEM: Rcvd NAK after Block-Transmit !");
        s->sendPos = 0;
        s->state = XS_TX_SENDING;
        s->deadline = s->now + T_3S;
        *again = true;
        return 0;
      }
      return c >= 0 ? -5 : 0;
    case XS_TX_EOT:
    case XS_TX_EOT2:
      if (c == ACK) {
        XMODEM_CloseFile(s, 1);
        s->block = 0;
        if (s->ymodem) {
          s->state = XS_TX_BATCH_END;
          s->deadline = s->now + T_10S;
          return 0;
        }
        TxFinished(s);
        return 0;
      }
      if (c == NAK && s->state == XS_TX_EOT) {
        XMODEM_SendByte(s, EOT);
        s->state = XS_TX_EOT2;
        return 0;
      }
      if (c == -2) {
        if (--s->retries > 0) {
          XMODEM_SendByte(s, EOT);
          s->deadline = s->now + T_3S;
        } else {
          Abort(s);
          s->state = XS_COMMAND;
          FtLog("XMODEM: File-EOT not acknowledged !");
          s->block = 0;
        }
        return 0;
      }
      return c >= 0 ? -5 : 0;
    case XS_TX_BATCH_END:
      if (c == CRC_START || c == NAK) {
        BuildEmptyHeader(s);
        if (XMODEM_SendBytes(s, s->buf, s->sendLen) < 0) return -7;
        s->state = XS_TX_BATCH_ACK;
        s->deadline = s->now + T_3S;
        return 0;
      }
      if (c == -2 || c == CAN) TxFinished(s);   // the file itself arrived whole
      if (c >= 0 && c != CAN) {
        // An XMODEM receiver has ended with the file and asks for no batch end: what comes now is the
        // shell's next command, taken at once rather than after the wait.
        TxFinished(s);
        return HandleCommandOrWait(s, c, again);
      }
      return 0;
    case XS_TX_BATCH_ACK:
      if (c == ACK || c == -2 || c == CAN) TxFinished(s);
      else if (c == CRC_START || c == NAK) XMODEM_SendBytes(s, s->buf, s->sendLen);
      return c >= 0 ? -5 : 0;
    default: return 0;
  }
}

}  // namespace

uint16_t XMODEM_Crc16(const uint8_t* bytes, int count) {
  if (!crcReady) {
    for (int i = 0; i < 256; ++i) {
      uint16_t v = uint16_t(i << 8);
      for (int b = 0; b < 8; ++b) v = uint16_t((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
      crcTable[i] = v;
    }
    crcReady = true;
  }
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) crc = uint16_t(crc << 8 ^ crcTable[(crc >> 8 ^ bytes[i]) & 0xFF]);
  return crc;
}

uint32_t XMODEM_ReceivedBytes() { return receivedBytes; }

void XMODEM_Init(XMODEM_Session* s, int channel, XMODEM_FileAccessFn access, XMODEM_SendFn send, void* user) {
  std::memset(s, 0, sizeof *s);
  s->channel = channel;
  s->fileAccess = access;
  s->send = send;
  s->user = user;
  s->clock = FirmwareClock;
  s->retries = kRetries;
  s->textInput = 1;
  s->valid = XMODEM_VALID;
}

void XMODEM_SetClock(XMODEM_Session* s, XMODEM_ClockFn clock) { s->clock = clock ? clock : FirmwareClock; }

int XMODEM_TxFree(XMODEM_Session* s) { return s->send ? s->send(s, nullptr, 0) : 0; }

int XMODEM_SendBytes(XMODEM_Session* s, const void* bytes, int length) {
  if (!s->send) return -1;
  int r = s->send(s, bytes, length);
  return r < 0 ? r : 0;
}

int XMODEM_SendByte(XMODEM_Session* s, uint8_t byte) { return XMODEM_SendBytes(s, &byte, 1); }

int XMODEM_SendText(XMODEM_Session* s, const char* text) {
  if (!s || s->valid != XMODEM_VALID || s->state > XS_RX_WAIT || !text) return 0;
  return XMODEM_SendBytes(s, text, int(std::strlen(text))) == 0;
}

int XMODEM_CloseFile(XMODEM_Session* s, int complete) {
  if (!s->fileOpen) return 0;
  if (complete && s->dateKnown && s->state <= XS_RX_AFTER) Access(s, 3, 6, s->date);
  int result = Access(s, 4, complete, nullptr);
  s->fileOpen = 0;
  if (s->created && !complete) Access(s, 11, 0, s->localName);   // no partial file stays behind
  s->created = 0;
  return result < 0 ? result : 0;
}

void XMODEM_Stop(XMODEM_Session* s) {
  if (!s || s->valid != XMODEM_VALID) return;
  XMODEM_CloseFile(s, 0);
  s->block = 0;
  s->state = XS_COMMAND;
  s->armed = 0;
  s->textInput = 1;
  EmptyBuffer(s);
  if (s->shellActive) s->shellLeft = 1;
}

int XMODEM_StartReceive(XMODEM_Session* s, const char* name, int) {
  XMODEM_CloseFile(s, 0);
  std::snprintf(s->localName, sizeof s->localName, "%s", name ? name : "");
  std::snprintf(s->target, sizeof s->target, "%s", s->localName);
  s->armed = 1;
  return 1;
}

int XMODEM_StartSend(XMODEM_Session* s, const char* localPath, const char* remoteName, int flags) {
  XMODEM_CloseFile(s, 0);
  std::snprintf(s->localName, sizeof s->localName, "%s", localPath ? localPath : "");
  std::snprintf(s->remoteName, sizeof s->remoteName, "%s", remoteName ? remoteName : "");
  s->crcMode = 1;
  s->ymodem = uint8_t(flags & 1);
  s->block = 0;
  s->transferred = 0;
  s->fileSize = 0;
  s->sizeKnown = 0;
  s->dateKnown = 0;
  s->lastBlock = 0;
  s->done = s->aborted = 0;
  s->retries = kRetries;
  s->armed = 0;
  s->text[0] = 0;
  // The date from the listing entry of the same name (the last match wins).
  const char* base = s->localName;
  for (const char* p = s->localName; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  if (Access(s, 7, 0, s->localName) == 0) {
    tDirEntry entry{};
    for (int guard = 0; guard < 100000 && Access(s, 8, 0, &entry) == 0; ++guard) {
      char name[sizeof entry.name + 1];
      std::memcpy(name, entry.name, sizeof entry.name);
      name[sizeof entry.name] = 0;
      if (strcasecmp(name, base) == 0) {
        s->fileSize = entry.size;
        s->sizeKnown = 1;
        int32_t d[6] = {entry.year, entry.month, entry.mday, entry.hour, entry.min, entry.sec};
        std::memcpy(s->date, d, sizeof d);
        s->dateKnown = 1;
      }
    }
  }
  int r = Access(s, 5, 0, s->localName);
  if (r < 0) {
    std::snprintf(s->text, sizeof s->text, "couldn't open %s", s->localName);
    s->state = XS_COMMAND;
    return 0;
  }
  if (r > 0) {
    s->fileSize = r;
    s->sizeKnown = 1;
  }
  s->fileOpen = 1;
  s->state = XS_TX_WAIT;
  s->deadline = s->now + T_3S;
  return 1;
}

void XMODEM_PostAnswer(XMODEM_Session* s, int kind, int code) {
  XMODEM_CloseFile(s, 0);
  s->answerKind = kind;
  s->answerCode = code;
  s->textInput = 1;
  if (s->state == XS_RX_WAIT) {
    s->state = XS_COMMAND;
    s->armed = 1;
  }
  if (s->state == XS_COMMAND || s->state == XS_ANSWER) {
    s->state = XS_ANSWER;
    s->answerDeadline = s->now + T_10S;
  }
}

void XMODEM_FinishAnswer(XMODEM_Session* s) {
  s->answerKind = 0;
  if (s->armed) {
    s->armed = 0;
    PrepareReceive(s);
  } else {
    s->state = XS_COMMAND;
    s->textInput = 1;
  }
}

int XMODEM_ParseCommand(XMODEM_Session* s, const char* line) {
  if (!s || s->valid != XMODEM_VALID || !line) return 0;
  const char* p = SkipBlanks(line);
  if (Matches(p, "connect") || Matches(p, "!connect")) p = SkipBlanks(p + (*p == '!' ? 8 : 7));
  // A command is the peer's sign of life: the idle count by which a silent session is given up
  // starts anew, or a session connected again after it was given up would be given up at once.
  if (Matches(p, "xmodem") || Matches(p, "ymodem") || Matches(p, "list") || Matches(p, "delete") ||
      Matches(p, "stop")) {
    s->seconds = 0;
  }
  if (Matches(p, "xmodem") || Matches(p, "ymodem")) {
    char word[7];
    std::memcpy(word, p, 6);
    word[6] = 0;
    for (char& ch : word) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    s->shellActive = 1;
    s->shellLeft = 0;
    s->state = XS_COMMAND;
    p = SkipBlanks(p + 6);
    int ok;
    if (Matches(p, "rx")) {
      ok = XMODEM_StartReceive(s, SkipBlanks(p + 2), 0);
    } else if (Matches(p, "tx")) {
      // Both words send the header block: a YMODEM receiver takes the name and size from it, an
      // XMODEM receiver takes it as a repeated block. The end of the batch that an XMODEM receiver
      // never asks for does not hold the shell (see the batch end in the sender).
      const char* name = SkipBlanks(p + 2);
      ok = *name ? XMODEM_StartSend(s, name, name, 1) : 0;
    } else {
      ok = XMODEM_StartReceive(s, nullptr, 0);
    }
    char answer[40];
    if (ok) std::snprintf(answer, sizeof answer, "\r\nconnected %s.\r\n", word);
    else std::snprintf(answer, sizeof answer, "Error: unknown xmodem command syntax.\r\n");
    XMODEM_SendBytes(s, answer, int(std::strlen(answer)));
    if (ok && s->armed) {
      // the answer went out already: the session waits for the sender's first block
      PrepareReceive(s);
      s->armed = 0;
    }
    return 1;
  }
  if (Matches(p, "list")) {
    XMODEM_CloseFile(s, 0);
    s->shellActive = 1;
    const char* pattern = Argument(p);
    if (!*pattern) pattern = "*.*";
    int r = Access(s, 7, 0, const_cast<char*>(pattern));
    if (r != 0) {
      XMODEM_PostAnswer(s, 1, r);
    } else {
      XMODEM_PostAnswer(s, 3, 0);
      s->dirCount = 0;
      EmptyBuffer(s);
    }
    s->armed = 1;
    return 1;
  }
  if (Matches(p, "delete")) {
    const char* pattern = Argument(p);
    if (!*pattern) pattern = "*.*";
    XMODEM_CloseFile(s, 0);
    int r = Access(s, 10, 0, const_cast<char*>(pattern));
    XMODEM_PostAnswer(s, r != 0 ? 1 : 2, r);
    return 1;
  }
  if (Matches(p, "stop")) {
    XMODEM_PostAnswer(s, 0, 0);
    return 1;
  }
  if (Matches(p, "quit")) {
    // The peer has gone: the session stops whatever it was armed for, or it would go on inviting a
    // sender ('C' every 10 s) on a line nobody sends on.
    XMODEM_Stop(s);
    s->shellActive = 0;
    s->shellLeft = 1;
    return 1;
  }
  return 0;
}

int XMODEM_HandleChar(XMODEM_Session* s, int c) {
  if (!s || s->valid != XMODEM_VALID) return -2;
  if (c >= 0) ++receivedBytes;
  s->now = s->clock ? s->clock() : FirmwareClock();
  if (Passed(s->now, s->secTick) || int32_t(s->secTick - s->now) > int32_t(T_1S)) {
    s->secTick = s->now + T_1S;
    ++s->seconds;
  }
  if (c == -1 && (Passed(s->now, s->deadline) || int32_t(s->deadline - s->now) > int32_t(T_30S))) c = -2;
  int result = 0;
  for (int round = 0; round < 8; ++round) {
    bool again = false;
    switch (s->state) {
      case XS_COMMAND:
      case XS_TX_WAIT: result = HandleCommandOrWait(s, c, &again); break;
      case XS_ANSWER: {
        bool due = c < 0 || Passed(s->now, s->answerDeadline);
        if (due && XMODEM_TxFree(s) > 79) SendAnswer(s);
        else if (c >= 0) result = -5;
        break;
      }
      case XS_LISTING:
        if (c == '\r' || c == '\n') {
          bool stop = s->fill == 4 && strncasecmp(reinterpret_cast<char*>(s->buf), "stop", 4) == 0;
          EmptyBuffer(s);
          if (stop || !DirInfo(s)) {
            XMODEM_SendBytes(s, "Ready.\r\n", 8);
            XMODEM_FinishAnswer(s);
          } else {
            s->answerDeadline = s->now + T_10S;
          }
        } else if (c >= 32 && c <= 127) {
          if (s->fill < 128) s->buf[s->fill++] = uint8_t(c);
          result = -5;
        } else if (c < 0 && (Passed(s->now, s->answerDeadline) ||
                             int32_t(s->answerDeadline - s->now) > int32_t(T_30S))) {
          const char* text = s->answerKind == 3 ? "Error (sending DIR; timed out).\r\n" : "Error (unknown; timed out).\r\n";
          XMODEM_SendBytes(s, text, int(std::strlen(text)));
          XMODEM_FinishAnswer(s);
        }
        break;
      case XS_RX_WAIT:
      case XS_RX_AFTER: result = HandleReceiveWait(s, c); break;
      case XS_RX_BLOCK: result = HandleReceiveBlock(s, c); break;
      case XS_RX_PURGE: result = HandlePurge(s, c); break;
      case XS_RX_REFUSED: result = HandleRefused(s, c); break;
      default: result = HandleSending(s, c, &again); break;
    }
    if (!again) break;
    c = -1;   // the next state's own step, without the byte
  }
  return result;
}
