// page_header.h — the "Display Page Header" panel and the page navigation without widgets: what the
// panel shows for the current page, writing it back, and moving between pages (prev, next, the
// switcher, the page-number field) with the once-per-page question whether a page laid out for
// another display size shall be adapted.
// Rules a caller must know:
// - Texts here are UTF-8 as the edits hold them; page names are stored in the terminal's set.
// - "don't scale", the interval, the filler and the colours have no writer of their own: they reach
//   the page with the next write of the panel.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/core/app_data.h"

extern const char* const PageHeaderFlagCaptions[8];

struct PageHeaderView {
  bool valid = false;               // false: Ed_PageName shows "not valid", nothing else changes
  bool coloursEnabled = false;
  bool inverseEnabled = false;      // Chk_InverseScreen
  std::string pageNumber, name, group, subgroup, interval, filler, designedFor;
  uint8_t flags = 0;                // bits 0..7 as the check boxes show them
  tColor textDay = 0, bgDay = 0, textNight = 0, bgNight = 0;
};
PageHeaderView PageHeaderFor(int page);

struct PageHeaderInput {
  std::string name, group, subgroup, interval, filler;
  uint8_t flags = 0;                // the eight check boxes
  std::string textDay, bgDay, textNight, bgNight;
};
// Writes the panel into the current page; keepUndo also takes the undo copy. Nothing for a page
// that is not valid.
// Takes the panel's fields into the current page's header; a group or subgroup beyond 0..255, an
// update interval beyond 0..5000 and a name or filler longer than its field are refused (the header
// keeps it, the Errors tab and the result say why).
std::string ApplyPageHeader(const PageHeaderInput& in, bool keepUndo);
std::string Btn_ApplyPageHeaderClick(const PageHeaderInput& in);   // the refusal, "" when all was taken

// Navigation. Each returns the page made current, or -1 when nothing changed.
int Btn_PrevPageClick();
int Btn_NextPageClick();
int CB_PageSwitcherClick(const std::string& itemText);
int Ed_PageNumberChange(const std::string& text);
// Asks once per page; 0 not asked, else the answer (IDYES, IDNO, IDCANCEL).
int AskAdaptPageToDisplaySize(int page);
// The application check clears every page's answer.
void ForgetAdaptAnswers();
