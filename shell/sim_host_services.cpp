/*
 * Connects the terminal simulation to the desktop tool by filling the slots of SimHostService with
 * thin adapters over the please-wait window, the message boxes, the settings and the main timer's
 * hooks. InstallSimHostServices fills the general slots, InstallToolDriveServices the two for the
 * PC drives and the memory card. The please-wait adapters share one flag, terminalOpenedWait:
 * ShowPleaseWait sets it when it has to open the window, HidePleaseWait clears it, and
 * CloseTerminalOpenedWait takes it to learn whether the window may be closed. Folder adapters hand
 * out pointers into ToolSettings, which hold only until that setting changes.
 */
#include "shell/sim_host_services.h"

#include <atomic>

#include "terminal/core/drive_files.h"
#include "terminal/protocol/terminal_protocol.h"

#include "debug/emu_keys.h"
#include "terminal/host/sim_host.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
// The text goes in as an argument of "%s", so a percent sign in a progress text is not read as a
// format.
void StartupText(const char* text) { PleaseWait_SetLine1("%s", text); }
int PleaseWaitShown() { return PleaseWait_IsShown(); }
int PleaseWaitWindowExists() { return PleaseWait_WindowExists; }
// Set when the terminal's own progress texts opened the window; the main timer closes it again.
std::atomic<int> terminalOpenedWait{0};

void ShowPleaseWait(const char* line1, const char* line2) {
  // A window that shows already keeps its caption (the start-up's); one opened here gets the
  // plain caption in the tool's language.
  const bool shown = PleaseWait_IsShown() != 0;
  if (shown) {
    // New lines only: the window keeps its Stop button and a Stop already clicked.
    if (line1) PleaseWait_SetLine1("%s", line1);
    // A null line leaves the line that is shown as it is.
    if (line2) PleaseWait_SetLine2("%s", line2);
  } else {
    PleaseWait_Show(0, TranslateString("Please wait..."), line1, line2);
    // Set in this branch only: a window that was open already belongs to whoever opened it and
    // must not be closed from here.
    terminalOpenedWait = 1;
  }
  PleaseWait_Update();
}
void ShowStopWait(const char* caption, const char* line1, const char* line2) {
  // Cleared before the window shows, or a Stop clicked during an earlier job would end the new one
  // at once.
  PleaseWait_StopRequested = 0;
  PleaseWait_Show(1, caption, line1, line2);
  PleaseWait_Update();
}
// The terminal's texts come also from the transfer thread.
const char* Translate(const char* text) { return TranslateFromAnyThread(text); }
void MessageBox(const char* text, const char* caption) { ShowMsgBox(text, caption, MB_ICONASTERISK); }
int AskYesNoCancel(const char* text, const char* caption, int helpTopic) {
  return ShowMsgBox(text, caption, MB_YESNOCANCEL | MB_ICONQUESTION, helpTopic);
}
void HidePleaseWait() {
  // Cleared first, so that a later CloseTerminalOpenedWait does not close a window somebody else
  // opened in the meantime.
  terminalOpenedWait = 0;
  PleaseWait_Hide();
  PleaseWait_Update();
}
const char* ScriptIncludeFolder() { return ToolSettings.ScriptIncludes.c_str(); }
int ToolLanguage() { return LanguageCode; }
const char* CanLoggerFolder() { return ToolSettings.CanLoggerDirectory.c_str(); }
const char* AudioFolder() { return ToolSettings.AudioFiles.c_str(); }
// The folders of the terminal's PC drives are the tool's directory settings.
const char* DriveFolder(int type) {
  switch (type) {
    case PFS_DRIVE_FONT_FLASH: return ToolSettings.Fonts.c_str();
    case PFS_DRIVE_AUDIO_FLASH: return ToolSettings.AudioFiles.c_str();
    case PFS_DRIVE_MEMORY_CARD: return ToolSettings.SimulatedMC.c_str();
    // Null tells the caller that the tool has no folder setting for this drive type.
    default: return nullptr;
  }
}
const int32_t* HarmonizedColours() { return ToolSettings.HarmonizedColours; }
void KeyLayoutChanged(int defaults) {
  if (defaults) KBD_InitVirtualKeyTable();
  else KBD_BuildVirtualKeyTable();
}
}  // namespace

void InstallSimHostServices() {
  SimHostService.pumpCanAndTick = PumpCanAndTimerTick;
  SimHostService.startupText = StartupText;
  SimHostService.pleaseWaitShown = PleaseWaitShown;
  SimHostService.pleaseWaitWindowExists = PleaseWaitWindowExists;
  SimHostService.showPleaseWait = ShowPleaseWait;
  SimHostService.hidePleaseWait = HidePleaseWait;
  SimHostService.scriptIncludeFolder = ScriptIncludeFolder;
  SimHostService.traceExcludeCanId = ToolSettings_TraceExcludeCanId;
  SimHostService.enableSpeaker = ToolSettings_EnableSpeaker;
  SimHostService.keyLayoutChanged = KeyLayoutChanged;
  SimHostService.languageCode = ToolLanguage;
  SimHostService.canLoggerFolder = CanLoggerFolder;
  SimHostService.audioFolder = AudioFolder;
  SimHostService.harmonizedColours = HarmonizedColours;
  SimHostService.showStopWait = ShowStopWait;
  SimHostService.pleaseWaitLine1 = [](const char* text) {
    PleaseWait_SetLine1("%s", text);
    PleaseWait_Update();
  };
  SimHostService.pleaseWaitStopRequested = [] { return PleaseWait_StopRequested.load() ? 1 : 0; };
  SimHostService.translate = Translate;
  SimHostService.messageBox = MessageBox;
  SimHostService.askYesNoCancel = AskYesNoCancel;
  SimHostService.beep = ToolBeep;
  // The hook is looked up at each call, so it may be set after this installation; while it is
  // empty the call does nothing.
  SimHostService.showDataBreakpointLocation = [](int globalEvent, int page, int line) {
    if (MainTimerHook.showDataBreakpointLocation) MainTimerHook.showDataBreakpointLocation(globalEvent, page, line);
  };
  // Without a hook the answer is 1.
  SimHostService.programArriving = [] { return MainTimerHook.programArriving ? MainTimerHook.programArriving() : 1; };
  // The port and node numbers are copied out here, while the folder and language adapters read
  // their setting at each call. That is why a reload of the settings has to call this again.
  ApplySimCommandPortSettings();
}

void ApplySimCommandPortSettings() {
  KLV_Prot_ConfigureCmdPort(uint32_t(ToolSettings.CanCmdPortRxId), uint32_t(ToolSettings.CanCmdPortTxId));
  KLV_Prot_ConfigureNodeId(ToolSettings.SimulatedNodeID);
}

void InstallToolDriveServices() {
  SimHostService.driveFolder = DriveFolder;
  // Each state other than 1 counts as "no card".
  SimHostService.memoryCardInserted = [] { return SimCardState == 1 ? 1 : 0; };
}

void CloseTerminalOpenedWait() {
  // Reads and clears the flag in one step, so one opening of the window is closed at most once.
  if (!terminalOpenedWait.exchange(0)) return;
  if (!PleaseWait_IsShown()) return;
  PleaseWait_Hide();
  PleaseWait_Update();
}
