// line_edit_fields.h — the edit fields of the display-line property panel without widgets. Each
// writer takes the text or item of its control, writes one field of the display line of the
// selected grid row at once and does what must follow (modified mark, grid refresh, warnings, grid
// column, copy to the simulated display, page to show, full redraw).
// Rules a caller must know:
// - Writers return at once while ChangeSuppressCount is above 0, with no selected display line,
//   and where listed before the main window's start-up ended or while a page switch is pending; the
//   text then stays as typed until the panel is filled again.
// - Number fields refuse what their field cannot hold (xp, yp -32768..32767; ba 0..16; zoom 1..15.9):
//   the line keeps its value and the writer returns why.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "shell/translation.h"

// Position and colours refuse a text that is no number or no colour: the field keeps its value and
// the writer returns why ("" when it was taken).
std::string ED_DisplXPosChange(const std::string& text);
std::string ED_DisplYPosChange(const std::string& text);
std::string ED_DisplZoomChange(const std::string& xText, const std::string& yText);
std::string Ed_DisplColorChange(const std::string& fg, const std::string& bg, const std::string& bg2);
// The texts of a refusal: "X: \"abc\" is no number (why); X stays 8." A colour text that is one
// colour is stored into *colour and gives "".
std::string NumberRefusalText(const char* field, const std::string& text, const std::string& why, const std::string& kept);
// "X: \"70000\" is outside -32768..32767; X stays 8."
std::string RangeRefusalText(const char* field, const std::string& text, const std::string& range, const std::string& kept);
// What was typed, as a refusal quotes it: "\"abc\"", a text longer than 40 characters by its start
// and its length ("\"WWW...\" (300 characters)").
std::string QuotedTyped(const std::string& text);
// "Reaction: 140 characters are more than the 128 it holds; Reaction stays \"a=1\"." (a text too long
// for its field; kept is the text kept)
std::string LengthRefusalText(const char* field, size_t length, size_t room, const std::string& kept);
// The one check of a whole-number field: the text's value (a number or an expression) when it lies
// in lo..hi, stored into *value (may be null) with "" returned; else the refusal naming the range and
// the value kept. A number beyond 32 bits is out of range, never wrapped.
std::string FieldNumberRefusal(const char* field, const std::string& text, int32_t lo, int32_t hi,
                               const std::string& kept, int32_t* value);
// The same for a field that holds a 32-bit float: "abc", 1e39 and what no float holds are refused
// naming the range, with keptText as the value kept.
std::string FloatFieldRefusal(const char* field, const std::string& text, const std::string& keptText, float* value);
// A zoom text as sixteenths: empty or 0 the plain size (16), else a factor in 1..max16/16. False when
// the text is no such factor.
bool ZoomText16(const std::string& text, int max16, int* zoom16);
std::string ZoomRangeText(int max16);   // "1..8 (0: plain size)" 
std::string ColourRefusalText(int which, const std::string& text, uint32_t* colour);
// "Field: \"abc\" is no colour (...); Field stays 3." with the text as quoted and the colour kept.
std::string ColourRefusal(const char* field, const std::string& quoted, const std::string& kept);
// A text for a field that the application file keeps on one line: a line break in it (a pasted text
// of several lines) refuses it whole, naming the field and the text kept; "" when it has none. The
// file's reader would end the field at the break and lose the rest, or the line behind it.
std::string OneLineRefusal(const char* field, const std::string& text, const std::string& kept);
std::string ED_DisplVarRadixChange(const std::string& text);
// Refused (the line unchanged, the text naming the length) when longer than the line's id holds.
std::string Ed_DisplControlIDChange(const std::string& text);
// Refused (the line unchanged) when the text holds a line break.
std::string ED_DisplFormatStringChange(const std::string& text);
void CB_DisplDrawModeChange(int item);
void CB_DisplFontChange(int fontNr);
// The variable box: item 0 "--none--", 1 "--expression--", then the variables. True when the panel
// shall switch to the expression edit (vn unchanged).
bool CB_DisplVarNameChange(int item, const std::string& itemText);
void CB_DisplVarAccessChange(int item);
// A key's name or a code 0..255; anything else is refused (the refusal is returned), the key kept.
std::string Ed_DisplMenuHotkeyChange(const std::string& text);
std::string MenuHotkeyRefusalText(const std::string& text, int kept);
// Writes vn and returns the label for Lab_DisplVarName.
std::string Ed_DisplMenuEventOrVarExprChange(const std::string& text);
// The six check boxes as bits 0x01..0x20; bits 0x40 and 0x80 of the line stay.
void ApplyDisplayLineFlags(uint8_t checkedBits);
// The size fields and the Button tab: wp and hp from the texts; rebuild (may be empty) then
// rebuilds the command of the element tab shown. False when the handler did not run or a size is
// outside 0..32767 or no number (*refusal names the range; the line keeps its size and command).
bool DispElemSizeChange(const std::string& widthText, const std::string& heightText, const std::function<void()>& rebuild,
                        std::string* refusal = nullptr);

// One zoom step of a zoom edit's text for the selected font (none: unchanged); the new text.
std::string ZoomStepText(const std::string& text, int fontNr, bool fontSelected, bool up);

// A character from the character picker put into the format text at the caret (code -2 deletes).
struct PickedCharResult {
  bool changed = false;
  std::string text;       // in the terminal's character set
  int selectFrom = 0;     // one character selected there
};
PickedCharResult InsertPickedChar(const std::string& terminalText, int caret, int code);

// The colour picker's start value for a colour edit's text, and the text of a picked 8-bit colour.
int ColourPickStart(const std::string& text);
std::string PickedColourText(int colour8);

// The items and preselection of the key-name list for a hotkey text: every name that is a prefix
// of the text is selected in turn, so the last such name stays selected (-1 none).
std::vector<std::string> KeyNameListItems(const std::string& text, int* selected);
