/*
 * Turns the text of the access table into entries, line by line and in order. Each line is split
 * into words, which Number and HexBytes check and convert. A line enters the table only when all
 * its fields pass; otherwise it is counted and the parse goes on.
 */
#include "shell/access_table.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {
bool HexBytes(const std::string& hex, std::string* out) {
  if (hex.empty() || hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      return false;
    *out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return true;
}

// Only digits pass, so a sign fails. The range is checked on the long, before the value is
// narrowed to int.
bool Number(const std::string& s, long low, long high, int* out) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}
}  // namespace

std::vector<AccessEntry> AccessTable_Parse(const std::string& text, int* skippedLines) {
  std::vector<AccessEntry> table;
  int skipped = 0;
  std::istringstream lines(text);
  std::string line;
  // Lines after the tenth valid entry are not examined, so they don't count as skipped.
  while (std::getline(lines, line) && static_cast<int>(table.size()) < ACCESS_MAX_ENTRIES) {
    size_t comment = line.find('#');
    if (comment != std::string::npos) line.resize(comment);
    std::istringstream words(line);
    std::string level, iterations, salt, hash, extra;
    if (!(words >> level)) continue;
    words >> iterations >> salt >> hash;
    AccessEntry e;
    // Missing words stay empty and fail here; a fifth word fails too. A salt of 16 to 128 digits
    // gives 8 to 64 bytes.
    bool ok = Number(level, 0, 1000, &e.level) && Number(iterations, ACCESS_MIN_ITERATIONS, ACCESS_MAX_ITERATIONS, &e.iterations) &&
              salt.size() >= 16 && salt.size() <= 128 && HexBytes(salt, &e.salt) && hash.size() == 64 &&
              HexBytes(hash, &e.hash) && !(words >> extra);
    if (ok) table.push_back(e);
    else ++skipped;
  }
  if (skippedLines) *skippedLines = skipped;
  return table;
}
