// global_search.h — the global text search over everything the user edits: the CANdb signal table,
// the variable definitions, icons, global and local events, page headers, display elements, the
// script and the CAN simulator's signals and conditional actions. Every hit is listed (the hit list
// and the Errors tab); the first 100 are recorded so that a click on their entry jumps there.
// Rules a caller must know:
// - Flag bit 0 searches the references of a variable: whole names, case-sensitive, never inside a
//   string, and the script (and the simulator) for "display." + name. Bit 2 shows the list at once.
// - The list opens through GlobalSearchWindow.showHitList; without it the dialog service's list is
//   asked modally and the chosen entry is jumped to.
#pragma once
#include <string>
#include <vector>

constexpr int SEARCH_MAX_RECORDED_HITS = 100;

enum GlobalSearchSection {
  GS_CAN_SIGNALS = 0, GS_VARIABLES, GS_ICONS, GS_GLOBAL_EVENTS, GS_LOCAL_EVENTS, GS_PAGE_HEADERS,
  GS_DISPLAY_ELEMENTS, GS_SCRIPT, GS_CANSIM_SIGNALS, GS_CANSIM_ACTIONS
};

struct GlobalSearchHit {
  int section;
  int page;
  int line;        // line, row or index in the section
  int field;       // which text of the item matched
  char location[1024];
};
extern GlobalSearchHit GlobalSearchHits[SEARCH_MAX_RECORDED_HITS];
extern int GlobalSearchHitCount;                       // hits of the last search, recorded or not
extern std::vector<std::string> GlobalSearchList;      // the hit list's entries

// 1 when the pattern occurs in the text under the rule of the flags (see above).
int SearchTextMatches(const char* pattern, const char* text, int flags);
// Searches, lists and reports; returns the number of hits.
int RunGlobalTextSearch(const char* text, int flags);
// Jumps to recorded hit i: 2 when the view moved, 0 otherwise (outside 0..99 or not recorded).
int GoToSearchHit(int i);

// What the main window does for a jump (each may be null).
struct GlobalSearchWindowHooks {
  void (*showHitList)(const char* caption, const char* prompt, const std::vector<std::string>& items,
                      int helpTopic) = nullptr;
  void (*showLogLine)(const char* text) = nullptr;     // the Errors tab
  void (*focusMainWindow)() = nullptr;
  void (*showCdbCell)(int row, int col) = nullptr;      // CANdb tab, SG_CdbSignalTable
  void (*showVariableCell)(int row, int col) = nullptr; // Variables tab, SG_VarDefs
  void (*showIconRow)(int row) = nullptr;               // Icons tab, SG_IconList column 1
  void (*showGlobalEventCell)(int row, int col) = nullptr;
  void (*showEventLineCell)(int col) = nullptr;         // SG_EventLines of the current page
  void (*showDisplayLineCell)(int col) = nullptr;       // SG_DisplayLines of the current page
  void (*showPageHeaderTab)() = nullptr;
};
extern GlobalSearchWindowHooks GlobalSearchWindow;
