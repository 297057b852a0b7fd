// user_folders.h — the per-user places of the tool and the rights of the process.
// The config folder holds what must survive a restart (the key store, the settings file when the
// program's own folder is read-only); the runtime folder holds what must not (lock files).
#pragma once
#include <string>

std::string Plat_UserConfigDir();    // $XDG_CONFIG_HOME/vistrel or ~/.config/vistrel; created on demand
std::string Plat_UserRuntimeDir();   // $XDG_RUNTIME_DIR, else /tmp/vistrel-<uid>; created on demand
bool Plat_IsAdministrator();         // the process runs with the rights of the super-user
bool Plat_FolderWritable(const std::string& folder);
