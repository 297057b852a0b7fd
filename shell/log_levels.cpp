/*
 * Both mappings match exact levels, not ranges: 128 gives type 0 and class 1.
 */
#include "shell/log_levels.h"

int LogLevelToMsgType(int level) {
  if (level == 127 || level == 240 || level == 250) return 3;
  if (level == 5 || level == 63) return 2;
  return 0;
}
int LogLevelToErrClass(int level) { return (level == 127 || level == 240 || level == 250) ? 2 : 1; }
