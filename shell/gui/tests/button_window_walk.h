// button_window_walk.h — the windows behind the controls of a window: every button, context-menu
// item and double-click target inside it is used as a user does (a mouse click, a right click and
// the item chosen with Return, a double click on each cell of a grid's current row and, if asked
// for, on each line edit), and each top-level window that opens is handed to the caller while it
// shows (a modal one is caught by a timer while the control's code waits for it), then closed with
// Esc. The windows found are walked the same way in turn, down to a depth (each window once by what
// it is: its kind, what its labels ask and the fields it shows). Found from the widget tree: a window
// added later behind a button is walked without touching the tests that use this.
#pragma once
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

struct BehindControl {
  QString path;            // "Settings > Btn_WebPasswords (Passwords...) > ..."
  QWidget* window = nullptr;   // the window that opened (valid only while the visit runs)
  QWidget* opener = nullptr;   // the window whose control opened it
  QRect control;           // where the control was on the screen
  QString kind;            // class, object name and title
  bool modal = false;
  bool closedByEsc = false;   // filled in once the window was closed
};

struct ControlWalkOptions {
  int depth = 2;   // 1: the windows behind the area's own controls only
  // Line edits are double-clicked too (where the tool opens a picker or a builder for the field).
  bool doubleClickFields = false;
  // Controls not to use (ending the tool, reaching other hosts): true leaves it out.
  std::function<bool(QWidget* control)> leaveOut;
  // The area's own controls to use, by their path ("Display Pages > Display Lines > Btn_Apply (Apply)"):
  // false leaves the control (and the windows behind it) out. Unset: all.
  std::function<bool(const QString& path)> walks;
  // Called after each control of the area itself once its windows are closed: puts the application
  // back (a scratch copy loaded anew) and the area shown again.
  std::function<void()> restore;
  // Called while a window shows, before its own controls are walked.
  std::function<void(const BehindControl&)> visit;
  // Edits accepted in the windows walked (behind the area's own controls, and behind the controls of
  // those windows in turn). For each window, once by what it is (two prompts of one kind that ask for
  // different things are two), `edits(window)` (while it shows) says how many edits to make in it.
  // Each is made in the window opened anew the same way after `restore`
  // (the area's control used again, and in each window on the way the one control that leads on):
  // `edit(window, i)` is called while it shows (it types and ends the window as a user accepts it),
  // each window on the way is then ended by `accept(window)` as a user accepts it, and
  // `edited(window kind, i)` is called once the area's control's code is done and every window that
  // came of it is closed (`control`: where the area's control is).
  std::function<int(QWidget* window)> edits;
  std::function<void(QWidget* window, int i)> edit;
  std::function<void(QWidget* window)> accept;
  std::function<void(const QString& kind, int i, const QRect& control)> edited;
  // An edit whose window did not open again the same way (`way`: the path the window was found at).
  std::function<void(const QString& way, int i)> notReached;
};

// Walks the controls that show inside `area` (a window, or a page of one). Returns every window found,
// each once per control that opened it.
std::vector<BehindControl> WalkWindowsBehindControls(QWidget* area, const QString& path, const ControlWalkOptions& options);

// The distance in pixels between two rectangles (0 when they touch or overlap).
int GapBetween(const QRect& a, const QRect& b);

// What a window asks: the texts of the labels that show in it, in their order.
QString WhatTheWindowAsks(QWidget* window);

// A control whose texts its caller sets at each use (the translation leaves it alone): it or a parent
// up to its window is tagged so.
bool CallerSetsTheText(const QObject* o);
// The texts of a window's read-only text boxes (plain or rich, not a help browser, whose pages come
// in each language of their own) that the user can read and the tool wrote: notes for the user.
QStringList ReadOnlyBoxTexts(QWidget* window);
// The column headings of a window's grids that the user can read (a header shown, its sections not
// hidden), and the items of its lists of fixed options: a list whose items the user ticks, or one the
// translation takes item by item (not one that lists data: files, devices).
QStringList HeadingAndOptionTexts(QWidget* window);
