// app_checks.h — the consistency check of the whole display application: faulty global reactions,
// duplicate page names, menu links that lead nowhere, unresolved or placeholder variables and faulty
// expressions. Silent, it counts the faulty pages and gives the first error text; interactive, it
// corrects page by page through the correction dialogs and repeats until no fault is left or the
// user stops.
// Rules a caller must know:
// - LineProblemFlags are cleared and filled again by every full check.
// - OverviewRendering is set while the check runs and cleared only while a correction dialog is
//   open; it is restored on every way out.
// - The correction dialogs are reached through AppCheckCorrector; the windows install theirs.
//   Without one every correction answers Cancel, which ends an interactive check.
#pragma once
#include <cstdint>

// Set while the tool draws or selects pages for itself (the overview, the checks): page selections
// then leave the simulated terminal's own page alone and previews do not call the script.
extern int32_t OverviewRendering;

class AppCheckCorrector {
public:
  virtual ~AppCheckCorrector() = default;
  // The menu link assistant for a page from a line; IDOK or another modal result.
  virtual int EditMenuLinks(int /*page*/, int /*startLine*/, bool /*pageButtons*/) { return 2; }
  // The variable replacement dialog; mode 3 is its expression mode, startLine -1 none.
  virtual int ReplaceVariables(int /*page*/, const char* /*errorText*/, bool /*pageButtons*/, int /*startLine*/,
                               int /*mode*/) {
    return 2;
  }
  virtual void ShowStatus(const char* /*text*/) {}
  virtual void StopSimulation() {}   // run mode 0 and the simulated audio stopped
};
void AppChecks_SetCorrector(AppCheckCorrector* corrector);   // null: the headless default
AppCheckCorrector& AppChecks_Corrector();

// firstErrorOut, when given, holds at least 256 bytes. True when no faulty page was found and the
// user did not end the check.
bool CheckDisplayPages(bool interactive, int* faultyCountOut, char* firstErrorOut, bool log);
// Before a program is sent: true when no page is faulty or the user answers Yes to go on anyway.
bool ConfirmFaultyPages(const char* caption);

// The Assistant menu's "Check && correct all display pages".
void Menu_CheckDisplayPagesClick();

// The Assistant menu's page items and the All Pages popup's check items: the correction dialogs
// for the current page, or for the overview's selected page.
void Menu_ModifyLinksOnCurrentPageClick();
void Menu_CheckVarRefsOnCurrentPageClick();
void Pop_OV_CheckMenuLinksClick();
void Pop_OV_CheckVARrefsClick();
// The property panel's variable controls: the variable replacement dialog for one display line of
// the current page (an empty connection becomes "<SelectMe>" first).
void PickVariableForDisplayLine(int line);
// The display-lines popup's "Check && modify VAR references": the dialog without page buttons at
// the page's first bad reference, else at startLine (the grid's selected line, -1 none).
void Pop_DLCheckVARNamesClick(int startLine);
