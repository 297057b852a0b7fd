#include "terminal/core/app_file_check.h"

#include <cctype>
#include <cstring>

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
  return "";
}
