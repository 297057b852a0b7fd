// The field walk of the dialogs of the main window's menus, one menu of the menu bar at a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "field_walk.h"
#include "debug/gui/lcd_emu_form.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"

namespace {

using namespace field_walk;

// The dialogs of the main window's menus, one menu of the menu bar at a time: every item is
// triggered as a click does (the way the window walk goes through them), and each window it opens
// that has a field to type into is walked. Boxes that only ask (a question, a file to pick) are
// answered with Cancel and not walked: what they choose is judged where it acts.
class FieldWalkOfMenu : public DialogFieldWalk, public ::testing::WithParamInterface<int> {
protected:
  struct Item {
    std::string path;
    QPointer<QAction> action;
  };
  static void Collect(QMenu* menu, const std::string& path, std::vector<Item>& out) {
    emit menu->aboutToShow();   // menus that fill or name their items when opened
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const std::string here = path + " > " + QString(a->text()).remove('&').toStdString();
      // The recent files load another application (the demo of the sources among them): no field.
      if (a->menu() == MainForm->MI_RecentFiles) continue;
      if (a->menu()) Collect(a->menu(), here, out);
      else out.push_back({here, a});
    }
  }
  // Items that end the tool.
  static bool LeftOut(const QAction* a) {
    static const std::set<QString> names = {"MI_Exit", "MI_ShutdownPowerLoss", "MI_ShutdownOperator",
                                            "MI_ShutdownTemperature"};
    // An item that connects to the address typed into its prompt would look up or reach hosts
    // outside this machine with what the walk types ("abc", "1e40").
    static const std::set<QString> reachOut = {"MI_RVZ_ReadVariableDefsFromServer"};
    return names.count(a->objectName()) > 0 || reachOut.count(a->objectName()) > 0;
  }
  // A question, a file or a font to pick (Qt's own choosers).
  static bool OnlyAsks(QWidget* w) {
    return qobject_cast<QFileDialog*>(w) || qobject_cast<QMessageBox*>(w) || qobject_cast<QFontDialog*>(w);
  }

  // Triggers the item and runs `inside` on the window it opens (modal or not); false when it
  // opened none to walk.
  bool OpenFromMenu(QAction* a, const std::function<void(QWidget*)>& inside) {
    changedSinceLoad = true;   // an item may change the application without a window
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before.insert(w);
    bool opened = false;
    WhileModal([&] { if (a && a->isEnabled()) a->trigger(); }, [&](QWidget* w) {
      if (OnlyAsks(w)) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        return;
      }
      opened = true;
      inside(w);
    });
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (opened || !w->isVisible() || before.count(w) || w == MainForm || w == static_cast<QWidget*>(LcdEmuForm) ||
          !(w->windowType() == Qt::Window || w->windowType() == Qt::Dialog || w->windowType() == Qt::Tool))
        continue;
      opened = true;
      inside(w);
      PressOk(w);
    }
    // An item that hid the emulator does not take it away from the next ones.
    if (LcdEmuForm && !LcdEmuForm->isVisible()) MainForm->Btn_ToSimulatorClick();
    return opened;
  }
  void WalkMenu();
};

void FieldWalkOfMenu::WalkMenu() {
  const QList<QAction*> bar = MainForm->menuBar()->actions();
  if (GetParam() >= bar.size() || !bar[GetParam()]->menu()) GTEST_SKIP() << "no such menu";
  const std::string title = QString(bar[GetParam()]->text()).remove('&').toStdString();
  std::vector<Item> items;
  Collect(bar[GetParam()]->menu(), title, items);
  int windows = 0;
  for (const Item& item : items) {
    if (!item.action || LeftOut(item.action)) continue;
    FreshBase();
    if (!item.action->isEnabled()) continue;
    const int before = fieldsWalked;
    WalkWindow(item.path, [&](const std::function<void(QWidget*)>& inside) { return OpenFromMenu(item.action, inside); });
    if (fieldsWalked > before) ++windows;
  }
  Report(title + " (" + std::to_string(windows) + " windows with fields)");
}

TEST_P(FieldWalkOfMenu, EveryDialogFieldKeepsWhatWasTypedOrRefusesIt) { WalkMenu(); }

// The refusals of the same fields in German and in French.
TEST_P(FieldWalkOfMenu, EveryRefusalSpeaksTheUsersLanguage) {
  languagePass = true;
  WalkMenu();
}

INSTANTIATE_TEST_SUITE_P(MenuBar, FieldWalkOfMenu, ::testing::Range(0, 12));

}  // namespace
