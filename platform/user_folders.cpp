#include "platform/user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string EnvFolder(const char* name) {
  const char* v = std::getenv(name);
  // Relative values are to be ignored by the rules of these variables.
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string Ensure(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}
}  // namespace

std::string Plat_UserConfigDir() {
  std::string base = EnvFolder("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = EnvFolder("HOME");
    base = home.empty() ? "/tmp" : home + "/.config";
  }
  return Ensure(base + "/vistrel");
}

std::string Plat_UserRuntimeDir() {
  std::string base = EnvFolder("XDG_RUNTIME_DIR");
  if (!base.empty()) return Ensure(base);
  // A shared /tmp folder is only used when it is our own real folder; anyone could have made it.
  std::string folder = "/tmp/vistrel-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat st;
  if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    chmod(folder.c_str(), 0700);
    return folder;
  }
  return Plat_UserConfigDir();
}

bool Plat_IsAdministrator() { return geteuid() == 0; }

bool Plat_FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }
