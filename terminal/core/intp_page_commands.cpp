#include "terminal/core/intp_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_command_parts.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/page_state.h"
#include "terminal/host/sim_host.h"

using namespace intp;

namespace intp {
int32_t pageCallStack[kCallStackDepth];
int callDepth;

Outcome PageReturn(int options) {
  if (PendingPageSwitch() >= 0 || !Running() || DryRun(options)) return kEndLine;
  if (callDepth <= 0) {
    INTP_ReportError(63, "Return-Command without previous Call.");
    return kEndLine;
  }
  int page = pageCallStack[--callDepth];
  if (page < 0 || page > APPL_GetPageCount()) return kEndLine;
  char reason[64];
  if (IntpLocation.globalEvent >= 0)
    std::snprintf(reason, sizeof reason, "RETURN in global event #%d", IntpLocation.globalEvent);
  else
    std::snprintf(reason, sizeof reason, "RETURN on page %d, line %d", IntpLocation.page, IntpLocation.line);
  APPL_RequestPageSwitch(page, 1, reason);
  return kEndLine;
}

// The letters of word at the cursor as a whole word (not followed by a further letter).
bool Keyword(const char* word) {
  size_t n = std::strlen(word);
  if (std::strncmp(IntpCursor, word, n) != 0 || INTP_IsLetter(static_cast<uint8_t>(IntpCursor[n]))) return false;
  IntpCursor += n;
  return true;
}

// ".next", ".prev" or ".dir expr" after a page-scan level or group word: 1, -1 or the expression;
// 0 when none follows, *known 0 for another word.
int32_t ScanDirection(bool* known) {
  *known = true;
  INTP_SkipSpaces();
  const char* at = IntpCursor;
  if (!INTP_AcceptChar('.')) return 0;
  if (Keyword("next")) return 1;
  if (Keyword("prev")) return -1;
  if (Keyword("dir")) return CalcSum(0);
  IntpCursor = at;
  *known = false;
  return 0;
}

Outcome UnknownScanComponent() {
  INTP_ReportError(63, "Unknown component near \"%s\" .", IntpCommandStart);
  INTP_SetError(kErrSyntax);
  return kEndLine;
}

// pscan = seconds; pscan.timer = 100 ms units; pscan.next/.prev; pscan.group/.grp and
// pscan.subgroup/.subgrp with .next/.prev; pscan.level n [.next, .prev, .dir expr].
Outcome PageScan(int options) {
  INTP_SkipSpaces();
  if (*IntpCursor == '.') {
    ++IntpCursor;
    bool act = !DryRun(options);
    if (Keyword("timer")) {
      INTP_SkipSpaces();
      if (!INTP_SkipAssign()) return UnknownScanComponent();
      int32_t v = CalcSum(0);
      if (act) ProtState.pageScanCountdown = v;
      return kHandled;
    }
    if (Keyword("next") || Keyword("prev")) {
      if (act) INTP_PageScan(IntpCursor[-1] == 't' ? 1 : -1);
      return kHandled;
    }
    bool known = true;
    bool groups = Keyword("group") || Keyword("grp");
    if (groups || Keyword("subgroup") || Keyword("subgrp")) {
      int32_t dir = ScanDirection(&known);
      if (!known || dir == 0) return UnknownScanComponent();
      if (act) (groups ? INTP_ScanGroups : INTP_ScanSubGroups)(dir);
      return kHandled;
    }
    if (Keyword("level")) {
      int32_t level = CalcSum(4);   // integers only: the '.' of a following ".next" is no fraction
      int32_t dir = ScanDirection(&known);
      if (!known) return UnknownScanComponent();
      if (!act) return kHandled;
      if (level == 1) INTP_ScanGroups(dir);
      else if (level == 2) INTP_ScanSubGroups(dir);
      else if (level == 4) INTP_PageScan(dir);
      return kHandled;
    }
    return UnknownScanComponent();
  }
  bool assign = INTP_SkipAssign();
  if (assign || (options & INTP_INPUT_VALUE)) {
    int64_t seconds = assign ? CalcSum(0) : IntpInputValue.i;
    int64_t tenths = seconds * 10;
    if (tenths < 0) tenths = 0;
    if (tenths > 0x7FFFFFF) tenths = 0x7FFFFFF;
    if (!DryRun(options)) {
      SetPageScanInterval(static_cast<int>(tenths));
      ProtState.pageScanCountdown = static_cast<int32_t>(tenths);
    }
    return kHandled;
  }
  return UnknownScanComponent();
}

// ggr(group [, subgroup]): the first page of that group; ends the line.
Outcome GotoGroup(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  if (ValueMissing()) return MissingArgument();
  int32_t group = CalcSum(0);
  int32_t subgroup = INTP_SkipComma() ? CalcSum(0) : -1;
  INTP_SkipRightParen();
  if (!(options & INTP_CHECK_ONLY)) INTP_GotoPageGroup(group, subgroup);
  return kEndLine;
}
}  // namespace intp

void INTP_GotoPage(int push, const char* reason) {
  INTP_SkipSpaces();
  int page;
  if (*IntpCursor == '"') {
    char name[MAX_PAGE_NAME_LENGTH + 1];
    INTP_ReadNameOrString(name, MAX_PAGE_NAME_LENGTH);
    page = APPL_FindPageByName(name);
  } else {
    page = CalcSum(0);
  }
  if (page < 0 || page > APPL_GetPageCount() || page == CurrentPageNumber() || page == PendingPageSwitch()) return;
  if (OfflineRendering || RunMode != 1) return;
  if (push && callDepth < kCallStackDepth) pageCallStack[callDepth++] = CurrentPageNumber();
  APPL_RequestPageSwitch(page, 0, reason);
}

void INTP_GotoPageGroup(int group, int subgroup) {
  int current = CurrentPageNumber();
  if (group < 0) group = APPL_GetPageGroup(current);
  bool currentSubgroup = subgroup < 0;
  if (currentSubgroup) subgroup = APPL_GetPageSubGroup(current);
  int page = APPL_FindPageByGroup(group, subgroup);
  // A group without a page of the current subgroup is entered at its first page.
  if (page < 0 && currentSubgroup) page = APPL_FindPageByGroup(group, 255);
  if (page >= 0) APPL_RequestPageSwitch(page, 0, "GotoPageGroup");
}

int INTP_PageScan(int direction) {
  int current = CurrentPageNumber();
  int page = direction <= 0 ? FindPrevScanPage(current) : FindNextScanPage(current);
  if (page < 0) return page;
  APPL_RequestPageSwitch(page, 0, "PageScan");
  return page;
}

namespace {
// The page-group or subgroup number of a page; subgroups count only within `group`, -1 for others.
int ScanNumber(int page, int group) {
  if (group < 0) return APPL_GetPageGroup(page);
  return APPL_GetPageGroup(page) == group ? APPL_GetPageSubGroup(page) : -1;
}

// The group (group < 0) or the subgroup of `group` that a scan in `direction` from `from` reaches: from
// + direction when a page has it, else the nearest number in use in that direction, else the scan
// wraps to the other end. -1 when no page has any.
int ScanTarget(int from, int direction, int group) {
  int lowest = 256, highest = -1, below = -1, above = 256;
  int target = from + direction;
  bool targetUsed = false;
  for (int page = 0; page < APPL_GetPageCount(); ++page) {
    int n = ScanNumber(page, group);
    if (n < 0) continue;
    if (n < lowest) lowest = n;
    if (n > highest) highest = n;
    if (n < from && n > below) below = n;
    if (n > from && n < above) above = n;
    if (n == target) targetUsed = true;
  }
  if (highest < 0) return -1;
  if (target < 0) return lowest;
  if (targetUsed) return target;
  if (direction < 0) return below >= 0 ? below : highest;
  return above < 256 ? above : lowest;
}
}  // namespace

void INTP_ScanGroups(int direction) {
  int target = ScanTarget(APPL_GetPageGroup(CurrentPageNumber()), direction, -1);
  if (target < 0) return;
  int page = APPL_FindPageByGroup(target, 255);
  if (page >= 0) APPL_RequestPageSwitch(page, 0, "ScanGroups");
}

void INTP_ScanSubGroups(int direction) {
  int current = CurrentPageNumber();
  int group = APPL_GetPageGroup(current);
  int target = ScanTarget(APPL_GetPageSubGroup(current), direction, group);
  if (target < 0) return;
  int page = APPL_FindPageByGroup(group, target);
  if (page >= 0) APPL_RequestPageSwitch(page, 0, "ScanSubGroups");
}

int INTP_PageCallDepth() { return callDepth; }
