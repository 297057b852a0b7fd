/*
 * Keeps the table of variable definitions in order and estimates how much memory the loaded
 * application takes. Definitions and their values are reached by the same index through VAR_GetDef
 * and VAR_GetVals, so sorting and deleting move both together. Sorting, deleting and counting
 * first take their bound from VariableLimit, which may correct TerminalConstants. The size
 * functions work in bytes: ApplicationMemorySize adds several of them up, FreeFlexibleMemory
 * subtracts that sum from the configured total, and FormatMemoryUsage prints the figures in kByte.
 */
#include "link/var_helpers.h"

#include <cstdio>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/display/bitmap_cache.h"

namespace {

bool Named(const EEP_VarDef* v) {
  // Unsigned, because with a signed char 0xFF would read as -1 and letters above 127 would count
  // as below 33.
  const uint8_t c = static_cast<uint8_t>(v->name[0]);
  return c >= 33 && c != 0xFF;
}

bool German() { return SimHostService.languageCode && SimHostService.languageCode() == 49; }

// The number of definitions that take part; a value outside the table is reported and repaired.
int VariableLimit() {
  int n = TerminalConstants.max_nr_of_variables;
  // Zero is accepted and makes the callers' loops do nothing. A bad value is written back as the
  // maximum, so the next call finds it valid and does not log again.
  if (n < 0 || n > MAX_NR_OF_VARIABLES) {
    LogMessage(63, "Error: illegal value of \"NR_OF_VARIABLES\" (%d)", n);
    n = TerminalConstants.max_nr_of_variables = MAX_NR_OF_VARIABLES;
  }
  return n;
}

// Both indexes must have a definition, since the pointers are used unchecked; values are exchanged
// only when both sides have them.
void SwapVariables(int a, int b) {
  EEP_VarDef t = *VAR_GetDef(a);
  *VAR_GetDef(a) = *VAR_GetDef(b);
  *VAR_GetDef(b) = t;
  VarVals* va = VAR_GetVals(a);
  VarVals* vb = VAR_GetVals(b);
  if (va && vb) {
    VarVals v = *va;
    *va = *vb;
    *vb = v;
  }
}

// True means the pair may stay as it is. Equal keys must give true, otherwise SortVariables would
// keep exchanging them and lose their existing order.
bool InOrder(char criterion, const EEP_VarDef* a, const EEP_VarDef* b) {
  switch (criterion) {
    case 'C':
    case 'c':
      return !(Named(a) && Named(b) && a->channel > b->channel);
    case 'N':
    case 'n':
      // Unused definitions go behind the named ones, and two unused ones count as ordered.
      if (!Named(a)) return !Named(b);
      return !Named(b) || STR_CompareNoCaseN(a->name, b->name, MAX_VAR_NAME_LENGTH) <= 0;
    case 'S':
    case 's': {
      // Only two named definitions with channels up to 9 are compared by SDO address; a pair with
      // any other member is left alone.
      if (!Named(a) || !Named(b) || a->channel > 9 || b->channel > 9) return true;
      if (a->u.sdo.index != b->u.sdo.index)
        return static_cast<uint32_t>(a->u.sdo.index) < static_cast<uint32_t>(b->u.sdo.index);
      return a->u.sdo.subIndex <= b->u.sdo.subIndex;
    }
    default:
      return true;
  }
}

}  // namespace

// The name ends at the first space or at the terminator. Channel 32 exempts the first character
// from both the capital letter and the character set rule. The error text is emptied first, so it
// stays empty for a valid name and also for a null one, which still returns 0.
int CheckVariableName(const char* name, int channel, char* error, int errorSize) {
  auto say = [&](const char* english, const char* german, auto... args) {
    if (!error || errorSize <= 0) return;
    const char* text = German() ? german : english;
    // A text without arguments is printed through "%s"; one with arguments is itself the format,
    // so its English and German versions need the same conversions in the same order.
    if constexpr (sizeof...(args) == 0) {
      snprintf(error, static_cast<size_t>(errorSize), "%s", text);
    } else {
      snprintf(error, static_cast<size_t>(errorSize), text, args...);
    }
  };
  if (error && errorSize > 0) error[0] = 0;
  if (!name) return 0;
  if (channel != 32 && !(name[0] >= 'A' && name[0] <= 'Z')) {
    // The German literal is split because a hex escape takes every hex digit that follows, and the
    // "b" would become part of it.
    say("1st char not UPPER CASE", "Erstes Zeichen kein Gro\xDF" "buchstabe");
    return 0;
  }
  int limit = TerminalConstants.max_var_name_length;
  if (limit <= 0 || limit > MAX_VAR_NAME_LENGTH) limit = MAX_VAR_NAME_LENGTH;
  int length = 0;
  for (const char* p = name; *p && *p != ' '; ++p, ++length) {
    const char c = *p;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok && !(p == name && channel == 32)) {
      say("illegal char (%c)", "unzul\xE4ssiges Zeichen (%c)", c);
      return 0;
    }
  }
  if (length > limit) {
    say("too long: %d, max %d chars", "zu lang: %d statt max. %d Zeichen", length, limit);
    return 0;
  }
  return 1;
}

// The search is case-sensitive, unlike the sort by name, and returns the lowest index among
// duplicates. It limits a bad table size locally, without the log entry and repair of
// VariableLimit.
int FindVariableDef(const char* name) {
  int limit = TerminalConstants.max_nr_of_variables;
  if (limit < 0 || limit > MAX_NR_OF_VARIABLES) limit = MAX_NR_OF_VARIABLES;
  for (int n = 0; n < limit; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!v) break;
    if (!name) {
      if (!Named(v)) return n;
    } else if (Named(v) && strncmp(v->name, name, MAX_VAR_NAME_LENGTH + 1) == 0) {
      return n;
    }
  }
  return -1;
}

// Neighbours are exchanged until a pass changes nothing, with at most one pass per definition.
// Channels 3, 1, 2 become 1, 2, 3 in the first pass, and the second finds nothing to do and ends
// the sort.
void SortVariables(char criterion) {
  const int limit = VariableLimit();
  for (int pass = 0; pass < limit; ++pass) {
    bool swapped = false;
    for (int n = 0; n + 1 < limit; ++n)
      if (!InOrder(criterion, VAR_GetDef(n), VAR_GetDef(n + 1))) {
        SwapVariables(n, n + 1);
        swapped = true;
      }
    if (!swapped) break;
  }
}

// Closes the gaps in place and keeps the order of what remains. With flags 2 and channels 3, 12,
// 4, 30, the definitions of 12 and 30 move to slots 0 and 1, and slots 2 and 3 are cleared.
void DeleteVariablesByChannel(int flags) {
  const int limit = VariableLimit();
  auto doomed = [flags](const EEP_VarDef* v) {
    const int c = v->channel;
    return ((flags & 1) && c >= 10 && c <= 19) || ((flags & 2) && c <= 4) || ((flags & 4) && c == 30);
  };
  int kept = 0;
  for (int n = 0; n < limit; ++n) {
    EEP_VarDef* v = VAR_GetDef(n);
    // An unused definition is kept whatever its channel says, so existing free slots between named
    // ones survive.
    if (!v || (Named(v) && doomed(v))) continue;
    if (kept != n) {
      *VAR_GetDef(kept) = *v;
      if (VAR_GetVals(kept) && VAR_GetVals(n)) *VAR_GetVals(kept) = *VAR_GetVals(n);
    }
    ++kept;
  }
  // The tail still holds the old copies of moved definitions. Zeroing makes them unused, as a name
  // starting with 0 is not Named.
  for (int n = kept; n < limit; ++n) {
    memset(VAR_GetDef(n), 0, sizeof(EEP_VarDef));
    if (VarVals* vals = VAR_GetVals(n)) memset(vals, 0, sizeof *vals);
  }
}

void VariableStatistics(VariableStats* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  uint32_t ids[2][20];
  const int limit = VariableLimit();
  for (int n = 0; n < limit; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!v || !Named(v)) continue;
    ++out->defined;
    if (!CheckVariableName(v->name, v->channel, nullptr, 0)) ++out->invalidNames;
    // Each later definition counts once for every earlier one of the same name.
    for (int k = 0; k < n; ++k) {
      // Three definitions of one name add 0, 1 and 2, so they count as 3.
      const EEP_VarDef* w = VAR_GetDef(k);
      if (Named(w) && strncmp(w->name, v->name, MAX_VAR_NAME_LENGTH + 1) == 0) ++out->duplicateNames;
    }
    if (v->channel == VAR_CHANNEL_CAN_SIGNAL && (v->sig.bus == 1 || v->sig.bus == 2)) {
      const int bus = v->sig.bus - 1;
      int32_t& count = out->canMessages[bus];
      bool known = false;
      // Only the first count entries of ids are filled, so no others may be read. After 20
      // identifiers a new one is neither stored nor counted.
      for (int k = 0; k < count; ++k) known = known || ids[bus][k] == v->sig.idWord;
      if (!known && count < 20) ids[bus][count++] = v->sig.idWord;
    }
  }
}

int DataTypeRange(int dataType, int64_t* minimum, int64_t* maximum) {
  int64_t lo, hi;
  switch (dataType) {
    case 1: lo = 0, hi = 1; break;
    case 2: lo = -128, hi = 127; break;
    case 3: lo = -32768, hi = 32767; break;
    case 4: lo = -2147483648LL, hi = 2147483647; break;
    case 5: lo = 0, hi = 255; break;
    case 6: lo = 0, hi = 65535; break;
    case 7: lo = 0, hi = 2147483647; break;
    case 8: lo = -999999999, hi = 999999999; break;
    // An unknown type leaves the caller's minimum and maximum untouched.
    default: return 0;
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  return 1;
}

int ValueFitsDataType(int64_t value, int dataType) {
  int64_t lo, hi;
  switch (dataType) {
    case 1: case 2: case 3: case 5: case 6:
      // The result is not checked, so this case may list only types DataTypeRange knows; otherwise
      // lo and hi would be read unset.
      DataTypeRange(dataType, &lo, &hi);
      return value >= lo && value <= hi ? 1 : 0;
    case 7: return value >= 0 ? 1 : 0;
    case 4: case 8: case 9: return 1;
    default: return 0;
  }
}

// Computes (value - offset) * factor / divisor in 64 bits, so the product cannot overflow; a zero
// factor or divisor skips its step. Multiplying first keeps precision: value 25, offset 5, factor
// 3, divisor 8 gives 60 / 8 = 7, while dividing first would give 6.
int32_t ScaleValue(int32_t value, int32_t divisor, int32_t factor, int32_t offset) {
  int64_t v = static_cast<int64_t>(value) - offset;
  if (factor != 0) v *= factor;
  if (divisor != 0) v /= divisor;
  return static_cast<int32_t>(v);
}

int32_t AlignedTextSize(const char* text) {
  if (!text || !text[0]) return 0;
  const int32_t length = static_cast<int32_t>(strlen(text));
  // Three characters take 4 + 12 = 16 bytes, four take 8 + 12 = 20 because of the terminator.
  return ((length + 1 + 3) & ~3) + 12;
}

int32_t PageMemorySize(int page) {
  const EEP_PageDef* p = APPL_GetPage(page);
  if (!p) return 0;
  const uint8_t* name = reinterpret_cast<const uint8_t*>(p->header.name);
  // The page counts as absent only when the first four name bytes are all 0 or all 0xFF; the OR
  // and the AND test that in one step each.
  if ((name[0] | name[1] | name[2] | name[3]) == 0 || (name[0] & name[1] & name[2] & name[3]) == 0xFF) return 0;
  int32_t size = 112;
  // A page with a single command line of three characters costs 112 + 52 + 16 = 180; line types
  // without a case add nothing.
  for (const EEP_Command& line : p->lines) {
    switch (line.type) {
      case LINE_DISPLAY:
        size += 52 + AlignedTextSize(line.u.displ.varName) + AlignedTextSize(line.u.displ.format);
        break;
      case LINE_COMMAND: size += 52 + AlignedTextSize(line.u.cmd.text); break;
      case LINE_EVENT: size += 52 + AlignedTextSize(line.u.evt.event) + AlignedTextSize(line.u.evt.reaction); break;
      default: break;
    }
  }
  return size;
}

int32_t AllPagesMemorySize() {
  int32_t size = 0;
  for (int page = 0; page < MAX_DISPLAY_PAGES_WOS; ++page) size += PageMemorySize(page);
  return size;
}

int32_t GlobalEventsMemorySize() {
  int32_t size = 0;
  for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) {
    const EEP_Command* e = APPL_GetGlobalEvent(n);
    // A used event costs a fixed amount, however long its texts are.
    if (e && e->type != 0 && e->type != LINE_UNUSED) size += 668;
  }
  return size;
}

int32_t TextLinesMemorySize() {
  int lines = APPL_GeneralSettings().nr_text_lines;
  if (lines > MAX_TEXT_ARRAY_LINES) lines = MAX_TEXT_ARRAY_LINES;
  int32_t size = 0;
  for (int n = 0; n < lines; ++n) {
    const TextArrayEntry* e = APPL_GetTextArrayEntry(n);
    if (!e) break;
    // The entry itself is charged even when its text is empty. The text is rounded up without a
    // terminator, unlike AlignedTextSize: five characters give 24 + 8 = 32.
    size += 24;
    const uint8_t first = static_cast<uint8_t>(e->line.text[0]);
    if (first != 0 && first != 0xFF)
      size += (static_cast<int32_t>(strnlen(e->line.text, sizeof e->line.text)) + 3) & ~3;
  }
  return size;
}

int32_t IconsMemorySize() {
  const int32_t header = TerminalConstants.sizeof_eep_icon_header > 0 ? TerminalConstants.sizeof_eep_icon_header : 60;
  const int32_t block = TerminalConstants.sizeof_alloc_block < 5 ? 16 : TerminalConstants.sizeof_alloc_block;
  int32_t size = 0;
  for (int n = 0; n < STOR_GetIconCount(); ++n) {
    // The find must come first, because STOR_CurrentIconHeader takes no index and refers to the
    // current icon.
    if (!FindIconByIndex(n)) continue;
    const int32_t data = GetIconDataSize(&STOR_CurrentIconHeader());
    if (data > 0) size += data + header + block;
  }
  return size;
}

int32_t VariablesMemorySize() {
  int32_t size = 0;
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!v || !Named(v)) continue;
    // The value table is measured up to 255 characters; one of 10 characters makes the variable
    // cost 159.
    size += 149 + static_cast<int32_t>(strnlen(v->valueTable, 255));
  }
  return size;
}

int32_t UserFontsMemorySize() {
  int32_t size = 60;
  for (int n = 0; n < MAX_USER_FONTS; ++n)
    if (const UserFontSlot* slot = STOR_GetUserFontSlot(n); slot && slot->data && slot->size > 0) size += slot->size;
  return size;
}

int32_t ScriptSourceMemorySize() {
  const int32_t length = STOR_GetScriptLength();
  return length > 0 ? length + 3 : 0;
}

int32_t CanDatabaseMemorySize() { return 504 * CANdb_SignalCount(); }
int32_t CanOpenConfigMemorySize() { return 72; }

// Fonts, script, CAN databases and the CANopen configuration are not part of this sum, although
// FormatMemoryUsage includes them in its total. That total in turn lacks the fixed 1312 bytes
// added here.
int32_t ApplicationMemorySize() {
  return VariablesMemorySize() + TextLinesMemorySize() + GlobalEventsMemorySize() + 1312 + AllPagesMemorySize() +
         IconsMemorySize();
}

int32_t FreeFlexibleMemory() { return TerminalConstants.max_free_mem_kbyte * 1024 - ApplicationMemorySize(); }

int32_t EstimateFreeMemory(int pages, int textLines, int subtractIcons) {
  const TerminalConstantsRec& t = TerminalConstants;
  int32_t free;
  bool icons = subtractIcons != 0;
  if (t.icons_shared == 1) {
    free = (t.max_display_pages_without_specials - pages) * t.sizeof_eep_page - textLines * t.sizeof_eep_text_line;
  } else if (t.icons_shared == 2) {
    free = FreeFlexibleMemory();
    icons = false;   // the flexible memory already holds the icons
  } else {
    free = t.max_icon_memory_size;
  }
  // The cap comes before the icons are subtracted. A computed 78000 with an icon memory of 64000
  // becomes 64000, and only then are the icons and two allocation blocks taken off.
  if (t.max_icon_memory_size > 0 && t.max_icon_memory_size < free) free = t.max_icon_memory_size;
  if (icons) free -= 2 * t.sizeof_alloc_block + IconsMemorySize();
  return free;
}

int FormatMemoryUsage(char* dest, int size) {
  if (!dest || size <= 0) return 0;
  // Sizes round up, so 1 byte shows as 1 and 1025 as 2. The total is rounded once from the byte
  // sum and can be less than the sum of the printed lines.
  auto kb = [](int32_t bytes) { return (bytes + 1023) / 1024; };
  const int32_t pages = AllPagesMemorySize(), vars = VariablesMemorySize(), events = GlobalEventsMemorySize(),
                text = TextLinesMemorySize(), icons = IconsMemorySize(), fonts = UserFontsMemorySize(),
                script = ScriptSourceMemorySize(), candb = CanDatabaseMemorySize(), canopen = CanOpenConfigMemorySize();
  // The result is snprintf's: the length of the full text, even when dest was too small to hold
  // it.
  return snprintf(dest, static_cast<size_t>(size),
                  "Display pages   :    %4d kByte\n"
                  "Display vars    :    %4d kByte\n"
                  "Global events   :    %4d kByte\n"
                  "Text array      :    %4d kByte\n"
                  "Icons, Bitmaps  :    %4d kByte\n"
                  "User def'd fonts:    %4d kByte\n"
                  "Script Sourcecode:   %4d kByte\n"
                  "CAN databases   :    %4d kByte\n"
                  "CANopen (config):    %4d kByte\n"
                  "Total           :    %4d kByte\n"
                  "Free (estimated):    %4d kByte\n",
                  kb(pages), kb(vars), kb(events), kb(text), kb(icons), kb(fonts), kb(script), kb(candb), kb(canopen),
                  kb(pages + vars + events + text + icons + fonts + script + candb + canopen),
                  kb(FreeFlexibleMemory()));
}
