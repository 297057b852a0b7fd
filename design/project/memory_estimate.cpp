// memory_estimate.cpp — the flash use estimates from the application data and the target's sizes.
// The figures follow how the target stores each part: records with their fixed overhead and texts
// kept with a terminating zero, padded to 4-byte words.
#include "design/project/memory_estimate.h"

#include <cstring>

#include "candb/candb_signal_table.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

namespace {
// A text of a page line: nothing when empty, else its words (with the zero) and 12 bytes of header.
int64_t LineTextSize(const char* text, size_t capacity) {
  // strnlen stops at the field's size, so a text without a terminating zero is measured correctly.
  // "Speed" has 5 characters, 6 with the zero, padded to 8, and takes 20 bytes with the header.
  size_t n = strnlen(text, capacity);
  return n == 0 ? 0 : int64_t((n + 1 + 3) & ~size_t(3)) + 12;
}

// Every line costs 52 bytes, whatever its type. A display line with variable "Speed" and no format
// comes to 72.
int64_t PageLineSize(const EEP_Command& c) {
  int64_t sum = 52;
  switch (c.type) {
    case LINE_DISPLAY:
      sum += LineTextSize(c.u.displ.varName, sizeof c.u.displ.varName) +
             LineTextSize(c.u.displ.format, sizeof c.u.displ.format);
      break;
    case LINE_COMMAND: sum += LineTextSize(c.u.cmd.text, sizeof c.u.cmd.text); break;
    case LINE_EVENT:
      sum += LineTextSize(c.u.evt.event, sizeof c.u.evt.event) + LineTextSize(c.u.evt.reaction, sizeof c.u.evt.reaction);
      break;
    default: break;
  }
  return sum;
}

// An entry whose first byte is 0 or 0xFF counts as unused.
bool Used(uint8_t first) { return first != 0 && first != 0xFF; }
}  // namespace

int64_t EstimateDisplayPagesSize() {
  int64_t sum = 0;
  for (int p = 0; p < MAX_DISPLAY_PAGES_WOS; ++p) {
    if (!APPL_PageExists(p)) continue;
    sum += 112;
    for (int l = 0; l < MAX_COMMANDS_PER_PAGE; ++l)
      if (const EEP_Command* c = APPL_GetPageLine(p, l)) sum += PageLineSize(*c);
  }
  return sum;
}

int64_t EstimateTextArraySize() {
  int lines = APPL_GeneralSettings().nr_text_lines;
  // The line count comes from the application's settings, so it is limited to the array's size
  // before it drives the loop.
  if (lines > MAX_TEXT_ARRAY_LINES) lines = MAX_TEXT_ARRAY_LINES;
  int64_t sum = 0;
  for (int n = 0; n < lines; ++n) {
    // Charged for each line up to the set count, even when its text is empty.
    sum += 24;
    const TextArrayEntry* e = APPL_GetTextArrayEntry(n);
    if (e && Used(uint8_t(e->line.text[0]))) sum += int64_t((strnlen(e->line.text, sizeof e->line.text) + 3) & ~size_t(3));
  }
  return sum;
}

int64_t EstimateIconsSize() {
  const TerminalConstantsRec& t = TerminalConstants;
  // Sizes the target has not given, or that are too small to be real, are replaced by defaults, so
  // the estimate never drops the overhead.
  const int64_t header = t.sizeof_eep_icon_header > 0 ? t.sizeof_eep_icon_header : 60;
  const int64_t block = t.sizeof_alloc_block >= 5 ? t.sizeof_alloc_block : 16;
  int64_t sum = 0;
  int n = STOR_GetIconCount();
  for (int i = 0; i < n; ++i) {
    // Selects the icon that STOR_CurrentIconNode returns below, so the order matters.
    if (!FindIconByIndex(i)) continue;
    int32_t size = 0;
    STOR_IconPixels(STOR_CurrentIconNode(), &size);
    if (size > 0) sum += size + header + block;
  }
  return sum;
}

int64_t EstimateVariablesSize() {
  int64_t sum = 0;
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    // The value table counts with its actual length: a variable with 20 characters there takes 169
    // bytes.
    if (v && Used(uint8_t(v->name[0]))) sum += 149 + int64_t(strnlen(v->valueTable, sizeof v->valueTable));
  }
  return sum;
}

int64_t EstimateGlobalEventsSize() {
  int64_t sum = 0;
  for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) {
    const EEP_Command* c = APPL_GetGlobalEvent(n);
    // A flat size per event, however short its texts are.
    if (c && c->type == LINE_EVENT) sum += 668;
  }
  return sum;
}

int64_t EstimateScriptSize() {
  int32_t n = STOR_GetScriptLength();
  return n > 0 ? n + 3 : 0;
}

int64_t EstimateUserFontsSize() {
  // The sum starts at 60, so this part is never zero, even without fonts.
  int64_t sum = 60;
  for (int n = 0; n < MAX_USER_FONTS; ++n) {
    const UserFontSlot* s = STOR_GetUserFontSlot(n);
    if (s && s->data && s->size > 0) sum += s->size;
  }
  return sum;
}

int64_t EstimateCanDatabaseSize() { return CdbSignalTableStorageSize(&CdbSignalTable); }

int64_t EstimateCanOpenConfigSize() { return 72; }
