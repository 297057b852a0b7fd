#include "platform/named_mutex.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/user_folders.h"

namespace {
// A name becomes a file name: anything but letters, digits, '-', '_' and '.' is replaced, so no
// name can leave the runtime folder.
std::string LockFileName(const char* name) {
  std::string out = "vistrel-";
  for (const char* p = name; p && *p && out.size() < 80; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += ok ? c : '_';
  }
  return out + ".lock";
}
}  // namespace

int Plat_CreateNamedMutex(const char* name) {
  std::string path = Plat_UserRuntimeDir() + "/" + LockFileName(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return PLAT_MUTEX_FAILED;
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? PLAT_MUTEX_EXISTS : PLAT_MUTEX_FAILED;
  }
  return fd;
}

void Plat_CloseNamedMutex(int handle) {
  if (handle >= 0) close(handle);
}
