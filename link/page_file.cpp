/*
 * Reads a program file byte by byte, joins the bytes to lines and feeds each record line to
 * RecordLine, which builds one page at a time in the static working page. LoadPageFromFile copies
 * that page out while it is the wanted one, and hands over the password record at the end.
 * CheckProgramFilePassword uses the same reader to get just the password and then decides whether
 * the file may be loaded. The line reader borrows the interpreter's IntpCursor and keeps its state
 * in static objects, so two reads must not overlap.
 */
#include "link/page_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/host_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "link/transfer_host.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/log_call.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_check.h"
#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/page_state.h"

namespace {
// Holds the page being read. A new page record blanks it, and the following lines fill it in.
DisplayPage working;

// State carried from line to line. A page of -1 means that no page record has come yet, so
// display, command and event records are skipped. The key is 0 for a file in plain text.
struct Reader {
  int page = -1, lineIndex = -1, eventIndex = 0;
  char kind = 0;
  uint16_t key = 0;
  FilePasswordInfo password{};
  PageGalleryInfo* gallery = nullptr;
};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// "pi.flags = n" and "pi.descrN = text".
void GalleryLine(Reader& r, const char* line) {
  if (!r.gallery) return;
  const char* p = line + 2;
  if (StartsWith(p, ".flags")) {
    p += 6;
    while (*p == ' ') ++p;
    if (*p != '=') return;
    r.gallery->flags = uint32_t(std::atol(p + 1));
  } else if (StartsWith(p, ".descr") && p[6] >= '0' && p[6] <= '4') {
    // The digit 0 to 4 was tested before, so n fits the five descriptions.
    int n = p[6] - '0';
    p += 7;
    while (*p == ' ') ++p;
    if (*p != '=') return;
    ++p;
    while (*p == ' ') ++p;
    char text[81] = {};
    ReadNameOrQuoted(&p, text, 80);
    std::snprintf(r.gallery->descr[n], sizeof r.gallery->descr[n], "%s", text);
  }
}

// Takes one line as a record named by its first letter. A blank in front continues the previous
// record, a '$' begins another one of the same kind. For lines starting with D, '$' and a blank,
// the display line index runs 0, 1, 1.
void RecordLine(Reader& r, char* line) {
  // Gallery lines are tested before the unscrambling, so they are recognised in plain text even in
  // a file with a key.
  if (StartsWith(line, "pi")) {
    GalleryLine(r, line);
    return;
  }
  if (r.key && line[0]) UnscrambleTextLine(line, line, 4096, r.key);
  char first = line[0];
  bool continuation = first == ' ' || first == '$';
  bool sameKindNewRecord = first == '$';
  char kind = continuation ? r.kind : first;
  // Kinds that are not known are remembered too, so their continuation lines are skipped with them
  // instead of being added to an older record.
  if (!continuation) r.kind = kind;
  const char* saved = IntpCursor;
  IntpCursor = line[0] ? line + 1 : line;
  bool newRecord = !continuation || sameKindNewRecord;
  switch (kind) {
    case 'P':
    case 'p':
      // Password and hint share their first letter with page records, so they must be tried first;
      // otherwise each would open a page. A second letter i, seen after unscrambling, opens none
      // either.
      if (INTP_AcceptText("assword1=")) {
        INTP_ReadNameOrString(r.password.Password1, PWD_MAX_LENGTH);
      } else if (INTP_AcceptText("wdHint1=")) {
        INTP_ReadNameOrString(r.password.PwdHint1, PWD_MAX_LENGTH);
      } else if (*IntpCursor == 'i') {
      } else if (newRecord) {
        // The number written in the file is read past and dropped: pages are numbered by their
        // order, beginning at 0.
        if (std::isdigit(static_cast<unsigned char>(*IntpCursor))) INTP_ReadInt(0);
        r.page = r.page + 1 < 0 ? 0 : r.page + 1;
        working.header = Page_Header{};
        for (KlvCommand& l : working.lines) l = KlvCommand{};
        r.lineIndex = -1;
        // Display and command lines fill the page from the top, events from the end downwards.
        // Each event lowers the index before use, so with 40 lines per page the first event goes
        // to 39 and the next to 38.
        r.eventIndex = TerminalConstants.max_commands_per_page;
        APPL_ReadPageHeader(&working.header, r.page);
      }
      break;
    case 'D':
    case 'd':
      // The index also moves on past the end of the array; such lines are counted but not stored.
      if (newRecord) ++r.lineIndex;
      if (r.page >= 0 && r.lineIndex >= 0 && r.lineIndex < MAX_COMMANDS_PER_PAGE) {
        // Only a new record is reset. On a continuation line a reset would wipe what the record's
        // earlier lines have set.
        if (newRecord) APPL_InitDisplayLine(&working.lines[r.lineIndex].cmd);
        APPL_ReadDisplayLine(&working.lines[r.lineIndex].cmd);
      }
      break;
    case 'G':
    case 'g':
      if (newRecord) ++r.lineIndex;
      if (r.page >= 0 && r.lineIndex >= 0 && r.lineIndex < MAX_COMMANDS_PER_PAGE)
        APPL_ReadCommandLine(&working.lines[r.lineIndex].cmd);
      break;
    case 'E':
    case 'e':
      // The key applies from the next line on, since this line has already passed the unscrambling
      // above.
      if (INTP_AcceptText("ncryption=")) {
        r.key = APPL_FileKeyOfHeader(IntpCursor);   // the key the application reader takes
        r.password.Encryption = int16_t(r.key);
      } else if (r.page >= 0) {
        if (newRecord) --r.eventIndex;
        if (r.eventIndex >= 0 && r.eventIndex < MAX_COMMANDS_PER_PAGE) {
          if (newRecord) APPL_InitEventDef(&working.lines[r.eventIndex].cmd);
          APPL_ReadEventDef(&working.lines[r.eventIndex].cmd);
        }
      }
      break;
    default: break;
  }
  // The cursor must not stay in the line buffer, which the next line overwrites.
  IntpCursor = saved;
}
}  // namespace

// The outputs are blanked before anything can fail, and each of them may be null. With -2 the page
// and gallery may already hold something, so they count only when the result is 0 or more.
int LoadPageFromFile(const char* path, int wantedPage, DisplayPage* pageOut, FilePasswordInfo* password,
                     PageGalleryInfo* gallery) {
  working = DisplayPage{};
  if (pageOut) *pageOut = working;
  if (password) *password = FilePasswordInfo{};
  if (gallery) *gallery = PageGalleryInfo{};
  if (!path) return -1;
  // Only a regular file is read: a FIFO, device or folder is refused at once, never waited on.
  std::string why;
  FILE* f = Plat_FileOpenRegular(Plat_NativePath(path).c_str(), PLAT_CAP_APP_FILE, &why);
  if (!f) {
    LogMessage(LOG_WARNING, "Cannot read the program file: %s", why.c_str());
    return -1;
  }
  // Being static, the reader still holds the last file's key and page number and has to be reset
  // for each call.
  static Reader r;
  r = Reader{};
  r.gallery = gallery;
  static char line[4097];
  int length = 0;
  bool inScript = false;
  unsigned char block[1024];
  size_t got;
  ControlBytes controls;   // dropped as the loader drops them; too many mean no program file
  // A line ends at CR or LF, so that files with either line end (or both) read alike; the empty
  // line between CR and LF means nothing. A TAB is dropped as the loader drops it outside the script.
  auto endLine = [&]() {
    line[length] = 0;
    length = 0;
    if (!line[0]) return;
    if (inScript) {
      // The script's own lines are no records: one starting with "p" is no page.
      if (r.key) UnscrambleTextLine(line, line, 4096, r.key);
      if (StartsWith(line, "\\___end_script___")) inScript = false;
      return;
    }
    // RecordLine unscrambles the line in place, so the begin marker can be compared in plain text
    // only after this call.
    RecordLine(r, line);
    if (StartsWith(line, "\\___begin_script___")) inScript = true;
    // The copy is repeated after each record of the wanted page, so the last one is complete. It
    // stops by itself when the next page record raises r.page.
    if (pageOut && r.page == wantedPage && wantedPage >= 0) *pageOut = working;
  };
  do {
    got = std::fread(block, 1, sizeof block, f);
    for (size_t i = 0; i < got; ++i) {
      unsigned char c = block[i];
      // Each byte is shown to the control check before it is sorted out, including those the
      // reader drops.
      controls.Take(c);
      if (c >= 32) {
        // Characters beyond 4096 are dropped up to the line end, which leaves room for the
        // terminator.
        if (length < 4096) line[length++] = char(c);
      } else if (c == 13 || c == 10) {
        endLine();
      }
    }
  } while (got == sizeof block);
  std::fclose(f);
  if (password) *password = r.password;
  // The reader is static and would keep the password after the return.
  std::memset(&r.password, 0, sizeof r.password);
  std::string notText = controls.Verdict();
  if (!notText.empty()) {
    if (password) *password = FilePasswordInfo{};
    LogMessage(LOG_WARNING, "\"%s\" is no program file: %s", path, notText.c_str());
    return -2;
  }
  return r.page + 1;
}

// Results above 0 allow loading: 1 no password in the file, 2 the known or remembered one fits, 3
// the user entered the right one. 0 means the file could not be read, -1 that the user gave none,
// -2 that it was wrong.
int CheckProgramFilePassword(const char* path, const char* knownPassword) {
  FilePasswordInfo info{};
  if (LoadPageFromFile(path, 0, nullptr, &info, nullptr) < 0) return 0;
  // The outcomes below set result and do not return, so the clearing of the buffers at the end is
  // reached by each of them.
  int result;
  if (!info.Password1[0]) {
    result = 1;
  } else if ((knownPassword && knownPassword[0] && PWD_Equal(info.Password1, knownPassword)) ||
             (SIM_RememberedFilePassword()[0] && PWD_Equal(info.Password1, SIM_RememberedFilePassword()))) {
    result = 2;
  } else {
    char entry[PWD_MAX_LENGTH + 2] = {};
    char hint[PWD_MAX_LENGTH + 2] = {};
    std::snprintf(hint, sizeof hint, "%s", info.PwdHint1);
    int remember = 0;
    if (!AskPassword(TranslateHostText("Enter password to load the file"), &remember, entry, hint)) {
      LogMessage(LOG_WARNING, "\"%s\" is protected by a password: not loaded without it", path);
      result = -1;
    } else if (!PWD_Equal(entry, info.Password1)) {
      bool german = SimHostService.languageCode && SimHostService.languageCode() == 49;
      // Host services are optional, so each one is tested before the call.
      if (SimHostService.beep) {
        SimHostService.beep(0);
        SimHostService.beep(1);
      }
      if (SimHostService.messageBox)
        SimHostService.messageBox(
            german ? "Bitte fragen Sie den Autor der Datei\r\n  (die Sie grade laden wollen)\r\n  nach dem Passwort.\r\n\n"
                     "Falls Sie NICHT die Berechtigung zum\r\n  Verwenden oder Bearbeiten der Datei\r\n  haben:\r\n"
                     "  VERSUCHEN SIE NICHT NOCHMAL,\r\n  DIE DATEI ZU LADEN !\r\n"
                   : "Please ask the author of the file\r\n  which you were trying to load\r\n  for the password.\r\n\n"
                     "If you are NOT authorized to use\r\n  or modify the terminal application :\r\n  DO NOT TRY THIS AGAIN !\r\n\n",
            TranslateHostText("WRONG PASSWORD !"));
      result = -2;
    } else {
      // Stored only after the comparison has succeeded, so a wrong entry does not replace a
      // remembered password.
      if (remember) SIM_SetRememberedFilePassword(entry);
      result = 3;
    }
    std::memset(entry, 0, sizeof entry);
  }
  std::memset(&info, 0, sizeof info);
  return result;
}

void SetDefaultProgramFileName(const char* programsFolder) {
  char folder[501] = {};
  std::snprintf(folder, sizeof folder, "%s", programsFolder ? programsFolder : "");
  size_t n = std::strlen(folder);
  // One separator at the end is removed, as the format below adds its own.
  if (n && (folder[n - 1] == '\\' || folder[n - 1] == '/')) folder[n - 1] = 0;
  char name[520];
  std::snprintf(name, sizeof name, "%s\\unnamed.rxb", folder);
  APPL_SetCurrentFileName(name);
}
