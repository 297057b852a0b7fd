// page_gallery.h — the page gallery browser and its save dialog without widgets: one page of a
// gallery (".pag") or application file read without touching the loaded application, drawn by the
// display interpreter into a 320 x 240 picture, its description and statistics.
// Rules a caller must know:
// - A file with a file password is decoded only after its password was given (CheckProgramFilePassword
//   asks through the host's password dialog); otherwise the preview says it is protected.
// - Reading evaluates nothing with side effects; drawing uses the tool's offline rendering.
// - GUI thread only; the terminal must not run its display update while a page is drawn.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/page_file.h"
#include "terminal/core/app_data.h"

constexpr int GALLERY_PREVIEW_W = 320, GALLERY_PREVIEW_H = 240;
constexpr uint32_t GALLERY_GREY = 0x808080;

struct GalleryBrowser {
  int busyCount = 0;                 // GalleryBusyCount: the page-number handler waits while above 0
  bool pageValid = false;            // GalleryPageValid
  std::unique_ptr<EEP_PageDef> page; // GalleryWorkPage as a page record
  PageGalleryInfo info{};            // GalleryInfo
  int pageCount = 0;                 // pages in the file after the last load
  bool pageSelectorShown = false;    // only for files with more than one page
  std::string message;               // the preview's message on grey, empty while a page is shown
  std::vector<uint32_t> picture;     // GALLERY_PREVIEW_W x GALLERY_PREVIEW_H, 0xRRGGBB
  std::vector<std::string> description;   // the memo's five lines

  GalleryBrowser();
  // FormShow: a grey preview without text, no description.
  void Show();
  // Loads page pageNr of the file and draws it; the page count or a value below 1.
  int LoadAndShowPage(const std::string& path, int pageNr);
  // "Gallery Page Information": the box text; false when no valid page is selected (the text is
  // then the hint to pick one).
  bool InfoText(std::string* text) const;
};

// The file name after the last '/' (or '\').
std::string GalleryFileName(const std::string& path);

// The save dialog's options (nothing reads them yet beyond the dialog itself).
struct GallerySaveOptions {
  bool removeMenuLinks = false;
  bool removeVariableReferences = false;
  bool mustLoadToThisArrayIndex = false;
  std::vector<std::string> description;   // at most four lines of at most 80 characters
};
// The memo's text cut to the four lines of 80 characters the gallery keeps.
std::vector<std::string> GalleryDescriptionLines(const std::string& memo);
