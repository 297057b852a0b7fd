// user_folders.h — the per-user places of the tool and the rights of the process.
// The config folder holds what must survive a restart (the key store, the settings file when the
// program's own folder is read-only); the runtime folder holds what must not (lock files).
#pragma once
#include <string>

// $XDG_CONFIG_HOME/vistrel or ~/.config/vistrel, without a home /tmp/vistrel-<uid>/config/vistrel;
// created on demand. "" when the /tmp folder is not our own private one.
std::string Plat_UserConfigDir();
// $XDG_DATA_HOME/vistrel or ~/.local/share/vistrel (without a home: beside the config folder); the
// user's own files (applications, icons, fonts ...). Not created here: each folder is made when
// something is written into it.
std::string Plat_UserDataDir();
std::string Plat_UserRuntimeDir();
// /tmp/vistrel-<uid> when it is our own real folder of mode 0700 (made if missing); "" otherwise.
std::string Plat_PrivateTmpDir();   // $XDG_RUNTIME_DIR, else /tmp/vistrel-<uid>; created on demand
bool Plat_IsAdministrator();         // the process runs with the rights of the super-user
bool Plat_FolderWritable(const std::string& folder);
