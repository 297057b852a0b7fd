// shutdown.h — the tool's ordered end: the close question (save the application?), the save of
// the settings with its warnings, and the shut-down of every service in a fixed order, each of
// which ends its own threads before the shared locks go. The window supplies the services; tests
// supply recorders.
#pragma once
#include <functional>
#include <string>

// Set when the user refused to run without write access at start-up or when saving failed: the
// close then asks nothing and saves nothing more.
extern int ShutdownNoSave;

struct ShutdownServices {
  std::function<bool()> canSimWindowVisible;
  std::function<int()> askSaveIfModified;                 // 0 nothing to save, 1 saved / not wanted, else cancel
  // The CAN simulator's own question about its modified definitions (its window's close query):
  // true when the window may close, false when the user cancelled or its saving failed.
  std::function<bool()> canSimCloseQuery;
  // A box with a check box bound to the "don't care" setting; true for OK.
  std::function<bool(const std::string& text, int* dontCare)> confirmWithCheckmark;
  std::function<bool()> saveToolSettings;                 // false on failure (also when it threw)
  std::function<std::string()> saveFailureReason;         // why the save failed, as the system said it
  // The steps of the close, in order.
  std::function<void()> stopTransfer, closeFileTransferClient;
  std::function<void()> closeCanInterface;
  std::function<void()> closeLcdEmulator, closeWatchWindow, closeTestCommandWindow;
  std::function<void()> closeCanReplay, closeRoziVozWindow, closeCanSimWindow, closeTraceWindow;
  std::function<void()> stopAudioThreads, closeMidiBeeper, closeSerialPort, exitSimulatorHost;
  std::function<void(const char* line1, const char* line2)> pleaseWait;
  std::function<void()> releaseImporter, clearCanDbTree;
  std::function<bool()> pleaseWaitRequested;
  std::function<void()> hidePleaseWait;
  std::function<bool()> allThreadsEnded;                  // every thread that takes the shared locks
  std::function<void()> deleteLocks;
};

struct ShutdownContext {
  int runningAsAdmin = 0;                 // the settings location is writable
  int* dontCareAboutAdminPrivileges = nullptr;
  int* canSimulatorOptions = nullptr;
  int languageCode = 1;
  std::string settingsFileName = "ORV_CANdbVistrel.ini";
  // The user's folder that holds the settings file; empty when the file lies beside the program
  // (then the texts speak of the installation folder).
  std::string settingsFolder;
  std::string helpAddressEnglish, helpAddressGerman;   // the online help's section on the installation
  std::string saveError;   // why the settings could not be saved, as the system said it (empty: not known)
};

// The close question: false keeps the tool running.
bool Shutdown_CloseQuery(const ShutdownServices& s, ShutdownContext& c);
// The close: saves (when allowed) and ends every service in order. Returns whether the settings were saved.
bool Shutdown_Close(const ShutdownServices& s, ShutdownContext& c);

std::string Shutdown_NoWriteAccessText(const ShutdownContext& c);
std::string Shutdown_SaveFailedText(const ShutdownContext& c);
