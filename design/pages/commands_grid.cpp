/*
 * Lists a page's line slots as text rows and turns edited rows back into line records. An edit is
 * parsed into a scratch copy of the record and compared with the slot byte by byte; only a
 * difference is stored, after an undo push. A row finds its slot by its number text and not by its
 * place in the list, which lets filtered lists and row moves work. Copy and paste share
 * LineBuffer, with one slot per line type.
 */
#include "design/pages/commands_grid.h"

#include <cstdio>
#include <cstring>

#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
#include "link/page_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"

namespace {

constexpr int kWarningLevel = 63;

// Reads a line number of one to four digits and gives -1 for anything else: "0007" is 7, while
// "-1", "3 " and an empty cell are -1. The length limit also keeps the sum from overflowing.
int NumberOf(const std::string& cell) {
  if (cell.empty() || cell.size() > 4) return -1;
  int v = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The record body written by a record writer, without its two-character prefix.
template <typename Writer>
std::string RecordBody(const EEP_Command& l, Writer write) {
  char buf[2048];
  // The record writers put their text through global cursors, so the caller's output position is
  // saved and put back afterwards.
  char* savedCursor = IntpOutCursor;
  char* savedLimit = IntpOutLimit;
  REC_SetOutput(buf, sizeof buf);
  write(&l);
  IntpOutCursor = savedCursor;
  IntpOutLimit = savedLimit;
  // Ends the text even if the writer filled the buffer to its last byte.
  buf[sizeof buf - 1] = 0;
  const char* body = std::strncmp(buf, "d ", 2) == 0 || std::strncmp(buf, "e ", 2) == 0 ? buf + 2 : buf;
  std::string s = TerminalTextToUtf8(body, static_cast<int>(std::strlen(body)));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

CommandGridRow RowOf(const EEP_Command& l, int line) {
  CommandGridRow r{std::to_string(line), {}, {}};
  switch (l.type) {
    case LINE_COMMAND:
      r.type = "cmd";
      r.text = TerminalTextToUtf8(l.u.cmd.text, MAX_COMMAND_LINE_LEN);
      break;
    case LINE_DISPLAY:
      r.type = "d";
      r.text = RecordBody(l, APPL_WriteDisplayLine);
      break;
    case LINE_EVENT:
      r.type = "e";
      r.text = RecordBody(l, APPL_WriteEventDef);
      break;
    // The type stays empty for a free slot, and ApplyCommandGridRow leaves rows with an empty type
    // alone, so the word "unused" is never parsed as a record.
    case 0:
    case LINE_UNUSED:
      r.text = "unused";
      break;
    default:
      r.type = "?";
      r.text = "unknown type";
      break;
  }
  return r;
}

template <typename Reader>
void ReadRecord(EEP_Command* l, const std::string& utf8, Reader read) {
  char text[2048];
  Utf8ToTerminalText(utf8, text, sizeof text);
  const char* saved = IntpCursor;
  // The reader takes its input from a global cursor, which points into the local buffer only
  // during the call. It must be put back before the return, or it would point at dead stack
  // memory.
  IntpCursor = text;
  read(l);
  IntpCursor = saved;
}

void AfterChange() {
  PageDesign_View().RefreshCommandsGrid(0x05);
  PendingDisplayPage = CurrentPageNr;
}

}  // namespace

std::vector<CommandGridRow> CommandsGridRows(int page, bool showAll) {
  std::vector<CommandGridRow> rows;
  if (PageDesign_ValidPage(page)) {
    for (int k = 0; k < MAX_COMMANDS_PER_PAGE && k < TerminalConstants.max_commands_per_page; ++k) {
      const EEP_Command& l = *APPL_GetPageLine(page, k);
      if (l.type == LINE_COMMAND || showAll) rows.push_back(RowOf(l, k));
    }
  }
  // The placeholder row has no number, so NumberOf gives -1 and the edit handlers ignore it.
  if (rows.empty()) rows.push_back({});
  return rows;
}

// Outside show-all mode the slot must also hold a command now, because the page may have changed
// since the rows were listed.
int GetCurrentCommandLine(const CommandGridRow& row, bool showAll) {
  int line = NumberOf(row.nr);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return -1;
  if (!showAll && APPL_GetPageLine(CurrentPageNr, line)->type != LINE_COMMAND) return -1;
  return line;
}

// The row argument serves only the warning; the slot comes from the number cell. A 0 covers a
// refused row as well as an unchanged one, and only a refusal text tells them apart.
int ApplyCommandGridRow(int row, const CommandGridRow& cells, bool showAll, std::string* refusal) {
  int line = NumberOf(cells.nr);
  if (line < 0) {
    LogMessage(kWarningLevel, TranslateString("Error#%d: Illegal string grid index (%d)"), 701, row);
    return 0;
  }
  if (line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return 0;
  EEP_Command* l = APPL_GetPageLine(CurrentPageNr, line);
  // Without show-all the type cell is ignored, and the row is taken as a command whatever the slot
  // held.
  std::string type = showAll ? cells.type : "cmd";
  if (type.empty()) return 0;
  EEP_Command updated = *l;
  switch (type[0]) {
    case 'c':
      // A slot of another type is cleared first, so that no bytes of its old record stay behind
      // the command. An existing command keeps its other fields.
      if (updated.type != LINE_COMMAND) std::memset(&updated, 0, sizeof updated);
      updated.type = LINE_COMMAND;
      {
        // A command longer than its line is refused whole: a cut would run half a command.
        std::string whole(cells.text.size() + 1, '\0');
        Utf8ToTerminalText(cells.text, whole.data(), whole.size());
        // The length is counted after conversion to the terminal's character set, as that is what
        // the slot stores. One byte of room is kept for the closing zero.
        const size_t length = std::strlen(whole.c_str()), room = sizeof updated.u.cmd.text - 1;
        const std::string broken =
            OneLineRefusal("Command", cells.text, l->type == LINE_COMMAND ? TerminalTextToUtf8(l->u.cmd.text, room) : std::string());
        if (!broken.empty()) {
          if (refusal) *refusal = broken;
          return 0;
        }
        if (length > room) {
          if (refusal)
            *refusal = LengthRefusalText("Command", length, room,
                                         l->type == LINE_COMMAND ? TerminalTextToUtf8(l->u.cmd.text, room) : std::string());
          return 0;
        }
      }
      Utf8ToTerminalText(cells.text, updated.u.cmd.text, sizeof updated.u.cmd.text);
      break;
    case 'd':
      APPL_InitDisplayLine(&updated);
      ReadRecord(&updated, cells.text, APPL_ReadDisplayLine);
      updated.type = LINE_DISPLAY;
      break;
    case 'e':
      std::memset(&updated, 0, sizeof updated);
      updated.type = LINE_EVENT;
      ReadRecord(&updated, cells.text, APPL_ReadEventDef);
      // Set again after the reader, so the slot's type does not depend on what the reader leaves
      // there.
      updated.type = LINE_EVENT;
      break;
    default:
      return 0;
  }
  PendingDisplayPage = CurrentPageNr;
  if (std::memcmp(&updated, l, sizeof updated) == 0) return 0;
  // The undo push must come before the assignment, while the page still holds the old line. The
  // key differs for each line.
  PageUndo_Push(CurrentPageNr, PAGE_UNDO_KEY_COMMAND_ROW + uint32_t(line));
  *l = updated;
  return 1;
}

int CommandsGrid_SetEditText(int row, const CommandGridRow& cells, bool showAll, std::string* refusal) {
  // Rows without a number are left out here, so typing in the placeholder row does not log the
  // index warning.
  if (ChangeSuppressCount > 0 || NumberOf(cells.nr) < 0) return 0;
  int changed = ApplyCommandGridRow(row, cells, showAll, refusal);
  if (changed) MarkProgramModified();
  return changed;
}

std::string CommandsGrid_EndEdit(int row, const CommandGridRow& cells, bool showAll, const EEP_Command* atStart) {
  const int line = NumberOf(cells.nr);
  if (ChangeSuppressCount > 0 || line < 0 || line >= MAX_COMMANDS_PER_PAGE || !PageDesign_ValidPage(CurrentPageNr)) return {};
  std::string why;
  // Applies the row once more to learn whether its final text is refused, since the result of
  // earlier keystrokes is not kept.
  ApplyCommandGridRow(row, cells, showAll, &why);
  if (why.empty()) return {};
  EEP_Command* l = APPL_GetPageLine(CurrentPageNr, line);
  // With a null atStart the slot keeps what the earlier keystrokes stored.
  if (atStart && std::memcmp(l, atStart, sizeof *l) != 0) {
    *l = *atStart;
    PendingDisplayPage = CurrentPageNr;
    MarkProgramModified();
  }
  LogMessage(kWarningLevel, "%s", why.c_str());
  return why;
}

void CommandsGrid_RowMoved(std::vector<CommandGridRow>& rows, int from, int to, bool showAll) {
  int n = static_cast<int>(rows.size());
  if (ChangeSuppressCount > 0 || from < 1 || to < 1 || from > n || to > n || from == to) return;
  std::string moved = rows[to - 1].nr;
  if (from < to)
    for (int r = to; r > from; --r) rows[r - 1].nr = rows[r - 2].nr;
  else
    for (int r = to; r < from; ++r) rows[r - 1].nr = rows[r].nr;
  rows[from - 1].nr = moved;
  bool changed = false;
  int lo = from < to ? from : to, hi = from < to ? to : from;
  for (int r = lo; r <= hi; ++r) changed |= ApplyCommandGridRow(r, rows[r - 1], showAll) != 0;
  if (changed) MarkProgramModified();
}

int InsertCommandLine(int line, bool fromBuffer, bool showAll) {
  int type = LINE_COMMAND;
  // In show-all mode a new or pasted line takes the type copied last; otherwise it is a command.
  if (showAll && LineBuffer.lastType >= LINE_DISPLAY && LineBuffer.lastType <= LINE_EVENT) type = LineBuffer.lastType;
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) line = 0;
  const EEP_Command* source = fromBuffer ? &LineBuffer.slot[type - 1] : nullptr;
  if (!InsertPageLine(line, type, source)) return 0;
  AfterChange();
  return 1;
}

int DeleteCommandLine(int line, bool showAll) {
  if (ChangeSuppressCount > 0) {
    LogMessage(kWarningLevel, "%s", TranslateString("Problem: Cannot modify during update."));
    return 0;
  }
  // A negative line becomes an empty number cell, so one check refuses both a missing row and a
  // line of the wrong type.
  if (GetCurrentCommandLine({line >= 0 ? std::to_string(line) : std::string(), {}, {}}, showAll) < 0) {
    LogMessage(kWarningLevel, "%s", TranslateString("Error: Current line is no \"command\" line."));
    return 0;
  }
  if (!DeletePageLine(line, showAll ? 254 : LINE_COMMAND, 1)) return 0;
  AfterChange();
  return 1;
}

int CopyCommandLine(int line, bool showAll) {
  if (ChangeSuppressCount > 0) return 0;
  if (GetCurrentCommandLine({line >= 0 ? std::to_string(line) : std::string(), {}, {}}, showAll) < 0) return 0;
  const EEP_Command& l = *APPL_GetPageLine(CurrentPageNr, line);
  // This range check must precede the next line, which uses the type as an index: a free slot
  // would index outside the buffer.
  if (l.type < LINE_DISPLAY || l.type > LINE_EVENT) return 0;
  LineBuffer.slot[l.type - 1] = l;
  LineBuffer.lastType = l.type;
  return 1;
}

int RowShowingLine(const std::vector<CommandGridRow>& rows, int line) {
  // Testing line >= 0 keeps -1 from matching rows without a number, which NumberOf also reads as
  // -1.
  for (size_t r = 0; r < rows.size(); ++r)
    if (line >= 0 && NumberOf(rows[r].nr) == line) return static_cast<int>(r) + 1;
  return 1;
}

int SortDisplayLinesByY() {
  if (!SortPageLines(CurrentPageNr, LINE_DISPLAY)) return 0;
  SelectCurrentPage(CurrentPageNr, 1);
  PendingDisplayPage = CurrentPageNr;
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  return 1;
}

// Writes no line itself, because edits reach their slots while they are typed.
void ApplyCommandDefs() {
  if (!PageDesign_ValidPage(CurrentPageNr)) return;
  KeepUndoCopyOfCurrentPage();
  MarkProgramModified();
  UpdateRequestFlags |= UPD_PAGE_CONTENTS;
  RefreshAllTabs(0x77);
}
