// The Settings tab's window offscreen: a click on a constants row answered through the scripted
// number dialog shows the new value in the grid and marks the application modified; the CANopen
// tabs' reset button and the main timer's NMT display.
#include "shell/gui/settings_tab_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/qt_dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "terminal/core/trace_history.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"
#include "gui_test_support.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/main_form.h"
#include "shell/gui/nr_pag_form.h"
#include "shell/gui/user_can_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <fstream>

namespace {

class SettingsTabWindow : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;
  QWidget* page = nullptr;
  TSettingsTab* tab = nullptr;
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    Dialogs_Install(&dialogs);
    ChangeSuppressCount = 0;
    ProgramModified = 0;
    page = new QWidget;
    page->resize(1200, 900);
    tab = new TSettingsTab(page);
    (new QVBoxLayout(page))->addWidget(tab);
    page->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    delete page;
    // The dialogs the tab made on first use (no tool made them here) go with the tab, not into the
    // next test's windows.
    delete MemoEditForm;
    MemoEditForm = nullptr;
    delete NrPagForm;
    NrPagForm = nullptr;
    delete UserCANform;
    UserCANform = nullptr;
    Dialogs_Install(nullptr);
    ProgramModified = 0;   // what a test changed is no application of the tests after it
    Harness_Shutdown();
  }
  void ClickRow(TStringGrid* grid, int row, Qt::MouseButton button = Qt::LeftButton) {
    QRect r = grid->visualRect(grid->Model()->index(row - 1, 1));
    grid->scrollTo(grid->Model()->index(row - 1, 1));
    r = grid->visualRect(grid->Model()->index(row - 1, 1));
    QTest::mouseClick(grid->viewport(), button, {}, r.center());
  }
};

TEST_F(SettingsTabWindow, ConstantsRowEditedThroughTheNumberDialog) {
  TerminalConstants.max_free_mem_kbyte = 512;
  ShowSettingsTab(1);
  int row = SettingsTab.constRow[CI_DATA_FLASH];
  EXPECT_EQ(tab->Sg_TerminalConstants->Cell(1, row), "512");
  // Beyond the row's range: refused in the open dialog naming it, the constant keeps its value.
  dialogs.numbers.push_back({IDOK, "", 5000});
  ClickRow(tab->Sg_TerminalConstants, row);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "Max size of the DATA FLASH in kByte (norm=512).");
  EXPECT_EQ(dialogs.asked[0].refusals, std::vector<std::string>{"\"5000\" is outside 64..4096; enter a whole number in "
                                                                "64..4096, or Cancel to keep 512."});
  EXPECT_EQ(TerminalConstants.max_free_mem_kbyte, 512);
  EXPECT_EQ(tab->Sg_TerminalConstants->Cell(1, row), "512");
  dialogs.numbers.push_back({IDOK, "", 4096});
  ClickRow(tab->Sg_TerminalConstants, row);
  EXPECT_EQ(TerminalConstants.max_free_mem_kbyte, 4096);
  EXPECT_EQ(tab->Sg_TerminalConstants->Cell(1, row), "4096");
  EXPECT_EQ(ProgramModified, 1);
  // The right button edits nothing.
  ClickRow(tab->Sg_TerminalConstants, row, Qt::RightButton);
  EXPECT_EQ(dialogs.asked.size(), 2u);
}

// Through the tool's own number dialog: an entry that is no number or outside the row's range is
// refused in the open dialog naming that range, and the constant keeps its value; a number in range
// is taken.
TEST_F(SettingsTabWindow, ConstantsRowRefusesWhatTheNumberDialogCannotRead) {
  QtDialogService real;
  Dialogs_Install(&real);
  TStringEditForm form;
  StringEditForm = &form;
  TerminalConstants.max_free_mem_kbyte = 512;
  ShowSettingsTab(1);
  const int row = SettingsTab.constRow[CI_DATA_FLASH];
  for (const char* entry : {"abc", "99999999999", "", "63", "4097", "4000"}) {
    QString refusal;
    WhenModalShows([&](QWidget* box) {
      auto* edit = box->findChild<QLineEdit*>("Edit1");
      auto* label = box->findChild<QLabel*>("Lab_Refusal");
      EXPECT_EQ(edit->text(), "512");
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Delete);
      QTest::keyClicks(edit, entry);
      QTest::keyClick(edit, Qt::Key_Return);
      QApplication::processEvents();
      if (!box->isVisible()) return;
      refusal = label->isVisible() ? label->text() : QString();
      ClickButton(box, "Cancel");
    });
    ClickRow(tab->Sg_TerminalConstants, row);
    if (std::string(entry) == "4000") {
      EXPECT_TRUE(refusal.isEmpty());
      EXPECT_EQ(TerminalConstants.max_free_mem_kbyte, 4000);
      EXPECT_EQ(tab->Sg_TerminalConstants->Cell(1, row), "4000");
      break;
    }
    EXPECT_TRUE(refusal.endsWith("or Cancel to keep 512.")) << entry << ": " << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("enter a whole number in 64..4096")) << entry;
    EXPECT_EQ(TerminalConstants.max_free_mem_kbyte, 512) << entry;
    EXPECT_EQ(tab->Sg_TerminalConstants->Cell(1, row), "512") << entry;
  }
  StringEditForm = nullptr;
}

TEST_F(SettingsTabWindow, NvValueEnteredInTheSettingsGrid) {
  ShowSettingsTab(1);
  int row = SettingsTab.genRow[GI_NV0] + 2;
  dialogs.strings.push_back({IDOK, "$10"});
  ClickRow(tab->SG_GeneralSettings, row);
  EXPECT_EQ(APPL_UserSettings().nv[2], 16);
  EXPECT_EQ(tab->SG_GeneralSettings->Cell(1, row), "16");
}

// The memory report is read whole: its dialog opens with every line in view.
TEST_F(SettingsTabWindow, MemoryReportShowsAllItsLines) {
  const size_t lines = TargetMemoryReportLines().size();
  ASSERT_GE(lines, 12u);
  int scrollRange = -1;
  bool shown = false;
  WhenModalShows([&](QWidget* w) {
    shown = true;
    QApplication::processEvents();
    scrollRange = MemoEditForm->Editor->verticalScrollBar()->maximum();
    ClickButton(w, "Ok");
  });
  ShowTargetMemoryUsage();
  EXPECT_TRUE(shown);
  EXPECT_EQ(scrollRange, 0) << "the report scrolls: not all of its " << lines << " lines are in view";
}

TEST_F(SettingsTabWindow, ResetCanopenShowsBootup) {
  QTabWidget tabs;
  auto* channels = new QWidget;
  auto* config = new QWidget;
  tabs.addTab(channels, "Channels");
  tabs.addTab(config, "CANopen");
  TCanopenTabs canopen(&tabs, channels, config, nullptr);
  NmtState = 5;
  canopen.Btn_ResetCANopen->click();
  EXPECT_EQ(NmtState, 0);
  canopen.Btn_PdoChnls->click();
  EXPECT_EQ(tabs.currentWidget(), channels);
  EXPECT_EQ(canopen.PC_Channels->currentWidget(), canopen.TS_PDOs);
  NmtState = 5;
  canopen.Btn_NmtPreop->click();
  EXPECT_EQ(NmtState, 5);
}

}  // namespace

namespace {

// In the main window: a help folder typed into the directories table is taken when the Help menu opens.
TEST(SettingsTabInMainWindow, HelpMenuTakesATypedHelpFolder) {
  std::string folder = UseTemporaryUserFolders("settings-help");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  ShowSettingsTab(1);
  TStringGrid* grid = MainForm->SettingsTabView->SG_Directories;
  ASSERT_EQ(grid->Cell(0, 2), "Help Files");
  std::string typed = folder + "/my help";
  grid->SetCell(1, 2, QString::fromStdString(typed));
  SettingsTab.directoriesEdited = 1;
  emit MainForm->Info->aboutToShow();
  EXPECT_EQ(ToolSettings.HelpFile, typed);
  EXPECT_EQ(SettingsTab.directoriesEdited, 0);
  // "Select & Configure" opens the CAN interface dialog; Cancel ends it without the restart notice.
  QString shown;
  WhenModalShows([&](QWidget* w) {
    shown = w->objectName();
    ClickButton(w, "Cancel");
  });
  MainForm->SettingsTabView->Btn_CanInterfaceCfg->click();
  EXPECT_EQ(shown, "CanIntfForm1");
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// Each Directories row opens its own dialog (the title names the row), and the chosen folder shows in
// that row at once, is the setting, and is there again after a restart.
TEST(SettingsTabInMainWindow, EachDirectoryRowChoosesItsOwnPathAndKeepsIt) {
  std::string folder = UseTemporaryUserFolders("settings-directories");
  ReadEarlySettings(ToolSettings_Path());
  ToolSettings.DontCareAboutAdminPrivileges = 1;
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->show();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  ShowSettingsTab(1);
  TStringGrid* grid = MainForm->SettingsTabView->SG_Directories;
  const char* labels[DIRECTORY_ROWS] = {"Programs", "Help Files", "Backgrounds", "Icons", "Script Includes", "Fonts",
                                        "FontEditor", "EDS Files", "LoggerUtility", "Audio Files", "Simulated MC",
                                        "AUTOSAR"};
  std::vector<std::string> chosen;
  for (int r = 0; r < DIRECTORY_ROWS; ++r) {
    SCOPED_TRACE(labels[r]);
    const bool executable = r == 6 || r == 8;
    std::string path = folder + "/row " + std::to_string(r);
    std::filesystem::create_directories(path);
    if (executable) {
      path += "/tool";
      std::ofstream(path) << "#!/bin/sh\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    chosen.push_back(path);
    QString title;
    WhenModalShows([&](QWidget* w) {
      title = w->windowTitle();
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      // As a user types the path into the dialog's name field and confirms.
      d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
      QMetaObject::invokeMethod(d, "accept");
    });
    QModelIndex cell = grid->Model()->index(r, 1);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());   // as a user's first click
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    if (grid->Editing()) grid->closePersistentEditor(cell);
    EXPECT_EQ(title.toStdString(), r == 2 ? std::string("Select Path for LCD Simulator Backgrounds")
                                          : std::string("Select File/Path for ") + labels[r]);
    EXPECT_EQ(grid->Cell(0, r + 1).toStdString(), labels[r]);
    EXPECT_EQ(grid->Cell(1, r + 1).toStdString(), path);
    EXPECT_EQ(*DirectorySetting(r), path);
  }
  MainForm->close();
  DestroyApplicationForms();
  ToolSettings = ToolSettingsRec();
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  ShowSettingsTab(1);
  grid = MainForm->SettingsTabView->SG_Directories;
  for (int r = 0; r < DIRECTORY_ROWS; ++r) EXPECT_EQ(grid->Cell(1, r + 1).toStdString(), chosen[size_t(r)]) << labels[r];
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// A folder typed into a Directories row is the setting when the edit ends; one longer than its row
// holds is refused whole, the Errors tab naming the length, and the row keeps and shows its folder.
TEST(SettingsTabInMainWindow, ATypedFolderIsTakenOrRefusedNamingItsLength) {
  std::string folder = UseTemporaryUserFolders("settings-typed-folder");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->show();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  ShowSettingsTab(1);
  TStringGrid* grid = MainForm->SettingsTabView->SG_Directories;
  const std::string longest(511, 'p');
  struct Case {
    int row;
    std::string typed;
    const char* refusal;   // null: taken
  } const cases[] = {
      {0, folder + "/programs", nullptr},
      {0, longest, nullptr},
      {0, std::string(512, 'p'), "Programs: 512 characters are more than the 511 it holds"},
      {5, std::string(300, 'f'), "Fonts: 300 characters are more than the 255 it holds"},
      {7, folder + "/eds", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " <- " + std::to_string(c.typed.size()) + " characters");
    const std::string before = *DirectorySetting(c.row);
    const int logged = LogMark();
    TypeIntoGridCell(grid, 1, c.row + 1, c.typed.c_str());
    QApplication::processEvents();   // Return ends the edit through a queued call
    const std::string kept = c.refusal ? before : c.typed;
    EXPECT_EQ(*DirectorySetting(c.row), kept);
    EXPECT_EQ(grid->Cell(1, c.row + 1).toStdString(), kept);
    const std::string said = LogTextSince(logged);
    if (c.refusal) EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
    else EXPECT_EQ(said.find("characters are more than"), std::string::npos) << said;
  }
  // The label column is no setting: it takes no typing.
  EXPECT_FALSE(grid->Model()->flags(grid->Model()->index(0, 0)) & Qt::ItemIsEditable);
  MainForm->close();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// A path longer than the directories table shows at the size of a first start scrolls inside the
// table, which keeps room for its scroll bar below the rows: every row stays in sight.
TEST(SettingsTabInMainWindow, ALongPathScrollsInsideTheDirectoriesTable) {
  std::string folder = UseTemporaryUserFolders("settings-long-path");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  const std::string icons = *DirectorySetting(3);
  *DirectorySetting(3) = folder + "/" + std::string(200, 'i');
  MainForm->resize(1024, 700);
  MainForm->show();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  ShowSettingsTab(1);
  TStringGrid* grid = MainForm->SettingsTabView->SG_Directories;
  ASSERT_EQ(grid->Cell(1, 4).toStdString(), *DirectorySetting(3));
  // The table lays itself out after it showed: awaited, however long a loaded machine takes.
  EXPECT_TRUE(WaitUntil([grid] {
    return grid->horizontalScrollBar()->isVisible() && grid->viewport()->height() >= grid->verticalHeader()->length();
  })) << "scroll bar shown: " << grid->horizontalScrollBar()->isVisible() << ", rows " << grid->verticalHeader()->length()
      << " in " << grid->viewport()->height() << " pixels";
  auto* area = MainForm->TS_Settings->findChild<QScrollArea*>("SB_GenSettings");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "the tab scrolls sideways";
  *DirectorySetting(3) = icons;
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// At the size of a first start (1,024 x 700) every value and heading of the Settings tab's tables
// shows whole, in English, German and French: each column is as wide as its texts, and the table
// shows the whole column. Nothing of the tab lies beyond its visible width: it does not scroll
// sideways, and every group, caption and table is in sight with its whole text (the tool's settings
// and the directories go below the terminal tables when the three do not fit side by side). On a
// large screen the three stand side by side.
TEST(SettingsTabInMainWindow, ValueColumnsAreReadableAtTheDefaultSizeInEveryLanguage) {
  std::string folder = UseTemporaryUserFolders("settings-widths");
  const std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  auto expectReadable = [](const std::string& when) {
    TSettingsTab* tab = MainForm->SettingsTabView;
    for (TStringGrid* grid : {tab->Sg_TerminalConstants, tab->SG_GeneralSettings, tab->SG_Directories}) {
      ASSERT_GT(grid->RowCount(), 5);
      std::string cut;
      for (int c = 0; c < 2; ++c) {
        const int right = grid->columnViewportPosition(c) + grid->columnWidth(c);
        if (right > grid->viewport()->width() || grid->horizontalHeader()->sectionSizeHint(c) > grid->columnWidth(c))
          cut += "[heading " + grid->Cell(c, 0).toStdString() + "] ";
        // The text is painted into the cell less the grid line and the style's margins, and elided
        // where it is wider.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
        for (int r = 1; r < grid->RowCount(); ++r)
          if (grid->fontMetrics().horizontalAdvance(grid->Cell(c, r)) + margins > grid->columnWidth(c))
            cut += "\"" + grid->Cell(c, r).toStdString() + "\" ";
      }
      EXPECT_EQ(cut, "") << when << ", " << grid->objectName().toStdString() << " " << grid->columnWidth(1) << " of "
                         << grid->viewport()->width();
    }
    auto* area = MainForm->TS_Settings->findChild<QScrollArea*>("SB_GenSettings");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << when << ": the tab scrolls sideways";
    // Every group, caption, control and table: inside the visible width (the scroll area's for what
    // scrolls, the tab's for the rows above it), and no caption narrower than its text.
    std::string outside;
    for (QWidget* w : MainForm->TS_Settings->findChildren<QWidget*>()) {
      const bool caption = qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
      if (!w->isVisible() || !(caption || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                               qobject_cast<QAbstractItemView*>(w)))
        continue;
      bool part = false;   // a table's or a combo box's own parts are judged with it
      for (QWidget* p = w->parentWidget(); p && p != MainForm->TS_Settings; p = p->parentWidget())
        part = part || qobject_cast<QAbstractItemView*>(p) || qobject_cast<QComboBox*>(p);
      if (part) continue;
      QWidget* sight = area->widget()->isAncestorOf(w) ? area->viewport() : MainForm->TS_Settings;
      const QRect r(w->mapTo(sight, QPoint(0, 0)), w->size());
      const int need = qobject_cast<QGroupBox*>(w) ? w->minimumSizeHint().width() : w->sizeHint().width();
      if (r.left() < 0 || r.right() >= sight->width() || (caption && w->width() < need)) {
        QString text = qobject_cast<QGroupBox*>(w)   ? qobject_cast<QGroupBox*>(w)->title()
                       : qobject_cast<QLabel*>(w)     ? qobject_cast<QLabel*>(w)->text()
                       : qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                           : w->objectName();
        outside += "\"" + text.toStdString() + "\" " + std::to_string(r.left()) + ".." + std::to_string(r.right()) +
                   " of " + std::to_string(sight->width()) + "; ";
      }
    }
    EXPECT_EQ(outside, "") << when;
  };
  auto expectArranged = [](bool sideBySide, const std::string& when) {
    TSettingsTab* tab = MainForm->SettingsTabView;
    const QRect terminal = tab->Gb_TerminalSettings->geometry(), tool = tab->Gb_ToolSettings->geometry();
    EXPECT_EQ(tool.left() > terminal.right(), sideBySide) << when;
    EXPECT_EQ(tool.top() > terminal.bottom(), !sideBySide) << when;
  };
  // Arranged after every pass over the pending events, not only once they have all been handled: a
  // window on a busy machine is painted in between.
  auto settle = [&](bool sideBySide, const std::string& when) {
    for (int pass = 0; pass < 4; ++pass) {
      QCoreApplication::processEvents();
      expectArranged(sideBySide, when + ", pass " + std::to_string(pass));
    }
    EXPECT_TRUE(WaitForSettledLayout(MainForm)) << when;
  };
  // Started in each language, and switched while the tab is shown.
  for (int language : {1, 49, 33}) {
    SCOPED_TRACE(language);
    ToolSettings = ToolSettingsRec();
    std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nLanguage=" << language << "\n" << InstallHelpStartPages(folder);
    MainForm_SetCommandLineArgument(QString::fromStdString(demo));
    ReadEarlySettings(ToolSettings_Path());
    CreateApplicationForms();
    MainForm->Timer1->stop();
    for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();
    MainForm->resize(1024, 700);
    MainForm->show();
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
    settle(false, "at 1,024 x 700");
    expectReadable("at the start");
    expectArranged(false, "at 1,024 x 700");
    MainForm->resize(1600, 1000);
    settle(true, "at 1,600 x 1,000");
    expectReadable("at 1,600 x 1,000");
    expectArranged(true, "at 1,600 x 1,000");
    MainForm->resize(1024, 700);
    settle(false, "back at 1,024 x 700");
    if (language == 1) {
      WhenModalShows([](QWidget* box) { ClickButton(box, "OK"); });   // French greets with a box
      for (int code : {49, 33, 1}) {
        ASSERT_TRUE(ChooseLanguageInBox(code));
        settle(false, "switched to " + MainForm->Combo_Language->currentText().toStdString());
        expectReadable(MainForm->Combo_Language->currentText().toStdString());
      }
    }
    APPL_Modified() = 0;
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

}  // namespace
