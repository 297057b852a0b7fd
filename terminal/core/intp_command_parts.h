// intp_command_parts.h — what the command files of the display language share (intp_commands.cpp,
// intp_draw_commands.cpp, intp_page_commands.cpp): how a command ended, the dry-run test, the
// argument helpers and the handlers the dispatch calls. Not for other callers.
#pragma once
#include <cstdint>

namespace intp {
constexpr int kMaxCommands = 1000, kCallStackDepth = 8;
constexpr int kErrSyntax = 2, kErrUnknownCommand = 2, kErrMissingArgument = 3, kErrUnknownComponent = 19, kErrReadOnly = 91,
              kErrConflict = 121, kErrBadPointer = 22;

enum Outcome { kHandled, kNotHandled, kEndLine };

bool DryRun(int options);
bool Running();
// Nothing but the command's end stands where a value is due.
bool ValueMissing();
// A command whose value is missing does nothing and says so (not while the tool renders pages).
Outcome MissingArgument();
// ", expr" at the cursor, else fallback.
int32_t ArgOr(int32_t fallback);
// Something was drawn: the changed area grows.
void Drew();
// "= expr" into *target (not in a dry run).
Outcome ValueCommand(int32_t* target, int options);

// Drawing (intp_draw_commands.cpp).
Outcome Zoom();
Outcome Colours();
Outcome IconCommand(int options);
Outcome Draw(char kind, int options);
Outcome ClearScreen();
Outcome PrintAt(int options);
Outcome Gradient(int options);

// Pages (intp_page_commands.cpp): the page calls to return from, and the commands that switch pages.
extern int callDepth;
Outcome PageReturn(int options);
Outcome PageScan(int options);
Outcome GotoGroup(int options);
}  // namespace intp
