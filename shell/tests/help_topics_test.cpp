/*
 * Checks how a help request becomes a page address and reaches a browser, and how the help pages
 * are written from their texts. A test either asks the topic table directly or registers a folder,
 * a table and a language first, then compares the built address or the one passed to the program
 * starter. The registration, the browser setting and the hooks are shared by the whole process, so
 * tests that change them put them back at their end. The tests that need chromium or python3 run
 * it through a shell and are skipped where it is not installed.
 */
#include "shell/help_topics.h"
#include "terminal/core/terminal_constants.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/tool_settings.h"

namespace {
// The pages come from the build folder, so they must have been built before the tests run. Without
// them the page test stops at its first row and the real browser test stops at its empty-page
// check.
const std::string kHelpDir = std::string(VISTREL_BINARY_DIR) + "/shell/app/help";

// A file that cannot be opened gives an empty string, not an error, so a caller for whom that
// matters has to check the result.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records what would be started instead of starting it.
struct Recorder {
  // One argument list per start; the address is expected as its last element, which LastUrl relies
  // on.
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> desktop;
  // Both hooks keep a pointer to this object, so they must be cleared before it goes away. They
  // return 1, which the help code takes as a successful start. The browser setting must not be
  // blank here, because a blank one sends the request to the desktop opener instead of the program
  // starter.
  Recorder() {
    Help_SetProgramStarter([this](const std::vector<std::string>& argv) { return started.push_back(argv), 1; });
    Help_SetDesktopOpener([this](const std::string& url) { return desktop.push_back(url), 1; });
    ToolSettings.Browser = "browser";
  }
  // Runs on an early exit through a failed ASSERT too, so no hook is left pointing at a dead
  // recorder and the next test starts unregistered.
  ~Recorder() {
    Help_SetProgramStarter(nullptr);
    Help_SetDesktopOpener(nullptr);
    ToolSettings.Browser.clear();
    UnregisterHelp();
  }
  // Gives the address of the latest start, or "" when there was none. A request that opens nothing
  // leaves the previous address here, so check the request's return value as well.
  std::string LastUrl() const { return started.empty() ? "" : started.back().back(); }
};
}  // namespace

TEST(HelpTopics, TableHasItsRowsAndFirstMatchWins) {
  int rows = 0;
  std::map<int, int> seen;
  // A topic of 0 or less ends the table; a row with such a number in the middle would hide the
  // rows after it.
  for (const HelpTopicEntry* e = HelpTopicTable(); e->topic > 0; ++e, ++rows) ++seen[e->topic];
  EXPECT_EQ(rows, 267);
  std::vector<int> twice;
  for (auto& [topic, n] : seen)
    if (n > 1) twice.push_back(topic);
  // Topics that have more than one row, ascending because the map is sorted. A further duplicate
  // fails here until it is added to the list.
  EXPECT_EQ(twice, (std::vector<int>{105, 320, 3000, 4042, 4043}));
  // With several rows for a topic the first one wins, so the order of the rows matters for topics
  // such as 4042 and 3000.
  EXPECT_STREQ(FindHelpTopic(HelpTopicTable(), 4042)->anchor, "ifunc_pe");
  EXPECT_STREQ(FindHelpTopic(HelpTopicTable(), 3000)->file, "vistr_NN.htm");
  // Topic 0 is the end mark and must not be found as if it were a row.
  EXPECT_EQ(FindHelpTopic(HelpTopicTable(), 0), nullptr);
  // The anchor is found regardless of case: ICMD_BE gives the row with icmd_be.
  EXPECT_STREQ(FindHelpAnchor(HelpTopicTable(), "ICMD_BE")->anchor, "icmd_be");
}

TEST(HelpTopics, EveryRowHasItsPageAndAnchorInTheHelpFolder) {
  // The language numbers end up as two digits in the page names: 01, 49 and 33.
  for (int language : {1, 49, 33}) {
    for (const HelpTopicEntry* e = HelpTopicTable(); e->topic > 0; ++e) {
      char page[256];
      InsertHelpLanguage(e->file, language, page);
      std::string path = kHelpDir + "/" + page;
      SCOPED_TRACE(path + "#" + e->anchor);
      // A missing page ends the test at once, while missing anchors are collected over the whole
      // table.
      ASSERT_TRUE(std::filesystem::exists(path));
      // A row with an empty anchor opens the top of its page, so there is no id to look for.
      if (e->anchor[0]) {
        EXPECT_NE(ReadFile(path).find("id=\"" + std::string(e->anchor) + "\""), std::string::npos);
      }
    }
  }
}

// The marker is replaced only as "_NN" in front of the extension, so NN.htm and help_NN stay as
// they are. The last two digits of the language count: 133 gives 33. A return of 0 does not mean
// an unchanged name: language 0 falls back to vistr_01.htm and still returns 0.
TEST(HelpTopics, LanguageNumberInPageNames) {
  struct Case {
    const char* file;
    int language;
    const char* result;
    int rc;
  } cases[] = {{"vistr_NN.htm", 49, "vistr_49.htm", 1}, {"vistr_NN.htm", 1, "vistr_01.htm", 1},
               {"vistr_NN.htm", 133, "vistr_33.htm", 1}, {"vistr_NN.htm", 0, "vistr_01.htm", 0},
               {"featmatr.htm", 49, "featmatr.htm", 0},  {"NN.htm", 49, "NN.htm", 0},
               {"help_NN", 49, "help_NN", 0},            {"a.b_NN.htm", 33, "a.b_33.htm", 1}};
  for (const Case& c : cases) {
    char out[256];
    EXPECT_EQ(InsertHelpLanguage(c.file, c.language, out), c.rc) << c.file;
    EXPECT_STREQ(out, c.result) << c.file;
  }
}

// Reserved characters and bytes outside ASCII are escaped one byte at a time, so the two UTF-8
// bytes of "ö" become %C3%B6. Backslashes turn into slashes and a drive letter gets a slash in
// front. A path that is not absolute is copied unchanged with 0.
TEST(HelpTopics, FileUrls) {
  struct Case {
    const char* path;
    int size;
    const char* url;
    int rc;
  } cases[] = {{"/opt/my help/#1/", 800, "file:///opt/my%20help/%231/", 1},
               {"C:\\Pro gram\\h\\", 800, "file:///C:/Pro%20gram/h/", 1},
               {"/a/!$&'()*+,;=?@[]%x", 800, "file:///a/%21%24%26%27%28%29%2A%2B%2C%3B%3D%3F%40%5B%5D%25x", 1},
               {"/hilfe/Größe\tx", 800, "file:///hilfe/Gr%C3%B6%C3%9Fe%09x", 1},
               {"abc", 800, "abc", 0},
               {"/abcdef", 12, "file:///abc", 1}};
  for (const Case& c : cases) {
    char out[800];
    EXPECT_EQ(MakeFileUrl(c.path, out, c.size), c.rc) << c.path;
    EXPECT_STREQ(out, c.url) << c.path;
  }
}

// The steps build on each other: registration, browser setting and hooks stay in force until a
// later line changes them, so moving a block changes the addresses expected further down.
TEST(HelpTopics, RequestsOpenTheRightPageAndAnchor) {
  Recorder rec;
  // Before the registration nothing is opened.
  EXPECT_EQ(OpenHelpTopic(10), 0);
  EXPECT_EQ(OpenHelpByAnchor("contents"), 0);
  EXPECT_TRUE(rec.started.empty());

  // The folder is given without a slash at its end and gets one. HelpFolder returns it unescaped;
  // the blank and the # are escaped only in the address, where a bare # would begin the anchor.
  ASSERT_EQ(RegisterHelp(&rec, "/opt/vis trel/h#1", HelpTopicTable(), 49), 1);
  EXPECT_EQ(HelpFolder(), "/opt/vis trel/h#1/");
  EXPECT_EQ(OpenHelpTopic(10), 1);
  EXPECT_EQ(rec.LastUrl(), "file:///opt/vis%20trel/h%231/vistr_49.htm#help_on_help");
  EXPECT_EQ(OpenHelpTopic(4042), 1);
  EXPECT_EQ(rec.LastUrl(), "file:///opt/vis%20trel/h%231/vistr_49.htm#ifunc_pe");
  EXPECT_EQ(OpenHelpTopic(99999), 0);
  // A page name without the marker is the same in each language, including one with a fixed 01.
  // The last round leaves folder /h and language 33 registered, and the addresses below rest on
  // that.
  for (int language : {1, 49, 33}) {
    RegisterHelp(&rec, "/h", HelpTopicTable(), language);
    EXPECT_EQ(OpenHelpTopic(1200), 1);
    EXPECT_EQ(rec.LastUrl(), "file:///h/featmatr.htm");
    EXPECT_EQ(OpenHelpTopic(2050), 1);
    EXPECT_EQ(rec.LastUrl(), "file:///h/AUTOSAR_Import_01.htm");
  }
  // A keyword without an anchor of its own falls back to the command's anchor.
  EXPECT_EQ(OpenHelpKeyword("be"), 1);
  EXPECT_EQ(rec.LastUrl(), "file:///h/vistr_33.htm#icmd_be");
  EXPECT_EQ(OpenHelpKeyword("nothing_like_it"), 0);
  // An anchor beginning with a blank is not appended; web addresses pass unchanged.
  EXPECT_EQ(HelpUrlFor("vistr_NN.htm", " x"), "file:///h/vistr_33.htm");
  EXPECT_EQ(HelpUrlFor("https://example.org/a?b=1", "top"), "https://example.org/a?b=1#top");
  // A scheme that is not accepted gives an empty address, and opening one gives 0.
  EXPECT_EQ(HelpUrlFor("javascript:alert(1)", nullptr), "");
  EXPECT_EQ(OpenInWebBrowser("ftp://example.org/x", nullptr), 0);
  // Still the address of the keyword "be", so the refused ftp address started nothing.
  EXPECT_EQ(rec.LastUrl(), "file:///h/vistr_33.htm#icmd_be");
  // Without a browser command the desktop's browser opens the URL.
  ToolSettings.Browser = "  ";
  // A setting made of blanks counts as no browser command.
  EXPECT_EQ(OpenHelpTopic(1), 1);
  EXPECT_EQ(rec.desktop.back(), "file:///h/vistr_33.htm#contents");
  // No browser at all: the notice gets the address, a missing page or keyword gives no notice.
  std::vector<std::string> notices;
  // The notice writes into a local vector through a reference, so it is taken back below before
  // the vector goes out of scope.
  Help_SetFailureNotice([&](const std::string& url) { notices.push_back(url); });
  // Replaces the recorder's opener with one that reports failure, while the browser setting is
  // still blank.
  Help_SetDesktopOpener([](const std::string&) { return 0; });
  EXPECT_EQ(OpenHelpTopic(400), 0);
  EXPECT_EQ(OpenHelpTopic(99999), 0);
  EXPECT_EQ(OpenHelpKeyword("nothing_like_it"), 0);
  Help_SetDesktopOpener(nullptr);
  // With no opener set the request fails in the same way as with a failing one, and its address
  // reaches the notice too.
  EXPECT_EQ(OpenHelpByAnchor("icmd_be"), 0);
  Help_SetFailureNotice(nullptr);
  EXPECT_EQ(notices, (std::vector<std::string>{"file:///h/vistr_33.htm#error_page", "file:///h/vistr_33.htm#icmd_be"}));
}

namespace {
// What headless Chromium makes of an address: the page's DOM after loading, "" when nothing loaded.
// The page's DOM once loaded; with `navigation`, after the page's own redirects too.
std::string ChromiumDom(const std::string& url, const std::string& profile, bool navigation = false) {
  // The address and the profile folder stand in single quotes, so neither may contain one. The
  // time limit ends a hanging browser, and error output is dropped so that the result holds
  // nothing but the DOM. The virtual time budget lets a redirect finish before the DOM is written.
  std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir='" + profile +
                        "' " + (navigation ? "--virtual-time-budget=3000 " : "") + "--dump-dom '" + url +
                        "' 2>/dev/null";
  std::string dom;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) dom.append(buffer, n);
    // The exit status is not looked at; a browser that failed shows up as a DOM without the
    // expected title.
    pclose(p);
  }
  return dom;
}
}  // namespace

TEST(HelpTopics, BuiltAddressesOpenInARealBrowser) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
  std::string root = std::filesystem::temp_directory_path().string() + "/vistrel-url-" + std::to_string(getpid());
  const std::string page = ReadFile(kHelpDir + "/vistr_49.htm");
  ASSERT_FALSE(page.empty());
  // The whole title element, used to recognise the page in the DOM; the 8 is the length of the
  // closing tag.
  const std::string title = page.substr(page.find("<title>"), page.find("</title>") - page.find("<title>") + 8);
  std::filesystem::create_directories(root + "/run");
  // Names that go wrong without escaping: a bare # would cut the path there, and a bare % would
  // start an escape.
  for (const char* folder : {"/plain", "/with blank/and #hash", "/100% sure/x&y=1;z", "/Größe/Ünïcödé Hilfe"}) {
    SCOPED_TRACE(folder);
    std::string dir = root + folder;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kHelpDir + "/vistr_49.htm", dir + "/vistr_49.htm");
    // Replaces the registration of the previous folder, so the address below belongs to the copy
    // just made.
    RegisterHelp(nullptr, dir.c_str(), HelpTopicTable(), 49);
    std::string url = HelpUrlFor("vistr_NN.htm", "icmd_be");
    ASSERT_EQ(url.rfind("file:///", 0), 0u);
    EXPECT_EQ(url.find('\''), std::string::npos);   // the address is safe inside the quotes above
    std::string dom = ChromiumDom(url, root + "/profile");
    EXPECT_NE(dom.find(title), std::string::npos) << url;
    EXPECT_NE(dom.find("id=\"icmd_be\""), std::string::npos) << url;
    // The desktop's opener gets a page without an anchor, which passes the whole address on.
    if (std::string(folder) != "/with blank/and #hash") continue;
    // The redirect page is written into the run folder and its address is returned; the anchor is
    // now inside that page.
    const std::string desktop = HelpAddressForDesktop(url, root + "/run");
    EXPECT_EQ(desktop.find('#'), std::string::npos) << desktop;
    const std::string redirect = ReadFile(root + "/run/help-redirect.htm");
    EXPECT_NE(redirect.find("#icmd_be\""), std::string::npos) << redirect;
    EXPECT_EQ(redirect.find('\''), std::string::npos);
    // Follows the redirect before the DOM is taken, so finding the title shows that the target
    // page was reached.
    dom = ChromiumDom(desktop, root + "/profile", true);
    EXPECT_NE(dom.find(title), std::string::npos) << desktop;
  }
  // Addresses without an anchor, and other schemes, go to the desktop as they are.
  for (const std::string plain : {std::string("file:///a/b.htm"), std::string("https://x.example/a#b")})
    EXPECT_EQ(HelpAddressForDesktop(plain, root + "/run"), plain);
  UnregisterHelp();
  std::filesystem::remove_all(root);
}

namespace {
// The span of a section of a help text file ("== key | heading" up to the next section).
std::pair<size_t, size_t> SectionSpan(const std::string& text, const std::string& key) {
  // The " |" after the key keeps a key from matching a longer one that begins with it. The end
  // lies behind the last line break, so after erasing the span the next heading still starts a
  // line; the last section runs to the end of the text. With an unknown key the start is npos, and
  // erase or replace then throws instead of changing the wrong text.
  size_t start = text.find("== " + key + " |");
  size_t end = start == std::string::npos ? start : text.find("\n== ", start);
  return {start, end == std::string::npos ? text.size() : end + 1};
}

// Runs the page writer on a folder of texts; its exit code and what it printed.
std::pair<int, std::string> RunPageWriter(const std::string& texts, const std::string& out) {
  // The arguments are the topic table's source, the texts, the output folder and the source of the
  // terminal constants. Error output is joined to the normal output because the callers search
  // both for the message.
  std::string command = "python3 '" + std::string(VISTREL_SOURCE_DIR) + "/help/make_help.py' '" + VISTREL_SOURCE_DIR +
                        "/shell/help_topic_table.cpp' '" + texts + "' '" + out + "' '" + VISTREL_SOURCE_DIR +
                        "/terminal/core/terminal_constants.cpp' 2>&1";
  std::string printed;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) printed.append(buffer, n);
  int status = pclose(p);
  // A writer ended by a signal gives -1, so it cannot pass for the exit code 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}
}  // namespace

// Each case gets a new copy of the three texts and damages one language. The writer must then fail
// with the case's message and leave no output folder; an empty message marks the case that must
// succeed.
TEST(HelpTopics, PageWriterStopsOnMissingPlaceholderCopiedOrDeadSections) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string source = std::string(VISTREL_SOURCE_DIR) + "/help";
  const std::string root = std::filesystem::temp_directory_path().string() + "/vistrel-help-texts-" + std::to_string(getpid());
  struct Case {
    const char* what;
    const char* language;
    std::function<void(std::string&, const std::string& english)> breakIt;
    const char* message;
  } cases[] = {
      {"as shipped", "en", [](std::string&, const std::string&) {}, ""},
      {"a topic without section", "en",
       [](std::string& t, const std::string&) {
         auto [a, b] = SectionSpan(t, "vistr_NN.htm#error_page");
         t.erase(a, b - a);
       },
       "topic 400: no section vistr_NN.htm#error_page"},
      {"placeholder text", "de",
       [](std::string& t, const std::string&) {
         auto [a, b] = SectionSpan(t, "vistr_NN.htm#icmd_be");
         t.replace(a, b - a, "== vistr_NN.htm#icmd_be | be\nBe: what this window, command or setting does and how to use it.\n");
       },
       "section vistr_NN.htm#icmd_be holds the placeholder"},
      {"an English copy", "fr",
       [](std::string& t, const std::string& english) {
         // The section lies at different places in the two texts, so each needs its own span.
         auto [a, b] = SectionSpan(t, "vistr_NN.htm#ifunc_ti");
         auto [ea, eb] = SectionSpan(english, "vistr_NN.htm#ifunc_ti");
         t.replace(a, b - a, english.substr(ea, eb - ea));
       },
       "texts_fr.txt: section vistr_NN.htm#ifunc_ti is a copy of the English text"},
      {"a section missing in one language", "de",
       [](std::string& t, const std::string&) {
         auto [a, b] = SectionSpan(t, "canlg_NN.htm#ifunc_logger");
         t.erase(a, b - a);
       },
       "texts_de.txt: section canlg_NN.htm#ifunc_logger is missing"},
      {"a dead link", "en", [](std::string& t, const std::string&) { t += "See [[#no_such_anchor]].\n"; },
       "leads nowhere"}};
  const std::string english = ReadFile(source + "/texts_en.txt");
  ASSERT_FALSE(english.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also removes the output of the previous case; otherwise the check for an absent output
    // folder would see old pages.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/texts");
    for (const char* lang : {"en", "de", "fr"}) {
      std::string text = ReadFile(source + "/texts_" + lang + ".txt");
      if (std::string(lang) == c.language) c.breakIt(text, english);
      // The temporary stream is closed at the end of the statement, so the text is on disk before
      // the writer reads it.
      std::ofstream(root + "/texts/texts_" + lang + ".txt") << text;
    }
    auto [rc, printed] = RunPageWriter(root + "/texts", root + "/out");
    if (!*c.message) {
      EXPECT_EQ(rc, 0) << printed;
      EXPECT_TRUE(std::filesystem::exists(root + "/out/vistr_33.htm"));
      // The feature matrix is the table of the terminal models the tool knows, one row each.
      const std::string matrix = ReadFile(root + "/out/featmatr.htm");
      EXPECT_NE(matrix.find("<table"), std::string::npos);
      for (int row = 0; row < HW_PROFILE_COUNT; ++row)
        EXPECT_NE(matrix.find("<td>" + std::string(GetHardwareProfileNameAt(row)) + "</td>"), std::string::npos)
            << GetHardwareProfileNameAt(row);
      // One complete row, which fixes the order of the cells and the way size, colours, date, keys
      // and buses are written.
      EXPECT_NE(matrix.find("<td>LUMORA_5_Landscape</td><td>640 x 480</td><td>65,536 colours</td><td>2023-03-02</td>"
                            "<td>no</td><td>F1..F3</td><td>CAN1, CAN2, CAN3, CAN4</td>"),
                std::string::npos);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
      EXPECT_FALSE(std::filesystem::exists(root + "/out"));
    }
  }
  std::filesystem::remove_all(root);
}

// Double quotes group words and \" inside them gives a plain quote. Characters such as ; and $( )
// have no meaning and stay in their argument. An open quote or an empty command gives false and no
// arguments, even for the words before the quote.
TEST(HelpTopics, BrowserCommandIsSplitWithoutAShell) {
  struct Case {
    const char* command;
    std::vector<std::string> argv;
  } cases[] = {{"webview", {"webview"}},
               {"  /usr/bin/web  --new-tab ", {"/usr/bin/web", "--new-tab"}},
               {"\"/opt/my browser/run\" -a \"x y\"", {"/opt/my browser/run", "-a", "x y"}},
               {"run \"a\\\"b\" c;d $(x)", {"run", "a\"b", "c;d", "$(x)"}},
               {"run \"open", {}},
               {"", {}}};
  for (const Case& c : cases) {
    std::vector<std::string> argv;
    EXPECT_EQ(SplitBrowserCommand(c.command, &argv), !c.argv.empty()) << c.command;
    EXPECT_EQ(argv, c.argv) << c.command;
  }
}

TEST(HelpTopics, FakeBrowserGetsItsArgumentAndTheUrlIntact) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/vistrel-help-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::string out = folder + "/argv.txt";
  // The script and its first argument are quoted because either path may contain blanks; the
  // address is added behind them.
  ToolSettings.Browser = std::string("\"") + VISTREL_SOURCE_DIR + "/shell/tests/fake_browser.sh\" \"" + out + "\"";
  // Holds a blank, both kinds of quotes and a command substitution. If a shell saw the address,
  // the file x would appear, which is checked below.
  const std::string url = "https://127.0.0.1/a b\"c;d'$(touch " + folder + "/x)";
  ASSERT_EQ(OpenInWebBrowser(url.c_str(), nullptr), 1);
  // The program may still be running when the call returns, so its file is awaited for up to 500
  // times 10 ms, which is 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(out), out + "\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
  // A program that does not exist: nothing opens, the status says why.
  ToolSettings.Browser = folder + "/no-such-browser";
  EXPECT_EQ(OpenInWebBrowser("https://127.0.0.1/", nullptr), 0);
  // rfind from position 0 tests the beginning of the status; what follows the colon is left open.
  EXPECT_EQ(HelpBrowserStatus.rfind("CreateProcess:", 0), 0u);
  ToolSettings.Browser.clear();
  std::filesystem::remove_all(folder);
}

// A position inside a name gives the whole name, and a leading backslash becomes "bslash_".
// Elsewhere the search goes to the right past numbers: in "pl(3) be" position 2 is the bracket,
// the 3 is passed over and "be" is found. A position behind the end still finds the last name, and
// text without a name gives "".
TEST(HelpTopics, KeywordUnderTheCursor) {
  struct Case {
    const char* text;
    int position;
    const char* keyword;
  } cases[] = {{"\\bar(1,2)", 1, "bslash_bar"},   {"\\bar(1,2)", 3, "bslash_bar"},
               {"pl(3) be", 7, "be"},            {"pl(3) be", 1, "pl"},
               {"pl(3) be", 2, "be"},            {"x=isin(ti_ms)", 4, "isin"},
               {"pe", 99, "pe"},                 {"(1)+pe", 0, "+pe"},
               {"123", 1, ""},                   {"", 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(HelpKeywordAt(c.text, c.position), c.keyword) << c.text << " @" << c.position;
}
