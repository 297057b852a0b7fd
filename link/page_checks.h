// page_checks.h — the per-page check of the page editors (menu links, placeholders, unresolved
// variables, expression errors) with the problem marks of every line, reaction checks, the text of an
// expression's value, the expression under the mouse in an edit field, and the rendering of a page
// for a preview without making it the page shown.
// Rules a caller must know:
// - Checks evaluate in the interpreter's check mode: commands parse but do not act; interpreter
//   reports are held back while a check runs.
// - RenderPageForPreview leaves the picture in the simulated frame buffer and restores the working
//   page, its colours and the flags; the page shown is drawn in full at its next update.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

// Problem marks of every line of every page, drawn by the grids: bit 1 (2) expression error or
// unresolved variable, bit 3 (8) bad menu link, bit 4 (16) placeholder.
extern uint32_t LineProblemFlags[MAX_DISPLAY_PAGES_WOS][MAX_COMMANDS_PER_PAGE];
constexpr uint32_t PAGE_MARK_EXPRESSION = 2, PAGE_MARK_MENU_LINK = 8, PAGE_MARK_PLACEHOLDER = 16;

struct PageCheckStats {
  int32_t linesUsed;
  int32_t menuItems;
  int32_t badMenuLinks, firstBadMenuLink;          // -1 none
  int32_t placeholders, firstPlaceholder;          // placeholders and unresolved references
  int32_t events;
  int32_t varRefsChecked;
  int32_t obdLines;
  int32_t expressionErrors, firstExpressionError;
  char firstErrorText[256];
};

// Set while the tool draws or parses pages for itself: the page editor then does not follow page
// changes of the simulated terminal.
extern int32_t PreviewRenderActive;

int  IsBadMenuLink(const EEP_Command* line);   // 1 for a menu item whose link leads nowhere
int  CheckCommandText(const char* text);       // the FwErrorCode of a check run, 0 fine
int  CheckPageDisplayLines(int page, PageCheckStats* stats, int report);   // 1 when the page has used lines

// The value of an expression as text: 0, or the evaluator's error code (11 for a type without text).
int  EvalExpressionToText(const char* expression, char* dest, int size);
// The command or expression, or the identifier, around a character position; 1 when something
// was copied.
int  ExtractExpressionAt(const char* text, int position, char* dest, int size);
int  ExtractIdentifierAt(const char* text, int position, char* dest, int size);

int  RenderPageForPreview(int page);   // 1 drawn
