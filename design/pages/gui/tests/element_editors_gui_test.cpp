// The element tabs of the property panel and the bar graph dialog, offscreen.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/bargraph_dlg.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/element_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/display_line_record.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "terminal/display/page_state.h"
#include "design/pages/gui/tests/current_page_tabs_fixture.h"
#include "tests/support/terminal_harness.h"

namespace {

class ElementTabsWindow : public CurrentPageTabsFixture {
protected:
  void SetUp() override {
    CurrentPageTabsFixture::SetUp();
    if (HasFatalFailure()) return;
    tabs->ShowSubTab(SUBTAB_DISPLAY_LINES, false);
    SetCurrentPageNr(0);
  }
  static EEP_DisplDef& Line(int n) { return APPL_GetPageLine(0, n)->u.displ; }
  void SelectLine0() {
    RefreshAllTabs(0x7F);
    QApplication::processEvents();
    TStringGrid* g = tabs->SG_DisplayLines;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, DLC_Y)).center());
    ASSERT_EQ(GetCurrentDisplayLineOfGrid(), 0);
  }
  static int RowOf(const TPropertyListEditor* l, const char* name) {
    for (size_t i = 0; i < l->List.rows.size(); ++i)
      if (l->List.rows[i].name == name) return int(i);
    return -1;
  }
};

TEST_F(ElementTabsWindow, MeterPropertyChangesTheLineAndTheSimulatedPage) {
  std::snprintf(Line(0).format, sizeof Line(0).format, "\\meter(ATyp=thin_line)");
  Line(0).width = Line(0).height = 80;
  SelectLine0();
  TPropertyListEditor* list = tabs->TC_DisplayLineProp->ElementTabs->AnalogMeterProperties;
  ASSERT_EQ(list->rowCount(), 18);
  EXPECT_EQ(list->item(0, 0)->text(), "OuterShape");
  int row = RowOf(list, "ArrowType");
  ASSERT_GE(row, 0);
  PendingDisplayPage = -1;
  list->SetValue(row, "pointer");
  EXPECT_NE(std::string(Line(0).format).find("ATyp=pointer"), std::string::npos) << Line(0).format;
  EXPECT_EQ(PendingDisplayPage, 0);
  // The simulated terminal got the edited page.
  EXPECT_NE(std::string(Page.lines[0].cmd.u.displ.format).find("ATyp=pointer"), std::string::npos);
  // The list being edited keeps its rows (and its editor) while the panel refills.
  EXPECT_EQ(list->rowCount(), 18);
  // A colour picked for needle 2 paints its cell.
  int colour = RowOf(list, "Arrow2Color");
  list->SetValue(colour, "4");
  EXPECT_NE(std::string(Line(0).format).find("A2Col=4"), std::string::npos) << Line(0).format;
  EXPECT_NE(list->item(colour, 1)->background().style(), Qt::NoBrush);
}

TEST_F(ElementTabsWindow, TableListAndBarTab) {
  std::snprintf(Line(0).format, sizeof Line(0).format, "\\table(,ds=cells,cc=2,sm=1)");
  SelectLine0();
  TPropertyListEditor* table = tabs->TC_DisplayLineProp->ElementTabs->TableProperties;
  int cc = RowOf(table, "ColCount");
  ASSERT_GE(cc, 0);
  table->SetValue(cc, "3");
  EXPECT_NE(std::string(Line(0).format).find(",cc=3"), std::string::npos) << Line(0).format;

  std::snprintf(Line(0).format, sizeof Line(0).format, "v=\\bar($000,10,$FFFF,$1144)!");
  SelectLine0();
  TElementTabs* t = tabs->TC_DisplayLineProp->ElementTabs;
  EXPECT_TRUE(t->Chk_BarUseVarRange->isChecked());
  t->CB_BarOrient->setCurrentIndex(1);
  emit t->CB_BarOrient->activated(1);
  EXPECT_STREQ(Line(0).format, "v=\\bar($001,10,$FFFF,$1144)!");
}

// A bar whose command carries its size (every bar of the demo): an edit on the Bargraph tab keeps
// the size the terminal draws, whether the command or the line's wp and hp hold it afterwards.
TEST_F(ElementTabsWindow, BarTabEditKeepsTheBarSize) {
  std::snprintf(Line(0).format, sizeof Line(0).format, "\\bar(200,16,$54,5,$BBEE,$1144,0,100)");
  Line(0).width = Line(0).height = 0;
  SelectLine0();
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  EXPECT_EQ(panel->Ed_DisplElemWidth->text(), "200");
  EXPECT_EQ(panel->Ed_DisplElemHeight->text(), "16");
  EXPECT_TRUE(panel->Ed_DisplElemWidth->isEnabled());
  TElementTabs* t = panel->ElementTabs;
  PendingDisplayPage = -1;
  t->Ed_BarTickCount->selectAll();
  QTest::keyClicks(t->Ed_BarTickCount, "7");
  QTest::keyClick(t->Ed_BarTickCount, Qt::Key_Return);
  EXPECT_NE(std::string(Line(0).format).find(",7,$BBEE"), std::string::npos) << Line(0).format;
  BargraphStruct drawn{};
  BarInitForLine(&drawn, &Line(0));
  ASSERT_TRUE(ParseBarText(Line(0).format, &drawn)) << Line(0).format;
  EXPECT_EQ(drawn.width, 200) << Line(0).format << " wp=" << Line(0).width;
  Line(0).width = Line(0).height = 0;
  EXPECT_EQ(drawn.height, 16) << Line(0).format << " hp=" << Line(0).height;
  EXPECT_EQ(drawn.tickCount, 7);
  // The size fields keep showing the bar's size after the panel refilled.
  EXPECT_EQ(panel->Ed_DisplElemWidth->text(), "200");
}

// The Bargraph tab's range and patterns: a text the bar cannot hold keeps the whole line as it was
// and the warning line names the field's range; min, max and a pattern within it are taken.
TEST_F(ElementTabsWindow, BarTabRangeAndPatternsKeepOrRefuseWithTheirRange) {
  const char* const start = "\\bar(200,16,$54,5,$BBEE,$1144,0,100)";
  TDisplayLinePropPanel* panel = tabs->TC_DisplayLineProp;
  TElementTabs* t = panel->ElementTabs;
  struct Case {
    QLineEdit* edit;
    const char* typed;
    const char* taken;     // in the new command; null: refused
    const char* range;     // named in the refusal
  } cases[] = {
      {t->Ed_BarScaleMax, "1e40", nullptr, "-3.4e38..3.4e38"},
      {t->Ed_BarScaleMax, "3.4e38", ",339999995", nullptr},
      {t->Ed_BarScaleMax, "250", ",250)", nullptr},
      {t->Ed_BarScaleMin, "abc", nullptr, "-3.4e38..3.4e38"},
      {t->Ed_BarScaleMin, "-1e39", nullptr, "-3.4e38..3.4e38"},
      {t->Ed_BarScaleMin, "-20", ",-20,", nullptr},
      {t->Ed_BarFillPattern, "zzz", nullptr, "0..65535"},
      {t->Ed_BarFillPattern, "$10000", nullptr, "0..65535"},
      {t->Ed_BarFillPattern, "-1", nullptr, "0..65535"},
      {t->Ed_BarFillPattern, "$FFFF", "$FFFF", nullptr},
      {t->Ed_BarFillPattern, "0", "$0000", nullptr},
      {t->Ed_BarErasePattern, "65536", nullptr, "0..65535"},
      {t->Ed_BarTickCount, "abc", nullptr, "-2147483648..2147483647"},
      {t->Ed_BarTickCount, "", nullptr, "-2147483648..2147483647"},
      {t->Ed_BarTickCount, "2147483648", nullptr, "-2147483648..2147483647"},
      {t->Ed_BarTickCount, "12", ",12,$BBEE", nullptr},
  };
  for (const Case& c : cases) {
    std::snprintf(Line(0).format, sizeof Line(0).format, "%s", start);
    Line(0).width = Line(0).height = 0;
    SelectLine0();
    ASSERT_FALSE(t->Chk_BarUseVarRange->isChecked());
    PendingDisplayPage = -1;
    c.edit->setText(c.typed);
    c.edit->setModified(true);
    emit c.edit->editingFinished();
    const std::string format = Line(0).format, warning = panel->Lab_DisplayLineWarning->text().toStdString();
    if (c.taken) {
      EXPECT_NE(format.find(c.taken), std::string::npos) << c.typed << ": " << format;
      EXPECT_EQ(warning.find("stays"), std::string::npos) << c.typed << ": " << warning;
    } else {
      EXPECT_EQ(format, start) << c.typed;
      EXPECT_NE(warning.find(c.range), std::string::npos) << c.typed << ": " << warning;
      EXPECT_NE(warning.find("stays"), std::string::npos) << c.typed << ": " << warning;
    }
  }
  // A refused text left in its field holds nothing: the next field's edit is taken, with the line's
  // value for the refused one.
  std::snprintf(Line(0).format, sizeof Line(0).format, "%s", start);
  SelectLine0();
  for (const auto& [edit, typed] : {std::pair{t->Ed_BarTickCount, "abc"}, std::pair{t->Ed_BarFillPattern, "$1234"}}) {
    PendingDisplayPage = -1;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  EXPECT_EQ(t->Ed_BarTickCount->text(), "abc") << "the refused text stays to be corrected";
  EXPECT_NE(std::string(Line(0).format).find(",5,$1234,$1144,0,100)"), std::string::npos) << Line(0).format;
  // So does a size the panel refused: the bar keeps the size it has.
  std::snprintf(Line(0).format, sizeof Line(0).format, "%s", start);
  Line(0).width = Line(0).height = 0;
  SelectLine0();
  for (const auto& [edit, typed] : {std::pair{panel->Ed_DisplElemWidth, "70000"}, std::pair{t->Ed_BarTickCount, "7"}}) {
    edit->setFocus();
    edit->selectAll();
    for (const char* k = typed; *k; ++k) {
      PendingDisplayPage = -1;   // the page switch a taken key asks for, served at once
      QTest::keyClicks(edit, QString(QChar(*k)));
    }
    PendingDisplayPage = -1;
    QTest::keyClick(edit, Qt::Key_Return);
  }
  BargraphStruct drawn{};
  BarInitForLine(&drawn, &Line(0));
  ASSERT_TRUE(ParseBarText(Line(0).format, &drawn)) << Line(0).format;
  EXPECT_EQ(drawn.tickCount, 7) << Line(0).format;
  EXPECT_EQ(drawn.width, 200) << Line(0).format << " wp=" << Line(0).width;
  // Typed key by key, the field is taken when its edit ends: no prefix of the keys (the $1FFF of
  // $1FFFF, the 1 of 1e39) is kept on the way, and the refusal names what the line held before.
  for (const auto& [edit, typed, kept] : {std::tuple{t->Ed_BarFillPattern, "$1FFFF", "Fill stays $BBEE."},
                                          std::tuple{t->Ed_BarScaleMax, "1e39", "stays 100"}}) {
    std::snprintf(Line(0).format, sizeof Line(0).format, "%s", start);
    SelectLine0();
    PendingDisplayPage = -1;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    EXPECT_EQ(std::string(Line(0).format), start) << "nothing is taken while the keys come";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(std::string(Line(0).format), start) << typed;
    EXPECT_NE(panel->Lab_DisplayLineWarning->text().toStdString().find(kept), std::string::npos)
        << panel->Lab_DisplayLineWarning->text().toStdString();
  }
}

TEST_F(ElementTabsWindow, BarDialogCancelKeepsTheLine) {
  std::snprintf(Line(0).format, sizeof Line(0).format, "\\bar($000,10,$FFFF,$1144,0,50)");
  std::string before = Line(0).format;
  TBargraphDlgForm* dlg = BargraphDlgForm(nullptr);
  bool shown = false;
  QString testValue;
  std::string squashed;
  WhenModalShows([&](QWidget* w) {
    shown = true;
    // The preview timer runs: its first run shows a test value and the preview.
    EXPECT_TRUE(WaitUntil([dlg] { return !dlg->Lab_TestValue1->text().isEmpty() && !dlg->Img_Preview->pixmap().isNull(); }));
    ASSERT_TRUE(WaitForSettledLayout(w));
    testValue = dlg->Lab_TestValue1->text();
    // Every field shows at its full height: the dialog opens no smaller than its rows need.
    for (QWidget* field : dlg->findChildren<QWidget*>())
      if ((qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)) && field->isVisible() &&
          !qobject_cast<QComboBox*>(field->parentWidget()) && field->height() < field->minimumSizeHint().height())
        squashed += field->objectName().toStdString() + " ";
    // The test value's caption and figure are readable: the group paints its own background.
    QImage shot = dlg->grab().toImage();
    QPoint at = dlg->Lab_TestValue1->mapTo(dlg, QPoint(1, 1));
    EXPECT_GT(QColor(shot.pixel(at)).lightness(), 160) << std::hex << shot.pixel(at);
    dlg->Ed_BarTickCount->setText("3");
    ClickButton(w, "Cancel");
  });
  EXPECT_EQ(dlg->Execute(APPL_GetPage(0), 0), 0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(squashed, "");
  EXPECT_EQ(std::string(Line(0).format), before);
  EXPECT_FALSE(testValue.isEmpty());
  EXPECT_FALSE(dlg->Img_Preview->pixmap().isNull());
  // OK writes the dialog's bar.
  WhenModalShows([&](QWidget* w) {
    dlg->Ed_BarTickCount->setText("3");
    ClickButton(w, "OK");
  });
  EXPECT_EQ(dlg->Execute(APPL_GetPage(0), 0), 1);
  EXPECT_STREQ(Line(0).format, "\\bar($000,3,$FFFF,$1144)");
  // OK with a pattern the bar cannot hold: the dialog stays open naming the range, the line keeps
  // its bar; Cancel then leaves it as it was.
  QString refusal;
  bool stayed = false;
  WhenModalShows([&](QWidget* w) {
    dlg->Ed_BarTickCount->setText("5");
    dlg->Ed_BarFillPattern->setText("$1FFFF");
    ClickButton(w, "OK");
    stayed = w->isVisible();
    refusal = dlg->Lab_Refusal->isVisible() ? dlg->Lab_Refusal->text() : QString();
    ClickButton(w, "Cancel");
  });
  EXPECT_EQ(dlg->Execute(APPL_GetPage(0), 0), 0);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(refusal, "Fill Pattern: \"$1FFFF\" is outside 0..65535; Fill Pattern stays $FFFF.");
  EXPECT_STREQ(Line(0).format, "\\bar($000,3,$FFFF,$1144)");
}

}  // namespace

#include "design/pages/diagram_edit.h"
#include "design/pages/gui/diag_dlg.h"
#include "shell/msg_box.h"
#include "link/line_templates.h"
#include "terminal/display/diagram.h"

namespace {

// Page 0 holds a 200x100 diagram and its channel 1 and nothing else; returns the diagram dialog.
TDiagDlgForm* DiagramWithOneChannelOnPage0(QWidget* tabs) {
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) APPL_GetPageLine(0, n)->type = LINE_UNUSED;
  InitDisplayLineWithText(APPL_GetPageLine(0, 0), "\\dia(200,100,0,1,1,16,1)");
  InitDisplayLineWithText(APPL_GetPageLine(0, 1), "\\dia.ch1(1,0,1,0,50,0)");
  SetCurrentPageNr(0);
  return DiagDlgForm(tabs);
}

// The diagram dialog's position and size: what the line's 16-bit fields hold is taken at OK;
// anything else is refused naming the range, the dialog stays open and the line keeps its values.
TEST_F(ElementTabsWindow, DiagramDialogPositionAndSizeKeepOrRefuseWithTheirRange) {
  TDiagDlgForm* dlg = DiagDlgForm(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  struct Case {
    QLineEdit* TDiagDlgForm::*edit;
    const char* typed;
    int x, width;   // the line's afterwards; refused: 10 and 200, as it was
    const char* range;
  } cases[] = {
      {&TDiagDlgForm::Ed_Width, "32767", 10, 32767, nullptr},
      {&TDiagDlgForm::Ed_Width, "32768", 10, 200, "1..32767"},
      {&TDiagDlgForm::Ed_Width, "70000", 10, 200, "1..32767"},
      {&TDiagDlgForm::Ed_Width, "abc", 10, 200, "1..32767"},
      {&TDiagDlgForm::Ed_Height, "-1", 10, 200, "1..32767"},
      // 0 is no size the line can hold over the one it has (it would keep that one without a word)
      {&TDiagDlgForm::Ed_Width, "0", 10, 200, "1..32767"},
      {&TDiagDlgForm::Ed_Height, "0", 10, 200, "1..32767"},
      {&TDiagDlgForm::Ed_Left, "-32768", -32768, 200, nullptr},
      {&TDiagDlgForm::Ed_Left, "32768", 10, 200, "-32768..32767"},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) APPL_GetPageLine(0, n)->type = LINE_UNUSED;
    InitDisplayLineWithText(APPL_GetPageLine(0, 0), "\\dia(200,100,0,1,1,16,1)");
    APPL_GetPageLine(0, 0)->u.displ.x = 10;
    SetCurrentPageNr(0);
    dialogs.asked.clear();
    bool stayed = false;
    WhenModalShows([&](QWidget* w) {
      (dlg->*c.edit)->setText(c.typed);
      ClickButton(w, "OK");
      stayed = w->isVisible();
      if (stayed) ClickButton(w, "Cancel");
    });
    EditDiagramLine(0);
    const EEP_DisplDef& d = APPL_GetPageLine(0, 0)->u.displ;
    EXPECT_EQ(stayed, c.range != nullptr) << c.typed;
    EXPECT_EQ(d.x, c.x) << c.typed;
    if (d.width > 0) EXPECT_EQ(d.width, c.width) << c.typed << " " << d.format;
    else EXPECT_NE(std::string(d.format).find(std::to_string(c.width)), std::string::npos) << c.typed << " " << d.format;
    if (c.range) {
      ASSERT_FALSE(dialogs.asked.empty()) << c.typed;
      EXPECT_NE(dialogs.asked.back().text.find(c.range), std::string::npos) << dialogs.asked.back().text;
    }
  }
  // Two fields refused at once: both are named, as both go back to what the line holds.
  dialogs.asked.clear();
  WhenModalShows([&](QWidget* w) {
    dlg->Ed_Left->setText("-99999");
    dlg->Ed_Width->setText("99999");
    ClickButton(w, "OK");
    ClickButton(w, "Cancel");
  });
  EditDiagramLine(0);
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().text,
            "Left: \"-99999\" is outside -32768..32767; Left stays 10.\n"
            "Width: \"99999\" is outside 1..32767; Width stays 200.");
  DiagramDialogExecute = nullptr;
}

// A scale's size and limits and the persistence: what the diagram holds is taken, anything
// else is refused naming the range or length and the dialog stays open (999 was stored as 231).
TEST_F(ElementTabsWindow, DiagramDialogScaleFieldsKeepOrRefuseWithTheirRange) {
  TDiagDlgForm* dlg = DiagDlgForm(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  const struct {
    QLineEdit* (*edit)(TDiagDlgForm*);
    const char* typed;
    const char* range;   // null: taken
  } cases[] = {
      {[](TDiagDlgForm* f) { return f->Scales[0].size; }, "999", "0..255"},
      {[](TDiagDlgForm* f) { return f->Scales[0].size; }, "-1", "0..255"},
      {[](TDiagDlgForm* f) { return f->Scales[0].size; }, "40", nullptr},
      {[](TDiagDlgForm* f) { return f->Scales[1].max; }, "1e40", "3.4e38"},
      {[](TDiagDlgForm* f) { return f->Ed_Persist; }, "abc", "0..4095"},
  };
  for (const auto& c : cases) {
    DiagramWithOneChannelOnPage0(tabs);
    dialogs.asked.clear();
    bool stayed = false;
    QString shownAgain;
    WhenModalShows([&](QWidget* w) {
      // A hidden scale is not written: its fields are disabled.
      dlg->Scales[0].visible->setChecked(true);
      dlg->Scales[1].visible->setChecked(true);
      c.edit(dlg)->setText(c.typed);
      ClickButton(w, "OK");
      stayed = w->isVisible();
      if (stayed) ClickButton(w, "Cancel");
    });
    EditDiagramLine(0);
    EXPECT_EQ(stayed, c.range != nullptr) << c.typed;
    if (c.range) {
      ASSERT_FALSE(dialogs.asked.empty()) << c.typed;
      EXPECT_NE(dialogs.asked.back().text.find(c.range), std::string::npos) << dialogs.asked.back().text;
    } else {
      WhenModalShows([&](QWidget* w) {
        shownAgain = c.edit(dlg)->text();
        ClickButton(w, "Cancel");
      });
      EditDiagramLine(0);
      EXPECT_EQ(shownAgain, c.typed);
    }
  }
  DiagramDialogExecute = nullptr;
}

// Every other field of the diagram dialog, typed as a user types (key by key) or entered into its
// cell or box: what the diagram cannot hold is refused at OK naming its range or length, the
// dialog stays open and the field shows what it showed before; never the part read so far (the "1"
// of "1e40"), a cut text or a default.
TEST_F(ElementTabsWindow, DiagramDialogFieldsRefuseWhatTheyCannotHoldAndKeepTheirValue) {
  TDiagDlgForm* dlg = DiagramWithOneChannelOnPage0(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  auto keys = [](QLineEdit* e, const char* text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  };
  const std::string longText(70, 'v');
  using Get = QString (*)(TDiagDlgForm*);
  using Put = void (*)(TDiagDlgForm*, const char*);
  using Edit = QLineEdit* (*)(TDiagDlgForm*);
  const struct {
    const char* field;
    Get shown;
    Put type;   // null: typed key by key into edit
    Edit edit;
    std::string typed;
    const char* named;   // null: taken, the dialog closes
  } cases[] = {
      {"Left", [](TDiagDlgForm* f) { return f->Ed_Left->text(); }, nullptr, [](TDiagDlgForm* f) { return f->Ed_Left; }, "1e40", "-32768..32767"},
      {"Left", [](TDiagDlgForm* f) { return f->Ed_Left->text(); }, nullptr, [](TDiagDlgForm* f) { return f->Ed_Left; }, "abc", "-32768..32767"},
      {"Scale bottom max", [](TDiagDlgForm* f) { return f->Scales[1].max->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Scales[1].max; }, "1e40", "3.4e38"},
      {"Scale left size", [](TDiagDlgForm* f) { return f->Scales[0].size->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Scales[0].size; }, "12abc", "0..255"},
      {"Scale left unit", [](TDiagDlgForm* f) { return f->Scales[0].unit->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Scales[0].unit; }, "centimetres",
       "11 characters are more than the 7"},
      {"Channel 1 min value", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 2)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 2)->setText(t); }, nullptr, "1e40", "3.4e38"},
      {"Channel 1 max value", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 3)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 3)->setText(t); }, nullptr, "12abc", "3.4e38"},
      {"Channel 1 idle value", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 4)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 4)->setText(t); }, nullptr, "abc", "3.4e38"},
      {"Channel 1 source", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 1)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 1)->setText(t); }, nullptr, longText,
       "70 characters are more than the 63"},
      {"Channel 1 graph style", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 5)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 5)->setText(t); }, nullptr, "Line, dots, 9", "1..6"},
      {"Channel 1 graph style", [](TDiagDlgForm* f) { return f->SG_Channels->item(1, 5)->text(); },
       [](TDiagDlgForm* f, const char* t) { f->SG_Channels->item(1, 5)->setText(t); }, nullptr, "abc", "1..6"},
      {"Timebase", [](TDiagDlgForm* f) { return f->CB_Timebase->currentText(); },
       [](TDiagDlgForm* f, const char* t) { f->CB_Timebase->setEditText(t); }, nullptr, "10 msabc", "0.025 ms..53687 s"},
      {"Timebase", [](TDiagDlgForm* f) { return f->CB_Timebase->currentText(); },
       [](TDiagDlgForm* f, const char* t) { f->CB_Timebase->setEditText(t); }, nullptr, "3 seconds", nullptr},
      {"Background image", [](TDiagDlgForm* f) { return f->CB_BackgroundImage->currentText(); },
       [](TDiagDlgForm* f, const char* t) { f->CB_BackgroundImage->setEditText(t); }, nullptr, longText,
       "70 characters are more than the 40"},
      // The visible channels (0..1 here): a spin box took only the keys that fit ("1e40" was 10).
      {"First channel", [](TDiagDlgForm* f) { return f->Ed_FirstChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_FirstChnl; }, "1e40", "0..11"},
      {"First channel", [](TDiagDlgForm* f) { return f->Ed_FirstChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_FirstChnl; }, "2", "0..1"},   // beyond the last one
      {"Last channel", [](TDiagDlgForm* f) { return f->Ed_LastChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_LastChnl; }, "12", "0..11"},
      {"Last channel", [](TDiagDlgForm* f) { return f->Ed_LastChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_LastChnl; }, "99999999999", "0..11"},
      {"Last channel", [](TDiagDlgForm* f) { return f->Ed_LastChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_LastChnl; }, "abc", "0..11"},
      {"Last channel", [](TDiagDlgForm* f) { return f->Ed_LastChnl->text(); }, nullptr,
       [](TDiagDlgForm* f) { return f->Ed_LastChnl; }, "11", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
    DiagramWithOneChannelOnPage0(tabs);
    const std::string lineBefore = APPL_GetPageLine(0, 0)->u.displ.format;
    dialogs.asked.clear();
    bool stayed = false;
    QString before, after;
    WhenModalShows([&](QWidget* w) {
      dlg->Scales[0].visible->setChecked(true);   // a hidden scale's fields are not written
      dlg->Scales[1].visible->setChecked(true);
      before = c.shown(dlg);
      if (c.type) c.type(dlg, c.typed.c_str());
      else keys(c.edit(dlg), c.typed.c_str());
      ClickButton(w, "OK");
      stayed = w->isVisible();
      after = c.shown(dlg);
      if (stayed) ClickButton(w, "Cancel");
    });
    EditDiagramLine(0);
    EXPECT_EQ(stayed, c.named != nullptr);
    if (!c.named) continue;
    if (dialogs.asked.empty()) {
      ADD_FAILURE() << "refused without a word";
      continue;
    }
    const std::string& said = dialogs.asked.back().text;
    EXPECT_NE(said.find(std::string(c.field) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_NE(said.find(c.field + std::string(" stays ")), std::string::npos) << said;
    EXPECT_EQ(after, before);
    EXPECT_EQ(APPL_GetPageLine(0, 0)->u.displ.format, lineBefore);
  }
  DiagramDialogExecute = nullptr;
}

// The visible channels typed as a pair: taken when in order, else the one typed out of order is
// refused naming the range the other leaves (both when both were typed), and the page keeps its
// lines.
TEST_F(ElementTabsWindow, DiagramDialogVisibleChannelsAreTakenInOrderOrRefused) {
  TDiagDlgForm* dlg = DiagDlgForm(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  const struct {
    const char *first, *last;
    const char* mainLine;   // null: refused, the dialog stays open and the page keeps its lines
    std::vector<std::string> named;
  } cases[] = {
      {"3", "4", "\\dia2(3,4,1,16,1)", {}},
      {"11", "11", "\\dia2(11,11,1,16,1)", {}},
      {"0", "0", "\\dia2(0,0,1,16,1)", {}},
      {"5", "4", nullptr, {"First channel: \"5\" is outside 0..4; First channel stays 0.",
                           "Last channel: \"4\" is outside 5..11; Last channel stays 1."}},
      {"2", "1", nullptr, {"First channel: \"2\" is outside 0..1; First channel stays 0."}},
      {"0", "-1", nullptr, {"Last channel: \"-1\" is outside 0..11; Last channel stays 1."}},
      {"abc", "4", nullptr, {"First channel: \"abc\""}},
      {"12", "0", nullptr, {"First channel: \"12\" is outside 0..11; First channel stays 0."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last);
    DiagramWithOneChannelOnPage0(tabs);
    dialogs.asked.clear();
    bool stayed = false;
    WhenModalShows([&](QWidget* w) {
      dlg->Ed_FirstChnl->setText(c.first);
      dlg->Ed_LastChnl->setText(c.last);
      ClickButton(w, "OK");
      stayed = w->isVisible();
      if (stayed) ClickButton(w, "Cancel");
    });
    EditDiagramLine(0);
    EXPECT_EQ(stayed, c.mainLine == nullptr);
    EXPECT_STREQ(APPL_GetPageLine(0, 0)->u.displ.format, c.mainLine ? c.mainLine : "\\dia(200,100,0,1,1,16,1)");
    if (c.named.empty()) continue;
    ASSERT_FALSE(dialogs.asked.empty());
    const std::string& said = dialogs.asked.back().text;
    for (const std::string& n : c.named) EXPECT_NE(said.find(n), std::string::npos) << said;
  }
  DiagramDialogExecute = nullptr;
}

// Only the channels a diagram shows are written with it: the rows of the others take no typing
// and no style, colour or source, so nothing the grid takes is lost at the save. A row the
// diagram comes to show takes typing, and what was typed into a shown row stays when the visible
// channels change (it was wiped by the grid filled again).
TEST_F(ElementTabsWindow, DiagramDialogChannelGridTakesOnlyWhatTheDiagramWrites) {
  TDiagDlgForm* dlg = DiagramWithOneChannelOnPage0(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  DiagramChannel before[DIA_CHANNELS];
  auto editable = [dlg](int row) {
    int n = 0;
    for (int col = 1; col < 6; ++col) n += (dlg->SG_Channels->item(row, col)->flags() & Qt::ItemIsEditable) ? 1 : 0;
    return n;
  };
  WhenModalShows([&](QWidget* w) {
    std::memcpy(before, DiaChannels, sizeof before);
    for (int row = 0; row < DIA_CHANNELS; ++row) EXPECT_EQ(editable(row), row <= 1 ? 5 : 0) << "row " << row;
    // Every way into channel 5, which the diagram does not show.
    dlg->Tabs->setCurrentIndex(1);
    dlg->SG_Channels->setCurrentCell(5, 1);
    dlg->SG_Channels->cellClicked(5, 1);
    EXPECT_EQ(dlg->CurrentChannel, 5);
    EXPECT_FALSE(dlg->Btn_CopyName->isEnabled());
    EXPECT_FALSE(dlg->Btn_AssignDAQ->isEnabled());
    dlg->Btn_CopyName->click();
    dlg->SetChannelStyle(3);
    dlg->SetChannelColour(tColor(4));
    dlg->SG_Channels->cellDoubleClicked(5, 5);
    EXPECT_FALSE(dlg->Pop_ChnlCurveStyle->isVisible());
    // "Copy Name" on channel 1 fills it and stays there: the next row, channel 2, is not shown.
    dlg->SG_Channels->cellClicked(1, 1);
    if (dlg->LB_Variables->count() >= 2) {
      dlg->LB_Variables->setCurrentRow(0);
      dlg->Btn_CopyName->click();
      EXPECT_EQ(dlg->CurrentChannel, 1);
      EXPECT_EQ(dlg->LB_Variables->currentRow(), 0);
    }
    // A refused cell is told before the style popup's choice fills the grid again (it was wiped
    // without a word), and shows the channel's value.
    dialogs.asked.clear();
    const QString minBefore = dlg->SG_Channels->item(0, 2)->text();
    dlg->SG_Channels->item(0, 2)->setText("12abc");
    dlg->SG_Channels->cellDoubleClicked(0, 5);
    EXPECT_FALSE(dlg->Pop_ChnlCurveStyle->isVisible());
    EXPECT_EQ(dlg->SG_Channels->item(0, 2)->text(), minBefore);
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_NE(dialogs.asked.back().text.find("Channel 0 min value: \"12abc\""), std::string::npos) << dialogs.asked.back().text;
    // Typed into channel 1, then channel 2 shown: the typing stays, and channel 2's row is open.
    dlg->SG_Channels->item(1, 1)->setText("TypedSrc");
    dlg->UD_LastChnl->setValue(2);
    EXPECT_EQ(dlg->SG_Channels->item(1, 1)->text(), "TypedSrc");
    EXPECT_EQ(dlg->SG_Channels->item(2, 0)->text(), "2 *");
    EXPECT_EQ(editable(2), 5);
    EXPECT_EQ(dlg->SG_Channels->item(2, 1)->foreground(), dlg->SG_Channels->item(1, 1)->foreground());
    dlg->SG_Channels->item(2, 1)->setText("TypedRow2");
    ClickButton(w, "OK");
  });
  ASSERT_EQ(EditDiagramLine(0), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 0)->u.displ.format, "\\dia2(0,2,1,16,1)");
  std::vector<std::string> sources;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    const EEP_Command* l = APPL_GetPageLine(0, n);
    if (l->type == LINE_DISPLAY && std::strncmp(l->u.displ.format, "\\dia.ch", 7) == 0)
      sources.push_back(std::string(l->u.displ.format, 8) + "=" + l->u.displ.varName);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"\\dia.ch0=", "\\dia.ch1=TypedSrc", "\\dia.ch2=TypedRow2"}));
  // What the table holds for the channels the diagram does not show is what it held.
  for (int c = 3; c < DIA_CHANNELS; ++c) {
    EXPECT_EQ(std::memcmp(DiaChannels[c].source, before[c].source, sizeof before[c].source), 0) << c;
    EXPECT_EQ(DiaChannels[c].style, before[c].style) << c;
    EXPECT_EQ(DiaChannels[c].colour, before[c].colour) << c;
  }
  DiagramDialogExecute = nullptr;
}

TEST_F(ElementTabsWindow, DiagramDialogEditsTheGroupAndCancelRestoresTheChannels) {
  TDiagDlgForm* dlg = DiagramWithOneChannelOnPage0(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  int tabShown = -1;
  QString timebase;
  WhenModalShows([&](QWidget* w) {
    tabShown = dlg->Tabs->currentIndex();
    timebase = dlg->CB_Timebase->currentText();
    EXPECT_EQ(dlg->SG_Channels->item(1, 0)->text(), "1 *");
    EXPECT_EQ(dlg->SG_Channels->item(1, 3)->text(), "50");
    // Every heading of the channel grid is shown whole.
    const QFontMetrics heading(dlg->SG_Channels->horizontalHeader()->font());
    for (int col = 0; col < 6; ++col) {
      const QString title = dlg->SG_Channels->horizontalHeaderItem(col)->text();
      EXPECT_GE(dlg->SG_Channels->columnWidth(col), heading.horizontalAdvance(title)) << title.toStdString();
    }
    dlg->Ed_Persist->setText("50");
    dlg->SG_Channels->item(1, 5)->setText("line, dash 3");
    ClickButton(w, "OK");
  });
  ASSERT_EQ(EditDiagramLine(1), 1);
  EXPECT_EQ(tabShown, 1);   // the channel line preselects its channel
  EXPECT_EQ(timebase, "10 ms");
  // This terminal knows the newer main line: the size moves into the line's wp and hp.
  EXPECT_STREQ(APPL_GetPageLine(0, 0)->u.displ.format, "\\dia2(0,1,1,16,1,ps=50)");
  EXPECT_EQ(APPL_GetPageLine(0, 0)->u.displ.width, 200);
  EXPECT_EQ(APPL_GetPageLine(0, 0)->u.displ.height, 100);
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.format, "\\dia.ch1(37,0,1,0,50,0)");
  EXPECT_FALSE(dlg->Img_Preview->pixmap().isNull());
  // Cancel: the page and the shared channel table stay.
  uint8_t style = DiaChannels[1].style;
  WhenModalShows([&](QWidget* w) {
    dlg->SG_Channels->item(1, 5)->setText("dots");
    ClickButton(w, "Apply");
    ClickButton(w, "Cancel");
  });
  EXPECT_EQ(EditDiagramLine(0), 0);
  EXPECT_EQ(DiaChannels[1].style, style);
  EXPECT_STREQ(APPL_GetPageLine(0, 2)->u.displ.format, "\\dia.ch1(37,0,1,0,50,0)");
  DiagramDialogExecute = nullptr;
}

// A channel's line width at its edges: 1 and 6 are taken; 0, 7, 99999 and a text that is no number
// are refused in the open number dialog naming 1..6, and the channel keeps its style.
TEST_F(ElementTabsWindow, DiagramLineWidthKeptOrRefusedWithItsRange) {
  TDiagDlgForm* dlg = DiagramWithOneChannelOnPage0(tabs);
  DiagramDialogExecute = [dlg](DiagramStruct* d, int pre) { return dlg->Execute(d, pre); };
  QAction* widthItem = dlg->Pop_ChnlCurveStyle->findChild<QAction*>("Pop_ChnLineWidthPixels");
  ASSERT_NE(widthItem, nullptr);
  const struct {
    ScriptedDialogs::Answer typed;
    int width;   // 2: kept
  } cases[] = {{{IDOK, "", 1}, 1},  {{IDOK, "", 6}, 6},     {{IDOK, "", 0}, 2},
               {{IDOK, "", 7}, 2},  {{IDOK, "", 99999}, 2}, {{IDOK, "wide"}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.text + std::to_string(c.typed.number));
    dialogs.asked.clear();
    dialogs.numbers.push_back(c.typed);
    uint8_t before = 0, after = 0, others = 0;
    WhenModalShows([&](QWidget* w) {
      dlg->CurrentChannel = 1;
      dlg->WorkChannels[1].style = 0x11;   // lines, 2 pixels
      before = dlg->WorkChannels[0].style;
      widthItem->trigger();
      after = dlg->WorkChannels[1].style;
      others = dlg->WorkChannels[0].style;
      ClickButton(w, "Cancel");
    });
    EditDiagramLine(0);
    EXPECT_EQ(after, uint8_t(0x01 + 16 * (c.width - 1)));
    EXPECT_EQ(others, before);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const auto& refusals = dialogs.asked[0].refusals;
    ASSERT_EQ(refusals.size(), c.width == 2 ? 1u : 0u);
    if (c.width == 2)
      EXPECT_NE(refusals[0].find("enter a whole number in 1..6, or Cancel to keep 2."), std::string::npos)
          << refusals[0];
  }
  DiagramDialogExecute = nullptr;
}

}  // namespace
