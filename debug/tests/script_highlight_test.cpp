// Syntax colouring as RTF and the XHTML export, against the compiled demo script and small fixtures,
// and read back by outside tools where they are installed (unrtf, xmllint).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "debug/script_highlight.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_code.h"
#include "tests/support/terminal_harness.h"

namespace {
// Binary mode keeps CR LF as it is, so comparisons are byte for byte. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads the stored script at the time of the call, so call it after Compile to get the new text.
std::string Script() { return std::string(STOR_GetScriptSource(nullptr), size_t(STOR_GetScriptLength())); }

// The shell's own lookup answers with exit status 0 when the tool is found; its output is
// discarded.
bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Returns what the command printed, but "<failed>" in its place when it exits with an error, so a
// broken tool cannot pass for a short output. If the pipe cannot be opened the result is empty.
std::string RunTool(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    if (pclose(p) != 0) out = "<failed>";
  }
  return out;
}

// The process id keeps test processes running side by side from sharing a file; within one process
// the same name gives the same path.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + "_" + name;
}

class DemoScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must live until Harness_Boot has returned, because options.appFile only points into it.
    std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    HarnessBootOptions options;
    options.appFile = demo.c_str();
    options.run = false;
    ASSERT_EQ(Harness_Boot(options), 1);
  }
  void TearDown() override { Harness_Shutdown(); }
  // Replaces the application's script by text and compiles it.
  static void Compile(const char* text) {
    // Open, append and close must come in this order before the compile. Tests that mark lines do
    // so afterwards, on the entries of the new script.
    STOR_OpenScript(nullptr);
    STOR_AppendScript(text, int32_t(std::strlen(text)));
    STOR_CloseScript();
    ScriptControl(SCRIPT_CTRL_COMPILE, -1);
  }
};

TEST_F(DemoScript, RtfRenderingMatchesTheReviewedGolden) {
  std::string script = Script();
  std::string rtf = SyntaxRtf_RenderScript(script.data(), script.size(), "Courier New", 10);
  std::string golden = std::string(VISTREL_SOURCE_DIR) + "/debug/tests/golden/demo_script.rtf";
  // With this variable set the golden is rewritten before it is compared, so the comparison then
  // passes for whatever was rendered; read the changed file before keeping it.
  if (std::getenv("VISTREL_UPDATE_GOLDEN")) WriteFile(golden, rtf);
  EXPECT_EQ(rtf, ReadFile(golden));

  // The skip leaves the test here, after the golden comparison has already counted.
  if (!HaveTool("unrtf")) GTEST_SKIP() << "unrtf is not installed";
  std::string path = TempPath("demo.rtf");
  WriteFile(path, rtf);
  std::string text = RunTool("unrtf --text --nopict " + path + " 2>/dev/null");
  std::remove(path.c_str());
  std::string want;
  // The expected text uses the renderer's input split into lines, each ended by a plain LF as in
  // the tool's output.
  ForEachScriptLine(script.data(), script.size(), [&](int, const char* s, int n) { want.append(s, size_t(n)) += '\n'; });
  // unrtf's text output starts with comment lines and a rule, and folds runs of blanks into one.
  auto normal = [](const std::string& in, bool fromUnrtf) {
    std::string out, line;
    std::stringstream lines(in);
    while (std::getline(lines, line)) {
      if (fromUnrtf && (line.rfind("###", 0) == 0 || line == "-----------------")) continue;
      // Blanks are folded on both sides, since the script's indentation would otherwise differ
      // from the folded output.
      std::string folded;
      for (char c : line)
        if (!(c == ' ' && !folded.empty() && folded.back() == ' ')) folded += c;
      out += folded + "\n";
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  text = normal(text, true);
  while (!text.empty() && text[0] == '\n') text.erase(0, 1);
  want = normal(want, false);
  EXPECT_EQ(text, want);
}

TEST_F(DemoScript, RtfEscapesAndHighlightsMarkedLines) {
  Compile("// {a} \\ b\r\nvar\r\n  int n;\r\nendvar\r\nn := 1;\r\nn := 2;\r\n");
  ScriptLineMapEntryAt(1)->runFlags |= SLR_MARK;    // breakpoint highlight: silver
  ScriptLineMapEntryAt(2)->runFlags |= SLR_MARK2;   // execution line: yellow
  std::string s = Script();
  std::string rtf = SyntaxRtf_RenderScript(s.data(), s.size(), "Mono", 10);
  EXPECT_NE(rtf.find("\\cf9\\b0\\i0 // \\{a\\} \\\\ b\\par "), std::string::npos) << rtf;
  size_t silver = rtf.find("\\highlight16"), yellow = rtf.find("\\highlight7"), off = rtf.find("\\highlight0");
  ASSERT_NE(silver, std::string::npos);
  ASSERT_NE(yellow, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(silver, yellow);
  EXPECT_LT(yellow, off);
  EXPECT_EQ(rtf.find("\\highlight16", silver + 1), std::string::npos);   // written once per change
  EXPECT_NE(rtf.find("\\cf1\\b1\\i0 var"), std::string::npos);           // keyword: bold black
  EXPECT_EQ(rtf.substr(rtf.size() - 6), "\\par }");
}

TEST_F(DemoScript, XhtmlExportIsWellFormedAndEscapes) {
  Compile("var\r\n  int n;\r\nendvar\r\n// a < b && c > d \"q\"\r\nn := 1 + n;\r\nif (n < 2) then\r\nendif\r\n");
  std::string s = Script();
  // Options 3 sets both bits. Bit 1, value 2, brings the line anchors and the keyword links, as
  // the run with options 1 below shows by their absence.
  std::string html = ScriptToHtml(s.data(), s.size(), 3, "https://help.example/scripting_01.htm");
  EXPECT_NE(html.find("<a name=\"0\"></a>"), std::string::npos);
  EXPECT_NE(html.find("a &lt; b &amp;&amp; c &gt; d &quot;q&quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("</a> &lt; 2)"), std::string::npos) << html;
  // A keyword links to its help anchor; the variable links to its declaration line.
  EXPECT_NE(html.find("<a href=\"https://help.example/scripting_01.htm#var\" class=\"k\">var</a>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<a href=\"#1\" class=\"v\">n</a>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<a name=7>"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 24), "\r\n</pre></body></html>\r\n");

  // Without bit 1: em elements of class k, no anchors; the variable still links to its line.
  std::string emOnly = ScriptToHtml(s.data(), s.size(), 1, "https://help.example/x.htm");
  EXPECT_NE(emOnly.find("<em class=\"k\">var</em>"), std::string::npos) << emOnly;
  EXPECT_EQ(emOnly.find("<a name="), std::string::npos);
  EXPECT_NE(emOnly.find("<a href=\"#1\" class=\"v\">n</a>"), std::string::npos);

  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  // The values 0 to 3 are all the combinations of the two option bits; each must give a document
  // an XML parser accepts.
  for (int options = 0; options < 4; ++options) {
    std::string path = TempPath("export.xhtml");
    ASSERT_EQ(ExportScriptAsHtml(path.c_str(), s.data(), s.size(), options, "https://help.example/x.htm"), 1);
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << options;
    std::remove(path.c_str());
  }
}

TEST_F(DemoScript, XhtmlExportOfTheDemoRendersInAHeadlessBrowser) {
  if (!HaveTool("chromium")) GTEST_SKIP() << "chromium is not installed";
  std::string s = Script();
  std::string folder = TempPath("browser");
  ASSERT_EQ(std::system(("mkdir -p " + folder + "/profile").c_str()), 0);
  std::string page = folder + "/demo_script.xhtml";
  ASSERT_EQ(ExportScriptAsHtml(page.c_str(), s.data(), s.size(), 3, "https://help.example/scripting_01.htm"), 1);
  // The screenshot stays in the build folder for a look by eye.
  std::string shot = std::string(VISTREL_BINARY_DIR) + "/script_export_demo.png";
  // The time limit ends a browser that hangs, and the profile inside the temporary folder keeps
  // the run apart from a user's own.
  std::string browser = "timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + folder +
                        "/profile --window-size=900,500 ";
  // Here the browser's log is wanted, so stderr joins the output; the second run drops it, because
  // it would mix with the dumped page.
  std::string log = RunTool(browser + "--enable-logging=stderr --v=0 --screenshot=" + shot + " file://" + page +
                            " 2>&1");
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
  std::string dom = RunTool(browser + "--dump-dom file://" + page + " 2>/dev/null");
  // A word of the demo script must show up in the page, which also catches a browser run that
  // failed and returned "<failed>".
  EXPECT_NE(dom.find("passes"), std::string::npos);
  // The browser puts a parsererror element into the page when the XML is not well formed.
  EXPECT_EQ(dom.find("parsererror"), std::string::npos) << dom;
  FILE* f = std::fopen(shot.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
  std::system(("rm -rf " + folder).c_str());
}

TEST_F(DemoScript, OnlyWebAddressesInCommentsBecomeLinks) {
  // Mixes addresses that must become links with schemes that must not. The quote inside the first
  // address and the & in the second test escaping within an attribute.
  Compile("// see www.example.com/a\"b and javascript:alert(1) or https://x.example/p?a=1&b=2 end\r\n"
          "// \"javascript:evil\" file:///etc/passwd\r\n");
  std::string s = Script();
  std::string html = ScriptToHtml(s.data(), s.size(), 3, "https://help.example/x.htm");
  EXPECT_NE(html.find("<em class=\"r\">// see <a href=\"http://www.example.com/a&quot;b\">www.example.com/a&quot;b</a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<a href=\"https://x.example/p?a=1&amp;b=2\">"), std::string::npos);
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
  EXPECT_EQ(html.find("href=\"file:"), std::string::npos);
  EXPECT_EQ(html.find("\"javascript:evil\""), std::string::npos);   // the quote is an entity
  std::string path = TempPath("links.xhtml");
  ASSERT_EQ(ExportScriptAsHtml(path.c_str(), s.data(), s.size(), 3, "https://help.example/x.htm"), 1);
  if (HaveTool("xmllint")) {
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
  }
  std::remove(path.c_str());
  // A file that cannot be created makes the export return 0.
  EXPECT_EQ(ExportScriptAsHtml("/nonexistent-folder/x.xhtml", s.data(), s.size(), 3, ""), 0);
}

TEST_F(DemoScript, ALongLineStaysOneLineWithOneAnchor) {
  std::string text = "// " + std::string(3000, 'x') + "\r\nvar\r\n  int n;\r\nendvar\r\n";
  Compile(text.c_str());
  std::string s = Script();
  std::string html = ScriptToHtml(s.data(), s.size(), 2, "https://help.example/x.htm");
  EXPECT_NE(html.find(std::string(3000, 'x')), std::string::npos);
  EXPECT_NE(html.find("<a name=\"3\"></a><a href=\"https://help.example/x.htm#endvar\""), std::string::npos) << html.substr(html.size() - 200);
  // The line end after endvar does not open a line of its own.
  EXPECT_EQ(html.find("<a name=\"4\">"), std::string::npos);
  std::string rtf = SyntaxRtf_RenderScript(s.data(), s.size(), "Mono", 10);
  EXPECT_NE(rtf.find(std::string(3000, 'x')), std::string::npos);
}

TEST(ScriptHighlight, LinesEndAtCrLfOrLfAndALoneCrStays) {
  // Covers each ending: CR LF, LF alone, a CR that stays inside its line, an empty line, and a
  // last line without an end.
  std::string text = "a\r\nb\nc\rd\r\n\r\ne";
  std::string seen;
  ForEachScriptLine(text.data(), text.size(), [&](int line, const char* s, int n) {
    seen += std::to_string(line) + "[" + std::string(s, size_t(n)) + "]";
  });
  EXPECT_EQ(seen, "0[a]1[b]2[c\rd]3[]4[e]");
  // The page number is padded to two digits, and a slash is added only when the address lacks one.
  EXPECT_EQ(ScriptHelpPage("https://h.example/help", 49), "https://h.example/help/scripting_49.htm");
  EXPECT_EQ(ScriptHelpPage("https://h.example/", 1), "https://h.example/scripting_01.htm");
}
}  // namespace
