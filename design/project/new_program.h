// new_program.h — New in the File menu and the new-program assistant: replacing the application in
// the tool by a new, nearly empty one for a chosen terminal. New asks only for the device; the
// assistant asks for the target profiles, optionally the general options, graphic capabilities and
// memory distribution, creates display pages, offers to import CAN databases, checks the new pages
// and opens the global-event expert.
// Headless: questions go through the dialog service (design/pages/dialog_service.h); the settings
// dialogs, the tabs and the editors that are refreshed come through NewProgramView, whose headless
// defaults answer Cancel and refresh nothing.
// Rules a caller must know:
// - The old application is cleared only after the last settings dialog was confirmed; cancelling
//   before leaves its data in place (the program file name, and in the assistant the profile names,
//   the model's terminal constants and the description, stay as already set).
#pragma once
#include <string>

class NewProgramView {
 public:
  virtual ~NewProgramView() = default;
  // Settings dialogs: IDOK or IDCANCEL (graphic capabilities: 2 ends the assistant).
  virtual int ShowLcdSettingsDialog(int startOption);   // the device selection
  virtual int SelectTargetProfiles(std::string& hardware, std::string& software);
  virtual int ExecGeneralOptionsDialog();
  virtual int ExecGraphicCapabilitiesDialog();          // default: the headless dialog of graph_caps.h
  virtual int ExecMemoryDistributionDialog();
  virtual int RunGlobalEventExpert() { return 0; }
  // Editors and tabs.
  virtual void ApplyPageEditorChanges(int argument);   // default: the page designer's
  virtual void StopAudio();                             // default: ends the audio threads
  virtual void ClearDisplayLineMarks();                 // default: every page's line problem marks
  virtual void ClearScreenSizeAnswers();                // default: the pages' screen-size adapt answers
  virtual void DisableVariablesUndo();                  // default: VariablesUndoEnabled 0
  virtual void ReloadScriptEditor() {}
  virtual void RefreshIconsTab() {}                     // window: part mask 0x77, no icon shown
  virtual void ShowTab(const char* /*name*/) {}         // "All Pages", "CANdb", "Global Events"
  virtual void RefreshDisplayLines(int mask);           // default: the page designer's view
  virtual void RedrawOverview(int mask);                // default: a full rebuild requested
  virtual void RefreshAllTabs(int mask);                // default: the page designer's
  virtual void RefreshCanDbTab() {}                     // node list, table check, tree
  virtual void SetCanDbImportedNotConverted();          // default: CdbConversionPending
  virtual void ShowStatus(const char* /*text*/, int /*kind*/) {}
  virtual bool StatusShowsError() { return false; }
};
void NewProgram_SetView(NewProgramView* view);   // null: the headless default

// Status-line kinds used here.
constexpr int NEWPRG_STATUS_INFO = 0, NEWPRG_STATUS_PROMPT = 3;

// The number of pages the page dialog proposes: half the application's display pages, at most 10.
int ProposedNewPageCount(int displayPages);

// The steps shared by New and the assistant that clear the application (a default variable "X"
// stays).
void ClearNewApplication();

int New1Click();                    // 1 when a new application was made
int NewProgramWithoutAssistant();   // New, answer No
int NewSimpleProgramClick();
int NewUniversalProgramClick();
int NewProgramAssistant(int simple);   // 1 when it ran to its end

// What the last run of the assistant did (for the window and tests).
struct NewProgramReport {
  int pagesCreated = 0;
  bool defaultElements = false;
  bool databaseImported = false;
  bool pagesChecked = false;
  bool expertRun = false;
};
extern NewProgramReport LastNewProgram;
