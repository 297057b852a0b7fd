// var_grid_view.h — how the Variables grid (SG_VarDefs) draws and answers the pointer, without its
// window: row colours from the last conversion, red frames on bad names, the data breakpoint's dot,
// the in-cell data type box and the right click.
// Colours are 0xRRGGBB; -1 leaves the grid's own colour.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t VARDOT_SILVER = 0xC0C0C0, VARDOT_YELLOW = 0xFFFF00, VARDOT_RED = 0xFF0000;

struct VarCellLook {
  int32_t background = -1;   // the conversion mark's colour
  bool redFrame = false;     // the row's name fails the name check
  int32_t dot = -1;          // the data breakpoint's dot in column 0, -1 none
};
VarCellLook VarGrid_CellLook(int col, int row);

// The data type box's items (codes 0..17 by name) and the index of the last one equal to text, -1 none.
std::vector<std::string> VarGrid_DataTypeItems(const char* text, int* selected);
// The box lies over the D-Type cell of the current row; false: hidden (header or no definition).
bool VarGrid_DataTypeBoxShown();
// A type picked in the box: written into the current row's D-Type cell, then the whole grid applied.
void VarGrid_DataTypeChosen(const std::string& text);
// A press of the right button on a cell makes its row and column current (each only above 0).
void VarGrid_RightButtonDown(int col, int row);

// The pointer moved over a grid cell: the cell's text and the character under the pointer (-1 none).
// With a hint the status line shows it unless the breakpoint or an error owns the line (owners 4, 5;
// it then belongs to the hint, owner 2); without one a hint shown before is taken away. The word and
// expression under the pointer are kept for the main window's other commands.
void VarGrid_PointerOverCell(const char* cellText, int charPos);
extern char VarGridWordUnderPointer[81], VarGridExpressionUnderPointer[81];
