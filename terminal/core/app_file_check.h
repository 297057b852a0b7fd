// app_file_check.h — a look at the text of an application file before the loaded application is
// given up for it: every way an application arrives (the File menu, the start-up, the harness, a
// file written to the data_flash drive) refuses plainly wrong text the same way, with the reason.
#pragma once
#include <cstddef>
#include <string>

// "" when the text can be an application file; else why not: binary data, no record of an
// application at all, or a script section cut off before its end line (wholeFile: the text is the
// whole file, not its first part).
std::string APPL_CheckProgramText(const char* data, size_t size, bool wholeFile = true);
