// Links every object of the simulated terminal and the headless services below it, and nothing of
// the tool's shell or emulator. A call from below into the window side fails this link, so the
// dependency direction holds by build rather than by review.
#include "terminal/core/terminal_start.h"

int main() { return TerminalTerminating; }
