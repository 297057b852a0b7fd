/*
 * Drives the message boxes, edit, list and wait dialogs and the splash screen as a user would. A
 * modal call blocks until the dialog closes, so each such test first hands WhenModalShows a
 * callback that reads the open dialog and presses its buttons, and only then makes the call and
 * compares the result. Dialogs reached through a global pointer need that pointer set beforehand,
 * and it is cleared before the local form goes away. Language and help counter are shared by the
 * process, so tests set the language back to 1 and compare the counter with its earlier value.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/msg_box_with_checkmark.h"
#include "shell/gui/please_wait_form.h"
#include "shell/gui/splash_screen.h"
#include "shell/gui_thread.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/string_edit.h"
#include "shell/translation.h"

TEST(MessageBoxes, EveryTypeReturnsThePressedButton) {
  MsgBoxWindow_Install();
  // Each case is a button style, the caption of the button to press and the result the caller must
  // get. Style 547 appears three times because it offers Yes, No and Cancel, and each is pressed
  // once.
  struct Case {
    int style;
    const char* click;
    int expected;
  } cases[] = {{MB_OK, "OK", IDOK},
               {MB_OKCANCEL, "Cancel", IDCANCEL},
               {MB_ABORTRETRYIGNORE, "Retry", IDRETRY},
               {MB_ABORTRETRYIGNORE, "Ignore", IDIGNORE},
               {547, "Yes", IDYES},
               {547, "No", IDNO},
               {547, "Cancel", IDCANCEL},
               {MB_YESNO | MB_ICONWARNING, "No", IDNO},
               {MB_RETRYCANCEL, "Retry", IDRETRY},
               {MB_CANCELTRYCONTINUE, "Continue", IDCONTINUE},
               {MB_CANCELTRYCONTINUE, "Try Again", IDTRYAGAIN}};
  for (const Case& c : cases) {
    QString caption;
    WhenModalShows([&](QWidget* box) {
      // The title is read before the click, as the click ends the box. The null caption passed
      // below must give the program's own title.
      caption = box->windowTitle();
      ClickButton(box, c.click);
    });
    EXPECT_EQ(ShowMsgBox("Question?", nullptr, c.style), c.expected) << c.style << " " << c.click;
    EXPECT_EQ(caption, "CAN Vistrel");
  }
}

// A worker's box shows on the GUI thread: one that only tells lets the worker go on at once, a
// question holds it until the user pressed a button and gives it that button.
TEST(MessageBoxes, AWorkersBoxShowsOnTheGuiThreadAndAQuestionGetsTheButtonPressed) {
  MsgBoxWindow_Install();
  struct Case {
    bool system;   // ShowSystemMsgBox, else ShowMsgBox
    int style;
    const char* click;
    int expected;
  } cases[] = {{false, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, "Yes", IDYES},
               {false, MB_YESNOCANCEL | MB_ICONQUESTION, "No", IDNO},
               {false, MB_YESNOCANCEL | MB_ICONQUESTION, "Cancel", IDCANCEL},
               {false, MB_OK, "OK", IDOK},
               {true, MB_YESNO | MB_ICONQUESTION, "No", IDNO},
               {true, MB_ICONWARNING, "OK", IDOK}};
  for (const Case& c : cases) {
    // -1 is none of the expected results, so it means that the worker has no answer yet. The
    // worker writes this value while the GUI thread reads it, hence the atomic; the plain flags
    // below are touched on the GUI thread only.
    std::atomic<int> answer{-1};
    std::atomic<bool> answeredBeforeClick{false};
    bool shown = false, onGuiThread = false;
    WhenModalShows([&](QWidget* box) {
      shown = true;
      onGuiThread = box->thread() == QThread::currentThread() && QThread::currentThread() == qApp->thread();
      // Taken before the click: for a question the worker must still be waiting, so the answer is
      // still -1; for a box that only tells, the worker already has its IDOK.
      answeredBeforeClick = answer != -1;
      ClickButton(box, c.click);
    });
    std::thread worker([&] {
      answer = c.system ? ShowSystemMsgBox("From a worker", "Worker", c.style)
                        : ShowMsgBox("From a worker", "Worker", c.style);
    });
    // The wait must come before the join. A question's worker returns only after this thread has
    // shown the box and taken the click, which could not happen while this thread is blocked in
    // join.
    EXPECT_TRUE(WaitUntil([&] { return shown && answer != -1; })) << c.style << " " << c.click;
    worker.join();
    EXPECT_TRUE(onGuiThread) << c.style;
    EXPECT_EQ(answer, c.expected) << c.style << " " << c.click;
    // Only a box that tells lets the worker go on before the user answered.
    EXPECT_EQ(answeredBeforeClick.load(), c.expected == IDOK) << c.style;
  }
}

// What workers hand the GUI thread runs there, each job once and in the order each worker gave.
TEST(MessageBoxes, WorkersJobsRunOnTheGuiThreadInTheirOrder) {
  MsgBoxWindow_Install();
  std::vector<int> ran[2];   // per worker, filled on the GUI thread only
  bool elsewhere = false;
  // The worker number and the index are copied into each job, because the job may run after the
  // loop has moved on or the worker has ended. The vectors and the flag are taken by reference, as
  // they live until the end of the test.
  auto post = [&](int w) {
    for (int i = 0; i < 200; ++i)
      GuiThread_Run([&, w, i] {
        elsewhere = elsewhere || QThread::currentThread() != qApp->thread();
        ran[w].push_back(i);
      });
  };
  std::thread first(post, 0), second(post, 1);
  EXPECT_TRUE(WaitUntil([&] { return ran[0].size() >= 200 && ran[1].size() >= 200; }));
  first.join();
  second.join();
  // One more round of events after both workers ended: a job run twice would now add an entry
  // beyond the 200 and fail the comparison.
  QCoreApplication::processEvents();
  std::vector<int> expected(200);
  // Comparing with 0 to 199 checks number and order at once for each worker. How the jobs of the
  // two workers mix is left open.
  for (int i = 0; i < 200; ++i) expected[size_t(i)] = i;
  EXPECT_EQ(ran[0], expected);
  EXPECT_EQ(ran[1], expected);
  EXPECT_FALSE(elsewhere);
}

TEST(MessageBoxes, DefaultButtonAndEscape) {
  MsgBoxWindow_Install();
  int defaultResult = 0;
  WhenModalShows([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    // The button carries the result it stands for in a property, so the default can be checked
    // without pressing it. Here it is Cancel, the same result that rejecting the box gives.
    defaultResult = box->defaultButton()->property("MsgBoxResult").toInt();
    box->reject();
  });
  EXPECT_EQ(ShowMsgBox("q", "c", 547), IDCANCEL);
  EXPECT_EQ(defaultResult, IDCANCEL);
}

TEST(MessageBoxes, ATranslationOfTheOpenWindowsLeavesTheBoxAsGiven) {
  MsgBoxWindow_Install();
  SetLanguage(49);
  QString text, button;
  WhenModalShows([&](QWidget* box) {
    TranslateAllForms();   // a language switch or the start-up's translation while the box shows
    // Text and button are read after the translation ran but before the box closes, so they show
    // what the user would see.
    text = static_cast<QMessageBox*>(box)->text();
    button = static_cast<QMessageBox*>(box)->buttons().value(0)->text();
    static_cast<QMessageBox*>(box)->accept();
  });
  ShowMsgBox("Stellen Sie bitte sicher, daß Ihr Terminal aktuelle Firmware enthält.", "Info", MB_OK);
  SetLanguage(1);
  // Brings windows that were translated to German above back to language 1.
  TranslateAllForms();
  EXPECT_EQ(text, "Stellen Sie bitte sicher, daß Ihr Terminal aktuelle Firmware enthält.");
  EXPECT_EQ(button, "OK");
}

TEST(MessageBoxes, HelpOpensTheTopicAndKeepsTheBoxOpen) {
  MsgBoxWindow_Install();
  int before = HelpTopicsRequested();
  bool stillOpen = false;
  WhenModalShows([&](QWidget* box) {
    ClickButton(box, "Help");
    // Lets pending events run first, so a close set off by the Help button would be noticed before
    // the visibility is read.
    QApplication::processEvents();
    stillOpen = box->isVisible();
    ClickButton(box, "OK");
  });
  // The last argument, 12, is the help topic, and the counter must rise by exactly one. Help
  // itself gives no result; the call returns only with the OK that follows.
  EXPECT_EQ(ShowMsgBox("text", "caption", MB_OK, 12), IDOK);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(HelpTopicsRequested(), before + 1);
}

TEST(CheckmarkBox, RemembersTheChoice) {
  TMsgBoxWithCheckmark window;
  MsgBoxWithCheckmark = &window;
  int remember = 0;
  WhenModalShows([&](QWidget* box) {
    auto* chk = box->findChild<QCheckBox*>("Chk_Remember");
    // The check box shows because the caller passed a place for the choice, and it starts
    // unchecked because that value is 0.
    EXPECT_TRUE(chk->isVisible());
    EXPECT_FALSE(chk->isChecked());
    chk->setChecked(true);
    ClickButton(box, "Cancel");
  });
  // Cancel returns 0, yet the check mark is still written back as 1: the choice is kept whichever
  // button closes the window.
  EXPECT_EQ(ShowMsgBoxWithCheckmark(nullptr, &remember, "no admin rights", 5), 0);
  EXPECT_EQ(remember, 1);
  EXPECT_EQ(window.windowTitle(), "CAN Vistrel");

  SetLanguage(49);
  QString caption;
  WhenModalShows([&](QWidget* box) {
    auto* chk = box->findChild<QCheckBox*>("Chk_Remember");
    caption = chk->text();
    // The value kept from the first call comes back in, so the box opens already checked.
    EXPECT_TRUE(chk->isChecked());
    ClickButton(box, "OK");
  });
  EXPECT_EQ(ShowMsgBoxWithCheckmark("c", &remember, "t", 5), 1);
  EXPECT_EQ(caption, "diese Meldung nicht erneut anzeigen");
  SetLanguage(1);

  bool hidden = false;
  WhenModalShows([&](QWidget* box) {
    hidden = !box->findChild<QCheckBox*>("Chk_Remember")->isVisible();
    ClickButton(box, "OK");
  });
  // Without a place to store the choice there is nothing to remember, so the check box is hidden.
  // Null caption and text are allowed too.
  EXPECT_EQ(ShowMsgBoxWithCheckmark("c", nullptr, nullptr, -1), 1);
  EXPECT_TRUE(hidden);
  MsgBoxWithCheckmark = nullptr;
}

// OK takes a number the dialog holds; anything else is refused in the open dialog, naming what it
// takes and that Cancel keeps the old value, and the text stays there, selected, to be corrected.
TEST(StringEditDialog, NumbersAndTexts) {
  TStringEditForm form;
  StringEditForm = &form;
  // A leading $ means hexadecimal, so $1a is 1 * 16 + 10 = 26. Eight digits are read as a 32-bit
  // pattern, which makes $FFFFFFFF -1, while $100000000 needs a 33rd bit and is refused. In
  // decimal, 2147483647 is the last value taken and 2147483648 is already outside.
  struct Case {
    const char* entry;
    int expected;        // when taken
    const char* refusal; // else: the dialog's words
  } cases[] = {
      {"$1a", 26, nullptr},
      {"-5", -5, nullptr},
      {" 17 ", 17, nullptr},
      {"2147483647", 2147483647, nullptr},
      {"-2147483648", INT32_MIN, nullptr},
      {"$FFFFFFFF", -1, nullptr},
      {"$", 0, "\"$\" is no number; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"12x", 0, "\"12x\" is no number; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"$1g", 0, "\"$1g\" is no number; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"abc", 0, "\"abc\" is no number; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"", 0, "Nothing was entered; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"99999999999", 0, "\"99999999999\" is outside -2147483648..2147483647; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"2147483648", 0, "\"2147483648\" is outside -2147483648..2147483647; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
      {"$100000000", 0, "\"$100000000\" is outside $0..$FFFFFFFF; enter a whole number in -2147483648..2147483647 or $0..$FFFFFFFF, or Cancel to keep $00FF."},
  };
  for (const Case& c : cases) {
    QString shown, refusal, kept, selected;
    bool open = false;
    int heightBefore = 0, heightRefused = 0;
    WhenModalShows([&](QWidget* box) {
      auto* edit = box->findChild<QLineEdit*>("Edit1");
      auto* label = box->findChild<QLabel*>("Lab_Refusal");
      shown = edit->text();
      heightBefore = box->height();
      EXPECT_FALSE(label->isVisible());
      edit->setText(c.entry);
      ClickButton(box, "OK");
      // A taken entry has closed the dialog at this point, so the rest of the callback is for
      // refusals only.
      if (!c.refusal) return;
      // The dialog grows to fit the refusal; the events are run so that the new height is there
      // when it is read.
      QApplication::processEvents();
      open = box->isVisible();
      refusal = label->isVisible() ? label->text() : QString();
      kept = edit->text();
      selected = edit->selectedText();
      heightRefused = box->height();
      ClickButton(box, "Cancel");
    });
    int result = 0;
    int got = EditNumberDialog("Number", "Enter", nullptr, 255, STREDIT_HEX, &result, -1);
    // With the hexadecimal option the old value 255 is offered as $ and four digits, and the
    // refusals name it in the same form.
    EXPECT_EQ(shown, "$00FF");
    if (c.refusal) {
      EXPECT_TRUE(open) << c.entry;
      EXPECT_EQ(refusal.toStdString(), c.refusal);
      EXPECT_EQ(kept, c.entry);
      // The refused text is selected as a whole so that typing replaces it; an empty entry leaves
      // nothing to select.
      EXPECT_EQ(selected, QString(c.entry).trimmed().isEmpty() ? QString() : QString(c.entry));
      EXPECT_GT(heightRefused, heightBefore) << "the refusal's lines are in view";
      // Cancel returns the old value, which could also be a value typed in, so the separate result
      // tells the caller which of the two happened.
      EXPECT_EQ(got, 255);
      EXPECT_EQ(result, IDCANCEL);
    } else {
      EXPECT_EQ(got, c.expected) << c.entry;
      EXPECT_EQ(result, IDOK);
    }
  }
  // A refusal, then a number: OK takes the corrected entry, and the next call opens without the refusal.
  WhenModalShows([](QWidget* box) {
    auto* edit = box->findChild<QLineEdit*>("Edit1");
    edit->setText("1e3");
    ClickButton(box, "OK");
    edit->setText("1000");
    ClickButton(box, "OK");
  });
  int result = 0;
  EXPECT_EQ(EditNumberDialog("Number", nullptr, nullptr, 7, 0, &result, -1), 1000);
  EXPECT_EQ(result, IDOK);
  // Starts as true, so the check below also fails if the callback never ran.
  bool refusalShown = true;
  WhenModalShows([&](QWidget* box) {
    refusalShown = box->findChild<QLabel*>("Lab_Refusal")->isVisible();
    ClickButton(box, "Cancel");
  });
  EXPECT_EQ(EditNumberDialog("Number", nullptr, nullptr, 7, 0, &result, -1), 7);
  EXPECT_FALSE(refusalShown);
  WhenModalShows([](QWidget* box) { ClickButton(box, "Cancel"); });
  EXPECT_EQ(EditNumberDialog("Number", nullptr, nullptr, 7, 0, &result, -1), 7);
  EXPECT_EQ(result, IDCANCEL);

  // A text longer than the caller's field is refused in the open dialog naming the length, never
  // cut after OK (a page name of 12 letters where 8 are held).
  char buffer[9] = {};
  QString refusal;
  WhenModalShows([&](QWidget* box) {
    box->findChild<QLineEdit*>("Edit1")->setText("ABCDEFGHIJ");
    ClickButton(box, "OK");
    refusal = box->isVisible() ? box->findChild<QLabel*>("Lab_Refusal")->text() : QString();
    box->findChild<QLineEdit*>("Edit1")->setText("ABCDEFGH");
    ClickButton(box, "OK");
  });
  EXPECT_EQ(EditStringDialog("Text", "l1", "l2", "old", 0, buffer, 8, -1), IDOK);
  EXPECT_TRUE(refusal.contains("10 characters are more than the 8")) << refusal.toStdString();
  EXPECT_STREQ(buffer, "ABCDEFGH");
  StringEditForm = nullptr;
}

// With the caller's range OK takes only a number in it, a hexadecimal one as the number it writes;
// anything else is refused in the open dialog naming that range, and Cancel keeps the old value.
TEST(StringEditDialog, NumberInTheCallersRange) {
  TStringEditForm form;
  StringEditForm = &form;
  const std::string takes = "; enter a whole number in 1..6, or Cancel to keep 2.";
  // $100000001 is 2^32 + 1; cut to 32 bits it would be 1 and seem to lie in 1..6, so its refusal
  // shows that the full number is compared. $FFFFFFFF is 4294967295 here and not -1, so even the
  // range from -1 refuses it, unlike the dialog without a range. In the last case the lower bound
  // lies above the upper one, so no entry can be taken.
  struct Case {
    const char* entry;
    int lo, hi;
    int expected;           // when taken
    std::string refusal;    // else: the dialog's words
  } cases[] = {
      {"1", 1, 6, 1, ""},
      {" 6", 1, 6, 6, ""},
      {"$6", 1, 6, 6, ""},
      {"0", 1, 6, 0, "\"0\" is outside 1..6" + takes},
      {"7", 1, 6, 0, "\"7\" is outside 1..6" + takes},
      {"-2147483648", 1, 6, 0, "\"-2147483648\" is outside 1..6" + takes},
      {"99999999999", 1, 6, 0, "\"99999999999\" is outside 1..6" + takes},
      {"$FFFFFFFF", 1, 6, 0, "\"$FFFFFFFF\" is outside 1..6" + takes},
      {"$100000001", 1, 6, 0, "\"$100000001\" is outside 1..6" + takes},
      {"2.5", 1, 6, 0, "\"2.5\" is no number" + takes},
      {"", 1, 6, 0, "Nothing was entered" + takes},
      {"-1", -1, INT32_MAX, -1, ""},
      {"$FFFFFFFF", -1, INT32_MAX, 0,
       "\"$FFFFFFFF\" is outside -1..2147483647; enter a whole number in -1..2147483647, or Cancel to keep 2."},
      {"1", 1, 0, 0, "No number can be taken here; Cancel keeps 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " in " + std::to_string(c.lo) + ".." + std::to_string(c.hi));
    QString refusal;
    bool open = false;
    WhenModalShows([&](QWidget* box) {
      box->findChild<QLineEdit*>("Edit1")->setText(c.entry);
      ClickButton(box, "OK");
      QApplication::processEvents();
      open = box->isVisible();
      if (!open) return;
      auto* label = box->findChild<QLabel*>("Lab_Refusal");
      refusal = label->isVisible() ? label->text() : QString();
      ClickButton(box, "Cancel");
    });
    int result = 0;
    const int got = EditNumberDialog("Number", "Enter", nullptr, 2, 0, &result, -1, c.lo, c.hi);
    // The dialog stays open exactly when the case expects a refusal; for a taken entry the refusal
    // text stays empty, like the one in the table.
    EXPECT_EQ(open, !c.refusal.empty());
    EXPECT_EQ(refusal.toStdString(), c.refusal);
    EXPECT_EQ(got, c.refusal.empty() ? c.expected : 2);
    EXPECT_EQ(result, c.refusal.empty() ? IDOK : IDCANCEL);
  }
  StringEditForm = nullptr;
}

TEST(ListDialog, SecondButtonAndSelection) {
  TListBoxF form;
  form.ListBox1->addItems({"one", "two"});
  QString second;
  WhenModalShows([&](QWidget* box) {
    second = box->findChild<QPushButton*>("Btn_Cancel")->text();
    // The caller's text replaces the caption of Btn_Cancel, and pressing it then answers IDYES
    // instead of IDCANCEL.
    ClickButton(box, "Delete");
  });
  EXPECT_EQ(form.Execute("Pick", "label", "Delete", -1, nullptr), IDYES);
  EXPECT_EQ(second, "Delete");
  // Escape never answers the second button's question.
  WhenModalShows([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(form.Execute("Pick", "label", "Delete", -1, nullptr), IDCANCEL);
  EXPECT_EQ(form.LastCaption, "Pick");
  SetLanguage(49);
  WhenModalShows([&](QWidget* box) {
    second = box->findChild<QPushButton*>("Btn_Cancel")->text();
    // Pressed by its object name, since the caption is now the translated one. With no text from
    // the caller the button is a plain Cancel again and returns IDCANCEL.
    box->findChild<QPushButton*>("Btn_Cancel")->click();
  });
  EXPECT_EQ(form.Execute("Pick", "", "", -1, nullptr), IDCANCEL);
  EXPECT_EQ(second, "Abbrechen");
  SetLanguage(1);
  // With no row selected the caller's own default comes back, here -1, and the text is empty.
  EXPECT_EQ(form.SelectedIndex(-1), -1);
  EXPECT_EQ(form.SelectedText(), "");
  form.ListBox1->setCurrentRow(1);
  EXPECT_EQ(form.SelectedIndex(-1), 1);
  EXPECT_EQ(form.SelectedText(), "two");

  // Static, so that the callback can write it without capturing anything.
  static int clicked = -1;
  form.ShowNonModal("Pick", "", "", -1, [](int index) {
    clicked = index;
    return 2;
  });
  EXPECT_TRUE(form.isVisible());
  form.ListBox1->setCurrentRow(0);
  // Selecting a row in code is not a click, so the click handler is called directly; it passes the
  // selected row, 0, to the callback.
  form.ListBox1Click();
  EXPECT_EQ(clicked, 0);
  EXPECT_EQ(form.RefocusTicks, 5);
  form.Btn_OK->click();
  EXPECT_FALSE(form.isVisible());
}

TEST(ComboDialog, DropDownAndSelectedText) {
  TComboBoxF form;
  form.ComboBox1->addItem("only");
  // Starts as true so that the expected false must come from the dialog, which has a single item
  // and so does not want its list dropped down.
  bool wanted = true;
  WhenModalShows([&](QWidget* box) {
    wanted = static_cast<TComboBoxF*>(box)->DropDownWanted();
    ClickButton(box, "OK");
  });
  EXPECT_EQ(form.Execute("Pick", "label", "below\r\ntwo lines", "", -1, nullptr), IDOK);
  EXPECT_FALSE(wanted);
  // The line break of the caller's text is reduced from two characters to the one that the label
  // shows.
  EXPECT_EQ(form.TextBelow->text(), "below\ntwo lines");
  EXPECT_EQ(form.SelectedText("dflt"), "only");
  // With no item left, SelectedText falls back to the default it was given.
  form.ComboBox1->clear();
  EXPECT_EQ(form.SelectedText("dflt"), "dflt");
}

TEST(CheckListAndMemo, Results) {
  // Has to run before the window is set below: the call then returns 0 at once, which differs from
  // IDOK, instead of blocking.
  EXPECT_EQ(ShowMemoDialog(nullptr, -1), 0);   // no window yet
  TMemoEditForm memo;
  MemoEditForm = &memo;
  QString ok;
  WhenModalShows([&](QWidget* box) {
    ok = box->findChild<QPushButton*>("Btn_Ok")->text();
    box->findChild<QPushButton*>("Btn_Ok")->click();
  });
  EXPECT_EQ(ShowMemoDialog(nullptr, -1), IDOK);
  EXPECT_EQ(ok, "Ok");
  MemoEditForm = nullptr;

  TCheckListF list;
  // Constructing the item with the list as parent adds it there and gives the list ownership, so
  // the test does not delete it.
  auto* item = new QListWidgetItem("option", list.CheckListBox);
  item->setCheckState(Qt::Unchecked);
  WhenModalShows([&](QWidget* box) {
    item->setCheckState(Qt::Checked);
    ClickButton(box, "OK");
  });
  EXPECT_EQ(list.Execute("Options", "", -1), IDOK);
  EXPECT_EQ(item->checkState(), Qt::Checked);
}

TEST(PleaseWaitWindow, AppliesRequestsOnTheGuiThread) {
  PleaseWait_Update();   // no window yet: nothing happens
  // Made with new so that its end can be tested as well: deleting it must clear the global pointer
  // and the flag that says a window exists.
  auto* form = new TPleaseWaitF;
  PleaseWaitF = form;
  // Show, the line setters and Hide only leave a request; the window changes when
  // PleaseWait_Update or ApplyRequests runs on the GUI thread.
  PleaseWait_Show(PLEASEWAIT_OPT_STOP_BUTTON, "Loading", "first", "second");
  PleaseWait_Update();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Loading");
  EXPECT_EQ(form->Label2->text(), "second");
  EXPECT_TRUE(form->Btn_Stop->isVisible());
  PleaseWait_SetLine2("%s", "");
  PleaseWait_SetLine3("third");
  form->ApplyRequests();
  EXPECT_EQ(form->Label2->text(), "second");
  EXPECT_EQ(form->Label3->text(), "third");
  // The button itself only raises a flag, which the running work can read; the window goes away
  // later through Hide.
  form->Btn_Stop->click();
  EXPECT_EQ(PleaseWait_StopRequested.load(), 1);
  PleaseWait_Hide();
  form->ApplyRequests();
  EXPECT_FALSE(form->isVisible());
  delete form;
  EXPECT_EQ(PleaseWaitF, nullptr);
  EXPECT_EQ(PleaseWait_WindowExists.load(), 0);
}

TEST(Splash, LinesAreCutTo80Characters) {
  SplashScreen_Init();
  std::string longLine(120, 'x');
  SplashScreen_SetTexts(longLine.c_str(), nullptr);
  EXPECT_EQ(std::string(SplashScreen_Line(0)), std::string(80, 'x'));
  // A null leaves its line as it was: the first keeps its 80 characters while the second is set.
  SplashScreen_SetTexts(nullptr, "two");
  EXPECT_EQ(std::string(SplashScreen_Line(0)).size(), 80u);
  EXPECT_STREQ(SplashScreen_Line(1), "two");
  SplashScreen_Hide();
  EXPECT_FALSE(SplashScreen_IsShown());
  SplashScreen_Destroy();
}
