// terminal_harness — runs the simulated terminal headless and prints what it shows.
// Everything it prints goes to standard output, one item per line.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/safe_file.h"
#include "terminal/core/key_names.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/net/http_login.h"
#include "terminal/net/web_server.h"
#include "platform/clock.h"
#include "shell/test_command.h"
#include "terminal/display/page_state.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/device_io.h"
#include "tests/support/terminal_harness.h"

namespace {
// Printed whole by --help. The limits named here are written a second time in the checks of main's
// option loop, so a changed range or default has to be changed in both places.
const char kHelp[] =
    "usage: terminal_harness [APPFILE] [--ticks N] [--stopped] [--page N] [--depth BPP] [--save OUT] [--png OUT]\n"
    "                        [--log] [--text] [--var NAME]... [--key NAME@TICK]... [--touch X,Y@TICK]... [--can ID#HEXDATA@TICK]...\n"
    "                        [--http [ADDR:]PORT] [--serve SECONDS] [--web-password TEXT] [--cansim CSV] [--replay LOG]\n"
    "                        [--drive NAME=DIR]...\n"
    "\n"
    "Boots the simulated terminal with no window in virtual time (as the tool does at start-up,\n"
    "then \"Run\"), loads APPFILE (.klv or .rxb) when given, and runs N main-timer ticks of 50 ms\n"
    "(default 20); each tick catches up the terminal's 10 ms clock and runs one main-task pass.\n"
    "\n"
    "  --ticks N            number of 50 ms ticks to run\n"
    "  --stopped            leave the terminal stopped after the reset, as the tool is after its start-up\n"
    "  --page N             show display page N after loading (a page jump of the application)\n"
    "  --depth BPP          run the display at 1, 4, 8 or 16 bits per pixel instead of the application's depth\n"
    "  --size WxH           run the display at that size in pixels (each 16..800) instead of the application's\n"
    "  --save OUT           write the loaded application back to OUT through the application-file writer\n"
    "  --save-fonts OUT     write the user fonts' data (the font section of an application file) to OUT\n"
    "  --png OUT            write the frame buffer as the emulator shows it (24-bit RGB PNG)\n"
    "  --log                print the trace history's text lines\n"
    "  --text               print the rows of the terminal's text screen\n"
    "  --var NAME           print NAME=value of a display variable after the run\n"
    "  --key NAME@TICK      press a key at a tick, release it two ticks later (F1..F12, ENTER, ESC, NR_0..NR_9, UP, #code ...)\n"
    "  --touch X,Y@TICK     pen down at LCD coordinates at a tick, pen up one tick later\n"
    "  --can ID#HEX@TICK    receive a CAN frame at a tick (ID in hex, 8 digits = extended;\n"
    "                       up to 64 data bytes, more than 8 make a CAN FD frame)\n"
    "  --serial DEVICE      carry the terminal's serial port 1 on that tty (a real port or a pty)\n"
    "  --serial-prot N      protocol of serial port 1: 0 off, 1 characters, 2 lines, 3/4 3964R low/high, 5 XMODEM\n"
    "  --software-name NAME the software name the terminal gives a peer that asks for it (at most 15 characters;\n"
    "                       BOOTLOADER: a terminal in its boot loader) instead of its own\n"
    "  --drive NAME=DIR     keep a PC-folder drive of the terminal (font_flash, audio_flash, memory_card) in DIR;\n"
    "                       memory_card also switches the simulated memory card on\n"
    "  --realtime           run on the real clock, each tick 50 ms apart, so that an outside peer can talk to the terminal\n"
    "  --until-transferred  end the run once a program transfer has ended and the terminal has left transfer\n"
    "                       mode: a program received from a peer is finished and the peer's \"!run!\" came, a\n"
    "                       program received is not taken (the application before it runs again), or the\n"
    "                       terminal's own sending is done, also one a tool asked for with a Read (at most\n"
    "                       --ticks ticks)\n"
    "  --second-ms MS       the transfer sequencer's second in ms (10..1000, default 1000): its waits for a peer\n"
    "                       run the same steps in less time\n"
    "  --ini FILE           tool settings of the run: [ToolSettings] (CanCmdPortRxId, CanCmdPortTxId ...),\n"
    "                       [CanInterface] (the CAN adapter) and [TerminalUdp] (Mode 0 off/1 client/2 server,\n"
    "                       RemoteIp, RemotePort, LocalIp, LocalPort, AllowedPeers: the terminal's CAN-via-UDP)\n"
    "  --cmd TEXT@TICK      run a test command (help, run, stop, print, sim_rx or interpreter commands) at a tick\n"
    "                       (TEXT@end: after the run, before the output)\n"
    "  --frames             print every frame the terminal sent as TICK ID#HEXDATA (3 hex digits for a\n"
    "                       standard, 8 for an extended identifier): each frame it handed to its CAN layer,\n"
    "                       also one that no adapter took (without an adapter or an initialised controller\n"
    "                       the transmit count stays 0 and the CAN-Bus-Test screen says \"could not send\")\n"
    "  --http [ADDR:]PORT   switch the terminal's web server on at that port (ADDR: the local address to serve\n"
    "                       on, default 127.0.0.1; * for every address); prints \"http: listening on ADDR:PORT\"\n"
    "  --web-password TEXT  the web server's user password for this run (kept as a salted hash, never printed;\n"
    "                       the text shows in the process list: better --web-password-file or the environment)\n"
    "  --web-password-file FILE  the same from the first line of FILE\n"
    "                       (without either, the environment variable VISTREL_WEB_PASSWORD is taken when set)\n"
    "  --web-session-timeout SECONDS  end web sessions after that long without requests (default 1800)\n"
    "  --web-deadlines HEAD,BODY,TOTAL  the web server's deadlines of a request still coming, in ms (default\n"
    "                       5000,5000,60000): its head after the accept, its body after the head, the whole\n"
    "                       request after the accept\n"
    "  --serve SECONDS      run in real time for that long (50 ms main-timer steps against the real clock)\n"
    "                       instead of --ticks, then do what the other options ask; prints the steps' period\n"
    "                       In real time (--realtime, --serve) the harness prints \"harness: running\" once the\n"
    "                       terminal runs; SIGTERM ends the run early, the other options are then done as at its end\n"
    "  --cansim CSV         load the CAN simulator's definitions file and run the simulator as if its window\n"
    "                       were shown: Run at start, one tick per update interval of virtual time, the\n"
    "                       options of the file (0x001 inject into the terminal, 0x002 send on the CAN bus)\n"
    "  --replay LOG         play a CAN log (ASC or ';'-commented trace file) into the terminal from its first\n"
    "                       frame at the pace of its time stamps, loop off: one replay tick per 5 ms of\n"
    "                       virtual time, at most 30 frames per tick\n"
    "  --help               this text\n"
    "\n"
    "After the run it prints the run mode, the virtual time and the 10 ms tick count.\n"
        "Exit status: 0 ok, 1 bad usage, a failed load or output file, a program received that was not taken,\n"
        "or an unknown variable.\n";

// A whole decimal number from lo to hi; false for anything else ("abc", "5x", "-5", too large).
bool ParseCount(const char* text, long lo, long hi, int* out) {
  // An empty text has to be refused by hand: strtol would return 0 with `end` on the terminating
  // zero, which the check below would take for a valid 0.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // `end` must stand on the terminating zero: "5x" stops at the x and is refused. On a refusal
  // *out keeps its old value, so a caller's default survives.
  if (*end || errno == ERANGE || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Splits "VALUE@TICK"; false when there is no tick.
bool SplitAtTick(const char* arg, std::string* value, int* tick) {
  // The last '@' separates the tick, so the value may hold one itself: "print a@b@12" gives "print
  // a@b" and tick 12. An '@' at the very start (no value) or at the very end (no tick) is refused.
  const char* at = std::strrchr(arg, '@');
  if (!at || at == arg || !at[1]) return false;
  // The value is stored before the tick is checked, so it may have changed even when the result is
  // false; callers use it only after true.
  value->assign(arg, size_t(at - arg));
  return ParseCount(at + 1, 0, 0x7FFFFFFF, tick);
}

}  // namespace

namespace {
// A peer that is done ends a real-time run with SIGTERM; the run then saves and prints as at its end.
// The terminal may be waiting inside a pass for a peer that is gone (a line's answer, room to send):
// the request ends those waits too.
void RequestEnd(int) { Harness_RequestEnd(); }
}  // namespace

// Runs in fixed stages: read the options, boot, apply what needs a booted terminal, run the ticks,
// then print and save. Some options act while they are read (web password, drives, serial device,
// ini file), so they are in force when Harness_Boot runs; the others wait in the locals below. A
// usage error returns 1 at once, whereas a failed load, save or variable lookup only sets
// `status`, so the remaining output still comes.
int main(int argc, char** argv) {
  HarnessBootOptions boot;
  int ticks = 20;
  const char* png = nullptr;
  const char* save = nullptr;
  const char* saveFonts = nullptr;
  bool log = false;
  bool text = false;
  // Page 0 can be asked for, so "not given" is -1 there. For depth and size 0 is no accepted value
  // and means that the application's own setting stays.
  int page = -1, depth = 0, sizeW = 0, sizeH = 0;
  struct Key { int code, tick; };
  struct Touch { int x, y, tick; };
  std::vector<Key> keys;
  std::vector<Touch> touches;
  struct Frame { std::string text; int tick; };
  std::vector<Frame> frames;
  std::vector<std::string> vars;
  // -1 means not given, because 0 is a real choice (protocol off).
  int serialProtocol = -1;
  const char* softwareName = nullptr;
  struct Command { std::string text; int tick; };
  std::vector<Command> commands;
  std::vector<std::string> endCommands;   // --cmd TEXT@end: after the run, before the output
  bool printFrames = false;
  bool realtime = false;
  bool untilTransferred = false;
  const char* httpAddress = nullptr;
  const char* canSim = nullptr;
  const char* replayLog = nullptr;
  int httpPort = -1, serveSeconds = -1;
  // The web password from the environment; --web-password and --web-password-file take its place.
  if (const char* env = std::getenv("VISTREL_WEB_PASSWORD"); env && *env && !HttpSrv_SetPassword(0, env)) {
    std::printf("terminal_harness: VISTREL_WEB_PASSWORD wants 1 to 15 characters\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the option and moves `i` onto it, so the loop does not read it
    // again as an option. Whatever follows is taken, even a text with a leading dash: "--page
    // --log" is refused as a bad page number. A missing value ends the program here, so callers
    // need no null check.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::printf("terminal_harness: %s needs a value\n", name);
        std::exit(1);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--ticks") {
      const char* v = value("--ticks");
      if (!ParseCount(v, 0, 0x7FFFFFFF, &ticks)) {
        std::printf("terminal_harness: --ticks wants a whole number of ticks, 0 or more: %s\n", v);
        return 1;
      }
    } else if (a == "--stopped") {
      boot.run = false;
    } else if (a == "--page") {
      const char* v = value("--page");
      if (!ParseCount(v, 0, 255, &page)) {
        std::printf("terminal_harness: --page wants a page number from 0 to 255: %s\n", v);
        return 1;
      }
    } else if (a == "--size") {
      const char* v = value("--size");
      // "320x240" splits into "320" and "240". Without an 'x' the first test fails and x + 1 is
      // never formed; "320x240x2" fails because ParseCount refuses the rest after 240.
      const char* x = std::strchr(v, 'x');
      std::string w = x ? std::string(v, size_t(x - v)) : "";
      if (!x || !ParseCount(w.c_str(), 16, 800, &sizeW) || !ParseCount(x + 1, 16, 800, &sizeH)) {
        std::printf("terminal_harness: --size wants WxH, each 16..800: %s\n", v);
        return 1;
      }
    } else if (a == "--depth") {
      const char* v = value("--depth");
      // The range check alone would let 2 or 5 through, hence the list of the four depths.
      if (!ParseCount(v, 1, 16, &depth) || (depth != 1 && depth != 4 && depth != 8 && depth != 16)) {
        std::printf("terminal_harness: --depth wants 1, 4, 8 or 16\n");
        return 1;
      }
    } else if (a == "--png") {
      png = value("--png");
    } else if (a == "--log") {
      log = true;
    } else if (a == "--save-fonts") {
      saveFonts = value("--save-fonts");
    } else if (a == "--save") {
      save = value("--save");
    } else if (a == "--text") {
      text = true;
    } else if (a == "--var") {
      vars.push_back(value("--var"));
    } else if (a == "--key") {
      std::string name;
      int tick;
      const char* v = value("--key");
      // Code 0 stands for both a malformed NAME@TICK and an unknown key name, so one message
      // covers them. `tick` has a value only when the split succeeded, and it is read only when
      // the code is not 0.
      int code = SplitAtTick(v, &name, &tick) ? KeyNameToCode(name.c_str()) : 0;
      if (!code) {
        std::printf("terminal_harness: --key wants NAME@TICK with a key name such as F1, ENTER, NR_5 or #200: %s\n", v);
        return 1;
      }
      keys.push_back({code, tick});
    } else if (a == "--touch") {
      std::string xy;
      int tick, x, y;
      const char* v = value("--touch");
      // The split comes first, so sscanf sees only the part before the '@': "100,50@8" gives x
      // 100, y 50, tick 8.
      if (!SplitAtTick(v, &xy, &tick) || std::sscanf(xy.c_str(), "%d,%d", &x, &y) != 2) {
        std::printf("terminal_harness: --touch wants X,Y@TICK: %s\n", v);
        return 1;
      }
      touches.push_back({x, y, tick});
    } else if (a == "--serial") {
      SER_SetPortName(value("--serial"));
    } else if (a == "--software-name") {
      softwareName = value("--software-name");
      if (!softwareName[0] || std::strlen(softwareName) > 15) {
        std::printf("terminal_harness: --software-name wants 1..15 characters: %s\n", softwareName);
        return 1;
      }
    } else if (a == "--serial-prot") {
      const char* v = value("--serial-prot");
      if (!ParseCount(v, 0, 5, &serialProtocol)) {
        std::printf("terminal_harness: --serial-prot wants a protocol number 0..5: %s\n", v);
        return 1;
      }
    } else if (a == "--drive") {
      const char* v = value("--drive");
      const char* eq = std::strchr(v, '=');
      std::string name = eq ? std::string(v, size_t(eq - v)) : std::string();
      // Without an '=' the name is empty and the type becomes unknown, so the check below stops
      // before it reads through the null `eq`. A name with nothing after the '=' is refused as
      // well.
      int type = name == "font_flash" ? PFS_DRIVE_FONT_FLASH : name == "audio_flash" ? PFS_DRIVE_AUDIO_FLASH
               : name == "memory_card" ? PFS_DRIVE_MEMORY_CARD : PFS_DRIVE_UNKNOWN;
      if (type == PFS_DRIVE_UNKNOWN || !eq[1]) {
        std::printf("terminal_harness: --drive wants font_flash, audio_flash or memory_card=DIR: %s\n", v);
        return 1;
      }
      PFS_SetFolder(type, eq + 1);
      if (type == PFS_DRIVE_MEMORY_CARD) PFS_SetMemoryCardOption(1);
    } else if (a == "--ini") {
      std::string error;
      if (!Harness_LoadIni(value("--ini"), &error)) {
        std::printf("terminal_harness: --ini: %s\n", error.c_str());
        return 1;
      }
    } else if (a == "--cmd") {
      std::string text;
      int tick;
      const char* v = value("--cmd");
      size_t length = std::strlen(v);
      // "@end" is no number, so it has to be caught before SplitAtTick, which would refuse it. The
      // length must be above 4 so that a bare "@end" falls through to that refusal instead of
      // becoming an empty command.
      if (length > 4 && std::strcmp(v + length - 4, "@end") == 0) {
        endCommands.emplace_back(v, length - 4);
        continue;
      }
      if (!SplitAtTick(v, &text, &tick)) {
        std::printf("terminal_harness: --cmd wants TEXT@TICK: %s\n", v);
        return 1;
      }
      commands.push_back({text, tick});
    } else if (a == "--frames") {
      printFrames = true;
    } else if (a == "--realtime") {
      realtime = true;
    } else if (a == "--until-transferred") {
      untilTransferred = true;
    } else if (a == "--second-ms") {
      const char* v = value("--second-ms");
      int ms = 0;
      if (!ParseCount(v, 10, 1000, &ms)) {
        std::printf("terminal_harness: --second-ms wants 10..1000: %s\n", v);
        return 1;
      }
      // The sequencer's second is counted in 10 ms ticks: 1000 gives 100, 255 gives 25. The lower
      // limit of 10 ms keeps the count from becoming 0.
      KLV_Prot_SetSecondTicks(ms / 10);
    } else if (a == "--http") {
      // Static because httpAddress keeps a pointer into this string, which is used after the loop
      // for the bind address and the messages; an ordinary local would be gone by then.
      static std::string address;
      const char* v = value("--http");
      const char* colon = std::strrchr(v, ':');
      address = colon ? std::string(v, size_t(colon - v)) : std::string("127.0.0.1");
      if (!ParseCount(colon ? colon + 1 : v, 1, 65535, &httpPort) || address.empty()) {
        std::printf("terminal_harness: --http wants [ADDR:]PORT with a port 1..65535: %s\n", v);
        return 1;
      }
      if (!HttpSrv_BindAddressReadable(address.c_str())) {
        std::printf("terminal_harness: --http serves on an IPv4 address or * only: %s\n", v);
        return 1;
      }
      httpAddress = address.c_str();
    } else if (a == "--web-password") {
      char* v = const_cast<char*>(value("--web-password"));
      if (!*v || !HttpSrv_SetPassword(0, v)) {
        std::printf("terminal_harness: --web-password wants 1 to 15 characters\n");
        return 1;
      }
      // Overwrites the argument in argv itself, so the text no longer stands among the process's
      // arguments from here on. Until this point it could be read there.
      std::memset(v, 0, std::strlen(v));
    } else if (a == "--web-password-file") {
      // The password from a file (its first line): unlike the option's text, never in `ps`.
      const char* path = value("--web-password-file");
      std::FILE* f = Plat_FileOpenRegular(path, 4096);   // a FIFO or a folder is refused, not waited on
      // fgets stores at most 63 characters and a zero, so a longer first line arrives cut, still
      // far above the 15 that are allowed. When the file could not be opened, the zeroed buffer
      // and `read` being false lead to the same refusal.
      char line[64] = {};
      bool read = f && std::fgets(line, sizeof line, f);
      if (f) std::fclose(f);
      line[std::strcspn(line, "\r\n")] = 0;
      if (!read || !*line || !HttpSrv_SetPassword(0, line)) {
        std::printf("terminal_harness: --web-password-file wants a file whose first line holds 1 to 15 characters: %s\n",
                    path);
        return 1;
      }
      std::memset(line, 0, sizeof line);
    } else if (a == "--web-session-timeout") {
      int seconds = 0;
      if (!ParseCount(value("--web-session-timeout"), 1, 86400, &seconds)) {
        std::printf("terminal_harness: --web-session-timeout wants 1..86400 seconds\n");
        return 1;
      }
      HttpSrv_SetSessionTimeout(uint32_t(seconds));
    } else if (a == "--web-deadlines") {
      const char* v = value("--web-deadlines");
      int ms[3] = {};
      std::string text = v;
      // When the first comma is missing, c2 takes over npos; searching from c1 + 1 would wrap to 0
      // and start at the beginning again. For "5000,5000,60000" the commas are at 4 and 9, and the
      // parts start at 0, 5 and 10. A fourth part is refused as trailing text of the third.
      size_t c1 = text.find(','), c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
      if (c2 == std::string::npos || !ParseCount(text.substr(0, c1).c_str(), 1, 3600000, &ms[0]) ||
          !ParseCount(text.substr(c1 + 1, c2 - c1 - 1).c_str(), 1, 3600000, &ms[1]) ||
          !ParseCount(text.substr(c2 + 1).c_str(), 1, 3600000, &ms[2])) {
        std::printf("terminal_harness: --web-deadlines wants HEAD,BODY,TOTAL in ms, each 1..3600000: %s\n", v);
        return 1;
      }
      HttpSrv_SetRequestDeadlines(uint32_t(ms[0]), uint32_t(ms[1]), uint32_t(ms[2]));
    } else if (a == "--serve") {
      const char* v = value("--serve");
      if (!ParseCount(v, 0, 86400, &serveSeconds)) {
        std::printf("terminal_harness: --serve wants a whole number of seconds, 0..86400: %s\n", v);
        return 1;
      }
    } else if (a == "--cansim") {
      canSim = value("--cansim");
    } else if (a == "--replay") {
      replayLog = value("--replay");
    } else if (a == "--can") {
      std::string frame;
      int tick;
      const char* v = value("--can");
      if (!SplitAtTick(v, &frame, &tick)) {
        std::printf("terminal_harness: --can wants ID#HEXDATA@TICK: %s\n", v);
        return 1;
      }
      // Only the tick has been checked so far. The identifier and data are parsed when the frame
      // is scheduled after the boot, and a bad one ends the program there.
      frames.push_back({frame, tick});
    } else if (!a.empty() && a[0] == '-') {
      // Has to come after all known options and before the application file, otherwise a mistyped
      // option would be taken for a file name.
      std::printf("terminal_harness: unknown option %s (see --help)\n", a.c_str());
      return 1;
    } else if (!boot.appFile) {
      boot.appFile = argv[i];
    } else {
      std::printf("terminal_harness: only one application file may be given\n");
      return 1;
    }
  }
  if (httpPort > 0) {
    // The server binds while the terminal starts, so its settings come first.
    HttpSrv_SetEnabled(1);
    HttpSrv_SetPort(uint16_t(httpPort));
    HttpSrv_SetBindAddress(httpAddress);
  }
  // From here on an early return has to call Harness_Shutdown first, as the ones below do; the
  // returns above have nothing booted to shut down.
  Harness_Boot(boot);
  int status = 0;
  if (httpPort > 0) {
    // A port that could not be opened does not stop the run: the status becomes 1 and the ticks
    // and outputs still follow.
    if (HttpSrv_Server()->listenSocket < 0) {
      std::printf("terminal_harness: the web server could not listen on %s:%d\n", httpAddress, httpPort);
      status = 1;
    } else {
      std::printf("http: listening on %s:%d\n", httpAddress, httpPort);
    }
    // Standard output is fully buffered on a pipe, so without the flush a waiting test would see
    // the line only much later.
    std::fflush(stdout);
  }
  if (boot.appFile && !APPL_ApplicationLoaded()) {
    const std::string& why = APPL_LastLoadError();
    // The colon is printed only along with a reason, so an empty one leaves just the file name.
    // The run goes on without the application and ends with status 1.
    std::printf("terminal_harness: could not load %s%s%s\n", boot.appFile, why.empty() ? "" : ": ", why.c_str());
    status = 1;
  }
  if (APPL_DroppedScriptLines())
    std::printf("terminal_harness: %d script lines cut at their length\n", APPL_DroppedScriptLines());
  // --size sets both numbers or ends the program, so testing the width is enough.
  if (sizeW) {
    TerminalConstants.display_width = uint16_t(sizeW);
    TerminalConstants.display_height = uint16_t(sizeH);
  }
  // Both settings are stored before the single LCD update, so a run with --size and --depth goes
  // straight to the final layout. The redraw is asked for because the picture drawn so far belongs
  // to the old one.
  if (depth || sizeW) {
    if (depth) TerminalConstants.display_type = depth;
    UpdateLcdFromTerminalConstants();
    RequestFullRedraw();
  }
  if (page >= 0) {
    // Checked here and not with the option, because the pages are known only once the application
    // is loaded.
    if (!APPL_PageExists(page)) {
      std::printf("terminal_harness: --page %d: the application has no such page\n", page);
      Harness_Shutdown();
      return 1;
    }
    RequestPageSwitch(page, "harness");
  }
  // Everything with a tick is queued before the first Harness_Tick below, so that an event for
  // tick 0 is not too late.
  for (const Key& k : keys) Harness_ScheduleKey(k.code, k.tick);
  for (const Touch& t : touches) Harness_ScheduleTouch(t.x, t.y, t.tick);
  for (const Frame& f : frames)
    if (!Harness_ScheduleCanFrame(f.text.c_str(), f.tick)) {
      std::printf("terminal_harness: --can wants ID#HEXDATA@TICK (hex identifier, up to 64 data bytes): %s@%d\n",
                  f.text.c_str(), f.tick);
      Harness_Shutdown();
      return 1;
    }
  // Done after the boot, so the protocol given here replaces what the terminal has set up by then.
  if (serialProtocol >= 0) SER_SetProtocol(1, serialProtocol);
  if (softwareName) KLV_Prot_SetReportedSoftwareName(softwareName);
  for (const Command& c : commands) Harness_ScheduleCommand(c.text.c_str(), c.tick);
  if (printFrames) Harness_RecordSentFrames(true);
  if (canSim) {
    std::string error;
    if (!Harness_StartCanSim(canSim, &error)) {
      std::printf("terminal_harness: --cansim: %s\n", error.c_str());
      Harness_Shutdown();
      return 1;
    }
  }
  if (replayLog) {
    std::string error;
    if (!Harness_StartReplay(replayLog, &error)) {
      std::printf("terminal_harness: --replay: %s\n", error.c_str());
      Harness_Shutdown();
      return 1;
    }
  }
  if (serveSeconds >= 0 || realtime) {
    // The handler has to be in place before "harness: running" is printed: a test may send SIGTERM
    // as soon as it reads that line, and the default action would kill the process before it saved
    // or printed anything. sa_flags stays 0, so without SA_RESTART a blocking call can return with
    // EINTR instead of being resumed.
    struct sigaction end = {};
    end.sa_handler = RequestEnd;
    sigaction(SIGTERM, &end, nullptr);
    std::printf("harness: running\n");
    std::fflush(stdout);
  }
  // --until-transferred: a few ticks after the end of the transfer, so that the application reset
  // that "!run!" asked for has run, and the last telegram of a serial line has gone out.
  struct UntilTransferred {
    bool on;
    // The three counters are noted when `received` is created, after the boot, so only transfers
    // that end during the run count.
    int before = ProgramsReceived.load();
    int refusedBefore = Reception_Refusals();
    int sentBefore = ProgramsSent.load();
    // -1 until a transfer has ended, then the number of Done calls since.
    int after = -1;
    bool fontsReceived = false;
    // Has side effects: each call after the end of a transfer moves the countdown on, so it must
    // be called exactly once per tick.
    bool Done() {
      if (!on) return false;
      // A fonts reception has no counter: it has ended once its finish was answered (the reset that
      // follows "!run!" clears the transfer's content).
      fontsReceived = fontsReceived || (TransferState.content == 4 && TransferState.direction == 1 &&
                                        !TransferSeq.driving && TransferSeq.state == SEQ_DONE);
      // A change of one counter is enough, whether the program was taken, refused or sent. The
      // sequencer's own state covers a transfer that the terminal drives itself.
      bool ended = ProgramsReceived.load() != before || Reception_Refusals() != refusedBefore ||
                   ProgramsSent.load() != sentBefore || (TransferSeq.driving && TransferSeq.state == SEQ_DONE) ||
                   fontsReceived;
      // The countdown waits until RunMode has left 3 and the 3964R state is 0; once started, it is
      // not held up again.
      if (after < 0 && ended && RunMode != 3 && T3964R_Instance().state() == 0) after = 0;
      // The call that starts the countdown already raises it to 1, so the fifth call returns true.
      // As the loops ask before each tick, four more ticks run in between.
      return after >= 0 && ++after > 4;
    }
  } received{untilTransferred};
  if (serveSeconds >= 0) {
    // Steps against the real clock: a slow pass is caught up, never stretched into the next one.
    auto next = std::chrono::steady_clock::now();
    auto last = next;
    double sum = 0, longest = 0;
    // 20 steps of 50 ms make a second: --serve 3 runs 60 steps, and --serve 0 none. The largest
    // value, 86400 seconds, gives 1728000 steps and fits an int.
    int late = 0, steps = serveSeconds * 20;
    int t = 0;
    for (; t < steps && !Harness_EndRequested(); ++t) {
      auto start = std::chrono::steady_clock::now();
      // The first step has no predecessor, so t steps give t - 1 periods. That is why the mean
      // below divides by t - 1 and is printed only for more than one step.
      if (t) {
        double period = std::chrono::duration<double, std::milli>(start - last).count();
        sum += period;
        if (period > longest) longest = period;
        if (period > 60) ++late;
      }
      last = start;
      Harness_Tick(1);
      // The deadline moves on from the previous deadline, not from the present time. If the first
      // pass takes 80 ms, the second starts at once at 80, and when it is short the third still
      // starts at 100: periods of 80 and 20 ms, with the mean kept at 50.
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
    }
    if (t > 1)
      std::printf("serve: %d steps, main-timer period mean %.1f ms, longest %.1f ms, %d above 60 ms\n", t,
                  sum / (t - 1), longest, late);
  } else if (realtime) {
    // The terminal's own waits (an acknowledge, a time-out) must last as long as the peer's.
    Harness_UseRealTime();
    // Done stands last so that its countdown moves only when the other conditions let another tick
    // run.
    for (int t = 0; t < ticks && !Harness_EndRequested() && !received.Done(); ++t) {
      Harness_Tick(1);
      // Between main-timer passes the 10 ms ticks and the CAN reception run as they fall due, so that
      // a peer waiting for each frame's acknowledge is answered within a tick, not a pass.
      auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      // The 50 ms are counted from the end of the pass. The short sleeps of 2 ms let the pump run
      // several times within each 10 ms tick without keeping the processor busy.
      while (std::chrono::steady_clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
      }
    }
  } else {
    // The end is an absolute tick count, so ticks already counted before the loop are added in.
    Harness_SetRunEnd(Harness_TickCount() + ticks);
    for (int t = 0; t < ticks && !received.Done(); ++t) Harness_Tick(1);
  }
  // A run ended early by its peer takes one more pass: what the peer sent before it asked is read.
  if (Harness_EndRequested()) Harness_Tick(1);
  // A program received but not taken is told as a file that could not be loaded.
  if (Reception_Refusals() != received.refusedBefore) {
    // Compared with the number noted before the run, so a refusal counts even when
    // --until-transferred was not given.
    std::printf("terminal_harness: %s\n", Reception_LastRefusal().c_str());
    status = 1;
  }
  // Placed before all output, so whatever these commands trace, send or change already shows in
  // the log, frames, saved files, variables and picture below.
  for (const std::string& c : endCommands) ExecuteTestCommand(c.c_str());
  if (log)
    for (const std::string& line : Harness_LogLines()) std::printf("%s\n", line.c_str());
  if (printFrames)
    for (const std::string& line : Harness_SentFrames()) std::printf("%s\n", line.c_str());
  // The two saves divide the application between them: this one leaves the font data out, and
  // --save-fonts writes only that. If one fails, the other is still tried.
  if (save && !SaveProgramFile(save, SAVE_ALL_BUT_FONT_DATA)) {
    std::printf("terminal_harness: could not save %s: %s\n", save, SaveProgramFile_Error());
    status = 1;
  }
  if (saveFonts && !SaveProgramFile(saveFonts, SAVE_FONT_DATA_ONLY)) {
    std::printf("terminal_harness: could not save %s: %s\n", saveFonts, SaveProgramFile_Error());
    status = 1;
  }
  if (text) std::fputs(Harness_TextScreen().c_str(), stdout);
  for (const std::string& name : vars) {
    std::string value;
    // An unknown name sets the status but does not end the loop, so the variables after it are
    // still printed.
    if (Harness_ReadVariable(name.c_str(), &value)) {
      std::printf("%s=%s\n", name.c_str(), value.c_str());
    } else {
      std::printf("terminal_harness: no display variable named %s\n", name.c_str());
      status = 1;
    }
  }
  if (png) {
    std::string error;
    if (!Harness_WritePng(png, &error)) {
      std::printf("terminal_harness: %s\n", error.c_str());
      status = 1;
    }
  }
  // These three lines close the output of every run that gets this far, also one with status 1.
  std::printf("run mode %d\n", int(RunMode));
  std::printf("virtual time %lld ms\n", static_cast<long long>(Harness_ElapsedMs()));
  std::printf("10 ms ticks %u\n", TIM_Get10msTicks());
  // Comes after the last read of the terminal's state, since the variables, the picture and the
  // tick count above are taken from the running simulation.
  Harness_Shutdown();
  return status;
}
