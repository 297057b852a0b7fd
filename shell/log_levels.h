// log_levels.h — how log levels map onto the Errors tab's message types and the error history's classes.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int LogLevelToMsgType(int level);    // 3 for 127/240/250, 2 for 5 and 63, else 0
int LogLevelToErrClass(int level);   // 2 for 127/240/250, else 1
