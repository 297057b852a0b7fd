/*
 * Keeps a small file system in memory arrays that stand for flash chips; the ramdisk is the one
 * that gets formatted. A drive begins with an info block, followed by a chain of 32-byte entries,
 * each lying directly before its file's data and holding the distance to the next; a state byte of
 * 0xFF marks the free end. FlashMan_Init has to run first, as it fills driveSlots. FlashMan then
 * opens a file or appends a new one, the block functions work at its position, and FlashMan_Close
 * completes the entry.
 */
#include "terminal/core/flash_manager.h"

#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/system/bios.h"

namespace {
uint8_t chip0[FLASHMAN_CHIP_SIZE];   // the firmware's font flash: erased, never formatted
uint8_t chip3[FLASHMAN_CHIP_SIZE];   // the ramdisk
// The info block of each drive, or null. The functions check it with InfoValid again before they
// follow its offsets.
uint8_t* driveSlots[4];
int lastError;
int closeLogCount;
uint32_t validMarker;

constexpr uint16_t kMagic = 0xBBA6, kEndMagic = 0xB7B9;
constexpr char kIdent[] = "FlashMan DriveInfo";

// Values are stored low byte first and read bytewise, so neither alignment nor the host's byte
// order matters.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A range that ends exactly at the chip's end is still inside.
bool InChip(const uint8_t* chip, const uint8_t* p, int n) {
  return p >= chip && n >= 0 && p + n <= chip + FLASHMAN_CHIP_SIZE;
}

// Block layout: mark at 0, flags at 2, identifier with its closing zero at 4, sector size at 36,
// sector count at 40, drive name at 44, offset of the first entry at 76, end mark at 80.
bool InfoValid(const uint8_t* info) {
  return Get16(info) == kMagic && Get16(info + 80) == kEndMagic && Get32(info + 36) == FLASHMAN_SECTOR_SIZE &&
         Get16(info + 40) == FLASHMAN_RAMDISK_SECTORS && std::memcmp(info + 4, kIdent, sizeof kIdent) == 0;
}

// End of the drive's usable area.
uint8_t* DriveEnd(const uint8_t* info) {
  return const_cast<uint8_t*>(info) + size_t(Get32(info + 36)) * Get16(info + 40);
}

// FormatRamdisk sets this bit. It permits rewriting bytes in place and wiping room, which flash
// does not allow byte by byte.
bool RamLike(const uint8_t* info) { return Get16(info + 2) & 1; }

// Defines an entry's 32 bytes. FlashMan_ReadEntry must match it, and so must the code that goes
// directly to the time at 20, the size at 24 and the distance at 28.
void EncodeEntry(const FlashManDirEntry& e, uint8_t* out) {
  out[0] = e.state;
  std::memcpy(out + 1, e.name, 8);
  out[9] = 0;
  std::memcpy(out + 10, e.ext, 3);
  out[13] = 0;
  out[14] = e.attributes;
  out[15] = e.ff[0];
  out[16] = e.ff[1];
  std::memset(out + 17, 0, 3);
  Put16(out + 20, e.dosTime);
  Put16(out + 22, e.dosDate);
  Put32(out + 24, uint32_t(e.size));
  Put32(out + 28, e.distance);
}

// Splits "name.ext" at its last '.' (at most 15 characters of the name are looked at).
void SplitName(const char* full, char* name, char* ext) {
  char buf[16];
  std::strncpy(buf, full ? full : "", 15);
  buf[15] = 0;
  char* dot = std::strrchr(buf, '.');
  ext[0] = 0;
  if (dot) {
    *dot = 0;
    // With "a.b.txt" the name is "a.b" and the extension "txt"; both targets need 16 bytes.
    std::strncpy(ext, dot + 1, 15);
    ext[15] = 0;
  }
  std::strcpy(name, buf);
}

// The next entry behind e, or null when the chain leaves the drive or is damaged (-13 recorded).
uint8_t* NextEntry(const uint8_t* info, uint8_t* e) {
  uint32_t d = Get32(e + 28);
  // A distance below 32 would lead back into the same entry. An erased field, 0xFFFFFFFF, is odd
  // and fails here as well.
  if ((d & 1) || d < 32 || d > FLASHMAN_MAX_DISTANCE) {
    FlashMan_SetError(-13);
    return nullptr;
  }
  uint8_t* next = e + d;
  // Only the next state byte has to lie inside the drive, since 0xFF there already ends the chain;
  // a caller reading more checks for the full 32 bytes itself.
  if (next + 1 > DriveEnd(info)) {
    FlashMan_SetError(-13);
    return nullptr;
  }
  return next;
}

int FormatRamdisk(const char* name) {
  // The 0xFF fill comes first: it makes the place of the first entry read as the free end, so the
  // new drive is empty.
  std::memset(chip3, 0xFF, sizeof chip3);
  uint8_t* info = chip3;
  std::memset(info, 0, FLASHMAN_DRIVE_INFO_SIZE);
  Put16(info, kMagic);
  Put16(info + 2, 1);
  std::memcpy(info + 4, kIdent, sizeof kIdent);
  Put32(info + 36, FLASHMAN_SECTOR_SIZE);
  Put16(info + 40, FLASHMAN_RAMDISK_SECTORS);
  // The block was zeroed before, so a name cut at 31 characters still ends with a zero.
  std::strncpy(reinterpret_cast<char*>(info + 44), name && name[0] ? name : "ramdisk", 31);
  Put32(info + 76, FLASHMAN_FIRST_ENTRY);
  Put16(info + 80, kEndMagic);
  driveSlots[3] = info;
  return 1;
}

// Packs the clock in DOS format, with seconds in steps of two: 13:45:30 becomes 13 * 2048 + 45 *
// 32 + 15 = 28079. Years before 1980 cannot be expressed and are held at 1980.
void StampNow(FlashManDirEntry& e) {
  BIOS_ReadRtc(1);
  BIOS_ReadRtcDate(0);
  const BIOS_RtcTime& t = BIOS_Clock;
  int year = t.year < 1980 ? 1980 : t.year;
  e.dosTime = uint16_t(t.hour * 2048 + t.minute * 32 + t.second / 2);
  e.dosDate = uint16_t((year - 1980) * 512 + t.month * 32 + t.day);
}
}  // namespace

void FlashMan_SetError(int code) { lastError = code; }
int FlashMan_GetLastError() { return lastError; }
void FlashMan_ClearError() { lastError = 0; }

FlashManDirEntry FlashMan_ReadEntry(const uint8_t* p) {
  FlashManDirEntry e{};
  e.state = p[0];
  std::memcpy(e.name, p + 1, 8);
  std::memcpy(e.ext, p + 10, 3);
  e.attributes = p[14];
  e.ff[0] = p[15];
  e.ff[1] = p[16];
  e.dosTime = Get16(p + 20);
  e.dosDate = Get16(p + 22);
  e.size = int32_t(Get32(p + 24));
  e.distance = Get32(p + 28);
  return e;
}

// The first call erases chip0. Later calls, or a first one with bit 2 in flags, keep a ramdisk
// whose info block is valid; in the other cases it is formatted and its files are lost.
int FlashMan_Init(int flags) {
  closeLogCount = 0;
  std::memset(driveSlots, 0, sizeof driveSlots);
  bool first = validMarker != FLASHMAN_VALID;
  if (first) std::memset(chip0, 0xFF, sizeof chip0);
  if ((!first || (flags & 2)) && InfoValid(chip3)) {
    driveSlots[3] = chip3;
  } else {
    FormatDrive(3, "ramdisk", 3, 0, 0);
  }
  validMarker = FLASHMAN_VALID;
  return 1;
}

// Only chip 3 can be formatted, and always as a whole: the sector range is just logged.
int FormatDrive(int drive, const char* name, int chip, int lastSector, int firstSector) {
  LogDeveloperLine("FormatDrive(dn=%d, \"%s\", chip=%d, sector=%d..%d) ...", drive, name ? name : "", chip, firstSector,
                   lastSector);
  if (chip != 3 || drive < 0 || drive > 3) {
    FlashMan_SetError(-9);
    return 0;
  }
  return FormatRamdisk(name);
}

const uint8_t* FlashMan_GetDriveInfo(int drive) {
  if (drive < 0 || drive > 3) {
    FlashMan_SetError(-9);
    return nullptr;
  }
  if (!driveSlots[drive] || !InfoValid(driveSlots[drive])) {
    FlashMan_SetError(-10);
    return nullptr;
  }
  return driveSlots[drive];
}

// An unformatted drive gives 0 without an error code here, unlike in FlashMan_GetDriveInfo.
int FlashMan_CopyDriveInfo(int drive, uint8_t out[FLASHMAN_DRIVE_INFO_SIZE]) {
  if (drive < 0 || drive > 3) {
    FlashMan_SetError(-9);
    return 0;
  }
  const uint8_t* info = driveSlots[drive];
  if (!info || !InfoValid(info)) return 0;
  std::memcpy(out, info, FLASHMAN_DRIVE_INFO_SIZE);
  return 1;
}

// The number is 0 after a failed search too, so the return value has to decide. Upper and lower
// case count as different.
int FlashMan_FindDrive(const char* name, uint8_t* infoOut, int* numberOut) {
  if (numberOut) *numberOut = 0;
  for (int d = 0; d < 4; ++d) {
    const uint8_t* info = driveSlots[d];
    if (!info || !InfoValid(info) || !name) continue;
    if (std::strncmp(reinterpret_cast<const char*>(info + 44), name, 31) == 0) {
      if (infoOut) std::memcpy(infoOut, info, FLASHMAN_DRIVE_INFO_SIZE);
      if (numberOut) *numberOut = d;
      return 1;
    }
  }
  return 0;
}

uint8_t* FlashMan_FirstEntry(int drive) {
  if (drive < 0 || drive > 3 || !driveSlots[drive] || !InfoValid(driveSlots[drive])) return nullptr;
  uint8_t* info = driveSlots[drive];
  uint32_t off = Get32(info + 76);
  // An offset of 0 or an erased one means there is no directory; otherwise a whole entry must fit
  // at that place.
  if (off == 0 || off == 0xFFFFFFFF || info + off + 32 > DriveEnd(info)) return nullptr;
  return info + off;
}

// Refuses a target that is not entirely inside one chip. It sets no error code, so callers add
// their own where they need one.
int FlashMan_WriteFlash(const void* src, uint8_t* address, int n) {
  if (!src || !address || n < 0) return 0;
  if (InChip(chip3, address, n) || InChip(chip0, address, n)) {
    std::memmove(address, src, size_t(n));
    return 1;
  }
  return 0;
}

// Compares without regard to ASCII case. '*' accepts the rest, '?' needs a character that is
// present, and a pattern that ends early needs padding in the field: "rec*" matches REC, "rec?"
// does not. Just width characters are compared, so "longname12" finds the stored LONGNAME.
int FlashMan_MatchName(const char* pattern, const char* field, int width) {
  if (width == 0) return 1;
  const char* p = pattern ? pattern : "";
  for (int i = 0; i < width; ++i) {
    char pc = *p, fc = field[i];
    if (pc >= 'a' && pc <= 'z') pc = char(pc - 32);
    if (fc >= 'a' && fc <= 'z') fc = char(fc - 32);
    if (pc == '*') return 1;
    if (pc == 0) {
      if (fc == ' ' || fc == 0) return 1;
      return 0;
    }
    if (pc == '?') {
      if (fc == ' ' || fc == 0) return 0;
    } else if (pc != fc) {
      return 0;
    }
    ++p;
  }
  return 1;
}

// With a name, returns the next match behind previous; without one, the free end of the chain,
// where a new entry goes. A name that is not found gives null without an error code, while a
// damaged chain sets -13, and FlashMan relies on that difference.
uint8_t* FlashMan_FindEntry(int drive, const char* name, const char* ext, const uint8_t* previous) {
  char nbuf[16], ebuf[16];
  if (name && !ext) {
    SplitName(name, nbuf, ebuf);
    name = nbuf;
    ext = ebuf;
  }
  if (drive < 0 || drive > 3) {
    FlashMan_SetError(-9);
    return nullptr;
  }
  const uint8_t* info = driveSlots[drive];
  if (!info || !InfoValid(info)) {
    FlashMan_SetError(-13);
    return nullptr;
  }
  uint8_t* e;
  if (previous) {
    uint8_t* prev = const_cast<uint8_t*>(previous);
    // The search goes on from this entry's distance, so previous has to be an entry inside the
    // drive.
    if (prev < info + FLASHMAN_FIRST_ENTRY || prev + 32 > DriveEnd(info) || Get32(prev + 28) >= 0x400000) {
      FlashMan_SetError(-13);
      return nullptr;
    }
    e = NextEntry(info, prev);
  } else {
    e = FlashMan_FirstEntry(drive);
  }
  // Every step moves forward by at least 32 bytes inside the drive, so the walk ends.
  while (e) {
    if (e[0] == 0xFF) return name ? nullptr : e;
    if (e + 32 > DriveEnd(info)) {
      FlashMan_SetError(-13);
      return nullptr;
    }
    // State 0 marks a deleted entry: it matches no name, but its distance still leads on to the
    // next one.
    if (e[0] != 0 && name) {
      if (FlashMan_MatchName(name, reinterpret_cast<const char*>(e + 1), 8) &&
          (!ext || FlashMan_MatchName(ext, reinterpret_cast<const char*>(e + 10), 3)))
        return e;
    }
    e = NextEntry(info, e);
  }
  if (!FlashMan_GetLastError()) FlashMan_SetError(-13);
  return nullptr;
}

int FlashMan_DeleteEntry(int drive, uint8_t* entry) {
  if (drive < 0 || drive > 3 || !entry || !driveSlots[drive] || !InfoValid(driveSlots[drive])) {
    FlashMan_SetError(-9);
    return 0;
  }
  const uint8_t* info = driveSlots[drive];
  uint8_t* end = DriveEnd(info);
  if (entry < info + FLASHMAN_FIRST_ENTRY || entry + 32 > end) {
    FlashMan_SetError(-11);
    return 0;
  }
  if (entry[0] == 0xFF) {
    FlashMan_SetError(-11);
    return 0;
  }
  if (RamLike(info)) {
    uint32_t d = Get32(entry + 28);
    int64_t rest = end - entry;
    // If another entry fits behind it, the entry is only marked and its room stays taken, because
    // the chain runs through it. Otherwise it is the last one, and wiping it makes its place the
    // free end again.
    if (d >= 32 && int64_t(d) < rest - 32) {
      entry[0] = 0;
    } else if (rest >= 32) {
      std::memset(entry, 0xFF, size_t(rest));   // a file reaching the drive's end goes with its room
    } else {
      FlashMan_SetError(-11);
      return 0;
    }
    return 1;
  }
  // Writing 0 only clears bits, which flash permits without an erase.
  uint8_t zero = 0;
  return FlashMan_WriteFlash(&zero, entry, 1);
}

// Deletes an entry and, if it is the last one on a ramdisk, frees its room; in other cases it does
// what FlashMan_DeleteEntry does.
int FlashMan_DiscardEntry(int drive, uint8_t* entry) {
  const uint8_t* info = drive >= 0 && drive <= 3 ? driveSlots[drive] : nullptr;
  if (info && InfoValid(info) && RamLike(info) && entry && entry >= info + FLASHMAN_FIRST_ENTRY && entry[0] != 0xFF) {
    uint8_t* end = DriveEnd(info);
    uint32_t d = Get32(entry + 28);
    int64_t rest = end - entry;
    // Nothing lies behind it: the room it took is free again, as if it had never been created.
    if (d >= 32 && int64_t(d) < rest - 32 && entry[d] == 0xFF) {
      // The data is wiped too, not just the entry: a later file's distance may lead into the
      // middle of it, and the byte found there must read 0xFF to end the chain.
      std::memset(entry, 0xFF, size_t(rest));
      return 1;
    }
  }
  return FlashMan_DeleteEntry(drive, entry);
}

// Deleted entries count as used, since their room is not taken again. Both results are in KB,
// rounded down; -1 means there is no readable drive.
int32_t FlashMan_GetFreeSpace(int drive, int32_t* usedKb) {
  uint8_t* e = FlashMan_FirstEntry(drive);
  if (!e) return -1;
  const uint8_t* info = driveSlots[drive];
  int saved = lastError;
  int64_t used = 0;
  while (e && e[0] != 0xFF) {
    uint32_t d = Get32(e + 28);
    if ((d & 1) || d < 32 || d > FLASHMAN_MAX_DISTANCE) break;
    used += d;
    e = NextEntry(info, e);
  }
  // The walk may have recorded -13, which must not replace the error a caller is about to read.
  lastError = saved;
  int64_t total = int64_t(Get32(info + 36)) * Get16(info + 40);
  if (usedKb) *usedKb = int32_t(used / 1024);
  int64_t freeBytes = total - used;
  return int32_t((freeBytes < 0 ? 0 : freeBytes) / 1024);
}

int FlashMan(int drive, const char* name, const char* ext, int flags, FlashManFile* file, int32_t size) {
  // Has to start clean: further down, -13 is what tells a damaged chain from a missing file.
  FlashMan_ClearError();
  char nbuf[16], ebuf[16];
  if (!ext) {
    SplitName(name, nbuf, ebuf);
    name = nbuf;
    ext = ebuf;
  }
  if (!file) {
    FlashMan_SetError(-16);
    return 0;
  }
  // Mode 0 makes the block functions and FlashMan_Close refuse the handle if opening fails.
  file->mode = 0;
  const uint8_t* info = FlashMan_GetDriveInfo(drive);
  if (!info) {
    FlashMan_SetError(-10);
    return 0;
  }
  std::memset(file, 0, sizeof *file);
  file->drive = -1;

  uint8_t* found = FlashMan_FindEntry(drive, name, ext, nullptr);
  if (found) {
    FlashManDirEntry e = FlashMan_ReadEntry(found);
    // The size is still -1 when the file was created but not closed yet; such a file can be
    // neither opened nor replaced.
    if (e.size == -1) {
      FlashMan_SetError(-16);
      return 0;
    }
    if (flags & (FM_CREATE | FM_TRUNC)) {
      // The replacement goes to the end of the chain, so for it the drive needs room in addition
      // to what the old file occupies.
      FlashMan_DeleteEntry(drive, found);
    } else if (flags & FM_EXCL) {
      FlashMan_SetError(-12);
      LogMessage(127, "FlashMan: failed, file already exists");
      return 0;
    } else {
      file->entry = e;
      file->pos = 0;
      file->data = found + 32;
      file->entryAddr = found;
      file->drive = drive;
      file->mode = 1;
      return 1;
    }
  } else {
    if (FlashMan_GetLastError() == -13) return 0;
    if (!(flags & FM_CREATE)) return 0;
  }

  if (!(flags & (FM_WRITE1 | FM_WRITE2))) {
    FlashMan_SetError(-11);
    LogMessage(127, "FlashMan: failed, file not found");
    return 0;
  }
  FlashMan_ClearError();
  uint8_t* slot = FlashMan_FindEntry(drive, nullptr, nullptr, nullptr);
  if (!slot) {
    if (!FlashMan_GetLastError()) FlashMan_SetError(-8);
    LogMessage(127, "FlashMan: failed to alloc dir-entry, drive=%d", drive);
    return 0;
  }
  if (size <= 0) {
    if (!RamLike(info)) {
      LogMessage(127, "FlashMan: failed, need size indication");
      return 0;
    }
    // Without a size the new file reserves nearly everything, and FlashMan_Close gives back the
    // surplus. With 1000 KB free that is 1024000 - 65535 = 958465 bytes, rounded up to 958468
    // below.
    int64_t s = int64_t(FlashMan_GetFreeSpace(drive, nullptr)) * 1024 - 65535;
    if (s < 16384) {
      LogMessage(127, "FlashMan: failed, out of disk space");
      return 0;
    }
    size = int32_t(s);
  }
  // Rounding up to four bytes keeps the distance even, as NextEntry demands.
  int64_t room = (int64_t(size) + 3) & ~int64_t(3);
  uint8_t* driveEnd = DriveEnd(info);
  // The limit is tested first, so the sum fits an int when it is cast for InChip.
  if (room > int64_t(FLASHMAN_MAX_DISTANCE) - 32 || !InChip(chip3, slot, int(32 + room))) {
    FlashMan_SetError(-8);
    LogMessage(127, "FlashMan: failed, out of disk space (2) ?");
    return 0;
  }
  // At least one byte must remain behind the file, to hold the 0xFF that ends the chain.
  if (slot + 32 + room >= driveEnd) {
    FlashMan_SetError(-8);
    LogMessage(127, "FlashMan: failed, out of disk space (3) ?");
    return 0;
  }
  FlashManDirEntry& e = file->entry;
  std::memset(&e, 0, sizeof e);
  e.state = 1;
  // The fields are fixed-width and zero-padded, longer names are cut.
  std::memcpy(e.name, name, strnlen(name, sizeof e.name));
  std::memcpy(e.ext, ext, strnlen(ext, sizeof e.ext));
  e.ff[0] = e.ff[1] = 0xFF;
  // Time and size stay all ones, as in erased flash, so that FlashMan_Close can fill them in
  // without an erase.
  e.dosTime = e.dosDate = 0xFFFF;
  e.size = -1;
  e.distance = uint32_t(32 + room);
  file->pos = 0;
  file->data = slot + 32;
  file->entryAddr = slot;
  file->drive = drive;
  uint8_t raw[32];
  EncodeEntry(e, raw);
  // From here on the file is part of the chain and its room is taken, even if it is never closed.
  if (!FlashMan_WriteFlash(raw, slot, 32)) {
    if (!FlashMan_GetLastError()) FlashMan_SetError(-15);
    LogMessage(127, "FlashMan: failed, Flash-write-error");
    return 0;
  }
  file->mode = 1;
  return 1;
}

// Writes the whole block or nothing. The reserved distance less the 32-byte entry is the limit; a
// file does not grow beyond it.
int FlashMan_WriteBlock(FlashManFile* file, const void* data, int n) {
  if (!data || !file || n <= 0 || !file->data || file->mode == 0) return 0;
  int64_t room = int64_t(file->entry.distance) - 32;
  if (file->pos < 0 || int64_t(file->pos) + n > room) {
    FlashMan_SetError(-8);
    LogMessage(127, "FlashMan: WriteBlock failed");
    return 0;
  }
  if (!FlashMan_WriteFlash(data, file->data + file->pos, n)) {
    LogMessage(127, "FlashMan: WriteBlock failed");
    return 0;
  }
  // Mode 2 tells FlashMan_Close to store the time and makes FlashMan_Seek stricter outside the
  // ramdisk.
  file->mode = 2;
  file->pos += n;
  if (file->entry.size < file->pos) file->entry.size = file->pos;
  return n;
}

int FlashMan_ReadBlock(FlashManFile* file, void* buffer, int n) {
  if (!buffer || !file || n <= 0 || file->mode == 0 || !file->data) return 0;
  // At the end of the file the count returned is shorter than n, and then 0.
  int64_t avail = int64_t(file->entry.size) - file->pos;
  if (avail <= 0) return 0;
  int k = int(avail < n ? avail : n);
  std::memcpy(buffer, file->data + file->pos, size_t(k));
  file->pos += k;
  return k;
}

// Returns the position in force, so a refused move shows as a result different from pos. Going
// back after writing is possible on the ramdisk only, because written flash cannot be written
// over.
int32_t FlashMan_Seek(FlashManFile* file, int32_t pos) {
  if (!file) return 0;
  if (pos < 0) return file->pos;
  bool ramdisk = file->drive == 3;
  if (pos < file->pos) {
    // A new file's size of -1 becomes the largest unsigned value, which leaves the reserved room
    // as its only limit; otherwise the end of the file is the furthest position.
    if (file->mode == 1 || (file->mode == 2 && ramdisk)) file->pos = pos;
  } else if ((file->mode == 1 || file->mode == 2) && uint32_t(pos) <= uint32_t(file->entry.size)) {
    int64_t room = int64_t(file->entry.distance) - 32;
    if (pos <= room) file->pos = pos;
  }
  return file->pos;
}

int32_t FlashMan_GetSize(const FlashManFile* file) { return file ? file->entry.size : 0; }
int32_t FlashMan_GetPos(const FlashManFile* file) { return file ? file->pos : 0; }

// Points straight into the chip without copying, and gives null for an empty file or one whose
// size is still -1.
const uint8_t* FlashMan_GetDataPointer(const FlashManFile* file, int32_t offset) {
  if (!file || !file->data || offset < 0 || offset >= file->entry.size) return nullptr;
  return file->data + offset;
}

// Changes the handle only; FlashMan_Close brings the values to the drive, and only if the file was
// written.
int FlashMan_SetDateTime(FlashManFile* file, uint16_t dosDate, uint16_t dosTime) {
  if (!file || file->mode == 0) return 0;
  file->entry.dosDate = dosDate;
  file->entry.dosTime = dosTime;
  return 1;
}

// Completes the entry in small writes: the time for a written file, then the trimmed distance on a
// ramdisk, then the size. Outside the ramdisk a field is written only while it is still erased.
int FlashMan_Close(FlashManFile* file) {
  if (!file || (file->mode != 1 && file->mode != 2) || !file->data || !file->entryAddr) return 0;
  uint8_t* entry = file->entryAddr;
  bool ramdisk = InChip(chip3, entry, 32);
  FlashManDirEntry& e = file->entry;
  int mode = file->mode;
  if (e.dosTime == 0xFFFF && e.dosDate == 0xFFFF) StampNow(e);
  if (mode == 2 && ((e.dosTime != 0xFFFF || e.dosDate != 0xFFFF) && (Get32(entry + 20) == 0xFFFFFFFF || ramdisk))) {
    uint8_t stamp[4];
    Put16(stamp, e.dosTime);
    Put16(stamp + 2, e.dosDate);
    FlashMan_WriteFlash(stamp, entry + 20, 4);
  }
  file->mode = 0;
  // A file created but never written gets size 0 here, so that it can be opened later.
  if (e.size < file->pos) e.size = file->pos;
  if (ramdisk) {
    uint32_t d = e.distance;
    uint8_t* next = entry + d;
    uint32_t needed = ((uint32_t(e.size) + 3) & ~3u) + 32;
    // Trims the last file only, and only if at least 64 KB come free. The new end lies behind
    // everything written, so it still reads 0xFF and ends the chain. Ten bytes of data need 12 +
    // 32 = 44.
    if (next < chip3 + FLASHMAN_CHIP_SIZE && *next == 0xFF && d >= needed + 65536) {
      e.distance = needed;
      uint8_t raw[4];
      Put32(raw, needed);
      FlashMan_WriteFlash(raw, entry + 28, 4);
    }
  }
  if (Get32(entry + 24) == 0xFFFFFFFF || ramdisk) {
    uint8_t raw[4];
    Put32(raw, uint32_t(e.size));
    if (!FlashMan_WriteFlash(raw, entry + 24, 4)) {
      LogMessage(127, "FlashMan: Error writing dir-entry !");
      return 0;
    }
  }
  // Logs the first 20 closes after FlashMan_Init, to keep the log short; the stored fields may
  // lack a closing zero, hence the copies.
  if (closeLogCount < 20) {
    ++closeLogCount;
    char n[9] = {}, x[4] = {};
    std::memcpy(n, e.name, 8);
    std::memcpy(x, e.ext, 3);
    LogMessage(3, "FlashMan: closed %s.%s, %ld bytes %s .", n, x, long(e.size), mode == 2 ? "written" : "read");
  }
  return 1;
}
