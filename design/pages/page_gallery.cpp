/*
 * Loads one display page out of a program file, draws it as a gallery preview and reports
 * statistics about it. A load first copies the file's page into a private record. Drawing and
 * checking work on application pages, so both lend slot 0 to that record for one call and then put
 * the slot back. The statistics text relies on the record and description lines left by the last
 * successful load.
 */
#include "design/pages/page_gallery.h"

#include <cstdio>
#include <cstring>

#include "design/pages/page_preview.h"
#include "link/page_checks.h"
#include "shell/translation.h"
#include "terminal/core/expr_sum.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {

// The file's page as a page record: read with every evaluation free of side effects.
int ReadGalleryPage(const std::string& path, int pageNr, EEP_PageDef* out, PageGalleryInfo* info) {
  // One shared work page serves every call, so this function must not be entered again while it
  // runs.
  static DisplayPage work;
  int saved = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  int count = LoadPageFromFile(path.c_str(), pageNr, &work, nullptr, info);
  IntpNoSideEffects = saved;
  // Cleared before the count is tested, so a failed load leaves an empty record instead of the
  // previous page.
  std::memset(out, 0, sizeof *out);
  if (count < 1) return count;
  out->header = work.header;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) out->lines[n] = work.lines[n].cmd;
  return count;
}

// Lends application page slot 0 to the record for one call; the slot and its problem marks come
// back unchanged.
template <class F>
int WithRecordInSlot0(const EEP_PageDef& record, F run) {
  // Without an application page there is no slot to lend: run is not called and the result is 0.
  EEP_PageDef* slot = APPL_PageCount() > 0 ? APPL_GetPage(0) : nullptr;
  if (!slot) return 0;
  // The backups are static, so run must not lend the slot again; a nested call would overwrite the
  // page still waiting to be restored.
  static EEP_PageDef saved;
  static uint32_t savedMarks[MAX_COMMANDS_PER_PAGE];
  saved = *slot;
  std::memcpy(savedMarks, LineProblemFlags[0], sizeof savedMarks);
  *slot = record;
  slot->header.pageNr = 0;
  int r = run();
  *slot = saved;
  std::memcpy(LineProblemFlags[0], savedMarks, sizeof savedMarks);
  return r;
}

}  // namespace

GalleryBrowser::GalleryBrowser() : page(new EEP_PageDef{}) {}

std::string GalleryFileName(const std::string& path) {
  // Both separators count, so "a/b\c.x" gives "c.x"; a path without one is returned whole.
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

void GalleryBrowser::Show() {
  ++busyCount;
  picture.assign(static_cast<size_t>(GALLERY_PREVIEW_W) * GALLERY_PREVIEW_H, GALLERY_GREY);
  message.clear();
  description.clear();
  pageValid = false;
  --busyCount;
}

int GalleryBrowser::LoadAndShowPage(const std::string& path, int pageNr) {
  // Resetting first means that both early returns below leave an empty page and a plain grey
  // picture.
  std::memset(page.get(), 0, sizeof *page);
  info = PageGalleryInfo{};
  description.clear();
  picture.assign(static_cast<size_t>(GALLERY_PREVIEW_W) * GALLERY_PREVIEW_H, GALLERY_GREY);
  char text[600];
  // A protected file stays closed without its password.
  FilePasswordInfo password{};
  int readable = LoadPageFromFile(path.c_str(), 0, nullptr, &password, nullptr);
  // A negative result is not treated as locked; it goes on to the load below, which reports the
  // error.
  bool locked = readable >= 0 && password.Password1[0] && CheckProgramFilePassword(path.c_str(), nullptr) < 1;
  std::memset(&password, 0, sizeof password);
  if (locked) {
    pageValid = false;
    pageSelectorShown = false;
    std::snprintf(text, sizeof text, TranslateString("File \"%s\" is protected by a password."),
                  GalleryFileName(path).c_str());
    message = text;
    return 0;
  }
  int count = ReadGalleryPage(path, pageNr, page.get(), &info);
  if (count < 1) {
    pageValid = false;
    pageSelectorShown = false;
    std::snprintf(text, sizeof text, TranslateString("Error loading file \"%s\"."), GalleryFileName(path).c_str());
    message = text;
    return count;
  }
  pageCount = count;
  pageValid = true;
  pageSelectorShown = count > 1;
  message.clear();
  TPagePreview preview;
  preview.Begin();
  LCD_ClearScreen();
  WithRecordInSlot0(*page, [] { return RenderPageForPreview(0); });
  preview.End();
  preview.PaintTo(GALLERY_PREVIEW_W, GALLERY_PREVIEW_H, &picture);
  for (const char* line : info.descr) description.emplace_back(line);
  return count;
}

bool GalleryBrowser::InfoText(std::string* out) const {
  PageCheckStats stats{};
  // An invalid page and a missing slot 0 both give 0 and end in the same message.
  int used = pageValid ? WithRecordInSlot0(*page, [&stats] { return CheckPageDisplayLines(0, &stats, 0); }) : 0;
  if (!used || stats.linesUsed <= 0) {
    *out = TranslateString("No valid gallery page selected.\r\nClick on a page in the file list and try again.");
    return false;
  }
  char text[1200];
  std::snprintf(text, sizeof text,
                TranslateString("Statistics of page \"%s\":\r\n   %d  Menu items on this page,\r\n   %d  Variables used or "
                                "displayed,\r\n   %d  Events defined on this page,\r\n   %d  total definition lines used "
                                ".\r\n\nDescription:\r\n"),
                page->header.name, stats.menuItems, stats.varRefsChecked + stats.placeholders + stats.obdLines,
                stats.events, stats.linesUsed);
  *out = text;
  // Empty description lines are skipped here, although LoadAndShowPage keeps them in description.
  for (const char* line : info.descr)
    if (line[0]) {
      std::snprintf(text, sizeof text, "   %s\r\n", line);
      *out += text;
    }
  return true;
}

// Splits the memo into at most four lines of up to 80 bytes, dropping the rest. "a\r\nb" gives "a"
// and "b"; "a\n" gives "a" and an empty line, and an empty memo gives one empty line.
std::vector<std::string> GalleryDescriptionLines(const std::string& memo) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (lines.size() < 4 && start <= memo.size()) {
    size_t end = memo.find('\n', start);
    std::string line = memo.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.substr(0, 80));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}
