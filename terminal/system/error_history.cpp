#include "terminal/system/error_history.h"

namespace { int count; }
void ErrHist_Clear() { count = 0; }
int ErrHist_Add(int, const char*) {
  ++count;
  return 1;
}
int ErrHist_Count() { return count; }
