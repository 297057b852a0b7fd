// tool_harness transfer — a command of the Transfer menu as the main window runs it, without windows:
// the tool's settings file names the medium and the port, the port is opened as the tool's start-up
// opens it, the menu's own command prepares and starts the transfer, and the main timer's passes
// (every 50 ms on the real clock) supervise it until it ends. Every box the command or the transfer
// shows is printed and answered as a user who goes on would answer it.
#include "tests/support/tool_harness_transfer.h"

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>
#include <malloc.h>

#include <vector>

#include <unistd.h>

#include "debug/screenshot_view.h"
#include "design/pages/dialog_service.h"
#include "can/can_interface_settings.h"
#include "design/project/file_menu.h"
#include "design/project/settings_tab.h"
#include "design/project/transfer_menu.h"
#include "link/file_transfer_client.h"
#include "link/remote_link.h"
#include "link/ser_win.h"
#include "link/transfer_host.h"
#include "platform/clock.h"
#include "platform/safe_file.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/remote_terminal.h"
#include "shell/test_command.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/system/device_io.h"
#include "tests/support/frame_png.h"
#include "tests/support/terminal_harness.h"
#include "tests/support/web_login_client.h"

namespace {

int answer = IDYES;   // to questions; boxes that only tell are confirmed
// --answer-to: `answer` is for the first question whose text holds this; every other one is answered
// Yes (or OK), as by a user who goes on. --think: that answer comes after this many seconds, while
// the tool's timers run on as they do behind a box on screen.
std::string answerTo;
bool answerGiven = false;
int answerThen = IDYES;   // --then: the answer to the questions after the one --answer-to picks
int thinkSeconds = 0;
void (*thinkStep)() = nullptr;   // what the window's timers do meanwhile; the main timer's pass when unset

// One line per box: what a user would have read.
void PrintBox(const char* kind, const char* caption, const char* text) {
  std::string flat = text ? text : "";
  for (char& c : flat)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  std::printf("%s: %s: %s\n", kind, caption ? caption : "", flat.c_str());
}

void PrintNewLogLines();
void PrintWindow();

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDRETRY: return "Retry";
    default: return "another button";
  }
}

int AnswerFor(int style, const char* text) {
  int buttons[3];
  int n = MsgBox_Buttons(style, buttons);
  if (n == 1) return buttons[0];
  int wanted = answer;
  bool targeted = true;
  if (!answerTo.empty()) {
    targeted = !answerGiven && text && std::strstr(text, answerTo.c_str());
    if (targeted) answerGiven = true;
    else wanted = answerGiven ? answerThen : IDYES;
  }
  if (targeted && thinkSeconds > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(thinkSeconds);
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(thinkStep ? 10 : 50));
      if (thinkStep) thinkStep();
      else MainTimer_Tick();
      PrintWindow();
      PrintNewLogLines();
    }
  }
  int chosen = 0;
  for (int i = 0; i < n && !chosen; ++i)
    if (buttons[i] == wanted || (wanted == IDYES && buttons[i] == IDOK)) chosen = buttons[i];
  if (!chosen) chosen = MsgBox_EscapeResult(style) ? MsgBox_EscapeResult(style) : buttons[n - 1];
  if (targeted && !answerTo.empty())
    std::printf("answered: %s%s\n", ButtonName(chosen), thinkSeconds > 0 ? " after thinking it over" : "");
  return chosen;
}

class HarnessDialogs : public DialogService {
public:
  std::string firmwareFile;
  int MessageBox(const char* text, const char* caption, int style, int) override {
    PrintBox("box", caption, text);
    return AnswerFor(style, text);
  }
  std::string saveAsFile;   // --save-as: the file the user picks in a save dialog
  bool ChooseFile(FileRequest& request) override {
    std::printf("file dialog: %s: folder %s, help %d\n", request.title.c_str(), request.folder.c_str(),
                request.helpTopic);
    const std::string& chosen = request.save ? saveAsFile : firmwareFile;
    if (chosen.empty()) return false;
    request.path = chosen;
    return true;
  }
};

// --access-level: the user's access level when the command starts; a command that needs a higher one
// asks for the authorisation, a box answered as the options say (OK gives the level asked for).
int accessLevel = 9;

class HarnessView : public TransferMenuView {
public:
  int CanCmdPortDialog(CanCmdPortDialogRec& rec) override {
    char text[300];
    std::snprintf(text, sizeof text, "CAN command port: %s, tx %s, rx %s, %d kbit/s", rec.caption.c_str(),
                  rec.txId.c_str(), rec.rxId.c_str(), rec.bitRateKbit);
    std::printf("%s\n", text);
    return AnswerFor(MB_OKCANCEL, text);
  }
  void ShowStatus(const char* text, int) override { std::printf("status: %s\n", text); }
  int AccessLevel() override { return accessLevel; }
  void SetAccessLevel(int level) override { accessLevel = level; }
  int AskForAccessAuthorisation(const char* caption) override {
    char text[200];
    std::snprintf(text, sizeof text, "Access Authorisation: %s: password", caption ? caption : "");
    std::printf("%s\n", text);
    if (AnswerFor(MB_OKCANCEL, text) != IDOK) return -1;
    return accessLevel = 9;
  }
};

// --adapter-status: the CAN adapter's library (a stand-in of the tests, in the adapter folder) reports
// this status on its first channel, as an adapter whose controller went bus-off does. False when no
// such library is loaded.
bool SetAdapterStatus(uint32_t status) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(CanIntfSettings.adapterFolder, ec)) {
    void* handle = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) continue;
    auto set = reinterpret_cast<void (*)(int, uint32_t)>(dlsym(handle, "standin_set_status"));
    dlclose(handle);   // the CAN layer keeps its own reference
    if (set) {
      set(0, status);
      return true;
    }
  }
  return false;
}

// The progress window's caption and first line each time they change, as the user reads them.
void PrintWindow() {
  static std::string shown;
  PleaseWaitRequests r = PleaseWait_TakeRequests();
  if (!r.active || !r.textsChanged) return;
  std::string now = r.caption + ": " + r.line[0];
  if (now == shown) return;
  // A line counter ("Sending line #12 of 300") is shown as it starts, not at every line.
  size_t hash = now.find('#');
  if (hash != std::string::npos && shown.compare(0, hash + 1, now, 0, hash + 1) == 0) return;
  shown = now;
  std::printf("window: %s\n", now.c_str());
}

int PresentBox(const MsgBoxRequest& r) {
  PrintBox("box", r.caption.c_str(), r.text.c_str());
  return AnswerFor(r.style, r.text.c_str());
}

// With --log the log's lines are printed as the run leaves them (its history keeps only the last
// few hundred): read on every pass, under the transfer's lock while the thread may write.
bool followLog = false;
int logNext = -1;

void PrintNewLogLines() {
  if (!followLog) return;
  auto read = [] {
    int end = TraceHist_GetEndIndex();
    if (logNext < 0) logNext = TraceHist_GetFirstIndex();
    for (; logNext != end; logNext = (logNext + 1) & 255) {
      char buf[320];
      TraceHist_FormatEntry(logNext, buf, sizeof buf);
      std::printf("%s\n", buf);
    }
  };
  TransferLockScope lock;
  read();
}


// A point of the transfer, as the sequencer shows it: the queries answered in part, the transfer
// command sent, the lines (twenty sent or received), the wait for the end.
enum class Point { kNone, kQuery, kCommand, kData, kFinish };

Point ParsePoint(const std::string& s) {
  return s == "query" ? Point::kQuery : s == "command" ? Point::kCommand : s == "data" ? Point::kData
         : s == "finish" ? Point::kFinish : Point::kNone;
}

bool Reached(Point point) {
  if (point == Point::kNone || !TransferLockCreated) return false;
  CriticalSectionGuard guard(TransferLock);
  const TransferSeqRec& s = TransferSeq;
  switch (point) {
    case Point::kQuery: return s.state == SEQ_WAIT_ANSWER && s.queryStep >= 1;
    case Point::kCommand: return s.state == SEQ_WAIT_READY;
    case Point::kData: return s.state == SEQ_DATA && s.linesDone >= 20;
    case Point::kFinish: return s.state == SEQ_WAIT_FINISHED;
    default: return false;
  }
}

// The user opens the Transfer menu while the transfer runs and chooses the same command again (as
// the menu item would, greyed or not): what the menu showed and what the choice did.
void ChooseAgain(int (*run)()) {
  TransferMenuState menu = Transfer1Click();
  auto state = [](bool enabled) { return enabled ? "enabled" : "greyed"; };
  std::printf("menu while the transfer runs: Send %s, Send without flashing %s, Read %s, Fonts %s, Firmware %s\n",
              state(menu.sendEnabled), state(menu.sendEnabled), state(menu.readEnabled), state(menu.fontsEnabled),
              state(menu.firmwareEnabled));
  std::printf("chosen again: %s\n", run() ? "started" : "not started");
}

// One run of the command, supervised by the main timer's passes until it ends: 0 ended well, 1 not.
int RunOnce(int (*run)(), int seconds, Point stopAt, Point killAt, int peerPid, Point againAt = Point::kNone) {
  if (!run()) {
    std::printf("transfer: not started\n");
    MainTimer_Tick();   // the window's next pass, which shows what the command left
    PrintNewLogLines();
    return 1;
  }
  PrintWindow();
  auto start = std::chrono::steady_clock::now();
  auto next = start;
  bool ended = false, stopped = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
    if (killAt != Point::kNone && Reached(killAt)) {
      // The peer is gone: it sends nothing more, not even a last word.
      kill(pid_t(peerPid), SIGKILL);
      std::printf("peer: killed\n");
      killAt = Point::kNone;
    }
    if (againAt != Point::kNone && Reached(againAt)) {
      ChooseAgain(run);
      againAt = Point::kNone;
    }
    if (stopAt != Point::kNone && Reached(stopAt)) {
      PleaseWait_StopRequested = 1;   // the progress window's Stop button
      std::printf("stop: pressed\n");
      stopAt = Point::kNone;
      stopped = true;
    }
    MainTimer_Tick();
    PrintWindow();
    PrintNewLogLines();
    if (!(RunMode >= 3 && RunMode <= 5) && !TransferHost.threadAlive) {
      ended = true;
      break;
    }
  }
  // The last pass shows what the transfer left for the user.
  MainTimer_Tick();
  PrintNewLogLines();
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (!ended) {
    StopTransfer();   // the Stop button
    std::printf("transfer: stopped after %d s\n", seconds);
    return 1;
  }
  if (stopped) {
    std::printf("transfer: stopped after %ld ms\n", ms);
    return 1;
  }
  if (TransferSeq.aborted) {
    std::printf("transfer: aborted after %ld ms\n", ms);
    return 1;
  }
  std::printf("transfer: ended after %ld ms\n", ms);
  return 0;
}

bool WaitForFile(const char* path, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (access(path, F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MainTimer_Tick();
  }
  return false;
}

// The Transfer menu as the user finds it when opening it, printed when it changed since the last look;
// true while it offers the medium.
bool PrintMenuIfChanged(std::chrono::steady_clock::time_point since) {
  static std::string shown;
  TransferMenuState menu = Transfer1Click();
  auto state = [](bool enabled) { return enabled ? "enabled" : "greyed"; };
  char line[512];
  std::snprintf(line, sizeof line, "%s; Send %s, Read %s, Fonts %s, Snapshot %s, Connect remote device %s%s%s",
                menu.connectionCaption.c_str(), state(menu.sendEnabled), state(menu.readEnabled),
                state(menu.fontsEnabled), state(menu.screenshotEnabled), state(menu.remoteEnabled),
                menu.remoteNote.empty() ? "" : ": ", menu.remoteNote.c_str());
  if (line != shown) {
    shown = line;
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
    std::printf("menu after %ld ms: %s\n", ms, line);
  }
  return menu.mediumAvailable;
}

// Between the runs with --watch-menu: the main timer's passes go on while the menu is watched, until
// the peer is ready and the menu offers the medium again. False when that did not happen in time.
bool WatchMenuUntilReady(const char* path, int seconds) {
  auto start = std::chrono::steady_clock::now();
  auto next = start;
  bool ready = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    bool available = PrintMenuIfChanged(start);
    if (!ready && access(path, F_OK) == 0) {
      ready = true;
      long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      std::printf("peer ready after %ld ms\n", ms);
    }
    if (ready && available) return true;
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
    MainTimer_Tick();
    PrintNewLogLines();
  }
  std::printf("menu: %s\n", ready ? "the medium was not offered again in time" : "the peer was not ready in time");
  return false;
}

const char kUsage[] =
    "tool_harness transfer: COMMAND --ini SETTINGS [APPFILE] [--firmware FILE] [--save OUT] [--answer A]\n"
    "                       [--seconds N] [--log]; see --help\n";

// A key of --keys typed into the terminal view: F1..F7, F12, UP, DOWN, LEFT, RIGHT, ENTER, or one
// character as it is. False for a name that is none of them.
bool TypeKey(const std::string& name) {
  static const struct {
    const char* name;
    int key;
  } special[] = {{"LEFT", RTK_LEFT}, {"UP", RTK_UP},   {"RIGHT", RTK_RIGHT}, {"DOWN", RTK_DOWN}, {"F1", RTK_F1},
                 {"F2", RTK_F2},     {"F3", RTK_F3},   {"F4", RTK_F4},       {"F5", RTK_F5},     {"F6", RTK_F6},
                 {"F7", RTK_F7},     {"F12", RTK_F12}};
  for (const auto& k : special)
    if (name == k.name) return RemTerm_SpecialKey(RemoteKeyboardKind, k.key) > 0;
  if (name == "ENTER") return RemTerm_TypeChar(RemoteKeyboardKind, 13) > 0;
  return name.size() == 1 && RemTerm_TypeChar(RemoteKeyboardKind, uint8_t(name[0])) > 0;
}

// The terminal view's rows that hold text, as "view: ROW".
void PrintView() {
  for (int row = 0; row < RemTerm.rows; ++row) {
    char text[REMTERM_COLS + 1];
    RemTerm_RowText(row, text, sizeof text);
    std::string line = text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) std::printf("view: %s\n", line.c_str());
  }
}

// "Connect remote device" until the session is up (the main timer hands it to the terminal view,
// which has no window here: the view's screen is kept here), then with `keys` those keys are typed
// into the view one by one (after each, what the view shows once it has held still for half a second),
// with `snapshot` the screenshot window's work: its view asks for the picture and takes what arrives,
// written to `png`. Then "Disconnect", as the view's Disconnect button does it, timed. 0 when all of it
// came and the transfer thread ended politely.
int RemoteSession(int (*run)(), bool snapshot, int seconds, const char* png, const std::vector<std::string>& keys) {
  // The user opens the Transfer menu first: a greyed command cannot be chosen, its tool tip says why.
  const TransferMenuState menu = Transfer1Click();
  const bool offered = snapshot ? menu.remoteEnabled && menu.screenshotEnabled : menu.remoteEnabled;
  std::printf("menu: Connect remote device %s, Snapshot %s%s%s\n", menu.remoteEnabled ? "enabled" : "greyed",
              menu.screenshotEnabled ? "enabled" : "greyed", menu.remoteNote.empty() ? "" : ": ",
              menu.remoteNote.c_str());
  if (!offered) {
    std::printf("transfer: not offered\n");
    return 1;
  }
  if (!run()) {
    std::printf("transfer: not started\n");
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  auto next = start;
  auto tick = [&] {
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
    MainTimer_Tick();
    PrintWindow();
    PrintNewLogLines();
  };
  int status = 0;
  // The set-up state moves on the transfer thread, under the transfer's lock.
  auto connected = [] {
    TransferLockScope lock;
    return TransferSeq.state == 6;
  };
  while (!connected() && elapsedMs() < seconds * 1000L) tick();
  if (!connected()) {
    std::printf("remote: not connected after %d s\n", seconds);
    status = 1;
  } else {
    std::printf("remote: connected after %ld ms\n", elapsedMs());
  }
  if (status == 0) {
    RemTerm_Reset();
    RemTerm_SetSize(80, 25);
  }
  for (size_t k = 0; status == 0 && k < keys.size(); ++k) {
    if (!TypeKey(keys[k])) {
      std::printf("tool_harness: --keys: %s is no key of the view\n", keys[k].c_str());
      status = 1;
      break;
    }
    // The view's screen changes while the terminal draws; it is shown once it held still.
    long still = elapsedMs(), end = elapsedMs() + 10000;
    while (elapsedMs() < end && elapsedMs() - still < 500) {
      tick();
      const bool arrived = RemoteRx_Count() > 0;
      RemTerm_ProcessInput(RemoteTerminalKind, elapsedMs());
      if (arrived || RemTerm_TakeChanges()) still = elapsedMs();
    }
    std::printf("key %s:\n", keys[k].c_str());
    PrintView();
  }
  if (status == 0 && snapshot) {
    ScreenshotView view;
    std::printf("screenshot window: %s\n", view.Connected() ? "Start enabled" : "Start disabled");
    view.Start(false, elapsedMs());
    std::printf("screenshot: %s\n", view.Status().c_str());
    std::string shown = view.Status();
    // Until the picture is whole or the view gives it up (the terminal fell silent).
    while (view.Waiting() && elapsedMs() < seconds * 1000L) {
      tick();
      view.Tick(elapsedMs());
      if (view.Status() != shown && view.Status().rfind("Receiving scan line", 0) != 0) {
        shown = view.Status();
        std::printf("screenshot: %s\n", shown.c_str());
      }
    }
    view.Finish();
    if (view.Width() > 0 && view.LinesDone() == view.Height()) {
      std::printf("screenshot: %d * %d pixels after %ld ms\n", view.Width(), view.Height(), elapsedMs());
      std::vector<uint8_t> rgb;
      for (uint32_t p : view.Picture()) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
      std::string error;
      if (png && !WriteRgbPng(png, view.Width(), view.Height(), rgb.data(), &error)) {
        std::printf("tool_harness: --png: %s\n", error.c_str());
        status = 1;
      }
    } else {
      std::printf("screenshot: incomplete after %ld ms\n", elapsedMs());
      status = 1;
    }
    std::printf("remote control after the screenshot: %s\n",
                [] {
                  TransferLockScope lock;
                  return TransferState.content == 16 && RemoteLink.active;
                }() ? "goes on" : "ended");
  }
  // "Disconnect"
  const long before = elapsedMs();
  RemTerm_SendEndSequence();
  StopTransfer();
  std::printf("Disconnect: %ld ms, transfer thread %s\n", elapsedMs() - before,
              TransferHost.threadRunning ? "still running" : "ended");
  if (TransferHost.threadRunning) status = 1;
  std::printf("remote link after Disconnect: %s\n", RemoteLink.active ? "on" : "off");
  return status;
}
// What "ftu" does in the File Transfer Utility, as its buttons would.
struct FtuActions {
  const char* local = nullptr;                  // the PC folder the menu command opens on
  const char* remote = "audio_flash/*.*";       // the remote pattern it presets
  std::vector<std::string> send, receive, mark;  // files marked on the left, on the right
  bool deleteRemote = false;
  int idleSeconds = 0;                          // the window open, untouched, after the first listing
};

// A command of the Transfer menu that opens the File Transfer Utility, as the menu and the window
// run it without the window: the menu's preparation (medium, CAN command port, serial port, title),
// the client opened for the medium, the transfer thread over the serial port and the CAN command
// port, the listing the window asks for when it shows; then the marked files sent, fetched or the
// pattern deleted (its question printed and answered), each followed by the listing the window asks
// for, the client stepped every 10 ms as the window's timer steps it; each step ends within its bound.
int FtuSession(const FtuActions& act, int seconds) {
  FileTransferRequest r;
  if (!PrepareFileTransfer(act.local ? act.local : ".", act.remote, "", &r)) {
    std::printf("ftu: not opened\n");
    return 1;
  }
  FTU_SetAddresses(ToolSettings.LocalIP.c_str(), ToolSettings.RemoteIP.c_str());
  const int medium = r.mode == 0x80 ? FTU_MEDIUM_ETHERNET : (r.mode & 2) ? FTU_MEDIUM_CAN
                     : (r.mode & 4) ? FTU_MEDIUM_TCP : FTU_MEDIUM_SERIAL;
  FTU_SetLocalDirAndMask(r.localPath.c_str());
  FTU_SetRemoteMask(r.remotePattern.c_str());
  if (!FTU_Open(medium)) {
    std::printf("ftu: not opened: %s\n", FTU_GetStatus()->message);
    return 1;
  }
  std::printf("ftu window: %s\n", r.title.c_str());
  int runModeBefore = 0;
  const int thread = StartFileTransferThread(FTU_GetStatus()->mode & 0x0F, &runModeBefore);
  auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  // Until the client listens again (the step's end), at most `bound` seconds.
  auto until = [&](const char* what, int bound) {
    const long from = elapsedMs();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int state;
      {
        TransferLockScope lock;
        if (!TransferHost.threadAlive) {
          if (FTU_TakesCanBytes()) KLV_Prot_HandleCanRx(10);
          FTU_Step();
        }
        state = FTU_GetStatus()->state;
      }
      PrintNewLogLines();
      if (state == FTU_LISTENING || state == FTU_PASSIVE) break;
      if (elapsedMs() - from > bound * 1000L) {
        std::printf("ftu: %s: not ended within %d s (state %d)\n", what, bound, state);
        return false;
      }
    }
    std::printf("ftu: %s: ended after %ld ms: %s\n", what, elapsedMs() - from,
                FTU_GetStatus()->message[0] ? FTU_GetStatus()->message : "Listening");
    return true;
  };
  auto list = [&](const char* why) {
    {
      TransferLockScope lock;
      FTU_ClearResult();
      FTU_ListRemote(act.remote);
    }
    if (!until(why, seconds)) return false;
    std::string names;
    for (int i = 0; i < FTU_MAX_ITEMS; ++i) {
      const FTU_FileItem& item = FTU_RemoteItems()[i];
      if (item.name[0] && !(item.flags & 0x41) && std::strcmp(item.name, "..") != 0)
        names += std::string(names.empty() ? "" : " ") + item.name;
    }
    std::printf("ftu remote files: %s\n", names.c_str());
    return true;
  };
  auto markRemote = [](const std::vector<std::string>& names) {
    for (int i = 0; i < FTU_MAX_ITEMS; ++i) {
      FTU_FileItem& item = FTU_RemoteItems()[i];
      item.selected = 0;
      for (const std::string& n : names)
        if (strcasecmp(item.name, n.c_str()) == 0) item.selected = 1;
    }
  };
  bool ok = list("listing");
  if (ok && act.idleSeconds > 0) {
    // The user reads the list for a while: the window's timer goes on stepping the client.
    const long from = elapsedMs();
    while (elapsedMs() - from < act.idleSeconds * 1000L) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      {
        TransferLockScope lock;
        if (!TransferHost.threadAlive) {
          if (FTU_TakesCanBytes()) KLV_Prot_HandleCanRx(10);
          FTU_Step();
        }
      }
      PrintNewLogLines();
    }
    std::printf("ftu: idle for %d s\n", act.idleSeconds);
  }
  if (ok && !act.send.empty()) {
    {
      TransferLockScope lock;
      FTU_ClearLocalList();
      for (size_t i = 0; i < act.send.size() && i < size_t(FTU_MAX_ITEMS); ++i) {
        std::snprintf(FTU_LocalItems()[i].name, sizeof FTU_LocalItems()[i].name, "%s", act.send[i].c_str());
        FTU_LocalItems()[i].selected = 1;
      }
      FTU_ClearResult();
      ok = FTU_StartSending() == 1;
    }
    if (!ok) std::printf("ftu: send: could not start: %s\n", FTU_GetStatus()->message);
    ok = ok && until("send", seconds) && list("listing after the send");
  }
  if (ok && !act.receive.empty()) {
    int started;
    {
      TransferLockScope lock;
      markRemote(act.receive);
      FTU_ClearResult();
      started = FTU_StartReceiving();
    }
    if (started == 1) {
      ok = until("receive", seconds) && list("listing after the receive");
    } else {
      // The window's answer to a receive the client cannot start: it says why, and goes on.
      char text[300];
      std::snprintf(text, sizeof text, "Could not start receiving files .\r\n (%s)", FTU_PfsErrorText(started));
      PrintBox("box", "File Transfer Utility", text);
    }
  }
  if (ok && act.deleteRemote) {
    std::string question;
    {
      TransferLockScope lock;
      markRemote(act.mark);
      question = FTU_DeleteQuestion(act.remote);
    }
    bool go = true;
    if (!question.empty()) {
      PrintBox("box", "File Transfer Utility", question.c_str());
      // The window's timer goes on stepping the client while the user decides.
      thinkStep = [] {
        TransferLockScope lock;
        if (!TransferHost.threadAlive) {
          if (FTU_TakesCanBytes()) KLV_Prot_HandleCanRx(10);
          FTU_Step();
        }
      };
      go = AnswerFor(MB_YESNO | MB_ICONQUESTION, question.c_str()) == IDYES;
      thinkStep = nullptr;
    }
    if (go) {
      {
        TransferLockScope lock;
        FTU_ClearResult();
        FTU_DeleteRemote(act.remote);
      }
      ok = until("delete", seconds) && list("listing after the delete");
    } else {
      std::printf("ftu: delete: not done\n");
    }
  }
  {
    TransferLockScope lock;
    FTU_Passive();
  }
  if (thread) EndFileTransferThread(runModeBefore);
  FTU_Close();   // as the window closes its client, on every medium
  std::printf("ftu: window closed after %ld ms\n", elapsedMs());
  return ok ? 0 : 1;
}

// What the tool holds, as a line the test compares before and after a run: the current file, the
// application's own name, whether it has unsaved changes, and a digest of its whole text.
void PrintToolState(const char* when) {
  TransferLockScope lock;
  std::string text = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
  size_t saved = text.find("; Saved:");
  if (saved != std::string::npos) text.erase(saved, text.find('\n', saved) - saved);
  uint32_t digest = 2166136261u;
  for (unsigned char c : text) digest = (digest ^ c) * 16777619u;
  std::printf("tool %s: file %s, application named %s, %s, text %08x\n", when, ToolSettings.CurrFile.c_str(),
              APPL_GeneralSettings().fileName, APPL_Modified() ? "changed" : "unchanged", unsigned(digest));
}

// "receive": the tool with its application open waits while peers push programs into its simulated
// terminal (a terminal from its system menu, another tool's Send), the main timer's passes every
// 50 ms, the push question answered as the options say. Until `pushes` pushes have ended (the
// program taken or refused) and the terminal has left transfer mode; 0 when they did in time.
int ReceivePushes(int pushes, int seconds) {
  SimHostService.programArriving = ProgramArrivingFromPeer;   // as the main window installs them
  MainTimerHook.serveArrivingProgram = ServeArrivingProgram;
  const int received = ProgramsReceived.load(), refused = Reception_Refusals();
  int taken = 0, refusals = 0;
  std::printf("receive: waiting\n");
  auto start = std::chrono::steady_clock::now();
  auto next = start;
  auto elapsedMs = [&] {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  bool ended = false;
  while (elapsedMs() < seconds * 1000L) {
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
    MainTimer_Tick();
    PrintNewLogLines();
    for (; taken < ProgramsReceived.load() - received; ++taken) {
      std::printf("push: taken after %ld ms\n", elapsedMs());
      PrintToolState("after the push");
    }
    for (; refusals < Reception_Refusals() - refused; ++refusals) {
      std::printf("push: refused after %ld ms: %s\n", elapsedMs(), Reception_LastRefusal().c_str());
      PrintToolState("after the push");
    }
    bool transferMode;
    {
      TransferLockScope lock;
      transferMode = RunMode >= 3 && RunMode <= 5;
    }
    if (taken + refusals >= pushes && !transferMode) {
      ended = true;
      break;
    }
  }
  PrintNewLogLines();
  std::printf("receive: %s after %ld ms, run mode %d\n", ended ? "ended" : "still waiting", elapsedMs(), int(RunMode));
  SimHostService.programArriving = nullptr;
  MainTimerHook.serveArrivingProgram = nullptr;
  return ended ? 0 : 1;
}

// ---- soak: every remote command in turn, many rounds, in one tool ------------------------------
// What a long session of one user does against one terminal: the commands of the Transfer menu
// that talk to the terminal, the File Transfer Utility and the terminal's web page, one after the
// other, round after round, in one tool. Each step must end well in every round, and the memory of
// the tool and of the terminal is printed after each round, so that a leak shows as growth.
struct SoakPlan {
  int seconds = 120;                 // each step's bound
  std::vector<std::string> keys;     // remote: typed into the terminal view
  FtuActions ftu;
  int webPort = 0;                   // the terminal's web server on 127.0.0.1 (0: no web step)
  std::string webPassword;
  int peerPid = 0;                   // the terminal, for its memory
  std::string only;                  // --steps: the steps to take, ",a,b,"; "" every one
};

// The heap the tool holds: the sanitizer's count of live bytes where it runs, malloc's otherwise.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
long HeapKb() {
  if (__sanitizer_get_current_allocated_bytes) return long(__sanitizer_get_current_allocated_bytes() / 1024);
  return long(mallinfo2().uordblks / 1024);
}

long RssKb(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, pid ? "/proc/%d/status" : "/proc/self/status", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

int SoakTransfer(int (*run)(), const SoakPlan& plan) {
  return RunOnce(run, plan.seconds, Point::kNone, Point::kNone, 0);
}

// The File Transfer Utility's round trip: the files put on the terminal and listed, the PC's copies
// of the ones to fetch moved aside, then fetched back (where the medium fetches) and compared, and the
// pattern deleted. Two openings of the window, as a user who first sends and later fetches.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  if (!Plat_ReadRegularFile(path.c_str(), PLAT_CAP_APP_FILE, &bytes)) bytes.clear();
  return bytes;
}

int SoakFtu(const SoakPlan& plan) {
  FtuActions put = plan.ftu;
  put.receive.clear();
  put.mark.clear();
  put.deleteRemote = false;
  if (FtuSession(put, plan.seconds) != 0) return 1;
  const std::string local = plan.ftu.local ? plan.ftu.local : ".";
  for (const std::string& name : plan.ftu.receive) std::rename((local + "/" + name).c_str(), (local + "/" + name + ".sent").c_str());
  FtuActions get = plan.ftu;
  get.send.clear();
  int status = FtuSession(get, plan.seconds);
  for (const std::string& name : plan.ftu.receive) {
    const std::string path = local + "/" + name, aside = path + ".sent";
    if (access(path.c_str(), F_OK) == 0) {
      const bool same = FileBytes(path) == FileBytes(aside);
      std::printf("ftu: %s fetched %s\n", name.c_str(), same ? "as it was sent" : "changed");
      if (!same) status = 1;
      std::remove(aside.c_str());
    } else {
      std::rename(aside.c_str(), path.c_str());   // not fetched here (the window said why)
    }
  }
  return status;
}

// The terminal's web page as a user works it: the login, a display command through the
// remote-control page, and the value read back.
int SoakWeb(const SoakPlan& plan) {
  WebSession web;
  web.port = plan.webPort;
  const int login = Web_Login(web, plan.webPassword, plan.seconds);
  std::printf("web: login %d%s\n", login, web.pageToken.empty() ? ", no page token" : "");
  if (login != 200 || web.pageToken.empty()) return 1;
  std::string body;
  const int dc = Web_Request(web, "/_remctrl.htm", "dc=Level%3D5", plan.seconds, &body);
  const bool done = dc == 200 && body.find("dc: no error") != std::string::npos;
  std::printf("web: dc %d: %s\n", dc, done ? "no error" : body.substr(0, 200).c_str());
  return done ? 0 : 1;
}

// The steps of a round, in the order of the long session they stand for. `command` is the Transfer
// menu's function the step chooses (the test holds them against the menu's declared commands).
struct SoakStep {
  const char* name;
  const char* command;
  int (*run)(const SoakPlan&);
  bool remoteOnly;   // greyed where the medium carries no raw bytes
};
const SoakStep kSoakSteps[] = {
    {"send", "Menu_SendToTerminalClick", [](const SoakPlan& p) { return SoakTransfer(Menu_SendToTerminalClick, p); },
     false},
    {"send-noflash", "Menu_SendToTerminal_NoFlashClick",
     [](const SoakPlan& p) { return SoakTransfer(Menu_SendToTerminal_NoFlashClick, p); }, false},
    {"fonts", "Menu_UpdateFontsClick", [](const SoakPlan& p) { return SoakTransfer(Menu_UpdateFontsClick, p); },
     false},
    {"remote", "MI_ConnectRemoteDeviceClick",
     [](const SoakPlan& p) { return RemoteSession(MI_ConnectRemoteDeviceClick, false, p.seconds, nullptr, p.keys); },
     true},
    {"snapshot", "MI_ConnectRemoteDeviceClick",
     [](const SoakPlan& p) { return RemoteSession(MI_ConnectRemoteDeviceClick, true, p.seconds, nullptr, {}); }, true},
    {"ftu", "PrepareFileTransfer", SoakFtu, false},
    {"web", "", SoakWeb, false},
    {"read", "Menu_ReadFromTerminalClick", [](const SoakPlan& p) { return SoakTransfer(Menu_ReadFromTerminalClick, p); },
     false},
};

int Soak(const SoakPlan& plan, int rounds) {
  const TransferMenuState menu = Transfer1Click();
  for (const SoakStep& step : kSoakSteps)
    std::printf("soak step %s: %s%s\n", step.name, step.command,
                step.remoteOnly && !menu.remoteEnabled ? " (greyed on this medium)" : "");
  for (int round = 1; round <= rounds; ++round) {
    for (const SoakStep& step : kSoakSteps) {
      if ((step.remoteOnly && !menu.remoteEnabled) || (!*step.command && !plan.webPort)) continue;
      if (!plan.only.empty() && plan.only.find("," + std::string(step.name) + ",") == std::string::npos) continue;
      std::printf("soak round %d step %s:\n", round, step.name);
      if (step.run(plan) != 0) {
        std::printf("soak: round %d, step %s failed\n", round, step.name);
        return 1;
      }
    }
    std::printf("soak round %d: tool heap %ld kB, tool rss %ld kB, terminal rss %ld kB\n", round, HeapKb(), RssKb(0),
                plan.peerPid ? RssKb(plan.peerPid) : -1L);
  }
  return 0;
}
}  // namespace

int TransferCommand(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);   // each line as it happens, also for a run that is killed
  if (argc < 3) {
    std::fputs(kUsage, stdout);
    return 1;
  }
  std::string command = argv[2];
  const char *ini = nullptr, *app = nullptr, *save = nullptr, *firmware = nullptr, *png = nullptr;
  int seconds = 300, peerPid = 0;
  bool again = false, watchMenu = false, switchCanInterface = false, modified = false;
  long adapterStatus = -1;
  bool opened = false;
  const char* saveAs = nullptr;
  std::vector<std::string> commands;   // --command: what the application did before the menu was opened
  int pushes = 1, rounds = 1, webPort = 0;
  std::string soakSteps;
  std::vector<std::string> keys;
  FtuActions ftu;
  const char* peerReady = nullptr;
  Point stopAt = Point::kNone, killAt = Point::kNone, againAt = Point::kNone;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--ini") ini = value();
    else if (a == "--save") save = value();
    else if (a == "--firmware") firmware = value();
    else if (a == "--png") png = value();
    else if (a == "--log") followLog = true;
    else if (a == "--again") again = true;
    else if (a == "--modified") modified = true;
    else if (a == "--opened") opened = true;
    else if (a == "--command") commands.push_back((v = value()) ? v : "");
    else if (a == "--save-as") saveAs = value();
    else if (a == "--answer-to") answerTo = (v = value()) ? v : "";
    else if (a == "--think" || a == "--pushes" || a == "--rounds") {
      v = value();
      int n = v ? std::atoi(v) : 0;
      const int most = a == "--rounds" ? 100000 : 600;
      if (n < 1 || n > most) {
        std::printf("tool_harness: %s wants 1..%d\n", a.c_str(), most);
        return 1;
      }
      (a == "--think" ? thinkSeconds : a == "--pushes" ? pushes : rounds) = n;
    } else if (a == "--steps") {
      soakSteps = "," + std::string((v = value()) ? v : "") + ",";
    } else if (a == "--web") {
      v = value();
      webPort = v ? std::atoi(v) : 0;
      if (webPort < 1 || webPort > 65535) {
        std::printf("tool_harness: --web wants a port 1..65535\n");
        return 1;
      }
    }
    else if (a == "--switch-can-interface") switchCanInterface = true;
    else if (a == "--adapter-status") {
      v = value();
      adapterStatus = v ? std::strtol(v, nullptr, 0) : -1;
    } else if (a == "--access-level") {
      v = value();
      accessLevel = v ? std::atoi(v) : -1;
      if (accessLevel < 0 || accessLevel > 9) {
        std::printf("tool_harness: --access-level wants 0..9\n");
        return 1;
      }
    }
    else if (a == "--keys") {
      v = value();
      std::string list = v ? v : "";
      for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) keys.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    }
    else if (a == "--peer-ready") peerReady = value();
    else if (a == "--local") ftu.local = value();
    else if (a == "--remote") ftu.remote = (v = value()) ? v : "";
    else if (a == "--send" || a == "--receive" || a == "--mark") {
      v = value();
      (a == "--send" ? ftu.send : a == "--receive" ? ftu.receive : ftu.mark).push_back(v ? v : "");
    } else if (a == "--delete") ftu.deleteRemote = true;
    else if (a == "--idle") {
      v = value();
      ftu.idleSeconds = v ? std::atoi(v) : 0;
      if (ftu.idleSeconds < 1 || ftu.idleSeconds > 600) {
        std::printf("tool_harness: --idle wants 1..600\n");
        return 1;
      }
    }
    else if (a == "--watch-menu") watchMenu = true;
    else if (a == "--second-ms") {
      v = value();
      int ms = v ? std::atoi(v) : 0;
      if (ms < 10 || ms > 1000) {
        std::printf("tool_harness: --second-ms wants 10..1000\n");
        return 1;
      }
      KLV_Prot_SetSecondTicks(ms / 10);
    } else if (a == "--stop-at" || a == "--kill-peer-at" || a == "--choose-again-at") {
      v = value();
      Point p = ParsePoint(v ? v : "");
      if (p == Point::kNone) {
        std::printf("tool_harness: %s wants query, command, data or finish\n", a.c_str());
        return 1;
      }
      (a == "--stop-at" ? stopAt : a == "--kill-peer-at" ? killAt : againAt) = p;
    } else if (a == "--peer-pid") {
      v = value();
      peerPid = v ? std::atoi(v) : 0;
    }
    else if (a == "--seconds") {
      v = value();
      seconds = v ? std::atoi(v) : 0;
      if (seconds < 1 || seconds > 3600) {
        std::printf("tool_harness: --seconds wants 1..3600\n");
        return 1;
      }
    } else if (a == "--answer" || a == "--then") {
      v = value();
      std::string s = v ? v : "";
      int& to = a == "--answer" ? answer : answerThen;
      if (s == "yes") to = IDYES;
      else if (s == "no") to = IDNO;
      else if (s == "cancel") to = IDCANCEL;
      else {
        std::printf("tool_harness: %s wants yes, no or cancel\n", a.c_str());
        return 1;
      }
    } else if (a[0] != '-' && !app) app = argv[i];
    else {
      std::printf("tool_harness: unknown argument %s\n", a.c_str());
      return 1;
    }
  }
  int (*run)() = command == "send"           ? Menu_SendToTerminalClick
                 : command == "send-noflash" ? Menu_SendToTerminal_NoFlashClick
                 : command == "read"         ? Menu_ReadFromTerminalClick
                 : command == "fonts"        ? Menu_UpdateFontsClick
                 : command == "firmware"     ? Menu_UpdateFirmwareViaSerialPortClick
                 : command == "remote" || command == "snapshot" ? MI_ConnectRemoteDeviceClick
                 : command == "ftu" || command == "receive" || command == "soak"
                     ? Menu_ReadFromTerminalClick   // not run: own session
                                             : nullptr;
  if (!run) {
    std::printf("tool_harness: the transfer command is send, send-noflash, read, fonts, firmware, remote, "
                "snapshot, ftu, receive or soak: %s\n",
                command.c_str());
    return 1;
  }
  std::string error;
  if (!ini || !Harness_LoadIni(ini, &error)) {
    std::printf("tool_harness: --ini: %s\n", ini ? error.c_str() : "the tool's settings file is needed");
    return 1;
  }
  // The tool's start-up: the serial port's name and driver (step 1) and the CAN layer (step 2)
  // before the terminal's start opens the port (step 3).
  SER_SetPortName(ToolSettings.SerialIntfNr > 0 ? ToolSettings.SerialDevice.c_str() : "");
  if (ToolSettings.SerialIntfNr > 0) SerWin_Init();
  // --switch-can-interface: the tool starts without a CAN interface; the settings file's is chosen
  // on the Settings tab once it runs.
  const CanInterfaceSettings chosenCanInterface = CanIntfSettings;
  if (switchCanInterface) CanIntfSettings.interfaceType = CANINTF_NONE;
  KLV_Tool_UpdateCanSettings();
  HarnessBootOptions boot;
  boot.appFile = app;
  // The tool leaves the terminal stopped after its start; one that waits for a push runs it.
  boot.run = command == "receive";
  if (!Harness_Boot(boot)) {
    std::printf("tool_harness: the simulated terminal did not start\n");
    return 1;
  }
  Harness_UseRealTime();
  Plat_UseVirtualClock(false);
  // --opened: the application is the user's file, as opened; --modified: changed since it was opened
  // or saved.
  if ((opened || modified) && app) {
    ToolSettings.CurrFile = app;
    APPL_SetCurrentFileName(app);
    if (modified) MarkProgramModified();
  }
  // A terminal pushes over 3964R to the tool's serial port; an application may choose another
  // protocol for the port (--command ser.prot=...).
  if (command == "receive" && ToolSettings.SerialIntfNr > 0) SER_SetProtocol(1, 3);
  for (const std::string& c : commands) {
    TransferLockScope lock;
    std::printf("command %s: %d\n", c.c_str(), ExecuteTestCommand(c.c_str()));
  }
  MainTimer_Init(nullptr, "");
  MainTimer.startupStep = 1000;   // the boot made the start-up's steps
  HarnessDialogs dialogs;
  dialogs.firmwareFile = firmware ? firmware : "";
  dialogs.saveAsFile = saveAs ? saveAs : "";
  Dialogs_Install(&dialogs);
  HarnessView view;
  TransferMenu_SetView(&view);
  MsgBox_SetPresenter(PresentBox);
  if (adapterStatus >= 0 && !SetAdapterStatus(uint32_t(adapterStatus))) {
    std::printf("tool_harness: --adapter-status: no stand-in adapter library is loaded from \"%s\"\n",
                CanIntfSettings.adapterFolder);
    return 1;
  }

  if (switchCanInterface) {
    SettingsTabHook.canInterfaceDialog = [&chosenCanInterface] {
      CanIntfSettings = chosenCanInterface;
      return IDOK;
    };
    SettingsTab_CanInterfaceCfgClick();
    SettingsTabHook.canInterfaceDialog = nullptr;
  }
  const bool remote = command == "remote" || command == "snapshot";
  if (remote && (stopAt != Point::kNone || killAt != Point::kNone || againAt != Point::kNone)) {
    std::printf("tool_harness: --stop-at, --kill-peer-at and --choose-again-at are for the transfers, not %s\n",
                command.c_str());
    return 1;
  }
  if (killAt != Point::kNone && peerPid <= 0) {
    std::printf("tool_harness: --kill-peer-at needs --peer-pid\n");
    return 1;
  }
  auto once = [&](Point stop, Point kill, Point chooseAgain) {
    if (command == "ftu") return FtuSession(ftu, seconds);
    if (command == "receive") return ReceivePushes(pushes, seconds);
    if (command == "soak") {
      SoakPlan plan;
      plan.seconds = seconds;
      plan.keys = keys;
      plan.ftu = ftu;
      plan.webPort = webPort;
      const char* password = std::getenv("VISTREL_WEB_PASSWORD");
      plan.webPassword = password ? password : "";
      plan.peerPid = peerPid;
      plan.only = soakSteps;
      return Soak(plan, rounds);
    }
    // A File Transfer Utility session first, in the same tool, when its folder is given.
    if (remote && ftu.local && FtuSession(ftu, seconds) != 0) return 1;
    return remote ? RemoteSession(run, command == "snapshot", seconds, png, keys)
                  : RunOnce(run, seconds, stop, kill, peerPid, chooseAgain);
  };
  PrintToolState("at start");
  int status = once(stopAt, killAt, againAt);
  PrintToolState("after the run");
  if (again) {
    // The same command once more in the same tool, when the test has its peer ready.
    if (watchMenu && !peerReady) {
      std::printf("tool_harness: --watch-menu needs --peer-ready\n");
      status = 1;
    } else if (watchMenu && !WatchMenuUntilReady(peerReady, 120)) {
      status = 1;
    } else if (!watchMenu && peerReady && !WaitForFile(peerReady, 120)) {
      std::printf("tool_harness: %s did not appear\n", peerReady);
      status = 1;
    } else {
      std::printf("again:\n");
      // The user's next try waits as long as the tool does: --second-ms shortens the limits the
      // first run waits out, not the answers a busy machine gives late.
      KLV_Prot_SetSecondTicks(100);
      status = once(Point::kNone, Point::kNone, Point::kNone);
      PrintToolState("after the run");
    }
  }
  PrintNewLogLines();
  if (save && !SaveProgramFile(save, SAVE_ALL_BUT_FONT_DATA)) {
    std::printf("tool_harness: could not save %s: %s\n", save, SaveProgramFile_Error());
    status = 1;
  }
  FTU_Close();   // as the tool's end closes it
  MsgBox_SetPresenter(nullptr);
  TransferMenu_SetView(nullptr);
  Dialogs_Install(nullptr);
  Harness_Shutdown();
  return status;
}
