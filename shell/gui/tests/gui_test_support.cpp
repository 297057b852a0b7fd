#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QPointer>
#include <QRect>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "design/pages/gui/string_grid.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/translation.h"
#include "shell/tool_settings.h"

namespace {
// The waits that WhenModalShows armed and that have not acted yet: a test that ends before its
// window showed must not leave one behind to act on a window of a later test.
std::vector<QPointer<QTimer>> pendingModalWaits;

// A modal window that nothing answers would keep a test waiting for ever. One that stays open far
// longer than any test needs (a guard against hanging, not a measure of speed) fails the running
// test with its title and texts and is closed, so that the run goes on to the next test.
class ModalWatchdog {
public:
  ModalWatchdog() {
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
    timer.start();
  }

private:
  void Check() {
    QWidget* w = QApplication::activeModalWidget();
    if (w != watched) {
      watched = w;
      since = std::chrono::steady_clock::now();
      return;
    }
    if (!w || std::chrono::steady_clock::now() - since < std::chrono::seconds(120)) return;
    QString texts;
    for (QLabel* l : w->findChildren<QLabel*>())
      if (!l->text().isEmpty()) texts += " \"" + l->text() + "\"";
    ADD_FAILURE() << "a modal window was left open with nobody to answer it: \"" << w->windowTitle().toStdString()
                  << "\"" << texts.toStdString();
    watched = nullptr;
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    else w->close();
  }
  QTimer timer;
  QPointer<QWidget> watched;
  std::chrono::steady_clock::time_point since;
};

// What every window test starts from, whatever ran before it in the same process: message boxes
// as without a window system (a test that wants real boxes installs them), no please-wait request,
// and no wait for a modal window left over from an earlier test.
class WindowTestReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    MsgBox_SetPresenter(nullptr);
    // No please-wait request: a start-up sequence an earlier test cut short leaves one behind, and
    // the next please-wait window would show it and take the focus.
    PleaseWait_Hide();
    PleaseWait_StopRequested = 0;
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (QPointer<QTimer>& t : pendingModalWaits)
      if (t) {
        t->stop();
        t->deleteLater();
      }
    pendingModalWaits.clear();
    // A test that failed half-way did not reach its own end: its tool goes now, not in the next test.
    if (MainForm) {
      MainForm_SetCommandLineArgument("");
      DestroyApplicationForms();
    }
#ifdef VISTREL_TESTS_END_THE_TOOL
    // With the tool gone no window of it is left: one that stayed would meet the next test with the
    // texts, language and contents of this one. (Qt's own helpers, such as a tooltip, may stay.) The
    // test that left a window is named once; the window is not deleted here, as a pointer of the
    // program may still hold it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      const bool own = qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w) || w->metaObject()->className()[0] != 'Q';
      if (!own || std::find(reportedWindows.begin(), reportedWindows.end(), w) != reportedWindows.end()) continue;
      reportedWindows.emplace_back(w);
      names += QString(" %1 \"%2\"").arg(w->metaObject()->className(), w->windowTitle());
    }
    if (!names.isEmpty())
      ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left windows that outlived the tool:"
                    << names.toStdString();
#else
    (void)test;
#endif
  }
  std::vector<QPointer<QWidget>> reportedWindows;
};

// A brief run prints only failures, and ctest ends a test program that outlives its time limit by
// killing it: the output it then shows would not say which test hung. A watch beside the tests names
// the test running, on stderr, once a minute from its first minute on (far longer than any test
// takes), with the time it has run; an abort (a sanitizer's report, a fatal message of Qt, a failed
// assertion of the library) names the test it cut short.
class RunningTestNotice : public ::testing::EmptyTestEventListener {
public:
  RunningTestNotice() : watch([this] { Watch(); }) {
    struct sigaction a {};
    a.sa_handler = OnAbort;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESETHAND;
    sigaction(SIGABRT, &a, nullptr);
  }
  ~RunningTestNotice() override {
    {
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    wake.notify_all();
    watch.join();
  }

private:
  void OnTestStart(const ::testing::TestInfo& t) override {
    std::lock_guard<std::mutex> g(m);
    name = std::string(t.test_suite_name()) + "." + t.name();
    started = std::chrono::steady_clock::now();
    next = started + std::chrono::minutes(1);
    std::snprintf(abortLine, sizeof abortLine, "[  ABORTED ] %s\n", name.c_str());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> g(m);
    name.clear();
    abortLine[0] = 0;
  }
  void Watch() {
    std::unique_lock<std::mutex> g(m);
    while (!stop) {
      wake.wait_for(g, std::chrono::seconds(1));
      const auto now = std::chrono::steady_clock::now();
      if (name.empty() || now < next) continue;
      const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
      std::fprintf(stderr, "[  RUNNING ] %s, for %lld s now\n", name.c_str(), seconds);
      std::fflush(stderr);
      next += std::chrono::minutes(1);
    }
  }
  // Only what a signal handler may do: the line was made when the test started.
  static void OnAbort(int) {
    if (abortLine[0]) {
      ssize_t written = write(STDERR_FILENO, abortLine, std::strlen(abortLine));
      (void)written;
    }
    std::raise(SIGABRT);
  }
  std::mutex m;
  std::condition_variable wake;
  bool stop = false;
  std::string name;
  std::chrono::steady_clock::time_point started, next;
  static inline char abortLine[512];
  std::thread watch;
};

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "shell_gui_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    // A first start of the tool would greet every window test with the reminder box; the tests
    // of the first run call the check themselves.
    MainForm_SetFirstRunCheckOnShow(false);
    watchdog = new ModalWatchdog;
  }
  void TearDown() override {
    delete watchdog;
    delete app;
  }
  QApplication* app = nullptr;
  ModalWatchdog* watchdog = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
[[maybe_unused]] const bool resetListed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WindowTestReset);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestNotice);
  return true;
}();
}  // namespace

void WhenModalShows(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  pendingModalWaits.emplace_back(timer);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(w);
  });
  timer->start();
}

bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    if (step) step();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

namespace {
struct WidgetState {
  QRect geometry;
  bool visible;
  bool operator==(const WidgetState& o) const { return geometry == o.geometry && visible == o.visible; }
};

std::vector<WidgetState> LayoutOf(QWidget* window) {
  std::vector<WidgetState> states{{window->geometry(), window->isVisible()}};
  for (QWidget* w : window->findChildren<QWidget*>()) states.push_back({w->geometry(), w->isVisible()});
  return states;
}
}  // namespace

bool WaitForSettledLayout(QWidget* window) {
  std::vector<WidgetState> before = LayoutOf(window);
  int stillPasses = 0;
  return WaitUntil([&] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::vector<WidgetState> now = LayoutOf(window);
    stillPasses = now == before ? stillPasses + 1 : 0;
    before = std::move(now);
    return stillPasses >= 2;
  });
}

bool ClickButton(QWidget* window, const QString& text) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->isVisible() && b->text().remove('&') == QString(text).remove('&')) {
      b->click();
      return true;
    }
  }
  return false;
}

std::string UseTemporaryUserFolders(const char* name) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/vistrel-gui-" + name + "-" +
                       std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/config");
  std::filesystem::create_directories(folder + "/run");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  ToolSettings_SetPath(folder + "/ORV_CANdbVistrel.ini");
  // The settings the tool holds in memory are those of the new (still missing) file, not the
  // window places and options an earlier test left there.
  ToolSettings_ReloadFile();
  return folder;
}

std::string InstallHelpStartPages(const std::string& folder) {
  const std::string help = folder + "/help";
  std::filesystem::create_directories(help);
  for (const char* nn : {"01", "33", "49"}) std::ofstream(help + "/vistr_" + nn + ".htm") << "<html></html>\n";
  ToolSettings.HelpFile = help;
  return "[Directories]\nHelpFile=" + help + "\n";
}

bool ChooseLanguageInBox(int language) {
  if (!MainForm) return false;
  const QString code = QString::number(language).rightJustified(2, '0');
  for (int i = 0; i < MainForm->Combo_Language->count(); ++i)
    if (MainForm->Combo_Language->itemText(i).startsWith(code + " ")) {
      MainForm->Combo_Language->setCurrentIndex(i);
      return true;
    }
  return false;
}

void TypeIntoGridCell(TStringGrid* grid, int col, int row, const char* text) {
  grid->SelectCell(col, row);
  grid->edit(grid->currentIndex());
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : grid->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr) << "no cell editor opened";
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::map<QString, QString> MenuTexts(QMenu* menu, const QString& path) {
  std::map<QString, QString> texts;
  Q_EMIT menu->aboutToShow();
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i) {
    QAction* a = actions[i];
    if (a->isSeparator() || !a->isVisible()) continue;
    const QString key = path + "/" + QString::number(i);
    texts[key] = a->text();
    if (a->menu())
      for (const auto& [k, t] : MenuTexts(a->menu(), key)) texts[k] = t;
  }
  return texts;
}

bool HasWords(const QString& t) {
  if (t.startsWith('/')) return false;
  int run = 0;
  for (QChar c : t)
    if ((run = c.isLetter() ? run + 1 : 0) >= 3) return true;
  return false;
}

bool SameInTheLanguage(const QString& shown, int column) {
  static const QStringList names = {"CAN", "CANdb", "roziVOZ", "Vistrel", "CAN Vistrel", "LIN", "UDP", "RS-232",
                                    "ARXML", "AUTOSAR", "CANopen", "OK"};
  if (names.contains(shown.trimmed())) return true;
  const QByteArray a = shown.toUtf8();
  for (const TranslationRow* r = TranslationTable; r->text[0]; ++r)
    if (r->text[column] && a == r->text[0] && std::strcmp(r->text[0], r->text[column]) == 0) return true;
  return false;
}

bool ReadableInWindow(const QWidget* control, const QWidget* window) {
  for (const QWidget* w = control; w && w != window; w = w->parentWidget())
    if (w->isHidden() && !qobject_cast<const QStackedWidget*>(w->parentWidget())) return false;
  return true;
}
