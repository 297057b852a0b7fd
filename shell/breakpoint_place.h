// breakpoint_place.h — where the main window shows a fired event or data breakpoint, without the
// window's widgets.
#pragma once

// The place to show: nothing, the Global Events tab, or the event definitions of the current page
// (a page to select first, an event line whose properties to show, the variable grid to repaint).
struct BreakpointPlace {
  enum Tab { NONE = 0, GLOBAL_EVENTS = 1, PAGE_EVENTS = 2 };
  int tab = NONE;
  int globalEvent = -1;
  int page = -1;            // -1 keep the current page
  int line = -1;            // 0..149, -1 none
  bool variablesGrid = false;
};

// The event breakpoint as it stands (nothing while none is set).
BreakpointPlace EventBreakpointPlace();
// A data breakpoint fired in a global event (index 0 or more) or in the page's event line; nothing
// when all three are -1 (another writer than the interpreter).
BreakpointPlace DataBreakpointPlace(int globalEvent, int page, int line);

// BreakpointChangeCounter as the main window last showed it.
extern int BreakpointChangesShown;
