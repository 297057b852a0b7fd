#include "candb/dbc_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "candb/dbc_reader_helpers.h"
#include "candb/import_report.h"
#include "platform/safe_file.h"
#include "terminal/core/log_call.h"

using namespace dbc;

namespace {
// Words that begin the statements the reader skips: at the start of a line they end a statement
// without its ';' and are a place to go on after a statement that could not be read.
const char* const kOtherStatementWords[] = {
    "VERSION",       "BS_",        "BO_TX_BU_",        "VAL_TABLE_",  "EV_DATA_",    "ENVVAR_DATA_", "SGTYPE_",
    "SGTYPE_VAL_",   "BA_SGTYPE_", "BA_DEF_SGTYPE_",   "SIG_TYPE_REF_", "SIG_GROUP_", "SIGTYPE_VALTYPE_",
    "SG_MUL_VAL_",   "BA_REL_",    "BA_DEF_REL_",      "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_",
};

// One of the words above (every one of them ends with '_', as no common node name does).
bool IsOtherStatementWord(const char* text) {
  const size_t n = std::strlen(text);
  if (n < 3 || text[n - 1] != '_') return std::strcmp(text, "VERSION") == 0;
  for (const char* word : kOtherStatementWords)
    if (std::strcmp(text, word) == 0) return true;
  return false;
}

inline int32_t Saturated32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
}  // namespace

const char* DbcStatementWord(int i) {
  constexpr int kKeywordCount = DBC_KW_NS - DBC_KW_BA + 1;
  if (i < 0) return nullptr;
  if (i < kKeywordCount) return KeywordText(DBC_KW_BA + i);
  i -= kKeywordCount;
  return i < int(std::size(kOtherStatementWords)) ? kOtherStatementWords[i] : nullptr;
}

int32_t DbcMotorolaLsb(int32_t msbStart, int32_t length) {
  int64_t s = msbStart, len = length, result;
  if (s < 0) return -1;   // no bit of any frame
  if (len >= 1) {
    // From the most significant bit downwards; below bit 0 of a byte the walk goes on at bit 7 of
    // the next byte.
    int64_t bit = s % 8, byte = s / 8, steps = len - 1;
    if (steps <= bit) {
      result = s - steps;
    } else {
      int64_t rest = steps - bit - 1;
      result = (byte + 1 + rest / 8) * 8 + 7 - rest % 8;
    }
    if (result > INT32_MAX) result = INT32_MAX;
    return int32_t(result);
  }
  // Meaningless lengths keep the result of the plain 8-byte formula.
  int64_t m = 8 * (s / 8) + 7 - s % 8;
  int64_t x = 64 - m - len;
  result = 8 * (7 - x / 8) + x % 8;
  return int32_t(uint32_t(uint64_t(result)));
}

void CANdb::CloseFile() {
  if (!fileOpen) return;
  if (fileData) ::munmap(fileData, fileCapacity);
  fileData = nullptr;
  fileCapacity = 0;
  inPos = inEnd = nullptr;
  fileOpen = false;
}

void CANdb::ErrorAtLine(int atLine, const char* text) { LogAtLine(LOG_ERROR, atLine, "%s", text); }

void CANdb::LogAtLineV(int level, int atLine, const char* format, va_list ap) {
  char text[400];
  std::vsnprintf(text, sizeof text, format, ap);
  const char* kind = level >= LOG_ERROR ? "Error" : level >= LOG_WARNING ? "Warning" : "Info";
  CdbImportLogf(level, "CANdb-Import-%s (line %d): %s", kind, atLine, text);
}

void CANdb::LogAtLine(int level, int atLine, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(level, atLine, format, ap);
  va_end(ap);
}

void CANdb::Error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
}

void CANdb::Warning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_WARNING, line, format, ap);
  va_end(ap);
}

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = size_t(256) << 10;

// A private mapping of anonymous memory of at least *bytes (the size it has on return). From
// 256 KiB on it is made of whole huge pages where the system offers them: the first touch of every
// small page of a fresh mapping costs a trap into the kernel, which for a file of megabytes can
// cost more than reading and parsing it.
char* MapReadBuffer(size_t* bytes) {
  size_t size = *bytes;
  if (size < kHugeFrom) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  size = (size + kHugePage - 1) / kHugePage * kHugePage;
  // Room to align the start to a huge page; what lies before and after goes back at once.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  size_t head = start - reinterpret_cast<uintptr_t>(raw);
  if (head) ::munmap(raw, head);
  if (kHugePage - head) ::munmap(reinterpret_cast<char*>(start) + size, kHugePage - head);
  char* buf = reinterpret_cast<char*>(start);
  ::madvise(buf, size, MADV_HUGEPAGE);   // only a hint: without huge pages the mapping works as it is
  *bytes = size;
  return buf;
}

// The whole file in one private mapping of anonymous memory (kept out of the heap, which a file of
// megabytes would only fragment), with every CR LF turned into a single LF. False when the file
// cannot be opened or read; *failure says why.
bool ReadWholeFile(const char* path, char** data, size_t* size, size_t* capacity, bool* closeFailed,
                   std::string* failure) {
  int64_t fileSize = 0;
  int fd = Plat_OpenRegular(path, PLAT_CAP_APP_FILE, &fileSize, failure);
  if (fd < 0) {
    // A missing file is the caller's to report; anything else that is no readable file is said here.
    if (errno != ENOENT) CdbImportLogf(LOG_ERROR, "CANdb-Import-Error: %s", failure->c_str());
    return false;
  }
  size_t cap = fileSize > 0 ? size_t(fileSize) + 1 : 65536;
  char* buf = MapReadBuffer(&cap);
  size_t used = 0;
  bool ok = buf != nullptr;
  auto fail = [&](std::string why) {
    *failure = std::move(why);
    CdbImportLogf(LOG_ERROR, "CANdb-Import-Error: %s", failure->c_str());
    ok = false;
  };
  if (!ok) fail("no memory to read \"" + std::string(path) + "\"");
  while (ok) {
    if (used == cap) {
      size_t biggerCap = cap * 2;
      char* bigger = MapReadBuffer(&biggerCap);
      if (!bigger) {
        fail("no memory to read \"" + std::string(path) + "\"");
        break;
      }
      std::memcpy(bigger, buf, used);
      ::munmap(buf, cap);
      buf = bigger;
      cap = biggerCap;
    }
    ssize_t got = ::read(fd, buf + used, cap - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("cannot read \"" + std::string(path) + "\": " + std::strerror(errno));
    if (got <= 0) break;
    used += size_t(got);
    if (int64_t(used) > PLAT_CAP_APP_FILE) {
      fail("\"" + std::string(path) + "\" is larger than " + std::to_string(PLAT_CAP_APP_FILE) + " bytes");
      break;
    }
  }
  // A file cut while it was read would otherwise pass for a complete, shorter one.
  if (ok && int64_t(used) < fileSize) fail("\"" + std::string(path) + "\" changed while it was read");
  *closeFailed = ::close(fd) != 0;
  if (!ok) {
    if (buf) ::munmap(buf, cap);
    return false;
  }
  if (std::memchr(buf, '\r', used)) {
    size_t out = 0;
    for (size_t i = 0; i < used; ++i)
      if (!(buf[i] == '\r' && i + 1 < used && buf[i + 1] == '\n')) buf[out++] = buf[i];
    used = out;
  }
  *data = buf;
  *size = used;
  *capacity = cap;
  return true;
}
}  // namespace

int CANdb::ReadFile(const char* path) {
  if (!path) return -1;
  CdbFreeText(filePath);
  filePath = CdbNewText(path);
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  std::string dbName(base);
  size_t cut = dbName.find(".dbc");
  if (cut == std::string::npos) cut = dbName.find(".DBC");
  if (cut == std::string::npos) cut = dbName.find('.');
  if (cut != std::string::npos) dbName.resize(cut);
  SetName(dbName.c_str());

  CloseFile();
  size_t size = 0;
  bool closeFailed = false;
  readFailure.clear();
  if (!ReadWholeFile(path, &fileData, &size, &fileCapacity, &closeFailed, &readFailure)) return -1;
  fileOpen = true;
  inPos = reinterpret_cast<const unsigned char*>(fileData);
  inEnd = inPos + size;
  pushedBack = 0;
  if (closeFailed) Error("Cannot close the goddamn file");

  badStatements = signalsInBadStatements = statementsWithoutTarget = badValueDescriptions = badValueTypes = 0;
  nulCharacters = 0;
  sharedIdMessages = badLengthMessages = 0;
  lastEndLine = 0;
  CdbTokenValue v;
  // The message the signals of the file belong to: the last one read. A signal that follows
  // another statement (a comment, a value table, an attribute) after its message's signals still
  // belongs to it.
  CANdbMessage* lastMessage = nullptr;
  int tok = ReadToken(v);
  while (tok != DBC_TOK_END) {
    if (tokenText[TOKEN_SIZE - 1] != 'i') {
      Error("String buffer corrupted");
      break;
    }
    const bool muxValues = tok == DBC_TOK_IDENT && std::strcmp(tokenText, "SG_MUL_VAL_") == 0;
    if ((tok >= DBC_KW_BA && tok <= DBC_KW_NS) || muxValues)
      BeginStatement(muxValues ? "SG_MUL_VAL_" : KeywordText(tok));
    switch (tok) {
      case DBC_KW_NS:
        // The list of symbols ends at the node list, or at a message or signal (no symbol of the
        // list is one): a misplaced list never takes the signals after it with it.
        do tok = ReadToken(v);
        while (tok != DBC_KW_BU && tok != DBC_KW_BO && tok != DBC_KW_SG && tok != DBC_TOK_END && tok != DBC_TOK_ERROR);
        break;
      case DBC_KW_BU:
        if (ReadToken(v) != ':') {
          Error("':' expected");
          tok = -1;
          break;
        }
        // The node list is the rest of the statement's line: the section that follows (a value
        // table, say) begins with a word that is no node.
        for (int nodeLine = line; (tok = ReadToken(v)) == DBC_TOK_IDENT && line == nodeLine;) {
          CANdbNode* node = new CANdbNode;
          node->SetName(tokenText);
          AddNode(node);
        }
        break;
      case DBC_KW_BA_DEF: tok = ParseAttributeDefinition(); break;
      case DBC_KW_BA_DEF_DEF: tok = ParseAttributeDefault(); break;
      case DBC_KW_BA: tok = ParseAttributeValue(); break;
      case DBC_KW_CAT: tok = SkipStatement(ReadToken(v), v); break;
      case DBC_KW_BO: {
        CANdbMessage* m = new CANdbMessage;
        m->line = statementLine;
        tok = ParseMessage(m);
        if (tok < 0) {
          delete m;
          lastMessage = nullptr;
        } else {
          CheckSharedIdentifier(m);
          AddMessage(m);
          lastMessage = m;
        }
        break;
      }
      case DBC_KW_SG: tok = ParseLateSignal(lastMessage); break;
      case DBC_KW_CM: tok = ParseComment(); break;
      case DBC_KW_SIG_VALTYPE: tok = ParseSignalValueType(); break;
      case DBC_KW_VAL: tok = ParseValueDescriptions(); break;
      default: tok = muxValues ? ParseMultiplexorValues() : ReadToken(v); break;
    }
    // A statement that could not be read costs that statement only (a message's header: the
    // message with its signals).
    if (tok < 0) tok = SkipBadStatement(v, std::strcmp(statementKeyword, "BO_") == 0);
  }
  CloseFile();
  loaded = 1;
  return 0;
}

namespace {
// At most this many characters of a skipped statement go into its log line.
constexpr size_t kSkippedTextShown = 120;
}  // namespace

bool CANdb::StartsStatement(int tok) const {
  if (!tokenAtLineStart) return false;
  if (tok >= DBC_KW_BA && tok <= DBC_KW_NS) return true;
  return tok == DBC_TOK_IDENT && IsOtherStatementWord(tokenText);
}

void CANdb::BeginStatement(const char* keyword) {
  statementStart = tokenStart;
  statementLine = line;
  statementKeyword = keyword;
}

bool CANdb::EndsWithoutSemicolon(int tok) {
  if (!StartsStatement(tok) || tokenStart == statementStart) return false;
  Warning("';' missing: the %s statement of line %d ends before this line", statementKeyword, statementLine);
  return true;
}

int CANdb::SkipBadStatement(CdbTokenValue& v, bool withSignals) {
  const unsigned char* from = statementStart;
  const int fromLine = statementLine;
  int tok = lastToken;   // the token the statement failed at may already begin the next one
  while (tok != DBC_TOK_END && (!StartsStatement(tok) || tokenStart == from)) tok = ReadToken(v);
  const unsigned char* to = tok == DBC_TOK_END ? inEnd : tokenStart;
  int lostSignals = 0;
  while (withSignals && tok == DBC_KW_SG && tokenAtLineStart) {
    do tok = ReadToken(v);
    while (tok != DBC_TOK_END && !StartsStatement(tok));
    ++lostSignals;
  }
  ++badStatements;
  signalsInBadStatements += lostSignals;
  // The skipped text on one line, blanks run together, cut.
  while (from && to > from && IsBlank(to[-1])) --to;
  int lastLine = fromLine;
  std::string text;
  const unsigned char* p = from;
  for (; p && p < to && text.size() < kSkippedTextShown; ++p) {
    if (*p == '\n') ++lastLine;
    char c = *p < 32 ? ' ' : char(*p);
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  const bool cut = p && p < to;
  for (; p && p < to; ++p) lastLine += *p == '\n';
  if (cut) text += " ...";
  char lines[40] = "";
  if (lastLine > fromLine) std::snprintf(lines, sizeof lines, " (lines %d-%d)", fromLine, lastLine);
  if (lostSignals)
    LogAtLine(LOG_WARNING, fromLine, "Statement skipped%s with the %d signal%s of its message: %s", lines, lostSignals,
              lostSignals == 1 ? "" : "s", text.c_str());
  else
    LogAtLine(LOG_WARNING, fromLine, "Statement skipped%s: %s", lines, text.c_str());
  return tok;
}

int CANdb::SkipStatement(int tok, CdbTokenValue& v) {
  while (tok != ';' && tok != DBC_TOK_END) {
    if (EndsWithoutSemicolon(tok)) return tok;
    tok = ReadToken(v);
  }
  if (tok == ';') tok = ReadToken(v);
  return tok;
}

// A frame length that no CAN frame has: 0 for a message with signals, above 64, or above 8 and none
// of the lengths of a CAN FD frame. The message is kept as written: its signals are placed as the
// file places them (checked against 64 bytes at most when the table takes them), and the log says so.
void CANdb::CheckFrameLength(CANdbMessage* m) {
  if (m->leftOut != CDB_MSG_KEPT) return;
  const int32_t dlc = m->dlc;
  const char* name = m->name ? m->name : "";
  switch (dlc) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64: return;
    default: break;
  }
  if (dlc >= 1 && dlc <= 8) return;
  if (dlc == 0) {
    if (m->signalCount == 0) return;
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length 0, yet it has %d signal%s: kept as the file places them",
              name, int(m->signalCount), m->signalCount == 1 ? "" : "s");
  } else if (dlc > 64) {
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length %d: a CAN frame holds 64 bytes at most", name, int(dlc));
  } else if (dlc < 0) {
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length %d", name, int(dlc));
  } else {
    LogAtLine(LOG_WARNING, m->line,
              "Message '%s': frame length %d is none of a CAN FD frame (12, 16, 20, 24, 32, 48 or 64 bytes)", name,
              int(dlc));
  }
  ++badLengthMessages;
}

// Two messages with one identifier: both are kept; the statements that name the identifier go to
// the one that has what they name (StatementSignal, StatementMessage).
void CANdb::CheckSharedIdentifier(CANdbMessage* m) {
  const std::vector<CANdbMessage*> earlier = MessagesWithIdentifier(m->identifier, m->extended);
  if (earlier.empty()) return;
  for (CANdbMessage* e : earlier) e->sharesIdentifier = true;
  m->sharesIdentifier = true;
  LogAtLine(LOG_WARNING, m->line, "Message '%s' has the identifier %lu of message '%s' (line %d): both are kept",
            m->name ? m->name : "", WrittenIdentifier(m), earlier.front()->name ? earlier.front()->name : "",
            int(earlier.front()->line));
  ++sharedIdMessages;
}

void CANdb::CheckIdentifier(CANdbMessage* m) {
  const uint32_t id = m->identifier;
  const char* name = m->name ? m->name : "";
  const unsigned long written = id | (m->extended ? 0x80000000ul : 0ul);
  // "left out with its 2 signals"; a message without signals is left out alone.
  const std::string withSignals =
      m->signalCount > 0 ? " with its " + std::to_string(m->signalCount) + (m->signalCount == 1 ? " signal" : " signals")
                         : " (it has no signals)";
  if (m->extended && id == 0x40000000u) {
    m->leftOut = CDB_MSG_NO_FRAME;
    if (m->signalCount > 0)
      LogAtLine(LOG_INFO, m->line, "Message '%s' (identifier %lu) holds signals of no frame: left out%s", name, written,
                withSignals.c_str());
    else
      LogAtLine(LOG_INFO, m->line, "Message '%s' (identifier %lu), the message for signals of no frame, has none: left out",
                name, written);
  } else if (id > (m->extended ? 0x1FFFFFFFu : 0x7FFu)) {
    m->leftOut = CDB_MSG_BAD_ID;
    LogAtLine(LOG_ERROR, m->line, "Message '%s': identifier %lu (%s, 0x%X) lies outside the CAN range: left out%s", name,
              written, m->extended ? "extended" : "standard", unsigned(id), withSignals.c_str());
  }
}

int CANdb::ParseMessage(CANdbMessage* message) {
  CdbTokenValue v;
  if (ReadToken(v) != DBC_TOK_INT) {
    Error("CAN id expected");
    return -1;
  }
  uint32_t id = uint32_t(uint64_t(v.i));
  message->identifier = id & 0x7FFFFFFFu;
  message->extended = uint8_t(id >> 31);
  if (ReadToken(v) != DBC_TOK_IDENT) {
    Error("Message name expected");
    return -1;
  }
  message->SetName(tokenText);
  if (ReadToken(v) != ':') {
    Error("':' expected after message name");
    return -1;
  }
  if (ReadToken(v) != DBC_TOK_INT) {
    Error("DLC expected");
    return -1;
  }
  message->dlc = int32_t(v.i);
  if (ReadToken(v) != DBC_TOK_IDENT) {
    Error("Sender name expected");
    return -1;
  }
  message->SetTransmitter(tokenText);
  int tok = ReadToken(v);
  while (tok == DBC_KW_SG) {
    BeginStatement("SG_");
    CANdbSignal* signal = new CANdbSignal;
    signal->line = statementLine;
    tok = ParseSignal(signal);
    if (tok < 0) {
      // The signal alone is lost; the message keeps its other signals.
      delete signal;
      ++signalsInBadStatements;
      tok = SkipBadStatement(v, false);
      continue;
    }
    message->AddSignal(signal);
  }
  CheckIdentifier(message);
  CheckFrameLength(message);
  return tok;
}

int CANdb::ParseLateSignal(CANdbMessage* message) {
  CdbTokenValue v;
  BeginStatement("SG_");
  CANdbSignal* signal = new CANdbSignal;
  signal->line = statementLine;
  int tok = ParseSignal(signal);
  if (tok < 0) {
    delete signal;
    ++signalsInBadStatements;
    return SkipBadStatement(v, false);
  }
  if (!message) {
    LogAtLine(LOG_WARNING, int(signal->line), "Signal '%s' follows no message: left out", signal->name ? signal->name : "");
    delete signal;
    ++badStatements;
    ++signalsInBadStatements;
    return tok;
  }
  message->AddSignal(signal);
  return tok;
}

int CANdb::ParseSignal(CANdbSignal* signal) {
  CdbTokenValue v;
  auto expect = [&](int wanted, const char* error) {
    if (ReadToken(v) == wanted) return true;
    Error("%s", error);
    return false;
  };
  auto number = [&](double* out, const char* error) {
    int tok = ReadToken(v);
    if (!IsNumberToken(tok)) {
      Error("%s", error);
      return false;
    }
    *out = NumberValue(tok, v);
    return true;
  };
  if (!expect(DBC_TOK_IDENT, "Signal name expected")) return -1;
  signal->SetName(tokenText);
  int tok = ReadToken(v);
  if (tok == DBC_TOK_IDENT) {
    if (tokenText[0] == 'm') {
      // mN: present when the multiplexor has the value N; mNM: the same, and a multiplexor itself.
      const char* p = tokenText + 1;
      if (!IsDigit(*p)) {
        Error("Multiplex value expected after 'm'");
        return -1;
      }
      int64_t mux = 0;
      for (; IsDigit(*p); ++p)
        if (mux < INT32_MAX) mux = mux * 10 + (*p - '0');
      signal->multiplexValue = int32_t(mux > INT32_MAX ? INT32_MAX : mux);
      if (p[0] == 'M' && p[1] == 0) signal->multiplexor = 1;
    } else if (tokenText[0] == 'M') {
      signal->multiplexor = 1;
    }
    tok = ReadToken(v);
  }
  if (tok != ':') {
    Error("':' expected after signal name");
    return -1;
  }
  if (!expect(DBC_TOK_INT, "Signal bit position expected")) return -1;
  signal->writtenStart = v.i;
  if (!expect('|', "'|' expected after signal name")) return -1;
  if (!expect(DBC_TOK_INT, "Signal length expected")) return -1;
  signal->writtenLength = v.i;
  if (!expect('@', "'@' expected after signal name")) return -1;
  if (!expect(DBC_TOK_INT, "Signal number expected")) return -1;
  signal->motorola = v.i == 0;
  // Numbers beyond 32 bits are held at the limit, never wrapped into a place of the frame; the
  // import checks the place by the numbers as written.
  const int32_t start = Saturated32(signal->writtenStart);
  signal->length = Saturated32(signal->writtenLength);
  signal->startBit = signal->motorola ? DbcMotorolaLsb(start, signal->length) : start;
  tok = ReadToken(v);
  if (tok != '+' && tok != '-') {
    Error("'+' or '-' expected");
    return -1;
  }
  signal->valueType = tok == '+' ? CDB_VT_UNSIGNED : CDB_VT_SIGNED;
  if (!expect('(', "'(' expected after signal name")) return -1;
  if (!number(&signal->factor, "Factor expected")) return -1;
  if (!expect(',', "',' expected after signal name")) return -1;
  if (!number(&signal->offset, "Offset expected")) return -1;
  if (!expect(')', "')' expected after signal name")) return -1;
  if (!expect('[', "'[' expected after signal name")) return -1;
  if (!number(&signal->minimum, "Min value expected")) return -1;
  if (!expect('|', "'|' expected after signal name")) return -1;
  if (!number(&signal->maximum, "Max value expected")) return -1;
  if (!expect(']', "']' expected after signal name")) return -1;
  if (!expect(DBC_TOK_STRING, "Signal unit expected")) return -1;
  signal->SetUnit(tokenText);
  tok = ReadToken(v);
  // The receivers end at the first word that is none: a statement of any kind may follow the
  // message's signals directly, the ones the reader skips as well as the ones it reads.
  while (tok == DBC_TOK_IDENT && !IsOtherStatementWord(tokenText)) {
    signal->AddReceiver(tokenText);
    tok = ReadToken(v);
    if (tok == ',') tok = ReadToken(v);
  }
  return tok;
}
