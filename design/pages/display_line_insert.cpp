/*
 * Carries out the commands that insert, delete, copy and paste display lines of the current page,
 * and works out the captions and states of the popup menu that offers them. An insert command
 * builds a record, gives it a position and passes it to InsertDisplayLineAtGridRow or
 * InsertDisplayLineAtLine, which store it and refresh the grid. InsertMenuSource and
 * EmulatorRightClickPos are shared state that decides the position, so InsertMenuFromEmulator has
 * to run before the insert command it is meant for. Changes to the page also set
 * PendingDisplayPage to the current page.
 */
#include "design/pages/display_line_insert.h"

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstring>
#include <vector>

#include "design/pages/bar_props.h"
#include "design/pages/dialog_service.h"
#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/page_operations.h"
#include "design/pages/terminal_text.h"
#include "link/line_templates.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "link/page_checks.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/audio.h"

// Not reset by the insert commands: once InsertMenuFromEmulator has set it, later inserts use the
// click position too, until it is set back, as DisplayLineInsert_Reset does.
int32_t InsertMenuSource = INSERT_FROM_GRID;
EmulatorClickPos EmulatorRightClickPos;
// The last text confirmed in the dialog, offered as the proposal next time. Menu lines have their
// own buffer, so the two proposals do not mix.
char LastNewLineText[1024] = "\\vvvvvv = *****.*";
char LastNewMenuLineText[1024] = "<DestName>";
// A reference into ToolSettings, not a copy: toggling it changes the setting itself.
int32_t& MarkEditedLine = ToolSettings.MarkEditedLine;
// Filled by DisplayLinesPopupState as a side effect and left alone when a line names no script
// function, so it may still hold an earlier name.
char ScriptFuncToShow[256];

namespace {

constexpr int kWarningLevel = 63;

bool FromEmulator() { return InsertMenuSource == INSERT_FROM_EMULATOR; }

void SetPos(EEP_Command* l, int x, int y) {
  l->u.displ.x = static_cast<int16_t>(x);
  l->u.displ.y = static_cast<int16_t>(y);
}

// The click position wins over x and y when the menu was opened from the emulator.
void PlaceAtClickOr(EEP_Command* l, int x, int y) {
  if (FromEmulator())
    SetPos(l, EmulatorRightClickPos.x, EmulatorRightClickPos.y);
  else
    SetPos(l, x, y);
}

void SetVarName(EEP_Command* l, const char* name) {
  std::snprintf(l->u.displ.varName, sizeof l->u.displ.varName, "%s", name);
}

// The text dialog of new text or menu lines; false on Cancel (the remembered text stays).
bool AskLineText(char* remembered, const char* hint) {
  bool de = LanguageCode == 49;
  // The dialog edits a copy, which is what keeps the remembered text on Cancel.
  std::string text = remembered;
  int r = Dialogs().EditString(de ? "Neue Textzeile" : TranslateString("New text display line"),
                               de ? "Geben Sie den Text für die neue Zeile ein." : TranslateString("Enter text for new display line"),
                               hint, text, 511, 124);
  if (r != IDOK) return false;
  // The 1024 has to match the size of both remembered buffers, as the pointer does not carry it.
  std::snprintf(remembered, 1024, "%s", text.c_str());
  return true;
}

// A new text line from UTF-8 text in the terminal's character set.
void MakeTextLine(EEP_Command* l, const char* utf8) {
  char text[512];
  Utf8ToTerminalText(utf8, text, sizeof text);
  InitDisplayLineWithText(l, text);
}

// The tab is refreshed before the selected row is turned into a line number, so the lookup follows
// the change. The properties, the current line and the commands grid then all use that one line.
void AfterLineChange() {
  PageDesignView& v = PageDesign_View();
  v.RefreshDisplayLinesTab(1);
  int row = v.GridSelectedRow(GRID_DISPLAY_LINES);
  int line = LineNrOfDisplayGridRow(row);
  v.ShowDisplayLineProps(line);
  SetCurrentDisplayLine(line, 0);
  v.RefreshCommandsGrid(1);
  PendingDisplayPage = CurrentPageNr;
}

}  // namespace

void DisplayLineInsert_Reset() {
  InsertMenuSource = INSERT_FROM_GRID;
  EmulatorRightClickPos = {0, 0};
  std::snprintf(LastNewLineText, sizeof LastNewLineText, "%s", "\\vvvvvv = *****.*");
  std::snprintf(LastNewMenuLineText, sizeof LastNewMenuLineText, "%s", "<DestName>");
  ScriptFuncToShow[0] = 0;
}

int InsertDisplayLineAtGridRow(int row, const EEP_Command& record) {
  int line = LineNrOfDisplayGridRow(row);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) line = 0;
  return InsertDisplayLineAtLine(line, record);
}

// Returns the line used, or -1 when the page did not take it; in that case neither the grid nor
// the pending page is touched.
int InsertDisplayLineAtLine(int line, const EEP_Command& record) {
  if (!InsertPageLine(line, LINE_DISPLAY, &record)) return -1;
  PageDesign_View().RefreshDisplayLinesTab(1);
  SetCurrentDisplayLine(line, 1);
  PendingDisplayPage = CurrentPageNr;
  return line;
}

int Pop_DL_InsertTextClick() {
  // Lives until the function returns, so both the insertion and the variable dialog after it fall
  // within its scope.
  PageUndoStep undoStep(CurrentPageNr);
  if (!AskLineText(LastNewLineText, LanguageCode == 49 ? " Verwende *** als Platzhalter für Ziffern."
                                                       : TranslateString("Use *** as placeholder for digits.")))
    return -1;
  EEP_Command l;
  MakeTextLine(&l, LastNewLineText);
  // An asterisk marks a digit placeholder, so the line needs a variable. The SelectMe name stands
  // in until one is chosen, and VarExprDoubleClick looks for it to offer the dialog again.
  bool digits = std::strchr(LastNewLineText, '*') != nullptr;
  if (digits) SetVarName(&l, "<SelectMe>");
  PlaceAtClickOr(&l, 0, 0);
  int line = InsertDisplayLineAtGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES), l);
  // The dialog's result is not used: the new line number is returned after a cancel as well.
  if (line >= 0 && digits) Dialogs().EditElementInDialog("variable", CurrentPageNr, line);
  return line;
}

// Returns how many lines were inserted, not a line number; a cancel in either dialog gives 0.
int InsertTextLines(bool menu) {
  PageUndoStep undoStep(CurrentPageNr);
  bool de = LanguageCode == 49;
  // The line spacing: 16 pixels from a display height of 128 on, 8 below that.
  int step = TerminalConstants.display_height >= 128 ? 16 : 8;
  int x = FromEmulator() ? EmulatorRightClickPos.x : 0;
  int y = FromEmulator() ? EmulatorRightClickPos.y : 0;
  char* remembered = menu ? LastNewMenuLineText : LastNewLineText;
  int count = 3;
  const char* prompt = menu ? (de ? "Einfügen neuer Menüzeilen.." : TranslateString("Insert some MENU-Lines"))
                            : (de ? "Einfügen neuer Text-Anzeige-Zeilen.." : TranslateString("Insert some \"dummy\" display lines"));
  if (Dialogs().EditNumberInRange(de ? "Neue Anzeigezeilen" : TranslateString("New text display lines"), prompt,
                                  de ? " Wie viele neue Zeilen [1..10] ?" : TranslateString("How many lines [1..10] ?"),
                                  count, 1, 10) != IDOK)
    return 0;
  const char* hint = menu ? (de ? " (Menü-Links werden später angepaßt)" : TranslateString(" (Menu-LINKS will be defined later)"))
                          : (de ? " Verwende *** als Platzhalter für Ziffern." : TranslateString("Use *** as placeholder for digits."));
  if (!AskLineText(remembered, hint)) return 0;
  // The copy is taken after both dialogs but before the first insertion, so a cancel leaves the
  // earlier copy alone and a finished call keeps the page as it was.
  if (PageDesign_ValidPage(CurrentPageNr)) {
    SelectedPageCopy = *APPL_GetPage(CurrentPageNr);
    SelectedPageCopyNr = CurrentPageNr;
  }
  EEP_Command record;
  MakeTextLine(&record, remembered);
  bool digits = std::strchr(remembered, '*') != nullptr;
  int first = -1, inserted = 0;
  for (int i = 0; i < count; ++i) {
    EEP_Command l = record;
    // Starts again at the top when the next line would not fit: with height 64, step 8 and start
    // 0, the eighth line sits at 56 and the ninth at 0 again.
    if (y + step > TerminalConstants.display_height) y = 0;
    SetPos(&l, x, y);
    y += step;
    if (digits || menu) SetVarName(&l, "<SelectMe>");
    // The menu flag, by which VarExprDoubleClick recognises a menu line.
    if (menu) l.u.displ.flags |= 0x02;
    // The loop counter is the line number, so the new lines go to the top of the page in order,
    // whatever grid row is selected.
    int line = InsertDisplayLineAtLine(i, l);
    if (line < 0) break;   // the page's limits were told already
    ++inserted;
    if (first < 0) first = line;
  }
  if (first >= 0 && (digits || menu)) {
    // Menu lines open the link assistant, text lines with placeholders the variable one. Both get
    // the first inserted line, and the page is selected again afterwards because the dialog may
    // have changed it.
    Dialogs().EditElementInDialog(menu ? "menulinks" : "varreplace", CurrentPageNr, first);
    SelectCurrentPage(CurrentPageNr, 0);
    PendingDisplayPage = CurrentPageNr;
  }
  return inserted;
}

// The caller has to pass a valid pointer, as enabled is written on each call.
std::string InsertIconItemCaption(bool* enabled) {
  ListFill icons = IconNameItems(nullptr);
  *enabled = !icons.items.empty();
  return TranslateString(*enabled ? "Insert an &Icon" : "(no icons loaded)");
}

int Pop_DL_InsertIconClick() {
  PageUndoStep undoStep(CurrentPageNr);
  ListFill icons = IconNameItems(nullptr);
  if (icons.items.empty()) return -1;
  // Starting at -1 means nothing is preselected; the range check below then also catches an OK
  // without a choice.
  int index = -1;
  if (Dialogs().SelectFromList(TranslateString("Insert Icon"), TranslateString("   (only loaded icons are listed)"),
                               icons.items, index) != IDOK ||
      index < 0 || index >= static_cast<int>(icons.items.size()))
    return -1;
  // An icon named lamp gives the text \i"lamp".
  std::string text = "\\i\"" + icons.items[index] + "\"";
  EEP_Command l;
  MakeTextLine(&l, text.c_str());
  PlaceAtClickOr(&l, 0, 0);
  return InsertDisplayLineAtGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES), l);
}

int Pop_DL_InsertButtonClick() {
  PageUndoStep undoStep(CurrentPageNr);
  EEP_Command l;
  InitNewButtonDisplayLine(&l);
  // A new button starts at 20,20 instead of the corner that the other inserts use.
  PlaceAtClickOr(&l, 20, 20);
  return InsertDisplayLineAtGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES), l);
}

void InitNewBargraphLine(EEP_Command* l) {
  bool narrow = TerminalConstants.display_width < 256;
  // With feature 3 the size goes into the record's width and height; without it the size is
  // written as the first two numbers of the text. Either way the bar is 120 by 16, or 40 by 16 on
  // displays narrower than 256.
  if (TerminalSupportsFeature(3)) {
    InitDisplayLineWithText(l, "\\bar($54,5,$BBEE,$1144,0,100)");
    l->u.displ.width = static_cast<int16_t>(narrow ? 40 : 120);
    l->u.displ.height = 16;
  } else {
    InitDisplayLineWithText(l, narrow ? "\\bar(40,16,$54,5,$FFFF,$1144,0,100)" : "\\bar(120,16,$54,5,$BBEE,$1144,0,100)");
  }
  SetVarName(l, "<SelectVar>");
}

int Pop_DL_InsertBargraphClick() {
  PageUndoStep undoStep(CurrentPageNr);
  EEP_Command l;
  InitNewBargraphLine(&l);
  PlaceAtClickOr(&l, 0, 0);
  int line = InsertDisplayLineAtGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES), l);
  // The variable is asked for first; then the line is made current again before the bar's own
  // dialog opens on it.
  if (line >= 0) {
    Dialogs().EditElementInDialog("variable", CurrentPageNr, line);
    SetCurrentDisplayLine(line, 1);
    EditBarLineInDialog(line);
  }
  return line;
}

int Btn_DeleteDisplayLineClick() {
  // While a count of suppressed changes is running, the click is refused with a log message and
  // nothing is deleted.
  if (ChangeSuppressCount > 0) {
    LogMessage(kWarningLevel, "%s", TranslateString("Problem: Cannot modify during update."));
    return 0;
  }
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) {
    // No current line, so a pending request to mark one is dropped as well.
    MarkEditedLineRequest = 0;
    return 0;
  }
  // Every selected row goes, from the highest line down, so that the lines still to go keep their
  // numbers; one step of Undo brings them all back.
  std::vector<int> lines;
  for (int row : PageDesign_View().GridSelectedRows(GRID_DISPLAY_LINES)) {
    const int n = LineNrOfDisplayGridRow(row);
    if (n >= 0) lines.push_back(n);
  }
  // When none of the selected rows leads to a line, the current line is deleted instead.
  if (lines.empty()) lines.push_back(line);
  std::sort(lines.rbegin(), lines.rend());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // Pushed before the first deletion and after the early returns, so a refused click adds no undo
  // step.
  PageUndo_Push(CurrentPageNr);
  int deleted = 0;
  for (int n : lines) deleted += DeletePageLine(n, LINE_DISPLAY, 1);
  if (!deleted) return 0;
  line = lines.back();
  PageDesignView& v = PageDesign_View();
  v.RefreshDisplayLinesTab(1);
  v.ShowDisplayLineProps(line);
  SetCurrentDisplayLine(line, 0);
  v.RefreshCommandsGrid(1);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

int Btn_CopyDisplayLineClick() {
  if (ChangeSuppressCount > 0) return 0;
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0 || !PageDesign_ValidPage(CurrentPageNr)) return 0;
  // Copies the record by value, so later edits to the page line do not reach the buffer.
  LineBuffer.slot[0] = *APPL_GetPageLine(CurrentPageNr, line);   // the type copied last stays
  return 1;
}

// The new line goes in at the selected row. Its position is not set here, so the emulator click
// that places other new lines has no effect on a paste.
int Btn_PasteDisplayLineClick() {
  PageUndoStep undoStep(CurrentPageNr);
  int line = LineNrOfDisplayGridRow(PageDesign_View().GridSelectedRow(GRID_DISPLAY_LINES));
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) line = 0;
  if (!InsertPageLine(line, LINE_DISPLAY, &LineBuffer.slot[0])) return 0;
  AfterLineChange();
  return 1;
}

void Pop_DLMarkSelectionInSimulatorClick() {
  if (ChangeSuppressCount > 0) return;
  MarkEditedLine = !MarkEditedLine;
}

// Besides returning the items it writes ScriptFuncToShow and GridWordUnderPointer, so it should
// run for the row the menu is about to open on.
DisplayLinesPopupItems DisplayLinesPopupState(bool lineRow, int col, const std::string& cellText,
                                              const std::string& varExpr, const std::string& format) {
  DisplayLinesPopupItems items;
  items.markChecked = MarkEditedLine != 0;
  char buf[400];
  // The translated text is itself the format string, so a translation has to keep exactly one %s.
  std::snprintf(buf, sizeof buf, TranslateString("Switch to definition of variable '%s'"), varExpr.c_str());
  items.varDefCaption = buf;
  // Script function named after "script." in the expression, else in the format.
  std::string source = varExpr.substr(0, 255);
  size_t at = source.find("script.");
  if (at == std::string::npos) {
    source = format;
    at = source.find("script.");
  }
  if (at != std::string::npos) {
    // Skips the 7 characters of "script.", so "script.Foo(1)" gives "Foo(1)", including everything
    // that follows the name.
    std::snprintf(ScriptFuncToShow, sizeof ScriptFuncToShow, "%s", source.substr(at + 7).c_str());
    std::snprintf(buf, sizeof buf, TranslateString("Switch to script function '%s'"), ScriptFuncToShow);
    items.scriptCaption = buf;
    items.scriptEnabled = true;
  } else {
    items.scriptCaption = TranslateString("Switch to script function");
  }
  PageCheckStats stats{};
  // The page test comes first, so the check runs on a valid page only; without one the two
  // assistant entries are disabled.
  bool checked = PageDesign_ValidPage(CurrentPageNr) && CheckPageDisplayLines(CurrentPageNr, &stats, 0);
  items.menuLinksEnabled = checked && stats.menuItems > 0;
  // In menu captions a double ampersand shows as one, while a single one marks the shortcut
  // letter.
  items.menuLinksCaption = TranslateString(items.menuLinksEnabled ? "Check && modify &Menu Links" : "(no menu lines to check)");
  items.varRefsEnabled = checked && (stats.varRefsChecked > 0 || stats.placeholders > 0 || stats.obdLines > 0);
  items.varRefsCaption =
      TranslateString(items.varRefsEnabled ? "Check && modify &VAR / SIGNAL references" : "(no VAR references to check)");
  bool searchable = col == DLC_NAME || col == DLC_TEXT || col == DLC_VAR || col == DLC_ID;
  items.findCaption = TranslateString("&Find (globally)");
  if (lineRow && searchable && !cellText.empty()) {
    // Only a non-empty cell in one of the four searchable columns replaces the stored word;
    // otherwise the previous one remains.
    std::snprintf(GridWordUnderPointer, sizeof GridWordUnderPointer, "%s", cellText.c_str());
    items.findCaption += "  \"" + cellText + "\"";
    items.findEnabled = true;
  }
  return items;
}

namespace {
void RunPageAssistant(const char* kind) {
  if (ChangeSuppressCount > 0 || !PageDesign_ValidPage(CurrentPageNr)) return;
  // The dialog changes the page's lines itself, so the undo copy has to be made before it opens.
  KeepUndoCopyOfCurrentPage();
  // Line -1 stands for no particular line, as the assistants work on the page.
  Dialogs().EditElementInDialog(kind, CurrentPageNr, -1);
  SelectCurrentPage(CurrentPageNr, 0);
  PendingDisplayPage = CurrentPageNr;
}
}  // namespace

void Pop_DLCheckMenuLinksClick() { RunPageAssistant("menulinks"); }

// The menu entry depends on bit 0x40 of the terminal's function word alone.
bool InsertDiagramItemEnabled() { return (TerminalConstants.graph_funcs_s & 0x40) != 0; }

void InsertMenuFromEmulator(int x, int y) {
  InsertMenuSource = INSERT_FROM_EMULATOR;
  EmulatorRightClickPos = {x, y};
}

// Returns 1 when the variable dialog was opened, 2 for a menu line that the caller has to deal
// with, and 0 otherwise.
int VarExprDoubleClick(int line, const std::string& text) {
  if (ChangeSuppressCount > 0 || line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return 0;
  const EEP_Command* l = APPL_GetPageLine(CurrentPageNr, line);
  if (!l || l->type != LINE_DISPLAY) return 0;
  // Done before the text is looked at, so the run mode is off and the audio threads are stopped
  // even when the result is 0.
  SetRunMode(0);
  AUDIO_W32_StopThreads();
  RefreshAllTabs(0x77);
  // Tested before the menu flag: a new menu line has both the SelectMe name and flag 0x02, and
  // gets the variable dialog with result 1 first.
  if (text.find("<SelectMe>") != std::string::npos || text.find("<SelectVar>") != std::string::npos ||
      text.find("<Sel>") != std::string::npos) {
    Dialogs().EditElementInDialog("variable", CurrentPageNr, line);
    return 1;
  }
  return (l->u.displ.flags & 0x02) ? 2 : 0;
}

int SetMenuEventOfLine(int line, const std::string& text) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return 0;
  EEP_Command* l = APPL_GetPageLine(CurrentPageNr, line);
  if (!l || l->type != LINE_DISPLAY) return 0;
  // At most 64 characters are taken, and fewer if the field is smaller.
  std::snprintf(l->u.displ.varName, sizeof l->u.displ.varName, "%.64s", text.c_str());
  MarkProgramModified();
  PageDesign_View().RefreshDisplayLinesTab(0x01);
  // Moves the grid to the variable column, where the text just stored is shown.
  PageDesign_View().SetDisplayLinesGridCol(DLC_VAR);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}
