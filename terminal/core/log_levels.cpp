/*
 * Levels match by exact value, not by range: 128 gives type 0 and class 1.
 */
#include "terminal/core/log_levels.h"

int LogLevelToDisplayType(int level) {
  if (level == 127 || level == 240 || level == 250) return 3;
  if (level == 5 || level == 63) return 2;
  return 0;
}
int LogLevelToErrorClass(int level) { return (level == 127 || level == 240 || level == 250) ? 2 : 1; }
