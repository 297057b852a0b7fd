#include "can/can_replay.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_can.h"

CanReplayOptions CanReplay_Options;
CanReplayReader CanReplay_Reader = [] {
  CanReplayReader r{};
  r.file.handle = -1;
  r.firstFrameOffset = -1;
  r.numberBase = 16;
  return r;
}();
char CanReplay_FileName[512];
uint32_t CanReplay_PlayedPerChannel[4];
int CanReplay_State = REPLAY_STOPPED;
ReplayTimingRec ReplayTiming = {REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET,
                                REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET};
CanReplayWindowHooks CanReplayWindow;

namespace {
CanReplayReader& R = CanReplay_Reader;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits read by the last ParseInt/ParseHex: a field without any is not a number.
int lastDigits;
int lastTooWide;   // the number just read lost bits (hex beyond 32 bits)

// Seconds to the frame's 25 us ticks, truncated toward zero; outside values saturate instead of
// wrapping through an undefined conversion.
uint32_t SecondsToTicks(double t) {
  double ticks = std::trunc(t * 40000.0);
  if (!(ticks == ticks)) return 0;
  if (ticks >= 4294967295.0) return 0xFFFFFFFFu;
  if (ticks <= -2147483648.0) return 0x80000000u;
  return ticks < 0 ? uint32_t(int32_t(ticks)) : uint32_t(ticks);
}

// One line of at most REPLAY_LINE_MAX characters. A longer line is skipped whole (its pieces are never
// read as lines of their own). -1 at the end of the file.
int ReadWholeLine(char* line) {
  for (;;) {
    int n = BufFile_ReadLine(&R.file, line, REPLAY_LINE_MAX);
    if (n < REPLAY_LINE_MAX) return n;
    const uint8_t last = R.file.lastByte;
    if (last < 0x0E && last != 0x09) return n;   // the line ended right behind its last character
    // The destination filled up: unless the file ends here, the line goes on and is dropped.
    char rest[REPLAY_LINE_MAX + 1];
    int m = BufFile_ReadLine(&R.file, rest, REPLAY_LINE_MAX);
    if (m < 0) return n;
    while (m == REPLAY_LINE_MAX && !(R.file.lastByte < 0x0E && R.file.lastByte != 0x09)) {
      m = BufFile_ReadLine(&R.file, rest, REPLAY_LINE_MAX);
      if (m < 0) return -1;
    }
  }
}

int BusOfChannel(int channel) {
  for (int i = 0; i < 4; ++i)
    if (CanReplay_Options.ChannelsForBus1[i] == channel) return 0;
  for (int i = 0; i < 4; ++i)
    if (CanReplay_Options.ChannelsForBus2[i] == channel) return 1;
  return 3;
}

// A field that is not a number followed by a blank or a tab is a symbolic message name.
bool NameField(const char*& p) {
  char name[40];
  CanReplay_ReadName(p, name, 39);
  return FindCanMessageIdByName(name) >= 0;   // no name tables: never
}

// What a line of the log is to the player.
enum LineKind { LINE_OTHER = 0, LINE_FRAME, LINE_ERROR_FRAME, LINE_UNPLAYABLE };

// A number of the log read by its base, as the field it goes to takes it: false when it is wider
// than max (or negative): such a line is not played cut, it is counted among the lines not played.
bool NumberWithin(const char*& p, uint32_t max, uint32_t* value) {
  lastTooWide = 0;
  *value = R.numberBase == 16 ? CanReplay_ParseHex(p) : uint32_t(CanReplay_ParseInt(p));
  const bool negative = R.numberBase != 16 && int32_t(*value) < 0;
  return !lastTooWide && !negative && *value <= max;
}

// The identifier field of an ASC line (hex or decimal by the file's base, 'x' for extended) and the
// blank behind it; 0 when the field is no number (a symbolic name: no lookup stands behind it), -1
// when the number is wider than 29 bits.
int AscIdentifier(const char*& p, uint32_t* word) {
  CanReplay_SkipBlanks(p);
  const char* idText = p;
  uint32_t id = 0;
  const bool fits = NumberWithin(p, CANID_MASK, &id);
  bool extended = false;
  if (lastDigits && *p == 'x') {
    ++p;
    extended = true;
  }
  if (!lastDigits || (*p != ' ' && *p != '\t')) {
    p = idText;
    return NameField(p) ? 1 : 0;
  }
  if (!fits) return -1;
  if (p - idText > 4 || id > 0x7FF) extended = true;
  *word = id | (extended ? CANID_EXTENDED : 0u);
  return 1;
}

// "Rx " or "Tx " after blanks: 0 or 1; -1 for anything else.
int AscDirection(const char*& p) {
  CanReplay_SkipBlanks(p);
  if (CanReplay_ExpectWord(p, "Rx ")) return 0;
  if (CanReplay_ExpectWord(p, "Tx ")) return 1;
  return -1;
}

// `count` data bytes by the file's base; false when one is missing or wider than a byte.
bool AscData(const char*& p, uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t byte = 0;
    const bool fits = NumberWithin(p, 0xFF, &byte);
    if (!lastDigits || !fits) return false;
    data[i] = uint8_t(byte);
  }
  return true;
}

void TakeFrameTime(double t) {
  if (R.relativeTimes) {
    if (t < 0) t = 0;
    ReplayTiming.FrameTime = ReplayTimeSet(ReplayTiming.FrameTime) ? ReplayTiming.FrameTime + t : t;
  } else {
    ReplayTiming.FrameTime = t;
  }
}

// "<time> CANFD <channel> <Rx|Tx> <id> [<name>] <brs> <esi> <dlc> <data length> <data> ..." or
// "<time> CANFD <channel> <Rx|Tx> ErrorFrame ...".
int ParseAscFdLine(const char* p, double t) {
  int32_t channel = CanReplay_ParseInt(p);
  if (!lastDigits || channel < 1 || channel > 16) return LINE_OTHER;
  int direction = AscDirection(p);
  if (direction < 0) return LINE_OTHER;
  CanReplay_SkipBlanks(p);
  R.sourceChannel = channel;
  if (CanReplay_ExpectWord(p, "ErrorFrame")) return LINE_ERROR_FRAME;
  uint32_t word = 0;
  if (AscIdentifier(p, &word) != 1) return LINE_UNPLAYABLE;
  CanReplay_SkipBlanks(p);
  if (!IsDigit(*p)) {   // the optional symbolic name of the message
    while (uint8_t(*p) > ' ') ++p;
  }
  int32_t brs = CanReplay_ParseInt(p);
  if (!lastDigits) return LINE_UNPLAYABLE;
  int32_t esi = CanReplay_ParseInt(p);
  if (!lastDigits) return LINE_UNPLAYABLE;
  CanReplay_SkipBlanks(p);
  if (HexValue(*p) < 0) return LINE_UNPLAYABLE;
  ++p;   // the DLC code; the data length that follows counts
  int32_t length = CanReplay_ParseInt(p);
  if (!lastDigits || length < 0 || length > 64) return LINE_UNPLAYABLE;
  CanFrame& f = R.frame;
  std::memset(f.data, 0, sizeof f.data);
  if (!AscData(p, f.data, length)) return LINE_UNPLAYABLE;
  f.timeStamp = SecondsToTicks(t);
  f.id = word | (uint32_t(BusOfChannel(channel)) << 30);
  f.remote = 0;
  f.flags = uint8_t(CANFRAME_FLAG_FD | (brs ? CANFRAME_FLAG_BRS : 0) | (esi ? CANFRAME_FLAG_ERROR : 0) |
                    (word & CANID_EXTENDED ? CANFRAME_FLAG_EXTENDED : 0));
  f.length = uint8_t(length);
  TakeFrameTime(t);
  R.direction = direction;
  R.framePending = 1;
  return LINE_FRAME;
}

int ParseAscLine(const char* line) {
  const char* p = line;
  double t = CanReplay_ParseDecimal(p, '.');
  CanReplay_SkipBlanks(p);
  if (CanReplay_ExpectWord(p, "CANFD ")) return ParseAscFdLine(p, t);
  int32_t channel = CanReplay_ParseInt(p);
  if (channel < 1 || channel > 16) return LINE_OTHER;
  CanReplay_SkipBlanks(p);
  if (std::strncmp(p, "Statistic", 9) == 0 || std::strncmp(p, "Start", 5) == 0 || std::strncmp(p, "CAN", 3) == 0)
    return LINE_OTHER;
  if (CanReplay_ExpectWord(p, "ErrorFrame")) {
    R.sourceChannel = channel;
    return LINE_ERROR_FRAME;
  }
  uint32_t word = 0;
  const int identifier = AscIdentifier(p, &word);
  if (identifier == 0) return LINE_OTHER;
  int direction = AscDirection(p);
  if (direction < 0) return LINE_OTHER;
  if (identifier < 0) return LINE_UNPLAYABLE;
  CanFrame& f = R.frame;
  std::memset(f.data, 0, sizeof f.data);
  f.remote = 0;
  f.flags = word & CANID_EXTENDED ? CANFRAME_FLAG_EXTENDED : 0;
  CanReplay_SkipBlanks(p);
  R.sourceChannel = channel;
  if (*p == 'r') {
    // A remote frame plays as one, with the length it asks for.
    ++p;
    int32_t length = CanReplay_ParseInt(p);
    if (length < 0 || length > 8) return LINE_UNPLAYABLE;
    f.remote = 1;
    f.flags |= CANFRAME_FLAG_REMOTE;
    f.length = uint8_t(length);
  } else {
    if (*p == 'd') ++p;
    int32_t length = CanReplay_ParseInt(p);
    if (!lastDigits || length < 0 || length > 8) return LINE_UNPLAYABLE;
    if (!AscData(p, f.data, length)) return LINE_UNPLAYABLE;
    f.length = uint8_t(length);
  }
  f.timeStamp = SecondsToTicks(t);
  f.id = word | (uint32_t(BusOfChannel(channel)) << 30);
  TakeFrameTime(t);
  R.direction = direction;
  R.framePending = 1;
  return LINE_FRAME;
}

int ParseTraceLine(const char* line) {
  const char* p = line;
  R.sourceChannel = 1;
  CanReplay_SkipBlanks(p);
  if (*p == ';') return LINE_OTHER;
  int32_t number = CanReplay_ParseInt(p);
  CanReplay_SkipBlanks(p);
  if (*p == ')') ++p;
  CanReplay_SkipBlanks(p);
  double t;
  if (IsDigit(*p)) {
    t = CanReplay_ParseInt(p) * 0.001;
    CanReplay_SkipBlanks(p);
  } else {
    t = number * 0.001;
  }
  int direction;
  if (CanReplay_ExpectWord(p, "Rx")) direction = 0;
  else if (CanReplay_ExpectWord(p, "Tx")) direction = 1;
  else if (CanReplay_ExpectWord(p, "Receive")) direction = 0;
  else if (CanReplay_ExpectWord(p, "Send")) direction = 1;
  else return LINE_OTHER;
  CanReplay_SkipBlanks(p);
  const char* idText = p;
  uint32_t id = CanReplay_ParseHex(p);
  const int idDigits = lastDigits;
  const bool idTooWide = lastTooWide || id > CANID_MASK;
  if (lastDigits && *p == 'h') ++p;
  if (!lastDigits || (*p != ' ' && *p != '\t')) {
    p = idText;
    if (!NameField(p)) return LINE_OTHER;
  } else if (idTooWide) {
    return LINE_UNPLAYABLE;   // wider than 29 bits: no frame's identifier, never played cut
  }
  CanFrame& f = R.frame;
  // A 29-bit identifier (written with more than 4 digits, or above 0x7FF) is an extended one, as in
  // ASC lines: without the bit it would never reach a variable of an extended message. Bus 1.
  const bool extended = idDigits > 4 || id > 0x7FF;
  f.id = id | (extended ? CANID_EXTENDED : 0u);
  f.remote = 0;
  f.flags = 0;
  CanReplay_SkipBlanks(p);
  if (*p >= '1' && *p <= '8' && p[1] == ' ') ++p;   // the data length code
  std::memset(f.data, 0, sizeof f.data);
  int count = 0;
  while (count < 8) {
    CanReplay_SkipBlanks(p);
    if (HexValue(*p) < 0) break;
    const uint32_t byte = CanReplay_ParseHex(p);
    if (lastTooWide || byte > 0xFF) return LINE_UNPLAYABLE;   // wider than a byte: not played cut
    f.data[count++] = uint8_t(byte);
  }
  // A ninth byte (or a length above 8 read as one): such a line holds more than a classic frame, and
  // playing its first eight bytes would play a frame that never was. It is not played and is told.
  CanReplay_SkipBlanks(p);
  if (count == 8 && HexValue(*p) >= 0) return LINE_UNPLAYABLE;
  f.length = uint8_t(count);
  f.timeStamp = SecondsToTicks(t);
  ReplayTiming.FrameTime = t;
  R.direction = direction;
  R.framePending = 1;
  return LINE_FRAME;
}

// Why a file gave no frame: counted over one pass from the first frame line to the end.
struct PassCount {
  int lines, frames, rejected, errorFrames, unplayable;
};
PassCount pass;
char traceVersion[16];           // ";$FILEVERSION=..." of a trace file's header
char noFramesReason[240];        // told once per opened file
// Since the file was opened: error frames read (the terminal takes no error frames from the tool, so
// they are counted and shown, not handed over), and the frame lines of the first pass that could not
// be played, told once with the first of them.
uint32_t errorFramesCounted;
int unplayableLines, unplayableTold, firstPassDone;
char firstUnplayable[64];

void TellNoFrames() {
  if (noFramesReason[0] || pass.frames > 0) return;
  const char* name = R.file.path[0] ? R.file.path : CanReplay_FileName;
  if (pass.rejected > 0)
    std::snprintf(noFramesReason, sizeof noFramesReason, "all %d frames were dropped by the reject list", pass.rejected);
  else if (pass.errorFrames > 0 || pass.unplayable > 0)
    std::snprintf(noFramesReason, sizeof noFramesReason,
                  "it holds %d error frames (counted, not played) and %d frame lines this player cannot play",
                  pass.errorFrames, pass.unplayable);
  else if (R.format == REPLAY_FORMAT_TRACE && traceVersion[0])
    std::snprintf(noFramesReason, sizeof noFramesReason,
                  "it is a trace file of version %s, whose lines this player does not read (it reads trace lines "
                  "with \"Rx\" or \"Tx\" behind the time)",
                  traceVersion);
  else if (R.format == REPLAY_FORMAT_TRACE)
    std::snprintf(noFramesReason, sizeof noFramesReason,
                  "none of its %d lines is a trace line with \"Rx\" or \"Tx\" behind the time", pass.lines);
  else
    std::snprintf(noFramesReason, sizeof noFramesReason,
                  "none of its %d lines is a frame line (time, channel, identifier, Rx or Tx, length, data)",
                  pass.lines);
  LogMessage(LOG_WARNING, "CAN replay: \"%s\" gave no frames: %s.", name, noFramesReason);
}

void TellUnplayable() {
  if (unplayableTold || !unplayableLines) return;
  unplayableTold = 1;
  LogMessage(LOG_WARNING, "CAN replay: \"%s\": %d frame lines could not be played, the first: \"%s\".",
             R.file.path[0] ? R.file.path : CanReplay_FileName, unplayableLines, firstUnplayable);
}

void ResetReader() {
  pass = {};
  errorFramesCounted = 0;
  unplayableLines = unplayableTold = firstPassDone = 0;
  firstUnplayable[0] = 0;
  traceVersion[0] = 0;
  noFramesReason[0] = 0;
  R.format = REPLAY_FORMAT_NONE;
  R.numberBase = 16;
  R.relativeTimes = 0;
  R.framePending = 0;
  CanReplay_ResetTiming();
}
}  // namespace

// ---- text cursor helpers ----

char CanReplay_SkipBlanks(const char*& p) {
  while (*p == ' ') ++p;
  return *p;
}

int CanReplay_ExpectWord(const char*& p, const char* word) {
  size_t n = std::strlen(word);
  if (std::strncmp(p, word, n) != 0) return 0;
  p += n;
  return 1;
}

int CanReplay_ReadName(const char*& p, char* buffer, int maxLength) {
  if (buffer && maxLength >= 0) buffer[0] = 0;
  CanReplay_SkipBlanks(p);
  bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
  if (!letter || !buffer || maxLength <= 0) return letter;
  int n = 0;
  while (*p && n < maxLength) {
    char c = *p++;
    buffer[n++] = c;
    if (uint8_t(*p) <= ' ') break;
  }
  buffer[n] = 0;
  return 1;
}

int32_t CanReplay_ParseInt(const char*& p) {
  CanReplay_SkipBlanks(p);
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int64_t v = 0;
  lastDigits = 0;
  while (IsDigit(*p)) {
    if (v < 0x80000000LL) v = v * 10 + (*p - '0');
    ++p;
    ++lastDigits;
  }
  if (v > 0x7FFFFFFFLL) v = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  return int32_t(negative ? -v : v);
}

uint32_t CanReplay_ParseHex(const char*& p) {
  CanReplay_SkipBlanks(p);
  if (p[0] == '0' && p[1] == 'x') p += 2;
  uint32_t v = 0;
  lastDigits = 0;
  lastTooWide = 0;
  for (int d; (d = HexValue(*p)) >= 0; ++p, ++lastDigits) {
    if (v >> 28) lastTooWide = 1;
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

double CanReplay_ParseDecimal(const char*& p, char separator) {
  CanReplay_SkipBlanks(p);
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  double v = 0;
  while (IsDigit(*p)) v = v * 10 + (*p++ - '0');
  if (*p == separator) {
    ++p;
    double scale = 0.1;
    while (IsDigit(*p)) {
      v += (*p++ - '0') * scale;
      scale *= 0.1;
    }
  }
  return negative ? -v : v;
}

// ---- the reader ----

bool CanReplay_FileOpen() { return R.file.open != 0; }

int32_t CanReplay_ReadPosition() { return R.file.open ? BufFile_Seek(&R.file, 0, 1) : 0; }

void CanReplay_CloseFile() {
  if (R.file.open) BufFile_Close(&R.file);
  R.framePending = 0;
}

int CanReplay_OpenFile(const char* name) {
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", name ? name : "");
  if (CanReplayWindow.showFileName) CanReplayWindow.showFileName(copy);
  if (name != CanReplay_FileName) std::snprintf(CanReplay_FileName, sizeof CanReplay_FileName, "%s", copy);
  CanReplay_CloseFile();
  ResetReader();
  for (uint32_t& n : CanReplay_PlayedPerChannel) n = 0;   // the statistics count the file now opened
  if (!copy[0] || !BufFile_Open(&R.file, copy, BUFFILE_O_RDONLY)) {
    // The file layer refuses anything but a regular file (EINVAL) without waiting on it.
    if (copy[0])
      LogMessage(LOG_WARNING, "CAN replay: cannot open \"%s\": %s", copy,
                 errno == EINVAL ? "not a regular file" : std::strerror(errno));
    R.file.path[0] = 0;
    return 0;
  }
  int32_t size = BufFile_Seek(&R.file, 0, 2);
  R.fileSize = size > 0 ? uint32_t(size) : 0;
  R.firstFrameOffset = -1;
  BufFile_Seek(&R.file, 0, 0);

  char line[REPLAY_LINE_MAX + 1];
  bool found = false;
  for (;;) {
    int32_t lineStart = BufFile_Seek(&R.file, 0, 1);
    int n = ReadWholeLine(line);
    if (n < 0) break;
    if (n == 0) continue;
    const char* p = line;
    bool recognised = false, done = false;
    for (;;) {
      if (R.format == REPLAY_FORMAT_ASC) CanReplay_SkipBlanks(p);
      if (CanReplay_ExpectWord(p, "date ")) {
        if (R.format == REPLAY_FORMAT_NONE) R.format = REPLAY_FORMAT_ASC;
        recognised = true;
        break;
      }
      if (CanReplay_ExpectWord(p, "base ")) {
        CanReplay_SkipBlanks(p);
        if (CanReplay_ExpectWord(p, "hex")) R.numberBase = 16;
        else if (CanReplay_ExpectWord(p, "dec")) R.numberBase = 10;
        CanReplay_SkipBlanks(p);
        R.format = REPLAY_FORMAT_ASC;
        recognised = true;
        continue;
      }
      if (CanReplay_ExpectWord(p, "timestamps ")) {
        if (R.format == REPLAY_FORMAT_NONE) R.format = REPLAY_FORMAT_ASC;
        CanReplay_SkipBlanks(p);
        if (CanReplay_ExpectWord(p, "absolute")) R.relativeTimes = 0;
        else if (CanReplay_ExpectWord(p, "relative")) R.relativeTimes = 1;
        CanReplay_SkipBlanks(p);
        recognised = true;
        continue;
      }
      if (!recognised && *p == ';' && p == line) {
        if (R.format == REPLAY_FORMAT_NONE) R.format = REPLAY_FORMAT_TRACE;
        if (std::strncmp(p, ";$FILEVERSION=", 14) == 0) std::snprintf(traceVersion, sizeof traceVersion, "%.15s", p + 14);
        if (R.format == REPLAY_FORMAT_TRACE) R.firstFrameOffset = BufFile_Seek(&R.file, 0, 1);
        recognised = true;
      }
      break;
    }
    if (recognised) continue;
    if (R.format == REPLAY_FORMAT_ASC) {
      if (std::strncmp(p, "Begin ", 6) == 0) {
        done = true;
      } else if (IsDigit(*p) || *p == '-') {
        R.firstFrameOffset = lineStart;
        done = true;
      }
    } else if (R.format == REPLAY_FORMAT_TRACE) {
      R.relativeTimes = 0;
      done = true;
    }
    if (done) {
      found = true;
      break;
    }
  }
  if (!found) {
    CanReplay_CloseFile();
    R.file.path[0] = 0;
    return 0;
  }
  if (R.firstFrameOffset < 0) R.firstFrameOffset = BufFile_Seek(&R.file, 0, 1);
  BufFile_Seek(&R.file, R.firstFrameOffset, 0);
  int visible = CanReplayWindow.showWindow ? CanReplayWindow.showWindow() : 1;
  if (!visible) {
    CanReplay_CloseFile();
    return 0;
  }
  return 1;
}

int CanReplay_ReadNextFrame() {
  if (!R.file.open) return 0;
  char line[REPLAY_LINE_MAX + 1];
  for (;;) {
    int n = ReadWholeLine(line);
    if (n < 0) {
      // The end of a pass (the player starts the next one at the first frame line).
      TellNoFrames();
      firstPassDone = 1;
      TellUnplayable();
      pass = {};
      return 0;
    }
    if (n == 0) continue;
    ++pass.lines;
    int kind = R.format == REPLAY_FORMAT_ASC ? ParseAscLine(line) : ParseTraceLine(line);
    if (kind == LINE_ERROR_FRAME) {
      ++pass.errorFrames;
      ++errorFramesCounted;
      continue;
    }
    if (kind == LINE_UNPLAYABLE) {
      ++pass.unplayable;
      if (!firstPassDone && unplayableLines++ == 0) {
        const char* p = line;
        CanReplay_SkipBlanks(p);
        std::snprintf(firstUnplayable, sizeof firstUnplayable, "%.60s%s", p, std::strlen(p) > 60 ? "..." : "");
      }
      R.framePending = 0;
      continue;
    }
    if (kind != LINE_FRAME) continue;
    if (ReplayRejectFilter(R.frame.id, R.direction, CanReplay_Options.RejectList)) {
      ++pass.frames;
      return 1;
    }
    ++pass.rejected;
    R.framePending = 0;   // a dropped frame never waits to be handed over
  }
}

int ReplayRejectFilter(uint32_t idWord, int direction, const char* rejectList) {
  const char* p = rejectList ? rejectList : "";
  auto skip = [&] {
    while (*p == ' ' || uint8_t(*p) == 0xA0) ++p;
  };
  for (;;) {
    skip();
    if (p[0] == '0' && p[1] == 'x') {
      // An identifier wider than 32 bits is no frame's: it must not wrap onto one.
      const uint32_t id = CanReplay_ParseHex(p);
      if (!lastTooWide && id == idWord) return 0;
    } else if (p[0] == 'R' && p[1] == 'x') {
      p += 2;
      if (direction == 0) return 0;
    } else if (p[0] == 'T' && p[1] == 'x') {
      p += 2;
      if (direction == 1) return 0;
    } else {
      return 1;
    }
    skip();
    if (*p != ',') return 1;
    ++p;
  }
}

// No table of message names stands behind the replay: a symbolic identifier field is no frame.
int32_t FindCanMessageIdByName(const char*) { return -1; }

void CanReplay_ParseChannelField(const char* text, int32_t list[4], int32_t firstDefault) {
  char field[81];
  std::snprintf(field, sizeof field, "%s", text ? text : "");
  const char* p = field;
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int32_t v = 0;
    int digits = 0;
    while (digits < 4 && IsDigit(*p)) {
      v = v * 10 + (*p++ - '0');
      ++digits;
    }
    list[i] = digits ? (negative ? -v : v) : (i == 0 ? firstDefault : 0);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ',') ++p;
  }
}

void CanReplay_FormatChannelField(const int32_t list[4], char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (!list[i]) continue;
    int w = std::snprintf(out + n, size_t(size - n), n ? ",%d" : "%d", int(list[i]));
    if (w < 0 || w >= size - n) break;
    n += w;
  }
}

// ---- the player ----

void CanReplay_ResetTiming() {
  ReplayTiming = {REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET, REPLAY_UNSET};
}

double CanReplay_PcNow() { return double(Plat_NowNs()) / 1e9; }

void CanReplay_Tick() {
  if (!R.file.open || CanReplay_State != REPLAY_PLAYING) return;
  ReplayTimingRec& T = ReplayTiming;
  double now = CanReplay_PcNow();
  if (!ReplayTimeSet(T.PcStartTime) || !ReplayTimeSet(T.LastSentPcTime)) T.PcStartTime = T.LastSentPcTime = now;
  for (int round = 0; round < 30; ++round) {
    if (ReplayTimeSet(T.FileStartTime)) T.Lag = (T.FrameTime - T.FileStartTime) - (now - T.PcStartTime);
    double wait = 0;
    if (ReplayTimeSet(T.LastSentFileTime)) {
      if (!ReplayTimeSet(T.NextDuePcTime)) T.NextDuePcTime = now;
      wait = T.NextDuePcTime - now;
      if (wait < -0.2) T.NextDuePcTime = now;   // re-based: overdue frames never go in a burst
    }
    if (wait > 0) break;
    bool last = false;
    if (R.framePending) {
      if (InjectCanFrameToTerminal(&R.frame, CanReplay_Options.DontShowInTxWindow ? 1 : 0)) {
        R.framePending = 0;
        T.LastSentPcTime = now;
        if (ReplayTimeSet(T.FrameTime)) T.LastSentFileTime = T.FrameTime;
      } else {
        last = true;
      }
      if (R.sourceChannel >= 1 && R.sourceChannel <= 4) ++CanReplay_PlayedPerChannel[R.sourceChannel - 1];
    }
    bool got = R.framePending ? true : CanReplay_ReadNextFrame() != 0;
    if (got) {
      if (!ReplayTimeSet(T.FileStartTime)) {
        T.FileStartTime = T.FrameTime;
        T.PcStartTime = now;
      }
      if (!ReplayTimeSet(T.LastSentFileTime)) T.LastSentFileTime = T.FrameTime;
      T.NextDuePcTime += T.FrameTime - T.LastSentFileTime;
    } else {
      T.FileStartTime = T.FrameTime = T.PcStartTime = REPLAY_UNSET;
      BufFile_Seek(&R.file, R.firstFrameOffset, 0);
      if (!CanReplay_Options.LoopMode) CanReplay_State = REPLAY_PAUSED;
      break;
    }
    if (last) break;
    now = CanReplay_PcNow();
  }
}

void CanReplay_Play() {
  // Started while the script stands at a breakpoint, the replay waits as one the breakpoint paused:
  // the script's Run sets it playing.
  CanReplay_State = ScriptCanStandsStill() ? REPLAY_PAUSED : REPLAY_PLAYING;
  if (!R.file.open && uint8_t(CanReplay_FileName[0]) > ' ') {
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", CanReplay_FileName);
    CanReplay_OpenFile(copy);
  }
}

void CanReplay_Stop() {
  CanReplay_State = REPLAY_STOPPED;
  R.framePending = 0;
}

const char* CanReplay_NoFramesReason() { return noFramesReason; }

void CanReplay_Rewind() {
  if (!R.file.open) return;
  BufFile_Seek(&R.file, R.firstFrameOffset, 0);
  pass = {};
  ReplayTiming.FrameTime = ReplayTiming.PcStartTime = ReplayTiming.NextDuePcTime = REPLAY_UNSET;
}

void CanReplay_Close() {
  CanReplay_State = REPLAY_STOPPED;
  if (CanReplayWindow.closeWindow) CanReplayWindow.closeWindow();
  CanReplay_CloseFile();
}

void CanReplay_OnScriptBreakpoint() {
  if (CanReplay_State == REPLAY_PLAYING) CanReplay_State = REPLAY_PAUSED;
}

void CanReplay_OnScriptRun() {
  if (CanReplay_State == REPLAY_PAUSED) CanReplay_State = REPLAY_PLAYING;
}

void CanReplay_TimeText(char* out, int size) {
  if (!out || size <= 0) return;
  if (ReplayTimeSet(ReplayTiming.Lag) && ReplayTiming.Lag < -1.0) std::snprintf(out, size_t(size), "%.1f sec TOO LATE", -ReplayTiming.Lag);
  else if (ReplayTimeSet(ReplayTiming.FrameTime)) std::snprintf(out, size_t(size), "%.1f sec", ReplayTiming.FrameTime);
  else out[0] = 0;   // no frame read yet: there is no log time to show
}

std::string CanReplay_StatisticsText() {
  uint32_t total = 0;
  for (uint32_t n : CanReplay_PlayedPerChannel) total += n;
  char text[400];
  std::snprintf(text, sizeof text,
                "Frames played: %u\n  from channel 1 : %u\n  from channel 2 : %u\n  from channel 3 : %u\n"
                "  from channel 4 : %u",
                unsigned(total), unsigned(CanReplay_PlayedPerChannel[0]), unsigned(CanReplay_PlayedPerChannel[1]),
                unsigned(CanReplay_PlayedPerChannel[2]), unsigned(CanReplay_PlayedPerChannel[3]));
  std::string out = text;
  if (errorFramesCounted) {
    std::snprintf(text, sizeof text, "\nError frames (counted, not played): %u", unsigned(errorFramesCounted));
    out += text;
  }
  if (unplayableLines) {
    std::snprintf(text, sizeof text, "\nFrame lines not played: %d, the first: \"%s\"", unplayableLines, firstUnplayable);
    out += text;
  }
  if (noFramesReason[0]) out += std::string("\n\nNo frames: ") + noFramesReason + ".";
  return out;
}

const char* CanReplay_CaptionFor(int state) {
  switch (state) {
    case REPLAY_PLAYING: return "Logfile PLAYING";
    case REPLAY_PAUSED: return "Logfile PAUSED";
    default: return "Logfile Player STOPPED";
  }
}

int CanReplay_TrackPosition(int maximum) {
  if (R.fileSize < 1) return 0;
  int64_t pos = int64_t(maximum) * CanReplay_ReadPosition() / int64_t(R.fileSize);
  return pos > maximum ? maximum : int(pos);
}
