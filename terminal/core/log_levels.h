// log_levels.h — how log levels map onto the Errors tab's display types and the error history's classes.
#pragma once
int LogLevelToDisplayType(int level);   // 3 for 127/240/250, 2 for 5 and 63, else 0
int LogLevelToErrorClass(int level);    // 2 for 127/240/250, else 1
