/*
 * Parses settings text into an ordered list of sections, each with an ordered list of key and
 * value strings, and writes that list back as text. Reads return the caller's default when the
 * section or key is missing, while writes create both. The typed calls are conversions laid over
 * ReadString and WriteString. Changes stay in memory until Save. Comments and lines without '='
 * are dropped at load, so saving over a file loses them.
 */
#include "platform/ini_file.h"

#include "platform/safe_file.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <strings.h>

namespace {
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

bool IniFile::Load(const std::string& p) {
  // Set before reading, so Path names the file even when the load fails.
  path = p;
  sections.clear();
  problems.clear();
  std::string text;
  if (!Plat_ReadRegularFile(p.c_str(), PLAT_CAP_SETTINGS, &text)) return false;
  return LoadFromText(text);
}

// A damaged file (binary junk, a cut) is read as far as it goes: a line with control characters, a
// section name without its ']' and a key before any section are not taken, and each is noted in
// LoadProblems. A last line without its line end is taken: editors leave it so, and the value's own
// check judges what it holds.
bool IniFile::LoadFromText(const std::string& text) {
  sections.clear();
  problems.clear();
  std::istringstream in(text);
  std::string line;
  Section* current = nullptr;
  int number = 0;
  auto problem = [&](const std::string& what) {
    // At most 21 notes: 20 damaged lines and one closing remark, after which neither branch adds
    // more.
    if (problems.size() < 20) problems.push_back("line " + std::to_string(number) + ": " + what);
    else if (problems.size() == 20) problems.push_back("further damaged lines not listed");
  };
  while (std::getline(in, line)) {
    ++number;
    // Trimming also removes the CR of a CR LF line end, which would otherwise count as a control
    // character below.
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    bool control = false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and taken
    // for control characters.
    for (unsigned char c : t)
      if ((c < 0x20 && c != '\t') || c == 0x7F) control = true;
    if (control) {
      problem("not readable (control characters), not taken");
      continue;
    }
    if (t[0] == '[') {
      size_t close = t.find(']');
      if (close == std::string::npos) {
        problem("section name without its ']', not taken: " + t.substr(0, 60));
        continue;
      }
      const std::string name = Trim(t.substr(1, close - 1));
      if (name.empty()) {   // what an earlier load of a damaged file may have left
        problem("a section without a name, not taken");
        // Keys that follow are then reported as outside any section instead of landing in the
        // section before.
        current = nullptr;
        continue;
      }
      // A repeated header continues the first section of that name. The pointer survives growth of
      // the vector because sections are added only here during a load, and each time it is set
      // anew.
      current = &FindOrAdd(name);
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (!current) {
      problem("a key outside any section, not taken: " + t.substr(0, 60));
      continue;
    }
    // The first '=' splits the line, so a value may hold more of them. "a = b=c" gives key "a" and
    // value " b=c": blanks in front of the value stay, those at the line end are gone.
    std::string key = Trim(t.substr(0, eq)), value = t.substr(eq + 1);
    bool replaced = false;
    // For a repeated key the last value wins, in the place of the first.
    for (Entry& e : current->entries)
      if (SameText(e.key, key)) {
        e.value = value;
        replaced = true;
      }
    if (!replaced) current->entries.push_back({key, value});
  }
  return true;
}

// Lines end as text files do on this system (a line feed); files with CR LF ends, as another system
// writes them, read alike.
std::string IniFile::ToText() const {
  std::string out;
  for (const Section& s : sections) {
    out += "[" + s.name + "]\n";
    for (const Entry& e : s.entries) out += e.key + "=" + e.value + "\n";
    out += "\n";
  }
  return out;
}

bool IniFile::Save(const std::string& p, std::string* error) const {
  std::string text = ToText();
  return Plat_ReplaceFile(p, [&](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); }, error);
}

const IniFile::Section* IniFile::Find(const std::string& name) const {
  for (const Section& s : sections)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

// The reference holds only until sections are next added or erased, since the vector may move its
// elements.
IniFile::Section& IniFile::FindOrAdd(const std::string& name) {
  for (Section& s : sections)
    if (SameText(s.name, name)) return s;
  sections.push_back({name, {}});
  return sections.back();
}

bool IniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries)
      if (SameText(e.key, key)) return true;
  return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries)
      if (SameText(e.key, key)) return e.value;
  return def;
}

// Accepts decimal, "0x" and "$" notation: "0x1F" and "$1F" both give 31. Blank text gives the
// default.
int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::string v = Trim(ReadString(section, key, ""));
  if (v.empty()) return def;
  char* end = nullptr;
  long n = (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) ? std::strtol(v.c_str() + 2, &end, 16)
         : (v[0] == '$')                                               ? std::strtol(v.c_str() + 1, &end, 16)
                                                                       : std::strtol(v.c_str(), &end, 10);
  // The whole text must be a number: "12a" stops at the 'a' and gives the default, not 12.
  return (end && *end == 0) ? int(n) : def;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
  std::string v = Trim(ReadString(section, key, ""));
  if (v.empty()) return def;
  // Numbers in settings files always use '.', whatever the locale: parse without it.
  std::istringstream in(v);
  in.imbue(std::locale::classic());
  double d;
  in >> d;
  // The stream state is tested first, because peek at the end can itself set the fail bit.
  // Anything left over, as in "1.5x", gives the default.
  return in && in.peek() == EOF ? d : def;
}

// Any nonzero number is true; a word such as "yes" is not a number and gives the default.
bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// An existing key keeps its place and spelling; only the value changes. A new one goes to the end
// of its section.
void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Section& s = FindOrAdd(section);
  for (Entry& e : s.entries)
    if (SameText(e.key, key)) {
      e.value = value;
      return;
    }
  s.entries.push_back({key, value});
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // 15 digits keep the text short: 0.1 is written as "0.1", where 17 digits would give
  // 0.10000000000000001.
  out.precision(15);
  out << value;
  WriteString(section, key, out.str());
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  for (Section& s : sections)
    if (SameText(s.name, section))
      for (size_t i = 0; i < s.entries.size(); ++i)
        if (SameText(s.entries[i].key, key)) {
          // Returns at once because the erase shifts the later entries. The section stays, even
          // when this was its last key.
          s.entries.erase(s.entries.begin() + long(i));
          return;
        }
}

// Removes the first section of that name with all its keys; an unknown name changes nothing.
void IniFile::EraseSection(const std::string& section) {
  for (size_t i = 0; i < sections.size(); ++i)
    if (SameText(sections[i].name, section)) {
      sections.erase(sections.begin() + long(i));
      return;
    }
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections) names.push_back(s.name);
  return names;
}

// An unknown section gives an empty list, the same as a section without keys.
std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) keys.push_back(e.key);
  return keys;
}
