// Drive paths come from scripts, application files and the file-transfer peers: any path must name
// a file inside its drive's folder or be refused, and listing, opening, creating and deleting with
// it must stay inside the drives. The PC drives point into a scratch folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/core/drive_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static std::string root;
  if (!ready) {
    char tmpl[] = "/tmp/vistrel_drive_fuzzXXXXXX";
    root = mkdtemp(tmpl) ? tmpl : "/tmp";
    for (const char* sub : {"/f", "/a", "/c"}) mkdir((root + sub).c_str(), 0700);
    PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (root + "/f").c_str());
    PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/a").c_str());
    PFS_SetFolder(PFS_DRIVE_MEMORY_CARD, (root + "/c").c_str());
    PFS_SetMemoryCardOption(1);
    FlashMan_Init(0);
    ready = true;
  }
  if (size < 1 || size > 300) return 0;
  int op = data[0];
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  if (path.rfind("data_flash", 0) == 0 || PFS_GetDriveType(path.c_str(), nullptr) == PFS_DRIVE_DATA_FLASH ||
      PFS_GetDriveType(path.c_str(), nullptr) >= PFS_DRIVE_SERIAL1)
    return 0;   // the application itself and the serial ports are not files
  char pc[300];
  PFS_MakePcPath(path.c_str(), PFS_DRIVE_MEMORY_CARD, pc, int(op % 2 ? sizeof pc : 40));
  if (pc[0]) {
    const char* name = pc + root.size() + 3;   // behind "<root>/c/"
    if (std::strncmp(pc, root.c_str(), root.size()) != 0 || std::strlen(pc) <= root.size() + 3 ||
        std::strchr(name, '/') || std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0)
      __builtin_trap();
  }
  static PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  switch (op % 5) {
    case 0:
      if (PFS_Create(&fcb, path.c_str(), 64) == 0) PFS_Write(&fcb, data, int(size));
      break;
    case 1:
      if (PFS_Open(&fcb, path.c_str(), PFS_O_TEXT) == 0) {
        uint8_t buf[64];
        PFS_Read(&fcb, buf, sizeof buf);
      }
      break;
    case 2:
      if (PFS_OpenDir(&fcb, path.c_str()) == 0) {
        tDirEntry e;
        for (int i = 0; i < 20 && PFS_ReadDir(&fcb, &e) == 0; ++i) {
        }
        PFS_CloseDir(&fcb);
      }
      break;
    case 3: PFS_Delete(path.c_str(), -1); break;
    default: PFS_GetDriveType(path.c_str(), nullptr); break;
  }
  PFS_Close(&fcb);
  return 0;
}
