// drive_files.h — the simulated terminal's drives and files: data_flash (the application itself),
// font_flash, audio_flash and memory_card (PC folders), ramdisk (the flash file manager) and the two
// serial ports, reached through one file control block per open file or listing.
// Prepare every block once with PFS_InitFileCtrlBlock. A file name from a path never leaves its
// drive's folder: separators behind the drive name, "..", empty names, control characters and
// links pointing out of the folder give -17. Results are 0 or a count, or a negative PFS_ErrorCode.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/core/buf_file.h"
#include "terminal/core/flash_manager.h"

constexpr uint32_t PFS_FCB_VALID = 0x14142135;

enum PFS_DriveType : int32_t {
  PFS_DRIVE_UNKNOWN = -1,
  PFS_DRIVE_DATA_FLASH = 2,
  PFS_DRIVE_FONT_FLASH = 3,
  PFS_DRIVE_AUDIO_FLASH = 4,
  PFS_DRIVE_RAMDISK = 5,
  PFS_DRIVE_MEMORY_CARD = 6,
  PFS_DRIVE_SERIAL1 = 8,
  PFS_DRIVE_SERIAL2 = 9,
};

enum PFS_ErrorCode : int32_t {
  PFS_OK = 0, PFS_FAILED = -1, PFS_INVALID_PARAM = -2, PFS_IO_ERROR = -3, PFS_TIMEOUT = -4,
  PFS_CHAR_NOT_HANDLED = -5, PFS_NOT_SUPPORTED = -6, PFS_CANNOT_COMMUNICATE = -7, PFS_DISK_FULL = -8,
  PFS_ILLEGAL_DEVICE = -9, PFS_INIT_FAILED = -10, PFS_FILE_NOT_FOUND = -11, PFS_FILE_EXISTS = -12,
  PFS_DIR_CORRUPTED = -13, PFS_ERASE_FAILED = -14, PFS_WRITE_FAILED = -15, PFS_ACCESS_VIOLATION = -16,
  PFS_ILLEGAL_NAME = -17, PFS_NOT_INSERTED = -18,
};

// Open flags as the script and the terminal's file users give them. The access mode sits in bits
// 0..1 (0 read, 1 write, 2 read and write); create, truncate and append act only together with a
// write access, and a read-only open that asks for one of them is refused (-2). Append starts at the
// end of the file and puts every write there.
constexpr int PFS_O_RDONLY = 0x0000, PFS_O_WRONLY = 0x0001, PFS_O_RDWR = 0x0002, PFS_O_CREAT = 0x0100,
              PFS_O_TRUNC = 0x0200, PFS_O_APPEND = 0x0800, PFS_O_TEXT = 0x4000, PFS_O_BINARY = 0x8000;
constexpr int PFS_IMPORT_BUFFER = 2048;

struct PFS_FileCtrlBlock {
  char fileName[84];
  char pattern[84];
  int32_t driveType;
  int32_t openFlags;
  int32_t isOpen;
  int32_t pcListing;
  int32_t encoding;          // 0 none, 3 UTF-8, 4/5 UTF-16 LE/BE, 6/7 UTF-32 LE/BE
  int32_t size;
  char lineBuf[PFS_IMPORT_BUFFER];
  int32_t lineFill;
  BufFile file;
  DirSearch search;
  int32_t listFlags;         // 0x100 deliver ".." next; bits 0..3 drive-list cursor
  uint8_t flashInfo[FLASHMAN_DRIVE_INFO_SIZE];
  FlashManFile flashFile;
  const uint8_t* flashCursor;
  uint32_t valid;
};

struct tDirEntry {
  char name[16];
  int32_t attributes;
  int32_t year, month, mday, hour, min, sec;
  int32_t size;
  int32_t medium;
  int32_t index;
  uint8_t reserved[8];
};
static_assert(sizeof(tDirEntry) == 64);

struct PFS_DriveInfo {
  int32_t reserved, usedKb, freeKb;
};
struct PFS_DateTime {
  int32_t year, month, day, hour, minute, second;
};

void PFS_InitFileCtrlBlock(PFS_FileCtrlBlock* fcb);
// Row index of the drive table (0 = first): its name, type and kind flags (0x100 storage drive, 0x200
// stream device); 0 past the last row.
int  PFS_GetDriveRow(int index, const char** name, int* type, int* kind);
int  PFS_GetDriveType(const char* path, int* kindFlags);
int  PFS_Open(PFS_FileCtrlBlock* fcb, const char* path, int flags);
int  PFS_OpenOnDrive(PFS_FileCtrlBlock* fcb, const char* path, int flags, int type);
int  PFS_Create(PFS_FileCtrlBlock* fcb, const char* path, int32_t maxSize);
int  PFS_Read(PFS_FileCtrlBlock* fcb, void* buffer, int n);
int  PFS_Write(PFS_FileCtrlBlock* fcb, const void* data, int n);
int32_t PFS_Seek(PFS_FileCtrlBlock* fcb, int32_t offset, int whence);
int32_t PFS_GetSize(PFS_FileCtrlBlock* fcb);
// Closing a file written to data_flash loads it as the application (a load of the same file; one
// that holds no application is refused, and the application that ran stays).
void PFS_Close(PFS_FileCtrlBlock* fcb);
// Closes a file that was written; complete 0 (its writing did not finish) drops a program written to
// data_flash instead of loading it. -1 when a complete program was refused, else 0.
int  PFS_CloseWritten(PFS_FileCtrlBlock* fcb, int complete);
// A program the running script wrote to data_flash is loaded here, between two passes of the main
// task (the script stopped when it closed the file); 1 when there was one.
int  PFS_LoadProgramOfScript();
int  PFS_OpenDir(PFS_FileCtrlBlock* fcb, const char* pattern);
int  PFS_ReadDir(PFS_FileCtrlBlock* fcb, tDirEntry* entry);
void PFS_CloseDir(PFS_FileCtrlBlock* fcb);
int  PFS_GetDriveInfo(PFS_FileCtrlBlock* fcb, PFS_DriveInfo* info);
int  PFS_SetFileTime(PFS_FileCtrlBlock* fcb, const PFS_DateTime* t);
int  PFS_Delete(const char* path, int type);
// Deletes an unfinished file of the ramdisk (FlashMan_DiscardEntry): 0, or the error code.
int  PFS_DiscardRamdiskFile(const char* path);
const char* PFS_ErrorCodeToText(int code);
int  PFS_IsSerialDrive(const PFS_FileCtrlBlock* fcb);
int  PFS_FileOpCallback(PFS_FileCtrlBlock* fcb, int op, int n, void* data);
const char* STR_FileNameFromPath(const char* path);
// The PC file of a path on a folder drive (types 3, 4, 6); 0 with out empty for other drives,
// -17 for a refused name or a path that does not fit.
int  PFS_MakePcPath(const char* path, int defaultType, char* out, int size);
int  PFS_FlashDriveNumber(int type);
int  PFS_FormatRamdisk();

// The PC folders of font_flash, audio_flash and memory_card (default: "fonts", "audio" and "sim_mc"
// under the user's data folder), and the tool's simulated-memory-card option. The tool's own folder
// settings and Options switch, when its host services offer them, take the place of both.
void PFS_SetFolder(int type, const char* folder);
const char* PFS_GetFolder(int type);
// Why the drive a path lands on cannot be used now ("the drive font_flash has no folder on the PC
// (...) is missing)"), or "" when nothing is known against it.
std::string PFS_DriveProblem(const char* path);
void PFS_SetMemoryCardOption(int on);
