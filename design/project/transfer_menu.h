// transfer_menu.h — the Transfer menu's work: its captions and enabled states for the chosen
// medium, the preparation of each transfer command (the CAN command-port question, the serial-port
// checks and bit-rate switch) before the device link's StartTransfer takes over, the firmware update
// over the serial port, and the user-font commands of the Tools menu.
// Headless: the questions go through the dialog service (design/pages/dialog_service.h), the steps
// the main window takes itself through TransferMenuView; the Qt menus only forward to these.
// Rules a caller must know:
// - Every command runs on the GUI thread and ends at once while MainBusyCount is above zero, or,
//   saying so in the status line and the log, while the tool's transfer thread runs.
// - The firmware always goes over the serial port (medium 2), whatever TransferMedium says.
// - The font editor is started with an argument list (never through a shell); its reports come
//   back through FontEditorSaved and FontEditorClosed.
#pragma once
#include <string>
#include <vector>

// The CAN command-port dialog's fields: shown as filled, answered in place.
struct CanCmdPortDialogRec {
  std::string caption = {}, label1 = {}, label2 = {}, bottomLine = {}, info1 = {}, info2 = {};
  std::string serialNumber;   // "" when none
  std::string txId, rxId;     // "0x7F0" ...
  int bitRateKbit = 0;
};

// What the window does for these commands; every method has a headless default.
class TransferMenuView {
public:
  virtual ~TransferMenuView() = default;
  virtual int StartTransfer(int medium, int mode);          // default: the device link's
  // IDOK / IDCANCEL, or IDRETRY when the dialog refused what the user confirmed (rec then holds the
  // typed texts); default IDCANCEL.
  virtual int CanCmdPortDialog(CanCmdPortDialogRec& rec);
  virtual void ShowStatus(const char* text, int kind);      // default: the main timer's hook
  virtual void ApplyPageEditorChanges(bool leaveEditor);   // default: the page designer's
  virtual void StoreEditedScript();                        // default: the script editor's
  virtual int ConfirmFaultyPages(const char* caption);   // 0: do not go on; default: FaultyPagesQuestion
  virtual void CloseLcdEmulator() {}
  virtual void ShowErrorsTab() {}
  virtual void RefreshCanDbTab() {}
  virtual void RefreshFontViews() {}                        // Display Lines tab and current page
  virtual void ShowSettingsTabDirectories() {}
  virtual int AccessLevel() { return accessLevel; }
  virtual void SetAccessLevel(int level) { accessLevel = level; }
  virtual int AskForAccessAuthorisation(const char* /*caption*/) { return -1; }   // new level, -1 cancelled
  // Starts a program with its arguments, detached; true when it started.
  virtual bool LaunchProgram(const std::string& program, const std::vector<std::string>& args);
  virtual std::string MainWindowHandle() { return "0"; }
  int accessLevel = 0;
};
void TransferMenu_SetView(TransferMenuView* view);   // null: the headless default

// The Transfer menu as it opens (Transfer1Click).
struct TransferMenuState {
  std::string connectionCaption;     // MI_ConnectionParameters
  bool mediumAvailable = false;
  bool canChecked = false, serialChecked = false, udpChecked = false;
  std::string localIpCaption, remoteIpCaption, remoteSerialCaption;
  bool sendEnabled = false, readEnabled = false, fontsEnabled = false, screenshotEnabled = false;
  bool selectPortEnabled = true, firmwareEnabled = false;
  bool transferRunning = false;      // the commands that start a transfer are greyed meanwhile
  // "Connect remote device" and the screenshot need a medium that carries raw bytes (CAN, UDP/IP):
  // over the serial port with 3964R they are greyed, and remoteNote says why ("" otherwise).
  bool remoteEnabled = false;
  std::string remoteNote;
  // MI_ScreenSnapshot: names the medium the screenshot comes over (CAN, or UDP with UDP/IP chosen).
  std::string screenshotCaption;
};
TransferMenuState Transfer1Click();

// The serial port of the transfers as the user knows it ("" when none is chosen).
std::string TransferPortName();

int AskCanCommandPort(const char* caption, const char* bottomLine);   // 1 on OK

// The display pages checked silently: the number of faulty pages and the first error text.
int CountFaultyPages(std::string* firstError);
// 1 when no page is faulty or the user answers Yes to going on with the faulty pages.
int FaultyPagesQuestion(const char* caption);

// The command port of the simulated terminal switched on or off (Options menu); returns the new state.
int MI_Xfer_EnableCmdPortClick();
int CheckSerialPortOpen();
int PrepareSerialTransfer();

// The commands; each returns 1 when a transfer was started.
int Menu_SendToTerminalClick();
int Menu_SendToTerminal_NoFlashClick();
int Menu_ReadFromTerminalClick();
int Menu_UpdateFontsClick();
int MI_ConnectRemoteDeviceClick();
int Menu_UpdateFirmwareViaSerialPortClick();

// The firmware file of the last update (kept for the run) and the filter index it preselects.
extern std::string FirmwareFileName;
int FirmwareFilterIndex(const std::string& lastFile);   // 1 segmented binary, 2 hex

// User fonts.
std::vector<std::string> UserFontLines();   // the six slot lines
std::string FontMemoryLine();
bool UserFontsSupported();                   // bit 0x100 of graph_funcs_s
extern int FontEditorSlot;                   // -1 when the editor runs for no slot
extern std::string FontEditorPath;
int Menu_FontEditorClick();                  // 1 when the editor was started
int Menu_ImportUserFontClick();              // 1 when a font was loaded
int Menu_RemoveFontClick();                  // the number of fonts removed
void FontEditorSaved(const std::string& path);
void FontEditorClosed();

// The file-transfer commands: what the file transfer window is opened with.
struct FileTransferRequest {
  std::string title, localPath, remotePattern;
  std::string fileNames;   // names to mark, each ended by a zero byte
  int mode = 0;            // bit 0 serial, bit 1 CAN command port, bit 2 TCP/IP, 0x80 CAN-via-UDP; 0x10 YMODEM
};
// Asks what the medium needs (the CAN command-port question, the serial-port check); 1 when the
// window may open.
int PrepareFileTransfer(const std::string& localPath, const char* remotePattern, const std::string& fileNames,
                        FileTransferRequest* out);
// A path whose last point is not among its last four characters is a folder: "/*.*" is added.
std::string FileTransferLocalPath(const std::string& path);
// "NAME.fnt" of every user-font slot that has a name and loaded data, in slot order.
std::string UserFontFileNames();
