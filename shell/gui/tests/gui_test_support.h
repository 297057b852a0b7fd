// gui_test_support.h — what the window tests share: a QApplication for the whole run, private
// user folders, and a way to act on a modal window once it shows.
#pragma once
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QMenu;
class TStringGrid;

// Runs `action` on the next modal window that shows (polled on the event loop).
void WhenModalShows(std::function<void(QWidget*)> action);
// Clicks the button with this text (mnemonic marks ignored) inside the window.
bool ClickButton(QWidget* window, const QString& text);
// Runs `step` (if any) and the event loop until `done` holds: for a peer process or thread whose
// progress a test awaits. The limit of two minutes only guards against a hang; false after it.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {});
// Runs the event loop until the window and everything in it keep their place, size and visibility
// over a pass: its layouts (and the work they post) have all run, however long a loaded machine
// takes. False after the same guard as WaitUntil.
bool WaitForSettledLayout(QWidget* window);
// Temporary config and runtime folders for this test, and a settings path inside.
std::string UseTemporaryUserFolders(const char* name);
// Start pages of the help in English, French and German in <folder>/help, the help folder of the
// tool's settings from now on: the language box lists the languages whose help is installed.
// Returns the "[Directories]" lines that name the folder, for a settings file written before a start.
std::string InstallHelpStartPages(const std::string& folder);
// Selects the language box's item of that language (its text begins with the two-digit code);
// false when the box does not offer it.
bool ChooseLanguageInBox(int language);
// Types the text into a cell of the grid through its cell editor, as a user does, and ends the edit
// with Return.
void TypeIntoGridCell(TStringGrid* grid, int col, int row, const char* text);
// The texts of a menu's visible items and of every menu below them, each menu opened as the user
// opens it (the texts a menu makes when it shows are taken), keyed by the item's place:
// "<path>/<index>" with the indexes of the items down the menus.
std::map<QString, QString> MenuTexts(QMenu* menu, const QString& path);
// Whether a text has words to translate: three letters in a row somewhere, and not a path.
bool HasWords(const QString& t);
// Texts that read the same in the language's column of the dictionary as in English: the rows that
// say so, and the few names the tool shows in every language.
bool SameInTheLanguage(const QString& shown, int column);
// Whether a control inside a window is there for the user to read: shown in it, or on a page of a
// tab (or of another stack of pages) that is not the one in front, which the user brings forward
// with a click. A control hidden of its own, or inside a hidden panel, is not.
bool ReadableInWindow(const QWidget* control, const QWidget* window);
