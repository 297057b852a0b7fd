#include "shell/gui/window_placement.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

PlacementRect FitFrameIntoArea(const PlacementRect& frame, const PlacementRect& area) {
  PlacementRect r = frame;
  r.w = std::min(r.w, area.w);
  r.h = std::min(r.h, area.h);
  r.x = std::max(area.x, std::min(r.x, area.x + area.w - r.w));
  r.y = std::max(area.y, std::min(r.y, area.y + area.h - r.h));
  return r;
}

namespace {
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
class PlacementWatcher : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, e);
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) return QObject::eventFilter(watched, e);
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

void WindowPlacement_Install() {
  static PlacementWatcher* watcher = nullptr;
  // Without a real screen (the offscreen platform of the window tests) there is nothing to keep on.
  if (watcher || QGuiApplication::platformName() == "offscreen") return;
  watcher = new PlacementWatcher(qApp);
  qApp->installEventFilter(watcher);
}
