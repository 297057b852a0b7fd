/*
 * Gives callers buffered access to regular files, wildcard folder searches and small parsing
 * helpers for text. A file record keeps one window of the file in memory: windowStart is the file
 * offset of its first byte, index the place in it, fill its valid bytes, and sysPos where the
 * descriptor stands. Open or Create must succeed first, and Close writes out what is still
 * buffered. Searches share a fixed table of slots under a mutex, so each must run to its end or be
 * closed. The text helpers move the caller's pointer past what they accept.
 */
#include "terminal/core/buf_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/file_path.h"
#include "terminal/core/charset.h"

namespace {
// Running folder searches; a DirSearch holds the index of its slot.
struct SearchSlot {
  // Also marks the slot as taken: null means free, so it is set and cleared under searchLock.
  DIR* dir;
  // Ends with a slash, so FindNext can append an entry name directly.
  char folder[512];
  char match[256];
};
SearchSlot searchSlots[16];
// Guards taking and releasing slots; a running search reads its own slot without it.
std::mutex searchLock;

int SysRead(int fd, void* dest, int n) {
  for (;;) {
    ssize_t r = ::read(fd, dest, size_t(n));
    if (r < 0 && errno == EINTR) continue;
    return int(r);
  }
}

// Writes all n bytes, going on after short writes; the bytes written, or -1 when the system refuses.
int SysWriteAll(int fd, const uint8_t* data, int n) {
  int done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, data + done, size_t(n - done));
    if (r < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a refusal too, otherwise the loop could spin forever.
    if (r <= 0) return -1;
    done += int(r);
  }
  return done;
}

void ClearRecord(BufFile* f) {
  std::memset(f, 0, sizeof *f);
  // Zero is a valid descriptor, so after the memset the handle needs -1, or BufFile_Close on an
  // unopened record would close descriptor 0.
  f->handle = -1;
}

// Drive files are plain files: a FIFO, device or folder planted in a drive folder is refused at
// once (the open does not wait for a FIFO's other end), and the descriptor blocks again for reading.
int RegularOnly(int fd) {
  if (fd < 0) return fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int Opened(BufFile* f, const char* path, int fd) {
  fd = RegularOnly(fd);
  if (fd < 0) {
    f->open = 0;
    f->handle = -1;
    return 0;
  }
  f->handle = fd;
  STR_CopyN(f->path, path, sizeof f->path);
  f->open = 1;
  return 1;
}

// Refills the buffer for reading; the bytes read, 0 or less at the end or on an error.
int Refill(BufFile* f) {
  f->index = f->fill = 0;
  // The empty window starts where the system stands, so the position stays right at the end too.
  f->windowStart = f->sysPos;
  int r = SysRead(f->handle, f->buffer, BUFFILE_SIZE);
  if (r <= 0) return r;
  // If 100 bytes arrive at offset 400, windowStart is 400 and sysPos 500; with index at 30 the
  // reader stands at 430.
  f->sysPos += uint32_t(r);
  f->fill = r;
  return r;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void FillEntry(DirSearch* s) {
  const DirSearchFound& found = s->found;
  STR_CopyN(s->name, found.name, sizeof s->name);
  s->attributes = 0;
  for (int32_t bit : {DIRATTR_READONLY, DIRATTR_HIDDEN, DIRATTR_SYSTEM, DIRATTR_DIRECTORY, DIRATTR_ARCHIVE,
                      DIRATTR_DEVICE})
    if (found.attributes & bit) s->attributes |= bit;
  // Keeps the low 32 bits: a 5 GiB file shows as 1 GiB. The full size stays in found.
  s->size = uint32_t(found.size);
  time_t t = time_t(found.mtime);
  // The broken-down time is UTC, not local time.
  struct tm tm {};
  gmtime_r(&t, &tm);
  s->year = tm.tm_year + 1900;
  s->month = tm.tm_mon + 1;
  s->day = tm.tm_mday;
  s->hour = tm.tm_hour;
  s->minute = tm.tm_min;
  s->second = tm.tm_sec;
}

// Takes the next matching entry of a running search into s->found; false when there is none.
bool FindNext(DirSearch* s) {
  SearchSlot& slot = searchSlots[s->handle];
  while (dirent* e = readdir(slot.dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (fnmatch(slot.match, e->d_name, FNM_CASEFOLD) != 0) continue;
    std::string full = std::string(slot.folder) + e->d_name;
    struct stat st {};
    // stat follows a symbolic link and describes its target; lstat is the fallback that keeps a
    // dangling link in the listing. An entry that vanished meanwhile fails both and is skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    DirSearchFound& found = s->found;
    STR_CopyN(found.name, e->d_name, sizeof found.name);
    found.attributes = 0;
    if (S_ISDIR(st.st_mode)) found.attributes |= DIRATTR_DIRECTORY;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) found.attributes |= DIRATTR_DEVICE;
    else found.attributes |= DIRATTR_ARCHIVE;
    // Looks at the owner's write bit alone, whoever runs the process.
    if (!(st.st_mode & S_IWUSR)) found.attributes |= DIRATTR_READONLY;
    if (e->d_name[0] == '.') found.attributes |= DIRATTR_HIDDEN;
    found.mtime = int64_t(st.st_mtime);
    found.size = uint64_t(st.st_size);
    return true;
  }
  return false;
}

void ReleaseSlot(int32_t handle) {
  std::lock_guard<std::mutex> guard(searchLock);
  if (handle < 0 || handle >= int32_t(std::size(searchSlots))) return;
  if (searchSlots[handle].dir) closedir(searchSlots[handle].dir);
  searchSlots[handle].dir = nullptr;
}
}  // namespace

int BufFile_Open(BufFile* f, const char* path, int flags) {
  if (!f) return 0;
  ClearRecord(f);
  if (!path) return 0;
  std::string native = Plat_NativePath(path);
  // Any access value other than write-only or read-write opens for reading.
  int access = (flags & 3) == BUFFILE_O_WRONLY ? O_WRONLY : (flags & 3) == BUFFILE_O_RDWR ? O_RDWR : O_RDONLY;
  int extra = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (flags & BUFFILE_O_APPEND) extra |= O_APPEND;
  if (flags & BUFFILE_O_TRUNC) extra |= O_TRUNC;
  int fd = ::open(native.c_str(), access | extra);
  // The first attempt has no O_CREAT, so an existing file keeps its content unless truncation was
  // asked for; creation is tried only after that attempt fails.
  if (fd < 0 && (flags & BUFFILE_O_CREAT))
    fd = ::open(native.c_str(), access | extra | O_CREAT | O_TRUNC | ((flags & BUFFILE_O_EXCL) ? O_EXCL : 0), 0666);
  return Opened(f, path, fd);
}

// An existing file is emptied but keeps its permissions, since the mode passed to open applies
// only to a file it creates.
int BufFile_Create(BufFile* f, const char* path, int mode) {
  if (!f) return 0;
  ClearRecord(f);
  if (!path) return 0;
  std::string native = Plat_NativePath(path);
  int fd;
  if (mode & BUFFILE_CREATE_SHARED)
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  else   // the DOS attribute byte: read-only (bit 0) makes the new file read-only for later opens
    fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, (mode & DIRATTR_READONLY) ? 0444 : 0666);
  return Opened(f, path, fd);
}

// Returns the bytes delivered. A short count means the end or a read error, which look the same
// here.
int BufFile_Read(BufFile* f, void* dest, int n) {
  if (!f || !f->open || !dest || n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(dest);
  int delivered = 0;
  if (n <= BUFFILE_SIZE) {
    while (delivered < n) {
      if (f->index >= f->fill && Refill(f) <= 0) break;
      int chunk = f->fill - f->index;
      if (chunk > n - delivered) chunk = n - delivered;
      std::memcpy(out + delivered, f->buffer + f->index, size_t(chunk));
      f->index += chunk;
      delivered += chunk;
    }
    return delivered;
  }
  // A request larger than the buffer takes what the window still holds, then reads the rest
  // straight into dest with one system read.
  int rest = f->fill - f->index;
  if (rest > 0) {
    std::memcpy(out, f->buffer + f->index, size_t(rest));
    delivered = rest;
  }
  f->index = f->fill = 0;
  int r = SysRead(f->handle, out + delivered, n - delivered);
  f->windowStart = f->sysPos;
  if (r <= 0) return delivered;
  f->sysPos += uint32_t(r);
  // The window is empty now, so its start must move behind the bytes just read for windowStart +
  // index to stay the file position.
  f->windowStart = f->sysPos;
  return delivered + r;
}

// Returns the line's length without its end, 0 for an empty line and -1 when nothing is left.
// Bytes below 0x0E other than tab end a line, zero included. dest needs maxlen + 1 bytes for the
// terminator.
int BufFile_ReadLine(BufFile* f, char* dest, int maxlen) {
  if (dest && maxlen >= 0) dest[0] = 0;
  if (!f || !f->open || !dest || maxlen <= 0) return -1;
  int count = 0;
  for (;;) {
    if (f->index >= f->fill && Refill(f) <= 0) return count > 0 ? count : -1;
    uint8_t b = f->buffer[f->index];
    // A full destination ends the call; a line end right behind it still belongs to this line, so
    // that a line of exactly maxlen characters does not bring an empty line after it.
    if (count == maxlen && (b == 0x09 || b >= 0x0E)) return count;
    ++f->index;
    uint8_t previous = f->lastByte;
    f->lastByte = b;
    if (b == 0x09 || b >= 0x0E) {
      dest[count++] = char(b);
      dest[count] = 0;
      continue;
    }
    // When a CR was the last byte in the buffer, its LF arrives only after the next refill;
    // lastByte lets that LF be dropped instead of giving an empty line.
    if (b == 0x0A && previous == 0x0D) continue;
    if (f->index < f->fill) {
      uint8_t next = f->buffer[f->index];
      // Takes the second half of a two-byte line end such as CR LF. An equal byte is left alone,
      // so LF LF still yields an empty line.
      if (next < 0x0D && next != 0x09 && next != b) ++f->index;
    }
    return count;
  }
}

int BufFile_Write(BufFile* f, const void* bytes, int n) {
  if (!f) return 0;
  if (!bytes || n <= 0) return f->open;
  if (!f->open) return 0;
  const auto* in = static_cast<const uint8_t*>(bytes);
  int ok = 1;
  while (n > 0) {
    // A full buffer is written only when more bytes follow, so a write error may first show in a
    // later call or in BufFile_Close; check those results too.
    if (f->index >= BUFFILE_SIZE) {
      if (f->fill < f->index) f->fill = f->index;
      // Flush does nothing on a clean record, and bytes copied earlier in this same call have not
      // set the flag yet.
      f->dirty = 1;
      ok &= BufFile_Flush(f);
      f->index = f->fill = 0;
    }
    int chunk = BUFFILE_SIZE - f->index;
    if (chunk > n) chunk = n;
    std::memcpy(f->buffer + f->index, in, size_t(chunk));
    f->index += chunk;
    in += chunk;
    n -= chunk;
  }
  f->dirty = 1;
  // fill only grows: after writing 10 bytes at the start, seeking to 2 and writing 3, index is 5
  // but all 10 bytes must still go out.
  if (f->fill < f->index) f->fill = f->index;
  return f->open & ok;
}

int BufFile_WriteString(BufFile* f, const char* text) {
  if (!text) return f ? f->open : 0;
  return BufFile_Write(f, text, int(std::strlen(text)));
}

// Having nothing to write counts as success, also for a null or closed record.
int BufFile_Flush(BufFile* f) {
  if (!f || !f->dirty || !f->open || f->fill <= 0) return 1;
  f->dirty = 0;
  int written = SysWriteAll(f->handle, f->buffer, f->fill);
  if (written <= 0) return 0;
  f->windowStart += uint32_t(written);
  f->sysPos += uint32_t(written);
  return 1;
}

// whence is 0 for the start, 1 for the current position and 2 for the end. Returns the new
// position or -1.
int32_t BufFile_Seek(BufFile* f, int32_t offset, int whence) {
  if (!f || !f->open || whence < 0 || whence > 2) return -1;
  uint32_t current = f->windowStart + uint32_t(f->index);
  if (whence == 2) {
    // Pending bytes may lengthen the file, so they go out before the end is looked up.
    if (f->dirty) BufFile_Flush(f);
    off_t r = ::lseek(f->handle, off_t(offset), SEEK_END);
    if (r < 0) return -1;
    f->index = f->fill = 0;
    f->dirty = 0;
    f->windowStart = f->sysPos = uint32_t(r);
    return int32_t(r);
  }
  if (whence == 1 && offset == 0) return int32_t(current);
  // Unsigned wraparound handles steps back: from 100 with offset -30 the sum is 70.
  uint32_t target = whence == 0 ? uint32_t(offset) : current + uint32_t(offset);
  // A target inside the window only moves index, with no system call, and unwritten bytes stay
  // pending.
  if (target >= f->windowStart && target - f->windowStart < uint32_t(f->fill)) {
    f->index = int32_t(target - f->windowStart);
    return int32_t(target);
  }
  if (f->dirty) BufFile_Flush(f);
  f->index = f->fill = 0;
  f->dirty = 0;
  off_t r = ::lseek(f->handle, off_t(target), SEEK_SET);
  if (r < 0) {
    f->windowStart = f->sysPos = target;
    return -1;
  }
  f->windowStart = f->sysPos = uint32_t(r);
  return int32_t(r);
}

// Returns 0 when the last buffered bytes could not be written; the descriptor is closed either
// way. A second call finds handle -1 and closes nothing.
int BufFile_Close(BufFile* f) {
  if (!f) return 0;
  int ok = 1;
  if (f->open && f->dirty) ok = BufFile_Flush(f);
  if (f->handle >= 0) ::close(f->handle);
  f->handle = -1;
  f->open = 0;
  return ok;
}

uint32_t BufFile_GetSize(BufFile* f) {
  if (!f || !f->open) return 0;
  // The system knows only written bytes, so buffered ones must go out before fstat.
  BufFile_Flush(f);
  struct stat st {};
  if (fstat(f->handle, &st) != 0) return 0;
  return uint32_t(st.st_size);
}

int BufFile_GetFileTime(BufFile* f, uint16_t* dosDate, uint16_t* dosTime) {
  if (!f || !f->open) return 0;
  struct stat st {};
  if (fstat(f->handle, &st) != 0) return 0;
  time_t t = st.st_mtime;
  struct tm tm {};
  gmtime_r(&t, &tm);
  int year = tm.tm_year + 1900 - 1980;
  // The packed year has 7 bits counted from 1980, so years are held within 1980 to 2107; month and
  // day stay as they are.
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  // 15 March 2024 gives 15 + (3 << 5) + (44 << 9) = 22639.
  if (dosDate) *dosDate = uint16_t(tm.tm_mday | (tm.tm_mon + 1) << 5 | year << 9);
  // Seconds are stored halved, so odd ones round down: 13:45:30 gives 15 + (45 << 5) + (13 << 11)
  // = 28079.
  if (dosTime) *dosTime = uint16_t(tm.tm_sec / 2 | tm.tm_min << 5 | tm.tm_hour << 11);
  return 1;
}

int BufFile_Delete(const char* path) {
  if (!path) return 0;
  return ::unlink(Plat_NativePath(path).c_str()) == 0 ? 1 : 0;
}

// Finds the first match ahead and leaves it in found; the first DirSearch_Next hands it out. A
// search still running in s must be closed before, because the memset forgets its slot.
int DirSearch_First(DirSearch* s, const char* pattern, int flags) {
  if (!s) return 0;
  std::memset(s, 0, sizeof *s);
  s->handle = -1;
  STR_CopyN(s->pattern, pattern ? pattern : "*.*", sizeof s->pattern);
  s->flags = flags;
  std::string native = Plat_NativePath(s->pattern);
  char folder[sizeof s->pattern + 2] = "./";
  const char* match = native.c_str();
  if (const char* slash = std::strrchr(native.c_str(), '/')) {
    int n = int(slash - native.c_str()) + 1;
    std::memcpy(folder, native.c_str(), size_t(n));
    folder[n] = 0;
    match = slash + 1;
  }
  if (!*match || !std::strcmp(match, "*.*")) match = "*";   // "*.*" also names files without an extension
  int32_t handle = -1;
  {
    // The lock is held until dir is stored, so two threads cannot pick the same free slot.
    std::lock_guard<std::mutex> guard(searchLock);
    for (int32_t i = 0; i < int32_t(std::size(searchSlots)); ++i)
      if (!searchSlots[i].dir) {
        handle = i;
        break;
      }
    if (handle < 0) return 0;
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    SearchSlot& slot = searchSlots[handle];
    slot.dir = dir;
    STR_CopyN(slot.folder, folder, sizeof slot.folder);
    STR_CopyN(slot.match, match, sizeof slot.match);
  }
  s->handle = handle;
  if (!FindNext(s)) {
    DirSearch_Close(s);
    return 0;
  }
  return 1;
}

int DirSearch_Next(DirSearch* s) {
  if (!s) return 0;
  // With count still 0 the entry found by DirSearch_First is waiting, and searching again would
  // skip it.
  if (s->count > 0) {
    if (s->handle < 0) return 0;
    if (!FindNext(s)) {
      DirSearch_Close(s);
      return 0;
    }
  } else if (s->handle < 0) {
    return 0;
  }
  ++s->count;
  FillEntry(s);
  return 1;
}

void DirSearch_Close(DirSearch* s) {
  if (!s || s->handle < 0) return;
  ReleaseSlot(s->handle);
  s->handle = -1;
}

// The pointer moves only on a match, blanks included, so a caller can try something else at the
// same place. A zero c is refused, which keeps the pointer from passing the terminator.
int TXT_AcceptChar(const char** p, char c) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  if (!c || *s != c) return 0;
  *p = s + 1;
  return 1;
}

// Compares a prefix, case-sensitively: "ON" also matches the start of "ONLY".
int TXT_AcceptText(const char** p, const char* text) {
  if (!text) return 0;
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  size_t n = std::strlen(text);
  if (std::strncmp(s, text, n) != 0) return 0;
  *p = s + n;
  return 1;
}

// "-0x1F;" with room for two digits gives -31 and leaves the pointer at the semicolon. Without
// digits the default is returned, yet the pointer has still passed blanks, sign and prefix.
int32_t TXT_ParseInt(const char** p, int maxDigits, int base, int32_t defaultValue) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  bool negative = false;
  if (*s == '-') negative = true, ++s;
  else if (*s == '+') ++s;
  // The prefix overrides the caller's base and does not count towards maxDigits.
  if (s[0] == '0' && s[1] == 'x') s += 2, base = 16;
  uint32_t value = 0;
  int digits = 0;
  while (digits < maxDigits) {
    char c = *s;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    value = value * (base == 16 ? 16u : 10u) + uint32_t(d);
    ++digits;
    ++s;
  }
  *p = s;
  if (!digits) return defaultValue;
  // Negating as unsigned avoids signed overflow, so -2147483648 parses correctly.
  return negative ? int32_t(0u - value) : int32_t(value);
}

// Returns the characters consumed, leading blanks and both quotes included, or 0 with the pointer
// unmoved when there is no complete quoted text. On an unclosed quote dest may already hold part
// of it.
int TXT_ParseQuoted(const char** p, char* dest, int size) {
  const char* start = *p;
  const char* s = start;
  while (IsBlank(*s)) ++s;
  if (*s != '"') return 0;
  ++s;
  int stored = 0;
  // With no usable dest, room is -1 and nothing is stored, but the text is still scanned and
  // counted.
  int room = (dest && size > 0) ? size - 1 : -1;
  if (room >= 0) dest[0] = 0;
  for (;;) {
    char c = *s;
    if (!c) return 0;
    ++s;
    if (c == '"') break;
    if (c == '\\') {
      char e = *s;
      if (!e) return 0;
      ++s;
      switch (e) {
        case 'b': c = 0x08; break;
        case 'f': c = 0x0C; break;
        case 'n': c = 0x0A; break;
        case 'r': c = 0x0D; break;
        case 't': c = 0x09; break;
        default: c = e; break;   // quote, backslash, slash, and any other character as itself
      }
    }
    // Text beyond the room is dropped while scanning goes on to the closing quote, so the pointer
    // ends up behind the whole string.
    if (stored < room) {
      dest[stored++] = c;
      dest[stored] = 0;
    }
  }
  *p = s;
  return int(s - start);
}

int TXT_WriteQuoted(char* dest, int size, const char* text) {
  if (!dest || size <= 3) return 0;
  int pos = 0;
  dest[pos++] = '"';
  // Reserves two bytes for an escape pair plus the closing quote and terminator, so long text is
  // cut between characters, never inside an escape. With size 8, ab"cdef becomes "ab\"" and 6 is
  // returned.
  for (const char* s = text ? text : ""; *s && pos < size - 3; ++s) {
    char escape = 0;
    switch (*s) {
      case '"': escape = '"'; break;
      case '\\': escape = '\\'; break;
      case 0x08: escape = 'b'; break;
      case 0x0C: escape = 'f'; break;
      case 0x0A: escape = 'n'; break;
      case 0x0D: escape = 'r'; break;
      default: break;
    }
    if (escape) {
      dest[pos++] = '\\';
      dest[pos++] = escape;
    } else {
      dest[pos++] = *s;
    }
  }
  dest[pos++] = '"';
  dest[pos] = 0;
  return pos;
}
