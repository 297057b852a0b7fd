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

// A folder in the shared /tmp is only used when it is our own real folder (not a link) that nobody
// else can enter; anyone could have made it before us.
std::string Plat_PrivateTmpDir() {
  std::string folder = "/tmp/vistrel-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "";
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) return "";
  return folder;
}

std::string Plat_UserConfigDir() {
  std::string base = EnvFolder("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = EnvFolder("HOME");
    if (home.empty()) {
      base = Plat_PrivateTmpDir();
      if (base.empty()) return "";
      base += "/config";
    } else {
      base = home + "/.config";
    }
  }
  return Ensure(base + "/vistrel");
}

std::string Plat_UserDataDir() {
  std::string base = EnvFolder("XDG_DATA_HOME");
  if (base.empty()) {
    std::string home = EnvFolder("HOME");
    if (home.empty()) {
      base = Plat_PrivateTmpDir();
      if (base.empty()) return "";
      base += "/data";
    } else {
      base = home + "/.local/share";
    }
  }
  return base + "/vistrel";
}

std::string Plat_UserRuntimeDir() {
  std::string base = EnvFolder("XDG_RUNTIME_DIR");
  if (!base.empty()) return Ensure(base);
  std::string folder = Plat_PrivateTmpDir();
  return folder.empty() ? Plat_UserConfigDir() : folder;
}

bool Plat_IsAdministrator() { return geteuid() == 0; }

bool Plat_FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }
