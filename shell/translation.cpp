#include "shell/translation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

TranslationStateRec TranslationState = {1, 0, 0, 0, 1, {0}, 1, 0};
int32_t& LanguageCode = TranslationState.languageCode;

int LanguageColumn(int code) {
  switch (code) {
    case 49: return 1;
    case 33: return 2;
    default: return 0;
  }
}

int SetLanguage(int code) {
  if (code != 1 && code != 49 && code != 33) return 0;
  TranslationState.languageCode = code;
  TranslationState.targetColumn = LanguageColumn(code);
  return 1;
}

namespace {
// The dictionary's text in the current language, or null when it has none; nothing else changes.
const char* LookUp(int sourceColumn, const char* text) {
  const int target = TranslationState.targetColumn;
  for (const TranslationRow* row = TranslationTable;; ++row) {
    const char* from = row->text[sourceColumn];
    const char* to = row->text[target];
    if (!from || !to) break;
    // A row without a text in the target language does not end the search: a later row with the
    // same source text may have one.
    if (to[0] && std::strcmp(from, text) == 0) return to;
  }
  return nullptr;
}
}  // namespace

const char* TranslateString(int sourceColumn, const char* text) {
  TranslationStateRec& st = TranslationState;
  st.translated = 1;
  if (st.testMode) st.lastUntranslated[0] = 0;
  if (!text || sourceColumn == st.targetColumn) return text;
  if (sourceColumn < 0 || sourceColumn > 2) return text;
  if (text[0] == '_') ++text;
  if (std::strlen(text) <= 2) return text;
  if (const char* to = LookUp(sourceColumn, text)) return to;
  st.translated = 0;
  std::strncpy(st.lastUntranslated, text, sizeof st.lastUntranslated - 1);
  st.lastUntranslated[sizeof st.lastUntranslated - 1] = 0;
  return text;
}

const char* TranslateFromAnyThread(const char* text) {
  if (!text || TranslationState.targetColumn == 0 || std::strlen(text) <= 2) return text;
  const char* to = LookUp(0, text);
  return to ? to : text;
}

namespace {
// The length of the printf conversion at `f` (which starts with '%'), 0 for "%%" or none.
size_t ConversionLength(const char* f) {
  size_t n = 1;
  while (f[n] && std::strchr("-+#0123456789.", f[n])) ++n;
  while (f[n] == 'l' || f[n] == 'h' || f[n] == 'z') ++n;
  return f[n] && std::strchr("sdiuxXcfgeEG", f[n]) ? n + 1 : 0;
}

// Whether `text` reads as `format` with values in its conversions; the values in `values`.
// A "%s" takes the shortest text that lets the rest match; a number takes a run of its digits.
bool MatchFormat(const char* format, const char* text, std::vector<std::string>& values, int depth = 0) {
  if (depth > 16) return false;
  while (*format) {
    if (*format == '%' && format[1] == '%') {
      if (*text != '%') return false;
      format += 2, ++text;
      continue;
    }
    const size_t n = *format == '%' ? ConversionLength(format) : 0;
    if (n == 0) {
      if (*format != *text) return false;
      ++format, ++text;
      continue;
    }
    const char kind = format[n - 1];
    const char* rest = format + n;
    if (kind == 's' || kind == 'c') {
      const size_t length = std::strlen(text);
      const size_t least = kind == 'c' ? 1 : 0, most = kind == 'c' ? std::min<size_t>(1, length) : length;
      for (size_t take = least; take <= most; ++take) {
        const size_t before = values.size();
        values.emplace_back(text, take);
        if (MatchFormat(rest, text + take, values, depth + 1)) return true;
        values.resize(before);
      }
      return false;
    }
    size_t take = 0;
    if (text[take] == '-' || text[take] == '+' || text[take] == ' ') ++take;
    while (text[take] && (std::isxdigit(static_cast<unsigned char>(text[take])) || text[take] == '.' ||
                          (kind != 'x' && kind != 'X' && (text[take] == 'e' || text[take] == 'E'))))
      ++take;
    if (take == 0) return false;
    // (a number followed by letters of the format: give back what the format needs)
    for (; take > 0; --take) {
      const size_t before = values.size();
      values.emplace_back(text, take);
      if (MatchFormat(rest, text + take, values, depth + 1)) return true;
      values.resize(before);
    }
    return false;
  }
  return *text == 0;
}

// Whether a format says something of its own beside its values (three letters in a row outside
// its conversions): "%s (%s)" would read any text.
bool HasOwnWords(const char* format) {
  int run = 0;
  for (const char* f = format; *f;) {
    const size_t n = *f == '%' ? ConversionLength(f) : 0;
    if (n) {
      run = 0;
      f += n;
      continue;
    }
    run = std::isalpha(static_cast<unsigned char>(*f++)) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

std::string BuiltText(const std::string& text, int depth) {
  if (TranslationState.targetColumn == 0 || text.size() <= 2) return text;
  if (const char* to = LookUp(0, text.c_str())) return to;
  if (depth > 2) return text;
  const int target = TranslationState.targetColumn;
  for (const TranslationRow* row = TranslationTable; row->text[0] && row->text[target]; ++row) {
    const char* from = row->text[0];
    const char* to = row->text[target];
    if (!to[0] || !std::strchr(from, '%') || !HasOwnWords(from)) continue;
    std::vector<std::string> values;
    if (!MatchFormat(from, text.c_str(), values)) continue;
    // The values in the order of the target's conversions, a text value in the language too.
    std::string out;
    size_t next = 0;
    for (const char* t = to; *t;) {
      const size_t n = *t == '%' ? ConversionLength(t) : 0;
      if (*t == '%' && t[1] == '%') {
        out += '%';
        t += 2;
      } else if (n && next < values.size()) {
        // A value of several words may be a text of its own (a reason); a single word is a name, and
        // a quoted value is what a user typed or a file held: those stay as they are.
        const bool quoted = t > to && (t[-1] == '"' || t[-1] == '\'');
        const bool phrase = t[n - 1] == 's' && !quoted && values[next].find(' ') != std::string::npos;
        out += phrase ? BuiltText(values[next], depth + 1) : values[next];
        ++next;
        t += n;
      } else {
        out += *t++;
      }
    }
    return out;
  }
  return text;
}
}  // namespace

std::string TranslateBuiltText(const std::string& text) { return BuiltText(text, 0); }

const char* SelectLanguageText(const char* const* row) {
  if (!row) return "n/a";
  const char* t = row[TranslationState.targetColumn];
  if (t && t[0]) return t;
  return row[0] ? row[0] : "n/a";
}

