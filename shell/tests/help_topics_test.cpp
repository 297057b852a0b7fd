#include "shell/help_topics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "shell/tool_settings.h"

namespace {
const std::string kHelpDir = std::string(VISTREL_BINARY_DIR) + "/shell/app/help";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records what would be started instead of starting it.
struct Recorder {
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> desktop;
  Recorder() {
    Help_SetProgramStarter([this](const std::vector<std::string>& argv) { return started.push_back(argv), 1; });
    Help_SetDesktopOpener([this](const std::string& url) { return desktop.push_back(url), 1; });
    ToolSettings.Browser = "browser";
  }
  ~Recorder() {
    Help_SetProgramStarter(nullptr);
    Help_SetDesktopOpener(nullptr);
    ToolSettings.Browser.clear();
    UnregisterHelp();
  }
  std::string LastUrl() const { return started.empty() ? "" : started.back().back(); }
};
}  // namespace

TEST(HelpTopics, TableHasItsRowsAndFirstMatchWins) {
  int rows = 0;
  std::map<int, int> seen;
  for (const HelpTopicEntry* e = HelpTopicTable(); e->topic > 0; ++e, ++rows) ++seen[e->topic];
  EXPECT_EQ(rows, 267);
  std::vector<int> twice;
  for (auto& [topic, n] : seen)
    if (n > 1) twice.push_back(topic);
  EXPECT_EQ(twice, (std::vector<int>{105, 320, 3000, 4042, 4043}));
  EXPECT_STREQ(FindHelpTopic(HelpTopicTable(), 4042)->anchor, "ifunc_pe");
  EXPECT_STREQ(FindHelpTopic(HelpTopicTable(), 3000)->file, "vistr_NN.htm");
  EXPECT_EQ(FindHelpTopic(HelpTopicTable(), 0), nullptr);
  EXPECT_STREQ(FindHelpAnchor(HelpTopicTable(), "ICMD_BE")->anchor, "icmd_be");
}

TEST(HelpTopics, EveryRowHasItsPageAndAnchorInTheHelpFolder) {
  for (int language : {1, 49, 33}) {
    for (const HelpTopicEntry* e = HelpTopicTable(); e->topic > 0; ++e) {
      char page[256];
      InsertHelpLanguage(e->file, language, page);
      std::string path = kHelpDir + "/" + page;
      SCOPED_TRACE(path + "#" + e->anchor);
      ASSERT_TRUE(std::filesystem::exists(path));
      if (e->anchor[0]) {
        EXPECT_NE(ReadFile(path).find("id=\"" + std::string(e->anchor) + "\""), std::string::npos);
      }
    }
  }
}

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

TEST(HelpTopics, FileUrls) {
  struct Case {
    const char* path;
    int size;
    const char* url;
    int rc;
  } cases[] = {{"/opt/my help/#1/", 800, "file://%2Fopt%2Fmy%20help%2F%231%2F", 1},
               {"C:\\Pro gram\\h\\", 800, "file:///C:/Pro%20gram/h/", 1},
               {"/a/!$&'()*+,;=?@[]%x", 800, "file://%2Fa%2F%21%24%26%27%28%29%2A%2B%2C%3B%3D%3F%40%5B%5D%25x", 1},
               {"abc", 800, "abc", 0},
               {"/abcdef", 12, "file://%2Fa", 1}};
  for (const Case& c : cases) {
    char out[800];
    EXPECT_EQ(MakeFileUrl(c.path, out, c.size), c.rc) << c.path;
    EXPECT_STREQ(out, c.url) << c.path;
  }
}

TEST(HelpTopics, RequestsOpenTheRightPageAndAnchor) {
  Recorder rec;
  // Before the registration nothing is opened.
  EXPECT_EQ(OpenHelpTopic(10), 0);
  EXPECT_EQ(OpenHelpByAnchor("contents"), 0);
  EXPECT_TRUE(rec.started.empty());

  ASSERT_EQ(RegisterHelp(&rec, "/opt/vis trel/h#1", HelpTopicTable(), 49), 1);
  EXPECT_EQ(HelpFolder(), "/opt/vis trel/h#1/");
  EXPECT_EQ(OpenHelpTopic(10), 1);
  EXPECT_EQ(rec.LastUrl(), "file://%2Fopt%2Fvis%20trel%2Fh%231%2Fvistr_49.htm#help_on_help");
  EXPECT_EQ(OpenHelpTopic(4042), 1);
  EXPECT_EQ(rec.LastUrl(), "file://%2Fopt%2Fvis%20trel%2Fh%231%2Fvistr_49.htm#ifunc_pe");
  EXPECT_EQ(OpenHelpTopic(99999), 0);
  for (int language : {1, 49, 33}) {
    RegisterHelp(&rec, "/h", HelpTopicTable(), language);
    EXPECT_EQ(OpenHelpTopic(1200), 1);
    EXPECT_EQ(rec.LastUrl(), "file://%2Fh%2Ffeatmatr.htm");
    EXPECT_EQ(OpenHelpTopic(2050), 1);
    EXPECT_EQ(rec.LastUrl(), "file://%2Fh%2FAUTOSAR_Import_01.htm");
  }
  // A keyword without an anchor of its own falls back to the command's anchor.
  EXPECT_EQ(OpenHelpKeyword("be"), 1);
  EXPECT_EQ(rec.LastUrl(), "file://%2Fh%2Fvistr_33.htm#icmd_be");
  EXPECT_EQ(OpenHelpKeyword("nothing_like_it"), 0);
  // An anchor beginning with a blank is not appended; web addresses pass unchanged.
  EXPECT_EQ(HelpUrlFor("vistr_NN.htm", " x"), "file://%2Fh%2Fvistr_33.htm");
  EXPECT_EQ(HelpUrlFor("https://example.org/a?b=1", "top"), "https://example.org/a?b=1#top");
  EXPECT_EQ(HelpUrlFor("javascript:alert(1)", nullptr), "");
  EXPECT_EQ(OpenInWebBrowser("ftp://example.org/x", nullptr), 0);
  EXPECT_EQ(rec.LastUrl(), "file://%2Fh%2Fvistr_33.htm#icmd_be");
  // Without a browser command the desktop's browser opens the URL.
  ToolSettings.Browser = "  ";
  EXPECT_EQ(OpenHelpTopic(1), 1);
  EXPECT_EQ(rec.desktop.back(), "file://%2Fh%2Fvistr_33.htm#contents");
}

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
  ToolSettings.Browser = std::string("\"") + VISTREL_SOURCE_DIR + "/shell/tests/fake_browser.sh\" \"" + out + "\"";
  const std::string url = "https://127.0.0.1/a b\"c;d'$(touch " + folder + "/x)";
  ASSERT_EQ(OpenInWebBrowser(url.c_str(), nullptr), 1);
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(out), out + "\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
  // A program that does not exist: nothing opens, the status says why.
  ToolSettings.Browser = folder + "/no-such-browser";
  EXPECT_EQ(OpenInWebBrowser("https://127.0.0.1/", nullptr), 0);
  EXPECT_EQ(HelpBrowserStatus.rfind("CreateProcess:", 0), 0u);
  ToolSettings.Browser.clear();
  std::filesystem::remove_all(folder);
}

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
