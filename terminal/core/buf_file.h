// buf_file.h — PC files read and written through one 64 KB buffer, with a line reader for text files;
// a folder listing by wildcard pattern; small text-cursor parsers for quoted strings and integers.
// The caller owns every record (stack, static or inside a larger record); nothing is allocated.
// A BufFile is used either for reading or for writing, never both on one open file. Paths may use
// '\' or '/'. Results are 1 for success and 0 for failure unless said otherwise.
#pragma once
#include <cstdint>

constexpr int BUFFILE_SIZE = 65536;

// Open flags, in the values the drive layer's callers use.
constexpr int BUFFILE_O_RDONLY = 0x0000, BUFFILE_O_WRONLY = 0x0001, BUFFILE_O_RDWR = 0x0002,
              BUFFILE_O_APPEND = 0x0008, BUFFILE_O_CREAT = 0x0100, BUFFILE_O_TRUNC = 0x0200,
              BUFFILE_O_EXCL = 0x0400;
constexpr int BUFFILE_CREATE_SHARED = 0x8000;   // BufFile_Create: write-only, shared, with write permission

struct BufFile {
  int32_t handle;            // negative when no file is open
  char path[513];
  uint8_t buffer[BUFFILE_SIZE];
  uint8_t lastByte;          // last byte taken by the line reader
  int32_t dirty;
  uint32_t windowStart;      // file offset of buffer[0]
  uint32_t sysPos;           // where the system's file position stands
  int32_t index;             // next byte to deliver or store
  int32_t fill;              // valid bytes in the buffer
  int32_t open;
};

int  BufFile_Open(BufFile* f, const char* path, int flags);
int  BufFile_Create(BufFile* f, const char* path, int mode);
int  BufFile_Read(BufFile* f, void* dest, int n);            // bytes delivered, 0 at the end
int  BufFile_ReadLine(BufFile* f, char* dest, int maxlen);   // dest holds maxlen + 1; -1 at the end
int  BufFile_Write(BufFile* f, const void* bytes, int n);
int  BufFile_WriteString(BufFile* f, const char* text);
int32_t BufFile_Seek(BufFile* f, int32_t offset, int whence);  // new position, -1 on failure
int  BufFile_Flush(BufFile* f);
int  BufFile_Close(BufFile* f);
uint32_t BufFile_GetSize(BufFile* f);
int  BufFile_GetFileTime(BufFile* f, uint16_t* dosDate, uint16_t* dosTime);
int  BufFile_Delete(const char* path);

// Attribute bits of a folder entry.
constexpr int32_t DIRATTR_READONLY = 0x01, DIRATTR_HIDDEN = 0x02, DIRATTR_SYSTEM = 0x04,
                  DIRATTR_DIRECTORY = 0x10, DIRATTR_ARCHIVE = 0x20, DIRATTR_DEVICE = 0x40;

// What the platform found for the current match.
struct DirSearchFound {
  char name[256];
  int32_t attributes;
  int64_t mtime;             // seconds since 1970, UTC
  uint64_t size;
};

struct DirSearch {
  int32_t flags;             // bit 0: the short 8.3 name where the system has one (Linux has none)
  char name[256];
  int32_t attributes;
  int32_t year, month, day, hour, minute, second;   // last write, UTC
  uint32_t size;             // low 32 bits
  char pattern[512];
  int32_t count;             // entries delivered so far
  DirSearchFound found;
  int32_t handle;            // -1 when no search runs
};

int  DirSearch_First(DirSearch* s, const char* pattern, int flags);
int  DirSearch_Next(DirSearch* s);
void DirSearch_Close(DirSearch* s);

// Text cursor parsers; blanks are spaces and tabs.
int     TXT_AcceptChar(const char** p, char c);
int     TXT_AcceptText(const char** p, const char* text);
int32_t TXT_ParseInt(const char** p, int maxDigits, int base, int32_t defaultValue);
int     TXT_ParseQuoted(const char** p, char* dest, int size);
int     TXT_WriteQuoted(char* dest, int size, const char* text);
