// script_page_calls.h — the script's page handlers as the page interpreter calls them through the
// event dispatcher: OnPageLoaded(new page, old page), OnPageEnter and OnPageQuit(page, page name) and
// OnPageUpdate(page, page name, line). A handler is called only when the script defines it with
// exactly these parameters; the result is the handler's (0 when it was not called or not returned).
#pragma once

int ScriptCallPageLoaded(int newPage, int oldPage);
int ScriptCallPageHandler(int kind, int page, const char* pageName);   // kind 14 enter, 15 quit
int ScriptCallPageUpdate(int page, const char* pageName, int line);
