// The editor dialogs opened on a value: a control is changed and the text or setting they give back
// is checked. With VISTREL_DIALOG_SHOTS set to a folder, each dialog is also saved as a picture in
// English and German for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "gui_test_support.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/new_event_dialog.h"
#include "shell/gui/new_reaction_dlg.h"
#include "shell/gui/nr_pag_form.h"
#include "shell/gui/target_select_form.h"
#include "shell/gui/user_can_form.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/script/script_symbols.h"

// How long a window may take to show, to become active or to draw, before the test gives up: only a
// guard against a hang, far beyond what a loaded machine needs (the default of five seconds is not).
constexpr int kWindowWaitMs = 120000;

namespace {

// Sets the current row and the selection, as the tests read both back. row must exist: item(row)
// is null outside the list and is used at once.
void SelectListRow(QListWidget* list, int row) {
  list->setCurrentRow(row);
  list->item(row)->setSelected(true);
}

// Runs action on the next modal window other than current (a box opened from inside a dialog).
void WhenAnotherModalShows(QWidget* current, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, current, action] {
    QWidget* w = QApplication::activeModalWidget();
    // A tick that finds no modal window, the outer dialog still in front, or a box not yet on
    // screen does nothing; the next one, 10 ms later, looks again.
    if (!w || w == current || !w->isVisible()) return;
    // Stopped before action runs, since action may spin an event loop in which the timer would
    // fire again. deleteLater keeps this handler and its captures alive until it has returned.
    timer->stop();
    timer->deleteLater();
    action(w);
  });
  timer->start();
}

// Writes into the application's own table, which outlives the test, so a name stays until it is
// overwritten. snprintf cuts a name too long for the field and still ends it with a zero.
void NameVariable(int n, const char* name) { snprintf(VAR_GetDef(n)->name, sizeof VAR_GetDef(n)->name, "%s", name); }
void NamePage(int n, const char* name) {
  snprintf(APPL_GetPage(n)->header.name, sizeof APPL_GetPage(n)->header.name, "%s", name);
}

// exec blocks in its own event loop, so the work on the dialog is queued before it and runs inside
// it. Three Adds build one text joined by " || ": key event row 1 with key row 0 gives kd0, timer
// row 2 gives t2, operator row 5 gives >= between the two arguments.
TEST(EditorDialogs, EventDefinitionIsAssembledFromTheTabs) {
  NameVariable(0, "speed");
  TerminalConstants.max_event_string_length = 128;
  TNewEventDialog d;
  d.ED_EventString->setText("");
  WhenModalShows([&](QWidget*) {
    d.PageControl1->setCurrentWidget(d.TS_Key);
    SelectListRow(d.LB_KeyEvents, 1);
    SelectListRow(d.LB_KeyNames, 0);
    d.Btn_Add->click();
    d.PageControl1->setCurrentWidget(d.TS_Timer);
    SelectListRow(d.LB_TimerEvents, 2);
    d.Btn_Add->click();
    d.PageControl1->setCurrentWidget(d.TS_Compare);
    // Entry 0 stands for no variable, so the combo index is one above the variable's number:
    // variable 0 is entry 1.
    d.CB_VarNames->setCurrentIndex(0);
    EXPECT_EQ(d.ED_Arg1->text(), "--none--");
    d.CB_VarNames->setCurrentIndex(1);
    SelectListRow(d.LB_CompareOperators, 5);
    d.ED_Arg2->setText("100");
    d.Btn_Add->click();
    EXPECT_EQ(d.Mem_InfoBox->toPlainText(), "A new event has been appended.");
    d.Btn_OK->click();
  });
  ASSERT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(d.ED_EventString->text(), "kd0 || t2 || (speed>=100)");

  // The way back: a definition already in the field must open the dialog on its own tab and row.
  // For kd12 that is key event row 1 and the key named F13, as the number counts from 0; pe
  // selects no key at all.
  struct Case {
    const char* definition;
    QWidget* tab;
    int item;
    QListWidget* list;
  } cases[] = {{"kd12", d.TS_Key, 1, d.LB_KeyEvents}, {"pe", d.TS_Other, 0, d.LB_OtherEvents}};
  for (const Case& c : cases) {
    d.ED_EventString->setText(c.definition);
    WhenModalShows([&](QWidget*) {
      EXPECT_EQ(d.PageControl1->currentWidget(), c.tab) << c.definition;
      EXPECT_EQ(d.LB_KeyNames->selectedItems().size(), c.list == d.LB_KeyEvents ? 1 : 0);
      if (c.list == d.LB_KeyEvents) {
        EXPECT_EQ(d.LB_KeyNames->selectedItems().first()->text(), "F13");
      }
      ASSERT_EQ(c.list->selectedItems().size(), 1);
      EXPECT_EQ(c.list->row(c.list->selectedItems().first()), c.item);
      // The blank key item has no event type.
      d.PageControl1->setCurrentWidget(d.TS_Key);
      SelectListRow(d.LB_KeyEvents, 3);
      SelectListRow(d.LB_KeyNames, 0);
      d.Btn_Add->click();
      EXPECT_EQ(d.Mem_InfoBox->toPlainText(),
                "You must select a key-event-type from the list before clicking 'ADD'.");
      d.Btn_Cancel->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_EQ(d.ED_EventString->text(), c.definition);
  }
  VAR_GetDef(0)->name[0] = 0;
}

TEST(EditorDialogs, EventReactionPageSwitchAndScriptCall) {
  APPL_GeneralSettings().nr_display_pages = 2;
  NamePage(0, "Main");
  NamePage(1, "Setup");
  ScriptResetSymbols();
  ScriptAddSymbol(nullptr, "init", 0, 0, 1, SSF_PROC);
  ScriptSymbol* s = ScriptAddSymbol(nullptr, "setLevel", 0, 0, 2, SSF_PROC);
  // The parameter types decide the arguments written after the name: type 1 becomes 0 and type 2
  // becomes 0.0, hence setLevel( 0, 0.0 ) below. init, left without parameters, gets no brackets.
  s->paramCount = 2, s->paramTypes[0] = 1, s->paramTypes[1] = 2;
  TerminalConstants.max_reaction_string_length = 40;

  TNewReactionDlg d;
  d.ED_ReactionString->setText("g\"Main\"");
  WhenModalShows([&](QWidget*) {
    EXPECT_EQ(TerminalConstants.max_reaction_string_length, 128);
    EXPECT_EQ(d.PageControl1->currentWidget(), d.TS_PageSwitch);
    EXPECT_EQ(d.CB_PageNames->currentText(), "Main");
    EXPECT_EQ(d.LB_SwitchCommands->currentRow(), 0);
    // Row 2 extends the page switch already in the field instead of replacing it: g"Main" becomes
    // g"Main":r.
    SelectListRow(d.LB_SwitchCommands, 2);
    d.Btn_Add->click();
    d.Btn_OK->click();
  });
  ASSERT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(d.ED_ReactionString->text(), "g\"Main\":r");

  d.ED_ReactionString->setText("script.set");
  WhenModalShows([&](QWidget*) {
    EXPECT_EQ(d.PageControl1->currentWidget(), d.TS_Script);
    ASSERT_EQ(d.LB_ScriptProcsAndFunctions->selectedItems().size(), 1);
    EXPECT_EQ(d.LB_ScriptProcsAndFunctions->selectedItems().first()->text(), "setLevel");
    QListWidgetItem* init = d.LB_ScriptProcsAndFunctions->item(0);
    // Calling the signal stands in for a mouse click on the item. The field changes at once,
    // before OK, and a second click replaces the first procedure's call instead of adding to it.
    d.LB_ScriptProcsAndFunctions->itemClicked(init);
    EXPECT_EQ(d.ED_ReactionString->text(), "script.init");
    d.LB_ScriptProcsAndFunctions->itemClicked(d.LB_ScriptProcsAndFunctions->item(1));
    d.Btn_OK->click();
  });
  ASSERT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(d.ED_ReactionString->text(), "script.setLevel( 0, 0.0 )");
  ScriptResetSymbols();
}

// The settings start with values the form does not offer, and OK treats them differently: baud
// rate 667 has no entry, shows as no choice and is kept; canSjw 7 falls back to 1 and is stored
// so; the FD rates become 0 because their boxes are disabled.
TEST(EditorDialogs, CanBusParametersWrittenOnOk) {
  char* profile = APPL_HardwareProfileName();
  const std::string savedProfile = profile;
  snprintf(profile, 41, "LUMORA_4_Landscape");   // no CAN FD port
  TerminalConstants.CAN_FD_support = 0;
  UserSettingsRec& u = APPL_UserSettings();
  u.canBaud[0] = 667, u.canSjw[0] = 7, u.canSam[0] = 87;
  for (int b = 0; b < 4; ++b) u.canFdRate[b] = 2000;
  // On OK, 7 becomes 6 because the activate box clears the lowest bit, and 0x43 becomes 3 because
  // choosing entry 3 for bus 3 drops the 0x40. Bus 4 is not touched and keeps its 3.
  u.canFlags[0] = 7, u.canFlags[2] = 0x43, u.canFlags[3] = 3;

  TUserCANform f;
  WhenModalShows([&](QWidget*) {
    EXPECT_EQ(f.CB_CAN1_Baudrate->currentIndex(), -1);
    EXPECT_EQ(f.CB_CAN1_SJW->currentText(), "1");
    EXPECT_EQ(f.CB_CAN1_SamplePoint->currentText(), "87");
    for (QComboBox* fd : {f.Combo_CAN1_FD, f.Combo_CAN2_FD, f.Combo_CAN3_FD, f.Combo_CAN4_FD}) {
      EXPECT_FALSE(fd->isEnabled());
      EXPECT_EQ(fd->currentText(), "disabled");
    }
    EXPECT_EQ(f.CB_CAN3_AssignedTo->currentIndex(), 0);
    EXPECT_EQ(f.CB_CAN4_AssignedTo->currentIndex(), 0);   // no CAN FD on bus 4: CAN-via-UDP
    EXPECT_TRUE(f.Chk_CAN3_TxEnable->isChecked());
    // isHidden tells whether the panel itself was hidden; isVisible would also be false on a tab
    // page that is not in front.
    EXPECT_TRUE(f.Pnl_CAN3->isHidden());
    f.CB_CAN3_AssignedTo->setCurrentIndex(3);
    EXPECT_FALSE(f.Pnl_CAN3->isHidden());
    f.Chk_CAN1_ActivateFlagsInConfig->click();
    EXPECT_FALSE(f.Chk_CAN1_Terminator->isEnabled());
    f.Btn_OK->click();
  });
  ASSERT_EQ(f.Execute(), QDialog::Accepted);
  EXPECT_EQ(u.canBaud[0], 667);
  EXPECT_EQ(u.canSjw[0], 1);
  EXPECT_EQ(u.canSam[0], 87);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(u.canFdRate[b], 0);
  EXPECT_EQ(u.canFlags[0], 6u);   // activate cleared; the other two boxes keep their marks
  EXPECT_EQ(u.canFlags[2], 3u);
  EXPECT_EQ(u.canFlags[3], 3u);   // shown as it is (CAN-via-UDP, transmit) and left: kept as it was
  snprintf(profile, 41, "%s", savedProfile.c_str());
}

TEST(EditorDialogs, MemoryDistributionRefusesLessThanNothing) {
  MsgBoxWindow_Install();
  // No page or text line in use, as in a new application: the dialog then asks nothing about them.
  APPL_ClearPages();
  APPL_ClearTextLines();
  const TerminalConstantsRec saved = TerminalConstants;
  TerminalConstants.icons_shared = 1;
  TerminalConstants.max_display_pages_without_specials = 100;
  TerminalConstants.max_nr_of_text_lines = 500;
  // One page costs 1000, so giving up one page in the form must raise the icon memory shown by
  // exactly 1000, while going up to 100 pages drives it below zero.
  TerminalConstants.sizeof_eep_page = 1000;
  TerminalConstants.sizeof_eep_text_line = 10;
  TerminalConstants.max_icon_memory_size = 0;
  APPL_GeneralSettings().nr_display_pages = 50;
  APPL_GeneralSettings().nr_text_lines = 10;

  TNrPagForm f;
  QString boxText;
  WhenModalShows([&](QWidget* form) {
    const int shown = f.Ed_IconMemory->text().toInt();
    f.Ed_NrDisplayPages->setText("49");
    EXPECT_EQ(f.Ed_IconMemory->text().toInt(), shown + 1000);
    f.Ed_NrDisplayPages->setText("100");
    EXPECT_LT(f.Ed_IconMemory->text().toInt(), 0);
    // Queued before the click, because click does not return until the message box it opens is
    // closed. form is passed so that the dialog itself is not taken for that box.
    WhenAnotherModalShows(form, [&](QWidget* box) {
      // qt_msgbox_label is the name Qt gives the text label of a QMessageBox. The text is copied
      // while the box still exists.
      boxText = box->findChild<QObject*>("qt_msgbox_label")->property("text").toString();
      ClickButton(box, "OK");
    });
    f.Btn_OK->click();
    // A refused OK leaves the dialog open, so the same run can correct the number to 40 and be
    // accepted.
    EXPECT_TRUE(f.isVisible());
    f.Ed_NrDisplayPages->setText("40");
    f.Btn_OK->click();
  });
  ASSERT_EQ(f.exec(), QDialog::Accepted);
  EXPECT_EQ(boxText, "You cannot use these settings ! Reduce the number of pages or the number of text lines.");
  f.ApplyToSettings(false);
  EXPECT_EQ(APPL_GeneralSettings().nr_display_pages, 40);
  TerminalConstants = saved;
}

// The up-down arrows beside the two numbers take no keyboard focus: Tab goes from one number to the
// next, and what is typed there lands in that field, never in the arrows, which would keep only what
// their range allows and write it into the field beside them.
TEST(EditorDialogs, MemoryDistributionTabGoesFromNumberToNumber) {
  const TerminalConstantsRec saved = TerminalConstants;
  TerminalConstants.max_display_pages_without_specials = 256;
  TerminalConstants.max_nr_of_text_lines = 4096;
  APPL_GeneralSettings().nr_display_pages = 4;
  APPL_GeneralSettings().nr_text_lines = 8;
  TNrPagForm f;
  f.show();
  f.activateWindow();
  // Without an active window Qt reports no focus widget, and most keys below are sent to whichever
  // widget has the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f, kWindowWaitMs));
  f.Ed_NrDisplayPages->setFocus();
  f.Ed_NrDisplayPages->selectAll();
  // Both typed numbers lie above their limits, 9999 against 256 and 99999 against 4096: had the
  // arrows taken the keys, a clipped value would stand in the field.
  QTest::keyClicks(f.Ed_NrDisplayPages, "9999");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.Ed_NrTextLines);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "99999");
  EXPECT_EQ(f.Ed_NrDisplayPages->text(), "9999");
  EXPECT_EQ(f.Ed_NrTextLines->text(), "99999");
  f.hide();
  TerminalConstants = saved;
}

TEST(EditorDialogs, TargetProfilesAndCommandPort) {
  char hardware[41] = "lumora_5_landscape", software[41] = "unknown";
  WhenModalShows([&](QWidget* w) { ClickButton(w, "OK"); });
  EXPECT_EQ(SelectTargetProfiles(hardware, software), 1);
  EXPECT_STREQ(hardware, "LUMORA_5_Landscape");
  EXPECT_STREQ(software, "unknown");

  // The bit rate 667 shows as 666 here and OK stores 666, whereas the CAN bus form keeps 667. A
  // serial number of -1 means none and shows as an empty field.
  int32_t bitRate = 667, rx = 0x7F0, tx = 0x7F0, serial = -1;
  int nested = -1;
  WhenModalShows([&](QWidget*) {
    TCanBaudAnd2IdDlg* d = CanBaudAnd2IdDlg;
    EXPECT_EQ(d->CB_CanBaudrate->currentText(), "666");
    EXPECT_EQ(d->Ed_RxCanId->text(), "0x7F0");
    EXPECT_EQ(d->Ed_SerialNr->text(), "");
    EXPECT_EQ(d->windowTitle(), "Select CAN baudrate and -identifiers");
    // While the dialog is open a second call must return 0 without needing any of its arguments,
    // all null here.
    nested = ConfigureCanCommandPort(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
    d->Ed_RxCanId->setText("$7F0");
    d->Ed_TxCanId->setText("0x7F1");
    d->Btn_OK->click();
  });
  EXPECT_EQ(ConfigureCanCommandPort(nullptr, "line 1", nullptr, nullptr, nullptr, nullptr, &bitRate, &rx, &tx, &serial), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(bitRate, 666);
  EXPECT_EQ(rx, 0x7F0);
  EXPECT_EQ(tx, 0x7F1);
  EXPECT_EQ(serial, -1);   // the field left empty: still none, as it was
  EXPECT_EQ(CanBaudAnd2IdDlg, nullptr);

  // With equal receive and transmit identifiers the call gives 0 even though OK is pressed.
  tx = 0x7F0;
  WhenModalShows([&](QWidget*) { CanBaudAnd2IdDlg->Btn_OK->click(); });
  EXPECT_EQ(ConfigureCanCommandPort("Equal", nullptr, nullptr, nullptr, nullptr, nullptr, &bitRate, &rx, &tx, &serial), 0);
  delete TargetSelectForm;   // made on first use, as the tool's other windows are
  TargetSelectForm = nullptr;
}

// Pictures for review, only on request.
TEST(EditorDialogs, PicturesInEnglishAndGerman) {
  const char* folder = getenv("VISTREL_DIALOG_SHOTS");
  if (!folder) GTEST_SKIP() << "VISTREL_DIALOG_SHOTS not set";
  APPL_GeneralSettings().nr_display_pages = 2;
  NamePage(0, "Main");
  NamePage(1, "Setup");
  ScriptResetSymbols();
  ScriptAddSymbol(nullptr, "init", 0, 0, 1, SSF_PROC);
  UserSettingsRec& u = APPL_UserSettings();
  for (int b = 0; b < 4; ++b) u.canBaud[b] = 250, u.canSam[b] = 80, u.canSjw[b] = 1, u.canFlags[b] = 3;
  APPL_GeneralSettings().nr_text_lines = 100;
  // 1 is English and 49 German. The dialogs are built inside the loop, after the language is set,
  // so the German pass does not inherit widgets from the English one.
  for (int language : {1, 49}) {
    SetLanguage(language);
    const char* suffix = language == 49 ? "de" : "en";
    TNewEventDialog e;
    e.ED_EventString->setText("kd0 || t2");
    TNewReactionDlg r;
    r.ED_ReactionString->setText("script.init");
    TUserCANform c;
    TNrPagForm m;
    TTargetSelectForm t;
    TCanBaudAnd2IdDlg p;
    p.Label1->setText("Transfer to the terminal over CAN");
    p.Label2->setText("with these settings of its command port:");
    p.IdInfo1->setText("terminal receives");
    p.IdInfo2->setText("terminal sends");
    p.CB_CanBaudrate->setCurrentIndex(4);
    p.Ed_RxCanId->setText("0x7F0");
    p.Ed_TxCanId->setText("0x7F1");
    p.Lab_BottomLine->setText(TranslateString("You may have to enter TRANSFER MODE on the terminal manually !"));
    struct Shot {
      QWidget* w;
      const char* name;
    } shots[] = {{&e, "event"}, {&r, "reaction"}, {&c, "canbus"}, {&m, "memory"}, {&t, "target"}, {&p, "cmdport"}};
    for (const Shot& s : shots) {
      if (language == 49) TranslateForm(s.w);
      s.w->show();
      // Pending layout and paint events are handled before the picture is taken, which is then
      // saved under dialog and language, such as event_de.png.
      QApplication::processEvents();
      s.w->grab().save(QString("%1/%2_%3.png").arg(folder, s.name, suffix));
      s.w->hide();
    }
  }
  SetLanguage(1);
  ScriptResetSymbols();
}

}  // namespace
