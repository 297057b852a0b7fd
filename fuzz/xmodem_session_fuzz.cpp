// The file-transfer session reads whatever its peer sends: shell lines, blocks with any header and
// file name, and bytes at any moment of a transfer. Fed random bytes, polls and time-outs in both
// roles, it must never write outside its folder or past a buffer. Input: byte 0 picks the role and the
// file layer (bit 0-1: 0 receive, 1 YMODEM send, 2 XMODEM send, 3 shell only; bit 2: the terminal's
// drives instead of a PC folder); 0xFF n in the rest is a poll after n*25 ms (n even) or a time-out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "link/xmodem_pc_files.h"
#include "terminal/protocol/xmodem_session.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/core/drive_files.h"

namespace {
uint32_t now;
uint32_t Clock() { return now; }
int Sink(XMODEM_Session*, const void* data, int) { return data ? 0 : 4096; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static std::string root;
  static XMODEM_PcFiles pc;
  static PFS_FileCtrlBlock fcb;
  if (!ready) {
    char tmpl[] = "/tmp/vistrel_xmodem_fuzzXXXXXX";
    root = mkdtemp(tmpl) ? tmpl : "/tmp/vistrel_xmodem_fuzz";
    for (const char* sub : {"/pc", "/c", "/f", "/a"}) mkdir((root + sub).c_str(), 0700);
    pc.folder = root + "/pc";
    PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (root + "/f").c_str());
    PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/a").c_str());
    PFS_SetFolder(PFS_DRIVE_MEMORY_CARD, (root + "/c").c_str());
    PFS_SetMemoryCardOption(1);
    PFS_InitFileCtrlBlock(&fcb);
    ready = true;
  }
  if (size < 1 || size > 20000) return 0;
  FILE* f = std::fopen((pc.folder + "/out.bin").c_str(), "wb");
  if (f) {
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);
  }
  bool drives = data[0] & 4;
  XMODEM_Session s;
  if (drives) XMODEM_Init(&s, 16, XMODEM_TerminalFileAccess, Sink, &fcb);
  else XMODEM_Init(&s, 16, XMODEM_PcFileAccess, Sink, &pc);
  XMODEM_SetClock(&s, Clock);
  now = 1000;
  switch (data[0] & 3) {
    case 0: XMODEM_ParseCommand(&s, "ymodem rx"); break;
    case 1: XMODEM_StartSend(&s, drives ? "memory_card/out.bin" : "out.bin", "out.bin", 1); break;
    case 2: XMODEM_StartSend(&s, drives ? "memory_card/out.bin" : "out.bin", "out.bin", 0); break;
    default: break;
  }
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      uint8_t n = data[++i];
      now += uint32_t(n) * 1000;
      XMODEM_HandleChar(&s, (n & 1) ? -2 : -1);
    } else {
      XMODEM_HandleChar(&s, data[i]);
    }
  }
  XMODEM_Stop(&s);
  // nothing may appear beside the folders the session was given
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
    std::string name = e.path().filename().string();
    if (name != "pc" && name != "c" && name != "f" && name != "a") __builtin_trap();
  }
  return 0;
}
