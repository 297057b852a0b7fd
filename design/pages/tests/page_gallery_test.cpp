// The page gallery: a page of a gallery or application file previewed as the terminal draws it,
// its description and statistics, protected files, and the save dialog's description lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "design/pages/page_gallery.h"
#include "design/pages/page_design_state.h"
#include "design/pages/tests/harness_screen_test.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/file_password.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

// Writes small gallery and application files to disk, loads them through GalleryBrowser and
// compares the page, message, description and picture it then holds. The fixture boots the harness
// for each test, so that the same record can also be shown by the emulator and set against the
// preview pixel by pixel. The password test supplies its own ask function and a file scrambled
// line by line. The description lines for saving are tested without a fixture, as they need no
// terminal.
std::string TempFile(const std::string& name, const std::string& content) {
  // The process number in the name keeps test runs in the same directory from overwriting each
  // other's files.
  std::string path = std::string(VISTREL_BINARY_DIR) + "/gallery_" + std::to_string(getpid()) + "_" + name;
  // Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed and
  // complete before its path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

const char kGallery[] =
    "p0 pn=\"Logo\"\r\nd xp=10,yp=20,fs=\"Logo page\"\r\n"
    "p1 pn=\"Menu\"\r\nd xp=4,yp=4,fs=\"Settings\",fl=2,vn=\"g\\\"Logo\\\"\"\r\n"
    "d xp=4,yp=40,fs=\"Value *****\",vn=\"<SelectMe>\"\r\ne ev=\"kb0\",re=\"g(0)\"\r\n"
    "pi.flags = 1\r\npi.descr0 = \"A menu page\"\r\npi.descr2 = \"third\"\r\n";

class PageGallery : public ::testing::Test {
protected:
  void SetUp() override {
    HarnessBootOptions boot;
    ASSERT_EQ(Harness_Boot(boot), 1);
    APPL_GeneralSettings().nr_display_pages = 4;
    // Pages designed for this screen: the terminal shows them without adapting them.
    TerminalConstants.display_width = LCD_GetWidth();
    TerminalConstants.display_height = LCD_GetHeight();
  }
  void TearDown() override { Harness_Shutdown(); }

  // Shows the record as page 1 of the application and counts the pixels that differ from picture.
  static int DiffersFromHarness(const EEP_PageDef& record, const std::vector<uint32_t>& picture) {
    EEP_PageDef* page = APPL_GetPage(1);
    *page = record;
    // The record may carry another number from its file; here it is stored in slot 1 and has to
    // say so.
    page->header.pageNr = 1;
    HarnessImage screen = ShowPageOne();
    // A missing screen or a picture of the wrong size gives -1, so a result of 0 always stands for
    // a real comparison.
    if (screen.width <= 0 || screen.height <= 0 || picture.size() != size_t(GALLERY_PREVIEW_W) * GALLERY_PREVIEW_H)
      return -1;
    // The preview is the screen stretched to 320 x 240, nearest pixel.
    return PixelsDiffering(screen, picture, GALLERY_PREVIEW_W, GALLERY_PREVIEW_H);
  }
};

TEST_F(PageGallery, PagesOfGalleryAndApplicationFilesArePreviewedAsTheTerminalDrawsThem) {
  const EEP_PageDef before = *APPL_GetPage(0);
  for (const char* name : {"pages.pag", "program.rxb"}) {
    // An application file gets a leading line that says its contents are not scrambled; the second
    // letter of the name tells the two kinds apart.
    std::string path = TempFile(name, std::string(name[0] == 'p' && name[1] == 'r' ? "Encryption=0\r\n" : "") + kGallery);
    GalleryBrowser b;
    b.Show();
    EXPECT_EQ(b.picture.front(), GALLERY_GREY);
    // The result is the number of pages in the file, 2, not the index asked for. More than one
    // page also makes the selector appear.
    ASSERT_EQ(b.LoadAndShowPage(path, 1), 2) << name;
    EXPECT_TRUE(b.pageValid);
    EXPECT_TRUE(b.pageSelectorShown);
    EXPECT_STREQ(b.page->header.name, "Menu");
    ASSERT_EQ(b.description.size(), 5u);
    EXPECT_EQ(b.description[0], "A menu page");
    EXPECT_EQ(b.description[1], "");
    EXPECT_EQ(b.description[2], "third");
    int marked = 0;
    // The first pixel serves as background, as no text of this page begins in the corner.
    for (uint32_t p : b.picture) marked += p != b.picture[0];
    EXPECT_GT(marked, 50) << "the page's texts are drawn";
    std::string info;
    ASSERT_TRUE(b.InfoText(&info));
    // Empty description lines are skipped in this text: of the five entries two are printed.
    EXPECT_EQ(info,
              "Statistics of page \"Menu\":\r\n   1  Menu items on this page,\r\n   1  Variables used or displayed,\r\n"
              "   1  Events defined on this page,\r\n   3  total definition lines used .\r\n\nDescription:\r\n"
              "   A menu page\r\n   third\r\n");
    EXPECT_EQ(std::memcmp(APPL_GetPage(0), &before, sizeof before), 0) << "the application is left alone";
    EXPECT_EQ(DiffersFromHarness(*b.page, b.picture), 0) << name;
  }
}

TEST_F(PageGallery, MissingFilesAndEmptyPagesSayWhatIsWrong) {
  GalleryBrowser b;
  b.Show();
  // A failed load returns less than 1, and the message names the file without its directory.
  EXPECT_LT(b.LoadAndShowPage(std::string(VISTREL_BINARY_DIR) + "/no/such.pag", 0), 1);
  EXPECT_FALSE(b.pageValid);
  EXPECT_FALSE(b.pageSelectorShown);
  EXPECT_EQ(b.message, "Error loading file \"such.pag\".");
  std::string info;
  EXPECT_FALSE(b.InfoText(&info));
  EXPECT_EQ(info, "No valid gallery page selected.\r\nClick on a page in the file list and try again.");
  // One empty page: valid, but nothing to tell; no page selector for a single page.
  ASSERT_EQ(b.LoadAndShowPage(TempFile("empty.pag", "p0 pn=\"Empty\"\r\n"), 0), 1);
  EXPECT_FALSE(b.pageSelectorShown);
  EXPECT_FALSE(b.InfoText(&info));
}

std::string typedPassword;
int asked;
int AskPassword(const char*, int* remember, char* password, char*) {
  ++asked;
  std::snprintf(password, PWD_MAX_LENGTH + 1, "%s", typedPassword.c_str());
  // Declines to remember the password. Otherwise the next case could open the file without asking.
  if (remember) *remember = 0;
  // An empty entry stands for a cancelled dialog and returns 0.
  return typedPassword.empty() ? 0 : 1;
}

TEST_F(PageGallery, AProtectedFileIsNotDecodedWithoutItsPassword) {
  PWD_SetAskFunctions(AskPassword, AskPassword);
  // Replaces the host's message box with one that does nothing, so that a refused password can't
  // hold up the test.
  SimHostService.messageBox = [](const char*, const char*) {};
  SIM_SetRememberedFilePassword(nullptr);
  auto scrambled = [](const char* text) {
    char line[256];
    // The number must equal the one in the file's Encryption line, which itself is written plain
    // because the reader needs it to decode the lines after it.
    ScrambleTextLine(text, line, sizeof line - 1, 4321);
    return std::string(line) + "\r\n";
  };
  std::string path = TempFile("locked.rxb", "Encryption=4321\r\n" + scrambled("Password1=\"rex\"") + scrambled("p0 pn=\"Secret\"") +
                                                scrambled("d xp=1,yp=1,fs=\"hidden text\""));
  struct Case { const char* typed; bool shown; } cases[] = {{"", false}, {"max", false}, {"rex", true}};
  for (const Case& c : cases) {
    typedPassword = c.typed;
    asked = 0;
    GalleryBrowser b;
    b.Show();
    int r = b.LoadAndShowPage(path, 0);
    // Asked once in each case: a wrong password ends the load and there is no second try.
    EXPECT_EQ(asked, 1) << c.typed;
    EXPECT_EQ(b.pageValid, c.shown) << c.typed;
    if (c.shown) {
      EXPECT_EQ(r, 1);
      EXPECT_STREQ(b.page->header.name, "Secret");
    } else {
      EXPECT_EQ(b.message, "File \"" + GalleryFileName(path) + "\" is protected by a password.");
      EXPECT_EQ(b.page->header.name[0], 0) << "nothing of the page is kept";
      for (uint32_t p : b.picture) ASSERT_EQ(p, GALLERY_GREY);
    }
  }
  // These settings are global and would outlive the test, so they are put back.
  SIM_SetRememberedFilePassword(nullptr);
  SimHostService.messageBox = nullptr;
  PWD_SetAskFunctions(nullptr, nullptr);
}

TEST(GallerySave, DescriptionKeepsFourLinesOfEightyCharacters) {
  // Both kinds of line end separate lines, and no carriage return stays in the text.
  EXPECT_EQ(GalleryDescriptionLines("one\r\ntwo\nthree"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(GalleryDescriptionLines("a\nb\nc\nd\ne\nf").size(), 4u);
  EXPECT_EQ(GalleryDescriptionLines(std::string(100, 'x'))[0].size(), 80u);
  // Empty input gives one empty line, not an empty list.
  EXPECT_EQ(GalleryDescriptionLines(""), (std::vector<std::string>{""}));
}

}  // namespace
