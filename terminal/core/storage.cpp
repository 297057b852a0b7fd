#include "terminal/core/storage.h"

void STOR_Init(int) {}
const char* STOR_GetScriptSource(int* length) {
  if (length) *length = 0;
  return nullptr;
}
