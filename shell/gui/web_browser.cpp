#include "shell/gui/web_browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<int(const QString&)> handler;
}

int OpenInWebBrowser(const char* address, const char* anchor) {
  if (!address || !*address) return 0;
  QString url = QString::fromUtf8(address);
  if (anchor && *anchor) url += "#" + QString::fromUtf8(anchor);
  if (handler) return handler(url);
  return QDesktopServices::openUrl(QUrl(url)) ? 1 : 0;
}

void OpenInWebBrowser_SetHandler(std::function<int(const QString&)> h) { handler = std::move(h); }
