/*
 * Carries out the file operations of a transfer session inside one PC folder, selected by an
 * operation number. The XMODEM_PcFiles record carries the state between calls: one open file,
 * which create or open sets up for the following writes or reads, and one listing, which operation
 * 7 fills and operation 8 hands out entry by entry. Names are checked before they are joined to
 * the folder, and failures come back as negative values.
 */
#include "link/xmodem_pc_files.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/safe_file.h"
#include "terminal/core/drive_files.h"

namespace fs = std::filesystem;

bool XMODEM_PcNameAllowed(const char* name) {
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // The unsigned cast keeps bytes above 127, as in UTF-8 names, from looking like control
  // characters.
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':' || static_cast<unsigned char>(*p) < 32) return false;
  return true;
}

namespace {

std::string PathOf(const XMODEM_PcFiles* pc, const char* name) { return pc->folder + "/" + name; }

void CloseFile(XMODEM_PcFiles* pc) {
  if (pc->file) std::fclose(pc->file);
  // A null file makes a second close harmless and lets reads and writes detect that nothing is
  // open.
  pc->file = nullptr;
}

bool PatternMatches(const char* pattern, const std::string& name) {
  // "*.*" has to match names without a dot too, such as README, which fnmatch would reject.
  if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
  return fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0;
}

int FillEntry(const XMODEM_PcFiles* pc, const std::string& name, tDirEntry* e) {
  std::memset(e, 0, sizeof *e);
  std::snprintf(e->name, sizeof e->name, "%s", name.c_str());
  struct stat st {};
  // Uses the full name, since the copy in the entry may be cut short. On failure the listing skips
  // this entry.
  if (stat(PathOf(pc, name.c_str()).c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) e->attributes = 0x10;
  e->size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(st.st_size);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  e->year = tm.tm_year + 1900;
  e->month = tm.tm_mon + 1;
  e->mday = tm.tm_mday;
  e->hour = tm.tm_hour;
  e->min = tm.tm_min;
  e->sec = tm.tm_sec;
  return 0;
}

}  // namespace

int XMODEM_PcFileAccess(void* user, int op, int n, void* data) {
  auto* pc = static_cast<XMODEM_PcFiles*>(user);
  if (!pc) return PFS_INVALID_PARAM;
  // Data is a name or pattern for 1, 5, 7 and 10, a buffer for 2 and 6, and a record to fill for 8
  // and 9.
  const char* name = static_cast<const char*>(data);
  switch (op) {
    case 1: {
      CloseFile(pc);
      if (!XMODEM_PcNameAllowed(name)) return PFS_ILLEGAL_NAME;
      std::string path = PathOf(pc, name);
      std::error_code ec;
      // symlink_status does not follow links, so even a link with a missing target counts as
      // existing.
      if (pc->noOverwrite && fs::exists(fs::symlink_status(path, ec))) return PFS_FILE_EXISTS;
      // Writing through a link would change its target, which may lie outside the folder.
      if (fs::is_symlink(fs::symlink_status(path, ec))) return PFS_ILLEGAL_NAME;
      // A FIFO or device planted under the name is refused, never waited on.
      pc->file = Plat_FileOpenRegularForWriting(path.c_str(), "wb");
      return pc->file ? 0 : PFS_IO_ERROR;
    }
    case 2:
      if (!pc->file || !data || n < 0) return PFS_INVALID_PARAM;
      return int(std::fwrite(data, 1, size_t(n), pc->file));
    case 3: return 0;
    case 4: CloseFile(pc); return 0;
    case 5: {
      CloseFile(pc);
      if (!XMODEM_PcNameAllowed(name)) return PFS_ILLEGAL_NAME;
      std::string path = PathOf(pc, name);
      int64_t size = 0;
      int fd = Plat_OpenRegular(path.c_str(), 0x7FFFFFFF, &size);
      if (fd < 0) return PFS_FILE_NOT_FOUND;
      pc->file = fdopen(fd, "rb");
      // Without a stream the descriptor still belongs to this function; after success fclose
      // closes it too.
      if (!pc->file) {
        ::close(fd);
        return PFS_FILE_NOT_FOUND;
      }
      return int(size);
    }
    case 6:
      if (!pc->file || !data || n < 0) return PFS_INVALID_PARAM;
      return int(std::fread(data, 1, size_t(n), pc->file));
    case 7: {
      pc->listing.clear();
      pc->next = 0;
      const char* pattern = name && *name ? name : "*.*";
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(pc->folder, ec)) {
        std::string base = entry.path().filename().string();
        if (PatternMatches(pattern, base)) pc->listing.push_back(base);
      }
      if (ec) return PFS_FILE_NOT_FOUND;
      return 0;
    }
    case 8:
      // The position advances before the entry is read, so a file deleted since the listing is
      // passed over and not tried again.
      while (pc->next < pc->listing.size())
        if (FillEntry(pc, pc->listing[pc->next++], static_cast<tDirEntry*>(data)) == 0) return 0;
      return -1;
    case 9: {
      std::error_code ec;
      auto space = fs::space(pc->folder, ec);
      if (ec || !data) return -1;
      auto* info = static_cast<PFS_DriveInfo*>(data);
      // Used space is measured against all free blocks, while the free figure counts only what an
      // ordinary user may fill, so the two can add up to less than the capacity.
      info->usedKb = int32_t((space.capacity - space.free) / 1024 > 0x7FFFFFFF ? 0x7FFFFFFF : (space.capacity - space.free) / 1024);
      info->freeKb = int32_t(space.available / 1024 > 0x7FFFFFFF ? 0x7FFFFFFF : space.available / 1024);
      return 0;
    }
    case 10: {
      if (!name) return PFS_INVALID_PARAM;
      if (!XMODEM_PcNameAllowed(name)) return PFS_ILLEGAL_NAME;
      int count = 0;
      std::error_code ec;
      // Matches are collected first, because removing files during the iteration leaves it open
      // what the iterator still sees.
      std::vector<fs::path> doomed;
      for (const auto& entry : fs::directory_iterator(pc->folder, ec))
        if (entry.is_regular_file(ec) && PatternMatches(name, entry.path().filename().string()))
          doomed.push_back(entry.path());
      for (const auto& p : doomed)
        if (fs::remove(p, ec)) ++count;
      return count > 0 ? 0 : PFS_FILE_NOT_FOUND;
    }
    default: return 0;
  }
}
