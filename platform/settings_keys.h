// settings_keys.h — the keys of one section of a settings file, each with what it may hold: a
// number within its range (or one of a few named values), a text of at most so many characters.
// A key's table both reads and writes the section, so that nothing is read past its check; what a
// hand-edited or damaged file gives that the key cannot hold is not taken as it stands (a number
// falls back to its default or the nearest end of its range, a text is cut) and is told in the
// problems the read returns.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniFile;

struct SettingsKey {
  std::string name;
  // Where the value lives: exactly one of these.
  int32_t* number = nullptr;
  uint16_t* number16 = nullptr;
  std::string* text = nullptr;
  char* buffer = nullptr;   // a fixed text buffer of capacity + 1 bytes
  double* real = nullptr;   // a finite number with '.' as its decimal point
  // Numbers: min..max, and besides the range the values of `also` (an empty range, min > max,
  // leaves only those). `why` says in the log what the value is not ("no TCP port").
  int32_t min = INT32_MIN, max = INT32_MAX;
  std::vector<int32_t> also;
  bool clamp = false;   // out of range: the nearest end of the range, not the default
  std::string why;
  // Texts: the characters kept (0: no limit).
  size_t capacity = 0;
  bool read = true, write = true;

  bool IsNumber() const { return number || number16; }
  bool Takes(int64_t v) const;
  int32_t Number() const;
  void SetNumber(int32_t v) const;
  std::string Text() const;   // a text, or a real number as the file writes it
  void SetText(const std::string& v) const;
};

SettingsKey SettingsInt(const std::string& name, int32_t& v, int32_t min, int32_t max, const std::string& why = "");
SettingsKey SettingsInt16(const std::string& name, uint16_t& v, int32_t min, int32_t max, const std::string& why = "");
// Only the listed values.
SettingsKey SettingsChoice(const std::string& name, int32_t& v, std::vector<int32_t> values, const std::string& why = "");
SettingsKey SettingsText(const std::string& name, std::string& v, size_t capacity);
SettingsKey SettingsBuffer(const std::string& name, char* v, size_t capacity);
SettingsKey SettingsReal(const std::string& name, double& v);
// A finite number as the file writes it ('.' whatever the locale); false for anything else.
bool SettingsKey_ParseReal(const std::string& text, double* out);

// Reads the keys that are read; `defaults` (the same table over a record of defaults) gives the
// value a refused number falls back to. Returns what was not taken as it stood, one text a key
// ("CanBaudrate=12345 is no CAN bit rate; the default 500 is taken").
std::vector<std::string> SettingsKeys_Read(const IniFile& ini, const std::string& section,
                                           const std::vector<SettingsKey>& keys,
                                           const std::vector<SettingsKey>& defaults);
// Checks one number as the read does (for a value read elsewhere): the value to use, and the problem
// text in *problem when it was refused.
int32_t SettingsKey_Check(const SettingsKey& key, const std::string& raw, int32_t def, std::string* problem);
void SettingsKeys_Write(IniFile& ini, const std::string& section, const std::vector<SettingsKey>& keys);
