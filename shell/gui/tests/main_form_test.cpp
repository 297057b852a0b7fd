/*
 * Runs the tool's real windows inside the test process and checks settings, translation, layout,
 * start-up, logging, touch input and the web server switch. Most tests redirect the user folders,
 * write a settings file where they need one, call StartTool and then drive the window by calling
 * Timer1Timer themselves, because the start-up goes on in steps, tick by tick. Closing the main
 * window writes the settings back; destroying the forms lets a second start in the same test read
 * them again. Settings, language, busy count, terminal constants and command line are globals that
 * outlive the forms, so tests set them before a start and put back what would disturb a later
 * test.
 */
#include "shell/gui/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTabBar>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "button_window_walk.h"
#include "gui_test_support.h"
#include "terminal/net/web_server.h"
#include "shell/gui/web_browser.h"
#include "can/can_interface_settings.h"
#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/gui/candb_tab_frame.h"
#include "candb/gui/msg_layout_view.h"
#include "shell/can_trace_line.h"
#include <QSplitter>
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/script_ed_frame.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/project/file_menu.h"
#include "design/pages/gui/display_line_panel.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_timer.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/bios.h"
#include "terminal/system/touch.h"
#include <QTest>
#include <vector>
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/named_mutex.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/splash_screen.h"
#include "shell/gui/program_entry.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
// A file that cannot be opened gives an empty string and no error, so a caller that needs the file
// to exist must check that in another way.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The start as the program entry makes it, without the event loop.
void StartTool() {
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  // With the timer stopped, a start-up step runs only when a test calls Timer1Timer, which makes
  // the number of steps taken exact.
  MainForm->Timer1->stop();
}

// A control the translation leaves alone, itself or through a control that holds it (a window's
// own mark is for its title only).
bool CallerText(const QObject* control) {
  // The walk begins at the control itself and ends at the first window it meets, so a mark on the
  // owner of a dialog does not reach the controls inside that dialog.
  for (const QObject* o = control; o; o = o->parent()) {
    // (the main window's own mark is for its caption, the loaded file's name, only)
    if (o != control && o == static_cast<const QObject*>(MainForm)) return false;
    if (ComponentTag(o) & TAG_NO_TRANSLATE) return true;
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return false;
  }
  return false;
}

// Every text of the tool's windows, apart from those that callers set at each use.
QStringList VisibleTexts() {
  QStringList texts;
  // The list of top-level widgets includes hidden windows, so forms that were never shown are
  // covered too. The searches below go down through the whole tree of children, so a text may be
  // listed twice, which does no harm to the checks made on it.
  for (QWidget* form : QApplication::topLevelWidgets()) {
    if (!CallerText(form)) texts << form->windowTitle();
    for (QLabel* w : form->findChildren<QLabel*>())
      if (!CallerText(w)) texts << w->text();
    for (QAbstractButton* w : form->findChildren<QAbstractButton*>())
      if (!CallerText(w)) texts << w->text();
    // Group titles, menus and actions are taken without asking CallerText, so a mark does not
    // exempt them from the checks.
    for (QGroupBox* w : form->findChildren<QGroupBox*>()) texts << w->title();
    for (QMenu* w : form->findChildren<QMenu*>()) texts << w->title();
    for (QAction* w : form->findChildren<QAction*>()) texts << w->text();
    for (QTabWidget* w : form->findChildren<QTabWidget*>())
      if (!CallerText(w))
        for (int i = 0; i < w->count(); ++i) texts << w->tabText(i);
    texts << HeadingAndOptionTexts(form);
  }
  return texts;
}
}  // namespace

TEST(MainForm, StartsWithMissingEmptyAndFullSettingsAndWritesThemBack) {
  std::string folder = UseTemporaryUserFolders("start");
  const std::string path = ToolSettings_Path();
  const ToolSettingsRec before = ToolSettings;   // the "full" file's level and rates are not left to later tests
  struct Case {
    const char* name;
    const char* content;   // null: no file
  } cases[] = {{"missing", nullptr},
               {"empty", ""},
               {"full", "[Zeta]\nKeep=me\n[ToolSettings]\nMyOwnKey=42\nCanBaudrate=250\nLanguage=49\n"
                        "UserSkills=1\n[MainWindow]\nLeft=30\nTop=40\nWidth=900\nHeight=600\n[CanInterface]\n"
                        "Adapter=7\nCanInterfaceType=1\n[Passwords]\nLastFilePwd=old\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The close at the end of a pass writes the settings file, so it is removed before the next
    // pass decides whether to make one.
    std::remove(path.c_str());
    if (c.content) std::ofstream(path) << c.content;
    // These globals survive the forms. Resetting them makes the values checked below come from
    // this pass's file or from the defaults, and not from the pass before.
    LanguageCode = 1;
    ToolSettings = ToolSettingsRec();
    StartTool();
    ASSERT_NE(MainForm, nullptr);
    // A null pointer and an empty string both give false here, so a missing and an empty file must
    // lead to the same defaults: language 1, skill level 2 and 500 for the CAN baud rate.
    bool full = c.content && c.content[0];
    EXPECT_EQ(LanguageCode, full ? 49 : 1);
    EXPECT_EQ(ToolSettings.UserSkills, full ? 1 : 2);
    EXPECT_EQ(ToolSettings.CanBaudrate, full ? 250 : 500);
    if (full) {
      EXPECT_EQ(MainForm->width(), 900);
    }
    MainForm->close();
    IniFile written(path);
    EXPECT_EQ(written.ReadInteger("ToolSettings", "CanBaudrate", 0), full ? 250 : 500);
    EXPECT_EQ(written.ReadInteger("ToolSettings", "Language", 0), full ? 49 : 1);
    EXPECT_TRUE(written.ValueExists("LastSession", "CurrFile"));
    if (full) {
      // The unknown section is still first and the unknown key still leads its section, so saving
      // has to update the file in place and must not rebuild it from the known settings.
      EXPECT_EQ(written.Sections()[0], "Zeta");
      EXPECT_EQ(written.ReadString("Zeta", "Keep", ""), "me");
      EXPECT_EQ(written.Keys("ToolSettings")[0], "MyOwnKey");
      EXPECT_EQ(written.ReadInteger("CanInterface", "Adapter", 0), 7);
      EXPECT_EQ(ToolSettings_CanInterface()->interfaceType, 1);
      // The stored password is the exception to what is kept: saving must drop the key that the
      // file came with.
      EXPECT_FALSE(written.ValueExists("Passwords", "LastFilePwd"));
    }
    EXPECT_EQ(ReadFile(path).find(','), std::string::npos);
    DestroyApplicationForms();
    // The last case leaves the language at 49, which would carry over into later tests.
    SetLanguage(1);
  }
  ToolSettings = before;
  std::filesystem::remove_all(folder);
}

// What the user set on the Errors and CANdb tabs comes back at the next start and takes effect
// there: the frame lines' decimal identifiers and comments, the message list's font, the CANdb
// tab's left width, page and search text, and the message-layout window at its place; the default
// terminal model is read from the file.
TEST(MainForm, ErrorsAndCandbTabSettingsComeBackAfterARestart) {
  std::string folder = UseTemporaryUserFolders("settings_restart");
  const std::string path = ToolSettings_Path();
  std::ofstream(path) << "[SetupInfo]\nFirstRunOfVersion=60202\n[ToolSettings]\nMsgListFontName=DejaVu Sans Mono\n"
                         "MsgListFontSize=13\nDefaultHwProfile=LUMORA_5_Portrait\n";
  ToolSettings = ToolSettingsRec();
  StartTool();
  MainForm->show();
  // The font is already checked at the first start, so a failure here points to reading the file
  // and a failure after the restart points to saving it.
  EXPECT_EQ(MainForm->RichEd_ErrorsAndMessages->font().family(), "DejaVu Sans Mono");
  EXPECT_EQ(MainForm->RichEd_ErrorsAndMessages->font().pointSize(), 13);
  EXPECT_STREQ(DefaultHardwareName, "LUMORA_5_Portrait");
  MainForm->Chk_DecimalIds->click();
  MainForm->Chk_AddComments->click();
  TCdbTabFrame* cdb = MainForm->CdbTab;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
  cdb->PC_CdbLeft->setCurrentWidget(cdb->TS_Cdb_Tree);
  cdb->Ed_CANdb_TextToFind->setText("ENGINE*");
  auto* split = cdb->findChild<QSplitter*>("Split_CdbTab");
  ASSERT_NE(split, nullptr);
  // The splitter needs its real width before the sizes are worked out from it. At a width of 1000,
  // for example, the line below asks for 222 on the left and 778 on the right.
  QApplication::processEvents();
  split->setSizes({222, split->width() - 222});
  cdb->ShowMessageLayout();
  cdb->GraphMsgView->move(150, 120);
  QApplication::processEvents();
  MainForm->close();
  DestroyApplicationForms();

  // The settings, the trace line options and the hardware name all live outside the forms. They
  // are set to other values here, so what the second start shows can only have come from the file.
  ToolSettings = ToolSettingsRec();
  CanTraceLine = CanTraceLineSettings{};
  std::snprintf(DefaultHardwareName, sizeof DefaultHardwareName, "TM-D");
  StartTool();
  MainForm->show();
  for (int i = 0; i < 4; ++i) MainForm->Timer1Timer();   // through the start-up step of the CANdb tab
  EXPECT_TRUE(MainForm->Chk_DecimalIds->isChecked());
  EXPECT_TRUE(MainForm->Chk_AddComments->isChecked());
  EXPECT_EQ(CanTraceLine.decimalIds, 1);
  EXPECT_EQ(CanTraceLine.comments, 1);
  EXPECT_EQ(MainForm->RichEd_ErrorsAndMessages->font().family(), "DejaVu Sans Mono");
  EXPECT_STREQ(DefaultHardwareName, "LUMORA_5_Portrait");
  cdb = MainForm->CdbTab;
  EXPECT_EQ(cdb->PC_CdbLeft->currentWidget(), cdb->TS_Cdb_Tree);
  EXPECT_EQ(cdb->Ed_CANdb_TextToFind->text(), "ENGINE*");
  // The tab is brought to the front and laid out before the splitter is measured, because a
  // splitter that is still hidden does not report the sizes the user will see.
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
  QApplication::processEvents();
  EXPECT_EQ(cdb->findChild<QSplitter*>("Split_CdbTab")->sizes().value(0), 222);
  EXPECT_TRUE(cdb->GraphMsgView->isVisible());
  EXPECT_EQ(cdb->GraphMsgView->pos(), QPoint(150, 120));
  MainForm->close();
  DestroyApplicationForms();
  // Decimal identifiers and comments in the trace lines would otherwise stay switched on for later
  // tests.
  CanTraceLine = CanTraceLineSettings{};
  std::snprintf(DefaultHardwareName, sizeof DefaultHardwareName, "TM-D");
  std::filesystem::remove_all(folder);
}

// The main tabs fit a window of 1,024 pixels in every language: no tab out of sight, no caption
// shortened.
TEST(MainForm, MainTabsFitAWindowOf1024PixelsInEveryLanguage) {
  std::string folder = UseTemporaryUserFolders("tabs_fit");
  StartTool();
  for (int i = 0; i < 8; ++i) MainForm->Timer1Timer();   // the start-up shows the tabs of the skill level
  MainForm->resize(1024, 700);
  MainForm->show();
  for (int language : {1, 49, 33}) {
    SetLanguage(language);
    TranslateAllForms();
    QApplication::processEvents();
    QTabBar* bar = MainForm->PC_Main->tabBar();
    // The last visible tab ends inside the bar: nothing is scrolled away.
    int last = -1;
    // Tabs hidden at this skill level still count in the bar, so the last visible index has to be
    // searched for. It stays -1 if no tab is visible, and the assertion then stops the test before
    // that index is used.
    for (int i = 0; i < bar->count(); ++i)
      if (bar->isTabVisible(i)) last = i;
    ASSERT_GE(last, 0);
    // Selecting the first tab scrolls the bar back to its start. Measured from there, the right
    // edge of the last tab lies beyond the window if the captions need too much room.
    bar->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_LE(bar->tabRect(last).right(), MainForm->PC_Main->width()) << "language " << language;
    int elided = 0;
    // A caption counts as shortened when its tab is narrower than the plain text. The ampersands
    // are taken out before measuring because they mark shortcut keys and are not drawn as such. A
    // tab of 60 pixels for a text of 75 adds one to the count, and hidden tabs add nothing.
    for (int i = 0; i <= last; ++i)
      elided += bar->isTabVisible(i) &&
                bar->tabRect(i).width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i).remove(QChar('&')));
    EXPECT_EQ(elided, 0) << "captions shortened, language " << language;
    // The script editor's debug-view list and its history buttons stay in sight: what does not fit
    // is the editing buttons' overflow.
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    QApplication::processEvents();
    TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
    auto* list = frame->findChild<QComboBox*>("CB_DebugView");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible()) << "language " << language;
    // The right edge of the list is converted to the frame's coordinates. A list of width 160 that
    // begins at 500 ends at 660, which must not exceed the frame's width.
    EXPECT_LE(list->mapTo(frame, QPoint(list->width(), 0)).x(), frame->width()) << "language " << language;
    for (const char* name : {"Btn_DebugViewBack", "Btn_DebugViewForward"}) {
      QAction* button = frame->Button(name);
      ASSERT_NE(button, nullptr) << name;
      bool shown = false;
      // An action has no visibility of its own that tells whether its button fits, so the widgets
      // it is attached to are asked. The toolbar is one of them and is left out, since it is
      // visible even when the button has gone to the overflow.
      for (QObject* w : button->associatedObjects())
        shown |= qobject_cast<QWidget*>(w) && static_cast<QWidget*>(w)->isVisible() && !qobject_cast<QToolBar*>(w);
      EXPECT_TRUE(shown) << name << ", language " << language;
    }
    // The next language begins from the same tab again, with the script editor out of sight.
    MainForm->PC_Main->setCurrentIndex(0);
  }
  SetLanguage(1);
  TranslateAllForms();
  MainForm->hide();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(MainForm, SecondInstanceIsRefused) {
  std::string folder = UseTemporaryUserFolders("second");
  // Holding the program's mutex here plays the part of an instance that is already running.
  int held = Plat_CreateNamedMutex(MUTEX_PROGRAM);
  ASSERT_GE(held, 0);
  QString caption, text;
  // The handler has to be in place before the program entry is called: the message box is modal,
  // and the call would not return until someone had pressed OK.
  WhenModalShows([&](QWidget* box) {
    caption = box->windowTitle();
    for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
    ClickButton(box, "OK");
  });
  char name[] = "vistrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramEntry_Main(1, argv), -1);
  // The refusal must come before any form is built, so there is nothing to destroy at the end of
  // this test.
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(caption, "PROBLEM : Mutex \"ORVVistrel\" already in use.");
  EXPECT_TRUE(text.contains("Most likely, the Vistrel is already running !"));
  Plat_CloseNamedMutex(held);
  std::filesystem::remove_all(folder);
}

TEST(MainForm, GermanWindowsShowNoUntranslatedDictionaryText) {
  std::string folder = UseTemporaryUserFolders("german");
  StartTool();
  // Test mode has to be on before the translation runs, because the count checked below belongs to
  // that run.
  TranslationState.testMode = 1;
  SetLanguage(49);
  TranslateAllForms();
  EXPECT_EQ(TranslationState.untranslatedCount, 0);
  for (const QString& shown : VisibleTexts()) {
    QByteArray t = shown.toUtf8();
    // The table ends at a row with an empty English text. Column 0 holds English and column 1
    // German. Rows without German, and rows where both are the same word, are passed over, since
    // an untranslated text could not be told from a translated one there.
    for (const TranslationRow* r = TranslationTable; r->text[0]; ++r)
      if (r->text[1][0] && std::strcmp(r->text[0], r->text[1]) != 0) {
        EXPECT_STRNE(t.constData(), r->text[0]) << "still English: " << r->text[0];
      }
    // A leading underscore is the mark that the translation puts on a text it has no entry for.
    EXPECT_FALSE(shown.startsWith('_')) << t.constData();
  }
  // Qt draws the doubled ampersand as a single one, so the user reads one ampersand between the
  // two words.
  EXPECT_EQ(MainForm->PC_Main->tabText(MainForm->PC_Main->indexOf(MainForm->TS_Errors)), "Fehler && Meldungen");
  // The display line's fixed choice lists translate, and keep the width of their longest item.
  QComboBox* access = MainForm->CurrentPageTabs->TC_DisplayLineProp->CB_DisplVarAccess;
  EXPECT_EQ(access->itemText(2), "Nur schreiben (2)");
  // The German item is longer than the English one, so a list that kept its old width would cut it
  // off.
  EXPECT_GE(access->minimumSizeHint().width(), access->fontMetrics().horizontalAdvance("Nur schreiben (2)"));
  // Back to English from the German texts.
  SetLanguage(1);
  TranslateAllForms();
  EXPECT_EQ(MainForm->PC_Main->tabText(MainForm->PC_Main->indexOf(MainForm->TS_Settings)), "Settings");
  EXPECT_EQ(access->itemText(2), "Write Only (2)");
  TranslationState.testMode = 0;
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(FormTranslation, TagsMarksAndLists) {
  SetLanguage(1);
  // The dialog below is written in English, and this says that the forms' texts stand in that
  // language before the change to French.
  TranslationState.formsLanguage = 1;
  QDialog form;
  form.setObjectName("TestForm");
  form.setWindowTitle("Dialog");
  auto* group = new QGroupBox("<coord>", &form);   // a row without French
  group->setObjectName("GB");
  auto* keep = new QLabel("Cancel", &form);
  keep->setObjectName("Keep");
  SetComponentTag(keep, TAG_NO_TRANSLATE);
  // This list has no mark, so its items stay as they are even though the table has a French word
  // for the first one. The marked list below shows the difference with the same item.
  auto* plain = new QComboBox(&form);
  plain->addItems({"Yes", "Cancel"});
  auto* items = new QComboBox(&form);
  items->setObjectName("Items");
  items->addItems({"Yes", "not in the table"});
  SetComponentTag(items, TAG_TRANSLATE_ITEMS);
  SetLanguage(33);
  TranslateAllForms();
  EXPECT_EQ(group->title(), "_<coord>");
  EXPECT_EQ(keep->text(), "Cancel");
  EXPECT_EQ(plain->itemText(0), "Yes");
  EXPECT_EQ(items->itemText(0), "Oui");
  EXPECT_EQ(items->itemText(1), "_not in the table");
  EXPECT_EQ(form.windowTitle(), "Dialogue");
  // Back in English every text is its clean English source; French again marks each once.
  SetLanguage(1);
  TranslateAllForms();
  EXPECT_EQ(group->title(), "<coord>");
  EXPECT_EQ(items->itemText(1), "not in the table");
  EXPECT_EQ(form.windowTitle(), "Dialog");
  SetLanguage(33);
  TranslateAllForms();
  TranslateAllForms();
  EXPECT_EQ(group->title(), "_<coord>");
  EXPECT_EQ(items->itemText(1), "_not in the table");
  // The forms' language is global as well, so the dialog goes back to English before it is
  // destroyed and later tests begin from there.
  SetLanguage(1);
  TranslateAllForms();
}

TEST(MainForm, ResizeShowsTheSizeForTwentyTicks) {
  std::string folder = UseTemporaryUserFolders("resize");
  // The tool as at a first start, without an application: the CAN database and its statistics line
  // that an earlier test loaded would make the window wider than the size asked for here.
  ClearApplication();
  CdbSignalTable.SetRowCount(0);
  CdbStatisticsText.clear();
  StartTool();
  MainForm->show();
  MainBusyCount = 1;   // no terminal passes in this test
  // A step number far beyond the start-up keeps the ticks below from running start-up steps, which
  // could change the caption or the window.
  MainForm->StartupStep = 1000;
  MainForm->resize(800, 500);
  QApplication::processEvents();
  EXPECT_TRUE(MainForm->windowTitle().contains("Resizing.. 800 * 500 Pixels"));
  // After 19 ticks the size must still be in the caption. The next tick is the twentieth and must
  // bring the normal caption back, so an error of one in either direction is caught.
  for (int i = 0; i < 19; ++i) MainForm->Timer1Timer();
  EXPECT_TRUE(MainForm->windowTitle().contains("Resizing"));
  MainForm->Timer1Timer();
  EXPECT_EQ(MainForm->windowTitle(), MainForm->CaptionText);
  EXPECT_GE(LogLineWidthChars, 80);
  // The width in characters is kept within 80 to 255: a window width of 100 gives the lower limit
  // and one of 100000 the upper limit.
  EXPECT_EQ(LogLineWidthFor(100, 9), 80);
  EXPECT_EQ(LogLineWidthFor(100000, 9), 255);
  MainBusyCount = 0;
  MainForm->hide();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// A file whose name is no UTF-8 (a Latin-1 "\xE9" made on another system) is named letter for letter
// in the caption, without a replacement mark.
TEST(MainForm, ALatin1FileNameShowsInTheCaption) {
  std::string folder = UseTemporaryUserFolders("latin1_caption");
  // In UTF-8 the byte E9 announces two continuation bytes, but a plain m follows, so the name
  // cannot be decoded as UTF-8. Read as Latin-1 it is the letter whose UTF-8 form, C3 A9, is
  // expected in the caption.
  const std::string file = folder + "/d\xE9mo.rxb";
  std::filesystem::copy_file(VISTREL_SOURCE_DIR "/examples/demo.rxb", file);
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nLanguage=1\n";
  StartTool();
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the start-up
  ASSERT_EQ(LoadProgramFile(file, 1), 1);
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the caption follows within a cycle of the timer
  const QString title = MainForm->windowTitle();
  EXPECT_TRUE(title.endsWith(QString::fromUtf8("/d\xC3\xA9mo.rxb"))) << title.toStdString();
  // U+FFFD is the character that Qt puts in place of bytes it cannot decode.
  EXPECT_FALSE(title.contains(QChar(0xFFFD))) << title.toStdString();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// A window changes its size only when the user changes it: importing CAN databases (whose statistics
// and message lines grow long) leaves the main window as it was, and that size is the one saved.
TEST(MainForm, ImportingCanDatabasesKeepsTheWindowSize) {
  std::string folder = UseTemporaryUserFolders("import_size");
  ClearApplication();
  CdbSignalTable.SetRowCount(0);
  CdbStatisticsText.clear();
  StartTool();
  ToolSettings.DontCareAboutAdminPrivileges = 1;
  MainForm->resize(1024, 700);
  MainForm->show();
  // As in the resize test, a busy count above zero keeps the terminal from running during the
  // ticks and events here.
  MainBusyCount = 1;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
  QApplication::processEvents();
  // The size is taken only after the tab has been laid out, so a change caused by showing the tab
  // is not blamed on the import.
  const QSize before = MainForm->size();
  // The hook's lambda captures nothing, so the path it hands over must have static storage. It is
  // assigned on a line of its own because a static initialiser would run only once and keep an old
  // folder if the test were repeated.
  static std::string dbc;
  dbc = folder + "/engine.dbc";
  // The node, message and signal names are long on purpose: they produce the wide statistics and
  // message lines that could push the window wider.
  std::ofstream(dbc) << "VERSION \"\"\n\nBU_: Engine Dashboard_With_A_Rather_Long_Node_Name\n\n"
                        "BO_ 256 EngineData_Message_With_A_Very_Long_Name_To_See_Widths: 8 Engine\n"
                        " SG_ EngineSpeed_Signal_With_A_Very_Long_Descriptive_Name : 0|16@1+ (0.25,0) [0|16383.75] "
                        "\"rpm\" Dashboard_With_A_Rather_Long_Node_Name\n"
                        " SG_ CoolantTemperature : 16|8@1+ (1,-40) [-40|215] \"degC\" Dashboard_With_A_Rather_Long_Node_Name\n"
                        "BO_ 257 VehicleSpeed: 8 Engine\n"
                        " SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] \"km/h\" Dashboard_With_A_Rather_Long_Node_Name\n";
  // The hook answers in place of the file dialog: it fills in the path and returns 1 for a file
  // that was chosen. Without it the click below would wait for a user.
  CdbSetFileDialogHook([](CdbFileDialog&, std::string& chosen) {
    chosen = dbc;
    return 1;
  });
  for (const char* button : {"Btn_LoadDBC1", "Btn_LoadDBC2"}) {
    QTest::mouseClick(MainForm->findChild<QPushButton*>(button), Qt::LeftButton);
    ASSERT_TRUE(WaitForSettledLayout(MainForm)) << button;
    EXPECT_EQ(MainForm->size(), before) << button;
    // Nothing in the window asks for more room than it has (a window manager would widen it).
    EXPECT_LE(MainForm->minimumSizeHint().width(), before.width()) << button;
  }
  // This shows that the import really took place. Had nothing been loaded, the size checks above
  // would have passed without testing anything.
  EXPECT_GT(CdbSignalTable.RowCount(), 1);
  CdbSetFileDialogHook(nullptr);
  MainBusyCount = 0;
  APPL_Modified() = 0;
  MainForm->close();
  DestroyApplicationForms();
  IniFile ini;
  ASSERT_TRUE(ini.Load(ToolSettings_Path()));
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Width", 0), before.width());
  std::filesystem::remove_all(folder);
}

TEST(MainForm, UnknownCommandLineArgumentIsReported) {
  std::string folder = UseTemporaryUserFolders("cmdline");
  MsgBoxWindow_Install();
  StartTool();
  SplashScreen_Init();
  QString text;
  // The box opens inside a timer tick and blocks it, so the answer is prepared before the ticks
  // begin.
  WhenModalShows([&](QWidget* box) {
    for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
    ClickButton(box, "OK");
  });
  MainForm_SetCommandLineArgument("notes.txt");
  for (int i = 0; i < 3; ++i) MainForm->Timer1Timer();   // the third start-up step takes the command line
  EXPECT_TRUE(text.contains("Don't know what to do with the argument\n \"notes.txt\"."));
  EXPECT_FALSE(SplashScreen_IsShown());

  MainForm_SetCommandLineArgument("/FIRSTRUN");
  // Steps count from 0, so 2 is the third one. Setting it back lets a single tick take the new
  // command line without a second start of the tool.
  MainForm->StartupStep = 2;
  MainForm->Timer1Timer();
  EXPECT_EQ(ToolSettings.CurrFile, ToolSettings.Programs + "/default.rxb");
  MainForm_SetCommandLineArgument("");
  APPL_SetFileName("");   // a later start in this process would load the file named here
  SplashScreen_Destroy();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(MainForm, MessageBoxesAreNotCoveredByTheEmulatorWindow) {
  std::string folder = UseTemporaryUserFolders("ontop");
  MsgBoxWindow_Install();
  StartTool();
  // A plain window with the emulator's object name and its stay-on-top flag takes the emulator's
  // role here. Such a window would lie over a message box and hide the button the user has to
  // press.
  QWidget emulator(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  emulator.setObjectName("LcdEmuForm");
  emulator.show();
  WhenModalShows([](QWidget* box) { ClickButton(box, "OK"); });
  ShowMsgBox("text", nullptr, MB_OK);
  EXPECT_FALSE(emulator.windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a window when its flags are changed, so the code that takes the flag away also has to
  // show the window again. The same holds below, where the flag comes back.
  EXPECT_TRUE(emulator.isVisible());
  MainForm->Btn_ToSimulatorClick();
  EXPECT_TRUE(emulator.windowFlags() & Qt::WindowStaysOnTopHint);
  // The property remembers that the flag was only suspended. It must be cleared once the flag is
  // restored, or the window would still count as suspended.
  EXPECT_FALSE(emulator.property("SuspendedStayOnTop").toBool());
  EXPECT_TRUE(emulator.isVisible());
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(FormTranslation, TestModeLogsMissingTextsAsDictionaryRows) {
  Log_Open();
  // The history is started afresh so that the lines collected below come from this test.
  TraceHist_Init();
  SetLanguage(1);
  TranslationState.formsLanguage = 1;
  TranslationState.testMode = 1;
  QDialog form;
  form.setObjectName("TestForm");
  form.setWindowTitle("Dialog");
  auto* label = new QLabel("no such label text", &form);
  label->setObjectName("Lab_Missing");
  auto* known = new QLabel("Language", &form);
  SetLanguage(49);
  TranslateAllForms();
  EXPECT_EQ(known->text(), "Sprache");
  EXPECT_EQ(label->text(), "no such label text");   // coloured in test mode, not marked
  std::vector<std::string> lines;
  // The history is a ring of 256 entries. The index wraps by the mask: after 255 comes 256, and
  // 256 & 255 is 0. Equal first and end indices mean an empty history, and the loop then does not
  // run.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char buf[320];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    lines.emplace_back(buf);
  }
  auto logged = [&](const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  // The numbers in this line are columns of the dictionary and not language codes: English is code
  // 1 but column 0, German is code 49 but column 1.
  EXPECT_TRUE(logged("------ UNTRANSLATED STRINGS FOUND (FromLang=0, ToLang=1) ------"));
  // The logged line has the shape of a dictionary row, with the text quoted and followed by a
  // comma and a comment naming the form and the control. The label's object name is needed for
  // that last part.
  EXPECT_TRUE(logged("  \"no such label text\",  // in TestForm.Lab_Missing"));
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  // Only one text may be counted, as the window title and the second label are both in the
  // dictionary. On failure the whole log is printed.
  EXPECT_TRUE(logged("Found 1 untranslated strings in all forms.")) << all;
  TranslationState.testMode = 0;
  SetLanguage(1);
  Log_Close();
}

TEST(MainForm, HelpRequestsByKeywordTryThreeAnchors) {
  std::string folder = UseTemporaryUserFolders("help");
  StartTool();
  // The counter may already have risen in earlier tests, so only the difference is checked: three
  // requests for the keyword, and none for the call without one.
  int before = HelpTopicsRequested();
  EXPECT_EQ(MainForm->ApplicationHelp(0x101, 0, "pause"), 0);
  EXPECT_EQ(HelpTopicsRequested(), before + 3);
  EXPECT_EQ(MainForm->ApplicationHelp(2, 0, nullptr), 0);
  EXPECT_EQ(HelpTopicsRequested(), before + 3);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(MainForm, RunsTheTerminalForTwoSecondsAndTheErrorsTabShowsTheStartUp) {
  std::string folder = UseTemporaryUserFolders("mainloop");
  // Time now moves only when the test advances it, so the result does not depend on how fast the
  // machine is.
  Plat_UseVirtualClock(true);
  const std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  // The argument has to be set before the ticks, since a start-up step reads it and loads the
  // file.
  MainForm_SetCommandLineArgument(QString::fromStdString(demo));
  StartTool();
  MainForm->show();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  EXPECT_EQ(MainForm->Pnl_Mode->text(), "Stopped") << "the start-up leaves the terminal stopped";
  // The start-up ends on the current page: its table at the intermediate level, else its editor.
  TCurrentPageTabs* tabs = MainForm->CurrentPageTabs;
  EXPECT_EQ(MainForm->PC_Main->currentWidget(), MainForm->TS_Pages);
  EXPECT_EQ(tabs->PC_CurrentPage->currentWidget(), ToolSettings.UserSkills == 2 ? tabs->TS_DisplayLines : tabs->TS_PageEditor)
      << tabs->PC_CurrentPage->currentWidget()->objectName().toStdString() << " at level " << ToolSettings.UserSkills;
  MainForm->RunClick();
  // Each pass moves the clock by 50 milliseconds in nanoseconds, so 40 passes make the two
  // seconds: 40 * 50'000'000 = 2'000'000'000. The timer is called after each advance, so the
  // terminal gets its time in small portions, as in normal use.
  for (int i = 0; i < 40; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  QString log = MainForm->RichEd_ErrorsAndMessages->toPlainText();
  EXPECT_TRUE(log.contains("This BETA VERSION was compiled")) << log.toStdString();
  EXPECT_TRUE(log.contains("Script successfully compiled")) << log.toStdString();
  EXPECT_EQ(MainForm->ED_StatusMessage->text().toStdString(), "Loaded " + demo);
  EXPECT_TRUE(MainForm->windowTitle().endsWith(QString::fromStdString(" - " + demo))) << MainForm->windowTitle().toStdString();
  EXPECT_NE(MainForm->Pnl_Mode->text(), "Stopped") << "the terminal runs";
  EXPECT_TRUE(LcdEmuForm->windowTitle().startsWith("Sim")) << LcdEmuForm->windowTitle().toStdString();
  // A warning line shows in its colour.
  LogMessage(LOG_WARNING, "coloured warning");
  MainForm->Timer1Timer();
  QTextBlock last = MainForm->RichEd_ErrorsAndMessages->document()->lastBlock();
  EXPECT_TRUE(last.text().contains("coloured warning"));
  // The colour belongs to the first piece of text in the last line, so this fails if the line is
  // added without its own format.
  EXPECT_EQ(last.begin().fragment().charFormat().foreground().color(), QColor(192, 128, 0));
  MainForm->StopClick();
  MainForm->Timer1Timer();
  EXPECT_EQ(MainForm->Pnl_Mode->text(), "Stopped");
  // The list keeps 2001 lines, the newest at the end.
  for (int i = 0; i < 2100; ++i) MainForm->LogView.ShowLogLine(0, 0, "line " + std::to_string(i));
  MainForm->ShowLogLines();
  QTextDocument* doc = MainForm->RichEd_ErrorsAndMessages->document();
  EXPECT_EQ(doc->blockCount(), 2001);
  EXPECT_EQ(doc->lastBlock().text(), "line 2099");
  EXPECT_EQ(doc->firstBlock().text(), "line 99");
  MainForm->hide();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  // The real clock comes back only after the forms that were running on the virtual one are gone.
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

TEST(MainForm, EmulatorClicksReachATouchTerminalThroughTheMainTimer) {
  std::string folder = UseTemporaryUserFolders("touch");
  StartTool();
  TOUCH_Init();   // the pen is up, whatever an earlier test left pressed
  LcdEmuForm->resize(400, 300);
  LcdEmuForm->show();
  LcdEmuForm->Relayout(true, false);
  QApplication::processEvents();
  SetRunMode(1);
  auto click = [] {
    // Messages left from earlier are thrown away, so the codes collected below belong to this
    // click alone.
    BIOS_SkipMessages(nullptr);
    // Press and release both happen before the timer hook is called once. Both must still arrive
    // and in that order, so a quick click between two ticks is not lost.
    QTest::mousePress(LcdEmuForm->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(32, 16));
    QTest::mouseRelease(LcdEmuForm->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(32, 16));
    MainTimerHook.feedTouch();
    std::vector<int> codes;
    while (InputMessage* m = BIOS_GetMessage(nullptr, 0, 0)) codes.push_back(m->code);
    return codes;
  };
  int saved = TerminalConstants.touch_panel_s;
  TerminalConstants.touch_panel_s = 0;
  EXPECT_TRUE(click().empty()) << "a terminal without a touch screen gets no touch";
  // The terminal did not take the first click, so the mouse state is reset to keep it from showing
  // up in the second result.
  LcdEmuForm->Mouse() = LcdEmuMouseState{};
  TerminalConstants.touch_panel_s = 1;
  EXPECT_EQ(click(), (std::vector<int>{MSG_PENDOWN, MSG_PENUP}));
  // The constant is global, and later tests expect the value that was there before.
  TerminalConstants.touch_panel_s = saved;
  SetRunMode(0);
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

TEST(MainForm, WebServerSwitchPortAndTestButton) {
  std::string folder = UseTemporaryUserFolders("webserver");
  {
    std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nEmulateHttpServer=1\n";
  }
  StartTool();
  EXPECT_TRUE(MainForm->Chk_EnableHttpServer->isChecked());
  // The box was ticked by the settings file and not by a click, so this shows that loading the
  // setting also switches the server on.
  EXPECT_EQ(HttpSrv_IsEnabled(), 1);
  EXPECT_STREQ(HttpSrv_GetBindAddress(), "127.0.0.1");
  EXPECT_EQ(MainForm->Ed_HttpPort->text(), "80");
  MainForm->Chk_EnableHttpServer->setChecked(false);
  EXPECT_EQ(HttpSrv_IsEnabled(), 0);
  QStringList opened;
  // The comma expression adds the address to the list and then returns 1, so the request is
  // recorded and no browser is opened.
  OpenInWebBrowser_SetHandler([&](const QString& url) { return opened << url, 1; });
  // The port is taken when its edit ends; what is no port is refused naming the range.
  MainForm->Ed_HttpPort->setText("8081");
  // Setting the text from code does not make Qt emit this signal, which normally follows Return or
  // the loss of focus, so the test emits it.
  emit MainForm->Ed_HttpPort->editingFinished();
  MainForm->Ed_HttpPort->setText("80x");   // no number: the port stays
  emit MainForm->Ed_HttpPort->editingFinished();
  EXPECT_EQ(MainForm->Ed_HttpPort->text(), "8081");
  EXPECT_TRUE(MainForm->Lab_HttpServerState->text().contains("1..65535")) << MainForm->Lab_HttpServerState->text().toStdString();
  MainForm->Btn_TestWebServer->click();
  // The address contains 8081, so the port accepted earlier is still in use after the refused
  // entry.
  EXPECT_EQ(opened, QStringList{"http://127.0.0.1:8081"});
  EXPECT_EQ(MainForm->Btn_TestWebServer->toolTip(), "Connect 127.0.0.1 via web browser (local test)");
  OpenInWebBrowser_SetHandler(nullptr);
  MainForm->close();
  // The default of -1 differs from both valid values, so a key that was never written cannot pass
  // for a server that is switched off.
  EXPECT_EQ(IniFile(ToolSettings_Path()).ReadInteger("ToolSettings", "EmulateHttpServer", -1), 0);
  DestroyApplicationForms();
  // The port belongs to the server and not to the form, so 8081 would still be set in later tests.
  HttpSrv_SetPort(80);
  std::filesystem::remove_all(folder);
}

// The CANdb tab's tree pane keeps its width over runs that never show the tab (a splitter laid out
// only while hidden is some 50 pixels narrow), and a pane stored that narrow opens at the usual width.
TEST(MainForm, TheCandbPaneKeepsItsWidthOverRunsThatDoNotShowIt) {
  std::string folder = UseTemporaryUserFolders("candb_pane");
  const std::string path = ToolSettings_Path();
  for (int stored : {260, 48}) {
    SCOPED_TRACE(stored);
    // Opening the stream empties the file, so the second pass does not see the width that the
    // first one saved.
    std::ofstream(path) << "[SetupInfo]\nFirstRunOfVersion=60202\n[MainWindow]\nCANdbSplitX=" << stored << "\n";
    ToolSettings = ToolSettingsRec();
    StartTool();
    MainForm->show();
    // The run only proves something if the tab stays hidden, so the test stops here if the tool
    // should open on it.
    ASSERT_NE(MainForm->PC_Main->currentWidget(), MainForm->TS_CANdb);
    MainForm->close();
    DestroyApplicationForms();
    // A stored 260 must come back unchanged although the pane was never laid out in view. A stored
    // 48 is too narrow to be a user's choice and must be replaced by the usual 300.
    EXPECT_EQ(IniFile(path).ReadInteger("MainWindow", "CANdbSplitX", 0), stored == 48 ? 300 : stored);

    ToolSettings = ToolSettingsRec();
    StartTool();
    MainForm->show();
    for (int i = 0; i < 4; ++i) MainForm->Timer1Timer();   // through the start-up step of the CANdb tab
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
    auto* split = MainForm->CdbTab->findChild<QSplitter*>("Split_CdbTab");
    // The width is read only when the layout has come to rest, since the splitter may pass through
    // other sizes while the tab is being shown.
    ASSERT_TRUE(WaitForSettledLayout(MainForm));
    EXPECT_EQ(split->sizes().value(0), stored == 48 ? 300 : stored);
    MainForm->close();
    DestroyApplicationForms();
  }
  std::filesystem::remove_all(folder);
}
