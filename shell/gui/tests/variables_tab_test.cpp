// The Variables tab's window offscreen: typing into a cell, Apply and Undo, the value-table editor,
// the conversion from the CANdb tab with its flashing button and the question on leaving that tab.
#include "shell/gui/variables_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_to_variable.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"
#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "terminal/core/app_file_writer.h"
#include <fstream>
#include <vector>
#include <filesystem>
#include <QTimer>
#include "candb/gui/candb_tab_frame.h"
#include "shell/gui/var_detail_panel.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

class VariablesTabWindow : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;
  QTabWidget* tabs = nullptr;
  QWidget* varPage = nullptr;
  QWidget* cdbPage = nullptr;
  QPushButton* convert = nullptr;
  TVariablesTab* tab = nullptr;

  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    VAR_ClearAll();
    ClearCdbSignalTable();   // the tests' own signal rows, whatever an earlier test imported
    TerminalConstants.max_nr_of_variables = 255;
    ToolSettings.ShowVarValuesInDefinitionTable = 0;
    VarGridMarks[0] = 0;
    CdbImportOptions = CDB_OPT_AUTO_DATA_TYPE;
    Define(0, "Speed");
    Define(1, "Lamp");
    TakeVariablesUndoCopy();   // as loading an application does: nothing to undo yet
    Dialogs_Install(&dialogs);
    // The CANdb code asks through the tool's dialogs, as the main window sets it up.
    CdbTab_InstallHooks(
        [](const char* text, const char* caption, int style, int help) {
          return Dialogs().MessageBox(text, caption, style, help);
        },
        nullptr, nullptr);
    tabs = new QTabWidget;
    varPage = new QWidget;
    cdbPage = new QWidget;
    tabs->addTab(new QWidget, "Display Pages");
    tabs->addTab(varPage, "Variables");
    tabs->addTab(cdbPage, "CANdb");
    convert = new QPushButton("Ready, transfer to Variables", cdbPage);
    tab = new TVariablesTab(varPage);
    (new QVBoxLayout(varPage))->addWidget(tab);
    tab->Attach(tabs, varPage, cdbPage, convert);
    tabs->resize(1300, 700);
    tabs->show();
    tabs->setCurrentWidget(varPage);
    RefreshVariablesTab();
    QApplication::processEvents();
  }
  void TearDown() override {
    delete tabs;
    // Typed rows not applied would be applied by the next test's save question at its close.
    std::fill(std::begin(VarGridMarks), std::end(VarGridMarks), 0u);
    CdbTab_InstallHooks(nullptr, nullptr, nullptr);
    Dialogs_Install(nullptr);
    ToolSettings.ShowVarValuesInDefinitionTable = 1;
    CdbImportOptions = 0;
    ClearCdbSignalTable();
    Harness_Shutdown();
  }
  static void Define(int n, const char* name) {
    EEP_VarDef& v = *VAR_GetDef(n);
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.channel = 255;
    v.dataType = 4;
    v.access = 1;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
  }
  void Type(int col, int row, const char* text) { TypeIntoGridCell(tab->SG_VarDefs, col, row, text); }
};

TEST_F(VariablesTabWindow, EditApplyAndUndo) {
  TStringGrid* g = tab->SG_VarDefs;
  EXPECT_EQ(g->ColCount(), 17);
  EXPECT_EQ(g->Cell(VG_NAME, 1), "Speed");
  EXPECT_EQ(g->Cell(VG_CHANNEL, 2), "255 (---)");
  EXPECT_EQ(tab->Lab_VarDefErrorMsg->text(), "ok");
  EXPECT_FALSE(tab->Btn_UndoVars->isEnabled());

  Type(VG_FLAGS, 1, "7");
  EXPECT_TRUE(tab->Btn_UndoVars->isEnabled()) << "a typed cell can be taken back";
  Type(VG_NAME, 2, "lamp");
  EXPECT_EQ(VarGridMarks[0], 1u);
  EXPECT_EQ(VAR_GetDef(0)->flags, 0);   // cells wait for Apply
  tab->TimerEvery16Ticks();
  EXPECT_TRUE(tab->Btn_ApplyVars->font().bold());

  QTest::mouseClick(tab->Btn_ApplyVars, Qt::LeftButton);
  EXPECT_EQ(VAR_GetDef(0)->flags, 7);
  EXPECT_STREQ(VAR_GetDef(1)->name, "lamp");
  EXPECT_EQ(tab->Lab_VarDefErrorMsg->text(), "illegal var name: \"lamp\" (1st char not UPPER CASE)");
  EXPECT_FALSE(tab->Btn_ApplyVars->font().bold());
  EXPECT_TRUE(tab->Btn_UndoVars->isEnabled());

  QTest::mouseClick(tab->Btn_UndoVars, Qt::LeftButton);
  EXPECT_EQ(VAR_GetDef(0)->flags, 0);
  EXPECT_EQ(g->Cell(VG_FLAGS, 1), "0");
  EXPECT_EQ(g->Cell(VG_NAME, 2), "Lamp");
  EXPECT_EQ(tab->Lab_VarDefErrorMsg->text(), "ok");

  // The value table of a row, edited as a list.
  ValueTableMemoDialog = [](const char*, const char*, std::vector<std::string>& lines) {
    lines = {"0         Off", "1         On"};
    return 1;
  };
  tab->EditValueTableOfRow(2);
  EXPECT_EQ(g->Cell(VG_VALUES, 2), "0=Off,1=On");
  tab->EditValueTableOfRow(3);   // a row without a name opens nothing
  EXPECT_EQ(g->Cell(VG_VALUES, 3), "");
}

// A name typed longer than the target takes (8 characters here) is refused at Apply with a message
// naming that limit, and the variable keeps its name; names up to the limit are taken.
TEST_F(VariablesTabWindow, NameLongerThanTheTargetTakesIsRefused) {
  TerminalConstants.max_var_name_length = 8;
  struct Case {
    const char* typed;
    bool taken;
  } cases[] = {
      {"EngineSpeedOfMotor", false}, {"Speedy_01", false}, {"Speedy01", true}, {"S", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Define(0, "Speed");
    RefreshVariablesTab();
    Type(VG_NAME, 1, c.typed);
    QTest::mouseClick(tab->Btn_ApplyVars, Qt::LeftButton);
    const std::string told = tab->Lab_VarDefErrorMsg->text().toStdString();
    if (c.taken) {
      EXPECT_STREQ(VAR_GetDef(0)->name, c.typed);
      EXPECT_EQ(told, "ok");
    } else {
      EXPECT_STREQ(VAR_GetDef(0)->name, "Speed");
      EXPECT_NE(told.find(std::to_string(std::strlen(c.typed)) + " characters are more than the 8 the target takes"),
                std::string::npos)
          << told;
    }
  }
}

// A variable deleted from the popup and brought back with Undo is the application's again at once:
// found by its name, as the grid shows it.
TEST_F(VariablesTabWindow, UndoOfADeleteGivesTheVariableBackToTheApplication) {
  TStringGrid* g = tab->SG_VarDefs;
  VAR_BuildNameIndex();   // as a load does
  ASSERT_EQ(VAR_FindByName("Speed"), 0);
  g->SelectCell(1, 1);
  QAction* del = tab->findChild<QAction*>("Pop_VAR_DeleteMe");
  ASSERT_NE(del, nullptr);
  del->trigger();
  QApplication::processEvents();
  ASSERT_EQ(g->Cell(VG_NAME, 1), "Lamp");
  ASSERT_LT(VAR_FindByName("Speed"), 0) << "deleted";
  EXPECT_EQ(VAR_FindByName("Lamp"), 0);
  QTest::mouseClick(tab->Btn_UndoVars, Qt::LeftButton);
  EXPECT_EQ(g->Cell(VG_NAME, 1), "Speed");
  EXPECT_EQ(VAR_FindByName("Speed"), 0) << "the application has the variable the grid shows";
  EXPECT_EQ(VAR_FindByName("Lamp"), 1);
}

TEST_F(VariablesTabWindow, DetailPanelFollowsTheRowAndWritesBack) {
  EEP_VarDef& pdo = *VAR_GetDef(2);
  Define(2, "Pdo");
  pdo.channel = 10;
  pdo.u.pdo.nbits = 8;
  pdo.u.pdo.firstBit = 16;
  Define(3, "Signal");
  VAR_GetDef(3)->channel = VAR_CHANNEL_CAN_SIGNAL;
  VAR_GetDef(3)->sig.nbits = 12;
  RefreshVariablesTab();
  TStringGrid* g = tab->SG_VarDefs;
  TVarDetailPanel* panel = tab->VarDetailPanel;

  // A PDO variable: its page shows the fields; a new first bit rewrites only the grid cell.
  g->SelectCell(VG_NAME, 3);
  EXPECT_TRUE(panel->TC_VarPdoPage->isVisible());
  EXPECT_FALSE(panel->TC_VarSdoPage->isVisible());
  EXPECT_EQ(panel->LAB_PdoVarName->text(), "Pdo");
  EXPECT_EQ(panel->ED_VarPdoNrBits->value(), 8);
  EXPECT_EQ(panel->ED_VarPdoFirstBit->value(), 16);
  panel->ED_VarPdoFirstBit->setValue(24);
  EXPECT_EQ(g->Cell(VG_SIGDEF, 3), "cb=8, fb=24");
  EXPECT_EQ(pdo.u.pdo.firstBit, 16) << "the definition waits for Apply";

  // The min box takes an expression and writes the definition at once; the box keeps the text.
  panel->ED_DisplValueMin->setFocus();
  EXPECT_EQ(g->Col(), VG_MIN) << "the grid shows which column the box edits";
  panel->ED_DisplValueMin->selectAll();
  QTest::keyClicks(panel->ED_DisplValueMin, "2*50");
  QTest::keyClick(panel->ED_DisplValueMin, Qt::Key_Return);   // taken at the end of the edit
  EXPECT_FLOAT_EQ(pdo.minimum, 100.0f);
  EXPECT_EQ(panel->ED_DisplValueMin->text(), "2*50");
  EXPECT_EQ(g->Cell(VG_MIN, 3).toDouble(), 100.0);
  EXPECT_EQ(tab->Lab_VarDefStatusMessage->text(), "Warning: Suspicious min- and max-value");

  // The type box applies the row.
  panel->CB_VarType->setFocus();
  panel->CB_VarType->setCurrentIndex(3);
  Q_EMIT panel->CB_VarType->activated(3);
  EXPECT_EQ(pdo.dataType, 3);
  EXPECT_EQ(g->Cell(VG_DTYPE, 3), "I16");

  // The DAQ box proposes the first free channel and writes it into the DAQ cell.
  ASSERT_TRUE(panel->Chk_VarConnectDAQ->isEnabled());
  const QString proposed = panel->Ed_VarDAQChn->text();
  EXPECT_FALSE(proposed.isEmpty());
  QTest::mouseClick(panel->Chk_VarConnectDAQ, Qt::LeftButton);
  EXPECT_TRUE(panel->Chk_VarConnectDAQ->isChecked());
  EXPECT_EQ(g->Cell(VG_DAQ, 3), proposed);

  // A CAN-signal variable: the description instead of the properties.
  g->SelectCell(VG_NAME, 4);
  EXPECT_FALSE(panel->TC_CANopenVarProperties->isVisible());
  EXPECT_TRUE(panel->TC_TextualVarDescription->isVisible());
  EXPECT_EQ(panel->LAB_VarNotConnected->text(), "\"Signal\" is connected to a CANdb signal .");
  EXPECT_TRUE(panel->Mem_TextualVarDescription->toPlainText().contains(" Number of databits= 12"));

  // An empty row: no pages, empty boxes, the DAQ box grey.
  g->SelectCell(VG_NAME, 9);
  EXPECT_FALSE(panel->TC_VarPdoPage->isVisible());
  EXPECT_EQ(panel->ED_DisplValueMin->text(), "");
  EXPECT_FALSE(panel->Chk_VarConnectDAQ->isEnabled());

  // An SDO variable: leaving the index box rewrites the row's Signal definition cell.
  Define(4, "Sdo");
  VAR_GetDef(4)->channel = 0;
  VAR_GetDef(4)->u.sdo.index = 0x2000;
  VAR_GetDef(4)->u.sdo.subIndex = 3;
  RefreshVariablesTab();
  g->SelectCell(VG_NAME, 5);
  ASSERT_TRUE(panel->TC_VarSdoPage->isVisible());
  EXPECT_EQ(panel->ED_SdoIndex->text(), "0x2000");
  EXPECT_EQ(panel->ED_SdoSubindex->text(), "0x03");
  panel->ED_SdoIndex->setFocus();
  panel->ED_SdoIndex->selectAll();
  QTest::keyClicks(panel->ED_SdoIndex, "0x2100");
  g->setFocus();
  EXPECT_EQ(g->Cell(VG_SIGDEF, 5).toStdString(), FormatSdoChannelFields(0x2100, 3));
  EXPECT_EQ(VAR_GetDef(4)->u.sdo.index, 0x2000) << "the definition waits for Apply";

  // A popup command that makes another row current: the cursor and the panel follow it.
  dialogs.strings = {{IDOK, "Torque"}};
  QAction* create = tab->Pop_Variables->findChild<QAction*>("Pop_VAR_NewInternalVar");
  ASSERT_NE(create, nullptr);
  create->trigger();
  EXPECT_EQ(g->Cell(VG_NAME, g->Row()), "Torque");
  EXPECT_EQ(panel->LAB_VarNotConnected->text(), "\"Torque\" is not connected to a channel .");

  // An unconnected variable shows the properties of its row.
  g->SelectCell(VG_NAME, 1);
  EXPECT_TRUE(panel->TC_CANopenVarProperties->isVisible());
  EXPECT_EQ(panel->LAB_VarNotConnected->text(), "\"Speed\" is not connected to a channel .");
  EXPECT_EQ(panel->CB_VarType->currentIndex(), 4);
  EXPECT_EQ(panel->ED_VarScaleFactor->text(), "1");
}

TEST_F(VariablesTabWindow, ConversionOnLeavingTheCandbTabMarksRows) {
  const char* rows[][5] = {{"Rpm", "CAN1", "ECU", "Engine", "EngRpm"}, {"Speed", "CAN1", "ECU", "Engine", "VehSpeed"}};
  for (auto& r : rows) {
    int n = AppendCdbSignalRow(&CdbSignalTable);
    for (int c = 0; c < 5; ++c) CdbSignalTable.SetCell(c, n, r[c]);
    CdbSignalTable.SetCell(CDB_COL_TYPE, n, "U");
    CdbSignalTable.SetCell(CDB_COL_FACTOR, n, "1");
    CdbSignalTable.SetCell(CDB_COL_OFFSET, n, "0");
    CdbSignalTable.SetCell(CDB_COL_MAPPING, n, n == 1 ? "0,16,I" : "16,8,I");
    CdbSignalTable.SetCell(CDB_COL_MSGDEF, n, "0x00000100,0");
  }
  CdbConversionPending = 1;
  tab->TimerEvery16Ticks();
  const bool first = convert->property("BlinkRed").toBool();
  tab->TimerEvery16Ticks();
  EXPECT_NE(convert->property("BlinkRed").toBool(), first);   // flashes while pending

  tabs->setCurrentWidget(cdbPage);
  dialogs.boxes = {{IDCANCEL, {}}};
  tabs->setCurrentIndex(0);
  EXPECT_EQ(CdbConversionPending, 1);   // Cancel leaves it pending
  tabs->setCurrentWidget(cdbPage);
  dialogs.boxes = {{IDOK, {}}};
  tabs->setCurrentIndex(0);
  // The existing Speed becomes a signal variable of another type: the conversion says so before
  // (no answer: go on); the new Rpm changes nothing that exists.
  ASSERT_GE(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[dialogs.asked.size() - 2].caption, "CAN Database Import not finished yet");
  EXPECT_EQ(dialogs.asked.back().caption, "Convert CAN signals into variables");
  EXPECT_NE(dialogs.asked.back().text.find("Speed: I32, channel 255 -> U8, CAN signal"), std::string::npos)
      << dialogs.asked.back().text;
  EXPECT_EQ(dialogs.asked.back().text.find("Rpm"), std::string::npos) << dialogs.asked.back().text;
  EXPECT_EQ(CdbConversionPending, 0);
  EXPECT_EQ(tabs->currentWidget(), varPage);   // the conversion brings the Variables tab

  TStringGrid* g = tab->SG_VarDefs;
  EXPECT_EQ(g->Cell(VG_NAME, 3), "Rpm");
  EXPECT_EQ(g->Cell(VG_CHANNEL, 3), "30 (DBC)");
  EXPECT_EQ(g->Cell(VG_DTYPE, 3), "U16");
  EXPECT_EQ(g->Cell(VG_SIGDEF, 1), "1,$100,16,8,I,U");
  EXPECT_EQ(VarGridMarks[1], VAR_MARK_UPDATED);   // Speed existed
  EXPECT_EQ(VarGridMarks[3], VAR_MARK_CREATED);   // Rpm is new
  // The grid paints the marked rows: updated light green, created light yellow, others plain.
  QApplication::processEvents();
  QImage shot = g->viewport()->grab().toImage();
  auto colourAt = [&](int col, int row) {
    return shot.pixelColor(g->visualRect(g->model()->index(row - 1, col)).center() + QPoint(0, 5));
  };
  EXPECT_EQ(colourAt(VG_UNIT, 1), QColor(0xC0, 0xFF, 0xC0));
  EXPECT_EQ(colourAt(VG_UNIT, 3), QColor(0xFF, 0xFF, 0xC0));
  EXPECT_NE(colourAt(VG_UNIT, 2), QColor(0xFF, 0xFF, 0xC0));
  tab->TimerEvery16Ticks();
  tab->TimerEvery16Ticks();
  EXPECT_FALSE(convert->property("BlinkRed").toBool());
}

// The main window on the demo in virtual time: the conversion button flashes every 16 ticks while a
// conversion is pending, and the running demo's values reach the grid while the tab is shown.
TEST_F(VariablesTabWindow, PopupShowsTheMessageLayoutThatFollowsTheRow) {
  auto canSignal = [](int n, const char* name, uint32_t id, int firstBit) {
    Define(n, name);
    EEP_VarDef& v = *VAR_GetDef(n);
    v.channel = 30;
    v.sig.idWord = id;
    v.sig.bus = 1;
    v.sig.firstBit = int16_t(firstBit);
    v.sig.nbits = 8;
    v.sig.byteOrder = 'I';
    v.sig.type = 'U';
  };
  canSignal(2, "EngSpeed", 0x123, 0);
  canSignal(3, "EngTemp", 0x123, 8);
  canSignal(4, "GearPos", 0x200, 0);
  RefreshVariablesTab();
  int opened = 0, redrawn = 0;
  tab->OpenMessageLayout = [&] {
    CdbLayoutVisible = true;
    ++opened;
  };
  tab->MessageLayoutChanged = [&] { ++redrawn; };
  CdbLayoutVisible = false;

  // The grid's popup holds the layout item; hidden, the layout does not follow the rows.
  TStringGrid* g = tab->SG_VarDefs;
  g->SelectCell(1, 3);
  EXPECT_EQ(redrawn, 0);
  Q_EMIT g->customContextMenuRequested(QPoint(10, 10));
  QApplication::processEvents();
  EXPECT_TRUE(tab->Pop_Variables->isVisible());
  QStringList names;
  for (QAction* a : tab->Pop_Variables->actions())
    if (!a->isSeparator()) names << a->objectName();
  EXPECT_EQ(names, QStringList({"SortVariablesbyName1", "SortVariablesbyChannel1", "SortSDOVariablesbyCANopenIndex1",
                                "MI_SearchVarByName", "MI_SearchVarReferences", "MI_Vars_Show_Values", "ShowVarAsWatch",
                                "Pop_VAR_ShowInCANdb", "MI_VarShowCANmsgLayout", "MI_ConnectVarToOwnOD",
                                "MI_SetDataBreakpointOnVar", "Pop_VAR_DeleteMe", "Pop_VAR_DeleteCANdbVars",
                                "Pop_VAR_NewInternalVar", "HelponVariables1"}));
  EXPECT_EQ(g->Row(), 1) << "the right click made the row under the pointer current";
  tab->Pop_Variables->hide();
  // The tab's Menu button opens the same popup.
  QTest::mouseClick(tab->Btn_VarsMenu, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([this] { return tab->Pop_Variables->isVisible(); }));
  g->SelectCell(1, 3);
  tab->Pop_Variables->hide();
  tab->MI_VarShowCANmsgLayout->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(CdbLayout.count, 2);   // both signals of 0x123
  EXPECT_STREQ(CdbLayout.signalDefs[CdbLayout.selected].sigName, "EngSpeed");

  // Shown, it follows the grid cursor; a plain variable empties it.
  g->SelectCell(1, 5);
  EXPECT_EQ(CdbLayout.count, 1);
  g->SelectCell(1, 1);
  EXPECT_EQ(CdbLayout.count, 0);

  // A click into the layout on another tab selects the variable of that name.
  EXPECT_TRUE(tab->SelectVariableByName("EngTemp"));
  EXPECT_EQ(g->Row(), 4);
  EXPECT_EQ(CdbLayout.count, 2);
  EXPECT_FALSE(tab->SelectVariableByName("Nowhere"));
  EXPECT_EQ(g->Row(), 4);
  EXPECT_GE(redrawn, 3);
  CdbLayoutVisible = false;
}

TEST(VariablesTabMainWindow, TimerFlashesAndShowsCurrentValues) {
  std::string folder = UseTemporaryUserFolders("variables_tab");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
    }
  };
  ticks(6);
  QPushButton* convert = MainForm->CdbTab->Btn_CANdbToVarTable;
  CdbConversionPending = 1;
  std::vector<bool> red;
  for (int i = 0; i < 64; ++i) {
    ticks(1);
    red.push_back(convert->property("BlinkRed").toBool());
  }
  int changes = 0, firstChange = -1;
  for (size_t i = 1; i < red.size(); ++i)
    if (red[i] != red[i - 1]) {
      if (firstChange < 0) firstChange = int(i);
      ++changes;
      EXPECT_EQ((int(i) - firstChange) % 16, 0) << "changed at tick " << i;
    }
  EXPECT_GE(changes, 3);
  CdbConversionPending = 0;
  ticks(32);
  EXPECT_FALSE(convert->property("BlinkRed").toBool());

  ToolSettings.ShowVarValuesInDefinitionTable = 1;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Variables);
  RefreshVariablesTab();
  const int n = VAR_FindByName("Speed");
  ASSERT_GE(n, 0);
  TStringGrid* g = MainForm->VariablesTab->SG_VarDefs;
  ASSERT_EQ(g->ColCount(), 18);
  MainForm->RunClick();
  ticks(20);
  const QString before = g->Cell(VG_CURRENT, n + 1);
  ticks(16);
  const QString after = g->Cell(VG_CURRENT, n + 1);
  EXPECT_NE(after, before);
  EXPECT_FALSE(after.isEmpty());
  MainForm->StopClick();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

}  // namespace

// The demo on the main window: a unit typed into Speed's row and Apply change Speed's record of a
// saved file only; every other variable's record stays byte for byte, Temp's negative minimum and
// offset among them, and the grid shows them as stored.
TEST(VariablesTabMainWindow, ApplyChangesOnlyTheEditedVariable) {
  std::string folder = UseTemporaryUserFolders("variables_apply");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 6; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
  auto records = [&](const char* name) {
    std::string path = folder + "/" + name;
    EXPECT_EQ(SaveProgramFile(path.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      if (l.rfind("v ", 0) == 0) lines.push_back(l);
    return lines;
  };
  const std::vector<std::string> before = records("before.rxb");
  ASSERT_EQ(before.size(), 4u);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Variables);
  QApplication::processEvents();
  TStringGrid* g = MainForm->VariablesTab->SG_VarDefs;
  const int temp = VAR_FindByName("Temp") + 1;
  EXPECT_EQ(g->Cell(VG_MIN, temp), "-40");
  EXPECT_EQ(g->Cell(VG_OFFSET, temp), "-40");
  const int speed = VAR_FindByName("Speed") + 1;
  g->scrollTo(g->model()->index(speed - 1, VG_UNIT));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(speed - 1, VG_UNIT)).center());
  QTest::keyClick(g, Qt::Key_M);   // the first key opens the cell's editor
  QLineEdit* editor = nullptr;   // the cell's editor (the main window itself is not shown)
  for (QLineEdit* e : g->findChildren<QLineEdit*>())
    if (e->isVisibleTo(g)) editor = e;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "ph");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::mouseClick(MainForm->VariablesTab->Btn_ApplyVars, Qt::LeftButton);
  const std::vector<std::string> after = records("after.rxb");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].find("vn=\"Speed\"") != std::string::npos) {
      EXPECT_NE(after[i].find("un=\"mph\""), std::string::npos) << after[i];
      continue;
    }
    EXPECT_EQ(after[i], before[i]);
  }
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}
