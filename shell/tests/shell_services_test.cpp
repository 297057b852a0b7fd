/*
 * Exercises the shell's helpers without opening a window: command line parsing, window placement,
 * early settings, the disclaimer marker, the please-wait texts, message boxes and the text and
 * number entry. Most of these helpers keep their state in globals, so the tests set it up first
 * and in many places put it back afterwards. Where a window would be needed, a presenter or poster
 * function stands in and hands back a fixed answer. The threaded tests check what passes between
 * workers and the GUI thread: whole lines in one direction, an answer to a question in the other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/key_store.h"
#include "shell/gui_thread.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/program_start.h"
#include "shell/string_edit.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "shell/win_error_text.h"

namespace {
// Gives a fresh, empty folder. The process id in the name keeps parallel runs apart, and leftovers
// of an earlier run with the same id are removed first. The caller deletes the folder when done.
std::string TempFolder(const char* name) {
  std::string p = std::filesystem::temp_directory_path().string() + "/vistrel-shell-" + name + "-" +
                  std::to_string(getpid());
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace

// The option takes one leading slash or backslash and ignores case, while a double slash is
// unknown. A file is told by its extension, also in any mix of case, so the bare word "rxb"
// without a dot does not count.
TEST(CommandLine, Arguments) {
  struct Case {
    const char* arg;
    int kind;
    const char* file;
  } cases[] = {{"", CMDLINE_NONE, ""},
               {"/firstrun", CMDLINE_FIRSTRUN, "/p/default.rxb"},
               {"\\FirstRun", CMDLINE_FIRSTRUN, "/p/default.rxb"},
               {"//firstrun", CMDLINE_UNKNOWN, ""},
               {"/home/u/demo.RXB", CMDLINE_FILE, "/home/u/demo.RXB"},
               {"x.Klv", CMDLINE_FILE, "@/x.Klv"},
               {"./sub/../demo.rxb", CMDLINE_FILE, "@/demo.rxb"},
               {"notes.txt", CMDLINE_UNKNOWN, ""},
               {"rxb", CMDLINE_UNKNOWN, ""}};
  // "@" stands for the folder the tool was started in: a file named relative to it is kept absolute.
  const std::string here = std::filesystem::current_path().string();
  for (const Case& c : cases) {
    std::string file, expected = c.file;
    // Searching backwards from position 0 can match only at the start, so this tests for a leading
    // "@", which is then replaced by the start folder.
    if (expected.rfind('@', 0) == 0) expected = here + expected.substr(1);
    EXPECT_EQ(ParseCommandLineArgument(c.arg, "/p", &file), c.kind) << c.arg;
    EXPECT_EQ(file, expected) << c.arg;
  }
  // The extension lies behind 2000 letters and is lost in the cut, so the argument no longer looks
  // like a file. The null pointer shows that a caller may leave out the file result.
  std::string huge(2000, 'a');
  huge += ".rxb";
  EXPECT_EQ(ParseCommandLineArgument(huge.c_str(), "/p", nullptr), CMDLINE_UNKNOWN);   // cut to 510 characters
  // A relative name that the start folder would make too long for a file name stays as given.
  std::string longName(500, 'b');
  // At 504 characters the name stays below the cut of 510 and keeps its extension, but the folder
  // in front of it would no longer fit.
  longName += ".rxb";
  std::string file;
  EXPECT_EQ(ParseCommandLineArgument(longName.c_str(), "/p", &file), CMDLINE_FILE);
  EXPECT_EQ(file, longName);
}

TEST(Desktop, AreaSpansAllMonitorsAndClampsWindows) {
  DesktopRect desktop = {0, 1920, 0, 1080};
  // The order is left, right, top, bottom. The second monitor lies to the left of the first and
  // starts higher, which makes the area's origin negative.
  DesktopRect monitors[2] = {{0, 1920, 0, 1080}, {-1280, 0, -200, 824}};
  SetDesktopArea(desktop, monitors, 2);
  EXPECT_EQ(DesktopArea.left, -1280);
  EXPECT_EQ(DesktopArea.top, -200);
  // Right and bottom are given as one past the edge but kept as the last pixel, so 1920 becomes
  // 1919 and 1080 becomes 1079.
  EXPECT_EQ(DesktopArea.right, 1919);
  EXPECT_EQ(DesktopArea.bottom, 1079);
  // A strip of the window stays reachable at the far edges: x 5000 becomes 1919 - 24 = 1895 and y
  // 5000 becomes 1079 - 12 = 1067. At the near edges the position stops at the corner itself. The
  // second case lies on the left monitor and stays as it is.
  struct Case {
    int x, y, ex, ey;
  } cases[] = {{5000, 10, 1919 - 24, 10}, {-1000, -100, -1000, -100}, {-3000, -900, -1280, -200}, {10, 5000, 10, 1079 - 12}};
  for (const Case& c : cases) {
    // The call changes its arguments in place, so it gets copies and the table stays as written.
    int x = c.x, y = c.y;
    ClampWindowToDesktop(x, y);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
  }
}

TEST(EarlySettings, MissingEmptyAndFullFile) {
  std::string folder = TempFolder("early");
  LanguageCode = 1;
  ToolSettings = ToolSettingsRec();
  // A missing or empty file must leave the values in memory alone, here language 1 and the default
  // skill level 2.
  ReadEarlySettings(folder + "/missing.ini");
  EXPECT_EQ(LanguageCode, 1);
  EXPECT_EQ(ToolSettings.UserSkills, 2);
  std::ofstream(folder + "/empty.ini") << "";
  ReadEarlySettings(folder + "/empty.ini");
  EXPECT_EQ(LanguageCode, 1);
  std::ofstream(folder + "/full.ini") << "[ToolSettings]\nLanguage=49\nUserSkills=0\nDontCareAboutAdminPrivileges=1\n";
  ReadEarlySettings(folder + "/full.ini");
  EXPECT_EQ(LanguageCode, 49);
  EXPECT_EQ(ToolSettings.UserSkills, 0);
  EXPECT_EQ(ToolSettings.DontCareAboutAdminPrivileges, 1);
  LanguageCode = 1;
  ToolSettings = ToolSettingsRec();
  std::filesystem::remove_all(folder);
}

TEST(Disclaimer, MarkerMustHoldThisBuildsDate) {
  std::string folder = TempFolder("keys");
  // Points the key store at the empty folder, so the test neither sees nor changes the user's own
  // marker.
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  EXPECT_FALSE(DisclaimerMarkerValid());
  // The key exists now but holds another date, so its mere presence is not enough.
  ASSERT_TRUE(Plat_KeyWrite(DISCLAIMER_KEY, "", "Jan  1 2020"));
  EXPECT_FALSE(DisclaimerMarkerValid());
  ASSERT_TRUE(WriteDisclaimerMarker());
  EXPECT_TRUE(DisclaimerMarkerValid());
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

TEST(PleaseWait, RequestsAndTexts) {
  PleaseWait_Show(PLEASEWAIT_OPT_STOP_BUTTON, "Transfer", "line one", "line two");
  PleaseWaitRequests r = PleaseWait_TakeRequests();
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.textsChanged, 1);
  EXPECT_EQ(r.caption, "Transfer");
  EXPECT_EQ(r.line[1], "line two");
  // Taking the requests also resets the change flag, so the window redraws its texts once for each
  // change.
  EXPECT_EQ(PleaseWait_TakeRequests().textsChanged, 0);
  // A null line keeps its text; hide followed by show before the window looks keeps it showing.
  PleaseWait_Hide();
  PleaseWait_Show(0, nullptr, nullptr, "second");
  r = PleaseWait_TakeRequests();
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.caption, "Transfer");
  EXPECT_EQ(r.line[0], "line one");
  EXPECT_EQ(r.line[1], "second");
  PleaseWait_SetLine3("%d%%", 42);
  EXPECT_EQ(PleaseWait_TakeRequests().line[2], "42%");
  std::string longText(3000, 'x');
  PleaseWait_SetLine1("%s", longText.c_str());
  // The text is cut to the maximum length instead of being refused.
  EXPECT_EQ(PleaseWait_TakeRequests().line[0].size(), size_t(PLEASEWAIT_TEXT_MAX));
  PleaseWait_Hide();
  EXPECT_EQ(PleaseWait_IsShown(), 0);
}

// Writers on other threads never leave a half-written line for the window.
TEST(PleaseWait, LinesFromThreadsAreWhole) {
  PleaseWait_SetLine1("%s", "");   // a line an earlier test left is not one of these writers'
  PleaseWait_TakeRequests();
  std::atomic<bool> stop{false};
  // The two writers differ in letter and length, so a line mixed from both, or cut short, equals
  // neither expected string.
  std::thread a([&] {
    while (!stop) PleaseWait_SetLine1("%s", std::string(500, 'a').c_str());
  });
  std::thread b([&] {
    while (!stop) PleaseWait_SetLine1("%s", std::string(700, 'b').c_str());
  });
  for (int i = 0; i < 2000; ++i) {
    std::string line = PleaseWait_TakeRequests().line[0];
    // The line is still empty as long as neither writer has had its first turn.
    if (line.empty()) continue;
    ASSERT_TRUE(line == std::string(500, 'a') || line == std::string(700, 'b'));
  }
  // The writers loop until they see this flag, so it has to be set before the joins or these would
  // wait for good.
  stop = true;
  a.join();
  b.join();
}

// The style word gives the buttons, the default one and the result of Escape. MB_YESNO |
// MB_DEFBUTTON2 makes the second button, No, the default, while MB_YESNO | 0x300 falls back to the
// first. Escape gives IDCANCEL where the box has a Cancel button and IDOK for a lone OK; otherwise
// it is 0, which means it answers nothing.
TEST(MsgBox, StyleWord) {
  struct Case {
    int style;
    int count, first, def, esc;
  } cases[] = {{MB_OK, 1, IDOK, IDOK, IDOK},
               {MB_OKCANCEL | MB_ICONQUESTION, 2, IDOK, IDOK, IDCANCEL},
               {547, 3, IDYES, IDCANCEL, IDCANCEL},
               {MB_YESNO | MB_DEFBUTTON2, 2, IDYES, IDNO, 0},
               {MB_ABORTRETRYIGNORE, 3, IDABORT, IDABORT, 0},
               {MB_RETRYCANCEL, 2, IDRETRY, IDRETRY, IDCANCEL},
               {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, 3, IDCANCEL, IDCONTINUE, IDCANCEL},
               {MB_YESNO | 0x300, 2, IDYES, IDYES, 0}};
  for (const Case& c : cases) {
    int b[3];
    EXPECT_EQ(MsgBox_Buttons(c.style, b), c.count) << c.style;
    EXPECT_EQ(b[0], c.first) << c.style;
    EXPECT_EQ(MsgBox_DefaultButton(c.style), c.def) << c.style;
    EXPECT_EQ(MsgBox_EscapeResult(c.style), c.esc) << c.style;
  }
}

TEST(MsgBox, CaptionAndHeadlessResult) {
  // Static, so the presenter can store the request without a capture and the test can look at it
  // after the call.
  static MsgBoxRequest seen;
  MsgBox_SetPresenter(nullptr);
  EXPECT_EQ(ShowMsgBox("text", nullptr, MB_OK), 0);
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    seen = r;
    return IDYES;
  });
  SetLanguage(1);
  EXPECT_EQ(ShowMsgBox("text", nullptr, MB_YESNO, 7), IDYES);
  // A null caption is replaced by the program's title; an empty one, as below, is taken as it is.
  EXPECT_EQ(seen.caption, "CAN Vistrel");
  EXPECT_EQ(seen.helpTopic, 7);
  ShowMsgBox("text", "", MB_OK);
  EXPECT_EQ(seen.caption, "");
  MsgBox_SetPresenter(nullptr);
}

// A question from a worker waits for the GUI thread's answer; where no window can ask it any more
// (no poster, or the posted job was dropped as the event loop ended) it declines at once instead
// of answering 0, which is no button at all.
TEST(MsgBox, AWorkersQuestionGetsARealAnswer) {
  // Both are static because the posters in the table use them without a capture. The lock is
  // needed since a worker adds jobs while this thread takes them out.
  static std::vector<std::function<void()>> posted;
  static std::mutex postedLock;
  MsgBox_SetPresenter([](const MsgBoxRequest&) { return IDYES; });
  struct Case {
    const char* what;
    GuiThreadPoster poster;
    int style, expected;
  } cases[] = {
      {"asked on the GUI thread", [](std::function<void()> job) { std::lock_guard<std::mutex> g(postedLock); posted.push_back(std::move(job)); },
       MB_YESNOCANCEL, IDYES},
      {"no poster", nullptr, MB_YESNOCANCEL, IDCANCEL},
      {"no poster, yes/no", nullptr, MB_YESNO, IDNO},
      {"dropped unrun", [](std::function<void()> job) { (void)job; }, MB_YESNOCANCEL, IDCANCEL},
      {"dropped unrun, abort/retry/ignore", [](std::function<void()> job) { (void)job; }, MB_ABORTRETRYIGNORE, IDABORT},
  };
  for (const Case& c : cases) {
    // Makes the test's own thread the GUI thread, so the question from the worker has to travel
    // through the poster.
    GuiThread_SetCurrent();
    GuiThread_SetPoster(c.poster);
    auto answer = std::make_shared<std::atomic<int>>(-1);   // outlives a worker left waiting
    const int style = c.style;
    // The worker gets copies of the shared pointer and the style and no reference to the loop's
    // variables, since it may outlive this function when it is detached below.
    std::thread worker([answer, style] { *answer = ShowMsgBox("Go on ?", "Worker", style); });
    // This thread is the GUI thread: it runs what was posted until the worker has its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (*answer == -1 && std::chrono::steady_clock::now() < deadline) {
      std::vector<std::function<void()>> jobs;
      {
        std::lock_guard<std::mutex> g(postedLock);
        // The jobs are taken out under the lock but run after it is released, so a worker can post
        // while a question is being answered.
        jobs.swap(posted);
      }
      for (auto& job : jobs) job();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joining a worker that still waits would hang the whole test run, so it is reported and
    // detached instead.
    if (*answer == -1) {
      GuiThread_Forget();
      ADD_FAILURE() << c.what << ": the worker still waits";
      worker.detach();
      return;
    }
    worker.join();
    EXPECT_EQ(*answer, c.expected) << c.what;
  }
  GuiThread_Forget();
  MsgBox_SetPresenter(nullptr);
}

TEST(WinErrorText, KnownAndUnknownCodes) {
  std::string t = GetWinErrorText(5);
  EXPECT_FALSE(t.empty());
  // The text must come without a line break at its end, so that callers can put it in the middle
  // of a sentence.
  EXPECT_NE(t.back(), '\n');
  EXPECT_NE(t.back(), '\r');
  EXPECT_STREQ(GetWinErrorText(987654), "Strange error code (987654)");
}

TEST(StringEdit, NumberEntries) {
  // Hex numbers are filled up to four digits, so 255 gives $00FF.
  EXPECT_EQ(StringEdit_NumberText(255, STREDIT_HEX), "$00FF");
  EXPECT_EQ(StringEdit_NumberText(-7, 0), "-7");
  // 99 is the fallback, returned when the text as a whole is no number: a lone "$", a trailing
  // letter, nothing at all or a decimal beyond 32 bits. Hex digits fill the 32 bits directly, so
  // $FFFFFFFF reads as -1. Blanks around the number are ignored.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"$1a", 26}, {"$1A", 26}, {"$", 99}, {"12x", 99}, {"-5", -5}, {"", 99},
               {"99999999999", 99}, {"$FFFFFFFF", -1}, {" 17 ", 17}};
  for (const Case& c : cases) EXPECT_EQ(StringEdit_ParseNumber(c.text, 99), c.expected) << c.text;
}

TEST(StringEdit, CopyStopsAtMaxLength) {
  char buf[9];
  // Filled with a letter so that a missing terminator would show. The buffer holds the 8
  // characters of the limit plus the terminating zero.
  std::memset(buf, 'z', sizeof buf);
  StringEdit_CopyResult("ABCDEFGHIJ", buf, 8);
  EXPECT_STREQ(buf, "ABCDEFGH");
  StringEdit_CopyResult("AB", buf, 8);
  EXPECT_STREQ(buf, "AB");
  // A null target or a length of 0 must write nothing, not even a terminator.
  StringEdit_CopyResult("AB", nullptr, 8);
  char untouched[2] = {'q', 0};
  StringEdit_CopyResult("AB", untouched, 0);
  EXPECT_EQ(untouched[0], 'q');
}
