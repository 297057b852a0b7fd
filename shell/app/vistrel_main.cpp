// The vistrel program: the tool's windows around the simulated terminal.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  char c = 1;
  ssize_t n = write(signalPipe[1], &c, 1);
  (void)n;
}

// SIGTERM and SIGINT close the main window as the user would, so the settings are written.
// Before the main window exists they close whatever box is open.
void CloseOnSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char c;
    ssize_t n = read(signalPipe[0], &c, 1);
    (void)n;
    if (MainForm) MainForm->close();
    else QApplication::closeAllWindows();   // e.g. the box telling that another copy runs
  });
  struct sigaction sa = {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  // The usage goes to the terminal it was asked from; no window opens (none may be possible there).
  if (argc > 1 && IsHelpArgument(argv[1])) {
    ReadEarlySettings(ToolSettings_Path());
    if (!SetLanguage(LanguageCode)) SetLanguage(1);
    std::fputs(CommandLineUsage().c_str(), stdout);
    return 0;
  }
  QApplication app(argc, argv);
  app.setApplicationName("vistrel");
  CloseOnSignals();
  return ProgramEntry_Main(argc, argv);
}
