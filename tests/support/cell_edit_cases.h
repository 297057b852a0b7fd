// cell_edit_cases.h — one row of a table-driven test of a grid's number cells: the text typed into a
// column's cell, and either the value the field then holds or the range its refusal names.
#pragma once

template <class Value>
struct CellEditCase {
  int col;
  const char* text;
  Value taken;          // the field's value when taken
  const char* range;    // "" taken, else named in the refusal
};
