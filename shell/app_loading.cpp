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
// A record of an application: its kind letter ("t", "v", "p", "d", "ms" ...), an optional number,
// blanks, then its first key and '=' ("t display_type=16", "p0 pn=...", "ms sn=..."). Header keys
// ("Description=") alone make no application.
bool IsRecordLine(const std::string& line) {
  static const char kKinds[] = "cCepdgGsSiIfFamMtvV";
  size_t n = 0;
  if (line.empty() || !std::strchr(kKinds, line[0])) return false;
  ++n;
  if ((line[0] == 'm' || line[0] == 'M') && n < line.size() && (line[n] == 's' || line[n] == 'h')) ++n;
  while (n < line.size() && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
  size_t blanks = n;
  while (n < line.size() && line[n] == ' ') ++n;
  if (n == blanks) return false;
  size_t key = n;
  while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
  if (n == key || std::isdigit(static_cast<unsigned char>(line[key]))) return false;
  while (n < line.size() && line[n] == ' ') ++n;
  return n < line.size() && line[n] == '=';
}

// The records of a password-protected file are scrambled: its header says so.
bool IsEncryptionHeader(const std::string& line) {
  static const char kKey[] = "Encryption=";
  if (line.compare(0, sizeof kKey - 1, kKey) != 0) return false;
  const char* v = line.c_str() + sizeof kKey - 1;
  while (*v == ' ') ++v;
  return *v && !(v[0] == '0' && (v[1] == 0 || v[1] == ' '));
}
}  // namespace

std::string AppLoad_CheckText(const char* data, size_t size, bool wholeFile) {
  static const char kScriptBegin[] = "\\___begin_script___", kScriptEnd[] = "\\___end_script___";
  bool inScript = false, anyRecord = false, scrambled = false;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    std::string line(data + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (unsigned char c : line)
      if (c < 9 || (c > 13 && c < 32 && c != 26)) return "it holds binary data, not the text of an application file";
    if (line.compare(0, sizeof kScriptBegin - 1, kScriptBegin) == 0) {
      inScript = true;
      anyRecord = true;
    } else if (line.compare(0, sizeof kScriptEnd - 1, kScriptEnd) == 0) {
      inScript = false;
    } else if (!inScript && IsRecordLine(line)) {
      anyRecord = true;
    } else if (!inScript && IsEncryptionHeader(line)) {
      scrambled = true;
    }
    pos = end + 1;
  }
  if (inScript && wholeFile) return "the file ends inside its script section: it was cut off";
  if (!anyRecord && !scrambled) return "it holds no record of an application";
  return "";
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

std::string AppLoad_StartupStatus(const std::string& requestedFile, bool* failed) {
  *failed = false;
  if (requestedFile.empty()) return TranslateString("No application loaded");
  if (LoadedFileIs(requestedFile)) return std::string(TranslateString("Loaded")) + " " + requestedFile;
  *failed = true;
  std::string why = AppLoad_CheckFile(requestedFile);
  if (why.empty()) why = "it is no application file or it is damaged (the Errors tab says where)";
  std::string text = "Could not load \"" + requestedFile + "\": " + why + ".";
  LogMessage(LOG_FAILURE, "%s", text.c_str());
  return text;
}
