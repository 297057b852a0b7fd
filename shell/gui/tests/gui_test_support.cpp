#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "shell/gui/main_form.h"
#include "shell/tool_settings.h"

namespace {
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
  }
  void TearDown() override { delete app; }
  QApplication* app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

void WhenModalShows(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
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
  return folder;
}
