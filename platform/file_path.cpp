/*
 * Turns paths with either separator into native ones before the file system sees them, and takes
 * names and extensions from that form. Opening is split by mode: plain reading goes to the capped
 * regular-file reader, everything else to the writing routine.
 */
#include "platform/file_path.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/safe_file.h"

std::string Plat_NativePath(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

FILE* Plat_FileOpen(const char* path, const char* mode) {
  if (!path || !*path || !mode) return nullptr;
  // Reading goes through the regular-file check, so that no reader waits on a FIFO or reads a device.
  if (mode[0] == 'r' && !std::strchr(mode, '+')) return Plat_FileOpenRegular(Plat_NativePath(path).c_str(), PLAT_CAP_APP_FILE);
  return Plat_FileOpenRegularForWriting(Plat_NativePath(path).c_str(), mode);
}

bool Plat_FileExists(const char* path) {
  std::error_code ec;
  // With an error code, a path that cannot be examined gives false instead of an exception.
  return path && *path && std::filesystem::is_regular_file(Plat_NativePath(path), ec);
}

std::string Plat_FileNameOnly(const char* path) {
  std::string s = Plat_NativePath(path);
  size_t p = s.find_last_of('/');
  return p == std::string::npos ? s : s.substr(p + 1);
}

std::string Plat_FileExtension(const char* path) {
  // Cutting the folder off first keeps a dot in a folder name from counting; "a.tar.gz" gives
  // "gz".
  std::string name = Plat_FileNameOnly(path);
  size_t p = name.find_last_of('.');
  return p == std::string::npos ? std::string() : name.substr(p + 1);
}

std::string Plat_ExecutableDir() {
  char buf[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s = buf;
  size_t p = s.find_last_of('/');
  return p == std::string::npos ? std::string(".") : s.substr(0, p);
}
