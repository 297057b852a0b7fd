#include "terminal/core/app_file_check.h"

#include <cctype>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"

namespace {
// A record of an application: its kind letter ("t", "v", "p", "d", "ms" ...), an optional number,
// blanks, then its first key and '=' ("t display_type=16", "p0 pn=...", "ms sn=..."). Header keys
// ("Description=") alone make no application.
bool IsRecordLine(const std::string& line) {
  static const char kKinds[] = "cCepdgGsSiIfFamMtvV";
  size_t n = 0;
  if (line.empty() || !std::strchr(kKinds, line[0])) return false;
  ++n;
  if ((line[0] == 'm' || line[0] == 'M') && n < line.size() && (line[n] == 's' || line[n] == 'h')) ++n;
  while (n < line.size() && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
  size_t blanks = n;
  while (n < line.size() && line[n] == ' ') ++n;
  if (n == blanks) return false;
  size_t key = n;
  while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
  if (n == key || std::isdigit(static_cast<unsigned char>(line[key]))) return false;
  while (n < line.size() && line[n] == ' ') ++n;
  return n < line.size() && line[n] == '=';
}

// The records of a password-protected file are scrambled: its header says so.
bool IsEncryptionHeader(const std::string& line) {
  static const char kKey[] = "Encryption=";
  if (line.compare(0, sizeof kKey - 1, kKey) != 0) return false;
  const char* v = line.c_str() + sizeof kKey - 1;
  while (*v == ' ') ++v;
  return *v && !(v[0] == '0' && (v[1] == 0 || v[1] == ' '));
}
// The loader stops at the first icon it cannot allocate, after it has cleared the application. The
// icon memory is set up new at the end of the file's first terminal settings ('t' lines) and takes
// the icons one after another, so the headers alone say whether they all fit: they are read here as
// the loader reads them (lines cut and unscrambled as it does, one header buffer whose keys stay
// from icon to icon, script lines skipped), without a report.
std::string CheckIcons(const char* data, size_t size) {
  static const char kScriptBegin[] = "\\___begin_script___", kScriptEnd[] = "\\___end_script___";
  constexpr size_t kLineMax = 4096;   // what the loader keeps of a line
  const char* savedCursor = IntpCursor;
  const int32_t savedReportsOff = IntpReportsOff;
  const uint8_t savedError = IntpErrorCode;
  IntpReportsOff = 1;
  IconHeader header{};
  uint16_t key = 0;
  bool inScript = false, memory = false;
  char kind = 0;
  const int64_t room = MEM_NewRangeRoom(MAX_ICON_MEMORY_SIZE);
  int64_t used = 0;
  std::string why, line;
  for (size_t pos = 0; pos < size && why.empty();) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    line.clear();
    for (size_t i = pos; i < end && line.size() < kLineMax; ++i)
      if (static_cast<unsigned char>(data[i]) >= 32) line += data[i];
    pos = end + 1;
    if (line.empty()) continue;
    if (key) UnscrambleTextLine(line.c_str(), line.data(), int(line.size()), key);
    const bool newKind = line[0] != ' ' && line[0] != '$';
    if (newKind && kind == 't') memory = true;
    if (inScript) {
      if (newKind && line.compare(0, sizeof kScriptEnd - 1, kScriptEnd) == 0) inScript = false, kind = 0;
      continue;
    }
    if (!newKind) continue;
    kind = line[0];
    if (line.compare(0, sizeof kScriptBegin - 1, kScriptBegin) == 0) {
      inScript = true;
    } else if (line.compare(0, 11, "Encryption=") == 0) {
      IntpCursor = line.c_str() + 11;
      key = uint16_t(INTP_ReadInt(0) & 0x7FFF);
    } else if (kind == 'i' || kind == 'I') {
      IntpCursor = line.c_str() + 1;
      INTP_ReadInt(0);
      APPL_ReadIconHeader(&header);
      const std::string icon = "its icon \"" + std::string(header.name, strnlen(header.name, sizeof header.name)) + "\" ";
      const int32_t block = STOR_IconBlockSize(&header);
      if (!memory)
        why = icon + "comes before the terminal settings (\"t\" lines) that set up the icon memory";
      else if (block == 0)
        why = icon + "has no size the terminal can hold (type " + std::to_string(header.type) + ", " +
              std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels)";
      else if ((used += MEM_BlockCost(block)) > room)
        why = icon + "does not fit into the icon memory of " + std::to_string(room) + " bytes with the icons before it";
    }
  }
  IntpCursor = savedCursor;
  IntpReportsOff = savedReportsOff;
  IntpErrorCode = savedError;
  return why;
}
}  // namespace

std::string APPL_CheckProgramText(const char* data, size_t size, bool wholeFile) {
  static const char kScriptBegin[] = "\\___begin_script___", kScriptEnd[] = "\\___end_script___";
  bool inScript = false, anyRecord = false, scrambled = false;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    std::string line(data + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (unsigned char c : line)
      if (c < 9 || (c > 13 && c < 32 && c != 26)) return "it holds binary data, not the text of an application file";
    if (line.compare(0, sizeof kScriptBegin - 1, kScriptBegin) == 0) {
      inScript = true;
      anyRecord = true;
    } else if (line.compare(0, sizeof kScriptEnd - 1, kScriptEnd) == 0) {
      inScript = false;
    } else if (!inScript && IsRecordLine(line)) {
      anyRecord = true;
    } else if (!inScript && IsEncryptionHeader(line)) {
      scrambled = true;
    }
    pos = end + 1;
  }
  if (inScript && wholeFile) return "the file ends inside its script section: it was cut off";
  if (!anyRecord && !scrambled) return "it holds no record of an application";
  return CheckIcons(data, size);
}
