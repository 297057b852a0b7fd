// adapter_library.h — finding and loading a CAN adapter maker's shared library at run time, and
// starting a maker's control program.
// A library named NAME is the file "libNAME.so", looked for in this order: the adapter folder of the
// settings (an absolute path; a relative one is ignored), "adapters/" beside the executable, then the
// system library path. The working directory is never searched: a library or program is always
// opened by an absolute path, and the system path is only used as the dynamic loader's own search
// when that search cannot reach the working directory.
#pragma once
#include <string>

// The adapter folder of the settings (empty = none).
void AdapterLib_SetFolder(const char* folder);
const std::string& AdapterLib_Folder();

// dlopen(RTLD_NOW | RTLD_LOCAL) of libNAME.so; null when none of the places holds a loadable file.
void* AdapterLib_Open(const char* name);
void  AdapterLib_Close(void* handle);
void* AdapterLib_Symbol(void* handle, const char* name);   // null when missing or no handle

// The absolute path of program NAME in the adapter folder or an absolute entry of PATH; empty
// when there is none.
std::string AdapterLib_FindProgram(const char* name);
// Starts the program with the given arguments (no shell) and lets it run; 1 when it started.
int AdapterLib_StartProgram(const std::string& path, const char* const* args);
