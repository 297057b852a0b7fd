/*
 * Checks stored pages for menu links that lead nowhere, placeholders, unresolved names and
 * expression errors, turns expression values into text, cuts the expression under a character
 * position out of a line, and draws a page for a preview. CheckPageDisplayLines walks one page,
 * passes its texts to the interpreter in check mode and leaves the findings in the counters and in
 * LineProblemFlags. The checks and the preview borrow global state (IntpLocation, IntpCursor,
 * Page, the offline and no-side-effects flags) and put it back afterwards, so a new early return
 * in between would leave it changed. Several work areas are static, which rules out nested or
 * parallel calls.
 */
#include "link/page_checks.h"

#include <cstdio>
#include <cstring>

#include "link/editor_helpers.h"
#include "link/host_text.h"
#include "link/var_helpers.h"
#include "terminal/core/buf_file.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/button.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

uint32_t LineProblemFlags[MAX_DISPLAY_PAGES_WOS][MAX_COMMANDS_PER_PAGE];
int32_t PreviewRenderActive;

namespace {

constexpr int MESSAGE_SOURCE_CHECK = 6;

bool StartsWith(const char* text, const char* head) { return strncmp(text, head, strlen(head)) == 0; }

// Errors of an expression that only show that the check cannot know the value (no script loaded,
// no value received yet and the like) do not count as faults of the page.
bool ErrorCounts(int code) {
  // The codes listed here are dropped by the page check alone; CheckExpression still returns them.
  // A line with code 121 gets neither count nor mark, one with code 11 gets both.
  return code != 0 && code != 16 && code != 121 && code != 123 && code != 124 && code != 125 && code != 126;
}

// Evaluates the text in check mode and returns the interpreter's error code, 0 when it parsed. The
// value and its type are thrown away.
int CheckExpression(const char* text) {
  ParseContext ctx;
  INTP_InitParseContext(&ctx, text);
  ctx.options = INTP_CHECK_ONLY;
  int32_t type = 0;
  uintptr_t value = 0;
  // The flag is saved and not simply cleared, because a caller may already have set it for a
  // longer stretch.
  int savedNoSideEffects = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  INTP_CtxEvalExpr(&ctx, &type, &value);
  IntpNoSideEffects = savedNoSideEffects;
  // The code is copied out before the context is closed, since the context should not be read
  // after that.
  int error = ctx.error;
  INTP_DoneParseContext(&ctx);
  return error;
}

void Warn(const char* text) { AppendLogText(MESSAGE_SOURCE_CHECK, 2, 0, text); }

}  // namespace

// Judges a menu item by its link text alone. Other line types, display lines without the menu flag
// and links of another form than a quoted page name count as good.
int IsBadMenuLink(const EEP_Command* line) {
  if (!line || line->type != LINE_DISPLAY || !(line->u.displ.flags & LFL_MENU_ITEM)) return 0;
  const char* vn = line->u.displ.varName;
  // A link that still starts with '<' is an unfilled placeholder.
  if (vn[0] == '<') return 1;
  const char* p = vn;
  while (*p == ' ') ++p;
  // Accepts both spellings, g("Main") and g"Main". With a bracket two characters are skipped,
  // without one just the letter, so that p stands on the quote in both cases. A page number such
  // as g(3) has no quote and is not checked.
  if ((*p == 'g' || *p == 'c') && (p[1] == '(' || p[1] == '"')) {
    p += p[1] == '(' ? 2 : 1;
    while (*p == ' ') ++p;
    if (*p == '"') {
      char name[MAX_PAGE_NAME_LENGTH + 2];
      ReadNameOrQuoted(&p, name, MAX_PAGE_NAME_LENGTH);
      // A name is good when either lookup knows it; the link is bad only if both fail.
      if (APPL_FindPageByName(name) < 0 && FindPageByName(name) < 0) return 1;
    }
  }
  return 0;
}

// Runs a reaction or command text through the interpreter without letting it act. Null and empty
// text count as fine. Both flags are restored in any case, as the error is returned only after
// that.
int CheckCommandText(const char* text) {
  if (!text || !text[0]) return 0;
  int savedOffline = OfflineRendering, savedNoSideEffects = IntpNoSideEffects;
  OfflineRendering = 1;
  IntpNoSideEffects = 1;
  int error = INTP_RunCommandText(text, INTP_CHECK_ONLY);
  IntpNoSideEffects = savedNoSideEffects;
  OfflineRendering = savedOffline;
  return error;
}

// The counters are reset before the page is looked up, so they are valid even when the result is 0
// for a missing page. A null stats is allowed: the counts then go to a local record, and marks and
// warnings are still made.
int CheckPageDisplayLines(int page, PageCheckStats* stats, int report) {
  PageCheckStats scratch;
  if (!stats) stats = &scratch;
  memset(stats, 0, sizeof *stats);
  stats->firstBadMenuLink = stats->firstPlaceholder = stats->firstExpressionError = -1;
  EEP_PageDef* stored = APPL_GetPage(page);
  if (!stored || page >= MAX_DISPLAY_PAGES_WOS) return 0;
  const IntpLocationRec savedLocation = IntpLocation;
  const int32_t savedReportsOff = IntpReportsOff;
  IntpReportsOff = 1;
  // Marks are OR-ed in and not cleared here, so those of an earlier run stay until other code
  // resets them.
  uint32_t* marks = LineProblemFlags[page];
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    // Interpreter functions called below take the place being checked from this global, so it must
    // be set before the line's texts are evaluated.
    IntpLocation = {-1, page, n};
    EEP_Command& line = stored->lines[n];
    if (line.type != 0 && line.type != LINE_UNUSED) ++stats->linesUsed;
    if (line.type == LINE_EVENT) {
      ++stats->events;
      CheckCommandText(line.u.evt.reaction);
      continue;
    }
    if (line.type != LINE_DISPLAY) continue;
    EEP_DisplDef& d = line.u.displ;
    // A button may carry the menu flag as well. It is then handled as a button and not counted as
    // a menu item.
    const bool button = IsButtonCommand(d.format) != 0;
    if ((d.flags & LFL_MENU_ITEM) && !button) {
      ++stats->menuItems;
      if (IsBadMenuLink(&line)) {
        // The count before the increment is 0 just for the first hit, so firstBadMenuLink keeps
        // the lowest line number. The other "first" fields work the same way.
        if (stats->badMenuLinks++ == 0) stats->firstBadMenuLink = n;
        marks[n] |= PAGE_MARK_MENU_LINK;
      }
      CheckCommandText(d.varName);
      continue;
    }
    if (button) {
      // The button parser works on the working page's line: lend it this line for the parse.
      static ButtonStruct btn;
      static KlvCommand saved;
      saved = Page.lines[n];
      Page.lines[n].cmd = line;
      BTN_Init(&btn, n);
      const char* savedCursor = IntpCursor;
      // The parser reads from IntpCursor. It starts at the \btn command, or at the start of the
      // format when the search finds none.
      IntpCursor = strstr(d.format, "\\btn") ? strstr(d.format, "\\btn") : d.format;
      BTN_Parse(&btn);
      IntpCursor = savedCursor;
      Page.lines[n] = saved;
      CheckCommandText(btn.reaction);
    }
    const char* vn = d.varName;
    if (!vn[0]) continue;
    // A placeholder is no expression yet; evaluating it would add an expression error to the same
    // line.
    if (StartsWith(vn, "<SelectMe>") || StartsWith(vn, "<SelectVar>") || StartsWith(vn, "<Sel>")) {
      if (stats->placeholders++ == 0) stats->firstPlaceholder = n;
      marks[n] |= PAGE_MARK_PLACEHOLDER;
      continue;
    }
    if (StartsWith(vn, "obd(")) {
      ++stats->obdLines;
      continue;
    }
    // An error does not end the work on this line: the name lookup below still runs, so one line
    // can count under both headings.
    int error = CheckExpression(vn);
    if (ErrorCounts(error)) {
      char text[256];
      snprintf(text, sizeof text, "Error in expression, page %d, line %d : %s (%s)", page, n, vn,
               INTP_ErrorText(error));
      if (stats->expressionErrors++ == 0) {
        stats->firstExpressionError = n;
        STR_CopyN(stats->firstErrorText, text, sizeof stats->firstErrorText);
      }
      if (report) Warn(text);
      marks[n] |= PAGE_MARK_EXPRESSION;
    }
    if (StartsWith(vn, "script.")) continue;
    const char* p = vn;
    char name[81];
    // Only the first variable reference of the expression is looked up, and only if its name
    // starts with a capital letter from A to Z.
    if (!FindVarRefStart(&p) || !ReadNameOrQuoted(&p, name, 80)) continue;
    if (!(name[0] >= 'A' && name[0] <= 'Z')) continue;
    ++stats->varRefsChecked;
    const char* typeName = name;
    // A data type name at this place is legal too, so a name counts as unresolved only when it is
    // neither a variable nor a type.
    if (FindVariableDef(name) < 0 && INTP_ParseDataTypeName(&typeName) < 1) {
      if (stats->placeholders++ == 0) stats->firstPlaceholder = n;
      marks[n] |= PAGE_MARK_EXPRESSION;
      if (report) {
        char text[256];
        snprintf(text, sizeof text, "Unresolved reference / variable on page %d, line %d : %s", page, n, name);
        Warn(text);
      }
    }
  }
  IntpLocation = savedLocation;
  IntpReportsOff = savedReportsOff;
  return stats->linesUsed > 0 ? 1 : 0;
}

// Unlike the checks above, this is a real evaluation with options 0, so the expression may act. On
// an error dest stays empty and the code is returned; 0 is also returned for a null expression or
// an unusable dest.
int EvalExpressionToText(const char* expression, char* dest, int size) {
  if (!dest || size <= 0) return 0;
  dest[0] = 0;
  if (!expression) return 0;
  const IntpLocationRec savedLocation = IntpLocation;
  // No page or line belongs to this evaluation, so the location is set to "none" while it runs.
  IntpLocation = {-1, -1, -1};
  ParseContext ctx;
  INTP_InitParseContext(&ctx, expression);
  ctx.options = 0;
  int32_t type = 0;
  uintptr_t value = 0;
  INTP_CtxEvalExpr(&ctx, &type, &value);
  int error = ctx.error;
  INTP_DoneParseContext(&ctx);
  IntpLocation = savedLocation;
  if (error) return error;
  const uint32_t t = static_cast<uint32_t>(type) & INTP_TYPE_MASK & 0xFF;
  const int32_t i = static_cast<int32_t>(value);
  float f;
  switch (t) {
    case 1: case 4: case 5: case 6: case 7: case 8:
      snprintf(dest, static_cast<size_t>(size), "%d", i);
      break;
    case 2:
      // The value carries the bits of a float, not a number to convert, so they are copied
      // unchanged.
      memcpy(&f, &i, sizeof f);
      snprintf(dest, static_cast<size_t>(size), "%g", static_cast<double>(f));
      break;
    case 3: {
      const char* text = reinterpret_cast<const char*>(value);
      if (!text || !text[0]) STR_CopyN(dest, "\"\"", size);
      else TXT_WriteQuoted(dest, size, text);
      break;
    }
    case 10:
      // Types 10 and 11 are read from the evaluator's globals and not from value, so no other
      // evaluation may come between it and these lines.
      snprintf(dest, static_cast<size_t>(size), "%lg", CalcSumDouble);
      break;
    case 11:
      snprintf(dest, static_cast<size_t>(size), "%lld", static_cast<long long>(CalcSumInt64));
      break;
    case 12: {
      const tColor colour = static_cast<tColor>(i);
      const char* name = DisplayColorName(colour);
      // A colour with a real name is written by name; otherwise its three parts are written as
      // numbers.
      if (name[0] >= 'A' && name[0] <= 'Z') {
        STR_CopyN(dest, name, size);
      } else {
        const uint16_t rgb = ColorToRGB565(colour);
        // Adding half the divisor before dividing rounds to the nearest step. Red 16 of 31 gives
        // 16 * 255 + 15 = 4095, and 4095 / 31 = 132; full red, 31, gives 255.
        const int r = ((rgb >> 11) & 31) * 255 + 15, g = ((rgb >> 5) & 63) * 255 + 31, b = (rgb & 31) * 255 + 15;
        snprintf(dest, static_cast<size_t>(size), "RGB(%d,%d,%d)", r / 31, g / 63, b / 31);
      }
      break;
    }
    default:
      return 11;
  }
  return 0;
}

// Finds the start by walking left and the end by walking right from the position, with brackets
// and blanks inside quotes ignored. In "x=max(a,b) y" a position on the bracket yields "max(a,b)".
// On a blank right after a word the result is that word.
int ExtractExpressionAt(const char* text, int position, char* dest, int size) {
  if (!dest || size <= 0) return 0;
  dest[0] = 0;
  if (!text || position < 0) return 0;
  const int length = static_cast<int>(strlen(text));
  if (position >= length) return 0;
  // Which characters stand inside double quotes.
  static bool quoted[4096];
  const int scan = length < 4096 ? length : 4096;
  if (position >= scan) return 0;
  // The quote characters themselves count as quoted. A quote after a backslash does not switch the
  // state.
  for (int i = 0, q = 0; i < scan; ++i) {
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) q = !q, quoted[i] = true;
    else quoted[i] = q;
  }
  int start = position;
  if (text[position] == '(') {
    // A bracket under the mouse belongs to the function or command in front of it.
    while (start > 0 && (INTP_IsAlnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_' ||
                         text[start - 1] == '.' || text[start - 1] == '\\'))
      --start;
  } else {
    // Going left, a closing bracket opens a nested group, so blanks inside it do not end the walk.
    // An opening bracket without its partner does, as the position then lies inside its argument
    // list.
    int level = 0;
    while (start > 0) {
      const char c = text[start - 1];
      if (!quoted[start - 1]) {
        if (c == ')') ++level;
        else if (c == '(' && --level < 0) break;
        else if (c == ' ' && level <= 0) break;
      }
      --start;
    }
  }
  int end = position, level = 0;
  while (end < scan) {
    const char c = text[end];
    if (!quoted[end]) {
      if (c == '(') ++level;
      else if (c == ')' && --level < 0) break;
      else if ((c == ' ' || c == ',' || c == ':' || c == ';') && level == 0) break;
    }
    ++end;
  }
  int n = end - start;
  if (n <= 0) return 0;
  // A result too long for dest is cut to fit. With size 1 nothing remains and the result is 0.
  if (n > size - 1) n = size - 1;
  memcpy(dest, text + start, static_cast<size_t>(n));
  dest[n] = 0;
  return n > 0 ? 1 : 0;
}

// The position must be on a letter or digit; the word around it is copied. A word longer than dest
// is cut, and the result is still 1.
int ExtractIdentifierAt(const char* text, int position, char* dest, int size) {
  if (!dest || size <= 0) return 0;
  dest[0] = 0;
  if (!text || position < 0 || position >= static_cast<int>(strlen(text))) return 0;
  auto word = [](char c) { return INTP_IsAlnum(static_cast<unsigned char>(c)) != 0; };
  if (!word(text[position])) return 0;
  int start = position, end = position;
  while (start > 0 && word(text[start - 1])) --start;
  while (text[end] && word(text[end])) ++end;
  int n = end - start < size - 1 ? end - start : size - 1;
  memcpy(dest, text + start, static_cast<size_t>(n));
  dest[n] = 0;
  return 1;
}

// Returns 0 without touching any state when the stored page is missing or its header carries
// another number.
int RenderPageForPreview(int page) {
  const EEP_PageDef* stored = APPL_GetPage(page);
  if (!stored || page >= APPL_PageCount() || stored->header.pageNr != page) return 0;
  // The working page and the element records of its lines are large: kept in static copies.
  static DisplayPage savedPage;
  static ButtonStruct savedButtons[MAX_COMMANDS_PER_PAGE];
  static BargraphStruct savedBars[MAX_COMMANDS_PER_PAGE];
  savedPage = Page;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    savedButtons[n] = *BTN_ForLine(n);
    savedBars[n] = *BAR_ForLine(n);
  }
  const int savedPageNumber = CurrentPageNumber();
  const int32_t savedPreview = PreviewRenderActive, savedOffline = OfflineRendering;
  const IntpLocationRec savedLocation = IntpLocation;
  LCD_SavedState lcd;
  LCD_SaveState(&lcd);
  PreviewRenderActive = 1;
  OfflineRendering = 1;
  SetCurrentPageNumber(-1);   // the page is loaded afresh, as when it is entered
  int drawn = SwitchToPage(PAGE_REASON_TOOL, page);
  // The working page goes back before the page number and display state, and the flags follow
  // last, so everything up to there still runs as part of the preview.
  Page = savedPage;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    *BTN_ForLine(n) = savedButtons[n];
    *BAR_ForLine(n) = savedBars[n];
  }
  SetCurrentPageNumber(savedPageNumber);
  LCD_RestoreState(&lcd);
  IntpLocation = savedLocation;
  OfflineRendering = savedOffline;
  PreviewRenderActive = savedPreview;
  // The object areas now describe the preview: the page shown is drawn in full next time.
  RequestFullRedraw();
  return drawn;
}
