// app_loading.h — opening an application file the way the user does: the file is checked first,
// then loaded through the terminal's reset; when the new file cannot be loaded, the user is told
// why and the application that was loaded before is loaded again, so a wrong file never leaves
// the simulator empty.
#pragma once
#include <cstddef>
#include <string>

// "" when the path names a readable, non-empty regular file; else why it cannot be an application.
std::string AppLoad_CheckFile(const std::string& path);

// A look at the text before the loaded application is given up: "" when it can be an application
// file; else why not: binary data, no record of an application at all, or a script section that
// is cut off before its end line (a file that was not written to its end).
std::string AppLoad_CheckText(const char* data, size_t size, bool wholeFile = true);

// Loads path as the application; the terminal is left stopped. false with the reason in error
// (one line, the file named) when it failed; the previous application is then loaded again.
bool AppLoad_Open(const std::string& path, std::string* error);

// "Loaded <file>", followed by what the load dropped or cut at a limit of the tables ("; " and one
// report line per kind), so the user sees it where the load's result is told.
std::string AppLoad_LoadedText(const std::string& path);

// The status-line text after the start-up's load: "Loaded <file>" or why there is no application.
std::string AppLoad_StartupStatus(const std::string& requestedFile, bool* failed);
