// window_placement.h — every window of the tool opens fully on the screen: its frame, title bar
// included, inside the screen's available area (what panels and docks leave free). A window that
// is larger than that area is made smaller; a saved position that no longer fits (a smaller
// screen, a monitor that is gone) is moved in.
#pragma once

class QWidget;

struct PlacementRect {
  int x, y, w, h;
};

// Where a window's frame goes so that it lies inside the area: moved in, and cut to the area's
// size where it is larger. A frame that fits stays where it is.
PlacementRect FitFrameIntoArea(const PlacementRect& frame, const PlacementRect& area);

// Moves (and if need be shrinks) one window so that its frame lies on the screen it is on.
void KeepWindowOnScreen(QWidget* window);

// From now on every window is checked when it shows, and again once the window manager has put
// its frame around it and it has taken its final size.
void WindowPlacement_Install();
