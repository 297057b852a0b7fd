/*
 * Searches, edits and scans zero-terminated text, and translates it between the PC's and the
 * terminal's character codes and between event names and their short codes. The functions work on
 * buffers of the caller and keep no state between calls, so they need no order. Two conventions
 * matter to callers: a `size` counts the terminator, while a `limit` does not, so its buffer needs
 * limit + 1 bytes. Scanners that take a `cursor` move the caller's pointer forward over what they
 * consumed. StrFindEx is the common search beneath StrReplaceFirst and WildcardCompare.
 */
#include "link/host_text.h"

#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/intp_text.h"

namespace {

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One character code on both sides. Where `back` is false the pair serves only the way to the
// terminal: 0x27 and 0x49 are ordinary ASCII there, and translating them back would change text
// that was never translated.
struct CharPair {
  unsigned char pc, terminal;
  bool back;   // translated back to the PC
};
const CharPair charTable[] = {
    {0x92, 0x27, false}, {0xB0, 0xF8, true}, {0xB2, 0xFD, true}, {0xB3, 0xFC, true}, {0xB5, 0xE6, true},
    {0xC4, 0x8E, true},  {0xCD, 0x49, false}, {0xD6, 0x99, true}, {0xDC, 0x9A, true}, {0xDF, 0xE1, true},
    {0xE1, 0xA0, true},  {0xE4, 0x84, true},  {0xE8, 0x8A, true}, {0xE9, 0x82, true}, {0xEA, 0x88, true},
    {0xED, 0xA1, true},  {0xF1, 0xA4, true},  {0xF3, 0xA2, true}, {0xF4, 0x93, true}, {0xF6, 0x94, true},
    {0xFA, 0xA3, true},  {0xFC, 0x81, true},
};

struct EventName {
  const char* code;
  const char* name;
};
const EventName eventNames[] = {
    {"pe", "page_enter"}, {"pq", "page_quit"},   {"pr", "page_redraw"}, {"t0", "timer0"},
    {"t1", "timer1"},     {"t2", "timer2"},      {"t3", "timer3"},      {"cb", "can_bus_off"},
    {"ce", "can_error"},  {"cw", "can_warning"}, {"1", "always"},       {"0", "never"},
};

}  // namespace

// Gives the index just behind the first hit, not its start: "ab=5" searched for "b=" gives 3. An
// empty search text gives 0.
int FindTextEnd(const char* text, const char* search) {
  if (!text || !search) return -1;
  const char* hit = strstr(text, search);
  return hit ? static_cast<int>(hit - text + strlen(search)) : -1;
}

// Compares at each position from the left and returns the first index that fits, or -1. Bit 0 of
// `options` ignores the case of ASCII letters.
int StrFindEx(const char* text, const char* search, int length, int options) {
  if (!text || !search) return -1;
  int searchLength = static_cast<int>(strlen(search));
  // A length of 0 or less, or one beyond the search text, means the whole search text; a smaller
  // one compares only its beginning, which lets WildcardCompare pass a piece of its pattern.
  if (length <= 0 || length > searchLength) length = searchLength;
  int textLength = static_cast<int>(strlen(text));
  for (int pos = 0; pos <= textLength - length; ++pos) {
    // A control character ends the search, so a hit that starts behind a line break is not found.
    if (static_cast<unsigned char>(text[pos]) < 32) return -1;
    int k = 0;
    if (options & 1) {
      while (k < length && Lower(static_cast<unsigned char>(text[pos + k])) ==
                               Lower(static_cast<unsigned char>(search[k])))
        ++k;
    } else {
      while (k < length && text[pos + k] == search[k]) ++k;
    }
    if (k == length) return pos;
  }
  return -1;
}

int StrDeleteAt(char* text, int position, int count) {
  if (!text || position < 0 || count < 0) return 0;
  int length = static_cast<int>(strlen(text));
  if (position + count > length) return 0;
  // The + 1 takes the terminator along with the tail.
  memmove(text + position, text + position + count, static_cast<size_t>(length - position - count + 1));
  return 1;
}

int StrInsertAt(char* text, int size, const char* insert, int position) {
  if (!text || !insert || position < 0 || !insert[0]) return 0;
  int length = static_cast<int>(strlen(text));
  int add = static_cast<int>(strlen(insert));
  if (position > length || length + add + 1 > size) return 0;
  memmove(text + position + add, text + position, static_cast<size_t>(length - position + 1));
  memcpy(text + position, insert, static_cast<size_t>(add));
  return 1;
}

// Returns where the replacement now starts, or -1 with the text unchanged if nothing was found or
// the result does not fit. Replacing 1 character by 3 in a text of 4 needs 4 - 1 + 3 + 1 = 7
// bytes.
int StrReplaceFirst(char* text, int size, const char* search, const char* replacement) {
  if (!text || !search || !search[0]) return -1;
  if (!replacement) replacement = "";
  int pos = StrFindEx(text, search, 0, 0);
  if (pos < 0) return -1;
  int length = static_cast<int>(strlen(text));
  int cut = static_cast<int>(strlen(search)), add = static_cast<int>(strlen(replacement));
  if (length - cut + add + 1 > size) return -1;
  // The tail must move first: a replacement longer than the cut would overwrite it.
  memmove(text + pos + add, text + pos + cut, static_cast<size_t>(length - pos - cut + 1));
  memcpy(text + pos, replacement, static_cast<size_t>(add));
  return pos;
}

// Counts nesting, so "(a(b)c)d" leaves the cursor on "d". Without a matching bracket the result is
// 0 and the cursor stands at the end of the text; if the text does not begin with a bracket, it
// stays put.
int SkipBracketGroup(const char** cursor) {
  if (!cursor || !*cursor || **cursor != '(') return 0;
  const char* p = *cursor;
  int level = 0;
  for (; *p; ++p) {
    if (*p == '(') ++level;
    else if (*p == ')' && --level == 0) {
      *cursor = p + 1;
      return 1;
    }
  }
  *cursor = p;
  return 0;
}

int ContainsUpperCase(const char* text) {
  for (; text && *text; ++text)
    if (*text >= 'A' && *text <= 'Z') return 1;
  return 0;
}

// Returns 0 for a match, otherwise a sign as strcmp does: "abcd" against "abc" gives 1, "abc"
// against "abcd" gives -1.
int WildcardCompare(const char* text, const char* pattern, int ignoreCase) {
  if (!text) text = "";
  if (!pattern) pattern = "";
  const int textLength = static_cast<int>(strlen(text)), patternLength = static_cast<int>(strlen(pattern));
  int i = 0, j = 0;
  char previous = 0;
  while (j < textLength) {
    if (i >= patternLength) return previous == '*' ? 0 : 1;
    const int oldI = i, oldJ = j;
    char c = pattern[i];
    if (c == '*') {
      previous = '*';
      ++i;
      if (i >= patternLength) return 0;
      int run = 0;
      while (i + run < patternLength && pattern[i + run] != '*' && pattern[i + run] != '?') ++run;
      if (run == 0) return 0;
      // The literal run after the star is searched as one piece: for "xxabd" and "*abd" the run is
      // 3 long, is found at 2, and both indexes reach their ends.
      int pos = StrFindEx(text + j, pattern + i, run, ignoreCase ? 1 : 0);
      if (pos < 0) return -1;
      j += pos + run;
      i += run;
      // Remembers the last literal instead of the star; otherwise "abcd" would pass against "*b"
      // although "cd" is left over.
      previous = pattern[i - 1];
    } else if (c == '?') {
      previous = c;
      ++i;
      ++j;
    } else {
      int a = static_cast<unsigned char>(text[j]), b = static_cast<unsigned char>(c);
      if (ignoreCase) {
        a = Lower(a);
        b = Lower(b);
      }
      if (a < b) return -1;
      if (a > b) return 1;
      previous = c;
      ++i;
      ++j;
    }
    if (i == oldI && j == oldJ) return -2;
  }
  return i >= patternLength || previous == '*' ? 0 : -1;
}

int AcceptChar(const char** cursor, char c) {
  // A zero `c` is refused because it would equal the terminator and move the cursor past the end.
  if (!cursor || !*cursor || **cursor != c || !c) return 0;
  ++*cursor;
  return 1;
}

// Characters beyond `limit` are consumed but not stored, so the cursor still ends behind the whole
// name. An empty quoted text counts as read; an empty name does not.
int ReadNameOrQuoted(const char** cursor, char* dest, int limit) {
  if (!cursor || !*cursor || !dest) return 0;
  if (limit < 0) limit = 0;
  const char* p = *cursor;
  int n = 0;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') {
      char c = *p++;
      if (c == '\\' && *p == '"') c = *p++;
      if (static_cast<unsigned char>(c) >= 32 && n < limit) dest[n++] = c;
    }
    if (*p == '"') ++p;
    dest[n] = 0;
    *cursor = p;
    return 1;
  }
  while (IsWordChar(*p)) {
    if (n < limit) dest[n++] = *p;
    ++p;
  }
  dest[n] = 0;
  *cursor = p;
  return n > 0 ? 1 : 0;
}

// Stops at the first letter outside strings and numbers. Numbers are skipped up to a delimiter, so
// in "$1F+abc" the F is passed over and the cursor stops at "abc".
int FindVarRefStart(const char** cursor) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  if (strncmp(p, "disp.", 5) == 0) return 0;
  while (*p) {
    if (*p == '"') {
      for (++p; *p && *p != '"'; ++p)
        if (*p == '\\' && p[1]) ++p;
      if (*p) ++p;
    } else if ((*p >= '0' && *p <= '9') || *p == '$') {
      while (*p && !strchr("+-*/ ,;()[]", *p)) ++p;
    } else if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
      *cursor = p;
      return 1;
    } else {
      ++p;
    }
  }
  *cursor = p;
  return 0;
}

int QuoteText(const char* text, char* dest, int size) {
  // Both quotes and the terminator must fit as well: the text gets what room is left.
  if (!dest || size < 3) {
    if (dest && size > 0) dest[0] = 0;
    return 0;
  }
  if (!text) text = "";
  int n = 0;
  dest[n++] = '"';
  for (; *text; ++text) {
    char c = *text;
    int need = c == '"' ? 2 : 1;
    // Keeps room for the closing quote and terminator, and never splits an escaped quote. With
    // size 6, ab"c stops after "ab", as 3 + 2 exceeds 4.
    if (n + need > size - 2) break;
    if (c == '"') dest[n++] = '\\';
    dest[n++] = static_cast<unsigned char>(c) < 32 ? '#' : c;
  }
  dest[n++] = '"';
  dest[n] = 0;
  return n;
}

int MakeAudioPath(const char* fileName, char* dest, int size) {
  // The name comes from the display application: only a plain base name may join the folder, so
  // that the path can never leave it.
  if (!fileName || !fileName[0] || !dest || size <= 0) return 0;
  if (strcmp(fileName, ".") == 0 || strstr(fileName, "..")) return 0;
  for (const char* p = fileName; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32 || *p == '/' || *p == '\\' || *p == 0x7F) return 0;
  const char* folder = SimHostService.audioFolder ? SimHostService.audioFolder() : nullptr;
  if (!folder) folder = "";
  size_t folderLength = strlen(folder);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '/' && folder[folderLength - 1] != '\\';
  size_t total = folderLength + (separator ? 1 : 0) + strlen(fileName);
  // Checked before the first write, so a refused name leaves `dest` untouched.
  if (total + 1 > static_cast<size_t>(size)) return 0;
  memcpy(dest, folder, folderLength);
  size_t n = folderLength;
  if (separator) dest[n++] = '/';
  memcpy(dest + n, fileName, strlen(fileName) + 1);
  return 1;
}

int AnsiToTerminalCharset(const char* text, char* dest, int limit) {
  if (!dest) return 0;
  int n = 0, translated = 0;
  for (; text && text[n] && n < limit; ++n) {
    unsigned char c = static_cast<unsigned char>(text[n]);
    for (const CharPair& pair : charTable)
      if (pair.pc == c) {
        c = pair.terminal;
        ++translated;
        // Without this stop 0xDF would become 0xE1, match the next pair and end as 0xA0.
        break;
      }
    dest[n] = static_cast<char>(c);
  }
  dest[n] = 0;
  return translated;
}

int TerminalCharsetToAnsi(const char* text, char* dest, int limit) {
  if (!dest) return 0;
  int n = 0, translated = 0;
  for (; text && text[n] && n < limit; ++n) {
    unsigned char c = static_cast<unsigned char>(text[n]);
    unsigned char out = c;
    switch (c) {
      case 0x10: out = '>'; break;
      case 0x11: out = '<'; break;
      case 0x1E: out = '^'; break;
      case 0x1F: out = 'v'; break;
      default:
        for (const CharPair& pair : charTable)
          if (pair.back && pair.terminal == c) {
            out = pair.pc;
            break;
          }
    }
    if (out != c) ++translated;
    dest[n] = static_cast<char>(out);
  }
  dest[n] = 0;
  return translated;
}

// An unknown code comes back as the caller's own pointer, a known one as a constant from the
// table.
const char* EventCodeToName(const char* code) {
  if (!code) return code;
  for (const EventName& e : eventNames)
    if (strcmp(code, e.code) == 0) return e.name;
  return code;
}

const char* EventNameToCode(const char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  for (const EventName& e : eventNames)
    if (INTP_AcceptKeywordAt(e.name, cursor)) return e.code;
  return nullptr;
}

int EventNamesToCodes(const char* text, char* dest, int limit) {
  if (!dest) return 0;
  int n = 0;
  bool quoted = false;
  const char* p = text ? text : "";
  while (*p && n < limit) {
    if (*p == '"') quoted = !quoted;
    // A name counts only at the start of a word outside quotes: "timer0" becomes "t0", "mytimer0"
    // stays.
    if (!quoted && IsWordChar(*p) && (p == text || !IsWordChar(p[-1]))) {
      const char* q = p;
      if (const char* code = EventNameToCode(&q)) {
        for (; *code && n < limit; ++code) dest[n++] = *code;
        p = q;
        continue;
      }
    }
    // Copies the backslash here and its quote below in one pass, so the escaped quote does not
    // toggle `quoted`.
    if (quoted && *p == '\\' && p[1] == '"' && n + 1 < limit) dest[n++] = *p++;
    dest[n++] = *p++;
  }
  dest[n] = 0;
  return n;
}
