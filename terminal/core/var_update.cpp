#include "terminal/core/var_update.h"

void VAR_InitValues() {}
void VAR_AssignDaqChannels() {}
void UpdVar() {}

#include <cstring>

#include "terminal/core/app_data.h"

int VAR_SetStringValue(int n, const char* text) {
  VarStringSlot* slot = nullptr;
  for (int i = 0; i < MAX_VAR_STRING_SLOTS && !slot; ++i)
    if (VAR_GetStringSlot(i)->varNr == n) slot = VAR_GetStringSlot(i);
  for (int i = 0; i < MAX_VAR_STRING_SLOTS && !slot; ++i)
    if (VAR_GetStringSlot(i)->varNr < 0) slot = VAR_GetStringSlot(i);
  if (!slot) return 0;
  slot->varNr = n;
  size_t len = text ? strnlen(text, 128) : 0;
  if (len) std::memcpy(slot->text, text, len);
  slot->text[len] = 0;
  return 1;
}

const char* VAR_GetStringValue(int n) {
  for (int i = 0; i < MAX_VAR_STRING_SLOTS; ++i)
    if (VAR_GetStringSlot(i)->varNr == n) return VAR_GetStringSlot(i)->text;
  return "";
}
