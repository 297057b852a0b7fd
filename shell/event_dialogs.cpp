/*
 * Builds the text of event definitions and reactions and reads it back, working on strings and
 * list indices without a window. List items carry their code after the last blank; ItemCode
 * extracts it for appending, and FindListItemByCode uses it to find the selection again. The
 * append functions change the caller's text only on success and report through info. Other
 * functions supply the names of variables, pages and script procedures to choose from.
 */
#include "shell/event_dialogs.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "link/host_text.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"

// The order is part of the interface: selections are indices into these tables. An empty item has
// no code, so selecting it adds nothing.
const char* const EventKeyItems[4] = {"Key pressed        kb", "Key down           kd", "Key up             ku", ""};
const char* const EventTimerItems[5] = {"Timer0 over        t0", "Timer1 over        t1", "Timer2 over        t2",
                                        "Timer3 over        t3", ""};
const char* const EventCanItems[5] = {"CAN-Error(severe)  ce", "CAN-Warning        cw", "CAN-Bus-Off        cb",
                                      "CAN-Overflow       co", "CAN-Tx-Error       ct"};
const char* const EventCompareItems[6] = {"== (equal)", "<> (not equal)",     "<  (lower)",
                                          "<= (lower or equal)", ">  (higher)", ">= (higher or equal)"};
const char* const EventOtherItems[2] = {"Entering Page      pe", "Leaving Page(quit) pq"};
const char* const ReactionSwitchItems[6] = {"Goto page             g", "Call page             c",
                                            "return to caller      r", "", "", ""};

namespace {
constexpr int MAX_PIECE = 79;

std::string Tr(const char* text) { return TranslateString(text); }

// A piece of one Add may not be empty nor longer than an item.
bool AppendPiece(std::string& piece, const std::string& text) {
  if (text.empty() || text.size() > MAX_PIECE) return false;
  piece += text;
  return true;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The pieces of a reaction, split at the colons outside quoted page names.
std::vector<std::string> ReactionPieces(const std::string& reaction) {
  // Starts with one piece, so an empty reaction gives one empty piece. g"A:B":r splits into g"A:B"
  // and r.
  std::vector<std::string> pieces(1);
  bool quoted = false;
  for (char c : reaction) {
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) pieces.emplace_back();
    else pieces.back() += c;
  }
  return pieces;
}
}  // namespace

// Takes the text after the last blank: "Timer0 over        t0" gives t0. Items without a blank,
// ending in one, or longer than 79 characters return 0 and leave buffer unchanged.
int GetItemCode(const char* itemText, char* buffer, int size) {
  if (!itemText || !buffer || size <= 0) return 0;
  size_t n = strlen(itemText);
  const char* blank = strrchr(itemText, ' ');
  if (n < 2 || n > MAX_PIECE || !blank || !blank[1]) return 0;
  snprintf(buffer, size, "%s", blank + 1);
  return 1;
}

std::string ItemCode(const std::string& itemText) {
  char code[80];
  return GetItemCode(itemText.c_str(), code, sizeof code) ? std::string(code) : std::string();
}

// Compares only the beginning of text, so "kb13" finds the item with code kb; the first match
// wins. Items without a code are skipped, as an empty code would match any text.
int FindListItemByCode(const std::vector<std::string>& items, const char* text) {
  if (!text) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string code = ItemCode(items[i]);
    if (code.empty() || code.size() > 15) continue;
    if (strncmp(text, code.c_str(), code.size()) == 0) return int(i);
  }
  return -1;
}

std::string CompareOperatorOf(const std::string& operatorItem) {
  std::string op = operatorItem.substr(0, 2);
  // "<  (lower)" yields "< " and is cut to "<", while "<=" keeps both characters.
  if (op.size() == 2 && op[1] == ' ') op.resize(1);
  return op;
}

std::vector<std::string> ItemsOf(const char* const* items, int count) {
  return std::vector<std::string>(items, items + count);
}

// Builds one piece from the selected tab, then joins it with " || " if it fits: "t0" and "t1"
// become "t0 || t1", 8 characters counted against limit. info gets a text on success as well as on
// failure.
int AddEventPiece(std::string& definition, const EventSelection& s, int limit, std::string& info) {
  std::string piece;
  info.clear();
  bool built = false;
  auto appendSelectedCode = [&](const char* const* items, int count, int index) {
    if (index < 0 || index >= count) {
      info = Tr("You must select an item in a list box before you can append it to the definition.");
      return false;
    }
    return AppendPiece(piece, ItemCode(items[index]));
  };
  switch (s.tab) {
    case EVT_TAB_KEY:
      if (s.keyName < 0 || s.keyName >= EVENT_KEY_NAME_COUNT) {
        info = Tr("You must select a key from the list before clicking 'ADD'.");
      } else if (!appendSelectedCode(EventKeyItems, 4, s.keyEvent)) {
        info = Tr("You must select a key-event-type from the list before clicking 'ADD'.");
      } else {
        piece += std::to_string(s.keyName);
        built = true;
      }
      break;
    case EVT_TAB_TIMER: built = appendSelectedCode(EventTimerItems, 5, s.listItem); break;
    case EVT_TAB_CAN: built = appendSelectedCode(EventCanItems, 5, s.listItem); break;
    case EVT_TAB_OTHER: built = appendSelectedCode(EventOtherItems, 2, s.listItem); break;
    case EVT_TAB_COMPARE:
      if (s.compareOperator < 0 || s.compareOperator >= 6) {
        info = Tr("You must select an operator from the list.");
      } else if (s.leftOperand.empty()) {
        info = Tr("The left operand is missing. Select a variable or type a number into the edit field.");
      } else if (s.rightOperand.empty()) {
        info = Tr("The right operand is missing. Type a number into the edit field.");
      } else {
        // The parts are joined inside the conditions: the comma expression adds the operator
        // before the right operand is tested. Operands x and 5 with >= give (x>=5); an operand
        // over 79 characters is refused.
        piece.assign(1, '(');
        if (!AppendPiece(piece, s.leftOperand)) {
          info = Tr("The left operand is missing or invalid.");
        } else if (piece += CompareOperatorOf(EventCompareItems[s.compareOperator]),
                   !AppendPiece(piece, s.rightOperand)) {
          info = Tr("The right operand is missing or invalid.");
        } else {
          piece += ")";
          built = true;
        }
      }
      break;
    default: break;
  }
  if (built) {
    if (definition.size() > 1) piece = " || " + piece;
    if (int(definition.size() + piece.size()) <= limit) {
      definition += piece;
      info = Tr("A new event has been appended.");
      return 1;
    }
    info = Tr("The resulting event definition is too long, the new event has not been appended.");
    return 0;
  }
  if (info.empty()) info = Tr("Could not add an event definition, maybe you didn't select one.");
  return 0;
}

// Only the start of the definition decides, and the first list with a matching code wins. "kb13 ||
// t0" gives the key tab with item 0 and key 13: the letters are skipped and strtol stops at the
// blank. A key number outside the list leaves keyName at its default.
EventPreselect SelectFromDefinition(const char* definition) {
  EventPreselect r;
  if (!definition) return r;
  struct List {
    int tab;
    const char* const* items;
    int count;
  } lists[] = {{EVT_TAB_KEY, EventKeyItems, 4},
               {EVT_TAB_TIMER, EventTimerItems, 5},
               {EVT_TAB_CAN, EventCanItems, 5},
               {EVT_TAB_OTHER, EventOtherItems, 2}};
  for (const List& l : lists) {
    int i = FindListItemByCode(ItemsOf(l.items, l.count), definition);
    if (i < 0) continue;
    r.tab = l.tab;
    r.item = i;
    if (l.tab == EVT_TAB_KEY) {
      const char* p = definition;
      while (*p >= 'a' && *p <= 'z') ++p;
      if (isdigit(static_cast<unsigned char>(*p))) {
        long n = strtol(p, nullptr, 10);
        if (n >= 0 && n < EVENT_KEY_NAME_COUNT) r.keyName = int(n);
      }
    }
    break;
  }
  return r;
}

std::vector<std::string> EventVariableChoices() {
  std::vector<std::string> names{"--none--"};
  int last = 0;
  // Searches from the top for the last variable whose name starts above blank. Number 0 is not
  // tested, because last is then 0 and it is listed anyway.
  for (int n = MAX_NR_OF_VARIABLES - 1; n > 0; --n) {
    const EEP_VarDef* d = VAR_GetDef(n);
    if (d && static_cast<unsigned char>(d->name[0]) > ' ') {
      last = n;
      break;
    }
  }
  // Gaps up to last are kept, so variable n stands at position n + 1 behind "--none--".
  for (int n = 0; n <= last; ++n) {
    const EEP_VarDef* d = VAR_GetDef(n);
    names.emplace_back(d ? std::string(d->name, strnlen(d->name, sizeof d->name)) : std::string());
  }
  return names;
}

std::string EventDefinitionCodes(const std::string& definition) {
  char codes[1024];
  EventNamesToCodes(definition.c_str(), codes, sizeof codes - 1);
  return codes;
}

// ---- event reaction ----

int ReactionLengthLimit() {
  // A reference, so the correction is written back to TerminalConstants: 50 or 200 becomes 128,
  // 100 stays.
  int32_t& limit = TerminalConstants.max_reaction_string_length;
  if (limit < 80 || limit > 128) limit = 128;
  return limit;
}

int AddPageSwitchPiece(std::string& reaction, int command, const std::string& pageName, int limit,
                       std::string& info) {
  info.clear();
  std::string piece;
  bool built = false;
  std::string code = (command >= 0 && command < 6) ? ItemCode(ReactionSwitchItems[command]) : std::string();
  if (code.empty()) {
    info = Tr("You must select a page-switch-command from the list before clicking 'ADD'.");
  } else if (code == "r") {
    built = AppendPiece(piece, code);
  } else if (pageName.empty()) {
    info = Tr("You must select a page from the list before clicking 'ADD'.");
  } else {
    // The comma expression appends the quoted name and yields true, so page Main gives g"Main".
    // Only the command code is held to 79 characters here; the name counts towards limit below.
    built = AppendPiece(piece, code) && (piece += "\"" + pageName + "\"", true);
  }
  if (!built) {
    if (info.empty()) info = Tr("Could not add a command, maybe you didn't select one.");
    return 0;
  }
  // A new goto or call replaces a reaction that is itself a page switch; a return is joined to it.
  std::string target = reaction;
  bool replaced = false;
  // The whole old reaction is dropped, with what was joined to it: c"A":r followed by a goto to B
  // leaves g"B".
  if (code != "r" && target.size() >= 2 && (target[0] == 'g' || target[0] == 'c') && target[1] == '"') {
    target.clear();
    replaced = true;
  }
  // Compares after the clearing above, so the same goto chosen again counts as a replacement and
  // not as a duplicate.
  for (const std::string& p : ReactionPieces(target)) {
    if (p == piece) {
      info = "Could not append " + piece + " ,  it is already in the reaction definition.";
      return 0;
    }
  }
  if (target.size() > 1) piece = ":" + piece;
  if (int(target.size() + piece.size()) > limit) {
    info = Tr("The resulting definition is too long, the new command has not been appended.");
    return 0;
  }
  reaction = target + piece;
  info = replaced ? Tr("The old reaction method has been replaced.") : Tr("A new reaction method has been appended.");
  return 1;
}

namespace {
constexpr uint32_t TYPE_ENCODING_BITS = 0x380000;   // bits 19..21

const ScriptSymbol* ProcedureSymbol(const char* name) {
  const ScriptSymbol* s = FindSymbol(nullptr, 0, name);
  return (s && SymbolIsProcOrFunc(s)) ? s : nullptr;
}

int ParamCountOf(const ScriptSymbol* s) { return s->paramCount < 0 ? 0 : (s->paramCount > 16 ? 16 : s->paramCount); }
}  // namespace

// Makes a call with placeholder arguments: a procedure p with parameters of type 2 and 3 gives
// script.p( 0.0, "" ). An unknown name or one without parameters comes back without parentheses.
std::string BuildScriptCall(const char* name) {
  std::string text = std::string("script.") + (name ? name : "");
  const ScriptSymbol* s = name ? ProcedureSymbol(name) : nullptr;
  if (s && ParamCountOf(s) > 0) {
    text += "( ";
    for (int i = 0; i < ParamCountOf(s); ++i) {
      if (i) text += ", ";
      switch (s->paramTypes[i] & ~TYPE_ENCODING_BITS) {
        case 2: text += "0.0"; break;
        case 3: text += "\"\""; break;
        default: text += "0"; break;
      }
    }
    text += " )";
  }
  return text;
}

std::string ProcedureInfo(const char* name, const char* declaringLine) {
  // The declaring line is returned whole, in upper or lower case alike, but only when proc or func
  // stands at its very start; otherwise the symbol table supplies the text.
  if (declaringLine && (strncasecmp(declaringLine, "proc ", 5) == 0 || strncasecmp(declaringLine, "func ", 5) == 0))
    return declaringLine;
  if (const ScriptSymbol* s = name ? FindSymbol(nullptr, 0, name) : nullptr) {
    std::string text = std::string(ScriptTypeShortName(s->type)) + " " + name;
    if (SymbolIsProcOrFunc(s) && ParamCountOf(s) > 0) {
      text += "( ";
      for (int i = 0; i < ParamCountOf(s); ++i) {
        if (i) text += ", ";
        text += ScriptTypeShortName(s->paramTypes[i]);
      }
      text += " )";
    }
    return text;
  }
  std::string n = name ? name : "";
  return EnglishOrGerman(
      ("No info available about procedure\r\n  '" + n + "'\r\nin the script compiler's symbol table.").c_str(),
      ("Über die Prozedur\r\n  '" + n + "'\r\nliegen noch keine Informationen\r\nvom Script-Compiler vor.").c_str());
}

std::vector<std::string> ScriptProcedureNames() {
  std::vector<std::string> names;
  int it = 0;
  while (const ScriptSymbol* s = NextSymbol(&it)) {
    if ((s->type & SSF_PROC) && !(s->type & SSF_RETURNS)) names.emplace_back(s->name);
  }
  return names;
}

std::vector<std::string> ReactionPageNames() {
  std::vector<std::string> names;
  int count = APPL_GeneralSettings().nr_display_pages;
  if (count > MAX_DISPLAY_PAGES_WOS) count = MAX_DISPLAY_PAGES_WOS;
  for (int p = 0; p < count; ++p) {
    const EEP_PageDef* page = APPL_GetPage(p);
    if (!page) continue;
    const char* name = page->header.name;
    unsigned char first = static_cast<unsigned char>(name[0]);
    // Skips pages whose name is empty or starts with a blank, a control character or 0xFF. A
    // position in the result is therefore not a page number.
    if (first < '!' || first == 0xFF) continue;
    names.emplace_back(name, strnlen(name, sizeof page->header.name));
  }
  return names;
}

ReactionPreselect ParseReactionPreselect(const std::string& reaction) {
  ReactionPreselect r;
  if (reaction.size() >= 7 && strncasecmp(reaction.c_str(), "script.", 7) == 0) {
    r.hasProcedure = true;
    r.procedureText = reaction.substr(7);
  }
  if (reaction.size() >= 2 && reaction[1] == '"' && (reaction[0] == 'g' || reaction[0] == 'c')) {
    r.command = reaction[0] == 'g' ? 0 : 1;
    // The closing quote and anything after it stay in: g"Main" gives Main". LastNameBeginningText
    // suits such text, since it looks for a name at its start.
    r.pageText = reaction.substr(2);
  }
  return r;
}

// Empty names are skipped because they begin any text. Of several matches the last in the list
// wins: with Main and Main2 in this order, the text Main2" gives 1.
int LastNameBeginningText(const std::vector<std::string>& names, const std::string& text) {
  int found = -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty() && StartsWith(text, names[i])) found = int(i);
  return found;
}

// The reverse test, for names that start with the text. An empty prefix fits any name, so the last
// index is returned, or -1 for an empty list.
int LastNameWithPrefix(const std::vector<std::string>& names, const std::string& prefix) {
  int found = -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (StartsWith(names[i], prefix)) found = int(i);
  return found;
}

std::string StripTrailingBlanksOf(const std::string& text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  return text.substr(0, n);
}
