#include "terminal/core/app_file_check.h"

#include <cctype>
#include <cstring>

#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"

bool ProgramLineReader::Take(uint8_t b, bool inScript, bool scrambled) {
  if (ended_) {
    length_ = 0;
    ended_ = cut_ = quoted_ = escaped_ = false;
  }
  if (b == '\n') {
    line_[length_] = 0;
    ended_ = true;
    return true;
  }
  char c;
  if (b >= 32) c = char(b);
  else if (b == '\t' && (inScript || (quoted_ && !scrambled))) c = ' ';
  else return false;
  if (length_ >= APPL_LINE_MAX) {
    cut_ = true;
    return false;
  }
  line_[length_++] = c;
  if (escaped_) escaped_ = false;
  else if (quoted_ && c == '\\') escaped_ = true;
  else if (c == '"') quoted_ = !quoted_;
  return false;
}

bool ProgramLineReader::Finish() {
  if (ended_ || length_ == 0) return false;
  line_[length_] = 0;
  ended_ = true;
  return true;
}

uint16_t APPL_FileKeyOfHeader(const char* value) {
  const char* saved = IntpCursor;
  IntpCursor = value;
  int32_t key = INTP_ReadInt(0);
  IntpCursor = saved;
  return uint16_t(key < 0 ? 0 : key & 0x7FFF);
}

namespace {
// A record of an application: its kind letter ("t", "v", "p", "d", "ms" ...), then its number or
// blanks or both, then its first key and '=' ("t display_type=16", "p0 pn=...", "ms sn=...", also
// "p0pn=" of a TAB the reader dropped). Header keys ("Description=") alone make no application, nor
// does prose whose first word happens to begin with a kind letter ("foo=bar").
bool IsRecordLine(const char* line) {
  static const char kKinds[] = "cCepdgGsSiIfFamMtvV";
  size_t n = 0, size = std::strlen(line);
  if (size == 0 || !std::strchr(kKinds, line[0])) return false;
  ++n;
  if ((line[0] == 'm' || line[0] == 'M') && n < size && (line[n] == 's' || line[n] == 'h')) ++n;
  size_t afterKind = n;
  while (n < size && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
  while (n < size && line[n] == ' ') ++n;
  if (n == afterKind) return false;
  size_t key = n;
  while (n < size && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
  if (n == key || std::isdigit(static_cast<unsigned char>(line[key]))) return false;
  while (n < size && line[n] == ' ') ++n;
  return n < size && line[n] == '=';
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
}  // namespace

void ControlBytes::Take(uint8_t b) {
  if (size_ < 4) head_[size_] = b;
  if (IsControl(b) && count_++ == 0) {
    firstAt_ = size_;
    firstValue_ = b;
  }
  ++size_;
}

std::string ControlBytes::Verdict() const {
  // Text of two bytes a character: a byte order mark, or the zero half of each of its first two
  // (Latin) characters.
  bool bom = size_ >= 2 && ((head_[0] == 0xFF && head_[1] == 0xFE) || (head_[0] == 0xFE && head_[1] == 0xFF));
  bool zeroHalves = size_ >= 4 && ((head_[0] && !head_[1] && head_[2] && !head_[3]) ||
                                   (!head_[0] && head_[1] && !head_[2] && head_[3]));
  if (bom || zeroHalves)
    return "it is UTF-16 text (two bytes a character); an application file is 8-bit text: save it as such";
  // A stray byte or a few are dropped as the reader drops them; data whose control bytes are more
  // than 16 and more than one in a thousand bytes is no text.
  if (count_ > 16 && count_ > size_ / 1000)
    return "it holds binary data, not the text of an application file (" + std::to_string(count_) +
           " control bytes, the first at byte " + std::to_string(firstAt_) + ")";
  return "";
}

void ProgramTextCheck::TakeBytes(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    controls_.Take(c);
    if (reader_.Take(c, inScript_, key_ != 0)) Line(reader_.Line());
  }
}

void ProgramTextCheck::TakeLine(const char* line) {
  for (const char* p = line; *p; ++p) controls_.Take(static_cast<unsigned char>(*p));
  Line(line);
}

// As the importer takes the line: unscrambled when the file has a key, the script section between
// its marker lines, the key of an "Encryption=" header outside it.
void ProgramTextCheck::Line(const char* text) {
  char* line = line_;
  size_t n = strnlen(text, APPL_LINE_MAX);
  std::memcpy(line, text, n);
  line[n] = 0;
  if (!line[0]) return;
  if (key_) UnscrambleTextLine(line, line, APPL_LINE_MAX, key_);
  const bool newRecord = line[0] != ' ' && line[0] != '$';   // not a continuation line
  if (newRecord && kind_ == 't') iconMemory_ = true;
  if (inScript_) {
    if (newRecord && StartsWith(line, "\\___end_script___")) inScript_ = false, kind_ = 0;
    return;
  }
  if (!newRecord) return;
  kind_ = line[0];
  if (StartsWith(line, "\\___begin_script___")) {
    inScript_ = anyRecord_ = true;
  } else if (StartsWith(line, "Encryption=")) {
    key_ = APPL_FileKeyOfHeader(line + 11);
  } else {
    if (IsRecordLine(line)) anyRecord_ = true;
    if (kind_ == 'i' || kind_ == 'I') Icon(line);
  }
}

// The loader stops at the first icon it cannot allocate, after it has cleared the application. The
// icon memory is set up new at the end of the file's first terminal settings ('t' lines) and takes
// the icons one after another, so the headers alone say whether they all fit: they are read here as
// the loader reads them (one header buffer whose keys stay from icon to icon), without a report.
void ProgramTextCheck::Icon(const char* line) {
  if (!iconWhy_.empty()) return;
  const char* savedCursor = IntpCursor;
  const int32_t savedReportsOff = IntpReportsOff;
  const uint8_t savedError = IntpErrorCode;
  IntpReportsOff = 1;
  IntpCursor = line + 1;
  INTP_ReadInt(0);
  APPL_ReadIconHeader(&iconHeader_);
  IntpCursor = savedCursor;
  IntpReportsOff = savedReportsOff;
  IntpErrorCode = savedError;
  const IconHeader& h = iconHeader_;
  const std::string icon = "its icon \"" + std::string(h.name, strnlen(h.name, sizeof h.name)) + "\" ";
  const int32_t block = STOR_IconBlockSize(&h);
  if (iconRoom_ < 0) iconRoom_ = MEM_NewRangeRoom(MAX_ICON_MEMORY_SIZE);
  if (!iconMemory_)
    iconWhy_ = icon + "comes before the terminal settings (\"t\" lines) that set up the icon memory";
  else if (block == 0)
    iconWhy_ = icon + "has no size the terminal can hold (type " + std::to_string(h.type) + ", " +
               std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels)";
  else if ((iconsUsed_ += MEM_BlockCost(block)) > iconRoom_)
    iconWhy_ = icon + "does not fit into the icon memory of " + std::to_string(iconRoom_) + " bytes with the icons before it";
}

std::string ProgramTextCheck::Verdict(bool wholeFile) {
  if (reader_.Finish()) Line(reader_.Line());
  std::string controls = controls_.Verdict();
  if (!controls.empty()) return controls;
  if (inScript_ && wholeFile) return "the file ends inside its script section: it was cut off";
  if (!anyRecord_) return "it holds no record of an application";
  return iconWhy_;
}

std::string APPL_CheckProgramText(const char* data, size_t size, bool wholeFile) {
  ProgramTextCheck check;
  check.TakeBytes(data, size);
  return check.Verdict(wholeFile);
}
