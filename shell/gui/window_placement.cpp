#include "shell/gui/window_placement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QMenuBar>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <tuple>

#include "platform/clock.h"
#include "shell/gui/main_form.h"

PlacementRect FitFrameIntoArea(const PlacementRect& frame, const PlacementRect& area) {
  PlacementRect r = frame;
  r.w = std::min(r.w, area.w);
  r.h = std::min(r.h, area.h);
  r.x = std::max(area.x, std::min(r.x, area.x + area.w - r.w));
  r.y = std::max(area.y, std::min(r.y, area.y + area.h - r.h));
  return r;
}

namespace {
long long Overlap(const PlacementRect& a, const PlacementRect& b) {
  const long long w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The distance between two rectangles (0 when they touch or overlap).
long long Gap(const PlacementRect& a, const PlacementRect& b) {
  const long long dx = std::max({0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
  const long long dy = std::max({0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
  return std::max(dx, dy);
}
}  // namespace

PlacementRect ChooseWindowPlace(int w, int h, int minW, int minH, const PlacementRect& area,
                                const PlacementRect& main, int headBottom, const std::vector<PlacementRect>& others) {
  const PlacementRect head{main.x, main.y, main.w, std::max(0, headBottom - main.y)};
  int width = std::max(std::min(w, area.w), std::min(minW, w));
  int height = std::max(std::min(h, area.h), std::min(minH, h));
  // Room beside the main window (the head is not in the way there) or below its head.
  const bool besideFits = main.x + main.w + width <= area.x + area.w || main.x - width >= area.x;
  const int roomBelowHead = area.y + area.h - std::max(area.y, headBottom);
  if (!besideFits && height > roomBelowHead) height = std::max(roomBelowHead, std::min(minH, height));
  // The candidate places, most wanted first: right of, left of and below the main window, the
  // screen's lower corners, then every edge of the head and of the other windows.
  std::vector<std::pair<int, int>> at = {{main.x + main.w, main.y},
                                         {main.x - width, main.y},
                                         {main.x, main.y + main.h},
                                         {area.x + area.w - width, area.y + area.h - height},
                                         {area.x, area.y + area.h - height}};
  std::vector<int> xs = {main.x + main.w, main.x - width, area.x + area.w - width, area.x};
  std::vector<int> ys = {main.y, headBottom, main.y + main.h, area.y + area.h - height, area.y};
  for (const PlacementRect& o : others) {
    xs.insert(xs.end(), {o.x + o.w, o.x - width, o.x});
    ys.insert(ys.end(), {o.y + o.h, o.y - height, o.y});
  }
  for (int y : ys)
    for (int x : xs) at.emplace_back(x, y);
  PlacementRect best{};
  std::tuple<long long, long long, long long, long long> bestCost{-1, 0, 0, 0};
  auto coveredBy = [&others](const PlacementRect& r) {
    long long covered = 0;
    for (const PlacementRect& o : others) covered += Overlap(r, o);
    return covered;
  };
  for (const auto& [x, y] : at) {
    const PlacementRect r = FitFrameIntoArea({x, y, width, height}, area);
    // Of the places that cover as little, the one nearest the main window: beside it, not in a
    // corner of the screen far from it.
    const std::tuple<long long, long long, long long, long long> cost{Overlap(r, head), coveredBy(r), Overlap(r, main),
                                                                      Gap(r, main)};
    if (std::get<0>(bestCost) < 0 || cost < bestCost) {
      bestCost = cost;
      best = r;
    }
  }
  if (std::get<1>(bestCost) == 0) return best;
  // No place at its size leaves the other windows (the emulator, which stays on top) free: the
  // window gives way down to its minimum size, to a side or an edge of a window in the way, where
  // that leaves them freer; of such sizes the largest, then the place nearest the main window.
  std::vector<int> widths, heights;
  for (const PlacementRect& o : others) {
    widths.insert(widths.end(), {o.x - area.x, area.x + area.w - (o.x + o.w), o.x - (main.x + main.w), main.x - (o.x + o.w)});
    heights.insert(heights.end(), {area.y + area.h - (o.y + o.h), o.y - area.y, o.y - std::max(area.y, headBottom)});
  }
  widths.push_back(width);
  heights.push_back(height);
  const long long headCovered = std::get<0>(bestCost), othersCovered = std::get<1>(bestCost);
  std::tuple<long long, long long, long long, long long, long long> shrunkCost{-1, 0, 0, 0, 0};
  for (int sw : widths) {
    if (sw < std::min(minW, width) || sw > width) continue;
    for (int sh : heights) {
      if (sh < std::min(minH, height) || sh > height) continue;
      std::vector<std::pair<int, int>> places = {{area.x, area.y + area.h - sh}, {area.x + area.w - sw, area.y + area.h - sh}};
      for (int x : xs) places.emplace_back(x, area.y + area.h - sh);
      for (int y : ys) places.emplace_back(area.x, y);
      for (const PlacementRect& o : others)
        for (int y : ys) places.insert(places.end(), {{o.x - sw, y}, {o.x + o.w, y}});
      for (const auto& [x, y] : places) {
        const PlacementRect r = FitFrameIntoArea({x, y, sw, sh}, area);
        const long long onHead = Overlap(r, head), covered = coveredBy(r);
        if (onHead > headCovered || covered >= othersCovered) continue;
        const std::tuple<long long, long long, long long, long long, long long> cost{
            onHead, covered, -static_cast<long long>(sw) * sh, Overlap(r, main), Gap(r, main)};
        if (std::get<0>(shrunkCost) < 0 || cost < shrunkCost) {
          shrunkCost = cost;
          best = r;
        }
      }
    }
  }
  return best;
}

PlacementRect ChooseBesideAnchor(int w, int h, const PlacementRect& area, const PlacementRect& anchor) {
  const std::pair<int, int> at[] = {{anchor.x + anchor.w, anchor.y},
                                    {anchor.x, anchor.y + anchor.h},
                                    {anchor.x - w, anchor.y},
                                    {anchor.x, anchor.y - h}};
  PlacementRect best{};
  long long bestCovered = -1;
  for (const auto& [x, y] : at) {
    const PlacementRect r = FitFrameIntoArea({x, y, w, h}, area);
    const long long covered = Overlap(r, anchor);
    if (bestCovered < 0 || covered < bestCovered) {
      bestCovered = covered;
      best = r;
    }
  }
  return best;
}

namespace {
void PlaceAgainWhenGrown(QWidget* w);

// The last control the user pressed, double-clicked, asked for a context menu on, or pressed Return
// or Space on (not in a menu): what opens a window beside it.
struct LastInput {
  QPointer<QWidget> widget;
  QPoint at;          // where on the screen (mouse and context menu)
  bool hasPos = false;
  bool noted = false;
  qint64 when = 0;    // InputClockMs()
  quint64 stamp = 0;  // the event's own time: one press handed on to the parents counts once
  int type = 0;
  QRect place;        // the control's place then: a window that closed with it opens its answer there
  bool inMainHead = false;
};
LastInput lastInput;
constexpr qint64 kInputOpensWithinMs = 10000;   // a slow window (a list filled first) still counts
// The time of the user's input is read from the program's one clock (virtual in tests, which move
// it on by hand).
qint64 InputClockMs() { return Plat_NowNs() / 1000000; }
constexpr const char* kAnchor = "placedBesideControl";   // what a window was placed beside, if anything
bool InMainHead(const QWidget* w);
QRect AnchorOf(QWidget* w, const QPoint& at, bool hasPos);

void NoteInput(QWidget* w, QEvent* e) {
  const QWidget* window = w->window();
  if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) {
    // A menu's item: its owner counts, used now (however long the user read the menu before).
    if (window->windowType() == Qt::Popup && lastInput.widget) lastInput.when = InputClockMs();
    return;
  }
  const auto* input = static_cast<const QInputEvent*>(e);
  // One input handed on to the parents of the control counts once.
  if (lastInput.widget && lastInput.stamp == input->timestamp() && lastInput.type == int(e->type()) &&
      w->isAncestorOf(lastInput.widget))
    return;
  LastInput now;
  now.widget = w;
  now.noted = true;
  now.when = InputClockMs();
  now.stamp = input->timestamp();
  now.type = int(e->type());
  if (e->type() == QEvent::ContextMenu) {
    now.at = static_cast<QContextMenuEvent*>(e)->globalPos();
    now.hasPos = true;
  } else if (e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier || (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35)) {
      lastInput = {};   // a shortcut opens its window as the menus do
      return;
    }
    // Return, Space and Esc use the control (a button, a prompt's field); other keys type.
    if (!(key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space ||
          key->key() == Qt::Key_Escape))
      return;
  } else {
    now.at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
    now.hasPos = true;
  }
  now.inMainHead = InMainHead(w);
  // A control of a window placed beside another control (a prompt): what the prompt closes with
  // (the next prompt, a box that says why) opens where the prompt did.
  const QRect windowAnchor = w->window()->property(kAnchor).toRect();
  now.place = windowAnchor.isValid() ? windowAnchor : AnchorOf(w, now.at, now.hasPos);
  lastInput = now;
}

// Whether a control is part of the main window's head: its menus, tool bars and tab row open their
// windows by the main window's rule.
bool InMainHead(const QWidget* w) {
  if (!MainForm) return false;
  if (w == MainForm) return true;
  for (const QWidget* p = w; p && p != MainForm; p = p->parentWidget())
    if (p == MainForm->menuBar() || p == MainForm->PC_Main->tabBar() ||
        (qobject_cast<const QToolBar*>(p) && p->parentWidget() == MainForm))
      return true;
  return false;
}

// The place on the screen of the control: a grid's cell, the spot clicked on a large control.
QRect AnchorOf(QWidget* w, const QPoint& at, bool hasPos) {
  QAbstractItemView* view = qobject_cast<QAbstractItemView*>(w);
  if (!view && w->parentWidget()) {
    view = qobject_cast<QAbstractItemView*>(w->parentWidget());
    if (view && view->viewport() != w) view = nullptr;
  }
  if (view) {
    QWidget* port = view->viewport();
    const QModelIndex i = hasPos ? view->indexAt(port->mapFromGlobal(at)) : view->currentIndex();
    const QRect cell = i.isValid() ? view->visualRect(i).intersected(port->rect()) : QRect();
    if (!cell.isEmpty()) return QRect(port->mapToGlobal(cell.topLeft()), cell.size());
  }
  const QRect whole(w->mapToGlobal(QPoint(0, 0)), w->size());
  if (hasPos && (whole.width() > 320 || whole.height() > 160)) return QRect(at - QPoint(8, 8), QSize(16, 16));
  return whole;
}

// What opened the window: the control the user just used in the window that was active, else that
// window (or the window's parent's); an invalid rectangle where the main window's rule applies.
QRect OpenerAnchor(QWidget* w) {
  QWidget* input = lastInput.widget;
  if (lastInput.noted && InputClockMs() - lastInput.when <= kInputOpensWithinMs) {
    if (lastInput.inMainHead) return {};
    if (input && input->isVisible() && input->window() != w) return AnchorOf(input, lastInput.at, lastInput.hasPos);
    // The window of the control closed with it (a prompt's OK that leads to a box or to the next
    // prompt): where it was.
    if (!input || !input->window()->isVisible()) return lastInput.place;
  }
  QWidget* opener = QApplication::activeWindow();
  if (!opener || opener == w || !opener->isVisible()) opener = w->parentWidget() ? w->parentWidget()->window() : nullptr;
  if (!opener || opener == w || !opener->isVisible() || opener == MainForm || opener->objectName() == "LcdEmuForm")
    return {};
  return opener->frameGeometry();
}

}  // namespace

bool IsPlacedWindow(const QWidget* w) {
  if (!w || !w->isWindow() || !w->isVisible()) return false;
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      return true;
    default:   // menus, tool tips and splash windows place themselves
      return false;
  }
}

namespace {

bool Framed(const QWidget* w) { return w->frameGeometry() != w->geometry(); }

// The frame the window manager puts around a window it has not framed yet: as around another
// window of the tool that it has framed (title bar and borders are alike for all), none when none is.
QMargins ExpectedFrame(const QWidget* w) {
  if (w->windowFlags() & Qt::FramelessWindowHint) return {};
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != w && other->isVisible() && Framed(other) && !(other->windowFlags() & Qt::FramelessWindowHint)) {
      const QRect f = other->frameGeometry(), c = other->geometry();
      return {c.left() - f.left(), c.top() - f.top(), f.right() - c.right(), f.bottom() - c.bottom()};
    }
  return {};
}

QScreen* ScreenOf(QWidget* w) {
  const QRect frame = w->frameGeometry();
  if (QScreen* s = QGuiApplication::screenAt(frame.center())) return s;
  if (QScreen* s = QGuiApplication::screenAt(frame.topLeft())) return s;
  return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

// The checks after a window shows: at once, after the window manager had time to frame it, and
// whenever the window moves or grows while it settles (its layout or the emulator's zoom may make
// it larger after the first showing). A window manager that frames the window late (a loaded
// machine) moves it when it does: until then every move is checked too, within a generous bound.
void KeepModalInView(QWidget* shown);

class PlacementWatcher : public QObject {
public:
  PlacementWatcher(QObject* parent, bool keepOnScreen) : QObject(parent), keepOnScreen(keepOnScreen) {}

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, e);
    auto* w = static_cast<QWidget*>(watched);
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::ContextMenu:
      case QEvent::KeyPress:
        NoteInput(w, e);
        break;
      default:
        break;
    }
    if (!w->isWindow()) return QObject::eventFilter(watched, e);
    // Placed before the window's own show handling: a dialog that finds itself moved does not
    // centre itself over its parent (and the main window's menus) afterwards.
    if (e->type() == QEvent::Show && !e->spontaneous()) {
      PlaceBesideMainWindow(w);
      // The window may still take its size (the emulator its zoom) after it shows.
      QPointer<QWidget> shown(w);
      for (int ms : {0, 300, 1000, 3000})
        QTimer::singleShot(ms, this, [shown] {
          if (shown && shown->isVisible()) KeepModalInView(shown);
        });
    } else if (e->type() == QEvent::Resize) {
      PlaceAgainWhenGrown(w);
    }
    if (!keepOnScreen) return QObject::eventFilter(watched, e);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (e->type() == QEvent::Show) {
      w->setProperty(kSettleUntil, now + kSettleMs);
      w->setProperty(kFrameAwaitedUntil, now + kFrameAwaitMs);
      w->setProperty(kGrowthWatchedUntil, now + kGrowthWatchMs);
      KeepWindowOnScreen(w);
      for (int ms : {50, 300, 1000, kSettleMs}) Later(w, ms);
      AwaitFrame(w);
    } else if (e->type() == QEvent::Resize && w->property(kGrowthWatchedUntil).toLongLong() > now) {
      // A window that grows after it showed (the emulator takes its zoom when its first picture
      // comes, which a loaded machine may delay by many seconds) is kept inside as it grows.
      Later(w, 0);
    } else if ((e->type() == QEvent::Resize || e->type() == QEvent::Move) &&
               (w->property(kSettleUntil).toLongLong() > now ||
                (w->frameGeometry() == w->geometry() && w->property(kFrameAwaitedUntil).toLongLong() > now))) {
      Later(w, 0);
    } else if (e->type() == QEvent::Move && w->property(kFrameAwaitedUntil).toLongLong() > now) {
      // The first move with a frame around the window: checked once more, then left to the user.
      w->setProperty(kFrameAwaitedUntil, 0);
      Later(w, 0);
    }
    return QObject::eventFilter(watched, e);
  }

private:
  const bool keepOnScreen;
  static constexpr const char* kSettleUntil = "placementSettleUntil";
  static constexpr const char* kFrameAwaitedUntil = "placementFrameAwaitedUntil";
  static constexpr int kSettleMs = 3000;
  static constexpr int kFrameAwaitMs = 60000;
  static constexpr const char* kGrowthWatchedUntil = "placementGrowthWatchedUntil";
  static constexpr int kGrowthWatchMs = 60000;
  // A window manager that frames a window late (a loaded machine) may frame it where the client
  // already stands, the title bar above it: the client does not move, so no event tells of the new
  // frame. It is looked for until it comes, and the window checked once it is there.
  void AwaitFrame(QWidget* w) {
    QPointer<QWidget> later(w);
    QTimer::singleShot(kFramePollMs, this, [this, later] {
      if (!later || !later->isVisible()) return;
      if (Framed(later)) KeepWindowOnScreen(later);
      else if (later->property(kFrameAwaitedUntil).toLongLong() > QDateTime::currentMSecsSinceEpoch()) AwaitFrame(later);
    });
  }
  static constexpr int kFramePollMs = 200;
  void Later(QWidget* w, int ms) {
    QPointer<QWidget> later(w);
    QTimer::singleShot(ms, this, [later] {
      if (later) KeepWindowOnScreen(later);
    });
  }
};
}  // namespace

void KeepWindowOnScreen(QWidget* w) {
  if (!IsPlacedWindow(w) || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
    return;
  QScreen* screen = ScreenOf(w);
  if (!screen) return;
  const QRect area = screen->availableGeometry(), client = w->geometry();
  // Not framed yet: the frame it will get counts already, and the client is placed by its own
  // position, which the window manager keeps when it frames it late.
  const bool framed = Framed(w);
  const QMargins expected = framed ? QMargins() : ExpectedFrame(w);
  const QRect frame = framed ? w->frameGeometry() : client.marginsAdded(expected);
  PlacementRect fit = FitFrameIntoArea({frame.x(), frame.y(), frame.width(), frame.height()},
                                       {area.x(), area.y(), area.width(), area.height()});
  if (fit.w != frame.width() || fit.h != frame.height()) {
    // The frame's own parts (title bar, borders) keep their size; the client gives way, as far as
    // the window allows. What it cannot give stays beyond the right or lower edge.
    const QSize want(client.width() - (frame.width() - fit.w), client.height() - (frame.height() - fit.h));
    w->resize(want.expandedTo(w->minimumSize()));
    const QRect now = framed ? w->frameGeometry() : w->geometry().marginsAdded(expected);
    fit = FitFrameIntoArea({fit.x, fit.y, now.width(), now.height()}, {area.x(), area.y(), area.width(), area.height()});
  }
  if (fit.x == frame.x() && fit.y == frame.y()) return;
  if (framed) w->move(fit.x, fit.y);   // a window's position is its frame's
  else w->setGeometry(QRect(QPoint(fit.x + expected.left(), fit.y + expected.top()), w->size()));
}

namespace {
constexpr const char* kPlaced = "placedBesideMainWindow";
constexpr const char* kPlacedFrame = "placedBesideMainWindowAt";
constexpr const char* kPlacedUntil = "placedBesideMainWindowUntil";
constexpr const char* kPlacing = "placingBesideMainWindow";
// A window takes its final size during its first showing or just after it (a message box in its
// own show handling, a list filled when it shows): until then it is placed again as it changes.
constexpr qint64 kSettleAfterShowMs = 2000;

}  // namespace

QSize WindowContentSize(const QWidget* w) {
  QSize content = w->minimumSize();
  if (!w->layout()) return content;
  // A window its code made smaller than its layout asks for wants that size; never less than the
  // layout's minimum.
  return content.expandedTo(w->minimumSizeHint()).expandedTo(w->sizeHint().boundedTo(w->size()));
}

namespace {
void PlaceNow(QWidget* w) {
  const QRect anchor = w->property(kAnchor).toRect();
  QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
  if (!screen) screen = MainForm->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry(), main = MainForm->frameGeometry();
  // The head ends below the tab row (below the menus and tool bar where the tabs are hidden).
  int headBottom = MainForm->geometry().top();
  for (QWidget* part : {static_cast<QWidget*>(MainForm->menuBar()), static_cast<QWidget*>(MainForm->PC_Main->tabBar())})
    if (part && part->isVisible()) headBottom = std::max(headBottom, part->mapToGlobal(QPoint(0, part->height())).y());
  for (QToolBar* bar : MainForm->findChildren<QToolBar*>())
    if (bar->isVisible() && bar->window() == MainForm)
      headBottom = std::max(headBottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
  std::vector<PlacementRect> others;
  for (QWidget* o : QApplication::topLevelWidgets())
    if (o != w && o != MainForm && IsPlacedWindow(o) && !o->isMinimized()) {
      const QRect f = o->frameGeometry();
      others.push_back({f.x(), f.y(), f.width(), f.height()});
    }
  const bool framed = Framed(w);
  const QMargins m = framed ? QMargins(w->geometry().left() - w->frameGeometry().left(),
                                       w->geometry().top() - w->frameGeometry().top(),
                                       w->frameGeometry().right() - w->geometry().right(),
                                       w->frameGeometry().bottom() - w->geometry().bottom())
                            : ExpectedFrame(w);
  const int frameW = m.left() + m.right(), frameH = m.top() + m.bottom();
  // It gives way for the other windows down to what it holds, down to its minimum where the screen is
  // smaller than that.
  const QSize least = WindowContentSize(w)
                          .boundedTo(QSize(area.width() - frameW, area.height() - frameH))
                          .expandedTo(w->minimumSize().expandedTo(w->layout() ? w->minimumSizeHint() : QSize()));
  // A window made smaller than its layout's minimum (a minimum size of its own below what it holds, a
  // text longer than its code expected) opens large enough to show it whole.
  const QSize size = w->size().expandedTo(w->layout() ? w->minimumSizeHint() : QSize());
  const PlacementRect r = anchor.isValid()
      ? ChooseBesideAnchor(std::min(size.width() + frameW, area.width()), std::min(size.height() + frameH, area.height()),
                           {area.x(), area.y(), area.width(), area.height()},
                           {anchor.x(), anchor.y(), anchor.width(), anchor.height()})
      : ChooseWindowPlace(size.width() + frameW, size.height() + frameH, least.width() + frameW,
                                            least.height() + frameH, {area.x(), area.y(), area.width(), area.height()},
                                            {main.x(), main.y(), main.width(), main.height()}, headBottom, others);
  w->setProperty(kPlacing, true);
  w->setGeometry(QRect(r.x + m.left(), r.y + m.top(), r.w - frameW, r.h - frameH));
  w->setProperty(kPlacing, false);
  w->setProperty(kPlacedFrame, QRect(r.x, r.y, r.w, r.h));
}

bool MainWindowShown() { return MainForm && MainForm->isVisible() && !MainForm->isMinimized(); }

// A window placed here that changed its size while it settled, still where it was put (the user has
// not moved it): placed again for its new size.
void PlaceAgainWhenGrown(QWidget* w) {
  if (!w->property(kPlaced).toBool() || w->property(kPlacing).toBool() || !MainWindowShown()) return;
  if (w->property(kPlacedUntil).toLongLong() < QDateTime::currentMSecsSinceEpoch()) return;
  const QRect placed = w->property(kPlacedFrame).toRect(), frame = w->frameGeometry();
  if (!IsPlacedWindow(w) || placed.topLeft() != frame.topLeft() || placed.size() == frame.size()) return;
  PlaceNow(w);
}

// A box the user has to answer must not lie under a window shown after it (the LCD emulator comes
// up late in the start-up, over the place the box took before it was there): a box placed here is
// placed again, now clear of that window where there is room, and raised.
void KeepModalInView(QWidget* shown) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == shown || !modal->isVisible() || !MainWindowShown()) return;
  // A window the box opened itself (a picker for one of its fields) is the user's answer to it: it
  // stays above the box.
  for (QWidget* owner = shown->parentWidget(); owner; owner = owner->parentWidget())
    if (owner == modal) return;
  if (modal->property(kPlaced).toBool() && modal->frameGeometry().intersects(shown->frameGeometry())) PlaceNow(modal);
  modal->raise();
}
}  // namespace

void PlaceBesideMainWindow(QWidget* w) {
  if (!MainWindowShown() || w == MainForm) return;
  if (!IsPlacedWindow(w) || w->objectName() == "LcdEmuForm") return;
  // A window placed here before (a dialog used again) that the user has not moved since is placed
  // anew for what it shows now; one the user moved, or that has a place of its own, stays there.
  if (w->property(kPlaced).toBool()) {
    if (w->property(kPlacedFrame).toRect().topLeft() != w->frameGeometry().topLeft()) return;
  } else if (w->testAttribute(Qt::WA_Moved)) {
    return;
  }
  w->setProperty(kPlaced, true);
  w->setProperty(kAnchor, OpenerAnchor(w));
  w->setProperty(kPlacedUntil, QDateTime::currentMSecsSinceEpoch() + kSettleAfterShowMs);
  PlaceNow(w);
}

void WindowPlacement_Install() {
  static PlacementWatcher* watcher = nullptr;
  if (watcher) return;
  // Without a real screen (the offscreen platform of the window tests) there is nothing to keep on;
  // new windows are still placed beside the main window.
  watcher = new PlacementWatcher(qApp, QGuiApplication::platformName() != "offscreen");
  qApp->installEventFilter(watcher);
}
