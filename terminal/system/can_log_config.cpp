/*
 * Holds the logger and snooper configurations and moves them between memory and section-based text
 * files. Reading goes line by line: each line is unscrambled with CanLogReadKey and given to
 * CanLogParseLine, which remembers the current section and picks that section's key parser. The
 * key itself comes from an early line of the same file, so lines must be parsed in file order,
 * after CanLogResetParser. In compare mode the stored logger settings stay as they are, and a
 * differing one clears CanLogHeaderCompatible. Writing mirrors this, switching the scramble key
 * right behind the line that names it.
 */
#include "terminal/system/can_log_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/safe_file.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/system/can_log_codecs.h"
#include "terminal/system/can_log_file.h"

CanLogConfig CanLogCfg;
SnoopConfig SnoopCfg;
char CanLogStatusText[32];
// 1 after a read that recognised at least one line or after a successful save; cleared at the
// start of a logger read.
int CanLogCfgLoaded;
// Set by CanLogResetParser and cleared at the first difference in a compare; nothing sets it back
// within the same run.
int CanLogHeaderCompatible = 1;
// Key for unscrambling the next lines: 0 at the start of a file, then the value of its
// "Encryption=" line.
uint16_t CanLogReadKey;

namespace {
enum Section { SEC_NONE, SEC_COMMON, SEC_LOGGER, SEC_TRIGGER, SEC_SNOOPER };
// Kept between calls of CanLogParseLine, because a line alone does not tell which section it
// belongs to.
Section section = SEC_NONE;
// Limit the log to the first differing signal and the first differing expression of a run.
int sigDiffLogged, exprDiffLogged;

void SetStatus(const char* text) { CanLogCopyText(CanLogStatusText, int(sizeof CanLogStatusText), text); }

// A line of the configuration: "Key=" at its start, the value behind it.
const char* After(const char* line, const char* key) {
  // Null means the line has another key. This is a plain prefix match, so keys that end in '='
  // cannot match a longer key by accident.
  size_t n = std::strlen(key);
  return std::strncmp(line, key, n) == 0 ? line + n : nullptr;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A number: decimal (with sign), or hexadecimal after "0x".
int64_t Number(const char* p) {
  p = SkipBlanks(p);
  // Hexadecimal values are cut to 32 bits and stay positive: "0xFFFFFFFF" gives 4294967295, which
  // a cast to int32_t turns into -1.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return int64_t(std::strtoull(p + 2, nullptr, 16) & 0xFFFFFFFFu);
  return std::strtoll(p, nullptr, 10);
}

// A number for a field of 8 or 16 bits: one the field holds in neither its signed nor its unsigned
// reading is told and the field's value `kept` stays.
int64_t Narrow(int64_t v, int bits, int64_t kept, const char* key) {
  // For 16 bits the range is -32768 to 65535, for 8 bits -128 to 255. In an unsigned 16-bit field
  // -1 passes and becomes 65535, while 70000 is logged and the kept value returned.
  const int64_t lo = -(int64_t(1) << (bits - 1)), hi = (int64_t(1) << bits) - 1;
  if (v >= lo && v <= hi) return v;
  LogMessage(LOG_WARNING, "%s%lld does not fit its %d bits, kept %lld", key, static_cast<long long>(v), bits,
             static_cast<long long>(kept));
  return kept;
}

// A quoted text or a name, cut at len characters.
void Text(const char* p, char* out, int len) {
  // len does not count the terminator, so out needs len + 1 bytes.
  p = SkipBlanks(p);
  int n = 0;
  if (*p == '"') {
    ++p;
    while (uint8_t(*p) >= 32 && *p != '"') {
      char c = *p++;
      // Reverses the escaping of the writers: a backslash before a quote or another backslash is
      // dropped and the character behind it kept. Before anything else the backslash stays.
      if (c == '\\' && (*p == '"' || *p == '\\')) c = *p++;
      if (n < len) out[n++] = c;
    }
  } else {
    while (uint8_t(*p) > 32 && n < len) out[n++] = *p++;
  }
  out[n] = 0;
}

void Differs() { CanLogHeaderCompatible = 0; }

int Near(double stored, double read) {
  // Allows 1 percent of the stored value: with 200 stored, 201 passes and 203 does not. Zero needs
  // an exact match, as a percentage of it would be zero as well.
  if (stored == 0.0) return read == 0.0;
  return std::fabs(read - stored) <= std::fabs(stored) * 0.01;
}

// The message entry a signal of the configuration belongs to: the first that matches or is free.
void EnsureMessage(CDB_Message* table, int count, const CDB_Signal& s) {
  // An id of -1 marks a free entry and a bus of 255 matches any bus. The search ends at the first
  // match or free entry, so the table is filled from the front; when it is full, nothing is added.
  for (int i = 0; i < count; ++i) {
    CDB_Message& m = table[i];
    if (m.id == s.messageId && (m.bus == s.bus || m.bus == 255)) return;
    if (m.id == -1) {
      CDB_InitMessage(&m);
      m.id = s.messageId;
      m.bus = s.bus;
      // Placeholder names, since a signal carries just the id of its message. A later message line
      // with this number replaces the whole entry.
      CanLogCopyText(m.senderNode, int(sizeof m.senderNode), "<UnknownNodeName>");
      CanLogCopyText(m.name, int(sizeof m.name), "<UnknownMessageName>");
      return;
    }
  }
}

int SameMessage(const CDB_Message& a, const CDB_Message& b) {
  // Every field has to match exactly, the names included.
  return a.id == b.id && a.bus == b.bus && std::strcmp(a.senderNode, b.senderNode) == 0 &&
         std::strcmp(a.name, b.name) == 0 && a.interval == b.interval;
}

int SameExpression(const CDB_Expression& a, const CDB_Expression& b) {
  return std::strcmp(a.text, b.text) == 0 && std::strcmp(a.name, b.name) == 0 && a.minimum == b.minimum &&
         a.maximum == b.maximum;
}

int SignalDifference(const CDB_Signal& stored, const CDB_Signal& read) {
  // Each difference sets its own bit, so the logged code names them all: another width and another
  // name give 0x10 | 0x80 = 0x90. Factor and offset are compared with tolerance. Unit, limits and
  // multiplexer are not looked at, so they do not affect compatibility.
  int code = 0;
  if (stored.byteOrder != read.byteOrder) code |= 0x01;
  if (stored.type != read.type) code |= 0x02;
  if (!Near(stored.factor, read.factor)) code |= 0x04;
  if (!Near(stored.offset, read.offset)) code |= 0x08;
  if (stored.nbits != read.nbits) code |= 0x10;
  if (stored.firstBit != read.firstBit) code |= 0x20;
  if (stored.messageId != read.messageId || stored.bus != read.bus) code |= 0x40;
  if (std::strcmp(stored.name, read.name) != 0) code |= 0x80;
  return code;
}

// "Msg12: ..." / "Sig7: ...": the number (0..limit-1) and the record text behind ':'.
const char* NumberedRecord(const char* line, const char* prefix, int limit, int* n) {
  const char* p = After(line, prefix);
  // A digit must follow the prefix, which keeps "MsgRateLimit=" from being taken for a message
  // record.
  if (!p || *p < '0' || *p > '9') return nullptr;
  // "Msg12: id=..." gives 12 and the text from "id". The loop stops once the number reaches 1000,
  // so a long row of digits cannot overflow; the test below then refuses it.
  int v = 0;
  while (*p >= '0' && *p <= '9' && v < 1000) v = v * 10 + (*p++ - '0');
  if (*p != ':' || v >= limit) return nullptr;
  ++p;
  if (*p == ' ') ++p;
  *n = v;
  return p;
}

int ParseMessageLine(const char* line, int compare, CDB_Message* table, int count) {
  // The number in the line decides the table entry, not the order of lines. The record is parsed
  // into a local first, so a compare leaves the table alone. The line counts as recognised even if
  // its record has no readable key.
  int n;
  const char* rec = NumberedRecord(line, "Msg", count, &n);
  if (!rec) return 0;
  CDB_Message m;
  CanLogParseMsg(rec, &m);
  if (!compare) table[n] = m;
  else if (!SameMessage(table[n], m)) Differs();
  return 1;
}

int ParseSignalLine(const char* line, int compare, CDB_Signal* table, int count, CDB_Message* msgs, int msgCount) {
  int n;
  const char* rec = NumberedRecord(line, "Sig", count, &n);
  if (!rec) return 0;
  CDB_Signal s;
  CanLogParseSig(rec, &s);
  if (!compare) {
    // An unused signal, with id -1, must not claim a message entry. The writers put message lines
    // ahead of signal lines, so messages from the file are already in the table at this point.
    if (s.messageId != -1) EnsureMessage(msgs, msgCount, s);
    table[n] = s;
  } else if (int code = SignalDifference(table[n], s)) {
    Differs();
    // Every difference clears the compatibility flag, but the log gets the first one alone.
    if (!sigDiffLogged) {
      sigDiffLogged = 1;
      LogMessage(LOG_WARNING, "Signal-definition #%d incompatible, code 0x%04X", n, code);
    }
  }
  return 1;
}

int ParseExpressionLine(const char* line, int compare) {
  // Works on the logger's expressions directly, as the snooper has none.
  int n;
  const char* rec = NumberedRecord(line, "Exp", CDB_EXPRESSIONS, &n);
  if (!rec) return 0;
  CDB_Expression e;
  CanLogParseExpr(rec, &e);
  if (!compare) {
    CanLogCfg.db.expressions[n] = e;
  } else if (!SameExpression(CanLogCfg.db.expressions[n], e)) {
    Differs();
    if (!exprDiffLogged) {
      exprDiffLogged = 1;
      LogMessage(LOG_WARNING, "Expr-def #%d is incompatible", n);
    }
  }
  return 1;
}

// Ties a key to an int32_t member of the database, so one loop can handle all plain numbers.
struct IntKey {
  const char* key;
  int32_t CDB_Database::*field;
  int compareBits;   // 0 full, 16 signed 16 bits, -16 unsigned 16 bits, -1 never compared
};

int ParseLoggerKey(const char* line, int compare) {
  CDB_Database& db = CanLogCfg.db;
  static const IntKey ints[] = {
      {"DeviceFamily=", &CDB_Database::deviceFamily, 0},
      {"ReceiveAll=", &CDB_Database::receiveAll, 0},
      {"ReceiveAppl=", &CDB_Database::receiveAppl, 0},
      {"ReceiveErrFrames=", &CDB_Database::receiveErrFrames, 0},
      {"ReceiveGps=", &CDB_Database::receiveGps, 0},
      {"LogScriptVars=", &CDB_Database::logScriptVars, 0},
      {"FifoMode=", &CDB_Database::fifoMode, 0},
      {"NewFileOnStartup=", &CDB_Database::newFileOnStartup, 0},
      {"NewFileOnTrigger=", &CDB_Database::newFileOnTrigger, 0},
      {"KeepFileOpened=", &CDB_Database::keepFileOpened, -1},
      {"FileSizeLimit=", &CDB_Database::fileSizeLimit, 0},
      {"MsgRateLimit=", &CDB_Database::msgRateLimit, 0},
      {"TrigOnDigIn=", &CDB_Database::trigOnDigIn, 0},
  };
  // The first matching key ends the search and the line counts as recognised, whether it was
  // stored, compared or skipped.
  for (const IntKey& k : ints) {
    const char* v = After(line, k.key);
    if (!v) continue;
    int32_t value = int32_t(Number(v));
    if (!compare) db.*k.field = value;
    else if (k.compareBits == 0 && db.*k.field != value) Differs();
    return 1;
  }
  // These texts are recognised in a compare but not checked, so a changed info text or database
  // name does not make a header incompatible.
  struct TextKey {
    const char* key;
    char* field;
    int len;
  } texts[] = {{"InfoString=", db.infoString, 40}, {"DbFileBus1=", db.dbFileBus1, 80}, {"DbFileBus2=", db.dbFileBus2, 80}};
  for (const TextKey& k : texts) {
    const char* v = After(line, k.key);
    if (!v) continue;
    if (!compare) Text(v, k.field, k.len);
    return 1;
  }
  // The file holds the frequency in "%g" form with six digits, so the compare is made in float.
  if (const char* v = After(line, "TimestampFreq=")) {
    // The logger does not use it; the value in force is always the default.
    if (!compare) db.timestampFreq = 40000.0;
    else if (float(std::strtod(SkipBlanks(v), nullptr)) != float(db.timestampFreq)) Differs();
    return 1;
  }
  // The 16-bit fields from here on go through Narrow; a value that does not fit leaves the field
  // as it is.
  if (const char* v = After(line, "InitTrigger=")) {
    int16_t value = int16_t(Narrow(Number(v), 16, db.initTrigger, "InitTrigger="));
    if (!compare) db.initTrigger = value;
    else if (value != db.initTrigger) Differs();
    return 1;
  }
  if (const char* v = After(line, "TrigOptions=")) {
    uint16_t value = uint16_t(Narrow(Number(v), 16, db.trigOptions, "TrigOptions="));
    if (!compare) db.trigOptions = value;
    else if (value != db.trigOptions) Differs();
    return 1;
  }
  if (const char* v = After(line, "Pretrig10ms=")) {
    uint16_t value = uint16_t(Narrow(Number(v), 16, db.pretrig10ms, "Pretrig10ms="));
    if (!compare) db.pretrig10ms = value;
    else if (value != db.pretrig10ms) Differs();
    return 1;
  }
  if (const char* v = After(line, "Posttrig10ms=")) {
    uint16_t value = uint16_t(Narrow(Number(v), 16, db.posttrig10ms, "Posttrig10ms="));
    if (!compare) db.posttrig10ms = value;
    else if (value != db.posttrig10ms) Differs();
    return 1;
  }
  // Needs all 32 bits, so it is cast directly and does not pass through Narrow.
  if (const char* v = After(line, "TrigOnRxId=")) {
    uint32_t value = uint32_t(Number(v));
    if (!compare) db.trigOnRxId = value;
    else if (value != db.trigOnRxId) Differs();
    return 1;
  }
  // Stores the opposite meaning in newFileOnStartup: "ReopenToAppend=1" gives 0 and
  // "ReopenToAppend=0" gives 1. When a file has both keys, the later line wins. The compare
  // reduces the stored value to 0 or 1 first.
  if (const char* v = After(line, "ReopenToAppend=")) {
    int32_t value = Number(v) ? 0 : 1;
    if (!compare) db.newFileOnStartup = value;
    else if ((db.newFileOnStartup ? 1 : 0) != value) Differs();
    return 1;
  }
  // Numbered records are tried last. Each parser returns 0 when the prefix is not its own, so the
  // line passes on to the next; the last result decides whether it was recognised.
  if (ParseMessageLine(line, compare, db.messages, CDB_MESSAGES)) return 1;
  if (ParseSignalLine(line, compare, CanLogCfg.signals, CDB_SIGNALS, db.messages, CDB_MESSAGES)) return 1;
  return ParseExpressionLine(line, compare);
}

// "SigName3=..." and the like: the single digit of the condition, or -1. A letter A or B may come
// before the digit where allowed; a second digit makes the line count for no condition.
int ConditionDigit(const char* p, int letters, int needEquals, const char** value) {
  // "CompOpA3=5" gives 3 with the value at "5", and "CompOpB3=" means the same entry. "CompOp12="
  // gives -1. When needEquals is 0, "SigName3 abc" is accepted too and the value starts right
  // behind the digit.
  if (letters && (*p == 'A' || *p == 'B')) ++p;
  if (*p < '0' || *p > '9') return -1;
  int d = *p++ - '0';
  if (*p == '=') ++p;
  else if (needEquals || (*p >= '0' && *p <= '9')) return -1;
  *value = p;
  return d;
}

// Conditions are stored but never compared, so they have no influence on compatibility. A line
// with one of these prefixes returns 1 even when its digit is refused; it is then recognised
// without effect.
int ParseTriggerKey(const char* line, int compare) {
  CDB_Database& db = CanLogCfg.db;
  const char* v = nullptr;
  if (const char* p = After(line, "SigName")) {
    int d = ConditionDigit(p, 0, 0, &v);
    if (d >= 0 && !compare) Text(v, db.sigName[d], 40);
    return 1;
  }
  if (const char* p = After(line, "CompOp")) {
    int d = ConditionDigit(p, 1, 1, &v);
    if (d >= 0 && !compare) db.compOp[d] = int32_t(Number(v));
    return 1;
  }
  if (const char* p = After(line, "CompVal")) {
    int d = ConditionDigit(p, 1, 1, &v);
    if (d >= 0 && !compare) db.compVal[d] = std::strtod(SkipBlanks(v), nullptr);
    return 1;
  }
  if (const char* p = After(line, "ActionOrCombi")) {
    int d = ConditionDigit(p, 0, 1, &v);
    if (d >= 0 && !compare) db.actionOrCombi[d] = int32_t(Number(v));
    return 1;
  }
  return 0;
}

int ParseSnooperKey(const char* line) {
  struct Key16 {
    const char* key;
    int16_t* field;
  } keys[] = {{"CanIdForm=", &SnoopCfg.canIdForm},
              {"ListViewMode=", &SnoopCfg.listViewMode},
              {"DispInfoMode=", &SnoopCfg.dispInfoMode},
              {"MultiLineMode=", &SnoopCfg.multiLineMode}};
  // The current setting is passed as the value to keep, so an out-of-range number leaves it
  // unchanged.
  for (const Key16& k : keys)
    if (const char* v = After(line, k.key)) {
      *k.field = int16_t(Narrow(Number(v), 16, *k.field, k.key));
      return 1;
    }
  if (const char* v = After(line, "BeeperVolume=")) {
    SnoopCfg.beeperVolume = uint8_t(Narrow(Number(v), 8, SnoopCfg.beeperVolume, "BeeperVolume="));
    return 1;
  }
  if (const char* v = After(line, "ReplayLoops=")) {
    SnoopCfg.replayLoops = int32_t(Number(v));
    return 1;
  }
  if (const char* v = After(line, "ReplayIntvl=")) {
    SnoopCfg.replayIntvl = int32_t(Number(v));
    return 1;
  }
  // The same record parsers as for the logger, but on the snooper's own tables and with compare
  // fixed at 0.
  if (ParseMessageLine(line, 0, SnoopCfg.messages, SNOOP_MESSAGES)) return 1;
  return ParseSignalLine(line, 0, SnoopCfg.decoders, SNOOP_DECODERS, SnoopCfg.messages, SNOOP_MESSAGES);
}

// Writes "%s" lines; any failed line makes the whole result 0.
struct LineWriter {
  // Once cleared, ok stays 0, so callers can write all lines and test it at the end.
  int fd, ok = 1;
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // A line longer than 399 characters is cut; the records passed in are themselves limited to
    // 319.
    char text[400];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (!CanLogWriteLine(fd, text)) ok = 0;
  }
};

// Entry 0 is written even when unused, the others only when used. An unused message 0 comes out
// with id 0xFFFFFFFF and reads back as unused. The callbacks are plain function pointers, so they
// get an index and find the table themselves.
void WriteRecordLines(LineWriter& w, const char* prefix, int count, int (*used)(int), int (*format)(int, char*, int)) {
  for (int i = 0; i < count; ++i) {
    if (i != 0 && !used(i)) continue;
    char rec[320];
    format(i, rec, sizeof rec);
    w.Line("%s%2.2d: %s", prefix, i, rec);
  }
}

// Configuration files are read only when they are regular files: a FIFO or device is refused at
// once with its reason in the log.
int OpenConfig(const char* path) {
  // Stands as the reason when path is null, since Plat_OpenRegular is then not called.
  std::string why = "no file name";
  int fd = path ? Plat_OpenRegular(path, PLAT_CAP_SETTINGS, nullptr, &why) : -1;
  // A file that does not exist is not logged; the callers show that in the status text.
  if (fd < 0 && errno != ENOENT) LogMessage(LOG_WARNING, "CAN logger configuration: %s", why.c_str());
  return fd;
}

// Returns -1 when the file cannot be opened, 0 when no line was recognised and 1 otherwise.
int ReadFileLines(const char* path, int flags) {
  int fd = OpenConfig(path);
  if (fd < 0) return -1;
  // Has to come before the first line: it drops the section and the key left from the previous
  // file.
  CanLogResetParser();
  int recognised = 0;
  char line[CANLOG_LINE_MAX + 2], plain[CANLOG_LINE_MAX + 2];
  while (CanLogReadLine(fd, line, CANLOG_LINE_MAX)) {
    // CanLogReadKey is passed anew for each line because parsing "Encryption=" changes it, and the
    // lines behind that one need the new key.
    UnscrambleTextLine(line, plain, CANLOG_LINE_MAX + 1, CanLogReadKey);
    if (CanLogParseLine(flags, plain)) recognised = 1;
  }
  ::close(fd);
  return recognised;
}
}  // namespace

// Resets database, signals and key together, so that no entry of an earlier configuration survives
// a load.
void CanLogConfig_Defaults() {
  CDB_InitDatabase(&CanLogCfg.db, CanLogCfg.signals, 0);
  CanLogCfg.key = 0;
}

// Marks all messages and decoders unused and sets the display modes that hold when a file leaves
// them out.
void SnoopConfig_Defaults() {
  SnoopConfig& c = SnoopCfg;
  c.dumpIndex = 0;
  c.canIdForm = 3;
  c.listViewMode = 2;
  c.dispInfoMode = 1;
  c.multiLineMode = 2;
  c.beeperVolume = 100;
  c.bootInSnooper = 0;
  for (CDB_Message& m : c.messages) CDB_InitMessage(&m);
  for (CDB_Signal& s : c.decoders) CDB_InitSignal(&s);
  CanLogCopyText(c.replayFile, int(sizeof c.replayFile), "cansn001.asc");
  c.replayLoops = c.replayIntvl = 0;
}

void CanLogSetPassword(const char* password) {
  // A null or empty password, or one that starts with a blank or control character, gives key 0.
  uint8_t first = password ? uint8_t(password[0]) : 0;
  CanLogCfg.key = first <= ' ' ? 0 : PWD_KeyFromPassword(password);
  // Only the derived key is kept; the password field is overwritten with zeros.
  std::memset(CanLogCfg.db.password, 0, sizeof CanLogCfg.db.password);
}

int CanLogWriteConfig(int fd) {
  const CDB_Database& db = CanLogCfg.db;
  LineWriter w{fd};
  // A reader starts each file with key 0, so the section line and the line that names the key must
  // be written with key 0.
  CanLogScrambleKey = 0;
  w.Line("[Common]");
  w.Line("Encryption=%d", CanLogCfg.key);
  // From here on lines use the configuration's key, just as the reader switches after
  // "Encryption=". The key stays set on return, so lines a caller adds behind this go out with it
  // as well.
  CanLogScrambleKey = CanLogCfg.key;
  char hint[41];
  PWD_CleanHint(db.pwdHint, hint);
  w.Line("PwdHint1=\"%s\"", hint);
  w.Line("Password1=\"\"");
  w.Line("\r\n[CanLoggerConfig]");
  auto quoted = [&](const char* key, const char* text, int len) {
    char q[200];
    int n = 0;
    // Stops at 196 because one pass can add two characters: n reaches at most 197, which leaves
    // room for the terminator in 200 bytes.
    for (int i = 0; i < len && text[i] && n < 196; ++i) {
      if (uint8_t(text[i]) < 32) continue;
      if (text[i] == '"' || text[i] == '\\') q[n++] = '\\';
      q[n++] = text[i];
    }
    q[n] = 0;
    w.Line("%s=\"%s\"", key, q);
  };
  quoted("InfoString", db.infoString, 40);
  quoted("DbFileBus1", db.dbFileBus1, 80);
  quoted("DbFileBus2", db.dbFileBus2, 80);
  w.Line("DeviceFamily=%d", db.deviceFamily);
  w.Line("ReceiveAll=%d", db.receiveAll);
  w.Line("ReceiveAppl=%d", db.receiveAppl);
  w.Line("ReceiveErrFrames=%d", db.receiveErrFrames);
  w.Line("ReceiveGps=%d", db.receiveGps);
  w.Line("LogScriptVars=%d", db.logScriptVars);
  w.Line("FifoMode=%d", db.fifoMode);
  w.Line("NewFileOnStartup=%d", db.newFileOnStartup);
  w.Line("NewFileOnTrigger=%d", db.newFileOnTrigger);
  w.Line("KeepFileOpened=%d", db.keepFileOpened);
  w.Line("FileSizeLimit=%ld", long(db.fileSizeLimit));
  w.Line("MsgRateLimit=%ld", long(db.msgRateLimit));
  w.Line("TimestampFreq=%g", db.timestampFreq);
  w.Line("InitTrigger=%d", db.initTrigger);
  w.Line("Pretrig10ms=%d", db.pretrig10ms);
  w.Line("Posttrig10ms=%d", db.posttrig10ms);
  w.Line("TrigOnDigIn=%d", db.trigOnDigIn);
  w.Line("TrigOnRxId=0x%08lX", static_cast<unsigned long>(db.trigOnRxId));
  w.Line("TrigOptions=0x%08lX", static_cast<unsigned long>(db.trigOptions));
  // The lambdas capture nothing, as they must convert to function pointers; this is why they name
  // CanLogCfg and not the local db.
  WriteRecordLines(
      w, "Msg", CDB_MESSAGES, [](int i) { return int(CanLogCfg.db.messages[i].id != -1); },
      [](int i, char* out, int size) { return CanLogFormatMsg(&CanLogCfg.db.messages[i], out, size); });
  WriteRecordLines(
      w, "Sig", CDB_SIGNALS, [](int i) { return int(CanLogCfg.signals[i].messageId != -1); },
      [](int i, char* out, int size) { return CanLogFormatSig(&CanLogCfg.signals[i], out, size); });
  for (int i = 0; i < CDB_EXPRESSIONS; ++i) {
    // Unlike messages and signals, expression 0 is left out when it is empty.
    if (!db.expressions[i].text[0]) continue;
    char rec[320];
    CanLogFormatExpr(&db.expressions[i], rec, sizeof rec);
    w.Line("Exp%2.2d: %s", i, rec);
  }
  w.Line("\r\n[TriggerCondition]");
  for (int i = 0; i < CDB_TRIGGERS; ++i) {
    char name[41];
    // Copied into a bounded buffer first, then written without quotes; the reader ends such a name
    // at the first blank.
    CanLogCopyText(name, sizeof name, db.sigName[i]);
    w.Line("SigName%d=%s", i, name);
    w.Line("CompOp%d=%d", i, db.compOp[i]);
    char value[40];
    REC_FormatNumber(db.compVal[i], value, sizeof value);   // the shortest text that reads back as it
    w.Line("CompVal%d=%s", i, value);
    w.Line("ActionOrCombi%d=%d", i, db.actionOrCombi[i]);
  }
  return w.ok;
}

// Needed before the first line of each file or header. It sets compatibility back to 1, so the
// result of an earlier compare has to be used before this call.
void CanLogResetParser() {
  section = SEC_NONE;
  CanLogReadKey = 0;
  CanLogHeaderCompatible = 1;
  sigDiffLogged = exprDiffLogged = 0;
}

// Returns 1 for a recognised line and 0 otherwise; a null line is 0.
int CanLogParseLine(int flags, const char* line) {
  if (!line) return 0;
  int compare = (flags & CANLOG_PARSE_COMPARE) != 0;
  // An unknown section name returns 0 and leaves the current section in force. For a snooper read,
  // the logger section is treated as the common one, so its keys are not recognised and the
  // logger's settings stay.
  if (line[0] == '[') {
    if (std::strcmp(line, "[Common]") == 0) section = SEC_COMMON;
    else if (std::strcmp(line, "[CanLoggerConfig]") == 0) section = (flags & CANLOG_PARSE_SNOOPER) ? SEC_COMMON : SEC_LOGGER;
    else if (std::strcmp(line, "[TriggerCondition]") == 0) section = SEC_TRIGGER;
    else if (std::strcmp(line, "[RarArevoerConfig]") == 0) section = SEC_SNOOPER;
    else return 0;
    return 1;
  }
  // The three keys from here on are tested before the section, so they are accepted anywhere in
  // the file.
  if (const char* v = After(line, "Encryption=")) {
    CanLogReadKey = uint16_t(Number(v) & 0x7FFF);
    // The read key changes in every mode, as the following lines depend on it. The configuration's
    // own key changes only when a logger configuration is loaded, not in a compare or a snooper
    // read.
    if (!compare && !(flags & CANLOG_PARSE_SNOOPER)) CanLogCfg.key = CanLogReadKey;
    return 1;
  }
  if (const char* v = After(line, "PwdHint1=")) {
    if (!compare) Text(v, CanLogCfg.db.pwdHint, 40);
    return 1;
  }
  if (After(line, "Password1=")) return 1;   // accepted, never kept: the key stands for it
  switch (section) {
    case SEC_LOGGER: return ParseLoggerKey(line, compare);
    case SEC_TRIGGER: return ParseTriggerKey(line, compare);
    // Snooper settings take no part in a compare; such lines count as unrecognised there.
    case SEC_SNOOPER: return compare ? 0 : ParseSnooperKey(line);
    default: return 0;
  }
}

int CanLogReadConfig(int flags, const char* path) {
  // A trial opening: if it fails, the function returns before the defaults are set, and the
  // configuration in memory survives.
  int fd = OpenConfig(path);
  if (fd < 0) {
    SetStatus("No Logger config");
    return 0;
  }
  ::close(fd);
  CanLogConfig_Defaults();
  CanLogCfgLoaded = 0;
  // The compare bit is removed because this call has to store; comparing against fresh defaults
  // would load nothing.
  int recognised = ReadFileLines(path, flags & ~CANLOG_PARSE_COMPARE);
  CanLogCfgLoaded = recognised > 0;
  SetStatus(CanLogCfgLoaded ? "Logger cfg loaded" : "Logger cfg INVALID");
  // Means that the file could be opened. Whether it held anything usable is told by
  // CanLogCfgLoaded and the status text.
  return 1;
}

int CanLogSaveConfig(const char* path) {
  // Set before the path is tested, so it takes effect even when nothing gets written.
  CanLogCfg.db.timestampFreq = 40000.0;
  if (!path || !path[0]) return 0;
  char target[600];
  // An absolute path is used as given; any other name is resolved by CanLogPathOf, and the folder
  // is then made before writing.
  if (path[0] == '/') CanLogCopyText(target, int(sizeof target), path);
  else CanLogPathOf(path, target, sizeof target);
  if (!target[0]) return 0;
  if (path[0] != '/') CanLogMakeFolder();
  std::string why;
  // The callback's result tells Plat_ReplaceFile whether all lines were written; one failed line
  // makes the save fail, and the loaded flag keeps its value.
  if (!Plat_ReplaceFile(target, [](FILE* f) { return CanLogWriteConfig(fileno(f)) != 0; }, &why)) {
    LogMessage(LOG_WARNING, "Cannot write logger configuration %s: %s", target, why.c_str());
    return 0;
  }
  CanLogCfgLoaded = 1;
  return 1;
}

int SnoopWriteConfig(const char* path) {
  std::string why = "no file name";
  int fd = path ? Plat_OpenRegularForWriting(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, &why) : -1;
  if (fd < 0) {
    LogMessage(LOG_WARNING, "Cannot write the snooper configuration: %s", why.c_str());
    return 0;
  }
  // The snooper file is written with key 0 throughout and has no "Encryption=" line. The previous
  // key is put back afterwards, so other output under the logger's key can go on.
  uint16_t savedKey = CanLogScrambleKey;
  CanLogScrambleKey = 0;
  LineWriter w{fd};
  w.Line("; CAN-Snooper Configuration File");
  w.Line("; for programmable CAN-Terminals");
  w.Line("; Firmware: %ld Compiled: %s", long(CANLOG_FIRMWARE_NUMBER), CanLogBuildDate());
  w.Line("\r\n[RarArevoerConfig]");
  w.Line("DumpIndex=%d", SnoopCfg.dumpIndex);
  w.Line("CanIdForm=%d", SnoopCfg.canIdForm);
  w.Line("ListViewMode=%d", SnoopCfg.listViewMode);
  w.Line("DispInfoMode=%d", SnoopCfg.dispInfoMode);
  w.Line("MultiLineMode=%d", SnoopCfg.multiLineMode);
  w.Line("BeeperVolume=%d", SnoopCfg.beeperVolume);
  w.Line("ReplayLoops=%d", SnoopCfg.replayLoops);
  w.Line("ReplayIntvl=%ld", long(SnoopCfg.replayIntvl));
  WriteRecordLines(
      w, "Msg", SNOOP_MESSAGES, [](int i) { return int(SnoopCfg.messages[i].id != -1); },
      [](int i, char* out, int size) { return CanLogFormatMsg(&SnoopCfg.messages[i], out, size); });
  WriteRecordLines(
      w, "Sig", SNOOP_DECODERS, [](int i) { return int(SnoopCfg.decoders[i].messageId != -1); },
      [](int i, char* out, int size) { return CanLogFormatSig(&SnoopCfg.decoders[i], out, size); });
  CanLogScrambleKey = savedKey;
  // A write error may show up only on closing, so a failed close makes the result 0 even when all
  // lines went through.
  int closed = ::close(fd) == 0;
  return w.ok && closed;
}

int SnoopReadConfig(const char* path) {
  int fd = OpenConfig(path);
  if (fd < 0) {
    SetStatus("No snooper-config");
    return 0;
  }
  ::close(fd);
  SetStatus("Snooper config ok");
  // Reached only after the trial opening worked, so a missing file leaves the current snooper
  // settings alone.
  SnoopConfig_Defaults();
  // ReadFileLines resets the read key and may load another from the file; saving it here lets a
  // logger read in progress keep its own.
  uint16_t savedKey = CanLogReadKey;
  ReadFileLines(path, CANLOG_PARSE_SNOOPER);
  CanLogReadKey = savedKey;
  return 1;
}
