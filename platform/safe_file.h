// safe_file.h — named files from outside, read and replaced without surprises.
// A reader opens only a regular file (a FIFO, device, socket or folder is refused at once, never
// waited on) and reads at most a stated number of bytes; a file that ends early or fails while it
// is read is an error, not a short file. A save writes a private temporary file beside the target,
// syncs it and renames it over the target, keeping the target's mode and, through a symbolic link,
// the link itself. Errors come back as one line of text for the caller's message.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

constexpr int64_t PLAT_CAP_APP_FILE = int64_t(256) << 20;   // application files, CAN databases, logs
constexpr int64_t PLAT_CAP_SETTINGS = int64_t(16) << 20;    // settings and the key store
constexpr int64_t PLAT_CAP_SCRIPT = int64_t(16) << 20;      // script sources and their includes

// Opens a regular file for reading: a file descriptor (close it yourself) and its size, or -1 with
// the reason in *error (for a missing file errno stays ENOENT).
int Plat_OpenRegular(const char* path, int64_t cap, int64_t* size, std::string* error = nullptr);
// The same as a "rb" stream.
FILE* Plat_FileOpenRegular(const char* path, int64_t cap, std::string* error = nullptr);
// The whole file; false when it cannot be opened, is larger than cap, or is cut short or fails
// while it is read (then *data is empty).
bool Plat_ReadRegularFile(const char* path, int64_t cap, std::string* data, std::string* error = nullptr);

// Opens a file the program writes or updates in place (a log, a recording, a received file): flags
// as for open(2) (O_WRONLY or O_RDWR, with O_CREAT, O_TRUNC, O_APPEND as needed). A path that names
// something other than a regular file (a FIFO, device, socket or folder, also through a link) is
// refused at once: never waited on, never truncated. -1 with the reason in *error.
int Plat_OpenRegularForWriting(const char* path, int flags, int mode = 0644, std::string* error = nullptr);
// The same as a stream; fmode is "wb", "ab" or "r+b".
FILE* Plat_FileOpenRegularForWriting(const char* path, const char* fmode, std::string* error = nullptr);

// Tests only: called after every block Plat_ReadRegularFile reads, with the open descriptor and the
// bytes read so far, so that a test can change the file between two reads.
void Plat_SetReadHook(void (*hook)(int fd, int64_t done));

// Replaces the file at path with what write() puts into the stream (write returns false on its own
// errors). False with the reason in *error and the old file untouched on any failure, also when
// the target is read-only or not a regular file; the reason names path, not the temporary file.
// Temporary files that earlier saves of the same file left behind when they were killed go first.
bool Plat_ReplaceFile(const std::string& path, const std::function<bool(FILE*)>& write, std::string* error = nullptr);
