#include "shell/gui/msg_box_window.h"
#include "shell/gui/window_placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui_thread.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/translation.h"

namespace {
const char* ButtonCaption(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "?";
  }
}

QMessageBox::ButtonRole Role(int id) {
  switch (id) {
    case IDOK: case IDYES: case IDRETRY: case IDTRYAGAIN: case IDCONTINUE: return QMessageBox::AcceptRole;
    case IDNO: case IDIGNORE: return QMessageBox::NoRole;
    default: return QMessageBox::RejectRole;
  }
}

QMessageBox::Icon Icon(int style) {
  switch (style & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

bool AnotherWindowStaysOnTop(const QWidget* box) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != box && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) return true;
  return false;
}

// Whether a window can own a box: one that shows, not a menu or a tool tip.
bool CanOwnABox(const QWidget* w) { return IsPlacedWindow(w) && !w->isMinimized(); }

// The window the user works in as the box opens, which owns it, so that the box comes up and stays
// in front of that window and the window waits for the answer: the modal window that is up (a
// dialog, a prompt, another box), else the tool's active window (a tool window, the emulator), else
// the main window. Where none of them shows (the start, before the main window does; a main window
// hidden or minimised) the box has no owner and shows on its own, not hidden with a window that does
// not show.
QWidget* BoxOwner() {
  QWidget* modal = QApplication::activeModalWidget();
  if (CanOwnABox(modal)) return modal;
  QWidget* active = QApplication::activeWindow();
  // (a menu or a tool tip: the window it belongs to)
  while (active && !CanOwnABox(active) && active->parentWidget()) active = active->parentWidget()->window();
  if (CanOwnABox(active)) return active;
  return CanOwnABox(MainForm) ? MainForm : nullptr;
}

int Present(const MsgBoxRequest& r) {
  GuiThread_Require("a message box");
  // The owner may go while the box waits (a tool window that closes itself): it takes the box with
  // it, and the answer is then the one of a box closed unanswered.
  QPointer<QMessageBox> held = new QMessageBox(BoxOwner());
  QMessageBox& box = *held;
  box.setObjectName("MsgBox");
  // The caller gave the text in the user's language and the buttons are translated here: a
  // translation of the open windows (the start-up's, or a language switch) leaves the box alone.
  SetComponentTag(&box, TAG_NO_TRANSLATE);
  box.setWindowTitle(QString::fromUtf8(r.caption.c_str()));
  QString text = QString::fromUtf8(r.text.c_str());
  text.replace("\r\n", "\n");
  box.setText(text);
  box.setTextFormat(Qt::PlainText);
  box.setIcon(Icon(r.style));
  int ids[3];
  int n = MsgBox_Buttons(r.style, ids);
  const int def = MsgBox_DefaultButton(r.style), esc = MsgBox_EscapeResult(r.style);
  for (int i = 0; i < n; ++i) {
    QPushButton* b = box.addButton(QString::fromUtf8(TranslateString(ButtonCaption(ids[i]))), Role(ids[i]));
    b->setProperty("MsgBoxResult", ids[i]);
    if (ids[i] == def) box.setDefaultButton(b);
    if (ids[i] == esc) box.setEscapeButton(b);
  }
  if (r.helpTopic > 0 || (r.style & MB_HELP)) {
    QPushButton* help = box.addButton(QString::fromUtf8(TranslateString("Help")), QMessageBox::HelpRole);
    // Help opens the page and leaves the box open.
    QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
    int topic = r.helpTopic;
    QObject::connect(help, &QAbstractButton::clicked, [topic] { OpenHelpTopic(topic); });
  }
  for (QObject* part : box.children()) SetComponentTag(part, TAG_NO_TRANSLATE);
  // A window that stays on top (the playing log replay) would cover the box and its buttons: the
  // box then stays on top as well, and as the newer window it comes up in front of it.
  if (AnotherWindowStaysOnTop(&box)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  if (!held) return IDCANCEL;
  const int result = MsgBoxWindow_Result(held);
  delete held;
  return result;
}
}  // namespace

int MsgBoxWindow_Result(QMessageBox* box) {
  QAbstractButton* b = box->clickedButton();
  if (b && b->property("MsgBoxResult").isValid()) return b->property("MsgBoxResult").toInt();
  return IDCANCEL;
}

// A box must not end up behind the LCD emulator window: a stay-on-top emulator becomes a normal
// window until the user brings the simulator forward again.
void SuspendStayOnTop() {
  GuiThread_Require("the LCD emulator's stay-on-top switch");
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != "LcdEmuForm" || !(w->windowFlags() & Qt::WindowStaysOnTopHint)) continue;
    w->setProperty("SuspendedStayOnTop", true);
    bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (visible) w->show();
  }
}

// What other threads hand the GUI thread. A job waits in the queue under the lock, and one queued
// call per job, named by its method, wakes the GUI thread: Qt makes and reads that call itself, so a
// job's data passes from thread to thread only through the lock, never through Qt's event queue,
// whose own lock the thread checkers cannot see. Each job runs from a call of its own, in the order
// posted. The queue belongs to the application: when it goes, so do the jobs still waiting, which
// frees their waiters.
class PostedJobs : public QObject {
  Q_OBJECT
 public:
  explicit PostedJobs(QObject* parent) : QObject(parent) {
    std::lock_guard<std::mutex> g(lock);
    current = this;
  }
  ~PostedJobs() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> g(lock);
      current = nullptr;
      dropped.swap(jobs);
    }
  }
  static bool Exists() {
    std::lock_guard<std::mutex> g(lock);
    return current != nullptr;
  }
  // Any thread. Dropped (unrun) when the queue is gone.
  static void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> g(lock);
    if (!current) return;
    current->jobs.push_back(std::move(job));
    QMetaObject::invokeMethod(current, "RunNext", Qt::QueuedConnection);
  }
  Q_INVOKABLE void RunNext() {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> g(lock);
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }

 private:
  static inline std::mutex lock;
  static inline PostedJobs* current = nullptr;       // under the lock
  std::deque<std::function<void()>> jobs;            // under the lock
};

void MsgBoxWindow_Install() {
  GuiThread_SetCurrent();
  if (!PostedJobs::Exists()) new PostedJobs(qApp);
  GuiThread_SetPoster(PostedJobs::Post);
  MsgBox_SetPresenter(Present);
  MsgBox_SetSuspendStayOnTopHook(SuspendStayOnTop);
  // One platform sound serves both kinds.
  MsgBox_SetBeepHook([](int) {
    GuiThread_Require("the beep");
    QApplication::beep();
  });
}

#include "msg_box_window.moc"
