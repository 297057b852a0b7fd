#include "shell/gui/desktop_root.h"

#include <QGuiApplication>
#include <QWindow>

// Last: the X11 header's macros must meet no Qt code. Only its macro for the root window is used,
// which reads the display's own record (nothing of the X11 library is called).
#include <X11/Xlib.h>

QWindow* DesktopRootWindow() {
  static QWindow* root = nullptr;
  if (root) return root;
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return nullptr;
  root = QWindow::fromWinId(WId(DefaultRootWindow(display)));
  return root;
}
