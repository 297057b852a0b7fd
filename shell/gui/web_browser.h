// web_browser.h — opens an address in the desktop's web browser.
// Until the help and browser services land in full this is their least working form.
#pragma once
#include <functional>

#include <QString>

// Opens "http://..." (with "#anchor" when given); 1 when the desktop took it.
int OpenInWebBrowser(const char* address, const char* anchor);
// Tests route the request to a function of theirs instead of the desktop (null: the desktop again).
void OpenInWebBrowser_SetHandler(std::function<int(const QString&)> handler);
