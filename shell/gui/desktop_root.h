// desktop_root.h — the desktop's root window, as a window the tool can name as another window's
// owner. A tool window owned by the root window of an X11 desktop belongs to the whole application
// for the window manager: it is kept above the application's other windows but minimised on its
// own (owned by the main window, it would take the main window along when minimised).
#pragma once

class QWindow;

// Null where the platform has no such window (not an X11 desktop, or no display).
QWindow* DesktopRootWindow();
