// assistant_menu.h — the main window's Assistant menu (check and correct all pages, the correction
// dialogs for the current page, the global event catalog) and the Edit menu's global search.
#pragma once

class QMainWindow;

void AssistantMenu_Build(QMainWindow* window);
// The Edit menu's "Find (globally)": asks for the text and searches the whole application.
void MI_FindGloballyClick();
