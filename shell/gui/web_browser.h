// web_browser.h — the window side of the help browser: the desktop's default browser for
// OpenInWebBrowser (shell/help_topics.h) when no browser command is set.
#pragma once
#include <functional>

#include <QString>

#include "shell/help_topics.h"

// Lets the desktop open addresses when no browser command is set (the program does this at start):
// xdg-open, whose failure is reported to the user when it ends, else the platform's own opener.
void WebBrowser_Install();
// Tests route the desktop's requests to a function of theirs (null: nothing is opened).
void OpenInWebBrowser_SetHandler(std::function<int(const QString&)> handler);
