/*
 * Turns one message line into a jump target: ParseMessageLocation splits the line into numbers,
 * and the checks here decide which of them become set fields. A global event takes precedence over
 * a page, and a valid page over the kind.
 */
#include "shell/errors_tab.h"

#include "link/message_location.h"

MessageJump PlanMessageJump(const char* line, int pageCount, int cdbRowCount) {
  MessageJump j;
  if (!line || !line[0]) return j;
  int globalEvent = -1, page = -1, item = -1, scriptLine = -1, kind = 0;
  if (!ParseMessageLocation(line, &globalEvent, &page, &item, &scriptLine, &kind)) return j;
  j.located = true;
  if (scriptLine >= 0) j.scriptLine = scriptLine;
  if (globalEvent < 0) {
    if (page >= 0 && page < pageCount) {
      j.page = page;
      if (kind == MSGLOC_PAGE_HEADER) j.pageHeader = true;
      else if (item >= 0) j.pageItem = item;
    } else {
      switch (kind) {
        case MSGLOC_CANOPEN_SERVER: j.canopenTab = 1; break;
        case MSGLOC_SDO_CONFLICT: j.canopenTab = 2; break;
        case MSGLOC_PDO_CHANNEL: j.canopenTab = 3; break;
        case MSGLOC_CANDB_ROW:
          // Row 0 and rows from cdbRowCount on give no jump: cdbRow stays -1 although located is
          // true.
          if (item > 0 && item < cdbRowCount) j.cdbRow = item;
          break;
        case MSGLOC_PAGE_HEADER: j.pageHeader = true; break;
        case MSGLOC_CANSIM_SIGNAL: j.canSimSignal = item; break;
        case MSGLOC_CANSIM_ACTION: j.canSimAction = item; break;
        default: break;
      }
    }
  } else {
    j.globalEvent = globalEvent;
  }
  return j;
}
