#include "button_window_walk.h"
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "msg_box_judge.h"
#include "shell/gui/form_translation.h"

int GapBetween(const QRect& a, const QRect& b) {
  const int dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
  const int dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
  return std::max(dx, dy);
}

namespace {

QRect OnScreen(QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); }

QString Describe(QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = QString(b->text()).remove('&');
  const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
  return text.isEmpty() ? name : name + " (" + text + ")";
}

QString KindOf(QWidget* w) {
  return QString(w->metaObject()->className()) + "/" + w->objectName() + " \"" + w->windowTitle() + "\"";
}

// What a window is: its kind, what it asks (the texts of its labels) and the fields it shows. Two
// prompts of one class and title that ask for different things (a node's name, a variable to find)
// are two windows; one window opened from several controls is one.
QString WhatItIs(QWidget* w) {
  QStringList fields;
  for (QWidget* f : w->findChildren<QWidget*>())
    if (f->window() == w && f->isVisible() &&
        (qobject_cast<QLineEdit*>(f) || qobject_cast<QAbstractSpinBox*>(f) || qobject_cast<QComboBox*>(f) ||
         qobject_cast<QAbstractItemView*>(f)))
      fields << (f->objectName().isEmpty() ? QString(f->metaObject()->className()) : f->objectName());
  return KindOf(w) + " asking \"" + WhatTheWindowAsks(w) + "\" in " + fields.join(",");
}

bool IsToolWindow(const QWidget* w) {
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

// Buttons that end the window they are in (its OK, Cancel, Close): the window is ended with Esc
// once its other controls were used.
bool EndsItsWindow(QAbstractButton* b) {
  if (auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget())) {
    const auto role = box->buttonRole(b);
    if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole ||
        role == QDialogButtonBox::YesRole || role == QDialogButtonBox::NoRole || role == QDialogButtonBox::DestructiveRole)
      return true;
  }
  if (auto* p = qobject_cast<QPushButton*>(b); p && !b->window()->inherits("QMainWindow") && p->isDefault()) return true;
  static const QStringList ends = {"ok", "cancel", "close", "yes", "no", "abbrechen", "schließen", "ja", "nein",
                                   "annuler", "fermer", "oui", "non", "exit", "quit", "done", "ready", "fertig"};
  const QString text = QString(b->text()).remove('&').trimmed().toLower();
  const QString name = b->objectName().toLower();
  for (const QString& e : ends)
    if (text == e || name == "btn_" + e || name == "bitbtn_" + e || name == "bt_" + e) return true;
  return false;
}

// Qt's own dialogs (files, colours, fonts, message boxes, prompts): their controls are Qt's, not
// the tool's, and are not walked (a file dialog's "New Folder" would make folders).
bool OwnWindow(QWidget* w) { return !QString(w->metaObject()->className()).startsWith("Q"); }

class Walker {
public:
  explicit Walker(const ControlWalkOptions& o) : o(o) {}
  std::vector<BehindControl> found;

  void WalkArea(QWidget* area, const QString& path, int depth, bool restores) {
    std::set<QObject*> used;
    // The tabs shown inside the area on the way: first the pages each tab widget shows at the start
    // (a control that showed another page, "Find in Tree View", does not hide the next controls).
    std::vector<std::pair<QPointer<QTabWidget>, int>> tabs;
    for (QTabWidget* t : area->findChildren<QTabWidget*>())
      if (t->window() == area->window()) tabs.push_back({t, t->currentIndex()});
    if (restores) areaTabs = &tabs;
    WalkShown(area, path, depth, restores, used, tabs);
    if (restores) areaTabs = nullptr;
  }

private:
  const ControlWalkOptions& o;
  std::set<QString> windowsWalked;   // what each window walked is (WhatItIs)
  // The pages the area's tab widgets show for the control in use: shown again after `restore`.
  std::vector<std::pair<QPointer<QTabWidget>, int>>* areaTabs = nullptr;

  void ShowTabs(const std::vector<std::pair<QPointer<QTabWidget>, int>>& tabs) {
    for (const auto& [t, i] : tabs)
      if (t) t->setCurrentIndex(i);
    QApplication::processEvents();
  }

  void WalkShown(QWidget* area, const QString& path, int depth, bool restores, std::set<QObject*>& used,
                 std::vector<std::pair<QPointer<QTabWidget>, int>>& tabs) {
    QPointer<QWidget> guard(area);
    auto after = [&] {
      if (restores && o.restore) o.restore();
      ShowTabs(tabs);
    };
    // Buttons.
    std::vector<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* b : area->findChildren<QAbstractButton*>())
      if ((qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) && !used.count(b) && b->isVisible() &&
          b->isEnabled() && !EndsItsWindow(b) && b->window() == area->window() && !(o.leaveOut && o.leaveOut(b))) {
        used.insert(b);
        buttons.push_back(b);
      }
    for (const QPointer<QAbstractButton>& b : buttons) {
      if (!guard || !b || !b->isVisible() || !b->isEnabled() || !OnTheWay(path + " > " + Describe(b))) continue;
      const QRect place = OnScreen(b, b->rect());
      Use(area, path + " > " + Describe(b), place, depth, -1, [&] { QTest::mouseClick(b, Qt::LeftButton); }, restores);
      after();
    }
    // Grids: a double click on each cell of the current row, of the middle row and of the last row
    // (rows of one grid may open different windows: a value's own prompt per row), and the context
    // menu of the grid.
    std::vector<QPointer<QAbstractItemView>> views;
    for (QAbstractItemView* v : area->findChildren<QAbstractItemView*>())
      if (!used.count(v) && v->isVisible() && v->isEnabled() && v->window() == area->window() &&
          !(o.leaveOut && o.leaveOut(v))) {
        used.insert(v);
        views.push_back(v);
      }
    for (const QPointer<QAbstractItemView>& v : views) {
      if (!v || !v->model() || v->model()->rowCount() < 1) continue;
      const int rows = v->model()->rowCount();
      std::vector<int> chosen{v->currentIndex().isValid() ? v->currentIndex().row() : 0};
      for (int r : {rows / 2, rows - 1})
        if (std::find(chosen.begin(), chosen.end(), r) == chosen.end()) chosen.push_back(r);
      for (int row : chosen)
        for (int col = 0; guard && v && v->model() && col < v->model()->columnCount() && col < 16; ++col) {
          QAbstractItemModel* m = v->model();
          if (row >= m->rowCount()) break;
          v->scrollTo(m->index(row, col));
          const QRect cell = v->visualRect(m->index(row, col)).intersected(v->viewport()->rect());
          if (cell.isEmpty()) continue;
          const QString header = m->headerData(col, Qt::Horizontal).toString();
          const QString here = path + " > " + Describe(v) + "[" + (header.isEmpty() ? QString::number(col) : header) +
                               (row == chosen.front() ? QString() : ", row " + QString::number(row)) + "] double click";
          if (!OnTheWay(here)) continue;
          Use(area, here, OnScreen(v->viewport(), cell), depth, -1,
              [&] { QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center()); }, restores);
          // A cell that opened its editor: left with Esc.
          if (v)
            for (QLineEdit* e : v->viewport()->findChildren<QLineEdit*>())
              if (e->isVisible()) QTest::keyClick(e, Qt::Key_Escape);
          after();
        }
      if (guard && v && OnTheWay(path + " > " + Describe(v) + " > context menu", true))
        ContextMenu(area, path + " > " + Describe(v), v->viewport(), depth, restores, after);
    }
    // Fields that a double click opens a window for (a colour's picker): a double click on each
    // line edit of the area (on a plain field it only selects a word).
    std::vector<QPointer<QLineEdit>> edits;
    for (QLineEdit* e : area->findChildren<QLineEdit*>())
      if (o.doubleClickFields && !used.count(e) && e->isVisible() && e->isEnabled() && e->window() == area->window() &&
          !qobject_cast<QAbstractSpinBox*>(e->parentWidget()) && !qobject_cast<QComboBox*>(e->parentWidget()) &&
          !qobject_cast<QAbstractItemView*>(e->parentWidget() ? e->parentWidget()->parentWidget() : nullptr) &&
          !(o.leaveOut && o.leaveOut(e))) {
        used.insert(e);
        edits.push_back(e);
      }
    for (const QPointer<QLineEdit>& e : edits) {
      const QString here = path + " > " + Describe(e) + " double click";
      if (!guard || !e || !e->isVisible() || !e->isEnabled() || !OnTheWay(here)) continue;
      Use(area, here, OnScreen(e, e->rect()), depth, -1, [&] { QTest::mouseDClick(e, Qt::LeftButton, {}, e->rect().center()); },
          restores);
      after();
    }
    // Other controls with a context menu of their own.
    std::vector<QPointer<QWidget>> menus;
    for (QWidget* w : area->findChildren<QWidget*>())
      if (!used.count(w) && w->isVisible() && w->isEnabled() && w->window() == area->window() &&
          (w->contextMenuPolicy() == Qt::CustomContextMenu || w->contextMenuPolicy() == Qt::ActionsContextMenu) &&
          !(o.leaveOut && o.leaveOut(w))) {
        used.insert(w);
        menus.push_back(w);
      }
    for (const QPointer<QWidget>& w : menus)
      if (guard && w && w->isVisible() && OnTheWay(path + " > " + Describe(w) + " > context menu", true))
        ContextMenu(area, path + " > " + Describe(w), w, depth, restores, after);
    // The other pages of the area's tab widgets.
    if (!guard) return;
    for (QTabWidget* t : area->findChildren<QTabWidget*>()) {
      if (used.count(t) || !t->isVisible() || t->window() != area->window()) continue;
      used.insert(t);
      QPointer<QTabWidget> tab(t);
      const int shown = t->currentIndex();
      for (int i = 0; tab && i < tab->count(); ++i) {
        if (i == shown || !tab->isTabEnabled(i)) continue;
        tabs.push_back({tab, i});
        ShowTabs(tabs);
        if (guard && tab)
          WalkShown(tab->widget(i), path + " > " + tab->tabText(i).remove('&'), depth, restores, used, tabs);
        tabs.pop_back();
      }
      if (tab) tab->setCurrentIndex(shown);
      ShowTabs(tabs);
    }
  }

  // The items of a control's context menu, each chosen in a menu opened anew.
  void ContextMenu(QWidget* area, const QString& path, QWidget* target, int depth, bool top,
                   const std::function<void()>& after) {
    QPointer<QWidget> w(target);
    const QPoint at = target->rect().center();
    auto open = [w, at] {
      if (!w) return;
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
      QApplication::sendEvent(w, &e);
    };
    menuItems.clear();
    const QRect place(target->mapToGlobal(at) - QPoint(8, 8), QSize(16, 16));
    Use(area, path + " > context menu", place, 1, -2, open);   // counts the items
    const QStringList items = menuItems;
    for (int i = 0; i < items.size() && w; ++i) {
      // (a separator, a sub-menu or a disabled item)
      if (items[i].isEmpty() || !OnTheWay(path + " > context menu > " + items[i])) continue;
      Use(area, path + " > context menu > " + items[i], place, depth, i, open, top);
      after();
    }
  }

  QStringList menuItems;

  // Uses one control (`use`); `menuItem` chooses the item of a context menu that opens (-1 none:
  // Esc; -2 counts its items). Every window that opens meanwhile, or stays open after it, is visited,
  // walked and ended with Esc.
  // `top`: a control of the area itself, whose windows' edits are made (see ControlWalkOptions).
  void Use(QWidget* area, const QString& path, const QRect& control, int depth, int menuItem,
           const std::function<void()>& use, bool top = false) {
    if (useLevel == 0) {
      editsFound.clear();
      shownOnWay.clear();
    }
    RunUse(area, path, control, depth, menuItem, use);
    if (!top || useLevel > 0 || !o.edits || !o.edit) return;
    const auto edits = editsFound;
    for (const EditsOf& e : edits)
      for (int i = 0; i < e.n; ++i) {
        if (o.restore) o.restore();
        if (areaTabs) ShowTabs(*areaTabs);
        intercept = {e.kind, e.way, e.nth, i, false};
        shownOnWay.clear();
        mark = " (edit " + QString::number(i) + ")";
        RunUse(area, path + mark, control, std::max(1, o.depth), menuItem, use);
        const bool reached = intercept.done;
        intercept = {};
        mark.clear();
        if (reached && o.edited) o.edited(e.kind, i, control);
        if (!reached && o.notReached) o.notReached(e.way, i);
      }
  }

  // The kinds of window the last control of the area opened (itself, or a control in one of its
  // windows) that hold edits to make: how many, and the way to them (the path of the window).
  struct EditsOf {
    QString kind, way;
    int nth = 0;   // the how-many-th window of its kind on the way
    int n = 0;
  };
  std::vector<EditsOf> editsFound;
  // While an edit is made: the kind of window it is made in, the way to it, and which edit.
  struct {
    QString kind, way;
    int nth = 0;
    int i = -1;
    bool done = false;
  } intercept;
  QString mark;   // what the paths of an edit's run carry, " (edit 3)"
  std::set<QString> windowsEdited;   // what each window edited is (WhatItIs)
  // How many windows showed on each way (path and kind) in the area's control's use under way.
  std::map<QString, int> shownOnWay;
  int useLevel = 0;   // controls in use, one inside the window of another

  // A path as it was when the window of the edit under way was found.
  QString Bare(const QString& path) const { return mark.isEmpty() ? path : QString(path).replace(mark, ""); }
  // Whether a control is to be used: always, but while an edit is under way only the one on the way
  // to its window (`prefix`: the path only starts the way, a context menu opened to choose an item).
  bool OnTheWay(const QString& path, bool prefix = false) const {
    if (useLevel == 0 && o.walks && !o.walks(path)) return false;
    if (intercept.way.isEmpty()) return true;
    return intercept.way.startsWith(Bare(path) + (prefix ? " > " : " -> "));
  }

  // Runs `act` on the window `w`, answering each modal window that shows meanwhile (a box that
  // refuses what was typed) as it shows: it is visited and ended with Esc.
  void WhileAnswering(QWidget* w, const QString& path, const QRect& control, const std::function<void()>& act) {
    // (the windows that show already, the ones on the way to `w` among them, are not answered)
    std::set<QWidget*> answered;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) answered.insert(t);
    bool busy = false;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (busy || !m || m == w || !m->isVisible() || answered.count(m)) return;
      busy = true;
      answered.insert(m);
      Handle(m, w, path + " (edit)", control, 1, true);
      // A window made anew for the next question may take the same address: it is a new one.
      answered.erase(m);
      busy = false;
    });
    answer.start();
    act();
    QApplication::processEvents();
    answer.stop();
  }

  // Hands the window to the edit under way when it is of its kind; true when it did. A window the
  // edit brings up (a box that refuses it) is visited and ended with Esc as it shows.
  bool Intercepted(QWidget* w, const QString& path, const QRect& control) {
    if (intercept.kind.isEmpty() || intercept.done || KindOf(w) != intercept.kind ||
        Bare(path) + " -> " + intercept.kind != intercept.way)
      return false;
    // (the how-many-th window of its kind on that way: a control may ask two prompts of one kind)
    if (shownOnWay[intercept.way]++ != intercept.nth) return false;
    intercept.done = true;
    QPointer<QWidget> alive(w);
    QApplication::processEvents();
    WhileAnswering(w, path, control, [&] {
      if (alive) o.edit(w, intercept.i);
    });
    if (alive && w->isVisible()) {   // refused and kept open: ended as Esc does
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else w->close();
      QApplication::processEvents();
    }
    return true;
  }

  void RunUse(QWidget* area, const QString& path, const QRect& control, int depth, int menuItem,
              const std::function<void()>& use) {
    if (getenv("VISTREL_CONTROL_WALK_TRACE")) std::fprintf(stderr, "use: %s\n", path.toStdString().c_str());
    ++useLevel;
    struct Leave {
      int& level;
      ~Leave() { --level; }
    } leave{useLevel};
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before.insert(w);
    QWidget* const opener = area->window();
    QWidget* const modalBefore = QApplication::activeModalWidget();
    std::set<QWidget*> handled;
    std::set<QMenu*> menusAnswered;
    auto choicePending = std::make_shared<bool>(false);
    auto menuDone = std::make_shared<bool>(false);   // the control's menu was answered
    bool busy = false;
    int windows = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (busy) return;
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (menusAnswered.count(menu)) return;
        if (*menuDone) {
          // A menu the chosen item opened anew (a shorter one): not the control's, closed as Esc does.
          menu->close();
          return;
        }
        menusAnswered.insert(menu);
        if (menuItem == -2) {
          for (QAction* a : menu->actions())
            menuItems << (a->isSeparator() || a->menu() || !a->isEnabled() || !a->isVisible() ? QString()
                                                                                             : QString(a->text()).remove('&'));
        }
        // The item is chosen from the event loop, not from here: what it opens is caught by this
        // timer again.
        QPointer<QMenu> open(menu);
        const int item = menuItem;
        *choicePending = true;
        QTimer::singleShot(0, menu, [open, item, choicePending, menuDone] {
          *choicePending = false;
          *menuDone = true;
          if (!open) return;
          const QList<QAction*> actions = open->actions();
          if (item >= 0 && item < actions.size()) {
            if (getenv("VISTREL_CONTROL_WALK_TRACE"))
              std::fprintf(stderr, "  chosen: %s\n", actions[item]->text().toStdString().c_str());
            open->setActiveAction(actions[item]);
            QTest::keyClick(open, Qt::Key_Return);
          } else {
            open->close();
          }
        });
        return;
      }
      QWidget* m = QApplication::activeModalWidget();
      if (!m || m == modalBefore || !m->isVisible() || handled.count(m)) return;
      busy = true;
      handled.insert(m);
      if (Intercepted(m, path, control)) {
        handled.erase(m);
        busy = false;
        return;
      }
      if (++windows <= 12) Handle(m, opener, path, control, depth, true);
      else if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
      else m->hide();
      // A window made anew for the next question may take the same address: it is a new one.
      handled.erase(m);
      busy = false;
    });
    // What the last control left to do (a window that is activated late closes a menu as it pops up)
    // is done first.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    watch.start();
    // A context menu that a window activated meanwhile closed before its item was chosen is asked
    // for again.
    for (int tries = 0; tries < 3 && (tries == 0 || (menuItem != -1 && menusAnswered.empty())); ++tries) {
      use();
      QApplication::processEvents();
      // A menu that pops up without waiting (and the item chosen in it) is served before the watch
      // ends: the watch's timer is waited for (events alone may all be handled before it is due).
      (void)QTest::qWaitFor([&] { return !QApplication::activePopupWidget() && !*choicePending; }, 2000);
    }
    // What the control's code left to do (a menu item that opens its menu anew) is done while the
    // watch still answers.
    QApplication::processEvents();
    (void)QTest::qWaitFor([&] { return !QApplication::activePopupWidget() && !*choicePending; }, 2000);
    watch.stop();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || before.count(w) || handled.count(w) || !IsToolWindow(w)) continue;
      handled.insert(w);
      if (!Intercepted(w, path, control)) Handle(w, opener, path, control, depth, false);
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void Handle(QWidget* w, QWidget* opener, const QString& path, const QRect& control, int depth, bool modal) {
    BehindControl b;
    b.kind = KindOf(w);
    b.path = path + " -> " + b.kind;
    b.window = w;
    b.opener = opener;
    b.control = control;
    b.modal = modal;
    QPointer<QWidget> alive(w);
    QApplication::processEvents();
    if (o.visit && alive) o.visit(b);
    if (alive && o.edits && intercept.kind.isEmpty()) {
      const int nth = shownOnWay[b.path]++;
      if (windowsEdited.insert(WhatItIs(w)).second)
        if (const int n = o.edits(w); n > 0) editsFound.push_back({b.kind, b.path, nth, n});
    }
    // While an edit is under way, a window on the way to the edit's window: only the control that
    // leads on is used, and once the edit is made the window is accepted as a user accepts it.
    const bool onTheWay = !intercept.way.isEmpty() && intercept.way.startsWith(Bare(b.path) + " > ");
    if (alive && depth > 1 && OwnWindow(w) && (onTheWay || (intercept.way.isEmpty() && windowsWalked.insert(WhatItIs(w)).second)))
      WalkArea(w, b.path, depth - 1, false);
    if (alive && onTheWay && intercept.done && o.accept && w->isVisible())
      WhileAnswering(w, b.path, control, [&] {
        if (alive) o.accept(w);
      });
    if (alive && w->isVisible()) {
      QWidget* target = w->focusWidget() ? w->focusWidget() : w;
      QTest::keyClick(target, Qt::Key_Escape);
      QApplication::processEvents();
    }
    b.closedByEsc = !alive || !w->isVisible();
    if (alive && w->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else w->close();
      QApplication::processEvents();
      if (alive && w->isVisible()) w->hide();
    }
    b.window = nullptr;
    found.push_back(b);
  }
};

}  // namespace

std::vector<BehindControl> WalkWindowsBehindControls(QWidget* area, const QString& path, const ControlWalkOptions& options) {
  MsgBoxJudge boxes("the windows behind the controls of " + path);
  Walker walker(options);
  walker.WalkArea(area, path, std::max(1, options.depth), true);
  return walker.found;
}

QString WhatTheWindowAsks(QWidget* window) {
  QStringList texts;
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->window() == window && l->isVisible() && !l->text().trimmed().isEmpty()) texts << l->text().simplified();
  return texts.join(" / ");
}

bool CallerSetsTheText(const QObject* o) {
  for (; o; o = o->parent()) {
    // The main window's own mark is for its caption (the loaded file's name) only: the translation
    // takes its controls all the same.
    if (qobject_cast<const QMainWindow*>(o) && static_cast<const QWidget*>(o)->isWindow()) return false;
    if (ComponentTag(o) & TAG_NO_TRANSLATE) return true;
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) return false;
  }
  return false;
}

QStringList HeadingAndOptionTexts(QWidget* window) {
  QStringList texts;
  for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
    if (!v->model() || !ReadableInWindow(v, window) || CallerSetsTheText(v)) continue;
    QHeaderView* head = nullptr;
    if (auto* table = qobject_cast<QTableView*>(v)) head = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(v)) head = tree->header();
    if (head && !head->isHidden())
      for (int c = 0; c < v->model()->columnCount(); ++c)
        if (!head->isSectionHidden(c)) texts << v->model()->headerData(c, Qt::Horizontal).toString();
    if (auto* list = qobject_cast<QListWidget*>(v)) {
      const bool fixed = ComponentTag(list) & TAG_TRANSLATE_ITEMS;
      for (int i = 0; i < list->count(); ++i)
        if (fixed || list->item(i)->data(Qt::CheckStateRole).isValid()) texts << list->item(i)->text();   // a tick box shows
    }
  }
  return texts;
}

QStringList ReadOnlyBoxTexts(QWidget* window) {
  QStringList texts;
  for (QPlainTextEdit* w : window->findChildren<QPlainTextEdit*>())
    if (w->isReadOnly() && ReadableInWindow(w, window) && !CallerSetsTheText(w)) texts << w->toPlainText();
  for (QTextEdit* w : window->findChildren<QTextEdit*>())
    if (w->isReadOnly() && !qobject_cast<QTextBrowser*>(w) && ReadableInWindow(w, window) && !CallerSetsTheText(w))
      texts << w->toPlainText();
  return texts;
}
