// test_command.h — one line typed into the status line or the test-command window: "help", "run",
// "stop", "print", "sim_rx" (compared by their first characters, any case), or else commands of the
// display interpreter, run as if a display line had executed them.
#pragma once

// 1 when the line was executed, 0 when the main window's change suppression was raised.
int ExecuteTestCommand(const char* line);
