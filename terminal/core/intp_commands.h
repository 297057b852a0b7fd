// intp_commands.h — the display interpreter's command lines.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int INTP_ExecCommands(const char* text, int options);
