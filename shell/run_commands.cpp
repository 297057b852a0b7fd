/*
 * Carries out the run, stop, reset and mode panel commands as fixed sequences of calls into the
 * simulated terminal. They share RunMode, ExitRequest and the breakpoint state: stopping raises
 * ExitRequest while MainBusyCount shows work in progress, and running clears it again. The three
 * Run, Stop and Reset commands and the panel all end by asking the main timer for a mode refresh.
 */
#include "shell/run_commands.h"

#include "terminal/can/pdo_channels.h"

#include "terminal/host/sim_host.h"
#include "link/transfer_host.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/system/audio.h"
#include "shell/audio_devices.h"
#include "can/can_simulator.h"

namespace {
void StartAudioWhenWanted() {
  // SpeakerWanted is derived from the setting here and read again by ModePanelCommand, which does
  // not work it out anew.
  ToolSettings.SpeakerWanted = ToolSettings.EnableSpeaker != 0;
  AudioDevices_ApplyChoice(ToolSettings.EnableSpeaker);
  if (ToolSettings.SpeakerWanted) {
    AudioDevices_Install();
    AUDIO_W32_StartThreads();
  }
}

void ClearRunStatusLine() {
  // Only a message of kind 4 is removed; other status texts stay.
  if (MainTimer.statusMessageKind == 4) {
    MainTimer.statusMessageKind = 0;
    if (MainTimerHook.showStatusText) MainTimerHook.showStatusText("");
  }
}
}  // namespace

void RunCommand() {
  // A stop may have left the request set, and it would otherwise still be pending in the new run.
  ExitRequest = 0;
  AskResetCanOnBusOff();
  int& bp = EventBreakpoint.state;
  // State 2 moves on to 3 and values outside 0..3 fall back to 0, while 0, 1 and 3 are kept.
  if (bp == 2) bp = 3;
  else if (bp < 0 || bp > 3) bp = 0;
  BreakpointHitMark.hit = 0;
  ArmDataBreakpoint();
  // Tested before SetRunMode(1) below, since it asks whether the terminal was already running.
  if (RunMode != 1) RequestFullRedraw();
  StartAudioWhenWanted();
  ClearRunStatusLine();
  SetRunMode(1);
  KLV_Prot_ResetNmtState();
  MarkAllForRedraw();
  SwitchToPage(1, CurrentPageNumber());
  TickDriver_Restart();
  MainTimer.modeRefreshRequest = 1;
  // A CAN simulator that a display breakpoint paused goes on with the display.
  CanSim_OnDisplayResumed();
}

void StopCommand() {
  AUDIO_W32_StopThreads();
  SetRunMode(0);
  ScriptControl(SCRIPT_CTRL_STOP, -1);
  RequestFullRedraw();
  MarkAllForRedraw();
  SwitchToPage(1, CurrentPageNumber());
  if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(119);
  if (MainBusyCount) ExitRequest = 1;
  MainTimer.modeRefreshRequest = 1;
}

void ResetCommand() {
  if (MainBusyCount) ExitRequest = 1;
  ClearRunStatusLine();
  AskResetCanOnBusOff();   // asks the user: never while holding the transfer lock
  {
    // The lock covers the re-initialisation up to the restart and is released at the end of this
    // block, before the audio start and the tab refresh.
    CriticalSectionGuard guard(TransferLock);
    InitCanAndProtocols(0, 0);
    DIAG_ResetChannels();
    DAQ_ClearBuffers();
    ScriptControl(SCRIPT_CTRL_RESET | SCRIPT_CTRL_STOP | SCRIPT_CTRL_COMPILE, -1);
    RequestFullRedraw();
    MarkAllForRedraw();
    // The application restarts from its first page and runs.
    RestartSimulatedTerminal(1);
  }
  if (EventBreakpoint.state == 2) EventBreakpoint.state = 1;
  StartAudioWhenWanted();
  TickDriver_Restart();
  if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(119);
  MainTimer.modeRefreshRequest = 1;
}

void ModePanelCommand() {
  // A click toggles: mode 1 stops, modes 0 and 2 run, and any other mode only refreshes the
  // display. Unlike StopCommand, stopping here sends the script no stop and does not switch the
  // page.
  switch (RunMode) {
    case 1:
      SetRunMode(0);
      AUDIO_W32_StopThreads();
      if (MainBusyCount) ExitRequest = 1;
      break;
    case 0:
    case 2:
      if (EventBreakpoint.state == 2) EventBreakpoint.state = 1;
      RequestFullRedraw();
      if (ToolSettings.SpeakerWanted) AUDIO_W32_StartThreads();
      SetRunMode(1);
      ExitRequest = 0;
      break;
    default: break;
  }
  if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(119);
  MainTimer.modeRefreshRequest = 1;
}

int SimulateSystemShutdown(int reason) {
  SetRunMode(1);
  GetScriptContext()->call.initDone = 1;   // so that the script's handlers may run
  return SystemShutdown(reason);
}
