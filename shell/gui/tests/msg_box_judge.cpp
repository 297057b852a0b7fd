#include "msg_box_judge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "shell/gui/main_form.h"

namespace {
bool IsPopup(const QWidget* w) { return w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip; }

QString NameOf(const QWidget* w) {
  if (!w) return "no window";
  return QString(w->metaObject()->className()) + (w->objectName().isEmpty() ? "" : "/" + w->objectName()) + " \"" +
         w->windowTitle() + "\"";
}

QString BoxName(QWidget* box) {
  QString text;
  if (auto* m = qobject_cast<QMessageBox*>(box)) text = m->text().section('\n', 0, 0).left(80);
  return "box \"" + box->windowTitle() + "\" (" + text + ")";
}

// The window the user works in: the modal window that is up, else the active window (the window of
// a menu), else the main window where it shows.
QWidget* WorkingWindow(QWidget* box) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != box && modal->isVisible()) return modal;
  QWidget* active = QApplication::activeWindow();
  while (active && IsPopup(active) && active->parentWidget()) active = active->parentWidget()->window();
  if (active && active != box && active->isVisible() && !IsPopup(active)) return active;
  return MainForm && MainForm->isVisible() ? MainForm : nullptr;
}

// Whether `w` is `ancestor` or a window owned by it (directly or through other windows).
bool OwnedBy(const QWidget* w, const QWidget* ancestor) {
  for (; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
    if (w == ancestor) return true;
  return false;
}
}  // namespace

MsgBoxJudge::MsgBoxJudge(const QString& where) : where(where) { qApp->installEventFilter(this); }

MsgBoxJudge::~MsgBoxJudge() {
  qApp->removeEventFilter(this);
  std::printf("message boxes judged in %s: %d\n", where.toStdString().c_str(), judged);
  Report();
}

QStringList MsgBoxJudge::TakeFaults() {
  QStringList taken = faults;
  faults.clear();
  return taken;
}

void MsgBoxJudge::Report() {
  QStringList found = TakeFaults();
  found.removeDuplicates();
  if (!found.isEmpty())
    ADD_FAILURE() << "message boxes in " << where.toStdString() << ", " << found.size() << " faults:\n"
                  << found.join("\n").toStdString();
}

bool MsgBoxJudge::eventFilter(QObject* o, QEvent* e) {
  if ((e->type() != QEvent::Show && e->type() != QEvent::Hide) || e->spontaneous() || !o->isWidgetType())
    return QObject::eventFilter(o, e);
  auto* w = static_cast<QWidget*>(o);
  if (!w->isWindow() || IsPopup(w)) return QObject::eventFilter(o, e);
  if (e->type() == QEvent::Show) {
    OtherWindowShown(w);
    if (qobject_cast<QMessageBox*>(w)) Judge(w);
  } else {
    for (auto it = shown.begin(); it != shown.end();)
      if (!it->box || it->box == w) {
        // (not one that goes with its owner)
        if (it->box && qobject_cast<QMessageBox*>(w)) JudgePlace(w);
        it = shown.erase(it);
      } else {
        ++it;
      }
  }
  return QObject::eventFilter(o, e);
}

void MsgBoxJudge::Judge(QWidget* box) {
  ++judged;
  QWidget* opener = WorkingWindow(box);
  QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
  const QString name = BoxName(box);
  // Owned by the window worked in, or by one that window opened: the box comes up over it.
  if (opener && !OwnedBy(owner, opener))
    faults << name + ": owned by " + NameOf(owner) + ", opened from " + NameOf(opener);
  if (owner && !owner->isVisible()) faults << name + ": owned by " + NameOf(owner) + ", which does not show";
  if (box->windowModality() == Qt::NonModal)
    faults << name + ": does not keep " + NameOf(opener) + " waiting for the answer";
  // A window that stays on top (the emulator) would lie over the box: the box stays on top too,
  // unless it is that window's own.
  if (!(box->windowFlags() & Qt::WindowStaysOnTopHint))
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != box && w->isVisible() && !IsPopup(w) && (w->windowFlags() & Qt::WindowStaysOnTopHint) && !OwnedBy(box, w))
        faults << name + ": under " + NameOf(w) + ", which stays on top";
  shown.push_back({box, owner, name});
}

void MsgBoxJudge::OtherWindowShown(QWidget* w) {
  for (const Shown& s : shown)
    if (s.box && s.box != w && s.box->isVisible() && !OwnedBy(w, s.box))
      faults << NameOf(w) + " came up over the " + s.name + " while it waited";
}

void MsgBoxJudge::JudgePlace(QWidget* box) {
  const QString name = BoxName(box);
  QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
  // What the window manager is told: the box belongs to its owner's window, and it keeps it over it.
  if (owner && box->windowHandle() && box->windowHandle()->transientParent() != owner->windowHandle())
    faults << name + ": not kept in front of " + NameOf(owner) + " (its window does not belong to the owner's)";
  if (!MainForm || !MainForm->isVisible() || !box->screen()) return;
  const QRect area = box->screen()->availableGeometry(), frame = box->frameGeometry();
  if (frame.width() <= area.width() && frame.height() <= area.height() && !area.contains(frame))
    faults << name + QString(": not on the screen, at %1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
  if (!box->property("placedBesideMainWindow").toBool()) faults << name + ": not placed by the tool's placement";
}
