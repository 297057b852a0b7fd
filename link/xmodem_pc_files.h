// xmodem_pc_files.h — the file-access callback of the tool's file-transfer session over one PC folder.
// Every name the session hands over (also names sent by the peer) is taken as a base name inside the
// folder: separators, drive colons, "." and ".." and control characters are refused with -17.
// A listing shows each regular file and folder; a name longer than a directory entry's 15 characters
// is listed shortened and cannot be opened under that shortened name.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct XMODEM_PcFiles {
  std::string folder;
  bool noOverwrite = false;   // create refuses an existing file with -12
  std::FILE* file = nullptr;
  std::vector<std::string> listing;
  size_t next = 0;
};

int XMODEM_PcFileAccess(void* user, int op, int n, void* data);   // user: XMODEM_PcFiles
bool XMODEM_PcNameAllowed(const char* name);
