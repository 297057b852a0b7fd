/*
 * Draws the pages in use as thumbnails into one large picture, keeps a rectangle for each, and
 * turns clicks and popup commands into a choice of page. A click or a name search sets bits in
 * UpdateRequestFlags; the timer pass hands them to RefreshPageOverview, which computes the layout,
 * renders the thumbnails and then places the cursor. The hit test and the cursor read the
 * rectangles of the last placement, so a placement has to come first. OverviewClickOutside carries
 * the result of the last click over to the cursor.
 */
#include "design/pages/page_overview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/app_checks.h"
#include "design/pages/dialog_service.h"
#include "design/pages/list_fillers.h"
#include "design/pages/terminal_text.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/terminal_start.h"
#include "link/page_checks.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"

OverviewRect OverviewThumbRects[OVERVIEW_MAX_PAGES];
int32_t LastThumbPage = -1;
int32_t OverviewClickOutside;

// Worked example: a 128 x 64 LCD, stretched, in an 800 wide view with 30 pages gives divisor 2,
// thumbnails of 64 x 32 and cells of 66 x 34. Then a = 22 + 800 = 822, which makes 12 columns and
// a width of 792 + 8 = 800. The pages need (30 + 11) / 12 = 3 rows, so the height is 3 * 34 + 20 =
// 122.
OverviewLayout ComputeOverviewLayout(int lcdWidth, int lcdHeight, bool stretch, int viewWidth, int pageCount) {
  OverviewLayout l;
  int w = lcdWidth;
  // A width below 50, such as 0, becomes 128 and not 50; the height is simply clamped.
  if (w < 50) w = 128;
  if (w > 800) w = 800;
  int h = std::clamp(lcdHeight, 50, 400);
  if (stretch) {
    // The divisor grows until the thumbnail is at most 100 wide, but stops at 4: 320 gives 160,
    // 106, then 80; 800 ends at 200.
    int d = 2;
    while (w / d > 100 && d < 4) ++d;
    l.divisor = d;
    w /= d;
    h /= d;
  }
  l.thumbWidth = w;
  l.thumbHeight = h;
  l.cellWidth = w + 2;
  l.cellHeight = h + 2;
  const int a = std::clamp(l.cellWidth / 3 + viewWidth, 400, 1280);
  l.columns = std::max(3, a / l.cellWidth);
  l.imageWidth = std::clamp(l.columns * l.cellWidth, 246, 1280) + 8;
  const int pages = std::clamp(pageCount, 0, OVERVIEW_MAX_PAGES);
  const int rows = (pages + l.columns - 1) / l.columns;
  l.imageHeight = std::clamp(rows * l.cellHeight + 20, 100, OVERVIEW_MAX_IMAGE_HEIGHT);
  return l;
}

int PlaceOverviewThumbs(const OverviewLayout& layout, int pageCount, const std::function<bool(int)>& inUse,
                        const std::function<void(int, const OverviewRect&)>& draw) {
  std::memset(OverviewThumbRects, 0, sizeof OverviewThumbRects);
  LastThumbPage = -1;
  int placed = 0, x = 2, y = 2;
  const int cw = layout.cellWidth, ch = layout.cellHeight;
  // The rectangles are already cleared here, so after this return no position hits a page.
  if (cw <= 0 || ch <= 0) return 0;
  for (int page = 0; page < OVERVIEW_MAX_PAGES && page < pageCount && y < layout.imageHeight - 1; ++page) {
    // A page not in use takes no cell and the next ones close up, so a page must be looked up by
    // its rectangle, not by its position in the grid.
    if (!inUse(page)) continue;
    // Right and bottom belong to the cell: a 66 wide cell at x = 2 covers 2 to 67 and the next one
    // starts at 68.
    const OverviewRect r{x, y, x + cw - 1, y + ch - 1};
    if (draw) draw(page, r);
    OverviewThumbRects[page] = r;
    LastThumbPage = page;
    ++placed;
    x += cw;
    // The picture width ends the row, not layout.columns: at width 800 the twelfth 66 wide cell
    // starts at 728, and x = 794 then wraps.
    if (x + cw > layout.imageWidth - 1) {
      x = 2;
      y += ch + 1;
    }
  }
  return placed;
}

int PageAtOverviewPos(int x, int y, int pageCount) {
  for (int page = 0; page < OVERVIEW_MAX_PAGES && page < pageCount; ++page) {
    const OverviewRect& r = OverviewThumbRects[page];
    if (r.right <= r.left || r.bottom <= r.top) continue;   // not drawn
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return page;
  }
  return -1;
}

OverviewCursor PlaceOverviewCursor(int currentPage, const OverviewLayout& layout, int scrollX, int scrollY) {
  OverviewCursor c;
  // A click outside counts only while there is a thumbnail to put the bar after. A current page
  // without a rectangle also falls through to the bar.
  if (!(OverviewClickOutside && LastThumbPage >= 0) && currentPage >= 0 && currentPage < OVERVIEW_MAX_PAGES) {
    const OverviewRect& r = OverviewThumbRects[currentPage];
    if (r.right > r.left && r.bottom > r.top) {
      c.valid = true;
      c.left = r.left - scrollX;
      c.top = r.top - scrollY;
      c.width = r.right - r.left + 1;
      c.height = r.bottom - r.top + 1;
      return c;
    }
  }
  if (LastThumbPage < 0) {
    // Nothing drawn: the bar stands at the first cell, so that a new page can still be made.
    c.valid = true;
    c.enabled = true;
    c.left = 2 - scrollX;
    c.top = 2 - scrollY;
    c.width = 20;
    c.height = layout.thumbHeight + 2;
    return c;
  }
  const OverviewRect& last = OverviewThumbRects[LastThumbPage];
  c.valid = true;
  c.enabled = true;
  c.left = last.right + 5 - scrollX;
  c.top = last.top - scrollY;
  c.width = 20;
  c.height = layout.thumbHeight + 2;
  return c;
}

void OverviewMouseDown(int x, int y) {
  const int page = PageAtOverviewPos(x, y, APPL_GetPageCount());
  // The popup's "Insert page (from buffer)" goes to the clicked page, or after a click beside the
  // thumbnails to the first free slot.
  OverviewLastClickHit = page >= 0 ? 1 : 0;
  if (page < 0) {
    OverviewClickOutside = 1;
    UpdateRequestFlags |= UPD_CURRENT_PAGE;
    return;
  }
  // Left set, this flag would keep the cursor on the bar after the last thumbnail instead of on
  // the page just clicked.
  OverviewClickOutside = 0;
  CurrentPageNr = page;
  OverviewSelectedPage = page;
  SelectCurrentPage(page, 0);
  // The switch is requested only when the simulated display shows another page.
  if (ShownDisplayPage() != page) PendingDisplayPage = page;
  UpdateRequestFlags |= UPD_CURRENT_PAGE | UPD_PAGE_SWITCHED;
}

namespace {

// Set while a refresh runs; a nested call returns 0 at once, because the outer one is still
// filling the shared page bitmap and the rectangles.
bool refreshRunning = false;

// A page's bitmap into its cell: one pixel of border, the inner thumbWidth x thumbHeight reduced
// from the page by nearest pixels (or cut from its top left corner without "Stretch view").
void CopyThumb(const LcdSim_Bitmap& page, const OverviewLayout& l, bool stretch, const OverviewRect& cell,
               OverviewPicture& picture) {
  if (page.width <= 0 || page.height <= 0) return;
  for (int ty = 0; ty < l.thumbHeight; ++ty) {
    const int py = cell.top + 1 + ty;
    if (py < 0 || py >= picture.height) continue;
    // The product is 64 bits wide so that it cannot overflow. With a 240 high page and a 60 high
    // thumbnail, row 59 reads page row 236.
    const int sy = stretch ? static_cast<int>(static_cast<int64_t>(ty) * page.height / l.thumbHeight) : ty;
    // Matters without stretching: a page smaller than its thumbnail leaves the rest of the cell in
    // the background colour.
    if (sy >= page.height) continue;
    for (int tx = 0; tx < l.thumbWidth; ++tx) {
      const int px = cell.left + 1 + tx;
      if (px < 0 || px >= picture.width) continue;
      const int sx = stretch ? static_cast<int>(static_cast<int64_t>(tx) * page.width / l.thumbWidth) : tx;
      if (sx >= page.width) continue;
      picture.pixels[static_cast<size_t>(py) * picture.width + px] =
          page.pixels[static_cast<size_t>(sy) * page.width + sx];
    }
  }
}

}  // namespace

int RefreshPageOverview(uint32_t requests, const OverviewOptions& options, OverviewPicture& picture,
                        OverviewCursor& cursor) {
  if (refreshRunning || !ApplicationStartupDone) return 0;
  refreshRunning = true;
  // Held above zero while the pages are drawn; Pop_FindPageNameClick, for one, does nothing during
  // that time.
  ++ChangeSuppressCount;
  const int32_t savedRendering = OverviewRendering;
  OverviewRendering = 1;
  // The global word is tested together with requests below, so with allowScript a refresh asked
  // for the cursor alone renders the thumbnails too. Clearing the bit here does not cancel one
  // that requests already carries.
  if (options.allowScript)
    UpdateRequestFlags |= UPD_PAGE_CONTENTS;
  else
    UpdateRequestFlags &= ~UPD_PAGE_CONTENTS;

  const int pageCount = std::min(APPL_GetPageCount(), OVERVIEW_MAX_PAGES);
  const OverviewLayout layout =
      ComputeOverviewLayout(LcdSim.width, LcdSim.height, options.stretch, options.viewWidth, pageCount);
  int rendered = 0;
  if ((requests | UpdateRequestFlags) & UPD_PAGE_CONTENTS) {
    picture.width = layout.imageWidth;
    picture.height = layout.imageHeight;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, LcdSim_Pixel(0, 0, 255));
    static LcdSim_Bitmap pageBitmap;   // one page bitmap for every thumbnail
    PlaceOverviewThumbs(
        layout, pageCount, [](int page) { return APPL_PageExists(page) != 0; },
        [&](int page, const OverviewRect& cell) {
          // A page that fails to render leaves its cell in the background colour, but its
          // rectangle is still stored, so it can be clicked.
          if (!RenderPageForPreview(page)) return;
          LcdSim_FrameBufferToBitmap(LCD_FrameBuffer(0), &pageBitmap);
          CopyThumb(pageBitmap, layout, options.stretch, cell, picture);
        });
    rendered = 1;
  }
  if (requests & UPD_CURRENT_PAGE) {
    // An invalid current page falls back to page 0, except after a click outside, where the bar
    // needs no current page. This step follows the rendering because the cursor reads the new
    // rectangles.
    if (!(OverviewClickOutside && LastThumbPage >= 0) &&
        (CurrentPageNr < 0 || CurrentPageNr >= OVERVIEW_MAX_PAGES || CurrentPageNr >= pageCount))
      SetCurrentPageNr(0);
    cursor = PlaceOverviewCursor(CurrentPageNr, layout, options.scrollX, options.scrollY);
  }
  OverviewRendering = savedRendering;
  --ChangeSuppressCount;
  refreshRunning = false;
  return rendered;
}

OverviewWindowState OverviewWindow;

void PageOverview_TimerPass() {
  const uint32_t requests = UpdateRequestFlags;
  if (!requests) return;
  if (RefreshPageOverview(requests, OverviewWindow.options, OverviewWindow.picture, OverviewWindow.cursor))
    ++OverviewWindow.renders;
  // Cleared after the refresh, so bits raised during it are dropped too. Otherwise the contents
  // bit that allowScript sets would make each pass start the next rendering.
  UpdateRequestFlags = 0;
  if (OverviewWindow.pictureChanged) OverviewWindow.pictureChanged();
}

OverviewPopupState Popup_AllPagesPopup() {
  OverviewPopupState s;
  // The popup's handlers work on OverviewSelectedPage, so it has to be set before one of them can
  // run.
  OverviewSelectedPage = CurrentPageNr;
  const int page = OverviewSelectedPage;
  // Guards the page access below: without a valid page no lines are checked and no name is read.
  const bool valid = page >= 0 && page < APPL_GetPageCount() && page < OVERVIEW_MAX_PAGES;
  PageCheckStats stats{};
  if (valid) CheckPageDisplayLines(page, &stats, 0);
  s.checkLinksEnabled = valid && stats.menuItems > 0;
  s.checkLinksCaption = TranslateString(s.checkLinksEnabled ? "Check && Modify &Menu Links" : "(no menu lines to check)");
  s.renameEnabled = valid;
  if (valid) {
    char caption[96];
    std::snprintf(caption, sizeof caption, TranslateString("&Rename page \"%s\""),
                  TerminalTextToUtf8(APPL_GetPage(page)->header.name, MAX_PAGE_NAME_LENGTH).c_str());
    s.renameCaption = caption;
  } else {
    s.renameCaption = TranslateString("&Rename page \"%s\"");
  }
  return s;
}

void Pop_FindPageNameClick() {
  if (ChangeSuppressCount > 0) return;
  // The dialog runs in run mode 0; the old mode is put back at the end, whether a page was chosen
  // or not.
  const uint8_t savedMode = RunMode;
  SetRunMode(0);
  const char* select = nullptr;
  std::string selected;
  if (OverviewSelectedPage >= 0 && OverviewSelectedPage < APPL_GetPageCount()) {
    selected = TerminalTextToUtf8(APPL_GetPage(OverviewSelectedPage)->header.name, MAX_PAGE_NAME_LENGTH);
    select = selected.c_str();
  }
  ListFill names = PageNameItems(nullptr);
  std::vector<std::string> items;
  for (const std::string& n : names.items) items.push_back(TerminalTextToUtf8(n.c_str(), MAX_PAGE_NAME_LENGTH));
  // Sorting loses the link between list position and page number, which is why the chosen text is
  // searched in the page table again below.
  std::sort(items.begin(), items.end());
  int index = -1;
  // Among equal names the last entry is preselected, while the search below goes to the first page
  // of that name.
  for (size_t i = 0; select && i < items.size(); ++i)
    if (items[i] == select) index = static_cast<int>(i);
  // Blank names are refused. The cast to unsigned keeps names that start with a UTF-8 byte above
  // 127, which could be negative as a plain char.
  if (Dialogs().SelectFromList(TranslateString("Select a display page"), "", items, index) == IDOK && index >= 0 &&
      index < static_cast<int>(items.size()) && static_cast<uint8_t>(items[index][0]) > ' ') {
    char name[MAX_PAGE_NAME_LENGTH + 2] = {};
    Utf8ToTerminalText(items[index], name, MAX_PAGE_NAME_LENGTH + 1);
    for (int page = 0; page < APPL_GetPageCount() && page < OVERVIEW_MAX_PAGES; ++page) {
      // The length limit lets a name that fills its whole field be compared without a terminator.
      if (std::strncmp(APPL_GetPage(page)->header.name, name, MAX_PAGE_NAME_LENGTH) != 0) continue;
      SetCurrentPageNr(page);
      if (ShownDisplayPage() != page) PendingDisplayPage = page;
      UpdateRequestFlags |= 0x77;
      break;
    }
  }
  SetRunMode(savedMode);
}
