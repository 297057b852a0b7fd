// menu_engine.h — the system menu engine of the simulated terminal.
// Until its own work lands this module offers the least working form of its services.
#pragma once

void Menu_RequestRedraw();   // the redraw request of the menu engine's state
