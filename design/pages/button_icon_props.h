// button_icon_props.h — the Button and Icon tabs of the display-line property panel without widgets:
// what they show for a format text, and the display command they build back from their controls.
// Both builders keep up to 40 characters of plain text in front of the command; the button builder
// also keeps the text behind its closing bracket and a third caption alternative it does not show;
// the icon builder keeps the text behind its command.
// Texts here are UTF-8 as the edits hold them; the commands are built in the terminal's character set.
#pragma once
#include <string>

#include "terminal/core/string_expr.h"
#include "terminal/display/button.h"

struct ButtonTabView {
  bool found = false;             // the text holds a button command
  int style = 0;                  // CB_BtnStyle item
  std::string hotkey = "F1";
  std::string reaction;
  std::string text0, text1, text2, cond1, cond2;
  bool alt1 = false, alt2 = false;   // Chk_BtnAlternative1/2; cleared ones are painted light grey
  ButtonStruct btn;               // kept: its radius and option bits are written back unchanged
  ButtonTextChoice choice;        // kept: its third alternative is written back unchanged
  int width = 0, height = 0;      // the button's size: the command's own, else the line's
};
// lineWidth and lineHeight are the line's wp and hp, the size of a button whose command names none.
ButtonTabView ButtonTabFor(const char* terminalFormat, int font, int lineWidth = 0, int lineHeight = 0);

struct ButtonTabInput {
  std::string format;             // ED_DisplFormatString
  int styleItem = 0;
  std::string widthText, heightText;
  std::string text0, text1, text2, cond1, cond2;
  bool alt1 = false, alt2 = false;
  std::string hotkey, reaction;
};
struct BuiltCommand {
  bool store = false;             // false: the line keeps its text
  std::string text;               // the new format text (UTF-8)
  std::string message;            // Lab_ButtonPanelInfo
  // A button command written without its size leaves it to the line: the caller stores these as
  // wp and hp (-1: the command carries the size, the line's stay).
  int width = -1, height = -1;
};
BuiltCommand BuildButtonCommand(const ButtonTabInput& in, const ButtonTabView& kept);
// A button's hot key as typed: empty (none, 0), a key's name, or its code 0..255 (as "#code" too).
// False for anything else, which the terminal's key reader would take as another key or none.
bool ButtonHotkeyCode(const std::string& text, int* code);

struct IconTabInput {
  std::string format;
  std::string defaultIcon;        // empty: none selected
  struct Case {
    bool checked = false;
    std::string value, icon;      // icon empty: none selected
  } cases[8];
  bool invert = false;
  std::string invertExpr;
};
// A case value the terminal cannot read as a number, or one beyond its 32-bit value, is refused
// (message set, nothing stored).
BuiltCommand BuildIconCommand(const IconTabInput& in);

// The reaction popup's "jump" item for a reaction text.
struct ReactionJumpItem {
  bool enabled = false;
  std::string caption;            // empty: keep the item's caption
  std::string procedure;
};
ReactionJumpItem ReactionJumpItemFor(const std::string& reaction);
