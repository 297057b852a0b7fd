/*
 * Turns the menu lines of one page into editable rows and turns the picked destinations back into
 * reaction strings. SetPage takes two copies of the page, one kept for Undo and one to work on,
 * and Load builds the rows and the destination list from the working copy. Pick and the walk in
 * PickForCurrentRow change the rows only; the lines of the working copy follow when Apply runs,
 * and the page table only when Apply commits. Rows hold UTF-8, page lines hold terminal text, so
 * Load and Apply convert in opposite directions.
 */
#include "design/pages/menu_links.h"

#include <cstdio>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/pages/terminal_text.h"
#include "terminal/host/sim_host.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"

namespace {

// Strips spaces only, not tabs. "  ab " gives start 2 and last 3, so two characters are kept; a
// string of nothing but spaces gives an empty one.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool IsMenuLine(const EEP_Command& line) {
  return line.type == LINE_DISPLAY && (line.u.displ.flags & LFL_MENU_ITEM);
}

}  // namespace

// Any keep other than 'c' gives 'g'. The name A"B becomes g"A\"B", so each quote or backslash
// makes the result one character longer than name plus three.
std::string MenuLinkModel::LinkReaction(char keep, const std::string& name) {
  std::string r(1, keep == 'c' ? 'c' : 'g');
  r += '"';
  for (char ch : name) {
    if (ch == '"' || ch == '\\') r += '\\';
    r += ch;
  }
  r += '"';
  return r;
}

// Undoes the escaping of LinkReaction. g5 is no link here because no quote follows the letter; the
// end of the string closes a name as well as a quote does. name may be null for a mere test.
bool MenuLinkModel::ParseLink(const char* reaction, std::string* name) {
  const char* p = reaction;
  while (*p == ' ') ++p;
  if (*p != 'g' && *p != 'c') return false;
  ++p;
  if (*p == '(') ++p;
  while (*p == ' ') ++p;
  if (*p != '"') return false;
  ++p;
  std::string n;
  while (*p && *p != '"') {
    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
    n += *p++;
    // Stops one character past the limit; the substr below then cuts the name to 40.
    if (n.size() > 40) break;
  }
  if (name) *name = n.substr(0, 40);
  return true;
}

bool MenuLinkModel::SetPage(int page) {
  editPage_ = page;
  error.clear();
  // An invalid page leaves an empty working copy without a name, which also keeps Apply from
  // committing it.
  if (page < 0 || page >= APPL_GetPageCount() || page >= MAX_DISPLAY_PAGES_WOS) {
    std::memset(&original_, 0, sizeof original_);
    work_ = original_;
    rows.clear();
    currentRow = selectedDest = -1;
    return false;
  }
  original_ = *APPL_GetPage(page);
  work_ = original_;
  linksChanged = false;
  Load();
  currentRow = rows.empty() ? -1 : 0;
  selectedDest = -1;
  return true;
}

// Apply has to run before SetPage, which replaces the rows and the working copy. The question
// appears only when the page really changes and links were picked.
void MenuLinkModel::SwitchPage(int page, const char* caption) {
  if (page != editPage_ && linksChanged &&
      Dialogs().MessageBox(TranslateString("Apply changes on current page ?"), caption ? caption : "",
                           MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES)
    Apply(true);
  linksChanged = false;
  SetPage(page);
  if (page >= 0 && page < APPL_GetPageCount()) SelectCurrentPage(page, 0);
}

bool MenuLinkModel::NextEnabled() const {
  return editPage_ + 1 < APPL_GetPageCount() && editPage_ + 1 < MAX_DISPLAY_PAGES_WOS && APPL_PageExists(editPage_ + 1);
}

std::string MenuLinkModel::Caption() const {
  if (editPage_ < 0 || editPage_ >= APPL_GetPageCount() || editPage_ >= MAX_DISPLAY_PAGES_WOS)
    return TranslateString("Modify menu links .. invalid page");
  char text[160];
  std::snprintf(text, sizeof text, TranslateString("Modify MENU LINKS on page %d (\"%s\")"), editPage_,
                TerminalTextToUtf8(original_.header.name, MAX_PAGE_NAME_LENGTH).c_str());
  return text;
}

// An index into destPages is not a page number, because pages that don't exist are skipped: with
// pages 0 and 2 only, index 1 stands for page 2.
void MenuLinkModel::Load() {
  destPages.clear();
  for (int page = 0; page < APPL_GetPageCount() && page < MAX_DISPLAY_PAGES_WOS; ++page)
    if (APPL_PageExists(page)) destPages.push_back(TerminalTextToUtf8(APPL_GetPage(page)->header.name, MAX_PAGE_NAME_LENGTH));
  rows.clear();
  // A page without a name gets no rows, and no error text either.
  if (!work_.header.name[0]) return;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    const EEP_Command& line = work_.lines[n];
    if (!IsMenuLine(line)) continue;
    MenuLinkRow row;
    row.line = n;
    row.menuText = TerminalTextToUtf8(line.u.displ.format, MAX_FORMAT_STRING_LEN);
    // The extra zero byte ends a reaction that fills the whole field.
    char reaction[MAX_DISPL_EXPR_LENGTH + 1] = {};
    std::memcpy(reaction, line.u.displ.varName, MAX_DISPL_EXPR_LENGTH);
    std::string name;
    if (ParseLink(reaction, &name)) {
      row.destOld = row.destNew = TerminalTextToUtf8(name.c_str(), static_cast<int>(name.size()));
      bool known = false;
      for (const std::string& d : destPages) known = known || d == row.destNew;
      if (!known) row.flags = MLF_OLD_UNKNOWN | MLF_NEW_UNKNOWN;
    } else if (reaction[0] == '<') {
      // A placeholder goes into destNew only; destOld stays empty because there was no real link
      // before.
      row.flags = MLF_DUMMY;
      row.destNew = reaction;
    } else if (!Trimmed(reaction).empty()) {
      // Any other command is shown as it stands, and the flag keeps Pick and Apply from replacing
      // it.
      row.flags = MLF_SPECIAL;
      row.destOld = row.destNew = reaction;
    }
    rows.push_back(row);
  }
  if (rows.empty()) error = TranslateString("No MENU LINES on this page, nothing to do .");
}

// The lookup is by name and the first of two equal names wins. report only governs the message for
// an unknown name; dummy and special rows write theirs regardless.
int MenuLinkModel::CheckRow(int row, bool report) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return -1;
  const MenuLinkRow& r = rows[row];
  int found = -1;
  for (size_t i = 0; i < destPages.size() && found < 0; ++i)
    if (destPages[i] == r.destNew) found = static_cast<int>(i);
  char text[256];
  if (r.flags & MLF_DUMMY) {
    error = TranslateString("Must replace the DUMMY entry in this line !");
  } else if (r.flags & MLF_SPECIAL) {
    std::snprintf(text, sizeof text, TranslateString("Special reaction command : \"%s\"  -  cannot be modified here !"),
                  r.line >= 0 ? original_.lines[r.line].u.displ.varName : "???");
    error = text;
  } else if (report && found < 0 && !Trimmed(r.destNew).empty()) {
    std::snprintf(text, sizeof text,
                  TranslateString("Illegal destination name : \"%s\"  -  please select another Destination Page"),
                  r.destNew.c_str());
    error = text;
  }
  return found;
}

// A row without a matching page counts as bad, including an empty or special one. Reporting stops
// after the first bad row so that a later unknown name doesn't replace its message.
int MenuLinkModel::CheckAllRows(bool clearError) {
  if (clearError) error.clear();
  int firstBad = -1;
  for (int row = 0; row < static_cast<int>(rows.size()) && row < MAX_COMMANDS_PER_PAGE; ++row) {
    if (CheckRow(row, firstBad < 0) < 0) {
      rows[row].flags |= MLF_NEW_UNKNOWN;
      if (firstBad < 0) firstBad = row;
    } else {
      rows[row].flags &= ~MLF_NEW_UNKNOWN;
    }
  }
  return firstBad;
}

void MenuLinkModel::Pick(int row, int index) {
  if (row < 0 || row >= static_cast<int>(rows.size()) || index < 0 || index >= static_cast<int>(destPages.size()))
    return;
  MenuLinkRow& r = rows[row];
  if (r.flags & MLF_SPECIAL) return;
  // The old name is needed for the text replacement below, so it is saved before destNew is
  // overwritten.
  const std::string old = r.destNew.substr(0, 80);
  r.destNew = destPages[index];
  r.flags &= ~(MLF_DUMMY | MLF_NEW_UNKNOWN);
  // The placeholder, 10 characters long, takes precedence over the old name. Otherwise, with
  // adjustMenuText, "Go to Main" becomes "Go to Setup" when Main is replaced by Setup. Only the
  // first occurrence changes.
  size_t at = r.menuText.find("<DestName>");
  if (at != std::string::npos) {
    r.menuText.replace(at, 10, r.destNew);
  } else if (adjustMenuText && !Trimmed(old).empty() && (at = r.menuText.find(old)) != std::string::npos) {
    r.menuText.replace(at, old.size(), r.destNew);
  }
  linksChanged = true;
}

// A row out of range clears selectedDest but leaves currentRow as it was. A valid row also becomes
// the current display line in the page window.
bool MenuLinkModel::SelectRow(int row, bool report) {
  if (row < 0 || row >= static_cast<int>(rows.size())) {
    selectedDest = -1;
    return false;
  }
  currentRow = row;
  selectedDest = CheckRow(row, report);
  SetCurrentDisplayLine(rows[row].line, 1);
  return selectedDest >= 0;
}

// With autoSwitchLine the selection moves one row down after each pick, and after the last row to
// the first bad one. Without it, the selection jumps to the first bad row at once, or stays when
// there is none.
void MenuLinkModel::PickForCurrentRow(int index) {
  Pick(currentRow, index);
  if (currentRow < 0 || currentRow >= static_cast<int>(rows.size())) return;
  if (!autoSwitchLine) {
    const int bad = CheckAllRows(false);
    if (bad >= 0) {
      info = TranslateString("One or more menu lines are not ok.");
      SelectRow(bad, true);
    }
  } else if (currentRow + 1 < static_cast<int>(rows.size())) {
    info = TranslateString("Select destination  for the next menu item");
    SelectRow(currentRow + 1, true);
  } else {
    const int bad = CheckAllRows(false);
    if (bad < 0) {
      info = TranslateString("All menu lines on this page are ready. Click \"OK\" when finished.");
    } else {
      info = TranslateString("One or more menu lines are not ok.");
      SelectRow(bad, true);
    }
  }
  // Drops the message left by the steps above and works out error and the MLF_NEW_UNKNOWN flags
  // afresh for all rows.
  CheckAllRows(true);
}

// A name that is too long skips its own line only: the other lines are still written, and
// committed if asked, although the result is false. error names the first such line.
bool MenuLinkModel::Apply(bool commit) {
  bool ok = true;
  for (const MenuLinkRow& r : rows) {
    if (r.line < 0 || r.line >= MAX_COMMANDS_PER_PAGE || (r.flags & MLF_SPECIAL)) continue;
    EEP_Command& line = work_.lines[r.line];
    if (!IsMenuLine(line)) continue;
    const std::string name = r.destNew.substr(0, 80);
    if (Trimmed(name).empty()) continue;   // an empty destination is left alone
    if (static_cast<int>(name.size()) > MENU_LINK_MAX_NAME) {
      if (ok) {
        char text[96];
        std::snprintf(text, sizeof text, TranslateString("Name too long in line %d"), r.line);
        error = text;
      }
      ok = false;
      continue;
    }
    char pageName[MAX_DISPL_EXPR_LENGTH + 1] = {};
    Utf8ToTerminalText(name, pageName, sizeof pageName);
    // The line's present first letter decides between g and c, so a c link stays one.
    const std::string reaction = LinkReaction(line.u.displ.varName[0], pageName);
    // Checked again after escaping: a plain name of 61 characters makes 64 with the letter and two
    // quotes, and every escaped character adds one more.
    if (reaction.size() > MAX_DISPL_EXPR_LENGTH) {
      if (ok) {
        char text[96];
        std::snprintf(text, sizeof text, TranslateString("Name too long in line %d"), r.line);
        error = text;
      }
      ok = false;
      continue;
    }
    // Clearing the whole field first leaves no tail of a longer old reaction behind the new one.
    std::memset(line.u.displ.varName, 0, sizeof line.u.displ.varName);
    std::memcpy(line.u.displ.varName, reaction.data(), reaction.size());
    Utf8ToTerminalText(r.menuText, line.u.displ.format, sizeof line.u.displ.format);
  }
  if (commit && editPage_ >= 0 && editPage_ < APPL_GetPageCount() && work_.header.name[0]) {
    *APPL_GetPage(editPage_) = work_;
    MarkProgramModified();
    UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;   // the overview shows the change
    linksChanged = false;
  }
  return ok;
}

// Goes back to the page as SetPage read it; the page table isn't touched. The current row is kept
// while it still exists.
void MenuLinkModel::Undo() {
  work_ = original_;
  linksChanged = false;
  Load();
  if (currentRow >= static_cast<int>(rows.size())) currentRow = rows.empty() ? -1 : 0;
}
