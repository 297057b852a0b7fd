// event_dialogs.h — what the event definition and event reaction dialogs do with their texts,
// without the windows: the list items and their codes, joining a new piece to a definition or a
// reaction within the target's length limit, finding what to preselect from an existing text, and
// the script calls with placeholder arguments.
// Rules for callers:
// - The code of a list item is the text after its last blank; only items of 2 to 79 characters
//   that contain a blank have one.
// - Information texts come back translated (TranslateString).
#pragma once
#include <string>
#include <vector>

// ---- list items ----
extern const char* const EventKeyItems[4];        // kb kd ku and a blank item
extern const char* const EventTimerItems[5];      // t0..t3 and a blank item
extern const char* const EventCanItems[5];        // ce cw cb co ct
extern const char* const EventCompareItems[6];
extern const char* const EventOtherItems[2];      // pe pq
extern const char* const ReactionSwitchItems[6];  // g c r and three blank items
constexpr int EVENT_KEY_NAME_COUNT = 16;          // F1..F16

int GetItemCode(const char* itemText, char* buffer, int size);   // 1 and the code, else 0
std::string ItemCode(const std::string& itemText);               // "" without a code
// Index of the first item whose code (at most 15 characters) begins text, or -1.
int FindListItemByCode(const std::vector<std::string>& items, const char* text);
std::string CompareOperatorOf(const std::string& operatorItem);  // "==", "<", ...
std::vector<std::string> ItemsOf(const char* const* items, int count);

// ---- event definition ----
enum EventTab { EVT_TAB_KEY = 0, EVT_TAB_TIMER, EVT_TAB_CAN, EVT_TAB_COMPARE, EVT_TAB_OTHER };

// What the dialog shows selected; -1 = no selection.
struct EventSelection {
  int tab = EVT_TAB_KEY;
  int keyEvent = -1, keyName = -1;
  int listItem = -1;      // the timer, CAN or other list of the active tab
  int compareOperator = -1;
  std::string leftOperand, rightOperand;
};

// One Add: builds the piece of the active tab and appends it to definition (joined by " || " when
// the definition holds more than one character) when the result stays within limit characters.
// Returns 1 when appended; info receives the explanation either way.
int AddEventPiece(std::string& definition, const EventSelection& selection, int limit, std::string& info);

// What an existing definition preselects: the tab, the list item and for key events the key name.
// The result's tab is -1 when no list matched (a comparison, for example).
struct EventPreselect {
  int tab = -1;
  int item = -1;
  int keyName = -1;
};
EventPreselect SelectFromDefinition(const char* definition);

// The variable choices: "--none--", then the names from variable 0 up to the last named one.
std::vector<std::string> EventVariableChoices();
// The definition as the dialog takes it: long event names turned into their codes.
std::string EventDefinitionCodes(const std::string& definition);

// ---- event reaction ----
// The reaction limit as the dialog uses it: a max_reaction_string_length below 80 or above 128 is
// set to 128 in the terminal constants themselves.
int ReactionLengthLimit();

// One Add on the page-switch tab: command is the index of the switch list (-1 none), pageName the
// chosen page. A goto or call replaces a reaction that is a page switch; other pieces are joined by
// ":". Returns 1 when the reaction changed.
int AddPageSwitchPiece(std::string& reaction, int command, const std::string& pageName, int limit,
                       std::string& info);

// "script.name", with "( a, b )" placeholders when the symbol table knows the procedure's parameters.
std::string BuildScriptCall(const char* name);
// The information shown for a procedure: its declaring line when that starts with "proc " or
// "func ", else its declaration from the symbol table, else a note that nothing is known.
std::string ProcedureInfo(const char* name, const char* declaringLine);
// Procedures of the compiled script (not functions), in symbol-table order.
std::vector<std::string> ScriptProcedureNames();
// Names of the pages 0 .. nr_display_pages-1 that have a name.
std::vector<std::string> ReactionPageNames();

struct ReactionPreselect {
  int command = -1;            // 0 goto, 1 call, -1 none
  std::string pageText;        // the text after g" or c"
  bool hasProcedure = false;
  std::string procedureText;   // the text after "script."
};
ReactionPreselect ParseReactionPreselect(const std::string& reaction);
// The last of names that text begins (pages) or that begin with text (procedures); -1 none.
int LastNameBeginningText(const std::vector<std::string>& names, const std::string& text);
int LastNameWithPrefix(const std::vector<std::string>& names, const std::string& prefix);
std::string StripTrailingBlanksOf(const std::string& text);
