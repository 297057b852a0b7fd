#include "terminal/core/drive_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/serial/serial_port1.h"
#include "platform/safe_file.h"
#include "platform/user_folders.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/script_events.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/host/sim_host.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/system/bios.h"
#include "terminal/system/device_io.h"
#include "terminal/system/serial_port.h"

namespace {
struct PFS_DriveRow {
  char name[16];
  int32_t type;
  int32_t kind;
};

constexpr PFS_DriveRow kDrives[] = {
    {"data_flash", PFS_DRIVE_DATA_FLASH, 0x100}, {"font_flash", PFS_DRIVE_FONT_FLASH, 0x100},
    {"audio_flash", PFS_DRIVE_AUDIO_FLASH, 0x100}, {"memory_card", PFS_DRIVE_MEMORY_CARD, 0x100},
    {"ramdisk", PFS_DRIVE_RAMDISK, 0x100}, {"serial1", PFS_DRIVE_SERIAL1, 0x200},
    {"serial2", PFS_DRIVE_SERIAL2, 0x200},
};
constexpr int kDriveCount = int(sizeof kDrives / sizeof kDrives[0]);

char folders[3][256];
bool foldersSet;
int memoryCardOption;
char errorText[32];

int FolderIndex(int type) {
  switch (type) {
    case PFS_DRIVE_FONT_FLASH: return 0;
    case PFS_DRIVE_AUDIO_FLASH: return 1;
    case PFS_DRIVE_MEMORY_CARD: return 2;
    default: return -1;
  }
}

void DefaultFolders() {
  if (foldersSet) return;
  foldersSet = true;
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') base = xdg;
  else if (home && home[0]) base = std::string(home) + "/.local/share";
  else base = Plat_PrivateTmpDir();   // never a folder of the shared /tmp that anyone could have made
  if (base.empty()) base = "/nonexistent";
  base += "/vistrel/";
  const char* names[3] = {"fonts", "audio", "sim_mc"};
  for (int i = 0; i < 3; ++i) std::snprintf(folders[i], sizeof folders[i], "%s%s", base.c_str(), names[i]);
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The tool's Options switch when it offers one, else what PFS_SetMemoryCardOption set.
bool CardInserted() {
  return SimHostService.memoryCardInserted ? SimHostService.memoryCardInserted() != 0 : memoryCardOption != 0;
}

// The card's folder is made when the card is first used, so that a fresh user's card works at once.
void MakeCardFolder() {
  std::error_code ec;
  std::filesystem::create_directories(PFS_GetFolder(PFS_DRIVE_MEMORY_CARD), ec);
}

// The drive a path names by its first part, without looking at its extension.
int NamedDrive(const char* path) {
  const char* p = path ? path : "";
  if (*p == '/') ++p;
  if (*p == '\\') ++p;
  for (const auto& row : kDrives)
    if (STR_CompareNoCaseN(p, row.name, int(std::strlen(row.name))) == 0) return row.type;
  return PFS_DRIVE_UNKNOWN;
}

// The file name a path asks for: nullptr when it is not a plain name inside the drive.
// Deletes every file of a flash drive whose name matches a pattern with '*' or '?': 0 when at
// least one was deleted, -11 when none matched.
int DeleteMatchingFlashFiles(int drive, const char* pattern) {
  int deleted = 0;
  // Each round deletes the first match; the drive holds far fewer entries than this bound.
  for (int round = 0; round < 100000; ++round) {
    uint8_t* e = FlashMan_FindEntry(drive, pattern, nullptr, nullptr);
    if (!e) break;
    if (!FlashMan_DeleteEntry(drive, e)) return PFS_IO_ERROR;
    ++deleted;
  }
  return deleted ? 0 : PFS_FILE_NOT_FOUND;
}

// Deletes every plain file of a PC folder whose name matches the pattern ("*.*" all of them, as
// formatting the drive would leave it): not folders, links or the hidden files the drive never
// lists. 0, or -11 when a pattern other than "*.*" matched nothing, -3 when a file stays.
int DeleteMatchingPcFiles(const char* pcPattern, bool all) {
  std::string folder(pcPattern);
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
  std::vector<std::string> files;
  DirSearch search;
  if (DirSearch_First(&search, pcPattern, 0))
    while (DirSearch_Next(&search)) {
      if (search.name[0] == '.') continue;
      std::string full = folder + search.name;
      struct stat st;
      if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(full);
    }
  DirSearch_Close(&search);
  int result = files.empty() && !all ? PFS_FILE_NOT_FOUND : 0;
  for (const std::string& f : files)
    if (!BufFile_Delete(f.c_str())) result = PFS_IO_ERROR;
  return result;
}

const char* PlainName(const char* path) {
  if (!path) return nullptr;
  const char* p = path;
  if (*p == '/') ++p;
  if (*p == '\\') ++p;
  for (const auto& row : kDrives) {
    int len = int(std::strlen(row.name));
    if (STR_CompareNoCaseN(p, row.name, len) == 0) {
      const char* sep = p;
      while (*sep && !IsSep(*sep)) ++sep;
      if (*sep) p = sep + 1;
      break;
    }
  }
  if (!*p || std::strcmp(p, ".") == 0 || std::strcmp(p, "..") == 0) return nullptr;
  for (const char* q = p; *q; ++q)
    if (IsSep(*q) || uint8_t(*q) < 32) return nullptr;
  return p;
}

// A file that is a link must still resolve inside its folder.
bool StaysInFolder(const char* folder, const char* file) {
  struct stat st;
  if (lstat(file, &st) != 0) return true;   // a new file is created by name inside the folder
  if (!S_ISLNK(st.st_mode)) return true;
  char realFolder[PATH_MAX], realFile[PATH_MAX];
  if (!realpath(folder, realFolder) || !realpath(file, realFile)) return false;
  size_t n = std::strlen(realFolder);
  return std::strncmp(realFolder, realFile, n) == 0 && realFile[n] == '/';
}

void FillFromClock(tDirEntry* e) {
  BIOS_ReadRtc(0);
  BIOS_ReadRtcDate(0);
  e->year = BIOS_Clock.year;
  e->month = BIOS_Clock.month;
  e->mday = BIOS_Clock.day;
  e->hour = BIOS_Clock.hour;
  e->min = BIOS_Clock.minute;
  e->sec = BIOS_Clock.second;
}

int FlashError() {
  int e = FlashMan_GetLastError();
  return e < 0 ? e : -1;
}

void StoreFileName(PFS_FileCtrlBlock* fcb, const char* path) {
  std::strncpy(fcb->fileName, STR_FileNameFromPath(path ? path : ""), 80);
  fcb->fileName[80] = 0;
}

// The ramdisk's directory keeps a name of 8 characters and an extension of 3 (split at the last
// '.'): a longer name or pattern would be cut into the name of another file, so it is refused (false,
// with a log line) rather than merged with that file.
constexpr int kFlashBaseMax = 8, kFlashExtMax = 3;

bool SplitFlashName(const char* name, char* base, char* ext) {
  const char* dot = std::strrchr(name, '.');
  size_t baseLen = dot ? size_t(dot - name) : std::strlen(name);
  size_t extLen = dot ? std::strlen(dot + 1) : 0;
  if (baseLen > size_t(kFlashBaseMax) || extLen > size_t(kFlashExtMax)) {
    LogMessage(LOG_WARNING, "ramdisk: \"%.80s\" is refused: the ramdisk keeps names of at most %d characters "
               "with an extension of at most %d .", name, kFlashBaseMax, kFlashExtMax);
    return false;
  }
  std::memcpy(base, name, baseLen);
  base[baseLen] = 0;
  std::memcpy(ext, dot ? dot + 1 : "", extLen);
  ext[extLen] = 0;
  return true;
}

// A name of the ramdisk as its directory keeps it ("name.ext"), or nullptr (logged) when it does not fit.
const char* FlashLookupName(const char* name, char (&out)[16]) {
  char base[kFlashBaseMax + 1], ext[kFlashExtMax + 1];
  if (!SplitFlashName(name, base, ext)) return nullptr;
  std::snprintf(out, sizeof out, "%s.%s", base, ext);
  return out;
}

bool WriteAccess(int flags) { return (flags & 3) != 0; }

// An existing ramdisk file opened for writing gets the room a new file gets: its bytes move into a
// fresh entry (the old one is deleted), so that writes past its old end fit. The move happens only
// when the fresh entry is sure to hold them; otherwise the file stays as it was and the open fails (-8).
int ReopenFlashFileForWriting(PFS_FileCtrlBlock* fcb, uint8_t* entry, const char* base, const char* ext) {
  const int drive = PFS_FlashDriveNumber(PFS_DRIVE_RAMDISK);
  FlashManDirEntry old = FlashMan_ReadEntry(entry);
  if (old.attributes & 0x01) return PFS_ACCESS_VIOLATION;   // read-only
  if (old.size < 0) return PFS_ACCESS_VIOLATION;             // still being written by another block
  const uint8_t* data = entry + 32;
  std::string bytes(reinterpret_cast<const char*>(data), size_t(old.size));
  const uint8_t* freeSlot = FlashMan_FindEntry(drive, nullptr, nullptr, nullptr);
  const bool last = freeSlot == entry + old.distance;
  int64_t freeBytes = int64_t(FlashMan_GetFreeSpace(drive, nullptr)) * 1024 + (last ? int64_t(old.distance) : 0);
  // A new file takes the free kilobytes less 65,535 bytes and needs 16 KB; one kilobyte of margin
  // covers the rounding of the free space to kilobytes.
  int64_t room = freeBytes - 1024 - 65535;
  if (room < 16384 || room < int64_t(bytes.size()) + 1) {
    LogMessage(LOG_WARNING, "ramdisk: %s.%s is not opened for writing: the ramdisk has no room to grow it .", base, ext);
    return PFS_DISK_FULL;
  }
  if (!FlashMan(drive, base, ext, FM_TRUNC | FM_WRITE1, &fcb->flashFile, 0)) return FlashError();
  for (size_t done = 0; done < bytes.size();) {
    int piece = int(bytes.size() - done > 32768 ? 32768 : bytes.size() - done);
    if (FlashMan_WriteBlock(&fcb->flashFile, bytes.data() + done, piece) != piece) {
      FlashMan_Close(&fcb->flashFile);
      return FlashError();
    }
    done += size_t(piece);
  }
  return 0;
}

int OpenFlashFile(PFS_FileCtrlBlock* fcb, const char* name, int flags) {
  char base[kFlashBaseMax + 1], ext[kFlashExtMax + 1];
  if (!SplitFlashName(name, base, ext)) return PFS_ILLEGAL_NAME;
  if (!FlashMan_GetDriveInfo(3)) return FlashError();
  const int drive = PFS_FlashDriveNumber(PFS_DRIVE_RAMDISK);
  // The flash file manager has flags of its own (its 0x800 means "fail when the file exists", its
  // 0x100 on an existing file "delete it"): the caller's flags are carried out here.
  if (WriteAccess(flags)) {
    uint8_t* entry = FlashMan_FindEntry(drive, base, ext, nullptr);
    if (entry && !(flags & PFS_O_TRUNC)) {
      int r = ReopenFlashFileForWriting(fcb, entry, base, ext);
      if (r < 0) return r;
    } else {
      if (!entry && !(flags & PFS_O_CREAT)) return PFS_FILE_NOT_FOUND;
      if (!FlashMan(drive, base, ext, FM_CREATE | FM_TRUNC | FM_WRITE1, &fcb->flashFile, 0)) return FlashError();
    }
    // Writing goes on behind what the file holds with append, else over it from its start.
    if (!(flags & PFS_O_APPEND)) FlashMan_Seek(&fcb->flashFile, 0);
  } else if (!FlashMan(drive, base, ext, 0, &fcb->flashFile, fcb->size)) {
    return FlashError();
  }
  fcb->isOpen = 1;
  fcb->size = FlashMan_GetSize(&fcb->flashFile);
  return 0;
}

int CreateFlashFile(PFS_FileCtrlBlock* fcb, const char* name, int32_t maxSize) {
  char base[kFlashBaseMax + 1], ext[kFlashExtMax + 1];
  if (!SplitFlashName(name, base, ext)) return PFS_ILLEGAL_NAME;
  if (!FlashMan_GetDriveInfo(3)) PFS_FormatRamdisk();
  if (!FlashMan(3, base, ext, FM_CREATE | FM_WRITE1, &fcb->flashFile, maxSize)) return FlashError();
  fcb->isOpen = 1;
  return 0;
}

// The program written to the data_flash drive is held whole until its file is closed, and then
// loaded as a load of the same file would load it: the running application stays until then, and
// stays when the file holds no application. There is one application, so one such file at a time.
struct StagedProgram {
  PFS_FileCtrlBlock* owner = nullptr;
  std::string text;
  bool tooLarge = false;
  uint8_t runMode = 0;   // the run mode before the file was created
};
StagedProgram staged;

// A program that the running script wrote: loaded between two passes of the main task, once the
// script that wrote it has stopped (its code and tables must not change under it).
struct ProgramOfScript {
  bool pending = false;
  std::string name, text;
  uint8_t runMode = 0;   // the run mode before the file was created
};
ProgramOfScript programOfScript;

void StartStagedProgram(PFS_FileCtrlBlock* fcb) {
  uint8_t before = SetRunMode(3);
  if (!staged.owner) staged.runMode = before;
  staged.owner = fcb;
  staged.text.clear();
  staged.tooLarge = false;
}

// false when a program that was to be loaded was refused.
bool EndStagedProgram(PFS_FileCtrlBlock* fcb, bool load) {
  if (staged.owner != fcb) return true;
  staged.owner = nullptr;
  // Back to the run mode before the file, unless something else chose another mode since the file
  // set transfer mode (the serial shell gave its session up and stopped the terminal).
  const bool modeIsOurs = RunMode == 3;
  auto RestoreStagedRunMode = [modeIsOurs](uint8_t mode) {
    if (modeIsOurs) SetRunMode(mode);
  };
  std::string text;
  text.swap(staged.text);
  if (load && staged.tooLarge) {
    LogMessage(LOG_WARNING, "LoadPages: \"%s\" is not loaded: it is larger than %d MB .", fcb->fileName,
               int(PLAT_CAP_APP_FILE >> 20));
    RestoreStagedRunMode(staged.runMode);
    return false;
  }
  if (load && Script_Executing()) {
    // The script that wrote the program ends here, without a word; its application stays until the
    // new one is loaded, and stays when the text can hold none.
    // The terminal stays in transfer mode, which runs no script, until then.
    if (!APPL_ProgramTextAcceptable(fcb->fileName, text)) {
      RestoreStagedRunMode(staged.runMode);
      return false;
    }
    programOfScript.pending = true;
    programOfScript.name = fcb->fileName;
    programOfScript.text.swap(text);
    programOfScript.runMode = staged.runMode;
    if (ScriptContext* ctx = Script_Context()) {
      ctx->running = 0;
      ctx->call.continueFlag = 0;   // not one instruction more
    }
    return true;
  }
  bool loaded = load && APPL_LoadProgramText(fcb->fileName, text, TransferPasswordCallback, 0);
  if (loaded) {
    // The new application starts at once, from the reset that follows the transfer.
    ResetRequests.appReset = 1;
    ResetRequests.runAfterReset = 1;
  }
  // Back to the run mode before the file (a transfer that is still under way keeps its own); a
  // refused file leaves the application that ran going on.
  RestoreStagedRunMode(staged.runMode);
  return loaded || !load;
}
}  // namespace

void PFS_SetFolder(int type, const char* folder) {
  DefaultFolders();
  int i = FolderIndex(type);
  if (i < 0 || !folder) return;
  std::snprintf(folders[i], sizeof folders[i], "%s", folder);
}

const char* PFS_GetFolder(int type) {
  DefaultFolders();
  int i = FolderIndex(type);
  if (i < 0) return "";
  const char* own = SimHostService.driveFolder ? SimHostService.driveFolder(type) : nullptr;
  return own && own[0] ? own : folders[i];
}

std::string PFS_DriveProblem(const char* path) {
  int type = PFS_GetDriveType(path, nullptr);
  int i = FolderIndex(type);
  if (i < 0) return "";
  const char* name = "";
  for (const auto& row : kDrives)
    if (row.type == type) name = row.name;
  struct stat st;
  if (::stat(PFS_GetFolder(type), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::string("the drive ") + name + " has no folder on the PC (" + PFS_GetFolder(type) + " is missing)";
  return "";
}

void PFS_SetMemoryCardOption(int on) { memoryCardOption = on ? 1 : 0; }

const char* STR_FileNameFromPath(const char* path) {
  if (!path) return "";
  const char* b = std::strrchr(path, '\\');
  if (b) return b + 1;
  const char* s = std::strrchr(path, '/');
  return s ? s + 1 : path;
}

int PFS_GetDriveRow(int index, const char** name, int* type, int* kind) {
  if (index < 0 || index >= kDriveCount) return 0;
  if (name) *name = kDrives[index].name;
  if (type) *type = kDrives[index].type;
  if (kind) *kind = kDrives[index].kind;
  return 1;
}

void PFS_InitFileCtrlBlock(PFS_FileCtrlBlock* fcb) {
  if (!fcb) return;
  std::memset(fcb, 0, sizeof *fcb);
  fcb->file.handle = -1;
  fcb->search.handle = -1;
  fcb->driveType = PFS_DRIVE_FONT_FLASH;
  fcb->valid = PFS_FCB_VALID;
}

int PFS_GetDriveType(const char* path, int* kindFlags) {
  if (kindFlags) *kindFlags = 0;
  if (!path) path = "";
  const char* p = path;
  if (*p == '/') ++p;
  if (*p == '\\') ++p;
  for (const auto& row : kDrives) {
    if (STR_CompareNoCaseN(p, row.name, int(std::strlen(row.name))) == 0) {
      if (kindFlags) *kindFlags = row.kind;
      return row.type;
    }
  }
  if (kindFlags) *kindFlags = (*p == 0 || *p == '*') ? 1 : 0;
  const char* dot = std::strrchr(p, '.');
  if (dot) {
    const char* ext = dot + 1;
    if (STR_CompareNoCase(ext, "rxb") == 0 || STR_CompareNoCase(ext, "klv") == 0) return PFS_DRIVE_DATA_FLASH;
    if (STR_CompareNoCase(ext, "fnt") == 0) return PFS_DRIVE_FONT_FLASH;
    if (STR_CompareNoCase(ext, "wav") == 0) return PFS_DRIVE_AUDIO_FLASH;
  }
  return PFS_DRIVE_UNKNOWN;
}

int PFS_MakePcPath(const char* path, int defaultType, char* out, int size) {
  if (!out || size <= 0) return PFS_INVALID_PARAM;
  out[0] = 0;
  int type = NamedDrive(path);
  if (type == PFS_DRIVE_UNKNOWN) type = FolderIndex(defaultType) >= 0 ? defaultType : PFS_GetDriveType(path, nullptr);
  if (FolderIndex(type) < 0) return 0;
  const char* name = PlainName(path);
  if (!name) return PFS_ILLEGAL_NAME;
  const char* folder = PFS_GetFolder(type);
  size_t flen = std::strlen(folder);
  bool slash = flen > 0 && IsSep(folder[flen - 1]);
  int n = std::snprintf(out, size_t(size), "%s%s%s", folder, slash ? "" : "/", name);
  if (n < 0 || n >= size || !StaysInFolder(folder, out)) {
    out[0] = 0;
    return PFS_ILLEGAL_NAME;
  }
  return 0;
}

int PFS_FlashDriveNumber(int type) { return type == PFS_DRIVE_RAMDISK ? 3 : 0; }

int PFS_FormatRamdisk() { return FormatDrive(3, "ramdisk", 3, 0, 0); }

int PFS_IsSerialDrive(const PFS_FileCtrlBlock* fcb) {
  return fcb && (fcb->driveType == PFS_DRIVE_SERIAL1 || fcb->driveType == PFS_DRIVE_SERIAL2);
}

const char* PFS_ErrorCodeToText(int code) {
  static const char* const texts[] = {"ok", "function failed", "invalid parameter", "File I/O error", "timeout",
                                      "char not handled", "not supported", "cannot communicate", "disk full",
                                      "illegal device", "init failed", "file not found", "file already exists",
                                      "directory corrupted", "erase failed", "write failed", "access violation",
                                      "illegal file or path name", "medium not inserted"};
  if (code <= 0 && code >= -18) return texts[-code];
  std::snprintf(errorText, sizeof errorText, "error code %d", code);
  return errorText;
}

int PFS_OpenOnDrive(PFS_FileCtrlBlock* fcb, const char* path, int flags, int type) {
  if (!fcb) return PFS_INVALID_PARAM;
  if (fcb->valid == PFS_FCB_VALID && fcb->isOpen) PFS_Close(fcb);
  if (fcb->valid != PFS_FCB_VALID) PFS_InitFileCtrlBlock(fcb);
  fcb->driveType = type;
  fcb->openFlags = flags;
  fcb->encoding = 0;
  fcb->size = 0;
  fcb->lineFill = 0;
  fcb->isOpen = 0;
  StoreFileName(fcb, path);
  const int writeFlags = PFS_O_CREAT | PFS_O_TRUNC | PFS_O_APPEND;
  if ((flags & writeFlags) && !WriteAccess(flags) && type != PFS_DRIVE_SERIAL1 && type != PFS_DRIVE_SERIAL2)
    return PFS_INVALID_PARAM;   // create, truncate or append without a write access would be dropped
  int result = PFS_FAILED;
  switch (type) {
    case PFS_DRIVE_DATA_FLASH:
      // The application is written through create (a whole program); an open only reads it out.
      if (WriteAccess(flags)) return PFS_NOT_SUPPORTED;
      StartProgramExport(0x7FFFDFFF);
      return 0;
    case PFS_DRIVE_RAMDISK: {
      const char* name = PlainName(path);
      if (!name) return PFS_ILLEGAL_NAME;
      result = OpenFlashFile(fcb, name, flags);
      break;
    }
    case PFS_DRIVE_MEMORY_CARD:
      if (!CardInserted()) return PFS_NOT_INSERTED;
      [[fallthrough]];
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH: {
      BufFile_Close(&fcb->file);
      char pc[600];
      int r = PFS_MakePcPath(path, type, pc, sizeof pc);
      if (r < 0) return r;
      int bufFlags = (flags & 3) | ((flags & PFS_O_CREAT) ? BUFFILE_O_CREAT : 0) |
                     ((flags & PFS_O_TRUNC) ? BUFFILE_O_TRUNC : 0) | ((flags & PFS_O_APPEND) ? BUFFILE_O_APPEND : 0);
      if (BufFile_Open(&fcb->file, pc, bufFlags)) {
        fcb->isOpen = 1;
        fcb->size = int32_t(BufFile_GetSize(&fcb->file));
        if (flags & PFS_O_APPEND) BufFile_Seek(&fcb->file, 0, 2);   // the position follows the writes
        result = 0;
      } else if (struct stat st; ::lstat(pc, &st) != 0 && errno == ENOENT) {
        result = PFS_FILE_NOT_FOUND;   // told as such to the peers that asked for it
      }
      break;
    }
    case PFS_DRIVE_SERIAL1:
    case PFS_DRIVE_SERIAL2: {
      int32_t rate = 0;
      int port = type == PFS_DRIVE_SERIAL1 ? 1 : 2;
      if (STR_ScanInt(fcb->fileName, &rate) > 0 && rate > 0) SER_Init(port, rate, 0);
      fcb->isOpen = SER_GetPortRecord(port) != nullptr;
      result = fcb->isOpen ? 0 : PFS_FAILED;
      break;
    }
    default: break;
  }
  if (result == 0 && (flags & PFS_O_TEXT)) {
    uint8_t b[4] = {};
    int n = PFS_Read(fcb, b, 4);
    int skip = 0;
    if (n >= 2) {
      if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) fcb->encoding = 7, skip = 4;
      else if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) fcb->encoding = 6, skip = 4;
      else if (b[0] == 0xFE && b[1] == 0xFF) fcb->encoding = 5, skip = 2;
      else if (b[0] == 0xFF && b[1] == 0xFE) fcb->encoding = 4, skip = 2;
      else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) fcb->encoding = 3, skip = 3;
    }
    PFS_Seek(fcb, skip, 0);
  }
  return result;
}

int PFS_Open(PFS_FileCtrlBlock* fcb, const char* path, int flags) {
  if (!fcb) return PFS_INVALID_PARAM;
  fcb->openFlags = flags;
  fcb->encoding = 0;
  int type = PFS_GetDriveType(path, nullptr);
  if (type != PFS_DRIVE_UNKNOWN) return PFS_OpenOnDrive(fcb, path, flags, type);
  if (PFS_OpenOnDrive(fcb, path, flags, PFS_DRIVE_FONT_FLASH) == 0) return 0;
  if (PFS_OpenOnDrive(fcb, path, flags, PFS_DRIVE_AUDIO_FLASH) == 0) return 0;
  if (CardState == 1 && PFS_OpenOnDrive(fcb, path, flags, PFS_DRIVE_MEMORY_CARD) == 0) return 0;
  return PFS_FILE_NOT_FOUND;
}

int PFS_Create(PFS_FileCtrlBlock* fcb, const char* path, int32_t maxSize) {
  if (!fcb) return PFS_INVALID_PARAM;
  int type = PFS_GetDriveType(path, nullptr);
  if (fcb->valid == PFS_FCB_VALID && fcb->isOpen) PFS_Close(fcb);
  if (fcb->valid != PFS_FCB_VALID) PFS_InitFileCtrlBlock(fcb);
  fcb->driveType = type;
  fcb->openFlags &= ~PFS_O_APPEND;   // a created file is written from its start
  fcb->size = maxSize;
  fcb->lineFill = 0;
  fcb->isOpen = 0;
  StoreFileName(fcb, path);
  int result = PFS_IO_ERROR;
  switch (type) {
    case PFS_DRIVE_DATA_FLASH:
      StartStagedProgram(fcb);
      LogMessage(0, "Create %s : Erasing FLASH..", fcb->fileName);
      fcb->isOpen = 1;
      break;
    case PFS_DRIVE_RAMDISK: {
      const char* name = PlainName(path);
      if (!name) return PFS_ILLEGAL_NAME;
      result = CreateFlashFile(fcb, name, maxSize);
      break;
    }
    case PFS_DRIVE_MEMORY_CARD:
      if (!CardInserted()) return PFS_NOT_INSERTED;
      MakeCardFolder();
      [[fallthrough]];
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH: {
      char pc[600];
      int r = PFS_MakePcPath(path, type, pc, sizeof pc);
      if (r < 0) return r;
      if (BufFile_Create(&fcb->file, pc, 0)) fcb->isOpen = 1;
      break;
    }
    default: break;
  }
  if (fcb->isOpen) return 0;
  return result == 0 ? PFS_IO_ERROR : result;
}

int PFS_Write(PFS_FileCtrlBlock* fcb, const void* data, int n) {
  if (!fcb || !fcb->isOpen) return PFS_INVALID_PARAM;
  if (!data || n < 0) return PFS_FAILED;
  const char* bytes = static_cast<const char*>(data);
  switch (fcb->driveType) {
    case PFS_DRIVE_DATA_FLASH:
      if (staged.owner != fcb) return PFS_FAILED;   // another program file was created since
      if (staged.text.size() + size_t(n) > size_t(PLAT_CAP_APP_FILE)) staged.tooLarge = true;
      else staged.text.append(bytes, size_t(n));
      return n;
    case PFS_DRIVE_RAMDISK: {
      if ((fcb->openFlags & PFS_O_APPEND) && fcb->flashFile.entry.size > fcb->flashFile.pos)
        FlashMan_Seek(&fcb->flashFile, fcb->flashFile.entry.size);   // append writes at the end
      int done = 0;
      while (done < n) {
        int piece = n - done > 32768 ? 32768 : n - done;
        int w = FlashMan_WriteBlock(&fcb->flashFile, bytes + done, piece);
        if (w <= 0) {
          int err = FlashError();
          FlashMan_Close(&fcb->flashFile);
          fcb->isOpen = 0;
          return err;
        }
        done += w;
      }
      return done;
    }
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH:
    case PFS_DRIVE_MEMORY_CARD:
      return BufFile_Write(&fcb->file, data, n) ? n : PFS_IO_ERROR;
    case PFS_DRIVE_SERIAL1:
      return SER_Transmit(1, bytes, n) > 0 ? n : PFS_FAILED;
    default: return PFS_FAILED;
  }
}

int PFS_Read(PFS_FileCtrlBlock* fcb, void* buffer, int n) {
  if (!fcb || !fcb->isOpen) return PFS_INVALID_PARAM;
  if (!buffer || n < 0) return PFS_FAILED;
  switch (fcb->driveType) {
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH:
    case PFS_DRIVE_MEMORY_CARD: {
      int r = BufFile_Read(&fcb->file, buffer, n);
      return r < 0 ? PFS_FAILED : r;
    }
    case PFS_DRIVE_RAMDISK: return FlashMan_ReadBlock(&fcb->flashFile, buffer, n);
    case PFS_DRIVE_SERIAL1: return SER_ReadRing(1, static_cast<uint8_t*>(buffer), n);
    default: return PFS_FAILED;
  }
}

int32_t PFS_Seek(PFS_FileCtrlBlock* fcb, int32_t offset, int whence) {
  if (!fcb || !fcb->isOpen) return PFS_INVALID_PARAM;
  switch (fcb->driveType) {
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH:
    case PFS_DRIVE_MEMORY_CARD: return BufFile_Seek(&fcb->file, offset, whence);
    case PFS_DRIVE_RAMDISK: {
      FlashManFile* f = &fcb->flashFile;
      int64_t target = whence == 0 ? offset : whence == 1 ? int64_t(f->pos) + offset : int64_t(f->entry.size) + offset;
      if (whence == 1 && offset == 0) return f->pos;
      if (target < 0 || target > INT32_MAX) return f->pos;
      return FlashMan_Seek(f, int32_t(target));
    }
    default: return PFS_FAILED;
  }
}

int32_t PFS_GetSize(PFS_FileCtrlBlock* fcb) {
  if (!fcb || !fcb->isOpen) return PFS_FILE_NOT_FOUND;
  if (fcb->driveType == PFS_DRIVE_RAMDISK) fcb->size = FlashMan_GetSize(&fcb->flashFile);
  return fcb->size;
}

void PFS_Close(PFS_FileCtrlBlock* fcb) {
  if (!fcb || fcb->valid != PFS_FCB_VALID) return;
  switch (fcb->driveType) {
    case PFS_DRIVE_DATA_FLASH:
      if (fcb->isOpen) EndStagedProgram(fcb, true);
      fcb->lineFill = 0;
      break;
    case PFS_DRIVE_RAMDISK:
      if (fcb->isOpen) FlashMan_Close(&fcb->flashFile);
      break;
    default: break;
  }
  BufFile_Close(&fcb->file);
  fcb->isOpen = 0;
}

int PFS_LoadProgramOfScript() {
  if (!programOfScript.pending) return 0;
  ProgramOfScript program;
  std::swap(program, programOfScript);
  if (APPL_LoadProgramText(program.name.c_str(), program.text, TransferPasswordCallback, 0)) {
    ResetRequests.appReset = 1;
    ResetRequests.runAfterReset = 1;
  }
  SetRunMode(program.runMode);
  return 1;
}

int PFS_CloseWritten(PFS_FileCtrlBlock* fcb, int complete) {
  int result = 0;
  if (fcb && fcb->valid == PFS_FCB_VALID && fcb->isOpen && fcb->driveType == PFS_DRIVE_DATA_FLASH &&
      !EndStagedProgram(fcb, complete != 0))
    result = PFS_FAILED;
  PFS_Close(fcb);
  return result;
}

int PFS_OpenDir(PFS_FileCtrlBlock* fcb, const char* pattern) {
  if (!fcb) return PFS_FAILED;
  if (fcb->valid != PFS_FCB_VALID) PFS_InitFileCtrlBlock(fcb);
  BufFile_Close(&fcb->file);
  if (!pattern || !pattern[0]) pattern = "*.*";
  // A drive named alone ("ramdisk", "memory_card/") lists all its files.
  char whole[96];
  if (int named = NamedDrive(pattern); named != PFS_DRIVE_UNKNOWN) {
    const char* p = pattern + (IsSep(pattern[0]) ? 1 : 0);
    for (const auto& row : kDrives)
      if (row.type == named) {
        const char* rest = p + std::strlen(row.name);
        if ((!rest[0] || (IsSep(rest[0]) && !rest[1])) && std::strlen(pattern) < 80) {
          std::snprintf(whole, sizeof whole, "%s%s*.*", pattern, rest[0] ? "" : "/");
          pattern = whole;
        }
        break;
      }
  }
  std::strncpy(fcb->pattern, pattern, 80);
  fcb->pattern[80] = 0;
  int kind = 0;
  int type = PFS_GetDriveType(pattern, &kind);
  fcb->listFlags = kind;
  if (type != PFS_DRIVE_UNKNOWN) fcb->driveType = type;
  else if (kind & 1) fcb->driveType = PFS_DRIVE_UNKNOWN;
  if (kind & 1) {   // the list of drives: the cursor stands on row 0
    fcb->pcListing = 1;
    return 0;
  }
  int result = (kind & 0x100) ? 0 : PFS_FAILED;
  switch (fcb->driveType) {
    case PFS_DRIVE_RAMDISK: {
      fcb->flashCursor = nullptr;
      char kept[16];
      if (!FlashLookupName(STR_FileNameFromPath(fcb->pattern), kept)) return PFS_ILLEGAL_NAME;
      if (!FlashMan_CopyDriveInfo(3, fcb->flashInfo)) return PFS_FAILED;
      fcb->pcListing = 1;   // the listing runs until its last entry or PFS_CloseDir
      return 0;
    }
    case PFS_DRIVE_MEMORY_CARD:
      if (!CardInserted()) return PFS_NOT_INSERTED;
      MakeCardFolder();   // an inserted card without files lists as empty
      [[fallthrough]];
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH: {
      if (fcb->search.handle >= 0) DirSearch_Close(&fcb->search);
      // These drives are flat: a pattern below a folder of theirs (a link or a folder on the PC) lists
      // nothing, where the search would otherwise list the drive itself again.
      const char* file = PlainName(pattern);
      const char* folder = PFS_GetFolder(fcb->driveType);
      char pc[600];
      if (!file || std::strstr(file, "..")) return PFS_ILLEGAL_NAME;
      std::snprintf(pc, sizeof pc, "%s/%s", folder, file);
      if (DirSearch_First(&fcb->search, pc, 1)) {
        fcb->pcListing = 1;
        return 0;
      }
      fcb->pcListing = 0;
      return result == 0 ? 0 : PFS_FAILED;
    }
    case PFS_DRIVE_SERIAL1:
    case PFS_DRIVE_SERIAL2: return PFS_NOT_SUPPORTED;
    default: return result;
  }
}

int PFS_ReadDir(PFS_FileCtrlBlock* fcb, tDirEntry* e) {
  if (!fcb || !e) return PFS_FAILED;
  std::memset(e, 0, sizeof *e);
  FillFromClock(e);
  e->medium = fcb->driveType;
  if (fcb->listFlags & 0x100) {
    std::strcpy(e->name, "..");
    e->attributes = 0x10;
    fcb->listFlags &= ~0x100;
    return 0;
  }
  int cursor = fcb->listFlags & 0xF;
  if (cursor > 0) {
    if (cursor - 1 >= kDriveCount) {
      fcb->listFlags &= ~0xF;
      return PFS_FAILED;
    }
    const PFS_DriveRow& row = kDrives[cursor - 1];
    std::strncpy(e->name, row.name, 15);
    e->attributes = (row.kind & 0x200) ? 0x40 : 0x10;
    fcb->listFlags = (fcb->listFlags & ~0xF) | (cursor + 1);
    return 0;
  }
  switch (fcb->driveType) {
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH:
    case PFS_DRIVE_MEMORY_CARD:
      // The search holds its first match from the start; each DirSearch_Next delivers one entry.
      while (fcb->pcListing) {
        if (!DirSearch_Next(&fcb->search)) break;
        if (fcb->search.name[0] == '.') continue;
        std::strncpy(e->name, fcb->search.name, 14);
        e->name[14] = 0;
        e->attributes = fcb->search.attributes;
        e->size = int32_t(fcb->search.size);
        e->year = fcb->search.year;
        e->month = fcb->search.month;
        e->mday = fcb->search.day;
        e->hour = fcb->search.hour;
        e->min = fcb->search.minute;
        e->sec = fcb->search.second;
        return 0;
      }
      if (fcb->search.handle >= 0) DirSearch_Close(&fcb->search);
      fcb->pcListing = 0;
      return PFS_FAILED;
    case PFS_DRIVE_RAMDISK: {
      // The pattern is looked up as the directory keeps names; a pattern without an extension that
      // ends in '*' takes every extension as it does on the PC drives.
      char pat[16];
      if (!fcb->pcListing || !FlashLookupName(STR_FileNameFromPath(fcb->pattern), pat)) return PFS_FAILED;
      size_t len = std::strlen(pat);
      if (len >= 2 && pat[len - 1] == '.' && pat[len - 2] == '*') std::strcat(pat, "*");
      uint8_t* found = FlashMan_FindEntry(3, pat, nullptr, fcb->flashCursor);
      if (!found) {
        fcb->pcListing = 0;
        return PFS_FAILED;
      }
      fcb->flashCursor = found;
      FlashManDirEntry d = FlashMan_ReadEntry(found);
      char name[9] = {}, ext[4] = {};
      std::memcpy(name, d.name, 8);
      std::memcpy(ext, d.ext, 3);
      std::snprintf(e->name, sizeof e->name, ext[0] ? "%s.%s" : "%s", name, ext);
      e->attributes = d.attributes;
      e->size = d.size;
      if (d.dosTime != 0xFFFF || d.dosDate != 0xFFFF) {
        e->year = 1980 + (d.dosDate >> 9);
        e->month = (d.dosDate >> 5) & 15;
        e->mday = d.dosDate & 31;
        e->hour = d.dosTime >> 11;
        e->min = (d.dosTime >> 5) & 63;
        e->sec = 2 * (d.dosTime & 31);
      }
      return 0;
    }
    case PFS_DRIVE_SERIAL1:
    case PFS_DRIVE_SERIAL2: return PFS_NOT_SUPPORTED;
    default: return PFS_FAILED;
  }
}

void PFS_CloseDir(PFS_FileCtrlBlock* fcb) {
  if (!fcb) return;
  BufFile_Close(&fcb->file);
  if (fcb->search.handle >= 0) DirSearch_Close(&fcb->search);
  fcb->pcListing = 0;
}

int PFS_GetDriveInfo(PFS_FileCtrlBlock* fcb, PFS_DriveInfo* info) {
  if (!fcb || !info) return PFS_FAILED;
  switch (fcb->driveType) {
    case PFS_DRIVE_RAMDISK: {
      int32_t used = 0;
      int32_t freeKb = FlashMan_GetFreeSpace(3, &used);
      if (freeKb < 0) return PFS_FAILED;
      info->reserved = 0;
      info->usedKb = used;
      info->freeKb = freeKb;
      return 0;
    }
    case PFS_DRIVE_FONT_FLASH:
    case PFS_DRIVE_AUDIO_FLASH:
    case PFS_DRIVE_MEMORY_CARD:
    case PFS_DRIVE_SERIAL1:
    case PFS_DRIVE_SERIAL2: return PFS_NOT_SUPPORTED;
    default: return PFS_FAILED;
  }
}

int PFS_SetFileTime(PFS_FileCtrlBlock* fcb, const PFS_DateTime* t) {
  if (!fcb || !t || !fcb->isOpen || fcb->driveType != PFS_DRIVE_RAMDISK) return PFS_FAILED;
  uint16_t date = uint16_t((t->year - 1980) * 512 + t->month * 32 + t->day);
  uint16_t time = uint16_t(t->hour * 2048 + t->minute * 32 + t->second / 2);
  return FlashMan_SetDateTime(&fcb->flashFile, date, time) ? 0 : PFS_FAILED;
}

int PFS_Delete(const char* path, int type) {
  if (!path) return PFS_INVALID_PARAM;
  bool hasSep = std::strchr(path, '/') || std::strchr(path, '\\');
  int result = (!hasSep && type == PFS_DRIVE_UNKNOWN) ? PFS_NOT_SUPPORTED : PFS_FAILED;
  if (type == PFS_DRIVE_UNKNOWN) type = PFS_GetDriveType(path, nullptr);
  const char* name = STR_FileNameFromPath(path);
  bool all = std::strcmp(name, "*.*") == 0;
  bool wildcards = std::strpbrk(name, "*?") != nullptr;
  switch (type) {
    case PFS_DRIVE_RAMDISK: {
      if (all) return PFS_FormatRamdisk() ? 0 : PFS_FAILED;
      char kept[16];
      if (!PlainName(path) || !FlashLookupName(name, kept)) return PFS_ILLEGAL_NAME;
      if (wildcards) return DeleteMatchingFlashFiles(PFS_FlashDriveNumber(type), kept);
      uint8_t* e = FlashMan_FindEntry(PFS_FlashDriveNumber(type), kept, nullptr, nullptr);
      if (!e) return PFS_FILE_NOT_FOUND;
      return FlashMan_DeleteEntry(PFS_FlashDriveNumber(type), e) ? 0 : PFS_IO_ERROR;
    }
    case PFS_DRIVE_FONT_FLASH: {
      // The font flash is the PC's font folder, from which the tool and the terminal load the user's
      // fonts: it cannot be formatted, and a pattern is looked up in the flash, which holds none of
      // those files, so no peer of the terminal erases them wholesale. A single named file is
      // deleted where create wrote it, as on the memory card.
      if (all) {
        LogMessage(0, "Formatting FLASH");
        LogMessage(0, "Formatting failed");
        return PFS_ERASE_FAILED;
      }
      if (!PlainName(path)) return PFS_ILLEGAL_NAME;
      if (wildcards) return DeleteMatchingFlashFiles(PFS_FlashDriveNumber(type), name);
      char pc[600];
      int r = PFS_MakePcPath(path, type, pc, sizeof pc);
      if (r < 0) return r;
      struct stat info;
      if (lstat(pc, &info) != 0 || !S_ISREG(info.st_mode)) return PFS_FILE_NOT_FOUND;
      return BufFile_Delete(pc) ? 0 : PFS_IO_ERROR;
    }
    case PFS_DRIVE_MEMORY_CARD:
    case PFS_DRIVE_AUDIO_FLASH: {
      // The audio flash is a folder of the PC as the memory card is: a delete acts where create
      // wrote, and "*.*" (formatting the drive) empties the folder. A card that is out keeps its files.
      if (type == PFS_DRIVE_MEMORY_CARD && !CardInserted()) return PFS_NOT_INSERTED;
      char pc[600];
      int r = PFS_MakePcPath(path, type, pc, sizeof pc);
      if (r < 0) return r;
      return wildcards ? DeleteMatchingPcFiles(pc, all) : BufFile_Delete(pc) ? 0 : PFS_IO_ERROR;
    }
    case PFS_DRIVE_SERIAL1:
    case PFS_DRIVE_SERIAL2: return PFS_NOT_SUPPORTED;
    default: return result;
  }
}

int PFS_DiscardRamdiskFile(const char* path) {
  const char* name = path && PFS_GetDriveType(path, nullptr) == PFS_DRIVE_RAMDISK ? PlainName(path) : nullptr;
  char kept[16];
  if (!name || std::strpbrk(name, "*?") || !FlashLookupName(name, kept)) return PFS_ILLEGAL_NAME;
  int drive = PFS_FlashDriveNumber(PFS_DRIVE_RAMDISK);
  uint8_t* e = FlashMan_FindEntry(drive, kept, nullptr, nullptr);
  if (!e) return PFS_FILE_NOT_FOUND;
  return FlashMan_DiscardEntry(drive, e) ? 0 : PFS_IO_ERROR;
}

int PFS_FileOpCallback(PFS_FileCtrlBlock* fcb, int op, int n, void* data) {
  switch (op) {
    case 1: return PFS_Create(fcb, static_cast<const char*>(data), n);
    case 2: return PFS_Write(fcb, data, n);
    case 3: return PFS_SetFileTime(fcb, static_cast<const PFS_DateTime*>(data));
    case 4: PFS_Close(fcb); return 0;
    case 5: return PFS_Open(fcb, static_cast<const char*>(data), 0);
    case 6: return PFS_Read(fcb, data, n);
    case 7: return PFS_OpenDir(fcb, static_cast<const char*>(data));
    case 8: return PFS_ReadDir(fcb, static_cast<tDirEntry*>(data));
    case 9: return PFS_GetDriveInfo(fcb, static_cast<PFS_DriveInfo*>(data));
    case 10: {
      // The pattern's own drive; the block's drive (its last use) only for a name without one.
      const char* pattern = static_cast<const char*>(data);
      int type = PFS_GetDriveType(pattern, nullptr);
      return PFS_Delete(pattern, type != PFS_DRIVE_UNKNOWN ? type : fcb ? fcb->driveType : PFS_DRIVE_UNKNOWN);
    }
    default: return 0;
  }
}
