// page_overview.h — the "All Pages" tab's headless side: the size of the thumbnails and of the one
// large picture, where each page's thumbnail sits, which page a mouse position hits, and the page
// cursor. The window draws the picture; the rectangles here are in picture coordinates.
// Rules a caller must know:
// - OverviewThumbRects are zeroed at the start of every full placement; pages not placed (not in
//   use, or their row starts below the picture's height) keep zero rectangles and are never hit.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct OverviewRect {
  int32_t left, top, right, bottom;
};

struct OverviewLayout {
  int thumbWidth = 0, thumbHeight = 0;   // one page's thumbnail
  int divisor = 1;                       // the "Stretch view" reduction, 1 without
  int cellWidth = 0, cellHeight = 0;     // thumbnail plus a one-pixel border on each side
  int columns = 0;
  int imageWidth = 0, imageHeight = 0;
};

constexpr int OVERVIEW_MAX_PAGES = 256;
constexpr int OVERVIEW_MAX_IMAGE_HEIGHT = 3200;

extern OverviewRect OverviewThumbRects[OVERVIEW_MAX_PAGES];
extern int32_t LastThumbPage;           // -1 none
extern int32_t OverviewClickOutside;    // the last mouse-down hit no thumbnail

// lcdWidth/lcdHeight: the emulated LCD; viewWidth: the width of the scroll box showing the picture.
OverviewLayout ComputeOverviewLayout(int lcdWidth, int lcdHeight, bool stretch, int viewWidth, int pageCount);

// Places the thumbnails of the pages in use (below pageCount and 256) row by row; draw, when set,
// is called for each placed page with its cell rectangle. Returns the number placed.
int PlaceOverviewThumbs(const OverviewLayout& layout, int pageCount, const std::function<bool(int)>& inUse,
                        const std::function<void(int, const OverviewRect&)>& draw = {});

// The first page below pageCount and 256 whose rectangle holds the point (borders included); -1 none.
int PageAtOverviewPos(int x, int y, int pageCount);

// Where the page cursor goes: on the current page's thumbnail (enabled false), or, after a click
// outside the thumbnails or when the current page has none, as a narrow bar after the last
// thumbnail (enabled true, so that the right button on it opens the popup). valid false: no place.
struct OverviewCursor {
  bool valid = false, enabled = false;
  int left = 0, top = 0, width = 0, height = 0;
};
OverviewCursor PlaceOverviewCursor(int currentPage, const OverviewLayout& layout, int scrollX, int scrollY);

// A mouse-down at a picture position: selects the page hit (and shows it on the simulated display),
// or remembers a click outside the thumbnails; either way the cursor is placed again.
void OverviewMouseDown(int x, int y);

// The one large picture of all thumbnails, 32 bits per pixel as LcdSim_Bitmap.
struct OverviewPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

struct OverviewOptions {
  bool stretch = false;       // "Stretch view"
  bool allowScript = false;   // "Allow calling script"
  int viewWidth = 800;        // the scroll box's width
  int scrollX = 0, scrollY = 0;
};

// The overview's refresh for the request bits of UpdateRequestFlags: with UPD_PAGE_CONTENTS every
// page in use is drawn by the simulated terminal into picture (one page bitmap reused for all);
// with UPD_CURRENT_PAGE the cursor is placed. With allowScript off, OverviewRendering keeps the
// display text from calling the script while the pages are drawn. Returns 1 when it rendered the
// thumbnails, 0 when it did not (nothing asked, start-up unfinished, already running).
int RefreshPageOverview(uint32_t requests, const OverviewOptions& options, OverviewPicture& picture,
                        OverviewCursor& cursor);

// The main timer's pass while the All Pages tab is shown: a nonzero UpdateRequestFlags goes to
// RefreshPageOverview with the window's options and picture, then the word is cleared.
struct OverviewWindowState {
  OverviewOptions options;
  OverviewPicture picture;
  OverviewCursor cursor;
  int renders = 0;
  void (*pictureChanged)() = nullptr;   // the window repaints
};
extern OverviewWindowState OverviewWindow;
void PageOverview_TimerPass();

// The popup's state when it opens: the selected page becomes the current one; "check menu links"
// only for a page with menu lines, "rename" with the page's name.
struct OverviewPopupState {
  bool checkLinksEnabled = false;
  std::string checkLinksCaption;
  bool renameEnabled = false;
  std::string renameCaption;
};
OverviewPopupState Popup_AllPagesPopup();
// "Find page name": the page names sorted in a list pick; the chosen page becomes current.
void Pop_FindPageNameClick();
