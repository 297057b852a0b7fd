// global_event_catalog.h — the catalog of ready-made global events without widgets: its functions
// (caption and the event/reaction pairs each one writes), adding one pair to the global table, and
// the catalog's OK.
// Rules a caller must know:
// - A pair already present in a complete slot is not added again; an incomplete slot (an event with
//   a blank text, or a free slot) takes the next pair.
// - OK marks the program modified when it added anything and returns the captions of the
//   functions that found no free slot, so the window can name them.
#pragma once
#include <string>
#include <vector>

struct CatalogPair {
  const char* event;
  const char* reaction;
};
struct CatalogFunction {
  const char* checkBox;
  const char* caption;
  std::vector<CatalogPair> pairs;
};
constexpr int CATALOG_FUNCTION_COUNT = 5;
const std::vector<CatalogFunction>& GlobalEventCatalog();

// 1 when the pair is present afterwards, 0 when no slot was free.
int AddGlobalEvent(const char* event, const char* reaction);

struct CatalogResult {
  int added = 0;                       // pairs written
  std::vector<std::string> notAdded;   // captions of functions with a pair that found no slot
};
// OK with the check boxes' states (in the catalog's order).
CatalogResult GlobalEventCatalogOk(const std::vector<bool>& checked);
// The message naming what was not added; empty when everything was added.
std::string CatalogNotAddedMessage(const CatalogResult& result);
