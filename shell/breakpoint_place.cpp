#include "shell/breakpoint_place.h"

#include "terminal/host/sim_host.h"

int BreakpointChangesShown;

namespace {
int EventLine(int line) { return line >= 0 && line < 150 ? line : -1; }
}  // namespace

BreakpointPlace EventBreakpointPlace() {
  BreakpointPlace p;
  if (EventBreakpoint.state == 0) return p;
  if (EventBreakpoint.page < 0) {
    p.tab = BreakpointPlace::GLOBAL_EVENTS;
    p.globalEvent = EventBreakpoint.event;
  } else {
    p.tab = BreakpointPlace::PAGE_EVENTS;
    p.line = EventLine(EventBreakpoint.event);
  }
  return p;
}

BreakpointPlace DataBreakpointPlace(int globalEvent, int page, int line) {
  BreakpointPlace p;
  // Written outside the events and page lines (the script, a reception, a web page): no grid shows it.
  if (globalEvent < 0 && page < 0 && line < 0) return p;
  if (globalEvent >= 0) {
    p.tab = BreakpointPlace::GLOBAL_EVENTS;
    p.globalEvent = globalEvent;
    return p;
  }
  p.tab = BreakpointPlace::PAGE_EVENTS;
  p.page = page >= 0 ? page : -1;
  p.line = EventLine(line);
  p.variablesGrid = true;
  return p;
}
