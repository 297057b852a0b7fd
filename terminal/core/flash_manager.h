// flash_manager.h — the terminal's flat file system on simulated flash chips. Only flash drive 3, the
// 1 MB ramdisk, can be formatted; its files survive every later FlashMan_Init of the process.
// Files lie one behind the other, each a 32-byte directory entry followed by its room. Writes never
// reach past a file's room and entry walks never leave the drive: a broken chain gives -13
// ("directory corrupted"). Failures return 0 or null and record a PFS error code (FlashMan_GetLastError).
#pragma once
#include <cstdint>

constexpr uint32_t FLASHMAN_VALID = 0x27182818;
constexpr int FLASHMAN_CHIP_SIZE = 0x100000;
constexpr int FLASHMAN_SECTOR_SIZE = 65536;
constexpr int FLASHMAN_RAMDISK_SECTORS = 15;
constexpr int FLASHMAN_FIRST_ENTRY = 116;
constexpr uint32_t FLASHMAN_MAX_DISTANCE = 0x40FFFF;

// Open flags of FlashMan.
constexpr int FM_WRITE1 = 0x001, FM_WRITE2 = 0x002, FM_CREATE = 0x100, FM_TRUNC = 0x200, FM_EXCL = 0x800;

// One directory entry as it stands in the flash (decoded field by field).
struct FlashManDirEntry {
  uint8_t state;        // 1 in use, 0 deleted, 0xFF free
  char name[8];
  uint8_t zero1;
  char ext[3];
  uint8_t zero2;
  uint8_t attributes;
  uint8_t ff[2];
  uint8_t zero3[3];
  uint16_t dosTime;     // 0xFFFF until stamped
  uint16_t dosDate;
  int32_t size;         // -1 while written
  uint32_t distance;    // 32 + room
};
static_assert(sizeof(FlashManDirEntry) == 32);

struct FlashManFile {
  FlashManDirEntry entry;
  int32_t pos;
  int32_t mode;         // 0 closed, 1 open, 2 written to
  int32_t drive;        // -1 none
  uint8_t* data;        // the file's data in the flash
  uint8_t* entryAddr;   // its directory entry in the flash
};

constexpr int FLASHMAN_DRIVE_INFO_SIZE = 84;

int  FlashMan_Init(int flags);
int  FormatDrive(int drive, const char* name, int chip, int lastSector, int firstSector);
int  FlashMan(int drive, const char* name, const char* ext, int flags, FlashManFile* file, int32_t size);
int  FlashMan_WriteBlock(FlashManFile* file, const void* data, int n);
int  FlashMan_ReadBlock(FlashManFile* file, void* buffer, int n);
int32_t FlashMan_Seek(FlashManFile* file, int32_t pos);
int32_t FlashMan_GetSize(const FlashManFile* file);
int32_t FlashMan_GetPos(const FlashManFile* file);
const uint8_t* FlashMan_GetDataPointer(const FlashManFile* file, int32_t offset);
int  FlashMan_SetDateTime(FlashManFile* file, uint16_t dosDate, uint16_t dosTime);
int  FlashMan_Close(FlashManFile* file);
uint8_t* FlashMan_FindEntry(int drive, const char* name, const char* ext, const uint8_t* previous);
int  FlashMan_DeleteEntry(int drive, uint8_t* entry);
// Deletes a file that was never finished (an upload that failed): on a RAM-like drive the last file
// gives its room back; otherwise as FlashMan_DeleteEntry.
int  FlashMan_DiscardEntry(int drive, uint8_t* entry);
int32_t FlashMan_GetFreeSpace(int drive, int32_t* usedKb);
const uint8_t* FlashMan_GetDriveInfo(int drive);
int  FlashMan_CopyDriveInfo(int drive, uint8_t out[FLASHMAN_DRIVE_INFO_SIZE]);
int  FlashMan_FindDrive(const char* name, uint8_t* infoOut, int* numberOut);
uint8_t* FlashMan_FirstEntry(int drive);
int  FlashMan_WriteFlash(const void* src, uint8_t* address, int n);
FlashManDirEntry FlashMan_ReadEntry(const uint8_t* entry);
int  FlashMan_MatchName(const char* pattern, const char* field, int width);
void FlashMan_SetError(int code);
int  FlashMan_GetLastError();
void FlashMan_ClearError();
