/*
 * Looks for one text in ten kinds of application data and lets the user jump to where it was
 * found. RunGlobalTextSearch derives the other spellings to look for, walks the sections in a
 * fixed order and passes each match to Search::Add, which lists it, logs it and records it while
 * there is room. List entry i and recorded hit i belong together, so GoToSearchHit needs nothing
 * but the chosen index. The results are global and the next search replaces them, so an index is
 * good only until then.
 */
#include "design/project/global_search.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "can/can_simulator.h"
#include "terminal/can/candb_signal_def.h"
#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "link/host_text.h"
#include "link/message_location.h"
#include "link/page_helpers.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

// A new search resets only the count, so records at or above GlobalSearchHitCount may still hold
// hits of an earlier search.
GlobalSearchHit GlobalSearchHits[SEARCH_MAX_RECORDED_HITS];
int GlobalSearchHitCount;
std::vector<std::string> GlobalSearchList;
GlobalSearchWindowHooks GlobalSearchWindow;

namespace {
// Compares plain ASCII ranges, so umlauts, digits and the underscore are not letters here,
// whatever the locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLetterOrDigit(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }
// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// signed char gives for codes above 127.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

void ShowLine(const std::string& text) {
  if (GlobalSearchWindow.showLogLine) GlobalSearchWindow.showLogLine(text.c_str());
}

// Keeps only pointers to the text and the short form, so both must stay valid for the whole
// search.
struct Search {
  const char* text;              // what the user looks for
  int flags;
  std::string scriptPattern;     // the script's and the simulator's form of it
  std::string rest;              // after "display.", or empty
  const char* shortForm = nullptr;   // the event code of a long event name

  bool Matches(const char* s) const { return s && SearchTextMatches(text, s, flags); }
  bool MatchesScript(const char* s) const { return s && SearchTextMatches(scriptPattern.c_str(), s, flags); }
  bool IsShortForm(const char* s) const { return shortForm && s && std::strcmp(s, shortForm) == 0; }

  // Past 100 hits the list and the count go on growing while the records stay as they are: with
  // 120 hits the list has 120 entries, and entries 100 to 119 have no record to jump to.
  void Add(int section, int page, int line, int field, const std::string& location) {
    GlobalSearchList.push_back(location);
    ShowLine("  " + location);
    if (GlobalSearchHitCount < SEARCH_MAX_RECORDED_HITS) {
      GlobalSearchHit& h = GlobalSearchHits[GlobalSearchHitCount];
      h = GlobalSearchHit{section, page, line, field, {}};
      std::snprintf(h.location, sizeof h.location, "%s", location.c_str());
    }
    ++GlobalSearchHitCount;
  }
};

// Picks the format by language and fills in one or two numbers. A format with a single %d ignores
// b, so callers with one number may leave it out.
std::string Format(const char* english, const char* german, int a, int b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, EnglishOrGerman(english, german), a, b);
  return buf;
}

// Event lines: the event text (or its short form) first, then the reaction.
int EventField(const Search& s, const EEP_Command& e) {
  // The result is also the field number of the hit: 0 event, 1 reaction, -1 no match. A line whose
  // two texts both match therefore gives one hit, on the event.
  if (s.Matches(e.u.evt.event) || s.IsShortForm(e.u.evt.event)) return 0;
  if (s.Matches(e.u.evt.reaction)) return 1;
  return -1;
}
}  // namespace

// Tries each position of the text as the start of a match. Without bit 0, letter case is ignored
// and a match may lie inside a word, so "speed" is found in "CarSpeed". An empty pattern matches
// nothing, which keeps an empty search from listing everything.
int SearchTextMatches(const char* pattern, const char* text, int flags) {
  if (!pattern || !pattern[0] || !text) return 0;
  size_t n = std::strlen(pattern);
  bool inString = false;
  for (size_t i = 0; text[i]; ++i) {
    char c = text[i];
    if (c == '"') {
      // A quote after a backslash is part of the string and must not end it. The state is kept in
      // both modes, but only the variable search uses it.
      if (i == 0 || text[i - 1] != '\\') inString = !inString;
      continue;
    }
    if (flags & 1) {
      if (inString || !IsLetter(c) || std::strncmp(text + i, pattern, n) != 0) continue;
      // Reading text[i + n] stays within the text: the n characters before it have just matched,
      // so at worst it is the terminating zero. "Speed" matches in "Speed+1" but not in "Speed2".
      if (IsLetterOrDigit(text[i + n])) continue;
      return 1;
    }
    size_t k = 0;
    while (k < n && text[i + k] && Lower(text[i + k]) == Lower(pattern[k])) ++k;
    if (k == n) return 1;
  }
  return 0;
}

int RunGlobalTextSearch(const char* text, int flags) {
  GlobalSearchList.clear();
  GlobalSearchHitCount = 0;
  if (!text) text = "";
  Search s{text, flags, std::string(), std::string()};
  if (strncasecmp(text, "display.", 8) == 0) s.rest = text + 8;
  // A variable search for "Speed" looks for "display.Speed" in the script. A text that already
  // brings the prefix and a name is used unchanged, as is the text of a plain search.
  s.scriptPattern = (flags & 1) && s.rest.empty() && text[0] ? std::string("display.") + text : std::string(text);
  {
    // EventNameToCode moves the cursor past what it recognised. The code counts only if the cursor
    // reached the end, so a text that merely begins with an event name gets no short form.
    const char* cursor = text;
    const char* code = text[0] ? EventNameToCode(&cursor) : nullptr;
    if (code && *cursor == 0) s.shortForm = code;
  }
  char line[1400];
  std::snprintf(line, sizeof line,
                (flags & 1) ? EnglishOrGerman("Searching for occurrences of '%s' :", "Suche nach Vorkommen von '%s' :")
                            : EnglishOrGerman("Global text search for '%s' :", "Globale Textsuche nach '%s' :"),
                text);
  ShowLine(line);

  // 0: the CANdb signal table, the first matching column of each row.
  CANdbFileDef d;
  for (int k = 0; GetCANdbFileDef(k, &d); ++k) {
    const char* columns[4] = {d.sigName, d.varName, d.nodeName, d.msgName};
    static const char* const names[4] = {"SigName", "VarName", "NodeName", "MsgName"};
    for (int f = 0; f < 4; ++f) {
      if (!s.Matches(columns[f])) continue;
      // (the column by the name its header shows)
      std::snprintf(line, sizeof line, EnglishOrGerman("CAN Signal, %s, line %d", "CAN-Signal, %s, Zeile %d"),
                    TranslateString(names[f]), k);
      s.Add(GS_CAN_SIGNALS, -1, k, f, line);
      // One hit per row is enough, so later columns are not tried once one has matched.
      break;
    }
  }
  // 1: the variable definitions.
  for (int k = 0; k < MAX_NR_OF_VARIABLES; ++k) {
    const EEP_VarDef* v = VAR_GetDef(k);
    if (!v || !v->name[0]) continue;
    // Definitions hold the bare name, so a search for "display.Speed" finds the variable "Speed"
    // through the rest after the prefix.
    if (s.Matches(v->name) || (!s.rest.empty() && SearchTextMatches(s.rest.c_str(), v->name, flags)))
      s.Add(GS_VARIABLES, -1, k, 0, Format("Display Variable, index %d", "Display-Variable, Index %d", k));
  }
  // 2: icons, by their exact name.
  for (int k = 0, count = STOR_GetIconCount(); k < count; ++k) {
    // This call also makes icon k the current one, which STOR_CurrentIconHeader then reads, so it
    // has to come first.
    if (!FindIconByIndex(k)) continue;
    // Compared with letter case over the name field, whatever the flags. The test of text[0] keeps
    // an empty search from matching an icon with an empty name.
    if (std::strncmp(STOR_CurrentIconHeader().name, text, sizeof STOR_CurrentIconHeader().name) == 0 && text[0])
      s.Add(GS_ICONS, -1, k, 0, Format("Icon name, index %d", "Icon-Name, Index %d", k));
  }
  // 3: global events.
  for (int k = 0; k < MAX_GLOBAL_EVENT_DEFS; ++k) {
    const EEP_Command* e = APPL_GetGlobalEvent(k);
    if (!e || e->type != LINE_EVENT) continue;
    int f = EventField(s, *e);
    if (f >= 0) s.Add(GS_GLOBAL_EVENTS, -1, k, f, Format("Global Event, line %d", "Globales Ereignis, Zeile %d", k));
  }
  // Gives null for a page slot that is not in use or has no name, so the lines of such pages are
  // left out of sections 4 and 6.
  auto pageNamed = [](int j) -> const EEP_PageDef* {
    if (!PageSlotInUse(j)) return nullptr;
    const EEP_PageDef* p = APPL_GetPage(j);
    return p && p->header.name[0] ? p : nullptr;
  };
  // 4: local events of the named pages.
  for (int j = 0; j < MAX_DISPLAY_PAGES_WOS; ++j) {
    const EEP_PageDef* p = pageNamed(j);
    if (!p) continue;
    for (int k = 0; k < MAX_COMMANDS_PER_PAGE; ++k) {
      const EEP_Command& e = p->lines[k];
      if (e.type != LINE_EVENT) continue;
      int f = EventField(s, e);
      if (f >= 0)
        s.Add(GS_LOCAL_EVENTS, j, k, f, Format("Local Event, page %d, line %d", "Lokales Ereignis, Seite %d, Zeile %d", j, k));
    }
  }
  // 5: page headers.
  for (int j = 0; j < MAX_DISPLAY_PAGES_WOS; ++j) {
    const EEP_PageDef* p = PageSlotInUse(j) ? APPL_GetPage(j) : nullptr;
    if (p && s.Matches(p->header.name))
      s.Add(GS_PAGE_HEADERS, j, -1, 0, Format("Display Page Header, page %d", "Seitenkopf, Seite %d", j));
  }
  // 6: display elements of the named pages.
  for (int j = 0; j < MAX_DISPLAY_PAGES_WOS; ++j) {
    const EEP_PageDef* p = pageNamed(j);
    if (!p) continue;
    for (int k = 0; k < MAX_COMMANDS_PER_PAGE; ++k) {
      const EEP_Command& e = p->lines[k];
      if (e.type != LINE_DISPLAY) continue;
      char format[MAX_FORMAT_STRING_LEN + 2];
      // The precision limits how much is read, so a format that fills its field without a
      // terminating zero is still copied correctly.
      std::snprintf(format, sizeof format, "%.*s", MAX_FORMAT_STRING_LEN + 1, e.u.displ.format);
      int f = s.Matches(e.u.displ.varName) ? 0 : s.Matches(format) ? 1 : -1;
      if (f >= 0)
        s.Add(GS_DISPLAY_ELEMENTS, j, k, f,
              Format("Display Element, page %d, line %d", "Anzeige-Element, Seite %d, Zeile %d", j, k));
    }
  }
  // 7: the script.
  for (int k = 0, count = GetScriptEditorLineCount(); k < count; ++k) {
    const char* src = GetScriptEditorLine(k);
    if (!s.MatchesScript(src)) continue;
    std::string location = Format("Script sourcecode, line %d", "Script-Quelltext, Zeile %d", k);
    const char* from = src;
    while (*from == ' ' || *from == '\t') ++from;
    if (*from) {
      location.resize(location.size() < 29 ? 29 : location.size(), ' ');
      location += ": ";
      location.append(from, strnlen(from, 200));
    }
    s.Add(GS_SCRIPT, -1, k, 0, location);
  }
  // 8, 9: the CAN simulator's signals and conditional actions.
  for (int k = 0; k < CANSIM_MAX_SIGNALS; ++k) {
    char stimulus[CANSIM_STIMULUS_SIZE + 1];
    std::snprintf(stimulus, sizeof stimulus, "%.*s", CANSIM_STIMULUS_SIZE, CanSim.stimulus[k]);
    if (s.MatchesScript(stimulus))
      s.Add(GS_CANSIM_SIGNALS, -1, k, 0, Format("CAN simulator, signal #%d", "CAN-Simulator, Signal #%d", k + 1));
  }
  for (int k = 0; k < CANSIM_ACTION_LINES; ++k) {
    const CanSim_ActionLine& a = CanSim.actions[k];
    char ifText[sizeof a.ifText + 1], thenText[sizeof a.thenText + 1];
    std::snprintf(ifText, sizeof ifText, "%.*s", int(sizeof a.ifText), a.ifText);
    std::snprintf(thenText, sizeof thenText, "%.*s", int(sizeof a.thenText), a.thenText);
    // The condition may also be the bare event code, which must equal the whole text. As with
    // event lines, the first matching field wins.
    int f = (s.MatchesScript(ifText) || s.IsShortForm(ifText)) ? 0 : s.MatchesScript(thenText) ? 1 : -1;
    if (f >= 0)
      s.Add(GS_CANSIM_ACTIONS, -1, k, f,
            Format("CAN simulator, Conditional Action #%d", "CAN-Simulator, bedingte Aktion #%d", k + 1));
  }

  // Without a hit the user gets a message and the function returns here, so no empty list is
  // opened.
  if (GlobalSearchHitCount == 0) {
    std::snprintf(line, sizeof line,
                  EnglishOrGerman("Didn't find a reference to '%s' .", "Keinen Verweis auf '%s' gefunden ."), text);
    ShowLine(line);
    std::snprintf(line, sizeof line,
                  EnglishOrGerman("No reference found for '%s'\r\n - at least not in the display application.",
                                  "Kein Verweis auf '%s' gefunden\r\n - zumindest nicht in der Display-Applikation."),
                  text);
    Dialogs().MessageBox(line, TranslateString("Vistrel"), MB_OK | MB_ICONINFORMATION, 53);
    return 0;
  }
  if (flags & 1)
    std::snprintf(line, sizeof line, EnglishOrGerman("Found %d reference(s) to '%s'.", "%d Verweis(e) auf '%s' gefunden."),
                  GlobalSearchHitCount, text);
  else
    std::snprintf(line, sizeof line, EnglishOrGerman("Found %d occurrences of '%s'.", "%d Vorkommen von '%s' gefunden."),
                  GlobalSearchHitCount, text);
  ShowLine(line);
  char caption[400];
  std::snprintf(caption, sizeof caption,
                (flags & 1) ? "Refences to variable '%s'" : "Occurrences of string '%s'", text);
  const char* prompt = TranslateString("Select an item, and click 'OK' to go there");
  int help = (flags & 1) ? 53 : 30;
  // Taken before the list opens, so the result stays this search's count even if another search
  // runs while the list is shown.
  int hits = GlobalSearchHitCount;
  if (GlobalSearchWindow.showHitList) {
    GlobalSearchWindow.showHitList(caption, prompt, GlobalSearchList, help);
  } else {
    int chosen = 0;
    std::vector<std::string> items = GlobalSearchList;
    if (Dialogs().SelectFromList(caption, prompt, items, chosen, help) == IDOK) GoToSearchHit(chosen);
  }
  return hits;
}

int GoToSearchHit(int i) {
  // The list can be longer than the records, so both limits are needed: the array's size and the
  // number of hits.
  if (i < 0 || i >= SEARCH_MAX_RECORDED_HITS || i >= GlobalSearchHitCount) return 0;
  // A copy, so the hit stays the same if one of the calls below starts a new search.
  const GlobalSearchHit h = GlobalSearchHits[i];
  const GlobalSearchWindowHooks& w = GlobalSearchWindow;
  // Relies on the two simulator sections being last in the enum. Their target is read back from
  // the location text, not from h.line, so the wording built in RunGlobalTextSearch must stay
  // readable for ParseMessageLocation.
  if (h.section >= GS_CANSIM_SIGNALS) {
    int item = -1, kind = 0;
    if (!ParseMessageLocation(h.location, nullptr, nullptr, &item, nullptr, &kind) || item < 0) return 0;
    if (kind == MSGLOC_CANSIM_SIGNAL) {
      CanSim_ShowWindow();
      CanSim_GoToSignal(item);
      return 2;
    }
    if (kind == MSGLOC_CANSIM_ACTION) {
      CanSim_ShowWindow();
      CanSim_GoToAction(item);
      return 2;
    }
    return 0;
  }
  if (w.focusMainWindow) w.focusMainWindow();
  switch (h.section) {
    case GS_CAN_SIGNALS: {
      // Maps the search's column order to the grid's: SigName is column 4, VarName 0, NodeName 2
      // and MsgName 3. The mask keeps the index within the four entries.
      static const int columns[4] = {4, 0, 2, 3};
      CANdbFileDef d;
      // Asks for the row again because the table may have become shorter since the search; then
      // the grid is left alone.
      if (w.showCdbCell && GetCANdbFileDef(h.line, &d)) w.showCdbCell(h.line + 1, columns[h.field & 3]);
      break;
    }
    case GS_VARIABLES:
      if (w.showVariableCell) w.showVariableCell(h.line + 1, 1);
      break;
    case GS_ICONS:
      if (w.showIconRow) w.showIconRow(h.line + 1);
      break;
    case GS_GLOBAL_EVENTS:
      if (w.showGlobalEventCell) w.showGlobalEventCell(h.line + 1, h.field == 1 ? 2 : 1);
      break;
    case GS_LOCAL_EVENTS:
    case GS_DISPLAY_ELEMENTS:
      // The page must be shown before its line is selected, and both before the cell hooks below,
      // which get only a column and rely on the current page and line.
      ShowPageInEditor(h.page);
      SelectLineInPageGrids(h.line);
      if (h.section == GS_LOCAL_EVENTS && w.showEventLineCell) w.showEventLineCell(h.field == 1 ? 2 : 1);
      // The format (field 1) is in column 6 and the variable name in column 7.
      if (h.section == GS_DISPLAY_ELEMENTS && w.showDisplayLineCell) w.showDisplayLineCell(h.field == 1 ? 6 : 7);
      break;
    case GS_PAGE_HEADERS:
      ShowPageInEditor(h.page);
      if (w.showPageHeaderTab) w.showPageHeaderTab();
      break;
    case GS_SCRIPT:
      ShowScriptEditorLine(h.line, 1);
      break;
    default: return 0;
  }
  return 2;
}
