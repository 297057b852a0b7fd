// string_edit.h — what the one-line text and number dialog does with its texts, apart from the
// window: the initial text of a number, reading an entered number, copying an entered text.
#pragma once
#include <cstdint>
#include <string>

constexpr int STREDIT_SELECT_ALL = 1, STREDIT_HEX = 2, STREDIT_READ_ONLY = 4, STREDIT_CHECKBOX = 8;

std::string StringEdit_NumberText(int value, int options);   // "$%04X" with STREDIT_HEX, else "%d"
// An entered number: "$" and hexadecimal digits, or a signed decimal integer; anything else, a
// lone '$' included, gives the initial value. Only the first 80 characters count.
int StringEdit_ParseNumber(const std::string& text, int initialValue);
// The dialog's check of an entered number: "" with the number in *value when the whole text (spaces
// around it aside) is a signed decimal or "$" and hexadecimal digits whose number lies in lo..hi;
// else why it is refused, naming the range the dialog takes and that Cancel keeps the initial value.
// With the default range (any 32-bit number) "$" and up to 8 digits give the 32 bits as written
// ($FFFFFFFF is -1); with a caller's range a hexadecimal text is the number it writes. An empty range
// (lo above hi) refuses everything. Nothing is cut, wrapped or read from a prefix.
std::string StringEdit_NumberRefusal(const std::string& text, int initialValue, int options, int* value,
                                     int lo = INT32_MIN, int hi = INT32_MAX);
// The dialog's check of an entered text: "" when it is one line that fits maxLength characters
// (bytes of UTF-8), else why it is refused, naming the length or the line break and that Cancel
// keeps the text as it was.
std::string StringEdit_TextRefusal(const std::string& text, int maxLength);
// Copies at most maxLength characters and a terminating zero at maxLength (buffer: maxLength + 1).
void StringEdit_CopyResult(const std::string& text, char* buffer, int maxLength);
