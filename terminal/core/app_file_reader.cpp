#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"

int LoadPages(int, const char* path, void*, int) {
  LogMessage(63, "Loading application files is not available yet: %s", path ? path : "");
  return 0;
}
void ClearApplication() {}
void APPL_ValidateAndApplySettings() {}
