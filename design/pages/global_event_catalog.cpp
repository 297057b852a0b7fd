/*
 * Offers a fixed list of ready-made event/reaction pairs and writes the chosen ones into the
 * global event table. AddPair does the table work for both entry points: it looks for the pair
 * first and otherwise fills the first incomplete slot. GlobalEventCatalogOk runs it for the pairs
 * of each checked function and gathers the count and the captions that found no room, which
 * CatalogNotAddedMessage then turns into text.
 */
#include "design/pages/global_event_catalog.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

namespace {

// A text that is empty or begins with a blank or control character counts as missing. The unsigned
// cast keeps characters from 0x80 up from comparing as negative where char is signed.
bool Starts(const char* text) { return static_cast<unsigned char>(text[0]) > ' '; }

bool Complete(const EEP_Command& e) {
  return e.type == LINE_EVENT && Starts(e.u.evt.event) && Starts(e.u.evt.reaction);
}

// 1 present, 2 written, 0 no slot.
int AddPair(const char* event, const char* reaction) {
  int slots = TerminalConstants.max_global_events;
  if (slots > MAX_GLOBAL_EVENT_DEFS) slots = MAX_GLOBAL_EVENT_DEFS;
  int free = -1;
  for (int i = 0; i < slots; ++i) {
    const EEP_Command& e = *APPL_GetGlobalEvent(i);
    // The scan goes on after a gap is found, because the same pair may sit behind it: with slot 0
    // incomplete and the pair in slot 3, the answer is 1 and slot 0 stays as it is.
    if (Complete(e)) {
      if (std::strcmp(e.u.evt.event, event) == 0 && std::strcmp(e.u.evt.reaction, reaction) == 0) return 1;
    } else if (free < 0) {
      free = i;
    }
  }
  if (free < 0) return 0;
  EEP_Command& e = *APPL_GetGlobalEvent(free);
  // An incomplete slot may still hold one of its two texts or another type, so it is cleared
  // before it is filled.
  std::memset(&e, 0, sizeof e);
  e.type = LINE_EVENT;
  std::snprintf(e.u.evt.event, sizeof e.u.evt.event, "%.128s", event);
  std::snprintf(e.u.evt.reaction, sizeof e.u.evt.reaction, "%.128s", reaction);
  return 2;
}

}  // namespace

const std::vector<CatalogFunction>& GlobalEventCatalog() {
  static const std::vector<CatalogFunction> catalog = {
      {"Chk_PrevPageOnKnobLeft", "Switch to previous / next display page by turning the rotary knob, page-by-page",
       {{"rot.l && (pn>0)", "g(pn-1)"}, {"rot.r && (pn<(pcnt-1))", "g(pn+1)"}}},
      {"Chk_Page1OnF1",
       "Switch to display page nr. \"1\" when F1 is pressed (page \"0\" should be reserved for a logo, etc)",
       {{"kb0", "g(1)"}}},
      {"Chk_SelectPageWithF2F3", "Switch to previous / next display page with the function keys F2 and F3",
       {{"kb1 && (pn>1)", "g(pn-1)"}, {"kb2 && (pn<(pcnt-1))", "g(pn+1)"}}},
      {"Chk_CanErrorPageOnBusOff", "Switch to a page named \"CanError\" if the CAN controller goes \"BUS-OFF\"",
       {{"cb", "g\"CanError\""}}},
      {"Chk_SaveCurrentPageNumber", "Save number of current display page in non-volatile variable \" nv[0] \"",
       {{"pe && (pn>0)", "@nv[0]=pn : nvs"}}},
  };
  return catalog;
}

int AddGlobalEvent(const char* event, const char* reaction) { return AddPair(event, reaction) ? 1 : 0; }

CatalogResult GlobalEventCatalogOk(const std::vector<bool>& checked) {
  CatalogResult result;
  const auto& catalog = GlobalEventCatalog();
  // A state list shorter than the catalog leaves the remaining functions unchecked.
  for (size_t f = 0; f < catalog.size() && f < checked.size(); ++f) {
    if (!checked[f]) continue;
    bool missing = false;
    for (const CatalogPair& p : catalog[f].pairs) {
      int r = AddPair(p.event, p.reaction);
      // Pairs already present return 1 and are not counted, so an OK that finds everything in
      // place does not mark the program modified.
      if (r == 2) ++result.added;
      if (r == 0) missing = true;
    }
    // A function can be written in part: with one free slot left, a function of two new pairs adds
    // 1 to the count and is still named here, once.
    if (missing) result.notAdded.push_back(TranslateString(catalog[f].caption));
  }
  if (result.added) MarkProgramModified();
  return result;
}

std::string CatalogNotAddedMessage(const CatalogResult& result) {
  if (result.notAdded.empty()) return {};
  std::string text = TranslateString("No free global event for:");
  for (const std::string& caption : result.notAdded) text += "\n- " + caption;
  return text;
}
