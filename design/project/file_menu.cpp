#include "design/project/file_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "candb/candb_tab_state.h"
#include "debug/script_debugger.h"
#include "debug/script_editor_text.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "candb/cdb_to_variable.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "platform/locks.h"
#include "shell/app_loading.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/run_commands.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/transfer_sequencer.h"

namespace {
FileMenuView headlessView;
FileMenuView* view = &headlessView;
uint32_t applicationFollowed;   // the application generation the editors and tabs were last brought to
// The status line tells what the application is once it was replaced (a way in may set its own text
// first; a program counted received, or refused, after it replaced the application is told again).
struct ApplicationShown {
  bool due = false;          // replaced since the status line told it
  bool received = false;     // the application is a program received from a terminal
  int programsReceived = 0;  // ProgramsReceived and Reception_Refusals when last told
  int refusals = 0;
} applicationShown;

constexpr size_t kMaxPath = 511;
constexpr const char* kLoadFilter =
    "RXB Program files (*.rxb)|*.RXB|KLV Program files (*.klv)|*.KLV|Text files (*.txt)|*.TXT";
constexpr const char* kSaveFilter = "RXB Program files (*.rxb)|*.RXB;*.TXT";
constexpr int kLoadHelpTopic = 6;

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void SetCurrentProgramFile(const std::string& path) { ToolSettings.CurrFile = path.substr(0, kMaxPath); }

// Gives the simulated terminal its run mode back on every way out of a command.
class RunModeKeeper {
public:
  RunModeKeeper() : saved(RunMode) {}
  ~RunModeKeeper() { SetRunMode(saved); }
  RunModeKeeper(const RunModeKeeper&) = delete;
  RunModeKeeper& operator=(const RunModeKeeper&) = delete;

private:
  uint8_t saved;
};

// The program file's defaults go into the Programs folder; a first save must not fail only because
// that folder was never made.
void MakeProgramsFolderFor(const std::string& path) {
  std::string folder = FolderOf(path);
  if (folder.empty() || folder != ProgramsFolder()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}
}  // namespace

void FileMenuView::StopSimulation() { StopCommand(); }

void FileMenuView::ShowStatus(const char* text, int kind) {
  MainTimer.statusMessageKind = kind;
  if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(text);
}

void FileMenuView::WarnMissingUserFonts() { ::WarnMissingUserFonts(); }

void FileMenu_SetView(FileMenuView* v) { view = v ? v : &headlessView; }

std::string ProgramsFolder() { return WithoutTrailingSeparator(ToolSettings.Programs); }

void SetDefaultProgramFileName() {
  // A name no file has yet: Save writes it without a question, and must not write over what an
  // earlier new, read or pushed program was saved as.
  const std::string folder = ProgramsFolder();
  std::string path = folder + "/unnamed.rxb";
  std::error_code ec;
  for (int n = 1; n <= 9999 && (std::filesystem::exists(path, ec) || ec); ++n) {
    ec.clear();
    path = folder + "/unnamed_" + std::to_string(n) + ".rxb";
  }
  SetCurrentProgramFile(path);
}

std::string FileDialogFilter(const char* pairs) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = pairs ? pairs : ""; ; ++p) {
    if (*p == '|' || *p == 0) {
      parts.push_back(part);
      part.clear();
      if (!*p) break;
    } else {
      part += *p;
    }
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string name = parts[i];
    size_t open = name.find(" (");
    if (open != std::string::npos) name.erase(open);
    name = TranslateString(name.c_str());
    std::vector<std::string> patterns;
    auto add = [&](const std::string& p) {
      for (const std::string& have : patterns)
        if (have == p) return;
      patterns.push_back(p);
    };
    std::string pattern;
    for (size_t k = 0; k <= parts[i + 1].size(); ++k) {
      char c = k < parts[i + 1].size() ? parts[i + 1][k] : ';';
      if (c != ';') {
        pattern += c;
        continue;
      }
      if (pattern.empty()) continue;
      std::string lower = pattern, upper = pattern;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      add(lower);
      add(upper);
      pattern.clear();
    }
    if (!out.empty()) out += ";;";
    out += name + " (";
    for (size_t k = 0; k < patterns.size(); ++k) out += (k ? " " : "") + patterns[k];
    out += ")";
  }
  return out;
}

void FileFailureBox(const char* what, const std::string& path, const std::string& reason) {
  Dialogs().MessageBox(FileFailureText(what, path, reason).c_str(), nullptr, MB_OK | MB_ICONERROR);
}

int LoadProgramFile(const std::string& path, int takeWithoutDialog) {
  // 1. Nothing of an earlier refresh may hold change events back; the terminal stops meanwhile.
  ChangeSuppressCount = 0;
  RunModeKeeper runMode;
  view->StopSimulation();
  ApplyPageEditorChanges(4);
  // 2. The new application is checked afresh.
  std::memset(ScreenSizeAdaptAnswers, 0, sizeof ScreenSizeAdaptAnswers);
  std::memset(LineProblemFlags, 0, sizeof LineProblemFlags);
  // 3. Which file.
  std::string chosen = path;
  if (!(takeWithoutDialog && FileExists(path))) {
    DialogService::FileRequest request;
    request.title = TranslateString("Load CAN-Terminal program file");
    request.filter = FileDialogFilter(kLoadFilter);
    request.defaultSuffix = "rxb";
    request.folder = FileExists(path) ? FolderOf(path) : ProgramsFolder();
    // The tool's own folder is made on its first use, so that the dialog opens there.
    MakeProgramsFolderFor(request.folder + "/");
    request.path = path;
    request.helpTopic = kLoadHelpTopic;
    if (!Dialogs().ChooseFile(request)) return 0;
    chosen = request.path.substr(0, kMaxPath);
  }
  int loaded = 0;
  // A file that is plainly no application (binary data, cut off inside its script, no record of
  // an application) is refused before anything is cleared: the application loaded now and its
  // name stay, and the user reads which file and why in the box, the status line and the log.
  std::string why = AppLoad_CheckFile(chosen);
  if (!why.empty()) {
    LogMessage(127, "Could not load \"%s\": %s.", chosen.c_str(), why.c_str());
    view->ShowStatus(("Could not load \"" + chosen + "\": " + why + ".").c_str(), 5);
    FileFailureBox("Could not load the program file", chosen, why);
  }
  // Loading replaces the application: a modified one is offered for saving first, and a save
  // that failed or was backed out of keeps it.
  bool keepApplication = !why.empty();
  if (!keepApplication) {
    int answer = AskSaveIfModified();
    keepApplication = answer == SAVE_FAILED || answer == SAVE_DECLINED;
  }
  // 4. Nothing is cleared before the password is known; the check tells a wrong password itself.
  if (!keepApplication && CheckProgramFilePassword(chosen.c_str(), SIM_RememberedFilePassword()) > 0) {
    // 5. and 6.
    SetCurrentProgramFile(chosen);
    {
      CriticalSectionGuard guard(TransferLock);
      FreeAllUserFonts();
      ClearCdbSignalTable();
      loaded = LoadPages(2, chosen.c_str(), SIM_PasswordCallback, 1);
      if (loaded) {
        APPL_SetCurrentFileName(chosen.c_str());
        APPL_SetFileName(chosen.c_str());   // an application reset reloads this file
      }
    }
    if (loaded) {
      view->ShowStatus(AppLoad_LoadedText(chosen).c_str(), 1);
      AddToRecentFiles(chosen);
      ToolSettings.FileBeforeScriptSwitch.clear();
      CriticalSectionGuard guard(TransferLock);
      SwitchToPage(1, 0);
    } else {
      // The application is cleared and partly read: it must never be saved over the user's file.
      SetDefaultProgramFileName();
      FileFailureBox("Could not load the program file", chosen,
                     "it is no application file or it is damaged (the Errors tab says where)");
    }
  }
  // 7. The editors and tabs take what the load left (a full refresh among it); a full refresh
  // also when nothing was cleared (the password check or the file check ended the load).
  if (!FollowReplacedApplication()) RefreshAllTabs(127);
  if (loaded && APPL_UserFontRefErrors()) view->WarnMissingUserFonts();
  // 8. The run mode comes back as the keeper goes.
  return loaded;
}

namespace {
// Every way an application arrives ends here: a file loaded (also by the terminal itself: its
// system.exec, a reset that reloads, a read that gives the application before back), a program
// received, a new application. Not while a program comes in: the transfer tells its progress.
void TellApplicationInStatusLine() {
  int received, refusals;
  bool receiving;
  {
    // The reception is the transfer thread's, which changes it under TransferLock.
    CriticalSectionGuard guard(TransferLock);
    received = ProgramsReceived.load();
    refusals = Reception_Refusals();
    receiving = Reception_Active() != 0;
  }
  ApplicationShown& shown = applicationShown;
  if (received != shown.programsReceived || refusals != shown.refusals) shown.due = true;
  if (!shown.due || receiving) return;
  if (received != shown.programsReceived) shown.received = true;
  shown.programsReceived = received;
  shown.refusals = refusals;
  shown.due = false;
  std::string file;
  {
    CriticalSectionGuard guard(TransferLock);
    file = APPL_FileOfApplication();
  }
  if (!file.empty()) {
    shown.received = false;
    view->ShowStatus(AppLoad_LoadedText(file).c_str(), 1);
  } else {
    view->ShowStatus(TranslateString(shown.received ? "Application received from a terminal, not saved yet"
                                                    : "New application, not saved yet"),
                     1);
  }
}
}  // namespace

int FollowReplacedApplication() {
  const uint32_t now = APPL_Generation();
  if (now == applicationFollowed) {
    if (applicationFollowed != 0) TellApplicationInStatusLine();
    return 0;
  }
  // The first application of a session is told by the start-up (loaded, or why not).
  if (applicationFollowed == 0) {
    applicationShown = ApplicationShown{};
    applicationShown.programsReceived = ProgramsReceived.load();
    CriticalSectionGuard guard(TransferLock);
    applicationShown.refusals = Reception_Refusals();
  } else {
    applicationShown.due = true;
    applicationShown.received = false;
  }
  // The watches name what the script before had; the next application starts without them. The
  // first application of a session (loaded at the start) keeps those the settings brought back.
  if (applicationFollowed != 0) {
    ScriptWatch_DeleteAll();
    for (int i = 0; i < TOOL_WATCHES; ++i) {
      ToolSettings.ScriptWatchExpr[i].clear();
      ToolSettings.ScriptWatchFlags[i] = 0;
    }
  }
  applicationFollowed = now;
  VarGrid_ForgetRefusals();   // they named the variables of the application before
  // A program coming in over a transfer is written by the transfer thread.
  CriticalSectionGuard guard(TransferLock);
  PageDesign_FollowApplication();
  TakeVariablesUndoCopy();
  CopyEditorTextFromScriptBuffer(ToolSettings.ScriptEditorSyntaxHighlight);
  CdbTab_ProgramLoaded();   // also ends a conversion of the old database's signals still pending
  UpdateRequestFlags |= 0x84;
  RefreshAllTabs(127);
  view->ShowReplacedApplication();
  if (applicationShown.due) TellApplicationInStatusLine();
  return 1;
}

int LoadProgram1Click() { return LoadProgramFile(ToolSettings.CurrFile, 0); }

int RecentClick(int n) {
  if (n < 0 || n >= TOOL_RECENT_FILES) return 0;
  return LoadProgramFile(ToolSettings.RecentFile[n], 1);
}

void Menu_ClearRecentListClick() {
  for (std::string& entry : ToolSettings.RecentFile) entry.clear();
  view->RecentFilesChanged();
}

void AddToRecentFiles(const std::string& path) {
  if (path.empty()) return;
  for (const std::string& entry : ToolSettings.RecentFile)
    if (EqualNoCase(entry, path)) return;   // an existing entry keeps its place
  for (int i = TOOL_RECENT_FILES - 1; i > 0; --i) ToolSettings.RecentFile[i] = ToolSettings.RecentFile[i - 1];
  ToolSettings.RecentFile[0] = path.substr(0, kMaxPath);
  view->RecentFilesChanged();
}

std::string RecentFileCaption(int n) {
  if (n < 0 || n >= TOOL_RECENT_FILES || ToolSettings.RecentFile[n].empty()) return "";
  std::string caption = "&";
  caption += std::to_string(n);
  caption += "  ";
  caption += ToolSettings.RecentFile[n];
  return caption;
}

void TakeOverPendingEdits() {
  ApplyPageEditorChanges(1);
  StoreEditedScript();
  // Typed cells of the Variables grid are no definitions until applied: a save without Apply would
  // write the variables without them and leave the user believing they were kept.
  if (VarGridMarks[0]) ApplyPendingVariableEdits();
}

namespace {
std::vector<std::string> limitLosses;   // what the last save left out at the target's limits, as asked

// What the file cannot hold at the target's limits is told before anything is written: the user
// saves without it or backs out and makes room. True when the save may go on.
bool ConfirmLimitLosses(uint32_t mask, const std::string& path) {
  limitLosses = APPL_SaveLimitLosses(mask);
  if (limitLosses.empty()) return true;
  std::string list;
  for (const std::string& line : limitLosses) {
    LogMessage(63, "Save \"%s\": not saved: %s.", path.c_str(), line.c_str());
    list += "\r\n  " + line;
  }
  const std::string question = std::string(TranslateString("The file cannot hold all of the application:")) + list +
                               "\r\n\r\n" + TranslateString("Save without these parts ?");
  if (Dialogs().MessageBox(question.c_str(), TranslateString("Save Program"), MB_YESNO | MB_ICONWARNING) == IDYES)
    return true;
  view->ShowStatus(TranslateString("Not saved: the file cannot hold all of the application (the Errors tab lists it)."), 5);
  return false;
}
}  // namespace

int SavePagesAndCanDbDefs(uint32_t mask) {
  const std::string path = ToolSettings.CurrFile;
  if (!ConfirmLimitLosses(mask, path)) return -1;
  APPL_SetCurrentFileName(path.c_str());
  MakeProgramsFolderFor(path);
  if (!SaveProgramFile(path.c_str(), mask)) {
    FileFailureBox("Could not save the program file", path, SaveProgramFile_Error());
    return 0;
  }
  APPL_SetFileName(path.c_str());   // an application reset reloads the file just written
  AddToRecentFiles(path);
  return 1;
}

// The status after a save names the file and, as after a load, what the save had to cut.
static std::string SavedText(const std::string& path) {
  std::string text = "Saved program \"" + path + "\" .";
  for (const std::string& line : limitLosses) text += "; not saved: " + line;
  for (const std::string& line : APPL_SaveReport()) text += "; " + line;
  return text;
}

int Menu_SaveProgramClick() {
  TakeOverPendingEdits();
  if (SavePagesAndCanDbDefs(SAVE_ALL_BUT_FONT_DATA) <= 0) return 0;
  view->ShowStatus(SavedText(ToolSettings.CurrFile).c_str(), 1);
  return 1;
}

int SaveProgramAs(uint32_t mask) {
  ChangeSuppressCount = 0;
  RunModeKeeper runMode;
  // A terminal in transfer mode stays in it: a program pushed to it waits for this save, and its
  // pusher is told to wait only while the terminal serves its link.
  if (RunMode < 3 || RunMode > 5) SetRunMode(0);
  TakeOverPendingEdits();
  RefreshAllTabs(0x77);
  // Called from a message loop nested in the terminal's work: let that work end.
  if (MainBusyCount > 0) ExitRequest = 1;

  DialogService::FileRequest request;
  request.title = EnglishOrGerman("Save CAN-Terminal program file", "CAN-Terminal-Programmdatei speichern");
  request.filter = FileDialogFilter(kSaveFilter);
  request.defaultSuffix = "rxb";
  // The dialog opens where the application's file is; a name in a folder not made yet (the tool's own
  // folder on a first start) opens the tool's folder, made now, not the process's working folder.
  std::error_code ec;
  request.folder = FolderOf(ToolSettings.CurrFile);
  if (request.folder.empty() || !std::filesystem::is_directory(request.folder, ec)) request.folder = ProgramsFolder();
  MakeProgramsFolderFor(request.folder + "/");
  request.path = ToolSettings.CurrFile;
  request.save = true;
  if (!Dialogs().ChooseFile(request)) return SAVE_NOTHING;
  std::string chosen = request.path.substr(0, kMaxPath);
  if (std::filesystem::exists(chosen)) {
    char question[700];
    std::snprintf(question, sizeof question,
                  TranslateString("File exists:\r\n\n   \"%s\"\r\n\nDo you want to overwrite it ?"), chosen.c_str());
    if (Dialogs().MessageBox(question, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return SAVE_DECLINED;
  }
  // The caption and the next Save name the file the application is in: a file that was not
  // written is not it.
  const std::string before = ToolSettings.CurrFile;
  SetCurrentProgramFile(chosen);
  const int saved = SavePagesAndCanDbDefs(mask);
  if (saved <= 0) {
    SetCurrentProgramFile(before);
    APPL_SetCurrentFileName(before.c_str());
    return saved < 0 ? SAVE_DECLINED : SAVE_FAILED;
  }
  view->ShowStatus(SavedText(chosen).c_str(), 1);
  return SAVE_DONE;
}

int Menu_SaveProgramAsClick() { return SaveProgramAs(SAVE_ALL_BUT_FONT_DATA); }

int AskSaveIfModified() {
  TakeOverPendingEdits();
  if (!APPL_Modified()) return SAVE_NOTHING;
  SuspendLcdEmuStayOnTop();
  const char* question = InUiLanguage("Program may have been modified.\r\n\nDo you want to save it ?",
                                      "Das Programm wurde eventuell geändert.\r\n\nWollen Sie es speichern ?",
                                      "Le programme a peut-être été modifié.\r\n\nVoulez-vous l'enregistrer ?");
  // Cancel backs out of whatever asked (the exit keeps the tool open); No goes on without saving.
  const int answer = Dialogs().MessageBox(question, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return SAVE_DECLINED;
  if (answer != IDYES) return SAVE_NOTHING;
  int result = SaveProgramAs(SAVE_ALL_BUT_FONT_DATA);
  // Backing out of the save dialog after Yes saved nothing: the caller must not go on and lose it.
  return result == SAVE_NOTHING ? SAVE_DECLINED : result;
}

namespace {
enum class Arrival { NONE, ASK, TAKE, KEEP };
Arrival arrival = Arrival::NONE;
int arrivalPush = -1;     // the push the question and its answer belong to
bool asking = false;      // the question is on screen (the main timer runs on meanwhile)
int programsNamed = -1;   // the count of programs received whose name was set here
}  // namespace

int ProgramArrivingFromPeer() {
  // An answer belongs to the push it was asked for: a later push is asked again.
  const int push = ProgramPushes.load();
  if (arrival != Arrival::NONE && arrivalPush != push) arrival = Arrival::NONE;
  switch (arrival) {
    case Arrival::NONE:
      arrival = Arrival::ASK;
      arrivalPush = push;
      return 0;
    case Arrival::ASK: return 0;
    case Arrival::KEEP: arrival = Arrival::NONE; return -1;
    case Arrival::TAKE: break;
  }
  arrival = Arrival::NONE;
  // The program that comes is not the user's file: Save must not write it there. Only the tool's
  // name for the current file changes now; the application keeps its own until the program is in,
  // so that an application kept when the reception breaks off comes back under its own name.
  SetDefaultProgramFileName();
  return 1;
}

void ServeArrivingProgram() {
  // The question is asked once per push; while it is on screen the terminal goes on serving its
  // link (the main timer calls here again and is turned away).
  if (arrival == Arrival::ASK && !asking) {
    asking = true;
    const int push = arrivalPush;
    const int answer = AskSaveIfModified();
    asking = false;
    // A push that ended or was followed by another meanwhile does not take this answer.
    if (arrival == Arrival::ASK && arrivalPush == push)
      arrival = answer == SAVE_DECLINED || answer == SAVE_FAILED ? Arrival::KEEP : Arrival::TAKE;
  }
  if (asking) return;
  // A program received carries the file name its sender had (a path on another PC, or a file of the
  // user's on this one): the application is named as the current program file instead.
  const int received = ProgramsReceived.load();
  if (received == programsNamed) return;
  const bool first = programsNamed < 0;
  programsNamed = received;
  if (first) return;
  CriticalSectionGuard guard(TransferLock);
  APPL_SetCurrentFileName(ToolSettings.CurrFile.c_str());
}

FileMenuState File1Click() {
  if (view->DirectoryTableEdited()) view->ApplyDirectoryTable();
  FileMenuState s;
  const EEP_PageDef* first = APPL_GetPage(0);
  uint8_t c = first ? static_cast<uint8_t>(first->header.name[0]) : 0;
  s.saveEnabled = APPL_GetPageCount() > 0 && c > ' ' && c != 0xFF;
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  s.descriptionCaption = std::string(TranslateString("File &Description :")) + " " +
                         (gs.Description[0] ? std::string(gs.Description, strnlen(gs.Description, 78))
                                            : InUiLanguage("< not set yet >", "< noch nicht festgelegt >", "< pas encore défini >"));
  s.passwordProtected = gs.Password1[0] != 0;
  s.togglePasswordCaption = TranslateString(s.passwordProtected ? "Disable password" : "Enable password");
  s.edsEnabled = false;
  return s;
}

int MI_FileDescriptionClick() {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  std::string text(gs.Description, strnlen(gs.Description, sizeof gs.Description));
  const bool de = LanguageCode == 49;
  if (Dialogs().EditString(de ? "Eingabe der Datei-Beschreibung" : "Enter the file description",
                           de ? "Ersetzt den Dateinamen im 'App-Selektor'." : "Replaces the filename in the 'App Selector'.",
                           de ? "Zweck und weitere Informationen in der Hilfe." : "Click 'Help' for details and the purpose.",
                           text, 80, 310) != IDOK)
    return 0;
  const size_t room = std::min<size_t>(80, sizeof gs.Description - 1);
  std::memset(gs.Description, 0, sizeof gs.Description);
  std::memcpy(gs.Description, text.data(), std::min(text.size(), room));
  MarkProgramModified();
  return 1;
}

std::string VersionText(const std::string& executablePath) {
  char text[1400];
  std::snprintf(text, sizeof text,
                "Program Information:\r\n  %s\r\n\r\n  Executable:   %s\r\n  Compiled   :   %s\r\n"
                "  Version      :   V %d.%d.%d-%d (major.minor.rev-build)\r\n"
                "  SW Article Nr:  %ld (=ordering code ORV)\r\n  Beta Status:     %s\r\n  Help File:  %s/*.htm",
                ToolTitle(), executablePath.c_str(),
                std::string(SwId.buildDate, strnlen(SwId.buildDate, sizeof SwId.buildDate)).c_str(),
                SwId_VersionNumber(0), SwId_VersionNumber(1), SwId_VersionNumber(2), SwId_VersionNumber(3),
                static_cast<long>(SwId_ArticleNumber()), SwId.beta ? "BETA or TEST" : "Released version",
                WithoutTrailingSeparator(ToolSettings.HelpFile).c_str());
  return text;
}

void VersionClick(const std::string& executablePath) {
  Dialogs().MessageBox(VersionText(executablePath).c_str(), ToolTitle(), MB_OK | MB_ICONINFORMATION);
}
