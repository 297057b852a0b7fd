// memory_estimate.cpp — the flash use estimates from the application data and the target's sizes.
#include "design/project/memory_estimate.h"

#include "candb/candb_signal_table.h"
#include "link/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

int64_t EstimateDisplayPagesSize() {
  const TerminalConstantsRec& t = TerminalConstants;
  int64_t sum = 0;
  for (int p = 0; p < MAX_DISPLAY_PAGES_WOS; ++p) {
    if (!APPL_PageExists(p)) continue;
    sum += t.sizeof_eep_page;
    for (int l = 0; l < MAX_COMMANDS_PER_PAGE; ++l) {
      const EEP_Command* c = APPL_GetPageLine(p, l);
      if (c && c->type != LINE_UNUSED && c->type != 0) sum += t.sizeof_eep_command;
    }
  }
  return sum;
}

int64_t EstimateTextArraySize() {
  int64_t sum = 0;
  for (int n = 0; n < MAX_TEXT_ARRAY_LINES; ++n) {
    const TextArrayEntry* e = APPL_GetTextArrayEntry(n);
    uint8_t c = e ? uint8_t(e->line.text[0]) : 0;
    if (c != 0 && c != 0xFF) sum += TerminalConstants.sizeof_eep_text_line;
  }
  return sum;
}

int64_t EstimateIconsSize() {
  int64_t sum = 0;
  int n = STOR_GetIconCount();
  for (int i = 0; i < n; ++i) {
    if (!FindIconByIndex(i)) continue;
    int32_t size = 0;
    STOR_IconPixels(STOR_CurrentIconNode(), &size);
    sum += TerminalConstants.sizeof_eep_icon_header + (size > 0 ? size : 0);
  }
  return sum;
}

int64_t EstimateVariablesSize() { return int64_t(VAR_GetDefinedCount()) * int64_t(sizeof(EEP_VarDef)); }

int64_t EstimateGlobalEventsSize() {
  int64_t sum = 0;
  for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) {
    const EEP_Command* c = APPL_GetGlobalEvent(n);
    if (c && c->type != LINE_UNUSED && c->type != 0) sum += TerminalConstants.sizeof_eep_command;
  }
  return sum;
}

int64_t EstimateScriptSize() {
  int32_t n = STOR_GetScriptLength();
  return n > 0 ? n + 1 : 0;
}

int64_t EstimateUserFontsSize() {
  int64_t sum = 60;
  for (int n = 0; n < MAX_USER_FONTS; ++n) {
    const UserFontSlot* s = STOR_GetUserFontSlot(n);
    if (s && s->data && s->size > 0) sum += s->size;
  }
  return sum;
}

int64_t EstimateCanDatabaseSize() { return int64_t(CANdb_SignalCount()) * int64_t(sizeof(CANdbSignalDef)); }

int64_t EstimateCanOpenConfigSize() { return 72; }
