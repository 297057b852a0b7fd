// script_names.h — name comparison and lookup for the compiler's fixed tables. Names of keywords,
// types and constants are compared without regard to the case of ASCII letters; the compiler looks
// up every identifier it meets, so the large tables are searched through a sorted index instead of
// a walk.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline char ScriptFoldName(char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; }

// True when the two names are equal but for the case of ASCII letters.
inline bool ScriptSameNameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ScriptFoldName(*a) != ScriptFoldName(*b)) return false;
    if (!*a) return true;
  }
}

// The rows of a fixed table by name, folded to lower case (all but the first character when that
// one must match exactly) and sorted. A name finds the first row added under it, as a walk through
// the table in the order of adding finds it.
template <class Row>
class ScriptNameIndex {
 public:
  static constexpr size_t kLongest = 64;   // longer names are not in the index: the caller walks

  explicit ScriptNameIndex(bool exactFirst = false) : exactFirst_(exactFirst) {}

  void Add(const char* name, const Row* row) { entries_.push_back({Fold(name), row}); }

  // After the last Add. Of equal names the one added first stays first.
  void Seal() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }

  // False when the name is too long for the index; else `*found` is the row, or null when none.
  bool Find(const char* name, const Row** found) const {
    char folded[kLongest + 1];
    size_t n = 0;
    for (; name[n]; ++n) {
      if (n == kLongest) return false;
      folded[n] = n == 0 && exactFirst_ ? name[n] : ScriptFoldName(name[n]);
    }
    const std::string_view key(folded, n);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return std::string_view(e.name) < k; });
    *found = it != entries_.end() && it->name == key ? it->row : nullptr;
    return true;
  }

 private:
  struct Entry {
    std::string name;
    const Row* row;
  };
  std::string Fold(const char* name) const {
    std::string folded(name);
    for (size_t i = exactFirst_ ? 1 : 0; i < folded.size(); ++i) folded[i] = ScriptFoldName(folded[i]);
    return folded;
  }
  bool exactFirst_;
  std::vector<Entry> entries_;
};
