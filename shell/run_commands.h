// run_commands.h — Run, Stop, Reset and the mode panel's click: which steps each command takes on
// the simulated terminal, its script, its display, the beeper and the breakpoints, in their order.
// GUI thread only. The window calls these and then refreshes its tabs and the emulator window.
#pragma once

void RunCommand();
void StopCommand();
void ResetCommand();
void ModePanelCommand();
// Simulated shut-down with a reason (0x10000 power loss, 0x20000 operator, 0x40000 temperature).
int  SimulateSystemShutdown(int reason);
