#include "shell/gui/web_browser.h"

#include <QDesktopServices>
#include <QUrl>
#include <spawn.h>

#include "platform/user_folders.h"
#include "shell/gui_thread.h"
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {
// Hands the address to the desktop's opener. xdg-open may run as long as the browser it starts, so
// a thread waits for it; when it reports a failure, the user is told on the GUI thread. Without
// xdg-open the platform's own way is tried.
int OpenWithDesktop(const std::string& target) {
  // xdg-open opens a file address as a file, without its anchor: a page in the private runtime
  // folder passes the whole address on.
  const std::string url = HelpAddressForDesktop(target, Plat_PrivateTmpDir());
  std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0)
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))) ? 1 : 0;
  std::thread([pid, target] {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    GuiThread_Post([target] { Help_ReportBrowserFailure(target); });
  }).detach();
  return 1;
}
}  // namespace

void WebBrowser_Install() { Help_SetDesktopOpener(OpenWithDesktop); }

void OpenInWebBrowser_SetHandler(std::function<int(const QString&)> h) {
  if (!h) {
    Help_SetDesktopOpener(nullptr);
    return;
  }
  Help_SetDesktopOpener([h](const std::string& url) { return h(QString::fromStdString(url)); });
}
