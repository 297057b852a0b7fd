// Opening application files that cannot be loaded: the user is told why, and the application that
// was loaded stays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>

#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/app_loading.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

// Reads in binary mode so the bytes arrive unchanged; the empty braces are the end-of-stream
// iterator. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the application as if the file had been named on the command line. Callers switch the
// virtual clock on first, because the loop moves that clock itself.
void StartWith(const std::string& file) {
  MainForm_SetCommandLineArgument(QString::fromStdString(file));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  // With the timer stopped, the six calls below are the only ticks, each after a clock step of
  // 50,000,000, so the start runs the same way every time.
  MainForm->Timer1->stop();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

// Clears the argument so that a later start in the same process does not pick up this test's file.
// The forms go before the real clock returns.
void Stop() {
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
}
}  // namespace

TEST(AppLoad, BadFilesAreReportedAndThePreviousApplicationStays) {
  std::string folder = UseTemporaryUserFolders("app_load");
  Plat_UseVirtualClock(true);
  MsgBoxWindow_Install();
  StartWith(kDemo);
  ASSERT_TRUE(APPL_ApplicationLoaded());
  ASSERT_EQ(MainForm->ED_StatusMessage->text().toStdString(), "Loaded " + kDemo);

  // Also the raw material for two files below. The text "passes := 0;" must stay in the demo:
  // without it find gives npos, substr keeps the whole text, and the cut file would be a complete
  // one.
  const std::string demoText = ReadAll(kDemo);
  // The fixed seed makes the same 3000 bytes on each run.
  std::mt19937 random(75);
  std::string noise(3000, '\0');
  for (char& c : noise) c = char(random());
  struct Case {
    const char* name;
    std::string content;   // written to the file; "-" none, "/" a folder
    const char* why;
  } cases[] = {
      {"missing.rxb", "-", "does not exist"},
      {"empty.rxb", "", "is empty"},
      {"noise.rxb", noise, "binary data"},
      {"folder.rxb", "/", "folder"},
      {"cut_in_script.rxb", demoText.substr(0, demoText.find("passes := 0;")), "cut off"},
      {"no_records.rxb", "just a note\nwith two lines\n", "no record"},
      {"header_key_only.rxb", "this is not an application\nfoo=bar\n", "no record"},
  };
  // The cases share one running application, so each also checks that the refusals before it left
  // the demo intact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder + "/" + c.name;
    if (c.content == "/") std::filesystem::create_directories(path);
    else if (c.content != "-") std::ofstream(path, std::ios::binary) << c.content;
    QString boxText;
    // Arranged before the open call, since the box shows and must be answered while that call is
    // still running.
    WhenModalShows([&](QWidget* box) {
      for (QLabel* l : box->findChildren<QLabel*>()) boxText += l->text();
      ClickButton(box, "OK");
    });
    EXPECT_EQ(MainForm->OpenApplicationFile(QString::fromStdString(path)), 0);
    QString status = MainForm->ED_StatusMessage->text();
    EXPECT_TRUE(status.startsWith("Could not load \"" + QString::fromStdString(path) + "\"")) << status.toStdString();
    EXPECT_TRUE(status.contains(c.why)) << status.toStdString();
    EXPECT_TRUE(boxText.contains(c.why)) << boxText.toStdString();
    EXPECT_TRUE(MainForm->RichEd_ErrorsAndMessages->toPlainText().contains(status)) << "the Errors tab tells it too";
    EXPECT_TRUE(APPL_ApplicationLoaded());
    EXPECT_STREQ(APPL_GetFileName(), kDemo.c_str());
    // A kept file name alone would not show that the tables survived; an index of 0 or more means
    // the variable is found.
    EXPECT_GE(VAR_FindByName("Speed"), 0) << "the demo's variables are still there";
  }
  // A good file after the bad ones loads.
  EXPECT_EQ(MainForm->OpenApplicationFile(QString::fromStdString(kDemo)), 1);
  EXPECT_EQ(MainForm->ED_StatusMessage->text().toStdString(), "Loaded " + kDemo);
  // A file that loses records at a limit of the tables says so where its load is told.
  std::string many = folder + "/many_variables.rxb";
  std::ofstream manyFile(many, std::ios::binary);
  manyFile << demoText;
  // The expected 49 follows from 300 added definitions plus 4 from the demo: 304 - 255 = 49.
  // Changing the demo's variables changes that number.
  for (int i = 0; i < 300; ++i) manyFile << "v vn=\"X" << i << "\",ch=255,dt=7\n";
  // Closed before the load so that buffered lines reach the disk.
  manyFile.close();
  EXPECT_EQ(MainForm->OpenApplicationFile(QString::fromStdString(many)), 1);
  EXPECT_EQ(MainForm->ED_StatusMessage->text().toStdString(),
            "Loaded " + many + "; Load: variable definitions beyond 255 dropped: 49");
  EXPECT_EQ(MainForm->OpenApplicationFile(QString::fromStdString(kDemo)), 1);   // what later starts take
  Stop();
  std::filesystem::remove_all(folder);
}

// No box is awaited here: a failure during the start is checked through the status line and the
// Errors tab.
TEST(AppLoad, AMissingFileAtStartIsToldNotLoaded) {
  std::string folder = UseTemporaryUserFolders("app_load_start");
  Plat_UseVirtualClock(true);
  std::string missing = folder + "/does-not-exist.rxb";
  StartWith(missing);
  QString status = MainForm->ED_StatusMessage->text();
  EXPECT_EQ(status.toStdString(), "Could not load \"" + missing + "\": the file does not exist.");
  EXPECT_TRUE(MainForm->RichEd_ErrorsAndMessages->toPlainText().contains(status));
  Stop();
  std::filesystem::remove_all(folder);
}
