// display_array.h — the display language's one global array `arr` of floats (up to three dimensions,
// at most 4000 elements) and the accessor that describes a selection of it by index ranges.
// Indices are always clamped into the dimensions, and element access refuses anything outside the
// array, so no selection can address beyond the element table.
#pragma once
#include <cstdint>

constexpr int FLOAT_ARRAY_MAX_ELEMENTS = 4000;

struct FloatArray {
  uint16_t dim[3];   // rows, columns, components
  float elements[FLOAT_ARRAY_MAX_ELEMENTS];
};

// Element callback: op 0 get, 1 set; returns 1 when the element exists.
using FloatArrayElementFn = int (*)(FloatArray* array, int op, float* value, int k, int j, int i);

struct FloatArrayAccess {
  FloatArray* array;
  uint16_t first[3], last[3], current[3];
  uint16_t count;
  int32_t* loopVar[3];
  FloatArrayElementFn get;
  FloatArrayElementFn set;
};

extern FloatArray DisplayArray;        // the global array arr, 100 x 10 x 4 after a clear
extern FloatArrayAccess ArrayAccessors[4];
extern int ArrayAccessorIndex;         // the accessor taken last

int    FloatArray_Init(FloatArray* array, int rows, int columns, int components);
float* FloatArray_ElementAddress(FloatArray* array, int i, int j, int k);
int    FloatArray_GetSet(FloatArray* array, int op, float* value, int k, int j, int i);
void   FloatArrayAccess_Init(FloatArrayAccess* a, FloatArray* array);
int    FloatArrayAccess_ParseIndices(FloatArrayAccess* a, int declaration);   // shape 0..3, -1, -2
void   FloatArrayAccess_SetIndices(FloatArrayAccess* a, int i, int j, int k);
int    FloatArrayAccess_SeekLinear(FloatArrayAccess* a, int n);
float  FloatArrayAccess_Get(FloatArrayAccess* a);
void   FloatArrayAccess_Set(FloatArrayAccess* a, float value);
void   FloatArrayAccess_AssignFromText(FloatArrayAccess* a);
int    FloatArrayAccess_Format(FloatArrayAccess* a, char* buffer, int size, int mode);

void   DisplayArray_Clear();           // back to 100 x 10 x 4 zeros
// The operand arr after its name: an element (type 2), a selection reference (type 16 + accessor)
// or arr.dim(n).
int32_t CalcArrayOperand(int mode);
