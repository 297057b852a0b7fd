// can_frame_views.h — one table of CAN frames for the tests of every view that shows frames to a
// user, and the judge of a view's row: the frame's whole length and every data byte, or the bytes
// the row holds followed by ".." that says the row is cut.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"

namespace can_frame_views {

struct FrameCase {
  const char* name;
  uint32_t id;   // identifier word (bit 29 extended)
  int length;
  uint8_t flags;
  bool remote;
};

// Data bytes 0x80, 0x81 ... stand apart from identifiers, lengths and counters in every view.
inline const FrameCase kFrames[] = {
    {"classic, no data", 0x111, 0, 0, false},
    {"classic, 8 bytes", 0x112, 8, 0, false},
    {"CAN FD, 12 bytes", 0x113, 12, CANFRAME_FLAG_FD, false},
    {"CAN FD, 64 bytes", 0x114, 64, CANFRAME_FLAG_FD, false},
    {"CAN FD, 64 bytes, extended, bit-rate switch", CANID_EXTENDED | 0x1ABCDE5, 64,
     CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_EXTENDED, false},
    {"remote frame", 0x116, 8, CANFRAME_FLAG_REMOTE, true},
};

inline CanFrame MakeFrame(const FrameCase& c) {
  CanFrame f{};
  f.id = c.id;
  f.length = uint8_t(c.length);
  f.flags = c.flags;
  f.remote = c.remote ? 1 : 0;
  if (!c.remote)
    for (int i = 0; i < c.length; ++i) f.data[i] = uint8_t(0x80 + i);
  return f;
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::vector<std::string> Tokens(const std::string& row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  for (std::string t; in >> t;) out.push_back(Upper(t));
  return out;
}

// True when the token ends with the number, in decimal or hex, zeros in front allowed, and nothing
// that could be a further digit before it ("123R8" ends with 8, "[64]" is 64, "40" is hex 64).
inline bool EndsWithNumber(std::string t, int n) {
  while (!t.empty() && (t.back() == ']' || t.back() == ')')) t.pop_back();
  for (int base : {10, 16}) {
    size_t end = t.size(), begin = end;
    while (begin > 0 && std::isxdigit(static_cast<unsigned char>(t[begin - 1]))) --begin;
    // A kind letter glued to the length ("R8" of a remote frame) is no digit of it.
    while (begin < end && base == 10 && !std::isdigit(static_cast<unsigned char>(t[begin]))) ++begin;
    while (begin < end && base == 16 && t[begin] == 'R' && end - begin > 1) ++begin;
    if (begin == end) continue;
    if (std::strtol(t.substr(begin).c_str(), nullptr, base) == n) return true;
  }
  return false;
}

// The view's row of the frame (found by its identifier's hex digits), or "" when none shows it.
inline std::string RowOf(const std::string& text, const FrameCase& c) {
  char id[16];
  std::snprintf(id, sizeof id, "%X", unsigned(c.id & CANID_MASK));
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    for (const std::string& t : Tokens(row))
      if (t.find(id) != std::string::npos) return row;
  }
  return "";
}

// "" when the row shows the frame whole or says where it is cut, else what is wrong.
inline std::string Judge(const std::string& row, const FrameCase& c, bool showsLength) {
  if (row.empty()) return "no row shows the frame";
  const std::vector<std::string> t = Tokens(row);
  char id[16];
  std::snprintf(id, sizeof id, "%X", unsigned(c.id & CANID_MASK));
  size_t at = 0;
  while (at < t.size() && t[at].find(id) == std::string::npos) ++at;
  size_t first = at;   // the first data byte
  while (first < t.size() && t[first] != "80") ++first;
  if (showsLength) {
    bool found = false;
    if (!c.remote && c.length > 0) found = first > at && first < t.size() && EndsWithNumber(t[first - 1], c.length);
    else
      for (size_t k = at; k < t.size() && !found; ++k) found = EndsWithNumber(t[k], c.length);
    if (!found) return "the length " + std::to_string(c.length) + " is not shown";
  }
  if (c.remote || c.length == 0) return "";
  if (first >= t.size()) return "no data byte is shown";
  int shown = 0;
  char want[4];
  for (size_t k = first; k < t.size() && shown < c.length; ++k, ++shown) {
    std::snprintf(want, sizeof want, "%02X", 0x80 + shown);
    if (t[k] != want) break;
  }
  if (shown == c.length) return "";
  const size_t next = first + size_t(shown);
  if (next < t.size() && t[next].rfind("..", 0) == 0) return "";
  return std::to_string(shown) + " of " + std::to_string(c.length) + " bytes shown without a mark that the row is cut";
}

}  // namespace can_frame_views
