// The main window's File menu: its items after start, its captions as it opens, and the close
// question, driven through the menu's actions with scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <fstream>

#include "design/pages/dialog_service.h"
#include "design/project/file_menu.h"
#include "gui_test_support.h"
#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "debug/gui/debugging_windows.h"
#include "debug/gui/lcd_emu_form.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "shell/main_timer.h"
#include "shell/run_commands.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/please_wait_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

void Start(const std::string& file) {
  MainForm_SetCommandLineArgument(QString::fromStdString(file));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

void Stop() {
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
}
}  // namespace

TEST(FileMenuForm, RecentItemsShowRightAfterStart) {
  std::string folder = UseTemporaryUserFolders("file_menu_recent");
  std::ofstream(ToolSettings_Path()) << "[LastSession]\nRecentFile0=/data/first.rxb\nRecentFile1=/data/second.rxb\n";
  Plat_UseVirtualClock(true);
  Start("");
  EXPECT_EQ(MainForm->Recent[0]->text().toStdString(), "&0  /data/first.rxb");
  EXPECT_EQ(MainForm->Recent[1]->text().toStdString(), "&1  /data/second.rxb");
  EXPECT_TRUE(MainForm->Recent[0]->isVisible());
  EXPECT_TRUE(MainForm->Recent[1]->isVisible());
  for (int n = 2; n < 5; ++n) EXPECT_FALSE(MainForm->Recent[n]->isVisible()) << n;
  Stop();
  std::filesystem::remove_all(folder);
}

TEST(FileMenuForm, CaptionsFollowTheApplicationWhenTheMenuOpens) {
  std::string folder = UseTemporaryUserFolders("file_menu_captions");
  Plat_UseVirtualClock(true);
  Start(kDemo);
  APPL_GeneralSettings().Description[0] = 0;
  emit MainForm->File1->aboutToShow();
  EXPECT_EQ(MainForm->MI_FileDescription->text().toStdString(), "File &Description : < not set yet >");
  EXPECT_EQ(MainForm->MI_TogglePwd->text().toStdString(), "Enable password");
  EXPECT_FALSE(MainForm->MI_ProtectViaPwd->menuAction()->isChecked());
  EXPECT_TRUE(MainForm->Menu_SaveProgram->isEnabled());
  EXPECT_FALSE(MainForm->MI_GenerateEdsOrDcf->menuAction()->isEnabled());
  std::snprintf(APPL_GeneralSettings().Password1, sizeof APPL_GeneralSettings().Password1, "pw");
  APPL_GetPage(0)->header.name[0] = 0;
  emit MainForm->File1->aboutToShow();
  EXPECT_EQ(MainForm->MI_TogglePwd->text().toStdString(), "Disable password");
  EXPECT_TRUE(MainForm->MI_ProtectViaPwd->menuAction()->isChecked());
  EXPECT_FALSE(MainForm->Menu_SaveProgram->isEnabled());
  EXPECT_FALSE(MainForm->Menu_SaveProgramAs->isEnabled());
  APPL_GeneralSettings().Password1[0] = 0;
  Stop();
  std::filesystem::remove_all(folder);
}

TEST(FileMenuForm, LoadSaveAsAndCloseThroughTheMenu) {
  std::string folder = UseTemporaryUserFolders("file_menu_close");
  Plat_UseVirtualClock(true);
  Start("");
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  dialogs.files.push_back({1, kDemo, 0});
  MainForm->LoadProgram1->trigger();
  EXPECT_EQ(ToolSettings.CurrFile, kDemo);
  EXPECT_EQ(MainForm->Recent[0]->text().toStdString(), "&0  " + kDemo);
  // The title names the file the application is saved in: the loaded one, after New the new
  // application's "unnamed.rxb" (no assistant, the display as it is).
  auto title = [] {
    for (int i = 0; i < 16; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
    }
    return MainForm->windowTitle().toStdString();
  };
  EXPECT_EQ(title(), "CAN Vistrel - " + kDemo);
  dialogs.boxes.push_back({IDNO, "", 0});
  WhenModalShows([](QWidget* w) { ASSERT_TRUE(qobject_cast<TLcdSimDialog*>(w)); qobject_cast<TLcdSimDialog*>(w)->Btn_OkClick(); });
  MainForm->findChild<QAction*>("New1")->trigger();
  ASSERT_STREQ(APPL_GetPage(0)->header.name, "page0");
  EXPECT_EQ(title(), "CAN Vistrel - " + ToolSettings.Programs + "/unnamed.rxb");

  // Modified, Yes to the question, then Cancel in the save dialog: the window stays.
  MarkProgramModified();
  dialogs.boxes.push_back({IDYES, "", 0});
  EXPECT_FALSE(MainForm->close());
  EXPECT_EQ(APPL_Modified(), 1);
  // Yes and a file name: saved, the window closes.
  std::string copy = folder + "/copy.rxb";
  dialogs.boxes.push_back({IDYES, "", 0});
  dialogs.files.push_back({1, copy, 0});
  EXPECT_TRUE(MainForm->close());
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(ToolSettings.RecentFile[0], copy);
  Stop();
  std::filesystem::remove_all(folder);
}

namespace {
// Types the path into the open dialog the way a user does and presses Enter.
void TypeIntoFileDialog(QWidget* dialog, const std::string& path, std::function<void(QWidget*)> next) {
  // The dialog fills its name from the folder it reads first: typed before, the name would go.
  ASSERT_TRUE(WaitUntil([dialog] { return dialog->property("fileListColumnsWidened").toBool(); }));
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  // The dialog's list of completions would pop up over the name while typing; it is no part of
  // the load and only takes the Enter away.
  edit->setCompleter(nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString(path));
  // The window that the load shows next is answered by `next`.
  if (next) WhenModalShows(next);
  QTest::keyClick(edit, Qt::Key_Return);
}

QString Texts(QWidget* box) {
  QString text;
  for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
  return text;
}

void OpenLoadProgramWithKeys() {
  QTest::keyClick(MainForm, Qt::Key_F, Qt::AltModifier);
  QApplication::processEvents();
  QTest::keyClick(MainForm->File1, Qt::Key_L);
}
}  // namespace

// File, Load Program through the keyboard and the real dialogs: a text file is refused with the
// file and the reason, the demo stays; a good file after an edit first asks whether to save, then
// loads, and the status line, the emulator's caption and the please-wait window follow the load.
TEST(FileMenuForm, LoadAsksRefusesTextFilesAndLeavesNoWaitWindow) {
  std::string folder = UseTemporaryUserFolders("file_menu_real_load");
  Plat_UseVirtualClock(true);
  MsgBoxWindow_Install();
  Start(kDemo);
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
      QApplication::processEvents();
    }
  };
  ticks(3);
  const std::string text = folder + "/t.rxb";
  std::ofstream(text, std::ios::binary) << "this is not an application\nfoo=bar\n";
  std::string trend = folder + "/trend.rxb";
  {
    std::ifstream in(kDemo, std::ios::binary);
    std::string demo((std::istreambuf_iterator<char>(in)), {});
    size_t at = demo.find("pn=\"Overview\"");
    ASSERT_NE(at, std::string::npos);
    demo.replace(at, 14, "pn=\"Trend\"");
    std::ofstream(trend, std::ios::binary) << demo;
  }

  QString refusal;
  WhenModalShows([&](QWidget* dialog) {
    TypeIntoFileDialog(dialog, text, [&](QWidget* box) {
      refusal = Texts(box);
      ClickButton(box, "OK");
    });
  });
  OpenLoadProgramWithKeys();
  EXPECT_TRUE(refusal.contains(QString::fromStdString(text))) << refusal.toStdString();
  EXPECT_TRUE(refusal.contains("no record of an application")) << refusal.toStdString();
  EXPECT_STREQ(APPL_GetFileName(), kDemo.c_str());
  EXPECT_GE(VAR_FindByName("Speed"), 0) << "the demo stays";
  EXPECT_EQ(ToolSettings.CurrFile, kDemo);
  for (const std::string& recent : ToolSettings.RecentFile) EXPECT_NE(recent, text);
  ticks(2);
  EXPECT_TRUE(MainForm->ED_StatusMessage->text().contains("no record of an application"));
  EXPECT_TRUE(MainForm->RichEd_ErrorsAndMessages->toPlainText().contains(QString::fromStdString(text)));

  MarkProgramModified();   // an edit
  QString question;
  WhenModalShows([&](QWidget* dialog) {
    TypeIntoFileDialog(dialog, trend, [&](QWidget* box) {
      question = Texts(box);
      ClickButton(box, "No");
    });
  });
  OpenLoadProgramWithKeys();
  EXPECT_TRUE(question.contains("Do you want to save it")) << question.toStdString();
  EXPECT_STREQ(APPL_GetFileName(), trend.c_str());
  ticks(3);
  EXPECT_EQ(MainForm->ED_StatusMessage->text().toStdString(), "Loaded " + trend);
  EXPECT_TRUE(LcdEmuForm->windowTitle().startsWith("Sim: \"Trend\"")) << LcdEmuForm->windowTitle().toStdString();
  EXPECT_FALSE(PleaseWaitF && PleaseWaitF->isVisible()) << "the please-wait window closes after the load";
  Stop();
  std::filesystem::remove_all(folder);
}

// The file dialogs show their list's size, type and date whole at the size they open with (the
// name takes what is left), in the folder a user loads from.
TEST(FileMenuForm, FileDialogsShowTheirColumnsWhole) {
  std::string folder = UseTemporaryUserFolders("file_menu_columns");
  Plat_UseVirtualClock(true);
  const std::string files = folder + "/examples";
  std::filesystem::create_directories(files);
  std::filesystem::copy_file(kDemo, files + "/demo.rxb");
  std::ofstream(files + "/diagram_demo.rxb") << std::string(990, 'x');
  Start(files + "/demo.rxb");
  std::string cut;
  int rows = 0;
  WhenModalShows([&](QWidget* dialog) {
    auto* list = dialog->findChild<QTreeView*>("treeView");
    ASSERT_NE(list, nullptr);
    // The dialog reads its folder after it shows: wait for the two files (a bound against a hang).
    // The dialog reads its folder after it shows and then fits its columns to what it read.
    ASSERT_TRUE(WaitUntil([&] {
      return list->model()->rowCount(list->rootIndex()) >= 2 && dialog->property("fileListColumnsWidened").toBool();
    }));
    rows = list->model()->rowCount(list->rootIndex());
    for (int r = 0; r < rows; ++r)
      for (int c = 1; c < list->header()->count(); ++c) {
        if (list->header()->isSectionHidden(c)) continue;
        QModelIndex at = list->model()->index(r, c, list->rootIndex());
        if (list->sizeHintForIndex(at).width() > list->columnWidth(c) ||
            list->header()->sectionSizeHint(c) > list->columnWidth(c))
          cut += "\"" + at.data().toString().toStdString() + "\" ";
      }
    ClickButton(dialog, "Cancel");
  });
  OpenLoadProgramWithKeys();
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cut, "");
  Stop();
  std::filesystem::remove_all(folder);
}

// On a first start (no settings file, the tool's folder not made yet) the load and the save dialogs
// of the File menu, opened with the keys, open in the tool's folder for applications, not in the
// folder the tool was started from; one the user points elsewhere later opens there.
TEST(FileMenuForm, FileDialogsOpenInTheApplicationFolderOnAFirstStart) {
  std::string folder = UseTemporaryUserFolders("file_menu_first_start");
  const char* dataHome = getenv("XDG_DATA_HOME");
  const std::string userData = dataHome ? dataHome : "";
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);   // where the tool keeps applications, not made yet
  Plat_UseVirtualClock(true);
  MsgBoxWindow_Install();
  Start("");
  ASSERT_FALSE(std::filesystem::exists(ToolSettings_Path()));
  const std::string programs = ProgramsFolder();
  ASSERT_FALSE(std::filesystem::exists(programs));
  ASSERT_NE(std::filesystem::current_path().string(), programs);
  // Save As wants an application with a named page: File, New without the assistant.
  DialogService& real = Dialogs();
  ScriptedDialogs noAssistant;
  noAssistant.boxes.push_back({IDNO, "", 0});
  Dialogs_Install(&noAssistant);
  WhenModalShows([](QWidget* w) { ASSERT_TRUE(qobject_cast<TLcdSimDialog*>(w)); qobject_cast<TLcdSimDialog*>(w)->Btn_OkClick(); });
  MainForm->findChild<QAction*>("New1")->trigger();
  Dialogs_Install(&real);
  ASSERT_STREQ(APPL_GetPage(0)->header.name, "page0");
  MainForm->show();
  ASSERT_TRUE(WaitUntil([] { return QApplication::activeWindow() == MainForm && LcdEmuForm->isVisible(); },
                        [] { MainForm->activateWindow(); }));
  const std::string elsewhere = folder + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    const char* what;
    Qt::Key key;   // of the File menu's item
    std::string currentFile, opensIn;
  } cases[] = {
      {"Load Program, first start", Qt::Key_L, ToolSettings.CurrFile, programs},
      {"Save Program As, first start", Qt::Key_A, ToolSettings.CurrFile, programs},
      {"Save Program As, a file of a folder of the user's", Qt::Key_A, elsewhere + "/mine.rxb", elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(programs);   // as on a first start, whichever dialog made it before
    ToolSettings.CurrFile = c.currentFile;
    std::string shownFolder;
    bool shown = false;
    WhenModalShows([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
      shown = true;
      shownFolder = dialog->directory().absolutePath().toStdString();
      dialog->reject();
    });
    QTest::keyClick(MainForm, Qt::Key_F, Qt::AltModifier);
    QApplication::processEvents();
    QTest::keyClick(MainForm->File1, c.key);
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownFolder, c.opensIn);
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/mine.rxb")) << "Cancel saves nothing";
  Stop();
  if (dataHome) setenv("XDG_DATA_HOME", userData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(folder);
}

// After Save As the application counts as unchanged until the user changes it: looking at pages
// (the tabs, the sub-tabs, flipping pages in the editors and in the running terminal), a language
// round trip and a refused load change nothing, and Exit asks nothing.
TEST(FileMenuForm, SaveAsThenLookingAroundAndExitAsksNothing) {
  std::string folder = UseTemporaryUserFolders("file_menu_saved");
  Plat_UseVirtualClock(true);
  MsgBoxWindow_Install();
  Start(kDemo);
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
      QApplication::processEvents();
    }
  };
  MainForm->show();
  ticks(3);
  InstallHelpStartPages(folder);
  ShowSettingsTab(1);   // the language box lists the installed help languages
  const std::string saved = folder + "/saved.rxb";
  dialogs.files.push_back({1, saved, 0});
  MainForm->Menu_SaveProgramAs->trigger();
  ASSERT_TRUE(std::filesystem::exists(saved));
  ASSERT_EQ(APPL_Modified(), 0);
  TCurrentPageTabs* pages = MainForm->CurrentPageTabs;
  const std::string text = folder + "/t.rxb";
  std::ofstream(text) << "this is not an application\n";
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"every tab", [] {
         for (int i = 0; i < MainForm->PC_Main->count(); ++i) MainForm->PC_Main->setCurrentIndex(i);
         MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
       }},
      {"every sub-tab and display line", [pages] {
         for (int i = 0; i < pages->PC_CurrentPage->count(); ++i) pages->PC_CurrentPage->setCurrentIndex(i);
         pages->PC_CurrentPage->setCurrentWidget(pages->TS_DisplayLines);
         for (int r = 1; r < pages->SG_DisplayLines->RowCount(); ++r) pages->SG_DisplayLines->SelectCell(1, r);
       }},
      {"page flips in the display lines", [pages] {
         for (int i = 0; i < 3; ++i) pages->Btn_NextPage->click();
         for (int i = 0; i < 3; ++i) pages->Btn_PrevPage->click();
         pages->CB_PageSwitcher->setCurrentIndex(2);
       }},
      {"page flips in the graphic editor", [pages] {
         pages->PC_CurrentPage->setCurrentWidget(pages->TS_PageEditor);
         for (int i = 0; i < 3; ++i) pages->Btn_NextPage->click();
         for (int i = 0; i < 3; ++i) pages->Btn_PrevPage->click();
       }},
      {"a language round trip", [] {
         MsgBox_SetPresenter([](const MsgBoxRequest&) { return IDOK; });   // French greets with a box
         for (int code : {49, 33, 1}) EXPECT_TRUE(ChooseLanguageInBox(code));
         MsgBox_SetPresenter(nullptr);
       }},
      {"a refused load", [&dialogs, text] {
         dialogs.files.push_back({1, text, 0});
         dialogs.boxes.push_back({IDOK});
         MainForm->LoadProgram1->trigger();
       }},
      {"the terminal running and flipping its pages", [ticks] {
         MainForm->RunClick();
         ticks(10);
         for (int page : {1, 2, 3, 0}) {
           MainTimer.pageSwitchRequest = page;
           ticks(4);
         }
         MainForm->StopClick();
         ticks(2);
       }},
  };
  for (const Step& s : steps) {
    s.act();
    ticks(2);
    EXPECT_EQ(APPL_Modified(), 0) << "after " << s.what;
    APPL_Modified() = 0;
  }
  dialogs.asked.clear();
  EXPECT_TRUE(MainForm->close());
  for (const auto& a : dialogs.asked) EXPECT_NE(a.kind, "box") << a.text;
  Stop();
  Dialogs_Install(nullptr);
  std::filesystem::remove_all(folder);
}

// Ctrl+S saves the application into its file, as File, "Save Program" does (the item shows the keys).
TEST(FileMenuForm, CtrlSSavesTheProgram) {
  std::string folder = UseTemporaryUserFolders("file_menu_ctrl_s");
  Plat_UseVirtualClock(true);
  const std::string copy = folder + "/copy.rxb";
  std::filesystem::copy_file(kDemo, copy);
  Start(copy);
  MainForm->show();
  // The emulator, shown once the main window is, takes the activation on this platform: the keys
  // go to the main window once it has it back.
  ASSERT_TRUE(WaitUntil([] { return QApplication::activeWindow() == MainForm && LcdEmuForm->isVisible(); },
                        [] { MainForm->activateWindow(); }));
  EXPECT_EQ(MainForm->Menu_SaveProgram->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  std::filesystem::resize_file(copy, 0);
  MarkProgramModified();
  int saves = 0;
  QObject::connect(MainForm->Menu_SaveProgram, &QAction::triggered, [&] { ++saves; });
  QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(APPL_Modified(), 0);
  EXPECT_GT(std::filesystem::file_size(copy), 1000u);
  Stop();
  std::filesystem::remove_all(folder);
}

// A file whose name is not UTF-8 (Latin-1 umlauts, as another system named it) opens from the
// command line: its name is taken as the bytes it is, and the current file is that file.
TEST(FileMenuForm, ACommandLineFileNameIsTakenAsItsBytes) {
  std::string folder = UseTemporaryUserFolders("file_menu_bytes");
  const std::string latin1 = folder + "/Ger\xe4t f\xfcr Pr\xfc" "fung.rxb";
  std::filesystem::copy_file(kDemo, latin1);
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineBytes(latin1.c_str());
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 8; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  EXPECT_EQ(ToolSettings.CurrFile, latin1);
  EXPECT_STREQ(APPL_GetFileName(), latin1.c_str());
  EXPECT_GE(VAR_FindByName("Speed"), 0) << "the file was loaded";
  // Only this file's lines count: the log may hold what earlier tests could not load.
  for (const QString& line : MainForm->RichEd_ErrorsAndMessages->toPlainText().split('\n'))
    EXPECT_FALSE(line.contains("fung.rxb") && line.contains("does not exist")) << line.toStdString();
  Stop();
  std::filesystem::remove_all(folder);
}
