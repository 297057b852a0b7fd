/*
 * Binds the shutdown sequence of shell/shutdown.h to the real windows, drivers and settings.
 * Context gathers the facts the sequence decides on, and Services wraps each action in a callback;
 * filling that table runs none of them. The query entry point returns whether closing may go on,
 * and the close entry point carries it out. Both build their context and services afresh, so
 * anything that must last from one to the other has to live in the globals or in the form.
 */
#include "shell/gui/main_shutdown.h"

#include "shell/gui/can_simulator_form.h"

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <string>

#include "arxml/arxml_import.h"
#include "can/can_replay.h"
#include "can/can_simulator.h"
#include "terminal/can/terminal_can_driver.h"
#include "candb/cdb_tree.h"
#include "link/file_transfer_client.h"
#include "link/ser_win.h"
#include "terminal/host/sim_host.h"
#include "link/transfer_host.h"
#include "platform/file_path.h"
#include "platform/user_folders.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_with_checkmark.h"
#include "shell/gui/rozivoz_form.h"
#include "shell/please_wait.h"
#include "shell/shutdown.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/system/audio.h"

namespace {

// The name must equal the objectName the window was given; with no match nothing is closed and
// nothing is reported. Hidden windows are left alone.
void CloseTopLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) w->close();
}

bool SettingsLocationWritable() {
  const std::string folder = std::filesystem::path(ToolSettings_Path()).parent_path().string();
  return Plat_FolderWritable(folder);
}

ShutdownContext Context() {
  ShutdownContext c;
  // Despite the field's name, 1 means that the folder of the settings file can be written to, not
  // that the process is elevated.
  c.runningAsAdmin = SettingsLocationWritable() ? 1 : 0;
  // This and the next line pass addresses, not copies, so a change made through either side during
  // shutdown is seen by the other.
  c.dontCareAboutAdminPrivileges = &ToolSettings.DontCareAboutAdminPrivileges;
  c.canSimulatorOptions = &ToolSettings.CANSimulatorOptions;
  c.languageCode = LanguageCode;
  c.settingsFileName = std::filesystem::path(ToolSettings_Path()).filename().string();
  const std::string folder = std::filesystem::path(ToolSettings_Path()).parent_path().string();
  // Filled only when the settings file is not beside the executable; otherwise the field keeps its
  // default.
  if (folder != Plat_ExecutableDir()) c.settingsFolder = folder;
  c.helpAddressEnglish = "help/index01.htm#installer";
  c.helpAddressGerman = "help/index49.htm#installer";
  return c;
}

// The callbacks hold the bare form pointer, so the table must not be used after the form is gone.
ShutdownServices Services(TMainForm* form) {
  ShutdownServices s;
  s.canSimWindowVisible = [] { return CanSim_IsWindowVisible() != 0; };
  s.askSaveIfModified = [form] { return form->AskSaveIfModified(); };
  // A simulator window that was never created or is hidden counts as consent. The null test has to
  // come first, as the later terms use the pointer.
  s.canSimCloseQuery = [] { return !CANSimulatorForm || !CANSimulatorForm->isVisible() || CANSimulatorForm->FormCloseQuery(); };
  s.confirmWithCheckmark = [](const std::string& text, int* dontCare) {
    return ShowMsgBoxWithCheckmark(nullptr, dontCare, text.c_str(), 17) == 1;
  };
  // An exception becomes a plain false, so a failed save reaches the sequence as a result and does
  // not break it off. The reason is read separately from the form, which makes sense only after
  // this has run.
  s.saveToolSettings = [form] {
    try {
      return form->SaveToolSettings() != 0;
    } catch (...) {
      return false;
    }
  };
  s.saveFailureReason = [form] { return form->settingsSaveError; };
  s.stopTransfer = [] { StopTransfer(); };
  s.closeFileTransferClient = [] { FTU_Close(); };
  s.closeCanInterface = [] { CanDrv_Exit(); };
  s.closeLcdEmulator = [] { CloseTopLevel("LcdEmuForm"); };
  s.closeWatchWindow = [] { CloseTopLevel("WatchForm"); };
  s.closeTestCommandWindow = [] { CloseTopLevel("TsCmdForm"); };
  s.closeCanReplay = [] { CanReplay_Close(); };
  s.closeRoziVozWindow = [] { CloseRoziVozForm(); };
  s.closeCanSimWindow = [] { CanSim_CloseWindow(); };
  s.closeTraceWindow = [] { CloseTopLevel("TraceDisplayForm"); };
  s.stopAudioThreads = [] { AUDIO_W32_StopThreads(); };
  s.closeMidiBeeper = [] { MidiBeep_Close(); };
  s.closeSerialPort = [] { SerWin_Exit(); };
  s.exitSimulatorHost = [] { ExitSimulatorHost(); };
  s.releaseImporter = [] { Arxml_ReleaseAllSlots(); };
  s.clearCanDbTree = [] { CdbTree.Clear(); };
  s.pleaseWait = [](const char* line1, const char* line2) {
    PleaseWait_Show(0, "", TranslateString(line1), TranslateString(line2));
    PleaseWait_Update();
  };
  s.pleaseWaitRequested = [] { return PleaseWait_IsShown() != 0; };
  s.hidePleaseWait = [] { PleaseWait_Hide(); };
  // Answers at once without waiting, so a caller has to ask again until the transfer, serial and
  // audio threads have all ended. One still running gives false.
  s.allThreadsEnded = [] {
    return !TransferHost.threadAlive.load() && !SerialThreadRunning() && !AUDIO_W32_ThreadsRunning();
  };
  s.deleteLocks = [] { Log_Close(); };
  return s;
}

}  // namespace

bool MainShutdown_CloseQuery(TMainForm* form) {
  ShutdownContext c = Context();
  return Shutdown_CloseQuery(Services(form), c);
}

// The loop comes after the sequence, so windows already closed there are no longer visible and get
// no second close. The form itself is skipped.
void MainShutdown_Close(TMainForm* form) {
  ShutdownContext c = Context();
  Shutdown_Close(Services(form), c);
  // Windows no step named go with the main window; each writes its own section as it closes.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != form && w->isVisible()) w->close();
}
