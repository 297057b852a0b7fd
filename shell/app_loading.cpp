#include "shell/app_loading.h"

#include "shell/translation.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "terminal/host/sim_host.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_check.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {
constexpr off_t kCheckLimit = 64 << 20;

// The reset records the path of the file it loaded; an application loaded before stays recorded
// when a file cannot even be opened, so the flag alone does not say that this file was loaded.
bool LoadedFileIs(const std::string& path) {
  return APPL_ApplicationLoaded() && path == APPL_GeneralSettings().fileName;
}

// Reloads the file named by APPL_GetFileName through the reset that the start-up uses.
bool ReloadFromFileName() {
  {
    CriticalSectionGuard guard(TransferLock);
    APPL_Reset(0x13, 0);
  }
  return LoadedFileIs(APPL_GetFileName());
}
}  // namespace

std::string AppLoad_CheckText(const char* data, size_t size, bool wholeFile) {
  return APPL_CheckProgramText(data, size, wholeFile);
}

std::string AppLoad_CheckFile(const std::string& path) {
  if (path.empty()) return "no file name was given";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "the file does not exist" : std::string("the file cannot be read: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not an application file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_size == 0) return "the file is empty";
  if (st.st_size > PLAT_CAP_APP_FILE) return "it is larger than " + std::to_string(PLAT_CAP_APP_FILE >> 20) + " MB";
  // Opened as a regular file again: the name may have been replaced since the look above.
  std::string why;
  FILE* f = Plat_FileOpenRegular(path.c_str(), PLAT_CAP_APP_FILE, &why);
  if (!f) return "the file cannot be read: " + why;
  // Application files are a few megabytes at most; a larger one is looked at in its first part.
  std::string text(size_t(st.st_size < kCheckLimit ? st.st_size : kCheckLimit), '\0');
  size_t got = std::fread(text.data(), 1, text.size(), f);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) return "the file cannot be read";
  return AppLoad_CheckText(text.data(), got, st.st_size <= kCheckLimit);
}

bool AppLoad_Open(const std::string& path, std::string* error) {
  std::string why = AppLoad_CheckFile(path);
  std::string previous = APPL_ApplicationLoaded() ? APPL_GetFileName() : "";
  if (why.empty()) {
    APPL_SetFileName(path.c_str());
    if (ReloadFromFileName()) return true;
    why = "it is no application file or it is damaged (the Errors tab says where)";
  }
  if (error) *error = "Could not load \"" + path + "\": " + why + ".";
  LogMessage(LOG_FAILURE, "Could not load \"%s\": %s.", path.c_str(), why.c_str());
  if (!previous.empty() && APPL_GetFileName() != previous) {
    APPL_SetFileName(previous.c_str());
    if (ReloadFromFileName()) LogMessage(LOG_INFO, "The previous application \"%s\" stays loaded.", previous.c_str());
  }
  return false;
}

std::string AppLoad_LoadedText(const std::string& path) {
  std::string text = std::string(TranslateString("Loaded")) + " " + path;
  for (const std::string& line : APPL_LoadReport()) text += "; " + line;
  return text;
}

std::string AppLoad_StartupStatus(const std::string& requestedFile, bool* failed) {
  *failed = false;
  if (requestedFile.empty()) return TranslateString("No application loaded");
  if (LoadedFileIs(requestedFile)) return AppLoad_LoadedText(requestedFile);
  *failed = true;
  std::string why = AppLoad_CheckFile(requestedFile);
  if (why.empty()) why = "it is no application file or it is damaged (the Errors tab says where)";
  std::string text = "Could not load \"" + requestedFile + "\": " + why + ".";
  LogMessage(LOG_FAILURE, "%s", text.c_str());
  return text;
}
