// char_picker.h — the character picker without its window: all 256 codes of one display font as a
// 16 x 16 table drawn with the terminal's own glyphs into a 32-bit picture, the hovered code and its
// description, and the hand-over of a picked code (or of "DEL") to the opener's handler.
// Rules a caller must know:
// - DrawFontTable makes the font the display's current font; it borrows the LCD font state only.
// - The headings are handed to the window as texts with their positions; the picture holds the
//   cells only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CharPickerModel;
// (font number, code 0..255 or -2 for "DEL", picker)
using CharPickerHandler = std::function<void(int, int, CharPickerModel*)>;

struct CharPickerHeading {
  int x, y;
  std::string text;
};

class CharPickerModel {
public:
  int FontNr = 0;
  CharPickerHandler Handler;
  uint8_t Metrics[8] = {};          // type, glyph width, glyph height, first code, last code
  const uint8_t* Font = nullptr;
  int CellWidth = 0, CellHeight = 0;
  int Hovered = -1;
  std::string Info = "Info";
  std::string Caption = "Select character from font";
  int ImageWidth = 0, ImageHeight = 0;
  std::vector<uint32_t> Image;      // 0xRRGGBB
  std::vector<CharPickerHeading> Headings;

  void DrawFontTable(int fontNr);
  void MouseMove(int X, int Y);
  void Click();
  void DeleteChar();
  // The corner of code c's cell in the picture.
  int CellX(int c) const { return (CellWidth + 4) * (c % 16) + 32; }
  int CellY(int c) const { return (CellHeight + 4) * (c / 16) + 20; }

private:
  void Pixel(int x, int y, uint32_t rgb);
  void Line(int x1, int y1, int x2, int y2, uint32_t rgb);
  void Frame(int x1, int y1, int x2, int y2, uint32_t rgb);
};

// The picker window exists once per run; the main window switches an open picker to its line's font.
extern bool CharacterPickerShown;
// Shows (or redraws) the picker for the font and handler; 0 when no picker window exists.
int ShowCharacterPicker(int fontNr, CharPickerHandler handler);
// The window side installs its picker: the model to fill and a routine that shows the window.
void CharPicker_Install(CharPickerModel* model, std::function<void()> show, std::function<void()> redraw);
