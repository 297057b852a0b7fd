// The CAN simulator's window: the signals grid (edits taken back, crosses and frames, double-click,
// moving rows), the automation grid (growing rows, Esc after removing a line, breakpoints, result
// colours), the programmable buttons, the console, the save question and the stored position.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "can/can_simulator.h"
#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "gui_test_support.h"
#include "platform/ini_file.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/gui/form_translation.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

namespace {
int AddSignal(const char* name, uint32_t id, int cycle, uint8_t flags = 0) {
  int s = CanSim.signalCount++;
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "%s", name);
  d.idWord = id;
  d.bus = 1;
  d.nbits = 8;
  d.startBit = int16_t(8 * s);
  d.byteOrder = 'I';
  d.type = 'U';
  d.factor = 1;
  d.maximum = 255;
  d.cycle = cycle;
  d.flags = flags;
  return s;
}

// A fresh simulator and its window, shown.
void ResetSimulator() {
  CanSim.path[0] = 0;
  CanSim_Init();
  CanSim.options = 0;
  CanSimulatorForm_Destroy();
  CanSimulatorForm_Install();
}

TCANSimulatorForm* Show() {
  EXPECT_EQ(CanSim_ShowWindow(), 1);
  CANSimulatorForm->Timer1->stop();   // the tests tick by hand
  return CANSimulatorForm;
}

void Edit(TCanSimGrid* g, int col, int row, const char* text) { g->item(row - 1, col)->setText(text); }

QPoint CellCentre(TCanSimGrid* g, int col, int row) {
  return g->visualRect(g->model()->index(row - 1, col)).center();
}

QColor Pixel(TCanSimGrid* g, QPoint at) {
  g->viewport()->repaint();
  return g->viewport()->grab().toImage().pixelColor(at);
}
}  // namespace

// The grids' headings are in the language of the interface, also after a switch while the window
// is open (the column names the user reads first).
TEST(CanSimulatorForm, HeadingsFollowTheLanguage) {
  std::string folder = UseTemporaryUserFolders("cansim_form_headings");
  ResetSimulator();
  SetLanguage(49);
  TCANSimulatorForm* f = Show();
  auto heading = [](QTableWidget* g, int c) { return g->horizontalHeaderItem(c)->text().toStdString(); };
  struct Case {
    int column;
    const char* de;
    const char* en;
  } cases[] = {{2, "Aktueller Wert", "Current value"},      {3, "Ausdruck (Stimulus)", "Expression (Stimulus)"},
               {4, "Sendezyklus (ms)", "TX cycle(ms)"},     {5, "Botschafts-ID", "Message ID"},
               {9, "Byte-Reihenfolge", "Byte order"},       {10, "Datentyp", "Data type"},
               {11, "Faktor", "Factor"},                    {13, "Minimalwert", "MinValue"}};
  for (const Case& c : cases) EXPECT_EQ(heading(f->SG_SignalTable, c.column), c.de);
  EXPECT_EQ(heading(f->SG_ConditionalActions, 1), "WENN.. (Ereignis, Bedingung)");
  SetLanguage(1);
  TranslateAllForms();
  for (const Case& c : cases) EXPECT_EQ(heading(f->SG_SignalTable, c.column), c.en);
  EXPECT_EQ(heading(f->SG_ConditionalActions, 2), "THEN.. (reaction, interpreter commands)");
  f->Timer1->stop();
  CanSimulatorForm_Destroy();
  CanSimulatorForm_Install();
  std::filesystem::remove_all(folder);
}

TEST(CanSimulatorForm, SignalRowsAreTakenBackIntoTheSignals) {
  std::string folder = UseTemporaryUserFolders("cansim_form_signals");
  ResetSimulator();
  AddSignal("Speed", 0x123, 100);
  AddSignal("Gear", 0x123, 50, 4);   // transmitted by the terminal: its cycle shows " (RX)"
  AddSignal("Temp", 0x200, 0);
  TCANSimulatorForm* f = Show();
  TCanSimGrid* g = f->SG_SignalTable;
  EXPECT_EQ(f->windowTitle(), "CAN Message Generator / Bus Simulator");
  EXPECT_EQ(g->RowCount(), 4);
  EXPECT_EQ(g->Cell(4, 2), "50 (RX)");
  EXPECT_EQ(g->Cell(5, 1), "0x123");
  EXPECT_EQ(g->Cell(13, 1), "0.0");
  EXPECT_EQ(g->Cell(14, 1), "255.0");

  // An edit takes the whole row back; the " (RX)" cycle cannot be read and keeps its value.
  CanSim.modified = 0;
  Edit(g, 1, 2, "Gear2");
  EXPECT_STREQ(CanSim.signalDefs[1].varName, "Gear2");
  EXPECT_EQ(CanSim.signalDefs[1].cycle, 50);
  EXPECT_EQ(CanSim.modified, 1);
  struct Case {
    int col;
    const char* text;
    bool (*check)(const CANdbFileDef&);
  } cases[] = {
      {5, "0x1ABCDE", [](const CANdbFileDef& d) { return d.idWord == (0x1ABCDEu | 0x20000000u); }},
      {6, "CAN3", [](const CANdbFileDef& d) { return d.bus == 3; }},
      {6, "Any/All", [](const CANdbFileDef& d) { return d.bus == 255; }},
      {4, "250", [](const CANdbFileDef& d) { return d.cycle == 250; }},
      {4, "abc", [](const CANdbFileDef& d) { return d.cycle == 250; }},
      {9, "Motorola", [](const CANdbFileDef& d) { return d.byteOrder == 'M'; }},
      {11, "2.5", [](const CANdbFileDef& d) { return d.factor == 2.5f; }},
      {11, "x", [](const CANdbFileDef& d) { return d.factor == 2.5f; }},
      {3, "isin(tsim_ms)", [](const CANdbFileDef&) { return std::strcmp(CanSim.stimulus[0], "isin(tsim_ms)") == 0; }},
  };
  for (const Case& c : cases) {
    Edit(g, c.col, 1, c.text);
    EXPECT_TRUE(c.check(CanSim.signalDefs[0])) << c.col << " " << c.text;
  }

  // Double-click on a stimulus cell: an existing stimulus is cleared, an empty one generated.
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, 3, 1));
  EXPECT_STREQ(CanSim.stimulus[0], "");
  EXPECT_EQ(g->Cell(3, 1), "");
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, CellCentre(g, 3, 1));
  EXPECT_NE(CanSim.stimulus[0][0], 0);
  EXPECT_EQ(g->Cell(3, 1), QString::fromLatin1(CanSim.stimulus[0]));

  // Dragging row 1 by its number onto row 3 moves the signal with its stimulus; not a modification.
  std::string stimulus = CanSim.stimulus[0];
  CanSim.modified = 0;
  QTest::mousePress(g->viewport(), Qt::LeftButton, {}, CellCentre(g, 0, 1));
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, CellCentre(g, 0, 3));
  EXPECT_STREQ(CanSim.signalDefs[0].varName, "Gear2");
  EXPECT_STREQ(CanSim.signalDefs[1].varName, "Temp");
  EXPECT_STREQ(CanSim.signalDefs[2].varName, "Speed");
  EXPECT_EQ(CanSim.stimulus[2], stimulus);
  EXPECT_EQ(g->Cell(1, 3), "Speed");
  EXPECT_EQ(CanSim.modified, 0);

  // The selected signal: name, value, the layout's text and its frame around the message's rows.
  CanSim.value[2] = 63.75;
  CanSim.signalDefs[2].maximum = 255;
  f->ShowSelectedSignal(2);
  EXPECT_EQ(f->Lab_SelectedName->text(), "Speed");
  EXPECT_EQ(f->Ed_SelectedValue->text(), "63.75");
  EXPECT_EQ(f->ValueSlider1->value(), 75);   // top = maximum
  EXPECT_TRUE(f->Lab_MessageInfo->text().contains("Speed"));
  // The slider sets the value and holds the signal's stimulus off for a while.
  f->ValueSlider1->setValue(25);
  EXPECT_DOUBLE_EQ(CanSim.value[2], 75 * 0.01 * 255);
  EXPECT_EQ(CanSim.holdOffSignal, 2);
  EXPECT_EQ(g->Cell(2, 3), "191.25") << "factor 2.5 asks for decimals";
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

// Each number cell of the signals grid at its edges (min, max, one past, wrong kind): taken, or
// refused naming the range, the signal unchanged and the cell showing the value kept again.
TEST(CanSimulatorForm, SignalCellsKeepOrRefuseWithTheirRange) {
  std::string folder = UseTemporaryUserFolders("cansim_form_ranges");
  ResetSimulator();
  AddSignal("Speed", 0x123, 100);
  TCANSimulatorForm* f = Show();
  TCanSimGrid* g = f->SG_SignalTable;
  const std::string name39(39, 'n'), stim79 = "1+" + std::string(77, '1');
  const struct {
    int col;
    std::string text;
    double taken;        // the field's value after the edit
    const char* range;   // refused: the range named ("" taken)
  } cases[] = {
      {4, "0", 0, ""}, {4, "2147483647", 2147483647.0, ""}, {4, "-1", 0, "0..2147483647"},
      {4, "-5", 0, "0..2147483647"}, {4, "2147483648", 0, "0..2147483647"}, {4, "abc", 0, "0..2147483647"},
      {5, "0x000", 0, ""}, {5, "0x7FF", 0x7FF, ""}, {5, "0x800", 0, "0x000..0x7FF or 0x00000000..0x1FFFFFFF"},
      {5, "0x00000000", double(CANID_EXTENDED), ""}, {5, "0x1FFFFFFF", double(0x1FFFFFFFu | CANID_EXTENDED), ""},
      {5, "0x20000000", 0, "0x000..0x7FF or 0x00000000..0x1FFFFFFF"},
      {5, "0x123456789", 0, "0x000..0x7FF or 0x00000000..0x1FFFFFFF"},
      {5, "zz", 0, "0x000..0x7FF or 0x00000000..0x1FFFFFFF"}, {5, "0x12G", 0, "0x000..0x7FF or 0x00000000..0x1FFFFFFF"},
      {6, "0", 0, ""}, {6, "5", 5, ""}, {6, "255", 255, ""}, {6, "CAN4", 4, ""}, {6, "6", 0, "0..5 or 255"},
      {6, "9", 0, "0..5 or 255"}, {6, "256", 0, "0..255"}, {6, "-1", 0, "0..255"}, {6, "xyz", 0, "0..5 or 255"},
      {7, "0", 0, ""}, {7, "511", 511, ""}, {7, "512", 0, "0..511"}, {7, "70000", 0, "0..511"}, {7, "-1", 0, "0..511"},
      {7, "abc", 0, "0..511"},
      {8, "1", 1, ""}, {8, "64", 64, ""}, {8, "0", 0, "1..64"}, {8, "65", 0, "1..64"}, {8, "99", 0, "1..64"},
      {8, "abc", 0, "1..64"},
      {11, "-3e38", -3e38, ""}, {11, "3e38", 3e38, ""}, {11, "1e39", 0, "-3.4e38..3.4e38"},
      {11, "abc", 0, "-3.4e38..3.4e38"}, {14, "1e40", 0, "-3.4e38..3.4e38"},
      {1, name39, 39, ""}, {1, name39 + "n", 0, "more than the 39 it holds"},
      {3, stim79, 79, ""}, {3, stim79 + "1", 0, "more than the 79 it holds"},
  };
  auto field = [](int col) -> double {
    const CANdbFileDef& d = CanSim.signalDefs[0];
    switch (col) {
      case 1: return double(std::strlen(d.varName));
      case 3: return double(std::strlen(CanSim.stimulus[0]));
      case 4: return d.cycle;
      case 5: return d.idWord;
      case 6: return d.bus;
      case 7: return d.startBit;
      case 8: return d.nbits;
      case 11: return d.factor;
      default: return d.maximum;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.col) + " \"" + c.text + "\"");
    const CANdbFileDef before = CanSim.signalDefs[0];
    const std::string stimulusBefore = CanSim.stimulus[0];
    Edit(g, c.col, 1, c.text.c_str());
    const std::string info = f->Ed_InfoOrWideCellDuplicate->text().toStdString();
    if (!*c.range) {
      EXPECT_FLOAT_EQ(float(field(c.col)), float(c.taken));
      continue;
    }
    EXPECT_EQ(std::memcmp(&before, &CanSim.signalDefs[0], sizeof before), 0) << "the signal stays";
    EXPECT_EQ(stimulusBefore, CanSim.stimulus[0]);
    EXPECT_EQ(g->Cell(c.col, 1), f->SignalCellText(0, c.col)) << "the cell shows the value kept";
    EXPECT_NE(info.find(c.range), std::string::npos) << info;
    EXPECT_NE(info.find("stays"), std::string::npos) << info;
  }
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

// A value typed into "Current value" is kept when another signal is added (the grid is filled
// again), and "Create new signal" makes a signal on the first bus, unsigned, as a copied one is.
TEST(CanSimulatorForm, TypedValuesStayAndNewSignalsLookLikeCopiedOnes) {
  std::string folder = UseTemporaryUserFolders("cansim_form_values");
  ResetSimulator();
  AddSignal("Speed", 0x123, 100);
  TCANSimulatorForm* f = Show();
  TCanSimGrid* g = f->SG_SignalTable;
  CanSim.modified = 0;
  Edit(g, 2, 1, "42");
  EXPECT_EQ(CanSim.value[0], 42.0);
  EXPECT_EQ(CanSim.modified, 1);
  EXPECT_EQ(f->Ed_SelectedValue->text().toStdString(), "42.0") << "the box beside the grid shows the typed value";
  Edit(g, 2, 1, "many");
  EXPECT_EQ(CanSim.value[0], 42.0) << "no number: the value stays";
  f->MI_CreateNewSignalClick();
  ASSERT_EQ(CanSim.signalCount, 2);
  EXPECT_EQ(g->Cell(2, 1), "42") << "the grid filled again shows the typed value";
  EXPECT_EQ(CanSim.value[0], 42.0);
  const CANdbFileDef& made = CanSim.signalDefs[1];
  EXPECT_EQ(made.bus, 1);
  EXPECT_EQ(made.type, 'U');
  EXPECT_EQ(g->Cell(6, 2), "1");
  EXPECT_EQ(g->Cell(10, 2), "U");
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

TEST(CanSimulatorForm, SignalCellsShowCrossesAndFrames) {
  std::string folder = UseTemporaryUserFolders("cansim_form_draw");
  ResetSimulator();
  for (int s = 0; s < 4; ++s) AddSignal("S", 0x300 + s, 0);
  TCANSimulatorForm* f = Show();
  TCanSimGrid* g = f->SG_SignalTable;
  g->setColumnWidth(3, 60);
  CanSim.flags[0] &= ~CANSIM_SIG_ENABLE_STIMULUS;
  CanSim.flags[1] |= CANSIM_SIG_TX_FLAG;
  CanSim.flags[2] |= CANSIM_SIG_MUX_NO_MEMBERS;
  CanSim.signalDefs[3].maximum = 0;   // minimum >= maximum
  CanSim.signalDefs[3].factor = 0;
  f->FillSignalGrid(0);
  f->ShowSelectedSignal(3);
  EXPECT_EQ(Pixel(g, CellCentre(g, 3, 1)), QColor(128, 128, 255));
  EXPECT_EQ(Pixel(g, CellCentre(g, 3, 2)), QColor(128, 255, 128));
  EXPECT_EQ(Pixel(g, CellCentre(g, 3, 3)), QColor(255, 208, 128));
  // Columns grow to their headings: the last ones may lie past the window's right edge.
  g->scrollTo(g->model()->index(3, 13));
  QRect minCell = g->visualRect(g->model()->index(3, 13));
  EXPECT_EQ(Pixel(g, QPoint(minCell.center().x(), minCell.top() + 1)), QColor(255, 0, 0));
  g->scrollTo(g->model()->index(3, 12));
  QRect factorCell = g->visualRect(g->model()->index(3, 12));
  EXPECT_EQ(Pixel(g, QPoint(factorCell.center().x(), factorCell.top() + 1)), QColor(255, 127, 0));
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

TEST(CanSimulatorForm, AutomationGridGrowsUndoesAndMarksBreakpoints) {
  std::string folder = UseTemporaryUserFolders("cansim_form_actions");
  ResetSimulator();
  std::snprintf(CanSim.actions[0].ifText, 80, "1");
  std::snprintf(CanSim.actions[1].ifText, 80, "sim.a > 1");
  std::snprintf(CanSim.actions[1].thenText, 255, "sim.b = 2");
  std::snprintf(CanSim.actions[2].ifText, 80, "sim.c");
  TCANSimulatorForm* f = Show();
  TCanSimGrid* g = f->SG_ConditionalActions;
  EXPECT_EQ(f->PageControl1->currentWidget(), f->TS_Automation) << "no signals, line 1 set";
  EXPECT_EQ(f->Btn_AddSignal->text(), "Insert Line");
  EXPECT_EQ(f->Btn_RemoveSignal->text(), "Remove Line");
  ASSERT_EQ(g->RowCount(), 16);

  // Editing the last row adds one, the row above it none.
  Edit(g, 1, 15, "x");
  EXPECT_EQ(g->RowCount(), 17);
  Edit(g, 1, 15, "y");
  EXPECT_EQ(g->RowCount(), 17);
  EXPECT_STREQ(CanSim.actions[14].ifText, "y");

  // "Remove Line", then Esc: the grid shows the removed texts, the line table keeps the shifted line
  // until the cells are edited.
  g->setCurrentCell(1, 1);
  QTest::mouseClick(f->Btn_RemoveSignal, Qt::LeftButton);
  EXPECT_STREQ(CanSim.actions[1].ifText, "sim.c");
  EXPECT_EQ(g->Cell(1, 2), "sim.c");
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_EQ(g->Cell(1, 2), "sim.a > 1");
  EXPECT_EQ(g->Cell(2, 2), "sim.b = 2");
  EXPECT_STREQ(CanSim.actions[1].ifText, "sim.c");
  Edit(g, 1, 2, "sim.a > 10");
  EXPECT_STREQ(CanSim.actions[1].ifText, "sim.a > 10");
  QTest::keyClick(g, Qt::Key_Escape);   // a second Esc goes back to the shifted line
  EXPECT_EQ(g->Cell(1, 2), "sim.c");

  // Result colours and a breakpoint toggled through the grid's menu.
  CanSim.actions[0].result = 0x01;
  CanSim.actions[3].result = 0x10;
  EXPECT_EQ(Pixel(g, CellCentre(g, 2, 1)), QColor(192, 255, 192));
  EXPECT_EQ(Pixel(g, CellCentre(g, 1, 4)), QColor(255, 192, 192));
  EXPECT_EQ(Pixel(g, CellCentre(g, 2, 4)), g->palette().color(QPalette::Base));
  QTest::mouseClick(g->viewport(), Qt::RightButton, {}, CellCentre(g, 1, 3));
  ASSERT_TRUE(f->PM_ConditionalActions->isVisible());
  EXPECT_EQ(f->MI_CA_ToggleBreakpoint->text(), "toggle breakpoint in line 3");
  f->MI_CA_ToggleBreakpoint->trigger();
  f->PM_ConditionalActions->close();
  EXPECT_EQ(CanSim.actions[2].result & 0x40, 0x40);
  QRect nr = g->visualRect(g->model()->index(2, 0));
  EXPECT_EQ(Pixel(g, QPoint(nr.right() - 6, nr.center().y())), QColor(255, 0, 0));

  // The mouse over an expression shows its value; over a failed condition, the line's error.
  std::snprintf(CanSim.actions[4].ifText, 80, "2*3");
  std::snprintf(CanSim.actions[3].errorText, 80, "undefined variable");
  f->FillActionGrid();
  QRect ifCell = g->visualRect(g->model()->index(4, 1));
  QTest::mouseMove(g->viewport(), QPoint(ifCell.left() + 4, ifCell.center().y()));
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "2*3 = 6");
  EXPECT_EQ(f->InfoState, 2);
  QTest::mouseMove(g->viewport(), CellCentre(g, 1, 4));
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "undefined variable");

  // F11 steps the automation.
  g->setFocus();
  QTest::keyClick(g, Qt::Key_F11);
  EXPECT_EQ(CanSim.paused, 1);

  // A full table: 201 rows, and editing the last one adds none.
  for (int i = 0; i < 199; ++i) std::snprintf(CanSim.actions[i].ifText, 80, "%d", i);
  f->FillActionGrid();
  EXPECT_EQ(g->RowCount(), 201);
  Edit(g, 1, 200, "z");
  EXPECT_EQ(g->RowCount(), 201);
  EXPECT_STREQ(CanSim.actions[199].ifText, "z");
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

TEST(CanSimulatorForm, ProgrammableButtonsAndConsole) {
  std::string folder = UseTemporaryUserFolders("cansim_form_buttons");
  ResetSimulator();
  std::snprintf(CanSim.actions[0].ifText, 80, "0");
  std::snprintf(CanSim.buttons[0].caption, 255, "\"Hello\"");
  std::snprintf(CanSim.buttons[1].caption, 255, "sim.nothing");
  std::snprintf(CanSim.buttons[1].onClick, 255, "sim.print(sim.undefined_x)");
  TCANSimulatorForm* f = Show();
  ASSERT_EQ(f->PageControl1->currentWidget(), f->TS_Automation);
  f->Timer1Timer();
  EXPECT_EQ(f->Btn_User[0]->text(), "Hello");
  EXPECT_EQ(f->Btn_User[1]->text(), "<ERR40>");
  EXPECT_EQ(f->Btn_User[2]->text(), "button 3");

  // No OnClick: a left click opens the button's menu.
  QTest::mouseClick(f->Btn_User[0], Qt::LeftButton);
  ASSERT_TRUE(f->PM_ProgButtons->isVisible());
  EXPECT_EQ(f->MI_ProgBtn_Title->text(), "Programmable Button #1:");
  EXPECT_EQ(f->MI_ProgBtn_Caption->text(), "Caption: \"Hello\"");
  EXPECT_EQ(f->MI_ProgBtn_Evaluated->text(), "Evaluated: Hello");
  f->PM_ProgButtons->close();
  // With OnClick: the simulator starts and a faulty command is told on the info line.
  EXPECT_EQ(CanSim.running, 0);
  QTest::mouseClick(f->Btn_User[1], Qt::LeftButton);
  EXPECT_FALSE(f->PM_ProgButtons->isVisible());
  EXPECT_EQ(CanSim.running, 1);
  EXPECT_TRUE(f->Ed_InfoOrWideCellDuplicate->text().endsWith(" in programmable button [2]"))
      << f->Ed_InfoOrWideCellDuplicate->text().toStdString();
  EXPECT_EQ(f->InfoState, 3);
  QTest::mouseClick(f->Ed_InfoOrWideCellDuplicate, Qt::LeftButton);   // a click clears an error
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "");

  // Console: the cells with their colours, then Clear Screen.
  CanSim_ConsoleReset();   // the failed command above ended its console line
  CanSim_ConsoleWrite("Hi <b>there</b>", 0xF800, 0x001F);
  CanSim.screenChanged = 1;
  f->Timer1Timer();
  EXPECT_TRUE(f->Ed_AutomationLog->toPlainText().startsWith("Hi there"));
  CanSim_ConsoleWrite("\nnext", 0, 0xFFFF);
  f->RenderConsole(f->Ed_AutomationLog);
  EXPECT_TRUE(f->Ed_AutomationLog->toPlainText().startsWith("Hi there\nnext\n"));
  QString html = f->Ed_AutomationLog->toHtml();
  EXPECT_TRUE(html.contains("#ff0000")) << "red text";
  EXPECT_TRUE(html.contains("#0000ff")) << "blue background";
  f->MI_TextConsole_ToggleFullScreenClick();
  EXPECT_EQ(f->PageControl1->currentWidget(), f->TS_Console);
  EXPECT_TRUE(f->Ed_FullScreenConsole->toPlainText().startsWith("Hi there"));
  f->MI_ClearConsoleScreenClick();
  EXPECT_EQ(CanSim.fg, 0);
  EXPECT_EQ(CanSim.bg, 0xFFFF);
  EXPECT_EQ(f->Ed_AutomationLog->toPlainText(), "");
  EXPECT_EQ(f->Ed_FullScreenConsole->toPlainText(), "");

  // The colour table: the 16 standard colours first, then RGB 3-3-2.
  EXPECT_EQ(CanSimConsoleColourIndex(0x0000), 0);
  EXPECT_EQ(CanSimConsoleColourIndex(0xFFFF), 15);
  EXPECT_EQ(CanSimConsoleColourIndex(0xF800), 12);
  EXPECT_EQ(CanSimConsoleColourIndex(0x8410), 16 + (4 << 5 | 4 << 2 | 2));
  EXPECT_EQ(CanSimConsoleColour(16 + 0xFF), QColor(255, 255, 255));
  CanSim_Stop();
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

TEST(CanSimulatorForm, ToolsMenuSaveQuestionAndStoredPlace) {
  std::string folder = UseTemporaryUserFolders("cansim_form_close");
  ToolSettings = ToolSettingsRec();
  ToolSettings.DontCareAboutAdminPrivileges = 1;
  CreateApplicationForms();
  MainForm->Timer1->stop();
  CanSim.path[0] = 0;
  CanSim_Init();
  std::string csv = folder + "/defs.csv";
  std::snprintf(CanSim.path, sizeof CanSim.path, "%s", csv.c_str());
  AddSignal("Speed", 0x123, 100);
  QMenu* tools = MainForm->Tools1;
  ASSERT_NE(tools, nullptr);
  QAction* item = tools->findChild<QAction*>("MI_CANSimulator");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "CAN Message Generator / Bus Simulator");
  item->trigger();
  ASSERT_NE(CANSimulatorForm, nullptr);
  TCANSimulatorForm* f = CANSimulatorForm;
  EXPECT_TRUE(f->isVisible());
  f->Timer1->stop();

  // The save question: Cancel keeps the window, No closes without saving, Yes saves.
  static std::string asked;
  static int answer;
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    asked = r.text;
    return answer;
  });
  CanSim.modified = 1;
  answer = IDCANCEL;
  f->close();
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(asked, "The CAN-Simulation has been modified.\r\n\nDo you want to save it as\r\n\t" + csv + " ?");
  answer = IDNO;
  f->close();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(CanSim.modified, 0);
  EXPECT_FALSE(std::filesystem::exists(csv));
  CanSim_ShowWindow();
  f->Timer1->stop();
  CanSim.modified = 1;
  answer = IDYES;
  f->move(40, 50);
  f->resize(900, 500);
  f->SG_SignalTable->setColumnWidth(3, 140);
  f->SG_ConditionalActions->setColumnWidth(2, 400);
  f->close();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(std::filesystem::exists(csv));
  EXPECT_EQ(CanSim.modified, 0);
  MsgBox_SetPresenter(nullptr);

  // Position, size and column widths in "CANSimulatorWindow", read back by a new window.
  IniFile stored;
  ASSERT_TRUE(stored.Load(ToolSettings_Path()));
  EXPECT_EQ(stored.ReadInteger("CANSimulatorWindow", "Width", 0), 900);
  EXPECT_EQ(stored.ReadInteger("CANSimulatorWindow", "SignalTableColWidth3", 0), 140);
  EXPECT_EQ(stored.ReadInteger("CANSimulatorWindow", "AutomationTableColWidth2", 0), 400);
  CanSimulatorForm_Destroy();
  CanSimulatorForm_Install();
  CanSim_ShowWindow();
  ASSERT_NE(CANSimulatorForm, nullptr);
  EXPECT_EQ(CANSimulatorForm->SG_SignalTable->columnWidth(3), 140);
  EXPECT_EQ(CANSimulatorForm->SG_ConditionalActions->columnWidth(2), 400);
  EXPECT_EQ(CANSimulatorForm->width(), 900);

  MainForm->close();
  DestroyApplicationForms();
  EXPECT_EQ(CANSimulatorForm, nullptr);
  std::filesystem::remove_all(folder);
}

// What the user sees of adding and running: "Copy ALL" without any CAN-signal variable and "Copy
// signal from CAN database" without a database say why nothing came; a signal picked from the
// database arrives with its definition; Run is disabled while the generator runs, and a run whose
// signals have neither a cycle nor a stimulus says that they go out only on a change.
TEST(CanSimulatorForm, AddingAndRunningTellWhatHappens) {
  std::string folder = UseTemporaryUserFolders("cansim_form_hints");
  ResetSimulator();
  VAR_ClearAll();
  ClearCdbSignalTableGrid(&CdbSignalTable);   // no database: rows another test left are no "empty" table
  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  TCANSimulatorForm* f = Show();
  QLineEdit* info = f->Ed_InfoOrWideCellDuplicate;

  f->MI_CopyAllSignalsFromKLVVariablesClick();
  EXPECT_EQ(CanSim.signalCount, 0);
  EXPECT_TRUE(info->text().startsWith("No display variable is connected to a CAN signal")) << info->text().toStdString();
  // Copied from the variables, a signal the terminal sends is one the simulator only shows, whether
  // its mark sits in the flags (the Variables tab) or in the access (the conversion, older files).
  struct Marked { const char* name; uint8_t flags, access; uint8_t simFlags; } marks[] = {
      {"Rx", 0, 0, 0}, {"TxFlags", 4, 0, 4}, {"TxAccess", 0, 4, 4}};
  for (int i = 0; i < 3; ++i) {
    EEP_VarDef& v = *VAR_GetDef(i);
    std::strcpy(v.name, marks[i].name);
    v.channel = VAR_CHANNEL_CAN_SIGNAL;
    v.flags = marks[i].flags, v.access = marks[i].access;
  }
  f->MI_CopyAllSignalsFromKLVVariablesClick();
  ASSERT_EQ(CanSim.signalCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CanSim.signalDefs[i].flags, marks[i].simFlags) << marks[i].name;
  ResetSimulator();
  VAR_ClearAll();
  f = Show();
  info = f->Ed_InfoOrWideCellDuplicate;
  f->MI_CopySignalFromDBCClick();
  EXPECT_EQ(CanSim.signalCount, 0);
  EXPECT_TRUE(info->text().startsWith("The CAN database holds no signal")) << info->text().toStdString();

  for (const char* name : {"Speed", "Gear"}) {
    int row = AppendCdbSignalRow(&CdbSignalTable);
    const char* cells[] = {"", "CAN1", "ECU", "Engine", name, "U", "km/h", "2", "0", "0", "500",
                           std::strcmp(name, "Gear") ? "0,8,I" : "8,4,I", "0x00000123,0"};
    for (int c = 0; c <= CDB_COL_MSGDEF; ++c) CdbSignalTable.SetCell(c, row, cells[c]);
  }
  dialogs.lists.push_back({IDOK, "", 1});
  f->MI_CopySignalFromDBCClick();
  ASSERT_EQ(CanSim.signalCount, 1);
  EXPECT_EQ(dialogs.asked.back().caption, "Copy signal from CAN database");
  const CANdbFileDef& d = CanSim.signalDefs[0];
  EXPECT_STREQ(d.varName, "Gear");
  EXPECT_EQ(d.idWord & 0x1FFFFFFFu, 0x123u);
  EXPECT_EQ(d.startBit, 8);
  EXPECT_EQ(d.nbits, 4);
  EXPECT_FLOAT_EQ(d.factor, 2);
  EXPECT_EQ(f->SG_SignalTable->RowCount(), 2);

  QTest::mouseClick(f->Btn_Run, Qt::LeftButton);
  EXPECT_EQ(CanSim.running, 1);
  EXPECT_FALSE(f->Btn_Run->isEnabled());
  EXPECT_TRUE(f->Btn_Stop->isEnabled());
  EXPECT_TRUE(info->text().contains("\"Gear\" without TX cycle and stimulus")) << info->text().toStdString();
  f->Timer1Timer();
  EXPECT_FALSE(f->Btn_Run->isEnabled());
  QTest::mouseClick(f->Btn_Stop, Qt::LeftButton);
  EXPECT_TRUE(f->Btn_Run->isEnabled());
  f->Timer1Timer();
  EXPECT_TRUE(f->Btn_Run->isEnabled());

  Dialogs_Install(nullptr);
  ClearCdbSignalTableGrid(&CdbSignalTable);
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

// An automation pass evaluates the watched expression again: a new value shows, an expression that
// no longer evaluates is named with "Can't eval " and dropped (the next pass leaves the line alone).
TEST(CanSimulatorForm, AutomationPassRechecksAndDropsTheWatch) {
  std::string folder = UseTemporaryUserFolders("cansim_form_watch");
  ResetSimulator();
  std::snprintf(CanSim.actions[0].ifText, 80, "1");
  std::snprintf(CanSim.actions[0].thenText, 255, "sim.w = sim.w + 1");
  TCANSimulatorForm* f = Show();
  CanSim_RunActions();
  f->ShowWatchValue("sim.w", "1");
  CanSim_RunActions();
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "sim.w = 2");
  EXPECT_EQ(f->InfoState, 2);

  f->ShowWatchValue("sim.nothing", "7");
  CanSim_RunActions();
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "Can't eval sim.nothing");
  EXPECT_EQ(f->WatchExpression[0], 0);
  EXPECT_NE(f->InfoState, 2);
  CanSim_RunActions();
  EXPECT_EQ(f->Ed_InfoOrWideCellDuplicate->text(), "Can't eval sim.nothing");
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}

// The update interval shows what is in force: a text that is no interval of 5..60000 ms is refused
// in the info line when the edit ends and the field shows the interval kept; one of them is taken.
TEST(CanSimulatorForm, UpdateIntervalKeepsWhatItShowsOrRefusesIt) {
  std::string folder = UseTemporaryUserFolders("cansim_form_interval");
  ResetSimulator();
  TCANSimulatorForm* f = Show();
  QLineEdit* field = f->Ed_UpdateInterval;
  auto type = [&](const char* text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  };
  type("250");
  EXPECT_EQ(CanSim.updateIntervalMs, 250);
  for (const char* refused : {"99999999999", "3", "abc", "1e40", "60001"}) {
    type(refused);
    EXPECT_EQ(CanSim.updateIntervalMs, 250) << refused;
    EXPECT_EQ(field->text().toStdString(), "250") << refused;
    const std::string info = f->Ed_InfoOrWideCellDuplicate->text().toStdString();
    EXPECT_NE(info.find(std::string("\"") + refused + "\" refused"), std::string::npos) << info;
    EXPECT_NE(info.find("5..60000"), std::string::npos) << info;
  }
  type("5");
  EXPECT_EQ(CanSim.updateIntervalMs, 5);
  type("60000");
  EXPECT_EQ(CanSim.updateIntervalMs, 60000);
  f->close();
  CanSimulatorForm_Destroy();
  std::filesystem::remove_all(folder);
}
