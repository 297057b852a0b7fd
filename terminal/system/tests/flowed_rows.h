// Reading a flowed console back: the display rows of a screen row put together again at the screen
// columns they begin with, and the judgement of where the rows were broken.
#pragma once
#include <string>
#include <vector>

struct DisplayRow {
  std::string text;   // as captured, trailing blanks removed
  bool continued;     // goes on with the screen row of the display row above
  int column;         // the screen column of its first cell
};

// The screen rows the display rows show. A word broken across two display rows although a blank
// before it in the first of them would have let it go to the next whole is told in *split (the first
// one, "" when none): only a word longer than a display row alone may be split.
inline std::vector<std::string> JoinDisplayRows(const std::vector<DisplayRow>& laid, std::string* split) {
  std::vector<std::string> rows;
  std::vector<int> starts;   // of the screen row being joined
  auto judge = [&] {
    if (rows.empty()) return;
    const std::string& t = rows.back();
    for (size_t k = 1; k < starts.size(); ++k) {
      const size_t b = size_t(starts[k]), from = size_t(starts[k - 1]);
      if (b == 0 || b >= t.size() || t[b - 1] == ' ' || t[b] == ' ') continue;
      size_t w = b - 1;
      while (w > from && t[w - 1] != ' ') --w;
      if (w > from && split->empty()) {
        size_t end = b;
        while (end < t.size() && t[end] != ' ') ++end;
        *split = "\"" + t.substr(w, end - w) + "\" broken after \"" + t.substr(w, b - w) + "\" in \"" + t + "\"";
      }
    }
  };
  for (const DisplayRow& d : laid) {
    if (d.continued && !rows.empty()) {
      std::string& t = rows.back();
      if (t.size() < size_t(d.column)) t.resize(size_t(d.column), ' ');
      t = t.substr(0, size_t(d.column)) + d.text;
      starts.push_back(d.column);
      continue;
    }
    judge();
    rows.push_back(d.text);
    starts.assign(1, 0);
  }
  judge();
  for (std::string& t : rows)
    while (!t.empty() && t.back() == ' ') t.pop_back();
  return rows;
}
