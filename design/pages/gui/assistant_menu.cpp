// assistant_menu.cpp — the Assistant menu and the global search over design/pages/app_checks.h and
// design/project/project_services.h.
#include "design/pages/gui/assistant_menu.h"

#include <cstdio>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "design/pages/app_checks.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/project/project_services.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/menu_bar_menu.h"
#include "shell/msg_box.h"

namespace {

// The object name gives code a fixed handle on the action that does not depend on the caption.
QAction* Item(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}

// Takes one of two ways. With a global events tab in the window, the shared catalog runs;
// otherwise the page editor's changes are applied first and a dialog made for this one call is
// shown.
void GlobalEventCatalog(QMainWindow* window) {
  // The tab's own catalog keeps its check boxes from one opening to the next.
  if (!window->findChildren<TGlobalEventsTab*>().isEmpty()) {
    ExecuteGlobalEventCatalog();
    return;
  }
  ApplyPageEditorChanges(0);
  // A local object with the window as parent: it is destroyed on return and then leaves the
  // parent's list of children, so it is not deleted twice.
  TGlobalEventExpert catalog(window);
  if (catalog.Execute() == QDialog::Accepted)
    for (TGlobalEventsTab* tab : window->findChildren<TGlobalEventsTab*>()) tab->RefreshGlobalEventsTab(0x77);
}

}  // namespace

// The text goes into a local buffer of 80 characters plus the terminator, matching the limit
// passed to the dialog. Any result but OK leaves GlobalSearchText as it was and starts no search.
void MI_FindGloballyClick() {
  char text[81] = {};
  if (EditStringDialog("Vistrel", "Global search, in all event definitions,", "display pages, and in the script sourcecode",
                       GlobalSearchText, 0, text, 80, 30) != IDOK)
    return;
  std::snprintf(GlobalSearchText, sizeof GlobalSearchText, "%s", text);
  GlobalTextSearch(GlobalSearchText, SEARCH_PLAIN_NO_CASE);
}

// The window is the context of each connection, so they end when it is destroyed.
void AssistantMenu_Build(QMainWindow* window) {
  // The File menu's New may have made the menu already.
  QMenu* assistant = MenuBarMenu(window, "Assistant1", "&Assistant");
  QObject::connect(Item(assistant, "Menu_CheckDisplayPages", "Check && correct &all display pages"),
                   &QAction::triggered, window, [] { Menu_CheckDisplayPagesClick(); });
  QObject::connect(Item(assistant, "Menu_ModifyLinksOnCurrentPage", "Check && modify &menu links on current page"),
                   &QAction::triggered, window, [] { Menu_ModifyLinksOnCurrentPageClick(); });
  QObject::connect(Item(assistant, "Menu_CheckVarRefsOnCurrentPage", "Check && modify &variables on current page"),
                   &QAction::triggered, window, [] { Menu_CheckVarRefsOnCurrentPageClick(); });
  assistant->addSeparator();
  // Only the pointer is captured, by value, because this function has long returned when the
  // action fires.
  QObject::connect(Item(assistant, "GlobalEventCatalog1", "&Global Event Catalog"), &QAction::triggered, window,
                   [window] { GlobalEventCatalog(window); });

  QMenu* edit = MenuBarMenu(window, "Edit1", "&Edit");
  QObject::connect(Item(edit, "MI_FindGlobally", "&Find (globally)"), &QAction::triggered, window,
                   [] { MI_FindGloballyClick(); });
  // "New Page" heads the menu, as on the All Pages tab; the overview follows when it is shown.
  QAction* newPage = new QAction("New &Page", edit);
  newPage->setObjectName("NewPage1");
  // Inserting before the first action puts the entry at the top; for an empty menu, null makes
  // insertAction append.
  edit->insertAction(edit->actions().isEmpty() ? nullptr : edit->actions().first(), newPage);
  QObject::connect(newPage, &QAction::triggered, window, [] {
    NewPage1Click();
    // The list is refreshed after the page command has returned, so that it shows the result.
    PageDesign_View().RefreshDisplayLinesTab(0x01);
  });
}
