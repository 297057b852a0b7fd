#include "tests/support/terminal_harness.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "can/can_replay.h"
#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "debug/emu_keys.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/display/text_screen.h"
#include "platform/clock.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/sim_host_services.h"
#include "shell/test_command.h"
#include "shell/tool_settings.h"
#include "can/can_interface_settings.h"
#include "link/cvudp.h"
#include "platform/ini_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/var_update.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/audio.h"
#include "terminal/system/bios.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/touch.h"
#include "tests/support/frame_png.h"

namespace {
constexpr int64_t kTickNs = 50'000'000;   // the main timer
struct ScheduledInput {
  int tick;
  enum Kind { KeyDown, KeyUp, PenDown, PenUp, CanRx, Command } kind;
  int a, b;
  std::string text;
  CanFrame frame;
  bool applied = false;
};
std::vector<ScheduledInput> schedule;
int64_t bootNs;
int ticks;
bool canSimActive;
int canSimIntervalMs = 100;
int64_t canSimDueMs;   // virtual time since boot of the simulator's next tick
bool replayActive;     // a CAN log plays: one replay tick per 5 ms of virtual time
// A pass of the main task may wait inside itself (a screen that waits for a key): the keys and
// touches of the schedule go on by the virtual time the wait lets pass, and a run with a known end
// ends such a wait there.
// The pump may also be called by other threads (a transfer's, the CAN-via-UDP receiver's): these
// two tell them at once that no pass of a run with an end is waiting.
std::atomic<int> runEndTick{-1};   // the run's end (Harness_SetRunEnd), -1 none
constexpr int kWaitGraceTicks = 600;
std::atomic<bool> inPass;
std::thread::id passThread;   // the thread that boots and runs the passes (the only one that applies inputs)
int64_t passClockNs;         // the virtual clock when the current pass began
bool waitEndedAtRunEnd;
volatile std::sig_atomic_t endRequested = 0;   // Harness_RequestEnd

void ApplyInput(const ScheduledInput& in);

// Applies the inputs due by the tick that were not applied yet: all of them, or the user's keys and
// touches only.
void ApplyDue(int tick, bool userInputOnly) {
  std::vector<size_t> due;
  for (size_t i = 0; i < schedule.size(); ++i) {
    const ScheduledInput& in = schedule[i];
    bool user = in.kind != ScheduledInput::CanRx && in.kind != ScheduledInput::Command;
    if (in.applied || in.tick > tick || (userInputOnly && !user) || (!userInputOnly && in.tick != tick)) continue;
    due.push_back(i);
  }
  std::stable_sort(due.begin(), due.end(), [](size_t a, size_t b) { return schedule[a].tick < schedule[b].tick; });
  for (size_t i : due) {
    schedule[i].applied = true;
    ApplyInput(schedule[i]);
  }
}

// The tool's pump, and while a pass waits in virtual time the inputs that fall due meanwhile.
int PumpWhileWaiting() {
  if (endRequested) TerminalTerminating = 1;
  int framesWaiting = PumpCanAndTimerTick();
  if (runEndTick.load() < 0 || !inPass.load() || std::this_thread::get_id() != passThread || !Plat_IsVirtualClock())
    return framesWaiting;
  int reached = ticks + int((Plat_NowNs() - passClockNs) / kTickNs);
  ApplyDue(reached, true);
  // A wait of its own length (a second, a time-out) runs to its end past the run's last tick; one
  // that still goes on half a minute of virtual time later waits for what the run will not bring.
  if (reached >= runEndTick + kWaitGraceTicks && !waitEndedAtRunEnd) {
    waitEndedAtRunEnd = true;
    TerminalTerminating = 1;   // every wait of the terminal ends on it
    LogMessage(LOG_WARNING, "Harness: the run ended while the terminal waited (%s) .", SIM_CurrentActivity());
  }
  return framesWaiting;
}

void ApplyInput(const ScheduledInput& in) {
  switch (in.kind) {
    case ScheduledInput::KeyDown:
    case ScheduledInput::KeyUp: {
      int down = in.kind == ScheduledInput::KeyDown;
      if (!KBD_OnHotSpotKey(down, in.a)) KBD_PostKeyEvent(down ? MSG_KEYDOWN : MSG_KEYUP, in.a);
      break;
    }
    case ScheduledInput::PenDown: TOUCH_OnPointer(1, in.a, in.b); break;
    case ScheduledInput::PenUp: TOUCH_OnPointer(0, in.a, in.b); break;
    // With a CAN controller the frame takes the adapter's road; without one (no adapter here) it
    // enters the terminal's reception directly, as replayed frames do.
    case ScheduledInput::CanRx: {
      CanFrame f = in.frame;
      f.timeStamp = UCAN_GetTimeStamp();   // received now, as an adapter stamps its frames
      if (CanDrv_ControllerInitialised) UCAN_InjectFrame(f);
      else KLV_Prot_InjectCanFrame(f);
      break;
    }
    case ScheduledInput::Command: ExecuteTestCommand(in.text.c_str()); break;
  }
}
}  // namespace

void Harness_ScheduleKey(int keyCode, int tick) {
  schedule.push_back({tick, ScheduledInput::KeyDown, keyCode, 0, {}, {}});
  schedule.push_back({tick + 2, ScheduledInput::KeyUp, keyCode, 0, {}, {}});
}

bool Harness_ScheduleCanFrame(const char* frame, int tick) {
  const char* hash = frame ? std::strchr(frame, '#') : nullptr;
  if (!hash || hash == frame || hash - frame > 8) return false;
  char* end = nullptr;
  unsigned long id = std::strtoul(frame, &end, 16);
  if (end != hash) return false;
  if (hash - frame == 8) id |= CANID_EXTENDED;
  std::string data = hash + 1;
  if (data.size() % 2 || data.size() > 128 || data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  CanFrame f{};
  f.id = uint32_t(id & 0x3FFFFFFFul);
  f.length = uint8_t(data.size() / 2);
  for (size_t i = 0; i < data.size(); i += 2) f.data[i / 2] = uint8_t(std::strtoul(data.substr(i, 2).c_str(), nullptr, 16));
  if (f.length > 8) f.flags |= CANFRAME_FLAG_FD;
  schedule.push_back({tick, ScheduledInput::CanRx, 0, 0, {}, f});
  return true;
}

void Harness_ScheduleCanFrame(const CanFrame& frame, int tick) {
  schedule.push_back({tick, ScheduledInput::CanRx, 0, 0, {}, frame});
}

bool Harness_ReadVariable(const char* name, std::string* text) {
  int n = VAR_FindByName(name);
  const EEP_VarDef* def = n >= 0 && n <= 254 ? VAR_GetDef(n) : nullptr;
  const VarVals* v = def ? VAR_GetVals(n) : nullptr;
  if (!v) return false;
  if (def->dataType == 9 || def->dataType == 10) {   // VISIBLE_STRING, OCTET_STRING
    *text = VAR_GetStringValue(n);
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v->value);
    *text = buf;
  }
  return true;
}

void Harness_ScheduleCommand(const char* text, int tick) {
  schedule.push_back({tick, ScheduledInput::Command, 0, 0, text ? text : "", {}});
}

namespace {
std::vector<std::string> sentFrames;
void RecordSentFrame(const CanFrame& f) {
  char line[200];
  int n = (f.id & CANID_EXTENDED) ? std::snprintf(line, sizeof line, "%d %08X#", ticks, unsigned(f.id & 0x1FFFFFFF))
                                  : std::snprintf(line, sizeof line, "%d %03X#", ticks, unsigned(f.id & 0x7FF));
  for (int i = 0; i < f.length && i < 64; ++i) n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", f.data[i]);
  sentFrames.emplace_back(line);
}
}  // namespace

void Harness_RecordSentFrames(bool on) {
  sentFrames.clear();
  KLV_Prot_SetTxObserver(on ? RecordSentFrame : nullptr);
}
std::vector<std::string> Harness_SentFrames() { return sentFrames; }

void Harness_ScheduleTouch(int x, int y, int tick) {
  schedule.push_back({tick, ScheduledInput::PenDown, x, y, {}, {}});
  schedule.push_back({tick + 1, ScheduledInput::PenUp, x, y, {}, {}});
}

void Harness_SchedulePointer(int pressed, int x, int y, int tick) {
  schedule.push_back({tick, pressed ? ScheduledInput::PenDown : ScheduledInput::PenUp, x, y, {}, {}});
}

int Harness_Boot(const HarnessBootOptions& options) {
  Plat_UseVirtualClock(true);
  // A boot starts with an empty log, as a terminal does at power-on: lines of an earlier boot in the
  // same process are not taken for this one's.
  TraceHist_Clear();
  // Nor is the end of a transfer that an earlier boot left pending applied to this one.
  KLV_Prot_ResetSequencer();
  // Nor does a capture that an earlier test left on name the recorder's file as recording.
  AUDIO_CaptureStop();
  Log_Open();
  InstallSimHostServices();
  // A CAN layer that is not running is started by the boot on the adapter the tool's settings name,
  // not on one a caller of the layer chose since.
  if (!UCAN_IsInitialised()) UCAN_ApplySettings(&CanIntfSettings);
  ticks = 0;
  runEndTick = -1;
  passThread = std::this_thread::get_id();   // before any thread of the terminal starts
  waitEndedAtRunEnd = false;
  endRequested = 0;
  canSimActive = false;
  CanSim_InstallLanguage();
  APPL_SetFileName(options.appFile);   // none: a file named by an earlier boot is not loaded again
  BIOS_Init();
  InitSimulatorHost();
  MainBusyCount = 0;
  ExitRequest = 0;
  MainTimer.pageSwitchRequest = -1;   // no editor has asked for a page yet
  InitDevicesFromConfig();
  XMODEM_CreateShellSession(16, XModemSendData);   // as the terminal's own start does
  MainInit();
  SimHostService.pumpCanAndTick = PumpWhileWaiting;
  LogMessage(LOG_INFO, "Harness: terminal started");
  if (options.run) SetRunMode(1);
  bootNs = Plat_NowNs();
  TickDriver_Restart();
  return 1;
}

void Harness_UseRealTime() {
  Plat_UseVirtualClock(false);
  TickDriver_Restart();
}

void Harness_SetRunEnd(int tick) { runEndTick = tick; }

void Harness_RequestEnd() { endRequested = 1; }
bool Harness_EndRequested() { return endRequested != 0; }

void Harness_Tick(int count) {
  for (int i = 0; i < count && !waitEndedAtRunEnd; ++i) {
    if (endRequested) TerminalTerminating = 1;
    ApplyDue(ticks, false);
    if (replayActive) {
      for (int step = 0; step < 10; ++step) {
        Plat_AdvanceVirtualClock(kTickNs / 10);
        CanReplay_Tick();
      }
    } else {
      Plat_AdvanceVirtualClock(kTickNs);
    }
    // The same transfer end, tick driver and pass as the tool's main timer.
    if (TransferSeq.restoreRunMode >= 0) RestoreAfterTransfer(TransferSeq.restoreRunMode);
    PumpCanAndTimerTick();
    inPass = true;
    passClockNs = Plat_NowNs();
    MainTimer_NormalPass();
    inPass = false;
    if (waitEndedAtRunEnd && !endRequested) TerminalTerminating = 0;   // the wait is over; the terminal goes on
    MainTimer_ServePageSwitch();
    ++ticks;
    // The simulator window's own timer: one engine tick per update interval of virtual time.
    while (canSimActive && Harness_ElapsedMs() >= canSimDueMs) {
      CanSim_Tick();
      canSimDueMs += canSimIntervalMs;
    }
  }
}

bool Harness_StartCanSim(const char* path, std::string* error) {
  std::snprintf(CanSim.path, sizeof CanSim.path, "%s", path ? path : "");
  CanSim_Init();
  if (CanSim.signalCount == 0 && !CanSim_LoadDefinitions(CanSim.path)) {
    if (error) *error = std::string("cannot load CAN simulator definitions from ") + (path ? path : "");
    return false;
  }
  canSimIntervalMs = CanSim.updateIntervalMs > 4 ? CanSim.updateIntervalMs : 100;
  CanSim.windowShown = 1;
  CanSim_Run();
  canSimActive = true;
  canSimDueMs = Harness_ElapsedMs() + canSimIntervalMs;
  return true;
}

bool Harness_StartReplay(const char* path, std::string* error) {
  CanReplay_Options.LoopMode = 0;
  if (!CanReplay_OpenFile(path)) {
    if (error) *error = std::string("Could not open the file, or unknown logfile format. (") + (path ? path : "") + ")";
    return false;
  }
  CanReplay_Play();
  replayActive = true;
  return true;
}

std::vector<InputMessage> Harness_TakeInputMessages() {
  std::vector<InputMessage> out;
  while (InputMessage* m = BIOS_GetMessage(nullptr, 0, 0)) out.push_back(*m);
  return out;
}

int64_t Harness_ElapsedMs() { return (Plat_NowNs() - bootNs) / 1'000'000; }
int Harness_TickCount() { return ticks; }

std::string Harness_TextScreen() {
  std::string text;
  char row[128];
  int last = -1;
  for (int line = 0; line < TextScreen.lines; ++line)
    if (TextScreen_LineText(line, row, sizeof row) > 0) last = line;
  for (int line = 0; line <= last; ++line) {
    TextScreen_LineText(line, row, sizeof row);
    text += std::string(row) + "\n";
  }
  return text;
}

std::vector<std::string> Harness_LogLines() {
  std::vector<std::string> lines;
  int end = TraceHist_GetEndIndex();
  for (int i = TraceHist_GetFirstIndex(); i != end; i = (i + 1) & 255) {
    char buf[320];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    lines.emplace_back(buf);
  }
  return lines;
}

void Harness_Shutdown() {
  schedule.clear();
  canSimActive = false;
  CanSim.windowShown = 0;
  if (replayActive) CanReplay_Close();
  replayActive = false;
  // The terminal's CAN-via-UDP link ends with the terminal: its socket slot is free for the next boot
  // or for other links of the same process.
  CvUDP_ReleaseSlot(KLV_Prot_CvUdpInstance());
  // So do its windows: one left open (the help viewer, the shutdown window) would keep the focus and
  // take the keys of whatever the process runs next.
  HelpWnd_Hide();
  DeleteMainWindow();
  Log_Close();
  Plat_UseVirtualClock(false);
}

HarnessImage Harness_Screen() {
  HarnessImage img;
  img.width = LCD_GetWidth();
  img.height = LCD_GetHeight();
  img.rgb = FrameToRgb(LCD_ShownFrameBuffer(), img.width, img.height, LCD_BitsPerPixel(), LCD_BytesPerRow(),
                       LCD_GetPaletteBlock(), LCD_InverseScreen() != 0);
  return img;
}

bool Harness_WritePng(const char* path, std::string* error) {
  HarnessImage img = Harness_Screen();
  return WriteRgbPng(path, img.width, img.height, img.rgb.data(), error);
}

bool Harness_LoadIni(const char* path, std::string* error) {
  IniFile ini;
  if (!path || !ini.Load(path)) {
    if (error) *error = std::string("cannot read ") + (path ? path : "");
    return false;
  }
  ToolSettings_Load(ini, ToolSettingsLoadContext{});
  UCAN_ApplySettings(&CanIntfSettings);   // the adapter type counts from the terminal's first CAN start
  const char* kUdp = "TerminalUdp";
  int mode = ini.ReadInteger(kUdp, "Mode", -1);
  if (mode >= 0) {
    uint8_t remote[4] = {}, local[4] = {127, 0, 0, 1};
    uint16_t port = 0;
    ParseHostAddress(ini.ReadString(kUdp, "RemoteIp", "0.0.0.0").c_str(), remote, &port);
    ParseHostAddress(ini.ReadString(kUdp, "LocalIp", "127.0.0.1").c_str(), local, &port);
    int cvMode = mode == 1 ? CVUDP_CLIENT : mode == 2 ? CVUDP_SERVER : 0;
    KLV_Prot_SetUdpOverride(cvMode, remote, uint16_t(ini.ReadInteger(kUdp, "RemotePort", 55556)), local,
                            uint16_t(ini.ReadInteger(kUdp, "LocalPort", 55557)),
                            ini.ReadString(kUdp, "AllowedPeers", "127.0.0.1").c_str());
  }
  return true;
}
