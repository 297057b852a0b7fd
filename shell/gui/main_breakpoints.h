// main_breakpoints.h — the main window shows where an event or data breakpoint fired and repaints the
// event grids when the breakpoint marks changed.
#pragma once

struct MainTimerHooks;
struct BreakpointPlace;

void MainForm_ShowBreakpointPlace(const BreakpointPlace& place);
void MainForm_ShowEventBreakpoint();
void MainForm_ShowDataBreakpointLocation(int globalEvent, int page, int line);
void MainForm_RepaintEventGrids();   // and remembers the breakpoint change counter as shown
// Puts the functions above (and the transfer item of the status bar) into the main timer's hooks.
void MainBreakpoints_AddHooks(MainTimerHooks& hooks);
