// menu_bar_menu.h — a main-window menu that several parts of the tool fill: found by its object name
// wherever it was made (some are made as the window's children, not the bar's), otherwise made and
// put before the Help menu ("Info"), so Help stays the last menu.
#pragma once
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

inline QMenu* MenuBarMenu(QMainWindow* window, const char* objectName, const char* title) {
  if (QMenu* menu = window->findChild<QMenu*>(objectName)) return menu;
  QMenuBar* bar = window->menuBar();
  QMenu* help = bar->findChild<QMenu*>("Info");
  auto* menu = new QMenu(title, bar);
  menu->setObjectName(objectName);
  bar->insertMenu(help ? help->menuAction() : nullptr, menu);
  return menu;
}
