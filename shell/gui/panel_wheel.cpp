#include "shell/gui/panel_wheel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollArea>

namespace {

// A choice or number box (the line edit inside one does not take the wheel: it reaches the box).
QWidget* ValueBox(QObject* o) {
  if (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o)) return static_cast<QWidget*>(o);
  return nullptr;
}

bool InsideScrollArea(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (qobject_cast<const QScrollArea*>(p)) return true;
  return false;
}

class WheelWatcher : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Polish) {
      // A box takes the focus by a click or Tab, not by the wheel passing over it (the wheel would
      // give it the focus first and then change its value).
      if (QWidget* box = ValueBox(watched); box && (box->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus &&
                                           InsideScrollArea(box))
        box->setFocusPolicy(Qt::StrongFocus);
      return QObject::eventFilter(watched, e);
    }
    if (e->type() != QEvent::Wheel) return QObject::eventFilter(watched, e);
    QWidget* box = ValueBox(watched);
    if (!box || box->hasFocus() || box->isAncestorOf(QApplication::focusWidget()) || !InsideScrollArea(box))
      return QObject::eventFilter(watched, e);
    // Not taken here: the event goes on to the parents, the scroll area among them.
    e->ignore();
    return true;
  }
};

}  // namespace

void PanelWheel_Install() {
  static WheelWatcher* watcher = nullptr;
  if (watcher || !qApp) return;
  watcher = new WheelWatcher(qApp);
  qApp->installEventFilter(watcher);
}
