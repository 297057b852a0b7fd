#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace {
void (*readHook)(int fd, int64_t done);

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string FolderOf(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : path.substr(0, p);
}

// The file a path finally names when it is a symbolic link (or a chain of them); the path itself
// otherwise. A save goes there, so that the link stays a link and its target gets the content.
bool FollowLinks(const std::string& path, std::string* target, std::string* error) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = at;
      return true;
    }
    char buf[PATH_MAX];
    ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
      SetError(error, "cannot read the link " + Quoted(at) + ": " + std::strerror(errno));
      return false;
    }
    std::string link(buf, size_t(n));
    at = link[0] == '/' ? link : FolderOf(at) + "/" + link;
  }
  SetError(error, "too many symbolic links at " + Quoted(path));
  return false;
}

mode_t CurrentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// Makes the rename itself survive a crash; a folder that cannot be synced costs nothing more.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// Closes `fd` and says why when it is not an open regular file; `st` gets its status.
bool KeepIfRegular(int fd, const char* path, struct stat* st, std::string* error) {
  if (fstat(fd, st) == 0 && S_ISREG(st->st_mode)) return true;
  ::close(fd);
  SetError(error, Quoted(path) + " is not a regular file");
  errno = EINVAL;
  return false;
}

// A save writes ".NAME.XXXXXX" beside NAME (mkstemp's six letters and digits) and holds a lock on
// it until it has renamed it; a save that was killed leaves it behind, unlocked.
bool IsTempNameOf(const char* entry, const std::string& name) {
  size_t n = std::strlen(entry);
  if (n != name.size() + 8 || entry[0] != '.' || name.compare(0, name.size(), entry + 1, name.size()) != 0 ||
      entry[name.size() + 1] != '.')
    return false;
  for (size_t i = n - 6; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes the temporary files earlier saves of NAME left in the folder: regular files of the exact
// pattern that belong to this user, that no save holds locked and that nobody changed for a while
// (the while covers the moment between a save's creating its file and locking it). Links, folders,
// other names and other users' files stay.
void RemoveStaleTempFiles(const std::string& folder, const std::string& name) {
  constexpr time_t kStaleSeconds = 10;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  int dfd = dirfd(dir);
  time_t now = time(nullptr);
  while (dirent* e = readdir(dir)) {
    if (!IsTempNameOf(e->d_name, name)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, again {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && now - st.st_mtime >= kStaleSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dfd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_dev == st.st_dev && again.st_ino == st.st_ino)
      unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  closedir(dir);
}

// "cannot write "PATH": reason" for the file the user named, whatever temporary file failed.
std::string CannotWrite(const std::string& path, int error) {
  return "cannot write " + Quoted(path) + (error ? std::string(": ") + std::strerror(error) : std::string());
}

}  // namespace

int Plat_OpenRegular(const char* path, int64_t cap, int64_t* size, std::string* error) {
  if (size) *size = 0;
  if (!path || !*path) {
    errno = ENOENT;
    SetError(error, "no file name");
    return -1;
  }
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    SetError(error, "cannot open " + Quoted(path) + ": " + std::strerror(e));
    errno = e;
    return -1;
  }
  struct stat st {};
  if (!KeepIfRegular(fd, path, &st, error)) return -1;
  if (st.st_size > cap) {
    ::close(fd);
    SetError(error, Quoted(path) + " is larger than " + std::to_string(cap) + " bytes");
    errno = EFBIG;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = int64_t(st.st_size);
  return fd;
}

FILE* Plat_FileOpenRegular(const char* path, int64_t cap, std::string* error) {
  int fd = Plat_OpenRegular(path, cap, nullptr, error);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    SetError(error, "cannot open " + Quoted(path) + ": " + std::strerror(errno));
    ::close(fd);
  }
  return f;
}

bool Plat_ReadRegularFile(const char* path, int64_t cap, std::string* data, std::string* error) {
  data->clear();
  int64_t size = 0;
  int fd = Plat_OpenRegular(path, cap, &size, error);
  if (fd < 0) return false;
  data->reserve(size_t(size));
  char block[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetError(error, "cannot read " + Quoted(path) + ": " + std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    if (int64_t(data->size()) + got > cap) {
      SetError(error, Quoted(path) + " is larger than " + std::to_string(cap) + " bytes");
      ok = false;
      break;
    }
    data->append(block, size_t(got));
    if (readHook) readHook(fd, int64_t(data->size()));
  }
  ::close(fd);
  // Fewer bytes than the file had when it was opened: it was cut while we read it.
  if (ok && int64_t(data->size()) < size) {
    SetError(error, Quoted(path) + " changed while it was read (" + std::to_string(data->size()) + " of " +
                        std::to_string(size) + " bytes)");
    ok = false;
  }
  if (!ok) data->clear();
  return ok;
}

int Plat_OpenRegularForWriting(const char* path, int flags, int mode, std::string* error) {
  if (!path || !*path) {
    errno = ENOENT;
    SetError(error, "no file name");
    return -1;
  }
  // Truncation waits until the open file is known to be a regular one.
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    int e = errno;
    // A FIFO without a reader answers ENXIO to a non-blocking open for writing.
    SetError(error, e == ENXIO ? Quoted(path) + " is not a regular file" : "cannot open " + Quoted(path) + ": " + std::strerror(e));
    errno = e;
    return -1;
  }
  struct stat st {};
  if (!KeepIfRegular(fd, path, &st, error)) return -1;
  if (truncate && ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    SetError(error, "cannot truncate " + Quoted(path) + ": " + std::strerror(e));
    errno = e;
    return -1;
  }
  int now = fcntl(fd, F_GETFL);
  if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

FILE* Plat_FileOpenRegularForWriting(const char* path, const char* fmode, std::string* error) {
  if (!fmode) fmode = "wb";
  int flags = fmode[0] == 'a' ? O_WRONLY | O_CREAT | O_APPEND : fmode[0] == 'r' ? O_RDWR : O_WRONLY | O_CREAT | O_TRUNC;
  if (fmode[0] != 'r' && std::strchr(fmode, '+')) flags = (flags & ~O_WRONLY) | O_RDWR;
  int fd = Plat_OpenRegularForWriting(path, flags, 0666, error);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, fmode);
  if (!f) {
    SetError(error, "cannot open " + Quoted(path) + ": " + std::strerror(errno));
    ::close(fd);
  }
  return f;
}

void Plat_SetReadHook(void (*hook)(int fd, int64_t done)) { readHook = hook; }

bool Plat_ReplaceFile(const std::string& path, const std::function<bool(FILE*)>& write, std::string* error) {
  if (path.empty()) {
    SetError(error, "no file name");
    return false;
  }
  std::string target;
  if (!FollowLinks(path, &target, error)) return false;
  struct stat old {};
  bool exists = lstat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    SetError(error, Quoted(target) + " is not a regular file");
    return false;
  }
  if (exists && ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
    SetError(error, Quoted(target) + " is read-only");
    return false;
  }
  std::string folder = FolderOf(target);
  std::string name = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  RemoveStaleTempFiles(folder, name);
  // mkstemp creates the name exclusively: a planted file or link of that name makes it pick another.
  std::string temp = folder + "/." + name + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, CannotWrite(path, errno));
    return false;
  }
  // The lock tells a later save that this file is being written; fd keeps it until the rename.
  flock(fd, LOCK_EX | LOCK_NB);
  if (exists) {
    if (old.st_uid != geteuid() || old.st_gid != getegid()) (void)!fchown(fd, old.st_uid, old.st_gid);
    fchmod(fd, old.st_mode & 07777);
  } else {
    fchmod(fd, 0666 & ~CurrentUmask());
  }
  int writeFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE* f = writeFd < 0 ? nullptr : fdopen(writeFd, "wb");
  if (!f) {
    SetError(error, CannotWrite(path, errno));
    if (writeFd >= 0) ::close(writeFd);
    unlink(temp.c_str());
    ::close(fd);
    return false;
  }
  errno = 0;
  bool ok = write(f);
  if (!ok) SetError(error, CannotWrite(path, errno));   // the writer's own failure may leave no reason
  if (ok && std::fflush(f) != 0) {
    SetError(error, CannotWrite(path, errno));
    ok = false;
  }
  if (ok && fsync(fileno(f)) != 0) {
    SetError(error, CannotWrite(path, errno));
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    SetError(error, CannotWrite(path, errno));
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    SetError(error, "cannot replace " + Quoted(path) + ": " + std::strerror(errno));
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  ::close(fd);
  if (!ok) return false;
  SyncFolder(folder);
  return true;
}
