#include "platform/user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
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
  std::string folder = "/tmp/vistrel-" + std::to_string(getuid());
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  return folder;
}

bool Plat_IsAdministrator() { return geteuid() == 0; }

bool Plat_FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }
