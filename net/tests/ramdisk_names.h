// ramdisk_names.h — the names of the files on the simulated ramdisk, for the web tests that upload.
#pragma once
#include <string>
#include <vector>

#include "terminal/core/drive_files.h"

inline std::vector<std::string> RamdiskNames() {
  std::vector<std::string> names;
  PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  if (PFS_OpenDir(&fcb, "ramdisk/*.*") != 0) return names;
  tDirEntry e;
  for (int guard = 0; guard < 200 && PFS_ReadDir(&fcb, &e) == 0; ++guard)
    if (!(e.attributes & 0x10)) names.push_back(e.name);   // not the way up
  PFS_CloseDir(&fcb);
  return names;
}
