// window_placement.h — every window of the tool opens fully on the screen: its frame, title bar
// included, inside the screen's available area (what panels and docks leave free). A window that
// is larger than that area is made smaller; a saved position that no longer fits (a smaller
// screen, a monitor that is gone) is moved in.
#pragma once
#include <vector>

class QSize;
class QWidget;

struct PlacementRect {
  int x, y, w, h;
};

// Where a window's frame goes so that it lies inside the area: moved in, and cut to the area's
// size where it is larger. A frame that fits stays where it is.
PlacementRect FitFrameIntoArea(const PlacementRect& frame, const PlacementRect& area);

// Where a window (its frame w x h, at least minW x minH) opens when it has no place of its own: beside
// the main window (its frame `main`), clear of the main window's head (title bar, menus, tool bar and
// tab row, down to `headBottom`) and of the tool's other open windows (`others`), inside the area.
// Where no such place exists: the one that covers the least of the head, then of the other windows,
// then of the main window; of places that cover alike, the one nearest the main window. A window
// taller than the room beside or below the head gives way down to its minimum height to leave the
// head free, and one that covers another window wherever it goes at its size gives way down to its
// minimum size where that covers less of them (the largest such size). The result is the frame's
// place and size.
PlacementRect ChooseWindowPlace(int w, int h, int minW, int minH, const PlacementRect& area,
                                const PlacementRect& main, int headBottom, const std::vector<PlacementRect>& others);

// Where a window (its frame w x h) opens beside the control that opened it (`anchor`, its place on
// the screen): right of it, else below, left of or above it, the first place where the window lies
// whole inside the area; where none does, the one that covers the least of the control, moved inside.
PlacementRect ChooseBesideAnchor(int w, int h, const PlacementRect& area, const PlacementRect& anchor);

// Places a window that shows for the first time without a place of its own (none read from the
// settings, not moved by its code): a window that a button, a context-menu item or a double click
// inside a window opened goes beside that control (ChooseBesideAnchor), one that another window of the
// tool opened beside that window, one of the main window's menus and tool bar by ChooseWindowPlace;
// the main window and the LCD emulator (which has a rule of its own) are left alone, as is every
// window while the main window is not shown. A control opens a window beside it when the window
// shows within 10 s of the user's input on it, by the program's clock (platform/clock.h); an item
// chosen in a menu is input on the control that opened the menu, however long the menu showed. A window placed here that grows while it shows (a
// refusal said in it) keeps its side of the control and stays on the screen.
void PlaceBesideMainWindow(QWidget* window);

// The least size at which a window still shows what it holds: what its layout asks for (its size
// hint, or the smaller size its code gave it), never below its minimum. Placement makes a window
// smaller than that only where the screen itself is smaller.
QSize WindowContentSize(const QWidget* w);

// Whether a widget is a window of the tool that shows and that the tool places: a main window, dialog,
// sheet or tool window (menus, tool tips and splash windows place themselves).
bool IsPlacedWindow(const QWidget* w);

// Moves (and if need be shrinks) one window so that its frame lies on the screen it is on.
void KeepWindowOnScreen(QWidget* window);

// From now on every window is placed by PlaceBesideMainWindow when it first shows, and (on a real
// screen) checked when it shows, and again once the window manager has put
// its frame around it and it has taken its final size.
void WindowPlacement_Install();
