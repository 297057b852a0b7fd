// tool_harness — the tool side without windows, for tests and scripted checks: what a user does on
// the tool's tabs, as commands. Everything it prints goes to standard output, one item per line.
// Exit codes: 0 done, 1 bad arguments or a failed step, 2 a feature that is not available yet.

#include <cerrno>
#include <chrono>
#include <thread>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "candb/can_database.h"
#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_to_variable.h"
#include "candb/msg_layout.h"
#include "net/dhcp_server.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "tests/support/terminal_harness.h"
#include "tests/support/tool_harness_transfer.h"

namespace {
// One text for all three commands, printed whole by --help. It spells out the output lines and
// exit codes that scripts read, so a changed printf in the candb or discover code below needs the
// matching change here.
const char kHelp[] =
    "usage: tool_harness candb [APPFILE] [--import FILE@BUS]... [--answer yes|no|cancel] [--options N]\n"
    "                          [--log] [--connect-all] [--convert] [--rows] [--layout] [--save OUT]\n"
    "\n"
    "candb: the CANdb tab. The application file (if given) is loaded first, with its signal table;\n"
    "then the actions run in this order: imports, connect, convert; then --rows and --save.\n"
    "  --import FILE@BUS   import a CAN database (.dbc, .arxml) for a bus: 1..4 (CAN1..CAN4), 5 (FlexRay/Ethernet)\n"
    "                      or 255 (any bus); may be given several times, imported in order; each file\n"
    "                      imported goes into the import history (\"mh\" records). After \"import FILE@BUS: N rows\"\n"
    "                      comes \"left out: ...\" when the import left something out (the summary the tab shows),\n"
    "                      \"renamed: ...\" when it gave signals names of their own (their names were taken),\n"
    "                      \"kept as written: ...\" when it kept what no CAN bus has so (a shared identifier ..),\n"
    "                      or \"tool_harness: could not import FILE: REASON\" when it wrote no row\n"
    "  --log               after each import, every line it logged (errors, warnings, information):\n"
    "                      \"E: TEXT\", \"W: TEXT\" or \"I: TEXT\"; after \"convert: N rows\" the lines the\n"
    "                      conversion logged of its own (a unit the terminal's character set cannot show)\n"
    "  --answer A          the answer to \"Signal already defined\": yes (default), no or cancel;\n"
    "                      each question asked is printed as \"asked: NODE.MESSAGE.SIGNAL\"\n"
    "  --options N         the import and conversion options word ([ToolSettings] CANdbImportOptions):\n"
    "                      1 the search for a signal already defined ignores the bus, 2 the node, 4 the message\n"
    "  --connect-all       connect every signal without a variable to a new variable for reception,\n"
    "                      named from the signal as the tab's connect command names it\n"
    "  --convert           convert the connected signals into variables (options bit 16: choose the\n"
    "                      data type from the signal); prints \"convert: N rows\" and each failure\n"
    "  --rows              print the data rows of the signal table, one line each, 17 cells separated by tabs\n"
    "  --layout            print the bits the message layout paints for each row: \"MSG SIGNAL: b,b,..\"\n"
    "  --save OUT          write the application file, the signal table as \"ms \" records; then one line\n"
    "                      \"Save: ...: N\" per kind of what the records could not hold as the table does\n"
    "  --help              this text\n"
    "\n"
    "usage: tool_harness discover [--local-ip ADDR] [--mac-block XX:XX:XX:XX:XX] [--seconds N]\n"
    "\n"
    "discover: the device discovery dialog without its window, started with OK at once. It broadcasts the\n"
    "roziVOZ discovery (UDP 51234), listens on the DHCP ports 67 and 68 (root or CAP_NET_BIND_SERVICE)\n"
    "and offers an address to a device of the block that no DHCP server answers. Its memo lines are\n"
    "printed as they are written; at the end \"label: TEXT\" and one \"device: ENTRY\" line per listed\n"
    "device, as the dialog lists it. Exit code 1 when the dialog could not start.\n"
    "  --local-ip ADDR     the PC's local address (LocalIP): the own address, and the interface offers leave by;\n"
    "                      without it (or empty) \"Any\": the discovery goes out on every interface that is up\n"
    "  --mac-block BLOCK   the devices' hardware-address block (DhcpMacBlock): four bytes and the upper four\n"
    "                      bits of the fifth; without it no device is offered an address (the memo says why)\n"
    "  --seconds N         how long the dialog stays open (default 12; the discovery itself takes 10)\n"
    "\n"
    "usage: tool_harness transfer COMMAND --ini SETTINGS [APPFILE] [--firmware FILE] [--save OUT]\n"
    "                            [--png OUT] [--answer yes|no|cancel [--answer-to TEXT] [--then A]\n"
    "                            [--think S]] [--seconds N] [--log]\n"
    "                            [--opened] [--modified] [--save-as FILE] [--command TEXT]... [--pushes N]\n"
    "                            [--stop-at POINT] [--kill-peer-at POINT --peer-pid PID]\n"
    "                            [--choose-again-at POINT]\n"
    "                            [--again [--peer-ready FILE [--watch-menu]]] [--second-ms N]\n"
    "                            [--switch-can-interface] [--adapter-status N] [--access-level N]\n"
    "                            [--keys K,K...]\n"
    "                            [--local DIR] [--remote PATTERN] [--send NAME]... [--receive NAME]...\n"
    "                            [--delete [--mark NAME]...] [--idle S]\n"
    "                            [--rounds N] [--steps NAME,NAME...] [--web PORT] [--peer-pid PID]\n"
    "\n"
    "transfer: a command of the Transfer menu, run by the menu's own code with no window: send,\n"
    "send-noflash, read, fonts, firmware (\"Update FIRMWARE via serial port\"), remote (\"Connect remote\n"
    "device\" until the session is up, printed as \"remote: connected after N ms\" or \"remote: not connected\n"
    "after N s\", then \"Disconnect\", printed as \"Disconnect: N ms, transfer thread ended\" or \"... still\n"
    "running\" (exit code 1)) or snapshot (remote, and in between the screenshot window's request\n"
    "and reception, \"screenshot: W * H pixels after N ms\"). SETTINGS is the tool's\n"
    "settings file: [ToolSettings] TransferMedium (1 CAN, 2 serial port, 7 UDP), SerialIntfNr and\n"
    "SerialDevice (the port, e.g. one end of a socat pty pair), SerialBaudrate, RemoteIP, LocalIP,\n"
    "CanCmdPortRxId/TxId, and [CanInterface] for CAN. The application file (if given) is loaded as the\n"
    "tool's start loads it; the port is opened as the start-up opens it. Each box the command or the\n"
    "transfer shows is printed as \"box: CAPTION: TEXT\" and answered (OK to what only tells), the\n"
    "firmware file dialog as \"file dialog: TITLE: folder F, help N\", the progress window's caption and\n"
    "first line as \"window: CAPTION: LINE\" when they change; the end is \"transfer: ended after\n"
    "N ms\", \"transfer: aborted after N ms\" (exit code 1), \"transfer: not started\" (1) or\n"
    "\"transfer: stopped after N s\" (1, the Stop button after the time limit).\n"
    "ftu: the File Transfer Utility as the menu opens it (\"ftu window: TITLE\"), without its window: the\n"
    "listing it asks for, then the files sent, fetched, and the pattern deleted, each step printed as\n"
    "\"ftu: STEP: ended after N ms: STATUS\" (or \"not ended within N s\", exit code 1) and each listing as\n"
    "\"ftu remote files: NAMES\"; a delete that takes more files than are marked asks first (a box).\n"
    "remote and snapshot with --local run such a File Transfer Utility session first, in the same tool.\n"
    "receive: the tool with its application waits while peers push programs into its simulated terminal\n"
    "(its medium as SETTINGS give it to the terminal: [TerminalUdp], [CanInterface], or the serial port\n"
    "with 3964R), the question about unsaved changes answered as --answer says; each push ends as\n"
    "\"push: taken after N ms\" or \"push: refused after N ms: REASON\", until --pushes have ended and the\n"
    "terminal runs again (\"receive: ended after N ms, run mode M\"; \"still waiting\", exit code 1).\n"
    "Before and after each run (and each push) the tool's state as \"tool WHEN: file F, application named\n"
    "A, changed|unchanged, text DIGEST\"; each question answered by --answer-to as \"answered: BUTTON\".\n"
    "  --local DIR         ftu: the PC folder the window opens on\n"
    "  --remote PATTERN    ftu: the remote pattern it presets (default audio_flash/*.*)\n"
    "  --send NAME         ftu: a file of the PC folder marked and sent\n"
    "  --receive NAME      ftu: a file of the remote list marked and fetched\n"
    "  --delete            ftu: \"Delete files in the remote directory\" with the pattern; --mark NAME marks\n"
    "                      a remote file first\n"
    "  --idle S            ftu: the window left open S seconds after its first listing, before the rest\n"
    "  --firmware FILE     the firmware image chosen in the file dialog\n"
    "  --png OUT           snapshot: the picture received, as a 24-bit PNG\n"
    "  --keys K,K...       remote: keys typed into the terminal view once connected (F1..F7, F12, UP, DOWN,\n"
    "                      LEFT, RIGHT, ENTER or one character); after each, \"key K:\" and the view's rows\n"
    "                      that hold text as \"view: ROW\", once the view held still for half a second\n"
    "  --save OUT          after the transfer, write the application the tool holds (a read: the\n"
    "                      application received)\n"
    "  --answer A          the answer to the questions: yes (default; OK where there is no Yes), no or cancel\n"
    "  --answer-to TEXT    --answer is for the first question whose text holds TEXT; the ones before it are\n"
    "                      answered yes, the ones after it as --then says (default yes)\n"
    "  --think S           that answer comes after S seconds, the tool's timers running on meanwhile\n"
    "  --opened            the application is the user's file (APPFILE), as opened\n"
    "  --modified          the application is the user's file (APPFILE), with unsaved changes\n"
    "  --save-as FILE      the file the user picks in a save dialog (none: the dialog is cancelled)\n"
    "  --command TEXT      a test command run once the tool has started (the application's own doing,\n"
    "                      e.g. ser.baud=9600)\n"
    "  --pushes N          receive: how many pushes to wait for (default 1)\n"
    "  --seconds N         the time limit (default 300)\n"
    "  --log               the log lines, as the run leaves them\n"
    "  --stop-at POINT     press the progress window's Stop at a point of the transfer: query (the first\n"
    "                      query answered), command (the transfer command sent), data (20 lines sent or\n"
    "                      received), finish (waiting for the terminal's end of the transfer)\n"
    "  --kill-peer-at POINT --peer-pid PID\n"
    "                      kill the process PID (the terminal) at that point: it goes silent at once\n"
    "  --choose-again-at POINT\n"
    "                      at that point open the Transfer menu (\"menu while the transfer runs: ...\") and\n"
    "                      choose the same command again (\"chosen again: started\" or \"not started\")\n"
    "  --again             when the first run has ended, run the same command once more in the same tool\n"
    "                      (at the real seconds, whatever --second-ms gave the first run)\n"
    "  --peer-ready FILE   with --again: wait (up to 120 s) until FILE exists before the second run\n"
    "  --watch-menu        with --peer-ready: meanwhile open the Transfer menu on every pass and print it\n"
    "                      when it changes (\"menu after N ms: CAPTION; Send S, Read S, Fonts S, Snapshot S\",\n"
    "                      S enabled or greyed, N since the first run ended); once FILE exists go on\n"
    "                      until the menu offers the medium again (the second run then starts)\n"
    "  --second-ms N       the transfer's second for its time limits (10..1000 ms, default 1000): the\n"
    "                      same waits and retries in a shorter time\n"
    "  --switch-can-interface\n"
    "                      the tool starts without a CAN interface; the one of the settings file is then\n"
    "                      chosen on the Settings tab (its box printed), before the command runs\n"
    "  --adapter-status N  the CAN adapter's library, a stand-in of the tests loaded from the settings'\n"
    "                      adapter folder, reports the status N on its first channel (2: bus-off)\n"
    "  --access-level N    the user's access level (0..9, default 9): a command that needs more asks for\n"
    "                      the authorisation (\"Access Authorisation: CAPTION: password\", OK or Cancel)\n"
    "soak: every command of the Transfer menu that talks to the terminal, in turn, --rounds N times (default\n"
    "1) in one tool: send, send without flashing, the fonts, remote control with --keys and Disconnect, the snapshot\n"
    "and Disconnect (both left out where the menu greys them), the File Transfer Utility as ftu runs it\n"
    "(--local, --send, --receive, --delete, --mark), with --web PORT the terminal's web page on 127.0.0.1:\n"
    "a login with the password of VISTREL_WEB_PASSWORD and a display command, then read. Each step is\n"
    "printed as \"soak round R step NAME:\" and must end well within --seconds; after each round \"soak round\n"
    "R: tool heap N kB, tool rss N kB, terminal rss N kB\" (the terminal: the process --peer-pid names).\n"
    "The first step that fails ends the soak: \"soak: round R, step NAME failed\" (exit code 1).\n"
    "  --rounds N          soak: the number of rounds\n"
    "  --web PORT          soak: the terminal's web server on 127.0.0.1:PORT\n"
    "  --steps NAME,...    soak: only these steps of each round, in the soak's order (a pair narrows a fault)\n";

// The reply AnswerQuestion gives to each question: 6 is yes, 7 is no and 2 is cancel, as the
// --answer option sets them. It is global because the message box hook has no parameter to carry
// it.
int answer = 6;

// Stands in for the message box during imports: it prints which signal the question is about and
// returns the preset answer without waiting. A null text, or one without a pair of quotes, prints
// nothing but is still answered.
int AnswerQuestion(const char* text, const char* /*caption*/, int /*style*/, int /*helpTopic*/) {
  // The question names the signal between the first pair of double quotes.
  const char* open = text ? std::strchr(text, '"') : nullptr;
  // The search starts one past the opening quote, otherwise it would find that same quote again.
  // In the text Signal "A.B.C" the quotes are at 7 and 13, so 13 - 7 - 1 = 5 characters are
  // printed.
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (open && close) std::printf("asked: %.*s\n", static_cast<int>(close - open - 1), open + 1);
  return answer;
}

// Reads a whole decimal number within lo..hi. The output is written only on success, so a caller's
// default survives a refused text. The text must not be null, and the limits must fit an int
// because the result is narrowed to one.
bool ParseNumber(const char* text, long lo, long hi, int* out) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old error left
  // there would make a good number look bad.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // The end pointer catches what errno does not: end == text means no digits at all, as in an
  // empty text, and a character left at end means trailing text, as in "12x".
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Narrower than the 0..255 that --import parses: 0 and 6..254 are numbers but name no bus.
bool ValidBus(int bus) { return (bus >= 1 && bus <= 5) || bus == 255; }

// The discovery dialog stepped by its 100 ms timer for the given time.
int Discover(int argc, char** argv) {
  // Runs the discovery dialog as a user would: show it, press OK, let its timer run, then print
  // the label and the device list and close it. An empty local address or block means the option
  // was not given.
  std::string localIp, macBlock;
  int seconds = 12;
  // Index 0 is the program and 1 the word discover, so the options begin at 2. When an option is
  // repeated, the last value wins.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Checked ahead of the assignments below, so that their argv[++i] cannot run past the last
    // argument. Only the known options are tested here; an unknown one in last place still gets
    // its own message further down.
    if (i + 1 >= argc && (a == "--local-ip" || a == "--mac-block" || a == "--seconds")) {
      std::printf("tool_harness: %s needs a value\n", a.c_str());
      return 1;
    }
    if (a == "--local-ip") localIp = argv[++i];
    else if (a == "--mac-block") macBlock = argv[++i];
    else if (a == "--seconds") {
      if (!ParseNumber(argv[++i], 1, 3600, &seconds)) {
        std::printf("tool_harness: --seconds wants 1..3600: %s\n", argv[i]);
        return 1;
      }
    } else {
      std::printf("tool_harness: unknown option %s (see --help)\n", a.c_str());
      return 1;
    }
  }
  // The parsed block only serves to refuse a malformed text before the dialog opens. The dialog
  // itself asks for the text through host.macBlock, and an empty text is not checked because the
  // option may be left out.
  DhcpMacBlock block;
  if (!macBlock.empty() && !DHCP_ParseMacBlock(macBlock.c_str(), &block)) {
    std::printf("tool_harness: --mac-block wants XX:XX:XX:XX:XX: %s\n", macBlock.c_str());
    return 1;
  }
  DhcpDiscoveryDialog dialog;
  bool closed = false;
  // Holds the memo text that has no line end yet. Pieces may arrive split anywhere: "ab\r\ncd"
  // prints ab and keeps cd until its own line end comes.
  std::string pending;
  // The callbacks are set before FormShow and Btn_OkClick so that they are in place from the
  // dialog's first step. They refer to the local variables here, which must therefore outlive the
  // timer loop and FormClose.
  dialog.host.localIp = [&] { return localIp; };
  dialog.host.macBlock = [&] { return macBlock; };
  dialog.host.close = [&] { closed = true; };
  dialog.host.memoAppended = [&](const std::string& text) {
    pending += text;
    size_t end;
    while ((end = pending.find("\r\n")) != std::string::npos) {
      std::printf("%s\n", pending.substr(0, end).c_str());
      // Removes the line together with its two end characters, so the loop finds the next one or
      // stops; one piece of text may hold several lines.
      pending.erase(0, end + 2);
    }
    // Standard output is usually buffered in blocks when it goes to a pipe or file. The flush lets
    // a script follow the memo while the dialog is still open.
    std::fflush(stdout);
  };
  dialog.FormShow();
  dialog.Btn_OkClick();
  // The exit code is settled right after OK, since it tells whether the dialog could start. What
  // happens in the loop below ends the run but does not change it.
  int result = dialog.State() == DHCPDLG_FAILED ? 1 : 0;
  // Ten timer steps make a second, so the default of 12 seconds gives 120 passes. The loop ends
  // earlier when the dialog asks to be closed or enters its failed state; after a failed start it
  // does not run at all.
  for (int tick = 0; tick < seconds * 10 && !closed && dialog.State() != DHCPDLG_FAILED; ++tick) {
    // The time is taken before the timer handler runs, so the handler's own duration counts
    // towards the period and the steps do not drift. If a step takes longer than the period,
    // sleep_until returns at once.
    auto start = std::chrono::steady_clock::now();
    dialog.Timer1Timer();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(DhcpDiscoveryDialog::kTimerMs));
  }
  // A last memo line without a line end would otherwise be lost.
  if (!pending.empty()) std::printf("%s\n", pending.c_str());
  // The label and the devices are read while the dialog is still open, so nothing here depends on
  // what FormClose leaves behind.
  std::printf("label: %s\n", dialog.labInfo.c_str());
  for (const std::string& entry : dialog.devices) std::printf("device: %s\n", entry.c_str());
  dialog.FormClose();
  return result;
}


}  // namespace

// Picks the command from the first argument. Discover and TransferCommand get the whole argument
// list and their result is the exit code; the rest of this function is the candb command, which
// parses everything first, then boots the terminal, works on the signal table and shuts down.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");   // the desktop's locale, as the tool runs under it
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "discover") == 0) return Discover(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "transfer") == 0) return TransferCommand(argc, argv);
  if (argc < 2 || std::strcmp(argv[1], "candb") != 0) {
    std::printf("tool_harness: the first argument names the tab: candb, discover or transfer (see --help)\n");
    return 1;
  }
  struct Import {
    std::string path;
    int bus;
  };
  // Parsing only records what is wanted; the actions follow later in a fixed order. So --options
  // or --answer also applies to an --import that stands before it on the command line, and the
  // imports keep the order they were given in.
  std::vector<Import> imports;
  const char* appFile = nullptr;
  const char* save = nullptr;
  bool rows = false, connectAll = false, convert = false, layout = false, log = false;
  // Minus one means the option was not given. It cannot clash with a real value because only 0 and
  // above are accepted, so an explicit --options 0 still overrides the settings.
  int options = -1;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Fetches the value that follows an option and moves the loop's own index past it, since i is
    // captured by reference. A missing value ends the program from here, which is possible because
    // the terminal has not been booted yet.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::printf("tool_harness: %s needs a value\n", name);
        std::exit(1);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--import") {
      std::string v = value("--import");
      size_t at = v.rfind('@');
      int bus = 0;
      // The order matters: npos is ruled out before at + 1 is used as an offset, and ParseNumber
      // must succeed before the bus is judged. An @ in first place would leave an empty path and
      // is refused too.
      if (at == std::string::npos || at == 0 || !ParseNumber(v.c_str() + at + 1, 0, 255, &bus) || !ValidBus(bus)) {
        std::printf("tool_harness: --import wants FILE@BUS with BUS 1..4, 5 or 255: %s\n", v.c_str());
        return 1;
      }
      imports.push_back({v.substr(0, at), bus});
    } else if (a == "--answer") {
      std::string v = value("--answer");
      if (v == "yes") answer = 6;
      else if (v == "no") answer = 7;
      else if (v == "cancel") answer = 2;
      else {
        std::printf("tool_harness: --answer wants yes, no or cancel: %s\n", v.c_str());
        return 1;
      }
    } else if (a == "--options") {
      const char* v = value("--options");
      if (!ParseNumber(v, 0, 0x7FFFFFFF, &options)) {
        std::printf("tool_harness: --options wants a whole number, 0 or more: %s\n", v);
        return 1;
      }
    } else if (a == "--connect-all") {
      connectAll = true;
    } else if (a == "--convert") {
      convert = true;
    } else if (a == "--rows") {
      rows = true;
    } else if (a == "--log") {
      log = true;
    } else if (a == "--layout") {
      layout = true;
    } else if (a == "--save") {
      save = value("--save");
    } else if (!a.empty() && a[0] == '-') {
      // A leading dash makes the argument an option, so a mistyped option is not taken for the
      // application file. A file whose name begins with a dash has to be given with a folder, as
      // in ./-name.
      std::printf("tool_harness: unknown option %s (see --help)\n", a.c_str());
      return 1;
    } else if (!appFile) {
      appFile = argv[i];
    } else {
      std::printf("tool_harness: only one application file may be given\n");
      return 1;
    }
  }

  // The application path may stay null here, which means that no file was given; the check after
  // the boot therefore looks for an application only when there was one to load.
  HarnessBootOptions boot;
  boot.appFile = appFile;
  boot.run = false;
  CdbTab_Init();
  Harness_Boot(boot);
  int status = 0;
  // Stops before any import or save, so that a file that could not be loaded does not lead to an
  // output written without its content. The terminal is already up at this point and has to be
  // shut down first.
  if (appFile && !APPL_ApplicationLoaded()) {
    std::printf("tool_harness: could not load %s\n", appFile);
    Harness_Shutdown();
    return 1;
  }
  CdbTab_Init();
  CdbTab_ProgramLoaded();
  // The override goes into the settings and is copied from there, so the settings and
  // CdbImportOptions hold the same word for the imports and the conversion.
  if (options >= 0) ToolSettings.CANdbImportOptions = options;
  CdbImportOptions = ToolSettings.CANdbImportOptions;
  // Installed just for the imports and taken out after the loop; the conversion puts in a hook of
  // its own that reports failures instead of answering questions.
  CdbSetMsgBoxHook(AnswerQuestion);
  // Each file is imported on its own with a fresh report. One that gives no rows prints its reason
  // and turns the exit code to 1, but the remaining imports and the later actions still run.
  for (const Import& imp : imports) {
    CdbImportReport report;
    int n = CdbTab_ImportFile(imp.path.c_str(), imp.bus, CdbImportOptions, &report);
    std::printf("import %s@%d: %d rows\n", imp.path.c_str(), imp.bus, n);
    if (n > 0 && !CdbLeftOutText(report).empty()) std::printf("left out: %s\n", CdbLeftOutText(report).c_str());
    if (n > 0 && report.renamedSignals) std::printf("renamed: %s\n", CdbRenamedText(report).c_str());
    if (n > 0 && !CdbKeptAsWrittenText(report).empty())
      std::printf("kept as written: %s\n", CdbKeptAsWrittenText(report).c_str());
    if (log) {
      for (const std::string& line : report.log) std::printf("%s\n", line.c_str());
      if (report.logLinesDropped)
        std::printf("I: %lld more lines not kept\n", static_cast<long long>(report.logLinesDropped));
    }
    if (n > 0) {   // as the tab's load commands do: the file goes into the import history
      // Splits the path for the history, with the slash kept in the folder: "/a/b.dbc" becomes
      // b.dbc and "/a/". A path without a slash is all name and has an empty folder.
      size_t slash = imp.path.find_last_of('/');
      std::string name = slash == std::string::npos ? imp.path : imp.path.substr(slash + 1);
      std::string dir = slash == std::string::npos ? std::string() : imp.path.substr(0, slash + 1);
      AddImportHistoryEntry(imp.bus, name.c_str(), dir.c_str(), CdbFileDateText(imp.path.c_str()).c_str());
    }
    if (n <= 0) {
      std::printf("tool_harness: could not import %s: %s\n", imp.path.c_str(), CdbNoRowsReason(report).c_str());
      status = 1;
    }
  }
  CdbSetMsgBoxHook(nullptr);
  if (connectAll) {
    CANdbFileDef def;
    // A table without signals still has one row, so the row count alone cannot tell that it is
    // empty; the missing first definition does.
    const bool empty = !GetCANdbFileDef(0, &def);
    // Picks rows that have a signal name but no variable, judging each cell by its first
    // character: an empty cell gives 0 and a blank one a space, and both count as empty. The cast
    // matters for letters above 127: 0xE4 would be negative as a signed char and look like an
    // empty cell. Rows already connected are left as they are.
    for (int r = 1; !empty && r < CdbSignalTable.RowCount(); ++r)
      if (static_cast<unsigned char>(CdbSignalTable.CellText(CDB_COL_SIG, r)[0]) > ' ' &&
          static_cast<unsigned char>(CdbSignalTable.CellText(CDB_COL_VARNAME, r)[0]) <= ' ') {
        SetCdbSignalMapping(r, CDB_MAP_CONNECT | CDB_MAP_RX);   // as the tab's connect command
      }
  }
  if (convert) {
    // During the conversion each message is a failure to report, so it is printed and acknowledged
    // with 1 rather than given the --answer value.
    CdbSetMsgBoxHook([](const char* text, const char*, int, int) {
      std::printf("failed: %s\n", text);
      return 1;
    });
    CdbImportReport told;   // what the conversion logged of its own (units the terminal cannot show)
    // Declared outside the inner block because the count is still needed after the report scope
    // has ended. The block closes that scope right after the conversion, before the collected
    // lines are printed.
    int n = 0;
    {
      CdbReportScope scope(&told);
      n = CdbConvertSignalsToVars(&CdbSignalTable);
    }
    CdbSetMsgBoxHook(nullptr);
    std::printf("convert: %d rows\n", n);
    if (log)
      for (const std::string& line : told.log) std::printf("%s\n", line.c_str());
    // Only a negative result counts as a failure; a conversion that found nothing to convert
    // returns 0 rows and leaves the exit code alone.
    if (n < 0) status = 1;
  }
  if (rows) {
    CANdbFileDef def;
    const bool empty = !GetCANdbFileDef(0, &def);   // the one empty row of an empty table
    const CdbGrid& g = CdbSignalTable;
    // Starts at row 1, like the other loops over the table, because row 0 holds no signal.
    for (int r = 1; !empty && r < g.RowCount(); ++r) {
      std::string line;
      // The tab goes before each cell but the first, so there is none at the line's end, and empty
      // cells still keep their place. A script can split at tabs and rely on the column number.
      for (int c = 0; c < CDB_COLUMNS; ++c) {
        if (c) line += '\t';
        line += g.Cell(c, r);
      }
      std::printf("%s\n", line.c_str());
    }
  }
  if (layout) {
    // One entry for each bit of the largest message. The array is static to keep it off the stack,
    // and every row overwrites it; only the first n entries belong to the current row.
    static int bits[MSGLAYOUT_MAX_DATA_BYTES * 8];
    for (int r = 1; r < CdbSignalTable.RowCount(); ++r) {
      CANdbFileDef d;
      // Rows that give no definition or have no signal name are skipped. This also covers the one
      // empty row of an empty table, so no separate check is needed as in the loops above.
      if (!CdbRowToFileDef(&CdbSignalTable, r, &d) || !d.sigName[0]) continue;
      int n = MsgLayout_SignalBits(d, bits, MSGLAYOUT_MAX_DATA_BYTES * 8);
      std::string line = std::string(d.msgName) + " " + d.sigName + ":";
      // The first bit follows a space and the others a comma, for example "Msg Speed: 0,1,2". A
      // signal without painted bits ends at the colon.
      for (int i = 0; i < n; ++i) {
        line += i ? ',' : ' ';
        line += std::to_string(bits[i]);
      }
      std::printf("%s\n", line.c_str());
    }
  }
  // Comes after the imports, connecting and converting so that the file holds their results. A
  // failed save sets the exit code but does not return, because the shutdown below must still run.
  // The report of what the records could not hold is printed only for a file that was written.
  if (save && !SaveProgramFile(save, SAVE_ALL_BUT_FONT_DATA)) {
    std::printf("tool_harness: could not save %s\n", save);
    status = 1;
  } else if (save) {
    for (const std::string& line : APPL_SaveReport()) std::printf("%s\n", line.c_str());
  }
  Harness_Shutdown();
  // Gathers the failures of the imports, the conversion and the save: any one of them gives 1,
  // even when the later steps went well.
  return status;
}
