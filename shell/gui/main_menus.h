// main_menus.h — the main window's View, Options and Tools menu items that open views, show the
// settings' state and start the tools; thin Qt over shell/options_menu.h, sim_inputs.h, view_menu.h
// and companion_link.h.
#pragma once
#include <cstdint>

class TMainForm;
class QMenu;

// Adds the items to the main window's menus (Options1 and Tools1 must exist) and a View menu.
void MainMenus_Build(TMainForm* form);
// Shows and hides the tabs for an operator skill level (0 novice, 1 intermediate, 2 expert) and
// stores it in the settings.
void MainMenus_ApplySkillLevel(int level);
// Rebuilds the Options menu's captions and check marks (done each time it opens).
void MainMenus_UpdateOptions();
// What the shut-down items call (tests put a recorder here).
extern int (*MainMenus_ShutdownFn)(int reason);
