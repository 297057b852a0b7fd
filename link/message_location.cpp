/*
 * Finds the place a message speaks of, such as a page and line, a global event or a script line,
 * from the wording of the message in English or German. An optional time stamp and error mark are
 * skipped first; then a chain of known openings is tried in order, and the first that fits decides
 * which numbers are searched. Numbers not found stay -1.
 */
#include "link/message_location.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Skips blanks and tabs; consumes `word` when it follows exactly.
bool Accept(const char*& p, const char* word) {
  // Works on a copy, so p stays where it was on failure and the next opening can be tried from the
  // same place.
  const char* s = p;
  while (IsBlankOrTab(*s)) ++s;
  const size_t n = std::strlen(word);
  if (std::strncmp(s, word, n) != 0) return false;
  p = s + n;
  return true;
}

// Position just behind the first `word` at or after p, or null.
const char* Find(const char* p, const char* word) {
  const char* hit = std::strstr(p, word);
  return hit ? hit + std::strlen(word) : nullptr;
}

// A decimal number by atol's rules (leading white space, a sign, digits), held to the int range.
int Number(const char* p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The cap lies one above INT_MAX so that its negation is exactly INT_MIN; further digits bring
    // it back to the cap. Without any digits the result is 0.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;   // saturates; no overflow
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool AcceptEither(const char*& p, const char* a, const char* b) { return Accept(p, a) || Accept(p, b); }

// The line behind "Zeile " or else "line ", searched from p; -1 when neither is there.
int GermanOrEnglishLine(const char* p) {
  // The German word is looked for in the whole rest of the text before the English one is tried.
  const char* q = Find(p, "Zeile ");
  if (!q) q = Find(p, "line ");
  return q ? Number(q) : -1;
}

}  // namespace

// Output pointers may be null. The result is 1 when a place or a known kind was recognised; a
// fitting opening without the expected details gives 0.
int ParseMessageLocation(const char* text, int* globalEventOut, int* pageOut, int* lineOut, int* scriptLineOut,
                         int* kindOut) {
  int globalEvent = -1, page = -1, line = -1, scriptLine = -1, kind = MSGLOC_PLAIN;
  bool found = false;
  const char* p = text ? text : "";

  // A leading time stamp or message number ("0012.345", "17").
  bool leadingNumber = false;
  while (IsBlankOrTab(*p)) ++p;
  if (*p >= '0' && *p <= '9') {
    leadingNumber = true;
    for (int n = 0; n < 20 && ((*p >= '0' && *p <= '9') || *p == '.'); ++n) ++p;
    while (IsBlankOrTab(*p)) ++p;
  }
  // Behind the time stamp, the log's lines mark errors and warnings with "E: " or "W: "; the place
  // follows that mark.
  bool marked = false;
  if (leadingNumber) {
    const char* m = p;
    if (AcceptEither(m, "E: ", "W: ")) p = m, marked = true;
  }

  const char* q = nullptr;
  if (AcceptEither(p, "INTP: ", "LoadBitmapFromFile")) {
    if ((q = Find(p, "(page "))) {
      page = Number(q);
      // Searching on from behind the page keeps an earlier "line " in the text from being taken.
      if ((q = Find(q, "line "))) line = Number(q);
      found = true;
    } else if ((q = Find(p, "global event #"))) {
      globalEvent = Number(q);
      found = true;
    }
  } else if (Accept(p, "Switched ")) {
    if ((q = Find(p, "reason:"))) {
      // A failed search sets q to null, so the start behind "reason:" is kept for the next
      // attempts.
      const char* r = q;
      if ((q = Find(r, "page "))) {
        page = Number(q);
        if ((q = Find(q, "line "))) line = Number(q);
        found = true;
      } else if ((q = Find(r, "global event #"))) {
        globalEvent = Number(q);
        found = true;
      } else if ((q = Find(r, "script line"))) {
        scriptLine = Number(q);
        found = true;
      }
    }
  } else if (AcceptEither(p, "Script: ", "E: Script: ")) {
    // The opening with "E: " covers messages without a leading number, whose mark has not been
    // consumed above.
    if ((q = Find(p, " line "))) {
      scriptLine = Number(q);
      found = true;
    }
  } else if (AcceptEither(p, "Script-Quelltext, Zeile ", "Script sourcecode, line ")) {
    scriptLine = Number(p);
    found = true;
  } else if (AcceptEither(p, "Anzeige-Element, Seite  ", "Display Element, page  ")) {
    // Two blanks follow the word in these openings and must match exactly, since blanks are
    // skipped just before an opening.
    page = Number(p);
    line = GermanOrEnglishLine(p);
    found = true;
  } else if (AcceptEither(p, "Local Event, page ", "Lokales Event, Seite ")) {
    page = Number(p);
    kind = MSGLOC_LOCAL_EVENT;
    line = GermanOrEnglishLine(p);
    found = true;
  } else if (AcceptEither(p, "Globales Event, Zeile ", "Global Event, line ")) {
    globalEvent = Number(p);
    found = true;
  } else if (AcceptEither(p, "Display Page Header, Seite ", "Display Page Header, page ")) {
    page = Number(p);
    kind = MSGLOC_PAGE_HEADER;
    found = true;
  } else if (Accept(p, "CAN database check: ")) {
    // For a range such as "rows 3-5" the number ends at the dash, giving the first row, 3.
    if ((q = Find(p, "rows ")) || (q = Find(p, "row "))) {
      line = Number(q);
      kind = MSGLOC_CANDB_ROW;
      found = true;
    }
  } else if (AcceptEither(p, "CAN-Simulator, ", "CAN simulator, ")) {
    if ((q = Find(p, "Signal #")) || (q = Find(p, "signal #"))) {
      const int n = Number(q);
      // Signals are numbered from 1 in the text but from 0 in the result: "Signal #3" gives 2. The
      // test avoids an overflow at INT_MIN; actions are treated alike.
      line = n > INT_MIN ? n - 1 : n;
      kind = MSGLOC_CANSIM_SIGNAL;
      found = true;
    } else if ((q = Find(p, "Conditional Action #"))) {
      const int n = Number(q);
      line = n > INT_MIN ? n - 1 : n;
      kind = MSGLOC_CANSIM_ACTION;
      found = true;
    }
  } else if (Accept(p, "Data breakpoint fired ")) {
    if ((q = Find(p, "on page "))) {
      page = Number(q);
      if ((q = Find(q, "line "))) line = Number(q);
      found = true;
    } else if ((q = Find(p, "on global event "))) {
      globalEvent = Number(q);
      found = true;
    }
  } else if (marked && Accept(p, "ID conflict in SDO")) {
    // Accepted just behind a stamp and mark. The numbers stay -1, so the kind alone carries the
    // information.
    kind = MSGLOC_SDO_CONFLICT;
    found = true;
  }

  if (globalEventOut) *globalEventOut = globalEvent;
  if (pageOut) *pageOut = page;
  if (lineOut) *lineOut = line;
  if (scriptLineOut) *scriptLineOut = scriptLine;
  if (kindOut) *kindOut = kind;
  return found ? 1 : 0;
}
