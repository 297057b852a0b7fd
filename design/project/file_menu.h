// file_menu.h — the File menu's work on the application as a program file: load (with the file's
// password), save, save as, the question whether to save a modified application, the five recent
// files, the menu's captions and enabled states, and the version box.
// Headless: the questions go through the dialog service (design/pages/dialog_service.h), the steps
// the main window takes itself through FileMenuView; the Qt menu only forwards to these functions.
// Rules a caller must know:
// - The current program file name is ToolSettings.CurrFile; there is always one, so Save needs no
//   dialog. A failed load names "unnamed.rxb" in the Programs folder, never the file that failed.
// - Load and Save As stop the simulated terminal while they work and give back its run mode on
//   every way out; Save leaves it running.
#pragma once
#include "shell/msg_box.h"
#include <cstdint>
#include <string>

// Result of saving and of the question whether to save.
enum SaveResult {
  SAVE_NOTHING = 0,    // not modified, answered No, or the save dialog was cancelled
  SAVE_DONE = 1,
  SAVE_FAILED = 2,     // the file could not be written
  SAVE_DECLINED = 3,   // overwriting was declined, or the user backed out of saving
};

// What the window does for these commands; every method has a headless default.
class FileMenuView {
public:
  virtual ~FileMenuView() = default;
  virtual void StopSimulation();                       // the Stop command (default: StopCommand)
  virtual void RecentFilesChanged() {}                 // refill the recent-files items
  virtual void ShowStatus(const char* text, int kind); // status line (default: the main timer's hook)
  virtual void WarnMissingUserFonts();                 // default: the shell's warning
  virtual bool DirectoryTableEdited() { return false; }
  virtual void ApplyDirectoryTable() {}
  virtual void ShowReplacedApplication() {}            // the tabs filled only as they are shown
};
void FileMenu_SetView(FileMenuView* view);             // null: the headless default

// The folder for program files (the Directories entry "Programs", no trailing separator).
std::string ProgramsFolder();
// Names "unnamed.rxb" in the Programs folder as the current program file, or, when a file of that
// name exists, the first of "unnamed_1.rxb", "unnamed_2.rxb" ... that none has.
void SetDefaultProgramFileName();

// Load. takeWithoutDialog: take the path as it is when that file exists. 1 when a file was loaded.
int  LoadProgramFile(const std::string& path, int takeWithoutDialog);
// Once after each replacement of the application (by any load, a program received or written to
// the data drive, system.exec, New, also a failed load that cleared the old one): the editors drop
// what they kept of the old application (the graphic editor's page and undo steps, the page and
// variable undo copies, the script editor's text, a pending conversion of CAN database signals)
// and every tab shows the new one. The main window calls it on every tick, Load and New at once.
// 1 when it followed a replacement.
int  FollowReplacedApplication();
int  LoadProgram1Click();
int  RecentClick(int n);                               // Recent0Click .. Recent4Click
void Menu_ClearRecentListClick();

// The recent list (ToolSettings.RecentFile, entry 0 the newest).
void AddToRecentFiles(const std::string& path);
std::string RecentFileCaption(int n);                  // "&0  <path>"; "" for an unused entry

// Save.
// What the editors hold and have not yet given to the application (the graphic editor's page, the
// script editor's text, typed cells of the Variables grid) goes into it before a save.
void TakeOverPendingEdits();
// 1 saved, 0 failed (and told), -1 not saved: what the target's limits leave out was told and the
// user backed out.
int  SavePagesAndCanDbDefs(uint32_t portionsMask);
int  Menu_SaveProgramClick();                          // 1 saved
int  SaveProgramAs(uint32_t portionsMask);             // a SaveResult
int  Menu_SaveProgramAsClick();
int  AskSaveIfModified();                              // a SaveResult
// A terminal pushes its program into the simulated terminal (not a Read of the tool's own). The
// terminal asks ProgramArrivingFromPeer before it clears anything: 0 while the user has not been
// asked yet; then 1 take it, or -1 keep the application (the save was declined, cancelled or
// failed: the program is received but not taken). A program taken never carries the name of a
// file the user has: the current program file becomes a default name no file has yet
// (SetDefaultProgramFileName), so that Save cannot write it over the file open before. ServeArrivingProgram is the main timer's
// part, outside the terminal's pass (nobody holds TransferLock while the user thinks): it asks the
// question, and gives every program received (pushed or read) the current program file's name in
// place of the name its sender stored in it.
int  ProgramArrivingFromPeer();
void ServeArrivingProgram();
// The box of a file that could not be loaded or saved (FileFailureText of shell/msg_box.h).
void FileFailureBox(const char* what, const std::string& path, const std::string& reason);

// The captions and states of the File menu as it opens (File1Click).
struct FileMenuState {
  bool saveEnabled = false;           // "&Save Program" and "Save Program &As.."
  std::string descriptionCaption;     // MI_FileDescription
  bool passwordProtected = false;     // MI_ProtectViaPwd checked
  std::string togglePasswordCaption;  // MI_TogglePwd
  bool edsEnabled = false;            // "Generate &CANopen EDS or DCF"
};
FileMenuState File1Click();
// "File Description": edits the application's description (at most 80 characters); 1 on OK, which
// marks the program modified.
int MI_FileDescriptionClick();

// The version box's text (VersionClick shows it with the program title as caption).
std::string VersionText(const std::string& executablePath);
void VersionClick(const std::string& executablePath);

// Dialog filters in the dialog service's form: each "Name (*.x)|*.X;*.Y" pair becomes
// "Name (*.x *.X *.y *.Y)", patterns in both letter cases, pairs joined by ";;".
std::string FileDialogFilter(const char* pairs);
