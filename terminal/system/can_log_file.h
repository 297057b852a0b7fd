// can_log_file.h — the CAN logger's numbered log files "canlg000.cld" in the logger folder: a text
// header (the configuration, then [LogFileInfo]) padded so that the binary section begins on a
// 512-byte border, the 512-byte binary header and the 16-byte record units behind it.
// Files are created, or re-opened and appended to when their text header matches the configuration
// in use; closing with finalise rewrites the binary header and deletes a file without records.
// Names come from outside (the script, the display): only plain names of at most 12 characters are
// taken, and the file always lands inside the logger folder.
#pragma once
#include <cstdint>

#include "terminal/system/can_log_records.h"

constexpr int CANLOG_NAME_MAX = 12;
constexpr int CANLOG_LINE_MAX = 254;
constexpr int CANLOG_OPEN_NEW = 2, CANLOG_OPEN_APPEND = 4, CANLOG_OPEN_CHECK = 8;

struct CanLogFileState {
  int fd;                         // -1 closed
  int open;
  int32_t headerPos;              // -1 unknown
  int32_t dataStart;              // -1 unknown
  int32_t position;               // where the next unit goes
  uint32_t records;               // units written since the file was opened (or found in it)
  uint32_t fdFramesLeftOut;       // CAN FD frames of more than 8 bytes a unit could not hold, told at closing
  uint32_t fdFramesUnmarked;      // CAN FD frames of up to 8 bytes written without their mark, told at closing
  int fileIndex;                  // 0..999
  int firstFileDone;              // a file has been opened since program start
  int openFailed;                 // latch: no further attempt in the triggered state
  char name[CANLOG_NAME_MAX + 1];       // current log name
  char openName[CANLOG_NAME_MAX + 1];   // name of the open file
};
extern CanLogFileState CanLogFile;
extern uint16_t CanLogScrambleKey;   // key of the lines CanLogWriteLine writes, 0 = plain

// 1 when the name is a plain file name: no separator, no "..", no control character, 1..12 bytes.
int  CanLogNameIsPlain(const char* name);
// The PC path of a name in the logger folder.
void CanLogPathOf(const char* name, char* out, int size);
// Makes the logger folder (by default the memory card's) when it is missing, before a file is written.
void CanLogMakeFolder();
int  MakeLogFileName(int reuse);
int  CanLogOpenFile(const char* name, int mode);
int  CanLogWriteHeader(int fd);
// The filler lines and the marker from the file's position on, so that the marker ends on the next
// 512-byte border at least 24 bytes ahead; returns that border, -1 when a write failed.
int32_t CanLogWriteFiller(int fd);
int  CanLogCloseFile(int finalise);
int  CanLogNextFile();
// The configured FileSizeLimit (kB, 0 none): whether writing that many more units and the end record
// would take the open file past it (a file without records is never full); and the change to the
// next new file when it would.
int  CanLogFileReachesLimit(int pendingUnits);
int  CanLogRollOver();
int  CanLogWriteUnits(const CanLogEntry* units, int count);   // at the open file's next-write position
int  CanLogReadRecord(CanLogMessage* msg);
int  CanLogWriteLine(int fd, const char* text);
int  CanLogReadLine(int fd, char* buffer, int size);
// Opens a log file for reading its records with CanLogReadRecord (the script's logger.read); a
// plain name only. 1 when open.
int  CanLogOpenForReading(const char* name);
void CanLogCloseReading();
int  CanLogReadingEnded();   // 1 once CanLogReadRecord passed the end record
