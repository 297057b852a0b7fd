/*
 * Checks the display pages and global events of the application and leads the user through the
 * corrections. CheckDisplayPages runs CheckRound once for a silent check; interactively it repeats
 * it until a round finds no faulty page or the user stops. CheckRound gathers the problems of one
 * page after another and, when interactive, opens the dialogs of the installed corrector for them.
 * The menu functions further down send a single page to the same corrector and then bring that
 * page up again. OverviewRendering is shared state: set during a check, cleared while a corrector
 * dialog is open.
 */
#include "design/pages/app_checks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_header.h"
#include "design/pages/terminal_text.h"
#include "link/page_checks.h"
#include "terminal/host/sim_host.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"

int32_t OverviewRendering;

namespace {

constexpr int MESSAGE_SOURCE_CHECK = 6;
constexpr int LOG_WARNING = 2;

AppCheckCorrector defaultCorrector;
// Not owned: the installed object must stay alive until another one, or null for the default, is
// set.
AppCheckCorrector* installedCorrector = nullptr;

// dest must have room for 256 bytes: up to 255 characters and the terminator. A null dest is
// ignored, a null text gives an empty string.
void CopyText(char* dest, const char* text) {
  if (!dest) return;
  // The texts are fields of 256 bytes; a longer text keeps its beginning.
  size_t n = strnlen(text ? text : "", 255);
  std::memcpy(dest, text ? text : "", n);
  dest[n] = 0;
}

// Clamps the count to 0..MAX_DISPLAY_PAGES_WOS, so the loops over pages stay in range whatever the
// application data says.
int PageLimit() {
  int count = APPL_GetPageCount();
  if (count > MAX_DISPLAY_PAGES_WOS) count = MAX_DISPLAY_PAGES_WOS;
  return count < 0 ? 0 : count;
}

const char* PageName(int page) { return APPL_GetPage(page)->header.name; }

// The length limit is needed because a name may fill its field without a terminator. Upper and
// lower case differ.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, MAX_PAGE_NAME_LENGTH) == 0; }

// The page being renamed is compared as well, so its unchanged old name counts as taken.
bool NameTaken(const char* name) {
  for (int page = 0; page < PageLimit(); ++page)
    if (SameName(PageName(page), name)) return true;
  return false;
}

// The reactions of the global events in the interpreter's check mode; the last error's note.
std::string CheckGlobalEvents(bool log) {
  std::string note;
  const IntpLocationRec savedLocation = IntpLocation;
  for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) {
    const EEP_Command* event = APPL_GetGlobalEvent(n);
    if (!event || event->type != LINE_EVENT) continue;
    // One byte longer than the field, since a reaction that fills it has no terminator of its own.
    char reaction[sizeof event->u.evt.reaction + 1];
    std::memcpy(reaction, event->u.evt.reaction, sizeof event->u.evt.reaction);
    reaction[sizeof event->u.evt.reaction] = 0;
    // The location names the event by its number while its reaction is checked; the caller's
    // location is put back after the loop.
    IntpLocation = {-1, -2, n};
    const int error = CheckCommandText(reaction);
    if (!error) continue;
    char text[320];
    std::snprintf(text, sizeof text,
                  EnglishOrGerman("Problem in global event #%d : %s", "Problem in globalem Event #%d : %s"), n,
                  INTP_ErrorText(error));
    if (log) AppendLogText(MESSAGE_SOURCE_CHECK, LOG_WARNING, 0, text);
    // Each error replaces the one before, so the last faulty event is the one returned; with log
    // set, every one of them reaches the log.
    note = text;
  }
  IntpLocation = savedLocation;
  return note;
}

// Asks for a new name of a duplicate page; false when the user cancelled.
bool RenameDuplicate(int page) {
  // An empty or taken name starts another attempt, again with the old name as the proposal. After
  // ten such attempts the page keeps its name and the check goes on as if it had been renamed.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string text = TerminalTextToUtf8(PageName(page), MAX_PAGE_NAME_LENGTH);
    char label2[96];
    std::snprintf(label2, sizeof label2,
                  EnglishOrGerman("Old name = %s, use max %d letters.", "Alter Name = %s, max. %d Zeichen."),
                  text.c_str(), MAX_PAGE_NAME_LENGTH);
    if (Dialogs().EditString(EnglishOrGerman("Duplicate page name detected", "Doppelter Seitenname"),
                             EnglishOrGerman("Please rename this DUPLICATE page", "Bitte die neue Seite umbenennen"),
                             label2, text, MAX_PAGE_NAME_LENGTH) != IDOK)
      return false;
    char name[MAX_PAGE_NAME_LENGTH + 2] = {};
    Utf8ToTerminalText(text, name, MAX_PAGE_NAME_LENGTH + 1);
    if (!name[0] || NameTaken(name)) continue;
    EEP_PageDef* p = APPL_GetPage(page);
    // Clears the whole field first, so nothing of a longer old name stays behind the new one.
    std::memset(p->header.name, 0, sizeof p->header.name);
    std::memcpy(p->header.name, name, MAX_PAGE_NAME_LENGTH);
    MarkProgramModified();
    return true;
  }
  return true;
}

void BringUp(int page) {
  SelectCurrentPage(page, 0);
  PendingDisplayPage = page;
}

enum class RoundEnd { Done, Cancelled };

// One pass over all pages; counts the faulty pages into faulty.
RoundEnd CheckRound(bool interactive, bool log, int& faulty, int* faultyCountOut, char* firstErrorOut) {
  // firstErrorOut is written just while it is empty, so the first problem found wins, also across
  // several rounds. A cancelled dialog ends the round at once.
  AppCheckCorrector& corrector = AppChecks_Corrector();
  if (interactive) corrector.StopSimulation();
  VAR_BuildNameIndex();
  // Every round marks the lines afresh, so that corrected lines lose their marks.
  std::memset(LineProblemFlags, 0, sizeof LineProblemFlags);
  faulty = 0;
  for (int page = 0; page < PageLimit(); ++page) {
    PageCheckStats stats;
    // A page for which this returns false is passed over entirely: no name comparison, no count.
    if (!CheckPageDisplayLines(page, &stats, log ? 1 : 0)) continue;
    bool pageFaulty = false;
    // The check's own error text goes in first; the sentences built below are used when it has
    // none.
    if (firstErrorOut && !firstErrorOut[0] && stats.firstErrorText[0]) CopyText(firstErrorOut, stats.firstErrorText);
    char name[MAX_PAGE_NAME_LENGTH + 1] = {};
    std::memcpy(name, PageName(page), MAX_PAGE_NAME_LENGTH);
    // Taken before a possible renaming, so the later messages about this page still show the old
    // name.
    const std::string shownName = TerminalTextToUtf8(name, MAX_PAGE_NAME_LENGTH);
    char text[512];

    // Looks at earlier pages only, so of two equal names the later page is the faulty one: with
    // pages 2 and 5 alike, page 5 is reported and renamed.
    for (int earlier = 0; earlier < page; ++earlier) {
      if (!SameName(PageName(earlier), name)) continue;
      pageFaulty = true;
      if (firstErrorOut && !firstErrorOut[0]) {
        std::snprintf(text, sizeof text,
                      EnglishOrGerman("Duplicate page name: \"%s\"", "Doppelter Seitenname: \"%s\""),
                      shownName.c_str());
        CopyText(firstErrorOut, text);
      }
      if (interactive && !RenameDuplicate(page)) return RoundEnd::Cancelled;
      break;
    }

    if (interactive && ToolSettings.EditorAlertOnDifferentScreenSize) AskAdaptPageToDisplaySize(page);

    // The counts in stats were taken before any dialog of this page, so a correction made in one
    // step does not change what the following steps see. The next round checks the page afresh.
    if (stats.badMenuLinks > 0) {
      pageFaulty = true;
      if (firstErrorOut && !firstErrorOut[0]) {
        std::snprintf(text, sizeof text,
                      EnglishOrGerman("Bad menu item(s) on page \"%s\"", "Fehlerhaftes Menue auf Seite \"%s\""),
                      shownName.c_str());
        CopyText(firstErrorOut, text);
      }
      if (interactive) {
        BringUp(page);
        // Cleared just for the time of the dialog. It is set again before the result is tested, so
        // a cancelled round leaves it as it found it.
        OverviewRendering = 0;
        const int result = corrector.EditMenuLinks(page, stats.firstBadMenuLink, true);
        OverviewRendering = 1;
        if (result != IDOK) return RoundEnd::Cancelled;
        BringUp(page);
      }
    }

    if (stats.placeholders > 0) {
      pageFaulty = true;
      if (firstErrorOut && !firstErrorOut[0]) {
        std::snprintf(text, sizeof text,
                      EnglishOrGerman("Bad VAR reference(s) on page \"%s\"",
                                      "Fehlerhafte VARIABLEN-Referenz auf Seite \"%s\""),
                      shownName.c_str());
        CopyText(firstErrorOut, text);
      }
      if (interactive) {
        BringUp(page);
        OverviewRendering = 0;
        const int result = corrector.ReplaceVariables(page, stats.firstErrorText, true, stats.firstPlaceholder, 0);
        OverviewRendering = 1;
        if (result != IDOK) return RoundEnd::Cancelled;
      }
    }

    if (stats.expressionErrors > 0) {
      pageFaulty = true;
      // Built even without firstErrorOut, because the interactive branch shows the same text as a
      // status.
      std::snprintf(text, sizeof text,
                    EnglishOrGerman("Faulty EXPRESSION on page \"%s\" : %s", "Fehlerhafter AUSDRUCK auf Seite \"%s\" : %s"),
                    shownName.c_str(), stats.firstErrorText);
      if (firstErrorOut && !firstErrorOut[0]) CopyText(firstErrorOut, text);
      if (interactive) {
        BringUp(page);
        corrector.ShowStatus(text);
        OverviewRendering = 0;
        const int result = corrector.ReplaceVariables(page, stats.firstErrorText, true, stats.firstExpressionError, 3);
        OverviewRendering = 1;
        if (result != IDOK) return RoundEnd::Cancelled;
      }
    }

    // A page counts once, however many problems it has, and still counts after being corrected in
    // this round; the question to the user therefore speaks of the state before correction.
    if (pageFaulty) ++faulty;
    // Updated page by page, so after a cancel it holds the count without the page on which the
    // user cancelled.
    if (faultyCountOut) *faultyCountOut = faulty;
  }
  return RoundEnd::Done;
}

}  // namespace

void AppChecks_SetCorrector(AppCheckCorrector* corrector) { installedCorrector = corrector; }
AppCheckCorrector& AppChecks_Corrector() { return installedCorrector ? *installedCorrector : defaultCorrector; }

bool CheckDisplayPages(bool interactive, int* faultyCountOut, char* firstErrorOut, bool log) {
  // Every way out of the loop below is a break, so the refresh and the restoring at the end are
  // reached. A return added in between would leave OverviewRendering set.
  const int32_t savedRendering = OverviewRendering;
  OverviewRendering = 1;
  if (firstErrorOut) firstErrorOut[0] = 0;
  if (faultyCountOut) *faultyCountOut = 0;
  if (interactive) AppChecks_Corrector().StopSimulation();
  std::memset(LineProblemFlags, 0, sizeof LineProblemFlags);

  // Done once, ahead of the rounds: later rounds repeat the same note. An error in a global event
  // is shown or logged but does not make the result false.
  const std::string globalNote = CheckGlobalEvents(log);
  if (log)
    for (int page = 0; page < PageLimit(); ++page) CheckPageDisplayLines(page, nullptr, 1);

  bool ok = false;
  for (;;) {
    int faulty = 0;
    // Cancelling a dialog leaves ok false.
    if (CheckRound(interactive, log, faulty, faultyCountOut, firstErrorOut) == RoundEnd::Cancelled) break;
    if (!interactive) {
      ok = faulty == 0;
      break;
    }
    const char* caption = InUiLanguage("Result After Checking All Pages...", "Ergebnis der Anzeigeseiten-Prüfung...",
                                       "Résultat de la vérification de toutes les pages...");
    if (faulty == 0) {
      std::string text = InUiLanguage("No faulty pages detected.", "Keine fehlerhaften Anzeigeseiten gefunden.",
                                      "Aucune page d'affichage erronée trouvée.");
      if (!globalNote.empty()) text += "\r\n " + globalNote + ".";
      Dialogs().MessageBox(text.c_str(),
                           InUiLanguage("Result After Checking All Pages...",
                                        "Ergebnis der Prüfung aller Anzeigeseiten...",
                                        "Résultat de la vérification de toutes les pages..."),
                           MB_OK | MB_ICONINFORMATION);
      ok = true;
      break;
    }
    char text[512];
    if (LanguageCode == 49) {
      // The characters form the plural: 1 gives "WURDE" and "Anzeigeseite", 3 gives "WURDEN" and
      // "Anzeigeseiten".
      std::snprintf(text, sizeof text,
                    "Vor der Korrektur WURDE%c %d fehlerhafte Anzeigeseite%c erkannt.\r\n", faulty == 1 ? ' ' : 'N',
                    faulty, faulty == 1 ? ' ' : 'n');
    } else if (LanguageCode == 33) {
      std::snprintf(text, sizeof text, "Avant la correction, %d page%s d'affichage erronée%s détectée%s.\r\n", faulty,
                    faulty == 1 ? " a été" : "s ont été", faulty == 1 ? "" : "s", faulty == 1 ? "" : "s");
    } else {
      std::snprintf(text, sizeof text, "Before correction, %d faulty display page%s detected.\r\n", faulty,
                    faulty == 1 ? " has" : "s were");
    }
    std::string question = text;
    if (!globalNote.empty()) question += " " + globalNote + ".\r\n";
    question += EnglishOrGerman("Check again to make sure all errors have been removed ?",
                                "Nochmal prüfen um die Fehlerfreiheit sicherzustellen ?");
    // Yes starts another round. No or Cancel ends with false even if the corrections removed all
    // errors, since no round has confirmed it.
    if (Dialogs().MessageBox(question.c_str(), caption, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) break;
  }

  RefreshAllTabs(0x77);
  OverviewRendering = savedRendering;
  return ok;
}

// Returns true without a question when no page is faulty; otherwise only Yes gives true.
// firstError has the 256 bytes that CopyText needs, and each kind of fault that makes a page
// faulty also fills it.
bool ConfirmFaultyPages(const char* caption) {
  int faulty = 0;
  char firstError[256];
  if (CheckDisplayPages(false, &faulty, firstError, true)) return true;
  char text[512];
  if (LanguageCode == 49) {
    std::snprintf(text, sizeof text,
                  "Es %s %d fehlerhafte %s in der Applikation festgestellt.\r\nErster Fehler:\r\n   %s .\r\n "
                  "Trotzdem fortfahren ?",
                  faulty == 1 ? "wurde" : "wurden", faulty, faulty == 1 ? "Anzeigeseite" : "Anzeigeseiten", firstError);
  } else {
    std::snprintf(text, sizeof text,
                  "There %s %d faulty display %s in your application.\r\nFirst error:\r\n   %s .\r\n Proceed anyway ?",
                  faulty == 1 ? "is" : "are", faulty, faulty == 1 ? "page" : "pages", firstError);
  }
  return Dialogs().MessageBox(text, caption ? caption : "", MB_YESNOCANCEL | MB_ICONWARNING) == IDYES;
}

void Menu_CheckDisplayPagesClick() {
  // Takes over the page editor's pending changes first, so the check sees them.
  ApplyPageEditorChanges(0);
  // The answers are cleared here rather than in CheckRound, so they are not reset between the
  // rounds of one check.
  std::memset(ScreenSizeAdaptAnswers, 0, sizeof ScreenSizeAdaptAnswers);
  CheckDisplayPages(true, nullptr, nullptr, true);
}

namespace {

bool ValidPage(int page) { return page >= 0 && page < PageLimit(); }

// There is one copy for all pages: a new one replaces the last, and SelectedPageCopyNr tells which
// page it belongs to.
void KeepUndoCopy(int page) {
  if (!ValidPage(page)) return;
  SelectedPageCopy = *APPL_GetPage(page);
  SelectedPageCopyNr = page;
}

}  // namespace

void Menu_ModifyLinksOnCurrentPageClick() {
  const int page = CurrentPageNr;
  OverviewSelectedPage = page;
  ApplyPageEditorChanges(0);
  // Copied after the editor's changes are applied and before the dialog, so the copy holds those
  // changes but none of the dialog's.
  if (page >= 0) KeepUndoCopy(page);
  AppChecks_Corrector().EditMenuLinks(page, -1, true);
  // Reads CurrentPageNr again instead of using page, so a page change made during the dialog is
  // kept.
  BringUp(CurrentPageNr);
}

void Menu_CheckVarRefsOnCurrentPageClick() {
  const int page = CurrentPageNr;
  if (!ValidPage(page)) return;
  OverviewSelectedPage = page;
  ApplyPageEditorChanges(0);
  KeepUndoCopy(page);
  PageCheckStats stats;
  // Run for the first error text, which the dialog gets; the lines are logged as well.
  CheckPageDisplayLines(page, &stats, 1);
  AppChecks_Corrector().ReplaceVariables(page, stats.firstErrorText, true, -1, 0);
  BringUp(page);
}

// Works on the page selected in the overview, not the current one; neither editor changes are
// applied nor an undo copy taken here.
void Pop_OV_CheckMenuLinksClick() {
  const int page = OverviewSelectedPage;
  AppChecks_Corrector().EditMenuLinks(page, -1, true);
  if (ValidPage(page)) BringUp(page);
}

void Pop_OV_CheckVARrefsClick() {
  const int page = OverviewSelectedPage;
  AppChecks_Corrector().ReplaceVariables(page, nullptr, true, -1, 0);
  if (ValidPage(page)) BringUp(page);
}

void PickVariableForDisplayLine(int line) {
  const int page = CurrentPageNr;
  if (!ValidPage(page) || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return;
  EEP_Command* l = APPL_GetPageLine(page, line);
  // Only display lines without flag bit 1 have their variable picked here; others are left
  // untouched.
  if (l->type != LINE_DISPLAY || (l->u.displ.flags & 2)) return;
  // An empty name gets this text before the dialog opens. Nothing here takes it out again if the
  // dialog ends without a choice.
  if (!l->u.displ.varName[0]) std::strcpy(l->u.displ.varName, "<SelectMe>");
  AppChecks_Corrector().ReplaceVariables(page, nullptr, false, line, 0);
  BringUp(page);
  // Comes after BringUp, so that the line is selected on the page just brought up.
  SetCurrentDisplayLine(line, 1);
}

void Pop_DLCheckVARNamesClick(int startLine) {
  const int page = CurrentPageNr;
  OverviewSelectedPage = page;
  // Zeroed because an invalid page skips the check, yet firstErrorText is passed on below.
  PageCheckStats stats{};
  if (ValidPage(page)) {
    CheckPageDisplayLines(page, &stats, 0);
    // The first placeholder takes precedence over the caller's line, which is used when the page
    // has none.
    if (stats.placeholders > 0) startLine = stats.firstPlaceholder;
  }
  AppChecks_Corrector().ReplaceVariables(page, stats.firstErrorText, false, startLine, 0);
  if (ValidPage(page)) BringUp(page);
}
