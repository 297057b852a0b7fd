// Special files on every road that opens a file from a user or a peer: a FIFO, a device, a folder,
// a socket, a link to a FIFO and a file past the size cap are refused at once with a line in the
// log, never waited on or read. A road that waited would hang here: the alarm ends the program
// long after any refusal (only a guard; nothing is timed).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "can/can_replay.h"
#include "candb/candb_import.h"
#include "candb/cdb_grid.h"
#include "link/firmware_image.h"
#include "link/page_file.h"
#include "terminal/host/sim_host.h"
#include "terminal/display/user_fonts.h"
#include "link/xmodem_pc_files.h"
#include "platform/safe_file.h"
#include "shell/app_loading.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/page_state.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/hex_record_reader.h"

namespace {

enum Kind { FIFO, DEVICE, FOLDER, SOCKET, LINK_TO_FIFO, TOO_LARGE };
const char* const kKindNames[] = {"FIFO", "device", "folder", "socket", "link to a FIFO", "file past the cap"};

std::string folder;
const char* LoggerFolder() { return folder.c_str(); }

// Puts the special thing of the kind under the path (whatever stood there before goes).
void Make(Kind kind, const std::string& path) {
  std::remove(path.c_str());
  ::rmdir(path.c_str());
  switch (kind) {
    case FIFO: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case DEVICE: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
    case FOLDER: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
    case SOCKET: {
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(s, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof a.sun_path);
      std::strcpy(a.sun_path, path.c_str());
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(s);
      break;
    }
    case LINK_TO_FIFO: {
      const std::string target = path + ".fifo";
      std::remove(target.c_str());
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
      break;
    }
    case TOO_LARGE: {   // sparse: no disk is used
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(::ftruncate(fileno(f), PLAT_CAP_APP_FILE + 1), 0);
      std::fclose(f);
      break;
    }
  }
}

std::string LogText() {
  std::string all;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    char line[300];
    TraceHist_FormatEntry(i, line, sizeof line);
    all += line;
    all += '\n';
  }
  return all;
}

struct Road {
  const char* what;
  const char* name;   // the file's name in the test folder
  bool capped;        // refuses a file past its size cap (roads that stream any size do not)
  bool says;          // writes its reason to the log (the others show a refusal of their own)
  std::function<bool(const std::string& path)> refused;
};

class SpecialFiles : public ::testing::Test {
 protected:
  static constexpr int kDrives[] = {PFS_DRIVE_DATA_FLASH, PFS_DRIVE_FONT_FLASH, PFS_DRIVE_AUDIO_FLASH, PFS_DRIVE_RAMDISK,
                                    PFS_DRIVE_MEMORY_CARD};
  std::string saved[std::size(kDrives)];
  void SetUp() override {
    char tmpl[] = "/tmp/sfXXXXXX";   // short: a socket path has room for 107 characters
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;
    Log_Open();
    TraceHist_SetStopWhenFull(0);
    LogSwitches.paused = 0;
    SimHostService.canLoggerFolder = LoggerFolder;
    for (size_t i = 0; i < std::size(kDrives); ++i) {
      saved[i] = PFS_GetFolder(kDrives[i]);
      PFS_SetFolder(kDrives[i], folder.c_str());
    }
  }
  void TearDown() override {
    SnoopStopRecordReplay();
    CanReplay_CloseFile();
    CanLogCloseReading();
    SimHostService.canLoggerFolder = nullptr;
    for (size_t i = 0; i < std::size(kDrives); ++i) PFS_SetFolder(kDrives[i], saved[i].c_str());
    Log_Close();
    std::system(("rm -rf " + folder).c_str());
  }
};

TEST_F(SpecialFiles, EveryRoadRefusesAtOnceAndSaysWhy) {
  static CdbGrid grid;
  static XMODEM_PcFiles pc;
  pc.folder = folder;
  const std::vector<Road> roads = {
      {"application file", "app.rxb", true, true,
       [](const std::string& p) { return LoadPages(2, p.c_str(), nullptr, 1) == 0; }},
      {"password check", "pw.rxb", true, true, [](const std::string& p) { return CheckProgramFilePassword(p.c_str(), "") == 0; }},
      {"load check of the File menu", "menu.rxb", true, false, [](const std::string& p) { return !AppLoad_CheckFile(p).empty(); }},
      {"gallery page", "gallery.rxb", true, true,
       [](const std::string& p) {
         static DisplayPage page;
         PageGalleryInfo info;
         return LoadPageFromFile(p.c_str(), 0, &page, nullptr, &info) == -1;
       }},
      {"hex records", "image.hex", true, true,
       [](const std::string& p) {
         HEX_Reader r;
         bool refused = HEX_Open(r, p.c_str()) == 0 && std::strcmp(r.error, "Open-Error") == 0;
         HEX_Close(r);
         return refused;
       }},
      {"firmware image", "image.bi2", true, true,
       [](const std::string& p) {
         char error[100] = {};
         return ReadFirmwareImage(p.c_str(), error, sizeof error) == -2;
       }},
      {"logger configuration", "logger.clc", false, true, [](const std::string& p) { return CanLogReadConfig(0, p.c_str()) == 0; }},
      {"snooper configuration", "snoop.cfg", false, true, [](const std::string& p) { return SnoopReadConfig(p.c_str()) == 0; }},
      {"log file read", "canlg001.cld", true, true, [](const std::string&) { return CanLogOpenForReading("canlg001.cld") == 0; }},
      {"log file append", "canlg002.cld", false, true,
       [](const std::string&) { return CanLogOpenFile("canlg002.cld", CANLOG_OPEN_APPEND) == 0; }},
      {"snooper replay", "replay.asc", true, true,
       [](const std::string&) {
         std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "replay.asc");
         return SnoopStartReplay(1) == 0;
       }},
      {"XMODEM file sent", "send.txt", false, false,
       [](const std::string&) { return XMODEM_PcFileAccess(&pc, 5, 0, const_cast<char*>("send.txt")) < 0; }},
      {"XMODEM file received", "recv.txt", false, false,
       [](const std::string&) { return XMODEM_PcFileAccess(&pc, 1, 0, const_cast<char*>("recv.txt")) < 0; }},
      {"user font", "font.fnt", true, true, [](const std::string& p) { return LoadUserFont(2, p.c_str()) == 0; }},
      {"bitmap", "pic.bmp", false, false,
       [](const std::string&) {
         const uint8_t* pixels = nullptr;
         return LoadBitmapFromFile("pic.bmp", &pixels) == nullptr;
       }},
      {"DBC database", "db.dbc", true, true, [](const std::string& p) { return ImportCanDatabase(p.c_str(), &grid, 1, 0) == 0; }},
      {"AUTOSAR file", "sys.arxml", true, true,
       [](const std::string& p) { return ImportCanDatabase(p.c_str(), &grid, 1, 0) == 0; }},
      {"ASC replay", "trace.asc", false, true, [](const std::string& p) { return CanReplay_OpenFile(p.c_str()) == 0; }},
  };
  for (const Road& road : roads) {
    for (Kind kind : {FIFO, DEVICE, FOLDER, SOCKET, LINK_TO_FIFO, TOO_LARGE}) {
      if (kind == TOO_LARGE && !road.capped) continue;
      const std::string path = folder + "/" + road.name;
      Make(kind, path);
      TraceHist_Clear();
      ::alarm(60);   // a road that waits on the file never comes back
      EXPECT_TRUE(road.refused(path)) << road.what << ", " << kKindNames[kind];
      ::alarm(0);
      if (road.says) {
        EXPECT_NE(LogText().find(road.name), std::string::npos)
            << road.what << ", " << kKindNames[kind] << ": nothing in the log names the file\n" << LogText();
      }
    }
  }
}

}  // namespace
