// ini_file.h — settings files as the tool keeps them: read whole, changed in memory, written whole.
// Sections and keys are found without regard to letter case; the order of sections and keys, and
// keys nobody asked for, are kept as they stood. Numbers are written and read with '.' whatever
// the locale.
#pragma once
#include <string>
#include <vector>

class IniFile {
public:
  IniFile() = default;
  explicit IniFile(const std::string& path) { Load(path); }

  bool Load(const std::string& path);            // false when the file cannot be read (then empty)
  bool LoadFromText(const std::string& text);
  // Through a private temporary file; false on any error, whose reason goes to *error when given.
  bool Save(const std::string& path, std::string* error = nullptr) const;
  std::string ToText() const;
  const std::string& Path() const { return path; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  int    ReadInteger(const std::string& section, const std::string& key, int def) const;
  double ReadFloat(const std::string& section, const std::string& key, double def) const;
  bool   ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteFloat(const std::string& section, const std::string& key, double value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;
  // What the last load could not take from a damaged file ("line 7: ..."), empty for a sound one.
  // The rest of the file is read as far as it goes.
  const std::vector<std::string>& LoadProblems() const { return problems; }

private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(const std::string& name) const;
  Section& FindOrAdd(const std::string& name);
  std::vector<Section> sections;
  std::string path;
  std::vector<std::string> problems;
};
