// file_path.h — paths as the application files write them. Names from application files and the
// terminal's drives may use '\' as a separator; the file layer accepts both and uses '/' on disk.
#pragma once
#include <cstdio>
#include <string>

std::string Plat_NativePath(const char* path);        // every '\' becomes '/'
FILE*       Plat_FileOpen(const char* path, const char* mode);   // regular files only, also for writing (safe_file.h)
bool        Plat_FileExists(const char* path);
std::string Plat_FileNameOnly(const char* path);      // behind the last separator of either kind
std::string Plat_FileExtension(const char* path);     // behind the last '.', without it; "" when none
std::string Plat_ExecutableDir();                     // folder of the running program
