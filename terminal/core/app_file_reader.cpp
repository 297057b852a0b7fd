#include "terminal/core/app_file_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/host/candb_table.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_check.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_records.h"
#include "terminal/core/var_update.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_host.h"
#include "terminal/system/bios.h"

ProgFileImportCallback TransferPasswordCallback = SIM_PasswordCallback;

namespace {
constexpr int kLineMax = APPL_LINE_MAX;

struct ImportState {
  int kind;
  int varsRead;
  int page;
  int autoNumber;
  int lineIndex;
  int eventIndex;
  int globalEventsRead;
  int iconRow;
  int fontSlot;
  int32_t fontExpected;
  int32_t fontReceived;
  int fontsFreed;
  int announced;
  int scriptSeen;
  int fontRefErrors;
  int inScript;
  int fromPcFile;   // a "DateTime=" line of a PC file does not set the clock
  int scriptLine;          // lines of the script read so far
  int droppedScriptLines;  // script lines too long to keep
  int scriptFull;          // the script source took no more: later script lines are dropped
  int fontsShort;          // fonts of a fonts reception that ended before their size had come
  int foreignLines;        // lines of a fonts reception that were no font lines (not taken)
};
ImportState st = {0, 0, -1, 0, -1, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int PagesInUse();
void AppendScriptLine(const char* text, int length);

// Records an import drops or cuts at a limit of the tables: counted per kind, and told once per
// kind (with the limit and the count) when the import finishes, so nothing is lost without a word.
enum LimitKind {
  kVariablesDropped, kPagesDropped, kPageContentDropped, kDisplayLinesDropped, kCommandLinesDropped,
  kPageEventsDropped, kGlobalEventsDropped, kTextLinesDropped, kFontsDropped, kFileRefsDropped, kLinesCut,
  kScriptLinesDropped, kControlBytesDropped, kLimitKinds
};
struct TextCut {
  int kind;   // the line kind whose record held the text
  int room;
  int count;
};
struct LoadLimits {
  int dropped[kLimitKinds];
  TextCut cuts[24];
  int cutKinds;
  long firstControlAt;   // offset in the file and value of the first control byte dropped
  int firstControl;
  std::string cutLine;      // the last line of a file that ends inside it (a quote open, no line end)
  std::string unendedLine;  // a last line without its line end that was taken (it may be cut)
};
LoadLimits limits;
std::vector<std::string> loadReport;
std::string lastLoadError;

void Count(LimitKind kind, int n = 1) { limits.dropped[kind] += n; }

// A line of the script section into the script source. Once the source is full, the rest of the
// script is dropped as a whole (a line that would still fit after a dropped one would make another
// program), counted, and marked at its first line, so that the script does not compile without it.
void AppendScriptLine(const char* text, int length) {
  if (!st.scriptFull && STOR_AppendScript(text, length)) return;
  if (!st.scriptFull) STOR_NoteScriptLoss(STOR_LOSS_TAIL_DROPPED, st.scriptLine - 1);
  st.scriptFull = 1;
  Count(kScriptLinesDropped);
}

// The script line just read was longer than a line keeps: what is kept of it stays in its place
// (the later lines keep their numbers), and the script is refused when it is compiled.
void NoteScriptLineCut() {
  int line = st.scriptLine - 1;
  LogMessage(LOG_WARNING, "script line %d longer than %d characters cut", line, kLineMax);
  ++st.droppedScriptLines;
  STOR_NoteScriptLoss(STOR_LOSS_LINE_CUT, line);
}

void NoteTextCut(int room) {
  int kind = st.inScript ? '\\' : st.kind;
  for (int i = 0; i < limits.cutKinds; ++i)
    if (limits.cuts[i].kind == kind && limits.cuts[i].room == room) {
      ++limits.cuts[i].count;
      return;
    }
  if (limits.cutKinds < int(sizeof limits.cuts / sizeof limits.cuts[0]))
    limits.cuts[limits.cutKinds++] = TextCut{kind, room, 1};
}

const char* TextKindName(int kind) {
  switch (kind) {
    case 'D': return "Description";
    case 'P': return "password or hint";
    case 'c': case 'C': return "channel texts";
    case 'e': return "event texts";
    case 'p': return "page texts";
    case 'd': return "display-line texts";
    case 'g': case 'G': return "command-line texts";
    case 's': case 'S': return "text-array texts";
    case 'i': case 'I': return "icon texts";
    case 'f': case 'F': return "user-font names";
    case 'a': return "file-reference names";
    case 'm': case 'M': return "CAN database texts";
    case 't': return "terminal-setting texts";
    case 'v': case 'V': return "variable texts";
    default: return "texts";
  }
}

// One line per kind that lost something, into the log (warning) and the report of the load.
void ReportLoadLimits() {
  loadReport.clear();
  char line[200];
  auto tell = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    LogMessage(LOG_WARNING, "%s", line);
    loadReport.emplace_back(line);
  };
  const int* d = limits.dropped;
  if (d[kVariablesDropped])
    tell("Load: variable definitions beyond %d dropped: %d", MAX_NR_OF_VARIABLES, d[kVariablesDropped]);
  if (d[kPagesDropped])
    tell("Load: pages beyond nr_display_pages=%d dropped: %d, with %d lines and events", PagesInUse(),
         d[kPagesDropped], d[kPageContentDropped]);
  if (d[kDisplayLinesDropped])
    tell("Load: display lines beyond %d on a page dropped: %d", MAX_COMMANDS_PER_PAGE, d[kDisplayLinesDropped]);
  if (d[kCommandLinesDropped])
    tell("Load: command lines beyond %d on a page dropped: %d", MAX_COMMANDS_PER_PAGE, d[kCommandLinesDropped]);
  if (d[kPageEventsDropped])
    tell("Load: page events beyond %d on a page dropped: %d", MAX_COMMANDS_PER_PAGE, d[kPageEventsDropped]);
  if (d[kGlobalEventsDropped])
    tell("Load: global events beyond %d dropped: %d", MAX_GLOBAL_EVENT_DEFS, d[kGlobalEventsDropped]);
  if (d[kTextLinesDropped])
    tell("Load: text-array lines beyond nr_text_lines=%d dropped: %d", int(APPL_GeneralSettings().nr_text_lines),
         d[kTextLinesDropped]);
  if (d[kFontsDropped]) tell("Load: user fonts beyond slot %d dropped: %d", MAX_USER_FONTS - 1, d[kFontsDropped]);
  if (d[kFileRefsDropped]) tell("Load: file references beyond %d dropped: %d", MAX_FILE_REFS, d[kFileRefsDropped]);
  if (d[kLinesCut]) tell("Load: lines longer than %d characters cut: %d", kLineMax, d[kLinesCut]);
  if (d[kControlBytesDropped])
    tell("Load: control bytes dropped: %d (the first, %d, at byte %ld)", d[kControlBytesDropped],
         limits.firstControl, limits.firstControlAt);
  if (d[kScriptLinesDropped])
    tell("Load: script lines beyond %d KB of script text dropped: %d", (STOR_SCRIPT_BUFFER_SIZE - 4) / 1024, d[kScriptLinesDropped]);
  for (int i = 0; i < limits.cutKinds; ++i)
    tell("Load: %s longer than %d characters cut: %d", TextKindName(limits.cuts[i].kind), limits.cuts[i].room,
         limits.cuts[i].count);
  if (!limits.cutLine.empty())
    tell("Load: the file ends inside a line (it was cut there), not taken: %.60s", limits.cutLine.c_str());
  if (!limits.unendedLine.empty())
    tell("Load: the file ends without a line end after its last line (it may have been cut there), taken: %.60s",
         limits.unendedLine.c_str());
  if (!limits.cutLine.empty() || !limits.unendedLine.empty()) {
    const int pages = PagesInUse(), came = APPL_UsedPageCount();
    if (came < pages) tell("Load: the cut file gave %d of the %d pages that nr_display_pages announces", came, pages);
  }
}

uint16_t fileKey;
IconHeader iconHeaderBuf;
char hardwareProfile[44];
int applicationLoaded;
int ramOnly;
std::atomic<uint32_t> generation{0};
std::string fileOfApplication;   // see APPL_FileOfApplication

int PagesInUse() {
  int n = APPL_GeneralSettings().nr_display_pages;
  return n < 0 ? 0 : n > MAX_DISPLAY_PAGES_WOS ? MAX_DISPLAY_PAGES_WOS : n;
}

void Announce(int verbose, int kind, const char* text) {
  if (!verbose || st.announced == kind) return;
  st.announced = kind;
  LCD_Printf("%s", text);
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

int CallBack(ProgFileImportCallback callback, int kind, const char* text, int flags) {
  if (!callback) return 1;
  ProgFileImportInfo info{kind, kind == 1 ? fileKey : 0, text, flags};
  return callback(&info);
}

// A header text is a quoted string written with the record escapes.
void ReadHeaderText(char* dest, int len) {
  INTP_SkipSpaces();
  REC_ReadStringValue(dest, len);
}

int ImportHeader(int flags, ProgFileImportCallback callback) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  --IntpCursor;   // the keys are compared with their first letter
  if (INTP_AcceptText("DateTime=")) {
    if (st.fromPcFile) return 1;
    int y, mo, d, h, mi, s = 0;
    int n = std::sscanf(IntpCursor, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (n >= 5 && y > 1900 && y < 3000 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 &&
        mi < 60 && s >= 0 && s < 60) {
      BIOS_Clock.year = uint16_t(y);
      BIOS_Clock.month = uint8_t(mo);
      BIOS_Clock.day = uint8_t(d);
      BIOS_Clock.hour = uint8_t(h);
      BIOS_Clock.minute = uint8_t(mi);
      BIOS_Clock.second = uint8_t(s);
    }
    return 1;
  }
  if (INTP_AcceptText("Description=")) {
    ReadHeaderText(gs.Description, 80);
    return 1;
  }
  if (INTP_AcceptText("Encryption=")) {
    fileKey = APPL_FileKeyOfHeader(IntpCursor);
    return CallBack(callback, 1, nullptr, flags);
  }
  if (INTP_AcceptText("Password1=")) {
    ReadHeaderText(gs.Password1, PWD_MAX_LENGTH);
    return CallBack(callback, 2, gs.Password1, flags);
  }
  if (INTP_AcceptText("PwdHint1=")) {
    ReadHeaderText(gs.PwdHint1, PWD_MAX_LENGTH);
    return CallBack(callback, 3, gs.PwdHint1, flags);
  }
  return 1;
}

void ImportGlobalEvent(bool newLine) {
  int index = newLine ? st.globalEventsRead : st.globalEventsRead - 1;
  if (index < 0 || index >= MAX_GLOBAL_EVENT_DEFS) {
    if (newLine && index >= MAX_GLOBAL_EVENT_DEFS) {
      Count(kGlobalEventsDropped);
      ++st.globalEventsRead;
    }
    return;
  }
  EEP_Command* ev = APPL_GetGlobalEvent(index);
  if (!ev) return;
  if (newLine) {
    if (index >= TerminalConstants.max_global_events)
      LogMessage(127, "Too many global events in file (%d).", index);
    APPL_InitEventDef(ev);
    ++st.globalEventsRead;
  }
  APPL_ReadEventDef(ev);
}

void ImportPageEvent(bool newLine) {
  if (newLine) --st.eventIndex;
  if (newLine && st.page >= PagesInUse()) Count(kPageContentDropped);
  else if (newLine && st.eventIndex < 0) Count(kPageEventsDropped);
  if (st.page >= PagesInUse() || st.eventIndex < 0 || st.eventIndex >= MAX_COMMANDS_PER_PAGE) return;
  EEP_Command* slot = APPL_GetPageLine(st.page, st.eventIndex);
  if (!slot) return;
  if (newLine) APPL_InitEventDef(slot);
  APPL_ReadEventDef(slot);
  if (newLine && (st.eventIndex >= TerminalConstants.max_commands_per_page || st.eventIndex < st.lineIndex))
    LogMessage(127, "Error: Too many event definitions on page %d.", st.page);
}

void ImportPage(int verbose) {
  int32_t& used = APPL_UsedPageCount();
  if (used < st.page + 1) used = st.page + 1;
  int page;
  if (INTP_IsDigit(uint8_t(*IntpCursor))) {
    int32_t n = INTP_ReadInt(0);
    page = st.autoNumber ? st.page + 1 : n;
  } else {
    page = st.page + 1;
    st.autoNumber = 1;
  }
  if (page < 0) page = 0;
  if (page > INT32_MAX - 1) page = INT32_MAX - 1;   // "page + 1" of the next page line stays a number
  st.page = page;
  if (used < page + 1) used = page + 1;
  if (verbose) {
    if (st.announced != 'p') LCD_Printf("\r\n Importing Pages %d", page);
    else LCD_Printf(",%d", page);
    st.announced = 'p';
  }
  if (page < PagesInUse()) {
    EEP_PageDef* p = APPL_GetPage(page);
    if (p) {
      std::memset(p, 0xFF, sizeof *p);
      APPL_ReadPageHeader(&p->header, page);
    }
  } else {
    Count(kPagesDropped);
  }
  st.lineIndex = -1;
  st.eventIndex = TerminalConstants.max_commands_per_page;
}

void ImportPageLine(bool newLine, bool display) {
  if (newLine) ++st.lineIndex;
  if (newLine && st.page >= PagesInUse()) Count(kPageContentDropped);
  else if (newLine && st.page >= 0 && st.lineIndex >= MAX_COMMANDS_PER_PAGE)
    Count(display ? kDisplayLinesDropped : kCommandLinesDropped);
  if (st.page < 0 || st.page >= PagesInUse() || st.lineIndex < 0 || st.lineIndex >= MAX_COMMANDS_PER_PAGE) return;
  EEP_Command* slot = APPL_GetPageLine(st.page, st.lineIndex);
  if (!slot) return;
  if (newLine && st.lineIndex >= TerminalConstants.max_commands_per_page)
    LogMessage(127, display ? "Too many display definitions on page %d." : "Too many command lines on page %d.",
               st.page);
  if (display) {
    if (newLine) APPL_InitDisplayLine(slot);
    APPL_ReadDisplayLine(slot);
  } else {
    APPL_ReadCommandLine(slot);
  }
}

int ImportIcon(bool newLine, int verbose) {
  int result = 1;
  if (newLine) {
    st.iconRow = -1;
    INTP_ReadInt(0);
    APPL_ReadIconHeader(&iconHeaderBuf);
    char name[sizeof iconHeaderBuf.name + 1];
    std::memcpy(name, iconHeaderBuf.name, sizeof iconHeaderBuf.name);
    name[sizeof iconHeaderBuf.name] = 0;
    if (verbose) LCD_Printf("\r Icon \"%s\"", name);
    if (AllocateIcon(&iconHeaderBuf) == 1) {
      st.iconRow = 0;
    } else {
      LogMessage(127, "Import-Error: Cannot allocate Icon \"%s\".", name);
      if (verbose) LCD_Printf(" ERROR (code %c)", 'A');
      result = 2;
    }
    return result;
  }
  if (*IntpCursor != '$' || st.iconRow < 0) return 1;
  int count = STOR_GetIconCount();
  if (count <= 0 || !FindIconByIndex(count - 1)) return 1;
  IconHeader* icon = STOR_CurrentIconNode();
  if (!icon) return 1;
  APPL_ReadIconRow(icon, st.iconRow);
  if (++st.iconRow >= icon->height) st.iconRow = -1;
  return 1;
}

void ImportFontHeader() {
  INTP_SkipSpaces();
  if (!INTP_AcceptText("ufont")) return;
  if (!st.fontsFreed) {
    STOR_FreeUserFonts();
    st.fontsFreed = 1;
  } else {
    if (st.fontSlot >= 0 && st.fontExpected > st.fontReceived) ++st.fontsShort;
    FinishUserFontImport();
  }
  int slot = *IntpCursor ? *IntpCursor++ - '0' : -1;
  st.fontSlot = slot;
  st.fontReceived = 0;
  st.fontExpected = 0;
  if (slot >= MAX_USER_FONTS) Count(kFontsDropped);
  if (slot < 0 || slot >= MAX_USER_FONTS) return;
  INTP_SkipSpaces();
  INTP_AcceptChar('=');
  char name[9] = {};
  INTP_SkipSpaces();
  REC_ReadStringValue(name, 8);
  INTP_SkipSpaces();
  if (!INTP_AcceptText("size=")) return;
  int32_t size = INTP_ReadInt(0);
  if (size <= 0) return;
  LCD_Printf("\r\n  Font #%d: \"%s\" , %ld byte", slot + 10, name, long(size));
  if (STOR_AllocUserFont(slot, size, name)) {
    st.fontExpected = size;
  } else {
    LogMessage(127, "Import-Error: Cannot allocate FONT \"%s\".", name);
  }
}

void ImportFontData() {
  if (st.fontSlot < 0 || st.fontExpected <= st.fontReceived) return;
  uint8_t bytes[256];
  int n = REC_ReadHexBytes(bytes, 256);
  if (n <= 0 || st.fontReceived + n > st.fontExpected) return;
  if (!STOR_WriteUserFont(st.fontSlot, st.fontReceived, n, bytes)) {
    LogMessage(127, "Import-Error: Cannot write FONT data.");
    return;
  }
  st.fontReceived += n;
  if (st.fontReceived >= st.fontExpected) {
    FinishUserFontImport();
  }
}

int ImportByKind(bool newLine, int verbose, int flags, ProgFileImportCallback callback) {
  (void)flags;
  (void)callback;
  switch (st.kind) {
    case ';': return 0;
    case 'c':
    case 'C': {
      Announce(verbose, 'c', "\r\n Importing Channel Def's.");
      int32_t n = INTP_ReadInt(0);
      if (n >= 0 && n < MAX_SDO_CLIENT_CHNLS) APPL_ReadSdoChannel(APPL_GetSdoChannel(n));
      else if (n >= 10 && n < 10 + MAX_PDO_CHANNELS) APPL_ReadPdoChannel(APPL_GetPdoChannel(n - 10));
      return 1;
    }
    case 'e':
      if (st.page < 0) {
        Announce(verbose, 'e', "\r\n Importing Global Events.");
        ImportGlobalEvent(newLine);
      } else {
        ImportPageEvent(newLine);
      }
      return 1;
    case 'p':
      if (newLine) ImportPage(verbose);
      return 1;
    case 'd':
      ImportPageLine(newLine, true);
      return 1;
    case 'g':
    case 'G':
      ImportPageLine(newLine, false);
      return 1;
    case 's':
    case 'S': {
      Announce(verbose, 's', "\r\n Importing Text Array.");
      int32_t n = INTP_ReadInt(0);
      TextLine& line = APPL_CurrentTextLine();
      line.ur = -1;
      std::memset(line.text, 0, sizeof line.text);
      APPL_ReadTextLine(&line);
      if (n >= 0 && !(n < 0x10000 && STOR_StoreTextLine(n))) Count(kTextLinesDropped);
      return 1;
    }
    case 'i':
    case 'I':
      Announce(verbose, 'i', "\r\n Importing Icon Def's.");
      return ImportIcon(newLine, verbose);
    case 'f':
      Announce(verbose, 'f', "\r\n Importing user-defined font(s)..");
      if (newLine && !ReadUserFontRef()) ++st.fontRefErrors;
      return 1;
    case 'F':
      Announce(verbose, 'f', "\r\n Importing user-defined font(s)..");
      if (newLine) ImportFontHeader();
      else ImportFontData();
      return 1;
    case 'a':
      Announce(verbose, 'a', "\r\n Importing audio- and other file REFERENCES..");
      if (newLine) ReadFileReference();
      return 1;
    case 'm':
    case 'M':
      if (INTP_AcceptText("h")) {
        Announce(verbose, 'h', "\r\n Importing database file history.");
        APPL_ReadImportHistory();
      } else if (INTP_AcceptText("s")) {
        Announce(verbose, 'm', "\r\n Importing Message/Signal database.");
        CANdb_ImportSignalRecord(IntpCursor);
      }
      return 1;
    case 'o':
    case 'O': return 1;
    case 't':
      Announce(verbose, 't', "\r\n Importing Terminal Settings.");
      if (std::strlen(IntpCursor) >= 6 && *IntpCursor == ' ') {
        INTP_SkipSpaces();
        ReadTerminalSetting();
      }
      return 1;
    case 'v':
    case 'V':
      Announce(verbose, 'v', "\r\n Importing Variables.");
      if (newLine && st.varsRead >= 0 && st.varsRead < MAX_NR_OF_VARIABLES) {
        ImportParser(VAR_GetDef(st.varsRead));
        ++st.varsRead;
      } else if (newLine) {
        Count(kVariablesDropped);
      }
      return 1;
    default: return 0;
  }
}

// Terminal-setting keys and where their values go.
enum class Rule { Always, Given, Positive, NonNegative };
enum class Width { I32, U16, U8 };
struct SettingKey {
  const char* key;
  void* target;
  Width width;
  bool nocase;
  Rule rule;
};

bool RuleAllows(Rule rule, bool given, int32_t v) {
  switch (rule) {
    case Rule::Always: return true;
    case Rule::Given: return given;
    case Rule::Positive: return given && v > 0;
    case Rule::NonNegative: return given && v >= 0;
  }
  return false;
}

// While an import runs: whether its file gave nr_display_pages. A limit of that setting is told
// only for the file's own value: the value before it (the default) is cut without a word when the
// file's max_display_pages_without_specials comes first. -1: no import runs, every cut is told.
int pagesGivenByFile = -1;

void Store(const SettingKey& k, int32_t v) {
  if (k.target == &APPL_GeneralSettings().nr_display_pages && pagesGivenByFile == 0) pagesGivenByFile = 1;
  // A value its setting cannot hold is refused with a word; the setting keeps what it had.
  const int32_t hi = k.width == Width::U16 ? 0xFFFF : k.width == Width::U8 ? 0xFF : 0;
  if (hi && (v < 0 || v > hi)) {
    const int32_t kept = k.width == Width::U16 ? *static_cast<uint16_t*>(k.target) : *static_cast<uint8_t*>(k.target);
    LogMessage(63, "Warning: 't'-token %s=%d is outside 0..%d, kept %d", k.key, int(v), int(hi), int(kept));
    return;
  }
  switch (k.width) {
    case Width::I32: *static_cast<int32_t*>(k.target) = v; break;
    case Width::U16: *static_cast<uint16_t*>(k.target) = uint16_t(v); break;
    case Width::U8: *static_cast<uint8_t*>(k.target) = uint8_t(v); break;
  }
}

struct Limit {
  int32_t* value;
  int32_t lo, hi, replacement;
  const char* name;   // null: counted without a message
};

// One constant against its range; 1 when it had to be replaced.
int ApplyLimit(const Limit& l, int verbose, int* counted) {
  int32_t v = *l.value;
  if (v >= l.lo && v <= l.hi) return 0;
  *l.value = l.replacement;
  if (!l.name) ++*counted;
  else if (verbose)
    LogMessage(63, "Warning: Parameter \"%s\" limited from %d to %d .", l.name, int(v), int(l.replacement));
  return 1;
}
}  // namespace

uint16_t& APPL_FileKey() { return fileKey; }
char* APPL_HardwareProfileName() { return hardwareProfile; }
// One software profile name: the one the target selection, the assistant and the model's constants
// set is the one the file writes and the Settings tab shows.
char* APPL_SoftwareProfileName() { return SoftwareProfileName; }
int APPL_UserFontRefErrors() { return st.fontRefErrors; }
int APPL_DroppedScriptLines() { return st.droppedScriptLines; }

int& APPL_ApplicationLoaded() { return applicationLoaded; }
uint32_t APPL_Generation() { return generation.load(); }
std::string APPL_FileOfApplication() { return fileOfApplication; }
int& APPL_RamOnly() { return ramOnly; }

int LimitTerminalConstants(int verbose) {
  TerminalConstantsRec& t = TerminalConstants;
  int counted = 0, changed = 0;
  const Limit limits[] = {
      {&t.max_sdo_client_channels, 0, 2, 2, "max_sdo_channels"},
      {&t.max_pdo_channels, 0, 4, 4, "max_pdo_channels"},
      {&t.max_nr_of_variables, 0, 255, 255, "nr_of_variables"},
      {&t.max_format_string_length, 0, 511, 511, "format_string_length"},
      {&t.max_event_string_length, 0, 128, 128, "event_string_length"},
      {&t.max_reaction_string_length, 0, 128, 128, "reaction_string_length"},
      {&t.max_commands_per_page, 0, 150, 150, "commands_per_page"},
      {&t.max_display_pages_without_specials, 0, 256, 256, "max_display_pages"},
      {&t.max_page_name_length, 0, 16, 16, nullptr},
      {&t.max_var_name_length, 0, 40, 40, nullptr},
      {&t.max_icon_name_length, 0, 40, 40, nullptr},
      {&t.max_icon_count, 0, 999, 999, nullptr},
      {&t.icons_shared, 0, INT32_MAX, 0, nullptr},
      {&t.sizeof_alloc_block, 4, 50, 16, "sizeof(mem_alloc_block)"},
      {&t.sizeof_eep_page, 0, 98504, 98504, "sizeof(display_page)"},
      {&t.sizeof_eep_icon_header, 0, 60, 60, "sizeof(icon_header)"},
      {&t.max_global_events, 0, 100, 100, "number of global events"},
  };
  for (const Limit& l : limits) changed += ApplyLimit(l, verbose, &counted);
  int32_t cmd = t.sizeof_eep_command;
  if (cmd < 0 || cmd > 652) {
    t.sizeof_eep_command = 632;
    ++changed;
    if (verbose) LogMessage(63, "Warning: Parameter \"sizeof(display_command)\" limited from %d to %d .", int(cmd), 632);
  }
  if (t.max_icon_memory_size < 0 || t.max_icon_memory_size > MAX_ICON_MEMORY_SIZE) {
    t.max_icon_memory_size = t.max_icon_memory_size < 0 ? 0 : MAX_ICON_MEMORY_SIZE;
    ++changed;
    ++counted;
  }
  struct Dim {
    int32_t* value;
    int32_t low;
    const char* name;
  } dims[] = {{&t.display_width, 128, "display width"}, {&t.display_height, 64, "display height"}};
  for (const Dim& d : dims) {
    int32_t v = *d.value;
    if (v < 16) {
      *d.value = d.low;
      ++changed;
      if (verbose) LogMessage(63, "Warning: Parameter \"%s\" limited from %d to %d .", d.name, int(v), int(d.low));
    } else if (v > 800) {
      *d.value = 800;
      ++changed;
      if (verbose) LogMessage(63, "Warning: Parameter \"%s\" limited from %d to %d .", d.name, int(v), 800);
    }
  }
  int32_t& pages = APPL_GeneralSettings().nr_display_pages;
  int32_t maxPages = t.max_display_pages_without_specials;
  for (int32_t hi : {maxPages, int32_t(MAX_DISPLAY_PAGES_WOS)}) {
    if (pages < 0 || pages > hi) {
      int32_t v = pages;
      pages = pages < 0 ? 0 : hi;
      ++changed;
      if (verbose && pagesGivenByFile != 0)
        LogMessage(63, "Warning: Parameter \"nr_display_pages\" limited from %d to %d", int(v), int(pages));
    }
  }
  if (verbose && counted) LogMessage(63, "Warning: %d other parameter(s) exceeded the tool's capability.", counted);
  return changed == 0;
}

int ReadTerminalSetting() {
  char key[41] = {};
  INTP_ReadNameOrString(key, 40);
  INTP_SkipSpaces();
  if (!INTP_AcceptChar('=')) return 0;
  bool given = true;
  int32_t value = 0;
  const char* valueStart = IntpCursor;
  char next = *IntpCursor;
  if (next == 0) {
    given = false;
    value = APPL_NO_VALUE;
  } else if (next != '"') {
    value = INTP_ReadInt(0);
  }
  TerminalConstantsRec& t = TerminalConstants;
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  UserSettingsRec& us = APPL_UserSettings();
  DisplayLightSettingsRec& ls = APPL_DisplayLightSettings();

  if (STR_CompareNoCase(key, "hardware_profile") == 0 || STR_CompareNoCase(key, "software_profile") == 0) {
    char* dest = (key[0] | 0x20) == 'h' ? hardwareProfile : SoftwareProfileName;
    std::memset(dest, 0, sizeof SoftwareProfileName);
    IntpCursor = valueStart;
    const char* save = IntpCursor;
    if (*save == '"') {
      INTP_ReadNameOrString(dest, 40);
    } else {
      // Written unquoted, and model names hold characters a plain name does not ("TM-D").
      size_t n = std::strcspn(save, ", \t\r\n");
      std::snprintf(dest, 41, "%.*s", int(n > 40 ? 40 : n), save);
    }
    return 1;
  }
  if (std::strcmp(key, "filename") == 0) {
    // Kept for writing back only; the application is always reloaded and saved at the path the
    // user opened, never at a path taken from file content.
    char name[129] = {};
    IntpCursor = valueStart;
    if (*IntpCursor == '"') INTP_ReadNameOrString(name, 128);
    std::snprintf(gs.fileName, sizeof gs.fileName, "%s", name);
    return 1;
  }
  for (int bus = 0; bus < 4; ++bus) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "can_bd%d", bus);
    std::snprintf(b, sizeof b, "can%d_baud", bus);
    if (std::strcmp(key, a) == 0 || std::strcmp(key, b) == 0) {
      if (given && value > 0xFFFF)
        LogMessage(63, "Warning: 't'-token %s=%d is outside 0..65535, kept %d", key, int(value), int(us.canBaud[bus]));
      else if (given && value > 0)
        us.canBaud[bus] = uint16_t(value == 666 ? 667 : value);
      return 1;
    }
  }
  if (std::strncmp(key, "nv_value", 8) == 0) {
    int32_t n = -1;
    if (STR_ScanInt(key + 8, &n) > 0 && n >= 0 && n < NR_OF_NV_VALUES && given) us.nv[n] = value;
    return 1;
  }
  if (std::strcmp(key, "tx_node_name") == 0) {
    std::memset(gs.tx_node_name, 0, sizeof gs.tx_node_name);
    IntpCursor = valueStart;
    if (*IntpCursor == '"') INTP_ReadNameOrString(gs.tx_node_name, 40);
    return 1;
  }

  const SettingKey keys[] = {
      {"firmware_comp_date", &t.firmware_comp_date, Width::I32, true, Rule::Always},
      {"max_sdo_client_channels", &t.max_sdo_client_channels, Width::I32, true, Rule::Given},
      {"max_pdo_channels", &t.max_pdo_channels, Width::I32, true, Rule::Given},
      {"max_nr_of_variables", &t.max_nr_of_variables, Width::I32, true, Rule::Positive},
      {"max_format_string_length", &t.max_format_string_length, Width::I32, true, Rule::Positive},
      {"max_event_string_length", &t.max_event_string_length, Width::I32, true, Rule::Positive},
      {"max_reaction_string_length", &t.max_reaction_string_length, Width::I32, true, Rule::Positive},
      {"max_global_events", &t.max_global_events, Width::I32, true, Rule::Positive},
      {"max_commands_per_page", &t.max_commands_per_page, Width::I32, true, Rule::Positive},
      {"max_display_pages_without_specials", &t.max_display_pages_without_specials, Width::I32, true, Rule::Positive},
      {"max_page_name_length", &t.max_page_name_length, Width::I32, true, Rule::Positive},
      {"max_var_name_length", &t.max_var_name_length, Width::I32, true, Rule::Positive},
      {"max_icon_name_length", &t.max_icon_name_length, Width::I32, true, Rule::Positive},
      {"max_icon_count", &t.max_icon_count, Width::I32, true, Rule::Positive},
      {"sizeof_eep_text_line", &t.sizeof_eep_text_line, Width::I32, true, Rule::Positive},
      {"icons_shared", &t.icons_shared, Width::I32, true, Rule::NonNegative},
      {"max_free_mem_kbyte", &t.max_free_mem_kbyte, Width::I32, true, Rule::NonNegative},
      {"sizeof_alloc_block", &t.sizeof_alloc_block, Width::I32, true, Rule::NonNegative},
      {"sizeof_eep_command", &t.sizeof_eep_command, Width::I32, true, Rule::NonNegative},
      {"sizeof_eep_page", &t.sizeof_eep_page, Width::I32, true, Rule::NonNegative},
      {"sizeof_eep_icon_header", &t.sizeof_eep_icon_header, Width::I32, true, Rule::NonNegative},
      {"max_icon_memory_size", &t.max_icon_memory_size, Width::I32, true, Rule::NonNegative},
      {"display_type", &t.display_type, Width::I32, true, Rule::NonNegative},
      {"max_nr_of_text_lines", &t.max_nr_of_text_lines, Width::I32, true, Rule::NonNegative},
      {"display_width", &t.display_width, Width::I32, false, Rule::Positive},
      {"display_height", &t.display_height, Width::I32, false, Rule::Positive},
      {"nr_display_pages", &gs.nr_display_pages, Width::I32, false, Rule::NonNegative},
      {"nr_text_lines", &gs.nr_text_lines, Width::I32, false, Rule::NonNegative},
      {"DAQ_analog_inputs", &gs.DAQ_analog_inputs, Width::I32, false, Rule::NonNegative},
      {"DAQ_digital_inputs", &gs.DAQ_digital_inputs, Width::I32, false, Rule::NonNegative},
      {"DAQ_samples_per_second", &gs.DAQ_samples_per_second, Width::I32, false, Rule::NonNegative},
      {"options1", &gs.options1, Width::U16, false, Rule::NonNegative},
      {"sk_code", &gs.sk_code, Width::U16, false, Rule::NonNegative},
      {"can0_fdrate", &us.canFdRate[0], Width::I32, false, Rule::Always},
      {"can1_fdrate", &us.canFdRate[1], Width::I32, false, Rule::Always},
      {"can2_fdrate", &us.canFdRate[2], Width::I32, false, Rule::Always},
      {"can3_fdrate", &us.canFdRate[3], Width::I32, false, Rule::Always},
      {"can1_flags", &us.canFlags[1], Width::I32, false, Rule::Always},
      {"can2_flags", &us.canFlags[2], Width::I32, false, Rule::Always},
      {"can3_flags", &us.canFlags[3], Width::I32, false, Rule::Always},
      {"can0_flags", &us.canFlags[0], Width::I32, false, Rule::NonNegative},
      {"can0_sjw", &us.canSjw[0], Width::I32, false, Rule::NonNegative},
      {"can1_sjw", &us.canSjw[1], Width::I32, false, Rule::NonNegative},
      {"can2_sjw", &us.canSjw[2], Width::I32, false, Rule::NonNegative},
      {"can3_sjw", &us.canSjw[3], Width::I32, false, Rule::NonNegative},
      {"can0_sam", &us.canSam[0], Width::I32, false, Rule::NonNegative},
      {"can1_sam", &us.canSam[1], Width::I32, false, Rule::NonNegative},
      {"can2_sam", &us.canSam[2], Width::I32, false, Rule::NonNegative},
      {"can3_sam", &us.canSam[3], Width::I32, false, Rule::NonNegative},
      {"lcd_bl_day", &ls.lcd_bl_day, Width::U8, false, Rule::Always},
      {"lcd_bl_night", &ls.lcd_bl_night, Width::U8, false, Rule::Always},
      {"lcd_bl_low_power", &ls.lcd_bl_low_power, Width::U8, false, Rule::Always},
      {"light_sensor_low", &ls.light_sensor_low, Width::U8, false, Rule::Always},
      {"light_sensor_high", &ls.light_sensor_high, Width::U8, false, Rule::Always},
      {"lcd_light_off_time", &ls.lcd_light_off_time, Width::U16, false, Rule::Always},
      {"bootup_display", &t.bootup_display, Width::I32, false, Rule::Always},
      {"fonts_s", &t.fonts_s, Width::I32, false, Rule::Always},
      {"text_zoom_s", &t.text_zoom_s, Width::I32, false, Rule::Always},
      {"bitmap_zoom_s", &t.bitmap_zoom_s, Width::I32, false, Rule::Always},
      {"clip_window_s", &t.clip_window_s, Width::I32, false, Rule::Always},
      {"graph_funcs_s", &t.graph_funcs_s, Width::I32, false, Rule::Always},
      {"trend_diagram_s", &t.trend_diagram_s, Width::I32, false, Rule::Always},
      {"alarm_journal_s", &t.alarm_journal_s, Width::I32, false, Rule::Always},
      {"user_funcs_s", &t.user_funcs_s, Width::I32, false, Rule::Always},
      {"touch_panel_s", &t.touch_panel_s, Width::I32, false, Rule::Always},
      {"ufonts_kbyte", &t.ufonts_kbyte, Width::I32, false, Rule::Always},
      {"steerprg_kbyte", &t.steerprg_kbyte, Width::I32, false, Rule::Always},
      {"script_mem_blocks", &t.script_mem_blocks, Width::I32, false, Rule::Always},
      {"n_digital_in", &t.n_digital_in, Width::I32, false, Rule::Always},
      {"n_digital_out", &t.n_digital_out, Width::I32, false, Rule::Always},
      {"n_analog_in", &t.n_analog_in, Width::I32, false, Rule::Always},
      {"n_analog_out", &t.n_analog_out, Width::I32, false, Rule::Always},
      {"supported_keys", &t.supported_keys, Width::I32, false, Rule::Always},
      {"CAN_FD_support", &t.CAN_FD_support, Width::I32, false, Rule::Always},
  };
  for (const SettingKey& k : keys) {
    bool match = k.nocase ? STR_CompareNoCase(key, k.key) == 0 : std::strcmp(key, k.key) == 0;
    if (!match) continue;
    if (RuleAllows(k.rule, given, value)) Store(k, value);
    // Limits hold from the moment a value is stored, whatever the order of the lines.
    LimitTerminalConstants(1);
    return 1;
  }
  char text[80];
  std::snprintf(text, sizeof text, "Warning: unknown 't'-token: %s", key);
  SetPendingErrorText(text);
  return 0;
}

int IsValidFileRef(int n) {
  FileRefEntry* e = APPL_GetFileRef(n);
  if (!e) return 0;
  uint8_t c0 = uint8_t(e->name[0]), c1 = uint8_t(e->name[1]);
  return c0 > '0' && c0 != 127 && c1 > '0' && c1 != 127 && e->page >= -1 && e->page <= 255 && e->line >= -1 &&
         e->line <= 255 && e->date > 20000100 && e->date < 25251232;
}

int ReadFileReference() {
  if (!INTP_AcceptText("file")) return 0;
  int32_t n = INTP_ReadInt(0);
  FileRefEntry* e = APPL_GetFileRef(n);
  if (!e) {
    if (n >= MAX_FILE_REFS) Count(kFileRefsDropped);
    return 1;
  }
  std::memset(e, 0, sizeof *e);
  INTP_SkipSpaces();
  INTP_AcceptChar('=');
  INTP_SkipSpaces();
  REC_ReadStringValue(e->name, 15);
  INTP_SkipSpaces();
  if (INTP_AcceptText("pn=")) e->page = INTP_ReadInt(0);
  INTP_SkipSpaces();
  if (INTP_AcceptText("li=")) e->line = INTP_ReadInt(0);
  INTP_SkipSpaces();
  if (INTP_AcceptText("da=")) e->date = INTP_ReadInt(0);
  if (!IsValidFileRef(n)) std::memset(e, 0, sizeof *e);
  return 1;
}

int ReadUserFontRef() {
  INTP_SkipSpaces();
  char key[41] = {};
  INTP_ReadNameOrString(key, 40);
  INTP_SkipSpaces();
  if (!INTP_AcceptChar('=')) return 0;
  if (std::strncmp(key, "ufont", 5) != 0) return 0;
  int n = key[5] - '0';
  if (n >= MAX_USER_FONTS) Count(kFontsDropped);
  if (n < 0 || n >= MAX_USER_FONTS) return 1;
  INTP_SkipSpaces();
  char name[10] = {};
  REC_ReadStringValue(name, 9);
  char* ref = APPL_GetFontRefName(n);
  if (ref) {
    std::memset(ref, 0, 10);
    std::memcpy(ref, name, 9);
  }
  if (!name[0]) return 1;
  char path[600];
  if (!MakeUserFontPath(name, path, sizeof path) || !LoadUserFont(n, path)) {
    ++st.fontRefErrors;
    LogMessage(127, "File Error: Could not load font #%d from \"%s\" .", n, path);
  }
  return 1;
}

void FinishUserFontImport() {
  if (st.fontSlot >= 0 && st.fontSlot < MAX_USER_FONTS && st.fontExpected > 0) STOR_FinishUserFont(st.fontSlot);
  st.fontExpected = st.fontReceived = 0;
}

void ResetUserFontImport() {
  STOR_FreeUserFonts();
  st.kind = 0;
  st.fontSlot = 0;
  st.fontExpected = st.fontReceived = 0;
  st.fontsFreed = 1;
  st.fontRefErrors = 0;
  st.fontsShort = st.foreignLines = 0;
}

int ImportUserFontLine(char* line, int maxlen) {
  if (!line || !line[0]) return 0;
  // Only the fonts' own lines (and comments): any other line would change the application, which a
  // fonts transfer leaves as it is.
  const char c = line[0];
  if (!(c == 'F' || c == ';' || (c == ' ' && st.kind == 'F'))) {
    ++st.foreignLines;
    return -1;
  }
  // The lines come plain: the key of the file the terminal loaded its application from is not theirs.
  const uint16_t key = fileKey;
  fileKey = 0;
  int result = ImportProgramLine(line, maxlen, 0, 0, nullptr);
  fileKey = key;
  return result;
}

int FinishUserFontReception(int* foreignLines) {
  if (st.kind == 'F' && st.fontSlot >= 0 && st.fontExpected > st.fontReceived) ++st.fontsShort;
  FinishUserFontImport();
  st.kind = 0;
  if (foreignLines) *foreignLines = st.foreignLines;
  return st.fontsShort;
}

void ClearApplication() {
  ++generation;
  fileOfApplication.clear();
  st = ImportState{0, 0, -1, 0, -1, -1, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, st.fromPcFile, 0, 0, 0};
  limits = LoadLimits{};
  loadReport.clear();
  fileKey = 0;
  pagesGivenByFile = 0;
  std::memset(&iconHeaderBuf, 0, sizeof iconHeaderBuf);
  VAR_ClearAll();
  APPL_ClearPages();
  APPL_ClearTextLines();
  STOR_ResetTextLineCache();
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) std::memset(APPL_GetImportHistory(i), 0, sizeof(ImportHistoryEntry));
  STOR_ClearScriptSource();
  // The icons of the old application go with it: a new icon memory, not the old one reattached.
  STOR_ClearIconList();
  STOR_RemoveIconMemory();
  STOR_InitIconMemory();
  // So do its user fonts: an application that names no font in a slot must not keep (and save
  // again) the font of the one before.
  STOR_FreeUserFonts();
  // And its CAN database signals: the "ms" lines of the next one are appended to an empty table,
  // whichever way it arrives (a file, a program received, a re-send of the same one).
  CANdb_ClearSignalTable();
  // What ran of it stops here: its compiled script (with its timers, CAN identifiers and
  // breakpoints) and the display timers its events started. Every way in passes here, New and
  // a received program that brings no script among them.
  ScriptDropProgram();
  for (uint16_t& t : ProtState.userTimers) t = 0xFFFF;
}

int FinishProgramImport() {
  ReportLoadLimits();
  LimitTerminalConstants(1);
  pagesGivenByFile = -1;
  STOR_CheckGeneralSettings();
  UserSettingsRec& us = APPL_UserSettings();
  for (int bus = 0; bus < 4; ++bus) {
    if (us.canSjw[bus] < 1 || us.canSjw[bus] > 4) us.canSjw[bus] = 2;
    if (us.canSam[bus] < 50 || us.canSam[bus] > 90) us.canSam[bus] = 83;
  }
  UpdateLcdFromTerminalConstants();
  VAR_InitValues();
  ++generation;   // the application is whole now: copies taken while it came in are stale
  return 1;
}

void APPL_ValidateAndApplySettings() {
  LimitTerminalConstants(1);
  STOR_CheckGeneralSettings();
}

namespace {
int ImportLine(char* line, int maxlen, int verbose, int flags, ProgFileImportCallback callback);
}  // namespace

int ImportProgramLine(char* line, int maxlen, int verbose, int flags, ProgFileImportCallback callback) {
  REC_StringCutObserver = NoteTextCut;
  int result = ImportLine(line, maxlen, verbose, flags, callback);
  REC_StringCutObserver = nullptr;
  return result;
}

namespace {
int ImportLine(char* line, int maxlen, int verbose, int flags, ProgFileImportCallback callback) {
  if (!line) return 0;
  BIOS_SetCrashLocator("KLVi", __LINE__);
  if (fileKey && line[0]) UnscrambleTextLine(line, line, maxlen < kLineMax ? maxlen : kLineMax, fileKey);
  if (!line[0]) {
    // Blank lines of the script are part of its text; elsewhere an empty line means nothing.
    if (st.inScript) {
      ++st.scriptLine;
      AppendScriptLine("\r\n", 2);
    }
    return 0;
  }
  IntpCursor = line;
  int c = uint8_t(*IntpCursor++);
  bool newLine = c != ' ' && c != '$';
  if (newLine) {
    if (st.kind == 'F') FinishUserFontImport();
    if (st.kind == 't') {
      LimitTerminalConstants(1);
      STOR_CheckGeneralSettings();
    }
    if (st.inScript) {
      if (StartsWith(line, "\\___end_script___")) {
        STOR_CloseScript();
        ClearScriptLineCodes();
        ScriptControl(SCRIPT_CTRL_COMPILE, -1);
        STOR_ScriptChanged() = 1;
        st.inScript = 0;
        st.kind = 0;
        return 1;
      }
    } else {
      st.kind = c;
    }
  }
  if (st.kind == '\\' && StartsWith(line, "\\___begin_script___")) {
    Announce(verbose, '\\', "\r\n Importing SCRIPT..");
    st.scriptSeen = 1;
    st.inScript = 1;
    st.scriptLine = 0;
    st.scriptFull = 0;
    STOR_OpenScript("main.bas");
    return 1;
  }
  if (st.kind == '\\') {
    int len = int(std::strlen(line));
    if (st.inScript) ++st.scriptLine;
    // A script line keeps what a line of the file keeps; a longer one (a transfer's line may be) is
    // cut there, said, counted and marked, so that the script does not compile without its end.
    if (st.inScript && len > kLineMax) {
      len = kLineMax;
      NoteScriptLineCut();
    }
    if (st.inScript) {
      char buf[kLineMax + 3];
      std::memcpy(buf, line, size_t(len));
      buf[len] = '\r';
      buf[len + 1] = '\n';
      buf[len + 2] = 0;
      AppendScriptLine(buf, len + 2);
    }
    return 1;
  }
  if (st.kind == 'D' || st.kind == 'E' || st.kind == 'P') {
    if (!newLine) return 1;
    return ImportHeader(flags, callback);
  }
  return ImportByKind(newLine, verbose, flags, callback);
}
}  // namespace

namespace {
struct FileStamp {
  uint16_t date, time;
};

// The whole file, read before anything is cleared: a file that cannot be read, is no regular file,
// is too large or ends early leaves the loaded application as it was. false with the reason.
bool ReadProgramFile(int source, const char* path, std::string* text, FileStamp* stamp, std::string* why) {
  if (source == 2) {
    if (Plat_ReadRegularFile(Plat_NativePath(path).c_str(), PLAT_CAP_APP_FILE, text, why)) return true;
    LogMessage(63, "LoadPages: Couldn't open file \"%s\" .", path);
    LogMessage(63, "LoadPages: %s", why->c_str());
    return false;
  }
  static PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  int type = (source == 0 || source == 1) ? PFS_DRIVE_MEMORY_CARD : source == 3 ? PFS_DRIVE_RAMDISK : -1;
  int r = type < 0 ? PFS_Open(&fcb, path, 0) : PFS_OpenOnDrive(&fcb, path, 0, type);
  if (r != 0 || !fcb.isOpen) {
    *why = PFS_ErrorCodeToText(r != 0 ? r : PFS_FAILED);
    return false;
  }
  int32_t size = PFS_GetSize(&fcb);
  stamp->date = fcb.flashFile.entry.dosDate;
  stamp->time = fcb.flashFile.entry.dosTime;
  BufFile_GetFileTime(&fcb.file, &stamp->date, &stamp->time);
  uint8_t block[512];
  bool tooLarge = false;
  for (;;) {
    int n = PFS_Read(&fcb, block, sizeof block);
    if (n <= 0) break;
    if (text->size() + size_t(n) > size_t(PLAT_CAP_APP_FILE)) {
      tooLarge = true;
      break;
    }
    text->append(reinterpret_cast<const char*>(block), size_t(n));
    if (n < int(sizeof block)) break;
  }
  PFS_Close(&fcb);
  if (tooLarge) {
    *why = "it is larger than " + std::to_string(PLAT_CAP_APP_FILE >> 20) + " MB";
    return false;
  }
  // A drive file that ends before the size it had at the open was cut or failed: no complete load.
  if (size > 0 && text->size() < size_t(size)) {
    LogMessage(63, "LoadPages: \"%s\" ended after %lld of %d bytes", path, (long long)text->size(), int(size));
    *why = "it ended after " + std::to_string(text->size()) + " of " + std::to_string(size) + " bytes";
    return false;
  }
  return true;
}

// Replaces the application by the one in text (the whole file): cleared, read line by line,
// finished. stamp: the file's date for a file of a drive, null for a PC file.
int ImportProgramText(const char* path, const std::string& text, const FileStamp* stamp,
                      ProgFileImportCallback callback, int flags) {
  applicationLoaded = 0;   // from here on the previous application is gone until this file is read
  ClearApplication();
  KLV_Init(0);
  ResetPageState(0);
  ClearBitmapCache();
  for (int i = 0; i < MAX_FILE_REFS; ++i) std::memset(APPL_GetFileRef(i), 0, sizeof(FileRefEntry));
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) std::memset(APPL_GetImportHistory(i), 0, sizeof(ImportHistoryEntry));
  CANdb_ClearSignalTable();   // a reload must not append the file's signals a second time
  LimitTerminalConstants(0);
  if (stamp) {
    GeneralSettingsRec& gs = APPL_GeneralSettings();
    gs.fileDate = stamp->date;
    gs.fileTime = stamp->time;
  }
  if (flags & 2) {
    LCD_Printf("\r\nReading lines..");
    LCD_Update();
  }

  static ProgramLineReader reader;
  reader = ProgramLineReader{};
  int imported = 0;
  bool stop = false;
  // A line cut at the limit is told, outside the script (whose cut lines are told and refuse the script).
  auto importLine = [&] {
    bool outside = !st.inScript;
    st.fromPcFile = 1;
    ++imported;
    if (ImportProgramLine(reader.Line(), kLineMax, flags & 2, flags, callback) == 2) stop = true;
    if (reader.Cut() && outside && !st.inScript) Count(kLinesCut);
    if (reader.Cut() && !outside && st.inScript) NoteScriptLineCut();
  };
  uint8_t block[512];
  size_t pcPos = 0;
  st.fromPcFile = 1;
  while (!stop) {
    int n = int(std::min(sizeof block, text.size() - pcPos));
    std::memcpy(block, text.data() + pcPos, size_t(n));
    pcPos += size_t(n);
    for (int i = 0; i < n && !stop; ++i) {
      if (ControlBytes::IsControl(block[i]) && limits.dropped[kControlBytesDropped]++ == 0) {
        limits.firstControlAt = long(pcPos) - n + i;
        limits.firstControl = block[i];
      }
      if (reader.Take(block[i], st.inScript, fileKey != 0)) importLine();
    }
    if (n < int(sizeof block)) break;
  }
  // A last line without its line end is taken, unless it ends inside a quoted text outside the
  // script: then the file was cut in the middle of that line, and the line is told, not taken. Our
  // own files end every line, so one that is taken is told too (the file may have been cut after
  // a closed quote or between two keys), with the pages it gave of those it announces.
  if (!stop && reader.Finish()) {
    if (!st.inScript && fileKey == 0 && reader.QuoteOpen()) {
      limits.cutLine = reader.Line();
    } else {
      const char* l = reader.Line();
      if (!st.inScript && l[std::strspn(l, " ")]) limits.unendedLine = fileKey ? std::string("(a scrambled line)") : std::string(reader.Line());
      importLine();
    }
  }
  st.fromPcFile = 0;
  if (flags & 2) LCD_Printf("\r\nFinalising..");

  int result = (!stop && FinishProgramImport()) ? 1 : 0;
  VAR_BuildNameIndex();
  bool german = SimHostService.languageCode && SimHostService.languageCode() == 49;
  if (german) ShowLoadProgress("Lade Applikation..", "re-konfiguriere CAN");
  else ShowLoadProgress("Loading Application..", "reconfiguring CAN");
  // Every bus whose rate the application names takes it: bus 1 here (bus 2 is set up each time).
  InitCanAndProtocols(APPL_UserSettings().canBaud[0] > 0 ? 1 : 0, APPL_Bus1BitRate());
  if (flags & 2) {
    LCD_Printf(result ? "\r\nFinished loading" : "\r\nLOADING FAILED");
    LCD_Update();
  }
  if (result) {
    applicationLoaded = 1;
    fileOfApplication = path ? path : "";
    ShowLoadProgress("Loaded Application.", path);
  } else {
    lastLoadError = "its import was stopped: a password was refused or an icon could not be allocated (the log says which)";
    ShowLoadProgress("Error loading app:", path);
  }
  return result;
}

// The text is looked at before the application is given up for it: binary data and text without
// any record of an application are refused. A script section without its end line is read to the
// end of the file, as the file format has it.
bool AcceptProgramText(const char* path, const std::string& text) {
  std::string why = APPL_CheckProgramText(text.data(), text.size(), false);
  if (why.empty()) return true;
  lastLoadError = why;
  LogMessage(LOG_WARNING, "LoadPages: \"%s\" is not loaded: %s .", path, why.c_str());
  return false;
}
}  // namespace

int LoadPages(int source, const char* path, ProgFileImportCallback callback, int flags) {
  if (!path) return 0;
  if (flags & 4) ramOnly = 1;
  lastLoadError.clear();
  std::string text;
  FileStamp stamp{};
  if (!ReadProgramFile(source, path, &text, &stamp, &lastLoadError)) return 0;
  if (!AcceptProgramText(path, text)) return 0;
  return ImportProgramText(path, text, source == 2 ? nullptr : &stamp, callback, flags);
}

int APPL_LoadProgramText(const char* name, const std::string& text, ProgFileImportCallback callback, int flags) {
  if (!name) return 0;
  lastLoadError.clear();
  if (!AcceptProgramText(name, text)) return 0;
  int result = ImportProgramText(name, text, nullptr, callback, flags);
  if (result) APPL_SetCurrentFileName(name);
  return result;
}

int APPL_ProgramTextAcceptable(const char* name, const std::string& text) {
  lastLoadError.clear();
  return name && AcceptProgramText(name, text) ? 1 : 0;
}

const std::string& APPL_LastLoadError() { return lastLoadError; }
const std::vector<std::string>& APPL_LoadReport() { return loadReport; }

int APPL_ImportingScript() { return st.inScript; }
