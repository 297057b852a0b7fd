// The mouse wheel over the tool's scrolling panels (the display line's properties above all): a
// choice or number box the pointer passes while the user scrolls keeps its value, and the panel
// scrolls; a box the user clicked into takes the wheel as before. The boxes are found from the
// widget tree of every tab and page of the main window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <set>

#include "platform/clock.h"
#include "gui_test_support.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"

namespace {

void Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

bool InScrollArea(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (qobject_cast<const QScrollArea*>(p)) return true;
  return false;
}

QString ValueOf(QWidget* box) {
  if (auto* c = qobject_cast<QComboBox*>(box)) return QString::number(c->currentIndex()) + " " + c->currentText();
  return static_cast<QAbstractSpinBox*>(box)->text();
}

// The wheel turned over the box's middle as the window system brings it: to the window, which hands
// it to the widget under the pointer (that may take the focus first) and on to its parents.
void Wheel(QWidget* box, int steps) {
  QWidget* window = box->window();
  const QPoint global = box->mapToGlobal(box->rect().center());
  QWheelEvent e(QPointF(window->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::sendEvent(window->windowHandle(), &e);
  QApplication::processEvents();
}

// Every state of the main window a user scrolls a panel in: each tab, each page of the tab widgets
// on it, with the first line of its grids selected (a line's panel shows for it).
void ForEachPage(const std::function<void()>& check) {
  QTabWidget* main = MainForm->PC_Main;
  for (int i = 0; i < main->count(); ++i) {
    main->setCurrentIndex(i);
    Ticks(1);
    check();
    for (QTabWidget* t : main->widget(i)->findChildren<QTabWidget*>())
      for (int j = 0; j < t->count(); ++j) {
        if (!t->isVisible() || !t->isTabEnabled(j)) continue;
        t->setCurrentIndex(j);
        for (QAbstractItemView* v : t->widget(j)->findChildren<QAbstractItemView*>())
          if (v->isVisible() && v->model() && v->model()->rowCount() > 0 && !v->currentIndex().isValid())
            v->setCurrentIndex(v->model()->index(0, 0));
        Ticks(1);
        check();
      }
  }
}

}  // namespace

TEST(PanelWheel, ABoxInAScrollingPanelTakesTheWheelOnlyWhenClickedInto) {
  UseTemporaryUserFolders("panel_wheel");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->resize(1000, 700);
  MainForm->show();
  Ticks(6);   // the start-up: the demo loaded and its first page shown
  std::set<QWidget*> tried;
  QStringList changed;
  int taken = 0;   // boxes that took the wheel once clicked into
  ForEachPage([&] {
    for (QWidget* box : MainForm->findChildren<QWidget*>()) {
      if (!(qobject_cast<QComboBox*>(box) || qobject_cast<QAbstractSpinBox*>(box)) || tried.count(box) ||
          !box->isVisible() || !box->isEnabled() || !InScrollArea(box))
        continue;
      tried.insert(box);
      const QString name = box->objectName().isEmpty() ? box->metaObject()->className() : box->objectName();
      // The wheel passing over it would give it the focus first, and then its value to the wheel.
      if ((box->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) changed << name + ": takes the focus by the wheel";
      MainForm->activateWindow();   // (the emulator's window may have been the active one)
      EXPECT_TRUE(QTest::qWaitForWindowActive(MainForm));
      MainForm->PC_Main->setFocus();
      const QString before = ValueOf(box);
      Wheel(box, 1);
      Wheel(box, -1);
      Wheel(box, 1);
      if (ValueOf(box) != before) changed << name + ": \"" + before + "\" -> \"" + ValueOf(box) + "\"";
      // Clicked into, a box takes the wheel (one that can step at all).
      auto* combo = qobject_cast<QComboBox*>(box);
      if (combo && combo->count() > 1 && box->focusPolicy() != Qt::NoFocus) {
        box->setFocus(Qt::MouseFocusReason);
        const QString focused = ValueOf(box);
        Wheel(box, combo->currentIndex() + 1 < combo->count() ? 1 : -1);
        // (a box may put its value back by itself: the line type of a line asks first)
        if (ValueOf(box) != focused) ++taken;
        Wheel(box, combo->currentIndex() > 0 ? -1 : 1);   // (back, so that the page stays as it was)
        MainForm->PC_Main->setFocus();
      }
    }
  });
  EXPECT_FALSE(tried.empty()) << "no box in a scrolling panel found";
  EXPECT_TRUE(changed.isEmpty()) << "changed by the wheel without being clicked into:\n  " << changed.join("\n  ").toStdString();
  EXPECT_GT(taken, 0) << "no box takes the wheel when clicked into";
  std::printf("boxes in scrolling panels: %zu\n", tried.size());
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
}
