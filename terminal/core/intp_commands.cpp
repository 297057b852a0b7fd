#include "terminal/core/intp_commands.h"

int INTP_ExecCommands(const char*, int) { return 0; }
