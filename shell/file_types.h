// file_types.h — linking a file name extension with the tool on the desktop: a per-user desktop
// entry that opens files with the tool and a MIME type for the extension, both under
// $XDG_DATA_HOME (else ~/.local/share). The desktop's caches are refreshed when their tools exist.
#pragma once
#include <string>

// Extension with its dot (".rxb"), type name ("RxbTerminal"), description, icon index (above 0 is
// appended to the icon as ",N"), executable path. 1 when every file was written, else 0.
int RegisterFileType(const char* extension, const char* typeName, const char* description, int iconIndex,
                     const char* executablePath);

// Where the files go: <data home>/applications/<name> and <data home>/mime/packages/<name>.
std::string FileTypes_DesktopEntryPath(const char* typeName);
std::string FileTypes_MimePackagePath(const char* typeName);
std::string FileTypes_MimeType(const char* typeName);   // "application/x-<type name in lower case>"
