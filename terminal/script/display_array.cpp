/*
 * Stores arr row by row in one float table and works on selections of it through an accessor that
 * holds an index range per dimension. FloatArrayAccess_Init must come first, then
 * FloatArrayAccess_ParseIndices fills the ranges from the text at IntpCursor; after that the seek,
 * get, set, assign and format functions use them. FloatArrayAccess_SetIndices moves the current
 * element and also writes the loop variables bound in the brackets, which is how an assigned
 * expression sees the index it is evaluated for. CalcArrayOperand ties this to expressions, giving
 * a single element as a float and a wider selection as a reference.
 */
#include "terminal/script/display_array.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/calc_arg.h"

FloatArray DisplayArray = {{100, 10, 4}, {}};
// Used in turn by CalcArrayOperand, so a selection it returns stays intact only until the fourth
// further arr operand is read.
FloatArrayAccess ArrayAccessors[4];
int ArrayAccessorIndex;

int FloatArray_Init(FloatArray* array, int rows, int columns, int components) {
  if (!array || rows < 0 || columns < 0 || components < 0) return 0;
  int64_t n = static_cast<int64_t>(rows) * columns * components;
  if (n > FLOAT_ARRAY_MAX_ELEMENTS) return 0;
  array->dim[0] = static_cast<uint16_t>(rows);
  array->dim[1] = static_cast<uint16_t>(columns);
  array->dim[2] = static_cast<uint16_t>(components);
  for (int64_t x = 0; x < n; ++x) array->elements[x] = 0.0f;
  return 1;
}

void DisplayArray_Clear() { FloatArray_Init(&DisplayArray, 100, 10, 4); }

float* FloatArray_ElementAddress(FloatArray* array, int i, int j, int k) {
  if (!array) return nullptr;
  // The unsigned casts make a negative index huge, so one comparison refuses both ends.
  if (static_cast<unsigned>(i) >= array->dim[0] || static_cast<unsigned>(j) >= array->dim[1] ||
      static_cast<unsigned>(k) >= array->dim[2])
    return nullptr;
  // Components vary fastest: in 100 x 10 x 4, arr[2][3][1] is 1 + 4 * (3 + 2 * 10) = 93.
  uint32_t linear = static_cast<uint32_t>(k) + array->dim[2] * (static_cast<uint32_t>(j) + static_cast<uint32_t>(i) * array->dim[1]);
  if (linear >= FLOAT_ARRAY_MAX_ELEMENTS) return nullptr;
  return &array->elements[linear];
}

// The indices arrive here in the order k, j, i, the reverse of FloatArray_ElementAddress. Reading
// a missing element gives 0.0, writing one does nothing, and both return 0.
int FloatArray_GetSet(FloatArray* array, int op, float* value, int k, int j, int i) {
  if (!value) return 0;
  float* e = FloatArray_ElementAddress(array, i, j, k);
  if (!e) {
    if (op == 0) *value = 0.0f;
    return 0;
  }
  if (op == 0) *value = *e;
  else *e = *value;
  return 1;
}

void FloatArrayAccess_Init(FloatArrayAccess* a, FloatArray* array) {
  *a = FloatArrayAccess{};
  a->array = array;
  a->get = FloatArray_GetSet;
  a->set = FloatArray_GetSet;
}

// Returns the first dimension that spans more than one index, or 3 for a single element: in the
// default array, arr gives 0, arr[3] gives 1, arr[3][2] gives 2 and arr[3][2][1] gives 3.
int FloatArrayAccess_ParseIndices(FloatArrayAccess* a, int declaration) {
  if (!a) return -1;
  if (!a->array) {
    a->count = 0;
    return -2;
  }
  for (int d = 0; d < 3; ++d) {
    int dim = a->array->dim[d];
    int top = dim > 0 ? dim - 1 : 0;
    a->loopVar[d] = nullptr;
    if (INTP_AcceptChar('[')) {
      INTP_SkipSpaces();
      // "[i=" binds the loop variable i to this dimension; a second '=' means a comparison that
      // belongs to the index expression.
      if (IntpCursor[0] >= 'a' && IntpCursor[0] <= 'z' && IntpCursor[1] == '=' && IntpCursor[2] != '=') {
        a->loopVar[d] = &IntpLoopVars[IntpCursor[0] - 'a'];
        IntpCursor += 2;
      }
      int32_t v = CalcSum(0);
      if (declaration) {
        // A declaration gives sizes: 10 means indices 0 to 9, and anything below 1 still leaves
        // index 0.
        a->first[d] = a->current[d] = 0;
        a->last[d] = static_cast<uint16_t>(v < 1 ? 0 : (v - 1 > 0xFFFF ? 0xFFFF : v - 1));
      } else {
        int c = v < 0 ? 0 : (v > top ? top : v);
        a->first[d] = a->current[d] = a->last[d] = static_cast<uint16_t>(c);
        if (a->loopVar[d]) *a->loopVar[d] = c;
      }
      INTP_SkipSpaces();
      if ((IntpCursor[0] == '.' && IntpCursor[1] == '.') || IntpCursor[0] == '~') {
        IntpCursor += IntpCursor[0] == '~' ? 1 : 2;
        int32_t l = CalcSum(0);
        // The end is held between the start and the last index, so last is at least first: with
        // 100 rows, 5~2 selects row 5 alone and 5~500 selects 5 to 99.
        if (l < a->first[d]) l = a->first[d];
        if (l > top) l = top;
        a->last[d] = static_cast<uint16_t>(l);
      }
      INTP_AcceptChar(']');
    } else {
      a->first[d] = a->current[d] = 0;
      a->last[d] = static_cast<uint16_t>(top);
    }
  }
  uint32_t count = 1;
  for (int d = 0; d < 3; ++d) count *= static_cast<uint32_t>(a->last[d] - a->first[d] + 1);
  a->count = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  if (a->last[0] > a->first[0]) return 0;
  if (a->last[1] > a->first[1]) return 1;
  if (a->last[2] > a->first[2]) return 2;
  return 3;
}

void FloatArrayAccess_SetIndices(FloatArrayAccess* a, int i, int j, int k) {
  int v[3] = {i, j, k};
  for (int d = 0; d < 3; ++d) {
    a->current[d] = static_cast<uint16_t>(v[d]);
    if (a->loopVar[d]) *a->loopVar[d] = v[d];
  }
}

int FloatArrayAccess_SeekLinear(FloatArrayAccess* a, int n) {
  int span[3];
  for (int d = 0; d < 3; ++d) {
    span[d] = a->last[d] - a->first[d] + 1;
    if (span[d] <= 0) return 0;
  }
  if (n < 0 || n >= span[0] * span[1] * span[2]) return 0;
  // With spans 2, 3 and 4, n = 17 splits into k = 1, j = 1 and i = 1, since 12 + 4 + 1 = 17.
  int k = n % span[2];
  int j = (n / span[2]) % span[1];
  int i = n / (span[2] * span[1]);
  FloatArrayAccess_SetIndices(a, a->first[0] + i, a->first[1] + j, a->first[2] + k);
  return 1;
}

float FloatArrayAccess_Get(FloatArrayAccess* a) {
  float v = 0.0f;
  if (a && a->get) a->get(a->array, 0, &v, a->current[2], a->current[1], a->current[0]);
  return v;
}

void FloatArrayAccess_Set(FloatArrayAccess* a, float value) {
  if (a && a->set) a->set(a->array, 1, &value, a->current[2], a->current[1], a->current[0]);
}

namespace {
float EvalElement() {
  int32_t v = CalcSum(0);
  uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  return (t == 2 || t == 10) ? static_cast<float>(CalcSumDouble) : static_cast<float>(v);
}

int Span(const FloatArrayAccess* a, int d) { return a->last[d] - a->first[d] + 1; }
}  // namespace

void FloatArrayAccess_AssignFromText(FloatArrayAccess* a) {
  if (!a || !a->array) return;
  const uint16_t* dim = a->array->dim;
  if (INTP_AcceptChar('{')) {
    // The brace was only probed and is handed back, because the loops open one for each dimension
    // wider than one index: a 2 x 2 selection reads {{1,2},{3,4}}.
    --IntpCursor;
    for (int i = a->first[0]; i <= a->last[0] && i < dim[0]; ++i) {
      if (Span(a, 0) > 1 && i == a->first[0]) INTP_AcceptChar('{');
      if (Span(a, 1) > 1) INTP_AcceptChar('{');
      for (int j = a->first[1]; j <= a->last[1] && j < dim[1]; ++j) {
        if (Span(a, 2) > 1) INTP_AcceptChar('{');
        for (int k = a->first[2]; k <= a->last[2] && k < dim[2]; ++k) {
          FloatArrayAccess_SetIndices(a, i, j, k);
          FloatArrayAccess_Set(a, EvalElement());
          INTP_AcceptChar(',');
        }
        if (Span(a, 2) > 1) {
          INTP_AcceptChar('}');
          INTP_AcceptChar(',');
        }
      }
      if (Span(a, 1) > 1) {
        INTP_AcceptChar('}');
        INTP_AcceptChar(',');
      }
    }
    if (Span(a, 0) > 1) INTP_AcceptChar('}');
    return;
  }
  const char* start = IntpCursor;
  const char* end = IntpCursor;
  for (int i = a->first[0]; i <= a->last[0]; ++i)
    for (int j = a->first[1]; j <= a->last[1]; ++j)
      for (int k = a->first[2]; k <= a->last[2]; ++k) {
        FloatArrayAccess_SetIndices(a, i, j, k);
        // The text is evaluated anew for each element, after the loop variables are set, so
        // arr[i=0~9][0][0] with i*i stores 0, 1, 4 up to 81.
        IntpCursor = start;
        FloatArrayAccess_Set(a, EvalElement());
        end = IntpCursor;
      }
  IntpCursor = end;
}

namespace {
struct Formatter {
  FloatArrayAccess* a;
  char* cur;
  char* lineStart;
  int mode;
  int widest;
  bool ellipsis;

  void Put(const char* text, char* end) {
    while (*text && cur < end) *cur++ = *text++;
  }

  void NewLine(char* end, int blanks) {
    if (end - cur < 2 + blanks) return;
    *cur++ = '\r';
    *cur++ = '\n';
    lineStart = cur;
    for (int b = 0; b < blanks; ++b) *cur++ = ' ';
  }

  void Level(int level, char* end, int idx[3]) {
    int first = a->first[level], last = a->last[level];
    bool braces = last > first;
    if (braces && end - cur >= 5) {
      if ((mode & 2) && level > 0) NewLine(end, level);
      else if ((mode & 1) && cur - lineStart > 80) NewLine(end, 0);
      Put("{", end);
    }
    for (int x = first; x <= last; ++x) {
      idx[level] = x;
      // Before the last index, room for three numbers is asked, which leaves space for "..." and
      // closing braces; with widest at 3, more than 14 characters must be free, against more than
      // 8 for the last one.
      bool room = (x == last) ? cur + widest + 5 < end : cur + 3 * widest + 5 < end;
      if (!room) {
        if (!ellipsis && end - cur >= 5) Put("...", end);
        ellipsis = true;
        break;
      }
      if (level < 2) {
        // Each inner level gets two characters less, kept for the braces of the levels around it.
        Level(level + 1, end - 2, idx);
      } else if (end - cur >= 15) {
        float v = 0;
        char text[40];
        if (a->get && a->get(a->array, 0, &v, idx[2], idx[1], idx[0])) std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        else std::snprintf(text, sizeof text, "??");
        // A locale may print a decimal comma, which would read as an element separator.
        for (char* q = text; *q; ++q)
          if (*q == ',') *q = '.';
        int w = static_cast<int>(std::strlen(text));
        if (w > widest) widest = w;
        Put(text, end);
      }
      if (x != last) {
        Put(",", end);
        if (level == 1 && (mode & 2)) {
          char note[40];
          std::snprintf(note, sizeof note, " // arr[%d][%d]", idx[0], idx[1]);
          Put(note, end);
        }
      }
    }
    if (braces && cur < end) Put("}", end);
  }
};
}  // namespace

int FloatArrayAccess_Format(FloatArrayAccess* a, char* buffer, int size, int mode) {
  if (!buffer || size <= 0) return 0;
  if (size <= 15 || !a) {
    buffer[0] = 0;
    return 0;
  }
  std::memset(buffer, '-', size - 1);
  buffer[size - 1] = 0;
  Formatter f{a, buffer, buffer, mode, 3, false};
  int idx[3] = {a->first[0], a->first[1], a->first[2]};
  f.Level(0, buffer + size - 1, idx);
  // A complete text ends where it ends; a cut one keeps its dashes up to the buffer's end.
  if (!f.ellipsis) *f.cur = 0;
  return f.cur > buffer ? 1 : 0;
}

int32_t CalcArrayOperand(int mode) {
  (void)mode;
  // arr.dim(1) is 10 after a clear; a number outside 0 to 2 gives 0.
  if (IntpCursor[0] == '.' && std::strncmp(IntpCursor + 1, "dim", 3) == 0) {
    IntpCursor += 4;
    int32_t n = CalcArg(0);
    IntpResultType = 1;
    return (n >= 0 && n <= 2) ? DisplayArray.dim[n] : 0;
  }
  ArrayAccessorIndex = (ArrayAccessorIndex + 1) & 3;
  // The pointer is kept because an index that itself contains arr takes the next accessor and
  // moves ArrayAccessorIndex on.
  FloatArrayAccess* a = &ArrayAccessors[ArrayAccessorIndex];
  FloatArrayAccess_Init(a, &DisplayArray);
  int shape = FloatArrayAccess_ParseIndices(a, 0);
  if (shape == 3) {
    float v = FloatArrayAccess_Get(a);
    IntpResultType = 2;
    IntpResultDouble = v;
    return FloatToInt(v);
  }
  if (shape >= 0 && shape <= 2) {
    IntpResultType = 16 + ArrayAccessorIndex;
    return 0;
  }
  if (IntpEvalMode != INTP_MODE_INSPECT) INTP_ReportError(63, "Illegal array syntax.");
  IntpResultType = 15;
  return 0;
}
