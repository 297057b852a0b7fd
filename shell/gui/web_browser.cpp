#include "shell/gui/web_browser.h"

#include <QDesktopServices>
#include <QUrl>

void WebBrowser_Install() {
  Help_SetDesktopOpener([](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))) ? 1 : 0;
  });
}

void OpenInWebBrowser_SetHandler(std::function<int(const QString&)> h) {
  if (!h) {
    Help_SetDesktopOpener(nullptr);
    return;
  }
  Help_SetDesktopOpener([h](const std::string& url) { return h(QString::fromStdString(url)); });
}
