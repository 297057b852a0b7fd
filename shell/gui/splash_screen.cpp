/*
 * Keeps one small top-most window and two text lines for the time the tool is loading. The lines
 * live in static buffers apart from the window, so they can be set before SplashScreen_Init, and
 * paintEvent draws them from there. SplashScreen_Init probes the monitors and the write rights
 * before it builds the window, so the QApplication must exist by then.
 */
#include "shell/gui/splash_screen.h"

#include "shell/first_run.h"
#include "shell/tool_settings.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstring>

#include "platform/user_folders.h"
#include "shell/program_start.h"

namespace {
char lines[2][81] = {"Loading ..", "please wait.."};
bool shown;

class SplashWindow : public QWidget {
public:
  SplashWindow() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("SplashScreen");
    setFixedSize(240, 64);
    setCursor(Qt::ArrowCursor);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
    p.setPen(Qt::black);
    if (lines[0][0]) {
      QFont f("Arial");
      f.setPixelSize(18);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(4, 0, width() - 4, 22), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(lines[0]));
    }
    if (lines[1][0]) {
      QFont f("Arial");
      f.setPixelSize(16);
      p.setFont(f);
      p.drawText(QRect(0, height() / 2, width(), height() / 2), Qt::AlignHCenter | Qt::AlignTop,
                 QString::fromUtf8(lines[1]));
    }
  }
  // Covers a close that comes from outside; hide() sends no close event, so SplashScreen_Hide
  // clears the flag itself.
  void closeEvent(QCloseEvent*) override { shown = false; }
};
SplashWindow* window;

void CopyLine(int index, const char* text) {
  // strncpy writes no end mark when the text fills all 80 bytes, so byte 80 is set by hand and a
  // longer text is cut.
  std::strncpy(lines[index], text, 80);
  lines[index][80] = 0;
}
}  // namespace

void SplashScreen_ProbeSystem() {
  QList<QScreen*> screens = QGuiApplication::screens();
  std::vector<DesktopRect> monitors;
  DesktopRect desktop = {0, 1024, 0, 768};
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    QRect g = primary->virtualGeometry();
    // Right and bottom are one past the last pixel: a screen 1920 wide at 0 gives 1920, where
    // QRect::right() would give 1919.
    desktop = {g.left(), g.left() + g.width(), g.top(), g.top() + g.height()};
  }
  for (QScreen* s : screens) {
    QRect g = s->geometry();
    monitors.push_back({g.left(), g.left() + g.width(), g.top(), g.top() + g.height()});
  }
  SetDesktopArea(desktop, monitors.data(), int(monitors.size()));
  // What the rights stand for here: the tool may write its own settings file.
  RunningAsAdmin = Plat_IsAdministrator() || FirstRun_SettingsWritable(ToolSettings_Path()) ? 1 : 0;
}

void SplashScreen_Init() {
  if (window) return;
  SplashScreen_ProbeSystem();
  window = new SplashWindow;
  window->setWindowTitle("Loading Application");
  QRect g = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  window->move(g.left() + (g.width() - 240) / 2, g.top() + (g.height() - 64) / 2);
  window->show();
  // Draws at once instead of waiting for the event loop, which may not run while the tool loads.
  window->repaint();
  shown = true;
}

void SplashScreen_SetTitle(const char* text) {
  if (window && text) window->setWindowTitle(QString::fromUtf8(text));
}

void SplashScreen_SetTexts(const char* line1, const char* line2) {
  if (line1) CopyLine(0, line1);
  if (line2) CopyLine(1, line2);
  if (window && shown) window->repaint();
}

void SplashScreen_Show() {
  if (window && !window->isVisible()) window->show();
  shown = true;
}

void SplashScreen_Hide() {
  if (window) window->hide();
  shown = false;
}

bool SplashScreen_IsShown() { return shown; }

const char* SplashScreen_Line(int index) { return lines[index == 1 ? 1 : 0]; }

void SplashScreen_Destroy() {
  // The window has no parent that would free it. With the pointer null again, SplashScreen_Init
  // can build a new one.
  delete window;
  window = nullptr;
  shown = false;
}
