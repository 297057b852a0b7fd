// memory_estimate.h — estimates, in bytes, of what the application takes of the target's data
// flash, part by part; the Settings tab's memory report adds them up. Empty parts estimate 0,
// except the user-font directory (60 bytes) and the CANopen configuration (72 bytes), which the
// target always keeps.
#pragma once
#include <cstdint>

int64_t EstimateDisplayPagesSize();    // used pages: page record and used lines
int64_t EstimateTextArraySize();       // text lines that hold text
int64_t EstimateIconsSize();           // icon headers and pixel rows
int64_t EstimateVariablesSize();       // defined display variables
int64_t EstimateGlobalEventsSize();    // used global events
int64_t EstimateScriptSize();          // script source with its terminating zero
int64_t EstimateUserFontsSize();       // font directory and the fonts' data
int64_t EstimateCanDatabaseSize();     // signal definitions of imported CAN databases
int64_t EstimateCanOpenConfigSize();   // channels and options of the CANopen configuration
