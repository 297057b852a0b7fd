// The Icons tab's model: pixel rows per type, painting, renaming, import and export.
#include "design/pages/icon_editor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "page_test_support.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/storage.h"
#include "terminal/display/bitmap_cache.h"

namespace fs = std::filesystem;

namespace {
class IconEditorTest : public PageTest {
protected:
  fs::path dir;
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_EQ(STOR_InitIconMemory(), 1);
    STOR_ClearIconList();
    TerminalConstants.icons_shared = 2;   // icons do not share their memory with pages
    dir = fs::temp_directory_path() / ("icon_editor_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ToolSettings.Icons = dir.string();
    IconBitmap = ExportBitmap{};
    ProgramModified = 0;
  }
  void TearDown() override {
    fs::remove_all(dir);
    PageTest::TearDown();
  }
  static int AddIcon(const char* name, int type, int w, int h) {
    IconHeader header{};
    std::strncpy(header.name, name, MAX_ICON_NAME_LENGTH);
    header.type = static_cast<uint8_t>(type);
    header.width = static_cast<int16_t>(w);
    header.height = static_cast<int16_t>(h);
    EXPECT_EQ(CreateIcon(header), 1);
    return STOR_GetIconCount() - 1;
  }
  static uint8_t* Rows(int index) {
    int32_t size = 0;
    return STOR_IconPixels(IconByIndex(index), &size);
  }
  static ExportBitmap Picture(int w, int h, uint32_t fill) {
    ExportBitmap b;
    b.width = w, b.height = h;
    b.pixels.assign(size_t(w) * h, fill);
    return b;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};
}  // namespace

TEST_F(IconEditorTest, MonochromeRowsAndPainting) {
  const int i = AddIcon("mono", 0, 10, 3);
  EXPECT_EQ(GetIconBytesPerLine(IconByIndex(i)), 2);
  std::memset(Rows(i), 0, 6);
  EXPECT_EQ(IconPixel(i, 9, 1, 1), 0);
  EXPECT_EQ(Rows(i)[2 + 1], 0x40);   // pixel 9 is bit 6 of the row's second byte
  EXPECT_EQ(IconPixel(i, 9, 1, 7), 1);   // 7 is no monochrome colour: nothing changes
  EXPECT_EQ(Rows(i)[3], 0x40);
  EXPECT_EQ(IconPixel(i, 9, 1, 0), 1);
  EXPECT_EQ(Rows(i)[3], 0);
  EXPECT_EQ(IconPixel(i, 10, 1, 1), -1);   // outside
  EXPECT_EQ(IconPixel(i + 1, 0, 0, -1), -1);   // no such icon
  ASSERT_TRUE(IconToBitmap(IconByIndex(i), &IconBitmap));
  EXPECT_EQ(IconBitmap.pixels[0], 0xFFFFFFu);
  EXPECT_EQ(Btn_InvertIconClick(i), 1);
  EXPECT_EQ(Rows(i)[0], 0xFF);
  EXPECT_EQ(ProgramModified, 1);
}

TEST_F(IconEditorTest, SixteenColourAndSixteenBitRows) {
  const int c = AddIcon("c16", 1, 5, 2);
  EXPECT_EQ(GetIconBytesPerLine(IconByIndex(c)), 3);
  ASSERT_TRUE(BitmapToIcon(Picture(5, 2, 0xFFFFFF), IconByIndex(c)));
  EXPECT_EQ(Rows(c)[2] & 0x0F, 0);   // the nibble beyond the width is black
  EXPECT_NE(Rows(c)[2] & 0xF0, 0);

  const int w = AddIcon("big16", 4, 300, 200);
  EXPECT_EQ(GetIconBytesPerLine(IconByIndex(w)), 600);
  ExportBitmap picture = Picture(300, 200, 0);
  picture.pixels[size_t(1) * 300 + 299] = 0xF80408;   // red 31, green 1, blue 1
  ASSERT_TRUE(BitmapToIcon(picture, IconByIndex(w)));
  EXPECT_EQ(Rows(w)[600 + 598], 0x21);   // low byte first
  EXPECT_EQ(Rows(w)[600 + 599], 0xF8);
  EXPECT_EQ(IconPixel(w, 299, 1, -1), int(0x02000000u | 0x0804F8u));

  // Too small a picture and a bad type are refused without touching the icon.
  EXPECT_FALSE(BitmapToIcon(Picture(299, 200, 0), IconByIndex(w)));
  EXPECT_TRUE(Logged("Error: Illegal bitmap-size."));
}

TEST_F(IconEditorTest, RenamingReportsAllAndMarksModified) {
  AddIcon("one", 0, 8, 8);
  AddIcon("two", 0, 8, 8);
  AddIcon("three", 0, 8, 8);
  ProgramModified = 0;
  EXPECT_EQ(Btn_ApplyIconEditsClick({"uno", "two", "tres"}), "Renamed one to unoRenamed three to tres");
  EXPECT_STREQ(IconByIndex(2)->name, "tres");
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(Btn_ApplyIconEditsClick({"", "two"}), "");
}

TEST_F(IconEditorTest, CreateInsertDeleteAndMemoryQuestion) {
  EXPECT_EQ(IconCreateNew("fresh", 32, 16), 1);
  EXPECT_EQ(Rows(0)[5], 0);
  EXPECT_EQ(BTN_InsertIconClick(), 1);
  EXPECT_STREQ(IconByIndex(1)->name, "icon1");
  EXPECT_EQ(IconByIndex(1)->width, 32);
  EXPECT_EQ(BTN_DeleteIconClick(0), 1);
  EXPECT_EQ(STOR_GetIconCount(), 1);
  EXPECT_EQ(BTN_DeleteIconClick(5), 0);
  EXPECT_TRUE(Logged("Error: Cannot delete the icon."));

  // Pages use the icon memory: the question; Cancel fails, No goes on.
  TerminalConstants.icons_shared = 1;
  TerminalConstants.max_display_pages_without_specials = 8;
  IconHeader h{};
  std::strcpy(h.name, "more");
  h.width = 8, h.height = 8;
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(CreateIcon(h), 0);
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(CreateIcon(h), 1);
  TerminalConstants.max_display_pages_without_specials = 4;
  APPL_GeneralSettings().nr_display_pages = 5;   // fewer than 6 pages: no question, no icon
  EXPECT_EQ(CreateIcon(h), 0);
  EXPECT_TRUE(Logged("Error: Running out of KLV-icon-memory !"));
}

TEST_F(IconEditorTest, ImportQuestionsAndTypeChoice) {
  EXPECT_EQ(ImportTypeOfChoice(4), 0);   // the empty fifth item
  EXPECT_EQ(ImportTypeOfChoice(3), 4);
  ExportBitmap picture = Picture(5, 2, 0x000000);
  ASSERT_TRUE(WriteIconBitmapFile(picture, false, (dir / "ninechars.bmp").string()));
  ASSERT_TRUE(WriteIconBitmapFile(picture, false, (dir / "okname.bmp").string()));
  { std::ofstream((dir / "bad.bmp").string()) << "BMnot really"; }
  dialogs.boxes.push_back({IDNO});    // the 8.3 question
  dialogs.boxes.push_back({IDYES});   // append okname
  EXPECT_EQ(ImportIconsFromFiles(1, {(dir / "ninechars.bmp").string(), (dir / "okname.bmp").string(),
                                     (dir / "bad.bmp").string()}),
            1);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_NE(dialogs.asked[0].text.find("This is not a valid DOS FILE NAME"), std::string::npos);
  EXPECT_NE(dialogs.asked[2].text.find("Could not load the icon from bitmap file"), std::string::npos);
  EXPECT_STREQ(IconByIndex(0)->name, "okname");
  EXPECT_EQ(IconByIndex(0)->type, 1);
  EXPECT_EQ(Rows(0)[2] & 0x0F, 0);
}

// A bitmap with the old 12-byte header carries its size in 16 bits; an icon holds at most 32767
// pixels each way: a bigger one is refused naming both, never stored with a wrapped size.
TEST_F(IconEditorTest, ImportRefusesABitmapTheIconCannotHold) {
  struct Case {
    uint16_t width, height;
    bool added;
    int language;
    const char* told;   // the refusal's last line, in that language
  } cases[] = {{3, 2, true, 1, ""},
               {1, 40000, false, 1, "The icon was not imported."},
               {1, 65535, false, 49, "Das Icon wurde nicht importiert."},
               {1, 40000, false, 33, "L'icône n'a pas été importée."}};
  for (const Case& c : cases) {
    const uint32_t row = 4, pixelOffset = 14 + 12 + 2 * 3, size = pixelOffset + row * c.height;
    std::string bmp(size, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp[at + size_t(i)] = char(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, size, 4), put(10, pixelOffset, 4), put(14, 12, 4), put(18, c.width, 2), put(20, c.height, 2);
    put(22, 1, 2), put(24, 1, 2), put(29, 0xFFFFFF, 3);   // one plane, 1 bit, black and white
    const std::string path = (dir / "tall.bmp").string();
    { std::ofstream(path, std::ios::binary) << bmp; }
    const int before = STOR_GetIconCount();
    dialogs.asked.clear();
    dialogs.boxes.clear();
    dialogs.boxes.push_back({IDYES});   // append it, when asked
    SetLanguage(c.language);
    EXPECT_EQ(ImportIconsFromFiles(0, {path}), c.added ? 1 : 0) << c.height;
    SetLanguage(1);
    EXPECT_EQ(STOR_GetIconCount(), before + (c.added ? 1 : 0)) << c.height;
    if (c.added) {
      EXPECT_EQ(IconByIndex(before)->height, c.height);
      continue;
    }
    ASSERT_EQ(dialogs.asked.size(), 1u) << c.height;
    EXPECT_NE(dialogs.asked[0].text.find("1 x " + std::to_string(c.height)), std::string::npos) << dialogs.asked[0].text;
    EXPECT_NE(dialogs.asked[0].text.find("32767"), std::string::npos) << dialogs.asked[0].text;
    EXPECT_NE(dialogs.asked[0].text.find(c.told), std::string::npos) << dialogs.asked[0].text;
  }
}

TEST_F(IconEditorTest, SourceExportAsksPerIconAndStopsOnNo) {
  for (const char* n : {"a", "b", "c"}) AddIcon(n, 0, 8, 2);
  { std::ofstream((dir / "b.c").string()) << "old"; }
  for (const char* n : {"a.c", "b.c", "c.c"}) dialogs.files.push_back({1, (dir / n).string()});
  dialogs.boxes.push_back({IDNO});   // overwrite b.c ?
  EXPECT_EQ(ExportIconsAsCSource({0, 1, 2}), 1);
  EXPECT_TRUE(fs::exists(dir / "a.c"));
  EXPECT_EQ(Slurp(dir / "b.c"), "old");
  EXPECT_FALSE(fs::exists(dir / "c.c"));
  EXPECT_FALSE(fs::exists(dir / "a.c.part"));
  const std::string cmd = "gcc -c -o /dev/null -DROMTABLE=const '-DBYTE=unsigned char' -DORV_CODE= -x c " + (dir / "a.c").string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(IconEditorTest, ExportFailureBoxesNameTheFileAndTheReason) {
  AddIcon("a", 0, 8, 2);
  const std::string missing = (dir / "no_such_folder").string();
  dialogs.files.push_back({1, missing + "/a.bmp"});
  EXPECT_EQ(ExportIconAsBmp(0), 0);
  dialogs.files.push_back({1, missing + "/a.c"});
  EXPECT_EQ(ExportIconsAsCSource({0}), 0);
  std::vector<std::string> boxes;
  for (const auto& r : dialogs.asked)
    if (r.kind == "box") boxes.push_back(r.text);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(dialogs.asked.back().caption, "Export Icon as \"C\"-sourcefile") << "the box says what failed, not the program's name";
  for (const std::string& text : boxes) {
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_NE(text.find("Reason: No such file or directory."), std::string::npos) << text;
  }
}

// BMP files made and read by an outside tool: what it decodes is what the icons hold.
TEST_F(IconEditorTest, BmpRoundTripsWithOutsideDecoder) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no convert";
  // A 7 x 3 picture of pure colours, so every icon type keeps it.
  const uint32_t colours[3] = {0x000000, 0xFFFFFF, 0xFF0000};
  ExportBitmap picture = Picture(7, 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) picture.pixels[size_t(y) * 7 + x] = colours[(x + y) % 3];
  const std::string src = (dir / "src.bmp").string();
  ASSERT_TRUE(WriteIconBitmapFile(picture, false, src));
  // The outside tool reads our file ...
  const std::string raw = (dir / "src.rgb").string();
  ASSERT_EQ(std::system(("convert " + src + " -depth 8 rgb:" + raw).c_str()), 0);
  const std::string bytes = Slurp(raw);
  ASSERT_EQ(bytes.size(), 7u * 3 * 3);
  for (size_t p = 0; p < 21; ++p) {
    const uint32_t c = uint32_t(uint8_t(bytes[3 * p])) << 16 | uint32_t(uint8_t(bytes[3 * p + 1])) << 8 |
                       uint8_t(bytes[3 * p + 2]);
    EXPECT_EQ(c, picture.pixels[p]) << p;
  }
  // ... and writes files of several depths that import to the same pixels.
  struct Case { const char* options; int type; };
  const Case cases[] = {{"-type palette BMP3:", 2}, {"-define bmp:format=bmp3 -type truecolor BMP3:", 4},
                        {"-type truecolor BMP3:", 1},  {"-colors 3 BMP3:", 1}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = (dir / (std::string("t") + std::to_string(n++) + ".bmp")).string();
    ASSERT_EQ(std::system((std::string("convert ") + src + " " + c.options + out + " 2>/dev/null").c_str()), 0) << c.options;
    ExportBitmap loaded;
    ASSERT_TRUE(LoadIconBitmapFile(out, &loaded)) << c.options;
    ASSERT_EQ(loaded.width, 7);
    IconHeader h{};
    std::snprintf(h.name, sizeof h.name, "rt%d", n);
    h.type = static_cast<uint8_t>(c.type);
    h.width = 7, h.height = 3;
    ASSERT_EQ(CreateIcon(h), 1);
    IconHeader* icon = IconByIndex(STOR_GetIconCount() - 1);
    ASSERT_TRUE(BitmapToIcon(loaded, icon));
    ExportBitmap back;
    ASSERT_TRUE(IconToBitmap(icon, &back));
    for (size_t p = 0; p < 21; ++p) {
      const uint32_t want = picture.pixels[p], got = back.pixels[p];
      // 16-bit keeps the top bits only: 0xFF comes back as 0xF8.
      EXPECT_EQ(got & 0xF8F8F8, want & 0xF8F8F8) << c.options << " pixel " << p;
    }
  }
  // A monochrome export is a 1-bit file the outside tool decodes to black and white.
  const int mono = AddIcon("mono", 0, 7, 3);
  ASSERT_TRUE(BitmapToIcon(picture, IconByIndex(mono)));
  ASSERT_TRUE(IconToBitmap(IconByIndex(mono), &IconBitmap));
  const std::string monoPath = (dir / "mono.bmp").string();
  ASSERT_TRUE(WriteIconBitmapFile(IconBitmap, true, monoPath));
  ASSERT_EQ(std::system(("convert " + monoPath + " -depth 8 gray:" + raw).c_str()), 0);
  const std::string grey = Slurp(raw);
  ASSERT_EQ(grey.size(), 21u);
  for (size_t p = 0; p < 21; ++p) EXPECT_EQ(uint8_t(grey[p]), picture.pixels[p] == 0 ? 0 : 255) << p;
}

// Painting with the mouse on the enlarged image: press, drag, release, and the right-button pick.
TEST_F(IconEditorTest, MousePaintsPicksAndMarksModified) {
  struct Zoom { const char* text; int zoom; };
  for (const Zoom& z : {Zoom{"x", 1}, Zoom{"0", 1}, Zoom{"-3", 1}, Zoom{"3", 3}, Zoom{"99", 32}})
    EXPECT_EQ(IconZoomOfText(z.text), z.zoom) << z.text;
  const int i = AddIcon("c16", 1, 4, 2);
  std::memset(Rows(i), 0, 4);
  IconZoom = 4;
  ProgramModified = 0;
  EXPECT_EQ(Img_IconDisplayMouseDown(i, false, 5, 1, "5"), "");   // image (5,1) is pixel (1,0)
  EXPECT_EQ(IconPixel(i, 1, 0, -1), 5);
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(Img_IconDisplayMouseMove(i, 9, 5), "(2,1)  Color 0");   // shows the pixel, then paints it
  EXPECT_EQ(IconPixel(i, 2, 1, -1), 5);
  Img_IconDisplayMouseUp();
  EXPECT_EQ(IconDrawColour, -1);
  Img_IconDisplayMouseMove(i, 13, 5);   // no button held: nothing painted
  EXPECT_EQ(IconPixel(i, 3, 1, -1), 0);
  EXPECT_EQ(Img_IconDisplayMouseMove(i, 100, 100), "(25,25)");   // outside the icon: no colour
  EXPECT_EQ(Img_IconDisplayMouseDown(i, true, 9, 5, ""), "5");   // the right button picks
  EXPECT_EQ(IconDrawColour, -1);
  EXPECT_EQ(Img_IconDisplayMouseDown(i, true, 99, 5, ""), "");
  // The default colour paints nothing; repainting a pixel in its own colour is no change.
  ProgramModified = 0;
  EXPECT_EQ(Img_IconDisplayMouseDown(i, false, 0, 0, "-1"), "");
  EXPECT_EQ(IconDrawColour, -1);
  Img_IconDisplayMouseDown(i, false, 5, 1, "5");
  EXPECT_EQ(ProgramModified, 0);
  Img_IconDisplayMouseUp();

  // Monochrome: the picked text paints the same bit again; a 16-bit pixel keeps its exact colour.
  const int m = AddIcon("mono", 0, 8, 1);
  Rows(m)[0] = 0x80;
  const std::string set = Img_IconDisplayMouseDown(m, true, 0, 0, "");
  Img_IconDisplayMouseDown(m, false, 4 * 7, 0, set);
  EXPECT_EQ(Rows(m)[0], 0x81);
  const int w = AddIcon("w16", 4, 2, 1);
  Img_IconDisplayMouseDown(w, false, 4, 0, "#F80408");
  EXPECT_EQ(Img_IconDisplayMouseDown(w, true, 4, 0, ""), "#F80408");
  Img_IconDisplayMouseUp();
  IconZoom = 1;
}

TEST_F(IconEditorTest, IconMemoryDialogSetsThePageCount) {
  static ScriptedDialogs::Answer answer;
  static const char* linesText = nullptr;   // the text-line field as accepted; none: left as shown
  IconEditor_SetMemoryDialog([](std::string* pages, std::string* lines) {
    if (answer.result == IDOK) *pages = answer.text;
    if (answer.result == IDOK && linesText) *lines = linesText;
    return answer.result;
  });
  APPL_GeneralSettings().nr_text_lines = 8;
  struct Case { int result; const char* text; int pages; const char* lines; int textLines; };
  const Case cases[] = {{IDOK, "12", 12, nullptr, 8},
                        {IDOK, "12a", 12, "x", 8},
                        {IDOK, "300", MAX_DISPLAY_PAGES_WOS, nullptr, 8},
                        {IDCANCEL, "3", MAX_DISPLAY_PAGES_WOS, "20", 8},
                        {IDOK, "12", 12, "1365", 1365}};   // the text lines given in the dialog are kept too
  for (const Case& c : cases) {
    ProgramModified = 0;
    answer = {c.result, c.text};
    linesText = c.lines;
    EXPECT_EQ(Btn_IconMemoryClick(), c.result == IDOK ? 1 : 0) << c.text;
    EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, c.pages) << c.text;
    EXPECT_EQ(APPL_GeneralSettings().nr_text_lines, c.textLines) << c.text;
    EXPECT_EQ(ProgramModified, c.result == IDOK ? 1 : 0) << c.text;
  }
  // The page-reduction question of a new icon: Yes opens the same dialog; its Cancel fails.
  TerminalConstants.icons_shared = 1;
  TerminalConstants.max_display_pages_without_specials = 8;
  IconHeader h{};
  std::strcpy(h.name, "more");
  h.width = 8, h.height = 8;
  dialogs.boxes.push_back({IDYES});
  answer = {IDCANCEL};
  EXPECT_EQ(CreateIcon(h), 0);
  dialogs.boxes.push_back({IDYES});
  answer = {IDOK, "7"};
  EXPECT_EQ(CreateIcon(h), 1);
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 7);
  IconEditor_SetMemoryDialog(nullptr);
}

TEST_F(IconEditorTest, ImportButtonListSelectionAndGermanQuestions) {
  // The empty fifth item of "Import icon as ..." imports monochrome.
  TerminalConstants.display_type = 3;
  ASSERT_TRUE(WriteIconBitmapFile(Picture(9, 2, 0), false, (dir / "dark.bmp").string()));
  dialogs.lists.push_back({IDOK, "", 4});
  dialogs.files.push_back({1, (dir / "dark.bmp").string()});
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(BTN_ImportIconClick(), 1);
  EXPECT_EQ(IconByIndex(0)->type, 0);
  EXPECT_EQ(Rows(0)[0], 0xFF);
  ASSERT_GE(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].caption, "Import icon as ...");
  EXPECT_EQ(dialogs.asked[1].caption, "Import monochrome Icon(s) from Bitmap-File(s)");
  EXPECT_EQ(dialogs.asked[1].folder, dir.string());
  dialogs.lists.push_back({IDCANCEL});
  EXPECT_EQ(BTN_ImportIconClick(), -1);

  // Export of the selected rows, top to bottom; a current row outside the selection alone.
  EXPECT_EQ(IconExportSelection({4, 1, 2}, 2), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(IconExportSelection({4, 1}, 3), std::vector<int>{3});
  EXPECT_TRUE(IconExportSelection({}, -1).empty());

  SetLanguage(49);
  dialogs.asked.clear();
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(ImportIconsFromFiles(0, {(dir / "ninechars.bmp").string(), (dir / "dark.bmp").string()}), 0);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_NE(dialogs.asked[0].text.find("Dies ist kein gültiger DOS-DATEINAME"), std::string::npos);
  EXPECT_NE(dialogs.asked[1].text.find("Icon-Bild geladen"), std::string::npos);
  EXPECT_STREQ(IconListEditMessage(1), "Bitte klicken Sie 'Übernehmen', wenn das Umbenennen des Icons fertig ist.");
  SetLanguage(1);
  EXPECT_STREQ(IconListEditMessage(0), "Cannot renumber icons. Use 'Insert' / 'Delete' instead.");
  EXPECT_STREQ(IconListEditMessage(7), "");
}

TEST_F(IconEditorTest, SeveralFilesImportAndNothingChangesDuringUpdate) {
  ASSERT_TRUE(WriteIconBitmapFile(Picture(4, 2, 0), false, (dir / "one.bmp").string()));
  ASSERT_TRUE(WriteIconBitmapFile(Picture(6, 3, 0), false, (dir / "two.bmp").string()));
  dialogs.files.push_back({1, (dir / "one.bmp").string() + "\n" + (dir / "two.bmp").string()});
  dialogs.boxes.push_back({IDYES});
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(ImportIconsFromBitmaps(0), 2);
  ASSERT_EQ(STOR_GetIconCount(), 2);
  EXPECT_STREQ(IconByIndex(1)->name, "two");
  EXPECT_EQ(IconByIndex(1)->width, 6);

  ChangeSuppressCount = 1;
  const uint8_t before = Rows(0)[0];
  EXPECT_EQ(Btn_InvertIconClick(0), 0);
  EXPECT_EQ(Rows(0)[0], before);
  EXPECT_EQ(BTN_DeleteIconClick(0), 0);
  EXPECT_EQ(ExportIconAsBmp(0), 0);
  EXPECT_EQ(ExportIconsAsCSource({0}), 0);
  ChangeSuppressCount = 0;
  EXPECT_EQ(STOR_GetIconCount(), 2);
  EXPECT_TRUE(Logged("Problem: Cannot modify during update."));
  EXPECT_EQ(dialogs.asked.size(), 3u);   // the file dialog and two questions; nothing while suppressed
}
