/*
 * Describes settings as a table of keys, each pointing at the variable that holds its value, and
 * moves a whole section between an IniFile and those variables. The Settings... factories build
 * the entries. A read fetches the raw text, sends numbers through SettingsKey_Check and reals
 * through SettingsKey_ParseReal, and collects a message for each value not taken as it stood. The
 * entries hold plain pointers, so the variables must outlive the table.
 */
#include "platform/settings_keys.h"

#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "platform/ini_file.h"

namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A whole number as the file writes it (decimal, or "0x"/"$" hexadecimal); false for anything else.
bool ParseWhole(const std::string& text, int64_t* out) {
  std::string v = Trim(text);
  if (v.empty()) return false;
  const char* p = v.c_str();
  int base = 10;
  // A bare "0x" is too short for this branch; it is read as decimal, stops at the 'x' and is
  // refused.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (v[0] == '$') {
    p += 1;
    base = 16;
  }
  // strtoll would skip a blank or accept a sign after the prefix, so "$-5" and "0x 5" are turned
  // away here.
  if (!*p || *p == ' ' || (base == 16 && (*p == '-' || *p == '+'))) return false;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(p, &end, base);
  // errno catches a number too large for long long, *end any text left over, as in "12abc".
  if (errno || !end || *end) return false;
  *out = n;
  return true;
}

std::string RangeText(const SettingsKey& k) {
  std::string t;
  // An empty range prints nothing, so a choice of 125 and 250 reads "125, 250".
  if (k.min <= k.max) t = std::to_string(k.min) + " to " + std::to_string(k.max);
  for (int32_t v : k.also) t += (t.empty() ? "" : ", ") + std::to_string(v);
  return t;
}
}  // namespace

bool SettingsKey::Takes(int64_t v) const {
  // The comparison is made in 64 bits, before any narrowing: 4294967297 is refused instead of
  // wrapping to 1.
  if (v >= min && v <= max) return true;
  for (int32_t a : also)
    if (v == a) return true;
  return false;
}

int32_t SettingsKey::Number() const { return number ? *number : number16 ? int32_t(*number16) : 0; }
void SettingsKey::SetNumber(int32_t v) const {
  if (number) *number = v;
  if (number16) *number16 = uint16_t(v);
}
std::string SettingsKey::Text() const {
  if (real) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << *real;
    return out.str();
  }
  return text ? *text : buffer ? std::string(buffer) : std::string();
}

bool SettingsKey_ParseReal(const std::string& text, double* out) {
  const std::string v = Trim(text);
  if (v.empty()) return false;
  std::istringstream in(v);
  in.imbue(std::locale::classic());
  double d;
  in >> d;
  // Leftover text is refused too: "2,5" reads as 2, stops at the comma and fails.
  if (in.fail() || !(in >> std::ws).eof() || !std::isfinite(d)) return false;
  *out = d;
  return true;
}
void SettingsKey::SetText(const std::string& v) const {
  std::string s = capacity && v.size() > capacity ? v.substr(0, capacity) : v;
  if (text) *text = s;
  // The count includes the closing zero, which is why the buffer has capacity + 1 bytes.
  if (buffer) std::memcpy(buffer, s.c_str(), s.size() + 1);
}

SettingsKey SettingsInt(const std::string& name, int32_t& v, int32_t min, int32_t max, const std::string& why) {
  SettingsKey k;
  k.name = name;
  k.number = &v;
  k.min = min;
  k.max = max;
  k.why = why;
  return k;
}
SettingsKey SettingsInt16(const std::string& name, uint16_t& v, int32_t min, int32_t max, const std::string& why) {
  SettingsKey k;
  k.name = name;
  k.number16 = &v;
  // The bounds are pulled into 0..65535 so that an accepted number survives the cast in SetNumber.
  k.min = min < 0 ? 0 : min;
  k.max = max > 65535 ? 65535 : max;
  k.why = why;
  return k;
}
SettingsKey SettingsChoice(const std::string& name, int32_t& v, std::vector<int32_t> values, const std::string& why) {
  SettingsKey k;
  k.name = name;
  k.number = &v;
  // min above max makes the range empty: Takes then accepts only the listed values, and clamping
  // never applies.
  k.min = 1;
  k.max = 0;
  k.also = std::move(values);
  k.why = why;
  return k;
}
SettingsKey SettingsText(const std::string& name, std::string& v, size_t capacity) {
  SettingsKey k;
  k.name = name;
  k.text = &v;
  k.capacity = capacity;
  return k;
}
SettingsKey SettingsReal(const std::string& name, double& v) {
  SettingsKey k;
  k.name = name;
  k.real = &v;
  return k;
}
SettingsKey SettingsBuffer(const std::string& name, char* v, size_t capacity) {
  SettingsKey k;
  k.name = name;
  k.buffer = v;
  k.capacity = capacity;
  return k;
}

int32_t SettingsKey_Check(const SettingsKey& k, const std::string& raw, int32_t def, std::string* problem) {
  problem->clear();
  int64_t n = 0;
  const std::string shown = k.name + "=" + Trim(raw).substr(0, 40);
  if (!ParseWhole(raw, &n)) {
    *problem = shown + " is no whole number; the default " + std::to_string(def) + " is taken";
    return def;
  }
  if (k.Takes(n)) return int32_t(n);
  const std::string why = k.why.empty() ? "outside " + RangeText(k) : k.why;
  if (k.clamp && k.min <= k.max) {
    // Takes has already failed, so n lies below min or above max: with 1 to 10, 0 gives 1 and 99
    // gives 10.
    int32_t to = n < k.min ? k.min : k.max;
    *problem = shown + " is " + why + "; " + std::to_string(to) + " is taken";
    return to;
  }
  *problem = shown + " is " + why + "; the default " + std::to_string(def) + " is taken";
  return def;
}

std::vector<std::string> SettingsKeys_Read(const IniFile& ini, const std::string& section,
                                           const std::vector<SettingsKey>& keys,
                                           const std::vector<SettingsKey>& defaults) {
  std::vector<std::string> problems;
  for (size_t i = 0; i < keys.size(); ++i) {
    const SettingsKey& k = keys[i];
    // A key absent from the file leaves its variable as it was and reports nothing.
    if (!k.read || !ini.ValueExists(section, k.name)) continue;
    const std::string raw = ini.ReadString(section, k.name, "");
    if (k.IsNumber()) {
      // Defaults are matched by position, so both tables must list their keys in the same order;
      // past the end of defaults the current value serves.
      const int32_t def = i < defaults.size() ? defaults[i].Number() : k.Number();
      std::string problem;
      k.SetNumber(SettingsKey_Check(k, raw, def, &problem));
      if (!problem.empty()) problems.push_back(problem);
    } else if (k.real) {
      // A failed parse leaves *k.real alone, so the message can show the value that stays.
      if (!SettingsKey_ParseReal(raw, k.real))
        problems.push_back(k.name + "=" + Trim(raw).substr(0, 40) + " is no number; " + k.Text() + " is kept");
    } else {
      if (k.capacity && raw.size() > k.capacity)
        problems.push_back(k.name + ": a text of " + std::to_string(raw.size()) + " characters, cut to its " +
                           std::to_string(k.capacity));
      k.SetText(raw);
    }
  }
  return problems;
}

void SettingsKeys_Write(IniFile& ini, const std::string& section, const std::vector<SettingsKey>& keys) {
  for (const SettingsKey& k : keys) {
    if (!k.write) continue;
    if (k.IsNumber()) ini.WriteInteger(section, k.name, k.Number());
    else if (k.real) ini.WriteFloat(section, k.name, *k.real);
    else ini.WriteString(section, k.name, k.Text());
  }
}
